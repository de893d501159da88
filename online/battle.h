// Battles (stand-in).
#pragma once
#include <cstdint>

// Battle waiting-time settings; remote configuration replaces them.
extern int fight_timer_seconds, fight_timer_game_specific_seconds;
extern int fight_timer_crown_limit_min, fight_timer_crown_limit_max;

void battle_init();
void battle_layout_arena_list();
void battle_load();
void battle_replace_entry_index(int a, int b);
extern int battle_next_unlock_time;  // trusted seconds when the last waiting slot unlocks

// One battle against a recorded opponent.
struct BattleSlot {
    int game;
    int8_t level;
    char opponent[17];
    uint8_t score_kind;
    float opponent_score;
    int16_t win_crowns, loss_crowns, draw_crowns;
    int8_t tries;
    int entry;
    char opponent_score_text[40];
    char own_score_text[40];
    int unlock_time;
    char countdown_text[13];
    char price_text[11];
    int state;
    int result;  // 0 loss, 1 draw, 2 win
    int shown_price;
    float attempt_scores[3];
    int attempt_count;
    int confirm_until;
    int version;
    int searches;
    float minimum_score;
};

extern BattleSlot battle_slots[8];
extern int current_battle_slot;  // -1 none

int battle_is_won();
BattleSlot *quest_battle_slot();  // the current slot, null none
float quest_battle_target();
void battle_start_attempt();
void battle_count_attempt();
int battle_can_retry();
void battle_record_score(float score);
void battle_end_attempts();
void battle_finish_slot(int slot);
void battle_save_slot(int slot);
void battle_add_win();
void battle_draw_versus(float alpha, float x, float y, float depth, float scale, float angle, float half_width,
                        float half_height, float border, float strip, float shadow);

// The menu's calls into the battle page (stand-ins: no slots, no wheel).
void battle_load_templates();
void battle_build_page(float bottom);
void battle_tick();
void battle_draw_arena_wheel();
void battle_tap_slot(int slot);
void battle_tap_unlock(int slot);
void battle_finish_unlock(int balance);
void battle_finish_skip(int balance);
void battle_wheel_drag_begin();
void battle_wheel_drag_move();
void battle_wheel_drag_end();
int battle_arena_level();

// Arenas the quest summary reads.
int quest_arena_of(int crowns);
float quest_arena_progress(int crowns);  // 0..100 through the arena
int quest_top_arena_crowns();
