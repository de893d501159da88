/*
 * Tests the touch controls' layout and press logic on a 400 x 800 portrait screen, without
 * drawing. Each test fills script_controls as sensor blocks would, calls controls_layout once per
 * simulated tick, and reads back control_layouts and the press state. The fixture's layout helper
 * stamps each control as registered on the tick before, lays the controls out, then advances
 * play_tick_count, so every call stands for one tick. A test that skips that stamping sees the
 * control lapse. Fingers are written straight into touch_slots, and the next layout call picks
 * them up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "menus/session.h"
#include "runtime/script/controls.h"
#include "runtime/script/script.h"

// A portrait phone of 400 x 800 points; the corner anchors sit 20 points in.
class ControlsTest : public ::testing::Test {
  protected:
    // screenshot_run starts at 1 here; the halting test clears it partway through to check the
    // message path instead.
    void SetUp() override {
        screen_width = 400;
        screen_height = 800;
        screen_aspect = 2;
        portrait = 1;
        ui_layout.large_screen = 0;
        ui_layout.corner_left_x = ui_layout.corner_left_y = 20;
        ui_layout.corner_right_x = 380;
        ui_layout.corner_right_y = 20;
        screenshot_run = 1;
        script_halted.store(0);
        msgbox_hide();
        memset(touch_slots, 0, sizeof touch_slots);
        play_tick_count = 10;
        controls_init();
    }
    void TearDown() override {
        screenshot_run = 0;
        memset(touch_slots, 0, sizeof touch_slots);
    }
    // Registers controls as the sensor blocks of the previous tick did, then lays them out.
    void layout(std::initializer_list<std::pair<int, int>> controls) {
        int n = 0;
        for (auto [kind, style] : controls) {
            script_controls[n].kind = kind;
            script_controls[n].style = style;
            // The stamp is one tick back, so controls_layout treats the control as registered
            // during the tick just ended. The increment below keeps the next call's stamp one tick
            // back again.
            script_controls[n].registration_tick = play_tick_count - 1;
            n++;
        }
        controls_active = 1;
        controls_layout();
        play_tick_count++;
    }
    // The tests use these phases: 1 lands, 2 moves, 3 lifts and 0 empties the slot; raw is given
    // the same value.
    void finger(int slot, float x, float y, int phase, int raw) { touch_slots[slot] = TouchSlot{x, y, (int8_t)phase, (uint8_t)raw}; }
};

TEST_F(ControlsTest, LoneButtonTakesTheWholeWidth) {
    layout({{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}});
    const ControlLayout &l = control_layouts[0];
    EXPECT_TRUE(l.shown);
    EXPECT_EQ(l.icon, CONTROL_ICON_UP);
    // d is a quarter of the 400-point width, 100, and unit is a quarter of that, 25, so the centre
    // sits at 400 - 37.5 - 50 = 312.5.
    float d = 0.25f * 400, unit = d / 4;
    EXPECT_FLOAT_EQ(l.centre_x, 400 - 1.5f * unit - d / 2) << "at the right edge";
    // The lone button's hit area spans the full width, which the touch at x = 30 below checks.
    EXPECT_EQ(l.left, 0);
    EXPECT_EQ(l.right, 400);
    finger(0, 30, 600, 1, 1);  // far left, still this button's
    layout({{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}});
    EXPECT_TRUE(controls_is_pressed(0));
}

TEST_F(ControlsTest, LoneJoystickCentresAndReCentresWhereTheFingerLands) {
    layout({{CONTROL_JOYSTICK, 0}});
    // With d = 100 and unit = 25, the resting centre is (200, 675): mid-width and d + unit above
    // the bottom edge.
    float d = 100, unit = 25;
    EXPECT_EQ(control_layouts[0].centre_x, 200);
    EXPECT_EQ(control_layouts[0].centre_y, 800 - d - unit);
    finger(0, 60, 500, 1, 1);
    layout({{CONTROL_JOYSTICK, 0}});
    ASSERT_TRUE(controls_is_pressed(0));
    EXPECT_EQ(script_controls[0].centre[0], 60);
    EXPECT_EQ(script_controls[0].centre[1], 500);
    // The finger is dragged 300 points right, three radii out; the offset still stops at (100, 0).
    finger(0, 60 + 3 * d, 500, 2, 2);
    layout({{CONTROL_JOYSTICK, 0}});
    EXPECT_FLOAT_EQ(script_controls[0].offset[0], d) << "the stick stops at the radius";
    EXPECT_EQ(script_controls[0].offset[1], 0);
    // Lifting releases the stick, and its centre returns to the resting x of 200.
    finger(0, 60 + 3 * d, 500, 3, 3);
    layout({{CONTROL_JOYSTICK, 0}});
    EXPECT_FALSE(controls_is_pressed(0));
    EXPECT_EQ(script_controls[0].centre[0], 200);
}

// The play camera keeps the player's piece in the screen's middle. A lone stick at rest rings
// none of it: centred low on an upright or large screen, in the lower left corner of a short
// landscape one, and a finger anywhere across the width still takes it.
TEST_F(ControlsTest, ALoneStickAtRestLeavesTheScreensMiddleClear) {
    // Each case gives the screen size, whether the screen counts as large, and whether the stick
    // should rest at mid-width.
    const struct {
        int w, h, large;
        bool centred;
    } CASES[] = {{400, 800, 0, true},    {320, 568, 0, true},  {568, 320, 0, false}, {932, 430, 0, false},
                 {640, 360, 0, false},   {800, 480, 0, false}, {1280, 720, 1, true}, {1024, 600, 1, true}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        screen_width = c.w, screen_height = c.h;
        // screen_aspect is height over width, matching SetUp's 2 for 400 x 800.
        screen_aspect = (float)c.h / c.w;
        portrait = c.h > c.w;
        ui_layout.large_screen = c.large;
        controls_init();
        layout({{CONTROL_JOYSTICK, 0}});
        const ControlLayout &l = control_layouts[0];
        float d = controls_size, cx = c.w / 2.0f, cy = c.h / 2.0f;
        EXPECT_EQ(l.centre_x == cx, c.centred) << "at " << l.centre_x << ", " << l.centre_y;
        // The ring's outer edge and the piece (a sixth of the short side across) stay apart.
        float piece = std::fmin(c.w, c.h) / 12.0f;
        // For 400 x 800 the stick rests at (200, 675), which is 275 from the middle at (200, 400);
        // that distance must exceed the ring's 1.04 d plus the piece's 33.3-point radius.
        EXPECT_GT(std::hypot(l.centre_x - cx, l.centre_y - cy), 1.04f * d + piece)
            << "the ring at " << l.centre_x << ", " << l.centre_y << " of radius " << 1.04f * d << " rings the middle";
        EXPECT_TRUE(l.centre_x - 1.04f * d >= 0 && l.centre_y + 1.04f * d <= c.h) << "the ring runs off the screen";
        EXPECT_EQ(l.left, 0);
        EXPECT_EQ(l.right, c.w);
        finger(0, c.w - 10.0f, c.h - 10.0f, 1, 1);  // the far right corner
        layout({{CONTROL_JOYSTICK, 0}});
        EXPECT_TRUE(controls_is_pressed(0));
        // Emptying the slot keeps the next case's first layout from seeing a held finger.
        finger(0, 0, 0, 0, 0);
    }
}

TEST_F(ControlsTest, JoystickAndOneButtonShareTheScreen) {
    // The joystick comes first and keeps x below 200; the button goes in the right half with the
    // circle icon of the plain button style.
    layout({{CONTROL_JOYSTICK, 0}, {CONTROL_BUTTON, CONTROL_STYLE_BUTTON}});
    EXPECT_EQ(control_layouts[0].right, 200) << "the joystick keeps the left half";
    EXPECT_GE(control_layouts[1].centre_x, 200);
    EXPECT_EQ(control_layouts[1].icon, CONTROL_ICON_CIRCLE);
}

TEST_F(ControlsTest, TwoJoysticksAndAButtonHalt) {
    layout({{CONTROL_JOYSTICK, 0}, {CONTROL_JOYSTICK, 0}, {CONTROL_BUTTON, CONTROL_STYLE_BUTTON}});
    // With screenshot_run still 1 from SetUp, the unsupported mix halts the script and turns the
    // controls off.
    EXPECT_TRUE(script_halted.load());
    EXPECT_FALSE(controls_active);
    // With screenshot_run cleared and the halt reset, the same layout is checked for its message
    // text instead.
    screenshot_run = 0;
    script_halted.store(0);
    layout({{CONTROL_JOYSTICK, 0}, {CONTROL_JOYSTICK, 0}, {CONTROL_BUTTON, CONTROL_STYLE_BUTTON}});
    EXPECT_STREQ(msgbox_text, "Two joysticks + buttons are not supported");
}

TEST_F(ControlsTest, PressSlidesToTheNeighbourButNotOntoAJoystick) {
    auto two = {std::pair<int, int>{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}, {CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}};
    layout(two);
    EXPECT_EQ(control_layouts[0].right, 200);
    EXPECT_EQ(control_layouts[1].left, 200);
    finger(0, 100, 750, 1, 1);
    layout(two);
    EXPECT_TRUE(controls_is_pressed(0));
    // Moving to x = 300 crosses the split at 200, and the hand-over shows only on the second
    // layout after the move.
    finger(0, 300, 750, 2, 2);
    layout(two);  // slid off: the left button still holds it this tick
    layout(two);  // the right button takes it over
    EXPECT_FALSE(controls_is_pressed(0));
    EXPECT_TRUE(controls_is_pressed(1));

    auto mixed = {std::pair<int, int>{CONTROL_BUTTON, CONTROL_STYLE_BUTTON}, {CONTROL_JOYSTICK, 0}};
    // controls_reset(0) and the emptied slot drop the earlier press before the
    // button-then-joystick layout.
    controls_reset(0);
    finger(0, 0, 0, 0, 0);
    layout(mixed);
    // A landing at x = 350 presses control 0, the button, so the button sits on the right.
    finger(0, 350, 750, 1, 1);
    layout(mixed);
    ASSERT_TRUE(controls_is_pressed(0));
    // Sliding to x = 50 crosses to the joystick's side; two ticks pass, as the hand-over between
    // buttons needed.
    finger(0, 50, 600, 2, 2);
    layout(mixed);
    layout(mixed);
    EXPECT_FALSE(controls_is_pressed(1)) << "a held finger never grabs a joystick";
}

TEST_F(ControlsTest, TouchInThePauseCornerNeverPresses) {
    layout({{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}});
    // The touch lands 10 and 20 points from the left corner anchor at (20, 20), and the lone
    // button stays unpressed even though it spans the width.
    finger(0, 30, 40, 1, 1);
    layout({{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}});
    EXPECT_FALSE(controls_is_pressed(0));
}

TEST_F(ControlsTest, UnregisteredControlDisappears) {
    layout({{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}});
    finger(0, 300, 750, 1, 1);
    layout({{CONTROL_BUTTON, CONTROL_STYLE_DIRECTION}});
    ASSERT_TRUE(controls_is_pressed(0));
    // The control is still stamped with the earlier tick, now two ticks behind, so it is hidden
    // and its held press is dropped.
    play_tick_count++;  // a tick without registration
    controls_active = 1;
    controls_layout();
    EXPECT_FALSE(control_layouts[0].shown);
    EXPECT_FALSE(controls_is_pressed(0));
}
