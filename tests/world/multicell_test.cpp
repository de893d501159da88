// Multi-cell blocks and the clipboard: grid growth and shifts, cuts, wires across a cut, the
// paste test with nesting, adding and pruning cells of a group.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/blockmesh.h"
#include "engine/render/batch.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/multicell.h"
#include "world/world_fixture.h"

namespace {

// Each test starts from the fake catalog with no selection, zoom or clipboard. TearDown clears the
// clipboard, selection and registry again and sets blockmesh_gl_enabled back to 1, so later suites
// see it switched on.
class Multicell : public ::testing::Test {
protected:
    void SetUp() override {
        blockmesh_gl_enabled = 0;
        world_fake_catalog();
        editor_drop_selection();
        editor_zoom_reset();
        block_clear_clipboard();
    }
    void TearDown() override {
        block_clear_clipboard();
        editor_drop_selection();
        world_clear_registry();
        blockmesh_gl_enabled = 1;
    }
    // Makes the type the selection target before adding cells. The cells are linear indexes, as
    // idx computes them.
    void select(int type, std::initializer_list<int> cells) {
        editor_set_selection_target(type);
        for (int c : cells) editor_select_cell(type, c);
    }
    // X varies fastest. In a 3x4x2 grid, (0,0,1) gives 0 + 3 * (0 + 4 * 1) = 12. The size is read
    // at call time, so after a cut or paste resizes the grid, indexes must be computed again.
    static int idx(int type, int x, int y, int z) {
        const int16_t *s = block_types[type].grid_size;
        return x + s[0] * (y + s[1] * z);
    }
    static void expect_size(int type, int x, int y, int z) {
        EXPECT_EQ(block_types[type].grid_size[0], x);
        EXPECT_EQ(block_types[type].grid_size[1], y);
        EXPECT_EQ(block_types[type].grid_size[2], z);
    }
    // An own single-cell block with a full model.
    static int own_block() {
        int id = block_alloc_type();
        block_types[id].model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        // Every byte of the model is set to 3, so no voxel of any face reads as empty.
        memset(block_types[id].model, 3, sizeof(VoxelModel));
        return id;
    }
};

// The clipboard is two cells wide. Pasting it at x -1 puts one column left of the level, so the
// level widens from 3 to 4. Its old cells move up by the returned shift of 1: (0,1,0) becomes
// (1,1,0) and (2,1,2) becomes (3,1,2). The pasted cells land at x 0 and 1.
TEST_F(Multicell, PasteBeforeTheGridGrowsItAndShiftsTheOldCells) {
    int level = world_add_grid_type(3, 2, 3);
    world_set_cell(level, 0, 1, 0, 7);
    world_set_cell(level, 2, 1, 2, 8);
    int src = world_add_grid_type(2, 1, 1, BLOCK_KIND_NORMAL);
    world_set_cell(src, 0, 0, 0, 11);
    world_set_cell(src, 1, 0, 0, 12);
    select(src, {0, 1});
    int16_t shift[3];
    block_cut_selection(shift);
    // The paste width drives how far the level grows, so the rest of the test depends on this
    // being 2.
    ASSERT_EQ(block_clipboard.size[0], 2);

    int16_t pos[3] = {-1, 0, 0};
    // A position partly outside the grid is still accepted; the grid grows instead.
    ASSERT_TRUE(block_can_paste(level, pos));
    block_paste_clipboard(level, pos, shift);
    EXPECT_EQ(shift[0], 1);
    EXPECT_EQ(shift[1], 0);
    EXPECT_EQ(shift[2], 0);
    expect_size(level, 4, 2, 3);
    EXPECT_EQ(world_cell(level, 1, 1, 0), 7);
    EXPECT_EQ(world_cell(level, 3, 1, 2), 8);
    EXPECT_EQ(world_cell(level, 0, 0, 0), 11);
    EXPECT_EQ(world_cell(level, 1, 0, 0), 12);
    // The selection moves to the pasted cells in the target. With two cells selected, first_cell
    // stays -1.
    EXPECT_EQ(editor_selection.target_type, level);
    EXPECT_TRUE(editor_is_selected(level, idx(level, 0, 0, 0)));
    EXPECT_FALSE(editor_is_selected(level, idx(level, 3, 1, 2)));
    EXPECT_EQ(editor_selection.count, 2);
    EXPECT_EQ(editor_selection.first_cell, -1);
}

// The type has no grid yet. Its new grid is exactly the clipboard's 1x1x1, with the block at the
// origin, however far from the origin the paste position is. With a single pasted cell, first_cell
// and first_type are recorded.
TEST_F(Multicell, PasteIntoATypeWithoutAGridTakesTheClipboardSize) {
    int target = block_alloc_type();
    block_copy_to_clipboard(5);
    int16_t pos[3] = {4, 2, -3}, shift[3];
    block_paste_clipboard(target, pos, shift);
    expect_size(target, 1, 1, 1);
    EXPECT_EQ(world_cell(target, 0, 0, 0), 5);
    EXPECT_EQ(editor_selection.count, 1);
    EXPECT_EQ(editor_selection.first_cell, 0);
    EXPECT_EQ(editor_selection.first_type, 5);
}

// Cell (0,0,1) is the only filled cell in column x 0. Cutting it leaves that column empty, so the
// grid is trimmed from the left: the width goes from 3 to 2 and the shift is -1. The cells at
// (1,2,0) and (2,3,1) move to (0,2,0) and (1,3,1).
TEST_F(Multicell, CutKeepsTheBottomRowsAndCuttingEverythingEmptiesTheGrid) {
    int level = world_add_grid_type(3, 4, 2);
    world_set_cell(level, 1, 2, 0, 9);
    world_set_cell(level, 2, 3, 1, 10);
    world_set_cell(level, 0, 0, 1, 4);
    select(level, {idx(level, 0, 0, 1)});
    int16_t shift[3];
    block_cut_selection(shift);
    // The rest starts at x 1 and keeps rows 0 and 1 though they are empty.
    expect_size(level, 2, 4, 2);
    EXPECT_EQ(shift[0], -1);
    EXPECT_EQ(shift[2], 0);
    EXPECT_EQ(world_cell(level, 0, 2, 0), 9);
    EXPECT_EQ(world_cell(level, 1, 3, 1), 10);
    EXPECT_EQ(editor_selection.count, 0);
    EXPECT_EQ(block_clipboard.grid[0], 4);

    // The indexes are recomputed for the trimmed 2x4x2 grid: (0,2,0) is 4 and (1,3,1) is 1 + 2 *
    // (3 + 4 * 1) = 15. The clipboard takes the two cells' bounding box: x 0..1, y 2..3, z 0..1,
    // so 2x2x2.
    select(level, {idx(level, 0, 2, 0), idx(level, 1, 3, 1)});
    block_cut_selection(shift);
    expect_size(level, 0, 0, 0);
    EXPECT_EQ(block_clipboard.size[0], 2);
    EXPECT_EQ(block_clipboard.size[1], 2);
    EXPECT_EQ(block_clipboard.size[2], 2);
}

// Round 0 cuts and pastes back into the same level, round 1 pastes into another type, and round 2
// moves the selection instead of cutting. The registry is rebuilt each round, so the ids and wire
// lists start empty.
TEST_F(Multicell, AWireIsKeptWithinOneTypeAndDroppedAcrossTypes) {
    int16_t term[3] = {1, 2, 3}, term2[3] = {4, 5, 6};
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        world_clear_registry();
        world_fake_catalog();
        int level = world_add_grid_type(3, 1, 1);
        int other = world_add_grid_type(1, 1, 1);
        world_set_cell(level, 0, 0, 0, 5);
        world_set_cell(level, 2, 0, 0, 6);
        int16_t a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
        // The wire joins cell (0,0,0) to cell (2,0,0), each end with its own terminal coordinates.
        // Selecting cell 0 takes end a only.
        block_add_wire(level, a, term, b, term2);
        select(level, {0});
        int16_t shift[3];
        if (round == 2) {
            // A selection copy keeps the wire in place but leaves it out of the clipboard.
            block_move_selection();
            EXPECT_EQ(block_types[level].wire_count, 1);
            EXPECT_EQ(block_clipboard.wire_count, 0);
            continue;
        }
        // Once cell 0 is cut, columns 0 and 1 are empty. The level is trimmed to width 1 holding
        // cell 6, with shift -2. The wire goes with the cut into the clipboard.
        block_cut_selection(shift);
        EXPECT_EQ(block_types[level].wire_count, 0);
        ASSERT_EQ(block_clipboard.wire_count, 1);
        // The unselected end kept its cell in the remaining grid (x 2 - 2).
        EXPECT_EQ(block_clipboard.wire_cells_b[0][0], 0);
        // Pasting the one-wide clipboard at x -2 grows the one-wide level by two columns on the
        // left (shift +2). The cut cell returns to x 0 and cell 6 to x 2.
        int16_t pos[3] = {-2, 0, 0};
        if (round == 0) {
            block_paste_clipboard(level, pos, shift);
            ASSERT_EQ(block_types[level].wire_count, 1);
            EXPECT_EQ(block_types[level].wire_cells_a[0][0], 0);
            // The wire's ends are back at x 0 and x 2, and end b keeps the z of term2 (6).
            EXPECT_EQ(block_types[level].wire_cells_b[0][0], 2);
            EXPECT_EQ(world_cell(level, 0, 0, 0), 5);
            EXPECT_EQ(world_cell(level, 2, 0, 0), 6);
            EXPECT_EQ(block_types[level].wire_terminals_b[0][2], 6);
        } else {
            // Pasted into a different type, the wire from the clipboard is not added.
            block_paste_clipboard(other, pos, shift);
            EXPECT_EQ(block_types[other].wire_count, 0);
        }
    }
}

// The level has cell (0,0,0) filled and (1,0,0) empty. A one-cell clipboard may not land on the
// filled cell. It may land on the empty one, or far outside the grid, where the grid would grow.
TEST_F(Multicell, PasteTestRefusesOverlapAndNestingAtAnyDepth) {
    int level = world_add_grid_type(2, 1, 1);
    world_set_cell(level, 0, 0, 0, 5);
    int inner = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    int outer = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    world_set_cell(outer, 0, 0, 0, inner);
    block_copy_to_clipboard(7);
    int16_t at0[3] = {0, 0, 0}, at1[3] = {1, 0, 0}, far[3] = {-5, 3, 9};
    EXPECT_FALSE(block_can_paste(level, at0));
    EXPECT_TRUE(block_can_paste(level, at1));
    EXPECT_TRUE(block_can_paste(level, far));

    block_copy_to_clipboard(inner);
    EXPECT_FALSE(block_can_paste(inner, far));  // the type itself
    block_copy_to_clipboard(outer);
    // Pasting outer into inner would make inner contain outer, which already contains inner.
    EXPECT_FALSE(block_can_paste(inner, far));  // outer holds inner: a cycle two deep
    int16_t shift[3];
    // The refused paste changes nothing: inner stays 1x1x1 with an empty cell, and the level still
    // accepts a paste.
    block_paste_clipboard(inner, far, shift);
    expect_size(inner, 1, 1, 1);
    EXPECT_EQ(world_cell(inner, 0, 0, 0), 0);
    EXPECT_TRUE(block_can_paste(level, at1));
}

// Block b sits one cell above leader a. Face 0 of a model is indexed x + 8 * y + 64 * z within its
// 8x8x8 cell, so b's voxel (7,2,3) is set to 42. In group space, (7,10,3) has y 10 = 8 + 2, which
// lands in b at (7,2,3). X -1 lies outside the group, and y 16 lies past its two-cell height of
// 16.
TEST_F(Multicell, VoxelLookupAndMergedBuffersFollowTheOffsets) {
    int a = own_block(), b = own_block();
    block_types[a].group_id = (int16_t)a;
    block_types[b].group_id = (int16_t)a;
    block_types[b].cell_offset[1] = 1;
    block_types[b].model->faces[0][7 + 8 * 2 + 64 * 3] = 42;
    uint8_t colour = 0;
    int16_t inside[3] = {7, 10, 3}, below[3] = {-1, 0, 0}, high[3] = {0, 16, 0};
    EXPECT_TRUE(block_voxel_at(a, inside, &colour, nullptr));
    EXPECT_EQ(colour, 42);
    EXPECT_FALSE(block_voxel_at(a, below, &colour, nullptr));
    EXPECT_FALSE(block_voxel_at(a, high, &colour, nullptr));

    int16_t size[3];
    // The merged buffer spans the whole group: 8 by 16 by 8. It is laid out face by face, 1024
    // voxels per face, with x fastest. The same voxel is at 7 + 8 * (10 + 16 * 3).
    uint8_t *v = block_group_voxels(a, size);
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(size[1], 16);
    EXPECT_EQ(v[7 + 8 * (10 + 16 * 3)], 42);
    v[0] = 0;  // first voxel of the leader
    // This is face 5, voxel 1023, which is (7,15,7). It lies in b at (7,7,7), that is 7 + 56 + 448
    // = 511 of b's face 5.
    v[5 * 1024 + 1023] = 17;
    // Writing the buffer back splits it over the group's cells. The buffer stays owned by the
    // caller and is freed right after.
    block_set_group_voxels(a, size, v);
    free(v);
    EXPECT_EQ(block_types[a].model->faces[0][0], 0);
    EXPECT_EQ(block_types[b].model->faces[5][511], 17);
    // A group from a file wider than four cells gets no merged buffer (it would be enormous).
    block_types[b].cell_offset[1] = 200;
    EXPECT_EQ(block_group_voxels(a, size), nullptr);
}

// Block d has copies in two grids: the edited level (next to cell 9) and box. The clipboard and
// selection are set beforehand to check that adding a part leaves them alone.
TEST_F(Multicell, AddingAPartGrowsEveryCopyAndLeavesClipboardAndSelection) {
    int d = own_block();
    int level = world_add_grid_type(2, 1, 1);
    int box = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    world_set_cell(level, 0, 0, 0, d);
    world_set_cell(level, 1, 0, 0, 9);
    world_set_cell(box, 0, 0, 0, d);
    block_copy_to_clipboard(12);
    select(level, {1});

    int16_t p[3] = {0, 0, 0}, q[3] = {-1, 0, 0}, shift[3];
    // A new cell is added at q, one step below p in x, beside d's cell. It becomes the newest
    // type, n. Since n lies on the low side, n takes offset 0 and d moves to offset 1, while d
    // stays the group's leader.
    block_add_group_cell(p, q, shift);
    int n = block_type_count - 1;
    EXPECT_EQ(shift[0], 1);
    EXPECT_EQ(block_types[n].group_id, d);
    EXPECT_EQ(block_types[d].group_id, d);
    EXPECT_EQ(block_types[n].cell_offset[0], 0);
    EXPECT_EQ(block_types[d].cell_offset[0], 1);
    // The edited level grows by one column on the left (shift 1), so cell 9 moves from x 1 to x 2.
    // Box, which also holds d, grows to two cells with n in front of d.
    expect_size(level, 3, 1, 1);
    EXPECT_EQ(world_cell(level, 0, 0, 0), n);
    EXPECT_EQ(world_cell(level, 1, 0, 0), d);
    expect_size(box, 2, 1, 1);
    EXPECT_EQ(world_cell(box, 0, 0, 0), n);
    // The player's clipboard and selection are as they were (the selection moved with its grid).
    EXPECT_EQ(block_clipboard.size[0], 1);
    EXPECT_EQ(block_clipboard.grid[0], 12);
    EXPECT_EQ(editor_selection.target_type, level);
    EXPECT_EQ(editor_selection.count, 1);
    EXPECT_EQ(editor_selection.first_cell, 2);
    EXPECT_TRUE(editor_is_selected(level, 2));
    EXPECT_FALSE(editor_is_selected(level, 0));
    int16_t group[3];
    block_group_size(d, group);
    EXPECT_EQ(group[0], 2);
}

// In each case the parts of one group sit in a row, with the leader at offset 0. Case one empties
// the second of two parts; case two empties the leader of three.
TEST_F(Multicell, PruningEmptiedCellsKeepsTheGroupSound) {
    struct Case {
        const char *name;
        int empty_leader;
        int parts;
    } cases[] = {{"second of two", 0, 2}, {"leader of three", 1, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        world_clear_registry();
        world_fake_catalog();
        int level = world_add_grid_type(k.parts, 1, 1);
        edit_level_id = (int16_t)level;
        edit_level = &block_types[level];
        int ids[3];
        for (int i = 0; i < k.parts; i++) {
            ids[i] = own_block();
            block_types[ids[i]].group_id = (int16_t)ids[0];
            block_types[ids[i]].cell_offset[0] = (int16_t)i;
            world_set_cell(level, i, 0, 0, ids[i]);
        }
        int emptied = k.empty_leader ? ids[0] : ids[1];
        // Only face 0 of the emptied part is cleared. Here that alone is enough for the prune to
        // treat the cell as empty.
        memset(block_types[emptied].model->faces[0], 0, 512);
        int before = block_type_count;
        // The index passed is a surviving part of the group, not the emptied one. The prune then
        // finds the empty member from there.
        int probe = k.empty_leader ? 1 : 0;
        EXPECT_TRUE(block_prune_empty_cells(idx(level, probe, 0, 0)));
        // The emptied part's type is removed, so type ids may be renumbered. That is why the
        // survivors are read back from the grid.
        EXPECT_EQ(block_type_count, before - 1);
        if (!k.empty_leader) {
            int left = world_cell(level, 0, 0, 0);
            EXPECT_EQ(world_cell(level, 1, 0, 0), 0);
            // One part left is no longer a group: its group id becomes -1 and its offset 0.
            EXPECT_EQ(block_types[left].group_id, -1);
            EXPECT_EQ(block_types[left].cell_offset[0], 0);
            continue;
        }
        EXPECT_EQ(world_cell(level, 0, 0, 0), 0);
        int a = world_cell(level, 1, 0, 0), b = world_cell(level, 2, 0, 0);
        ASSERT_GE(a, FIRST_OWN_BLOCK_ID);
        ASSERT_LT(a, block_type_count);
        ASSERT_LT(b, block_type_count);
        // Both remaining cells follow one leader that is one of them; offsets start at 0 again.
        EXPECT_EQ(block_types[a].group_id, block_types[b].group_id);
        EXPECT_TRUE(block_types[a].group_id == a || block_types[a].group_id == b);
        EXPECT_EQ(block_types[a].cell_offset[0], 0);
        EXPECT_EQ(block_types[b].cell_offset[0], 1);
    }
}

}  // namespace
