// Battles: what a slot's battle pays in crowns, and the waits between battles.
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/util.h"
#include "online/battle.h"
#include "online/cloudstore_sqlite.h"

// Adds a battle's prize to the account's crowns, which never go below zero; the crowns after it.
bool SqliteStore::pay_crowns(CloudResult &r, const std::string &uid, int64_t prize, int64_t *after) {
    std::string path = "users/" + uid + "/crowns";
    cJSON *held = read_node(path);
    int64_t before = cJSON_IsNumber(held) && is_whole(held->valuedouble) ? (int64_t)held->valuedouble : 0;
    cJSON_Delete(held);
    *after = std::max<int64_t>(0, std::max<int64_t>(0, before) + prize);
    cJSON *number = cJSON_CreateNumber((double)*after);
    bool ok = write_node(r, path, number);
    cJSON_Delete(number);
    return ok;
}

// "start_battle": the slot's battle begins, against a recorded score in one of the battle games.
// Its prize is the server's; a battle the slot holds stays until it is decided, unless it was left
// for a day, when it counts as lost and the new one takes its place.
bool SqliteStore::start_battle(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot;
    std::string game = text_arg(args, "game");
    const cJSON *target = child_of(args, "target");
    int row = -1;
    for (int i = 0; i < BATTLE_ARENA_COUNT; i++)
        if (game == battle_games[i].id) row = i;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot) || row < 0 || !cJSON_IsNumber(target) ||
        !(target->valuedouble >= 0 && target->valuedouble <= SCORE_BOUND))
        return fail(r, CLOUD_INVALID_ARGUMENT, "Not a battle");
    // An opponent the game cannot give (a score under its least, or past its most) would be a
    // battle won or lost before it is played.
    if (!(target->valuedouble >= battle_games[row].min_score && target->valuedouble <= battle_games[row].max_score))
        return fail(r, CLOUD_INVALID_ARGUMENT, "The opponent's score is outside the game's bounds");
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    double left;
    int waiting = wait_left(r, uid, slot, &left);
    if (waiting < 0) return false;
    if (waiting) return fail(r, CLOUD_DENIED, "The slot is waiting for its next battle");
    sqlite3_stmt *s = statement("SELECT started, loss FROM battles WHERE uid = ? AND slot = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        double started = sqlite3_column_double(s, 0);
        int64_t loss = sqlite3_column_int64(s, 1), after;
        sqlite3_reset(s);
        if (now() - started < BATTLE_OPEN_LIMIT) return fail(r, CLOUD_DENIED, "The slot's battle is not decided yet");
        if (!pay_crowns(r, uid, loss, &after)) return false;
    } else if (rc != SQLITE_DONE) {
        return sql_failed(r, rc);
    }
    s = statement("INSERT OR REPLACE INTO battles(uid, slot, game, target, win, loss, started)"
                  " VALUES(?, ?, ?, ?, ?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    sqlite3_bind_int(s, 3, row);
    sqlite3_bind_double(s, 4, target->valuedouble);
    sqlite3_bind_int(s, 5, BATTLE_WIN_CROWNS);
    sqlite3_bind_int(s, 6, BATTLE_LOSS_CROWNS);
    sqlite3_bind_double(s, 7, now());
    rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "slot", (double)slot);
    return true;
}

// "claim_battle_prize": the crowns of the slot's open battle, once, and the battle is over. It is
// won by a score not below the recorded one (both to a tenth, as the game compares them), else
// lost; a battle left a day is lost whatever the score. A claim without a score, or with one the
// game cannot give, is refused.
bool SqliteStore::claim_battle_prize(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot)) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a battle");
    const cJSON *score = child_of(args, "score");
    if (!cJSON_IsNumber(score)) return fail(r, CLOUD_INVALID_ARGUMENT, "A battle is decided by its score");
    sqlite3_stmt *s = statement("SELECT game, target, win, loss, started FROM battles WHERE uid = ? AND slot = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return fail(r, CLOUD_DENIED, "This battle was already paid");
    if (rc != SQLITE_ROW) return sql_failed(r, rc);
    int row = sqlite3_column_int(s, 0);
    double target = sqlite3_column_double(s, 1);
    int64_t win = sqlite3_column_int64(s, 2), loss = sqlite3_column_int64(s, 3);
    bool left = now() - sqlite3_column_double(s, 4) >= BATTLE_OPEN_LIMIT;
    sqlite3_reset(s);
    if (row < 0 || row >= BATTLE_ARENA_COUNT) return fail(r, CLOUD_INTERNAL, "A battle of no game");
    const BattleGame &g = battle_games[row];
    if (!(score->valuedouble >= g.min_score && score->valuedouble <= g.max_score))
        return fail(r, CLOUD_DENIED, "The score is outside the game's bounds");
    bool won = !left && (score->valuedouble == target || util_round_tenth(score->valuedouble) >= util_round_tenth(target));
    if (!slot_step(r, "DELETE FROM battles WHERE uid = ? AND slot = ?", uid, slot)) return false;
    int64_t prize = won ? win : loss, after;
    if (!pay_crowns(r, uid, prize, &after)) return false;
    double ready;
    if (!start_wait(r, uid, slot, row, after, &ready)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "crowns", (double)after);
    cJSON_AddNumberToObject(r.value, "granted", (double)prize);
    cJSON_AddBoolToObject(r.value, "won", won);
    cJSON_AddNumberToObject(r.value, "ready", ready);
    return true;
}

// The wait a slot keeps after a battle of a game row, from the crowns held after it, under the
// wait settings of the remote configuration: the slot's next battle starts at `until`.
bool SqliteStore::start_wait(CloudResult &r, const std::string &uid, int64_t slot, int row, int64_t held_crowns,
                             double *until) {
    BattleWaitSettings settings = {1800, 1800, 25, 100};
    cJSON *config = merged_config();
    // Zero or a non-number keeps the default, as the game takes the configuration.
    auto setting = [config](const char *key, int *value) {
        const cJSON *v = child_of(config, key);
        if (cJSON_IsNumber(v) && v->valuedouble >= -2147483648.0 && v->valuedouble <= 2147483647.0 &&
            (int)v->valuedouble != 0)
            *value = (int)v->valuedouble;
    };
    setting("fight_timer_seconds", &settings.seconds);
    setting("fight_timer_game_specific_seconds", &settings.game_seconds);
    setting("fight_timer_crown_limit_min", &settings.crown_limit_min);
    setting("fight_timer_crown_limit_max", &settings.crown_limit_max);
    cJSON_Delete(config);
    int held = held_crowns > INT_MAX ? INT_MAX : (int)held_crowns;
    *until = now() + battle_wait_seconds(row, held, settings);
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO battle_waits(uid, slot, until) VALUES(?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    sqlite3_bind_double(s, 3, *until);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// Runs a statement that changes one slot's row (its uid and slot bound in that order).
bool SqliteStore::slot_step(CloudResult &r, const char *sql, const std::string &uid, int64_t slot) {
    sqlite3_stmt *s = statement(sql);
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// 1 with the seconds left when the slot waits, 0 when it does not, -1 on failure.
int SqliteStore::wait_left(CloudResult &r, const std::string &uid, int64_t slot, double *left) {
    sqlite3_stmt *s = statement("SELECT until FROM battle_waits WHERE uid = ? AND slot = ?");
    if (!s) return (sql_failed(r, SQLITE_ERROR), -1);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return (sql_failed(r, rc), -1);
    *left = rc == SQLITE_ROW ? sqlite3_column_double(s, 0) - now() : 0;
    sqlite3_reset(s);
    return *left > 0 ? 1 : 0;
}

// "end_battle_wait": the slot's wait ends now for its gems (6 an hour, a gem for each started
// tenth of one), never more than the `price` the player was shown. A slot that no longer waits
// costs nothing.
bool SqliteStore::end_battle_wait(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot, shown, gold;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot) || !whole_arg(args, "price", 0, 1000000, &shown))
        return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the slot and the price shown");
    double left;
    int waiting = wait_left(r, uid, slot, &left);
    if (waiting < 0) return false;
    int64_t price = waiting ? battle_unlock_price(left > 1e9 ? 1000000000 : (int)std::ceil(left)) : 0;
    if (price > shown) return fail(r, CLOUD_DENIED, "The wait is longer than the price shown");
    if (!apply_add(r, "", "users/" + uid + "/gold", -price, &gold)) return false;
    if (!slot_step(r, "DELETE FROM battle_waits WHERE uid = ? AND slot = ?", uid, slot)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    cJSON_AddNumberToObject(r.value, "price", (double)price);
    return true;
}

// "skip_battle": the slot's opponent in a battle game is dropped for gems (5, and one for each
// arena of the crowns held), and the slot waits as after a battle of that game. A battle the slot
// had started counts as lost, and the wait is its game's, whatever game the call names. A slot
// that already waits cannot skip.
bool SqliteStore::skip_battle(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot, gold;
    std::string game = text_arg(args, "game");
    int row = -1;
    for (int i = 0; i < BATTLE_ARENA_COUNT; i++)
        if (game == battle_games[i].id) row = i;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot) || row < 0)
        return fail(r, CLOUD_INVALID_ARGUMENT, "Not a battle");
    double left;
    int waiting = wait_left(r, uid, slot, &left);
    if (waiting < 0) return false;
    if (waiting) return fail(r, CLOUD_DENIED, "The slot is waiting for its next battle");
    int64_t held;
    sqlite3_stmt *s = statement("SELECT loss, game FROM battles WHERE uid = ? AND slot = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sql_failed(r, rc);
    int64_t loss = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    if (rc == SQLITE_ROW) row = sqlite3_column_int(s, 1);
    sqlite3_reset(s);
    if (row < 0 || row >= BATTLE_ARENA_COUNT) return fail(r, CLOUD_INTERNAL, "A battle of no game");
    if (!pay_crowns(r, uid, loss, &held)) return false;
    if (!slot_step(r, "DELETE FROM battles WHERE uid = ? AND slot = ?", uid, slot)) return false;
    int64_t price = std::min<int64_t>(held, INT_MAX) / 100 + 5;
    if (!apply_add(r, "", "users/" + uid + "/gold", -price, &gold)) return false;
    double ready;
    if (!start_wait(r, uid, slot, row, held, &ready)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    cJSON_AddNumberToObject(r.value, "price", (double)price);
    cJSON_AddNumberToObject(r.value, "ready", ready);
    cJSON_AddNumberToObject(r.value, "crowns", (double)held);
    return true;
}
