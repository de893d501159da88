// An editing session driven as the shell drives the game: the real start-up, then replayed
// touches and whole frames. A level of our own with a Number block is opened for editing; a Set
// Score block is dragged from the block bar onto the floor, a tap selects the Number, its output's
// handle is dragged onto the score input, the routed wire is seen on the screen, and the play
// corner test-plays the level. A block of the game's own, opened for editing inside, gets a port
// from a wire dragged onto it; the level wires that port, and a test play started from inside the
// block uses it and returns into the block.
#include <gtest/gtest.h>

#include <cmath>
#include <lodepng.h>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/render/camera.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "game_run.h"
#include "runtime/script/script_fixture.h"
#include "runtime/script/wire_route.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/voxel.h"

namespace {

const int W = 400, H = 600;

class EditReplay : public GameRun {
  protected:
    std::string file;

    void SetUp() override {
        if (access(BLORVEX_BUILD_DIR "/assets/blocks/IO", R_OK)) GTEST_SKIP() << "no block models";
        start("edit-replay", W, H);
    }
    void TearDown() override {
        if (!file.empty()) remove(file.c_str());
        GameRun::TearDown();
    }

    void touch(int state, float x, float y) {
        events.push_back(ReplayEvent{tick_count, 0, state, x, y});
    }
    void tap(float x, float y) {
        touch(1, x, y);
        frame(2);
        touch(3, x, y);
        frame(3);
    }
    static void screen_of(const float p[3], float *x, float *y) { levelview_project(p, x, y); }
};

// The level so far: a Number 7 on the floor.
std::string make_game(const std::string &docs) {
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    block_types[level].colour = 22;  // green: no wire colour
    fixture_place(level, SB_NUMBER_F, 2, 0, 8);
    fixture_number(level, 2, 0, 8, 7);
    std::string path = docs + "/wired.blorvex";
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    session_close_game();
    return path;
}

// Opens the game for editing as the game detail does for an own game.
void open_for_editing(const std::string &path) {
    selected_game = library_add_entry(GAME_KIND_CREATED, "wired.blorvex");
    play_flags[PLAY_FLAG_FROM_EDITOR] = 1;
    ASSERT_EQ(session_load_game(path.c_str(), 0), 0);
    level_count = 1;
    memset(&level_list[0], 0, sizeof level_list[0]);
    current_level = 0;
    button_hide_all();
    editor_panel_build(nullptr);
    camera_reset();
    camera_fit_level(W, H);
    app_state = APP_STATE_EDITOR_IDLE;
}

int terminal_at(int x, int z, int block, int index) {
    return wire_find_terminal(edit_level_id, fixture_cell(edit_level_id, x, 0, z), catalog_terminals.position[block][index]);
}

// The cell where the first cell of a block lies in the open level, -1 none.
int cell_of(int block, int *x, int *z) {
    const BlockType *t = edit_level;
    for (int cz = 0; cz < t->grid_size[2]; cz++)
        for (int cx = 0; cx < t->grid_size[0]; cx++)
            if (t->grid[fixture_cell(edit_level_id, cx, 0, cz)] == block) {
                *x = cx, *z = cz;
                return fixture_cell(edit_level_id, cx, 0, cz);
            }
    return -1;
}

TEST_F(EditReplay, ABlockPlacedAndAWireDraggedAreRoutedSeenAndPlayed) {
    file = make_game(docs);
    open_for_editing(file);
    frame(3);

    // A Set Score block, picked for the bar as the inventory does, is dragged from its slot onto
    // the floor.
    blockbar_insert(SB_EFF_SET_SCORE_E, -1);
    frame(20);
    int slot = blockbar_find(SB_EFF_SET_SCORE_E);
    ASSERT_GE(slot, 0);
    float sx = block_bar[slot].x + bar_scroll_x, sy = block_bar[slot].y;
    float floor_point[3] = {9.5f, 0, 5.5f}, fx, fy;
    levelview_project(floor_point, &fx, &fy);
    touch(1, sx, sy);
    frame(2);
    for (int step = 1; step <= 12; step++) {
        touch(2, sx + (fx - sx) * step / 12, sy + (fy - sy) * step / 12);
        frame();
    }
    touch(3, fx, fy);
    frame(5);
    int bx = -1, bz = -1;
    ASSERT_GE(cell_of(SB_EFF_SET_SCORE_E, &bx, &bz), 0) << "no Set Score block was placed";
    // The level's grid keeps to its blocks, so the Number may have moved in it: the new block lies
    // where the finger left it, 7 cells right of the Number and 3 behind.
    int nx = -1, nz = -1;
    ASSERT_GE(cell_of(SB_NUMBER_F, &nx, &nz), 0);
    EXPECT_LE(abs(bx - nx - 7) + abs(bz - nz + 3), 1) << "placed at " << bx - nx << "," << bz - nz << " from the Number";
    tap(W / 2.0f, 40);  // the placed block stays selected until a tap elsewhere

    int out = terminal_at(nx, nz, SB_NUMBER_F, 0), score = terminal_at(bx, bz, SB_EFF_SET_SCORE_E, 1);
    ASSERT_GE(out, 0);
    ASSERT_GE(score, 0);

    // A tap on the Number selects it; its output's stub now shows a handle.
    float centre[3] = {nx + 0.5f, 0.5f, nz + 0.5f}, x, y;
    screen_of(centre, &x, &y);
    tap(x, y);
    ASSERT_EQ(editor_selection.count, 1);
    int stub = -1;
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].stored_index < 0 && script_wires[w].terminal_a == out) stub = w;
    ASSERT_GE(stub, 0);
    float hx = script_wires[stub].handle_x, hy = script_wires[stub].handle_y;
    ASSERT_FALSE(std::isnan(hx)) << "no handle drawn for the output's stub";

    // The handle dragged onto the score input, in small steps as a finger moves.
    float px, py;
    screen_of(script_terminals[score].world_pos, &px, &py);
    touch(1, hx, hy);
    frame(2);
    for (int step = 1; step <= 10; step++) {
        touch(2, hx + (px - hx) * step / 10, hy + (py - hy) * step / 10);
        frame();
        if (step == 2) {
            EXPECT_EQ(app_state, APP_STATE_WIRE_DRAG);
        }
    }
    touch(3, px, py);
    frame(3);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    ASSERT_EQ(edit_level->wire_count, 1) << "the drag stored no wire";

    // A tap on the open floor drops the selection; the wire stays, routed along the floor.
    tap(W / 2.0f, 40);
    int wire = -1;
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].stored_index >= 0) wire = w;
    ASSERT_GE(wire, 0);
    ASSERT_EQ(script_wires[wire].route_state, 2) << "not routed";
    frame();
    std::vector<uint8_t> pixels = target->read();
    std::string picture = std::string(BLORVEX_BUILD_DIR) + "/edit_replay.png";  // to look at
    lodepng_encode32_file(picture.c_str(), pixels.data(), W, H);
    // Each stretch between two path corners shows the Number wire's cyan at its middle (the ends
    // lie under the port tabs), and the open floor does not.
    auto cyan = [&](float fx, float fy) {
        int ix = (int)lroundf(fx), iy = (int)lroundf(fy);
        if (ix < 0 || iy < 0 || ix >= W || iy >= H) return -1;
        const uint8_t *p = &pixels[((size_t)iy * W + ix) * 4];
        return p[0] < 60 && p[2] > 150 && p[1] > p[2] / 2 ? 1 : 0;
    };
    int seen = 0, stretches = 0;
    const ScriptWire &sw = script_wires[wire];
    for (int c = sw.route_first_corner + 1; c + 1 < sw.route_last_corner; c++) {
        const int16_t *a = route_corners[c], *b = route_corners[c + 1];
        if (abs(a[0] - b[0]) + abs(a[2] - b[2]) != 1) continue;  // jumps leave gaps
        float mid[3] = {(a[0] + b[0]) / 2.0f + 0.4375f, 0.1875f, (a[2] + b[2]) / 2.0f + 0.4375f};
        screen_of(mid, &x, &y);
        int on = cyan(x, y);
        if (on < 0) continue;
        stretches++;
        seen += on;
        EXPECT_EQ(on, 1) << "no wire at " << x << "," << y;
    }
    EXPECT_GE(stretches, 5);
    EXPECT_EQ(seen, stretches) << "see " << picture;
    EXPECT_EQ(cyan(100, 150), 0) << "the ground far from the wire";

    // The play corner starts test play: the score block takes the Number's 7.
    tap(W - 15.0f, 15);
    EXPECT_TRUE(playing);
    frame(5);
    EXPECT_EQ(level_score, 7);
    EXPECT_FALSE(script_halted.load());
    // The corner again stops it and the editor's level is back.
    tap(W - 15.0f, 15);
    EXPECT_FALSE(playing);
    EXPECT_EQ(edit_level->wire_count, 1);
}

// A level with a block of the game's own (a Number 7 inside it) and a Set Score beside it.
std::string make_block_game(const std::string &docs) {
    fixture_level_with_own_number();
    std::string path = docs + "/wired.blorvex";
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    session_close_game();
    return path;
}

// A screen point whose touch picks the given cell of the level itself (not the opened block's
// grid shown above it); false when none of the cell's points does.
bool point_picking_level_cell(int cell, float *sx, float *sy) {
    int16_t c[3];
    voxel_index_to_xyz(edit_level->grid_size, cell, c);
    // From the middle of the top outwards, then lower down.
    static const float ALONG[5] = {0.5f, 0.35f, 0.65f, 0.2f, 0.8f};
    for (float y = 1; y > 0.05f; y -= 0.2f)
        for (float u : ALONG)
            for (float v : ALONG) {
                const float p[3] = {c[0] + u, y, c[2] + v};
                float x, yy;
                levelview_project(p, &x, &yy);
                if (x < 0 || yy < 60 || x >= W || yy >= editor_panel_top() - 60) continue;
                touch_x = x, touch_y = yy;
                levelview_screen_ray(x, yy, touch_ray);
                app_pick_under_touch(0);
                if (pick_type_id == edit_level_id && pick_cell_index == cell) {
                    *sx = x, *sy = yy;
                    return true;
                }
            }
    return false;
}

// Opened for editing inside, a block gets a port by a wire dragged from its Number onto the
// block where it stands in the level; the level wires that port into its score, and a test play
// started from inside the block reads the Number through it and returns into the block.
TEST_F(EditReplay, APortMadeFromInsideABlockIsPlayedAndPlayReturnsIntoTheBlock) {
    file = make_block_game(docs);
    open_for_editing(file);
    frame(3);
    int cell = -1, custom = -1;
    for (int i = 0; i < edit_level->grid_size[0] * edit_level->grid_size[1] * edit_level->grid_size[2]; i++)
        if (edit_level->grid[i] >= FIRST_OWN_BLOCK_ID) cell = i, custom = edit_level->grid[i];
    ASSERT_GE(cell, 0);
    int16_t c[3];
    voxel_index_to_xyz(edit_level->grid_size, cell, c);

    // The block tapped, then opened from the panel.
    float x, y;
    const float top[3] = {c[0] + 0.5f, 1, c[2] + 0.5f};
    screen_of(top, &x, &y);
    tap(x, y);
    ASSERT_EQ(editor_selection.first_cell, cell);
    int open = -1;
    for (int i = 0; i < panel_item_count; i++)
        if (panel_items[i].kind == PANEL_OPEN_BLOCK) open = i;
    ASSERT_GE(open, 0) << "no Open item for the block";
    tap((panel_items[open].left + panel_items[open].right) / 2, (panel_top + panel_bottom) / 2);
    frame(40);
    ASSERT_EQ(editor_zoom.type_id, custom);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);

    // The Number inside is selected; its stub's handle is dragged onto the block in the level.
    const float *v = editor_zoom.view_position;
    const float number[3] = {v[0] + 1.5f, v[1] + 0.5f, v[2] + 1.5f};
    screen_of(number, &x, &y);
    tap(x, y);
    frame();
    ASSERT_EQ(editor_selection.target_type, custom);
    int out = wire_find_terminal(custom, fixture_cell(custom, 1, 0, 1), catalog_terminals.position[SB_NUMBER_F][0]);
    ASSERT_GE(out, 0);
    int stub = -1;
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].stored_index < 0 && script_wires[w].terminal_a == out) stub = w;
    ASSERT_GE(stub, 0);
    float hx = script_wires[stub].handle_x, hy = script_wires[stub].handle_y, px, py;
    ASSERT_FALSE(std::isnan(hx));
    ASSERT_TRUE(point_picking_level_cell(cell, &px, &py)) << "the opened block cannot be touched in the level";
    touch(1, hx, hy);
    frame(2);
    for (int step = 1; step <= 10; step++) {
        touch(2, hx + (px - hx) * step / 10, hy + (py - hy) * step / 10);
        frame();
    }
    touch(3, px, py);
    frame(3);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    ASSERT_EQ(block_types[custom].wire_count, 1) << "the wire onto the block was not stored";
    const BlockSetting *port = nullptr;
    for (int s = 0; s < block_types[custom].setting_count; s++)
        if (block_types[custom].settings[s].type == WIRE_TYPE_NUMBER + 6) port = &block_types[custom].settings[s];
    ASSERT_NE(port, nullptr) << "the block declares no Number port";
    int16_t pos[3] = {port->position[0], port->position[1], port->position[2]};

    // The block in the level is tapped; its new port's stub is dragged onto the score input.
    tap(px, py);
    ASSERT_EQ(editor_selection.target_type, edit_level_id);
    ASSERT_EQ(editor_selection.first_cell, cell);
    frame();
    int outside = wire_find_terminal(edit_level_id, cell, pos);
    ASSERT_GE(outside, 0) << "the level does not see the block's port";
    int side = script_terminals[outside].side;
    EXPECT_TRUE(side == 0 || side == 3) << "an output of the block in the level, not side " << side;
    stub = -1;
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].stored_index < 0 && script_wires[w].terminal_a == outside) stub = w;
    ASSERT_GE(stub, 0);
    hx = script_wires[stub].handle_x, hy = script_wires[stub].handle_y;
    ASSERT_FALSE(std::isnan(hx));
    int sx = -1, sz = -1;
    ASSERT_GE(cell_of(SB_EFF_SET_SCORE_E, &sx, &sz), 0);
    int score = terminal_at(sx, sz, SB_EFF_SET_SCORE_E, 1);
    ASSERT_GE(score, 0);
    screen_of(script_terminals[score].world_pos, &px, &py);
    touch(1, hx, hy);
    frame(2);
    for (int step = 1; step <= 10; step++) {
        touch(2, hx + (px - hx) * step / 10, hy + (py - hy) * step / 10);
        frame();
    }
    touch(3, px, py);
    frame(3);
    ASSERT_EQ(edit_level->wire_count, 1) << "the level stored no wire from the block's port";

    // Test play from inside the block runs the level; its stop opens the block again.
    tap(W - 15.0f, 15);
    ASSERT_TRUE(playing);
    EXPECT_EQ(editor_zoom.block, nullptr);
    frame(5);
    EXPECT_EQ(level_score, 7) << "the Number did not reach the score through the block's port";
    EXPECT_FALSE(script_halted.load());
    tap(W - 15.0f, 15);
    EXPECT_FALSE(playing);
    EXPECT_EQ(editor_zoom.type_id, custom) << "the stop did not return into the block";
    EXPECT_EQ(editor_zoom.cell, cell);
    EXPECT_EQ(block_types[custom].wire_count, 1);
}

// The mouse drags a block from the bar out of the window and lets it go there: the drag is cancelled
// as a finger's that left the screen, and the block lies nowhere the player could not see it. Let
// go inside, it lands under the pointer.
TEST_F(EditReplay, ABlockDraggedFromTheBarAndLetGoOutsideTheWindowLandsNowhereUnseen) {
    const struct {
        const char *what;
        float x, y;  // where the button is let go, in points
        bool placed;
    } cases[] = {
        {"let go inside the window", -1, -1, true},
        {"let go past the window's top", W / 2.0f, -80, false},
        {"let go 120 points past its right edge", W + 120.0f, 300, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        file = make_game(docs);
        open_for_editing(file);
        frame(3);
        blockbar_insert(SB_EFF_SET_SCORE_E, -1);
        frame(20);
        int slot = blockbar_find(SB_EFF_SET_SCORE_E);
        ASSERT_GE(slot, 0);
        float sx = block_bar[slot].x + bar_scroll_x, sy = block_bar[slot].y;
        float floor_point[3] = {9.5f, 0, 5.5f}, fx, fy;
        levelview_project(floor_point, &fx, &fy);
        float ex = c.placed ? fx : c.x, ey = c.placed ? fy : c.y;
        auto left = [&](int state, float x, float y) {
            ReplayEvent e{tick_count, 0, state, x, y};
            e.mouse = REPLAY_LEFT;
            events.push_back(e);
        };
        // Onto the floor, where the block leaves the bar, then on to the end, past the edge.
        left(1, sx, sy);
        frame(2);
        for (int step = 1; step <= 12; step++) {
            left(2, sx + (fx - sx) * step / 12, sy + (fy - sy) * step / 12);
            frame();
        }
        for (int step = 1; step <= 12; step++) {
            left(2, fx + (ex - fx) * step / 12, fy + (ey - fy) * step / 12);
            frame();
        }
        left(3, ex, ey);
        frame(5);
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        int bx = -1, bz = -1;
        bool placed = cell_of(SB_EFF_SET_SCORE_E, &bx, &bz) >= 0;
        if (c.placed) EXPECT_TRUE(placed) << "no block was placed";
        if (placed) {
            float centre[3] = {bx + 0.5f, 0.5f, bz + 0.5f}, x, y;
            screen_of(centre, &x, &y);
            // At most at the window's edge, where the pointer was last seen inside.
            const float CELL = 40;
            EXPECT_TRUE(x > -CELL && x < W + CELL && y > -CELL && y < H + CELL)
                << "placed out of view, at " << x << "," << y;
        }
        session_close_game();
        remove(file.c_str());
    }
}

}  // namespace
