// Escape (the platform's back action) on each screen of the real game, from its start: it goes
// back one step where the screen has one, and is never lost on a screen that is only passing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "game_run.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/weblink.h"
#include "world/gamefile.h"
#include "world/library.h"

namespace {

// The window size, in points, that `start()` gives the game; every case runs at this size.
const int W = 640, H = 360;
// The file name of the test's own game under `created/`. The Remove question case looks it up in
// the library afterwards to show that the game is still there.
const char *const OWN = "A0000000000000B1";

// Passed to `start()` as the set-up step for the documents folder. It makes a created game titled
// "Castle" with one level inserted, which `reach_own_game` then finds by this name. An ASSERT here
// returns only from this function, which is why `SetUp` checks for a fatal failure next.
void own_game(const std::string &docs) {
    util_make_dir((docs + "/created").c_str());
    std::string path = docs + "/created/" + OWN;
    ASSERT_GT(gamefile_create_new(path.c_str(), "Castle", "me"), 0);
    ASSERT_TRUE(gamefile_insert_level(path.c_str(), -1, 1));
}

// One value per screen that `reach()` can bring up from the idle menu; the check after the key is
// chosen by this value too.
enum Screen {
    YOU_TAB, EXIT_QUESTION, BUILD_TAB, SEARCH_TYPING, HIDDEN_INTERFACE, NEWS_POPUP, FORCED_NEWS_LINK,
    EARNINGS, DETAIL_OPENING, DETAIL, REMOVE_QUESTION, LEVEL_ZOOM, LEVEL_FADING_IN, PLAYING
};

// `what` and `does` are used only in the trace message, so a failure names the screen and the
// expected effect.
struct Case {
    const char *what;
    Screen screen;
    const char *does;  // what the player sees the key do
};

class BackKey : public GameRun {
  protected:
    // The library index of the own game, filled in by `reach_own_game`; -1 until then.
    int own = -1;

    void SetUp() override {
        start("back-key", W, H, own_game);
        if (HasFatalFailure()) return;
        reach_own_game(OWN, &own);
    }

    // Runs frames until `app_state` equals the state or the limit runs out. It never fails on its
    // own, so callers assert the state after it.
    void until(int state, int limit = 300) {
        for (int i = 0; i < limit && app_state != state; i++) frame();
    }
    // The back request is handled within a frame, so one frame follows it before anything is
    // checked.
    void back() {
        app_request_back();
        frame();
    }
    // Must start in the menu state. An open page on the tab is toggled off so the key acts on the
    // tab itself, and 30 frames let the switch settle.
    void to_menu_tab(int tab) {
        ASSERT_EQ(app_state, APP_STATE_MENU);
        menu_switch_tab(tab);
        if (menu_tab_open_page(tab) >= 0) menu_toggle_page(-1);
        frame(30);
    }
    // Opens the own game's detail from the Build tab and waits for the game state; the extra
    // frames let the detail stand.
    void to_detail() {
        to_menu_tab(MENU_TAB_BUILD);
        menu_open_game(own, 1);
        until(APP_STATE_GAME);
        ASSERT_EQ(app_state, APP_STATE_GAME);
        frame(10);
    }
    void to_level_start() {
        to_detail();
        if (HasFatalFailure()) return;
        // Stands in for a tap on Play. It is reset right after the call so no later frame sees the
        // button as still touched.
        touched_button = DB_PLAY;  // as a tap on Play
        menu_on_detail_button();
        touched_button = -1;
        until(APP_STATE_LEVEL_START, 120);
        ASSERT_EQ(app_state, APP_STATE_LEVEL_START);
    }
    // The screen of a case, from the idle menu.
    void reach(Screen s) {
        // Each case ends by asserting that its screen was reached. A failed assert returns from
        // here, and the loop then stops on `HasFatalFailure`.
        switch (s) {
        case YOU_TAB: return to_menu_tab(MENU_TAB_YOU);
        case EXIT_QUESTION:
            to_menu_tab(MENU_TAB_YOU);
            // On the You tab the key itself opens the exit question, so that screen is reached the
            // same way the player reaches it.
            back();
            ASSERT_EQ(app_state, APP_STATE_EXIT_CONFIRM);
            frame(10);
            return;
        case BUILD_TAB: return to_menu_tab(MENU_TAB_BUILD);
        case SEARCH_TYPING:
            to_menu_tab(MENU_TAB_ARCADE);
            weblink_search_begin_input();
            frame(10);
            ASSERT_EQ(app_state, APP_STATE_SEARCH_INPUT);
            ASSERT_TRUE(keyboard_is_open());
            return;
        case HIDDEN_INTERFACE:
            to_menu_tab(MENU_TAB_YOU);
            hide_ui_mode = 0, hide_ui_ticks = 0;  // as the second tap on the empty band starts it
            app_state = APP_STATE_HIDE_UI;
            // The hiding takes some frames; this waits up to 120 of them for `hide_ui_mode` to
            // reach 1.
            for (int i = 0; i < 120 && hide_ui_mode != 1; i++) frame();
            ASSERT_EQ(hide_ui_mode, 1) << "the interface did not hide";
            return;
        case NEWS_POPUP: case FORCED_NEWS_LINK:
            news_clear();
            // Both entries are forced so the popup shows. Only the second carries a link button,
            // which is what makes the key wait on it rather than close it.
            ASSERT_GE(news_parse_entry(s == NEWS_POPUP ? "[forced]The servers rest tonight."
                                                       : "[forced][button https://example.org/u Update]Update now."),
                      0);
            // The entries are sorted before `news_has_popup` is asked, and the game then moves to
            // the popup state within 30 frames.
            news_sort();
            ASSERT_TRUE(news_has_popup());
            until(APP_STATE_NEWS_POPUP, 30);
            ASSERT_EQ(app_state, APP_STATE_NEWS_POPUP);
            frame(10);
            return;
        case EARNINGS:
            menu_open_earnings();
            menu_add_sale_line("A0000000000000B2", strdup("Castle"), 30);
            menu_finish_earnings(1);
            ASSERT_EQ(app_state, APP_STATE_EARNINGS_COLLECT);
            // The label shows that this is the Collect! form of the earnings screen, not a plain
            // OK.
            ASSERT_STREQ(buttons[BUTTON_OK].label, "Collect!");
            frame(10);
            return;
        case DETAIL_OPENING:
            to_menu_tab(MENU_TAB_BUILD);
            menu_open_game(own, 1);
            // A single frame, so the detail is caught while it is still opening rather than
            // standing.
            frame();
            ASSERT_EQ(app_state, APP_STATE_OPEN_DETAIL);
            return;
        case DETAIL: return to_detail();
        case REMOVE_QUESTION:
            to_detail();
            if (HasFatalFailure()) return;
            touched_button = DB_REMOVE;
            menu_on_detail_button();
            touched_button = -1;
            until(APP_STATE_REMOVE_CONFIRM, 30);
            ASSERT_EQ(app_state, APP_STATE_REMOVE_CONFIRM);
            return;
        // The level start state is left as reached, while its zoom still runs.
        case LEVEL_ZOOM: return to_level_start();
        case LEVEL_FADING_IN:
            to_level_start();
            if (HasFatalFailure()) return;
            // Stops at the editor idle state while the overlay still shows. The playing case below
            // waits 60 more frames, until the overlay is gone.
            until(APP_STATE_EDITOR_IDLE, 120);
            ASSERT_TRUE(playing);
            ASSERT_TRUE(overlay_is_visible()) << "the level is no longer fading in";
            return;
        case PLAYING:
            to_level_start();
            if (HasFatalFailure()) return;
            until(APP_STATE_EDITOR_IDLE, 120);
            frame(60);
            ASSERT_TRUE(playing);
            ASSERT_FALSE(overlay_is_visible());
            return;
        }
    }
    // Back to the idle menu for the next case, whatever the case left.
    void leave() {
        // Resets whatever the case left (play, buttons, overlay, keyboard, news, selection) and
        // rebuilds the menu pages, so the next case starts from the idle menu.
        if (playing) {
            session_stop_play();
            session_close_game();
            playmenu_reset();
        }
        button_hide_all();
        overlay_clear(0);
        if (keyboard_is_open()) keyboard_close();
        news_clear();
        // Cleared along with the news so the forced popup cannot come back in the next case.
        news_popup = -1;
        menu_fade = 1;
        selected_game = -1;
        app_state = APP_STATE_MENU;
        menu_build_pages();
        frame(5);
    }
};

TEST_F(BackKey, GoesBackOneStepOnEveryScreenAndWaitsOutAPassingOne) {
    const Case cases[] = {
        {"the You tab with nothing open", YOU_TAB, "asks to exit"},
        {"\"Exit Blorvex for now?\"", EXIT_QUESTION, "closes the question as Cancel does"},
        {"another tab", BUILD_TAB, "goes to the You tab"},
        {"typing a search", SEARCH_TYPING, "closes the keyboard, nothing searched"},
        {"the hidden interface", HIDDEN_INTERFACE, "brings the interface back"},
        {"a news popup with nothing to open", NEWS_POPUP, "closes it as its OK does"},
        {"a forced news popup with its link", FORCED_NEWS_LINK, "stays: it offers only its link"},
        {"the earnings with Collect!", EARNINGS, "closes them, nothing collected"},
        {"a detail still opening", DETAIL_OPENING, "closes the detail once it stands"},
        {"the detail", DETAIL, "closes the detail"},
        {"the Remove question", REMOVE_QUESTION, "closes the question"},
        {"a level's start zoom", LEVEL_ZOOM, "pauses the level once it runs"},
        {"a level fading in", LEVEL_FADING_IN, "pauses the level"},
        {"a level played", PLAYING, "pauses the level"},
    };
    // The cases run in one game, one after another, each followed by `leave()`.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.does);
        reach(c.screen);
        // A screen that was not reached leaves the game in an unknown state, so the whole test
        // stops instead of going on.
        if (HasFatalFailure()) return;
        back();
        switch (c.screen) {
        case YOU_TAB:
            EXPECT_EQ(app_state, APP_STATE_EXIT_CONFIRM);
            EXPECT_EQ(buttons[BUTTON_CANCEL].state, 3);
            break;
        case EXIT_QUESTION:
            EXPECT_EQ(app_state, APP_STATE_MENU);
            EXPECT_EQ(buttons[BUTTON_OK].state, 0);
            EXPECT_EQ(buttons[BUTTON_CANCEL].state, 0);
            EXPECT_EQ(buttons[MB_DIALOG_TEXT].state, 0);
            // The dimming fades over frames; after 15 of them the overlay must be gone.
            frame(15);
            EXPECT_FALSE(overlay_is_visible()) << "the screen stays dimmed";
            break;
        case BUILD_TAB: EXPECT_EQ(current_tab, MENU_TAB_YOU); break;
        case SEARCH_TYPING:
            EXPECT_EQ(app_state, APP_STATE_MENU);
            EXPECT_FALSE(keyboard_is_open());
            EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), -1) << "a search was made";
            break;
        case HIDDEN_INTERFACE:
            // The interface comes back over frames, so the menu state is waited for before it is
            // checked.
            until(APP_STATE_MENU, 120);
            EXPECT_EQ(app_state, APP_STATE_MENU);
            EXPECT_EQ(menu_fade, 1);
            break;
        case NEWS_POPUP:
            EXPECT_EQ(app_state, APP_STATE_MENU);
            EXPECT_EQ(buttons[289].state, 0);
            // A few more frames show that closing the popup does not bring it straight back.
            frame(5);
            EXPECT_EQ(app_state, APP_STATE_MENU) << "the popup came back";
            break;
        case FORCED_NEWS_LINK:
            // The key is ignored here; after 5 frames the popup still stands.
            frame(5);
            EXPECT_EQ(app_state, APP_STATE_NEWS_POPUP);
            EXPECT_EQ(buttons[289].state, 3);
            break;
        case EARNINGS:
            EXPECT_EQ(app_state, APP_STATE_MENU);
            EXPECT_EQ(buttons[BUTTON_OK].state, 0) << "a collect went under way";
            break;
        case DETAIL_OPENING: case DETAIL:
            // A detail still opening closes only once it stands, so up to 120 frames are waited.
            // The tab staying Build shows that the key took only one step.
            until(APP_STATE_MENU, 120);
            EXPECT_EQ(app_state, APP_STATE_MENU) << "the detail stayed";
            EXPECT_EQ(current_tab, MENU_TAB_BUILD) << "the key went on past the detail";
            break;
        case REMOVE_QUESTION:
            EXPECT_EQ(app_state, APP_STATE_GAME);
            EXPECT_EQ(buttons[BUTTON_OK].state, 0);
            // Cancel by the key must leave the own game in the library.
            EXPECT_NE(library_find_entry(GAME_KIND_CREATED, -1, OWN), -1) << "the game was removed";
            break;
        case LEVEL_ZOOM: case LEVEL_FADING_IN: case PLAYING:
            // During the zoom the pause comes only once the level runs, so the play menu is waited
            // for across up to 120 frames.
            for (int i = 0; i < 120 && app_state != APP_STATE_PLAY_MENU; i++) frame();
            EXPECT_TRUE(playing);
            EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
            EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
            break;
        }
        // Runs after every case, whether its expectations held or not.
        leave();
    }
}

}  // namespace
