// Builds levels in the block-type registry without the block model files: a stock catalogue from
// the catalogue's static facts (script blocks with full models, their cells and terminals), level
// types, placed blocks, settings and stored wires. The content generator and the tests share it.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "runtime/script/script.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/object.h"

// A model filling the whole cell in one colour, one region.
inline void fixture_full_model(BlockType *t, int colour) {
    t->model = (VoxelModel *)malloc(sizeof(VoxelModel));
    memset(t->model, colour, sizeof(VoxelModel));
    t->region_map = (uint8_t *)calloc(512, 1);
    t->region_count = 1;
    for (int a = 0; a < 3; a++) t->voxel_min[a] = t->group_min[a] = 0, t->voxel_max[a] = t->group_max[a] = 7;
}

// Frees every type of the registry and leaves it empty.
inline void level_registry_clear() {
    for (int id = block_type_count - 1; id >= 0; id--) block_free_type(id);
    block_registry_init();
}

// Fills the registry with the 597 built-in ids: full models, the cells of multi-cell blocks side
// by side (two wide, rows deep) and every script block's terminal declarations.
inline void level_stock_catalog() {
    level_registry_clear();
    catalog_build_terminals();
    for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) {
        int id = block_alloc_type();
        BlockType *t = &block_types[id];
        t->edit_state = EDIT_STOCK;
        if (id == 0) continue;
        fixture_full_model(t, 5);
    }
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        int cells = catalog_cell_count(id);
        if (cells <= 1) continue;
        for (int k = 0; k < cells; k++) {
            BlockType *t = &block_types[id + k];
            t->group_id = (int16_t)id;
            t->cell_offset[0] = (int16_t)(k % 2);
            t->cell_offset[2] = (int16_t)(k / 2);
        }
        BlockType *leader = &block_types[id];
        leader->group_max[0] = 15;
        leader->group_max[2] = (int16_t)(8 * (cells / 2) - 1);
    }
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        if (!script_block_flags[id]) continue;
        for (int i = 0; i < catalog_terminals.count[id]; i++) {
            BlockSetting s = {};
            memcpy(s.position, catalog_terminals.position[id][i], sizeof s.position);
            s.type = (uint8_t)(catalog_terminals.wire_type[id][i] + 6);
            memcpy(s.value.text, catalog_terminals.name[id][i], 15);
            block_add_setting(id, &s);
        }
    }
}

// An own type with a grid: a level (kind 3) or a custom block with a full model.
inline int fixture_type(int sx, int sy, int sz, int kind) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = (uint8_t)kind;
    t->grid_size[0] = (int16_t)sx, t->grid_size[1] = (int16_t)sy, t->grid_size[2] = (int16_t)sz;
    t->grid = (uint16_t *)calloc((size_t)(sx * sy * sz), 2);
    if (kind != BLOCK_KIND_LEVEL) {
        fixture_full_model(t, 5);
    }
    return id;
}

inline int fixture_cell(int type, int x, int y, int z) {
    const BlockType *t = &block_types[type];
    return x + t->grid_size[0] * (y + t->grid_size[1] * z);
}

// Places a built-in block (all its cells) or an own type with its first cell at (x, y, z).
inline void fixture_place(int type, int block, int x, int y, int z) {
    int cells = block < FIRST_OWN_BLOCK_ID ? catalog_cell_count(block) : 1;
    if (cells < 1) cells = 1;
    for (int k = 0; k < cells; k++) {
        int c = fixture_cell(type, x + block_types[block + k].cell_offset[0], y, z + block_types[block + k].cell_offset[2]);
        block_types[type].grid[c] = (uint16_t)(block + k);
    }
}

inline void fixture_setting(int type, int x, int y, int z, int index, int value_type, const void *value, size_t n) {
    BlockSetting s = {};
    s.position[0] = (int16_t)x, s.position[1] = (int16_t)y, s.position[2] = (int16_t)z;
    s.index = (uint8_t)index;
    s.type = (uint8_t)value_type;
    memcpy(s.value.bytes, value, n);
    block_add_setting(type, &s);
}

inline void fixture_number(int type, int x, int y, int z, float v) { fixture_setting(type, x, y, z, 0, SETTING_F32, &v, 4); }
inline void fixture_text(int type, int x, int y, int z, const char *text) {
    char buf[16] = {};
    strncpy(buf, text, 15);
    fixture_setting(type, x, y, z, 0, SETTING_STRING, buf, 16);
}
inline void fixture_byte(int type, int x, int y, int z, int index, int v) {
    uint8_t b = (uint8_t)v;
    fixture_setting(type, x, y, z, index, SETTING_U8, &b, 1);
}

struct FixtureEnd {
    int x, y, z;  // cell of the block's first cell; x = WIRE_NO_CELL for a port of the owner
    int16_t port[3];
};

inline FixtureEnd at(int x, int y, int z, int block, int terminal) {
    FixtureEnd e = {x, y, z, {0, 0, 0}};
    memcpy(e.port, catalog_terminals.position[block][terminal], sizeof e.port);
    return e;
}

inline FixtureEnd at_port(int x, int y, int z, int px, int py, int pz) {
    return FixtureEnd{x, y, z, {(int16_t)px, (int16_t)py, (int16_t)pz}};
}

inline FixtureEnd own_port(int px, int py, int pz) { return at_port(WIRE_NO_CELL, WIRE_NO_CELL, WIRE_NO_CELL, px, py, pz); }

inline void fixture_wire(int type, FixtureEnd a, FixtureEnd b) {
    int16_t ca[3] = {(int16_t)a.x, (int16_t)a.y, (int16_t)a.z}, cb[3] = {(int16_t)b.x, (int16_t)b.y, (int16_t)b.z};
    block_add_wire(type, ca, a.port, cb, b.port);
}

// A 16 x 16 level with a block of the game's own at (3, 0, 8), a Number 7 inside it at (1, 0, 1),
// and a Set Score at (9, 0, 8) with nothing wired: the block's Number can only reach the score
// through a port the player gives the block. Returns the level.
inline int fixture_level_with_own_number() {
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    block_types[level].colour = 22;  // green: no wire colour
    int custom = fixture_type(4, 1, 4, BLOCK_KIND_NORMAL);
    fixture_place(custom, SB_NUMBER_F, 1, 0, 1);
    fixture_number(custom, 1, 0, 1, 7);
    fixture_place(level, custom, 3, 0, 8);
    fixture_place(level, SB_EFF_SET_SCORE_E, 9, 0, 8);
    return level;
}

// Win at the origin, fed by Set Score at (2, 0, 0) of a Number `score` at (4, 0, 0): the level sets
// its score and is won as soon as play starts.
inline void fixture_win_with_score(int level, float score) {
    fixture_place(level, SB_E_WIN_E, 0, 0, 0);
    fixture_place(level, SB_EFF_SET_SCORE_E, 2, 0, 0);
    fixture_place(level, SB_NUMBER_F, 4, 0, 0);
    fixture_number(level, 4, 0, 0, score);
    fixture_wire(level, at(4, 0, 0, SB_NUMBER_F, 0), at(2, 0, 0, SB_EFF_SET_SCORE_E, 1));
    fixture_wire(level, at(2, 0, 0, SB_EFF_SET_SCORE_E, 3), at(0, 0, 0, SB_E_WIN_E, 0));
}

inline void fixture_declare_port(int type, int px, int py, int pz, int wire_type) {
    BlockSetting s = {};
    s.position[0] = (int16_t)px, s.position[1] = (int16_t)py, s.position[2] = (int16_t)pz;
    s.type = (uint8_t)(wire_type + 6);
    snprintf(s.value.text, 16, "%s", wire_type_names[wire_type]);
    block_add_setting(type, &s);
}

// A full solid block type with a box collider; kind 1 makes its objects move under physics.
inline int solid_type(int kind, int colour = 5) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = (uint8_t)kind;
    t->collider = COLLIDER_BOX;
    fixture_full_model(t, colour);
    blockmesh_build_type(id, 0);
    return id;
}

struct LevelBuilder {
    int level = -1, nx = 0, nz = 0;
    int row_width = 40;  // script blocks wrap to a new row past this x
    struct Pos {
        int x, z, block;
    };
    // Left to right in rows four cells deep, each block as wide as its cells reach and one cell
    // apart, so that no two ports touch (touching ports wire themselves).
    Pos put(int block) {
        int width = 1, cells = catalog_cell_count(block);
        for (int k = 0; k < cells; k++)
            if (block_types[block + k].cell_offset[0] + 1 > width) width = block_types[block + k].cell_offset[0] + 1;
        if (nx + width > row_width) nx = 0, nz += 4;
        if (nz + catalog_cell_count(block) / 2 + 1 > block_types[level].grid_size[2]) {
            fprintf(stderr, "level builder: the scripts do not fit in the level\n");
            abort();
        }
        Pos p = {nx, nz, block};
        fixture_place(level, block, nx, 0, nz);
        nx += width + 1;
        return p;
    }
    Pos named(int block, const char *name) {
        Pos p = put(block);
        fixture_text(level, p.x, 0, p.z, name);
        return p;
    }
    Pos number(float v) {
        Pos p = put(SB_NUMBER_F);
        fixture_number(level, p.x, 0, p.z, v);
        return p;
    }
    Pos vector(float x, float y, float z) {
        Pos p = put(SB_VECTOR_V);
        float v[3] = {x, y, z};
        fixture_setting(level, p.x, 0, p.z, 0, SETTING_VEC3, v, 12);
        return p;
    }
    void byte(Pos p, int index, int v) { fixture_byte(level, p.x, 0, p.z, index, v); }
    void wire(Pos a, int ta, Pos b, int tb) {
        fixture_wire(level, at(a.x, 0, a.z, a.block, ta), at(b.x, 0, b.z, b.block, tb));
    }
    // The rows used so far end before this z.
    int rows_end() const { return nx ? nz + 4 : nz; }
    // A solid block at cell (x, 2, z) of the level, away from the scripts.
    void solid(int x, int z, int kind = BLOCK_KIND_PHYSICS) {
        if (solid_id < 0) solid_id = solid_type(kind, solid_colour);
        fixture_place(level, solid_id, x, 2, z);
    }
    int object_at(int x, int z) {
        for (int i = 0; i < object_table.count; i++) {
            const float *p = object_table.objects[i].position;
            if (fabsf(p[0] - (x + 0.5f)) < 0.01f && fabsf(p[2] - (z + 0.5f)) < 0.01f) return i;
        }
        return -1;
    }
    int solid_id = -1, solid_colour = 5;
    // An object reference: a wire from a voxel of the solid at (x, 2, z) to an Object input.
    void reference(int x, int z, int port, Pos b, int tb) { reference_at(x, 2, z, port, b, tb); }
    // The same from a voxel (port, port_y, 4) of the block whose cell is (x, y, z).
    void reference_at(int x, int y, int z, int port, Pos b, int tb, int port_y = 4) {
        fixture_wire(level, at_port(x, y, z, port, port_y, 4), at(b.x, 0, b.z, b.block, tb));
    }
};
