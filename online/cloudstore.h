// The cloud backend behind one small interface: accounts with tokens, a JSON database with
// ordered queries and transactions, file storage, server functions, remote configuration and
// analytics. Every call returns at once; its completion is queued and runs on the thread that
// calls drain() (the main thread, at the start of the tick), never on the backend's own threads.
// The backend enforces who may read and write what: the game is a client like any other, and a
// hostile client holds the same interface. Whatever pays, counts or checks more than one record
// is a named server function (call()), whose checks live in the backend alone.
//
// What a backend guarantees and what a caller may assume, so that a networked backend can stand
// behind the same interface:
// - Each call is one atomic step: it commits whole or not at all. Calls of one client complete in
//   the order they were made, but for file transfers and password checks: these complete in order
//   among the account's own, and may complete after its calls made later. Calls of different
//   clients interleave in any order.
// - A transaction step is a compare-and-set: it may run more than once, on values another client
//   changed in between, and only the run that commits counts. It must be a pure function of the
//   value it is given (no side effects, no counters outside it).
// - A refused call changes nothing. A call that failed with CLOUD_RETRY_LIMIT or CLOUD_INTERNAL
//   may or may not have committed: the server functions that pay are once-only on the server, so
//   calling one again never pays twice.
// - The backend's clock is the only trusted time (server_time); it never goes back.
// - A reply holds at most what its call can return: a record, one page of a query or a board,
//   a file of its kind's bound.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct cJSON;

enum CloudError {
    CLOUD_OK = 0,
    CLOUD_UNAUTHENTICATED,   // no token, an unknown one or an expired one
    CLOUD_DENIED,            // the rules refuse the call
    CLOUD_NOT_FOUND,         // no such stored file or account
    CLOUD_RETRY_LIMIT,       // the backend stayed busy past its retries
    CLOUD_EMAIL_IN_USE,
    CLOUD_WRONG_PASSWORD,
    CLOUD_WEAK_PASSWORD,
    CLOUD_INVALID_ARGUMENT,  // a malformed path, e-mail, query or value
    CLOUD_ABORTED,           // a transaction handler gave up
    CLOUD_INSUFFICIENT,      // an addition would take a balance below zero
    CLOUD_UNAVAILABLE,       // the backend cannot do this here
    CLOUD_INTERNAL,          // the backend itself failed (disk, database)
};

struct CloudSession {
    std::string uid;
    std::string email;          // empty for an anonymous account
    std::string id_token;       // sent with every call; short-lived
    std::string refresh_token;  // gets new ID tokens; ends only with sign-out or deletion
    double id_token_issued = 0;   // seconds of the backend's clock
    double id_token_expires = 0;  // seconds of the backend's clock
    bool anonymous = true;
};

// One finished call. Owns its value.
struct CloudResult {
    int error = CLOUD_OK;
    std::string message;     // the backend's text for the player when error != 0
    cJSON *value = nullptr;  // data read, a transaction's committed value, a query's children
                             // (an object in query order) or a function's reply; null = absent
    CloudSession session;    // account calls

    CloudResult() = default;
    CloudResult(const CloudResult &) = delete;
    CloudResult &operator=(const CloudResult &) = delete;
    ~CloudResult();
};

using CloudDone = std::function<void(CloudResult &result)>;

// A transaction step: sees the current value (null when absent) and either returns 1 with *next
// set to the value to store (null deletes; ownership passes to the backend) or returns 0 to
// abort. Runs on a backend thread: it must read nothing the game changes.
using CloudTransaction = std::function<int(const cJSON *current, cJSON **next)>;

// An ordered read of a node's children. Children sort by the ordering value, then by key;
// children without the value (or with a non-number) come first. Bounds are inclusive; a key
// bound narrows an equal value to keys at or past (start) / at or before (end) it.
struct CloudQuery {
    enum Order { BY_KEY, BY_VALUE, BY_CHILD } order = BY_VALUE;
    std::string child;  // BY_CHILD: the child whose number orders
    bool has_start = false, has_end = false;
    double start = 0, end = 0;
    std::string start_key, end_key;  // empty: any key
    bool end_before = false;  // the end bound itself (value and key) is left out
    // At most one of the two, each at most 100. 0: no limit, for a node of at most 100 children;
    // a larger one is refused (CLOUD_INVALID_ARGUMENT), never cut short. So is a page whose
    // children hold more than 1,000 leaves together, as a read of them would be.
    int limit_first = 0, limit_last = 0;
};

class CloudStore {
public:
    CloudStore();
    virtual ~CloudStore();

    // Accounts. Sign-ins complete with the session.
    virtual void sign_in_anonymously(CloudDone done) = 0;
    virtual void sign_in_email(const std::string &email, const std::string &password, CloudDone done) = 0;
    // Adds an e-mail and password to the anonymous account of the token; the uid stays.
    virtual void link_email(const std::string &id_token, const std::string &email,
                            const std::string &password, CloudDone done) = 0;
    virtual void send_password_reset(const std::string &email, CloudDone done) = 0;
    // A fresh ID token for a refresh token (the session comes back whole). The session's earlier
    // ID tokens still open calls for a minute; a session holds at most three.
    virtual void refresh_session(const std::string &refresh_token, CloudDone done) = 0;
    virtual void sign_out(const std::string &refresh_token, CloudDone done) = 0;
    // Checks the password of the token's account again, then deletes the account and every
    // record it owns (its user record, name, ledgers, purchases, payouts, score entries, backup,
    // bug reports and the files of its games, whose ids no one else may take).
    virtual void delete_account(const std::string &id_token, const std::string &email,
                                const std::string &password, CloudDone done) = 0;
    // A token for the REST server: it names the account to that server alone (its own audience)
    // and opens no call of this interface. Completes with {"token": text, "issued": seconds, "expires":
    // seconds}. Earlier REST tokens of the session end as earlier ID tokens do on a renewal.
    virtual void rest_token(const std::string &id_token, CloudDone done);
    // The REST server's check of such a token: completes with the account's uid in the session,
    // or CLOUD_UNAUTHENTICATED for any other token (an ID token included).
    virtual void verify_rest_token(const std::string &token, CloudDone done);
    // The backend's clock in seconds (a number), never earlier than a time it gave before. Needs
    // no account.
    virtual void server_time(CloudDone done);

    // Database. Paths are '/'-separated keys. A read of more than 1,000 leaves is refused: lists
    // and boards are read by queries, a page at a time.
    virtual void get(const std::string &id_token, const std::string &path, CloudDone done) = 0;
    // Stores a copy of value; null (or an empty object) deletes the node.
    virtual void set(const std::string &id_token, const std::string &path, const cJSON *value,
                     CloudDone done) = 0;
    virtual void transact(const std::string &id_token, const std::string &path, CloudTransaction step,
                          CloudDone done) = 0;
    // Adds delta to a whole number in one transaction; the result is the new number.
    virtual void add(const std::string &id_token, const std::string &path, int64_t delta, CloudDone done) = 0;
    virtual void query(const std::string &id_token, const std::string &path, const CloudQuery &query,
                       CloudDone done) = 0;
    // A server function by name with JSON arguments (a copy is taken). The functions, each one
    // atomic step with its checks in the backend:
    //   spend_gems {gems, game}: takes gems off the caller's balance, refused (CLOUD_INSUFFICIENT)
    //     when the balance cannot cover them; with a game whose shop took them, records the
    //     purchase under buys/<uid>/<game>/<seconds> when the game was published. -> {gold}
    //   claim_daily_reward {day: "YYYYMMDD", challenge}: pays the gems that today's challenge
    //     is worth in the shipped daily table, once per account. -> {gold, granted}
    //   claim_daily_bonus {bonus: "dc" | "ds" | "dh"}: pays that milestone bonus, at most once a
    //     day, when the challenges paid reach it: 100 of them, 10 days with all done, or 7 days in
    //     a row since the last streak bonus; each bonus uses up the challenges it counted.
    //     -> {gold, granted}
    //   collect_payouts {game: gems}: credits the payouts shown, once each. -> {total, gold}
    //   claim_name {name}: the account's one nickname, kept trimmed and in NFKC (see nickname.h);
    //     the name it held before is released and its board entries take the new one. Up to 10
    //     changes in a row, then one each 6 minutes. -> {nick}
    //   approve_game {game}: a moderator's (mods/<uid>, not banned) approval copies the game's
    //     copies for review to the ones every player gets, as the moderator last downloaded them:
    //     a copy sent since, or never downloaded by that moderator, refuses it (CLOUD_DENIED),
    //     to be downloaded and reviewed again. -> {game}
    //   count_play {game}: one play of a game by the caller, at most one an hour per game; the
    //     server samples the step of the counter itself. -> {play}
    //   start_battle {slot: 0..7, game: a battle game's id, target: the score to beat}: the slot's
    //     battle begins, for the crowns the server's battle table gives a win and a loss. A slot
    //     holds one battle until it is decided; one left for a day counts as lost. Refused while
    //     the slot waits after its last battle. -> {slot}
    //   claim_battle_prize {slot, score}: pays the crowns of the slot's battle once, into
    //     users/<uid>/crowns (never below zero): the win's for a score not below the target (to a
    //     tenth), else (or once the battle is a day old) the loss's; a claim without a score, or with one the game cannot give, is
    //     refused. The slot then waits (by the game and the crowns held, under the remote
    //     configuration's battle wait settings) until `ready`, seconds of the server's clock.
    //     -> {crowns, granted, won, ready}
    //   end_battle_wait {slot, price}: ends the slot's wait for its gems (6 an hour, rounded up
    //     to a tenth of one), refused when that is more than the price shown or the balance can
    //     cover. -> {gold, price}
    //   skip_battle {slot, game}: drops the slot's opponent in that battle game for 5 gems and one
    //     for each 100 crowns held; a battle it had started counts as lost, and the slot waits as
    //     after a battle of that started battle's game (else of the game named).
    //     -> {gold, price, ready, crowns}
    // A client never adds to its own balance, a count or another account's records directly.
    virtual void call(const std::string &id_token, const std::string &name, const cJSON *args,
                      CloudDone done) = 0;

    // File storage. uid_metadata empty: no metadata. A game's copies for review
    // (games4review/<id>, images4review/<id>.webp, a game file and a thumbnail the game reads) are
    // its creator's to write, under no id of a game the game ships, and its creator's and the
    // moderators' to read (and to report as bugs/<id>/<uid>); the copies every player gets
    // (games/<id>, images/<id>.webp) are written only by approve_game. Publishing a game sets what each of its levels can score
    // (limits/<id>/<level>, read from the file), which bounds the level's score entries.
    virtual void upload(const std::string &id_token, const std::string &remote_path,
                        const std::string &local_path, const std::string &uid_metadata, CloudDone done) = 0;
    virtual void download(const std::string &id_token, const std::string &remote_path,
                          const std::string &local_path, CloudDone done) = 0;

    // Remote configuration: completes with an object of the active keys.
    virtual void fetch_config(CloudDone done) = 0;
    // Analytics, fire and forget. params: an object of numbers and texts, or null.
    virtual void log_event(const std::string &name, const cJSON *params) = 0;
    virtual void set_user_property(const std::string &name, const std::string &value) = 0;

    // Runs the completions that arrived, in order; returns how many ran.
    virtual int drain();
    // Waits until every call made so far has completed and is ready to drain (tests, shut-down).
    virtual void flush() = 0;
    // A call found the backend's own data damaged (not merely unreadable for a moment): nothing
    // it holds can be trusted any more, and it stays so.
    virtual bool damaged() const { return false; }

protected:
    // Backend threads hand a finished call over here.
    void complete(CloudDone done, std::unique_ptr<CloudResult> result);

private:
    struct Completion;
    struct Queue;
    std::unique_ptr<Queue> queue_;
};

struct CloudStoreOptions {
    std::string database_path;   // the SQLite file
    std::string config_path;     // remote configuration shipped with the game
    std::string config_override_path;  // the same in the documents folder; its keys win
    std::string analytics_path;  // JSON lines appended here
    double (*clock)() = nullptr; // seconds; the wall clock when null (tests step their own)
    int id_token_seconds = 3600;
    int busy_timeout_ms = 5000;  // past it a call fails with CLOUD_RETRY_LIMIT
    bool fast_password_hash = false;  // tests only: the smallest hashing cost
    void (*hash_gate)() = nullptr;    // tests only: runs on the hashing thread before each hash
    void (*file_gate)() = nullptr;    // tests only: runs on the file thread before each file copy or checkpoint
    long long *sql_steps = nullptr;   // tests only: the worker adds the SQL steps each call took (what it cost)
    // A statement of an earlier opening found the file damaged: it is moved aside whatever its
    // first page says.
    bool known_damaged = false;
};

// What opening the embedded store found, for the player: why it could not be opened, or the file
// it moved aside (a damaged store, or another program's file, kept whole) to start a fresh one.
struct CloudOpenReport {
    std::string failure;      // empty when the store opened
    std::string moved_aside;  // where the old file went; empty when none was moved
    bool foreign = false;     // the moved file was another program's rather than a damaged store
};

// The embedded backend: SQLite, one worker thread that owns the connection. Null when the
// database cannot be opened (report->failure says why). A file that is not a store of ours is
// never written: a damaged one or another program's is moved aside and a fresh store made; one
// that is only busy, locked or unreadable is left as it is: a file moves aside only when it reads
// whole and is damaged, never for a read that failed.
std::unique_ptr<CloudStore> cloudstore_open_sqlite(const CloudStoreOptions &options,
                                                   CloudOpenReport *report = nullptr);

// Shared checks. A game id is 16 upper-case hex digits, the form the game makes; the backend
// takes no other case. A path is 1..32 keys of 1..128 bytes each, none holding '.', '#', '$', '[', ']'
// or a control character. A storage path is narrower: letters, digits, '_', '-' and '.', no key
// starting with '.'.
int cloudstore_path_is_valid(const std::string &path);
int cloudstore_storage_path_is_valid(const std::string &path);
