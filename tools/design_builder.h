// The level builder of the generated games: the play row, script blocks in rows far behind it,
// the stick, clocks, scores, the camera and the own blocks the levels share (coins, spikes, pads,
// door panels).
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/design_plan.h"
#include "tools/level_builder.h"

// Id of a built-in block by its model name (0 when there is none).
inline int design_block(const char *name) {
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        const char *n = catalog_model_name(id);
        if (n && !strcmp(n, name)) return id;
    }
    return 0;
}

// An own block of the level with an empty model, named; nothing collides with it.
inline int design_own_type(const char *name, int colour) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = BLOCK_KIND_NORMAL;
    t->collider = COLLIDER_NONE;
    t->colour = (uint8_t)colour;
    snprintf(t->name, sizeof t->name, "%s", name);
    t->name_length = (int32_t)strlen(t->name);
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    t->region_map = (uint8_t *)calloc(512, 1);
    t->region_count = 1;
    return id;
}

inline void design_voxel(int type, int x, int y, int z, int colour) {
    for (int f = 0; f < 6; f++) block_types[type].model->faces[f][x + 8 * y + 64 * z] = (uint8_t)colour;
}

// The bounds of what was painted.
inline void design_own_bounds(int type) {
    BlockType *t = &block_types[type];
    for (int a = 0; a < 3; a++) t->voxel_min[a] = 7, t->voxel_max[a] = 0;
    for (int z = 0; z < 8; z++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                if (!t->model->faces[0][x + 8 * y + 64 * z]) continue;
                int c[3] = {x, y, z};
                for (int a = 0; a < 3; a++) {
                    if (c[a] < t->voxel_min[a]) t->voxel_min[a] = (int16_t)c[a];
                    if (c[a] > t->voxel_max[a]) t->voxel_max[a] = (int16_t)c[a];
                }
            }
    for (int a = 0; a < 3; a++) t->group_min[a] = t->voxel_min[a], t->group_max[a] = t->voxel_max[a];
}

// Spikes: a small dark core with fourteen thin steel points, out along the axes and the
// diagonals, the tips pale, so that it reads as sharp from any side and unlike a ball. It stays a
// voxel inside its cell and touches no neighbour, so it is an object of its own that can be moved
// alone.
inline int design_spike_type() {
    int id = design_own_type("Spikes", 2);
    const int dark = 2, steel = 3, tip = 4;
    for (int z = 3; z <= 4; z++)
        for (int y = 3; y <= 4; y++)
            for (int x = 3; x <= 4; x++) design_voxel(id, x, y, z, dark);
    // Along the axes: a thick root, then a single tip.
    for (int a = 0; a < 3; a++)
        for (int sign = -1; sign <= 1; sign += 2) {
            int root = sign > 0 ? 5 : 2, end = sign > 0 ? 6 : 1;
            for (int u = 3; u <= 4; u++)
                for (int v = 3; v <= 4; v++) {
                    int c[3] = {u, v, 0};
                    c[(a + 1) % 3] = u, c[(a + 2) % 3] = v, c[a] = root;
                    design_voxel(id, c[0], c[1], c[2], steel);
                }
            int c[3] = {4, 4, 4};
            c[a] = end;
            design_voxel(id, c[0], c[1], c[2], tip);
        }
    // Along the diagonals: two voxels out from the core's corner.
    for (int k = 0; k < 8; k++) {
        int s[3] = {k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1};
        for (int step = 1; step <= 2; step++) {
            int c[3];
            for (int a = 0; a < 3; a++) c[a] = s[a] > 0 ? 4 + step : 3 - step;
            design_voxel(id, c[0], c[1], c[2], step == 1 ? steel : tip);
        }
    }
    design_own_bounds(id);
    return id;
}

// A flat round pad lying in the middle of its cell, of the given colour with a light ring.
inline int design_pad_type(const char *name, int colour, int ring) {
    int id = design_own_type(name, colour);
    for (int z = 1; z <= 6; z++)
        for (int y = 2; y <= 5; y++)
            for (int x = 2; x <= 5; x++) {
                float dy = y - 3.5f, dz = z - 3.5f;
                if (dy * dy + dz * dz > 7) continue;
                design_voxel(id, x, y, z, dy * dy + dz * dz > 3.5f ? ring : colour);
            }
    design_own_bounds(id);
    return id;
}

// A flat round pad lying on the floor of its cell, a voxel thick, of the given colour with a
// light ring. Its underside does not join the block it may lie on, so that it is an object of
// its own that sinks alone. Its ports are in the voxels (x, 0, 4); as an object it stands at its
// cell's middle, like a block.
inline int design_floor_pad_type(const char *name, int colour, int ring) {
    int id = design_own_type(name, colour);
    for (int z = 1; z <= 6; z++)
        for (int x = 1; x <= 6; x++) {
            float dx = x - 3.5f, dz = z - 3.5f, r2 = dx * dx + dz * dz;
            if (r2 > 9) continue;
            design_voxel(id, x, 0, z, r2 > 4.5f ? ring : colour);
            block_types[id].model->faces[3][x + 64 * z] |= VOXEL_FACE_FLAG;  // the -y face
        }
    design_own_bounds(id);
    return id;
}
const int FLOOR_PAD_PORT_Y = 0;

// The camera's own axes in the level: right, up, and back towards it.
const float DESIGN_RIGHT[3] = {0.70710678f, 0, -0.70710678f}, DESIGN_UP[3] = {0.40824829f, 0.81649658f, 0.40824829f},
            DESIGN_BACK[3] = {-0.57735027f, 0.57735027f, -0.57735027f};

// A part of the screen the camera must show, in cells along its right and up axes.
struct ScreenSpan {
    float r0 = 1e9f, r1 = -1e9f, u0 = 1e9f, u1 = -1e9f;
    void add(float r, float u) {
        r0 = fminf(r0, r), r1 = fmaxf(r1, r), u0 = fminf(u0, u), u1 = fmaxf(u1, u);
    }
    // The cells from (x0, y0, z0) to (x1, y1, z1), their far corners included.
    void cells(float x0, float y0, float z0, float x1, float y1, float z1) {
        for (int k = 0; k < 8; k++) {
            float p[3] = {k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0};
            add(p[0] * DESIGN_RIGHT[0] + p[2] * DESIGN_RIGHT[2], p[0] * DESIGN_UP[0] + p[1] * DESIGN_UP[1] + p[2] * DESIGN_UP[2]);
        }
    }
    // A rectangle `width` x `height` cells of the screen about the point `along` and `up` from (x, y, z).
    void around(const float at[3], float along, float up, float width, float height) {
        float r = at[0] * DESIGN_RIGHT[0] + at[2] * DESIGN_RIGHT[2] + along;
        float u = at[0] * DESIGN_UP[0] + at[1] * DESIGN_UP[1] + at[2] * DESIGN_UP[2] + up;
        add(r - width / 2, u - height / 2);
        add(r + width / 2, u + height / 2);
    }
};

// The clock that shows the time left: a bar of lamps on a dark plate, facing the camera, that go
// out one by one from the right as the seconds run out; the last ones are amber. The lamps stand
// one behind the other, the rightmost farthest back (the camera shows no depth), and the plate
// comes forward through them as the time runs out, covering one lamp after another: two objects
// whatever the number of lamps.
enum { CLOCK_LAMPS = 6, CLOCK_AMBER = 2, CLOCK_CELLS = CLOCK_LAMPS / 2 };
const float CLOCK_OVER_BALL = 1.9f;  // cells up the screen from the ball
struct ClockKit {
    int plate = -1, lamps[CLOCK_CELLS] = {-1, -1, -1};
};

inline ClockKit design_clock_kit() {
    ClockKit k;
    // The plate's cells touch along x, so that the row of them is one object; rimmed above and below.
    k.plate = design_own_type("Clock", 1);
    for (int z = 0; z <= 1; z++)
        for (int y = 1; y <= 6; y++)
            for (int x = 0; x <= 7; x++) design_voxel(k.plate, x, y, z, y == 1 || y == 6 ? 3 : 1);
    design_own_bounds(k.plate);
    // Two lamps a cell, three voxels wide with a glint, lamp n at depth n; a strip along the back
    // under them holds them together where the plate's rim hides it, and each stands on a foot
    // reaching back to it.
    for (int c = 0; c < CLOCK_CELLS; c++) {
        char name[16];
        snprintf(name, sizeof name, "Clock Lamps %d", c + 1);
        int amber = c * 2 < CLOCK_AMBER, id = k.lamps[c] = design_own_type(name, amber ? 19 : 27);
        for (int x = 0; x <= 7; x++) design_voxel(id, x, 1, 7, 3);
        for (int j = 0; j < 2; j++) {
            int n = 2 * c + j, colour = n < CLOCK_AMBER ? 19 : 27, glint = n < CLOCK_AMBER ? 21 : 95;
            for (int x = 4 * j + 1; x <= 4 * j + 3; x++) {
                for (int y = 2; y <= 5; y++) design_voxel(id, x, y, n, x == 4 * j + 1 && y == 5 ? glint : colour);
                for (int z = n; z < 7; z++) design_voxel(id, x, 1, z, 3);
            }
        }
        design_own_bounds(id);
    }
    return k;
}

// A door panel: the cell less a voxel all round, so that panels stacked in a shaft stay objects
// of their own and the walls beside them stay apart; it stops the ball.
inline int design_door_type() {
    int id = design_own_type("Door", 9);
    block_types[id].collider = COLLIDER_BOX;
    for (int z = 1; z <= 6; z++)
        for (int y = 1; y <= 6; y++)
            for (int x = 2; x <= 5; x++) design_voxel(id, x, y, z, (y == 1 || y == 6 || z == 1 || z == 6) ? 10 : 9);
    design_own_bounds(id);
    return id;
}

// A swinging door's panel: thin, nearly the cell's depth, from voxel row `lo` to `hi`. The panels
// of a door touch and make one object; its end by the roof or the floor keeps a voxel off it, so
// that the door hangs free, and its end by the way through stops short of it. Rimmed at its ends.
inline int design_swing_door_type(int lo, int hi) {
    int id = design_own_type("Door", 9);
    BlockType *t = &block_types[id];
    t->kind = BLOCK_KIND_PHYSICS;
    t->collider = COLLIDER_BOX;
    for (int z = 1; z <= 6; z++)
        for (int y = lo; y <= hi; y++)
            for (int x = 3; x <= 4; x++) {
                bool rim = z == 1 || z == 6 || (y == lo && lo > 0) || (y == hi && hi < 7);
                design_voxel(id, x, y, z, rim ? 10 : 9);
            }
    design_own_bounds(id);
    return id;
}

// A small gold coin standing in the middle of its cell, touching no neighbour, so that it forms
// an object of its own; nothing collides with it.
inline int design_coin_type() {
    int id = design_own_type("Coin", 18);
    BlockType *t = &block_types[id];
    for (int z = 2; z <= 5; z++)
        for (int y = 1; y <= 6; y++)
            for (int x = 3; x <= 4; x++) {
                float dy = y - 3.5f, dz = z - 3.5f;
                if (dy * dy + dz * dz > 7.5f) continue;
                uint8_t c = (uint8_t)(dy * dy + dz * dz < 2.5f ? 19 : 18);
                for (int f = 0; f < 6; f++) t->model->faces[f][x + 8 * y + 64 * z] = c;
            }
    t->voxel_min[0] = 3, t->voxel_max[0] = 4, t->voxel_min[1] = 1, t->voxel_max[1] = 6;
    t->voxel_min[2] = 2, t->voxel_max[2] = 5;
    for (int a = 0; a < 3; a++) t->group_min[a] = t->voxel_min[a], t->group_max[a] = t->voxel_max[a];
    return id;
}

// A new level type, named, with its background colour; the caves and runs are taller and deeper.
inline int design_level_type(const LevelPlan &p) {
    bool lane = design_is_lane(p.design);
    int id = fixture_type(design_is_run(p.design) ? RUN_GRID_X : DESIGN_GRID_X, lane ? DESIGN_GRID_Y : COURSE_GRID_Y, lane ? DESIGN_GRID_Z : COURSE_GRID_Z,
                          BLOCK_KIND_LEVEL);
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
    Pos position_of(int x, int y = 0, int port = 3, int port_y = 4) {
        Pos p = put(SB_O_GET_POS_VQ);
        reference_at(x, y, row, port, p, 0, port_y);
        return p;
    }
    // Sets the velocity of the object at (x, 0) to the stick's direction times the speed (or the
    // number at `speed_from`), plus a constant push along x when given; returns the Set Velocity.
    Pos stick_drive(int x, int y, float speed, float push = 0, Pos speed_from = {-1, 0, 0}) {
        Pos joy = put(SB_E_JOY_SENSOR_VE), mul = put(SB_VF_MUL_V), vel = put(SB_EOVV_SET_VEL_E);
        Pos s = speed_from.x >= 0 ? speed_from : number(speed);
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
        reference_at(x, y, row, 2, vel, 1);
        return vel;
    }
    // The object at (x, y) meets everything without friction from the start of play: a ball the
    // stick drives in the side plane slides along a wall as fast as the stick pushes it along,
    // where friction would slow it and make it spin.
    void slippery(int x, int y) {
        Pos play = put(SB_E_PLAY_EE), set = put(SB_EOF_SET_FRICTION_E), zero = number(0);
        wire(play, 1, set, 0);
        reference_at(x, y, row, 2, set, 1);
        wire(zero, 0, set, 2);
    }
    // The If whose True terminal (2) fires while the number at `value` is past `limit` (above,
    // or below when `below`).
    Pos when(Pos value, int terminal, float limit, bool below = false) {
        Pos cmp = put(below ? SB_FF_LT_T : SB_FF_GT_T), n = number(limit), iff = put(SB_ET_IF_EEE);
        wire(value, terminal, cmp, 0);
        wire(n, 0, cmp, 1);
        wire(cmp, 2, iff, 1);
        return iff;
    }
    Pos end_block(bool win, Pos after, int terminal) {
        Pos e = put(win ? SB_E_WIN_E : SB_E_LOSE_E);
        wire(after, terminal, e, 0);
        return e;
    }
    // When the number at `value` passes `limit` (above, or below when `below`), Win or Lose.
    void end_when(Pos value, int terminal, float limit, bool win, bool below = false) {
        end_block(win, when(value, terminal, limit, below), 2);
    }
    // Once the number at `time` passes `limit`: won when the variable has passed `least`, lost when
    // it has not.
    void judge_at(Pos time, int terminal, float limit, const char *variable, float least) {
        Pos at_end = when(time, terminal, limit), enough = put(SB_FF_GT_T), count = named(SB_VAR_Fp, variable);
        Pos n = number(least), judge = put(SB_ET_IF_EEE);
        wire(count, 0, enough, 0);
        wire(n, 0, enough, 1);
        wire(at_end, 2, judge, 0);
        wire(enough, 2, judge, 1);
        end_block(true, judge, 2);
        end_block(false, judge, 3);
    }
    // Seconds since play began, as a number output (terminal 2 of the returned block).
    Pos seconds() {
        Pos frame = put(SB_FRAME_F);
        return with_number(SB_FF_DIV_F, frame, 0, 60);
    }
    // A block of two numbers taking the number at `value` and k (its result is terminal 2).
    Pos with_number(int block, Pos value, int terminal, float k) {
        Pos op = put(block), n = number(k);
        wire(value, terminal, op, 0);
        wire(n, 0, op, 1);
        return op;
    }
    Pos times(Pos value, int terminal, float k) { return with_number(SB_FF_MUL_F, value, terminal, k); }
    Pos plus(Pos value, int terminal, float k) { return with_number(SB_FF_ADD_F, value, terminal, k); }
    // amplitude x sin(360 x frame / period ticks + phase): a swing of `period` seconds (terminal 2).
    Pos wave(float period, float phase, float amplitude) {
        Pos frame = put(SB_FRAME_F), sn = put(SB_F_SIN_F);
        Pos angle = plus(times(frame, 0, 360.0f / (period * 60)), 2, phase);
        wire(angle, 2, sn, 0);
        return times(sn, 1, amplitude);
    }
    // A point of the play row from an x and a height (terminal 3 of the returned Join).
    Pos row_point(Pos x, int tx, Pos y, int ty) {
        Pos join = put(SB_FFF_JOIN_V), z = number(row + 0.5f);
        wire(x, tx, join, 0);
        wire(y, ty, join, 1);
        wire(z, 0, join, 2);
        return join;
    }
    Pos row_point(float x, Pos y, int ty) {
        Pos px = number(x);
        return row_point(px, 0, y, ty);
    }
    // Puts the object whose cell is (x, y) at the point, every tick or after `after`'s terminal.
    Pos move_to(int x, int y, int port, Pos point, int terminal, Pos after = {-1, 0, 0}, int after_terminal = 0,
                int port_y = 4) {
        Pos set = put(SB_EOVQ_SET_POS_E);
        if (after.x >= 0) wire(after, after_terminal, set, 0);
        wire(point, terminal, set, 2);
        reference_at(x, y, row, port, set, 1, port_y);
        return set;
    }
    // Holds the object at (x, 0) at the height `value` x `step` above the ground.
    void raise_by(Pos value, int terminal, float step, int x, int port) {
        Pos height = plus(times(value, terminal, step), 2, 0.5f);
        move_to(x, 0, port, row_point(x + 0.5f, height, 2), 3);
    }
    // A touch of the kind (0 while touching, 1 "Begins", 2 "Ends"): terminal 1 fires.
    Pos touch(int kind) {
        Pos t = put(SB_E_TOUCH_EFFE);
        byte(t, 0, kind);
        return t;
    }
    // A touch that counts only while the truth at `only` holds: the If's True (2) and False (3).
    Pos touch_if(int kind, Pos only, int terminal) {
        Pos t = touch(kind), iff = put(SB_ET_IF_EEE);
        wire(t, 1, iff, 0);
        wire(only, terminal, iff, 1);
        return iff;
    }
    // Adds one to a variable after `after`'s terminal; the Increment's terminal 2 goes on.
    Pos increment(const char *name, Pos after, int terminal) {
        Pos inc = put(SB_EFp_INC_VAR_E), var = named(SB_VAR_Fp, name);
        wire(after, terminal, inc, 0);
        wire(var, 0, inc, 1);
        return inc;
    }
    // Sets the velocity of the object at (x, 0) to v after `after`'s terminal.
    Pos kick(int x, int port, float vx, float vy, Pos after, int terminal) {
        Pos vel = put(SB_EOVV_SET_VEL_E), v = vector(vx, vy, 0);
        wire(after, terminal, vel, 0);
        reference_at(x, 0, row, port, vel, 1);
        wire(v, 0, vel, 2);
        return vel;
    }
    // True (terminal 2) for the first `window` ticks of every `period`, counted from `shift` ticks
    // before each multiple of it; the lamp at (x, y), `nearer` cells nearer the camera than the
    // play, shows only then.
    Pos lamp_beat(float period, float window, int x, int y, float shift = 0, int nearer = 0) {
        Pos frame = put(SB_FRAME_F), from = shift != 0 ? plus(frame, 0, shift) : frame, per = number(period);
        Pos mod = put(SB_FF_MOD_F), w = number(window), lit = put(SB_FF_LT_T), show = put(SB_EOT_SET_VISIBLE_E);
        wire(from, shift != 0 ? 2 : 0, mod, 0);
        wire(per, 0, mod, 1);
        wire(mod, 2, lit, 0);
        wire(w, 0, lit, 1);
        reference_at(x, y, row - nearer, 3, show, 1);
        wire(lit, 2, show, 2);
        return lit;
    }
    // The same with a second window `second` ticks into every period.
    Pos lamp_swing(float period, float window, float second, int x, int y) {
        auto lit_from = [&](float start) {
            Pos frame = put(SB_FRAME_F), shifted = plus(frame, 0, period - start), per = number(period);
            Pos mod = put(SB_FF_MOD_F), w = number(window), lit = put(SB_FF_LT_T);
            wire(shifted, 2, mod, 0);
            wire(per, 0, mod, 1);
            wire(mod, 2, lit, 0);
            wire(w, 0, lit, 1);
            return lit;
        };
        Pos either = put(SB_TT_OR_T), show = put(SB_EOT_SET_VISIBLE_E);
        wire(lit_from(0), 2, either, 0);
        wire(lit_from(second), 2, either, 1);
        reference_at(x, y, row, 3, show, 1);
        wire(either, 2, show, 2);
        return either;
    }
    // Set Score every tick from a number output, ranked by kind; coins too when asked.
    void score_from(Pos value, int terminal, int kind, bool coins = false) {
        Pos score = put(SB_EFF_SET_SCORE_E);
        byte(score, 0, kind);
        wire(value, terminal, score, 1);
        if (coins) wire(value, terminal, score, 2);
    }
    // Won after `after`'s terminal, ranked by the seconds at `time` set as the score just before:
    // the score shows only at the end, so that the clock of the time left is the one clock in play.
    void win_timed(Pos after, int terminal, Pos time, int time_terminal) {
        Pos score = put(SB_EFF_SET_SCORE_E);
        byte(score, 0, 4);
        wire(after, terminal, score, 0);
        wire(time, time_terminal, score, 1);
        end_block(true, score, 3);
    }
    float scale = 1;  // points a coin or hit is worth
    // Set Score every tick from a count of coins or hits, times what each is worth.
    // With `after`, right after that block's terminal too (a level won by its last coin ends in
    // the tick the coin counts, before the every-tick score has seen it).
    void points_from(Pos value, int terminal, bool coins, Pos after = {-1, 0, 0}, int after_terminal = 0) {
        Pos score = put(SB_EFF_SET_SCORE_E);
        byte(score, 0, 2);
        if (after.x >= 0) wire(after, after_terminal, score, 0);
        if (coins) wire(value, terminal, score, 2);
        if (scale == 1) {
            wire(value, terminal, score, 1);
            return;
        }
        wire(times(value, terminal, scale), 2, score, 1);
    }
    // The camera looks at the point from `range` cells away, every tick.
    void camera_on(Pos point, int terminal, float range = 45) {
        Pos r = number(range);
        camera_on(point, terminal, r, 0);
    }
    // The same after `after`'s terminal (every tick without one).
    void camera_on(Pos point, int terminal, Pos range, int range_terminal, Pos after = {-1, 0, 0}, int after_terminal = 0) {
        Pos cam = put(SB_EVQF_SET_CAM_E);
        if (after.x >= 0) wire(after, after_terminal, cam, 0);
        wire(point, terminal, cam, 1);
        wire(range, range_terminal, cam, 3);
    }
    // The camera shows the whole span, whichever way round the screen is: the shorter side spans
    // range / 5 cells, so the range is worked out every tick from the screen's size, and the span
    // lies below the score and the title at the top. A level's picture (its thumbnail) has neither:
    // there the span lies in the middle.
    void camera_frame(const ScreenSpan &span) {
        // Points kept clear: the score and the title take more of the top of a standing screen,
        // and more pixels of a large one, whose points are larger.
        const float top_lying = 60, top_standing = 96, top_share = 0.12f, bottom = 12, side = 12;
        // The middle of the span, as a point of the row.
        float r = (span.r0 + span.r1) / 2, u = (span.u0 + span.u1) / 2, z = row + 0.5f;
        float x = r / DESIGN_RIGHT[0] + z, y = (u - DESIGN_UP[0] * x - DESIGN_UP[2] * z) / DESIGN_UP[1];
        Pos size = put(SB_SCREEN_SIZE_FF), shorter = put(SB_FF_MIN_F);
        wire(size, 0, shorter, 0);
        wire(size, 1, shorter, 1);
        // Points of height left for the span, never below half the screen: a standing screen
        // (taller than wide) keeps the extra points at its top clear.
        Pos taller = put(SB_FF_SUB_F), at_most = put(SB_FF_MIN_F), extra = put(SB_FF_MAX_F), top = put(SB_FF_MAX_F);
        wire(size, 1, taller, 0);
        wire(size, 0, taller, 1);
        wire(times(taller, 2, 1000), 2, at_most, 0);
        wire(number(top_standing - top_lying), 0, at_most, 1);
        wire(at_most, 2, extra, 0);
        wire(number(0), 0, extra, 1);
        wire(plus(extra, 2, top_lying), 2, top, 0);
        wire(times(size, 1, top_share), 2, top, 1);
        // In a picture the On Screenshot branch runs first and marks it, and the top keeps only
        // the bottom's margin.
        Pos shot = put(SB_E_SCREENSHOT_EE), mark = put(SB_EFpF_SET_VAR_E);
        wire(shot, 1, mark, 0);
        wire(named(SB_VAR_Fp, "picture"), 0, mark, 1);
        wire(number(1), 0, mark, 2);
        Pos unmarked = put(SB_FF_SUB_F), kept = put(SB_FF_MUL_F), clear = put(SB_FF_MAX_F);
        wire(number(1), 0, unmarked, 0);
        wire(named(SB_VAR_Fp, "picture"), 0, unmarked, 1);
        wire(top, 2, kept, 0);
        wire(unmarked, 2, kept, 1);
        wire(kept, 2, clear, 0);
        wire(number(bottom), 0, clear, 1);
        Pos left = put(SB_FF_SUB_F), tall = put(SB_FF_MAX_F), half = times(size, 1, 0.5f);
        wire(size, 1, left, 0);
        wire(clear, 2, left, 1);
        wire(plus(left, 2, -bottom), 2, tall, 0);
        wire(half, 2, tall, 1);
        auto per = [&](Pos over, int terminal, float cells) {
            Pos div = put(SB_FF_DIV_F);
            wire(shorter, 2, div, 0);
            wire(over, terminal, div, 1);
            return times(div, 2, 10 * cells);
        };
        Pos range = put(SB_FF_MAX_F);
        wire(per(tall, 2, (span.u1 - span.u0) / 2), 2, range, 0);
        wire(per(plus(size, 0, -2 * side), 2, (span.r1 - span.r0) / 2), 2, range, 1);
        // Up the screen by the points the span's middle lies below the screen's, in cells: a point
        // is range / 5 / shorter cells.
        Pos below = put(SB_FF_SUB_F), lift = put(SB_FF_MUL_F), cells = put(SB_FF_DIV_F);
        wire(size, 1, below, 0);
        wire(tall, 2, below, 1);
        wire(plus(times(below, 2, 0.5f), 2, -bottom), 2, lift, 0);
        wire(range, 2, lift, 1);
        wire(lift, 2, cells, 0);
        wire(shorter, 2, cells, 1);
        Pos up = vector(DESIGN_UP[0] / 5, DESIGN_UP[1] / 5, DESIGN_UP[2] / 5), shift = put(SB_VF_MUL_V), at = put(SB_VV_ADD_V);
        wire(up, 0, shift, 0);
        wire(cells, 2, shift, 1);
        wire(vector(x, y, z), 0, at, 0);
        wire(shift, 2, at, 1);
        camera_on(at, 2, range, 2, shot, 2);
    }
    void camera_at(float x, float y, float range = 45) { camera_on(vector(x, y, row + 0.5f), 0, range); }
    void gate(int x) {
        fixture_place(level, design_block("GOAL"), x, 0, row - 2);
        fixture_place(level, design_block("GOAL"), x, 0, row + 2);
        fixture_place(level, design_block("GOAL"), x, 1, row - 2);
        fixture_place(level, design_block("GOAL"), x, 1, row + 2);
    }
    int ball_x = 0, ball_y = 0, ball_uses = 0;
    Pos ball_pos = {};
    // The ball's position, read again every few uses (a wire end takes eight wires).
    Pos ball() {
        if (ball_uses % 6 == 0) ball_pos = position_of(ball_x, ball_y, 1 + (ball_uses / 6) % 6);
        ball_uses++;
        return ball_pos;
    }
    // When the ball comes within `reach` of the object at (x, y): the If's True terminal (2).
    // `port_y` is the height of the object's port voxels.
    Pos near(int x, int y, float reach, int port_y = 4) {
        Pos item = position_of(x, y, 4, port_y), dist = put(SB_VV_DIST_F), lt = put(SB_FF_LT_T), r = number(reach);
        Pos iff = put(SB_ET_IF_EEE);
        wire(ball(), 1, dist, 0);
        wire(item, 1, dist, 1);
        wire(dist, 2, lt, 0);
        wire(r, 0, lt, 1);
        wire(lt, 2, iff, 1);
        return iff;
    }
    // Moves the object at (x, y) far below, after `after`'s terminal; returns the Set Position.
    Pos sink(int x, int y, Pos after, int terminal, int port_y = 4) {
        Pos away = vector(x + 0.5f, -30.0f - y, row + 0.5f);
        return move_to(x, y, 3, away, 0, after, terminal, port_y);
    }
    // The item at (x, y), taken within `reach`: it sinks out of sight and counts in the variable.
    // Returns the Increment.
    Pos collect(int x, int y, float reach, const char *counter, int port_y = 4) {
        Pos hit = near(x, y, reach, port_y);
        Pos set = sink(x, y, hit, 2, port_y);
        return increment(counter, set, 4);
    }
    // When play starts, the object whose cell is (px, py) hangs on the one at (bx, by) by a hinge
    // at the pivot, turning about z only, from `lower` to `upper` degrees; a spring of that
    // stiffness (when not 0) turns it back, and the part weighs `mass` (when not 0) instead of its
    // volume. Returns the Add Constraint (terminal 4: the hinge).
    Pos hinge(int bx, int by, int px, int py, float pivot_x, float pivot_y, float lower, float upper, float spring = 0,
              float mass = 0) {
        Pos play = put(SB_E_PLAY_EE), add = put(SB_EOOV_ADD_CONSTRAINT_EC), pivot = vector(pivot_x, pivot_y, row + 0.5f);
        if (mass != 0) {
            Pos set = put(SB_EOF_SET_MASS_E), m = number(mass);
            wire(play, 1, set, 0);
            reference_at(px, py, row, 4, set, 1);
            wire(m, 0, set, 2);
        }
        Pos limits = put(SB_ECVV_SET_ANG_LIMITS_E), lo = vector(0, 0, lower), hi = vector(0, 0, upper);
        wire(play, 1, add, 0);
        reference_at(bx, by, row, 4, add, 1);
        reference_at(px, py, row, 4, add, 2);
        wire(pivot, 0, add, 3);
        wire(add, 5, limits, 0);
        wire(add, 4, limits, 1);
        wire(lo, 0, limits, 2);
        wire(hi, 0, limits, 3);
        if (spring == 0) return add;
        Pos springs = put(SB_ECVV_SET_ANG_SPRING_E), k = vector(0, 0, spring), damping = vector(0, 0, spring / 10);
        wire(limits, 4, springs, 0);
        wire(add, 4, springs, 1);
        wire(k, 0, springs, 2);
        wire(damping, 0, springs, 3);
        return add;
    }
    // A number variable set to `value` when play starts.
    void start_value(const char *name, float value) {
        Pos play = put(SB_E_PLAY_EE), set = put(SB_EFpF_SET_VAR_E), var = named(SB_VAR_Fp, name), v = number(value);
        wire(play, 1, set, 0);
        wire(var, 0, set, 1);
        wire(v, 0, set, 2);
    }
    // The clock of the seconds left before the deadline at `limit`: lamp n of CLOCK_LAMPS is lit
    // while more than n / CLOCK_LAMPS of the `full` seconds are left, so the last goes out as the
    // level is lost. It faces the camera `along` and `up` cells of the screen from the ball (without a
    // `view`) or from the point `view`, pulled towards the camera so that nothing of the level hides it.
    void time_left(Pos limit, int limit_terminal, float full, const ClockKit &kit, const float *view, float along = 0,
                   float up = CLOCK_OVER_BALL) {
        const bool follow = !view;
        Pos left = put(SB_FF_SUB_F);
        wire(limit, limit_terminal, left, 0);
        wire(seconds(), 2, left, 1);
        const float *R = DESIGN_RIGHT, *U = DESIGN_UP, *B = DESIGN_BACK;
        const float depth = 12;
        Pos facing = put(SB_QUATERNION_Q);
        {
            // The camera's turn, its pitch and its yaw, so that the clock's face looks at it.
            static const float turn[3] = {35.264390f, 45, 0};
            fixture_setting(level, facing.x, 0, facing.z, 0, SETTING_VEC3, turn, sizeof turn);
        }
        // Where the clock is, `along` the camera's right: over the point, or the ball every tick.
        auto point = [&](float shift) {
            float v[3];
            for (int a = 0; a < 3; a++) v[a] = (along + shift) * R[a] + up * U[a] + depth * B[a] + (follow ? 0 : view[a]);
            Pos p = vector(v[0], v[1], v[2]);
            if (!follow) return p;
            Pos add = put(SB_VV_ADD_V);
            wire(ball(), 1, add, 0);
            wire(p, 0, add, 1);
            return add;
        };
        // Puts the object at cell (0, y, 0), reached through its voxel (2, 4, 0), there every tick.
        auto hold = [&](int y, Pos where, int terminal) {
            Pos move = put(SB_EOVQ_SET_POS_E);
            wire(where, terminal, move, 2);
            wire(facing, 0, move, 3);
            fixture_wire(level, at_port(0, y, 0, 2, 4, 0), at(move.x, 0, move.z, move.block, 1));
        };
        // Out of the way until the first tick moves them: the plate and the lamps in the first rows.
        const int y0 = 5;
        for (int c = 0; c < CLOCK_CELLS; c++) {
            fixture_place(level, kit.plate, c, y0, 0);
            fixture_place(level, kit.lamps[c], c, y0 + 2, 0);
        }
        // The lamps half a voxel left, so that they sit in the middle of the plate.
        Pos lamps = point(-1.0f / 16);
        hold(y0 + 2, lamps, follow ? 2 : 0);
        // The plate, just behind the last lamp at the start, reaches the front of lamp n (n voxels
        // deep) when n / CLOCK_LAMPS of the time is left; half a tick late, so that it is never
        // level with one.
        Pos back = times(plus(left, 2, 1.0f / 120), 2, (float)CLOCK_LAMPS / (8 * full)), away = vector(-B[0], -B[1], -B[2]);
        Pos shift = put(SB_VF_MUL_V), plate = put(SB_VV_ADD_V);
        wire(away, 0, shift, 0);
        wire(back, 2, shift, 1);
        wire(point(0), follow ? 2 : 0, plate, 0);
        wire(shift, 2, plate, 1);
        hold(y0, plate, 2);
    }
    void time_left(float limit, const ClockKit &kit, const float *view = nullptr, float along = 0, float up = CLOCK_OVER_BALL) {
        time_left(number(limit), 0, limit, kit, view, along, up);
    }
    // Adds `amount` to a variable after `after`'s terminal.
    Pos add_to(const char *name, float amount, Pos after, int terminal) {
        Pos set = put(SB_EFpF_SET_VAR_E), var = named(SB_VAR_Fp, name), var2 = named(SB_VAR_Fp, name);
        wire(after, terminal, set, 0);
        wire(var, 0, set, 1);
        wire(plus(var2, 0, amount), 2, set, 2);
        return set;
    }
};
