/*
 * Drives the physics layer's API, in which object numbers index physics_bodies and joint numbers
 * index physics_joints, through a fixture that sets up the object table, then physics, then a
 * world, and undoes them in reverse. The tests cover ray casts that report object numbers, with -1
 * for the ground plane; contact data harvested into each ObjectInstance after a step; covered
 * block faces that let boxes and spheres cross seams; the shape cache; the joint list and its
 * limit; the choice of rotation order; the gravity threshold; body swap and growth; and the
 * refusal of non-finite or out-of-range input. A second fixture reuses the same setup to check
 * debug line drawing into line_batch.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include "engine/render/lines.h"
#include "runtime/physics/block_shape.h"
#include "runtime/physics/physics.h"
#include "menus/session.h"
#include "world/object.h"

namespace {

// Identity rotation for child shapes, the identity quaternion with w last, and the full size of a
// one-unit block.
const float kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float kUnitQuat[4] = {0, 0, 0, 1};
const float kUnitSize[3] = {1, 1, 1};
// Non-finite values fed to the API to show that it refuses them.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class PhysicsLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        object_table_init();
        physics_init();
        physics_create_world();
    }
    void TearDown() override
    {
        // Bodies go from the last object down, and before the world, so that no body outlives the
        // world it is in.
        for (int i = object_table.count - 1; i >= 0; i--)
            physics_destroy_body(i);
        physics_destroy_world();
        object_table_free();
    }

    // A new object with a body in the world; fixed ones stay static.
    int add_object(float x, float y, float z, bool fixed)
    {
        int i = object_add();
        ObjectInstance& o = object_table.objects[i];
        o.position[0] = x, o.position[1] = y, o.position[2] = z;
        // w is the fourth component, so this makes the identity rotation.
        o.rotation[3] = 1;
        o.friction = 0.5f;
        o.volume = 1;
        o.fixed = fixed;
        // -1 is the impulse an object holds when it has no contact in the latest step.
        o.contact_impulse = -1;
        physics_create_body(i, o.position, o.rotation, fixed, o.friction);
        physics_add_to_world(i);
        return i;
    }
    void add_block(int object, float ox, float oy, float oz, uint8_t mask, const float* size = kUnitSize)
    {
        const float offset[3] = {ox, oy, oz};
        // The size is the full extent, so a size of 1 gives half extents of 0.5 (see the 1.01 to
        // 0.505 check in the cache test).
        physics_add_child_shape(object, PHYSICS_KIND_BLOCK, size, offset, kIdentity3, mask);
    }
    void add_sphere(int object, float diameter)
    {
        // A sphere's size holds its diameter on all three axes.
        const float size[3] = {diameter, diameter, diameter}, offset[3] = {0, 0, 0};
        physics_add_child_shape(object, PHYSICS_KIND_SPHERE, size, offset, kIdentity3, 0);
    }
    void step(int n)
    {
        for (int i = 0; i < n; i++)
            physics_step();
    }
    btRigidBody* body(int i) { return physics_bodies.bodies[i]; }
    btVector3 position(int i)
    {
        float p[3], q[4];
        // Reads back through the layer's own transform query, not through the body.
        physics_get_transform(i, p, q);
        return btVector3(p[0], p[1], p[2]);
    }
};

TEST_F(PhysicsLayer, RayHitsTheFloorAsObjectMinusOne)
{
    const float from[3] = {0, 5, 0}, to[3] = {0, -5, 0};
    float point[3] = {9, 9, 9}, normal[3] = {9, 9, 9};
    int object = 7;
    ASSERT_TRUE(physics_ray_cast(from, to, point, normal, &object));
    // The ground plane lies at y 0 and belongs to no object, so a hit on it reports -1.
    EXPECT_NEAR(point[1], 0.0f, 1e-5f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-5f);
    EXPECT_EQ(object, -1);

    // A zero-length ray hits nothing and reports no object.
    object = 7;
    // The out object number is written even on a miss, so a caller never keeps a stale value.
    EXPECT_FALSE(physics_ray_cast(from, from, point, normal, &object));
    EXPECT_EQ(object, -1);
    // Out pointers may be null.
    EXPECT_TRUE(physics_ray_cast(from, to, nullptr, nullptr, nullptr));
}

TEST_F(PhysicsLayer, RayReportsTheObjectNumberOfTheBodyHit)
{
    // The first object added gets number 0, which is why the block is added to object 0 by number.
    add_object(0, 0.5f, 0, true);
    add_block(0, 0, 0, 0, 0);
    int box = add_object(3, 0.5f, 0, true);
    add_block(box, 0, 0, 0, 0);
    int hidden = add_object(-3, 0.5f, 0, true);
    add_block(hidden, 0, 0, 0, 0);
    // The body is taken out of the world but kept, and the bounds are then updated so that the ray
    // test sees the other bodies where they are.
    physics_remove_body(hidden);
    physics_update_aabbs();

    const float from[3] = {3, 5, 0}, to[3] = {3, -5, 0};
    float point[3], normal[3];
    int object = -2;
    ASSERT_TRUE(physics_ray_cast(from, to, point, normal, &object));
    EXPECT_EQ(object, box);
    // The box centre sits at 0.5 with a half extent of 0.5, so its top, where the ray lands, is at
    // 1.0.
    EXPECT_NEAR(point[1], 1.0f, 1e-4f);
    // Only bodies in the world can be hit: the hidden one lets the ray through to the floor.
    const float from2[3] = {-3, 5, 0}, to2[3] = {-3, -5, 0};
    ASSERT_TRUE(physics_ray_cast(from2, to2, point, normal, &object));
    EXPECT_EQ(object, -1);
}

TEST_F(PhysicsLayer, ContactHarvestRecordsBothSides)
{
    int base = add_object(0, 0.5f, 0, true);
    add_block(base, 0, 0, 0, 0);
    // Heavy enough that the first contact point carries more than 0.1 per step.
    int top = add_object(0, 1.49f, 0, false);
    add_block(top, 0, 0, 0, 0);
    physics_set_mass(top, 10);
    // Sunk 0.01 into the ground plane, with no object below it.
    int lone = add_object(5, 0.49f, 0, false);
    add_block(lone, 0, 0, 0, 0);
    physics_set_mass(lone, 10);
    // A light block's weight spreads over four points below the threshold.
    int light = add_object(-2, 0.49f, 0, false);
    add_block(light, 0, 0, 0, 0);
    physics_set_mass(light, 1);
    int floating = add_object(-5, 4, 0, true);
    add_block(floating, 0, 0, 0, 0);
    // A value that only a contact could overwrite, to show that a step without contact leaves it.
    object_table.objects[floating].contact_object = 42;
    physics_update_aabbs();
    step(30);

    const ObjectInstance& b = object_table.objects[base];
    const ObjectInstance& t = object_table.objects[top];
    const ObjectInstance& l = object_table.objects[lone];
    const ObjectInstance& f = object_table.objects[floating];
    // Two objects in contact record each other, the same impulse, opposite normals that point
    // from the other object towards the recording one.
    EXPECT_EQ(t.contact_object, base);
    EXPECT_EQ(b.contact_object, top);
    EXPECT_GT(t.contact_impulse, 0.1f);
    EXPECT_EQ(t.contact_impulse, b.contact_impulse);
    EXPECT_NEAR(t.contact_normal[1], 1.0f, 1e-4f);
    EXPECT_NEAR(b.contact_normal[1], -1.0f, 1e-4f);
    // Resting on the floor: object -1, normal up.
    EXPECT_EQ(l.contact_object, -1);
    EXPECT_GT(l.contact_impulse, 0.1f);
    EXPECT_NEAR(l.contact_normal[1], 1.0f, 1e-4f);
    // The light block touches the ground like the lone one, but no single point passes the 0.1
    // impulse threshold, so it records no contact.
    EXPECT_EQ(object_table.objects[light].contact_impulse, -1.0f);
    // No contact this tick: impulse -1, the old collided object stays.
    EXPECT_EQ(f.contact_impulse, -1.0f);
    EXPECT_EQ(f.contact_object, 42);
}

TEST_F(PhysicsLayer, BoxSlidesAcrossASeamOfOneObject)
{
    // A static floor object of two blocks side by side; their shared faces are covered.
    struct Case {
        // Face bits of the left and right ground blocks: bit 0 covers the left block's +x face and
        // bit 1 the right block's -x face, so together they close the seam.
        uint8_t left, right;
        bool slides;
    } cases[] = {{1 << 0, 1 << 1, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slides ? "covered seam" : "open seam");
        // Each case starts again from a fresh world so the first case's bodies cannot touch the
        // second.
        TearDown();
        SetUp();
        int ground = add_object(0, 0.5f, 0, true);
        add_block(ground, -0.5f, 0, 0, c.left);
        add_block(ground, 0.5f, 0, 0, c.right);
        // The box starts sunk 0.03 into the ground, its leading edge just before the seam:
        // while it is pushed out it crosses the seam, where an open side face would catch it.
        int box = add_object(-0.52f, 1.47f, 0, false);
        add_block(box, 0, 0, 0, 0);
        physics_set_mass(box, 1);
        physics_set_friction(ground, 0);
        // With no friction only the seam can slow the box, so any drop in its x speed comes from
        // the seam.
        physics_set_friction(box, 0);
        physics_update_aabbs();
        const float v[3] = {1.0f, 0, 0};
        physics_set_velocity(box, v);
        // Tracks the slowest x speed seen over the 60 steps; a value below zero means the box was
        // thrown back.
        float min_vx = 10;
        for (int i = 0; i < 60; i++) {
            physics_step();
            float vel[3];
            physics_get_velocity(box, vel);
            min_vx = std::min(min_vx, vel[0]);
        }
        if (c.slides) {
            EXPECT_GT(min_vx, 0.99f);
            EXPECT_GT(position(box).x(), 0.45f);
            // Pushed out of the 0.03 overlap, the box ends with its centre on the ground top plus
            // its half height.
            EXPECT_NEAR(position(box).y(), 1.5f, 0.01f);
        } else {
            EXPECT_LT(min_vx, 0.0f);  // the open seam stops the box and throws it back
        }
    }
}

TEST_F(PhysicsLayer, SphereRollsOverCoveredFacesWithFiniteContacts)
{
    int ground = add_object(0, 0.5f, 0, true);
    add_block(ground, -0.5f, 0, 0, 1 << 0);
    add_block(ground, 0.5f, 0, 0, 1 << 1);
    // Starts 0.02 left of the seam so it settles onto both blocks at once.
    int ball = add_object(-0.02f, 1.3f, 0, false);
    add_sphere(ball, 0.5f);  // sinks into the seam region while it settles
    physics_set_mass(ball, 1);
    physics_update_aabbs();
    step(60);
    btVector3 p = position(ball);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()));
    // A radius of 0.25 on a ground top at 1.0 gives a rest height of 1.25.
    EXPECT_NEAR(p.y(), 1.25f, 0.03f);
    const ObjectInstance& o = object_table.objects[ball];
    for (float n : o.contact_normal)
        EXPECT_TRUE(std::isfinite(n));
}

// The pair reaches the sphere-block algorithm in either order (creation order decides it).
TEST_F(PhysicsLayer, SphereRestsOnABlockInEitherOrder)
{
    for (bool sphere_first : {false, true}) {
        SCOPED_TRACE(sphere_first ? "sphere first" : "block first");
        TearDown();
        SetUp();
        int ball = -1, ground = -1;
        for (int k = 0; k < 2; k++) {
            // In round k the sphere is made first when k is 0 and sphere_first is set, otherwise
            // the block is made first.
            if ((k == 0) == sphere_first) {
                ball = add_object(0.2f, 1.6f, 0, false);
                add_sphere(ball, 1.0f);
                physics_set_mass(ball, 1);
            } else {
                ground = add_object(0, 0.5f, 0, true);
                add_block(ground, 0, 0, 0, 0);
            }
        }
        physics_update_aabbs();
        step(60);
        // A radius of 0.5 resting on the block top at 1.0.
        EXPECT_NEAR(position(ball).y(), 1.5f, 0.01f);
        const ObjectInstance& o = object_table.objects[ball];
        EXPECT_EQ(o.contact_object, ground);
        EXPECT_GT(o.contact_impulse, 0.1f);
        EXPECT_NEAR(o.contact_normal[1], 1.0f, 1e-4f);
        // The ground records the contact too, with the normal pointing the other way, towards
        // itself.
        EXPECT_NEAR(object_table.objects[ground].contact_normal[1], -1.0f, 1e-4f);
    }
}

TEST_F(PhysicsLayer, ShapeCacheSharesEqualShapesAndGrowsWhenFull)
{
    int a = add_object(0, 10, 0, true);
    // s2 differs from s1 by 0.0005 on x, and s3 by 0.01.
    const float s1[3] = {1, 1, 1}, s2[3] = {1.0005f, 1, 1}, s3[3] = {1.01f, 1, 1};
    add_block(a, 0, 0, 0, 3, s1);
    add_block(a, 1, 0, 0, 3, s2);  // within 0.001: shared
    add_block(a, 2, 0, 0, 2, s1);  // another mask: its own
    add_block(a, 3, 0, 0, 3, s3);  // another size: its own
    add_sphere(a, 1);
    // Four cache entries: s1 with mask 3 (shared with s2), s1 with mask 2, s3 with mask 3, and the
    // sphere.
    ASSERT_EQ(physics_shape_cache_count, 4);
    btCompoundShape* c = physics_bodies.compounds[a];
    ASSERT_EQ(c->getNumChildShapes(), 5);
    EXPECT_EQ(c->getChildShape(0), c->getChildShape(1));
    EXPECT_NE(c->getChildShape(0), c->getChildShape(2));
    EXPECT_EQ(c->getChildShape(0)->getShapeType(), 6);
    EXPECT_EQ(c->getChildShape(4)->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_NEAR(static_cast<btBlockShape*>(c->getChildShape(3))->getHalfExtentsWithMargin().x(), 0.505f, 1e-6f);
    // Unknown kinds add nothing.
    physics_add_child_shape(a, 3, s1, s1, kIdentity3, 0);
    EXPECT_EQ(c->getNumChildShapes(), 5);

    // Consecutive sizes differ by 0.01, more than the 0.001 sharing tolerance, so every block adds
    // a cache entry until the cache is full.
    for (int i = physics_shape_cache_count; i < PHYSICS_SHAPE_CACHE_INITIAL; i++) {
        const float s[3] = {0.1f + 0.01f * i, 1, 1};
        add_block(a, 0, 5, 0, 0, s);
    }
    EXPECT_EQ(physics_shape_cache_count, PHYSICS_SHAPE_CACHE_INITIAL);
    btCollisionShape* first = c->getChildShape(0);
    int children = c->getNumChildShapes();
    const float fresh[3] = {50, 50, 50};
    // The fresh shape has x half extent 25, which the check below reads.
    add_block(a, 0, 0, 0, 0, fresh);  // the 1025th distinct shape still collides
    ASSERT_EQ(c->getNumChildShapes(), children + 1);
    EXPECT_EQ(physics_shape_cache_count, PHYSICS_SHAPE_CACHE_INITIAL + 1);
    EXPECT_NEAR(static_cast<btBlockShape*>(c->getChildShape(children))->getHalfExtentsWithMargin().x(), 25.0f, 1e-4f);
    add_block(a, 0, 0, 0, 3, s1);  // a cached one is still shared after the cache moved
    // A pointer taken before the cache grew still matches, so cached shapes stay where they are
    // when the cache's storage moves.
    EXPECT_EQ(c->getChildShape(children + 1), first);
    add_block(a, 0, 0, 0, 0, fresh);
    // Adding the fresh size again finds it in the grown cache and adds no new entry.
    EXPECT_EQ(physics_shape_cache_count, PHYSICS_SHAPE_CACHE_INITIAL + 1);
}

TEST_F(PhysicsLayer, JointRemovalMovesTheLastJointIn)
{
    int a = add_object(0, 5, 0, false);
    int b = add_object(2, 5, 0, false);
    const float pivot[3] = {1, 5, 0};
    btGeneric6DofSpring2Constraint* made[10];
    for (int i = 0; i < 10; i++) {
        // Joint numbers are handed out in order, each the count before it was added.
        ASSERT_EQ(physics_add_joint(a, b, pivot), i);
        made[i] = physics_joints.joints[i];
    }
    physics_remove_joint(3);
    EXPECT_EQ(physics_joints.count, 9);
    // The last joint fills the removed slot, so joint numbers past the removed one can change.
    EXPECT_EQ(physics_joints.joints[3], made[9]);
    physics_remove_joint(8);  // the last one: nothing moves
    EXPECT_EQ(physics_joints.count, 8);
    EXPECT_EQ(physics_joints.joints[7], made[7]);
    EXPECT_EQ(physics_joints.joints[3], made[9]);
}

TEST_F(PhysicsLayer, JointListIsFullAt1023)
{
    int a = add_object(0, 5, 0, false);
    int b = add_object(2, 5, 0, false);
    const float pivot[3] = {1, 5, 0};
    for (int i = 0; i < PHYSICS_JOINT_LIMIT; i++)
        ASSERT_EQ(physics_add_joint(a, b, pivot), i);
    EXPECT_EQ(physics_add_joint(a, b, pivot), -1);
    physics_remove_joint(17);
    // The freed slot is not reused: the new joint goes at the end, which is now index 1022.
    EXPECT_EQ(physics_add_joint(a, b, pivot), 1022);
}

TEST_F(PhysicsLayer, JointsNeedBothBodiesInTheWorldAndDieWithTheirBody)
{
    int a = add_object(0, 5, 0, false);
    int b = add_object(2, 5, 0, false);
    int c = add_object(4, 5, 0, false);
    const float pivot[3] = {1, 5, 0};
    ASSERT_EQ(physics_add_joint(a, b, pivot), 0);
    ASSERT_EQ(physics_add_joint(b, c, pivot), 1);
    ASSERT_EQ(physics_add_joint(a, c, pivot), 2);
    physics_remove_body(b);  // hidden by a script
    // Joints 0 and 1 both use b and are deleted with it; joint 2, from a to c, moves into slot 0.
    EXPECT_EQ(physics_joints.count, 1);
    EXPECT_EQ(&physics_joints.joints[0]->getRigidBodyB(), body(c));
    // A body out of the world cannot take a new joint.
    EXPECT_EQ(physics_add_joint(a, b, pivot), -1);
    physics_add_to_world(b);  // shown again: the joints stay gone
    EXPECT_EQ(physics_joints.count, 1);
    // Once b is back in the world it can take joints again, and the new one gets index 1 after the
    // one survivor.
    EXPECT_EQ(physics_add_joint(a, b, pivot), 1);
}

TEST_F(PhysicsLayer, NewJointWeldsAtThePivot)
{
    int a = add_object(0, 5, 0, false);
    add_block(a, 0, 0, 0, 0);
    physics_set_mass(a, 1);
    int b = add_object(1, 5, 0, false);
    add_block(b, 0, 0, 0, 0);
    physics_set_mass(b, 1);
    const float pivot[3] = {0.5f, 5, 0};
    ASSERT_EQ(physics_add_joint(a, b, pivot), 0);
    const float spin[3] = {0, 0, 3};
    // Spins b at 3 about z; a weld must carry a along at the same rate.
    physics_set_spin(b, spin);
    step(30);
    btVector3 d = position(b) - position(a);
    // The bodies start 1 apart with the pivot between them, and the weld must keep that distance.
    EXPECT_NEAR(d.length(), 1.0f, 0.02f);
    // They turn together: no rotation between them.
    btQuaternion qa = body(a)->getWorldTransform().getRotation();
    btQuaternion qb = body(b)->getWorldTransform().getRotation();
    EXPECT_LT((qa.inverse() * qb).getAngle(), 0.02f);
    EXPECT_GT(qa.getAngle(), 0.1f);
}

TEST_F(PhysicsLayer, RotationOrderFollowsTheRanges)
{
    struct Case {
        // The three angular ranges of a case and the order expected for them; the cases treat a
        // negative entry as a free axis, and a NaN gives -1.
        float r[3];
        int order;
    } cases[] = {
        {{1, 0, 2}, RO_ZYX},   // widest z leads, x trails
        {{-1, 0, 1}, RO_XZY},  // free x leads
        {{2, 2, 2}, RO_XYZ},
        {{2, 0, 1}, RO_XYZ},
        {{2, 1, 0}, RO_XZY},
        {{0, 2, 1}, RO_YXZ},
        {{1, 2, 0}, RO_YZX},
        {{0, 1, 2}, RO_ZXY},
        {{1, -3, 0.5f}, RO_YXZ},
        {{kNaN, 0, 1}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(physics_rotation_order_for_ranges(c.r), c.order)
            << c.r[0] << " " << c.r[1] << " " << c.r[2];
}

TEST_F(PhysicsLayer, AngularLimitsAreNormalisedAndChooseTheOrder)
{
    int a = add_object(0, 5, 0, false);
    int b = add_object(2, 5, 0, false);
    const float pivot[3] = {1, 5, 0};
    int j = physics_add_joint(a, b, pivot);
    btGeneric6DofSpring2Constraint* c = physics_joints.joints[j];
    // The x limits 4 to 5 lie above pi and so are moved down by a full turn, to about -2.283 and
    // -1.283; the y and z limits stay at -1 and 1.
    const float lower[3] = {4, -1, -1}, upper[3] = {5, 1, 1};
    physics_set_angular_limits(j, lower, upper);
    btVector3 lo, hi;
    c->getAngularLowerLimit(lo);
    c->getAngularUpperLimit(hi);
    EXPECT_NEAR(lo.x(), 4 - SIMD_2_PI, 1e-5f);
    EXPECT_NEAR(hi.x(), 5 - SIMD_2_PI, 1e-5f);
    EXPECT_NEAR(lo.y(), -1, 1e-6f);
    EXPECT_NEAR(hi.z(), 1, 1e-6f);
    EXPECT_EQ(c->getRotationOrder(), RO_YXZ);  // ranges (1, 2, 2): y leads, z trails

    const float l2[3] = {-1, -1, -1}, u2[3] = {1, 1, 1};
    physics_set_angular_limits(j, l2, u2);
    // Equal ranges of 2 on every axis give the order XYZ.
    EXPECT_EQ(c->getRotationOrder(), RO_XYZ);
}

TEST_F(PhysicsLayer, GravityChangesOnlyBeyondTheThreshold)
{
    int a = add_object(0, 0.5f, 0, false);
    add_block(a, 0, 0, 0, 0);
    physics_set_mass(a, 1);
    // Put to sleep by hand so that the test can see whether the gravity change wakes it.
    body(a)->setActivationState(ISLAND_SLEEPING);
    // Each component is within 0.02 of the current gravity (0, -9.8, 0), so nothing changes and
    // the body stays asleep.
    const float close[3] = {0.02f, -9.8f, 0.02f};
    physics_set_gravity(close);
    EXPECT_EQ(physics_world.world->getGravity(), btVector3(0, btScalar(-9.8), 0));
    EXPECT_EQ(body(a)->getActivationState(), ISLAND_SLEEPING);
    const float moon[3] = {0, -1.6f, 0};
    physics_set_gravity(moon);
    EXPECT_EQ(physics_world.world->getGravity(), btVector3(0, btScalar(-1.6), 0));
    // A real change also wakes the sleeping body.
    EXPECT_EQ(body(a)->getActivationState(), ACTIVE_TAG);
}

TEST_F(PhysicsLayer, SwapAndGrowKeepBodiesWithTheirNumbers)
{
    int a = add_object(0, 5, 0, true);
    int b = add_object(2, 5, 0, true);
    btRigidBody* ba = body(a);
    physics_swap_bodies(a, b);
    EXPECT_EQ(body(b), ba);
    // After the swap each body's user index matches its new slot, which is what ray casts and
    // contacts report.
    EXPECT_EQ(body(b)->getUserIndex(), b);
    EXPECT_EQ(body(a)->getUserIndex(), a);

    playing = 1;  // the table grows the body arrays only during play
    while (object_table.count < OBJECT_TABLE_INITIAL_CAPACITY)
        object_add();
    // One past the initial capacity, so the table doubles and the body arrays grow with it.
    int grown = object_add();
    playing = 0;
    EXPECT_EQ(object_table.capacity, 2 * OBJECT_TABLE_INITIAL_CAPACITY);
    EXPECT_EQ(physics_bodies.capacity, object_table.capacity);
    EXPECT_EQ(body(b), ba);
    // The new slot starts without a body until one is created for it.
    EXPECT_EQ(body(grown), nullptr);
    const ObjectInstance& o = object_table.objects[a];
    physics_create_body(grown, o.position, o.rotation, 0, 0.5f);
    EXPECT_NE(body(grown), nullptr);
}

TEST_F(PhysicsLayer, UpdateMassMakesAFixedBodyMove)
{
    int a = add_object(0, 3, 0, true);
    physics_update_aabbs();
    step(10);
    EXPECT_NEAR(position(a).y(), 3.0f, 1e-6f);
    // No child at all: the inertia becomes (1, 1, 1) so the body still turns.
    physics_update_mass(a, 2);
    // A mass of 2 gives an inverse mass of 0.5.
    EXPECT_FLOAT_EQ(body(a)->getInvMass(), 0.5f);
    EXPECT_EQ(body(a)->getLocalInertia(), btVector3(1, 1, 1));
    // The body is still in the broadphase after the mass change, so it goes on colliding.
    EXPECT_TRUE(body(a)->getBroadphaseHandle());
    step(10);
    EXPECT_LT(position(a).y(), 3.0f);
}

// Scripts of a downloaded game can hand any value in: nothing unusable reaches the library.
TEST_F(PhysicsLayer, RefusesUnusableValuesAtTheEdge)
{
    int a = add_object(0, 2, 0, false);
    add_block(a, 0, 0, 0, 0);
    physics_set_mass(a, 1);
    int b = add_object(3, 2, 0, false);
    add_block(b, 0, 0, 0, 0);
    physics_set_mass(b, 1);
    const float pivot[3] = {1.5f, 2, 0};
    int j = physics_add_joint(a, b, pivot);
    ASSERT_EQ(j, 0);
    btTransform before = body(a)->getWorldTransform();

    // Each vector holds one NaN, +inf or -inf, and every setter below receives it in each argument
    // position.
    const float bad[][3] = {{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}};
    const float good[3] = {1, 1, 1};
    for (const float* v : bad) {
        physics_set_position(a, v);
        physics_set_velocity(a, v);
        physics_set_spin(a, v);
        physics_apply_force(a, v);
        physics_apply_force_at(a, good, v);
        physics_apply_force_at(a, v, good);
        physics_apply_torque(a, v);
        physics_set_linear_factor(a, v);
        physics_set_angular_factor(a, v);
        physics_set_gravity(v);
        EXPECT_EQ(physics_add_joint(a, b, v), -1);
        physics_set_linear_limits(j, v, good);
        physics_set_angular_limits(j, good, v);
        physics_set_linear_spring(j, v, good);
        physics_set_angular_spring(j, good, v);
        physics_set_linear_motor(j, v, good);
        physics_set_angular_motor(j, good, v);
        int hit = 5;
        EXPECT_FALSE(physics_ray_cast(v, good, nullptr, nullptr, &hit));
        EXPECT_EQ(hit, -1);
        physics_add_child_shape(a, PHYSICS_KIND_BLOCK, v, good, kIdentity3, 0);
        physics_add_child_shape(a, PHYSICS_KIND_BLOCK, good, v, kIdentity3, 0);
    }
    // A NaN, an all-zero quaternion and an inf are each refused by the rotation setter.
    const float bad_quats[][4] = {{kNaN, 0, 0, 1}, {0, 0, 0, 0}, {0, kInf, 0, 1}};
    for (const float* q : bad_quats)
        physics_set_rotation(a, q);
    for (float m : {kNaN, kInf, -1.0f}) {
        physics_set_mass(a, m);
        physics_update_mass(a, m);
        // Only -1 is replaced by NaN here, so friction and restitution get NaN and inf but no
        // negative value.
        physics_set_friction(a, m == -1.0f ? kNaN : m);
        physics_set_restitution(a, m == -1.0f ? kNaN : m);
    }
    const float zero_size[3] = {0, 1, 1}, negative_size[3] = {1, -1, 1};
    physics_add_child_shape(a, PHYSICS_KIND_BLOCK, zero_size, good, kIdentity3, 0);
    physics_add_child_shape(a, PHYSICS_KIND_BLOCK, negative_size, good, kIdentity3, 0);

    EXPECT_EQ(body(a)->getWorldTransform().getOrigin(), before.getOrigin());
    EXPECT_EQ(body(a)->getWorldTransform().getRotation(), before.getRotation());
    EXPECT_EQ(body(a)->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(body(a)->getTotalForce(), btVector3(0, 0, 0));
    EXPECT_EQ(body(a)->getTotalTorque(), btVector3(0, 0, 0));
    EXPECT_EQ(body(a)->getInvMass(), 1.0f);
    EXPECT_EQ(body(a)->getFriction(), 0.5f);
    EXPECT_EQ(body(a)->getLinearFactor(), btVector3(1, 1, 1));
    EXPECT_EQ(physics_world.world->getGravity(), btVector3(0, btScalar(-9.8), 0));
    // Only the first child block remains, so bad sizes and offsets, zero and negative sizes
    // included, add nothing.
    EXPECT_EQ(physics_bodies.compounds[a]->getNumChildShapes(), 1);
    EXPECT_EQ(physics_joints.count, 1);

    // Object and joint numbers without a body or joint do nothing.
    for (int n : {-1, -32768, 2, 255, 256, 4096, 1 << 30}) {
        physics_set_position(n, good);
        physics_set_rotation(n, kUnitQuat);
        physics_set_velocity(n, good);
        physics_apply_force(n, good);
        physics_set_mass(n, 1);
        physics_update_mass(n, 1);
        physics_add_child_shape(n, PHYSICS_KIND_BLOCK, good, good, kIdentity3, 0);
        physics_add_to_world(n);
        physics_remove_body(n);
        physics_destroy_body(n);
        float out[3] = {7, 7, 7}, q[4] = {7, 7, 7, 7};
        physics_get_velocity(n, out);
        // The velocity query writes zeros for an object with no body.
        EXPECT_EQ(out[0], 0.0f);
        physics_get_transform(n, out, q);
        // The transform query leaves its outputs alone for an object with no body.
        EXPECT_EQ(q[0], 7.0f);
        EXPECT_EQ(physics_add_joint(a, n, pivot), -1);
        EXPECT_EQ(physics_add_joint(n, a, pivot), -1);
        int joint = n == 2 ? 1 : n;  // 1 is one past the last joint
        physics_remove_joint(joint);
        physics_set_linear_limits(joint, good, good);
        physics_set_angular_limits(joint, good, good);
        physics_set_linear_spring(joint, good, good);
        physics_set_angular_motor(joint, good, good);
    }
    for (int n : {-1, 256, 1 << 30})
        physics_swap_bodies(a, n);
    // A joint needs two different bodies.
    EXPECT_EQ(physics_add_joint(a, a, pivot), -1);
    EXPECT_EQ(physics_joints.count, 1);
    EXPECT_EQ(body(a)->getUserIndex(), a);

    // After all the refused calls the body still steps to a finite position.
    step(5);
    btVector3 p = position(a);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()));
}

// Huge but finite values can still blow a body up inside the library: the object records stay
// finite and nothing crashes.
TEST_F(PhysicsLayer, HugeFiniteValuesNeverReachTheObjectRecords)
{
    // Close to the largest float, so products and sums inside a step can overflow to infinity.
    const float big = 3e38f;
    const float huge[3] = {big, big, -big}, minus[3] = {-big, -big, -big};
    for (int c = 0; c < 11; c++) {
        SCOPED_TRACE(c);
        // Each of the 11 cases gets a fresh world with the same scene: two covered ground blocks,
        // a box on the left, and a sphere above the right block, jointed to the box at (0, 2, 0).
        TearDown();
        SetUp();
        int ground = add_object(0, 0.5f, 0, true);
        add_block(ground, -0.5f, 0, 0, 1 << 0);
        add_block(ground, 0.5f, 0, 0, 1 << 1);
        int a = add_object(-0.5f, 1.5f, 0, false);
        add_block(a, 0, 0, 0, 0);
        physics_set_mass(a, 1);
        int b = add_object(0.5f, 2.5f, 0, false);
        add_sphere(b, 1);
        physics_set_mass(b, 1);
        const float pivot[3] = {0, 2, 0};
        int j = physics_add_joint(a, b, pivot);
        physics_update_aabbs();
        switch (c) {
        case 0: physics_apply_force(a, huge); break;
        case 1: physics_set_velocity(a, huge); break;
        case 2: physics_set_position(a, huge); break;
        // A denormal mass whose inverse overflows a float.
        case 3: physics_set_mass(a, 1e-44f); break;
        case 4: physics_update_mass(a, 1e-44f); break;
        case 5: physics_set_mass(a, big); break;
        case 6: physics_set_gravity(huge); break;
        case 7: physics_set_spin(a, huge); break;
        case 8: physics_apply_torque(a, huge); break;
        case 9: physics_set_linear_limits(j, minus, huge); physics_set_angular_limits(j, minus, huge); break;
        default: physics_set_linear_motor(j, huge, huge); physics_set_angular_spring(j, huge, huge); break;
        }
        if (c == 3 || c == 4) {
            // The body keeps its earlier inverse mass of 1.
            EXPECT_EQ(body(a)->getInvMass(), 1.0f);  // a mass the library cannot invert is refused
        }
        for (int i = 0; i < object_table.count; i++) {
            ObjectInstance& o = object_table.objects[i];
            // The records are zeroed so that whatever is checked afterwards is only what
            // physics_get_transform and the contact harvest wrote during the 60 steps.
            o.position[0] = o.position[1] = o.position[2] = 0;
            o.rotation[0] = o.rotation[1] = o.rotation[2] = 0, o.rotation[3] = 1;
        }
        for (int k = 0; k < 60; k++) {
            physics_step();
            for (int i = 0; i < object_table.count; i++)
                physics_get_transform(i, object_table.objects[i].position, object_table.objects[i].rotation);
        }
        for (int i = 0; i < object_table.count; i++) {
            const ObjectInstance& o = object_table.objects[i];
            for (int k = 0; k < 3; k++) {
                EXPECT_TRUE(std::isfinite(o.position[k]));
                EXPECT_TRUE(std::isfinite(o.contact_normal[k]));
            }
            for (float r : o.rotation)
                EXPECT_TRUE(std::isfinite(r));
            EXPECT_TRUE(std::isfinite(o.contact_impulse));
        }
    }
}

TEST(PhysicsLayerNoWorld, EveryOperationIsHarmlessWithoutAWorld)
{
    object_table_init();
    physics_init();
    int a = object_add();
    const float v[3] = {1, 2, 3};
    physics_create_body(a, v, kUnitQuat, 0, 0.5f);
    physics_add_child_shape(a, PHYSICS_KIND_BLOCK, v, v, kIdentity3, 0);
    physics_set_velocity(a, v);
    physics_set_gravity(v);
    physics_step();
    EXPECT_EQ(physics_add_joint(a, a, v), -1);
    int object = 3;
    EXPECT_FALSE(physics_ray_cast(v, kUnitSize, nullptr, nullptr, &object));
    // Even without a world the ray cast sets the out object number to -1.
    EXPECT_EQ(object, -1);
    physics_remove_joint(0);
    physics_destroy_world();
    physics_shutdown();
    object_table_free();
}

}  // namespace

namespace {

// Reuses the layer fixture, so each drawing test gets its own world.
class PhysicsDebugLines : public PhysicsLayer {};

TEST_F(PhysicsDebugLines, CoveredFacesLoseTheirEdgesAndSpheresDrawAsPatches)
{
    int ground = add_object(0, 0.5f, 0, true);
    add_block(ground, -0.5f, 0, 0, 1 << 0);
    add_block(ground, 0.5f, 0, 0, 1 << 1);
    // The ground is given role 2 and the second block role 0; only the ground is drawn below.
    object_table.objects[ground].role = 2;
    int hidden = add_object(5, 0.5f, 0, true);
    add_block(hidden, 0, 0, 0, 0);
    object_table.objects[hidden].role = 0;

    line_batch.count = 0;
    physics_debug_draw();
    // Two blocks, each with one covered face: 8 edges each; the hidden object draws nothing.
    ASSERT_EQ(line_batch.count, 16);
    for (int i = 0; i < line_batch.count; i++) {
        // No edge lies on the shared face x = 0.
        EXPECT_FALSE(std::fabs(line_batch.start[i][0]) < 1e-5f && std::fabs(line_batch.end[i][0]) < 1e-5f);
        EXPECT_EQ(line_batch.colour[i][2], 0.0f);  // a static body rests asleep: green
    }
    // Corners sit on the full extents, in world space.
    float lo = 10, hi = -10;
    for (int i = 0; i < line_batch.count; i++) {
        lo = std::min({lo, line_batch.start[i][1], line_batch.end[i][1]});
        hi = std::max({hi, line_batch.start[i][1], line_batch.end[i][1]});
    }
    // The edges span the full height 0 to 1, not the margin-shrunk one.
    EXPECT_NEAR(lo, 0.0f, 1e-5f);
    EXPECT_NEAR(hi, 1.0f, 1e-5f);

    int ball = add_object(0, 3, 0, false);
    add_sphere(ball, 1.0f);
    object_table.objects[ball].role = 2;
    line_batch.count = 0;
    physics_debug_draw();
    int sphere_lines = line_batch.count - 16;
    // A one-unit sphere must draw as more than 24 lines, every start point 0.5 from its centre at
    // (0, 3, 0).
    EXPECT_GT(sphere_lines, 24);
    for (int i = 16; i < line_batch.count; i++) {
        btVector3 p(line_batch.start[i][0], line_batch.start[i][1], line_batch.start[i][2]);
        EXPECT_NEAR((p - btVector3(0, 3, 0)).length(), 0.5f, 1e-4f);
        EXPECT_EQ(line_batch.colour[i][2], 1.0f);  // awake: cyan
    }
    // Empties line_batch so no lines are left over for later tests.
    line_batch.count = 0;
}

}  // namespace
