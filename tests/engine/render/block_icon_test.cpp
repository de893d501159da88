// Block models appended to mesh_builder: quads of the mesh parts, icon placement of single- and
// multi-cell types, and the terminal cubes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "world/block.h"

namespace {

// A type with one mesh part holding one +y quad of the unit square at height 1 and one -x quad.
struct FakeType {
    std::vector<float> pos[4][6], uv[4][6];
    MeshPart part{};
    BlockSetting settings[2]{};
    BlockType saved[3];
    int saved_count = 0;

    FakeType() {
        const float up[4][3] = {{1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}};
        const float left[4][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}};
        for (int c = 0; c < 4; c++) {
            pos[c][2].assign(up[c], up[c] + 3);
            uv[c][2] = {0.1f * c, 0.2f};
            pos[c][1].assign(left[c], left[c] + 3);
            uv[c][1] = {0.5f, 0.05f * c};
            for (int d = 0; d < 6; d++) {
                part.corner_pos[c][d] = pos[c][d].empty() ? nullptr : pos[c][d].data();
                part.corner_uv[c][d] = uv[c][d].empty() ? nullptr : uv[c][d].data();
            }
        }
        part.side_quads[2] = 1;
        part.inner_quads[1] = 1;
        memcpy(saved, &block_types[900], sizeof saved);
        saved_count = block_type_count;
    }
    ~FakeType() {
        memcpy(&block_types[900], saved, sizeof saved);
        block_type_count = saved_count;
    }
    // Directions without data are never read: their quad counts are 0.
    BlockType make(int16_t group, int16_t ox, int16_t oy, int16_t oz) {
        BlockType t{};
        t.region_count = 1;
        t.mesh_parts = &part;
        t.group_id = group;
        t.cell_offset[0] = ox, t.cell_offset[1] = oy, t.cell_offset[2] = oz;
        t.voxel_min[0] = t.voxel_min[1] = t.voxel_min[2] = 0;
        t.voxel_max[0] = t.voxel_max[1] = t.voxel_max[2] = 7;
        return t;
    }
};

TEST(BlockIcons, MeshQuadsBecomeTwoLitTrianglesEach) {
    FakeType fake;
    block_types[900] = fake.make(-1, 0, 0, 0);
    render_reset_batches();
    const float at[3] = {10, 20, 30};
    render_append_block_mesh(900, at, 2);
    // -x comes before +y; two quads, four triangles
    ASSERT_EQ(mesh_builder.count, 4 * 27);
    const float *v = mesh_builder.data;
    EXPECT_FLOAT_EQ(v[3], -1);  // normal of the -x quad
    const float *up = mesh_builder.data + 2 * 27;
    // (k1, k2, k3): k1 = (1, 1, 0) x 2 + (10, 20, 30)
    EXPECT_FLOAT_EQ(up[0], 12);
    EXPECT_FLOAT_EQ(up[1], 22);
    EXPECT_FLOAT_EQ(up[2], 30);
    EXPECT_FLOAT_EQ(up[4], 1);     // normal +y
    EXPECT_FLOAT_EQ(up[6], 0);     // uv of k1
    EXPECT_FLOAT_EQ(up[8], 1.1f);  // light
    EXPECT_FLOAT_EQ(up[9 + 6], 0.1f);   // k2
    EXPECT_FLOAT_EQ(up[18 + 6], 0.2f);  // k3
    const float *second = up + 27;      // (k1, k3, k4)
    EXPECT_FLOAT_EQ(second[9 + 6], 0.2f);
    EXPECT_FLOAT_EQ(second[18 + 6], 0.3f);

    // a full builder keeps what fits, whole triangles only
    render_reset_batches();
    mesh_builder.count = LitBuilder::capacity - LitBuilder::triangle_floats;
    render_append_block_mesh(900, at, 1);
    EXPECT_EQ(mesh_builder.count, LitBuilder::capacity);
    render_reset_batches();
}

TEST(BlockIcons, SingleCellIconIsCentredOnItsVoxelExtentWithTerminalCubes) {
    FakeType fake;
    BlockType t = fake.make(-1, 0, 0, 0);
    t.voxel_max[1] = 3;  // half height
    fake.settings[0].type = 1;  // a value, not a terminal
    fake.settings[1].type = 6 + 3;  // terminal of wire type 3
    fake.settings[1].position[0] = 7;
    t.settings = fake.settings;
    t.setting_count = 2;
    block_types[900] = t;
    render_reset_batches();
    const float at[3] = {0, 0, 0};
    render_block_icon(900, at, 1.6f);
    // origin = position - e x size / 16: (-0.8, -0.4, -0.8); the +y quad's k1 (1, 1, 0) x 1.6
    const float *up = mesh_builder.data + 2 * 27;
    EXPECT_FLOAT_EQ(up[0], 1.6f - 0.8f);
    EXPECT_FLOAT_EQ(up[1], 1.6f - 0.4f);
    EXPECT_FLOAT_EQ(up[2], -0.8f);
    // One terminal cube in the colour of wire type 3 (no red, green to blue as 220 to 255), as
    // wide as 2 x 0.11875 x the scale, on the terminal's voxel 7: x centre -0.8 + 7.5 / 8 x 1.6.
    ASSERT_EQ(colour_batch.count, 6 * 2 * ColourBatch::triangle_floats);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int v = 0; v < colour_batch.count; v += ColourBatch::vertex_floats) {
        const float *p = colour_batch.data + v;
        for (int a = 0; a < 3; a++) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        EXPECT_EQ(p[3], 0);
        EXPECT_NEAR(p[4] / p[5], 220.0f / 255.0f, 1e-4f);
    }
    for (int a = 0; a < 3; a++) EXPECT_FLOAT_EQ(hi[a] - lo[a], 2 * 0.11875f * 1.6f) << a;
    EXPECT_FLOAT_EQ((lo[0] + hi[0]) / 2, 0.7f);
    render_reset_batches();
}

TEST(BlockIcons, MultiCellIconFitsTheLargestExtent) {
    FakeType fake;
    // leader 900 and a second cell 901 one cell along +x: the group spans 16 x 8 x 8 voxels
    BlockType leader = fake.make(900, 0, 0, 0), other = fake.make(900, 1, 0, 0);
    leader.group_min[0] = leader.group_min[1] = leader.group_min[2] = 0;
    leader.group_max[0] = 15;
    leader.group_max[1] = leader.group_max[2] = 7;
    block_types[900] = leader;
    block_types[901] = other;
    block_types[902] = fake.make(-1, 0, 0, 0);  // not in the group
    block_type_count = 903;
    render_reset_batches();
    const float at[3] = {0, 0, 0};
    render_block_icon(900, at, 1);
    ASSERT_EQ(mesh_builder.count, 2 * 4 * 27);  // two cells
    // s = 8/16 = 0.5; c = (8, 4, 4) x 0.5 / 8 = (0.5, 0.25, 0.25)
    const float *second_up = mesh_builder.data + 4 * 27 + 2 * 27;
    EXPECT_FLOAT_EQ(second_up[0], 0.5f * 1 + 0.5f - 0.5f);  // k1.x x s + s x offset - c
    EXPECT_FLOAT_EQ(second_up[1], 0.5f - 0.25f);
    render_reset_batches();
}

}  // namespace
