// A game's detail in a landscape window too short for its card over the play row: the card stands
// beside the row, its middle level with the row's, at the narrowest size whose lines read, its
// texts inside the window and apart, and the row's buttons whole in it. It was a strip at the top
// left whose description, author and figures lay on one another, cut by the window's left edge,
// and Play or New Level ran past the right edge. Larger windows keep their layout (the detail's
// goldens hold it).
#include <string>
#include <vector>

#include "engine/app_tick.h"
#include "engine/button.h"
#include "golden_picture.h"
#include "journeys/journey.h"
#include "journeys/roll_home.h"
#include "layout_check.h"
#include "menus/card_face.h"
#include "menus/detail.h"
#include "menus/menu.h"

namespace {

using journey::Journey;

struct Size {
    int w, h;
};

// The card's three texts (description, author, figures): each shown whole inside the window,
// at legible letters and clear of the others; and every button of the detail's column whole
// inside the window.
void expect_card_and_row_inside(const layout_check::Dump &d, const char *description) {
    const layout_check::Element *texts[3] = {nullptr, nullptr, nullptr};
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "text" || !layout_check::shown(d, e)) continue;
        if (e.text.rfind(description, 0) == 0) texts[0] = &e;
        if (e.text.rfind("By ", 0) == 0) texts[1] = &e;
        if (e.text.find("Plays") != std::string::npos) texts[2] = &e;
    }
    ASSERT_TRUE(texts[0] && texts[1] && texts[2]) << d.name << ": the card's description, author or figures not shown";
    for (int i = 0; i < 3; i++) {
        const layout_check::Element &e = *texts[i];
        EXPECT_TRUE(e.x >= 0 && e.y >= 0 && e.x + e.w <= d.w && e.y + e.h <= d.h)
            << d.name << ": " << layout_check::describe(e) << " not inside the window";
        EXPECT_GE(e.letter, CARD_FACE_LETTER - 0.05f) << d.name << ": " << layout_check::describe(e);
        for (int k = i + 1; k < 3; k++)
            EXPECT_FALSE(layout_check::meets(e, *texts[k]))
                << d.name << ": " << layout_check::describe(e) << " on " << layout_check::describe(*texts[k]);
    }
    int buttons = 0;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "button" || e.fixed || !layout_check::shown(d, e)) continue;
        buttons++;
        EXPECT_TRUE(e.x >= 0 && e.y >= 0 && e.x + e.w <= d.w && e.y + e.h <= d.h)
            << d.name << ": " << layout_check::describe(e) << " not whole inside the window";
    }
    EXPECT_GT(buttons, 0) << d.name << ": no play row shown";
}

class ShortDetail : public ::testing::TestWithParam<Size> {};

TEST_P(ShortDetail, TheCardStandsBesideItsRowInsideTheWindow) {
    Size s = GetParam();
    std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    {
        // A first-world game's detail opened at this size: its card and Play.
        Journey j("short_detail");
        j.set_window(s.w, s.h);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_box(journey::ROLL_HOME, 110);
        j.capture("quest");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("quest", &d));
        EXPECT_EQ(d.state, APP_STATE_GAME) << size;
        expect_card_and_row_inside(d, "Steer the ball");
        if (s.w == 320) {
            int worst = 0;
            GoldenArea area;
            long off = golden_pixels_off(j.picture("quest"), 320, 240, "journey_short_detail_320.png",
                                         std::string(BLORVEX_SOURCE_DIR) + "/tests/journeys/golden/short_detail_320.png",
                                         journey::CHANNEL_OFF, &worst, &area);
            EXPECT_GE(off, 0);
            EXPECT_LE(off, journey::PIXELS_OFF) << off << " pixels off in x " << area.x0 << ".." << area.x1 << ", y "
                                                << area.y0 << ".." << area.y1 << " (worst " << worst << ")";
        }
    }
    {
        // A new own game's detail, the window made this small while it is open: its card and
        // New Level.
        Journey j("short_own");
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_BUILD), 80);
        j.tap_button(BUTTON_MESSAGE_BOX, 40);
        j.tap_button(MB_NEW_GAME, 120);
        j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 150);
        j.resize(s.w, s.h);
        j.wait(120);
        j.capture("own");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("own", &d));
        EXPECT_EQ(d.state, APP_STATE_GAME) << size;
        expect_card_and_row_inside(d, "A Blorvex game");
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortDetail, ::testing::Values(Size{320, 240}, Size{400, 240}, Size{480, 270}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
