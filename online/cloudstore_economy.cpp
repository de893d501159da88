// Gems: once-only grants, payments in a shop (a sale of the game's creator), the daily
// challenges' rewards and bonuses, plays counted and payouts collected.
#include <cjson/cJSON.h>
#include <sodium.h>
#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>

#include "engine/util.h"
#include "menus/daily.h"
#include "online/cloudstore_sqlite.h"
#include "world/library.h"

// The time of a once-only record of the account: 1 with *at set, 0 when there is none.
int SqliteStore::grant_time(CloudResult &r, const std::string &uid, const std::string &what, double *at) {
    sqlite3_stmt *s = statement("SELECT at FROM grants WHERE uid = ? AND what = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, uid);
    bind_text(s, 2, what);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *at = sqlite3_column_double(s, 0);
        sqlite3_reset(s);
        return 1;
    }
    return rc == SQLITE_DONE ? 0 : (sql_failed(r, rc), -1);
}

// At `at`, or now when it is negative.
bool SqliteStore::put_grant(CloudResult &r, const std::string &uid, const std::string &what, double at) {
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO grants(uid, what, at) VALUES(?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    bind_text(s, 2, what);
    sqlite3_bind_double(s, 3, at < 0 ? now() : at);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// Pays gems for `what` once, in the open transaction: {gold, granted}.
bool SqliteStore::grant_once(CloudResult &r, const std::string &uid, const std::string &what, int64_t gems) {
    double at;
    int given = grant_time(r, uid, what, &at);
    if (given < 0) return false;
    if (given) return fail(r, CLOUD_DENIED, "This reward was already collected");
    int64_t gold;
    if (!put_grant(r, uid, what) || !apply_add(r, "", "users/" + uid + "/gold", gems, &gold)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    cJSON_AddNumberToObject(r.value, "granted", (double)gems);
    return true;
}

// 1 when a moderator approved the game (its copy every player gets exists), 0 when not, -1 on
// failure. A copy in review is no published game: players cannot get it.
int SqliteStore::game_published(CloudResult &r, const std::string &game) {
    sqlite3_stmt *s = statement("SELECT 1 FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, "games/" + game);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : (sql_failed(r, rc), -1);
}

// 1 when players can have the game: a published one, or one the game ships (which no one
// publishes); 0 when not, -1 on failure. Likes, plays and bug reports take such games.
int SqliteStore::game_known(CloudResult &r, const std::string &game) {
    return builtin_game(game) ? 1 : game_published(r, game);
}

// "spend_gems": a payment from the caller's balance, refused when it cannot cover it. Gems spent
// in a published game's shop are recorded as its creator's sale in the same step, under a key of
// the server's whole seconds that no other purchase of the game holds.
bool SqliteStore::spend_gems(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t gems, gold;
    if (!whole_arg(args, "gems", 0, 1000000, &gems)) return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the gems to spend");
    const cJSON *game = child_of(args, "game");
    if (game && !(cJSON_IsString(game) && library_is_game_id(game->valuestring)))
        return fail(r, CLOUD_INVALID_ARGUMENT, "Not a game id");
    if (!apply_add(r, "", "users/" + uid + "/gold", -gems, &gold)) return false;
    // Only a published game's shop makes a sale (a game still being made has its shop too), and
    // never a built-in game's, whoever once took its id.
    int published = game && !builtin_game(game->valuestring) ? game_published(r, game->valuestring) : 0;
    if (published < 0) return false;
    if (published && gems > 0) {
        std::string buys = "buys/" + uid + "/" + game->valuestring + "/";
        int64_t key = (int64_t)now();
        while (true) {
            cJSON *held = read_node(buys + std::to_string(key));
            bool taken = exists(held);
            cJSON_Delete(held);
            if (!taken) break;
            key++;
        }
        cJSON *value = cJSON_CreateNumber((double)gems);
        bool ok = write_node(r, buys + std::to_string(key), value);
        cJSON_Delete(value);
        if (!ok) return false;
    }
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    return true;
}

// The date (YYYYMMDD, local) of a time on the server's clock.
static std::string date_of(double t) {
    char date[16];
    util_format_date(date, t);
    return std::string(date, strnlen(date, 8));
}

// A challenge is paid on its own day only: the server's today.
static bool day_is_today(const std::string &day, double now) {
    return day.size() == 8 && day.find_first_not_of("0123456789") == std::string::npos && day == date_of(now);
}

// The challenges of a day that pay gems, as the day record lists them.
static int paying_challenges(const std::string &day) {
    const DailyRow &row = daily_rows[daily_day_index(day.c_str())];
    int count = 0;
    for (int k = 0; k < 3; k++)
        if (row.gems[k] > 0) count++;
    return count;
}

// Days since the epoch of a "YYYYMMDD" date, so that days in a row are numbers in a row.
static long day_number(const std::string &day) {
    long y = util_parse_digits(day.c_str(), 4), m = util_parse_digits(day.c_str() + 4, 2),
         d = util_parse_digits(day.c_str() + 6, 2);
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// "claim_daily_reward": the gems of one of today's challenges, as the shipped table has them.
// The challenge is its place among the day's challenges, as the day record lists them.
bool SqliteStore::claim_daily_reward(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string day = text_arg(args, "day");
    int64_t challenge;
    if (!whole_arg(args, "challenge", 0, 2, &challenge) || !day_is_today(day, now()))
        return fail(r, CLOUD_DENIED, "No such challenge today");
    const DailyRow &row = daily_rows[daily_day_index(day.c_str())];
    int gems = -1;
    for (int k = 0, listed = 0; k < 3; k++) {
        if (row.gems[k] == -1) continue;
        if (listed++ == challenge) gems = row.gems[k];
    }
    if (gems <= 0) return fail(r, CLOUD_DENIED, "No such challenge today");
    return grant_once(r, uid, "daily/" + day + "/" + std::to_string(challenge), gems);
}

// Whether the account's paid challenges reach a milestone, beyond what its earlier bonuses of the
// kind used up: 100 challenges ("dc"), 10 days with every challenge done ("dh"), or 7 days in a
// row with a challenge, the last today or yesterday, all paid after the last streak bonus ("ds").
int SqliteStore::milestone_reached(CloudResult &r, const std::string &uid, const std::string &bonus) {
    sqlite3_stmt *s = statement("SELECT count(*), max(at) FROM grants WHERE uid = ? AND what LIKE 'bonus/%/' || ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, uid);
    bind_text(s, 2, bonus);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return sql_failed(r, rc), -1;
    int64_t paid = sqlite3_column_int64(s, 0);
    double last = sqlite3_column_type(s, 1) == SQLITE_NULL ? -INFINITY : sqlite3_column_double(s, 1);
    sqlite3_reset(s);
    // daily/<day>/<challenge>
    s = statement("SELECT substr(what, 7, 8), at FROM grants WHERE uid = ? AND what >= 'daily/' AND what < 'daily0'");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, uid);
    std::map<std::string, int> per_day;
    std::set<long> streak_days;
    int64_t challenges = 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string day = (const char *)sqlite3_column_text(s, 0);
        challenges++;
        per_day[day]++;
        if (sqlite3_column_double(s, 1) > last) streak_days.insert(day_number(day));
    }
    if (rc != SQLITE_DONE) return sql_failed(r, rc), -1;
    if (bonus == "dc") return challenges - 100 * paid >= 100;
    if (bonus == "dh") {
        int64_t full = 0;
        for (const auto &day : per_day)
            if (day.second >= paying_challenges(day.first)) full++;
        return full - 10 * paid >= 10;
    }
    long today = day_number(date_of(now()));
    long end = streak_days.count(today) ? today : today - 1;
    for (long d = end; d > end - 7; d--)
        if (!streak_days.count(d)) return 0;
    return 1;
}

// "claim_daily_bonus": a milestone bonus, once a day on the server's clock, for a milestone the
// account reached.
bool SqliteStore::claim_daily_bonus(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string bonus = text_arg(args, "bonus");
    int gems = daily_bonus_gems(bonus.c_str());
    if (gems <= 0) return fail(r, CLOUD_DENIED, "No such bonus");
    int reached = milestone_reached(r, uid, bonus);
    if (reached < 0) return false;
    if (!reached) return fail(r, CLOUD_DENIED, "The milestone is not reached yet");
    return grant_once(r, uid, "bonus/" + date_of(now()) + "/" + bonus, gems);
}

// 1 when the account created the game (published it first), 0 when not, -1 on failure.
int SqliteStore::creator(CloudResult &r, const std::string &game, const std::string &uid) {
    sqlite3_stmt *s = statement("SELECT 1 FROM creators WHERE game = ? AND uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, game);
    bind_text(s, 2, uid);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : (sql_failed(r, rc), -1);
}

// "count_play": one play by the caller, who is not the game's creator; the server draws the
// counter's step itself. A built-in game has no creator: an account that took its id before ids
// were reserved plays it as anyone does.
bool SqliteStore::count_play(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string game = text_arg(args, "game");
    if (!library_is_game_id(game.c_str())) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a game id");
    int known = game_known(r, game);
    if (known <= 0) return known < 0 ? false : fail(r, CLOUD_DENIED, "No such game");
    int own = builtin_game(game) ? 0 : creator(r, game, uid);
    if (own) return own < 0 ? false : fail(r, CLOUD_DENIED, "A creator's own plays do not count");
    double at;
    int counted = grant_time(r, uid, "play/" + game, &at);
    if (counted < 0) return false;
    if (counted && now() - at < PLAY_COUNT_INTERVAL) return fail(r, CLOUD_DENIED, "This play was counted already");
    if (!put_grant(r, uid, "play/" + game)) return false;
    std::string path = "counts/" + game + "/play";
    cJSON *current = read_node(path);
    double plays = cJSON_IsNumber(current) ? current->valuedouble : 0;
    cJSON_Delete(current);
    int size = util_count_step_size(plays >= 2147483647.0 ? INT_MAX : plays > 0 ? (int)plays : 0);
    int step = size <= 1 ? size : randombytes_uniform((uint32_t)size) == 0 ? size : 0;
    int64_t total = (int64_t)plays;
    if (step > 0 && !apply_add(r, "", path, step, &total)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "play", (double)total);
    return true;
}

// "collect_payouts": credits the payouts the player was shown ({game: gems}) to the balance and
// removes them, in one transaction; a payout that changed since stays for the next collection.
bool SqliteStore::collect_payouts(CloudResult &r, const std::string &uid, const cJSON *args) {
    if (!cJSON_IsObject(args)) return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the payouts shown");
    std::string base = "pays/" + uid;
    int64_t total = 0;
    for (const cJSON *item = args->child; item; item = item->next) {
        std::string path = base + "/" + (item->string ? item->string : "");
        if (!cJSON_IsNumber(item) || !cloudstore_path_is_valid(path) || split_path(path).size() != 3) continue;
        cJSON *record = read_node(path);
        const cJSON *pay = child_of(record, "pay");
        bool same = cJSON_IsNumber(pay) && is_whole(pay->valuedouble) && pay->valuedouble == item->valuedouble &&
                    pay->valuedouble > 0;
        cJSON_Delete(record);
        if (!same) continue;
        if (!delete_node(r, path)) return false;
        total += (int64_t)item->valuedouble;
    }
    int64_t gold;
    if (!apply_add(r, "", "users/" + uid + "/gold", total, &gold)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "total", (double)total);
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    return true;
}
