/*
 * Checks the wire router on small levels built by the fixture: which side each catalog port faces,
 * which touching ports join, the cell paths of routed wires, the cost of a crossing, the marks
 * left where wires from one output share cells and part, and which wires stay unrouted. Each test
 * places blocks, lays wires with fixture_wire, then calls route, which rebuilds the terminal and
 * wire tables and runs wire_route_block over them. Results are read back from the global tables
 * route_corners, route_nodes, route_node_at and route_marks, and wire_between and path_of turn
 * them into a wire index and a readable string.
 */
#include "script_fixture.h"

#include "runtime/script/wire_route.h"

// Rebuilds the tables and routes the level with every port on the open level (as the editor's
// objects would give them).
static void route(int level) {
    // The rebuild comes first because it refills script_terminals and script_wires; roles and
    // route states set before it would not reach wire_route_block.
    fixture_rebuild(level);
    for (int i = 0; i < script_terminal_count; i++) script_terminals[i].role = 2;
    // Each wire's route_state is reset to 0, so no wire keeps a result from an earlier pass.
    for (int w = 0; w < script_wire_count; w++) script_wires[w].role = 2, script_wires[w].route_state = 0;
    wire_route_block(level);
}

static int wire_between(int level, FixtureEnd a, FixtureEnd b) {
    // The ends are matched in the order given, so a wire stored from b to a is not found; the
    // first match in table order is returned, or -1.
    int ta = wire_find_terminal(level, fixture_cell(level, a.x, a.y, a.z), a.port);
    int tb = wire_find_terminal(level, fixture_cell(level, b.x, b.y, b.z), b.port);
    for (int w = 0; w < script_wire_count; w++)
        if (script_wires[w].terminal_a == ta && script_wires[w].terminal_b == tb) return w;
    return -1;
}

static std::string path_of(int w) {
    std::string s;
    // Corners first to last, both included, with x and z only: corners (1,0,6) then (2,0,6) read
    // "(1,6)(2,6)".
    for (int i = script_wires[w].route_first_corner; i <= script_wires[w].route_last_corner; i++)
        s += "(" + std::to_string(route_corners[i][0]) + "," + std::to_string(route_corners[i][2]) + ")";
    return s;
}

// Indexes into catalog_terminals.position of SB_EF_SET_VAR_E.
enum { BEFORE = 0, AFTER = 2 };  // terminals of the set-variable blocks

TEST(WireModels, GeneratedScriptBlocksReadTheirPortSidesAndTouchingPortsJoin) {
    fixture_real_catalog();
    int wrong = 0;
    // Ids below FIRST_OWN_BLOCK_ID are catalog blocks; those with no script flag or a script depth
    // of 0 are skipped. Each remaining input terminal must face side 1 or 2, and each output must
    // face any other side.
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        if (!script_block_flags[id] || catalog_script_depth(id) == 0) continue;
        for (int i = 0; i < catalog_terminals.count[id]; i++) {
            int side = wire_terminal_side(id, catalog_terminals.position[id][i]);
            bool input = catalog_terminals.direction[id][i];
            if (input != (side == 1 || side == 2)) {
                // Every mismatch is counted in wrong, but only the first five are reported by
                // name.
                if (wrong++ < 5) ADD_FAILURE() << block_types[id].name << " " << catalog_terminals.name[id][i] << " side " << side;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wire_terminal_side(SB_NUMBER_F, catalog_terminals.position[SB_NUMBER_F][0]), 0);
    EXPECT_EQ(wire_terminal_side(SB_EF_SET_VAR_E, catalog_terminals.position[SB_EF_SET_VAR_E][AFTER]), 3);
    EXPECT_EQ(wire_terminal_side(SB_EF_SET_VAR_E, catalog_terminals.position[SB_EF_SET_VAR_E][BEFORE]), 1);

    // A Number touching a Negate, and two set-variable blocks one behind the other.
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_place(level, SB_F_NEG_F, 2, 0, 0);
    fixture_place(level, SB_EF_SET_VAR_E, 4, 0, 4);
    fixture_place(level, SB_EF_SET_VAR_E, 4, 0, 3);
    // No fixture_wire call is made here: the two wires counted below come from route joining ports
    // that touch, the Number with the Negate and the set-variable block at z 4 with the one at z
    // 3.
    route(level);
    EXPECT_GE(wire_between(level, at(0, 0, 0, SB_NUMBER_F, 0), at(2, 0, 0, SB_F_NEG_F, 0)), 0);
    EXPECT_GE(wire_between(level, at(4, 0, 4, SB_EF_SET_VAR_E, AFTER), at(4, 0, 3, SB_EF_SET_VAR_E, BEFORE)), 0);
    EXPECT_EQ(block_types[level].wire_count, 2);
}

TEST(WireRoute, PortsAreLeftAndEnteredStraightAndACrossingJumps) {
    fixture_real_catalog();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    // A Number wire along row 6, then an Execute wire down column 4 that must cross it.
    fixture_place(level, SB_NUMBER_F, 0, 0, 6);
    fixture_place(level, SB_F_NEG_F, 8, 0, 6);
    fixture_place(level, SB_EF_SET_VAR_E, 4, 0, 10);
    fixture_place(level, SB_EF_SET_VAR_E, 4, 0, 2);
    // A second Execute wire whose end lies beside its start: it still enters "Before" from +z.
    fixture_place(level, SB_EF_SET_VAR_E, 11, 0, 12);
    fixture_place(level, SB_EF_SET_VAR_E, 13, 0, 12);
    fixture_wire(level, at(11, 0, 12, SB_EF_SET_VAR_E, AFTER), at(13, 0, 12, SB_EF_SET_VAR_E, BEFORE));
    fixture_wire(level, at(4, 0, 10, SB_EF_SET_VAR_E, AFTER), at(4, 0, 2, SB_EF_SET_VAR_E, BEFORE));
    fixture_wire(level, at(0, 0, 6, SB_NUMBER_F, 0), at(8, 0, 6, SB_F_NEG_F, 0));
    route(level);
    int number = wire_between(level, at(0, 0, 6, SB_NUMBER_F, 0), at(8, 0, 6, SB_F_NEG_F, 0));
    int cross = wire_between(level, at(4, 0, 10, SB_EF_SET_VAR_E, AFTER), at(4, 0, 2, SB_EF_SET_VAR_E, BEFORE));
    int beside = wire_between(level, at(11, 0, 12, SB_EF_SET_VAR_E, AFTER), at(13, 0, 12, SB_EF_SET_VAR_E, BEFORE));
    ASSERT_GE(number, 0);
    ASSERT_GE(cross, 0);
    ASSERT_GE(beside, 0);
    // The Number wire is laid last, yet it must hold a lower index than the crossing wire, since
    // routing follows table order.
    ASSERT_LT(number, cross) << "the Number wire is routed first";
    EXPECT_EQ(route_failed_count, 0);
    for (int w : {number, cross, beside}) EXPECT_EQ(script_wires[w].route_state, 2) << w;
    EXPECT_EQ(path_of(number), "(1,6)(2,6)(3,6)(4,6)(5,6)(6,6)(7,6)(8,6)") << "leaves in +x";
    // (4,6), where the Number wire runs, is missing: the crossing wire steps from (4,7) straight
    // to (4,5).
    EXPECT_EQ(path_of(cross), "(4,10)(4,9)(4,8)(4,7)(4,5)(4,4)(4,3)(4,2)") << "jumps the Number wire";

    const ScriptWire &b = script_wires[beside];
    // s0 is the path's first corner and s1 the next one; s1 having z one less shows the After port
    // is left toward -z.
    const int16_t *s1 = route_corners[b.route_first_corner + 1], *s0 = route_corners[b.route_first_corner];
    EXPECT_EQ(s1[2], s0[2] - 1) << "an After port leaves in -z: " << path_of(beside);
    // e1 is the last corner and e0 the one before it; the same x and z one greater means Before is
    // entered from +z, although the end at x 13 lies beside the start at x 11.
    const int16_t *e0 = route_corners[b.route_last_corner - 1], *e1 = route_corners[b.route_last_corner];
    EXPECT_EQ(e0[0], e1[0]);
    EXPECT_EQ(e0[2], e1[2] + 1) << "Before is entered from +z: " << path_of(beside);

    // The crossing wire was searched before the last one; search it again to read its costs.
    int16_t saved = script_wires[beside].role;
    // With role 0 the beside wire is left out of this pass, so the crossing wire is searched last
    // and route_nodes still holds its nodes; the role is restored afterwards.
    script_wires[beside].role = 0;
    wire_route_block(level);
    script_wires[beside].role = (uint8_t)saved;
    ASSERT_EQ(path_of(cross), "(4,10)(4,9)(4,8)(4,7)(4,5)(4,4)(4,3)(4,2)");
    int jump_from = -1, jump_to = -1;
    for (int i = 0; i < route_node_count; i++) {
        if (route_nodes[i].x == 4 && route_nodes[i].z == 7) jump_from = i;
        if (route_nodes[i].x == 4 && route_nodes[i].z == 5) jump_to = i;
    }
    ASSERT_GE(jump_from, 0);
    ASSERT_GE(jump_to, 0);
    // g is the cost from the start of the search; the two-cell jump from (4,7) to (4,5) must add
    // exactly 2.7, within 1e-4.
    EXPECT_NEAR(route_nodes[jump_to].g - route_nodes[jump_from].g, 2.7f, 1e-4f) << "a crossing costs 2.7";

    // No node index of an earlier search survives in the grid.
    for (int z = -2; z < 18; z++)
        for (int x = -2; x < 18; x++) {
            // route_node_at keeps a two-cell margin on each side: cell (x,z) sits at
            // (x+2)+(z+2)*route_grid_w, so (-2,-2) is entry 0. Each entry must be -1 or an index
            // below route_node_count naming a node at that same cell.
            int n = route_node_at[(x + 2) + (z + 2) * route_grid_w];
            if (n == -1) continue;
            ASSERT_LT(n, route_node_count) << x << "," << z;
            EXPECT_TRUE(route_nodes[n].x == x && route_nodes[n].z == z) << x << "," << z;
        }
}

TEST(WireRoute, SharedOutputsRunTogetherAndMarkWhereTheyPart) {
    fixture_real_catalog();
    int level = fixture_type(16, 1, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 6);
    fixture_place(level, SB_F_NEG_F, 10, 0, 6);
    fixture_place(level, SB_F_NEG_F, 10, 0, 3);
    fixture_wire(level, at(0, 0, 6, SB_NUMBER_F, 0), at(10, 0, 6, SB_F_NEG_F, 0));
    fixture_wire(level, at(0, 0, 6, SB_NUMBER_F, 0), at(10, 0, 3, SB_F_NEG_F, 0));
    route(level);
    EXPECT_EQ(route_failed_count, 0);
    int w0 = wire_between(level, at(0, 0, 6, SB_NUMBER_F, 0), at(10, 0, 6, SB_F_NEG_F, 0));
    int w1 = wire_between(level, at(0, 0, 6, SB_NUMBER_F, 0), at(10, 0, 3, SB_F_NEG_F, 0));
    ASSERT_GE(w0, 0);
    ASSERT_GE(w1, 0);
    EXPECT_EQ(path_of(w0), "(1,6)(2,6)(3,6)(4,6)(5,6)(6,6)(7,6)(8,6)(9,6)(10,6)");
    EXPECT_EQ(path_of(w1), "(1,6)(2,6)(3,6)(4,6)(5,6)(6,6)(7,6)(8,6)(8,5)(8,4)(8,3)(9,3)(10,3)")
        << "the two paths share the cells of one net";
    std::string marks;
    // Every mark must carry the Number wire type; their cells are joined in table order.
    for (int m = 0; m < route_mark_count; m++) {
        EXPECT_EQ(route_marks[m].wire_type, WIRE_TYPE_NUMBER);
        marks += "(" + std::to_string(route_marks[m].xyz[0]) + "," + std::to_string(route_marks[m].xyz[2]) + ")";
    }
    // Two marks lie at (1,6), the shared output, and one at (8,6), where w1 turns off toward z 3.
    EXPECT_EQ(marks, "(1,6)(1,6)(8,6)") << "at the shared output and where the wires part";
    EXPECT_EQ(route_marks[2].wire, w0) << "the wire routed second leaves the shared cells at (8,6)";
    // Clearing w0's crossings zeroes the wire type of the marks w0 owns only; marks owned by other
    // wires keep WIRE_TYPE_NUMBER.
    wire_clear_crossings(w0);
    for (int m = 0; m < route_mark_count; m++)
        EXPECT_EQ(route_marks[m].wire_type, route_marks[m].wire == w0 ? 0 : WIRE_TYPE_NUMBER) << m;
}

TEST(WireRoute, BlockedRaisedAndOversizedWiresAreNotRouted) {
    fixture_real_catalog();
    // Walled in: the Number's output faces a stone block.
    int level = fixture_type(16, 2, 16, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 4);
    fixture_place(level, 1, 2, 0, 4);
    fixture_place(level, SB_F_NEG_F, 8, 0, 8);
    fixture_wire(level, at(0, 0, 4, SB_NUMBER_F, 0), at(8, 0, 8, SB_F_NEG_F, 0));
    // On the second layer.
    fixture_place(level, SB_NUMBER_F, 0, 1, 12);
    fixture_place(level, SB_F_NEG_F, 8, 1, 12);
    fixture_wire(level, at(0, 1, 12, SB_NUMBER_F, 0), at(8, 1, 12, SB_F_NEG_F, 0));
    route(level);
    int walled = wire_between(level, at(0, 0, 4, SB_NUMBER_F, 0), at(8, 0, 8, SB_F_NEG_F, 0));
    int raised = wire_between(level, at(0, 1, 12, SB_NUMBER_F, 0), at(8, 1, 12, SB_F_NEG_F, 0));
    ASSERT_GE(walled, 0);
    ASSERT_GE(raised, 0);
    // route_state 1 marks a failed search and adds to route_failed_count; the raised wire keeps
    // route_state 0 and is not counted, so the count stays 1.
    EXPECT_EQ(script_wires[walled].route_state, 1);
    EXPECT_EQ(route_failed_count, 1);
    EXPECT_EQ(script_wires[raised].route_state, 0);

    // An unreachable end in a grid larger than the node table: the search stops cleanly.
    level = fixture_type(200, 1, 200, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_place(level, SB_F_NEG_F, 100, 0, 100);
    // Ten stone blocks, four each in rows 99 and 101 and two at x 99 and x 102 in row 100, ring
    // the cells (100,100) and (101,100) in x and z.
    for (int z = 99; z <= 101; z++)
        for (int x = 99; x <= 102; x++)
            if (z != 100 || x < 100 || x > 101) fixture_place(level, 1, x, 0, z);
    fixture_wire(level, at(0, 0, 0, SB_NUMBER_F, 0), at(100, 0, 100, SB_F_NEG_F, 0));
    route(level);
    // Only the wire laid by fixture_wire exists; these two blocks do not touch, so route joins
    // nothing.
    ASSERT_EQ(script_wire_count, 1);
    EXPECT_EQ(script_wires[0].route_state, 1);
    // The failed search in the 200 by 200 grid must leave route_node_count no higher than
    // ROUTE_NODE_CAPACITY.
    EXPECT_LE(route_node_count, ROUTE_NODE_CAPACITY);
}
