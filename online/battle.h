// Battles: eight slots that each hold one recorded opponent in one of the built-in battle games,
// the challenge fetch from the REST server, the opponent score roll, the waits after a battle
// and the gem payments that end them, the recording and submission of battle scores, and the
// crown and arena counters with their storage in the progress database.
#pragma once
#include <cstdint>

enum {
    BATTLE_SLOT_COUNT = 8,
    BATTLE_GAME_COUNT = 28,  // rows of battle_games, BATTLE_UNKNOWN included
    BATTLE_ARENA_COUNT = 27,
    BATTLE_UNKNOWN = 27,     // the row of a slot without a game of its own
    BATTLE_DATA_VERSION = 4,
    BATTLE_MAX_ARENA = 24,
    BATTLE_TOP_ARENA_CROWNS = 2500,
    BATTLE_MAX_WAIT = 604800,  // seconds: 7 days
    BATTLE_PAY_WAIT_TICKS = 300,
};

// BattleSlotState
enum {
    BATTLE_NEEDS_OPPONENT = 0,
    BATTLE_SEARCHING = 1,
    BATTLE_SEARCH_FAILED = 2,
    BATTLE_READY = 3,
    BATTLE_WAITING = 4,
    BATTLE_CONFIRM = 5,
    BATTLE_PLAYING = 7,
    BATTLE_FINISHED = 8,
};

// BattleFetchState
enum {
    BATTLE_FETCH_CLOCK = 0,
    BATTLE_FETCH_READY = 1,
    BATTLE_FETCH_REQUEST = 2,
    BATTLE_FETCH_REPLY = 3,
    BATTLE_FETCH_UNLOCK_PAY = 4,
    BATTLE_FETCH_SKIP_PAY = 5,
    BATTLE_FETCH_FAILED = 6,
    BATTLE_FETCH_STOPPED = 7,
};

struct BattleGame {
    const char *id;  // the resource "fight/%s" and the server's id
    int arena;       // unlocked on the wheel from this arena
    int score_kind;  // 2 points, 5 survival time
    int one_decimal;
    int start_coins;
    float min_score, max_score;
    int wait_factor;
};
extern const BattleGame battle_games[BATTLE_GAME_COUNT];

struct OpponentRoll {
    int32_t row;
    float step, base, per_arena, range, range_per_arena, cap_low, cap_high;
    // The share of the top score opponents reach: a fifth below it where a faster finger scores
    // more, all of it where the rule stops the count (a limit, a tempo, every coin) and players
    // of the game's skill score the top.
    float top_share = 0.8f;
};
extern const OpponentRoll opponent_rolls[BATTLE_GAME_COUNT];
// Per battle game and level, the score a fast player reaches (15 taps a second at most, every
// coin or beat taken): rolled opponents stay at or below it, so every level can be won.
extern const float battle_top_scores[BATTLE_GAME_COUNT][3];

// One battle against a recorded opponent.
struct BattleSlot {
    int game;  // battle_games row, -1 before the first fill
    int8_t level;
    char opponent[17];
    uint8_t score_kind;
    float opponent_score;
    int16_t win_crowns, loss_crowns, draw_crowns;
    int8_t tries;
    int entry;  // game_table index (kind 1), -1 none
    char opponent_score_text[40];
    char own_score_text[40];
    int unlock_time;  // trusted seconds: end of the wait (4, 5) or the finish (8; 0 unknown)
    char countdown_text[13];
    char price_text[11];
    int state;
    int result;  // 0 loss, 1 draw, 2 win
    int shown_price;
    float attempt_scores[3];
    int attempt_count;
    int confirm_until;
    int version;
    int searches;  // searches without an opponent; not saved
    float minimum_score;
};

extern BattleSlot battle_slots[BATTLE_SLOT_COUNT];
extern int current_battle_slot;  // -1 none

extern int battle_fetch_state;
extern int battle_fetch_failures;
extern int battle_retry_tick;
extern float battle_submit_probability;
extern int battle_paying_slot;
extern int battle_unlock_wait_until, battle_skip_wait_until;
extern int battle_skip_return_state;
extern int battle_attempt_game;
extern int battle_attempt_count;
extern int battle_crowns_at_start;
extern int battle_meter_start_tick;
extern int battle_new_arena_game;
extern int battle_wheel_target;
extern int arena_game_plays[BATTLE_ARENA_COUNT], arena_game_likes[BATTLE_ARENA_COUNT];
extern int arena_level;
extern int battle_wins, battles_played;
extern int battle_next_unlock_time;  // trusted seconds when the last waiting slot unlocks

// Battle waiting-time settings; remote configuration replaces them.
extern int fight_timer_seconds, fight_timer_game_specific_seconds;
extern int fight_timer_crown_limit_min, fight_timer_crown_limit_max;

void battle_init();
void battle_shutdown();  // frees the queued challenges and the last reply
void battle_load();
void battle_tick();

// The Battle page
void battle_tap_slot(int slot);
// Whether the slot waits for an opponent the server failed to give (fetch failed or stopped).
bool battle_slot_failed(int slot);
void battle_tap_unlock(int slot);
void battle_pay_unlock(int slot);
// Gem payments are one transaction on the server balance (firebase_spend_gold) made before any
// slot changes. The finish operations take the balance the charge confirmed (after it), or -1
// when nothing was taken; battle_finish_skip(-1) also ends an abandoned skip wait. A plain
// balance read must never be passed here.
void battle_finish_unlock(int balance);
int battle_skip_price();
void battle_pay_skip(int slot);
void battle_finish_skip(int balance);
void battle_setup_skip_button();
int battle_unlock_price(int seconds_left);
int battle_unlock_delay();
// The wait after a battle of a battle game row for a player holding `crowns`: whole seconds, the
// nearest multiple of 10 minutes, at least a minute. The store keeps the same wait.
struct BattleWaitSettings {
    int seconds, game_seconds, crown_limit_min, crown_limit_max;
};
int battle_wait_seconds(int row, int crowns, const BattleWaitSettings &settings);

// The game detail and the level end
void battle_add_level_challenge(int entry);
int battle_start_coins(int entry);
void battle_start_attempt();
void battle_count_attempt();
int battle_can_retry();
void battle_record_score(float score);
void battle_record_attempt_score(float score);
void battle_submit_best_score();
void battle_end_attempts();
void battle_finish_slot(int slot);
// The crowns are the server's: the current slot's prize is claimed by the score that decided it
// (NaN: left without one), and the server's count after it replaces the local one once the reward
// panel has granted the prize (battle_prize_granted). quietly: at sign-in, no arena rise shown.
void battle_claim_prize(float score);
void battle_prize_granted();
void battle_take_server_crowns(int count, int quietly);
// Signed in: battles the app ended in, lost at the load, are claimed as lost on the server.
void battle_settle_abandoned();
void battle_save_slot(int slot);
int battle_is_won();
void battle_add_win();
void battle_update();
void battle_unlock_arena_game();
void battle_replace_entry_index(int a, int b);
int battle_slot_level_is(int entry, int level);
const char *battle_opponent_score_text(int entry);
const char *battle_opponent_nick(int entry);
int battle_current_decimals();
int battle_get_current_slot();
int battle_max_arena_level();

// Challenges (a parsed "challenges" element) and slots
int battle_game_row(const char *id);  // BATTLE_UNKNOWN when the id is not in the table
void battle_accept_challenge(const struct cJSON *challenge, int may_queue);
void battle_fill_slot(int slot, const char *game, int level, const char *nick, int win, int loss, int draw,
                      float score);
float battle_roll_opponent_score(int slot);
void battle_reset_searching_slots();
int battle_challenge_queue_count();
// The request addresses, with the server base address.
const char *battle_challenges_url(int wanted);
const char *battle_scores_url(int slot, float best);

BattleSlot *quest_battle_slot();  // the current slot, null none
int quest_battle_result();
float quest_battle_target();
int quest_arena_of(int crowns);
float quest_arena_progress(float crowns);
int quest_top_arena_crowns();

// The battle page and wheel.
void battle_layout_arena_list();
void battle_draw_versus(float alpha, float x, float y, float depth, float scale, float angle, float half_width,
                        float half_height, float border, float strip, float shadow);
void battle_draw_arena_wheel();
void battle_load_templates();
void battle_build_page(float bottom);  // bottom: screen points above the tab bar
void battle_focus_arena(int row, int jump);
float battle_arena_wheel_position(int row);  // wheel value (points) of an arena row
void battle_wheel_drag_begin();
void battle_wheel_drag_move();
void battle_wheel_drag_end();
void battle_wheel_drag_cancel();  // a touch gone without a lift: back to the arena it began on
int battle_wheel_tick();  // 1 when the wheel entered an arena's band (the click)
int battle_wheel_centre();
void battle_update_crown_meter();
int battle_arena_level();
void battle_page_init();
void battle_page_load();
// The outline of a voxel model about a point (in cells): the model's surface pushed out by
// `margin` in 1/800 of a cell, as quads of four corners (x, y, z), 12 values each, into out (at
// most `capacity` values). Returns the values written.
int battle_hull_quads(const uint8_t faces[6][512], const float centre[3], int margin, int16_t *out, int capacity);
// The arena cards' outlines made from the models: an outer list and the same inset by 30, per
// arena a start and a count of values.
extern int battle_hull_start[BATTLE_ARENA_COUNT], battle_hull_count[BATTLE_ARENA_COUNT];

extern int battle_wheel_scroll;
extern float battle_wheel_scale, battle_wheel_spacing, battle_wheel_ratio;
extern int battle_wheel_focus;  // the arena row the wheel is pinned to, -1 before the first build
extern float battle_wheel_last_value, battle_wheel_fade, battle_meter_value;
extern int battle_arena_cards[BATTLE_ARENA_COUNT], battle_arena_twins[BATTLE_ARENA_COUNT];
extern float battle_slot_positions[BATTLE_SLOT_COUNT][3];
extern float battle_slot_area_depth, battle_wheel_floor, battle_countdown_size;
