// The play menu: button labels per situation, pages, page flings, hint mode, sharing and the
// level-end flow from the end tick to the idle menu.
#include "playmenu_fixture.h"

#include "../online/cloud_fixture.h"

#include <cjson/cJSON.h>
#include <dirent.h>

#include "engine/render/confetti.h"
#include "engine/render/font.h"
#include "engine/util.h"
#include "online/firebase.h"
#include "online/hints.h"
#include "online/leaderboard.h"

namespace {

using PlayMenu = PlayMenuFixture;

// The photo card of a finished level on a small screen (568x320 lays it out 78 points wide): a
// caption one line of which would read too small takes two lines or more, as tall as the frame's
// border under the photo holds them (a third of the card), its letters at least 7 points tall,
// as a player must read them. (Where the lines are wider than the card the frame widens: see
// HudPicture.OnTheSmallestScreenEveryCaptionReadsInsideItsFrame.)
TEST_F(PlayMenu, ALongCaptionOnASmallCardIsBrokenIntoLinesToBeRead) {
    screen_width = 568;
    screen_height = 320;
    level_finished = 1;
    font_init();
    const float c = 78.4f, angle = (float)M_PI / 16, up_down = 1.2f * sinf(angle) + 1.4f * cosf(angle);
    PlayMenuPage page{};
    int wrapped = 0;
    for (int table = 0; table < 4; table++) {
        int n = 0;
        const char *const *texts = card_caption_table(table, &n);
        for (int i = 0; i < n; i++) {
            snprintf(card_text, sizeof card_text, "%s", texts[i]);
            card_text_length = (int)strlen(card_text);
            card_layout(&page, 100, 100 + c * up_down, 0);
            std::string words = card_text;
            for (char &ch : words)
                if (ch == '\n') ch = ' ';
            EXPECT_EQ(words, texts[i]) << "the caption keeps its words";
            wrapped += words != card_text;
            float w = 0, h = 0;
            font_text_size(card_text, card_text_length, card_text_scale, &w, &h);
            EXPECT_GE(card_text_scale, font_size_for_letter(LEGIBLE_LETTER) - 0.001f) << texts[i];
            EXPECT_LE(w, 2 * c) << texts[i];
            EXPECT_LE(h, 0.3f * c + 0.01f) << texts[i];
        }
    }
    EXPECT_GT(wrapped, 0);
}

TEST_F(PlayMenu, ButtonLabelsPerSituation) {
    struct Case {
        const char *name;
        int kind, level, levels, playing, finished, won, from_editor, paused, result_state, tries;
        const char *main, *restart;
    } cases[] = {
        {"last level won", 3, 2, 3, 1, 1, 1, 0, 1, 0, -1, "Complete", "Restart"},
        {"level won", 3, 0, 3, 1, 1, 1, 0, 1, 0, -1, "Next Level", "Restart"},
        {"lost with a leaderboard", 3, 0, 3, 1, 1, 0, 0, 1, 2, -1, "Again", nullptr},
        {"lost", 3, 0, 3, 1, 1, 0, 0, 1, 0, -1, "Retry", nullptr},
        {"paused", 3, 0, 3, 1, 0, 0, 0, 1, 0, -1, "Resume", "Restart"},
        {"editor, not playing", 22, 0, 3, 0, 0, 0, 1, 1, 0, -1, "Resume", nullptr},
        {"editor, lost", 22, 0, 3, 1, 1, 0, 1, 1, 0, -1, "Retry", "Stop"},
        {"editor, won", 22, 0, 1, 1, 1, 1, 1, 1, 0, -1, "Retry", "Stop"},
        {"battle, one try left", 1, 0, 1, 1, 1, 0, 0, 1, 0, 1, "Last Chance", nullptr},
        {"battle, no tries left", 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, nullptr, nullptr},
        {"battle running, no tries", 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, "Resume", nullptr},
        {"battle won", 1, 0, 1, 1, 1, 1, 0, 1, 0, 2, "Retry", "Restart"},
    };
    for (const Case &c : cases) {
        open_game(c.kind, c.name, c.levels);
        current_level = c.level;
        level_list[c.level].result_state = (uint8_t)c.result_state;
        playing = (uint8_t)c.playing;
        level_finished = (uint8_t)c.finished;
        play_flags[PLAY_FLAG_SUCCESS] = (uint8_t)c.won;
        play_flags[PLAY_FLAG_FROM_EDITOR] = (uint8_t)c.from_editor;
        play_flags[PLAY_FLAG_PAUSED] = (uint8_t)c.paused;
        current_battle_slot = c.tries >= 0 ? 0 : -1;
        battle_slots[0].tries = (int8_t)c.tries;
        playmenu_build_pages();
        EXPECT_STREQ(label(BUTTON_MAIN_ACTION), c.main) << c.name;
        EXPECT_STREQ(label(BUTTON_RESTART), c.restart) << c.name;
        EXPECT_STREQ(label(BUTTON_PLAYMENU), "Menu") << c.name;
        EXPECT_EQ(playmenu_result_is_final(), !c.main || !strcmp(c.main, "Complete")) << c.name;
        if (!c.main) {
            // "Menu" fills the gap up to the buttons on the right.
            EXPECT_FLOAT_EQ(buttons[BUTTON_PLAYMENU].rect[2], 400 / 2.0f) << c.name;
        } else {
            EXPECT_FLOAT_EQ(buttons[BUTTON_MAIN_ACTION].rect[0], buttons[BUTTON_PLAYMENU].rect[2]) << c.name;
        }
    }
}

// On a narrow phone with a hint for the level (seed 4106 at 323x612, the label at 4.8 points) the
// square buttons give the main action room to hold its label beside its icon with capitals 7
// points tall; where there is room they keep their own width, and the bar stays within the screen.
TEST_F(PlayMenu, OnANarrowPhoneTheMainActionsLabelStaysReadable) {
    font_init();
    const struct {
        int w;
        int won, hint;
        const char *main;
        bool squares_whole;
    } CASES[] = {
        {323, 0, 1, "Resume", false}, {320, 1, 1, "Next Level", false}, {323, 0, 0, "Resume", true},
        {400, 0, 1, "Resume", true},  {640, 1, 1, "Next Level", true},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + " " + c.main + (c.hint ? " with a hint" : ""));
        screen_width = (float)c.w;
        ui_layout.margin_left = ui_layout.margin_right = 10;
        open_game(3, "0123456789ABCDEF", 3);
        memset(hint_states, 0, sizeof hint_states);
        hint_states[0] = c.hint ? 2 : 0;
        level_finished = 0;
        play_flags[PLAY_FLAG_SUCCESS] = 0;
        play_flags[PLAY_FLAG_PAUSED] = 1;
        if (c.won) end_level(1);
        playmenu_build_pages();
        ASSERT_STREQ(label(BUTTON_MAIN_ACTION), c.main);
        const Button &m = buttons[BUTTON_MAIN_ACTION];
        // As the button lays a label beside its icon: the body less three half icons and a gap.
        float room = m.rect[2] - m.rect[0] - 3 * 16 - 2;
        EXPECT_GE(room, font_text_width(c.main, -1, font_size_for_letter(LEGIBLE_LETTER)));
        float h = 76, Wp = c.w - 20.0f;  // a small screen's bar height
        float square = buttons[BUTTON_PLAYMENU].rect[2] - buttons[BUTTON_PLAYMENU].rect[0];
        if (c.squares_whole) EXPECT_FLOAT_EQ(square, h);
        else EXPECT_TRUE(square < h && square >= 0.7f * h - 0.01f) << square;
        EXPECT_FLOAT_EQ(buttons[BUTTON_PLAYMENU].rect[0], -Wp / 2);
        EXPECT_FLOAT_EQ(m.rect[0], buttons[BUTTON_PLAYMENU].rect[2]);
        EXPECT_FLOAT_EQ(m.rect[2], buttons[c.hint ? BUTTON_HINTS : BUTTON_RESTART].rect[0]);
        EXPECT_FLOAT_EQ(buttons[BUTTON_RESTART].rect[2], Wp / 2);
    }
    memset(hint_states, 0, sizeof hint_states);
}

// A won quest level goes on only to a level the detail still lists: one without an open
// challenge ends the game's run with "Complete", even when more levels follow.
TEST_F(PlayMenu, QuestGamesGoOnOnlyToLevelsWithOpenChallenges) {
    struct Case {
        const char *name;
        int level;
        const char *main;
    } cases[] = {
        {"next level has a challenge", 0, "Next Level"},
        {"next level has none", 1, "Complete"},
        {"last level", 3, "Complete"},
    };
    for (const Case &c : cases) {
        open_game(GAME_KIND_QUEST, "quest", 4);
        reward_clear_challenges();
        reward_add_challenge(0, 0, 1, -1, 12, REWARD_STARS, 1, 0);
        reward_add_challenge(0, 1, 1, -1, 13, REWARD_STARS, 0, 0);
        reward_add_challenge(0, 3, 1, -1, 5, REWARD_STARS, 0, 0);
        current_level = c.level;
        end_level(1);
        playmenu_build_pages();
        EXPECT_STREQ(label(BUTTON_MAIN_ACTION), c.main) << c.name;
        EXPECT_EQ(playmenu_result_is_final(), !strcmp(c.main, "Complete")) << c.name;
    }
}

TEST_F(PlayMenu, GiveUpAsksFirstInBattles) {
    open_game(GAME_KIND_FIGHT, "battle", 1);
    current_tab = 2;
    current_battle_slot = 0;
    battle_slots[0].tries = 2;
    playmenu_build_pages();
    app_state = APP_STATE_PLAY_MENU;
    touched_button = BUTTON_PLAYMENU;
    playmenu_on_button();
    EXPECT_STREQ(label(BUTTON_PLAYMENU), "Give Up?");
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    playmenu_layout();  // a layout keeps the question
    EXPECT_STREQ(label(BUTTON_PLAYMENU), "Give Up?");
    playmenu_on_button();
    EXPECT_EQ(app_state, APP_STATE_LEAVE_LEVEL);

    current_tab = 3;
    app_state = APP_STATE_PLAY_MENU;
    buttons[BUTTON_PLAYMENU].label = "Menu";
    playmenu_on_button();
    EXPECT_EQ(app_state, APP_STATE_LEAVE_LEVEL);
}

TEST_F(PlayMenu, PagesInOrderAndHintModeKeepsOnlyTheResult) {
    open_game(3, "browser", 2);
    level_list[0].result_state = 2;
    playmenu_build_pages();
    ASSERT_EQ(page_count, 3);
    EXPECT_EQ(playmenu_pages[0].kind, PAGE_LEADERBOARD);
    EXPECT_EQ(playmenu_pages[1].kind, PAGE_SHARE);
    EXPECT_EQ(playmenu_pages[2].kind, PAGE_RESULT);
    EXPECT_EQ(default_page, 2);
    EXPECT_TRUE(playmenu_has_page_left());
    EXPECT_FALSE(playmenu_has_page_right());
    EXPECT_EQ(buttons[BUTTON_PHOTO].state, 3);

    playmenu_hint_mode = 1;
    playmenu_open();
    ASSERT_EQ(page_count, 1);
    EXPECT_EQ(playmenu_pages[0].kind, PAGE_RESULT);
    EXPECT_EQ(default_page, 0);
    EXPECT_EQ(buttons[BUTTON_PLAYMENU].state, 0);
    EXPECT_EQ(buttons[BUTTON_PHOTO].state, 0);
    // The buttons form a centred block: main and restart side by side over the hints row.
    EXPECT_FLOAT_EQ(buttons[BUTTON_MAIN_ACTION].rect[2], 0);
    EXPECT_FLOAT_EQ(buttons[BUTTON_RESTART].rect[0], 0);
    EXPECT_LT(buttons[BUTTON_MAIN_ACTION].rect[1], 0);
    EXPECT_GT(buttons[BUTTON_HINTS].rect[1], 0);
    EXPECT_EQ(reward_line_count, 0);
}

// The leaderboard's turned panel stands where every short page does (its middle at 0.45 of the
// screen's height) while it lies wholly between the bars there; on a screen too short for that it
// is sized to the room between them and stands in its middle.
TEST_F(PlayMenu, TheLeaderboardPageKeepsItsPlaceWhereItFitsBetweenTheBars) {
    struct Case {
        float w, h;
        bool usual_place;
    } cases[] = {{1280, 720, true}, {720, 1280, true}, {640, 360, false}, {800, 480, false}};
    for (const Case &c : cases) {
        screen_width = c.w, screen_height = c.h;
        landscape = c.w > c.h;
        portrait = !landscape;
        button_set_screen_class();
        open_game(3, "browser", 2);
        level_list[0].result_state = 2;
        playmenu_build_pages();
        ASSERT_EQ(playmenu_pages[0].kind, PAGE_LEADERBOARD);
        const PlayMenuPage &page = playmenu_pages[0];
        float top, bottom, above, below;
        playmenu_page_room(&top, &bottom);
        leaderboard_page_reach(page.width, &above, &below);
        EXPECT_GE(page.list_offset + above, top - 0.5f) << c.w << "x" << c.h;
        EXPECT_LE(page.list_offset + below, bottom + 0.5f) << c.w << "x" << c.h;
        float usual = 0.45f * c.h - page.content_height / 2;
        if (c.usual_place) EXPECT_NEAR(page.list_offset, usual, 0.5f) << c.w << "x" << c.h;
        else EXPECT_NEAR(page.list_offset, (top + bottom - above - below) / 2, 0.5f) << c.w << "x" << c.h;
    }
}

TEST_F(PlayMenu, AFlingMovesAtMostOnePage) {
    open_game(3, "browser", 2);
    level_list[0].result_state = 2;
    end_level(0);
    playmenu_build_pages();
    playmenu_go_to_page(default_page, 1);
    app_state = APP_STATE_PLAY_MENU;
    struct Case {
        float distance;
        int steps, target;
    } cases[] = {{300, 60, 1}, {2000, 2, 1}, {60, 30, 2}, {-900, 2, 2}};
    for (const Case &c : cases) {
        playmenu_go_to_page(default_page, 1);
        update();
        press_x = 100;
        touch_down = 1;
        touch_x = 130;
        ASSERT_TRUE(playmenu_tick_drag_start());
        app_state = APP_STATE_PLAY_MENU_PAGE_DRAG;
        for (int i = 1; i <= c.steps; i++) {
            touch_x = 130 + c.distance * i / c.steps;
            ASSERT_TRUE(playmenu_tick_page_drag());
            update();
        }
        touch_down = 0;
        EXPECT_FALSE(playmenu_tick_page_drag());
        EXPECT_EQ(current_page, c.target) << c.distance << " in " << c.steps;
        app_state = APP_STATE_PLAY_MENU;
        update(200);
        EXPECT_NEAR(page_offset, (default_page - c.target) * 400.0f, 1) << c.distance;
    }
}

// A drag the device's turn cut short (the touch gone without a lift): a swipe that a lift would
// take to the next page turns no page, and a page's list stops where the finger left it, where a
// lift flings it on. Lifted, the same drags turn the page and fling the list.
TEST_F(PlayMenu, ADragATurnCutShortTurnsNoPageAndStopsTheList) {
    auto gone = [](int cancelled) {
        touch_down = 0;
        touch_released = (uint8_t)!cancelled;
        touch_cancelled = (uint8_t)cancelled;
    };
    open_game(3, "browser", 2);
    level_list[0].result_state = 2;
    end_level(0);
    playmenu_build_pages();
    for (int cancelled : {1, 0}) {
        SCOPED_TRACE(cancelled ? "a swipe cancelled" : "a swipe lifted");
        playmenu_go_to_page(default_page, 1);
        app_state = APP_STATE_PLAY_MENU;
        update();
        touch_cancelled = 0;
        press_x = 100;
        touch_down = 1;
        touch_x = 130;
        ASSERT_TRUE(playmenu_tick_drag_start());
        app_state = APP_STATE_PLAY_MENU_PAGE_DRAG;
        for (int i = 1; i <= 6; i++) {
            touch_x = 130 + 50 * i;
            ASSERT_TRUE(playmenu_tick_page_drag());
            update();
        }
        gone(cancelled);
        EXPECT_FALSE(playmenu_tick_page_drag());
        int turned = cancelled ? default_page : default_page - 1;
        EXPECT_EQ(current_page, turned);
        app_state = APP_STATE_PLAY_MENU;
        update(200);
        EXPECT_NEAR(page_offset, (default_page - turned) * screen_width, 1) << "the pages rest between two";
    }

    // A small phone on its side: the share page is taller than its room, and its list scrolls.
    int was_portrait = portrait;
    screen_width = 568, screen_height = 320;
    landscape = 1, portrait = 0;
    button_set_screen_class();
    playmenu_build_pages();
    int share = -1;
    for (int i = 0; i < page_count; i++)
        if (playmenu_pages[i].kind == PAGE_SHARE) share = i;
    ASSERT_GE(share, 0);
    for (int cancelled : {1, 0}) {
        SCOPED_TRACE(cancelled ? "a list cancelled" : "a list lifted");
        playmenu_build_pages();
        playmenu_go_to_page(share, 1);
        app_state = APP_STATE_PLAY_MENU;
        update();
        float top = playmenu_pages[share].list_offset;
        touch_cancelled = 0;
        press_y = 250;
        touch_down = 1;
        touch_y = 225;
        ASSERT_TRUE(playmenu_tick_list_drag_start());
        app_state = APP_STATE_PLAY_MENU_LIST_DRAG;
        for (int i = 1; i <= 4; i++) {
            touch_y = 225 - 10 * i;
            ASSERT_TRUE(playmenu_tick_list_drag());
            update();
        }
        float left = playmenu_pages[share].list_offset;
        ASSERT_LT(left, top - 30) << "the list followed the finger";
        gone(cancelled);
        EXPECT_FALSE(playmenu_tick_list_drag());
        app_state = APP_STATE_PLAY_MENU;
        update(200);
        if (cancelled) EXPECT_NEAR(playmenu_pages[share].list_offset, left, 0.5f) << "the list flew on";
        else EXPECT_LT(playmenu_pages[share].list_offset, left - 20) << "the lift flung the list";
    }
    touch_cancelled = 0;
    screen_width = 400, screen_height = 700;
    landscape = 0, portrait = was_portrait;
    button_set_screen_class();
}

TEST_F(PlayMenu, ShareTextOfOwnAndPublishedGames) {
    char text[200];
    open_game(GAME_KIND_CREATED, "My Game.blorvex", 1);
    game_table[selected_game].price = 0;
    playmenu_share_text(text, sizeof text);
    EXPECT_STREQ(text, "Play Rocket Cats in Blorvex! :)");
    open_game(3, "00AA11BB22CC33DD", 1);
    playmenu_share_text(text, sizeof text);
    EXPECT_STREQ(text, "Play Rocket Cats in Blorvex! https://play.blorvex.net/00AA11BB22CC33DD");
}

TEST_F(PlayMenu, TextOnlyShareOpensTheSheetWithoutAPicture) {
    std::string rm = std::string("rm -rf '") + ios_documents_path("shared") + "'";
    ASSERT_EQ(system(rm.c_str()), 0);  // what other shares left
    open_game(GAME_KIND_CREATED, "Mine.blorvex", 1);
    end_level(1);
    playmenu_build_pages();
    app_state = APP_STATE_PLAY_MENU;
    current_page = default_page - 1;  // the share page
    ASSERT_EQ(playmenu_pages[current_page].kind, PAGE_SHARE);
    touched_button = BUTTON_TEXT_ONLY;
    playmenu_on_button();
    ASSERT_EQ(app_state, APP_STATE_SHARE);
    for (int t = 0; t < 40 && !share_done; t++) {
        playmenu_tick_share();
        tick_count++;
    }
    EXPECT_TRUE(share_done);
    EXPECT_EQ(share_link, nullptr);
    // The sheet on this platform leaves the text (and no picture) in the documents' "shared".
    std::string folder = ios_documents_path("shared");
    int texts = 0, pictures = 0;
    DIR *dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (util_ends_with(name.c_str(), ".png")) pictures++;
        if (!util_ends_with(name.c_str(), ".txt")) continue;
        texts++;
        size_t n = 0;
        uint8_t *data = util_read_file((folder + "/" + name).c_str(), &n);
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ((const char *)data, "Play Rocket Cats in Blorvex! :)");
        free(data);
        remove((folder + "/" + name).c_str());
    }
    closedir(dir);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(pictures, 0);
    playmenu_on_share_closed();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
}

TEST_F(PlayMenu, LevelEndRecordsAndOpensTheMenu) {
    open_game(3, "browser", 3);
    leaderboard_reset();
    sign_in_kind = 1;
    level_list[0].result_state = 2;
    level_score = 120;
    result_kind = 2;
    level_coins = 7;
    game_coins = 3;
    end_level(1);
    app_state = APP_STATE_LEVEL_RESULT;
    update();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU_OPENING);
    EXPECT_FLOAT_EQ(level_list[0].best, 120);
    // The coins are stored; the counter shows them once the panel has counted them up.
    ASSERT_EQ(reward_line_count, 1);
    EXPECT_STREQ(reward_lines[0].text, "Collected 7 coins");
    EXPECT_EQ(game_coins, 3);
    EXPECT_EQ(default_page, 2);
    EXPECT_EQ(current_page, default_page);
    EXPECT_STREQ(label(BUTTON_MAIN_ACTION), "Next Level");
    // Signed out: the leaderboard was asked and shows the offline board with the new best.
    EXPECT_STREQ(leaderboard.rank_text, "N/A");
    EXPECT_STREQ(leaderboard.rows[2].name, "You (offline)");
    EXPECT_STREQ(leaderboard.rows[2].score_text, "120");
    EXPECT_TRUE(confetti_active);
    update(15);
    EXPECT_EQ(app_state, APP_STATE_REWARD_PANEL);
    EXPECT_EQ(slide, 1);
    EXPECT_TRUE(playmenu_is_open());
    EXPECT_EQ(buttons[BUTTON_MAIN_ACTION].state, 2);  // inert until the finger is up
    update();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    EXPECT_EQ(buttons[BUTTON_MAIN_ACTION].state, 3);
    update(200);
    EXPECT_EQ(game_coins, 10);
    EXPECT_EQ(panel_state, 5);
}

// A kill or a crash while the panel shows must not lose the win: the result and its coins are on
// disk from the level end, the stars as soon as the panel pays them, before the player leaves.
TEST_F(PlayMenu, TheWinAndWhatThePanelPaysAreOnDiskBeforeTheLevelIsLeft) {
    auto on_disk = [](const char *what) {
        cJSON *db = db_read_file(ios_documents_path("db"));
        cJSON *game = db_get_child(db_get_child(db, "gb"), "0123456789ABCDEF");
        double value = !strcmp(what, "us") ? db_get_number(db, "us", -1)
                       : !strcmp(what, "c") ? db_get_number(game, "c", -1)
                                            : db_get_number(db_get_child(game, "s"), "0", -1);
        cJSON_Delete(db);
        return value;
    };
    reward_add_challenge(-1, 0, 0, 0, 2, REWARD_STARS, 0, 0);
    stars = 5;
    level_list[0].result_state = 2;
    level_score = 120;
    result_kind = 2;
    level_coins = 7;
    end_level(1);
    app_state = APP_STATE_LEVEL_RESULT;
    update();
    EXPECT_EQ(on_disk("s"), 120);
    EXPECT_EQ(on_disk("c"), 7);
    EXPECT_EQ(on_disk("us"), 0);  // not paid yet
    for (int i = 0; i < 600 && panel_state != 5; i++) update();
    ASSERT_EQ(panel_state, 5);
    EXPECT_EQ(stars, 7);
    EXPECT_EQ(on_disk("us"), 7);
    EXPECT_EQ(db_dirty, 0);
}

TEST_F(PlayMenu, ResumeSlidesOutAndPlayGoesOn) {
    open_game(3, "browser", 3);
    play_flags[PLAY_FLAG_PAUSED] = 1;
    playmenu_open();
    update(20);
    ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    touched_button = BUTTON_MAIN_ACTION;
    playmenu_on_button();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU_CLOSING);
    update(16);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    EXPECT_EQ(slide, 0);
}

TEST_F(PlayMenu, CounterButtonsExplainThemselves) {
    playmenu_build_pages();
    struct Case {
        int button, tab;
        const char *text;
    } cases[] = {
        {REWARD_GEMS, 3, "Use gems in games with coins and shops"},
        {REWARD_STARS, 1, "Complete challenges to earn stars!"},
        {REWARD_STARS, 3, "Play games in Quest to earn stars!"},
        {REWARD_COINS, 3, "Spend coins on upgrades between attempts"},
        {REWARD_CROWNS, 2, "Win battles to earn crowns and unlock games!"},
    };
    for (const Case &c : cases) {
        current_tab = c.tab;
        app_state = APP_STATE_PLAY_MENU;
        touched_button = c.button;
        playmenu_on_button();
        msgbox_poll();
        EXPECT_STREQ(msgbox_text, c.text);
        EXPECT_EQ(msgbox_type, 7);
    }
}

}  // namespace

namespace {

TEST_F(PlayMenu, PauseHintAndBackOpenTheMenu) {
    open_game(3, "browser", 2);
    pending_end = 10;
    session_tick_pause();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0) << "no pause while an end is pending";
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    pending_end = SESSION_NO_END;
    session_tick_pause();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU_OPENING);
    EXPECT_EQ(playmenu_hint_mode, 0);
    ASSERT_GE(default_page, 0);
    EXPECT_EQ(playmenu_pages[default_page].kind, PAGE_RESULT);
    update(20);
    ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    // Back in the idle menu is the "Menu" button.
    session_on_back();
    EXPECT_EQ(app_state, APP_STATE_LEAVE_LEVEL);

    // Back during play pauses without a sound; not while the overlay shows or the level ended.
    playmenu_reset();
    play_flags[PLAY_FLAG_PAUSED] = 0;
    app_state = APP_STATE_EDITOR_IDLE;
    overlay_clear(0);
    tick_count++;
    level_finished = 1;
    session_on_back();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    level_finished = 0;
    session_on_back();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU_OPENING);

    // The hint corner does nothing without a hint for the level.
    playmenu_reset();
    play_flags[PLAY_FLAG_PAUSED] = 0;
    app_state = APP_STATE_EDITOR_IDLE;
    session_tick_play_or_hint();
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(playmenu_hint_mode, 0);
}

TEST_F(PlayMenu, CoinsOfTheLevelAreAnnounced) {
    game_coins = 5;
    session_set_coins(3);
    EXPECT_EQ(level_coins, 3);
    EXPECT_FLOAT_EQ(coins_pulse, 0.75f);
    menu_counter_texts[MENU_COUNTER_COINS][0] = 0;
    session_add_coins(3, 1);
    EXPECT_STREQ(menu_counter_texts[MENU_COUNTER_COINS], "5") << "the coin counter's text";
    // Stored at once, shown once the panel has counted them up.
    cJSON *node = session_game_node(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(db_get_child(node, "c")->valuedouble, 8);
    EXPECT_EQ(game_coins, 5);
    ASSERT_EQ(reward_line_count, 1);
    EXPECT_STREQ(reward_lines[0].text, "Collected 3 coins");
    EXPECT_EQ(reward_lines[0].reward_kind, REWARD_COINS);
    reward_apply_all();
    EXPECT_EQ(game_coins, 8);
    EXPECT_STREQ(menu_counter_texts[MENU_COUNTER_COINS], "8") << "the counted-up coins";
    // Not announced, nothing shows in the panel.
    session_add_coins(2, 0);
    EXPECT_EQ(game_coins, 10);
    EXPECT_EQ(reward_line_count, 0);
}

TEST_F(PlayMenu, StoppingPlayGrantsWhatThePanelHeld) {
    reward_add_line("stars", REWARD_STARS, 1, 0, 4, -1);
    slide = 1;
    playing = 1;
    session_stop_play();
    EXPECT_EQ(stars, 4);
    EXPECT_EQ(slide, 0);
    EXPECT_EQ(reward_line_count, 0);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
}

}  // namespace

namespace {

TEST_F(PlayMenu, PauseRestartThenGiveUp) {
    open_game(GAME_KIND_FIGHT, "battle", 1);
    current_tab = 2;
    current_battle_slot = 0;
    battle_slots[0].tries = 2;
    session_tick_pause();
    update(20);
    ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    EXPECT_STREQ(label(BUTTON_RESTART), "Restart");
    touched_button = BUTTON_RESTART;
    playmenu_on_button();
    // Play starts again from the top, unpaused, with the menu gone.
    EXPECT_EQ(playmenu_retries, 1);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(slide, 0);
    EXPECT_EQ(buttons[BUTTON_MAIN_ACTION].state, 0);

    session_tick_pause();
    update(20);
    ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    touched_button = BUTTON_PLAYMENU;
    playmenu_on_button();
    EXPECT_STREQ(label(BUTTON_PLAYMENU), "Give Up?");
    playmenu_on_button();
    EXPECT_EQ(app_state, APP_STATE_LEAVE_LEVEL);
    session_stop_play();
}

}  // namespace

namespace {

// The whole road of a level end: the play menu asks for the leaderboard, the chain publishes the
// best under the player's nickname over the cloud store, and the rank's players-beaten line joins
// the reward panel.
TEST_F(PlayMenu, LevelEndPublishesTheBestAndRanksThePlayer) {
    std::string folder = make_temp_folder();
    ios_set_documents_folder(folder.c_str());
    db_close();
    db_open();
    user_banned = 255;
    firebase_start(cloudstore_open_sqlite(test_options(folder)));
    auto pump = [] {
        for (int i = 0; i < 50; i++) {
            firebase_store()->flush();
            if (firebase_drain() == 0) return;
        }
    };
    pump();
    firebase_sign_in_anonymously();
    pump();
    firebase_write_nick("Zed");
    pump();
    ASSERT_STREQ(nickname, "Zed");
    server_sql(folder + "/cloud.sqlite",
               "INSERT INTO nodes(parent, key, kind, num) VALUES('score/all/0123456789ABCD01/0/a', 's', 1, 500),"
               "('score/all/0123456789ABCD01/0/b', 's', 1, 100), ('score/all/0123456789ABCD01/0/c', 's', 1, 90),"
               "('scores/all/0123456789ABCD01', '0', 1, 3),"
               "('limits/0123456789ABCD01/0', 'kinds', 1, 60);"  // approved: the level ranks any kind
               "INSERT INTO files(path, data, owner, updated) VALUES('games/0123456789ABCD01', X'00', 'maker', 0);");

    open_game(3, "0123456789ABCD01", 3);
    snprintf(game_file_name, sizeof game_file_name, "0123456789ABCD01");
    leaderboard_reset();
    level_list[0].result_state = 2;
    level_score = 120;
    result_kind = 2;
    end_level(1);
    app_state = APP_STATE_LEVEL_RESULT;
    update();
    for (int i = 0; i < 20 && leaderboard.in_flight; i++) {
        pump();
        update();
    }
    EXPECT_EQ(leaderboard.in_flight, 0);
    EXPECT_STREQ(leaderboard.rank_text, "\x18 2 \x19");
    EXPECT_STREQ(leaderboard.rows[1].name, "Zed");
    EXPECT_STREQ(leaderboard.rows[1].score_text, "120");
    EXPECT_STREQ(leaderboard.rows[2].name, "No Name");
    bool beat = false;
    for (int i = 0; i < reward_line_count; i++) beat |= !strcmp(reward_lines[i].text, "Beat 2 more players!");
    EXPECT_TRUE(beat);
    std::unique_ptr<CloudStore> inspector = cloudstore_open_sqlite(test_options(folder));
    EXPECT_EQ(cloud_read_now(inspector.get(), firebase_id_token(), "scores/all/0123456789ABCD01/0"), "4");
    std::string entry = cloud_read_now(inspector.get(), firebase_id_token(),
                                       std::string("score/all/0123456789ABCD01/0/") + user_id + "/n");
    EXPECT_EQ(entry, "\"Zed\"");
    inspector.reset();
    firebase_shutdown();
    db_close();
    remove_folder(folder);
}

}  // namespace
