// Editor meshes: the ground, the opened block's floor slab and the selection outline beams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/editmesh.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/world_fixture.h"

namespace {

class EditMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        blockmesh_gl_enabled = 0;
        world_clear_registry();
        for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) block_alloc_type();
        mesh_builder.count = depth_builder.count = 0;
        editmesh_init();
    }
    void TearDown() override {
        editmesh_free();
        free(editor_selection.mask);
        editor_selection.mask = nullptr;
        editor_selection.target_type = -1;
        editor_zoom.block = nullptr;
        world_clear_registry();
        blockmesh_gl_enabled = 1;
    }
    // Selects the given cells of a fresh 4 x 4 x 4 grid filled with blocks; returns the beams.
    int outline(std::initializer_list<std::array<int, 3>> cells) {
        int grid = world_add_grid_type(4, 4, 4);
        for (int i = 0; i < 64; i++) block_types[grid].grid[i] = 1;
        editor_selection.target_type = grid;
        free(editor_selection.mask);
        editor_selection.mask = (uint8_t *)calloc(64, 1);
        for (auto &c : cells) editor_selection.mask[c[0] + 4 * (c[1] + 4 * c[2])] = 1;
        mesh_builder.count = 0;
        blockmesh_build_outline(grid, 0);
        int triangles = mesh_builder.count / LitBuilder::triangle_floats;
        EXPECT_EQ(triangles % 12, 0);
        return triangles / 12;
    }
};

TEST_F(EditMeshTest, OutlineBeamsFollowTheSelectionsOuterEdges) {
    EXPECT_EQ(outline({{1, 1, 1}}), 12);
    EXPECT_EQ(outline({{1, 1, 1}, {2, 1, 1}}), 16);  // the shared face's four edges are left out
    EXPECT_EQ(outline({{1, 1, 1}, {2, 1, 1}, {1, 1, 2}, {2, 1, 2}}), 20);
    // Two cells touching only along an edge: that edge has count two and is not drawn.
    EXPECT_EQ(outline({{1, 1, 1}, {2, 2, 1}}), 22);
}

TEST_F(EditMeshTest, SingleCellBeamsAreThinAndSpanTheEdge) {
    ASSERT_EQ(outline({{0, 0, 0}}), 12);
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int v = 0; v < mesh_builder.count / 9; v++) {
        const float *p = mesh_builder.data + 9 * v;
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
        EXPECT_FLOAT_EQ(p[4], 1);  // normal up
        EXPECT_FLOAT_EQ(p[8], 1);  // light
    }
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(lo[a], -0.025f, 1e-6);
        EXPECT_NEAR(hi[a], 1.025f, 1e-6);
    }
    mesh_builder.count = 0;
}

TEST_F(EditMeshTest, GroundSpansSixtyFourUnitsInTheLevelColour) {
    editmesh_build_ground(3);
    EXPECT_EQ(ground_mesh.lit_count, 16 * 16 * 6);
    EXPECT_EQ(ground_mesh.depth_count, 0);
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (int v = 0; v < ground_mesh.lit_count; v++) {
        const float *p = ground_mesh.lit_copy + 9 * v;
        lo = std::min(lo, p[0]);
        hi = std::max(hi, p[2]);
        EXPECT_FLOAT_EQ(p[1], 0);
        EXPECT_TRUE(p[6] == 65 / 2048.0f || p[6] == 66 / 2048.0f);
    }
    EXPECT_FLOAT_EQ(lo, -32);
    EXPECT_FLOAT_EQ(hi, 32);
}

TEST_F(EditMeshTest, OpenedBlockFloorIsInsetByAnEighth) {
    int block = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    editor_zoom.block = &block_types[block];
    for (int k = 0; k < 4; k++) editor_zoom.margins[k] = 1;
    editmesh_build_selection();
    // Depth vertices are the top cells only: 3 x 3 quads.
    EXPECT_EQ(editor_mesh.depth_count, 9 * 6);
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (int v = 0; v < editor_mesh.depth_count; v++) {
        lo = std::min(lo, editor_mesh.depth_copy[3 * v]);
        hi = std::max(hi, editor_mesh.depth_copy[3 * v]);
    }
    EXPECT_FLOAT_EQ(lo, -7 / 8.0f);
    EXPECT_FLOAT_EQ(hi, 15 / 8.0f);
    // Cells, eight frame quads, four sides and the bottom.
    EXPECT_EQ(editor_mesh.lit_count, (9 + 8 + 5) * 6);
    float all_lo = FLT_MAX, all_hi = -FLT_MAX, bottom = 0;
    for (int v = 0; v < editor_mesh.lit_count; v++) {
        const float *p = editor_mesh.lit_copy + 9 * v;
        all_lo = std::min(all_lo, p[2]);
        all_hi = std::max(all_hi, p[2]);
        bottom = std::min(bottom, p[1]);
    }
    EXPECT_FLOAT_EQ(all_lo, -1);
    EXPECT_FLOAT_EQ(all_hi, 2);
    EXPECT_FLOAT_EQ(bottom, -1 / 8.0f);
}

TEST_F(EditMeshTest, OpenedBlockFloorTakesAnyLevelColourByte) {
    // A level colour beyond the palette comes from a game file; the floor still samples the
    // palette strip inside the atlas.
    int level = world_add_grid_type(1, 1, 1);
    int block = world_add_grid_type(1, 1, 1, BLOCK_KIND_NORMAL);
    editor_zoom.block = &block_types[block];
    for (int k = 0; k < 4; k++) editor_zoom.margins[k] = 1;
    for (int colour : {5, 33, 34, 127, 255}) {
        block_types[level].colour = (uint8_t)colour;
        edit_level = &block_types[level];
        editmesh_build_selection();
        float expected = (20 * (colour < 34 ? colour : 0) + 5) / 2048.0f;
        for (int v = 0; v < editor_mesh.lit_count; v++) {
            const float *p = editor_mesh.lit_copy + 9 * v;
            EXPECT_LT(p[6], 1.0f) << colour;
            if (v == 0) {
                EXPECT_NEAR(p[6], expected, 1.5f / 2048) << colour;  // within its texel
            }
        }
    }
    edit_level = nullptr;
}

}  // namespace
