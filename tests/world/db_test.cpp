#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cjson/cJSON.h>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <ctime>
#include <map>
#include <memory>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <thread>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "../file_faults.h"
#include "storage_fixture.h"

using DbOpen = StorageTest;
using DbSave = StorageTest;
using DbAccess = StorageTest;
using DbLists = StorageTest;

static bool no_flags() {
    return !db_load_flags.used_new && !db_load_flags.invalid && !db_load_flags.used_bak &&
           !db_load_flags.used_lod && !db_load_flags.used_tmp;
}

TEST_F(DbOpen, FirstStartCopiesTheInitialDatabase) {
    db_open();
    EXPECT_TRUE(no_flags());
    EXPECT_TRUE(db_validate());
    EXPECT_EQ(db_get_number(progress_db, "v", 0), 6);
    EXPECT_EQ(db_get_number(progress_db, "om", 0), 1);
    EXPECT_EQ(db_get_number(progress_db, "os", 0), 1);
    // The first quest world is ready to pay stars.
    ASSERT_NE(db_world_entry(0), nullptr);
    EXPECT_NE(db_world_entry(0)->child, nullptr);
    EXPECT_TRUE(exists(doc("db")));
    EXPECT_EQ(read_raw(doc("db")), read_raw(doc("db.lod")));
    EXPECT_FALSE(exists(doc("db.err")));
    EXPECT_EQ(db_dirty, 0);
    EXPECT_NE(db_nodes.gc, nullptr);
    EXPECT_NE(db_nodes.c, nullptr);
}

// Each row lays out the copies before a start and says which one must win.
struct FallbackCase {
    const char *name;
    int main, bak, lod, tmp;  // 0 missing, 1 corrupt, 2 valid JSON without "c", else the marker
    int expected_marker;      // -1: the initial database
    uint8_t DbLoadFlags::*flag;
    bool rescued;             // the main file went to the rescue copy
};

TEST_F(DbOpen, FallsBackThroughEachCopy) {
    const FallbackCase cases[] = {
        {"main good", 10, 11, 12, 0, 10, nullptr, false},
        // The damaged main file is kept before the backup takes its place.
        {"main corrupt, backup good", 1, 11, 12, 0, 11, &DbLoadFlags::used_bak, true},
        {"main missing, backup good", 0, 11, 12, 0, 11, &DbLoadFlags::used_bak, false},
        {"main and backup corrupt, last load good", 1, 1, 12, 0, 12, &DbLoadFlags::used_lod, true},
        // A save stopped between moving the main file away and moving the new one in: the
        // temporary file is the newest complete copy.
        {"save interrupted", 0, 11, 12, 13, 13, &DbLoadFlags::used_tmp, false},
        {"temporary newer than main", 10, 11, 12, 13, 13, &DbLoadFlags::used_tmp, false},
        {"temporary over a corrupt main", 1, 11, 12, 13, 13, &DbLoadFlags::used_tmp, true},
        {"corrupt temporary is passed over", 10, 11, 12, 1, 10, nullptr, false},
        {"every copy corrupt", 1, 1, 1, 1, -1, &DbLoadFlags::used_new, true},
        {"main lacks a node, backup good", 2, 11, 0, 0, 11, &DbLoadFlags::used_bak, true},
        {"main lacks a node, nothing else", 2, 0, 0, 0, -1, &DbLoadFlags::invalid, true},
    };
    for (const FallbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::pair<int, const char *> files[] = {
            {c.main, "db"}, {c.bak, "db.bak"}, {c.lod, "db.lod"}, {c.tmp, "db.tmp"}};
        for (auto [what, name] : files) {
            if (what == 1) write_raw(doc(name), "\x78\x01garbage");
            else if (what == 2) write_db(doc(name), "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"w\":[],\"f\":[]}");
            else if (what > 2) write_db(doc(name), good_db(what).c_str());
        }
        std::string main_before = read_raw(doc("db"));
        db_open();
        ASSERT_NE(progress_db, nullptr);
        EXPECT_TRUE(db_validate());
        EXPECT_EQ(db_get_number(progress_db, "n", -1), c.expected_marker);
        // The copy that loaded now stands as the main file.
        if (c.expected_marker >= 0) {
            EXPECT_EQ(file_number(doc("db"), "n"), c.expected_marker);
        }
        if (c.flag) {
            EXPECT_EQ(db_load_flags.*c.flag, 1);
        } else {
            EXPECT_TRUE(no_flags());
        }
        EXPECT_EQ(exists(doc("db.err")), c.rescued);
        if (c.rescued) {
            EXPECT_EQ(read_raw(doc("db.err")), main_before);
        }
        // The last-good copy only ever receives a file that passed the check.
        if (c.expected_marker >= 0) {
            EXPECT_EQ(file_number(doc("db.lod"), "n"), c.expected_marker);
        } else if (c.lod == 0) {
            EXPECT_FALSE(exists(doc("db.lod")));
        }
        db_close();
    }
}

TEST_F(DbOpen, EveryDamagedStartKeepsItsOwnRescueCopy) {
    const char *damaged[] = {"first damaged file", "second damaged file", "third damaged file"};
    for (const char *text : damaged) {
        write_raw(doc("db"), text);
        db_open();
        EXPECT_EQ(db_load_flags.used_new, 1);
        EXPECT_TRUE(db_validate());
        db_close();
    }
    EXPECT_EQ(read_raw(doc("db.err")), "first damaged file");
    EXPECT_EQ(read_raw(doc("db.err2")), "second damaged file");
    EXPECT_EQ(read_raw(doc("db.err3")), "third damaged file");

    // A name taken by something else is passed over.
    ASSERT_EQ(mkdir(doc("db.err4").c_str(), 0777), 0);
    write_raw(doc("db"), "fourth damaged file");
    db_open();
    EXPECT_EQ(read_raw(doc("db.err5")), "fourth damaged file");
    EXPECT_EQ(read_raw(doc("db.err")), "first damaged file");
}

// A main file that cannot be read at all (a folder, a pipe or a device in its place, a link to
// nothing, a file larger than any save; without the permission to read it the same) is moved
// aside whole, the backup is loaded or else the initial data, the player is told why, and the next
// save writes a new main file instead of failing for want of a copy.
TEST_F(DbOpen, AnUnreadableMainFileIsMovedAsideAndTheReasonGiven) {
    const struct {
        const char *name;
        const char *make;  // shell commands, $F the main file ("": a pipe nobody writes to)
        const char *reason;
    } cases[] = {
        {"a folder", "mkdir $F && echo kept > $F/inside", "a folder is in its place"},
        {"a pipe", "", "a pipe or a device is in its place"},
        {"a link to a device", "ln -s /dev/zero $F", "a pipe or a device is in its place"},
        {"a link to nothing", "ln -s $F.gone $F", "a link in its place leads to nothing"},
        {"a sparse file of 1 GB", "truncate -s 1G $F", "it is far larger than any the game writes"},
    };
    for (const auto &c : cases) {
        for (bool backup : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (backup ? " with a backup" : " alone"));
            TearDown();
            SetUp();
            std::unique_ptr<PipeNobodyWrites> pipe(*c.make ? nullptr : new PipeNobodyWrites(doc("db")));
            if (*c.make) ASSERT_EQ(system(("F='" + doc("db") + "'; " + c.make).c_str()), 0);
            struct stat made;
            ASSERT_EQ(lstat(doc("db").c_str(), &made), 0);
            if (backup) write_db(doc("db.bak"), good_db(7).c_str());
            db_open();
            EXPECT_EQ(db_load_flags.used_bak, backup);
            EXPECT_EQ(db_get_number(progress_db, "n", 0), backup ? 7 : 0);
            EXPECT_STREQ(db_load_flags.unreadable, c.reason);
            struct stat kept;
            ASSERT_EQ(lstat(doc("db.err").c_str(), &kept), 0);
            EXPECT_EQ(kept.st_ino, made.st_ino) << "not moved aside whole";
            msgbox_hide();
            app_report_db_load();
            std::string told = std::string("(") + c.reason + ")";
            EXPECT_NE(std::string(msgbox_text).find(backup ? "Your last save could not be read " + told
                                                           : "Failed to load progress data! It could not be read " + told),
                      std::string::npos)
                << msgbox_text;
            msgbox_hide();
            db_set_number(progress_db, "n", 8);
            db_mark_dirty(1);
            EXPECT_EQ(msgbox_type, 0) << msgbox_text;
            EXPECT_EQ(file_number(doc("db"), "n"), 8);
            if (pipe) EXPECT_FALSE(pipe->waited) << "the pipe was opened to be read";
            db_close();
        }
    }
}

// Makes every file write beyond a few bytes fail, as on a full disk; `refused` counts the writes
// it failed.
struct FullDisk {
    static inline volatile sig_atomic_t refused;
    static void count_refused(int) { refused = refused + 1; }
    struct rlimit saved;
    void (*old_handler)(int);
    bool on = true;
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &saved);
        refused = 0;
        old_handler = signal(SIGXFSZ, count_refused);
        struct rlimit small = saved;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() { lift(); }
    void lift() {
        if (!on) return;
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
        on = false;
    }
};

// Every file of a folder with its bytes.
static std::map<std::string, std::string> folder_files(const std::string &folder) {
    std::map<std::string, std::string> files;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') {
                size_t length = 0;
                uint8_t *data = util_read_file((folder + "/" + e->d_name).c_str(), &length);
                files[e->d_name] = data ? std::string((const char *)data, length) : "<unreadable>";
                free(data);
            }
        closedir(d);
    }
    return files;
}

// A copy that cannot be read though it may be whole (no permission, no file handles left) is
// never taken for damaged: nothing is loaded over it or moved, the start is told to stop with the
// reason, and no save writes; once the copy reads again the next start loads it.
TEST_F(DbOpen, AReadErrorThatIsNoDamageChangesNothing) {
    struct {
        const char *name;
        int main, bak, lod, tmp;  // as in the fall-back table: 0 missing, 1 corrupt, else the marker
        const char *denied;       // the copy without read permission, or null for no file handles
        const char *named;        // the copy the reason names
        int error;
        int loaded_after;  // the marker the next start loads once the copy reads
    } cases[] = {
        {"main without permission", 10, 9, 8, 0, "db", "db", EACCES, 10},
        {"backup without permission behind a damaged main", 1, 9, 8, 0, "db.bak", "db.bak", EACCES, 9},
        {"temporary without permission", 10, 9, 0, 11, "db.tmp", "db.tmp", EACCES, 11},
        {"no file handles left", 10, 9, 8, 0, nullptr, "db", EMFILE, 10},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::pair<int, const char *> files[] = {{c.main, "db"}, {c.bak, "db.bak"}, {c.lod, "db.lod"}, {c.tmp, "db.tmp"}};
        for (auto [what, name] : files) {
            if (what == 1) write_raw(doc(name), "\x78\x01garbage");
            else if (what > 1) write_db(doc(name), good_db(what).c_str());
        }
        std::map<std::string, std::string> before = folder_files(docs);
        if (c.denied) ASSERT_EQ(chmod(doc(c.denied).c_str(), 0), 0);
        {
            NoPermissionOverride no_override;
            if (c.denied) {
                db_open();
            } else {
                NoFileHandles none;
                db_open();
            }
            EXPECT_EQ(std::string(db_load_flags.failed), doc(c.named) + ": " + strerror(c.error));
            // The start stops there, after the cloud store and its log were opened: the player
            // is told only what stays as it was.
            EXPECT_EQ(std::string(db_read_refusal_text()),
                      "Your saved progress could not be read (" + doc(c.named) + ": " + strerror(c.error) +
                          "). Your progress was not changed: start the game again once the file can be read.");
            EXPECT_TRUE(db_validate()) << "the game has a tree to stop with";
            db_set_number(progress_db, "n", 99);
            db_mark_dirty(1);
            EXPECT_EQ(msgbox_type, 0) << msgbox_text;
        }
        if (c.denied) ASSERT_EQ(chmod(doc(c.denied).c_str(), 0644), 0);
        EXPECT_EQ(folder_files(docs), before) << "no copy moved, replaced or written";
        db_close();
        db_open();
        EXPECT_EQ(db_load_flags.failed[0], 0);
        EXPECT_EQ(db_get_number(progress_db, "n", 0), c.loaded_after);
        db_close();
    }
}

// When every copy is damaged, the player's progress sits in the rescue copy; the older copies are
// kept beside it, since the saves to come would remove the backup and the next start replace the
// last good load.
TEST_F(DbOpen, EveryCopyDamagedKeepsTheOlderCopiesAside) {
    write_raw(doc("db"), "damaged main");
    write_raw(doc("db.bak"), "damaged backup");
    write_raw(doc("db.lod"), "damaged last load");
    db_open();
    EXPECT_EQ(db_load_flags.used_new, 1);
    for (int n = 1; n <= 2; n++) {
        db_set_number(progress_db, "n", n);
        db_mark_dirty(1);
    }
    db_close();
    db_open();
    EXPECT_EQ(db_get_number(progress_db, "n", 0), 2);
    EXPECT_EQ(read_raw(doc("db.err")), "damaged main");
    EXPECT_EQ(read_raw(doc("db.bak.err")), "damaged backup");
    EXPECT_EQ(read_raw(doc("db.lod.err")), "damaged last load");
}

// An older copy loaded in place of the last save is told, with what was wrong and what loaded;
// the newest complete copy (an interrupted save's temporary file) is not.
TEST_F(DbOpen, AnOlderCopyLoadedForTheLastSaveIsTold) {
    std::string whole;
    {
        write_db(doc("probe"), good_db(10).c_str());
        whole = read_raw(doc("probe"));
        remove(doc("probe").c_str());
    }
    std::string cut = whole.substr(0, whole.size() - 5), flipped = whole;
    flipped[whole.size() / 2] ^= 0x20;
    const char *no_progress = "{\"v\":6,\"gw\":[],\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"w\":{},\"c\":{},\"f\":[]}";
    struct {
        const char *name;
        std::string main;  // raw bytes, "" none, "json:" a database of that text
        bool bak_good;
        const char *tmp;
        const char *message;  // null: no message
    } cases[] = {
        {"truncated", cut, true, nullptr,
         "Your last save could not be read (it is damaged), so the save before it was loaded. The unreadable file is kept."},
        {"a flipped byte", flipped, true, nullptr,
         "Your last save could not be read (it is damaged), so the save before it was loaded. The unreadable file is kept."},
        {"valid JSON of the wrong types", std::string("json:") + no_progress, true, nullptr,
         "Your last save could not be read (it holds no progress), so the save before it was loaded. The unreadable file is kept."},
        {"damaged, the backup too", cut, false, nullptr,
         "Your last save could not be read (it is damaged), so the progress of your previous start was loaded. The unreadable "
         "file is kept."},
        {"missing", "", true, nullptr, "Your last save could not be read (it is missing), so the save before it was loaded."},
        {"an interrupted save", "", true, "tmp", nullptr},
        {"whole", whole, true, nullptr, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.main.rfind("json:", 0) == 0) write_db(doc("db"), c.main.c_str() + 5);
        else if (!c.main.empty()) write_raw(doc("db"), c.main);
        if (c.bak_good) write_db(doc("db.bak"), good_db(11).c_str());
        else write_raw(doc("db.bak"), "\x78\x01garbage");
        write_db(doc("db.lod"), good_db(12).c_str());
        if (c.tmp) write_db(doc("db.tmp"), good_db(13).c_str());
        db_open();
        msgbox_hide();
        app_report_db_load();
        if (c.message) EXPECT_STREQ(msgbox_text, c.message);
        else EXPECT_EQ(msgbox_type, 0) << msgbox_text;
        msgbox_hide();
    }
}

// Every failed write of the database says what happened, from the error itself.
// A folder holding a file of the player's at each temporary name of the database.
static void every_temporary_name_a_folder(const std::string &main) {
    char name[1100];
    for (int n = 1; n <= UTIL_TEMPORARY_NAMES; n++) {
        ASSERT_EQ(util_temporary_name(name, sizeof name, main.c_str(), n), 1);
        ASSERT_EQ(mkdir(name, 0777), 0);
        ASSERT_EQ(util_write_file_in_place((std::string(name) + "/mine.txt").c_str(), "mine", 4), 1);
    }
}

TEST_F(DbSave, AFailedWriteSaysWhatHappened) {
    auto every_temporary_name_a_folder = [&] { ::every_temporary_name_a_folder(doc("db")); };
    struct Case {
        const char *name;
        std::function<void()> make, undo;
        std::string message;  // "DOCS" stands for the documents folder
    };
    std::string moved = docs + ".moved";
    const Case cases[] = {
        {"full disk", [] {}, [] {}, "Failed to save data! Out of storage space?"},
        {"a folder at every temporary name",
         [&] { every_temporary_name_a_folder(); },
         [&] { ASSERT_EQ(system(("rm -rf '" + doc("db.tmp") + "'*").c_str()), 0); },
         "Failed to save data! A folder is in the way: DOCS/db.tmp."},
        {"the documents folder replaced by a file",
         [&] {
             ASSERT_EQ(rename(docs.c_str(), moved.c_str()), 0);
             write_raw(docs, "a file");
         },
         [&] {
             ASSERT_EQ(remove(docs.c_str()), 0);
             ASSERT_EQ(rename(moved.c_str(), docs.c_str()), 0);
         },
         "Failed to save data! A file is in the way: DOCS."},
        // A link left at the temporary name is replaced: only a loop on the way to the folder fails.
        {"the documents folder a link that leads to itself",
         [&] {
             ASSERT_EQ(rename(docs.c_str(), moved.c_str()), 0);
             ASSERT_EQ(symlink(docs.c_str(), docs.c_str()), 0);
         },
         [&] {
             ASSERT_EQ(remove(docs.c_str()), 0);
             ASSERT_EQ(rename(moved.c_str(), docs.c_str()), 0);
         },
         "Failed to save data! A link in the way leads round in a loop."},
        {"no file handles left", [] {}, [] {}, "Failed to save data! Too many files are open."},
        {"a folder without write permission", [&] { ASSERT_EQ(chmod(docs.c_str(), 0555), 0); },
         [&] { ASSERT_EQ(chmod(docs.c_str(), 0755), 0); }, "Failed to save data! No permission to write there."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_db(doc("db"), good_db(1).c_str());
        db_open();
        msgbox_hide();
        c.make();
        db_set_number(progress_db, "n", 2);
        {
            NoPermissionOverride no_override;
            if (!strcmp(c.name, "full disk")) {
                FullDisk full;
                db_mark_dirty(1);
            } else if (!strcmp(c.name, "no file handles left")) {
                NoFileHandles none;
                db_mark_dirty(1);
            } else {
                db_mark_dirty(1);
            }
        }
        c.undo();
        EXPECT_EQ(msgbox_text, in_docs(c.message));
        EXPECT_EQ(db_dirty, 1) << "kept for the next save";
        EXPECT_EQ(file_number(doc("db"), "n"), 1);
    }
}

// A first start on a full disk had nothing to load: the player reads that the new progress could
// not be saved, not that progress failed to load.
TEST_F(DbOpen, AFirstStartOnAFullDiskSaysTheSaveFailed) {
    {
        FullDisk full;
        db_open();
    }
    EXPECT_TRUE(db_validate());
    EXPECT_EQ(db_get_number(progress_db, "om", 0), 1);  // the initial database
    msgbox_hide();
    app_report_db_load();
    EXPECT_STREQ(msgbox_text, "Failed to save data! Out of storage space?");
    msgbox_hide();
}

// A save that failed on a full disk is tried again every few seconds while the game runs, without
// telling the failure again, and writes the progress once there is room.
TEST_F(DbSave, AFailedSaveIsTriedAgainQuietlyUntilThereIsRoom) {
    write_db(doc("db"), good_db(1).c_str());
    db_open();
    msgbox_hide();
    tick_count = 1000;
    db_set_number(progress_db, "n", 2);
    {
        FullDisk full;
        db_mark_dirty(1);
        EXPECT_STREQ(msgbox_text, "Failed to save data! Out of storage space?");
        msgbox_hide();
        // Still full: the tries fail without a word, and only every few seconds (ten at 60 ticks a second).
        full.refused = 0;
        for (int tick = 0; tick < 1300; tick++, tick_count++) db_retry_failed_save();
        EXPECT_EQ(full.refused, 2) << "tries in 1300 ticks";
        EXPECT_EQ(msgbox_type, 0) << msgbox_text;
        EXPECT_EQ(db_dirty, 1);
    }
    int until_written = 0;
    for (; until_written < 2000 && file_number(doc("db"), "n") != 2; until_written++, tick_count++) db_retry_failed_save();
    EXPECT_EQ(file_number(doc("db"), "n"), 2) << "never saved once there was room";
    EXPECT_LE(until_written, 601);
    EXPECT_EQ(db_dirty, 0);
    EXPECT_EQ(msgbox_type, 0) << msgbox_text;
    // A saved tree is not written again.
    std::string saved = read_raw(doc("db"));
    for (int tick = 0; tick < 1300; tick++, tick_count++) db_retry_failed_save();
    EXPECT_EQ(read_raw(doc("db")), saved);
}

// What the note holds, short: its words, "N zeros" or "N bytes" for a large file.
static std::string note_bytes(const std::string &bytes) {
    if (bytes.find_first_not_of('\0') == std::string::npos) return std::to_string(bytes.size()) + " zeros";
    if (bytes.size() > 200) return std::to_string(bytes.size()) + " bytes";
    return bytes;
}

// Progress no save could write is told at the close, with what was won since the last save, and
// once at the next start: in the close's own words when the note beside the database could be
// written, in fewer when the disk took not even those.
TEST_F(DbSave, ProgressAClosesCouldNotSaveIsToldThenAndAtTheNextStart) {
    const char *won = "Your progress could not be saved when Blorvex closed. Out of storage space? The 12 stars "
                      "you won since it started are lost.";
    struct Case {
        const char *name;
        bool saved_once, crowns, note_fits;
        std::string told_at_close, told_at_start;
    } cases[] = {
        {"stars won on a full disk", false, false, false, won,
         "Your progress could not be saved when Blorvex last closed: what you did since its last save is lost."},
        {"stars and a crown won after a save", true, true, true,
         "Your progress could not be saved when Blorvex closed. Out of storage space? The 12 stars and 1 crown you "
         "won since its last save are lost.",
         ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_db(doc("db"), good_db(1).c_str());
        db_open();
        msgbox_hide();
        if (c.saved_once) {
            db_set_number(progress_db, "us", 3);
            db_mark_dirty(1);
            ASSERT_EQ(db_dirty, 0);
        }
        db_set_number(progress_db, "us", db_get_number(progress_db, "us", 0) + 12);
        if (c.crowns) db_set_number(progress_db, "uc", 1);
        {
            FullDisk full;
            db_mark_dirty(1);
            // The note gets the room a full disk would not give the progress.
            if (c.note_fits) full.lift();
            EXPECT_STREQ(db_note_unsaved_at_close(), c.told_at_close.c_str());
        }
        EXPECT_STREQ(db_unsaved_at_close(), c.told_at_close.c_str());
        db_close();
        db_open();
        EXPECT_EQ(db_unsaved_at_close(), nullptr);
        msgbox_hide();
        app_report_db_load();
        EXPECT_EQ(msgbox_text, c.told_at_start.empty() ? c.told_at_close : c.told_at_start);
        msgbox_hide();
        db_close();
        db_open();
        app_report_db_load();
        EXPECT_EQ(msgbox_type, 0) << "told again: " << msgbox_text;
    }

    // Everything saved: nothing to tell.
    TearDown();
    SetUp();
    db_open();
    db_set_number(progress_db, "us", 12);
    db_mark_dirty(1);
    EXPECT_EQ(db_note_unsaved_at_close(), nullptr);
    EXPECT_EQ(note_bytes(read_raw(doc("db.lost"))), "4096 zeros") << "the note's room, saying nothing";
}

// The note's room is taken at the open: a close that can make no new file (a folder that takes
// no new name, as a full disk takes no new block) writes its words over it in place, the edits it
// could not keep with them, and the next start tells them all once.
TEST_F(DbSave, ACloseWithoutRoomForANewFileTellsTheNextStartWhatWasLost) {
    write_db(doc("db"), good_db(1).c_str());
    db_open();
    msgbox_hide();
    struct stat reserved;
    ASSERT_EQ(stat(doc("db.lost").c_str(), &reserved), 0);
    db_set_number(progress_db, "us", 12);
    const char *edits = "Your last edits of the game Castle were lost when Blorvex closed: they could not be saved.";
    const std::string words = std::string(edits) + " Your progress could not be saved when Blorvex closed. No "
                              "permission to write there. The 12 stars you won since it started are lost.";
    {
        NoPermissionOverride as_a_player;
        ASSERT_EQ(chmod(docs.c_str(), 0555), 0);
        db_mark_dirty(1);
        EXPECT_EQ(db_dirty, 1) << "saved into a folder that takes no new name";
        msgbox_hide();
        EXPECT_EQ(db_note_unsaved_at_close(edits), words);
        EXPECT_EQ(db_unsaved_noted(), 1);
        ASSERT_EQ(chmod(docs.c_str(), 0755), 0);
    }
    struct stat noted;
    ASSERT_EQ(stat(doc("db.lost").c_str(), &noted), 0);
    EXPECT_EQ(noted.st_ino, reserved.st_ino) << "not written in place";
    EXPECT_EQ(noted.st_size, 4096);
    db_close();
    db_open();
    app_report_db_load();
    EXPECT_EQ(msgbox_text, words);
    msgbox_hide();
    db_close();
    db_open();
    app_report_db_load();
    EXPECT_EQ(msgbox_type, 0) << "told again: " << msgbox_text;
}

// What stands at the note's name is told at the start by what it holds: a note's words once (the
// note then says nothing, its room kept), what is no note of ours with its cause, and kept.
TEST_F(DbOpen, WhatStandsAtTheNotesNameIsToldOnceOrKeptWithItsCause) {
    const std::string generic =
        "Your progress could not be saved when Blorvex last closed: what you did since its last save is lost.";
    const std::string zeros(4096, '\0');
    const std::string none = "4096 zeros";
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
        std::string told, left;  // left: the bytes at the name after the start, "" for kept as made
    } cases[] = {
        {"an older build's words", [](const std::string &p) { write_raw(p, "The 3 stars you won are lost."); },
         "The 3 stars you won are lost.", none},
        {"an empty note", [](const std::string &p) { write_raw(p, ""); }, generic, none},
        {"the note's words over its zeros",
         [&](const std::string &p) { write_raw(p, std::string("Lost edits.") + zeros.substr(11)); }, "Lost edits.",
         none},
        {"the note's zeros", [&](const std::string &p) { write_raw(p, zeros); }, "", none},
        {"a 10 MB file", [](const std::string &p) { write_raw(p, std::string(10 << 20, 'x')); },
         "What was lost when Blorvex last closed could not be read from DOCS/db.lost: it is far larger than any the "
         "game writes. The file is kept.",
         ""},
        {"a folder", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
         "What was lost when Blorvex last closed could not be read from DOCS/db.lost: a folder is in its place. The "
         "file is kept.",
         ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_db(doc("db"), good_db(1).c_str());
        c.make(doc("db.lost"));
        std::string made = note_bytes(read_raw(doc("db.lost")));
        for (int start = 0; start < 2; start++) {
            db_open();
            msgbox_hide();
            app_report_db_load();
            // A note is told once; what is kept is told at every start.
            std::string told = start && !c.left.empty() ? "" : in_docs(c.told);
            EXPECT_EQ(msgbox_type ? std::string(msgbox_text) : "", told) << "start " << start;
            msgbox_hide();
            EXPECT_EQ(note_bytes(read_raw(doc("db.lost"))), c.left.empty() ? made : c.left) << "start " << start;
            db_close();
        }
    }
}

TEST_F(DbOpen, WithoutRoomForARescueCopyTheDamagedFileStays) {
    // Nothing else to load: the initial data is used from memory only.
    write_raw(doc("db"), "damaged file that must not be lost");
    write_raw(doc("db.lod"), "also damaged");
    std::string lod_before = read_raw(doc("db.lod"));
    {
        FullDisk full;
        db_open();
        full.lift();
        EXPECT_EQ(db_load_flags.used_new, 1);
        EXPECT_TRUE(db_validate());
        EXPECT_EQ(db_get_number(progress_db, "om", 0), 1);  // the initial database
        EXPECT_EQ(read_raw(doc("db")), "damaged file that must not be lost");
        EXPECT_FALSE(exists(doc("db.err")));
        EXPECT_EQ(read_raw(doc("db.lod.err")), lod_before) << "moved aside, which needs no room";
    }
    // A save may not move the damaged file away before a copy of it exists.
    db_set_number(progress_db, "n", 5);
    {
        FullDisk full;
        db_mark_dirty(1);
    }
    EXPECT_STREQ(msgbox_text, "Failed to save data! Out of storage space?");
    EXPECT_EQ(db_dirty, 1);
    EXPECT_EQ(read_raw(doc("db")), "damaged file that must not be lost");
    msgbox_hide();
    db_save_if_dirty();
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(read_raw(doc("db.err")), "damaged file that must not be lost");
    EXPECT_EQ(file_number(doc("db"), "n"), 5);
    db_close();

    // A good backup is used, but still does not replace the damaged main file, and the damaged
    // file does not become the last good copy.
    TearDown();
    SetUp();
    write_raw(doc("db"), "damaged again");
    write_db(doc("db.bak"), good_db(11).c_str());
    write_db(doc("db.lod"), good_db(12).c_str());
    {
        FullDisk full;
        db_open();
    }
    EXPECT_EQ(db_load_flags.used_bak, 1);
    EXPECT_EQ(db_get_number(progress_db, "n", 0), 11);
    EXPECT_EQ(read_raw(doc("db")), "damaged again");
    EXPECT_EQ(file_number(doc("db.lod"), "n"), 12);
}

TEST_F(DbOpen, LargeRealDatabaseLoads) {
    // Forty thousand played games with saved script variables: about 70 MB of JSON.
    cJSON *tree = cJSON_Parse(good_db(7).c_str());
    cJSON *gc = cJSON_GetObjectItem(tree, "gc");
    std::string saved(1800, 'v');
    for (int i = 0; i < 40000; i++) {
        char id[17];
        snprintf(id, sizeof id, "%016X", i + 1);
        cJSON *game = cJSON_AddObjectToObject(gc, id);
        cJSON_AddNumberToObject(cJSON_AddObjectToObject(game, "s"), "0", i);
        cJSON_AddNumberToObject(game, "o", 1700000000 + i);
        for (size_t k = 0; k < saved.size(); k += 61) saved[k] = (char)('a' + (i + k) % 26);
        cJSON_AddStringToObject(cJSON_AddObjectToObject(game, "v"), "text", saved.c_str());
    }
    char *text = cJSON_PrintUnformatted(tree);
    size_t text_length = strlen(text);
    cJSON_free(text);
    EXPECT_GT(text_length, 70u << 20);
    ASSERT_EQ(db_write_file(doc("db").c_str(), tree, 1), 1);
    cJSON_Delete(tree);

    db_open();
    EXPECT_TRUE(no_flags());
    EXPECT_EQ(db_get_number(progress_db, "n", 0), 7);
    EXPECT_EQ(cJSON_GetArraySize(db_nodes.gc), 40000);
    EXPECT_FALSE(exists(doc("db.err")));
}

TEST_F(DbOpen, NumbersBeyondTheDoubleRangeAreClamped) {
    size_t n = 0;
    const char json[] = "{\"a\":2E22222250,\"b\":[-1e999,{\"c\":1e400}],\"d\":3}";
    uint8_t *packed = util_deflate(json, strlen(json), 1, &n);
    ASSERT_EQ(util_write_file(doc("outside").c_str(), packed, n), 1);
    free(packed);
    cJSON *tree = db_read_file(doc("outside").c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(db_get_number(tree, "a", 0), DBL_MAX);
    cJSON *b = cJSON_GetObjectItem(tree, "b");
    EXPECT_EQ(cJSON_GetArrayItem(b, 0)->valuedouble, -DBL_MAX);
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(b, 1), "c", 0), DBL_MAX);
    EXPECT_EQ(db_get_number(tree, "d", 0), 3);
    // What was read is written back as numbers, never as null.
    char *printed = cJSON_PrintUnformatted(tree);
    EXPECT_EQ(strstr(printed, "null"), nullptr) << printed;
    cJSON_free(printed);
    cJSON_Delete(tree);
}
TEST_F(DbOpen, MigratesOlderVersions) {
    struct {
        const char *json;
        double version;
        bool dirty;
    } cases[] = {
        {"{\"v\":3,\"gw\":{},\"gb\":{},\"gc\":{},\"w\":[]}", 6, true},
        {"{\"gw\":{},\"gb\":{},\"gc\":{},\"w\":[]}", 6, true},
        {"{\"v\":5,\"gw\":{},\"gb\":{},\"gc\":{},\"gd\":{},\"c\":{},\"w\":[]}", 6, true},
        {"{\"v\":6,\"gw\":{},\"gb\":{},\"gc\":{},\"gd\":{},\"gf\":{},\"c\":{},\"w\":[],\"f\":[]}", 6, false},
        {"{\"v\":7,\"gw\":{},\"gb\":{},\"gc\":{},\"gd\":{},\"gf\":{},\"c\":{},\"w\":[],\"f\":[],\"x\":1}", 7, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.json);
        TearDown();
        SetUp();
        write_db(doc("db"), c.json);
        db_open();
        EXPECT_TRUE(no_flags());
        EXPECT_EQ(db_get_number(progress_db, "v", 0), c.version);
        EXPECT_EQ(db_dirty, c.dirty);
        EXPECT_TRUE(cJSON_IsObject(db_nodes.c));
        EXPECT_TRUE(cJSON_IsObject(db_nodes.gd));
        EXPECT_TRUE(cJSON_IsObject(db_nodes.gf));
        EXPECT_TRUE(cJSON_IsArray(db_nodes.f));
        db_close();
    }
}

TEST_F(DbOpen, OldVersionWithoutItsNodesIsNotMigratedPastTheCheck) {
    // Version 0 is not migrated, so the missing nodes make it fail the check.
    write_db(doc("db"), "{\"v\":0,\"gw\":{},\"gb\":{},\"gc\":{},\"w\":[]}");
    db_open();
    EXPECT_EQ(db_load_flags.invalid, 1);
    EXPECT_TRUE(db_validate());
}

TEST_F(DbSave, WritesOnlyWhenDirtyAndKeepsTheBackup) {
    write_db(doc("db"), good_db(1).c_str());
    db_open();
    db_save_if_dirty();
    EXPECT_FALSE(exists(doc("db.bak")));
    EXPECT_EQ(file_number(doc("db"), "n"), 1);

    db_set_number(progress_db, "n", 2);
    db_mark_dirty(1);
    EXPECT_EQ(db_dirty, 0);
    EXPECT_EQ(file_number(doc("db"), "n"), 2);
    EXPECT_EQ(file_number(doc("db.bak"), "n"), 1);
    EXPECT_FALSE(exists(doc("db.tmp")));
    EXPECT_EQ(msgbox_type, 0);

    db_set_number(progress_db, "n", 3);
    db_mark_dirty(1);
    EXPECT_EQ(file_number(doc("db"), "n"), 3);
    EXPECT_EQ(file_number(doc("db.bak"), "n"), 2);

    db_close();
    db_open();
    EXPECT_EQ(db_get_number(progress_db, "n", 0), 3);
}

TEST_F(DbSave, TreeWithoutANodeIsNotWrittenAndStaysDirty) {
    write_db(doc("db"), good_db(1).c_str());
    db_open();
    db_set_number(progress_db, "n", 2);
    db_delete_child(progress_db, "c");
    db_mark_dirty(1);
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "Failed to save data! Missing nodes?");
    EXPECT_EQ(file_number(doc("db"), "n"), 1);
    EXPECT_FALSE(exists(doc("db.tmp")));
    EXPECT_EQ(db_dirty, 1);
}

// A folder that cannot be moved in the way of a step of the rotation makes it fail, and names it.
TEST_F(DbSave, FailedStepKeepsACompleteCopyAndRetries) {
    struct {
        const char *name;
        std::vector<std::string> blockers;
        std::string message;   // "DOCS" stands for the documents folder
        const char *complete;  // the file that holds the change meanwhile, or null
        int loaded_after_restart;
    } cases[] = {
        {"every temporary name", {}, "Failed to save data! A folder is in the way: DOCS/db.tmp.", nullptr, 1},
        {"the main file and its backup", {"db", "db.bak"},
         "Failed to save data! Couldn't move temp data? A folder is in the way: DOCS/db.", "db.tmp", 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_db(doc("db"), good_db(1).c_str());
        db_open();
        if (c.blockers.empty()) every_temporary_name_a_folder(doc("db"));
        for (const std::string &blocker : c.blockers) {
            remove(doc(blocker).c_str());
            ASSERT_EQ(mkdir(doc(blocker).c_str(), 0777), 0);
            ASSERT_EQ(mkdir(doc(blocker + "/x").c_str(), 0777), 0);
        }
        db_set_number(progress_db, "n", 2);
        db_mark_dirty(1);
        EXPECT_EQ(msgbox_text, in_docs(c.message));
        // The change is not lost: it stays marked, and the files still hold a complete copy.
        EXPECT_EQ(db_dirty, 1);
        EXPECT_EQ(file_number(doc(c.complete ? c.complete : "db"), "n"), c.complete ? 2 : 1);

        // A start now finds the newest complete copy.
        cJSON *memory = cJSON_Duplicate(progress_db, 1);
        db_close();
        db_open();
        EXPECT_EQ(db_get_number(progress_db, "n", 0), c.loaded_after_restart);
        db_close();
        progress_db = memory;
        db_dirty = 1;

        // Once the obstacle is gone the next save writes the change without a new mark.
        ASSERT_EQ(system(("rm -rf '" + doc("db.tmp") + "'* '" + doc("db.bak") + "' '" + doc("db.err") + "'").c_str()), 0);
        msgbox_hide();
        db_save_if_dirty();
        EXPECT_EQ(msgbox_type, 0);
        EXPECT_EQ(db_dirty, 0);
        EXPECT_EQ(file_number(doc("db"), "n"), 2);
    }
}

// A folder of the player's at the temporary name or the backup's is left as it is, and the
// progress is saved all the same: under the next temporary name, without a backup. A save cut off
// there is found by the next start.
TEST_F(DbSave, AFolderOfThePlayersInACopysPlaceIsLeftAndTheSaveGoesOn) {
    for (const std::vector<std::string> &folders :
         std::vector<std::vector<std::string>>{{"db.tmp"}, {"db.tmp", "db.tmp2"}, {"db.bak"}, {"db.tmp", "db.bak"}}) {
        std::string names;
        for (const std::string &f : folders) names += f + " ";
        SCOPED_TRACE(names);
        TearDown();
        SetUp();
        write_db(doc("db"), good_db(1).c_str());
        for (const std::string &f : folders) {
            ASSERT_EQ(mkdir(doc(f).c_str(), 0777), 0);
            write_raw(doc(f + "/mine.txt"), "mine");
        }
        db_open();
        for (int n = 2; n <= 3; n++) {
            db_set_number(progress_db, "n", n);
            db_mark_dirty(1);
            EXPECT_EQ(msgbox_type, 0) << msgbox_text;
            EXPECT_EQ(db_dirty, 0);
            EXPECT_EQ(file_number(doc("db"), "n"), n);
        }
        db_close();
        db_open();
        EXPECT_EQ(db_get_number(progress_db, "n", 0), 3);
        for (const std::string &f : folders) EXPECT_EQ(read_raw(doc(f + "/mine.txt")), "mine") << f;
        for (const char *left : {"db.tmp2", "db.tmp3"})
            if (std::find(folders.begin(), folders.end(), left) == folders.end()) EXPECT_FALSE(exists(doc(left))) << left;
    }

    // A first start with a folder at the temporary name is a first start, with nothing to tell.
    TearDown();
    SetUp();
    ASSERT_EQ(mkdir(doc("db.tmp").c_str(), 0777), 0);
    db_open();
    EXPECT_TRUE(no_flags());
    EXPECT_TRUE(exists(doc("db")));

    // Cut off after the main file went to the backup: the copy under the second name is the
    // newest, and the start finishes the rotation with it.
    TearDown();
    SetUp();
    ASSERT_EQ(mkdir(doc("db.tmp").c_str(), 0777), 0);
    write_raw(doc("db.tmp/mine.txt"), "mine");
    write_db(doc("db.bak"), good_db(1).c_str());
    write_db(doc("db.tmp2"), good_db(2).c_str());
    db_open();
    EXPECT_EQ(db_get_number(progress_db, "n", 0), 2);
    EXPECT_EQ(db_load_flags.used_tmp, 1);
    EXPECT_EQ(file_number(doc("db"), "n"), 2);
    EXPECT_FALSE(exists(doc("db.tmp2")));
    EXPECT_EQ(read_raw(doc("db.tmp/mine.txt")), "mine");
}

// A whole temporary copy takes the main file's place only when it is not older: one left by a kill
// (while a folder of the player's held the first name) and passed over by a build that knew no
// such name, which then saved more, holds older progress. Stale whole copies go; the player's
// folder stays.
TEST_F(DbOpen, ATemporaryCopyIsTakenOnlyWhenNotOlderThanTheMainFile) {
    struct Copy {
        const char *name;
        int marker;  // 0: a folder of the player's
        int age;     // seconds before now
    };
    struct Case {
        const char *name;
        std::vector<Copy> copies;
        int loaded;
        std::vector<const char *> left, gone;
    };
    const Case cases[] = {
        {"an older copy under the second name, a folder at the first",
         {{"db", 2, 100}, {"db.tmp", 0, 500}, {"db.tmp2", 1, 200}}, 2, {"db.tmp"}, {"db.tmp2"}},
        {"an older copy under the first name", {{"db", 2, 100}, {"db.tmp", 1, 200}}, 2, {}, {"db.tmp"}},
        {"the newest of several copies, newer than the main file",
         {{"db", 1, 300}, {"db.tmp", 0, 500}, {"db.tmp2", 2, 400}, {"db.tmp3", 3, 100}}, 3, {"db.tmp"},
         {"db.tmp2", "db.tmp3"}},
        {"a copy as old as the main file", {{"db", 1, 100}, {"db.tmp", 2, 100}}, 2, {}, {"db.tmp"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        for (const Copy &copy : c.copies) {
            if (copy.marker) write_db(doc(copy.name), good_db(copy.marker).c_str());
            else {
                ASSERT_EQ(mkdir(doc(copy.name).c_str(), 0777), 0);
                write_raw(doc(std::string(copy.name) + "/mine.txt"), "mine");
            }
            struct timespec times[2] = {{now.tv_sec - copy.age, 0}, {now.tv_sec - copy.age, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, doc(copy.name).c_str(), times, 0), 0);
        }
        db_open();
        EXPECT_EQ(db_get_number(progress_db, "n", 0), c.loaded);
        EXPECT_EQ(file_number(doc("db"), "n"), c.loaded);
        EXPECT_EQ(file_number(doc("db.lod"), "n"), c.loaded);
        for (const char *name : c.left) EXPECT_EQ(read_raw(doc(std::string(name) + "/mine.txt")), "mine") << name;
        for (const char *name : c.gone) EXPECT_FALSE(exists(doc(name))) << name;
        // A second start loads the same.
        db_close();
        db_open();
        EXPECT_EQ(db_get_number(progress_db, "n", 0), c.loaded);
        db_close();
    }
}

// Runs the call on another thread while this one holds the game list lock: it must not get
// anywhere (seen_while_held runs meanwhile) until the lock is released, and must finish then.
static void expect_waits_for_list_lock(const std::function<void()> &call,
                                       const std::function<void()> &seen_while_held = [] {}) {
    util_mutex_lock(&game_list_mutex);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    seen_while_held();
    util_mutex_unlock(&game_list_mutex);
    worker.join();
    EXPECT_TRUE(done);
}

TEST_F(DbSave, SaveWaitsForTheGameListLock) {
    db_open();
    db_mark_dirty(0);
    expect_waits_for_list_lock(db_save_if_dirty);
    EXPECT_TRUE(exists(doc("db.bak")));
}

TEST_F(DbSave, WritesNoTemporaryFileOfItsTemporaryFile) {
    // A stale one from a save that was cut short goes at the next start.
    write_raw(doc("db.tmp.tmp"), "left by a crash");
    db_open();
    EXPECT_FALSE(exists(doc("db.tmp.tmp")));

    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, docs.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    db_set_number(progress_db, "n", 1);
    db_mark_dirty(1);
    EXPECT_EQ(msgbox_type, 0);
    std::vector<std::string> created;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char *p = buffer; p < buffer + n;) {
            struct inotify_event *event = (struct inotify_event *)p;
            if (event->len) created.push_back(event->name);
            p += sizeof(struct inotify_event) + event->len;
        }
    }
    close(watch);
    // The temporary file is written under its own name, then moved to the main name.
    EXPECT_NE(std::find(created.begin(), created.end(), "db.tmp"), created.end());
    for (const std::string &name : created) EXPECT_EQ(name.find(".tmp.tmp"), std::string::npos) << name;
    EXPECT_EQ(file_number(doc("db"), "n"), 1);
}

TEST_F(DbSave, FailedTransferExportIsReported) {
    db_open();
    EXPECT_EQ(db_export_sync(), 1);
    EXPECT_EQ(msgbox_type, 0);
    // A folder in the way of the file: the write fails and the player is told.
    ASSERT_EQ(remove(doc("db_sync").c_str()), 0);
    ASSERT_EQ(mkdir(doc("db_sync").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(doc("db_sync/x").c_str(), 0777), 0);
    EXPECT_EQ(db_export_sync(), 0);
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_EQ(msgbox_text, "Failed to save data! A folder is in the way: " + doc("db_sync") + ".");
}

TEST_F(DbAccess, ReadsAndWritesChildren) {
    cJSON *node = cJSON_Parse("{\"num\":5.75,\"txt\":\"hi\",\"obj\":{\"a\":1},\"Num\":9}");
    EXPECT_EQ(db_get_number(node, "num", -1), 5.75);
    EXPECT_EQ(db_get_number(node, "missing", -1), -1);
    EXPECT_EQ(db_get_number(node, "txt", -1), 0);  // not a number
    EXPECT_EQ(db_get_number(nullptr, "num", -1), -1);
    EXPECT_EQ(db_get_number(node, "NUM", -1), -1);  // case-sensitive
    EXPECT_STREQ(db_get_string(node, "txt", "d"), "hi");
    EXPECT_STREQ(db_get_string(node, "missing", "d"), "d");
    EXPECT_EQ(db_get_string(node, "num", "d"), nullptr);

    // A number stored over a string changes the numeric slot only; the text keeps the string.
    db_set_number(node, "txt", 3);
    EXPECT_EQ(db_get_number(node, "txt", -1), 3);
    EXPECT_STREQ(db_get_string(node, "txt", "d"), "hi");
    db_set_number(node, "big", 1e12);
    EXPECT_EQ(db_get_number(node, "big", 0), 1e12);
    EXPECT_EQ(db_to_int(db_get_number(node, "big", 0)), 2147483647);
    EXPECT_EQ(db_to_int(-1e12), -2147483647 - 1);
    EXPECT_EQ(db_to_int(-2.9), -2);

    // Replacing keeps the child's place.
    db_set_string(node, "num", "now text");
    EXPECT_STREQ(node->child->string, "num");
    EXPECT_STREQ(db_get_string(node, "num", nullptr), "now text");

    cJSON *obj = db_get_or_add_object(node, "obj");
    EXPECT_EQ(db_get_number(obj, "a", 0), 1);
    cJSON *added = db_get_or_add_object(node, "new");
    EXPECT_TRUE(db_node_is_empty(added));
    EXPECT_FALSE(db_node_is_empty(node));
    db_delete_child(node, "new");
    db_delete_child(node, "new");
    EXPECT_EQ(db_get_child(node, "new"), nullptr);

    cJSON *dst = cJSON_CreateObject();
    db_copy_number(dst, node, "absent", 1);
    EXPECT_EQ(db_get_child(dst, "absent"), nullptr);
    db_copy_number(dst, node, "absent", 0);
    EXPECT_EQ(db_get_number(dst, "absent", -1), 0);
    db_copy_number(dst, node, "Num", 1);
    EXPECT_EQ(db_get_number(dst, "Num", -1), 9);
    cJSON_Delete(dst);
    cJSON_Delete(node);
}

TEST_F(DbAccess, GameAndLevelNodes) {
    db_open();
    int quest = library_add_entry(GAME_KIND_QUEST, "A1B2C3D400000009");
    int listed = library_add_entry(7, "1234567890ABCDEF");
    EXPECT_EQ(db_game_node(quest), nullptr);
    EXPECT_EQ(db_get_level_rank(quest, 3), 0);
    db_set_level_rank(quest, 3, 12);
    EXPECT_EQ(db_game_node(quest), nullptr);  // no node: nothing stored

    cJSON *node = db_get_or_add_object(db_nodes.gw, "A1B2C3D400000009");
    EXPECT_EQ(db_game_node(quest), node);
    db_set_level_rank(quest, 3, 12);
    EXPECT_EQ(db_get_level_rank(quest, 3), 12);
    db_set_level_value(node, 4, 99.5);
    EXPECT_EQ(db_level_node(node, 4)->valuedouble, 99.5);
    db_delete_level_value(quest, 4);
    EXPECT_EQ(db_level_node(node, 4), nullptr);

    cJSON *other = db_get_or_add_object(db_nodes.gc, "1234567890ABCDEF");
    EXPECT_EQ(db_game_node(listed), other);
    db_remove_game_node(listed);
    EXPECT_EQ(db_game_node(listed), nullptr);
    EXPECT_EQ(db_games_node_for_kind(22), db_nodes.gb);
    EXPECT_EQ(db_games_node_for_kind(26), db_nodes.gb);  // listed from there too
    EXPECT_EQ(db_games_node_for_kind(2), db_nodes.gd);
}

TEST_F(DbAccess, WorldItems) {
    write_db(doc("db"),
             "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"f\":[],"
             "\"w\":[{\"G1\":[{\"l\":0,\"p\":5},{\"l\":0,\"g\":10,\"p\":7},{\"l\":2,\"g\":10}]}],"
             "\"c\":{\"2026121220220329\":{\"D1\":[{\"l\":1,\"g\":3,\"p\":2}]}}}");
    db_open();
    EXPECT_EQ(db_world_entry(1), nullptr);
    EXPECT_EQ(db_world_entry(-1), nullptr);
    EXPECT_EQ(cJSON_GetArraySize(db_world_game_items(0, "G1")), 3);
    EXPECT_EQ(db_world_game_items(0, "G2"), nullptr);
    EXPECT_EQ(db_get_number(db_find_world_item(0, "G1", 0, -1), "p", 0), 5);
    EXPECT_EQ(db_get_number(db_find_world_item(0, "G1", 0, 10), "p", 0), 7);
    EXPECT_EQ(db_find_world_item(0, "G1", 1, -1), nullptr);
    EXPECT_EQ(db_get_number(db_find_world_item(-1, "D1", 1, 3), "p", 0), 2);
    EXPECT_EQ(db_find_world_item(-1, "G1", 0, -1), nullptr);
}

TEST_F(DbAccess, FirstLaunchAndQuestReset) {
    db_open();
    frame_time = 1700000000.75;
    db_stamp_first_launch();
    EXPECT_EQ(db_get_number(progress_db, "fl", 0), 1700000000);
    EXPECT_EQ(db_dirty, 1);
    frame_time = 1800000000;
    db_stamp_first_launch();
    EXPECT_EQ(db_get_number(progress_db, "fl", 0), 1700000000);

    db_set_number(progress_db, "us", 40);
    db_set_number(progress_db, "uw", 2);
    cJSON_AddItemToArray(db_nodes.w, cJSON_CreateObject());
    db_get_or_add_object(db_nodes.gw, "A1B2C3D400000001");
    db_reset_quest();
    EXPECT_EQ(db_get_number(progress_db, "us", -1), 0);
    EXPECT_EQ(db_get_number(progress_db, "uw", -1), 0);
    EXPECT_EQ(cJSON_GetArraySize(db_nodes.w), 1);
    EXPECT_TRUE(db_node_is_empty(db_nodes.gw));
    EXPECT_EQ(db_nodes.w, db_get_child(progress_db, "w"));
    EXPECT_EQ(db_dirty, 0);
    EXPECT_EQ(file_number(doc("db"), "us"), 0);
}

TEST_F(DbLists, RanksGamesByTheirListKey) {
    write_db(doc("db"),
             "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"w\":[],\"c\":{},\"f\":[],"
             "\"gc\":{\"1000000000000001\":{\"ino\":5},\"1000000000000002\":{\"ino\":9,\"r\":1,\"lnk\":3},"
             "\"1000000000000003\":{\"ino\":5},\"1000000000000004\":{\"ino\":7},\"1000000000000005\":{},"
             "\"1000000000000006\":{\"ino\":-1}},"
             "\"gb\":{\"2000000000000001\":{\"o\":100},\"2000000000000002\":{},\"0000500000000000\":{\"o\":5},"
             "\"2000000000000003\":{\"o\":300}}}");
    db_open();
    int out[8];
    auto ids = [&](int count) {
        std::string s;
        for (int i = 0; i < count; i++) s += std::string(game_table[out[i]].id) + " ";
        return s;
    };
    // Equal keys keep the order of their nodes; a reported game is left out.
    int n = db_list_games_of_kind(3, 8, out);
    EXPECT_EQ(ids(n), "1000000000000004 1000000000000001 1000000000000003 ");
    EXPECT_EQ(game_table[out[0]].kind, 3);
    // The same call finds the entries it made.
    int before = game_count;
    EXPECT_EQ(db_list_games_of_kind(3, 2, out), 2);
    EXPECT_EQ(ids(2), "1000000000000004 1000000000000001 ");
    EXPECT_EQ(game_count, before);
    EXPECT_EQ(db_list_games_of_kind(3, 0, out), 0);
    // The link list includes reported games.
    n = db_list_games_of_kind(21, 8, out);
    EXPECT_EQ(ids(n), "1000000000000002 ");
    // Created games: never played first, the fixed one apart.
    n = db_list_games_of_kind(22, 8, out);
    EXPECT_EQ(ids(n), "2000000000000002 2000000000000003 2000000000000001 ");
    n = db_list_games_of_kind(26, 8, out);
    EXPECT_EQ(ids(n), "0000500000000000 ");
    EXPECT_EQ(db_list_games_of_kind(7, 8, out), 0);

    db_delete_key_in_games("ino");
    EXPECT_EQ(db_list_games_of_kind(3, 8, out), 0);
}

TEST_F(DbLists, FixedCreatedGameKeepsItsProgressWhereItIsListed) {
    db_open();
    int out[4];
    // No node yet: the game is written through its entry, then listed from the same node.
    int entry = library_add_entry(GAME_KIND_CREATED_FIXED, LIBRARY_FIXED_CREATED_ID);
    ASSERT_GE(entry, 0);
    cJSON *node = db_get_or_add_object(db_games_node_for_kind(GAME_KIND_CREATED_FIXED), LIBRARY_FIXED_CREATED_ID);
    db_set_level_value(node, 0, 42);
    EXPECT_EQ(db_game_node(entry), node);
    EXPECT_EQ(db_get_child(db_nodes.gc, LIBRARY_FIXED_CREATED_ID), nullptr);
    ASSERT_EQ(db_list_games_of_kind(GAME_KIND_CREATED_FIXED, 4, out), 1);
    EXPECT_EQ(out[0], entry);
    EXPECT_EQ(db_level_node(db_game_node(out[0]), 0)->valuedouble, 42);
    // Its progress stays out of the created list.
    EXPECT_EQ(db_list_games_of_kind(GAME_KIND_CREATED, 4, out), 0);
}

// Worker threads add games to the lists: each call waits for the list lock.
TEST_F(DbLists, AdditionsWaitForTheGameListLock) {
    write_db(doc("db"),
             "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"w\":[],\"c\":{},\"f\":[],"
             "\"gc\":{\"1000000000000001\":{\"ino\":5}}}");
    db_open();
    int out[4];
    int listed = -1;
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"library_add_entry", [] { library_add_entry(3, "1000000000000009"); }},
        {"db_list_games_of_kind", [&] { listed = db_list_games_of_kind(3, 4, out); }},
        {"library_download_finished",
         [&] { library_download_finished(doc("cached/1000000000000001").c_str(), "1000000000000001", 0); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        int count = game_count;
        expect_waits_for_list_lock(call, [&] { EXPECT_EQ(game_count, count); });
    }
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(game_count, 2);
    EXPECT_EQ(db_get_number(db_get_child(db_nodes.gc, "1000000000000001"), "err", 0), 1);
}
