// Object table: growth, the index limit, swapping and removing, and the type-range lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "menus/session.h"
#include "engine/render/batch.h"
#include "engine/render/lines.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"
#include "world/world_fixture.h"

namespace {

// Each test starts with playing off and a fresh table, which is freed afterwards.
class ObjectTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        playing = 0;
        object_table_init();
    }
    void TearDown() override { object_table_free(); }
};

// The first 256 adds fit and return their own indexes. The 257th doubles the capacity to 512 and
// keeps existing records, such as the volume set on record 10. Each new record's mesh_slot equals
// its index, and the added mesh slots, 256 to 511, start with no lit buffer or copy.
TEST_F(ObjectTableTest, AddingPastTheCapacityDoublesIt) {
    for (int i = 0; i < 256; i++) ASSERT_EQ(object_add(), i);
    EXPECT_EQ(object_table.capacity, 256);
    object_table.objects[10].volume = 7;
    EXPECT_EQ(object_add(), 256);
    EXPECT_EQ(object_table.capacity, 512);
    EXPECT_EQ(object_table.count, 257);
    EXPECT_EQ(object_table.objects[256].mesh_slot, 256);
    EXPECT_FLOAT_EQ(object_table.objects[10].volume, 7);
    for (int i = 256; i < 512; i++) {
        EXPECT_EQ(object_table.meshes[i].lit_buffer, 0u);
        EXPECT_EQ(object_table.meshes[i].lit_copy, nullptr);
    }
}

// A second start-up frees the earlier table (the sanitizer run's leak check sees the arrays).
TEST_F(ObjectTableTest, InitAgainStartsAFreshTable) {
    // 300 adds push the table past its first capacity, so the second init has grown arrays to
    // replace.
    for (int i = 0; i < 300; i++) ASSERT_GE(object_add(), 0);
    object_table_init();
    EXPECT_EQ(object_table.count, 0);
    EXPECT_EQ(object_table.capacity, OBJECT_TABLE_INITIAL_CAPACITY);
    EXPECT_EQ(object_add(), 0);
}

// The last accepted index is OBJECT_TABLE_LIMIT - 1. One more add returns -1 and leaves the count
// unchanged.
TEST_F(ObjectTableTest, RefusesIndexesBeyondSixteenBits) {
    for (int i = 0; i < OBJECT_TABLE_LIMIT; i++) ASSERT_EQ(object_add(), i);
    EXPECT_EQ(object_table.objects[OBJECT_TABLE_LIMIT - 1].mesh_slot, OBJECT_TABLE_LIMIT - 1);
    EXPECT_EQ(object_add(), -1);
    EXPECT_EQ(object_table.count, OBJECT_TABLE_LIMIT);
}

// Ten records get ids 100 to 109 and no contacts. Record 0 then points at the last record (9), and
// record 1 at the record about to be removed (3).
TEST_F(ObjectTableTest, RemovingMovesTheLastRecordAndFixesContacts) {
    for (int i = 0; i < 10; i++) {
        int k = object_add();
        object_table.objects[k].object_id = (int16_t)(100 + k);
        object_table.objects[k].contact_object = -1;
    }
    object_table.objects[0].contact_object = 9;
    object_table.objects[1].contact_object = 3;
    // The last record (id 109) moves into slot 3 with its mesh slot 9. Contacts to 9 now read 3,
    // and the contact that pointed at 3 now reads 9.
    object_remove(3);
    EXPECT_EQ(object_table.count, 9);
    EXPECT_EQ(object_table.objects[3].object_id, 109);
    EXPECT_EQ(object_table.objects[3].mesh_slot, 9);  // the mesh travels with the record
    EXPECT_EQ(object_table.objects[0].contact_object, 3);
    EXPECT_EQ(object_table.objects[1].contact_object, 9);

    // A negative index and index 9, which equals the new count, are both ignored; the count stays
    // 9.
    object_remove(-1);
    object_remove(9);
    EXPECT_EQ(object_table.count, 9);
}

// Each range holds a type id, its first object and its object count. Type 600 covers objects 0 to
// 2 and type 601 covers 3 and 4. Instance 1 of type 601 is 3 + 1 = 4. Instance 2 of type 601 is
// past its count of 2, and a negative instance or an unknown type also gives -1.
TEST_F(ObjectTableTest, InstanceLookupUsesTheTypeRanges) {
    object_type_range_count = 2;
    object_type_ranges[0] = {600, 0, 3};
    object_type_ranges[1] = {601, 3, 2};
    EXPECT_EQ(object_of_instance(600, 2), 2);
    EXPECT_EQ(object_of_instance(601, 1), 4);
    EXPECT_EQ(object_of_instance(601, 2), -1);
    EXPECT_EQ(object_of_instance(600, -1), -1);
    EXPECT_EQ(object_of_instance(602, 0), -1);
}

// The first call clears fixed and the second leaves it cleared. The call with index 5, past the
// single record, is only expected to return.
TEST_F(ObjectTableTest, MassChangeFreesOnlyFixedObjects) {
    int i = object_add();
    object_table.objects[i].fixed = 1;
    object_table.objects[i].volume = 3;
    object_apply_mass_change(i);
    EXPECT_EQ(object_table.objects[i].fixed, 0);
    object_apply_mass_change(i);
    EXPECT_EQ(object_table.objects[i].fixed, 0);
    object_apply_mass_change(5);
}


// Objects built from a level of the registry, without GL.
class ObjectBuildTest : public ::testing::Test {
protected:
    int level = -1;
    // After the registry is cleared, the FIRST_OWN_BLOCK_ID built-in slots are allocated, so every
    // block() below gets an own id. The mesh and line batches start empty.
    void SetUp() override {
        blockmesh_gl_enabled = 0;
        playing = 0;
        play_only = 0;
        screenshot_run = 1;
        editor_zoom.block = nullptr;
        editor_zoom.type_id = -1;
        editor_selection.target_type = -1;
        world_clear_registry();
        for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) block_alloc_type();
        memset(script_block_flags, 0, sizeof script_block_flags);
        mesh_builder.count = depth_builder.count = 0;
        line_batch.count = 0;
        object_table_init();
    }
    void TearDown() override {
        object_table_free();
        world_clear_registry();
        screenshot_run = 0;
        blockmesh_gl_enabled = 1;
    }
    // Voxel i has y = (i >> 3) & 7. With lower_half_only, only rows 0 to 3 of the 8-high cell are
    // filled, on all six faces, with colour 9. The mesh is built right away because the objects
    // read it.
    int block(uint8_t kind, uint8_t collider, int lower_half_only = 0) {
        int id = block_alloc_type();
        BlockType *t = &block_types[id];
        t->kind = kind;
        t->collider = collider;
        t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        for (int i = 0; i < 512; i++)
            if (!lower_half_only || ((i >> 3) & 7) < 4)
                for (int d = 0; d < 6; d++) t->model->faces[d][i] = 9;
        blockmesh_build_type(id, 0);
        return id;
    }
    void make_level(int sx, int sy, int sz) {
        level = world_add_grid_type(sx, sy, sz);
        edit_level = &block_types[level];
        edit_level_id = (int16_t)level;
    }
    // Every type is marked used, and each grid type's object count is recounted, before the
    // objects are built.
    void build() {
        for (int t = 0; t < block_type_count; t++) {
            block_used[t] = 1;
            if (block_types[t].grid) block_types[t].object_count = (int16_t)voxel_group_objects(t);
        }
        object_build_all();
    }
};

// Cubes at x 0 and 1 form one object: volume 2, centre (1, 0.5, 0.5). Its bounds are relative to
// that centre, so x runs from -1 to 1 and y and z from -0.5 to 0.5. The level gives only one
// object, so instance 1 of it does not exist.
TEST_F(ObjectBuildTest, TwoPlainBlocksMakeOneObjectOfVolumeTwo) {
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    make_level(3, 1, 1);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 1, 0, 0, a);
    build();
    ASSERT_EQ(object_table.count, 1);
    const ObjectInstance &o = object_table.objects[0];
    EXPECT_FLOAT_EQ(o.volume, 2);
    EXPECT_FLOAT_EQ(o.position[0], 1);
    EXPECT_FLOAT_EQ(o.position[1], 0.5f);
    EXPECT_FLOAT_EQ(o.position[2], 0.5f);
    EXPECT_FLOAT_EQ(o.bounds_min[0], -1);
    EXPECT_FLOAT_EQ(o.bounds_max[0], 1);
    EXPECT_FLOAT_EQ(o.bounds_min[1], -0.5f);
    EXPECT_FLOAT_EQ(o.bounds_max[2], 0.5f);
    EXPECT_EQ(o.role, OBJECT_ROLE_LEVEL);
    EXPECT_EQ(o.fixed, 1);
    EXPECT_EQ(o.casts_shadow, 1);
    EXPECT_FLOAT_EQ(o.rotation[3], 1);
    EXPECT_FLOAT_EQ(o.friction, 0.5f);
    EXPECT_GT(object_table.meshes[0].lit_count, 0);
    EXPECT_EQ(object_of_cell(level, 1, 0), 0);
    EXPECT_EQ(object_of_instance(level, 1), -1);
}

// The lower half of one cell gives volume 0.5, with the centre at y 0.25 rather than 0.5.
TEST_F(ObjectBuildTest, PhysicsBlockIsMeasuredByItsVoxels) {
    int half = block(BLOCK_KIND_PHYSICS, COLLIDER_BOX, 1);
    make_level(1, 1, 1);
    world_set_cell(level, 0, 0, 0, half);
    build();
    ASSERT_EQ(object_table.count, 1);
    const ObjectInstance &o = object_table.objects[0];
    EXPECT_FLOAT_EQ(o.volume, 0.5f);
    EXPECT_FLOAT_EQ(o.position[0], 0.5f);
    EXPECT_FLOAT_EQ(o.position[1], 0.25f);
    EXPECT_FLOAT_EQ(o.position[2], 0.5f);
    EXPECT_EQ(o.fixed, 0);  // a physics block makes the object movable
}

// Going by the two cells, bit 0 marks +x and bit 1 marks -x as internal. Cell 0 is covered on +x
// by cell 1, and cell 1 is covered on -x by cell 0.
TEST_F(ObjectBuildTest, BoxFaceIsInternalOnlyAgainstAMatchingBlockOfTheSameObject) {
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    int sphere = block(BLOCK_KIND_NORMAL, COLLIDER_SPHERE);
    int half = block(BLOCK_KIND_NORMAL, COLLIDER_BOX, 1);
    make_level(4, 1, 1);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 1, 0, 0, a);
    world_set_cell(level, 2, 0, 0, sphere);
    build();
    // Cell 1: -x covered by cell 0; +x faces a sphere-collider block.
    EXPECT_EQ(object_box_face_flags(level, 1, 0), 1 << 1);
    EXPECT_EQ(object_box_face_flags(level, 0, 0), 1 << 0);
    // A neighbour whose model face differs covers nothing.
    world_set_cell(level, 2, 0, 0, half);
    build();
    EXPECT_EQ(object_box_face_flags(level, 1, 0), 1 << 1);
    // A neighbour of another object: face flags cut the join.
    int flagged = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    // Setting 0x80 on every voxel of face 1 puts this block in an object of its own, as the assert
    // below requires.
    for (int i = 0; i < 512; i++) block_types[flagged].model->faces[1][i] |= 0x80;
    blockmesh_build_type(flagged, 0);
    world_set_cell(level, 2, 0, 0, flagged);
    build();
    ASSERT_NE(object_of_cell(level, 1, 0), object_of_cell(level, 2, 0));
    EXPECT_EQ(object_box_face_flags(level, 1, 0), 1 << 1);
}

// The box at x 0 and the sphere at x 2 do not touch, so they make two objects.
TEST_F(ObjectBuildTest, CollidersAreOutlinedOutsidePlay) {
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    int s = block(BLOCK_KIND_NORMAL, COLLIDER_SPHERE);
    make_level(3, 1, 1);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 2, 0, 0, s);
    build();
    ASSERT_EQ(object_table.count, 2);
    line_batch.count = 0;
    object_build_shapes(level, 0);
    // A box is 12 edges, and the sphere's outline is 39 lines. The first edge starts on the max-y
    // face, so its y is 0.5 + 0.5 = 1.
    EXPECT_EQ(line_batch.count, 12);
    // The box outline is centred on the block: position + offset.
    EXPECT_FLOAT_EQ(line_batch.start[0][1], 1);
    EXPECT_FLOAT_EQ(line_batch.start[0][0], 1);
    line_batch.count = 0;
    object_build_shapes(level, 1);
    EXPECT_EQ(line_batch.count, 39);
}

// Each object is measured, meshed and given shapes from its own cells only, wherever it lies in
// the level and whichever objects come before it.
TEST_F(ObjectBuildTest, ObjectsApartInOneLevelAreEachBuiltFromTheirOwnCells) {
    // The level is 7x2x2 with a touching pair at x 0 and 1 and two lone cubes. Objects follow the
    // grid's linear order: (6,0,1) is 6 + 7 * 2 = 20, before (3,1,1) at 3 + 7 * 3 = 24, so the
    // lone cubes appear in that order.
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    make_level(7, 2, 2);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 1, 0, 0, a);
    world_set_cell(level, 3, 1, 1, a);
    world_set_cell(level, 6, 0, 1, a);
    build();
    ASSERT_EQ(object_table.count, 3);
    const struct {
        float x, y, z, volume;
    } WANT[] = {{1, 0.5f, 0.5f, 2}, {6.5f, 0.5f, 1.5f, 1}, {3.5f, 1.5f, 1.5f, 1}};  // objects in the grid's order
    for (int i = 0; i < 3; i++) {
        const ObjectInstance &o = object_table.objects[i];
        EXPECT_FLOAT_EQ(o.position[0], WANT[i].x) << i;
        EXPECT_FLOAT_EQ(o.position[1], WANT[i].y) << i;
        EXPECT_FLOAT_EQ(o.position[2], WANT[i].z) << i;
        EXPECT_FLOAT_EQ(o.volume, WANT[i].volume) << i;
    }
    // Two touching cubes hide the sides between them; a lone cube shows all six.
    int pair = object_table.meshes[0].lit_count, lone = object_table.meshes[1].lit_count;
    EXPECT_GT(lone, 0);
    EXPECT_EQ(object_table.meshes[2].lit_count, lone);
    // The pair shows 10 faces and a lone cube 6, so equal vertices per face give pair * 6 == lone
    // * 10.
    EXPECT_EQ(pair * 6, lone * 10);
    // Outside play every block's box is outlined (12 lines each) as the objects start.
    line_batch.count = 0;
    object_start_physics();
    EXPECT_EQ(line_batch.count, 4 * 12);
    object_stop_physics();
}

TEST_F(ObjectBuildTest, BuiltInScriptBlocksGetNoObjects) {
    // Block 5 gets a model and a mesh, so only its script flag can keep it out of the object
    // ranges. The flag is cleared at the end because script_block_flags is shared with other
    // tests.
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    // Make built-in id 5 a script block with a model of its own.
    block_types[5].model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    memset(block_types[5].model, 9, sizeof(VoxelModel));
    blockmesh_build_type(5, 0);
    script_block_flags[5] = 1;
    make_level(3, 1, 1);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 2, 0, 0, 5);
    build();
    for (int i = 0; i < object_type_range_count; i++) EXPECT_NE(object_type_ranges[i].type_id, 5);
    script_block_flags[5] = 0;
}

// Two cubes apart make two objects. During play, the pose, fixed and role of the records are
// changed and a third record is added.
TEST_F(ObjectBuildTest, StoppingPlayRestoresTheObjects) {
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    make_level(3, 1, 1);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 2, 0, 0, a);
    build();
    ASSERT_EQ(object_table.count, 2);
    object_start_physics();
    playing = 1;
    EXPECT_FLOAT_EQ(object_table.objects[0].contact_impulse, -1);
    object_table.objects[0].position[1] = 5;
    object_table.objects[0].rotation[0] = 1;
    object_table.objects[1].fixed = 0;
    object_table.objects[1].role = 0;
    int made = object_add();
    EXPECT_EQ(made, 2);
    // Stopping drops the record added in play and puts back each kept record's position, rotation,
    // fixed flag and role as they were when play started.
    object_stop_physics();
    playing = 0;
    EXPECT_EQ(object_table.count, 2);
    EXPECT_FLOAT_EQ(object_table.objects[0].position[1], 0.5f);
    EXPECT_FLOAT_EQ(object_table.objects[0].rotation[0], 0);
    EXPECT_EQ(object_table.objects[1].fixed, 1);
    EXPECT_EQ(object_table.objects[1].role, OBJECT_ROLE_LEVEL);
}

// The custom block has a 2x2x2 grid holding block a at its first cell and sits at level cell 1.
// Zoom progress 1 makes it fully opened, so the build adds the opened object, a lid and a lining.
TEST_F(ObjectBuildTest, OpenedBlockGetsALidAndALiningOfItsObject) {
    int a = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    // A custom block (a grid type of its own with a model) placed in the level and opened.
    int custom = block(BLOCK_KIND_NORMAL, COLLIDER_BOX);
    BlockType *c = &block_types[custom];
    c->grid_size[0] = c->grid_size[1] = c->grid_size[2] = 2;
    c->grid = (uint16_t *)calloc(8, 2);
    c->grid[0] = (uint16_t)a;
    make_level(3, 1, 1);
    world_set_cell(level, 0, 0, 0, a);
    world_set_cell(level, 1, 0, 0, custom);
    editor_zoom.block = c;
    editor_zoom.type_id = (int16_t)custom;
    editor_zoom.cell = 1;
    editor_zoom.cell_position[0] = 1;
    editor_zoom.cell_position[1] = editor_zoom.cell_position[2] = 0;
    editor_zoom.progress = 1;
    zoom_group_object = -1;
    build();
    ASSERT_GE(zoom_object, 0);
    ASSERT_GE(zoom_lid_object, 0);
    ASSERT_GE(zoom_inside_object, 0);
    EXPECT_EQ(object_table.objects[zoom_lid_object].type_id, level);
    // The lid turned fully: a half turn about x.
    EXPECT_NEAR(object_table.objects[zoom_lid_object].rotation[0], 1, 1e-6);
    const Mesh &lid = object_table.meshes[object_table.objects[zoom_lid_object].mesh_slot];
    const Mesh &lining = object_table.meshes[object_table.objects[zoom_inside_object].mesh_slot];
    const Mesh &open = object_table.meshes[object_table.objects[zoom_object].mesh_slot];
    ASSERT_GT(lid.lit_count, 0);
    ASSERT_GT(lining.lit_count, 0);
    // The lid is only the top (both sides of it); the opened object has no top, the lining is dim.
    for (int v = 0; v < lid.lit_count; v++) EXPECT_EQ(std::fabs(lid.lit_copy[9 * v + 4]), 1.0f);
    for (int v = 0; v < open.lit_count; v++) EXPECT_NE(open.lit_copy[9 * v + 4], 1.0f);
    for (int v = 0; v < lining.lit_count; v++) EXPECT_LE(lining.lit_copy[9 * v + 8], 0.6f + 1e-6);
    // The inner objects of the opened block's grid take role 1.
    int inner = object_of_instance(custom, 0);
    ASSERT_GE(inner, 0);
    EXPECT_EQ(object_table.objects[inner].role, OBJECT_ROLE_OPENED_BLOCK);
    // SetUp resets only the zoom's block and type id, so the cell is reset here too.
    editor_zoom.block = nullptr;
    editor_zoom.type_id = -1;
    editor_zoom.cell = -1;
}

// Once full, a further add is dropped, so the last start keeps x 0, not 9.
TEST(LineBatch, CapacityAndBoxEdges) {
    line_batch.count = 0;
    for (int i = 0; i < LINE_BATCH_CAPACITY; i++) lines_add(0, 0, 0, 1, 1, 1, 1, 0, 0);
    lines_add(9, 9, 9, 1, 1, 1, 1, 0, 0);
    EXPECT_EQ(line_batch.count, LINE_BATCH_CAPACITY);
    EXPECT_FLOAT_EQ(line_batch.start[LINE_BATCH_CAPACITY - 1][0], 0);

    // Only 5 of the box's 12 edges fit. The arguments are min corner (0,0,0), max corner (1,2,3),
    // then the colour. The max-y face (y 2) comes first, and the fifth edge starts on the min-y
    // face (y 0).
    line_batch.count = LINE_BATCH_CAPACITY - 5;
    lines_add_box(0, 0, 0, 1, 2, 3, 0, 1, 0);
    EXPECT_EQ(line_batch.count, LINE_BATCH_CAPACITY);
    // The four edges of the max-y face, then the first of the min-y face.
    int first = LINE_BATCH_CAPACITY - 5;
    EXPECT_FLOAT_EQ(line_batch.start[first][0], 1);
    EXPECT_FLOAT_EQ(line_batch.start[first][1], 2);
    EXPECT_FLOAT_EQ(line_batch.start[first][2], 0);
    EXPECT_FLOAT_EQ(line_batch.end[first][0], 0);
    EXPECT_FLOAT_EQ(line_batch.start[first + 4][1], 0);
    line_batch.count = 0;
}

}  // namespace
