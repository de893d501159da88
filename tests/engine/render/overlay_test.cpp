// The screen overlay dims what is below it, and its spinner turns at the centre.
#include <gtest/gtest.h>

#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "render_fixture.h"

namespace {

TEST(Overlay, DimsTheScreenAndDrawsTheSpinnerAtTheCentre) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    const int w = 64, h = 64;
    gl_fixture::Target target(w, h);
    screen_width = w;
    screen_height = h;
    test_screen_matrix(w, h, screen_matrix);
    tween_reset_all();
    tick_count = 0;
    overlay_init();
    overlay_dim(1);
    tick_count = 1;  // fully dimmed: 0.75
    overlay_set_spinner(1);

    target.bind();
    target.clear(1, 1, 1, 1);
    glClear(GL_DEPTH_BUFFER_BIT);
    overlay_draw();
    std::vector<unsigned char> pixels = target.read();

    // A corner is white dimmed by black at 0.75; the centre holds the white spinner.
    const unsigned char *corner = &pixels[0];
    EXPECT_NEAR(corner[0], 64, 3);
    EXPECT_NEAR(corner[1], 64, 3);
    int bright = 0;
    for (int y = h / 2 - 8; y < h / 2 + 8; y++)
        for (int x = w / 2 - 8; x < w / 2 + 8; x++)
            if (pixels[(y * w + x) * 4] > 128) bright++;
    EXPECT_GT(bright, 10);
    EXPECT_EQ(colour_alpha_batch.count, 0);
    EXPECT_EQ(textured_batch.count, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

}  // namespace
