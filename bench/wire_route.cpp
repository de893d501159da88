// Routing the wires of a level with 200 wires against a plain breadth-first search of the same
// grid between the same ends. Both timed alike, in turns: process CPU time, the best of RUNS.
// Prints the routing / breadth-first ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "runtime/script/wire.h"
#include "runtime/script/wire_route.h"

#include "bench_level.h"

// WIRES must match the count of routed wires checked after the runs.
static const int WIRES = 200, RUNS = 30;
static int level;
static double route_seconds, bfs_seconds;

// Rows of Number -> Negate pairs, each Negate a row lower and to the side, so every path turns.
static void make_level() {
    // The layout is 16 pairs per row with rows 4 cells apart; each Negate is 4 cells over and 2
    // down from its Number.
    level = new_level(128, 4 * (WIRES / 16 + 1));
    for (int k = 0; k < WIRES; k++) {
        int x = 8 * (k % 16), z = 4 * (k / 16);
        place(level, SB_NUMBER_F, x, z);
        place(level, SB_F_NEG_F, x + 4, z + 2);
        wire(level, x, z, SB_NUMBER_F, 0, x + 4, z + 2, SB_F_NEG_F, 0);
    }
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    block_mark_used_from_root();
    wire_rebuild_level();
    for (int i = 0; i < script_terminal_count; i++) script_terminals[i].role = 2;
    for (int w = 0; w < script_wire_count; w++) script_wires[w].role = 2;
}

// The start and end cells of one wire in level coordinates; the search adds 2 to each coordinate
// to index the routing grid.
struct Ends { int sx, sz, ex, ez; };
static std::vector<Ends> ends;

// The port value shifted right by 3 (divided by 8) is added to the group's cell, e.g. a group at
// 10 with port 17 gives cell 12.
static int port_cell(const ScriptTerminal *t, int a) { return t->group_xyz[a] + (t->port[a] >> 3); }

// Cells reached before the end, per search; the same grid and ends as the routing.
static long bfs_all() {
    // The buffers are static and reused; seen holds the index of the search that reached a cell,
    // so it is reset to -1 only once per call, not once per search.
    static std::vector<int> queue, seen;
    int w = route_grid_w, d = route_grid_d;
    queue.resize((size_t)w * d);
    seen.assign((size_t)w * d, -1);
    long reached = 0;
    for (size_t s = 0; s < ends.size(); s++) {
        const Ends &e = ends[s];
        // With the offset of 2, a start at (0, 0) becomes grid index 2 + 2w.
        int head = 0, tail = 0, goal = (e.ex + 2) + (e.ez + 2) * w;
        int start = (e.sx + 2) + (e.sz + 2) * w;
        queue[tail++] = start;
        seen[start] = (int)s;
        while (head < tail) {
            int c = queue[head++];
            // The search stops when the goal is taken from the queue, so head then counts the
            // cells dequeued up to and including the goal.
            if (c == goal) break;
            int x = c % w, z = c / w;
            const int nx[4] = {x + 1, x - 1, x, x}, nz[4] = {z, z, z + 1, z - 1};
            for (int k = 0; k < 4; k++) {
                if (nx[k] < 0 || nx[k] >= w || nz[k] < 0 || nz[k] >= d) continue;
                int n = nx[k] + nz[k] * w;
                // Cells whose route_cells value is 1 are skipped unless they are the goal, so a
                // goal cell carrying that value is still reached.
                if (seen[n] == (int)s || (route_cells[n] == 1 && n != goal)) continue;
                seen[n] = (int)s;
                queue[tail++] = n;
            }
        }
        // reached adds up the cells dequeued over all searches; it is reported as bfs_cells.
        reached += head;
    }
    return reached;
}

static double cpu_seconds() { return (double)clock() / CLOCKS_PER_SEC; }

static void BM_RouteAgainstBreadthFirst(benchmark::State &state) {
    double best_route = 1e30, best_bfs = 1e30;
    long reached = 0;
    for (auto _ : state) {
        for (int r = 0; r < RUNS; r++) {
            // Resetting route_state lets every run route all the wires again, not just the ones
            // left unrouted.
            for (int w = 0; w < script_wire_count; w++) script_wires[w].route_state = 0;
            double t0 = cpu_seconds();
            wire_route_block(level);
            double t1 = cpu_seconds();
            // Every run searches the same grid and ends, so each run overwrites reached with the
            // same value.
            reached = bfs_all();
            double t2 = cpu_seconds();
            if (t1 - t0 < best_route) best_route = t1 - t0;
            if (t2 - t1 < best_bfs) best_bfs = t2 - t1;
        }
        state.SetIterationTime(best_route);
    }
    int routed = 0;
    // Only wires whose route_state is 2 after the last run are counted.
    for (int w = 0; w < script_wire_count; w++) routed += script_wires[w].route_state == 2;
    // On a shortfall the counters below are still filled in, so the number routed shows up beside
    // the error.
    if (routed != WIRES) state.SkipWithError("not every wire was routed");
    route_seconds = best_route;
    bfs_seconds = best_bfs;
    state.counters["route_ms"] = best_route * 1e3;
    state.counters["bfs_ms"] = best_bfs * 1e3;
    state.counters["routed"] = routed;
    state.counters["bfs_cells"] = (double)reached;
}
BENCHMARK(BM_RouteAgainstBreadthFirst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (!bench_load_catalog()) return 1;
    make_level();
    // The routing grid (route_grid_w, route_grid_d, route_cells) has to exist before the ends are
    // taken and before the search reads it.
    wire_route_block(level);  // lays out the grid the baseline searches
    for (int w = 0; w < script_wire_count; w++) {
        const ScriptWire *wire = &script_wires[w];
        const ScriptTerminal *a = &script_terminals[wire->terminal_a], *b = &script_terminals[wire->terminal_b];
        // Axes 0 and 2 of the group position and port give the x and z cells of each end.
        ends.push_back({port_cell(a, 0), port_cell(a, 2), port_cell(b, 0), port_cell(b, 2)});
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (route_seconds > 0 && bfs_seconds > 0)
        printf("routing %d wires: %.3f ms, breadth-first search of the same grid and ends: %.3f ms "
               "(CPU time, best of %d), ratio %.2f\n",
               WIRES, route_seconds * 1e3, bfs_seconds * 1e3, RUNS, route_seconds / bfs_seconds);
    catalog_free();
    benchmark::Shutdown();
    return 0;
}
