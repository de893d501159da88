// Object table: growth, the index limit, swapping and removing, and the type-range lookup.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/blockmesh.h"
#include "menus/session.h"
#include "world/object.h"

namespace {

class ObjectTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        playing = 0;
        object_table_init();
    }
    void TearDown() override { object_table_free(); }
};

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

TEST_F(ObjectTableTest, RefusesIndexesBeyondSixteenBits) {
    for (int i = 0; i < OBJECT_TABLE_LIMIT; i++) ASSERT_EQ(object_add(), i);
    EXPECT_EQ(object_table.objects[OBJECT_TABLE_LIMIT - 1].mesh_slot, OBJECT_TABLE_LIMIT - 1);
    EXPECT_EQ(object_add(), -1);
    EXPECT_EQ(object_table.count, OBJECT_TABLE_LIMIT);
}

TEST_F(ObjectTableTest, RemovingMovesTheLastRecordAndFixesContacts) {
    for (int i = 0; i < 10; i++) {
        int k = object_add();
        object_table.objects[k].object_id = (int16_t)(100 + k);
        object_table.objects[k].contact_object = -1;
    }
    object_table.objects[0].contact_object = 9;
    object_table.objects[1].contact_object = 3;
    object_remove(3);
    EXPECT_EQ(object_table.count, 9);
    EXPECT_EQ(object_table.objects[3].object_id, 109);
    EXPECT_EQ(object_table.objects[3].mesh_slot, 9);  // the mesh travels with the record
    EXPECT_EQ(object_table.objects[0].contact_object, 3);
    EXPECT_EQ(object_table.objects[1].contact_object, 9);

    object_remove(-1);
    object_remove(9);
    EXPECT_EQ(object_table.count, 9);
}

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

}  // namespace
