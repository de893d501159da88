/*
 * Finds the player's place on the open level's cloud board and fills the rank panel from it.
 * leaderboard_request starts a ScoreRequest. After each completion, scores_update is run again and
 * takes the first step whose field still holds its "not fetched" value: player count, own best,
 * ban check, count increment, entry write, top five, lowest score, then the neighbours below and
 * above. Only one request is active at a time; step_done drops completions whose serial has moved
 * on. leaderboard_apply_result turns the gathered values into rows, a rank, a score to climb and a
 * players-beaten reward line. The draw functions render the rank card and the world badge.
 */
#include "online/leaderboard.h"

#include <cjson/cJSON.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/util.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/cloudstore.h"
#include "online/firebase.h"
#include "world/db.h"
#include "world/library.h"

LeaderboardState leaderboard;
// 1 when the level's scores show one decimal; leaderboard_clear_board sets it from the battle on
// tab 2 and clears it everywhere else.
uint8_t score_one_decimal;

// The one request in flight; completions find it by serial, so a completion that arrives after
// the request was dropped (shut-down) touches nothing.
static ScoreRequest *active_request;
static unsigned active_serial;

static const float WHITE[3] = {1, 1, 1};
static const int SPINNER_ICON = 989;

static void shade0(int family, float out[3]) {
    // The family wraps modulo PALETTE_FAMILIES, so any non-negative family picks a colour.
    memcpy(out, palette_colours[family % PALETTE_FAMILIES], 3 * sizeof(float));
}

// Keeps at most 16 characters plus the terminator; a null name gives an empty one.
static void copy_name(char out[17], const char *name) { snprintf(out, 17, "%s", name ? name : ""); }

// Kinds 3 (beat a target) and 4 (fastest time) rank lower values first; every other kind,
// including levels recorded as 0 or 1 that still hold a best, ranks higher values first.
static bool lower_first(int kind) { return kind == 3 || kind == 4; }

// a strictly better than b in the kind's direction.
static bool better(int kind, float a, float b) { return lower_first(kind) ? a < b : a > b; }

static GameEntry *open_game() {
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}

void leaderboard_init() {
    leaderboard.in_flight = 0;
}

void leaderboard_free() {
    // Bumping the serial makes any completion still on its way find a different serial and return
    // untouched.
    delete active_request;
    active_request = nullptr;
    active_serial++;
    leaderboard.in_flight = 0;
}

void leaderboard_clear_board() {
    for (LeaderboardRow &row : leaderboard.rows) row.name[0] = row.score_text[0] = 0;
    leaderboard.rank_text[0] = 0;
    leaderboard.change_text[0] = 0;
    // -1 can never equal a level's best, so the next leaderboard_request is not skipped as a
    // repeat.
    leaderboard.last_requested_best = -1;
    score_one_decimal = current_tab == 2 ? (uint8_t)battle_current_decimals() : 0;
}

void leaderboard_reset() {
    score_one_decimal = 0;
    leaderboard.previous_rank = -1;
    leaderboard_clear_board();
    leaderboard.score_to_climb = -1;
    // Row 2 is the middle row, where the player sits until a result places them.
    leaderboard.player_row = 2;
}

void leaderboard_forget_account() {
    leaderboard_free();
    uint8_t decimals = score_one_decimal;  // the level's, not the account's
    leaderboard_clear_board();
    score_one_decimal = decimals;
    leaderboard.previous_rank = -1;
    leaderboard.rank_change = 0;
    leaderboard.score_to_climb = -1;
}

// apply_result stores the new rank in previous_rank, so after a climb this returns the rank just
// reached. Example: 12 then 9 gives a rank_change of 3 and a return of 9.
int leaderboard_rank_gain() {
    return leaderboard.rank_change > 0 ? leaderboard.previous_rank : -1;
}

// out holds at least 48 bytes.
int leaderboard_format_score(int kind, char *out, int one_decimal, float value) {
    if (kind >= 4) {
        util_format_race_time(out, value);
        return 0;
    }
    double v = value;
    double nearest = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    if (!one_decimal && v > -0.001 && std::fabs(v - nearest) <= 0.001 && nearest < 2147483647.0) {
        util_format_thousands((int)nearest, out);
        return 0;
    }
    snprintf(out, 48, "%.1f", util_round_tenth(v));
    return 1;
}

// The rank panel's card in page widths about the page's middle: half its width, its top and
// bottom edges, the rim drawn around it, and the turn of the whole panel.
static const float PAGE_TALL = 1.1f, CARD_HALF = 0.48f, CARD_TOP = -0.48f, CARD_BOTTOM = 0.56f, CARD_RIM = 0.04f,
                   CARD_TURN = 0.0872665f;

void leaderboard_set_page_height(PlayMenuPage *page) {
    if (page) page->content_height = PAGE_TALL * page->width;
}

void leaderboard_page_reach(float width, float *above, float *below) {
    // The highest and lowest points of the turned card plus its rim, measured from the page top.
    // With width 1 these are about -0.010 and 1.190, a span of about 1.2 page widths.
    float c = cosf(CARD_TURN), s = sinf(CARD_TURN), middle = PAGE_TALL / 2;
    *above = (middle + CARD_TOP * c - CARD_HALF * s - CARD_RIM) * width;
    *below = (middle + CARD_BOTTOM * c + CARD_HALF * s + CARD_RIM) * width;
}

float leaderboard_page_width(float widest, float room) {
    float above, below;
    leaderboard_page_reach(1, &above, &below);
    // Example: with 600 of room and 800 at most, the page is 600 / 1.2 ≈ 500 wide. It is never
    // negative.
    return fmaxf(0, fminf(widest, room / (below - above)));
}

// ---------------------------------------------------------------------------------------------
// The request chain

void leaderboard_new_request(ScoreRequest *q, const char *game_id, int level, int score_kind, float score) {
    // Zeroing first clears steps and every name. The fields then set to -1 or 255 mean "not
    // fetched yet", which scores_update tests to choose its next step. A level outside 0..999 is
    // keyed as "0".
    memset(q, 0, sizeof *q);
    snprintf(q->game_id, sizeof q->game_id, "%s", game_id ? game_id : "");
    q->level = level;
    snprintf(q->level_key, sizeof q->level_key, "%d", level < 0 || level > 999 ? 0 : level);
    q->score = score;
    q->score_kind = (uint8_t)score_kind;
    q->player_count = -1;
    q->own_entry_state = 255;
    q->count_write_state = -1;
    q->entry_write_state = -1;
    q->own_rank = -1;
    q->kept_cloud_best = -1;
    for (float &s : q->top_scores) s = -1;
    for (float &s : q->above_scores) s = -1;
    for (float &s : q->below_scores) s = -1;
    q->lowest_score = -1;
    q->below_count = -1;
    q->above_count = -1;
}

static void end_request() {
    delete active_request;
    active_request = nullptr;
    active_serial++;
    leaderboard.in_flight = 0;
}

static void scores_update(const char *game_id, int level, int score_kind, ScoreRequest *q, float score);

using Completion = void (*)(ScoreRequest *q, const cJSON *value);

// Every operation's completion: an error ends the request, otherwise the handler stores the
// answer and the next step runs.
static CloudDone step_done(Completion handler) {
    // An error ends the whole request with nothing applied, and in_flight is cleared so a later
    // request can start.
    unsigned serial = active_serial;
    return [serial, handler](CloudResult &r) {
        if (serial != active_serial || !active_request) return;
        if (r.error) return end_request();
        handler(active_request, r.value);
    };
}

static void cloud_get(const std::string &path, CloudDone done) {
    // Goes through firebase_cloud, so an expired token is renewed and the read made again.
    firebase_cloud([path](CloudStore &s, const std::string &t, CloudDone d) { s.get(t, path, std::move(d)); },
                   std::move(done));
}

static void cloud_query(const std::string &path, const CloudQuery &query, CloudDone done) {
    firebase_cloud([path, query](CloudStore &s, const std::string &t, CloudDone d) { s.query(t, path, query, std::move(d)); },
                   std::move(done));
}

// q is not null here, so scores_update ignores the other arguments and simply continues the chain.
static void next_step(ScoreRequest *q) { scores_update(nullptr, 0, 0, q, 0); }

static bool has_nickname() { return nickname && nickname[0]; }

static std::string board_path(const ScoreRequest *q) {
    // The board of entries lives under "score/"; the player count for the same level lives under
    // "scores/" (count_path).
    return std::string("score/all/") + q->game_id + "/" + q->level_key;
}

static std::string count_path(const ScoreRequest *q) {
    return std::string("scores/all/") + q->game_id + "/" + q->level_key;
}

// A stored "s", narrowed to single precision as the board keeps it.
static float score_of(const cJSON *entry) {
    const cJSON *s = cJSON_GetObjectItemCaseSensitive(entry, "s");
    // A missing or non-number score reads as -1, the same mark set_row treats as an empty row.
    return cJSON_IsNumber(s) ? (float)s->valuedouble : -1;
}

static void name_of(const cJSON *entry, char out[17]) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(entry, "n");
    copy_name(out, cJSON_IsString(n) ? n->valuestring : "");
}

static int child_count(const cJSON *value) { return value ? cJSON_GetArraySize(value) : 0; }

// The children of a ranked read in query order (ascending "s"), reversed when asked.
static int children_in_order(const cJSON *value, const cJSON **out, int capacity, bool reverse) {
    // Only the first `capacity` children are kept. Reversing for higher-first kinds puts the best
    // entry at index 0 in either direction.
    int n = 0;
    for (const cJSON *c = value ? value->child : nullptr; c && n < capacity; c = c->next) out[n++] = c;
    if (reverse)
        for (int i = 0; i < n / 2; i++) {
            const cJSON *t = out[i];
            out[i] = out[n - 1 - i];
            out[n - 1 - i] = t;
        }
    return n;
}

static void finish_with_result(ScoreRequest *q) {
    leaderboard_apply_result(q);
    end_request();
}

static void scores_on_count(ScoreRequest *q, const cJSON *value) {
    // No count stored means nobody has played yet, so there is no own entry to read either.
    if (!value || cJSON_IsNull(value)) {
        q->player_count = 0;
        q->own_entry_state = 0;
    } else {
        q->player_count = cJSON_IsNumber(value) ? firebase_clamp_count(value->valuedouble) : 0;
    }
    next_step(q);
}

static void scores_on_own_best(ScoreRequest *q, const cJSON *value) {
    // With an entry already on the board, the count is not raised again. Example, kind 4 (lower
    // first): a local 31.2 against a stored 29.8 adopts 29.8 and skips the entry write. A better
    // local score leaves entry_write_state at -1, so the entry is written.
    q->own_entry_state = 0;
    if (value && cJSON_IsNumber(value)) {
        q->own_entry_state = 1;
        q->count_write_state = 0;
        float cloud = (float)value->valuedouble;
        if (better(q->score_kind, cloud, q->score)) {
            q->score = cloud;
            q->kept_cloud_best = cloud;
            q->entry_write_state = 0;
        }
    }
    next_step(q);
}

static void scores_on_bans(ScoreRequest *q, const cJSON *value) {
    // Any non-null value under the user's ban key counts as banned.
    user_banned = value && !cJSON_IsNull(value) ? 1 : 0;
    next_step(q);
}

static void scores_on_count_written(ScoreRequest *q, const cJSON *value) {
    q->count_write_state = 1;
    // The count the server returns after the addition replaces the one read earlier.
    if (cJSON_IsNumber(value)) q->player_count = firebase_clamp_count(value->valuedouble);
    next_step(q);
}

static void scores_on_entry_written(ScoreRequest *q, const cJSON *) {
    q->entry_write_state = 1;
    next_step(q);
}

static void scores_on_top(ScoreRequest *q, const cJSON *value) {
    // An empty board ends with a result, which apply_result lays out with the player alone.
    if (child_count(value) == 0) return finish_with_result(q);
    const cJSON *children[5];
    int n = children_in_order(value, children, 5, !lower_first(q->score_kind));
    for (int i = 0; i < n; i++) {
        if (user_id && children[i]->string && !strcmp(children[i]->string, user_id)) q->own_rank = i + 1;
        q->top_scores[i] = score_of(children[i]);
        name_of(children[i], q->top_names[i]);
    }
    // Found by key among the top five, or a board of fewer than five: the top list alone decides
    // the rank.
    if (q->own_rank != -1 || n < 5) return finish_with_result(q);
    // Only a fifth entry strictly better than the score sends the chain on to the lowest score and
    // the neighbours.
    if (better(q->score_kind, q->top_scores[4], q->score)) return next_step(q);
    finish_with_result(q);  // tied with the fifth or better, without a published entry: merged
}

static void scores_on_lowest(ScoreRequest *q, const cJSON *value) {
    // An empty answer here ends the request with nothing applied.
    if (child_count(value) == 0) return end_request();
    q->lowest_score = score_of(value->child);
    next_step(q);
}

static void scores_on_below(ScoreRequest *q, const cJSON *value) {
    const cJSON *children[2];
    // At most two entries just worse than the score, nearest first.
    int n = children_in_order(value, children, 2, !lower_first(q->score_kind));
    for (int i = 0; i < n; i++) {
        q->below_scores[i] = score_of(children[i]);
        name_of(children[i], q->below_names[i]);
    }
    q->below_count = (int8_t)n;
    next_step(q);
}

static void scores_on_above(ScoreRequest *q, const cJSON *value) {
    if (child_count(value) == 0) return end_request();
    const cJSON *children[4];
    // Up to 4 - below_count entries just better than the score, so the window holds at most five
    // rows with the player.
    int n = children_in_order(value, children, 4, !lower_first(q->score_kind));
    for (int i = 0; i < n; i++) {
        q->above_scores[i] = score_of(children[i]);
        name_of(children[i], q->above_names[i]);
    }
    q->above_count = (int8_t)n;
    next_step(q);
}

// The ordered read of the level's entries by "s" that every ranked step shares.
static CloudQuery ranked_query() {
    // Each caller sets its own limits and bounds on a fresh copy of this query.
    CloudQuery query;
    query.order = CloudQuery::BY_CHILD;
    query.child = "s";
    return query;
}

static void scores_update(const char *game_id, int level, int score_kind, ScoreRequest *q, float score) {
    if (!q) {
        q = new ScoreRequest;
        leaderboard_new_request(q, game_id, level, score_kind, score);
        delete active_request;
        active_request = q;
        active_serial++;
    }
    // Counts every pass; past LEADERBOARD_STEP_LIMIT the request ends, so a chain that stops
    // progressing cannot loop forever.
    if (q->steps++ >= LEADERBOARD_STEP_LIMIT) return end_request();
    // Checked on every step, so signing out or losing the store mid-chain ends the request at its
    // next step.
    if (!firebase_store() || !user_id || !user_id[0]) return end_request();
    std::string uid = user_id;
    int kind = q->score_kind;
    bool low = lower_first(kind);

    if (q->player_count == -1) return cloud_get(count_path(q), step_done(scores_on_count));
    // Without a nickname nothing is read or written for the player: both writes are marked done.
    if (q->own_entry_state == 255) {
        if (has_nickname())
            return cloud_get(board_path(q) + "/" + uid + "/s", step_done(scores_on_own_best));
        q->own_entry_state = 0;
        q->count_write_state = 0;
        q->entry_write_state = 0;
    }
    // The ban state is read at most once per run, and only while an entry write may still follow.
    if (user_banned == 255 && q->entry_write_state != 0)
        return cloud_get("bans/" + uid, step_done(scores_on_bans));
    // A player already on the board is not counted a second time.
    if (q->count_write_state == -1) {
        // The count grows by one addition on the server, never by a read and a write-back that
        // another player's addition could overtake.
        if (has_nickname() && user_banned != 1 && q->own_entry_state != 1)
            return firebase_cloud([path = count_path(q)](CloudStore &s, const std::string &t, CloudDone d) {
                s.add(t, path, 1, std::move(d));
            }, step_done(scores_on_count_written));
        q->count_write_state = 0;
    }
    if (q->entry_write_state == -1) {
        if (has_nickname() && user_banned != 1) {
            auto entry = std::shared_ptr<cJSON>(cJSON_CreateObject(), cJSON_Delete);
            cJSON_AddNumberToObject(entry.get(), "s", (double)q->score);
            cJSON_AddStringToObject(entry.get(), "n", nickname);
            // "t" is the whole-second frame time when the entry was written.
            cJSON_AddNumberToObject(entry.get(), "t", std::floor(frame_time));
            return firebase_cloud([path = board_path(q) + "/" + uid, entry](CloudStore &s, const std::string &t, CloudDone d) {
                s.set(t, path, entry.get(), std::move(d));
            }, step_done(scores_on_entry_written));
        }
        q->entry_write_state = 0;
    }
    CloudQuery query = ranked_query();
    // Lower-first kinds take the five smallest scores; the others take the five largest.
    if (q->top_scores[0] == -1) {
        (low ? query.limit_first : query.limit_last) = 5;
        return cloud_query(board_path(q), query, step_done(scores_on_top));
    }
    // The worst score on the board: the largest for lower-first kinds and the smallest for the
    // rest.
    if (q->lowest_score == -1) {
        (low ? query.limit_last : query.limit_first) = 1;
        return cloud_query(board_path(q), query, step_done(scores_on_lowest));
    }
    // The next double past the score on either side keeps players tied with it (the player's
    // own entry among them) out of both neighbour lists.
    double up = std::nextafter((double)q->score, INFINITY), down = std::nextafter((double)q->score, -INFINITY);
    // "Below" means worse: larger values for lower-first kinds, smaller ones for the rest.
    if (q->below_count == -1) {
        if (low) {
            query.has_start = true;
            query.start = up;
            query.limit_first = 2;
        } else {
            query.has_end = true;
            query.end = down;
            query.limit_last = 2;
        }
        return cloud_query(board_path(q), query, step_done(scores_on_below));
    }
    if (q->above_count == -1) {
        // Example: two entries below leave room for two above; none below asks for four.
        int want = 4 - q->below_count;
        if (low) {
            query.has_end = true;
            query.end = down;
            query.limit_last = want;
        } else {
            query.has_start = true;
            query.start = up;
            query.limit_first = want;
        }
        return cloud_query(board_path(q), query, step_done(scores_on_above));
    }
    finish_with_result(q);
}

void leaderboard_request() {
    // Only game kinds 3 and above have boards.
    GameEntry *g = open_game();
    if (!g || g->kind < 3) return;
    if (current_level < 0 || current_level >= level_count) return;
    leaderboard.rank_change = 0;
    leaderboard.change_text[0] = 0;
    // A board already shown for a result that did not improve is kept; on the result screen only
    // the hint line is added.
    if (leaderboard.rank_text[0] && !result_improved) {
        if (app_state == APP_STATE_LEVEL_RESULT) leaderboard_show_hint();
        return;
    }
    if (leaderboard.in_flight) return;
    const LevelEntry &level = level_list[current_level];
    // The same best as the last request would give the same answer, so nothing is asked.
    if (level.best == leaderboard.last_requested_best) return;
    leaderboard_clear_board();
    leaderboard.in_flight = 1;
    leaderboard.last_requested_best = level.best;
    // Undetermined or signed-out players, and created games, get an offline board at once with the
    // local best in the middle row.
    if (sign_in_kind < 2 || g->kind == GAME_KIND_CREATED) {
        memcpy(leaderboard.rank_colour, palette_pale_label(), sizeof leaderboard.rank_colour);
        snprintf(leaderboard.rank_text, sizeof leaderboard.rank_text, "N/A");
        for (LeaderboardRow &row : leaderboard.rows) {
            snprintf(row.name, sizeof row.name, "Offline");
            snprintf(row.score_text, sizeof row.score_text, "N/A");
        }
        snprintf(leaderboard.rows[2].name, sizeof leaderboard.rows[2].name, "You (offline)");
        leaderboard_format_score(level.result_state, leaderboard.rows[2].score_text, 0, level.best);
        leaderboard.player_row = 2;
        leaderboard.in_flight = 0;
        return;
    }
    scores_update(game_file_name, current_level, level.result_state, nullptr, level.best);
}

// ---------------------------------------------------------------------------------------------
// Applying a result

static void set_row(int i, const char *name, float value, int kind) {
    // Value -1 marks an empty row ("---" and "-"); a scored entry without a name shows "No Name".
    LeaderboardRow &row = leaderboard.rows[i];
    if (name && name[0]) copy_name(row.name, name);
    else copy_name(row.name, value != -1 ? "No Name" : "---");
    if (value == -1) snprintf(row.score_text, sizeof row.score_text, "-");
    else leaderboard_format_score(kind, row.score_text, 0, value);
}

// A double rounded to an int, saturating (NaN gives fallback).
static int saturate(double v, int fallback) {
    // Values inside the range are truncated toward zero, not rounded.
    if (!(v == v)) return fallback;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return (int)v;
}

// A straight line from the fifth score (rank 5) to the lowest (rank count). Example: score 50,
// fifth 100, lowest 0, count 104: (1 - 0.5) * 100 = 50, so rank 54. The lowest score gives rank
// 104; the clamp keeps every result at 6 or more.
static int interpolated_rank(double s, double top4, double low, int count) {
    double x = std::round((1 - std::fabs((s - low) / (top4 - low))) * (count - 4.0));
    if (!(x >= 2)) x = 2;  // a zero span (not finite) ranks 6
    return saturate(x + 4, INT_MAX);
}

static int climb_target(const ScoreRequest *q, int rank, int count) {
    int kind = q->score_kind;
    bool low = lower_first(kind);
    // Ranks 2 to 6 need one whole point past the entry just above: top_scores[rank - 2]. Example,
    // higher first, rank 3 behind 87.4: ceil(87.4) + 1 = 89.
    if (rank <= 1) return -1;
    if (rank <= 6) {
        double v = q->top_scores[rank - 2];
        return saturate(low ? std::floor(v) - 1 : std::ceil(v) + 1, -1);
    }
    double top4 = q->top_scores[4], lowest = q->lowest_score;
    // Inverts interpolated_rank to get the score of rank - 1. Example: rank 54, count 104, lowest
    // 0, fifth 100: (49 * 0 + 51 * 100) / 100 = 51.
    double v = ((rank - 5.0) * lowest + (count - rank + 1.0) * top4) / (count - 4.0);
    return saturate(low ? std::floor(v) : std::ceil(v), -1);
}

static void set_rank_text(int rank) {
    static const int families[3] = {20, 5, 18};
    // Ranks 1 to 3 are written as the digit between two glyph bytes, in their own colour families;
    // other ranks use family 27.
    if (rank >= 1 && rank <= 3) {
        const char text[] = {24, ' ', (char)('0' + rank), ' ', 25, 0};
        memcpy(leaderboard.rank_text, text, sizeof text);
        shade0(families[rank - 1], leaderboard.rank_colour);
    } else {
        util_format_thousands(rank, leaderboard.rank_text);
        shade0(27, leaderboard.rank_colour);
    }
}

static void update_players_below(int rank, int count) {
    // The level's stored rank holds how many players were below; the difference moves the player's
    // total. Example: count 104, rank 54 gives 50 below; with 40 stored, 10 are added.
    int below = count - rank > 0 ? count - rank : 0;
    int old = db_get_level_rank(selected_game, current_level);
    long long diff = (long long)below - old;
    // An unchanged standing adds only the hint line.
    if (diff == 0) return leaderboard_show_hint();
    long long beaten = (long long)players_beaten + diff;
    players_beaten = saturate((double)(beaten > 0 ? beaten : 0), 0);
    menu_format_players_beaten();
    db_set_number(progress_db, "uor", players_beaten);
    db_set_level_rank(selected_game, current_level, below);
    db_mark_dirty(0);
    int d = saturate((double)(diff > 0 ? diff : -diff), INT_MAX);
    if (diff > 0) {
        // The reward line's icons bring the players back when they reach the counter.
        players_beaten -= d;
        // Shown from where they were, so the counter counts up as the icons arrive.
        menu_format_players_beaten();
        reward_add_line(util_format("Beat %i more players!", d), REWARD_PLAYERS_BEATEN, 1, 0, d, -1);
    } else {
        reward_add_line(util_format("%i players overtook you", d), REWARD_PLAYERS_BEATEN, 0, 0, 0, -1);
    }
}

void leaderboard_apply_result(const ScoreRequest *q) {
    leaderboard.in_flight = 0;
    GameEntry *g = open_game();
    // A result for a level or game no longer open is dropped, though in_flight is still cleared.
    if (!q || q->level != current_level || current_level < 0 || current_level >= level_count || !g ||
        strncmp(q->game_id, g->id, sizeof q->game_id))
        return;
    int kind = q->score_kind;
    const char *me = has_nickname() ? nickname : "You (no name)";
    float s;
    // A better cloud best replaces the local one in the session result and on the board.
    if (q->kept_cloud_best != -1) {
        session_record_result(play_flags[PLAY_FLAG_SUCCESS], q->kept_cloud_best);
        s = q->kept_cloud_best;
    } else {
        s = level_list[current_level].best;
    }
    int count = q->player_count > 0 ? q->player_count : 0;
    int rank;
    for (int i = 0; i < LEADERBOARD_ROWS; i++) set_row(i, "", -1, kind);
    // Three layouts: the player found in the top five; the chain stopped at the top five, so
    // above_count is still -1; or a window of neighbours around an interpolated rank.
    if (q->own_rank >= 1 && q->own_rank <= 5) {
        rank = q->own_rank;
        for (int i = 0; i < 5; i++) set_row(i, q->top_names[i], q->top_scores[i], kind);
        set_row(rank - 1, me, s, kind);
        leaderboard.player_row = rank - 1;
    } else if (q->above_count < 0) {
        // Not found by uid but inside the top five: the player takes the first place it is at
        // least as good as, and the entries from there move down one row (the fifth drops out).
        int i = 0;
        // Example, higher first, tops 90, 80, 70, 60 and score 75: i stops at 2, so the player
        // takes row 2 and 70 and 60 move down.
        while (i < 4) {
            float t = q->top_scores[i];
            if (t == -1 || !better(kind, t, s)) break;
            i++;
        }
        for (int r = 0; r < i; r++) set_row(r, q->top_names[r], q->top_scores[r], kind);
        set_row(i, me, s, kind);
        for (int r = i + 1; r < 5; r++) set_row(r, q->top_names[r - 1], q->top_scores[r - 1], kind);
        rank = i + 1;
        leaderboard.player_row = i;
    } else {
        int row = 0;
        // Entries above come first, stopping at the first empty one; the player's row follows
        // them.
        for (int i = 0; i < q->above_count && i < 4 && q->above_scores[i] != -1; i++, row++)
            set_row(row, q->above_names[i], q->above_scores[i], kind);
        leaderboard.player_row = row;
        set_row(row++, me, s, kind);
        if (q->below_count >= 1 && row < 5) set_row(row++, q->below_names[0], q->below_scores[0], kind);
        if (q->below_count >= 2 && q->above_count <= 2 && row < 5) set_row(row++, q->below_names[1], q->below_scores[1], kind);
        rank = interpolated_rank(s, q->top_scores[4], q->lowest_score, count);
    }
    leaderboard.score_to_climb = climb_target(q, rank, count);
    set_rank_text(rank);
    leaderboard.change_text[0] = 0;
    // Example: previous 12, now 9, gives +3 with the up glyph; the first result after a reset
    // shows no change.
    if (leaderboard.previous_rank != -1 && leaderboard.previous_rank != rank) {
        leaderboard.rank_change = leaderboard.previous_rank - rank;
        bool up = leaderboard.rank_change > 0;
        char places[16];
        util_format_thousands(up ? leaderboard.rank_change : -leaderboard.rank_change, places);
        // The text holds 12 characters: a glyph and up to eleven of the number.
        snprintf(leaderboard.change_text, sizeof leaderboard.change_text, "%c%.11s", up ? 22 : 23, places);
        shade0(up ? 23 : 32, leaderboard.change_colour);
    }
    leaderboard.previous_rank = rank;
    leaderboard.rank_tick = tick_count;
    update_players_below(rank, count);
    // The cloud's best and the players beaten are kept at once, as the level's own result is.
    db_save_if_dirty();
}

void leaderboard_show_hint() {
    if (current_level < 0 || current_level >= level_count) return;
    const LevelEntry &level = level_list[current_level];
    char value[48];
    // Three lines, in order: a new high score; a known score to climb; or one whole point past the
    // level's own best, left out when that target is below 1.
    if (result_improved) {
        reward_add_line("Set a new high score!", REWARD_NONE, 1, 0, 0, -1);
    } else if (leaderboard.score_to_climb != -1) {
        leaderboard_format_score(level.result_state, value, 0, (float)leaderboard.score_to_climb);
        reward_add_line(util_format("Score %s to climb rank", value), REWARD_PLAYERS_BEATEN, 0, 0, 0, -1);
    } else {
        int k = level.result_state;
        double target = lower_first(k) ? std::floor(level.best) - 1 : std::ceil(level.best) + 1;
        int t = saturate(target, 0);
        if (t < 1) return;
        leaderboard_format_score(k, value, 0, (float)t);
        reward_add_line(util_format("Score %s to set a new high score", value), REWARD_NONE, 0, 0, 0, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

// A text, ringed in `ring` when given (its own colour, deepened, sets it off a light row or card).
static void draw_text(const char *text, int halign, float x, float y, const float rgb[3], float size, float alpha,
                      const float *ring = nullptr) {
    // Nothing is drawn for empty text, or for zero size or zero alpha. The ring goes first, so the
    // fill lies over it.
    if (!text[0] || size <= 0 || alpha <= 0) return;
    float p[3] = {x, y, -98};
    if (ring) font_draw_outline(text, (int)strlen(text), halign, 1, 0, p, ring, size, alpha);
    font_draw_text(text, (int)strlen(text), 0, halign, 1, 0, p, rgb, size, alpha);
}

// The deep shade of a colour a ring takes: it stands out from white and from the colour itself.
static void deep_shade(const float rgb[3], float out[3]) {
    // 38% of each channel: always darker than the colour itself and than white.
    for (int k = 0; k < 3; k++) out[k] = 0.38f * rgb[k];
}

void leaderboard_draw_your_rank(const PlayMenuPage *page) {
    if (!page) return;
    const bool large = ui_layout.large_screen;
    // A panel made smaller to fit a short screen writes smaller, so a row still holds its line.
    float S = page->width, W = 0.8f * S, h = W / 2, T = fminf(large ? 20.0f : 16.0f, 0.09f * W);
    font_select(0);
    render_mark();
    render_rect_white(-h - 0.1f * W, -h - 0.1f * W, h + 0.1f * W, h + 0.3f * W, -98, 0.05f * W);
    int b = palette_level_family();
    // A family whose remainder by 3 is 1 is used as it is; any other steps down one, with 0 as the
    // floor. Example: 5 gives 4 and 4 stays 4.
    int c = b % 3 == 1 ? b : (b > 0 ? b - 1 : 0);
    float band[3], ring[3];
    shade0(c, band);
    deep_shade(band, ring);
    int p = leaderboard.player_row;
    for (int i = 0; i < LEADERBOARD_ROWS; i++) {
        // Rows further from the player's fade toward the white card; their names and scores stay
        // whole white, which faded with them could not be read on the paler band, ringed in the
        // band's deep shade, which stands out from the palest row.
        float alpha = 1 - (0.25f - 0.05f * (float)abs(p - 2)) * (float)abs(i - p), faded[3];
        for (int k = 0; k < 3; k++) faded[k] = alpha * band[k] + (1 - alpha);
        // The player's row reaches 5% wider than the others.
        float y0 = -h + i * W / 5, y1 = y0 + W / 5, half = i == p ? 1.05f * h : h;
        render_rect(faded, -half, y0, half, y1, -98, 1);
        float y = (y0 + y1) / 2;
        draw_text(leaderboard.rows[i].name, 0, -h + W / 10, y, WHITE, T, 1, ring);
        draw_text(leaderboard.rows[i].score_text, 2, h - W / 10, y, WHITE, T, 1, ring);
    }
    float y = h + 0.15f * W, f = 0;
    if (leaderboard.change_text[0]) {
        // A 510-tick cycle: the change shows for 120 ticks, fades into the rank over 15, the rank
        // holds until tick 495, then the change returns over 15.
        int m = ((tick_count - leaderboard.rank_tick) % 510 + 510) % 510;
        f = m < 120 ? 1 : m < 135 ? 1 - (m - 120) / 15.0f : m < 495 ? 0 : (m - 495) / 15.0f;
    }
    const char *change = leaderboard.change_text, *rank = leaderboard.rank_text;
    // The rank in its medal's colour (gold, silver, bronze) or blue, ringed to read on the white.
    float change_ring[3], rank_ring[3];
    deep_shade(leaderboard.change_colour, change_ring);
    deep_shade(leaderboard.rank_colour, rank_ring);
    draw_text(change, 1, 0, y, leaderboard.change_colour, 2 * T * f, f, change_ring);
    draw_text(rank, 1, 0, y, leaderboard.rank_colour, 2 * T * (1 - f), 1 - f, rank_ring);
    // E is half the wider of the two texts, so "YOUR" and "RANK" sit on either side of whichever
    // is showing.
    float E = fmaxf(font_text_width(change, (int)strlen(change), 2 * T * f),
                    font_text_width(rank, (int)strlen(rank), 2 * T * (1 - f))) / 2;
    draw_text("YOUR", 2, -E - T / 2, y, palette_pale_label(), T, 1);
    draw_text("RANK", 0, E + T / 2, y, palette_pale_label(), T, 1);
    // An empty rank means no result yet; a spinner turns in the card's middle.
    if (!rank[0]) {
        float r = large ? 16.0f : 12.0f;
        render_icon_rotated(SPINNER_ICON, WHITE, 0, 0, -98, r, r, (float)tick_count * 0.02f, 1);
    }
    // Turns everything drawn since the mark by CARD_TURN about the page's middle at its current
    // scroll.
    render_transform_since_mark(1, CARD_TURN, page->x, page->list_offset + page->content_height / 2);
    hud_flush_blended();
}

void leaderboard_draw_world_rank(float x, float y, float hw, float hh, float scale, float angle) {
    static const float PI = 3.14159265f;
    const float WHITE4[4] = {1, 1, 1, 1};
    render_mark();
    float t = (float)tick_count * 0.01f;
    float corners[4][2] = {{hw, -hh}, {-hw, -hh}, {-hw, hh}, {hw, hh}};
    float colours[4][4];
    // Each corner's colour runs a quarter-turn ahead of the last; the +0.2 keeps every channel at
    // 0.2 or above.
    for (int c = 0; c < 4; c++) {
        float phase = t + c * PI / 2;
        colours[c][0] = 0.5f * (sinf(phase) + 1) + 0.2f;
        colours[c][1] = 0.5f * (sinf(phase + PI / 2) + 1) + 0.2f;
        colours[c][2] = 0.5f * (sinf(phase + PI) + 1) + 0.2f;
        colours[c][3] = 1;
    }
    // Four triangles from the centre, white there, fill the badge with the corner colours.
    for (int c = 0; c < 4; c++) {
        int n = (c + 1) % 4;
        render_triangle(0, 0, WHITE4, corners[c][0], corners[c][1], colours[c], corners[n][0], corners[n][1],
                        colours[n], -98);
    }
    render_transform_since_mark(scale, angle, x, y);
    const float CLEAR4[4] = {1, 1, 1, 0};
    // Eight thin rays fade from white to clear and turn slowly about the badge's centre.
    for (int i = 0; i < 8; i++) {
        render_mark();
        render_triangle(0, 0, WHITE4, -hw / 4, -1.2f * hh, CLEAR4, hw / 4, -1.2f * hh, CLEAR4, -98);
        render_transform_since_mark(1, i * PI / 4 + (float)tick_count * 0.005f, x, y);
    }
    render_mark();
    GameEntry *g = open_game();
    float label[3];
    shade0(1, label);
    // A game with a world shows its level score in place of a rank; it is drawn in font 2, then
    // again in font 1 on top.
    if (g && g->world >= 0) {
        char value[48];
        leaderboard_format_score(result_kind, value, 0, level_score);
        font_select(2);
        draw_text(value, 1, 0, -6, WHITE, 24, 1);
        font_select(1);
        draw_text(value, 1, 0, -6, WHITE, 24, 1);
    } else if (!leaderboard.rank_text[0] || leaderboard.rank_text[0] == 'N') {
        render_icon_rotated(SPINNER_ICON, label, 0, 0, -98, 10, 10, (float)tick_count * 0.02f, 1);
    } else {
        static const float VIOLET[3] = {200 / 255.0f, 170 / 255.0f, 1};
        // A badge too small for its lines shrinks them with it.
        float u = fminf(1, hh / 42.5f);
        font_select(0);
        draw_text("WORLD", 1, 0, -24 * u, label, 12 * u, 1);
        draw_text("RANK", 1, 0, 24 * u, label, 12 * u, 1);
        font_select(2);
        draw_text(leaderboard.rank_text, 1, 0, -6 * u, WHITE, 24 * u, 1);
        font_select(1);
        draw_text(leaderboard.rank_text, 1, 0, -6 * u, VIOLET, 24 * u, 1);
    }
    font_select(0);
    render_transform_since_mark(scale, angle, x, y);
    hud_flush_blended();
}
