// The tree: each node's leaves as rows, read and written whole.
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "online/cloudstore_sqlite.h"

static cJSON *leaf_value(sqlite3_stmt *s, int column) {
    switch (sqlite3_column_int(s, column)) {
    case LEAF_INT: return cJSON_CreateNumber((double)sqlite3_column_int64(s, column + 1));
    case LEAF_REAL: return cJSON_CreateNumber(sqlite3_column_double(s, column + 1));
    case LEAF_TEXT: return cJSON_CreateString((const char *)sqlite3_column_text(s, column + 2));
    case LEAF_TRUE: return cJSON_CreateTrue();
    case LEAF_FALSE: return cJSON_CreateFalse();
    default: return cJSON_CreateNull();
    }
}

// The node at path as JSON; null when it does not exist.
cJSON *SqliteStore::read_node(const std::string &path) {
    sqlite3_stmt *s = statement("SELECT kind, num, text FROM nodes WHERE parent = ? AND key = ?");
    if (!s) return nullptr;
    bind_text(s, 1, parent_of(path));
    bind_text(s, 2, last_key(path));
    if (sqlite3_step(s) == SQLITE_ROW) return leaf_value(s, 0);

    s = statement("SELECT parent, key, kind, num, text FROM nodes WHERE parent = ?1 OR"
                  " (parent >= ?1 || '/' AND parent < ?1 || '0') ORDER BY parent, key");
    if (!s) return nullptr;
    bind_text(s, 1, path);
    cJSON *root = nullptr;
    // Each object made is found again by its path in one look-up: a walk of its siblings for
    // every row would cost a node of many children their number squared.
    std::unordered_map<std::string, cJSON *> objects;
    std::function<cJSON *(const std::string &)> object_at = [&](const std::string &at) {
        auto found = objects.find(at);
        if (found != objects.end()) return found->second;
        cJSON *made = cJSON_CreateObject();
        cJSON_AddItemToObject(object_at(parent_of(at)), last_key(at).c_str(), made);
        return objects[at] = made;
    };
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!root) objects[path] = root = cJSON_CreateObject();
        cJSON_AddItemToObject(object_at((const char *)sqlite3_column_text(s, 0)), (const char *)sqlite3_column_text(s, 1),
                              leaf_value(s, 2));
    }
    return root;
}

// The leaves under path (a leaf at path itself counts none), counting no further than `most`;
// -1 when the database fails.
int SqliteStore::count_leaves(CloudResult &r, const std::string &path, int most) {
    sqlite3_stmt *s = statement("SELECT count(*) FROM (SELECT 1 FROM nodes WHERE parent = ?1 OR"
                                " (parent >= ?1 || '/' AND parent < ?1 || '0') LIMIT ?2)");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, path);
    sqlite3_bind_int(s, 2, most);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return sql_failed(r, rc), -1;
    int count = sqlite3_column_int(s, 0);
    sqlite3_reset(s);
    return count;
}

bool SqliteStore::delete_node(CloudResult &r, const std::string &path) {
    sqlite3_stmt *s = statement("DELETE FROM nodes WHERE parent = ?1 OR (parent >= ?1 || '/' AND parent < ?1 || '0')");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, path);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    // The node itself as a leaf, and any leaf on the way down, which an object replaces.
    s = statement("DELETE FROM nodes WHERE parent = ? AND key = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    for (std::string p = path; !p.empty(); p = parent_of(p)) {
        sqlite3_reset(s);
        bind_text(s, 1, parent_of(p));
        bind_text(s, 2, last_key(p));
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    return true;
}

bool SqliteStore::insert_value(CloudResult &r, const std::string &path, const cJSON *value) {
    if (!value || cJSON_IsNull(value)) return true;
    if (cJSON_IsObject(value) || cJSON_IsArray(value)) {
        int index = 0;
        for (const cJSON *item = value->child; item; item = item->next, index++) {
            std::string key = cJSON_IsArray(value) ? std::to_string(index) : std::string(item->string ? item->string : "");
            std::string child = path + "/" + key;
            if (key.find('/') != std::string::npos || !cloudstore_path_is_valid(child)) return fail(r, CLOUD_INVALID_ARGUMENT, "A key of the value is not valid");
            if (!insert_value(r, child, item)) return false;
        }
        return true;
    }
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO nodes(parent, key, kind, num, text) VALUES(?, ?, ?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, parent_of(path));
    bind_text(s, 2, last_key(path));
    if (cJSON_IsNumber(value)) {
        double v = value->valuedouble;
        if (!std::isfinite(v)) return fail(r, CLOUD_INVALID_ARGUMENT, "A number of the value is not finite");
        if (is_whole(v)) {
            sqlite3_bind_int(s, 3, LEAF_INT);
            sqlite3_bind_int64(s, 4, (sqlite3_int64)v);
        } else {
            sqlite3_bind_int(s, 3, LEAF_REAL);
            sqlite3_bind_double(s, 4, v);
        }
    } else if (cJSON_IsString(value)) {
        sqlite3_bind_int(s, 3, LEAF_TEXT);
        bind_text(s, 5, value->valuestring);
    } else if (cJSON_IsBool(value)) {
        sqlite3_bind_int(s, 3, cJSON_IsTrue(value) ? LEAF_TRUE : LEAF_FALSE);
    } else {
        return fail(r, CLOUD_INVALID_ARGUMENT, "The value is not JSON data");
    }
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

bool value_too_deep(const cJSON *value) {
    // The walk keeps the nodes on the way down, no more than the limit: a value built deeper
    // (by a program, not parsed from text) never gets a frame per level.
    std::vector<const cJSON *> way;
    for (const cJSON *item = value; item;) {
        if ((cJSON_IsObject(item) || cJSON_IsArray(item)) && item->child) {
            if (way.size() >= VALUE_DEPTH_LIMIT) return true;
            way.push_back(item);
            item = item->child;
            continue;
        }
        // Up to the nearest node on the way that has a next sibling; the value's own are not its.
        while (item != value && !item->next) {
            item = way.back();
            way.pop_back();
        }
        item = item != value ? item->next : nullptr;
    }
    return false;
}

void value_delete(cJSON *value) {
    // Each node's children join the chain behind it, so that every node is freed without them.
    while (value) {
        if (value->child && !(value->type & cJSON_IsReference)) {
            cJSON *last = value->child;
            while (last->next) last = last->next;
            last->next = value->next;
            value->next = value->child;
        }
        value->child = nullptr;
        cJSON *next = value->next;
        value->next = nullptr;
        cJSON_Delete(value);
        value = next;
    }
}

bool value_repeats_a_key(const cJSON *value) {
    if (!cJSON_IsObject(value) && !cJSON_IsArray(value)) return false;
    std::unordered_set<std::string> keys;
    for (const cJSON *item = value->child; item; item = item->next) {
        if (cJSON_IsObject(value) && !keys.insert(item->string ? item->string : "").second) return true;
        if (value_repeats_a_key(item)) return true;
    }
    return false;
}

bool SqliteStore::write_node(CloudResult &r, const std::string &path, const cJSON *value) {
    return delete_node(r, path) && insert_value(r, path, value);
}
