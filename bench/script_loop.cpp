// Script interpreter speed: a Loop of 100,000 rounds adding numbers against the same loop in
// Lua 5.4. Both sides are timed alike: process CPU time (clock()), the best of RUNS passes in one
// process each. Also one script pass of a level with 4,000 instances, and compiling that level.
// Prints the per-round ratio against Lua (target: at most 2x).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "menus/session.h"
#include "runtime/script/script.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/catalog.h"

#include "bench_level.h"

static const int ROUNDS = 100000;

static void compile(int level) {
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    block_mark_used_from_root();
    wire_rebuild_level();
    script_halted.store(0);
    playing = 1;
    script_compile();
}

// Loop 0..ROUNDS: sum := sum + Counter.
static void build_loop_level() {
    int level = new_level(16, 8);
    place(level, SB_EFF_LOOP_EFE, 0, 0);
    number(level, 2, 0, (float)ROUNDS);
    named(level, SB_EF_SET_VAR_E, 4, 0, "sum");
    named(level, SB_VAR_Fp, 6, 0, "sum");
    place(level, SB_FF_ADD_F, 8, 0);
    wire(level, 2, 0, SB_NUMBER_F, 0, 0, 0, SB_EFF_LOOP_EFE, 2);
    wire(level, 0, 0, SB_EFF_LOOP_EFE, 3, 4, 0, SB_EF_SET_VAR_E, 0);
    wire(level, 6, 0, SB_VAR_Fp, 0, 8, 0, SB_FF_ADD_F, 0);
    wire(level, 0, 0, SB_EFF_LOOP_EFE, 4, 8, 0, SB_FF_ADD_F, 1);
    wire(level, 8, 0, SB_FF_ADD_F, 2, 4, 0, SB_EF_SET_VAR_E, 1);
    compile(level);
}

// 1,000 groups of four instances: v := a + b.
static int build_pass_level() {
    int level = new_level(128, 126);
    int n = 0;
    for (int z = 0; z + 2 <= 126 && n < 1000; z += 2)
        for (int x = 0; x + 8 <= 128 && n < 1000; x += 8, n++) {
            named(level, SB_EF_SET_VAR_E, x, z, "v");
            place(level, SB_FF_ADD_F, x + 2, z);
            number(level, x + 4, z, 1);
            number(level, x + 6, z, 2);
            wire(level, x + 4, z, SB_NUMBER_F, 0, x + 2, z, SB_FF_ADD_F, 0);
            wire(level, x + 6, z, SB_NUMBER_F, 0, x + 2, z, SB_FF_ADD_F, 1);
            wire(level, x + 2, z, SB_FF_ADD_F, 2, x, z, SB_EF_SET_VAR_E, 1);
        }
    return level;
}

static const int RUNS = 30;
static double script_round_ns, lua_round_ns;

// The same loop in Lua 5.4 (a global sum and a counted loop), in one process that runs it once
// for every line it reads and answers with the process CPU time of that run (os.clock is clock()).
struct LuaProcess {
    pid_t pid = -1;
    FILE *to = nullptr, *from = nullptr;
};

static bool lua_start(LuaProcess *lua) {
    char program[512];
    snprintf(program, sizeof program,
             "for _ in io.lines() do local t = os.clock() sum = 0 for i = 0, %d do sum = sum + i end "
             "io.write(os.clock() - t, '\\n') io.flush() end",
             ROUNDS - 1);
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return false;
    lua->pid = fork();
    if (lua->pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execlp("lua5.4", "lua5.4", "-e", program, (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    lua->to = fdopen(in[1], "w");
    lua->from = fdopen(out[0], "r");
    return lua->pid > 0 && lua->to && lua->from;
}

// One run of the Lua loop in CPU seconds, or -1 when Lua does not answer.
static double lua_run(LuaProcess *lua) {
    double seconds;
    if (fputs("run\n", lua->to) < 0 || fflush(lua->to) || fscanf(lua->from, "%lf", &seconds) != 1) return -1;
    return seconds;
}

static void lua_stop(LuaProcess *lua) {
    if (lua->to) fclose(lua->to);
    if (lua->from) fclose(lua->from);
    if (lua->pid > 0) waitpid(lua->pid, nullptr, 0);
}

// RUNS rounds of the whole script Loop (one pass) and of the whole Lua loop, taken in turns so that
// both sides see the same load on the machine; each side's best in process CPU time.
static void BM_ScriptLoopAgainstLua(benchmark::State &state) {
    build_loop_level();
    // Both sides on one core, so that neither gets a quieter or faster one.
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    LuaProcess lua;
    bool started = lua_start(&lua);
    if (!started) {
        state.SkipWithError("lua5.4 did not start");
        return;
    }
    double script_best = 1e30, lua_best = 1e30;
    for (auto _ : state) {
        for (int r = 0; r < RUNS; r++) {
            clock_t t0 = clock();
            script_run(0);
            double seconds = (double)(clock() - t0) / CLOCKS_PER_SEC;
            if (seconds < script_best) script_best = seconds;
            double lua_seconds = lua_run(&lua);
            if (lua_seconds < 0) {
                state.SkipWithError("lua5.4 did not run");
                break;
            }
            if (lua_seconds < lua_best) lua_best = lua_seconds;
        }
        state.SetIterationTime(script_best);
    }
    lua_stop(&lua);
    sched_setaffinity(0, sizeof all, &all);
    playing = 0;
    script_stop_watchdog();
    if (lua_best >= 1e30) return;
    script_round_ns = script_best * 1e9 / ROUNDS;
    lua_round_ns = lua_best * 1e9 / ROUNDS;
    state.counters["script_ns_per_round"] = script_round_ns;
    state.counters["lua_ns_per_round"] = lua_round_ns;
}
BENCHMARK(BM_ScriptLoopAgainstLua)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_ScriptPass4000(benchmark::State &state) {
    compile(build_pass_level());
    state.counters["instances"] = script_instance_count;
    for (auto _ : state) script_run(0);
    playing = 0;
    script_stop_watchdog();
}
BENCHMARK(BM_ScriptPass4000)->Unit(benchmark::kMicrosecond);

static void BM_Compile4000(benchmark::State &state) {
    int level = build_pass_level();
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    block_mark_used_from_root();
    wire_rebuild_level();
    playing = 0;
    for (auto _ : state) {
        script_compile();
        script_teardown();
    }
    script_stop_watchdog();
}
BENCHMARK(BM_Compile4000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (!bench_load_catalog()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (script_round_ns > 0 && lua_round_ns > 0)
        printf("script Loop round: %.1f ns, Lua round: %.1f ns (CPU time, best of %d), ratio %.2f (target at most 2.00)\n",
               script_round_ns, lua_round_ns, RUNS, script_round_ns / lua_round_ns);
    benchmark::Shutdown();
    return 0;
}
