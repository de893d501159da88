#include "menus/menu.h"

#include <cstdlib>

#include "engine/app.h"
#include "engine/standin.h"
#include "online/firebase.h"
#include "online/weblink.h"
#include "menus/account.h"
#include "menus/daily.h"
#include "menus/playmenu.h"
#include "menus/reward.h"

int current_tab;
int touched_page = -1;

void menu_init() {
    standin_called("menu_init");
}
void menu_shutdown() {
    standin_called("menu_shutdown");
}
void menu_update() {
    standin_called("menu_update");
    // Of the menu's per-tick work, what links need: an anonymous account while none is signed
    // in, and a pending link opened once the menu is idle with an account.
    if (app_state != APP_STATE_MENU) return;
    if (sign_in_kind == 1) {
        sign_in_kind = 0;
        firebase_sign_in_anonymously();
    }
    if (pending_link && (sign_in_kind == 2 || sign_in_kind == 3)) weblink_resolve_pending();
}
void menu_update_layout() {
    standin_called("menu_update_layout");
}
void menu_on_resize() {
    standin_called("menu_on_resize");
}
void menu_load_scene() {
    standin_called("menu_load_scene");
}
void menu_start_intro() {
    standin_called("menu_start_intro");
    app_state = APP_STATE_INTRO;
}
int menu_is_starting() {
    standin_called("menu_is_starting");
    return app_state == APP_STATE_INTRO;
}
void menu_on_app_active() {
    standin_called("menu_on_app_active");
}
void menu_tick_idle() {
    standin_called("menu_tick_idle");
}
int menu_tick_drag_start() {
    standin_called("menu_tick_drag_start");
    return 0;
}
int menu_tick_drag_pages() {
    standin_called("menu_tick_drag_pages");
    return 0;
}
int menu_tick_tab_drag() {
    standin_called("menu_tick_tab_drag");
    return 0;
}
int menu_tick_strip_drag() {
    standin_called("menu_tick_strip_drag");
    return 0;
}
void menu_start_strip_drag(int page) {
    standin_called_args("menu_start_strip_drag", page);
}
void menu_start_tab_drag() {
    standin_called("menu_start_tab_drag");
}
int menu_hit_page_header() {
    standin_called("menu_hit_page_header");
    return -1;
}
void menu_on_button() {
    standin_called("menu_on_button");
}
void menu_return_from_play(int continue_next) {
    standin_called_args("menu_return_from_play", continue_next);
}
void menu_tick_open_detail(int arg) {
    standin_called("menu_tick_open_detail");
}
void menu_tick_account_merge() {
    standin_called("menu_tick_account_merge");
}
void menu_tick_bridge_repair_wait() {
    standin_called("menu_tick_bridge_repair_wait");
}
void menu_tick_chest() {
    standin_called("menu_tick_chest");
}
void menu_tick_close_detail() {
    standin_called("menu_tick_close_detail");
}
void menu_tick_detail_idle() {
    standin_called("menu_tick_detail_idle");
}
void menu_tick_detail_touch() {
    standin_called("menu_tick_detail_touch");
}
void menu_tick_download_wait() {
    standin_called("menu_tick_download_wait");
}
void menu_tick_drag_detail() {
    standin_called("menu_tick_drag_detail");
}
void menu_tick_edit_description() {
    standin_called("menu_tick_edit_description");
}
void menu_tick_exit_confirm() {
    standin_called("menu_tick_exit_confirm");
}
void menu_tick_hide_ui() {
    standin_called("menu_tick_hide_ui");
}
void menu_tick_intro() {
    standin_called("menu_tick_intro");
    // The intro ends in the idle menu once the cloud layer is ready.
    if (firebase_ready) app_state = APP_STATE_MENU;
}
void menu_tick_level_start() {
    standin_called("menu_tick_level_start");
}
void menu_tick_moderation_confirm() {
    standin_called("menu_tick_moderation_confirm");
}
void menu_tick_moderation_wait() {
    standin_called("menu_tick_moderation_wait");
}
void menu_tick_moderator_disclaimer() {
    standin_called("menu_tick_moderator_disclaimer");
}
void menu_tick_open_publish() {
    standin_called("menu_tick_open_publish");
}
void menu_tick_publish_dialog() {
    standin_called("menu_tick_publish_dialog");
}
void menu_tick_publish_wait() {
    standin_called("menu_tick_publish_wait");
}
void menu_tick_remove_confirm() {
    standin_called("menu_tick_remove_confirm");
}
void menu_tick_rename_game() {
    standin_called("menu_tick_rename_game");
}
void menu_tick_rename_level() {
    standin_called("menu_tick_rename_level");
}
void menu_tick_report_confirm() {
    standin_called("menu_tick_report_confirm");
}
void menu_tick_report_wait() {
    standin_called("menu_tick_report_wait");
}
void menu_tick_return_zoom() {
    standin_called("menu_tick_return_zoom");
}
void menu_tick_review_status_wait() {
    standin_called("menu_tick_review_status_wait");
}
void menu_tick_share() {
    standin_called("menu_tick_share");
}
void menu_tick_unpublish_wait() {
    standin_called("menu_tick_unpublish_wait");
}
void menu_tick_vote_wait() {
    standin_called("menu_tick_vote_wait");
}
void menu_tick_zoom_level() {
    standin_called("menu_tick_zoom_level");
}

float menu_fade;
ObjectInstance *menu_objects;
int menu_object_count;
Mesh *menu_object_meshes;
int selected_game = -1;

void menu_on_games_swapped(int a, int b) {
    standin_called_args("menu_on_games_swapped", a, b);
    if (selected_game == a) selected_game = b;
    else if (selected_game == b) selected_game = a;
}
void menu_on_levels_swapped(int game, int a, int b) {
    standin_called_args("menu_on_levels_swapped", game, a, b);
}
void menu_switch_tab(int tab) {
    standin_called_args("menu_switch_tab", tab);
}
void menu_build_pages() {
    standin_called("menu_build_pages");
}
void menu_draw(int with_ui) {
    standin_called_args("menu_draw", with_ui);
}
void menu_on_share_closed(int completed) {
    standin_called_args("menu_on_share_closed", completed);
    playmenu_on_share_closed();
}
float menu_counter_offset[2];
void menu_layout_counters() {
    standin_called("menu_layout_counters");
}

void menu_on_gems_reply(int balance) {
    standin_called_args("menu_on_gems_reply", balance);
    // The level end's reward panel waits for the balance in the play menu's states.
    if (app_state == APP_STATE_BONUS_WAIT) daily_grant_bonus(balance);
    else if (app_state == APP_STATE_EARNINGS_COLLECT) menu_on_payout_reply(balance);
    else if (app_state >= APP_STATE_LEVEL_END && app_state <= APP_STATE_LEAVE_TO_NEXT && app_state != APP_STATE_BUY_COINS_WAIT)
        reward_on_gems_reply(balance);
}
void menu_list_add_game(int kind, const char *game, double value, int version) {
    standin_called_text_args("menu_list_add_game", game, kind, value, version);
}
void menu_lists_changed() {
    standin_called("menu_lists_changed");
}
void menu_set_game_stats(int kind, const char *game, int likes, int plays) {
    standin_called_text_args("menu_set_game_stats", game, kind, likes, plays);
}
void menu_set_game_user_marks(int kind, const char *game, int bought, int up, int down, int reported) {
    standin_called_text_args("menu_set_game_user_marks", game, bought, up * 10 + down, reported);
}
void menu_on_vote_reply(const char *game, const char *action, int remove) {
    standin_called_text_args("menu_on_vote_reply", action, remove);
}
// Clear colour of the menu scene, restored after an off-screen render.
float menu_sky_colour[3] = {0.55f, 0.75f, 0.95f};
int menu_is_showcase_game(int entry) {
    standin_called_args("menu_is_showcase_game", entry);
    return 0;
}

void menu_select_level(int level, int play, int immediate) {
    standin_called_args("menu_select_level", level, play, immediate);
}


uint8_t menu_dirty;
void menu_clear_dialog(int to_detail) {
    standin_called_args("menu_clear_dialog", to_detail);
}
void menu_close_game_detail(int instant) {
    standin_called_args("menu_close_game_detail", instant);
}
void menu_on_publish_done(const char *game) {
    standin_called_text("menu_on_publish_done", game);
}
void menu_end_publish_wait() {
    standin_called("menu_end_publish_wait");
}
void menu_on_share_link_ready() {
    standin_called("menu_on_share_link_ready");
}
void menu_toggle_page(int page) {
    standin_called_args("menu_toggle_page", page);
}
int menu_tab_open_page(int tab) {
    standin_called_args("menu_tab_open_page", tab);
    return -1;
}
void menu_snap_tab_column(int tab, int to_end) {
    standin_called_args("menu_snap_tab_column", tab, to_end);
}
void menu_scroll_to_search_field() {
    standin_called("menu_scroll_to_search_field");
}

float menu_view_height = 40;
static const float tab_origins[5][2] = {};
const float *menu_tab_origin(int tab) { return tab_origins[tab >= 0 && tab < 5 ? tab : 0]; }
const float *menu_page_origin(int page) { return tab_origins[3]; }
void menu_layout_dialog() {
    standin_called("menu_layout_dialog");
}
void menu_format_coins() {
    standin_called("menu_format_coins");
}
void menu_format_gems() {
    standin_called("menu_format_gems");
}
