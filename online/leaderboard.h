// Leaderboards (stand-in).
#pragma once
#include <cstdint>

void leaderboard_init();

extern uint8_t score_one_decimal;

// Writes a score, a time (kinds 4 and 5) or a target as text; returns 1 when it used one decimal.
int leaderboard_format_score(int kind, char *out, int one_decimal, float value);
void leaderboard_request();
int leaderboard_rank_gain();  // the new rank when the last result improved it, else -1
void leaderboard_draw_world_rank(float x, float y, float half_width, float half_height, float scale, float angle);
void leaderboard_draw_your_rank(const struct PlayMenuPage *page);
