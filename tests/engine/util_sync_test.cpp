// Atomic writes must survive a power cut: the data is synced before the rename, and the folder
// after it (a rename lives in the folder, not in the file). Every fsync of this test program is
// recorded with the path it was made on, then passed on to the system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "engine/util.h"

static std::mutex synced_mutex;
static std::vector<std::string> synced_paths;

extern "C" int fsync(int fd) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        std::lock_guard<std::mutex> lock(synced_mutex);
        synced_paths.push_back(target);
    }
    return (int)syscall(SYS_fsync, fd);
}

TEST(UtilSync, AtomicWriteSyncsTheDataThenTheFolder) {
    char folder[] = "/tmp/blorvex-sync-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char real[4096];
    ASSERT_NE(realpath(folder, real), nullptr);
    std::string dir = real;
    {
        std::lock_guard<std::mutex> lock(synced_mutex);
        synced_paths.clear();
    }
    ASSERT_EQ(util_write_file((dir + "/game").c_str(), "contents", 8), 1);
    std::vector<std::string> seen;
    {
        std::lock_guard<std::mutex> lock(synced_mutex);
        seen = synced_paths;
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], dir + "/game.tmp");
    EXPECT_EQ(seen[1], dir);

    // Writing a file in place syncs it and leaves no other file beside it.
    {
        std::lock_guard<std::mutex> lock(synced_mutex);
        synced_paths.clear();
    }
    ASSERT_EQ(util_write_file_in_place((dir + "/scratch.tmp").c_str(), "x", 1), 1);
    {
        std::lock_guard<std::mutex> lock(synced_mutex);
        ASSERT_EQ(synced_paths.size(), 1u);
        EXPECT_EQ(synced_paths[0], dir + "/scratch.tmp");
    }
    EXPECT_FALSE(util_file_exists((dir + "/scratch.tmp.tmp").c_str()));
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}
