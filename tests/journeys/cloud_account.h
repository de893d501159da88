// The account a documents folder signs in with: its saved sign-in and the store's account for it.
#pragma once
#include <sodium.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "engine/util.h"

namespace journey {

// A file's bytes, "" when it cannot be read.
inline std::string read_text(const std::string &path) {
    size_t length = 0;
    uint8_t *data = util_read_file(path.c_str(), &length);
    std::string text(data ? (const char *)data : "", data ? length : 0);
    free(data);
    return text;
}

// The account a saved sign-in opens in the store `database`, "" when it opens none (the store
// keeps a sign-in's hash, as a refresh token of kind 2).
inline std::string account_of(const std::string &database, const std::string &session) {
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, (const unsigned char *)session.data(), session.size(), nullptr, 0);
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    std::string uid;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT uid FROM tokens JOIN accounts USING(uid) WHERE hash = ? AND kind = 2", -1, &s,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_blob(s, 1, hash, sizeof hash, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW) uid = (const char *)sqlite3_column_text(s, 0);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return uid;
}

}  // namespace journey
