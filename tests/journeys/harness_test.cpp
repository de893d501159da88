// The journeys' own harness: the folders it makes and removes, and the game's reasons it keeps.
#include <gtest/gtest-spi.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "journeys/journey.h"
#include "journeys/walker.h"

static bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(JourneyHarness, TheGamesReasonArrivesWhenTheRunsFolderIsGone) {
    journey::Journey j("gone");
    ASSERT_FALSE(j.dir.empty());
    std::string replay = j.dir + "/replay.txt";
    temp_folder_remove(j.dir);
    ASSERT_FALSE(exists(j.dir));
    std::string err;
    EXPECT_EQ(journey::run_game("--headless --replay " + replay, &err), 2);
    EXPECT_NE(err.find("cannot read " + replay), std::string::npos) << err;
}

// Where no folder can be made, a journey or a walk neither runs nor removes anything.
TEST(JourneyHarness, NoFolderOfItsOwnRemovesNothing) {
    TempFolder outer("harness");
    ASSERT_FALSE(outer.path.empty());
    std::string kept = outer.path + "/kept";
    ASSERT_TRUE(util_write_file(kept.c_str(), "x", 1));
    const char *before = getenv("TMPDIR");
    std::string saved = before ? before : "";
    setenv("TMPDIR", (outer.path + "/missing").c_str(), 1);
    EXPECT_NONFATAL_FAILURE(
        {
            journey::Journey j("nowhere");
            EXPECT_TRUE(j.dir.empty());
            EXPECT_EQ(j.run(), -1);
        },
        "cannot make a temporary folder");
    EXPECT_NONFATAL_FAILURE(
        {
            walker::Options o;
            o.steps = 1;
            walker::Result r = walker::walk(o);
            EXPECT_TRUE(r.fault);
            EXPECT_TRUE(r.dir.empty());
        },
        "cannot make a temporary folder");
    if (before) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_TRUE(exists(kept));
}

// A journey's folder and a test's folder go when their owners do; a program's shared folder goes
// when the program exits.
TEST(JourneyHarness, EveryFolderMadeIsRemoved) {
    std::string journey_dir, scoped;
    {
        journey::Journey j("removed");
        journey_dir = j.dir;
        ASSERT_TRUE(util_write_file((j.docs + "/db").c_str(), "x", 1));
        TempFolder t("removed");
        scoped = t.path;
        util_make_dir((t.path + "/inner").c_str());
    }
    EXPECT_FALSE(exists(journey_dir));
    EXPECT_FALSE(exists(scoped));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string &shared = temp_folder_for_program("shared");
        util_write_file((shared + "/file").c_str(), "x", 1);
        if (write(fds[1], shared.data(), shared.size())) {}
        exit(0);
    }
    close(fds[1]);
    char path[4096] = {};
    ssize_t n = read(fds[0], path, sizeof path - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(path).find("/blorvex-shared-"), std::string(path).rfind('/'));
    EXPECT_FALSE(exists(path));
}
