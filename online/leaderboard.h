// Per-level leaderboards in the cloud: publishing the player's best, the player count, the top
// five, the neighbours and the rank worked out from them; the five-row board drawn as the rank
// panel of the play menu and as the world-rank badge of the level card; and the one formatter of
// scores, times and targets.
#pragma once
#include <cstdint>

struct PlayMenuPage;

enum {
    LEADERBOARD_ROWS = 5,
    LEADERBOARD_STEP_LIMIT = 10,
};

struct LeaderboardRow {
    char name[17];
    char score_text[65];
};

struct LeaderboardState {
    uint8_t in_flight;
    float last_requested_best;  // -1 after a reset
    LeaderboardRow rows[LEADERBOARD_ROWS];
    int player_row;
    char rank_text[13];  // empty: none yet; "N/A": offline
    float rank_colour[3];
    char change_text[13];  // glyph 22 (up) or 23 (down) and the places
    float change_colour[3];
    int rank_change;    // previous rank minus new rank at the last result
    int previous_rank;  // -1 after a reset
    int rank_tick;
    int score_to_climb;  // -1 none
};

extern LeaderboardState leaderboard;
extern uint8_t score_one_decimal;

// One request's context, owned by its chain of cloud steps until the chain ends.
struct ScoreRequest {
    int steps;
    char game_id[36];
    int level;
    char level_key[4];
    float score;
    uint8_t score_kind;
    int player_count;         // -1 not read yet
    uint8_t own_entry_state;  // 255 not read, 0 none, 1 the player has an entry
    int8_t count_write_state; // -1 to do, 0 not needed or not allowed, 1 done
    int8_t entry_write_state;
    int own_rank;             // 1..5 when found among the top five by uid, else -1
    float kept_cloud_best;    // the cloud best when it beat the local best, else -1
    float top_scores[5];      // best first; -1 empty
    float above_scores[4];    // just ahead of the player, best first
    float below_scores[2];    // just behind, nearest first
    float lowest_score;       // -1 not read
    int8_t below_count;       // -1 not read
    int8_t above_count;       // -1 not read
    char top_names[5][17];
    char above_names[4][17];
    char below_names[2][17];
};

void leaderboard_init();
void leaderboard_free();
// A level was loaded: the board, the rank memory and the one-decimal flag start afresh.
void leaderboard_reset();
void leaderboard_clear_board();
// The account changed: its request in flight is dropped, and its board, rank and rank memory
// forgotten; the next request reads the new account's.
void leaderboard_forget_account();
// The play menu asks for the open level's board (on its level-end updates and its pages).
void leaderboard_request();
// A fresh context with every field "not read" (what the first step starts from).
void leaderboard_new_request(ScoreRequest *request, const char *game_id, int level, int score_kind, float score);
// Turns a finished request into the board, the rank, the stored counts and the reward lines.
void leaderboard_apply_result(const ScoreRequest *request);
void leaderboard_show_hint();
int leaderboard_rank_gain();  // the new rank when the last result improved it, else -1

// Writes a score, a time (kinds 4 and 5) or a target as text (out holds 48 bytes); returns 1
// when it used one decimal.
int leaderboard_format_score(int kind, char *out, int one_decimal, float value);

void leaderboard_set_page_height(PlayMenuPage *page);
// How far the rank panel, turned as drawn, reaches above and below a page of this width from the
// page's top (its list offset), in points.
void leaderboard_page_reach(float width, float *above, float *below);
// The page's width: `widest`, or less where the panel would not fit `room` points of height.
float leaderboard_page_width(float widest, float room);
void leaderboard_draw_your_rank(const PlayMenuPage *page);
void leaderboard_draw_world_rank(float x, float y, float half_width, float half_height, float scale, float angle);
