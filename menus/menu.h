// Main menu (stand-in).
#pragma once
#include <cstdint>

extern int current_tab;   // 0 You, 1 Quest, 2 Battle, 3 Arcade, 4 Build
extern int touched_page;  // -1 none

void menu_init();
void menu_shutdown();
void menu_update();
void menu_update_layout();
void menu_on_resize();
void menu_load_scene();
void menu_start_intro();
int menu_is_starting();
void menu_on_account_changed();
void menu_on_app_active();
void menu_tick_idle();
int menu_tick_drag_start();
int menu_tick_drag_pages();
int menu_tick_tab_drag();
int menu_tick_strip_drag();
void menu_start_strip_drag(int page);
void menu_start_tab_drag();
int menu_hit_page_header();
void menu_on_button();
void menu_return_from_play(int continue_next);
void menu_tick_open_detail(int arg);
void menu_tick_account_merge();
void menu_tick_bridge_repair_wait();
void menu_tick_chest();
void menu_tick_close_detail();
void menu_tick_detail_idle();
void menu_tick_detail_touch();
void menu_tick_download_wait();
void menu_tick_drag_detail();
void menu_tick_earnings_collect();
void menu_tick_earnings_wait();
void menu_tick_edit_description();
void menu_tick_exit_confirm();
void menu_tick_hide_ui();
void menu_tick_intro();
void menu_tick_level_start();
void menu_tick_moderation_confirm();
void menu_tick_moderation_wait();
void menu_tick_moderator_disclaimer();
void menu_tick_nickname_edit();
void menu_tick_nickname_wait();
void menu_tick_open_publish();
void menu_tick_publish_dialog();
void menu_tick_publish_wait();
void menu_tick_remove_confirm();
void menu_tick_rename_game();
void menu_tick_rename_level();
void menu_tick_report_confirm();
void menu_tick_report_wait();
void menu_tick_return_zoom();
void menu_tick_review_status_wait();
void menu_tick_share();
void menu_tick_sign_in_wait();
void menu_tick_sign_out_wait();
void menu_tick_sync_wait();
void menu_tick_unpublish_wait();
void menu_tick_vote_wait();
void menu_tick_zoom_level();

struct ObjectInstance;
struct Mesh;
extern float menu_fade;
extern ObjectInstance *menu_objects;
extern int menu_object_count;
extern Mesh *menu_object_meshes;
extern int selected_game;  // -1 none
void menu_on_games_swapped(int a, int b);
void menu_on_levels_swapped(int game, int a, int b);
void menu_switch_tab(int tab);
void menu_build_pages();
void menu_draw(int with_ui);
void menu_on_share_closed(int completed);

// Cloud replies (main thread).
void menu_on_gems_reply(int balance);
void menu_on_balance_changed();
void menu_on_email_sent();
// Takes game_list_mutex itself: REST workers add to the same lists.
void menu_list_add_game(int kind, const char *game, double value, int version);
void menu_lists_changed();
void menu_set_game_stats(int kind, const char *game, int likes, int plays);
void menu_set_game_user_marks(int kind, const char *game, int bought, int up, int down, int reported);
void menu_on_vote_reply(const char *game, const char *action, int remove);
void menu_on_worlds_uploaded();
void menu_on_worlds_downloaded();
void menu_add_sale_line(const char *game, char *title, int gems);  // takes the heap title
void menu_finish_earnings(int ok);
extern float menu_sky_colour[3];
int menu_is_showcase_game(int entry);
void menu_select_level(int level, int play, int immediate);  // level -1 clears the selection

// Game detail and its dialogs.
extern uint8_t menu_dirty;
void menu_clear_dialog(int to_detail);
void menu_close_game_detail(int instant);
void menu_on_publish_done(const char *game);
void menu_end_publish_wait();
void menu_on_share_link_ready();
void menu_toggle_page(int page);
// The page the tab has opened, -1 none.
int menu_tab_open_page(int tab);
// Snaps the tab's page column to its end (or start) and adds half its velocity.
void menu_snap_tab_column(int tab, int to_end);
// Scrolls the Arcade column so that the search field sits just below the top.
void menu_scroll_to_search_field();

// Offset of the counter bar while the play menu slides (points).
extern float menu_counter_offset[2];
void menu_layout_counters();

// Scene and layout of the menu that the tab modules use.
extern float menu_view_height;          // height of the menu view in scene units
const float *menu_tab_origin(int tab);  // the tab column's origin in points
const float *menu_page_origin(int page);
void menu_layout_dialog();
void menu_format_coins();
void menu_format_gems();
