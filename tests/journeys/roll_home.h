// "Roll Home 1", a game of the first quest world, and the touches that win its levels.
#pragma once
#include "journeys/journey.h"
#include "tools/quest_designs.h"

namespace journey {

const char *const ROLL_HOME = "5D4864543C28F567";
const int ROLL_HOME_GAME = 109;  // its row in the level table

// The stick: pressed low in the middle of a 640 x 360 screen, turned beyond its reach of 90 points.
const float STICK[2] = {320, 250};
const float STICK_TURN = 95;

// Steers the ball of a Roll Home level to its gate with the touches its plan wins by (over the
// wall and down again where it has one); the finger lifts once the level has surely ended.
inline void roll_home(Journey &j, int level) {
    const LevelPlan &p = quest_game(ROLL_HOME_GAME).levels[level];
    std::vector<ReplayEvent> touches;
    design_replay(p, &touches);
    // The plan's stick stands at (200, 700) and turns 190 points on a 400 x 800 screen.
    int start = j.tick;
    for (const ReplayEvent &e : touches) {
        j.tick = start + e.tick;
        j.touch(0, e.state, STICK[0] + (e.x - 200) / 190 * STICK_TURN, STICK[1] + (e.y - 700) / 190 * STICK_TURN);
    }
    j.tick = start + design_tick_limit(p) + 1;
}

}  // namespace journey
