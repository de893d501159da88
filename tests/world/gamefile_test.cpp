/*
 * Exercises the game file format from end to end, against a catalogue built from the bundled
 * assets whose types sit below id 597, so the first added type lands there. Most tests build types
 * through the world and block APIs, save or serialize them, drop the added types and load the file
 * back, then check ids, settings, wires and header fields. Others hand-build little-endian records
 * with Record, deflate them with packed and feed them to the reader to check version and error
 * handling. Edits on closed files, library summaries, in-memory undo images and per-level score
 * kinds each get their own test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/session.h"
#include "world/catalog.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world_fixture.h"
#include "score_game_fixture.h"

namespace {

// Little-endian record builder for hand-made files.
struct Record {
    // Bytes appended so far; every writer returns *this, so chained calls lay the fields down in
    // file order.
    std::vector<uint8_t> b;
    Record &u8(int v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    // Low byte first: u16(597) writes 0x55 and then 0x02.
    Record &u16(int v) { return u8(v & 255).u8((v >> 8) & 255); }
    // Low half first, so all four bytes come out least significant first.
    Record &u32(uint32_t v) { return u16((int)(v & 0xFFFF)).u16((int)(v >> 16)); }
    // Writes one length byte and then the raw characters with no terminator; u8 keeps only the low
    // eight bits of the length.
    Record &text(const std::string &s) {
        u8((int)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Record &zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // Writes the version, three one-character strings, the id base and the entry count, the same
    // prefix whose size the serializer test counts with empty strings.
    Record &header(int version, int entries, int base = 597) {
        return u16(version).text("T").text("A").text("D").u16(base).u16(entries);
    }
};

// Deflates at level 9 into a malloc'd buffer, copies the result into a vector and frees the
// buffer.
std::vector<uint8_t> packed(const std::vector<uint8_t> &raw) {
    size_t n = 0;
    uint8_t *p = util_deflate(raw.data(), raw.size(), 9, &n);
    std::vector<uint8_t> out(p, p + n);
    free(p);
    return out;
}

// The process id keeps concurrent test runs from sharing a file.
std::string temp_path(const char *name) {
    return std::string("/tmp/blorvex-gamefile-") + std::to_string(getpid()) + "-" + name;
}

// The error starts at 99, so a reader that never sets it shows up as a mismatch; the result is
// freed whatever it is.
uint8_t read_error(const std::vector<uint8_t> &file) {
    uint8_t error = 99;
    GameFile *f = gamefile_read_memory(file.data(), file.size(), &error);
    gamefile_free(f);
    return error;
}

class GameFiles : public ::testing::Test {
protected:
    // Tests expect their first new type at 597, right after the catalogue's types; the header
    // strings are globals, so they are cleared before each test.
    void SetUp() override {
        world_clear_registry();
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
        ASSERT_TRUE(catalog_build());
        game_title[0] = game_author[0] = game_description[0] = 0;
    }
    void TearDown() override {
        world_clear_registry();
        catalog_free();
        world_clear_registry();
    }
};

}  // namespace

TEST_F(GameFiles, RoundTripOfEveryField) {
    strcpy(game_title, "Sixteen chars ok");
    strcpy(game_author, "Someone");
    strcpy(game_description, "A description");
    int level = world_add_grid_type(4, 2, 3);  // 597
    strcpy(block_types[level].name, "Level One");
    block_types[level].colour = 12;
    int block = block_alloc_type();  // 598
    BlockType *b = &block_types[block];
    b->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    // Byte 9 of each of the six faces gets its own value and face 2 also gets the flag bit, so the
    // read-back check can tell the faces apart.
    for (int f = 0; f < 6; f++) b->model->faces[f][9] = (uint8_t)(40 + f);
    b->model->faces[2][9] |= VOXEL_FACE_FLAG;
    b->kind = BLOCK_KIND_PHYSICS;
    b->collider = COLLIDER_SPHERE;
    b->colour = 30;
    b->edit_state = EDIT_LOCKED;
    strcpy(b->name, "Wheel");
    b->name_length = 5;
    int cell = block_alloc_type();  // 599: second cell of a multi-cell block led by 598
    // Both cells name 598 as their group; 599 sits one step along x from it.
    block_types[block].group_id = (int16_t)block;
    block_types[cell].group_id = (int16_t)block;
    block_types[cell].cell_offset[0] = 1;
    world_set_cell(level, 0, 0, 0, block);
    world_set_cell(level, 1, 0, 0, cell);
    world_set_cell(level, 2, 1, 2, 92);  // FF_ADD_F
    world_set_cell(level, 3, 1, 2, 36);  // NUMBER_F
    BlockSetting s;
    memset(&s, 0, sizeof s);
    // A changed value for the number block at (3,1,2), index 0.
    s.position[0] = 3, s.position[1] = 1, s.position[2] = 2;
    s.type = SETTING_F32;
    s.value.f32 = 2.5f;
    block_add_setting(level, &s);
    s.position[0] = 0, s.position[1] = 0, s.position[2] = 0;
    s.type = SETTING_I32;
    s.index = 4;
    s.value.i32 = -123456;
    block_add_setting(level, &s);  // an own type's value: always written
    memset(&s, 0, sizeof s);
    s.type = 7 + 3;  // a terminal declaration
    s.position[0] = 14;
    strcpy(s.value.text, "Fifteen chars!!");
    block_add_setting(level, &s);
    // End A is cell (2,1,2) with terminal (14,1,3); end B has no cell, so its terminal (0,1,3)
    // belongs to the level type itself.
    int16_t ca[3] = {2, 1, 2}, ta[3] = {14, 1, 3}, cb[3] = {WIRE_NO_CELL, WIRE_NO_CELL, WIRE_NO_CELL}, tb[3] = {0, 1, 3};
    block_add_wire(level, ca, ta, cb, tb);

    std::string path = temp_path("roundtrip");
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);
    // Reload on top of the catalogue alone.
    while (block_type_count > 597) block_free_type(block_type_count - 1);
    // With the title wiped, a matching title after the load proves the load set it.
    memset(game_title, 0, sizeof game_title);
    ASSERT_EQ(gamefile_load_into_types(path.c_str()), 0);
    EXPECT_EQ(game_file_version, 31);
    EXPECT_STREQ(game_title, "Sixteen chars ok");
    EXPECT_STREQ(game_author, "Someone");
    EXPECT_STREQ(game_description, "A description");
    // 597 catalogue types plus the level, the block and its second cell.
    ASSERT_EQ(block_type_count, 600);
    const BlockType &L = block_types[597];
    EXPECT_EQ(L.kind, BLOCK_KIND_LEVEL);
    EXPECT_STREQ(L.name, "Level One");
    EXPECT_EQ(L.name_length, 9);
    EXPECT_EQ(L.colour, 12);
    EXPECT_EQ(L.model, nullptr);
    EXPECT_EQ(L.grid_size[0], 4);
    EXPECT_EQ(L.grid_size[2], 3);
    EXPECT_EQ(world_cell(597, 0, 0, 0), 598);
    EXPECT_EQ(world_cell(597, 2, 1, 2), 92);
    const BlockType &B = block_types[598];
    EXPECT_EQ(B.kind, BLOCK_KIND_PHYSICS);
    EXPECT_EQ(B.collider, COLLIDER_SPHERE);
    EXPECT_EQ(B.colour, 30);
    EXPECT_EQ(B.edit_state, EDIT_LOCKED);
    EXPECT_STREQ(B.name, "Wheel");
    EXPECT_EQ(B.group_id, 598);
    ASSERT_NE(B.model, nullptr);
    // Face 2 comes back as 42 with the flag still set.
    EXPECT_EQ(B.model->faces[2][9], 42 | VOXEL_FACE_FLAG);
    EXPECT_EQ(block_types[599].group_id, 598);
    EXPECT_EQ(block_types[599].cell_offset[0], 1);
    // 599's edit state was never set, and it reads back as EDIT_OWN.
    EXPECT_EQ(block_types[599].edit_state, EDIT_OWN);
    // Values: the changed one, the own type's, the terminal declaration and the restored default.
    int number_cell = 3 + 4 * (1 + 2 * 2);
    ASSERT_NE(block_find_setting(597, number_cell, 0), nullptr);
    EXPECT_EQ(block_find_setting(597, number_cell, 0)->value.f32, 2.5f);
    ASSERT_NE(block_find_setting(597, 0, 4), nullptr);
    EXPECT_EQ(block_find_setting(597, 0, 4)->value.i32, -123456);
    // Terminal declarations are looked up by position, and only x was set, to 14.
    int16_t tp[3] = {14, 0, 0};
    ASSERT_NE(block_find_terminal(597, tp), nullptr);
    EXPECT_EQ(block_find_terminal(597, tp)->type, 10);
    EXPECT_STREQ(block_find_terminal(597, tp)->value.text, "Fifteen chars!!");
    ASSERT_EQ(L.wire_count, 1);
    EXPECT_EQ(L.wire_cells_a[0][2], 2);
    EXPECT_EQ(L.wire_cells_b[0][0], WIRE_NO_CELL);
    EXPECT_EQ(L.wire_terminals_a[0][0], 14);
    unlink(path.c_str());
}

TEST_F(GameFiles, DefaultsAreOmittedOnWriteAndRestoredOnRead) {
    int level = world_add_grid_type(3, 1, 1);
    world_set_cell(level, 0, 0, 0, 36);   // NUMBER_F, default 0
    world_set_cell(level, 1, 0, 0, 584);  // EFpO_MENU_ITEM_E, three defaults
    BlockSetting s;
    memset(&s, 0, sizeof s);
    s.type = SETTING_F32;
    s.value.f32 = 0.0004f;  // equal to the default within 0.001
    block_add_setting(level, &s);
    memset(&s, 0, sizeof s);
    s.position[0] = 1;
    s.index = 2;
    s.type = SETTING_U8;
    s.value.u8 = 7;
    // Index 2 of the menu item at cell 1 is set to 7, away from its default.
    block_add_setting(level, &s);

    GameFile *f = gamefile_from_editor();
    ASSERT_EQ(f->entry_count, 1);
    ASSERT_EQ(f->entries[0].setting_count, 1);  // only the changed u8
    EXPECT_EQ(f->entries[0].settings[0].index, 2);
    EXPECT_FALSE(f->entries[0].has_model);  // a level never has one
    std::string path = temp_path("defaults");
    ASSERT_GT(gamefile_write(path.c_str(), f), 0);

    // Only the level was added, so freeing it leaves just the catalogue and the load puts the
    // level back at 597.
    block_free_type(level);
    ASSERT_EQ(gamefile_load_into_types(path.c_str()), 0);
    const BlockType &L = block_types[597];
    // One number value plus the menu item's three, all rebuilt from defaults except index 2.
    EXPECT_EQ(L.setting_count, 4);
    // The near-zero value was dropped on write, so the exact default 0 comes back.
    EXPECT_EQ(block_find_setting(597, 0, 0)->value.f32, 0.0f);
    EXPECT_STREQ(block_find_setting(597, 1, 0)->value.text, "Name");
    EXPECT_EQ(block_find_setting(597, 1, 1)->value.u8, 1);
    EXPECT_EQ(block_find_setting(597, 1, 2)->value.u8, 7);
    unlink(path.c_str());
}

TEST_F(GameFiles, FreshTypeIsWrittenAsModelOnly) {
    block_alloc_type();
    size_t size = 0;
    // The exact size check below shows the serialized form is not compressed, so offsets can be
    // read directly.
    uint8_t *raw = gamefile_serialize(gamefile_from_editor(), &size);
    // version, three empty strings, id base, count, then the entry.
    ASSERT_EQ(size, 2u + 3 + 2 + 2 + 2 + 3072);
    // Offset 9 is the first byte after the 9-byte header (2 + 3 + 2 + 2), where the entry begins.
    EXPECT_EQ(raw[9], 0x08);
    EXPECT_EQ(raw[10], 0x00);
    free(raw);
}

TEST_F(GameFiles, VersionEdges) {
    struct Case {
        int version;
        uint8_t error;
    } cases[] = {{25, 2}, {26, 0}, {27, 0}, {31, 0}, {32, 1}, {-1, 2}, {0x7FFF, 1}};
    for (const Case &c : cases) {
        Record r;
        // A one-entry body: flag byte 0, field mask GG_KIND, value 3.
        r.header(c.version, 1).u8(0).u8(GG_KIND).u8(3);
        EXPECT_EQ(read_error(packed(r.b)), c.error) << c.version;
    }
    // A raw record that would parse, but is not a zlib stream.
    Record raw;
    raw.header(31, 0);
    // Both a plain record and an empty buffer fail with 2, since the reader expects deflated
    // input.
    EXPECT_EQ(read_error(raw.b), 2);
    EXPECT_EQ(read_error({}), 2);
    uint8_t error = 0;
    EXPECT_EQ(gamefile_read("/nonexistent/file", &error), nullptr);
    EXPECT_EQ(error, 2);
}

// Once with the catalogue's tables as built, once with them empty: the conversion knows the script
// blocks by itself and writes no table, which the script compiler may be reading on another thread
// (the cloud store reads old files on its own threads).
TEST_F(GameFiles, Version26ReadsTheExtraByteAndMovesScriptTerminals) {
    Record r;
    r.header(26, 1);
    // Flag byte, field mask, kind 3, colour 7, then the extra byte this version carries.
    r.u8(GF_LOCKED | GF_GRID | GF_WIRES).u8(GG_KIND | GG_COLOUR).u8(3).u8(7).u8(0xEE);  // extra byte
    // A 2x1x1 grid holding 92 at (0,0,0) and 5 at (1,0,0).
    r.u16(2).u16(1).u16(1).u16(92).u16(5);
    // Two wires, each laid out as cell A, cell B, terminal A, terminal B, as the expectations
    // below read them.
    r.u16(2);
    // wire 1: from the script block's output to a stone block (not a script block)
    r.u16(0).u16(0).u16(0).u16(1).u16(0).u16(0).u16(15).u16(1).u16(4).u16(0).u16(0).u16(0);
    // wire 2: from a terminal of the type itself
    r.u16(WIRE_NO_CELL & 0xFFFF).u16(WIRE_NO_CELL & 0xFFFF).u16(WIRE_NO_CELL & 0xFFFF).u16(0).u16(0).u16(0);
    // Terminal A (1,2,3) belongs to the type itself; terminal B (0,0,5) lies in the script block's
    // cell and is moved.
    r.u16(1).u16(2).u16(3).u16(0).u16(0).u16(5);
    std::vector<uint8_t> file = packed(r.b);
    for (bool tables_empty : {false, true}) {
        SCOPED_TRACE(tables_empty ? "tables empty" : "tables built");
        if (tables_empty) {
            memset(script_block_flags, 0, sizeof script_block_flags);
            memset(&catalog_terminals, 0, sizeof catalog_terminals);
        }
        uint8_t error;
        GameFile *f = gamefile_read_memory(file.data(), file.size(), &error);
        ASSERT_NE(f, nullptr);
        const GameFileEntry &e = f->entries[0];
        EXPECT_EQ(e.colour, 7);
        EXPECT_EQ(e.extra_byte, 0xEE);
        // Wire 1's terminal A, in the script block's cell, moved from (15,1,4) to (14,2,3).
        EXPECT_EQ(e.wire_terminals_a[0][0], 14);
        EXPECT_EQ(e.wire_terminals_a[0][1], 2);
        EXPECT_EQ(e.wire_terminals_a[0][2], 3);
        EXPECT_EQ(e.wire_terminals_b[0][0], 0);  // stone: unchanged
        EXPECT_EQ(e.wire_terminals_b[1][0], 0);  // end B in the script block's cell: x 0 stays 0
        // With x kept, the y and z of (0,0,5) became 1 and 4.
        EXPECT_EQ(e.wire_terminals_b[1][1], 1);
        EXPECT_EQ(e.wire_terminals_b[1][2], 4);
        EXPECT_EQ(e.wire_terminals_a[1][0], 1);  // the type's own terminal: unchanged
        gamefile_free(f);
        if (tables_empty) {
            EXPECT_EQ(script_block_flags[92], 0);
            EXPECT_EQ(catalog_terminals.count[92], 0);
        }
    }
    // Rebuilds the terminal table emptied in the second pass.
    catalog_build_terminals();
}

TEST_F(GameFiles, LoadingAfterOtherTypesShiftsTheFileIds) {
    int level = world_add_grid_type(2, 1, 1);
    int block = block_alloc_type();
    world_set_cell(level, 0, 0, 0, block);
    world_set_cell(level, 1, 0, 0, 3);
    block_types[block].group_id = (int16_t)block;
    std::string path = temp_path("shift");
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);
    block_free_type(block);
    block_free_type(level);
    // Three new types take 597 to 599, so the file's ids 597 and 598 load as 600 and 601.
    for (int i = 0; i < 3; i++) block_alloc_type();  // 600 types in use
    ASSERT_EQ(gamefile_load_into_types(path.c_str()), 0);
    EXPECT_EQ(block_type_count, 602);
    EXPECT_EQ(world_cell(600, 0, 0, 0), 601);
    // Catalogue id 3 lies below the file's id base and is kept as it is.
    EXPECT_EQ(world_cell(600, 1, 0, 0), 3);
    // The group id moves along with the type it names.
    EXPECT_EQ(block_types[601].group_id, 601);
    unlink(path.c_str());
}

TEST_F(GameFiles, EditsOfClosedFiles) {
    std::string path = temp_path("edits");
    ASSERT_GT(gamefile_create_new(path.c_str(), "New Game", "Me"), 0);
    GameFile *f = gamefile_read(path.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entry_count, 0);
    EXPECT_STREQ(f->description, "A Blorvex game");
    gamefile_free(f);

    // Levels 597, 598, 599, and a block 600 placed in level 1 (598) and grouped with itself.
    int l0 = world_add_grid_type(1, 1, 1);
    int l1 = world_add_grid_type(2, 1, 1);
    int l2 = world_add_grid_type(1, 1, 1);
    int block = block_alloc_type();
    block_types[block].group_id = (int16_t)block;
    world_set_cell(l1, 0, 0, 0, block);
    world_set_cell(l1, 1, 0, 0, 1);
    (void)l0, (void)l2;
    // Saved entries: levels 597 to 599 at indexes 0 to 2, then the block 600 at index 3.
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);

    // A new level after entry 0 becomes entry 1, and every entry behind it moves up one, so the
    // block's id in level 1's grid and its own group id both become 601.
    EXPECT_EQ(gamefile_insert_level(path.c_str(), 0, 1), 1);
    f = gamefile_read(path.c_str(), nullptr);
    ASSERT_EQ(f->entry_count, 5);
    EXPECT_STREQ(f->entries[1].name, "New Level");
    EXPECT_EQ(f->entries[1].kind, 3);
    EXPECT_EQ(f->entries[2].grid[0], 601);
    // Catalogue id 1 is not shifted.
    EXPECT_EQ(f->entries[2].grid[1], 1);
    EXPECT_EQ(f->entries[4].group_id, 601);
    gamefile_free(f);

    EXPECT_EQ(gamefile_insert_level(path.c_str(), 2, 0), 1);  // a copy of level 2 after it
    // Entry 3 is the copy, and renaming cuts its name to 16 characters.
    EXPECT_GT(gamefile_rename_level(path.c_str(), 3, "A name longer than sixteen"), 0);
    f = gamefile_read(path.c_str(), nullptr);
    ASSERT_EQ(f->entry_count, 6);
    // The copy's grid names the block, now at entry 5 with id 602.
    EXPECT_EQ(f->entries[3].grid[0], 602);
    EXPECT_STREQ(f->entries[3].name, "A name longer th");
    gamefile_free(f);

    // Removing the inserted level brings the block back to entry 4 and id 601; the move then puts
    // level 1 first.
    EXPECT_GT(gamefile_remove_level(path.c_str(), 1), 0);
    EXPECT_GT(gamefile_move_level(path.c_str(), 0, 1), 0);
    // The last argument sets protection: with 2, the block entry is protected but not locked and
    // the first level is unprotected. A null author reads back empty here.
    EXPECT_GT(gamefile_update_header(path.c_str(), "Renamed", nullptr, nullptr, 2), 0);
    f = gamefile_read(path.c_str(), nullptr);
    ASSERT_EQ(f->entry_count, 5);
    EXPECT_STREQ(f->title, "Renamed");
    EXPECT_STREQ(f->author, "");
    EXPECT_EQ(f->entries[0].grid[0], 601);  // level 1 moved to the front
    EXPECT_EQ(f->entries[4].group_id, 601);
    EXPECT_FALSE(f->entries[0].is_protected);  // levels keep their protection in mode 2
    EXPECT_TRUE(f->entries[4].is_protected);
    EXPECT_FALSE(f->entries[4].locked);
    gamefile_free(f);
    // Mode 1 locks the block and protects the levels too.
    EXPECT_GT(gamefile_update_header(path.c_str(), nullptr, nullptr, nullptr, 1), 0);
    f = gamefile_read(path.c_str(), nullptr);
    EXPECT_TRUE(f->entries[4].locked);
    EXPECT_TRUE(f->entries[0].is_protected);
    gamefile_free(f);
    EXPECT_GT(gamefile_update_header(path.c_str(), nullptr, nullptr, nullptr, -1), 0);
    f = gamefile_read(path.c_str(), nullptr);
    EXPECT_TRUE(f->entries[4].is_protected);  // locked entries keep it
    EXPECT_FALSE(f->entries[0].is_protected);
    gamefile_free(f);

    // Out-of-range edits and unreadable files change nothing.
    EXPECT_EQ(gamefile_remove_level(path.c_str(), 9), 0);
    EXPECT_EQ(gamefile_move_level(path.c_str(), 4, 1), 0);
    EXPECT_EQ(gamefile_insert_level("/nonexistent/x", 0, 1), 0);
    unlink(path.c_str());
}

TEST_F(GameFiles, InsertingIsRefusedAt256Entries) {
    // The entry count reaches 256, where the test expects insertion to stop.
    for (int i = 0; i < 256; i++) world_add_grid_type(1, 1, 1);
    std::string path = temp_path("full");
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);
    EXPECT_EQ(gamefile_insert_level(path.c_str(), 0, 1), 0);
    GameFile *f = gamefile_read(path.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entry_count, 256);
    gamefile_free(f);
    unlink(path.c_str());
}

TEST_F(GameFiles, FailedWriteIsReported) {
    block_alloc_type();
    // A missing directory makes the save report 0 instead of a positive size.
    EXPECT_EQ(gamefile_save_editor("/nonexistent-dir/game"), 0);
}

TEST_F(GameFiles, SummaryFillsTheLibraryEntryAndLevelList) {
    strcpy(game_title, "Summary");
    strcpy(game_author, "Author");
    int l0 = world_add_grid_type(1, 1, 1);
    int l1 = world_add_grid_type(1, 1, 1);
    block_types[l0].colour = 7;
    strcpy(block_types[l1].name, "Second");
    int block = block_alloc_type();
    block_types[block].edit_state = EDIT_LOCKED;
    std::string path = temp_path("summary");
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);
    library_reset();
    // A library entry is created first, so the summary has a row g of game_table to fill.
    int g = library_add_entry(22, "0123456789ABCDEF");
    ASSERT_GE(g, 0);
    ASSERT_EQ(gamefile_read_summary(path.c_str(), g), 0);
    EXPECT_STREQ(game_table[g].title, "Summary");
    EXPECT_STREQ(game_table[g].author, "Author");
    EXPECT_EQ(game_table[g].protection, 2);  // a protected block, no protected level
    // Here the game's colour matches level 0's, 7.
    EXPECT_EQ(game_table[g].colour, 7);
    ASSERT_EQ(level_count, 2);
    EXPECT_STREQ(level_list[0].name, "New Level");  // the default name is not stored
    EXPECT_STREQ(level_list[1].name, "Second");
    // The second level's colour was never set and reads as 26.
    EXPECT_EQ(level_list[1].colour, 26);

    EXPECT_GT(gamefile_update_header(path.c_str(), nullptr, nullptr, nullptr, 1), 0);
    ASSERT_EQ(gamefile_read_summary(path.c_str(), g), 0);
    // After mode 1 the summary sees protection 1.
    EXPECT_EQ(game_table[g].protection, 1);
    EXPECT_EQ(gamefile_read_summary("/nonexistent", g), 2);
    EXPECT_EQ(level_count, 2);  // a failed read changes nothing
    unlink(path.c_str());

    // An empty game gives no levels and protection 3.
    ASSERT_GT(gamefile_create_new(path.c_str(), "Empty", "Me"), 0);
    ASSERT_EQ(gamefile_read_summary(path.c_str(), g), 0);
    EXPECT_EQ(level_count, 0);
    EXPECT_EQ(game_table[g].protection, 3);
    unlink(path.c_str());
}

TEST_F(GameFiles, UndoImagesRoundTripThroughMemory) {
    int level = world_add_grid_type(2, 1, 1);
    int block = block_alloc_type();
    world_set_cell(level, 0, 0, 0, block);
    strcpy(block_types[block].name, "Mine");
    size_t size = 0;
    // The whole editor state as one buffer.
    uint8_t *image = gamefile_save_to_memory(&size);
    ASSERT_NE(image, nullptr);
    // 0x78 is the usual first byte of a zlib stream, so the image is compressed.
    EXPECT_EQ(image[0], 0x78);
    while (block_type_count > 597) block_free_type(block_type_count - 1);
    ASSERT_EQ(gamefile_load_from_memory(image, size), 0);
    EXPECT_EQ(block_type_count, 599);
    EXPECT_EQ(world_cell(597, 0, 0, 0), 598);
    EXPECT_STREQ(block_types[598].name, "Mine");
    // Half an image fails with 2 and leaves the types loaded before untouched.
    EXPECT_EQ(gamefile_load_from_memory(image, size / 2), 2);
    EXPECT_EQ(block_type_count, 599);
    free(image);
}

TEST_F(GameFiles, OnlyLoadingAGameSetsItsVersion) {
    Record r;
    // A one-entry game at version 27.
    r.header(27, 1).u8(0).u8(GG_KIND).u8(3);
    std::vector<uint8_t> file = packed(r.b);
    std::string path = temp_path("version27");
    ASSERT_EQ(util_write_file(path.c_str(), file.data(), file.size()), 1);
    library_reset();
    int g = library_add_entry(22, "0123456789ABCDEF");
    ASSERT_GE(g, 0);

    // Reading a summary, reading for an edit, and the catalogue's block models leave it alone.
    game_file_version = 31;
    ASSERT_EQ(gamefile_read_summary(path.c_str(), g), 0);
    EXPECT_EQ(game_file_version, 31);
    uint8_t error = 9;
    GameFile *f = gamefile_read(path.c_str(), &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->version, 27);
    gamefile_free(f);
    EXPECT_EQ(game_file_version, 31);
    // Editing a closed file does not touch the global either.
    EXPECT_GT(gamefile_rename_level(path.c_str(), 0, "Renamed"), 0);
    EXPECT_EQ(game_file_version, 31);
    world_clear_registry();
    catalog_free();
    // Set to 27, so a build that reset it would show.
    game_file_version = 27;
    ASSERT_TRUE(catalog_build());
    EXPECT_EQ(game_file_version, 27);

    // Loading it for play or edit does. The rename above rewrote it at the current version.
    ASSERT_EQ(gamefile_load_into_types(path.c_str()), 0);
    EXPECT_EQ(game_file_version, 31);
    // Writing the original bytes back returns the file to version 27.
    ASSERT_EQ(util_write_file(path.c_str(), file.data(), file.size()), 1);
    ASSERT_EQ(gamefile_load_into_types(path.c_str()), 0);
    EXPECT_EQ(game_file_version, 27);
    // A failed load keeps the last loaded version.
    EXPECT_EQ(gamefile_load_into_types("/nonexistent/file"), 2);
    EXPECT_EQ(game_file_version, 27);
    unlink(path.c_str());
}

// What each level can score comes from its Set Score blocks, through the own blocks placed in it
// at any depth; a stored kind counts only at a Set Score cell, and a block that holds itself ends.
TEST(GamefileScoreKinds, EachLevelGetsTheKindsItsBlocksCanSet) {
    const uint16_t SET = CATALOG_SET_SCORE_ID, STONE = 1;
    const uint8_t BLOCK = BLOCK_KIND_NORMAL, LEVEL = BLOCK_KIND_LEVEL;
    // Each row gives a kind, a grid of cells and pairs read here as (cell, stored kind);
    // score_game_own(n) places the block of row n.
    GameFile *f = score_game({
        {LEVEL, {SET, 0}, {}},                           // level 0: the default kind
        {LEVEL, {STONE, SET}, {{1, 4}}},                 // level 1: a fastest time
        {BLOCK, {SET, SET}, {{0, 5}}},                   // a block: a longest time and the default
        {LEVEL, {score_game_own(2), STONE}, {}},         // level 2: only through the block
        {LEVEL, {STONE}, {{0, 3}, {7, 3}}},              // level 3: kinds at no Set Score count nothing
        {BLOCK, {score_game_own(5), SET}, {{1, 3}}},     // a block that holds itself
        {LEVEL, {score_game_own(5), score_game_own(5)}, {}},  // level 4
        {LEVEL, {}, {}},                                 // level 5: no grid at all
        {LEVEL, {SET, SET}, {{0, 4}, {0, 2}, {1, 4}}},   // level 6: one stored kind per cell
    });
    uint8_t masks[8] = {};
    // Seven level rows give seven masks, and the return is that level count.
    ASSERT_EQ(gamefile_level_score_kinds(f, masks, 8), 7);
    // Level 0's Set Score has no stored kind and gives bit 2; level 6 stores 4 and then 2 at cell
    // 0 and 4 at cell 1, yet only bit 4 is set.
    const uint8_t expected[] = {1 << 2, 1 << 4, 1 << 5 | 1 << 2, 0, 1 << 3, 0, 1 << 4};
    for (int level = 0; level < 7; level++) EXPECT_EQ(masks[level], expected[level]) << "level " << level;
    uint8_t first[2] = {};
    EXPECT_EQ(gamefile_level_score_kinds(f, first, 2), 7) << "a smaller capacity fills what it holds";
    // The second mask is still level 1's, 1 << 4.
    EXPECT_EQ(first[1], 1 << 4);
    gamefile_free(f);
}
