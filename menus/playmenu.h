// Play menu (stand-in).
#pragma once
#include <cstdint>

// The play menu shows the hint page's offer (cleared when the hint table resets).
extern uint8_t playmenu_hint_mode;

void playmenu_init();
void playmenu_shutdown();
void playmenu_on_resize();
int playmenu_tick_drag_start();
int playmenu_tick_list_drag_start();
int playmenu_tick_page_drag();
int playmenu_tick_list_drag();
void playmenu_on_button();
void playmenu_tick_share();
int playmenu_is_open();  // 1 when the play menu is fully shown
