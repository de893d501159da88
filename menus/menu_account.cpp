#include "menus/menu_account.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/namefilter.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "online/firebase.h"
#include "online/leaderboard.h"
#include "online/moderation.h"
#include "online/sales.h"
#include "world/db.h"

char earnings_text[EARNINGS_TEXT_SIZE];
int earnings_text_length;
int32_t earnings_lines;
int32_t earnings_other_total;
int earnings_total;
uint8_t earnings_has_sales;
int32_t earnings_deadline = -1;
int32_t collect_deadline = -1;
char nickname_edit[17];
int32_t account_deadline = -1;

static const char *const TREASURY_OFFLINE = "Can't reach the treasury. No internet connection?";
static const char GEM_GLYPH = 31;

static void back_to_menu() {
    overlay_set_spinner(0);
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
}

// ---- creator earnings ----

void menu_open_earnings() {
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    app_state = APP_STATE_EARNINGS_WAIT;
    earnings_text[0] = 0;
    earnings_text_length = 0;
    earnings_lines = earnings_other_total = earnings_total = 0;
    earnings_has_sales = 0;
    collect_deadline = -1;
    earnings_deadline = tick_count + ACCOUNT_WAIT_TICKS;
    sales_read_payouts();
}

void menu_tick_earnings_wait() {
    bool late = earnings_deadline != -1 && tick_count >= earnings_deadline;
    if (!msgbox_type && !late) return;
    if (!msgbox_type && late) msgbox_show(1, TREASURY_OFFLINE);
    earnings_deadline = -1;
    back_to_menu();
}

// Appends to the dialog text; what does not fit is cut, never written past the buffer.
static void append_text(const char *text) {
    int room = EARNINGS_TEXT_SIZE - 1 - earnings_text_length;
    int n = (int)strlen(text);
    if (n > room) n = room;
    if (n <= 0) return;
    memcpy(earnings_text + earnings_text_length, text, (size_t)n);
    earnings_text_length += n;
    earnings_text[earnings_text_length] = 0;
}

static void append_gems_line(const char *title, int gems) {
    char amount[32];
    util_format_thousands(gems, amount);
    char line[96];
    snprintf(line, sizeof line, "%s: %s%c\n", title, amount, GEM_GLYPH);
    append_text(line);
    earnings_lines++;
}

void menu_add_sale_line(const char *game, char *title, int gems) {
    if (gems < 0) gems = 0;
    if (earnings_lines < EARNINGS_LINES_SHOWN) append_gems_line(title ? title : "", gems);
    else earnings_other_total += gems;
    earnings_total += gems;
    earnings_has_sales = 1;
    free(title);
}

void menu_finish_earnings(int ok) {
    earnings_deadline = -1;
    // A late answer after the wait gave up opens nothing.
    if (app_state != APP_STATE_EARNINGS_WAIT) return;
    if (!ok) {
        back_to_menu();
        return;
    }
    if (earnings_other_total > 0) {
        char amount[32];
        util_format_thousands(earnings_other_total, amount);
        char line[64];
        snprintf(line, sizeof line, "Other games: %s%c\n", amount, GEM_GLYPH);
        append_text(line);
        earnings_lines++;
    }
    if (earnings_lines == 0) {
        append_text("No new sales.\n");
        earnings_lines = 1;
    }
    if (earnings_text_length > 0) earnings_text[--earnings_text_length] = 0;
    menu_show_earnings_dialog();
}

// The dialog laid out for the screen as it is now, its button as the collect stands: a screen
// turned or resized while it is open lays it out anew, where the plain question's places left its
// list in a card too short for it.
static void place_earnings_dialog() {
    menu_layout_dialog();
    Button &text = buttons[286], &ok = buttons[BUTTON_OK];
    text.state = 2;
    text.label = earnings_text;
    text.text_halign = 0;
    float t = button_text_size(286);
    float text_h = 3 * t + t * earnings_lines * 1.1f;
    text.rect[1] = text.rect[3] - text_h;
    bool collecting = collect_deadline != -1;
    ok.state = collecting ? 2 : 3;
    ok.colour = 27;
    ok.icon = -1;
    ok.label = collecting ? "Connecting..." : earnings_has_sales ? "Collect!" : "OK";
    ok.rect[0] = text.rect[0];
    float top, bottom;
    menu_dialog_band(&top, &bottom);
    if (text.rect[1] < top || ok.rect[3] > bottom) {
        // A long list does not fit between the bars: the dialog is laid out from the space there
        // is, stacked when it fits, else the button beside the list, which shrinks to the band.
        float room = bottom - top, ok_h = ok.rect[3] - ok.rect[1], width = text.rect[2] - text.rect[0];
        float gap = 10, ok_w = width / 2, wide = width + gap + ok_w;
        if (text_h + ok_h <= room || wide > screen_width - 2 * gap) {
            if (text_h + ok_h > room) {
                text.text_scale = (room - ok_h) / text_h;
                text_h = room - ok_h;
            }
            text.rect[1] = top + (room - text_h - ok_h) * 0.5f;
            text.rect[3] = ok.rect[1] = text.rect[1] + text_h;
            ok.rect[3] = ok.rect[1] + ok_h;
        } else {
            if (text_h > room) {
                text.text_scale = room / text_h;
                text_h = room;
            }
            float x0 = (screen_width - wide) * 0.5f;
            text.rect[0] = x0, text.rect[2] = x0 + width;
            text.rect[1] = top + (room - text_h) * 0.5f, text.rect[3] = text.rect[1] + text_h;
            ok.rect[0] = text.rect[2] + gap, ok.rect[2] = ok.rect[0] + ok_w;
            ok.rect[3] = text.rect[3], ok.rect[1] = ok.rect[3] - ok_h;
        }
    }
}

void menu_show_earnings_dialog() {
    collect_deadline = -1;
    place_earnings_dialog();
    overlay_set_spinner(0);
    app_state = APP_STATE_EARNINGS_COLLECT;
}

void menu_refit_earnings_dialog() {
    if (app_state == APP_STATE_EARNINGS_COLLECT) place_earnings_dialog();
}

static void close_earnings() {
    buttons[286].state = buttons[BUTTON_OK].state = 0;
    menu_request_rebuild();
    collect_deadline = -1;
    back_to_menu();
}

// The back action leaves the earnings for later; a collect under way is waited for.
void menu_close_earnings() {
    if (collect_deadline == -1) close_earnings();
}

void menu_tick_earnings_collect() {
    if (collect_deadline == -1) {
        if (touch_down || !touch_released || touched_button != BUTTON_OK) return;
        if (!earnings_has_sales) {
            close_earnings();
            return;
        }
        buttons[BUTTON_OK].state = 2;
        buttons[BUTTON_OK].label = "Connecting...";
        collect_deadline = tick_count + ACCOUNT_WAIT_TICKS;
        firebase_read_gold();
        return;
    }
    bool late = tick_count >= collect_deadline;
    if (!msgbox_type && !late) return;
    if (!msgbox_type && late) msgbox_show(1, TREASURY_OFFLINE);
    close_earnings();
}

// ---- the Profile page's buttons ----

void menu_account_on_button(int id) {
    switch (id) {
    case 58: menu_open_account_page("sign_in.html"); break;
    case 59: menu_open_account_page("create_user.html"); break;
    case 60: menu_confirm_sign_out(); break;
    case 61: menu_open_account_page("confirm_deletion.html"); break;
    case BUTTON_NICKNAME: menu_start_nickname_edit(); break;
    case BUTTON_NICKNAME_OK: menu_submit_nickname(); break;
    case 67: menu_start_progress_backup(); break;
    case 68: menu_start_progress_restore(); break;
    default: break;
    }
}

// ---- account callbacks ----

// The page's work is done: it closes, and the game shows what came of it.
static void close_account_page() {
    ios_webview_close();
    overlay_clear(-1);
    menu_on_balance_changed();
    account_deadline = -1;
    app_state = APP_STATE_MENU;
}

void menu_on_email_sent() {
    msgbox_show(7, "Email sent!");
    if (app_state == APP_STATE_SIGN_IN_WAIT) close_account_page();
}

void menu_on_balance_changed() {
    menu_format_coins();  // an unknown count shows as 0
    menu_format_gems();
    menu_request_rebuild();
}


// ---- HTML account pages ----

void menu_open_account_page(const char *page) {
    msgbox_hide();
    webview_forget_answer();
    account_deadline = -1;
    app_state = APP_STATE_SIGN_IN_WAIT;
    overlay_dim(-1);
    ios_webview_show(page);
}

// The account the open page asks for has come about: signed in with an e-mail, or for the
// deletion page no longer.
static bool account_page_done() {
    if (!strcmp(shell_webview_page(), "confirm_deletion.html")) return sign_in_kind != 3;
    return sign_in_kind == 3;
}

void menu_tick_sign_in_wait() {
    if (account_page_done() || (msgbox_type && !shell_webview_shown())) {
        close_account_page();
    } else if (msgbox_type) {
        // Refused: the page stays with what the player typed and says why. A message under it
        // would be seen by no one.
        webview_show_answer(msgbox_text);
        msgbox_hide();
    } else if (webview_result == 0) {
        webview_result = -1;
        account_deadline = -1;
        back_to_menu();
    } else if (!shell_webview_shown()) {
        // The page closed some other way: a request it sent gets its deadline, then the menu
        // goes on whether or not the cloud answered. With none under way it goes on at once.
        if (account_deadline == -1 && !webview_page_asked()) back_to_menu();
        else if (account_deadline == -1) account_deadline = tick_count + ACCOUNT_WAIT_TICKS;
        else if (tick_count >= account_deadline) {
            account_deadline = -1;
            back_to_menu();
        }
    }
}

std::string menu_sign_out_script() {
    return webview_js_call("setHeader", "Confirm Sign Out") +
           webview_js_call("setMessage", "If you sign out you lose the ability to publish games and sync quest and "
                                         "battle progress. Are you sure you want to sign out?");
}

void menu_confirm_sign_out() {
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    ios_webview_show("messagebox.html");
    ios_webview_eval(menu_sign_out_script().c_str());
    account_deadline = -1;
    app_state = APP_STATE_SIGN_OUT_WAIT;
}

void menu_tick_sign_out_wait() {
    if (webview_result == 1) {
        webview_result = -1;
        firebase_sign_out();
        account_deadline = tick_count + ACCOUNT_WAIT_TICKS;
    }
    bool late = account_deadline != -1 && tick_count >= account_deadline;
    // Closed without an answer: nothing was asked, nothing to wait for.
    bool gone = account_deadline == -1 && webview_result == -1 && !shell_webview_shown();
    if (msgbox_type || webview_result == 0 || sign_in_kind == 1 || late || gone) {
        webview_result = -1;
        account_deadline = -1;
        back_to_menu();
    }
}

// ---- nickname ----

void menu_start_nickname_edit() {
    msgbox_hide();
    nickname_edit[0] = 0;
    keyboard_open(1);
    keyboard_set_text_target(nickname_edit, nullptr, 16, nullptr);
    buttons[BUTTON_NICKNAME].label = nickname_edit;
    buttons[BUTTON_NICKNAME].text_flags |= 1;
    app_state = APP_STATE_NICKNAME_EDIT;
}

static void end_nickname_entry() {
    keyboard_close();
    buttons[MB_DIALOG_TEXT].state = 0;
    buttons[BUTTON_NICKNAME].text_flags &= (uint8_t)~1;
    if (!nickname_edit[0]) buttons[BUTTON_NICKNAME].label = "Public Nickname";
    app_state = APP_STATE_MENU;
}

void menu_close_nickname_edit() {
    if (app_state == APP_STATE_NICKNAME_EDIT) end_nickname_entry();
}

const char *menu_nickname_typed() { return nickname_edit; }

// The previous account's payouts are neither shown nor collected for the next: an earnings
// dialog or its wait closes.
static void forget_earnings() {
    sales_forget_account();
    earnings_text[0] = 0;
    earnings_text_length = 0;
    earnings_lines = earnings_other_total = earnings_total = 0;
    earnings_has_sales = 0;
    earnings_deadline = -1;
    if (app_state == APP_STATE_EARNINGS_WAIT) back_to_menu();
    if (app_state == APP_STATE_EARNINGS_COLLECT) close_earnings();
}

// A name typed for an account that ended is not the next account's to claim with one tap, and
// its likes, dislikes and reports are not the next one's: each game's marks are read again for
// the account that opens it, and its counts with them.
void menu_forget_account() {
    nickname_edit[0] = 0;
    buttons[BUTTON_NICKNAME].label = "Public Nickname";
    menu_forget_game_marks();
    forget_earnings();
    moderation_forget_account();
    leaderboard_forget_account();
    // A backup or restore under way was the previous account's: its late answer does nothing.
    if (app_state == APP_STATE_SYNC_WAIT) {
        account_deadline = -1;
        back_to_menu();
    }
}

void menu_tick_nickname_edit() {
    // In landscape the keyboard covers the nickname's field; after a turn the field may stand
    // under the counter bar instead, where it fades out: the text then shows above the keys too.
    const float *field = buttons[BUTTON_NICKNAME].screen_rect;
    float band_top, band_bottom;
    menu_content_band(&band_top, &band_bottom);
    menu_layout_typing_field(nickname_edit, field[1] < band_top ? screen_height : field[3]);
    if (keyboard_handle_touch()) {
        end_nickname_entry();
        return;
    }
    if (!touch_released) return;
    if (touched_button == BUTTON_NICKNAME_OK) {
        end_nickname_entry();
        menu_submit_nickname();
    } else if (!keyboard_touch_on_keyboard()) {
        end_nickname_entry();
    }
}

void menu_submit_nickname() {
    if (!nickname_edit[0]) {
        msgbox_show(1, "Empty Nickname :(");
        app_state = APP_STATE_MENU;
        return;
    }
    if (!namefilter_is_acceptable(nickname_edit)) {
        msgbox_show(1, "Try a different Nickname");
        app_state = APP_STATE_MENU;
        return;
    }
    msgbox_hide();
    firebase_write_nick(nickname_edit);
    overlay_dim(-1);
    overlay_set_spinner(1);
    account_deadline = tick_count + ACCOUNT_WAIT_TICKS;
    app_state = APP_STATE_NICKNAME_WAIT;
}

void menu_tick_nickname_wait() {
    bool late = account_deadline != -1 && tick_count >= account_deadline;
    if (nickname && nickname[0]) {
        menu_request_rebuild();
    } else if (msgbox_type) {
        msgbox_show(1, "Nickname taken :'(");
    } else if (late) {
        msgbox_show(1, "Could not contact servers. Offline?");
    } else {
        return;
    }
    account_deadline = -1;
    back_to_menu();
}

// The merge of an anonymous account into an e-mail one is the cloud layer's; its screen only
// hands back to the idle menu.
void menu_tick_account_merge() { app_state = APP_STATE_MENU; }

// ---- progress backup and restore ----

void menu_start_progress_backup() {
    overlay_dim(-1);
    overlay_set_spinner(1);
    account_deadline = tick_count + SYNC_WAIT_TICKS;
    app_state = APP_STATE_SYNC_WAIT;
    if (db_export_sync()) firebase_backup_progress(ios_documents_path("db_sync"));
}

void menu_start_progress_restore() {
    overlay_dim(-1);
    overlay_set_spinner(1);
    account_deadline = tick_count + SYNC_WAIT_TICKS;
    app_state = APP_STATE_SYNC_WAIT;
    firebase_restore_progress(ios_documents_path("db_sync"));
}

void menu_tick_sync_wait() {
    bool late = account_deadline != -1 && tick_count >= account_deadline;
    if (!msgbox_type && !late) return;
    if (!msgbox_type) msgbox_show(1, "Could not contact servers. Offline?");
    account_deadline = -1;
    back_to_menu();
}

void menu_on_worlds_uploaded() {
    if (app_state != APP_STATE_SYNC_WAIT) return;
    msgbox_show(7, util_format("Uploaded %i worlds and %i stars!", unlocked_world + 1, stars));
    account_deadline = -1;
    back_to_menu();
}

void menu_on_worlds_downloaded() {
    // The file was asked for: it is imported even when the wait gave up.
    if (db_import_sync()) msgbox_show(7, util_format("Downloaded %i worlds and %i stars!", unlocked_world + 1, stars));
    if (app_state != APP_STATE_SYNC_WAIT) return;
    account_deadline = -1;
    back_to_menu();
}
