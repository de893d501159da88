// Daily challenge (stand-in).
#pragma once
#include <cstdint>

enum {
    DAILY_DAYS = 365,
};

struct DailyRow {
    char game[17];      // a built-in file "daily/%s"
    int8_t kind[3];     // 1 complete levels, 2 score, 3 beat, 4 fast, 5 survive
    int8_t level[3];    // -1 any level
    int32_t target[3];  // -1 none; for kind 1 with level -1 the number of levels to complete
    int8_t gems[3];     // -1: no such challenge
    const char *author;
};

// The shipped table.
extern const DailyRow daily_table[DAILY_DAYS];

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
