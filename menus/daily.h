// Daily challenge: one built-in game a day from a table of 365 days, its gem-paying challenges, the
// counts and streaks towards three milestones whose bonuses are collected from the server, and the
// daily card on the Arcade tab's "Challenge" page.
#pragma once
#include <cstdint>

enum {
    DAILY_DAYS = 365,
    DAILY_BONUS_TICKS = 300,  // a silent cloud gives the bonus wait up after this long
};

struct DailyRow {
    char game[17];      // a built-in file "daily/%s"
    int8_t kind[3];     // 1 complete levels, 2 score, 3 beat, 4 fast, 5 survive
    int8_t level[3];    // -1 any level
    int32_t target[3];  // -1 none; for kind 1 with level -1 the number of levels to complete
    int8_t gems[3];     // -1: no such challenge
    const char *author;
};

// The shipped table, and the table the module reads (tests point it at a fixture).
extern const DailyRow daily_table[DAILY_DAYS];
extern const DailyRow *daily_rows;

struct DailyState {
    int entry;       // game_table entry of the day's game, -1 none
    int day_index;   // row for today, -1 until selected
    char card_text[64];
    uint8_t done_mask, counted_mask;
    int wobble;
    char daily_text[16], streak_text[16], hard_text[16];
    int last_daily_time, last_hard_time;
    int bonus_amount, bonus_button;
    int bonus_deadline;  // tick at which the bonus wait gives up, -1 none
    char today[9];
    char clock_text[64];
    char more_text[32];
};
extern DailyState daily_state;

// In-memory copies of the daily counters.
struct DailyCounters {
    uint8_t any_done_today, all_done_today;
    int32_t challenges, total_challenges, streak_days, full_days, total_full_days;
};
extern DailyCounters daily_counters;

void daily_init();
void daily_load_counters();
int daily_read_counter(const char *key);
void daily_select_day();
void daily_update();
void daily_card_text();
// Counts a challenge the reward panel just marked done, so it is saved with its mark.
void daily_count_done();
int daily_done_mask();
int daily_is_new_day();
void daily_build_challenges(int entry);
void daily_on_detail_closed(int entry);
// The gems a milestone bonus ("dc", "ds", "dh") is worth; 0 for any other key.
int daily_bonus_gems(const char *key);
void daily_request_bonus(int gems, int button);
void daily_tick_bonus_wait();
void daily_grant_bonus(int balance);
void daily_layout_card(int page, float *y);
void daily_layout_card_buttons(int first, const char *text, int style, float fraction, int page, float x, float y,
                               float width);
void daily_draw_strip();
// The turns the day's box passes through as it wobbles on its card, at the four extremes of its
// wobble; 0 for any other box (or the day's box while its detail is open, which stays still).
int daily_box_turns(int game, float turns[4][4]);
void daily_on_games_swapped(int a, int b);
bool daily_days_apart(int now, int earlier);
// Row of the table for a date "YYYYMMDD": days since 2022-03-29 modulo 365.
int daily_day_index(const char *date);
// 1 when all of today's challenges are done.
