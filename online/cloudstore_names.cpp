// Names: an account holds one, under keys no other account's name shares.
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/util.h"
#include "online/cloudstore_sqlite.h"
#include "online/nickname.h"

// The names/ keys a name may be held under: its own keys, and the folded key names were held
// under before their keys were skeletons.
static std::vector<std::string> name_keys(const std::string &name) {
    std::vector<std::string> keys = nickname_keys(name);
    keys.push_back(nickname_key(name));
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const std::string &key) {
        return key.empty() || key.find('/') != std::string::npos || !cloudstore_path_is_valid("names/" + key);
    }), keys.end());
    return keys;
}

// Whether the account holds the name it claimed (an account's names/ rows are all of its one name).
bool SqliteStore::holds_name(const std::string &uid, const std::string &name) {
    for (const std::string &key : name_keys(name)) {
        cJSON *owner = read_node("names/" + key);
        bool held = is_text(owner, uid);
        cJSON_Delete(owner);
        if (held) return true;
    }
    return false;
}

// A name changes up to 10 times in a row, then once each 6 minutes.
const int RENAMES_IN_A_ROW = 10;
const double RENAME_SPACING = 360;

// "claim_name": the account holds one name, in the form the server keeps (see nickname.h), under a
// key no other account's name shares; the one it held before is released, and the account's board
// entries take the new name. A banned account claims none.
bool SqliteStore::claim_name(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string name;
    if (!nickname_normalize(text_arg(args, "name"), &name)) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a valid nickname");
    std::vector<std::string> keys = nickname_keys(name);
    if (name.size() > NICK_LIMIT || keys.empty()) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a valid nickname");
    for (const std::string &key : keys)
        if (!cloudstore_path_is_valid("names/" + key) || key.find('/') != std::string::npos)
            return fail(r, CLOUD_INVALID_ARGUMENT, "Not a valid nickname");
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    // Taken when any of its keys, or the key a name was held under before, is another's.
    for (const std::string &key : name_keys(name)) {
        cJSON *owner = read_node("names/" + key);
        bool taken = exists(owner) && !is_text(owner, uid);
        cJSON_Delete(owner);
        if (taken) return fail(r, CLOUD_DENIED, "The nickname is taken");
    }
    // Each change rewrites the account's board entries, so changes are limited: the account's
    // rename clock runs ahead of the server's by RENAME_SPACING a change, and a change that would
    // take it more than RENAMES_IN_A_ROW of them ahead waits.
    double ahead = 0, t = now();
    if (grant_time(r, uid, "rename", &ahead) < 0) return false;
    ahead = std::max(ahead, t) + RENAME_SPACING;
    double wait = ahead - t - RENAME_SPACING * RENAMES_IN_A_ROW;
    if (wait > 0) {
        r.error = CLOUD_DENIED;
        r.message = util_format("Too many name changes: try again in %.0f seconds", std::ceil(wait));
        return false;
    }
    if (!put_grant(r, uid, "rename", ahead)) return false;
    // The rows of the name it holds, under the keys holds_name reads.
    cJSON *held = read_node("users/" + uid + "/nick");
    std::vector<std::string> held_keys = cJSON_IsString(held) ? name_keys(held->valuestring) : std::vector<std::string>();
    cJSON_Delete(held);
    sqlite3_stmt *s = statement("DELETE FROM nodes WHERE parent = 'names' AND key = ? AND kind = 3 AND text = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    int rc;
    for (const std::string &key : held_keys) {
        sqlite3_reset(s);
        bind_text(s, 1, key);
        bind_text(s, 2, uid);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    cJSON *text = cJSON_CreateString(uid.c_str());
    cJSON *nick = cJSON_CreateString(name.c_str());
    bool ok = true;
    for (const std::string &key : keys) ok = ok && write_node(r, "names/" + key, text);
    ok = ok && write_node(r, "users/" + uid + "/nick", nick);
    cJSON_Delete(text);
    cJSON_Delete(nick);
    if (!ok) return false;
    // score/all/<game>/<level>/<uid>/n on the boards the server noted the account's entries on:
    // one look-up each, whatever others keep.
    std::vector<std::string> boards;
    s = statement("SELECT what FROM grants WHERE uid = ? AND what >= 'entry/' AND what < 'entry0'");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) boards.push_back((const char *)sqlite3_column_text(s, 0) + 6);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    s = statement("UPDATE nodes SET text = ? WHERE parent = ? AND key = 'n' AND kind = 3");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    for (const std::string &board : boards) {
        sqlite3_reset(s);
        bind_text(s, 1, name);
        bind_text(s, 2, "score/all/" + board + "/" + uid);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    r.value = cJSON_CreateObject();
    cJSON_AddStringToObject(r.value, "nick", name.c_str());
    return true;
}

// Every name the account holds is free again.
bool SqliteStore::release_names(CloudResult &r, const std::string &uid) {
    sqlite3_stmt *s = statement("DELETE FROM nodes WHERE parent = 'names' AND kind = 3 AND text = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}
