// Block meshes: merged rectangles, atlas strips, and object meshes with hidden sides and light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/render.h"
#include "menus/session.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"
#include "world/world_fixture.h"

namespace {

using VoxelFn = std::function<uint8_t(int x, int y, int z, int face)>;

// An own block type whose face bytes come from fn (0 = no voxel).
int make_block(const VoxelFn &fn) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    for (int z = 0; z < 8; z++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                for (int d = 0; d < 6; d++) t->model->faces[d][x + 8 * y + 64 * z] = fn(x, y, z, d);
    return id;
}

int quads(const MeshPart &m, int d) { return m.side_quads[d] + m.inner_quads[d]; }

class BlockMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        blockmesh_gl_enabled = 0;
        world_clear_registry();
        for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) block_alloc_type();
        saved_atlas = atlas_pixels;  // the real one, where an earlier test started the renderer
        atlas_pixels = (uint8_t *)calloc((size_t)ATLAS_SIZE * ATLAS_SIZE, 4);
        mesh_builder.count = depth_builder.count = 0;
        play_only = 0;
        screenshot_run = 1;  // keep the message box out of it
        editor_zoom.block = nullptr;
        editor_zoom.type_id = -1;
        object_table_init();
    }
    void TearDown() override {
        object_table_free();
        world_clear_registry();
        free(atlas_pixels);
        atlas_pixels = saved_atlas;
        screenshot_run = 0;
        blockmesh_gl_enabled = 1;
    }
    uint8_t *saved_atlas = nullptr;
};

TEST_F(BlockMeshTest, FullBlockOfOneColourIsSixSideQuads) {
    int id = make_block([](int, int, int, int) { return (uint8_t)7; });
    blockmesh_build_type(id, 0);
    const BlockType *t = &block_types[id];
    ASSERT_EQ(t->region_count, 1);
    for (int d = 0; d < 6; d++) {
        EXPECT_EQ(t->mesh_parts[0].side_quads[d], 1) << d;
        EXPECT_EQ(t->mesh_parts[0].inner_quads[d], 0) << d;
        EXPECT_EQ(t->mesh_parts[0].side_mask[d], ~0ull) << d;
    }
    EXPECT_EQ(t->atlas_row_count, 60);  // six 10 x 10 texel blocks
    EXPECT_EQ(t->atlas_column, 0);
    EXPECT_EQ(atlas_columns[0], 60);
    EXPECT_EQ(t->region_sizes[0], 255);
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(t->voxel_min[a], 0);
        EXPECT_EQ(t->voxel_max[a], 7);
    }
    // The +x quad spans the whole side at x = 1 with texels from u 1 to 9.
    const MeshPart &m = t->mesh_parts[0];
    EXPECT_FLOAT_EQ(m.corner_pos[0][0][0], 1);
    EXPECT_FLOAT_EQ(m.corner_pos[0][0][1], 1);
    EXPECT_FLOAT_EQ(m.corner_pos[0][0][2], 1);
    EXPECT_FLOAT_EQ(m.corner_pos[2][0][1], 0);
    EXPECT_FLOAT_EQ(m.corner_uv[0][0][0], 9 / 2048.0f);
    EXPECT_FLOAT_EQ(m.corner_uv[2][0][0], 1 / 2048.0f);
}

TEST_F(BlockMeshTest, EmptyModelTakesAColumnWithNoRows) {
    int id = make_block([](int, int, int, int) { return (uint8_t)0; });
    blockmesh_build_type(id, 0);
    const BlockType *t = &block_types[id];
    EXPECT_EQ(t->region_count, 0);
    EXPECT_EQ(t->atlas_row_count, 0);
    EXPECT_EQ(t->atlas_column, 0);
    EXPECT_EQ(t->voxel_min[0], 32767);
    EXPECT_EQ(t->voxel_max[2], -32767);
}

TEST_F(BlockMeshTest, TwoColoursMergeInPackedModeOnly) {
    // A 2 x 1 x 1 slab of voxels at x 0..1 with two colours.
    auto fn = [](int x, int y, int z, int) -> uint8_t {
        if (y != 0 || z != 0 || x > 1) return 0;
        return x == 0 ? 3 : 4;
    };
    int id = make_block(fn);
    blockmesh_build_type(id, 0);
    EXPECT_EQ(quads(block_types[id].mesh_parts[0], 2), 1);  // +y: one rectangle
    EXPECT_EQ(quads(block_types[id].mesh_parts[0], 0), 1);  // +x: the end face
    // Its texels hold both colours: row 1 of the +y block (after -x, +x blocks of 3 rows each).
    atlas_packing_enabled = 0;
    int id2 = make_block(fn);
    blockmesh_build_type(id2, 0);
    EXPECT_EQ(quads(block_types[id2].mesh_parts[0], 2), 2);
    EXPECT_EQ(block_types[id2].atlas_column, -1);
    // Non-packed corners use the palette strip's texel of the colour.
    float u = block_types[id2].mesh_parts[0].corner_uv[2][2][0];
    EXPECT_TRUE(u == (20 * 3 + 4) / 2048.0f || u == (20 * 4 + 4) / 2048.0f) << u * 2048;
}

TEST_F(BlockMeshTest, FaceFlagSplitsRegionsAndKeepsTheirTouchingFaces) {
    // Two halves along x; the +x faces at x = 3 carry the flag.
    int id = make_block([](int x, int, int, int d) -> uint8_t { return (d == 0 && x == 3) ? 0x85 : 5; });
    blockmesh_build_type(id, 0);
    const BlockType *t = &block_types[id];
    ASSERT_EQ(t->region_count, 2);
    EXPECT_EQ(t->region_sizes[0], 128);
    // Region 0 (x 0..3) keeps its +x face at x = 4/8 as an inner quad.
    EXPECT_EQ(t->mesh_parts[0].inner_quads[0], 1);
    EXPECT_FLOAT_EQ(t->mesh_parts[0].corner_pos[0][0][0], 0.5f);
    EXPECT_EQ(t->mesh_parts[1].inner_quads[1], 1);
    EXPECT_FLOAT_EQ(t->mesh_parts[1].corner_pos[0][1][0], 0.5f);
    // The masks describe the whole model in every region.
    EXPECT_EQ(t->mesh_parts[0].side_mask[0], t->mesh_parts[1].side_mask[0]);
}

TEST_F(BlockMeshTest, FreeingAStripMovesTheLaterOnesUp) {
    auto full = [](int, int, int, int) { return (uint8_t)7; };
    int a = make_block(full), b = make_block(full), c = make_block(full);
    blockmesh_build_type(a, 0);
    blockmesh_build_type(b, 0);
    blockmesh_build_type(c, 0);
    EXPECT_EQ(block_types[b].atlas_row, 60);
    EXPECT_EQ(block_types[c].atlas_row, 120);
    // Mark c's texels in the atlas so that the move can be seen.
    atlas_pixels[((size_t)120 * ATLAS_SIZE + 3) * 4] = 201;
    float v_before = block_types[c].mesh_parts[0].corner_uv[0][0][1];
    blockmesh_free_atlas_strip(a);
    EXPECT_EQ(block_types[a].atlas_column, -1);
    EXPECT_EQ(block_types[b].atlas_row, 0);
    EXPECT_EQ(block_types[c].atlas_row, 60);
    EXPECT_EQ(atlas_columns[0], 120);
    EXPECT_FLOAT_EQ(block_types[c].mesh_parts[0].corner_uv[0][0][1], v_before - 60 / 2048.0f);
    EXPECT_EQ(atlas_pixels[((size_t)60 * ATLAS_SIZE + 3) * 4], 201);
    // The rows vacated at the end are cleared.
    EXPECT_EQ(atlas_pixels[((size_t)120 * ATLAS_SIZE + 3) * 4], 0);
}

// A built-in type keeps its strip while it lives; a catalogue built again after the registry was
// emptied packs from the top, not below the strips of the types it replaces.
TEST_F(BlockMeshTest, ACatalogueBuiltAgainPacksFromTheTop) {
    for (int round = 0; round < 2; round++) {
        if (round) {
            world_clear_registry();
            for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) block_alloc_type();
        }
        BlockType *stone = &block_types[1];
        stone->model = (VoxelModel *)malloc(sizeof(VoxelModel));
        memset(stone->model, 7, sizeof(VoxelModel));
        blockmesh_build_type(1, 0);
        EXPECT_EQ(stone->atlas_column, 0) << "round " << round;
        EXPECT_EQ(stone->atlas_row, 0) << "round " << round;
        EXPECT_EQ(atlas_columns[0], 60) << "round " << round;
    }
}

TEST_F(BlockMeshTest, FullAtlasRefusesTheStripWithoutTouchingOthers) {
    auto full = [](int, int, int, int) { return (uint8_t)7; };
    for (int c = 0; c < ATLAS_STRIP_COLUMNS; c++) atlas_columns[c] = 1000;
    // A built-in strip in column 101 from row 0 that must survive.
    atlas_pixels[(101 * 20) * 4] = 77;
    int id = make_block(full);
    blockmesh_build_type(id, 0);
    EXPECT_EQ(block_types[id].atlas_column, -1);
    EXPECT_EQ(block_types[id].atlas_row_count, 0);
    EXPECT_EQ(atlas_strips_refused, 1);
    EXPECT_EQ(atlas_columns[101], 1000);
    EXPECT_EQ(atlas_pixels[(101 * 20) * 4], 77);
    // Rebuilding and freeing it leaves the columns alone.
    blockmesh_build_type(id, 0);
    blockmesh_free_atlas_strip(id);
    for (int c = 0; c < ATLAS_STRIP_COLUMNS; c++) EXPECT_EQ(atlas_columns[c], 1000);
    // A strip whose rows the column does not account for is forgotten, not moved.
    block_types[id].atlas_column = 5;
    block_types[id].atlas_row = 1010;
    block_types[id].atlas_row_count = 60;
    blockmesh_free_atlas_strip(id);
    EXPECT_EQ(atlas_columns[5], 1000);
    EXPECT_EQ(block_types[id].atlas_column, -1);
}

// A level holding blocks; the object ids come from the real grouping.
struct Level {
    int id;
    Level(int sx, int sy, int sz) {
        id = world_add_grid_type(sx, sy, sz);
        edit_level = &block_types[id];
        edit_level_id = (int16_t)id;
    }
    void group() {
        for (int t = 0; t < block_type_count; t++) block_used[t] = 1;
        block_types[id].object_count = (int16_t)voxel_group_objects(id);
    }
};

// Counts the lit triangles of object n's mesh facing direction d.
int triangles_facing(int n, int d) {
    static const float N[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Mesh &m = object_table.meshes[object_table.objects[n].mesh_slot];
    int count = 0;
    for (int v = 0; v < m.lit_count; v += 3) {
        const float *p = m.lit_copy + 9 * v;
        if (p[3] == N[d][0] && p[4] == N[d][1] && p[5] == N[d][2]) count++;
    }
    return count;
}

// Everything a build leaves in type t and in the atlas for it.
std::string built_geometry(int t) {
    std::string s;
    auto put = [&](const void *p, size_t n) { s.append((const char *)p, n); };
    const BlockType *bt = &block_types[t];
    put(&bt->region_count, 1);
    put(bt->voxel_min, sizeof bt->voxel_min);
    put(bt->voxel_max, sizeof bt->voxel_max);
    put(bt->group_min, sizeof bt->group_min);
    put(bt->group_max, sizeof bt->group_max);
    put(&bt->atlas_column, 2);
    put(&bt->atlas_row, 2);
    put(&bt->atlas_row_count, 2);
    if (bt->region_map) put(bt->region_map, 512);
    for (int r = 0; r < bt->region_count && bt->mesh_parts; r++) {
        const MeshPart &m = bt->mesh_parts[r];
        put(&bt->region_sizes[r], 1);
        put(m.side_mask, sizeof m.side_mask);
        put(m.side_quads, sizeof m.side_quads);
        put(m.inner_quads, sizeof m.inner_quads);
        for (int c = 0; c < 4; c++)
            for (int d = 0; d < 6; d++) {
                put(m.corner_pos[c][d], sizeof(float) * 3 * quads(m, d));
                put(m.corner_uv[c][d], sizeof(float) * 2 * quads(m, d));
            }
    }
    for (int i = 0; bt->atlas_column >= 0 && i < bt->atlas_row_count; i++)
        put(atlas_pixels + ((size_t)(bt->atlas_row + i) * ATLAS_SIZE + bt->atlas_column * ATLAS_STRIP_WIDTH) * 4,
            ATLAS_STRIP_WIDTH * 4);
    return s;
}

TEST_F(BlockMeshTest, KeptGeometryAfterRandomEditsEqualsAFullBuild) {
    struct Model {
        VoxelModel voxels;
        bool grouped;  // the second cell of a group led by the type before it
    };
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    auto random_model = [&]() {
        Model m{};
        int kind = rnd(4), height = 1 + rnd(8), colour = 1 + rnd(30);
        for (int i = 0; i < 512; i++) {
            int x = i & 7, y = (i >> 3) & 7, z = i >> 6;
            bool on = kind == 2 ? (x + y + z) % 2 == 0 : y < height;
            for (int d = 0; d < 6 && on; d++) {
                uint8_t c = (uint8_t)(kind == 0 ? colour : 1 + rnd(30));
                // Flags on the x faces halfway cut the model into two regions.
                if (kind == 3 && d < 2 && x == (d == 0 ? 3 : 4)) c |= VOXEL_FACE_FLAG;
                m.voxels.faces[d][i] = c;
            }
        }
        m.grouped = rnd(5) == 0;
        return m;
    };
    auto load = [&](const std::vector<Model> &models) {
        while (block_type_count > FIRST_OWN_BLOCK_ID) block_free_type(block_type_count - 1);
        for (const Model &m : models) {
            int id = block_alloc_type();
            BlockType *t = &block_types[id];
            t->model = (VoxelModel *)malloc(sizeof(VoxelModel));
            memcpy(t->model, &m.voxels, sizeof(VoxelModel));
            if (m.grouped && id > FIRST_OWN_BLOCK_ID) {
                int leader = block_types[id - 1].group_id >= 0 ? block_types[id - 1].group_id : id - 1;
                block_types[leader].group_id = (int16_t)leader;
                t->group_id = (int16_t)leader;
                t->cell_offset[0] = (int16_t)(id - leader);
            }
        }
    };
    auto geometry = [&]() {
        std::vector<std::string> all;
        for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) all.push_back(built_geometry(t));
        all.push_back(std::string((const char *)atlas_columns, sizeof atlas_columns));
        return all;
    };

    std::vector<Model> models;
    for (int i = 0; i < 40; i++) models.push_back(random_model());
    load(models);
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) blockmesh_build_type(t, 0);
    for (int round = 0; round < 12; round++) {
        // A few edits: a voxel repainted, a model replaced, one added, one removed.
        for (int e = 0; e < 3; e++) {
            int i = rnd((int)models.size());
            switch (rnd(4)) {
            case 0: models[i].voxels.faces[rnd(6)][rnd(512)] = (uint8_t)rnd(31); break;
            case 1: models[i] = random_model(); break;
            case 2: models.insert(models.begin() + i, random_model()); break;
            default: if (models.size() > 2) models.erase(models.begin() + i); break;
            }
        }
        std::set<const MeshPart *> before;
        for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) before.insert(block_types[t].mesh_parts);

        BlockMeshKeep *keep = blockmesh_keep_own_types();
        load(models);
        blockmesh_build_own_types(keep, 0);
        std::vector<std::string> kept = geometry();
        int taken = 0;
        for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) taken += before.count(block_types[t].mesh_parts);

        load(models);
        for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) blockmesh_build_type(t, 0);
        std::vector<std::string> built = geometry();

        EXPECT_GT(taken, (int)models.size() / 2) << "round " << round;
        ASSERT_EQ(kept.size(), built.size()) << "round " << round;
        for (size_t k = 0; k < kept.size(); k++) EXPECT_TRUE(kept[k] == built[k]) << "round " << round << ", type " << k;
    }
    EXPECT_GT(atlas_columns[1], 0);  // the strips filled more than one column
}

TEST_F(BlockMeshTest, TouchingSidesOfOneObjectAreHidden) {
    auto full = [](int, int, int, int) { return (uint8_t)7; };
    int a = make_block(full);
    int holed = make_block([](int x, int y, int z, int) -> uint8_t { return (x == 0 && y == 0 && z == 0) ? 0 : 7; });
    blockmesh_build_type(a, 0);
    blockmesh_build_type(holed, 0);
    Level level(3, 1, 1);
    world_set_cell(level.id, 0, 0, 0, a);
    world_set_cell(level.id, 1, 0, 0, a);
    level.group();
    object_build_all();
    ASSERT_EQ(object_table.count, 1);
    EXPECT_EQ(triangles_facing(0, 0), 2);  // only the far +x side
    EXPECT_EQ(triangles_facing(0, 1), 2);
    EXPECT_EQ(triangles_facing(0, 2), 4);  // both tops

    // One missing border voxel: both touching sides are drawn in full.
    world_set_cell(level.id, 1, 0, 0, holed);
    level.group();
    object_build_all();
    ASSERT_EQ(object_table.count, 1);
    EXPECT_GE(triangles_facing(0, 0), 4);
    EXPECT_GE(triangles_facing(0, 1), 4);
}

TEST_F(BlockMeshTest, LoneBlockSidesAreFullyLitAndInnerFacesDarker) {
    // A full block with a notch: the voxels x 2..5, y 6..7, z 2..5 are missing, so the notch's
    // floor faces up from inside the cell.
    int id = make_block([](int x, int y, int z, int) -> uint8_t {
        return (x >= 2 && x <= 5 && z >= 2 && z <= 5 && y >= 6) ? 0 : 7;
    });
    blockmesh_build_type(id, 0);
    Level level(1, 1, 1);
    world_set_cell(level.id, 0, 0, 0, id);
    level.group();
    object_build_all();
    ASSERT_EQ(object_table.count, 1);
    const Mesh &m = object_table.meshes[0];
    int side = 0, inner = 0;
    for (int v = 0; v < m.lit_count; v++) {
        const float *p = m.lit_copy + 9 * v;
        // +y faces: the top ring lies at y = 1 - P.y, the notch floor lower.
        if (p[4] != 1) continue;
        float top = 1 - object_table.objects[0].position[1];
        if (p[1] > top - 1e-4f) {
            EXPECT_FLOAT_EQ(p[8], 1.2f);
            side++;
        } else {
            EXPECT_LT(p[8], 1.2f);
            inner++;
        }
    }
    EXPECT_GT(side, 0);
    EXPECT_GT(inner, 0);
}

TEST_F(BlockMeshTest, ConcaveCornerIsDarker) {
    auto full = [](int, int, int, int) { return (uint8_t)7; };
    int a = make_block(full);
    blockmesh_build_type(a, 0);
    // An L: (0,0,0), (1,0,0) and (0,1,0); the top of (1,0,0) meets the wall of (0,1,0).
    Level level(2, 2, 1);
    world_set_cell(level.id, 0, 0, 0, a);
    world_set_cell(level.id, 1, 0, 0, a);
    world_set_cell(level.id, 0, 1, 0, a);
    level.group();
    object_build_all();
    ASSERT_EQ(object_table.count, 1);
    const ObjectInstance &o = object_table.objects[0];
    const Mesh &m = object_table.meshes[0];
    float darkest = 2, at_far_edge = 0;
    for (int v = 0; v < m.lit_count; v++) {
        const float *p = m.lit_copy + 9 * v;
        if (p[4] != 1) continue;
        float wx = p[0] + o.position[0], wy = p[1] + o.position[1];
        if (wy > 1.01f || wy < 0.99f || wx < 1) continue;  // the top of block (1,0,0)
        if (wx < 1.01f) darkest = std::fmin(darkest, p[8]);
        if (wx > 1.99f) at_far_edge = p[8];
    }
    EXPECT_LT(darkest, at_far_edge);
    EXPECT_FLOAT_EQ(at_far_edge, 1.2f);
}

TEST_F(BlockMeshTest, NearlyFullBuilderStopsWithoutOverrunning) {
    auto full = [](int, int, int, int) { return (uint8_t)7; };
    int a = make_block(full);
    blockmesh_build_type(a, 0);
    Level level(1, 1, 1);
    world_set_cell(level.id, 0, 0, 0, a);
    level.group();
    object_build_all();
    ASSERT_EQ(object_table.count, 1);
    // Room for one triangle only: no quad fits, so nothing is appended.
    mesh_builder.count = LitBuilder::capacity - LitBuilder::triangle_floats;
    depth_builder.count = 0;
    blockmesh_build_object(level.id, 0, 0);
    EXPECT_EQ(mesh_builder.count, LitBuilder::capacity - LitBuilder::triangle_floats);
    // Room for exactly one quad: the first direction gets it, the rest is dropped.
    mesh_builder.count = LitBuilder::capacity - 2 * LitBuilder::triangle_floats;
    blockmesh_build_object(level.id, 0, 0);
    EXPECT_EQ(mesh_builder.count, LitBuilder::capacity);
    mesh_builder.count = depth_builder.count = 0;
}

}  // namespace
