#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "engine/app.h"
#include "engine/button.h"
#include "menus/menu.h"
#include "engine/msgbox.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/news.h"
#include "menus/quest.h"
#include "menus/session.h"
#include "online/cloudstore.h"
#include "online/firebase.h"
#include "world/block.h"
#include "world/db.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/gamefile.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "temp_folder.h"

// Start-up may create files in the documents folder: keep them out of the user's.
static const std::string &use_temporary_documents() {
    const std::string &folder = temp_folder_for_program("startup");
    ios_set_documents_folder(folder.c_str());
    return folder;
}

// The names of the analytics events the cloud store wrote to the documents folder, in order.
static std::vector<std::string> logged_events() {
    if (CloudStore *store = firebase_store()) store->flush();
    std::vector<std::string> events;
    size_t n = 0;
    uint8_t *bytes = util_read_file(ios_documents_path("analytics.jsonl"), &n);
    std::string text(bytes ? (const char *)bytes : "", n);
    free(bytes);
    const std::string key = "\"event\":\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        events.push_back(text.substr(at, text.find('"', at) - at));
    }
    return events;
}

TEST(AppStartup, ModulesComeUpInOrderAndTheIntroOpens) {
    use_temporary_documents();
    app_clock_set_manual(5000.0);
    app_init();
    // What the modules made: the progress database, the block catalogue, the cloud store and
    // the menu's scene behind the intro.
    EXPECT_NE(progress_db, nullptr);
    EXPECT_EQ(block_type_count, FIRST_OWN_BLOCK_ID);
    EXPECT_NE(block_types[1].model, nullptr);
    EXPECT_NE(firebase_store(), nullptr);
    EXPECT_GT(menu_object_count, 0);
    EXPECT_EQ(app_ready, 1);
    EXPECT_EQ(in_background, 0);
    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(trusted_time, -1);
    EXPECT_EQ(clock_offset, CLOCK_OFFSET_NOT_SETTLED);
    EXPECT_EQ(frame_time, 5000.0);
    // Seeded from the clock; a fresh player has no daily record, so the intro announces the daily
    // challenge instead of drawing a tip line.
    EXPECT_EQ(util_random_state, 5000u);
    EXPECT_STREQ(intro_lines[2], "Daily challenge!");
    // The quest worlds were read from the initial database; the daily card waits for the clock.
    EXPECT_EQ(stars, 0);
    EXPECT_EQ(unlocked_world, 0);
    EXPECT_STREQ(world_labels[0], "0% Complete");
    EXPECT_STREQ(daily_state.card_text, "Connecting...");
    EXPECT_EQ(news_popup, -1);
    EXPECT_EQ(gems, -1);
    EXPECT_EQ(msgbox_type, 0);
    // The play menu's slide and bar, the overlay, the menu's four, the detail's six, the
    // inventory's title icon, the block bar's end button, the quest progress bars and the editor's
    // zoom took the tween slots in start-up order.
    EXPECT_EQ(bar_tween, 14);
    EXPECT_EQ(editor_zoom.zoom_tween, 16);
    EXPECT_EQ(app_state, APP_STATE_INTRO);
    app_shutdown();
    app_clock_set_wall();
}

TEST(AppStartup, ShutdownStopsPlayAndFreesEveryModule) {
    use_temporary_documents();
    app_clock_set_manual(100.0);
    app_init();
    playing = 1;
    app_shutdown();
    EXPECT_EQ(playing, 0) << "play was not stopped";
    EXPECT_EQ(firebase_store(), nullptr);
    EXPECT_EQ(menu_object_count, 0);
    EXPECT_EQ(block_types[1].model, nullptr) << "the catalogue was not freed";
    EXPECT_EQ(progress_db, nullptr) << "the database was not closed";
    EXPECT_EQ(app_ready, 0);
    playing = 0;
    app_clock_set_wall();
}

TEST(AppStartup, LifecycleIsIgnoredWhileNotReady) {
    app_ready = 0;
    in_background = 0;
    clock_offset = 7;
    frame_intervals[0] = 1;
    app_will_resign_active();
    app_did_become_active();
    EXPECT_EQ(in_background, 0);
    EXPECT_EQ(clock_offset, 7) << "the clock was reset";
    EXPECT_EQ(frame_intervals[0], 1) << "the frame timer was reset";
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
}

TEST(AppStartup, ADamagedDatabaseIsReportedOnceAndFallbackCopiesOnlyLogged) {
    use_temporary_documents();
    firebase_init();
    msgbox_reset();
    struct Case {
        DbLoadFlags flags;
        std::vector<std::string> events;
        bool message;
    };
    const Case cases[] = {
        {{1, 1, 0, 0, 0}, {"db_read_error"}, true},
        {{0, 1, 0, 0, 0}, {"db_read_semantic_error"}, true},
        {{0, 0, 1, 0, 1}, {"db_used_bak", "db_used_tmp"}, false},
        {{1, 0, 1, 1, 1}, {"db_read_error", "db_used_bak", "db_used_lod", "db_used_tmp"}, true},
        {{0, 0, 0, 0, 0}, {}, false},
    };
    for (const Case &c : cases) {
        msgbox_hide();
        size_t before = logged_events().size();
        db_load_flags = c.flags;
        app_report_db_load();
        std::vector<std::string> events = logged_events();
        events.erase(events.begin(), events.begin() + (long)before);
        EXPECT_EQ(events, c.events);
        EXPECT_STREQ(msgbox_text, c.message ? "Failed to load progress data!" : "");
        EXPECT_EQ(msgbox_type, c.message ? 1 : 0);
        EXPECT_EQ(db_load_flags.used_new + db_load_flags.invalid + db_load_flags.used_bak + db_load_flags.used_lod +
                      db_load_flags.used_tmp,
                  0);
    }
    firebase_shutdown();
}

TEST(AppStartup, AStaleTokenIsAskedForOncePerThreeMinutes) {
    app_set_auth_token("first");
    double stored = app_auth_token_time();
    EXPECT_GT(stored, 0);
    // Just stored: fresh. Asking would have answered with no token and cleared the time.
    app_refresh_auth_token_if_stale();
    EXPECT_EQ(app_auth_token_time(), stored);
    app_set_auth_token(nullptr);  // no user: the next call asks at once
    app_refresh_auth_token_if_stale();
    // Nobody is signed in here: the cloud answers at once with no token, so the time stays 0
    // and the next check asks again (the cloud tests count the asks with a user).
    EXPECT_EQ(app_auth_token_time(), 0);
    char *copy = app_copy_auth_token();
    EXPECT_STREQ(copy, "first");  // a null token keeps the old text
    free(copy);
}

TEST(AppStartup, TokenCopiesStayValidWhileANewTokenArrives) {
    app_set_auth_token("token-0");
    std::thread cloud([] {
        for (int i = 0; i < 2000; i++) app_set_auth_token(i % 2 ? "token-long-long-long-long-long-1" : "token-2");
    });
    for (int i = 0; i < 2000; i++) {
        char *copy = app_copy_auth_token();
        EXPECT_EQ(strncmp(copy, "token-", 6), 0);
        free(copy);
    }
    cloud.join();
}

// Resigning after the intro commits and saves: the database file holds what was changed.
TEST(AppStartup, ResigningAfterTheIntroSavesTheDatabase) {
    use_temporary_documents();
    app_clock_set_manual(300.0);
    app_init();
    app_state = APP_STATE_MENU;
    db_set_number(progress_db, "resign_mark", 42);
    db_mark_dirty(0);
    app_will_resign_active();
    EXPECT_EQ(db_dirty, 0);
    app_shutdown();
    app_clock_set_wall();
    size_t n = 0, length = 0;
    uint8_t *packed = util_read_file(ios_documents_path("db"), &n);
    ASSERT_NE(packed, nullptr);
    uint8_t *text = util_inflate(packed, n, &length, 1u << 26);
    free(packed);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string((const char *)text, length).find("\"resign_mark\":42"), std::string::npos);
    free(text);
}

TEST(AppStartup, ResigningOnceTheIntroRunsSavesAndBecomingActiveRunsNoCatchUp) {
    use_temporary_documents();
    app_clock_set_manual(200.0);
    app_init();
    EXPECT_EQ(app_state, APP_STATE_INTRO);
    EXPECT_EQ(menu_is_starting(), 0);  // the intro started its showcase: start-up is over
    db_mark_dirty(0);
    app_will_resign_active();
    EXPECT_EQ(db_dirty, 0);  // saved
    EXPECT_EQ(in_background, 1);
    EXPECT_EQ(clock_offset, CLOCK_OFFSET_NOT_SETTLED);

    app_clock_advance(3600.0);  // an hour in the background
    app_did_become_active();
    EXPECT_EQ(in_background, 0);
    EXPECT_EQ(shell_audio_countdown(), 60) << "the sound comes back a second later";
    app_clock_advance(1.0 / 60.0);
    app_frame();
    EXPECT_EQ(ticks_this_frame, 1);
    app_shutdown();
    app_clock_set_wall();
}

// A save cut off by a kill left its game's temporary half written: the start tells the player,
// with the message box shown once the screen is laid out.
TEST(AppStartup, EditsLostToAKillAreToldInAShownMessage) {
    const std::string &docs = use_temporary_documents();
    util_make_dir((docs + "/created").c_str());
    std::string game = docs + "/created/00000000000000F7";
    ASSERT_GT(gamefile_create_new(game.c_str(), "Cut Game", "Me"), 0);
    size_t n = 0;
    uint8_t *bytes = util_read_file(game.c_str(), &n);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(util_write_file_in_place((game + ".tmp").c_str(), bytes, n / 2), 1);
    free(bytes);
    struct timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (game + ".tmp").c_str(), later, 0), 0);
    app_clock_set_manual(400.0);
    app_init();
    EXPECT_STREQ(msgbox_text, "The last edits of Cut Game are lost: the game closed while saving them.");
    EXPECT_NE(buttons[BUTTON_MESSAGE_BOX].state, 0) << "the message box is not shown";
    EXPECT_FALSE(util_file_exists((game + ".tmp").c_str()));
    app_shutdown();
    app_clock_set_wall();
    msgbox_hide();
    remove(game.c_str());
}
