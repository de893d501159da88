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
#include <cfloat>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/util.h"
#include "online/cloudstore.h"

namespace {

enum { LEAF_INT = 1, LEAF_REAL = 2, LEAF_TEXT = 3, LEAF_TRUE = 4, LEAF_FALSE = 5 };
enum { TOKEN_ID = 1, TOKEN_REFRESH = 2 };
enum { FILE_SIZE_LIMIT = 32 << 20, NICK_LIMIT = 16 };

const char *const SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, pwhash TEXT,"
    " created REAL NOT NULL);"
    "CREATE TABLE IF NOT EXISTS tokens(hash BLOB PRIMARY KEY, uid TEXT NOT NULL, kind INTEGER NOT NULL,"
    " family BLOB NOT NULL, expires REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS tokens_by_uid ON tokens(uid);"
    "CREATE INDEX IF NOT EXISTS tokens_by_family ON tokens(family);"
    "CREATE TABLE IF NOT EXISTS nodes(parent TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL,"
    " num, text, PRIMARY KEY(parent, key)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS nodes_by_value ON nodes(parent, num, key);"
    "CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, data BLOB NOT NULL, owner TEXT,"
    " uid_meta TEXT, updated REAL NOT NULL);";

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

bool is_whole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18; }

class SqliteStore : public CloudStore {
public:
    explicit SqliteStore(const CloudStoreOptions &options) : options_(options) {}
    ~SqliteStore() override;
    bool open();

    void sign_in_anonymously(CloudDone done) override;
    void sign_in_email(const std::string &email, const std::string &password, CloudDone done) override;
    void link_email(const std::string &id_token, const std::string &email, const std::string &password,
                    CloudDone done) override;
    void send_password_reset(const std::string &email, CloudDone done) override;
    void refresh_session(const std::string &refresh_token, CloudDone done) override;
    void sign_out(const std::string &refresh_token, CloudDone done) override;
    void delete_account(const std::string &id_token, const std::string &email, const std::string &password,
                        CloudDone done) override;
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

    double now() const { return options_.clock ? options_.clock() : util_now(); }
    void post(std::function<void()> job);
    void run(CloudDone done, std::function<void(CloudResult &)> work);
    void worker_loop();

    // SQL helpers (worker thread only)
    sqlite3_stmt *statement(const char *sql);
    bool exec(const char *sql);
    bool sql_failed(CloudResult &r, int rc);
    bool begin(CloudResult &r);
    void rollback();
    bool commit(CloudResult &r);

    // Accounts and tokens
    std::string new_token();
    bool issue_session(CloudResult &r, const std::string &uid, const std::string &refresh);
    bool authenticate(CloudResult &r, const std::string &id_token, std::string *uid);
    bool verify_password(CloudResult &r, const std::string &uid, const std::string &email,
                         const std::string &password);
    bool hash_password(CloudResult &r, const std::string &password, std::string *hash);
    bool delete_user_data(CloudResult &r, const std::string &uid);

    // Tree
    cJSON *read_node(const std::string &path);
    bool delete_node(CloudResult &r, const std::string &path);
    bool insert_value(CloudResult &r, const std::string &path, const cJSON *value);
    bool write_node(CloudResult &r, const std::string &path, const cJSON *value);
    bool read_allowed(const std::vector<std::string> &keys, const std::string &uid);
    bool score_entry_allowed(CloudResult &r, const std::string &uid, const cJSON *entry);
    bool write_rules(CloudResult &r, const std::string &uid, const std::string &path, const cJSON *current,
                     const cJSON *next);
    bool apply_add(CloudResult &r, const std::string &uid, const std::string &path, int64_t delta,
                   int64_t *result);
    bool run_transaction(CloudResult &r, const std::string &uid, const std::string &path,
                         const CloudTransaction &step);
    bool run_query(CloudResult &r, const std::string &path, const CloudQuery &q);
    bool collect_payouts(CloudResult &r, const std::string &uid, const cJSON *args);
    bool storage_allowed(CloudResult &r, const std::string &uid, const std::string &path, bool write,
                         const std::string &uid_metadata);
};

// ---------------------------------------------------------------------------------------------
// Worker

SqliteStore::~SqliteStore() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    for (auto &entry : statements_) sqlite3_finalize(entry.second);
    if (db_) sqlite3_close(db_);
}

bool SqliteStore::open() {
    if (sodium_init() < 0) return false;
    if (sqlite3_open_v2(options_.database_path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db_, options_.busy_timeout_ms);
    if (!exec(SCHEMA)) return false;
    worker_ = std::thread([this] { worker_loop(); });
    return true;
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

void SqliteStore::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SqliteStore::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SqliteStore::run(CloudDone done, std::function<void(CloudResult &)> work) {
    post([this, done = std::move(done), work = std::move(work)]() mutable {
        auto result = std::make_unique<CloudResult>();
        work(*result);
        // A statement left stepping would hold its read snapshot open past the call.
        for (auto &entry : statements_) sqlite3_reset(entry.second);
        if (result->error != CLOUD_OK) {
            cJSON_Delete(result->value);
            result->value = nullptr;
        }
        complete(std::move(done), std::move(result));
    });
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
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return fail(r, CLOUD_RETRY_LIMIT, "Max retry time exceeded");
    return fail(r, CLOUD_INTERNAL, "The cloud store failed to read or write its database");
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
        sqlite3_bind_double(insert, 5, t + options_.refresh_token_seconds);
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
    // Expired tokens of this account go with each new one.
    sqlite3_stmt *prune = statement("DELETE FROM tokens WHERE uid = ? AND expires <= ?");
    if (!prune) return sql_failed(r, SQLITE_ERROR);
    bind_text(prune, 1, uid);
    sqlite3_bind_double(prune, 2, t);
    if ((rc = sqlite3_step(prune)) != SQLITE_DONE) return sql_failed(r, rc);
    return true;
}

bool SqliteStore::authenticate(CloudResult &r, const std::string &id_token, std::string *uid) {
    if (id_token.empty()) return fail(r, CLOUD_UNAUTHENTICATED, "Not signed in");
    unsigned char hash[32];
    token_hash(id_token, hash);
    sqlite3_stmt *s = statement("SELECT uid, expires FROM tokens WHERE hash = ? AND kind = 1");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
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
    char text[crypto_pwhash_STRBYTES];
    unsigned long long ops = options_.fast_password_hash ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = options_.fast_password_hash ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(text, password.data(), password.size(), ops, mem) != 0)
        return fail(r, CLOUD_INTERNAL, "Out of memory while securing the password");
    *hash = text;
    return true;
}

// The account of uid has this e-mail and password.
bool SqliteStore::verify_password(CloudResult &r, const std::string &uid, const std::string &email,
                                  const std::string &password) {
    sqlite3_stmt *s = statement("SELECT email, pwhash FROM accounts WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "The account no longer exists")
                                                   : sql_failed(r, rc);
    const char *stored_email = (const char *)sqlite3_column_text(s, 0);
    const char *stored_hash = (const char *)sqlite3_column_text(s, 1);
    if (!stored_email || !stored_hash || ascii_lower(email) != stored_email)
        return fail(r, CLOUD_DENIED, "The email does not belong to the signed-in account");
    if (crypto_pwhash_str_verify(stored_hash, password.data(), password.size()) != 0)
        return fail(r, CLOUD_WRONG_PASSWORD, "The password is wrong");
    return true;
}

void SqliteStore::sign_in_anonymously(CloudDone done) {
    run(std::move(done), [this](CloudResult &r) {
        if (!begin(r)) return;
        std::string uid = new_uid();
        sqlite3_stmt *s = statement("INSERT INTO accounts(uid, created) VALUES(?, ?)");
        if (!s) {
            sql_failed(r, SQLITE_ERROR);
            return rollback();
        }
        bind_text(s, 1, uid);
        sqlite3_bind_double(s, 2, now());
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            sql_failed(r, rc);
            return rollback();
        }
        if (!issue_session(r, uid, "")) return rollback();
        commit(r);
    });
}

void SqliteStore::sign_in_email(const std::string &email_in, const std::string &password, CloudDone done) {
    run(std::move(done), [this, email = ascii_lower(email_in), password](CloudResult &r) {
        if (!email_is_valid(email)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
        sqlite3_stmt *s = statement("SELECT uid FROM accounts WHERE email = ?");
        if (!s) return (void)sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, email);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) {
            if (rc == SQLITE_DONE) fail(r, CLOUD_NOT_FOUND, "There is no account with this email");
            else sql_failed(r, rc);
            return;
        }
        std::string uid = (const char *)sqlite3_column_text(s, 0);
        if (!verify_password(r, uid, email, password)) return;
        if (!begin(r)) return;
        if (!issue_session(r, uid, "")) return rollback();
        commit(r);
    });
}

void SqliteStore::link_email(const std::string &id_token, const std::string &email_in, const std::string &password,
                             CloudDone done) {
    run(std::move(done), [this, id_token, email = ascii_lower(email_in), password](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!email_is_valid(email)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
        if (password.size() < 6) return (void)fail(r, CLOUD_WEAK_PASSWORD, "The password must be 6 characters long or more");
        std::string hash;
        // Hashing takes a while: done before the write lock is taken.
        if (!hash_password(r, password, &hash)) return;
        if (!begin(r)) return;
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
        bind_text(s, 2, hash);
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

// The account's record, its nickname and its backup go with it.
bool SqliteStore::delete_user_data(CloudResult &r, const std::string &uid) {
    if (!delete_node(r, "users/" + uid)) return false;
    sqlite3_stmt *s = statement("DELETE FROM nodes WHERE parent = 'names' AND kind = 3 AND text = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    s = statement("DELETE FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, "dbs/" + uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    const char *const deletes[] = {"DELETE FROM tokens WHERE uid = ?", "DELETE FROM accounts WHERE uid = ?"};
    for (const char *sql : deletes) {
        s = statement(sql);
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, uid);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    return true;
}

void SqliteStore::delete_account(const std::string &id_token, const std::string &email, const std::string &password,
                                 CloudDone done) {
    run(std::move(done), [this, id_token, email, password](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!verify_password(r, uid, email, password)) return;
        if (!begin(r)) return;
        if (!delete_user_data(r, uid)) return rollback();
        if (commit(r)) r.session.uid = uid;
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
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!root) root = cJSON_CreateObject();
        std::string parent = (const char *)sqlite3_column_text(s, 0);
        cJSON *node = root;
        if (parent.size() > path.size()) {
            for (const std::string &key : split_path(parent.substr(path.size() + 1))) {
                cJSON *next = cJSON_GetObjectItemCaseSensitive(node, key.c_str());
                if (!next) {
                    next = cJSON_CreateObject();
                    cJSON_AddItemToObject(node, key.c_str(), next);
                }
                node = next;
            }
        }
        cJSON_AddItemToObject(node, (const char *)sqlite3_column_text(s, 1), leaf_value(s, 2));
    }
    return root;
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
    return root == "users" || root == "ledgers" || root == "buys" || root == "pays" || root == "bans";
}

bool SqliteStore::read_allowed(const std::vector<std::string> &keys, const std::string &uid) {
    if (private_root(keys[0])) return keys.size() >= 2 && keys[1] == uid;
    return true;
}

static bool is_text(const cJSON *v, const std::string &text) { return cJSON_IsString(v) && text == v->valuestring; }

static bool exists(const cJSON *v) { return v && !cJSON_IsNull(v) && !(cJSON_IsObject(v) && !v->child); }

// A level's key on the boards: its index in decimal as the game writes it, within the 100 levels
// a game can hold.
static bool level_key_is_valid(const std::string &key) {
    if (key.empty() || key.size() > 2 || (key.size() > 1 && key[0] == '0')) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

// {"s": best, "n": nickname, "t": seconds}: a best is never negative and fits single precision;
// the name is the one the account holds in its record and has claimed under names/.
bool SqliteStore::score_entry_allowed(CloudResult &r, const std::string &uid, const cJSON *entry) {
    const cJSON *s = child_of(entry, "s"), *n = child_of(entry, "n"), *t = child_of(entry, "t");
    if (!cJSON_IsObject(entry) || cJSON_GetArraySize(entry) != 3 || !cJSON_IsNumber(s) || !cJSON_IsString(n) ||
        !cJSON_IsNumber(t) || !is_whole(t->valuedouble))
        return fail(r, CLOUD_DENIED, "Not a score entry");
    double best = s->valuedouble;
    if (!(best >= 0 && best <= FLT_MAX)) return fail(r, CLOUD_DENIED, "The score is outside the level's bounds");
    cJSON *nick = read_node("users/" + uid + "/nick");
    bool own = is_text(nick, n->valuestring);
    cJSON_Delete(nick);
    std::string name = "names/" + ascii_lower(n->valuestring);
    if (own && cloudstore_path_is_valid(name)) {
        cJSON *owner = read_node(name);
        own = is_text(owner, uid);
        cJSON_Delete(owner);
    } else {
        own = false;
    }
    if (!own) return fail(r, CLOUD_DENIED, "The name is not this player's nickname");
    return true;
}

bool SqliteStore::write_rules(CloudResult &r, const std::string &uid, const std::string &path, const cJSON *current,
                              const cJSON *next) {
    std::vector<std::string> keys = split_path(path);
    const std::string &root = keys[0];
    const char *denied = "Permission denied";
    if (root == "users") {
        // The balance changes only by additions; a whole record would carry it.
        if (keys.size() < 3 || keys[1] != uid || keys[2] == "gold") return fail(r, CLOUD_DENIED, denied);
        if (keys[2] == "nick") {
            if (keys.size() != 3) return fail(r, CLOUD_DENIED, denied);
            if (exists(next)) {
                if (!cJSON_IsString(next) || !next->valuestring[0] || strlen(next->valuestring) > NICK_LIMIT)
                    return fail(r, CLOUD_INVALID_ARGUMENT, "Not a valid nickname");
                // A nickname must be claimed first.
                std::string key = ascii_lower(next->valuestring);
                if (!cloudstore_path_is_valid("names/" + key)) return fail(r, CLOUD_INVALID_ARGUMENT, "Not a valid nickname");
                cJSON *owner = read_node("names/" + key);
                bool own = is_text(owner, uid);
                cJSON_Delete(owner);
                if (!own) return fail(r, CLOUD_DENIED, "The nickname is not claimed by this account");
            }
            // The old name is released when the account moves to another.
            if (cJSON_IsString(current) && (!cJSON_IsString(next) || ascii_lower(current->valuestring) != ascii_lower(next->valuestring))) {
                std::string old = "names/" + ascii_lower(current->valuestring);
                if (cloudstore_path_is_valid(old)) {
                    cJSON *owner = read_node(old);
                    bool own = is_text(owner, uid);
                    cJSON_Delete(owner);
                    if (own && !delete_node(r, old)) return false;
                }
            }
        }
        return true;
    }
    if (root == "names") {
        if (keys.size() != 2 || keys[1] != ascii_lower(keys[1])) return fail(r, CLOUD_DENIED, denied);
        if (exists(current) && !is_text(current, uid)) return fail(r, CLOUD_DENIED, "The nickname is taken");
        if (exists(next) && !is_text(next, uid)) return fail(r, CLOUD_DENIED, denied);
        return true;
    }
    if (root == "ledgers") {
        // ledgers/<uid>/<game> or one mark under it.
        if (keys.size() < 3 || keys.size() > 4 || keys[1] != uid) return fail(r, CLOUD_DENIED, denied);
        // A like in the ledger counts in the game's likes, in the same transaction.
        cJSON *before = read_node("ledgers/" + uid + "/" + keys[2] + "/up");
        bool had = exists(before);
        cJSON_Delete(before);
        bool has = keys.size() == 3 ? exists(child_of(next, "up")) : keys[3] == "up" ? exists(next) : had;
        if (had != has) {
            int64_t count;
            CloudResult scratch;
            if (!apply_add(scratch, "", "counts/" + keys[2] + "/up", has ? 1 : -1, &count) &&
                scratch.error != CLOUD_INSUFFICIENT)
                return fail(r, scratch.error, scratch.message.c_str());
        }
        return true;
    }
    if (root == "buys") {
        if (keys.size() < 2 || keys[1] != uid) return fail(r, CLOUD_DENIED, denied);
        return true;
    }
    if (root == "pays") {
        // Payouts are filled by the server; an account may only clear its own.
        if (keys.size() != 2 || keys[1] != uid || exists(next)) return fail(r, CLOUD_DENIED, denied);
        return true;
    }
    if (root == "score") {
        // score/all/<game>/<level>/<uid>: each player writes only its own entry, whole, under the
        // nickname it holds, with a best that a level can have.
        if (keys.size() != 5 || keys[1] != "all" || keys[4] != uid || !level_key_is_valid(keys[3]))
            return fail(r, CLOUD_DENIED, denied);
        return score_entry_allowed(r, uid, next);
    }
    return fail(r, CLOUD_DENIED, denied);
}

// Additions the rules allow: the caller's gem balance (never below zero), a game's play count
// (by a counting step) and a level's player count. uid empty: the server's own addition.
bool SqliteStore::apply_add(CloudResult &r, const std::string &uid, const std::string &path, int64_t delta,
                            int64_t *result) {
    std::vector<std::string> keys = split_path(path);
    int64_t floor_value = LLONG_MIN;
    bool allowed = uid.empty();
    if (keys.size() == 3 && keys[0] == "users" && keys[1] == uid && keys[2] == "gold") {
        allowed = true;
        floor_value = 0;
    } else if (keys.size() == 3 && keys[0] == "counts" && keys[2] == "play") {
        allowed = delta >= 1 && delta <= 1000000;
    } else if (keys.size() == 4 && keys[0] == "scores" && keys[1] == "all") {
        // A player is counted once, before its first entry on the level.
        cJSON *entry = read_node("score/all/" + keys[2] + "/" + keys[3] + "/" + uid);
        allowed = uid.empty() || (delta == 1 && level_key_is_valid(keys[3]) && !exists(entry));
        cJSON_Delete(entry);
    }
    if (uid.empty()) floor_value = 0;
    if (!allowed) return fail(r, CLOUD_DENIED, "Permission denied");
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
    if (sum < floor_value) return fail(r, CLOUD_INSUFFICIENT, "Not enough gems");
    cJSON *number = cJSON_CreateNumber((double)sum);
    bool ok = write_node(r, path, number);
    cJSON_Delete(number);
    if (ok) *result = sum;
    return ok;
}

bool SqliteStore::run_transaction(CloudResult &r, const std::string &uid, const std::string &path,
                                  const CloudTransaction &step) {
    if (!begin(r)) return false;
    cJSON *current = read_node(path);
    cJSON *next = nullptr;
    int go = step(current, &next);
    bool ok = go ? write_rules(r, uid, path, current, next) && write_node(r, path, next)
                 : fail(r, CLOUD_ABORTED, "The transaction was aborted");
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
        if (!begin(r)) return;
        int64_t result;
        if (!apply_add(r, uid, path, delta, &result)) return rollback();
        if (commit(r)) r.value = cJSON_CreateNumber((double)result);
    });
}

// ---------------------------------------------------------------------------------------------
// Ordered queries

bool SqliteStore::run_query(CloudResult &r, const std::string &path, const CloudQuery &q) {
    if (q.limit_first < 0 || q.limit_last < 0 || (q.limit_first && q.limit_last))
        return fail(r, CLOUD_INVALID_ARGUMENT, "A query takes one limit");
    int limit = q.limit_first ? q.limit_first : q.limit_last ? q.limit_last : -1;
    bool from_top = q.limit_last > 0;
    std::vector<std::string> keys;  // children in ascending order

    if (q.order == CloudQuery::BY_KEY) {
        std::set<std::string> all;
        sqlite3_stmt *s = statement("SELECT key FROM nodes WHERE parent = ?");
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, path);
        while (sqlite3_step(s) == SQLITE_ROW) all.insert((const char *)sqlite3_column_text(s, 0));
        s = statement("SELECT DISTINCT substr(parent, length(?1) + 2, instr(substr(parent, length(?1) + 2) || '/', '/') - 1)"
                      " FROM nodes WHERE parent >= ?1 || '/' AND parent < ?1 || '0'");
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, path);
        while (sqlite3_step(s) == SQLITE_ROW) all.insert((const char *)sqlite3_column_text(s, 0));
        for (const std::string &key : all) {
            if (q.has_start && !q.start_key.empty() && key < q.start_key) continue;
            if (q.has_end && !q.end_key.empty() && (q.end_before ? key >= q.end_key : key > q.end_key)) continue;
            keys.push_back(key);
        }
        if (limit >= 0 && (int)keys.size() > limit) {
            if (from_top) keys.erase(keys.begin(), keys.end() - limit);
            else keys.resize(limit);
        }
    } else {
        // One statement per shape, so each is prepared once. ?1 path, ?2/?3 start value and key,
        // ?4/?5 end value and key, ?6 limit, ?7 the ordering child.
        bool by_child = q.order == CloudQuery::BY_CHILD;
        std::string sql = by_child
            ? "SELECT substr(parent, length(?1) + 2) AS k, num FROM nodes WHERE parent > ?1 || '/' AND"
              " parent < ?1 || '0' AND key = ?7 AND instr(substr(parent, length(?1) + 2), '/') = 0 AND"
              " num IS NOT NULL"
            : "SELECT key AS k, num FROM nodes WHERE parent = ?1 AND num IS NOT NULL";
        if (q.has_start) sql += " AND (num > ?2 OR (num = ?2 AND k >= ?3))";
        if (q.has_end && q.end_before) sql += " AND (num < ?4 OR (num = ?4 AND k < ?5))";
        else if (q.has_end) sql += " AND (num < ?4 OR (num = ?4 AND (?5 = '' OR k <= ?5)))";
        sql += from_top ? " ORDER BY num DESC, k DESC" : " ORDER BY num, k";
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
        if (rc != SQLITE_DONE) {
            for (auto &row : rows) cJSON_Delete(row.second);
            return sql_failed(r, rc);
        }
        if (from_top) std::reverse(rows.begin(), rows.end());
        r.value = cJSON_CreateObject();
        for (auto &row : rows) {
            cJSON *value = row.second ? row.second : read_node(path + "/" + row.first);
            cJSON_AddItemToObject(r.value, row.first.c_str(), value ? value : cJSON_CreateNull());
        }
        return true;
    }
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

// "collect_payouts": credits the payouts the player was shown ({game: gems}) to the balance and
// removes them, in one transaction; a payout that changed since stays for the next collection.
bool SqliteStore::collect_payouts(CloudResult &r, const std::string &uid, const cJSON *args) {
    if (!cJSON_IsObject(args)) return fail(r, CLOUD_INVALID_ARGUMENT, "Expected the payouts shown");
    if (!begin(r)) return false;
    std::string base = "pays/" + uid;
    int64_t total = 0;
    for (const cJSON *item = args->child; item; item = item->next) {
        std::string path = base + "/" + (item->string ? item->string : "");
        if (!cJSON_IsNumber(item) || !cloudstore_path_is_valid(path)) continue;
        cJSON *record = read_node(path);
        const cJSON *pay = child_of(record, "pay");
        bool same = cJSON_IsNumber(pay) && is_whole(pay->valuedouble) && pay->valuedouble == item->valuedouble &&
                    pay->valuedouble > 0;
        cJSON_Delete(record);
        if (!same) continue;
        if (!delete_node(r, path)) return rollback(), false;
        total += (int64_t)item->valuedouble;
    }
    int64_t gold;
    if (!apply_add(r, uid, "users/" + uid + "/gold", total, &gold)) return rollback(), false;
    if (!commit(r)) return false;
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
        if (name == "collect_payouts") collect_payouts(r, uid, owned.get());
        else fail(r, CLOUD_NOT_FOUND, "No such server function");
    });
}

// ---------------------------------------------------------------------------------------------
// File storage

bool SqliteStore::storage_allowed(CloudResult &r, const std::string &uid, const std::string &path, bool write,
                                  const std::string &uid_metadata) {
    std::vector<std::string> keys = split_path(path);
    const char *denied = "Permission denied";
    if (keys.size() != 2) return fail(r, CLOUD_DENIED, denied);
    const std::string &root = keys[0];
    if (root == "dbs") return keys[1] == uid ? true : fail(r, CLOUD_DENIED, denied);
    bool shared = root == "games" || root == "games4review" || root == "images" || root == "images4review";
    if (!write) return shared ? true : fail(r, CLOUD_DENIED, denied);
    if (!shared && root != "bugs") return fail(r, CLOUD_DENIED, denied);
    // Uploads name their uploader, and only the uploader replaces a file.
    if (uid_metadata != uid) return fail(r, CLOUD_DENIED, denied);
    sqlite3_stmt *s = statement("SELECT owner FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, path);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const char *owner = (const char *)sqlite3_column_text(s, 0);
        if (!owner || uid != owner) return fail(r, CLOUD_DENIED, denied);
    } else if (rc != SQLITE_DONE) {
        return sql_failed(r, rc);
    }
    return true;
}

void SqliteStore::upload(const std::string &id_token, const std::string &remote_path, const std::string &local_path,
                         const std::string &uid_metadata, CloudDone done) {
    run(std::move(done), [this, id_token, remote_path, local_path, uid_metadata](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!cloudstore_storage_path_is_valid(remote_path)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        size_t length = 0;
        uint8_t *data = util_read_file(local_path.c_str(), &length);
        if (!data) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The file to upload cannot be read");
        if (length > FILE_SIZE_LIMIT) {
            free(data);
            return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The file is too large");
        }
        if (begin(r)) {
            sqlite3_stmt *s = nullptr;
            int rc = SQLITE_ERROR;
            if (!storage_allowed(r, uid, remote_path, true, uid_metadata)) {
                rollback();
            } else if (!(s = statement("INSERT OR REPLACE INTO files(path, data, owner, uid_meta, updated)"
                                       " VALUES(?, ?, ?, ?, ?)"))) {
                sql_failed(r, rc);
                rollback();
            } else {
                bind_text(s, 1, remote_path);
                sqlite3_bind_blob(s, 2, data, (int)length, SQLITE_TRANSIENT);
                bind_text(s, 3, uid);
                if (!uid_metadata.empty()) bind_text(s, 4, uid_metadata);
                sqlite3_bind_double(s, 5, now());
                rc = sqlite3_step(s);
                if (rc != SQLITE_DONE) {
                    sql_failed(r, rc);
                    rollback();
                } else {
                    commit(r);
                }
            }
        }
        free(data);
    });
}

void SqliteStore::download(const std::string &id_token, const std::string &remote_path, const std::string &local_path,
                           CloudDone done) {
    run(std::move(done), [this, id_token, remote_path, local_path](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        if (!cloudstore_storage_path_is_valid(remote_path)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "Invalid path");
        if (!storage_allowed(r, uid, remote_path, false, "")) return;
        sqlite3_stmt *s = statement("SELECT data FROM files WHERE path = ?");
        if (!s) return (void)sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, remote_path);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return (void)fail(r, CLOUD_NOT_FOUND, "Object does not exist at location");
        if (rc != SQLITE_ROW) return (void)sql_failed(r, rc);
        const void *data = sqlite3_column_blob(s, 0);
        int length = sqlite3_column_bytes(s, 0);
        if (!util_write_file(local_path.c_str(), data ? data : "", (size_t)length))
            fail(r, CLOUD_INTERNAL, "The downloaded file cannot be written");
        sqlite3_reset(s);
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

void SqliteStore::fetch_config(CloudDone done) {
    run(std::move(done), [this](CloudResult &r) {
        cJSON *config = read_json_object(options_.config_path);
        cJSON *local = read_json_object(options_.config_override_path);
        if (!config && !local) return (void)fail(r, CLOUD_UNAVAILABLE, "No remote configuration");
        if (!config) config = cJSON_CreateObject();
        for (cJSON *item = local ? local->child : nullptr; item; item = item->next) {
            if (!item->string) continue;
            cJSON_DeleteItemFromObjectCaseSensitive(config, item->string);
            cJSON_AddItemToObject(config, item->string, cJSON_Duplicate(item, 1));
        }
        cJSON_Delete(local);
        r.value = config;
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

void SqliteStore::log_event(const std::string &name, const cJSON *params) {
    if (options_.analytics_path.empty()) return;
    cJSON *line = cJSON_CreateObject();
    cJSON_AddNumberToObject(line, "time", std::floor(now()));
    cJSON_AddStringToObject(line, "event", name.c_str());
    if (params) {
        cJSON *kept = cJSON_AddObjectToObject(line, "params");
        for (const cJSON *item = params->child; item; item = item->next) {
            if (!item->string || secret_name(item->string)) continue;
            if (cJSON_IsNumber(item) || cJSON_IsString(item))
                cJSON_AddItemToObject(kept, item->string, cJSON_Duplicate(item, 0));
        }
    }
    post([path = options_.analytics_path, line] {
        append_line(path, line);
        cJSON_Delete(line);
    });
}

void SqliteStore::set_user_property(const std::string &name, const std::string &value) {
    if (options_.analytics_path.empty() || secret_name(name)) return;
    cJSON *line = cJSON_CreateObject();
    cJSON_AddNumberToObject(line, "time", std::floor(now()));
    cJSON_AddStringToObject(line, "property", name.c_str());
    cJSON_AddStringToObject(line, "value", value.c_str());
    post([path = options_.analytics_path, line] {
        append_line(path, line);
        cJSON_Delete(line);
    });
}

}  // namespace

std::unique_ptr<CloudStore> cloudstore_open_sqlite(const CloudStoreOptions &options) {
    auto store = std::make_unique<SqliteStore>(options);
    if (!store->open()) return nullptr;
    return store;
}
