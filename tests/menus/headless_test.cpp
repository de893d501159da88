#include "../runtime/script/script_fixture.h"

#include <cjson/cJSON.h>

// Runs the game headless with the given arguments and reads its last JSON line.
static cJSON *run_headless(const std::string &arguments) {
    return fixture_run_program("--headless --fixed-clock " + arguments);
}

// Set Score 50 (most points) with 3 coins, every tick.
static void score_every_tick(int level) {
    fixture_place(level, SB_EFF_SET_SCORE_E, 0, 0, 0);
    fixture_byte(level, 0, 0, 0, 0, 2);
    fixture_place(level, SB_NUMBER_F, 2, 0, 0);
    fixture_number(level, 2, 0, 0, 50);
    fixture_place(level, SB_NUMBER_F, 4, 0, 0);
    fixture_number(level, 4, 0, 0, 3);
    fixture_wire(level, at(2, 0, 0, SB_NUMBER_F, 0), at(0, 0, 0, SB_EFF_SET_SCORE_E, 1));
    fixture_wire(level, at(4, 0, 0, SB_NUMBER_F, 0), at(0, 0, 0, SB_EFF_SET_SCORE_E, 2));
}

// The score every tick, then Win with the given delay.
static void score_and_win(int level, int delay) {
    score_every_tick(level);
    fixture_place(level, SB_E_WIN_E, 6, 0, 0);
    fixture_byte(level, 6, 0, 0, 0, delay);
    fixture_wire(level, at(0, 0, 0, SB_EFF_SET_SCORE_E, 3), at(6, 0, 0, SB_E_WIN_E, 0));
}

// Plays a game file of our own headless and reads its outcome.
static cJSON *play_headless(const std::string &file, int frames) {
    std::string docs = fixture_temp_path("docs");
    cJSON *out = run_headless("--play " + file + " --frames " + std::to_string(frames) + " --documents " + docs);
    std::string rm = "rm -rf " + docs;
    if (system(rm.c_str())) {}
    return out;
}

TEST(Headless, LevelPlaysToTheEndCountdown) {
    // The game process needs the generated block models for the built-in script blocks.
    if (access((std::string(BLORVEX_BUILD_DIR) + "/assets/blocks/IO").c_str(), R_OK)) GTEST_SKIP() << "no block models";
    fixture_catalog();
    // Set Score 50 (most points) and 3 coins, then Win after 5 ticks.
    score_and_win(fixture_type(16, 1, 8, BLOCK_KIND_LEVEL), 5);
    std::string file = fixture_temp_path("headless.blorvex");
    ASSERT_GT(gamefile_save_editor(file.c_str()), 0);
    cJSON *out = play_headless(file, 100);
    remove(file.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "ended")));
    EXPECT_EQ(cJSON_GetObjectItem(out, "result_kind")->valuedouble, 2);
    EXPECT_EQ(cJSON_GetObjectItem(out, "score")->valuedouble, 50);
    EXPECT_EQ(cJSON_GetObjectItem(out, "coins")->valuedouble, 3);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "halted")));
    cJSON_Delete(out);
}

#include <lodepng.h>

#include <fstream>
#include <vector>

// A two-level game of our own played headless through the play menu: the HUD's end ring while the
// level's end counts down, the card and the reward panel once it has ended, then "Next Level".
class HeadlessRound : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access((std::string(BLORVEX_BUILD_DIR) + "/assets/blocks/IO").c_str(), R_OK)) GTEST_SKIP() << "no block models";
        fixture_catalog();
        int level = fixture_type(16, 1, 8, BLOCK_KIND_LEVEL);
        fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
        // Set Score 50 (most points) and 3 coins, then Win a second later.
        score_and_win(level, 60);
        file = fixture_temp_path("round.blorvex");
        replay = fixture_temp_path("round.touches");
        picture = fixture_temp_path("round.png");
        docs = fixture_temp_path("round-docs");
        ASSERT_GT(gamefile_save_editor(file.c_str()), 0);
        // The main button sits in the middle of the bar at the bottom of the 400 x 800 screen.
        std::ofstream(replay) << "260 0 1 200 750\n263 0 3 200 750\n";
    }
    void TearDown() override {
        if (getenv("KEEP_ROUND")) return;  // to look at the game, touches and last picture
        remove(file.c_str());
        remove(replay.c_str());
        remove(picture.c_str());
        std::string rm = "rm -rf " + docs;
        if (system(rm.c_str())) {}
    }
    cJSON *run(int frames, bool shot) {
        return run_headless("--size 400x800 --play " + file + " --until-leave --frames " + std::to_string(frames) +
                            " --documents " + docs + " --replay " + replay + (shot ? " --screenshot " + picture : ""));
    }
    // Pixels of the last screenshot within a rectangle of points for which the test holds.
    template <class Test>
    int count(unsigned x0, unsigned y0, unsigned x1, unsigned y1, Test test) {
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        if (lodepng::decode(rgba, w, h, picture)) return -1;
        float sx = w / 400.0f, sy = h / 800.0f;
        int n = 0;
        for (unsigned y = (unsigned)(y0 * sy); y < (unsigned)(y1 * sy) && y < h; y++)
            for (unsigned x = (unsigned)(x0 * sx); x < (unsigned)(x1 * sx) && x < w; x++) {
                const unsigned char *q = rgba.data() + 4 * (y * w + x);
                n += test(q[0], q[1], q[2]);
            }
        return n;
    }
    static bool white(int r, int g, int b) { return r > 235 && g > 235 && b > 235; }
    std::string file, replay, picture, docs;
};

TEST_F(HeadlessRound, PlayToTheCardAndThePanelThenNextLevel) {
    // Half way through the countdown: the viewfinder's corners and the ring's arc on the left.
    cJSON *out = run(30, true);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "ended")));
    cJSON_Delete(out);
    EXPECT_GT(count(0, 200, 60, 260, white), 500) << "viewfinder corner";
    // Half the countdown left: the arc at half alpha runs round the left side only.
    auto grey = [](int r, int g, int b) { return r > 90 && g > 90 && b > 90 && r < 200; };
    EXPECT_GT(count(130, 380, 150, 420, grey), 3) << "ring arc on the left";
    EXPECT_EQ(count(250, 400, 270, 440, grey), 0) << "no arc on the right";  // below the level's blocks

    // The level has ended: the tilted photo card in the middle and the reward line sliding in.
    out = run(150, true);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "ended")));
    cJSON_Delete(out);
    EXPECT_GT(count(80, 150, 320, 450, white), 5000) << "card frame";
    // The reward line's bar across the top of the result page, and the main button at the bottom.
    EXPECT_GT(count(60, 160, 340, 190, [](int r, int g, int b) { return r > 200 && g > 200 && b > 180; }), 2000)
        << "reward line";
    EXPECT_GT(count(120, 720, 280, 780, [](int r, int g, int b) { return b > 200 && r < 60; }), 3000)
        << "Next Level button";

    // "Next Level" leaves with the coins counted up.
    out = run(400, false);
    ASSERT_NE(out, nullptr);
    cJSON *left = cJSON_GetObjectItem(out, "left");
    ASSERT_TRUE(cJSON_IsString(left));
    EXPECT_STREQ(left->valuestring, "next");
    EXPECT_EQ(cJSON_GetObjectItem(out, "score")->valuedouble, 50);
    EXPECT_EQ(cJSON_GetObjectItem(out, "game_coins")->valuedouble, 3);
    cJSON_Delete(out);
}

// The player pauses in the top-left corner, restarts from the play menu, pauses again and gives
// up with "Menu". A level without an end: only the touches decide where the run goes.
TEST(Headless, PauseRestartThenGiveUp) {
    if (access((std::string(BLORVEX_BUILD_DIR) + "/assets/blocks/IO").c_str(), R_OK)) GTEST_SKIP() << "no block models";
    fixture_catalog();
    score_every_tick(fixture_type(16, 1, 8, BLOCK_KIND_LEVEL));
    std::string file = fixture_temp_path("giveup.blorvex"), replay = fixture_temp_path("giveup.touches");
    std::string docs = fixture_temp_path("giveup-docs");
    ASSERT_GT(gamefile_save_editor(file.c_str()), 0);
    // On the 400 x 800 screen the bar's buttons lie along the bottom: "Menu" at its left end,
    // "Restart" at its right end.
    std::ofstream(replay) << "10 0 1 20 20\n11 0 3 20 20\n"      // pause
                             "50 0 1 370 750\n51 0 3 370 750\n"  // Restart: play runs again from tick 51
                             "80 0 1 20 20\n81 0 3 20 20\n"      // pause again
                             "120 0 1 30 750\n121 0 3 30 750\n"; // Menu: the level is given up
    auto run = [&](int frames) {
        return run_headless("--size 400x800 --play " + file + " --until-leave --frames " + std::to_string(frames) +
                            " --documents " + docs + " --replay " + replay);
    };
    auto number = [](cJSON *out, const char *key) { return cJSON_GetObjectItem(out, key)->valuedouble; };

    // Paused: the play menu stands open and play time stood still since the pause.
    cJSON *out = run(45);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "playing")));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "paused")));
    EXPECT_EQ(number(out, "app_state"), 37);
    EXPECT_EQ(number(out, "play_ticks"), 11) << "ticks 0 to 10";
    EXPECT_EQ(number(out, "score"), 50);
    cJSON_Delete(out);

    // Restarted: play runs again, counted from the restart.
    out = run(70);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "playing")));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "paused")));
    EXPECT_EQ(number(out, "app_state"), 0);
    EXPECT_EQ(number(out, "play_ticks"), 70 - 51);
    EXPECT_EQ(number(out, "score"), 50);
    cJSON_Delete(out);

    // Given up: left to the menu unfinished, with the play time of the second run only.
    out = run(400);
    remove(file.c_str());
    remove(replay.c_str());
    std::string rm = "rm -rf " + docs;
    if (system(rm.c_str())) {}
    ASSERT_NE(out, nullptr);
    cJSON *left = cJSON_GetObjectItem(out, "left");
    ASSERT_TRUE(cJSON_IsString(left));
    EXPECT_STREQ(left->valuestring, "menu");
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "ended")));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "success")));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "paused")));
    EXPECT_EQ(number(out, "app_state"), 50);
    EXPECT_EQ(number(out, "play_ticks"), 81 - 51);
    cJSON_Delete(out);
}
