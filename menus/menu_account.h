// Account and earnings screens of the You tab and the Create page: the waits while an HTML account
// page is open, the sign-out confirmation, the nickname entry and claim, the progress backup and
// restore, the creator-earnings dialog, and the callbacks through which the cloud layer reports
// account and balance changes. The declarations the menu itself calls are in menu.h.
#pragma once
#include <cstdint>

#include "menus/menu.h"

enum {
    EARNINGS_TEXT_SIZE = 300,
    EARNINGS_LINES_SHOWN = 8,
    ACCOUNT_WAIT_TICKS = 300,  // sales, collection, nickname claim and sign-out
    SYNC_WAIT_TICKS = 1800,    // a backup or restore moves a whole file
    BUTTON_NICKNAME = 62,
    BUTTON_NICKNAME_OK = 63,
};

extern char earnings_text[EARNINGS_TEXT_SIZE];
extern int earnings_text_length;
extern int32_t earnings_lines;
extern int32_t earnings_other_total;
extern uint8_t earnings_has_sales;
extern int32_t earnings_deadline;
extern int32_t collect_deadline;
extern char nickname_edit[17];
extern int32_t account_deadline;  // tick at which a nickname claim or sign-out wait gives up, -1 none

void menu_show_earnings_dialog();
void menu_refit_earnings_dialog();  // laid out anew for a turned screen while it is open
// The Profile page's "Sign In", "Create User" and "Delete User": the HTML page over the dimmed
// menu, state 97, until its request ends well (the page closes) or the player leaves it. A refusal
// shows in the page.
void menu_open_account_page(const char *page);
void menu_confirm_sign_out();
std::string menu_sign_out_script();  // what the sign-out page is filled with
void menu_start_nickname_edit();
void menu_submit_nickname();
// The Profile page's "Save Data" and "Load Data": dim, wait in state 102, upload or download.
void menu_start_progress_backup();
void menu_start_progress_restore();

