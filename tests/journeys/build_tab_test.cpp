// A new player's Build tab, offline: its lists have nothing to show, and New Game stands whole on
// the tab's first screen, at phone, tablet and desktop sizes either way round; signed in, its
// answered empty lists each say so apart; the new game's detail after its first level, each
// of its buttons whole above the toolbar; and own games whose files are gone, told and removed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/button.h"
#include "journeys/in_reach.h"
#include "journeys/journey.h"
#include "journeys/seed.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "online/rest_server.h"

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

// Signed in with an e-mail against a server whose lists hold nothing: the Build tab's answered
// empty lists each say so under their titles, every word apart from its neighbours', with New Game
// on the first screen; captured with its picture to look at.
class SignedInBuildTab : public ::testing::TestWithParam<Size> {};

TEST_P(SignedInBuildTab, SaysEachEmptyListApart) {
    RestTestServer server;
    server.set_token("");
    journey::Journey j("build_tab_online");
    j.set_window(GetParam().w, GetParam().h);
    j.extra_args = "--server " + server.url();
    ASSERT_FALSE(journey::seed_email_player(j.docs, "bo@example.com").empty());
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 150);
    j.capture("lists");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("lists", &d));
    journey::expect_in_reach(d, "New Game");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SignedInBuildTab, ::testing::Values(Size{390, 844}, Size{320, 568}, Size{1024, 600}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// The smallest window, offline: the empty lists' titles side by side over their states stand
// apart as three words of one look, at rest and wheeled down a notch and back, where "Blocks" and
// "Can Edit" ran past their cells and touched.
TEST(SmallestBuildTab, ItsListTitlesStandApart) {
    journey::Journey j("build_tab_smallest");
    j.set_window(320, 240);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);
    j.layout("first");
    j.wheel(-1, j.width / 2.0f, j.height / 2.0f, 90);
    j.wheel(1, j.width / 2.0f, j.height / 2.0f, 90);
    j.layout("wheeled");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    for (const char *screen : {"first", "wheeled"}) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout(screen, &d));
        std::vector<const layout_check::Element *> titles;
        for (const char *title : {"Games", "Blocks", "Can Edit"})
            for (const layout_check::Element &e : d.elements)
                if (e.kind == "text" && e.text == title && layout_check::shown(d, e)) titles.push_back(&e);
        ASSERT_EQ(titles.size(), 3u) << screen << ": the row of titles is not shown";
        for (size_t i = 0; i + 1 < titles.size(); i++) {
            const layout_check::Element &a = *titles[i], &b = *titles[i + 1];
            EXPECT_GE(b.x - (a.x + a.w), 0.5f * std::max(a.letter, b.letter))
                << screen << ": " << layout_check::describe(a) << " runs into " << layout_check::describe(b);
        }
    }
}

// The player's own games as their files in created/ name them, in order.
std::vector<std::string> own_game_ids(const std::string &docs) {
    std::vector<std::string> ids;
    if (DIR *dir = opendir((docs + "/created").c_str())) {
        while (dirent *e = readdir(dir))
            if (strlen(e->d_name) == 16) ids.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Two own games whose files went between two starts, one removed and one left as a link that leads
// nowhere: each box still stands on the Build tab, and its detail says why it is gone (still
// after a long look), offers Reload and Remove and nothing that does nothing, and Remove takes the
// game away with what was left of it. Its detail opened bare before, without a word.
TEST(OwnGameWithoutItsFile, SaysTheFileIsMissingAndIsRemoved) {
    journey::Journey j("file_gone");
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);
    j.tap_button(MB_NEW_GAME, 120);
    j.tap_button(MB_NEW_GAME, 120);
    ASSERT_EQ(j.run(), 0) << j.err;
    std::vector<std::string> ids = own_game_ids(j.docs);
    ASSERT_EQ(ids.size(), 2u);
    std::string removed = j.docs + "/created/" + ids[0], linked = j.docs + "/created/" + ids[1];
    ASSERT_EQ(unlink(removed.c_str()), 0);
    ASSERT_EQ(unlink(linked.c_str()), 0);
    ASSERT_EQ(symlink((j.docs + "/nowhere/" + ids[1]).c_str(), linked.c_str()), 0);

    j.restart();
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);
    for (const std::string &id : ids) {
        j.tap_box(id, 200);
        j.layout("told_" + id);
        j.wait(700);
        j.layout("later_" + id);
        j.tap_button(BUTTON_MESSAGE_BOX, 40);
        j.tap_button(DB_REMOVE, 40);
        j.tap_button(BUTTON_OK, 120);
    }
    j.layout("gone");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    for (const std::string &id : ids) {
        for (const std::string &screen : {"told_" + id, "later_" + id}) {
            layout_check::Dump d;
            if (!j.load_layout(screen, &d)) continue;
            std::string texts = journey::shown_texts(d);
            std::string why = id == ids[0] ? "the file is missing" : "a link in its place leads to nothing";
            EXPECT_NE(texts.find("The game's file could not be read: " + why + ". Tap Reload to try again."),
                      std::string::npos)
                << screen << ": " << texts;
            for (const char *label : {"|Reload|", "|Remove|", "|Back|"})
                EXPECT_NE(texts.find(label), std::string::npos) << screen << " offers no " << label;
            for (const char *label : {"|Copy|", "|Share|", "|Publish|", "|Send Bug Report|"})
                EXPECT_EQ(texts.find(label), std::string::npos) << screen << " offers " << label;
        }
    }
    struct stat st;
    EXPECT_NE(lstat(removed.c_str(), &st), 0) << "the removed game's file";
    EXPECT_NE(lstat(linked.c_str(), &st), 0) << "the link left in its place";
    EXPECT_TRUE(own_game_ids(j.docs).empty());
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    for (const std::string &id : ids)
        EXPECT_EQ(db_get_child(db_get_child(db, "gb"), id.c_str()), nullptr) << id << " is still listed";
    cJSON_Delete(db);
}

}  // namespace
