/*
 * Compiles levels that place custom block types, then runs their scripts. The tests check that
 * each placement gets its own environment, how the limits are reported, and how values and
 * execution cross a custom block's ports. Types are built with the fixture's place, text, number
 * and wire calls. fixture_compile readies a level, script_run or fixture_tick runs it once, and
 * variables are then read back by name. As the first test's counts show, names starting with $
 * come out once per level and other names once per environment. The last test builds the play
 * state by hand to see where object copies land in the object table.
 */
#include "script_fixture.h"

#include "runtime/physics/physics.h"
#include "world/voxel.h"

// A custom block type whose grid holds one Set block that adds 1 to the named variable.
static int counting_block(const char *name) {
    int c = fixture_type(8, 1, 8, BLOCK_KIND_NORMAL);
    fixture_place(c, SB_EF_SET_VAR_E, 0, 0, 0);
    fixture_text(c, 0, 0, 0, name);
    fixture_place(c, SB_VAR_Fp, 2, 0, 0);
    fixture_text(c, 2, 0, 0, name);
    fixture_place(c, SB_FF_ADD_F, 4, 0, 0);
    fixture_place(c, SB_NUMBER_F, 6, 0, 0);
    fixture_number(c, 6, 0, 0, 1);
    // The Set at x = 0 takes the output of the Add, which sums the Var at x = 2 and the Number 1
    // at x = 6, so each run raises the variable by one.
    fixture_wire(c, at(2, 0, 0, SB_VAR_Fp, 0), at(4, 0, 0, SB_FF_ADD_F, 0));
    fixture_wire(c, at(6, 0, 0, SB_NUMBER_F, 0), at(4, 0, 0, SB_FF_ADD_F, 1));
    fixture_wire(c, at(4, 0, 0, SB_FF_ADD_F, 2), at(0, 0, 0, SB_EF_SET_VAR_E, 1));
    return c;
}

static int count_variables(const char *name) {
    int n = 0;
    // This counts every entry rather than stopping at the first, so a variable that is copied per
    // environment shows up more than once.
    for (int i = 0; i < script_variable_count; i++) n += !strcmp(script_variables[i].name, name);
    return n;
}

TEST(ScriptCustomBlocks, PlacedTwiceGetsTwoEnvironments) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    int global = counting_block("$g");
    // A local counter sits beside the global one.
    fixture_place(global, SB_EF_SET_VAR_E, 0, 0, 4);
    fixture_text(global, 0, 0, 4, "loc");
    fixture_place(global, SB_VAR_Fp, 2, 0, 4);
    fixture_text(global, 2, 0, 4, "loc");
    fixture_place(global, SB_FF_ADD_F, 4, 0, 4);
    fixture_wire(global, at(2, 0, 4, SB_VAR_Fp, 0), at(4, 0, 4, SB_FF_ADD_F, 0));
    // The local counter reuses the global counter's Number 1 at (6, 0, 0) instead of placing its
    // own.
    fixture_wire(global, at(6, 0, 0, SB_NUMBER_F, 0), at(4, 0, 4, SB_FF_ADD_F, 1));
    fixture_wire(global, at(4, 0, 4, SB_FF_ADD_F, 2), at(0, 0, 4, SB_EF_SET_VAR_E, 1));
    fixture_place(level, global, 1, 0, 1);
    fixture_place(level, global, 5, 0, 5);
    fixture_compile(level);
    ASSERT_FALSE(script_halted.load());
    // There is one environment for the level and one per placement, three in all. Both placements
    // sit one level deep, and their paths differ in the first step.
    EXPECT_EQ(script_environment_count, 3);
    EXPECT_EQ(script_environments[1].key.depth, 1);
    EXPECT_EQ(script_environments[2].key.depth, 1);
    EXPECT_NE(script_environments[1].key.path[0], script_environments[2].key.path[0]);
    // $g is one shared variable while loc exists once per placement, so after a single run $g has
    // been raised twice to 2 and each loc holds 1.
    EXPECT_EQ(count_variables("$g"), 1);
    EXPECT_EQ(count_variables("loc"), 2);
    script_run(0);
    EXPECT_EQ(fixture_number_var("$g"), 2);
    for (int i = 0; i < script_variable_count; i++) {
        if (strcmp(script_variables[i].name, "loc")) continue;
        EXPECT_EQ(((float *)script_variables[i].list)[0], 1);
    }
}

TEST(ScriptCustomBlocks, NestingLimit) {
    fixture_catalog();
    int level = fixture_type(4, 1, 4, BLOCK_KIND_LEVEL);
    // c1 holds c2 holds c3 holds c4: the level's environment is depth 0, c3's inside depth 3.
    int c[4];
    const char *names[4] = {"$d1", "$d2", "$d3", "$d4"};
    for (int k = 0; k < 4; k++) c[k] = counting_block(names[k]);
    // The fourth is entered every tick through an Execute input that starts its Set block.
    fixture_declare_port(c[3], 3, 1, 7, WIRE_TYPE_EXECUTE);
    fixture_wire(c[3], own_port(3, 1, 7), at(0, 0, 0, SB_EF_SET_VAR_E, 0));
    for (int k = 0; k < 3; k++) fixture_place(c[k], c[k + 1], 7, 0, 7);
    fixture_place(level, c[0], 0, 0, 0);
    fixture_compile(level);
    EXPECT_FALSE(script_halted.load());
    // The overflow is reported as message type 5 and the script keeps running. Four environments
    // are kept, for the level and c1 to c3, and c4 gets none.
    EXPECT_EQ(msgbox_type.load(), 5);
    EXPECT_STREQ(msgbox_text, "Too many blocks inside blocks!");
    EXPECT_EQ(script_environment_count, 4);
    msgbox_hide();
    // Clearing the text lets the check below see whether a later tick shows the message again.
    msgbox_text[0] = 0;
    for (int k = 0; k < 3; k++) fixture_tick();
    EXPECT_STREQ(msgbox_text, "") << "shown once per compilation, not every tick";
    EXPECT_FALSE(script_halted.load());
    // The three ticks alone bring each kept counter to 3; $d4 is never written and reads NaN.
    EXPECT_EQ(fixture_number_var("$d1"), 3);
    EXPECT_EQ(fixture_number_var("$d2"), 3);
    EXPECT_EQ(fixture_number_var("$d3"), 3);
    EXPECT_TRUE(std::isnan(fixture_number_var("$d4"))) << "the fourth level has no scripts";
}

TEST(ScriptCustomBlocks, ValuesAndExecutionThroughPorts) {
    fixture_catalog();
    int level = fixture_type(16, 1, 8, BLOCK_KIND_LEVEL);
    int c = fixture_type(4, 1, 4, BLOCK_KIND_NORMAL);
    fixture_declare_port(c, 3, 1, 7, WIRE_TYPE_EXECUTE);  // +z face: an input
    fixture_declare_port(c, 0, 3, 7, WIRE_TYPE_NUMBER);   // an input
    fixture_declare_port(c, 7, 1, 3, WIRE_TYPE_NUMBER);   // +x face: an output
    fixture_place(c, SB_EF_SET_VAR_E, 0, 0, 0);
    fixture_text(c, 0, 0, 0, "$x");
    fixture_place(c, SB_F_NEG_F, 2, 0, 0);
    // Inside the type, the Execute port enters the Set of $x, the Number port feeds both that Set
    // and a Neg, and the Neg drives the output port.
    fixture_wire(c, own_port(3, 1, 7), at(0, 0, 0, SB_EF_SET_VAR_E, 0));
    fixture_wire(c, own_port(0, 3, 7), at(0, 0, 0, SB_EF_SET_VAR_E, 1));
    fixture_wire(c, own_port(0, 3, 7), at(2, 0, 0, SB_F_NEG_F, 0));
    fixture_wire(c, at(2, 0, 0, SB_F_NEG_F, 1), own_port(7, 1, 3));
    // Level: a Set block whose After enters the custom block, 5 into its Number input, and its
    // output stored in "y".
    fixture_place(level, SB_EF_SET_VAR_E, 0, 0, 0);
    fixture_text(level, 0, 0, 0, "a");
    fixture_place(level, SB_NUMBER_F, 2, 0, 0);
    fixture_number(level, 2, 0, 0, 5);
    fixture_place(level, c, 4, 0, 0);
    fixture_place(level, SB_EF_SET_VAR_E, 6, 0, 0);
    fixture_text(level, 6, 0, 0, "y");
    // Terminal 2 of the level's Set "a" is its After, wired to the Execute port of the custom
    // block placed at (4, 0, 0); this Set has no value wired.
    fixture_wire(level, at(0, 0, 0, SB_EF_SET_VAR_E, 2), at_port(4, 0, 0, 3, 1, 7));
    fixture_wire(level, at(2, 0, 0, SB_NUMBER_F, 0), at_port(4, 0, 0, 0, 3, 7));
    fixture_wire(level, at_port(4, 0, 0, 7, 1, 3), at(6, 0, 0, SB_EF_SET_VAR_E, 1));
    fixture_compile(level);
    ASSERT_FALSE(script_halted.load());
    script_run(0);
    // One run carries 5 in through the Number port: the Set inside stores it in $x, and the Neg
    // returns -5 to y.
    EXPECT_EQ(fixture_number_var("$x"), 5);
    EXPECT_EQ(fixture_number_var("y"), -5);
}

// The level's own Set "r" := 5, at the front of the grid (the last cells in table order).
static void level_sets_r(int level) {
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_number(level, 0, 0, 0, 5);
    fixture_place(level, SB_EF_SET_VAR_E, 2, 0, 0);
    fixture_text(level, 2, 0, 0, "r");
    fixture_wire(level, at(0, 0, 0, SB_NUMBER_F, 0), at(2, 0, 0, SB_EF_SET_VAR_E, 1));
}

// A full table is reported without halting, and the level's own "r" := 5 runs.
static void compile_and_run_overflowing(int level) {
    // Clearing the text first means the check sees this compilation's message, not one left over
    // from an earlier compilation.
    msgbox_text[0] = 0;
    fixture_compile(level);
    EXPECT_FALSE(script_halted.load());
    EXPECT_STREQ(msgbox_text, "Too many scripts!");
    script_run(0);
    EXPECT_EQ(fixture_number_var("r"), 5);
}

TEST(ScriptCustomBlocks, FullTablesNeverDropTheLevelsOwnScripts) {
    // More custom block types than the table holds, all made before the level.
    fixture_catalog();
    // There are four more types than the custom table holds, and each one counts the shared $n.
    int types[SCRIPT_CUSTOM_CAPACITY + 4];
    for (int &t : types) t = counting_block("$n");
    int level = fixture_type(64, 1, 64, BLOCK_KIND_LEVEL);
    // Placements fill rows of 64 along x starting at z = 2, away from level_sets_r's cells at z =
    // 0.
    for (int k = 0; k < (int)(sizeof types / sizeof types[0]); k++) fixture_place(level, types[k], k % 64, 0, 2 + k / 64);
    level_sets_r(level);
    compile_and_run_overflowing(level);
    // The table ends full, and one run raises $n SCRIPT_CUSTOM_CAPACITY - 1 times.
    EXPECT_EQ(script_custom_count, SCRIPT_CUSTOM_CAPACITY);
    EXPECT_EQ(fixture_number_var("$n"), SCRIPT_CUSTOM_CAPACITY - 1) << "the custom blocks that fit still run";

    // More entries than the list holds: 200 custom blocks of 20 Set blocks each come first.
    fixture_catalog();
    level = fixture_type(64, 1, 64, BLOCK_KIND_LEVEL);
    // 20 Set blocks sit on even cells, four across and five deep, which needs the 8 by 10 grid.
    int sets = fixture_type(8, 1, 10, BLOCK_KIND_NORMAL);
    for (int k = 0; k < 20; k++) {
        fixture_place(sets, SB_EF_SET_VAR_E, 2 * (k % 4), 0, 2 * (k / 4));
        fixture_text(sets, 2 * (k % 4), 0, 2 * (k / 4), "$s");
    }
    // 200 placements of 20 Sets each make 4000 Set blocks, in rows at z = 2 to 5.
    for (int k = 0; k < 200; k++) fixture_place(level, sets, k % 64, 0, 2 + k / 64);
    level_sets_r(level);
    compile_and_run_overflowing(level);
    // The entry list ends exactly full, yet the level's own r := 5, last in table order, still ran
    // inside compile_and_run_overflowing.
    EXPECT_EQ(script_entry_count, SCRIPT_ENTRY_CAPACITY);
}

TEST(ScriptCustomBlocks, CopiesForObjectReferencesComeBeforeScriptMadeObjects) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    // plain has a zero-size grid, so the object-count loop below skips it.
    int plain = fixture_type(0, 0, 0, BLOCK_KIND_NORMAL);
    int c = fixture_type(8, 1, 8, BLOCK_KIND_NORMAL);
    // Inside c: "this object" of the plain block stored into the variable "$o".
    fixture_place(c, plain, 0, 0, 0);
    fixture_place(c, SB_EO_SET_VAR_E, 2, 0, 4);
    fixture_text(c, 2, 0, 4, "$o");
    // Port (7, 1, 3) of the placed plain block carries the "this object" reference into the Set.
    fixture_wire(c, at_port(0, 0, 0, 7, 1, 3), at(2, 0, 4, SB_EO_SET_VAR_E, 1));
    fixture_place(level, c, 1, 0, 1);
    fixture_place(level, plain, 5, 0, 5);

    // The play state is built by hand, step by step, so the object count at play start can be read
    // before script_compile adds the copy.
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    block_mark_used_from_root();
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++)
        if (block_types[t].grid_size[0] > 0) block_types[t].object_count = (int16_t)voxel_group_objects(t);
    object_build_all();
    playing = 1;
    physics_create_world();
    object_start_physics();
    int level_objects = object_table.count_at_play_start;
    wire_rebuild_level();
    script_halted.store(0);
    script_compile();
    ASSERT_FALSE(script_halted.load());
    // Compiling makes one copy for the object referenced inside c, placed right after the level's
    // objects, and script-made objects start one index past it.
    EXPECT_EQ(script_object_copies, 1);
    EXPECT_EQ(object_table.count, level_objects + 1);
    EXPECT_EQ(script_first_made_object(), level_objects + 1);
    script_run(0);
    // copy holds -2 until $o is found, so a missing variable fails both checks below.
    int16_t copy = -2;
    for (int i = 0; i < script_variable_count; i++)
        if (!strcmp(script_variables[i].name, "$o")) copy = ((int16_t *)script_variables[i].list)[0];
    EXPECT_EQ(copy, level_objects) << "the reference designates the copy";
    EXPECT_LT(copy, script_first_made_object());

    // This tears down what the hand-built set-up started: physics first, then the scripts and
    // play, then the watchdog.
    object_stop_physics();
    physics_destroy_world();
    script_teardown();
    playing = 0;
    script_stop_watchdog();
}
