#include <gtest/gtest.h>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/session.h"
#include "standin_log.h"
#include "world/db.h"
#include "world/editor/editor.h"

TEST(AppStartup, ModulesComeUpInOrderAndTheIntroOpens) {
    standin_log_clear();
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
    EXPECT_EQ(util_random_state, 5000u);
    EXPECT_EQ(stars, -1);
    EXPECT_EQ(gems, -1);
    EXPECT_EQ(msgbox_type, 0);
    // The overlay and the editor's zoom took the first two tween slots.
    EXPECT_EQ(editor_zoom.zoom_tween, 1);
    if (standin_first(names, "menu_start_intro") >= 0) {
        EXPECT_EQ(app_state, APP_STATE_INTRO);
    }
    app_shutdown();
    app_clock_set_wall();
}

TEST(AppStartup, ShutdownStopsPlayFirstAndEndsWithTheDatabase) {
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
