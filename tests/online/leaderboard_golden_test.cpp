// Pictures of the leaderboard's two panels: the play menu's rank panel with a filled board and a
// fresh rank change, and the level card's world-rank badge; compared with golden pictures
// (BLORVEX_UPDATE_GOLDEN=1 rewrites them; every run leaves its pictures in build/test-output).
#include <cstring>

#include "golden_picture.h"
#include "screen_picture.h"

#include "../engine/render/scene_fixture.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/render/font.h"
#include "engine/render/shading.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "online/leaderboard.h"
#include "world/library.h"

namespace {

const int W = 320, H = 480;

class LeaderboardPicture : public ::testing::Test {
  protected:
    BlockType level_type{};

    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        font_init();
        palette_init();
        scene_set_screen(W, H);
        ui_layout.large_screen = 0;
        library_reset();
        selected_game = library_add_entry(19, "00000000000000A1");
        level_count = 1;
        current_level = 0;
        memset(&level_list[0], 0, sizeof level_list[0]);
        level_list[0].result_state = 2;
        level_list[0].best = 875;
        level_type.colour = 22;
        edit_level = &level_type;
        tick_count = 2000;
        leaderboard_reset();
    }
    void TearDown() override {
        edit_level = nullptr;
        library_reset();
    }
    // Rank 7 of 100 (up from 12), one player ahead and two behind.
    void fill_board() {
        ScoreRequest q;
        leaderboard_new_request(&q, "00000000000000A1", 0, 2, 875);
        q.player_count = 100;
        const float top[5] = {5000, 2400, 1500, 1200, 900};
        memcpy(q.top_scores, top, sizeof top);
        q.lowest_score = 100;
        q.above_count = 1;
        q.above_scores[0] = 880;
        snprintf(q.above_names[0], 17, "Ada");
        q.below_count = 2;
        q.below_scores[0] = 870;
        q.below_scores[1] = 12.5f;
        snprintf(q.below_names[0], 17, "Grace");
        leaderboard.previous_rank = 12;
        leaderboard_apply_result(&q);
        ASSERT_STREQ(leaderboard.rank_text, "7");
    }
    std::vector<uint8_t> draw(gl_fixture::Target &target, void (*paint)()) {
        screen_picture_begin(target, 0.3f, 0.45f, 0.6f);
        paint();
        return screen_picture_end(target);
    }
    void compare(const std::vector<uint8_t> &pixels, const char *name) { expect_golden_picture(pixels, W, H, "online/golden", name); }
    static const uint8_t *pixel(const std::vector<uint8_t> &p, int x, int y) { return &p[4 * ((size_t)y * W + x)]; }
    static int near(const uint8_t *q, const float rgb[3], int tolerance) {
        for (int c = 0; c < 3; c++)
            if (abs(q[c] - (int)(rgb[c] * 255 + 0.5f)) > tolerance) return 0;
        return 1;
    }
};

PlayMenuPage panel_page() {
    PlayMenuPage page{};
    page.kind = PAGE_LEADERBOARD;
    page.x = W / 2;
    page.list_offset = 60;
    page.width = 300;
    leaderboard_set_page_height(&page);
    return page;
}

TEST_F(LeaderboardPicture, RankPanelWithTheBoardAndTheRankChange) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    fill_board();
    tick_count = leaderboard.rank_tick + 30;  // the change shows for the first two seconds
    std::vector<uint8_t> pixels = draw(target, [] {
        PlayMenuPage page = panel_page();
        leaderboard_draw_your_rank(&page);
    });
    compare(pixels, "rank_panel.png");
    // The player's row (the second) is an opaque band in the level's shade, a little wider than
    // the others; the rows further away fade towards the white card.
    const float *band = palette_colours[22];
    PlayMenuPage page = panel_page();
    float cy = page.list_offset + page.content_height / 2, w = 0.8f * page.width;
    int player_y = (int)(cy - w / 2 + 1.5f * w / 5);
    int last_y = (int)(cy - w / 2 + 4.5f * w / 5);
    EXPECT_TRUE(near(pixel(pixels, W / 2 + 40, player_y), band, 10));
    EXPECT_FALSE(near(pixel(pixels, W / 2 + 40, last_y), band, 10));
    EXPECT_GT(pixel(pixels, W / 2 + 40, last_y)[0], pixel(pixels, W / 2 + 40, player_y)[0]);

    // After the first two seconds the rank itself shows, for six.
    tick_count = leaderboard.rank_tick + 300;
    compare(draw(target, [] {
        PlayMenuPage page = panel_page();
        leaderboard_draw_your_rank(&page);
    }), "rank_panel_rank.png");
}

TEST_F(LeaderboardPicture, WorldRankBadge) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    fill_board();
    std::vector<uint8_t> pixels = draw(target, [] { leaderboard_draw_world_rank(W / 2, H / 2, 80, 80, 1, 0.1f); });
    compare(pixels, "world_rank.png");
    // The rays run white past the card's top edge; the corners carry their colours.
    const uint8_t *ray = pixel(pixels, W / 2, H / 2 - 84);
    EXPECT_GT(ray[0] + ray[1] + ray[2], 3 * 0.3f * 255 + 60);
    const uint8_t *corner = pixel(pixels, W / 2 - 60, H / 2 + 66);
    EXPECT_FALSE(corner[0] > 240 && corner[1] > 240 && corner[2] > 240);

    // Offline: the spinner in place of the rank.
    leaderboard_reset();
    snprintf(leaderboard.rank_text, sizeof leaderboard.rank_text, "N/A");
    compare(draw(target, [] { leaderboard_draw_world_rank(W / 2, H / 2, 80, 80, 1, 0.1f); }), "world_rank_offline.png");
}

}  // namespace
