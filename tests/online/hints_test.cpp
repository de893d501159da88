// Level hints against the test server.
#include "rest_fixture.h"

#include "menus/session.h"

TEST_F(RestTest, HintRepliesFillTheTable) {
    int game = add_game(GAME_KIND_SEARCH, "00000000000000C1");
    game_table[game].local_version = 3;
    // The reply mixes one https entry for level 3 with entries that have a level outside the
    // table, no level, an empty or non-text address list, a non-https scheme, or a level (8) other
    // than the two asked for.
    server.set_reply("/hintinfos", R"J({"hints": [
        {"li": 3, "urls": ["https://hints.example/a", "b"]},
        {"li": 100, "urls": ["https://hints.example/x"]},
        {"li": -1, "urls": ["https://hints.example/y"]},
        {"urls": ["https://hints.example/z"]},
        {"li": 5, "urls": []},
        {"li": 6, "urls": [7]},
        {"li": 7, "urls": ["javascript:alert(1)"]},
        {"li": 8, "urls": ["http://hints.example/b"]}]})J");
    // Both queries return 0 while nothing has been answered yet; the size check below expects them
    // to share one request.
    EXPECT_EQ(hints_query(game, 3), 0);
    EXPECT_EQ(hints_query(game, 4), 0);
    settle();
    auto got = server.requests("/hintinfos");
    ASSERT_EQ(got.size(), 1u);  // one request per game detail
    EXPECT_EQ(got[0].keys, (std::vector<std::string>{"v", "g", "h", "gv", "av"}));
    EXPECT_EQ(got[0]["g"], "00000000000000C1");
    EXPECT_EQ(got[0]["h"], "19");
    // "gv" carries the local_version of 3 set above.
    EXPECT_EQ(got[0]["gv"], "3");
    EXPECT_TRUE(got[0].token_ok);
    EXPECT_EQ(hints_query(game, 3), 1);
    EXPECT_STREQ(hint_urls[3], "https://hints.example/a");
    EXPECT_EQ(hints_query(game, 8), 1);
    // Levels whose entry was rejected, and levels with no entry, end at state 1 with no address.
    for (int level : {0, 5, 6, 7, 99}) EXPECT_EQ(hint_states[level], 1) << level;
    // Levels outside the table (100 and -1) answer 0 and are never available.
    EXPECT_EQ(hints_query(game, 100), 0);
    EXPECT_EQ(hints_query(game, -1), 0);
    EXPECT_FALSE(hints_is_available(100));

    // After the reset every slot in both tables is back to 0 or null.
    hints_reset(1);
    for (int level = 0; level < HINT_LEVELS; level++) {
        EXPECT_EQ(hint_states[level], 0);
        EXPECT_EQ(hint_urls[level], nullptr);
    }
}

TEST_F(RestTest, BattleAndOwnGamesAskForNoHints) {
    // Kinds 23 and 24 go through the same path as the two named kinds: each query answers 0 at
    // once, and no request reaches the server.
    for (int kind : {(int)GAME_KIND_FIGHT, (int)GAME_KIND_CREATED, 23, 24}) {
        hints_reset(0);
        int game = add_game(kind, "00000000000000C2");
        EXPECT_EQ(hints_query(game, 0), 0);
        EXPECT_EQ(hint_states[0], 1);
    }
    settle();
    EXPECT_TRUE(server.requests().empty());
}

// A reply that comes after the player opened another game belongs to the first game: dropped.
TEST_F(RestTest, ALateHintReplyIsDropped) {
    int first = add_game(GAME_KIND_SEARCH, "00000000000000C1");
    int second = add_game(GAME_KIND_SEARCH, "00000000000000C2");
    server.slow_ms = 300;
    server.set_fault("/hintinfos", Fault::slow);
    hints_query(first, 0);
    // The reset must come only after the first request has reached the server, so its slow reply
    // is still pending when the second game asks.
    ASSERT_TRUE(server.wait_for(1));
    hints_reset(0);
    server.set_fault("/hintinfos", Fault::none);
    server.set_reply("/hintinfos", R"({"hints": []})");
    hints_query(second, 0);
    settle();
    EXPECT_EQ(server.requests("/hintinfos").size(), 2u);
    // Level 3 stays at state 1 with no address, so the first game's late reply was not applied.
    EXPECT_EQ(hint_states[3], 1);
    EXPECT_EQ(hint_urls[3], nullptr);
}

TEST_F(RestTest, HintPageGetsTheAddressAsEscapedText) {
    int game = add_game(GAME_KIND_SEARCH, "00000000000000C1");
    server.set_reply("/hintinfos", R"({"hints": [{"li": 0, "urls": ["https://h.example/');alert(\"x\");//\\"]}]})");
    hints_query(game, 0);
    settle();
    ASSERT_EQ(hint_states[0], 2);
    // In the script, the double quote and the backslash are escaped, and the single quote is kept
    // as it is.
    EXPECT_EQ(hints_page_script(0), R"(setHintInfo("https://h.example/');alert(\"x\");//\\");)");
    EXPECT_EQ(hints_page_script(1), R"(setHintInfo("");)");

    // Offered only while paused or at the level's end, and not after a win.
    selected_game = game;
    current_level = 0;
    play_flags[PLAY_FLAG_SUCCESS] = 0;
    play_flags[PLAY_FLAG_PAUSED] = 0;
    level_finished = 0;
    EXPECT_EQ(hints_current_level_has_hint(), 0);
    level_finished = 1;
    EXPECT_EQ(hints_current_level_has_hint(), 1);
    play_flags[PLAY_FLAG_SUCCESS] = 1;
    EXPECT_EQ(hints_current_level_has_hint(), 0);
    play_flags[PLAY_FLAG_SUCCESS] = 0;
    level_finished = 0;

    // Showing the hint moves level 0 to state 3, and a later query then answers 1.
    hints_show();
    EXPECT_EQ(hint_states[0], 3);
    EXPECT_EQ(app_state, APP_STATE_HINT_PAGE);
    EXPECT_EQ(hints_query(game, 0), 1);
}
