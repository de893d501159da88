/*
 * Runs the built game binary through the shell and checks how it exits: a headless run of 600
 * fixed-clock frames in a fresh temporary documents folder must exit with 0, and a non-numeric
 * frame count must exit non-zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

// The game itself: start-up, 600 frames on the stepped clock and a clean shut-down, no window.
TEST(Headless, SixHundredFixedClockFramesExitCleanly) {
    // mkdtemp rewrites the six X's in place, so the template must be a writable array.
    char folder[] = "/tmp/blorvex-headless-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex --headless --fixed-clock --frames 600 --documents " +
                          folder + "/docs";
    int status = system(command.c_str());
    // If the child was killed by a signal, WIFEXITED is false, so a crash fails here before the
    // exit code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string cleanup = std::string("rm -rf ") + folder;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(Headless, UnknownArgumentsAreRefused) {
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex --headless --frames x 2>/dev/null";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}
