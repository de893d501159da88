// Calls the detail makes into the battle, quest-world and daily modules, declared as those modules
// declare them. Until they are merged here, detail_standins.cpp holds small stand-ins.
#pragma once

void battle_pay_skip(int slot);
void battle_setup_skip_button();
void battle_add_level_challenge(int entry);
int battle_start_coins(int entry);
void battle_update();
int battle_slot_level_is(int entry, int level);
const char *battle_opponent_score_text(int entry);
const char *battle_opponent_nick(int entry);
int battle_get_current_slot();
void quest_build_challenges(int entry);
void quest_mark_levels();
void quest_world_label(int world);
void quest_after_level();
int worldmap_walker_world_of_current(int row);
void daily_card_text();
void daily_build_challenges(int entry);
void daily_on_detail_closed(int entry);
