// The real binary's --play: a level of our own is seen (its screenshot shows the level's
// background colour, lit tops, shaded sides and shadows; every run leaves the picture in the
// build folder as play_picture.png), and a file that cannot be played ends the run at once.
#include "../runtime/script/script_fixture.h"

#include <lodepng.h>
#include <sys/wait.h>

#include "engine/render/palette.h"
#include "engine/util.h"

namespace {

const int W = 320, H = 240;
const int LEVEL_FAMILY = 22;  // background colour of the level
const int BLOCK_COLOUR = 9;   // face byte of every voxel of the block

// Runs the binary; returns its exit status, with stderr in *err.
int run_game(const std::string &args, std::string *err) {
    std::string log = fixture_temp_path("stderr.txt");
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex " + args + " >/dev/null 2>" + log;
    int status = system(command.c_str());
    size_t n = 0;
    if (uint8_t *text = util_read_file(log.c_str(), &n)) {
        err->assign((const char *)text, n);
        free(text);
    }
    remove(log.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A floor of 5 x 5 blocks of one own type with a tower of three on it.
std::string make_level_file() {
    fixture_catalog();
    int level = fixture_type(7, 4, 7, BLOCK_KIND_LEVEL);
    block_types[level].colour = LEVEL_FAMILY;
    int block = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    free(block_types[block].grid);
    block_types[block].grid = nullptr;
    memset(block_types[block].grid_size, 0, sizeof block_types[block].grid_size);
    memset(block_types[block].model, BLOCK_COLOUR, sizeof(VoxelModel));
    for (int z = 1; z < 6; z++)
        for (int x = 1; x < 6; x++) fixture_place(level, block, x, 0, z);
    for (int y = 1; y < 4; y++) fixture_place(level, block, 3, y, 3);
    std::string file = fixture_temp_path("seen.blorvex");
    EXPECT_GT(gamefile_save_editor(file.c_str()), 0);
    return file;
}

float luma(const uint8_t *p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }
float luma(const float rgb[3]) { return 255 * (0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]); }

int distance(const uint8_t *p, const float rgb[3]) {
    int worst = 0;
    for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(p[c] - (int)lroundf(rgb[c] * 255)));
    return worst;
}

// True when the pixel has the hue of the colour, at whatever brightness.
bool same_hue(const uint8_t *p, const float rgb[3]) {
    float sum = (float)(p[0] + p[1] + p[2]), ref = rgb[0] + rgb[1] + rgb[2];
    if (sum < 30 || ref <= 0) return false;
    for (int c = 0; c < 3; c++)
        if (std::fabs(p[c] / sum - rgb[c] / ref) > 0.04f) return false;
    return true;
}

}  // namespace

TEST(PlayRun, APlayedLevelShowsLitTopsShadedSidesAndShadows) {
    std::string file = make_level_file();
    std::string picture = std::string(BLORVEX_BUILD_DIR) + "/play_picture.png";
    std::string docs = fixture_temp_path("docs");
    remove(picture.c_str());
    std::string err;
    int status = run_game("--headless --fixed-clock --size " + std::to_string(W) + "x" + std::to_string(H) +
                              " --frames 3 --documents " + docs + " --play " + file + " --screenshot " + picture,
                          &err);
    remove(file.c_str());
    std::string rm = "rm -rf " + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
    ASSERT_EQ(status, 0) << err;

    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&pixels, &w, &h, picture.c_str()), 0u);
    ASSERT_EQ(w, (unsigned)W);
    ASSERT_EQ(h, (unsigned)H);

    palette_init();
    float sky[3], lit[3];
    palette_colour(LEVEL_FAMILY, 2, sky);
    memcpy(lit, palette_colours[BLOCK_COLOUR], sizeof lit);
    // The background: the level's colour, seen in the top corners beyond the ground.
    EXPECT_LE(distance(pixels, sky), 8) << "top-left pixel is not the level colour";
    EXPECT_LE(distance(pixels + 4 * (W - 1), sky), 8);

    // The blocks: pixels of the block's hue, lit faces brighter than the block's colour and
    // shaded sides clearly darker; shadows: the ground's hue, darker than the open ground.
    int block_pixels = 0, bright = 0, dark = 0, shadow = 0;
    for (int i = 0; i < W * H; i++) {
        const uint8_t *p = pixels + 4 * i;
        if (same_hue(p, lit)) {
            block_pixels++;
            if (luma(p) > luma(lit)) bright++;
            else if (luma(p) < 0.9f * luma(lit)) dark++;
        } else if (same_hue(p, sky) && luma(p) < 0.9f * luma(sky)) {
            shadow++;
        }
    }
    EXPECT_GT(block_pixels, W * H / 50) << "the level's blocks are not seen";
    EXPECT_GT(bright, W * H / 100) << "no lit tops";
    EXPECT_GT(dark, W * H / 100) << "no shaded sides";
    EXPECT_GT(shadow, W * H / 400) << "no shadow on the ground";
    free(pixels);
}

TEST(PlayRun, WhatCannotBePlayedEndsTheRunWithTheReason) {
    std::string docs = fixture_temp_path("docs");
    std::string garbage = fixture_temp_path("garbage.blorvex");
    ASSERT_TRUE(util_write_file(garbage.c_str(), "not a game", 10));
    std::string level_file = make_level_file();
    struct Case {
        std::string args, reason;
    } cases[] = {
        {"--play " + fixture_temp_path("missing.blorvex"), "No such file"},
        {"--play " + std::string(BLORVEX_BUILD_DIR), "not a file"},
        {"--play " + garbage, "not a game file"},
        {"--play " + level_file + " --level 3", "has no level 3"},
        {"--level 0", "there is no --play"},
        {"--play " + level_file + " --level x", "--level needs"},
        {"--play", "--play needs a value"},
    };
    for (const Case &c : cases) {
        std::string err;
        // Without the refusal the normal game would run its 100000 frames here.
        int status = run_game("--headless --fixed-clock --frames 100000 --documents " + docs + " " + c.args, &err);
        EXPECT_NE(status, 0) << c.args;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.args << ": " << err;
    }
    remove(garbage.c_str());
    remove(level_file.c_str());
    std::string rm = "rm -rf " + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
}
