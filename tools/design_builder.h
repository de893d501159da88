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

// A spiked ball in the middle of its cell, red with dark points; it touches no neighbour, so it
// is an object of its own that can be moved alone.
inline int design_spike_type() {
    int id = design_own_type("Spikes", 2);
    for (int z = 1; z <= 6; z++)
        for (int y = 1; y <= 6; y++)
            for (int x = 1; x <= 6; x++) {
                float dx = x - 3.5f, dy = y - 3.5f, dz = z - 3.5f, r2 = dx * dx + dy * dy + dz * dz;
                bool core = r2 < 5.5f;
                bool point = (fabsf(dx) < 1 && fabsf(dy) < 1) || (fabsf(dx) < 1 && fabsf(dz) < 1) ||
                             (fabsf(dy) < 1 && fabsf(dz) < 1);
                if (core) design_voxel(id, x, y, z, r2 < 2.5f ? 3 : 2);
                else if (point) design_voxel(id, x, y, z, 12);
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

