// What a generated level is made of: its design, its seed and difficulty, and the few numbers the
// lane designs are varied by. The builders and the replays both read a level from its plan alone.
#pragma once
#include <cstdint>

enum QuestDesign {
    // Straight lanes, the first designs.
    DESIGN_GOAL,   // roll the ball to the gate; score: the time (fastest)
    DESIGN_COINS,  // roll along a trail of coins to the gate; score: the coins (most)
    DESIGN_PUSH,   // push the box over the line with the ball
    DESIGN_LIFT,   // tap the block up to the flag before the time runs out; score: the time
    DESIGN_WIND,   // hold the ball against the wind; score: the time held (longest)
    DESIGN_TAPS,   // tap the box up as often as you can until the time runs out; score: the taps
    // Caves winding to the right, the ball steered with the stick, a clock running.
    DESIGN_MAZE,         // through the cave to the gate
    DESIGN_COIN_CAVE,    // every coin of the cave
    DESIGN_SPIKES,       // past the spikes beside the way to the gate
    DESIGN_SWEEPERS,     // past spikes swinging up and down across the way
    DESIGN_KEY_DOOR,     // the key pad at the end of a nook opens the door before the gate
    DESIGN_SWITCHES,     // every green pad opens the door; a red one loses
    DESIGN_CHECKPOINTS,  // each flag passed puts time back on the clock
    DESIGN_COIN_SPIKES,  // coins among spikes
    DESIGN_SWEEP_COINS,  // coins among swinging spikes
    DESIGN_DOOR_SWEEP,   // key pad, door and swinging spikes
    DESIGN_GEM_DOOR,     // the coins open the door; a tap of the button beside the stick takes each
    DESIGN_DRIFT_SPIKES, // spikes beside the way and a current along it
    DESIGN_CHECK_COINS,  // coins and flags against the clock
    DESIGN_SWITCH_SWEEP, // pads to press among swinging spikes
    DESIGN_DRIFT,        // a current pushes the ball along the cave
    // Runs: the ball runs by itself, a tap jumps.
    DESIGN_HURDLES,   // over the spikes to the flag
    DESIGN_HOP_COINS, // every coin in the air on the way to the flag
    // Timing.
    DESIGN_BEAT_LIFT,   // taps while the light shows lift the block; a tap in the dark loses
    DESIGN_BEAT_POINTS, // points for taps on the beat before the time is up
    DESIGN_LAUNCH,      // hold to fill the meter, let go inside the band to launch
    // Physics.
    DESIGN_STACK,       // tap to drop the crates from the swinging crane into a tower
    DESIGN_SHOP,        // a cave: the coins buy the ball more speed at the shop, needed to beat the clock
    // Joints.
    DESIGN_DOORS,       // push through the doors hanging on hinges to the gate before the clock
    // Combinations of what the worlds before taught, for the later worlds.
    DESIGN_BEAT_GATE,    // a cave whose gates open while the lamp shines
    DESIGN_BEAT_HOARD,   // every coin of a cave whose gates open while the lamp shines
    DESIGN_SWITCH_RUN,   // a run over spikes that rolls over every green pad on the way
    DESIGN_COIN_DOORS,   // every coin of the swing doors' tunnel on the way to the gate
    DESIGN_SWITCH_DOORS, // the swing doors' tunnel: green pads open the gate, red ones lose
    DESIGN_COUNT,
};

enum {
    QUEST_GAME_COUNT = 118,
    DAILY_GAME_COUNT = 73,
    DAILY_DAY_COUNT = 365,
    QUEST_MAX_LEVELS = 6,
    DESIGN_GRID_X = 44,
    DESIGN_GRID_Y = 8,
    DESIGN_GRID_Z = 64,
    DESIGN_ROW_Z = 3,       // the row the play happens in
    DESIGN_SCRIPT_Z = 28,   // scripts lie far beyond it, out of the camera's view
    DESIGN_FINGER_TICK = 5, // the first touch of every replay
    COURSE_GRID_Y = 16,     // caves and runs are taller
    COURSE_GRID_Z = 120,    // and hold more scripts
    RUN_GRID_X = 100,       // runs are longer
};

struct LevelPlan {
    int design;
    int length;   // lanes: gate distance, coins, taps needed or seconds, by design
    int extra;    // lanes: a wall to go round (goal), boxes to push, or the seconds allowed to lift
    float speed;  // the ball's speed in cells a second
    int colour;   // the level's background family
    char name[17];
    uint32_t seed;     // the newer designs: what lays the level out
    float difficulty;  // 0 easy .. 1 hard
    float score_scale; // points a coin or hit is worth (0 counts as 1)
};

struct GamePlan {
    char id[17];
    char title[17];
    int design;
    int level_count;
    LevelPlan levels[QUEST_MAX_LEVELS];
};

inline bool design_is_lane(int design) { return design <= DESIGN_TAPS; }
inline bool design_is_cave(int design) {
    return (design >= DESIGN_MAZE && design <= DESIGN_DRIFT) || design == DESIGN_SHOP || design == DESIGN_BEAT_GATE ||
           design == DESIGN_BEAT_HOARD;
}
inline bool design_is_run(int design) {
    return design == DESIGN_HURDLES || design == DESIGN_HOP_COINS || design == DESIGN_SWITCH_RUN;
}
inline bool design_is_doors(int design) {
    return design == DESIGN_DOORS || design == DESIGN_COIN_DOORS || design == DESIGN_SWITCH_DOORS;
}
// The designs made of two others, met only in the later worlds.
inline bool design_is_combo(int design) { return design >= DESIGN_BEAT_GATE && design < DESIGN_COUNT; }
// Lost when the clock runs out: all but the runs and the wind, which is won when it does.
inline bool design_has_deadline(int design) { return !design_is_run(design) && design != DESIGN_WIND; }
