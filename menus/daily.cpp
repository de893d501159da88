#include "menus/daily.h"

#include "engine/standin.h"

void daily_init() {
    standin_called("daily_init");
}
void daily_tick_bonus_wait() {
    standin_called("daily_tick_bonus_wait");
}
