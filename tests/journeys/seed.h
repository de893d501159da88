// What a journey finds before its first start and reads back afterwards: a progress database made
// from the shipped one, and the player's gem balance on the embedded server.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <cjson/cJSON.h>

#include "engine/util.h"
#include "online/cloudstore.h"
#include "world/db.h"

namespace journey {

const double CLOCK = 1.8e9;  // the fixed clock's start, 2027-01-15 08:00 UTC

// The shipped progress database, changed by `edit`, as the player's own.
inline void seed_progress(const std::string &docs, const std::function<void(cJSON *)> &edit) {
    cJSON *db = db_read_file((std::string(BLORVEX_BUILD_DIR) + "/assets/db").c_str());
    ASSERT_NE(db, nullptr);
    edit(db);
    ASSERT_TRUE(db_write_file((docs + "/db").c_str(), db, 0));
    cJSON_Delete(db);
}

// Runs one statement on the embedded server's database; a SELECT gives its first number, or
// -1 when it finds no row.
inline double server_sql_number(const std::string &docs, const std::string &sql) {
    sqlite3 *db = nullptr;
    double result = -1;
    if (sqlite3_open((docs + "/cloud.sqlite").c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *q = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db) << ": " << sql;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(q);
            if (rc == SQLITE_ROW) result = sqlite3_column_double(q, 0);
            else EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db) << ": " << sql;
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return result;
}

// Runs statements on the embedded server's database the way the server's own jobs write it.
inline void server_sql(const std::string &docs, const std::string &sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((docs + "/cloud.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// Stores a file in the embedded cloud the way the server's publishing would.
inline void cloud_store_file(const std::string &docs, const std::string &path, const std::string &local) {
    size_t n = 0;
    uint8_t *data = util_read_file(local.c_str(), &n);
    ASSERT_NE(data, nullptr) << local;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((docs + "/cloud.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO files(path, data, owner, uid_meta, updated) VALUES(?, ?, '', '', 0)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(s, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, data, (int)n, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
    free(data);
}

// A player who signed up with an e-mail before the game's first start: the account on the
// embedded cloud and its session where the game keeps it, so that the game starts signed in.
// Gives the account's uid ("" on failure, with the test failed).
inline std::string seed_email_player(const std::string &docs, const std::string &email) {
    CloudStoreOptions options;
    options.database_path = docs + "/cloud.sqlite";
    options.clock = [] { return CLOCK; };
    options.fast_password_hash = true;
    std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(options);
    EXPECT_NE(store, nullptr);
    if (!store) return "";
    CloudSession session;
    int error = -1;
    auto done = [&](CloudResult &r) { error = r.error, session = r.session; };
    store->sign_in_anonymously(done);
    store->flush();
    store->drain();
    EXPECT_EQ(error, CLOUD_OK) << "anonymous sign-in";
    store->link_email(session.id_token, email, "secret12", done);
    store->flush();
    store->drain();
    EXPECT_EQ(error, CLOUD_OK) << "the e-mail linked";
    store->sign_in_email(email, "secret12", done);
    store->flush();
    store->drain();
    EXPECT_EQ(error, CLOUD_OK) << "signed in with the e-mail";
    store.reset();
    std::string path = docs + "/cloud_session";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return "";
    const std::string &token = session.refresh_token;
    EXPECT_EQ(write(fd, token.data(), token.size()), (ssize_t)token.size());
    close(fd);
    return error == CLOUD_OK ? session.uid : "";
}

// The gem balance of the only player on the server (-1 when there is none).
inline double server_gold(const std::string &docs) {
    return server_sql_number(docs, "SELECT num FROM nodes WHERE parent LIKE 'users/%' AND key = 'gold'");
}

}  // namespace journey
