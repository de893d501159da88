// Level view states on the real registry and camera: taps against drags, moving a selection,
// the swipe sensor, the camera snap, and the voxel painter's strokes and growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "engine/scroll.h"
#include "engine/shell/shell.h"
#include "world/gamefile.h"
#include "world/editor/blockbar.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/editor/editor_fixture.h"

namespace {

class LevelView : public ::testing::Test {
protected:
    int level = -1;
    void SetUp() override {
        screen_width = 400;
        screen_height = 800;
        screen_aspect = 2;
        // The screen's class and margins, which the block bar is laid out from, follow the size
        // (an earlier test may have left a large landscape screen's).
        landscape = 0;
        portrait = 1;
        button_set_screen_class();
        shell_touch_reset();
        shell_update_orientation(400, 800);  // the size a turn is told from
        // A test that ended turned made the line above a turn: no finger is held at the start.
        app_reset_touches();
        level = editor_fixture_open(3, 1, 3);
        camera.distance = 20;
        camera_update_vectors();
        render_update_matrices(400, 800);
    }
    void TearDown() override {
        playing = 0;
        editor_fixture_close();
    }
    // One tick of the level view with the first touch at (x, y); press starts a new touch.
    void at(float x, float y, bool down, bool press = false) {
        if (press) press_x = x, press_y = y;
        touch_pressed = press;
        touch_down = down;
        touch_cancelled = 0;
        touch_x = x;
        touch_y = y;
        touch_slots[0].x = x, touch_slots[0].y = y;
        touch_slots[0].phase = down ? (press ? 1 : 2) : 3;
        float dx = x - press_x, dy = y - press_y;
        if (down) press_dist2 = dx * dx + dy * dy;
        float ray[2][3];
        levelview_screen_ray(x, y, ray);
        memcpy(touch_ray, ray, sizeof ray);
        levelview_tick();
        if (app_state == APP_STATE_EDITOR_RETURN && !down) app_state = APP_STATE_EDITOR_IDLE;
        tick_count++;
    }
    void screen_of(float x, float y, float z, float *sx, float *sy) {
        float p[3] = {x, y, z};
        levelview_project(p, sx, sy);
    }
    // The device turned to w x h under the finger the last step left down: the shell lays the
    // screen out again, the view and the bar follow, and the next tick runs. lift() then holds the
    // finger still a few ticks and lifts it, through the shell and the tick.
    void turn(int w, int h) {
        shell_touch_reset();
        shell_touch_began(1, touch_x, touch_y);  // the finger the shell holds, in the slot at() keeps
        touch_slots[0].raw = 0;
        shell_update_orientation(w, h);
        render_update_matrices((float)w, (float)h);
        editor_panel_build(nullptr);
        blockbar_layout();
        app_tick();
    }
    void lift() {
        for (int i = 0; i < 3; i++) app_tick();
        shell_touch_ended(1);
        for (int i = 0; i < 2; i++) app_tick();
    }
    // Back upright for the next test.
    void turn_back() {
        memset(touch_slots, 0, sizeof touch_slots);
        shell_update_orientation(400, 800);
        render_update_matrices(400, 800);
        editor_panel_build(nullptr);
        blockbar_layout();
    }
    // Press at a point, drag by dx, release.
    void drag(float x, float y, float dx) {
        at(x, y, true, true);
        at(x, y, true);
        at(x + dx, y, true);
        at(x + dx, y, true);
        at(x + dx, y, false);
    }
};

TEST_F(LevelView, ATapWithinTwentyPointsSelectsAndTwentyOneDrags) {
    world_set_cell(level, 1, 0, 1, editor_fixture_block());
    editor_relink();
    float sx, sy;
    screen_of(1.5f, 1, 1.5f, &sx, &sy);
    drag(sx, sy, 20);
    EXPECT_EQ(editor_selection.count, 1);
    EXPECT_EQ(editor_selection.first_cell, 1 + 3 * 1);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);

    // From an unselected block 21 points start a box selection, which finds nothing in a flat box.
    editor_tap_cell(level, -1);
    at(sx, sy, true, true);
    at(sx, sy, true);
    at(sx + 21, sy, true);
    EXPECT_EQ(app_state, APP_STATE_SELECT);
    at(sx + 21, sy, false);
    EXPECT_EQ(editor_selection.count, 0);
}

TEST_F(LevelView, DraggingASelectedBlockMovesItAndUndoBringsItBack) {
    int moved = editor_fixture_block();
    world_set_cell(level, 0, 0, 0, moved);
    world_set_cell(level, 2, 0, 2, editor_fixture_block());
    editor_relink();
    editor_tap_cell(level, 0);
    float sx, sy, tx, ty;
    screen_of(0.5f, 1, 0.5f, &sx, &sy);
    screen_of(0.5f, 1, 2.5f, &tx, &ty);  // onto the floor in front of the far row
    at(sx, sy, true, true);
    at(sx, sy, true);
    at(sx + (tx - sx) / 2, sy + (ty - sy) / 2, true);
    EXPECT_EQ(app_state, APP_STATE_MOVE_SELECTION);
    at(tx, ty, true);
    at(tx, ty, false);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    int found = -1;
    const BlockType *l = &block_types[edit_level_id];
    for (int i = 0; i < l->grid_size[0] * l->grid_size[1] * l->grid_size[2]; i++)
        if (l->grid[i] == moved) found = i;
    ASSERT_NE(found, -1);
    EXPECT_NE(found, 0);
    EXPECT_TRUE(editor_is_selected(edit_level_id, found));
    editor_undo();
    EXPECT_EQ(world_cell(edit_level_id, 0, 0, 0), moved);
}

TEST_F(LevelView, ABlockDraggedFromTheBarLandsInFrontOfThePickedFace) {
    int floor = editor_fixture_block();
    int placed = editor_fixture_block(7);
    world_set_cell(level, 1, 0, 1, floor);
    editor_relink();
    block_bar_count = 0;
    blockbar_insert(placed, -1);
    float sx, sy;
    screen_of(1.5f, 1, 1.5f, &sx, &sy);  // the top of the floor block
    blockbar_animate();
    float bx = block_bar[0].x + bar_scroll_x, by = block_bar[0].y;
    at(bx, by, true, true);
    at(bx, by - 30, true);
    EXPECT_EQ(app_state, APP_STATE_BAR_DRAG);
    at(sx, sy, true);
    EXPECT_EQ(app_state, APP_STATE_MOVE_SELECTION);
    at(sx, sy, true);
    at(sx, sy, false);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    // The move cut and pasted: the level keeps just the extent of its blocks.
    const BlockType *l = &block_types[edit_level_id];
    ASSERT_EQ(l->grid_size[0], 1);
    ASSERT_EQ(l->grid_size[1], 2);
    ASSERT_EQ(l->grid_size[2], 1);
    EXPECT_EQ(world_cell(edit_level_id, 0, 1, 0), placed);
    EXPECT_EQ(world_cell(edit_level_id, 0, 0, 0), floor);
    EXPECT_EQ(block_clipboard.grid, nullptr);  // the move used and freed it
    editor_undo();  // back to the level before the block left the bar
    EXPECT_EQ(block_types[edit_level_id].grid_size[0], 3);
    EXPECT_EQ(block_types[edit_level_id].grid_size[1], 1);
    EXPECT_EQ(world_cell(edit_level_id, 1, 0, 1), floor);
    block_bar_count = 0;
}

// A vertical touch ray at world (x, z), as a finger straight above that point.
static void ray_down_at(float x, float z, bool down) {
    touch_ray[0][0] = touch_ray[1][0] = x;
    touch_ray[0][2] = touch_ray[1][2] = z;
    touch_ray[0][1] = 50, touch_ray[1][1] = -50;
    touch_x = 200, touch_y = 400;  // away from the bar
    touch_down = down;
    touch_pressed = 0;
    levelview_tick();
    tick_count++;
}

// The moved blocks land in the grid their place was found free in: a release whose touch has
// come to rest over another grid does not paste them over that grid's blocks.
TEST_F(LevelView, AMoveReleasedOverAnotherGridLandsWhereItWasShownFree) {
    editor_fixture_close();
    level = editor_fixture_open(8, 1, 8);
    int opened = editor_fixture_block();
    BlockType *c = &block_types[opened];
    c->grid_size[0] = 2, c->grid_size[1] = 1, c->grid_size[2] = 2;
    c->grid = (uint16_t *)calloc(4, 2);
    int inner = editor_fixture_block(4);
    c->grid[0] = (uint16_t)inner;  // inside the opened block at (0, 0, 0)
    int kept = editor_fixture_block(5), moved = editor_fixture_block(6);
    world_set_cell(level, 0, 0, 0, opened);
    world_set_cell(level, 1, 0, 1, kept);
    world_set_cell(level, 6, 0, 6, moved);
    world_set_cell(level, 7, 0, 7, editor_fixture_block(7));
    editor_relink();
    editor_zoom_into(0, 1);
    ASSERT_EQ(editor_zoom.type_id, opened);
    editor_tap_cell(level, 6 + 8 * 6);
    pick_type_id = (int16_t)level;
    pick_cell[0] = 6, pick_cell[1] = 0, pick_cell[2] = 6;
    app_begin_move_selection();
    app_state = APP_STATE_MOVE_SELECTION;

    // Over the opened block's floor at its cell (1, 0, 1): free there.
    const float *v = editor_zoom.view_position;
    ray_down_at(v[0] + 1.5f, v[2] + 1.5f, true);
    ASSERT_EQ(pick_type_id, opened);
    // Released over the level's far corner, where no new place was looked for.
    ray_down_at(7.8f, 7.2f, false);
    ASSERT_EQ(pick_type_id, level);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(world_cell(level, 1, 0, 1), kept) << "the level's block was not pasted over";
    EXPECT_EQ(world_cell(opened, 1, 0, 1), moved) << "the block landed where it was shown";
    int count = 0;
    const BlockType *l = &block_types[level];
    for (int i = 0; i < l->grid_size[0] * l->grid_size[1] * l->grid_size[2]; i++) count += l->grid[i] == moved;
    EXPECT_EQ(count, 0);
}

// The button at the bar's right end opens the inventory on a tap and closes it on the next.
TEST_F(LevelView, TapsOnTheBarsEndButtonOpenAndCloseTheInventory) {
    inventory_init();
    inventory_layout();
    float x = end_centre, y = bar_middle;
    at(x, y, true, true);
    at(x, y, false);
    EXPECT_EQ(app_state, APP_STATE_INVENTORY);
    EXPECT_TRUE(inventory_visible);
    at(x, y, true, true);
    at(x, y, false);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    // A tap on the slots beside it opens nothing.
    at(slots_centre, y, true, true);
    at(slots_centre, y, false);
    EXPECT_NE(app_state, APP_STATE_INVENTORY);
}

TEST_F(LevelView, OpeningAndClosingABlockTakeThirtyTicks) {
    int inner = world_add_grid_type(2, 1, 1, BLOCK_KIND_NORMAL);
    world_set_cell(inner, 0, 0, 0, editor_fixture_block());
    world_set_cell(level, 1, 0, 1, inner);
    editor_relink();
    editor_zoom_into(1 + 3 * 1, 0);
    EXPECT_EQ(app_state, APP_STATE_ZOOM_IN);
    int ticks = 0;
    while (app_state == APP_STATE_ZOOM_IN && ticks < 100) {
        tick_count++;
        levelview_tick();
        ticks++;
    }
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_RETURN);
    EXPECT_EQ(editor_zoom.progress, 1.0f);
    // The opened grid sits on top of the level: (2, height - y + 1, 1) from its cell.
    EXPECT_EQ(editor_zoom.view_position[0], 3.0f);
    EXPECT_EQ(editor_zoom.view_position[1], 2.0f);
    EXPECT_EQ(editor_zoom.view_position[2], 2.0f);
    editor_zoom_out_start();
    EXPECT_EQ(app_state, APP_STATE_ZOOM_OUT);
    for (ticks = 0; app_state == APP_STATE_ZOOM_OUT && ticks < 100; ticks++) {
        tick_count++;
        levelview_tick();
    }
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(editor_zoom.block, nullptr);
    EXPECT_EQ(editor_zoom.type_id, -1);
}

TEST_F(LevelView, SwipeStartsAfterFortyPointsAndFiresEveryFifteenTicks) {
    playing = 1;
    for (float distance : {40.0f, 41.0f}) {
        app_state = APP_STATE_EDITOR_IDLE;
        play_tick_count = 100;
        at(200, 400, true, true);
        at(200, 400 - distance, true);
        if (distance == 40) {
            EXPECT_EQ(app_state, APP_STATE_TOUCH);
            at(200, 400 - distance, false);
            continue;
        }
        EXPECT_EQ(app_state, APP_STATE_SWIPE);
        EXPECT_EQ(swipe_pending, 1);
        EXPECT_EQ(swipe_start_tick, 100);
        int fired = 0;
        for (int t = 1; t <= 30; t++) {
            play_tick_count++;
            at(200, 400 - distance, true);
            fired += swipe_pending;
            if (t == 15 || t == 30) {
                EXPECT_EQ(swipe_pending, 1) << t;
            }
        }
        EXPECT_EQ(fired, 2);
        // Up the screen is away from the camera along the ground: a z or x axis, never both.
        EXPECT_EQ(fabsf(swipe_direction[0]) + fabsf(swipe_direction[2]), 1.0f);
        at(200, 400 - distance, false);
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        EXPECT_EQ(swipe_pending, 0);
        EXPECT_EQ(swipe_start_tick, -1);
    }
}

// The mouse's turn of a played level stands on top of the game's camera, also where the game's
// scripts set the camera's rotation (its yaw then counts for nothing): the view turns about the
// level's up axis around the target, once, however often the game writes its rotation again, and
// a new rotation the game sets is turned as well.
TEST_F(LevelView, TheMouseTurnsAPlayedLevelWhoseScriptsSetTheCameraRotation) {
    const float yaw = 0.3f, pitch = 0.6f, turn = 0.5f;
    auto forward_of = [](float y, float p, float out[3]) {
        float q[4];
        camera_orientation_from_angles(y, p, q);
        camera_rotate_axis(q, 2, out);
    };
    struct Row {
        const char *what;
        bool custom;      // the game set the camera's rotation
        bool every_tick;  // ... and writes it again every tick
    } rows[] = {
        {"a game that steers the camera's angles", false, false},
        {"a game that set the rotation once", true, false},
        {"a game that sets the rotation every tick", true, true},
    };
    playing = 1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        app_state = APP_STATE_EDITOR_IDLE;
        levelview_play_view_reset();
        camera.yaw = yaw, camera.pitch = pitch;
        float game[4];
        camera_orientation_from_angles(yaw, pitch, game);
        camera_custom_orientation = r.custom;
        if (r.custom) {
            camera.yaw = 2.0f;  // unused once the game set the rotation
            memcpy(camera.orientation, game, sizeof game);
        }
        float target[3] = {1, 2, 3};
        memcpy(camera.target, target, sizeof target);
        auto tick = [&] {
            if (r.every_tick) memcpy(camera.orientation, game, sizeof game);
            levelview_play_view_apply();
            camera_update_vectors();
        };
        tick();
        levelview_mouse_turn(turn);
        for (int t = 0; t < 3; t++) tick();
        float want[3];
        forward_of(yaw + turn, pitch, want);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(camera.forward[k], want[k], 1e-4f) << "axis " << k;
            EXPECT_NEAR(camera.target[k], target[k], 1e-4f) << "the turn moved the target";
        }
        // The game turns its camera itself: the player's turn stands on the new rotation.
        if (r.custom) {
            camera_orientation_from_angles(yaw + 1, pitch, game);
            memcpy(camera.orientation, game, sizeof game);
            tick();
            forward_of(yaw + 1 + turn, pitch, want);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(camera.forward[k], want[k], 1e-4f) << "axis " << k;
        }
    }
    camera_custom_orientation = 0;
    levelview_play_view_reset();
}

TEST_F(LevelView, SnapTakesFifteenTicksAndLandsExactly) {
    camera.pitch = -0.3f;
    camera.yaw = 2.0f;
    editor_camera_snap_start(APP_STATE_EDITOR_IDLE);
    app_state = APP_STATE_SNAP;
    for (int t = 0; t < 14; t++) {
        levelview_tick();
        ASSERT_EQ(app_state, APP_STATE_SNAP) << t;
    }
    EXPECT_NE(camera.pitch, 0.6154797f);
    levelview_tick();
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(camera.yaw, 3.14159265f / 4);
    EXPECT_EQ(camera.pitch, 0.6154797f);
}

// A finger held while the device turns ends what it was doing as it stood, and its lift after
// the turn answers nothing: a press on a block selects nothing, a box selection keeps what it
// showed, blocks being moved land where they were shown, not in the bin the bar now lays under
// the finger's old point, and a block pulled from the bar is not dropped, the bar going back to
// where the drag found it.
TEST_F(LevelView, AFingerHeldAcrossATurnEndsWhereItStood) {
    int kept = editor_fixture_block(), moved = editor_fixture_block(5);
    world_set_cell(level, 1, 0, 1, kept);
    world_set_cell(level, 0, 0, 0, moved);
    editor_relink();
    float sx, sy;

    {
        SCOPED_TRACE("a press on a block");
        screen_of(1.5f, 1, 1.5f, &sx, &sy);
        at(sx, sy, true, true);
        at(sx, sy, true);
        ASSERT_EQ(app_state, APP_STATE_TOUCH);
        turn(800, 400);
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        lift();
        EXPECT_EQ(editor_selection.count, 0) << "the lift after the turn tapped the block";
        turn_back();
    }
    {
        SCOPED_TRACE("a box selection");
        float ax, ay;
        screen_of(0.5f, 1, 0.5f, &ax, &ay);
        screen_of(1.5f, 1, 1.5f, &sx, &sy);
        // From beside the moved block, across both blocks' tops.
        float x0 = fminf(ax, sx) - 40, y0 = fminf(ay, sy) - 40, x1 = fmaxf(ax, sx) + 40, y1 = fmaxf(ay, sy) + 40;
        at(x0, y0, true, true);
        at(x0, y0, true);
        at(x1, y1, true);
        ASSERT_EQ(app_state, APP_STATE_SELECT);
        at(x1, y1, true);
        int shown = editor_selection.count;
        ASSERT_EQ(shown, 2);
        turn(800, 400);
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        lift();
        EXPECT_EQ(editor_selection.count, shown) << "the box was drawn again from the finger's old point";
        editor_tap_cell(level, -1);
        turn_back();
    }
    {
        SCOPED_TRACE("a move");
        // Where the bar lies on the turned screen, still on the upright one.
        shell_update_orientation(800, 400);
        editor_panel_build(nullptr);
        blockbar_layout();
        float bx = fminf(bar_right, 390), by = bar_middle;
        ASSERT_GT(bx, bar_left);
        turn_back();
        ASSERT_FALSE(blockbar_hit(bx, by)) << "the point is on the bar upright too";
        editor_tap_cell(level, 0);
        screen_of(0.5f, 1, 0.5f, &sx, &sy);
        at(sx, sy, true, true);
        at(sx, sy, true);
        at((sx + bx) / 2, (sy + by) / 2, true);
        ASSERT_EQ(app_state, APP_STATE_MOVE_SELECTION);
        at(bx, by, true);
        at(bx, by, true);
        turn(800, 400);
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        lift();
        int count = 0;
        const BlockType *l = &block_types[edit_level_id];
        for (int i = 0; i < l->grid_size[0] * l->grid_size[1] * l->grid_size[2]; i++) count += l->grid[i] == moved;
        EXPECT_EQ(count, 1) << "the moved block went in the bin";
        turn_back();
    }
    {
        SCOPED_TRACE("a block pulled from the bar");
        editor_tap_cell(level, -1);
        block_bar_count = 0;
        for (int i = 0; i < 24; i++) blockbar_insert(editor_fixture_block((uint8_t)(10 + i)), -1);
        blockbar_set_scroll_bounds();
        scroll_set_value(bar_scroll, 0, 100);
        blockbar_update_scroll();
        blockbar_animate();
        int slot = 4;
        float x = block_bar[slot].x + bar_scroll_x, y = block_bar[slot].y;
        ASSERT_GT(x, bar_left + 40);
        ASSERT_LT(x, slots_right - 150);
        auto filled = [] {
            const BlockType *l = &block_types[edit_level_id];
            int n = 0;
            for (int i = 0; i < block_grid_cells(l); i++) n += l->grid[i] != 0;
            return n;
        };
        int blocks = filled(), position = editor_undo_ring.position;
        // Pulled aside along the bar, which scrolls under it.
        at(x, y, true, true);
        for (int i = 1; i <= 5; i++) {
            at(x + 30 * i, y, true);
            blockbar_update_scroll();
        }
        ASSERT_EQ(app_state, APP_STATE_BAR_DRAG);
        ASSERT_EQ(bar_drag_slot, slot);
        ASSERT_GT(scroll_get_value(bar_scroll), 180) << "the bar followed the finger";
        turn(800, 400);
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        lift();
        for (int i = 0; i < 60; i++) blockbar_update_scroll();
        EXPECT_EQ(bar_drag_slot, -1);
        EXPECT_EQ(scroll_get_value(bar_scroll), 100) << "the bar flew on from where the turn left it";
        EXPECT_EQ(block_clipboard.grid, nullptr);
        EXPECT_EQ(filled(), blocks) << "a block was dropped";
        EXPECT_EQ(editor_undo_ring.position, position);
        turn_back();
        block_bar_count = 0;
    }
    {
        SCOPED_TRACE("the inventory's list");
        inventory_init();
        inventory_layout();
        at(end_centre, bar_middle, true, true);
        at(end_centre, bar_middle, false);
        ASSERT_EQ(app_state, APP_STATE_INVENTORY);
        // A category whose list is longer than the screen.
        for (int c = 1; c < inventory_category_count; c++) {
            inventory_open_category(c);
            if (scroll_get_max(inventory_scroll) - scroll_get_min(inventory_scroll) > 300) break;
        }
        ASSERT_GT(scroll_get_max(inventory_scroll) - scroll_get_min(inventory_scroll), 300);
        scroll_stop(inventory_scroll);
        float x = 200, y = bar_top - 60;
        at(x, y, true, true);
        for (int i = 1; i <= 6; i++) {
            at(x, y - 15 * i, true);
            scroll_update(inventory_scroll);
        }
        ASSERT_EQ(app_state, APP_STATE_INVENTORY_DRAG);
        ASSERT_GT(scroll_get_value(inventory_scroll), scroll_get_min(inventory_scroll));
        turn(800, 400);
        EXPECT_EQ(app_state, APP_STATE_INVENTORY);
        EXPECT_EQ(scroll_get_velocity(inventory_scroll), 0) << "the list the turn took flew on";
        turn_back();
        inventory_open_category(-1);
        inventory_visible = 0;
        app_state = APP_STATE_EDITOR_IDLE;
    }
}

class Painter : public LevelView {
protected:
    int block = -1;
    void SetUp() override {
        LevelView::SetUp();
        block = editor_fixture_block(0);
        world_set_cell(level, 1, 0, 1, block);
        editor_relink();
    }
    void set_voxel(int type, int x, int y, int z, uint8_t c) {
        for (int f = 0; f < 6; f++) block_types[type].model->faces[f][x + 8 * y + 64 * z] = c;
    }
    int voxel(int type, int x, int y, int z) { return block_types[type].model->faces[0][x + 8 * y + 64 * z]; }
    // A stroke from one voxel face: the touch goes through the face's centre.
    void stroke_on(int x, int y, int z, int tool) {
        keyboard_press_code(tool);
        float sx, sy;
        screen_of(1 + (x + 0.5f) / 8, (y + 1.0f) / 8, 1 + (z + 0.5f) / 8, &sx, &sy);
        app_state = APP_STATE_BLOCK_IDLE;
        at(sx, sy, true, true);
        ASSERT_EQ(app_state, APP_STATE_BLOCK_DRAW);
        at(sx, sy, false);
        if (app_state != APP_STATE_BLOCK_PAINT) return;
        at(sx, sy, true);  // the stroke's first step
        at(sx, sy, false);
    }
};

// The painter opened on a block low in the view, under where the palette comes, moves the camera
// until the whole block shows above the palette; one already above it leaves the camera be.
TEST_F(Painter, OpeningOnABlockUnderThePaletteBringsItAbove) {
    auto lowest_corner = [&]() {
        float lowest = -1e9f, x, y;
        for (int k = 0; k < 8; k++) {
            screen_of(1 + (k & 1), (k >> 1 & 1), 1 + (k >> 2 & 1), &x, &y);
            lowest = std::max(lowest, y);
        }
        return lowest;
    };
    const float centre[3] = {1.5f, 0.5f, 1.5f};
    float kept[3];
    memcpy(kept, camera.target, sizeof kept);
    for (float raised : {0.0f, 6.0f}) {
        SCOPED_TRACE(raised);
        // The camera looks above the block, which shows low on the screen.
        for (int a = 0; a < 3; a++) camera.target[a] = centre[a] + camera.up[a] * raised;
        camera_update_vectors();
        render_update_matrices(400, 800);
        float before = lowest_corner(), target[3];
        memcpy(target, camera.target, sizeof target);
        editor_paint_begin(1 + 3 * 1);
        ASSERT_EQ(editor_paint.type_id, block);
        float top = keyboard_top();
        camera_update_vectors();
        render_update_matrices(400, 800);
        if (raised == 0) {
            ASSERT_LT(before, top);
            EXPECT_EQ(memcmp(target, camera.target, sizeof target), 0) << "the block showed above the palette";
        } else {
            ASSERT_GT(before, top) << "the camera raised shows the block under the palette";
            EXPECT_LT(lowest_corner(), top) << "the block stays under the palette";
            float x, y;
            screen_of(centre[0], centre[1], centre[2], &x, &y);
            EXPECT_NEAR(y, top / 2, 2) << "in the middle of the view above the palette";
            EXPECT_NEAR(x, 200, 2);
        }
        editor_paint_end();
    }
    memcpy(camera.target, kept, sizeof kept);
    camera_update_vectors();
    render_update_matrices(400, 800);
}

TEST_F(Painter, AStrokeAddsOnTheFaceAndCannotEmptyTheBlock) {
    set_voxel(block, 3, 0, 3, 5);
    editor_paint_begin(1 + 3 * 1);
    ASSERT_EQ(editor_paint.type_id, block);
    stroke_on(3, 0, 3, KEY_ADD);
    EXPECT_EQ(voxel(block, 3, 1, 3), 14);  // the default colour family
    EXPECT_EQ(app_state, APP_STATE_BLOCK_IDLE);

    stroke_on(3, 1, 3, KEY_ERASE);
    EXPECT_EQ(voxel(block, 3, 1, 3), 0);
    stroke_on(3, 0, 3, KEY_ERASE);  // the last voxel stays
    EXPECT_EQ(voxel(block, 3, 0, 3), 5);
    // Undo of the add reopens the painter on the block.
    editor_undo();
    editor_undo();
    EXPECT_EQ(editor_paint.type_id, block);
    EXPECT_EQ(voxel(block, 3, 1, 3), 14);
    editor_paint_end();
}

// A tap is a stroke that begins on the release: it paints its voxel, and its undo step takes
// exactly that back. Return on the physical keyboard (OK) then closes the painter.
TEST_F(Painter, ATapPaintsItsVoxelAndReturnClosesThePainter) {
    set_voxel(block, 3, 0, 3, 5);
    editor_paint_begin(1 + 3 * 1);
    keyboard_press_code(KEY_ADD);
    float sx, sy;
    screen_of(1 + 3.5f / 8, 1.0f / 8, 1 + 3.5f / 8, &sx, &sy);
    app_state = APP_STATE_BLOCK_IDLE;
    int position = editor_undo_ring.position;
    at(sx, sy, true, true);
    at(sx, sy, false);
    ASSERT_EQ(app_state, APP_STATE_BLOCK_PAINT);
    at(sx, sy, false);
    EXPECT_EQ(app_state, APP_STATE_BLOCK_IDLE);
    EXPECT_EQ(editor_undo_ring.position, position + 1);
    EXPECT_EQ(voxel(block, 3, 1, 3), 14);
    editor_undo();
    EXPECT_EQ(voxel(block, 3, 1, 3), 0);
    ASSERT_EQ(editor_paint.type_id, block);

    app_state = APP_STATE_BLOCK_IDLE;
    EXPECT_EQ(keyboard_press_code(KEY_OK), 1);  // what the shell does for Return
    at(sx, sy, false);
    EXPECT_EQ(editor_paint.block, nullptr);
    EXPECT_FALSE(keyboard_is_open());
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
}

// A finger held in the painter while the device turns: a press not yet moved paints nothing at
// its lift, and a stroke under way ends with what it painted before the turn, not reaching to
// wherever the finger's old point lies in the turned view.
TEST_F(Painter, AStrokeHeldAcrossATurnEndsWhereItStood) {
    for (int x = 0; x < 8; x++)
        for (int z = 0; z < 8; z++) set_voxel(block, x, 0, z, 5);
    editor_paint_begin(1 + 3 * 1);
    keyboard_press_code(KEY_PAINT);
    uint8_t colour = (uint8_t)(keyboard_chosen_key() + 35);
    ASSERT_NE(colour, 5);
    auto top = [&](int x, int z, float *sx, float *sy) { screen_of(1 + (x + 0.5f) / 8, 1.0f / 8, 1 + (z + 0.5f) / 8, sx, sy); };
    auto painted = [&] {
        int n = 0;
        for (int x = 0; x < 8; x++)
            for (int z = 0; z < 8; z++) n += block_types[block].model->faces[2][x + 64 * z] == colour;
        return n;
    };
    float sx, sy, ex, ey;
    {
        SCOPED_TRACE("a press");
        top(3, 3, &sx, &sy);
        app_state = APP_STATE_BLOCK_IDLE;
        int position = editor_undo_ring.position;
        at(sx, sy, true, true);
        at(sx, sy, true);
        ASSERT_EQ(app_state, APP_STATE_BLOCK_DRAW);
        turn(800, 400);
        lift();
        EXPECT_EQ(app_state, APP_STATE_BLOCK_IDLE);
        EXPECT_EQ(painted(), 0) << "the lift after the turn painted as a tap";
        EXPECT_EQ(editor_undo_ring.position, position);
        turn_back();
    }
    {
        SCOPED_TRACE("a stroke");
        top(1, 3, &sx, &sy);
        top(3, 3, &ex, &ey);
        app_state = APP_STATE_BLOCK_IDLE;
        at(sx, sy, true, true);
        at(sx, sy, true);
        at(ex, ey, true);
        ASSERT_EQ(app_state, APP_STATE_BLOCK_PAINT);
        at(ex, ey, true);
        at(ex, ey, true);
        ASSERT_EQ(painted(), 3);
        turn(800, 400);
        lift();
        EXPECT_EQ(app_state, APP_STATE_BLOCK_IDLE);
        EXPECT_EQ(painted(), 3) << "the stroke reached on after the turn";
        turn_back();
    }
    editor_paint_end();
}

TEST_F(Painter, ThroughEmptySpaceTheFarFaceMarkersTakeTheStroke) {
    set_voxel(block, 7, 0, 0, 5);  // a corner off the view's diagonal
    editor_paint_begin(1 + 3 * 1);
    ASSERT_EQ(editor_paint.marker_count, 6);
    keyboard_press_code(KEY_ADD);
    int types = block_type_count;
    float sx, sy;
    screen_of(1.5f, 0.5f, 1.5f, &sx, &sy);  // through the cell's middle onto a far corner
    app_state = APP_STATE_BLOCK_IDLE;
    at(sx, sy, true, true);
    ASSERT_EQ(pick_type_id, block);
    EXPECT_EQ(pick_voxel_index, -1);  // just outside the block
    at(sx, sy, false);
    ASSERT_EQ(app_state, APP_STATE_BLOCK_PAINT);
    at(sx, sy, true);
    at(sx, sy, false);
    int added = 0, on_wall = 0;
    for (int i = 0; i < 512; i++) {
        if (!block_types[block].model->faces[0][i] || i == 7) continue;
        added++;
        int x = i & 7, y = (i >> 3) & 7, z = i >> 6;
        on_wall = x == 0 || x == 7 || y == 0 || y == 7 || z == 0 || z == 7;
    }
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(on_wall);
    EXPECT_EQ(block_type_count, types);  // inside the block: no new cell
    editor_paint_end();
}

TEST_F(Painter, GrowingPastFourCellsOnlyPlaysTheErrorSound) {
    // A block four cells long on x, painted from its last cell.
    editor_fixture_close();
    level = editor_fixture_open(6, 1, 1);
    int ids[4];
    for (int i = 0; i < 4; i++) {
        ids[i] = editor_fixture_block(0);
        block_types[ids[i]].group_id = (int16_t)(i ? ids[0] : ids[0]);
        block_types[ids[i]].cell_offset[0] = (int16_t)i;
        world_set_cell(level, i, 0, 0, ids[i]);
    }
    set_voxel(ids[3], 7, 0, 0, 5);
    editor_relink();
    editor_paint_begin(3);
    int count = block_type_count;
    keyboard_press_code(KEY_ADD);
    pick_type_id = editor_paint.type_id;
    pick_voxel[0] = 31, pick_voxel[1] = 0, pick_voxel[2] = 0;
    pick_normal[0] = 1, pick_normal[1] = 0, pick_normal[2] = 0;
    pick_face = 0;
    app_state = APP_STATE_BLOCK_DRAW;
    touch_x = 200, touch_y = 400;
    touch_down = 0;
    levelview_tick();
    EXPECT_EQ(app_state, APP_STATE_BLOCK_WAIT);
    EXPECT_EQ(block_type_count, count);
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(world_cell(level, 4, 0, 0), 0);

    // From the first cell, growing on -x is refused the same way; on +y it grows.
    editor_paint_end();
    editor_paint_begin(0);
    pick_type_id = editor_paint.type_id;
    pick_voxel[0] = 7, pick_voxel[1] = 7, pick_normal[0] = 0, pick_normal[1] = 1, pick_face = 2;
    app_state = APP_STATE_BLOCK_DRAW;
    levelview_tick();
    EXPECT_EQ(app_state, APP_STATE_BLOCK_PAINT);
    EXPECT_EQ(block_type_count, count + 1);
    EXPECT_EQ(block_types[edit_level_id].grid_size[1], 2);
    EXPECT_EQ(block_types[world_cell(edit_level_id, 0, 1, 0)].group_id, ids[0]);
}


// The undo step of a stroke that grew the block is taken before the growth: undoing it leaves no
// empty cell behind, neither in the level nor in the saved game.
TEST_F(Painter, UndoingAStrokeThatGrewTheBlockLeavesNoEmptyCell) {
    set_voxel(block, 3, 7, 3, 5);
    editor_paint_begin(1 + 3 * 1);
    int types = block_type_count;
    keyboard_press_code(KEY_ADD);
    pick_type_id = editor_paint.type_id;
    pick_voxel[0] = 3, pick_voxel[1] = 7, pick_voxel[2] = 3;
    pick_normal[0] = 0, pick_normal[1] = 1, pick_normal[2] = 0;
    pick_face = 2;
    app_state = APP_STATE_BLOCK_DRAW;
    touch_x = 200, touch_y = 400;
    touch_down = 0;
    levelview_tick();
    ASSERT_EQ(app_state, APP_STATE_BLOCK_PAINT);
    ASSERT_EQ(block_type_count, types + 1) << "the stroke grew the block by a cell";
    ASSERT_EQ(block_types[edit_level_id].grid_size[1], 2);
    levelview_tick();  // the release paints the stroke's voxel in the new cell
    EXPECT_EQ(app_state, APP_STATE_BLOCK_IDLE);

    editor_undo();
    editor_paint_end();  // OK
    EXPECT_EQ(block_types[edit_level_id].grid_size[1], 1) << "the grown cell went with the undo";
    size_t size = 0;
    uint8_t *image = gamefile_save_to_memory(&size);
    ASSERT_NE(image, nullptr);
    object_table.count = 0;
    for (int id = block_type_count - 1; id >= FIRST_OWN_BLOCK_ID; id--) block_free_type(id);
    ASSERT_EQ(gamefile_load_from_memory(image, size), 0);
    free(image);
    int cells = 0;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) {
        const BlockType *t = &block_types[id];
        if (t->kind == BLOCK_KIND_FREE || t->kind == BLOCK_KIND_LEVEL || !t->model) continue;
        cells++;
        int filled = 0;
        for (int i = 0; i < 512; i++) filled += t->model->faces[0][i] != 0;
        EXPECT_GT(filled, 0) << "type " << id << " is an empty cell";
    }
    EXPECT_EQ(cells, 1);
}

// A third finger on a two-finger gesture tilts the camera: the pitch follows the third finger's
// height from where it came down, a hundredth of a radian a point, up to just short of straight
// up or down; lifting it ends the tilt. While playing a third finger tilts nothing.
TEST_F(LevelView, AThirdFingerTiltsTheCameraWithinItsLimits) {
    auto finger = [](int slot, float x, float y, int phase) { touch_slots[slot] = TouchSlot{x, y, (int8_t)phase, 0}; };
    for (int block : {0, 1}) {
        app_state = APP_STATE_EDITOR_IDLE;
        finger(1, 300, 400, 1);
        at(100, 400, true, true);
        finger(1, 300, 400, 2);
        at(100, 400, true);
        ASSERT_EQ(app_state, APP_STATE_PINCH);
        if (block) app_state = APP_STATE_BLOCK_PINCH;  // the same gesture on an opened block
        camera.pitch = 0.2f;
        finger(2, 200, 300, 1);
        at(100, 400, true);
        ASSERT_EQ(app_state, block ? APP_STATE_BLOCK_TILT : APP_STATE_TILT);
        struct Step {
            float y, pitch;
        } steps[] = {{350, 0.7f}, {300, 0.2f}, {250, -0.3f}, {1300, 1.5607964f}, {-700, -1.5607964f}, {310, 0.3f}};
        for (const Step &s : steps) {
            finger(2, 200, s.y, 2);
            at(100, 400, true);
            EXPECT_NEAR(camera.pitch, s.pitch, 1e-5) << "third finger at " << s.y;
        }
        finger(2, 200, 310, 3);
        at(100, 400, true);
        EXPECT_EQ(app_state, block ? APP_STATE_BLOCK_PINCH : APP_STATE_EDITOR_IDLE);
        EXPECT_NEAR(camera.pitch, 0.3f, 1e-5) << "the tilt stays";
        finger(2, 0, 0, 0);
        finger(1, 0, 0, 0);
        at(100, 400, false);
        app_state = APP_STATE_EDITOR_IDLE;
    }
    playing = 1;
    app_state = APP_STATE_PINCH;
    finger(1, 300, 400, 2);
    finger(2, 200, 300, 1);
    camera.pitch = 0.2f;
    at(100, 400, true);
    finger(2, 200, 600, 2);
    at(100, 400, true);
    EXPECT_NE(app_state, APP_STATE_TILT);
    EXPECT_EQ(camera.pitch, 0.2f);
    memset(touch_slots, 0, sizeof touch_slots);
}

}  // namespace
