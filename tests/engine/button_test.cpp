#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "audio_probe.h"
#include "menus/menu.h"
#include "menus/session.h"

namespace {

void place(int id, float x0, float y0, float x1, float y1, float depth, uint8_t state) {
    Button &b = buttons[id];
    b.rect[0] = x0, b.rect[1] = y0, b.rect[2] = x1, b.rect[3] = y1;
    b.depth = depth;
    b.state = state;
    b.anim_dir = 0;
    memcpy(b.screen_rect, b.rect, sizeof b.rect);
}

// The first finger as the tick reads it from its slot: down at (x, y) a new press (or, `moved`,
// the held one gone there), `released` its lift at (x, y), neither no finger at all. Whether it
// went past the slop is the tick's own measure, the lift's place included.
void finger(bool down, float x, float y, bool moved = false, bool released = false) {
    if (down && !moved) app_reset_touches();
    TouchSlot &slot = touch_slots[0];
    slot.x = x;
    slot.y = y;
    if (down) slot.raw = moved ? 2 : 1;
    else if (released) slot.raw = 3;
    else if (slot.phase != 3) app_reset_touches();
    app_read_touches();
}

// Clicks of a sound queued since the last mix.
int clicks(int sound) {
    int n = 0;
    for (const AudioCommand &play : audio_probe_plays()) n += play.sound == sound;
    return n;
}

class Buttons : public ::testing::Test {
protected:
    void SetUp() override {
        screen_width = 1024;
        screen_height = 768;
        button_init();
        selected_game = -1;
        finger(false, 0, 0);
        audio_probe_start();
    }
    void TearDown() override { audio_probe_stop(); }
};

}  // namespace

TEST_F(Buttons, InitTable) {
    EXPECT_EQ(touched_button, -1);
    EXPECT_STREQ(buttons[0].label, "Return this when hit disabled element");
    EXPECT_STREQ(buttons[289].label, "OK");
    EXPECT_STREQ(buttons[288].label, "Cancel");
    EXPECT_STREQ(buttons[140].label, "\x18 Challenge \x19");
    EXPECT_EQ(buttons[98].icon, 580);
    EXPECT_EQ(buttons[96].label, nullptr);
    EXPECT_EQ(buttons[96].icon, 576);
    EXPECT_EQ(buttons[1].label, nullptr);
    EXPECT_EQ(buttons[1].icon, -1);
    for (const Button &b : buttons) {
        EXPECT_EQ(b.state, 0);
        EXPECT_EQ(b.shape, 1);
        EXPECT_EQ(b.depth, -90.0f);
        EXPECT_EQ(b.colour, 6);
        EXPECT_EQ(b.anim_tick, 20);
        EXPECT_EQ(b.scale, 1.0f);
        ASSERT_NE(b.anchor, nullptr);
        EXPECT_EQ(b.anchor[0], 0.0f);
    }
}

TEST_F(Buttons, SmallerDepthWinsWhateverTheIdOrder) {
    place(10, 0, 0, 200, 200, -50, 3);
    place(20, 50, 50, 150, 150, -80, 3);  // in front
    finger(true, 100, 100);
    button_handle_touch();
    EXPECT_EQ(touched_button, 20);
    EXPECT_EQ(buttons[20].state, 4);
    EXPECT_EQ(buttons[10].state, 3);

    // Front button earlier in id order: the later one behind is not pressed and, if it was,
    // returns to active.
    button_init();
    place(10, 50, 50, 150, 150, -80, 3);
    place(20, 0, 0, 200, 200, -50, 4);
    button_handle_touch();
    EXPECT_EQ(touched_button, 10);
    EXPECT_EQ(buttons[20].state, 3);
    EXPECT_EQ(buttons[10].state, 4);
}

// The message box is drawn over every button: a touch on it is its own, also where a button at
// its own depth (the progress bar, a dialog's OK) lies under it. Beside it the dialog's OK, drawn
// over the bars, keeps the touch; between the bars' buttons the first of equal depth keeps it.
TEST_F(Buttons, TheMessageBoxTakesATouchFromAButtonAtItsDepth) {
    place(270, 0, 0, 200, 200, -100, 3);
    place(280, 0, 0, 200, 200, -100, 3);
    place(289, 0, 0, 200, 200, -100, 3);
    place(BUTTON_MESSAGE_BOX, 50, 50, 150, 150, -100, 3);
    finger(true, 100, 100);
    button_handle_touch();
    EXPECT_EQ(touched_button, BUTTON_MESSAGE_BOX);
    EXPECT_EQ(buttons[280].state, 3);
    EXPECT_EQ(buttons[289].state, 3);
    finger(true, 20, 20);  // beside the box
    button_handle_touch();
    EXPECT_EQ(touched_button, 289);
    EXPECT_EQ(buttons[270].state, 3);
    EXPECT_EQ(buttons[280].state, 3);
    buttons[289].state = 0;
    button_handle_touch();
    EXPECT_EQ(touched_button, 270);
    EXPECT_EQ(buttons[280].state, 3);
}

// The dialogs' buttons are drawn after every other, over the dim: where one lies over a bar's
// button nearer by depth (a short window's question reaching down over the toolbar), the touch is
// the dialog's, active or not, and the bar's button is left unpressed. Beside the dialog the bar
// keeps it, and among the dialog's own buttons depth decides as anywhere.
TEST_F(Buttons, ADialogsButtonTakesATouchFromTheBarItIsDrawnOver) {
    place(268, 0, 100, 300, 200, -98, 3);                  // a toolbar button
    place(BUTTON_OK, 100, 0, 200, 150, -97, 3);            // the question's OK over its top
    place(BUTTON_CANCEL, 150, 120, 250, 300, -96, 3);      // a part behind OK
    struct Case {
        float x, y;
        int touched, bar_state;
    } cases[] = {
        {120, 120, BUTTON_OK, 3},   // OK over the bar
        {50, 150, 268, 4},          // the bar beside the dialog
        {180, 130, BUTTON_OK, 3},   // OK over Cancel over the bar
        {220, 170, BUTTON_CANCEL, 3},
    };
    for (const Case &c : cases) {
        buttons[268].state = buttons[BUTTON_OK].state = buttons[BUTTON_CANCEL].state = 3;
        finger(true, c.x, c.y);
        button_handle_touch();
        EXPECT_EQ(touched_button, c.touched) << c.x << "," << c.y;
        EXPECT_EQ(buttons[268].state, c.bar_state) << c.x << "," << c.y;
    }
    // An inert part of the dialog over an active bar button takes the touch without acting.
    buttons[BUTTON_OK].state = 2;
    buttons[268].state = 3;
    finger(true, 120, 120);
    button_handle_touch();
    EXPECT_EQ(touched_button, 0);
    EXPECT_EQ(buttons[268].state, 3);
}

TEST_F(Buttons, DisabledOrInertInFrontReportsZero) {
    place(10, 0, 0, 200, 200, -50, 3);
    place(30, 0, 0, 200, 200, -70, 1);
    finger(true, 10, 10);
    button_handle_touch();
    EXPECT_EQ(touched_button, 0);
    EXPECT_EQ(buttons[10].state, 3);
    buttons[30].state = 2;
    button_handle_touch();
    EXPECT_EQ(touched_button, 0);
    // A closing button takes the touch without acting too.
    buttons[30].state = 3;
    buttons[30].anim_dir = -1;
    button_handle_touch();
    EXPECT_EQ(touched_button, 0);
    // Edges: x0 and y0 inside, x1 and y1 outside.
    buttons[30].state = 0;
    finger(true, 200, 100);
    button_handle_touch();
    EXPECT_EQ(touched_button, -1);
    finger(true, 0, 199.5f);
    button_handle_touch();
    EXPECT_EQ(touched_button, 10);
}

TEST_F(Buttons, HeldReleasedThenClickOnTheTickAfter) {
    place(40, 0, 0, 100, 100, -90, 3);
    finger(true, 50, 50);
    for (int i = 0; i < 3; i++) {
        button_handle_touch();
        EXPECT_EQ(touched_button, 40);
        EXPECT_EQ(buttons[40].state, 4);
    }
    EXPECT_EQ(clicks(12), 0);
    finger(false, 50, 50, false, true);  // release tick
    button_handle_touch();
    EXPECT_EQ(touched_button, 40);
    EXPECT_EQ(buttons[40].state, 3);
    EXPECT_EQ(clicks(12), 0);
    finger(false, 50, 50);
    button_handle_touch();
    EXPECT_EQ(touched_button, -1);
    EXPECT_EQ(clicks(12), 1);
    button_handle_touch();
    EXPECT_EQ(clicks(12), 1);
}

// A finger that slid away loses the press, whether it slid while held or only on the tick it
// lifted (moved and lifted within one frame): no tap, no click.
TEST_F(Buttons, SlidingAwayLosesThePressWithoutClick) {
    for (bool on_the_lift : {false, true}) {
        SCOPED_TRACE(on_the_lift ? "slid on the lift" : "slid while held");
        button_init();
        audio_probe_mix();
        place(40, 0, 0, 100, 100, -90, 3);
        finger(true, 50, 50);
        button_handle_touch();
        EXPECT_EQ(touched_button, 40);
        if (!on_the_lift) {
            finger(true, 75, 50, true);  // moved past the slop
            button_handle_touch();
            EXPECT_EQ(touched_button, -1);
            EXPECT_EQ(buttons[40].state, 3);
        }
        finger(false, 75, 50, false, true);
        button_handle_touch();
        EXPECT_EQ(touched_button, -1);
        finger(false, 75, 50);
        button_handle_touch();
        EXPECT_TRUE(audio_probe_plays().empty());
    }
}

TEST_F(Buttons, ClickSoundsByButton) {
    // The option buttons click higher while their option is on.
    struct Case { int id; int sound; double pitch; } cases[] = {
        {96, 17, 0.75}, {97, 17, 0.75 + 0.25}, {258, 20, 0.5}, {253, -1, 0}, {257, -1, 0},
        {41, 12, 1}, {289, 12, 1},
    };
    music_on = 0;
    sound_on = 1;
    for (const Case &c : cases) {
        button_init();
        audio_probe_mix();
        place(c.id, 0, 0, 100, 100, -90, 3);
        finger(true, 10, 10);
        button_handle_touch();
        finger(false, 10, 10, false, true);
        button_handle_touch();
        finger(false, 10, 10);
        button_handle_touch();
        std::vector<AudioCommand> plays = audio_probe_plays();
        ASSERT_EQ(plays.size(), c.sound < 0 ? 0u : 1u) << c.id;
        for (const AudioCommand &play : plays) {
            EXPECT_EQ(play.sound, c.sound) << c.id;
            EXPECT_FLOAT_EQ(play.value, 1.0f) << c.id;
            EXPECT_FLOAT_EQ(play.pitch, (float)c.pitch) << c.id;
        }
    }
}

TEST_F(Buttons, MenuButtonsIgnoredWhileAGameIsSelected) {
    place(100, 0, 0, 100, 100, -90, 3);
    place(260, 200, 0, 300, 100, -90, 3);
    selected_game = 4;
    finger(true, 50, 50);
    button_handle_touch();
    EXPECT_EQ(touched_button, -1);
    EXPECT_EQ(buttons[100].state, 3);
    finger(true, 250, 50);
    button_handle_touch();
    EXPECT_EQ(touched_button, 260);
    selected_game = -1;
}

TEST_F(Buttons, PopInDelayAndPopOut) {
    place(50, 10, 10, 60, 60, -90, 3);
    button_pop_in(50, 10);
    ticks_this_frame = 1;
    for (int i = 1; i <= 10; i++) {
        button_animate();
        EXPECT_EQ(buttons[50].scale, 0.0f) << i;
    }
    button_animate();  // the 11th tick
    EXPECT_NEAR(buttons[50].scale, 0.22f, 0.01f);
    for (int i = 0; i < 30; i++) button_animate();
    EXPECT_EQ(buttons[50].anim_dir, 0);
    EXPECT_EQ(buttons[50].anim_tick, 20);
    EXPECT_NEAR(buttons[50].scale, 1.0f, 1e-5);

    // Pop-out keeps the button where it is while its anchor moves on.
    float anchor[2] = {100, 200};
    buttons[50].anchor = anchor;
    button_animate();
    EXPECT_EQ(buttons[50].screen_rect[0], 110.0f);
    button_pop_out(50);
    anchor[0] = 500;
    for (int i = 1; i <= 3; i++) {
        button_animate();
        EXPECT_EQ(buttons[50].state, 3) << i;
        EXPECT_EQ(buttons[50].screen_rect[0], 110.0f);
    }
    button_animate();
    EXPECT_EQ(buttons[50].state, 0);
    EXPECT_EQ(buttons[50].scale, 0.0f);
    // Popping out a hidden button does nothing.
    button_pop_out(50);
    EXPECT_EQ(buttons[50].anim_dir, 0);
}

TEST_F(Buttons, BounceCurveAndSeveralTicksPerFrame) {
    place(60, 0, 0, 10, 10, -90, 3);
    struct Case { int tick; float scale; } cases[] = {{4, 1}, {7, 1.27f}, {12, 1}, {20, 1}};
    for (const Case &c : cases) {
        button_pop_in(60, 0);
        ticks_this_frame = c.tick;
        button_animate();
        EXPECT_NEAR(buttons[60].scale, c.scale, 0.01f) << c.tick;
    }
    // Five ticks in one frame step the counter by five.
    button_pop_in(60, 0);
    ticks_this_frame = 5;
    button_animate();
    EXPECT_EQ(buttons[60].anim_tick, 5);
    ticks_this_frame = 1;
}

TEST_F(Buttons, ScaleZeroIsStillHit) {
    place(70, 0, 0, 100, 100, -90, 3);
    buttons[70].scale = 0;
    finger(true, 5, 5);
    button_handle_touch();
    EXPECT_EQ(touched_button, 70);
}

TEST_F(Buttons, PulseOnlyOnItsTicks) {
    tick_count = 91;
    button_pulse(80);
    EXPECT_EQ(buttons[80].anim_dir, 0);
    for (int t : {90, 100}) {
        button_init();
        tick_count = t;
        button_pulse(80);
        EXPECT_EQ(buttons[80].anim_tick, 10);
        EXPECT_EQ(buttons[80].anim_dir, 1);
        EXPECT_EQ(buttons[80].scale, 0.0f);
    }
    tick_count = 0;
}

TEST_F(Buttons, TextSizesAndOnScreen) {
    ui_layout.large_screen = 0;
    buttons[1].icon = -1;
    EXPECT_EQ(button_text_size(1), 16.0f);
    buttons[1].icon = 5;
    EXPECT_EQ(button_text_size(1), 24.0f);
    buttons[1].text_valign = 0;
    EXPECT_EQ(button_text_size(1), 12.0f);
    ui_layout.large_screen = 1;
    buttons[1].text_scale = 2;
    EXPECT_EQ(button_text_size(1), 30.0f);
    place(1, 0, 0, 100, 20, -90, 3);
    EXPECT_EQ(button_text_width(1), 40.0f);

    EXPECT_EQ(button_is_on_screen(1), 1);
    place(2, -100, 0, 0, 10, -90, 3);
    EXPECT_EQ(button_is_on_screen(2), 0);  // x1 must be above 0
    place(3, 1023, 767, 1100, 800, -90, 3);
    EXPECT_EQ(button_is_on_screen(3), 1);
    buttons[3].state = 0;
    EXPECT_EQ(button_is_on_screen(3), 0);
}

TEST_F(Buttons, SafeAreaAndCornerAnchors) {
    struct Case {
        float width, height;
        uint8_t landscape;
        float top[4], bottom[4];
        double score;
        float margin_top, margin_bottom, margin_right, corner_y;
    } cases[] = {
        // No notch: both corners at corner_left_x.
        {400, 800, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, NAN, 10, 10, 10, 20},
        {800, 1200, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 5, 40, 40, 40, 40},
        // A centre notch counts only while the level has a score of 0 or more.
        {400, 800, 0, {80, 0, 320, 44}, {120, 766, 280, 800}, NAN, 44, 34, 10, 20},
        {400, 800, 0, {80, 0, 320, 44}, {120, 766, 280, 800}, -1, 44, 34, 10, 20},
        {400, 800, 0, {80, 0, 320, 44}, {120, 766, 280, 800}, 0, 44, 34, 10, 44},
        // A notch on the left side.
        {400, 800, 0, {0, 0, 150, 30}, {0, 0, 0, 0}, NAN, 30, 10, 10, 30},
        // Landscape: the margin is half the width beyond the height.
        {1280, 720, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, NAN, 40, 40, 280, 40},
    };
    for (const Case &c : cases) {
        screen_width = c.width;
        screen_height = c.height;
        landscape = c.landscape;
        level_score = (float)c.score;
        ui_layout.large_screen = fminf(c.width, c.height) >= 600;
        button_set_safe_area(c.top, c.bottom);
        EXPECT_EQ(ui_layout.margin_top, c.margin_top) << c.width << " " << c.score;
        EXPECT_EQ(ui_layout.margin_bottom, c.margin_bottom) << c.width << " " << c.score;
        EXPECT_EQ(ui_layout.margin_right, c.margin_right) << c.width;
        EXPECT_EQ(ui_layout.margin_left, c.margin_right);
        EXPECT_EQ(ui_layout.corner_left_y, c.corner_y) << c.width << " " << c.score;
        EXPECT_EQ(ui_layout.corner_right_y, c.corner_y);
        EXPECT_EQ(ui_layout.corner_right_x, c.width - ui_layout.corner_left_x);
        EXPECT_EQ(ui_layout.bar_height, ui_layout.large_screen ? 60.0f : 48.0f);
    }
    level_score = NAN;
}

TEST_F(Buttons, ScreenClassOnADesktopHasNoNotch) {
    screen_width = 1280;
    screen_height = 720;
    landscape = 1;
    button_set_screen_class();
    EXPECT_EQ(ui_layout.large_screen, 1);
    EXPECT_EQ(ui_layout.spacing_small, 4.0f);
    EXPECT_EQ(ui_layout.spacing_large, 8.0f);
    EXPECT_EQ(notch_left + notch_right + notch_centre, 0.0f);
    EXPECT_EQ(ui_layout.corner_left_y, 40.0f);
}

TEST_F(Buttons, CornerHotZones) {
    screen_width = 400;
    screen_height = 800;
    landscape = 0;
    ui_layout.large_screen = 0;
    float zero[4] = {0, 0, 0, 0};
    button_set_safe_area(zero, zero);
    EXPECT_EQ(button_corner_size(), 45.0f);
    finger(true, 64, 64);
    EXPECT_EQ(button_touch_in_top_left(), 1);
    finger(true, 65, 64);
    EXPECT_EQ(button_touch_in_top_left(), 0);
    finger(true, 336, 10);
    EXPECT_EQ(button_touch_in_top_right(), 1);
    finger(true, 335, 10);
    EXPECT_EQ(button_touch_in_top_right(), 0);

    memset(touch_slots, 0, sizeof touch_slots);
    touch_slots[0] = {390, 10, 0, 0};  // idle slots do not count
    touch_slots[1] = {10, 10, 2, 2};
    touch_slots[2] = {390, 20, 1, 1};
    EXPECT_EQ(button_touch_slot_in_top_right(), 1);
    touch_slots[2].phase = 0;
    EXPECT_EQ(button_touch_slot_in_top_right(), 0);
    memset(touch_slots, 0, sizeof touch_slots);
}
