// The versus card after a decided battle, compared with golden pictures (won and lost).
// BLORVEX_UPDATE_GOLDEN=1 rewrites them.
#include "golden_picture.h"
#include "layout_check.h"

#include "../engine/render/scene_fixture.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "menus/card.h"
#include "engine/render/shading.h"
#include "online/battle.h"
#include "online/firebase.h"

namespace {

const int W = 240, H = 240;

// g: the card's half size; the card stands at the picture's middle.
std::vector<uint8_t> draw_card(int result, float g = 80, const char *opponent = "Ann") {
    gl_fixture::Target target(W, H);
    target.bind();
    target.clear(0.3f, 0.45f, 0.6f, 1);
    render_screen_matrix((float)W, (float)H, screen_matrix);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    glDisable(GL_DEPTH_TEST);
    BattleSlot &s = battle_slots[0];
    s.game = 0;
    s.result = result;
    snprintf(s.opponent, sizeof s.opponent, "%s", opponent);
    snprintf(s.opponent_score_text, sizeof s.opponent_score_text, "120");
    snprintf(s.own_score_text, sizeof s.own_score_text, "150");
    current_battle_slot = 0;
    tick_count = 0;
    free(nickname);
    nickname = nullptr;
    snprintf(card_text, sizeof card_text, "Won by 30");
    card_text_length = (int)strlen(card_text);
    card_text_scale = 12;
    font_select(0);
    battle_draw_versus(1, W / 2.0f, H / 2.0f, -98, 1, 0, g, g, 0.1f * g, 0.3f * g, 0.05f * g);
    glEnable(GL_DEPTH_TEST);
    current_battle_slot = -1;
    return target.read();
}

TEST(VersusCard, WonAndLostCardsMatchTheirPictures) {
    ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
    font_init();
    palette_init();
    scene_set_screen(W, H);
    for (int result : {2, 0}) {
        std::vector<uint8_t> pixels = draw_card(result);
        std::string name = result == 2 ? "versus_won.png" : "versus_lost.png";
        expect_golden_picture(pixels, W, H, "menus/golden", name);
    }
}

// On a small card the names and scores keep legible letters, each name cut with "..." to its
// half; a card large enough keeps its own sizes.
TEST(VersusCard, OnASmallCardTheNamesAndScoresReadLegibly) {
    ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
    font_init();
    palette_init();
    scene_set_screen(W, H);
    struct Case {
        float g;
        const char *opponent;
        bool legible;  // the card's own sizes read legibly
    } cases[] = {{40, "Ann", false}, {50, "Maximilian Stone", false}, {110, "Ann", true}};
    for (const Case &c : cases) {
        layout_start();
        draw_card(0, c.g, c.opponent);
        std::string json = layout_json(W, H, 0);
        layout_stop();
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::parse(json, "versus", &d, &error)) << error;
        int names = 0, scores = 0;
        for (const layout_check::Element &e : d.elements) {
            if (e.kind != "text" || e.text == "Won by 30") continue;
            bool score = e.text == "150" || e.text == "120";
            scores += score;
            names += !score;
            // The card's own sizes: 0.12 g, and 0.1 g for the names when one is longer than 12.
            float own = (score || strlen(c.opponent) <= 12 ? 0.12f : 0.1f) * c.g /
                        (score ? font_size_for_figure(1) : font_size_for_letter(1));
            if (c.legible) EXPECT_NEAR(e.letter, own, 0.05f) << c.g << " '" << e.text << "'";
            else EXPECT_NEAR(e.letter, LEGIBLE_LETTER, 0.05f) << c.g << " '" << e.text << "'";
            // On its own half.
            bool left = e.text == "150" || e.text == "You";
            if (left) EXPECT_TRUE(e.x >= W / 2.0f - c.g && e.x + e.w <= W / 2.0f) << c.g << " '" << e.text << "'";
            else EXPECT_TRUE(e.x >= W / 2.0f && e.x + e.w <= W / 2.0f + c.g) << c.g << " '" << e.text << "'";
            if (!score && !left && strlen(c.opponent) > 12) EXPECT_EQ(e.text.substr(e.text.size() - 3), "...") << c.g;
            else if (!score && !left) EXPECT_EQ(e.text, c.opponent) << c.g;
        }
        EXPECT_EQ(names, 2) << c.g;
        EXPECT_EQ(scores, 2) << c.g;
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << c.g << ": " << layout_check::join(faults);
    }
}

}  // namespace
