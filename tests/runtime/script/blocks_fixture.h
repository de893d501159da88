// A level of 48 x 4 x 32 cells played from the registry, as the editor's test play does, for the
// tests of the execution blocks; Object variables set and read by name; one whole tick of play.
#pragma once
#include "level_builder.h"

#include <btBulletDynamicsCommon.h>

#include "engine/button.h"
#include "engine/render/camera.h"
#include "engine/audio_probe.h"
#include "engine/shell/ios.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
#include "world/editor/editor.h"

class BlocksTest : public ::testing::Test, public LevelBuilder {
  public:
    std::string path;
    void SetUp() override {
        fixture_documents("blocks");
        blockmesh_gl_enabled = 0;
        fixture_catalog();
        level = fixture_type(48, 4, 32, BLOCK_KIND_LEVEL);
        nx = nz = 0;  // a case that sets up again starts a new level
        solid_id = -1;
    }
    void TearDown() override {
        session_stop_play();
        session_close_game();
        remove(path.c_str());
        blockmesh_gl_enabled = 1;
    }
    // Plays the level straight from the registry, as the editor's test play does.
    void play() {
        edit_level_id = (int16_t)level;
        edit_level = &block_types[level];
        editor_relink();
        session_start_play();
    }
    // The compiled instance of the block placed at p.
    int instance_of(Pos p) const {
        int cell = fixture_cell(level, p.x, 0, p.z);
        for (int i = 0; i < script_instance_count; i++)
            if (script_instances[i].owner_type == level && script_instances[i].cell == cell) return i;
        return -1;
    }
};

inline int variable_named(const char *name, int type) {
    for (int i = 0; i < script_variable_count; i++)
        if (script_variables[i].type == type && !strcmp(script_variables[i].name, name)) return i;
    return -1;
}

inline void set_object_var(const char *name, int object) {
    int v = variable_named(name, WIRE_TYPE_OBJECT);
    ASSERT_GE(v, 0) << name;
    ASSERT_EQ(script_list_reserve(v, 0), 1);
    ((int16_t *)script_variables[v].list)[0] = (int16_t)object;
}

inline int object_var(const char *name) {
    int v = variable_named(name, WIRE_TYPE_OBJECT);
    return v >= 0 && script_variables[v].capacity > 0 ? ((int16_t *)script_variables[v].list)[0] : -2;
}

inline void play_tick() {
    controls_layout();
    script_run(0);
    session_update();
    physics_step();
    object_sync_transforms();
    script_run(1);
    play_tick_count++;
}
