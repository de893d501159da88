/*
 * Turns an incoming URL into a pending game link and resolves it later. weblink_parse stores a
 * validated id and raises pending_link. weblink_resolve_pending then fetches the game by id, or
 * first maps a vanity name to an id, and weblink_open_game adds the game to the arcade tab and
 * opens it. While a fetch runs, the app sits in the link-wait state behind a dimmed spinner, and
 * each reply ends in the menu state. Search lets the keyboard edit search_text, then pages through
 * server results using search_offset.
 */
#include "online/weblink.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "online/firebase.h"
#include "online/rest.h"
#include "world/db.h"
#include "world/library.h"

// Holds the id the last accepted link named, empty for a bare play address; pending_link stays 1
// until resolving consumes it.
char pending_link_id[WEBLINK_ID_MAX + 1];
uint8_t pending_link;
// Starts as the placeholder; search_text_length counts typed characters, so 0 means nothing was
// typed.
char search_text[SEARCH_TEXT_MAX + 1] = "Tap to type...";
int search_text_length;
// Index the server pages from next; search_busy is 1 from a request's start until its reply is
// handled.
int search_offset;
uint8_t search_busy;

static const char *const PLACEHOLDER = "Tap to type...";
static const char *const GONE = "This game is no longer available :'(";

enum {
    ARCADE_TAB = 3,
    SEARCH_PAGE = 19,
    LINKED_PAGE = 21,
    BUTTON_SEARCH_FIELD = 236,
    BUTTON_SEARCH = 237,
};

void weblink_reset() {
    pending_link_id[0] = 0;
    pending_link = 0;
    snprintf(search_text, sizeof search_text, "%s", PLACEHOLDER);
    search_text_length = 0;
    search_offset = 0;
    search_busy = 0;
}

int weblink_id_is_valid(const char *id) {
    // A null or empty id is refused. The length check fires only when a character remains after
    // WEBLINK_ID_MAX, so 32 characters pass and 33 fail.
    if (!id || !*id) return 0;
    int n = 0;
    for (const char *p = id; *p; p++, n++) {
        char c = *p;
        if (n == WEBLINK_ID_MAX) return 0;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Parsing

static bool prefixed(const char *text, const std::string &prefix) {
    return !strncasecmp(text, prefix.c_str(), prefix.size());
}

void weblink_parse(const char *url) {
    if (!url) return;
    // Four forms are accepted, compared without case: the play address alone (empty id), the play
    // address plus '/', the app scheme (10 characters skipped), and the older address plus
    // '/games/' (7 characters).
    std::string play = ios_web_play_address(), old = ios_web_old_address();
    const char *rest = nullptr;
    bool older = false;
    if (!strcasecmp(url, play.c_str())) rest = url + play.size();
    else if (prefixed(url, play + "/")) rest = url + play.size() + 1;
    else if (prefixed(url, "blorvex://")) rest = url + 10;
    else if (prefixed(url, old + "/games/")) rest = url + old.size() + 7, older = true;
    if (!rest) return;

    // The id runs to the first '?' or '/' and is cut to WEBLINK_ID_MAX before validation, so
    // "abc/x?y" gives "abc" and a 40-character name keeps its first 32.
    size_t length = strcspn(rest, "?/");
    if (length > WEBLINK_ID_MAX) length = WEBLINK_ID_MAX;
    char id[WEBLINK_ID_MAX + 1];
    memcpy(id, rest, length);
    id[length] = 0;
    // Only a game id or a plain name goes on: nothing else may reach a request or a path.
    if (length && !weblink_id_is_valid(id)) {
        fprintf(stderr, "Ignoring a link whose game is not a name\n");
        return;
    }
    // An older-address link naming the id already stored changes nothing and shows no message.
    if (older && !strcmp(id, pending_link_id)) return;

    memcpy(pending_link_id, id, length + 1);
    pending_link = 1;
    if (app_ready) msgbox_show(7, "Link will open when you return to the menu!");
}

// ---------------------------------------------------------------------------------------------
// Resolving

static void back_to_menu() {
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
}

static void game_gone() {
    msgbox_show(2, GONE);
    back_to_menu();
}

// Asks for a game's current version. A reply with no JSON returns to the menu quietly. A reply
// without a numeric v passes -1, which weblink_open_game treats as a game that is gone.
static void fetch_game(const std::string &id) {
    std::string url = util_format("%s/games2?g=%s&v=1&av=%i", rest_api_base_url(), rest_escape(id.c_str()).c_str(),
                                  REST_BUILD_NUMBER);
    rest_request(url, 1, [id](const RestReply &r) {
        if (!r.json) return back_to_menu();
        // An error is shown, and nothing opens.
        if (rest_check_error_reply(r.json, "")) return back_to_menu();
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(r.json, "v");
        weblink_open_game(id.c_str(), cJSON_IsNumber(v) ? db_to_int(v->valuedouble) : -1);
    });
}

// Maps a vanity name to a game id. An empty reply means the game is gone, and an error reply
// returns to the menu. The id found overwrites pending_link_id before the game is fetched.
static void fetch_vanity(const std::string &name) {
    std::string url = util_format("%s/vanity?s=%s&av=%i", rest_api_base_url(), rest_escape(name.c_str()).c_str(),
                                  REST_BUILD_NUMBER);
    rest_request(url, 0, [](const RestReply &r) {
        if (!r.body || !r.body[0]) return game_gone();
        if (rest_check_error_reply(r.json, "")) return back_to_menu();
        const cJSON *g = cJSON_GetObjectItemCaseSensitive(r.json, "g");
        if (!cJSON_IsString(g) || !library_is_game_id(g->valuestring)) return game_gone();
        snprintf(pending_link_id, sizeof pending_link_id, "%s", g->valuestring);
        fetch_game(pending_link_id);
    });
}

static bool have_token() {
    // The token comes back as a copy that is freed here; only a non-empty token counts.
    char *token = app_copy_auth_token();
    bool known = token && token[0];
    free(token);
    return known;
}

void weblink_resolve_pending() {
    // Ids that fail validation, including the empty id of a bare address, open nothing; neither
    // does the one reserved name compared here. They only clear the message and the pending flag.
    bool opens = weblink_id_is_valid(pending_link_id) && strcmp(pending_link_id, "blorvex") != 0;
    // The game fetch goes with the account's token, which follows the sign-in: the link waits.
    if (opens && !have_token()) return;
    // Returning for a missing token before pending_link is cleared keeps the link queued, so a
    // later call retries it.
    msgbox_hide();
    pending_link = 0;
    if (!opens) return;
    overlay_dim(-1);
    overlay_set_spinner(1);
    app_state = APP_STATE_LINK_WAIT;
    std::string id = pending_link_id;
    // A library game id is fetched directly; any other valid name is looked up as a vanity name
    // first.
    if (library_is_game_id(id.c_str())) fetch_game(id);
    else fetch_vanity(id);
}

void weblink_open_game(const char *id, int version) {
    overlay_clear(-1);
    // A negative version, which fetch_game passes when the reply has none, or an id that isn't a
    // game id shows the gone message instead.
    if (version < 0 || !library_is_game_id(id)) return game_gone();
    menu_list_add_game(GAME_KIND_LINK, id, (double)(int64_t)frame_time, version);
    db_mark_dirty(0);
    menu_dirty = 1;
    // Adding marks the database and menu dirty, and the pages are rebuilt so the entry exists
    // before the tab and page changes below.
    menu_build_pages();
    if (current_tab != ARCADE_TAB) menu_switch_tab(ARCADE_TAB);
    int page = menu_tab_open_page(ARCADE_TAB);
    // A page other than the linked one is toggled with -1, and the column then snaps according to
    // whether the linked page ends up open.
    if (page >= 0 && page != LINKED_PAGE) menu_toggle_page(-1);
    menu_snap_tab_column(ARCADE_TAB, menu_tab_open_page(ARCADE_TAB) == LINKED_PAGE);
    app_state = APP_STATE_MENU;
    // The linked game opens at once (its file is downloaded first when missing).
    int entry = library_find_entry(GAME_KIND_LINK, -1, id);
    // The entry is looked up again after the rebuild; if it isn't found, the arcade tab is shown
    // and nothing opens.
    if (entry >= 0) menu_open_game(entry, 1);
}

// ---------------------------------------------------------------------------------------------
// Search

void weblink_search_begin_input() {
    // The field's label points at search_text itself, so each key the keyboard writes shows at
    // once. Editing is bounded by SEARCH_TEXT_MAX, and one update runs immediately.
    buttons[BUTTON_SEARCH_FIELD].label = search_text;
    keyboard_open(1);
    keyboard_set_text_target(search_text, &search_text_length, SEARCH_TEXT_MAX, PLACEHOLDER);
    menu_scroll_to_search_field();
    app_state = APP_STATE_SEARCH_INPUT;
    weblink_search_update_input();
}

void weblink_search_update_input() {
    bool has_text = search_text_length > 0 && strcmp(search_text, PLACEHOLDER) != 0;
    bool done = keyboard_handle_touch() != 0;
    bool released = touch_released != 0;
    bool on_field = touched_button == BUTTON_SEARCH_FIELD, on_search = touched_button == BUTTON_SEARCH;
    bool away = released && !keyboard_touch_on_keyboard() && !on_field && !on_search;
    // A release away from the keyboard, the field and the search button, or finishing with no
    // text, ends typing with nothing searched.
    if (away || (done && !has_text)) return weblink_search_close_input();
    if (has_text && (done || (released && on_search))) {
        keyboard_close();
        // If the search page is already open it is toggled off first, so the next toggle opens it
        // again rather than closing it.
        if (menu_tab_open_page(current_tab) == SEARCH_PAGE) menu_toggle_page(-1);
        menu_toggle_page(SEARCH_PAGE);
        app_state = APP_STATE_MENU;
    }
}

void weblink_search_close_input() {
    keyboard_close();
    app_state = APP_STATE_MENU;
}

void weblink_search_start(const char *text, int page_size, int more) {
    (void)page_size;  // the server decides how many games a page holds
    search_busy = 1;
    // more = 0 starts over at the first result; any other value continues from the offset the last
    // reply gave.
    if (!more) search_offset = 0;
    std::string query = text ? text : "";
    // Only ASCII capitals are lowered; other bytes are passed on and escaped by rest_escape.
    for (char &c : query)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    std::string url = util_format("%s/searchgame?i=%i&s=%s&av=%i", rest_api_base_url(), search_offset,
                                  rest_escape(query.c_str()).c_str(), REST_BUILD_NUMBER);
    rest_request(url, 0, [](const RestReply &r) {
        // No body is taken as no connection. An error reply is handled by rest_check_error_reply.
        // A body that isn't JSON, or lacks the g, v and i fields, gives the server-error message.
        if (!r.body) {
            msgbox_show(1, "Search failed. No internet connection?");
        } else if (!(r.json && rest_check_error_reply(r.json, ""))) {
            const cJSON *g = cJSON_GetObjectItemCaseSensitive(r.json, "g");
            const cJSON *v = cJSON_GetObjectItemCaseSensitive(r.json, "v");
            const cJSON *next = cJSON_GetObjectItemCaseSensitive(r.json, "i");
            if (cJSON_IsArray(g) && cJSON_IsArray(v) && cJSON_IsNumber(next)) {
                // g holds ids and v their versions at the same index. k counts every element,
                // skipped ones included, so the two stay aligned. The key falls with position:
                // offset 20 and k = 3 give 9999977.
                int k = 0;
                const cJSON *id;
                cJSON_ArrayForEach(id, g) {
                    if (cJSON_IsString(id) && library_is_game_id(id->valuestring)) {
                        const cJSON *version = cJSON_GetArrayItem(v, k);
                        menu_list_add_game(GAME_KIND_SEARCH, id->valuestring, 10000000.0 - search_offset - k,
                                           cJSON_IsNumber(version) ? db_to_int(version->valuedouble) : 0);
                    }
                    k++;
                }
                search_offset = db_to_int(next->valuedouble);
            } else {
                msgbox_show(1, "Search failed. Server error?");
            }
        }
        // Cleared on every reply path, together with the dirty marks.
        search_busy = 0;
        db_mark_dirty(0);
        menu_dirty = 1;
    });
}
const char *weblink_play_address() {
    return "https://play.blorvex.net";
}
