// Panel, bar and progress-bar geometry in textured_batch.
#include <gtest/gtest.h>

#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"

namespace {

// One appended quad: its screen rectangle, atlas rectangle (u at x0 / x1, v at y0 / y1) and the
// tints at its top and bottom.
struct Quad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
    float top[4], bottom[4];
};

std::vector<Quad> quads() {
    std::vector<Quad> out;
    for (int i = 0; i + 54 <= textured_batch.count; i += 54) {
        const float *v = textured_batch.data + i;
        // vertices: (x1,y0) (x0,y0) (x0,y1) | (x1,y0) (x0,y1) (x1,y1)
        Quad q;
        q.x1 = v[0], q.y0 = v[1], q.u1 = v[3] * 2048, q.v0 = v[4] * 2048;
        q.x0 = v[9], q.u0 = v[12] * 2048;
        q.y1 = v[19], q.v1 = v[22] * 2048;
        for (int k = 0; k < 4; k++) q.top[k] = v[5 + k], q.bottom[k] = v[23 + k];
        out.push_back(q);
    }
    return out;
}

class Panels : public ::testing::Test {
  protected:
    void SetUp() override {
        palette_init();
        render_reset_batches();
        large_screen = 0;
    }
    void TearDown() override { large_screen = 1; }
};

TEST_F(Panels, ClosedPanelIsNineSlicesAndAnOutline) {
    render_panel(27, 0, 0, 0, 100, 200, 300.5f, 300, -1, 0.5f);
    auto q = quads();
    ASSERT_EQ(q.size(), 9u + 8u);
    // base: inner edges floored on x, corner bands 19 points
    EXPECT_FLOAT_EQ(q[0].x0, 100);
    EXPECT_FLOAT_EQ(q[0].x1, 119);
    EXPECT_FLOAT_EQ(q[0].y1, 219);
    EXPECT_FLOAT_EQ(q[2].x0, 281);  // floor(300.5 - 19)
    EXPECT_FLOAT_EQ(q[2].x1, 300.5f);
    EXPECT_FLOAT_EQ(q[8].y0, 281);
    // normal corners at +64, right corner mirrored; stretch column at +30
    EXPECT_FLOAT_EQ(q[0].u0, 2 + 64);
    EXPECT_FLOAT_EQ(q[0].u1, 2 + 64 + 57);
    EXPECT_FLOAT_EQ(q[2].u0, 2 + 64 + 57);
    EXPECT_FLOAT_EQ(q[2].u1, 2 + 64);
    EXPECT_FLOAT_EQ(q[1].u0, 32);
    EXPECT_FLOAT_EQ(q[0].v0, 1346);
    EXPECT_FLOAT_EQ(q[0].v1, 1403);
    EXPECT_FLOAT_EQ(q[3].u0, 2);  // middle row sides use the plain sprite
    EXPECT_FLOAT_EQ(q[3].v1, 1413);
    EXPECT_FLOAT_EQ(q[6].v1, 1470);
    // gradient from row 5 at y0 to row 6 at y1
    const float *top = palette_colours[34 * 5 + 27], *bottom = palette_colours[34 * 6 + 27];
    EXPECT_FLOAT_EQ(q[0].top[2], top[2]);
    EXPECT_FLOAT_EQ(q[6].bottom[1], bottom[1]);
    EXPECT_NEAR(q[3].top[1], top[1] + (bottom[1] - top[1]) * 0.19f, 1e-5);
    EXPECT_FLOAT_EQ(q[0].top[3], 0.5f);
    // outline: moved out by 2, white
    EXPECT_FLOAT_EQ(q[9].x0, 98);
    EXPECT_FLOAT_EQ(q[9].y0, 198);
    EXPECT_FLOAT_EQ(q[9].x1, 117);
    EXPECT_FLOAT_EQ(q[9].u0, 2 + 128);
    EXPECT_FLOAT_EQ(q[10].u0, 2 + 185);
    EXPECT_FLOAT_EQ(q[9].top[0], 1);
    EXPECT_FLOAT_EQ(q[11].x1, 302.5f);
    for (const Quad &k : q) EXPECT_LT(k.x0, k.x1);
}

TEST_F(Panels, ShortPanelSqueezesItsCorners) {
    render_panel(5, 0, 1, 1, 0, 0, 100, 30, 0, 1);
    auto q = quads();
    EXPECT_FLOAT_EQ(q[0].y1, 15);
    EXPECT_FLOAT_EQ(q[3].y0, 15);
    EXPECT_FLOAT_EQ(q[3].y1, 15);  // no middle row
    EXPECT_FLOAT_EQ(q[0].u0, 384 + 192 + 2 + 64);  // set 1, variant 1
}

TEST_F(Panels, OpenTopHasPlainCornersAndSideLinesRunningUp) {
    render_panel(5, PANEL_OPEN_TOP, 0, 0, 0, 0, 100, 100, 0, 1);
    auto q = quads();
    ASSERT_EQ(q.size(), 9u + 7u);
    EXPECT_FLOAT_EQ(q[0].u0, 2);      // plain top-left
    EXPECT_FLOAT_EQ(q[2].u1, 2);      // plain top-right
    EXPECT_FLOAT_EQ(q[6].u0, 2 + 64); // bottom corners stay normal
    // top row of the outline: two side strips from the middle band, starting at y0
    EXPECT_FLOAT_EQ(q[9].y0, 0);
    EXPECT_FLOAT_EQ(q[9].x0, -2);
    EXPECT_FLOAT_EQ(q[9].v0, 1403);
    EXPECT_FLOAT_EQ(q[9].v1, 1413);
    EXPECT_FLOAT_EQ(q[10].x1, 102);
}

TEST_F(Panels, AllSidesOpenDrawsOnlyTheBase) {
    render_panel(5, 15, 0, 0, 0, 0, 100, 100, 0, 1);
    EXPECT_EQ(quads().size(), 9u);
}

TEST_F(Panels, BarCapsAndStretch) {
    for (int large : {0, 1}) {
        large_screen = (uint8_t)large;
        render_reset_batches();
        float m = large ? 17 : 13;
        render_bar(26, 1, 10, 0, 200, 20, 0, 1);
        auto q = quads();
        ASSERT_EQ(q.size(), 3u);
        float sx = 768 + 128 * large + 64 + 2;
        EXPECT_FLOAT_EQ(q[0].x1, 10 + m);
        EXPECT_FLOAT_EQ(q[0].u0, sx);
        EXPECT_FLOAT_EQ(q[0].u1, sx + 3 * m);
        EXPECT_FLOAT_EQ(q[0].v1, 1346 + 6 * m);
        EXPECT_FLOAT_EQ(q[1].u0, sx + 48);
        EXPECT_FLOAT_EQ(q[2].u0, sx + 3 * m);  // mirrored
        EXPECT_FLOAT_EQ(q[2].u1, sx);
        EXPECT_FLOAT_EQ(q[1].top[0], palette_colours[34 * 5 + 26][0]);
    }
}

TEST_F(Panels, ProgressBarFill) {
    const float x0 = 0, x1 = 130, m = 13;
    // empty: only the marks
    render_progress_bar(26, 4, 0, 0, 768, 1472, x0, 0, x1, 20, 0, 1);
    auto q = quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(q[0].x1, 130 / 4.0f);
    EXPECT_FLOAT_EQ(q[0].x0, 130 / 4.0f - 2);
    EXPECT_FLOAT_EQ(q[0].y0, 4);
    EXPECT_FLOAT_EQ(q[0].top[0], 0.5f);
    EXPECT_FLOAT_EQ(q[0].top[3], 0.8f);

    // inside the left cap: one cut cap
    render_reset_batches();
    render_progress_bar(26, -1, 0, 0.05f, 768, 1472, x0, 0, x1, 20, 0, 1);
    q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].x1, 6.5f);
    EXPECT_FLOAT_EQ(q[0].u0, 770);
    EXPECT_FLOAT_EQ(q[0].u1, 770 + 39 * 0.5f);
    EXPECT_FLOAT_EQ(q[0].v0, 1474);

    // full, seven divisions: caps, middle and marks at sevenths
    render_reset_batches();
    render_progress_bar(26, 7, 0, 1, 768, 1472, x0, 0, x1, 20, 0, 1);
    q = quads();
    ASSERT_EQ(q.size(), 3u + 6u);
    EXPECT_FLOAT_EQ(q[2].x0, x1 - m);
    EXPECT_FLOAT_EQ(q[2].x1, x1);
    EXPECT_FLOAT_EQ(q[2].u1, 770);  // fx at the sprite's left edge
    for (int j = 1; j < 7; j++) EXPECT_FLOAT_EQ(q[2 + j].x1, j * x1 / 7);

    // fill ending inside the right cap: marks spread over x0..fx
    render_reset_batches();
    render_progress_bar(26, 2, 0, 0.95f, 768, 1472, x0, 0, x1, 20, 0, 1);
    q = quads();
    ASSERT_EQ(q.size(), 4u);
    float fx = 0.95f * x1;
    EXPECT_FLOAT_EQ(q[2].x1, fx);
    EXPECT_NEAR(q[2].u1, 770 + 39 - 39 * (fx - (x1 - m)) / m, 1e-3);
    EXPECT_FLOAT_EQ(q[3].x1, fx / 2);
}

}  // namespace
