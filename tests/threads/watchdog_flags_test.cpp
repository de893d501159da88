// The script watchdog's thread reads the playing, paused and background flags while the game
// pauses, resumes, restarts, ends a level and loses the focus on the main thread. Built with
// ThreadSanitizer: a plain write of a flag on those paths is a data race, and the program stops on
// the first report.
#include "runtime/script/script_fixture.h"

#include <chrono>
#include <thread>

#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/tween.h"
#include "menus/playmenu.h"
#include "tools/level_builder.h"

// Whoever runs the program, a report fails it, in place of a warning at exit.
extern "C" const char *__tsan_default_options() { return "halt_on_error=1"; }

namespace {

// The watchdog looks at the flag once a second. Only waiting lets it look: anything the main
// thread read from it (its count, whether it runs) would order the two threads, and hide a race
// that the game, which never reads them in between, still has.
void let_the_watchdog_look() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

void tick(int n) {
    for (int i = 0; i < n; i++) fixture_tick();
}

// A level that sets a score every tick and then runs a Win, which ends it `delay` ticks later (no
// pause while the end is pending: the pauses come before the first tick).
void win_after(int delay) {
    fixture_catalog();
    int level = fixture_type(16, 1, 8, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_EFF_SET_SCORE_E, 0, 0, 0);
    fixture_place(level, SB_NUMBER_F, 2, 0, 0);
    fixture_number(level, 2, 0, 0, 1);
    fixture_wire(level, at(2, 0, 0, SB_NUMBER_F, 0), at(0, 0, 0, SB_EFF_SET_SCORE_E, 1));
    fixture_place(level, SB_E_WIN_E, 6, 0, 0);
    fixture_byte(level, 6, 0, 0, 0, delay);
    fixture_wire(level, at(0, 0, 0, SB_EFF_SET_SCORE_E, 3), at(6, 0, 0, SB_E_WIN_E, 0));
}

TEST(PausedFlag, WatchdogRunsThroughPauseResumeRestartAndTheEnd) {
    fixture_documents("threads");
    button_init();
    playmenu_init();
    overlay_init();
    win_after(40);
    std::string path = fixture_temp_path("threads.blorvex");
    fixture_save_and_load(path);  // opened and started as a headless run does
    ASSERT_TRUE(script_watchdog_running());

    // The pause button and the menu's Resume.
    session_tick_pause();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    let_the_watchdog_look();
    for (int i = 0; i < 30 && app_state != APP_STATE_PLAY_MENU; i++, tick_count++) playmenu_update();
    ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    touched_button = BUTTON_MAIN_ACTION;
    ASSERT_STREQ(buttons[BUTTON_MAIN_ACTION].label, "Resume");
    playmenu_on_button();
    for (int i = 0; i < 30 && play_flags[PLAY_FLAG_PAUSED]; i++, tick_count++) playmenu_update();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);

    // Photo framing pauses; its top-left corner goes back to play.
    session_enter_photo_framing();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    let_the_watchdog_look();
    touch_released = 1;
    touch_x = touch_y = 10;
    session_tick_camera_gesture();
    touch_released = 0;
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);

    // Back pauses, and Restart stops and starts the level while the watchdog still runs.
    session_on_back();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    let_the_watchdog_look();
    playmenu_restart_level();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    ASSERT_TRUE(script_watchdog_running());

    // The level's end pauses it; leaving it resets the flag while the watchdog looks once more.
    tick(45);
    EXPECT_TRUE(level_finished);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    let_the_watchdog_look();
    session_stop_play();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    for (int i = 0; i < 300 && script_watchdog_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(script_watchdog_running()) << "the watchdog ends with the play";
    session_close_game();
    remove(path.c_str());
}

}  // namespace

namespace {

// Another window taking the focus sends the game to the background and back while a level plays:
// the watchdog's thread reads that flag as well, and ends when it is set.
TEST(BackgroundFlag, FocusLostAndRegainedDuringPlay) {
    fixture_documents("threads");
    win_after(40);
    std::string path = fixture_temp_path("threads.blorvex");
    fixture_save_and_load(path);
    ASSERT_TRUE(script_watchdog_running());
    app_ready = 1;
    let_the_watchdog_look();
    app_will_resign_active();
    EXPECT_EQ(in_background, 1);
    let_the_watchdog_look();
    app_did_become_active();
    EXPECT_EQ(in_background, 0);
    EXPECT_TRUE(script_watchdog_running()) << "a watchdog again for the play going on";
    let_the_watchdog_look();
    app_will_resign_active();
    app_did_become_active();
    app_ready = 0;
    session_stop_play();
    session_close_game();
    remove(path.c_str());
}

}  // namespace
