// The page builder: lays out the current tab from scratch (tab bar, counter bar, page headers,
// game strips and grids, the button pages of the You and Build tabs), and opening, growing and
// closing a page.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/scroll.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/quest.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "world/db.h"
#include "world/object.h"

static const float ROW = 15.2420483f;  // world units between rows of boxes
static const float BOX_SPACING = 8.8f;
static const float BOX_TILT[4] = {-0.3029054f, 0, 0, 0.9530206f};

static float column_heights[MENU_TAB_COUNT];
static char profile_text[400];
static char user_id_text[64];

// Pages in building order, and the You-tab top section above its pages.
static const int ARCADE_SEQUENCE[] = {2, 18, 3, 4, 5, 7, 6, 17, 19, 21, 20};
static const int BUILD_SEQUENCE[] = {22, 23, 24, 25, 26};
static const int YOU_SEQUENCE[] = {32, 27, 29, 30, 31};


int menu_tab_open_page(int tab) { return tab >= 0 && tab < MENU_TAB_COUNT ? tab_open_page[tab] : -1; }

static float scale_f() { return ui_layout.large_screen ? 1.25f : 1.0f; }
static float points_per_unit() { return screen_height / menu_view_height; }
float menu_column_width() { return 16.8f * screen_width / tab_width; }

// The space the pages scroll through: below the counter bar, above the tab bar.
float menu_content_top() { return ui_layout.margin_top + (ui_layout.large_screen ? 34.0f : 26.0f); }
float menu_content_bottom() {
    return screen_height - ui_layout.margin_bottom - (ui_layout.large_screen ? 84.0f : 76.0f);
}
void menu_content_band(float *top, float *bottom) {
    *top = menu_counter_origin[1] + menu_content_top();
    // A level's progress bar runs below the counters while it is on the screen, and a tab hint's
    // plate stands up from the tab bar: what scrolls under either fades there, as under the bars.
    const Button &bar = buttons[QUEST_BAR_BUTTON];
    if (bar.state && bar.screen_rect[2] > 0 && bar.screen_rect[0] < screen_width)
        *top = fmaxf(*top, bar.screen_rect[3]);
    *bottom = fminf(fminf(tab_bar_origin[1], detail_toolbar_origin[1]), menu_tab_hint_top(0));
}
static const float CONTENT_GAP = 8;
void menu_dialog_band(float *top, float *bottom) {
    *top = menu_content_top() + CONTENT_GAP;
    *bottom = menu_content_bottom() - CONTENT_GAP;
}
float menu_column_end_scroll(float end_y, float ppu) {
    return ppu > 0 ? (menu_content_bottom() - CONTENT_GAP - end_y) / ppu : 0;
}
float menu_column_scroll_showing(int id) {
    float ppu = points_per_unit();
    return menu_column_end_scroll(ppu * 0.5f * menu_view_height + buttons[id].rect[3], ppu);
}

float menu_band_alpha(float top, float bottom) {
    float band_top, band_bottom;
    menu_content_band(&band_top, &band_bottom);
    return fminf(fmaxf(fminf(top - band_top, band_bottom - bottom) / 8, 0), 1);
}

// The figures lie at least as large on the screen as on a desktop window (1280x720 points), so
// that the progress card's lines stay readable on a small screen.
float menu_you_figure_scale() {
    const float desktop = 720 / (28 * 1.7320509f);
    float ppu = points_per_unit();
    return ppu > 0 ? 1.3f * fmaxf(1, desktop / ppu) : 1.3f;
}

// The progress card lies on the two figures of the menu scene; the top and bottom edge of the
// figures and what stands under them, in points from the You tab's origin, with the figures lying
// flat under the resting camera (a ground point's column offset is -z, a lift of y raises it by y
// times the square root of 2). The figures' frames reach past the card: 0.6 units at its far end,
// 4.2 with the stand below its near end.
static void you_card_extent(float *top, float *bottom) {
    float ppu = points_per_unit();
    float z = menu_object_count > 2 ? menu_objects[1].start_position[2] : 3.3f;
    const float figure_scale = menu_you_figure_scale(), half_length = 2.6f * figure_scale;
    float lift = 1.4142136f * (1 + 0.52f * figure_scale);
    *top = -ppu * (z + half_length + lift + 0.6f);
    *bottom = -ppu * (z - half_length + lift - 4.2f);
}

// The You tab's pages start below its top section (the figures and the progress card).
float menu_you_top_section() {
    float top, bottom;
    you_card_extent(&top, &bottom);
    return bottom + CONTENT_GAP;
}

// The You tab's ground line, in points from the tab's origin: in the middle of the gap between its
// first page's title and that page's first row (the page shows no subtitle), so that the title
// stands whole above the line whatever size the title takes.
float menu_you_ground_line() {
    const Button &title = buttons[menu_page_title_button(PAGE_PROGRESS)];
    const Button &under = buttons[menu_page_subtitle_button(PAGE_PROGRESS)];
    if (!title.state || title.anchor != tab_origins[MENU_TAB_YOU]) return menu_you_top_section() + 30;
    return 0.5f * (title.rect[3] + under.rect[3]);
}

static Button &place(int id, const float *anchor, float x0, float y0, float x1, float y1, uint8_t state,
                     uint8_t colour, const char *label) {
    Button &b = button_place(id, 0, state, colour, anchor, x0, y0, x1, y1, -92);
    b.icon = -1;
    b.label = label;
    b.text_halign = 1;
    b.text_valign = 1;
    return b;
}

// Lays a text into a button's label, wrapped to the width the button leaves for text (its whole
// width when it has no body); with `join` the text's own line breaks become spaces first.
// Returns the line count.
static int wrap_label(int id, char *buffer, size_t capacity, const char *text, int join) {
    snprintf(buffer, capacity, "%s", text);
    if (join)
        for (char *p = buffer; *p; p++)
            if (*p == '\n') *p = ' ';
    Button &b = buttons[id];
    float size = button_text_size(id);
    float width = b.rect[2] - b.rect[0] - (b.shape < 3 ? 2 * size : 0);
    b.label = buffer;
    return font_wrap_text(buffer, capacity, size, width);
}

static uint8_t page_colour(int page) { return page >= 2 && page <= 21 ? 30 : 26; }
static uint8_t text_colour(int page) { return page >= 2 && page <= 21 ? 29 : 26; }

// ---------------------------------------------------------------------------------------------
// Tab bar

static const char *const TAB_LABELS[MENU_TAB_COUNT] = {"You", "Quest", "Battle", "Arcade", "Build"};
static const int16_t TAB_ICONS[MENU_TAB_COUNT] = {517, 512, 515, 513, 514};

static void layout_tab_bar() {
    float left = ui_layout.margin_left, right = screen_width - ui_layout.margin_right;
    float width = (right - left) / (float)MENU_TAB_COUNT;
    float height = ui_layout.large_screen ? 84.0f : 76.0f;
    for (int t = 0; t < MENU_TAB_COUNT; t++) {
        Button &b = place(menu_tab_button(t), tab_bar_origin, left + t * width, 0, left + (t + 1) * width, height, 3,
                          t == current_tab ? 27 : 6, TAB_LABELS[t]);
        b.depth = -94;
        b.icon = TAB_ICONS[t];
        b.text_valign = 2;
        b.panel_edges = t == 0 ? 1 : t == MENU_TAB_COUNT - 1 ? 2 : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

static void hide_content_buttons() {
    for (int id = 1; id <= 248; id++) buttons[id].state = 0;
}

struct Header {
    float top;
    float back_width;
};

// A header's line keeps within its own width, clear of the back button beside it: a long line on
// a narrow phone shrinks to it, as little as that takes.
static void fit_header_line(int id) {
    Button &b = buttons[id];
    float width = b.label ? font_text_width(b.label, -1, button_text_size(id)) : 0;
    float room = b.rect[2] - b.rect[0];
    // The ring round the letters reaches half a point past them at each side.
    if (width + 1 > room && room > 2) b.text_scale *= (room - 2) / width;
}

static Header build_header(int page, int tab, float *column) {
    float f = scale_f(), cw = menu_column_width();
    const float *origin = tab_origins[tab];
    Header h = {*column, 0};
    int opened = tab_open_page[tab] >= 0;
    if (opened) {
        h.back_width = floorf(0.75f * (33 * f + 25 * f));
        int back = page_tab[page] == MENU_TAB_BUILD ? MB_BUILD_BACK : MB_ARCADE_BACK;
        Button &b = place(back, origin, -cw / 2, *column + 4, -cw / 2 + h.back_width, *column + 4 + h.back_width, 3,
                          page_colour(page), nullptr);
        b.icon = 519;
    }
    Button &t = place(menu_page_title_button(page), origin, -cw / 2 + h.back_width, *column, cw / 2 - h.back_width,
                      *column + 33 * f, 2, 27, page_titles[page]);
    // Whole white: at half strength a title on the light tabs' grounds is too faint to read.
    t.alpha = 1;
    t.text_scale = 2;
    t.depth = 1.05f;
    t.shape = 3;
    fit_header_line(menu_page_title_button(page));
    *column += 33 * f;
    Button &s = place(menu_page_subtitle_button(page), origin, -cw / 2 + h.back_width, *column, cw / 2 - h.back_width,
                      *column + 25 * f, 2, 27, page_subtitles[page]);
    s.alpha = 0.75f;
    s.shape = 3;
    fit_header_line(menu_page_subtitle_button(page));
    *column += 25 * f;
    return h;
}

static void drop_header(int page, float *column, const Header &h) {
    buttons[menu_page_title_button(page)].state = 0;
    buttons[menu_page_subtitle_button(page)].state = 0;
    *column = h.top;
}

static int fetching(int page) {
    if (page == PAGE_SEARCH) return search_busy;
    if (page == PAGE_INFLUENCE) return moderation_list_busy;
    return 0;
}

static void build_game_list(int page, int tab, float *column, const Header &h) {
    float f = scale_f(), cw = menu_column_width(), ppu = points_per_unit();
    const float *origin = tab_origins[tab];
    int opened = tab_open_page[tab] == page;
    int ids[GAME_TABLE_CAPACITY];
    int max = opened ? page_show_limit[tab] : MENU_LIST_OVERVIEW;
    if (max > GAME_TABLE_CAPACITY) max = GAME_TABLE_CAPACITY;
    int count = 0;
    if (page != PAGE_INFLUENCE || setting_moderation || opened) count = db_list_games_of_kind(page, max, ids);
    int more_available = 0;
    if (opened) {
        page_shown_count[tab] = count;
        more_available = count > page_prev_count[tab];
    }
    if (count == 0 && (page == PAGE_SAVED || page == PAGE_LINKED || page == PAGE_PROJECTS)) {
        drop_header(page, column, h);
        return;
    }
    int more_id = menu_page_more_button(page);
    Button &more = place(more_id, origin, -75 * f, 0, 75 * f, 42 * f, 3, page_colour(page), "More");
    if (page == PAGE_SEARCH) {
        place(MB_SEARCH_FIELD, origin, -cw / 2, *column, cw / 6, *column + 42 * f, 3, 29,
              search_text_length > 0 ? search_text : "Tap to type...");
        place(MB_SEARCH, origin, cw / 6 + 8, *column, cw / 2, *column + 42 * f, 3, 6, "Search");
        *column += 42 * f + 8 * f;
    }
    // Boxes: one strip in the overview, rows of two in an opened page.
    int placed = 0;
    for (int i = 0; i < count; i++) {
        int game = ids[i];
        if (game < 0 || game >= game_count) continue;
        int n = opened ? placed % 2 : placed;
        float z = -10.8f - *column / ppu;
        float position[3] = {(n - 0.5f) * BOX_SPACING, 2.64f, z};
        game_table[game].listed = 1;
        menu_place_game_box(game, position, BOX_TILT, 1);
        menu_move_game_box(game, page);
        placed++;
        if (opened && n == 1) *column += ROW * ppu;
    }
    if (opened && placed % 2 == 1) *column += ROW * ppu;
    else if (!opened) *column += placed ? ROW * ppu : ROW * 0.5f * ppu;
    if (opened && placed == 0) *column += ROW * 0.5f * ppu;
    more.rect[1] = *column;
    more.rect[3] = *column + 42 * f;
    if (placed) {
        if (opened) {
            if (!more_available) more.state = 0;
            int close = page_tab[page] == MENU_TAB_BUILD ? MB_BUILD_CLOSE : MB_ARCADE_CLOSE;
            float bw = h.back_width > 0 ? h.back_width : floorf(0.75f * 58 * f);
            float x1 = -cw / 2 + bw;
            Button &c = place(close, origin, -cw / 2, *column, x1, *column + 42 * f, 3, page_colour(page), nullptr);
            c.icon = 519;
            if (page == PAGE_LINKED) {
                c.icon = -1;
                c.label = "Clear";
                c.rect[2] = fminf(-cw / 2 + 2 * bw, -75 * f - 6);
            }
        }
        if (page == PAGE_INFLUENCE && !fetching(page)) more.state = 0;
    } else if (!(page == PAGE_SEARCH && !opened)) {
        more.state = 2;
        more.alpha = 0.5f;
        more.colour = text_colour(page);
        more.shape = 3;
        if (page == PAGE_SEARCH) more.label = search_busy ? "Searching..." : "No more results.";
        // Offline an empty list says why, as the message over the tab does; an answered list
        // without games says so rather than loading for ever.
        else if (rest_is_offline()) more.label = "Offline";
        else if ((page == PAGE_INFLUENCE && !fetching(page)) || list_answered[page]) more.label = "No games found.";
        else more.label = "Loading...";
    }
    *column += 2 * 42 * f;
}

static void build_tag_grid(int tab, float *column) {
    float f = scale_f(), cw = menu_column_width();
    for (int i = 0; i < 9; i++) {
        int row = i / 3, col = i % 3;
        float x0 = -cw / 2 + col * cw / 3, y0 = *column + row * (42 * f + 8 * f);
        place(menu_page_more_button(PAGE_FIRST_TAG + i), tab_origins[tab], x0 + 2, y0, x0 + cw / 3 - 2, y0 + 42 * f, 3,
              6, page_titles[PAGE_FIRST_TAG + i]);
    }
    *column += 3 * 42 * f + 3 * 8 * f;
}

static void build_create_page(int tab, float *column) {
    float f = scale_f(), cw = menu_column_width();
    struct Row {
        int action, text;
        uint8_t colour;
        const char *label, *description;
    } rows[] = {
        {MB_NEW_GAME, MB_NEW_GAME_TEXT, 27, "New Game", "Build a new game\nfrom scratch"},
        {MB_CHAT, MB_CHAT_TEXT, 30, "Chat", "Chat and learn from\nother creators"},
        {MB_HELP, MB_HELP_TEXT, 32, "Help", "Watch video\ntutorials and wiki"},
        {MB_COLLECT, MB_COLLECT_TEXT, 23, "Collect", "Earn gems from\nyour game shops"},
    };
    static char descriptions[4][64];
    int k = 0;
    for (const Row &r : rows) {
        place(r.action, tab_origins[tab], -cw / 2, *column, -4, *column + 60 * f, 3, r.colour, r.label);
        Button &d = place(r.text, tab_origins[tab], 4, *column, cw / 2, *column + 60 * f, 2, 26, r.description);
        d.shape = 3;
        int lines = wrap_label(r.text, descriptions[k], sizeof descriptions[k], r.description, 1);
        k++;
        d.rect[3] = d.rect[1] + fmaxf(60 * f, (lines + 0.5f) * 1.1f * button_text_size(r.text));
        *column = d.rect[3] + 8 * f;
    }
}

static void build_influence_overview(int tab, float *column) {
    float f = scale_f(), cw = menu_column_width();
    *column += 8 * f;
    place(MB_REVIEW_GAMES, tab_origins[tab], -cw / 2, *column, cw / 2, *column + 60 * f, 3, 30, "Review Games");
    *column += 60 * f + 8 * f;
}

static void toggle_icon(int id, int on, int16_t on_icon, int16_t off_icon) {
    buttons[id].icon = on ? on_icon : off_icon;
}

static void build_options_page(int tab, float *column) {
    float cw = menu_column_width();
    const float *o = tab_origins[tab];
    // Two options a row, each label beside its icon; where half the column would shrink "Show
    // Touches" past reading (a narrow phone), each option takes a row of its own.
    float icon = 16, label = ui_layout.large_screen ? 36.0f : 24.0f;
    font_select(0);
    bool stacked = font_text_width("Show Touches", -1, 0.5f * label) + 3 * icon + 2 > cw / 2 - 4;
    const struct {
        int id;
        const char *label;
    } OPTIONS[4] = {{MB_MUSIC, "Music"}, {MB_SOUND, "Sound"}, {MB_SHOW_TOUCHES, "Show Touches"}, {MB_MODERATE, "Moderate"}};
    for (int i = 0; i < 4; i++) {
        if (stacked) {
            place(OPTIONS[i].id, o, -cw / 2, *column, cw / 2, *column + 60, 3, 6, OPTIONS[i].label);
            *column += 68;
        } else {
            float x0 = i % 2 ? 4 : -cw / 2, x1 = i % 2 ? cw / 2 : -4;
            place(OPTIONS[i].id, o, x0, *column, x1, *column + 80, 3, 6, OPTIONS[i].label);
            if (i % 2) *column += 88;
        }
    }
    toggle_icon(MB_MUSIC, music_on, 576, 577);
    toggle_icon(MB_SOUND, sound_on, 578, 579);
    toggle_icon(MB_SHOW_TOUCHES, show_touches, 581, 580);
    toggle_icon(MB_MODERATE, setting_moderation, 581, 580);
    if (you_tab_taps >= 4) {
        snprintf(user_id_text, sizeof user_id_text, "%s", user_id ? user_id : "User ID not available!?");
        place(MB_USER_ID, o, -cw / 2, *column, cw / 2, *column + 60, 3, 6, user_id_text);
        *column += 68;
    }
    if (you_tab_taps >= 19) {
        Button &b = place(MB_RESET_QUEST, o, -cw / 2, *column, cw / 2, *column + 60, 3, 27, "Reset Quest");
        menu_restore_reset_label(&b);
        *column += 68;
    }
}

static void build_notifications_page(int tab, float *column) {
    float f = scale_f(), cw = menu_column_width();
    struct Row {
        int id;
        const char *label;
        uint8_t on;
    } rows[] = {{MB_NOTIFY_UNLOCK, "Quest Unlocked", setting_notify_unlock},
                {MB_NOTIFY_DAILY, "Daily Challenge", setting_notify_daily},
                {MB_NOTIFY_BATTLE, "Battles Unlocked", setting_notify_battle}};
    for (const Row &r : rows) {
        place(r.id, tab_origins[tab], -cw / 2, *column, cw / 2, *column + 60 * f, 3, 6, r.label);
        toggle_icon(r.id, r.on, 581, 580);
        *column += 60 * f + 8 * f;
    }
}

static void build_profile_page(int tab, float *column, int subtitle) {
    float cw = menu_column_width();
    const float *o = tab_origins[tab];
    const char *email = sign_in_kind == 3 ? firebase_current_email() : "";
    char email_copy[128];
    snprintf(email_copy, sizeof email_copy, "%s", email ? email : "");
    int has_nick = nickname && nickname[0];
    if (sign_in_kind == 3) {
        if (has_nick) snprintf(profile_text, sizeof profile_text, "Welcome back %s!\n(%s)", nickname, email_copy);
        else snprintf(profile_text, sizeof profile_text, "Signed in as %s", email_copy);
    } else if (sign_in_kind == 2) {
        snprintf(profile_text, sizeof profile_text,
                 "%s%sCreate or sign in to an account to sync your Quest and Battle progress, compete for high "
                 "scores, publish games and earn gems.",
                 has_nick ? util_format("Welcome back %s!", nickname) : "", has_nick ? "\n" : "");
    } else if (firebase_sign_in_refusal()[0]) {
        // No new account for now: what the player can do instead, rather than a wait for nothing.
        snprintf(profile_text, sizeof profile_text, "%s. You can sign in with an email account, or try again later.",
                 firebase_sign_in_refusal());
    } else if (firebase_offline_reason()[0]) {
        // No store to connect to until the next start: the game plays offline, as the player was told.
        snprintf(profile_text, sizeof profile_text, "%s", firebase_offline_reason());
    } else {
        snprintf(profile_text, sizeof profile_text, "Connecting...");
    }
    Button &s = buttons[subtitle];
    static char profile_lines[sizeof profile_text + 32];
    int lines = wrap_label(subtitle, profile_lines, sizeof profile_lines, profile_text, 0);
    s.rect[3] = s.rect[1] + 25 * scale_f() * lines;
    *column = s.rect[3] + 8;
    if (sign_in_kind == 3) {
        place(MB_SIGN_OUT, o, -cw / 2, *column, cw / 2, *column + 80, 3, 27, "Sign Out");
        *column += 88;
        place(MB_TERMS, o, -cw / 2, *column, -cw / 6 - 4, *column + 60, 3, 6, "Terms of Use");
        place(MB_PRIVACY, o, -cw / 6 + 4, *column, cw / 6 - 4, *column + 60, 3, 6, "Privacy Policy");
        place(MB_DELETE_USER, o, cw / 6 + 4, *column, cw / 2, *column + 60, 3, 6, "Delete User");
    } else {
        if (sign_in_kind == 2) {
            place(MB_CREATE_USER, o, -cw / 2, *column, -4, *column + 60, 3, 27, "Create User");
            place(MB_SIGN_IN, o, 4, *column, cw / 2, *column + 60, 3, 6, "Sign In");
            *column += 68;
        } else if (firebase_sign_in_refusal()[0]) {
            place(MB_SIGN_IN, o, -cw / 2, *column, cw / 2, *column + 60, 3, 6, "Sign In");
            *column += 68;
        }
        place(MB_TERMS, o, -cw / 2, *column, -4, *column + 60, 3, 6, "Terms of Use");
        place(MB_PRIVACY, o, 4, *column, cw / 2, *column + 60, 3, 6, "Privacy Policy");
    }
    *column += 68;
    if (!has_nick) {
        // Until the player is signed in both wait to become active, drawn inert (washed, taking no
        // tap) so that nobody taps them for nothing; they fade at the bars as buttons.
        uint8_t state = sign_in_kind == 2 || sign_in_kind == 3 ? 3 : 1;
        // While the name is typed the field reads the text the keys edit, not a copy of it taken
        // when the page was laid out (a turn of the device lays it out again mid-entry).
        const char *typed = menu_nickname_typed();
        const char *label = typed[0] || app_state == APP_STATE_NICKNAME_EDIT ? typed
                            : state == 1 && firebase_offline_reason()[0] ? "Playing offline"
                                                                         : "Public Nickname";
        place(MB_NICKNAME_FIELD, o, -cw / 2, *column, cw / 2, *column + 60, state, 29, label).fades_whole = 1;
        *column += 68;
        place(MB_NICKNAME_SET, o, -cw / 2, *column, cw / 2, *column + 60, state, 27, "Set Your Nickname").fades_whole = 1;
        *column += 68;
    }
    if (sign_in_kind == 3) {
        Button &t = place(MB_SYNC_TEXT, o, -cw / 2, *column, cw / 2, *column + 60, 2, 29, nullptr);
        t.alpha = 0.5f;
        t.shape = 3;
        static char sync_lines[160];
        int sync = wrap_label(MB_SYNC_TEXT, sync_lines, sizeof sync_lines,
                              ui_layout.large_screen
                                  ? "Sync progress in Quest and Battle by tapping Save Data on one device and Load "
                                    "Data on the other."
                                  : "Sync progress by tapping Save Data on one device and Load Data on the other.",
                              0);
        t.rect[3] = t.rect[1] + fmaxf(60, (sync + 0.5f) * 1.1f * button_text_size(MB_SYNC_TEXT));
        *column = t.rect[3] + 8;
        place(MB_SAVE_DATA, o, -cw / 2, *column, -4, *column + 60, 3, 6, "Save Data");
        place(MB_LOAD_DATA, o, 4, *column, cw / 2, *column + 60, 3, 6, "Load Data");
        *column += 68;
    }
}

static void build_page(int page, int tab, float *column) {
    Header h = build_header(page, tab, column);
    int opened = tab_open_page[tab] == page;
    switch (page) {
    case PAGE_CREATE: build_create_page(tab, column); break;
    case PAGE_TAGS: build_tag_grid(tab, column); break;
    case PAGE_DAILY:
        buttons[menu_page_title_button(page)].state = 0;
        buttons[menu_page_subtitle_button(page)].state = 0;
        *column = h.top;
        daily_layout_card(page, column);
        break;
    case PAGE_NEWS: news_layout_page(tab, column, menu_column_width()); break;
    case PAGE_PROFILE: build_profile_page(tab, column, menu_page_subtitle_button(page)); break;
    case PAGE_OPTIONS: build_options_page(tab, column); break;
    case PAGE_NOTIFICATIONS: build_notifications_page(tab, column); break;
    case PAGE_PROGRESS: quest_layout_summary(column, menu_column_width()); break;
    case PAGE_INFLUENCE:
        if (!opened) {
            if (!setting_moderation) drop_header(page, column, h);
            else build_influence_overview(tab, column);
            break;
        }
        build_game_list(page, tab, column, h);
        break;
    default: build_game_list(page, tab, column, h); break;
    }
}

// The Build tab's cloud lists in the overview: one that has no game to show (offline, still
// loading, or answered empty) takes one cell of a short row shared with its empty neighbours, its
// title over its state, so that a new player's Build tab shows New Game on its first screen.
static int is_compact_list(int page) { return page == PAGE_GAMES || page == PAGE_BLOCKS || page == PAGE_CAN_EDIT; }

static int list_has_games(int page) {
    int ids[MENU_LIST_OVERVIEW];
    int count = db_list_games_of_kind(page, MENU_LIST_OVERVIEW, ids);
    for (int i = 0; i < count; i++)
        if (ids[i] >= 0 && ids[i] < game_count) return 1;
    return 0;
}

static void build_empty_lists_row(const int *pages, int n, int tab, float *column) {
    float f = scale_f(), cw = menu_column_width(), cell = cw / (float)n;
    const float *origin = tab_origins[tab];
    static char wrapped[3][32];
    float taller = 0;  // the most a cell's empty text grew by going on two lines
    for (int k = 0; k < n; k++) {
        int page = pages[k];
        float x0 = -cw / 2 + k * cell, x1 = x0 + cell;
        Button &t = place(menu_page_title_button(page), origin, x0 + 2, *column, x1 - 2, *column + 25 * f, 2, 27,
                          page_titles[page]);
        t.alpha = 1;
        t.text_scale = 1.25f;
        t.shape = 3;
        float title_bottom = *column + 25 * f;
        Header h = {title_bottom, 0};
        // The list's own empty text, the inert "More" of its page, under its title.
        build_game_list(page, tab, &title_bottom, h);
        int id = menu_page_more_button(page);
        Button &more = buttons[id];
        more.rect[0] = x0 + 2, more.rect[2] = x1 - 2;
        more.rect[1] = *column + 25 * f;
        more.rect[3] = more.rect[1] + 20 * f;
        // "No games found." wider than its cell goes on two lines, or, where the screen is too
        // short for a taller row, shrinks until its neighbours' stand three quarters of a letter
        // size apart (more than its capitals' height), where shrunk to the cell's edges the three
        // ran together into one sentence; under a readable size it goes on two lines anyway.
        float size = button_text_size(id);
        float width = more.label ? font_text_width(more.label, -1, size) : 0;
        float scale = width > 0 ? fminf(1, cell / (width + 0.75f * size)) : 1;
        if (scale < 1 && screen_height < 500 && scale * size >= 10.5f) {
            more.text_scale = scale;
        } else if (scale < 1) {
            more.rect[0] += size / 4, more.rect[2] -= size / 4;
            int lines = wrap_label(id, wrapped[k], sizeof wrapped[k], more.label, 0);
            float grow = (lines - 1) * 1.1f * size;
            more.rect[3] += grow;
            taller = fmaxf(taller, grow);
        }
    }
    // The titles share one size, shrunk until each two neighbours centred in their cells stand a
    // letter size apart: at their own size on the narrowest column they ran into one another.
    float shrink = 1;
    for (int k = 0; k + 1 < n; k++) {
        int a = menu_page_title_button(pages[k]), b = menu_page_title_button(pages[k + 1]);
        float size = fmaxf(button_text_size(a), button_text_size(b));
        float half_widths = 0.5f * (font_text_width(buttons[a].label, -1, button_text_size(a)) +
                                    font_text_width(buttons[b].label, -1, button_text_size(b)));
        if (half_widths + size > cell) shrink = fminf(shrink, cell / (half_widths + size));
    }
    for (int k = 0; k < n; k++) buttons[menu_page_title_button(pages[k])].text_scale *= shrink;
    *column += 45 * f + 8 * f + taller;
}

static void build_sequence(int tab, const int *pages, int count, float *column) {
    // An opened page is built alone, also the tag pages that have no place in the overview.
    int opened = tab_open_page[tab];
    if (opened >= 0) {
        if (page_tab[opened] == tab) build_page(opened, tab, column);
        return;
    }
    for (int i = 0; i < count; i++) {
        int run[3], n = 0;
        while (i + n < count && n < 3 && is_compact_list(pages[i + n]) && !list_has_games(pages[i + n]))
            run[n] = pages[i + n], n++;
        if (n == 0) {
            build_page(pages[i], tab, column);
            continue;
        }
        build_empty_lists_row(run, n, tab, column);
        i += n - 1;
    }
}

float menu_message_bottom() {
    const Button &b = buttons[BUTTON_MESSAGE_BOX];
    return msgbox_type != 0 && b.state ? b.rect[3] : 0;
}

// Tabs whose column range was last set for a screen of another size.
static uint8_t column_turned[MENU_TAB_COUNT];

void menu_columns_turned(int turned) { memset(column_turned, turned ? 1 : 0, sizeof column_turned); }

// At the top of its column the You tab shows its card just below the counter bar; at the bottom
// a column's last row ends just above the tab bar, so every button can be scrolled into view.
// A message under the counter bar that reaches past the top of a column (its text wraps to more
// lines on a narrow screen) would cover the first page's title or the day's card: the column then
// rests below it while it shows, and a column resting at its top goes down with it.
static void set_column_range(int tab) {
    float ppu = points_per_unit();
    float upper = fminf(11.4315357f - 0.5f * menu_view_height, 0);
    if (tab == MENU_TAB_YOU) {
        float card_top, card_bottom;
        you_card_extent(&card_top, &card_bottom);
        upper = fminf((menu_content_top() + CONTENT_GAP - card_top) / ppu - 0.5f * menu_view_height, 0);
    } else if (tab == MENU_TAB_BUILD) {
        // The Build tab's first page rests just below the counter bar (on a short screen the
        // scene's margin above it would leave no room for New Game), its title's letters, which
        // reach a little above the title's rectangle, clear of the band's fading edge.
        upper = fminf((menu_content_top() + 1.5f * CONTENT_GAP) / ppu - 0.5f * menu_view_height, 0);
    }
    if (tab != MENU_TAB_YOU && menu_message_bottom() > ppu * (0.5f * menu_view_height + upper)) {
        upper = (menu_message_bottom() + CONTENT_GAP) / ppu - 0.5f * menu_view_height;
    }
    float lower = menu_column_end_scroll(ppu * 0.5f * menu_view_height + column_heights[tab], ppu);
    int h = tab_scroll_views[tab];
    float old_upper = scroll_get_max(h);
    scroll_set_range(h, fminf(lower, upper), upper, 0, 0);
    int turned = column_turned[tab];
    column_turned[tab] = 0;
    // A menu not started yet has no column handles.
    bool held = h < 0 || scroll_handles[h].held;
    if (turned && !held) {
        // The screen turned under the column: it stands at once where it belongs on the new
        // screen (at its top if it rested there, else within its range), so that the player's
        // next tap finds the buttons where they stand instead of a column gliding into place.
        float value = scroll_get_value(h), lowest = fminf(lower, upper);
        float placed = value >= old_upper - 1e-3f ? upper : fminf(fmaxf(value, lowest), upper);
        if (placed != value || scroll_is_resting(h)) scroll_set_value(h, 0, placed);
    } else if (upper > old_upper && scroll_get_value(h) >= old_upper - 1e-3f && !held) {
        // A short column's range may now lie wholly past where it rested: below its range the
        // spring would hold it at the range's other end, under the message.
        if (scroll_get_value(h) < fminf(lower, upper)) scroll_set_value(h, 0, fminf(lower, upper));
        scroll_snap_to_max(h);
    }
}

// The message bottom the current tab's column range was last set for.
static float column_fitted_to;

void menu_fit_column_to_message() {
    float bottom = menu_message_bottom();
    if (bottom == column_fitted_to) return;
    column_fitted_to = bottom;
    if (current_tab == MENU_TAB_ARCADE || current_tab == MENU_TAB_BUILD) set_column_range(current_tab);
    if (current_tab == MENU_TAB_BATTLE) menu_request_rebuild();  // the crown meter steps clear of it
}

void menu_build_pages() {
    menu_dirty = 0;
    // 1. Scene: the fixed objects are hidden; boxes start after the fixed slots.
    for (int i = 0; i < MENU_SCENE_FIXED && i < menu_object_count; i++) menu_objects[i].role = OBJECT_ROLE_OTHER;
    menu_object_count = MENU_SCENE_FIXED;
    if (showcase_active) {
        for (int i = 0; i < 3; i++) {
            int n = menu_new_scene_object();
            if (n < 0) break;
            menu_objects[n].mesh_slot = 0;
            menu_objects[n].role = OBJECT_ROLE_OTHER;  // shown once the You tab poses it with its game
        }
    }
    for (int i = 0; i < game_count; i++) {
        game_table[i].scene_objects[0] = game_table[i].scene_objects[1] = -1;
        game_table[i].listed = 0;
        game_table[i].on_screen = 0;
    }
    // 2, 3. Bars and dialog.
    layout_tab_bar();
    news_update_badge();
    menu_layout_counters();
    menu_layout_dialog();
    // 4. Content.
    hide_content_buttons();
    worldmap_layout();
    float bottom = screen_height - ui_layout.margin_bottom - (ui_layout.large_screen ? 84.0f : 76.0f);
    battle_build_page(bottom);
    // 5. The current tab's pages.
    float column = 0;
    if (current_tab == MENU_TAB_YOU) {
        column = menu_you_top_section();
        build_sequence(MENU_TAB_YOU, YOU_SEQUENCE, sizeof YOU_SEQUENCE / sizeof *YOU_SEQUENCE, &column);
    } else if (current_tab == MENU_TAB_ARCADE) {
        build_sequence(MENU_TAB_ARCADE, ARCADE_SEQUENCE, sizeof ARCADE_SEQUENCE / sizeof *ARCADE_SEQUENCE, &column);
    } else if (current_tab == MENU_TAB_BUILD) {
        build_sequence(MENU_TAB_BUILD, BUILD_SEQUENCE, sizeof BUILD_SEQUENCE / sizeof *BUILD_SEQUENCE, &column);
    }
    column_heights[current_tab] = column;
    // 6. Column ranges.
    for (int tab : {MENU_TAB_YOU, MENU_TAB_ARCADE, MENU_TAB_BUILD})
        if (tab == current_tab || app_state == APP_STATE_INTRO) set_column_range(tab);
    column_fitted_to = menu_message_bottom();
    // 7. Scales; an open detail is laid out again in place.
    float column_scale = menu_view_height / screen_height;
    for (int h : tab_scroll_views) scroll_set_scale(h, column_scale);
    scroll_set_scale(detail_scroll, column_scale);
    float strip_scale = tab_width / screen_width;
    scroll_set_scale(tab_strip_scroll, strip_scale);
    for (int h : page_strip_scrolls) scroll_set_scale(h, strip_scale);
    if (selected_game >= 0) menu_detail_relayout();
}

// ---------------------------------------------------------------------------------------------
// Opening, growing and closing a page

static int is_fetched_list(int kind) {
    return (kind >= 3 && kind <= 6) || (kind >= 8 && kind <= 17) || kind == 19 || kind == 20 ||
           (kind >= 23 && kind <= 25);
}

static void fetch_list(int page, int limit, int more) {
    if (page == PAGE_LATEST) moderation_fetch_moderated(PAGE_LATEST, 10, more);
    else if (page == PAGE_INFLUENCE) moderation_fetch_list();
    else if (page == PAGE_SEARCH) {
        if (search_text_length > 0) weblink_search_start(search_text, limit, more);
    } else firebase_query_game_list(page, limit, more);
}

void menu_toggle_page(int page) {
    int tab = current_tab;
    int column = tab_scroll_views[tab];
    if (page < 0) {
        if (tab_open_page[tab] < 0) return;
        tab_open_page[tab] = -1;
        menu_build_pages();
        // Back where the page was opened, within the column as it now stands: the device may have
        // turned meanwhile, and a column sprung back into its range would take the next taps.
        scroll_set_value(column, 1, tab_saved_scroll[tab]);
        audio_play(SOUND_BLOCK_CLOSE, 0.5f, 3);
        return;
    }
    if (page >= MENU_PAGE_COUNT) return;
    scroll_set_value(page_strip_scrolls[page], 1, 0);
    int growing = tab_open_page[tab] == page;
    if (growing) {
        page_show_limit[tab] += 10;
        page_prev_count[tab] = page_shown_count[tab];
    } else {
        page_show_limit[tab] = 10;
        page_prev_count[tab] = 0;
    }
    if (is_fetched_list(page)) {
        const char *key = menu_list_refetch_key(page);
        if (!growing && key) db_delete_key_in_games(key);
        fetch_list(page, page_show_limit[tab], growing);
    }
    if (!growing) tab_saved_scroll[tab] = scroll_get_value(column);
    tab_open_page[tab] = page;
    menu_build_pages();
    if (growing) {
        audio_play(SOUND_SCREENSHOT_DONE, 0.5f, 1);
    } else {
        scroll_set_value(column, 0, scroll_get_max(column));
        audio_play(SOUND_BLOCK_CREATE, 1, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Column moves asked for by links and search

void menu_snap_tab_column(int tab, int to_end) {
    if (tab < 0 || tab >= MENU_TAB_COUNT) return;
    int h = tab_scroll_views[tab];
    float v = scroll_get_velocity(h);
    if (to_end) scroll_snap_to_min(h);
    else scroll_snap_to_max(h);
    scroll_add_velocity(h, v * 0.5f);
}

void menu_scroll_to_search_field() {
    const Button &field = buttons[MB_SEARCH_FIELD];
    float top = ui_layout.margin_top + ui_layout.bar_height + 10;
    float target = (top - field.rect[1]) * menu_view_height / screen_height - 0.5f * menu_view_height;
    scroll_snap_to(tab_scroll_views[MENU_TAB_ARCADE], 1, target);
}
