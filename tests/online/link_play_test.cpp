// The road of a shared game: published through the upload chain and the REST request, opened by
// a link, fetched, downloaded from the cloud by the game detail and played from its Play button.
#include <algorithm>

#include "../runtime/script/script_fixture.h"
#include "rest_fixture.h"
#include "menus/detail.h"
#include "engine/button.h"
#include "engine/scroll.h"
#include "engine/tween.h"
#include "menus/menu.h"

#include "engine/util.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "world/gamefile.h"

class LinkPlayTest : public RestTest {
protected:
    void SetUp() override {
        server.set_token("");  // the embedded cloud issues the token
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
    fixture_win_with_score(level, 10);
    std::string made = folder + "/made", thumb = folder + "/thumb.webp";
    ASSERT_GT(gamefile_save_editor(made.c_str()), 0);
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
    write_thumbnail_file(thumb, 150);
    int entry = add_game(GAME_KIND_CREATED, ID);
    snprintf(game_table[entry].title, sizeof game_table[entry].title, "Shared, fast?");

    app_state = APP_STATE_PUBLISH_WAIT;
    publish_price = 2;
    moderation_begin_publish(&game_table[entry], 0, 0);
    pump();
    firebase_publish_game(thumb.c_str(), made.c_str(), &game_table[entry], library_review_suffix(GAME_KIND_CREATED));
    pump();
    settle();
    // A moderator approves it: its copies for review become the ones every player gets.
    {
        auto moderation = cloudstore_open_sqlite(test_options(folder));
        Outcome mod, approved;
        moderation->sign_in_anonymously(keep(&mod));
        moderation->flush();
        moderation->drain();
        server_sql(folder + "/cloud.sqlite", "INSERT INTO nodes(parent, key, kind) VALUES('mods', '" + mod.session.uid + "', 4);");
        auto args = json(R"({"game":"ABCDEF0123456789"})");
        Outcome got_game, got_picture;  // what the moderator reviews
        moderation->download(mod.session.id_token, "games4review/ABCDEF0123456789", folder + "/reviewed", keep(&got_game));
        moderation->download(mod.session.id_token, "images4review/ABCDEF0123456789.webp", folder + "/reviewed.webp", keep(&got_picture));
        moderation->flush();
        moderation->drain();
        ASSERT_EQ(got_game.error, CLOUD_OK);
        ASSERT_EQ(got_picture.error, CLOUD_OK);
        moderation->call(mod.session.id_token, "approve_game", args.get(), keep(&approved));
        moderation->flush();
        moderation->drain();
        ASSERT_EQ(approved.error, CLOUD_OK) << approved.message;
    }
    auto published = server.requests("/publish2");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["g"], ID);
    EXPECT_EQ(published[0]["t"], "Shared, fast?");
    EXPECT_TRUE(published[0].token_ok);
    EXPECT_EQ(game_table[entry].price, 2);  // published

    // A player opens the link from the menu.
    tween_reset_all();
    scroll_reset_all();
    button_init();
    overlay_init();
    menu_init();
    current_tab = MENU_TAB_ARCADE;
    forget_listed_games();
    app_state = APP_STATE_MENU;
    frame_time = 1700000000.5;
    weblink_parse("blorvex://ABCDEF0123456789?from=share");
    menu_update();
    EXPECT_EQ(app_state, APP_STATE_LINK_WAIT);
    settle();
    EXPECT_TRUE(server.requests("/games2")[0].token_ok);
    auto added = listed_games();
    auto link = std::find_if(added.begin(), added.end(), [&](const ListedGame &c) { return c.id == ID; });
    ASSERT_NE(link, added.end());  // among the lists the menu refreshed, the link's game
    expect_added(*link, ID, GAME_KIND_LINK, 1700000000, 4);

    // The player opens it: the detail downloads the file, lists its level and plays it from Play.
    int linked = library_find_entry(GAME_KIND_LINK, -1, ID);
    ASSERT_GE(linked, 0);
    EXPECT_EQ(app_state, APP_STATE_DOWNLOAD_WAIT);  // the link opened the game, whose file comes first
    pump();
    std::string local = library_game_path(GAME_KIND_LINK, ID);
    ASSERT_TRUE(util_file_exists(local.c_str()));
    menu_tick_download_wait();
    for (int i = 0; i < 100 && app_state == APP_STATE_OPEN_DETAIL; i++, tick_count++) menu_tick_open_detail(0);
    ASSERT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(selected_game, linked);
    EXPECT_EQ(level_count, 1);
    touched_button = 249;  // Play
    menu_on_detail_button();
    for (int i = 0; i < 100 && app_state != APP_STATE_EDITOR_IDLE; i++, tick_count++) {
        if (app_state == APP_STATE_ZOOM_LEVEL) menu_tick_zoom_level();
        else if (app_state == APP_STATE_LEVEL_START) menu_tick_level_start();
    }
    ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(playing, 1);
    for (int i = 0; i < 10 && app_state != APP_STATE_LEVEL_END; i++) fixture_tick();
    EXPECT_EQ(app_state, APP_STATE_LEVEL_END);
    EXPECT_EQ(play_flags[PLAY_FLAG_SUCCESS], 1);
    EXPECT_EQ(level_score, 10);
    selected_game = -1;
}
