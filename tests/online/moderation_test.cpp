// The REST transport and the moderation, publishing and review calls against the test server.
#include "rest_fixture.h"
#include "engine/button.h"
#include "menus/detail.h"

#include <cjson/cJSON.h>

// Each row pins one reply shape. Result 0 comes only when "error" is absent or null. A type equal
// to the expected string, or "busy" with a message, gives box type 7. Other or non-string types
// give box type 1. A bare update-required falls back to "Please Update the App!", and a busy reply
// with no message shows no box (type 0).
TEST_F(RestTest, ErrorObjectTable) {
    struct Case {
        const char *reply, *expected;
        int result, type;
        const char *text;
    } cases[] = {
        {R"({})", "", 0, 0, ""},
        {R"({"error": null})", "", 0, 0, ""},
        {R"({"error": {"type": "update-required"}})", "", 1, 1, "Please Update the App!"},
        {R"({"error": {"type": "update-required", "message": "Get 2.0"}})", "awaiting", 1, 1, "Get 2.0"},
        {R"({"error": {"type": "awaiting-moderation", "message": "Queued"}})", "awaiting-moderation", 1, 7, "Queued"},
        {R"({"error": {"type": "denied", "message": "No"}})", "awaiting-moderation", 1, 1, "No"},
        {R"({"error": {"message": "Untyped"}})", "", 1, 1, "Untyped"},
        {R"({"error": {"type": 5, "message": "Odd type"}})", "", 1, 1, "Odd type"},
        {R"({"error": {"type": "busy", "message": "Any"}})", "", 1, 7, "Any"},
        {R"({"error": {"type": "busy", "message": 12}})", "", 1, 7, ""},
        {R"({"error": {"type": "busy"}})", "", 1, 0, ""},
    };
    for (const Case &c : cases) {
        // Hiding the box first means the type and text read after the call come from this reply
        // alone, not from an earlier row.
        msgbox_hide();
        cJSON *reply = cJSON_Parse(c.reply);
        ASSERT_NE(reply, nullptr) << c.reply;
        EXPECT_EQ(rest_check_error_reply(reply, c.expected), c.result) << c.reply;
        EXPECT_EQ(msgbox_type, c.type) << c.reply;
        // Rows with an empty text leave the box text unchecked, as in the busy reply whose message
        // is the number 12.
        if (c.text[0]) {
            EXPECT_STREQ(msgbox_text, c.text) << c.reply;
        }
        cJSON_Delete(reply);
    }
}

TEST_F(RestTest, QueryValuesArePercentEncoded) {
    // Spaces become "+", while comma and question mark are percent-encoded: "Fun, fast?" turns
    // into "Fun%2C+fast%3F".
    EXPECT_EQ(rest_escape("Fun, fast?"), "Fun%2C+fast%3F");
    // The characters that split a query (&, =, #, % and +) are all encoded, so a value cannot
    // start a new parameter or end its own early.
    EXPECT_EQ(rest_escape("a&b=c#d%e+f"), "a%26b%3Dc%23d%25e%2Bf");
    // UTF-8 text is encoded byte by byte, so é (C3 A9) becomes %C3%A9.
    EXPECT_EQ(rest_escape("\xC3\xA9t\xC3\xA9"), "%C3%A9t%C3%A9");
    EXPECT_EQ(rest_escape("level name"), "level+name");
    // The moderation helper returns the same encoding as a C string.
    EXPECT_STREQ(moderation_escape_text("Fun, fast?"), "Fun%2C+fast%3F");
}

// A publish sends the title, description and tags intact whatever they hold.
TEST_F(RestTest, PublishSendsEveryValueIntactWithItsTags) {
    // The second row puts every query-reserved character in the title and multibyte UTF-8 in the
    // description.
    struct Case {
        const char *title, *description;
    } cases[] = {
        {"Fun, fast?", "Jump & run"},
        {"a&t=x#y%z+w", "caf\xC3\xA9 \xE2\x9C\x93 &p=0"},
    };
    int entry = add_game(GAME_KIND_CREATED, "00000000000000D1");
    GameEntry &e = game_table[entry];
    e.tags[1] = e.tags[3] = 1;  // "puz", "drv"
    publish_price = 2;
    for (const Case &c : cases) {
        server.clear();
        // The price is reset to -1 every round, so the check below proves that this round's
        // publish wrote publish_price into the entry.
        e.price = -1;
        snprintf(e.title, sizeof e.title, "%s", c.title);
        snprintf(e.description, sizeof e.description, "%s", c.description);
        // A finished publish returns to the menu, so the wait state is set again before each
        // publish.
        app_state = APP_STATE_PUBLISH_WAIT;
        moderation_begin_publish(&e, 0, 0);
        moderation_publish();
        settle();
        auto got = server.requests("/publish2");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["t"], c.title);
        EXPECT_EQ(got[0]["d"], c.description);
        EXPECT_EQ(got[0]["g"], "00000000000000D1");
        // "p" is 1 for a publish whatever the price; an unpublish sends 0, as PublishReplies
        // shows.
        EXPECT_EQ(got[0]["p"], "1");
        // The order is fixed: id, title, description and flag, then one key per set tag, with "av"
        // last.
        EXPECT_EQ(got[0].keys, (std::vector<std::string>{"g", "t", "d", "p", "t1", "t2", "av"}));
        EXPECT_EQ(got[0]["t1"], "puz");
        EXPECT_EQ(got[0]["t2"], "drv");
        EXPECT_EQ(got[0]["av"], "118");
        EXPECT_TRUE(got[0].token_ok);
        EXPECT_EQ(e.price, 2);                     // the publish was applied to the entry
        EXPECT_EQ(app_state, APP_STATE_MENU);      // and the wait ended (no detail open)
    }
    // After the loop the log holds only the second row's request. Its raw query shows the title
    // fully encoded and closed by a real "&".
    EXPECT_NE(server.requests()[0].raw_query.find("t=a%26t%3Dx%23y%25z%2Bw&"), std::string::npos);
}

TEST_F(RestTest, PublishReplies) {
    int entry = add_game(GAME_KIND_CREATED, "00000000000000D1");
    // Before each publish the lambda clears the lists, the request log and the box, so each step's
    // checks see only its own reply.
    auto publish = [&](int unpublish, int unlisted) {
        forget_listed_games();
        server.clear();
        msgbox_hide();
        moderation_begin_publish(&game_table[entry], unpublish, unlisted);
        moderation_publish();
        settle();
    };
    // Accepted for review: a notification, and the game is not taken as published.
    server.set_reply("/publish2", R"({"error": {"type": "awaiting-moderation", "message": "In the queue"}})");
    app_state = APP_STATE_PUBLISH_WAIT;
    game_table[entry].price = -1;
    publish_price = 2;
    // The button is set to 3 beforehand, so the later check can show that the reply reset it.
    buttons[290].state = 3;
    publish(0, 0);
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_STREQ(msgbox_text, "In the queue");
    EXPECT_EQ(game_table[entry].price, -1);  // not taken as published
    EXPECT_EQ(app_state, APP_STATE_MENU);    // the wait ended
    EXPECT_EQ(buttons[290].state, 0);        // the dialog was cleared

    // No body while waiting: the unpublish failure message.
    server.set_fault("/publish2", Fault::status_500);
    app_state = APP_STATE_PUBLISH_WAIT;
    // An unpublish still goes to /publish2, and only its flag changes.
    publish(1, 0);
    EXPECT_EQ(shown(), "Unable to unpublish. Please try again later!");
    EXPECT_EQ(server.requests("/publish2")[0]["p"], "0");
    EXPECT_EQ(app_state, APP_STATE_MENU);

    // Unlisted, not waiting: the share flow goes on, the dialog stays.
    app_state = APP_STATE_SHARE_GAME;
    // The share flow is at step 3; an unlisted publish reply moves it on to step 4.
    share_step = 3;
    buttons[290].state = 3;
    publish(0, 1);
    // With unlisted set, the request goes to /publishunlisted instead of /publish2.
    ASSERT_EQ(server.requests("/publishunlisted").size(), 1u);
    EXPECT_EQ(share_step, 4);
    EXPECT_EQ(buttons[290].state, 3);
    // No tags were set on this entry, so no tag key is sent.
    EXPECT_EQ(server.requests("/publishunlisted")[0]["t1"], "<absent>");
}

// The upload chain runs while the game table changes: the id finds the entry again.
TEST_F(RestTest, PublishEntrySurvivesSwapsOfTheGameTable) {
    add_game(GAME_KIND_CREATED, "00000000000000E0");
    int entry = add_game(GAME_KIND_CREATED, "00000000000000E1");
    snprintf(game_table[entry].title, sizeof game_table[entry].title, "Mine");
    app_state = APP_STATE_PUBLISH_WAIT;
    moderation_begin_publish(&game_table[entry], 0, 0);
    // After the swap and the add, game_table[1] holds E0. The pointer given to begin_publish now
    // points at another game, yet the request carries E1's id and title.
    library_swap_entries(0, 1);
    library_add_entry(GAME_KIND_CREATED, "00000000000000E2");
    moderation_publish();
    settle();
    auto got = server.requests("/publish2");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["g"], "00000000000000E1");
    EXPECT_EQ(got[0]["t"], "Mine");

    // Gone from the table: nothing is sent and the wait ends with the failure.
    server.clear();
    app_state = APP_STATE_PUBLISH_WAIT;
    // Slot 0 holds E1 after the swap. Removing it leaves the id with no entry, so the publish
    // sends nothing.
    moderation_begin_publish(&game_table[0], 0, 0);
    library_remove_entry(0, 0);
    moderation_publish();
    settle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(shown(), "Unable to publish. Please try again later!");
}

TEST_F(RestTest, ReviewQueue) {
    moderation_fetch_list();
    // The busy mark stays 1 from the fetch until its reply has been handled.
    EXPECT_EQ(moderation_list_busy, 1);
    settle();
    EXPECT_EQ(moderation_list_busy, 0);
    auto added = listed_games();
    ASSERT_EQ(added.size(), 1u);
    // The default reply yields A1 in the moderation list with sort value 5 and version 2.
    expect_added(added[0], "00000000000000A1", GAME_KIND_MODERATION, 5, 2);
    EXPECT_TRUE(server.requests("/moderationlist")[0].token_ok);

    // An empty "mod" array adds nothing and stays silent. A missing "mod" or a body that is not
    // JSON shows the message. Ids that are paths or numbers are dropped.
    struct Case {
        const char *reply;
        int added;
        const char *message;
    } cases[] = {
        {R"({"mod": []})", 0, ""},
        {R"({})", 0, "Found no games needing moderation"},
        {R"({"mod": [{"g": "00000000000000A2"}, {"g": "00000000000000A3", "v": 7}]})", 2, ""},
        {R"({"mod": [{"g": "../../etc"}, {"g": 5}]})", 0, ""},
        {R"(not json)", 0, "Found no games needing moderation"},
    };
    for (const Case &c : cases) {
        forget_listed_games();
        msgbox_hide();
        server.set_reply("/moderationlist", c.reply);
        moderation_fetch_list();
        settle();
        EXPECT_EQ((int)listed_games().size(), c.added) << c.reply;
        EXPECT_EQ(shown(), c.message) << c.reply;
        // forget_listed_games cleared the mark, so it is set again even when a reply adds nothing.
        EXPECT_EQ(menu_dirty, 1) << c.reply;
    }
    // Without "tu" the position is the sort value.
    server.set_reply("/moderationlist", cases[2].reply);
    forget_listed_games();
    moderation_fetch_list();
    settle();
    added = listed_games();
    ASSERT_EQ(added.size(), 2u);
    // A2 sits at position 0 and A3 at position 1; A3's "v" of 7 becomes its version.
    EXPECT_EQ(added[0].value, 0);
    EXPECT_EQ(added[1].value, 1);
    EXPECT_EQ(added[1].version, 7);
}

TEST_F(RestTest, ModeratedGamesPageByTen) {
    // The paging offset "i" is absent on a first page. Each call with more set advances it by the
    // page size of 10, giving 10 and then 20. A call without more starts over with no offset.
    const char *expected[] = {"<absent>", "10", "20", "<absent>"};
    int more[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; i++) {
        server.clear();
        forget_listed_games();
        moderation_fetch_moderated(17, 10, more[i]);
        settle();
        auto got = server.requests("/moderatedgames");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["i"], expected[i]) << i;
        // Here "av" leads the query, unlike the publish and review posts, where it comes last.
        EXPECT_EQ(got[0].keys.front(), "av");
        auto added = listed_games();
        ASSERT_EQ(added.size(), 1u);
        // The kind given as the first argument, 17, is the list the game lands in.
        expect_added(added[0], "00000000000000B1", 17, 77, 3);
    }
    // One of the three arrays missing: nothing added, the lists still told.
    server.set_reply("/moderatedgames", R"({"g": ["00000000000000B1"], "v": [3]})");
    forget_listed_games();
    moderation_fetch_moderated(17, 10, 0);
    settle();
    EXPECT_TRUE(listed_games().empty());
    EXPECT_EQ(menu_dirty, 1);
}

// The statuses map as follows: published 4, in-review 5, approved 3, rejected-publish 1,
// rejected-update 2, and missing or unreadable 0. A "message" or an error object gives -1 and is
// shown. Reasons are joined with ", ", strings only, six at most: seven reasons give "1, 2, 3, 4,
// 5, 6".
TEST_F(RestTest, ReviewStatusTable) {
    selected_game = add_game(GAME_KIND_CREATED, "00000000000000F1");
    struct Case {
        const char *reply;
        int status;
        const char *reasons, *message;
    } cases[] = {
        {R"({"status": "published"})", 4, nullptr, ""},
        {R"({"status": "in-review"})", 5, nullptr, ""},
        {R"({"status": "approved", "summary": {"improvements": ["a", "b"]}})", 3, "a, b", ""},
        {R"({"status": "rejected-publish", "summary": {"rejectionReasons": ["x", 1, "y"]}})", 1, "x, y", ""},
        {R"({"status": "rejected-update", "summary": {"rejectionReasons": ["1","2","3","4","5","6","7"]}})", 2,
         "1, 2, 3, 4, 5, 6", ""},
        {R"({"status": "approved"})", 3, nullptr, ""},
        {R"({})", 0, nullptr, ""},
        {R"(<html>)", 0, nullptr, ""},
        {R"({"message": "Down for maintenance"})", -1, nullptr, "Down for maintenance"},
        {R"({"error": {"type": "publish-access-denied-x", "message": "Not yours"}})", -1, nullptr, "Not yours"},
    };
    for (const Case &c : cases) {
        msgbox_hide();
        server.clear();
        server.set_reply("/reviewstatus", c.reply);
        moderation_fetch_review_status();
        // The status reads -1 from the call until its reply is handled.
        EXPECT_EQ(review_status, -1);
        settle();
        EXPECT_EQ(review_status, c.status) << c.reply;
        if (c.reasons) {
            EXPECT_STREQ(review_reasons ? review_reasons : "(null)", c.reasons) << c.reply;
        } else if (c.status == 3) {
            // An approval with no summary leaves no reasons string.
            EXPECT_EQ(review_reasons, nullptr) << c.reply;
        }
        EXPECT_EQ(shown(), c.message) << c.reply;
        auto got = server.requests("/reviewstatus");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["g"], "00000000000000F1");
        EXPECT_TRUE(got[0].token_ok);
    }
    // Called directly with the exact type expected, the error check returns 1 and shows box type
    // 7, like the matching row in ErrorObjectTable.
    cJSON *err = cJSON_Parse(R"({"error": {"type": "publish-access-denied", "message": "m"}})");
    EXPECT_EQ(rest_check_error_reply(err, "publish-access-denied"), 1);
    EXPECT_EQ(msgbox_type, 7);
    cJSON_Delete(err);
}

// Every way the server can fail leaves the game running with the message for that call, and no
// wait outlasts its deadline.
TEST_F(RestTest, MisbehavingServerTable) {
    // Unreadable JSON is taken as status 0 with no message. Every other fault gives -1 with a
    // message, and an error object shows "The server is busy".
    selected_game = add_game(GAME_KIND_CREATED, "00000000000000F1");
    struct Case {
        Fault fault;
        int status;
        const char *message;
    } cases[] = {
        {Fault::status_500, -1, "Unable to get publication status"},
        {Fault::cut, -1, "Unable to get publication status"},
        {Fault::invalid_json, 0, ""},
        {Fault::huge, -1, "Unable to get publication status"},
        {Fault::error_object, -1, "The server is busy"},
        {Fault::redirect, -1, "Unable to get publication status"},
    };
    for (const Case &c : cases) {
        msgbox_hide();
        server.set_fault("/reviewstatus", c.fault);
        moderation_fetch_review_status();
        settle();
        EXPECT_EQ(review_status, c.status) << (int)c.fault;
        EXPECT_EQ(shown(), c.message) << (int)c.fault;
        // Nothing is left pending after any fault, so no request outlives its failure.
        EXPECT_EQ(rest_pending(), 0);
    }

    // A slow reply: the deadline passes first, and the reply that comes late changes nothing.
    msgbox_hide();
    server.slow_ms = 1500;
    server.set_fault("/reviewstatus", Fault::slow);
    server.set_reply("/reviewstatus", R"({"status": "published"})");
    moderation_fetch_review_status();
    // The deadline is counted in ticks, not wall time. One tick short of REST_DEADLINE_TICKS there
    // is still no box; the next tick shows the failure.
    tick_count += REST_DEADLINE_TICKS - 1;
    rest_drain();
    EXPECT_EQ(msgbox_type, 0);
    tick_count += 1;
    rest_drain();
    EXPECT_EQ(shown(), "Unable to get publication status");
    // Letting the late reply arrive leaves the status at -1, so a reply after the deadline is
    // dropped.
    settle();
    EXPECT_EQ(review_status, -1);
    EXPECT_EQ(rest_pending(), 0);
}

TEST_F(RestTest, OfflineEveryRequestFailsThroughItsOwnPath) {
    // An empty base address is accepted. Both requests are queued and then failed by the drain
    // without ever reaching the server.
    ASSERT_TRUE(rest_set_base_url(""));
    selected_game = add_game(GAME_KIND_CREATED, "00000000000000F1");
    moderation_fetch_review_status();
    moderation_fetch_list();
    EXPECT_EQ(rest_pending(), 2);
    rest_drain();
    EXPECT_EQ(rest_pending(), 0);
    EXPECT_EQ(shown(), "Unable to get publication status");
    // The list fetch fails through its own path: the busy mark is cleared and the status message
    // stays the only one shown.
    EXPECT_EQ(moderation_list_busy, 0);
    EXPECT_TRUE(server.requests().empty());

    // Only web addresses are taken as the server.
    EXPECT_FALSE(rest_set_base_url("file:///etc"));
    EXPECT_FALSE(rest_set_base_url("https://a b"));
    EXPECT_TRUE(rest_set_base_url("https://api.example/"));
    // The trailing slash is dropped from the stored base address.
    EXPECT_STREQ(rest_api_base_url(), "https://api.example");
}

TEST_F(RestTest, ReviewFormAndPost) {
    selected_game = add_game(GAME_KIND_MODERATION, "00000000000000A1");
    game_table[selected_game].local_version = 6;
    moderation_open_form();
    // Each message is "field|value", and a later message for a field replaces the earlier one.
    // After quality|9, "reason|" and "nonsense", quality is still 4 and reason still 2.
    for (const char *message : {"approve|0", "reason|spam", "problem|level name", "category|kit", "quality|5",
                                "quality|9", "reason|", "nonsense"})
        moderation_read_form(message);
    // The stored values are not the sent text. The post turns them back: approve 1 sends "0",
    // quality 4 sends "5", category 4 sends "kit" and reason 2 sends "spam".
    EXPECT_EQ(moderation_form.approve, 1);
    EXPECT_EQ(moderation_form.reason, 2);
    EXPECT_EQ(moderation_form.problem, 2);
    EXPECT_EQ(moderation_form.category, 4);
    EXPECT_EQ(moderation_form.quality, 4);

    // The reviewed game leaves the selection before the post: the form keeps its id.
    selected_game = -1;
    moderation_post_review();
    // Settling twice lets the follow-up queue fetch started by the post's reply finish too.
    settle();
    settle();
    auto got = server.requests("/review");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].keys, (std::vector<std::string>{"a", "g", "v", "c", "q", "i", "r", "p", "li", "av"}));
    EXPECT_EQ(got[0]["a"], "0");
    EXPECT_EQ(got[0]["g"], "00000000000000A1");
    // The version is the entry's local_version, 6.
    EXPECT_EQ(got[0]["v"], "6");
    EXPECT_EQ(got[0]["c"], "kit");
    EXPECT_EQ(got[0]["q"], "5");
    EXPECT_EQ(got[0]["r"], "spam");
    EXPECT_EQ(got[0]["i"], "none");
    // No improvement and no level were chosen, so "i" is "none" and "li" is -1.
    EXPECT_EQ(got[0]["li"], "-1");
    // The problem text is sent encoded, with its space as "+".
    EXPECT_NE(got[0].raw_query.find("&p=level+name&"), std::string::npos);
    EXPECT_EQ(shown(), "Thank You!");
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(webview_result, 1);
    EXPECT_EQ(app_state, APP_STATE_CLOSE_DETAIL);  // the detail closes
    EXPECT_EQ(server.requests("/moderationlist").size(), 1u);  // the queue is fetched again

    // The choices carry over to the next form; a refused post keeps the page's answer at 0.
    moderation_init();
    // After moderation_init the form's quality reads 2.
    EXPECT_EQ(moderation_form.quality, 2);
    // A post refused with an error object sets the page's answer to 0.
    server.set_fault("/review", Fault::error_object);
    moderation_post_review();
    settle();
    EXPECT_EQ(webview_result, 0);
    // A 500 with no body shows the review's own failure message.
    server.set_fault("/review", Fault::status_500);
    msgbox_hide();
    moderation_post_review();
    settle();
    EXPECT_EQ(shown(), "Could not post review");
}
