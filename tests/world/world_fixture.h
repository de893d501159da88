// Shared set-up for the world model tests: an empty registry, optionally with 597 plain
// built-in slots standing in for the catalogue.
#pragma once
#include <cstdlib>
#include <cstring>

#include "world/block.h"

inline void world_clear_registry() {
    for (int id = block_type_count - 1; id >= FIRST_OWN_BLOCK_ID; id--) block_free_type(id);
    for (int id = block_type_count - 1; id >= 0; id--) block_free_type(id);
    block_registry_init();
    edit_level = nullptr;
    edit_level_id = -1;
}

// 597 built-in slots: id 0 empty, the others full single-cell stock blocks.
inline void world_fake_catalog() {
    world_clear_registry();
    for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) {
        int id = block_alloc_type();
        block_types[id].edit_state = EDIT_STOCK;
        if (id == 0) continue;
        block_types[id].model = (VoxelModel *)malloc(sizeof(VoxelModel));
        memset(block_types[id].model, 5, sizeof(VoxelModel));
    }
}

// An own type with a grid of the given size, all cells empty.
inline int world_add_grid_type(int sx, int sy, int sz, int kind = BLOCK_KIND_LEVEL) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = (uint8_t)kind;
    t->grid_size[0] = (int16_t)sx, t->grid_size[1] = (int16_t)sy, t->grid_size[2] = (int16_t)sz;
    t->grid = (uint16_t *)calloc((size_t)(sx * sy * sz), 2);
    return id;
}

inline void world_set_cell(int type, int x, int y, int z, int value) {
    BlockType *t = &block_types[type];
    t->grid[x + t->grid_size[0] * (y + t->grid_size[1] * z)] = (uint16_t)value;
}

inline int world_cell(int type, int x, int y, int z) {
    BlockType *t = &block_types[type];
    return t->grid[x + t->grid_size[0] * (y + t->grid_size[1] * z)];
}
