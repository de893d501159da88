#include "world/editor/panel.h"

#include <cstdio>

#include "engine/app.h"
#include "engine/standin.h"

void editor_panel_init() {
    standin_called("editor_panel_init");
}
void editor_panel_touch() {
    standin_called("editor_panel_touch");
}
void editor_panel_build(const char *caption) {
    standin_called("editor_panel_build");
}
int editor_menu_number_entry() {
    standin_called("editor_menu_number_entry");
    return 0;
}
int editor_menu_colour_pick() {
    standin_called("editor_menu_colour_pick");
    return 0;
}
void editor_menu_draw() {
    standin_called("editor_menu_draw");
}
int editor_panel_button() { return 0; }
float editor_panel_top() { return screen_height - 40; }
int editor_count_setting_max() { return 99; }
int editor_has_count_setting() { return 1; }
const char *editor_format_count_setting(int count) {
    static char text[8];
    snprintf(text, sizeof text, "%d", count);
    return text;
}

void editor_set_collider(int collider) {
    standin_called_args("editor_set_collider", collider);
}
void editor_set_block_kind(int kind) {
    standin_called_args("editor_set_block_kind", kind);
}
