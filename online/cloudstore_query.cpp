// Ordered queries: one page of a node's children at a time.
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "online/cloudstore_sqlite.h"

// The children of path in key order, at most `limit`, from the lowest (or the highest when
// from_top, then highest first) within the query's key bounds. Each child is one seek in an index,
// so a node of many children costs no more than the page asked for: a leaf child by the primary
// key, an object child by the index of parents with '/' made the lowest character, where each
// child's rows lie together and in its key's order.
bool SqliteStore::children_by_key(CloudResult &r, const std::string &path, const CloudQuery &q, int limit,
                                  bool from_top, std::vector<std::string> *keys) {
    auto encode = [](std::string text) {
        std::replace(text.begin(), text.end(), '/', '\x01');
        return text;
    };
    const std::string below = encode(path) + '\x01';  // every object child's rows start so
    bool has_low = q.has_start && !q.start_key.empty(), has_high = q.has_end && !q.end_key.empty();
    sqlite3_stmt *leaf = statement(from_top ? "SELECT key FROM nodes WHERE parent = ?1 AND key < ?2 ORDER BY key DESC LIMIT 1"
                                            : "SELECT key FROM nodes WHERE parent = ?1 AND key >= ?2 ORDER BY key LIMIT 1");
    sqlite3_stmt *object = statement(
        from_top ? "SELECT replace(parent, '/', char(1)) AS p FROM nodes WHERE p >= ?1 AND p < ?2 ORDER BY p DESC LIMIT 1"
                 : "SELECT replace(parent, '/', char(1)) AS p FROM nodes WHERE p >= ?1 AND p < ?2 ORDER BY p LIMIT 1");
    if (!leaf || !object) return sql_failed(r, SQLITE_ERROR);
    // The bounds still open, for leaf keys and for the object rows: upward inclusive lower ones,
    // downward exclusive upper ones ("\xff" is past every key).
    std::string leaf_bound, object_bound;
    if (!from_top) {
        leaf_bound = has_low ? q.start_key : "";
        object_bound = below + encode(leaf_bound);
    } else if (!has_high) {
        leaf_bound = "\xff";
        object_bound = below + leaf_bound;
    } else {
        // A child's rows are below + key, alone or followed by '\x01'; all lie before + '\x02'.
        leaf_bound = q.end_before ? q.end_key : q.end_key + '\x01';
        object_bound = below + encode(q.end_key) + (q.end_before ? "" : "\x02");
    }
    const std::string object_end = encode(path) + '\x02';
    while ((int)keys->size() < limit) {
        std::string next_leaf, next_object;
        bool found_leaf = false, found_object = false;
        sqlite3_reset(leaf);
        bind_text(leaf, 1, path);
        bind_text(leaf, 2, leaf_bound);
        int rc = sqlite3_step(leaf);
        if (rc == SQLITE_ROW) found_leaf = true, next_leaf = (const char *)sqlite3_column_text(leaf, 0);
        else if (rc != SQLITE_DONE) return sql_failed(r, rc);
        sqlite3_reset(object);
        bind_text(object, 1, from_top ? below : object_bound);
        bind_text(object, 2, from_top ? object_bound : object_end);
        rc = sqlite3_step(object);
        if (rc == SQLITE_ROW) {
            std::string p = (const char *)sqlite3_column_text(object, 0);
            next_object = p.substr(below.size(), p.find('\x01', below.size()) - below.size());
            found_object = true;
        } else if (rc != SQLITE_DONE) {
            return sql_failed(r, rc);
        }
        if (!found_leaf && !found_object) break;
        std::string key = !found_object ? next_leaf : !found_leaf ? next_object
                          : from_top ? std::max(next_leaf, next_object) : std::min(next_leaf, next_object);
        if (!from_top && has_high && (q.end_before ? key >= q.end_key : key > q.end_key)) break;
        if (from_top && has_low && key < q.start_key) break;
        keys->push_back(key);
        leaf_bound = from_top ? key : key + '\x01';
        object_bound = below + encode(key) + (from_top ? "" : "\x02");
    }
    sqlite3_reset(leaf);
    sqlite3_reset(object);
    return true;
}

// A page holds no more than a read may: its children's leaves are counted (each no further than
// what is left of the bound) before any is read, and a page past the bound is refused whole.
bool SqliteStore::page_within_bounds(CloudResult &r, const std::string &path, const std::vector<std::string> &keys) {
    int left = READ_LEAF_LIMIT;
    for (const std::string &key : keys) {
        int leaves = count_leaves(r, path + "/" + key, left + 1);
        if (leaves < 0) return false;
        left -= std::max(leaves, 1);  // a leaf child is one
        if (left < 0) return fail(r, CLOUD_INVALID_ARGUMENT, "The children are too large to read at once");
    }
    return true;
}

bool SqliteStore::run_query(CloudResult &r, const std::string &path, const CloudQuery &q) {
    if (q.limit_first < 0 || q.limit_last < 0 || (q.limit_first && q.limit_last))
        return fail(r, CLOUD_INVALID_ARGUMENT, "A query takes one limit");
    if (q.limit_first > QUERY_LIMIT || q.limit_last > QUERY_LIMIT)
        return fail(r, CLOUD_INVALID_ARGUMENT, "A query returns at most 100 children");
    bool unlimited = !q.limit_first && !q.limit_last;
    // Without a limit one more than the most is read, to tell a full reply from a cut one.
    int limit = q.limit_first ? q.limit_first : q.limit_last ? q.limit_last : QUERY_LIMIT + 1;
    bool from_top = q.limit_last > 0;
    std::vector<std::string> keys;  // children in ascending order

    if (q.order == CloudQuery::BY_KEY) {
        if (!children_by_key(r, path, q, limit, from_top, &keys)) return false;
        if (unlimited && (int)keys.size() > QUERY_LIMIT)
            return fail(r, CLOUD_INVALID_ARGUMENT, "A query without a limit would return more than 100 children");
        if (from_top) std::reverse(keys.begin(), keys.end());
    } else {
        // One statement per shape, so each is prepared once. ?1 path, ?2/?3 start value and key,
        // ?4/?5 end value and key, ?6 limit, ?7 the ordering child.
        bool by_child = q.order == CloudQuery::BY_CHILD;
        std::string sql = by_child
            ? "SELECT substr(parent, length(?1) + 2) AS k, num FROM nodes WHERE key = ?7 AND"
              " rtrim(parent, replace(parent, '/', '')) = ?1 || '/' AND num IS NOT NULL"
            : "SELECT key AS k, num FROM nodes WHERE parent = ?1 AND num IS NOT NULL";
        if (q.has_start) sql += " AND (num > ?2 OR (num = ?2 AND k >= ?3))";
        if (q.has_end && q.end_before) sql += " AND (num < ?4 OR (num = ?4 AND k < ?5))";
        else if (q.has_end) sql += " AND (num < ?4 OR (num = ?4 AND (?5 = '' OR k <= ?5)))";
        // Children share the prefix, so their parents order as their keys do and the index serves.
        if (by_child) sql += from_top ? " ORDER BY num DESC, parent DESC" : " ORDER BY num, parent";
        else sql += from_top ? " ORDER BY num DESC, k DESC" : " ORDER BY num, k";
        sql += " LIMIT ?6";
        sqlite3_stmt *s = statement(sql.c_str());
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, path);
        sqlite3_bind_double(s, 2, q.start);
        bind_text(s, 3, q.start_key);
        sqlite3_bind_double(s, 4, q.end);
        bind_text(s, 5, q.end_key);
        sqlite3_bind_int(s, 6, limit);
        if (by_child) bind_text(s, 7, q.child);
        int rc;
        std::vector<std::pair<std::string, cJSON *>> rows;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string key = (const char *)sqlite3_column_text(s, 0);
            cJSON *value = nullptr;
            if (!by_child) value = sqlite3_column_type(s, 1) == SQLITE_INTEGER
                                       ? cJSON_CreateNumber((double)sqlite3_column_int64(s, 1))
                                       : cJSON_CreateNumber(sqlite3_column_double(s, 1));
            rows.emplace_back(key, value);
        }
        if (rc != SQLITE_DONE || (unlimited && (int)rows.size() > QUERY_LIMIT)) {
            for (auto &row : rows) cJSON_Delete(row.second);
            return rc != SQLITE_DONE ? sql_failed(r, rc)
                                     : fail(r, CLOUD_INVALID_ARGUMENT, "A query without a limit would return more than 100 children");
        }
        if (from_top) std::reverse(rows.begin(), rows.end());
        std::vector<std::string> objects;
        for (auto &row : rows)
            if (!row.second) objects.push_back(row.first);
        if (!page_within_bounds(r, path, objects)) {
            for (auto &row : rows) cJSON_Delete(row.second);
            return false;
        }
        r.value = cJSON_CreateObject();
        for (auto &row : rows) {
            cJSON *value = row.second ? row.second : read_node(path + "/" + row.first);
            cJSON_AddItemToObject(r.value, row.first.c_str(), value ? value : cJSON_CreateNull());
        }
        return true;
    }
    if (!page_within_bounds(r, path, keys)) return false;
    r.value = cJSON_CreateObject();
    for (const std::string &key : keys) {
        cJSON *value = read_node(path + "/" + key);
        cJSON_AddItemToObject(r.value, key.c_str(), value ? value : cJSON_CreateNull());
    }
    return true;
}

void SqliteStore::query(const std::string &id_token, const std::string &path, const CloudQuery &query,
                        CloudDone done) {
    run(std::move(done), [this, id_token, path, query](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!cloudstore_path_is_valid(path)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        if (query.order == CloudQuery::BY_CHILD && !cloudstore_path_is_valid(query.child))
            return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        if (!read_allowed(split_path(path), uid)) return (void)fail(r, CLOUD_DENIED, "Permission denied");
        run_query(r, path, query);
    });
}
