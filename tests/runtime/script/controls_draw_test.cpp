// The on-screen controls as the player sees them: the four direction arrows, each of two strokes,
// and a held joystick's ring and knob.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/render.h"
#include "engine/render/render_fixture.h"
#include "engine/render/shading.h"
#include "golden_picture.h"
#include "menus/session.h"
#include "runtime/script/controls.h"

namespace {

const int W = 320, H = 200;

int brightness(const std::vector<uint8_t> &p, float x, float y) {
    const uint8_t *q = &p[4 * ((size_t)lroundf(y) * W + (size_t)lroundf(x))];
    return (q[0] + q[1] + q[2]) / 3;
}

TEST(ControlsDraw, ArrowsShowBothStrokesAndTheJoystickItsRingAndKnob) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    controls_init();
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    target.clear(0, 0, 0, 1);
    float m[16];
    test_screen_matrix((float)W, (float)H, m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    render_reset_batches();
    play_tick_count = 10;
    controls_active = 1;
    controls_unit = 24;
    controls_size = 40;
    const float arrow_x[4] = {40, 120, 200, 280}, arrow_y = 50;
    for (int i = 0; i < CONTROLS_CAPACITY; i++) {
        script_controls[i].kind = CONTROL_BUTTON;
        script_controls[i].pressed = 1;
        script_controls[i].centre[0] = arrow_x[i], script_controls[i].centre[1] = arrow_y;
        control_layouts[i] = ControlLayout{};
        control_layouts[i].shown = 1;
        control_layouts[i].icon = i;  // left, right, down, up
    }
    controls_draw();
    // Then a held joystick alone, its knob pushed right and up.
    for (int i = 1; i < CONTROLS_CAPACITY; i++) control_layouts[i].shown = 0;
    script_controls[0].kind = CONTROL_JOYSTICK;
    script_controls[0].centre[0] = 160, script_controls[0].centre[1] = 145;
    script_controls[0].offset[0] = 20, script_controls[0].offset[1] = -10;
    controls_draw();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    render_flush_textured(m);
    std::vector<uint8_t> px = target.read();
    controls_init();
    play_tick_count = 0;

    // Both strokes of every arrow: 0.75 of a unit long on each side of its tip's axis.
    float s = 0.75f * 24;
    for (int i = 0; i < 4; i++) {
        // Midpoints of the two strokes of an up arrow, turned like the icon.
        static const int TURNS[4] = {3, 1, 2, 0};
        float pts[2][2] = {{s / 2, 0}, {-s / 2, 0}};
        for (auto &p : pts) {
            for (int t = 0; t < TURNS[i]; t++) {
                float x = p[0];
                p[0] = -p[1];
                p[1] = x;
            }
            EXPECT_GT(brightness(px, arrow_x[i] + p[0], arrow_y + p[1]), 200)
                << "arrow " << i << " lacks a stroke at " << p[0] << ", " << p[1];
        }
        EXPECT_LT(brightness(px, arrow_x[i], arrow_y + (i == 3 ? 1 : i == 2 ? -1 : 0) * s), 60)
            << "arrow " << i << " is open between its strokes";
    }
    EXPECT_GT(brightness(px, 160 - 40, 145), 80) << "the ring";
    EXPECT_GT(brightness(px, 180, 135), 150) << "the knob";
    EXPECT_LT(brightness(px, 145, 160), 10) << "nothing between ring and knob";
    expect_golden_picture(px, W, H, "runtime/script/golden", "controls.png");
}

}  // namespace
