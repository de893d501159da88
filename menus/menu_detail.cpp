// Game detail, its dialogs and actions, level tiles and the return from play (stand-in until the
// detail is built): a tapped game opens nothing, every detail state hands back to the idle menu.
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/standin.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/playmenu.h"

// Writes app_state only when it differs, so a call while the menu already shows changes nothing.
static void back_to_menu() {
    if (app_state != APP_STATE_MENU) app_state = APP_STATE_MENU;
}
// Each tick handler below reports its name and then returns app_state to the menu, whatever state
// called it.
void menu_tick_close_detail() {
    standin_called("menu_tick_close_detail");
    back_to_menu();
}
void menu_tick_detail_idle() {
    standin_called("menu_tick_detail_idle");
    back_to_menu();
}
void menu_tick_detail_touch() {
    standin_called("menu_tick_detail_touch");
    back_to_menu();
}
void menu_tick_drag_detail() {
    standin_called("menu_tick_drag_detail");
    back_to_menu();
}
void menu_tick_chest() {
    standin_called("menu_tick_chest");
    back_to_menu();
}
void menu_tick_vote_wait() {
    standin_called("menu_tick_vote_wait");
    back_to_menu();
}
void menu_tick_report_confirm() {
    standin_called("menu_tick_report_confirm");
    back_to_menu();
}
void menu_tick_report_wait() {
    standin_called("menu_tick_report_wait");
    back_to_menu();
}
void menu_tick_moderation_confirm() {
    standin_called("menu_tick_moderation_confirm");
    back_to_menu();
}
void menu_tick_moderation_wait() {
    standin_called("menu_tick_moderation_wait");
    back_to_menu();
}
void menu_tick_remove_confirm() {
    standin_called("menu_tick_remove_confirm");
    back_to_menu();
}
void menu_tick_rename_game() {
    standin_called("menu_tick_rename_game");
    back_to_menu();
}
void menu_tick_edit_description() {
    standin_called("menu_tick_edit_description");
    back_to_menu();
}
void menu_tick_rename_level() {
    standin_called("menu_tick_rename_level");
    back_to_menu();
}
void menu_tick_review_status_wait() {
    standin_called("menu_tick_review_status_wait");
    back_to_menu();
}
void menu_tick_open_publish() {
    standin_called("menu_tick_open_publish");
    back_to_menu();
}
void menu_tick_publish_dialog() {
    standin_called("menu_tick_publish_dialog");
    back_to_menu();
}
void menu_tick_publish_wait() {
    standin_called("menu_tick_publish_wait");
    back_to_menu();
}
void menu_tick_share() {
    standin_called("menu_tick_share");
    back_to_menu();
}
void menu_tick_unpublish_wait() {
    standin_called("menu_tick_unpublish_wait");
    back_to_menu();
}
void menu_tick_zoom_level() {
    standin_called("menu_tick_zoom_level");
    back_to_menu();
}
void menu_tick_level_start() {
    standin_called("menu_tick_level_start");
    back_to_menu();
}
void menu_tick_return_zoom() {
    standin_called("menu_tick_return_zoom");
    back_to_menu();
}
void menu_tick_bridge_repair_wait() {
    standin_called("menu_tick_bridge_repair_wait");
    back_to_menu();
}
// These hooks report the call and change no menu state.
void menu_end_publish_wait() {
    standin_called("menu_end_publish_wait");
}
void menu_on_share_link_ready() {
    standin_called("menu_on_share_link_ready");
}
void menu_start_bridge_repair() {
    standin_called("menu_start_bridge_repair");
}
void menu_commit_text_edit() {
    standin_called("menu_commit_text_edit");
}
void menu_close_publish_dialog() {
    standin_called("menu_close_publish_dialog");
}
void menu_detail_update() {
    standin_called("menu_detail_update");
}
void menu_detail_draw_cards() {
    standin_called("menu_detail_draw_cards");
}
void menu_detail_relayout() {
    standin_called("menu_detail_relayout");
}
void menu_open_game(int game, int animate) {
    standin_called_args("menu_open_game", game, animate);
}
// Clearing selected_game makes menu_draw skip the detail backdrop, level tiles and cards.
void menu_close_game_detail(int instant) {
    standin_called_args("menu_close_game_detail", instant);
    selected_game = -1;
    back_to_menu();
}
void menu_tick_open_detail(int arg) {
    standin_called_args("menu_tick_open_detail", arg);
    back_to_menu();
}
// The pages are rebuilt before the state turns back to the menu, so its first frame draws them
// fresh.
void menu_return_from_play(int continue_next) {
    standin_called_args("menu_return_from_play", continue_next);
    menu_build_pages();
    app_state = APP_STATE_MENU;
}
void menu_select_level(int level, int play, int immediate) {
    standin_called_args("menu_select_level", level, play, immediate);
}
void menu_clear_dialog(int to_detail) {
    standin_called_args("menu_clear_dialog", to_detail);
}
void menu_on_publish_done(const char *game) {
    standin_called_text("menu_on_publish_done", game);
}
void menu_on_share_closed(int completed) {
    standin_called_args("menu_on_share_closed", completed);
    // The share closing is passed on to the play menu as well.
    playmenu_on_share_closed();
}
void menu_set_game_stats(int kind, const char *game, int likes, int plays) {
    standin_called_text_args("menu_set_game_stats", game, kind, likes, plays);
}
void menu_set_game_user_marks(int kind, const char *game, int bought, int up, int down, int reported) {
    // Up and down votes are packed into one number, up * 10 + down, so up 1 and down 0 report as
    // 10.
    standin_called_text_args("menu_set_game_user_marks", game, bought, up * 10 + down, reported);
    (void)kind;
}
void menu_on_vote_reply(const char *game, const char *action, int remove) {
    standin_called_text_args("menu_on_vote_reply", action, remove);
    (void)game;
}
void menu_on_unlock_world_reply(int balance) {
    standin_called_args("menu_on_unlock_world_reply", balance);
    // The balance is only reported; the state returns to the menu.
    app_state = APP_STATE_MENU;
}
// Game ids: the time in seconds, then 32 random bits, as 16 upper-case hex digits.
void menu_new_game_id(char out[17]) {
    unsigned bits = 0;
    // Four bytes from util_random_unit; the mask keeps a result of exactly 1.0 (256) inside a
    // byte.
    for (int i = 0; i < 4; i++) bits = bits << 8 | ((unsigned)(util_random_unit() * 256) & 255);
    // The time is cut to its low 32 bits, and %08X pads both halves to eight digits, so the id is
    // always 16 characters plus the terminator: time 0x100 with bits 0x1A2B3C4D gives
    // "000001001A2B3C4D".
    snprintf(out, 17, "%08X%08X", (unsigned)(long long)util_now(), bits);
}
// With the open value 0, menu_draw never draws the detail backdrop and the tab hints keep full
// alpha.
float menu_detail_open_value() { return 0; }
float menu_detail_slide_value() { return 0; }
float menu_detail_line_y() { return 0; }
int menu_detail_relayout_pending() { return 0; }
