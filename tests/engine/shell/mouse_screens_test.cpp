// The mouse's wheel, right and middle buttons across the game's screens, through the replay's
// mouse lines as the shell feeds them, in the real game from its start: they press nothing (not
// the detail's Remove, the question's OK, the publish dialog's Publish or Cancel), the wheel
// scrolls the list under the pointer, and the editor's camera still turns and zooms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/camera.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/util.h"
#include "game_run.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "online/moderation.h"
#include "world/gamefile.h"
#include "world/editor/inventory.h"
#include "world/library.h"

namespace {

const int W = 640, H = 360;
const char *const OWN = "A0000000000000E1";

enum Screen { DETAIL, REMOVE_QUESTION, PUBLISH, BUILD_TAB, QUEST_TAB, EDITOR, INVENTORY };
enum Input { WHEEL_UP, WHEEL_DOWN, SIDEWAYS, RIGHT_CLICK, MIDDLE_CLICK, RIGHT_DRAG };
enum Expect { STAYS, SCROLLS, TURNS, ZOOMS };
enum { NO_BUTTON = -1, A_STRIP = -2 };

struct Case {
    const char *what;
    Screen screen;
    int button;  // the pointer 60 points right of its centre (as the issue's pair hit it), or the screen's middle
    Input input;
    Expect expect;
};

// The player's own games: one with levels enough to scroll its detail, and a row of others.
void own_games(const std::string &docs) {
    util_make_dir((docs + "/created").c_str());
    for (int i = 0; i < 5; i++) {
        std::string id = OWN;
        id.back() = (char)('1' + i);
        std::string path = docs + "/created/" + id;
        ASSERT_GT(gamefile_create_new(path.c_str(), "My Project", "me"), 0);
        for (int l = 0; l < (i == 0 ? 12 : 1); l++) ASSERT_TRUE(gamefile_insert_level(path.c_str(), l - 1, 1));
    }
}

class MouseOnScreens : public GameRun {
  protected:
    int own = -1;

    void SetUp() override {
        start("mouse-screens", W, H, own_games);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 600 && app_state != APP_STATE_MENU; i++) frame();
        ASSERT_EQ(app_state, APP_STATE_MENU) << "the intro did not end";
        menu_switch_tab(MENU_TAB_BUILD);  // lists the player's games
        std::string id = OWN;
        id.back() = '1';
        for (int i = 0; i < 60 && own < 0; i++) {
            frame();
            for (int g = 0; g < game_count; g++)
                if (game_table[g].kind == GAME_KIND_CREATED && id == game_table[g].id) own = g;
        }
        ASSERT_GE(own, 0) << "the own game is not in the library";
        frame(20);
    }

    // A replay line at this tick, read as the replay file's lines are.
    void line(const std::string &text) {
        std::string l = std::to_string(tick_count) + " " + text;
        std::vector<char> buffer(l.begin(), l.end());
        buffer.push_back(0);
        std::string error;
        int last = 0;
        ASSERT_TRUE(shell_parse_replay_line(buffer.data(), 1, "mouse", &last, &events, &error)) << error;
    }
    void at(const char *verb, float amount, float x, float y) {
        line(std::string(verb) + " " + std::to_string(amount) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void tap_button(int id) {
        line("0 1 @" + std::to_string(id));
        frame(3);
        line("0 3 @" + std::to_string(id));
        frame(3);
    }
    // Frames until the state is reached (at most `limit`), and a few more for the screen to settle.
    void until(int state, int limit = 200) {
        for (int i = 0; i < limit && app_state != state; i++) frame();
        frame(5);
    }
    // The screen of a case, from the one the case before left.
    void reach(Screen s) {
        if (s == BUILD_TAB || s == QUEST_TAB) {
            int tab = s == BUILD_TAB ? MENU_TAB_BUILD : MENU_TAB_QUEST;
            if (app_state == APP_STATE_MENU && current_tab == tab) return;
            ASSERT_EQ(app_state, APP_STATE_MENU);
            menu_switch_tab(tab);
            frame(30);
            return;
        }
        if (s == INVENTORY) {
            reach(EDITOR);
            if (HasFatalFailure()) return;
            inventory_open();  // as the bar's end opens it
            app_state = APP_STATE_INVENTORY;
            frame(40);  // slid in, its list come to rest
            return;
        }
        if ((s == REMOVE_QUESTION && app_state == APP_STATE_REMOVE_CONFIRM) ||
            (s == PUBLISH && app_state == APP_STATE_PUBLISH) || (s == EDITOR && app_state == APP_STATE_EDITOR_IDLE))
            return;
        if (app_state == APP_STATE_REMOVE_CONFIRM || app_state == APP_STATE_PUBLISH) {
            app_request_back();
            until(APP_STATE_GAME);
        }
        if (app_state == APP_STATE_MENU) {
            menu_open_game(own, 1);
            until(APP_STATE_GAME);
        }
        ASSERT_EQ(app_state, APP_STATE_GAME);
        if (s == REMOVE_QUESTION) {
            tap_button(DB_REMOVE);
            until(APP_STATE_REMOVE_CONFIRM);
            ASSERT_EQ(app_state, APP_STATE_REMOVE_CONFIRM);
        } else if (s == PUBLISH) {
            // The reviewers' long answer: the dialog shows it in a box of lines that scroll.
            review_status = 2;
            std::string reasons;
            for (int i = 0; i < 30; i++) reasons += "The level " + std::to_string(i) + " cannot be won, ";
            review_reasons = strdup(reasons.c_str());
            menu_show_review_status();
            until(APP_STATE_PUBLISH);
            ASSERT_EQ(app_state, APP_STATE_PUBLISH);
        } else if (s == EDITOR) {
            frame(30);
            tap_button(DB_EDIT);  // the first level chosen
            frame(30);
            tap_button(DB_EDIT);
            until(APP_STATE_EDITOR_IDLE, 300);
            ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        }
    }
    // Where the pointer goes for a case.
    void point(const Case &c, float *x, float *y) {
        *x = W / 2.0f, *y = H / 2.0f;
        if (c.button >= 0) {
            const float *r = buttons[c.button].screen_rect;
            *x = (r[0] + r[2]) / 2 + (c.button == DB_FEEDBACK ? 0 : 60), *y = (r[1] + r[3]) / 2;
        } else if (c.button == A_STRIP) {
            for (float ty = 0; ty < H; ty += 4)
                if (menu_page_header_at(ty) >= 0) {
                    *y = ty + 20;
                    break;
                }
        }
    }
    void give(Input in, float x, float y) {
        switch (in) {
        case WHEEL_UP: at("wheel", 2, x, y); break;
        case WHEEL_DOWN: at("wheel", -2, x, y); break;
        case SIDEWAYS: at("hwheel", 2, x, y); break;
        case RIGHT_CLICK: case MIDDLE_CLICK:
            at(in == RIGHT_CLICK ? "right" : "middle", 1, x, y);
            frame(5);
            at(in == RIGHT_CLICK ? "right" : "middle", 3, x, y);
            break;
        case RIGHT_DRAG:
            at("right", 1, x, y);
            frame(5);
            at("right", 2, x + 60, y);
            frame(10);
            at("right", 3, x + 60, y);
            break;
        }
        frame(20);  // past the wheel's own end of its gesture, when a tap would have come
    }
};

TEST_F(MouseOnScreens, PressNothingScrollWhatIsUnderThePointerAndTurnTheEditorsCamera) {
    const Case cases[] = {
        {"the wheel over the Build tab's band", BUILD_TAB, NO_BUTTON, WHEEL_DOWN, SCROLLS},
        {"a sideways wheel over a row of games", BUILD_TAB, A_STRIP, SIDEWAYS, SCROLLS},
        {"the wheel over the world map", QUEST_TAB, NO_BUTTON, WHEEL_UP, SCROLLS},
        {"a wheel beside the detail's Remove", DETAIL, DB_REMOVE, WHEEL_DOWN, STAYS},
        {"a right click beside the detail's Remove", DETAIL, DB_REMOVE, RIGHT_CLICK, STAYS},
        {"a middle click beside the detail's Remove", DETAIL, DB_REMOVE, MIDDLE_CLICK, STAYS},
        {"the wheel over the detail", DETAIL, NO_BUTTON, WHEEL_DOWN, SCROLLS},
        {"a wheel beside the question's OK", REMOVE_QUESTION, BUTTON_OK, WHEEL_UP, STAYS},
        {"a right click beside the question's OK", REMOVE_QUESTION, BUTTON_OK, RIGHT_CLICK, STAYS},
        {"a wheel beside Publish", PUBLISH, DB_PUBLISH_GO, WHEEL_DOWN, STAYS},
        {"a right click beside Cancel", PUBLISH, DB_PUBLISH_CANCEL, RIGHT_CLICK, STAYS},
        {"the wheel over the reviewers' feedback", PUBLISH, DB_FEEDBACK, WHEEL_DOWN, SCROLLS},
        {"a right drag in the editor", EDITOR, NO_BUTTON, RIGHT_DRAG, TURNS},
        {"the wheel in the editor", EDITOR, NO_BUTTON, WHEEL_UP, ZOOMS},
        {"the wheel over the editor's inventory", INVENTORY, NO_BUTTON, WHEEL_DOWN, SCROLLS},
    };
    std::string own_file = library_game_path(GAME_KIND_CREATED, game_table[own].id);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reach(c.screen);
        if (HasFatalFailure()) return;
        float x, y;
        point(c, &x, &y);
        int state = app_state;
        // The list the case means, found as the wheel finds it.
        int handle = c.screen == PUBLISH    ? menu_feedback_scroll_at(x, y)
                     : c.button == A_STRIP ? menu_wheel_page_strip(y)
                     : c.screen == DETAIL  ? detail_scroll
                     : c.screen == INVENTORY ? inventory_scroll
                                           : tab_scroll_views[current_tab];
        float value = scroll_get_value(handle), yaw = camera.yaw, distance = camera.distance;
        give(c.input, x, y);
        EXPECT_EQ(app_state, state) << "the screen changed";
        EXPECT_TRUE(util_file_exists(own_file.c_str())) << "the game was removed";
        switch (c.expect) {
        case STAYS: break;
        case SCROLLS: {
            ASSERT_GE(handle, 0) << "no list under the pointer";
            // Two notches ask for a finger's drag of 120 points: up (or left) shows what lies
            // above (or before), as a finger drawn down (or right) does. Most of it is gone by now.
            float scale = scroll_get_scale(handle), asked = 120 * (c.input == WHEEL_UP ? scale : -scale);
            EXPECT_GT((scroll_get_value(handle) - value) / asked, 0.25f) << "the list did not scroll its way";
            break;
        }
        case TURNS: EXPECT_GT(fabsf(camera.yaw - yaw), 0.1f); break;
        case ZOOMS: EXPECT_GT(fabsf(camera.distance - distance), 1); break;
        }
    }
}

}  // namespace
