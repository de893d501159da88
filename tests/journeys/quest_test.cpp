// Journeys through the Quest tab: a first world's game opened from the map and its first level
// won by steering the ball, the next level straight from the level end, pausing, resuming and
// restarting a level, and a new player's first session (the game opened again and the You tab
// while the world's progress bars run) followed by a start on the next day, and the map dragged far
// ahead of the current world.
#include <algorithm>

#include "journeys/roll_home.h"
#include "../online/cloud_fixture.h"

namespace {

using journey::ROLL_HOME;
using journey::roll_home;

// Places on the 640 x 360 screen.
const float QUEST_TAB[2] = {248, 330};
const float BACK[2] = {180, 310};           // the detail's Back button
const float MENU[2] = {178, 310};           // the play menu's "Menu" button
const float MAIN_ACTION[2] = {315, 310};    // the play menu's main button ("Next Level", "Resume")
const float RESTART[2] = {462, 310};        // the play menu's "Restart" button
const float PAUSE[2] = {40, 40};            // the HUD's pause corner

// From the menu after the intro to the Roll Home detail on the first island.
void open_roll_home(journey::Journey &j, const char *map_shot = nullptr) {
    j.wait(200);
    j.tap(QUEST_TAB[0], QUEST_TAB[1], 90);
    if (map_shot) j.shot(map_shot);
    j.tap_box(ROLL_HOME, 110);
}

// The item of the Roll Home challenge on `level` in the first world, or null.
cJSON *roll_home_item(cJSON *db, int level) {
    cJSON *items = cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), 0), ROLL_HOME);
    for (cJSON *item = items ? items->child : nullptr; item; item = item->next)
        if (db_get_number(item, "l", -1) == level) return item;
    return nullptr;
}

// From the Roll Home detail, Play and the first level won; the reward panel counts its stars.
void win_first_level(journey::Journey &j) {
    j.tap_button(DB_PLAY, 80);
    roll_home(j, 0);
}

// From the detail after play back to the map, where the world's bar fills to its new completion.
void back_to_the_map(journey::Journey &j, const char *shot) {
    j.tap(BACK[0], BACK[1], 330);
    j.shot(shot);
}

// Runs the journey, compares its shots and reads back the saved progress (to be deleted).
void run_and_read(journey::Journey &j, cJSON **db, bool shots = true) {
    *db = nullptr;
    ASSERT_EQ(j.run(), 0) << j.err;
    if (shots) j.check_shots();
    *db = j.progress();
    ASSERT_NE(*db, nullptr);
}

// The kept best time of a Roll Home level, -1 when there is none.
double best_time(cJSON *db, int level) {
    cJSON *best = cJSON_GetObjectItem(cJSON_GetObjectItem(db_get_child(db, "gw"), ROLL_HOME), "s");
    cJSON *time = cJSON_GetObjectItem(best, std::to_string(level).c_str());
    return time ? time->valuedouble : -1;
}

// A count of Roll Home in the documents folder's cloud store ("up" or "play"), -1 when absent.
long long roll_home_count(const journey::Journey &j, const char *key) {
    return server_count(j.docs + "/cloud.sqlite", std::string("SELECT coalesce(max(num), -1) FROM nodes WHERE parent = "
                                                              "'counts/") + ROLL_HOME + "' AND key = '" + key + "'");
}

// Whether a layout shows a text (a button's label or a card's line) that is exactly `text`.
bool shows_text(journey::Journey &j, const std::string &layout, const std::string &text) {
    layout_check::Dump d;
    if (!j.load_layout(layout, &d)) return false;
    for (const layout_check::Element &e : d.elements)
        if (e.text == text && layout_check::shown(d, e)) return true;
    return false;
}

// The cloud's failure a layout shows in its message ("... (1017)"), or "".
std::string cloud_failure_shown(journey::Journey &j, const std::string &layout) {
    layout_check::Dump d;
    if (!j.load_layout(layout, &d)) return "";
    for (const layout_check::Element &e : d.elements) {
        size_t open = e.text.rfind(" (10");
        if (open != std::string::npos && e.text.size() == open + 7 && e.text.back() == ')' && layout_check::shown(d, e))
            return e.text;
    }
    return "";
}

}  // namespace

// A new player's Like on a quest game's detail, and the play its opening counts, are the store's:
// each counted once, with no message, and the next start reads both back.
TEST(Journey, QuestGameLikedAndPlayedCountsInTheCloud) {
    journey::Journey j("liked");
    open_roll_home(j);
    j.layout("detail");
    j.tap_button(DB_LIKE, 60);
    j.layout("liked");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    EXPECT_EQ(cloud_failure_shown(j, "liked"), "");
    EXPECT_TRUE(shows_text(j, "detail", "0 Plays, 0 Likes"));
    // After the like the card reads the store's counts: the like, and the play its opening counted.
    EXPECT_TRUE(shows_text(j, "liked", "1 Plays, 1 Likes"));
    EXPECT_EQ(roll_home_count(j, "up"), 1);
    EXPECT_EQ(roll_home_count(j, "play"), 1);

    // Started again within the hour: the card reads the like and the play, and the play is not
    // counted twice.
    j.restart();
    open_roll_home(j);
    j.layout("again");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    EXPECT_EQ(cloud_failure_shown(j, "again"), "");
    EXPECT_TRUE(shows_text(j, "again", "1 Plays, 1 Likes"));
    EXPECT_EQ(roll_home_count(j, "up"), 1);
    EXPECT_EQ(roll_home_count(j, "play"), 1);
}

// The first level won from the map: the reward panel counts 12 stars and the bar towards the
// next world's 50 fills; back on the map the stars stay on the counter and the world is 12% done.
TEST(Journey, QuestFirstLevelWon) {
    journey::Journey j("quest");
    open_roll_home(j, "map");
    j.shot("detail");
    win_first_level(j);
    j.wait(230);
    j.shot("won");
    j.wait(70);
    j.tap(MENU[0], MENU[1], 120);
    j.shot("detail_after");
    back_to_the_map(j, "map_after");
    cJSON *db;
    ASSERT_NO_FATAL_FAILURE(run_and_read(j, &db));
    EXPECT_EQ(db_get_number(db, "us", -1), 12);
    EXPECT_EQ(db_get_number(roll_home_item(db, 0), "d", 0), 1) << "the first level's challenge is done";
    EXPECT_EQ(db_get_number(roll_home_item(db, 1), "d", 0), 0);
    EXPECT_GT(best_time(db, 0), 1) << "the level's best time is kept";
    cJSON_Delete(db);
}

// "Next Level" starts the second level straight from the level end; winning it, the game's last
// level with a challenge, offers "Complete", which leads back to the detail with every challenge
// done and the world a quarter complete.
TEST(Journey, QuestNextLevel) {
    journey::Journey j("next");
    open_roll_home(j);
    win_first_level(j);
    j.wait(300);
    j.tap(MAIN_ACTION[0], MAIN_ACTION[1], 90);
    j.shot("second_level");
    roll_home(j, 1);
    j.wait(300);
    j.shot("complete");
    j.tap(MAIN_ACTION[0], MAIN_ACTION[1], 150);
    j.shot("detail_after");
    back_to_the_map(j, "map_after");
    cJSON *db;
    ASSERT_NO_FATAL_FAILURE(run_and_read(j, &db));
    EXPECT_EQ(db_get_number(db, "us", -1), 25);
    EXPECT_EQ(db_get_number(roll_home_item(db, 0), "d", 0), 1);
    EXPECT_EQ(db_get_number(roll_home_item(db, 1), "d", 0), 1) << "the second level was won too";
    cJSON_Delete(db);
}

// Pausing stops the level's clock and Resume goes on with it; Restart starts the level afresh, so
// the kept best time is that of the run after the restart alone.
TEST(Journey, QuestPauseResumeRestart) {
    journey::Journey j("pause");
    open_roll_home(j);
    j.tap_button(DB_PLAY, 140);
    j.tap(PAUSE[0], PAUSE[1], 60);
    j.shot("paused");
    j.tap(MAIN_ACTION[0], MAIN_ACTION[1], 60);
    j.shot("resumed");
    j.tap(PAUSE[0], PAUSE[1], 60);
    j.tap(RESTART[0], RESTART[1], 60);
    j.shot("restarted");
    roll_home(j, 0);
    j.wait(300);
    j.shot("won");
    cJSON *db;
    ASSERT_NO_FATAL_FAILURE(run_and_read(j, &db));
    EXPECT_EQ(db_get_number(db, "us", -1), 12);
    EXPECT_EQ(db_get_number(roll_home_item(db, 0), "d", 0), 1);
    // Timed from the restart (about 3.2 s); with the play before it the time would pass 5 s.
    double best = best_time(db, 0);
    EXPECT_GT(best, 0) << "the level's best time is kept";
    EXPECT_LT(best, 4);
    cJSON_Delete(db);
}

// A new player's first session, a level won, and the game started again the next day.
TEST(Journey, QuestFirstSessionThenTheNextDay) {
    journey::Journey j("nextday");
    open_roll_home(j);
    win_first_level(j);
    j.wait(300);
    j.tap(MENU[0], MENU[1], 120);
    j.tap(BACK[0], BACK[1], 60);
    // The world's progress bars run on the map; the game opened again, then the You tab, at once.
    j.tap_box(ROLL_HOME, 60);
    j.layout("detail_again");
    j.back(60);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 30);
    j.layout("you_after");
    cJSON *db;
    ASSERT_NO_FATAL_FAILURE(run_and_read(j, &db, false));
    // The bars went with the map: none runs over the card or the You tab's cards.
    for (const char *screen : {"detail_again", "you_after"}) {
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::load(j.dir + "/" + screen + ".json", screen, &d, &error)) << error;
        for (const layout_check::Element &e : d.elements)
            EXPECT_FALSE(layout_check::shown(d, e) && (e.text.rfind("World 1:", 0) == 0 || e.text.rfind("Quest Progress", 0) == 0))
                << screen << ": " << layout_check::describe(e);
    }
    double first_launch = db_get_number(db, "fl", -1);
    EXPECT_EQ(first_launch, 1.8e9);
    cJSON_Delete(db);

    // A start time that names no day is refused before anything runs.
    j.restart();
    j.extra_args = "--clock-start 2027-02-30";
    EXPECT_NE(j.run(0), 0);
    EXPECT_NE(j.err.find("--clock-start"), std::string::npos) << j.err;

    j.restart();
    j.extra_args = "--clock-start 2027-01-16T08:00:00Z";
    j.wait(200);
    j.shot("day2_menu");
    j.tap(QUEST_TAB[0], QUEST_TAB[1], 90);
    j.shot("day2_quest");
    ASSERT_NO_FATAL_FAILURE(run_and_read(j, &db));
    EXPECT_EQ(db_get_number(db, "fl", -1), first_launch) << "the first launch stays the first day's";
    EXPECT_EQ(db_get_number(db, "us", -1), 12) << "the stars are kept";
    EXPECT_EQ(db_get_number(roll_home_item(db, 0), "d", 0), 1);
    cJSON_Delete(db);
}

// The map dragged far ahead of the current world, on a small and a wide landscape screen, a tablet
// and upright: the fog thickens over the unexplored worlds, yet the nearest of them still show in
// the clear between the bars, a name to read, instead of a screen of fog with nothing but the bars.
TEST(Journey, TheMapDraggedFarAheadStillShowsTheWorldsAhead) {
    const int SIZES[][2] = {{568, 320}, {1920, 1080}, {390, 844}, {1180, 820}};
    for (const auto &size : SIZES) {
        journey::Journey j("ahead");
        j.set_window(size[0], size[1]);
        float w = j.width, h = j.height;
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
        for (int i = 0; i < 4; i++) j.drag_hold(w / 2, h * 0.15f, w / 2, h * 0.9f, 8, 14, 30);
        j.wait(120);
        j.capture("ahead");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("ahead", &d));
        // Between the counter bar and the tab bar, in the window's pixels.
        float top = 0, bottom = d.h;
        for (const layout_check::Element &e : d.elements) {
            if (!e.fixed || e.kind != "button") continue;
            if (e.y + e.h < d.h / 2) top = std::max(top, e.y + e.h);
            else bottom = std::min(bottom, e.y);
        }
        std::vector<uint8_t> shot = j.picture("ahead");
        ASSERT_EQ(shot.size(), (size_t)size[0] * size[1] * 4);
        float scale = (float)size[0] / d.w;
        int y0 = (int)(top * scale), y1 = (int)(bottom * scale), band = 0, land = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < size[0]; x++) {
                const uint8_t *p = &shot[((size_t)y * size[0] + x) * 4];
                band++;
                // The islands and bridges in their own colours, not the blue of the sky nor the
                // fog and what it covers (a screen of fog has next to none; a world ahead in the
                // clear, a few hundredths of the band).
                land += std::max(p[0], p[1]) > p[2] + 60;
            }
        EXPECT_GT(land, band / 50) << size[0] << "x" << size[1] << ": " << land << " of " << band
                                  << " pixels between the bars show the map clear of the fog";
        // And a world ahead's name to read there.
        bool named = false;
        for (const layout_check::Element &e : d.elements)
            named = named || (e.world && e.kind == "text" && e.text.rfind("World ", 0) == 0 && layout_check::shown(d, e) &&
                              e.y >= top && e.y + e.h <= bottom);
        EXPECT_TRUE(named) << size[0] << "x" << size[1] << ": no world's name between the bars";
    }
}
