// Per-level leaderboards: the score formatter, the request chain against the embedded cloud store
// (boards per kind, cloud bests, ties, neighbours, failures, the offline board), and the rank
// maths, rank change, players-beaten lines and hints of a result.
#include <cmath>
#include <cstring>
#include <vector>

#include "cloud_fixture.h"
#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "online/leaderboard.h"
#include "world/db.h"
#include "engine/render/palette.h"
#include "world/library.h"

TEST(LeaderboardFormat, ScoresTimesAndTargets) {
    struct Case {
        int kind;
        int one_decimal;
        float value;
        const char *text;
        int used_decimal;
    } cases[] = {
        {4, 0, 83.456f, "1:23.45", 0},     // hundredths cut, not rounded
        {5, 1, 83.456f, "1:23.45", 0},     // times ignore the flag
        {2, 0, 12000, "12,000", 0},
        {2, 0, 12.25f, "12.3", 1},         // halves away from zero
        {3, 0, 12.0004f, "12", 0},         // within 0.001 of a whole number
        {2, 1, 12, "12.0", 1},             // the flag forces the decimal
        {2, 0, -3, "-3.0", 1},             // negative values always show a decimal
        {2, 0, 3e9f, "3000000000.0", 1},   // past the integer range
        {2, 0, 0, "0", 0},
        {4, 0, 3.4e38f, "2147483647:00.00", 0},  // a stored time of any size stops at the largest minute
        {5, 0, INFINITY, "2147483647:00.00", 0},
    };
    for (const Case &c : cases) {
        char out[48];
        EXPECT_EQ(leaderboard_format_score(c.kind, out, c.one_decimal, c.value), c.used_decimal) << c.text;
        EXPECT_STREQ(out, c.text);
    }
}

namespace {

const char *GAME = "00000000000000A1";

class LeaderboardTest : public ::testing::Test {
  protected:
    std::string folder;
    ForwardingStore *store = nullptr;
    std::unique_ptr<CloudStore> inspector;

    void SetUp() override {
        cloud_test_now = 1000000;
        folder = make_temp_folder();
        ios_set_documents_folder(folder.c_str());
        db_close();
        db_open();
        library_reset();
        msgbox_reset();
        reward_reset_panel();
        free(user_id);
        free(nickname);
        user_id = nickname = nullptr;
        sign_in_kind = 0;
        user_banned = 255;
        players_beaten = 0;
        tick_count = 1000;
        frame_time = 1700000000.5;
        app_state = APP_STATE_LEVEL_RESULT;
        current_tab = 3;
        result_improved = 0;
        result_kind = 2;
        memset(play_flags, 0, sizeof play_flags);
        store = new ForwardingStore(cloudstore_open_sqlite(test_options(folder)));
        firebase_start(std::unique_ptr<CloudStore>(store));
        pump();
        inspector = cloudstore_open_sqlite(test_options(folder));
        open_level(19, GAME, 2, 45);
        leaderboard_init();
        leaderboard_reset();
    }
    void TearDown() override {
        inspector.reset();
        firebase_shutdown();
        leaderboard_free();
        db_close();
        library_reset();
        remove_folder(folder);
    }
    void pump() {
        for (int i = 0; i < 100; i++) {
            firebase_store()->flush();
            if (firebase_drain() == 0) return;
        }
        ADD_FAILURE() << "the cloud never went quiet";
    }
    // The game open in the play menu with one level of the given kind and best.
    void open_level(int game_kind, const char *id, int kind, float best) {
        library_reset();
        selected_game = library_add_entry(game_kind, id);
        ASSERT_GE(selected_game, 0);
        snprintf(game_file_name, sizeof game_file_name, "%s", id);
        level_count = 2;
        current_level = 0;
        for (int i = 0; i < level_count; i++) {
            memset(&level_list[i], 0, sizeof level_list[i]);
            level_list[i].best = -1;
        }
        level_list[0].result_state = (uint8_t)kind;
        level_list[0].best = best;
        result_kind = (uint8_t)kind;
        session_game_node(1);
        // Approved: its copy every player gets, and the server's record of what each level can
        // score (any ranked kind).
        server_sql(folder + "/cloud.sqlite", util_format("INSERT OR REPLACE INTO files(path, data, owner, updated) "
                                                         "VALUES('games/%s', X'00', 'maker', 0);", id));
        for (int i = 0; i < level_count; i++)
            server_sql(folder + "/cloud.sqlite", util_format("INSERT OR REPLACE INTO nodes(parent, key, kind, num) "
                                                             "VALUES('limits/%s/%d', 'kinds', 1, 60);", id, i));
    }
    void sign_in(const char *nick) {
        firebase_sign_in_anonymously();
        pump();
        ASSERT_EQ(sign_in_kind, 2);
        if (nick) {
            firebase_write_nick(nick);
            pump();
            ASSERT_STREQ(nickname, nick);
        }
        store->calls.clear();
    }
    std::string db() const { return folder + "/cloud.sqlite"; }
    std::string board() const { return std::string("score/all/") + game_file_name + "/0"; }
    std::string count() const { return std::string("scores/all/") + game_file_name + "/0"; }
    std::string read(const std::string &path) { return cloud_read_now(inspector.get(), firebase_id_token(), path); }
    // Other players' entries (uid "p<i>", name "N<value>" unless given) and the level's count.
    void seed(const std::vector<float> &values, int players) {
        std::string rows;
        for (size_t i = 0; i < values.size(); i++) {
            std::string parent = board() + "/p" + std::to_string(i);
            rows += util_format("INSERT INTO nodes(parent, key, kind, num) VALUES('%s', 's', 2, %.9g);", parent.c_str(),
                                values[i]);
            rows += util_format("INSERT INTO nodes(parent, key, kind, text) VALUES('%s', 'n', 3, 'N%g');",
                                parent.c_str(), values[i]);
        }
        rows += util_format("INSERT OR REPLACE INTO nodes(parent, key, kind, num) VALUES('scores/all/%s', '0', 1, %d);",
                            game_file_name, players);
        server_sql(db(), rows);
    }
    void own_entry(float value, int seconds) {
        std::string parent = board() + "/" + user_id;
        server_sql(db(), util_format("INSERT INTO nodes(parent, key, kind, num) VALUES('%s', 's', 2, %.9g),"
                                     "('%s', 't', 1, %d); INSERT INTO nodes(parent, key, kind, text) VALUES('%s', 'n', 3, '%s');",
                                     parent.c_str(), value, parent.c_str(), seconds, parent.c_str(),
                                     nickname ? nickname : ""));
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const LeaderboardRow &r : leaderboard.rows) out.push_back(std::string(r.name) + " " + r.score_text);
        return out;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < reward_line_count; i++) out.push_back(reward_lines[i].text);
        return out;
    }
    void request() {
        leaderboard_request();
        pump();
        EXPECT_EQ(leaderboard.in_flight, 0);
    }
};

using Rows = std::vector<std::string>;

// Eight other players and the player sixth to seventh of nine: per kind the neighbours in the
// kind's direction, two ahead and two behind, the interpolated rank and the target to climb.
TEST_F(LeaderboardTest, EightEntryBoardPerKind) {
    sign_in("Zed");
    struct Case {
        int kind;
        std::vector<float> board;
        float best;
        Rows rows;
        int climb;
    } cases[] = {
        {2, {100, 90, 80, 70, 60, 50, 40, 30}, 45, {"N60 60", "N50 50", "Zed 45", "N40 40", "N30 30"}, 48},
        {3, {10, 20, 30, 40, 50, 60, 70, 80}, 65, {"N50 50", "N60 60", "Zed 65", "N70 70", "N80 80"}, 62},
        {4, {10, 20, 30, 40, 50, 60, 70, 80}, 65,
         {"N50 0:50.00", "N60 1:00.00", "Zed 1:05.00", "N70 1:10.00", "N80 1:20.00"}, 62},
        {5, {100, 90, 80, 70, 60, 50, 40, 30}, 45,
         {"N60 1:00.00", "N50 0:50.00", "Zed 0:45.00", "N40 0:40.00", "N30 0:30.00"}, 48},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        char id[32];  // room for any int, though n stays one digit
        snprintf(id, sizeof id, "00000000000000B%d", n++);
        open_level(19, id, c.kind, c.best);
        leaderboard_reset();
        reward_reset_panel();
        players_beaten = 10;
        seed(c.board, 8);
        request();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(leaderboard.player_row, 2);
        EXPECT_STREQ(leaderboard.rank_text, "7");  // round(0.5 x 5) + 4, halves away from zero
        EXPECT_EQ(leaderboard.score_to_climb, c.climb);
        // Published once: the entry under the player's uid and nickname, counted by one addition.
        EXPECT_EQ(read(count()), "9");
        EXPECT_EQ(read(board() + "/" + user_id),
                  util_format(R"({"n":"Zed","s":%g,"t":1700000000})", c.best));
        EXPECT_EQ(store->calls["add"], 1);
        store->calls.clear();
        // Two players now below on a level that had none: the line's icons bring them.
        EXPECT_EQ(lines(), Rows{"Beat 2 more players!"});
        EXPECT_EQ(reward_lines[0].amount, 2);
        EXPECT_EQ(reward_lines[0].reward_kind, REWARD_PLAYERS_BEATEN);
        EXPECT_EQ(players_beaten, 10);
        EXPECT_STREQ(menu_counter_texts[MENU_COUNTER_BEATEN], "10") << "the counter counts up from where it was";
        EXPECT_EQ(db_get_level_rank(selected_game, 0), 2);
        EXPECT_EQ(db_get_number(progress_db, "uor", 0), 12);
    }
}

TEST_F(LeaderboardTest, ABetterCloudBestIsKeptAndRaisesTheLocalBest) {
    sign_in("Zed");
    seed({100, 90, 80, 70, 60, 50, 40, 30}, 9);
    own_entry(95, 7);
    level_list[0].best = 45;
    request();
    EXPECT_EQ(read(board() + "/" + user_id), R"({"n":"Zed","s":95,"t":7})");  // not overwritten
    EXPECT_EQ(read(count()), "9");
    EXPECT_EQ(store->calls["set"], 0);
    EXPECT_EQ(store->calls["add"], 0);
    EXPECT_EQ(level_list[0].best, 95);
    EXPECT_EQ(rows(), (Rows{"N100 100", "Zed 95", "N90 90", "N80 80", "N70 70"}));
    EXPECT_STREQ(leaderboard.rank_text, "\x18 2 \x19");
    EXPECT_EQ(leaderboard.score_to_climb, 101);
}

TEST_F(LeaderboardTest, AnEqualBestIsRewrittenWithoutCountingAgain) {
    sign_in("Zed");
    seed({100, 90, 80, 70, 60, 50, 40, 30}, 9);
    own_entry(45, 7);
    request();
    EXPECT_EQ(read(board() + "/" + user_id), R"({"n":"Zed","s":45,"t":1700000000})");
    EXPECT_EQ(read(count()), "9");
    EXPECT_EQ(store->calls["add"], 0);
    EXPECT_STREQ(leaderboard.rank_text, "7");
    // The same best asks nothing again.
    store->calls.clear();
    request();
    EXPECT_TRUE(store->calls.empty());
}

// Without a nickname nothing is written, and the player is ranked against what was read: a tie
// with the fifth, or a better value, is merged in and the entries from there move down.
TEST_F(LeaderboardTest, AnUnpublishedPlayerIsMergedIntoTheTopFive) {
    sign_in(nullptr);
    seed({100, 90, 80, 70, 60, 50, 40, 30}, 8);
    struct Case {
        float best;
        Rows rows;
        const char *rank;
    } cases[] = {
        {60, {"N100 100", "N90 90", "N80 80", "N70 70", "You (no name) 60"}, "5"},
        {85, {"N100 100", "N90 90", "You (no name) 85", "N80 80", "N70 70"}, "\x18 3 \x19"},
        {200, {"You (no name) 200", "N100 100", "N90 90", "N80 80", "N70 70"}, "\x18 1 \x19"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.best);
        leaderboard_reset();
        level_list[0].best = c.best;
        request();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_STREQ(leaderboard.rank_text, c.rank);
    }
    EXPECT_EQ(read(board() + "/" + user_id), "null");
    EXPECT_EQ(read(count()), "8");
    EXPECT_EQ(store->calls["set"], 0);
    EXPECT_EQ(store->calls["add"], 0);
    EXPECT_EQ(leaderboard.score_to_climb, -1);  // first place has nothing to climb
}

TEST_F(LeaderboardTest, NeighbourListsSkipPlayersTiedWithThePlayer) {
    sign_in("Zed");
    seed({100, 90, 80, 70, 60, 50, 45, 45, 40, 30}, 10);
    request();
    EXPECT_EQ(rows(), (Rows{"N60 60", "N50 50", "Zed 45", "N40 40", "N30 30"}));
    EXPECT_EQ(read(count()), "11");
}

TEST_F(LeaderboardTest, FewEntriesLeaveEmptyRowsAndAnEmptyBoardRanksFirst) {
    sign_in("Zed");
    seed({50, 40}, 2);
    request();
    EXPECT_EQ(rows(), (Rows{"N50 50", "Zed 45", "N40 40", "--- -", "--- -"}));
    EXPECT_STREQ(leaderboard.rank_text, "\x18 2 \x19");

    open_level(19, "00000000000000C0", 2, 45);
    leaderboard_reset();
    request();
    EXPECT_EQ(rows(), (Rows{"Zed 45", "--- -", "--- -", "--- -", "--- -"}));
    EXPECT_STREQ(leaderboard.rank_text, "\x18 1 \x19");
    EXPECT_EQ(read(count()), "1");
}

TEST_F(LeaderboardTest, ABannedPlayerWritesNothingButIsRanked) {
    sign_in("Zed");
    server_sql(db(), util_format("INSERT INTO nodes(parent, key, kind, num) VALUES('bans', '%s', 1, 1);", user_id));
    seed({100, 90, 80, 70, 60, 50, 40, 30}, 8);
    request();
    EXPECT_EQ(user_banned, 1);
    EXPECT_EQ(read(board() + "/" + user_id), "null");
    EXPECT_EQ(read(count()), "8");
    EXPECT_EQ(rows(), (Rows{"N60 60", "N50 50", "Zed 45", "N40 40", "N30 30"}));
}

TEST_F(LeaderboardTest, OfflineBoardWithoutSignInAndForOwnGames) {
    request();  // not signed in
    Rows offline = {"Offline N/A", "Offline N/A", "You (offline) 45", "Offline N/A", "Offline N/A"};
    EXPECT_EQ(rows(), offline);
    EXPECT_STREQ(leaderboard.rank_text, "N/A");
    EXPECT_EQ(leaderboard.player_row, 2);

    sign_in("Zed");
    open_level(GAME_KIND_CREATED, "00000000000000D1", 4, 83.456f);
    leaderboard_reset();
    request();
    EXPECT_EQ(rows()[2], "You (offline) 1:23.45");
    EXPECT_STREQ(leaderboard.rank_text, "N/A");
    EXPECT_TRUE(store->calls.empty());

    // Quest, battle and daily games have no board at all.
    open_level(GAME_KIND_DAILY, "00000000000000D2", 2, 45);
    leaderboard_reset();
    request();
    EXPECT_EQ(rows()[2], " ");
    EXPECT_TRUE(store->calls.empty());
}

TEST_F(LeaderboardTest, AFailedStepEndsTheRequestSilentlyAndIsNotRetried) {
    sign_in("Zed");
    seed({100, 90, 80, 70, 60, 50, 40, 30}, 8);
    store->fail_with["query"] = CLOUD_UNAVAILABLE;
    request();
    EXPECT_STREQ(leaderboard.rank_text, "");  // the panels keep their spinner
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(store->calls["query"], 1);
    store->fail_with.clear();
    request();
    EXPECT_EQ(store->calls["query"], 1);
    // A new best asks again.
    level_list[0].best = 46;
    result_improved = 1;
    request();
    EXPECT_STREQ(leaderboard.rank_text, "6");
}

TEST_F(LeaderboardTest, AResultForALevelNoLongerOpenIsDropped) {
    sign_in("Zed");
    seed({100, 90, 80, 70, 60, 50, 40, 30}, 8);
    leaderboard_request();
    EXPECT_EQ(leaderboard.in_flight, 1);
    leaderboard_request();  // one request at a time
    current_level = 1;
    pump();
    EXPECT_EQ(leaderboard.in_flight, 0);
    EXPECT_STREQ(leaderboard.rank_text, "");
    EXPECT_EQ(store->calls["get"], 3);  // the count, the own best and the ban, once
    EXPECT_TRUE(lines().empty());
}

// ---------------------------------------------------------------------------------------------
// Results applied directly

class LeaderboardResultTest : public LeaderboardTest {
  protected:
    ScoreRequest outside(float s, int count, float top4, float low) {
        ScoreRequest q;
        leaderboard_new_request(&q, GAME, 0, 2, s);
        q.player_count = count;
        for (int i = 0; i < 5; i++) q.top_scores[i] = top4 + 100 * (4 - i);
        q.lowest_score = low;
        q.below_count = 0;
        q.above_count = 1;
        q.above_scores[0] = top4;
        level_list[0].best = s;
        return q;
    }
};

TEST_F(LeaderboardResultTest, InterpolatedRankAndScoreToClimb) {
    ScoreRequest q = outside(875, 100, 900, 100);
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.rank_text, "7");
    EXPECT_EQ(leaderboard.score_to_climb, 884);  // ceil((2 x 100 + 94 x 900) / 96)
    EXPECT_EQ(lines(), Rows{"Beat 93 more players!"});

    // A board whose fifth and last are equal has no span: rank 6.
    q = outside(500, 100, 500, 500);
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.rank_text, "6");
    q = outside(400, 100, 500, 500);
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.rank_text, "6");
    // The last value ranks last.
    q = outside(100, 1000, 900, 100);
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.rank_text, "1,000");
}

TEST_F(LeaderboardResultTest, RankChangeShowsThePlacesGainedOrLost) {
    ScoreRequest q = outside(875, 100, 900, 100);  // rank 7
    leaderboard.previous_rank = 12;
    tick_count = 5000;
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.change_text, "\x16" "5");
    EXPECT_EQ(leaderboard.rank_change, 5);
    EXPECT_EQ(leaderboard_rank_gain(), 7);
    EXPECT_EQ(leaderboard.rank_tick, 5000);
    const size_t rgb = 3 * sizeof(float);
    EXPECT_EQ(memcmp(leaderboard.change_colour, palette_colours[23], rgb), 0);

    q = outside(200, 100, 900, 100);  // rank round((1 - 100/800) x 96) + 4 = 88
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.change_text, "\x17" "81");
    EXPECT_EQ(leaderboard_rank_gain(), -1);
    EXPECT_EQ(memcmp(leaderboard.change_colour, palette_colours[32], rgb), 0);

    // The same rank again: no change text; the next request clears the change.
    leaderboard_apply_result(&q);
    EXPECT_STREQ(leaderboard.change_text, "");
}

TEST_F(LeaderboardResultTest, PlayersBelowLinesAndHints) {
    players_beaten = 20;
    menu_counter_texts[MENU_COUNTER_BEATEN][0] = 0;
    ScoreRequest q = outside(875, 100, 900, 100);  // 93 below
    db_set_level_rank(selected_game, 0, 98);
    leaderboard_apply_result(&q);
    EXPECT_EQ(lines(), Rows{"5 players overtook you"});
    EXPECT_EQ(reward_lines[0].state, 0);
    EXPECT_EQ(reward_lines[0].amount, 0);
    EXPECT_EQ(players_beaten, 15);
    EXPECT_EQ(db_get_level_rank(selected_game, 0), 93);
    EXPECT_STREQ(menu_counter_texts[MENU_COUNTER_BEATEN], "15") << "the counter text follows";

    // Nothing changed below: the hint instead.
    reward_reset_panel();
    leaderboard_apply_result(&q);
    EXPECT_EQ(lines(), Rows{"Score 884 to climb rank"});
    reward_reset_panel();
    result_improved = 1;
    leaderboard_show_hint();
    EXPECT_EQ(lines(), Rows{"Set a new high score!"});
    EXPECT_EQ(reward_lines[0].state, 1);
    result_improved = 0;
    reward_reset_panel();
    leaderboard.score_to_climb = -1;
    level_list[0].best = 41.5f;
    leaderboard_show_hint();
    EXPECT_EQ(lines(), Rows{"Score 43 to set a new high score"});
    reward_reset_panel();
    level_list[0].result_state = 4;
    level_list[0].best = 0.5f;  // nothing faster than a whole second below zero
    leaderboard_show_hint();
    EXPECT_TRUE(lines().empty());
}

TEST_F(LeaderboardResultTest, ALaterRequestAtLevelEndOnlyShowsTheHint) {
    ScoreRequest q = outside(875, 100, 900, 100);
    leaderboard_apply_result(&q);
    reward_reset_panel();
    leaderboard_request();
    EXPECT_EQ(lines(), Rows{"Score 884 to climb rank"});
    EXPECT_EQ(leaderboard.in_flight, 0);
}

}  // namespace
