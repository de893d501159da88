// World loading speed: building the catalogue of 597 types, and loading a large game file
// (reading, inflating, parsing and applying it to the registry) against zlib's inflate of the
// same bytes alone. Prints the load / inflate ratio at the end (target: within 2x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "engine/util.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/gamefile.h"

#include "bench_level.h"

namespace {

// Builds one large game file up front, then uses Google Benchmark to time three things: a full
// catalogue build, zlib's uncompress of the file's bytes alone, and gamefile_load_into_types on
// the same file. make_game fills the registry with own types, saves them with gamefile_save_editor
// and frees them again. It keeps the compressed bytes and their inflated size in the globals here,
// which the inflate and load benchmarks share. Each benchmark puts the registry back between
// iterations with timing paused, so only the measured call counts. A reporter keeps the mean
// seconds per iteration of each run, so main can print the load-to-inflate ratio afterwards.
std::string game_path;
std::vector<uint8_t> game_bytes;
// Inflated size of game_bytes: it sizes the output buffer of BM_InflateOnly and is the byte count
// both file benchmarks report.
size_t game_inflated_size;

// Frees own types from the highest id down until only ids below FIRST_OWN_BLOCK_ID remain, undoing
// make_game and each load; the loop relies on every block_free_type of the last id lowering
// block_type_count.
void free_own_types() {
    while (block_type_count > FIRST_OWN_BLOCK_ID) block_free_type(block_type_count - 1);
}

// A big game: 8 levels of 64 x 24 x 64 cells filled with terrain, script blocks with values and
// wires, and 240 own blocks with models placed among them.
void make_game() {
    // Fixed seed and a linear congruential step, so every run builds the same game; rnd(n) takes
    // the state's bits from 16 up modulo n, giving 0 to n-1.
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    // The later loops rely on block_alloc_type handing out consecutive ids from
    // FIRST_OWN_BLOCK_ID: the 8 levels take the first 8, the 240 blocks follow from
    // FIRST_OWN_BLOCK_ID + 8.
    const int levels = 8, blocks = 240, sx = 64, sy = 24, sz = 64;
    for (int l = 0; l < levels; l++) {
        int id = block_alloc_type();
        BlockType *t = &block_types[id];
        t->kind = BLOCK_KIND_LEVEL;
        t->grid_size[0] = sx, t->grid_size[1] = sy, t->grid_size[2] = sz;
        // Two bytes per cell, zeroed: 64 * 24 * 64 = 98304 cells, all empty until the terrain pass
        // below.
        t->grid = (uint16_t *)calloc(sx * sy * sz, 2);
    }
    for (int b = 0; b < blocks; b++) {
        int id = block_alloc_type();
        BlockType *t = &block_types[id];
        t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        int h = 2 + rnd(6);
        // 512 cells of 8 x 8 x 8; (i >> 3) & 7 is the second 3-bit coordinate, and cells where it
        // is below h (2 to 7) get a non-zero value on all 6 faces, 1 to 4 plus 20 times b % 5,
        // e.g. b = 7 and rnd 2 give 1 + 2 + 40 = 43.
        for (int i = 0; i < 512; i++)
            if (((i >> 3) & 7) < h)
                for (int f = 0; f < 6; f++) t->model->faces[f][i] = (uint8_t)(1 + rnd(4) + 20 * (b % 5));
    }
    for (int l = 0; l < levels; l++) {
        int id = FIRST_OWN_BLOCK_ID + l;
        BlockType *t = &block_types[id];
        for (int z = 0; z < sz; z++)
            for (int x = 0; x < sx; x++) {
                // Column height 3 to 7 from a fixed pattern, e.g. x = 1, z = 2 gives 3 + 13 % 5 =
                // 6; the top cell of the column gets 3 and the cells below it get 5.
                int height = 3 + (x * 7 + z * 3) % 5;
                for (int y = 0; y < height; y++) t->grid[x + sx * (y + sy * z)] = (uint16_t)(y + 1 < height ? 5 : 3);
                // About one column in 8 gets one of the 240 block ids on top of its terrain;
                // height is at most 7, well inside sy = 24.
                if (rnd(8) == 0) t->grid[x + sx * (height + sy * z)] = (uint16_t)(FIRST_OWN_BLOCK_ID + levels + rnd(blocks));
            }
        // Script blocks on a plateau with values and wires.
        for (int k = 0; k < 300; k++) {
            // 300 pairs on a 30 x 10 lattice at even x and z, at height 20 above any terrain; each
            // pair gets an f32 setting holding k and a wire to the pair 2 cells along x, so x + 2
            // reaches at most 60 within 64.
            int x = 2 * (k % 30), z = 2 * (k / 30), y = 20;
            t->grid[x + sx * (y + sy * z)] = 36;
            t->grid[x + 1 + sx * (y + sy * z)] = 37;
            BlockSetting s;
            // Zeroed first, so fields and padding not set below are written as zero.
            memset(&s, 0, sizeof s);
            s.position[0] = (int16_t)x, s.position[1] = (int16_t)y, s.position[2] = (int16_t)z;
            s.type = SETTING_F32;
            s.value.f32 = (float)k;
            block_add_setting(id, &s);
            int16_t a[3] = {(int16_t)x, (int16_t)y, (int16_t)z}, b[3] = {(int16_t)(x + 2), (int16_t)y, (int16_t)z};
            int16_t ta[3] = {14, 1, 3}, tb[3] = {0, 1, 3};
            block_add_wire(id, a, ta, b, tb);
        }
    }
    // The process id keeps parallel runs from sharing a file; main unlinks it at the end.
    game_path = "/tmp/blorvex-bench-game-" + std::to_string(getpid());
    if (gamefile_save_editor(game_path.c_str()) <= 0) {
        fprintf(stderr, "cannot write %s\n", game_path.c_str());
        exit(1);
    }
    // The registry goes back to its built-in types, so every load in BM_LoadGameFile starts from
    // the same state.
    free_own_types();
    size_t n = 0;
    uint8_t *data = util_read_file(game_path.c_str(), &n);
    game_bytes.assign(data, data + n);
    free(data);
    // Inflated once only to learn game_inflated_size; the buffer itself is dropped.
    uint8_t *raw = util_inflate(game_bytes.data(), game_bytes.size(), &game_inflated_size, 1u << 30);
    free(raw);
}

// Times catalog_build from a fresh registry: catalogue and registry are reset before the loop and
// after each build with timing paused, and the build after the loop leaves a catalogue in place
// when the benchmark returns.
void BM_CatalogBuild(benchmark::State &state) {
    catalog_free();
    block_registry_init();
    for (auto _ : state) {
        catalog_build();
        state.PauseTiming();
        catalog_free();
        block_registry_init();
        state.ResumeTiming();
    }
    catalog_build();
}
BENCHMARK(BM_CatalogBuild)->Unit(benchmark::kMillisecond);

void BM_InflateOnly(benchmark::State &state) {
    // Sized from the earlier inflate so uncompress has room for the whole output; n is reset each
    // iteration because uncompress writes the produced length back into it.
    std::vector<uint8_t> out(game_inflated_size);
    for (auto _ : state) {
        uLongf n = (uLongf)out.size();
        uncompress(out.data(), &n, game_bytes.data(), (uLong)game_bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the inflated output, the same measure BM_LoadGameFile uses, so the two throughputs
    // compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)game_inflated_size);
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);

// The load reads and inflates the file itself, so its time covers everything BM_InflateOnly does
// and more; own types are freed with timing paused so each load meets the same registry, and a
// non-zero result reports the run as an error.
void BM_LoadGameFile(benchmark::State &state) {
    for (auto _ : state) {
        if (gamefile_load_into_types(game_path.c_str()) != 0) state.SkipWithError("load failed");
        state.PauseTiming();
        free_own_types();
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)game_inflated_size);
}
BENCHMARK(BM_LoadGameFile)->Unit(benchmark::kMillisecond);

// Keeps the mean time per iteration of every run to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Mean wall seconds per iteration, keyed by benchmark name; runs with zero iterations are
    // skipped to avoid dividing by zero, and a repeated name overwrites the earlier value.
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.iterations) seconds[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// bench_load_catalog has to succeed before the game is built, and the game is built before
// benchmark::Initialize so every benchmark reads the same file.
int main(int argc, char **argv) {
    if (!bench_load_catalog()) return 1;
    make_game();
    printf("game file: %zu bytes compressed, %zu bytes inflated\n", game_bytes.size(), game_inflated_size);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 for a benchmark that was filtered out or never ran, and the positive
    // check below then skips the ratio.
    double load = reporter.seconds["BM_LoadGameFile"], inflate = reporter.seconds["BM_InflateOnly"];
    if (load > 0 && inflate > 0)
        printf("load / inflate ratio: %.2f (target: at most 2.00)\n", load / inflate);
    if (reporter.seconds.count("BM_CatalogBuild"))
        printf("catalog_build of 597 types: %.2f ms\n", reporter.seconds["BM_CatalogBuild"] * 1000);
    // The file is removed and the catalogue freed only after all runs are done.
    unlink(game_path.c_str());
    catalog_free();
    benchmark::Shutdown();
    return 0;
}
