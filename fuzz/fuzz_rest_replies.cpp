// Every reply parser of the REST calls on hostile bodies (the server, or anyone between, writes
// them). The first byte picks the call and whether a body comes at all; the rest is the body.
// A reply that is no JSON adds no game; the games a reply adds carry ids a path may hold; hint
// addresses are web addresses; the battle slots stay within their table.
#include <cjson/cJSON.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/webview.h"
#include "menus/menu.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/hints.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "world/db.h"
#include "world/library.h"

static std::string body;
static bool no_body;

static char *reply(const char *, const char *) { return no_body ? nullptr : strdup(body.c_str()); }

static int own_game, found_game;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/blorvex-fuzz-rest-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) abort();
    ios_set_documents_folder(dir);
    db_open();
    msgbox_reset();
    if (!rest_set_base_url("http://rest.invalid")) abort();
    rest_set_transport(reply);
    app_set_auth_token("fuzz-token");
    app_ready = 1;
    return 0;
}

static void settle() {
    for (int i = 0; i < 10 && rest_pending(); i++) {
        if (!rest_wait_workers(10000)) abort();
        rest_drain();
    }
    if (rest_pending()) abort();
}

static void fresh() {
    rest_reset();
    library_reset();
    selected_game = -1;
    current_tab = 0;
    app_state = APP_STATE_MENU;
    tick_count = 0;
    webview_result = -1;
    moderation_init();
    weblink_reset();
    hints_init();
    msgbox_hide();
    own_game = library_add_entry(GAME_KIND_CREATED, "00000000000000A1");
    found_game = library_add_entry(GAME_KIND_SEARCH, "00000000000000C1");  // created games have no hints
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int call = data[0] & 0x0F;
    no_body = data[0] & 0x80;
    body.assign((const char *)data + 1, strnlen((const char *)data + 1, size - 1));
    fresh();
    int games_before = game_count;

    switch (call) {
    case 0: hints_query(found_game, 0); break;
    case 1: moderation_fetch_list(); break;
    case 2: moderation_fetch_moderated(17, 20, 0); break;
    case 3:
        selected_game = own_game;
        moderation_fetch_review_status();
        break;
    case 4:
        selected_game = own_game;
        moderation_begin_publish(&game_table[own_game], 0, data[0] & 0x40);
        moderation_publish();
        break;
    case 5:
        snprintf(moderation_form.game, sizeof moderation_form.game, "%s", game_table[own_game].id);
        moderation_post_review();
        break;
    case 6:
        snprintf(pending_link_id, sizeof pending_link_id, "%s", data[0] & 0x40 ? "someones-game" : "0123456789ABCDEF");
        pending_link = 1;
        weblink_resolve_pending();
        break;
    case 7: weblink_search_start("blocks", 20, data[0] & 0x40); break;
    case 8: {
        // The battle tab's fetch: the clock is known, every slot searches.
        battle_init();  // its saved slots may add their games
        games_before = game_count;
        trusted_time = 1800000000;
        battle_fetch_state = BATTLE_FETCH_READY;  // no back-off left from the input before
        battle_fetch_failures = 0;
        for (int i = 0; i < 4 && battle_fetch_state != BATTLE_FETCH_REQUEST; i++) {
            tick_count++;
            battle_tick();
        }
        if (battle_fetch_state != BATTLE_FETCH_REQUEST) break;  // no slot searching
        settle();
        tick_count++;
        battle_tick();
        for (const BattleSlot &s : battle_slots) {
            if (s.game < -1 || s.game >= BATTLE_GAME_COUNT) abort();
            if (s.entry < -1 || s.entry >= game_count) abort();
            if (strnlen(s.opponent, sizeof s.opponent) >= sizeof s.opponent) abort();
        }
        trusted_time = -1;
        break;
    }
    default: return 0;
    }
    settle();

    cJSON *json = no_body ? nullptr : cJSON_Parse(body.c_str());
    if (!json && game_count != games_before) abort();
    cJSON_Delete(json);
    for (int i = 0; i < game_count; i++)
        if (!library_id_is_safe(game_table[i].id)) abort();
    for (int level = 0; level < HINT_LEVELS; level++) {
        if (hint_states[level] < 0 || hint_states[level] > 3) abort();
        if (hint_urls[level] && !rest_is_web_address(hint_urls[level])) abort();
    }
    if (webview_result < -1 || webview_result > 1) abort();
    return 0;
}
