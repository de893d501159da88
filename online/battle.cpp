#include "online/battle.h"

#include "engine/standin.h"

int fight_timer_seconds = 1800, fight_timer_game_specific_seconds = 1800;
int fight_timer_crown_limit_min = 25, fight_timer_crown_limit_max = 100;
int battle_next_unlock_time;

void battle_init() {
    fight_timer_seconds = 1800;
    fight_timer_game_specific_seconds = 1800;
    fight_timer_crown_limit_min = 25;
    fight_timer_crown_limit_max = 100;
    standin_called("battle_init");
}
void battle_layout_arena_list() {
    standin_called("battle_layout_arena_list");
}
void battle_load() {
    standin_called("battle_load");
}
void battle_replace_entry_index(int a, int b) {
    standin_called_args("battle_replace_entry_index", a, b);
}
