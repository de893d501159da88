// Builds small games in the registry for the script tests: a stand-in catalogue whose script
// blocks have full voxel models and the catalogue's terminals, levels with placed blocks,
// settings and stored wires, saved as game files and played through the session.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <cjson/cJSON.h>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world/object.h"

inline void fixture_catalog() {
    session_close_game();
    for (int id = block_type_count - 1; id >= 0; id--) block_free_type(id);
    block_registry_init();
    catalog_build_terminals();
    for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) {
        int id = block_alloc_type();
        BlockType *t = &block_types[id];
        t->edit_state = EDIT_STOCK;
        if (id == 0) continue;
        t->model = (VoxelModel *)malloc(sizeof(VoxelModel));
        memset(t->model, 5, sizeof(VoxelModel));
        t->region_map = (uint8_t *)calloc(512, 1);
        t->region_count = 1;
        for (int a = 0; a < 3; a++) t->voxel_min[a] = t->group_min[a] = 0, t->voxel_max[a] = t->group_max[a] = 7;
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
    msgbox_hide();
    msgbox_text[0] = 0;
    script_halted.store(0);
}

// The built-in blocks with the generated models, so that ports read their sides from the voxels
// around them as in a real game.
inline void fixture_real_catalog() {
    session_close_game();
    for (int id = block_type_count - 1; id >= 0; id--) block_free_type(id);
    block_registry_init();
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    ASSERT_TRUE(catalog_build());
    msgbox_hide();
    msgbox_text[0] = 0;
}

// Opens the level for wiring and rebuilds its terminal and wire tables.
inline void fixture_rebuild(int level) {
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    block_mark_used_from_root();
    msgbox_hide();
    msgbox_text[0] = 0;
    wire_rebuild_level();
}

// An own type with a grid: a level (kind 3) or a custom block with a full model.
inline int fixture_type(int sx, int sy, int sz, int kind) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = (uint8_t)kind;
    t->grid_size[0] = (int16_t)sx, t->grid_size[1] = (int16_t)sy, t->grid_size[2] = (int16_t)sz;
    t->grid = (uint16_t *)calloc((size_t)(sx * sy * sz), 2);
    if (kind != BLOCK_KIND_LEVEL) {
        t->model = (VoxelModel *)malloc(sizeof(VoxelModel));
        memset(t->model, 5, sizeof(VoxelModel));
        t->region_map = (uint8_t *)calloc(512, 1);
        t->region_count = 1;
        for (int a = 0; a < 3; a++) t->voxel_min[a] = t->group_min[a] = 0, t->voxel_max[a] = t->group_max[a] = 7;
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

inline void fixture_declare_port(int type, int px, int py, int pz, int wire_type) {
    BlockSetting s = {};
    s.position[0] = (int16_t)px, s.position[1] = (int16_t)py, s.position[2] = (int16_t)pz;
    s.type = (uint8_t)(wire_type + 6);
    snprintf(s.value.text, 16, "%s", wire_type_names[wire_type]);
    block_add_setting(type, &s);
}

// Compiles the level straight from the registry.
inline void fixture_compile(int level) {
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    block_mark_used_from_root();
    wire_rebuild_level();
    script_halted.store(0);
    playing = 1;
    play_tick_count = 0;
    script_compile();
}

inline void fixture_tick() {
    script_run(0);
    session_update();
    script_run(1);
    play_tick_count++;
}

// The value of a Number variable of the level (or global with a '$' or '!' name).
inline float fixture_number_var(const char *name, int element = 0) {
    ScriptEnvKey key = name[0] == '$' || name[0] == '!' ? script_env_key_global() : script_env_key_level();
    for (int i = 0; i < script_variable_count; i++) {
        const ScriptVariable *v = &script_variables[i];
        if (v->type == WIRE_TYPE_NUMBER && script_env_key_equal(v->key, key) && !strcmp(v->name, name))
            return element < v->capacity ? ((float *)v->list)[element] : NAN;
    }
    return NAN;
}

inline std::string fixture_temp_path(const char *name) {
    return std::string(BLORVEX_BUILD_DIR) + "/test_tmp_" + std::to_string(getpid()) + "_" + name;
}

// Writes the open game to a file, drops its own types and loads it back through the session.
inline void fixture_save_and_load(const std::string &path, int level_index = 0) {
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
    ASSERT_EQ(session_play_file(path.c_str(), level_index), 0);
}

// A documents folder of the test process's own (never the user's) with a fresh database and
// library, and the play state of a game opened from the menu.
inline void fixture_documents(const char *prefix) {
    static std::string documents;
    if (documents.empty()) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data())) documents = name.data();
    }
    ASSERT_FALSE(documents.empty());
    ios_set_documents_folder(documents.c_str());
    db_open();
    library_reset();
    selected_game = -1;
    game_coins = -1;
    app_state = 0;
    play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
}

// Runs the program with the given arguments and returns its last JSON line (null without one).
inline cJSON *fixture_run_program(const std::string &arguments) {
    std::string cmd = std::string(BLORVEX_BUILD_DIR) + "/blorvex " + arguments + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return nullptr;
    char line[4096] = {};
    std::string last;
    while (fgets(line, sizeof line, p))
        if (line[0] == '{') last = line;
    pclose(p);
    return cJSON_Parse(last.c_str());
}
