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

BattleSlot battle_slots[8];
int current_battle_slot = -1;

BattleSlot *quest_battle_slot() {
    return current_battle_slot >= 0 && current_battle_slot < 8 ? &battle_slots[current_battle_slot] : nullptr;
}
int battle_is_won() {
    BattleSlot *s = quest_battle_slot();
    return s && s->result == 2;
}
float quest_battle_target() {
    BattleSlot *s = quest_battle_slot();
    return s ? s->minimum_score : 0;
}
void battle_start_attempt() {
    standin_called("battle_start_attempt");
}
void battle_count_attempt() {
    standin_called("battle_count_attempt");
}
int battle_can_retry() {
    standin_called("battle_can_retry");
    return 1;
}
void battle_record_score(float score) {
    standin_called_args("battle_record_score", score);
}
void battle_end_attempts() {
    standin_called("battle_end_attempts");
}
void battle_finish_slot(int slot) {
    standin_called_args("battle_finish_slot", slot);
}
void battle_save_slot(int slot) {
    standin_called_args("battle_save_slot", slot);
}
void battle_add_win() {
    standin_called("battle_add_win");
}
void battle_draw_versus(float alpha, float x, float y, float, float, float, float, float, float, float, float) {
    standin_called_args("battle_draw_versus", alpha, x, y);
}

void battle_load_templates() {
    standin_called("battle_load_templates");
}
void battle_build_page(float bottom) {
    standin_called_args("battle_build_page", bottom);
}
void battle_tick() {
    standin_called("battle_tick");
}
void battle_draw_arena_wheel() {
    standin_called("battle_draw_arena_wheel");
}
void battle_tap_slot(int slot) {
    standin_called_args("battle_tap_slot", slot);
}
void battle_tap_unlock(int slot) {
    standin_called_args("battle_tap_unlock", slot);
}
void battle_finish_unlock(int balance) {
    standin_called_args("battle_finish_unlock", balance);
}
void battle_finish_skip(int balance) {
    standin_called_args("battle_finish_skip", balance);
}
void battle_wheel_drag_begin() {
    standin_called("battle_wheel_drag_begin");
}
void battle_wheel_drag_move() {
    standin_called("battle_wheel_drag_move");
}
void battle_wheel_drag_end() {
    standin_called("battle_wheel_drag_end");
}
int battle_arena_level() {
    standin_called("battle_arena_level");
    return 0;
}
int quest_arena_of(int crowns) {
    standin_called_args("quest_arena_of", crowns);
    return 0;
}
float quest_arena_progress(int crowns) {
    standin_called_args("quest_arena_progress", crowns);
    return 0;
}
int quest_top_arena_crowns() {
    standin_called("quest_top_arena_crowns");
    return 1;
}
