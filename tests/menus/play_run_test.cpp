// The real binary's --play: a level of our own is seen (its screenshot shows the level's
// background colour, lit tops, shaded sides and shadows; every run leaves the picture in the
// build folder as play_picture.png), and a file that cannot be played ends the run at once.
#include "play_level_fixture.h"

using namespace play_level;

namespace {
const int W = 320, H = 240;
}  // namespace

TEST(PlayRun, APlayedLevelShowsLitTopsShadedSidesAndShadows) {
    std::string file = make_level_file();
    std::string picture = std::string(BLORVEX_BUILD_DIR) + "/play_picture.png";
    std::string docs = fixture_temp_path("docs");
    remove(picture.c_str());
    std::string err;
    int status = run_game("--headless --fixed-clock --size " + std::to_string(W) + "x" + std::to_string(H) +
                              " --frames 3 --documents " + docs + " --play " + file + " --screenshot " + picture,
                          &err);
    remove(file.c_str());
    std::string rm = "rm -rf " + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
    ASSERT_EQ(status, 0) << err;
    expect_level_picture(picture, W, H);
}

// A capture or a layout that cannot be made is an error with its reason, even with an older
// picture at that path.
TEST(PlayRun, AFailedCaptureIsAnErrorEvenOverAnOldPicture) {
    std::string file = make_level_file();
    std::string docs = fixture_temp_path("docs");
    std::string old = fixture_temp_path("old.png");
    ASSERT_TRUE(util_write_file(old.c_str(), "old", 3));
    std::string err;
    EXPECT_NE(run_game("--headless --fixed-clock --frames 0 --documents " + docs + " --play " + file +
                           " --screenshot " + old + " --layout " + docs + "/layout.json", &err), 0);
    EXPECT_NE(err.find("no screenshot: --frames 0"), std::string::npos) << err;
    EXPECT_NE(err.find("no layout: --frames 0"), std::string::npos) << err;
    err.clear();
    EXPECT_NE(run_game("--headless --fixed-clock --frames 2 --documents " + docs + " --play " + file +
                           " --screenshot " + docs + "/no/such/folder/shot.png --layout " + docs +
                           "/no/such/folder/layout.json", &err), 0);
    EXPECT_NE(err.find("Could not write"), std::string::npos) << err;
    EXPECT_NE(err.find("layout " + docs + "/no/such/folder/layout.json could not be written"), std::string::npos) << err;
    remove(old.c_str());
    remove(file.c_str());
    std::string rm = "rm -rf " + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(PlayRun, WhatCannotBePlayedEndsTheRunWithTheReason) {
    std::string docs = fixture_temp_path("docs");
    std::string garbage = fixture_temp_path("garbage.blorvex");
    ASSERT_TRUE(util_write_file(garbage.c_str(), "not a game", 10));
    std::string level_file = make_level_file();
    struct Case {
        std::string args, reason;
    } cases[] = {
        {"--play " + fixture_temp_path("missing.blorvex"), "No such file"},
        {"--play " + std::string(BLORVEX_BUILD_DIR), "not a file"},
        {"--play " + garbage, "not a game file"},
        {"--play " + level_file + " --level 3", "has no level 3"},
        {"--level 0", "there is no --play"},
        {"--play " + level_file + " --level x", "--level needs"},
        {"--play", "--play needs a value"},
        {"--edit " + fixture_temp_path("missing.blorvex"), "cannot edit"},
        {"--edit " + garbage, "not a game file that can be edited"},
        {"--edit " + level_file + " --level 3", "has no level 3"},
        {"--play " + level_file + " --edit " + level_file, "only one of --play and --edit"},
        {"--edit " + level_file + " --play " + level_file, "only one of --play and --edit"},
        {"--edit", "--edit needs a value"},
    };
    for (const Case &c : cases) {
        std::string err;
        // Without the refusal the normal game would run its 100000 frames here.
        int status = run_game("--headless --fixed-clock --frames 100000 --documents " + docs + " " + c.args, &err);
        EXPECT_NE(status, 0) << c.args;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.args << ": " << err;
    }
    remove(garbage.c_str());
    remove(level_file.c_str());
    std::string rm = "rm -rf " + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
}
