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

enum PlayMenuPageKind {
    PAGE_SHOP_MORE = -1, PAGE_RESULT = 0, PAGE_SHARE = 1, PAGE_LEADERBOARD = 2, PAGE_GAME_SHOP = 3,
    PAGE_COIN_STORE = 8,
};
// A new page of the given kind and width: its index, or -1 when nine pages exist.
int playmenu_add_page(int kind, float width);
void playmenu_show_page(int kind, int instant);
void playmenu_scroll_shop();
// A page's centre x on the screen and the y its list starts at (points).
float playmenu_page_x(int page);
float playmenu_page_list_offset(int page);
void playmenu_on_hint_closed();
