#include "script_fixture.h"

static void rebuild(int level) { fixture_rebuild(level); }

static int terminal_at(int level, FixtureEnd e) {
    return wire_find_terminal(level, fixture_cell(level, e.x, e.y, e.z), e.port);
}

static bool stored(int level, FixtureEnd a, FixtureEnd b) {
    int16_t ca[3] = {(int16_t)a.x, (int16_t)a.y, (int16_t)a.z}, cb[3] = {(int16_t)b.x, (int16_t)b.y, (int16_t)b.z};
    return block_find_wire(level, ca, a.port, cb, b.port) >= 0;
}

TEST(WireRebuild, TouchingPortsAreWiredOnceAndAnInputTakesOneDataWire) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    // The Number's output lies two voxels before the Negate's input, at the same height.
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_place(level, SB_F_NEG_F, 2, 0, 0);
    FixtureEnd out = at(0, 0, 0, SB_NUMBER_F, 0), in = at(2, 0, 0, SB_F_NEG_F, 0);
    for (int pass = 0; pass < 2; pass++) {
        rebuild(level);
        ASSERT_EQ(script_wire_count, 1) << "pass " << pass;
        EXPECT_EQ(script_wires[0].terminal_a, terminal_at(level, out));
        EXPECT_EQ(script_wires[0].terminal_b, terminal_at(level, in));
        EXPECT_EQ(block_types[level].wire_count, 1) << "stored once, found again on the next rebuild";
        EXPECT_EQ(script_wires[0].stored_index, 0);
        EXPECT_TRUE(stored(level, out, in));
    }

    // A second Number stored into the same input: the touching one is no longer joined.
    fixture_catalog();
    level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_place(level, SB_F_NEG_F, 2, 0, 0);
    fixture_place(level, SB_NUMBER_F, 0, 0, 4);
    FixtureEnd other = at(0, 0, 4, SB_NUMBER_F, 0);
    fixture_wire(level, other, in);
    rebuild(level);
    ASSERT_EQ(script_wire_count, 1);
    EXPECT_EQ(script_wires[0].terminal_a, terminal_at(level, other));
    EXPECT_EQ(script_terminals[terminal_at(level, in)].wire_count, 1);
    EXPECT_EQ(script_terminals[terminal_at(level, out)].wire_count, 0);
    EXPECT_EQ(block_types[level].wire_count, 1);
}

TEST(WireRebuild, GoneVoxelsAndBlocksTakeTheirDeclarationsAndWires) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    int c = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    fixture_declare_port(c, 0, 1, 3, WIRE_TYPE_NUMBER);
    fixture_declare_port(c, 7, 1, 3, WIRE_TYPE_NUMBER);
    fixture_place(level, c, 2, 0, 0);
    fixture_place(level, SB_NUMBER_F, 0, 0, 4);
    fixture_place(level, SB_F_NEG_F, 4, 0, 4);
    FixtureEnd number = at(0, 0, 4, SB_NUMBER_F, 0), kept = at_port(2, 0, 0, 0, 1, 3);
    FixtureEnd carved = at_port(2, 0, 0, 7, 1, 3), negate = at(4, 0, 4, SB_F_NEG_F, 0);
    fixture_wire(level, number, at(6, 0, 6, SB_F_NEG_F, 0));  // into an empty cell
    fixture_wire(level, carved, negate);
    fixture_wire(level, number, kept);
    for (int f = 0; f < 6; f++) block_types[c].model->faces[f][7 + 8 * 1 + 64 * 3] = 0;
    rebuild(level);

    const int16_t carved_port[3] = {7, 1, 3}, kept_port[3] = {0, 1, 3};
    EXPECT_EQ(block_find_terminal(c, carved_port), nullptr) << "the declaration goes with its voxel";
    EXPECT_NE(block_find_terminal(c, kept_port), nullptr);
    EXPECT_LT(terminal_at(level, carved), 0);
    ASSERT_EQ(block_types[level].wire_count, 1) << "wires to a missing port or an empty cell are deleted";
    EXPECT_TRUE(stored(level, number, kept));
    ASSERT_EQ(script_wire_count, 1);
    EXPECT_EQ(script_wires[0].stored_index, 0) << "renumbered after the deletions before it";
    EXPECT_EQ(script_wires[0].terminal_b, terminal_at(level, kept));
    EXPECT_FALSE(wire_tables_full);
}

// A type stands in several cells and loses a port on the first: the ports read for the next cells
// are still the ones that type declares now (a removal moves the last declaration into its place).
TEST(WireRebuild, APortRemovedFromATypePlacedTwiceLeavesItsOtherPortsInEveryCell) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    int c = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    fixture_declare_port(c, 7, 1, 3, WIRE_TYPE_NUMBER);  // carved below, declared first
    fixture_declare_port(c, 0, 1, 3, WIRE_TYPE_NUMBER);
    for (int f = 0; f < 6; f++) block_types[c].model->faces[f][7 + 8 * 1 + 64 * 3] = 0;
    fixture_place(level, c, 2, 0, 0);
    fixture_place(level, c, 2, 0, 4);
    rebuild(level);

    const int16_t carved_port[3] = {7, 1, 3}, kept_port[3] = {0, 1, 3};
    EXPECT_EQ(block_find_terminal(c, carved_port), nullptr);
    EXPECT_NE(block_find_terminal(c, kept_port), nullptr);
    for (int z : {0, 4}) {
        EXPECT_GE(terminal_at(level, at_port(2, 0, z, 0, 1, 3)), 0) << "the cell at z " << z;
        EXPECT_LT(terminal_at(level, at_port(2, 0, z, 7, 1, 3)), 0) << "the cell at z " << z;
    }
}

// A group whose second cell was made after an unrelated type, so that it does not follow the
// first: its ports are still found, and the sides read across both cells and past the group.
TEST(WireRebuild, AGroupWhoseCellsLieApartKeepsItsPortsAndTheirSides) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    int first = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    int second = fixture_type(1, 1, 1, BLOCK_KIND_NORMAL);
    block_types[first].group_id = block_types[second].group_id = (int16_t)first;
    block_types[second].cell_offset[0] = 1;
    fixture_declare_port(first, 0, 1, 3, WIRE_TYPE_NUMBER);    // on the group's left face
    fixture_declare_port(second, 15, 1, 3, WIRE_TYPE_NUMBER);  // on its right face, in the second cell
    fixture_place(level, first, 2, 0, 0);
    fixture_place(level, second, 2, 0, 0);  // placed by the group's origin: lands at x 3
    rebuild(level);

    int left = terminal_at(level, at_port(2, 0, 0, 0, 1, 3)), right = terminal_at(level, at_port(3, 0, 0, 15, 1, 3));
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0) << "the second cell's port is kept";
    const int16_t right_port[3] = {15, 1, 3};
    EXPECT_NE(block_find_terminal(second, right_port), nullptr);
    EXPECT_EQ(script_terminals[left].side, 2) << "nothing of the group lies left of it";
    EXPECT_EQ(script_terminals[right].side, 0) << "the group's voxels lie behind, before and after it";
}

// Places a block on every free spot of a grid (rows of two-cell blocks), wiring each one's first
// terminal to the next block's when asked.
static int fill_level(int block, int sx, int sz, int wire_from, int wire_to, int *wires) {
    int level = fixture_type(sx, 1, sz, BLOCK_KIND_LEVEL);
    int cells = catalog_cell_count(block), dz = cells > 2 ? 2 : 1;
    *wires = 0;
    int px = -1, pz = -1;
    for (int z = 0; z + dz <= sz; z += dz)
        for (int x = 0; x + 2 <= sx; x += 2) {
            fixture_place(level, block, x, 0, z);
            if (px >= 0 && wire_from >= 0) {
                fixture_wire(level, at(px, 0, pz, block, wire_from), at(x, 0, z, block, wire_to));
                ++*wires;
            }
            px = x, pz = z;
        }
    return level;
}

TEST(WireRebuild, FullTablesAreReportedAndTheStoredWiresKept) {
    // More ports than the terminal table holds: the blocks at the end have none.
    fixture_catalog();
    int wires;
    int level = fill_level(SB_ET_IF_EEE, 128, 128, 4, 0, &wires);  // After into the next Before
    rebuild(level);
    EXPECT_EQ(script_terminal_count, WIRE_TERMINAL_CAPACITY);
    EXPECT_TRUE(wire_tables_full);
    EXPECT_STREQ(msgbox_text, "Too many scripts!");
    EXPECT_EQ(block_types[level].wire_count, wires) << "no stored wire is lost to a full table";
    EXPECT_LT(script_wire_count, wires);
    for (int w = 0; w < script_wire_count; w++) EXPECT_FALSE(wire_is_dangling(w));

    // More stored wires than the wire table holds.
    fixture_catalog();
    level = fill_level(SB_F_NEG_F, 128, 72, 1, 0, &wires);
    ASSERT_GT(wires, WIRE_CAPACITY);
    rebuild(level);
    EXPECT_LT(script_terminal_count, WIRE_TERMINAL_CAPACITY);
    EXPECT_EQ(script_wire_count, WIRE_CAPACITY);
    EXPECT_TRUE(wire_tables_full);
    EXPECT_STREQ(msgbox_text, "Too many scripts!");
    EXPECT_EQ(block_types[level].wire_count, wires);

    // Once the level fits again, every wire comes back.
    for (int z = 36; z < 72; z++)
        for (int x = 0; x < 128; x++) block_types[level].grid[fixture_cell(level, x, 0, z)] = 0;
    rebuild(level);
    EXPECT_FALSE(wire_tables_full);
    EXPECT_EQ(script_wire_count, block_types[level].wire_count);
    EXPECT_EQ(block_types[level].wire_count, 64 * 36 - 1) << "only the wires into the emptied half go";
}
