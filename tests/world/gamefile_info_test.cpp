/*
 * Runs the built gamefile-info tool and checks its exit code and printed description for a
 * readable file, for a readable path mixed with a non-game path, and for no arguments at all.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Collects stdout and stderr together and returns the tool's exit code, or -1 when popen fails or
// the child did not exit normally.
int run(const std::string &args, std::string *out) {
    std::string command = std::string(BLORVEX_BUILD_DIR "/gamefile-info ") + args + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(GamefileInfo, DescribesReadableFilesAndFailsOnRefusedOnes) {
    std::string out;
    EXPECT_EQ(run(BLORVEX_BUILD_DIR "/assets/blocks/ARCH", &out), 0);
    EXPECT_NE(out.find("version: 31"), std::string::npos) << out;
    EXPECT_NE(out.find("title: \"ARCH\""), std::string::npos) << out;
    EXPECT_NE(out.find("entries: 3"), std::string::npos) << out;
    EXPECT_NE(out.find("kinds: 2 normal 1 level"), std::string::npos) << out;

    out.clear();
    // The second path is not a game file, yet the tool still describes the first, prints the error
    // code and exits with 1.
    EXPECT_EQ(run(BLORVEX_BUILD_DIR "/assets/blocks/DIRT " BLORVEX_SOURCE_DIR "/CMakeLists.txt", &out), 1);
    EXPECT_NE(out.find("error: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("entries: 2"), std::string::npos) << out;

    out.clear();
    EXPECT_EQ(run("", &out), 2);
}
