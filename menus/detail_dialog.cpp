// The detail's short screens: the battle skip, the waits after votes, reports, reviews and bug
// reports, the report, remove and moderation confirmations, the text edits, the publication
// status with the publish dialog and its wait, and the share flow. Every wait has a deadline.
#include <cerrno>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/font.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/moderation.h"
#include "world/db.h"
#include "world/gamefile.h"

int16_t publish_price;
uint8_t publish_option = 1;
int share_step;
const char *share_note;
char *publish_feedback;
int detail_wait_deadline = -1;

static int text_length;
// Feedback at 15 points on a large screen and 12 otherwise (the box's plain text is 20 or 16).
static const float FEEDBACK_TEXT_SCALE = 0.75f;
static const int TAG_BLK = 6;

static int valid_game(int game) { return game >= 0 && game < game_count; }
static GameEntry *selected_entry() { return valid_game(selected_game) ? &game_table[selected_game] : nullptr; }

static void spinner_off_to_detail() {
    overlay_clear(10);
    overlay_set_spinner(0);
    detail_wait_deadline = -1;
    app_state = valid_game(selected_game) ? APP_STATE_GAME : APP_STATE_MENU;
}

// A wait that passed its deadline says so and returns to the detail.
static int wait_expired(const char *what) {
    if (detail_wait_deadline < 0 || tick_count < detail_wait_deadline) return 0;
    msgbox_show(1, util_format("No reply while %s. No internet connection?", what));
    spinner_off_to_detail();
    return 1;
}

// The two-button question, laid out and shown; the caller decides what waits for the answer.
static void show_question(const char *question) {
    menu_layout_dialog();
    buttons[MB_DIALOG_TEXT].label = question;
    buttons[MB_DIALOG_TEXT].state = 2;
    for (int id : {BUTTON_CANCEL, BUTTON_OK}) {
        buttons[id].state = 3;
        buttons[id].colour = 14;
        buttons[id].icon = -1;
    }
    buttons[BUTTON_CANCEL].label = "Cancel";
    buttons[BUTTON_OK].label = "OK";
}

void menu_show_dialog(const char *question, int state) {
    show_question(question);
    overlay_dim(10);
    app_state = state;
}

static void hide_dialog() {
    for (int id = MB_DIALOG_TEXT; id <= BUTTON_OK; id++) buttons[id].state = 0;
}

// ---------------------------------------------------------------------------------------------
// Battle skip

void menu_skip_battle() {
    int slot = battle_get_current_slot();
    Button &b = buttons[DB_SKIP];
    if (b.colour == 26) {
        if (slot >= 0) battle_pay_skip(slot);
        return;
    }
    b.colour = 26;
    b.icon = ICON_GEM_ON_COLOUR;
    static char price[16];
    snprintf(price, sizeof price, "%s", slot >= 0 && slot < 8 ? battle_slots[slot].price_text : "");
    b.label = price;
    app_state = APP_STATE_GAME;
}

// ---------------------------------------------------------------------------------------------
// Plain waits

void menu_tick_vote_wait() {
    if (msgbox_type != 0) spinner_off_to_detail();
    else wait_expired("voting");
}

void menu_tick_report_wait() {
    if (msgbox_type != 0) spinner_off_to_detail();
    else wait_expired("reporting");
}

void menu_tick_bug_report_wait() {
    if (msgbox_type != 0) spinner_off_to_detail();
    else wait_expired("sending the bug report");
}

void menu_tick_unpublish_wait() { menu_tick_bug_report_wait(); }

// ---------------------------------------------------------------------------------------------
// Confirmations

static void remove_level() {
    GameEntry *g = &game_table[selected_game];
    int removed = current_level;
    const char *p = library_game_path(g->kind, g->id);
    UtilFailure failure;
    if (!p || !gamefile_remove_level(p, removed, &failure)) {
        msgbox_show(6, util_format("The level could not be removed. %s", util_failure_reason(failure)));
        menu_clear_dialog(1);
        return;
    }
    thumb_forget(selected_game, removed);
    if (removed == 0) thumb_delete_file(selected_game);
    cJSON *node = db_game_node(selected_game);
    if (node) {
        char key[16];
        snprintf(key, sizeof key, "%i", removed);
        for (const char *k : {"s", "sn", "sh"}) db_delete_child(db_get_child(node, k), key);
    }
    for (int i = removed; i < level_count - 1; i++) menu_swap_levels(selected_game, i, i + 1);
    level_count--;
    current_level = -1;
    menu_build_pages();
    menu_clear_dialog(1);
    int next = removed < level_count - 1 ? removed : level_count - 1;
    menu_select_level(level_count > 0 ? next : -1, 0, 0);
}

static void remove_game() {
    int game = selected_game;
    UtilFailure failure;
    // A file that stays keeps its game: the detail stays, and says why.
    if (!library_delete_game_file(game, &failure)) {
        msgbox_show(1, util_format("The game could not be removed! %s", util_failure_reason(failure)));
        menu_clear_dialog(1);
        return;
    }
    menu_clear_dialog(0);
    menu_close_game_detail(1);
    library_remove_entry(game, 1);
    menu_build_pages();
    overlay_clear(10);
    app_state = APP_STATE_MENU;
}

static void tick_confirm(void (*ok)()) {
    if (touch_down || !touch_released) return;
    // A message left over the question (a counter tapped before it) goes at a tap, as over the
    // detail; the question stays to be answered.
    if (touched_button == BUTTON_MESSAGE_BOX) {
        msgbox_hide();
    } else if (touched_button == BUTTON_CANCEL) {
        menu_clear_dialog(1);
    } else if (touched_button == BUTTON_OK) {
        ok();
    }
}

static void confirm_report() {
    GameEntry *g = selected_entry();
    hide_dialog();
    msgbox_hide();
    overlay_set_spinner(1);
    detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
    app_state = APP_STATE_REPORT_WAIT;
    if (g) firebase_write_ledger(g->id, "report", 0);
}

static void confirm_remove() {
    if (!valid_game(selected_game)) return menu_clear_dialog(1);
    if (current_level >= 0) remove_level();
    else remove_game();
}

void menu_tick_report_confirm() { tick_confirm(confirm_report); }
void menu_tick_remove_confirm() { tick_confirm(confirm_remove); }

// ---------------------------------------------------------------------------------------------
// Moderation form

void menu_tick_moderation_confirm() {
    // A form closed without an answer is cancelled.
    if (webview_result == 0 || (webview_result == -1 && !shell_webview_shown())) {
        webview_result = -1;
        overlay_clear(10);
        app_state = APP_STATE_GAME;
    } else if (webview_result == 1) {
        webview_result = -1;
        msgbox_hide();
        overlay_set_spinner(1);
        detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
        app_state = APP_STATE_MODERATION_WAIT;
        moderation_post_review();
    }
}

void menu_tick_moderation_wait() {
    if (msgbox_type == 0 && webview_result != 0 && webview_result != 1) {
        wait_expired("sending the review");
        return;
    }
    int ok = msgbox_type == 0 && webview_result == 1;
    webview_result = -1;
    menu_reload_moderation_list(ok);
}

void menu_reload_moderation_list(int ok) {
    db_delete_key_in_games("mod");
    overlay_set_spinner(0);
    overlay_clear(10);
    detail_wait_deadline = -1;
    if (ok) {
        menu_close_game_detail(1);
        moderation_fetch_list();
        menu_build_pages();
    } else {
        app_state = APP_STATE_GAME;
    }
}

// ---------------------------------------------------------------------------------------------
// Text edits

static void place(int id, float x0, float y0, float x1, float y1, uint8_t colour, const char *label, int state);

// Where the keyboard covers the text being typed (down to `covered`, points), the text shows in a
// field just above the keyboard, below the counter bar, a long one by its end, where the typing
// goes on. Where the keys leave no room below the counter bar (a short landscape screen), the
// field lies over the whole bar instead: the counters are not needed while typing.
void menu_layout_typing_field(const char *text, float covered) {
    Button &field = buttons[MB_DIALOG_TEXT];
    field.state = 0;
    if (!text || !keyboard_is_open()) return;
    int large = ui_layout.large_screen;
    // Above the keys and the note of what the field takes.
    float h = large ? 44.0f : 32.0f, gap = 2, bottom = keyboard_top() - keyboard_note_height() - gap, top = bottom - h;
    float left = ui_layout.margin_left, right = screen_width - ui_layout.margin_right;
    // The counters' icons reach a few points past their bar, and the field's rim past the field.
    const float ICON_REACH = 4, RIM = 2;
    if (top - RIM < menu_content_top() + ICON_REACH) {
        top = fminf(top, ui_layout.margin_top - ICON_REACH);
        left -= ICON_REACH, right += ICON_REACH;
    }
    if (covered <= bottom + gap || top < 0) return;
    place(MB_DIALOG_TEXT, left, top, right, bottom, 6, text, 2);
    float room = button_text_width(MB_DIALOG_TEXT), size = button_text_size(MB_DIALOG_TEXT);
    font_select(0);
    while (*text && font_text_width(text, -1, size) > room) {
        text++;
        while ((*text & 0xC0) == 0x80) text++;  // not into the middle of a character
    }
    field.label = text;
}

// On a short screen the keyboard covers the card and its tiles, and with them the name or the
// description being typed.
static void layout_name_field(const char *text) {
    int large = ui_layout.large_screen;
    // The title stands just above the card's play row, the description on the card, which is
    // left out wherever the keys reach over it; a level's name lies further down.
    float covered = app_state == APP_STATE_RENAME_GAME       ? menu_detail_line_y() - (large ? 31.5f : 28.5f)
                    : app_state == APP_STATE_EDIT_DESCRIPTION ? menu_detail_card_bottom()
                                                              : screen_height;
    // Wherever the card is left out the text on it is gone too; the field laid last frame must not
    // be what leaves it out.
    buttons[MB_DIALOG_TEXT].state = 0;
    int on_card = app_state == APP_STATE_RENAME_GAME || app_state == APP_STATE_EDIT_DESCRIPTION;
    if (on_card && menu_detail_card_left_out()) covered = screen_height;
    menu_layout_typing_field(text, covered);
}

static void begin_edit(char *text, int maximum, int keyboard, const char *placeholder, int state) {
    text_length = (int)strlen(text);
    keyboard_open(keyboard);
    keyboard_set_text_target(text, &text_length, maximum, placeholder);
    app_state = state;
}

// The name an edit started from: a file that refuses the new one keeps it.
static char name_before[17];

void menu_start_rename_game() {
    GameEntry *g = selected_entry();
    if (!g || !menu_game_is_editable(selected_game)) return;
    snprintf(name_before, sizeof name_before, "%s", g->title);
    begin_edit(g->title, 16, 1, "New Game", APP_STATE_RENAME_GAME);
    scroll_snap_to_max(detail_scroll);
}

void menu_start_edit_description() {
    GameEntry *g = selected_entry();
    if (!g || !menu_game_is_editable(selected_game)) return;
    begin_edit(g->description, 140, 4, "A Blorvex game", APP_STATE_EDIT_DESCRIPTION);
}

void menu_start_rename_level() {
    if (!selected_entry() || current_level < 0 || current_level >= level_count ||
        !menu_game_is_editable(selected_game))
        return;
    snprintf(name_before, sizeof name_before, "%s", level_list[current_level].name);
    begin_edit(level_list[current_level].name, 16, 2, "New Level", APP_STATE_RENAME_LEVEL);
}

static void refused_name(const char *what, const UtilFailure &failure) {
    msgbox_show(1, util_format("The %s could not be renamed! %s The name stays as it was.", what,
                               util_failure_reason(failure)));
}

static void end_edit(char *text, const char *placeholder) {
    keyboard_close();
    buttons[MB_DIALOG_TEXT].state = 0;
    if (!text[0]) snprintf(text, 17, "%s", placeholder);
}

static std::string game_path() {
    GameEntry *g = selected_entry();
    const char *p = g ? library_game_path(g->kind, g->id) : nullptr;
    return p ? p : "";
}

void menu_commit_game_title() {
    GameEntry *g = selected_entry();
    if (!g) return;
    end_edit(g->title, "New Game");
    std::string path = game_path();
    UtilFailure failure;
    if (!path.empty() && !gamefile_update_header(path.c_str(), g->title, nullptr, nullptr, 0, &failure)) {
        snprintf(g->title, sizeof g->title, "%s", name_before);
        refused_name("game", failure);
    } else if (!path.empty()) {
        thumb_set_trailer((path + ".webp").c_str(), g->title, g->author);
    }
    g->title_scale = library_fit_title_scale(selected_game);
    app_state = APP_STATE_GAME;
}

void menu_commit_description() {
    GameEntry *g = selected_entry();
    if (!g) return;
    keyboard_close();
    buttons[MB_DIALOG_TEXT].state = 0;
    if (!g->description[0]) snprintf(g->description, sizeof g->description, "A Blorvex game");
    std::string path = game_path();
    if (!path.empty()) gamefile_update_header(path.c_str(), nullptr, nullptr, g->description, 0);
    app_state = APP_STATE_GAME;
}

void menu_commit_level_name() {
    if (current_level < 0 || current_level >= level_count) {
        keyboard_close();
        buttons[MB_DIALOG_TEXT].state = 0;
        app_state = APP_STATE_GAME;
        return;
    }
    LevelEntry *l = &level_list[current_level];
    end_edit(l->name, "New Level");
    std::string path = game_path();
    UtilFailure failure;
    if (!path.empty() && !gamefile_rename_level(path.c_str(), current_level, l->name, &failure)) {
        snprintf(l->name, sizeof l->name, "%s", name_before);
        refused_name("level", failure);
    }
    l->name_scale = library_fit_level_name_scale(current_level);
    app_state = APP_STATE_GAME;
}

void menu_commit_text_edit() {
    switch (app_state) {
    case APP_STATE_RENAME_GAME: menu_commit_game_title(); break;
    case APP_STATE_EDIT_DESCRIPTION: menu_commit_description(); break;
    case APP_STATE_RENAME_LEVEL: menu_commit_level_name(); break;
    default: break;
    }
}

static void tick_edit(void (*commit)()) {
    int done = keyboard_handle_touch();
    if (done || (touch_released && !keyboard_touch_on_keyboard())) commit();
}

void menu_tick_rename_game() {
    GameEntry *g = selected_entry();
    if (g) g->title_scale = library_fit_title_scale(selected_game);
    layout_name_field(g ? g->title : nullptr);
    tick_edit(menu_commit_game_title);
}

void menu_tick_edit_description() {
    GameEntry *g = selected_entry();
    layout_name_field(g ? g->description : nullptr);
    tick_edit(menu_commit_description);
}

void menu_tick_rename_level() {
    int valid = current_level >= 0 && current_level < level_count;
    if (valid) level_list[current_level].name_scale = library_fit_level_name_scale(current_level);
    layout_name_field(valid ? level_list[current_level].name : nullptr);
    tick_edit(menu_commit_level_name);
}

// ---------------------------------------------------------------------------------------------
// Publication status and the publish dialog

void menu_tick_review_status_wait() {
    if (msgbox_type != 0) {
        review_status = -1;
        spinner_off_to_detail();
        return;
    }
    if (review_status == -1) {
        if (wait_expired("asking for the publication status")) review_status = -1;
        return;
    }
    GameEntry *g = selected_entry();
    if (!g) return spinner_off_to_detail();
    g->price = review_status <= 1 ? 0 : 1;
    overlay_set_spinner(0);
    detail_wait_deadline = -1;
    menu_show_review_status();
}

void menu_show_review_status() {
    free(publish_feedback);
    publish_feedback = nullptr;
    int status = review_status;
    const char *points = review_reasons;
    Button &box = buttons[DB_FEEDBACK];
    box.text_halign = 0;
    if (status >= 1 && status <= 3) {
        const char *verdict = status == 3 ? "approved" : "rejected";
        if (points && strlen(points) > 2) {
            publish_feedback = strdup(
                util_format("Your submission was %s with the following feedback from reviewers: %s", verdict, points));
        } else {
            publish_feedback = strdup(util_format("Your submission was %s", status == 3 ? "approved!" : "rejected."));
            box.text_halign = 1;
        }
    } else if (status == 5) {
        publish_feedback = strdup(
            "Your submission is still in review.\n\nYou can help speed up this process by evaluating other people's "
            "games. Enable the Moderation option on the 'You' tab to get started!");
    }
    free(review_reasons);
    review_reasons = nullptr;
    menu_forget_feedback_scroll();
    if (publish_feedback) {
        app_state = APP_STATE_OPEN_PUBLISH;
        return;
    }
    overlay_dim(10);
    menu_layout_publish_dialog();
}

void menu_tick_open_publish() {
    overlay_dim(10);
    menu_layout_publish_dialog();
}

static void place(int id, float x0, float y0, float x1, float y1, uint8_t colour, const char *label, int state) {
    static const float origin[2] = {0, 0};
    Button &b = button_place(id, 0, state, colour, origin, x0, y0, x1, y1, -100);
    b.icon = -1;
    b.label = label;
    b.text_valign = 1;
    if (id != DB_FEEDBACK) b.text_halign = 1;
}

static void set_tag_blk(int on) {
    if (GameEntry *g = selected_entry()) g->tags[TAG_BLK] = (uint8_t)on;
}

void menu_set_publish_option(int option) {
    publish_option = (uint8_t)option;
    buttons[DB_OPTION_NONE].colour = option == 1 ? 27 : 6;
    buttons[DB_OPTION_LEVELS].colour = option == 2 ? 27 : 6;
    buttons[DB_OPTION_ALL].colour = option == 3 ? 27 : 6;
    set_tag_blk(option == 2 || option == 3);
}

// The feedback broken into lines of the box's width (or it runs past the box), from the text as it
// came each time the dialog is laid out, so that a screen turned or resized to another size breaks
// it at the new width, not at the old one. Returns its lines (1 for the text as it came).
static char *feedback_text;
static int feedback_line_count;
static int break_feedback(int large, float width) {
    size_t capacity = strlen(publish_feedback) * 2 + 16;
    char *grown = (char *)realloc(feedback_text, capacity);
    if (!grown) {
        free(feedback_text);
        feedback_text = nullptr;
        return 1;
    }
    feedback_text = grown;
    memcpy(feedback_text, publish_feedback, strlen(publish_feedback) + 1);
    if (buttons[DB_FEEDBACK].text_halign == 0)
        font_wrap_text(feedback_text, capacity, FEEDBACK_TEXT_SCALE * (large ? 20.0f : 16.0f),
                       width - fminf(large ? 120.0f : 90.0f, 0.3f * width));
    int lines = 1;
    for (const char *c = feedback_text; *c; c++) lines += *c == '\n';
    return lines;
}

// Feedback longer than its box shows the lines that fit, whole; the rest scrolls through them a
// line at a time under a finger dragged on the box, or a box's lines at a tap on the arrow at its
// top or foot, which stands there while lines lie beyond that edge.
static int feedback_scroll = -1, feedback_shown_lines, feedback_first = -1;
static uint8_t feedback_held;
static float feedback_size() { return FEEDBACK_TEXT_SCALE * (ui_layout.large_screen ? 20.0f : 16.0f); }
static float feedback_line() { return 1.1f * feedback_size(); }
// The box's height that holds `lines` lines a text size clear of its top and bottom edges.
static float feedback_box_height(int lines) { return (1 + 1.1f * (lines - 1)) * feedback_size() + 2 * feedback_size(); }

static void place_arrow(int id, int shown, float y) {
    Button &box = buttons[DB_FEEDBACK], &arrow = buttons[id];
    if (!shown) {
        arrow.state = 0;
        return;
    }
    float pad = feedback_size(), half = 16 * FEEDBACK_TEXT_SCALE * (ui_layout.large_screen ? 1.25f : 1.0f);
    // Inert and at the box's depth: a touch on it is the box's, which tells a tap on it.
    button_place(id, 3, 2, box.colour, box.anchor, box.rect[2] - pad - 2 * half, y, box.rect[2] - pad, y + 2 * half,
                 box.depth);
    arrow.icon = id == DB_FEEDBACK_UP ? 610 : 611;
    arrow.label = nullptr;
    arrow.text_scale = half / 16;
    button_reset_anim(id);
}

static void show_feedback_lines(int first) {
    static char *window;
    static size_t window_capacity;
    Button &box = buttons[DB_FEEDBACK];
    int last_first = feedback_line_count - feedback_shown_lines;
    if (!feedback_text || last_first <= 0) {
        box.label = feedback_text ? feedback_text : publish_feedback;
        place_arrow(DB_FEEDBACK_UP, 0, 0);
        place_arrow(DB_FEEDBACK_DOWN, 0, 0);
        return;
    }
    first = first < 0 ? 0 : first > last_first ? last_first : first;
    feedback_first = first;
    const char *from = feedback_text;
    for (int i = 0; i < first; i++) from = strchr(from, '\n') + 1;
    const char *to = from;
    for (int i = 0; i < feedback_shown_lines - 1; i++) to = strchr(to, '\n') + 1;
    to += strcspn(to, "\n");
    size_t length = (size_t)(to - from);
    if (length + 1 > window_capacity) {
        char *grown = (char *)realloc(window, length + 1);
        if (!grown) return;
        window = grown, window_capacity = length + 1;
    }
    memcpy(window, from, length);
    window[length] = 0;
    box.label = window;
    float pad = feedback_size(), half = 16 * FEEDBACK_TEXT_SCALE * (ui_layout.large_screen ? 1.25f : 1.0f);
    place_arrow(DB_FEEDBACK_UP, first > 0, box.rect[1] + pad);
    place_arrow(DB_FEEDBACK_DOWN, first < last_first, box.rect[3] - pad - 2 * half);
}

// A finger pressed in the rectangle r (x0, y0, x1, y1) drags scroll h up and down while `held`,
// once it has gone far enough to be a drag (before that it stands, and the press may be a tap),
// and lets it go as it lifts.
static void drag_in(int h, const float *r, uint8_t *held) {
    if (touch_pressed && touch_x >= r[0] && touch_x <= r[2] && touch_y >= r[1] && touch_y <= r[3]) {
        scroll_begin_drag(h, touch_y);
        *held = 1;
    }
    if (*held && (touch_cancelled || !touch_down)) {
        if (touch_cancelled) scroll_let_go(h);
        else scroll_release(h, 0);
        *held = 0;
    } else if (*held && touch_moved) {
        scroll_drag(h, touch_y);
    }
}

// Where the column of rows is taller than the band (a short window held sideways), it keeps its
// rows at full height on an anchor of its own and scrolls through the band under a finger; a row
// crossing the band's edge shows the part of it inside (so that the rows beyond are seen to be
// there) and takes a tap there alone.
static float rows_origin[2];
static int rows_scroll = -1;
static float rows_top, rows_bottom, rows_left, rows_right;  // the band they scroll in
static uint8_t rows_held, rows_from_start = 1;
static const int PUBLISH_ROW_IDS[] = {DB_ALLOW_EDITING, DB_OPTION_NONE, DB_OPTION_LEVELS, DB_OPTION_ALL,
                                      DB_PUBLISH_GO,    DB_UNPUBLISH,   DB_PUBLISH_CANCEL};

static int rows_scroll_on() { return rows_scroll >= 0 && rows_scroll < scroll_handle_count && rows_bottom > rows_top; }

// Whether a tap pressed at height y may press row `id`: while the rows scroll, only where it shows.
static int row_takes_tap(int id, float y) {
    if (!rows_scroll_on()) return 1;
    for (int row : PUBLISH_ROW_IDS)
        if (row == id) return y >= rows_top && y <= rows_bottom;
    return 1;
}

// A finger pressed on the scrolling rows drags them; returns 1 while it is theirs.
static int scroll_rows() {
    if (!rows_scroll_on()) return 0;
    int h = rows_scroll, was_held = rows_held;
    const float band[4] = {rows_left, rows_top, rows_right, rows_bottom};
    drag_in(h, band, &rows_held);
    scroll_update(h);
    rows_origin[1] = -scroll_get_value(h);
    // A drag is no tap, wherever it lifts; a tap on a row is the row's.
    return (rows_held || was_held) && (touch_moved || moved_on_release);
}

void menu_publish_dialog_reset() { feedback_scroll = rows_scroll = -1; }

void menu_forget_feedback_scroll() {
    feedback_first = -1;
    rows_from_start = 1;
}

int menu_feedback_scroll_at(float x, float y) {
    if (rows_scroll_on() && !rows_held && x >= rows_left && x <= rows_right && y >= rows_top && y <= rows_bottom)
        return rows_scroll;
    if (feedback_line_count <= feedback_shown_lines || !buttons[DB_FEEDBACK].state || feedback_held) return -1;
    const float *r = buttons[DB_FEEDBACK].screen_rect;
    return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3] ? feedback_scroll : -1;
}

// Lays out the lines the box of height `height` shows, the first shown kept where it can be.
static void fit_feedback_lines(float height) {
    int fit = 1;
    while (fit < feedback_line_count && feedback_box_height(fit + 1) <= height) fit++;
    feedback_shown_lines = fit;
    if (feedback_scroll < 0 || feedback_scroll >= scroll_handle_count) feedback_scroll = scroll_alloc();
    float line = feedback_line(), end = fmaxf(feedback_line_count - fit, 0) * line;
    int first = feedback_first < 0 ? 0 : feedback_first;
    scroll_set_scale(feedback_scroll, -1);
    scroll_set_range(feedback_scroll, 0, end, 0, 0);
    scroll_set_value(feedback_scroll, 1, first * line);
    feedback_held = 0;
    show_feedback_lines(first);
}

// A finger on the box drags its lines; what it lifts from there is no tap on the dialog's buttons.
// Returns 1 while the finger (or its lift) is the box's.
static int scroll_feedback() {
    if (feedback_line_count <= feedback_shown_lines || !buttons[DB_FEEDBACK].state) return 0;
    int h = feedback_scroll, was_held = feedback_held;
    drag_in(h, buttons[DB_FEEDBACK].screen_rect, &feedback_held);
    // A tap on an arrow shown moves the lines on by all but one of those shown.
    for (int id : {DB_FEEDBACK_UP, DB_FEEDBACK_DOWN}) {
        const float *a = buttons[id].screen_rect, slack = feedback_size();
        if (!was_held || feedback_held || !touch_released || moved_on_release || !buttons[id].state ||
            press_x < a[0] - slack || press_x > a[2] + slack || press_y < a[1] - slack || press_y > a[3] + slack)
            continue;
        float page = (feedback_shown_lines - 1) * feedback_line() * (id == DB_FEEDBACK_UP ? -1 : 1);
        scroll_snap_to(h, 0, fminf(fmaxf(scroll_resting_value(h) + page, scroll_get_min(h)), scroll_get_max(h)));
        break;
    }
    scroll_update(h);
    int first = (int)lroundf(scroll_get_value(h) / feedback_line());
    if (first != feedback_first) show_feedback_lines(first);
    return feedback_held || was_held;
}

// The publish dialog's parts: the feedback box, then a column of four rows (the "Allow editing"
// label, the options, the actions, Cancel) with gaps before the actions and before Cancel. The box
// grows for long feedback as far as the room allows. The buttons keep the height of the game's
// other buttons at every size; where the column does not fit between the bars it is made
// compact (a lower label, Publish beside Cancel) and stands beside the box, and what still does
// not fit scrolls.
static const float FEEDBACK_HEIGHT = 160, FEEDBACK_LEAD = 20, PUBLISH_ROW = 60, PUBLISH_GAP = 10, CAPTION_ROW = 36;
static float publish_column_height(float caption, int rows, float gap = PUBLISH_GAP) {
    return caption + rows * PUBLISH_ROW + (rows - 1) * gap;
}

void menu_layout_publish_dialog() {
    GameEntry *g = selected_entry();
    if (!g) return spinner_off_to_detail();
    int large = ui_layout.large_screen;
    float width = large ? 400.0f : 300.0f, rows_width = width;
    float cy = screen_height * 0.5f;
    // Where it fits between the bars, the box stands from the centre - 180 (higher for long
    // feedback) and the rows below it (or from the centre - 90 without feedback).
    buttons[DB_FEEDBACK_UP].state = buttons[DB_FEEDBACK_DOWN].state = 0;
    float top, bottom;
    menu_dialog_band(&top, &bottom);
    float room = bottom - top, lead = publish_feedback ? FEEDBACK_LEAD : 0, gap = PUBLISH_GAP;
    float caption = PUBLISH_ROW, column = publish_column_height(caption, 3);
    int beside_cancel = 0;  // Publish and Cancel share a row
    if (publish_feedback) feedback_line_count = break_feedback(large, width);
    float want = publish_feedback ? fmaxf(FEEDBACK_HEIGHT, feedback_box_height(feedback_line_count)) : 0;
    float feedback = want;
    float box_x = (screen_width - width) * 0.5f, box_y = cy - FEEDBACK_LEAD - feedback;
    float rows_x = box_x, rows_y = publish_feedback ? cy : cy - 90;
    float first = publish_feedback ? box_y : rows_y;
    int scrolls = 0;
    if (first < top || rows_y + column > bottom) {
        // Laid out from the space there is: stacked when it fits, the box taking what the rows
        // leave when that is no less than its usual height, else the rows (compact where they do
        // not fit) beside the box, each taking a part of the screen's whole width (the side
        // margins of a screen held sideways included).
        if (feedback + lead + column <= room) {
            box_y = top + (room - feedback - lead - column) * 0.5f;
            rows_y = box_y + feedback + lead;
        } else if (publish_feedback && FEEDBACK_HEIGHT + lead + column <= room) {
            feedback = room - lead - column;
            box_y = top;
            rows_y = top + feedback + lead;
        } else {
            if (column > room) {
                caption = CAPTION_ROW;
                gap = PUBLISH_GAP * 0.6f;
                // Cancel joins the action row where the column would still not fit.
                beside_cancel = g->price < 1 || publish_column_height(caption, 3, gap) > room;
                column = publish_column_height(caption, beside_cancel ? 2 : 3, gap);
            }
            if (publish_feedback) {
                float usable = screen_width - 3 * gap;
                rows_width = fminf(fmaxf(usable * 0.5f, 200.0f), width);
                float box_width = fminf(usable - rows_width, width);
                box_x = (screen_width - box_width - gap - rows_width) * 0.5f;
                rows_x = box_x + box_width + gap;
                width = box_width;
                feedback_line_count = break_feedback(large, width);
                want = fmaxf(FEEDBACK_HEIGHT, feedback_box_height(feedback_line_count));
                feedback = fminf(want, room);
                box_y = top + (room - feedback) * 0.5f;
            }
            scrolls = column > room;
            rows_y = scrolls ? top : top + (room - column) * 0.5f;
        }
    }
    if (publish_feedback) {
        place(DB_FEEDBACK, box_x, box_y, box_x + width, box_y + feedback, 4, nullptr, 2);
        buttons[DB_FEEDBACK].text_scale = FEEDBACK_TEXT_SCALE;
        fit_feedback_lines(feedback);
    }
    float x0 = rows_x, x1 = rows_x + rows_width, y = rows_y, row = PUBLISH_ROW;
    place(DB_ALLOW_EDITING, x0, y, x1, y + caption, 6, "Allow editing", 2);
    y += caption;
    float third = rows_width / 3;
    int open = g->protection == 3;
    place(DB_OPTION_NONE, x0, y, x0 + third, y + row, 27, "None", 3);
    place(DB_OPTION_LEVELS, x0 + third, y, x0 + 2 * third, y + row, 6, "Levels", open ? 3 : 1);
    place(DB_OPTION_ALL, x0 + 2 * third, y, x1, y + row, 6, "All", open ? 3 : 1);
    menu_set_publish_option(1);
    y += row + gap;
    buttons[DB_UNPUBLISH].state = 0;
    // Publish and Cancel share the row in halves; Update, Unpublish and Cancel in thirds.
    float half = x0 + rows_width / 2, cancel_x = beside_cancel ? g->price < 1 ? half : x0 + 2 * third : x0;
    if (g->price < 1) {
        place(DB_PUBLISH_GO, x0, y, beside_cancel ? half : x1, y + row, 27, "Publish", 3);
        publish_price = 2;
    } else {
        float split = beside_cancel ? x0 + third : half;
        place(DB_PUBLISH_GO, x0, y, split, y + row, 23, "Update", 3);
        place(DB_UNPUBLISH, split, y, beside_cancel ? cancel_x : x1, y + row, 6, "Unpublish", 3);
        publish_price = g->price;
    }
    if (!beside_cancel) y += row + gap;
    place(DB_PUBLISH_CANCEL, cancel_x, y, x1, y + row, 6, "Cancel", 3);
    // The rows on their own anchor, scrolled as far as they were (from their start when the
    // dialog opens).
    rows_top = rows_bottom = 0;
    rows_origin[0] = rows_origin[1] = 0;
    button_cut_anchor(nullptr, 0, 0);
    if (scrolls) {
        if (rows_scroll < 0 || rows_scroll >= scroll_handle_count) rows_scroll = scroll_alloc();
        float end = fmaxf(column - room, 0);
        float kept = fminf(fmaxf(scroll_resting_value(rows_scroll), 0), end);
        // Opened, they rest at their end: the actions and Cancel stand whole at the band's foot,
        // a way out seen and read at once, and the rows above, cut at the band's head, are seen to
        // scroll.
        if (rows_from_start) kept = end;
        rows_from_start = 0;
        scroll_set_scale(rows_scroll, -1);
        scroll_set_range(rows_scroll, 0, end, 0, 0);
        scroll_set_value(rows_scroll, 1, kept);
        rows_held = 0;
        rows_top = top, rows_bottom = bottom, rows_left = x0, rows_right = x1;
        rows_origin[1] = -kept;
        for (int id : PUBLISH_ROW_IDS) buttons[id].anchor = rows_origin;
        button_cut_anchor(rows_origin, top, bottom);
    }
    app_state = APP_STATE_PUBLISH;
}

// A turned screen lays the open dialog out for its new size, the option chosen kept.
void menu_refit_publish_dialog() {
    int option = publish_option, price = publish_price;
    menu_layout_publish_dialog();
    menu_set_publish_option(option);
    publish_price = price;
}

void menu_close_publish_dialog() { menu_clear_dialog(1); }

void menu_tick_publish_dialog() {
    if (scroll_rows() || scroll_feedback() || touch_down || !touch_released) return;
    if (!row_takes_tap(touched_button, press_y)) return;
    GameEntry *g = selected_entry();
    switch (touched_button) {
    case DB_PUBLISH_GO: case DB_UNPUBLISH:
        if (!g) return menu_clear_dialog(1);
        menu_publish_game(g, touched_button != DB_UNPUBLISH, 0, publish_option);
        detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
        app_state = APP_STATE_PUBLISH_WAIT;
        break;
    case DB_PUBLISH_CANCEL: menu_clear_dialog(1); break;
    case DB_OPTION_NONE: menu_set_publish_option(1); break;
    case DB_OPTION_LEVELS: menu_set_publish_option(2); break;
    case DB_OPTION_ALL: menu_set_publish_option(3); break;
    default: break;
    }
}

void menu_publish_game(GameEntry *entry, int publish, int unlisted, int option) {
    if (!entry) return;
    const char *p = library_game_path(entry->kind, entry->id);
    const char *t = library_game_path(entry->kind, "temp");
    if (!p || !t) return;
    std::string path = p, temp = t;
    util_copy_file(path.c_str(), temp.c_str());
    gamefile_update_header(temp.c_str(), nullptr, nickname && nickname[0] ? nickname : nullptr, nullptr, option);
    std::string thumb = path + ".webp";
    thumb_set_trailer(thumb.c_str(), entry->title, nickname && nickname[0] ? nickname : "Unknown Author");
    if (!publish) publish_price = 0;
    moderation_begin_publish(entry, !publish, unlisted);
    firebase_publish_game(thumb.c_str(), temp.c_str(), entry, library_review_suffix(entry->kind));
}

void menu_tick_publish_wait() {
    if (msgbox_type != 0) spinner_off_to_detail();
    else wait_expired("publishing");
}

void menu_on_publish_done(const char *game) {
    GameEntry *entry = moderation_publish_entry();
    if (!entry && game)
        for (int i = 0; i < game_count && !entry; i++)
            if (strcmp(game_table[i].id, game) == 0) entry = &game_table[i];
    if (!entry) return;
    entry->price = publish_price;
    snprintf(entry->uploader_id, sizeof entry->uploader_id, "%s", user_id ? user_id : "");
    if (const char *t = library_game_path(entry->kind, "temp")) util_remove_file(t);
    if (app_state == APP_STATE_PUBLISH_WAIT) {
        audio_play(SOUND_WIN, 1, 1);
        msgbox_show(7, publish_price > 0 ? "Submitted! We will check out your game and publish it shortly. Tap the "
                                           "Publish button at any time to check the status of your submission!"
                                         : "Unpublished. Your game has been removed from Latest and Search.");
    }
}

void menu_end_publish_wait() {
    overlay_clear(10);
    overlay_set_spinner(0);
    detail_wait_deadline = -1;
    if (app_state == APP_STATE_PUBLISH_WAIT) app_state = valid_game(selected_game) ? APP_STATE_GAME : APP_STATE_MENU;
}

// ---------------------------------------------------------------------------------------------
// Share

void menu_on_share_link_ready() {
    if (app_state == APP_STATE_SHARE_GAME && share_step == 3) share_step = 4;
}

void menu_tick_share() {
    if (!overlay_done()) return;
    GameEntry *g = selected_entry();
    if (!g) return spinner_off_to_detail();
    switch (share_step) {
    case 0:
        if (current_level >= 0) thumb_make(selected_game, current_level, 1);
        else thumb_make(selected_game, 0, 1);
        if (g->kind == GAME_KIND_CREATED) {
            review_status = -1;
            moderation_fetch_review_status();
            detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
            share_step = 2;
        } else {
            share_step = 4;
        }
        break;
    case 2:
        if (msgbox_type != 0) return spinner_off_to_detail();
        if (review_status == -1) {
            wait_expired("asking for the publication status");
            return;
        }
        if (review_status == 0 || review_status == 1) {
            // A private project is published unlisted only once the player agrees.
            detail_wait_deadline = -1;
            show_question("Share with a link anyone can play?");
            overlay_set_spinner(0);
            share_step = 6;
        } else {
            if (review_status == 5) share_note = "The shared link will start working shortly!";
            share_step = 4;
        }
        break;
    case 3:
        if (msgbox_type != 0) share_step = 4;
        else if (detail_wait_deadline >= 0 && tick_count >= detail_wait_deadline) {
            msgbox_show(1, "No reply while publishing. No internet connection?");
            share_step = 4;
        }
        break;
    case 6:
        if (touch_down || !touch_released) return;
        if (touched_button == BUTTON_CANCEL) {
            menu_clear_dialog(1);
        } else if (touched_button == BUTTON_OK) {
            hide_dialog();
            overlay_set_spinner(1);
            menu_publish_game(g, 1, 1, 1);
            detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
            share_step = 3;
        }
        break;
    case 4: {
        std::string text = util_format("Play %s in Blorvex! %s/%s", g->title, ios_web_play_address(), g->id);
        std::string picture = ios_documents_path("blorvex.png");
        share_step = 5;
        detail_wait_deadline = -1;
        ios_share(picture.c_str(), text.c_str());
        break;
    }
    default: break;
    }
}

void menu_on_share_closed(int completed) {
    (void)completed;
    if (app_state == APP_STATE_SHARE_GAME) {
        overlay_clear(10);
        overlay_set_spinner(0);
        app_state = APP_STATE_GAME;
        // The note follows what the share reported about where the picture and text went.
        if (share_note)
            msgbox_show(msgbox_type ? msgbox_type.load() : 7,
                        msgbox_type ? (std::string(msgbox_text) + " " + share_note).c_str() : share_note);
        share_note = nullptr;
    } else {
        playmenu_on_share_closed();
    }
}

// ---------------------------------------------------------------------------------------------
// Bug report

void menu_send_bug_report() {
    GameEntry *g = selected_entry();
    if (!g) return;
    msgbox_hide();
    std::string path = game_path();
    if (!path.empty()) firebase_upload_bug_report(path.c_str(), g->id);
    overlay_dim(10);
    overlay_set_spinner(1);
    detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
    app_state = APP_STATE_UNPUBLISH_WAIT;
}
