// The real binary headless from the intro through the menu: every tab by its button, a page
// opened from the Arcade tag grid and closed with the back key, each screen compared (scaled
// down) with its golden picture; and the database saved when the window closes after the intro.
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
        std::string err;
        int status = play_level::run_game("--headless --fixed-clock --size 640x360 --documents " + docs + " --replay " + replay +
                                              " --frames " + std::to_string(frames) + " --screenshot " + shot,
                                          &err);
        ASSERT_EQ(status, 0) << err;
        unsigned char *pixels = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng_decode32_file(&pixels, &w, &h, shot.c_str()), 0u);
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

TEST_F(MenuRun, EveryTabShowsItsScreen) {
    for (int t = 1; t < 5; t++) {
        std::ofstream out(replay);
        tap(out, {160, TABS[t].x, TABS[t].y});
        out.close();
        run_and_compare(220, TAB_NAMES[t]);
    }
    // And back to the You tab by its button.
    std::ofstream out(replay);
    tap(out, {160, TABS[4].x, TABS[4].y});
    tap(out, {200, TABS[0].x, TABS[0].y});
    out.close();
    run_and_compare(260, TAB_NAMES[0]);
}

TEST_F(MenuRun, APageOpensFromTheTagGridAndTheBackKeyClosesIt) {
    auto write = [&](bool close) -> int {
        std::ofstream out(replay);
        tap(out, {160, TABS[3].x, TABS[3].y});
        int tick = 180;
        for (int i = 0; i < 5; i++) tick = drag_up(out, tick, 260, 200);
        tap(out, {tick + 10, 320, 157});  // "Strategy"
        if (close) out << tick + 50 << " 0 5 0 0\n";
        return tick;
    };
    int tick = write(false);
    run_and_compare(tick + 40, "arcade_strategy");
    write(true);
    run_and_compare(tick + 100, "arcade_closed");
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
