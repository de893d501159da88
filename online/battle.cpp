#include "online/battle.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/reminder.h"
#include "engine/render/confetti.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "online/leaderboard.h"
#include "online/rest.h"
#include "world/db.h"
#include "world/library.h"

// A row's maximum lies a little above the best any play by the game's rule reaches (every coin,
// every flash; the tightest presses of a release game), and at or above what the fastest taps a
// finger can make score, 20 a second (a press, its lift and a tick between): a tenth or so where
// the rule caps the score, none where the count stops at a limit. Past it a score is a cheat's:
// the store refuses it, a server's opponent is rolled, and a player's own is told.
const BattleGame battle_games[BATTLE_GAME_COUNT] = {
    {"617FC7B1C5E03307", 0, 2, 0, 15, 15, 1250, 3},
    {"61F77B7E06B4DC8D", 0, 2, 1, 15, 3, 10.5, 2},
    {"60851784770864E1", 0, 2, 0, 15, 100, 330, 3},
    {"6020F44F3A287C88", 1, 2, 0, 15, 100, 500, 4},
    {"60BE239F70977F47", 2, 2, 0, 15, 20, 360, 3},
    {"609992DCED1B5BC5", 3, 2, 0, 15, 500, 9500, 5},
    {"62036F2322BA7282", 4, 2, 0, 15, 4, 250, 1},
    {"62AC38A51E0432AF", 5, 2, 0, 15, 3, 8, 2},
    {"6107D31161FD8F02", 6, 5, 1, 15, 10, 44, 1},
    {"612018FAD2270A39", 7, 2, 0, 15, 30, 170, 2},
    {"5F2680B5A871C4DC", 8, 2, 0, 0, 6, 50, 1},
    {"5E144CA9724DEE22", 9, 2, 0, 0, 5, 225, 1},
    {"5D187EB68D628035", 10, 2, 0, 0, 50, 720, 2},
    {"6012CB49AE42FD4F", 11, 2, 0, 0, 300, 5200, 1},
    {"5FE783C70752433D", 12, 2, 0, 0, 4, 98, 3},
    {"5F085A3508210D33", 13, 2, 0, 0, 50, 200, 2},
    {"5FF3E2B1F59AF437", 14, 2, 0, 0, 500, 1000, 4},
    {"604419DD712FC463", 15, 2, 1, 0, 10, 24, 1},
    {"5E9C23569F24A38A", 16, 2, 0, 0, 15, 330, 2},
    {"5FFC2D2C186CCE76", 17, 2, 0, 0, 5, 105, 2},
    {"614ECD8B0CE08C9F", 18, 2, 0, 15, 5, 38, 2},
    {"60D2F534EC209A8D", 19, 2, 0, 0, 2, 110, 1},
    {"6171191D1D5C25BA", 20, 2, 1, 15, 15, 72.5, 3},
    {"5A6818207F21049E", 21, 2, 0, 0, 5, 100, 3},
    {"5F96C03177A526B0", 22, 2, 0, 0, 5, 33, 3},
    {"5B9EBE3E669CBF12", 23, 2, 0, 0, 20, 1250, 3},
    {"5CA52D8AC0F5CCB9", 24, 2, 0, 0, 1000, 2000, 4},
    {"BATTLE_UNKNOWN", 25, 2, 0, 0, 15, 1050, 4},
};

// The rows won by tapping fast (Tower Tapper, Tiny Jumps, Quick Bop, Bounce House, Boom Box) draw
// their opponents from players who tap three to twelve times a second, the band climbing with the
// arena to the faster ones: a steady 7.5 taps a second no longer beats every opponent there. The
// rows won by stopping at a count, keeping a tempo or taking every coin (Half Hop, Slow Poke, Hop
// Count, Fine Taps, Tap Tempo, Hundred Club) climb to the top score, which their players reach.
const OpponentRoll opponent_rolls[BATTLE_GAME_COUNT] = {
    {0, 5, 150, 15, 150, 10, 700, 880},       {1, 1, 3, 1, 3, 1, 20, 28, 1},
    {2, 1, 80, 40, 40, 30, 500, 600},         {3, 10, 50, 150, 50, 150, 7000, 10000},
    {4, 1, 10, 10, 10, 10, 300, 380},         {5, 25, 200, 600, 200, 600, 25000, 40000},
    {6, 1, 30, 3, 30, 2, 140, 176},           {7, 1, 1, 1, 2, 1, 12, 17, 1},
    {8, 0.01f, 10, 5, 10, 10, 150, 200},      {9, 10, 30, 30, 50, 50, 3000, 6000},
    {10, 1, 5, 4, 10, 4, 40, 50, 1},             {11, 1, 5, 5, 10, 8, 110, 150},
    {12, 5, 10, 10, 10, 15, 600, 800},        {13, 1, 50, 50, 100, 50, 2800, 3550},
    {14, 1, 30, 3, 20, 0, 94, 117},           {15, 1, 20, 10, 30, 15, 600, 800},
    {16, 5, 50, 200, 100, 150, 2000, 3000},   {17, 0.1f, 5, 5, 10, 5, 25, 35, 1},
    {18, 1, 10, 5, 8, 4, 70, 100},            {19, 1, 5, 3, 5, 4, 20, 25},
    {20, 1, 5, 4, 10, 4, 20, 30},             {21, 1, 2, 3, 4, 2, 20, 30},
    {22, 0.1f, 5, 10, 5, 8, 200, 300, 1},        {23, 1, 3, 5, 5, 5, 80, 100, 1},
    {24, 1, 3, 4, 10, 8, 100, 150},           {25, 1, 150, 15, 150, 10, 700, 880},
    {26, 10, 500, 1000, 500, 500, 6000, 8000}, {27, 1, 1, 1, 1, 1, -1, -1},
};

// A few taps under what the battle games' test plays to at 15 taps a second by each game's rule
// (on the beat games a flash or two under, the first flash coming as play starts), and nine tenths of what the replay is sure of on the rows played on the quest's designs (which
// the quest's generator may retune a little).
const float battle_top_scores[BATTLE_GAME_COUNT][3] = {
    {580, 730, 880}, {5, 7, 8}, {160, 220, 260}, {315, 360, 405},
    {165, 210, 250}, {1170, 1620, 1890}, {116, 146, 176}, {4.5, 6, 6},
    {19.9, 29.9, 39.9}, {80, 110, 130}, {50, 50, 50}, {101, 127, 153},
    {350, 450, 550}, {2050, 2800, 3550}, {56, 76, 86}, {90, 130, 160},
    {630, 720, 810}, {13, 18, 20.5}, {160, 220, 280}, {14, 16, 20},
    {19, 24, 29}, {12, 18, 22}, {35, 50, 57.5}, {100, 100, 100},
    {16, 22, 26}, {580, 730, 880}, {1260, 1440, 1620}, {465, 585, 705},
};

BattleSlot battle_slots[BATTLE_SLOT_COUNT];
int current_battle_slot = -1;

int battle_fetch_state;
int battle_fetch_failures;
int battle_retry_tick = 120;
float battle_submit_probability = 1;
int battle_paying_slot = -1;
int battle_unlock_wait_until, battle_skip_wait_until;
int battle_skip_return_state = APP_STATE_GAME;
int battle_attempt_game = BATTLE_UNKNOWN;
int battle_attempt_count;
int battle_crowns_at_start;
int battle_meter_start_tick = -1;
int battle_new_arena_game = -1;
int battle_wheel_target = -1;
int arena_game_plays[BATTLE_ARENA_COUNT], arena_game_likes[BATTLE_ARENA_COUNT];
int arena_level;
int battle_wins, battles_played;
int battle_next_unlock_time;

int fight_timer_seconds = 1800, fight_timer_game_specific_seconds = 1800;
int fight_timer_crown_limit_min = 25, fight_timer_crown_limit_max = 100;

enum { QUEUE_CAPACITY = 8, SKIP_WAIT_STATE = 88 };

// The last reply body; only the main thread touches it (rest_request applies there).
static char *reply_text;
static cJSON *challenge_queue[QUEUE_CAPACITY];
static int queue_count;
// Counts resets: a reply to a request made before the last load is dropped.
static unsigned generation;

// The gem charge in flight: what it pays for, so that a late confirmation still gives the player
// what the server took gems for.
static struct {
    int active;
    int unlock;  // 1 an unlock, 0 a skip
    int slot;
    int price;
    int gems_before;
} charge;

// The crowns are the server's count, read at sign-in and after every claim. A prize shows on the
// reward panel at once; a count that comes before the panel grants the prize waits for the grant,
// so the prize is never counted twice.
static bool prize_ungranted;
static int prize_reply_crowns = -1;
// When the server ends a slot's wait, from a reply that came before the slot began to wait.
static int server_ready[BATTLE_SLOT_COUNT];
// The battle game rows of battles the app ended in (lost at the load) that the server has not
// been told of, -1 none.
static int abandoned[BATTLE_SLOT_COUNT];

static const char *const FAILED_TEXT = "Failed to find matching opponent. Try again later?";
static const char *const OFFLINE_TEXT = "Battles need an internet connection.";

static int now() { return trusted_time; }
static int clamp_row(int row) { return row < 0 || row >= BATTLE_GAME_COUNT ? BATTLE_UNKNOWN : row; }
static bool valid_slot(int slot) { return slot >= 0 && slot < BATTLE_SLOT_COUNT; }

// The wait left on the slot's unlock time, within 0..2^30 whatever a stored time holds.
static int seconds_left(const BattleSlot &s) {
    long long left = (long long)s.unlock_time - now();
    return left < 0 ? 0 : left > (1 << 30) ? 1 << 30 : (int)left;
}

// Copies what fits; the field always ends in a terminator.
static void set_text(char *dst, size_t size, const char *src) {
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// A stored or received score as a float (within +-1e30: no value turns infinite).
static float score_of(double v) { return (float)(v < -1e30 ? -1e30 : v > 1e30 ? 1e30 : v); }

static void format_score(char *dst, size_t size, int kind, int one_decimal, float value) {
    char text[64];
    leaderboard_format_score(kind, text, one_decimal, value);
    set_text(dst, size, text);
}

// ---------------------------------------------------------------------------------------------
// Arenas

int quest_arena_of(int c) {
    if (c < -99) return 0;
    if (c >= BATTLE_TOP_ARENA_CROWNS) return BATTLE_MAX_ARENA;
    return c / 100;
}

float quest_arena_progress(float c) {
    if (lroundf(c) >= BATTLE_TOP_ARENA_CROWNS) return c - 2400;
    float m = fmodf(c, 100);
    return m < 0 ? m + 100 : m;
}

int quest_top_arena_crowns() { return BATTLE_TOP_ARENA_CROWNS; }
int battle_max_arena_level() { return BATTLE_MAX_ARENA; }

// ---------------------------------------------------------------------------------------------
// Prices and waits

int battle_unlock_price(int left) {
    if (left <= 0) return 0;
    return (int)ceil(left / 3600.0 * 6);
}

int battle_skip_price() { return (crowns < 0 ? 0 : crowns) / 100 + 5; }

int battle_wait_seconds(int row, int held_crowns, const BattleWaitSettings &w) {
    double g = (double)battle_games[clamp_row(row)].wait_factor * w.game_seconds + w.seconds;
    // In double: the limits come from a configuration file and may lie a whole int range apart.
    double span = (double)w.crown_limit_max - w.crown_limit_min;
    if (span <= 1) span = 1;
    double h = g / span * ((double)held_crowns - w.crown_limit_min);
    if (h < 0) h = 0;
    if (h > g) h = g;
    long long wait = (long long)h;
    wait = (wait + 300) / 600 * 600;
    if (wait < 60) wait = 60;
    return wait > BATTLE_MAX_WAIT ? BATTLE_MAX_WAIT : (int)wait;
}

int battle_unlock_delay() {
    BattleWaitSettings settings = {fight_timer_seconds, fight_timer_game_specific_seconds, fight_timer_crown_limit_min,
                                   fight_timer_crown_limit_max};
    long long result = (long long)now() + battle_wait_seconds(battle_attempt_game, crowns, settings);
    if (result > 2147483647) result = 2147483647;
    if (now() != -1 && result > battle_next_unlock_time) {
        battle_next_unlock_time = (int)result;
        reminder_battles(setting_notify_battle);
    }
    return (int)result;
}

// ---------------------------------------------------------------------------------------------
// Slots

static int slot_of_entry(int entry) {
    if (entry < 0) return -1;
    for (int i = 0; i < BATTLE_SLOT_COUNT; i++)
        if (battle_slots[i].entry == entry) return i;
    return -1;
}

static int slot_of_selected() { return slot_of_entry(selected_game); }

static const char *slot_game_id(const BattleSlot &s) {
    if (s.entry >= 0 && s.entry < game_count) return game_table[s.entry].id;
    return battle_games[clamp_row(s.game)].id;
}

// The entry leaves the library (its files stay: they are resources); the library's swaps keep
// the other slots' entries pointing at their games.
static void remove_slot_entry(BattleSlot &s) {
    int removed = s.entry;
    s.entry = -1;
    if (removed >= 0 && removed < game_count) library_remove_entry(removed, 0);
}

int battle_game_row(const char *id) {
    if (!id) return BATTLE_UNKNOWN;
    for (int r = 0; r < BATTLE_UNKNOWN; r++)
        if (!strcmp(battle_games[r].id, id)) return r;
    return BATTLE_UNKNOWN;
}

void battle_fill_slot(int slot, const char *game, int level, const char *nick, int win, int loss, int draw,
                      float score) {
    if (!valid_slot(slot)) return;
    BattleSlot &s = battle_slots[slot];
    if (s.game != -1) remove_slot_entry(s);
    int row = battle_game_row(game);
    const BattleGame &g = battle_games[row];
    s.game = row;
    s.level = (int8_t)(level < 0 ? 0 : level > 127 ? 127 : level);
    set_text(s.opponent, sizeof s.opponent, nick);
    s.score_kind = (uint8_t)g.score_kind;
    s.opponent_score = score;
    s.win_crowns = (int16_t)win;
    s.loss_crowns = (int16_t)loss;
    s.draw_crowns = (int16_t)draw;
    s.state = BATTLE_NEEDS_OPPONENT;
    s.result = 0;
    s.tries = 3;
    s.entry = library_add_entry(GAME_KIND_FIGHT, g.id);
    format_score(s.opponent_score_text, sizeof s.opponent_score_text, g.score_kind, g.one_decimal, score);
    s.own_score_text[0] = 0;
    s.unlock_time = 0;
    s.shown_price = -1;
    s.attempt_count = 0;
    s.version = BATTLE_DATA_VERSION;
    s.searches = 0;
    s.minimum_score = g.min_score;
    menu_request_rebuild();
}

// The low end of the band is the table's base for the arenas above the game's own, kept within
// the game's valid scores so that a rolled opponent can always be beaten and always be submitted.
float battle_roll_opponent_score(int slot) {
    if (!valid_slot(slot)) return 1;
    const BattleSlot &s = battle_slots[slot];
    int row = clamp_row(s.game);
    if (row == BATTLE_UNKNOWN) return 1;
    const OpponentRoll &r = opponent_rolls[row];
    const BattleGame &g = battle_games[row];
    int a = crowns / 100 - g.arena;
    if (a < 0) a = 0;
    double u1 = util_random_unit(), u2 = util_random_unit();
    double cap = r.cap_low + (r.cap_high - r.cap_low) * u1;
    // The band climbs with the arena but stays within what the level lets a fast player beat;
    // once it reaches that top it keeps its width, at most half the room below the top.
    double high = r.top_share * battle_top_scores[row][s.level >= 0 && s.level < 3 ? s.level : 0];
    double least = g.min_score < high ? g.min_score : 0;
    double width = r.range + r.range_per_arena * a;
    if (width > (high - least) / 2) width = (high - least) / 2;
    double low = r.base + r.per_arena * a;
    if (low < least) low = least;
    if (low > high - width) low = high - width;
    double v = low + u2 * width;
    auto snap = [&](double x) {
        double q = x / r.step;
        q = q < 0 ? -floor(-q + 0.5) : floor(q + 0.5);
        return q * r.step;
    };
    v = snap(v);
    if (v < r.step) v = r.step;
    if (cap > 0) v = snap(v < cap ? v : cap);
    while (v > high && v > r.step) v -= r.step;
    return (float)v;
}

void battle_save_slot(int slot) {
    if (!valid_slot(slot) || !progress_db) return;
    cJSON *f = db_get_child(progress_db, "f");
    if (!cJSON_IsArray(f)) {
        if (f) cJSON_DeleteItemFromObjectCaseSensitive(progress_db, "f");
        f = cJSON_AddArrayToObject(progress_db, "f");
        db_nodes.f = f;
    }
    while (cJSON_GetArraySize(f) <= slot) cJSON_AddItemToArray(f, cJSON_CreateNull());
    cJSON *o = cJSON_GetArrayItem(f, slot);
    if (!cJSON_IsObject(o)) {
        o = cJSON_CreateObject();
        cJSON_ReplaceItemInArray(f, slot, o);
    }
    BattleSlot &s = battle_slots[slot];
    if (s.state == BATTLE_SEARCHING || s.state == BATTLE_WAITING || s.state == BATTLE_CONFIRM ||
        s.state == BATTLE_FINISHED)
        s.game = BATTLE_UNKNOWN;
    cJSON *id = s.game == -1 ? cJSON_CreateNull()
                             : cJSON_CreateString(s.game == BATTLE_UNKNOWN ? battle_games[BATTLE_UNKNOWN].id : slot_game_id(s));
    if (cJSON_GetObjectItemCaseSensitive(o, "i")) cJSON_ReplaceItemInObjectCaseSensitive(o, "i", id);
    else cJSON_AddItemToObject(o, "i", id);
    db_set_number(o, "l", s.level);
    db_set_string(o, "n", s.opponent);
    db_set_number(o, "g", s.opponent_score);
    db_set_number(o, "pw", s.win_crowns);
    db_set_number(o, "pl", s.loss_crowns);
    db_set_number(o, "pd", s.draw_crowns);
    db_set_number(o, "u", s.unlock_time);
    db_set_number(o, "v", s.version);
    int m = s.state == BATTLE_CONFIRM ? BATTLE_WAITING : s.state == BATTLE_SEARCHING ? BATTLE_NEEDS_OPPONENT : s.state;
    db_set_number(o, "m", m);
    db_mark_dirty(0);
}

void battle_reset_searching_slots() {
    for (int i = 0; i < BATTLE_SLOT_COUNT; i++) {
        BattleSlot &s = battle_slots[i];
        if (s.state != BATTLE_SEARCHING) continue;
        s.state = BATTLE_NEEDS_OPPONENT;
        s.searches++;
        battle_save_slot(i);
    }
}

// ---------------------------------------------------------------------------------------------
// Challenges

static double number_of(const cJSON *o, const char *key) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(n) ? n->valuedouble : 0;
}
static const char *text_of(const cJSON *o, const char *key) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(n) && n->valuestring ? n->valuestring : "";
}
// Crowns of a slot are 16-bit.
static int crowns16(double v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : db_to_int(v); }
static int crowns_of(const cJSON *o, const char *key) { return crowns16(number_of(o, key)); }

static void clear_queue() {
    for (int i = 0; i < queue_count; i++) cJSON_Delete(challenge_queue[i]);
    queue_count = 0;
}

int battle_challenge_queue_count() { return queue_count; }

void battle_accept_challenge(const cJSON *c, int may_queue) {
    if (!cJSON_IsObject(c)) return;
    const char *game = text_of(c, "g");
    const char *nick = text_of(c, "n");
    int holding = 0;
    for (const BattleSlot &s : battle_slots)
        if (s.state == BATTLE_READY && s.entry >= 0 && s.entry < game_count && !strcmp(game_table[s.entry].id, game))
            holding++;
    if (holding >= 4) return;
    int slot = -1;
    for (int i = 0; i < BATTLE_SLOT_COUNT && slot < 0; i++)
        if (battle_slots[i].state == BATTLE_SEARCHING) slot = i;
    if (slot < 0) {
        if (may_queue && queue_count < QUEUE_CAPACITY) challenge_queue[queue_count++] = cJSON_Duplicate(c, 1);
        return;
    }
    // A score the game cannot give (none at all reads 0) would make an opponent no one beats, or
    // one beaten by nothing: it is rolled like a negative one.
    float score = score_of(number_of(c, "s"));
    const BattleGame &row = battle_games[battle_game_row(game)];
    if (!(score >= row.min_score && score <= row.max_score)) score = -1;
    char name[17];
    set_text(name, sizeof name, nick);
    for (const BattleSlot &s : battle_slots) {
        if (s.state != BATTLE_READY || s.entry < 0 || s.entry >= game_count) continue;
        if (strcmp(game_table[s.entry].id, game) || s.opponent_score != score || strcmp(s.opponent, name)) continue;
        if (battle_slots[slot].searches < 3) return;
        score = -1;
        break;
    }
    battle_fill_slot(slot, game, db_to_int(number_of(c, "l")), name, crowns_of(c, "rw"), crowns_of(c, "rl"),
                     crowns_of(c, "rd"), score);
    BattleSlot &s = battle_slots[slot];
    s.state = BATTLE_READY;
    if (s.opponent_score < 0) {
        s.opponent_score = battle_roll_opponent_score(slot);
        const BattleGame &g = battle_games[clamp_row(s.game)];
        format_score(s.opponent_score_text, sizeof s.opponent_score_text, g.score_kind, g.one_decimal,
                     s.opponent_score);
    }
    battle_save_slot(slot);
}

// ---------------------------------------------------------------------------------------------
// Requests

const char *battle_challenges_url(int wanted) {
    std::string url = util_format("%s/arcadechallenges?v=%i&r=%i&n=%i&av=%i", rest_api_base_url(),
                                  BATTLE_DATA_VERSION, crowns, wanted, REST_BUILD_NUMBER);
    if (nickname && nickname[0]) {
        char nick[17];
        set_text(nick, sizeof nick, nickname);
        url += "&ni=" + rest_escape(nick);
    }
    if (battle_new_arena_game >= 0 && battle_new_arena_game < BATTLE_ARENA_COUNT) {
        url += "&w=" + rest_escape(battle_games[battle_new_arena_game].id);
        battle_new_arena_game = -1;
    }
    return util_format("%s", url.c_str());
}

// The score in plain decimal with six places, whatever the process's locale.
static std::string plain_number(float value) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text - 1, (double)value, std::chars_format::fixed, 6);
    *r.ptr = 0;
    return text;
}

const char *battle_scores_url(int slot, float best) {
    if (!valid_slot(slot)) return "";
    const BattleSlot &s = battle_slots[slot];
    return util_format("%s/arcadescores?v=%i&r=%i&g=%s&l=%i&s=%s&p=0&av=%i", rest_api_base_url(), BATTLE_DATA_VERSION,
                       crowns, rest_escape(slot_game_id(s)).c_str(), s.level, plain_number(best).c_str(),
                       REST_BUILD_NUMBER);
}

static bool no_message_up() {
    int t = msgbox_type.load();
    return t == 0 || t == 7;
}

// Offline, the player hears once that battles need a connection, not of every retry.
static bool offline_told;
// The failure message as the box shows it, so that a retry takes down that one and no other.
static char failure_shown[MSGBOX_TEXT_SIZE];

// The failure shows on the Battle tab only, and goes when the player leaves it.
static void record_failure(const char *message) {
    battle_fetch_state = BATTLE_FETCH_FAILED;
    int delay = 2 * battle_fetch_failures + 2;
    if (delay > 120) delay = 120;
    battle_retry_tick = tick_count + delay * 60;
    menu_request_rebuild();  // the slots show the failure
    if (!message || !no_message_up() || current_tab != MENU_TAB_BATTLE) return;
    if (rest_is_offline()) {
        if (offline_told) return;
        offline_told = true;
        message = OFFLINE_TEXT;
    }
    msgbox_show_for(MENU_TAB_BATTLE, 1, message);
    memcpy(failure_shown, msgbox_text, sizeof failure_shown);
}

// The retry answers the failure: its message would contradict the slots now connecting.
static void hide_failure() {
    if (failure_shown[0] && msgbox_type.load() == 1 && !strcmp(msgbox_text, failure_shown))
        msgbox_hide_for(MENU_TAB_BATTLE);
    failure_shown[0] = 0;
}

static void request_challenges(int wanted) {
    battle_fetch_state = BATTLE_FETCH_REQUEST;
    unsigned asked = generation;
    rest_request(battle_challenges_url(wanted), 1, [asked](const RestReply &r) {
        if (asked != generation || battle_fetch_state != BATTLE_FETCH_REQUEST) return;
        if (r.body) {
            free(reply_text);
            reply_text = strdup(r.body);
            battle_fetch_state = BATTLE_FETCH_REPLY;
        } else {
            free(reply_text);
            reply_text = nullptr;
            record_failure(FAILED_TEXT);
        }
    });
    menu_request_rebuild();
}

static void apply_reply() {
    cJSON *reply = reply_text ? cJSON_Parse(reply_text) : nullptr;
    const cJSON *error = cJSON_GetObjectItemCaseSensitive(reply, "error");
    const cJSON *challenges = cJSON_GetObjectItemCaseSensitive(reply, "challenges");
    if (!cJSON_IsObject(reply)) {
        record_failure(FAILED_TEXT);
    } else if (error) {
        const cJSON *type = cJSON_GetObjectItemCaseSensitive(error, "type");
        const char *t = cJSON_IsString(type) ? type->valuestring : nullptr;
        const cJSON *message = cJSON_GetObjectItemCaseSensitive(error, "message");
        const char *m = cJSON_IsString(message) ? message->valuestring : nullptr;
        if (!t) {
            record_failure(FAILED_TEXT);
        } else if (!strcmp(t, "arena-not-found")) {
            battle_fetch_state = BATTLE_FETCH_STOPPED;
            if (no_message_up())
                msgbox_show(1, "An updated Battle is available! Please install the latest version of the Blorvex app.");
        } else if (!strcmp(t, "update-required")) {
            msgbox_show_server_error(reply);
            battle_fetch_state = BATTLE_FETCH_STOPPED;
        } else if (!strcmp(t, "server-error")) {
            record_failure("Server error");
        } else if (!strcmp(t, "server-maintenance")) {
            record_failure(m ? m : "Battles are down for maintenance. See blorvex.com for news.");
        } else {
            record_failure(util_format("Failed to get battle challenges. %s", t));
        }
    } else if (!cJSON_IsArray(challenges)) {
        record_failure(FAILED_TEXT);
    } else {
        const cJSON *p = cJSON_GetObjectItemCaseSensitive(reply, "submitProb");
        battle_submit_probability = cJSON_IsNumber(p) ? (float)p->valuedouble : 1;
        const cJSON *c;
        cJSON_ArrayForEach(c, challenges) battle_accept_challenge(c, 1);
        battle_fetch_state = BATTLE_FETCH_READY;
        battle_fetch_failures = 0;  // a good reply ends the back-off
        hide_failure();             // and answers the failure still up
    }
    cJSON_Delete(reply);
    battle_reset_searching_slots();
    menu_request_rebuild();
}

void battle_submit_best_score() {
    if (!valid_slot(current_battle_slot)) return;
    BattleSlot &s = battle_slots[current_battle_slot];
    int n = s.attempt_count;
    s.attempt_count = 0;
    // A score past the game's maximum is one the store refuses: the player is told so, and the
    // best within it goes in its place.
    const BattleGame &g = battle_games[clamp_row(s.game)];
    float best = -1, refused = -1;
    for (int i = 0; i < n && i < 3; i++) {
        float v = s.attempt_scores[i];
        if (v > g.max_score) refused = std::max(refused, v);
        else best = std::max(best, v);
    }
    if (refused > 0) {
        char text[40];
        format_score(text, sizeof text, g.score_kind, g.one_decimal, refused);
        msgbox_show_next(1, util_format("Your score of %s is more than this game allows, so it was not sent.", text));
    }
    if (battle_fetch_state == BATTLE_FETCH_FAILED || battle_fetch_state == BATTLE_FETCH_STOPPED) return;
    float u = util_random_unit();
    if (u > battle_submit_probability || n <= 0) return;
    if (best < 0 || best < s.minimum_score) return;
    rest_request(battle_scores_url(current_battle_slot, best), 1, [](const RestReply &) {});
}

// ---------------------------------------------------------------------------------------------
// Payments

static void unlock_charged(int balance);
static void skip_charged(int balance);

void battle_take_server_crowns(int count, int quietly) {
    if (count < 0 || count == crowns) return;
    crowns = count;
    db_set_number(progress_db, "uc", crowns);
    db_mark_dirty(0);
    menu_format_crowns();
    if (quietly) {
        arena_level = quest_arena_of(crowns);
        battle_crowns_at_start = crowns;
        menu_request_rebuild();
    } else if (selected_game == -1) {
        battle_update();  // an open game shows an arena change as it closes
    }
}

static void crowns_arrived(int count) {
    if (count < 0) return;
    if (prize_ungranted) prize_reply_crowns = count;
    else battle_take_server_crowns(count, 0);
}

void battle_prize_granted() {
    prize_ungranted = false;
    if (prize_reply_crowns >= 0) battle_take_server_crowns(prize_reply_crowns, 0);
    prize_reply_crowns = -1;
}

// The server's end of a slot's wait: taken at once by a waiting slot, else when the slot begins
// to wait.
static void take_ready(int slot, double ready) {
    if (!valid_slot(slot) || !(ready > 0)) return;
    int t = ready >= 2147483647.0 ? 2147483647 : (int)ceil(ready);
    BattleSlot &s = battle_slots[slot];
    if (s.state != BATTLE_WAITING && s.state != BATTLE_CONFIRM) {
        server_ready[slot] = t;
        return;
    }
    s.unlock_time = t;
    battle_save_slot(slot);
    menu_request_rebuild();
}

static void claim(int slot, float score) {
    firebase_claim_battle_prize(slot, score, [slot](int count, double ready) {
        take_ready(slot, ready);
        // A refused claim paid nothing: the count is read back all the same.
        if (count >= 0) crowns_arrived(count);
        else firebase_read_crowns(crowns_arrived);
    });
}

void battle_claim_prize(float score) {
    if (!valid_slot(current_battle_slot)) return;
    prize_ungranted = true;
    prize_reply_crowns = -1;
    claim(current_battle_slot, score);
}

void battle_settle_abandoned() {
    for (int i = 0; i < BATTLE_SLOT_COUNT; i++) {
        int row = abandoned[i];
        abandoned[i] = -1;
        // Lost by the game's lowest score: the slot no longer names its game.
        if (row >= 0 && row < BATTLE_ARENA_COUNT) claim(i, battle_games[row].min_score);
    }
}

// A payment may have cut a request short (its reply is dropped): its searching slots search again.
static void end_pay_wait(int back_to) {
    overlay_clear(-1);
    battle_fetch_state = BATTLE_FETCH_READY;
    battle_reset_searching_slots();
    app_state = back_to;
}

void battle_pay_unlock(int slot) {
    if (!valid_slot(slot) || charge.active) return;
    battle_paying_slot = slot;
    BattleSlot &s = battle_slots[slot];
    int left = seconds_left(s);
    if (left <= 0) {
        s.state = BATTLE_NEEDS_OPPONENT;
        battle_save_slot(slot);
        return;
    }
    int price = battle_unlock_price(left);
    int have = gems < 0 ? 0 : gems;
    if (have < price) {
        menu_show_need_gems(price - have);
        s.state = BATTLE_WAITING;
        battle_save_slot(slot);
        return;
    }
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    battle_fetch_state = BATTLE_FETCH_UNLOCK_PAY;
    app_state = APP_STATE_UNLOCK_WAIT;
    battle_unlock_wait_until = tick_count + BATTLE_PAY_WAIT_TICKS;
    charge = {1, 1, slot, price, gems};
    // The server keeps the wait and takes its price, never more than the one shown.
    cJSON *args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "slot", slot);
    cJSON_AddNumberToObject(args, "price", price);
    firebase_pay_battle("end_battle_wait", args, [](int balance, double, int) { unlock_charged(balance); });
    cJSON_Delete(args);
}

// What the gems paid for; also when the confirmation comes after the wait gave up.
static void apply_charge(int balance) {
    gems = balance;
    menu_format_gems();
    audio_play(SOUND_CHACHING, 1, 1);
    BattleSlot &s = battle_slots[charge.slot];
    if (charge.unlock) {
        firebase_log_gem_change(-charge.price, "unlock_fight", "", -1, gems, crowns, stars);
        if (s.state == BATTLE_WAITING || s.state == BATTLE_CONFIRM) {
            s.state = BATTLE_NEEDS_OPPONENT;
            s.countdown_text[0] = 0;
        }
    } else {
        const char *id = selected_game >= 0 && selected_game < game_count ? game_table[selected_game].id : "";
        firebase_log_gem_change(-charge.price, "skip_fight", id, 1, charge.gems_before, crowns, stars);
        if (s.state == BATTLE_READY || s.state == BATTLE_PLAYING) {
            s.state = BATTLE_FINISHED;
            s.unlock_time = now() < 0 ? 0 : now();
        }
    }
    battle_save_slot(charge.slot);
    menu_request_rebuild();
}

// The charge's completion: balance after the charge, -1 when nothing was taken.
static void unlock_charged(int balance) {
    if (!charge.active || !charge.unlock) return;
    bool waiting = battle_fetch_state == BATTLE_FETCH_UNLOCK_PAY;
    if (balance >= 0) apply_charge(balance);
    charge.active = 0;
    if (waiting) end_pay_wait(APP_STATE_MENU);
}

void battle_finish_unlock(int balance) { unlock_charged(balance); }

void battle_tap_unlock(int slot) {
    if (!valid_slot(slot)) return;
    BattleSlot &s = battle_slots[slot];
    if (s.state == BATTLE_CONFIRM) {
        battle_pay_unlock(slot);
        return;
    }
    s.state = BATTLE_CONFIRM;
    s.confirm_until = tick_count + BATTLE_PAY_WAIT_TICKS;
    menu_request_rebuild();
}

bool battle_slot_failed(int slot) {
    if (!valid_slot(slot)) return false;
    int state = battle_slots[slot].state;
    return (battle_fetch_state == BATTLE_FETCH_FAILED || battle_fetch_state == BATTLE_FETCH_STOPPED) &&
           (state == BATTLE_NEEDS_OPPONENT || state == BATTLE_SEARCHING || state == BATTLE_SEARCH_FAILED);
}

void battle_tap_slot(int slot) {
    if (!valid_slot(slot)) return;
    BattleSlot &s = battle_slots[slot];
    if (battle_slot_failed(slot) && battle_fetch_state == BATTLE_FETCH_FAILED) {
        // The player asks again now rather than at the end of the back-off.
        battle_retry_tick = tick_count;
        hide_failure();
        menu_request_rebuild();
    } else if (s.state == BATTLE_CONFIRM) {
        battle_pay_unlock(slot);
    } else if (s.state == BATTLE_READY && s.entry >= 0) {
        current_battle_slot = slot;
        // A fresh opening: only it reads the levels and adds the battle's challenge.
        menu_open_game(s.entry, 1);
    }
}

void battle_pay_skip(int slot) {
    if (!valid_slot(slot) || charge.active) return;
    battle_paying_slot = slot;
    int price = battle_skip_price();
    int have = gems < 0 ? 0 : gems;
    if (price > have) {
        msgbox_show(7, util_format("You'll need %i more gems!", price - have));
        return;
    }
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    battle_fetch_state = BATTLE_FETCH_SKIP_PAY;
    battle_skip_return_state = app_state;
    app_state = SKIP_WAIT_STATE;
    battle_skip_wait_until = tick_count + BATTLE_PAY_WAIT_TICKS;
    charge = {1, 0, slot, price, gems};
    // The server takes the price by its own crowns and starts the slot's wait.
    cJSON *args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "slot", slot);
    cJSON_AddStringToObject(args, "game", battle_games[clamp_row(battle_slots[slot].game)].id);
    firebase_pay_battle("skip_battle", args, [slot](int balance, double ready, int held) {
        if (balance >= 0) {
            take_ready(slot, ready);
            if (held >= 0) crowns_arrived(held);
        }
        skip_charged(balance);
    });
    cJSON_Delete(args);
}

static void end_skip_wait() {
    end_pay_wait(battle_skip_return_state);
    battle_setup_skip_button();
    menu_close_game_detail(0);
}

static void skip_charged(int balance) {
    if (!charge.active || charge.unlock) return;
    bool waiting = battle_fetch_state == BATTLE_FETCH_SKIP_PAY;
    if (balance >= 0) apply_charge(balance);
    charge.active = 0;
    if (waiting) end_skip_wait();
}

// -1 abandons the wait: a confirmation that still comes gives the skip then.
void battle_finish_skip(int balance) {
    if (balance >= 0) {
        skip_charged(balance);
        return;
    }
    if (battle_fetch_state == BATTLE_FETCH_SKIP_PAY) end_skip_wait();
}

void battle_setup_skip_button() {
    Button &b = buttons[271];
    b.icon = 590;
    b.colour = 6;
    b.label = "Skip";
}

// ---------------------------------------------------------------------------------------------
// Attempts

void battle_add_level_challenge(int entry) {
    int slot = slot_of_entry(entry);
    if (slot < 0 || reward_challenge_count() != 0) return;
    const BattleSlot &s = battle_slots[slot];
    reward_add_challenge(-1, s.level, s.score_kind, s.opponent_score, (int8_t)s.win_crowns, 285, 0,
                         battle_games[clamp_row(s.game)].one_decimal);
}

int battle_start_coins(int entry) {
    int slot = slot_of_entry(entry);
    return slot < 0 ? -1 : battle_games[clamp_row(battle_slots[slot].game)].start_coins;
}

void battle_start_attempt() {
    int slot = slot_of_selected();
    if (slot < 0) return;
    BattleSlot &s = battle_slots[slot];
    battle_attempt_game = s.game;
    battle_attempt_count = 0;
    // The first try starts the battle on the server, which pays its prize once when it ends.
    if (s.tries == 3 && s.game >= 0 && s.game < BATTLE_ARENA_COUNT)
        firebase_start_battle(slot, battle_games[s.game].id, s.opponent_score);
    if (s.tries > 0) s.tries--;
    s.state = BATTLE_PLAYING;
    battle_crowns_at_start = crowns;
    battle_meter_start_tick = -1;
    battle_save_slot(slot);
    if (nickname && nickname[0]) app_refresh_auth_token_if_stale();
    buttons[275].label = "Menu";
}

void battle_count_attempt() { battle_attempt_count++; }

int battle_can_retry() { return level_finished || battle_attempt_count < 4; }

void battle_record_attempt_score(float score) {
    if (!valid_slot(current_battle_slot)) return;
    BattleSlot &s = battle_slots[current_battle_slot];
    if (!std::isfinite(score) || score <= 0 || score < s.minimum_score) return;
    if (s.attempt_count < 0) s.attempt_count = 0;
    if (s.attempt_count < 3) s.attempt_scores[s.attempt_count++] = score;
}

void battle_record_score(float score) {
    if (!nickname || !nickname[0] || !valid_slot(current_battle_slot)) return;
    battle_record_attempt_score(score);
    if (battle_slots[current_battle_slot].tries <= 0) battle_submit_best_score();
}

void battle_end_attempts() {
    int slot = slot_of_selected();
    if (slot < 0) return;
    BattleSlot &s = battle_slots[slot];
    s.tries = 0;
    s.result = 0;
    battle_save_slot(slot);
    battle_submit_best_score();
}

void battle_finish_slot(int slot) {
    if (!valid_slot(slot)) return;
    battle_slots[slot].state = BATTLE_FINISHED;
    battle_slots[slot].unlock_time = now() < 0 ? 0 : now();
}

int battle_is_won() {
    if (quest_battle_result() != 2) return 0;
    return selected_game < 0 || selected_game >= game_count || game_table[selected_game].kind == GAME_KIND_FIGHT;
}

void battle_add_win() {
    battle_wins++;
    db_set_number(progress_db, "bwc", battle_wins);
    db_mark_dirty(0);
}

// ---------------------------------------------------------------------------------------------
// Arena changes

void battle_unlock_arena_game() {
    int row = battle_wheel_target;
    if (row < 0 || row >= BATTLE_ARENA_COUNT) return;
    if (arena_level < battle_games[row].arena || arena_game_plays[row] != -1) return;
    for (int i = 0; i < game_count; i++) {
        if (strcmp(game_table[i].id, battle_games[row].id)) continue;
        arena_game_plays[row] = game_table[i].plays;
        arena_game_likes[row] = game_table[i].likes;
        return;
    }
}

void battle_update() {
    // The level end is over: a count that waited for the panel's grant is taken now.
    if (prize_ungranted) battle_prize_granted();
    int next = quest_arena_of(crowns);
    if (next != arena_level) {
        int row = 0;
        for (int r = 0; r < BATTLE_ARENA_COUNT; r++)
            if (battle_games[r].arena <= next) row = r;
        battle_wheel_target = row;
        battle_focus_arena(row, 0);
        if (next > arena_level) {
            confetti_start();
            audio_play(SOUND_WIN, 1, 1);
            audio_play(SOUND_SCREENSHOT_DONE, 1, 1);
            battle_new_arena_game = row;
            clear_queue();
        }
        arena_level = next;
    }
    menu_request_rebuild();
    battle_unlock_arena_game();
    if (crowns != battle_crowns_at_start && battle_meter_start_tick == -1) battle_meter_start_tick = tick_count;
    buttons[275].label = "Menu";
}

// ---------------------------------------------------------------------------------------------
// Lookups

void battle_replace_entry_index(int a, int b) {
    for (BattleSlot &s : battle_slots) {
        if (s.entry == a) s.entry = b;
        else if (s.entry == b) s.entry = a;
    }
}

int battle_slot_level_is(int entry, int level) {
    int slot = slot_of_entry(entry);
    return slot >= 0 && battle_slots[slot].level == level;
}

const char *battle_opponent_score_text(int entry) {
    int slot = slot_of_entry(entry);
    return slot < 0 ? "" : battle_slots[slot].opponent_score_text;
}

const char *battle_opponent_nick(int entry) {
    int slot = slot_of_entry(entry);
    return slot < 0 ? "" : battle_slots[slot].opponent;
}

int battle_current_decimals() {
    BattleSlot *s = quest_battle_slot();
    return s ? battle_games[clamp_row(s->game)].one_decimal : 0;
}

int battle_get_current_slot() { return valid_slot(current_battle_slot) ? current_battle_slot : -1; }

BattleSlot *quest_battle_slot() { return valid_slot(current_battle_slot) ? &battle_slots[current_battle_slot] : nullptr; }

int quest_battle_result() {
    BattleSlot *s = quest_battle_slot();
    return s ? s->result : 0;
}

float quest_battle_target() {
    BattleSlot *s = quest_battle_slot();
    return s ? s->minimum_score : 0;
}

// ---------------------------------------------------------------------------------------------
// The per-tick service

static void set_countdown(BattleSlot &s, int left) {
    char text[48];
    util_format_duration(left < 0 ? 0 : left, text);
    set_text(s.countdown_text, sizeof s.countdown_text, text);
}

static void to_waiting(int slot) {
    BattleSlot &s = battle_slots[slot];
    remove_slot_entry(s);
    s.state = BATTLE_WAITING;
    s.unlock_time = battle_unlock_delay();
    if (server_ready[slot] > 0) s.unlock_time = server_ready[slot];
    server_ready[slot] = 0;
    s.shown_price = -1;
    s.game = BATTLE_UNKNOWN;
    s.entry = library_add_entry(GAME_KIND_FIGHT, battle_games[BATTLE_UNKNOWN].id);
    battle_save_slot(slot);
    menu_request_rebuild();
}

static int run_slot(int i) {
    BattleSlot &s = battle_slots[i];
    switch (s.state) {
    case BATTLE_NEEDS_OPPONENT:
        s.state = BATTLE_SEARCHING;
        if (queue_count > 0) {
            cJSON *c = challenge_queue[--queue_count];
            challenge_queue[queue_count] = nullptr;
            battle_accept_challenge(c, 0);
            cJSON_Delete(c);
            if (s.state != BATTLE_READY) {
                s.state = BATTLE_NEEDS_OPPONENT;
                s.searches++;
            }
            return 0;
        }
        return 1;
    case BATTLE_SEARCHING:
        if (battle_fetch_state == BATTLE_FETCH_FAILED) s.state = BATTLE_SEARCH_FAILED;
        break;
    case BATTLE_SEARCH_FAILED:
        if (battle_fetch_state != BATTLE_FETCH_FAILED && battle_fetch_state != BATTLE_FETCH_STOPPED)
            s.state = BATTLE_NEEDS_OPPONENT;
        break;
    case BATTLE_READY:
    case BATTLE_PLAYING:
        if (s.tries <= 0) to_waiting(i);
        break;
    case BATTLE_WAITING:
        if (tick_count % 60 == 0) {
            int left = seconds_left(s);
            if (left >= 1) {
                set_countdown(s, left);
                int price = battle_unlock_price(left);
                snprintf(s.price_text, sizeof s.price_text, "%i", price);
                if (price != s.shown_price) menu_request_rebuild();
            } else {
                s.state = BATTLE_NEEDS_OPPONENT;
                s.countdown_text[0] = 0;
                battle_save_slot(i);
                menu_request_rebuild();
            }
        }
        break;
    case BATTLE_CONFIRM:
        if (s.unlock_time > now() && tick_count <= s.confirm_until) break;
        s.state = BATTLE_WAITING;
        battle_save_slot(i);
        menu_request_rebuild();
        break;
    case BATTLE_FINISHED: {
        if (now() == -1) break;
        int d = battle_unlock_delay();
        int wait = d - now();
        long long elapsed = (long long)now() - s.unlock_time;
        if (elapsed >= 1 && elapsed <= BATTLE_MAX_WAIT - 1) {
            long long t = (long long)s.unlock_time + wait;
            s.unlock_time = t > now() ? (int)t : now();
        } else {
            s.unlock_time = d;
        }
        if (server_ready[i] > 0) s.unlock_time = server_ready[i];
        server_ready[i] = 0;
        set_countdown(s, seconds_left(s));
        s.shown_price = -1;
        s.state = BATTLE_WAITING;
        battle_save_slot(i);
        menu_request_rebuild();
        break;
    }
    default:
        break;
    }
    return 0;
}

static void serve_pay_waits() {
    if (battle_fetch_state == BATTLE_FETCH_UNLOCK_PAY) {
        if (msgbox_type.load() != 0) {
            end_pay_wait(APP_STATE_MENU);
        } else if (tick_count >= battle_unlock_wait_until) {
            msgbox_show(1, "Can't reach the battle unlock crew. No internet connection?");
            end_pay_wait(APP_STATE_MENU);
        }
    } else if (battle_fetch_state == BATTLE_FETCH_SKIP_PAY) {
        if (msgbox_type.load() != 0) {
            battle_finish_skip(-1);
        } else if (tick_count >= battle_skip_wait_until) {
            msgbox_show(1, "Can't reach the battle skip crew. No internet connection?");
            battle_finish_skip(-1);
        }
    }
}

void battle_tick() {
    if (battle_fetch_state != BATTLE_FETCH_CLOCK && now() == -1 && battle_fetch_state != BATTLE_FETCH_UNLOCK_PAY &&
        battle_fetch_state != BATTLE_FETCH_SKIP_PAY) {
        battle_fetch_state = BATTLE_FETCH_CLOCK;
        battle_fetch_failures = 0;
        menu_request_rebuild();
    }
    battle_wheel_tick();
    if (selected_game != -1) {
        serve_pay_waits();
        return;
    }
    if (battle_meter_start_tick != -1 && crowns != battle_crowns_at_start) battle_update_crown_meter();
    if (battle_fetch_state == BATTLE_FETCH_CLOCK) {
        if (now() == -1) return;
        battle_fetch_state = BATTLE_FETCH_READY;
        menu_request_rebuild();
        battle_fetch_failures = 0;
        for (int i = 0; i < BATTLE_SLOT_COUNT; i++) {
            BattleSlot &s = battle_slots[i];
            if (s.state == BATTLE_WAITING && (long long)s.unlock_time - now() > BATTLE_MAX_WAIT)
                s.unlock_time = now() + BATTLE_MAX_WAIT;
        }
        return;
    }
    int searching = 0;
    for (int i = 0; i < BATTLE_SLOT_COUNT; i++) searching += run_slot(i);
    switch (battle_fetch_state) {
    case BATTLE_FETCH_READY:
        if (searching >= 1) request_challenges(searching + 2);
        break;
    case BATTLE_FETCH_REPLY:
        apply_reply();
        break;
    case BATTLE_FETCH_FAILED:
        if (tick_count > battle_retry_tick) {
            battle_fetch_failures++;
            battle_reset_searching_slots();
            battle_fetch_state = BATTLE_FETCH_READY;
            menu_request_rebuild();
        }
        break;
    default:
        serve_pay_waits();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

void battle_init() {
    offline_told = false;
    failure_shown[0] = 0;
    fight_timer_seconds = 1800;
    fight_timer_game_specific_seconds = 1800;
    fight_timer_crown_limit_min = 25;
    fight_timer_crown_limit_max = 100;
    battle_page_init();
    battle_load();
}

static bool slots_loaded;

static void free_replies() {
    generation++;
    clear_queue();
    free(reply_text);
    reply_text = nullptr;
}

void battle_shutdown() { free_replies(); }

static void reset_module() {
    // A second load (a progress import) gives the slots new entries: the old ones leave the library.
    for (BattleSlot &s : battle_slots) {
        if (!slots_loaded || s.entry < 0 || s.entry >= game_count) continue;
        const GameEntry &e = game_table[s.entry];
        bool battle_id = battle_game_row(e.id) != BATTLE_UNKNOWN || !strcmp(e.id, battle_games[BATTLE_UNKNOWN].id);
        if (e.kind == GAME_KIND_FIGHT && battle_id) remove_slot_entry(s);
    }
    slots_loaded = false;
    free_replies();
    battle_fetch_state = BATTLE_FETCH_CLOCK;
    battle_fetch_failures = 0;
    battle_retry_tick = 120;
    battle_submit_probability = 1;
    battle_paying_slot = -1;
    battle_unlock_wait_until = battle_skip_wait_until = 0;
    battle_skip_return_state = APP_STATE_GAME;
    battle_attempt_game = BATTLE_UNKNOWN;
    battle_attempt_count = 0;
    battle_meter_start_tick = -1;
    battle_new_arena_game = -1;
    battle_wheel_target = -1;
    for (int i = 0; i < BATTLE_ARENA_COUNT; i++) arena_game_plays[i] = arena_game_likes[i] = -1;
    charge = {};
    current_battle_slot = -1;
    prize_ungranted = false;
    prize_reply_crowns = -1;
    for (int i = 0; i < BATTLE_SLOT_COUNT; i++) server_ready[i] = 0, abandoned[i] = -1;
    for (BattleSlot &s : battle_slots) {
        memset(&s, 0, sizeof s);
        s.game = -1;
        s.entry = -1;
        s.shown_price = -1;
        s.version = BATTLE_DATA_VERSION;
    }
}

static int read_counter(const char *key) {
    int v = db_to_int(db_get_number(progress_db, key, 0));
    if (v == 0) db_set_number(progress_db, key, 0);
    return v;
}

void battle_load() {
    reset_module();
    battle_page_load();
    if (!progress_db) return;
    battle_wins = read_counter("bwc");
    battles_played = read_counter("bpc");
    crowns = db_to_int(db_get_number(progress_db, "uc", 0));
    int loaded_crowns = crowns;
    battle_next_unlock_time = 0;
    cJSON *gf = db_get_or_add_object(progress_db, "gf");
    for (const BattleGame &g : battle_games) db_get_or_add_object(gf, g.id);
    db_nodes.gf = gf;
    cJSON *f = db_get_child(progress_db, "f");
    if (!cJSON_IsArray(f)) {
        if (f) cJSON_DeleteItemFromObjectCaseSensitive(progress_db, "f");
        f = cJSON_AddArrayToObject(progress_db, "f");
    }
    db_nodes.f = f;
    while (cJSON_GetArraySize(f) < BATTLE_SLOT_COUNT) cJSON_AddItemToArray(f, cJSON_CreateNull());
    for (int j = 0; j < BATTLE_SLOT_COUNT; j++) {
        cJSON *o = cJSON_GetArrayItem(f, j);
        if (!cJSON_IsObject(o)) continue;
        const cJSON *n = cJSON_GetObjectItemCaseSensitive(o, "n");
        battle_fill_slot(j, db_get_string(o, "i", battle_games[BATTLE_UNKNOWN].id),
                         db_to_int(db_get_number(o, "l", 0)), cJSON_IsString(n) ? n->valuestring : "",
                         crowns16(db_get_number(o, "pw", 0)), crowns16(db_get_number(o, "pl", 0)),
                         crowns16(db_get_number(o, "pd", 0)), score_of(db_get_number(o, "g", -1)));
        BattleSlot &s = battle_slots[j];
        s.unlock_time = db_to_int(db_get_number(o, "u", 0));
        if (s.unlock_time > battle_next_unlock_time) battle_next_unlock_time = s.unlock_time;
        int m = db_to_int(db_get_number(o, "m", 0));
        if (m == BATTLE_CONFIRM) m = BATTLE_WAITING;
        if (m == BATTLE_SEARCHING || m < 0 || m > BATTLE_FINISHED || m == 6) m = BATTLE_NEEDS_OPPONENT;
        s.state = m;
        if (m == BATTLE_PLAYING) {
            s.state = BATTLE_FINISHED;
            s.unlock_time = 0;
            abandoned[j] = s.game;
            long long c = (long long)crowns + s.loss_crowns;
            crowns = c > 2147483647 ? 2147483647 : c < 0 ? 0 : (int)c;
        } else if (s.game == BATTLE_UNKNOWN && db_to_int(db_get_number(o, "v", BATTLE_DATA_VERSION)) != BATTLE_DATA_VERSION) {
            s.state = BATTLE_FINISHED;
            s.unlock_time = 0;
        }
    }
    for (int j = 0; j < BATTLE_SLOT_COUNT; j++)
        if (battle_slots[j].entry < 0) battle_fill_slot(j, battle_games[BATTLE_UNKNOWN].id, 0, "", 0, 0, 0, 0);
    if (crowns < 0) crowns = 0;
    if (crowns != loaded_crowns) db_set_number(progress_db, "uc", crowns);
    battle_crowns_at_start = crowns;
    battle_page_load();
    menu_format_crowns();
    arena_level = quest_arena_of(crowns);
    for (int j = 0; j < BATTLE_SLOT_COUNT; j++) battle_save_slot(j);
    slots_loaded = true;
}
