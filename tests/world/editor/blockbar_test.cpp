// Block bar: the fill order, the 64-slot cap, moving a re-inserted type, the copy slot's place
// before anything was drawn, and the scroll snapping to whole slots.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/button.h"
#include "engine/scroll.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor_fixture.h"
#include "world/editor/panel.h"

namespace {

// Each test runs between editor_fixture_open and editor_fixture_close and reads the bar's globals
// directly. So the state checked is exactly what the blockbar calls left behind.
class BlockBar : public ::testing::Test {
protected:
    int level = -1;
    void SetUp() override {
        level = editor_fixture_open(4, 1, 1);
        // The later tests depend on this screen size: it must show more than 6 slots, and it must
        // let a 30-slot bar scroll further than three slot widths.
        editor_fixture_small_screen();
    }
    void TearDown() override { editor_fixture_close(); }
    // Returns the bar's types in slot order, so a whole bar can be compared in one expectation.
    std::vector<int> types() {
        std::vector<int> v;
        for (int i = 0; i < block_bar_count; i++) v.push_back(block_bar[i].type);
        return v;
    }
};

TEST_F(BlockBar, FillPutsTheNewestOwnBlockFirstThenTheFixedOnes) {
    int a = editor_fixture_block(), b = editor_fixture_block();
    int c = editor_fixture_block();  // second cell of b's group: not offered
    // c gets b's group id, which makes c a further cell of b's group. The fill then offers b but
    // not c, putting the newest own block first, then the six fixed types: 8 slots in all.
    block_types[b].group_id = block_types[c].group_id = (int16_t)b;
    blockbar_fill();
    EXPECT_EQ(types(), (std::vector<int>{b, a, 505, 2, 3, 385, 8, 494}));
    // x stays NaN until a layout places the slot. Index 8 is past the 8 filled slots, so it gives
    // -1.
    EXPECT_TRUE(std::isnan(block_bar[0].x));
    EXPECT_EQ(blockbar_slot_type(8), -1);
}

TEST_F(BlockBar, The65thInsertDropsTheLastSlotAndAReinsertMoves) {
    blockbar_fill();
    for (int t = 10; block_bar_count < BLOCK_BAR_SLOTS; t++) blockbar_insert(t, -1);
    int last = block_bar[63].type, first = block_bar[0].type;
    EXPECT_EQ(last, 494);
    // At 64 slots, a new type goes to the front and the last slot, 494, drops off.
    blockbar_insert(300, -1);
    EXPECT_EQ(block_bar_count, 64);
    EXPECT_EQ(block_bar[0].type, 300);
    EXPECT_EQ(block_bar[1].type, first);
    EXPECT_EQ(blockbar_find(494), -1);
    int moved = block_bar[40].type, after = block_bar[41].type;
    // A type already on the bar moves to the front instead of being added twice. The count stays
    // 64, so slot 41 keeps its type.
    blockbar_insert(moved, -1);
    EXPECT_EQ(block_bar_count, 64);
    EXPECT_EQ(block_bar[0].type, moved);
    EXPECT_EQ(block_bar[1].type, 300);
    EXPECT_EQ(block_bar[41].type, after);
    int seen = 0;
    for (int i = 0; i < block_bar_count; i++) seen += block_bar[i].type == moved;
    EXPECT_EQ(seen, 1);
    // Removing closes the gap, which brings the count to 63 and puts first back in slot 1.
    blockbar_remove(300);
    EXPECT_EQ(block_bar_count, 63);
    EXPECT_EQ(block_bar[1].type, first);
}

TEST_F(BlockBar, CopySlotHasItsPlaceBeforeTheFirstDraw) {
    blockbar_fill();  // 6 slots, fewer than fit
    ASSERT_GT(visible_slots, 6);
    // Type 0 is the copy slot. With 6 slots it goes straight after them, at 6, before any layout
    // has run.
    blockbar_insert(0, -1);
    EXPECT_EQ(bar_copy_slot, 6);
    EXPECT_EQ(block_bar[6].type, 0);
    blockbar_insert(0, -1);  // again: replaces itself
    EXPECT_EQ(block_bar_count, 7);
    EXPECT_EQ(bar_copy_slot, 6);
    blockbar_remove(0);
    EXPECT_EQ(bar_copy_slot, -1);

    for (int t = 10; block_bar_count < 20; t++) blockbar_insert(t, -1);
    blockbar_layout();  // a full bar: the last visible place
    blockbar_insert(0, -1);
    // Once the bar has more slots than fit, the copy slot takes the last visible place.
    EXPECT_EQ(bar_copy_slot, visible_slots - 1);
    EXPECT_EQ(blockbar_slot_type(bar_copy_slot), 0);
}

TEST_F(BlockBar, AFlingComingToRestInsideTheRangeSnapsToAWholeSlot) {
    blockbar_fill();
    for (int t = 10; block_bar_count < 30; t++) blockbar_insert(t, -1);
    ASSERT_GT(scroll_get_max(bar_scroll), 3 * slot_width);
    touch_x = 300;
    blockbar_drag_begin(0);
    touch_x = 100;
    blockbar_drag();
    touch_x = 100 + 1.3f * slot_width;
    blockbar_drag();
    // Releasing with 0 lets the fling coast. The 200 updates bring it to rest on a multiple of
    // slot_width.
    blockbar_release(0);
    for (int i = 0; i < 200; i++) blockbar_update_scroll();
    float v = scroll_get_value(bar_scroll);
    EXPECT_NEAR(std::fmod(v, slot_width), 0, 0.01f) << v;
    EXPECT_GT(v, 0);
    // Cancelled: back to where the drag began.
    float start = v;
    touch_x = 100;
    blockbar_drag_begin(0);
    touch_x = 300;
    blockbar_drag();
    touch_x = 250;
    blockbar_drag();
    ASSERT_NE(scroll_get_value(bar_scroll), start);
    // Releasing with 1 cancels the drag.
    blockbar_release(1);
    EXPECT_FLOAT_EQ(scroll_get_value(bar_scroll), start);
}

}  // namespace
