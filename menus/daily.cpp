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
