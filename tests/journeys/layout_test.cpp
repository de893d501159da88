// Every screen holds at every size: one run of the game per window size walks a table of screens
// (each reached from the one before by buttons, so one replay serves every size), dumps the
// layout of each and puts it through the layout check.
#include <functional>
#include <string>

#include "journeys/roll_home.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"

namespace {

using journey::Journey;

struct Screen {
    const char *name;
    std::function<void(Journey &)> reach;  // from the screen before it
};

// The menu after the intro: each tab by its button.
const Screen SCREENS[] = {
    {"you", [](Journey &j) { j.wait(200); }},
    {"quest", [](Journey &j) { j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90); }},
    {"battle", [](Journey &j) { j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 90); }},
    {"arcade", [](Journey &j) { j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90); }},
    {"build", [](Journey &j) { j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90); }},
};

struct Size {
    int w, h;
};

class ScreensAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(ScreensAtSize, EveryScreenPassesTheLayoutCheck) {
    Size s = GetParam();
    Journey j("layout");
    j.width = s.w, j.height = s.h;
    for (const Screen &screen : SCREENS) {
        screen.reach(j);
        j.layout(screen.name);
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
}

// Phones in both orientations, a small old screen and a tablet.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreensAtSize,
                         ::testing::Values(Size{640, 360}, Size{1280, 720}, Size{720, 1280}, Size{800, 480},
                                           Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// The play side at the same sizes: a first-world game opened from the map, its first level
// paused (the title card and its challenge line) and won (the photo card, the reward line
// counting and the world's bar filling, then all counted).
struct PlaySize {
    int w, h;
    float box[2];  // where the game's box stands on the map at that size
};

class PlayScreensAtSize : public ::testing::TestWithParam<PlaySize> {};

TEST_P(PlayScreensAtSize, EveryScreenPassesTheLayoutCheck) {
    PlaySize s = GetParam();
    Journey j("play");
    j.width = s.w, j.height = s.h;
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap(s.box[0], s.box[1], 110);
    j.tap_button(DB_PLAY, 140);
    j.tap(40, 40, 60);  // the pause corner
    j.layout("paused");
    j.tap_button(BUTTON_RESTART, 60);
    journey::roll_home(j, 0);
    j.wait(230);
    j.layout("won");
    j.wait(300);
    j.layout("counted");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlayScreensAtSize,
                         ::testing::Values(PlaySize{640, 360, {520, 200}}, PlaySize{800, 480, {578, 228}},
                                           PlaySize{1280, 720, {830, 370}}, PlaySize{720, 1280, {550, 715}}),
                         [](const ::testing::TestParamInfo<PlaySize> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
