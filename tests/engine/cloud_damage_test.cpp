// A cloud store that cannot be used must not hold the start. One that is damaged, or another
// program's file, is moved aside whole and a fresh store (with a new account) takes its place; one
// that is only in the way, not ours to read or without room for its journal is left as it was and
// the game plays offline. Either way the intro goes on to the menu and the player is told what
// happened. Each start runs in a child process, so that one can run as another user (permission
// bits mean nothing to root) or with no room to write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "online/firebase.h"
#include "sqlite_faults.h"

namespace {

const uid_t NOBODY = 65534;

// READ_ONCE: SQLite's second read fails once; READ_LASTING: every read from the second fails.
enum Start { AS_IS, AS_NOBODY, DISK_FULL, READ_ONCE, READ_LASTING };

struct Outcome {
    int reached_menu = 0;  // ticks until the menu, 0 when it never came
    int signed_in = 0;     // ticks until an account was signed in, 0 when none was
    int store_open = -1;
    char uid[64] = "";
    char message[256] = "";
    char next_message[256] = "";  // shown once the player taps the first away
};

// Starts the game on `docs` in a child and ticks until the menu and, with a store, an account
// (at most 600 ticks).
Outcome start_in_child(const std::string &docs, Start how) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(120);  // a start that waits for ever fails the test instead of holding it
        if (how == AS_NOBODY && geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(3);
        if (how == DISK_FULL) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails as on a full disk
            rlimit none = {0, 0};
            if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(4);
        }
        if (how == READ_ONCE) new SqliteReadFault(2, 2);
        if (how == READ_LASTING) new SqliteReadFault(2, -1);
        ios_set_documents_folder(docs.c_str());
        app_clock_set_manual(1000.0);
        app_init();
        Outcome o;
        o.store_open = firebase_store() != nullptr;
        // The text as written (the box breaks it into lines at spaces).
        auto shown = [](char *out, size_t size) {
            snprintf(out, size, "%s", msgbox_type ? msgbox_text : "");
            for (char *c = out; *c; c++)
                if (*c == '\n') *c = ' ';
        };
        shown(o.message, sizeof o.message);
        if (msgbox_type) {
            msgbox_hide();  // the player's tap on the box
            shown(o.next_message, sizeof o.next_message);
        }
        for (int tick = 1; tick <= 600 && (!o.reached_menu || (o.store_open && !o.signed_in)); tick++) {
            // A store that answers within the tick: ticks count as a player's frames.
            if (firebase_store()) firebase_store()->flush();
            app_tick();
            if (!o.message[0] && msgbox_type) shown(o.message, sizeof o.message);  // told on a reply
            if (app_state == APP_STATE_MENU && !o.reached_menu) o.reached_menu = tick;
            if (user_id && !o.signed_in) {
                o.signed_in = tick;
                snprintf(o.uid, sizeof o.uid, "%s", user_id);
            }
        }
        if (write(fds[1], &o, sizeof o) != (ssize_t)sizeof o) _exit(5);
        app_shutdown();  // the store is closed as a player's game closes it
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    EXPECT_EQ(read(fds[0], &o, sizeof o), (ssize_t)sizeof o) << "the child ended early";
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return o;
}

std::string bytes_of(const std::string &path) {
    size_t n = 0;
    uint8_t *data = util_read_file(path.c_str(), &n);
    std::string bytes = data ? std::string((const char *)data, n) : "(none)";
    free(data);
    return bytes;
}

// A store's log, "" when it has none.
std::string log_of(const std::string &store) {
    std::string log = bytes_of(store + "-wal");
    return log == "(none)" ? "" : log;
}

void run(const std::string &command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

// Removes the store and runs `command` with $s the store's path and $d its folder's.
void beside(const std::string &store, const std::string &command) {
    run("s='" + store + "'; d=\"$(dirname \"$s\")\"; rm \"$s\" && " + command);
}

// Where a link leads, "" when the path is no link.
std::string link_of(const std::string &path) {
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    return std::string(target, length > 0 ? length : 0);
}

// A folder of the test's own, removed with everything in it at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        char made[] = "/tmp/blorvex-cloud-damage-XXXXXX";
        EXPECT_NE(mkdtemp(made), nullptr);
        path = made;
    }
    ~TempFolder() { EXPECT_EQ(system(("rm -rf '" + path + "'").c_str()), 0); }
};

// Runs SQL on a file as another program would; `unfinished` leaves its write-ahead log behind, as a
// program that has not checkpointed yet does.
void sql(const std::string &path, const char *statements, bool unfinished = false) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (unfinished) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

int application_id(const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    int id = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        id = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return id;
}

std::string session_of(const std::string &docs, const char *name = "cloud_session") { return bytes_of(docs + "/" + name); }

// Another program's connection that holds the store locked through a start.
sqlite3 *holder;

// What a start does with the file: plays offline and leaves it, moves it aside whole and starts a
// fresh store with a new account, or keeps using it (with the same account).
enum Fate { KEPT_OFFLINE, MOVED_DAMAGED, MOVED_FOREIGN, USED };

struct Trigger {
    const char *name;
    Start start;
    void (*damage)(const std::string &store);
    Fate fate;
    const char *message;
};

const char *const DAMAGED = "The cloud data was damaged, so it was kept as cloud.damaged1.sqlite and new cloud data "
                            "was started, with a new account.";
const char *const FOREIGN = "The cloud data file belonged to another program, so it was kept as cloud.foreign1.sqlite "
                            "and new cloud data was started, with a new account.";

const Trigger TRIGGERS[] = {
    {"random bytes", AS_IS, [](const std::string &s) { run("head -c 65536 /dev/urandom > '" + s + "'"); },
     MOVED_DAMAGED, DAMAGED},
    {"truncated within the first page", AS_IS, [](const std::string &s) { run("truncate -s 1000 '" + s + "'"); },
     MOVED_DAMAGED, DAMAGED},
    {"truncated after some pages", AS_IS, [](const std::string &s) { run("truncate -s 20000 '" + s + "'"); },
     MOVED_DAMAGED, DAMAGED},
    {"another program's database", AS_IS,
     [](const std::string &s) { run("rm '" + s + "'"); sql(s, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('la');"); },
     MOVED_FOREIGN, FOREIGN},
    {"another program's database with a nodes table", AS_IS,
     [](const std::string &s) { run("rm '" + s + "'"); sql(s, "PRAGMA application_id=7; CREATE TABLE nodes(x); CREATE TABLE accounts(y);"); },
     MOVED_FOREIGN, FOREIGN},
    {"another program's database with writes in its log", AS_IS,
     [](const std::string &s) {
         run("rm '" + s + "'");
         sql(s, "PRAGMA journal_mode=WAL; CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('la');", true);
     },
     MOVED_FOREIGN, FOREIGN},
    {"an empty database of another program", AS_IS,
     [](const std::string &s) { run("rm '" + s + "'"); sql(s, "PRAGMA user_version=3;"); }, MOVED_FOREIGN, FOREIGN},
    {"damaged past its first page, its header sound", AS_IS,
     [](const std::string &s) { sqlite_overwrite_tables(s, {"accounts", "tokens"}); }, MOVED_DAMAGED, DAMAGED},
    {"an empty file with a log of nothing", AS_IS,
     [](const std::string &s) { run("truncate -s 0 '" + s + "' && head -c 5000 /dev/urandom > '" + s + "-wal'"); },
     MOVED_DAMAGED, DAMAGED},
    {"a read failing once", READ_ONCE, [](const std::string &) {}, USED, ""},
    {"reads failing for good", READ_LASTING, [](const std::string &) {}, KEPT_OFFLINE,
     "Failed to open cloud data: the disk failed. Playing offline."},
    {"its log not ours to open", AS_NOBODY, [](const std::string &s) { run("touch '" + s + "-wal' && chmod 000 '" + s + "-wal'"); },
     KEPT_OFFLINE, "Failed to open cloud data: no permission to open its journal cloud.sqlite-wal. Playing offline."},
    {"its index not ours to open", AS_NOBODY, [](const std::string &s) { run("touch '" + s + "-shm' && chmod 000 '" + s + "-shm'"); },
     KEPT_OFFLINE, "Failed to open cloud data: no permission to open its journal cloud.sqlite-shm. Playing offline."},
    {"our store from before the mark", AS_IS, [](const std::string &s) { sql(s, "PRAGMA application_id=0;"); }, USED, ""},
    {"held by another program", AS_IS,
     [](const std::string &s) {
         ASSERT_EQ(sqlite3_open(s.c_str(), &holder), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE held(x); COMMIT;",
                                nullptr, nullptr, nullptr), SQLITE_OK);
     },
     KEPT_OFFLINE, "Failed to open cloud data: it is in use by another program. Playing offline."},
    {"a folder in its place", AS_IS, [](const std::string &s) { run("rm '" + s + "' && mkdir '" + s + "'"); },
     KEPT_OFFLINE, "Failed to open cloud data: a folder is in its place. Playing offline."},
    // A link that leads to no store: nothing is made where it leads (a folder of the test's beside
    // the documents folder, "$d-elsewhere").
    {"a link into a missing folder", AS_IS, [](const std::string &s) { beside(s, "ln -s \"$d-elsewhere/gone/cloud.sqlite\" \"$s\""); },
     KEPT_OFFLINE, "Failed to open cloud data: a link in its place leads to a missing folder. Playing offline."},
    {"a link to a missing file outside the documents folder", AS_IS,
     [](const std::string &s) { beside(s, "mkdir \"$d-elsewhere\" && ln -s \"$d-elsewhere/cloud.sqlite\" \"$s\""); },
     KEPT_OFFLINE, "Failed to open cloud data: a link in its place leads to a missing file. Playing offline."},
    {"a link that leads to itself", AS_IS, [](const std::string &s) { beside(s, "ln -s cloud.sqlite \"$s\""); },
     KEPT_OFFLINE, "Failed to open cloud data: a link in its place leads round in a loop. Playing offline."},
    {"a link to a folder", AS_IS, [](const std::string &s) { beside(s, "mkdir \"$d-elsewhere\" && ln -s \"$d-elsewhere\" \"$s\""); },
     KEPT_OFFLINE, "Failed to open cloud data: a link in its place leads to a folder. Playing offline."},
    // SQLite would wait for a pipe's writer, read a device without end, and write where a link in
    // a journal's place leads.
    {"a pipe in its place", AS_IS, [](const std::string &s) { run("rm '" + s + "' && mkfifo '" + s + "'"); },
     KEPT_OFFLINE, "Failed to open cloud data: a pipe or a device is in its place. Playing offline."},
    {"a link to a device", AS_IS, [](const std::string &s) { beside(s, "ln -s /dev/zero \"$s\""); },
     KEPT_OFFLINE, "Failed to open cloud data: a pipe or a device is in its place. Playing offline."},
    {"a link in its log's place", AS_IS, [](const std::string &s) { run("rm -f '" + s + "-wal' && ln -s \"$(dirname '" + s + "')-elsewhere/log\" '" + s + "-wal'"); },
     KEPT_OFFLINE, "Failed to open cloud data: something other than a file is in the place of its journal cloud.sqlite-wal. "
                   "Playing offline."},
    {"unreadable", AS_NOBODY, [](const std::string &s) { run("chmod 000 '" + s + "'"); }, KEPT_OFFLINE,
     "Failed to open cloud data: no permission to open it. Playing offline."},
    {"read-only documents folder", AS_NOBODY,
     [](const std::string &s) { run("chmod 555 \"$(dirname '" + s + "')\""); }, KEPT_OFFLINE,
     "Failed to open cloud data: it is on a read-only disk or folder. Playing offline."},
    {"no room for its journal", DISK_FULL, [](const std::string &) {}, KEPT_OFFLINE,
     "Failed to open cloud data: there is no room left on the disk. Playing offline."},
};

}  // namespace

TEST(CloudDamage, EveryTriggerReachesTheMenuAndTellsWhatBecameOfTheFile) {
    TempFolder folder;
    const std::string &root = folder.path;
    chmod(root.c_str(), 0755);  // the other user's start walks through it
    for (const Trigger &t : TRIGGERS) {
        SCOPED_TRACE(t.name);
        std::string docs = root + "/" + std::to_string(&t - TRIGGERS);
        // A player's folder after one good start: database, cloud store, session.
        Outcome first = start_in_child(docs, AS_IS);
        ASSERT_EQ(first.store_open, 1);
        ASSERT_GT(first.reached_menu, 0);
        std::string store = docs + "/cloud.sqlite";
        if (t.start == AS_NOBODY && geteuid() == 0) run("chown -R 65534:65534 '" + docs + "'");
        std::string session = session_of(docs);
        t.damage(store);
        std::string before = bytes_of(store), before_log = bytes_of(store + "-wal"), before_link = link_of(store);

        Outcome o = start_in_child(docs, t.start);
        EXPECT_GT(o.reached_menu, 0) << "the intro waits for the cloud for ever";
        EXPECT_STREQ(o.message, t.message);
        EXPECT_STREQ(o.next_message, "") << "the player is told once";
        switch (t.fate) {
        case KEPT_OFFLINE:
            EXPECT_EQ(o.store_open, 0) << "the trigger left the store working";
            EXPECT_EQ(bytes_of(store), before) << "the store was changed";
            EXPECT_EQ(link_of(store), before_link) << "the link was changed";
            if (strcmp(t.name, "a folder in its place") == 0) EXPECT_TRUE(util_file_exists((store + "/.").c_str()));
            break;
        case MOVED_DAMAGED:
        case MOVED_FOREIGN: {
            std::string aside = docs + (t.fate == MOVED_DAMAGED ? "/cloud.damaged1.sqlite" : "/cloud.foreign1.sqlite");
            EXPECT_EQ(bytes_of(aside), before) << "the old file is kept whole";
            // An empty log holds nothing: SQLite may remove it on closing.
            EXPECT_EQ(log_of(aside), before_log == "(none)" ? "" : before_log) << "with its log";
            EXPECT_EQ(o.store_open, 1);
            EXPECT_GT(o.signed_in, 0);
            EXPECT_STRNE(o.uid, first.uid);
            EXPECT_EQ(session_of(docs, "cloud_session.old1"), session) << "the old session is kept aside";
            break;
        }
        case USED:
            EXPECT_EQ(o.store_open, 1);
            EXPECT_STREQ(o.uid, first.uid);
            EXPECT_NE(application_id(store), 0) << "the store was not marked as ours";
            break;
        }
        sqlite3_close(holder);
        holder = nullptr;
        chmod(docs.c_str(), 0755);
    }
}

// A start after the store's files were removed (the only way back online from an offline start
// before) brings an account within seconds, and keeps the old session aside.
TEST(CloudDamage, AStoreThatForgotTheAccountGivesANewOneAtOnce) {
    TempFolder folder;
    const std::string &docs = folder.path;
    Outcome first = start_in_child(docs, AS_IS);
    ASSERT_GT(first.signed_in, 0);
    std::string session = session_of(docs);
    run("rm -f '" + docs + "'/cloud.sqlite*");
    Outcome o = start_in_child(docs, AS_IS);
    EXPECT_GT(o.signed_in, 0) << "no account";
    EXPECT_LE(o.signed_in, 180) << "more than three seconds";
    EXPECT_STRNE(o.uid, first.uid);
    EXPECT_STREQ(o.message, "Your account is no longer in this device's cloud data, so you have a new one. Sign in "
                            "on the Profile page to use an account with an email.");
    EXPECT_EQ(session_of(docs, "cloud_session.old1"), session);
    EXPECT_NE(session_of(docs), session);
    // The next start is the new account's, without a word.
    Outcome again = start_in_child(docs, AS_IS);
    EXPECT_STREQ(again.uid, o.uid);
    EXPECT_STREQ(again.message, "");
}

// A damaged store and damaged progress at one start: the player reads both reasons, one after
// the other, rather than the second wiping out the first.
TEST(CloudDamage, WithDamagedProgressBothReasonsShowInTurn) {
    TempFolder folder;
    const std::string &docs = folder.path;
    ASSERT_GT(start_in_child(docs, AS_IS).reached_menu, 0);
    for (const char *file : {"cloud.sqlite", "db", "db.bak", "db.lod"})
        run("head -c 65536 /dev/urandom > '" + docs + "/" + file + "'");
    Outcome o = start_in_child(docs, AS_IS);
    EXPECT_GT(o.reached_menu, 0);
    EXPECT_STREQ(o.message, DAMAGED);
    EXPECT_STREQ(o.next_message, "Failed to load progress data!");
}

// Beside the store, what the start could not do with the player's other files is told in turn:
// a first start on a full disk could not save its new progress (there was none to load), and a
// games folder the player cannot read leaves the own games' boxes without titles.
TEST(CloudDamage, WhatTheStartCouldNotDoWithThePlayersFilesIsTold) {
    TempFolder folder;
    chmod(folder.path.c_str(), 0755);  // the other user's start walks through it
    std::string docs = folder.path + "/full";
    ASSERT_EQ(util_make_dir(docs.c_str()), 0);
    Outcome o = start_in_child(docs, DISK_FULL);
    EXPECT_GT(o.reached_menu, 0);
    EXPECT_STREQ(o.message, "Failed to open cloud data: there is no room left on the disk. Playing offline.");
    EXPECT_STREQ(o.next_message, "Failed to save data! Out of storage space?");

    docs = folder.path + "/unreadable";
    ASSERT_GT(start_in_child(docs, AS_IS).reached_menu, 0);
    if (geteuid() == 0) run("chown -R 65534:65534 '" + docs + "'");
    run("chmod 000 '" + docs + "/created'");
    o = start_in_child(docs, AS_NOBODY);
    EXPECT_GT(o.reached_menu, 0);
    EXPECT_STREQ(o.message, ("The folder of your games, " + docs + "/created, could not be read: no permission to read it.").c_str());
}
