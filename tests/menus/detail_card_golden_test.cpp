// Pictures of the detail's cards (the game card of an own game without a thumbnail, and the
// versus card) compared with golden pictures, and the card's press regions.
#include "detail_picture.h"

namespace {

class DetailCardPicture : public DetailPicture {
protected:
    void SetUp() override {
        DetailPicture::SetUp();
        menu_view_span = 40;
        play_button_anchor[0] = W / 2.0f;
        play_button_anchor[1] = 400;
    }
    std::vector<uint8_t> draw(gl_fixture::Target &target, bool versus) {
        screen_picture_begin(target, 0.3f, 0.45f, 0.6f);
        memset(menu_press_flags, 0, sizeof menu_press_flags);
        if (versus) menu_draw_versus_card();
        else menu_draw_game_card();
        return screen_picture_end(target);
    }
    void compare(const std::vector<uint8_t> &pixels, const char *name) { expect_golden_picture(pixels, W, H, "menus/golden", name); }
    // Opens the card fully on a game of the given kind.
    int card_game(int kind) {
        int g = kind == GAME_KIND_CREATED ? created("A0000000000000B1", 1, "Rocket Cats") : library_add_entry(kind, "A0000000000000B2");
        snprintf(game_table[g].title, sizeof game_table[g].title, "Rocket Cats");
        snprintf(game_table[g].author, sizeof game_table[g].author, "Ada");
        snprintf(game_table[g].description, sizeof game_table[g].description, "Cats in rockets. Land softly.");
        game_table[g].colour = 3;
        game_table[g].plays = 1234;
        game_table[g].likes = 56;
        game_table[g].file_state = 2;
        selected_game = g;
        menu_format_game_stats();
        tween_set(detail_tween, 1);
        menu_detail_update();
        return g;
    }
};

TEST_F(DetailCardPicture, TheGameCardShowsItsTextsAndThePlateWithoutAPicture) {
    gl_fixture::Target target(W, H);
    card_game(GAME_KIND_CREATED);
    ASSERT_EQ(menu_detail_slide_value(), 1);
    std::vector<uint8_t> pixels = draw(target, false);
    compare(pixels, "detail_card.png");
    // The card is white where nothing lies on it, and the game's picture plate is there.
    float w = H / menu_view_span * 13.475f;
    int x = W / 2, y = (int)(play_button_anchor[1] - 0.8f * w - 0.05f * w + 0.5f * w + 0.22f * w);
    const uint8_t *p = &pixels[4 * ((size_t)y * W + x)];
    EXPECT_GT(p[0] + p[1] + p[2], 600) << "white card under the title";
}

TEST_F(DetailCardPicture, TheVersusCardShowsBothSides) {
    gl_fixture::Target target(W, H);
    current_tab = MENU_TAB_BATTLE;
    int g = card_game(GAME_KIND_FIGHT);
    current_battle_slot = 0;
    battle_slots[0].game = g;
    snprintf(battle_slots[0].opponent, sizeof battle_slots[0].opponent, "Rival");
    snprintf(battle_slots[0].opponent_score_text, sizeof battle_slots[0].opponent_score_text, "1500");
    compare(draw(target, true), "versus_card.png");
}

// A press on the description or picture of an own game sets its flag; a foreign game's sets none;
// with a level selected any press only sets the card flag.
TEST_F(DetailCardPicture, PressRegionsFollowOwnershipAndSelection) {
    gl_fixture::Target target(W, H);
    float w = H / menu_view_span * 13.475f, h = w / 2, q = w / 3;
    float cy = play_button_anchor[1] - (0.8f * w + 0.05f * w);
    // The card is turned by -3 degrees; points well inside each region are hit either way.
    struct Case {
        int kind, level;
        float x, y;  // card coordinates
        int flag;    // expected set flag, -1 none but the card
    } cases[] = {
        {GAME_KIND_CREATED, -1, -0.3f * h, -0.3f * h, PRESS_CARD_DESCRIPTION},
        {GAME_KIND_CREATED, -1, h - q / 2, -0.3f * h, PRESS_CARD_PICTURE},
        {9, -1, -0.3f * h, -0.3f * h, -1},
        {GAME_KIND_CREATED, 0, -0.3f * h, -0.3f * h, -1},
    };
    for (const Case &c : cases) {
        selected_game = -1;
        library_reset();
        int g = card_game(c.kind);
        current_level = c.level;
        (void)g;
        float a = -3 * (float)M_PI / 180;
        touch_x = W / 2.0f + c.x * cosf(a) - c.y * sinf(a);
        touch_y = cy + c.x * sinf(a) + c.y * cosf(a);
        touch_down = 1;
        touch_moved = 0;
        draw(target, false);
        touch_down = 0;
        EXPECT_EQ(menu_press_flags[PRESS_CARD], 1) << c.kind;
        for (int f = PRESS_CARD_ICON; f <= PRESS_CARD_PICTURE; f++)
            EXPECT_EQ(menu_press_flags[f], f == c.flag) << c.kind << " " << c.level << " flag " << f;
    }
}

}  // namespace
