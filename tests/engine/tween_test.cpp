/*
 * Tests a fixed pool of tweens driven by the global tick_count, and an overlay whose fade runs on
 * one of those tweens. Each test starts at tick 1000 with every slot freed, then moves tick_count
 * forward by hand, so every value read depends only on the ticks added since a start.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.h"
#include "engine/tween.h"

namespace {

class Tweens : public ::testing::Test {
protected:
    void SetUp() override {
        tick_count = 1000;
        // Freeing every slot here lets each test expect its first allocation to be slot 0.
        tween_reset_all();
    }
};

TEST_F(Tweens, ThePoolHoldsThirtyTwoAndAFailedAllocationIsHarmless) {
    for (int i = 0; i < TWEEN_SLOTS; i++) EXPECT_EQ(tween_alloc(), i);
    EXPECT_EQ(tween_alloc(), -1);
    // Every operation accepts the -1: it reads 0 and is always done.
    tween_start(-1, 0, 10, 1, 2);
    tween_set(-1, 5);
    EXPECT_EQ(tween_value(-1), 0);
    EXPECT_EQ(tween_done(-1), 1);
    EXPECT_EQ(tween_elapsed(-1), 0);
    EXPECT_EQ(tween_value(TWEEN_SLOTS), 0);
    tween_reset_all();
    EXPECT_EQ(tween_alloc(), 0);
}

TEST_F(Tweens, DelayedCosineEasing) {
    int t = tween_alloc();
    EXPECT_EQ(tween_value(t), 0);
    EXPECT_EQ(tween_done(t), 1);
    // Delay 5, duration 10, from 2 to 4: ten ticks after the call the tween is 5 of 10 ticks in,
    // and the cosine curve gives exactly the midpoint, 3.
    tween_start(t, 5, 10, 2, 4);
    EXPECT_EQ(tween_elapsed(t), -5);
    for (int i = 0; i < 5; i++, tick_count++) EXPECT_EQ(tween_value(t), 2) << i;
    EXPECT_EQ(tween_done(t), 0);
    tick_count += 5;  // 10 ticks after the call
    EXPECT_FLOAT_EQ(tween_value(t), 3);
    tick_count += 4;
    EXPECT_LT(tween_value(t), 4);
    tick_count += 1;
    EXPECT_EQ(tween_value(t), 4);
    EXPECT_EQ(tween_done(t), 1);
    // Setting a value jumps straight to it and leaves the tween done.
    tween_set(t, 9);
    EXPECT_EQ(tween_value(t), 9);
    EXPECT_EQ(tween_done(t), 1);
    tween_start(t, 0, 0, 1, 7);  // no duration: at the end at once
    EXPECT_EQ(tween_value(t), 7);
}

TEST_F(Tweens, OverlayFadesChainWithoutJumps) {
    overlay_init();
    EXPECT_EQ(overlay_alpha(), 0);
    EXPECT_FALSE(overlay_is_visible());
    // With -1 the dim takes 10 ticks to reach 0.75, as the checks below show.
    overlay_dim(-1);
    tick_count += 9;
    EXPECT_FALSE(overlay_done());
    tick_count += 1;
    EXPECT_FLOAT_EQ(overlay_alpha(), 0.75f);
    EXPECT_TRUE(overlay_done());
    tick_count += 100;
    EXPECT_TRUE(overlay_done());

    overlay_darken(20.9f);  // whole ticks only
    tick_count += 10;
    float midway = overlay_alpha();
    // 0.875 is halfway from 0.75 to 1 after 10 of the 20 whole ticks.
    EXPECT_NEAR(midway, 0.875f, 1e-5);
    overlay_clear(10);  // starts from where the darkening had got to
    EXPECT_FLOAT_EQ(overlay_alpha(), midway);
    tick_count += 10;
    EXPECT_EQ(overlay_alpha(), 0);
}

TEST_F(Tweens, TheSpinnerTurnsItselfOffWhileTheOverlayIsClear) {
    overlay_init();
    overlay_set_spinner(1);
    overlay_draw();
    EXPECT_EQ(overlay_spinner(), 0);
    overlay_dim(1);
    tick_count += 1;
    overlay_set_spinner(1);
    overlay_draw();
    EXPECT_EQ(overlay_spinner(), 1);
}

TEST_F(Tweens, AnOverlayWithoutASlotStaysHidden) {
    for (int i = 0; i < TWEEN_SLOTS; i++) tween_alloc();
    overlay_init();
    // With no free slot the overlay cannot fade, so dim returns -1 and alpha stays 0.
    EXPECT_EQ(overlay_dim(-1), -1);
    EXPECT_EQ(overlay_alpha(), 0);
    EXPECT_TRUE(overlay_done());  // a level can still be left
    overlay_draw();
}

}  // namespace
