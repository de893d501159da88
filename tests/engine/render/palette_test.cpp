// Palette facts: derived rows, fixed UI colours, nearest and base families, the atlas strip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/render/palette.h"
#include "engine/render/render.h"

namespace {

const float *entry(int row, int family) { return palette_colours[34 * row + family]; }

void expect_rgb(const float *c, float r, float g, float b) {
    EXPECT_NEAR(c[0], r, 1e-5);
    EXPECT_NEAR(c[1], g, 1e-5);
    EXPECT_NEAR(c[2], b, 1e-5);
}

class Palette : public ::testing::Test {
  protected:
    void SetUp() override { palette_init(); }
};

TEST_F(Palette, FamilyZeroIsBlackInShadesAndWhiteInUiRows) {
    for (int row = 0; row < 5; row++) expect_rgb(entry(row, 0), 0, 0, 0);
    expect_rgb(entry(5, 0), 1, 1, 1);
    expect_rgb(entry(6, 0), 1, 1, 1);
    expect_rgb(entry(7, 0), 1, 1, 1);
}

TEST_F(Palette, WhiteFamilyUiRowsAreWhiteThoughItsBaseIsBluish) {
    EXPECT_LT(entry(0, 6)[0], entry(0, 6)[2]);
    expect_rgb(entry(5, 6), 1, 1, 1);
    expect_rgb(entry(6, 6), 1, 1, 1);
    expect_rgb(entry(2, 6), 1, 1, 1);  // shade 2 of family 6 is exactly white
    expect_rgb(entry(7, 3), 0, 0, 0);
}

TEST_F(Palette, HueIsDividedBy359) {
    float c[3];
    palette_colour(10, 3, c);  // hue 359: the same sector as hue 0
    EXPECT_FLOAT_EQ(c[0], 0.60f);
    EXPECT_NEAR(c[1], 0.60f * (1 - 0.61f), 1e-5);
    EXPECT_NEAR(c[2], 0.60f * (1 - 0.61f), 1e-5);
    palette_colour(27, 0, c);  // 196/359 of the way round: a sky blue
    EXPECT_FLOAT_EQ(c[2], 1);
}

TEST_F(Palette, UiRowsScaleSaturationAndValueWithoutClamping) {
    // family 25, default factors: top is the base colour
    float base[3];
    palette_colour(25, 0, base);
    expect_rgb(entry(5, 25), base[0], base[1], base[2]);
    // family 27's buttons carry white labels: its top is the base colour at 0.72 of its value,
    // and family 0's label (blue on white) is that top
    palette_colour(27, 0, base);
    expect_rgb(entry(5, 27), 0.72f * base[0], 0.72f * base[1], 0.72f * base[2]);
    expect_rgb(entry(8, 0), 0.72f * base[0], 0.72f * base[1], 0.72f * base[2]);
    EXPECT_NEAR(entry(8, 0)[1], 0.7242f * 0.72f, 1e-3);
    // family 19's bottom colour has a negative blue
    EXPECT_LT(entry(6, 19)[2], -0.05f);
    EXPECT_GT(entry(6, 19)[0], 1.0f);
}

TEST_F(Palette, FixedUiColours) {
    expect_rgb(entry(8, 1), 1, 1, 1);
    expect_rgb(entry(8, 32), 1, 1, 1);
    expect_rgb(entry(8, 5), 0.4f, 0.45f, 0.52f);
    // The grey buttons' label reads on their own colour.
    EXPECT_GE(palette_contrast(entry(8, 5), entry(5, 5)), 3);
    expect_rgb(entry(8, 21), 1, 0.8039216f, 0);
    const float *g = entry(0, 22);
    expect_rgb(entry(8, 24), g[0], g[1], g[2]);
    const float *s = entry(2, 23);
    expect_rgb(entry(9, 23), s[0], s[1], s[2]);
    expect_rgb(entry(9, 3), 0, 0, 0);
    expect_rgb(entry(8, 2), 0, 0, 0);
    expect_rgb(palette_accent, entry(0, 27)[0], entry(0, 27)[1], entry(0, 27)[2]);
}

TEST_F(Palette, Nearest) {
    EXPECT_EQ(palette_nearest(255, 255, 255), 6);
    EXPECT_EQ(palette_nearest(0, 0, 0), 1);
    // every family's own shade 2 finds a family with that exact colour
    for (int f = 1; f < 34; f++) {
        const float *c = entry(2, f);
        int n = palette_nearest((uint8_t)lroundf(c[0] * 255), (uint8_t)lroundf(c[1] * 255),
                                (uint8_t)lroundf(c[2] * 255));
        EXPECT_LE(n, f) << f;  // ties go to the lower family
        const float *m = entry(2, n);
        EXPECT_NEAR(m[0], c[0], 0.01f) << f;
    }
}

TEST_F(Palette, BaseFamilyAndThirds) {
    const int table[][2] = {{6, 5}, {11, 10}, {12, 10}, {15, 14}, {19, 18}, {20, 18}, {21, 18},
                            {24, 23}, {27, 26}, {30, 29}, {33, 32}, {22, 22}, {0, 0}, {5, 5}};
    for (auto &t : table) EXPECT_EQ(palette_base_family(t[0]), t[1]) << t[0];
    EXPECT_EQ(palette_is_second_of_three(1), 1);
    EXPECT_EQ(palette_is_second_of_three(4), 1);
    EXPECT_EQ(palette_is_second_of_three(3), 0);
    EXPECT_EQ(palette_is_second_of_three(65535), 0);
}

// A light card colour deepens, its hue kept, until white reads on it at 3:1; a deep one stays.
TEST_F(Palette, ALightColourDeepensUnderWhiteAndADeepOneStays) {
    const float WHITE[3] = {1, 1, 1};
    struct Case {
        float rgb[3];
        bool deepens;
    } cases[] = {{{0.18f, 0.77f, 0.45f}, true}, {{0, 0.73f, 1}, true}, {{1, 1, 1}, true}, {{0, 0.16f, 0.64f}, false}};
    for (const Case &c : cases) {
        float rgb[3] = {c.rgb[0], c.rgb[1], c.rgb[2]};
        palette_deepen_under_white(rgb);
        EXPECT_GE(palette_contrast(WHITE, rgb), 3) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
        EXPECT_LT(palette_contrast(WHITE, rgb), c.deepens ? 3.5f : 100) << "no darker than it needs";
        for (int k = 0; k < 3; k++) {
            if (!c.deepens) EXPECT_FLOAT_EQ(rgb[k], c.rgb[k]);
            // The hue: each channel keeps its share of the brightest.
            float top = fmaxf(c.rgb[0], fmaxf(c.rgb[1], c.rgb[2])), now = fmaxf(rgb[0], fmaxf(rgb[1], rgb[2]));
            EXPECT_NEAR(rgb[k] / now, c.rgb[k] / top, 1e-4);
        }
    }
    const float BLACK[3] = {0, 0, 0};
    EXPECT_NEAR(palette_contrast(WHITE, BLACK), 21, 0.01);
}

TEST(PaletteStrip, LitColourSitsTenPixelsLeftOfItsShadedPartner) {
    uint8_t *saved = atlas_pixels;
    atlas_pixels = (uint8_t *)calloc((size_t)ATLAS_SIZE * ATLAS_SIZE, 4);
    palette_init();
    auto px = [](int x, int y) { return atlas_pixels + ((size_t)y * ATLAS_SIZE + x) * 4; };
    for (int f : {1, 14, 27, 33}) {
        struct Band {
            int y, lit, shaded;
        } bands[] = {{2018, 0, 1}, {2028, 4, 5}, {2038, 2, 3}};
        for (const Band &b : bands) {
            float lit[3], shaded[3];
            palette_colour(f, b.lit, lit);
            palette_colour(f, b.shaded, shaded);
            for (int dy : {0, 9}) {
                EXPECT_EQ(px(20 * f, b.y + dy)[0], (uint8_t)(int)(lit[0] * 255));
                EXPECT_EQ(px(20 * f + 9, b.y + dy)[1], (uint8_t)(int)(lit[1] * 255));
                EXPECT_EQ(px(20 * f + 10, b.y + dy)[2], (uint8_t)(int)(shaded[2] * 255));
                EXPECT_EQ(px(20 * f + 19, b.y + dy)[3], 255);
            }
        }
    }
    EXPECT_EQ(px(680, 2030)[3], 0);   // right of the last family
    EXPECT_EQ(px(0, 2017)[3], 0);     // above the strip
    free(atlas_pixels);
    atlas_pixels = saved;
}

}  // namespace

#include "engine/render/editmesh.h"
#include "world/block.h"
#include "world/editor/editor.h"

namespace {

TEST(LevelColour, BackgroundFamilySetsLevelAndClearColours) {
    palette_init();
    BlockType *saved = edit_level;
    int16_t saved_zoom = editor_zoom.type_id;
    editor_zoom.type_id = -1;
    struct Case {
        int colour, family;
    } cases[] = {{27, 27}, {14, 14}, {200, 0}};  // a family beyond the table falls back to 0
    for (const Case &c : cases) {
        BlockType level{};
        level.kind = BLOCK_KIND_LEVEL;
        level.colour = (uint8_t)c.colour;
        edit_level = &level;
        palette_apply_level_colour();
        float shade2[3], shade3[3];
        palette_colour(c.family, 2, shade2);
        palette_colour(c.family, 3, shade3);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(level_colour[i], shade2[i]) << c.colour;
            EXPECT_FLOAT_EQ(clear_colour[i], shade2[i]) << c.colour;
            EXPECT_FLOAT_EQ(level_colour_shaded[i], shade3[i]) << c.colour;
        }
    }
    edit_level = saved;
    editor_zoom.type_id = saved_zoom;
}

}  // namespace
