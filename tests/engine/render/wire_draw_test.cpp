// A routed wire is drawn along its path in its type's colour, with a gap over a jumped cell.
#include <gtest/gtest.h>

#include <vector>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/layout.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "render_fixture.h"
#include "runtime/script/wire.h"
#include "runtime/script/wire_route.h"
#include "runtime/script/wiretype.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"

namespace {

// A 256-pixel screen looked at straight down, -z up the screen: world x and z 0..8 over it, 32
// pixels to a cell.
const int CELLS_SIZE = 256;
void look_down_on_cells() {
    screen_width = screen_height = CELLS_SIZE;
    memset(view_projection, 0, sizeof(float) * 16);
    view_projection[0] = 0.25f, view_projection[12] = -1;
    view_projection[9] = -0.25f, view_projection[13] = 1;
    view_projection[6] = -0.1f, view_projection[15] = 1;
}

TEST(WireDraw, ARoutedWireShowsAlongItsPathWithAGapOverAJump) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    const int size = CELLS_SIZE;
    gl_fixture::Target target(size, size);
    look_down_on_cells();
    camera.light_dir[0] = camera.light_dir[1] = camera.light_dir[2] = 0;
    editor_clear_selection();

    wire_init();
    int16_t port_a[3] = {14, 1, 3}, port_b[3] = {0, 1, 3};
    ScriptTerminal *a = &script_terminals[0], *b = &script_terminals[1];
    memset(a, 0, sizeof *a * 2);
    memcpy(a->port, port_a, sizeof port_a), memcpy(b->port, port_b, sizeof port_b);
    a->wire_type = b->wire_type = WIRE_TYPE_NUMBER;
    a->role = b->role = 2, a->object = b->object = -1, a->wire_count = b->wire_count = 1;
    b->side = 2;
    const float pa[3] = {1.4375f, 0.1875f, 2.4375f}, pb[3] = {7.0625f, 0.1875f, 2.4375f};
    memcpy(a->world_pos, pa, sizeof pa), memcpy(b->world_pos, pb, sizeof pb);
    script_terminal_count = 2;
    int w = wire_alloc();
    script_wires[w].terminal_a = 0, script_wires[w].terminal_b = 1;
    script_wires[w].role = 2, script_wires[w].route_state = 2;
    const int16_t corners[][3] = {{1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {5, 0, 2}, {6, 0, 2}, {7, 0, 2}};
    route_corner_count = 0, route_mark_count = 0;
    for (const auto &c : corners) memcpy(route_corners[route_corner_count++], c, sizeof c);
    script_wires[w].route_first_corner = 0, script_wires[w].route_last_corner = route_corner_count - 1;

    target.bind();
    target.clear(0, 0, 0, 1);
    glClear(GL_DEPTH_BUFFER_BIT);
    wire_draw_all();
    std::vector<unsigned char> pixels = target.read();
    auto at = [&](float x, float z) { return &pixels[((int)(z * 32) * size + (int)(x * 32)) * 4]; };
    auto is_wire = [](const unsigned char *p) { return p[0] < 40 && p[1] > 120 && p[2] > 140; };
    for (float x : {2.0f, 3.0f, 3.8f, 5.2f, 6.0f, 6.9f})
        EXPECT_TRUE(is_wire(at(x, 2.4375f))) << "on the path at x " << x;
    EXPECT_FALSE(is_wire(at(4.4375f, 2.4375f))) << "the gap over the jumped cell";
    EXPECT_FALSE(is_wire(at(4.0f, 4.0f)));
    EXPECT_FALSE(is_wire(at(2.0f, 2.8f))) << "the wire is thin";
    EXPECT_EQ(colour_batch.count, 0);
    wire_init();
}

// A port tab is pale on its sides and white on top; an object reference's wedge is full height at
// the face and runs out to an edge.
TEST(WireDraw, PortTabsAndWedgesHaveTheirShapes) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    const int size = 128;  // 64 pixels to a cell, the cell's centre in the middle
    gl_fixture::Target target(size, size);
    camera.light_dir[0] = camera.light_dir[1] = camera.light_dir[2] = 0;
    auto look = [&](bool from_top, void (*draw)()) {
        memset(view_projection, 0, sizeof(float) * 16);
        view_projection[0] = 1, view_projection[15] = 1;
        if (from_top) view_projection[9] = -1, view_projection[6] = -0.1f;   // x right, z down
        else view_projection[5] = 1, view_projection[10] = -0.1f;            // x right, y up
        target.clear(0, 0, 0, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        draw();
        render_flush_colour(view_projection);
        return target.read();
    };
    auto rgb = [&](const std::vector<uint8_t> &px, float x, float y) {
        const uint8_t *p = &px[((size_t)(size / 2 - y * 64) * size + (size_t)(size / 2 + x * 64)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // A tab on side 0: pushed 0.125 along +x, 0.0625 deep, 0.1 wide, 0.08 high.
    auto tab = [] {
        const float at[3] = {0, 0, 0};
        wire_mesh_add_port_tab(1, at, 0);
    };
    std::vector<int> top = rgb(look(true, tab), 0.125f, 0), side = rgb(look(false, tab), 0.125f, 0);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(top[c], 0.9f * 255, 4) << "white on top";
    EXPECT_NEAR(side[0], 0.8f * 0.8f * 255, 4) << "pale on its sides";
    EXPECT_NEAR(side[2], 0.8f * 0.9f * 255, 4);
    EXPECT_EQ(rgb(look(true, tab), 0, 0)[0], 0) << "pushed out of the face";

    auto wedge = [] {
        const float at[3] = {0, 0, 0}, colour[3] = {1, 0, 0}, half[3] = {0.0625f, 0.125f, 0.125f};
        wire_mesh_add_wedge(at, colour, half);
    };
    std::vector<uint8_t> side_view = look(false, wedge);
    EXPECT_GT(rgb(side_view, -0.05f, 0.1f)[0], 100) << "full height at the face";
    EXPECT_GT(rgb(side_view, 0.03f, 0)[0], 100) << "running out to the edge at half height";
    EXPECT_EQ(rgb(side_view, 0.05f, 0.1f)[0], 0) << "narrowing toward the edge";
    EXPECT_EQ(rgb(side_view, -0.01f, 0.1f)[0], 0) << "a slope from the face on, not steps";
    EXPECT_GT(rgb(look(true, wedge), 0.05f, 0.1f)[0], 100) << "as deep as the face from above";
}

// A wire that failed to route blinks a warning at its middle; where that middle lies at or just
// past the screen's edge the warning stands whole inside it, and elsewhere on its middle. The
// editor's bars (or palette) along the screen's foot between the side margins hide the level
// there, and so does the white outline they draw outside their edges: a warning partly under
// them stands on their outline's top edge, or beside them, and one wholly under them is not drawn.
// The pause and play buttons in the top corners take a press up to 45 points from their corner: a
// warning there stands below that, and one under a message is not drawn. Where the bars (an
// inventory open over the level) reach so near the screen's top that no warning fits above them,
// none is drawn (seed 104013 at 2385x1392: cut by the screen's top edge).
TEST(WireDraw, AFailedWiresWarningStandsWholeOnTheScreen) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    const int size = CELLS_SIZE;
    gl_fixture::Target target(size, size);
    look_down_on_cells();
    render_screen_matrix((float)size, (float)size, screen_matrix);
    editor_clear_selection();
    const int saved_tick = tick_count;
    const float saved_bar = bar_top;
    const UiLayout saved_layout = ui_layout;
    tick_count = 20;  // the warning's blink is on
    struct Case {
        float middle_x, middle_z;  // in cells: 0 is the screen's left (top) edge, 8 its right (bottom)
        float band;                // the bars' top, in pixels, between side margins of 32
        bool shown;
        float x_lo, x_hi, y_lo, y_hi;  // where the warning's centre may stand, in pixels
        bool palette = false;          // the painter's palette open over the bars (y: from its top)
        bool message = false;          // a message shown across the screen's middle
    } cases[] = {{0, 4, 256, true, 7.5f, 8.5f, 127, 129},
                 {-0.1f, 4, 256, true, 7.5f, 8.5f, 127, 129},
                 {8.1f, 4, 256, true, 247.5f, 248.5f, 127, 129},
                 {4, 4, 256, true, 127, 129, 127, 129},
                 {4, 6.1f, 200, true, 127, 129, 190, 191},        // its lower half on the bars
                 {4, 7, 200, false, 0, 0, 0, 0},                  // wholly under them
                 {0.5f, 7, 200, true, 15, 17, 223, 225},          // beside them, in the margin
                 {0.9f, 7, 200, true, 22, 23, 223, 225},          // its right half on them
                 {4, 0, 256, true, 127, 129, -10, -9, true},  // 3 pixels above the palette
                 {0, 0, 256, true, 7.5f, 8.5f, 72, 73},        // under the pause button: below it
                 {8.1f, 1, 256, true, 247.5f, 248.5f, 72, 73},  // under the play button
                 {4, 0.5f, 256, true, 127, 129, 15, 17},       // between them: where it is
                 {1.25f, 0, 70, false, 0, 0, 0, 0},             // no room between them and the bars
                 {4, 0.1f, 12, false, 0, 0, 0, 0},              // no room above a panel near the top
                 {4, -1, 256, false, 0, 0, 0, 0},               // wholly off the screen
                 {4, 4, 256, false, 0, 0, 0, 0, false, true}};  // under the message
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "middle at " << c.middle_x << ", " << c.middle_z);
        bar_top = c.band;
        ui_layout.margin_left = ui_layout.margin_right = c.band < size || c.palette ? 32 : 0;
        ui_layout.corner_left_x = ui_layout.corner_left_y = ui_layout.corner_right_y = 20;
        ui_layout.corner_right_x = size - 20;
        Button &message = buttons[BUTTON_MESSAGE_BOX];
        const Button saved_message = message;
        if (c.message) {
            message.state = 3, message.shape = 0, message.scale = message.alpha = 1;
            const float across[4] = {0, 100, (float)size, 150};
            memcpy(message.screen_rect, across, sizeof across);
        }
        if (c.palette) keyboard_open(9);
        float palette_top = keyboard_top();
        wire_init();
        ScriptTerminal *a = &script_terminals[0], *b = &script_terminals[1];
        memset(a, 0, sizeof *a * 2);
        a->wire_type = b->wire_type = WIRE_TYPE_NUMBER;
        a->role = b->role = 2, a->object = b->object = -1, a->wire_count = b->wire_count = 1;
        float z = c.palette ? (palette_top - 3) / 32 : c.middle_z;
        const float pa[3] = {c.middle_x - 1, 0.1875f, z}, pb[3] = {c.middle_x + 1, 0.1875f, z};
        memcpy(a->world_pos, pa, sizeof pa), memcpy(b->world_pos, pb, sizeof pb);
        script_terminal_count = 2;
        int w = wire_alloc();
        script_wires[w].terminal_a = 0, script_wires[w].terminal_b = 1;
        script_wires[w].role = 2, script_wires[w].route_state = 1;
        route_corner_count = 0, route_mark_count = 0;
        target.bind();
        target.clear(0, 0, 0, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        layout_start();
        wire_draw_all();
        std::vector<LayoutElement> drawn = layout_elements();
        layout_stop();
        if (c.palette) keyboard_close();
        message = saved_message;
        const LayoutElement *warning = nullptr;
        for (const LayoutElement &e : drawn)
            if (e.kind == LAYOUT_ICON && e.text == "icon 619") warning = &e;
        if (!c.shown) {
            EXPECT_FALSE(warning) << "a warning drawn under the bars or the message";
            continue;
        }
        ASSERT_TRUE(warning) << "no warning";
        float cx = warning->rect[0] + warning->rect[2] / 2, cy = warning->rect[1] + warning->rect[3] / 2;
        EXPECT_GE(warning->rect[0], 0);
        EXPECT_LE(warning->rect[0] + warning->rect[2], size);
        EXPECT_TRUE(cx >= c.x_lo && cx <= c.x_hi) << "centre x " << cx;
        float y_lo = c.palette ? palette_top + c.y_lo : c.y_lo, y_hi = c.palette ? palette_top + c.y_hi : c.y_hi;
        EXPECT_TRUE(cy >= y_lo && cy <= y_hi) << "centre y " << cy;
    }
    tick_count = saved_tick;
    bar_top = saved_bar;
    ui_layout = saved_layout;
    wire_init();
}

}  // namespace
