// Paths the walker found broken, replayed step by step with the check that shows each fault.
#include <functional>
#include <string>

#include "engine/app_tick.h"
#include "engine/button.h"
#include "journeys/journey.h"
#include "journeys/editor_places.h"
#include "journeys/roll_home.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/reward.h"
#include "journeys/walker.h"
#include "world/gamefile.h"

namespace {

using journey::Journey;

// The layout check's faults of a dump but those of contrast: where things stand, whole and
// uncovered, which is what the paths below are about.
std::vector<std::string> placement_faults(const layout_check::Dump &d) {
    std::vector<std::string> out;
    for (const std::string &f : layout_check::check(d))
        if (f.find("has a contrast of") == std::string::npos) out.push_back(f);
    return out;
}

void expect_placed(Journey &j, const std::vector<std::string> &screens) {
    for (const std::string &s : screens) {
        layout_check::Dump d;
        if (j.load_layout(s, &d)) EXPECT_TRUE(placement_faults(d).empty()) << layout_check::join(placement_faults(d));
    }
}

// From the first start to the end of Roll Home's first level, won from the Quest tab.
void win_first_roll_home(Journey &j) {
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_button(DB_PLAY, 140);
    journey::roll_home(j, 0);
    j.wait(20);
}

// The player's saved progress changed by `edit` before the game starts.
void edit_progress(const std::string &docs, const std::function<void(cJSON *)> &edit) {
    cJSON *db = db_read_file((docs + "/db").c_str());
    ASSERT_NE(db, nullptr);
    edit(db);
    ASSERT_TRUE(db_write_file((docs + "/db").c_str(), db, 0));
    cJSON_Delete(db);
}

bool shows_text_starting(const layout_check::Dump &d, const std::string &start) {
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text.rfind(start, 0) == 0 && layout_check::shown(d, e)) return true;
    return false;
}

// Drags a column up slowly from (x, y): past the distance a drag takes to start, up a point a tick
// for `coarse` points until a text nears the counter bar, then a fifth of a point a tick across
// its edge for `fine` steps, each step's layout named "upN"; then the finger lifts.
void creep_up(Journey &j, float x, float y, int coarse, int fine) {
    j.touch(0, 1, x, y, 2);
    j.touch(0, 2, x, y - 30, 2);
    for (int i = 1; i <= coarse; i++) j.touch(0, 2, x, y - 30 - i, 1);
    y -= 30 + coarse;
    for (int i = 0; i < fine; i++) {
        j.touch(0, 2, x, y - 0.2f * i);
        j.layout("up" + std::to_string(i));
    }
    j.touch(0, 3, x, y - 0.2f * fine, 30);
}

// After the run: of creep_up's steps, how many show a text starting with `start`.
int creep_steps_showing(Journey &j, int fine, const std::string &start) {
    int seen = 0;
    for (int i = 0; i < fine; i++) {
        layout_check::Dump d;
        if (j.load_layout("up" + std::to_string(i), &d)) seen += shows_text_starting(d, start);
    }
    return seen;
}

// A counter's tap opens its tab with that tab's hint; the hint goes when the player moves on to
// another tab, as every tab's message does, instead of lying over the next tab's map or lists.
// The Battle tab is seen once first: its word about the connection comes on the first visit only.
TEST(WalkedPaths, ACountersHintGoesWithItsTab) {
    const struct {
        int counter, next_tab;
        const char *hint;
    } CASES[] = {{MB_CROWNS, MENU_TAB_QUEST, "Compete with other players"}, {MB_STARS, MENU_TAB_BATTLE, "Earn stars"}};
    for (const auto &c : CASES) {
        Journey j("hint");
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 90);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_button(c.counter, 60);
        j.layout("own_tab");
        j.tap_button(menu_tab_button(c.next_tab), 90);
        j.layout("next_tab");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump own, next;
        ASSERT_TRUE(j.load_layout("own_tab", &own) && j.load_layout("next_tab", &next));
        EXPECT_TRUE(shows_text_starting(own, c.hint)) << c.hint << " on its own tab";
        EXPECT_FALSE(shows_text_starting(next, c.hint)) << c.hint << " still shown on the next tab";
    }
}

// The Arcade tab opened at once in portrait: the day's card says "Loading..." while the tab slides
// in, and the list title under it stands clear of it as it does under the loaded card.
TEST(WalkedPaths, TheLoadingDayCardLeavesRoomForTheTitleUnderIt) {
    Journey j("loading");
    j.set_window(360, 780);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 34);
    j.layout("loading");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("loading", &d));
    EXPECT_TRUE(shows_text_starting(d, "Loading...")) << "the day's card before it has loaded";
    EXPECT_TRUE(shows_text_starting(d, "Top"));
}

// Two taps on the You tab's empty space hide the interface and bring the camera down to the
// progress card; a tap more rolls the credits through it. On 4:3 tablets the close view reaches
// past the card's lines: a line the screen's edge would cut fades out there instead, at rest and
// while the credits roll. On a narrow phone upright the close view shows the cards small and half
// off the screen: their lines keep to the smallest size a player reads and move in to lie whole
// on the screen.
TEST(WalkedPaths, TheHiddenInterfacesCloseUpCutsNoLine) {
    const int SIZES[][2] = {{1024, 768}, {1366, 1024}, {1280, 720}, {360, 780}};
    for (const auto &size : SIZES) {
        Journey j("hidden");
        j.set_window(size[0], size[1]);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
        float x = 0.9f * j.width, y = 0.2f * j.height;
        j.tap(x, y, 60);
        j.tap(x, y, 90);
        j.layout("hidden");
        j.tap(x, y, 300);
        j.layout("rolling");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump hidden, rolling;
        ASSERT_TRUE(j.load_layout("hidden", &hidden) && j.load_layout("rolling", &rolling));
        EXPECT_EQ(hidden.state, APP_STATE_HIDE_UI) << size[0] << "x" << size[1];
        EXPECT_EQ(rolling.state, APP_STATE_HIDE_UI) << size[0] << "x" << size[1];
        EXPECT_TRUE(shows_text_starting(hidden, "Blorscore")) << size[0] << "x" << size[1];
        EXPECT_TRUE(shows_text_starting(hidden, "Your Progress")) << size[0] << "x" << size[1];
    }
}

// The day's first level lost at its deadline and left by the back key: the return to the detail
// takes under a second, and then its Play stands shown and free to tap (the walker once stopped
// here on a 4:3 tablet, where a drag during the return had scrolled the play row away).
TEST(WalkedPaths, ADailyLevelLostAndLeftByBackOffersPlayAgain) {
    Journey j("daily_lost");
    j.set_window(1024, 768);
    j.wait(180);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 297);
    j.tap_box(journey::page_box(PAGE_DAILY, 0), 157);
    j.tap_button(DB_PLAY, 2154);  // no touch: the level is lost at its deadline
    j.layout("lost");
    j.back(60);
    j.layout("back");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump lost, back;
    ASSERT_TRUE(j.load_layout("lost", &lost) && j.load_layout("back", &back));
    EXPECT_EQ(lost.state, APP_STATE_PLAY_MENU);
    EXPECT_TRUE(shows_text_starting(lost, "Retry")) << "the level is lost";
    EXPECT_EQ(back.state, APP_STATE_GAME);
    const layout_check::Element *play = nullptr;
    for (const layout_check::Element &e : back.elements)
        if (e.kind == "button" && e.text == "Play" && layout_check::shown(back, e)) play = &e;
    ASSERT_NE(play, nullptr) << "no Play a second after the back key";
    EXPECT_GT(play->colour[3], 0.9f);
    EXPECT_TRUE(play->y >= 0 && play->y + play->h <= back.h);
}

// A played level of Coin Trail stands with its name up its strip; the detail's column dragged
// slowly down carries the tile under its play row, which rises over the tile's lower edge to stay
// in reach: the name is left out there instead of showing half under Play.
TEST(WalkedPaths, AStandingTilesNameGoesUnderNoPlayButton) {
    Journey j("standing_name");
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box("5D01F70D3373F2DD", 110);  // Coin Trail
    j.tap_button(DB_PLAY, 140);
    j.tap(40, 40, 60);  // the pause corner
    j.tap_button(BUTTON_PLAYMENU, 200);
    j.touch(0, 1, 434, 48, 2);
    for (int k = 1; k <= 30; k++) {
        j.touch(0, 2, 434, 48 + 4 * k, 2);
        j.layout("down" + std::to_string(k));
    }
    j.touch(0, 3, 434, 168, 30);
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    int named = 0;
    for (int k = 1; k <= 30; k++) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("down" + std::to_string(k), &d));
        named += shows_text_starting(d, "Shiny Path");
    }
    EXPECT_GT(named, 10) << "the standing tile's name shows while the row leaves it clear";
}

}  // namespace

// The Arcade tab scrolled until the milestones' "Collect" buttons reach the tab bar: a bonus not
// yet earned is a button waiting to become active, and it fades there as one, as the buttons
// around it do, instead of keeping its body while its label washes out on it.
TEST(WalkedPaths, AWaitingCollectButtonFadesAsOneAtTheTabBar) {
    Journey j("collect");
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90);
    j.drag_hold(320, 300, 320, 135, 8, 14, 90);
    j.layout("collect");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("collect", &d));
    int buttons = 0;
    for (const layout_check::Element &b : d.elements) {
        if (b.kind != "button" || b.text != "Collect") continue;
        buttons++;
        EXPECT_LT(b.colour[3], 1) << layout_check::describe(b) << " keeps its body at the bar";
        for (const layout_check::Element &t : d.elements)
            if (t.kind == "text" && t.text == "Collect" && layout_check::contains(b, t))
                EXPECT_NEAR(t.colour[3], b.colour[3], 0.01f) << layout_check::describe(t);
    }
    EXPECT_EQ(buttons, 3);
}

// The Arcade tab on a small landscape screen, its column dragged up slowly until the milestone
// titles pass under the counter bar: a title fades by the line it is drawn on, and is gone before
// it meets the counters.
TEST(WalkedPaths, TheMilestoneTitlesFadeBeforeTheCounterBar) {
    Journey j("milestones");
    j.set_window(568, 320);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);  // the word about the connection
    j.drag_hold(300, 220, 300, 40.56, 20, 30, 60);
    j.drag_hold(300, 200, 300, 111.76, 20, 30, 60);
    // Up until the titles near the bar, then slowly across its edge.
    creep_up(j, 300, 160, 26, 60);
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    int seen = creep_steps_showing(j, 60, "Streak");
    EXPECT_GT(seen, 0) << "the titles never came into the band";
    EXPECT_LT(seen, 60) << "the titles never reached the counter bar";
}

// The Arcade tab on a wide phone, its column dragged up slowly until the day card's line passes
// under the counter bar while the card stays: the line on the card is read or gone, never washed
// out on it (where the column could come to rest).
TEST(WalkedPaths, TheDayCardsLineIsReadOrGoneAtTheCounterBar) {
    Journey j("day_line");
    j.set_window(780, 360);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);  // the word about the connection
    // Up until the line nears the bar, then slowly across its edge.
    const int STEPS = 80;
    creep_up(j, 390, 280, 72, STEPS);
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    int seen = creep_steps_showing(j, STEPS, "Complete levels");
    EXPECT_GT(seen, 0) << "the line never came into the band";
    EXPECT_LT(seen, STEPS) << "the line never reached the counter bar";
}

// After a won level the progress bar runs under the counters, where a message comes in over it
// (a counter tapped): at the level end and back on the Quest tab. A tap on the message takes it
// away and reaches nothing beneath it: the screen stays as it was, the bar went on untouched.
TEST(WalkedPaths, AMessageOverTheProgressBarGoesAtATapThatReachesNothingBeneath) {
    struct Size {
        int w, h;
    };
    for (Size s : {Size{568, 320}, Size{1280, 720}}) {
        std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(size);
        Journey j("message_over_bar");
        j.set_window(s.w, s.h);
        win_first_roll_home(j);
        const char *screens[] = {"level_end", "quest_tab"};
        for (const char *screen : screens) {
            if (screen == screens[1]) {
                j.tap_button(BUTTON_PLAYMENU, 120);
                j.tap_button(BUTTON_BACK, 60);
            }
            j.tap_button(REWARD_STARS, 25);
            j.layout(std::string(screen) + "_message");
            j.tap_button(BUTTON_MESSAGE_BOX, 30);
            j.layout(std::string(screen) + "_tapped");
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        for (const char *screen : screens) {
            SCOPED_TRACE(screen);
            layout_check::Dump before, after;
            ASSERT_TRUE(j.load_layout(std::string(screen) + "_message", &before));
            ASSERT_TRUE(j.load_layout(std::string(screen) + "_tapped", &after));
            // The box and the bar, and what else the screen shows as buttons.
            auto parts = [](const layout_check::Dump &d, const layout_check::Element **box,
                            const layout_check::Element **bar) {
                std::vector<std::string> rest;
                for (const layout_check::Element &e : d.elements) {
                    if (e.kind != "button") continue;
                    // The bar takes touches also while it is still faded in.
                    if (e.text.find("World") != std::string::npos) *bar = &e;
                    else if (!layout_check::shown(d, e)) continue;
                    else if (e.text.find("stars") != std::string::npos) *box = &e;
                    else rest.push_back(e.text);
                }
                return rest;
            };
            const layout_check::Element *box = nullptr, *bar = nullptr, *box_after = nullptr, *bar_after = nullptr;
            std::vector<std::string> rest_before = parts(before, &box, &bar), rest_after = parts(after, &box_after,
                                                                                              &bar_after);
            ASSERT_TRUE(box && bar) << "no message over a progress bar";
            float x = box->x + box->w / 2, y = box->y + box->h / 2;  // where the tap went
            ASSERT_TRUE(x > bar->x && x < bar->x + bar->w && y > bar->y && y < bar->y + bar->h)
                << "the tap at the message's middle misses the bar under it: " << layout_check::describe(*bar);
            EXPECT_FALSE(box_after) << "the message stays after a tap on it";
            EXPECT_TRUE(bar_after) << "the bar went with the tap";
            EXPECT_EQ(after.state, before.state);
            EXPECT_EQ(rest_after, rest_before);
        }
    }
}

// A message comes in (the arena's lock, tapped on the Battle tab) and stays on the You tab, where
// two taps on the empty space hide the interface under it, or the back key asks whether to leave
// the game. A tap on the message takes it away, as it does over the menu, and the screen under it
// stays as it was: the tap was the message's own (seeds 1002 at 2234x960 and 1011 at 654x384).
TEST(WalkedPaths, AMessageOverTheHiddenInterfaceOrTheExitQuestionGoesAtATap) {
    const struct {
        const char *name;
        int state;
    } CASES[] = {{"hidden", APP_STATE_HIDE_UI}, {"exit", APP_STATE_EXIT_CONFIRM}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.name);
        Journey j("message_over_" + std::string(c.name));
        j.set_window(1280, 720);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 90);
        j.tap_button(8, 40);  // the arena's title
        j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
        j.layout("message");
        if (c.state == APP_STATE_HIDE_UI) {
            j.tap(1150, 160, 20);
            j.tap(1150, 160, 90);
        } else {
            j.back(60);
        }
        j.layout("under");
        j.tap_button(BUTTON_MESSAGE_BOX, 40);
        j.layout("tapped");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump message, under, tapped;
        ASSERT_TRUE(j.load_layout("message", &message));
        ASSERT_TRUE(j.load_layout("under", &under));
        ASSERT_TRUE(j.load_layout("tapped", &tapped));
        const char *text = "Earn 100 more crowns";
        ASSERT_TRUE(shows_text_starting(message, text)) << "no message on the You tab";
        ASSERT_EQ(under.state, c.state);
        ASSERT_TRUE(shows_text_starting(under, text)) << "the message went before the tap";
        EXPECT_FALSE(shows_text_starting(tapped, text)) << "the message stays after a tap on it";
        EXPECT_EQ(tapped.state, c.state) << "the tap on the message reached the screen under it";
    }
}

// A message over a column that still glides from a fling: the Arcade tab's word about the
// connection, the stars' hint on a challenge's detail, and the Battle tab's word about the
// connection on a small landscape screen, its column flung down from the tab bar (the walker's seed
// 4100 at 607x320). A tap on the message takes it away, as when the column stands still, instead
// of only catching the column under it.
TEST(WalkedPaths, AMessageOverAGlidingColumnGoesAtATap) {
    const struct {
        const char *name, *text;
        int tab, w, h;
        bool detail;
        float from, to;  // the fling, in screen heights
    } CASES[] = {{"menu", "The game lists need an internet", MENU_TAB_ARCADE, journey::W, journey::H, false, 0.85f, 0.45f},
                 {"detail", "Play games in Quest", MENU_TAB_ARCADE, journey::W, journey::H, true, 0.85f, 0.45f},
                 {"battle", "Battles need an internet", MENU_TAB_BATTLE, 607, 320, false, 0.85f, 1.45f}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.name);
        Journey j("message_over_gliding_" + std::string(c.name));
        j.set_window(c.w, c.h);
        j.wait(200);
        j.tap_button(menu_tab_button(c.tab), 90);
        if (c.detail) {
            j.tap_button(BUTTON_MESSAGE_BOX, 40);
            j.tap_box(journey::page_box(PAGE_DAILY, 0), 110);
            j.tap_button(MB_STARS, 40);
        }
        j.layout("message");
        // Flung: the finger lifts while it moves, and the column glides on.
        float x = j.width * 0.7f;
        j.drag(x, j.height * c.from, x, j.height * c.to, 8, 3);
        j.layout("gliding");
        j.tap_button(BUTTON_MESSAGE_BOX, 40);
        j.layout("tapped");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump message, gliding, tapped;
        ASSERT_TRUE(j.load_layout("message", &message));
        ASSERT_TRUE(j.load_layout("gliding", &gliding));
        ASSERT_TRUE(j.load_layout("tapped", &tapped));
        ASSERT_TRUE(shows_text_starting(message, c.text)) << "no message";
        ASSERT_TRUE(shows_text_starting(gliding, c.text)) << "the message went with the fling";
        EXPECT_FALSE(shows_text_starting(tapped, c.text)) << "the message stays after a tap on it";
        EXPECT_EQ(tapped.state, c.detail ? APP_STATE_GAME : APP_STATE_MENU);
    }
}

// The bridge to the third world repaired on the map: the Arcade tab's hint comes up over the tab
// bar, where the second world's name and progress stand low on the screen (seeds 2009 at 1192x869
// and 3000 at 1560x996, e-mail). A label never lies under the hint's plate: it fades there as under
// the bar. A game of the world opened, the tab bar slides away under the detail's toolbar and the
// hint goes with it, instead of lying under the toolbar's buttons (seed 10005 at 345x590).
TEST(WalkedPaths, TheMapsLabelsAndTheDetailKeepClearOfTheTabHint) {
    for (auto size : {std::pair<int, int>{1192, 869}, {1560, 996}, {345, 590}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        Journey j("hint_over_map");
        j.set_window(size.first, size.second);
        walker::seed_worlds(j.docs, 2);
        std::string game;
        edit_progress(j.docs, [&](cJSON *db) {
            db_set_number(db, "uwu", journey::CLOCK - 60);
            // A game of the second world that the first has not (a box is found by its id).
            cJSON *worlds = cJSON_GetObjectItem(db, "w");
            for (cJSON *g = cJSON_GetArrayItem(worlds, 1)->child; g && game.empty(); g = g->next)
                if (!cJSON_GetObjectItem(cJSON_GetArrayItem(worlds, 0), g->string)) game = g->string;
        });
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_button(4, 200);  // Done!: the repair and its hint
        for (int k = 0; k < 3; k++) {
            j.layout("repaired" + std::to_string(k));
            j.wait(60);
        }
        j.tap_box(game, 120);
        j.layout("detail");
        ASSERT_EQ(j.run(), 0) << j.err;
        expect_placed(j, {"repaired0", "repaired1", "repaired2", "detail"});
        layout_check::Dump repaired, detail;
        ASSERT_TRUE(j.load_layout("repaired2", &repaired) && j.load_layout("detail", &detail));
        EXPECT_TRUE(shows_text_starting(repaired, "Arcade")) << "no hint after the repair";
        EXPECT_EQ(detail.state, APP_STATE_GAME);
    }
}

// A level won and the Quest tab back, the world's progress bar running below the counters: the
// map dragged down and up step by step carries the next world's name and progress line and the
// card on the bridge ahead (its star need) through the bar, where each fades instead of lying half
// under it (seeds 3005 at 390x844, 3101 at 1262x930 and 4109 at 1752x828).
TEST(WalkedPaths, TheMapFadesUnderTheProgressBar) {
    for (auto size : {std::pair<int, int>{390, 844}, {1262, 930}, {1752, 828}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        Journey j("map_under_bar");
        j.set_window(size.first, size.second);
        win_first_roll_home(j);
        j.tap_button(BUTTON_PLAYMENU, 120);
        j.tap_button(BUTTON_BACK, 60);
        j.layout("back");
        // Down, the next world's labels and the card coming out from under the counters, and up
        // again.
        float x = j.width * 0.3f;
        for (int k = 0; k < 14; k++) {
            float from = j.height * (k < 7 ? 0.45f : 0.55f), to = j.height * (k < 7 ? 0.55f : 0.45f);
            j.drag_hold(x, from, x, to, 6, 12, 0);
            j.layout("step" + std::to_string(k));
            j.wait(8);
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        // Judged where the bar stands still: sliding in or out it passes the screen's edge.
        int under_bar = 0;
        for (int k = -1; k < 14; k++) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout(k < 0 ? "back" : "step" + std::to_string(k), &d));
            const layout_check::Element *bar = nullptr;
            for (const layout_check::Element &e : d.elements)
                if (e.kind == "button" && e.text.find(":  ") != std::string::npos) bar = &e;
            if (bar && (bar->x < 0 || bar->x + bar->w > d.w)) continue;
            if (bar) under_bar++;
            EXPECT_TRUE(placement_faults(d).empty()) << layout_check::join(placement_faults(d));
        }
        EXPECT_GT(under_bar, 4) << "the bar was gone before the map was dragged";
    }
}

// A start on a day whose challenges are all done: the day's card is laid out before the counts are
// read, with its box, and again once they are, short, with "Notify me" and without a box. The box
// placed first goes with it instead of standing on the short card under "Notify me" (seed 30000 at
// 988x475, world 3), its author over the card's line (seed 10003 at 484x1098, own games).
TEST(WalkedPaths, ADayFoundDoneAtTheStartShowsNoBoxOnItsCard) {
    for (auto size : {std::pair<int, int>{988, 475}, {484, 1098}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        Journey j("day_done");
        j.set_window(size.first, size.second);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 120);
        j.layout("first");
        ASSERT_EQ(j.run(), 0) << j.err;  // the day's record
        edit_progress(j.docs, [](cJSON *db) {
            cJSON *day = cJSON_GetObjectItem(db, "c")->child;
            ASSERT_TRUE(day && day->child);
            for (cJSON *item = day->child->child; item; item = item->next) db_set_number(item, "d", 1);
        });
        j.restart();
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 120);
        j.layout("arcade");
        ASSERT_EQ(j.run(), 0) << j.err;
        expect_placed(j, {"arcade"});
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("arcade", &d));
        EXPECT_TRUE(shows_text_starting(d, "Notify me")) << "the day is not done";
        EXPECT_FALSE(shows_text_starting(d, "Daily Box")) << "the day's box stands on the done card";
        EXPECT_FALSE(shows_text_starting(d, "Tilly")) << "the box's author shows on the done card";
    }
}

// A message stays over the You tab ("Empty Nickname :(", a nickname set empty) while the player
// turns moderation on: the moderator's question opens over the screen and the message goes, as
// it does when the sign-out question opens, instead of staying where no tap reaches it (seeds 3101
// at 1262x930 and 50007 at 525x1146).
TEST(WalkedPaths, TheModeratorsQuestionTakesTheMessageAway) {
    Journey j("disclaimer");
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
    for (int i = 0; i < 3; i++) j.drag_hold(320, 300, 320, 60, 8, 14, 40);
    j.tap_text("Set Your Nickname", 60);
    j.layout("told");
    j.drag_hold(320, 300, 320, 120, 8, 14, 60);  // Moderate up into view, clear of the message
    j.layout("moved");
    j.tap_button(MB_MODERATE, 40);
    j.layout("asked");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump told, asked;
    ASSERT_TRUE(j.load_layout("told", &told) && j.load_layout("asked", &asked));
    ASSERT_TRUE(shows_text_starting(told, "Empty Nickname")) << "no message to begin with";
    EXPECT_EQ(asked.state, APP_STATE_MODERATOR_DISCLAIMER);
    EXPECT_FALSE(shows_text_starting(asked, "Empty Nickname")) << "the message stays over the question";
}

// A message shown (`text`), a move begun (`move`, in state `moving` a few ticks on) and a tap on the
// message: it goes, and `settle` ticks on the screen stands in state `after`; `tapped` is that screen.
// With `held`, the finger stays down that many ticks, and lifts once the screen has come to `after`.
static void tap_message_while_moving(Journey &j, const char *text, const std::function<void()> &move, int moving,
                                     int settle, int after, layout_check::Dump *tapped, int held = 0) {
    j.layout("message");
    move();
    j.layout("moving");
    if (held) {
        j.press_button(BUTTON_MESSAGE_BOX, held);
        j.layout("held");
        j.lift_button(BUTTON_MESSAGE_BOX, settle);
    } else {
        j.tap_button(BUTTON_MESSAGE_BOX, settle);
    }
    j.layout("tapped");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump message, during;
    ASSERT_TRUE(j.load_layout("message", &message) && j.load_layout("moving", &during) &&
                j.load_layout("tapped", tapped));
    ASSERT_TRUE(shows_text_starting(message, text)) << "no message to begin with";
    ASSERT_EQ(during.state, moving);
    if (held) {
        layout_check::Dump lifting;
        ASSERT_TRUE(j.load_layout("held", &lifting));
        ASSERT_EQ(lifting.state, after) << "the finger lifts on another tick than the screen's first";
    }
    ASSERT_TRUE(shows_text_starting(during, text)) << "the message went before the tap";
    EXPECT_FALSE(shows_text_starting(*tapped, text)) << "the message stays after a tap on it";
    EXPECT_EQ(tapped->state, after);
}

// A counter's message over a game's detail, and the back key or a level's tile tapped: a tap on the
// message while the detail closes, or while the tile turns to stand, takes the message away, as
// over the menu or the standing detail, instead of staying once the menu or the detail stands
// (seeds 50021 at 1064x502 and 60208 at 718x1465, world 40). So does a finger that comes down on
// it then and lifts on the first tick the menu or the detail stands (seed 92033 at 960x1364).
TEST(WalkedPaths, AMessageOverAClosingDetailOrATurningTileGoesAtATap) {
    const struct {
        const char *name;
        int w, h, moving, settle, after, held;
    } CASES[] = {{"closing", 1064, 502, APP_STATE_CLOSE_DETAIL, 90, APP_STATE_MENU, 0},
                 {"turning", 390, 844, APP_STATE_ZOOM_LEVEL, 60, APP_STATE_GAME, 0},
                 {"lifted_after_closing", 960, 1364, APP_STATE_CLOSE_DETAIL, 60, APP_STATE_MENU, 7},
                 {"lifted_after_turning", 390, 844, APP_STATE_ZOOM_LEVEL, 60, APP_STATE_GAME, 21}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.name);
        Journey j("message_over_" + std::string(c.name));
        j.set_window(c.w, c.h);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_box(journey::ROLL_HOME, 110);
        j.tap_button(MB_GEMS, 40);
        layout_check::Dump tapped;
        auto move = [&] {
            if (c.moving == APP_STATE_CLOSE_DETAIL) j.back(20);
            else j.tap_text("2. Long Way", 8);
        };
        tap_message_while_moving(j, "Spend gems", move, c.moving, c.settle, c.after, &tapped, c.held);
        if (HasFatalFailure()) return;
        if (c.after == APP_STATE_GAME) EXPECT_TRUE(shows_text_starting(tapped, "Play")) << "the second level's play row";
    }
}

// A message over the map (the bridge's price tapped, late in the quest) and a game's box tapped: a
// tap on the message while the detail opens takes it away, as once the detail stands (seed 7105 at
// 1092x508, world 40).
TEST(WalkedPaths, AMessageOverAnOpeningDetailGoesAtATap) {
    Journey j("message_over_opening");
    j.set_window(1092, 508);
    walker::seed_worlds(j.docs, 40, 3);
    std::string game;
    edit_progress(j.docs, [&](cJSON *db) {
        cJSON *island = cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), 39);
        game = island->child->string;
    });
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.drag_hold(546, 150, 546, 350, 8, 14, 40);  // the bridge ahead down into view
    j.tap_button(6, 40);  // the price beside Now!
    layout_check::Dump detail;
    tap_message_while_moving(j, "Use gems", [&] { j.tap_box(game, 8); }, APP_STATE_OPEN_DETAIL, 90, APP_STATE_GAME,
                             &detail);
}

// A counter's message read on a game's detail, and Play tapped: the level hides the message, and a
// turn of the device in the level, or on the play menu after it, does not bring it back over a
// screen that takes no tap on it (seed 1021, 1223x2167 turned to 2167x1223).
TEST(WalkedPaths, AMessageLeftOnTheDetailStaysGoneWhenTheDeviceTurns) {
    Journey j("message_turned_in_level");
    j.set_window(1223, 2167);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_button(MB_GEMS, 40);
    j.layout("told");
    j.tap_button(DB_PLAY, 140);
    j.resize(2167, 1223);
    j.wait(30);
    j.layout("playing");
    j.back(160);
    j.resize(1223, 2167);
    j.wait(30);
    j.layout("paused");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump told, playing, paused;
    ASSERT_TRUE(j.load_layout("told", &told) && j.load_layout("playing", &playing) && j.load_layout("paused", &paused));
    ASSERT_TRUE(shows_text_starting(told, "Spend gems")) << "no message to begin with";
    EXPECT_FALSE(shows_text_starting(playing, "Spend gems")) << "the turn brought the message back over the level";
    EXPECT_EQ(paused.state, APP_STATE_PLAY_MENU);
    EXPECT_FALSE(shows_text_starting(paused, "Spend gems")) << "the turn brought the message back over the play menu";
}

// A shipped game copied in as one of the player's own, under `id` (not a shipped id, so that it
// can be removed and published).
void copy_own_game(const std::string &docs, const char *from, const std::string &id) {
    util_make_dir((docs + "/created").c_str());
    util_copy_file((std::string(BLORVEX_BUILD_DIR) + "/assets/games/" + from).c_str(),
                   (docs + "/created/" + id).c_str());
}

// From the first start to the Build tab, its word about the connection tapped away.
void open_build_tab(Journey &j) {
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 120);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);  // the word about the connection
}

// An own game's detail, the gems' counter tapped and then Remove: a tap on the counter's message
// over the question takes the message away and leaves the question to be answered; Cancel then
// goes back to the detail (seed 83000 at 1614x2423).
TEST(WalkedPaths, AMessageOverTheRemoveQuestionGoesAtATap) {
    Journey j("message_over_question");
    j.set_window(1614, 2423);
    copy_own_game(j.docs, "5D01F6F45B7C4B73", "6B215FD8A4A00939");
    open_build_tab(j);
    j.tap_box("6B215FD8A4A00939", 120);
    j.tap_button(MB_GEMS, 40);
    layout_check::Dump asked;
    tap_message_while_moving(j, "Spend gems", [&] { j.tap_button(DB_REMOVE, 8); }, APP_STATE_REMOVE_CONFIRM, 30,
                             APP_STATE_REMOVE_CONFIRM, &asked);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shows_text_starting(asked, "Remove game?")) << "the tap on the message answered the question";
}

// An own game's level selected (Edit) and the column pulled down until its play row lies under the
// toolbar, then Remove and Cancel: the question leaves the detail as it stood, the row still where
// the drag put it, and a drag back up brings the row into reach (seed 83008 at 1997x912).
TEST(WalkedPaths, ACancelledQuestionLeavesTheDetailAsItStood) {
    Journey j("question_over_dragged_detail");
    j.set_window(1997, 912);
    copy_own_game(j.docs, "5D01F6F45B7C4B73", "6B215FC14B327953");
    float x = j.width * 0.6f, top = j.height * 0.5f, bottom = j.height * 0.96f;
    open_build_tab(j);
    j.tap_box("6B215FC14B327953", 120);
    j.tap_button(DB_EDIT, 90);  // selects the first level
    j.layout("selected");
    j.drag(x, top, x, bottom, 9, 60);
    j.layout("dragged");
    j.tap_button(DB_REMOVE, 40);
    j.layout("asked");
    j.tap_button(BUTTON_CANCEL, 60);
    j.layout("cancelled");
    j.drag(x, bottom, x, top, 9, 60);
    j.layout("back");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump selected, dragged, asked, cancelled, back;
    ASSERT_TRUE(j.load_layout("selected", &selected) && j.load_layout("dragged", &dragged) &&
                j.load_layout("asked", &asked) && j.load_layout("cancelled", &cancelled) && j.load_layout("back", &back));
    ASSERT_TRUE(shows_text_starting(selected, "Play")) << "no play row under the selected level";
    ASSERT_FALSE(shows_text_starting(dragged, "Play")) << "the drag left the play row in view";
    ASSERT_EQ(asked.state, APP_STATE_REMOVE_CONFIRM);
    EXPECT_TRUE(shows_text_starting(asked, "Remove level?"));
    EXPECT_EQ(cancelled.state, APP_STATE_GAME);
    // The detail's texts where the drag left them, give or take the last point of its glide.
    auto texts = [](const layout_check::Dump &d) {
        std::vector<const layout_check::Element *> out;
        for (const layout_check::Element &e : d.elements)
            if (e.kind == "text" && layout_check::shown(d, e)) out.push_back(&e);
        return out;
    };
    auto before = texts(dragged), after = texts(cancelled);
    ASSERT_EQ(after.size(), before.size()) << "the question changed what the detail shows";
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(after[i]->text, before[i]->text);
        EXPECT_NEAR(after[i]->y, before[i]->y, 2) << "the question moved '" << before[i]->text << "'";
    }
    EXPECT_EQ(back.state, APP_STATE_GAME);
    EXPECT_TRUE(shows_text_starting(back, "Play")) << "the play row stays out of reach";
}

// Four own games on the Build tab, the row running past the screen's side (seed 30041 at 847x614),
// and the row dragged slowly sideways until its boxes pass both sides: a name, badge or author on
// a box fades as it nears the side, instead of standing cut by it (seed 30040 at 2288x1503).
// An own game's first level renamed with one long typed word and chosen on a small phone: its
// name up the standing tile's strip is cut with "..." in letters a player reads, instead of
// shrunk to 5 points to fit (seed 90043 at 480x320; seed 20058 at 612x323, where the cut line ran
// past the strip by the gap before its dots and the whole name was shrunk again).
TEST(WalkedPaths, ALongTypedLevelNameIsCutOnTheStandingTile) {
    const struct {
        int w, h;
        const char *name;
    } CASES[] = {{480, 320, "R26tqb07f3mvd2rr"}, {612, 323, "Qmai9vo4ulbqfyls"}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.name);
        Journey j("long_level_name");
        j.set_window(c.w, c.h);
        copy_own_game(j.docs, "5D01F6F45B7C4B73", "6B215FC14B327953");
        ASSERT_GT(gamefile_rename_level((j.docs + "/created/6B215FC14B327953").c_str(), 0, c.name), 0);
        open_build_tab(j);
        j.tap_box("6B215FC14B327953", 120);
        j.tap_button(DB_EDIT, 90);  // selects the first level
        j.layout("standing");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("standing", &d));
        EXPECT_EQ(d.state, APP_STATE_GAME);
        EXPECT_TRUE(shows_text_starting(d, std::string(c.name, 3))) << "the level's name is not on its tile";
        j.check_layouts();
    }
}

// Four shipped games copied in as the player's own, never played: each box wears "NEW".
void four_own_games(const std::string &docs) {
    const char *FROM[] = {"5D01F6F45B7C4B73", "5D01F70D3373F2DD", "5D03E972F47AE146", "5D05312108F5C28C"};
    for (int k = 0; k < 4; k++) copy_own_game(docs, FROM[k], "00000000000000D" + std::to_string(k + 1));
}

TEST(WalkedPaths, BoxLabelsFadeAtTheScreensSide) {
    Journey j("box_labels_at_side");
    j.set_window(847, 614);
    four_own_games(j.docs);
    open_build_tab(j);
    j.layout("row");
    // Left along the row, its first box out past the left side and the last one in from the right.
    std::vector<std::string> steps = {"row"};
    float y = 320;
    j.touch(0, 1, 640, y, 2);
    for (int k = 1; k <= 50; k++) {
        j.touch(0, 2, 640 - 10 * k, y, 1);
        steps.push_back("left" + std::to_string(k));
        j.layout(steps.back());
    }
    j.touch(0, 3, 140, y, 30);
    ASSERT_EQ(j.run(), 0) << j.err;
    expect_placed(j, steps);
    // The row did move: the first box's name went out past the left side.
    layout_check::Dump row, last;
    ASSERT_TRUE(j.load_layout("row", &row) && j.load_layout(steps.back(), &last));
    EXPECT_TRUE(shows_text_starting(row, "Coin Trail"));
    EXPECT_FALSE(shows_text_starting(last, "Coin Trail"));
}

// The Projects row at rest on a laptop, its fourth box running past the screen's right side: the
// box's "NEW" fades there, as its name does, instead of standing cut by the edge (seed 30008 at
// 1366x768).
TEST(WalkedPaths, ABadgeOnABoxPastTheScreensSideFades) {
    Journey j("badge_at_side");
    j.set_window(1366, 768);
    four_own_games(j.docs);
    open_build_tab(j);
    j.wait(30);
    j.layout("row");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump row;
    ASSERT_TRUE(j.load_layout("row", &row));
    ASSERT_TRUE(shows_text_starting(row, "NEW")) << "no badge on the boxes in view";
    expect_placed(j, {"row"});
}

// A quest game shared from its detail, the message of where the share went over it, and the
// column pulled down past its top and let go: a tap on the message while the column springs back
// takes it away, instead of catching the column (seeds 10045 at 800x1280, 10047 at 2178x999 and
// 10052 at 905x626).
TEST(WalkedPaths, AMessageOverADetailSpringingBackGoesAtATap) {
    Journey j("message_over_spring");
    j.set_window(800, 1280);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_text("Share", 200);
    layout_check::Dump tapped;
    float x = j.width * 0.5f;
    tap_message_while_moving(
        j, "Shared!", [&] { j.drag_hold(x, j.height * 0.1f, x, j.height * 0.65f, 12, 20, 28); }, APP_STATE_GAME, 60,
        APP_STATE_GAME, &tapped);
}

// An own game renamed on a tall phone: the name typed grows on the game's box, which stands at the
// screen's side in the menu behind the detail, until the name reaches past the side; it fades
// there, as on the menu, instead of standing cut by the edge, now under the detail's backdrop and
// in sight once the backdrop fades (seed 10008 at 748x1444).
TEST(WalkedPaths, ANameTypedOnABoxAtTheScreensSideFades) {
    Journey j("rename_at_side");
    j.set_window(748, 1444);
    walker::seed_games(j.docs);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 120);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);
    j.tap_box("00000000000000D2", 160);  // Coin Trail 1
    j.tap(j.width * 0.52f, j.height * 0.373f, 60);  // its title on the card
    j.layout("renaming");
    std::vector<std::string> typed;
    for (const char *key : {"w", "m", "w", "m"}) {
        j.tap_text(key, 10);
        typed.push_back(std::string("typed_") + key + std::to_string(typed.size()));
        j.layout(typed.back());
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    expect_placed(j, typed);
    layout_check::Dump renaming;
    ASSERT_TRUE(j.load_layout("renaming", &renaming));
    ASSERT_EQ(renaming.state, APP_STATE_RENAME_GAME);
    int labels = 0;
    for (const std::string &name : typed) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout(name, &d));
        // The box's name, however much of the screen lies over it, wherever it is drawn at all.
        for (const layout_check::Element &e : d.elements) {
            if (e.kind != "text" || e.text.rfind("Coin Trail 1", 0) != 0 || e.colour[3] < layout_check::SHOWN_ALPHA)
                continue;
            labels++;
            EXPECT_TRUE(e.x >= -layout_check::SLACK && e.x + e.w <= d.w + layout_check::SLACK)
                << name << ": " << layout_check::describe(e) << " is cut by the screen's side";
        }
    }
    EXPECT_GE(labels, 4) << "the card's title as typed";
}

namespace {

// The texts of a dump a piece flying across the screen named `piece` lies over.
std::vector<std::string> texts_flown_over(const layout_check::Dump &d, const std::string &piece) {
    std::vector<std::string> out;
    for (const layout_check::Element &e : d.elements)
        for (const layout_check::Element &p : d.elements)
            if (e.kind == "text" && layout_check::shown(d, e) && p.flying && p.text == piece && p.order > e.order &&
                layout_check::meets(p, e)) {
                out.push_back(e.text);
                break;
            }
    return out;
}

// Plays level `level` of quest game `game` (Play just tapped) with the touches its plan wins by,
// laid on this screen as the walker lays them. The frame of each tick in `dumps` (from the start,
// in order) is dumped as "TICK".
void win_by_plan(Journey &j, int game, int level, const std::vector<int> &dumps) {
    const LevelPlan &p = quest_game(game).levels[level];
    int start = j.tick;
    size_t next_dump = 0;
    auto dump_until = [&](int tick) {
        for (; next_dump < dumps.size() && dumps[next_dump] < tick; next_dump++) {
            j.tick = start + dumps[next_dump];
            j.layout(std::to_string(dumps[next_dump]));
        }
    };
    for (const ReplayEvent &e : walker::winning_touches(p, (float)j.width, (float)j.height)) {
        dump_until(e.tick);
        j.tick = start + e.tick;
        j.touch(0, e.state, e.x, e.y);
    }
    dump_until(INT32_MAX);
    j.tick = std::max(j.tick, start + design_tick_limit(p) + 1);
}

// Frames from tick `from` to `to`, every fifth with the frame two ticks before it: the walker
// tells a still screen by the two.
std::vector<int> looks(int from, int to) {
    std::vector<int> out;
    for (int k = from + 2; k <= to; k += 5) out.insert(out.end(), {k - 2, k});
    return out;
}

// The frames of `looks` judged as the walker judges them: where the texts and buttons stand as
// they did two ticks before, by the whole layout check. Returns how many such frames show a text
// each piece named in `pieces` flies over.
std::vector<int> judge_still_frames(Journey &j, const std::vector<int> &dumps, const std::vector<std::string> &pieces) {
    std::vector<int> flown_over(pieces.size());
    int still = 0;
    for (size_t i = 0; i + 1 < dumps.size(); i += 2) {
        layout_check::Dump before, d;
        if (!j.load_layout(std::to_string(dumps[i]), &before) || !j.load_layout(std::to_string(dumps[i + 1]), &d)) {
            ADD_FAILURE() << "no layout at " << dumps[i + 1];
            break;
        }
        if (walker::still_key(before) != walker::still_key(d)) continue;
        still++;
        for (size_t p = 0; p < pieces.size(); p++) flown_over[p] += !texts_flown_over(d, pieces[p]).empty();
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
    }
    EXPECT_GT(still, 0) << "never a still frame";
    return flown_over;
}

}  // namespace

// A won level's coins fly from their line up to the coins counter, across its figure, and the
// confetti falls over the counters; a bridge repaired on the map throws confetti over them too.
// Whatever flies over a figure passes: the figure stands on its counter, grey on white, and is not
// judged by the coin or the paper square over it (seeds 70010 at 510x326 and 70122 at 556x744, a
// new player winning; 70025 at 1920x1200, the third world's bridge repaired).
TEST(WalkedPaths, CoinsAndConfettiFlyingOverTheCountersPassOverTheirFigures) {
    {
        Journey j("coins_over_counter");
        j.set_window(556, 744);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_box(quest_game(0).id, 110);  // Coin Trail
        j.tap_button(DB_PLAY, 140);
        std::vector<int> dumps = looks(200, 300);
        win_by_plan(j, 0, 0, dumps);
        ASSERT_EQ(j.run(), 0) << j.err;
        std::vector<int> flown = judge_still_frames(j, dumps, {"icon 546", "confetti"});
        EXPECT_GT(flown[0], 0) << "no coin flew over a text";
        EXPECT_GT(flown[1], 0) << "no confetti fell over a text";
    }
    Journey j("confetti_over_counter");
    j.set_window(1920, 1200);
    walker::seed_worlds(j.docs, 3);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_text("Repair!", 0);  // the bridge sinks and comes up whole under confetti
    int start = j.tick;
    std::vector<int> dumps = looks(60, 150);
    for (int k : dumps) {
        j.tick = start + k;
        j.layout(std::to_string(k));
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    EXPECT_GT(judge_still_frames(j, dumps, {"confetti"})[0], 0) << "no confetti fell over a text";
}

// The third world's Quest tab with its bridge ready for repair: the next world's name and progress
// stand beside the card on the bridge, nearer to it on some screens than a label keeps clear of
// it. They are read or gone there, never washed out beside it (seeds 70018 at 1778x879 and 70101
// at 729x1570, the map dragged a little or at rest; 70039 at 1289x628 met it too).
TEST(WalkedPaths, TheNextWorldsLabelIsReadOrGoneBesideTheBridgeCard) {
    for (auto size : {std::pair<int, int>{1778, 879}, {729, 1570}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        Journey j("label_by_card");
        j.set_window(size.first, size.second);
        walker::seed_worlds(j.docs, 3);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 120);
        // Down the map from the current island to the bridge ahead, then a little up and down.
        float x = j.width * 0.3f, y = j.height * 0.3f;
        while (y < j.height * 0.6f) {
            j.drag_hold(x, j.height * 0.3f, x, j.height * 0.6f, 4, 20, 60);
            y += j.height * 0.3f;
        }
        for (int k = 0; k < 6; k++) {
            float by = (k < 3 ? 1 : -1) * j.height * 0.04f;
            j.drag_hold(x, y, x, y + by, 4, 20, 60);
            j.layout("drag" + std::to_string(k));
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("drag0", &d));
        EXPECT_TRUE(shows_text_starting(d, "Repair!")) << "no card on the bridge";
    }
}

namespace {

// From the first start, a new level's inventory opened on `category` (null: the categories).
journey::EditorPlaces open_inventory(Journey &j, const char *category) {
    journey::EditorPlaces p(j.width, j.height);
    journey::open_new_level_in_editor(j);
    j.tap(p.end_centre, p.bar_middle, 60);
    if (category) j.tap_text(category, 60);
    return p;
}

// The inventory's list dragged up from just above the block bar and let go, `steps` times, each
// drag `step` points longer than the one before, from `first`; each rest dumped as "restK".
void rest_the_list(Journey &j, const journey::EditorPlaces &p, int steps, float first, float step) {
    float x = j.width / 2.0f, from = p.bar_top - 20;
    for (int k = 0; k < steps; k++) {
        j.drag_hold(x, from, x, from - first - step * k, 8, 14, 60);
        j.layout("rest" + std::to_string(k));
    }
}

}  // namespace

// The inventory's list (a category's blocks, or the categories themselves) dragged up step by step
// and let go each time: it rests where the finger leaves it, its title bar going up past the
// screen's top with it, and leaves no letter cut by the edge there: the title and its icon, and the
// names under the thumbnails, go before the edge would cut them (seeds 30008 at 1366x768 and 55 at
// 480x320, "Terrain"; 30011 at 1204x533, the categories).
TEST(WalkedPaths, TheInventoryCutsNoLetterAtTheScreensTop) {
    const struct {
        int w, h;
        const char *category;  // null: the categories
    } CASES[] = {{1366, 768, "Terrain"}, {480, 320, "Terrain"}, {1204, 533, nullptr}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Journey j("inventory_top");
        j.set_window(c.w, c.h);
        const int STEPS = 16;
        rest_the_list(j, open_inventory(j, c.category), STEPS, 40, 3);
        ASSERT_EQ(j.run(), 0) << j.err;
        int past_top = 0;
        for (int k = 0; k < STEPS; k++) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout("rest" + std::to_string(k), &d));
            EXPECT_EQ(d.state, APP_STATE_INVENTORY);
            for (const layout_check::Element &e : d.elements)
                if (e.kind == "panel" && e.y < 0 && e.y + e.h > 0 && e.w < j.width) past_top++;
            EXPECT_TRUE(placement_faults(d).empty()) << "rest " << k << "\n" << layout_check::join(placement_faults(d));
        }
        EXPECT_GT(past_top, 0) << "the title bar never rested part way past the top";
    }
}

// The bridge to the third world repaired: the Arcade tab's hint stands up from the tab bar, and the
// band the map shows in ends above it. The new world's name and "0% Complete" come to rest whole
// over the hint wherever they bob (they rested half faded at its edge, 1.1-2.8:1 on the sea: seeds
// 70130 at 856x637 and 70132 at 1180x820, the Quest tab tapped after the repair), and a label the
// map is left with at that edge is read or gone, never washed out. On a landscape phone the band
// over the hint holds the box to play or the labels, not both: the box comes first and the labels,
// which rested there at 1.5:1 (seed 90027 at 544x320), wait for a scroll.
TEST(WalkedPaths, TheMapsLabelsAreReadOrGoneAtTheBandsEdge) {
    const struct {
        int w, h;
        bool labels_fit;
    } SIZES[] = {{856, 637, true}, {1180, 820, true}, {544, 320, false}};
    for (const auto &size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        Journey j("label_at_edge");
        j.set_window(size.w, size.h);
        walker::seed_worlds(j.docs, 2, 1);
        edit_progress(j.docs, [](cJSON *db) { db_set_number(db, "uwu", journey::CLOCK + 2); });
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 120);
        // Down the map to the bridge, whose card finishes the repair once its time is up.
        float x = j.width * 0.3f;
        j.drag_hold(x, j.height * 0.3f, x, j.height * 0.6f, 4, 20, 60);
        j.tap_button(4, 400);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 200);
        // At rest through a whole bob of the labels.
        std::vector<std::string> rest;
        for (int k = 0; k < 6; k++) {
            rest.push_back("rest" + std::to_string(k));
            j.layout(rest.back());
            j.wait(26);
        }
        // Left by the finger a little lower or higher each time, the labels near the hint.
        for (int k = 0; k < 16; k++) {
            float by = k % 2 ? -(24.0f + 4 * k) : 32.0f + 4 * k;
            j.drag_hold(x, j.height * 0.5f, x, j.height * 0.5f + by, 4, 20, 100);
            j.layout("left" + std::to_string(k));
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        for (const std::string &s : rest) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout(s, &d));
            EXPECT_TRUE(shows_text_starting(d, "Arcade")) << s << ": no hint over the tab bar";
            if (size.labels_fit)
                EXPECT_TRUE(shows_text_starting(d, "World 3") && shows_text_starting(d, "0% Complete")) << s;
        }
    }
}

// With "show touches" on, a finger let go over the inventory leaves its marker fading there, a
// white disc drawn over whatever lies under it: a block's grey name under it is lit to 1.9-2.25:1
// on its ground for a few frames. The marker passes as a flying piece does; the same name with
// the marker left out of the frame's record is still judged, and fails (seeds 70034 at 320x558,
// a drag over the "Decor" blocks, and 70021 at 1209x574, a long press).
TEST(WalkedPaths, TheFadingTouchMarkerIsNoGroundForTheInventorysNames) {
    const struct {
        int w, h;
        float x0, y0, x1, y1;
        int held;  // ticks the finger stays down at its end
        const char *name;
        int after[2];  // the frames looked at, ticks after the finger lifts
    } CASES[] = {{320, 558, 217.3f, 325.2f, 256.8f, 322.6f, 10, "STICK NE", {13, 16}},
                 {1209, 574, 394.3f, 383.7f, 394.3f, 383.7f, 115, "STICK DW", {11, 14}}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Journey j("touch_marker");
        j.set_window(c.w, c.h);
        journey::seed_progress(j.docs, [](cJSON *db) { db_set_number(db, "ost", 1); });
        open_inventory(j, "Decor");
        j.drag_hold(c.x0, c.y0, c.x1, c.y1, c.x0 == c.x1 ? 1 : 8, c.held, 0);
        int lifted = j.tick;
        for (int k : c.after) {
            j.tick = lifted + k;
            j.layout("after" + std::to_string(k));
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        for (int k : c.after) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout("after" + std::to_string(k), &d));
            EXPECT_EQ(d.state, APP_STATE_INVENTORY);
            std::vector<std::string> under_marker = texts_flown_over(d, "touch");
            EXPECT_NE(std::find(under_marker.begin(), under_marker.end(), c.name), under_marker.end())
                << "after " << k << ": no marker over " << c.name;
            layout_check::Dump unmarked = d;
            unmarked.elements.clear();
            for (const layout_check::Element &e : d.elements)
                if (!(e.flying && e.text == "touch")) unmarked.elements.push_back(e);
            std::string faults = layout_check::join(layout_check::check(unmarked));
            EXPECT_NE(faults.find(std::string("'") + c.name + "'"), std::string::npos)
                << "after " << k << ": the marker lit no name to a fault\n" << faults;
        }
    }
}

// The block bar's pictures stand above the bar's top edge. The inventory's list dragged up and
// let go rests anywhere in its range: a row's names resting just above the bar stood under those
// pictures, grey letters on a grass or stone block (seed 90042 at 1488x813, "Terrain": 'SLATE
// BOT' and 'WOOD Y' at 1.58:1). Each rest's names stand clear of them, read on the list's ground.
TEST(WalkedPaths, TheInventorysNamesStandClearOfTheBlockBarsPictures) {
    const int SIZES[][2] = {{1488, 813}, {390, 844}};
    for (const auto &s : SIZES) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        Journey j("inventory_bar");
        j.set_window(s[0], s[1]);
        rest_the_list(j, open_inventory(j, "Terrain"), 12, 23, 2);
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
    }
}

// A block tapped in the inventory's list goes to the front of the block bar, gliding from where it
// was tapped down to its slot over the names of the blocks on its way: a name it passed over stood
// grey on its grey faces (seed 99582 at 1180x766, "Terrain": 'WOOD Y' at 1.55:1 under a stone
// block tapped twice). Every frame of the glide shows each name clear of the block, and the names
// it passed stand again once it rests in its slot.
TEST(WalkedPaths, TheInventorysNamesStandClearOfABlockGlidingToTheBar) {
    Journey j("inventory_glide");
    j.set_window(1180, 766);
    journey::EditorPlaces p = open_inventory(j, "Terrain");
    j.drag_hold(j.width / 2.0f, p.bar_top - 20, j.width / 2.0f, p.bar_top - 124, 8, 14, 60);
    j.tap_text("STONE B", 6);
    j.tap_text("STONE B", 0);
    for (int k = 0; k < 30; k++) j.layout("glide" + std::to_string(k));
    j.wait(60);
    j.layout("rest");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("rest", &d));
    EXPECT_EQ(d.state, APP_STATE_INVENTORY);
    for (const char *name : {"STONE TOP", "SLATE NE", "WOOD Y"}) EXPECT_TRUE(shows_text_starting(d, name)) << name;
}

namespace {

// A sound block taken from the inventory and placed above the middle of the level, selected: its
// unwired ports show a wire's stub each with a hand at its free end. Dumps "selected".
void select_a_sound_block(Journey &j) {
    journey::EditorPlaces p = open_inventory(j, nullptr);
    float rows = 1.95f * p.cell + 20, x = j.width / 2.0f;
    for (int i = 0; i < 2; i++) j.drag_hold(x, j.height * 0.7f, x, j.height * 0.7f - rows, 8, 14, 40);
    j.drag_hold(x, j.height * 0.7f, x, j.height * 0.7f - p.cell, 8, 14, 40);
    j.tap_text("Sound", 60);
    j.tap_text("EFF SFX PLAY FE", 40);
    j.back(60);
    j.back(60);
    j.drag_hold(p.slot_x(0), p.slot_y, x, p.bar_top * 0.6f, 8, 10, 40);
    j.layout("selected");
}

// The shown hands of a dump.
std::vector<layout_check::Element> hands_shown(const layout_check::Dump &d) {
    std::vector<layout_check::Element> out;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "icon" && e.text == "icon 984" && layout_check::shown(d, e)) out.push_back(e);
    return out;
}

// The reach of the buttons in the screen's top corners (pause, play or stop) in a dump: from the
// screen's edges to a few points past their pictures, where a tap still presses them.
std::vector<layout_check::Element> corner_reaches(const layout_check::Dump &d) {
    std::vector<layout_check::Element> out;
    for (const layout_check::Element &e : d.elements) {
        int cell = e.kind == "icon" && e.text.rfind("icon ", 0) == 0 ? atoi(e.text.c_str() + 5) : 0;
        if (!e.fixed || e.y > 100 || cell < 720 || cell > 730) continue;  // pause, play, stop, held or not
        layout_check::Element r = e;
        float past = button_corner_size() - e.w;
        r.y = 0, r.h = e.y + e.h + past;
        if (e.x < d.w / 2) r.x = 0, r.w = e.x + e.w + past;
        else r.x = e.x - past, r.w = d.w - r.x;
        out.push_back(r);
    }
    return out;
}

}  // namespace

// A selected block's unwired ports show a hand at each stub's free end, to grab it by. A pinch
// zooming in carries those ends out over the screen's edges and under the block bar at its foot:
// a hand there stood cut by the edge and half under the bar (seed 85002 at 1621x706, a raycast
// block). Every frame of the pinches shows each hand whole above the bar, or none.
TEST(WalkedPaths, AWiresHandStandsWholeAboveTheBarOrNotAtAll) {
    Journey j("wire_hand");
    j.set_window(1621, 706);
    select_a_sound_block(j);
    float x = j.width / 2.0f;
    // Two fingers about the middle spread apart and down, as the walker's pinch does, four times.
    float cx = x, cy = j.height / 2.0f, d0 = j.width * 0.2f;
    int frame = 0;
    for (float d1 : {0.35f, 0.4f, 0.3f, 0.4f}) {
        j.touch(0, 1, cx - d0 / 2, cy);
        j.touch(1, 1, cx + d0 / 2, cy, 2);
        for (int i = 1; i <= 6; i++) {
            float d = d0 + (j.width * d1 - d0) * i / 6;
            j.touch(0, 2, cx - d / 2, cy + i * 3);
            j.touch(1, 2, cx + d / 2, cy + i * 3, 2);
            j.layout("pinch" + std::to_string(frame++));
        }
        j.touch(0, 3, cx - j.width * d1 / 2, cy + 18);
        j.touch(1, 3, cx + j.width * d1 / 2, cy + 18, 30);
        j.layout("pinch" + std::to_string(frame++));
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    int hands = 0;
    for (int k = 0; k < frame; k++) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("pinch" + std::to_string(k), &d));
        for (const layout_check::Element &e : d.elements) hands += e.kind == "icon" && e.text == "icon 984";
    }
    EXPECT_GT(hands, 0) << "no hand shown on the block's stubs";
}

// Two fingers carry the level from the middle up past a top corner of the editor, where its pause
// and play buttons stand, and the hands at a selected sound block's stubs go with it: they stood
// under the buttons' pictures, where a press was the button's and a drag the wire's (1621x706 and
// 1180x820, the large buttons). Every frame of the pans shows each hand clear of the corners' reach.
TEST(WalkedPaths, AWiresHandStandsClearOfTheCornerButtonsOrNotAtAll) {
    const int SIZES[][2] = {{1621, 706}, {1180, 820}};
    for (const auto &size : SIZES) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Journey j("wire_hand_corner");
        j.set_window(size[0], size[1]);
        select_a_sound_block(j);
        journey::EditorPlaces p(j.width, j.height);
        float cx = j.width / 2.0f, cy = j.height / 2.0f, block_y = p.bar_top * 0.6f;
        const int MOVES = 40;
        int frame = 0;
        for (float to_x : {20.0f, j.width - 20.0f}) {
            float dx = to_x - cx, dy = 20 - block_y;
            j.touch(0, 1, cx - 50, cy);
            j.touch(1, 1, cx + 50, cy, 2);
            for (int i = 1; i <= MOVES; i++) {
                float x = cx + dx * i / MOVES, y = cy + dy * i / MOVES;
                j.touch(0, 2, x - 50, y);
                j.touch(1, 2, x + 50, y, 2);
                j.layout("pan" + std::to_string(frame++));
            }
            j.touch(0, 3, cx + dx - 50, cy + dy);
            j.touch(1, 3, cx + dx + 50, cy + dy, 30);
            // And back to the middle for the other corner.
            j.touch(0, 1, cx + dx - 50, cy + dy);
            j.touch(1, 1, cx + dx + 50, cy + dy, 2);
            for (int i = 1; i <= 10; i++) {
                j.touch(0, 2, cx + dx - dx * i / 10 - 50, cy + dy - dy * i / 10);
                j.touch(1, 2, cx + dx - dx * i / 10 + 50, cy + dy - dy * i / 10, 2);
            }
            j.touch(0, 3, cx - 50, cy);
            j.touch(1, 3, cx + 50, cy, 30);
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        int near = 0;
        for (int k = 0; k < frame; k++) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout("pan" + std::to_string(k), &d));
            std::vector<layout_check::Element> reaches = corner_reaches(d);
            ASSERT_EQ(reaches.size(), 2u) << "pan " << k << ": the pause and play buttons";
            for (const layout_check::Element &hand : hands_shown(d))
                for (const layout_check::Element &r : reaches) {
                    EXPECT_FALSE(layout_check::meets(r, hand))
                        << "pan " << k << ": " << layout_check::describe(hand) << " in the reach of"
                        << layout_check::describe(r);
                    near += hand.y < r.y + r.h + 40 && hand.x + hand.w > r.x - 40 && hand.x < r.x + r.w + 40;
                }
        }
        EXPECT_GT(near, 0) << "no hand came up to a corner";
    }
}

// An own game's level strung with wires that fail to route, opened in the editor on a wide
// window: held presses, a pinch, a block dragged in from the bar and the bar's end tapped, as the
// walker did. A warning whose middle lay just above the bar stood on the bar's top edge, half on
// the white outline the bar draws outside it (seed 96093 at 1830x869). Over a whole blink each
// warning stands clear of the bars' outlines.
TEST(WalkedPaths, AFailedWiresWarningStandsClearOfTheBarsOutline) {
    Journey j("warning_over_bar");
    j.set_window(1830, 869);
    walker::seed_games(j.docs);
    open_build_tab(j);
    j.tap_box("00000000000000D1", 120);
    j.tap_button(DB_EDIT, 90);  // selects the first level
    j.tap_text("4. Jolly Crate", 30);
    j.tap_button(DB_EDIT, 37);
    // The walker's fingers in the editor: ticks after it opened, finger, state, x, y.
    const struct {
        int at, finger, state;
        float x, y;
    } FINGERS[] = {{0, 0, 1, 330.1f, 170.7f},    {2, 0, 2, 330.1f, 170.7f},    {108, 0, 3, 330.1f, 170.7f},
                   {132, 0, 1, 382.8f, 283.9f},  {134, 0, 2, 382.8f, 283.9f},  {190, 0, 3, 382.8f, 283.9f},
                   {207, 0, 1, 629.8f, 314.3f},  {210, 0, 3, 629.8f, 314.3f},  {293, 0, 1, 546.4f, 324.0f},
                   {293, 1, 1, 819.6f, 324.0f},  {295, 0, 2, 545.6f, 327.0f},  {295, 1, 2, 820.4f, 327.0f},
                   {297, 0, 2, 544.7f, 330.0f},  {297, 1, 2, 821.3f, 330.0f},  {299, 0, 2, 543.9f, 333.0f},
                   {299, 1, 2, 822.1f, 333.0f},  {301, 0, 2, 543.0f, 336.0f},  {301, 1, 2, 823.0f, 336.0f},
                   {303, 0, 2, 542.2f, 339.0f},  {303, 1, 2, 823.8f, 339.0f},  {305, 0, 2, 541.4f, 342.0f},
                   {305, 1, 2, 824.6f, 342.0f},  {307, 0, 3, 541.4f, 342.0f},  {307, 1, 3, 824.6f, 342.0f},
                   {345, 0, 1, 948.0f, 609.7f},  {347, 0, 2, 941.5f, 532.4f},  {349, 0, 2, 935.0f, 455.1f},
                   {351, 0, 2, 928.5f, 377.8f},  {353, 0, 2, 922.1f, 300.5f},  {367, 0, 3, 922.1f, 300.5f},
                   {585, 0, 1, 1352.8f, 625.3f}, {588, 0, 3, 1352.8f, 625.3f}};
    int opened = j.tick;
    for (const auto &f : FINGERS) {
        j.tick = opened + f.at;
        j.touch(f.finger, f.state, f.x, f.y);
    }
    j.wait(30);
    std::vector<std::string> blink;
    for (int k = 0; k < 30; k++) {
        blink.push_back("blink" + std::to_string(k));
        j.layout(blink.back());
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    expect_placed(j, blink);
    int warnings = 0;
    for (const std::string &name : blink) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout(name, &d));
        for (const layout_check::Element &e : d.elements) warnings += e.kind == "icon" && e.text == "icon 619";
    }
    EXPECT_GT(warnings, 0) << "no failed wire's warning shown";
}

// The day's level played and left, then the You tab on a small phone held sideways: the day's game
// joins the games shown beside the progress card, its name grown there to be read past the tile's
// end. It fades at the screen's side instead of standing cut by it (seed 96809 at 609x320).
TEST(WalkedPaths, AShowcasedGamesNameStandsWholeOnTheScreen) {
    Journey j("showcase_name");
    j.set_window(609, 320);
    j.wait(180);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 297);
    j.tap_box(journey::page_box(PAGE_DAILY, 0), 157);
    j.tap_button(DB_PLAY, 2154);  // lost at its deadline
    j.back(60);
    j.back(90);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 120);
    j.layout("you");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump you;
    ASSERT_TRUE(j.load_layout("you", &you));
    EXPECT_EQ(you.state, APP_STATE_MENU);
    // The other side's tile lies with its front turned from the eye: its name, whose letters the
    // culling drops, is not listed to be read against the picture behind.
    EXPECT_FALSE(shows_text_starting(you, "Tap Frenzy")) << "a name turned from the eye is listed";
    expect_placed(j, {"you"});
}

// The day's detail on a narrow phone upright, its third level picked: the two levels before it lie
// under the card, and the column pulled down to its top comes to rest with the first one's name
// just under the card's turned lower edge. The names stand clear of the card (seed 99061 at
// 320x546).
TEST(WalkedPaths, TheLyingTilesNamesStandClearOfTheCard) {
    Journey j("lying_under_card");
    j.set_window(320, 546);
    j.wait(180);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 297);
    j.tap_box(journey::page_box(PAGE_DAILY, 0), 157);
    j.drag_hold(160, 400, 160, 150, 10, 20, 90);
    j.capture("list");
    j.tap_text("3. Two Boxes", 120);
    j.capture("picked");
    j.drag_hold(160, 150, 160, 450, 10, 20, 120);
    j.capture("top");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump top;
    ASSERT_TRUE(j.load_layout("top", &top));
    EXPECT_EQ(top.state, APP_STATE_GAME);
    EXPECT_TRUE(shows_text_starting(top, "1. Nudge")) << "the first level's tile is not in view";
    expect_placed(j, {"top"});
}

// The Arcade tab on a large screen, its column dragged up slowly until the day's title passes the
// counter bar: the band's edge lies a little under the bar there, and the title, resting within
// its fade, stood washed out in the open under the counters (seed 99550 at 1948x1320). It is read
// or gone.
TEST(WalkedPaths, TheDaysTitleIsReadOrGoneUnderTheCounters) {
    Journey j("day_title");
    j.set_window(1948, 1320);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);  // the word about the connection
    const int STEPS = 80;
    creep_up(j, 700, 700, 50, STEPS);
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    int seen = creep_steps_showing(j, STEPS, " Earn Gems");
    EXPECT_GT(seen, 0) << "the title never showed";
    EXPECT_LT(seen, STEPS) << "the title never reached the counters";
}

// An own game renamed on a short landscape screen: the field of the typed name stands clear of the
// counters' icons or lies over their whole bar, never on the icons' lower edge (seed 1015 at
// 603x354).
TEST(WalkedPaths, ANameTypedOnAShortLandscapeScreenLeavesTheCountersWhole) {
    Journey j("rename_short_landscape");
    j.set_window(603, 354);
    walker::seed_games(j.docs);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 120);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);
    j.tap_box("00000000000000D2", 160);  // Coin Trail 1
    j.tap(j.width * 0.506f, j.height * 0.496f, 60);  // its title on the card
    j.layout("renaming");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("renaming", &d));
    ASSERT_EQ(d.state, APP_STATE_RENAME_GAME);
    EXPECT_TRUE(placement_faults(d).empty()) << layout_check::join(placement_faults(d));
}

// An own game renamed: the name as typed is in sight above the keys at every size, on a tall phone
// too, where the keys reach over the card's bounds (and so leave it out, title and all) though not
// over where the title stood.
TEST(WalkedPaths, ANameBeingTypedIsInSight) {
    const struct {
        int w, h;
    } SIZES[] = {{480, 800}, {800, 480}};
    for (const auto &size : SIZES) {
        Journey j("rename_in_sight");
        j.set_window(size.w, size.h);
        walker::seed_games(j.docs);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_BUILD), 120);
        j.tap_button(BUTTON_MESSAGE_BOX, 40);
        j.tap_box("00000000000000D1", 150);  // Box Pusher 1
        j.tap_text("Box Pusher 1", 60);      // its title on the card
        j.tap_text("x", 30);
        j.capture("typed");
        ASSERT_EQ(j.run(), 0) << j.err;
        const std::string at = std::to_string(size.w) + "x" + std::to_string(size.h);
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("typed", &d));
        ASSERT_EQ(d.state, APP_STATE_RENAME_GAME) << at;
        EXPECT_TRUE(placement_faults(d).empty()) << at << ": " << layout_check::join(placement_faults(d));
        const layout_check::Element *name = nullptr;
        for (const layout_check::Element &e : d.elements)
            if (e.kind == "text" && e.text == "Box Pusher 1x" && layout_check::shown(d, e)) name = &e;
        ASSERT_TRUE(name) << at << ": the name being typed shows nowhere";
        // Its letters are drawn within the text's bounds.
        std::vector<uint8_t> rgba = j.picture("typed");
        ASSERT_EQ(rgba.size(), (size_t)j.window_w * j.window_h * 4);
        float scale = (float)j.window_w / d.w;
        int dark = 0;
        for (int y = (int)(name->y * scale); y < (int)((name->y + name->h) * scale); y++)
            for (int x = (int)(name->x * scale); x < (int)((name->x + name->w) * scale); x++) {
                const uint8_t *p = &rgba[((size_t)y * j.window_w + x) * 4];
                // The field's grey-blue ink, neither its white nor the backdrop's blue.
                dark += abs(p[0] - 115) < 40 && abs(p[1] - 130) < 40 && abs(p[2] - 153) < 40;
            }
        EXPECT_GT(dark, 20) << at << ": no letters where the typed name should read";
    }
}

// A word about a tab's page is about that page: it goes when the player moves on to another tab,
// by the tab bar or by a counter that opens its tab, and is not shown again on the tab after, nor
// back with its own. A chest opened on the Quest tab's map (seed 7306 at 640x360 turned to
// 896x414), the count of daily challenges on the Arcade tab's day card (seed 7334 at 1024x768, then
// Start your Quest! on the You tab).
TEST(WalkedPaths, ATabsWordGoesWithItsTab) {
    const struct {
        const char *way;
        int w, h;
        bool chest;       // opened on the Quest tab, else a new player's count on the Arcade tab's day card tapped
        int leave, then;  // the button that leaves the word's tab, and one that goes on to another
        const char *word;
    } CASES[] = {
        {"the chest's, by the You tab", 640, 360, true, menu_tab_button(MENU_TAB_YOU), menu_tab_button(MENU_TAB_QUEST),
         "You found a chest"},
        {"the chest's, by the gems' counter", 640, 360, true, MB_GEMS, menu_tab_button(MENU_TAB_QUEST),
         "You found a chest"},
        {"the day's card's, by the gems' counter", 1024, 768, false, MB_GEMS, 1, "Complete 100 more daily"},
    };
    for (const auto &c : CASES) {
        Journey j("tab_word");
        j.set_window(c.w, c.h);
        if (c.chest) walker::seed_worlds(j.docs, 2);  // else a new player's
        j.wait(180);
        if (c.chest) {
            j.tap_button(menu_tab_button(MENU_TAB_QUEST), 217);
            j.tap_box(walker::CHEST_GAME, 75);
        } else {
            j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 120);
            j.tap_button(240, 40);
        }
        j.layout("told");
        j.tap_button(c.leave, 90);
        j.layout("left");
        j.tap_button(c.then, 90);
        j.layout("then");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump told, left, then;
        ASSERT_TRUE(j.load_layout("told", &told) && j.load_layout("left", &left) && j.load_layout("then", &then));
        ASSERT_TRUE(shows_text_starting(told, c.word)) << c.way << ": no word to begin with";
        EXPECT_FALSE(shows_text_starting(left, c.word)) << c.way << ": still shown on the next tab";
        EXPECT_FALSE(shows_text_starting(then, c.word)) << c.way << ": shown again on the tab after";
    }
}

// The top right corner of a level with a hint opens the play menu's block of Resume, Restart and
// Hints; on a narrow phone upright Resume keeps its label beside its icon at a size a player reads
// (seed 7310 at 1180x820 turned to 414x896, where the label stood 5 points tall).
TEST(WalkedPaths, ResumeIsReadOnTheHintsMenuOfANarrowPhone) {
    const struct {
        int w, h;
    } SIZES[] = {{414, 896}, {320, 568}};
    for (const auto &s : SIZES) {
        RestTestServer server;
        server.set_token("");
        server.set_reply("/hintinfos", R"({"hints": [{"li": 0, "urls": ["https://hints.example/a"]}]})");
        Journey j("hints_menu");
        j.extra_args = "--server " + server.url();
        j.set_window(s.w, s.h);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_box(journey::ROLL_HOME, 110);
        j.tap_button(DB_PLAY, 140);
        j.tap(j.width - 12, 12, 40);  // the top right corner
        j.layout("hints");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("hints", &d));
        EXPECT_EQ(d.state, APP_STATE_PLAY_MENU) << s.w << "x" << s.h;
        EXPECT_TRUE(shows_text_starting(d, "Hints")) << s.w << "x" << s.h << ": not the hints' block";
        EXPECT_TRUE(shows_text_starting(d, "Resume")) << s.w << "x" << s.h;
    }
}

// New Game on the Build tab of a player whose own games were played lately: the new game leads
// the games being built, where it was stamped by the wall's clock and not the app's, sorted after
// them and left the screen as it was (seed 7311 at 2048x1536, later 480x800).
TEST(WalkedPaths, ANewGameLeadsTheGamesBeingBuilt) {
    Journey j("new_game_first");
    j.set_window(480, 800);
    walker::seed_games(j.docs);
    // A first start takes the games in; both are then stamped as played a minute or two before the
    // next start, by the app's clock.
    j.wait(200);
    ASSERT_EQ(j.run(), 0) << j.err;
    edit_progress(j.docs, [](cJSON *db) {
        int played = 0;
        for (const char *id : {"00000000000000D1", "00000000000000D2"})
            db_set_number(db_get_or_add_object(cJSON_GetObjectItem(db, "gb"), id), "o", journey::CLOCK - 60 * ++played);
    });
    j.restart();
    open_build_tab(j);
    j.layout("before");
    j.tap_button(31, 90);  // New Game
    j.layout("after");
    ASSERT_EQ(j.run(), 0) << j.err;
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    cJSON *newest = nullptr;
    for (cJSON *g = cJSON_GetObjectItem(db, "gb")->child; g; g = g->next)
        if (!newest || db_get_number(g, "o", 0) > db_get_number(newest, "o", 0)) newest = g;
    ASSERT_NE(newest, nullptr);
    EXPECT_NE(std::string(newest->string).rfind("00000000000000D", 0), 0u) << "a game played before leads";
    cJSON_Delete(db);
    layout_check::Dump before, after;
    ASSERT_TRUE(j.load_layout("before", &before) && j.load_layout("after", &after));
    int new_texts = 0;
    for (const layout_check::Element &e : after.elements)
        if (e.kind == "text" && layout_check::shown(after, e) && !shows_text_starting(before, e.text)) new_texts++;
    EXPECT_GT(new_texts, 0) << "the tap on New Game changed nothing on the screen";
}

// The 2-Player category opened on a narrow phone: its line "Same screen multi-player" keeps clear
// of the back button beside it, where it ran 1 point under it (seed 7364 at 1306x859, later
// 323x612).
TEST(WalkedPaths, ACategorysLinesKeepClearOfItsBackButton) {
    Journey j("category_header");
    j.set_window(323, 612);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 127);
    for (int i = 0; i < 3; i++) j.drag_hold(160, 500, 160, 150, 10, 20, 60);  // down to the tags
    j.tap_text("2-Player", 120);
    j.layout("category");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("category", &d));
    ASSERT_TRUE(shows_text_starting(d, "Same screen multi-player")) << "not the 2-Player category";
    expect_placed(j, {"category"});
}

// The categories of script blocks hold names of up to 16 letters ("EOF SET FRICTION", "FpF LIST
// ELEMENT") under thumbnails a cell apart: side by side on a row they stood a letter or less apart
// and read as one line (seeds 7802 and 7804 at 508x1092, Physics and Variables). Each long-named
// category opened and its list inched up to its end: every rest keeps each row's names apart.
TEST(WalkedPaths, TheInventorysNamesOnARowStandApart) {
    const int SIZES[][2] = {{508, 1092}, {320, 568}, {1194, 834}};
    const struct {
        const char *name;
        int row, blocks;  // the tile's row at the root
    } CATEGORIES[] = {{"Physics", 3, 15}, {"Control", 4, 10}, {"Math", 4, 47}, {"Variables", 5, 26}};
    for (const auto &s : SIZES) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        Journey j("inventory_names");
        j.set_window(s[0], s[1]);
        journey::EditorPlaces p = open_inventory(j, nullptr);
        float x = j.width / 2.0f, from = p.bar_top - 20, view = p.bar_top - p.margin_top - 2 * p.cell;
        std::vector<std::string> rests;
        for (const auto &c : CATEGORIES) {
            // The root at its top, then up until the category's tile stands mid-way.
            j.drag_hold(x, p.margin_top + p.cell, x, from, 8, 14, 40);
            float tile = p.margin_top + 1.5f * p.cell * (c.row + 1);
            if (tile > p.bar_top / 2) j.drag_hold(x, from, x, from - (tile - p.bar_top / 2), 8, 14, 40);
            j.tap_text(c.name, 60);
            // Down to its last row at two columns or more.
            for (int k = 0; k * view < (c.blocks + 1) / 2 * p.cell; k++) {
                rests.push_back(c.name + std::to_string(k));
                j.layout(rests.back());
                j.drag_hold(x, from, x, from - view, 8, 14, 30);
            }
            j.back(60);
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        for (const std::string &r : rests) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout(r, &d));
            EXPECT_EQ(d.state, APP_STATE_INVENTORY) << r;
            EXPECT_TRUE(placement_faults(d).empty()) << r << "\n" << layout_check::join(placement_faults(d));
        }
    }
}

// The You tab on a short landscape screen: the tiles at its sides lie with their front faces turned
// from the eye, where the culling drops their names' letters; the layout listed the names all the
// same, read against the pictures behind them (white on a yellow one, seed 7313 at 612x323). Every
// white text the screen lists is drawn: some of its pixels show the white ink.
TEST(WalkedPaths, EveryWhiteTextListedOnTheYouTabIsDrawn) {
    Journey j("you_tab_names");
    j.set_window(612, 323);
    j.wait(200);
    j.capture("you");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("you", &d));
    std::vector<uint8_t> rgba = j.picture("you");
    const int W = (int)d.w, H = (int)d.h;
    ASSERT_EQ(rgba.size(), (size_t)W * H * 4);
    int checked = 0;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "text" || !layout_check::shown(d, e) || e.colour[3] < 0.99f) continue;
        if (e.colour[0] < 0.99f || e.colour[1] < 0.99f || e.colour[2] < 0.99f) continue;
        int x0 = std::max(0, (int)e.x), y0 = std::max(0, (int)e.y);
        int x1 = std::min(W, (int)(e.x + e.w) + 1), y1 = std::min(H, (int)(e.y + e.h) + 1);
        bool ink = false;
        for (int y = y0; y < y1 && !ink; y++)
            for (int x = x0; x < x1 && !ink; x++) {
                const uint8_t *p = &rgba[((size_t)y * W + x) * 4];
                ink = p[0] >= 230 && p[1] >= 230 && p[2] >= 230;
            }
        EXPECT_TRUE(ink) << "'" << e.text << "' [" << e.x << " " << e.y << "] is listed but not drawn";
        checked++;
    }
    EXPECT_GT(checked, 3) << "no white texts to look at";
}

// A level selected on a game's detail glides its column to the level; a turn of the device during
// the glide let it end where the old size laid the column out: turned upright the rows ran over
// the challenges under Play (seed 7468), turned on its side the standing tile kept its upright
// size, its name off the screen. The column ends where the new size lays it out, as it does for a
// level that stood before the turn.
TEST(WalkedPaths, ALevelSelectedAsTheDeviceTurnsStandsWhereTheTurnedScreenLaysItOut) {
    struct Turn {
        int w, h, to_w, to_h;
    };
    // On its side the level names lie under the bars until the column is dragged up.
    for (Turn turn : {Turn{323, 612, 612, 323}, Turn{612, 323, 323, 612}}) {
        SCOPED_TRACE(std::to_string(turn.w) + "x" + std::to_string(turn.h));
        layout_check::Dump turned[2];
        for (int during = 0; during < 2; during++) {
            Journey j("turned_select");
            j.set_window(turn.w, turn.h);
            j.wait(200);
            j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
            j.tap_box(journey::ROLL_HOME, 110);
            if (turn.w > turn.h) j.drag(turn.w / 2.0f, turn.h - 73.0f, turn.w / 2.0f, 40, 8, 60);
            // The device turns mid-glide, or once the level stands.
            j.tap_text("1. First Roll", during ? 6 : 120);
            j.resize(turn.to_w, turn.to_h);
            j.wait(during ? 234 : 120);
            j.layout("selected");
            ASSERT_EQ(j.run(), 0) << j.err;
            j.check_layouts();
            ASSERT_TRUE(j.load_layout("selected", &turned[during]));
            EXPECT_EQ(turned[during].state, APP_STATE_GAME) << during;
        }
        auto shown = [](const layout_check::Dump &d, const char *text) -> const layout_check::Element * {
            for (const layout_check::Element &e : d.elements)
                if (e.kind == "text" && e.text == text && layout_check::shown(d, e)) return &e;
            return nullptr;
        };
        int compared = 0;
        for (const char *text : {"First Roll", "1. First Roll", "Play", "Challenges"}) {
            const layout_check::Element *after = shown(turned[0], text), *during = shown(turned[1], text);
            if (!after) continue;
            ASSERT_TRUE(during) << text;
            EXPECT_NEAR(during->x, after->x, 2) << text;
            EXPECT_NEAR(during->y, after->y, 2) << text;
            compared++;
        }
        EXPECT_GE(compared, 2);
    }
}

// The earnings dialog open as the window is resized: it is laid out for the new size as one opened
// there is, where it took the plain question's places (its list in a card too short for it, its
// button half as wide) and a box's label hung under its edge (seed 20044, 1320x1948 resized to
// 323x612, a game named "Play Angry").
TEST(WalkedPaths, TheEarningsDialogIsLaidOutAnewWhenTheWindowIsResized) {
    layout_check::Dump dialog[2];
    for (int resized = 0; resized < 2; resized++) {
        Journey j("earnings_resized");
        j.set_window(resized ? 1320 : 323, resized ? 1948 : 612);
        walker::seed_games(j.docs);
        ASSERT_TRUE(gamefile_update_header((j.docs + "/created/00000000000000D1").c_str(), "Play Angry", nullptr, nullptr, 0));
        open_build_tab(j);
        j.tap_button(MB_COLLECT, 90);
        if (resized) j.resize(323, 612);
        j.wait(60);
        j.layout("dialog");
        ASSERT_EQ(j.run(), 0) << j.err;
        ASSERT_TRUE(j.load_layout("dialog", &dialog[resized]));
        EXPECT_EQ(dialog[resized].state, APP_STATE_EARNINGS_COLLECT);
        expect_placed(j, {"dialog"});
    }
    int compared = 0;
    for (const layout_check::Element &fresh : dialog[0].elements) {
        if (fresh.kind != "button" || (fresh.text != "No new sales." && fresh.text != "OK")) continue;
        SCOPED_TRACE(fresh.text);
        for (const layout_check::Element &e : dialog[1].elements)
            if (e.kind == "button" && e.text == fresh.text) {
                EXPECT_NEAR(e.x, fresh.x, 1);
                EXPECT_NEAR(e.y, fresh.y, 1);
                EXPECT_NEAR(e.w, fresh.w, 1);
                EXPECT_NEAR(e.h, fresh.h, 1);
                compared++;
            }
    }
    EXPECT_EQ(compared, 2);
}
