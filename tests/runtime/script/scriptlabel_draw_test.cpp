// The marker an inspect block shows on its top, drawn from the atlas as the level view does.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/batch.h"
#include "engine/render/render.h"
#include "engine/render/render_fixture.h"
#include "engine/render/shading.h"
#include "golden_picture.h"
#include "runtime/script/scriptlabel.h"

namespace {

TEST(ScriptLabelDraw, TheInspectMarkerShowsAMagnifyingGlass) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    const int S = 64;
    gl_fixture::Target target(S, S);
    ASSERT_TRUE(target.complete());
    target.clear(0.3f, 0.5f, 0.3f, 1);
    // Straight down onto the floor: world x to the right, z downwards, 0.6 units to each edge.
    float m[16] = {};
    const float h = 0.6f;
    m[0] = 1 / h, m[9] = -1 / h, m[15] = 1;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    render_reset_batches();
    const float p[3] = {0, 0, 0};
    scriptlabel_draw_marker(p, 1, 1);
    render_flush_textured(m);
    std::vector<uint8_t> px = target.read();
    int white = 0, dark = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        int v = (px[i] + px[i + 1] + px[i + 2]) / 3;
        white += v > 220;
        dark += v < 60;
    }
    EXPECT_GT(white, S * S / 20) << "the glass in white";
    EXPECT_GT(dark, S * S / 50) << "its dark rim";
    expect_golden_picture(px, S, S, "runtime/script/golden", "inspect_marker.png");
}

}  // namespace
