// The on-screen keyboard as the player sees it: the number pad's keys in their panel colours at
// the bottom of the screen, the pressed key lit, nothing drawn above the keyboard.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/batch.h"
#include "engine/render/palette.h"
#include "engine/render/shading.h"
#include "golden_picture.h"
#include "render_fixture.h"
#include "world/editor/blockbar.h"
#include "world/editor/panel.h"

namespace {

const int W = 200, H = 400;

struct Pixel {
    int r, g, b;
};

Pixel at(const std::vector<uint8_t> &p, float x, float y) {
    size_t i = ((size_t)y * W + (size_t)x) * 4;
    return {p[i], p[i + 1], p[i + 2]};
}

// The panel gradient of a style runs from palette row 5 to row 6 of its family.
bool near_style(Pixel px, int style) {
    const float *top = palette_colours[34 * 5 + style], *bottom = palette_colours[34 * 6 + style];
    const float c[3] = {px.r / 255.0f, px.g / 255.0f, px.b / 255.0f};
    for (int a = 0; a < 3; a++) {
        float lo = fminf(top[a], bottom[a]) - 0.12f, hi = fmaxf(top[a], bottom[a]) + 0.12f;
        if (c[a] < lo || c[a] > hi) return false;
    }
    return true;
}

// The open keyboard drawn over black on a screen of w x h: its pixels.
std::vector<uint8_t> draw_keyboard(int w, int h) {
    gl_fixture::Target target(w, h);
    target.clear(0, 0, 0, 1);
    test_screen_matrix(w, h, screen_matrix);
    render_reset_batches();
    keyboard_draw();
    return target.read();
}

TEST(KeyboardDraw, NumberPadShowsItsKeysInTheirColours) {
    RENDERER_REQUIRE();
    screen_width = W;
    screen_height = H;
    large_screen = 0;
    ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_bottom = 0;
    keyboard_init();
    keyboard_open(7);
    float top = keyboard_top();
    ASSERT_NEAR(top, H - 4 * 54, 0.01f);
    std::vector<uint8_t> pixels = draw_keyboard(W, H);
    keyboard_close();

    const KeyboardKey *five = nullptr, *ok = nullptr;
    for (int i = 0; i < keyboard_key_count; i++) {
        if (keyboard_keys[i].code == '5') five = &keyboard_keys[i];
        if (keyboard_keys[i].code == KEY_OK) ok = &keyboard_keys[i];
    }
    ASSERT_TRUE(five && ok);
    // Inside a key, away from its label: the key's panel colour.
    Pixel p5 = at(pixels, five->x0 + 8, five->y0 + 8);
    EXPECT_TRUE(near_style(p5, 5)) << p5.r << " " << p5.g << " " << p5.b;
    Pixel pok = at(pixels, ok->x0 + 8, ok->y1 - 14);
    EXPECT_TRUE(near_style(pok, 27)) << pok.r << " " << pok.g << " " << pok.b;
    // Above the keyboard the screen is untouched.
    Pixel above = at(pixels, W / 2, top - 20);
    EXPECT_EQ(above.r + above.g + above.b, 0);
}

// The painter's tool keys are white: their icons (in the keys' label colour, as the letters of
// the letter keys) must stand out from them.
TEST(KeyboardDraw, ToolIconsShowOnTheWhiteKeys) {
    RENDERER_REQUIRE();
    screen_width = W;
    screen_height = H;
    large_screen = 0;
    ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_bottom = 0;
    palette_init();
    keyboard_init();
    editor_panel_build(nullptr);
    blockbar_layout();
    {
        keyboard_open(9);
        std::vector<uint8_t> pixels = draw_keyboard(W, H);
        int code = KEY_ADD;
        const KeyboardKey *key = nullptr;
        for (int i = 0; i < keyboard_key_count; i++)
            if (keyboard_keys[i].code == code) key = &keyboard_keys[i];
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(key->panel_style, 6);
        // Pixels in the middle of the key clearly darker than its white panel: the icon.
        int marked = 0;
        float cx = (key->x0 + key->x1) / 2, cy = (key->y0 + key->y1) / 2;
        for (float y = cy - 8; y < cy + 8; y++)
            for (float x = cx - 8; x < cx + 8; x++) {
                Pixel p = at(pixels, x, y);
                if (p.r + p.g + p.b < 3 * 200) marked++;
            }
        keyboard_close();
        EXPECT_GT(marked, 10);
    }
}

// The painter's chosen colour stands out among the swatches: a white frame with a dark line
// inside, which no other swatch has.
TEST(KeyboardDraw, ThePaintersChosenColourIsFramed) {
    RENDERER_REQUIRE();
    screen_width = W;
    screen_height = H;
    large_screen = 0;
    ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_bottom = 0;
    palette_init();
    keyboard_init();
    editor_panel_build(nullptr);
    blockbar_layout();
    keyboard_open(9);
    std::vector<uint8_t> pixels = draw_keyboard(W, H);
    int chosen_code = keyboard_chosen_key();
    const KeyboardKey *chosen = nullptr, *other = nullptr;
    for (int i = 0; i < keyboard_key_count; i++) {
        const KeyboardKey &k = keyboard_keys[i];
        if (k.code == chosen_code) chosen = &k;
    }
    // Another swatch well away from the chosen one.
    for (int i = 0; i < keyboard_key_count && chosen && !other; i++) {
        const KeyboardKey &k = keyboard_keys[i];
        bool apart = k.x0 > chosen->x1 + 6 || k.x1 < chosen->x0 - 6 || k.y0 > chosen->y1 + 6 || k.y1 < chosen->y0 - 6;
        if (k.code > KEY_COLOUR && apart) other = &k;
    }
    keyboard_close();
    ASSERT_GE(chosen_code, KEY_COLOUR);
    ASSERT_TRUE(chosen && other);
    auto frame_pixels = [&](const KeyboardKey *k, bool white) {
        int n = 0;
        float cy = (k->y0 + k->y1) / 2, cx = (k->x0 + k->x1) / 2;
        const Pixel edge[4] = {at(pixels, k->x0 + 1, cy), at(pixels, k->x1 - 2, cy), at(pixels, cx, k->y0 + 1),
                               at(pixels, cx, k->y1 - 2)};
        for (const Pixel &p : edge) n += white ? p.r > 235 && p.g > 235 && p.b > 235 : p.r + p.g + p.b < 120;
        return n;
    };
    EXPECT_EQ(frame_pixels(chosen, true), 4) << "white all round the chosen swatch";
    EXPECT_LT(frame_pixels(other, true), 4) << "no frame round the others";
    const Pixel inner = at(pixels, chosen->x0 + 3.75f, (chosen->y0 + chosen->y1) / 2);
    EXPECT_LT(inner.r + inner.g + inner.b, 120) << "the dark line inside the white";
    expect_golden_picture(pixels, W, H, "engine/render/golden", "painter_keyboard.png");
}

}  // namespace

namespace {

// The letter keys at a tablet's size (rows a fraction of a point tall): where four keys' corners
// meet between two rows, no speck of the background shows.
TEST(KeyboardDraw, LetterRowsMeetWithoutSpecks) {
    RENDERER_REQUIRE();
    const int w = 612, h = 820;
    screen_width = w;
    screen_height = h;
    large_screen = 0;
    ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_bottom = 0;
    palette_init();
    keyboard_init();
    keyboard_open(1);
    std::vector<uint8_t> pixels = draw_keyboard(w, h);
    float top = keyboard_top();
    keyboard_close();
    int black = 0;
    for (int y = (int)ceilf(top) + 3; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *q = &pixels[4 * ((size_t)y * w + x)];
            if (q[0] + q[1] + q[2] < 30) black++;
        }
    EXPECT_EQ(black, 0) << "background pixels between the keys";
}

}  // namespace
