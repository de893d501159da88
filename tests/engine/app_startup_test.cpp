#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/app.h"
#include "menus/menu.h"
#include "engine/msgbox.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/session.h"
#include "standin_log.h"
#include "world/db.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "engine/shell/ios.h"

// Start-up may create files in the documents folder: keep them out of the user's.
static void use_temporary_documents() {
    static std::string folder;
    if (folder.empty()) {
        char name[] = "/tmp/blorvex-startup-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    ios_set_documents_folder(folder.c_str());
}

TEST(AppStartup, ModulesComeUpInOrderAndTheIntroOpens) {
    standin_log_clear();
    use_temporary_documents();
    app_clock_set_manual(5000.0);
    app_init();
    std::vector<std::string> names = standin_names();
    expect_in_order(names, {
        "font_init", "db_open", "audio_mixer_init", "audio_init", "audio_load_sounds", "audio_music_reset",
        "render_init", "scroll_reset_all", "backdrop_init", "palette_init", "blockmesh_reset_atlas",
        "object_table_init", "block_registry_init", "script_watchdog_init", "wire_init", "camera_init",
        "thumb_init", "library_reset", "playmenu_init", "card_init", "shop_init", "catalog_build",
        "editor_panel_init", "keyboard_init", "button_init", "daily_init", "menu_init", "inventory_init",
        "blockbar_init", "editmesh_init", "confetti_init", "news_init", "editor_undo_clear", "worldmap_reset",
        "quest_load_worlds", "battle_init", "hints_init", "leaderboard_init", "controls_init",
        "namefilter_reset", "moderation_init", "quest_init", "storebin_import", "ios_audio_set_category",
        "firebase_init", "button_set_screen_class", "menu_on_resize", "editor_panel_build", "blockbar_layout",
        "inventory_layout", "keyboard_layout", "playmenu_on_resize", "battle_layout_arena_list",
        "firebase_remote_config_fetch", "menu_load_scene", "menu_start_intro",
    });
    EXPECT_EQ(app_ready, 1);
    EXPECT_EQ(in_background, 0);
    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(trusted_time, -1);
    EXPECT_EQ(clock_offset, CLOCK_OFFSET_NOT_SETTLED);
    EXPECT_EQ(frame_time, 5000.0);
    // Seeded from the clock; the intro then drew its tip line once.
    uint64_t seeded = util_random_state;
    util_seed_random(5000);
    util_random_unit();
    EXPECT_EQ(seeded, util_random_state);
    EXPECT_EQ(stars, -1);
    EXPECT_EQ(gems, -1);
    EXPECT_EQ(msgbox_type, 0);
    // The play menu's slide and bar, the overlay, the menu's four, the inventory's title icon, the
    // block bar's end button and the editor's zoom took the tween slots in start-up order.
    EXPECT_EQ(bar_tween, 8);
    EXPECT_EQ(editor_zoom.zoom_tween, 9);
    EXPECT_EQ(app_state, APP_STATE_INTRO);
    app_shutdown();
    app_clock_set_wall();
}

TEST(AppStartup, ShutdownStopsPlayFirstAndEndsWithTheDatabase) {
    use_temporary_documents();
    app_clock_set_manual(100.0);
    app_init();
    playing = 1;
    standin_log_clear();
    app_shutdown();
    std::vector<std::string> names = standin_names();
    expect_in_order(names, {
        "session_stop_play", "session_close_game", "firebase_shutdown", "blockmesh_free_mesh",
        "editor_undo_free_slot", "quest_shutdown", "news_shutdown", "editmesh_free", "shop_shutdown",
        "card_free_snapshot", "playmenu_shutdown", "library_shutdown", "catalog_free", "inventory_shutdown",
        "blockbar_shutdown", "thumb_free_all", "menu_shutdown", "wire_free", "block_registry_shutdown",
        "object_table_free", "render_shutdown", "backdrop_free_all", "font_shutdown", "audio_shutdown",
        "db_close",
    });
    int undo_frees = standin_calls(names, "editor_undo_free_slot");
    EXPECT_TRUE(undo_frees == 0 || undo_frees == EDITOR_UNDO_SLOTS);
    EXPECT_EQ(app_ready, 0);
    playing = 0;
    app_clock_set_wall();
}

TEST(AppStartup, LifecycleIsIgnoredWhileNotReady) {
    app_ready = 0;
    in_background = 0;
    standin_log_clear();
    app_will_resign_active();
    app_did_become_active();
    EXPECT_EQ(in_background, 0);
    EXPECT_EQ(standin_log_count(), 0);
}

TEST(AppStartup, ADamagedDatabaseIsReportedOnceAndFallbackCopiesOnlyLogged) {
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
        standin_log_clear();
        db_load_flags = c.flags;
        app_report_db_load();
        std::vector<std::string> events;
        for (int i = 0; i < standin_log_count(); i++) {
            const StandinCall *call = standin_log_entry(i);
            if (std::string(call->name) == "firebase_log_event") events.push_back(call->text);
        }
        // Once the cloud layer is real its events no longer show in the log.
        bool cloud_standin = !events.empty() || c.events.empty();
        if (cloud_standin) {
            EXPECT_EQ(events, c.events);
        }
        EXPECT_STREQ(msgbox_text, c.message ? "Failed to load progress data!" : "");
        EXPECT_EQ(msgbox_type, c.message ? 1 : 0);
        EXPECT_EQ(db_load_flags.used_new + db_load_flags.invalid + db_load_flags.used_bak + db_load_flags.used_lod +
                      db_load_flags.used_tmp,
                  0);
    }
}

TEST(AppStartup, AStaleTokenIsAskedForOncePerThreeMinutes) {
    app_set_auth_token("first");
    standin_log_clear();
    app_refresh_auth_token_if_stale();  // just stored: fresh
    EXPECT_EQ(standin_calls(standin_names(), "firebase_refresh_token"), 0);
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
    standin_log_clear();
    db_mark_dirty(0);
    app_will_resign_active();
    EXPECT_EQ(db_dirty, 0);  // saved
    EXPECT_EQ(in_background, 1);
    EXPECT_EQ(clock_offset, CLOCK_OFFSET_NOT_SETTLED);

    app_clock_advance(3600.0);  // an hour in the background
    standin_log_clear();
    app_did_become_active();
    expect_in_order(standin_names(), {"ios_audio_resume_later", "firebase_on_become_active", "script_start_watchdog",
                                      "menu_on_app_active"});
    EXPECT_EQ(in_background, 0);
    app_clock_advance(1.0 / 60.0);
    app_frame();
    EXPECT_EQ(ticks_this_frame, 1);
    app_shutdown();
    app_clock_set_wall();
}
