// Battles (stand-in).
#pragma once

void battle_init();
void battle_layout_arena_list();
void battle_load();
void battle_replace_entry_index(int a, int b);
