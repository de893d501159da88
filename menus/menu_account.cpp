// Account, earnings and backup screens (stand-in until they are built): their buttons do
// nothing yet and their states hand back to the idle menu.
#include <cstdlib>

#include "engine/app.h"
#include "engine/standin.h"
#include "menus/menu.h"

int earnings_total;

static void back_to_menu() {
    if (app_state != APP_STATE_MENU) app_state = APP_STATE_MENU;
}
void menu_tick_earnings_wait() {
    standin_called("menu_tick_earnings_wait");
    back_to_menu();
}
void menu_tick_earnings_collect() {
    standin_called("menu_tick_earnings_collect");
    back_to_menu();
}
void menu_tick_sign_in_wait() {
    standin_called("menu_tick_sign_in_wait");
    back_to_menu();
}
void menu_tick_account_merge() {
    standin_called("menu_tick_account_merge");
    back_to_menu();
}
void menu_tick_sign_out_wait() {
    standin_called("menu_tick_sign_out_wait");
    back_to_menu();
}
void menu_tick_nickname_edit() {
    standin_called("menu_tick_nickname_edit");
    back_to_menu();
}
void menu_tick_nickname_wait() {
    standin_called("menu_tick_nickname_wait");
    back_to_menu();
}
void menu_tick_sync_wait() {
    standin_called("menu_tick_sync_wait");
    back_to_menu();
}
void menu_on_balance_changed() {
    standin_called("menu_on_balance_changed");
}
void menu_on_email_sent() {
    standin_called("menu_on_email_sent");
}
void menu_on_worlds_uploaded() {
    standin_called("menu_on_worlds_uploaded");
}
void menu_on_worlds_downloaded() {
    standin_called("menu_on_worlds_downloaded");
}
void menu_open_earnings() {
    standin_called("menu_open_earnings");
}
void menu_close_nickname_edit() {
    standin_called("menu_close_nickname_edit");
}
void menu_account_on_button(int id) {
    standin_called_args("menu_account_on_button", id);
}
void menu_add_sale_line(const char *game, char *title, int gems) {
    standin_called_text_args("menu_add_sale_line", title, gems);
    (void)game;
    free(title);
}
void menu_finish_earnings(int ok) {
    standin_called_args("menu_finish_earnings", ok);
}
const char *menu_nickname_typed() { return ""; }
