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
#include "menus/play_run.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world/object.h"
#include "tools/level_builder.h"
#include "saved_screen.h"
#include "temp_folder.h"

inline void fixture_catalog() {
    session_close_game();
    level_stock_catalog();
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
    ASSERT_EQ(play_run_file(path.c_str(), level_index), 0);
}

// A documents folder of the test process's own (never the user's) with a fresh database and
// library, and the play state of a game opened from the menu.
inline void fixture_documents(const char *prefix) {
    const std::string &documents = temp_folder_fresh_for_program(prefix);
    ASSERT_FALSE(documents.empty());
    ios_set_documents_folder(documents.c_str());
    screen_reset();  // controls and messages are laid out on the start-up screen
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
