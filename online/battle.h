// Battles (stand-in).
#pragma once

// Battle waiting-time settings; remote configuration replaces them.
extern int fight_timer_seconds, fight_timer_game_specific_seconds;
extern int fight_timer_crown_limit_min, fight_timer_crown_limit_max;

void battle_init();
void battle_layout_arena_list();
void battle_load();
void battle_replace_entry_index(int a, int b);
extern int battle_next_unlock_time;  // trusted seconds when the last waiting slot unlocks
