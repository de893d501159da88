// The versus card after a decided battle, compared with golden pictures (won and lost).
// BLORVEX_UPDATE_GOLDEN=1 rewrites them.
#include "golden_picture.h"

#include "../engine/render/scene_fixture.h"
#include "engine/render/font.h"
#include "menus/card.h"
#include "engine/render/shading.h"
#include "online/battle.h"
#include "online/firebase.h"

namespace {

const int W = 240, H = 240;

std::vector<uint8_t> draw_card(int result) {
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
    snprintf(s.opponent, sizeof s.opponent, "Ann");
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
    battle_draw_versus(1, W / 2.0f, H / 2.0f, -98, 1, 0, 80, 80, 8, 24, 4);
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

}  // namespace
