// A child process saves in a loop and is killed at random moments; every start afterwards must
// find the last completed save (or the complete one that was being rotated in), never the
// initial database and never a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "storage_fixture.h"

using DbCrash = StorageTest;

static void child_save_loop(int report_fd) {
    db_open();
    int n = db_to_int(db_get_number(progress_db, "n", 0));
    for (;;) {
        n++;
        db_set_number(progress_db, "n", n);
        // Some bulk so that a save spends time in each step.
        cJSON *gc = db_get_or_add_object(progress_db, "gc");
        cJSON *game = db_get_or_add_object(gc, util_format("%016X", n % 64));
        db_set_number(game, "o", n);
        db_mark_dirty(1);
        if (db_dirty) _exit(3);
        if (write(report_fd, &n, sizeof n) != (ssize_t)sizeof n) _exit(4);
    }
}

TEST_F(DbCrash, KilledSavesNeverLoseTheLastCompletedSave) {
#if defined(UTIL_ASAN)
    const int kills = 80;  // forking a sanitised process is slow; the plain build does 220
#else
    const int kills = 220;
#endif
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 6000);
    write_db(doc("db"), good_db(0).c_str());
    int last_loaded = 0;
    int killed_mid_save = 0;
    for (int round = 0; round < kills; round++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            child_save_loop(fds[1]);
        }
        close(fds[1]);
        // Most rounds wait for one finished save so the kill lands among saves whatever the
        // machine's speed; every fourth round kills at once, often during the start's recovery.
        int completed = last_loaded, value;
        if (round % 4 != 3 && read(fds[0], &value, sizeof value) == (ssize_t)sizeof value) completed = value;
        usleep(delay_us(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child stopped by itself, status " << status;
        while (read(fds[0], &value, sizeof value) == (ssize_t)sizeof value) completed = value;
        close(fds[0]);

        db_open();
        ASSERT_FALSE(db_load_flags.used_new) << "round " << round;
        ASSERT_FALSE(db_load_flags.invalid) << "round " << round;
        ASSERT_TRUE(db_validate());
        int loaded = db_to_int(db_get_number(progress_db, "n", -1));
        // Never older than the last save the child saw finish, never a save it did not start.
        ASSERT_GE(loaded, completed) << "round " << round;
        ASSERT_LE(loaded, completed + 1) << "round " << round;
        if (loaded == completed + 1) killed_mid_save++;
        last_loaded = loaded;
        db_close();
    }
    EXPECT_GT(last_loaded, 0);
    RecordProperty("killed_mid_save", killed_mid_save);
    RecordProperty("saves", last_loaded);
}
