// The embedded cloud backend: one SQLite file, one worker thread that owns the connection and
// runs the calls in order. It plays the server's part too: tokens are checked on every call and
// the rules decide what each account may read and write.
//
// The database is kept as its leaves: one row per number, text or boolean, under its parent
// path. Objects exist while they have leaves; ordered queries read one index.
//
// The store's own files alone include this header; the game knows the store by online/cloudstore.h.
#pragma once
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/util.h"
#include "online/cloudstore.h"

enum { LEAF_INT = 1, LEAF_REAL = 2, LEAF_TEXT = 3, LEAF_TRUE = 4, LEAF_FALSE = 5 };
enum { TOKEN_ID = 1, TOKEN_REFRESH = 2, TOKEN_REST = 3 };
// What the records and files hold bounds their size: a nickname, a text leaf, the leaves of one
// write, a thumbnail, a game file (compressed) and a progress backup.
enum {
    NICK_LIMIT = 16,
    TEXT_LIMIT = 256,
    WRITE_LEAF_LIMIT = 64,
    IMAGE_SIZE_LIMIT = 1 << 20,
    GAME_SIZE_LIMIT = 16 << 20,
    BACKUP_SIZE_LIMIT = 16 << 20,
};
// What one account may keep on the server beyond its own records: bug reports (by count and all
// their bytes), and games waiting for review.
enum { REPORT_LIMIT = 20, REPORT_BYTES_LIMIT = 32 << 20, REVIEW_GAME_LIMIT = 20 };
// A device makes few accounts: its first start, then one after each sign-out or deletion. More made
// in a day would multiply every bound an account has.
enum { NEW_ACCOUNTS_PER_DAY = 20 };
// A refresh token lasts until sign-out or deletion: a player who comes back after months, or whose
// computer's clock jumped ahead, is still the same account.
const double REFRESH_NEVER_EXPIRES = 1e300;
// A play counts once an hour per account and game; a bonus and a reward once.
const double PLAY_COUNT_INTERVAL = 3600;
// What a battle pays on the server, whatever the client was offered: a win gains crowns, a loss
// costs some. A player holds 8 slots; a slot's battle stays until it is decided, or a day has
// passed (then it counts as lost).
enum { BATTLE_WIN_CROWNS = 30, BATTLE_LOSS_CROWNS = -10, BATTLE_SLOTS = 8 };
const double BATTLE_OPEN_LIMIT = 86400;
// A reply holds at most this much: a read of a record, a query's page (a query without a limit
// that would return more is refused, not cut short).
enum { READ_LEAF_LIMIT = 1000, QUERY_LIMIT = 100 };
// A best is a value the Set Score block took: below 2^31 (which single precision may round up to).
const double SCORE_BOUND = 2147483648.0;
// A score entry's time: whole seconds since 1970 that 32 bits hold.
const double ENTRY_TIME_BOUND = 4294967296.0;
// The result kinds that rank a value: 2 and 3 scores, 4 and 5 times.
enum { RANKED_KINDS = 0x3c, TIME_KINDS = 0x30 };
// A game holds at most this many levels with boards.
enum { BOARD_LEVELS = 100 };

inline std::vector<std::string> split_path(const std::string &path) {
    std::vector<std::string> keys;
    size_t from = 0;
    while (true) {
        size_t slash = path.find('/', from);
        keys.push_back(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) return keys;
        from = slash + 1;
    }
}

inline std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

inline std::string last_key(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string ascii_lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

// Sets r's error and message; returns false so callers can `return fail(...)`.
inline bool fail(CloudResult &r, int error, const char *message) {
    r.error = error;
    r.message = message;
    return false;
}

inline const cJSON *child_of(const cJSON *object, const char *key) {
    return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
}

// No stored value is deeper than a path holds keys; a value sent deeper is refused before
// anything walks it.
enum { VALUE_DEPTH_LIMIT = 32 };
// Whether the value nests objects or arrays deeper than VALUE_DEPTH_LIMIT; found without
// recursion, as is every value walked after it.
bool value_too_deep(const cJSON *value);
// cJSON_Delete without a frame per level, for a value that may be nested deep.
void value_delete(cJSON *value);

// Whether an object in the value holds a key twice (parsed text keeps both). The rules read the
// first and the tree stores the last, so such a value is refused whole before any rule reads it.
bool value_repeats_a_key(const cJSON *value);

inline bool is_text(const cJSON *v, const std::string &text) { return cJSON_IsString(v) && text == v->valuestring; }

inline bool exists(const cJSON *v) { return v && !cJSON_IsNull(v) && !(cJSON_IsObject(v) && !v->child); }

inline bool is_whole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18; }

// The ids of the games the game ships (quest worlds, daily challenges, battles): no account sends
// a game or picture under them, and no one makes a sale in their shops.
bool builtin_game(const std::string &game);

// Whether the game reads the bytes as a game file.
bool game_file_readable(const uint8_t *data, size_t length);

// What a failed SQLite call means for the player, from its code (and the system's error behind it).
const char *store_failure_reason(int rc, int system_error);

inline bool is_damage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

inline void bind_text(sqlite3_stmt *s, int index, const std::string &text) {
    sqlite3_bind_text(s, index, text.data(), (int)text.size(), SQLITE_TRANSIENT);
}

// A level's key on the boards: its index in decimal as the game writes it, within the 100 levels
// a game can hold.
inline bool level_key_is_valid(const std::string &key) {
    if (key.empty() || key.size() > 2 || (key.size() > 1 && key[0] == '0')) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

inline bool whole_arg(const cJSON *args, const char *key, int64_t lo, int64_t hi, int64_t *out) {
    const cJSON *v = child_of(args, key);
    if (!cJSON_IsNumber(v) || !is_whole(v->valuedouble) || v->valuedouble < (double)lo || v->valuedouble > (double)hi)
        return false;
    *out = (int64_t)v->valuedouble;
    return true;
}

inline std::string text_arg(const cJSON *args, const char *key) {
    const cJSON *v = child_of(args, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

class SqliteStore : public CloudStore {
public:
    explicit SqliteStore(const CloudStoreOptions &options) : options_(options) {}
    ~SqliteStore() override;
    bool open(CloudOpenReport &report);
    bool damaged() const override { return damaged_; }

    void sign_in_anonymously(CloudDone done) override;
    void sign_in_email(const std::string &email, const std::string &password, CloudDone done) override;
    void link_email(const std::string &id_token, const std::string &email, const std::string &password,
                    CloudDone done) override;
    void send_password_reset(const std::string &email, CloudDone done) override;
    void refresh_session(const std::string &refresh_token, CloudDone done) override;
    void sign_out(const std::string &refresh_token, CloudDone done) override;
    void delete_account(const std::string &id_token, const std::string &email, const std::string &password,
                        CloudDone done) override;
    void rest_token(const std::string &id_token, CloudDone done) override;
    void verify_rest_token(const std::string &token, CloudDone done) override;
    void server_time(CloudDone done) override;
    void get(const std::string &id_token, const std::string &path, CloudDone done) override;
    void set(const std::string &id_token, const std::string &path, const cJSON *value, CloudDone done) override;
    void transact(const std::string &id_token, const std::string &path, CloudTransaction step,
                  CloudDone done) override;
    void add(const std::string &id_token, const std::string &path, int64_t delta, CloudDone done) override;
    void query(const std::string &id_token, const std::string &path, const CloudQuery &query,
               CloudDone done) override;
    void call(const std::string &id_token, const std::string &name, const cJSON *args, CloudDone done) override;
    void upload(const std::string &id_token, const std::string &remote_path, const std::string &local_path,
                const std::string &uid_metadata, CloudDone done) override;
    void download(const std::string &id_token, const std::string &remote_path, const std::string &local_path,
                  CloudDone done) override;
    void fetch_config(CloudDone done) override;
    void log_event(const std::string &name, const cJSON *params) override;
    void set_user_property(const std::string &name, const std::string &value) override;
    void flush() override;
    void append_later(cJSON *line);

private:
    CloudStoreOptions options_;
    sqlite3 *db_ = nullptr;
    std::map<std::string, sqlite3_stmt *> statements_;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool busy_ = false;
    // Password hashing runs on threads of their own, so a slow check never holds the worker; calls
    // waiting for it count as in flight. An account has one hash under way at a time, so with two
    // threads one account's guesses never queue another's sign-in.
    std::thread hashers_[2];
    std::condition_variable hash_wake_;
    std::deque<std::function<void()>> hash_jobs_;
    int hashing_ = 0;
    // File copies (reading a file to upload, writing one downloaded) run on a thread of their own
    // too, and each account's transfers one after the other (lines_, worker thread), so one account's
    // big files hold neither the worker nor another account's calls. Transfers under way count as
    // in flight.
    std::thread mover_;
    std::condition_variable move_wake_;
    std::deque<std::function<void()>> move_jobs_;
    int moving_ = 0;
    struct Line {
        std::deque<std::function<void()>> waiting;  // transfers after the one under way
    };
    std::map<std::string, Line> lines_;
    // Checkpoints (copying the log into the database file, with its sync) run on the file thread
    // through a connection of their own, so a big file's commit never holds the worker on the disk.
    sqlite3 *checkpointer_ = nullptr;
    bool checkpoint_queued_ = false;  // worker thread
    static int wal_written(void *store, sqlite3 *db, const char *name, int pages);
    // Failed sign-ins per e-mail (worker thread): how many in a row, and the last one's time.
    struct Failures {
        int count = 0;
        double at = 0;
    };
    std::map<std::string, Failures> failures_;
    // Accounts with a password hash under way (worker thread): one each, so that no account queues
    // hashes ahead of another's sign-in.
    std::set<std::string> hashing_accounts_;

    double latest_ = 0;  // the latest time the clock gave (worker thread)
    double kept_ = 0;    // the time the file holds, never behind latest_ once a reply left (worker thread)
    void keep_time();
    std::atomic<bool> damaged_{false};  // a statement found the file damaged (set on the worker)
    bool judge_damage(const char **why);
    bool open_again(CloudOpenReport &report, const char *otherwise);
    bool retried_ = false;  // the opening was tried again once

    // The backend's clock, which never goes back (worker thread).
    double now() {
        double t = options_.clock ? options_.clock() : util_now();
        if (t > latest_) latest_ = t;
        return latest_;
    }
    void post(std::function<void()> job);
    void run(CloudDone done, std::function<void(CloudResult &)> work);
    void worker_loop();
    void side_loop(std::deque<std::function<void()>> &jobs, std::condition_variable &wake);
    void push(std::deque<std::function<void()>> &jobs, std::condition_variable &wake, std::function<void()> job);
    void move(std::function<void()> job);
    void moving();
    void moved();
    void in_line(const std::string &uid, std::function<void()> transfer);
    void next_in_line(const std::string &uid);
    bool upload_allowed(CloudResult &r, const std::string &uid, const std::string &remote_path, const std::string &uid_metadata,
                        size_t size, size_t *limit);
    using Step = std::function<void(CloudResult &)>;
    void run_hashing(CloudDone done, std::function<bool(CloudResult &)> before, Step slow, Step after);
    void finish(CloudDone &done, std::unique_ptr<CloudResult> result);
    bool sign_in_allowed(CloudResult &r, const std::string &email);
    void note_sign_in(const std::string &email, bool failed);
    bool take_hash_turn(CloudResult &r, const std::string &uid);

    // SQL helpers (worker thread only)
    sqlite3_stmt *statement(const char *sql);
    bool exec(const char *sql);
    bool sql_failed(CloudResult &r, int rc);
    bool begin(CloudResult &r);
    bool begin_as(CloudResult &r, const std::string &uid);
    void rollback();
    bool commit(CloudResult &r);

    // Accounts and tokens
    std::string new_token();
    bool issue_session(CloudResult &r, const std::string &uid, const std::string &refresh);
    bool retire_tokens(CloudResult &r, const std::string &uid, const unsigned char family[32], int kind,
                       const unsigned char newest[32]);
    bool authenticate(CloudResult &r, const std::string &id_token, std::string *uid, int kind = TOKEN_ID);
    bool account_secret(CloudResult &r, const std::string &uid, std::string *email, std::string *hash);
    void check_password(CloudResult &r, const std::string &hash, const std::string &password);
    bool hash_password(CloudResult &r, const std::string &password, std::string *hash);
    bool delete_user_data(CloudResult &r, const std::string &uid);

    // Tree
    cJSON *read_node(const std::string &path);
    int count_leaves(CloudResult &r, const std::string &path, int most);
    bool page_within_bounds(CloudResult &r, const std::string &path, const std::vector<std::string> &keys);
    bool delete_node(CloudResult &r, const std::string &path);
    bool insert_value(CloudResult &r, const std::string &path, const cJSON *value);
    bool write_node(CloudResult &r, const std::string &path, const cJSON *value);
    bool read_allowed(const std::vector<std::string> &keys, const std::string &uid);
    bool score_entry_allowed(CloudResult &r, const std::string &uid, const std::string &board, const cJSON *entry);
    int level_kinds(CloudResult &r, const std::string &game, const std::string &level);
    int game_published(CloudResult &r, const std::string &game);
    int game_known(CloudResult &r, const std::string &game);
    bool prune_boards(CloudResult &r, const std::string &game, const uint8_t *masks);
    bool write_rules(CloudResult &r, const std::string &uid, const std::string &path, const cJSON *current,
                     const cJSON *next);
    bool apply_add(CloudResult &r, const std::string &uid, const std::string &path, int64_t delta,
                   int64_t *result);
    bool run_transaction(CloudResult &r, const std::string &uid, const std::string &path,
                         const CloudTransaction &step);
    bool run_query(CloudResult &r, const std::string &path, const CloudQuery &q);
    bool children_by_key(CloudResult &r, const std::string &path, const CloudQuery &q, int limit, bool from_top,
                         std::vector<std::string> *keys);
    bool collect_payouts(CloudResult &r, const std::string &uid, const cJSON *args);
    bool spend_gems(CloudResult &r, const std::string &uid, const cJSON *args);
    bool claim_daily_reward(CloudResult &r, const std::string &uid, const cJSON *args);
    bool claim_daily_bonus(CloudResult &r, const std::string &uid, const cJSON *args);
    int milestone_reached(CloudResult &r, const std::string &uid, const std::string &bonus);
    bool claim_name(CloudResult &r, const std::string &uid, const cJSON *args);
    bool count_play(CloudResult &r, const std::string &uid, const cJSON *args);
    bool start_battle(CloudResult &r, const std::string &uid, const cJSON *args);
    bool claim_battle_prize(CloudResult &r, const std::string &uid, const cJSON *args);
    bool end_battle_wait(CloudResult &r, const std::string &uid, const cJSON *args);
    bool skip_battle(CloudResult &r, const std::string &uid, const cJSON *args);
    bool pay_crowns(CloudResult &r, const std::string &uid, int64_t prize, int64_t *after);
    bool start_wait(CloudResult &r, const std::string &uid, int64_t slot, int row, int64_t held_crowns, double *until);
    cJSON *merged_config();
    int wait_left(CloudResult &r, const std::string &uid, int64_t slot, double *left);
    bool slot_step(CloudResult &r, const char *sql, const std::string &uid, int64_t slot);
    bool grant_once(CloudResult &r, const std::string &uid, const std::string &what, int64_t gems);
    int grant_time(CloudResult &r, const std::string &uid, const std::string &what, double *at);
    bool put_grant(CloudResult &r, const std::string &uid, const std::string &what, double at = -1);
    int banned(CloudResult &r, const std::string &uid);
    int moderator(CloudResult &r, const std::string &uid);
    int creator(CloudResult &r, const std::string &game, const std::string &uid);
    bool holds_name(const std::string &uid, const std::string &name);
    bool approve_game(CloudResult &r, const std::string &uid, const cJSON *args);
    int reviewed_as_is(CloudResult &r, const std::string &uid, const std::string &path);
    void note_review(const std::string &uid, const std::string &path, const std::string &hash);
    bool release_names(CloudResult &r, const std::string &uid);
    bool record_level_kinds(CloudResult &r, const std::string &game, const uint8_t *data, size_t length);
    bool report_allowed(CloudResult &r, const std::string &uid, const std::string &path, const std::string &game,
                        size_t size);
    bool storage_allowed(CloudResult &r, const std::string &uid, const std::string &path, bool write,
                         const std::string &uid_metadata, size_t *limit, size_t size = 0);
};
