// Inventory: fixed categories, "My Blocks" upkeep, the equality test used to merge another
// game's blocks (with its cycle guard), the category cap and a game file that fails to load.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/button.h"
#include "engine/render/font.h"
#include "engine/scroll.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor_fixture.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/library.h"
#include "engine/shell/ios.h"
#include "engine/util.h"

#include <string>
#include <sys/stat.h>

namespace {

// Each test opens an editor fixture level and a small screen, with no listed games and no open
// game, then builds the inventory, so only the fixed categories are present until a test lists
// games and refreshes.
class Inventory : public ::testing::Test {
protected:
    int level = -1;
    void SetUp() override {
        level = editor_fixture_open(4, 1, 1);
        editor_fixture_small_screen();
        // Both are reset before inventory_init and inventory_refresh because the refresh builds
        // game categories from game_table and skips the open game; the game tests set their own
        // values and refresh again.
        game_count = 0;
        inventory_open_game = -1;
        inventory_init();
        inventory_refresh();
    }
    void TearDown() override {
        // Zeroing game_count keeps one test's listed games from reaching the next one's
        // categories.
        game_count = 0;
        editor_fixture_close();
    }
    // Gives a fixture block of the given colour a name, with name_length kept in step. strcpy
    // needs the name to fit the name buffer; the callers pass at most 16 letters.
    int named_block(const char *name, uint8_t colour) {
        int id = editor_fixture_block(colour);
        strcpy(block_types[id].name, name);
        block_types[id].name_length = (int)strlen(name);
        return id;
    }
    // Collects the block types of the open category's slots in order, so a whole category can be
    // compared at once.
    std::vector<int> slots() {
        std::vector<int> v;
        for (int i = 0; i < inventory_slot_count; i++) v.push_back(inventory_slots[i].type);
        return v;
    }
};

TEST_F(Inventory, FixedCategoriesOfferTheSameTypesEveryTime) {
    EXPECT_EQ(inventory_category_count, 12);
    EXPECT_STREQ(inventory_categories[1].name, "Terrain");
    inventory_open_category(1);
    std::vector<int> first = slots();
    ASSERT_EQ(first.size(), 35u);
    // Opening category 1 lists 35 types, from type 2 through 385.
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first.back(), 385);
    // An index of -1 closes the open category, so reopening the same one must build the identical
    // list.
    inventory_open_category(-1);
    inventory_open_category(1);
    EXPECT_EQ(slots(), first);
    inventory_open_category(11);
    EXPECT_EQ(inventory_slot_count, 26);
}

// "My Blocks" is category 0: with no blocks it shows icon 415, and with blocks it shows the block
// that was added.
TEST_F(Inventory, MyBlocksFollowCopiesAndRemovals) {
    EXPECT_EQ(inventory_categories[0].icon, 415);
    int a = named_block("Wall", 3);
    inventory_add_my_block(a);
    EXPECT_EQ(inventory_categories[0].icon, a);
    inventory_open_category(0);
    EXPECT_EQ(slots(), std::vector<int>{a});
    // Removing the only listed block closes the open category, restores the empty icon and leaves
    // the first entry of list 0 reading 0 again.
    inventory_remove_type(a);
    EXPECT_EQ(inventory_category, -1);
    EXPECT_EQ(inventory_categories[0].icon, 415);
    EXPECT_EQ(inventory_lists[0][0], 0);
}

TEST_F(Inventory, EqualBlocksMergeAndSameNamesWithOtherVoxelsDoNot) {
    int old_wall = named_block("Wall", 3), old_tree = named_block("Tree", 4);
    // Ids below first_new belong to the old game and ids from it onward to the new one, which is
    // why the new blocks are made after it is read.
    int first_new = block_type_count;
    int new_wall = named_block("Wall", 3), new_tree = named_block("Tree", 5);
    EXPECT_TRUE(inventory_blocks_equal(old_wall, new_wall, first_new));
    EXPECT_TRUE(inventory_blocks_equal(new_wall, old_wall, first_new));  // order of the ids does not matter
    // Same name, different colour: "Tree" in colours 4 and 5 compares unequal.
    EXPECT_FALSE(inventory_blocks_equal(old_tree, new_tree, first_new));
    // A fresh comparison would now find a different collider and a flipped voxel. The result stays
    // true because this pair was already compared as equal.
    block_types[new_wall].collider = (uint8_t)(block_types[old_wall].collider + 1);
    block_types[new_wall].model->faces[0][0] ^= 1;  // also differs in one voxel
    EXPECT_TRUE(inventory_blocks_equal(old_wall, new_wall, first_new)) << "a recorded pair stays equal";
}

// Each 2x1x1 grid type holds itself in its first cell. The comparison must end with false instead
// of following the cell back into the same grid forever.
TEST_F(Inventory, GridsThatHoldThemselvesEndTheComparison) {
    int old_box = world_add_grid_type(2, 1, 1, BLOCK_KIND_NORMAL);
    int first_new = block_type_count;
    int new_box = world_add_grid_type(2, 1, 1, BLOCK_KIND_NORMAL);
    world_set_cell(old_box, 0, 0, 0, old_box);  // hostile: a block inside itself
    world_set_cell(new_box, 0, 0, 0, new_box);
    EXPECT_FALSE(inventory_blocks_equal(old_box, new_box, first_new));
}

// Lists 300 created games whose ids name no file on disk. The category list stops at 256 in all,
// and game 0, the open one, gets no category, so category 12 belongs to game 1.
TEST_F(Inventory, GameCategoriesStopAt256AndAFailedLoadAddsNothing) {
    game_count = 300;
    for (int g = 0; g < game_count; g++) {
        // Each entry is reset first so no title or author left over from earlier use names a
        // category.
        game_table[g] = GameEntry{};
        game_table[g].kind = GAME_KIND_CREATED;
        snprintf(game_table[g].id, sizeof game_table[g].id, "missing%d", g);
    }
    inventory_open_game = 0;
    inventory_refresh();
    EXPECT_EQ(inventory_category_count, 256);
    EXPECT_EQ(inventory_categories[12].game, 1);
    // With neither a header nor a thumbnail, a game's category is named "Unknown".
    EXPECT_STREQ(inventory_categories[12].name, "Unknown");
    int count = block_type_count;
    // Opening the category tries to load the missing file; the failure must leave block_type_count
    // unchanged and the category empty.
    inventory_open_category(12);
    EXPECT_EQ(block_type_count, count);
    EXPECT_EQ(inventory_slot_count, 0);
}

// A created game listed without its header is named from its thumbnail's trailer; a trailer
// whose lengths run past the file names nothing.
TEST_F(Inventory, GameCategoriesTakeTheirTitlesFromThumbnailTrailers) {
    // mkdtemp replaces the Xs in place; thumbnails are then read from
    // <documents>/created/<id>.webp.
    char docs[] = "/tmp/blorvex_inventory_XXXXXX";
    ASSERT_NE(mkdtemp(docs), nullptr);
    ios_set_documents_folder(docs);
    ASSERT_EQ(mkdir(util_format("%s/created", docs), 0777), 0);
    // Game 0 is the open game and gets no category; games 1 and 2 become categories 12 and 13.
    const char *ids[3] = {"00000000000000A0", "00000000000000A1", "00000000000000A2"};
    game_count = 3;
    for (int g = 0; g < 3; g++) {
        game_table[g] = GameEntry{};
        game_table[g].kind = GAME_KIND_CREATED;
        strcpy(game_table[g].id, ids[g]);
    }
    // Each trailer ends in length bytes: in GOOD, 6 and 3 fit "Castle" and "Ann". BAD ends in 0x30
    // = 48, which is longer than its whole 15-byte file.
    static const char GOOD[] = "image bytesCastle\x06" "Ann\x03", BAD[] = "xCastle\x06" "Ann\x30";
    // sizeof minus 1 drops the string's terminating zero, so the length byte is the file's last
    // byte.
    ASSERT_TRUE(util_write_file(util_format("%s/created/00000000000000A1.webp", docs), GOOD, sizeof GOOD - 1));
    ASSERT_TRUE(util_write_file(util_format("%s/created/00000000000000A2.webp", docs), BAD, sizeof BAD - 1));
    inventory_open_game = 0;
    inventory_refresh();
    // 12 fixed categories plus one each for games 1 and 2.
    ASSERT_EQ(inventory_category_count, 14);
    EXPECT_STREQ(inventory_categories[12].name, "Castle");
    // Reading the trailer also fills the game's author into game_table.
    EXPECT_STREQ(game_table[1].author, "Ann");
    EXPECT_STREQ(inventory_categories[13].name, "Unknown");
    EXPECT_STREQ(game_table[2].title, "");
    std::string rm = std::string("rm -rf ") + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
}

// The names under a row's tiles keep a letter's room between them and stay on the screen: a list
// of long names (an own copy of a script block keeps its name of up to 16 letters) spreads its
// tiles further apart.
TEST_F(Inventory, NamesOnARowKeepALettersRoom) {
    // Needed before font_text_width can measure the names.
    font_init();
    // Five of the six names use all 16 letters, the longest a copied script block keeps.
    for (const char *name : {"EOOV_ADD_CONSTRA", "ECVV_SET_ANG_MOT", "EOF_SET_FRICTION", "FpF_LIST_ELEMENT",
                             "EV_SET_GRAVITY_E", "Wall"})
        inventory_add_my_block(named_block(name, 3));
    const int SIZES[][2] = {{508, 1092}, {320, 568}, {480, 320}};
    for (const auto &s : SIZES) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        screen_width = (float)s[0], screen_height = (float)s[1];
        inventory_open_category(0);
        ASSERT_EQ(inventory_slot_count, 6);
        EXPECT_GT(inventory_columns, 1);
        // The text size doubles as the smallest gap allowed between two names on one row.
        float size = inventory_name_size();
        for (int i = 0; i < inventory_slot_count; i++) {
            char a[INVENTORY_NAME], b[INVENTORY_NAME];
            // Names are measured as displayed, with underscores shown as spaces.
            block_display_name(block_types[inventory_slots[i].type].name, a, sizeof a);
            float wa = font_text_width(a, -1, size), x = inventory_slots[i].x;
            // Each name is centred on its slot's x, so half its width on either side must stay
            // between inventory_left and inventory_right.
            EXPECT_GE(x - wa / 2, inventory_left) << a;
            EXPECT_LE(x + wa / 2, inventory_right) << a;
            // The last slot, or a slot whose neighbour starts a new row, has no neighbour on its
            // row to keep clear of.
            if (i + 1 == inventory_slot_count || inventory_slots[i + 1].y != inventory_slots[i].y) continue;
            block_display_name(block_types[inventory_slots[i + 1].type].name, b, sizeof b);
            // With centres 100 apart and names 60 and 80 wide, the gap is 100 - (60 + 80) / 2 =
            // 30.
            float gap = inventory_slots[i + 1].x - x - (wa + font_text_width(b, -1, size)) / 2;
            EXPECT_GE(gap, size - 0.01f) << a << " | " << b;
        }
    }
}

}  // namespace

// The back action in the inventory leaves a category first, then the inventory.
TEST_F(Inventory, BackStepsOutOfACategoryThenOutOfTheInventory) {
    inventory_open();
    inventory_open_category(1);
    // The state the inventory has while it is shown, which session_on_back acts on.
    app_state = APP_STATE_INVENTORY;
    session_on_back();
    EXPECT_EQ(inventory_category, -1);
    EXPECT_EQ(app_state, APP_STATE_INVENTORY);
    session_on_back();
    // The second back leaves the inventory; the paused flag staying 0 shows back did not open the
    // play menu.
    EXPECT_EQ(app_state, APP_STATE_EDITOR_RETURN);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0) << "no play menu";
}
