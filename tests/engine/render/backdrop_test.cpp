// The blurred backdrop: the blur on the CPU, the capture into the slot of the app state, and the
// band drawn over the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/render/backdrop.h"
#include "engine/render/batch.h"
#include "render_fixture.h"
#include "scene_fixture.h"

namespace {

// Builds a w by h RGBA image in one opaque colour, row by row with four bytes per pixel, the
// layout the tests index as 4 * (y * w + x).
std::vector<uint8_t> image(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = 255;
    }
    return p;
}

// A uniform image must come back byte for byte, so neither the border handling nor the rounding of
// each pass may shift a value; the colours include 0 and 255, where clamping or rounding errors
// would show first.
TEST(BackdropBlur, AUniformImageKeepsItsColourAlsoAtTheBorders) {
    for (auto colour : {std::vector<int>{37, 200, 255}, {0, 0, 0}, {255, 255, 255}, {1, 128, 254}}) {
        const int w = 13, h = 9;
        std::vector<uint8_t> p = image(w, h, colour[0], colour[1], colour[2]);
        std::vector<uint8_t> before = p;
        // A result of 1 means the blur ran; 13 x 9 is above the six-pixel minimum that
        // SkippedBelowTheMinimumSize checks.
        ASSERT_EQ(backdrop_blur(p.data(), w, h), 1);
        EXPECT_EQ(p, before) << colour[0] << " " << colour[1] << " " << colour[2];
    }
}

TEST(BackdropBlur, OnePixelSpreadsOverNineByNineWithTheProductWeights) {
    // The white pixel at (10, 8) has at least four black pixels on every side, so the whole 9 x 9
    // spread lands inside the image.
    const int w = 21, h = 17, cx = 10, cy = 8;
    std::vector<uint8_t> p = image(w, h, 0, 0, 0);
    for (int c = 0; c < 3; c++) p[4 * (cy * w + cx) + c] = 255;
    ASSERT_EQ(backdrop_blur(p.data(), w, h), 1);
    double total = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int dx = std::abs(x - cx), dy = std::abs(y - cy);
            const uint8_t *q = &p[4 * (y * w + x)];
            EXPECT_EQ(q[3], 255);
            EXPECT_EQ(q[0], q[1]);
            EXPECT_EQ(q[1], q[2]);
            if (dx > 4 || dy > 4) {
                EXPECT_EQ(q[0], 0) << x << "," << y << " lies outside the 9 x 9 square";
                continue;
            }
            // (5 - |dx|) (5 - |dy|) / 625 of the pixel; each pass rounds, so within one step.
            double expected = 255.0 * (5 - dx) * (5 - dy) / 625;
            EXPECT_NEAR(q[0], expected, 1.0) << x << "," << y;
            total += q[0];
        }
    // 255 * 25 / 625 = 10.2, so the centre byte must round to exactly 10.
    EXPECT_EQ(p[4 * (cy * w + cx)], 10) << "the centre keeps 25/625 of 255 after rounding";
    // The weights sum to 625 / 625, so the spread keeps about the one pixel's 255; the tolerance
    // covers rounding over the 81 pixels.
    EXPECT_NEAR(total, 255, 20);
}

TEST(BackdropBlur, SkippedBelowTheMinimumSize) {
    // Five pixels in either direction is below the minimum, so the image must come back untouched
    // and the call must return 0.
    for (auto size : {std::pair<int, int>{5, 40}, {40, 5}, {1, 1}}) {
        std::vector<uint8_t> p = image(size.first, size.second, 0, 0, 0);
        p[0] = 255;
        std::vector<uint8_t> before = p;
        EXPECT_EQ(backdrop_blur(p.data(), size.first, size.second), 0);
        EXPECT_EQ(p, before);
    }
    std::vector<uint8_t> p = image(6, 6, 0, 0, 0);
    EXPECT_EQ(backdrop_blur(p.data(), 6, 6), 1) << "six each way is enough";
}

class BackdropGl : public ::testing::Test {
  protected:
    // Slots are freed and set up again for every test, so no capture from an earlier test stays in
    // backdrop_pixels or backdrop_textures.
    void SetUp() override {
        RENDERER_REQUIRE();
        backdrop_free_all();
        backdrop_init();
        scene_set_screen(320, 480);
        render_reset_batches();
        // The menu before its first layout: no ground or scene an earlier test placed is captured.
        memset(menu_view_projection, 0, sizeof menu_view_projection);
    }
    void TearDown() override {
        backdrop_free_all();
        // app_state goes back to 0 so later tests do not start on the screen set here.
        app_state = 0;
    }
};

// The menu state fills slot 1 and the play menu fills slot 0; the 320 x 480 screen gives a 32 x 48
// capture, a tenth each way.
TEST_F(BackdropGl, EachScreenCapturesItsOwnSlot) {
    gl_fixture::Target target(320, 480);
    target.bind();
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    app_state = APP_STATE_MENU;
    backdrop_capture();
    ASSERT_NE(backdrop_pixels[1], nullptr);
    EXPECT_NE(backdrop_textures[1], 0u);
    EXPECT_EQ(backdrop_widths[1], 32);
    EXPECT_EQ(backdrop_heights[1], 48);
    EXPECT_EQ(backdrop_pixels[0], nullptr) << "the level view's slot is untouched";
    // The expected bytes are 0.2, 0.4 and 0.6 of 255, give or take 2.
    EXPECT_NEAR(backdrop_pixels[1][0], 51, 2);
    EXPECT_NEAR(backdrop_pixels[1][1], 102, 2);
    EXPECT_NEAR(backdrop_pixels[1][2], 153, 2);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, target.framebuffer) << "the caller's target is bound again";
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, atlas_texture) << "what is drawn next samples the atlas, not the capture";

    uint8_t *menu = backdrop_pixels[1];
    app_state = APP_STATE_PLAY_MENU;
    backdrop_capture();
    EXPECT_NE(backdrop_pixels[0], nullptr);
    EXPECT_EQ(backdrop_pixels[1], menu) << "the menu's slot is untouched";
    // Freeing the game's backdrop clears slot 0 only and leaves the menu's pixels as they were.
    backdrop_free_game();
    EXPECT_EQ(backdrop_pixels[0], nullptr);
    EXPECT_EQ(backdrop_textures[0], 0u);
    EXPECT_EQ(backdrop_pixels[1], menu);
}

TEST_F(BackdropGl, ASmallWindowIsCapturedUnblurred) {
    // 50 x 400 gives a 5 x 40 capture, under the six-pixel minimum, so the blur is skipped and red
    // stays exactly 255.
    scene_set_screen(50, 400);
    gl_fixture::Target target(50, 400);
    target.bind();
    glClearColor(1, 0, 0, 1);
    app_state = APP_STATE_MENU;
    backdrop_capture();
    ASSERT_NE(backdrop_pixels[1], nullptr);
    EXPECT_EQ(backdrop_widths[1], 5);
    EXPECT_EQ(backdrop_heights[1], 40);
    EXPECT_EQ(backdrop_pixels[1][0], 255);
    // A tenth of 9 is less than one pixel, so the capture leaves the slot at its earlier 5 x 40.
    scene_set_screen(9, 400);  // less than a pixel wide: nothing to capture
    backdrop_capture();
    EXPECT_EQ(backdrop_widths[1], 5);
}

// A full-screen band shows the captured picture where it was taken: a picture red in its upper
// half and blue in its lower half stays so on the screen.
TEST_F(BackdropGl, AFullBandLinesUpWithTheScreen) {
    const int w = 32, h = 48;
    // The pixels are filled by hand and uploaded, so this test does not depend on capturing from a
    // framebuffer.
    backdrop_pixels[0] = (uint8_t *)malloc((size_t)w * h * 4);
    backdrop_widths[0] = w;
    backdrop_heights[0] = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *q = backdrop_pixels[0] + 4 * (y * w + x);
            q[0] = y < h / 2 ? 255 : 0;
            q[1] = 0;
            q[2] = y < h / 2 ? 0 : 255;
            q[3] = 255;
        }
    backdrop_upload(0);
    ASSERT_NE(backdrop_textures[0], 0u);

    // The last two arguments are the top and bottom alpha. The band must be one quad of six
    // vertices at depth -98, whose first vertex sits on the right edge, x = 320 and u = 1.
    backdrop_draw(0, 480, 1, 1);
    ASSERT_EQ(textured_batch.count, 2 * 3 * TEXTURED_VERTEX_FLOATS);
    const TexturedVertex *v = (const TexturedVertex *)textured_batch.data;
    EXPECT_EQ(v[0].x, 320);
    EXPECT_EQ(v[0].u, 1);
    EXPECT_EQ(v[2].v, 1);
    EXPECT_EQ(v[0].z, -98);

    gl_fixture::Target target(320, 480);
    // Draws the batch with the backdrop texture bound, depth test off and blending on, then puts
    // back the depth test and the atlas binding before reading the target.
    auto flush_band = [&] {
        float m[16];
        test_screen_matrix(320, 480, m);
        glDisable(GL_DEPTH_TEST);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, backdrop_textures[0]);
        glEnable(GL_BLEND);
        render_flush_textured(m);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        return target.read();
    };
    target.clear(0, 0, 0, 1);
    std::vector<uint8_t> p = flush_band();
    auto at = [&](int x, int y) { return &p[4 * (y * 320 + x)]; };
    for (int x : {5, 160, 315}) {
        EXPECT_GT(at(x, 20)[0], 240) << "top is red";
        EXPECT_LT(at(x, 20)[2], 15);
        EXPECT_GT(at(x, 460)[2], 240) << "bottom is blue";
        EXPECT_LT(at(x, 460)[0], 15);
    }

    // Alphas fade the band from the top to the bottom.
    target.clear(0, 0, 0, 1);
    // With a bottom alpha of 0, the band fades into the black clear, so the blue of the lower half
    // is lost at the bottom while the top stays red.
    backdrop_draw(0, 480, 1, 0);
    p = flush_band();
    EXPECT_GT(at(160, 5)[0], 240);
    EXPECT_LT(at(160, 475)[2], 15) << "transparent at the bottom";
}

}  // namespace
