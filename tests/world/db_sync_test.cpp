/*
 * Tests exporting the player's progress to the db_sync file and importing it back. db_export_sync
 * writes the keys in a fixed order. db_import_sync compares the file's va and us against the
 * supported version and the current stars, and refuses malformed files without touching the
 * database. On success it replaces the worlds and the quest games, and keeps the battle data
 * unless the file carries its own. TransferTest saves PLAYER_DB, opens it and resets the library
 * before each test, with stars at 30 to match its us.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "online/battle.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/worldmap.h"
#include "storage_fixture.h"



// The player's database: version 6, us 30, uc 12, one game under gf and one battle slot, and the
// counters bwc, dc and dht.
static const char *PLAYER_DB =
    "{\"v\":6,\"gw\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"c\":{},"
    "\"gf\":{\"5555555555555555\":{\"c\":40}},\"f\":[{\"s\":1}],\"uc\":12,"
    "\"us\":30,\"uw\":1,\"uwu\":0,\"bwc\":4,\"dc\":2,\"dht\":9,"
    "\"w\":[{\"A1B2C3D400000001\":[{\"l\":0,\"p\":25,\"d\":1}]}]}";

class TransferTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        write_db(doc("db"), PLAYER_DB);
        db_open();
        library_reset();
        stars = 30;
    }

    void write_sync(const std::string &json) { write_db(doc("db_sync"), json.c_str()); }

    // A sync file with va 98, us 35 and three quest games in two worlds. Extra keys go in before
    // the closing brace.
    static std::string file_with(const std::string &extra) {
        return "{\"va\":98,\"us\":35,\"uw\":2,\"uwu\":77,"
               "\"w\":[{\"A1B2C3D400000001\":[{\"l\":0,\"p\":25,\"d\":1}]},"
               "{\"A1B2C3D400000002\":[{\"l\":1,\"g\":5,\"p\":10}],\"A1B2C3D400000003\":[]}]" +
               extra + "}";
    }
};

TEST_F(TransferTest, ExportThenImportRoundTrips) {
    db_export_sync();
    cJSON *file = db_read_file(doc("db_sync").c_str());
    ASSERT_NE(file, nullptr);
    // The 18 keys must come in this order, including counters that are absent from PLAYER_DB.
    const char *order[] = {"v", "va", "us", "uw", "uwu", "w", "uc", "gf", "f",
                           "bwc", "bpc", "dc", "dtc", "ds", "dh", "dhtc", "dct", "dht"};
    int i = 0;
    for (cJSON *child = file->child; child; child = child->next, i++) {
        ASSERT_LT(i, 18);
        EXPECT_STREQ(child->string, order[i]);
    }
    EXPECT_EQ(i, 18);
    EXPECT_EQ(db_get_number(file, "va", 0), 98);
    EXPECT_EQ(db_get_number(file, "bpc", -1), 0);  // counters are always written
    EXPECT_EQ(db_get_number(file, "dht", -1), 9);
    cJSON_Delete(file);

    EXPECT_EQ(db_import_sync(), 1);
    EXPECT_EQ(db_get_number(progress_db, "us", 0), 30);
    EXPECT_TRUE(db_validate());

    // With the battles loaded (every battle game's node, the placeholder's included) the file
    // the game writes is one it takes back.
    battle_load();
    ASSERT_NE(db_get_child(db_nodes.gf, "BATTLE_UNKNOWN"), nullptr);
    ASSERT_EQ(db_export_sync(), 1);
    EXPECT_EQ(db_import_sync(), 1);
    // After battle_load the export carries eight battle slots, where PLAYER_DB had one.
    EXPECT_EQ(cJSON_GetArraySize(db_nodes.f), 8);
}

// An import is refused when va exceeds 118 or when us is below the current stars, and us counts as
// 0 when missing. A missing va passes, as does us of 1e300.
TEST_F(TransferTest, VersionAndStarChecks) {
    const struct {
        std::string json;
        int stars_now;
        int result;
        const char *message;
    } cases[] = {
        {file_with(""), 30, 1, nullptr},
        {"{\"va\":118,\"us\":30,\"w\":[]}", 30, 1, nullptr},
        {"{\"us\":30,\"w\":[]}", 30, 1, nullptr},
        {"{\"va\":119,\"us\":99,\"w\":[]}", 30, 0,
         "Cancelled because the data requires a newer version of Blorvex. Update the app and try again!"},
        {"{\"va\":119}", 30, 0,
         "Cancelled because the data requires a newer version of Blorvex. Update the app and try again!"},
        {"{\"va\":98,\"us\":29,\"w\":[]}", 30, 0,
         "Cancelled because the data is old (only 29 stars, but you already have 30 stars)"},
        {"{\"va\":98,\"w\":[]}", 1, 0,
         "Cancelled because the data is old (only 0 stars, but you already have 1 stars)"},
        {"{\"va\":98,\"w\":[]}", 0, 1, nullptr},
        {"{\"va\":98,\"us\":1e300,\"w\":[]}", 30, 1, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.json);
        // Each case starts from a fresh database so that an earlier import cannot change the stars
        // it is compared with.
        TearDown();
        SetUp();
        write_sync(c.json);
        stars = c.stars_now;
        std::string before = read_raw(doc("db"));
        EXPECT_EQ(db_import_sync(), c.result);
        if (c.message) {
            EXPECT_EQ(msgbox_type, 1);
            EXPECT_STREQ(msgbox_text, c.message);
            // A refused import leaves the saved file byte for byte as it was, and us in memory at
            // 30.
            EXPECT_EQ(read_raw(doc("db")), before);
            EXPECT_EQ(db_get_number(progress_db, "us", 0), 30);
        } else {
            EXPECT_EQ(msgbox_type, 0);
        }
    }
}

TEST_F(TransferTest, MalformedFilesChangeNothing) {
    const std::string refused[] = {
        "[1,2]",
        "{\"va\":98,\"us\":40}",                                  // no "w"
        "{\"va\":98,\"us\":40,\"w\":{}}",                         // "w" not an array
        "{\"va\":\"98\",\"us\":40,\"w\":[]}",                     // "va" not a number
        "{\"va\":98,\"us\":\"40\",\"w\":[]}",                     // "us" not a number
        "{\"va\":98,\"us\":40,\"w\":[5]}",                        // world not an object
        "{\"va\":98,\"us\":40,\"w\":[{\"A1B2C3D400000001\":{}}]}",  // items not an array
        "{\"va\":98,\"us\":40,\"w\":[{\"A1B2C3D400000001\":[{\"l\":\"0\"}]}]}",
        "{\"va\":98,\"us\":40,\"w\":[{\"../../db\":[]}]}",        // id that could steer a path
        "{\"va\":98,\"us\":40,\"w\":[],\"uc\":1,\"f\":{},\"gf\":{}}",
        "{\"va\":98,\"us\":40,\"w\":[],\"uc\":1,\"f\":[],\"gf\":{\"x\":{}}}",
        "{\"va\":98,\"us\":40,\"w\":[],\"dc\":[]}",
    };
    // Each file is refused with the same message, and both the in-memory tree and the saved file
    // must come out unchanged.
    for (auto &json : refused) {
        SCOPED_TRACE(json);
        msgbox_hide();
        write_sync(json);
        std::string before = read_raw(doc("db"));
        char *tree_before = cJSON_PrintUnformatted(progress_db);
        EXPECT_EQ(db_import_sync(), 0);
        EXPECT_STREQ(msgbox_text, "Failed to Load Quest! (Not sure why.)");
        char *tree_after = cJSON_PrintUnformatted(progress_db);
        EXPECT_STREQ(tree_before, tree_after);
        cJSON_free(tree_before);
        cJSON_free(tree_after);
        EXPECT_EQ(read_raw(doc("db")), before);
    }
    // A missing sync file is refused the same way.
    util_remove_file(doc("db_sync").c_str());
    EXPECT_EQ(db_import_sync(), 0);
    EXPECT_STREQ(msgbox_text, "Failed to Load Quest! (Not sure why.)");
}

TEST_F(TransferTest, ImportWithoutBattleDataKeepsTheBattles) {
    write_sync(file_with(",\"uc\":50,\"gf\":{},\"dc\":7,\"bpc\":3"));  // no "f"
    // The entries of other kinds keep their order. The quest entry that is not in the file's
    // worlds is dropped, and the three quest games in those worlds come back.
    library_add_entry(3, "1111111111111111");
    library_add_entry(GAME_KIND_QUEST, "A1B2C3D400000009");
    library_add_entry(22, "2222222222222222");
    ASSERT_EQ(db_import_sync(), 1);
    EXPECT_EQ(db_get_number(progress_db, "us", 0), 35);
    EXPECT_EQ(db_get_number(progress_db, "uw", 0), 2);
    EXPECT_EQ(db_get_number(progress_db, "uwu", 0), 77);
    EXPECT_EQ(cJSON_GetArraySize(db_nodes.w), 2);
    EXPECT_EQ(db_nodes.w, db_get_child(progress_db, "w"));
    // Battle data stays the player's own.
    EXPECT_EQ(db_get_number(progress_db, "uc", 0), 12);
    EXPECT_NE(db_get_child(db_nodes.gf, "5555555555555555"), nullptr);
    EXPECT_EQ(cJSON_GetArraySize(db_nodes.f), 1) << "the battle slots were not loaded again";
    // Counters the file holds win; the others keep their values.
    EXPECT_EQ(db_get_number(progress_db, "dc", 0), 7);
    EXPECT_EQ(db_get_number(progress_db, "bpc", 0), 3);
    EXPECT_EQ(db_get_number(progress_db, "bwc", 0), 4);
    EXPECT_EQ(db_get_number(progress_db, "dht", 0), 9);
    // Saved at once, and the values survive a restart.
    EXPECT_EQ(db_dirty, 0);
    db_close();
    db_open();
    EXPECT_EQ(db_get_number(progress_db, "dc", 0), 7);
    EXPECT_EQ(db_get_number(progress_db, "us", 0), 35);

    // The quest games were dropped and brought back from the new worlds; others kept order.
    EXPECT_STREQ(game_table[0].id, "1111111111111111");
    EXPECT_STREQ(game_table[1].id, "2222222222222222");
    int quest_games = 0;
    for (int i = 0; i < game_count; i++) quest_games += game_table[i].kind == GAME_KIND_QUEST;
    EXPECT_EQ(quest_games, 3);
    EXPECT_EQ(library_find_entry(GAME_KIND_QUEST, -1, "A1B2C3D400000009"), -1);
    EXPECT_GE(library_find_entry(GAME_KIND_QUEST, 1, "A1B2C3D400000002"), 0);
    EXPECT_EQ(daily_counters.challenges, 7);  // the counters were read again
    EXPECT_EQ(current_tab, MENU_TAB_QUEST);  // the import shows the Quest tab, rebuilt
    EXPECT_EQ(worldmap_piece_count, WORLDMAP_PIECES);
}

// With no stars now, a file without us imports and leaves us absent from the database.
TEST_F(TransferTest, ImportWithBattleDataAndWithoutStars) {
    write_sync("{\"va\":98,\"w\":[],\"uc\":3,\"f\":[],\"gf\":{\"6666666666666666\":{}}}");
    stars = 0;
    ASSERT_EQ(db_import_sync(), 1);
    EXPECT_EQ(db_get_child(progress_db, "us"), nullptr);
    EXPECT_EQ(db_get_number(progress_db, "uc", 0), 3);
    // The battles were loaded from the imported data: its crowns, and eight fresh slots.
    EXPECT_EQ(crowns, 3);
    EXPECT_EQ(db_nodes.f, db_get_child(progress_db, "f"));
    EXPECT_EQ(cJSON_GetArraySize(db_nodes.f), 8);
    EXPECT_EQ(db_nodes.gf, db_get_child(progress_db, "gf"));
    EXPECT_NE(db_get_child(db_nodes.gf, "6666666666666666"), nullptr);
    EXPECT_TRUE(db_validate());
}

// A number beyond the double range reads as infinity, which JSON cannot hold: imported as is it
// would be exported as null and the file could not be imported again.
TEST_F(TransferTest, NumberBeyondTheDoubleRangeStillRoundTrips) {
    // The literals 2E22222250, -1e999 and 1e400 lie outside the double range. After import each
    // must be finite, and us and uwu come back as DBL_MAX and -DBL_MAX.
    const std::string json = "{\"va\":98,\"us\":2E22222250,\"uw\":1,\"uwu\":-1e999,\"w\":[],\"dc\":1e400}";
    size_t n = 0;
    // The text is deflated and written directly, so the file holds these literals exactly as
    // typed.
    uint8_t *packed = util_deflate(json.data(), json.size(), 9, &n);
    ASSERT_EQ(util_write_file(doc("db_sync").c_str(), packed, n), 1);
    free(packed);
    ASSERT_EQ(db_import_sync(), 1);
    for (const char *key : {"us", "uwu", "dc"})
        EXPECT_TRUE(std::isfinite(db_get_number(progress_db, key, 0))) << key;
    ASSERT_EQ(db_export_sync(), 1);
    // Stars are raised to the imported value so that the second import passes the star check.
    stars = db_to_int(db_get_number(progress_db, "us", 0));
    EXPECT_EQ(db_import_sync(), 1);
    EXPECT_EQ(db_get_number(progress_db, "us", 0), DBL_MAX);
    db_close();
    db_open();  // and what was saved loads
    EXPECT_EQ(db_get_number(progress_db, "uwu", 0), -DBL_MAX);
}
