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

uint8_t playmenu_hint_mode;
