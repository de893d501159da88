// Journey: the rest of the menu against the test REST server. A player with an e-mail account asks
// to leave and stays, turns moderation on, reviews the server's queue, opens "More" of a list,
// hides the interface and brings it back, and downloads a game of the server's list.

#include "engine/button.h"
#include "journeys/journey.h"
#include "journeys/seed.h"
#include "menus/menu.h"
#include "online/rest_server.h"


TEST(Journey, ModerationAndLists) {
    RestTestServer server;
    server.set_token("");  // the game's own cloud makes the tokens
    journey::Journey j("moderation");
    j.extra_args = "--server " + server.url();
    j.wait(180);
    // Down the You tab to the Profile page's buttons, then on to the Options page.
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 166.67, 10, 30);
    j.tap_button(MB_CREATE_USER, 40);
    j.page("create_user|mia@example.com|secret12", 150);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.tap_button(MB_MODERATE, 40);
    j.shot("disclaimer");
    j.page("webview|ok", 60);
    j.shot("moderating");
    j.tap_button(BUTTON_MESSAGE_BOX, 40);
    j.back(60);
    j.shot("exit");
    j.tap_button(BUTTON_CANCEL, 40);
    j.back(60);
    j.tap_button(BUTTON_OK, 40);  // the game stays on this platform
    j.shot("stayed");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    // The server's lists name games that only the cloud holds.
    std::string games = std::string(BLORVEX_BUILD_DIR) + "/assets/games/";
    journey::cloud_store_file(j.docs, "games4review/00000000000000A1", games + "5D01F6F45B7C4B73");
    journey::cloud_store_file(j.docs, "games/00000000000000B1", games + "5D01F70D3373F2DD");
    // The server made the player a moderator: copies for review are theirs to read.
    journey::server_sql(j.docs, "INSERT INTO nodes(parent, key, kind) SELECT 'mods', uid, 4 FROM accounts "
                                "WHERE email = 'mia@example.com';");

    j.restart();
    j.wait(180);
    j.tap(392, 310, 60);  // the Arcade tab
    j.drag(320, 330, 320, 40, 6, 90);
    j.drag(320, 330, 320, 40, 6, 90);
    j.shot("latest");  // the server's list of moderated games
    j.drag_hold(320, 300, 320, 197.14, 8, 30);
    j.tap_text("More", 150);  // the list alone
    j.shot("latest_page");
    // "More" again, dragged up into view: the server's next page.
    j.drag_hold(320, 300, 320, 81.82, 12, 30);
    j.tap_text("More", 150);
    j.tap_box("00000000000000B1", 200);  // the game: only the cloud has its file
    j.shot("downloaded");
    j.back(60);
    j.back(60);
    j.drag(320, 330, 320, 40, 6, 90);
    j.drag(320, 330, 320, 40, 6, 90);
    j.tap_text("Review Games", 150);
    j.shot("queue");
    j.tap_box("00000000000000A1", 200);
    j.shot("review");
    j.back(60);
    j.back(60);
    // The You tab: two taps on its empty space beside the progress card hide the interface, two
    // more bring it back.
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
    j.tap(580, 110, 60);
    j.shot("half");
    j.tap(580, 110, 60);
    j.shot("hidden");
    j.tap(580, 110, 150);  // the credits roll
    j.layout("rolling");
    j.tap(580, 110, 60);
    j.shot("shown");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    // Hidden, the interface shows the card square on to the close-up camera, its lines read; the
    // credits then roll up it, the next ones coming into view.
    auto shown = [](const layout_check::Dump &d, const char *text) {
        for (const layout_check::Element &e : d.elements)
            if (e.kind == "text" && e.text == text && layout_check::shown(d, e)) return &e;
        return (const layout_check::Element *)nullptr;
    };
    layout_check::Dump hidden, rolling;
    ASSERT_TRUE(j.load_layout("hidden", &hidden));
    ASSERT_TRUE(j.load_layout("rolling", &rolling));
    for (const char *line : {"Blorscore", "Created By"}) {
        const layout_check::Element *e = shown(hidden, line);
        ASSERT_TRUE(e) << line << " is not in view";
        EXPECT_GE(e->letter, 7) << layout_check::describe(*e);
    }
    EXPECT_FALSE(shown(hidden, "Credits"));
    EXPECT_TRUE(shown(rolling, "Credits")) << "the credits roll on";
    EXPECT_FALSE(shown(rolling, "Blorscore")) << "and what they follow leaves at the card's far end";

    std::vector<RecordedRequest> pages = server.requests("/moderatedgames");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].raw_query, "av=118");
    EXPECT_EQ(pages[1].raw_query, "av=118") << "opening the list starts again at its first page";
    EXPECT_EQ(pages[2].raw_query, "av=118&i=10");
    std::vector<RecordedRequest> queue = server.requests("/moderationlist");
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(queue[0].token_ok) << queue[0].authorization;
    for (const char *id : {"00000000000000A1", "00000000000000B1"}) {
        size_t n = 0;
        uint8_t *file = util_read_file((j.docs + "/cached/" + id).c_str(), &n);
        EXPECT_NE(file, nullptr) << id << " was downloaded";
        EXPECT_GT(n, 0u);
        free(file);
    }
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_number(db, "obm", 0), 1) << "moderation stays on";
    cJSON_Delete(db);
}
