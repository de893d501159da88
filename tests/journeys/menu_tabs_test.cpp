// Journey: from the intro through the five tabs by their buttons, with a game's detail opened from
// the Quest map and closed by the back key; every screen against its golden picture, and the
// ground's colour under each tab read from the same screenshots.
#include <cstdlib>

#include "journeys/journey.h"

namespace {

const float TAB_Y = 312;
const float TAB_X[5] = {176, 248, 320, 392, 464};
const char *const TAB_SHOTS[5] = {"you", "quest", "battle", "arcade", "build"};

class MenuTabs : public ::testing::Test {
  protected:
    static journey::Journey *j;
    static int status;

    static void SetUpTestSuite() {
        j = new journey::Journey("tabs");
        j->wait(200);  // the intro is over
        j->shot(TAB_SHOTS[0]);
        for (int t = 1; t < 5; t++) {
            j->tap(TAB_X[t], TAB_Y, 90);
            j->shot(TAB_SHOTS[t]);
            if (t == 1) {
                j->tap(320, 170, 90);  // the first world's game
                j->shot("quest_detail");
                j->back(80);
                j->shot("quest_closed");
            }
        }
        status = j->run();
    }
    static void TearDownTestSuite() {
        delete j;
        j = nullptr;
    }
};

journey::Journey *MenuTabs::j;
int MenuTabs::status;

TEST_F(MenuTabs, EveryTabShowsItsScreenAndAGameDetailOpensAndCloses) {
    ASSERT_EQ(status, 0) << j->err;
    j->check_shots();
}

// Bare ground in each screen, away from buttons, boxes and bands: You and Build share a colour
// family, but the You tab's ground above its header line (under the progress card) is drawn
// darker than below it; Battle has a lit seam below its arena, darker above it.
TEST_F(MenuTabs, TheGroundTakesTheColourOfEachTab) {
    ASSERT_EQ(status, 0) << j->err;
    struct Case {
        const char *shot;
        int x, y;
        int rgb[3];
    } cases[] = {
        {"you", 60, 60, {2, 157, 235}},      {"you", 600, 60, {2, 157, 235}},
        {"you", 600, 250, {0, 184, 255}},
        {"quest", 30, 60, {0, 218, 255}},    {"quest", 600, 100, {0, 218, 255}},
        {"battle", 20, 60, {59, 173, 235}},  {"battle", 620, 150, {71, 204, 255}},
        {"arcade", 60, 80, {190, 173, 255}}, {"arcade", 600, 60, {190, 173, 255}},
        {"build", 60, 220, {0, 184, 255}},   {"build", 600, 80, {0, 184, 255}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> p = j->picture(c.shot);
        ASSERT_EQ(p.size(), (size_t)journey::W * journey::H * 4);
        const uint8_t *px = &p[((size_t)c.y * journey::W + c.x) * 4];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(px[k], c.rgb[k], 6) << c.shot << " at " << c.x << "," << c.y << " channel " << k;
    }
}

}  // namespace
