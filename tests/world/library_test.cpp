#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../file_faults.h"
#include "../msgbox_text.h"
#include "engine/render/thumb.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "online/battle.h"
#include "storage_fixture.h"
#include "world/gamefile.h"

using Library = StorageTest;
using LibraryCache = StorageTest;

static std::string hex_id(int n) {
    char id[17];
    snprintf(id, sizeof id, "%016X", n);
    return id;
}

TEST_F(Library, NewEntriesTakeTheirDefaultsAndTheTableIsBounded) {
    db_open();
    library_reset();
    const struct {
        int kind;
        int tab;
    } tabs[] = {{0, 1}, {1, 2}, {2, 3}, {21, 3}, {22, 4}, {26, 4}};
    for (auto t : tabs) {
        int e = library_add_entry(t.kind, "1234567890ABCDEF");
        ASSERT_GE(e, 0);
        EXPECT_EQ(game_table[e].tab, t.tab) << t.kind;
        EXPECT_EQ(game_table[e].price, -1);
        EXPECT_EQ(game_table[e].colour, 26);
        EXPECT_EQ(game_table[e].world, -1);
        EXPECT_EQ(game_table[e].thumb_slot, -1);
        EXPECT_EQ(game_table[e].unseen, 1);
        EXPECT_EQ(game_table[e].bought, 255);
        EXPECT_EQ(game_table[e].badge_value, -1);
        EXPECT_STREQ(game_table[e].badge_text, "NEW");
        EXPECT_EQ(game_table[e].file_state, 0);
    }
    while (game_count < GAME_TABLE_CAPACITY) ASSERT_GE(library_add_entry(5, hex_id(game_count).c_str()), 0);
    EXPECT_EQ(library_add_entry(5, "FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(game_count, GAME_TABLE_CAPACITY);
    EXPECT_EQ(library_find_entry(5, -1, hex_id(100).c_str()), 100);
    EXPECT_EQ(library_find_entry(5, 0, hex_id(100).c_str()), -1);
}

// A game's detail left open (a game played from its file opens one) names nothing once the
// library is read again: the day's game and the menu's lists see no game selected.
TEST_F(Library, ReadingTheLibraryAgainLeavesNoGameOrLevelSelected) {
    db_open();
    library_reset();
    selected_game = library_add_entry(GAME_KIND_CREATED, "1234567890ABCDEF");
    ASSERT_GE(selected_game, 0);
    current_level = 0;
    library_reset();
    EXPECT_EQ(selected_game, -1);
    EXPECT_EQ(current_level, -1);
}

TEST_F(Library, NewEntryReadsItsFileAndProgressNode) {
    db_open();
    library_reset();
    write_raw(doc("cached/1111111111111111"), "game");
    cJSON *failed = db_get_or_add_object(db_nodes.gc, "2222222222222222");
    db_set_number(failed, "err", 1);
    db_set_number(failed, "r", 1);
    db_set_number(failed, "bt", 1);
    db_set_number(failed, "bd", 37);
    db_set_number(failed, "vl", 4);
    int present = library_add_entry(3, "1111111111111111");
    int broken = library_add_entry(3, "2222222222222222");
    EXPECT_EQ(game_table[present].file_state, 2);
    EXPECT_EQ(game_table[broken].file_state, 4);
    EXPECT_EQ(game_table[broken].reported, 1);
    EXPECT_EQ(game_table[broken].local_version, 4);
    EXPECT_STREQ(game_table[broken].badge_text, "37%");
    EXPECT_EQ(game_table[broken].badge_colour, 20);
}

TEST_F(Library, BadgeTexts) {
    db_open();
    int e = library_add_entry(3, "1111111111111111");
    const struct {
        int kind, value;
        const char *text;
        int colour;
    } cases[] = {
        {0, -1, "NEW", 4},      {1, 100, "Done!", 24}, {1, 37, "37%", 20},  {1, 0, "0%", 20},
        {1, 250, "99%", 20},    {2, 15000, "15.0K", 24}, {3, 599, "9m59s", 24}, {3, 36000, "10h", 24},
    };
    for (auto c : cases) {
        game_table[e].badge_kind = c.kind;
        game_table[e].badge_value = c.value;
        library_update_badge(e);
        EXPECT_STREQ(game_table[e].badge_text, c.text) << c.kind << " " << c.value;
        EXPECT_EQ(game_table[e].badge_colour, c.colour);
    }
    // An unknown kind leaves text and colour as they were.
    game_table[e].badge_kind = 9;
    library_update_badge(e);
    EXPECT_STREQ(game_table[e].badge_text, "10h");
}

TEST_F(Library, PathsFollowKindAndRefuseUnsafeIds) {
    const std::string bundle = ios_bundle_path("");
    const struct {
        int kind;
        std::string path;
    } cases[] = {
        {0, bundle + "games/ABCDEF0123456789"},   {1, bundle + "fight/ABCDEF0123456789"},
        {2, bundle + "daily/ABCDEF0123456789"},   {22, doc("created/ABCDEF0123456789")},
        {26, doc("created/ABCDEF0123456789")},    {3, doc("cached/ABCDEF0123456789")},
        {21, doc("cached/ABCDEF0123456789")},     {25, doc("cached/ABCDEF0123456789")},
        {30, doc("cached/ABCDEF0123456789")},
    };
    for (auto &c : cases) EXPECT_EQ(library_game_path(c.kind, "ABCDEF0123456789"), c.path) << c.kind;
    // Pictures: never into the resources (a run would change what the next one shows), otherwise
    // beside the game's file.
    for (auto &c : cases) {
        std::string expected = c.kind <= 2 ? doc("thumbs/ABCDEF0123456789.webp") : c.path + ".webp";
        EXPECT_EQ(library_thumb_path(c.kind, "ABCDEF0123456789"), expected) << c.kind;
    }
    EXPECT_EQ(library_thumb_path(0, "../../db"), nullptr);
    EXPECT_EQ(library_game_path(0, "menu"), bundle + "games/menu");
    EXPECT_EQ(library_game_path(22, "temp"), doc("created/temp"));

    const char *refused[] = {"",
                             "../db",
                             "..",
                             "db",
                             "ABCDEF012345678",
                             "ABCDEF01234567890",
                             "ABCDEF012345678G",
                             "abcdef0123456789",  // ids are upper case everywhere
                             "ABCDEF01/3456789",
                             "ABCDEF0123456789/../../db",
                             "/etc/passwd00000",
                             "menu/../../db"};
    for (const char *id : refused) {
        EXPECT_EQ(library_game_path(3, id), nullptr) << id;
        EXPECT_EQ(library_image_path(22, id), nullptr) << id;
        EXPECT_EQ(library_remote_game_path(22, id), nullptr) << id;
    }
    EXPECT_EQ(library_game_path(3, nullptr), nullptr);
    EXPECT_STREQ(library_image_path(22, "ABCDEF0123456789"), "images4review/ABCDEF0123456789");
    EXPECT_STREQ(library_remote_game_path(20, "ABCDEF0123456789"), "games4review/ABCDEF0123456789");
    EXPECT_STREQ(library_remote_game_path(3, "ABCDEF0123456789"), "games/ABCDEF0123456789");
}

// The one game id check that links, server replies, the cloud and file names share.
TEST_F(Library, AGameIdIsSixteenUpperCaseHexDigits) {
    struct Case {
        const char *id;
        int game_id, safe;
    } cases[] = {
        {"ABCDEF0123456789", 1, 1}, {"0000000000000000", 1, 1}, {"abcdef0123456789", 0, 0},
        {"ABCDEF012345678a", 0, 0}, {"ABCDEF012345678", 0, 0},  {"ABCDEF01234567890", 0, 0},
        {"ABCDEF012345678G", 0, 0}, {"", 0, 0},                 {nullptr, 0, 0},
        {"menu", 0, 1},             {"temp", 0, 1},             {"BATTLE_UNKNOWN", 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(library_is_game_id(c.id), c.game_id) << (c.id ? c.id : "null");
        EXPECT_EQ(library_id_is_safe(c.id), c.safe) << (c.id ? c.id : "null");
    }
}

TEST_F(Library, AnUnsafeIdTouchesNoFile) {
    db_open();
    library_reset();
    write_raw(doc("cached/x"), "keep");
    int e = library_add_entry(3, "../db");
    ASSERT_GE(e, 0);
    EXPECT_EQ(game_table[e].file_state, 0);
    library_remove_entry(e, 1);
    EXPECT_TRUE(exists(doc("db")));
    EXPECT_TRUE(exists(doc("cached/x")));
    library_download_finished(doc("db").c_str(), "../db", 1);
    EXPECT_EQ(db_get_child(db_nodes.gc, "../db"), nullptr);
}

TEST_F(Library, RemovingKeepsOrderAndTellsEveryIndexHolder) {
    db_open();
    library_reset();
    for (int i = 0; i < 5; i++) library_add_entry(3, hex_id(i + 1).c_str());
    write_raw(doc("cached/" + hex_id(2)), "game");
    write_raw(doc("cached/" + hex_id(2) + ".webp"), "picture");
    db_get_or_add_object(db_nodes.gc, hex_id(2).c_str());
    selected_game = 4;
    thumb_init();
    thumb_cache[0].game = 4;  // the picture of the last game
    game_table[4].thumb_slot = 0;
    thumb_preview.game = 1;   // the preview of the removed one
    thumb_preview.level = 0;
    battle_slots[0].entry = 4;
    daily_state.entry = 4;
    library_remove_entry(1, 1);
    EXPECT_EQ(game_count, 4);
    const char *expected[] = {"0000000000000001", "0000000000000003", "0000000000000004",
                              "0000000000000005"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(game_table[i].id, expected[i]);
    EXPECT_EQ(selected_game, 3);  // followed its game
    EXPECT_EQ(selected_game, 3);  // the menu's own index followed too
    EXPECT_EQ(battle_slots[0].entry, 3) << "the battle slot follows its game";
    EXPECT_EQ(daily_state.entry, 3) << "the daily game follows its entry";
    daily_state.entry = -1;
    EXPECT_EQ(thumb_cache[0].game, 3) << "the cache follows its game";
    EXPECT_EQ(game_table[3].thumb_slot, 0);
    EXPECT_EQ(thumb_preview.game, -1) << "the removed game's preview is forgotten";
    EXPECT_FALSE(exists(doc("cached/" + hex_id(2))));
    EXPECT_FALSE(exists(doc("cached/" + hex_id(2) + ".webp")));
    EXPECT_EQ(db_get_child(db_nodes.gc, hex_id(2).c_str()), nullptr);
    EXPECT_EQ(db_dirty, 0);  // saved at once

    library_remove_entry(3, 0);
    EXPECT_EQ(game_count, 3);
    EXPECT_EQ(thumb_cache[0].game, -1) << "released by the removal";

    EXPECT_EQ(library_move_entry_last(0), 2);
    EXPECT_STREQ(game_table[2].id, "0000000000000001");
    EXPECT_EQ(game_count, 3);
}

TEST_F(Library, RemovingAGameDeletesOnlyThePlayersFiles) {
    // Resources stand in a folder of their own here, so that nothing shipped is at risk.
    std::string bundle = doc("bundle");
    for (const char *folder : {"bundle", "bundle/games", "bundle/fight", "bundle/daily"})
        ASSERT_EQ(mkdir(doc(folder).c_str(), 0777), 0);
    ios_set_bundle_folder(bundle.c_str());
    struct RestoreBundle {
        ~RestoreBundle() { ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets"); }
    } restore;
    // The initial database is a resource too.
    ASSERT_EQ(util_copy_file(BLORVEX_BUILD_DIR "/assets/db", doc("bundle/db").c_str()), 1);
    db_open();
    library_reset();
    const struct {
        int kind;
        std::string file;
        bool deleted;
    } cases[] = {
        {GAME_KIND_QUEST, "bundle/games/", false},   {GAME_KIND_FIGHT, "bundle/fight/", false},
        {GAME_KIND_DAILY, "bundle/daily/", false},   {GAME_KIND_CREATED, "created/", true},
        {GAME_KIND_CREATED_FIXED, "created/", true}, {GAME_KIND_LINK, "cached/", true},
        {3, "cached/", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string id = c.kind == GAME_KIND_CREATED_FIXED ? LIBRARY_FIXED_CREATED_ID : hex_id(0x100 + n++);
        std::string path = doc(c.file + id);
        write_raw(path, "game");
        write_raw(path + ".webp", "picture");
        int e = library_add_entry(c.kind, id.c_str());
        ASSERT_GE(e, 0);
        library_remove_entry(e, 1);
        EXPECT_EQ(exists(path), !c.deleted) << c.kind;
        EXPECT_EQ(exists(path + ".webp"), !c.deleted) << c.kind;
    }
}

// A new game's file is written before the database names it: killed in between, the next start
// lists the game all the same. Only valid game files under a game id are taken in, once.
TEST_F(Library, AGameFileTheDatabaseMissesIsListedAtTheNextStart) {
    db_open();
    library_reset();
    const std::string orphan = hex_id(0xA1), known = hex_id(0xA2), deleted = hex_id(0xA3), junk = hex_id(0xA4);
    for (const std::string &id : {orphan, known, deleted})
        ASSERT_GT(gamefile_create_new(doc("created/" + id).c_str(), "Lost Game", "Me"), 0);
    ASSERT_GT(gamefile_create_new(doc("created/temp").c_str(), "Scratch", "Me"), 0);
    ASSERT_GT(gamefile_create_new(doc("created/" + orphan + ".tmp").c_str(), "Half", "Me"), 0);
    write_raw(doc("created/" + junk), "not a game");
    db_set_number(db_get_or_add_object(db_nodes.gb, known.c_str()), "o", 5);
    db_set_number(db_get_or_add_object(db_nodes.gb, deleted.c_str()), "r", 1);
    db_mark_dirty(1);

    // The next start.
    db_open();
    library_reset();
    EXPECT_EQ(library_adopt_created(), 1);
    EXPECT_EQ(db_dirty, 0) << "adopted but not saved";
    cJSON *saved = db_read_file(doc("db").c_str());
    ASSERT_NE(saved, nullptr);
    cJSON *gb = db_get_child(saved, "gb");
    EXPECT_EQ(db_get_number(db_get_child(gb, orphan.c_str()), "o", -1), util_file_mtime(doc("created/" + orphan).c_str()));
    EXPECT_EQ(db_get_number(db_get_child(gb, known.c_str()), "o", -1), 5);
    EXPECT_EQ(db_get_number(db_get_child(gb, deleted.c_str()), "o", -1), -1);
    for (const char *absent : {"temp", junk.c_str()}) EXPECT_EQ(db_get_child(gb, absent), nullptr) << absent;
    cJSON_Delete(saved);
    int listed[8];
    int count = db_list_games_of_kind(GAME_KIND_CREATED, 8, listed);
    std::vector<std::string> ids;
    for (int i = 0; i < count; i++) ids.push_back(game_table[listed[i]].id);
    EXPECT_EQ(ids, (std::vector<std::string>{orphan, known}));
    EXPECT_EQ(library_adopt_created(), 0) << "taken in twice";

    // A folder the player cannot read: its games' boxes would show nothing, so the player is told.
    ASSERT_EQ(chmod(doc("created").c_str(), 0), 0);
    msgbox_hide();
    {
        NoPermissionOverride no_override;
        EXPECT_EQ(library_adopt_created(), 0);
        library_report_unreadable_created();
    }
    ASSERT_EQ(chmod(doc("created").c_str(), 0755), 0);
    std::string told = "The folder of your games, " + doc("created") + ", could not be read: no permission to read it.";
    EXPECT_EQ(msgbox_unwrapped(told), told);
    msgbox_hide();
}

// A kill while a game or its picture was written leaves its temporary in created/: the next start
// removes it, and nothing else there (not a game, its picture, a folder or a link of that name,
// nor another name ending in ".tmp").
TEST_F(Library, TheTemporariesAKillLeftAreRemovedAtTheNextStart) {
    const std::string id = hex_id(0xB1), other = hex_id(0xB2);
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {id + ".tmp", true},          {id + ".webp.tmp", true}, {id, false},          {id + ".webp", false},
        {"temp.tmp", false},          {"db.tmp", false},        {id + "x.tmp", false}, {id + ".tmp.tmp", false},
        {"0123456789abcdef.tmp", false},
    };
    library_reset();
    // Written in place: a write beside the file would pass through the very names under test.
    for (const Case &c : cases) ASSERT_EQ(util_write_file_in_place(doc("created/" + c.name).c_str(), "bytes", 5), 1);
    ASSERT_EQ(mkdir(doc("created/" + other + ".tmp").c_str(), 0777), 0);
    ASSERT_EQ(symlink(doc("created/" + id).c_str(), doc("created/" + other + ".webp.tmp").c_str()), 0);
    char told[256];
    EXPECT_EQ(library_finish_interrupted_saves(told, sizeof told), 2);
    for (const Case &c : cases) EXPECT_EQ(exists(doc("created/" + c.name)), !c.removed) << c.name;
    struct stat st;
    EXPECT_EQ(lstat(doc("created/" + other + ".tmp").c_str(), &st), 0) << "a folder was removed";
    EXPECT_EQ(lstat(doc("created/" + other + ".webp.tmp").c_str(), &st), 0) << "a link was removed";
    EXPECT_TRUE(exists(doc("created/" + id))) << "the link's target went";
}

TEST_F(Library, LevelTitles) {
    const char *names[] = {"New Level", "3 Jumps", "Castle", "Moat"};
    for (int i = 0; i < 4; i++) snprintf(level_list[i].name, sizeof level_list[i].name, "%s", names[i]);
    level_count = 4;
    current_level = 3;
    EXPECT_STREQ(library_level_list_title(0), "Level 1");
    EXPECT_STREQ(library_level_list_title(1), "Level 2");
    EXPECT_STREQ(library_level_list_title(2), "3. Castle");
    EXPECT_STREQ(library_level_list_title(3), "Moat");
    EXPECT_STREQ(library_level_header_title(0), "Level 1");
    EXPECT_STREQ(library_level_header_title(2), "Level 3: Castle");
    level_count = 1;
    EXPECT_STREQ(library_level_header_title(0), "");
    snprintf(level_list[0].name, sizeof level_list[0].name, "Solo");
    EXPECT_STREQ(library_level_header_title(0), "Solo");

    current_level = 1;
    selected_game = 0;
    level_list[0].best = 5;
    library_swap_levels(0, 0, 1);
    EXPECT_STREQ(level_list[1].name, "Solo");
    EXPECT_EQ(level_list[1].best, 5);
    selected_game = -1;
}

TEST_F(Library, DownloadCompletion) {
    db_open();
    library_reset();
    const std::string listed_id = "3333333333333333", created_id = "4444444444444444";
    db_set_number(db_get_or_add_object(db_nodes.gc, listed_id.c_str()), "vr", 7);
    int listed = library_add_entry(3, listed_id.c_str());
    int created = library_add_entry(22, created_id.c_str());
    game_table[listed].file_state = 1;

    // The game file arrived.
    write_raw(doc("cached/" + listed_id), "game");
    library_download_finished(doc("cached/" + listed_id).c_str(), listed_id.c_str(), 1);
    EXPECT_EQ(game_table[listed].file_state, 2);
    EXPECT_EQ(game_table[listed].local_version, 7);
    EXPECT_EQ(db_get_number(db_get_child(db_nodes.gc, listed_id.c_str()), "vl", 0), 7);
    EXPECT_EQ(db_dirty, 1);

    // A new picture of a list game makes its cached file stale; a created game keeps its file.
    write_raw(doc("cached/" + listed_id + ".webp"), "picture");
    thumb_init();
    game_table[listed].thumb_slot = -2;
    library_download_finished(doc("cached/" + listed_id + ".webp").c_str(), listed_id.c_str(), 1);
    EXPECT_FALSE(exists(doc("cached/" + listed_id)));
    EXPECT_EQ(game_table[listed].file_state, 0);
    ASSERT_EQ(thumb_request_count, 1) << "asked again for the new picture";
    EXPECT_EQ(thumb_requests[0], listed);

    write_raw(doc("created/" + created_id), "mine");
    game_table[created].file_state = 2;
    write_raw(doc("created/" + created_id + ".webp"), "picture");
    library_download_finished(doc("created/" + created_id + ".webp").c_str(), created_id.c_str(), 1);
    EXPECT_TRUE(exists(doc("created/" + created_id)));
    EXPECT_EQ(game_table[created].file_state, 2);

    // A failure marks the node, and a later entry of that game starts failed.
    game_table[listed].file_state = 1;
    library_download_finished(doc("cached/" + listed_id).c_str(), listed_id.c_str(), 0);
    EXPECT_EQ(game_table[listed].file_state, 4);
    EXPECT_EQ(db_get_number(db_get_child(db_nodes.gc, listed_id.c_str()), "err", 0), 1);
    EXPECT_EQ(game_table[library_add_entry(5, listed_id.c_str())].file_state, 4);
}

// Seeds the generator so that the purge's one-in-a-hundred draw lets it run.
static void let_purge_run() {
    for (uint64_t seed = 1;; seed++) {
        util_seed_random(seed);
        if (util_random() < 300) {
            util_seed_random(seed);
            return;
        }
    }
}

static void make_cached(const std::string &path, off_t size, time_t access) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: the size is what counts
    close(fd);
    struct timespec times[2] = {{access, 0}, {access, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(LibraryCache, PurgeRemovesTheOldestFilesOutsideTheTable) {
    db_open();
    library_reset();
    const off_t mib = 1 << 20;
    make_cached(doc("cached/AAAAAAAAAAAAAAAA"), 40 * mib, 1000);  // oldest, but in the table
    make_cached(doc("cached/BBBBBBBBBBBBBBBB"), 30 * mib, 2000);  // next oldest: goes
    make_cached(doc("cached/CCCCCCCCCCCCCCCC"), 30 * mib + 1, 3000);
    make_cached(doc("cached/DDDDDDDDDDDDDDDD"), 0, 1500);
    library_add_entry(3, "AAAAAAAAAAAAAAAA");
    db_set_number(db_get_or_add_object(db_get_or_add_object(db_nodes.gc, "BBBBBBBBBBBBBBBB"), "s"), "0", 5);
    db_set_number(db_get_child(db_nodes.gc, "BBBBBBBBBBBBBBBB"), "vl", 3);
    db_set_number(db_get_or_add_object(db_nodes.gc, "DDDDDDDDDDDDDDDD"), "vl", 3);

    // Without the lucky draw nothing happens.
    util_seed_random(0);
    while (true) {
        uint64_t state = util_random_state;
        if (util_random() > 1000) {
            util_random_state = state;
            break;
        }
    }
    library_purge_cache();
    EXPECT_TRUE(exists(doc("cached/BBBBBBBBBBBBBBBB")));

    let_purge_run();
    library_purge_cache();
    EXPECT_TRUE(exists(doc("cached/AAAAAAAAAAAAAAAA")));
    // The empty file was older than B, so it went first, then B brought the total under.
    EXPECT_FALSE(exists(doc("cached/DDDDDDDDDDDDDDDD")));
    EXPECT_FALSE(exists(doc("cached/BBBBBBBBBBBBBBBB")));
    EXPECT_TRUE(exists(doc("cached/CCCCCCCCCCCCCCCC")));
    // A node with progress loses only its local version; one without is deleted.
    cJSON *b = db_get_child(db_nodes.gc, "BBBBBBBBBBBBBBBB");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(db_get_child(b, "vl"), nullptr);
    EXPECT_EQ(db_get_child(db_nodes.gc, "DDDDDDDDDDDDDDDD"), nullptr);
    EXPECT_EQ(db_dirty, 0);
    EXPECT_EQ(file_number(doc("db"), "v"), 6);

    // At the limit nothing more goes.
    let_purge_run();
    library_purge_cache();
    EXPECT_TRUE(exists(doc("cached/CCCCCCCCCCCCCCCC")));
}

// A save cut off by a kill: a whole temporary newer than the game's file (or with no file) takes
// its place, whatever name a folder in the way gave it; an older one (a save kept for a later start,
// the game saved since) goes, told; one cut short that was newer is told by the game's title.
TEST_F(Library, AWholeSaveAKillLeftIsTakenAndACutOneIsTold) {
    library_reset();
    const std::string whole_game = doc("whole");
    ASSERT_GT(gamefile_create_new(whole_game.c_str(), "Whole", "Me"), 0);
    std::string bytes = read_raw(whole_game);
    const struct {
        const char *title;  // of the game's file; null: none
        const char *left;   // the temporary left: "whole" (titled "Whole") or "cut"
        const char *name;   // the temporary's name after the id
        int age;            // of the temporary against the game's file, in seconds
        const char *kept;   // the game's title after the start
        bool told;
    } cases[] = {
        {"Older", "whole", ".tmp", 5, "Whole", false},   {"Newer", "whole", ".tmp", -5, "Newer", true},
        {nullptr, "whole", ".tmp2", 5, "Whole", false},  {"Cut Game", "cut", ".tmp", 5, "Cut Game", true},
        {"Mine", "cut", ".tmp", -5, "Mine", false},      {"Same Second", "whole", ".tmp", 0, "Whole", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string file = doc("created/" + hex_id(0xC0 + n++));
        if (c.title) ASSERT_GT(gamefile_create_new(file.c_str(), c.title, "Me"), 0);
        if (!strcmp(c.name, ".tmp2")) {
            ASSERT_EQ(mkdir((file + ".tmp").c_str(), 0777), 0);
            write_raw(file + ".tmp/mine.txt", "mine");
        }
        std::string left = !strcmp(c.left, "whole") ? bytes : bytes.substr(0, bytes.size() / 2);
        ASSERT_EQ(util_write_file_in_place((file + c.name).c_str(), left.data(), left.size()), 1);
        struct timespec base = {1700000000, 0}, times[2] = {{base.tv_sec + c.age, 0}, {base.tv_sec + c.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (file + c.name).c_str(), times, 0), 0);
        times[0] = times[1] = base;
        if (c.title) ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    char told[256];
    EXPECT_EQ(library_finish_interrupted_saves(told, sizeof told), 6);
    n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title ? c.title : "no file");
        std::string file = doc("created/" + hex_id(0xC0 + n++));
        GameFile *game = gamefile_read(file.c_str(), nullptr);
        ASSERT_NE(game, nullptr);
        EXPECT_STREQ(game->title, c.kept);
        gamefile_free(game);
        EXPECT_FALSE(exists(file + c.name));
        if (c.title) EXPECT_EQ(std::string(told).find(c.title) != std::string::npos, c.told) << told;
    }
    EXPECT_STREQ(told, "The last edits of Cut Game are lost: the game closed while saving them. The edits of Newer kept "
                       "from an earlier start could not go into the game, as it was saved again since: they are kept as "
                       "a new game on the Build tab: Whole (copy).");
    // The whole save older than its game's file is a game of its own now.
    std::vector<std::string> copies;
    if (DIR *dir = opendir(doc("created").c_str())) {
        while (dirent *item = readdir(dir)) {
            bool known = false;
            for (int i = 0; i < n; i++) known |= hex_id(0xC0 + i) == item->d_name;
            if (library_is_game_id(item->d_name) && !known) copies.push_back(item->d_name);
        }
        closedir(dir);
    }
    ASSERT_EQ(copies.size(), 1u);
    GameFile *copy = gamefile_read(doc("created/" + copies[0]).c_str(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->title, "Whole (copy)");
    gamefile_free(copy);
    EXPECT_EQ(read_raw(doc("created/" + hex_id(0xC2) + ".tmp/mine.txt")), "mine");
}

// A whole save a kill left that cannot take the game file's place (here a folder of the player's
// stands there) is kept for a later start, and the player is told; nothing in the way goes.
TEST_F(Library, AWholeSaveThatCannotTakeItsPlaceWaits) {
    library_reset();
    const std::string file = doc("created/" + hex_id(0xD0));
    ASSERT_GT(gamefile_create_new((file + ".tmp").c_str(), "Castle", "Me"), 0);
    ASSERT_EQ(mkdir(file.c_str(), 0777), 0);
    write_raw(file + "/mine.txt", "mine");
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    char told[256];
    library_finish_interrupted_saves(told, sizeof told);
    GameFile *left = gamefile_read((file + ".tmp").c_str(), nullptr);
    EXPECT_NE(left, nullptr) << "the edits were removed";
    gamefile_free(left);
    EXPECT_EQ(read_raw(file + "/mine.txt"), "mine");
    EXPECT_EQ(std::string(told), "The last edits of Castle could not be put in place: A folder is in the way: " + file +
                                     ". They are kept for the next start.");
}

// Takes away this thread's power to remove another's file from a folder where only a file's owner
// may (a test run as root has it).
struct NoOwnerOverride {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    NoOwnerOverride() {
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~(1u << CAP_FOWNER);
        syscall(SYS_capset, &header, lowered);
    }
    ~NoOwnerOverride() { syscall(SYS_capset, &header, saved); }
};

// A whole save the start kept for a later one is never taken by the game's own saves in the same
// run, which go through other names; a later start that finds the game saved since tells that
// those edits are gone; Remove takes a kept save with the game, so nothing lists it again.
TEST_F(Library, ASaveKeptForALaterStartOutlivesTheGamesSavesAndGoesWithIt) {
    db_open();
    library_reset();
    const std::string file = doc("created/" + hex_id(0xD3));
    ASSERT_GT(gamefile_create_new((file + ".tmp").c_str(), "Kept", "Me"), 0);
    ASSERT_EQ(mkdir(file.c_str(), 0777), 0);  // what keeps it from its place at this start
    struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    char told[512];
    library_finish_interrupted_saves(told, sizeof told);
    EXPECT_NE(std::string(told).find("They are kept for the next start."), std::string::npos) << told;
    ASSERT_EQ(rmdir(file.c_str()), 0);
    auto title_of = [](const std::string &path) {
        GameFile *game = gamefile_read(path.c_str(), nullptr);
        std::string title = game && game->title ? game->title : "(none)";
        gamefile_free(game);
        return title;
    };
    for (const char *title : {"Saved", "Saved Again"}) {
        ASSERT_GT(gamefile_create_new(file.c_str(), title, "Me"), 0);
        EXPECT_EQ(title_of(file), title);
        EXPECT_EQ(title_of(file + ".tmp"), "Kept") << "a save took the kept edits' name";
    }
    ASSERT_EQ(utimensat(AT_FDCWD, (file + ".tmp").c_str(), old, 0), 0);
    // Where the copy cannot be written, the kept save stays for a later start, told.
    ASSERT_EQ(chmod(doc("created").c_str(), 0555), 0);
    {
        NoPermissionOverride no_override;
        EXPECT_EQ(library_finish_interrupted_saves(told, sizeof told), 0);
    }
    ASSERT_EQ(chmod(doc("created").c_str(), 0755), 0);
    EXPECT_STREQ(told, "The edits of Saved Again kept from an earlier start could not go into the game, as it was saved "
                       "again since, nor be kept as a new game: No permission to write there. They are kept for the "
                       "next start.");
    EXPECT_EQ(title_of(file + ".tmp"), "Kept");
    // Nor when the kept save cannot be removed (another's file in another's folder where only a
    // file's owner may remove it): no copy is left beside it, which the next start would make again
    // (only root can give a file and a folder away).
    if (getuid() == 0) {
        ASSERT_EQ(chown((file + ".tmp").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(doc("created").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(doc("created").c_str(), 01777), 0);
        {
            NoOwnerOverride no_override;
            EXPECT_EQ(library_finish_interrupted_saves(told, sizeof told), 0);
        }
        ASSERT_EQ(chown(doc("created").c_str(), getuid(), getgid()), 0);
        ASSERT_EQ(chmod(doc("created").c_str(), 0755), 0);
        ASSERT_EQ(chown((file + ".tmp").c_str(), getuid(), getgid()), 0);
        EXPECT_NE(std::string(told).find("nor be kept as a new game: No permission to write there. They are kept for the "
                                         "next start."),
                  std::string::npos)
            << told;
        int games = 0;
        if (DIR *dir = opendir(doc("created").c_str())) {
            while (dirent *item = readdir(dir)) games += library_is_game_id(item->d_name);
            closedir(dir);
        }
        EXPECT_EQ(games, 1) << "a copy was left beside the kept save";
    }
    EXPECT_EQ(library_finish_interrupted_saves(told, sizeof told), 1);
    EXPECT_STREQ(told, "The edits of Saved Again kept from an earlier start could not go into the game, as it was saved "
                       "again since: they are kept as a new game on the Build tab: Kept (copy).");
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_EQ(title_of(file), "Saved Again");
    // The copy is the player's game, listed by the start (with the game, made here unlisted).
    EXPECT_EQ(library_adopt_created(), 2);
    int listed[8];
    int count = db_list_games_of_kind(GAME_KIND_CREATED, 8, listed);
    std::vector<std::string> titles;
    for (int i = 0; i < count; i++) titles.push_back(title_of(library_game_path(GAME_KIND_CREATED, game_table[listed[i]].id)));
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Kept (copy)"), titles.end());

    // Remove: the kept save goes first, a folder of the player's at another such name stays.
    ASSERT_GT(gamefile_create_new((file + ".tmp").c_str(), "Kept", "Me"), 0);
    ASSERT_EQ(mkdir((file + ".tmp2").c_str(), 0777), 0);
    write_raw(file + ".tmp2/mine.txt", "mine");
    int entry = library_add_entry(GAME_KIND_CREATED, hex_id(0xD3).c_str());
    db_get_or_add_object(db_nodes.gb, hex_id(0xD3).c_str());
    ASSERT_EQ(library_remove_entry(entry, 1), 1);
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(read_raw(file + ".tmp2/mine.txt"), "mine");
    EXPECT_EQ(library_finish_interrupted_saves(told, sizeof told), 0);
    EXPECT_STREQ(told, "");
    EXPECT_EQ(library_adopt_created(), 0) << "the removed game is listed again";
}

// Game folders the player moved to another disk and linked back work as the folders themselves:
// a game is saved, renamed, copied and removed there; the cache trim removes only the game's own
// files, never the player's beside them.
TEST_F(Library, GameFoldersLinkedElsewhereWorkAsTheFoldersThemselves) {
    ASSERT_EQ(mkdir(doc("elsewhere").c_str(), 0777), 0);
    for (const char *folder : {"created", "cached"}) {
        ASSERT_EQ(mkdir(doc(std::string("elsewhere/") + folder).c_str(), 0777), 0);
        ASSERT_EQ(symlink(doc(std::string("elsewhere/") + folder).c_str(), doc(folder).c_str()), 0);
    }
    db_open();
    library_reset();
    const std::string id = hex_id(0xD1), game = doc("created/" + id), there = doc("elsewhere/created/" + id);
    ASSERT_GT(gamefile_create_new(game.c_str(), "Mine", "Me"), 0);
    ASSERT_GT(gamefile_update_header(game.c_str(), "Renamed", nullptr, nullptr, -1), 0);
    write_raw(game + ".webp", "picture");
    GameFile *file = gamefile_read(there.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->title, "Renamed");
    gamefile_free(file);
    ASSERT_EQ(util_copy_file(game.c_str(), doc("created/" + hex_id(0xD2)).c_str()), 1);
    EXPECT_EQ(read_raw(doc("elsewhere/created/" + hex_id(0xD2))), read_raw(there));
    int e = library_add_entry(GAME_KIND_CREATED, id.c_str());
    ASSERT_GE(e, 0);
    library_remove_entry(e, 1);
    EXPECT_FALSE(exists(there));
    EXPECT_FALSE(exists(there + ".webp"));

    const off_t mib = 1 << 20;
    make_cached(doc("cached/holiday.mp4"), 60 * mib, 1000);  // the player's, oldest of all
    make_cached(doc("cached/notes"), 30 * mib, 1100);
    make_cached(doc("cached/BBBBBBBBBBBBBBBB"), 50 * mib, 2000);
    make_cached(doc("cached/CCCCCCCCCCCCCCCC.webp"), 30 * mib, 3000);
    make_cached(doc("cached/DDDDDDDDDDDDDDDD"), 30 * mib, 4000);
    let_purge_run();
    library_purge_cache();
    // The player's files neither go nor count towards the cache's size.
    for (const char *kept : {"holiday.mp4", "notes", "CCCCCCCCCCCCCCCC.webp", "DDDDDDDDDDDDDDDD"})
        EXPECT_TRUE(exists(doc(std::string("cached/") + kept))) << kept;
    EXPECT_FALSE(exists(doc("cached/BBBBBBBBBBBBBBBB")));
}
