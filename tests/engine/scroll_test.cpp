/*
 * Tests a fixed pool of scroll handles, each holding a value, velocity, limits, scale and optional
 * paging. Gestures are fed as begin_drag, drag samples, per-tick scroll_update calls and a
 * release, and the tests then read velocity, value, limits and resting value. Snaps, wheel input
 * and direct value settings drive the same handles. Each test rebuilds the pool through
 * scroll_reset_all, so handle numbers start again from 0 and no state carries over. Calls on the
 * -1 that a full pool returns, and non-finite inputs, are checked to leave real handles intact and
 * finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/scroll.h"

namespace {

// Clearing the pool first means the returned handle is always 0. The two trailing arguments, the
// paging values, are left at zero here, and only the paged test sets them.
int fresh(float min, float max) {
    scroll_reset_all();
    int h = scroll_alloc();
    scroll_set_range(h, min, max, 0, 0);
    return h;
}

}  // namespace

// Handles come out in index order, each starting at scale 1. Once all SCROLL_HANDLE_COUNT are
// taken, every further call returns -1.
TEST(Scroll, PoolOf54ThenMinusOne) {
    scroll_reset_all();
    for (int i = 0; i < SCROLL_HANDLE_COUNT; i++) {
        EXPECT_EQ(scroll_alloc(), i);
        EXPECT_EQ(scroll_get_scale(i), 1.0f);
    }
    EXPECT_EQ(scroll_alloc(), -1);
    EXPECT_EQ(scroll_alloc(), -1);
    // A caller that kept the -1 must not corrupt real handles.
    scroll_set_value(0, 0, 5);
    // Calls on handle -1 must be ignored: handle 0 keeps its 5, and reads on -1 give 0.
    scroll_set_value(-1, 0, 99);
    scroll_update(-1);
    scroll_begin_drag(-1, 3);
    EXPECT_EQ(scroll_get_value(0), 5.0f);
    EXPECT_EQ(scroll_get_value(-1), 0.0f);
}

// A press with no drag samples leaves nothing to average, so release gives zero velocity and the
// value stays at 42.
TEST(Scroll, TapWithoutMovementKeepsValueAndVelocity) {
    int h = fresh(-1000, 1000);
    scroll_set_value(h, 0, 42);
    scroll_begin_drag(h, 100);
    scroll_update(h);
    scroll_update(h);
    scroll_release(h, 0);
    EXPECT_EQ(scroll_get_velocity(h), 0.0f);
    scroll_update(h);
    EXPECT_EQ(scroll_get_value(h), 42.0f);
    EXPECT_TRUE(scroll_is_resting(h));
}

TEST(Scroll, FirstMoveOnlyStartsTheDrag) {
    int h = fresh(-1000, 1000);
    scroll_begin_drag(h, 0);
    scroll_update(h);
    // The drag to 30 is the first sample after begin_drag, so it only sets the starting point and
    // the value stays at 0.
    scroll_drag(h, 30);
    EXPECT_EQ(scroll_get_value(h), 0.0f);
    scroll_update(h);
    scroll_release(h, 0);
    // Two samples, both 0: the fling velocity is their difference.
    EXPECT_EQ(scroll_get_velocity(h), 0.0f);

    // Later moves follow the finger (scale -1 inverts) and the fling is the mean step.
    scroll_set_scale(h, -1);
    scroll_begin_drag(h, 0);
    scroll_drag(h, 0);
    // Six samples, each 10 past the last, with scale -1 move the value 10 down per step, 60 in
    // all. The mean step of 10, times -1, is the fling velocity of -10.
    for (int i = 1; i <= 6; i++) {
        scroll_drag(h, (float)(10 * i));
        scroll_update(h);
    }
    EXPECT_EQ(scroll_get_value(h), -60.0f);
    scroll_release(h, 0);
    EXPECT_FLOAT_EQ(scroll_get_velocity(h), -10.0f);
}

TEST(Scroll, DraggingPastMaxMovesAtHalfSpeed) {
    int h = fresh(0, 100);
    scroll_set_value(h, 0, 100);
    scroll_begin_drag(h, 0);
    scroll_drag(h, 0);
    // From max 100, a 10-unit move past the limit adds only 5, giving 105.
    scroll_drag(h, 10);
    EXPECT_FLOAT_EQ(scroll_get_value(h), 105.0f);
    scroll_drag(h, 0);  // back inside moves at full speed
    EXPECT_FLOAT_EQ(scroll_get_value(h), 95.0f);
}

TEST(Scroll, SnapBackGlidesToDragStart) {
    int h = fresh(-10000, 10000);
    scroll_set_value(h, 0, 20);
    scroll_begin_drag(h, 0);
    scroll_drag(h, 0);
    scroll_drag(h, 100);
    EXPECT_FLOAT_EQ(scroll_get_value(h), 120.0f);
    // Releasing with 1 sets the resting value to the drag's start, 20, not the 120 reached. About
    // 600 updates glide the value back to within 0.01 of it.
    scroll_release(h, 1);
    EXPECT_NEAR(scroll_resting_value(h), 20.0f, 1e-3);
    for (int i = 0; i < 600; i++) scroll_update(h);
    EXPECT_NEAR(scroll_get_value(h), 20.0f, 0.01);
    EXPECT_TRUE(scroll_is_resting(h));
}

TEST(Scroll, SnapToComesToRestOnTarget) {
    int h = fresh(-500, 0);
    // With 0 and a target inside the limits, the target -320 becomes the resting value unchanged.
    scroll_snap_to(h, 0, -320);
    EXPECT_FLOAT_EQ(scroll_resting_value(h), -320.0f);
    // Widening takes a target outside the limits in.
    scroll_snap_to(h, 1, 250);
    EXPECT_EQ(scroll_get_max(h), 250.0f);
    EXPECT_FLOAT_EQ(scroll_resting_value(h), 250.0f);
    scroll_snap_to_min(h);
    EXPECT_FLOAT_EQ(scroll_resting_value(h), -500.0f);
    scroll_snap_to_max(h);
    // After snap_to_max the value settles within 0.05 of the widened max of 250.
    for (int i = 0; i < 1000; i++) scroll_update(h);
    EXPECT_NEAR(scroll_get_value(h), 250.0f, 0.05);
}

TEST(Scroll, SpringPullsBackBelowMin) {
    int h = fresh(0, 100);
    scroll_set_value(h, 0, -10);
    scroll_update(h);
    // The first update from -10 gives velocity 0.3. Each later update while still below min gives
    // 0.08 times the distance to min; at -5 that would be 0.4.
    EXPECT_FLOAT_EQ(scroll_get_velocity(h), 0.3f);
    for (int i = 0; i < 10 && scroll_get_value(h) < 0; i++) {
        scroll_update(h);
        float value = scroll_get_value(h);
        if (value < 0) {
            EXPECT_FLOAT_EQ(scroll_get_velocity(h), 0.08f * (0 - value));
        }
    }
    for (int i = 0; i < 200; i++) scroll_update(h);
    EXPECT_GE(scroll_get_value(h), -0.01f);
}

TEST(Scroll, PagedFlingMovesLimitsWithinPages) {
    int h = fresh(-100, 0);
    // Three pages of 100 each. A fling at or above the flick threshold moves both limits one page
    // in its direction, unless that would pass the bounds noted in the cases.
    scroll_set_range(h, -100, 0, 3, 100);
    struct Case { float velocity; float min, max; } cases[] = {
        {2, -100, 0},     // max would exceed 0
        {-2, -200, -100},
        {-2, -200, -100}, // min would fall below -200
        {0.05f, -200, -100},  // below the flick threshold
        {2, -100, 0},
    };
    for (const Case &c : cases) {
        // Starting each fling from the middle of the current limits keeps the drag inside them.
        scroll_set_value(h, 0, (scroll_get_min(h) + scroll_get_max(h)) / 2);
        scroll_begin_drag(h, 0);
        scroll_drag(h, 0);
        // Samples 0, v, 2v: the mean step is v.
        scroll_update(h);
        scroll_drag(h, c.velocity);
        scroll_update(h);
        scroll_drag(h, 2 * c.velocity);
        scroll_update(h);
        scroll_release(h, 0);
        EXPECT_NEAR(scroll_get_velocity(h), c.velocity, 1e-3);
        EXPECT_EQ(scroll_get_min(h), c.min) << c.velocity;
        EXPECT_EQ(scroll_get_max(h), c.max) << c.velocity;
    }
}

TEST(Scroll, SetValueClampsOnlyWhenAsked) {
    int h = fresh(-50, 50);
    // The velocity of 3 added here must be cleared by the clamped setting below.
    scroll_add_velocity(h, 3);
    scroll_set_value(h, 1, 80);
    EXPECT_EQ(scroll_get_value(h), 50.0f);
    EXPECT_EQ(scroll_get_velocity(h), 0.0f);
    scroll_set_value(h, 0, 80);
    // Without clamping the value may sit past max, while the resting value still reports the max
    // of 50 it would settle to.
    EXPECT_EQ(scroll_get_value(h), 80.0f);
    EXPECT_EQ(scroll_resting_value(h), 50.0f);
}

// Whatever comes in (NaN, inf), a handle's value, velocity and limits stay finite, and a handle
// that holds a NaN already is cleared by the next setting or update.
TEST(Scroll, ValuesStayFiniteWhateverComesIn) {
    // Each entry pushes NaN, +inf and -inf through one entry point into a fresh handle at 40. All
    // six readings are then checked over three updates.
    const float bad[] = {NAN, INFINITY, -INFINITY};
    struct Entry {
        const char *name;
        void (*feed)(int h, float v);
    } entries[] = {
        {"set_value", [](int h, float v) { scroll_set_value(h, 0, v); }},
        {"set_value clamped", [](int h, float v) { scroll_set_value(h, 1, v); }},
        {"set_range min", [](int h, float v) { scroll_set_range(h, v, 100, 0, 0); }},
        {"set_range max", [](int h, float v) { scroll_set_range(h, 0, v, 0, 0); }},
        {"set_range pages", [](int h, float v) { scroll_set_range(h, 0, 100, v, v); }},
        {"set_scale", [](int h, float v) { scroll_set_scale(h, v); }},
        {"snap_to", [](int h, float v) { scroll_snap_to(h, 1, v); }},
        {"add_velocity", [](int h, float v) { scroll_add_velocity(h, v); }},
        {"drag from", [](int h, float v) {
             scroll_begin_drag(h, v);
             scroll_drag(h, 10);
             scroll_drag(h, 20);
             scroll_release(h, 0);
         }},
        {"drag to", [](int h, float v) {
             scroll_begin_drag(h, 10);
             scroll_drag(h, 20);
             scroll_drag(h, v);
             scroll_update(h);
             scroll_release(h, 0);
         }},
        {"held at", [](int h, float v) {
             scroll_begin_drag(h, 10);
             scroll_drag(h, 20);
             scroll_drag(h, v);
             scroll_release(h, 1);
         }},
    };
    for (const Entry &e : entries)
        for (float v : bad) {
            int h = fresh(0, 100);
            scroll_set_value(h, 0, 40);
            e.feed(h, v);
            for (int t = 0; t < 3; t++) {
                SCOPED_TRACE(std::string(e.name) + " " + std::to_string(v) + " after " + std::to_string(t) + " updates");
                EXPECT_TRUE(std::isfinite(scroll_get_value(h)));
                EXPECT_TRUE(std::isfinite(scroll_get_velocity(h)));
                EXPECT_TRUE(std::isfinite(scroll_get_min(h)));
                EXPECT_TRUE(std::isfinite(scroll_get_max(h)));
                EXPECT_TRUE(std::isfinite(scroll_get_scale(h)));
                EXPECT_TRUE(std::isfinite(scroll_resting_value(h)));
                scroll_update(h);
            }
        }
    // A NaN refused keeps the value where it was.
    int h = fresh(0, 100);
    scroll_set_value(h, 0, 40);
    scroll_set_value(h, 0, NAN);
    EXPECT_EQ(scroll_get_value(h), 40.0f);
    // A handle already holding NaNs is cleared by the next setting of its range, value or update.
    for (int k = 0; k < 3; k++) {
        h = fresh(0, 100);
        // NaN is written straight into the handle's fields to model an already spoiled handle. k
        // picks which of the three calls must repair it.
        ScrollHandle &s = scroll_handles[h];
        s.value = s.velocity = s.min = s.max = NAN;
        if (k == 0) scroll_set_range(h, 0, 100, 0, 0);
        if (k == 1) scroll_set_value(h, 0, NAN);
        if (k == 2) scroll_update(h);
        EXPECT_TRUE(std::isfinite(scroll_get_value(h))) << k;
        EXPECT_TRUE(std::isfinite(scroll_get_velocity(h))) << k;
        EXPECT_TRUE(std::isfinite(scroll_get_min(h)) && std::isfinite(scroll_get_max(h))) << k;
    }
}

// A wheel's glide is told from a finger's fling and from a glide the game set: a click lands on
// the first, a finger catches the others. Whatever takes the value over next ends the wheel's.
TEST(Scroll, AWheelsGlideIsToldFromAFling) {
    int h = fresh(-1000, 0);
    // A wheel step of -120 starts a glide that is still running after 20 updates and has come to
    // rest within 420.
    scroll_wheel(h, -120);
    EXPECT_TRUE(scroll_wheel_gliding(h));
    for (int t = 0; t < 20; t++) scroll_update(h);
    EXPECT_TRUE(scroll_wheel_gliding(h)) << "still on its way";
    for (int t = 0; t < 400; t++) scroll_update(h);
    EXPECT_FALSE(scroll_wheel_gliding(h)) << "come to rest";

    struct Case {
        const char *what;
        void (*after)(int h);
    } cases[] = {
        {"a finger's fling", [](int h) {
             scroll_begin_drag(h, 0);
             for (int i = 1; i <= 4; i++) {
                 scroll_drag(h, -30.0f * (float)i);
                 scroll_update(h);
             }
             scroll_release(h, 0);
         }},
        {"a glide the game set", [](int h) { scroll_snap_to(h, 0, -600); }},
        {"a value the game set", [](int h) { scroll_set_value(h, 1, -300); }},
        {"a stop", [](int h) { scroll_stop(h); }},
        {"a finger let go", [](int h) { scroll_let_go(h); }},
    };
    for (const Case &c : cases) {
        h = fresh(-1000, 0);
        // Each case starts a fresh wheel glide and confirms it after one update. The case's input
        // must then end it.
        scroll_wheel(h, -120);
        scroll_update(h);
        ASSERT_TRUE(scroll_wheel_gliding(h)) << c.what;
        c.after(h);
        EXPECT_FALSE(scroll_wheel_gliding(h)) << c.what;
    }
    // A finger holding the list: no glide of the wheel's while it holds.
    h = fresh(-1000, 0);
    scroll_wheel(h, -120);
    scroll_begin_drag(h, 0);
    // A wheel step during a held drag must not start a glide while the finger holds.
    scroll_wheel(h, -60);
    EXPECT_FALSE(scroll_wheel_gliding(h));
}
