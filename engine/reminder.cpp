#include "engine/reminder.h"

#include <climits>
#include <cmath>
#include <ctime>

#include "engine/app.h"
#include "engine/shell/ios.h"
#include "menus/daily.h"
#include "menus/quest.h"
#include "online/battle.h"

const char *const reminder_titles[REMINDER_COUNT] = {
    "World Unlocked!",  "World Ready!",   "World Awaits!",          "Daily Challenge!",
    "New Challenge!",   "Daily Challenge!", "Simple Game Challenge!", "To Battle!",
};
const char *const reminder_bodies[REMINDER_COUNT] = {
    "New challenges to play.",
    "New challenges await you.",
    "Are you ready for new challenges?",
    "Today's game and rewards are waiting for you.",
    "A new game with a new challenge is ready to play.",
    "Play a new game and collect new rewards every day.",
    "Can you complete today's Blorvex game?",
    "All your battles are unlocked.",
};

static const long long DAY = 86400, BATTLE_MIN_DELAY = 2700;

static void cancel(int n) { ios_schedule_notification(-1, n, reminder_titles[n], reminder_bodies[n]); }

// A delay below zero would lie in the past (and -1 is the platform's cancel): such a reminder
// stays cancelled.
static void schedule(int n, long long seconds) {
    if (seconds < 0) return;
    if (seconds > INT_MAX) seconds = INT_MAX;
    ios_schedule_notification((int)seconds, n, reminder_titles[n], reminder_bodies[n]);
}

// Whole seconds from now to then, cut toward zero; times outside any sane range saturate.
static long long seconds_between(double now, double then) {
    double d = then - now;
    if (std::isnan(d)) return -1;
    return (long long)std::fmax(-1e15, std::fmin(1e15, d));
}

void reminder_worlds(int mode) {
    if (mode) reminder_worlds(0);
    if (mode != 1 || world_unlock_time == 0) {
        for (int n = 0; n < 3; n++) cancel(n);
        return;
    }
    long long d = seconds_between(frame_time, (double)world_unlock_time);
    schedule(0, d);
    schedule(1, d + DAY);
    schedule(2, d + 3 * DAY);
}

// Seconds from frame_time to 18:00:00 local time, day_offset days from today.
static long long until_evening(int day_offset) {
    time_t now = (time_t)frame_time;
    struct tm local;
    if (!localtime_r(&now, &local)) return -1;
    local.tm_hour = 18;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_mday += day_offset;  // mktime carries the overflow into the next month
    local.tm_isdst = -1;
    time_t evening = mktime(&local);
    if (evening == (time_t)-1) return -1;
    return seconds_between(frame_time, (double)evening);
}

void reminder_daily(int enable) {
    for (int n = 3; n <= 6; n++) cancel(n);
    if (!enable) return;
    long long today = until_evening(0);
    if (today > 0 && !daily_counters.any_done_today) schedule(3, today);
    schedule(4, until_evening(1));
    schedule(5, until_evening(3));
}

void reminder_battles(int enable) {
    // Turning the option off always cancels, whether or not the trusted clock has settled.
    if (!enable) {
        cancel(7);
        return;
    }
    if (trusted_time == -1) return;
    cancel(7);
    long long delay = (long long)battle_next_unlock_time - trusted_time;
    schedule(7, delay < BATTLE_MIN_DELAY ? BATTLE_MIN_DELAY : delay);
}
