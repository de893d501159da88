/*
 * Tests compiling and running script levels. Each test lays out blocks with a row-filling Builder,
 * wires their terminals and compiles the level. It then runs one or more passes and reads the
 * results back from script variables, instances or the message box. script_run(0) runs the main
 * pass and script_run(1) runs the deferred list, and compiling while playing starts the watchdog
 * thread that the timeout tests exercise. The tests cover arithmetic and rounding rules,
 * short-circuit logic, the random generator, the junctions the compiler inserts for wire splits
 * and merges, loops, deferral limits, list growth and object fix-ups.
 */
#include "script_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Places blocks left to right on rows four cells apart.
struct Builder {
    // Registry id of the level type being built.
    int level;
    // Next free cell: x steps by 2 for each block and z by 4 for each row.
    int nx = 0, nz = 0;
    explicit Builder(int sx = 64, int sz = 32) {
        fixture_catalog();
        level = fixture_type(sx, 1, sz, BLOCK_KIND_LEVEL);
    }
    struct Pos {
        int x, z, block;
    };
    Pos put(int block) {
        // Wraps to a new row once a two-cell block would pass the level's x size. With the default
        // 64 cells, a row holds 32 blocks.
        if (nx + 2 > block_types[level].grid_size[0]) nx = 0, nz += 4;
        Pos p = {nx, nz, block};
        fixture_place(level, block, nx, 0, nz);
        nx += 2;
        return p;
    }
    // Places a Number block and stores v as its constant.
    Pos number(float v) {
        Pos p = put(SB_NUMBER_F);
        fixture_number(level, p.x, 0, p.z, v);
        return p;
    }
    // Places a block and stores a name in it, as the Set targets and variable blocks need.
    Pos named(int block, const char *name) {
        Pos p = put(block);
        fixture_text(level, p.x, 0, p.z, name);
        return p;
    }
    // Wires terminal ta of a to terminal tb of b, finding each cell from the stored position and
    // block.
    void wire(Pos a, int ta, Pos b, int tb) { fixture_wire(level, at(a.x, 0, a.z, a.block, ta), at(b.x, 0, b.z, b.block, tb)); }
    void compile() { fixture_compile(level); }
};

// Returns the compiled instance of the block at p, matched by its owner level and cell, or -1.
static int instance_at(const Builder &b, Builder::Pos p) {
    int cell = fixture_cell(b.level, p.x, 0, p.z);
    for (int i = 0; i < script_instance_count; i++)
        if (script_instances[i].owner_type == b.level && script_instances[i].cell == cell) return i;
    return -1;
}

// Reads element 0 of the first Truth variable with that name in any scope. Records a test failure
// if there is none.
static bool truth_var(const char *name) {
    for (int i = 0; i < script_variable_count; i++)
        if (script_variables[i].type == WIRE_TYPE_TRUTH && !strcmp(script_variables[i].name, name))
            return ((uint8_t *)script_variables[i].list)[0] != 0;
    ADD_FAILURE() << "no truth variable " << name;
    return false;
}

// Stores op(a, b) into the Number variable "r" (or the Truth variable "t" for a Truth output).
static void run_binary(int block, float a, float b, bool truth_out = false) {
    Builder g;
    auto na = g.number(a), nb = g.number(b), op = g.put(block);
    auto set = g.named(truth_out ? SB_ET_SET_VAR_E : SB_EF_SET_VAR_E, truth_out ? "t" : "r");
    g.wire(na, 0, op, 0);
    g.wire(nb, 0, op, 1);
    // Output 2 of the operator feeds value input 1 of the Set block. The Set block's Before input
    // 0 stays unwired, so the pass runs it as an entry.
    g.wire(op, 2, set, 1);
    g.compile();
    script_run(0);
}

TEST(ScriptEval, ArithmeticTable) {
    struct Case {
        int block;
        float a, b, r;
    } cases[] = {
        {SB_FF_MOD_F, -1, 3, 2},   {SB_FF_MOD_F, 7, 3, 1},     {SB_FF_MOD_F, 1, -3, 1},  {SB_FF_MOD_F, -1, -3, -4},
        {SB_FF_ADD_F, 2, 3.5f, 5.5f}, {SB_FF_SUB_F, 2, 3, -1}, {SB_FF_MUL_F, 4, 2.5f, 10}, {SB_FF_DIV_F, 7, 2, 3.5f},
        {SB_FF_MIN_F, NAN, 4, 4},  {SB_FF_MAX_F, 4, NAN, 4},  {SB_FF_POW_F, 2, 10, 1024}, {SB_FF_LOG_F, 8, 2, 3},
    };
    // The Mod rows with negative operands fix the block's sign rules exactly as listed. Min and
    // Max with a NAN operand return the other operand.
    for (const Case &c : cases) {
        run_binary(c.block, c.a, c.b);
        EXPECT_NEAR(fixture_number_var("r"), c.r, 1e-5) << c.block << " " << c.a << " " << c.b;
        EXPECT_FALSE(script_halted.load());
    }
}

TEST(ScriptEval, RoundingAndEquality) {
    struct Case {
        float in, out;
    } rounds[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {-0.5f, -1}};
    // Halves round away from zero for both signs: 2.5 becomes 3 and -0.5 becomes -1.
    for (const Case &c : rounds) {
        Builder g;
        auto n = g.number(c.in), op = g.put(SB_F_ROUND_F), set = g.named(SB_EF_SET_VAR_E, "r");
        g.wire(n, 0, op, 0);
        g.wire(op, 1, set, 1);
        g.compile();
        script_run(0);
        EXPECT_EQ(fixture_number_var("r"), c.out) << c.in;
    }
    // Equality allows a tolerance that lies between 0.0009 and 0.002: 1 equals 1.0009 but not
    // 1.002.
    run_binary(SB_FF_EQL_T, 1, 1.0009f, true);
    EXPECT_TRUE(truth_var("t"));
    run_binary(SB_FF_EQL_T, 1, 1.002f, true);
    EXPECT_FALSE(truth_var("t"));
    // A comparison with NAN is false.
    run_binary(SB_FF_LT_T, NAN, 1, true);
    EXPECT_FALSE(truth_var("t"));
    run_binary(SB_FF_GT_T, 2, 1, true);
    EXPECT_TRUE(truth_var("t"));
}

// AND / OR of a constant and a comparison of a Random: the generator moves only when the second
// input is evaluated.
static uint64_t random_moves(int logic, int first) {
    Builder g;
    // The Random's output 2 is compared against 0.5, so the second logic input can only be known
    // by drawing a number.
    auto c = g.put(first), rnd = g.put(SB_FF_RANDOM_F), half = g.number(0.5f), gt = g.put(SB_FF_GT_T);
    auto op = g.put(logic), set = g.named(SB_ET_SET_VAR_E, "t");
    g.wire(c, 0, op, 0);
    g.wire(rnd, 2, gt, 0);
    g.wire(half, 0, gt, 1);
    g.wire(gt, 2, op, 1);
    g.wire(op, 2, set, 1);
    g.compile();
    // A draw moves script_random_state, so a change shows that the second input was evaluated.
    uint64_t before = script_random_state;
    script_run(0);
    return script_random_state != before;
}

TEST(ScriptEval, AndOrShortCircuit) {
    // AND with False and OR with True skip the second input; the other two pairings evaluate it.
    EXPECT_FALSE(random_moves(SB_TT_AND_T, SB_FALSE_T));
    EXPECT_FALSE(truth_var("t"));
    EXPECT_TRUE(random_moves(SB_TT_AND_T, SB_TRUE_T));
    EXPECT_FALSE(random_moves(SB_TT_OR_T, SB_TRUE_T));
    EXPECT_TRUE(truth_var("t"));
    EXPECT_TRUE(random_moves(SB_TT_OR_T, SB_FALSE_T));
}

TEST(ScriptEval, RandomSequenceAfterSeed) {
    Builder g;
    auto seed = g.put(SB_EF_RANDOM_SEED_E), one = g.number(1), rnd = g.put(SB_FF_RANDOM_F);
    auto set = g.named(SB_EF_SET_VAR_E, "r");
    g.wire(one, 0, seed, 1);
    // The seed block's After, terminal 2, feeds the Set block's Before, so the seed runs before
    // the Random is read.
    g.wire(seed, 2, set, 0);
    g.wire(rnd, 2, set, 1);
    g.compile();
    script_run(0);
    EXPECT_EQ(fixture_number_var("r"), 16838.0f / 32768.0f);
    // From seed 1 the generator takes one step, giving 1 × 1103515245 + 12345.
    EXPECT_EQ(script_random_state, 1ull * 1103515245ull + 12345ull);
    float first = fixture_number_var("r");
    script_run(0);  // the seed runs again: the same value comes out
    EXPECT_EQ(fixture_number_var("r"), first);
}

TEST(ScriptEval, RandomSeedSaturates) {
    struct Case {
        float seed;
        uint64_t state;
    } cases[] = {{-5, 0}, {7.9f, 7}, {1e20f, 4294967295ull}, {NAN, 0}};
    for (const Case &c : cases) {
        Builder g;
        auto seed = g.put(SB_EF_RANDOM_SEED_E), n = g.number(c.seed);
        g.wire(n, 0, seed, 1);
        g.compile();
        script_run(0);
        EXPECT_EQ(script_random_state, c.state) << c.seed;
    }
}

TEST(ScriptEval, EulerRoundTrip) {
    Builder g;
    // The angle 90 goes on input 0 of the angles-to-quaternion block and comes back through the
    // split, whose outputs 1 and 2 carry the first two angles.
    auto x = g.number(90), e = g.put(SB_FFF_EULER_Q), back = g.put(SB_Q_EULER_FFF);
    auto sx = g.named(SB_EF_SET_VAR_E, "x"), sy = g.named(SB_EF_SET_VAR_E, "y");
    g.wire(x, 0, e, 0);
    g.wire(e, 3, back, 0);
    g.wire(back, 1, sx, 1);
    g.wire(back, 2, sy, 1);
    g.compile();
    script_run(0);
    EXPECT_NEAR(fixture_number_var("x"), 90, 0.05);  // float asin at the pole
    EXPECT_NEAR(fixture_number_var("y"), 0, 0.01);
}

TEST(ScriptEval, DataCycleHalts) {
    Builder g;
    auto add = g.put(SB_FF_ADD_F), set = g.named(SB_EF_SET_VAR_E, "r");
    // Wiring the adder's output 2 into its own input 0 makes its value depend on itself.
    // Evaluation catches this and halts.
    g.wire(add, 2, add, 0);
    g.wire(add, 2, set, 1);
    g.compile();
    script_run(0);
    EXPECT_TRUE(script_halted.load());
    EXPECT_STREQ(msgbox_text, "Infinite data loop?");
    EXPECT_EQ(msgbox_type.load(), 6);
    script_run(0);  // halted scripts do nothing
}

TEST(ScriptCompile, FanOutOrderAndJunctions) {
    Builder g;
    // The After terminal 2 of Set "a" splits to the Befores of three Set blocks that are placed by
    // hand, so that their positions are known.
    auto src = g.named(SB_EF_SET_VAR_E, "a");
    // Destinations: (10, 4), (2, 0), (6, 0): lower z first, then higher x.
    Builder::Pos d1 = {10, 4, SB_EF_SET_VAR_E}, d2 = {2, 0, SB_EF_SET_VAR_E}, d3 = {6, 0, SB_EF_SET_VAR_E};
    fixture_place(g.level, SB_EF_SET_VAR_E, 10, 0, 4);
    fixture_place(g.level, SB_EF_SET_VAR_E, 2, 0, 0);
    fixture_place(g.level, SB_EF_SET_VAR_E, 6, 0, 0);
    fixture_text(g.level, 10, 0, 4, "last");
    fixture_text(g.level, 2, 0, 0, "last");
    fixture_text(g.level, 6, 0, 0, "last");
    // Moves the Builder past the hand-placed blocks at x 2, 6 and 10 before it places the Numbers.
    g.nx = 20;
    auto n1 = g.number(1), n2 = g.number(2), n3 = g.number(3);
    g.wire(n1, 0, d1, 1);
    g.wire(n2, 0, d2, 1);
    g.wire(n3, 0, d3, 1);
    g.wire(src, 2, d1, 0);
    g.wire(src, 2, d2, 0);
    g.wire(src, 2, d3, 0);
    g.compile();
    int s = instance_at(g, src);
    ASSERT_GE(s, 0);
    // The split becomes a single wire to a SB_MULTI_OUT_E junction placed right after the source.
    // The junction's outputs 1 to 3 take the destinations in sorted order.
    ASSERT_EQ(script_instances[s].out_count[2], 1);
    int j = script_instances[s].out_instance[2][0];
    EXPECT_EQ(j, s + 1);
    ASSERT_EQ(script_instances[j].block, SB_MULTI_OUT_E);
    EXPECT_EQ(script_instances[j].out_instance[1][0], instance_at(g, d3));
    EXPECT_EQ(script_instances[j].out_instance[2][0], instance_at(g, d2));
    EXPECT_EQ(script_instances[j].out_instance[3][0], instance_at(g, d1));
    // Destinations with a wired "Before" are not entries.
    for (int e = 0; e < script_entry_count; e++) EXPECT_NE(script_entry_list[e].instance, instance_at(g, d1));
    script_run(0);
    EXPECT_EQ(fixture_number_var("last"), 3);  // "Out 1" was pushed first and so ran last
}

TEST(ScriptCompile, FanInDataFanOutAndPointerReads) {
    Builder g;
    auto a = g.named(SB_EF_SET_VAR_E, "a"), b = g.named(SB_EF_SET_VAR_E, "b");
    auto target = g.named(SB_EF_SET_VAR_E, "c");
    auto num = g.number(4);
    auto var = g.named(SB_VAR_Fp, "c"), add = g.put(SB_FF_ADD_F), setp = g.put(SB_EFpF_SET_VAR_E);
    auto lone = g.number(9);
    // Two After wires into c's Before merge through a SB_MULTI_IN_E junction placed just before
    // the target. The target's input 0 is fed from the junction's terminal 8.
    g.wire(a, 2, target, 0);
    g.wire(b, 2, target, 0);
    g.wire(num, 0, target, 1);
    // The Number 4 and the pointer variable each feed two inputs, so each of them gets a
    // SB_MULTI_OUT junction.
    g.wire(num, 0, add, 1);
    g.wire(var, 0, add, 0);
    g.wire(var, 0, setp, 1);
    g.wire(add, 2, setp, 2);
    g.compile();
    int t = instance_at(g, target);
    ASSERT_GE(t, 1);
    EXPECT_EQ(script_instances[t - 1].block, SB_MULTI_IN_E);
    EXPECT_EQ(script_instances[t].in_instance[0][0], t - 1);
    EXPECT_EQ(script_instances[t].in_terminal[0][0], 8);
    int n = instance_at(g, num);
    EXPECT_EQ(script_instances[script_instances[n].out_instance[0][0]].block, SB_MULTI_OUT);
    int v = instance_at(g, var);
    int va = script_instances[v].out_instance[0][0];
    EXPECT_EQ(script_instances[va].block, SB_MULTI_OUT);
    // The pointer reaches the Set block directly and the adder through an L2R.
    int add_i = instance_at(g, add), setp_i = instance_at(g, setp);
    EXPECT_EQ(script_instances[script_instances[add_i].in_instance[0][0]].block, SB_L2R);
    EXPECT_EQ(script_instances[script_instances[setp_i].in_instance[1][0]].block, SB_MULTI_OUT);
    // A Number with no wires has its slot 0 pointing at the shared scratch slot.
    EXPECT_EQ(script_instances[instance_at(g, lone)].slots[0].ref, &script_scratch_slot);
    script_run(0);  // a and b both set c := 4, the pointer block then c := c + 4
    EXPECT_EQ(fixture_number_var("c"), 8);
}

TEST(ScriptCompile, NinthWireSplitHalts) {
    Builder g(64, 40);
    auto src = g.number(1);
    // Nine destinations on one output go past the split limit, so the compile halts.
    for (int k = 0; k < 9; k++) {
        auto d = g.named(SB_EF_SET_VAR_E, "x");
        g.wire(src, 0, d, 1);
    }
    g.compile();
    EXPECT_TRUE(script_halted.load());
    EXPECT_STREQ(msgbox_text, "Too many wire splits!");
}

TEST(ScriptCompile, QuaternionConstant) {
    Builder g;
    auto q = g.put(SB_QUATERNION_Q), split = g.put(SB_Q_EULER_FFF), sx = g.named(SB_EF_SET_VAR_E, "x");
    float angles[3] = {90, 0, 0};
    // The quaternion constant is stored as three Euler angles, 12 bytes of floats. Compiling turns
    // 90 about x into (0.7071, 0, 0, 0.7071) in the slot of the block it feeds.
    fixture_setting(g.level, q.x, 0, q.z, 0, SETTING_VEC3, angles, 12);
    g.wire(q, 0, split, 0);
    g.wire(split, 1, sx, 1);
    g.compile();
    int s = instance_at(g, split);
    EXPECT_NEAR(script_instances[s].slots[0].rotation[0], 0.7071, 1e-4);
    EXPECT_NEAR(script_instances[s].slots[0].rotation[3], 0.7071, 1e-4);
}

// Loop from Start to Stop adding every Counter into "sum" and counting rounds in "count".
static void run_loop(const float *start, const float *stop) {
    // Loop terminals as wired here: 1 is Start, 2 is Stop, 3 runs each round, 4 is the Counter and
    // 5 is After. Each round sets sum := sum + Counter, and the Set block's After then increments
    // count. The loop's After sets after := count.
    Builder g;
    auto loop = g.put(SB_EFF_LOOP_EFE), set = g.named(SB_EF_SET_VAR_E, "sum"), add = g.put(SB_FF_ADD_F);
    auto sum = g.named(SB_VAR_Fp, "sum"), inc = g.put(SB_EFp_INC_VAR_E), count = g.named(SB_VAR_Fp, "count");
    auto after = g.named(SB_EF_SET_VAR_E, "after"), seen = g.named(SB_VAR_Fp, "count");
    if (start) g.wire(g.number(*start), 0, loop, 1);
    if (stop) g.wire(g.number(*stop), 0, loop, 2);
    g.wire(loop, 3, set, 0);
    g.wire(sum, 0, add, 0);
    g.wire(loop, 4, add, 1);
    g.wire(add, 2, set, 1);
    g.wire(set, 2, inc, 0);
    g.wire(count, 0, inc, 1);
    g.wire(loop, 5, after, 0);
    g.wire(seen, 0, after, 1);
    g.compile();
    script_run(0);
}

TEST(ScriptRun, LoopCases) {
    struct Case {
        float start, stop;
        bool has_start, has_stop;
        float sum, count;
    } cases[] = {
        {0, 3, true, true, 3, 3}, {3, 0, true, true, 6, 3}, {2.7f, 3, true, true, 2, 1},
        {0, 0, false, false, 0, 0}, {-2, 1, true, true, -3, 3},
    };
    for (const Case &c : cases) {
        run_loop(c.has_start ? &c.start : nullptr, c.has_stop ? &c.stop : nullptr);
        EXPECT_EQ(fixture_number_var("sum"), c.sum) << c.start << ".." << c.stop;
        EXPECT_EQ(fixture_number_var("count"), c.count) << c.start << ".." << c.stop;
        EXPECT_EQ(fixture_number_var("after"), c.count) << "After runs once the loop is done";
        EXPECT_FALSE(script_halted.load());
    }
    // The loop starts over in the next tick.
    float start = 0, stop = 3;
    run_loop(&start, &stop);
    // The second pass runs the three rounds again on the kept count, which gives 6.
    script_run(0);
    EXPECT_EQ(fixture_number_var("count"), 6);
}

TEST(ScriptRun, IfWithoutConditionRunsOnlyAfter) {
    Builder g;
    auto iff = g.put(SB_ET_IF_EEE), t = g.named(SB_EF_SET_VAR_E, "t"), f = g.named(SB_EF_SET_VAR_E, "f");
    auto a = g.named(SB_EF_SET_VAR_E, "a");
    auto one = g.number(1);
    // The If's condition input stays unwired, so neither output 2 nor output 3 runs; only After,
    // on output 4, does.
    g.wire(iff, 2, t, 0);
    g.wire(iff, 3, f, 0);
    g.wire(iff, 4, a, 0);
    g.wire(one, 0, t, 1);
    g.wire(one, 0, f, 1);
    g.wire(one, 0, a, 1);
    g.compile();
    script_run(0);
    EXPECT_EQ(fixture_number_var("t"), 0);
    EXPECT_EQ(fixture_number_var("f"), 0);
    EXPECT_EQ(fixture_number_var("a"), 1);
}

TEST(ScriptRun, DeferredListRunsAfterPhysics) {
    Builder g;
    auto late = g.put(SB_E_LATE_UPDATE_EE), set = g.named(SB_EF_SET_VAR_E, "late"), seven = g.number(7);
    g.wire(late, 1, set, 0);
    g.wire(seven, 0, set, 1);
    g.compile();
    // The main pass only queues the Late Update's output. script_run(1) then runs it and empties
    // the list.
    script_run(0);
    EXPECT_EQ(fixture_number_var("late"), 0);
    EXPECT_EQ(script_deferred_count, 1);
    script_run(1);
    EXPECT_EQ(fixture_number_var("late"), 7);
    EXPECT_EQ(script_deferred_count, 0);
}

TEST(ScriptRun, TooManyDeferralsHalt) {
    Builder g;
    auto loop = g.put(SB_EFF_LOOP_EFE), n = g.number(300), late = g.put(SB_E_LATE_UPDATE_EE);
    auto set = g.named(SB_EF_SET_VAR_E, "x");
    // Each of the 300 rounds queues a deferral. The list stops at 255 and the scripts halt.
    g.wire(n, 0, loop, 2);
    g.wire(loop, 3, late, 0);
    g.wire(late, 1, set, 0);
    g.compile();
    script_run(0);
    EXPECT_TRUE(script_halted.load());
    EXPECT_EQ(script_deferred_count, 255);
    EXPECT_STREQ(msgbox_text, "Stack overflow! Infinite loop?");
}

// Runs a pass that only the watchdog can end. Should the watchdog fail, a guard thread halts
// the scripts after ten seconds so that the test fails instead of hanging.
static void run_until_watchdog_halts() {
    msgbox_hide();
    msgbox_text[0] = 0;
    std::mutex m;
    std::condition_variable done;
    bool finished = false, rescued = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
            rescued = true;
            script_halted.store(1);
        }
    });
    script_run(0);
    {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
    }
    done.notify_all();
    guard.join();
    EXPECT_FALSE(rescued) << "the watchdog did not halt the endless Loop";
    EXPECT_TRUE(script_halted.load());
    // The timeout message shows up only once the main thread polls the watchdog.
    script_poll_watchdog();
    EXPECT_STREQ(msgbox_text, "Timeout! Infinite loop?");
}

static void build_endless_loop(Builder &g) {
    // A NAN Stop keeps the Loop running with no end.
    auto loop = g.put(SB_EFF_LOOP_EFE), stop = g.number(NAN);
    g.wire(stop, 0, loop, 2);
}

TEST(ScriptRun, EndlessLoopHaltedByWatchdog) {
    Builder g;
    build_endless_loop(g);
    g.compile();
    // Compiling while playing starts the watchdog thread.
    ASSERT_TRUE(script_watchdog_running());
    run_until_watchdog_halts();
    playing = 0;
    script_stop_watchdog();
}

TEST(ScriptRun, WatchdogThatEndedByItselfIsStartedAgain) {
    Builder g;
    build_endless_loop(g);
    g.compile();
    ASSERT_TRUE(script_watchdog_running());
    // Waits up to three seconds for the watchdog to start counting, which shows the thread is
    // live.
    for (int k = 0; k < 300 && script_watchdog_count.load() == 0; k++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(script_watchdog_count.load(), 0) << "the thread is counting";
    playing = 0;  // the thread sees play stopped and ends within about a second
    // Waits up to three seconds for the thread to end by itself.
    for (int k = 0; k < 300 && script_watchdog_running(); k++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(script_watchdog_running());
    playing = 1;
    script_halted.store(0);
    // Recompiling must start a new watchdog thread.
    script_compile();
    ASSERT_TRUE(script_watchdog_running());
    run_until_watchdog_halts();
    playing = 0;
    script_stop_watchdog();
}

TEST(ScriptRun, AStallBetweenPassesIsNoEndlessLoop) {
    Builder g;
    g.compile();
    ASSERT_TRUE(script_watchdog_running());
    // Runs one pass over an empty level, then waits 3.6 seconds with no pass running.
    script_run(0);
    // Longer than the limit with no pass running: a slow load or frame, not a looping script.
    std::this_thread::sleep_for(std::chrono::milliseconds(3600));
    EXPECT_EQ(script_halted.load(), 0);
    playing = 0;
    script_stop_watchdog();
}

TEST(ScriptRun, RestartAlwaysLeavesAWatchdog) {
    Builder g;
    g.compile();
    for (int k = 0; k < 20; k++) {
        playing = 0;  // the running thread may be ending
        playing = 1;
        // Starting right after play is toggled must leave a running thread every time, even while
        // the old thread may still be ending.
        script_start_watchdog();
        EXPECT_TRUE(script_watchdog_running());
    }
    playing = 0;
    script_stop_watchdog();
    EXPECT_FALSE(script_watchdog_running());
}

TEST(ScriptVariables, ListGrowthAndDefaults) {
    fixture_catalog();
    script_clear_variables();
    // The first variable of a cleared table gets index 0. The same name and type find it again,
    // while another type makes a new variable.
    int v = script_find_variable(script_env_key_level(), "list", WIRE_TYPE_NUMBER);
    ASSERT_EQ(v, 0);
    EXPECT_EQ(script_find_variable(script_env_key_level(), "list", WIRE_TYPE_NUMBER), v);
    EXPECT_NE(script_find_variable(script_env_key_level(), "list", WIRE_TYPE_VECTOR), v);
    // Reserving index 4 sets the length to 5 and the capacity to 8, and the new elements read 0.
    EXPECT_EQ(script_list_reserve(v, 4), 1);
    EXPECT_EQ(script_variables[v].capacity, 8);
    EXPECT_EQ(script_variables[v].length, 5);
    for (int e = 1; e < 8; e++) EXPECT_EQ(script_get_number(v, e), 0);
    int r = script_find_variable(script_env_key_level(), "rot", WIRE_TYPE_ROTATION);
    EXPECT_EQ(script_list_reserve(r, 3), 1);
    // Rotation elements are four floats each, and the new ones have component 3 set to 1.
    for (int e = 0; e < 4; e++) EXPECT_EQ(((float *)script_variables[r].list)[e * 4 + 3], 1);
    int o = script_find_variable(script_env_key_level(), "obj", WIRE_TYPE_OBJECT);
    EXPECT_EQ(script_list_reserve(o, 2), 1);
    // New Object elements default to -1.
    EXPECT_EQ(((int16_t *)script_variables[o].list)[2], -1);
    // Index (1 << 20) - 1 still fits. Index 1 << 20 is refused: the scripts halt with List too
    // big! and the capacity stays at 1 << 20.
    EXPECT_EQ(script_list_reserve(v, (1 << 20) - 1), 1);
    EXPECT_FALSE(script_halted.load());
    EXPECT_EQ(script_list_reserve(v, 1 << 20), 0);
    EXPECT_TRUE(script_halted.load());
    EXPECT_STREQ(msgbox_text, "List too big!");
    EXPECT_EQ(script_variables[v].capacity, 1 << 20);
    // Checked accessors: out of range, negative and wrong types are refused.
    script_set_number(v, 3, 2.5f);
    EXPECT_EQ(script_get_number(v, 3), 2.5f);
    EXPECT_EQ(script_get_number(v, -1), 0);
    EXPECT_EQ(script_get_number(99, 0), 0);
    // The Number accessors on an Object variable read 0 and write nothing.
    EXPECT_EQ(script_get_number(o, 0), 0);
    script_set_number(o, 0, 7);
    EXPECT_EQ(((int16_t *)script_variables[o].list)[0], -1);
    script_clear_variables();
}

TEST(ScriptVariables, ObjectFixUps) {
    fixture_catalog();
    script_clear_variables();
    int v = script_find_variable(script_env_key_level(), "o", WIRE_TYPE_OBJECT);
    script_list_reserve(v, 2);
    int16_t *e = (int16_t *)script_variables[v].list;
    e[0] = 3, e[1] = 9, e[2] = 5;
    // Forgetting 3 clears e[0] before the swap, so only e[1], which held 9, becomes 3. The 5 in
    // e[2] is untouched.
    script_forget_object(3);
    script_swap_objects(3, 9);
    EXPECT_EQ(e[0], -1);
    EXPECT_EQ(e[1], 3);
    EXPECT_EQ(e[2], 5);
    script_clear_variables();
}

TEST(ScriptEval, PositionOfTheBlockItselfAndOfNoObject) {
    Builder g;
    // Starting at x = 4 puts the position block on cells 4 and 5.
    g.nx = 4;
    // The block's object input stays unwired, so it reports the block's own position.
    auto pos = g.put(SB_O_GET_POS_VQ), split = g.put(SB_V_SPLIT_FFF);
    auto sx = g.named(SB_EF_SET_VAR_E, "x"), sz = g.named(SB_EF_SET_VAR_E, "z");
    g.wire(pos, 1, split, 0);
    g.wire(split, 1, sx, 1);
    g.wire(split, 3, sz, 1);
    g.compile();
    script_run(0);
    // The block spans two cells in x and two in z from cell (4, 0, 0): its centre.
    EXPECT_EQ(fixture_number_var("x"), 5);
    EXPECT_EQ(fixture_number_var("z"), 1);

    Builder h;
    auto obj = h.put(SB_O_GET_POS_VQ), split2 = h.put(SB_V_SPLIT_FFF), set = h.named(SB_EF_SET_VAR_E, "x");
    auto var = h.named(SB_VAR_Op, "nobody");
    h.wire(var, 0, obj, 0);  // an Object variable holding -1 reaches the block through an L2R
    h.wire(obj, 1, split2, 0);
    h.wire(split2, 1, set, 1);
    h.compile();
    script_run(0);
    EXPECT_EQ(fixture_number_var("x"), 0) << "an invalid object gives the origin";
}

TEST(ScriptEval, ListElementBeyondTheLengthReadsTheDefault) {
    Builder g;
    auto var = g.named(SB_VAR_Fp, "list"), index = g.number(5), element = g.put(SB_FpF_LIST_ELEMENT_Fp);
    auto add = g.put(SB_FF_ADD_F), one = g.number(1), set = g.named(SB_EF_SET_VAR_E, "r");
    g.wire(var, 0, element, 0);
    g.wire(index, 0, element, 1);
    g.wire(element, 2, add, 0);
    g.wire(one, 0, add, 1);
    g.wire(add, 2, set, 1);
    g.compile();
    int list = -1;
    for (int i = 0; i < script_variable_count; i++)
        if (!strcmp(script_variables[i].name, "list")) list = i;
    ASSERT_GE(list, 0);
    ASSERT_EQ(script_list_reserve(list, 2), 1);  // three elements
    ((float *)script_variables[list].list)[2] = 40;
    script_run(0);
    EXPECT_EQ(fixture_number_var("r"), 1) << "element 5 of three reads 0";
    // Reserving index 5 lengthens the list to six elements, so element 5 now reads the stored 41,
    // and 41 + 1 gives 42.
    script_list_reserve(list, 5);
    ((float *)script_variables[list].list)[5] = 41;
    script_run(0);
    EXPECT_EQ(fixture_number_var("r"), 42);
}
