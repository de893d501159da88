// What a journey finds before its first start and reads back afterwards: a progress database made
// from the shipped one, and the player's gem balance on the embedded server.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include <cjson/cJSON.h>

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

// The gem balance of the only player on the server (-1 when there is none).
inline double server_gold(const std::string &docs) {
    return server_sql_number(docs, "SELECT num FROM nodes WHERE parent LIKE 'users/%' AND key = 'gold'");
}

}  // namespace journey
