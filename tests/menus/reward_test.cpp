// Challenge rows tested at the level end, challenge texts, and the reward panel's count-up with
// its flying icons and the gem wait.
#include "playmenu_fixture.h"

#include "../online/cloud_fixture.h"
#include "signed_out.h"
#include "layout_check.h"
#include "engine/render/batch.h"
#include "engine/render/layout.h"
#include "engine/render/shading.h"
#include "online/cloudstore.h"
#include "online/firebase.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/quest.h"

namespace {

class Reward : public PlayMenuFixture {
  protected:
    // Steps the panel until the predicate holds; returns the ticks it took, -1 after `limit`.
    template <class F>
    int step_until(F done, int limit = 2000) {
        for (int t = 0; t < limit; t++) {
            if (done()) return t;
            reward_update_panel(nullptr);
            tick_count++;
        }
        return -1;
    }
};

TEST_F(Reward, ScoreAndTimeTargetsAllowTheTolerance) {
    open_game(GAME_KIND_QUEST, "quest-game", 2);
    struct Case {
        int kind;
        float target, value;
        int achieved;
    } cases[] = {
        {2, 1000, 999.96f, 1}, {2, 1000, 999.94f, 0}, {2, 1000, NAN, 0},   {5, 60, 59.96f, 1},
        {3, 10, 10.04f, 1},    {3, 10, 10.06f, 0},    {4, 30, 30.04f, 1}, {4, 30, NAN, 0},
    };
    for (const Case &c : cases) {
        reward_clear_challenges();
        reward_reset_panel();
        reward_add_challenge(1, 0, c.kind, c.target, 3, REWARD_STARS, 0, 0);
        reward_check_challenges(0, 1, c.value);
        ASSERT_EQ(reward_line_count, 1);
        EXPECT_EQ(reward_lines[0].state, c.achieved ? 1 : 0) << c.kind << " " << c.target << " " << c.value;
        EXPECT_EQ(reward_lines[0].amount, c.achieved ? 3 : 0);
    }
}

TEST_F(Reward, OtherGamesCompareTheStoredBestAndDoneRowsStayDone) {
    // A browser game's row is tested against the level's best, which the result just updated.
    level_list[0].best = 1200;
    reward_add_challenge(-1, 0, 2, 1000, 2, REWARD_STARS, 0, 0);
    reward_add_challenge(-1, 0, 0, 0, 1, REWARD_STARS, 1, 0);
    reward_add_challenge(-1, 1, 0, 0, 1, REWARD_STARS, 0, 0);  // another level: not tested
    reward_check_challenges(0, 0, 10);
    ASSERT_EQ(reward_line_count, 2);
    EXPECT_EQ(reward_lines[0].state, 1);
    EXPECT_EQ(reward_lines[1].state, 2);
    EXPECT_EQ(reward_lines[1].amount, 0);
}

TEST_F(Reward, ChallengeTexts) {
    open_game(GAME_KIND_QUEST, "quest-game", 4);
    current_level = 1;
    reward_add_challenge(7, 1, 2, 1000, 3, REWARD_STARS, 0, 0);
    reward_add_challenge(7, 2, 4, 83.456f, 2, REWARD_STARS, 0, 0);
    reward_add_challenge(8, -1, 1, 1, 1, REWARD_GEMS, 0, 0);
    reward_add_challenge(8, -1, 1, 4, 1, REWARD_GEMS, 0, 0);
    reward_add_challenge(8, -1, 1, 3, 5, REWARD_CROWNS, 0, 0);
    char text[128];
    struct Case {
        int row, last;
        const char *expected;
    } cases[] = {
        {0, -1, "Score 1,000 to earn 3\x1a"},
        {1, -1, "Beat 1:23.45 in Level 3 to earn 2\x1a"},
        {0, 1, "Score in Level 2-3 to earn 3\x1a"},
        {2, -1, "Complete one level to earn 1\x1f"},
        {3, -1, "Finish the game to earn 1\x1f"},
        {4, -1, "Finish 3 levels to earn 5\x1d"},
    };
    for (const Case &c : cases) {
        reward_challenge_text(c.row, c.last, level_challenges[c.row].amount, text, sizeof text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST_F(Reward, MergedQuestRowsAddUpAndAreStruckOnlyWhenAllAreDone) {
    open_game(GAME_KIND_QUEST, "quest-game", 3);
    reward_add_challenge(7, 0, 0, 0, 1, REWARD_STARS, 1, 0);
    reward_add_challenge(7, 1, 0, 0, 2, REWARD_STARS, 0, 0);
    reward_add_challenge(8, 2, 0, 0, 3, REWARD_STARS, 1, 0);
    reward_layout_challenges(-1);
    ASSERT_EQ(reward_list_line_count(), 2);
    int done = -1;
    EXPECT_STREQ(reward_list_line(0, &done), "Complete Level 1-2 to earn 3\x1a");
    EXPECT_EQ(done, 0);
    reward_list_line(1, &done);
    EXPECT_EQ(done, 1);
    EXPECT_GT(reward_list_height(), 0);
}

TEST_F(Reward, TwoHundredFiftyCoinsFlyAsAHundredIconsThenTheRest) {
    game_coins = 0;
    reward_add_line("Collected 250 coins", REWARD_COINS, 1, 0, 250, -1);
    reward_start_panel();
    ASSERT_GE(step_until([] { return panel_state == 4; }), 0);
    EXPECT_EQ(reward_icon_count, 100);
    EXPECT_EQ(game_coins, 0);
    auto all_arrived = [] {
        for (int i = 0; i < reward_icon_count; i++)
            if (!reward_icons[i].arrived) return false;
        return reward_icon_count > 0;
    };
    ASSERT_GE(step_until(all_arrived), 0);
    EXPECT_EQ(panel_state, 4);
    EXPECT_EQ(game_coins, 200);  // two per icon
    ASSERT_GE(step_until([] { return panel_state != 4; }), 0);
    EXPECT_EQ(game_coins, 250);
    EXPECT_EQ(reward_lines[0].state, 2);
    EXPECT_EQ(reward_lines[0].amount_left, 0);
}

// Each counter a line's icons reach reads its new count at once.
TEST_F(Reward, AGrantRefreshesItsCountersText) {
    const struct {
        int kind, counter;
        int *count;
    } CASES[] = {{REWARD_STARS, MENU_COUNTER_STARS, &stars},
                 {REWARD_PLAYERS_BEATEN, MENU_COUNTER_BEATEN, &players_beaten},
                 {REWARD_COINS, MENU_COUNTER_COINS, &game_coins},
                 {REWARD_CROWNS, MENU_COUNTER_CROWNS, &crowns}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.kind);
        *c.count = 1200;
        menu_counter_texts[c.counter][0] = 0;
        reward_grant(c.kind, 34);
        EXPECT_EQ(*c.count, 1234);
        EXPECT_STREQ(menu_counter_texts[c.counter], "1,234");
    }
}

// The stars won fly from the line's end to the stars counter in a burst and an arc; on every
// screen, from a line at the right of the card, each one stays whole on the screen all the way.
TEST_F(Reward, FlyingStarsStayOnTheScreen) {
    const int SIZES[][2] = {{1024, 768}, {568, 320}, {414, 896}, {1366, 1024}};
    current_tab = MENU_TAB_QUEST;  // where levels pay stars
    ui_layout.margin_top = 20;      // the counters stand below the screen's edge, as on a phone
    for (const auto &size : SIZES) {
        screen_width = (float)size[0];
        screen_height = (float)size[1];
        reward_reset_panel();
        menu_layout_counters();
        button_animate();
        ASSERT_NE(buttons[REWARD_STARS].state, 0);
        PlayMenuPage page = {};
        page.x = screen_width / 2;
        page.list_offset = screen_height / 2;
        reward_set_line_column(0.2f * screen_width, 0.25f * screen_width);
        level_finished = 1;
        reward_add_line("Complete the level", REWARD_STARS, 1, 0, 40, -1);
        reward_start_panel();
        float half = ui_layout.large_screen ? 20 : 16, low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
        int flown = 0, recorded = 0;
        for (int t = 0; t < 2000 && panel_state != 5; t++) {
            reward_update_panel(&page);
            tick_count++;
            if (panel_state == 4 && !recorded++) {
                // In the layout dump the stars on their way are marked as flying.
                render_screen_matrix(screen_width, screen_height, screen_matrix);
                layout_start();
                reward_draw_icons();
                layout_flush(screen_matrix);
                std::string json = layout_json((int)screen_width, (int)screen_height, app_state);
                layout_stop();
                render_reset_batches();
                layout_check::Dump d;
                std::string error;
                ASSERT_TRUE(layout_check::parse(json, "stars", &d, &error)) << error;
                ASSERT_FALSE(d.elements.empty());
                for (const layout_check::Element &e : d.elements) EXPECT_TRUE(e.flying) << e.text;
            }
            for (int i = 0; i < reward_icon_count; i++) {
                if (reward_icons[i].arrived) continue;
                flown++;
                for (int k = 0; k < 2; k++) {
                    low[k] = fminf(low[k], reward_icons[i].drawn[k]);
                    high[k] = fmaxf(high[k], reward_icons[i].drawn[k]);
                }
            }
        }
        std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        EXPECT_GT(flown, 0) << name;
        EXPECT_GE(low[0], half - 0.01f) << name;
        EXPECT_GE(low[1], half - 0.01f) << name;
        EXPECT_LE(high[0], screen_width - half + 0.01f) << name;
        EXPECT_LE(high[1], screen_height - half + 0.01f) << name;
        level_finished = 0;
    }
    reward_set_line_column(0, 0);
    ui_layout.margin_top = 0;
}

// A counted stars line queues the bar towards the next world, measured from the price of the
// world last unlocked (0 for the first) to the next world's price.
TEST_F(Reward, StarsLineShowsTheWayToTheNextWorld) {
    struct Case {
        int world, before, amount;
        int kind;
        const char *text;
        float min, max, from, to;
    } cases[] = {
        {0, 0, 12, 2, "Next World: 12 / 50", 0, 50, 0, 0.24f},
        {1, 60, 10, 2, "Next World: 70 / 100", 50, 100, 0.2f, 0.4f},
        {0, 40, 25, 2, "Next World: 50 / 50", 0, 50, 0.8f, 1},  // passes the price: stops full
        {4, 200, 5, 2, "Next World: 205 / 275", 200, 275, 0, 5 / 75.0f},
        {0, 50, 12, 4, "World 2 ready to unlock!", 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        quest_init();
        unlocked_world = c.world;
        stars = c.before;
        reward_reset_panel();
        reward_add_line("Complete level to earn stars", REWARD_STARS, 1, 0, c.amount, -1);
        reward_start_panel();
        ASSERT_GE(step_until([] { return panel_state == 5; }), 0) << c.text;
        EXPECT_EQ(stars, c.before + c.amount) << c.text;
        ASSERT_EQ(quest_bar_count, 1) << c.text;
        ProgressBar &b = quest_bars[0];
        EXPECT_EQ(b.kind, c.kind) << c.text;
        EXPECT_FLOAT_EQ(b.min, c.min) << c.text;
        EXPECT_FLOAT_EQ(b.max, c.max) << c.text;
        EXPECT_FLOAT_EQ(b.from, c.from) << c.text;
        EXPECT_FLOAT_EQ(b.to, c.to) << c.text;
        b.current = b.to;  // the bar filled
        quest_format_bar(0);
        EXPECT_STREQ(b.text, c.text);
    }
}

// The gem lines against the embedded cloud store: a signed-in player whose server balance is 40.
class RewardGems : public Reward {
  protected:
    void SetUp() override {
        Reward::SetUp();
        cloud_test_now = 1000000;
        folder = make_temp_folder();
        test_signed_out();
        firebase_start(cloudstore_open_sqlite(test_options(folder)));
        pump();
        firebase_sign_in_anonymously();
        pump();
        ASSERT_NE(user_id, nullptr);
        inspector = cloudstore_open_sqlite(test_options(folder));
        server_sql(folder + "/cloud.sqlite", std::string("INSERT OR REPLACE INTO nodes(parent, key, kind, num) VALUES('users/") +
                                                 user_id + "', 'gold', 1, 40);");
        gems = 10;  // what this device last showed
        msgbox_hide();
        msgbox_poll();
        app_state = APP_STATE_PLAY_MENU;
    }
    void TearDown() override {
        inspector.reset();
        firebase_shutdown();
        test_signed_out();
        remove_folder(folder);
        Reward::TearDown();
    }
    // Runs the cloud's finished calls the way the tick does, until nothing is in flight.
    void pump() {
        for (int i = 0; i < 100; i++) {
            firebase_store()->flush();
            if (firebase_drain() == 0) return;
        }
        ADD_FAILURE() << "the cloud never went quiet";
    }
    std::string server_gold() {
        Outcome out;
        inspector->get(firebase_id_token(), std::string("users/") + user_id + "/gold", keep(&out));
        inspector->flush();
        inspector->drain();
        return out.json();
    }
    std::string folder;
    std::unique_ptr<CloudStore> inspector;
};

TEST_F(RewardGems, NoReplyWithinTheDeadlineGrantsNothing) {
    end_level(1);
    reward_add_line("Score 10 to earn 5 gems", REWARD_GEMS, 1, 0, 5, -1);
    reward_start_panel();  // asks the server; its reply is never drained
    int started = tick_count;
    playmenu_layout();
    EXPECT_STREQ(label(BUTTON_MAIN_ACTION), "Connecting...");
    EXPECT_EQ(buttons[BUTTON_MAIN_ACTION].state, 2);
    ASSERT_GE(step_until([] { return panel_state == 3; }), 0);
    // It waits in the count-up's start until the deadline, then gives the gems line up.
    ASSERT_GE(step_until([] { return panel_state != 3; }, 400), 0);
    // The update that gave up ran in the tick the deadline names (the helper counts on after it).
    EXPECT_EQ(tick_count - 1, started + REWARD_GEM_TICKS);
    msgbox_poll();
    EXPECT_STREQ(msgbox_text, "Connection lost! Could not add gems.");
    EXPECT_EQ(reward_lines[0].state, 0);
    EXPECT_EQ(reward_lines[0].amount, 0);
    EXPECT_STRNE(label(BUTTON_MAIN_ACTION), "Connecting...");
    step_until([] { return panel_state == 5; });
    reward_apply_all();
    // The reply that comes late changes nothing, here or on the server.
    pump();
    EXPECT_EQ(gems, 10);
    EXPECT_EQ(server_gold(), "40");
}

TEST_F(RewardGems, LeavingWhileGemsWaitGrantsNothing) {
    reward_add_line("gems", REWARD_GEMS, 1, 0, 5, -1);
    reward_add_line("stars", REWARD_STARS, 1, 0, 2, -1);
    reward_start_panel();
    reward_apply_all();  // the player leaves before the server answered
    pump();
    EXPECT_EQ(gems, 10);
    EXPECT_EQ(stars, 2);
    EXPECT_EQ(server_gold(), "40");
}

// A challenge's gems are the server's to pay: what the day's table says it is worth, once.
TEST_F(RewardGems, AConfirmedChallengeIsPaidByTheServerOnce) {
    char date[16];
    util_format_date(date, cloud_test_now);
    snprintf(daily_state.today, sizeof daily_state.today, "%.8s", date);
    const DailyRow &row = daily_rows[daily_day_index(daily_state.today)];
    int worth = row.gems[0] != -1 ? row.gems[0] : row.gems[1];
    ASSERT_GT(worth, 0);
    auto earn = [&] {
        reward_reset_panel();
        reward_clear_challenges();
        reward_add_challenge(-1, 0, 1, -1, worth, REWARD_GEMS, 0, 0);
        reward_add_line("gems", REWARD_GEMS, 1, 0, worth, 0);
        reward_start_panel();
        pump();  // the server's balance arrives
    };
    earn();
    EXPECT_EQ(gems, 40);
    EXPECT_FALSE(reward_gems_pending());
    ASSERT_GE(step_until([] { return panel_state == 5; }), 0);
    EXPECT_EQ(gems, 40 + worth);
    pump();
    EXPECT_EQ(server_gold(), std::to_string(40 + worth));
    EXPECT_EQ(gems, 40 + worth);
    EXPECT_EQ(msgbox_type, 0);

    // Another device spent meanwhile, and the same challenge is claimed again: nothing is paid.
    server_sql(folder + "/cloud.sqlite", std::string("UPDATE nodes SET num = 20 WHERE parent = 'users/") + user_id +
                                             "' AND key = 'gold';");
    earn();
    EXPECT_EQ(gems, 20);
    reward_apply_all();
    pump();
    EXPECT_EQ(server_gold(), "20");
    EXPECT_EQ(msgbox_type, 1010);
}

// A battle is recorded on the server at its first try, and the server pays its crowns once, by
// the score that decided it; a battle left through the menu pays the loss there too.
TEST_F(RewardGems, ABattlePrizeIsPaidByTheServerOnce) {
    open_game(GAME_KIND_FIGHT, battle_games[0].id, 1);
    for (BattleSlot &other : battle_slots) other.entry = -1;
    BattleSlot &s = battle_slots[0];
    auto start = [&] {
        memset(&s, 0, sizeof s);
        s.game = 0;
        s.entry = selected_game;
        s.state = BATTLE_READY;
        s.tries = 3;
        s.opponent_score = 500;
        s.minimum_score = battle_games[0].min_score;
        s.win_crowns = 30;
        s.loss_crowns = 5;
        current_battle_slot = 0;
        battle_start_attempt();
        reward_clear_challenges();
        reward_reset_panel();
        reward_add_challenge(-1, 0, 2, 500, 30, REWARD_CROWNS, 0, 0);
        pump();
    };
    auto server_crowns = [&] {
        Outcome out;
        inspector->get(firebase_id_token(), std::string("users/") + user_id + "/crowns", keep(&out));
        inspector->flush();
        inspector->drain();
        return out.json();
    };
    crowns = 0;

    start();
    reward_check_challenges(0, 0, 520);  // beats the opponent: the battle is decided
    pump();
    EXPECT_EQ(server_crowns(), "30");
    reward_apply_all();
    EXPECT_EQ(crowns, 30);
    firebase_claim_battle_prize(0, 520);  // the same battle claimed again
    pump();
    EXPECT_EQ(server_crowns(), "30");

    cloud_test_now += 600;  // the slot's wait after its battle
    start();
    reward_check_challenges(0, 0, 300);  // a loss with tries left: nothing is decided yet
    pump();
    EXPECT_EQ(server_crowns(), "30");
    app_state = APP_STATE_LEAVE_LEVEL;
    reward_apply_line(0);
    pump();
    EXPECT_EQ(server_crowns(), "20");  // the server's own table: a loss costs crowns
    EXPECT_EQ(crowns, 20) << "one count: the server's";
    EXPECT_EQ(msgbox_type, 0);
    app_state = APP_STATE_PLAY_MENU;
}

TEST_F(Reward, AFailedBalanceReadIsNoConfirmation) {
    reward_add_line("gems", REWARD_GEMS, 1, 0, 5, -1);
    reward_start_panel();
    reward_on_gems_reply(-1);
    EXPECT_TRUE(reward_gems_pending());
    reward_apply_all();
    EXPECT_EQ(gems, 10);
}

TEST_F(Reward, BattleAttemptsDecideOnTheOpponentScore) {
    open_game(GAME_KIND_FIGHT, "battle-game", 1);
    current_battle_slot = 0;
    BattleSlot &s = battle_slots[0];
    struct Case {
        float value;
        int tries_before, result, tries_after, granted;
    } cases[] = {
        {500, 2, 2, 0, 1},    // equal to the opponent: a win
        {499.96f, 2, 2, 0, 1},  // the same at one decimal
        {300, 2, 0, 2, 0},    // a loss with tries left (the attempt's start took its try)
        {5, 2, 0, 3, 0},      // below the minimum: the try comes back
        {300, 0, 0, 0, 1},    // no tries left: the loss is paid
    };
    for (const Case &c : cases) {
        memset(&s, 0, sizeof s);
        s.opponent_score = 500;
        s.minimum_score = 10;
        s.tries = (int8_t)c.tries_before;
        s.win_crowns = 30;
        s.loss_crowns = -10;
        reward_clear_challenges();
        reward_reset_panel();
        reward_add_challenge(-1, 0, 2, 500, 30, REWARD_CROWNS, 0, 0);
        reward_check_challenges(0, 0, c.value);
        EXPECT_EQ(s.result, c.result) << c.value;
        EXPECT_EQ(s.tries, c.tries_after) << c.value;
        EXPECT_EQ(reward_lines[0].state, c.granted) << c.value;
        EXPECT_EQ(reward_lines[0].amount, c.granted ? (c.result == 2 ? 30 : -10) : 0) << c.value;
    }
}

TEST_F(Reward, AFullOrClosingPanelTakesNoLines) {
    for (int i = 0; i < REWARD_LINE_CAPACITY; i++) ASSERT_EQ(reward_add_line("x", -1, 0, 0, 0, -1), i);
    EXPECT_EQ(reward_add_line("x", -1, 0, 0, 0, -1), -1);
    reward_reset_panel();
    reward_add_line("x", -1, 0, 0, 0, -1);
    reward_close_panel();
    EXPECT_EQ(reward_add_line("y", -1, 0, 0, 0, -1), -1);
    for (int t = 0; t < 45; t++) reward_update_panel(nullptr);
    EXPECT_EQ(panel_state, 0);
    EXPECT_EQ(reward_line_count, 0);
}

}  // namespace
