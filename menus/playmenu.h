// The play menu: the panel that slides over a level on pause, hint or level end. It runs the
// level-end flow (app states 32..51): recording the result, the reward panel, the sliding pages,
// the button bar, sharing, restarting and leaving.
#pragma once
#include <cstdint>

enum PlayMenuPageKind {
    PAGE_SHOP_MORE = -1,
    PAGE_RESULT = 0,
    PAGE_SHARE = 1,
    PAGE_LEADERBOARD = 2,
    PAGE_GAME_SHOP = 3,
    PAGE_COIN_STORE = 8,
};

enum {
    PLAYMENU_PAGE_CAPACITY = 9,
    BUTTON_PHOTO = 273,
    BUTTON_TEXT_ONLY = 274,
    BUTTON_PLAYMENU = 275,
    BUTTON_MAIN_ACTION = 276,
    BUTTON_RESTART = 277,
    BUTTON_HINTS = 279,
    BUTTON_PAGE_CONTENT = 280,
    // 281..285: the counters, numbered as the reward kinds that fly to them.
};

struct PlayMenuPage {
    int kind;
    float x;
    float list_offset;
    float width;
    float content_height;
    uint8_t first_item;
    uint8_t item_count;
};

extern PlayMenuPage playmenu_pages[PLAYMENU_PAGE_CAPACITY];
extern int page_count;
extern int current_page;
// A page's centre x on the screen and the y its list starts at (points); 0 for no such page.
float playmenu_page_x(int page);
float playmenu_page_list_offset(int page);
extern int default_page;
extern float page_offset;
extern float slide;
extern float bar_value;
extern float bar_position[2];
extern uint8_t playmenu_hint_mode;
extern int playmenu_retries;
extern uint8_t share_text_only, share_link_ready, share_photo_done, share_done;
extern char *share_link;
extern float end_camera[3];  // zoom and fields of view (y, x) when the menu opened

void playmenu_init();
void playmenu_shutdown();
void playmenu_open();
void playmenu_update();
void playmenu_close();
// Back to the editor at once, the menu closed and play unpaused, as its Resume does in time.
void playmenu_back_to_editor();
void playmenu_reset();
// The room the pages' content has: under the counters (and the quest bar) and above the button
// bar, in screen points.
void playmenu_page_room(float *top, float *bottom);
// The edges of the counters (and the quest bar) above and of the button bar below, in points.
void playmenu_bar_edges(float *top, float *bottom);
void playmenu_build_pages();
// Fits the result page's card and reward lines to the room again (a line came in late).
void playmenu_layout_result();
void playmenu_layout();
// A new page of the given kind and width: its index, or -1 when nine pages exist.
int playmenu_add_page(int kind, float width);
void playmenu_go_to_page(int index, int instant);
void playmenu_show_page(int kind, int instant);
void playmenu_scroll_shop();
int playmenu_is_open();  // 1 when the play menu is fully shown
int playmenu_has_page_left();
int playmenu_has_page_right();
int playmenu_has_leaderboard_page();
int playmenu_list_scroll();  // the scroll handle of the shown page's list, -1 none
int playmenu_has_coin_store_page();
int playmenu_result_is_final();
void playmenu_on_button();
int playmenu_tick_drag_start();
int playmenu_tick_page_drag();
int playmenu_tick_list_drag_start();
int playmenu_tick_list_drag();
void playmenu_share_game(int button);
void playmenu_tick_share();
// The share text for the open game: "Play <title> in Blorvex! <link>".
void playmenu_share_text(char *out, int size);
void playmenu_on_share_closed();
void playmenu_on_hint_closed();
void playmenu_on_resize();
void playmenu_restart_level();
void playmenu_draw();
void playmenu_draw_reward_icons();
// With a band (top and bottom in points), a line shows only while wholly inside it.
void playmenu_draw_banner(float scale, float angle, float x, float y, const float *band = nullptr);
// How far below the banner's centre its caption's outline reaches, drawn at `scale` turned by `angle`.
float playmenu_banner_caption_reach(float scale, float angle);
void playmenu_draw_outlined_text(const char *text, int length, float y, float size, int valign, float alpha = 1);
