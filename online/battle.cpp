#include "online/battle.h"

#include "engine/standin.h"

void battle_init() {
    standin_called("battle_init");
}
void battle_layout_arena_list() {
    standin_called("battle_layout_arena_list");
}
