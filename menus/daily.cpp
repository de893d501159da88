#include "menus/daily.h"

#include "engine/standin.h"

DailyCounters daily_counters;

void daily_init() {
    standin_called("daily_init");
}
void daily_tick_bonus_wait() {
    standin_called("daily_tick_bonus_wait");
}
void daily_load_counters() {
    standin_called("daily_load_counters");
}
void daily_on_games_swapped(int a, int b) {
    standin_called_args("daily_on_games_swapped", a, b);
}

void daily_update() {
    standin_called("daily_update");
}
int daily_done_mask() {
    standin_called("daily_done_mask");
    return 0;
}
int daily_is_new_day() {
    standin_called("daily_is_new_day");
    return 0;
}
void daily_request_bonus(int gems, int button) {
    standin_called_args("daily_request_bonus", gems, button);
}
void daily_grant_bonus(int balance) {
    standin_called_args("daily_grant_bonus", balance);
}
void daily_layout_card(int page, float *y) {
    standin_called_args("daily_layout_card", page, *y);
}
void daily_draw_strip() {
    standin_called("daily_draw_strip");
}
