// Building the meshes of all 597 built-in block types (merged rectangles, texel strips) against
// a raw pass that emits one quad per exposed voxel face of the same models. Reports time per type
// and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/render/blockmesh.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "world/block.h"
#include "world/catalog.h"

namespace {

// state is 0 before the first call, 1 after a load that worked and 2 otherwise; it is set to 2
// before the work, so a failed load is not tried again and later calls return false.
bool load_catalogue() {
    static int state = 0;
    if (state) return state == 1;
    state = 2;
    // Meshes are built with GL turned off, so the atlas exists only in memory, at 4 bytes per
    // texel.
    blockmesh_gl_enabled = 0;
    palette_init();
    atlas_pixels = (uint8_t *)calloc((size_t)ATLAS_SIZE * ATLAS_SIZE, 4);
    blockmesh_reset_atlas();
    if (!catalog_build()) {
        fprintf(stderr, "bench: the catalogue did not load (is build/assets laid out?)\n");
        return false;
    }
    state = 1;
    return true;
}

// The raw baseline: one quad (4 corners x 5 floats) per voxel face whose neighbour is empty.
size_t naive_mesh(const VoxelModel *m, std::vector<float> &out) {
    // These are the six unit steps +x, -x, +y, -y, +z and -z, indexed by the face direction d.
    static const int STEP[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    out.clear();
    for (int d = 0; d < 6; d++)
        for (int i = 0; i < 512; i++) {
            if (!m->faces[d][i]) continue;
            // Cells are packed as i = x + 8y + 64z, so i = 75 gives x = 3, y = 1 and z = 1.
            int x = i & 7, y = (i >> 3) & 7, z = i >> 6;
            int nx = x + STEP[d][0], ny = y + STEP[d][1], nz = z + STEP[d][2];
            // The neighbour's occupancy is read from faces[0] for every direction; neighbours
            // outside the 8-cube count as empty, so faces on the border are always emitted.
            if (nx >= 0 && nx < 8 && ny >= 0 && ny < 8 && nz >= 0 && nz < 8 && m->faces[0][nx + 8 * ny + 64 * nz])
                continue;
            for (int c = 0; c < 4; c++) {
                out.push_back((float)x);
                out.push_back((float)y);
                out.push_back((float)z);
                out.push_back((float)(m->faces[d][i] & 0x7F));
                out.push_back((float)c);
            }
        }
    // The result is the float count, 20 per emitted face.
    return out.size();
}

void BM_BuildAllBuiltInTypes(benchmark::State &state) {
    if (!load_catalogue()) {
        state.SkipWithError("no catalogue");
        return;
    }
    std::vector<float> scratch;
    double ours = 0, raw = 0;
    long rounds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The atlas is reset every round so that each build starts from the same empty atlas and
        // the rounds take comparable time.
        blockmesh_reset_atlas();
        // This covers ids 1 through FIRST_OWN_BLOCK_ID - 1, the built-in types; id 0 is skipped.
        for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) blockmesh_build_type(id, 0);
        auto t1 = std::chrono::steady_clock::now();
        size_t floats = 0;
        for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++)
            if (block_types[id].model) floats += naive_mesh(block_types[id].model, scratch);
        // Keeping the total alive stops the raw loop from being removed as unused work.
        benchmark::DoNotOptimize(floats);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        raw += std::chrono::duration<double>(t2 - t1).count();
        rounds++;
    }
    // The divisor counts every built-in id, including ids without a model that the raw pass skips.
    double types = FIRST_OWN_BLOCK_ID - 1;
    state.counters["us_per_type"] = ours / rounds / types * 1e6;
    state.counters["raw_us_per_type"] = raw / rounds / types * 1e6;
    // Both totals cover the same number of rounds, so the ratio of the totals equals the ratio of
    // the per-round means.
    state.counters["ratio"] = ours / raw;
}
BENCHMARK(BM_BuildAllBuiltInTypes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
