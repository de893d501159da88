/*
 * Tests the one-time import of an old install's "store.bin" settings file and its game folders.
 * The Storebin fixture builds on StorageTest, and fresh_folder gives each table case an empty
 * documents folder with the progress tree and library reset. Files are written as raw bytes, often
 * packed by words(), before storebin_import runs. Each test then checks the progress tree, the
 * bytes left on disk, db_dirty, and that a second import finds nothing left to do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <vector>
#include <string>

#include "../file_faults.h"
#include "../folder_files.h"
#include "storage_fixture.h"
#include "world/storebin.h"

class Storebin : public StorageTest {
protected:
    // A case of a table: a new documents folder with the progress and the game folders.
    void fresh_folder() {
        // TearDown has to run before SetUp: SetUp overwrites docs with the new folder, so the old
        // folder's path would be lost and the folder left behind. db_open and library_reset then
        // repeat what each single test does at its start.
        TearDown();
        SetUp();
        db_open();
        library_reset();
    }
};

// Packs each value as four bytes, least significant first, whatever the host's byte order. For
// example, words({200}) gives the bytes 200, 0, 0, 0. The cast to uint32_t makes negative values
// shift without sign fill.
static std::string words(std::initializer_list<int32_t> values) {
    std::string bytes;
    for (int32_t v : values)
        for (int i = 0; i < 4; i++) bytes += (char)((uint32_t)v >> (8 * i));
    return bytes;
}

// Without store.bin the import touches nothing, so the download stays where it is and the tree is
// not dirtied.
TEST_F(Storebin, NothingToDoWithoutTheFile) {
    db_open();
    library_reset();
    write_raw(doc("downloaded/1234567890ABCDEF"), "game");
    storebin_import();
    EXPECT_EQ(db_dirty, 0);
    EXPECT_TRUE(exists(doc("downloaded/1234567890ABCDEF")));
}

TEST_F(Storebin, CarriesTheSettings) {
    // The clock is truncated to whole seconds. Cases that expect fl to equal now are those whose
    // file carries no first launch time, so the import takes its own clock reading.
    const double now = (double)(int)util_now();
    const struct {
        const char *name;
        std::string file;
        double fl, nr, om, os, pt;  // -1: key absent
    } cases[] = {
        {"all zero", std::string(36, '\0'), now, -1, -1, -1, -1},
        {"short file reads as padded", words({200}), now, -1, -1, -1, -1},
        {"current layout", words({118, 1600000000, 1600000500, 1, 0, 7, 7, 7, 42}), 1600000000, 1600000500, 0,
         -1, 42},
        {"longer file", words({118, 1600000000, 0, 0, 1, 0, 0, 0, 0, 99, 99}), 1600000000, -1, -1, 0, -1},
        // Older layout: word 1 music on, word 2 sound on, word 4 news time.
        {"older layout, music on, sound off", words({5, 1, 0, 0, 1600000900, 0, 0, 0, 0}), now, 1600000900,
         -1, 0, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_folder();
        // The keys are cleared first, so any key found afterwards was written by the import and
        // not left by db_open.
        for (const char *key : {"fl", "nr", "om", "os", "pt"}) db_delete_child(progress_db, key);
        write_raw(doc("store.bin"), c.file);
        storebin_import();
        const std::pair<const char *, double> expected[] = {
            {"fl", c.fl}, {"nr", c.nr}, {"om", c.om}, {"os", c.os}, {"pt", c.pt}};
        for (auto [key, value] : expected) {
            if (value < 0) {
                EXPECT_EQ(db_get_child(progress_db, key), nullptr) << key;
            } else if (!strcmp(key, "fl") && value == now) {
                EXPECT_NEAR(db_get_number(progress_db, key, 0), now, 5) << key;
            } else {
                EXPECT_EQ(db_get_number(progress_db, key, -1), value) << key;
            }
        }
        EXPECT_FALSE(exists(doc("store.bin")));
        // db_dirty being 0 shows the import saved what it changed. The db file check below
        // confirms that the value reached the disk.
        EXPECT_EQ(db_dirty, 0);
        // The settings reached the file, not only the tree.
        if (c.pt > 0) {
            EXPECT_EQ(file_number(doc("db"), "pt"), c.pt);
        }
    }
}

TEST_F(Storebin, ImportsTheFoldersAndMovesDownloads) {
    db_open();
    library_reset();
    // Nine zero words are enough to count as settings, so the folders below are imported too.
    write_raw(doc("store.bin"), std::string(36, '\0'));
    write_raw(doc("created/ABCDEF0123456789"), "mine");
    // This created name is neither recorded in gb nor removed from disk.
    write_raw(doc("created/0000500000000000"), "fixed");
    write_raw(doc("cached/1111111111111111"), "cached");
    write_raw(doc("downloaded/2222222222222222"), "old download");
    write_raw(doc("downloaded/2222222222222222.webp"), "picture");
    write_raw(doc("cached/3333333333333333"), "newer copy");
    write_raw(doc("downloaded/3333333333333333"), "older download");
    // Names starting with a dot are skipped and stay in downloaded.
    write_raw(doc("downloaded/.hidden"), "hidden");
    storebin_import();

    cJSON *mine = db_get_child(db_nodes.gb, "ABCDEF0123456789");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(db_get_child(mine, "vl"), nullptr);  // own games carry no versions
    EXPECT_EQ(db_get_child(db_nodes.gb, "0000500000000000"), nullptr);
    EXPECT_TRUE(exists(doc("created/0000500000000000")));

    cJSON *cached = db_get_child(db_nodes.gc, "1111111111111111");
    ASSERT_NE(cached, nullptr);
    EXPECT_GT(db_get_number(cached, "vl", 0), 0);
    EXPECT_EQ(db_get_child(cached, "o"), nullptr);

    cJSON *downloaded = db_get_child(db_nodes.gc, "2222222222222222");
    ASSERT_NE(downloaded, nullptr);
    // A moved download is recorded in gc with vl equal to vr and "o" set near the current time. A
    // cached game gets only a positive vl and no "o".
    EXPECT_EQ(db_get_number(downloaded, "vl", 0), db_get_number(downloaded, "vr", 1));
    EXPECT_NEAR(db_get_number(downloaded, "o", 0), util_now(), 5);
    EXPECT_FALSE(exists(doc("downloaded/2222222222222222")));
    EXPECT_EQ(read_raw(doc("cached/2222222222222222")), "old download");
    EXPECT_EQ(read_raw(doc("cached/2222222222222222.webp")), "picture") << "the picture goes with its game";
    // A download already in the cache is not put over.
    EXPECT_EQ(read_raw(doc("cached/3333333333333333")), "newer copy");
    EXPECT_EQ(read_raw(doc("downloaded/3333333333333333")), "older download");
    EXPECT_TRUE(exists(doc("downloaded/.hidden")));

    EXPECT_FALSE(exists(doc("store.bin")));
    EXPECT_EQ(file_number(doc("db"), "v"), 6);
    // A second start finds no file and changes nothing.
    std::string db_before = read_raw(doc("db"));
    storebin_import();
    EXPECT_EQ(read_raw(doc("db")), db_before);
}

// Whatever "store.bin" is, nothing the player or the game made beside it is removed: the
// games' pictures, the game's temporaries, the player's own notes. Only an old install's
// settings file is carried over (once) and removed; anything else at its name stays as it is,
// and the start goes on.
TEST_F(Storebin, KeepsThePlayersFilesWhateverStoreBinIs) {
    // Old-layout settings: 5 in word 0, music on, sound off, and a news time in word 4.
    const std::string settings = words({5, 1, 0, 0, 1600000900, 0, 0, 0, 0});
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        bool imported;
    } cases[] = {
        {"an old install's settings", [&](const std::string &at) { write_raw(at, settings); }, true},
        {"nine zero words", [&](const std::string &at) { write_raw(at, std::string(36, '\0')); }, true},
        {"an empty file", [&](const std::string &at) { write_raw(at, ""); }, false},
        {"a pipe", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
        {"a folder holding a file",
         [&](const std::string &at) {
             ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
             write_raw(at + "/mine.txt", "mine");
         },
         false},
        {"a link to a settings file",
         [&](const std::string &at) {
             write_raw(at + ".real", settings);
             // Here store.bin itself is a symbolic link to valid settings. The case still expects
             // no import and the link left as it is.
             ASSERT_EQ(symlink((at + ".real").c_str(), at.c_str()), 0);
         },
         false},
        {"a file too large to be one", [&](const std::string &at) { write_raw(at, std::string(1 << 20, '\1')); }, false},
        {"a file without read permission",
         [&](const std::string &at) {
             write_raw(at, settings);
             // Valid settings that cannot be read must not be imported or removed.
             ASSERT_EQ(chmod(at.c_str(), 0), 0);
         },
         false},
    };
    const char *own = "ABCDEF0123456789", *download = "2222222222222222";
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_folder();
        db_save_if_dirty();
        for (std::string file : {"created/ABCDEF0123456789", "created/ABCDEF0123456789.webp",
                                 "created/ABCDEF0123456789.tmp", "created/notes.txt", "downloaded/readme.md",
                                 "downloaded/2222222222222222", "downloaded/2222222222222222.webp",
                                 "cached/1111111111111111.webp", "cached/x"})
            write_raw(doc(file), "bytes of " + file);
        c.make(doc("store.bin"));
        // The progress and its copies change with every save.
        auto players_files = [&] {
            std::map<std::string, std::string> files = files_below(docs);
            // The progress file and its copies are rewritten on every save, so only the player's
            // and the game's other files are compared.
            for (const char *progress : {"db", "db.bak", "db.lod"}) files.erase(progress);
            return files;
        };
        std::map<std::string, std::string> before = players_files();
        {
            NoPermissionOverride no_override;
            // Two starts: the second finds what the first left.
            for (int start = 0; start < 2; start++) storebin_import();
        }
        std::map<std::string, std::string> after = players_files(), expected = before;
        // After an import, store.bin is gone and the download and its picture move from downloaded
        // to cached with the same bytes. The own game, its picture, temporary file and notes, the
        // readme and the cache files all stay the same.
        if (c.imported) {
            expected.erase("store.bin");
            for (std::string name : {std::string(download), std::string(download) + ".webp"}) {
                expected["cached/" + name] = expected["downloaded/" + name];
                expected.erase("downloaded/" + name);
            }
        }
        EXPECT_EQ(after, expected);
        // The own game and the download reach the tree only in imported cases, and the second
        // start imports nothing more.
        EXPECT_EQ(db_get_child(db_nodes.gb, own) != nullptr, c.imported);
        EXPECT_EQ(db_get_child(db_nodes.gc, download) != nullptr, c.imported);
        // The first launch time is the old install's, or this start's: set only by an import.
        EXPECT_EQ(file_number(doc("db"), "fl") > 0, c.imported) << "the settings reached the file";
    }
}

TEST_F(Storebin, ListsNamesThatFitTheirSlot) {
    library_reset();
    write_raw(doc("cached/abc"), "1");
    // A 25-character name fits its slot, while the 26-character one and the dot name are left out,
    // so 2 entries are expected.
    write_raw(doc("cached/" + std::string(25, 'x')), "2");
    write_raw(doc("cached/" + std::string(26, 'y')), "3");
    write_raw(doc("cached/.dot"), "4");
    int count = 0;
    // The returned array is released with free. Each entry is copied into a std::string before the
    // free.
    StorebinName *names = storebin_list_dir(doc("cached").c_str(), &count);
    std::vector<std::string> listed(names, names + count);
    free(names);
    // Sorted because entries come back in directory order, which varies from one file system to
    // another.
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(listed[0], "abc");
    EXPECT_EQ(listed[1], std::string(25, 'x'));
}
