// Daily challenge (stand-in).
#pragma once
#include <cstdint>

void daily_init();
void daily_tick_bonus_wait();
void daily_load_counters();
void daily_on_games_swapped(int a, int b);

// In-memory copies of the daily counters.
struct DailyCounters {
    uint8_t any_done_today, all_done_today;
    int32_t challenges, total_challenges, streak_days, full_days, total_full_days;
};
extern DailyCounters daily_counters;
