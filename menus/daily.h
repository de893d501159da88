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

// The menu's calls into the daily challenge (stand-ins: no card, nothing done today).
void daily_update();
int daily_done_mask();
int daily_is_new_day();
void daily_request_bonus(int gems, int button);
void daily_grant_bonus(int balance);
void daily_layout_card(int page, float *y);
void daily_draw_strip();
