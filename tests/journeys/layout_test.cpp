// Every screen holds at every size: one run of the game per window size walks a table of screens
// (each reached from the one before by buttons, so one replay serves every size), dumps the
// layout of each and puts it through the layout check.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/button.h"
#include "journeys/editor_places.h"
#include "journeys/in_reach.h"
#include "journeys/roll_home.h"
#include "journeys/seed.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "online/rest_server.h"

namespace {

using journey::EditorPlaces;
using journey::Journey;
using journey::bar_edges;
using journey::expect_in_reach;
using journey::expect_play_clear_of_card;

struct Screen {
    const char *name;
    std::function<void(Journey &)> reach;  // from the screen before it
};

// Content dragged up by half the screen and held still so that it does not fling on.
void scroll(Journey &j) {
    j.drag_hold(j.width / 2.0f, j.height * 0.7f, j.width / 2.0f, j.height * 0.2f, 8, 14, 40);
}

// A detail's list dragged up until its first level tiles come out of the toolbar, and back down a
// little, held still each time.
void drag_detail_up(Journey &j) {
    j.drag_hold(j.width / 2.0f, j.height * 0.6f, j.width / 2.0f, j.height * 0.2f, 8, 14, 60);
}
void drag_detail_down(Journey &j) {
    j.drag_hold(j.width / 2.0f, j.height * 0.4f, j.width / 2.0f, j.height * 0.5f, 8, 14, 60);
}

// The Arcade tab's column pulled down past its top, let go, and the day's box tapped as the
// column springs back, as soon as it is slow enough to take a tap: the column glides on under
// the opening detail (further as the detail hides the tab's message). The pull is of one length
// in the column's own units at every size (a point is 1/short side of them, 1.4 times smaller
// from a 600-point short side up), so that the tap meets the spring at the same moment.
void open_daily_as_column_settles(Journey &j) {
    float x = j.width / 2.0f, y = j.height * 0.3f, side = (float)std::min(j.width, j.height);
    float pull = 5 * side / (side >= 600 ? 28 : 20);
    // The first move past the touch slop starts the drag and the next only arms it.
    j.touch(0, 1, x, y, 2);
    j.touch(0, 2, x, y + 24, 2);
    y += 25;
    j.touch(0, 2, x, y, 2);
    for (int i = 1; i <= 8; i++) j.touch(0, 2, x, y + pull * i / 8, i < 8 ? 2 : 10);
    j.touch(0, 3, x, y + pull, 27);
    j.tap_box(journey::page_box(PAGE_DAILY, 0), 110);
}

// The intro, then the menu after it: each tab by its button and scrolled; the day's challenge opened from
// its card on the Arcade tab.
const Screen SCREENS[] = {
    // The camera coming down to the You tab's cards (at a moment when no line of them crosses
    // the screen's edge at any size).
    {"intro", [](Journey &j) { j.wait(59); }},
    {"you", [](Journey &j) { j.wait(140); }},
    {"you_scrolled", scroll},
    {"quest", [](Journey &j) { j.tap_text("Quest", 90); }},
    {"quest_scrolled", scroll},
    {"battle", [](Journey &j) { j.tap_text("Battle", 90); }},
    {"battle_scrolled", scroll},
    {"battle_told", [](Journey &j) { j.tap_text("Battles need an internet connection.", 60); }},
    {"arcade", [](Journey &j) { j.tap_text("Arcade", 90); }},
    {"daily", open_daily_as_column_settles},
    {"daily_dragged_up", drag_detail_up},
    {"daily_dragged_down", drag_detail_down},
    {"arcade_again", [](Journey &j) { j.back(80); }},
    {"arcade_scrolled", scroll},
    {"build", [](Journey &j) { j.tap_text("Build", 90); }},
    {"build_scrolled", scroll},
};

struct Size {
    int w, h;
};

// The day's card on the Arcade tab: the ground lines above and below it ("Earn Gems" and the
// clock) lie wholly off the card, not across its edge, and the labels on the day's box lie on the
// card between its line at the top and its bottom row of buttons. Lines scrolled out of view are
// not judged, nor a card whose line has scrolled away.
void check_daily_card(const layout_check::Dump &d, bool scrolled) {
    using layout_check::Element;
    auto starts = [](const Element &e, const char *prefix) { return e.text.rfind(prefix, 0) == 0; };
    // The box's labels; its title may be broken into lines to fit the lid.
    auto on_box = [](const Element &e) {
        std::string words = e.text;
        std::replace(words.begin(), words.end(), '\n', ' ');
        return words == "Tilly" || words == "Daily Box Pusher" || words == "0/6";
    };
    const Element *line = nullptr, *card = nullptr;
    float row_top = 1e9f;
    for (const Element &e : d.elements) {
        if (e.kind == "text" && starts(e, "Complete levels")) line = &e;
        if (e.kind == "button" && (starts(e, "More by") || starts(e, "Notify"))) row_top = std::min(row_top, e.y);
    }
    if (scrolled && (!line || !layout_check::shown(d, *line))) {
        // The card's line has gone under the counter bar, and the day's box below it with it:
        // the box would stand over the bar.
        for (const Element &e : d.elements)
            EXPECT_FALSE(on_box(e) && layout_check::shown(d, e))
                << d.name << ": " << layout_check::describe(e) << " shows while the card's line is under the bar";
        return;
    }
    ASSERT_TRUE(line) << d.name << ": no card line";
    for (const Element &e : d.elements)
        if (e.kind == "panel" && layout_check::contains(e, *line)) card = &e;
    ASSERT_TRUE(card) << d.name << ": no card under its line";
    const float S = layout_check::SLACK;
    for (const Element &e : d.elements) {
        if (e.kind != "text" || !layout_check::shown(d, e)) continue;
        if (starts(e, " Earn Gems") || starts(e, "Ends in")) {
            EXPECT_TRUE(e.y + e.h <= card->y + S || e.y >= card->y + card->h - S)
                << d.name << ": " << layout_check::describe(e) << " lies across the card's edge "
                << layout_check::describe(*card);
        }
        if (on_box(e)) {
            EXPECT_TRUE(e.y >= line->y + line->h - S && e.y + e.h <= row_top + S)
                << d.name << ": " << layout_check::describe(e) << " is not between the card's line and its buttons";
            // The box's sides reach past the labels lying on its lid.
            const float BOX_SIDE = 8;
            EXPECT_TRUE(e.x >= card->x + BOX_SIDE && e.x + e.w <= card->x + card->w - BOX_SIDE)
                << d.name << ": " << layout_check::describe(e) << " and its box run past the card's side "
                << layout_check::describe(*card);
        }
    }
}

// Offline, the message under the counter bar leaves the top of the tab's column clear: no text of
// it (the first page's title, the day's card line) lies under the box, where it is not drawn.
const char *const LISTS_OFFLINE = "The game lists need an internet connection.";

void expect_clear_of_message(const layout_check::Dump &d) {
    auto flat = [](std::string t) {
        for (char &c : t)
            if (c == '\n') c = ' ';
        return t;
    };
    const layout_check::Element *box = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "button" && flat(e.text) == LISTS_OFFLINE) box = &e;
    ASSERT_TRUE(box) << d.name << ": no message '" << LISTS_OFFLINE << "'";
    for (const layout_check::Element &e : d.elements)
        EXPECT_FALSE(e.kind == "text" && !e.fixed && flat(e.text) != LISTS_OFFLINE && layout_check::meets(*box, e))
            << d.name << ": " << layout_check::describe(e) << " lies under the message " << layout_check::describe(*box);
}

class ScreensAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(ScreensAtSize, EveryScreenPassesTheLayoutCheck) {
    Size s = GetParam();
    Journey j("layout");
    j.set_window(s.w, s.h);
    for (const Screen &screen : SCREENS) {
        screen.reach(j);
        j.layout(screen.name);
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    // The run has no server: no screen waits for one or calls a list empty, against the message
    // that the battles and lists need a connection.
    for (const Screen &screen : SCREENS) {
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::load(j.dir + "/" + screen.name + ".json", screen.name, &d, &error)) << error;
        for (const layout_check::Element &e : d.elements)
            EXPECT_FALSE(layout_check::shown(d, e) && (e.text == "Connecting..." || e.text == "No games found."))
                << screen.name << " " << s.w << "x" << s.h << ": " << layout_check::describe(e);
    }
    for (const char *screen : {"arcade", "arcade_again", "arcade_scrolled"}) {
        layout_check::Dump d;
        std::string error, name = std::string(screen) + " " + std::to_string(s.w) + "x" + std::to_string(s.h);
        ASSERT_TRUE(layout_check::load(j.dir + "/" + screen + ".json", name, &d, &error)) << error;
        check_daily_card(d, screen == std::string("arcade_scrolled"));
        if (screen == std::string("arcade")) expect_clear_of_message(d);
    }
    // Dragged up, the day's first level tile has come out from the toolbar under the challenge
    // list, its name wholly below the list's last line.
    {
        const char *screen = "daily_dragged_up";
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::load(j.dir + "/" + screen + ".json", screen, &d, &error)) << error;
        const layout_check::Element *name = nullptr, *line = nullptr;
        for (const layout_check::Element &e : d.elements) {
            if (!layout_check::shown(d, e) || e.kind != "text") continue;
            if (e.text == "1. Nudge") name = &e;
            if (e.text.find("Complete 3. Two Boxes") != std::string::npos) line = &e;
        }
        ASSERT_TRUE(name && line) << screen << " " << s.w << "x" << s.h << ": the tile's name or the line not shown";
        EXPECT_GE(name->y, line->y + line->h) << screen << " " << s.w << "x" << s.h << ": " << layout_check::describe(*name)
                                               << " rises over " << layout_check::describe(*line);
    }

    // The arena's title and the crown meter's pill show beside the offline message, the title clear
    // over the pill (its letters not on the pill's edge) or, where the message leaves no room
    // above it, beside it on its line.
    {
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::load(j.dir + "/battle.json", "battle", &d, &error)) << error;
        const layout_check::Element *title = nullptr, *meter = nullptr, *message = nullptr;
        for (const layout_check::Element &e : d.elements) {
            if (!layout_check::shown(d, e)) continue;
            if (e.kind == "text" && e.text.rfind("Arena ", 0) == 0) title = &e;
            if (e.kind == "button" && e.text == "0%") meter = &e;
            if (e.kind == "button" && e.text == "Battles need an internet connection.") message = &e;
        }
        std::string at = std::to_string(s.w) + "x" + std::to_string(s.h) + ": ";
        ASSERT_TRUE(title && meter && message) << at << "the arena's title, its meter and the offline message";
        for (const layout_check::Element *e : {title, meter})
            EXPECT_FALSE(layout_check::meets(*e, *message))
                << at << layout_check::describe(*e) << " under the message " << layout_check::describe(*message);
        bool above = title->y + title->h <= meter->y - 3;
        bool beside = title->x + title->w <= meter->x - 3 && title->y < meter->y + meter->h && title->y + title->h > meter->y;
        EXPECT_TRUE(above || beside) << at << layout_check::describe(*title) << " on the pill "
                                     << layout_check::describe(*meter);
        // The message tapped away, the title stands over the pill again.
        ASSERT_TRUE(layout_check::load(j.dir + "/battle_told.json", "battle_told", &d, &error)) << error;
        title = meter = message = nullptr;
        for (const layout_check::Element &e : d.elements) {
            if (!layout_check::shown(d, e)) continue;
            if (e.kind == "text" && e.text.rfind("Arena ", 0) == 0) title = &e;
            if (e.kind == "button" && e.text == "0%") meter = &e;
            if (e.kind == "button" && e.text == "Battles need an internet connection.") message = &e;
        }
        ASSERT_TRUE(title && meter && !message) << at << "the arena's title and its meter, the message gone";
        EXPECT_LE(title->y + title->h, meter->y - 3) << at << layout_check::describe(*title) << " not over the pill "
                                                     << layout_check::describe(*meter);
    }

    // The map opens with the current world's name and progress line in view above the tab bar.
    layout_check::Dump quest;
    std::string error;
    ASSERT_TRUE(layout_check::load(j.dir + "/quest.json", "quest", &quest, &error)) << error;
    float bar_top = quest.h;
    for (const layout_check::Element &e : quest.elements)
        if (e.fixed && e.kind == "button" && e.text == "Quest") bar_top = e.y;
    bool name = false, progress = false;
    for (const layout_check::Element &e : quest.elements) {
        if (!e.world || e.colour[3] < layout_check::SHOWN_ALPHA || e.y + e.h > bar_top) continue;
        name = name || e.text == "World 1";
        progress = progress || e.text == "0% Complete";
    }
    EXPECT_TRUE(name) << "the world's name";
    EXPECT_TRUE(progress) << "its progress line";
}

// Phones in both orientations, a wide phone, a small old screen, two tablets and a desktop's full
// screen, laid out at a scale.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreensAtSize,
                         ::testing::Values(Size{640, 360}, Size{1280, 720}, Size{720, 1280}, Size{780, 360},
                                           Size{800, 480}, Size{1024, 768}, Size{1366, 1024}, Size{2048, 1536}, Size{568, 320},
                                           Size{414, 896}, Size{480, 320}, Size{390, 844}, Size{1180, 820}, Size{1366, 768},
                                           Size{2560, 1440}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// The play side at the same sizes: a first-world game's detail opened from the map, its first
// level paused (the title card and its challenge line) and won (the photo card, the reward line
// counting and the world's bar filling, then all counted), its share page and that page scrolled
// to its buttons, the next level started from there and paused, and the detail again after
// leaving it, the played level's tile standing above its play row.
// The standing tile of `level` shows the level's picture, not the flat plate of a tile without
// one: right of its name, along the strip, the picture's colours vary.
void expect_standing_picture(Journey &j, const layout_check::Dump &d, const std::string &shot, const char *level) {
    const layout_check::Element *name = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text == level) name = &e;
    ASSERT_TRUE(name) << d.name << ": no standing tile '" << level << "'";
    std::vector<uint8_t> full = j.picture(shot);
    ASSERT_EQ(full.size(), (size_t)j.window_w * j.window_h * 4);
    // The strip is about three name heights wide; the picture takes the next four strips.
    float scale = j.window_w / d.w, cx = name->x + name->w / 2;
    std::vector<int> light;
    for (int y = (int)(name->y * scale); y < (int)((name->y + name->h) * scale); y++)
        for (int x = (int)((cx + 2 * name->w) * scale); x < (int)((cx + 9 * name->w) * scale); x++) {
            const uint8_t *p = &full[((size_t)y * j.window_w + x) * 4];
            light.push_back(p[0] * 3 + p[1] * 6 + p[2]);
        }
    ASSERT_FALSE(light.empty());
    std::sort(light.begin(), light.end());
    int spread = (light[light.size() * 95 / 100] - light[light.size() * 5 / 100]) / 10;
    EXPECT_GT(spread, 40) << d.name << ": the standing tile '" << level << "' shows a flat plate for its picture";
}

// Where the column fits between the bars it stands in their middle: as much room above its first
// line as below its last (give or take a fifth of the room), none of it under the counter bar.
void expect_column_in_middle(const layout_check::Dump &d) {
    float top, bottom;
    bar_edges(d, &top, &bottom);
    int backdrop = -1;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "panel" && e.w >= d.w && e.h >= d.h) backdrop = std::max(backdrop, e.order);
    float first = bottom, last = top;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "text" || e.fixed || e.order < backdrop || !layout_check::shown(d, e)) continue;
        first = std::min(first, e.y), last = std::max(last, e.y + e.h);
    }
    ASSERT_LT(first, last) << d.name << ": no column between the bars";
    EXPECT_GE(first, top) << d.name << ": the column's first line lies under the counter bar";
    EXPECT_LT(std::fabs((first - top) - (bottom - last)), (bottom - top) / 5)
        << d.name << ": " << first - top << " points above the column, " << bottom - last << " below it";
}

class PlayScreensAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(PlayScreensAtSize, EveryScreenPassesTheLayoutCheck) {
    Size s = GetParam();
    Journey j("play");
    j.set_window(s.w, s.h);
    s = Size{j.width, j.height};
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
    j.layout("detail");
    j.tap_button(DB_PLAY, 140);
    j.tap(40, 40, 60);  // the pause corner
    j.layout("paused");
    j.tap_button(BUTTON_RESTART, 60);
    journey::roll_home(j, 0);
    j.wait(230);
    j.layout("won");
    j.wait(300);
    j.layout("counted");
    j.drag_hold(s.w * 0.2f, s.h * 0.5f, s.w * 0.8f, s.h * 0.5f, 8, 10, 60);  // to the share page
    j.layout("share_page");
    // Up to its buttons: the card and its buttons are laid out in points, so on a short screen the
    // page scrolls further than one drag of the screen's height takes it.
    for (int i = 0; i < 2; i++) j.drag_hold(s.w / 2.0f, s.h * 0.6f, s.w / 2.0f, s.h * 0.2f, 8, 14, 40);
    j.layout("share_buttons");
    j.tap_button(BUTTON_MAIN_ACTION, 90);  // Next Level
    j.tap(40, 40, 60);
    j.layout("paused_next");
    j.tap_button(BUTTON_PLAYMENU, 120);
    j.capture("detail_after");
    // Dragged far on past the column's end, then let go.
    for (int i = 0; i < 3; i++) j.drag_hold(s.w / 2.0f, s.h * 0.85f, s.w / 2.0f, s.h * 0.1f, 8, 14, 40);
    j.wait(60);
    j.layout("detail_end");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    // Back from the second level the standing tile's Play is in reach.
    layout_check::Dump d;
    std::string error;
    ASSERT_TRUE(layout_check::load(j.dir + "/detail_after.json", "detail_after", &d, &error)) << error;
    expect_in_reach(d, "Play");
    // There the second level's tile stands with its picture, the first lying above it; on a
    // tall screen the column stands between the bars' middle.
    expect_standing_picture(j, d, "detail_after", "Long Way");
    if (s.h > s.w) expect_column_in_middle(d);
    // On a tablet, a desktop or a phone held sideways the detail's Play stands whole between the
    // card and the toolbar (on a tall phone it stands on the card's margin).
    layout_check::Dump opened;
    ASSERT_TRUE(layout_check::load(j.dir + "/detail.json", "detail", &opened, &error)) << error;
    if (std::min(s.w, s.h) >= 600 || s.w > s.h) expect_play_clear_of_card(opened);
    layout_check::Dump end;
    ASSERT_TRUE(layout_check::load(j.dir + "/detail_end.json", "detail_end", &end, &error)) << error;
    expect_in_reach(end, "Play");
    // The share page scrolls as far as its buttons.
    layout_check::Dump share;
    ASSERT_TRUE(layout_check::load(j.dir + "/share_buttons.json", "share_buttons", &share, &error)) << error;
    expect_in_reach(share, "Photo");
    expect_in_reach(share, "Text only");
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlayScreensAtSize,
                         ::testing::Values(Size{640, 360}, Size{800, 480}, Size{1280, 720}, Size{720, 1280},
                                           Size{2048, 1536}, Size{568, 320}, Size{480, 320}, Size{390, 844},
                                           Size{1180, 820}, Size{1366, 768}, Size{2560, 1440}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });


// What needs the cloud, at the same sizes, in one run per size: a player signed in with an
// e-mail account, sales waiting for them and a game on the Arcade tab's first list whose level
// has a board of five other players. A new game's detail with its description being typed and
// its publish dialog; the Build tab's earnings and its "Collect!"; then the Arcade game's detail, its
// vote down and the wait for it, the report question, the level won and its leaderboard page, and
// the search for more by its author.
const char *const ARCADE_GAME = "00000000000000D1";

void seed_arcade(const std::string &docs) {
    std::string uid = journey::seed_email_player(docs, "arc@example.com");
    ASSERT_FALSE(uid.empty());
    journey::cloud_store_file(docs, std::string("games/") + ARCADE_GAME,
                              std::string(BLORVEX_BUILD_DIR) + "/assets/games/" + journey::ROLL_HOME);
    std::string game = ARCADE_GAME, user = "users/" + uid;
    std::string sql = "INSERT INTO nodes(parent, key, kind, num, text) VALUES('" + user + "', 'nick', 3, NULL, 'Arc'), "
                      "('names', 'arc', 3, NULL, '" + uid + "'), ('" + user + "', 'gold', 1, 25, NULL), "
                      "('picks/ino', '" + game + "', 2, 900.00001, NULL), ('scores/all/" + game + "', '0', 1, 5, NULL)";
    const char *names[] = {"Bea", "Cato", "Dia", "Ezra", "Fenn"};
    for (int i = 0; i < 5; i++) {
        std::string entry = "score/all/" + game + "/0/player" + std::to_string(i);
        sql += ", ('" + entry + "', 's', 2, " + std::to_string(3.5 + 2 * i) + ", NULL), ('" + entry + "', 'n', 3, NULL, '" +
               names[i] + "'), ('" + entry + "', 't', 1, 1799990000, NULL)";
    }
    // Three games sold while the player was away.
    for (int i = 0; i < 3; i++) {
        std::string sold = "pays/" + uid + "/00000000000000E" + std::to_string(i);
        sql += ", ('" + sold + "', 'pay', 1, " + std::to_string(40 - 10 * i) + ", NULL), ('" + sold +
               "', 'title', 3, NULL, 'Sold Game " + std::to_string(i + 1) + "')";
    }
    journey::server_sql(docs, sql);
}

class CloudScreensAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(CloudScreensAtSize, EveryScreenPassesTheLayoutCheck) {
    Size s = GetParam();
    RestTestServer server;
    server.set_token("");  // the game's own cloud makes the tokens
    Journey j("cloud");
    j.set_window(s.w, s.h);
    s = Size{j.width, j.height};
    j.extra_args = "--server " + server.url();
    seed_arcade(j.docs);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 80);
    j.layout("new_game");
    j.tap_button(MB_NEW_GAME, 120);
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);
    j.tap_text("A Blorvex game", 40);  // its description, typed anew
    for (const char *key : {"B", "o", "x"}) j.tap_text(key, 10);
    j.wait(10);
    j.layout("describe");
    j.back(40);
    j.tap_button(DB_NEW_LEVEL, 120);  // a game with a level can be published
    j.tap_button(DB_BACK, 80);  // opened again with no level chosen: the game's own toolbar
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);
    j.tap_button(DB_PUBLISH, 90);
    j.layout("publish");
    j.back(40);  // in a short window Cancel lies below the band until the rows are scrolled
    j.tap_button(DB_BACK, 80);
    for (int i = 0; i < 6; i++) j.drag_hold(s.w / 2.0f, s.h * 0.9f, s.w / 2.0f, s.h * 0.1f, 8, 14, 30);
    j.wait(40);
    j.tap_button(MB_COLLECT, 120);
    j.layout("earnings");
    j.tap_button(BUTTON_OK, 120);  // "Collect!"
    j.layout("collected");
    j.tap_button(menu_tab_button(MENU_TAB_ARCADE), 90);
    // The first list lies below the day's card, some 470 points down the column at every size.
    for (int i = 0; i < 2; i++) j.drag_hold(s.w / 2.0f, s.h * 0.7f, s.w / 2.0f, s.h * 0.7f - 235, 8, 14, 30);
    j.tap_box(ARCADE_GAME, 140);
    j.layout("arcade_detail");
    j.tap_button(DB_DISLIKE, 2);
    j.layout("vote_wait");
    j.wait(40);
    j.layout("disliked");
    j.tap_button(DB_REPORT, 40);
    j.layout("report_question");
    j.tap_button(BUTTON_CANCEL, 40);
    j.tap_button(DB_PLAY, 140);
    journey::roll_home(j, 0);
    j.wait(120);
    for (int page = 0; page < 2; page++) j.drag_hold(s.w * 0.2f, s.h * 0.5f, s.w * 0.8f, s.h * 0.5f, 8, 10, 60);
    j.layout("leaderboard");
    j.tap_button(BUTTON_PLAYMENU, 120);
    j.layout("arcade_after");
    j.tap_button(DB_BACK, 80);  // opened again with the card in view
    j.tap_box(ARCADE_GAME, 140);
    j.tap_text("icon 524", 60);  // the author's icon on the card: more by the author
    j.layout("more_by");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump new_game;
    if (j.load_layout("new_game", &new_game)) expect_in_reach(new_game, "New Game");

    // The description being typed stays in view, on the card or above the keys that cover it.
    layout_check::Dump describe;
    std::string error;
    ASSERT_TRUE(layout_check::load(j.dir + "/describe.json", "describe", &describe, &error)) << error;
    bool typed = false;
    for (const layout_check::Element &e : describe.elements) {
        std::string upper = e.text;
        for (char &c : upper) c = (char)toupper((unsigned char)c);
        typed = typed || (e.kind == "text" && upper == "BOX" && layout_check::shown(describe, e));
    }
    EXPECT_TRUE(typed) << "the description being typed is nowhere in view";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CloudScreensAtSize,
                         ::testing::Values(Size{640, 360}, Size{800, 480}, Size{1280, 720}, Size{720, 1280},
                                           Size{2048, 1536}, Size{568, 320}, Size{480, 320}, Size{390, 844}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// The editor at the same sizes, in one run per size: a new game made on the Build tab, its detail
// and the question of its Remove, its first level opened in the editor; a grass block pulled from the block bar, made an own block in the
// voxel painter; the name's keyboard, the background colours, the editor's play menu, the
// inventory and a category of it; then blocks with settings put in from the inventory: a number's
// pad, a sound's list picker and a count's arrows.
class EditorAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(EditorAtSize, EveryScreenPassesTheLayoutCheck) {
    Journey j("editor");
    j.set_window(GetParam().w, GetParam().h);
    Size s{j.width, j.height};
    EditorPlaces p(s.w, s.h);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 80);
    j.layout("build");  // offline: the message over the tab
    j.tap_button(BUTTON_MESSAGE_BOX, 40);  // tapped away, as a player does: the column goes back up
    j.layout("new_game");
    j.tap_button(MB_NEW_GAME, 120);
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);  // the new game, first on the Projects page
    j.layout("own_detail");
    j.tap_text("Remove", 40);
    j.layout("remove_question");
    j.tap_text("Cancel", 40);
    j.tap_button(DB_NEW_LEVEL, 150);
    j.layout("own_detail_level");  // its first level: the tile above Edit and Play
    // Dragged far on past the column's end, then let go.
    for (int i = 0; i < 3; i++) j.drag_hold(s.w / 2.0f, s.h * 0.85f, s.w / 2.0f, s.h * 0.1f, 8, 14, 40);
    j.wait(60);
    j.layout("own_detail_end");
    j.tap_button(DB_EDIT, 120);
    j.layout("editor");
    // The third slot holds grass: pulled up into the level it stays selected.
    j.drag_hold(p.panel_right - 3.5f * p.slot_width, p.slot_y, s.w / 2.0f, p.bar_top * 0.55f, 8, 10, 40);
    j.layout("selected");
    j.tap(p.panel_right - p.item / 2, p.panel_middle, 30);  // the painter's item asks first
    j.layout("make_new");
    j.tap(p.panel_right - 25, p.panel_middle, 60);  // OK: an own copy opens in the painter
    j.layout("painter");
    j.back(40);
    j.layout("own_block");
    // Name, settings, open and painter items follow undo.
    j.tap((p.panel_left + p.item + p.panel_right - 3 * p.item) / 2, p.panel_middle, 40);
    j.layout("name_keyboard");
    j.back(40);
    j.tap(s.w / 2.0f, p.bar_top * 0.12f + 45, 30);  // empty sky: nothing selected
    j.tap((p.panel_left + p.item + p.panel_right) / 2, p.panel_middle, 40);  // the background colour
    j.layout("colours");
    j.back(40);
    j.back(60);
    j.layout("play_menu");
    j.tap_button(BUTTON_MAIN_ACTION, 60);  // resume
    j.tap(p.end_centre, p.bar_middle, 60);
    j.layout("inventory");
    j.tap(s.w / 2.0f + (p.panel_right - p.panel_left) / 4, p.margin_top + p.cell * 1.5f, 60);
    j.layout("category");
    // Three blocks with settings from their categories into the bar: a menu item (its count),
    // a sound player (its sound from a list) and a number. The categories lie further down the
    // inventory: two drags of about a row and a third bring Game and Sound into view, more reach
    // the end where Values is.
    j.tap_text("Terrain", 40);  // the category's title goes back to the categories
    float rows = 1.95f * p.cell + 20;
    for (int i = 0; i < 2; i++) j.drag_hold(s.w / 2.0f, s.h * 0.7f, s.w / 2.0f, s.h * 0.7f - rows, 8, 14, 40);
    j.tap_text("Game", 60);  // it opens at its top: its last row is a drag further down
    j.drag_hold(s.w / 2.0f, s.h * 0.7f, s.w / 2.0f, s.h * 0.7f - 2 * p.cell, 8, 14, 40);
    j.tap_text("EFpO MENU ITEM E", 40);
    j.back(60);
    j.drag_hold(s.w / 2.0f, s.h * 0.7f, s.w / 2.0f, s.h * 0.7f - p.cell, 8, 14, 40);  // the row under Game's
    j.tap_text("Sound", 60);
    j.tap_text("EFF SFX PLAY FE", 40);
    j.back(60);
    for (int i = 0; i < 3; i++) j.drag_hold(s.w / 2.0f, s.h * 0.7f, s.w / 2.0f, s.h * 0.17f, 8, 14, 40);
    j.tap_text("Values", 60);
    j.drag_hold(s.w / 2.0f, s.h * 0.28f, s.w / 2.0f, s.h * 0.83f, 8, 14, 40);  // to its first row
    j.tap_text("NUMBER F", 40);
    j.back(60);
    j.back(60);
    // Each into the level, where it stays selected and the panel shows its settings.
    j.drag_hold(p.slot_x(0), p.slot_y, s.w / 2.0f, p.bar_top * 0.45f, 8, 10, 40);
    j.tap_text("0", 40);
    j.layout("number_pad");
    j.back(40);
    j.drag_hold(p.slot_x(1), p.slot_y, s.w * 0.39f, p.bar_top * 0.6f, 8, 10, 40);
    j.tap_text("Chirp", 40);
    j.layout("list_picker");
    j.back(40);
    j.drag_hold(p.slot_x(2), p.slot_y, s.w * 0.62f, p.bar_top * 0.6f, 8, 10, 40);
    j.tap_text("On/off", 40);
    j.layout("count_arrows");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump build, new_game;
    if (j.load_layout("build", &build)) expect_clear_of_message(build);
    if (j.load_layout("new_game", &new_game)) expect_in_reach(new_game, "New Game");
    layout_check::Dump end;
    if (j.load_layout("own_detail_end", &end)) expect_in_reach(end, "New Level");
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorAtSize,
                         ::testing::Values(Size{640, 360}, Size{800, 480}, Size{1280, 720}, Size{720, 1280},
                                           Size{1024, 768}, Size{2048, 1536}, Size{568, 320}, Size{480, 320}, Size{390, 844}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace


// A window wider than 2.5:1 (2560x1000): the screen laid out at 2.5:1 stands in its middle, the
// question of leaving centred in the window, and the dim behind the question covers the bare
// strips beside it as it covers the screen. The layout stood at the left, its right 60 pixels
// never drawn, and they stayed bright beside the dimmed screen.
TEST(WideWindow, ItsScreenStandsInTheMiddleAndTheDimReachesItsEdges) {
    journey::Journey j("wide_window");
    j.set_window(2560, 1000);
    j.wait(200);
    j.capture("menu");
    j.back(60);
    j.capture("asked");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    std::vector<uint8_t> menu = j.picture("menu"), asked = j.picture("asked");
    ASSERT_EQ(asked.size(), (size_t)2560 * 1000 * 4);
    ASSERT_EQ(menu.size(), asked.size());
    auto at = [](const std::vector<uint8_t> &p, int x, int y, int c) { return (int)p[((size_t)y * 2560 + x) * 4 + c]; };
    auto light = [&](const std::vector<uint8_t> &p, int x, int y) { return at(p, x, y, 0) + at(p, x, y, 1) + at(p, x, y, 2); };
    // The question's white box: its left and right edges along a row through it.
    int row = 420, left = -1, right = -1;
    for (int x = 0; x < 2560; x++)
        if (light(asked, x, row) > 720) {
            if (left < 0) left = x;
            right = x;
        }
    ASSERT_GE(left, 0) << "no white question at row " << row;
    EXPECT_NEAR((left + right) / 2.0, 1280, 3) << "the question stands from " << left << " to " << right;
    // Beside the screen at both edges, and in its middle, the dim takes away as much of the light.
    for (int x : {5, 700, 2554})
        for (int y : {60, 950}) {
            int before = light(menu, x, y), after = light(asked, x, y);
            EXPECT_LT(after, before / 2) << "at " << x << "," << y << ": " << before << " then " << after;
        }
}
