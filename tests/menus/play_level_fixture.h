// A level of our own for runs of the real binary, and the pixel checks of its picture: the
// level's background colour, lit tops, shaded sides and shadows.
#pragma once
#include "../runtime/script/script_fixture.h"

#include <algorithm>
#include <lodepng.h>
#include <sys/wait.h>

#include "engine/render/palette.h"
#include "engine/util.h"

namespace play_level {

const int LEVEL_FAMILY = 22;  // background colour of the level
const int BLOCK_COLOUR = 9;   // face byte of every voxel of the block

// Runs the binary; returns its exit status, with stderr in *err.
inline int run_game(const std::string &args, std::string *err) {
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
inline std::string make_level_file() {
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
    level_registry_clear();  // the file holds it now; a later start of the game in this process would lose it
    return file;
}

inline float luma(const uint8_t *p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }
inline float luma(const float rgb[3]) { return 255 * (0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]); }

inline int distance(const uint8_t *p, const float rgb[3]) {
    int worst = 0;
    for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(p[c] - (int)lroundf(rgb[c] * 255)));
    return worst;
}

// True when the pixel has the hue of the colour, at whatever brightness.
inline bool same_hue(const uint8_t *p, const float rgb[3]) {
    float sum = (float)(p[0] + p[1] + p[2]), ref = rgb[0] + rgb[1] + rgb[2];
    if (sum < 30 || ref <= 0) return false;
    for (int c = 0; c < 3; c++)
        if (std::fabs(p[c] / sum - rgb[c] / ref) > 0.04f) return false;
    return true;
}


// Checks a screenshot of the level made by make_level_file.
inline void expect_level_picture(const std::string &picture, int width, int height) {
    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&pixels, &w, &h, picture.c_str()), 0u) << picture;
    ASSERT_EQ(w, (unsigned)width);
    ASSERT_EQ(h, (unsigned)height);
    palette_init();
    float sky[3], lit[3];
    palette_colour(LEVEL_FAMILY, 2, sky);
    memcpy(lit, palette_colours[BLOCK_COLOUR], sizeof lit);
    // The background: the level's colour, seen in the top corners beyond the ground.
    EXPECT_LE(distance(pixels, sky), 8) << "top-left pixel is not the level colour";
    EXPECT_LE(distance(pixels + 4 * (width - 1), sky), 8);
    // The blocks: pixels of the block's hue, lit faces brighter than the block's colour and
    // shaded sides clearly darker; shadows: the ground's hue, darker than the open ground.
    int block_pixels = 0, bright = 0, dark = 0, shadow = 0;
    for (int i = 0; i < width * height; i++) {
        const uint8_t *p = pixels + 4 * i;
        if (same_hue(p, lit)) {
            block_pixels++;
            if (luma(p) > luma(lit)) bright++;
            else if (luma(p) < 0.9f * luma(lit)) dark++;
        } else if (same_hue(p, sky) && luma(p) < 0.9f * luma(sky)) {
            shadow++;
        }
    }
    int area = width * height;
    EXPECT_GT(block_pixels, area / 50) << "the level's blocks are not seen";
    EXPECT_GT(bright, area / 100) << "no lit tops";
    EXPECT_GT(dark, area / 100) << "no shaded sides";
    EXPECT_GT(shadow, area / 400) << "no shadow on the ground";
    free(pixels);
}

}  // namespace play_level
