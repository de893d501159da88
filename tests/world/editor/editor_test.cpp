// Editor core: the undo ring, restoring with renumbered types, selection of multi-cell blocks,
// copies of placed blocks and the camera snap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/app_tick.h"
#include "world/editor/editor_fixture.h"

namespace {

class Editor : public ::testing::Test {
protected:
    int level = -1;
    void SetUp() override { level = editor_fixture_open(4, 1, 1); }
    void TearDown() override { editor_fixture_close(); }
    int cell0() { return block_types[edit_level_id].grid[0]; }
    // One edit in the order the editor makes them.
    void edit(int value) {
        editor_undo_push();
        edit_level->grid[0] = (uint16_t)value;
        editor_relink();
    }
};

TEST_F(Editor, TwelveEditsThenTenUndosReachTheStateBeforeEditThree) {
    for (int i = 1; i <= 12; i++) edit(i);
    EXPECT_EQ(cell0(), 12);
    for (int u = 1; u <= 10; u++) {
        ASSERT_TRUE(editor_can_undo()) << u;
        editor_undo();
        EXPECT_EQ(cell0(), 12 - u) << u;
    }
    EXPECT_EQ(cell0(), 2);  // the state before edit 3
    EXPECT_FALSE(editor_can_undo());
    for (int r = 1; r <= 10; r++) {
        ASSERT_TRUE(editor_can_redo());
        editor_redo();
        EXPECT_EQ(cell0(), 2 + r);
    }
    EXPECT_FALSE(editor_can_redo());
}

TEST_F(Editor, AnEditAfterUndoDiscardsRedo) {
    edit(5);
    edit(6);
    editor_undo();
    EXPECT_EQ(cell0(), 5);
    ASSERT_TRUE(editor_can_redo());
    editor_redo();
    EXPECT_EQ(cell0(), 6);
    editor_undo();
    edit(9);
    EXPECT_FALSE(editor_can_redo());
    editor_undo();
    EXPECT_EQ(cell0(), 5);
    editor_redo();
    EXPECT_EQ(cell0(), 9);
}

TEST_F(Editor, UndoReopensTheOpenedBlockAndThePainter) {
    int inner = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    world_set_cell(inner, 0, 0, 0, 4);
    int own = editor_fixture_block();
    world_set_cell(level, 1, 0, 0, inner);
    world_set_cell(level, 2, 0, 0, own);
    editor_relink();

    editor_zoom_into(1, 1);
    ASSERT_EQ(editor_zoom.type_id, inner);
    edit(7);
    editor_undo();
    EXPECT_EQ(editor_zoom.type_id, inner);
    EXPECT_EQ(editor_zoom.cell, 1);
    EXPECT_EQ(editor_zoom.progress, 1.0f);
    editor_zoom_finish();

    editor_paint_begin(2);
    ASSERT_EQ(editor_paint.type_id, own);
    editor_undo_push();  // a stroke
    editor_paint.voxels[0] = 0;
    editor_undo();
    EXPECT_EQ(editor_paint.type_id, own);
    EXPECT_EQ(editor_paint.cell, 2);
    EXPECT_TRUE(keyboard_is_open());
    EXPECT_EQ(block_types[own].model->faces[0][0], 3);
}

TEST_F(Editor, RestoreFollowsTypesThatTheCollectionRenumbers) {
    // An unused stock type sits before the block and the level: the collection after a restore
    // moves the last type (a level of its own) into its id.
    editor_fixture_close();
    editor_fixture_start();
    int stock = editor_fixture_block();
    block_types[stock].edit_state = EDIT_STOCK;
    int own = editor_fixture_block();
    int lvl = world_add_grid_type(3, 1, 1);
    world_set_cell(lvl, 0, 0, 0, own);
    world_set_cell(lvl, 2, 0, 0, 5);
    edit_level_id = (int16_t)lvl;
    edit_level = &block_types[lvl];
    editor_relink();
    editor_tap_cell(lvl, 2);
    editor_paint_begin(0);
    editor_undo_push();
    editor_paint.voxels[9] = 0;
    editor_undo();

    EXPECT_EQ(block_type_count, lvl);  // the stock type is gone
    ASSERT_EQ(edit_level_id, stock);   // the level moved into its id
    EXPECT_EQ(edit_level, &block_types[edit_level_id]);
    EXPECT_EQ(block_types[edit_level_id].kind, BLOCK_KIND_LEVEL);
    EXPECT_EQ(editor_paint.type_id, own);
    EXPECT_EQ(editor_paint.block, &block_types[own]);
    // The painter's end reselected its block in the level under the level's new id.
    editor_paint_end();
    EXPECT_EQ(editor_selection.target_type, edit_level_id);
    EXPECT_EQ(editor_selection.first_type, own);
}

TEST_F(Editor, SelectingOneCellOfAGroupSelectsTheBlock) {
    int a = editor_fixture_block(), b = editor_fixture_block();
    block_types[a].group_id = block_types[b].group_id = (int16_t)a;
    block_types[b].cell_offset[0] = 1;
    world_set_cell(level, 2, 0, 0, a);
    world_set_cell(level, 3, 0, 0, b);
    editor_relink();
    editor_tap_cell(level, 3);
    EXPECT_EQ(editor_selection.count, 1);
    EXPECT_EQ(editor_selection.first_cell, 2);
    EXPECT_EQ(editor_selection.first_type, a);
    EXPECT_TRUE(editor_is_selected(level, 2));
    EXPECT_TRUE(editor_is_selected(level, 3));
    EXPECT_FALSE(editor_selection.reselected);
    editor_tap_cell(level, 2);
    EXPECT_TRUE(editor_selection.reselected);
    editor_tap_cell(level, 0);  // empty cell: clears
    EXPECT_EQ(editor_selection.count, 0);
    EXPECT_FALSE(editor_is_selected(level, 2));
}

TEST_F(Editor, CopiesTakeTheNextNameAndAGroupOfTheirOwn) {
    struct Case {
        const char *from, *to;
    } names[] = {{"Wall", "Wall 2"}, {"Wall 9", "Wall 10"}, {"Tree2", "Tree 3"},
                 {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMN 2"}};
    for (const Case &k : names) {
        int t = editor_fixture_block();
        strcpy(block_types[t].name, k.from);
        world_set_cell(level, 1, 0, 0, t);
        editor_copy_block_type(level, 1);
        int n = world_cell(level, 1, 0, 0);
        EXPECT_NE(n, t);
        EXPECT_STREQ(block_types[n].name, k.to);
    }
    int a = editor_fixture_block(), b = editor_fixture_block();
    block_types[a].group_id = block_types[b].group_id = (int16_t)a;
    block_types[b].cell_offset[0] = 1;
    world_set_cell(level, 2, 0, 0, a);
    world_set_cell(level, 3, 0, 0, b);
    int before = block_type_count;
    editor_copy_block_type(level, 2);
    EXPECT_EQ(block_type_count, before + 2);
    int na = world_cell(level, 2, 0, 0), nb = world_cell(level, 3, 0, 0);
    EXPECT_GE(na, before);
    EXPECT_GE(nb, before);
    EXPECT_EQ(block_types[na].group_id, na);
    EXPECT_EQ(block_types[nb].group_id, na);
    EXPECT_EQ(block_types[nb].cell_offset[0], 1);
    EXPECT_EQ(block_types[b].group_id, a);
}

TEST_F(Editor, CameraSnapCyclesThroughThreeViews) {
    struct Case {
        float pitch, yaw, end_yaw, end_pitch;
    } cases[] = {{-0.3f, -1.0f, 0.7853982f, 0.6154797f},
                 {0.6154797f, 7.0f, 0, 1.5707964f},
                 {1.5707964f, 0.2f, 0, -0.6154797f}};
    for (const Case &k : cases) {
        camera.pitch = k.pitch;
        camera.yaw = k.yaw;
        editor_camera_snap_start(APP_STATE_EDITOR_IDLE);
        EXPECT_GE(editor_snap.start_yaw, 0);
        EXPECT_LT(editor_snap.start_yaw, 6.2831855f);
        EXPECT_NEAR(editor_snap.end_yaw, k.end_yaw, 1e-6);
        EXPECT_NEAR(editor_snap.end_pitch, k.end_pitch, 1e-6);
    }
}

}  // namespace

// The back action in the voxel painter ends painting and waits for the finger like its OK.
TEST_F(Editor, BackEndsPainting) {
    int own = editor_fixture_block();
    world_set_cell(level, 2, 0, 0, own);
    editor_relink();
    editor_paint_begin(2);
    app_state = APP_STATE_BLOCK_IDLE;
    ASSERT_TRUE(keyboard_is_open());
    session_on_back();
    EXPECT_EQ(editor_paint.cell, -1);
    EXPECT_EQ(editor_paint.type_id, -1);
    EXPECT_FALSE(keyboard_is_open());
    EXPECT_EQ(app_state, APP_STATE_EDITOR_RETURN);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0) << "no play menu";
}

// Undo on the painter's palette back to before the painter opened (the block's copy made for it
// undone) leaves the painter, palette and all, and the level view with it: it waits for the
// finger and is the editor again, instead of staying the painter with no palette to finish it.
TEST_F(Editor, UndoOnThePaletteToBeforeThePainterReturnsToTheLevel) {
    editor_fixture_small_screen();
    int own = editor_fixture_block();
    world_set_cell(level, 2, 0, 0, own);
    editor_relink();
    editor_undo_push();  // the copy made for the painter
    editor_paint_begin(2);
    ASSERT_TRUE(keyboard_is_open());
    app_state = APP_STATE_BLOCK_IDLE;
    const KeyboardKey *undo = nullptr;
    for (int i = 0; i < keyboard_key_count; i++)
        if (keyboard_keys[i].code == KEY_UNDO) undo = &keyboard_keys[i];
    ASSERT_NE(undo, nullptr);
    memset(touch_slots, 0, sizeof touch_slots);
    touch_slots[0].x = (undo->x0 + undo->x1) / 2, touch_slots[0].y = (undo->y0 + undo->y1) / 2;
    for (uint8_t raw : {1, 3, 0}) {
        touch_slots[0].raw = raw;
        app_tick();
    }
    EXPECT_EQ(editor_paint.block, nullptr) << "the painter is still open";
    EXPECT_FALSE(keyboard_is_open());
    EXPECT_TRUE(app_state == APP_STATE_EDITOR_RETURN || app_state == APP_STATE_EDITOR_IDLE) << app_state;
}
