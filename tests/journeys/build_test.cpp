// Journeys of a builder: a new game made on the Build tab, its first level added, edited and
// test-played, and back in the game's detail; then a photo of the own game taken from play and
// seen on the game's box. The saved progress and the created game file are read back.
#include <dirent.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

#include "engine/button.h"
#include "journeys/journey.h"
#include "journeys/walker.h"
#include "menus/menu.h"
#include "world/gamefile.h"

namespace {

const int GRASS = 3;  // catalogue id of the block bar's first built-in slot

// Screen points of the 640 x 360 landscape screen.
const float BUILD_TAB[2] = {463, 310};
const float CORNER_LEFT[2] = {35, 40}, CORNER_RIGHT[2] = {610, 40};
const float MENU[2] = {178, 310};       // the play menu's "Menu" button
const float TILE_PICTURE[2] = {337, 112};

// From the first start to the detail of a new game whose first level holds one grass block,
// back from the editor's test play through the play menu; `shots` takes the key screens.
void build_a_level(journey::Journey &j, bool shots) {
    j.wait(180);
    j.tap(BUILD_TAB[0], BUILD_TAB[1], 80);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);  // the word about the connection
    j.tap_button(MB_NEW_GAME, 120);  // on the tab's first screen
    if (shots) j.shot("created");
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);  // the new game, first on the Projects page
    if (shots) j.shot("no_levels");
    j.tap_button(DB_NEW_LEVEL, 150);  // the only button of a game without levels
    if (shots) j.shot("new_level");
    j.tap_button(DB_EDIT, 120);  // the selected level's Edit
    j.drag_hold(320, 282, 320, 150, 8, 10, 40);  // the grass block from the bar into the level
    if (shots) j.shot("edited");
    j.tap(CORNER_RIGHT[0], CORNER_RIGHT[1], 60);  // test play
    if (shots) j.shot("test_play");
    j.tap(CORNER_RIGHT[0], CORNER_RIGHT[1], 40);  // stop
    j.tap(CORNER_LEFT[0], CORNER_LEFT[1], 60);    // the play menu
    j.tap(MENU[0], MENU[1], 180);
}

// The one created game's id, from the documents folder.
std::string created_id(const std::string &docs) {
    std::string id;
    if (DIR *d = opendir((docs + "/created").c_str())) {
        while (dirent *e = readdir(d))
            if (strlen(e->d_name) == 16) id = e->d_name;
        closedir(d);
    }
    return id;
}

int pixels_where(const std::vector<uint8_t> &rgba, int w, int x0, int y0, int x1, int y1,
                 bool (*test)(const uint8_t *)) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += test(&rgba[((size_t)y * w + x) * 4]);
    return n;
}

bool is_grass(const uint8_t *p) { return p[1] > 150 && p[1] > p[0] + 40 && p[1] > p[2] + 40; }

// The light grey of a box's author label.
bool is_label_grey(const uint8_t *p) {
    uint8_t lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return lo >= 160 && hi <= 230 && hi - lo < 24;
}

}  // namespace

TEST(Journey, BuildingAGameFromTheBuildTab) {
    journey::Journey j("build");
    build_a_level(j, true);
    j.shot("back");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    // The new game's box names its author up the strip left of its picture.
    std::vector<uint8_t> created = j.picture("created");
    ASSERT_FALSE(created.empty());
    EXPECT_GT(pixels_where(created, journey::W, 168, 110, 192, 200, is_label_grey), 60);

    // Back from the editor the selected tile shows the level's picture with its grass block.
    std::vector<uint8_t> back = j.picture("back");
    ASSERT_FALSE(back.empty());
    EXPECT_GT(pixels_where(back, journey::W, 210, 0, 430, 200, is_grass), 200);

    std::string id = created_id(j.docs);
    ASSERT_EQ(id.size(), 16u) << "one created game";
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    cJSON *gb = cJSON_GetObjectItem(db, "gb");
    ASSERT_NE(gb, nullptr);
    cJSON *node = cJSON_GetObjectItem(gb, id.c_str());
    ASSERT_NE(node, nullptr) << "the created game has its node";
    EXPECT_GT(db_get_number(node, "o", -1), 0) << "stamped when made";
    EXPECT_EQ(cJSON_GetObjectItem(node, "s"), nullptr) << "a test play records no result";
    cJSON_Delete(db);

    uint8_t error = 0;
    GameFile *f = gamefile_read((j.docs + "/created/" + id).c_str(), &error);
    ASSERT_NE(f, nullptr) << (int)error;
    std::vector<const GameFileEntry *> levels;
    for (int i = 0; i < f->entry_count; i++)
        if (f->entries[i].has_kind && f->entries[i].kind == 3) levels.push_back(&f->entries[i]);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_STREQ(levels[0]->name, "New Level");
    int cells = levels[0]->grid_size[0] * levels[0]->grid_size[1] * levels[0]->grid_size[2], grass = 0, other = 0;
    for (int i = 0; i < cells; i++) {
        if (levels[0]->grid[i] == GRASS) grass++;
        else if (levels[0]->grid[i]) other++;
    }
    EXPECT_EQ(grass, 1) << "the placed block was saved";
    EXPECT_EQ(other, 0);
    gamefile_free(f);
}

TEST(Journey, APhotoOfAnOwnGameBecomesItsBoxPicture) {
    journey::Journey j("photo");
    build_a_level(j, false);
    j.tap(TILE_PICTURE[0], TILE_PICTURE[1], 120);  // the level starts for the photo
    j.shot("play");
    j.tap(CORNER_RIGHT[0], CORNER_RIGHT[1], 60);  // framing
    j.shot("framing");
    j.tap(CORNER_RIGHT[0], CORNER_RIGHT[1], 180);  // the picture is taken and the detail closes
    j.shot("box");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    // The box on the Projects page shows the photo: the grass block on the level's sky.
    std::vector<uint8_t> box = j.picture("box");
    ASSERT_FALSE(box.empty());
    EXPECT_GT(pixels_where(box, journey::W, 170, 190, 310, 270, is_grass), 50);

    std::string id = created_id(j.docs);
    ASSERT_EQ(id.size(), 16u);
    std::string thumb = j.docs + "/created/" + id + ".webp";
    size_t n = 0;
    uint8_t *bytes = util_read_file(thumb.c_str(), &n);
    ASSERT_NE(bytes, nullptr) << "the photo is the game's picture file";
    int w = 0, h = 0;
    uint8_t *rgba = WebPDecodeRGBA(bytes, n, &w, &h);
    free(bytes);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    std::vector<uint8_t> photo(rgba, rgba + (size_t)w * h * 4);
    WebPFree(rgba);
    EXPECT_GT(pixels_where(photo, w, 0, 0, w, h, is_grass), 500) << "the framed block is in the picture";
}

// With two own games, the Build tab on a laptop pulled up a little rests with the Create page's
// title just above the tab bar, paler at the band's edge: its ring stays whole there, and the white
// letters read on it at 3:1 against the tab's light blue (seed 70004 at 1366x768 found the Games
// page's title so, 1.91:1 unringed).
TEST(Journey, ThePageTitleRestingAtTheBarsEdgeKeepsItsRing) {
    journey::Journey j("title_at_bar");
    j.set_window(1366, 768);
    walker::seed_games(j.docs);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.drag_hold(683, 500, 683, 440, 8, 14, 60);
    j.layout("build");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("build", &d));
    const layout_check::Element *title = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text == "Create") title = &e;
    ASSERT_NE(title, nullptr);
    EXPECT_LT(title->colour[3], 0.99f) << "the title no longer rests at the band's edge: the test shows nothing";
    EXPECT_GE(title->ring[3], 0.99f);
    j.check_layouts();
}
