// The road of a shared game as far as the game goes today: published through the upload chain
// and the REST request, opened by a link, fetched, downloaded from the cloud and played. The game
// detail that will download and start it sits between the link and the download.
#include "../runtime/script/script_fixture.h"
#include "rest_fixture.h"

#include "engine/util.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "world/gamefile.h"

class LinkPlayTest : public RestTest {
protected:
    void SetUp() override {
        server.token = "";  // the embedded cloud issues the token
        RestTest::SetUp();
        firebase_start(cloudstore_open_sqlite(test_options(folder)));
        pump();
        firebase_sign_in_anonymously();
        pump();
    }
    void TearDown() override {
        session_stop_play();
        session_close_game();
        firebase_shutdown();
        sign_in_kind = 0;
        RestTest::TearDown();
    }
    void pump() {
        for (int i = 0; i < 100; i++) {
            firebase_store()->flush();
            if (firebase_drain() == 0) return;
        }
        ADD_FAILURE() << "the cloud never went quiet";
    }
};

TEST_F(LinkPlayTest, APublishedGameOpensFromItsLinkDownloadsAndPlaysItsFirstLevel) {
    const char *ID = "ABCDEF0123456789";
    ASSERT_EQ(sign_in_kind, 2);

    // The creator's game: one level that sets a score of 10 and wins at once.
    fixture_catalog();
    int level = fixture_type(32, 1, 8, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_E_WIN_E, 0, 0, 0);
    fixture_place(level, SB_EFF_SET_SCORE_E, 2, 0, 0);
    fixture_place(level, SB_NUMBER_F, 4, 0, 0);
    fixture_number(level, 4, 0, 0, 10);
    fixture_wire(level, at(4, 0, 0, SB_NUMBER_F, 0), at(2, 0, 0, SB_EFF_SET_SCORE_E, 1));
    fixture_wire(level, at(2, 0, 0, SB_EFF_SET_SCORE_E, 3), at(0, 0, 0, SB_E_WIN_E, 0));
    std::string made = folder + "/made", thumb = folder + "/thumb.webp";
    ASSERT_GT(gamefile_save_editor(made.c_str()), 0);
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
    ASSERT_EQ(util_write_file(thumb.c_str(), "PIC", 3), 1);
    int entry = add_game(GAME_KIND_CREATED, ID);
    snprintf(game_table[entry].title, sizeof game_table[entry].title, "Shared, fast?");

    app_state = APP_STATE_PUBLISH_WAIT;
    moderation_begin_publish(&game_table[entry], 0, 0);
    pump();
    firebase_publish_game(thumb.c_str(), made.c_str(), &game_table[entry], "");
    pump();
    settle();
    auto published = server.requests("/publish2");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["g"], ID);
    EXPECT_EQ(published[0]["t"], "Shared, fast?");
    EXPECT_TRUE(published[0].token_ok);
    EXPECT_EQ(calls("menu_on_publish_done").size(), 1u);

    // A player opens the link from the menu.
    clear_log();
    app_state = APP_STATE_MENU;
    frame_time = 1700000000.5;
    weblink_parse("blorvex://ABCDEF0123456789?from=share");
    menu_update();
    EXPECT_EQ(app_state, APP_STATE_LINK_WAIT);
    settle();
    EXPECT_TRUE(server.requests("/games2")[0].token_ok);
    auto added = listed_games();
    ASSERT_EQ(added.size(), 1u);
    expect_added(added[0], ID, GAME_KIND_LINK, 1700000000, 4);
    EXPECT_EQ(app_state, APP_STATE_MENU);

    // What the game detail will do: download the file the link named, then play its first level.
    std::string local = library_game_path(GAME_KIND_LINK, ID);
    firebase_download_file(library_remote_game_path(GAME_KIND_LINK, ID), local.c_str(), ID);
    pump();
    ASSERT_TRUE(util_file_exists(local.c_str()));
    ASSERT_EQ(session_play_file(local.c_str(), 0), 0);
    EXPECT_EQ(playing, 1);
    for (int i = 0; i < 10 && app_state != APP_STATE_LEVEL_END; i++) fixture_tick();
    EXPECT_EQ(app_state, APP_STATE_LEVEL_END);
    EXPECT_EQ(play_flags[PLAY_FLAG_SUCCESS], 1);
    EXPECT_EQ(level_score, 10);
}
