// The built-in quest and daily games: a handful of designs (roll to a goal, collect coins, push a
// box, tap a block up against the clock, hold on against the wind, tap for points) varied by
// parameters. Each level comes with the touches that win it and the score they reach, so that the
// generator can write the games and their tables and the tests can replay every level.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/shell/shell.h"
#include "tools/level_builder.h"

enum QuestDesign {
    DESIGN_GOAL,   // roll the ball to the gate; score: the time (fastest)
    DESIGN_COINS,  // roll along a trail of coins to the gate; score: the coins (most)
    DESIGN_PUSH,   // push the box over the line with the ball
    DESIGN_LIFT,   // tap the block up to the flag before the time runs out; score: the time
    DESIGN_WIND,   // hold the ball against the wind; score: the time held (longest)
    DESIGN_TAPS,   // tap the box up as often as you can until the time runs out; score: the taps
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
};

struct LevelPlan {
    int design;
    int length;   // gate distance, coins, taps needed or seconds, by design
    int extra;    // a wall to go round (goal), boxes to push (one after another), or the seconds
                  // allowed to lift
    float speed;  // the ball's speed in cells a second
    int colour;   // the level's background family
    char name[17];
};

struct GamePlan {
    char id[17];
    char title[17];
    int design;
    int level_count;
    LevelPlan levels[QUEST_MAX_LEVELS];
};

// ---------------------------------------------------------------------------------------------
// The games

inline const char *design_title(int design) {
    static const char *const titles[DESIGN_COUNT] = {"Roll Home", "Coin Trail", "Box Pusher",
                                                     "Tap Lift",  "Headwind",   "Tap Frenzy"};
    return design >= 0 && design < DESIGN_COUNT ? titles[design] : "Game";
}

inline const char *design_level_name(int design, int level) {
    static const char *const names[DESIGN_COUNT][QUEST_MAX_LEVELS] = {
        {"First Roll", "Long Way", "Far Gate", "Rolling On", "Home Run", "Last Gate"},
        {"Shiny Path", "Gold Line", "Coin Row", "Rich Road", "Treasure", "Jackpot"},
        {"Nudge", "Shove", "Two Boxes", "Heavy Load", "Bulldozer", "Pile Up"},
        {"Going Up", "Higher", "Sky Box", "Tall Order", "Up Up Up", "Summit"},
        {"Breeze", "Gusts", "Storm", "Gale", "Hurricane", "Tempest"},
        {"Tap Tap", "Quick Taps", "Drum Roll", "Finger Run", "Rapid Fire", "Marathon"},
    };
    return names[design][level % QUEST_MAX_LEVELS];
}

// Order of the games in the level table: the first worlds take the first rows, so the easy
// games come first.
inline int quest_table_position(int game) { return game == 109 ? 0 : game < 109 ? game + 1 : game; }

inline int quest_design_of(int game) {
    if (game == 5 || game == 109) return DESIGN_GOAL;
    if (game == 43) return DESIGN_TAPS;
    if (game == 46) return DESIGN_WIND;
    static const int cycle[DESIGN_COUNT] = {DESIGN_GOAL, DESIGN_COINS, DESIGN_PUSH,
                                            DESIGN_TAPS, DESIGN_LIFT,  DESIGN_WIND};
    return cycle[quest_table_position(game) % DESIGN_COUNT];
}

inline void design_id(char out[17], unsigned long long value) { snprintf(out, 17, "%016llX", value); }

inline LevelPlan design_level(int design, int level, float tier, int colour) {
    LevelPlan p = {};
    p.design = design;
    p.colour = colour;
    p.speed = 4;
    snprintf(p.name, sizeof p.name, "%s", design_level_name(design, level));
    int t = (int)lroundf(tier * 6);  // 0..6, harder further in
    switch (design) {
    case DESIGN_GOAL: p.length = 8 + 3 * level + 2 * t, p.extra = level % 2; break;
    case DESIGN_COINS: p.length = 3 + level + t / 2; break;
    case DESIGN_PUSH: p.length = 8 + 3 * level + t, p.extra = 1 + (level + t / 3) % 3; break;
    case DESIGN_LIFT: p.length = 6 + 2 * level + t, p.extra = 4 + level + t / 2; break;
    case DESIGN_WIND: p.length = 5 + 2 * level + t, p.speed = 2 + 0.5f * level; break;
    case DESIGN_TAPS: p.length = 5 + level + t / 2; break;
    }
    return p;
}

inline GamePlan quest_game(int game) {
    GamePlan g = {};
    if (game == 0) snprintf(g.id, sizeof g.id, "5D01F70D3373F2DD");
    else if (game == 1) snprintf(g.id, sizeof g.id, "5D01F6F45B7C4B73");
    else if (game == 117) snprintf(g.id, sizeof g.id, "61D15622300AB41B");
    else design_id(g.id, 0x5D02A1C4E0000000ull + (unsigned long long)game * 0x0000A3D70A3D70A3ull);
    g.design = quest_design_of(game);
    int position = quest_table_position(game);
    snprintf(g.title, sizeof g.title, "%s %d", design_title(g.design), position / DESIGN_COUNT + 1);
    g.level_count = game == 5 ? 5 : position % 3 == 2 ? 6 : 4;
    static const int colours[6] = {22, 25, 26, 28, 16, 23};
    float tier = (float)position / (QUEST_GAME_COUNT - 1);
    for (int l = 0; l < g.level_count; l++) g.levels[l] = design_level(g.design, l, tier, colours[position % 6]);
    return g;
}

inline GamePlan daily_game(int index) {
    GamePlan g = {};
    design_id(g.id, 0x6217B0A5C0000000ull + (unsigned long long)index * 0x00004C4B40ABCDEFull);
    static const int designs[DESIGN_COUNT] = {DESIGN_COINS, DESIGN_GOAL, DESIGN_TAPS,
                                              DESIGN_WIND,  DESIGN_LIFT, DESIGN_PUSH};
    g.design = designs[index % DESIGN_COUNT];
    snprintf(g.title, sizeof g.title, "Daily %s", design_title(g.design));
    g.title[16] = 0;
    g.level_count = 3;
    static const int colours[5] = {27, 24, 19, 29, 21};
    float tier = (float)(index % 11) / 10;
    for (int l = 0; l < g.level_count; l++) g.levels[l] = design_level(g.design, l, tier, colours[index % 5]);
    return g;
}

// ---------------------------------------------------------------------------------------------
// What the winning touches reach

// The score kind the level's Set Score block ranks by (0 when it sets none).
inline int design_score_kind(int design) {
    switch (design) {
    case DESIGN_GOAL:
    case DESIGN_LIFT: return 4;   // fastest time
    case DESIGN_COINS:
    case DESIGN_TAPS: return 2;   // most points
    case DESIGN_WIND: return 5;   // longest time
    default: return 0;
    }
}

enum {
    TAP_PERIOD = 6,    // ticks between the taps of a replay
    DESIGN_START = 2,  // the ball's cell along the play row
    WALL_DETOUR = 3,   // cells up to pass over a wall across the row
};

// The cell of the wall across the row of a goal level, when it has one.
inline int design_wall_x(const LevelPlan &p) { return DESIGN_START + p.length / 2 + 1; }

// When the replay of a goal level with a wall turns the stick: at the wall, above it, past it
// and back on the ground; and the tick at which the ball reaches the gate.
struct DetourTicks {
    int along, up, past, down, gate;
};

inline DetourTicks design_detour(const LevelPlan &p) {
    float ticks_per_cell = 60 / p.speed, start = (float)DESIGN_START + 0.5f;
    float gate = (float)(DESIGN_START + p.length) + 0.5f;
    DetourTicks d;
    int moving = DESIGN_FINGER_TICK + 2;
    if (!p.extra) {
        d.along = d.up = d.past = d.down = moving;
        d.gate = moving + (int)lroundf((gate - start) * ticks_per_cell);
        return d;
    }
    float wall = (float)design_wall_x(p);
    d.along = moving + (int)lroundf((wall - 1 - start) * ticks_per_cell);
    d.up = d.along + (int)lroundf((float)WALL_DETOUR * ticks_per_cell);
    d.past = d.up + (int)lroundf(3 * ticks_per_cell);
    d.down = d.past + (int)lroundf((float)WALL_DETOUR * ticks_per_cell);
    d.gate = d.down + (int)lroundf((gate - (wall + 2)) * ticks_per_cell);
    return d;
}

inline int taps_in(int seconds) { return (seconds * 60 - DESIGN_FINGER_TICK) / TAP_PERIOD + 1; }

// A score the replay is sure to reach (points) or to beat (times), for the challenge targets.
inline float design_sure_score(const LevelPlan &p) {
    switch (p.design) {
    case DESIGN_GOAL: return ceilf((float)design_detour(p).gate / 60 + 1);
    case DESIGN_LIFT: return ceilf((float)(DESIGN_FINGER_TICK + TAP_PERIOD * p.length) / 60 + 1);
    case DESIGN_COINS: return (float)p.length;
    case DESIGN_TAPS: return (float)(taps_in(p.length) * 6 / 10);
    case DESIGN_WIND: return (float)p.length - 0.5f;
    default: return 0;
    }
}

// Ticks a replay may take before the level must have ended.
inline int design_tick_limit(const LevelPlan &p) {
    switch (p.design) {
    case DESIGN_LIFT: return (p.extra + 1) * 60;
    case DESIGN_WIND:
    case DESIGN_TAPS: return (p.length + 1) * 60;
    case DESIGN_COINS: return (int)(60 * (3 * p.length + 5) / p.speed) + 120;
    case DESIGN_GOAL: return (int)(60 * (p.length + 4 + 2 * WALL_DETOUR * p.extra) / p.speed) + 120;
    default: return (int)(60 * (p.length + 4) / p.speed) + 120;
    }
}

inline void design_replay(const LevelPlan &p, std::vector<ReplayEvent> *out) {
    int t = DESIGN_FINGER_TICK, end = design_tick_limit(p);
    auto add = [&](int tick, int state, float x, float y) { out->push_back(ReplayEvent{tick, 0, state, x, y}); };
    switch (p.design) {
    case DESIGN_GOAL:
    case DESIGN_COINS:
    case DESIGN_PUSH:
    case DESIGN_WIND: {
        // The stick reads in the screen's plane: right and left move the ball along x, up and
        // down lift and lower it. Press on the stick's side of the screen and drag beyond its
        // reach; the finger stays down throughout.
        const float X = 200, Y = 700, R = 190;
        auto stick = [&](int tick, float dx, float dy) { add(tick, 2, X + R * dx, Y + R * dy); };
        float way = p.design == DESIGN_WIND ? -1 : 1;
        add(t, 1, X, Y);
        stick(t + 1, way * 0.3f, 0);
        stick(t + 2, way, 0);
        if (p.design == DESIGN_GOAL && p.extra) {
            // Up to the wall, up over it, on beyond it, down to the ground, on to the gate.
            DetourTicks d = design_detour(p);
            stick(d.along, 0, -1);
            stick(d.up, 1, 0);
            stick(d.past, 0, 1);
            stick(d.down, 1, 0);
        }
        add(end, 3, X, Y);
        break;
    }
    case DESIGN_LIFT:
    case DESIGN_TAPS: {
        int taps = p.design == DESIGN_LIFT ? p.length : taps_in(p.length) + 2;
        for (int k = 0; k < taps; k++) {
            add(t + TAP_PERIOD * k, 1, 200, 450);
            add(t + TAP_PERIOD * k + 2, 3, 200, 450);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Building a level

// Id of a built-in block by its model name (0 when there is none).
inline int design_block(const char *name) {
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        const char *n = catalog_model_name(id);
        if (n && !strcmp(n, name)) return id;
    }
    return 0;
}

// A small gold coin standing in the middle of its cell, touching no neighbour, so that it forms
// an object of its own; nothing collides with it.
inline int design_coin_type() {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = BLOCK_KIND_NORMAL;
    t->collider = COLLIDER_NONE;
    t->colour = 18;
    snprintf(t->name, sizeof t->name, "Coin");
    t->name_length = 4;
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    for (int z = 2; z <= 5; z++)
        for (int y = 1; y <= 6; y++)
            for (int x = 3; x <= 4; x++) {
                float dy = y - 3.5f, dz = z - 3.5f;
                if (dy * dy + dz * dz > 7.5f) continue;
                uint8_t c = (uint8_t)(dy * dy + dz * dz < 2.5f ? 19 : 18);
                for (int f = 0; f < 6; f++) t->model->faces[f][x + 8 * y + 64 * z] = c;
            }
    t->region_map = (uint8_t *)calloc(512, 1);
    t->region_count = 1;
    t->voxel_min[0] = 3, t->voxel_max[0] = 4, t->voxel_min[1] = 1, t->voxel_max[1] = 6;
    t->voxel_min[2] = 2, t->voxel_max[2] = 5;
    for (int a = 0; a < 3; a++) t->group_min[a] = t->voxel_min[a], t->group_max[a] = t->voxel_max[a];
    return id;
}

// A new level type, named, with its background colour.
inline int design_level_type(const LevelPlan &p) {
    int id = fixture_type(DESIGN_GRID_X, DESIGN_GRID_Y, DESIGN_GRID_Z, BLOCK_KIND_LEVEL);
    BlockType *t = &block_types[id];
    t->colour = (uint8_t)p.colour;
    snprintf(t->name, sizeof t->name, "%s", p.name);
    t->name_length = (int32_t)strlen(t->name);
    return id;
}

struct DesignBuilder : LevelBuilder {
    const int row = DESIGN_ROW_Z;
    DesignBuilder(int level_type) {
        level = level_type;
        nz = DESIGN_SCRIPT_Z;
    }
    void place(int block, int x, int y = 0) { fixture_place(level, block, x, y, row); }
    // Position of the object whose cell is (x, y) of the play row.
    Pos position_of(int x, int y = 0, int port = 3) {
        Pos p = put(SB_O_GET_POS_VQ);
        reference_at(x, y, row, port, p, 0);
        return p;
    }
    // Sets the velocity of the object at (x, 0) to the stick's direction times the speed (plus
    // a constant push when given).
    void stick_drive(int x, float speed, float push = 0) {
        Pos joy = put(SB_E_JOY_SENSOR_VE), mul = put(SB_VF_MUL_V), s = number(speed), vel = put(SB_EOVV_SET_VEL_E);
        byte(joy, 0, 1);  // "Screen"
        wire(joy, 1, mul, 0);
        wire(s, 0, mul, 1);
        if (push != 0) {
            Pos add = put(SB_VV_ADD_V), wind = vector(push, 0, 0);
            wire(mul, 2, add, 0);
            wire(wind, 0, add, 1);
            wire(add, 2, vel, 2);
        } else {
            wire(mul, 2, vel, 2);
        }
        reference_at(x, 0, row, 2, vel, 1);
    }
    // When the number at `value` passes `limit` (above, or below when `below`), Win or Lose.
    void end_when(Pos value, int terminal, float limit, bool win, bool below = false) {
        Pos cmp = put(below ? SB_FF_LT_T : SB_FF_GT_T), n = number(limit), iff = put(SB_ET_IF_EEE);
        Pos end = put(win ? SB_E_WIN_E : SB_E_LOSE_E);
        wire(value, terminal, cmp, 0);
        wire(n, 0, cmp, 1);
        wire(cmp, 2, iff, 1);
        wire(iff, 2, end, 0);
    }
    // Seconds since play began, as a number output (terminal 2 of the returned block).
    Pos seconds() {
        Pos frame = put(SB_FRAME_F), div = put(SB_FF_DIV_F), sixty = number(60);
        wire(frame, 0, div, 0);
        wire(sixty, 0, div, 1);
        return div;
    }
    // Set Score every tick from a number output, ranked by kind; coins too when asked.
    void score_from(Pos value, int terminal, int kind, bool coins = false) {
        Pos score = put(SB_EFF_SET_SCORE_E);
        byte(score, 0, kind);
        wire(value, terminal, score, 1);
        if (coins) wire(value, terminal, score, 2);
    }
    // The camera looks at the point from `range` cells away, every tick.
    void camera_on(Pos point, int terminal, float range = 45) {
        Pos cam = put(SB_EVQF_SET_CAM_E), r = number(range);
        wire(point, terminal, cam, 1);
        wire(r, 0, cam, 3);
    }
    void camera_at(float x, float y, float range = 45) { camera_on(vector(x, y, row + 0.5f), 0, range); }
    void gate(int x) {
        fixture_place(level, design_block("GOAL"), x, 0, row - 2);
        fixture_place(level, design_block("GOAL"), x, 0, row + 2);
        fixture_place(level, design_block("GOAL"), x, 1, row - 2);
        fixture_place(level, design_block("GOAL"), x, 1, row + 2);
    }
};

inline void design_build(const LevelPlan &p, int level_type, int coin_type) {
    using Pos = LevelBuilder::Pos;
    DesignBuilder b(level_type);
    const int start = DESIGN_START;
    switch (p.design) {
    case DESIGN_GOAL:
    case DESIGN_COINS:
    case DESIGN_PUSH: {
        int goal = p.design == DESIGN_COINS ? start + 3 * p.length + 3 : start + p.length;
        if (goal > DESIGN_GRID_X - 3) goal = DESIGN_GRID_X - 3;
        b.place(design_block("BALL"), start);
        b.stick_drive(start, p.speed);
        b.gate(goal);
        Pos ball = b.position_of(start), split = b.put(SB_V_SPLIT_FFF);
        b.wire(ball, 1, split, 0);
        b.camera_on(ball, 1);
        if (p.design == DESIGN_PUSH) {
            // Boxes one after another ahead of the ball; the first one over the line wins.
            int lead = start + 3 + 2 * (p.extra - 1);
            for (int k = 0; k < p.extra; k++) {
                // Kept in the lane: free to slide along it, not to turn or drift aside.
                int x = start + 3 + 2 * k;
                b.place(design_block("BOX"), x);
                Pos play = b.put(SB_E_PLAY_EE), lock = b.put(SB_EOVV_SET_LOCKED_E);
                Pos along = b.vector(1, 1, 0), still = b.vector(0, 0, 0);
                b.wire(play, 1, lock, 0);
                b.reference_at(x, 0, b.row, 2, lock, 1);
                b.wire(along, 0, lock, 2);
                b.wire(still, 0, lock, 3);
            }
            Pos box = b.position_of(lead, 0, 4), bsplit = b.put(SB_V_SPLIT_FFF);
            b.wire(box, 1, bsplit, 0);
            b.end_when(bsplit, 1, (float)goal, true);
            break;
        }
        b.end_when(split, 1, (float)goal + 0.5f, true);
        if (p.design == DESIGN_GOAL) {
            if (p.extra)
                for (int dz = -1; dz <= 1; dz++) fixture_place(level_type, design_block("STEEL"), design_wall_x(p), 0, b.row + dz);
            b.score_from(b.seconds(), 2, 4);
            break;
        }
        // Coins every third cell; one taken within reach sinks out of sight and counts. A wire
        // end takes at most eight wires, so the ball's place and the reach are read again for
        // every few coins.
        Pos here = {}, reach = {};
        for (int k = 0; k < p.length; k++) {
            int x = start + 3 + 3 * k;
            if (k % 6 == 0) here = b.position_of(start, 0, 4 + k / 6), reach = b.number(0.9f);
            fixture_place(level_type, coin_type, x, 0, b.row);
            Pos coin = b.position_of(x, 0, 4), dist = b.put(SB_VV_DIST_F), lt = b.put(SB_FF_LT_T);
            Pos iff = b.put(SB_ET_IF_EEE), sink = b.put(SB_EOVQ_SET_POS_E), away = b.vector(x + 0.5f, -20, b.row + 0.5f);
            Pos inc = b.put(SB_EFp_INC_VAR_E), var = b.named(SB_VAR_Fp, "coins");
            b.wire(here, 1, dist, 0);
            b.wire(coin, 1, dist, 1);
            b.wire(dist, 2, lt, 0);
            b.wire(reach, 0, lt, 1);
            b.wire(lt, 2, iff, 1);
            b.wire(iff, 2, sink, 0);
            b.reference_at(x, 0, b.row, 3, sink, 1);
            b.wire(away, 0, sink, 2);
            b.wire(sink, 4, inc, 0);
            b.wire(var, 0, inc, 1);
        }
        b.score_from(b.named(SB_VAR_Fp, "coins"), 0, 2, true);
        break;
    }
    case DESIGN_LIFT: {
        // Each tap raises the block half a cell; the flag marks the height to reach.
        const int x = 20;
        float step = 0.5f;
        b.place(design_block("STONE_BLOCK"), x);
        b.camera_at(x + 1, 2.5f);
        int flag_y = (int)ceilf(p.length * step);
        if (flag_y > DESIGN_GRID_Y - 1) flag_y = DESIGN_GRID_Y - 1;
        fixture_place(level_type, design_block("GOAL"), x + 2, flag_y, b.row);
        Pos touch = b.put(SB_E_TOUCH_EFFE), inc = b.put(SB_EFp_INC_VAR_E), taps = b.named(SB_VAR_Fp, "taps");
        b.byte(touch, 0, 1);  // "Begins"
        b.wire(touch, 1, inc, 0);
        b.wire(taps, 0, inc, 1);
        Pos taps2 = b.named(SB_VAR_Fp, "taps"), mul = b.put(SB_FF_MUL_F), st = b.number(step);
        Pos add = b.put(SB_FF_ADD_F), half = b.number(0.5f), join = b.put(SB_FFF_JOIN_V);
        Pos px = b.number(x + 0.5f), pz = b.number(b.row + 0.5f), set = b.put(SB_EOVQ_SET_POS_E);
        b.wire(taps2, 0, mul, 0);
        b.wire(st, 0, mul, 1);
        b.wire(mul, 2, add, 0);
        b.wire(half, 0, add, 1);
        b.wire(px, 0, join, 0);
        b.wire(add, 2, join, 1);
        b.wire(pz, 0, join, 2);
        b.wire(join, 3, set, 2);
        b.reference_at(x, 0, b.row, 2, set, 1);
        b.end_when(b.named(SB_VAR_Fp, "taps"), 0, p.length - 0.5f, true);
        Pos time = b.seconds();
        b.end_when(time, 2, (float)p.extra, false);
        b.score_from(time, 2, 4);
        break;
    }
    case DESIGN_WIND: {
        // The wind blows the ball towards the rocks; the stick holds it back. Hold on for the
        // level's seconds.
        const int x = 16;
        b.place(design_block("BALL"), x);
        for (int k = -1; k <= 1; k++) fixture_place(level_type, design_block("OBSTACLE"), x + 4, 0, b.row + k);
        b.stick_drive(x, p.speed, p.speed);
        b.camera_at(x + 2, 0.5f);
        Pos ball = b.position_of(x), split = b.put(SB_V_SPLIT_FFF);
        b.wire(ball, 1, split, 0);
        b.end_when(split, 1, x + 2.5f, false);
        Pos time = b.seconds();
        b.end_when(time, 2, (float)p.length, true);
        b.score_from(time, 2, 5);
        break;
    }
    case DESIGN_TAPS: {
        // Every tap makes the box hop; the taps are the score when the time is up.
        const int x = 20;
        b.place(design_block("BOX"), x);
        b.camera_at(x + 0.5f, 1, 35);
        Pos touch = b.put(SB_E_TOUCH_EFFE), inc = b.put(SB_EFp_INC_VAR_E), taps = b.named(SB_VAR_Fp, "taps");
        Pos hop = b.put(SB_EOVV_SET_VEL_E), up = b.vector(0, 3, 0);
        b.byte(touch, 0, 1);  // "Begins"
        b.wire(touch, 1, inc, 0);
        b.wire(taps, 0, inc, 1);
        b.wire(inc, 2, hop, 0);
        b.reference_at(x, 0, b.row, 2, hop, 1);
        b.wire(up, 0, hop, 2);
        b.score_from(b.named(SB_VAR_Fp, "taps"), 0, 2);
        b.end_when(b.seconds(), 2, (float)p.length, true);
        break;
    }
    }
}

// Builds a whole game in the registry (levels first, then its own blocks) with its header.
inline void design_build_game(const GamePlan &g) {
    int first = -1;
    for (int l = 0; l < g.level_count; l++) {
        int id = design_level_type(g.levels[l]);
        if (first < 0) first = id;
    }
    int coin = g.design == DESIGN_COINS ? design_coin_type() : -1;
    for (int l = 0; l < g.level_count; l++) design_build(g.levels[l], first + l, coin);
}

// ---------------------------------------------------------------------------------------------
// The tables

struct DesignRow {
    int game, level, kind, value, points, points_five, group;
};

// Which levels form each challenge set of a game, in table order.
inline std::vector<std::vector<int>> quest_groups(int game, const GamePlan &g) {
    if (game == 5) return {{0, 1}, {3, 4}, {2}};
    std::vector<std::vector<int>> groups;
    if (g.design == DESIGN_TAPS) {
        for (int l = 0; l < g.level_count; l++) groups.push_back({l});
        return groups;
    }
    for (int l = 0; l + 1 < g.level_count; l += 2) groups.push_back({l, l + 1});
    return groups;
}

// Rows of the level table for one game (none for game 26).
inline void quest_game_rows(int game, std::vector<DesignRow> *out) {
    if (game == 26) return;
    GamePlan g = quest_game(game);
    std::vector<std::vector<int>> groups = quest_groups(game, g);
    for (int group = 0; group < (int)groups.size(); group++) {
        const std::vector<int> &levels = groups[group];
        std::vector<DesignRow> rows;
        for (int k = 0; k < (int)levels.size(); k++) {
            int l = levels[k];
            float sure = design_sure_score(g.levels[l]);
            if (game == 5 && l == 2) {
                rows.push_back({game, l, 4, 600, 0, 0, group});
            } else if (g.design == DESIGN_TAPS) {
                int targets[3] = {(int)(sure * 0.2f), (int)(sure * 0.4f), (int)(sure * 0.85f)};
                if (game == 43 && l == 0) targets[0] = 5, targets[1] = 10, targets[2] = 25;
                for (int t : targets) rows.push_back({game, l, 2, t < 1 ? 1 : t, 0, 0, group});
            } else if (g.design == DESIGN_WIND) {
                rows.push_back({game, l, 5, game == 46 && l == 0 ? 5 : (int)sure, 0, 0, group});
            } else if (g.design == DESIGN_COINS && k == 1) {
                rows.push_back({game, l, 2, (int)sure, 0, 0, group});
            } else {
                rows.push_back({game, l, 1, -1, 0, 0, group});
            }
        }
        // Prizes of a set: 25 in a world of four games and 20 in a world of five.
        int n = (int)rows.size();
        if (g.design == DESIGN_TAPS && n == 3) {
            int p4[3] = {5, 8, 12}, p5[3] = {4, 6, 10};
            for (int k = 0; k < 3; k++) rows[k].points = p4[k], rows[k].points_five = p5[k];
        } else if (g.design == DESIGN_WIND && n == 2) {
            rows[0].points = 5, rows[0].points_five = 4, rows[1].points = 20, rows[1].points_five = 16;
        } else {
            for (int k = 0; k < n; k++) {
                rows[k].points = 25 / n + (k == n - 1 ? 25 % n : 0);
                rows[k].points_five = 20 / n + (k == n - 1 ? 20 % n : 0);
            }
        }
        out->insert(out->end(), rows.begin(), rows.end());
    }
}

inline std::vector<DesignRow> quest_rows() {
    std::vector<int> order(QUEST_GAME_COUNT);
    for (int game = 0; game < QUEST_GAME_COUNT; game++) order[quest_table_position(game)] = game;
    std::vector<DesignRow> rows;
    for (int game : order) quest_game_rows(game, &rows);
    return rows;
}

struct DesignDay {
    int game;  // index of the daily game
    int kind[3], level[3], target[3], gems[3];
    const char *author;
};

// The challenge a daily game's level can set: its design's ranking with the target its replay
// reaches, or completing it.
inline void design_day_challenge(const GamePlan &g, int level, int *kind, int *target) {
    const LevelPlan &p = g.levels[level];
    int k = design_score_kind(p.design);
    float sure = design_sure_score(p);
    if (k == 2) *kind = 2, *target = (int)(sure * 0.8f) < 1 ? 1 : (int)(sure * 0.8f);
    else if (k == 4) *kind = 4, *target = (int)sure;
    else if (k == 5) *kind = 5, *target = (int)sure;
    else *kind = 1, *target = -1;
}

inline DesignDay daily_day(int day) {
    static const char *const authors[12] = {"PixelPete",  "Mossy",   "Brickwren", "Juno Tap",
                                            "Captain Cube", "Lumo",  "Fennel",    "Quill",
                                            "Rolly Polly",  "Vexa",  "Sprocket",  "Tilly"};
    DesignDay d = {};
    d.game = (day * 11) % DAILY_GAME_COUNT;
    GamePlan g = daily_game(d.game);
    d.author = authors[d.game % 12];
    if (day % 4 == 3) d.kind[0] = 1, d.level[0] = 0, d.target[0] = -1;
    else d.kind[0] = 1, d.level[0] = -1, d.target[0] = 1;
    d.gems[0] = 1;
    d.level[1] = 1;
    design_day_challenge(g, 1, &d.kind[1], &d.target[1]);
    d.gems[1] = 1 + day % 2;
    if (day % 3 == 0) {
        d.kind[2] = 1, d.level[2] = -1, d.target[2] = g.level_count;
    } else {
        d.level[2] = 2;
        design_day_challenge(g, 2, &d.kind[2], &d.target[2]);
    }
    d.gems[2] = 2 + day % 2;
    return d;
}
