// The real binary headless from the intro through the menu: every tab by its button, a page
// opened from the Arcade tag grid and closed with the back key, each screen compared (scaled
// down) with its golden picture; and the database saved when the window closes after the intro.
// Each check is one run of the program, with the pictures taken along the way.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "golden_picture.h"
#include "world/db.h"
#include "play_level_fixture.h"

namespace {

const int W = 640, H = 360, SCALE = 10;  // 64 x 36 golden pictures

// Ticks of the taps in a replay: the intro is over by the first.
struct Tap {
    int tick;
    float x, y;
};

void tap(std::ofstream &out, const Tap &t) {
    out << t.tick << " 0 1 " << t.x << " " << t.y << "\n" << t.tick + 2 << " 0 3 " << t.x << " " << t.y << "\n";
}

// A slow drag up by `distance` points that comes to rest before the finger lifts.
int drag_up(std::ofstream &out, int tick, float y, float distance) {
    out << tick++ << " 0 1 320 " << y << "\n";
    for (float d = 10; d <= distance; d += 10) out << tick++ << " 0 2 320 " << y - d << "\n";
    out << tick + 15 << " 0 3 320 " << y - distance << "\n";
    return tick + 20;
}

class MenuRun : public ::testing::Test {
  protected:
    std::string docs, replay, shot;
    void SetUp() override {
        docs = fixture_temp_path("menu_docs");
        replay = fixture_temp_path("menu_replay.txt");
        shot = fixture_temp_path("menu_shot.png");
    }
    void TearDown() override {
        std::string rm = "rm -rf " + docs;
        if (system(rm.c_str())) {}
        remove(replay.c_str());
        remove(shot.c_str());
    }
    // Runs the replay for the frames and checks the last one against the golden picture.
    void run_and_compare(int frames, const std::string &name) {
        run(frames, shot);
        compare(shot, name);
    }
    // Runs the replay for the frames; the replay's own "shot" lines take the pictures along the
    // way, and `last` (when given) is the picture of the last frame.
    void run(int frames, const std::string &last = "") {
        std::string err;
        int status = play_level::run_game("--headless --fixed-clock --size 640x360 --documents " + docs + " --replay " + replay +
                                              " --frames " + std::to_string(frames) + (last.empty() ? "" : " --screenshot " + last),
                                          &err);
        ASSERT_EQ(status, 0) << err;
    }
    // The picture against the golden picture of `name`, scaled down.
    void compare(const std::string &picture, const std::string &name) {
        unsigned char *pixels = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng_decode32_file(&pixels, &w, &h, picture.c_str()), 0u) << name;
        ASSERT_EQ(w, (unsigned)W);
        ASSERT_EQ(h, (unsigned)H);
        std::vector<uint8_t> small = golden_shrink(pixels, W, H, SCALE);
        free(pixels);
        int worst = 0;
        long off = golden_pixels_off(small, W / SCALE, H / SCALE, "menu_" + name + ".png",
                                     std::string(BLORVEX_SOURCE_DIR) + "/tests/menus/golden/menu_" + name + ".png", 24,
                                     &worst);
        EXPECT_GE(off, 0);
        EXPECT_LE(off, (W / SCALE) * (H / SCALE) / 50) << name << ", worst channel difference " << worst;
    }
};

const Tap TABS[5] = {{0, 176, 312}, {0, 248, 312}, {0, 320, 312}, {0, 392, 312}, {0, 464, 312}};
const char *const TAB_NAMES[5] = {"you", "quest", "battle", "arcade", "build"};

// Each tab by its button, its screen taken once it has settled: two tabs a run, since the menu
// shows more than these screens when it is left open longer. Last, back to the You tab by its
// button.
TEST_F(MenuRun, EveryTabShowsItsScreen) {
    const int SETTLE = 59;  // ticks from the tap to the picture
    for (int first : {1, 3}) {
        std::ofstream out(replay);
        std::vector<std::string> pictures;
        int tick = 160;  // the intro is over
        for (int t : {first, first + 1}) {
            tap(out, {tick, TABS[t].x, TABS[t].y});
            std::string picture = docs + "_" + TAB_NAMES[t] + ".png";
            out << tick + SETTLE << " shot " << picture << "\n";
            pictures.push_back(picture);
            tick += SETTLE + 11;
        }
        out.close();
        run(tick);
        for (int i = 0; i < 2; i++) {
            compare(pictures[i], TAB_NAMES[first + i]);
            remove(pictures[i].c_str());
        }
    }
    std::ofstream out(replay);
    tap(out, {160, TABS[4].x, TABS[4].y});
    tap(out, {200, TABS[0].x, TABS[0].y});
    out.close();
    run_and_compare(260, TAB_NAMES[0]);
}

// One run: the Strategy page opened from the tag grid is taken before the back key closes it.
TEST_F(MenuRun, APageOpensFromTheTagGridAndTheBackKeyClosesIt) {
    std::ofstream out(replay);
    tap(out, {160, TABS[3].x, TABS[3].y});
    int tick = 180;
    for (int i = 0; i < 5; i++) tick = drag_up(out, tick, 260, 200);
    tap(out, {tick + 10, 320, 157});  // "Strategy"
    std::string opened = docs + "_strategy.png";
    out << tick + 39 << " shot " << opened << "\n";
    out << tick + 50 << " 0 5 0 0\n";
    out.close();
    run(tick + 100, shot);
    compare(opened, "arcade_strategy");
    compare(shot, "arcade_closed");
    remove(opened.c_str());
}

TEST_F(MenuRun, ClosingTheWindowAfterTheIntroSavesTheDatabase) {
    std::ofstream(replay) << "";
    std::string err;
    ASSERT_EQ(play_level::run_game("--headless --fixed-clock --size 640x360 --documents " + docs + " --replay " + replay +
                                       " --frames 200",
                                   &err),
              0)
        << err;
    // The first launch was stamped in memory at start-up; the shut-down wrote it out.
    cJSON *saved = db_read_file((docs + "/db").c_str());
    ASSERT_NE(saved, nullptr) << "no database in " << docs;
    EXPECT_NE(db_get_number(saved, "fl", -1), -1);
    cJSON_Delete(saved);
}

}  // namespace
