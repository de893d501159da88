#include "../runtime/script/script_fixture.h"

#include <cjson/cJSON.h>

// Runs the game headless on a game file of our own and reads its one JSON line.
static cJSON *play_headless(const std::string &file, int frames) {
    std::string docs = fixture_temp_path("docs");
    cJSON *out = fixture_run_program("--headless --fixed-clock --play " + file + " --frames " + std::to_string(frames) +
                                     " --documents " + docs);
    std::string rm = "rm -rf " + docs;
    if (system(rm.c_str())) {}
    return out;
}

TEST(Headless, LevelPlaysToTheEndCountdown) {
    // The game process needs the generated block models for the built-in script blocks.
    if (access((std::string(BLORVEX_BUILD_DIR) + "/assets/blocks/IO").c_str(), R_OK)) GTEST_SKIP() << "no block models";
    fixture_catalog();
    int level = fixture_type(16, 1, 8, BLOCK_KIND_LEVEL);
    // Set Score 50 (most points) and 3 coins, then Win after 5 ticks.
    fixture_place(level, SB_EFF_SET_SCORE_E, 0, 0, 0);
    fixture_byte(level, 0, 0, 0, 0, 2);
    fixture_place(level, SB_NUMBER_F, 2, 0, 0);
    fixture_number(level, 2, 0, 0, 50);
    fixture_place(level, SB_NUMBER_F, 4, 0, 0);
    fixture_number(level, 4, 0, 0, 3);
    fixture_place(level, SB_E_WIN_E, 6, 0, 0);
    fixture_byte(level, 6, 0, 0, 0, 5);
    fixture_wire(level, at(2, 0, 0, SB_NUMBER_F, 0), at(0, 0, 0, SB_EFF_SET_SCORE_E, 1));
    fixture_wire(level, at(4, 0, 0, SB_NUMBER_F, 0), at(0, 0, 0, SB_EFF_SET_SCORE_E, 2));
    fixture_wire(level, at(0, 0, 0, SB_EFF_SET_SCORE_E, 3), at(6, 0, 0, SB_E_WIN_E, 0));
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
