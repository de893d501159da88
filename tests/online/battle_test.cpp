// Battles: arenas, prices and waits, the challenge fetch against the test REST server, the
// challenge queue and the opponent roll, attempts and score submission, storage, and the gem
// payments charged on the cloud store's balance.
#include "rest_fixture.h"

#include <climits>
#include <cmath>

#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/util.h"
#include "engine/tween.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "menus/reward.h"
#include "online/leaderboard.h"

namespace {

const int NOW = 1000000;

class BattleTest : public RestTest {
protected:
    void SetUp() override {
        RestTest::SetUp();
        trusted_time = NOW;
        crowns = 0;
        gems = -1;
        free(nickname);
        nickname = nullptr;
        db_set_number(progress_db, "uc", 0);
        current_tab = MENU_TAB_BATTLE;
        battle_init();
        server.set_reply("/arcadechallenges", R"({"challenges": []})");
        server.set_reply("/arcadescores", R"({})");
    }
    void TearDown() override {
        free(nickname);
        nickname = nullptr;
        trusted_time = -1;
        RestTest::TearDown();
    }
    // Ticks on the Battle tab until the clock wait is over.
    void tick(int n = 1) {
        for (int i = 0; i < n; i++) {
            tick_count++;
            battle_tick();
        }
    }
    // One request cycle: the request goes out, its reply is applied.
    void fetch() {
        // Slots that failed a search need a tick to need an opponent again.
        for (int i = 0; i < 3 && battle_fetch_state != BATTLE_FETCH_REQUEST; i++) tick();
        ASSERT_EQ(battle_fetch_state, BATTLE_FETCH_REQUEST);
        settle();
        ASSERT_NE(battle_fetch_state, BATTLE_FETCH_REQUEST);
        tick();
    }
    static std::string challenge(const char *game, float score, const char *nick, int level = 1) {
        return util_format(R"({"g": "%s", "l": %i, "s": %g, "n": "%s", "rw": 30, "rl": -10, "rd": 5})", game, level,
                           score, nick);
    }
    static int count_state(int state) {
        int n = 0;
        for (const BattleSlot &s : battle_slots) n += s.state == state;
        return n;
    }
    static void set_searching(int n) {
        for (int i = 0; i < BATTLE_SLOT_COUNT; i++) {
            battle_slots[i].state = i < n ? BATTLE_SEARCHING : BATTLE_WAITING;
            battle_slots[i].unlock_time = NOW + 5000;
        }
    }
};

const char *G0 = "617FC7B1C5E03307";
const char *G1 = "61F77B7E06B4DC8D";

}  // namespace

TEST(BattleRules, ArenasProgressPricesAndWaits) {
    battle_init();  // the built-in wait settings, not those a fetched configuration left
    struct {
        int crowns, arena;
    } arenas[] = {{-100, 0}, {99, 0}, {100, 1}, {2499, 24}, {2500, 24}, {9000, 24}};
    for (auto c : arenas) EXPECT_EQ(quest_arena_of(c.crowns), c.arena) << c.crowns;
    EXPECT_FLOAT_EQ(quest_arena_progress(250), 50);
    EXPECT_FLOAT_EQ(quest_arena_progress(2550), 150);
    EXPECT_FLOAT_EQ(quest_arena_progress(-30), 70);

    struct {
        int crowns, price;
    } skips[] = {{0, 5}, {2499, 29}, {3000, 35}};
    for (auto c : skips) {
        crowns = c.crowns;
        EXPECT_EQ(battle_skip_price(), c.price) << c.crowns;
    }
    EXPECT_EQ(battle_unlock_price(1), 1);
    EXPECT_EQ(battle_unlock_price(3600), 6);
    EXPECT_EQ(battle_unlock_price(3660), 7);
    EXPECT_EQ(battle_unlock_price(0), 0);

    trusted_time = NOW;
    battle_attempt_game = 0;  // wait factor 3
    struct {
        int crowns, wait;
    } waits[] = {{20, 60}, {50, 2400}, {99, 7200}, {500, 7200}};
    for (auto c : waits) {
        crowns = c.crowns;
        EXPECT_EQ(battle_unlock_delay() - NOW, c.wait) << c.crowns;
    }
    EXPECT_EQ(battle_next_unlock_time, NOW + 7200);

    // The settings come from a configuration file a player can edit: the widest crown range and
    // the longest waits still give a wait within the clock's range.
    fight_timer_crown_limit_min = INT_MIN;
    fight_timer_crown_limit_max = INT_MAX;
    fight_timer_seconds = fight_timer_game_specific_seconds = INT_MAX;
    crowns = 500;
    int delay = battle_unlock_delay() - NOW;
    EXPECT_GE(delay, 60);
    EXPECT_LE(delay, INT_MAX - NOW);
    fight_timer_crown_limit_min = INT_MAX;
    fight_timer_crown_limit_max = INT_MIN;
    EXPECT_GE(battle_unlock_delay() - NOW, 60);
    fight_timer_seconds = fight_timer_game_specific_seconds = 1800;
    fight_timer_crown_limit_min = 25;
    fight_timer_crown_limit_max = 100;
    trusted_time = -1;
    crowns = 0;
}

// Every row of the table has its roll row; a rolled score is a whole number of steps, at least
// the game's minimum and never above the row's high cap.
TEST(BattleRules, RolledScoresStayOnTheStepWithinTheGamesBounds) {
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) EXPECT_EQ(opponent_rolls[row].row, row);
    util_seed_random(7);
    for (int c : {0, 800, 3000}) {
        crowns = c;
        for (int row = 0; row < BATTLE_UNKNOWN; row++) {
            battle_slots[0].game = row;
            const OpponentRoll &r = opponent_rolls[row];
            for (int k = 0; k < 20; k++) {
                float v = battle_roll_opponent_score(0);
                double steps = v / r.step;
                EXPECT_NEAR(steps, std::round(steps), 1e-3) << row;
                EXPECT_GE(v, battle_games[row].min_score) << row;
                EXPECT_LE(v, r.cap_high + r.step / 2) << row;
            }
        }
    }
    battle_slots[0].game = BATTLE_UNKNOWN;
    EXPECT_EQ(battle_roll_opponent_score(0), 1);
    crowns = 0;
}

// In every arena and past the last, on every level, a rolled opponent stays at or below the share
// of the score a fast player reaches there (which the battle games' test plays to) that its row
// allows, so every battle can be won; where there is room the band still climbs with the arena;
// and the top lies within the game's bounds.
TEST(BattleRules, RolledOpponentsCanBeBeatenInEveryArena) {
    util_seed_random(11);
    for (int row = 0; row < BATTLE_UNKNOWN; row++) {
        battle_slots[0].game = row;
        const BattleGame &g = battle_games[row];
        for (int level = 0; level < 3; level++) {
            battle_slots[0].level = (int8_t)level;
            float top = battle_top_scores[row][level], high = opponent_rolls[row].top_share * top;
            EXPECT_LE(top, g.max_score) << row << " level " << level;
            EXPECT_GE(high, g.min_score) << row << " level " << level << ": no opponent fits";
            EXPECT_GE(high, opponent_rolls[row].step) << row;
            double lowest = 0, highest = 0;
            for (int arena = 0; arena <= 40; arena++) {
                crowns = arena * 100 + 50;
                double sum = 0;
                for (int k = 0; k < 10; k++) {
                    float v = battle_roll_opponent_score(0);
                    EXPECT_LE(v, high + 1e-3f) << row << " level " << level << " arena " << arena;
                    EXPECT_GE(v, g.min_score) << row << " level " << level << " arena " << arena;
                    sum += v;
                }
                if (arena == g.arena) lowest = sum;
                if (arena == 40) highest = sum;
            }
            if (high - g.min_score >= 4 * opponent_rolls[row].step)
                EXPECT_GT(highest, lowest) << row << " level " << level << ": the opponents get better";
        }
    }
    battle_slots[0].game = BATTLE_UNKNOWN;
    battle_slots[0].level = 0;
    crowns = 0;
}

TEST_F(BattleTest, TheRequestWaitsForTheClockThenFillsSearchingSlots) {
    trusted_time = -1;
    tick(3);
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_CLOCK);
    EXPECT_TRUE(server.requests().empty());
    trusted_time = NOW;
    tick();
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_READY);

    server.set_reply("/arcadechallenges", "{\"challenges\": [" + challenge(G0, 120, "Ann") + "," +
                                              challenge(G1, 7.5f, "Bo", 2) + "], \"submitProb\": 0.25}");
    crowns = 340;
    fetch();
    auto sent = server.requests("/arcadechallenges");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].token_ok);
    EXPECT_EQ(sent[0]["v"], "4");
    EXPECT_EQ(sent[0]["r"], "340");
    EXPECT_EQ(sent[0]["n"], "10");  // eight slots searched, plus two
    EXPECT_EQ(sent[0]["av"], "118");
    EXPECT_EQ(sent[0]["ni"], "<absent>");
    EXPECT_FLOAT_EQ(battle_submit_probability, 0.25f);

    const BattleSlot &a = battle_slots[0], &b = battle_slots[1];
    EXPECT_EQ(a.state, BATTLE_READY);
    EXPECT_EQ(a.game, 0);
    EXPECT_STREQ(game_table[a.entry].id, G0);
    EXPECT_EQ(game_table[a.entry].kind, GAME_KIND_FIGHT);
    EXPECT_STREQ(a.opponent, "Ann");
    EXPECT_EQ(a.opponent_score, 120);
    EXPECT_STREQ(a.opponent_score_text, "120");
    EXPECT_EQ(a.tries, 3);
    EXPECT_EQ(a.win_crowns, 30);
    EXPECT_EQ(a.loss_crowns, -10);
    EXPECT_EQ(b.level, 2);
    EXPECT_STREQ(b.opponent_score_text, "7.5");
    EXPECT_EQ(battle_start_coins(b.entry), 15);
    EXPECT_STREQ(battle_opponent_nick(b.entry), "Bo");
    EXPECT_TRUE(battle_slot_level_is(b.entry, 2));
    EXPECT_FALSE(battle_slot_level_is(b.entry, 1));
    // The six slots left without an opponent searched and go back to needing one.
    EXPECT_EQ(count_state(BATTLE_NEEDS_OPPONENT), 6);
    EXPECT_EQ(battle_slots[2].searches, 1);

    // A second load (a progress import) replaces the slots' library entries, never adds to them.
    int entries = game_count;
    battle_load();
    EXPECT_EQ(game_count, entries);
    EXPECT_STREQ(game_table[battle_slots[0].entry].id, G0);
}

TEST_F(BattleTest, NicknameAndNewArenaGoEscapedAndTheArenaOnlyOnce) {
    nickname = strdup("Ann & Bo=1 x");
    trusted_time = NOW;
    tick();
    crowns = 120;
    battle_update();  // arena 0 -> 1
    EXPECT_EQ(arena_level, 1);
    EXPECT_EQ(battle_new_arena_game, 3);
    EXPECT_EQ(battle_wheel_target, 3);
    fetch();
    tick();  // the next search goes out again
    settle();
    auto sent = server.requests("/arcadechallenges");
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0]["ni"], "Ann & Bo=1 x");
    EXPECT_EQ(sent[0].keys.size(), 6u) << sent[0].raw_query;
    EXPECT_NE(sent[0].raw_query.find("ni=Ann+%26+Bo%3D1+x"), std::string::npos) << sent[0].raw_query;
    EXPECT_EQ(sent[0]["w"], battle_games[3].id);
    EXPECT_EQ(sent[1]["w"], "<absent>");
    free(nickname);
    nickname = strdup("ABCDEFGHIJKLMNOPQRST");
    std::string url = battle_challenges_url(3);
    EXPECT_EQ(url.substr(url.size() - 20), "&ni=ABCDEFGHIJKLMNOP") << url;
}

TEST_F(BattleTest, TwelveChallengesFillThreeSearchingSlotsAndQueueEight) {
    tick();
    set_searching(3);
    std::vector<std::string> ids;
    for (int i = 0; i < 12; i++) ids.push_back(battle_games[i].id);
    cJSON *list = cJSON_CreateArray();
    for (int i = 0; i < 12; i++) cJSON_AddItemToArray(list, cJSON_Parse(challenge(ids[i].c_str(), 50 + i, "X").c_str()));
    cJSON *c;
    cJSON_ArrayForEach(c, list) battle_accept_challenge(c, 1);
    cJSON_Delete(list);
    EXPECT_EQ(count_state(BATTLE_READY), 3);
    for (int i = 0; i < 3; i++) EXPECT_STREQ(game_table[battle_slots[i].entry].id, ids[i].c_str());
    EXPECT_EQ(battle_challenge_queue_count(), 8);
    // A slot that needs an opponent takes the newest queued challenge without a request.
    battle_slots[3].state = BATTLE_NEEDS_OPPONENT;
    tick();
    EXPECT_EQ(battle_slots[3].state, BATTLE_READY);
    EXPECT_STREQ(game_table[battle_slots[3].entry].id, ids[10].c_str());
    EXPECT_EQ(battle_challenge_queue_count(), 7);
    EXPECT_TRUE(server.requests().empty());
    // A rise to a new arena drops the queue.
    crowns = 200;
    battle_update();
    EXPECT_EQ(battle_challenge_queue_count(), 0);
}

TEST_F(BattleTest, AGameHeldByFourReadySlotsIsDroppedNotQueued) {
    tick();
    set_searching(5);
    for (int i = 0; i < 4; i++) {
        cJSON *c = cJSON_Parse(challenge(G0, 100 + i, "N").c_str());
        battle_accept_challenge(c, 1);
        cJSON_Delete(c);
    }
    ASSERT_EQ(count_state(BATTLE_READY), 4);
    cJSON *c = cJSON_Parse(challenge(G0, 300, "M").c_str());
    battle_accept_challenge(c, 1);
    EXPECT_EQ(battle_slots[4].state, BATTLE_SEARCHING);
    battle_slots[4].state = BATTLE_WAITING;
    battle_accept_challenge(c, 1);
    EXPECT_EQ(battle_challenge_queue_count(), 0);
    cJSON_Delete(c);
}

TEST_F(BattleTest, ARepeatedOpponentIsRefusedUntilThreeSearchesThenRolled) {
    tick();
    set_searching(2);
    cJSON *c = cJSON_Parse(challenge(G0, 120, "Ann").c_str());
    battle_accept_challenge(c, 0);
    ASSERT_EQ(battle_slots[0].state, BATTLE_READY);
    for (int searches : {0, 1, 2}) {
        battle_slots[1].searches = searches;
        battle_accept_challenge(c, 0);
        EXPECT_EQ(battle_slots[1].state, BATTLE_SEARCHING) << searches;
    }
    battle_slots[1].searches = 3;
    crowns = 0;
    battle_accept_challenge(c, 0);
    cJSON_Delete(c);
    const BattleSlot &s = battle_slots[1];
    ASSERT_EQ(s.state, BATTLE_READY);
    EXPECT_STREQ(s.opponent, "Ann");
    EXPECT_GE(s.opponent_score, 150);  // rolled: base 150, band 150, step 5
    EXPECT_LE(s.opponent_score, 300);
    EXPECT_EQ(fmodf(s.opponent_score, 5), 0);
    char text[64];
    leaderboard_format_score(2, text, 0, s.opponent_score);
    EXPECT_STREQ(s.opponent_score_text, text);

    // A negative score is rolled.
    set_searching(1);
    c = cJSON_Parse(R"({"g": "61F77B7E06B4DC8D", "s": -1, "n": "Q"})");
    battle_accept_challenge(c, 0);
    cJSON_Delete(c);
    EXPECT_GE(battle_slots[0].opponent_score, battle_games[1].min_score);
}

// The server's opponent score is taken only when the game can give it: one past the game's
// maximum (or infinite) could never be beaten, one under its minimum (or missing) is beaten by
// nothing; those opponents get a rolled score. The maximum is a little above what the fastest
// taps score in the longest level (1,200), so a score of thousands is no one's.
TEST_F(BattleTest, AServersScoreTheGameCannotGiveIsRolled) {
    tick();
    crowns = 0;
    const BattleGame &g = battle_games[0];  // G0: 15 to 1,250
    ASSERT_EQ(g.max_score, 1250);
    struct {
        const char *score;  // the "s" member as sent, "" none
        float kept;         // -1 rolled
    } cases[] = {
        {"15", 15}, {"1250", 1250}, {"900", 900}, {"120.5", 120.5f}, {"14.9", -1}, {"0", -1}, {"", -1},
        {"\"120\"", -1}, {"1250.5", -1}, {"5000", -1}, {"1000000", -1}, {"1e300", -1}, {"1e999", -1}, {"-1e999", -1},
    };
    for (const auto &k : cases) {
        set_searching(1);
        std::string member = k.score[0] ? util_format("\"s\": %s, ", k.score) : "";
        cJSON *c = cJSON_Parse(util_format(R"({"g": "%s", "l": 0, %s"n": "Q"})", G0, member.c_str()));
        ASSERT_NE(c, nullptr) << k.score;
        battle_accept_challenge(c, 0);
        cJSON_Delete(c);
        const BattleSlot &s = battle_slots[0];
        ASSERT_EQ(s.state, BATTLE_READY) << k.score;
        if (k.kept >= 0) {
            EXPECT_EQ(s.opponent_score, k.kept) << k.score;
        } else {
            EXPECT_GE(s.opponent_score, g.min_score) << k.score;
            EXPECT_LE(s.opponent_score, 0.8f * battle_top_scores[0][0]) << k.score;
        }
        char text[64];
        leaderboard_format_score(2, text, 0, s.opponent_score);
        EXPECT_STREQ(s.opponent_score_text, text) << k.score;
    }
}

// A failed search is told on the Battle tab alone and goes with it; offline, the player hears
// once that battles need a connection, not of every retry.
TEST_F(BattleTest, AFailureIsToldOnItsTabAndOfflineOnlyOnce) {
    server.set_fault("/arcadechallenges", Fault::status_500);
    current_tab = MENU_TAB_ARCADE;
    battle_load();
    msgbox_hide();
    fetch();
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_FAILED);
    EXPECT_EQ(msgbox_type, 0) << "not on another tab";
    current_tab = MENU_TAB_BATTLE;
    while (battle_fetch_state == BATTLE_FETCH_FAILED) tick();
    fetch();
    EXPECT_STREQ(msgbox_text, "Failed to find matching opponent. Try again later?");
    msgbox_hide_for(MENU_TAB_ARCADE);
    EXPECT_NE(msgbox_type, 0) << "another tab's leaving keeps it";
    msgbox_hide_for(MENU_TAB_BATTLE);
    EXPECT_EQ(msgbox_type, 0) << "leaving the Battle tab takes it away";
    rest_wait_workers(20000);
    server.set_fault("/arcadechallenges", Fault::none);

    ASSERT_TRUE(rest_set_base_url(""));
    for (int i = 0; i < 3; i++) {
        while (battle_fetch_state == BATTLE_FETCH_FAILED) tick();
        fetch();
        EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_FAILED);
        if (i == 0) EXPECT_STREQ(msgbox_text, "Battles need an internet connection.");
        else EXPECT_EQ(msgbox_type, 0) << "told once, retry " << i;
        msgbox_hide();
    }
}

// A slot's retry takes down the failure it answers and leaves any other message standing: one the
// tab shows of its own and one of another part of the game.
TEST_F(BattleTest, ARetryTakesDownItsFailureAndNoOtherMessage) {
    server.set_fault("/arcadechallenges", Fault::status_500);
    current_tab = MENU_TAB_BATTLE;
    battle_load();
    msgbox_hide();
    fetch();
    ASSERT_EQ(battle_fetch_state, BATTLE_FETCH_FAILED);
    const char *others[] = {"Couldn't save the level.", "The game lists need an internet connection."};
    for (int owned = 0; owned < 2; owned++) {
        ASSERT_STREQ(msgbox_text, "Failed to find matching opponent. Try again later?");
        if (owned) msgbox_show_for(MENU_TAB_BATTLE, 1, others[owned]);
        else msgbox_show(1, others[owned]);
        battle_tap_slot(0);
        EXPECT_STREQ(msgbox_text, others[owned]);
        msgbox_hide();
        fetch();  // the retry fails again and says so
    }
    ASSERT_STREQ(msgbox_text, "Failed to find matching opponent. Try again later?");
    battle_tap_slot(0);
    EXPECT_EQ(msgbox_type, 0);
    rest_wait_workers(20000);
    server.set_fault("/arcadechallenges", Fault::none);

    // A good reply after the wait, with no tap, answers the failure too, and only it.
    for (int other = 0; other < 2; other++) {
        battle_load();
        msgbox_hide();
        server.set_fault("/arcadechallenges", Fault::status_500);
        fetch();
        ASSERT_STREQ(msgbox_text, "Failed to find matching opponent. Try again later?");
        if (other) msgbox_show(1, others[0]);
        server.set_fault("/arcadechallenges", Fault::none);
        while (battle_fetch_state == BATTLE_FETCH_FAILED) tick();
        fetch();
        ASSERT_EQ(battle_fetch_state, BATTLE_FETCH_READY);
        if (other) EXPECT_STREQ(msgbox_text, others[0]);
        else EXPECT_EQ(msgbox_type, 0) << msgbox_text;
    }
}

// Replies that stop the machine until the next start, and failures that back off.
TEST_F(BattleTest, ErrorRepliesStopOrRetryWithAGrowingDelay) {
    struct Case {
        const char *body;
        int state;
        const char *message;
    } cases[] = {
        {R"({"error": {"type": "arena-not-found"}})", BATTLE_FETCH_STOPPED,
         "An updated Battle is available! Please install the latest version of the Blorvex app."},
        {R"({"error": {"type": "update-required", "message": "Get 2.0"}})", BATTLE_FETCH_STOPPED, "Get 2.0"},
        {R"({"error": {"type": "server-error"}})", BATTLE_FETCH_FAILED, "Server error"},
        {R"({"error": {"type": "server-maintenance", "message": "Back at 5"}})", BATTLE_FETCH_FAILED, "Back at 5"},
        {R"({"error": {"type": "odd"}})", BATTLE_FETCH_FAILED, "Failed to get battle challenges. odd"},
        {R"({"error": {"message": "x"}})", BATTLE_FETCH_FAILED, "Failed to find matching opponent. Try again later?"},
        {R"({"other": 1})", BATTLE_FETCH_FAILED, "Failed to find matching opponent. Try again later?"},
        {"not json", BATTLE_FETCH_FAILED, "Failed to find matching opponent. Try again later?"},
    };
    for (const Case &c : cases) {
        battle_load();
        msgbox_hide();
        tick();
        server.set_reply("/arcadechallenges", c.body);
        fetch();
        EXPECT_EQ(battle_fetch_state, c.state) << c.body;
        EXPECT_STREQ(msgbox_text, c.message) << c.body;
        EXPECT_EQ(count_state(BATTLE_SEARCHING), 0) << c.body;
        if (c.state == BATTLE_FETCH_STOPPED) {
            EXPECT_EQ(count_state(BATTLE_NEEDS_OPPONENT), 8);
            tick(600);
            EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_STOPPED);
        }
    }
    rest_wait_workers(20000);
    server.clear();

    // Each failure waits longer: 2 s, 4 s, 6 s ...; a good reply ends the back-off.
    battle_load();
    msgbox_hide();
    tick();
    server.set_fault("/arcadechallenges", Fault::status_500);
    std::vector<int> delays;
    for (int i = 0; i < 4; i++) {
        fetch();
        ASSERT_EQ(battle_fetch_state, BATTLE_FETCH_FAILED);
        delays.push_back(battle_retry_tick - tick_count + 1);
        tick(2);
        EXPECT_EQ(count_state(BATTLE_SEARCH_FAILED), 8) << "the slots show the failed search";
        while (battle_fetch_state == BATTLE_FETCH_FAILED) tick();
    }
    EXPECT_EQ(delays, (std::vector<int>{120, 240, 360, 480}));
    server.set_fault("/arcadechallenges", Fault::none);
    server.set_reply("/arcadechallenges", R"({"challenges": []})");
    fetch();
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_READY);
    EXPECT_EQ(battle_fetch_failures, 0);
}

TEST_F(BattleTest, AttemptsRecordValidScoresAndSubmitTheBestInPlainDecimals) {
    tick();
    set_searching(1);
    cJSON *c = cJSON_Parse(challenge(G1, 10, "Ann", 3).c_str());
    battle_accept_challenge(c, 0);
    cJSON_Delete(c);
    BattleSlot &s = battle_slots[0];
    selected_game = s.entry;
    current_battle_slot = 0;
    nickname = strdup("Me");
    crowns = 77;
    battle_start_attempt();
    EXPECT_EQ(s.state, BATTLE_PLAYING);
    EXPECT_EQ(s.tries, 2);
    EXPECT_EQ(battle_crowns_at_start, 77);
    for (float v : {NAN, INFINITY, 0.f, -3.f, 2.f /* below the minimum 3 */, 10.25f, 6.f, 9.5f, 30.f})
        battle_record_score(v);
    EXPECT_EQ(s.attempt_count, 3);
    EXPECT_FLOAT_EQ(s.attempt_scores[2], 9.5f);  // a fourth valid score is not kept
    s.tries = 0;
    battle_submit_best_score();
    EXPECT_EQ(s.attempt_count, 0);
    settle();
    auto sent = server.requests("/arcadescores");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].token_ok);
    EXPECT_NE(sent[0].raw_query.find("s=10.250000&"), std::string::npos) << sent[0].raw_query;
    EXPECT_EQ(sent[0]["g"], G1);
    EXPECT_EQ(sent[0]["l"], "3");
    EXPECT_EQ(sent[0]["r"], "77");
    EXPECT_EQ(sent[0]["p"], "0");

    // Above the game's maximum (10.5) nothing goes, and the player is told so; the best within it
    // goes in its place. A probability of 0 sends nothing.
    msgbox_hide();
    s.attempt_scores[0] = 900;
    s.attempt_count = 1;
    battle_submit_best_score();
    msgbox_poll();
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "Your score of 900.0 is more than this game allows, so it was not sent.");
    settle();
    EXPECT_EQ(server.requests("/arcadescores").size(), 1u);
    msgbox_hide();
    s.attempt_scores[0] = 8.5f;
    s.attempt_scores[1] = 13.5f;
    s.attempt_count = 2;
    battle_submit_best_score();
    msgbox_poll();
    EXPECT_NE(strstr(msgbox_text, " 13.5 "), nullptr) << msgbox_text;
    settle();
    sent = server.requests("/arcadescores");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].raw_query.find("s=8.500000&"), std::string::npos) << sent[1].raw_query;
    msgbox_hide();
    battle_submit_probability = 0;
    s.attempt_scores[0] = 10;
    s.attempt_count = 1;
    battle_submit_best_score();
    settle();
    EXPECT_EQ(server.requests("/arcadescores").size(), 2u);
    EXPECT_EQ(msgbox_type, 0);

    // Ending the battle early: no tries, a loss.
    battle_end_attempts();
    EXPECT_EQ(s.tries, 0);
    EXPECT_EQ(s.result, 0);
    s.result = 2;
    EXPECT_TRUE(battle_is_won());
    EXPECT_EQ(battle_current_decimals(), 1);
    // With no tries left the slot starts its wait and its game becomes the unknown row.
    selected_game = -1;
    int old_count = game_count;
    tick();
    EXPECT_EQ(s.state, BATTLE_WAITING);
    EXPECT_EQ(s.game, BATTLE_UNKNOWN);
    EXPECT_STREQ(game_table[s.entry].id, "BATTLE_UNKNOWN");
    EXPECT_EQ(game_count, old_count);
    EXPECT_GT(s.unlock_time, NOW);
}

TEST_F(BattleTest, SavedSlotsLoadBackWithTheStateMappingAndTheSevenDayClamp) {
    tick();
    set_searching(1);
    cJSON *c = cJSON_Parse(challenge(G0, 120, "Ann").c_str());
    battle_accept_challenge(c, 0);
    cJSON_Delete(c);
    battle_slots[1].state = BATTLE_CONFIRM;
    battle_slots[1].unlock_time = NOW + 9 * 86400;
    battle_slots[2].state = BATTLE_SEARCHING;
    battle_slots[3].state = BATTLE_WAITING;
    battle_slots[3].unlock_time = NOW + 100;
    for (int i = 0; i < 4; i++) battle_save_slot(i);
    EXPECT_EQ(battle_slots[3].game, BATTLE_UNKNOWN);
    cJSON *f = db_get_child(progress_db, "f");
    EXPECT_STREQ(db_get_string(cJSON_GetArrayItem(f, 3), "i", ""), "BATTLE_UNKNOWN");
    EXPECT_STREQ(db_get_string(cJSON_GetArrayItem(f, 0), "i", ""), G0);

    // A battle being played when the app ended is lost; an old unknown slot is finished.
    battle_slots[4].state = BATTLE_PLAYING;
    battle_slots[4].loss_crowns = -30;
    battle_save_slot(4);
    db_set_number(cJSON_GetArrayItem(f, 5), "v", 3);
    db_set_number(progress_db, "uc", 20);
    // A ninth element is ignored.
    cJSON_AddItemToArray(f, cJSON_Parse(R"({"i": "617FC7B1C5E03307", "m": 3})"));
    trusted_time = -1;
    battle_load();
    EXPECT_EQ(battle_slots[0].state, BATTLE_READY);
    EXPECT_STREQ(battle_slots[0].opponent, "Ann");
    EXPECT_EQ(battle_slots[0].opponent_score, 120);
    EXPECT_EQ(battle_slots[1].state, BATTLE_WAITING);
    EXPECT_EQ(battle_slots[2].state, BATTLE_NEEDS_OPPONENT);
    EXPECT_EQ(battle_slots[4].state, BATTLE_FINISHED);
    EXPECT_EQ(battle_slots[4].unlock_time, 0);
    EXPECT_EQ(crowns, 0) << "20 crowns and a lost battle of -30 never go below zero";
    EXPECT_EQ(db_get_number(progress_db, "uc", -1), 0);
    EXPECT_EQ(battle_slots[5].state, BATTLE_FINISHED);
    EXPECT_EQ(battle_next_unlock_time, NOW + 9 * 86400);

    // Once the clock is known: the far wait is cut to 7 days; finished slots wait from now.
    trusted_time = NOW;
    tick();
    EXPECT_EQ(battle_slots[1].unlock_time, NOW + BATTLE_MAX_WAIT);
    tick();
    EXPECT_EQ(battle_slots[4].state, BATTLE_WAITING);
    EXPECT_EQ(battle_slots[4].unlock_time, NOW + 60);
    EXPECT_EQ(battle_slots[3].unlock_time, NOW + 100);
}

TEST_F(BattleTest, AFinishedSlotWaitsFromItsFinishUnlessThatIsOddThenFromNow) {
    tick();
    battle_attempt_game = 0;
    crowns = 500;  // the full 7,200 s
    struct {
        int finished;
        int unlock;
    } cases[] = {{NOW - 1000, NOW + 6200}, {NOW + 50, NOW + 7200}, {NOW - BATTLE_MAX_WAIT, NOW + 7200},
                 {NOW - 8000, NOW}, {0, NOW + 7200}};
    for (auto c : cases) {
        battle_slots[0].state = BATTLE_FINISHED;
        battle_slots[0].unlock_time = c.finished;
        tick();
        EXPECT_EQ(battle_slots[0].state, BATTLE_WAITING);
        EXPECT_EQ(battle_slots[0].unlock_time, c.unlock) << c.finished;
    }
}

// Gem payments go through the cloud store: the server balance is charged by one transaction
// before the slot changes, and a refusal changes nothing.
class BattlePayTest : public BattleTest {
protected:
    void SetUp() override {
        BattleTest::SetUp();
        cloud_test_now = 1000000;
        firebase_start(cloudstore_open_sqlite(test_options(folder)));
        pump();
        firebase_sign_in_anonymously();
        pump();
        ASSERT_NE(user_id, nullptr);
        app_set_auth_token(server.token().c_str());  // the REST server's token, not the cloud's
        tick();
    }
    void TearDown() override {
        firebase_shutdown();
        gems = -1;
        BattleTest::TearDown();
    }
    void pump() {
        for (int i = 0; i < 100; i++) {
            firebase_store()->flush();
            if (firebase_drain() == 0) return;
        }
        ADD_FAILURE() << "the cloud never went quiet";
    }
    void server_gold(int value) {
        server_sql(folder + "/cloud.sqlite", "INSERT OR REPLACE INTO nodes(parent, key, kind, num) VALUES('users/" +
                                                 std::string(user_id) + "', 'gold', 1, " + std::to_string(value) + ");");
    }
    // The wait the server keeps for a slot, as after a battle.
    void server_wait(int slot, int until) {
        server_sql(folder + "/cloud.sqlite", util_format("INSERT OR REPLACE INTO battle_waits(uid, slot, until) "
                                                         "VALUES('%s', %i, %i);", user_id, slot, until));
    }
    int read_server_gold() {
        int seen = -2;
        firebase_store()->get(firebase_id_token(), std::string("users/") + user_id + "/gold",
                              [&seen](CloudResult &r) { seen = r.value && cJSON_IsNumber(r.value) ? (int)r.value->valuedouble : -1; });
        pump();
        return seen;
    }
};

TEST_F(BattlePayTest, AnUnlockIsChargedOnTheServerThenTheSlotSearches) {
    battle_slots[0].state = BATTLE_WAITING;
    battle_slots[0].unlock_time = NOW + 3660;  // 7 gems
    server_wait(0, NOW + 3660);
    server_gold(20);
    gems = 20;
    battle_tap_unlock(0);
    EXPECT_EQ(battle_slots[0].state, BATTLE_CONFIRM);
    battle_tap_unlock(0);
    EXPECT_EQ(app_state, APP_STATE_UNLOCK_WAIT);
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_UNLOCK_PAY);
    EXPECT_EQ(battle_slots[0].state, BATTLE_CONFIRM) << "nothing changes before the server confirms";
    pump();
    EXPECT_EQ(read_server_gold(), 13);
    EXPECT_EQ(gems, 13);
    EXPECT_EQ(battle_slots[0].state, BATTLE_NEEDS_OPPONENT);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_READY);
    cJSON *saved = cJSON_GetArrayItem(db_get_child(progress_db, "f"), 0);
    EXPECT_EQ(db_get_number(saved, "m", -1), 0);
}

TEST_F(BattlePayTest, ARefusedChargeChangesNothingAndGemsStayAtTheServersWord) {
    battle_slots[0].state = BATTLE_WAITING;
    battle_slots[0].unlock_time = NOW + 3600;  // 6 gems
    server_wait(0, NOW + 3600);
    server_gold(2);  // spent elsewhere: the local count is stale
    gems = 50;
    battle_slots[0].state = BATTLE_CONFIRM;
    battle_pay_unlock(0);
    pump();
    EXPECT_EQ(read_server_gold(), 2);
    EXPECT_EQ(battle_slots[0].state, BATTLE_CONFIRM);
    EXPECT_EQ(battle_slots[0].unlock_time, NOW + 3600);
    EXPECT_GE(gems, 0);
    EXPECT_NE(msgbox_type.load(), 0) << "the refusal is shown";
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_READY);

    // Too few gems known locally: the offer for the difference, and no charge at all.
    msgbox_hide();
    gems = 4;
    battle_pay_unlock(0);
    pump();
    EXPECT_NE(strstr(msgbox_text, "You'll need 2 more gems!"), nullptr) << msgbox_text;  // the gem offer
    EXPECT_EQ(battle_slots[0].state, BATTLE_WAITING);
    EXPECT_EQ(read_server_gold(), 2);
}

TEST_F(BattlePayTest, ASkipIsChargedAndFinishesTheSlotARefusalKeepsTheOpponent) {
    set_searching(1);
    cJSON *c = cJSON_Parse(challenge(G0, 120, "Ann").c_str());
    battle_accept_challenge(c, 0);
    cJSON_Delete(c);
    selected_game = battle_slots[0].entry;
    app_state = APP_STATE_GAME;
    server_sql(folder + "/cloud.sqlite", "INSERT INTO nodes(parent, key, kind, num) VALUES('users/" +
                                             std::string(user_id) + "', 'crowns', 1, 250);");
    crowns = 250;  // 7 gems
    server_gold(5);
    gems = 9;
    battle_pay_skip(0);
    EXPECT_EQ(app_state, 88);
    pump();
    EXPECT_EQ(battle_slots[0].state, BATTLE_READY);
    EXPECT_STREQ(battle_slots[0].opponent, "Ann");
    EXPECT_EQ(read_server_gold(), 5);
    EXPECT_EQ(app_state, APP_STATE_CLOSE_DETAIL) << "the detail closes";
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_READY);

    msgbox_hide();
    selected_game = battle_slots[0].entry;
    app_state = APP_STATE_GAME;
    server_gold(30);
    gems = 30;
    battle_pay_skip(0);
    pump();
    EXPECT_EQ(read_server_gold(), 23);
    EXPECT_EQ(gems, 23);
    EXPECT_EQ(battle_slots[0].state, BATTLE_FINISHED);
    EXPECT_EQ(battle_slots[0].unlock_time, NOW);
    EXPECT_STREQ(buttons[271].label, "Skip");
    EXPECT_EQ(app_state, APP_STATE_CLOSE_DETAIL) << "the detail closes after the skip too";

    // Not enough gems: a notification, nothing else.
    app_state = APP_STATE_GAME;
    gems = 3;
    battle_slots[1].state = BATTLE_READY;
    battle_pay_skip(1);
    EXPECT_EQ(msgbox_type.load(), 7);
    EXPECT_STREQ(msgbox_text, "You'll need 4 more gems!");
    EXPECT_EQ(app_state, APP_STATE_GAME);
}

// The wait after a battle is the server's, whatever the game's own settings say: the slot waits
// until the server's time, a new battle before it is refused, and ending the wait is a payment the
// server prices by its own wait. The crowns follow the server's count, the prize counted once.
TEST_F(BattlePayTest, ABattlesWaitAndCrownsAreTheServers) {
    BattleSlot &s = battle_slots[0];
    s.game = 0;
    s.state = BATTLE_PLAYING;
    s.tries = 0;
    current_battle_slot = 0;
    firebase_start_battle(0, battle_games[0].id, 100);
    pump();
    crowns = 7;  // a count of the device's own
    fight_timer_seconds = 1;  // and settings that would make the wait short
    fight_timer_game_specific_seconds = 1;
    battle_claim_prize(120);
    pump();
    EXPECT_EQ(crowns, 7) << "the count waits for the panel's grant";
    crowns += 30;  // the panel grants the prize
    battle_prize_granted();
    EXPECT_EQ(crowns, 30);
    battle_finish_slot(0);
    tick();
    EXPECT_EQ(s.state, BATTLE_WAITING);
    long long until = server_count(folder + "/cloud.sqlite", "SELECT until FROM battle_waits");
    EXPECT_EQ(until, NOW + 600);
    EXPECT_EQ(s.unlock_time, until);
    fight_timer_seconds = fight_timer_game_specific_seconds = 1800;

    // A battle started in the slot before its time is refused; paying the wait ends it.
    Outcome early;
    cJSON *args = cJSON_Parse(util_format(R"({"slot":0,"game":"%s","target":100})", battle_games[0].id));
    firebase_store()->call(firebase_id_token(), "start_battle", args, keep(&early));
    pump();
    EXPECT_EQ(early.error, CLOUD_DENIED);
    server_gold(10);
    gems = 10;
    battle_tap_unlock(0);
    battle_tap_unlock(0);
    pump();
    EXPECT_EQ(read_server_gold(), 9);
    EXPECT_EQ(s.state, BATTLE_NEEDS_OPPONENT);
    Outcome started;
    firebase_store()->call(firebase_id_token(), "start_battle", args, keep(&started));
    pump();
    EXPECT_EQ(started.error, CLOUD_OK);
    cJSON_Delete(args);
}

// A battle the app ended in is lost at the next load, and the server hears so once the player is
// signed in again: its battle closes (the loss paid, the wait begun) instead of holding the slot.
TEST_F(BattlePayTest, ABattleTheAppEndedInIsClaimedAsLostAtTheNextSignIn) {
    server_sql(folder + "/cloud.sqlite", "INSERT INTO nodes(parent, key, kind, num) VALUES('users/" +
                                             std::string(user_id) + "', 'crowns', 1, 100);");
    battle_fill_slot(0, G0, 1, "Ann", 30, -10, 5, 100);
    firebase_start_battle(0, G0, 100);
    pump();
    battle_slots[0].state = BATTLE_PLAYING;
    battle_save_slot(0);
    battle_load();
    EXPECT_EQ(battle_slots[0].state, BATTLE_FINISHED);
    firebase_shutdown();
    firebase_start(cloudstore_open_sqlite(test_options(folder)));
    pump();
    std::string db = folder + "/cloud.sqlite";
    EXPECT_EQ(server_count(db, "SELECT count(*) FROM battles"), 0);
    EXPECT_EQ(server_count(db, "SELECT count(*) FROM battle_waits WHERE slot = 0"), 1);
    EXPECT_EQ(crowns, 90) << "the server's count after the loss";
}

// The wait gives up after 300 ticks; a confirmation that still comes gives what was paid for.
TEST_F(BattlePayTest, ALateConfirmationStillUnlocksWhatWasPaidFor) {
    battle_slots[0].state = BATTLE_CONFIRM;
    battle_slots[0].unlock_time = NOW + 600;  // 1 gem
    server_wait(0, NOW + 600);
    server_gold(10);
    gems = 10;
    battle_pay_unlock(0);
    tick(BATTLE_PAY_WAIT_TICKS + 1);
    EXPECT_STREQ(msgbox_text, "Can't reach the battle unlock crew. No internet connection?");
    EXPECT_EQ(app_state, APP_STATE_MENU);
    pump();
    EXPECT_EQ(read_server_gold(), 9);
    EXPECT_EQ(gems, 9);
    EXPECT_EQ(battle_slots[0].state, BATTLE_NEEDS_OPPONENT);
}

// A load (a progress import) while a request is out: its reply finds a reset machine and is
// dropped, never applied to the new slots.
TEST_F(BattleTest, AReplyToARequestMadeBeforeALoadIsDropped) {
    server.set_reply("/arcadechallenges", "{\"challenges\": [" + challenge(G0, 120, "Ann") + "]}");
    tick(2);
    ASSERT_EQ(battle_fetch_state, BATTLE_FETCH_REQUEST);
    battle_load();
    settle();
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_CLOCK);
    EXPECT_EQ(count_state(BATTLE_READY), 0);
}

TEST_F(BattleTest, AWaitingSlotCountsDownWithItsPriceThenSearches) {
    tick();
    set_searching(0);
    battle_slots[0].unlock_time = NOW + 3661;
    while (tick_count % 60 != 59) tick_count++;
    tick();
    EXPECT_STREQ(battle_slots[0].countdown_text, "1h 1m 1s");
    EXPECT_STREQ(battle_slots[0].price_text, "7");
    trusted_time = NOW + 3661;
    tick(60);
    EXPECT_EQ(battle_slots[0].countdown_text[0], 0);
    EXPECT_NE(battle_slots[0].state, BATTLE_WAITING);
    // The clock lost (the app went to the background): the machine waits for it again.
    trusted_time = -1;
    tick();
    EXPECT_EQ(battle_fetch_state, BATTLE_FETCH_CLOCK);
    trusted_time = NOW + 3661;
}

TEST_F(BattleTest, AReadySlotOpensItsGameWithTheBattleChallengeAndStartCoins) {
    tick();
    set_searching(1);
    cJSON *c = cJSON_Parse(challenge(G1, 7.5f, "Ann", 2).c_str());
    battle_accept_challenge(c, 0);
    cJSON_Delete(c);
    const BattleSlot &s = battle_slots[0];
    battle_tap_slot(1);  // waiting: nothing
    EXPECT_EQ(selected_game, -1);
    reward_clear_challenges();
    battle_tap_slot(0);
    EXPECT_EQ(current_battle_slot, 0);
    EXPECT_EQ(selected_game, s.entry);
    // The detail opens afresh, so the battle has its challenge to decide it.
    EXPECT_EQ(reward_challenge_count(), 1);

    reward_clear_challenges();
    battle_add_level_challenge(s.entry);
    battle_add_level_challenge(s.entry);  // the game already has its challenge
    ASSERT_EQ(reward_challenge_count(), 1);
    const LevelChallenge &l = level_challenges[0];
    EXPECT_EQ(l.level, 2);
    EXPECT_EQ(l.kind, 2);
    EXPECT_FLOAT_EQ(l.target, 7.5f);
    EXPECT_EQ(l.amount, 30);
    EXPECT_EQ(l.reward_kind, 285);
    EXPECT_EQ(l.one_decimal, 1);
    reward_clear_challenges();
    EXPECT_EQ(battle_start_coins(s.entry), 15);
    EXPECT_EQ(battle_start_coins(-1), -1);
    EXPECT_STREQ(battle_opponent_score_text(-1), "");

    // Back from the battle with more crowns: the meter starts; a new arena's game shows its stats.
    int arena_game = library_add_entry(GAME_KIND_FIGHT, battle_games[3].id);
    game_table[arena_game].plays = 900;
    game_table[arena_game].likes = 40;
    battle_crowns_at_start = 80;
    crowns = 110;
    tick_count = 5000;
    battle_update();
    EXPECT_EQ(battle_meter_start_tick, 5000);
    EXPECT_EQ(arena_level, 1);
    EXPECT_EQ(battle_wheel_target, 3);
    EXPECT_EQ(arena_game_plays[3], 900);
    EXPECT_EQ(arena_game_likes[3], 40);
    // A fall keeps the queue and sends no new arena.
    battle_new_arena_game = -1;
    crowns = 50;
    battle_update();
    EXPECT_EQ(arena_level, 0);
    EXPECT_EQ(battle_new_arena_game, -1);
}

// A payment that cuts a request short: its reply is dropped and the slots search again.
TEST_F(BattlePayTest, APaymentDuringARequestLetsTheSearchingSlotsSearchAgain) {
    server.set_reply("/arcadechallenges", "{\"challenges\": [" + challenge(G0, 120, "Ann") + "]}");
    battle_slots[0].state = BATTLE_CONFIRM;
    battle_slots[0].unlock_time = NOW + 600;
    battle_slots[0].confirm_until = tick_count + 1000;
    server_wait(0, NOW + 600);
    server_gold(10);
    gems = 10;
    tick();
    ASSERT_EQ(battle_fetch_state, BATTLE_FETCH_REQUEST);
    battle_pay_unlock(0);
    pump();
    settle();
    EXPECT_EQ(battle_slots[0].state, BATTLE_NEEDS_OPPONENT);
    EXPECT_EQ(count_state(BATTLE_SEARCHING), 0);
    EXPECT_EQ(count_state(BATTLE_READY), 0) << "the cut request's reply is not applied";
    fetch();
    EXPECT_EQ(count_state(BATTLE_READY), 1);
}

// Replies are outside input: odd ids never reach a path, odd values stay within the fields.
TEST_F(BattleTest, HostileChallengesFillOnlyTableGamesWithValuesInRange) {
    tick();
    set_searching(6);
    cJSON *list = cJSON_Parse(R"([
        {"g": "../../etc/passwd", "l": 1e300, "s": 1e300, "n": "a name far longer than sixteen", "rw": 1e9, "rl": -1e9},
        {"g": 12, "l": -5, "s": "high", "n": 7},
        {"g": "617FC7B1C5E03307/../x", "s": -1e300},
        "not an object",
        {},
        {"g": "BATTLE_UNKNOWN", "s": -1}
    ])");
    cJSON *c;
    cJSON_ArrayForEach(c, list) battle_accept_challenge(c, 1);
    cJSON_Delete(list);
    for (int i = 0; i < 4; i++) {
        const BattleSlot &s = battle_slots[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(s.state, BATTLE_READY);
        EXPECT_EQ(s.game, BATTLE_UNKNOWN);
        EXPECT_STREQ(game_table[s.entry].id, "BATTLE_UNKNOWN");
        EXPECT_TRUE(std::isfinite(s.opponent_score));
        EXPECT_GE(s.level, 0);
        EXPECT_LT(strlen(s.opponent), sizeof s.opponent);
        EXPECT_NE(library_game_path(GAME_KIND_FIGHT, game_table[s.entry].id), nullptr);
    }
    EXPECT_STREQ(battle_slots[0].opponent, "a name far longe");
    EXPECT_EQ(battle_slots[0].win_crowns, 32767);
    EXPECT_EQ(battle_slots[0].loss_crowns, -32768);
    EXPECT_EQ(battle_slots[0].level, 127);
    EXPECT_EQ(battle_slots[2].opponent_score, 1) << "the unknown game's rolled opponent";
    // The non-object is no challenge; the last finds four slots holding its game and is dropped.
    EXPECT_EQ(battle_slots[4].state, BATTLE_SEARCHING);
    EXPECT_EQ(battle_challenge_queue_count(), 0);
    // All of it is stored and loads back the same.
    battle_load();
    EXPECT_EQ(battle_slots[0].win_crowns, 32767);
    EXPECT_STREQ(battle_slots[0].opponent, "a name far longe");
}
