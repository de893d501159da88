// Quest worlds: stars needed, names and labels, the games a new world takes from a small level
// table, the bridge repair at load, the progress bars after play and the player score.
#include <gtest/gtest.h>

#include "saved_screen.h"

#include <cjson/cJSON.h>

#include <set>
#include <string>
#include <vector>

#include "../world/storage_fixture.h"
#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/confetti.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "world/leveltable.h"

namespace {

// Eight games; rows in an order that lets the rules show: used game 0 first, then new game 4,
// used games 1..3, new games 5..7. Every set pays 25 in a world of four and 20 in one of five.
const char *const fixture_ids[] = {"F000000000000000", "F000000000000001", "F000000000000002", "F000000000000003",
                                   "F000000000000004", "F000000000000005", "F000000000000006", "F000000000000007"};
const QuestLevelRow fixture_rows[] = {
    {0, 0, 1, -1, 25, 20, 0, 0},                               // used by world 0
    {0, 1, 2, 300, 10, 8, 1, 0}, {0, 2, 4, 900, 15, 12, 1, 0},  // game 0, a second set
    {4, 0, 1, -1, 25, 20, 0, 0},                               //
    {1, 0, 1, -1, 25, 20, 0, 0},                               // used by world 0
    {1, 1, 5, 20, 25, 20, 1, 0},                               //
    {2, 0, 1, -1, 25, 20, 0, 0},                               // used by world 0
    {2, 1, 2, 50, 25, 20, 1, 0},                               //
    {3, 0, 1, -1, 25, 20, 0, 0},                               // used by world 0
    {3, 1, 1, -1, 25, 20, 1, 0},                               //
    {5, 0, 1, -1, 25, 20, 0, 0},                               //
    {6, 0, 2, 10, 25, 20, 0, 0},                               //
    {7, 0, 1, -1, 25, 20, 0, 0},                               //
};

const char *const WORLD0 =
    "{\"F000000000000000\":[{\"l\":0,\"p\":25}],\"F000000000000001\":[{\"l\":0,\"p\":25}],"
    "\"F000000000000002\":[{\"l\":0,\"p\":25}],\"F000000000000003\":[{\"l\":0,\"p\":25}]}";

class Quest : public StorageTest {
  protected:
    SavedScreen saved_screen;
    QuestTable saved;
    void SetUp() override {
        StorageTest::SetUp();
        saved = quest_table;
        quest_table = {fixture_rows, (int)(sizeof fixture_rows / sizeof fixture_rows[0]), fixture_ids, 8};
        tween_reset_all();
        button_init();
        library_reset();
        msgbox_reset();
        util_seed_random(5);
        frame_time = 1.7e9;
        tick_count = 0;
        stars = crowns = 0;
        screen_reset(400, 700);
        worldmap_reset();
        memset(world_progress, 0, sizeof world_progress);
        quest_fraction = worlds_completed_fraction = 0;
        quest_bar_count = quest_bar_shown = 0;
    }
    void TearDown() override {
        battle_hint_value = arcade_hint_value = 0;
        confetti_stop();
        saved_screen.restore();
        quest_table = saved;
        StorageTest::TearDown();
    }
    // Opens a database whose root holds these extra members.
    void open(const std::string &worlds, const std::string &extra = "") {
        std::string json = "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"c\":{},\"f\":[],\"w\":[" + worlds +
                           "]" + (extra.empty() ? "" : "," + extra) + "}";
        write_db(doc("db"), json.c_str());
        db_open();
        quest_load_worlds();
    }
    // The game ids of world w, in stored order.
    static std::vector<std::string> games_of(int w) {
        std::vector<std::string> ids;
        for (cJSON *g = db_world_entry(w) ? db_world_entry(w)->child : nullptr; g; g = g->next) ids.push_back(g->string);
        return ids;
    }
    static int prize_total(int w) {
        int total = 0;
        for (cJSON *g = db_world_entry(w)->child; g; g = g->next)
            for (cJSON *item = g->child; item; item = item->next) total += (int)db_get_number(item, "p", 0);
        return total;
    }
};

TEST_F(Quest, StarsNeededAndWorldNames) {
    const int cases[][2] = {{0, 50}, {1, 100}, {3, 200}, {4, 275}, {5, 300}, {9, 525}, {14, 775}};
    for (const auto &c : cases) EXPECT_EQ(quest_stars_needed(c[0]), c[1]) << c[0];
    open(WORLD0);
    EXPECT_STREQ(world_names[4], "World 5\x1c");
    EXPECT_STREQ(world_names[5], "World 6");
    EXPECT_STREQ(world_names[0], "World 1");
    EXPECT_STREQ(world_labels[1], "Unexplored");
    EXPECT_EQ(next_world_stars, 50);
}

TEST_F(Quest, CompletionSumsTheDonePrizes) {
    open("{\"F000000000000000\":[{\"l\":0,\"p\":25,\"d\":1},{\"l\":1,\"p\":25,\"d\":1}],"
         "\"F000000000000001\":[{\"l\":0,\"p\":10,\"d\":1},{\"l\":1,\"p\":40}]}");
    EXPECT_STREQ(world_labels[0], "60% Complete");
    EXPECT_EQ(world_completion[0], 60);
    EXPECT_EQ(current_world_percent, 60);
    // The entries of the world's games are listed, the one with an open challenge marked new.
    int a = library_find_entry(GAME_KIND_QUEST, 0, "F000000000000000");
    int b = library_find_entry(GAME_KIND_QUEST, 0, "F000000000000001");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(game_table[a].is_new, 0);
    EXPECT_EQ(game_table[b].is_new, 1);
}

TEST_F(Quest, TheFirstNewWorldTakesTwoNeverUsedGames) {
    open(WORLD0, "\"us\":60,\"uw\":0,\"uwu\":0");
    ASSERT_TRUE(quest_next_world_ready());
    quest_start_unlock();
    EXPECT_EQ(unlocked_world, 1);
    EXPECT_EQ(db_get_number(progress_db, "uw", -1), 1);
    EXPECT_EQ(db_get_number(progress_db, "uwu", -1), 0);
    ASSERT_EQ(cJSON_GetArraySize(db_nodes.w), 2);
    // Used games may take the first three picks; the fourth must be new: 0 (its second set), 4,
    // 1 (its second set), then 5, stored in the table's game order.
    EXPECT_EQ(games_of(1), (std::vector<std::string>{fixture_ids[0], fixture_ids[1], fixture_ids[4], fixture_ids[5]}));
    EXPECT_EQ(prize_total(1), 100);
    cJSON *g0 = db_world_game_items(1, fixture_ids[0]);
    ASSERT_EQ(cJSON_GetArraySize(g0), 2);
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(g0, 0), "g", -1), 300);
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(g0, 1), "l", -1), 2);
    EXPECT_GE(library_find_entry(GAME_KIND_QUEST, 1, fixture_ids[5]), 0);
    EXPECT_EQ(next_world_stars, 100);
    EXPECT_EQ(worldmap_repair_state, 1);
    EXPECT_EQ(worldmap_repair_piece, 1);
}

// The first unlock points the player at Battle, the second at Arcade; later ones start nothing.
TEST_F(Quest, TheFirstTwoUnlocksStartTheTabHints) {
    open(WORLD0, "\"us\":2000,\"uw\":0");
    quest_finish_unlock();
    EXPECT_GT(battle_hint_value, 0);
    EXPECT_EQ(arcade_hint_value, 0);
    quest_finish_unlock();
    EXPECT_GT(arcade_hint_value, 0);
    battle_hint_value = arcade_hint_value = 0;
    quest_finish_unlock();
    EXPECT_EQ(battle_hint_value, 0);
    EXPECT_EQ(arcade_hint_value, 0);
}

TEST_F(Quest, FromWorldFifteenOneNewGameSuffices) {
    std::string worlds = WORLD0;
    for (int w = 1; w < 15; w++) worlds += ",{}";
    open(worlds, "\"us\":2000,\"uw\":14");
    quest_finish_unlock();
    EXPECT_EQ(unlocked_world, 15);
    EXPECT_EQ(games_of(15), (std::vector<std::string>{fixture_ids[0], fixture_ids[1], fixture_ids[2], fixture_ids[4]}));
    EXPECT_EQ(prize_total(15), 100);
}

TEST_F(Quest, FiveGamesPayFromTheFiveGameColumn) {
    // With every used game listed before any new one, four picks of used games leave too few new
    // games, and a fifth is taken.
    static const QuestLevelRow rows[] = {
        {0, 1, 1, -1, 25, 20, 0, 0}, {1, 1, 1, -1, 25, 20, 0, 0}, {2, 1, 1, -1, 25, 20, 0, 0},
        {3, 1, 1, -1, 25, 20, 0, 0}, {4, 0, 1, -1, 25, 20, 0, 0}, {5, 0, 2, 7, 12, 10, 0, 0},
        {5, 1, 2, 9, 13, 10, 0, 0},
    };
    quest_table = {rows, 7, fixture_ids, 8};
    std::string worlds = WORLD0;
    for (int w = 1; w < 15; w++) worlds += ",{}";
    open(worlds, "\"uw\":14");
    quest_finish_unlock();
    EXPECT_EQ(games_of(15), (std::vector<std::string>{fixture_ids[0], fixture_ids[1], fixture_ids[2], fixture_ids[3],
                                                      fixture_ids[4]}));
    EXPECT_EQ(prize_total(15), 100);
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(db_world_game_items(15, fixture_ids[4]), 0), "p", -1), 20);
}

TEST_F(Quest, ATableWithTooFewGamesStillEnds) {
    static const QuestLevelRow rows[] = {{0, 0, 1, -1, 25, 20, 0, 0}, {1, 0, 1, -1, 25, 20, 0, 0}};
    quest_table = {rows, 2, fixture_ids, 2};
    open(WORLD0);
    quest_finish_unlock();
    EXPECT_EQ(unlocked_world, 1);
    EXPECT_EQ(games_of(1).size(), 2u);
}

TEST_F(Quest, ARepairMoreThanADayAheadIsCutAtLoad) {
    open(WORLD0, "\"uwu\":1800000000");
    EXPECT_EQ(world_unlock_time, 1700000000 + 86400);
    EXPECT_EQ(db_get_number(progress_db, "uwu", 0), 1700000000 + 86400);
    EXPECT_EQ(quest_unlock_seconds_left(), 86400);
}

TEST_F(Quest, ChallengesOfAnOpenedGameAndTheLevelFlags) {
    open("{\"F000000000000000\":[{\"l\":0,\"p\":10,\"d\":1},{\"l\":1,\"g\":300,\"p\":15}]}");
    int entry = library_find_entry(GAME_KIND_QUEST, 0, fixture_ids[0]);
    ASSERT_GE(entry, 0);
    level_count = 3;
    reward_clear_challenges();
    quest_build_challenges(entry);
    ASSERT_EQ(reward_challenge_count(), 2);
    EXPECT_EQ(level_challenges[1].kind, 2);  // from the table's row for level 1
    EXPECT_EQ(level_challenges[1].target, 300);
    EXPECT_EQ(level_challenges[1].reward_kind, REWARD_STARS);
    EXPECT_EQ(level_challenges[0].done, 1);
    EXPECT_EQ(level_list[0].completed, 1);
    EXPECT_EQ(level_list[1].completed, 0);
    EXPECT_EQ(level_list[2].completed, 1);  // no challenge left for it
    level_count = 0;
}

TEST_F(Quest, BarsAfterPlayShowOnlyWhatGrew) {
    open("{\"F000000000000000\":[{\"l\":0,\"p\":7},{\"l\":1,\"p\":93}]}");
    quest_init();
    current_tab = MENU_TAB_QUEST;
    quest_after_level();
    EXPECT_EQ(quest_bar_count, 0);
    // A small step: 7 points of one world is below a thousandth of the quest.
    cJSON *items = db_world_game_items(0, fixture_ids[0]);
    cJSON_AddNumberToObject(cJSON_GetArrayItem(items, 0), "d", 1);
    quest_after_level();
    ASSERT_EQ(quest_bar_count, 1);
    EXPECT_STREQ(quest_bars[0].label, "World 1:  ");
    EXPECT_STREQ(quest_bars[0].text, "World 1:  0%");
    // Completing the world queues the three bars in order.
    cJSON_AddNumberToObject(cJSON_GetArrayItem(items, 1), "d", 1);
    quest_after_level();
    ASSERT_EQ(quest_bar_count, 3);
    EXPECT_STREQ(quest_bars[0].label, "World 1:  ");
    EXPECT_STREQ(quest_bars[1].text, "Worlds Completed:  0 / 75");
    EXPECT_STREQ(quest_bars[2].label, "Quest Progress:  ");
    EXPECT_EQ(buttons[QUEST_BAR_BUTTON].state, 3);
    current_tab = 0;
}

// The bars run on the map: a detail closed on another tab takes what grew in without a bar over
// that tab's page, and back on the Quest tab nothing already taken in runs again.
TEST_F(Quest, BarsRunOnlyOnTheQuestTab) {
    open("{\"F000000000000000\":[{\"l\":0,\"p\":7},{\"l\":1,\"p\":93}]}");
    quest_init();
    cJSON *items = db_world_game_items(0, fixture_ids[0]);
    cJSON_AddNumberToObject(cJSON_GetArrayItem(items, 0), "d", 1);
    for (int tab : {MENU_TAB_YOU, MENU_TAB_ARCADE, MENU_TAB_BUILD}) {
        current_tab = tab;
        buttons[QUEST_BAR_BUTTON].state = 0;
        quest_after_level();
        EXPECT_EQ(quest_bar_count, 0) << tab;
        EXPECT_EQ(buttons[QUEST_BAR_BUTTON].state, 0) << tab;
    }
    current_tab = MENU_TAB_QUEST;
    quest_after_level();
    EXPECT_EQ(quest_bar_count, 0);
    current_tab = 0;
}

TEST_F(Quest, TheBarsRunOneAfterAnotherAndEmptyTheQueue) {
    quest_init();
    quest_queue_bar(0, "World 2:  ", "", 0.25f, 0.5f, 0, 1, 0.25f / 60);
    quest_queue_bar(4, "World 3 ready to unlock!", "", 1, 1, 0, 1, 0);
    quest_show_bars();
    int ticks = 0;
    std::set<std::string> shown;
    while (quest_bar_count > 0 && ticks < 2000) {
        quest_update_bars();
        tick_count++;
        ticks++;
        if (buttons[QUEST_BAR_BUTTON].label) shown.insert(buttons[QUEST_BAR_BUTTON].label);
    }
    EXPECT_LT(ticks, 2000);
    EXPECT_TRUE(shown.count("World 2:  50%"));
    EXPECT_TRUE(shown.count("World 3 ready to unlock!"));
    // The filling bar: 20 in, 61 still, 60 steps every third tick, 61 still, 20 out; the text one
    // skips the filling.
    EXPECT_GT(ticks, 2 * (20 + 61 + 61 + 20));
    EXPECT_EQ(quest_bar_shown, 0);
    EXPECT_EQ(buttons[QUEST_BAR_BUTTON].state, 0);
}

// Several stars lines of one level end move one "Next World" bar on, also while it is on screen;
// a new level ends the queue at once.
TEST_F(Quest, StarsLinesShareOneBarAndANewLevelCutsIt) {
    quest_init();
    quest_queue_bar(2, "Next World: ", "", 0.1f, 0.2f, 0, 100, 0.1f / 60);
    quest_show_bars();
    for (int i = 0; i < 30; i++, tick_count++) quest_update_bars();  // sliding in
    EXPECT_EQ(quest_extend_bar("Next World: ", 0.3f, 60), 1);
    quest_show_bars();  // the queue on screen runs on
    EXPECT_EQ(quest_extend_bar("Next World: ", 0.25f, 60), 1);
    EXPECT_EQ(quest_bar_count, 1);
    EXPECT_EQ(quest_bar_shown, 0);
    EXPECT_FLOAT_EQ(quest_bars[0].to, 0.3f);
    int ticks = 0;
    while (quest_bar_count > 0 && ticks < 2000) {
        quest_update_bars();
        tick_count++;
        ticks++;
    }
    EXPECT_LT(ticks, 20 + 61 + 3 * 61 + 61 + 20 + 10) << "one bar, not one per line";
    EXPECT_EQ(quest_extend_bar("Next World: ", 0.5f, 60), 0) << "nothing left to extend";

    quest_queue_bar(4, "World 3 ready to unlock!", "", 1, 1, 0, 1, 0);
    EXPECT_EQ(quest_bar_queued("World 3 ready to unlock!"), 1);
    quest_show_bars();
    quest_update_bars();
    EXPECT_NE(buttons[QUEST_BAR_BUTTON].state, 0);
    quest_cut_bars();
    EXPECT_EQ(quest_bar_count, 0);
    EXPECT_EQ(buttons[QUEST_BAR_BUTTON].state, 0);
    EXPECT_EQ(quest_bar_queued("World 3 ready to unlock!"), 0);
}

TEST_F(Quest, BarTextsAndTheSixteenthBar) {
    quest_queue_bar(1, "Quest Progress:  ", "", 0.1234f, 0.2f, 0, 1, 0);
    quest_queue_bar(2, "Next World: ", "", 0.5f, 1, 100, 200, 0);
    quest_queue_bar(3, "", " won", 1, 1, 0, 7, 0);
    EXPECT_STREQ(quest_bars[0].text, "Quest Progress:  12.3%");
    EXPECT_STREQ(quest_bars[1].text, "Next World: 150 / 200");
    EXPECT_STREQ(quest_bars[2].text, "7 / 7 won");
    for (int i = 0; i < 20; i++) quest_queue_bar(4, std::string(40, 'x').c_str(), "", 0, 0, 0, 1, 0);
    EXPECT_EQ(quest_bar_count, QUEST_BAR_CAPACITY);
    EXPECT_EQ(strlen(quest_bars[5].label), 32u);
}

TEST_F(Quest, PlayerScore) {
    open(WORLD0, "\"dtc\":10,\"dhtc\":2,\"bpc\":5,\"bwc\":3");
    stars = 120;
    crowns = 300;
    EXPECT_EQ(quest_player_score(), 478);
}

TEST_F(Quest, ALockedCardExplainsTheShortfall) {
    open(WORLD0, "\"us\":20");
    tick_count = 500;
    quest_explain_lock();
    EXPECT_STREQ(msgbox_text, "Collect 30 more stars!");
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(worldmap_message_tick, 500);
}

// The summary's first row: nothing started, the intro's battle line before the first crown, or
// the Battle column once crowns are won.
TEST_F(Quest, TheSummaryInvitesToBattleUntilTheFirstCrown) {
    struct Case {
        int crowns;
        float fraction;
        const char *intro_line;
        bool large;
        const char *button1, *button2;  // labels, null when hidden
        float banner_width;             // 0: no banner
    } cases[] = {
        {0, 0, "Battle other players!", false, "Start your Quest!", nullptr, 0},
        {0, 0.1f, "Battle other players!", false, "Quest", "Battle other players!", 200},
        {0, 0.1f, "Battle other players!", true, "Quest", "Battle other players!", 250},
        {0, 0.1f, "", false, "Quest", nullptr, 0},  // the intro was skipped for a link
        {50, 0.1f, "Battle other players!", false, "Quest", "Battle", 0},
        {50, 0, "Battle other players!", false, "Quest", "Battle", 0},
    };
    UiLayout saved_layout = ui_layout;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.crowns) + " crowns, fraction " + std::to_string(c.fraction) + ", large " +
                     std::to_string(c.large));
        button_init();
        crowns = c.crowns;
        quest_fraction = c.fraction;
        ui_layout.large_screen = c.large;
        snprintf(intro_lines[1], sizeof intro_lines[1], "%s", c.intro_line);
        float y = 100;
        quest_layout_summary(&y, 300);
        ASSERT_GT(buttons[1].state, 0);
        EXPECT_STREQ(buttons[1].label, c.button1);
        if (!c.button2) {
            EXPECT_EQ(buttons[2].state, 0);
            continue;
        }
        EXPECT_EQ(buttons[2].state, 3);
        EXPECT_STREQ(buttons[2].label, c.button2);
        if (c.banner_width > 0) {
            EXPECT_EQ(buttons[2].colour, 26);
            EXPECT_FLOAT_EQ(buttons[2].rect[2] - buttons[2].rect[0], c.banner_width);
            EXPECT_FLOAT_EQ(buttons[2].rect[1], 100);
            EXPECT_LE(buttons[2].rect[3], buttons[93].rect[1]) << "the banner comes before the columns";
        }
    }
    ui_layout = saved_layout;
    intro_lines[1][0] = 0;
}

}  // namespace
