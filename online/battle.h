// Battles (stand-in).
#pragma once

void battle_init();
void battle_layout_arena_list();
