// Boards: what a level's entries may hold, from the kinds its approved file can score.
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "online/cloudstore_sqlite.h"
#include "world/gamefile.h"

// The kinds a level of a game can score (limits/<game>/<level> {"kinds": bits}, read from the
// approved file): -1 when no moderator approved the game. A copy still in review bounds nothing:
// its creator may change it at will. An approved file the server's own publishing stored has its
// kinds read on first use. A built-in game keeps no boards (the game asks none of them), whatever
// file was once approved under its id before ids were reserved.
int SqliteStore::level_kinds(CloudResult &r, const std::string &game, const std::string &level) {
    if (builtin_game(game)) return -1;
    for (int pass = 0; pass < 2; pass++) {
        int published = game_published(r, game);
        if (published <= 0) return published < 0 ? -2 : -1;
        cJSON *limits = read_node("limits/" + game + "/" + level);
        const cJSON *k = child_of(limits, "kinds");
        int kinds = cJSON_IsNumber(k) ? (int)k->valuedouble & RANKED_KINDS : -1;
        cJSON_Delete(limits);
        if (kinds >= 0 || pass) return kinds;
        sqlite3_stmt *s = statement("SELECT data FROM files WHERE path = ?");
        if (!s) return sql_failed(r, SQLITE_ERROR), -2;
        bind_text(s, 1, "games/" + game);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return -1;
        if (rc != SQLITE_ROW) return sql_failed(r, rc), -2;
        std::vector<uint8_t> data((const uint8_t *)sqlite3_column_blob(s, 0),
                                  (const uint8_t *)sqlite3_column_blob(s, 0) + sqlite3_column_bytes(s, 0));
        sqlite3_reset(s);
        if (!record_level_kinds(r, game, data.data(), data.size())) return -2;
    }
    return -1;
}

// {"s": best, "n": nickname, "t": seconds}: the best lies within what the level allows: a value
// the Set Score block takes, of a kind the level's blocks can give in the game's published file.
// A level that ranks no value has no entries, and one that only times has no time of 0 (as the
// game reads it, in single precision). The time is the player's clock in whole seconds since 1970,
// within 32 bits. The name is the one the account holds.
bool SqliteStore::score_entry_allowed(CloudResult &r, const std::string &uid, const std::string &board,
                                      const cJSON *entry) {
    const cJSON *s = child_of(entry, "s"), *n = child_of(entry, "n"), *t = child_of(entry, "t");
    if (!cJSON_IsObject(entry) || cJSON_GetArraySize(entry) != 3 || !cJSON_IsNumber(s) || !cJSON_IsString(n) ||
        !cJSON_IsNumber(t) || !is_whole(t->valuedouble) || t->valuedouble < 0 || t->valuedouble >= ENTRY_TIME_BOUND)
        return fail(r, CLOUD_DENIED, "Not a score entry");
    double best = s->valuedouble;
    std::vector<std::string> keys = split_path(board);
    int kinds = level_kinds(r, keys[2], keys[3]);
    if (kinds == -2) return false;
    if (kinds < 0) return fail(r, CLOUD_DENIED, "The game is not published");
    bool times_only = kinds && !(kinds & ~TIME_KINDS);
    if (!kinds || !(best >= 0 && best <= SCORE_BOUND) || (times_only && !((float)best > 0)))
        return fail(r, CLOUD_DENIED, "The score is outside the level's bounds");
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    cJSON *nick = read_node("users/" + uid + "/nick");
    bool own = is_text(nick, n->valuestring);
    cJSON_Delete(nick);
    if (!own || !holds_name(uid, n->valuestring)) return fail(r, CLOUD_DENIED, "The name is not this player's nickname");
    return true;
}

// The kinds each level of an approved game can score, read from the file the players get; a level
// past the game's last scores nothing, and so does every level of a file the game cannot read (no
// one can play it). Entries the file no longer allows go.
bool SqliteStore::record_level_kinds(CloudResult &r, const std::string &game, const uint8_t *data, size_t length) {
    if (!delete_node(r, "limits/" + game)) return false;
    uint8_t masks[BOARD_LEVELS];
    memset(masks, 0, sizeof masks);
    uint8_t error = 0;
    if (GameFile *file = gamefile_read_memory(data, length, &error)) {
        gamefile_level_score_kinds(file, masks, BOARD_LEVELS);
        gamefile_free(file);
    }
    for (int i = 0; i < BOARD_LEVELS; i++) {
        cJSON *record = cJSON_CreateObject();
        cJSON_AddNumberToObject(record, "kinds", masks[i] & RANKED_KINDS);
        bool ok = write_node(r, "limits/" + game + "/" + std::to_string(i), record);
        cJSON_Delete(record);
        if (!ok) return false;
    }
    return prune_boards(r, game, masks);
}

// Removes the entries (and the player counts they made) that a level's kinds no longer allow: all
// of a level that ranks nothing, the times of 0 of one that only times. The players they counted
// are counted afresh when they score there again.
bool SqliteStore::prune_boards(CloudResult &r, const std::string &game, const uint8_t *masks) {
    for (int i = 0; i < BOARD_LEVELS; i++) {
        int kinds = masks[i] & RANKED_KINDS;
        std::string level = game + "/" + std::to_string(i);
        if (!kinds) {
            if (!delete_node(r, "score/all/" + level) || !delete_node(r, "scores/all/" + level)) return false;
            sqlite3_stmt *s = statement("DELETE FROM grants WHERE what = ?");
            if (!s) return sql_failed(r, SQLITE_ERROR);
            bind_text(s, 1, "player/" + level);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) return sql_failed(r, rc);
            continue;
        }
        if (kinds & ~TIME_KINDS) continue;
        sqlite3_stmt *s = statement("SELECT parent FROM nodes WHERE key = 's' AND rtrim(parent, replace(parent, '/', '')) = ?"
                                    " AND num <= 0");
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, "score/all/" + level + "/");
        std::vector<std::string> entries;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) entries.push_back((const char *)sqlite3_column_text(s, 0));
        if (rc != SQLITE_DONE) return sql_failed(r, rc);
        for (const std::string &entry : entries) {
            int64_t count;
            CloudResult scratch;
            if (!delete_node(r, entry)) return false;
            if (!apply_add(scratch, "", "scores/all/" + level, -1, &count) && scratch.error != CLOUD_INSUFFICIENT)
                return fail(r, scratch.error, scratch.message.c_str());
            sqlite3_stmt *g = statement("DELETE FROM grants WHERE uid = ? AND what = ?");
            if (!g) return sql_failed(r, SQLITE_ERROR);
            bind_text(g, 1, last_key(entry));
            bind_text(g, 2, "player/" + level);
            if ((rc = sqlite3_step(g)) != SQLITE_DONE) return sql_failed(r, rc);
        }
    }
    return true;
}
