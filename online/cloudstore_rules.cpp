// Rules: what a signed-in account may read and write. Lists, counts, bans and payouts are the
// server's; an account's own records sit under its uid.
#include <cjson/cJSON.h>

#include <cstring>
#include <vector>

#include "online/cloudstore_sqlite.h"
#include "world/library.h"

static bool private_root(const std::string &root) {
    return root == "users" || root == "ledgers" || root == "buys" || root == "pays" || root == "bans" || root == "mods";
}

bool SqliteStore::read_allowed(const std::vector<std::string> &keys, const std::string &uid) {
    if (private_root(keys[0])) return keys.size() >= 2 && keys[1] == uid;
    return true;
}

// A ledger mark the player sets: "up", "down" or "report", a time in whole seconds.
static bool mark_is_valid(const char *key, const cJSON *value) {
    if (!key || (strcmp(key, "up") && strcmp(key, "down") && strcmp(key, "report"))) return false;
    return !exists(value) || (cJSON_IsNumber(value) && is_whole(value->valuedouble) && value->valuedouble >= 0);
}

// Where an account may write at all, whatever the value: its ledger of a game or one mark in it
// ("buy" is the server's), its payouts, its entry on a level's board. users/<uid> (its nickname
// and balance), names/ and buys/ (a purchase is written by the spend that paid for it) change only
// through the server functions. Known from the path alone, so a write anywhere else is refused
// before the node it would replace is read, however large.
static bool write_path_allowed(const std::vector<std::string> &keys, const std::string &uid) {
    const std::string &root = keys[0];
    if (root == "ledgers")
        return keys.size() >= 3 && keys.size() <= 4 && keys[1] == uid && library_is_game_id(keys[2].c_str());
    if (root == "pays") return keys.size() == 2 && keys[1] == uid;
    if (root == "score")
        return keys.size() == 5 && keys[1] == "all" && keys[4] == uid && library_is_game_id(keys[2].c_str()) &&
               level_key_is_valid(keys[3]);
    return false;
}

bool SqliteStore::write_rules(CloudResult &r, const std::string &uid, const std::string &path, const cJSON *current,
                              const cJSON *next) {
    (void)current;
    std::vector<std::string> keys = split_path(path);
    const std::string &root = keys[0];
    const char *denied = "Permission denied";
    if (!write_path_allowed(keys, uid)) return fail(r, CLOUD_DENIED, denied);
    if (root == "ledgers") {
        std::string ledger = "ledgers/" + uid + "/" + keys[2];
        cJSON *before = read_node(ledger);
        bool had = exists(child_of(before, "up"));
        bool had_down = exists(child_of(before, "down"));
        bool bought = exists(child_of(before, "buy"));
        cJSON_Delete(before);
        // A vote given: "up" or "down" set, which takes the other back.
        bool vote = keys.size() == 4 && (keys[3] == "up" || keys[3] == "down") && exists(next);
        if (keys.size() == 4) {
            if (!mark_is_valid(keys[3].c_str(), next)) return fail(r, CLOUD_DENIED, denied);
        } else {
            if (exists(next) && !cJSON_IsObject(next)) return fail(r, CLOUD_DENIED, denied);
            for (const cJSON *mark = exists(next) ? next->child : nullptr; mark; mark = mark->next)
                if (!mark_is_valid(mark->string, mark)) return fail(r, CLOUD_DENIED, denied);
            // A whole record written would drop the server's mark.
            if (bought) return fail(r, CLOUD_DENIED, denied);
            // A game is liked or disliked by one account, never both.
            if (exists(child_of(next, "up")) && exists(child_of(next, "down")))
                return fail(r, CLOUD_DENIED, "A game cannot be liked and disliked at once");
        }
        // A banned account files no reports.
        bool reports = keys.size() == 4 ? keys[3] == "report" && exists(next) : exists(child_of(next, "report"));
        if (reports && banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
        // Marks are set on games players can have (published or built in) only, so a ledger holds
        // no more games than there are; a like counts in the game's likes, in the same transaction.
        int known = game_known(r, keys[2]);
        if (known < 0) return false;
        if (!known && exists(next)) return fail(r, CLOUD_DENIED, "No such game");
        bool has = keys.size() == 3 ? exists(child_of(next, "up")) : keys[3] == "up" ? exists(next) : vote ? false : had;
        if (vote && (keys[3] == "up" ? had_down : had) &&
            !write_node(r, ledger + (keys[3] == "up" ? "/down" : "/up"), nullptr))
            return false;
        // A like held is taken off the count whatever became of the game (its creator's account
        // deleted, say), as an account's deletion takes it off; only a known game gains one.
        if (had != has && (known || had)) {
            int64_t count;
            CloudResult scratch;
            if (!apply_add(scratch, "", "counts/" + keys[2] + "/up", has ? 1 : -1, &count) &&
                scratch.error != CLOUD_INSUFFICIENT)
                return fail(r, scratch.error, scratch.message.c_str());
        }
        return true;
    }
    if (root == "pays") {
        // Payouts are filled by the server; an account may only clear its own.
        if (exists(next)) return fail(r, CLOUD_DENIED, denied);
        return true;
    }
    // score/all/<game>/<level>/<uid>: each player writes only its own entry, whole, under the
    // nickname it holds, with a best that the level can have.
    return score_entry_allowed(r, uid, parent_of(path), next);
}

// Additions: a level's player count by a client, +1 once per account and level before its first
// entry there; anything else only by the server itself (uid empty), never below zero.
bool SqliteStore::apply_add(CloudResult &r, const std::string &uid, const std::string &path, int64_t delta,
                            int64_t *result) {
    std::vector<std::string> keys = split_path(path);
    if (!uid.empty()) {
        bool allowed = false;
        if (keys.size() == 4 && keys[0] == "scores" && keys[1] == "all" && delta == 1 &&
            library_is_game_id(keys[2].c_str()) && level_key_is_valid(keys[3])) {
            cJSON *entry = read_node("score/all/" + keys[2] + "/" + keys[3] + "/" + uid);
            allowed = !exists(entry);
            cJSON_Delete(entry);
            double at;
            int counted = allowed ? grant_time(r, uid, "player/" + keys[2] + "/" + keys[3], &at) : 0;
            if (counted < 0) return false;
            int kinds = allowed ? level_kinds(r, keys[2], keys[3]) : 0;
            if (kinds == -2) return false;
            allowed = allowed && counted == 0 && kinds > 0 && !banned(r, uid);
            if (allowed && !put_grant(r, uid, "player/" + keys[2] + "/" + keys[3])) return false;
        }
        if (!allowed) return fail(r, CLOUD_DENIED, "Permission denied");
    }
    cJSON *current = read_node(path);
    int64_t value = 0;
    if (current && !(cJSON_IsNumber(current) && is_whole(current->valuedouble))) {
        cJSON_Delete(current);
        return fail(r, CLOUD_INVALID_ARGUMENT, "The value is not a whole number");
    }
    if (current) value = (int64_t)current->valuedouble;
    cJSON_Delete(current);
    int64_t sum;
    if (__builtin_add_overflow(value, delta, &sum) || sum > (1ll << 53) || sum < -(1ll << 53))
        return fail(r, CLOUD_INVALID_ARGUMENT, "The number would overflow");
    if (sum < 0) return fail(r, CLOUD_INSUFFICIENT, "Not enough gems");
    cJSON *number = cJSON_CreateNumber((double)sum);
    bool ok = write_node(r, path, number);
    cJSON_Delete(number);
    if (ok) *result = sum;
    return ok;
}

// No stored value is larger than its record needs: a few leaves, short texts.
static bool value_within_bounds(const cJSON *value, int *leaves) {
    if (!value) return true;
    if (cJSON_IsObject(value) || cJSON_IsArray(value)) {
        for (const cJSON *item = value->child; item; item = item->next)
            if (!value_within_bounds(item, leaves)) return false;
        return true;
    }
    if (cJSON_IsString(value) && strlen(value->valuestring) > TEXT_LIMIT) return false;
    return ++*leaves <= WRITE_LEAF_LIMIT;
}

bool SqliteStore::run_transaction(CloudResult &r, const std::string &uid, const std::string &path,
                                  const CloudTransaction &step) {
    if (!write_path_allowed(split_path(path), uid)) return fail(r, CLOUD_DENIED, "Permission denied");
    if (!begin_as(r, uid)) return false;
    cJSON *current = read_node(path);
    cJSON *next = nullptr;
    int go = step(current, &next);
    int leaves = 0;
    bool ok = !go ? fail(r, CLOUD_ABORTED, "The transaction was aborted")
              : value_too_deep(next) ? fail(r, CLOUD_INVALID_ARGUMENT, "The value is nested too deep")
              : !value_within_bounds(next, &leaves) ? fail(r, CLOUD_INVALID_ARGUMENT, "The value is too large")
              : value_repeats_a_key(next) ? fail(r, CLOUD_INVALID_ARGUMENT, "A key of the value is repeated")
              : write_rules(r, uid, path, current, next) && write_node(r, path, next) &&
                    (path.compare(0, 10, "score/all/") || put_grant(r, uid, "entry/" + parent_of(path).substr(10)));
    cJSON_Delete(current);
    if (!ok) {
        value_delete(next);
        rollback();
        return false;
    }
    if (!commit(r)) {
        cJSON_Delete(next);
        return false;
    }
    r.value = next && exists(next) ? next : nullptr;
    if (!r.value) cJSON_Delete(next);
    return true;
}

void SqliteStore::get(const std::string &id_token, const std::string &path, CloudDone done) {
    run(std::move(done), [this, id_token, path](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!cloudstore_path_is_valid(path)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        if (!read_allowed(split_path(path), uid)) return (void)fail(r, CLOUD_DENIED, "Permission denied");
        // A whole board or list is read by queries, a page at a time.
        int leaves = count_leaves(r, path, READ_LEAF_LIMIT + 1);
        if (leaves < 0) return;
        if (leaves > READ_LEAF_LIMIT) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The record is too large to read at once");
        r.value = read_node(path);
    });
}

void SqliteStore::set(const std::string &id_token, const std::string &path, const cJSON *value, CloudDone done) {
    // Refused before the copy, which would walk it a frame per level.
    if (value_too_deep(value))
        return run(std::move(done), [](CloudResult &r) { fail(r, CLOUD_INVALID_ARGUMENT, "The value is nested too deep"); });
    cJSON *copy = value ? cJSON_Duplicate(value, 1) : nullptr;
    auto owned = std::shared_ptr<cJSON>(copy, cJSON_Delete);
    transact(id_token, path, [owned](const cJSON *, cJSON **next) {
        *next = owned ? cJSON_Duplicate(owned.get(), 1) : nullptr;
        return 1;
    }, std::move(done));
}

void SqliteStore::transact(const std::string &id_token, const std::string &path, CloudTransaction step,
                           CloudDone done) {
    run(std::move(done), [this, id_token, path, step = std::move(step)](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!cloudstore_path_is_valid(path)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        run_transaction(r, uid, path, step);
    });
}

void SqliteStore::add(const std::string &id_token, const std::string &path, int64_t delta, CloudDone done) {
    run(std::move(done), [this, id_token, path, delta](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!cloudstore_path_is_valid(path)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        if (!begin_as(r, uid)) return;
        int64_t result;
        if (!apply_add(r, uid, path, delta, &result)) return rollback();
        if (commit(r)) r.value = cJSON_CreateNumber((double)result);
    });
}
