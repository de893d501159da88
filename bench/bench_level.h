// Levels of script blocks for the benchmarks: a level type of one layer, blocks placed by their
// first cell, their settings and stored wires, with the real catalogue's terminals.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/shell/ios.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/catalog.h"

inline int new_level(int sx, int sz) {
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = BLOCK_KIND_LEVEL;
    t->grid_size[0] = (int16_t)sx, t->grid_size[1] = 1, t->grid_size[2] = (int16_t)sz;
    t->grid = (uint16_t *)calloc((size_t)sx * sz, 2);
    return id;
}

inline void place(int level, int block, int x, int z) {
    int cells = catalog_cell_count(block);
    for (int k = 0; k < cells; k++) {
        const BlockType *c = &block_types[block + k];
        int cx = x + c->cell_offset[0], cz = z + c->cell_offset[2];
        block_types[level].grid[cx + block_types[level].grid_size[0] * cz] = (uint16_t)(block + k);
    }
}

inline void setting(int level, int x, int z, int type, const void *value, size_t n) {
    BlockSetting s = {};
    s.position[0] = (int16_t)x, s.position[2] = (int16_t)z;
    s.type = (uint8_t)type;
    memcpy(s.value.bytes, value, n);
    block_add_setting(level, &s);
}

inline void number(int level, int x, int z, float v) {
    place(level, SB_NUMBER_F, x, z);
    setting(level, x, z, SETTING_F32, &v, 4);
}

inline void named(int level, int block, int x, int z, const char *name) {
    char text[16] = {};
    strncpy(text, name, 15);
    place(level, block, x, z);
    setting(level, x, z, SETTING_STRING, text, 16);
}

inline void wire(int level, int xa, int za, int ba, int ta, int xb, int zb, int bb, int tb) {
    int16_t ca[3] = {(int16_t)xa, 0, (int16_t)za}, cb[3] = {(int16_t)xb, 0, (int16_t)zb};
    block_add_wire(level, ca, catalog_terminals.position[ba][ta], cb, catalog_terminals.position[bb][tb]);
}

// The registry with the built-in types from the built resources; false (said why) without them.
inline bool bench_load_catalog() {
    ios_set_bundle_folder(BLORVEX_DEFAULT_ASSETS);
    block_registry_init();
    if (catalog_build()) return true;
    fprintf(stderr, "the block models are missing: build the assets first\n");
    return false;
}
