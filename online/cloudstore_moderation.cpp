// Moderation: who moderates and who is banned, and a moderator's approval of the copies it
// reviewed.
#include <cjson/cJSON.h>
#include <sodium.h>
#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "online/cloudstore_sqlite.h"
#include "world/library.h"

// 1 when the account moderates (mods/<uid> holds anything, set by the server), 0 when not.
int SqliteStore::moderator(CloudResult &, const std::string &uid) {
    cJSON *mod = read_node("mods/" + uid);
    int is = exists(mod) ? 1 : 0;
    cJSON_Delete(mod);
    return is;
}

// 1 when bans/<uid> holds anything, 0 when not.
int SqliteStore::banned(CloudResult &, const std::string &uid) {
    cJSON *ban = read_node("bans/" + uid);
    int is = exists(ban) ? 1 : 0;
    cJSON_Delete(ban);
    return is;
}

// 1 when the copy at path is absent or holds the bytes the moderator downloaded, 0 when it holds
// others (or the moderator never downloaded it), -1 on failure.
int SqliteStore::reviewed_as_is(CloudResult &r, const std::string &uid, const std::string &path) {
    sqlite3_stmt *s = statement("SELECT f.data, v.hash FROM files f LEFT JOIN reviews v ON v.uid = ?2 AND v.path = f.path"
                                " WHERE f.path = ?1");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, path);
    bind_text(s, 2, uid);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return 1;
    if (rc != SQLITE_ROW) return sql_failed(r, rc), -1;
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, (const unsigned char *)sqlite3_column_blob(s, 0),
                       (size_t)sqlite3_column_bytes(s, 0), nullptr, 0);
    bool same = sqlite3_column_bytes(s, 1) == (int)sizeof hash && !memcmp(sqlite3_column_blob(s, 1), hash, sizeof hash);
    sqlite3_reset(s);
    return same ? 1 : 0;
}

// Records the hash of the copy for review a moderator downloaded (worker thread). A record that
// fails to be written only makes the approval ask for another download.
void SqliteStore::note_review(const std::string &uid, const std::string &path, const std::string &hash) {
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO reviews(uid, path, hash) VALUES(?, ?, ?)");
    if (!s) return;
    bind_text(s, 1, uid);
    bind_text(s, 2, path);
    sqlite3_bind_blob(s, 3, hash.data(), (int)hash.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) fprintf(stderr, "cloud: a review of %s was not recorded\n", path.c_str());
    sqlite3_reset(s);
}

// "approve_game": a moderator's approval makes the game's copies for review the ones every player
// gets, and the boards follow the approved file. It approves the bytes the moderator downloaded:
// a copy sent since (or never downloaded) ends the approval, to be reviewed again.
bool SqliteStore::approve_game(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string game = text_arg(args, "game");
    if (!library_is_game_id(game.c_str())) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a game id");
    int may = moderator(r, uid);
    if (may <= 0) return may < 0 ? false : fail(r, CLOUD_DENIED, "Only a moderator approves a game");
    if (builtin_game(game)) return fail(r, CLOUD_DENIED, "The id is a built-in game's");
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    const std::pair<std::string, std::string> copies[] = {
        {"games/" + game, "games4review/" + game},
        {"images/" + game + ".webp", "images4review/" + game + ".webp"},
    };
    for (const auto &copy : copies) {
        int same = reviewed_as_is(r, uid, copy.second);
        if (same <= 0) return same < 0 ? false : fail(r, CLOUD_DENIED, "The game changed since it was reviewed: review it again");
    }
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO files(path, data, owner, uid_meta, updated)"
                                " SELECT ?1, data, owner, uid_meta, ?3 FROM files WHERE path = ?2");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    for (const auto &copy : copies) {
        sqlite3_reset(s);
        bind_text(s, 1, copy.first);
        bind_text(s, 2, copy.second);
        sqlite3_bind_double(s, 3, now());
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return sql_failed(r, rc);
        if (copy.first[0] == 'g' && sqlite3_changes(db_) == 0) return fail(r, CLOUD_NOT_FOUND, "The game is not in review");
    }
    s = statement("DELETE FROM reviews WHERE path IN (?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, copies[0].second);
    bind_text(s, 2, copies[1].second);
    if (sqlite3_step(s) != SQLITE_DONE) return sql_failed(r, SQLITE_ERROR);
    s = statement("SELECT data FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, "games/" + game);
    if (sqlite3_step(s) != SQLITE_ROW) return sql_failed(r, SQLITE_ERROR);
    std::vector<uint8_t> data((const uint8_t *)sqlite3_column_blob(s, 0),
                              (const uint8_t *)sqlite3_column_blob(s, 0) + sqlite3_column_bytes(s, 0));
    sqlite3_reset(s);
    // A copy sent before review copies had to be games: no player could open it.
    if (!game_file_readable(data.data(), data.size())) return fail(r, CLOUD_INVALID_ARGUMENT, "The game in review cannot be read");
    if (!record_level_kinds(r, game, data.data(), data.size())) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddStringToObject(r.value, "game", game.c_str());
    return true;
}
