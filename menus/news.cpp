/*
 * Turns remote news texts into a fixed table of entries and shows them as the News page, the You
 * tab's unread badge and a forced popup. Each text is parsed by news_parse_entry, which strips its
 * bracket tags into entry fields and keeps the remaining body. news_sort then orders the table,
 * picks the popup entry and asks the menu to rebuild. Entry i owns buttons 104+i, 114+i and 124+i,
 * whose labels point into the entry's own buffers, so freeing an entry must also clear those
 * labels. popup_text and popup_label are shared by news_show_popup, layout_popup and
 * news_shutdown.
 */
#include "menus/news.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/font.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "menus/menu.h"
#include "world/db.h"

NewsEntry news_entries[NEWS_CAPACITY];
int news_count;
int news_newest_time;
int news_last_read;
// -1 means no pending popup; otherwise it is an index into news_entries.
int news_popup = -1;

// The popup's own copies of the body and the label, the dialog's buttons point at them.
static char *popup_text;
static char *popup_label;

enum { BUTTON_NEWS_TEXT = 104, BUTTON_NEWS_ICON = 114, BUTTON_NEWS_LINK = 124, BUTTON_YOU_TAB = 253 };

void news_init() {
    news_count = 0;
    // Reads the persisted read mark that news_mark_read writes under the same key.
    news_last_read = db_to_int(db_get_number(progress_db, "nr", 0));
    news_newest_time = 0;
    news_popup = -1;
}

static void free_entries() {
    for (int i = 0; i < news_count; i++) {
        NewsEntry &e = news_entries[i];
        // The text and link labels point into buffers freed just below, so they are cleared before
        // the free.
        buttons[BUTTON_NEWS_ICON + i].state = buttons[BUTTON_NEWS_TEXT + i].state = buttons[BUTTON_NEWS_LINK + i].state = 0;
        buttons[BUTTON_NEWS_TEXT + i].label = buttons[BUTTON_NEWS_LINK + i].label = nullptr;
        free(e.text);
        free(e.text_copy);
        free(e.button_label);
        free(e.button_link);
        // Resets the pointers so a later free_entries never frees them a second time.
        e = NewsEntry{};
    }
    news_count = 0;
}

void news_shutdown() {
    free_entries();
    free(popup_text);
    free(popup_label);
    // Nulled so the next realloc in layout_popup starts from an empty buffer.
    popup_text = popup_label = nullptr;
}

void news_clear() {
    free_entries();
    news_popup = -1;
}

// A name or argument matches a known word over its own length, so a shorter prefix counts; an empty
// one matches nothing.
static bool word_is(const char *text, size_t length, const char *word) {
    // For example "ic" matches "icon", but "icons" does not, since its length 5 is more than 4.
    return length > 0 && length <= strlen(word) && !strncmp(text, word, length);
}

// Accumulates the leading digits and stops at the first non-digit, so "1700 x" gives 1700 and an
// empty span gives 0.
static int leading_number(const char *text, size_t length) {
    long value = 0;
    for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
        value = value * 10 + (text[i] - '0');
        if (value > 2000000000) break;
    }
    return (int)value;
}

// A zero length gives an empty, terminated string.
static char *copy_span(const char *text, size_t length) {
    char *out = (char *)malloc(length + 1);
    memcpy(out, text, length);
    out[length] = 0;
    return out;
}

static void apply_tag(NewsEntry &e, const char *name, size_t name_length, const char *arg, size_t arg_length) {
    if (word_is(name, name_length, "icon")) {
        // An unknown icon argument leaves the default 558 that news_parse_entry set.
        if (word_is(arg, arg_length, "web")) e.icon = 559;
        else if (word_is(arg, arg_length, "tip")) e.icon = 582;
        else if (word_is(arg, arg_length, "update")) e.icon = 583;
    } else if (word_is(name, name_length, "time")) {
        e.time = leading_number(arg, arg_length);
    } else if (word_is(name, name_length, "button")) {
        size_t link = 0;
        while (link < arg_length && arg[link] != ' ') link++;
        free(e.button_link);
        free(e.button_label);
        e.button_link = copy_span(arg, link);
        size_t label = link < arg_length ? link + 1 : link;
        e.button_label = copy_span(arg + label, arg_length - label);
    } else if (word_is(name, name_length, "version")) {
        size_t op = 0;
        while (op < arg_length && arg[op] != ' ') op++;
        // For "lt 100" op is 2 and n is 100. Since 118 < 100 is false, holds becomes 0 and the
        // entry is hidden. An unknown operator keeps holds at -1.
        int n = op < arg_length ? leading_number(arg + op + 1, arg_length - op - 1) : 0;
        const int b = NEWS_BUILD_NUMBER;
        int holds = -1;
        // Longer operators first: "lt" is a prefix of "lte".
        if (op == 3 && !strncmp(arg, "lte", 3)) holds = b <= n;
        else if (op == 3 && !strncmp(arg, "gte", 3)) holds = b >= n;
        else if (op == 3 && !strncmp(arg, "neq", 3)) holds = b != n;
        else if (op == 2 && !strncmp(arg, "lt", 2)) holds = b < n;
        else if (op == 2 && !strncmp(arg, "gt", 2)) holds = b > n;
        else if (op == 2 && !strncmp(arg, "eq", 2)) holds = b == n;
        // Only a false condition hides the entry, so several version tags must all hold for it to
        // stay visible.
        if (holds == 0) e.visible = 0;
    } else if (word_is(name, name_length, "pinned")) {
        e.pinned = 1;
    } else if (word_is(name, name_length, "forced")) {
        e.forced = 1;
    }
}

int news_parse_entry(const char *text) {
    // A full table or a null text returns -1 without taking a slot.
    if (news_count >= NEWS_CAPACITY || !text) return -1;
    int index = news_count++;
    NewsEntry &e = news_entries[index];
    e = NewsEntry{};
    e.visible = 1;
    e.icon = 558;
    size_t n = strlen(text);
    // Tags are only removed, never added, so the body needs at most n+1 bytes.
    char *body = (char *)malloc(n + 1);
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        if (text[i] != '[') {
            body[out++] = text[i++];
            continue;
        }
        // The name runs up to a space or ']', and the argument starts one space later and ends at
        // ']'. "[time 1700]" gives the name "time" and the argument "1700". An unclosed '['
        // swallows the rest of the text, and no '[' is ever kept in the body.
        size_t name = i + 1, name_end = name;
        while (name_end < n && text[name_end] != ' ' && text[name_end] != ']') name_end++;
        size_t arg = name_end < n && text[name_end] == ' ' ? name_end + 1 : name_end, close = arg;
        while (close < n && text[close] != ']') close++;
        apply_tag(e, text + name, name_end - name, text + arg, close > arg ? close - arg : 0);
        i = close < n ? close + 1 : n;
    }
    body[out] = 0;
    e.text = body;
    // The page and the popup wrap their text in place, so this unwrapped copy is the source they
    // rewrap from each time.
    e.text_copy = strdup(body);
    // Hidden entries also raise the newest time.
    if (e.time > news_newest_time) news_newest_time = e.time;
    return index;
}

void news_sort() {
    // Works as a selection sort. Each slot takes the first pinned entry still unplaced, or else
    // the latest remaining time, with the earlier entry winning a tie. Pinned entries keep their
    // parsed order ahead of the rest.
    for (int i = 0; i < news_count; i++) {
        int best = -1;
        for (int j = i; j < news_count && best < 0; j++)
            if (news_entries[j].pinned) best = j;
        if (best < 0) {
            best = i;
            for (int j = i + 1; j < news_count; j++)
                if (news_entries[j].time > news_entries[best].time) best = j;
        }
        if (best != i) {
            NewsEntry t = news_entries[i];
            news_entries[i] = news_entries[best];
            news_entries[best] = t;
        }
    }
    // The popup becomes the last visible forced entry in sorted order.
    news_popup = -1;
    for (int i = 0; i < news_count; i++)
        if (news_entries[i].visible && news_entries[i].forced) news_popup = i;
    // The entry order behind the button slots has changed, so the page must be laid out again.
    menu_request_rebuild();
}

int news_has_popup() { return news_popup != -1; }

int news_has_unread() {
    double first = db_get_number(progress_db, "fl", -1);
    // Needs news newer than the read mark and a stored "fl" that is older than that news. Without
    // "fl" (-1) there is never a badge.
    return news_newest_time > news_last_read && first != -1 && first < news_newest_time;
}

void news_update_badge() {
    if (news_has_unread()) {
        // The badge is only set here; news_mark_read restores icon 620 and colour 6.
        buttons[BUTTON_YOU_TAB].icon = 558;
        buttons[BUTTON_YOU_TAB].colour = 0;
    }
}

void news_mark_read() {
    // The current frame_time becomes the read mark that news_has_unread compares against entry
    // times.
    news_last_read = (int)frame_time;
    db_set_number(progress_db, "nr", news_last_read);
    db_mark_dirty(0);
    buttons[BUTTON_YOU_TAB].icon = 620;
    buttons[BUTTON_YOU_TAB].colour = 6;
}

static void set_button(int id, int state, int colour, const float *anchor, float x0, float y0, float x1, float y1) {
    // The icon is cleared to -1, and callers that want one set it afterwards.
    button_place(id, 1, state, colour, anchor, x0, y0, x1, y1, -90).icon = -1;
}

// Lines of a wrapped text.
static int line_count(const char *text) {
    int lines = 1;
    // One more than the newline count, so "a\nb" gives 2.
    for (const char *c = text; *c; c++) lines += *c == '\n';
    return lines;
}

void news_layout_page(int tab, float *y, float width) {
    // An out-of-range tab falls back to tab 0's origin.
    const float *origin = tab_origins[tab >= 0 && tab < MENU_TAB_COUNT ? tab : 0];
    *y += 25;
    for (int i = 0; i < news_count; i++) {
        NewsEntry &e = news_entries[i];
        if (!e.visible) continue;
        int icon = BUTTON_NEWS_ICON + i, body = BUTTON_NEWS_TEXT + i, link = BUTTON_NEWS_LINK + i;
        // The icon is a 60 by 60 square at the left, and the text starts 20 to its right.
        set_button(icon, 2, 27, origin, -width / 2, *y, 60 - width / 2, *y + 60);
        buttons[icon].icon = e.icon;
        buttons[icon].alpha = 0.75f;
        buttons[icon].shape = 3;
        set_button(body, 2, 27, origin, 60 - width / 2 + 20, *y, width / 2, *y + 60);
        buttons[body].shape = 3;
        buttons[body].text_halign = 0;
        buttons[body].text_valign = 0;
        // Doubling the length plus 2 leaves room for the wrapper's extra characters. Rewrapping
        // from text_copy every time keeps repeated layouts from breaking lines that were already
        // broken.
        size_t capacity = 2 * strlen(e.text_copy) + 2;
        char *text = (char *)realloc(e.text, capacity);
        if (!text) continue;
        e.text = text;
        strcpy(e.text, e.text_copy);
        float size = button_text_size(body);
        font_wrap_text(e.text, capacity, size, button_text_width(body) + 20);
        buttons[body].label = e.text;
        // With a size of 20 and 3 lines the text ends 66 below y. A row is never shorter than the
        // 60-tall icon.
        float bottom = *y + size * line_count(e.text) * 1.1f;
        buttons[body].rect[3] = bottom;
        float lowest = bottom > *y + 60 ? bottom : *y + 60;
        if (e.button_link) {
            float h = ui_layout.large_screen ? 50 : 40;
            // The link button sits 10 below the text, 50 tall on large screens and 40 tall
            // otherwise.
            set_button(link, 3, 27, origin, buttons[body].rect[0], bottom + 10, width / 2 - 20, bottom + 10 + h);
            buttons[link].label = e.button_label;
            if (bottom + 10 + h > lowest) lowest = bottom + 10 + h;
        } else {
            // Hides a link button that a previous layout of this slot may have left on screen.
            buttons[link].state = 0;
        }
        *y = lowest + 50;
    }
}

static int open_entry_link(const NewsEntry &e) {
    const char *url = e.button_link;
    // Only http and https addresses, in any letter case, are passed to the platform; anything else
    // returns 0.
    if (!url || (strncasecmp(url, "https://", 8) != 0 && strncasecmp(url, "http://", 7) != 0)) return 0;
    ios_open_url(url);
    return 1;
}

int news_open_link(int button) {
    // Maps the button id back to an entry index. Ids outside the parsed entries return 0.
    int i = button - BUTTON_NEWS_LINK;
    if (i < 0 || i >= news_count) return 0;
    return open_entry_link(news_entries[i]);
}

void news_on_button(int id) { news_open_link(id); }

void news_update() {
    // A pending popup is shown again on each call until close_popup clears news_popup.
    if (news_has_popup()) news_show_popup();
}

// The popup laid out for the screen as it is now, its body broken into lines of the popup's width
// from the entry's own text: a screen turned or resized while it is open lays it out anew.
static void layout_popup() {
    const NewsEntry &e = news_entries[news_popup];
    bool large = ui_layout.large_screen;
    float width = large ? 400 : 300;
    // Rebuilt from text_copy each time, with the same doubled capacity as the page.
    size_t capacity = 2 * strlen(e.text_copy) + 2;
    char *text = (char *)realloc(popup_text, capacity);
    if (!text) return;
    popup_text = text;
    strcpy(popup_text, e.text_copy);
    // The wrap width is the popup width minus 40: 360 on large screens and 260 otherwise.
    font_wrap_text(popup_text, capacity, button_text_size(BUTTON_NEWS_TEXT), width - 40);
    menu_layout_dialog();
    float size = button_text_size(BUTTON_NEWS_TEXT);
    float text_h = size * line_count(popup_text) * 1.1f + 40;
    // The body is centred vertically, with the title (60 or 70 tall) above it and the button
    // below.
    float top = (screen_height - text_h) / 2;
    static const float screen_origin[2] = {0, 0};
    set_button(287, 2, 27, screen_origin, (screen_width - width) / 2, top, (screen_width + width) / 2, top + text_h);
    // All three popup buttons use depth -100.
    buttons[287].depth = -100;
    buttons[287].text_halign = 0;
    buttons[287].label = popup_text;
    set_button(286, 2, 4, screen_origin, (screen_width - width) / 2, top - (large ? 70 : 60), (screen_width + width) / 2,
               top);
    buttons[286].depth = -100;
    buttons[286].label = "Important News";
    float h = large ? 70 : 60;
    set_button(289, 3, 27, screen_origin, (screen_width - width) / 2, top + text_h, (screen_width + width) / 2,
               top + text_h + h);
    buttons[289].depth = -100;
    buttons[289].label = popup_label;
}

void news_show_popup() {
    // An index outside the table does nothing.
    if (news_popup < 0 || news_popup >= news_count) return;
    const NewsEntry &e = news_entries[news_popup];
    msgbox_hide();
    // The previous popup's label is released before a new copy replaces it.
    free(popup_label);
    // Without a link the popup's button only closes it.
    popup_label = strdup(e.button_link ? (e.button_label ? e.button_label : "") : "OK");
    layout_popup();
    overlay_dim(-1);
    app_state = APP_STATE_NEWS_POPUP;
}

void news_refit_popup() {
    // Relays out only while the popup is the app state and its index is still valid.
    if (app_state == APP_STATE_NEWS_POPUP && news_popup >= 0 && news_popup < news_count) layout_popup();
}

static bool popup_has_link() {
    return news_popup >= 0 && news_popup < news_count && news_entries[news_popup].button_link;
}

// Nothing to open: the entry is read, and the menu goes on.
static void close_popup() {
    news_popup = -1;
    // Hides the popup's title, body and button.
    buttons[286].state = buttons[287].state = buttons[289].state = 0;
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
}

void news_tick_popup() {
    // Acts only when a touch is released over the popup's button.
    if (!touch_released || touched_button != 289) return;
    if (!popup_has_link()) return close_popup();
    // Following the link leaves the popup open.
    open_entry_link(news_entries[news_popup]);
}

// The back action closes a popup as its OK does; one with a link to follow stays.
void news_close_popup() {
    if (!popup_has_link()) close_popup();
}

