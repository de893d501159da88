// A click just after a wheel turn, in the real game from its start: the list the wheel glides
// waits under the click and the click presses what it shows (the You tab's column, the world map,
// an opened list of games, the game detail, the editor's inventory), while a finger's fling is
// still caught by a finger put down on it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/scroll.h"
#include "engine/shell/shell.h"
#include "engine/util.h"
#include "game_run.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "world/editor/inventory.h"
#include "world/gamefile.h"

namespace {

const int W = 1180, H = 820;
const char *const OWN = "A0000000000000F1";

// The player's own game, with levels enough to scroll its detail.
void own_game(const std::string &docs) {
    util_make_dir((docs + "/created").c_str());
    std::string path = docs + "/created/" + OWN;
    ASSERT_GT(gamefile_create_new(path.c_str(), "My Project", "me"), 0);
    for (int l = 0; l < 12; l++) ASSERT_TRUE(gamefile_insert_level(path.c_str(), l - 1, 1));
}

class WheelClick : public GameRun {
  protected:
    int own = -1;

    void SetUp() override {
        start("wheel-click", W, H, own_game);
        if (HasFatalFailure()) return;
        reach_own_game(OWN, &own);
    }

    void until(int state, int limit = 300) {
        for (int i = 0; i < limit && app_state != state; i++) frame();
        frame(5);
    }
    // The You tab's column moved to the options (Music in the middle of its band), at rest.
    void to_options() {
        menu_switch_tab(MENU_TAB_YOU);
        frame(40);
        int column = tab_scroll_views[MENU_TAB_YOU];
        for (int i = 0; i < 20 && !in_band(MB_MUSIC, 0.45f); i++) {
            line("wheel -1 " + std::to_string(W / 2.0f) + " " + std::to_string(H / 2.0f));
            frame(90);
        }
        ASSERT_TRUE(in_band(MB_MUSIC, 0.45f)) << "Music never came into the column's band";
        ASSERT_FALSE(scroll_wheel_gliding(column));
    }
    // Whether button id's centre stands within the upper `share` of the screen, clear of the bars.
    bool in_band(int id, float share = 0.7f) {
        const float *r = buttons[id].screen_rect;
        float cy = (r[1] + r[3]) / 2;
        return buttons[id].state == 3 && cy > 150 && cy < H * share;
    }
    // A click of the left button held for `held` frames on the centre of button id as the frame
    // before the press showed it.
    void click(int id, int held = 3) {
        const float *r = buttons[id].screen_rect;
        float cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
        line("left 1 " + std::to_string(cx) + " " + std::to_string(cy));
        frame(held);
        line("left 3 " + std::to_string(cx) + " " + std::to_string(cy));
        frame(2);
    }
};

// The You tab's Music or Sound, whichever stands in the column's band, clicked at once, a few
// frames and most of a second after a wheel turn over the column (the wheel's glide still under
// way at each): it toggles every time.
TEST_F(WheelClick, TheYouTabsColumnTakesAClickAsItGlides) {
    to_options();
    if (HasFatalFailure()) return;
    int notches = 1;
    for (int wait : {0, 8, 47}) {
        SCOPED_TRACE("clicked " + std::to_string(wait) + " frames after the wheel");
        int id = MB_MUSIC;
        uint8_t *option = &music_on;
        int before = *option;
        line("wheel " + std::to_string(notches) + " " + std::to_string(W / 2.0f) + " " + std::to_string(H / 2.0f));
        frame(1 + wait);
        ASSERT_TRUE(scroll_wheel_gliding(tab_scroll_views[MENU_TAB_YOU])) << "the wheel did not move the column";
        ASSERT_TRUE(in_band(id));
        // Held a while, the click keeps Music where it pressed it: the column waits.
        const float *r = buttons[id].screen_rect;
        float cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
        line("left 1 " + std::to_string(cx) + " " + std::to_string(cy));
        frame(2);
        float held_at = scroll_get_value(tab_scroll_views[MENU_TAB_YOU]);
        frame(8);
        EXPECT_EQ(scroll_get_value(tab_scroll_views[MENU_TAB_YOU]), held_at) << "the column glided on under the click";
        line("left 3 " + std::to_string(cx) + " " + std::to_string(cy));
        frame(2);
        EXPECT_NE(*option, before) << "the click on Music was taken as a catch of the column";
        EXPECT_EQ(app_state, APP_STATE_MENU);
        frame(10);
        EXPECT_NE(scroll_get_value(tab_scroll_views[MENU_TAB_YOU]), held_at) << "the glide did not go on after the click";
        frame(120);  // the glide come to rest
        notches = -notches;
    }
}

// A game box in an opened list and on the world map's column work the same; here the box of the
// player's game in the Build tab's column, which opens its detail.
TEST_F(WheelClick, AGameBoxInAGlidingColumnOpensItsDetail) {
    menu_switch_tab(MENU_TAB_BUILD);
    frame(40);
    int page = menu_game_page(own);
    ASSERT_GE(page, 0);
    // Find the box where the frame shows it: the "box ID" replay line presses its centre.
    line(std::string("wheel -1 ") + std::to_string(W / 2.0f) + " " + std::to_string(H / 2.0f));
    frame(4);
    line(std::string("0 1 box ") + OWN);
    frame(3);
    line(std::string("0 3 box ") + OWN);
    until(APP_STATE_GAME, 120);
    EXPECT_EQ(app_state, APP_STATE_GAME) << "the click on the box was taken as a catch of the column";
    EXPECT_EQ(selected_game, own);
}

// The detail's Edit, clicked 8 frames after the wheel turned the detail: the first level is
// chosen for editing.
TEST_F(WheelClick, TheDetailTakesAClickAsItGlides) {
    menu_open_game(own, 1);
    until(APP_STATE_GAME);
    ASSERT_EQ(app_state, APP_STATE_GAME);
    frame(30);
    ASSERT_LT(current_level, 0);
    line("wheel -1 " + std::to_string(W / 2.0f) + " " + std::to_string(H / 2.0f));
    frame(9);
    ASSERT_TRUE(scroll_wheel_gliding(detail_scroll)) << "the wheel did not move the detail";
    ASSERT_TRUE(in_band(DB_EDIT, 0.85f));
    click(DB_EDIT);
    frame(30);
    EXPECT_GE(current_level, 0) << "the click on Edit was taken as a catch of the detail";
}

// A finger's fling is caught by a finger put down on the column: the column stops, and nothing
// under the finger is pressed.
TEST_F(WheelClick, AFlingIsStillCaught) {
    to_options();
    if (HasFatalFailure()) return;
    int column = tab_scroll_views[MENU_TAB_YOU];
    const uint8_t options[3] = {music_on, sound_on, show_touches};
    const float x = W / 2.0f, y0 = H * 0.3f;
    line("0 1 " + std::to_string(x) + " " + std::to_string(y0));
    frame();
    for (int i = 1; i <= 4; i++) {
        line("0 2 " + std::to_string(x) + " " + std::to_string(y0 + 25.0f * (float)i));
        frame();
    }
    line("0 3 " + std::to_string(x) + " " + std::to_string(y0 + 100));
    frame(2);
    ASSERT_GT(fabsf(scroll_get_velocity(column)), 0.05f) << "the drag did not fling the column";
    ASSERT_FALSE(scroll_wheel_gliding(column));
    int id = in_band(MB_MUSIC) ? MB_MUSIC : in_band(MB_SOUND) ? MB_SOUND : MB_SHOW_TOUCHES;
    ASSERT_TRUE(in_band(id)) << "no option in the band";
    click(id);
    EXPECT_EQ(music_on, options[0]) << "a finger on the flung column pressed Music";
    EXPECT_EQ(sound_on, options[1]) << "a finger on the flung column pressed Sound";
    EXPECT_EQ(show_touches, options[2]) << "a finger on the flung column pressed Show Touches";
    EXPECT_LT(fabsf(scroll_get_velocity(column)), 0.05f) << "the fling went on under the finger";
}

// The editor's inventory: its list of categories clicked as the wheel glides it opens the
// category under the pointer, as a tap there does.
TEST_F(WheelClick, TheInventoryTakesAClickAsItGlides) {
    menu_open_game(own, 1);
    until(APP_STATE_GAME);
    frame(30);
    for (int i = 0; i < 2 && app_state != APP_STATE_EDITOR_IDLE; i++) {
        click(DB_EDIT);
        frame(40);
    }
    until(APP_STATE_EDITOR_IDLE);
    ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    inventory_open();  // as the bar's end opens it
    app_state = APP_STATE_INVENTORY;
    frame(40);
    ASSERT_LT(inventory_category, 0);
    const float x = W / 2.0f, y = H * 0.6f;
    line("wheel -1 " + std::to_string(x) + " " + std::to_string(y));
    frame(3);
    ASSERT_TRUE(scroll_wheel_gliding(inventory_scroll)) << "the wheel did not move the inventory";
    line("left 1 " + std::to_string(x) + " " + std::to_string(y));
    frame(3);
    line("left 3 " + std::to_string(x) + " " + std::to_string(y));
    frame(3);
    EXPECT_GE(inventory_category, 0) << "the click on a category was taken as a catch of the list";
}

}  // namespace
