// Daily challenge (stand-in).
#pragma once

void daily_init();
void daily_tick_bonus_wait();
void daily_load_counters();
void daily_on_games_swapped(int a, int b);
