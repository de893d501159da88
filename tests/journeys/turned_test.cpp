// The window resized mid-play, as a phone turned: each screen is laid out again as if started at
// the new size, its scroll within the new range. And the inventory's categories open at their top.
#include <algorithm>
#include <string>

#include "engine/button.h"
#include "engine/render/font.h"
#include "engine/util.h"
#include "journeys/editor_places.h"
#include "journeys/in_reach.h"
#include "journeys/journey.h"
#include "journeys/roll_home.h"
#include "journeys/walker.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "world/db.h"

namespace {

using journey::EditorPlaces;
using journey::Journey;

// The shown text that is exactly `text`, or null.
const layout_check::Element *shown_text(const layout_check::Dump &d, const std::string &text) {
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text == text && layout_check::shown(d, e)) return &e;
    return nullptr;
}

// The inventory's title bar and its first row stand on the screen: its title with the way back
// at the top, the row's names under it.
void expect_inventory_top(const layout_check::Dump &d, const char *title, const char *first) {
    const layout_check::Element *t = shown_text(d, title), *f = shown_text(d, first);
    ASSERT_TRUE(t) << d.name << ": no title '" << title << "' on the screen";
    EXPECT_GE(t->y, 0) << d.name << ": " << layout_check::describe(*t);
    ASSERT_TRUE(f) << d.name << ": no '" << first << "' on the screen";
    EXPECT_GT(f->y, t->y + t->h) << d.name << ": " << layout_check::describe(*f);
}

// Opened on a tall phone, the inventory turned with it stays at its top: its title and back arrow
// in view, as when opened sideways.
TEST(Turned, TheOpenInventoryKeepsItsTitleInView) {
    Journey j("turned_inventory");
    j.set_window(430, 932);
    EditorPlaces p(j.width, j.height);
    journey::open_new_level_in_editor(j);
    j.tap(p.end_centre, p.bar_middle, 60);
    j.layout("tall");
    j.resize(932, 430);
    j.wait(60);
    j.layout("turned");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump tall, turned;
    if (j.load_layout("tall", &tall)) expect_inventory_top(tall, "Inventory", "My Blocks");
    if (j.load_layout("turned", &turned)) expect_inventory_top(turned, "Inventory", "My Blocks");
}

// A category opened from the root dragged down its list opens at its top.
TEST(Turned, ACategoryOpensAtItsTop) {
    Journey j("category_top");
    EditorPlaces p(j.width, j.height);
    journey::open_new_level_in_editor(j);
    j.tap(p.end_centre, p.bar_middle, 60);
    float rows = 1.95f * p.cell + 20;
    for (int i = 0; i < 2; i++) j.drag_hold(j.width / 2.0f, j.height * 0.7f, j.width / 2.0f, j.height * 0.7f - rows, 8, 14, 40);
    j.tap_text("Game", 60);
    j.layout("category");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    if (j.load_layout("category", &d)) expect_inventory_top(d, "Game", "E WIN E");
}

// A phone on a quest game's detail after its first level was played, turned sideways: the
// standing tile and its Play stand between the bars, as on a detail opened sideways.
TEST(Turned, ThePlayedDetailStandsBetweenTheBars) {
    Journey j("turned_detail");
    j.set_window(320, 568);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_button(DB_PLAY, 140);
    journey::roll_home(j, 0);
    j.wait(530);
    j.tap_button(BUTTON_PLAYMENU, 160);
    j.layout("tall");
    j.resize(568, 320);
    j.wait(360);
    j.layout("turned");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    if (!j.load_layout("turned", &d)) return;
    journey::expect_in_reach(d, "Play");
    float counters, toolbar;
    journey::bar_edges(d, &counters, &toolbar);
    // The played level's tile stands, its name running up its strip whole between the bars.
    const layout_check::Element *name = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text == "First Roll") name = &e;
    ASSERT_TRUE(name) << d.name << ": the standing tile's name is not drawn";
    EXPECT_TRUE(name->y >= counters && name->y + name->h <= toolbar)
        << d.name << ": " << layout_check::describe(*name) << " not between the bars at " << counters << " and " << toolbar;
}

// A phone held sideways on a game's detail, started so and then turned upright and back: Play
// stands whole beside the card, clear of it and of the toolbar, where the card's lower edge lay on
// Play's top.
TEST(Turned, APhoneHeldSidewaysShowsPlayClearOfTheCard) {
    const int SIZES[][2] = {{568, 320}, {932, 430}};
    for (const auto &s : SIZES) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        Journey j("sideways_detail");
        j.set_window(s[0], s[1]);
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        j.tap_box(journey::ROLL_HOME, 110);
        j.layout("started");
        j.resize(s[1], s[0]);
        j.wait(60);
        j.resize(s[0], s[1]);
        j.wait(60);
        j.layout("turned");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        for (const char *screen : {"started", "turned"}) {
            layout_check::Dump d;
            ASSERT_TRUE(j.load_layout(screen, &d));
            ASSERT_GT(d.w, d.h) << screen;
            journey::expect_in_reach(d, "Play");
            journey::expect_play_clear_of_card(d);
        }
    }
}

// A finger held on a quest game's Play while the phone turns on its side, lifted after: the turn
// took the touch, and the lift answers nothing. The detail stays open, where the lift was taken
// for a tap on the empty ground beside the card and closed it.
TEST(Turned, PlayHeldAcrossATurnLeavesTheDetailOpen) {
    Journey j("held_play");
    j.set_window(412, 915);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.press_button(DB_PLAY, 20);
    j.resize(915, 412);
    j.wait(30);
    j.lift_button(DB_PLAY, 60);
    j.layout("lifted");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    if (!j.load_layout("lifted", &d)) return;
    EXPECT_TRUE(shown_text(d, "Like")) << "the detail closed";
    EXPECT_FALSE(shown_text(d, "Arcade")) << "back on the map";
    EXPECT_TRUE(shown_text(d, "Play"));
}

// A level won on a phone held sideways, turned upright while the world's progress bar stands
// under the counters: the bar is laid out across the upright screen, where it kept its place on
// the wide one and ran past the edge.
TEST(Turned, AWonLevelsProgressBarStandsOnTheTurnedScreen) {
    Journey j("turned_bar");
    j.set_window(844, 390);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_button(DB_PLAY, 140);
    journey::roll_home(j, 0);
    j.wait(170);
    j.resize(390, 844);
    j.wait(20);
    j.layout("turned");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    if (!j.load_layout("turned", &d)) return;
    const layout_check::Element *bar = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text.rfind("Next World", 0) == 0 && layout_check::shown(d, e)) bar = &e;
    ASSERT_TRUE(bar) << d.name << ": no progress bar at rest";
    EXPECT_TRUE(bar->x >= 0 && bar->x + bar->w <= d.w) << d.name << ": " << layout_check::describe(*bar);
}

// A won level's share page scrolled up to its buttons, the phone turned upright and back: Next
// Level starts the next level, where the page's hidden Photo button lay under it and shared.
TEST(Turned, NextLevelUnderTheTurnedSharePageStartsTheLevel) {
    Journey j("turned_share");
    j.set_window(932, 430);
    float w = (float)j.width, h = (float)j.height;
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_button(DB_PLAY, 140);
    journey::roll_home(j, 0);
    j.wait(530);
    j.drag_hold(w * 0.2f, h * 0.5f, w * 0.8f, h * 0.5f, 8, 10, 60);  // to the share page
    for (int i = 0; i < 2; i++) j.drag_hold(w / 2, h * 0.6f, w / 2, h * 0.2f, 8, 14, 40);
    j.resize(430, 932);
    j.wait(60);
    j.resize(932, 430);
    j.wait(60);
    j.tap_button(BUTTON_MAIN_ACTION, 140);
    j.layout("after");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump d;
    if (!j.load_layout("after", &d)) return;
    for (const layout_check::Element &e : d.elements)
        EXPECT_FALSE(e.kind == "button" && e.text == "Next Level" && layout_check::shown(d, e))
            << d.name << ": the level's end still stands after Next Level";
}

// A phone held sideways on the detail of a game far down the quest map, turned upright: the map
// is laid out at another scale and keeps its place on it, the game's box in view, and the card
// keeps its picture and the ground under its description, as on a detail opened upright.
TEST(Turned, ADetailFarDownTheMapKeepsItsCard) {
    Journey j("turned_far_detail");
    j.set_window(844, 390);
    walker::seed_worlds(j.docs, 40, 3);
    cJSON *db = db_read_file((j.docs + "/db").c_str());
    ASSERT_NE(db, nullptr);
    std::string game = cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), 39)->child->string;
    cJSON_Delete(db);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(game, 110);
    j.resize(390, 844);
    j.wait(60);
    j.layout("upright");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    if (!j.load_layout("upright", &d)) return;
    // The card's picture is the game's own, not the plate drawn while it has none.
    int pictures = 0;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "panel" && e.text == "picture" && e.w < d.w / 2 && layout_check::shown(d, e)) pictures++;
    EXPECT_EQ(pictures, 1) << d.name << ": the card shows no picture of its game";
}

// The shown message that begins with `start`, its lines as drawn; empty when there is none.
std::string message_lines(const layout_check::Dump &d, const std::string &start, float *width) {
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text.rfind(start, 0) == 0 && layout_check::shown(d, e)) {
            *width = e.w;
            return e.text;
        }
    return "";
}

// The layout check's failures of the message that begins with `start`: cut, too small, run past
// its box, overlapping or hard to read. What it lies over is not judged: it is shown over the
// screen on purpose.
std::vector<std::string> message_faults(const layout_check::Dump &d, const std::string &start) {
    std::vector<std::string> faults;
    for (const std::string &f : layout_check::check(d)) {
        size_t at = f.find("'" + start);
        if (at != std::string::npos && f.rfind(" is partly covered by ", at) == std::string::npos) faults.push_back(f);
    }
    return faults;
}

// A message shown as the game starts (the cloud store cannot be opened: a folder is in its place),
// turned from a small landscape phone to upright: its lines read as on a phone started upright,
// each as full as the box lets it, where it kept the wide screen's breaks and broke them again
// ("a folder is / in / its place. Playing / offline.").
TEST(Turned, AMessageShownAsTheDeviceTurnsBreaksItsLinesAtTheNewWidth) {
    const std::string START = "Failed to open cloud data";
    std::string turned, upright;
    float turned_width = 0, upright_width = 0;
    {
        Journey j("turned_message");
        j.set_window(480, 320);
        util_make_dir((j.docs + "/cloud.sqlite").c_str());
        j.wait(100);
        j.layout("wide");
        j.resize(320, 480);
        j.wait(80);
        j.layout("turned");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("turned", &d));
        turned = message_lines(d, START, &turned_width);
        EXPECT_TRUE(message_faults(d, START).empty()) << layout_check::join(message_faults(d, START));
    }
    {
        Journey j("upright_message");
        j.set_window(320, 480);
        util_make_dir((j.docs + "/cloud.sqlite").c_str());
        j.wait(180);
        j.layout("upright");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("upright", &d));
        upright = message_lines(d, START, &upright_width);
        EXPECT_TRUE(message_faults(d, START).empty()) << layout_check::join(message_faults(d, START));
    }
    ASSERT_FALSE(turned.empty()) << "no message on the turned screen";
    EXPECT_EQ(turned, upright);
    // No line ends where the next one's first word would have stood within the widest line.
    font_init();
    for (const auto &[lines, width] : {std::pair(turned, turned_width), std::pair(upright, upright_width)}) {
        std::vector<std::string> split;
        for (size_t from = 0; from <= lines.size();) {
            size_t to = std::min(lines.find('\n', from), lines.size());
            split.push_back(lines.substr(from, to - from));
            from = to + 1;
        }
        float widest = 0;
        for (const std::string &l : split) widest = std::max(widest, font_text_width(l.c_str(), -1, 1));
        ASSERT_GT(widest, 0);
        for (size_t i = 0; i + 1 < split.size(); i++) {
            std::string joined = split[i] + " " + split[i + 1].substr(0, split[i + 1].find(' '));
            EXPECT_GT(font_text_width(joined.c_str(), -1, 1) / widest * width, width + 0.5f)
                << "'" << split[i] << "' broken early in:\n" << lines;
        }
    }
}

// A forced news entry's popup open as the phone turns upright: it stands on the turned screen as on
// one started upright, its body broken at the same places, where it kept the wide screen's place
// and ran past the upright screen's edge.
TEST(Turned, TheNewsPopupOpenAsTheDeviceTurnsStandsOnTheTurnedScreen) {
    const std::string BODY = "Servers move tonight";
    const char *CONFIG = "{\"news00\": \"[forced]Servers move tonight, so the game lists and battles will be away "
                         "for an hour or two while the move goes on.\"}";
    std::vector<layout_check::Element> turned, upright;
    for (bool turn : {true, false}) {
        Journey j(turn ? "turned_news" : "upright_news");
        j.set_window(turn ? 480 : 320, turn ? 320 : 480);
        std::string config = j.docs + "/remote_config.json";
        ASSERT_TRUE(util_write_file(config.c_str(), CONFIG, strlen(CONFIG)));
        j.wait(300);
        if (turn) j.resize(320, 480);
        j.wait(100);
        j.layout("news");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("news", &d));
        EXPECT_EQ(d.state, APP_STATE_NEWS_POPUP);
        std::vector<layout_check::Element> &parts = turn ? turned : upright;
        for (const std::string &start : {std::string("Important News"), BODY, std::string("OK")}) {
            const layout_check::Element *e = nullptr;
            for (const layout_check::Element &x : d.elements)
                if (x.kind == "text" && x.text.rfind(start, 0) == 0 && x.order > (e ? e->order : -1) &&
                    layout_check::shown(d, x))
                    e = &x;
            ASSERT_TRUE(e) << d.name << ": no '" << start << "' on the screen";
            parts.push_back(*e);
            EXPECT_TRUE(e->x >= 0 && e->y >= 0 && e->x + e->w <= d.w && e->y + e->h <= d.h)
                << layout_check::describe(*e);
            EXPECT_TRUE(message_faults(d, start).empty()) << layout_check::join(message_faults(d, start));
        }
    }
    ASSERT_EQ(turned.size(), upright.size());
    for (size_t i = 0; i < turned.size(); i++) {
        EXPECT_EQ(turned[i].text, upright[i].text);
        EXPECT_NEAR(turned[i].x, upright[i].x, 0.5f) << turned[i].text;
        EXPECT_NEAR(turned[i].y, upright[i].y, 0.5f) << turned[i].text;
    }
}

}  // namespace

// The question of leaving the game, turned while it is asked: it stays on the turned screen with
// both its answers, and Cancel takes it away.
TEST(Turned, AnOpenQuestionStaysOnTheTurnedScreen) {
    Journey j("turned_question");
    j.set_window(354, 603);
    j.wait(200);
    j.back(60);
    j.layout("asked");
    j.resize(603, 354);
    j.wait(60);
    j.layout("turned");
    j.tap_text("Cancel", 60);
    j.layout("answered");
    ASSERT_EQ(j.run(), 0) << j.err;
    // What the question lies over is not judged: it is asked over the screen on purpose.
    for (const char *name : {"asked", "turned"}) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout(name, &d));
        EXPECT_EQ(d.state, APP_STATE_EXIT_CONFIRM) << name;
        for (const char *text : {"Exit Blorvex for now?", "Cancel", "OK"}) {
            const layout_check::Element *e = shown_text(d, text);
            ASSERT_TRUE(e) << name << ": no '" << text << "' on the screen";
            EXPECT_TRUE(e->x >= 0 && e->y >= 0 && e->x + e->w <= d.w && e->y + e->h <= d.h)
                << layout_check::describe(*e);
        }
    }
    layout_check::Dump answered;
    ASSERT_TRUE(j.load_layout("answered", &answered));
    EXPECT_EQ(answered.state, APP_STATE_MENU);
}

// A game's detail left for the editor on a small landscape phone, turned in the editor and left
// again: the detail comes back laid out for the turned screen, its buttons whole.
TEST(Turned, ADetailLeftForTheEditorComesBackLaidOutForTheTurnedScreen) {
    Journey j("turned_in_editor");
    j.set_window(480, 320);
    journey::open_new_level_in_editor(j);
    j.resize(320, 480);
    j.wait(60);
    j.tap(40, 40, 40);  // the editor's corner opens the play menu
    j.tap_button(BUTTON_PLAYMENU, 150);
    j.layout("back");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("back", &d));
    EXPECT_EQ(d.state, APP_STATE_GAME);
    for (const char *text : {"Edit", "Play"}) {
        const layout_check::Element *e = shown_text(d, text);
        ASSERT_TRUE(e) << "no '" << text << "' on the detail";
        EXPECT_TRUE(e->x >= 0 && e->x + e->w <= d.w) << layout_check::describe(*e);
    }
}

// The bars of a still menu screen stand in the window: every button of the counter bar, tab bar
// or toolbar wholly inside it, the lower bar across its middle (as wide as the window upright,
// narrower on a wide one).
void expect_bars_laid_out(const layout_check::Dump &d) {
    float left = d.w, right = 0;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "button" || !e.fixed || !layout_check::shown(d, e)) continue;
        EXPECT_TRUE(e.x >= 0 && e.x + e.w <= d.w) << d.name << ": " << layout_check::describe(e) << " runs past the window";
        if (e.y > d.h / 2) left = std::min(left, e.x), right = std::max(right, e.x + e.w);
    }
    ASSERT_GT(right, left) << d.name << ": no lower bar";
    EXPECT_NEAR(left, d.w - right, 4) << d.name << ": the lower bar stands from " << left << " to " << right;
    EXPECT_GE(right - left, 0.45f * d.w) << d.name << ": the lower bar stands from " << left << " to " << right;
}

// A phone turned while a screen of the menu comes or goes (back from the editor, into a level,
// a game's detail opening or closing), at moments all through the change: the detail and the
// menu after it stand laid out for the window, where the return from the editor kept the bars
// of the screen it left (a turn there and back again in the return kept the landscape toolbar
// and tab bar on the upright screen).
TEST(Turned, ATurnDuringAChangeOfScreenLeavesTheBarsLaidOutForTheWindow) {
    enum Change { EDITOR_RETURN, INTO_THE_EDITOR, OPEN_DETAIL, CLOSE_DETAIL };
    struct Case {
        Change change;
        int at;  // ticks into the change
    } cases[] = {{EDITOR_RETURN, 2}, {EDITOR_RETURN, 12}, {EDITOR_RETURN, 25}, {EDITOR_RETURN, 40},
                 {INTO_THE_EDITOR, 5}, {INTO_THE_EDITOR, 20}, {OPEN_DETAIL, 8}, {CLOSE_DETAIL, 8}};
    for (const Case &c : cases) {
        std::string name = "turn_during_" + std::to_string((int)c.change) + "_" + std::to_string(c.at);
        SCOPED_TRACE(name);
        Journey j(name);
        j.set_window(390, 844);
        if (c.change == OPEN_DETAIL || c.change == CLOSE_DETAIL) {
            j.wait(200);
            j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
            if (c.change == OPEN_DETAIL) {
                j.tap_box(journey::ROLL_HOME, c.at);
                j.resize(844, 390);
                j.wait(120);
                j.layout("detail");
                j.back(120);
            } else {
                j.tap_box(journey::ROLL_HOME, 120);
                j.layout("detail");
                j.back(c.at);
                j.resize(844, 390);
                j.wait(120);
            }
            j.layout("menu");
        } else {
            journey::open_new_level_in_editor(j);
            if (c.change == INTO_THE_EDITOR) {
                j.back(60);
                j.back(120);  // back on the detail, its level standing
                j.tap_button(DB_EDIT, c.at);
            }
            j.resize(844, 390);
            j.wait(60);
            j.back(60);  // the play menu
            j.back(c.change == EDITOR_RETURN ? c.at : 20);
            j.resize(390, 844);
            j.wait(120);
            j.layout("detail");
            j.back(120);
            j.layout("menu");
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump detail, menu;
        ASSERT_TRUE(j.load_layout("detail", &detail));
        ASSERT_TRUE(j.load_layout("menu", &menu));
        EXPECT_EQ(detail.state, APP_STATE_GAME);
        EXPECT_EQ(menu.state, APP_STATE_MENU);
        expect_bars_laid_out(detail);
        expect_bars_laid_out(menu);
    }
}
