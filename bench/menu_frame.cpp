// One menu frame of the Arcade tab with 40 game boxes (shadow pass, the lit scene, then the
// menu's own drawing: ground, box labels and spinners, buttons, bands) against a bare draw of
// the same scene objects with the same shaders: the depth program into the shadow map and the
// lit program into the view, one draw per visible object. Best of N rounds each (process CPU
// time, which counts the software rasteriser's threads); prints both and the ratio (target at
// most 1.2). The ground over the whole view is laid by the colour clear; only the cells that a
// caster's outline in the shadow map can reach, or that hide something under the ground, are
// drawn after the scene.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bare_draw.h"
#include "engine/app.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "tests/gl_fixture.h"
#include "world/object.h"

namespace {

const int W = 1280, H = 720;
gl_fixture::Target *target;
int boxes;

bool set_up() {
    static int state = 0;
    if (state) return state == 1;
    state = 2;
    if (!gl_fixture::context()) return false;
    static char folder[] = "/tmp/blorvex-bench-menu-XXXXXX";
    if (!mkdtemp(folder)) return false;
    ios_set_documents_folder(folder);
    ios_set_bundle_folder(BLORVEX_DEFAULT_ASSETS);
    screen_width = W, screen_height = H, screen_aspect = (float)H / W;
    app_init();
    // Five lists of eight games on the Arcade tab.
    const int pages[5] = {PAGE_TOP, PAGE_NEW, PAGE_BROWSE, PAGE_POPULAR, PAGE_LATEST};
    for (int p = 0; p < 5; p++)
        for (int i = 0; i < 8; i++) {
            char id[17];
            snprintf(id, sizeof id, "%016X", 0x1000 + p * 16 + i);
            menu_list_add_game(pages[p], id, 100 - i, 1);
        }
    app_state = APP_STATE_MENU;
    current_tab = MENU_TAB_ARCADE;
    menu_fade = 1;
    menu_build_pages();
    for (int i = 0; i < game_count; i++) boxes += game_table[i].listed;
    target = new gl_fixture::Target(W, H);
    for (int i = 0; i < 3; i++) {
        menu_update();
        render_update_menu_matrices();
        menu_update_layout();
    }
    state = 1;
    return true;
}

// The same objects and shaders with nothing around them.
void bare_draw() {
    BareDraw bare(W, H);
    for (int i = 0; i < menu_object_count; i++) {
        const ObjectInstance *o = &menu_objects[i];
        const Mesh *m = &menu_object_meshes[o->mesh_slot];
        if (o->role && o->casts_shadow && m->depth_count) bare.depth(m, o->matrices[2]);
    }
    bare.view();
    for (int i = 0; i < menu_object_count; i++) {
        const ObjectInstance *o = &menu_objects[i];
        const Mesh *m = &menu_object_meshes[o->mesh_slot];
        if (o->role && m->lit_count) bare.lit(m, o->matrices[0], o->matrices[1], o->matrices[3]);
    }
}

double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void BM_MenuFrame(benchmark::State &state) {
    if (!set_up()) {
        state.SkipWithError("no GL context or menu scene");
        return;
    }
    target->bind();
    render_frame();  // shader compilation and first-use costs stay out of the timing
    bare_draw();
    glFinish();
    double ours = 1e9, bare = 1e9;
    for (auto _ : state) {
        double t0 = cpu_now();
        render_frame();
        glFinish();
        double t1 = cpu_now();
        bare_draw();
        glFinish();
        double t2 = cpu_now();
        if (t1 - t0 < ours) ours = t1 - t0;
        if (t2 - t1 < bare) bare = t2 - t1;
    }
    state.counters["boxes"] = boxes;
    state.counters["frame_ms"] = ours * 1e3;
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["ratio"] = ours / bare;
    printf("menu frame %.2f ms / bare scene %.2f ms = %.2f (target at most 1.2)\n", ours * 1e3, bare * 1e3, ours / bare);
    fflush(stdout);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (target) app_shutdown();  // joins the audio and cloud threads
    return 0;
}
