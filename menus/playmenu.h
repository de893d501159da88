// Play menu (stand-in).
#pragma once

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
void playmenu_on_hint_closed();
