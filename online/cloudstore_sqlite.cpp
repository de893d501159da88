// The embedded cloud backend: one SQLite file, one worker thread that owns the connection and
// runs the calls in order. It plays the server's part too: tokens are checked on every call and
// the rules below decide what each account may read and write.
//
// The database is kept as its leaves: one row per number, text or boolean, under its parent
// path. Objects exist while they have leaves; ordered queries read one index.
#include <cjson/cJSON.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "engine/render/thumb.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "online/battle.h"
#include "online/cloudstore.h"
#include "online/nickname.h"
#include "world/gamefile.h"
#include "world/leveltable.h"
#include "world/library.h"

namespace {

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

const char *const SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, pwhash TEXT,"
    " created REAL NOT NULL);"
    "CREATE TABLE IF NOT EXISTS tokens(hash BLOB PRIMARY KEY, uid TEXT NOT NULL, kind INTEGER NOT NULL,"
    " family BLOB NOT NULL, expires REAL NOT NULL);"
    // A session's tokens by kind and age, an account's by expiry: renewals and pruning touch the
    // few rows they change, however many an account holds.
    "DROP INDEX IF EXISTS tokens_by_uid;"
    "DROP INDEX IF EXISTS tokens_by_family;"
    "CREATE INDEX IF NOT EXISTS tokens_by_expiry ON tokens(uid, expires);"
    "CREATE INDEX IF NOT EXISTS tokens_by_session ON tokens(family, kind, expires);"
    "CREATE TABLE IF NOT EXISTS nodes(parent TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL,"
    " num, text, PRIMARY KEY(parent, key)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS nodes_by_value ON nodes(parent, num, key);"
    // Parents with '/' as the lowest character: a node's children each lie together, in key order.
    "CREATE INDEX IF NOT EXISTS nodes_by_path ON nodes(replace(parent, '/', char(1)));"
    // Ordered by a child: leaves by their key and their grandparent (the parent up to its last
    // '/'), then by number, so a board's top entries are the first rows of one index range.
    "CREATE INDEX IF NOT EXISTS nodes_by_child ON nodes(key, rtrim(parent, replace(parent, '/', '')), num);"
    "CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, data BLOB NOT NULL, owner TEXT,"
    " uid_meta TEXT, updated REAL NOT NULL);"
    // The server's own records, outside the tree no client reads or writes: what was paid or
    // counted once per account, each game's creator, the latest time the clock gave.
    "CREATE TABLE IF NOT EXISTS grants(uid TEXT NOT NULL, what TEXT NOT NULL, at REAL NOT NULL,"
    " PRIMARY KEY(uid, what)) WITHOUT ROWID;"
    // A level's player grants go with its board.
    "CREATE INDEX IF NOT EXISTS grants_by_what ON grants(what);"
    "CREATE TABLE IF NOT EXISTS creators(game TEXT PRIMARY KEY, uid TEXT NOT NULL) WITHOUT ROWID;"
    // The bytes of each copy for review that a moderator downloaded (their hash): an approval
    // publishes what its moderator reviewed, never a copy sent since.
    "CREATE TABLE IF NOT EXISTS reviews(uid TEXT NOT NULL, path TEXT NOT NULL, hash BLOB NOT NULL,"
    " PRIMARY KEY(uid, path)) WITHOUT ROWID;"
    // Each battle slot's open battle: what its prize is and the score that wins it.
    "CREATE TABLE IF NOT EXISTS battles(uid TEXT NOT NULL, slot INTEGER NOT NULL, game INTEGER NOT NULL,"
    " target REAL NOT NULL, win INTEGER NOT NULL, loss INTEGER NOT NULL, started REAL NOT NULL DEFAULT 0,"
    " PRIMARY KEY(uid, slot)) WITHOUT ROWID;"
    // Each battle slot's wait after a battle: no new battle starts in it before `until`.
    "CREATE TABLE IF NOT EXISTS battle_waits(uid TEXT NOT NULL, slot INTEGER NOT NULL, until REAL NOT NULL,"
    " PRIMARY KEY(uid, slot)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS server(key TEXT PRIMARY KEY, num REAL) WITHOUT ROWID;";

std::vector<std::string> split_path(const std::string &path) {
    std::vector<std::string> keys;
    size_t from = 0;
    while (true) {
        size_t slash = path.find('/', from);
        keys.push_back(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) return keys;
        from = slash + 1;
    }
}

std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string last_key(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ascii_lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

// Sets r's error and message; returns false so callers can `return fail(...)`.
bool fail(CloudResult &r, int error, const char *message) {
    r.error = error;
    r.message = message;
    return false;
}

const cJSON *child_of(const cJSON *object, const char *key) {
    return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
}

bool is_text(const cJSON *v, const std::string &text) { return cJSON_IsString(v) && text == v->valuestring; }

bool exists(const cJSON *v) { return v && !cJSON_IsNull(v) && !(cJSON_IsObject(v) && !v->child); }

bool is_whole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18; }

// The ids of the games the game ships (quest worlds, daily challenges, battles): no account sends
// a game or picture under them, and no one makes a sale in their shops.
bool builtin_game(const std::string &game) {
    for (int i = 0; i < quest_game_count; i++)
        if (game == quest_game_ids[i]) return true;
    for (int i = 0; i < BATTLE_GAME_COUNT; i++)
        if (game == battle_games[i].id) return true;
    for (int i = 0; i < DAILY_DAYS; i++)
        if (game == daily_table[i].game) return true;
    return false;
}

// Whether the game reads the bytes as a thumbnail: a 256 x 256 picture followed by its trailer.
bool thumbnail_readable(const uint8_t *data, size_t length) {
    ThumbTrailer trailer;
    if (!thumb_parse_trailer(data, length, &trailer)) return false;
    uint8_t *pixels = thumb_decode_image(data, trailer.image_length);
    free(pixels);
    return pixels != nullptr;
}

// Whether the game reads the bytes as a game file.
bool game_file_readable(const uint8_t *data, size_t length) {
    uint8_t error = 0;
    GameFile *file = gamefile_read_memory(data, length, &error);
    gamefile_free(file);
    return file != nullptr;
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

// ---------------------------------------------------------------------------------------------
// Worker

SqliteStore::~SqliteStore() {
    // Calls waiting for a hash finish first: their last step runs on the worker.
    if (worker_.joinable()) flush();
    // The worker is idle: the file keeps the exact latest time for the next start, unless another
    // connection has raised it since.
    if (worker_.joinable()) post([this] {
        sqlite3_stmt *s = statement("UPDATE server SET num = ?1 WHERE key = 'latest' AND num = ?2 AND ?1 < ?2");
        if (!s) return;
        sqlite3_bind_double(s, 1, latest_);
        sqlite3_bind_double(s, 2, kept_);
        sqlite3_step(s);
        sqlite3_reset(s);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    hash_wake_.notify_all();
    move_wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    for (std::thread &hasher : hashers_)
        if (hasher.joinable()) hasher.join();
    if (mover_.joinable()) mover_.join();
    for (auto &entry : statements_) sqlite3_finalize(entry.second);
    if (checkpointer_) sqlite3_close(checkpointer_);
    if (db_) sqlite3_close(db_);
}

// After each commit (worker thread): a log grown past SQLite's own bound is checkpointed on the
// file thread, one checkpoint waiting at a time.
int SqliteStore::wal_written(void *store, sqlite3 *, const char *, int pages) {
    auto *self = (SqliteStore *)store;
    if (pages < 1000 || self->checkpoint_queued_) return SQLITE_OK;
    self->checkpoint_queued_ = true;
    self->moving();
    self->move([self] {
        if (self->options_.file_gate) self->options_.file_gate();
        sqlite3_wal_checkpoint_v2(self->checkpointer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        self->post([self] { self->checkpoint_queued_ = false; });
        self->moved();
    });
    return SQLITE_OK;
}

// Set in every store this backend makes (SQLite's application id): a file without it is another
// program's, unless it holds our tables (a store made before the mark was).
const int STORE_MARK = 0x426c7663;
const char *const OUR_TABLES =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('accounts', 'tokens', 'nodes', 'files')";

// What a failed SQLite call means for the player, from its code (and the system's error behind it).
const char *store_failure_reason(int rc, int system_error) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "it is in use by another program";
    case SQLITE_FULL: return "there is no room left on the disk";
    case SQLITE_READONLY: return "it is on a read-only disk or folder";
    case SQLITE_NOMEM: return "out of memory";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "it is damaged";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "no permission to open it";
    case SQLITE_IOERR:
        return system_error == ENOSPC || system_error == EFBIG ? "there is no room left on the disk" : "the disk failed";
    case SQLITE_CANTOPEN:
        if (system_error == EACCES || system_error == EPERM) return "no permission to open it";
        if (system_error == EISDIR) return "a folder is in its place";
        if (system_error == EMFILE || system_error == ENFILE) return "too many files are open";
        if (system_error == ENOSPC) return "there is no room left on the disk";
        if (system_error == EROFS) return "it is on a read-only disk or folder";
        return "it cannot be opened";
    default: return "it cannot be read";
    }
}

enum StoreFile { STORE_NEW, STORE_OURS, STORE_UNMARKED, STORE_FOREIGN, STORE_DAMAGED, STORE_UNREADABLE };

bool is_damage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

// Reads the file from its first byte to its last through SQLite's own file layer, as a statement
// would. SQLite reports a failed read (EIO) as damage, so a verdict of damage holds only for a
// file that reads whole: the SQLite code of the failed read or open, SQLITE_OK when every byte
// came or there is no such file.
int read_failure(const std::string &path, int kind, int *system_error) {
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    sqlite3_filename name = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
    auto *file = (sqlite3_file *)sqlite3_malloc(vfs->szOsFile);
    int rc = name && file ? SQLITE_OK : SQLITE_NOMEM;
    if (rc == SQLITE_OK) {
        memset(file, 0, vfs->szOsFile);
        rc = vfs->xOpen(vfs, name, file, kind | SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            *system_error = vfs->xGetLastError(vfs, 0, nullptr);
            if (!util_file_exists(path.c_str())) rc = SQLITE_OK;
        } else {
            sqlite3_int64 size = 0;
            rc = file->pMethods->xFileSize(file, &size);
            std::vector<char> buffer(65536);
            for (sqlite3_int64 at = 0; rc == SQLITE_OK && at < size; at += (sqlite3_int64)buffer.size())
                rc = file->pMethods->xRead(file, buffer.data(), (int)std::min<sqlite3_int64>(buffer.size(), size - at), at);
            // A file that shrank while read holds no failed read.
            if (rc == SQLITE_IOERR_SHORT_READ) rc = SQLITE_OK;
            *system_error = rc == SQLITE_IOERR_CORRUPTFS ? EIO : vfs->xGetLastError(vfs, 0, nullptr);
        }
        if (file->pMethods) file->pMethods->xClose(file);
    }
    sqlite3_free(file);
    sqlite3_free_filename(name);
    return rc;
}

// Null when the store and its log read whole; otherwise why not, for the player.
const char *store_read_failure(const std::string &path) {
    int system_error = 0;
    int rc = read_failure(path, SQLITE_OPEN_MAIN_DB, &system_error);
    if (rc == SQLITE_OK) rc = read_failure(path + "-wal", SQLITE_OPEN_WAL, &system_error);
    return rc == SQLITE_OK ? nullptr : store_failure_reason(rc, system_error);
}

// A file or journal beside it that this user may not read or write: SQLite calls that a read-only
// disk, or a file that cannot be opened.
bool journal_refused(const std::string &path, std::string *why) {
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::string file = path + suffix;
        if (faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM)) continue;
        const char *name = strrchr(file.c_str(), '/');
        *why = *suffix ? std::string("no permission to open its journal ") + (name ? name + 1 : file.c_str())
                       : "no permission to open it";
        return true;
    }
    return false;
}

// One look at the file through a read-only connection that writes nothing to it (no checkpoint
// on close): its mark and how many of our tables it holds. SQLITE_ROW when both were read.
int look_at_store(const std::string &path, int busy_timeout_ms, sqlite3 **db, int *mark, int *tables) {
    *db = nullptr;
    *mark = *tables = 0;
    int rc = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_db_config(*db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(*db, busy_timeout_ms);
    sqlite3_extended_result_codes(*db, 1);
    for (const char *sql : {"PRAGMA application_id", OUR_TABLES}) {
        sqlite3_stmt *s = nullptr;
        rc = sqlite3_prepare_v2(*db, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) *(sql == OUR_TABLES ? tables : mark) = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW) break;
    }
    return rc;
}

// Looks at the file, so another program's file stays as it was.
StoreFile inspect_store(const std::string &path, int busy_timeout_ms, std::string *why) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return STORE_NEW;
        *why = errno == EACCES ? "no permission to open it" : "it cannot be opened";
        return STORE_UNREADABLE;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "a folder is in its place";
        return STORE_UNREADABLE;
    }
    // An empty file holds nothing to keep (a start ended before the first write). A log beside it
    // is no store's of ours (which writes its first page before it keeps a log), and SQLite would
    // delete it unread: it goes aside with the file, as damage, rather than be taken for another
    // program's.
    struct stat wal;
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return stat((path + "-wal").c_str(), &wal) != 0 ? STORE_NEW : STORE_DAMAGED;
    // A reader makes the log and its index beside a file in WAL mode: those it made go again.
    bool had_log = util_file_exists((path + "-wal").c_str()), had_index = util_file_exists((path + "-shm").c_str());
    if (journal_refused(path, why)) return STORE_UNREADABLE;
    // A second look only after a verdict of damage on a file that reads whole: a read that failed
    // once (SQLite takes EIO for damage) does not fail the same way twice.
    sqlite3 *db = nullptr;
    int rc = SQLITE_OK, mark = 0, tables = 0;
    bool read_failed = false;
    for (int look = 0; look < 2; look++) {
        sqlite3_close(db);
        rc = look_at_store(path, busy_timeout_ms, &db, &mark, &tables);
        if (!is_damage(rc)) break;
        if (const char *failed = store_read_failure(path)) {
            *why = failed;
            read_failed = true;
            break;
        }
    }
    StoreFile kind = STORE_UNREADABLE;
    if (read_failed) {
    } else if (rc == SQLITE_ROW) kind = mark == STORE_MARK ? STORE_OURS : mark == 0 && tables == 4 ? STORE_UNMARKED : STORE_FOREIGN;
    else if (is_damage(rc)) kind = STORE_DAMAGED;
    else *why = store_failure_reason(rc, db ? sqlite3_system_errno(db) : 0);
    sqlite3_close(db);
    if (!had_log) unlink((path + "-wal").c_str());
    if (!had_index) unlink((path + "-shm").c_str());
    return kind;
}

// Moves the file and its journals aside whole, under the first free name "<name>.<tag><n>.sqlite"
// (which SQLite still opens with its journals). The journals go first: a journal left behind
// would be taken for the fresh store's.
bool move_store_aside(const std::string &path, const char *tag, std::string *moved) {
    std::string stem = path;
    if (stem.size() > 7 && stem.compare(stem.size() - 7, 7, ".sqlite") == 0) stem.resize(stem.size() - 7);
    static const char *const JOURNALS[] = {"-wal", "-shm", "-journal", nullptr};
    char name[4096];
    if (!util_first_free_name(name, sizeof name, (stem + "." + tag).c_str(), ".sqlite", 999, 0, JOURNALS)) return false;
    std::string aside = name;
    for (const char *const *j = JOURNALS; *j; j++)
        if (rename((path + *j).c_str(), (aside + *j).c_str()) != 0 && errno != ENOENT) return false;
    if (rename(path.c_str(), aside.c_str()) != 0) return false;
    *moved = aside;
    return true;
}

// A statement said the file is damaged (worker thread, or the opening). SQLite says so of a read
// that failed too, so it is damage only when the file reads whole and SQLite's own check of it
// fails as well; then the store is damaged for good. *why tells the player either way.
bool SqliteStore::judge_damage(const char **why) {
    *why = store_failure_reason(SQLITE_CORRUPT, 0);
    if (damaged_) return true;
    if (const char *failed = store_read_failure(options_.database_path)) {
        *why = failed;
        return false;
    }
    sqlite3_stmt *check = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &check, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(check);
    const unsigned char *verdict = rc == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
    bool sound = verdict && strcmp((const char *)verdict, "ok") == 0;
    sqlite3_finalize(check);
    if (sound) {
        *why = store_failure_reason(SQLITE_IOERR, EIO);  // a read that failed once
        return false;
    }
    damaged_ = true;
    return true;
}

bool SqliteStore::open(CloudOpenReport &report) {
    if (sodium_init() < 0) return false;
    const std::string &path = options_.database_path;
    std::string why;
    StoreFile kind = inspect_store(path, options_.busy_timeout_ms, &why);
    if (options_.known_damaged && (kind == STORE_OURS || kind == STORE_UNMARKED)) kind = STORE_DAMAGED;
    if (kind == STORE_UNREADABLE) {
        report.failure = why;
        return false;
    }
    if (kind == STORE_DAMAGED || kind == STORE_FOREIGN) {
        report.foreign = kind == STORE_FOREIGN;
        if (!move_store_aside(path, report.foreign ? "foreign" : "damaged", &report.moved_aside)) {
            report.failure = report.foreign ? "it is another program's file and cannot be moved aside"
                                            : "it is damaged and cannot be moved aside";
            return false;
        }
        kind = STORE_NEW;
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        report.failure = store_failure_reason(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_));
        return false;
    }
    sqlite3_busy_timeout(db_, options_.busy_timeout_ms);
    // The mark comes first, before any table: a store of ours is never without it.
    if ((kind != STORE_OURS && !exec(util_format("PRAGMA application_id = %d", STORE_MARK))) || !exec(SCHEMA)) {
        report.failure = store_failure_reason(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_));
        const char *why_not = nullptr;
        if (!is_damage(sqlite3_extended_errcode(db_)) || !report.moved_aside.empty() || !judge_damage(&why_not)) {
            if (why_not) report.failure = why_not;
            return false;
        }
        // Damage past what the first look read: moved aside as that would have been.
        sqlite3_close(db_);
        db_ = nullptr;
        report.failure.clear();
        options_.known_damaged = true;
        return open(report);
    }
    // A file from before battles kept their start: the column is added (and is there already on
    // every later open, which is no failure).
    exec("ALTER TABLE battles ADD COLUMN started REAL NOT NULL DEFAULT 0");
    // A file from before the server noted each account's board entries (grants "entry/<game>/<level>",
    // which a rename follows) has them noted once.
    exec("BEGIN IMMEDIATE;"
         "INSERT OR IGNORE INTO grants(uid, what, at) SELECT substr(parent, length(rtrim(parent, replace(parent, '/', ''))) + 1),"
         " 'entry/' || substr(rtrim(parent, replace(parent, '/', '')), 11, length(rtrim(parent, replace(parent, '/', ''))) - 11), 0"
         " FROM nodes WHERE key = 'n' AND parent >= 'score/all/' AND parent < 'score/all0'"
         " AND NOT EXISTS (SELECT 1 FROM server WHERE key = 'entries_noted');"
         "INSERT OR IGNORE INTO server(key, num) VALUES('entries_noted', 1);"
         "COMMIT");
    rollback();
    sqlite3_stmt *latest = statement("SELECT num FROM server WHERE key = 'latest'");
    if (latest && sqlite3_step(latest) == SQLITE_ROW) latest_ = sqlite3_column_double(latest, 0);
    if (latest) sqlite3_reset(latest);
    kept_ = latest_;
    // The checkpointing connection reads the file once, or it would not know the file keeps a log;
    // without it the worker checkpoints as SQLite does by default.
    bool opened = sqlite3_open_v2(path.c_str(), &checkpointer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
    if (opened) sqlite3_busy_timeout(checkpointer_, options_.busy_timeout_ms);
    if (opened && sqlite3_exec(checkpointer_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_wal_hook(db_, wal_written, this);
    } else {
        sqlite3_close(checkpointer_);
        checkpointer_ = nullptr;
    }
    try {
        worker_ = std::thread([this] { worker_loop(); });
        for (std::thread &hasher : hashers_) hasher = std::thread([this] { side_loop(hash_jobs_, hash_wake_); });
        mover_ = std::thread([this] { side_loop(move_jobs_, move_wake_); });
    } catch (const std::system_error &e) {
        // A thread or memory limit: without its threads the store cannot answer (the destructor
        // stops one that started).
        fprintf(stderr, "cloud: no worker thread (%s)\n", e.what());
        return false;
    }
    return true;
}

// The hashing and the file thread: their jobs in order until the store stops.
void SqliteStore::side_loop(std::deque<std::function<void()>> &jobs, std::condition_variable &wake) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake.wait(lock, [this, &jobs] { return stopping_ || !jobs.empty(); });
        if (jobs.empty()) return;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void SqliteStore::worker_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Calls already made still run at shut-down, so no write is dropped half-way.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

void SqliteStore::push(std::deque<std::function<void()>> &jobs, std::condition_variable &wake, std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void SqliteStore::post(std::function<void()> job) { push(jobs_, wake_, std::move(job)); }

void SqliteStore::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_ && !hashing_ && !moving_; });
}

// Worker thread: hands a call's result over.
void SqliteStore::finish(CloudDone &done, std::unique_ptr<CloudResult> result) {
    // A statement left stepping would hold its read snapshot open past the call.
    for (auto &entry : statements_) {
        sqlite3_reset(entry.second);
        if (options_.sql_steps) *options_.sql_steps += sqlite3_stmt_status(entry.second, SQLITE_STMTSTATUS_VM_STEP, 1);
    }
    keep_time();
    if (result->error != CLOUD_OK) {
        cJSON_Delete(result->value);
        result->value = nullptr;
    }
    complete(std::move(done), std::move(result));
}

// The clock's time goes into the file before a reply that may carry it or hang on it leaves, so
// the clock never goes back across a restart, a crash included. The file is kept a little ahead,
// so that it is written once in that while rather than by every call (worker thread).
const double CLOCK_KEPT_AHEAD = 10;

void SqliteStore::keep_time() {
    if (latest_ <= kept_ || !sqlite3_get_autocommit(db_)) return;
    double ahead = latest_ + CLOCK_KEPT_AHEAD;
    sqlite3_stmt *s = statement("INSERT INTO server(key, num) VALUES('latest', ?1)"
                                " ON CONFLICT(key) DO UPDATE SET num = max(num, ?1)");
    if (!s) return;
    sqlite3_bind_double(s, 1, ahead);
    if (sqlite3_step(s) == SQLITE_DONE) kept_ = ahead;
    sqlite3_reset(s);
}

void SqliteStore::run(CloudDone done, std::function<void(CloudResult &)> work) {
    post([this, done = std::move(done), work = std::move(work)]() mutable {
        auto result = std::make_unique<CloudResult>();
        work(*result);
        finish(done, std::move(result));
    });
}

// A call with a password hash in it: `before` on the worker (false ends the call), `slow` on the
// hashing thread (no database), then `after` on the worker, whatever `slow` gave.
void SqliteStore::run_hashing(CloudDone done, std::function<bool(CloudResult &)> before, Step slow, Step after) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hashing_++;
    }
    auto ended = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        hashing_--;
        idle_.notify_all();
    };
    post([this, done, before, slow, after, ended]() mutable {
        auto result = std::make_shared<std::unique_ptr<CloudResult>>(std::make_unique<CloudResult>());
        if (!before(**result)) {
            finish(done, std::move(*result));
            return ended();
        }
        for (auto &entry : statements_) sqlite3_reset(entry.second);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hash_jobs_.push_back([this, done, result, slow, after, ended]() mutable {
                slow(**result);
                post([this, done, result, after, ended]() mutable {
                    after(**result);
                    finish(done, std::move(*result));
                    ended();
                });
            });
        }
        hash_wake_.notify_one();
    });
}

// A job for the file thread.
void SqliteStore::move(std::function<void()> job) { push(move_jobs_, move_wake_, std::move(job)); }

// A transfer is in flight from its call until it has completed.
void SqliteStore::moving() {
    std::lock_guard<std::mutex> lock(mutex_);
    moving_++;
}

void SqliteStore::moved() {
    std::lock_guard<std::mutex> lock(mutex_);
    moving_--;
    idle_.notify_all();
}

// Starts the account's transfer now, or after those it started before (worker thread).
void SqliteStore::in_line(const std::string &uid, std::function<void()> transfer) {
    auto found = lines_.find(uid);
    if (found != lines_.end()) return found->second.waiting.push_back(std::move(transfer));
    lines_[uid];
    transfer();
}

// The account's transfer under way has ended: its next one starts, as a job of its own so that
// other calls waiting on the worker go first (worker thread).
void SqliteStore::next_in_line(const std::string &uid) {
    auto found = lines_.find(uid);
    if (found == lines_.end()) return;
    if (found->second.waiting.empty()) {
        lines_.erase(found);
        return;
    }
    post(std::move(found->second.waiting.front()));
    found->second.waiting.pop_front();
}

// ---------------------------------------------------------------------------------------------
// SQL helpers

sqlite3_stmt *SqliteStore::statement(const char *sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_[sql] = s;
    return s;
}

bool SqliteStore::exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool SqliteStore::sql_failed(CloudResult &r, int rc) {
    // What happened, from the error itself: the player reads it.
    int code = rc == SQLITE_ERROR || rc == SQLITE_OK ? sqlite3_errcode(db_) : rc;
    r.error = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? CLOUD_RETRY_LIMIT : CLOUD_INTERNAL;
    r.message = std::string("The cloud data cannot be read or written: ") +
                store_failure_reason(code, sqlite3_system_errno(db_));
    const char *why = nullptr;
    if (is_damage(code)) {
        judge_damage(&why);
        r.message = std::string("The cloud data cannot be read or written: ") + why;
    }
    return false;
}

bool SqliteStore::begin(CloudResult &r) {
    // Immediate: the write lock is taken before anything is read, so two processes on one file
    // run their transactions one after the other instead of failing half-way.
    // A read left stepping holds an old snapshot, which could never take the write lock.
    for (auto &entry : statements_) sqlite3_reset(entry.second);
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? true : sql_failed(r, rc);
}

void SqliteStore::rollback() {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

bool SqliteStore::commit(CloudResult &r) {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    rollback();
    return sql_failed(r, rc);
}

static void bind_text(sqlite3_stmt *s, int index, const std::string &text) {
    sqlite3_bind_text(s, index, text.data(), (int)text.size(), SQLITE_TRANSIENT);
}

// The write of a call of uid's account: its account is checked inside it, so a call that raced its
// account's deletion (on another connection too) stores nothing of the account.
bool SqliteStore::begin_as(CloudResult &r, const std::string &uid) {
    if (!begin(r)) return false;
    sqlite3_stmt *s = statement("SELECT 1 FROM accounts WHERE uid = ?");
    int rc = SQLITE_ERROR;
    if (s) {
        bind_text(s, 1, uid);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
    }
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) fail(r, CLOUD_UNAUTHENTICATED, "The account no longer exists");
    else sql_failed(r, rc);
    rollback();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Accounts and tokens. Only hashes of tokens and passwords are stored.

static void token_hash(const std::string &token, unsigned char out[32]) {
    crypto_generichash(out, 32, (const unsigned char *)token.data(), token.size(), nullptr, 0);
}

std::string SqliteStore::new_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

static std::string new_uid() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string uid;
    for (int i = 0; i < 28; i++) uid += alphabet[randombytes_uniform(62)];
    return uid;
}

static bool email_is_valid(const std::string &email) {
    if (email.size() < 3 || email.size() > 254) return false;
    size_t at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) return false;
    size_t dot = email.find('.', at);
    if (dot == std::string::npos || dot == at + 1 || dot + 1 >= email.size()) return false;
    for (unsigned char c : email)
        if (c <= ' ' || c == 127) return false;
    return true;
}

// Issues an ID token (and a refresh token when refresh is empty) and fills r.session.
bool SqliteStore::issue_session(CloudResult &r, const std::string &uid, const std::string &refresh) {
    sqlite3_stmt *s = statement("SELECT email FROM accounts WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "The account no longer exists")
                                                   : sql_failed(r, rc);
    const char *email = (const char *)sqlite3_column_text(s, 0);
    r.session.uid = uid;
    r.session.email = email ? email : "";
    r.session.anonymous = email == nullptr;
    r.session.refresh_token = refresh.empty() ? new_token() : refresh;
    r.session.id_token = new_token();
    double t = now();
    r.session.id_token_issued = t;
    r.session.id_token_expires = t + options_.id_token_seconds;

    unsigned char family[32], hash[32];
    token_hash(r.session.refresh_token, family);
    sqlite3_stmt *insert = statement("INSERT INTO tokens(hash, uid, kind, family, expires) VALUES(?, ?, ?, ?, ?)");
    if (!insert) return sql_failed(r, SQLITE_ERROR);
    if (refresh.empty()) {
        sqlite3_bind_blob(insert, 1, family, 32, SQLITE_TRANSIENT);
        bind_text(insert, 2, uid);
        sqlite3_bind_int(insert, 3, TOKEN_REFRESH);
        sqlite3_bind_blob(insert, 4, family, 32, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 5, REFRESH_NEVER_EXPIRES);
        if ((rc = sqlite3_step(insert)) != SQLITE_DONE) return sql_failed(r, rc);
        sqlite3_reset(insert);
    }
    token_hash(r.session.id_token, hash);
    sqlite3_bind_blob(insert, 1, hash, 32, SQLITE_TRANSIENT);
    bind_text(insert, 2, uid);
    sqlite3_bind_int(insert, 3, TOKEN_ID);
    sqlite3_bind_blob(insert, 4, family, 32, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, r.session.id_token_expires);
    if ((rc = sqlite3_step(insert)) != SQLITE_DONE) return sql_failed(r, rc);
    return retire_tokens(r, uid, family, TOKEN_ID, hash);
}

// A session keeps a few live tokens of a kind: a new one retires those before it, which still
// open calls for a short grace (calls made just before the renewal arrive after it), and past the
// newest few they go at once; the account's expired tokens go too. Each step is a range of an
// index, so renewals leave no trail of rows and prune only what they remove.
enum { SESSION_TOKENS_KEPT = 3 };
const double TOKEN_GRACE = 60;

bool SqliteStore::retire_tokens(CloudResult &r, const std::string &uid, const unsigned char family[32], int kind,
                                const unsigned char newest[32]) {
    double t = now();
    sqlite3_stmt *s = statement("UPDATE tokens SET expires = ?4 WHERE family = ?1 AND kind = ?2 AND expires > ?4"
                                " AND hash <> ?3");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, family, 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, kind);
    sqlite3_bind_blob(s, 3, newest, 32, SQLITE_TRANSIENT);
    sqlite3_bind_double(s, 4, t + TOKEN_GRACE);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    s = statement("DELETE FROM tokens WHERE family = ?1 AND kind = ?2 AND hash NOT IN"
                  " (SELECT hash FROM tokens WHERE family = ?1 AND kind = ?2 ORDER BY expires DESC, rowid DESC LIMIT ?3)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, family, 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, kind);
    sqlite3_bind_int(s, 3, SESSION_TOKENS_KEPT);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    s = statement("DELETE FROM tokens WHERE uid = ? AND expires <= ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_double(s, 2, t);
    rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// A token of the given kind: an ID token opens this interface, a REST token only the REST server.
bool SqliteStore::authenticate(CloudResult &r, const std::string &id_token, std::string *uid, int kind) {
    if (id_token.empty()) return fail(r, CLOUD_UNAUTHENTICATED, "Not signed in");
    unsigned char hash[32];
    token_hash(id_token, hash);
    sqlite3_stmt *s = statement("SELECT uid, expires FROM tokens WHERE hash = ? AND kind = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, kind);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_double(s, 1) > now()) {
            *uid = (const char *)sqlite3_column_text(s, 0);
            return true;
        }
        return fail(r, CLOUD_UNAUTHENTICATED, "The sign-in has expired");
    }
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    return fail(r, CLOUD_UNAUTHENTICATED, "The sign-in is not valid");
}

bool SqliteStore::hash_password(CloudResult &r, const std::string &password, std::string *hash) {
    if (options_.hash_gate) options_.hash_gate();
    char text[crypto_pwhash_STRBYTES];
    unsigned long long ops = options_.fast_password_hash ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = options_.fast_password_hash ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(text, password.data(), password.size(), ops, mem) != 0)
        return fail(r, CLOUD_INTERNAL, "Out of memory while securing the password");
    *hash = text;
    return true;
}

// The stored e-mail and password hash of the account of uid; false (with r failed) when it has
// none or the account is gone.
bool SqliteStore::account_secret(CloudResult &r, const std::string &uid, std::string *email, std::string *hash) {
    sqlite3_stmt *s = statement("SELECT email, pwhash FROM accounts WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "The account no longer exists")
                                                   : sql_failed(r, rc);
    const char *stored_email = (const char *)sqlite3_column_text(s, 0);
    const char *stored_hash = (const char *)sqlite3_column_text(s, 1);
    *email = stored_email ? stored_email : "";
    *hash = stored_hash ? stored_hash : "";
    sqlite3_reset(s);
    return true;
}

// The hashing thread's check of a password against its stored hash.
void SqliteStore::check_password(CloudResult &r, const std::string &hash, const std::string &password) {
    if (options_.hash_gate) options_.hash_gate();
    if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0)
        fail(r, CLOUD_WRONG_PASSWORD, "The password is wrong");
}

// A few wrong passwords for an e-mail are free; after them each try waits longer than the last
// (5 s, 10 s, 20 s ... up to an hour), right or wrong, so guessing gets nowhere.
enum { FREE_SIGN_IN_FAILURES = 3 };
const double SIGN_IN_WAIT = 5, SIGN_IN_WAIT_LIMIT = 3600;

bool SqliteStore::sign_in_allowed(CloudResult &r, const std::string &email) {
    auto found = failures_.find(email);
    if (found == failures_.end() || found->second.count < FREE_SIGN_IN_FAILURES) return true;
    double wait = std::min(SIGN_IN_WAIT_LIMIT, SIGN_IN_WAIT * std::ldexp(1.0, std::min(found->second.count - FREE_SIGN_IN_FAILURES, 20)));
    double left = found->second.at + wait - now();
    if (left <= 0) return true;
    r.error = CLOUD_DENIED;
    r.message = util_format("Too many wrong passwords: try again in %.0f seconds", std::ceil(left));
    return false;
}

void SqliteStore::note_sign_in(const std::string &email, bool failed) {
    if (!failed) {
        failures_.erase(email);
        return;
    }
    Failures &f = failures_[email];
    f.count++;
    f.at = now();
}

// The account's one hash under way; the call's last step gives it back (hashing_accounts_.erase).
bool SqliteStore::take_hash_turn(CloudResult &r, const std::string &uid) {
    if (hashing_accounts_.insert(uid).second) return true;
    return fail(r, CLOUD_DENIED, "A password check of this account is already under way");
}

void SqliteStore::sign_in_anonymously(CloudDone done) {
    run(std::move(done), [this](CloudResult &r) {
        if (!begin(r)) return;
        sqlite3_stmt *made = statement("SELECT count(*) FROM accounts WHERE created > ?");
        if (!made) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
        sqlite3_bind_double(made, 1, now() - 86400);
        int rc = sqlite3_step(made);
        if (rc != SQLITE_ROW) return (void)(sql_failed(r, rc), rollback());
        int64_t count = sqlite3_column_int64(made, 0);
        sqlite3_reset(made);
        if (count >= NEW_ACCOUNTS_PER_DAY) {
            fail(r, CLOUD_DENIED, "Too many new accounts on this device today");
            return rollback();
        }
        std::string uid = new_uid();
        sqlite3_stmt *s = statement("INSERT INTO accounts(uid, created) VALUES(?, ?)");
        if (!s) {
            sql_failed(r, SQLITE_ERROR);
            return rollback();
        }
        bind_text(s, 1, uid);
        sqlite3_bind_double(s, 2, now());
        rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            sql_failed(r, rc);
            return rollback();
        }
        if (!issue_session(r, uid, "")) return rollback();
        commit(r);
    });
}

void SqliteStore::sign_in_email(const std::string &email_in, const std::string &password, CloudDone done) {
    struct Account {
        std::string uid, email, hash;
    };
    auto account = std::make_shared<Account>();
    std::string email = ascii_lower(email_in);
    run_hashing(std::move(done),
        [this, email, account](CloudResult &r) {
            if (!email_is_valid(email)) return fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
            if (!sign_in_allowed(r, email)) return false;
            sqlite3_stmt *s = statement("SELECT uid FROM accounts WHERE email = ?");
            if (!s) return sql_failed(r, SQLITE_ERROR);
            bind_text(s, 1, email);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW)
                return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "There is no account with this email") : sql_failed(r, rc);
            account->uid = (const char *)sqlite3_column_text(s, 0);
            sqlite3_reset(s);
            return account_secret(r, account->uid, &account->email, &account->hash) && take_hash_turn(r, account->uid);
        },
        [this, account, password](CloudResult &r) { check_password(r, account->hash, password); },
        [this, email, account](CloudResult &r) {
            hashing_accounts_.erase(account->uid);
            note_sign_in(email, r.error == CLOUD_WRONG_PASSWORD);
            if (r.error || !begin(r)) return;
            if (!issue_session(r, account->uid, "")) return rollback();
            commit(r);
        });
}

void SqliteStore::link_email(const std::string &id_token, const std::string &email_in, const std::string &password,
                             CloudDone done) {
    struct Link {
        std::string uid, hash;
    };
    auto link = std::make_shared<Link>();
    std::string email = ascii_lower(email_in);
    run_hashing(std::move(done),
        [this, id_token, email, password, link](CloudResult &r) {
            if (!authenticate(r, id_token, &link->uid)) return false;
            if (!email_is_valid(email)) return fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
            if (password.size() < 6) return fail(r, CLOUD_WEAK_PASSWORD, "The password must be 6 characters long or more");
            // Whatever refuses the link is known before the slow hash (and checked again after it).
            std::string held, hash;
            if (!account_secret(r, link->uid, &held, &hash)) return false;
            if (!held.empty()) return fail(r, CLOUD_DENIED, "This account already has an email");
            sqlite3_stmt *s = statement("SELECT 1 FROM accounts WHERE email = ?");
            if (!s) return sql_failed(r, SQLITE_ERROR);
            bind_text(s, 1, email);
            int rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc == SQLITE_ROW) return fail(r, CLOUD_EMAIL_IN_USE, "The email address is already in use by another account");
            if (rc != SQLITE_DONE) return sql_failed(r, rc);
            return take_hash_turn(r, link->uid);
        },
        [this, password, link](CloudResult &r) { hash_password(r, password, &link->hash); },
        [this, email, link](CloudResult &r) {
            hashing_accounts_.erase(link->uid);
            if (r.error || !begin(r)) return;
            const std::string &uid = link->uid;
            sqlite3_stmt *s = statement("SELECT email FROM accounts WHERE uid = ?");
            if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
            bind_text(s, 1, uid);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW) {
                if (rc == SQLITE_DONE) fail(r, CLOUD_NOT_FOUND, "The account no longer exists");
                else sql_failed(r, rc);
                return rollback();
            }
            if (sqlite3_column_type(s, 0) != SQLITE_NULL) {
                fail(r, CLOUD_DENIED, "This account already has an email");
                return rollback();
            }
            s = statement("SELECT 1 FROM accounts WHERE email = ?");
            if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
            bind_text(s, 1, email);
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                fail(r, CLOUD_EMAIL_IN_USE, "The email address is already in use by another account");
                return rollback();
            }
            if (rc != SQLITE_DONE) return (void)(sql_failed(r, rc), rollback());
            s = statement("UPDATE accounts SET email = ?, pwhash = ? WHERE uid = ?");
            if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
            bind_text(s, 1, email);
            bind_text(s, 2, link->hash);
            bind_text(s, 3, uid);
            if ((rc = sqlite3_step(s)) != SQLITE_DONE) return (void)(sql_failed(r, rc), rollback());
            if (!commit(r)) return;
            r.session.uid = uid;
            r.session.email = email;
            r.session.anonymous = false;
        });
}

void SqliteStore::send_password_reset(const std::string &email, CloudDone done) {
    run(std::move(done), [email](CloudResult &r) {
        if (!email_is_valid(email)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
        // The embedded store has no mail transport; saying the mail went out would be untrue.
        fail(r, CLOUD_UNAVAILABLE, "Password reset emails cannot be sent from this device's cloud store");
    });
}

void SqliteStore::refresh_session(const std::string &refresh_token, CloudDone done) {
    run(std::move(done), [this, refresh_token](CloudResult &r) {
        if (refresh_token.empty()) return (void)fail(r, CLOUD_UNAUTHENTICATED, "Not signed in");
        unsigned char hash[32];
        token_hash(refresh_token, hash);
        if (!begin(r)) return;
        sqlite3_stmt *s = statement("SELECT uid, expires FROM tokens WHERE hash = ? AND kind = 2");
        if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
        sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW || sqlite3_column_double(s, 1) <= now()) {
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) fail(r, CLOUD_UNAUTHENTICATED, "The sign-in has expired");
            else sql_failed(r, rc);
            return rollback();
        }
        std::string uid = (const char *)sqlite3_column_text(s, 0);
        if (!issue_session(r, uid, refresh_token)) return rollback();
        commit(r);
    });
}

void SqliteStore::sign_out(const std::string &refresh_token, CloudDone done) {
    run(std::move(done), [this, refresh_token](CloudResult &r) {
        unsigned char family[32];
        token_hash(refresh_token, family);
        sqlite3_stmt *s = statement("DELETE FROM tokens WHERE family = ?");
        if (!s) return (void)sql_failed(r, SQLITE_ERROR);
        sqlite3_bind_blob(s, 1, family, 32, SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) sql_failed(r, rc);
    });
}

// Everything the account owns goes with it: its record, name, ledgers (and the likes they gave),
// purchases, payouts, score entries (and the player counts they made), backup, bug reports,
// games, the server's records of what it was paid, and its tokens.
bool SqliteStore::delete_user_data(CloudResult &r, const std::string &uid) {
    cJSON *ledgers = read_node("ledgers/" + uid);
    for (const cJSON *game = ledgers ? ledgers->child : nullptr; game; game = game->next) {
        int64_t count;
        CloudResult scratch;
        if (exists(child_of(game, "up")) && game->string && library_is_game_id(game->string) &&
            !apply_add(scratch, "", std::string("counts/") + game->string + "/up", -1, &count) &&
            scratch.error != CLOUD_INSUFFICIENT) {
            cJSON_Delete(ledgers);
            return fail(r, scratch.error, scratch.message.c_str());
        }
    }
    cJSON_Delete(ledgers);
    // score/all/<game>/<level>/<uid>: uids are letters and digits, so LIKE sees no wildcard.
    std::vector<std::string> boards;
    sqlite3_stmt *s = statement("SELECT DISTINCT parent FROM nodes WHERE parent >= 'score/all/' AND"
                                " parent < 'score/all0' AND parent LIKE '%/' || ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) boards.push_back((const char *)sqlite3_column_text(s, 0));
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    for (const std::string &entry : boards) {
        if (last_key(entry) != uid || split_path(entry).size() != 5) continue;
        std::string board = parent_of(entry);
        if (!delete_node(r, entry)) return false;
        int64_t count;
        CloudResult scratch;
        if (!apply_add(scratch, "", "scores/all/" + board.substr(strlen("score/all/")), -1, &count) &&
            scratch.error != CLOUD_INSUFFICIENT)
            return fail(r, scratch.error, scratch.message.c_str());
    }
    for (const char *root : {"users/", "ledgers/", "buys/", "pays/"})
        if (!delete_node(r, root + uid)) return false;
    if (!release_names(r, uid)) return false;
    s = statement("DELETE FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, "dbs/" + uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    // Its bug reports (bugs/<game>/<uid>; a uid holds no LIKE wildcard), and its games: their files
    // go, and each id stays taken by no one, so no other account can publish under it.
    s = statement("DELETE FROM files WHERE path LIKE 'bugs/%/' || ?1 AND path >= 'bugs/' AND path < 'bugs0'");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    std::vector<std::string> games;
    s = statement("SELECT game FROM creators WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) games.push_back((const char *)sqlite3_column_text(s, 0));
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    s = statement("DELETE FROM files WHERE path IN (?1, ?2, ?3, ?4)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    for (const std::string &game : games) {
        sqlite3_reset(s);
        bind_text(s, 1, "games/" + game);
        bind_text(s, 2, "games4review/" + game);
        bind_text(s, 3, "images/" + game + ".webp");
        bind_text(s, 4, "images4review/" + game + ".webp");
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    s = statement("UPDATE creators SET uid = '' WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    const char *const deletes[] = {"DELETE FROM grants WHERE uid = ?", "DELETE FROM battles WHERE uid = ?",
                                   "DELETE FROM reviews WHERE uid = ?",
                                   "DELETE FROM tokens WHERE uid = ?", "DELETE FROM accounts WHERE uid = ?"};
    for (const char *sql : deletes) {
        s = statement(sql);
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, uid);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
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

void SqliteStore::delete_account(const std::string &id_token, const std::string &email_in, const std::string &password,
                                 CloudDone done) {
    struct Account {
        std::string uid, email, hash;
    };
    auto account = std::make_shared<Account>();
    std::string email = ascii_lower(email_in);
    run_hashing(std::move(done),
        [this, id_token, email, account](CloudResult &r) {
            if (!authenticate(r, id_token, &account->uid)) return false;
            if (!sign_in_allowed(r, email)) return false;
            if (!account_secret(r, account->uid, &account->email, &account->hash)) return false;
            if (account->hash.empty() || account->email != email)
                return fail(r, CLOUD_DENIED, "The email does not belong to the signed-in account");
            return take_hash_turn(r, account->uid);
        },
        [this, account, password](CloudResult &r) { check_password(r, account->hash, password); },
        [this, email, account](CloudResult &r) {
            hashing_accounts_.erase(account->uid);
            note_sign_in(email, r.error == CLOUD_WRONG_PASSWORD);
            if (r.error || !begin(r)) return;
            if (!delete_user_data(r, account->uid)) return rollback();
            if (commit(r)) r.session.uid = account->uid;
        });
}

// ---------------------------------------------------------------------------------------------
// Tree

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

bool SqliteStore::write_node(CloudResult &r, const std::string &path, const cJSON *value) {
    return delete_node(r, path) && insert_value(r, path, value);
}

// ---------------------------------------------------------------------------------------------
// Rules: what a signed-in account may read and write. Lists, counts, bans and payouts are the
// server's; an account's own records sit under its uid.

static bool private_root(const std::string &root) {
    return root == "users" || root == "ledgers" || root == "buys" || root == "pays" || root == "bans" || root == "mods";
}

bool SqliteStore::read_allowed(const std::vector<std::string> &keys, const std::string &uid) {
    if (private_root(keys[0])) return keys.size() >= 2 && keys[1] == uid;
    return true;
}


// A level's key on the boards: its index in decimal as the game writes it, within the 100 levels
// a game can hold.
static bool level_key_is_valid(const std::string &key) {
    if (key.empty() || key.size() > 2 || (key.size() > 1 && key[0] == '0')) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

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

// The kinds a level of a game can score (limits/<game>/<level> {"kinds": bits}, read from the
// approved file): -1 when no moderator approved the game. A copy still in review bounds nothing:
// its creator may change it at will. An approved file the server's own publishing stored has its
// kinds read on first use.
int SqliteStore::level_kinds(CloudResult &r, const std::string &game, const std::string &level) {
    for (int pass = 0; pass < 2; pass++) {
        int published = game_published(r, game);
        if (published <= 0) return published < 0 ? -2 : -1;
        cJSON *limits = read_node("limits/" + game + "/" + level);
        const cJSON *k = child_of(limits, "kinds");
        int kinds = cJSON_IsNumber(k) ? (int)k->valuedouble & RANKED_KINDS : -1;
        cJSON_Delete(limits);
        if (kinds >= 0 || pass) return kinds;
        sqlite3_stmt *s = statement("SELECT data FROM files WHERE path = ?");
        if (!s) return sql_failed(r, SQLITE_ERROR), -2;
        bind_text(s, 1, "games/" + game);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return -1;
        if (rc != SQLITE_ROW) return sql_failed(r, rc), -2;
        std::vector<uint8_t> data((const uint8_t *)sqlite3_column_blob(s, 0),
                                  (const uint8_t *)sqlite3_column_blob(s, 0) + sqlite3_column_bytes(s, 0));
        sqlite3_reset(s);
        if (!record_level_kinds(r, game, data.data(), data.size())) return -2;
    }
    return -1;
}

// {"s": best, "n": nickname, "t": seconds}: the best lies within what the level allows: a value
// the Set Score block takes, of a kind the level's blocks can give in the game's published file.
// A level that ranks no value has no entries, and one that only times has no time of 0 (as the
// game reads it, in single precision). The time is the player's clock in whole seconds since 1970,
// within 32 bits. The name is the one the account holds.
bool SqliteStore::score_entry_allowed(CloudResult &r, const std::string &uid, const std::string &board,
                                      const cJSON *entry) {
    const cJSON *s = child_of(entry, "s"), *n = child_of(entry, "n"), *t = child_of(entry, "t");
    if (!cJSON_IsObject(entry) || cJSON_GetArraySize(entry) != 3 || !cJSON_IsNumber(s) || !cJSON_IsString(n) ||
        !cJSON_IsNumber(t) || !is_whole(t->valuedouble) || t->valuedouble < 0 || t->valuedouble >= ENTRY_TIME_BOUND)
        return fail(r, CLOUD_DENIED, "Not a score entry");
    double best = s->valuedouble;
    std::vector<std::string> keys = split_path(board);
    int kinds = level_kinds(r, keys[2], keys[3]);
    if (kinds == -2) return false;
    if (kinds < 0) return fail(r, CLOUD_DENIED, "The game is not published");
    bool times_only = kinds && !(kinds & ~TIME_KINDS);
    if (!kinds || !(best >= 0 && best <= SCORE_BOUND) || (times_only && !((float)best > 0)))
        return fail(r, CLOUD_DENIED, "The score is outside the level's bounds");
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    cJSON *nick = read_node("users/" + uid + "/nick");
    bool own = is_text(nick, n->valuestring);
    cJSON_Delete(nick);
    if (!own || !holds_name(uid, n->valuestring)) return fail(r, CLOUD_DENIED, "The name is not this player's nickname");
    return true;
}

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
        cJSON *before = read_node("ledgers/" + uid + "/" + keys[2]);
        bool had = exists(child_of(before, "up"));
        bool bought = exists(child_of(before, "buy"));
        cJSON_Delete(before);
        if (keys.size() == 4) {
            if (!mark_is_valid(keys[3].c_str(), next)) return fail(r, CLOUD_DENIED, denied);
        } else {
            if (exists(next) && !cJSON_IsObject(next)) return fail(r, CLOUD_DENIED, denied);
            for (const cJSON *mark = exists(next) ? next->child : nullptr; mark; mark = mark->next)
                if (!mark_is_valid(mark->string, mark)) return fail(r, CLOUD_DENIED, denied);
            // A whole record written would drop the server's mark.
            if (bought) return fail(r, CLOUD_DENIED, denied);
        }
        // A banned account files no reports.
        bool reports = keys.size() == 4 ? keys[3] == "report" && exists(next) : exists(child_of(next, "report"));
        if (reports && banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
        // Marks are set on published games only, so a ledger holds no more games than there are;
        // a like counts in the game's likes, in the same transaction.
        int published = game_published(r, keys[2]);
        if (published < 0) return false;
        if (!published && exists(next)) return fail(r, CLOUD_DENIED, "No such game");
        bool has = keys.size() == 3 ? exists(child_of(next, "up")) : keys[3] == "up" ? exists(next) : had;
        if (published && had != has) {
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
              : !value_within_bounds(next, &leaves) ? fail(r, CLOUD_INVALID_ARGUMENT, "The value is too large")
              : write_rules(r, uid, path, current, next) && write_node(r, path, next) &&
                    (path.compare(0, 10, "score/all/") || put_grant(r, uid, "entry/" + parent_of(path).substr(10)));
    cJSON_Delete(current);
    if (!ok) {
        cJSON_Delete(next);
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

// ---------------------------------------------------------------------------------------------
// Ordered queries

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

// ---------------------------------------------------------------------------------------------
// Server functions

// The time of a once-only record of the account: 1 with *at set, 0 when there is none.
int SqliteStore::grant_time(CloudResult &r, const std::string &uid, const std::string &what, double *at) {
    sqlite3_stmt *s = statement("SELECT at FROM grants WHERE uid = ? AND what = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, uid);
    bind_text(s, 2, what);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *at = sqlite3_column_double(s, 0);
        sqlite3_reset(s);
        return 1;
    }
    return rc == SQLITE_DONE ? 0 : (sql_failed(r, rc), -1);
}

// At `at`, or now when it is negative.
bool SqliteStore::put_grant(CloudResult &r, const std::string &uid, const std::string &what, double at) {
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO grants(uid, what, at) VALUES(?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    bind_text(s, 2, what);
    sqlite3_bind_double(s, 3, at < 0 ? now() : at);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// Pays gems for `what` once, in the open transaction: {gold, granted}.
bool SqliteStore::grant_once(CloudResult &r, const std::string &uid, const std::string &what, int64_t gems) {
    double at;
    int given = grant_time(r, uid, what, &at);
    if (given < 0) return false;
    if (given) return fail(r, CLOUD_DENIED, "This reward was already collected");
    int64_t gold;
    if (!put_grant(r, uid, what) || !apply_add(r, "", "users/" + uid + "/gold", gems, &gold)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    cJSON_AddNumberToObject(r.value, "granted", (double)gems);
    return true;
}

static bool whole_arg(const cJSON *args, const char *key, int64_t lo, int64_t hi, int64_t *out) {
    const cJSON *v = child_of(args, key);
    if (!cJSON_IsNumber(v) || !is_whole(v->valuedouble) || v->valuedouble < (double)lo || v->valuedouble > (double)hi)
        return false;
    *out = (int64_t)v->valuedouble;
    return true;
}

static std::string text_arg(const cJSON *args, const char *key) {
    const cJSON *v = child_of(args, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// 1 when a moderator approved the game (its copy every player gets exists), 0 when not, -1 on
// failure. A copy in review is no published game: players cannot get it.
int SqliteStore::game_published(CloudResult &r, const std::string &game) {
    sqlite3_stmt *s = statement("SELECT 1 FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, "games/" + game);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : (sql_failed(r, rc), -1);
}

// "spend_gems": a payment from the caller's balance, refused when it cannot cover it. Gems spent
// in a published game's shop are recorded as its creator's sale in the same step, under a key of
// the server's whole seconds that no other purchase of the game holds.
bool SqliteStore::spend_gems(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t gems, gold;
    if (!whole_arg(args, "gems", 0, 1000000, &gems)) return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the gems to spend");
    const cJSON *game = child_of(args, "game");
    if (game && !(cJSON_IsString(game) && library_is_game_id(game->valuestring)))
        return fail(r, CLOUD_INVALID_ARGUMENT, "Not a game id");
    if (!apply_add(r, "", "users/" + uid + "/gold", -gems, &gold)) return false;
    // Only a published game's shop makes a sale (a game still being made has its shop too), and
    // never a built-in game's, whoever once took its id.
    int published = game && !builtin_game(game->valuestring) ? game_published(r, game->valuestring) : 0;
    if (published < 0) return false;
    if (published && gems > 0) {
        std::string buys = "buys/" + uid + "/" + game->valuestring + "/";
        int64_t key = (int64_t)now();
        while (true) {
            cJSON *held = read_node(buys + std::to_string(key));
            bool taken = exists(held);
            cJSON_Delete(held);
            if (!taken) break;
            key++;
        }
        cJSON *value = cJSON_CreateNumber((double)gems);
        bool ok = write_node(r, buys + std::to_string(key), value);
        cJSON_Delete(value);
        if (!ok) return false;
    }
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    return true;
}

// The date (YYYYMMDD, local) of a time on the server's clock.
static std::string date_of(double t) {
    char date[16];
    util_format_date(date, t);
    return std::string(date, strnlen(date, 8));
}

// A challenge is paid on its own day only: the server's today.
static bool day_is_today(const std::string &day, double now) {
    return day.size() == 8 && day.find_first_not_of("0123456789") == std::string::npos && day == date_of(now);
}

// The challenges of a day that pay gems, as the day record lists them.
static int paying_challenges(const std::string &day) {
    const DailyRow &row = daily_rows[daily_day_index(day.c_str())];
    int count = 0;
    for (int k = 0; k < 3; k++)
        if (row.gems[k] > 0) count++;
    return count;
}

// Days since the epoch of a "YYYYMMDD" date, so that days in a row are numbers in a row.
static long day_number(const std::string &day) {
    long y = util_parse_digits(day.c_str(), 4), m = util_parse_digits(day.c_str() + 4, 2),
         d = util_parse_digits(day.c_str() + 6, 2);
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// "claim_daily_reward": the gems of one of today's challenges, as the shipped table has them.
// The challenge is its place among the day's challenges, as the day record lists them.
bool SqliteStore::claim_daily_reward(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string day = text_arg(args, "day");
    int64_t challenge;
    if (!whole_arg(args, "challenge", 0, 2, &challenge) || !day_is_today(day, now()))
        return fail(r, CLOUD_DENIED, "No such challenge today");
    const DailyRow &row = daily_rows[daily_day_index(day.c_str())];
    int gems = -1;
    for (int k = 0, listed = 0; k < 3; k++) {
        if (row.gems[k] == -1) continue;
        if (listed++ == challenge) gems = row.gems[k];
    }
    if (gems <= 0) return fail(r, CLOUD_DENIED, "No such challenge today");
    return grant_once(r, uid, "daily/" + day + "/" + std::to_string(challenge), gems);
}

// Whether the account's paid challenges reach a milestone, beyond what its earlier bonuses of the
// kind used up: 100 challenges ("dc"), 10 days with every challenge done ("dh"), or 7 days in a
// row with a challenge, the last today or yesterday, all paid after the last streak bonus ("ds").
int SqliteStore::milestone_reached(CloudResult &r, const std::string &uid, const std::string &bonus) {
    sqlite3_stmt *s = statement("SELECT count(*), max(at) FROM grants WHERE uid = ? AND what LIKE 'bonus/%/' || ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, uid);
    bind_text(s, 2, bonus);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return sql_failed(r, rc), -1;
    int64_t paid = sqlite3_column_int64(s, 0);
    double last = sqlite3_column_type(s, 1) == SQLITE_NULL ? -INFINITY : sqlite3_column_double(s, 1);
    sqlite3_reset(s);
    // daily/<day>/<challenge>
    s = statement("SELECT substr(what, 7, 8), at FROM grants WHERE uid = ? AND what >= 'daily/' AND what < 'daily0'");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, uid);
    std::map<std::string, int> per_day;
    std::set<long> streak_days;
    int64_t challenges = 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string day = (const char *)sqlite3_column_text(s, 0);
        challenges++;
        per_day[day]++;
        if (sqlite3_column_double(s, 1) > last) streak_days.insert(day_number(day));
    }
    if (rc != SQLITE_DONE) return sql_failed(r, rc), -1;
    if (bonus == "dc") return challenges - 100 * paid >= 100;
    if (bonus == "dh") {
        int64_t full = 0;
        for (const auto &day : per_day)
            if (day.second >= paying_challenges(day.first)) full++;
        return full - 10 * paid >= 10;
    }
    long today = day_number(date_of(now()));
    long end = streak_days.count(today) ? today : today - 1;
    for (long d = end; d > end - 7; d--)
        if (!streak_days.count(d)) return 0;
    return 1;
}

// "claim_daily_bonus": a milestone bonus, once a day on the server's clock, for a milestone the
// account reached.
bool SqliteStore::claim_daily_bonus(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string bonus = text_arg(args, "bonus");
    int gems = daily_bonus_gems(bonus.c_str());
    if (gems <= 0) return fail(r, CLOUD_DENIED, "No such bonus");
    int reached = milestone_reached(r, uid, bonus);
    if (reached < 0) return false;
    if (!reached) return fail(r, CLOUD_DENIED, "The milestone is not reached yet");
    return grant_once(r, uid, "bonus/" + date_of(now()) + "/" + bonus, gems);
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

// 1 when the account created the game (published it first), 0 when not, -1 on failure.
int SqliteStore::creator(CloudResult &r, const std::string &game, const std::string &uid) {
    sqlite3_stmt *s = statement("SELECT 1 FROM creators WHERE game = ? AND uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR), -1;
    bind_text(s, 1, game);
    bind_text(s, 2, uid);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : (sql_failed(r, rc), -1);
}

// "count_play": one play by the caller, who is not the game's creator; the server draws the
// counter's step itself.
bool SqliteStore::count_play(CloudResult &r, const std::string &uid, const cJSON *args) {
    std::string game = text_arg(args, "game");
    if (!library_is_game_id(game.c_str())) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a game id");
    int published = game_published(r, game);
    if (published <= 0) return published < 0 ? false : fail(r, CLOUD_DENIED, "No such game");
    int own = creator(r, game, uid);
    if (own) return own < 0 ? false : fail(r, CLOUD_DENIED, "A creator's own plays do not count");
    double at;
    int counted = grant_time(r, uid, "play/" + game, &at);
    if (counted < 0) return false;
    if (counted && now() - at < PLAY_COUNT_INTERVAL) return fail(r, CLOUD_DENIED, "This play was counted already");
    if (!put_grant(r, uid, "play/" + game)) return false;
    std::string path = "counts/" + game + "/play";
    cJSON *current = read_node(path);
    double plays = cJSON_IsNumber(current) ? current->valuedouble : 0;
    cJSON_Delete(current);
    int size = util_count_step_size(plays >= 2147483647.0 ? INT_MAX : plays > 0 ? (int)plays : 0);
    int step = size <= 1 ? size : randombytes_uniform((uint32_t)size) == 0 ? size : 0;
    int64_t total = (int64_t)plays;
    if (step > 0 && !apply_add(r, "", path, step, &total)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "play", (double)total);
    return true;
}

// Adds a battle's prize to the account's crowns, which never go below zero; the crowns after it.
bool SqliteStore::pay_crowns(CloudResult &r, const std::string &uid, int64_t prize, int64_t *after) {
    std::string path = "users/" + uid + "/crowns";
    cJSON *held = read_node(path);
    int64_t before = cJSON_IsNumber(held) && is_whole(held->valuedouble) ? (int64_t)held->valuedouble : 0;
    cJSON_Delete(held);
    *after = std::max<int64_t>(0, std::max<int64_t>(0, before) + prize);
    cJSON *number = cJSON_CreateNumber((double)*after);
    bool ok = write_node(r, path, number);
    cJSON_Delete(number);
    return ok;
}

// "start_battle": the slot's battle begins, against a recorded score in one of the battle games.
// Its prize is the server's; a battle the slot holds stays until it is decided, unless it was left
// for a day, when it counts as lost and the new one takes its place.
bool SqliteStore::start_battle(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot;
    std::string game = text_arg(args, "game");
    const cJSON *target = child_of(args, "target");
    int row = -1;
    for (int i = 0; i < BATTLE_ARENA_COUNT; i++)
        if (game == battle_games[i].id) row = i;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot) || row < 0 || !cJSON_IsNumber(target) ||
        !(target->valuedouble >= 0 && target->valuedouble <= SCORE_BOUND))
        return fail(r, CLOUD_INVALID_ARGUMENT, "Not a battle");
    // An opponent the game cannot give (a score under its least, or past its most) would be a
    // battle won or lost before it is played.
    if (!(target->valuedouble >= battle_games[row].min_score && target->valuedouble <= battle_games[row].max_score))
        return fail(r, CLOUD_INVALID_ARGUMENT, "The opponent's score is outside the game's bounds");
    if (banned(r, uid)) return fail(r, CLOUD_DENIED, "This account is banned");
    double left;
    int waiting = wait_left(r, uid, slot, &left);
    if (waiting < 0) return false;
    if (waiting) return fail(r, CLOUD_DENIED, "The slot is waiting for its next battle");
    sqlite3_stmt *s = statement("SELECT started, loss FROM battles WHERE uid = ? AND slot = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        double started = sqlite3_column_double(s, 0);
        int64_t loss = sqlite3_column_int64(s, 1), after;
        sqlite3_reset(s);
        if (now() - started < BATTLE_OPEN_LIMIT) return fail(r, CLOUD_DENIED, "The slot's battle is not decided yet");
        if (!pay_crowns(r, uid, loss, &after)) return false;
    } else if (rc != SQLITE_DONE) {
        return sql_failed(r, rc);
    }
    s = statement("INSERT OR REPLACE INTO battles(uid, slot, game, target, win, loss, started)"
                  " VALUES(?, ?, ?, ?, ?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    sqlite3_bind_int(s, 3, row);
    sqlite3_bind_double(s, 4, target->valuedouble);
    sqlite3_bind_int(s, 5, BATTLE_WIN_CROWNS);
    sqlite3_bind_int(s, 6, BATTLE_LOSS_CROWNS);
    sqlite3_bind_double(s, 7, now());
    rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "slot", (double)slot);
    return true;
}

// "claim_battle_prize": the crowns of the slot's open battle, once, and the battle is over. It is
// won by a score not below the recorded one (both to a tenth, as the game compares them), else
// lost; a battle left a day is lost whatever the score. A claim without a score, or with one the
// game cannot give, is refused.
bool SqliteStore::claim_battle_prize(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot)) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a battle");
    const cJSON *score = child_of(args, "score");
    if (!cJSON_IsNumber(score)) return fail(r, CLOUD_INVALID_ARGUMENT, "A battle is decided by its score");
    sqlite3_stmt *s = statement("SELECT game, target, win, loss, started FROM battles WHERE uid = ? AND slot = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return fail(r, CLOUD_DENIED, "This battle was already paid");
    if (rc != SQLITE_ROW) return sql_failed(r, rc);
    int row = sqlite3_column_int(s, 0);
    double target = sqlite3_column_double(s, 1);
    int64_t win = sqlite3_column_int64(s, 2), loss = sqlite3_column_int64(s, 3);
    bool left = now() - sqlite3_column_double(s, 4) >= BATTLE_OPEN_LIMIT;
    sqlite3_reset(s);
    if (row < 0 || row >= BATTLE_ARENA_COUNT) return fail(r, CLOUD_INTERNAL, "A battle of no game");
    const BattleGame &g = battle_games[row];
    if (!(score->valuedouble >= g.min_score && score->valuedouble <= g.max_score))
        return fail(r, CLOUD_DENIED, "The score is outside the game's bounds");
    bool won = !left && (score->valuedouble == target || util_round_tenth(score->valuedouble) >= util_round_tenth(target));
    if (!slot_step(r, "DELETE FROM battles WHERE uid = ? AND slot = ?", uid, slot)) return false;
    int64_t prize = won ? win : loss, after;
    if (!pay_crowns(r, uid, prize, &after)) return false;
    double ready;
    if (!start_wait(r, uid, slot, row, after, &ready)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "crowns", (double)after);
    cJSON_AddNumberToObject(r.value, "granted", (double)prize);
    cJSON_AddBoolToObject(r.value, "won", won);
    cJSON_AddNumberToObject(r.value, "ready", ready);
    return true;
}

// The wait a slot keeps after a battle of a game row, from the crowns held after it, under the
// wait settings of the remote configuration: the slot's next battle starts at `until`.
bool SqliteStore::start_wait(CloudResult &r, const std::string &uid, int64_t slot, int row, int64_t held_crowns,
                             double *until) {
    BattleWaitSettings settings = {1800, 1800, 25, 100};
    cJSON *config = merged_config();
    // Zero or a non-number keeps the default, as the game takes the configuration.
    auto setting = [config](const char *key, int *value) {
        const cJSON *v = child_of(config, key);
        if (cJSON_IsNumber(v) && v->valuedouble >= -2147483648.0 && v->valuedouble <= 2147483647.0 &&
            (int)v->valuedouble != 0)
            *value = (int)v->valuedouble;
    };
    setting("fight_timer_seconds", &settings.seconds);
    setting("fight_timer_game_specific_seconds", &settings.game_seconds);
    setting("fight_timer_crown_limit_min", &settings.crown_limit_min);
    setting("fight_timer_crown_limit_max", &settings.crown_limit_max);
    cJSON_Delete(config);
    int held = held_crowns > INT_MAX ? INT_MAX : (int)held_crowns;
    *until = now() + battle_wait_seconds(row, held, settings);
    sqlite3_stmt *s = statement("INSERT OR REPLACE INTO battle_waits(uid, slot, until) VALUES(?, ?, ?)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    sqlite3_bind_double(s, 3, *until);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// Runs a statement that changes one slot's row (its uid and slot bound in that order).
bool SqliteStore::slot_step(CloudResult &r, const char *sql, const std::string &uid, int64_t slot) {
    sqlite3_stmt *s = statement(sql);
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// 1 with the seconds left when the slot waits, 0 when it does not, -1 on failure.
int SqliteStore::wait_left(CloudResult &r, const std::string &uid, int64_t slot, double *left) {
    sqlite3_stmt *s = statement("SELECT until FROM battle_waits WHERE uid = ? AND slot = ?");
    if (!s) return (sql_failed(r, SQLITE_ERROR), -1);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return (sql_failed(r, rc), -1);
    *left = rc == SQLITE_ROW ? sqlite3_column_double(s, 0) - now() : 0;
    sqlite3_reset(s);
    return *left > 0 ? 1 : 0;
}

// "end_battle_wait": the slot's wait ends now for its gems (6 an hour, a gem for each started
// tenth of one), never more than the `price` the player was shown. A slot that no longer waits
// costs nothing.
bool SqliteStore::end_battle_wait(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot, shown, gold;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot) || !whole_arg(args, "price", 0, 1000000, &shown))
        return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the slot and the price shown");
    double left;
    int waiting = wait_left(r, uid, slot, &left);
    if (waiting < 0) return false;
    int64_t price = waiting ? battle_unlock_price(left > 1e9 ? 1000000000 : (int)std::ceil(left)) : 0;
    if (price > shown) return fail(r, CLOUD_DENIED, "The wait is longer than the price shown");
    if (!apply_add(r, "", "users/" + uid + "/gold", -price, &gold)) return false;
    if (!slot_step(r, "DELETE FROM battle_waits WHERE uid = ? AND slot = ?", uid, slot)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    cJSON_AddNumberToObject(r.value, "price", (double)price);
    return true;
}

// "skip_battle": the slot's opponent in a battle game is dropped for gems (5, and one for each
// arena of the crowns held), and the slot waits as after a battle of that game. A battle the slot
// had started counts as lost, and the wait is its game's, whatever game the call names. A slot
// that already waits cannot skip.
bool SqliteStore::skip_battle(CloudResult &r, const std::string &uid, const cJSON *args) {
    int64_t slot, gold;
    std::string game = text_arg(args, "game");
    int row = -1;
    for (int i = 0; i < BATTLE_ARENA_COUNT; i++)
        if (game == battle_games[i].id) row = i;
    if (!whole_arg(args, "slot", 0, BATTLE_SLOTS - 1, &slot) || row < 0)
        return fail(r, CLOUD_INVALID_ARGUMENT, "Not a battle");
    double left;
    int waiting = wait_left(r, uid, slot, &left);
    if (waiting < 0) return false;
    if (waiting) return fail(r, CLOUD_DENIED, "The slot is waiting for its next battle");
    int64_t held;
    sqlite3_stmt *s = statement("SELECT loss, game FROM battles WHERE uid = ? AND slot = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_int64(s, 2, slot);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sql_failed(r, rc);
    int64_t loss = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    if (rc == SQLITE_ROW) row = sqlite3_column_int(s, 1);
    sqlite3_reset(s);
    if (row < 0 || row >= BATTLE_ARENA_COUNT) return fail(r, CLOUD_INTERNAL, "A battle of no game");
    if (!pay_crowns(r, uid, loss, &held)) return false;
    if (!slot_step(r, "DELETE FROM battles WHERE uid = ? AND slot = ?", uid, slot)) return false;
    int64_t price = std::min<int64_t>(held, INT_MAX) / 100 + 5;
    if (!apply_add(r, "", "users/" + uid + "/gold", -price, &gold)) return false;
    double ready;
    if (!start_wait(r, uid, slot, row, held, &ready)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    cJSON_AddNumberToObject(r.value, "price", (double)price);
    cJSON_AddNumberToObject(r.value, "ready", ready);
    cJSON_AddNumberToObject(r.value, "crowns", (double)held);
    return true;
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

// "collect_payouts": credits the payouts the player was shown ({game: gems}) to the balance and
// removes them, in one transaction; a payout that changed since stays for the next collection.
bool SqliteStore::collect_payouts(CloudResult &r, const std::string &uid, const cJSON *args) {
    if (!cJSON_IsObject(args)) return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the payouts shown");
    std::string base = "pays/" + uid;
    int64_t total = 0;
    for (const cJSON *item = args->child; item; item = item->next) {
        std::string path = base + "/" + (item->string ? item->string : "");
        if (!cJSON_IsNumber(item) || !cloudstore_path_is_valid(path) || split_path(path).size() != 3) continue;
        cJSON *record = read_node(path);
        const cJSON *pay = child_of(record, "pay");
        bool same = cJSON_IsNumber(pay) && is_whole(pay->valuedouble) && pay->valuedouble == item->valuedouble &&
                    pay->valuedouble > 0;
        cJSON_Delete(record);
        if (!same) continue;
        if (!delete_node(r, path)) return false;
        total += (int64_t)item->valuedouble;
    }
    int64_t gold;
    if (!apply_add(r, "", "users/" + uid + "/gold", total, &gold)) return false;
    r.value = cJSON_CreateObject();
    cJSON_AddNumberToObject(r.value, "total", (double)total);
    cJSON_AddNumberToObject(r.value, "gold", (double)gold);
    return true;
}

void SqliteStore::call(const std::string &id_token, const std::string &name, const cJSON *args, CloudDone done) {
    auto owned = std::shared_ptr<cJSON>(args ? cJSON_Duplicate(args, 1) : nullptr, cJSON_Delete);
    run(std::move(done), [this, id_token, name, owned](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        using Function = bool (SqliteStore::*)(CloudResult &, const std::string &, const cJSON *);
        static const std::pair<const char *, Function> functions[] = {
            {"spend_gems", &SqliteStore::spend_gems},
            {"claim_daily_reward", &SqliteStore::claim_daily_reward},
            {"claim_daily_bonus", &SqliteStore::claim_daily_bonus},
            {"collect_payouts", &SqliteStore::collect_payouts},
            {"claim_name", &SqliteStore::claim_name},
            {"count_play", &SqliteStore::count_play},
            {"start_battle", &SqliteStore::start_battle},
            {"claim_battle_prize", &SqliteStore::claim_battle_prize},
            {"end_battle_wait", &SqliteStore::end_battle_wait},
            {"skip_battle", &SqliteStore::skip_battle},
            {"approve_game", &SqliteStore::approve_game},
        };
        Function function = nullptr;
        for (const auto &entry : functions)
            if (name == entry.first) function = entry.second;
        if (!function) return (void)fail(r, CLOUD_NOT_FOUND, "No such server function");
        // Each function is one transaction: it commits whole or changes nothing.
        if (!begin_as(r, uid)) return;
        if (!(this->*function)(r, uid, owned.get())) {
            rollback();
            cJSON_Delete(r.value);
            r.value = nullptr;
            return;
        }
        if (!commit(r)) {
            cJSON_Delete(r.value);
            r.value = nullptr;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Tokens for the REST server, and the clock

void SqliteStore::rest_token(const std::string &id_token, CloudDone done) {
    run(std::move(done), [this, id_token](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        std::string token = new_token();
        unsigned char hash[32];
        token_hash(token, hash);
        // The ID token's family: signing out ends both.
        unsigned char family[32];
        token_hash(id_token, family);
        sqlite3_stmt *f = statement("SELECT family FROM tokens WHERE hash = ?");
        if (!f) return (void)sql_failed(r, SQLITE_ERROR);
        sqlite3_bind_blob(f, 1, family, 32, SQLITE_TRANSIENT);
        int found = sqlite3_step(f);
        if (found != SQLITE_ROW || sqlite3_column_bytes(f, 0) != 32)
            return (void)(found == SQLITE_ROW || found == SQLITE_DONE ? fail(r, CLOUD_UNAUTHENTICATED, "Not signed in")
                                                                      : sql_failed(r, found));
        memcpy(family, sqlite3_column_blob(f, 0), 32);
        sqlite3_reset(f);
        double issued = now(), expires = issued + options_.id_token_seconds;
        if (!begin(r)) return;
        sqlite3_stmt *s = statement("INSERT INTO tokens(hash, uid, kind, family, expires) VALUES(?, ?, ?, ?, ?)");
        if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
        sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
        bind_text(s, 2, uid);
        sqlite3_bind_int(s, 3, TOKEN_REST);
        sqlite3_bind_blob(s, 4, family, 32, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 5, expires);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return (void)(sql_failed(r, rc), rollback());
        if (!retire_tokens(r, uid, family, TOKEN_REST, hash)) return rollback();
        if (!commit(r)) return;
        r.value = cJSON_CreateObject();
        cJSON_AddStringToObject(r.value, "token", token.c_str());
        cJSON_AddNumberToObject(r.value, "issued", issued);
        cJSON_AddNumberToObject(r.value, "expires", expires);
    });
}

void SqliteStore::verify_rest_token(const std::string &token, CloudDone done) {
    run(std::move(done), [this, token](CloudResult &r) {
        std::string uid;
        if (authenticate(r, token, &uid, TOKEN_REST)) r.session.uid = uid;
    });
}

void SqliteStore::server_time(CloudDone done) {
    // The time is kept in the file before the reply leaves (finish).
    run(std::move(done), [this](CloudResult &r) { r.value = cJSON_CreateNumber(now()); });
}

// ---------------------------------------------------------------------------------------------
// File storage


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

// A bug report is of a published game (approved, or in review: a moderator reports what fails to
// load, and only those who may download it, its moderators and creator, report it), and an
// account's reports together stay within their bound, the new one's bytes counted (size) and the
// report it replaces not.
bool SqliteStore::report_allowed(CloudResult &r, const std::string &uid, const std::string &path, const std::string &game,
                                 size_t size) {
    int published = game_published(r, game);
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

// The kinds each level of an approved game can score, read from the file the players get; a level
// past the game's last scores nothing, and so does every level of a file the game cannot read (no
// one can play it). Entries the file no longer allows go.
bool SqliteStore::record_level_kinds(CloudResult &r, const std::string &game, const uint8_t *data, size_t length) {
    if (!delete_node(r, "limits/" + game)) return false;
    uint8_t masks[BOARD_LEVELS];
    memset(masks, 0, sizeof masks);
    uint8_t error = 0;
    if (GameFile *file = gamefile_read_memory(data, length, &error)) {
        gamefile_level_score_kinds(file, masks, BOARD_LEVELS);
        gamefile_free(file);
    }
    for (int i = 0; i < BOARD_LEVELS; i++) {
        cJSON *record = cJSON_CreateObject();
        cJSON_AddNumberToObject(record, "kinds", masks[i] & RANKED_KINDS);
        bool ok = write_node(r, "limits/" + game + "/" + std::to_string(i), record);
        cJSON_Delete(record);
        if (!ok) return false;
    }
    return prune_boards(r, game, masks);
}

// Removes the entries (and the player counts they made) that a level's kinds no longer allow: all
// of a level that ranks nothing, the times of 0 of one that only times. The players they counted
// are counted afresh when they score there again.
bool SqliteStore::prune_boards(CloudResult &r, const std::string &game, const uint8_t *masks) {
    for (int i = 0; i < BOARD_LEVELS; i++) {
        int kinds = masks[i] & RANKED_KINDS;
        std::string level = game + "/" + std::to_string(i);
        if (!kinds) {
            if (!delete_node(r, "score/all/" + level) || !delete_node(r, "scores/all/" + level)) return false;
            sqlite3_stmt *s = statement("DELETE FROM grants WHERE what = ?");
            if (!s) return sql_failed(r, SQLITE_ERROR);
            bind_text(s, 1, "player/" + level);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) return sql_failed(r, rc);
            continue;
        }
        if (kinds & ~TIME_KINDS) continue;
        sqlite3_stmt *s = statement("SELECT parent FROM nodes WHERE key = 's' AND rtrim(parent, replace(parent, '/', '')) = ?"
                                    " AND num <= 0");
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, "score/all/" + level + "/");
        std::vector<std::string> entries;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) entries.push_back((const char *)sqlite3_column_text(s, 0));
        if (rc != SQLITE_DONE) return sql_failed(r, rc);
        for (const std::string &entry : entries) {
            int64_t count;
            CloudResult scratch;
            if (!delete_node(r, entry)) return false;
            if (!apply_add(scratch, "", "scores/all/" + level, -1, &count) && scratch.error != CLOUD_INSUFFICIENT)
                return fail(r, scratch.error, scratch.message.c_str());
            sqlite3_stmt *g = statement("DELETE FROM grants WHERE uid = ? AND what = ?");
            if (!g) return sql_failed(r, SQLITE_ERROR);
            bind_text(g, 1, last_key(entry));
            bind_text(g, 2, "player/" + level);
            if ((rc = sqlite3_step(g)) != SQLITE_DONE) return sql_failed(r, rc);
        }
    }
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
                    data.reset(util_read_file(local_path.c_str(), &length), free);
                    if (!data) fail(r, CLOUD_INVALID_ARGUMENT, "The file to upload cannot be read");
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
                if (!util_write_file(local_path.c_str(), data->data(), data->size()))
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

// ---------------------------------------------------------------------------------------------
// Remote configuration and analytics

static cJSON *read_json_object(const std::string &path) {
    if (path.empty()) return nullptr;
    size_t length = 0;
    uint8_t *text = util_read_file(path.c_str(), &length);
    if (!text) return nullptr;
    cJSON *json = cJSON_ParseWithLength((const char *)text, length);
    free(text);
    if (!cJSON_IsObject(json)) {
        cJSON_Delete(json);
        return nullptr;
    }
    return json;
}

// The shipped configuration with the local one's keys over it; null when there is neither.
cJSON *SqliteStore::merged_config() {
    cJSON *config = read_json_object(options_.config_path);
    cJSON *local = read_json_object(options_.config_override_path);
    if (!config && !local) return nullptr;
    if (!config) config = cJSON_CreateObject();
    for (cJSON *item = local ? local->child : nullptr; item; item = item->next) {
        if (!item->string) continue;
        cJSON_DeleteItemFromObjectCaseSensitive(config, item->string);
        cJSON_AddItemToObject(config, item->string, cJSON_Duplicate(item, 1));
    }
    cJSON_Delete(local);
    return config;
}

void SqliteStore::fetch_config(CloudDone done) {
    run(std::move(done), [this](CloudResult &r) {
        r.value = merged_config();
        if (!r.value) fail(r, CLOUD_UNAVAILABLE, "No remote configuration");
    });
}

// Secrets never reach the analytics file, whatever a caller passes.
static bool secret_name(const std::string &name) {
    std::string lower = ascii_lower(name);
    return lower.find("password") != std::string::npos || lower.find("token") != std::string::npos;
}

static void append_line(const std::string &path, cJSON *line) {
    char *text = cJSON_PrintUnformatted(line);
    if (!text) return;
    if (FILE *f = fopen(path.c_str(), "a")) {
        fprintf(f, "%s\n", text);
        fclose(f);
    }
    cJSON_free(text);
}

// The line is stamped on the worker, which alone reads and moves the clock.
void SqliteStore::append_later(cJSON *line) {
    post([this, line] {
        cJSON_AddItemToObject(line, "time", cJSON_CreateNumber(std::floor(now())));
        // The time leads the line, as a reader expects it.
        cJSON *time = cJSON_DetachItemFromObjectCaseSensitive(line, "time");
        cJSON_InsertItemInArray(line, 0, time);
        append_line(options_.analytics_path, line);
        cJSON_Delete(line);
    });
}

void SqliteStore::log_event(const std::string &name, const cJSON *params) {
    if (options_.analytics_path.empty()) return;
    cJSON *line = cJSON_CreateObject();
    cJSON_AddStringToObject(line, "event", name.c_str());
    if (params) {
        cJSON *kept = cJSON_AddObjectToObject(line, "params");
        for (const cJSON *item = params->child; item; item = item->next) {
            if (!item->string || secret_name(item->string)) continue;
            if (cJSON_IsNumber(item) || cJSON_IsString(item))
                cJSON_AddItemToObject(kept, item->string, cJSON_Duplicate(item, 0));
        }
    }
    append_later(line);
}

void SqliteStore::set_user_property(const std::string &name, const std::string &value) {
    if (options_.analytics_path.empty() || secret_name(name)) return;
    cJSON *line = cJSON_CreateObject();
    cJSON_AddStringToObject(line, "property", name.c_str());
    cJSON_AddStringToObject(line, "value", value.c_str());
    append_later(line);
}

}  // namespace

std::unique_ptr<CloudStore> cloudstore_open_sqlite(const CloudStoreOptions &options, CloudOpenReport *report) {
    CloudOpenReport unused;
    if (!report) report = &unused;
    *report = CloudOpenReport();
    auto store = std::make_unique<SqliteStore>(options);
    if (!store->open(*report)) {
        if (report->failure.empty()) report->failure = "it cannot be opened";
        return nullptr;
    }
    return store;
}
