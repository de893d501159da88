// File storage: who may send and get which file, and the transfers themselves.
#include <sodium.h>
#include <sqlite3.h>
#include <cerrno>

#include <sys/stat.h>
#include <vector>

#include "engine/render/thumb.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "online/battle.h"
#include "online/cloudstore_sqlite.h"
#include "world/gamefile.h"
#include "world/leveltable.h"
#include "world/library.h"

bool game_file_readable(const uint8_t *data, size_t length) {
    uint8_t error = 0;
    GameFile *file = gamefile_read_memory(data, length, &error);
    gamefile_free(file);
    return file != nullptr;
}

bool builtin_game(const std::string &game) {
    for (int i = 0; i < quest_game_count; i++)
        if (game == quest_game_ids[i]) return true;
    for (int i = 0; i < BATTLE_GAME_COUNT; i++)
        if (game == battle_games[i].id) return true;
    for (int i = 0; i < DAILY_DAYS; i++)
        if (game == daily_table[i].game) return true;
    return false;
}

namespace {

// Whether the game reads the bytes as a thumbnail: a 256 x 256 picture followed by its trailer.
bool thumbnail_readable(const uint8_t *data, size_t length) {
    ThumbTrailer trailer;
    if (!thumb_parse_trailer(data, length, &trailer)) return false;
    uint8_t *pixels = thumb_decode_image(data, trailer.image_length);
    free(pixels);
    return pixels != nullptr;
}

}  // namespace

// The game a shared file belongs to: games<sfx>/<id> and images<sfx>/<id>.webp; empty for others.
static std::string shared_file_game(const std::vector<std::string> &keys) {
    if (keys.size() != 2) return "";
    const std::string &root = keys[0];
    if (root == "games" || root == "games4review") return keys[1];
    if (root == "images" || root == "images4review") {
        size_t dot = keys[1].size() >= 5 ? keys[1].size() - 5 : 0;
        return keys[1].compare(dot, std::string::npos, ".webp") == 0 ? keys[1].substr(0, dot) : "";
    }
    return "";
}

// Who may read and write which file of `size` bytes, and how large it may be (*limit, for writes):
// games4review/<id> and images4review/<id>.webp, the copies for review, are written by the game's
// creator alone (the account that first published the id) and read by it and the moderators;
// games/<id> and images/<id>.webp, the approved copies every player gets, are read by all and
// written only by a moderator's approval (approve_game); bugs/<game>/<uid> is one reporter's
// report; dbs/<uid> the account's backup. A banned account uploads no game, image or report.
bool SqliteStore::storage_allowed(CloudResult &r, const std::string &uid, const std::string &path, bool write,
                                  const std::string &uid_metadata, size_t *limit, size_t size) {
    std::vector<std::string> keys = split_path(path);
    const char *denied = "Permission denied";
    const std::string &root = keys[0];
    if (root == "dbs") {
        if (limit) *limit = BACKUP_SIZE_LIMIT;
        return keys.size() == 2 && keys[1] == uid ? true : fail(r, CLOUD_DENIED, denied);
    }
    std::string game = shared_file_game(keys);
    bool review = root == "games4review" || root == "images4review";
    if (!write) {
        if (game.empty()) return fail(r, CLOUD_DENIED, denied);
        if (!review) return true;
        int may = moderator(r, uid);
        if (may < 0) return false;
        if (may) return true;
        int own = creator(r, game, uid);
        return own > 0 ? true : own < 0 ? false : fail(r, CLOUD_DENIED, "The game is in review");
    }
    if (!game.empty() && !review) return fail(r, CLOUD_DENIED, "A game is published for review first");
    if (uid_metadata != uid) return fail(r, CLOUD_DENIED, denied);
    if (root == "bugs") {
        if (keys.size() != 3 || !library_is_game_id(keys[1].c_str()) || keys[2] != uid)
            return fail(r, CLOUD_DENIED, denied);
        if (limit) *limit = GAME_SIZE_LIMIT;
    } else if (library_is_game_id(game.c_str())) {
        if (builtin_game(game)) return fail(r, CLOUD_DENIED, "The id is a built-in game's");
        if (limit) *limit = root[0] == 'i' ? IMAGE_SIZE_LIMIT : GAME_SIZE_LIMIT;
    } else {
        return fail(r, CLOUD_DENIED, denied);
    }
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    if (root == "bugs") return report_allowed(r, uid, path, keys[1], size);
    sqlite3_stmt *s = statement("SELECT uid FROM creators WHERE game = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, game);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        bool creator = uid == (const char *)sqlite3_column_text(s, 0);
        sqlite3_reset(s);
        return creator ? true : fail(r, CLOUD_DENIED, "The game belongs to another creator");
    }
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    // A new id: an account holds only so many games that no moderator approved yet.
    s = statement("SELECT count(*) FROM creators c WHERE uid = ? AND NOT EXISTS"
                  " (SELECT 1 FROM files f WHERE f.path = 'games/' || c.game)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    if ((rc = sqlite3_step(s)) != SQLITE_ROW) return sql_failed(r, rc);
    int waiting = sqlite3_column_int(s, 0);
    sqlite3_reset(s);
    if (waiting >= REVIEW_GAME_LIMIT) return fail(r, CLOUD_DENIED, "Too many games wait for review");
    s = statement("INSERT INTO creators(game, uid) VALUES(?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, game);
    bind_text(s, 2, uid);
    rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// A bug report is of a game players can have (approved, or built in: the detail offers a report of
// a shipped file it cannot read), or of one in review (a moderator reports what fails to load, and
// only those who may download it, its moderators and creator, report it), and an account's
// reports together stay within their bound, the new one's bytes counted (size) and the report it
// replaces not.
bool SqliteStore::report_allowed(CloudResult &r, const std::string &uid, const std::string &path, const std::string &game,
                                 size_t size) {
    int published = game_known(r, game);
    if (published < 0) return false;
    sqlite3_stmt *s;
    int rc;
    if (!published) {
        s = statement("SELECT 1 FROM files WHERE path = ?");
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, "games4review/" + game);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? fail(r, CLOUD_DENIED, "No such game") : sql_failed(r, rc);
        int may = moderator(r, uid), own = may ? 0 : creator(r, game, uid);
        if (may < 0 || own < 0) return false;
        if (!may && !own) return fail(r, CLOUD_DENIED, "The game is in review");
    }
    s = statement("SELECT count(*), coalesce(sum(length(data)), 0) FROM files WHERE path LIKE 'bugs/%/' || ?1"
                  " AND path >= 'bugs/' AND path < 'bugs0' AND path <> ?2");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    bind_text(s, 2, path);
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return sql_failed(r, rc);
    int64_t count = sqlite3_column_int64(s, 0), bytes = sqlite3_column_int64(s, 1);
    sqlite3_reset(s);
    if (count >= REPORT_LIMIT || bytes + (int64_t)size > REPORT_BYTES_LIMIT) return fail(r, CLOUD_DENIED, "Too many bug reports");
    return true;
}

// Whether the account may write a file of `size` bytes at the path, in the open transaction (which
// it may write to: a new game's creator); *limit is the path's bound.
bool SqliteStore::upload_allowed(CloudResult &r, const std::string &uid, const std::string &remote_path,
                                 const std::string &uid_metadata, size_t size, size_t *limit) {
    if (!storage_allowed(r, uid, remote_path, true, uid_metadata, limit, size)) return false;
    return size <= *limit ? true : fail(r, CLOUD_INVALID_ARGUMENT, "The file is too large");
}

// Checked on the worker, the file read (and a game checked) on the file thread, stored on the
// worker again: the account's next transfer starts once this one is stored.
void SqliteStore::upload(const std::string &id_token, const std::string &remote_path, const std::string &local_path,
                         const std::string &uid_metadata, CloudDone done) {
    moving();
    post([this, id_token, remote_path, local_path, uid_metadata, done]() mutable {
        auto result = std::make_shared<std::unique_ptr<CloudResult>>(std::make_unique<CloudResult>());
        CloudResult &r = **result;
        auto end = [this, done, result](bool stored, const std::string &uid) mutable {
            finish(done, std::move(*result));
            if (stored) next_in_line(uid);
            moved();
        };
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return end(false, uid);
        if (!cloudstore_storage_path_is_valid(remote_path)) return fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path"), end(false, uid);
        struct stat info;
        if (stat(local_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return fail(r, CLOUD_INVALID_ARGUMENT, "The file to upload cannot be read"), end(false, uid);
        // Refused at once when the rules refuse it, before any byte is read (a huge file never is).
        size_t limit = 0;
        if (!begin(r)) return end(false, uid);
        bool allowed = upload_allowed(r, uid, remote_path, uid_metadata, (size_t)info.st_size, &limit);
        rollback();
        if (!allowed) return end(false, uid);
        in_line(uid, [this, uid, remote_path, local_path, uid_metadata, limit, result, end]() mutable {
            move([this, uid, remote_path, local_path, uid_metadata, limit, result, end]() mutable {
                if (options_.file_gate) options_.file_gate();
                CloudResult &r = **result;
                auto data = std::shared_ptr<uint8_t>(nullptr, free);
                size_t length = 0;
                // The size is checked before the file is read, so a huge file is never held in memory.
                struct stat info;
                if (stat(local_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                    fail(r, CLOUD_INVALID_ARGUMENT, "The file to upload cannot be read");
                } else if ((uint64_t)info.st_size > limit) {
                    fail(r, CLOUD_INVALID_ARGUMENT, "The file is too large");
                } else {
                    errno = 0;
                    data.reset(util_read_file(local_path.c_str(), &length, limit), free);
                    if (!data && errno == EFBIG) fail(r, CLOUD_INVALID_ARGUMENT, "The file is too large");
                    else if (!data) fail(r, CLOUD_INVALID_ARGUMENT, "The file to upload cannot be read");
                    else if (length > limit) fail(r, CLOUD_INVALID_ARGUMENT, "The file is too large");
                    // A copy for review is what a moderator approves and players then get: a game file.
                    else if (remote_path.compare(0, 13, "games4review/") == 0 && !game_file_readable(data.get(), length))
                        fail(r, CLOUD_INVALID_ARGUMENT, "The file is not a game");
                    else if (remote_path.compare(0, 14, "images4review/") == 0 && !thumbnail_readable(data.get(), length))
                        fail(r, CLOUD_INVALID_ARGUMENT, "The file is not a picture");
                }
                post([this, uid, remote_path, uid_metadata, result, end, data, length]() mutable {
                    CloudResult &r = **result;
                    size_t limit = 0;
                    if (r.error || !begin_as(r, uid)) return end(true, uid);
                    // The rules again, as they stand now (an account's other reports may have grown).
                    if (!upload_allowed(r, uid, remote_path, uid_metadata, length, &limit)) return rollback(), end(true, uid);
                    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO files(path, data, owner, uid_meta, updated) VALUES(?, ?, ?, ?, ?)");
                    int rc = SQLITE_ERROR;
                    if (s) {
                        bind_text(s, 1, remote_path);
                        sqlite3_bind_blob(s, 2, data.get() ? (const void *)data.get() : "", (int)length, SQLITE_STATIC);
                        bind_text(s, 3, uid);
                        if (!uid_metadata.empty()) bind_text(s, 4, uid_metadata);
                        sqlite3_bind_double(s, 5, now());
                        rc = sqlite3_step(s);
                        sqlite3_reset(s);
                        sqlite3_clear_bindings(s);
                    }
                    if (rc != SQLITE_DONE) sql_failed(r, rc), rollback();
                    else commit(r);
                    end(true, uid);
                });
            });
        });
    });
}

// Checked on the worker, the stored bytes read there, the file written on the file thread: the
// account's next transfer starts once this one is written.
void SqliteStore::download(const std::string &id_token, const std::string &remote_path, const std::string &local_path,
                           CloudDone done) {
    moving();
    post([this, id_token, remote_path, local_path, done]() mutable {
        auto result = std::make_shared<std::unique_ptr<CloudResult>>(std::make_unique<CloudResult>());
        CloudResult &r = **result;
        std::string uid;
        bool allowed = authenticate(r, id_token, &uid) &&
                       (cloudstore_storage_path_is_valid(remote_path) ? true : fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path")) &&
                       storage_allowed(r, uid, remote_path, false, "", nullptr);
        if (!allowed) {
            finish(done, std::move(*result));
            return moved();
        }
        in_line(uid, [this, uid, remote_path, local_path, done, result]() mutable {
            CloudResult &r = **result;
            auto data = std::make_shared<std::string>();
            sqlite3_stmt *s = statement("SELECT data FROM files WHERE path = ?");
            int rc = SQLITE_ERROR;
            if (s) {
                bind_text(s, 1, remote_path);
                rc = sqlite3_step(s);
                if (rc == SQLITE_ROW && sqlite3_column_bytes(s, 0) > 0)
                    data->assign((const char *)sqlite3_column_blob(s, 0), (size_t)sqlite3_column_bytes(s, 0));
                sqlite3_reset(s);
            }
            if (rc == SQLITE_DONE) fail(r, CLOUD_NOT_FOUND, "Object does not exist at location");
            else if (rc != SQLITE_ROW) sql_failed(r, rc);
            if (r.error) {
                finish(done, std::move(*result));
                next_in_line(uid);
                return moved();
            }
            bool review = remote_path.compare(0, 13, "games4review/") == 0 || remote_path.compare(0, 14, "images4review/") == 0;
            int reviewing = review ? moderator(r, uid) : 0;
            keep_time();  // the reply leaves from the file thread
            // One copy of an account's files in memory at a time: its next transfer waits for this write.
            move([this, uid, remote_path, local_path, done, result, data, reviewing]() mutable {
                if (options_.file_gate) options_.file_gate();
                if (!library_write_game_file(local_path.c_str(), data->data(), data->size()))
                    fail(**result, CLOUD_INTERNAL, "The downloaded file cannot be written");
                // What a moderator got is what its approval publishes: recorded before the reply,
                // so the approval that follows it finds the record.
                if (reviewing > 0 && !(*result)->error) {
                    auto hash = std::make_shared<std::string>(32, '\0');
                    crypto_generichash((unsigned char *)&(*hash)[0], 32, (const unsigned char *)data->data(), data->size(), nullptr, 0);
                    post([this, uid, remote_path, hash] { note_review(uid, remote_path, *hash); });
                }
                complete(std::move(done), std::move(*result));
                post([this, uid] { next_in_line(uid); });
                moved();
            });
        });
    });
}
