#include "online/battle.h"

#include "engine/standin.h"

void battle_init() {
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
