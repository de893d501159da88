#include "online/leaderboard.h"

#include <cmath>
#include <cstdio>

#include "engine/standin.h"
#include "engine/util.h"
#include "menus/playmenu.h"

void leaderboard_init() {
    standin_called("leaderboard_init");
}

uint8_t score_one_decimal;

// out holds at least 48 bytes.
int leaderboard_format_score(int kind, char *out, int one_decimal, float value) {
    if (kind >= 4) {
        util_format_race_time(out, value);
        return 0;
    }
    double v = value;
    double nearest = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    if (!one_decimal && v > -0.001 && std::fabs(v - nearest) <= 0.001 && nearest < 2147483647.0) {
        util_format_thousands((int)nearest, out);
        return 0;
    }
    snprintf(out, 48, "%.1f", util_round_tenth(v));
    return 1;
}
void leaderboard_request() {
    standin_called("leaderboard_request");
}
int leaderboard_rank_gain() {
    return -1;
}
void leaderboard_draw_world_rank(float x, float y, float, float, float, float) {
    standin_called_args("leaderboard_draw_world_rank", x, y);
}
void leaderboard_draw_your_rank(const PlayMenuPage *page) {
    standin_called_args("leaderboard_draw_your_rank", page ? page->x : 0);
}
