#include <gtest/gtest.h>

#include "menus/session.h"
#include "world/editor/editor.h"
#include "world/voxel.h"
#include "world_fixture.h"

namespace {

// A type whose model holds the listed voxels (all faces colour 5), flags added per face.
int model_type(std::initializer_list<int> voxels) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    for (int v : voxels)
        for (int f = 0; f < 6; f++) t->model->faces[f][v] = 5;
    return id;
}

int full_type() {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->model = (VoxelModel *)malloc(sizeof(VoxelModel));
    memset(t->model, 5, sizeof(VoxelModel));
    for (int a = 0; a < 3; a++) t->voxel_min[a] = 0, t->voxel_max[a] = 7;
    return id;
}

int vox(int x, int y, int z) { return x + 8 * y + 64 * z; }

class Voxels : public ::testing::Test {
protected:
    void SetUp() override {
        world_clear_registry();
        block_alloc_type();  // id 0, the empty cell
        zoom_group_object = level_kind2_object = zoom_kind2_object = -1;
        editor_selection.group = -1;
        play_only = 0;
    }
    void TearDown() override {
        editor_zoom.block = nullptr;
        editor_zoom.type_id = -1;
        editor_zoom.cell = -1;
        world_clear_registry();
    }
};

}  // namespace

TEST_F(Voxels, RegionsOfModels) {
    int full = full_type();
    EXPECT_EQ(voxel_label_regions(full), 1);
    for (int i = 0; i < 512; i++) ASSERT_EQ(block_types[full].region_map[i], 0);

    int empty = model_type({});
    EXPECT_EQ(voxel_label_regions(empty), 0);
    for (int i = 0; i < 512; i++) ASSERT_EQ(block_types[empty].region_map[i], 255);

    // Side by side, the flag on one of the two facing faces separates them.
    int pair = model_type({vox(2, 2, 2), vox(3, 2, 2), vox(6, 6, 6)});
    EXPECT_EQ(voxel_label_regions(pair), 2);
    block_types[pair].model->faces[0][vox(2, 2, 2)] |= VOXEL_FACE_FLAG;
    EXPECT_EQ(voxel_label_regions(pair), 3);
    EXPECT_EQ(block_types[pair].region_map[vox(2, 2, 2)], 0);
    EXPECT_EQ(block_types[pair].region_map[vox(3, 2, 2)], 1);
    EXPECT_EQ(block_types[pair].region_map[vox(6, 6, 6)], 2);
}

TEST_F(Voxels, SmallFunctions) {
    struct Case {
        int16_t d[3];
        int face;
    } cases[] = {{{1, 0, 0}, 0}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, -1, 0}, 3},
                 {{0, 0, 1}, 4}, {{0, 0, -1}, 5}, {{0, 0, 0}, 5}, {{1, 1, 0}, 5}};
    for (const Case &c : cases) EXPECT_EQ(voxel_face_of_direction(c.d), c.face);
    int16_t size[3] = {3, 4, 5}, cell[3];
    voxel_index_to_xyz(size, 2 + 3 * (1 + 4 * 4), cell);
    EXPECT_EQ(cell[0], 2);
    EXPECT_EQ(cell[1], 1);
    EXPECT_EQ(cell[2], 4);
}

TEST_F(Voxels, TouchingThroughCellFaces) {
    int a = full_type(), b = full_type();
    voxel_label_regions(a);
    voxel_label_regions(b);
    EXPECT_TRUE(voxel_regions_touch(a, 0, 0, b, 0));
    EXPECT_FALSE(voxel_regions_touch(a, 0, 6, b, 0));
    // Flags on the +x side of a only: b touches a's -x side still.
    for (int y = 0; y < 8; y++)
        for (int z = 0; z < 8; z++) block_types[a].model->faces[0][vox(7, y, z)] |= VOXEL_FACE_FLAG;
    voxel_label_regions(a);
    EXPECT_FALSE(voxel_regions_touch(a, 0, 0, b, 0));
    EXPECT_TRUE(voxel_regions_touch(a, 0, 1, b, 0));
    // A voxel missing on one side: the others still touch.
    int c = model_type({vox(0, 3, 3)});
    voxel_label_regions(c);
    EXPECT_TRUE(voxel_regions_touch(b, 0, 0, c, 0));
    EXPECT_FALSE(voxel_regions_touch(b, 0, 2, c, 0));
}

TEST_F(Voxels, GroupingIntoObjects) {
    int a = full_type(), b = full_type();
    // b's -x side all flagged: a block of b to the +x of an a does not join it.
    for (int y = 0; y < 8; y++)
        for (int z = 0; z < 8; z++) block_types[b].model->faces[1][vox(0, y, z)] |= VOXEL_FACE_FLAG;
    voxel_label_regions(a);
    voxel_label_regions(b);
    int grid = world_add_grid_type(4, 1, 1, BLOCK_KIND_NORMAL);
    world_set_cell(grid, 0, 0, 0, a);
    world_set_cell(grid, 1, 0, 0, a);
    world_set_cell(grid, 2, 0, 0, b);
    EXPECT_EQ(voxel_group_objects(grid), 2);
    const BlockType &g = block_types[grid];
    EXPECT_EQ(g.cell_first_region[2], 2);
    EXPECT_EQ(g.region_objects[0], 0);
    EXPECT_EQ(g.region_objects[1], 0);
    EXPECT_EQ(g.region_objects[2], 1);

    // A kind-2 block: no object in a grid that is neither the level nor the zoomed block's.
    int k2 = full_type();
    block_types[k2].kind = BLOCK_KIND_NO_COLLIDER;
    voxel_label_regions(k2);
    world_set_cell(grid, 3, 0, 0, k2);
    EXPECT_EQ(voxel_group_objects(grid), 2);
    EXPECT_EQ(block_types[grid].region_objects[3], -1);
    // In the open level all kind-2 blocks share one id; with play_only none gets one.
    edit_level_id = (int16_t)grid;
    EXPECT_EQ(voxel_group_objects(grid), 3);
    EXPECT_EQ(block_types[grid].region_objects[3], level_kind2_object);
    EXPECT_EQ(level_kind2_object, 2);
    play_only = 1;
    level_kind2_object = -1;
    EXPECT_EQ(voxel_group_objects(grid), 2);
    EXPECT_EQ(block_types[grid].region_objects[3], -1);
}

TEST_F(Voxels, ZoomedMultiCellBlockSharesOneObject) {
    int leader = full_type(), cell = full_type(), other = full_type();
    block_types[leader].group_id = (int16_t)leader;
    block_types[cell].group_id = (int16_t)leader;
    block_types[cell].cell_offset[0] = 1;
    for (int t : {leader, cell, other}) voxel_label_regions(t);
    int level = world_add_grid_type(3, 1, 1);
    world_set_cell(level, 0, 0, 0, leader);
    world_set_cell(level, 1, 0, 0, other);  // between the two cells of the block
    world_set_cell(level, 2, 0, 0, cell);   // not where the block's second cell belongs
    edit_level_id = (int16_t)level;
    editor_zoom.block = &block_types[leader];
    editor_zoom.type_id = (int16_t)leader;
    editor_zoom.cell = 0;
    editor_zoom.cell_position[0] = editor_zoom.cell_position[1] = editor_zoom.cell_position[2] = 0;
    voxel_group_objects(level);
    const BlockType &g = block_types[level];
    EXPECT_EQ(g.region_objects[0], zoom_group_object);
    EXPECT_NE(g.region_objects[2], zoom_group_object);  // offset 1 but placed two cells away
    // Moved to its proper place it joins the zoomed object without touching it.
    world_set_cell(level, 1, 0, 0, cell);
    world_set_cell(level, 2, 0, 0, other);
    zoom_group_object = -1;
    voxel_group_objects(level);
    EXPECT_EQ(block_types[level].region_objects[1], zoom_group_object);
}

TEST_F(Voxels, RayMarch) {
    int full = full_type();
    int thin = model_type({vox(0, 0, 0), vox(0, 1, 0)});
    block_types[thin].voxel_min[0] = block_types[thin].voxel_min[1] = block_types[thin].voxel_min[2] = 0;
    block_types[thin].voxel_max[0] = 0, block_types[thin].voxel_max[1] = 1, block_types[thin].voxel_max[2] = 0;
    int grid = world_add_grid_type(4, 4, 4);
    world_set_cell(grid, 2, 1, 1, full);
    world_set_cell(grid, 1, 1, 1, thin);
    int16_t origin[3] = {0, 0, 0}, cell[3], normal[3];

    float same[3] = {1.5f, 1.5f, 1.5f};
    EXPECT_FALSE(voxel_raycast(grid, origin, 0, 0, cell, normal, same, same, same));
    EXPECT_EQ(cell[0], -32767);

    // Along +x through the thin block's empty part: the full block is hit from -x.
    float s[3] = {0.2f, 1.6f, 1.5f}, e[3] = {3.8f, 1.6f, 1.5f};
    ASSERT_TRUE(voxel_raycast(grid, origin, 0, 0, cell, normal, s, e, s));
    EXPECT_EQ(cell[0], 2);
    EXPECT_EQ(normal[0], -1);
    EXPECT_EQ(normal[1], 0);
    // Low enough to meet the thin block's voxels.
    float s2[3] = {0.2f, 1.1f, 1.05f}, e2[3] = {3.8f, 1.1f, 1.05f};
    ASSERT_TRUE(voxel_raycast(grid, origin, 0, 0, cell, normal, s2, e2, s2));
    EXPECT_EQ(cell[0], 1);
    // The hit nearest the reference point wins, not the first.
    ASSERT_TRUE(voxel_raycast(grid, origin, 0, 0, cell, normal, s2, e2, e2));
    EXPECT_EQ(cell[0], 2);
    // A hit in the start cell reports (0, 0, -step z).
    float s3[3] = {2.5f, 1.5f, 1.5f}, e3[3] = {2.5f, 1.5f, 3.5f};
    ASSERT_TRUE(voxel_raycast(grid, origin, 0, 0, cell, normal, s3, e3, s3));
    EXPECT_EQ(cell[0], 2);
    EXPECT_EQ(normal[2], -1);
    // Parallel to y, starting exactly on a cell boundary of x: stays in its column.
    float s4[3] = {2.0f, 3.9f, 1.5f}, e4[3] = {2.0f, -0.5f, 1.5f};
    ASSERT_TRUE(voxel_raycast(grid, origin, 0, 0, cell, normal, s4, e4, s4));
    EXPECT_EQ(cell[0], 2);
    EXPECT_EQ(cell[1], 1);
    EXPECT_EQ(normal[1], 1);

    // Voxel mode inside the thin block.
    int16_t at[3] = {1, 1, 1};
    float v1[3] = {1.06f, 2.9f, 1.06f}, v2[3] = {1.06f, 1.0f, 1.06f};
    ASSERT_TRUE(voxel_raycast(thin, at, 1, 0, cell, normal, v1, v2, v1));
    EXPECT_EQ(cell[0], 0);
    EXPECT_EQ(cell[1], 1);
    EXPECT_EQ(normal[1], 1);
}

TEST_F(Voxels, CountingAgreesWithLabelling) {
    uint32_t seed = 7;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    int id = model_type({});
    BlockType *t = &block_types[id];
    for (int round = 0; round < 300; round++) {
        int fill = 1 + rnd(100), flags = rnd(40);
        for (int v = 0; v < 512; v++) {
            int on = rnd(100) < fill;
            for (int f = 0; f < 6; f++) t->model->faces[f][v] = (uint8_t)(on ? 3 | (rnd(100) < flags ? VOXEL_FACE_FLAG : 0) : 0);
        }
        int counted = voxel_count_regions(t->model->faces);
        int labelled = voxel_label_regions(id);
        if (counted <= 127) {
            ASSERT_EQ(counted, labelled) << "round " << round;
        } else {
            ASSERT_EQ(labelled, 127) << "round " << round;
        }
    }
}
