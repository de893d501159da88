// Opening the store's file: a file that is another program's or damaged is moved aside whole,
// never written to, and a fresh store takes its place.
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/util.h"
#include "online/cloudstore_sqlite.h"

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

// Set in every store this backend makes (SQLite's application id): a file without it is another
// program's, unless it holds our tables (a store made before the mark was).
const int STORE_MARK = 0x426c7663;
const char *const OUR_TABLES =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('accounts', 'tokens', 'nodes', 'files')";

// Why a file could not be opened, from the system's error; null for one that names no cause.
// `journal`: the store's file had opened, and what failed was a journal beside it.
static const char *open_error_reason(int system_error, bool journal) {
    switch (system_error) {
    case EACCES:
    case EPERM: return journal ? "no permission to open its journal" : "no permission to open it";
    case EIO: return "the disk failed";
    case EISDIR: return "a folder is in its place";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case ENOSPC: return "there is no room left on the disk";
    case EROFS: return "it is on a read-only disk or folder";
    default: return nullptr;
    }
}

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
    case SQLITE_CANTOPEN: {
        const char *why = open_error_reason(system_error, false);
        return why ? why : "it cannot be opened";
    }
    default: return "it cannot be read";
    }
}

namespace {

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool folder_writable(const std::string &path) { return faccessat(AT_FDCWD, folder_of(path).c_str(), W_OK, AT_EACCESS) == 0; }

// Why opening the store failed, for the player; null when SQLite lost the cause: an open of a
// journal that failed went on read-only, and what failed after says nothing of it (its system
// error is another call's). `journal` as for open_error_reason.
const char *open_failure_reason(const std::string &path, int rc, int system_error, bool journal) {
    // SQLite's name for a journal it was refused to make (EACCES), taking the folder for read-only.
    if (rc == SQLITE_READONLY_DIRECTORY)
        return folder_writable(path) ? open_error_reason(EACCES, true) : store_failure_reason(rc, 0);
    if ((rc & 0xff) == SQLITE_CANTOPEN) return open_error_reason(system_error, journal);
    return store_failure_reason(rc, system_error);
}

enum StoreFile { STORE_NEW, STORE_OURS, STORE_UNMARKED, STORE_FOREIGN, STORE_DAMAGED, STORE_UNREADABLE };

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
// on close): its mark and how many of our tables it holds. SQLITE_ROW when both were read;
// *opened when the file itself opened.
int look_at_store(const std::string &path, int busy_timeout_ms, sqlite3 **db, int *mark, int *tables, bool *opened) {
    *db = nullptr;
    *mark = *tables = 0;
    int rc = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    *opened = rc == SQLITE_OK;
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

// Undoes a change a kill left half made (a journal beside a file not yet in WAL mode) through a
// connection that may write, as SQLite does at the first read of any such connection; a
// read-only look cannot undo it and stops there. Only where this user may write the file and its
// folder: elsewhere the look tells why not (journal_refusal).
void roll_back_journal(const std::string &path, int busy_timeout_ms) {
    if (!util_file_exists((path + "-journal").c_str())) return;
    if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 || !folder_writable(path)) return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(db, busy_timeout_ms);
        // Taking the shared lock finds the journal hot and plays it back; what fails here fails
        // the look as well, which tells it.
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

// Why a journal left mid-change could not be undone, for the player: what keeps this user from
// writing the file or its folder.
std::string journal_refusal(const std::string &path) {
    bool file = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
    int error = file || !folder_writable(path) ? errno : 0;
    const char *why = error == EROFS                       ? "it is on a read-only disk or folder"
                      : error == EACCES || error == EPERM ? (file ? "no permission to write it" : "no permission to write its folder")
                                                           : "it cannot be written";
    return std::string(why) + ", and a change left half made in it by a close cut short cannot be undone";
}

// Why a link in the store's place leads to no store, for the player; null when it leads to a
// file. A missing file is not made through the link: it would be a fresh store, with a new
// account, wherever the link leads (a disk not mounted, a folder moved away).
const char *link_failure(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "a link in its place leads to a folder" : nullptr;
    if (errno == ELOOP) return "a link in its place leads round in a loop";
    if (errno != ENOENT && errno != ENOTDIR) return nullptr;
    // The last link of the chain names what is missing: a file, or the folder it would be in.
    std::string last = path;
    char target[4096];
    for (int hop = 0; hop < 40 && lstat(last.c_str(), &st) == 0 && S_ISLNK(st.st_mode); hop++) {
        ssize_t length = readlink(last.c_str(), target, sizeof target - 1);
        if (length <= 0) break;
        target[length] = 0;
        last = target[0] == '/' ? std::string(target) : folder_of(last) + "/" + target;
    }
    return stat(folder_of(last).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "a link in its place leads to a missing file"
                                                                          : "a link in its place leads to a missing folder";
}

// Looks at the file, so another program's file stays as it was. STORE_UNREADABLE with *why
// empty: SQLite lost why.
StoreFile inspect_store(const std::string &path, int busy_timeout_ms, std::string *why) {
    struct stat st;
    // A link that leads to no store is left as it is: nothing is made where it leads.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (const char *failed = link_failure(path)) {
            *why = failed;
            return STORE_UNREADABLE;
        }
    }
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return STORE_NEW;
        *why = store_failure_reason(SQLITE_CANTOPEN, errno);
        return STORE_UNREADABLE;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "a folder is in its place";
        return STORE_UNREADABLE;
    }
    // SQLite would wait in its open for a pipe's writer, and read a device without end.
    if (!S_ISREG(st.st_mode)) {
        *why = util_read_reason(ENODEV);
        return STORE_UNREADABLE;
    }
    // So would it for a journal, and write through a link in a journal's place.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        std::string journal = path + suffix;
        struct stat beside;
        if (lstat(journal.c_str(), &beside) != 0 || S_ISREG(beside.st_mode)) continue;
        const char *name = strrchr(journal.c_str(), '/');
        *why = std::string("something other than a file is in the place of its journal ") + (name ? name + 1 : journal.c_str());
        return STORE_UNREADABLE;
    }
    // A journal a kill left mid-change is undone before the file is looked at, as any open for
    // writing would: a read-only look cannot undo it, and would find the half-made change.
    roll_back_journal(path, busy_timeout_ms);
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return STORE_NEW;
        *why = store_failure_reason(SQLITE_CANTOPEN, errno);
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
    bool read_failed = false, opened = false;
    for (int look = 0; look < 2; look++) {
        sqlite3_close(db);
        rc = look_at_store(path, busy_timeout_ms, &db, &mark, &tables, &opened);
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
    else if (rc == SQLITE_READONLY_ROLLBACK) *why = journal_refusal(path);
    else if (const char *failed = open_failure_reason(path, rc, db ? sqlite3_system_errno(db) : 0, opened)) *why = failed;
    else why->clear();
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

}  // namespace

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
        if (why.empty()) return open_again(report, "it cannot be opened");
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
        const char *failed = open_failure_reason(path, sqlite3_extended_errcode(db_), sqlite3_system_errno(db_), false);
        if (!failed) return open_again(report, "it cannot be opened");
        report.failure = failed;
        return false;
    }
    sqlite3_busy_timeout(db_, options_.busy_timeout_ms);
    // The mark comes first, before any table: a store of ours is never without it.
    if ((kind != STORE_OURS && !exec(util_format("PRAGMA application_id = %d", STORE_MARK))) || !exec(SCHEMA)) {
        int code = sqlite3_extended_errcode(db_);
        const char *failed = open_failure_reason(path, code, sqlite3_system_errno(db_), true);
        report.failure = failed ? failed : "";
        const char *why_not = nullptr;
        if (!is_damage(code) || !report.moved_aside.empty() || !judge_damage(&why_not)) {
            if (why_not) report.failure = why_not;
            if (report.failure.empty()) return open_again(report, "it cannot be opened");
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
    bool noted = exec(
        "BEGIN IMMEDIATE;"
        "INSERT OR IGNORE INTO grants(uid, what, at) SELECT substr(parent, length(rtrim(parent, replace(parent, '/', ''))) + 1),"
        " 'entry/' || substr(rtrim(parent, replace(parent, '/', '')), 11, length(rtrim(parent, replace(parent, '/', ''))) - 11), 0"
        " FROM nodes WHERE key = 'n' AND parent >= 'score/all/' AND parent < 'score/all0'"
        " AND NOT EXISTS (SELECT 1 FROM server WHERE key = 'entries_noted');"
        "INSERT OR IGNORE INTO server(key, num) VALUES('entries_noted', 1);"
        "COMMIT");
    int noted_code = noted ? SQLITE_OK : sqlite3_extended_errcode(db_);
    rollback();
    // The first write. SQLite opens read-only a file or journal it could not open for writing, and
    // keeps why to itself: no write would reach the store.
    if ((noted_code & 0xff) == SQLITE_READONLY) {
        const char *failed = noted_code == SQLITE_READONLY_DIRECTORY ? open_failure_reason(path, noted_code, 0, true)
                             : faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 ? open_error_reason(errno, false)
                                                                                        : nullptr;
        if (!failed) return open_again(report, "it cannot be opened for writing");
        report.failure = failed;
        return false;
    }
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

// SQLite lost why an open failed: a failure that passed (the disk, once) is none, and the store
// opens at a second try; one that lasts is told without its cause.
bool SqliteStore::open_again(CloudOpenReport &report, const char *otherwise) {
    sqlite3_close(db_);
    db_ = nullptr;
    if (retried_ || !report.moved_aside.empty()) {
        report.failure = otherwise;
        return false;
    }
    retried_ = true;
    return open(report);
}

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
