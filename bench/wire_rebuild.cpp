// Rebuilding the wire tables of a level with 1,000 stored wires (3,000 ports, all looked at for
// touching pairs) against loading the same level from its game file. Both timed alike, in turns:
// process CPU time, the best of RUNS. Prints the rebuild / load ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "runtime/script/wire.h"
#include "world/gamefile.h"

#include "bench_level.h"

// WIRES must match the wire count that the benchmark checks after each rebuild.
static const int WIRES = 1000, RUNS = 30;
static std::string game_path;
static double rebuild_seconds, load_seconds;

// Rows of Number -> Negate pairs, the two blocks a cell apart, each with its stored wire.
static void make_game() {
    // The level is 16 pairs per row, 8 cells apart in x and 4 apart in z; 1000 / 16 = 62, plus 1,
    // gives 63 rows, so the depth is 252 and the last pair (k = 999) sits at x = 56, z = 248.
    int level = new_level(128, 4 * (WIRES / 16 + 1));
    for (int k = 0; k < WIRES; k++) {
        int x = 8 * (k % 16), z = 4 * (k / 16);
        place(level, SB_NUMBER_F, x, z);
        place(level, SB_F_NEG_F, x + 3, z);
        wire(level, x, z, SB_NUMBER_F, 0, x + 3, z, SB_F_NEG_F, 0);
    }
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    // The process id in the name keeps simultaneous runs from writing the same file; main unlinks
    // it at the end.
    game_path = "/tmp/blorvex-bench-wires-" + std::to_string(getpid());
    // A result of zero or less is taken as failure and ends the process before any benchmark runs.
    if (gamefile_save_editor(game_path.c_str()) <= 0) {
        fprintf(stderr, "cannot write %s\n", game_path.c_str());
        exit(1);
    }
}

// Types are freed from the top down until only the built-ins remain, so every load starts from the
// same table; the level is then taken to be at FIRST_OWN_BLOCK_ID.
static void free_own_types() {
    while (block_type_count > FIRST_OWN_BLOCK_ID) block_free_type(block_type_count - 1);
}

// clock() counts this process's CPU time, so time spent waiting or in other processes is left out.
static double cpu_seconds() { return (double)clock() / CLOCKS_PER_SEC; }

static void BM_RebuildAgainstLoad(benchmark::State &state) {
    double best_rebuild = 1e30, best_load = 1e30;
    for (auto _ : state) {
        for (int r = 0; r < RUNS; r++) {
            free_own_types();
            double t0 = cpu_seconds();
            // Any non-zero result ends the whole benchmark, not just this run.
            if (gamefile_load_into_types(game_path.c_str()) != 0) {
                state.SkipWithError("load failed");
                return;
            }
            double t1 = cpu_seconds();
            edit_level_id = FIRST_OWN_BLOCK_ID;
            edit_level = &block_types[edit_level_id];
            // Marking the used types falls between t1 and t2, so it counts toward neither the load
            // time nor the rebuild time.
            block_mark_used_from_root();
            double t2 = cpu_seconds();
            wire_rebuild_level();
            double t3 = cpu_seconds();
            // Every run checks that the rebuild yields exactly one wire per stored wire.
            if (script_wire_count != WIRES) {
                state.SkipWithError("the level does not rebuild to 1,000 wires");
                return;
            }
            // Only the smallest time of the RUNS runs is kept for each side.
            if (t1 - t0 < best_load) best_load = t1 - t0;
            if (t3 - t2 < best_rebuild) best_rebuild = t3 - t2;
        }
        // With manual time and one iteration, the reported time is the best rebuild, not the whole
        // loop.
        state.SetIterationTime(best_rebuild);
    }
    // These are copied out so that main can print the summary after the benchmarks have run.
    rebuild_seconds = best_rebuild;
    load_seconds = best_load;
    state.counters["rebuild_ms"] = best_rebuild * 1e3;
    state.counters["load_ms"] = best_load * 1e3;
    state.counters["wires"] = script_wire_count;
}
BENCHMARK(BM_RebuildAgainstLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (!bench_load_catalog()) return 1;
    make_game();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Both values stay zero if the benchmark was skipped or filtered out, and then no summary is
    // printed.
    if (rebuild_seconds > 0 && load_seconds > 0)
        printf("wire_rebuild_level of %d wires: %.3f ms, loading the level: %.3f ms (CPU time, best of %d), "
               "ratio %.2f\n",
               WIRES, rebuild_seconds * 1e3, load_seconds * 1e3, RUNS, rebuild_seconds / load_seconds);
    unlink(game_path.c_str());
    catalog_free();
    benchmark::Shutdown();
    return 0;
}
