#include "world/editor/panel.h"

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
void editor_set_collider(int collider) {
    standin_called_args("editor_set_collider", collider);
}
void editor_set_block_kind(int kind) {
    standin_called_args("editor_set_block_kind", kind);
}
