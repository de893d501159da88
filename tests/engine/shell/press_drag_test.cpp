// A press that goes past the ten points' slop is a drag on every screen, also when it got there
// only on the tick the finger lifted: it taps no button and nothing drawn, in the real game from
// its start with replayed touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/shell/shell.h"
#include "engine/util.h"
#include "game_run.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "world/gamefile.h"

namespace {

const int W = 390, H = 844;
const char *const OWN = "A0000000000000D1";

void own_game(const std::string &docs) {
    util_make_dir((docs + "/created").c_str());
    std::string path = docs + "/created/" + OWN;
    ASSERT_GT(gamefile_create_new(path.c_str(), "My Project", "me"), 0);
    for (int l = 0; l < 3; l++) ASSERT_TRUE(gamefile_insert_level(path.c_str(), l - 1, 1));
}

class PressDrag : public GameRun {
  protected:
    int own = -1;

    void SetUp() override {
        start("press-drag", W, H, own_game);
        if (HasFatalFailure()) return;
        reach_own_game(OWN, &own);
        frame(30);
    }

    void touch(int state, float x, float y) {
        line("0 " + std::to_string(state) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void until(int state, int limit = 300) {
        for (int i = 0; i < limit && app_state != state; i++) frame();
        frame(5);
    }
    // A finger pressed at (x, y) that slides by (step_x, step_y) every two frames `moves` times,
    // the last move on the frame it lifts.
    void slide_off(float x, float y, float step_x, float step_y, int moves) {
        touch(1, x, y);
        frame(2);
        for (int i = 1; i < moves; i++) {
            touch(2, x + step_x * (float)i, y + step_y * (float)i);
            frame(2);
        }
        touch(2, x + step_x * (float)moves, y + step_y * (float)moves);
        touch(3, 0, 0);
        frame(3);
    }
};

// The detail's own buttons (Play, New Level, Edit, the Back arrow) slid off by 13.5 points upwards,
// 4.5 at a time, the last step as the finger lifts, and the same slid sideways: the detail stays,
// on the same game, with nothing started and no level added.
TEST_F(PressDrag, ASlideOffADetailButtonAsTheFingerLiftsLeavesTheDetail) {
    menu_open_game(own, 1);
    until(APP_STATE_GAME);
    ASSERT_EQ(app_state, APP_STATE_GAME);
    frame(30);
    struct Case {
        int id;
        float step_x, step_y;
    } cases[] = {
        {DB_PLAY, 0, -4.5f}, {DB_NEW_LEVEL, 0, -4.5f}, {DB_EDIT, 0, -4.5f}, {DB_BACK, 0, 4.5f},
        {DB_PLAY, 4.5f, 0},  {DB_NEW_LEVEL, -4.5f, 0}, {DB_BACK, 4.5f, 0},
    };
    int tried = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.id) + " slid by " + std::to_string(c.step_x) + "," +
                     std::to_string(c.step_y));
        ASSERT_EQ(app_state, APP_STATE_GAME);
        const float *r = buttons[c.id].screen_rect;
        if (!buttons[c.id].state || r[2] <= 0 || r[0] >= W || r[3] <= 0 || r[1] >= H) continue;
        int levels = level_count;
        tried++;
        slide_off((r[0] + r[2]) / 2, (r[1] + r[3]) / 2, c.step_x, c.step_y, 3);
        frame(20);
        EXPECT_EQ(app_state, APP_STATE_GAME) << "the slide was taken as a tap";
        EXPECT_EQ(selected_game, own);
        EXPECT_EQ(level_count, levels) << "the slide added a level";
        frame(40);  // the detail at rest again
    }
    EXPECT_GE(tried, 4) << "too few of the detail's buttons were on the screen";
}

// On the menu a game box slid off diagonally, less than the slop each way but more than it in all,
// as the finger lifts: no detail opens.
TEST_F(PressDrag, ADiagonalSlideOffAGameBoxAsTheFingerLiftsOpensNothing) {
    frame(30);
    line(std::string("0 1 box ") + OWN);  // at the box's centre, as the frame shows it
    frame(2);
    ASSERT_TRUE(touch_down);
    float x = touch_x, y = touch_y;
    touch(2, x + 8, y - 8);
    touch(3, 0, 0);
    frame(30);
    EXPECT_EQ(app_state, APP_STATE_MENU) << "the slide opened the game";
    EXPECT_EQ(selected_game, -1);
}

}  // namespace
