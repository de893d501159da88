/*
 * Keeps a per-level table of hint states and addresses for the open game detail. hints_query
 * starts at most one "hintinfos" request per reset: it marks every level as requested, and the
 * reply's callback fills only the levels it accepts and marks them available. A generation
 * counter, bumped by each reset, lets a reply to an earlier request be dropped. hints_show marks
 * the current level as shown and opens the hint page, whose set-up call comes from
 * hints_page_script.
 */
#include "online/hints.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/rest.h"
#include "world/db.h"
#include "world/library.h"

int hint_states[HINT_LEVELS];
char *hint_urls[HINT_LEVELS];

// Counts resets: a reply for an earlier game detail finds it changed and is dropped.
static unsigned generation;

// Besides freeing every address, this turns off the play menu's hint mode and bumps the
// generation, so a reply still on its way is ignored.
static void clear_table() {
    for (int i = 0; i < HINT_LEVELS; i++) {
        hint_states[i] = 0;
        free(hint_urls[i]);
        hint_urls[i] = nullptr;
    }
    playmenu_hint_mode = 0;
    generation++;
}

void hints_init() { clear_table(); }

void hints_reset(int keep) {
    (void)keep;  // nothing else holds the addresses: they are always freed
    clear_table();
}

static bool valid_level(int level) { return level >= 0 && level < HINT_LEVELS; }

// Battle games, created games and the Build tab's lists never get hints.
static bool kind_has_hints(int kind) { return kind != GAME_KIND_FIGHT && (kind < 22 || kind > 24); }

// An entry is skipped when its level is outside 0..HINT_LEVELS-1, its first address is not a
// string, or rest_is_web_address rejects it. A later entry for the same level replaces the earlier
// address. A reply without a "hints" array leaves the table as it is.
static void apply_reply(const RestReply &r) {
    const cJSON *hints = cJSON_GetObjectItemCaseSensitive(r.json, "hints");
    const cJSON *list = cJSON_IsArray(hints) ? hints : nullptr;
    const cJSON *item;
    cJSON_ArrayForEach(item, list) {
        const cJSON *li = cJSON_GetObjectItemCaseSensitive(item, "li");
        int level = cJSON_IsNumber(li) ? db_to_int(li->valuedouble) : -1;
        const cJSON *urls = cJSON_GetObjectItemCaseSensitive(item, "urls");
        const cJSON *first = cJSON_IsArray(urls) ? cJSON_GetArrayItem(urls, 0) : nullptr;
        if (!valid_level(level) || !cJSON_IsString(first) || !rest_is_web_address(first->valuestring)) continue;
        free(hint_urls[level]);
        hint_urls[level] = strdup(first->valuestring);
        hint_states[level] = 2;
    }
}

int hints_query(int game, int level) {
    if (!valid_level(level) || game < 0 || game >= game_count) return 0;
    if (hint_states[level] >= 2) return 1;
    if (hint_states[level] == 1) return 0;
    // Every level moves to "requested" before the kind check, so a game without hints sends
    // nothing more until the next reset.
    for (int &state : hint_states) state = 1;
    const GameEntry &entry = game_table[game];
    if (!kind_has_hints(entry.kind)) return 0;
    std::string url = util_format("%s/hintinfos?v=%i&g=%s&h=%i&gv=%i&av=%i", rest_api_base_url(), 1,
                                  rest_escape(entry.id).c_str(), entry.kind, entry.local_version, REST_BUILD_NUMBER);
    // The generation at the time of asking; a reset before the reply arrives makes the two differ.
    unsigned asked = generation;
    rest_request(url, 1, [asked](const RestReply &r) {
        if (asked == generation) apply_reply(r);
    });
    return 0;
}

int hints_is_available(int level) { return valid_level(level) && hint_states[level] >= 2; }

int hints_current_level_has_hint() {
    // A hint is offered only for a level that was not won, once it has finished or while it is
    // paused.
    if (play_flags[PLAY_FLAG_SUCCESS]) return 0;
    if (!level_finished && !play_flags[PLAY_FLAG_PAUSED]) return 0;
    return hints_query(selected_game, current_level) > 0;
}

std::string hints_page_script(int level) {
    const char *url = valid_level(level) && hint_urls[level] ? hint_urls[level] : "";
    return webview_js_call("setHintInfo", url);
}

void hints_show() {
    if (!valid_level(current_level)) return;
    // State 3 keeps hints_query answering 1 for this level.
    hint_states[current_level] = 3;
    app_state = APP_STATE_HINT_PAGE;
    ios_webview_show("show_hint.html");
    ios_webview_eval(hints_page_script(current_level).c_str());
}

