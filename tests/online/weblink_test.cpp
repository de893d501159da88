// Links, their resolution to a game, and the search, against the test server.
#include "rest_fixture.h"

#include "engine/button.h"
#include "engine/keyboard.h"
#include "online/firebase.h"

// Bases of the two web link forms: on the play host the id is the first path part, and in the
// older form it follows /games/.
static const char *const PLAY = "https://play.blorvex.net";
static const char *const OLD = "https://www.blorvex.net/games/";

// Each case starts from a reset. Ids are cut to 32 characters (40 'n' and 5000 'Q' both give 32),
// while a query or trailing slash is dropped and case is kept. A bare play host is still pending,
// with an empty id. Failure messages show only 60 characters because one link is 5000 long.
TEST_F(RestTest, LinkParseTable) {
    std::string forty(40, 'n'), huge(5000, 'Q');
    struct Case {
        std::string link;
        int pending;
        std::string id;
    } cases[] = {
        {"blorvex://ABCDEF0123456789?x=1", 1, "ABCDEF0123456789"},
        {"blorvex://abcdef0123456789", 1, "abcdef0123456789"},
        {"BLORVEX://ABCDEF0123456789/", 1, "ABCDEF0123456789"},
        {std::string(PLAY) + "/" + forty, 1, std::string(32, 'n')},
        {std::string(PLAY) + "/my_game-2?ref=x", 1, "my_game-2"},
        {PLAY, 1, ""},
        {std::string(OLD) + "ABCDEF0123456789", 1, "ABCDEF0123456789"},
        {"blorvex://" + huge, 1, std::string(32, 'Q')},
        // Hostile: nothing is taken.
        {std::string(PLAY) + "/../../etc/passwd", 0, ""},
        {"blorvex://%2e%2e", 0, ""},
        {"blorvex://a&s=evil", 0, ""},
        {"blorvex://caf\xC3\xA9", 0, ""},
        {"blorvex://a b", 0, ""},
        {std::string(PLAY) + "x/ABCDEF0123456789", 0, ""},
        {"https://evil.example/ABCDEF0123456789", 0, ""},
        {"javascript:alert(1)", 0, ""},
    };
    for (const Case &c : cases) {
        weblink_reset();
        weblink_parse(c.link.c_str());
        EXPECT_EQ(pending_link, c.pending) << c.link.substr(0, 60);
        EXPECT_EQ(std::string(pending_link_id), c.id) << c.link.substr(0, 60);
    }
}

// Clearing pending_link by hand does not let the same older-form link in again; only a different
// whole id does.
TEST_F(RestTest, OlderFormTwiceIsTakenOnceComparingWholeIds) {
    std::string link = std::string(OLD) + "ABCDEF0123456789";
    weblink_parse(link.c_str());
    EXPECT_EQ(pending_link, 1);
    pending_link = 0;
    weblink_parse(link.c_str());
    EXPECT_EQ(pending_link, 0);
    // A shorter id that starts the same is another game.
    weblink_parse((std::string(OLD) + "ABCDEF01").c_str());
    EXPECT_EQ(pending_link, 1);
    EXPECT_STREQ(pending_link_id, "ABCDEF01");
}

// With app_ready at 0 the link is taken silently; at 1 a type 7 box tells the user.
TEST_F(RestTest, ALinkWhileRunningSaysWhenItWillOpen) {
    app_ready = 0;
    weblink_parse("blorvex://ABCDEF0123456789");
    EXPECT_EQ(msgbox_type, 0);
    app_ready = 1;
    weblink_parse("blorvex://ABCDEF0123456789");
    EXPECT_EQ(shown(), "Link will open when you return to the menu!");
    EXPECT_EQ(msgbox_type, 7);
}

// The menu's tick opens the link only in the idle menu with an account and its token.
TEST_F(RestTest, ResolveWaitsForTheMenuAndSignInThenOpensTheGame) {
    // Three blocked ticks: in the play menu, in the menu with no token, and with the token but
    // sign_in_kind 0. After each, the link stays pending and no request is sent.
    weblink_parse("blorvex://ABCDEF0123456789?x=1");
    sign_in_kind = 2;
    app_state = APP_STATE_PLAY_MENU;
    menu_update();
    app_state = APP_STATE_MENU;
    app_set_auth_token("");
    menu_update();
    EXPECT_EQ(pending_link, 1);
    app_set_auth_token(server.token().c_str());
    sign_in_kind = 0;
    menu_update();
    EXPECT_EQ(pending_link, 1);
    settle();
    EXPECT_TRUE(server.requests().empty());

    // The entry's value is the whole part of frame_time, 1234567, and its version 4 comes from the
    // /games2 fixture.
    frame_time = 1234567.8;
    sign_in_kind = 3;
    menu_update();
    EXPECT_EQ(pending_link, 0);
    EXPECT_EQ(app_state, APP_STATE_LINK_WAIT);
    settle();
    auto got = server.requests("/games2");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["g"], "ABCDEF0123456789");
    EXPECT_EQ(got[0]["v"], "1");
    EXPECT_TRUE(got[0].token_ok);
    auto added = listed_games();
    ASSERT_EQ(added.size(), 1u);
    expect_added(added[0], "ABCDEF0123456789", GAME_KIND_LINK, 1234567, 4);
    EXPECT_EQ(current_tab, MENU_TAB_ARCADE);  // the link's game shows on the Arcade tab
    EXPECT_EQ(app_state, APP_STATE_DOWNLOAD_WAIT);  // and opens: its file is fetched first
    EXPECT_EQ(msgbox_type, 0);
    // SetUp does not reset sign_in_kind, so it is put back here.
    sign_in_kind = 0;
}

TEST_F(RestTest, VanityNamesAndEmptyLinks) {
    // Lower-case hex is a name: the server translates it, without a token.
    weblink_parse("blorvex://abcdef0123456789");
    weblink_resolve_pending();
    settle();
    auto vanity = server.requests("/vanity");
    ASSERT_EQ(vanity.size(), 1u);
    EXPECT_EQ(vanity[0]["s"], "abcdef0123456789");
    EXPECT_EQ(vanity[0].authorization, "");
    // The first settle applies the vanity reply, which starts /games2; this second settle finishes
    // that request.
    settle();
    auto games = server.requests("/games2");
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0]["g"], "ABCDEF0123456789");
    EXPECT_STREQ(pending_link_id, "ABCDEF0123456789");
    EXPECT_EQ(listed_games().size(), 1u);

    // A reply that is empty, has no g, or has a g carrying a path or '&' shows the generic
    // message. An error object shows its own message, and no /games2 request is sent.
    struct Case {
        const char *reply;
        const char *message;
    } cases[] = {
        {"", "This game is no longer available :'("},
        {R"({})", "This game is no longer available :'("},
        {R"({"g": "../../x"})", "This game is no longer available :'("},
        {R"({"g": "ABCDEF0123456789&v=9"})", "This game is no longer available :'("},
        {R"({"error": {"type": "gone", "message": "No such name"}})", "No such name"},
    };
    for (const Case &c : cases) {
        server.clear();
        forget_listed_games();
        msgbox_hide();
        server.set_reply("/vanity", c.reply);
        weblink_parse("blorvex://some-name");
        weblink_resolve_pending();
        settle();
        settle();
        EXPECT_EQ(shown(), c.message) << c.reply;
        EXPECT_TRUE(server.requests("/games2").empty()) << c.reply;
        EXPECT_EQ(app_state, APP_STATE_MENU) << c.reply;
    }
    // An empty id or the scheme's own name opens nothing and asks nothing.
    server.clear();
    // Both links are parsed and resolved in turn with no settle between them; the settle after the
    // loop proves neither sent a request.
    for (const char *link : {PLAY, "blorvex://blorvex"}) {
        weblink_parse(link);
        weblink_resolve_pending();
        EXPECT_EQ(pending_link, 0);
        EXPECT_EQ(app_state, APP_STATE_MENU);
    }
    settle();
    EXPECT_TRUE(server.requests().empty());
}

// Only a numeric v opens the game. An error object wins even beside a v. Transport failures, bad
// JSON, a 500, a redirect and an oversized reply show no message and stay in the menu. A reply is
// set only when the case has text, and the fault cases answer without the stored body.
TEST_F(RestTest, GameFetchReplies) {
    struct Case {
        Fault fault;
        const char *reply, *message;
        int opened;
    } cases[] = {
        {Fault::none, R"({"v": 4})", "", 1},
        {Fault::none, R"({})", "This game is no longer available :'(", 0},
        {Fault::none, R"({"v": "4"})", "This game is no longer available :'(", 0},
        {Fault::error_object, "", "The server is busy", 0},
        {Fault::none, R"({"error": {"type": "x", "message": "Removed"}, "v": 4})", "Removed", 0},
        {Fault::invalid_json, "", "", 0},
        {Fault::cut, "", "", 0},
        {Fault::status_500, "", "", 0},
        {Fault::redirect, "", "", 0},
        {Fault::huge, "", "", 0},
    };
    for (const Case &c : cases) {
        forget_listed_games();
        msgbox_hide();
        server.set_fault("/games2", c.fault);
        if (c.reply[0]) server.set_reply("/games2", c.reply);
        weblink_parse("blorvex://ABCDEF0123456789");
        weblink_resolve_pending();
        settle();
        EXPECT_EQ((int)listed_games().size(), c.opened) << c.reply << (int)c.fault;
        EXPECT_EQ(shown(), c.message) << c.reply << (int)c.fault;
        EXPECT_EQ(app_state, c.opened ? APP_STATE_DOWNLOAD_WAIT : APP_STATE_MENU) << c.reply;
        // An opened game leaves the state on its download, so each case starts again from the
        // menu.
        app_state = APP_STATE_MENU;
    }
}

// The preset offset of 55 is not sent for page 0, which asks with i=0. Afterwards search_offset
// holds the server's "i" of 20, and page 0 ranks from 10000000 down by one per game.
TEST_F(RestTest, SearchSendsLowerCaseTextAndPages) {
    search_offset = 55;
    weblink_search_start("Fun Games", 10, 0);
    EXPECT_EQ(search_busy, 1);
    settle();
    EXPECT_EQ(search_busy, 0);
    auto got = server.requests("/searchgame");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].raw_query.find("s=fun+games&"), std::string::npos);
    EXPECT_EQ(got[0]["i"], "0");
    EXPECT_EQ(got[0].authorization, "");
    EXPECT_EQ(search_offset, 20);
    auto added = listed_games();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].value, 10000000);
    EXPECT_EQ(added[1].value, 9999999);

    // The next page's games (the server sends the same two) rank below the first page's.
    weblink_search_start("Fun Games", 10, 1);
    settle();
    EXPECT_EQ(server.requests("/searchgame")[1]["i"], "20");
    added = listed_games();
    ASSERT_EQ(added.size(), 2u);
    double expected[] = {9999980, 9999979};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(added[i].kind, GAME_KIND_SEARCH);
        EXPECT_EQ(added[i].value, expected[i]) << i;
    }
    EXPECT_EQ(added[1].version, 2);

    // Any text arrives whole and adds no key.
    server.clear();
    // UTF-8, '&', '=', '#' and '%' are all encoded so the server decodes the text whole; only the
    // case changes, so "S=1" arrives as "s=1".
    weblink_search_start("Caf\xC3\xA9 & S=1#x%", 10, 0);
    settle();
    got = server.requests("/searchgame");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["s"], "caf\xC3\xA9 & s=1#x%");
    EXPECT_EQ(got[0].keys, (std::vector<std::string>{"i", "s", "av"}));
}

// A 500 or a cut reply reads as no connection. Bad JSON, or lists with no "i", read as a server
// error. An error object shows its own message, and search_busy always returns to 0.
TEST_F(RestTest, SearchFailures) {
    struct Case {
        Fault fault;
        const char *reply, *message;
    } cases[] = {
        {Fault::status_500, "", "Search failed. No internet connection?"},
        {Fault::cut, "", "Search failed. No internet connection?"},
        {Fault::invalid_json, "", "Search failed. Server error?"},
        {Fault::none, R"({"g": ["00000000000000C1"], "v": [1]})", "Search failed. Server error?"},
        {Fault::error_object, "", "The server is busy"},
    };
    for (const Case &c : cases) {
        forget_listed_games();
        msgbox_hide();
        server.set_fault("/searchgame", c.fault);
        if (c.reply[0]) server.set_reply("/searchgame", c.reply);
        weblink_search_start("x", 10, 0);
        settle();
        EXPECT_EQ(shown(), c.message) << (int)c.fault;
        EXPECT_TRUE(listed_games().empty());
        EXPECT_EQ(search_busy, 0);
    }
    // With an empty base URL no worker starts, so rest_drain alone shows the failure.
    rest_set_base_url("");
    msgbox_hide();
    weblink_search_start("x", 10, 0);
    rest_drain();
    EXPECT_EQ(shown(), "Search failed. No internet connection?");
}

// tab_open_page of -1 means no page is open on the Arcade tab, so the test can tell whether Search
// opened one.
TEST_F(RestTest, SearchInputEndsOnDoneOrAway) {
    current_tab = MENU_TAB_ARCADE;
    tab_open_page[MENU_TAB_ARCADE] = -1;
    weblink_search_begin_input();
    EXPECT_EQ(app_state, APP_STATE_SEARCH_INPUT);
    EXPECT_TRUE(keyboard_is_open());
    // A release on Search with text opens the Search page.
    snprintf(search_text, sizeof search_text, "blocks");
    search_text_length = 6;
    touch_released = 1;
    touched_button = 237;
    weblink_search_update_input();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), PAGE_SEARCH);
    tab_open_page[MENU_TAB_ARCADE] = -1;
    // A release elsewhere (at the top of the screen, above the keyboard) closes the keyboard and
    // opens nothing.
    forget_listed_games();
    // Released with no button and touch_y 0, so the release lands above the keyboard.
    touch_released = 0;
    touched_button = -1;
    touch_y = 0;
    weblink_search_begin_input();
    EXPECT_EQ(app_state, APP_STATE_SEARCH_INPUT);
    touch_released = 1;
    weblink_search_update_input();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), -1);
    EXPECT_FALSE(keyboard_is_open());
    // SetUp does not reset touch_released, so it is cleared here.
    touch_released = 0;
    current_tab = 0;
}
