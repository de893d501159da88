// A level built by the object table from the registry, played on the physics layer: the face
// masks of the built shapes reach the block shapes, and a movable block falls onto the floor row.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

#include <btBulletDynamicsCommon.h>
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/lines.h"
#include "menus/session.h"
#include "runtime/physics/block_shape.h"
#include "runtime/physics/physics.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"
#include "world/world_fixture.h"

namespace {

// Resets the globals that the object table, the mesh builder and the editor read, so that each
// test builds a level from an empty registry.
class LevelPlay : public ::testing::Test {
protected:
    // Id of the level's grid type; -1 until a test makes one.
    int level = -1;
    void SetUp() override
    {
        // Mesh building runs without GL and play is off until build_and_play turns it on.
        blockmesh_gl_enabled = 0;
        playing = 0;
        play_only = 0;
        screenshot_run = 1;
        editor_zoom.block = nullptr;
        editor_zoom.type_id = -1;
        editor_selection.target_type = -1;
        world_clear_registry();
        // Allocates the types below FIRST_OWN_BLOCK_ID so that the types a test allocates get ids
        // from there on.
        for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++)
            block_alloc_type();
        memset(script_block_flags, 0, sizeof script_block_flags);
        mesh_builder.count = depth_builder.count = 0;
        line_batch.count = 0;
        object_table_init();
    }
    void TearDown() override
    {
        // Only a test that reached build_and_play has a world; its objects leave physics before
        // the world itself is destroyed.
        if (playing) {
            object_stop_physics();
            physics_destroy_world();
            playing = 0;
        }
        object_table_free();
        world_clear_registry();
        screenshot_run = 0;
        blockmesh_gl_enabled = 1;
    }
    int full_block(uint8_t kind)
    {
        // A solid block of the given kind with a box collider: every one of its 512 cells gets a
        // face value in all six directions.
        int id = block_alloc_type();
        BlockType *t = &block_types[id];
        t->kind = kind;
        t->collider = COLLIDER_BOX;
        t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        for (int i = 0; i < 512; i++)
            for (int d = 0; d < 6; d++)
                t->model->faces[d][i] = 9;
        // The mesh is built straight after the model is filled, so the type is complete before any
        // level uses it.
        blockmesh_build_type(id, 0);
        return id;
    }
    void build_and_play()
    {
        // Every type is marked as used, and each grid type gets the object count that
        // voxel_group_objects reports for it.
        for (int t = 0; t < block_type_count; t++) {
            block_used[t] = 1;
            if (block_types[t].grid)
                block_types[t].object_count = (int16_t)voxel_group_objects(t);
        }
        object_build_all();
        physics_create_world();
        // Set before physics starts so that TearDown undoes the world even if a check fails later.
        playing = 1;
        object_start_physics();
    }
};

TEST_F(LevelPlay, FloorRowIsOneObjectWithCoveredSeamsAndABlockFallsOntoIt)
{
    int plain = full_block(BLOCK_KIND_NORMAL);
    int movable = full_block(BLOCK_KIND_PHYSICS);
    level = world_add_grid_type(4, 4, 1);
    edit_level = &block_types[level];
    edit_level_id = (int16_t)level;
    for (int x = 0; x < 4; x++)
        world_set_cell(level, x, 0, 0, plain);
    world_set_cell(level, 1, 3, 0, movable);
    build_and_play();

    int floor = object_of_cell(level, 0, 0);
    // The grid is 4 cells wide and cells are numbered x + 4 * y, so the movable block at x 1, y 3
    // is cell 13.
    int box = object_of_cell(level, 1 + 4 * 3, 0);
    ASSERT_GE(floor, 0);
    ASSERT_GE(box, 0);
    ASSERT_NE(floor, box);

    btCompoundShape *row = physics_bodies.compounds[floor];
    ASSERT_EQ(row->getNumChildShapes(), 4);
    // Bit 0 is a +x face and bit 1 a -x face, so the end cells cover only their inner side and the
    // middle cells cover both.
    const uint8_t masks[4] = {1 << 0, (1 << 0) | (1 << 1), (1 << 0) | (1 << 1), 1 << 1};
    for (int i = 0; i < 4; i++) {
        const btCollisionShape *s = row->getChildShape(i);
        ASSERT_EQ(s->getShapeType(), BLOCK_SHAPE_PROXYTYPE);
        EXPECT_EQ(static_cast<const btBlockShape *>(s)->getFaceMask(), masks[i]) << "cell " << i;
        EXPECT_NEAR(row->getChildTransform(i).getOrigin().x(), i - 1.5f, 1e-5f);
    }
    EXPECT_EQ(row->getChildShape(1), row->getChildShape(2));  // shared through the cache
    // The four cached shapes are the three floor masks, 1, 3 and 2, plus the movable block's open
    // mask 0.
    EXPECT_EQ(physics_shape_cache_count, 4);

    for (int i = 0; i < 90; i++) {
        physics_step();
        // Copies each body's transform into the object records that the checks below read.
        object_sync_transforms();
    }
    const ObjectInstance &o = object_table.objects[box];
    EXPECT_NEAR(o.position[0], 1.5f, 1e-3f);
    // The box drops from its cell at y 3.5 to rest on the floor top at y 1, its centre half a unit
    // higher.
    EXPECT_NEAR(o.position[1], 1.5f, 0.01f);
    EXPECT_EQ(o.contact_object, floor);
    EXPECT_NEAR(o.contact_normal[1], 1.0f, 1e-3f);
    EXPECT_NEAR(object_table.objects[floor].position[1], 0.5f, 1e-6f);  // fixed

    // A ray down through the box finds it by its object number.
    const float from[3] = {1.5f, 10, 0.5f}, to[3] = {1.5f, -1, 0.5f};
    int hit = -2;
    ASSERT_TRUE(physics_ray_cast(from, to, nullptr, nullptr, &hit));
    EXPECT_EQ(hit, box);
}

}  // namespace
