// Reminder times in a fixed time zone, read back from the shell's scheduler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "engine/app.h"
#include "engine/reminder.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "menus/daily.h"
#include "menus/quest.h"
#include "online/battle.h"
#include "temp_folder.h"

namespace {

struct Delay {
    long low = 0, high = 0;
    int copies = 0;
};

// Scheduled once, at the delay.
testing::AssertionResult at(const Delay &d, long seconds) {
    if (d.copies == 1 && d.low <= seconds && seconds <= d.high) return testing::AssertionSuccess();
    return testing::AssertionFailure() << d.copies << " copies at " << d.low << ".." << d.high
                                       << " s, expected one at " << seconds << " s";
}

std::string text_of(int n) { return std::string(reminder_titles[n]) + " " + reminder_bodies[n]; }

// Local time in central Europe, with its summer time, whatever the machine's zone.
double local_seconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return (double)mktime(&t);
}

class Reminders : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = getenv("TZ");
        saved_tz = tz ? tz : "";
        had_tz = tz != nullptr;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        ios_set_documents_folder(temp_folder_until_exit("reminders").c_str());
        shell_reminders_load((double)time(nullptr));
        daily_counters = {};
        world_unlock_time = 0;
        battle_next_unlock_time = 0;
        trusted_time = -1;
    }
    void TearDown() override {
        if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        trusted_time = -1;
    }

    // Runs an operation and returns, for every reminder text it left scheduled, the delay it was
    // scheduled at. The scheduler stamps "now" itself, so the delay is known within the second
    // or two the call took.
    template <class F> std::map<std::string, Delay> run(F operation) {
        time_t before = time(nullptr);
        operation();
        time_t after = time(nullptr);
        std::map<std::string, Delay> delays;
        for (const ShellReminder &r : shell_reminder_list()) {
            Delay &d = delays[r.text];
            d.low = (long)(r.due - (double)after);
            d.high = (long)(r.due - (double)before);
            d.copies++;
        }
        return delays;
    }

    std::string saved_tz;
    bool had_tz = false;
};

TEST_F(Reminders, DailyAtSixInTheEvening) {
    const struct {
        const char *what;
        double now;
        uint8_t done_today;
        long today, tomorrow, third;  // -1: not scheduled
    } cases[] = {
        {"one second before six", local_seconds(2026, 6, 10, 17, 59, 59), 0, 1, 86401, 3 * 86400 + 1},
        {"six o'clock", local_seconds(2026, 6, 10, 18, 0, 0), 0, -1, 86400, 3 * 86400},
        {"later in the evening", local_seconds(2026, 6, 10, 23, 0, 0), 0, -1, 68400, 3 * 86400 - 18000},
        {"challenge done today", local_seconds(2026, 6, 10, 9, 0, 0), 1, -1, 118800, 291600},
        // Tomorrow is the first of the next month; the third day lies in February.
        {"last day of January", local_seconds(2026, 1, 31, 12, 0, 0), 0, 21600, 108000, 280800},
        {"last day of the year", local_seconds(2026, 12, 31, 17, 0, 0), 0, 3600, 90000, 262800},
        // Summer time starts in the night to 29 March 2026: that day has 23 hours.
        {"before the clocks change", local_seconds(2026, 3, 28, 12, 0, 0), 0, 21600, 104400, 277200},
    };
    for (const auto &c : cases) {
        frame_time = c.now;
        daily_counters.any_done_today = c.done_today;
        auto delays = run([] { reminder_daily(1); });
        if (c.today < 0) EXPECT_EQ(delays.count(text_of(3)), 0u) << c.what;
        else EXPECT_TRUE(at(delays[text_of(3)], c.today)) << c.what;
        EXPECT_TRUE(at(delays[text_of(4)], c.tomorrow)) << c.what;
        EXPECT_TRUE(at(delays[text_of(5)], c.third)) << c.what;
        EXPECT_EQ(delays.count(text_of(6)), 0u) << c.what;
        EXPECT_EQ(delays.size(), c.today < 0 ? 2u : 3u) << c.what;
        // Scheduling again keeps one copy of each; turning the option off cancels all of them.
        delays = run([] { reminder_daily(1); });
        EXPECT_EQ(delays.size(), c.today < 0 ? 2u : 3u) << c.what;
        for (const auto &d : delays) EXPECT_EQ(d.second.copies, 1) << c.what << " " << d.first;
        run([] { reminder_daily(0); });
        EXPECT_EQ(shell_reminder_count(), 0) << c.what;
    }
}

TEST_F(Reminders, DailyOffCancelsTheOlderDailyTextToo) {
    ios_schedule_notification(500, 6, reminder_titles[6], reminder_bodies[6]);
    ios_schedule_notification(500, 7, reminder_titles[7], reminder_bodies[7]);
    auto delays = run([] { reminder_daily(0); });
    EXPECT_EQ(delays.count(text_of(6)), 0u);
    EXPECT_EQ(delays.count(text_of(7)), 1u);
}

TEST_F(Reminders, WorldsFollowTheRepairAndNeverLieInThePast) {
    int noon = (int)local_seconds(2026, 6, 10, 12, 0, 0);
    frame_time = noon + 0.5;
    world_unlock_time = noon + 3601;
    auto delays = run([] { reminder_worlds(1); });
    EXPECT_TRUE(at(delays[text_of(0)], 3600));
    EXPECT_TRUE(at(delays[text_of(1)], 3600 + 86400));
    EXPECT_TRUE(at(delays[text_of(2)], 3600 + 259200));
    EXPECT_EQ(run([] { reminder_worlds(1); }).size(), 3u);
    EXPECT_EQ(run([] { reminder_worlds(0); }).size(), 0u);

    // A repair that already ended: the first reminder is not scheduled in the past (-1 would
    // even be the scheduler's cancel).
    const struct {
        int unlock;
        long first;  // -1: not scheduled
    } ended[] = {{noon - 100, -1}, {noon - 1, -1}, {noon, 0}};
    for (const auto &e : ended) {
        world_unlock_time = e.unlock;
        delays = run([] { reminder_worlds(1); });
        long d = (long)(world_unlock_time - frame_time);
        if (e.first < 0) EXPECT_EQ(delays.count(text_of(0)), 0u) << e.unlock - noon;
        else EXPECT_TRUE(at(delays[text_of(0)], e.first)) << e.unlock - noon;
        EXPECT_TRUE(at(delays[text_of(1)], d + 86400)) << e.unlock - noon;
        EXPECT_TRUE(at(delays[text_of(2)], d + 259200)) << e.unlock - noon;
    }
    // No repair running: mode 1 only cancels.
    world_unlock_time = 0;
    EXPECT_EQ(run([] { reminder_worlds(1); }).size(), 0u);
}

TEST_F(Reminders, BattleWaitsForTheTrustedClockButOffAlwaysCancels) {
    trusted_time = -1;
    battle_next_unlock_time = 5000;
    // Scheduled inside the timed call, so a second ticking over before it cannot shift the delay.
    auto delays = run([] {
        ios_schedule_notification(900, 7, reminder_titles[7], reminder_bodies[7]);
        reminder_battles(1);
    });
    EXPECT_EQ(delays.size(), 1u);
    EXPECT_TRUE(at(delays[text_of(7)], 900));  // unsettled clock: left as it was
    EXPECT_EQ(run([] { reminder_battles(0); }).size(), 0u);

    const struct {
        int trusted, unlock;
        long delay;
    } cases[] = {
        {100000, 110000, 10000},
        {100000, 102700, 2700},
        {100000, 102699, 2700},
        {100000, 50, 2700},  // already unlocked
        {100000, 0, 2700},
    };
    for (const auto &c : cases) {
        trusted_time = c.trusted;
        battle_next_unlock_time = c.unlock;
        run([] { reminder_battles(1); });
        delays = run([] { reminder_battles(1); });
        EXPECT_EQ(delays.size(), 1u) << c.unlock;
        EXPECT_TRUE(at(delays[text_of(7)], c.delay)) << c.unlock;
    }
}

}  // namespace
