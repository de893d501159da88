// The mouse's wheel, right and middle buttons across the game's screens, through the replay's
// mouse lines as the shell feeds them, in the real game from its start: they press nothing (not
// the detail's Remove, the question's OK, the publish dialog's Publish or Cancel), the wheel
// scrolls the list under the pointer, and the camera of the editor, the block painter, a played
// level and the photo's framing turns, pans and zooms, the game's own camera (a level whose
// scripts set the view every tick) included.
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
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/moderation.h"
#include "runtime/script/controls.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/panel.h"
#include "world/gamefile.h"
#include "world/editor/inventory.h"
#include "world/library.h"

namespace {

const int W = 640, H = 360;
const char *const OWN = "A0000000000000E1";
// A built quest game kept as the player's own: its level has a stick and blocks of its own, and
// its scripts set the camera's target and distance every tick.
const char *const SCRIPTED = "5D01F6F45B7C4B73";

enum Screen {
    DETAIL, REMOVE_QUESTION, PUBLISH, BUILD_TAB, QUEST_TAB, EDITOR, INVENTORY,
    // The scripted game's level: in the editor, its block painter, played from the editor, its
    // photo framing, paused.
    LEVEL_EDITOR, PAINTER, PLAYED, FRAMING, PAUSED
};
enum Input { WHEEL_UP, WHEEL_DOWN, SIDEWAYS, RIGHT_CLICK, MIDDLE_CLICK, RIGHT_DRAG, MIDDLE_DRAG };
enum Expect { STAYS, SCROLLS, TURNS, ZOOMS, PANS };
// Where the pointer goes besides a button: the screen's middle, a row of games, the block bar's
// slots, its lower row (the name and undo), the level's stick (60 points left of the pointer, where
// the mouse's buttons once put a finger), the pause corner (likewise), the photo's camera corner of
// a level played for its picture (60 points right of the pointer).
enum { NO_BUTTON = -1, A_STRIP = -2, BAR_SLOTS = -3, BAR_FOOT = -4, STICK = -5, PAUSE_CORNER = -6, CAMERA_CORNER = -7 };

struct Case {
    const char *what;
    Screen screen;
    int button;  // the pointer 60 points right of its centre, or the screen's middle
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
    std::string copy = "cp " BLORVEX_BUILD_DIR "/assets/games/" + std::string(SCRIPTED) + " " + docs + "/created/";
    ASSERT_EQ(system(copy.c_str()), 0);
}

class MouseOnScreens : public GameRun {
  protected:
    int own = -1, scripted = -1, opened = -1;
    bool control_pressed = false;

    void SetUp() override {
        start("mouse-screens", W, H, own_games);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 600 && app_state != APP_STATE_MENU; i++) frame();
        ASSERT_EQ(app_state, APP_STATE_MENU) << "the intro did not end";
        menu_switch_tab(MENU_TAB_BUILD);  // lists the player's games
        std::string id = OWN;
        id.back() = '1';
        for (int i = 0; i < 60 && (own < 0 || scripted < 0); i++) {
            frame();
            for (int g = 0; g < game_count; g++) {
                if (game_table[g].kind != GAME_KIND_CREATED) continue;
                if (id == game_table[g].id) own = g;
                if (std::string(SCRIPTED) == game_table[g].id) scripted = g;
            }
        }
        ASSERT_GE(own, 0) << "the own game is not in the library";
        ASSERT_GE(scripted, 0) << "the scripted game is not in the library";
        frame(20);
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
    // Frames as `frame`, noting whether any of the level's on-screen controls was held.
    void step(int n) {
        for (int i = 0; i < n; i++) {
            frame();
            for (const ScriptControl &c : script_controls) control_pressed = control_pressed || c.pressed;
        }
    }
    // Frames until the state is reached (at most `limit`), and a few more for the screen to settle.
    void until(int state, int limit = 200) {
        for (int i = 0; i < limit && app_state != state; i++) frame();
        frame(5);
    }
    // The screen of a case, from the one the case before left.
    void reach(Screen s) {
        if (s >= LEVEL_EDITOR) {
            reach_level(s);
            return;
        }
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
        if (app_state == APP_STATE_MENU) open_detail(own);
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
    void open_detail(int game) {
        menu_open_game(game, 1);
        opened = game;
        until(APP_STATE_GAME);
    }
    void edit_opened() {
        frame(30);
        tap_button(DB_EDIT);  // the first level chosen
        frame(30);
        tap_button(DB_EDIT);
        until(APP_STATE_EDITOR_IDLE, 300);
        ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    }
    // The scripted game's level, reached in the table's order: editor, painter, played, framing,
    // paused.
    void reach_level(Screen s) {
        if (app_state == APP_STATE_BLOCK_IDLE && s != PAINTER) {
            app_request_back();  // the painter closes
            until(APP_STATE_EDITOR_IDLE);
        }
        if (s == LEVEL_EDITOR || s == PAINTER) {
            if (app_state == APP_STATE_BLOCK_IDLE) return;
            if (opened != scripted || app_state == APP_STATE_GAME) {
                if (app_state != APP_STATE_EDITOR_IDLE || opened != scripted) {
                    // Back and back again: the inventory closes, the editor pauses, its menu leaves.
                    // A back pressed while the detail comes back would close it once it stands.
                    for (int i = 0; i < 8 && app_state != APP_STATE_GAME; i++) {
                        if (app_state == APP_STATE_OPEN_DETAIL || app_state == APP_STATE_ZOOM_LEVEL) {
                            until(APP_STATE_GAME);
                            break;
                        }
                        app_request_back();
                        frame(60);
                    }
                    ASSERT_EQ(app_state, APP_STATE_GAME) << "the other game's editor did not close";
                    app_request_back();
                    until(APP_STATE_MENU);
                    open_detail(scripted);
                    ASSERT_EQ(app_state, APP_STATE_GAME);
                    edit_opened();
                    if (HasFatalFailure()) return;
                }
            }
            ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
            if (s == PAINTER) {
                // The first block of the level's own that is one cell.
                for (int c = 0; c < block_grid_cells(edit_level) && app_state != APP_STATE_BLOCK_IDLE; c++) {
                    int t = edit_level->grid[c];
                    if (t >= FIRST_OWN_BLOCK_ID && block_types[t].group_id == -1) editor_paint_begin(c);
                }
                until(APP_STATE_BLOCK_IDLE);
                ASSERT_EQ(app_state, APP_STATE_BLOCK_IDLE) << "no block to paint";
                frame(30);  // the palette in, the view on the block
            }
            return;
        }
        if (s == PLAYED) {
            if (playing && app_state == APP_STATE_EDITOR_IDLE) return;
            if (app_state == APP_STATE_PLAY_CAMERA) {
                // The framing's top-left corner goes back to the level.
                line("0 1 20 20");
                frame(3);
                line("0 3 20 20");
                until(APP_STATE_EDITOR_IDLE);
            } else {
                ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
                session_tick_play_or_hint();  // the editor's play corner
                app_state = APP_STATE_EDITOR_RETURN;
                until(APP_STATE_EDITOR_IDLE);
                frame(60);  // the level under way, its camera set by its scripts
            }
            ASSERT_TRUE(playing);
            ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
            return;
        }
        if (s == FRAMING) {
            if (app_state == APP_STATE_PLAY_CAMERA) return;
            reach_level(PLAYED);
            if (HasFatalFailure()) return;
            session_enter_photo_framing();  // as the camera corner does
            frame(30);                      // its zoom in done
            ASSERT_EQ(app_state, APP_STATE_PLAY_CAMERA);
            return;
        }
        if (app_state == APP_STATE_PLAY_MENU) return;
        reach_level(PLAYED);
        if (HasFatalFailure()) return;
        app_request_back();  // Escape pauses
        until(APP_STATE_PLAY_MENU);
        frame(30);
        ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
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
        } else if (c.button == BAR_SLOTS) {
            *y = blockbar_height() + 25;
        } else if (c.button == BAR_FOOT) {
            *y = (panel_top + panel_bottom) / 2;
        } else if (c.button == STICK) {
            for (int i = 0; i < CONTROLS_CAPACITY; i++)
                if (control_layouts[i].shown && script_controls[i].kind == CONTROL_JOYSTICK)
                    *x = script_controls[i].centre[0] + 60, *y = script_controls[i].centre[1];
        } else if (c.button == PAUSE_CORNER) {
            *x = ui_layout.corner_left_x + 60, *y = ui_layout.corner_left_y;
        } else if (c.button == CAMERA_CORNER) {
            photo_mode = 1;  // as a tile's camera starts the level
            *x = W - 20 - 60, *y = 20;
        }
    }
    void give(Input in, float x, float y) {
        switch (in) {
        case WHEEL_UP: at("wheel", 2, x, y); break;
        case WHEEL_DOWN: at("wheel", -2, x, y); break;
        case SIDEWAYS: at("hwheel", 2, x, y); break;
        case RIGHT_CLICK: case MIDDLE_CLICK:
            at(in == RIGHT_CLICK ? "right" : "middle", 1, x, y);
            step(5);
            at(in == RIGHT_CLICK ? "right" : "middle", 3, x, y);
            break;
        case RIGHT_DRAG: case MIDDLE_DRAG: {
            const char *button = in == RIGHT_DRAG ? "right" : "middle";
            at(button, 1, x, y);
            step(5);
            at(button, 2, x + 60, y + 30);
            step(10);
            at(button, 3, x + 60, y + 30);
            break;
        }
        }
        step(20);  // long enough for a tap to have come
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
        {"the wheel over the block bar's slots", LEVEL_EDITOR, BAR_SLOTS, WHEEL_DOWN, SCROLLS},
        {"the wheel over the block bar's name and undo", LEVEL_EDITOR, BAR_FOOT, WHEEL_DOWN, SCROLLS},
        {"a right drag in the block painter", PAINTER, NO_BUTTON, RIGHT_DRAG, TURNS},
        {"the wheel in the block painter", PAINTER, NO_BUTTON, WHEEL_UP, ZOOMS},
        {"a right drag in a played level", PLAYED, NO_BUTTON, RIGHT_DRAG, TURNS},
        {"the wheel in a played level", PLAYED, NO_BUTTON, WHEEL_UP, ZOOMS},
        {"a middle drag in a played level", PLAYED, NO_BUTTON, MIDDLE_DRAG, PANS},
        {"a right click on the level's stick", PLAYED, STICK, RIGHT_CLICK, STAYS},
        {"a right drag from the level's stick", PLAYED, STICK, RIGHT_DRAG, TURNS},
        {"a right click on the pause corner", PLAYED, PAUSE_CORNER, RIGHT_CLICK, STAYS},
        {"a right click by the photo's camera corner", PLAYED, CAMERA_CORNER, RIGHT_CLICK, STAYS},
        {"the wheel while framing the game's picture", FRAMING, NO_BUTTON, WHEEL_UP, ZOOMS},
        {"a middle drag while framing the game's picture", FRAMING, NO_BUTTON, MIDDLE_DRAG, PANS},
        {"a right click beside the paused level's main button", PAUSED, BUTTON_MAIN_ACTION, RIGHT_CLICK, STAYS},
        {"a wheel beside the paused level's main button", PAUSED, BUTTON_MAIN_ACTION, WHEEL_DOWN, STAYS},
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
        int handle = c.screen == PUBLISH        ? menu_feedback_scroll_at(x, y)
                     : c.button == A_STRIP     ? menu_wheel_page_strip(y)
                     : c.screen == DETAIL      ? detail_scroll
                     : c.screen == INVENTORY   ? inventory_scroll
                     : c.screen == LEVEL_EDITOR ? bar_scroll
                                               : tab_scroll_views[current_tab];
        if (c.screen == LEVEL_EDITOR) {
            // The bar starts at its end: from its middle it scrolls either way.
            scroll_set_value(bar_scroll, 1, (scroll_get_min(bar_scroll) + scroll_get_max(bar_scroll)) / 2);
            frame(5);
        }
        float value = scroll_get_value(handle), distance = camera.distance;
        float forward[3] = {camera.forward[0], camera.forward[1], camera.forward[2]};
        float target[3] = {camera.target[0], camera.target[1], camera.target[2]};
        control_pressed = false;
        give(c.input, x, y);
        EXPECT_EQ(app_state, state) << "the screen changed";
        EXPECT_FALSE(control_pressed) << "the level's stick took the mouse";
        photo_mode = 0;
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
        case TURNS:
            // Judged by where the camera looks, whatever steers it (its angles or a game's rotation).
            EXPECT_GT(fabsf(camera.forward[0] - forward[0]) + fabsf(camera.forward[2] - forward[2]), 0.05f);
            break;
        case ZOOMS: EXPECT_GT(fabsf(camera.distance - distance), 1); break;
        case PANS:
            EXPECT_GT(fabsf(camera.target[0] - target[0]) + fabsf(camera.target[1] - target[1]) +
                          fabsf(camera.target[2] - target[2]), 0.25f);
            break;
        }
    }
}

// The wheel down the You tab's column in a small window: each step rests where the row coming in
// shows whole, so Music and Sound are seen whole at some step.
class WheelColumn : public GameRun {};

TEST_F(WheelColumn, EachWheelStepDownTheYouTabLeavesWholeRowsInView) {
    const int w = 320, h = 240;
    start("wheel-column", w, h);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 600 && app_state != APP_STATE_MENU; i++) frame();
    ASSERT_EQ(app_state, APP_STATE_MENU) << "the intro did not end";
    menu_switch_tab(MENU_TAB_YOU);
    frame(30);
    int column = tab_scroll_views[MENU_TAB_YOU];
    float top, bottom;
    menu_content_band(&top, &bottom);
    // Whole: clear of the band's edges by the fade's 8 points (within a rounding's half point).
    auto whole = [&](int id) {
        const float *r = buttons[id].screen_rect;
        return buttons[id].state != 0 && r[1] >= top + 7.5f && r[3] <= bottom - 7.5f;
    };
    bool laid[2] = {false, false}, seen[2] = {false, false};
    const int ids[2] = {MB_MUSIC, MB_SOUND};
    for (int step = 0; step < 60; step++) {
        float before = scroll_get_value(column);
        line("wheel -1 " + std::to_string(w / 2) + " " + std::to_string((top + bottom) / 2));
        if (HasFatalFailure()) return;
        frame(2);  // the line played, the glide begun
        for (int i = 0; i < 600 && fabsf(scroll_get_value(column) - scroll_resting_value(column)) > 1e-3f; i++) frame();
        for (int k = 0; k < 2; k++) {
            laid[k] = laid[k] || buttons[ids[k]].state != 0;
            seen[k] = seen[k] || whole(ids[k]);
        }
        if (scroll_get_value(column) == before) break;  // the column's foot
    }
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(laid[k]) << "button " << ids[k] << " not laid out";
        EXPECT_TRUE(seen[k]) << "button " << ids[k] << " never rested whole in view";
    }
}

}  // namespace
