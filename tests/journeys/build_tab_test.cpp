// A new player's Build tab, offline: its lists have nothing to show, and New Game stands whole on
// the tab's first screen, at phone, tablet and desktop sizes either way round; and the new game's
// detail after its first level, each of its buttons whole above the toolbar.
#include <string>

#include "engine/button.h"
#include "journeys/in_reach.h"
#include "journeys/journey.h"
#include "menus/detail.h"
#include "menus/menu.h"

namespace {

struct Size {
    int w, h;
};

class NewPlayersBuildTab : public ::testing::TestWithParam<Size> {};

TEST_P(NewPlayersBuildTab, ShowsNewGameOnItsFirstScreen) {
    journey::Journey j("build_tab");
    j.set_window(GetParam().w, GetParam().h);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.layout("told");  // the word about the connection over the tab
    j.tap_button(BUTTON_MESSAGE_BOX, 60);
    j.layout("first");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump first, told;
    if (j.load_layout("first", &first)) journey::expect_in_reach(first, "New Game");
    // Below the message the column has room for it too, but on a landscape phone.
    if (j.height >= 400 && j.load_layout("told", &told)) journey::expect_in_reach(told, "New Game");
}

INSTANTIATE_TEST_SUITE_P(Sizes, NewPlayersBuildTab,
                         ::testing::Values(Size{320, 568}, Size{568, 320}, Size{430, 932}, Size{932, 430},
                                           Size{834, 1194}, Size{1024, 600}, Size{1440, 900}, Size{3840, 2160}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// After New Level on a new game, at rest: the first level's tile stands over Edit and Play, and the
// next New Level stands whole above the toolbar, under the row or, on a short screen, beside it.
class FirstLevelsDetail : public ::testing::TestWithParam<Size> {};

TEST_P(FirstLevelsDetail, OffersTheNextNewLevelAboveTheToolbar) {
    journey::Journey j("first_level");
    j.set_window(GetParam().w, GetParam().h);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);
    j.tap_button(MB_NEW_GAME, 120);
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);
    j.tap_button(DB_NEW_LEVEL, 150);
    j.layout("level");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    if (!j.load_layout("level", &d)) return;
    for (const char *label : {"Edit", "Play", "New Level"}) journey::expect_in_reach(d, label);
    float toolbar = d.h;
    for (const layout_check::Element &e : d.elements)
        if (e.fixed && e.kind == "button" && e.text == "Back") toolbar = e.y;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "button" && e.text == "New Level")
            EXPECT_LE(e.y + e.h, toolbar) << d.name << ": " << layout_check::describe(e) << " reaches the toolbar";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstLevelsDetail,
                         ::testing::Values(Size{1024, 600}, Size{640, 360}, Size{480, 320}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
