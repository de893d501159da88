// Builds levels of our own for the block and game tests: script blocks laid out left to right
// in rows, numbers, vectors, wires and solid blocks away from the scripts.
#pragma once
#include "script_fixture.h"

#include "engine/render/blockmesh.h"

// A full solid block type with a box collider; kind 1 makes its objects move under physics.
inline int solid_type(int kind, int colour = 5) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = (uint8_t)kind;
    t->collider = COLLIDER_BOX;
    t->model = (VoxelModel *)malloc(sizeof(VoxelModel));
    memset(t->model, colour, sizeof(VoxelModel));
    t->region_map = (uint8_t *)calloc(512, 1);
    t->region_count = 1;
    for (int a = 0; a < 3; a++) t->voxel_min[a] = t->group_min[a] = 0, t->voxel_max[a] = t->group_max[a] = 7;
    blockmesh_build_type(id, 0);
    return id;
}

struct LevelBuilder {
    int level = -1, nx = 0, nz = 0;
    struct Pos {
        int x, z, block;
    };
    // Left to right in rows four cells deep, each block as wide as its cells reach and one cell
    // apart, so that no two ports touch (touching ports wire themselves).
    Pos put(int block) {
        int width = 1, cells = catalog_cell_count(block);
        for (int k = 0; k < cells; k++)
            if (block_types[block + k].cell_offset[0] + 1 > width) width = block_types[block + k].cell_offset[0] + 1;
        if (nx + width > 40) nx = 0, nz += 4;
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
    void wire(Pos a, int ta, Pos b, int tb) {
        fixture_wire(level, at(a.x, 0, a.z, a.block, ta), at(b.x, 0, b.z, b.block, tb));
    }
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
    void reference(int x, int z, int port, Pos b, int tb) {
        fixture_wire(level, at_port(x, 2, z, port, 4, 4), at(b.x, 0, b.z, b.block, tb));
    }
};
