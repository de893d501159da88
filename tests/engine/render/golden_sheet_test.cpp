// The look of the 2D layer: a sheet of panels in every style, bars and progress bars for both
// screen classes, text in the three fonts and every named icon, rendered headless and compared
// with the golden image. BLORVEX_UPDATE_GOLDEN=1 rewrites the golden image; the latest render is
// always left in <build>/test-output/ for looking at.
#include <gtest/gtest.h>

#include "golden_picture.h"

#include <lodepng.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "render_fixture.h"

namespace {

const int W = 1024, H = 800;
const float WHITE[3] = {1, 1, 1};

// Every icon cell the game names, in order.
const int NAMED_ICONS[] = {
    512, 513, 514, 515, 516, 517, 518, 519, 520, 521, 522, 524, 525, 526, 527, 544, 545, 546,
    547, 548, 549, 550, 551, 552, 553, 554, 555, 556, 557, 558, 559, 576, 577, 578, 579, 580,
    581, 582, 583, 584, 585, 586, 587, 588, 589, 590, 608, 609, 610, 611, 612, 613, 614, 615,
    616, 617, 618, 619, 620, 621, 622, 981, 982, 983, 984, 986, 989, 990, 991,
};
const int LARGE_ICONS[] = {720, 722, 724, 726, 728, 730, 732, 734};

void draw_sheet(const float *matrix) {
    render_reset_batches();
    // Panels in every style.
    for (int style = 0; style < 34; style++) {
        float x = 8 + (style % 17) * 60.0f, y = 8 + (style / 17) * 48.0f;
        render_panel((uint8_t)style, 0, 0, 0, x, y, x + 52, y + 40, 0, 1);
    }
    // Open sides, sets and variants.
    const uint8_t flags[] = {0, 1, 2, 4, 8, 5, 10, 15};
    for (int i = 0; i < 8; i++) {
        float x = 12 + i * 126.0f;
        render_panel(27, flags[i], i / 4, (i / 2) % 2, x, 112, x + 110, 172, 0, 1);
    }
    render_panel(14, 0, 0, 0, 12, 186, 150, 216, 0, 1);    // squeezed corners: 30 high
    render_panel(23, 0, 1, 1, 162, 186, 192, 246, 0, 1);   // narrower than two corners
    render_panel(20, 0, 0, 1, 204, 186, 380, 246, 0, 0.6f);
    render_rect_white(396, 186, 520, 236, 0, 8);
    const float red[3] = {0.9f, 0.2f, 0.2f};
    render_rect(red, 540, 186, 600, 236, 0, 1);
    render_quad(red, 620, 186, 700, 196, 690, 236, 610, 230, 0, 0.7f);
    font_select(0);
    float pos[3] = {716, 190, 0};
    font_draw_text("white rect, rect, quad", -1, 0, 0, 0, 0, pos, WHITE, 16, 1);

    // Bars and progress bars at both screen classes.
    for (int large = 0; large < 2; large++) {
        large_screen = (uint8_t)large;
        float y = 262 + large * 60.0f, m = large ? 34.0f : 26.0f;
        render_bar(26, 0, 12, y, 200, y + m, 0, 1);
        render_bar(5, 1, 212, y, 400, y + m, 0, 1);
        render_progress_bar(23, -1, 0, 0.65f, 768, 1472, 412, y, 600, y + m, 0, 1);
        render_progress_bar(20, 5, 1, 0.9f, 768, 1472, 612, y, 800, y + m, 0, 1);
        render_progress_bar(14, 4, 0, 0.04f, 768, 1472, 812, y, 1000, y + m, 0, 1);
    }
    large_screen = 1;

    // Text in the three fonts.
    const float yellow[3] = {1, 0.85f, 0.2f};
    float p1[3] = {12, 386, 0};
    font_draw_text("The quick brown fox jumps over the lazy dog. 0123456789 !?%&@#", -1, 0, 0, 0, 0, p1, WHITE, 22, 1);
    std::string all;
    for (int c = 32; c < 127; c++) all += (char)c;
    float p2[3] = {12, 414, 0};
    font_draw_text(all.c_str(), -1, 0, 0, 0, 0, p2, yellow, 14, 1);
    char wrapped[] = "Wrapped text: several short words that wrap to a narrow box, centred.";
    font_wrap_text(wrapped, sizeof wrapped, 14, 300);
    float p3[3] = {12, 440, 0};
    font_draw_text(wrapped, -1, 1, 0, 0, 0, p3, WHITE, 14, 1);
    const char icons_text[] = "Icons \x16 \x17 \x18 Challenge \x19 \x1a \x1b Hard \x1b \x1c \x1d \x1e \x1f";
    float p4[3] = {340, 440, 0};
    font_draw_text(icons_text, -1, 0, 0, 0, 0, p4, WHITE, 20, 1);
    // Characters without a letter (Hebrew, Arabic, an emoji) as the mark, one a character.
    float marks[3] = {12, 484, 0};
    font_draw_text("Marks: \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xf0\x9f\x8e\xb2!", -1, 0, 0, 0,
                   0, marks, WHITE, 16, 1);
    float p5[3] = {1012, 470, 0};
    font_draw_text("right aligned", -1, 0, 2, 0, 0, p5, WHITE, 16, 1);
    font_select(1);
    float p6[3] = {340, 478, 0};
    font_draw_text("0123456789.,: 42", -1, 0, 0, 0, 0, p6, WHITE, 20, 1);
    font_select(2);
    float p7[3] = {680, 478, 0};
    font_draw_text("9,876.54:0", -1, 0, 0, 0, 0, p7, yellow, 20, 1);
    font_select(0);

    // Every named icon, then the large 2x2 ones.
    const int per_row = 20;
    int count = (int)(sizeof NAMED_ICONS / sizeof NAMED_ICONS[0]);
    for (int i = 0; i < count; i++) {
        float x = 30 + (i % per_row) * 50.0f, y = 548 + (i / per_row) * 50.0f;
        render_icon(NAMED_ICONS[i], WHITE, x, y, 0, 20, 20, 1);
    }
    render_icon_rotated(989, WHITE, 30 + 11 * 50.0f, 698, 0, 20, 20, 0.8f, 1);
    for (int i = 0; i < 8; i++) render_icon_large(LARGE_ICONS[i], 40 + i * 60.0f, 760, 0, 26, 1);
    render_mark();
    float p8[3] = {0, 0, 0};
    font_draw_text("turned", -1, 0, 1, 1, 0, p8, WHITE, 20, 1);
    render_transform_since_mark(1.2f, -0.3f, 700, 740);

    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    render_flush_textured(matrix);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

TEST(GoldenSheet, MatchesTheGoldenImage) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    font_init();
    palette_init();
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    target.clear(0.19f, 0.22f, 0.31f, 1);
    float m[16];
    test_screen_matrix((float)W, (float)H, m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    render_set_mag_filter(1);
    draw_sheet(m);
    render_set_mag_filter(0);
    std::vector<uint8_t> pixels = target.read();

    // llvmpipe versions round filtering slightly differently: allow small differences per
    // channel and a handful of stray pixels.
    const int tolerance = 10;
    int worst = 0;
    long off = golden_pixels_off(pixels, W, H, "golden_sheet.png",
                                 BLORVEX_SOURCE_DIR "/tests/engine/render/golden/sheet.png", tolerance, &worst);
    EXPECT_LE(off, (long)(W * H / 2000)) << "pixels off by more than " << tolerance << " (worst " << worst
                                         << "); see build/test-output/golden_sheet.png";
}

}  // namespace
