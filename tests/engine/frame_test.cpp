#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/app.h"
#include "engine/clock.h"
#include "engine/render/frame.h"
#include "engine/util.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "menus/menu.h"
#include "menus/session.h"

// Every render_frame fades a lingering touch ripple by 0.02: the number of frames drawn.
static void arm_ripple_counter() {
    show_touches = 1;
    touch_ripples[0].alpha = 0.9f;
}
static int frames_drawn() {
    show_touches = 0;
    return (int)lroundf((0.9f - touch_ripples[0].alpha) / 0.02f);
}

namespace {

const double TICK = 1.0 / 60.0;

// The frame driver on a stepped clock, without the rest of start-up.
class FrameDriver : public ::testing::Test {
protected:
    void SetUp() override {
        app_clock_set_manual(10000.25);
        app_state = 200;  // no handler: only the common tail runs
        playing = 0;
        tick_count = 0;
        clock_init();
        trusted_time_prev = -1;
        app_reset_frame_timer();
    }
    void TearDown() override { app_clock_set_wall(); }

    int frame_after(double interval) {
        app_clock_advance(interval);
        app_frame();
        return ticks_this_frame;
    }
};

TEST_F(FrameDriver, SixtyHertzRunsOneTickPerFrameEvenWithJitter) {
    const double intervals[] = {TICK, TICK, TICK + 0.004, TICK - 0.004, TICK + 0.0041, TICK, TICK - 0.0041};
    for (double interval : intervals) EXPECT_EQ(frame_after(interval), 1) << interval;
    EXPECT_EQ(tick_count, 7);
    EXPECT_EQ(step_accumulator, 0.0);  // snapped frames carry nothing over
}

TEST_F(FrameDriver, ThirtyHertzRunsTwoTicksOnceTheAverageSettles) {
    int ticks = 0;
    for (int i = 0; i < 3; i++) ticks += frame_after(2 * TICK);
    EXPECT_GE(ticks, 3);
    for (int i = 0; i < 10; i++) EXPECT_EQ(frame_after(2 * TICK), 2);
}

TEST_F(FrameDriver, AStallRunsAtMostFiveTicksPerFrame) {
    for (int i = 0; i < 4; i++) frame_after(TICK);
    // One frame of a whole second, then normal frames while the long interval is still averaged.
    EXPECT_EQ(frame_after(1.0), 5);
    EXPECT_EQ(frame_after(TICK), 5);
    EXPECT_EQ(frame_after(TICK), 5);
    EXPECT_EQ(frame_after(TICK), 5);
    EXPECT_EQ(frame_after(TICK), 1);
    EXPECT_LE(step_accumulator, 1.0 / 12.0);
}

TEST_F(FrameDriver, AfterAResetTheNextFrameRunsAtMostOneTick) {
    frame_after(TICK);
    app_clock_advance(30.0);  // long blocking work
    app_reset_frame_timer();
    EXPECT_EQ(frame_after(TICK), 1);
    EXPECT_EQ(frame_intervals[1], TICK);
}

// Each tick's matrices are made from the camera as that tick left it, for the level view or for
// the menu only; one frame is drawn after the ticks.
TEST_F(FrameDriver, FrameOrderInTheLevelViewAndInTheMenu) {
    screen_width = 400;
    screen_height = 800;
    camera_reset();
    frame_after(TICK);
    const float unset = -12345;
    app_state = 0;
    camera.distance = 20;
    camera.distance_change = 5;  // taken by the tick
    view_projection[0] = menu_view_projection[0] = unset;
    arm_ripple_counter();
    frame_after(TICK);
    EXPECT_EQ(frames_drawn(), 1);
    EXPECT_FLOAT_EQ(camera.distance, 25);
    float level_view[16];
    memcpy(level_view, view_projection, sizeof level_view);
    render_update_matrices((int)screen_width, (int)screen_height);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(level_view[i], view_projection[i]) << "made before the tick, " << i;
    EXPECT_EQ(menu_view_projection[0], unset) << "the menu's matrices were made in the level view";

    app_state = 200;
    view_projection[0] = menu_view_projection[0] = unset;
    arm_ripple_counter();
    frame_after(TICK);
    EXPECT_EQ(frames_drawn(), 1);
    EXPECT_NE(menu_view_projection[0], unset);
    EXPECT_EQ(view_projection[0], unset) << "the level view's matrices were made in the menu";
}

TEST_F(FrameDriver, OneRenderPerFrameAlsoWithoutTicks) {
    frame_after(0.001);  // still close enough to one tick
    arm_ripple_counter();
    int ticks = tick_count;
    EXPECT_EQ(frame_after(0.001), 0);
    EXPECT_EQ(frames_drawn(), 1);
    EXPECT_EQ(tick_count, ticks);
}

TEST_F(FrameDriver, TrustedClockSettlesAndFollowsTheLocalClock) {
    frame_after(TICK);
    EXPECT_EQ(trusted_time, -1);  // the offset is settled after this frame
    EXPECT_EQ(clock_offset, 0);
    frame_after(TICK);
    EXPECT_EQ(trusted_time, (int)app_clock());
}

TEST_F(FrameDriver, TrustedClockKeepsSixtySecondJumpsAndDropsSixtyOne) {
    frame_after(TICK);
    frame_after(TICK);
    ASSERT_NE(trusted_time, -1);
    int before = trusted_time;
    frame_after(60.0);
    EXPECT_EQ(trusted_time, before + 60);

    frame_after(61.0);  // the device clock set forward
    EXPECT_EQ(trusted_time, -1);
    frame_after(TICK);
    EXPECT_EQ(trusted_time, (int)app_clock());  // fetched again, follows the new clock
}

TEST_F(FrameDriver, AFetchStartsAtMostOncePerFiveSeconds) {
    frame_after(TICK);
    ASSERT_EQ(clock_offset, 0);
    double first_fetch_end = clock_next_fetch;
    // Dropped again within five seconds: no new fetch until the five seconds have passed.
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
    frame_after(TICK);
    EXPECT_EQ(clock_offset, CLOCK_OFFSET_NOT_SETTLED);
    EXPECT_EQ(clock_next_fetch, first_fetch_end);
    frame_after(5.0);
    EXPECT_EQ(clock_offset, 0);
}

TEST_F(FrameDriver, TheWorkerThreadSettlesTheOffsetOnTheWallClock) {
    app_clock_set_wall();
    app_reset_frame_timer();
    clock_init();
    trusted_time_prev = -1;
    for (int i = 0; i < 200 && trusted_time == -1; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        app_frame();
    }
    EXPECT_EQ(clock_offset, 0);
    EXPECT_NEAR(trusted_time, util_now(), 2.0);
}

TEST_F(FrameDriver, ASettlingWorkerDoesNotUndoAReset) {
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;  // the application resigned while the worker ran
    clock_settle_offset();
    EXPECT_EQ(clock_offset, CLOCK_OFFSET_NOT_SETTLED);
    clock_offset = CLOCK_OFFSET_FETCHING;
    clock_settle_offset();
    EXPECT_EQ(clock_offset, 0);
}

struct LayoutCase {
    float width, height;
    float kept_width, kept_height, aspect;
    int viewport[4];  // pixels
    float scale = 1;  // pixels per point
};

// What a window past 2.5:1 keeps stands in its middle, an equal strip bare at each side, where it
// stood at the top or left and the window's other side was left undrawn (the mouse's points start
// at the kept part's corner).
TEST(AppLayout, ExtremeAspectsAreClampedByShrinkingTheView) {
    const LayoutCase cases[] = {
        {1000, 3000, 1000, 2500, 2.5f, {0, 250, 1000, 2500}},
        {3000, 1000, 2500, 1000, 0.4f, {250, 0, 2500, 1000}},
        {390, 844, 390, 844, 844.0f / 390.0f, {0, 0, 390, 844}},
        // Two pixels a point: the viewport counts pixels.
        {1000, 3000, 1000, 2500, 2.5f, {0, 500, 2000, 5000}, 2},
        {3000, 1000, 2500, 1000, 0.4f, {500, 0, 5000, 2000}, 2},
    };
    for (const LayoutCase &c : cases) {
        app_ready = 1;
        screen_scale = c.scale;
        drawable_pixels[0] = (int)(c.width * c.scale), drawable_pixels[1] = (int)(c.height * c.scale);
        screen_width = c.width;
        screen_height = c.height;
        for (int &v : viewport) v = -1;
        app_layout();
        EXPECT_EQ(screen_width, c.kept_width);
        EXPECT_EQ(screen_height, c.kept_height);
        EXPECT_FLOAT_EQ(screen_aspect, c.aspect);
        for (int i = 0; i < 4; i++) EXPECT_EQ(viewport[i], c.viewport[i]) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(screen_offset[0], (c.width - c.kept_width) / 2) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(screen_offset[1], (c.height - c.kept_height) / 2) << c.width << "x" << c.height;
        EXPECT_EQ(portrait, c.kept_width <= c.kept_height);
        EXPECT_EQ(landscape, c.kept_width > c.kept_height);
    }
    screen_scale = 1;
    drawable_pixels[0] = drawable_pixels[1] = 0;
    app_ready = 0;
    screen_width = 10;
    app_layout();  // ignored while not ready
    EXPECT_EQ(screen_width, 10);
}

TEST(AppCancelTouches, AMenuTouchReturnsToTheIdleMenu) {
    app_state = APP_STATE_MENU_TOUCH;
    touch_slots[0] = {5, 5, 2, 2};
    touch_down = 1;
    app_cancel_touches();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(touch_slots[0].phase, 0);
    EXPECT_EQ(touch_slots[0].raw, 0);
    EXPECT_EQ(touch_down, 0);
}

}  // namespace
