// Pictures of the 2D screens laid out here: the News page with a link button, and the daily card
// with its three milestone rows. Compared with golden pictures; BLORVEX_UPDATE_GOLDEN=1 rewrites
// them.
#include <lodepng.h>

#include <cmath>

#include "golden_picture.h"
#include "screen_picture.h"
#include "saved_screen.h"

#include "../engine/render/scene_fixture.h"
#include "../world/storage_fixture.h"
#include "engine/button.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/news.h"

namespace {

const int W = 320, H = 480;

class ScreenPicture : public StorageTest {
  protected:
    SavedScreen saved_screen;
    MenuCamera saved_camera = menu_camera;
    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        StorageTest::SetUp();
        write_db(doc("db"), "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"w\":[],\"c\":{},\"f\":[],"
                            "\"fl\":1000,\"dc\":40,\"ds\":7,\"dh\":3}");
        db_open();
        font_init();
        palette_init();
        scene_set_screen(W, H);
        button_init();
        button_set_screen_class();
        const float none[4] = {0, 0, 0, 0};
        button_set_safe_area(none, none);
        tween_reset_all();
        library_reset();
        news_init();
        news_clear();
        daily_init();
        menu_view_height = 40;
        tab_width = 20;
        menu_camera.ortho_half = tab_width / 2;  // as the menu sets it: the ground lines' size follows
        for (auto &o : tab_origins) {
            o[0] = W / 2.0f;
            o[1] = 0;
        }
        tick_count = 600;
    }
    void TearDown() override {
        news_shutdown();
        saved_screen.restore();
        menu_camera = saved_camera;
        StorageTest::TearDown();
    }
    std::vector<uint8_t> draw(gl_fixture::Target &target) {
        screen_picture_begin(target, 0.55f, 0.75f, 0.95f);
        button_animate();
        button_draw_group(0);
        button_draw_group(2);
        return screen_picture_end(target);
    }
    void compare(const std::vector<uint8_t> &pixels, const char *name) { expect_golden_picture(pixels, W, H, "menus/golden", name); }
    static int count_near(const std::vector<uint8_t> &p, int x0, int y0, int x1, int y1, const int rgb[3], int tol) {
        return golden_count_near(p, W, x0, y0, x1, y1, rgb, tol);
    }
};

const int SKY_RGB[3] = {140, 191, 242};

TEST_F(ScreenPicture, TheNewsPage) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    news_parse_entry("[icon update][time 2000][button https://example.com/notes Read more]Version 118 brings "
                     "bridges that repair themselves overnight.");
    news_parse_entry("[icon tip][time 1500]Tap a world's card to see how many stars it needs.");
    news_sort();
    float y = 60;
    news_layout_page(MENU_TAB_YOU, &y, W - 20.0f);
    std::vector<uint8_t> pixels = draw(target);
    compare(pixels, "news_page.png");
    // The link button below the first entry is drawn; nothing lies below the last entry.
    const float *r = buttons[124].screen_rect;
    EXPECT_LT(count_near(pixels, (int)r[0] + 4, (int)r[1] + 4, (int)r[2] - 4, (int)r[3] - 4, SKY_RGB, 8),
              (int)((r[2] - r[0] - 8) * (r[3] - r[1] - 8) / 2));
    EXPECT_EQ(count_near(pixels, 0, (int)y, W, H, SKY_RGB, 8), W * (H - (int)y));
}

TEST_F(ScreenPicture, TheDailyCardAndItsMilestones) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    daily_load_counters();
    trusted_time = 1718010000;
    tick_count = 600;
    daily_update();
    ASSERT_GE(daily_state.day_index, 0);
    float y = 40;
    daily_layout_card(PAGE_DAILY, &y);
    std::vector<uint8_t> pixels = draw(target);
    compare(pixels, "daily_card.png");
    // The streak bar is full and its "Collect" is active; the daily bar is not, and its "Collect"
    // is drawn inert.
    EXPECT_EQ(buttons[245].state, 3);
    EXPECT_EQ(buttons[242].state, 1);
    EXPECT_FLOAT_EQ(buttons[243].progress, 1);
    EXPECT_FLOAT_EQ(buttons[240].progress, 0.4f);
    EXPECT_STREQ(buttons[246].label, "3 / 10");
    EXPECT_LT(count_near(pixels, 0, 40, W, (int)y, SKY_RGB, 8), W * ((int)y - 40) / 2);
}

// The settings toggles as the Options page lays them at 640x360 (two halves of a 302-point
// column): each icon shows, in the label's ink, whether its setting is on, and the 24-point
// labels with their icons stay inside their buttons.
TEST_F(ScreenPicture, TheSettingsTogglesShowTheirStateInsideTheirButtons) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    static const float origin[2] = {W / 2.0f, 0};
    struct Toggle {
        int id;
        const char *label;
        int16_t icon;
        float x0, y0;
    } toggles[] = {
        {96, "Music", 576, -151, 40},          {97, "Sound", 579, 4, 40},
        {98, "Show Touches", 581, -151, 128}, {99, "Moderate", 580, 4, 128},
    };
    for (const Toggle &t : toggles) {
        Button &b = button_place(t.id, 0, 3, 6, origin, t.x0, t.y0, t.x0 + 147, t.y0 + 80, -92);
        b.label = t.label;
        b.icon = t.icon;
        b.text_halign = 1;
        b.text_valign = 1;
    }
    std::vector<uint8_t> pixels = draw(target);
    compare(pixels, "settings_toggles.png");
    // The ink of the labels, wherever it is drawn: inside the buttons, and in each button's right
    // quarter, where its icon stands beside the label.
    const float *ink = palette_colours[8 * PALETTE_FAMILIES + 6];
    const int rgb[3] = {(int)lroundf(ink[0] * 255), (int)lroundf(ink[1] * 255), (int)lroundf(ink[2] * 255)};
    int inside = 0;
    for (const Toggle &t : toggles) {
        const float *r = buttons[t.id].screen_rect;
        int x0 = (int)r[0], y0 = (int)r[1], x1 = (int)r[2], y1 = (int)r[3];
        inside += count_near(pixels, x0, y0, x1, y1, rgb, 24);
        int right = count_near(pixels, x1 - (x1 - x0) / 4, y0, x1, y1, rgb, 24);
        EXPECT_GT(right, 20) << t.label << ": no icon in the label's ink";
    }
    EXPECT_EQ(count_near(pixels, 0, 0, W, H, rgb, 24), inside) << "a label or icon runs past its button";
}

}  // namespace
