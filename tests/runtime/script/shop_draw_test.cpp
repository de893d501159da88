// The look of a shop card, drawn headless: its panel, the filled part of its count bar in the coin
// colour and its price text.
#include <gtest/gtest.h>

#include <cmath>
#include <lodepng.h>
#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/render_fixture.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "golden_picture.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "online/battle.h"
#include "script_fixture.h"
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
    EXPECT_EQ(textured_batch.count, 0) << "the page is flushed before its pictures are drawn";
    shop_blocked_until = tick_count + SHOP_BLOCK_TICKS;
    shop_draw_page(0);
    EXPECT_EQ(shop_selected, -1);
    touch_down = 0;
    app_state = 0;
    render_reset_batches();
    script_clear_variables();
}

namespace {

const int PW = 300, PH = 400;

// A game of our own whose level is one block of colour 9, loaded for play: its object is what the
// shop's items show as their picture. Returns the object, -1 when none was made.
int picture_object() {
    fixture_catalog();
    int level = fixture_type(3, 1, 3, BLOCK_KIND_LEVEL);
    int block = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    free(block_types[block].grid);
    block_types[block].grid = nullptr;
    memset(block_types[block].grid_size, 0, sizeof block_types[block].grid_size);
    memset(block_types[block].model, 9, sizeof(VoxelModel));
    fixture_place(level, block, 1, 0, 1);
    std::string file = fixture_temp_path("picture.blorvex");
    EXPECT_GT(gamefile_save_editor(file.c_str()), 0);
    play_flags[2] = 0;
    int loaded = session_load_game(file.c_str(), 0);
    remove(file.c_str());
    if (loaded) return -1;
    for (int i = 0; i < object_table.count; i++)
        if (object_table.meshes[object_table.objects[i].mesh_slot].lit_count > 0) return i;
    return -1;
}

class ShopPicture : public ::testing::Test {
  protected:
    gl_fixture::Target *target = nullptr;
    int object = -1, variable = -1;
    void SetUp() override {
        GL_FIXTURE_REQUIRE();
        RENDERER_REQUIRE();
        font_init();
        palette_init();
        object = picture_object();
        ASSERT_GE(object, 0);
        screen_width = PW, screen_height = PH, screen_aspect = (float)PH / PW;
        landscape = 0;
        render_screen_matrix(PW, PH, screen_matrix);
        target = new gl_fixture::Target(PW, PH);
        script_clear_variables();
        shop_init();
        variable = script_find_variable(script_env_key_level(), "n", WIRE_TYPE_NUMBER);
        tick_count = 1000;
        app_state = 0;
        touch_down = 0;
        selected_game = -1;  // no game of the menu's lists is selected
    }
    void TearDown() override {
        delete target;
        shop_clear();
        script_clear_variables();
        session_close_game();
        app_state = 0;
        touch_down = 0;
    }
    std::vector<uint8_t> draw(void (*what)()) {
        target->clear(0, 0, 0, 1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        render_reset_batches();
        what();
        return target->read();
    }
    // Pixels that differ between two pictures inside the box around (x, y), and their extent.
    static int differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int x, int y, int r,
                         int *width) {
        int n = 0, x0 = PW, x1 = -1;
        for (int j = y - r; j <= y + r; j++)
            for (int i = x - r; i <= x + r; i++) {
                size_t k = ((size_t)j * PW + i) * 4;
                if (std::abs(a[k] - b[k]) + std::abs(a[k + 1] - b[k + 1]) + std::abs(a[k + 2] - b[k + 2]) > 30) {
                    n++;
                    x0 = std::min(x0, i), x1 = std::max(x1, i);
                }
            }
        *width = x1 - x0 + 1;
        return n;
    }
};

// An item with a picture shows its object's model above its card, about 50 points across; the
// camera and the view are as they were afterwards.
TEST_F(ShopPicture, AnItemShowsItsModelAboveItsCard) {
    ASSERT_TRUE(shop_add_item("Crate", 101, 1, variable, 0, object));
    shop_items[0].page = 0, shop_items[0].x = PW / 2.0f, shop_items[0].y = 300;
    float before[16];
    memcpy(before, view_projection, sizeof before);
    std::vector<uint8_t> with = draw([] { shop_draw_page(0); });
    lodepng_encode32_file(BLORVEX_BUILD_DIR "/shop_page.png", with.data(), PW, PH);  // to look at
    EXPECT_EQ(memcmp(before, view_projection, sizeof before), 0) << "the view is put back";
    // A camera the level's scripts turned leaves the pictures as they are, and stays turned.
    camera_custom_orientation = 1;
    const float turned[4] = {0.7071f, 0, 0, 0.7071f};
    memcpy(camera.orientation, turned, sizeof turned);
    EXPECT_TRUE(draw([] { shop_draw_page(0); }) == with);
    EXPECT_EQ(camera_custom_orientation, 1);
    EXPECT_EQ(camera.orientation[0], turned[0]);
    camera_custom_orientation = 0;
    shop_items[0].picture = -1;
    std::vector<uint8_t> without = draw([] { shop_draw_page(0); });
    int width = 0;
    int n = differing(with, without, PW / 2, 300 - 117, 45, &width);
    EXPECT_GT(n, 600) << "no model above the card";
    EXPECT_GE(width, 35);
    EXPECT_LE(width, 75) << "the model's largest extent spans about 50 points";
    // Nothing of it lies on the card itself.
    EXPECT_LT(differing(with, without, PW / 2, 300, 20, &width), 20);
}

// The featured item: its row band, card and model in the level card's photo square; a finger on
// its card selects it in the play menu; after a won battle no item is featured.
TEST_F(ShopPicture, TheFeaturedItemIsDrawnAndPickedOnTheCard) {
    ASSERT_TRUE(shop_add_item("Crate", 101, 1, variable, 0, object));
    game_coins = 100;
    ASSERT_TRUE(shop_pick_featured_item());
    ASSERT_EQ(shop_featured, 0);
    std::vector<uint8_t> with = draw([] { shop_draw_featured_item(PW / 2.0f, 200, 100, 100, 1, 0); });
    lodepng_encode32_file(BLORVEX_BUILD_DIR "/shop_featured.png", with.data(), PW, PH);  // to look at
    std::vector<uint8_t> empty = draw([] {});
    int width = 0;
    EXPECT_GT(differing(with, empty, PW / 2, 185, 25, &width), 1500) << "the model in the square";
    EXPECT_GT(differing(with, empty, 80, 130, 10, &width), 400) << "the row band fills the square";
    const uint8_t *card = &with[((size_t)300 * PW + PW / 2 - 45) * 4];
    EXPECT_GT(card[0] + card[1] + card[2], 100) << "the card at the square's lower edge";

    app_state = APP_STATE_PLAY_MENU;
    touch_down = 1;
    touch_x = PW / 2.0f + 40, touch_y = 310;
    draw([] { shop_draw_featured_item(PW / 2.0f, 200, 100, 100, 1, 0); });
    EXPECT_EQ(shop_selected, 0);
    // Turned and scaled with the card: the same point of the card, seen on the screen.
    float angle = -0.2f, k = 0.8f, u = 40, v = 110;
    touch_x = PW / 2.0f + k * (cosf(angle) * u - sinf(angle) * v);
    touch_y = 200 + k * (sinf(angle) * u + cosf(angle) * v);
    draw([] { shop_draw_featured_item(PW / 2.0f, 200, 100, 100, 0.8f, -0.2f); });
    EXPECT_EQ(shop_selected, 0);
    touch_x = PW / 2.0f, touch_y = 200;
    draw([] { shop_draw_featured_item(PW / 2.0f, 200, 100, 100, 1, 0); });
    EXPECT_EQ(shop_selected, -1) << "the model is no button";

    // In the Battle tab after a won battle: no featured item.
    current_tab = 2;
    current_battle_slot = 0;
    battle_slots[0].result = 2;
    EXPECT_FALSE(shop_pick_featured_item());
    EXPECT_EQ(shop_featured, -1);
    battle_slots[0].result = 0;
    EXPECT_TRUE(shop_pick_featured_item()) << "a battle not yet won still shows one";
    current_tab = 3;
    current_battle_slot = -1;
}

// The coin store's two offers show the menu scene's coin piles above their cards, the big pile
// larger than the small one, while a game is open whose level has no objects 22 and 23.
TEST_F(ShopPicture, TheCoinOffersShowTheMenuScenesPiles) {
    float clear[3];
    memcpy(clear, clear_colour, sizeof clear);
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    menu_load_scene();  // as at start-up, before the game is played
    memcpy(clear_colour, clear, sizeof clear);
    ASSERT_GT(menu_object_count, 23);
    ASSERT_GT(menu_object_meshes[menu_objects[23].mesh_slot].lit_count, 0);
    object = picture_object();
    ASSERT_GE(object, 0);
    ASSERT_LT(object_table.count, 22);
    int pages = page_count;
    page_count = 0;
    gems = 50;
    tick_count = 1000;
    snprintf(game_title, sizeof game_title, "Crates");  // the heading's "%s Coins"
    ASSERT_TRUE(shop_add_item("Crate", 101, 1, variable, 0, object));
    shop_build_pages(270);
    ASSERT_EQ(page_count, 2);
    ASSERT_EQ(playmenu_pages[1].kind, PAGE_COIN_STORE);
    playmenu_pages[1].x = PW / 2.0f;
    playmenu_pages[1].list_offset = 40;  // the offers' cards at y 300
    std::vector<uint8_t> with = draw([] { shop_draw_page(1); });
    for (int j = 0; j < shop_count; j++)
        if (shop_items[j].page == 1) shop_items[j].picture = -1;
    std::vector<uint8_t> without = draw([] { shop_draw_page(1); });
    page_count = pages;
    gems = -1;

    // Gold above each card: the pile's coins, in columns around the card's centre.
    auto gold = [&](const std::vector<uint8_t> &p, int x0, int x1, int y0, int y1, int *width) {
        int n = 0, left = PW, right = -1;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t *q = &p[((size_t)y * PW + x) * 4];
                if (q[0] > 120 && q[0] > q[2] + 90 && q[1] > q[2] + 50) {
                    n++;
                    left = std::min(left, x), right = std::max(right, x);
                }
            }
        if (width) *width = right - left + 1;
        return n;
    };
    int small_width = 0, big_width = 0;
    int small = gold(with, 0, PW / 2, 100, 277, &small_width), big = gold(with, PW / 2, PW, 100, 277, &big_width);
    EXPECT_GT(small, 1500) << "the small pile above the 1,000 coins card";
    EXPECT_GT(big, small) << "the big pile is drawn larger";
    EXPECT_GT(big_width, small_width);
    EXPECT_GE(small_width, 60) << small_width;
    EXPECT_LE(big_width, 150) << big_width;
    EXPECT_EQ(gold(without, 0, PW, 100, 277, nullptr), 0) << "the gold comes from the piles";
    EXPECT_EQ(gold(with, 0, PW, 277, 323, nullptr), 0) << "the piles stay above the cards";

    // The page's heading and the offers, kept as a golden picture.
    const int top = 30, rows = 300;
    std::vector<uint8_t> crop(with.begin() + (size_t)top * PW * 4, with.begin() + (size_t)(top + rows) * PW * 4);
    expect_golden_picture(crop, PW, rows, "runtime/script/golden", "shop_coin_store.png");
}

}  // namespace
