// One frame of a large level (shadow pass, level view, 2D layer) against a bare draw of the same
// vertex buffers with the same shaders: the depth program into the shadow map and the lit program
// into the view, one draw per object, no other state. Reports both and the ratio (target 1.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bare_draw.h"
#include "engine/app.h"
#include "engine/render/camera.h"
#include "engine/render/editmesh.h"
#include "engine/render/frame.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "menus/session.h"
#include "tests/gl_fixture.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"

namespace {

const int W = 1280, H = 720;
gl_fixture::Target *target;
long level_triangles;
float ground_model[16], ground_mvp[16], ground_shadow[16];

bool set_up() {
    static int state = 0;
    if (state) return state == 1;
    state = 2;
    if (!gl_fixture::context() || !render_init()) return false;
    palette_init();
    blockmesh_reset_atlas();
    object_table_init();
    editmesh_init();
    camera_init();
    if (!catalog_build()) return false;
    // A 64 x 3 x 64 terrain of mixed built-in blocks with holes, so that objects and sides vary.
    int level = block_alloc_type();
    BlockType *L = &block_types[level];
    L->kind = BLOCK_KIND_LEVEL;
    L->colour = 22;
    L->grid_size[0] = 64, L->grid_size[1] = 3, L->grid_size[2] = 64;
    L->grid = (uint16_t *)calloc(64 * 3 * 64, 2);
    int kinds[4] = {0, 0, 0, 0};
    const char *names[4] = {"DIRT", "GRASS_A", "STONE_BLOCK", "BRICKS"};
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++)
        for (int k = 0; k < 4; k++)
            if (catalog_model_name(id) && !strcmp(catalog_model_name(id), names[k])) kinds[k] = id;
    for (int z = 0; z < 64; z++)
        for (int x = 0; x < 64; x++) {
            L->grid[x + 64 * (0 + 3 * z)] = (uint16_t)kinds[0];
            if ((x * 7 + z * 3) % 5) L->grid[x + 64 * (1 + 3 * z)] = (uint16_t)kinds[(x + z) % 2 ? 1 : 2];
            if ((x * x + z) % 11 == 0) L->grid[x + 64 * (2 + 3 * z)] = (uint16_t)kinds[3];
        }
    edit_level = L;
    edit_level_id = (int16_t)level;
    editor_zoom.block = nullptr;
    editor_zoom.type_id = -1;
    editor_selection.target_type = -1;
    for (int t = 0; t < block_type_count; t++) {
        block_used[t] = 1;
        if (block_types[t].grid) block_types[t].object_count = (int16_t)voxel_group_objects(t);
    }
    object_build_all();
    for (int i = 0; i < object_table.count; i++) level_triangles += object_table.meshes[i].lit_count / 3;
    editmesh_build_ground(22);
    screen_width = W, screen_height = H, screen_aspect = (float)H / W;
    landscape = 1;
    camera_reset();
    camera_fit_level(W, H);
    render_update_matrices(W, H);
    // The ground's matrices as the level view computes them.
    float translate[16], scale[16], identity[16];
    render_mat4_identity(identity);
    memcpy(ground_model, identity, sizeof ground_model);
    render_mat4_translation(camera.fade_centre[0], 0, camera.fade_centre[2], translate);
    render_mat4_identity(scale);
    scale[0] = scale[5] = scale[10] = 0.04f * light_extent;
    float model[16];
    render_mat4_mul(scale, translate, model);
    render_mat4_mul(model, view_projection, ground_mvp);
    render_mat4_mul(model, shadow_matrix, ground_shadow);
    target = new gl_fixture::Target(W, H);
    playing = 1;
    play_only = 1;
    app_state = 0;
    state = 1;
    return true;
}

// The same buffers (the ground and every object) and shaders with nothing around them.
void bare_draw() {
    BareDraw bare(W, H);
    for (int i = 0; i < object_table.count; i++) {
        const Mesh *m = &object_table.meshes[i];
        if (m->depth_count) bare.depth(m, object_table.objects[i].matrices[2]);
    }
    bare.view();
    bare.lit(&ground_mesh, ground_model, ground_mvp, ground_shadow);
    for (int i = 0; i < object_table.count; i++) {
        const Mesh *m = &object_table.meshes[i];
        const ObjectInstance *o = &object_table.objects[i];
        if (m->lit_count) bare.lit(m, o->matrices[0], o->matrices[1], o->matrices[3]);
    }
}

void BM_LargeLevelFrame(benchmark::State &state) {
    if (!set_up()) {
        state.SkipWithError("no GL context or catalogue");
        return;
    }
    target->bind();
    render_frame();  // shader compilation and first-use costs stay out of the timing
    bare_draw();
    glFinish();
    double ours = 0, bare = 0;
    long rounds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        render_frame();
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        bare_draw();
        glFinish();
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
        rounds++;
    }
    state.counters["triangles"] = (double)level_triangles;
    state.counters["objects"] = object_table.count;
    state.counters["frame_ms"] = ours / rounds * 1e3;
    state.counters["bare_ms"] = bare / rounds * 1e3;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_LargeLevelFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
