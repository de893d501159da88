// Editing costs on a level of 1,000 blocks: the relink that follows every edit, and an undo push
// and pop (a compressed snapshot, then restoring it), each against opening the same level from its
// game file as the editor does (read into the registry, every own mesh built, relinked): the pop
// does that same work from memory, so the two compare like with like. The push and the pop are
// also timed apart; the pop includes the snapshot of the current state that every undo takes
// first. CPU time, best of the repetitions, printed as ratios.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "engine/render/blockmesh.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/editor.h"
#include "world/gamefile.h"
#include "world/object.h"

namespace {

std::string game_path;

void free_own_types() {
    object_table.count = 0;
    while (block_type_count > FIRST_OWN_BLOCK_ID) block_free_type(block_type_count - 1);
}

void open_level() {
    edit_level_id = FIRST_OWN_BLOCK_ID;
    edit_level = &block_types[edit_level_id];
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++)
        if (block_types[id].model) blockmesh_build_type(id, 0);
}

// A 20 x 5 x 20 level holding 1,000 blocks: terrain from the catalogue and 30 own blocks.
void make_level() {
    uint32_t seed = 777;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    const int sx = 20, sy = 5, sz = 20, own = 30;
    int level = block_alloc_type();
    BlockType *t = &block_types[level];
    t->kind = BLOCK_KIND_LEVEL;
    t->grid_size[0] = sx, t->grid_size[1] = sy, t->grid_size[2] = sz;
    t->grid = (uint16_t *)calloc(sx * sy * sz, 2);
    for (int b = 0; b < own; b++) {
        int id = block_alloc_type();
        BlockType *m = &block_types[id];
        m->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        int h = 2 + rnd(6);
        for (int i = 0; i < 512; i++)
            if (((i >> 3) & 7) < h)
                for (int f = 0; f < 6; f++) m->model->faces[f][i] = (uint8_t)(1 + rnd(30));
    }
    int placed = 0;
    for (int y = 0; y < sy && placed < 1000; y++)
        for (int z = 0; z < sz && placed < 1000; z++)
            for (int x = 0; x < sx && placed < 1000; x++) {
                if (y > 1 && rnd(3)) continue;
                t = &block_types[level];
                t->grid[x + sx * (y + sy * z)] = (uint16_t)(rnd(4) ? 3 + rnd(3) : FIRST_OWN_BLOCK_ID + 1 + rnd(own));
                placed++;
            }
    game_path = "/tmp/blorvex-bench-level-" + std::to_string(getpid());
    if (gamefile_save_editor(game_path.c_str()) <= 0) {
        fprintf(stderr, "cannot write %s\n", game_path.c_str());
        exit(1);
    }
    free_own_types();
}

void BM_OpenLevelFile(benchmark::State &state) {
    for (auto _ : state) {
        if (gamefile_load_into_types(game_path.c_str()) != 0) state.SkipWithError("load failed");
        open_level();
        editor_relink();
        state.PauseTiming();
        free_own_types();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLevelFile)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Relink(benchmark::State &state) {
    gamefile_load_into_types(game_path.c_str());
    open_level();
    for (auto _ : state) editor_relink();
    free_own_types();
}
BENCHMARK(BM_Relink)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_UndoPushPop(benchmark::State &state) {
    gamefile_load_into_types(game_path.c_str());
    open_level();
    editor_relink();
    for (auto _ : state) {
        editor_undo_push();
        editor_undo();
        state.PauseTiming();
        editor_undo_clear();
        state.ResumeTiming();
    }
    free_own_types();
}
BENCHMARK(BM_UndoPushPop)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_UndoPush(benchmark::State &state) {
    gamefile_load_into_types(game_path.c_str());
    open_level();
    editor_relink();
    for (auto _ : state) {
        editor_undo_push();
        state.PauseTiming();
        editor_undo_clear();
        state.ResumeTiming();
    }
    free_own_types();
}
BENCHMARK(BM_UndoPush)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps the best CPU time per iteration of every benchmark over its repetitions.
class BestReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || !r.iterations) continue;
            std::string name = r.run_name.function_name;
            double t = r.cpu_accumulated_time / (double)r.iterations;
            if (!best.count(name) || t < best[name]) best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    ios_set_bundle_folder(BLORVEX_DEFAULT_ASSETS);
    block_registry_init();
    if (!catalog_build()) {
        fprintf(stderr, "the block models are missing: build the assets first\n");
        return 1;
    }
    blockmesh_gl_enabled = 0;
    object_table_init();
    tween_reset_all();
    editor_init();
    make_level();
    benchmark::Initialize(&argc, argv);
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double open = reporter.best["BM_OpenLevelFile"];
    if (open > 0) {
        double push = reporter.best["BM_UndoPush"], both = reporter.best["BM_UndoPushPop"];
        printf("relink / open ratio: %.2f\n", reporter.best["BM_Relink"] / open);
        printf("undo push and pop / open ratio: %.2f\n", both / open);
        printf("undo push / open ratio: %.2f\n", push / open);
        printf("undo pop / open ratio: %.2f\n", (both - push) / open);
    }
    unlink(game_path.c_str());
    object_table_free();
    catalog_free();
    benchmark::Shutdown();
    return 0;
}
