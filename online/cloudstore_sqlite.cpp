// The store's worker, which runs the calls in order, the threads beside it (password hashing,
// file copies and checkpoints), and the SQL helpers every part of the store uses.
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "online/cloudstore_sqlite.h"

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

void SqliteStore::server_time(CloudDone done) {
    // The time is kept in the file before the reply leaves (finish).
    run(std::move(done), [this](CloudResult &r) { r.value = cJSON_CreateNumber(now()); });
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
