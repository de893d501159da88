// Game files come from other players: whatever the bytes, the reader refuses what it cannot
// trust, never crashes, and a refused file changes nothing.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/session.h"
#include "world/catalog.h"
#include "world/gamefile.h"
#include "world_fixture.h"

namespace {

// Builds an uncompressed game-file record byte by byte; each call appends and returns the record,
// so calls chain.
struct Record {
    std::vector<uint8_t> b;
    Record &u8(int v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    // Little-endian: 597 (0x0255) is written as 0x55 then 0x02. Negative values wrap: -2 becomes
    // 0xFE, 0xFF, i.e. 65534.
    Record &u16(int v) { return u8(v & 255).u8((v >> 8) & 255); }
    // One length byte, then the letters, so a text here must stay at or under 255 letters.
    Record &text(const std::string &s) {
        u8((int)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // The three texts are the title, author and description. The base is the id of the first
    // entry, with the following entries taking the ids after it; with the catalogue loaded, 597 is
    // accepted and 596 and 598 are refused.
    Record &header(int entries, int base = 597) { return u16(31).text("T").text("A").text("D").u16(base).u16(entries); }
    // A grid entry of kind 3 with three axis sizes, followed by one cell per value given. The
    // sizes and the cell count are written exactly as passed, so a test can state a size that the
    // cells do not fill.
    Record &level(int sx, int sy, int sz, std::vector<int> cells) {
        u8(GF_GRID).u8(GG_KIND).u8(3).u16(sx).u16(sy).u16(sz);
        for (int c : cells) u16(c);
        return *this;
    }
    // An entry whose two flag bytes are both zero.
    Record &plain() { return u8(0).u8(0); }
};

// The reader takes a zlib stream, so each raw record is deflated at level 9 first. The buffer
// util_deflate returns is freed here once it has been copied.
std::vector<uint8_t> packed(const std::vector<uint8_t> &raw) {
    size_t n = 0;
    uint8_t *p = util_deflate(raw.data(), raw.size(), 9, &n);
    std::vector<uint8_t> out(p, p + n);
    free(p);
    return out;
}

class HostileFiles : public ::testing::Test {
protected:
    // The catalogue fills the built-in slots, so the first entry of a loaded file lands at id 597.
    // game_title gets a marker that a refused load must leave in place.
    void SetUp() override {
        world_clear_registry();
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
        ASSERT_TRUE(catalog_build());
        strcpy(game_title, "Open game");
    }
    void TearDown() override {
        world_clear_registry();
        catalog_free();
        world_clear_registry();
    }
    // Loads the record and expects a refusal that leaves the registry and header alone.
    void expect_refused(const std::vector<uint8_t> &raw, const char *what) {
        int count = block_type_count;
        std::vector<uint8_t> file = packed(raw);
        EXPECT_EQ(gamefile_load_from_memory(file.data(), file.size()), GAMEFILE_UNREADABLE) << what;
        EXPECT_EQ(block_type_count, count) << what;
        EXPECT_STREQ(game_title, "Open game") << what;
    }
};

}  // namespace

TEST_F(HostileFiles, StructuralLiesAreRefused) {
    struct Case {
        const char *what;
        Record r;
    };
    std::vector<Case> cases;
    // The returned reference is used only in the statement that adds it, because the next
    // push_back may reallocate cases and leave older references dangling.
    auto add = [&](const char *what) -> Record & {
        cases.push_back({what, Record()});
        return cases.back().r;
    };
    add("id base 596").header(1, 596).plain();
    add("id base 598").header(1, 598).plain();
    {
        // One entry more than 256.
        Record &r = add("257 entries").header(257);
        for (int i = 0; i < 257; i++) r.plain();
    }
    add("grid holds itself").header(1).level(1, 1, 1, {597});
    // A cycle: 597 holds 598, 598 holds 599, and 599 holds 597.
    add("grid holds itself through two others")
        .header(3)
        .level(1, 1, 1, {598})
        .level(1, 1, 1, {599})
        .level(2, 1, 1, {1, 597});
    add("grid names a missing entry").header(1).level(1, 1, 1, {598});
    add("grid of size 0").header(1).level(0, 1, 1, {});
    add("grid of negative size").header(1).level(-2, 1, 1, {});
    add("grid axis too long").header(1).level(GAMEFILE_MAX_GRID_AXIS + 1, 1, 1, {});
    // 512 on each axis, so the cell count is too large even before any cell is read.
    add("grid with too many cells").header(1).level(512, 512, 512, {});
    // Says 1000 cells but gives only 3.
    add("grid larger than the file").header(1).level(10, 10, 10, {1, 2, 3});
    add("kind 4").header(1).u8(0).u8(GG_KIND).u8(4);
    add("unknown flag bits").header(1).u8(0).u8(0x20);
    add("collider 3").header(1).u8(GF_COLLIDER).u8(0).u8(3);
    add("group offset beyond 4 cells").header(1).u8(GF_GROUP).u8(0).u16(597).u8(4).u8(0).u8(0);
    add("group leader missing").header(1).u8(GF_GROUP).u8(0).u16(700).u8(0).u8(0).u8(0);
    add("group leader that leads another group")
        .header(2)
        .u8(GF_GROUP).u8(0).u16(598).u8(0).u8(0).u8(0)
        .u8(0).u8(0);
    add("built-in leader of no group").header(1).u8(GF_GROUP).u8(0).u16(1).u8(0).u8(0).u8(0);
    add("two cells of one group at one offset")
        .header(2)
        .u8(GF_GROUP).u8(0).u16(597).u8(0).u8(0).u8(0)
        .u8(GF_GROUP).u8(0).u16(597).u8(0).u8(0).u8(0);
    add("group that does not start at 0")
        .header(2)
        .u8(GF_GROUP).u8(0).u16(597).u8(1).u8(0).u8(0)
        .u8(GF_GROUP).u8(0).u16(597).u8(2).u8(1).u8(0);
    add("single cell group at an offset").header(1).u8(GF_GROUP).u8(0).u16(597).u8(0).u8(0).u8(3);
    {
        Record &r = add("setting type 0").header(1);
        r.u8(GF_GRID | GF_SETTINGS).u8(GG_KIND).u8(3).u16(1).u16(1).u16(1).u16(36);
        r.u16(1).u8(0).u8(0).u16(0).u16(0).u16(0).u8(0);
    }
    {
        Record &r = add("setting type 21").header(1);
        r.u8(GF_GRID | GF_SETTINGS).u8(GG_KIND).u8(3).u16(1).u16(1).u16(1).u16(36);
        r.u16(1).u8(0).u8(21).u16(0).u16(0).u16(0).u8(0);
    }
    {
        Record &r = add("setting count beyond the data").header(1);
        r.u8(GF_SETTINGS).u8(GG_KIND).u8(3).u16(65535).u8(0).u8(1);
    }
    {
        Record &r = add("wire end outside the grid").header(1);
        r.u8(GF_GRID | GF_WIRES).u8(GG_KIND).u8(3).u16(1).u16(1).u16(1).u16(36);
        r.u16(1);
        for (int v : {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}) r.u16(v);
    }
    {
        Record &r = add("wire without a grid").header(1);
        r.u8(GF_WIRES).u8(GG_KIND).u8(3).u16(1);
        for (int v : {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) r.u16(v);
    }
    {
        // 256 voxels on a checkerboard: no two touch, so 256 regions.
        Record &r = add("model of 256 regions").header(1);
        r.u8(GF_MODEL).u8(0);
        for (int face = 0; face < 6; face++)
            for (int i = 0; i < 512; i++) r.u8((((i & 7) + ((i >> 3) & 7) + (i >> 6)) % 2) ? 5 : 0);
    }
    {
        // A model cut into 128 single voxels by face flags.
        Record &r = add("model of 128 flagged regions").header(1);
        r.u8(GF_MODEL).u8(0);
        for (int face = 0; face < 6; face++)
            for (int i = 0; i < 512; i++) r.u8(i < 128 ? 0x85 : 0);
    }
    {
        // The header promises two entries, but the second stops one byte into its model.
        Record &r = add("model cut short").header(2).plain();
        r.u8(GF_MODEL).u8(0).u8(1);
    }
    add("trailing nothing: entry count says 1").header(1);
    for (Case &c : cases) expect_refused(c.r.b, c.what);
}

// Entry 597 is a coloured level grid holding 598; entry 598 is a coloured model of 6 x 512 voxel
// bytes.
TEST_F(HostileFiles, EveryColourByteIsAccepted) {
    // The colour of a block and of a level is kept as it stands; its readers clamp it.
    for (int colour : {0, 33, 34, 40, 60, 101, 127, 200, 255}) {
        SCOPED_TRACE(colour);
        Record r;
        r.header(2).u8(GF_GRID).u8(GG_KIND | GG_COLOUR).u8(3).u8(colour).u16(1).u16(1).u16(1).u16(598);
        r.u8(GF_MODEL).u8(GG_COLOUR).u8(colour);
        for (int i = 0; i < 3072; i++) r.u8(i < 512 && i % 9 == 0 ? 5 : 0);
        std::vector<uint8_t> file = packed(r.b);
        int count = block_type_count;
        ASSERT_EQ(gamefile_load_from_memory(file.data(), file.size()), 0);
        ASSERT_EQ(block_type_count, count + 2);
        EXPECT_EQ(block_types[count].colour, colour);
        EXPECT_EQ(block_types[count + 1].colour, colour);
        // Freed highest id first, so the next colour loads into the same two ids.
        block_free_type(count + 1);
        block_free_type(count);
    }
}

// Each f32 is written as its low 16 bits, then its high 16 bits. NaN must become 0, and the
// infinities FLT_MAX and -FLT_MAX; the finite 1 stays as it is.
TEST_F(HostileFiles, NumbersThatAreNotFiniteAreClamped) {
    Record r;
    r.header(1).u8(GF_GRID | GF_SETTINGS).u8(GG_KIND).u8(3).u16(1).u16(1).u16(1).u16(0);
    r.u16(2);
    r.u8(0).u8(SETTING_F32).u16(0).u16(0).u16(0).u16(0).u16(0x7FC0);  // NaN
    r.u8(1).u8(SETTING_VEC3).u16(0).u16(0).u16(0);
    r.u16(0).u16(0x7F80).u16(0).u16(0xFF80).u16(0).u16(0x3F80);  // +inf, -inf, 1
    std::vector<uint8_t> file = packed(r.b);
    ASSERT_EQ(gamefile_load_from_memory(file.data(), file.size()), 0);
    const BlockType &L = block_types[597];
    ASSERT_EQ(L.setting_count, 2);
    EXPECT_EQ(L.settings[0].value.f32, 0.0f);
    EXPECT_EQ(L.settings[1].value.vec3[0], FLT_MAX);
    EXPECT_EQ(L.settings[1].value.vec3[1], -FLT_MAX);
    EXPECT_EQ(L.settings[1].value.vec3[2], 1.0f);
}

// Three cells of group 597, at offsets (0,0,0), (1,0,0) and (0,3,2); the third is not next to the
// others, yet the file is accepted.
TEST_F(HostileFiles, GroupCellsApartFromZeroAreAccepted) {
    Record r;
    r.header(3);
    r.u8(GF_GROUP).u8(0).u16(597).u8(0).u8(0).u8(0);
    r.u8(GF_GROUP).u8(0).u16(597).u8(1).u8(0).u8(0);
    r.u8(GF_GROUP).u8(0).u16(597).u8(0).u8(3).u8(2);
    std::vector<uint8_t> file = packed(r.b);
    ASSERT_EQ(gamefile_load_from_memory(file.data(), file.size()), 0);
    EXPECT_EQ(block_types[599].cell_offset[1], 3);
    EXPECT_EQ(block_types[599].group_id, 597);
}

// One region fewer than the refused 128-region case; the single entry takes id 597, giving 598
// types.
TEST_F(HostileFiles, ModelWith127RegionsIsAccepted) {
    Record r;
    r.header(1).u8(GF_MODEL).u8(0);
    for (int face = 0; face < 6; face++)
        for (int i = 0; i < 512; i++) r.u8(i < 127 ? 0x85 : 0);
    std::vector<uint8_t> file = packed(r.b);
    EXPECT_EQ(gamefile_load_from_memory(file.data(), file.size()), 0);
    EXPECT_EQ(block_type_count, 598);
}

// Uses grids, models, groups, colliders, names, legacy fields, a text setting and a wire, so that
// truncation reaches every section of the reader.
TEST_F(HostileFiles, EveryTruncationIsRefused) {
    Record r;
    r.header(3).level(2, 1, 1, {598, 92});
    r.u8(GF_MODEL | GF_GROUP | GF_COLLIDER).u8(GG_NAME | GG_KIND | GG_COLOUR).u8(1).text("Cell").u8(20).u8(2);
    r.u16(598).u8(0).u8(0).u8(0);
    for (int i = 0; i < 3072; i++) r.u8(i % 7 == 0 ? 9 : 0);
    r.u8(GF_SETTINGS | GF_WIRES).u8(GG_LEGACY_BYTE | GG_LEGACY_WORD).u8(1).u16(0).u16(0);
    r.u16(1).u8(0).u8(6).u16(0).u16(0).u16(0).text("text");
    r.u16(1);
    for (int v = 0; v < 12; v++) r.u16(WIRE_NO_CELL);
    std::vector<uint8_t> whole = packed(r.b);
    uint8_t error = 9;
    GameFile *f = gamefile_read_memory(whole.data(), whole.size(), &error);
    ASSERT_NE(f, nullptr) << (int)error;
    gamefile_free(f);
    // Every prefix shorter than the whole record, starting from the empty one, is packed into a
    // valid stream, so each refusal comes from the record's layout rather than from zlib.
    for (size_t n = 0; n < r.b.size(); n++) {
        std::vector<uint8_t> cut(r.b.begin(), r.b.begin() + (long)n);
        std::vector<uint8_t> file = packed(cut);
        f = gamefile_read_memory(file.data(), file.size(), &error);
        EXPECT_EQ(f, nullptr) << "cut at " << n;
        gamefile_free(f);
    }
    // Cutting the zlib stream itself.
    for (size_t n = 0; n < whole.size(); n += 7) {
        f = gamefile_read_memory(whole.data(), n, &error);
        EXPECT_EQ(f, nullptr) << "stream cut at " << n;
        gamefile_free(f);
    }
}

TEST_F(HostileFiles, InflatedSizeIsCapped) {
    std::vector<uint8_t> raw;
    Record r;
    r.header(0);
    raw = r.b;
    // The zero padding pushes the inflated size past GAMEFILE_MAX_INFLATED. It deflates to under 1
    // MiB, so only the inflated size can trigger the refusal.
    raw.resize(GAMEFILE_MAX_INFLATED + 16, 0);
    std::vector<uint8_t> file = packed(raw);
    EXPECT_LT(file.size(), 1u << 20);
    uint8_t error = 0;
    EXPECT_EQ(gamefile_read_memory(file.data(), file.size(), &error), nullptr);
    EXPECT_EQ(error, GAMEFILE_UNREADABLE);
}

TEST_F(HostileFiles, LongTextsAreCut) {
    // Every text is 255 letters, the most a length byte allows.
    std::string long_text(255, 'x');
    Record r;
    r.u16(31).text(long_text).text(long_text).text(long_text).u16(597).u16(1);
    r.u8(GF_GRID | GF_SETTINGS).u8(GG_KIND | GG_NAME).u8(3).text(long_text).u16(1).u16(1).u16(1).u16(15);
    r.u16(2).u8(0).u8(6).u16(0).u16(0).u16(0).text(long_text);
    r.u8(0).u8(12).u16(5).u16(5).u16(5).text(long_text);
    std::vector<uint8_t> file = packed(r.b);
    ASSERT_EQ(gamefile_load_from_memory(file.data(), file.size()), 0);
    // Title and author are cut to 16 letters, the description to 140, the block name to 16 and
    // each setting text to 15.
    EXPECT_EQ(strlen(game_title), 16u);
    EXPECT_EQ(strlen(game_author), 16u);
    EXPECT_EQ(strlen(game_description), 140u);
    const BlockType &L = block_types[597];
    EXPECT_EQ(L.name_length, 16);
    EXPECT_EQ(strlen(L.name), 16u);
    ASSERT_EQ(L.setting_count, 2);
    EXPECT_EQ(strlen(L.settings[0].value.text), 15u);
    EXPECT_EQ(strlen(L.settings[1].value.text), 15u);
}

TEST_F(HostileFiles, FileThatDoesNotFitTheSlotsChangesNothing) {
    while (block_type_count < BLOCK_TYPE_SLOTS - 2) block_alloc_type();
    Record r;
    r.header(3).plain().plain().plain();
    // Three entries need three slots, so the whole file is refused before any slot is taken.
    expect_refused(r.b, "three entries with two slots left");
    Record fits;
    fits.header(2).plain().plain();
    std::vector<uint8_t> file = packed(fits.b);
    EXPECT_EQ(gamefile_load_from_memory(file.data(), file.size()), 0);
    // Two entries fill the last two slots exactly.
    EXPECT_EQ(block_type_count, BLOCK_TYPE_SLOTS);
}
