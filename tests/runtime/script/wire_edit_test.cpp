#include "script_fixture.h"

#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "runtime/script/wire_edit.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/panel.h"

// Leaves no selection, touch or drag behind for the other tests of this program.
class WireEdit : public ::testing::Test {
protected:
    float saved_bar = bar_top;
    UiLayout saved_layout = ui_layout;
    Button saved_message = buttons[BUTTON_MESSAGE_BOX];
    void TearDown() override {
        bar_top = saved_bar;
        ui_layout = saved_layout;
        buttons[BUTTON_MESSAGE_BOX] = saved_message;
        editor_clear_selection();
        editor_set_selection_target(-1);
        touch_down = 0;
        wire_dragged = -1;
        pick_type_id = -1, pick_type = nullptr, pick_cell_index = -1;
    }
};

// A camera straight down: world (x, z) shows at screen point (10x, 10z).
static void top_view() {
    screen_width = screen_height = 1000;
    memset(view_projection, 0, sizeof(float) * 16);
    view_projection[0] = 0.02f, view_projection[12] = -1;
    view_projection[9] = -0.02f, view_projection[13] = 1;
    view_projection[15] = 1;
    camera.pitch = 1.2f;
    bar_top = 1000;  // the editor's bars at the foot lie below the screen: the whole view shows
    ui_layout.corner_left_x = ui_layout.corner_left_y = ui_layout.corner_right_y = -1000;  // and its corner
    ui_layout.corner_right_x = 2000;                                                        // buttons above it
}

static void touch_at(float x, float z) {
    touch_ray[0][0] = touch_ray[1][0] = x;
    touch_ray[0][2] = touch_ray[1][2] = z;
    touch_ray[0][1] = 10, touch_ray[1][1] = -10;
    touch_x = 10 * x, touch_y = 10 * z;
    touch_down = 1;
}

static void open_level(int level, int selected_cell) {
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    app_state = 0;
    editor_set_selection_target(level);
    editor_clear_selection();
    if (selected_cell >= 0) editor_select_cell(level, selected_cell);
    editor_relink();
    wire_refresh_world_positions();
    pick_type_id = -1, pick_type = nullptr, pick_cell_index = -1;
}

static int terminal(int level, FixtureEnd e) {
    return wire_find_terminal(level, fixture_cell(level, e.x, e.y, e.z), e.port);
}

static int stub_from(int t) {
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].stored_index < 0 && (script_wires[w].terminal_a == t || script_wires[w].terminal_b == t))
            return w;
    return -1;
}

// Drags wire w's free end to world point (x, z) and returns the terminal it ends on.
static int drag_to(int w, float x, float z, bool release = true) {
    wire_begin_drag(w);
    touch_at(x, z);
    wire_drag_update();
    int end = wire_drag_moves_a ? script_wires[w].terminal_a : script_wires[w].terminal_b;
    if (release) {
        touch_down = 0;
        wire_drag_update();
        wire_end_drag();
    }
    return end;
}

static void point_of(int t, float *x, float *z) {
    *x = script_terminals[t].world_pos[0];
    *z = script_terminals[t].world_pos[2];
}

TEST_F(WireEdit, DataInputsTakeOneWireAndBeforeTakesMany) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_place(level, SB_F_NEG_F, 8, 0, 0);
    fixture_place(level, SB_NUMBER_F, 0, 0, 4);
    fixture_place(level, SB_F_NEG_F, 8, 0, 4);
    fixture_wire(level, at(0, 0, 0, SB_NUMBER_F, 0), at(8, 0, 0, SB_F_NEG_F, 0));
    open_level(level, fixture_cell(level, 0, 0, 4));
    int out = terminal(level, at(0, 0, 4, SB_NUMBER_F, 0));
    int taken = terminal(level, at(8, 0, 0, SB_F_NEG_F, 0));
    ASSERT_GE(out, 0);
    ASSERT_GE(taken, 0);
    EXPECT_EQ(script_terminals[out].role, 2);
    EXPECT_TRUE(script_terminals[out].selected);
    int stub = stub_from(out);
    ASSERT_GE(stub, 0) << "the selected Number offers a stub";
    EXPECT_EQ(script_wires[stub].role, 2);

    // The handle sits at the stub's free end; the drag from it is refused by the wired input.
    wire_update_handles();
    ASSERT_FALSE(std::isnan(script_wires[stub].handle_x));
    touch_x = script_wires[stub].handle_x, touch_y = script_wires[stub].handle_y;
    EXPECT_EQ(wire_pick_nearest(), stub);
    float x, z;
    point_of(taken, &x, &z);
    EXPECT_EQ(drag_to(stub, x, z), -1) << "a second data wire into one input";
    EXPECT_EQ(block_types[level].wire_count, 1);

    // The free Negate takes it, and the wire is stored.
    open_level(level, fixture_cell(level, 0, 0, 4));
    out = terminal(level, at(0, 0, 4, SB_NUMBER_F, 0));
    int free_in = terminal(level, at(8, 0, 4, SB_F_NEG_F, 0));
    point_of(free_in, &x, &z);
    EXPECT_EQ(drag_to(stub_from(out), x + 1.5f, z), free_in) << "snapped from 15 points away";
    EXPECT_EQ(block_types[level].wire_count, 2);
    int16_t ca[3] = {0, 0, 4}, cb[3] = {8, 0, 4};
    EXPECT_GE(block_find_wire(level, ca, catalog_terminals.position[SB_NUMBER_F][0], cb,
                              catalog_terminals.position[SB_F_NEG_F][0]),
              0);

    // Two Execute wires into one Before.
    fixture_real_catalog();
    level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_EF_SET_VAR_E, 0, 0, 8);
    fixture_place(level, SB_EF_SET_VAR_E, 4, 0, 8);
    fixture_place(level, SB_EF_SET_VAR_E, 2, 0, 2);
    fixture_wire(level, at(0, 0, 8, SB_EF_SET_VAR_E, 2), at(2, 0, 2, SB_EF_SET_VAR_E, 0));
    open_level(level, fixture_cell(level, 4, 0, 8));
    int after = terminal(level, at(4, 0, 8, SB_EF_SET_VAR_E, 2));
    int before = terminal(level, at(2, 0, 2, SB_EF_SET_VAR_E, 0));
    ASSERT_GE(stub_from(after), 0);
    point_of(before, &x, &z);
    EXPECT_EQ(drag_to(stub_from(after), x, z), before);
    EXPECT_EQ(block_types[level].wire_count, 2);
    EXPECT_EQ(script_terminals[terminal(level, at(2, 0, 2, SB_EF_SET_VAR_E, 0))].wire_count, 2);
}

TEST_F(WireEdit, ObjectReferencesGoOnThePlusXFaceOfBlocksWithColliders) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_EO_INSPECT_E, 0, 0, 8);
    fixture_place(level, 1, 6, 0, 8);
    open_level(level, fixture_cell(level, 0, 0, 8));
    int input = terminal(level, at(0, 0, 8, SB_EO_INSPECT_E, 1));
    ASSERT_GE(input, 0);
    int stub = stub_from(input);
    ASSERT_GE(stub, 0);
    pick_type_id = (int16_t)level;
    pick_type = &block_types[level];
    pick_cell_index = fixture_cell(level, 6, 0, 8);
    pick_cell[0] = 6, pick_cell[1] = 0, pick_cell[2] = 8;
    int end = drag_to(stub, 6.3f, 8.5f, false);
    ASSERT_GE(end, 0);
    const ScriptTerminal &ref = script_terminals[end];
    EXPECT_STREQ(ref.name, "obj_ref");
    EXPECT_EQ(ref.object_ref, 1);
    EXPECT_EQ(ref.side, 0);
    EXPECT_EQ(ref.port[0], 7) << "moved to the block's +x face";
    EXPECT_EQ(ref.port[1], 7);
    EXPECT_EQ(ref.port[2], 4);

    // The same block without a collider takes no reference.
    block_types[1].kind = BLOCK_KIND_NO_COLLIDER;
    wire_drag_update();
    EXPECT_EQ(script_wires[stub].terminal_a, -1);
    for (int i = 0; i < script_terminal_count; i++) EXPECT_EQ(script_terminals[i].object_ref, 0) << i;
    touch_down = 0;
    wire_end_drag();
    EXPECT_EQ(block_types[level].wire_count, 0);
    block_types[1].kind = BLOCK_KIND_NORMAL;
}

TEST_F(WireEdit, HandlesArePickedStrictlyWithin20Points) {
    script_wire_count = 0;
    const float handles[][2] = {{120, 100}, {100, 119.99f}, {80, 100}};
    for (const auto &h : handles) {
        int w = wire_alloc();
        script_wires[w].handle_x = h[0], script_wires[w].handle_y = h[1];
    }
    touch_x = 100, touch_y = 100;
    EXPECT_EQ(wire_pick_nearest(), 1);
    script_wires[1].handle_y = 120;
    EXPECT_EQ(wire_pick_nearest(), -1) << "exactly 20 points away";
    script_wires[0].handle_x = script_wires[2].handle_x = 110;
    script_wires[2].handle_x = 90;
    EXPECT_EQ(wire_pick_nearest(), 0) << "of equal distances the earlier wire";
    script_wire_count = 0;
}

// A hand under the pause or play button in a top corner, or under a message, is neither shown nor
// picked: a press there is the button's. Beside them it is both.
TEST_F(WireEdit, AHandUnderATopButtonIsNeitherShownNorPicked) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 4);
    open_level(level, fixture_cell(level, 0, 0, 4));
    int stub = stub_from(terminal(level, at(0, 0, 4, SB_NUMBER_F, 0)));
    ASSERT_GE(stub, 0);
    wire_update_handles();
    const float hx = script_wires[stub].handle_x, hy = script_wires[stub].handle_y;
    ASSERT_FALSE(std::isnan(hx));
    const struct {
        const char *what;
        float corner_left, corner_right;  // the corners' x, 30 points above the hand; a press 45 past them is theirs
        bool message;                     // shown across the hand
        bool shown;
    } CASES[] = {{"clear of both", hx - 66, hx + 66, false, true},
                 {"under the pause button", hx - 50, hx + 100, false, false},
                 {"under the play button", hx - 100, hx + 50, false, false},
                 {"under a message", hx - 100, hx + 100, true, false}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        ui_layout.corner_left_y = ui_layout.corner_right_y = hy - 30;
        ui_layout.corner_left_x = c.corner_left, ui_layout.corner_right_x = c.corner_right;
        Button &m = buttons[BUTTON_MESSAGE_BOX];
        m.state = c.message ? 3 : 0, m.shape = 0, m.scale = m.alpha = 1;
        const float across[4] = {0, hy - 5, 1000, hy + 30};
        memcpy(m.screen_rect, across, sizeof across);
        wire_update_handles();
        EXPECT_EQ(!std::isnan(script_wires[stub].handle_x), c.shown);
        touch_x = hx, touch_y = hy;
        EXPECT_EQ(wire_pick_nearest(), c.shown ? stub : -1);
    }
}

// A wire dragged in the editor from a Number into a score block sets the score in a test play.
TEST_F(WireEdit, ADraggedWireIsPlayed) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 8);
    fixture_number(level, 0, 0, 8, 7);
    fixture_place(level, SB_EFF_SET_SCORE_E, 8, 0, 6);
    open_level(level, fixture_cell(level, 0, 0, 8));
    int out = terminal(level, at(0, 0, 8, SB_NUMBER_F, 0));
    int score = terminal(level, at(8, 0, 6, SB_EFF_SET_SCORE_E, 1));
    ASSERT_GE(out, 0);
    ASSERT_GE(score, 0);
    float x, z;
    point_of(score, &x, &z);
    ASSERT_EQ(drag_to(stub_from(out), x, z), score);
    ASSERT_EQ(block_types[level].wire_count, 1);

    editor_clear_selection();
    level_score = NAN;
    fixture_compile(level);
    fixture_tick();
    EXPECT_EQ(level_score, 7);
    script_teardown();
    playing = 0;
}

// A wire's end dragged in the editor while the device turns (the touch gone without a lift) stays
// as last shown: on the input it was shown on, or on none, whatever the turned screen lays under
// the finger's old point. Lifted there, the end goes to the input under the finger.
TEST_F(WireEdit, AWireDragATurnCutShortStaysJoinedAsShown) {
    struct Case {
        const char *name;
        int shown, under;  // 0 no input, 1 the first Negate, 2 the second
    } cases[] = {
        {"shown on one input, another under the finger", 1, 2},
        {"shown on none, an input under the finger", 0, 1},
    };
    for (const Case &c : cases) {
        for (int cancelled : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (cancelled ? ", cancelled" : ", lifted"));
            fixture_real_catalog();
            top_view();
            int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
            fixture_place(level, SB_NUMBER_F, 0, 0, 4);
            fixture_place(level, SB_F_NEG_F, 8, 0, 4);
            fixture_place(level, SB_F_NEG_F, 8, 0, 12);
            open_level(level, fixture_cell(level, 0, 0, 4));
            int out = terminal(level, at(0, 0, 4, SB_NUMBER_F, 0));
            const int16_t cells[3][3] = {{-1, -1, -1}, {8, 0, 4}, {8, 0, 12}};
            int inputs[3] = {-1, terminal(level, at(8, 0, 4, SB_F_NEG_F, 0)), terminal(level, at(8, 0, 12, SB_F_NEG_F, 0))};
            ASSERT_GE(inputs[1], 0);
            ASSERT_GE(inputs[2], 0);
            auto point = [&](int which, float *x, float *z) {
                if (which) point_of(inputs[which], x, z);
                else *x = 3, *z = 14;  // clear of every port
            };
            int stub = stub_from(out);
            ASSERT_GE(stub, 0);
            float x, z;
            wire_begin_drag(stub);
            app_state = APP_STATE_WIRE_DRAG;
            point(c.shown, &x, &z);
            touch_at(x, z);
            touch_cancelled = touch_released = 0;
            levelview_tick();
            ASSERT_EQ(app_state, APP_STATE_WIRE_DRAG);
            ASSERT_EQ(script_wires[stub].terminal_b, inputs[c.shown]);
            point(c.under, &x, &z);
            touch_at(x, z);
            touch_down = 0;
            touch_released = (uint8_t)!cancelled;
            touch_cancelled = (uint8_t)cancelled;
            levelview_tick();
            touch_cancelled = touch_released = 0;
            EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
            int joined = cancelled ? c.shown : c.under;
            const BlockType *l = &block_types[level];
            ASSERT_EQ(l->wire_count, joined ? 1 : 0);
            if (joined) {
                int16_t from[3] = {0, 0, 4};
                EXPECT_GE(block_find_wire(level, from, catalog_terminals.position[SB_NUMBER_F][0], cells[joined],
                                          catalog_terminals.position[SB_F_NEG_F][0]),
                          0)
                    << "the wire was joined to the other input";
            }
        }
    }
}

// A game played from the menu hides its wiring; once it is closed, a level opened in the editor
// offers its wires again.
TEST_F(WireEdit, TheEditorShowsWiresAfterAGamePlayedFromTheMenu) {
    fixture_real_catalog();
    fixture_documents("wire-edit");
    int played = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(played, 1, 6, 0, 8);  // an object, so the play hides the wiring
    std::string path = fixture_temp_path("played.blv");
    fixture_save_and_load(path);
    unlink(path.c_str());
    ASSERT_TRUE(playing);
    ASSERT_TRUE(wiring_hidden);
    session_stop_play();
    session_close_game();

    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 8);
    open_level(level, fixture_cell(level, 0, 0, 8));
    int out = terminal(level, at(0, 0, 8, SB_NUMBER_F, 0));
    ASSERT_GE(out, 0);
    EXPECT_GE(stub_from(out), 0) << "the selected Number offers a wire";
}

// Opens the level with a block of it open for editing inside and one block of that block's grid
// selected.
static void open_inside(int level, int level_cell, int inside_cell) {
    open_level(level, -1);
    editor_zoom_into(level_cell, 1);
    int z = editor_zoom.type_id;
    editor_set_selection_target(z);
    editor_clear_selection();
    editor_select_cell(z, inside_cell);
    editor_relink();
    wire_refresh_world_positions();
}

// Points the pick at a cell of the level, as the touch does when it meets that cell's block.
static void pick_level_cell(int level, int x, int y, int z) {
    pick_type_id = (int16_t)level;
    pick_type = &block_types[level];
    pick_cell_index = fixture_cell(level, x, y, z);
    pick_cell[0] = (int16_t)x, pick_cell[1] = (int16_t)y, pick_cell[2] = (int16_t)z;
}

static int declarations(int type) {
    int n = 0;
    for (int s = 0; s < block_types[type].setting_count; s++) n += block_types[type].settings[s].type > 6;
    return n;
}

// A wire dragged from a Number inside a custom block onto that block where it stands in the level
// gives the block a Number port: the wire and the declaration outlive the rebuild, a save and a
// load, and the level reads the Number through the new port.
TEST_F(WireEdit, AWireOntoTheOpenedBlockGivesItAPort) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    int custom = fixture_type(4, 1, 4, BLOCK_KIND_NORMAL);
    fixture_place(custom, SB_NUMBER_F, 0, 0, 0);
    fixture_number(custom, 0, 0, 0, 7);
    fixture_place(level, custom, 2, 0, 2);
    fixture_place(level, SB_EFF_SET_SCORE_E, 8, 0, 6);
    open_inside(level, fixture_cell(level, 2, 0, 2), fixture_cell(custom, 0, 0, 0));
    ASSERT_EQ(editor_zoom.type_id, custom);
    int out = wire_find_terminal(custom, fixture_cell(custom, 0, 0, 0), catalog_terminals.position[SB_NUMBER_F][0]);
    ASSERT_GE(out, 0);
    int stub = stub_from(out);
    ASSERT_GE(stub, 0);

    // Onto the block's top in the level: a temporary port of the block itself, in its +x wall.
    pick_level_cell(level, 2, 0, 2);
    int end = drag_to(stub, 2.5f, 2.55f, false);
    ASSERT_GE(end, 0) << "a port made on the opened block";
    const ScriptTerminal &t = script_terminals[end];
    EXPECT_STREQ(t.name, "temp_port");
    EXPECT_EQ(t.owner_type, custom);
    EXPECT_EQ(t.cell, -1);
    EXPECT_EQ(t.self_port, 1);
    EXPECT_EQ(t.port[0], 7);
    EXPECT_EQ(t.port[1], 7);
    EXPECT_EQ(t.port[2], 4);
    EXPECT_GE(t.object, 0) << "drawn on the block in the level";
    touch_down = 0;
    wire_drag_update();
    wire_end_drag();

    // The release stored the wire and declared the port, named after its type.
    const int16_t port[3] = {7, 7, 4};
    ASSERT_EQ(block_types[custom].wire_count, 1);
    const BlockSetting *d = block_find_terminal(custom, port);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, WIRE_TYPE_NUMBER + 6);
    EXPECT_STREQ(d->value.text, "Number");
    editor_relink();
    editor_relink();
    EXPECT_EQ(block_types[custom].wire_count, 1) << "kept by the rebuilds";
    int own = wire_find_terminal(custom, -1, port);
    ASSERT_GE(own, 0);
    EXPECT_STREQ(script_terminals[own].name, "in_out");
    EXPECT_EQ(script_terminals[own].wire_count, 1);
    int outside = wire_find_terminal(level, fixture_cell(level, 2, 0, 2), port);
    ASSERT_GE(outside, 0) << "the level sees the block's new port";
    EXPECT_EQ(script_terminals[outside].side, 0);

    // The level wires the port into the score, is saved, loaded and played.
    editor_zoom_reset();
    editor_relink();
    int16_t cell_a[3] = {2, 0, 2}, cell_b[3] = {8, 0, 6};
    block_add_wire(level, cell_a, port, cell_b, catalog_terminals.position[SB_EFF_SET_SCORE_E][1]);
    editor_clear_selection();
    std::string path = fixture_temp_path("port_inside.blv");
    fixture_documents("wire-edit");
    fixture_save_and_load(path);
    unlink(path.c_str());
    int loaded_level = edit_level_id, loaded_custom = -1;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++)
        if (block_types[id].kind == BLOCK_KIND_NORMAL && block_find_terminal(id, port)) loaded_custom = id;
    ASSERT_GE(loaded_custom, 0) << "the declaration was saved";
    EXPECT_EQ(block_types[loaded_custom].wire_count, 1) << "the inside wire was saved";
    EXPECT_EQ(block_types[loaded_level].wire_count, 1);
    level_score = NAN;
    fixture_compile(loaded_level);
    fixture_tick();
    EXPECT_EQ(level_score, 7) << "the Number reached the score through the block's port";
    session_stop_play();
    session_close_game();
}

// The port of the opened block goes when its last wire does; a wire onto an own block inside it
// declares that block's port, which a rebuild keeps.
TEST_F(WireEdit, DeclarationsFollowTheWiresMadeInside) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    int custom = fixture_type(8, 1, 8, BLOCK_KIND_NORMAL);
    int inner = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    fixture_place(custom, SB_NUMBER_F, 0, 0, 0);
    fixture_place(custom, inner, 4, 0, 4);
    fixture_declare_port(custom, 7, 7, 4, WIRE_TYPE_NUMBER);
    fixture_wire(custom, at(0, 0, 0, SB_NUMBER_F, 0), own_port(7, 7, 4));
    fixture_place(level, custom, 2, 0, 2);
    open_inside(level, fixture_cell(level, 2, 0, 2), fixture_cell(custom, 0, 0, 0));
    int out = wire_find_terminal(custom, fixture_cell(custom, 0, 0, 0), catalog_terminals.position[SB_NUMBER_F][0]);
    ASSERT_GE(out, 0);
    int wire = -1;
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].terminal_a == out && script_wires[w].stored_index >= 0) wire = w;
    ASSERT_GE(wire, 0);
    ASSERT_EQ(declarations(custom), 1);

    // The wire's end moves from the block's port onto the own block inside it, seen from above
    // in the opened block's grid.
    pick_type_id = (int16_t)custom;
    pick_type = &block_types[custom];
    pick_cell_index = fixture_cell(custom, 4, 0, 4);
    pick_cell[0] = 4, pick_cell[1] = 0, pick_cell[2] = 4;
    const float *origin = editor_zoom.view_position;
    int end = drag_to(wire, origin[0] + 4.5f, origin[2] + 4.3f, false);
    ASSERT_GE(end, 0);
    EXPECT_EQ(script_terminals[end].cell, fixture_cell(custom, 4, 0, 4));
    touch_down = 0;
    wire_drag_update();
    wire_end_drag();
    EXPECT_EQ(declarations(custom), 0) << "the opened block's port has no wire left";
    ASSERT_EQ(declarations(inner), 1) << "the own block inside got the port";
    EXPECT_EQ(block_types[custom].wire_count, 1);
    editor_relink();
    EXPECT_EQ(block_types[custom].wire_count, 1) << "the wire onto the inner block outlives the rebuild";
    editor_zoom_reset();
    editor_relink();
}

// A wire from a Number inside the opened block, dragged onto the block where it stands in the
// level, makes an output port on the face the touch meets: the -z face when it meets that face,
// else the +x face. Touches near the block's corners, where a voxel lies on two faces, put the
// port on the touched face all the same, never on the other face or an input side.
TEST_F(WireEdit, APortOnACornerOfTheOpenedBlockTakesTheTouchedFace) {
    top_view();
    struct Case {
        const char *where;
        float from[3], to[3];  // the touch ray, in cells from the block's corner
        int side;              // the port's side seen from the level
    } cases[] = {
        {"top, middle", {0.5f, 2, 0.5f}, {0.5f, -1, 0.5f}, 0},
        {"top, +x +z corner", {0.97f, 2, 0.97f}, {0.97f, -1, 0.97f}, 0},
        {"top, +x -z corner", {0.97f, 2, 0.03f}, {0.97f, -1, 0.03f}, 0},
        {"-z face, middle", {0.5f, 0.5f, -2}, {0.5f, 0.5f, 1}, 3},
        {"-z face, -x corner", {0.03f, 0.5f, -2}, {0.03f, 0.5f, 1}, 3},
        {"-z face, +x corner", {0.97f, 0.5f, -2}, {0.97f, 0.5f, 1}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        fixture_real_catalog();
        int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
        int custom = fixture_type(4, 1, 4, BLOCK_KIND_NORMAL);
        fixture_place(custom, SB_NUMBER_F, 0, 0, 0);
        fixture_place(level, custom, 2, 0, 2);
        fixture_place(level, SB_EFF_SET_SCORE_E, 8, 0, 6);
        open_inside(level, fixture_cell(level, 2, 0, 2), fixture_cell(custom, 0, 0, 0));
        int out = wire_find_terminal(custom, fixture_cell(custom, 0, 0, 0), catalog_terminals.position[SB_NUMBER_F][0]);
        ASSERT_GE(out, 0);
        int stub = stub_from(out);
        ASSERT_GE(stub, 0);
        pick_level_cell(level, 2, 0, 2);
        wire_begin_drag(stub);
        for (int a = 0; a < 3; a++) {
            touch_ray[0][a] = c.from[a] + (a == 1 ? 0 : 2);
            touch_ray[1][a] = c.to[a] + (a == 1 ? 0 : 2);
        }
        touch_down = 1;
        wire_drag_update();
        touch_down = 0;
        wire_drag_update();
        wire_end_drag();
        ASSERT_EQ(block_types[custom].wire_count, 1) << "no port was made";
        int16_t port[3] = {-1, -1, -1};
        for (int s = 0; s < block_types[custom].setting_count; s++)
            if (block_types[custom].settings[s].type > 6) memcpy(port, block_types[custom].settings[s].position, sizeof port);
        // On the touched face: the +x face's voxels have x 7, the -z face's z 0.
        EXPECT_EQ(c.side == 0 ? port[0] : port[2], c.side == 0 ? 7 : 0) << port[0] << "," << port[1] << "," << port[2];
        int outside = wire_find_terminal(level, fixture_cell(level, 2, 0, 2), port);
        ASSERT_GE(outside, 0);
        EXPECT_EQ(script_terminals[outside].side, c.side) << port[0] << "," << port[1] << "," << port[2];
        editor_zoom_reset();
        editor_clear_selection();
    }
}

// The panel of a selected own block names the port of its selected wire, whose index is a place
// in the editor's wire list, not among the level's stored wires; and after the wire's end is
// dragged and dropped again (the list rebuilt) it still names that port and lets it be renamed.
TEST_F(WireEdit, ThePanelNamesThePortOfTheSelectedWireAfterTheDrop) {
    fixture_real_catalog();
    top_view();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    int custom = fixture_type(4, 1, 4, BLOCK_KIND_NORMAL);
    block_types[custom].edit_state = EDIT_OWN;
    fixture_place(custom, SB_NUMBER_F, 0, 0, 0);
    fixture_declare_port(custom, 7, 7, 4, WIRE_TYPE_NUMBER);
    fixture_wire(custom, at(0, 0, 0, SB_NUMBER_F, 0), own_port(7, 7, 4));
    const int16_t port[3] = {7, 7, 4};
    snprintf(block_find_terminal(custom, port)->value.text, 16, "Alpha");
    // Other stored wires first, so that the port's wire is not the level's wire of its list place.
    for (int z : {8, 12}) {
        fixture_place(level, SB_NUMBER_F, 0, 0, z);
        fixture_place(level, SB_F_NEG_F, 8, 0, z);
        fixture_wire(level, at(0, 0, z, SB_NUMBER_F, 0), at(8, 0, z, SB_F_NEG_F, 0));
    }
    fixture_place(level, custom, 2, 0, 2);
    fixture_place(level, SB_EFF_SET_SCORE_E, 8, 0, 4);
    fixture_wire(level, at_port(2, 0, 2, 7, 7, 4), at(8, 0, 4, SB_EFF_SET_SCORE_E, 1));
    open_level(level, fixture_cell(level, 2, 0, 2));
    int out = wire_find_terminal(level, fixture_cell(level, 2, 0, 2), port);
    ASSERT_GE(out, 0);
    int wire = -1;
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].terminal_a == out && script_wires[w].stored_index >= 0) wire = w;
    ASSERT_GE(wire, 0);
    auto item = [](int kind) {
        for (int i = 0; i < panel_item_count; i++)
            if (panel_items[i].kind == kind) return &panel_items[i];
        return (PanelItem *)nullptr;
    };
    auto caption_and_field = [&](const char *name) {
        ASSERT_NE(item(PANEL_CAPTION), nullptr);
        EXPECT_STREQ(item(PANEL_CAPTION)->label, name);
        EXPECT_NE(item(PANEL_TEXT), nullptr) << "the own block's port takes a name";
    };

    // Picked up: the panel shows the port at once.
    int input = script_wires[wire].terminal_b;
    float x, z;
    point_of(input, &x, &z);
    wire_begin_drag(wire);
    editor_panel_build(nullptr);
    caption_and_field("Alpha");
    // Dropped back on the Set Score: the list is rebuilt, the panel still shows the port.
    touch_at(x, z);
    wire_drag_update();
    touch_down = 0;
    wire_drag_update();
    wire_end_drag();
    ASSERT_EQ(block_types[level].wire_count, 3);
    ASSERT_GE(editor_selection.wire, 0) << "the wire stays selected";
    caption_and_field("Alpha");
    const ScriptWire &kept = script_wires[editor_selection.wire];
    EXPECT_EQ(kept.owner_type, level);
    EXPECT_EQ(script_terminals[kept.terminal_a].cell, fixture_cell(level, 2, 0, 2));
    // The field edits that port's name.
    ASSERT_NE(item(PANEL_TEXT), nullptr);
    EXPECT_EQ(item(PANEL_TEXT)->text, block_find_terminal(custom, port)->value.text);
    editor_clear_selection();
}
