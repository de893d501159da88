// GL set-up shared by the scene tests: the headless context, the renderer, and a level built
// from blocks of the registry.
#pragma once
#include <gtest/gtest.h>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/editmesh.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "gl_fixture.h"
#include "menus/session.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"

// Creates the context and starts the renderer once per process; false when GL is unavailable.
inline bool scene_gl_start() {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    if (!gl_fixture::context()) return false;
    if (!render_init()) return false;
    palette_init();
    blockmesh_reset_atlas();
    object_table_init();
    editmesh_free();  // the ground an earlier test of this process built without the renderer
    editmesh_init();
    camera_init();
    state = 1;
    return true;
}

// Screen globals for an off-screen view of the given size.
inline void scene_set_screen(int width, int height) {
    screen_width = (float)width;
    screen_height = (float)height;
    screen_aspect = (float)height / (float)width;
    landscape = width > height;
    portrait = !landscape;
    large_screen = 0;
}

// Builds objects of every grid type marked used and uploads their meshes.
inline void scene_build_objects() {
    for (int t = 0; t < block_type_count; t++) {
        block_used[t] = 1;
        if (block_types[t].grid) block_types[t].object_count = (int16_t)voxel_group_objects(t);
    }
    object_build_all();
}
