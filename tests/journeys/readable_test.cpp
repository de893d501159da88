// Texts a player reads on still screens at the sizes where they were found faint: the day's
// clock under its card, the milestones' inert "Collect", the arena's title, the map's labels at
// rest by the bars, a new game's inert toolbar, and a first level's challenge line, in one run per
// size, each put through the layout check (contrast included).
#include <string>

#include "engine/button.h"
#include "journeys/journey.h"
#include "journeys/seed.h"
#include "menus/detail.h"
#include "menus/menu.h"

namespace {

using journey::Journey;

struct Size {
    int w, h;
};

class ReadableAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(ReadableAtSize, EveryTextReadsOnItsGround) {
    Journey j("readable");
    j.set_window(GetParam().w, GetParam().h);
    const float w = (float)j.width, h = (float)j.height;
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90);
    j.layout("arcade");
    j.tap_box(journey::page_box(PAGE_DAILY, 0), 110);
    j.layout("daily");
    // Down to the milestones and their inert "Collect".
    for (int i = 0; i < 3; i++) j.drag_hold(w / 2, h * 0.8f, w / 2, h * 0.3f, 8, 14, 40);
    j.layout("milestones");
    j.back(80);
    j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 90);
    j.layout("battle");
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 120);
    j.layout("quest");
    j.drag_hold(w / 2, h * 0.3f, w / 2, h * 0.6f, 8, 14, 90);
    j.layout("quest_dragged");
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 80);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);
    j.tap_button(MB_NEW_GAME, 120);
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);
    j.layout("own_detail");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
}

// The phones and tablets, a short landscape window and a desktop laid out at a scale.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadableAtSize,
                         ::testing::Values(Size{320, 568}, Size{568, 320}, Size{430, 932}, Size{932, 430}, Size{436, 840},
                                           Size{400, 800}, Size{710, 384}, Size{1024, 600}, Size{834, 1194},
                                           Size{1440, 900}, Size{3840, 2160}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
