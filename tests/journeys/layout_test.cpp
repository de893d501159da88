// Every screen holds at every size: one run of the game per window size walks a table of screens
// (each reached from the one before by buttons, so one replay serves every size), dumps the
// layout of each and puts it through the layout check.
#include <functional>
#include <string>

#include "journeys/journey.h"
#include "menus/menu.h"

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

}  // namespace
