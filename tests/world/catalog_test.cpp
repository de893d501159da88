/*
 * Builds the real catalog from the block model files in the build's asset folder and checks the
 * 597 types it yields. The checks cover names, groups and cell offsets, stock edit state,
 * script-block flags, terminal names and positions, and default settings. The fixture clears the
 * registry and sets the bundle folder before each test, and frees the catalog and sets the folder
 * again afterwards. copy_models makes a temporary copy of the models with one file missing or
 * swapped, to show that a failed build still puts every id in its place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/shell/ios.h"
#include "engine/util.h"
#include "world/catalog.h"
#include "world/gamefile.h"
#include "world_fixture.h"
#include "temp_folder.h"

class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        world_clear_registry();
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    }
    void TearDown() override {
        catalog_free();
        world_clear_registry();
        // The folder is reset here too because the failure test points the bundle folder at a
        // temporary copy.
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    }
};

TEST_F(Catalog, BuildsAll597TypesInTheirPlaces) {
    ASSERT_TRUE(catalog_build());
    EXPECT_EQ(block_type_count, 597);
    EXPECT_STREQ(block_types[596].name, "IO");
    EXPECT_STREQ(block_types[36].name, "NUMBER_F");
    EXPECT_STREQ(block_types[37].name, "NUMBER_F1");
    // Block 36 spans several cells: its cells form a group led by 36, and 37 is the cell one step
    // along x.
    EXPECT_EQ(block_types[36].group_id, 36);
    EXPECT_EQ(block_types[37].group_id, 36);
    EXPECT_EQ(block_types[37].cell_offset[0], 1);
    EXPECT_EQ(block_types[1].group_id, -1);
    EXPECT_EQ(catalog_setting_count(1), 0);
    EXPECT_STREQ(block_types[1].name, "STONE_BLOCK");
    for (int id = 0; id < 597; id++) {
        const BlockType &t = block_types[id];
        EXPECT_EQ(t.edit_state, EDIT_STOCK) << id;
        // Each type's name is its model name cut to 16 characters.
        EXPECT_EQ(std::string(t.name), std::string(catalog_model_name(id)).substr(0, 16)) << id;
        EXPECT_NE(t.kind, BLOCK_KIND_LEVEL) << id;
        EXPECT_LE(t.region_count, 127) << id;
        // Every cell of a block with more than one cell belongs to the group led by the block's
        // first id.
        int first = catalog_block_first_id(id);
        if (catalog_cell_count(first) > 1) {
            EXPECT_EQ(t.group_id, first) << id;
        }
    }
}

TEST_F(Catalog, ScriptBlocksAndTheirTerminals) {
    ASSERT_TRUE(catalog_build());
    int flagged = 0;
    for (int id = 0; id < 597; id++) {
        flagged += script_block_flags[id];
        EXPECT_EQ(catalog_is_script_block(id), script_block_flags[id]) << id;
    }
    EXPECT_EQ(flagged, 134);
    // Ids outside 0..596 are never script blocks.
    EXPECT_FALSE(catalog_is_script_block(-1));
    EXPECT_FALSE(catalog_is_script_block(597));
    EXPECT_TRUE(script_block_flags[92]);
    EXPECT_FALSE(script_block_flags[93]);
    EXPECT_FALSE(script_block_flags[15]);

    // Terminal positions are in voxels of the whole block: (14, 1, 11) is terminal 2 of block 92
    // and matches nothing in block 93.
    int16_t p[3] = {14, 1, 11};
    EXPECT_EQ(catalog_find_terminal(92, p), 2);
    EXPECT_STREQ(catalog_terminals.name[92][2], "Num1 + Num2");
    EXPECT_EQ(catalog_find_terminal(93, p), -1);
    EXPECT_STREQ(catalog_terminals.name[417][2], "Tru1 | Tru2");
    EXPECT_STREQ(catalog_terminals.name[455][1], "|Num|");

    // Terminal declarations in the settings, inputs first, "After" last.
    const BlockType &touch = block_types[242];
    const char *names[] = {"Before", "Touched", "Screen X", "Screen Y", "After"};
    const int types[] = {7, 7, 8, 8, 7};
    int found = 0;
    for (int i = 0; i < touch.setting_count; i++) {
        const BlockSetting &s = touch.settings[i];
        // Settings of type 7 and above are terminal declarations; the others are values and are
        // skipped.
        if (s.type < 7) continue;
        ASSERT_LT(found, 5);
        EXPECT_EQ(s.type, types[found]);
        EXPECT_STREQ(s.value.text, names[found]);
        found++;
    }
    EXPECT_EQ(found, 5);
    // 15 characters fit the value with their terminator.
    EXPECT_STREQ(catalog_terminals.name[457][2], "Base ^ Exponent");
    const int16_t before[3] = {3, 1, 8 * 3 - 2}, after[3] = {3, 1, 0};
    EXPECT_EQ(catalog_find_terminal(242, before), 0);
    EXPECT_EQ(catalog_find_terminal(242, after), 4);

    // Every script block shows a bump at each of its terminals.
    for (int id = 0; id < 597; id++) {
        if (!script_block_flags[id]) continue;
        for (int i = 0; i < catalog_terminals.count[id]; i++) {
            const int16_t *q = catalog_terminals.position[id][i];
            // Each cell spans 8 voxels, x steps the id by one and z by two. So (14, 1, 11) in
            // block 92 lies in cell 92 + 1 + 2 = 95, at local voxel (6, 1, 3).
            int cell = id + (q[0] / 8) + 2 * (q[2] / 8);
            const BlockType &t = block_types[cell];
            ASSERT_NE(t.model, nullptr) << id;
            // Face 0 of the cell's model is indexed x + 8y + 64z within the cell.
            EXPECT_NE(t.model->faces[0][(q[0] % 8) + 8 * q[1] + 64 * (q[2] % 8)], 0) << catalog_model_name(id) << " " << i;
        }
    }
}

TEST_F(Catalog, DefaultSettings) {
    ASSERT_TRUE(catalog_build());
    // catalog_setting returns null past a block's last setting or for an id outside the catalog,
    // and catalog_setting_count returns 0 for such ids.
    const BlockSetting *s = catalog_setting(36, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, SETTING_F32);
    EXPECT_EQ(s->value.f32, 0.0f);
    EXPECT_EQ(catalog_setting(36, 1), nullptr);
    EXPECT_EQ(catalog_setting(597, 0), nullptr);
    EXPECT_EQ(catalog_setting_count(600), 0);
    EXPECT_EQ(catalog_setting_count(584), 3);
    EXPECT_STREQ(catalog_setting(584, 0)->value.text, "Name");
    EXPECT_EQ(catalog_setting(584, 2)->value.u8, 1);
    EXPECT_EQ(catalog_setting(264, 1)->type, SETTING_U16);
    EXPECT_STREQ(catalog_setting(438, 0)->value.text, "Con");
    EXPECT_EQ(catalog_setting(260, 0)->value.u8, 2);
}

// A resource folder holding every model but with one file changed.
static std::string copy_models(const char *name, const char *replacement) {
    std::string dir = temp_folder_until_exit("catalog");
    // An empty name means no temporary folder was made, and the caller receives the empty string.
    if (dir.empty()) return dir;
    util_make_dir((dir + "/blocks").c_str());
    for (int id = 0; id < 597; id++) {
        // Only ids with cells have a model file; the others are skipped.
        if (!catalog_cell_count(id)) continue;
        std::string model = catalog_model_name(id);
        std::string from = std::string(BLORVEX_BUILD_DIR "/assets/blocks/") + model;
        if (model == name) {
            // A null replacement leaves the model missing; otherwise another block's file is
            // copied under this block's name.
            if (!replacement) continue;
            from = std::string(BLORVEX_BUILD_DIR "/assets/blocks/") + replacement;
        }
        util_copy_file(from.c_str(), (dir + "/blocks/" + model).c_str());
    }
    return dir;
}

// A missing STONE_BLOCK, ARCH swapped for DIRT, and GRASS_A swapped for ARCH must each make
// catalog_build fail. Even then the count stays at 597 and the later ids keep their names.
TEST_F(Catalog, MissingOrShortModelFailsLoudlyAndKeepsLaterIds) {
    struct Case {
        const char *name, *replacement;
    } cases[] = {{"STONE_BLOCK", nullptr}, {"ARCH", "DIRT"}, {"GRASS_A", "ARCH"}};
    for (const Case &c : cases) {
        world_clear_registry();
        std::string dir = copy_models(c.name, c.replacement);
        ios_set_bundle_folder(dir.c_str());
        EXPECT_FALSE(catalog_build()) << c.name;
        EXPECT_EQ(block_type_count, 597) << c.name;
        EXPECT_STREQ(block_types[2].name, "BRICKS") << c.name;
        EXPECT_STREQ(block_types[388].name, "OBSTACLE") << c.name;
        EXPECT_STREQ(block_types[596].name, "IO") << c.name;
        catalog_free();
    }
}
