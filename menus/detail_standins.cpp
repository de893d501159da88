// Stand-ins for the battle, quest-world and daily calls of the detail (see detail_standins.h):
// they log their call and answer from the tables that exist already.
#include "menus/detail_standins.h"

#include "engine/standin.h"
#include "online/battle.h"

// Returns the current battle slot only when its index lies in 0..7 and it holds game `entry`.
// Otherwise it returns null, so the callers below answer false or an empty string.
static BattleSlot *slot_of(int entry) {
    if (current_battle_slot < 0 || current_battle_slot >= 8) return nullptr;
    BattleSlot *s = &battle_slots[current_battle_slot];
    return s->game == entry ? s : nullptr;
}

void battle_pay_skip(int slot) { standin_called_args("battle_pay_skip", slot); }
void battle_setup_skip_button() { standin_called("battle_setup_skip_button"); }
void battle_add_level_challenge(int entry) { standin_called_args("battle_add_level_challenge", entry); }
// Logs the call and answers 0 coins for every entry.
int battle_start_coins(int entry) {
    standin_called_args("battle_start_coins", entry);
    return 0;
}
void battle_update() { standin_called("battle_update"); }
// Is 1 only when the current slot holds `entry` at exactly `level`. For example, a slot with game
// 5 at level 2 gives 1 for (5, 2) and 0 for (6, 2) or (5, 1).
int battle_slot_level_is(int entry, int level) {
    BattleSlot *s = slot_of(entry);
    return s && s->level == level;
}
const char *battle_opponent_score_text(int entry) {
    BattleSlot *s = slot_of(entry);
    return s ? s->opponent_score_text : "";
}
const char *battle_opponent_nick(int entry) {
    BattleSlot *s = slot_of(entry);
    return s ? s->opponent : "";
}
// Returns the index unchecked, so unlike slot_of it may be negative or 8 and above.
int battle_get_current_slot() { return current_battle_slot; }
void quest_build_challenges(int entry) { standin_called_args("quest_build_challenges", entry); }
void quest_mark_levels() { standin_called("quest_mark_levels"); }
void quest_world_label(int world) { standin_called_args("quest_world_label", world); }
void quest_after_level() { standin_called("quest_after_level"); }
// Logs the row and answers -1 for any row.
int worldmap_walker_world_of_current(int row) {
    standin_called_args("worldmap_walker_world_of_current", row);
    return -1;
}
void daily_card_text() { standin_called("daily_card_text"); }
void daily_build_challenges(int entry) { standin_called_args("daily_build_challenges", entry); }
void daily_on_detail_closed(int entry) { standin_called_args("daily_on_detail_closed", entry); }
