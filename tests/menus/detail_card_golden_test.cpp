// Pictures of the detail's cards (the game card of an own game without a thumbnail and the versus
// card, each at its own layout and on a small screen) compared with golden pictures, and the
// card's press regions.
#include "detail_picture.h"
#include "layout_check.h"

#include "engine/render/layout.h"
#include "menus/card_face.h"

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
    menu_view_span = 36;  // a card large enough for its own layout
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

// On a small screen the card keeps its height but its letters stand 7 points tall: the face
// widens, the description keeps the lines that fit and ends in "...", the figures go on one line,
// and the texts stay on the face, clear of each other. The card's own layout keeps its sizes.
TEST_F(DetailCardPicture, OnASmallScreenTheCardsTextsReadLegibly) {
    gl_fixture::Target target(W, H);
    struct Case {
        float span;  // the menu's view span: the card is H / span × 13.475 points
        bool wide;
    } cases[] = {{60, true}, {80, true}, {36, false}};
    for (const Case &c : cases) {
        menu_view_span = c.span;
        int g = card_game(GAME_KIND_CREATED);
        snprintf(game_table[g].description, sizeof game_table[g].description,
                 "Cats in rockets fly over the hills of the moon and far beyond. Land softly on the pads, pick up "
                 "every star there and never run out of fuel.");
        layout_start();
        std::vector<uint8_t> pixels = draw(target, false);
        std::string json = layout_json(W, H, app_state);
        layout_stop();
        if (c.span == 60) compare(pixels, "detail_card_small.png");
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::parse(json, "card", &d, &error)) << error;
        float w = H / c.span * 13.475f, part = 0.06f * w / font_size_for_letter(1);  // the card's own letters
        const layout_check::Element *description = nullptr, *stats = nullptr;
        for (const layout_check::Element &e : d.elements) {
            if (e.kind != "text") continue;
            if (e.text.rfind("Cats in rockets", 0) == 0) description = &e;
            if (e.text.find("Plays") != std::string::npos) stats = &e;
            if (e.text == "Rocket Cats") continue;  // the title, at its own size
            if (c.wide) EXPECT_NEAR(e.letter, CARD_FACE_LETTER, 0.05f) << c.span << " '" << e.text << "'";
            else EXPECT_NEAR(e.letter, part, 0.05f) << c.span << " '" << e.text << "'";
        }
        ASSERT_NE(description, nullptr) << c.span;
        ASSERT_NE(stats, nullptr) << c.span;
        size_t n = description->text.size();
        if (c.wide) {
            EXPECT_EQ(description->text.substr(n - 3), "...") << c.span;
            EXPECT_EQ(stats->text, "1,234 Plays, 56 Likes") << c.span;
        } else {
            EXPECT_EQ(description->text.substr(n - 5), "fuel.") << c.span;
            EXPECT_EQ(stats->text, "1,234 Plays\n56 Likes") << c.span;
        }
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << c.span << ": " << layout_check::join(faults);
    }
}

// An own game whose file is gone keeps a line on its card saying so once the message is tapped
// away, where the card read as a game's like any other; read again, it shows its description.
TEST_F(DetailCardPicture, AGameWhoseFileIsGoneSaysSoOnItsCard) {
    gl_fixture::Target target(W, H);
    menu_view_span = 36;
    int g = created("A0000000000000B3", 1, "Rocket Cats");
    std::string path = library_game_path(GAME_KIND_CREATED, game_table[g].id);
    ASSERT_EQ(rename(path.c_str(), (path + ".kept").c_str()), 0);
    auto card_texts = [&]() {
        layout_start();
        draw(target, false);
        std::string json = layout_json(W, H, app_state);
        layout_stop();
        layout_check::Dump d;
        std::string error;
        EXPECT_TRUE(layout_check::parse(json, "card", &d, &error)) << error;
        std::vector<std::string> faults = layout_check::check(d), texts;
        EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
        for (const layout_check::Element &e : d.elements) {
            std::string t = e.text;
            std::replace(t.begin(), t.end(), '\n', ' ');
            if (e.kind == "text" && layout_check::shown(d, e)) texts.push_back(t);
        }
        return texts;
    };
    open(g);
    ASSERT_EQ(msgbox_type, 1);
    msgbox_hide();
    for (int i = 0; i < 60; i++) tick();
    std::vector<std::string> texts = card_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "The game's file could not be read: the file is missing."), texts.end())
        << ::testing::PrintToString(texts);

    ASSERT_EQ(rename((path + ".kept").c_str(), path.c_str()), 0);
    press(DB_RELOAD);
    texts = card_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "A Blorvex game"), texts.end()) << ::testing::PrintToString(texts);
}

TEST_F(DetailCardPicture, TheVersusCardShowsBothSides) {
    gl_fixture::Target target(W, H);
    menu_view_span = 36;  // a card large enough for its own layout
    current_tab = MENU_TAB_BATTLE;
    int g = card_game(GAME_KIND_FIGHT);
    current_battle_slot = 0;
    battle_slots[0].game = g;
    snprintf(battle_slots[0].opponent, sizeof battle_slots[0].opponent, "Rival");
    snprintf(battle_slots[0].opponent_score_text, sizeof battle_slots[0].opponent_score_text, "1500");
    compare(draw(target, true), "versus_card.png");
}

// On a small screen the versus card's names and score keep legible letters: the card widens with
// them, its picture and strip across it, each name on its own half. A card whose names read at its
// own sizes keeps them.
TEST_F(DetailCardPicture, OnASmallScreenTheVersusCardsTextsReadLegibly) {
    gl_fixture::Target target(W, H);
    current_tab = MENU_TAB_BATTLE;
    struct Case {
        float span;
        const char *opponent;
        bool wide;
    } cases[] = {{80, "Rival Rex", true}, {60, "Maximilian Stone", true}, {36, "Rival Rex", false}};
    for (const Case &c : cases) {
        menu_view_span = c.span;
        int g = card_game(GAME_KIND_FIGHT);
        current_battle_slot = 0;
        battle_slots[0].game = g;
        battle_slots[0].entry = g;
        snprintf(battle_slots[0].opponent, sizeof battle_slots[0].opponent, "%s", c.opponent);
        snprintf(battle_slots[0].opponent_score_text, sizeof battle_slots[0].opponent_score_text, "1500");
        layout_start();
        std::vector<uint8_t> pixels = draw(target, true);
        std::string json = layout_json(W, H, app_state);
        layout_stop();
        if (c.span == 80) compare(pixels, "versus_card_small.png");
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::parse(json, "versus", &d, &error)) << error;
        float w = H / c.span * 13.475f, part = 0.06f * w / font_size_for_letter(1);  // the card's own letters
        const layout_check::Element *own = nullptr, *opponent = nullptr, *score = nullptr;
        for (const layout_check::Element &e : d.elements) {
            if (e.kind != "text") continue;
            if (e.text == "You") own = &e;
            else if (e.text == "1500") score = &e;
            else if (e.text != "Rocket Cats") opponent = &e;
            EXPECT_GE(e.letter, CARD_FACE_LETTER - 0.05f) << c.span << " '" << e.text << "'";
        }
        ASSERT_TRUE(own && opponent && score) << c.span;
        for (const layout_check::Element *name : {own, opponent}) {
            if (c.wide) EXPECT_NEAR(name->letter, CARD_FACE_LETTER, 0.05f) << c.span << " '" << name->text << "'";
            else EXPECT_NEAR(name->letter, part, 0.05f) << c.span << " '" << name->text << "'";
        }
        // The names keep to their halves, either side of the bolt at the card's middle.
        EXPECT_LT(own->x + own->w, W / 2.0f) << c.span;
        EXPECT_GT(opponent->x, W / 2.0f) << c.span;
        EXPECT_EQ(opponent->text, c.opponent);
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << c.span << ": " << layout_check::join(faults);
    }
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
