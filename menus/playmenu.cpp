#include "menus/playmenu.h"

#include "engine/standin.h"

void playmenu_init() {
    standin_called("playmenu_init");
}
void playmenu_shutdown() {
    standin_called("playmenu_shutdown");
}
void playmenu_on_resize() {
    standin_called("playmenu_on_resize");
}
int playmenu_tick_drag_start() {
    standin_called("playmenu_tick_drag_start");
    return 0;
}
int playmenu_tick_list_drag_start() {
    standin_called("playmenu_tick_list_drag_start");
    return 0;
}
int playmenu_tick_page_drag() {
    standin_called("playmenu_tick_page_drag");
    return 0;
}
int playmenu_tick_list_drag() {
    standin_called("playmenu_tick_list_drag");
    return 0;
}
void playmenu_on_button() {
    standin_called("playmenu_on_button");
}
void playmenu_tick_share() {
    standin_called("playmenu_tick_share");
}
int playmenu_is_open() {
    standin_called("playmenu_is_open");
    return 0;
}
int playmenu_add_page(int kind, float width) {
    standin_called_args("playmenu_add_page", kind, width);
    return -1;
}
void playmenu_show_page(int kind, int instant) {
    standin_called_args("playmenu_show_page", kind, instant);
}
void playmenu_scroll_shop() {
    standin_called("playmenu_scroll_shop");
}
float playmenu_page_x(int page) {
    standin_called_args("playmenu_page_x", page);
    return 0;
}
float playmenu_page_list_offset(int page) {
    standin_called_args("playmenu_page_list_offset", page);
    return 0;
}

void playmenu_on_hint_closed() {
    standin_called("playmenu_on_hint_closed");
}

uint8_t playmenu_hint_mode;
