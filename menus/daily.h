// Daily challenge (stand-in).
#pragma once

void daily_init();
void daily_tick_bonus_wait();
