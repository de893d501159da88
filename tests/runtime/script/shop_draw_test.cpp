// The look of a shop card, drawn headless: its panel, the filled part of its count bar in the coin
// colour and its price text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/render_fixture.h"
#include "runtime/script/script.h"
#include "runtime/script/shop.h"

TEST(ShopDraw, CardShowsPanelCountBarAndPrice) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    font_init();
    palette_init();
    script_clear_variables();
    int v = script_find_variable(script_env_key_level(), "n", WIRE_TYPE_NUMBER);
    ASSERT_EQ(script_list_reserve(v, 0), 1);
    script_set_number(v, 0, 2);
    shop_init();
    ASSERT_TRUE(shop_add_item("Speed", 5, 2, v, 0, -1));  // two of five bought, 30 coins
    const int W = 200, H = 100;
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    target.clear(0, 0, 0, 1);
    float m[16];
    test_screen_matrix((float)W, (float)H, m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    render_reset_batches();
    shop_draw_card(0, false, 100, 60);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    render_flush_textured(m);
    std::vector<uint8_t> px = target.read();
    script_clear_variables();
    auto at = [&](int x, int y) { return &px[4 * (y * W + x)]; };
    int panel = 0, bright = 0;
    for (int y = 38; y < 83; y++)
        for (int x = 51; x < 149; x++) {
            const uint8_t *p = at(x, y);
            panel += p[0] + p[1] + p[2] > 60;
            bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(panel, 45 * 98 * 3 / 4) << "the card's panel fills its rectangle";
    EXPECT_GT(bright, 20) << "white price text on the panel";
    // Filled part of the count bar: x from 53.75 to 53.75 + 92.5 * 2/5, y from 23.75 to 29.
    float coin[3];
    for (int c = 0; c < 3; c++) coin[c] = fminf(palette_colours[20][c] * 1.1f, 1.0f);
    const uint8_t *filled = at(70, 26), *empty = at(130, 28);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(filled[c], coin[c] * 255, 12) << "channel " << c;
    EXPECT_GT(std::abs((int)filled[0] - (int)empty[0]) + std::abs((int)filled[1] - (int)empty[1]) +
                  std::abs((int)filled[2] - (int)empty[2]),
              30)
        << "the unbought steps differ from the bought ones";
}

// The card under a resting finger in the play menu becomes the selected one; an unavailable card
// (after a failed purchase) never does.
TEST(ShopDraw, FingerSelectsTheCardUnderIt) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    font_init();
    palette_init();
    shop_init();
    script_clear_variables();
    int v = script_find_variable(script_env_key_level(), "n", WIRE_TYPE_NUMBER);
    tick_count = 1000;
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(shop_add_item("Item", 101, 1, v, k, -1));
        shop_items[k].page = 0;
        shop_items[k].x = k ? 90.0f : -90.0f;
        shop_items[k].y = 200;
    }
    app_state = APP_STATE_PLAY_MENU;
    touch_down = 1;
    touch_x = 95, touch_y = 190;
    render_reset_batches();
    shop_draw_page(0);
    EXPECT_EQ(shop_selected, 1);
    EXPECT_GT(textured_batch.count, 0);
    shop_blocked_until = tick_count + SHOP_BLOCK_TICKS;
    shop_draw_page(0);
    EXPECT_EQ(shop_selected, -1);
    touch_down = 0;
    app_state = 0;
    render_reset_batches();
    script_clear_variables();
}
