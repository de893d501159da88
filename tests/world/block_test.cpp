/*
 * Tests the block type registry: allocating own types after the built-in ones, freeing a type by
 * moving the last type into its slot, and swapping and collecting types while grid cells and the
 * editor's open level, selection and brush are renumbered. It also covers the used-flag walk from
 * the edited level, groups, settings, wires and region bounds of a voxel model. Each registry test
 * starts from world_fake_catalog and ends with world_clear_registry, so every test sees the same
 * first free id. Tests that point editor globals into block_types reset them before they end,
 * because those globals outlive the fixture.
 */
#include <gtest/gtest.h>

#include "world/block.h"
#include "world/editor/editor.h"
#include "world_fixture.h"

class BlockRegistry : public ::testing::Test {
protected:
    // With the fake catalog in place the next allocation returns FIRST_OWN_BLOCK_ID, which every
    // id in these tests counts from.
    void SetUp() override { world_fake_catalog(); }
    // Clearing the registry keeps one test's allocations from shifting the ids the next test
    // expects.
    void TearDown() override { world_clear_registry(); }
};

TEST_F(BlockRegistry, AllocationWritesDefaultsAndStopsAtTheLastSlot) {
    int id = block_alloc_type();
    ASSERT_EQ(id, FIRST_OWN_BLOCK_ID);
    const BlockType &t = block_types[id];
    EXPECT_STREQ(t.name, "New Block");
    EXPECT_EQ(t.name_length, 9);
    EXPECT_EQ(t.kind, BLOCK_KIND_NORMAL);
    EXPECT_EQ(t.colour, 26);
    EXPECT_EQ(t.collider, COLLIDER_BOX);
    EXPECT_EQ(t.edit_state, EDIT_OWN);
    EXPECT_EQ(t.group_id, -1);
    EXPECT_EQ(t.atlas_column, -1);
    EXPECT_EQ(t.model, nullptr);

    while (block_type_count < BLOCK_TYPE_SLOTS - 1) ASSERT_GE(block_alloc_type(), 0);
    // The loop stops with the count at BLOCK_TYPE_SLOTS - 1, so one slot is left and is still
    // handed out. The call after that finds no room and returns -1 without raising the count past
    // BLOCK_TYPE_SLOTS.
    EXPECT_EQ(block_alloc_type(), BLOCK_TYPE_SLOTS - 1);
    EXPECT_EQ(block_alloc_type(), -1);
    EXPECT_EQ(block_type_count, BLOCK_TYPE_SLOTS);
}

// Freeing id 600 when there are 611 types moves type 610 into slot 600. Its name moves, and every
// group_id and grid cell holding 610 becomes 600. The vacated slot 610 is reset to BLOCK_KIND_FREE
// with an empty name.
TEST_F(BlockRegistry, FreeingAnOwnTypeMovesTheLastIntoItsSlot) {
    int level = world_add_grid_type(4, 1, 1);  // 597
    while (block_type_count <= 610) block_alloc_type();
    ASSERT_EQ(block_type_count, 611);
    strcpy(block_types[610].name, "Last");
    block_types[610].group_id = 610;
    block_types[609].group_id = 610;
    // The cells hold the last id, the freed id, an unmoved own id and a built-in id, so the checks
    // cover a remapped cell and cells that must keep their contents.
    world_set_cell(level, 0, 0, 0, 610);
    world_set_cell(level, 1, 0, 0, 600);
    world_set_cell(level, 2, 0, 0, 609);
    world_set_cell(level, 3, 0, 0, 5);

    block_free_type(600);

    EXPECT_EQ(block_type_count, 610);
    EXPECT_STREQ(block_types[600].name, "Last");
    // Type 610 led its own group, so its group_id follows it to 600, and so does the group_id of
    // member 609.
    EXPECT_EQ(block_types[600].group_id, 600);
    EXPECT_EQ(block_types[609].group_id, 600);
    EXPECT_EQ(world_cell(level, 0, 0, 0), 600);
    EXPECT_EQ(world_cell(level, 2, 0, 0), 609);
    EXPECT_EQ(world_cell(level, 3, 0, 0), 5);
    EXPECT_EQ(block_types[610].kind, BLOCK_KIND_FREE);
    EXPECT_EQ(block_types[610].name_length, 0);
}

// Freeing a built-in id marks it free and leaves it without a model, but it does not compact the
// table, so the count stays at FIRST_OWN_BLOCK_ID.
TEST_F(BlockRegistry, FreeingABuiltInTypeKeepsItsSlot) {
    block_free_type(5);
    EXPECT_EQ(block_type_count, FIRST_OWN_BLOCK_ID);
    EXPECT_EQ(block_types[5].kind, BLOCK_KIND_FREE);
    EXPECT_EQ(block_types[5].model, nullptr);
}

// block_swap_ids also updates the editor's paint brush, rewriting both the id and the pointer into
// block_types, so the brush stays on the same type.
TEST_F(BlockRegistry, SwapFollowsTheOpenBlocksOfTheEditor) {
    block_alloc_type();
    block_alloc_type();
    editor_paint.block = &block_types[597];
    editor_paint.type_id = 597;
    block_swap_ids(597, 598);
    EXPECT_EQ(editor_paint.type_id, 598);
    EXPECT_EQ(editor_paint.block, &block_types[598]);
    // These globals are reset so no pointer into a slot that the next fixture clears is left
    // behind.
    editor_paint.block = nullptr;
    editor_paint.type_id = -1;
}

TEST_F(BlockRegistry, CollectionRenumbersTheSelectionAndTheOpenLevel) {
    // The selected block is the last type: collecting an unused one moves it.
    int unused = block_alloc_type();  // 597
    // EDIT_STOCK makes the unused type collectable. Collecting it removes id 597, and the last
    // type, the custom grid at 599, moves down into that slot.
    block_types[unused].edit_state = EDIT_STOCK;
    int level = world_add_grid_type(2, 1, 1);                      // 598
    int custom = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);  // 599
    world_set_cell(level, 1, 0, 0, custom);
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    editor_selection.target_type = level;
    editor_selection.target = &block_types[level];
    editor_selection.first_cell = 1;
    editor_selection.first_type = (uint16_t)custom;
    // Passing a null count collects instead of only counting. The custom grid goes from 599 to
    // 597, so the level's cell and the selection's first_type follow it, while the level stays at
    // 598.
    block_collect_garbage(0, nullptr);
    ASSERT_EQ(block_type_count, 599);
    EXPECT_EQ(world_cell(level, 1, 0, 0), 597);
    EXPECT_EQ(editor_selection.first_type, 597);
    EXPECT_EQ(editor_selection.target_type, 598);
    EXPECT_EQ(editor_selection.target, &block_types[598]);

    // The open level, selected, is the last type.
    int stock = block_alloc_type();  // 599
    // Now 599 is an unused stock type and the open, selected level at 600 is the last type.
    // Collecting 599 moves the level into that slot, so edit_level_id, edit_level and the
    // selection target must all follow it, while first_type 597 stays as it is.
    block_types[stock].edit_state = EDIT_STOCK;
    int second = world_add_grid_type(1, 1, 1);  // 600
    world_set_cell(second, 0, 0, 0, 597);
    edit_level_id = (int16_t)second;
    edit_level = &block_types[second];
    editor_selection.target_type = second;
    editor_selection.target = &block_types[second];
    editor_selection.first_cell = 0;
    editor_selection.first_type = 597;
    block_collect_garbage(0, nullptr);
    ASSERT_EQ(block_type_count, 600);
    EXPECT_EQ(edit_level_id, 599);
    EXPECT_EQ(edit_level, &block_types[599]);
    EXPECT_EQ(edit_level->kind, BLOCK_KIND_LEVEL);
    EXPECT_EQ(editor_selection.target_type, 599);
    EXPECT_EQ(editor_selection.target, &block_types[599]);
    EXPECT_EQ(editor_selection.first_type, 597);
    // The cell that was written to the grid at id 600 is now read at id 599, which shows the grid
    // contents moved with the type.
    EXPECT_EQ(world_cell(599, 0, 0, 0), 597);
    // The selection is dropped so no pointer into block_types survives into the next test.
    editor_drop_selection();
    editor_selection.first_cell = -1;
}

TEST_F(BlockRegistry, RoomTestCollectsUnusedStockTypesOnlyWhenAtTheLimit) {
    int level = world_add_grid_type(2, 1, 1);
    edit_level_id = (int16_t)level;
    int used_stock = block_alloc_type();
    block_types[used_stock].edit_state = EDIT_STOCK;
    world_set_cell(level, 0, 0, 0, used_stock);
    int own = block_alloc_type();  // EDIT_OWN, unused: kept
    int lonely_level = world_add_grid_type(1, 1, 1);  // unused level: kept
    int unused_locked = block_alloc_type();
    // An unused EDIT_LOCKED type is collectable like an unused stock type: the count of 2 below is
    // this type plus unused_stock.
    block_types[unused_locked].edit_state = EDIT_LOCKED;
    int unused_stock = block_alloc_type();
    block_types[unused_stock].edit_state = EDIT_STOCK;
    strcpy(block_types[unused_stock].name, "gone");
    (void)own;
    (void)lonely_level;

    // Far from the limit nothing is collected.
    int before = block_type_count;
    EXPECT_TRUE(block_has_room(1));
    EXPECT_EQ(block_type_count, before);

    // Counting only.
    int count = 0;
    // A non-null count pointer makes the call only count the collectable types, leaving the table
    // unchanged.
    block_collect_garbage(0, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(block_type_count, before);

    // At the limit: count + n = 854 collects the two unused ones and then has room.
    int n = BLOCK_TYPE_LIMIT - block_type_count;
    EXPECT_TRUE(block_has_room(n));
    EXPECT_EQ(block_type_count, before - 2);
    // The collected type's name must not appear in any remaining own slot, so no moved type was
    // copied into the wrong place.
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) EXPECT_STRNE(block_types[id].name, "gone");
    EXPECT_EQ(block_types[used_stock].edit_state, EDIT_STOCK);
    // After collecting, the count is BLOCK_TYPE_LIMIT - n - 2. Adding n + 2 would reach the limit
    // exactly and is refused, because nothing is left to collect, while n + 1 stays below it.
    EXPECT_FALSE(block_has_room(n + 2));
    EXPECT_TRUE(block_has_room(n + 1));
}

TEST_F(BlockRegistry, CollectionFollowsTypesUsedOnlyByDeletedTypes) {
    int outer = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    block_types[outer].edit_state = EDIT_STOCK;
    int inner = block_alloc_type();
    block_types[inner].edit_state = EDIT_STOCK;
    world_set_cell(outer, 0, 0, 0, inner);  // inner has the higher id: visited first, still used
    // Both types go. Once outer is deleted, inner, which was visited first while still in use,
    // loses its only user, so collection must find it again.
    block_collect_garbage(0, nullptr);
    EXPECT_EQ(block_type_count, FIRST_OWN_BLOCK_ID);
}

// block_mark_used_from_root starts at edit_level_id and follows cells into nested grids. The level
// marks custom and custom marks built-in 7, while built-in 8 and the unplaced own type stay
// unmarked.
TEST_F(BlockRegistry, UsedFlagsFollowNestedGrids) {
    int level = world_add_grid_type(2, 1, 1);
    int custom = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    int unused = block_alloc_type();
    world_set_cell(level, 0, 0, 0, custom);
    world_set_cell(custom, 0, 0, 0, 7);
    edit_level_id = (int16_t)level;
    block_mark_used_from_root();
    EXPECT_TRUE(block_used[level]);
    EXPECT_TRUE(block_used[custom]);
    EXPECT_TRUE(block_used[7]);
    EXPECT_FALSE(block_used[8]);
    EXPECT_FALSE(block_used[unused]);
}

// Deleting the leader frees both members of its group. With ids 597 to 600, keep2 moves down from
// 600 into a freed slot at 598, just after keep, and the count drops by two.
TEST_F(BlockRegistry, DeletingAGroupFreesEveryMember) {
    int keep = block_alloc_type();
    int leader = block_alloc_type();
    int member = block_alloc_type();
    int keep2 = block_alloc_type();
    strcpy(block_types[keep2].name, "keep2");
    block_types[leader].group_id = (int16_t)leader;
    block_types[member].group_id = (int16_t)leader;
    block_delete_group(leader);
    EXPECT_EQ(block_type_count, FIRST_OWN_BLOCK_ID + 2);
    EXPECT_STREQ(block_types[keep].name, "New Block");
    EXPECT_STREQ(block_types[keep + 1].name, "keep2");
}

// The setting is zeroed first so that the union bytes beyond the one written value start at zero;
// then the type, index and float are set.
static BlockSetting value_setting(int type, int index, float f) {
    BlockSetting s;
    memset(&s, 0, sizeof s);
    s.type = (uint8_t)type;
    s.index = (uint8_t)index;
    s.value.f32 = f;
    return s;
}

// SETTING_F32 values compare within a tolerance: 1.0 and 1.0004 are equal, but 1.002 is not.
// SETTING_VEC3 values differing by 0.0001 in one component are unequal. Strings compare by text,
// and a setting of type 0 is never equal, not even to itself.
TEST(BlockValues, EqualityByType) {
    BlockSetting a = value_setting(SETTING_F32, 0, 1.0f), b = value_setting(SETTING_F32, 0, 1.0004f);
    EXPECT_TRUE(block_values_equal(&a, &b));
    b.value.f32 = 1.002f;
    EXPECT_FALSE(block_values_equal(&a, &b));
    b = value_setting(SETTING_F32, 1, 1.0f);
    EXPECT_FALSE(block_values_equal(&a, &b));  // other index

    BlockSetting v = value_setting(SETTING_VEC3, 0, 0), w = value_setting(SETTING_VEC3, 0, 0);
    v.value.vec3[2] = 1.0f;
    w.value.vec3[2] = 1.0001f;
    EXPECT_FALSE(block_values_equal(&v, &w));
    w.value.vec3[2] = 1.0f;
    EXPECT_TRUE(block_values_equal(&v, &w));

    BlockSetting s = value_setting(SETTING_STRING, 0, 0), t = value_setting(SETTING_STRING, 0, 0);
    strcpy(s.value.text, "Num");
    strcpy(t.value.text, "Num");
    EXPECT_TRUE(block_values_equal(&s, &t));
    // block_settings_equal also compares positions, which block_values_equal ignores.
    t.position[0] = 1;
    EXPECT_FALSE(block_settings_equal(&s, &t));
    strcpy(t.value.text, "Vec");
    EXPECT_FALSE(block_values_equal(&s, &t));

    BlockSetting z = value_setting(0, 0, 0);
    EXPECT_FALSE(block_values_equal(&z, &z));
}

TEST_F(BlockRegistry, SettingsAreAddedFoundAndRemoved) {
    int level = world_add_grid_type(3, 2, 2);
    BlockSetting s = value_setting(SETTING_U8, 1, 0);
    s.value.u8 = 9;
    s.position[0] = 2, s.position[1] = 1, s.position[2] = 1;
    BlockSetting term = value_setting(8, 0, 0);
    term.position[0] = 2, term.position[1] = 1, term.position[2] = 1;
    strcpy(term.value.text, "In");
    EXPECT_EQ(block_add_setting(level, &term), 0);
    EXPECT_EQ(block_add_setting(level, &s), 1);
    // Cells are numbered x + width * (y + height * z), so position (2, 1, 1) in the 3x2x2 grid is
    // cell 2 + 3 * (1 + 2) = 11.
    int cell = 2 + 3 * (1 + 2 * 1);
    ASSERT_NE(block_find_setting(level, cell, 1), nullptr);
    EXPECT_EQ(block_find_setting(level, cell, 1)->value.u8, 9);
    // Index 0 at this cell finds nothing, even though the terminal sits there with index 0, so
    // terminals are reached only through block_find_terminal.
    EXPECT_EQ(block_find_setting(level, cell, 0), nullptr);
    EXPECT_STREQ(block_find_terminal(level, term.position)->value.text, "In");
    // Removing at s's position takes away s but leaves the terminal that shares the position.
    block_remove_setting(level, s.position, 0);
    EXPECT_EQ(block_types[level].setting_count, 1);
    EXPECT_EQ(block_find_setting(level, cell, 1), nullptr);
    EXPECT_NE(block_find_terminal(level, term.position), nullptr);
    block_remove_setting(level, s.position, 0);  // nothing left to remove
    EXPECT_EQ(block_types[level].setting_count, 1);
}

// Each case adds a wire, and the wire's index follows the order of the cases. Whether a wire is
// implied depends on the direction: the second case is the first one reversed and is not implied.
// An end without a cell is never implied.
TEST_F(BlockRegistry, WiresAndImpliedWires) {
    int level = world_add_grid_type(4, 4, 4);
    struct Case {
        int16_t ca[3], ta[3], cb[3], tb[3];
        bool implied;
    } cases[] = {
        {{0, 0, 0}, {0, 3, 4}, {0, 0, 0}, {2, 3, 4}, true},
        {{0, 0, 0}, {2, 3, 4}, {0, 0, 0}, {0, 3, 4}, false},
        {{0, 0, 0}, {5, 3, 6}, {0, 0, 0}, {5, 3, 4}, true},
        {{1, 0, 0}, {0, 3, 4}, {0, 0, 0}, {10, 3, 4}, true},  // cells count 8 voxels each
        {{0, 0, 0}, {0, 3, 4}, {0, 0, 0}, {2, 4, 4}, false},
        {{WIRE_NO_CELL, WIRE_NO_CELL, WIRE_NO_CELL}, {0, 3, 4}, {0, 0, 0}, {2, 3, 4}, false},
    };
    for (const Case &c : cases) {
        int w = block_add_wire(level, c.ca, c.ta, c.cb, c.tb);
        EXPECT_EQ(block_wire_is_implied(level, w), c.implied) << "wire " << w;
    }
    // block_find_wire returns the index of the wire whose four ends all match.
    EXPECT_EQ(block_find_wire(level, cases[2].ca, cases[2].ta, cases[2].cb, cases[2].tb), 2);
    // Removing wire 0 shifts later wires down by one, so case 2 is now at index 1 and case 0 is
    // gone.
    block_remove_wire(level, 0);
    EXPECT_EQ(block_types[level].wire_count, 5);
    EXPECT_EQ(block_find_wire(level, cases[2].ca, cases[2].ta, cases[2].cb, cases[2].tb), 1);
    EXPECT_EQ(block_find_wire(level, cases[0].ca, cases[0].ta, cases[0].cb, cases[0].tb), -1);
}

// Voxels are indexed x + 8y + 64z. Only the voxels (1,2,3) and (2,2,3) have face data and region
// 0, so region 0 spans x 1..2, y 2 and z 3. Region 1 has no voxels, and the checks show a minimum
// x of 0 and a maximum of -1 on every axis.
TEST_F(BlockRegistry, RegionBoundsOfAMissingRegionAreEmpty) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    for (int f = 0; f < 6; f++) t->model->faces[f][1 + 8 * 2 + 64 * 3] = 4;
    for (int f = 0; f < 6; f++) t->model->faces[f][2 + 8 * 2 + 64 * 3] = 4;
    t->region_map = (uint8_t *)malloc(512);
    // Every other map entry is set to 255, so no voxel belongs to region 1.
    memset(t->region_map, 255, 512);
    t->region_map[1 + 8 * 2 + 64 * 3] = 0;
    t->region_map[2 + 8 * 2 + 64 * 3] = 0;
    int16_t mn[3], mx[3];
    block_region_bounds(id, 0, mn, mx);
    EXPECT_EQ(mn[0], 1);
    EXPECT_EQ(mn[1], 2);
    EXPECT_EQ(mn[2], 3);
    EXPECT_EQ(mx[0], 2);
    EXPECT_EQ(mx[1], 2);
    EXPECT_EQ(mx[2], 3);
    block_region_bounds(id, 1, mn, mx);
    EXPECT_EQ(mn[0], 0);
    EXPECT_EQ(mx[0], -1);
    EXPECT_EQ(mx[1], -1);
    EXPECT_EQ(mx[2], -1);
}
