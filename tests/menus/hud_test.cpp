// The HUD's progress bar values and the end ring's segments and zoom.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.h"
#include "menus/card.h"
#include "menus/hud.h"

namespace {

// Each row runs hud_progress on its numbers with the rival's name "Mo" and checks the label chosen
// and the bar's fill, e.g. 60 of a best of 120 fills half the bar and 150 over a best of 100 reads
// as a 50% improvement with fill 0.5.
TEST(HudProgress, PersonalBestAndBattleBars) {
    struct Case {
        const char *name;
        float v, best;
        int empty, battle;
        float o, m;
        const char *label;
        float fill;
    } cases[] = {
        {"below the best", 60, 120, 0, 0, 0, 0, "Beat personal best!", 0.5f},
        {"equal to the best", 120, 120, 0, 0, 0, 0, "Beat personal best!", 1},
        {"1.5 times the best", 150, 100, 0, 0, 0, 0, "50% improvement!", 0.5f},
        {"2 times the best", 200, 100, 0, 0, 0, 0, "100% improvement!", 0},
        {"battle below the minimum", 3, 0, 0, 1, 100, 10, "Warming Up", 0.3f},
        {"battle under way", 55, 0, 0, 1, 100, 10, "Beat Mo!", 0.5f},
        {"battle beaten", 100, 0, 0, 1, 100, 10, "Complete!", 1},
        {"battle far beyond, with a best", 160, 80, 0, 1, 100, 10, "100% improvement!", 0},
        {"battle far beyond, no best", 160, 0, 0, 1, 100, 10, "Complete!", 1.6666666f},
        {"opponent scored 0", 5, 0, 0, 1, 0, 0, "Complete!", 1},
        {"opponent 0, minimum above", 5, 0, 0, 1, 0, 10, "Complete!", 1},
    };
    for (const Case &c : cases) {
        HudProgress p;
        hud_progress(c.v, c.best, c.empty, c.battle, c.o, c.m, "Mo", &p);
        EXPECT_STREQ(p.label, c.label) << c.name;
        // The rows whose last two numbers are zero must still yield a finite fill.
        EXPECT_TRUE(std::isfinite(p.fill)) << c.name;
        EXPECT_NEAR(p.fill, c.fill, 1e-5) << c.name;
    }
}

TEST(EndRing, SegmentsAndZoom) {
    // The ring's sizes are checked against this width: 800 is twice it and 400 its normal size.
    screen_width = 400;
    screen_height = 700;
    app_state = 0;
    // The segment count falls with the ticks left, from 32 for a full countdown of 60 to 17 at
    // half, and stays at 2 at zero.
    EXPECT_EQ(card_ring_segments(60, 60), 32);
    EXPECT_EQ(card_ring_segments(60, 30), 17);
    EXPECT_EQ(card_ring_segments(60, 0), 2);
    // A long countdown zooms in from twice the size over five ticks; a short one never zooms.
    EXPECT_FLOAT_EQ(card_ring_size(60, 60), 800);
    // Two ticks into a long countdown, 640 lies between the doubled size and the normal one.
    EXPECT_FLOAT_EQ(card_ring_size(60, 58), 640);
    EXPECT_FLOAT_EQ(card_ring_size(60, 55), 400);
    EXPECT_FLOAT_EQ(card_ring_size(5, 5), 400);
    // The first frame of the level end draws the frame alone at its normal size.
    app_state = APP_STATE_LEVEL_END;
    EXPECT_EQ(card_ring_segments(0, 0), 0);
    EXPECT_FLOAT_EQ(card_ring_size(0, 0), 400);
    // Reset so that later tests do not run in the level-end state.
    app_state = 0;
}

// Each of the four tables must hold its count of texts, none empty; the last index of each of the
// first two is count minus one.
TEST(CardCaptions, TablesHoldTheirTexts) {
    const int counts[4] = {108, 116, 24, 6};
    for (int t = 0; t < 4; t++) {
        int n = 0;
        const char *const *texts = card_caption_table(t, &n);
        EXPECT_EQ(n, counts[t]);
        for (int i = 0; i < n; i++) EXPECT_GT(strlen(texts[i]), 0u);
    }
    int n;
    EXPECT_STREQ(card_caption_table(0, &n)[107], "Wow!");
    EXPECT_STREQ(card_caption_table(1, &n)[115], "Mistakes were made");
}

}  // namespace
