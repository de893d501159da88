// Main menu: the 3D scene with its five tabs, the pages of the current tab and their game boxes,
// the counter bar, the two-button dialog, the gem-balance dispatcher, the menu's states and
// navigation, its per-tick update and layout, and its drawing. Main thread only, except
// menu_list_add_game.
#pragma once
#include <cstdint>
#include <string>

#include "world/library.h"

enum {
    MENU_TAB_YOU = 0,
    MENU_TAB_QUEST = 1,
    MENU_TAB_BATTLE = 2,
    MENU_TAB_ARCADE = 3,
    MENU_TAB_BUILD = 4,
    MENU_TAB_COUNT = 5,

    MENU_PAGE_COUNT = 33,
    MENU_SCENE_LOADED = 39,     // objects copied from the menu game
    MENU_SCENE_FIXED = 67,      // slots of the fixed scene (loaded, world map, arena)
    MENU_SCENE_SHOWCASE = 70,   // first box slot while the showcase runs
    MENU_SCENE_CAPACITY = MENU_SCENE_SHOWCASE + 2 * GAME_TABLE_CAPACITY,
    MENU_LIST_OVERVIEW = 8,     // boxes per page in a tab's overview
    MENU_REFRESH_SECONDS = 43200,
};

// Pages (the list pages 3..26 are also the GameKind of the games they list).
enum {
    PAGE_QUEST = 0, PAGE_BATTLE = 1, PAGE_DAILY = 2, PAGE_TOP = 3, PAGE_NEW = 4, PAGE_BROWSE = 5,
    PAGE_POPULAR = 6, PAGE_TAGS = 7, PAGE_FIRST_TAG = 8, PAGE_LAST_TAG = 16, PAGE_LATEST = 17,
    PAGE_SAVED = 18, PAGE_SEARCH = 19, PAGE_INFLUENCE = 20, PAGE_LINKED = 21, PAGE_PROJECTS = 22,
    PAGE_GAMES = 23, PAGE_BLOCKS = 24, PAGE_CAN_EDIT = 25, PAGE_CREATE = 26, PAGE_NEWS = 27,
    PAGE_PROFILE = 29, PAGE_OPTIONS = 30, PAGE_NOTIFICATIONS = 31, PAGE_PROGRESS = 32,
};

// Buttons of the menu (the page triplets are 133 + 3p, 134 + 3p, 135 + 3p).
enum {
    MB_QUEST_SHORTCUT = 1, MB_BATTLE_SHORTCUT = 2, MB_ARCADE_SHORTCUT = 3,
    MB_REVIEW_GAMES = 26, MB_HELP = 27, MB_HELP_TEXT = 28, MB_CHAT = 29, MB_CHAT_TEXT = 30,
    MB_NEW_GAME = 31, MB_NEW_GAME_TEXT = 32, MB_COLLECT = 33, MB_COLLECT_TEXT = 34,
    MB_SIGN_IN = 58, MB_CREATE_USER = 59, MB_SIGN_OUT = 60, MB_DELETE_USER = 61,
    MB_NICKNAME_FIELD = 62, MB_NICKNAME_SET = 63, MB_TERMS = 64, MB_PRIVACY = 65, MB_SYNC_TEXT = 66,
    MB_SAVE_DATA = 67, MB_LOAD_DATA = 68,
    MB_MUSIC = 96, MB_SOUND = 97, MB_SHOW_TOUCHES = 98, MB_MODERATE = 99,
    MB_NOTIFY_UNLOCK = 100, MB_NOTIFY_DAILY = 101, MB_NOTIFY_BATTLE = 102,
    MB_USER_ID = 134, MB_RESET_QUEST = 135,
    MB_ARCADE_BACK = 232, MB_ARCADE_CLOSE = 233, MB_BUILD_BACK = 234, MB_BUILD_CLOSE = 235,
    MB_SEARCH_FIELD = 236, MB_SEARCH = 237, MB_SEARCH_AUTHOR = 239,
    MB_TAB_FIRST = 253,  // 253..257: You, Quest, Battle, Arcade, Build
    MB_GEMS = 281, MB_STARS = 282, MB_PLAYERS_BEATEN = 283, MB_COINS = 284, MB_CROWNS = 285,
    MB_DIALOG_TEXT = 286,
};

inline int menu_tab_button(int tab) { return 253 + tab; }
inline int menu_page_more_button(int page) { return 133 + 3 * page; }
inline int menu_page_title_button(int page) { return 134 + 3 * page; }
inline int menu_page_subtitle_button(int page) { return 135 + 3 * page; }

// ---- Scene, tabs and pages ------------------------------------------------------------------

struct ObjectInstance;
struct Mesh;

extern int current_tab;   // 0 You, 1 Quest, 2 Battle, 3 Arcade, 4 Build
extern int touched_page;  // the page whose strip the finger drags, -1 none
extern int selected_game;  // the game whose detail is open, -1 none
extern uint8_t menu_dirty;
extern float menu_fade;
extern float menu_fade_threshold;
extern ObjectInstance *menu_objects;
extern int menu_object_count;
extern Mesh *menu_object_meshes;
extern float menu_sky_colour[3];

extern const uint8_t page_tab[MENU_PAGE_COUNT];
extern const char *const page_titles[MENU_PAGE_COUNT];
extern const char *const page_subtitles[MENU_PAGE_COUNT];
// Row 0: the key a game node stores its sort value under in list kind 3 + i; row 1: the key
// deleted when that list is fetched afresh. Null where the kind has no key.
extern const char *const list_sort_keys[2][23];
const char *menu_list_sort_key(int kind);
const char *menu_list_refetch_key(int kind);

extern int tab_scroll_views[MENU_TAB_COUNT];
extern int tab_open_page[MENU_TAB_COUNT];
extern int page_show_limit[MENU_TAB_COUNT];
extern int page_shown_count[MENU_TAB_COUNT];
extern int page_prev_count[MENU_TAB_COUNT];
extern float tab_saved_scroll[MENU_TAB_COUNT];
extern float tab_scroll_values[MENU_TAB_COUNT + 1];  // the sixth: the detail scroll
extern int page_strip_scrolls[MENU_PAGE_COUNT];
extern uint8_t list_answered[MENU_PAGE_COUNT];  // a cloud list of this kind has answered
extern int tab_strip_scroll;
extern int detail_scroll;

extern float tab_width, menu_view_span, menu_view_height;
// The smallest text size a player reads, in points (its capitals 7 points tall): a text the
// screen would draw smaller is drawn at this size.
const float MENU_MIN_TEXT = 10.2f;
extern float tab_origins[MENU_TAB_COUNT][2];

extern uint8_t showcase_active;
extern int showcase_games[3];
extern int lists_refresh_time, popular_refresh_time;

enum { MENU_COUNTER_STARS, MENU_COUNTER_CROWNS, MENU_COUNTER_BEATEN, MENU_COUNTER_COINS, MENU_COUNTER_GEMS };
extern char menu_counter_texts[5][24];
// The anchor of the counter bar: the menu slides it with the interface fade, the play menu with
// its own bar.
extern float menu_counter_origin[2];
void menu_set_counter_origin(float shown);

void menu_init();
void menu_shutdown();
void menu_on_app_active();
void menu_load_scene();
void menu_on_resize();
// Lays the pages and the open detail out again if the screen changed since they were laid out.
void menu_fit_to_screen();
// Marks every tab's column as laid out for another screen (1) or not (0): the next time its range
// is set, a column not held stands at once where it belongs.
void menu_columns_turned(int turned);
void menu_request_rebuild();
void menu_lists_changed();
// The cloud answered a list of this kind (with games or without): an empty list no longer loads.
void menu_list_answered(int kind);
void menu_on_account_changed();
void menu_build_pages();
void menu_toggle_page(int page);
int menu_tab_open_page(int tab);
void menu_clear_time_sort_keys();
// Any thread: holds game_list_mutex for its whole run.
void menu_list_add_game(int kind, const char *game, double value, int version);
void menu_format_stars();
void menu_format_crowns();
void menu_format_players_beaten();
void menu_format_coins();
void menu_format_gems();
void menu_layout_counters();
void menu_layout_dialog();
int menu_new_scene_object();
void menu_on_games_swapped(int a, int b);
void menu_on_levels_swapped(int game, int a, int b);
void menu_on_gems_reply(int balance);
void menu_show_need_gems(int missing);
int menu_is_starting();
void menu_set_tab_camera();
// The column height (points) of the current tab at its last build.

// ---- Game boxes -------------------------------------------------------------------------------

void menu_place_game_box(int game, const float position[3], const float rotation[4], float scale);
void menu_spin_game_box(int box, int lid, float t);
int menu_game_box_upright(int game);
void menu_move_game_box(int game, int page);
void menu_scroll_game_boxes();
int menu_hit_game_box(int object, float half_x, float half_z);
void menu_quat_mul(const float a[4], const float b[4], float out[4]);
void menu_quat_rotate(const float q[4], const float v[3], float out[3]);
void menu_quat_axis_angle(float x, float y, float z, float angle, float out[4]);
int menu_hit_point(const float position[3], float half_x, float half_z);
// A tile's base is the slab of the menu scene's first mesh, centred on its object and one unit
// thick: the body and picture, whose frame starts half a unit into the tile and lies 0.375 above
// its middle, sit on its top face and cover it. The body's frame lies this far from the slab's
// centre (in the slab's own axes, at scale s).
void menu_tile_lift(float s, float out[3]);
// Whether the first touch lies on a box turned by `rotation` about its centre (half extents along
// its own axes; 0 for a flat side), as the screen shows it.
int menu_hit_turned(const float centre[3], const float rotation[4], float half_x, float half_y, float half_z);
int menu_pick_game_box(float largest_distance2);
// The game whose box a replay names: its id ("5D4864543C28F567"), or "PAGE:N" for the Nth box
// (from 0) laid on list page PAGE. Only boxes standing in the scene now count; -1 when none.
int menu_find_game_box(const char *ref);
// Where that box's centre is drawn this frame, in screen points; 0 when it is not in the window.
int menu_game_box_point(const char *ref, float out[2]);
// Projects a menu-world point to screen points.
void menu_project(const float position[3], float out[2]);
// Points on the screen per unit of height of a text turned by `rotation` in the menu's view (a
// parallel view: where the text lies does not matter).
float menu_text_points(const float rotation[4]);
// The screen rectangle (x0, y0, x1, y1) of a text that font_draw_text_3d draws centred in height
// with `halign` at `at`, turned by `rotation`.
void menu_text_rect(const char *text, int halign, float size, const float at[3], const float rotation[4],
                    float rect[4]);
int menu_is_world_chest(int game);
// The page (list kind) a game's box was placed for, -1 when it has none.
int menu_game_page(int game);

// ---- States, touches and navigation -----------------------------------------------------------

void menu_on_button();
// The back action; 0 when the state is passing and the back action waits for the next tick.
int menu_on_back();
// The state a back action kept on passing state `state` waits for: it acts there, or on `state`
// while it lasts, and on no other screen.
int menu_back_waits_for(int state);
void menu_switch_tab(int tab);
void menu_open_tab_and_press(int tab, int button);
void menu_start_intro();
int menu_is_showcase_game(int game);
void menu_tick_idle();
int menu_tick_drag_start();
int menu_tick_drag_pages();
void menu_start_tab_drag();
int menu_tick_tab_drag();
void menu_start_strip_drag(int page);
int menu_tick_strip_drag();
int menu_hit_page_header();
int menu_page_header_at(float y);  // the page whose strip lies at y on the current tab, -1 none
void menu_start_page_strip_drag();
// The scroll handle of the strip at y made ready for the wheel (its limits set, moved by the
// menu's update), -1 none.
int menu_wheel_page_strip(float y);
void menu_tick_download_wait();
void menu_tick_hide_ui();
void menu_tick_exit_confirm();
void menu_tick_intro();
void menu_tick_moderator_disclaimer();
// What the moderator disclaimer page is filled with.
std::string menu_disclaimer_script();
void menu_daily_milestone_info();
void menu_hard_milestone_info();
void menu_streak_milestone_info();
// The title of a new game from the built-in words (written into out, 17 bytes).
void menu_new_game_title(char *out);
void menu_new_game();
// 1 when a game on the Build tab has a title that begins with this one.
int menu_build_title_taken(const char *title);
// Lists a new own game whose file is written: in the progress database and first on the Build
// tab. Returns 0 (its entry), or -1 when the table is full.
int menu_list_new_game(const char *id, const char *title, const char *author);
extern const char *const menu_title_words[164];
extern const int menu_title_word_count;

// The state of navigation that the tests and the drawing read.
extern int you_tab_taps;        // taps on the You tab button while the You tab shows
extern uint8_t you_tab_tapped;  // the first tap on the empty upper area of the You tab
extern int hide_ui_mode, hide_ui_ticks;
extern char intro_lines[3][64];
extern int intro_sound_tick;
extern int download_game;       // the game the download wait waits for
struct Button;
void menu_restore_reset_label(Button *b);
float menu_you_top_section();
float menu_you_ground_line();
// The scale the You tab poses its figures (and the progress card on them) at.
float menu_you_figure_scale();
// How far the You tab's view stands from the figures' close-up towards the menu's (0..1): the
// fade, or the fade against half visibility while the hidden interface has not begun to come
// back. Dimmed to half by one tap on the empty area, the interface leaves the menu's view as it is.
float menu_you_view();
// The band between the counter bar and the tab bar that the pages scroll through (points).
float menu_content_top();
float menu_content_bottom();
// The scroll value at which a column's end stands just above the bottom bar: `end_y` is where it
// is drawn at scroll 0 (points down the screen), and the column moves down `ppu` points a unit.
float menu_column_end_scroll(float end_y, float ppu);
// The scroll value at which a button of the current tab's column rests whole just above the
// bottom bar, with what stands above it in the column in view.
float menu_column_scroll_showing(int id);
// The bottom of the shown message box (points), 0 when none shows.
float menu_message_bottom();
// Sets the current column's range again when the message box came, went or changed its height.
void menu_fit_column_to_message();
// The band the pages show in now, in points: below the counter bar and above the lower of the
// tab bar and the toolbar, wherever these slid to.
void menu_content_band(float *top, float *bottom);
// The top of the tab hints' plates where they stand over the tab bar, at the highest of their bob
// (a large value when none shows); `settled`: where they come to rest on the Quest tab.
float menu_tab_hint_top(int settled);
// How much of a label drawn over the scene between screen rows top and bottom shows: all of it
// clear of the bars, fading over the last 8 points before one, none once a bar covers part of it.
float menu_band_alpha(float top, float bottom);
float menu_column_width();
// Where a dialog may stand: the band between the bars less a gap at each end (points).
void menu_dialog_band(float *top, float *bottom);

// ---- Per-tick update and layout ----------------------------------------------------------------

void menu_update();
void menu_update_layout();
int menu_is_moving();
void menu_start_unlock_hint1();
void menu_start_unlock_hint2();
// Whether a listed box's lid (at z) lies in the visible band.
int menu_in_visible_band(float z);

extern int menu_banner_tween, menu_fade_tween, menu_interface_tween, menu_figures_tween;
extern int menu_figures_marker;
extern float tab_bar_origin[2], detail_toolbar_origin[2], play_button_anchor[2];
extern float level_tile_anchor[2], last_tile_anchor[2];
extern float battle_hint_value, arcade_hint_value;
extern uint8_t build_list_fetched[3];
extern uint8_t lists_offline_told;  // the player heard the cloud lists need a connection

// ---- Drawing -----------------------------------------------------------------------------------

// The ground's colour where no shadow falls, laid by the colour clear before the scene.
void menu_clear_ground();
// Draws every ground cell with the lit program, as if a shadow could fall anywhere: the frame
// the cell tests must leave unchanged (for tests).
extern int menu_ground_lit_everywhere;
// The ring of white texts lying on the tab's ground (a deep shade of it), which the light
// ground would otherwise wash out.
void menu_ground_outline(float out[3]);
// A line lying in the menu's 3D view (centred up and down on `at`, turned by `rotation`) over
// its ring: the ring at ring_alpha, the letters in `ink` at alpha.
void menu_draw_ringed_text_3d(const char *text, int flags, int halign, const float at[3], const float rotation[4],
                              float size, float ring_alpha, float alpha, const float ink[3], const float ring[3]);
void menu_draw(int with_ui);
void menu_add_quad(float xa, float za, float xb, float zb, float ua, float va, float ub, float vb, float light);
// The ground plane point under a screen point (x, y in clip space).
void menu_unproject_ground(float cx, float cy, float out[3]);
// Colour family of the ground and bands by tab.
extern const uint8_t menu_tab_families[MENU_TAB_COUNT];
// Seven bytes: tile, tile picture, card, card icon, card title, card description, card picture.
extern uint8_t menu_press_flags[7];
enum { PRESS_TILE, PRESS_TILE_PICTURE, PRESS_CARD, PRESS_CARD_ICON, PRESS_CARD_TITLE,
       PRESS_CARD_DESCRIPTION, PRESS_CARD_PICTURE };
struct MenuCredit {
    const char *text;
    float scale;
    float gap;
};
extern const MenuCredit menu_credits[37];
// The score block and the progress lines of the You-tab card, in drawing order (tests read it).
int menu_card_lines(char lines[][48], int max);
int menu_battles_played();
int menu_battles_won();

void menu_draw_tile_picture(int game, int level, const float position[3], const float rotation[4], float scale);
void menu_draw_tile_body(int game, int level, const float position[3], const float rotation[4], float scale);
void menu_draw_box_pictures();
void menu_draw_box_labels();
// The colour of the plate a box label of this ink lies on: the lid's own, or darkened under a
// light ink.
void menu_box_label_plate(const float ink[3], float out[3]);
void menu_draw_showcase();
void menu_draw_level_tiles();
// The tile colour of a colour family (shade 0 of its base family).
void menu_tile_colour(int family, float out[3]);

// ---- Screens of other modules (the game detail's are in menus/detail.h) ---------------------

// Account, earnings and backup screens.
void menu_account_on_button(int id);
void menu_tick_earnings_wait();
void menu_tick_earnings_collect();
void menu_close_earnings();
void menu_tick_sign_in_wait();
void menu_tick_account_merge();
void menu_tick_sign_out_wait();
void menu_tick_nickname_edit();
void menu_tick_nickname_wait();
void menu_tick_sync_wait();
void menu_on_balance_changed();
void menu_on_email_sent();
void menu_on_worlds_uploaded();
void menu_on_worlds_downloaded();
void menu_add_sale_line(const char *game, char *title, int gems);  // takes the heap title
void menu_finish_earnings(int ok);
void menu_open_earnings();
void menu_close_nickname_edit();
const char *menu_nickname_typed();
// The account changed (signed out, deleted, another signed in): what the menu holds of the
// previous one (the name typed for it, its marks on every game) is dropped.
void menu_forget_account();
extern int earnings_total;  // the pending payouts' gems

// Links and search.
void menu_snap_tab_column(int tab, int to_end);
void menu_scroll_to_search_field();
