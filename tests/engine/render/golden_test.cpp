// A level of built-in blocks rendered headless with its shadow pass and compared with the golden
// picture. BLORVEX_UPDATE_GOLDEN=1 rewrites the golden picture; every run leaves the picture it
// made in the build folder (scene_level.png) to look at.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/button.h"
#include "engine/render/backdrop.h"
#include "engine/render/batch.h"
#include "engine/render/frame.h"
#include "engine/tween.h"
#include "menus/hud.h"
#include "scene_fixture.h"
#include "world/catalog.h"
#include "world/world_fixture.h"

namespace {

const int W = 480, H = 360;

int catalogue_id(const char *name) {
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        const char *n = catalog_model_name(id);
        if (n && !strcmp(n, name)) return id;
    }
    return -1;
}

// A small island: a grass and dirt platform, a stone tower with a brick cap, a wooden beam and
// a few loose blocks, all from the built-in catalogue.
int build_level() {
    int grass = catalogue_id("GRASS_A"), dirt = catalogue_id("DIRT"), stone = catalogue_id("STONE_BLOCK");
    int bricks = catalogue_id("BRICKS"), wood = catalogue_id("WOOD_X"), box = catalogue_id("BOX");
    int steel = catalogue_id("STEEL"), foliage = catalogue_id("FOLIAGE");
    if (grass < 0 || dirt < 0 || stone < 0 || bricks < 0 || wood < 0 || box < 0 || steel < 0 || foliage < 0)
        return -1;
    int level = world_add_grid_type(8, 5, 8);
    block_types[level].colour = 22;
    edit_level = &block_types[level];
    edit_level_id = (int16_t)level;
    for (int z = 1; z < 7; z++)
        for (int x = 1; x < 7; x++) {
            world_set_cell(level, x, 0, z, dirt);
            if ((x + z) % 3 != 0) world_set_cell(level, x, 1, z, grass);
        }
    for (int y = 1; y < 4; y++) world_set_cell(level, 2, y, 2, stone);
    world_set_cell(level, 2, 4, 2, bricks);
    world_set_cell(level, 3, 3, 2, wood);
    world_set_cell(level, 4, 3, 2, wood);
    world_set_cell(level, 5, 2, 5, box);
    world_set_cell(level, 0, 0, 0, steel);
    world_set_cell(level, 5, 2, 2, foliage);
    world_set_cell(level, 5, 3, 2, foliage);
    return level;
}

std::string golden_path() { return std::string(BLORVEX_SOURCE_DIR) + "/tests/engine/render/golden/level.png"; }

// The island's scene, framed by the camera, as a played level at W x H.
void set_up_level_scene() {
    ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
    world_clear_registry();
    ASSERT_EQ(catalog_build(), 1);
    int level = build_level();
    ASSERT_GE(level, 0) << "a catalogue block is missing";
    scene_set_screen(W, H);
    editor_zoom.block = nullptr;
    editor_zoom.type_id = -1;
    editor_selection.target_type = -1;
    play_only = 1;
    playing = 1;
    screenshot_run = 1;
    hud_alpha = 0;  // the HUD's first frame, however many frames earlier tests of this process drew
    // No button, dimming, spinner or batched shape an earlier test left over the level.
    button_init();
    overlay_init();
    render_reset_batches();
    app_state = 0;
    scene_build_objects();
    ASSERT_GT(object_table.count, 0);
    editmesh_build_ground(block_types[level].colour);
    camera_reset();
    camera_fit_level(W, H);
    render_update_matrices(W, H);
}

// Pixels (RGBA) whose colour differs by more than 2 in a channel.
int differing_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i += 4)
        for (int c = 0; c < 3; c++)
            if (std::abs(a[i + c] - b[i + c]) > 2) {
                n++;
                break;
            }
    return n;
}

TEST(GoldenLevel, MatchesTheGoldenPicture) {
    ASSERT_NO_FATAL_FAILURE(set_up_level_scene());
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    target.bind();
    glClearColor(0.55f, 0.75f, 0.95f, 1);
    render_frame();
    std::vector<uint8_t> pixels = target.read();
    play_only = playing = screenshot_run = 0;

    std::string made = std::string(BLORVEX_BUILD_DIR) + "/scene_level.png";
    lodepng_encode32_file(made.c_str(), pixels.data(), W, H);
    if (getenv("BLORVEX_UPDATE_GOLDEN")) lodepng_encode32_file(golden_path().c_str(), pixels.data(), W, H);

    unsigned char *golden = nullptr;
    unsigned gw = 0, gh = 0;
    ASSERT_EQ(lodepng_decode32_file(&golden, &gw, &gh, golden_path().c_str()), 0u) << golden_path();
    ASSERT_EQ(gw, (unsigned)W);
    ASSERT_EQ(gh, (unsigned)H);
    // Small per-pixel differences are allowed (llvmpipe versions differ); a few pixels may differ
    // more along edges.
    int off = 0;
    for (int i = 0; i < W * H; i++) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(pixels[4 * i + c] - golden[4 * i + c]));
        if (worst > 12) off++;
    }
    free(golden);
    EXPECT_LE(off, W * H / 200) << "pixels off the golden picture; see " << made;
}

// A frame nobody sees draws no shadow map, yet a backdrop taken after it shows the shadows that
// frame would have drawn: the same picture as after a seen frame, not one without shadows.
TEST(GoldenLevel, ABackdropAfterAnUnseenFrameShowsTheFramesShadows) {
    ASSERT_NO_FATAL_FAILURE(set_up_level_scene());
    gl_fixture::Target target(W, H);
    target.bind();
    glClearColor(0.55f, 0.75f, 0.95f, 1);
    backdrop_init();
    auto capture = [&](bool seen) {
        // An empty shadow map before the frame: what a backdrop shows if the frame's are lost.
        render_begin_shadow_map();
        render_end_shadow_map();
        render_frame_unseen = !seen;
        render_frame();
        render_frame_unseen = false;
        backdrop_capture();
        std::vector<uint8_t> p(backdrop_pixels[0], backdrop_pixels[0] + (size_t)backdrop_widths[0] * backdrop_heights[0] * 4);
        return p;
    };
    std::vector<uint8_t> seen = capture(true);
    std::vector<uint8_t> unseen = capture(false);
    ASSERT_EQ(seen.size(), unseen.size());
    ASSERT_FALSE(seen.empty());
    // Without its shadows: the captured frame seen, then its shadow map cleared.
    render_frame();
    render_begin_shadow_map();
    render_end_shadow_map();
    backdrop_capture();
    std::vector<uint8_t> bare(backdrop_pixels[0], backdrop_pixels[0] + seen.size());
    EXPECT_GT(differing_pixels(seen, bare), 20) << "the shadows do not show in the backdrop at all";
    EXPECT_EQ(differing_pixels(seen, unseen), 0) << "the backdrop after an unseen frame lost its shadows";
    backdrop_free_all();
    play_only = playing = screenshot_run = 0;
}

// A menu frame ends with blending on; the level frame after it (leaving the menu for play) must
// look as any other, its shadows included.
TEST(GoldenLevel, AFrameAfterOneThatLeftBlendingOnKeepsItsShadows) {
    ASSERT_NO_FATAL_FAILURE(set_up_level_scene());
    gl_fixture::Target target(W, H);
    target.bind();
    glClearColor(0.55f, 0.75f, 0.95f, 1);
    glDisable(GL_BLEND);
    render_frame();
    hud_alpha = 0;
    render_frame();
    std::vector<uint8_t> plain = target.read();
    hud_alpha = 0;
    glEnable(GL_BLEND);
    render_frame();
    std::vector<uint8_t> after_blend = target.read();
    glDisable(GL_BLEND);
    play_only = playing = screenshot_run = 0;
    EXPECT_EQ(differing_pixels(plain, after_blend), 0) << "a frame after one that left blending on looks different";
}

}  // namespace
