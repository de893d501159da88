// The You tab's paths the walker found broken on small and wide screens.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "engine/button.h"
#include "journeys/journey.h"
#include "journeys/seed.h"
#include "journeys/walker.h"
#include "menus/menu.h"

namespace {

using journey::Journey;

// A player with the first level of Coin Trail won: the You tab shows its progress columns.
void seed_started(cJSON *db) {
    cJSON *world = cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), 0);
    cJSON_AddNumberToObject(cJSON_GetArrayItem(cJSON_GetObjectItem(world, "5D01F70D3373F2DD"), 0), "d", 1);
}

// The You tab of such a player, in a window of that size.
void open_started_you_tab(Journey &j, int w, int h) {
    j.set_window(w, h);
    journey::seed_progress(j.docs, seed_started);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
}

const layout_check::Element *find(const layout_check::Dump &d, const char *kind, const std::string &text) {
    for (const layout_check::Element &e : d.elements)
        if (e.kind == kind && e.text == text) return &e;
    return nullptr;
}

// The progress columns dragged up slowly from under the tab bar: the frame of each column keeps
// its body, cut at the bar, while its rows fade there, each caption with its pill and each figure
// with its bar, and no name of the frame shows through them as they go (seed 912 at 568x320).
TEST(YouTab, TheProgressColumnsRowsFadeAsOneAtTheTabBar) {
    const int SIZES[][2] = {{568, 320}, {640, 360}, {896, 414}};
    const int STEPS = 200;
    for (const auto &size : SIZES) {
        Journey j("columns");
        open_started_you_tab(j, size[0], size[1]);
        float x = 0.8f * j.width, y = 0.8f * j.height;
        j.touch(0, 1, x, y, 2);
        j.touch(0, 2, x, y - 10, 2);
        for (int i = 0; i < STEPS; i++) {
            j.touch(0, 2, x, y - 10 - i);
            j.layout("up" + std::to_string(i));
        }
        j.touch(0, 3, x, y - 10 - STEPS, 30);
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        int fading = 0;
        for (int i = 0; i < STEPS; i++) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout("up" + std::to_string(i), &d));
            int frames = 0;
            for (const layout_check::Element &e : d.elements)
                frames += e.kind == "button" && e.text.empty() && e.h > 100 && e.colour[3] >= 0.99f;
            EXPECT_EQ(frames, 2) << d.name << ": the columns' frames, whole";
            for (const char *caption : {"Total", "Daily"}) {
                const layout_check::Element *pill = find(d, "button", caption), *text = find(d, "text", caption);
                if (!pill || !text || text->colour[3] <= 0.1f || text->colour[3] >= 0.9f) continue;
                fading++;
                EXPECT_NEAR(pill->colour[3], text->colour[3], 0.15f) << d.name << ": " << caption << "'s pill";
            }
        }
        EXPECT_GT(fading, 0) << "no caption faded at the tab bar at " << size[0] << "x" << size[1];
    }
}


// The wheel stepped down the column in a small window: each step comes to rest with every row
// either whole or gone, never half faded at the band's edge, where it would still take a tap (at
// 320x260 Sign In, Terms and the nickname's rows rested at a quarter, going out at the top).
TEST(YouTab, EachWheelStepRestsWithEveryRowWholeOrGone) {
    const int SIZES[][2] = {{320, 240}, {320, 260}, {320, 300}};
    const int STEPS = 12;
    for (const auto &size : SIZES) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Journey j("wheel_rows");
        j.set_window(size[0], size[1]);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
        for (int i = 0; i < STEPS; i++) {
            j.wheel(-1, 0.5f * j.width, 0.4f * j.height, 240);  // long past the glide's end
            j.layout("step" + std::to_string(i));
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        int whole = 0;
        for (int i = 0; i < STEPS; i++) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout("step" + std::to_string(i), &d));
            for (const layout_check::Element &e : d.elements) {
                if (e.kind != "button" || e.world) continue;
                EXPECT_TRUE(e.colour[3] <= 0.02f || e.colour[3] >= 0.98f)
                    << d.name << ": " << e.text << " rests at alpha " << e.colour[3] << " at y " << e.y;
                whole += e.colour[3] >= 0.98f && (e.text == "Music" || e.text == "Set Your Nickname");
            }
        }
        EXPECT_GE(whole, 2) << "the settings' rows never rested whole in view";
    }
}

// The progress columns' row names ("World 1", "Total", "Completed"...) on their short pills: raised
// as a button's label is, each stood with its letters' tops on the pill's outline, and on a small
// screen the sky between the outline and the pill's fill counted behind them ('Completed' and
// 'Hard' at 2.27:1, seed 103009 at 918x481). They stand in the middle of the pill's fill.
TEST(YouTab, TheColumnsRowNamesStandInTheMiddleOfTheirPills) {
    const int SIZES[][2] = {{918, 481}, {390, 844}, {1366, 768}};
    for (const auto &size : SIZES) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Journey j("row_names");
        open_started_you_tab(j, size[0], size[1]);
        // The columns pulled up to the middle of the screen, clear of the tab bar.
        float x = 0.8f * j.width, y = 0.7f * j.height;
        j.touch(0, 1, x, y, 2);
        for (int i = 1; i <= 20; i++) j.touch(0, 2, x, y - 6 * i, 1);
        j.touch(0, 3, x, y - 120, 60);
        j.capture("columns");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("columns", &d));
        int seen = 0;
        for (const char *name : {"World 1", "Total", "Completed", "Streak", "Daily", "Hard"}) {
            const layout_check::Element *pill = find(d, "button", name), *text = find(d, "text", name);
            if (!pill || !text || !layout_check::shown(d, *text)) continue;
            seen++;
            EXPECT_GE(text->y - pill->y, 2.0f) << name << ": its letters reach the pill's outline";
        }
        EXPECT_GE(seen, 4) << "the columns' row names are not in view";
    }
}

// The card's lines and the pages under them scroll as one. Back from the Battle tab, with the
// card tapped once, a fling to the right on the You tab (which has no tab left of it) changes
// nothing: the tab strip stays on the tab instead of drifting to its left, where the camera stops
// following the column and the card stood behind the scrolled pages ("Battles Won: 0" across the
// Profile title, under the moderator's question at 720x1280).
TEST(YouTab, TheProgressCardScrollsWithThePages) {
    Journey j("card");
    j.set_window(720, 1280);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
    j.tap(0.5f * j.width, 0.12f * j.height, 60);  // once on the card: the interface stays
    j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 90);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 28);
    // While the tab still slides in; the finger lifts as it moves.
    j.touch(0, 1, 575, 290, 2);
    for (int k = 1; k <= 4; k++) j.touch(0, 2, 575 + 100 * k, 290, k < 4 ? 2 : 0);
    j.touch(0, 3, 975, 290, 90);
    j.layout("rest");
    j.drag_hold(360, 1000, 360, 600, 8, 30, 60);
    j.layout("scrolled");
    j.tap_button(MB_MODERATE, 40);
    j.layout("question");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump rest, scrolled;
    ASSERT_TRUE(j.load_layout("rest", &rest) && j.load_layout("scrolled", &scrolled));
    const layout_check::Element *line0 = find(rest, "text", "Battles Won: 0"), *title0 = find(rest, "text", "Profile");
    const layout_check::Element *line1 = find(scrolled, "text", "Battles Won: 0"), *title1 = find(scrolled, "text", "Profile");
    ASSERT_TRUE(line0 && title0 && line1 && title1);
    EXPECT_LT(title1->y, title0->y - 100) << "the pages scrolled";
    EXPECT_NEAR(line1->y - line0->y, title1->y - title0->y, 2) << "the card's line moved with them";
}

// Headless, nobody sits at the host's browser: the Terms of Use and Privacy Policy taps the
// walker made started the desktop's opener each time. They are logged instead, and no opener
// (here one that would leave a file behind) is started.
TEST(YouTab, HeadlessTheLegalLinksOpenNoBrowser) {
    Journey j("links");
    j.set_window(720, 1280);
    std::string bin = j.dir + "/bin", opened = j.dir + "/opened";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    std::string opener = "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n";
    ASSERT_TRUE(util_write_file((bin + "/xdg-open").c_str(), opener.data(), opener.size()));
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
    j.drag_hold(360, 1000, 360, 600, 8, 30, 60);
    j.tap_text("Terms of Use", 40);
    j.tap_text("Privacy Policy", 40);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    int status = j.run();
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(status, 0) << j.err;
    EXPECT_NE(j.err.find("not opening https://blorvex.example/terms"), std::string::npos) << j.err;
    EXPECT_NE(j.err.find("not opening https://blorvex.example/privacy"), std::string::npos) << j.err;
    struct stat st;
    EXPECT_NE(stat(opened.c_str(), &st), 0) << "the browser was started";
}

// A tap where nothing shows does nothing. The buttons laid out past the band's edge (faded out
// just above the tab bar, under it, below it, or cut off with no page of theirs on the screen) take
// no tap, at rest and after a drag, in phone and desktop windows and in one laid out at a scale; a
// button that shows at the band's edge, half faded, still takes its own.
TEST(YouTab, ATapWhereNothingShowsDoesNothing) {
    struct Row {
        const char *what;
        int w, h;
        float drag;  // points the finger drags the column up first (0 at rest), past the slop
        float x, y;
        bool music_off;  // the tap turns the music off, and nothing else answers
        int steps = 8;   // of the drag
    };
    const Row ROWS[] = {
        {"Music faded out above the tab bar", 540, 960, 0, 155, 859, false},
        {"Sign In with no Profile on the screen", 1366, 768, 0, 800, 635, false},
        {"Sign In with no Profile on the screen", 1920, 1080, 0, 800, 635, false},
        {"Sign In with no Profile on the screen", 3000, 1700, 0, 800, 635, false},
        {"Terms of Use below the tab bar", 1366, 768, 0, 566, 754, false},
        {"Moderate under the tab bar", 640, 1136, 0, 418, 1115, false},
        {"Moderate faded out, dragged", 540, 960, 128.57f, 400, 866, false},
        {"Show Touches faded out, dragged", 540, 960, 128.57f, 155, 866, false},
        {"Music half faded at the band's edge", 540, 960, 82.93f, 155, 866, true, 9},
    };
    for (const Row &row : ROWS) {
        std::string where = std::string(row.what) + " at " + std::to_string(row.w) + "x" + std::to_string(row.h);
        Journey j("unseen");
        j.set_window(row.w, row.h);
        j.wait(200);
        if (row.drag > 0) j.drag_hold(270, 800, 270, 800 - row.drag, row.steps, 30, 30);
        j.wait(30);
        j.tap(row.x, row.y, 40);
        j.layout("after");
        ASSERT_EQ(j.run(), 0) << where << ": " << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("after", &d)) << where;
        EXPECT_EQ(d.state, APP_STATE_MENU) << where << ": a page or a question came up";
        EXPECT_EQ(j.err.find("not opening"), std::string::npos) << where << ": the browser was asked";
        cJSON *db = j.progress();
        ASSERT_TRUE(db) << where;
        EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(db, "om")) == 0, row.music_off) << where;
        EXPECT_FALSE(cJSON_GetNumberValue(cJSON_GetObjectItem(db, "ost")) == 1) << where << ": touches shown";
        cJSON_Delete(db);
    }
}

}  // namespace

// Late in the quest (world 40) the summary's Total bar is half full: its figure stands across the
// gold fill's edge, on the fill's light and deep gold and on the bar's white beyond it. Each
// ground its letters stand on reads at 3:1 (seeds 60201 at 2560x1440, "52.5%", and 60202 at
// 1031x2042, "52.8%" after a level won on the walk).
TEST(YouTab, TheTotalBarsFigureReadsOnEachGroundItStandsOn) {
    struct Case {
        int w, h, more;  // the window, and levels of the current world won past the walker's start
        const char *figure;
        int worlds = 40;  // the walker's start: 40 late, 3 mid-quest
    };
    // World 3's bar at 44% reaches just under its figure's first letter (seed 70304).
    const Case CASES[] = {{2560, 1440, 0, "52.5%"}, {1031, 2042, 3, "52.8%"}, {1366, 768, 0, "52.5%"},
                          {1366, 768, 0, "44%", 3}};
    for (const Case &c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.figure);
        Journey j("total_bar");
        j.set_window(c.w, c.h);
        if (c.worlds == 40) walker::seed_worlds(j.docs, 40, 3);
        else walker::seed_worlds(j.docs, c.worlds);
        if (c.more > 0) {
            cJSON *db = db_read_file((j.docs + "/db").c_str());
            ASSERT_NE(db, nullptr);
            cJSON *list = cJSON_GetObjectItem(db, "w");
            int left = c.more;
            for (cJSON *game = cJSON_GetArrayItem(list, 39)->child; game && left > 0; game = game->next)
                for (cJSON *item = game->child; item && left > 0; item = item->next)
                    if (!db_get_number(item, "d", 0)) db_set_number(item, "d", 1), left--;
            ASSERT_TRUE(db_write_file((j.docs + "/db").c_str(), db, 0));
            cJSON_Delete(db);
        }
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
        j.capture("you");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("you", &d));
        const layout_check::Element *figure = find(d, "text", c.figure), *bar = find(d, "button", c.figure);
        ASSERT_TRUE(figure && bar) << "no Total bar showing " << c.figure;
        EXPECT_TRUE(layout_check::shown(d, *figure) && figure->measured);
        j.check_layouts();
    }
}
