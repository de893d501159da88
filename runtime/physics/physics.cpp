/*
 * Runs the rigid-body layer for world objects: one global world, parallel arrays of bodies and
 * compound shapes indexed by object number, a shared cache of child shapes, and an array of
 * joints. An object is built with physics_create_body, then physics_add_child_shape for each part,
 * then its mass, then physics_add_to_world. physics_step clears the contact fields of every object
 * and refills them from the manifolds. Entry points that scripts reach check the index, the
 * pointers and that values are finite, and return without effect on bad input. Block-against-block
 * and sphere-against-block pairs go to the custom algorithms registered when the world is created.
 */
#include "runtime/physics/physics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "runtime/physics/block_collision.h"
#include "runtime/physics/block_shape.h"
#include "engine/render/lines.h"
#include "runtime/script/script.h"
#include "world/object.h"

PhysicsWorld physics_world;
PhysicsBody physics_bodies;
// Shapes in the cache are shared by every compound that uses them. They are deleted only in
// physics_destroy_world.
PhysicsShapeCacheEntry *physics_shape_cache;
int physics_shape_cache_count, physics_shape_cache_capacity;
PhysicsJoint physics_joints;
uint8_t physics_debug_lines;

// ---- the edge: what a script may hand in ---------------------------------------------------

static bool finite3(const float *v)
{
    // A null pointer counts as unusable.
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

static bool usable_quaternion(const float *q)
{
    if (!q || !std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
        !std::isfinite(q[3]))
        return false;
    float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Only near-zero and overflowing lengths are rejected; the quaternion does not have to be unit
    // length.
    return len2 > 1e-12f && std::isfinite(len2);
}

static btRigidBody *body_of(int object)
{
    // The index is checked against the array capacity, not the object count, and the slot may
    // still be null.
    if (!physics_world.world || object < 0 || object >= physics_bodies.capacity)
        return nullptr;
    return physics_bodies.bodies[object];
}

static btGeneric6DofSpring2Constraint *joint_of(int joint)
{
    // The index is checked against the joint count, so only live joints are returned.
    if (!physics_world.world || joint < 0 || joint >= physics_joints.count)
        return nullptr;
    return physics_joints.joints[joint];
}

// A body has a broadphase handle only between being added to the world and being removed from it.
static bool in_world(const btRigidBody *body) { return body && body->getBroadphaseHandle(); }

static btVector3 vec(const float *v) { return btVector3(v[0], v[1], v[2]); }

static void store(float *out, const btVector3 &v)
{
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

// ---- world ---------------------------------------------------------------------------------

void physics_init()
{
    // Zeroes the state without freeing anything.
    memset(&physics_world, 0, sizeof physics_world);
    memset(&physics_bodies, 0, sizeof physics_bodies);
    physics_shape_cache_count = 0;
    physics_joints.count = 0;
    physics_debug_lines = 0;
}

void physics_shutdown()
{
    if (physics_world.world)
        physics_destroy_world();
}

void physics_create_world()
{
    // A world that already exists is torn down first.
    if (physics_world.world)
        physics_destroy_world();

    int capacity = object_table.capacity > 0 ? object_table.capacity : 0;
    // At least one slot is allocated so calloc never gets a count of zero; the usable capacity
    // stays 0 for an empty object table.
    physics_bodies.bodies = (btRigidBody **)calloc(size_t(capacity ? capacity : 1), sizeof(btRigidBody *));
    physics_bodies.compounds =
        (btCompoundShape **)calloc(size_t(capacity ? capacity : 1), sizeof(btCompoundShape *));
    // If either allocation fails the capacity is 0, so body_of rejects every object.
    physics_bodies.capacity = (physics_bodies.bodies && physics_bodies.compounds) ? capacity : 0;
    physics_joints.count = 0;
    physics_shape_cache_count = 0;

    PhysicsWorld &w = physics_world;
    w.broadphase = new btDbvtBroadphase();
    btDefaultCollisionConstructionInfo info;
    // The pool holds our algorithms too (it only asserts the size in debug builds).
    info.m_customCollisionAlgorithmMaxElementSize = BLOCK_ALGORITHM_MAX_SIZE;
    w.configuration = new btDefaultCollisionConfiguration(info);
    w.dispatcher = new btCollisionDispatcher(w.configuration);
    w.solver = new btSequentialImpulseConstraintSolver();
    w.world = new btDiscreteDynamicsWorld(w.dispatcher, w.broadphase, w.solver, w.configuration);

    // The sphere/block pair needs one creator for each order. The block-first creator has
    // m_swapped set.
    w.sphere_block = new btSphereBlockCollisionAlgorithm::CreateFunc();
    w.block_sphere = new btSphereBlockCollisionAlgorithm::CreateFunc();
    w.block_sphere->m_swapped = true;
    w.block_block = new btBlockBlockCollisionAlgorithm::CreateFunc();
    // These registrations replace the default algorithms for the block shape type in both pair
    // orders.
    w.dispatcher->registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BLOCK_SHAPE_PROXYTYPE, w.sphere_block);
    w.dispatcher->registerCollisionCreateFunc(BLOCK_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, w.block_sphere);
    w.dispatcher->registerCollisionCreateFunc(BLOCK_SHAPE_PROXYTYPE, BLOCK_SHAPE_PROXYTYPE, w.block_block);

    w.world->setGravity(btVector3(0, btScalar(-9.8), 0));

    // The floor is the infinite plane y = 0 inside a static compound.
    w.floor_plane = new btStaticPlaneShape(btVector3(0, 1, 0), 0);
    w.floor_compound = new btCompoundShape(true, 0);
    w.floor_motion = new btDefaultMotionState(btTransform::getIdentity());
    btRigidBody::btRigidBodyConstructionInfo floor(0, w.floor_motion, w.floor_compound, btVector3(0, 0, 0));
    floor.m_friction = 0.5f;
    floor.m_rollingFriction = 0;
    // The library combines restitution by multiplying the two values, so 1.0 leaves the object's
    // own restitution in effect.
    floor.m_restitution = 1.0f;
    w.floor_body = new btRigidBody(floor);
    // -1 marks the floor as no object: contact harvesting skips it, and a ray hit on it reports
    // -1.
    w.floor_body->setUserIndex(-1);
    w.world->addRigidBody(w.floor_body);
    w.floor_compound->addChildShape(btTransform::getIdentity(), w.floor_plane);
    // The floor answers rays even before the first step.
    w.world->updateSingleAabb(w.floor_body);
}

void physics_destroy_world()
{
    PhysicsWorld &w = physics_world;
    if (!w.world)
        return;
    // Joints go first because each one refers to its two bodies. Removing from the end never swaps
    // a joint into another slot.
    while (physics_joints.count > 0)
        physics_remove_joint(physics_joints.count - 1);

    for (int i = 0; i < physics_bodies.capacity; i++) {
        btRigidBody *body = physics_bodies.bodies[i];
        if (body) {
            if (in_world(body))
                w.world->removeRigidBody(body);
            delete body->getMotionState();
            delete body;
        }
        // The compound is freed even when the body slot is empty. Its child shapes belong to the
        // cache and are not freed here.
        delete physics_bodies.compounds[i];
    }
    free(physics_bodies.bodies);
    free(physics_bodies.compounds);
    memset(&physics_bodies, 0, sizeof physics_bodies);

    w.floor_compound->removeChildShape(w.floor_plane);
    delete w.floor_plane;
    delete w.floor_compound;
    w.world->removeRigidBody(w.floor_body);
    delete w.floor_motion;
    delete w.floor_body;

    // Cache shapes are freed only after every compound that pointed at them is gone.
    for (int i = 0; i < physics_shape_cache_count; i++)
        delete physics_shape_cache[i].shape;
    physics_shape_cache_count = 0;
    free(physics_shape_cache);
    physics_shape_cache = nullptr;
    physics_shape_cache_capacity = 0;

    delete w.world;
    delete w.solver;
    delete w.dispatcher;
    delete w.configuration;
    delete w.broadphase;
    delete w.sphere_block;
    delete w.block_sphere;
    delete w.block_block;
    // With world null, every entry point returns without effect until the next
    // physics_create_world.
    memset(&w, 0, sizeof w);
}

void physics_grow_body_arrays()
{
    // Needed after the object table grows. Without a world, or without growth, nothing changes.
    if (!physics_world.world || object_table.capacity <= physics_bodies.capacity)
        return;
    int old = physics_bodies.capacity, cap = object_table.capacity;
    btRigidBody **bodies = (btRigidBody **)realloc(physics_bodies.bodies, size_t(cap) * sizeof *bodies);
    if (!bodies)
        return;
    physics_bodies.bodies = bodies;
    btCompoundShape **compounds =
        (btCompoundShape **)realloc(physics_bodies.compounds, size_t(cap) * sizeof *compounds);
    if (!compounds)
        return;
    physics_bodies.compounds = compounds;
    // New slots start empty. For example, old capacity 4 and new capacity 8 clear slots 4..7, and
    // the capacity is raised only once both reallocations succeed.
    for (int i = old; i < cap; i++) {
        bodies[i] = nullptr;
        compounds[i] = nullptr;
    }
    physics_bodies.capacity = cap;
}

// ---- bodies --------------------------------------------------------------------------------

void physics_create_body(int object, const float position[3], const float rotation[4], int fixed,
                         float friction)
{
    // An occupied slot is left alone: the caller must destroy the old body first.
    if (!physics_world.world || object < 0 || object >= physics_bodies.capacity ||
        physics_bodies.bodies[object] || !finite3(position) || !usable_quaternion(rotation) ||
        !std::isfinite(friction))
        return;
    btCompoundShape *compound = new btCompoundShape(true, 0);
    btTransform start(btQuaternion(rotation[0], rotation[1], rotation[2], rotation[3]), vec(position));
    btDefaultMotionState *motion = new btDefaultMotionState(start);
    // A fixed body gets mass 0, which makes it static; any other body gets mass 1 with zero
    // inertia until physics_set_mass or physics_update_mass runs. The body is not in the world
    // yet.
    btRigidBody::btRigidBodyConstructionInfo info(fixed ? 0 : 1, motion, compound, btVector3(0, 0, 0));
    info.m_friction = friction;
    btRigidBody *body = new btRigidBody(info);
    body->setUserIndex(object);
    // Any compound already in the slot is replaced and freed.
    delete physics_bodies.compounds[object];
    physics_bodies.bodies[object] = body;
    physics_bodies.compounds[object] = compound;
}

void physics_add_child_shape(int object, int kind, const float size[3], const float offset[3],
                             const float rotation[9], uint8_t face_mask)
{
    // The body only has to exist; it does not have to be in the world yet.
    if (!body_of(object) || !finite3(size) || !finite3(offset) || !rotation)
        return;
    for (int i = 0; i < 9; i++)
        if (!std::isfinite(rotation[i]))
            return;
    // A part of no extent (damaged voxel bounds in a game file) gets no collision.
    if (!(size[0] > 0 && size[1] > 0 && size[2] > 0))
        return;

    btCollisionShape *shape = nullptr;
    // A cached shape is reused when kind and face mask match and the sizes lie within 0.001 of
    // each other. Size (1.0005, 1, 1) against (1, 1, 1) gives 2.5e-7 < 1e-6, so the shape is
    // reused.
    for (int i = 0; i < physics_shape_cache_count; i++) {
        const PhysicsShapeCacheEntry &e = physics_shape_cache[i];
        float dx = e.size[0] - size[0], dy = e.size[1] - size[1], dz = e.size[2] - size[2];
        if (e.kind == kind && e.face_mask == face_mask &&
            dx * dx + dy * dy + dz * dz < 0.001f * 0.001f) {
            shape = e.shape;
            break;
        }
    }
    if (!shape) {
        // An unknown kind that matches no cached shape adds nothing.
        if (kind != PHYSICS_KIND_BLOCK && kind != PHYSICS_KIND_SPHERE)
            return;
        // A full cache grows: a part of an object must never lose its collision to it.
        if (physics_shape_cache_count >= physics_shape_cache_capacity) {
            // The capacity doubles, starting from PHYSICS_SHAPE_CACHE_INITIAL.
            int capacity = physics_shape_cache_capacity ? physics_shape_cache_capacity * 2 : PHYSICS_SHAPE_CACHE_INITIAL;
            auto *grown = (PhysicsShapeCacheEntry *)realloc(physics_shape_cache, size_t(capacity) * sizeof(PhysicsShapeCacheEntry));
            if (!grown) {
                fprintf(stderr, "physics: no memory for %d collision shapes; a part has no collision\n", capacity);
                return;
            }
            physics_shape_cache = grown;
            physics_shape_cache_capacity = capacity;
        }
        if (kind == PHYSICS_KIND_BLOCK)
            shape = new btBlockShape(vec(size) * btScalar(0.5), face_mask);
        else
            shape = new btSphereShape(size[0] * 0.5f);
        PhysicsShapeCacheEntry &e = physics_shape_cache[physics_shape_cache_count++];
        e.kind = uint8_t(kind);
        e.face_mask = face_mask;
        memcpy(e.size, size, sizeof e.size);
        e.shape = shape;
    }
    // The nine values are read row by row.
    btMatrix3x3 basis(rotation[0], rotation[1], rotation[2], rotation[3], rotation[4], rotation[5],
                      rotation[6], rotation[7], rotation[8]);
    physics_bodies.compounds[object]->addChildShape(btTransform(basis, vec(offset)), shape);
}

void physics_add_to_world(int object)
{
    btRigidBody *body = body_of(object);
    if (body && !in_world(body))
        physics_world.world->addRigidBody(body);
}

void physics_update_aabbs()
{
    if (physics_world.world)
        physics_world.world->updateAabbs();
}

// A mass the library can invert: finite, not negative, and (when not 0) with finite inverses of
// the mass and of the inertia (a denormal mass would give infinite ones).
static bool usable_mass(float mass, const btVector3 &inertia)
{
    // Called by physics_set_mass and physics_update_mass.
    if (!std::isfinite(mass) || mass < 0)
        return false;
    if (mass == 0)
        return true;
    // Mass 0 returned true above, so this division is never by zero.
    if (!std::isfinite(1.0f / mass))
        return false;
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(inertia[i]) || (inertia[i] != 0 && !std::isfinite(1.0f / inertia[i])))
            return false;
    return true;
}

void physics_set_mass(int object, float mass)
{
    btRigidBody *body = body_of(object);
    if (!body || !std::isfinite(mass))
        return;
    btVector3 inertia(0, 0, 0);
    // The inertia comes from the compound's child shapes. The body stays in the world while it
    // changes.
    physics_bodies.compounds[object]->calculateLocalInertia(mass, inertia);
    if (!usable_mass(mass, inertia))
        return;
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
}

void physics_update_mass(int object, float mass)
{
    btRigidBody *body = body_of(object);
    if (!body || !std::isfinite(mass))
        return;
    btVector3 inertia(0, 0, 0);
    physics_bodies.compounds[object]->calculateLocalInertia(mass, inertia);
    // An all-zero inertia becomes (1, 1, 1), so the body can still turn.
    if (inertia.x() == 0 && inertia.y() == 0 && inertia.z() == 0)
        inertia.setValue(1, 1, 1);
    if (!usable_mass(mass, inertia))
        return;
    // The body is taken out and added back so the world files it again as static or dynamic by its
    // new mass; the library chooses its collision group at addRigidBody.
    bool was_in = in_world(body);
    if (was_in)
        physics_world.world->removeRigidBody(body);
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
    if (was_in) {
        physics_world.world->addRigidBody(body);
        body->activate(true);
    }
}

void physics_set_friction(int object, float friction)
{
    btRigidBody *body = body_of(object);
    if (body && std::isfinite(friction))
        body->setFriction(friction);
}

void physics_set_restitution(int object, float restitution)
{
    btRigidBody *body = body_of(object);
    if (body && std::isfinite(restitution))
        body->setRestitution(restitution);
}

void physics_remove_body(int object)
{
    btRigidBody *body = body_of(object);
    if (!body)
        return;
    // Goes from the highest index down because each removal moves the last joint into the freed
    // slot, and that joint has already been checked. With count 3 and joints 0 and 2 attached, 2
    // goes first with no swap, then 0, and joint 1 moves to slot 0.
    for (int j = physics_joints.count - 1; j >= 0; j--) {
        btGeneric6DofSpring2Constraint *c = physics_joints.joints[j];
        if (&c->getRigidBodyA() == body || &c->getRigidBodyB() == body)
            physics_remove_joint(j);
    }
    // The body stays allocated in its slot and can be added back.
    if (in_world(body))
        physics_world.world->removeRigidBody(body);
}

void physics_destroy_body(int object)
{
    btRigidBody *body = body_of(object);
    if (!body)
        return;
    physics_remove_body(object);
    delete body->getMotionState();
    delete body;
    delete physics_bodies.compounds[object];
    physics_bodies.bodies[object] = nullptr;
    physics_bodies.compounds[object] = nullptr;
}

// Null slots swap too. The user indices are rewritten so contacts and ray hits report the new
// object numbers.
void physics_swap_bodies(int a, int b)
{
    if (!physics_world.world || a < 0 || b < 0 || a >= physics_bodies.capacity ||
        b >= physics_bodies.capacity || a == b)
        return;
    btRigidBody *body = physics_bodies.bodies[a];
    physics_bodies.bodies[a] = physics_bodies.bodies[b];
    physics_bodies.bodies[b] = body;
    btCompoundShape *compound = physics_bodies.compounds[a];
    physics_bodies.compounds[a] = physics_bodies.compounds[b];
    physics_bodies.compounds[b] = compound;
    if (physics_bodies.bodies[a])
        physics_bodies.bodies[a]->setUserIndex(a);
    if (physics_bodies.bodies[b])
        physics_bodies.bodies[b]->setUserIndex(b);
}

// ---- transforms and motion -----------------------------------------------------------------

void physics_get_transform(int object, float position[3], float rotation[4])
{
    btRigidBody *body = body_of(object);
    if (!body || !position || !rotation)
        return;
    btTransform t;
    // The pose is read from the motion state, which set_transform keeps equal to the body's
    // transform.
    body->getMotionState()->getWorldTransform(t);
    btQuaternion q = t.getRotation();
    // A body blown up by huge (finite) script values leaves its object where it last was.
    const btVector3 &o = t.getOrigin();
    if (!std::isfinite(o.x()) || !std::isfinite(o.y()) || !std::isfinite(o.z()) ||
        !std::isfinite(q.x()) || !std::isfinite(q.y()) || !std::isfinite(q.z()) || !std::isfinite(q.w()))
        return;
    store(position, o);
    rotation[0] = q.x();
    rotation[1] = q.y();
    rotation[2] = q.z();
    rotation[3] = q.w();
}

static void set_transform(btRigidBody *body, const btTransform &t)
{
    // Both are written because physics_get_transform reads the motion state. The body is not
    // woken.
    body->setWorldTransform(t);
    body->getMotionState()->setWorldTransform(t);
}

void physics_set_position(int object, const float position[3])
{
    btRigidBody *body = body_of(object);
    if (!body || !finite3(position))
        return;
    btTransform t = body->getWorldTransform();
    t.setOrigin(vec(position));
    set_transform(body, t);
}

void physics_set_rotation(int object, const float rotation[4])
{
    btRigidBody *body = body_of(object);
    if (!body || !usable_quaternion(rotation))
        return;
    btTransform t = body->getWorldTransform();
    t.setRotation(btQuaternion(rotation[0], rotation[1], rotation[2], rotation[3]));
    set_transform(body, t);
}

void physics_get_velocity(int object, float velocity[3])
{
    btRigidBody *body = body_of(object);
    // An object with no body reads as zero velocity.
    if (!velocity)
        return;
    store(velocity, body ? body->getLinearVelocity() : btVector3(0, 0, 0));
}

void physics_get_spin(int object, float spin[3])
{
    btRigidBody *body = body_of(object);
    if (!spin)
        return;
    store(spin, body ? body->getAngularVelocity() : btVector3(0, 0, 0));
}

void physics_set_velocity(int object, const float velocity[3])
{
    btRigidBody *body = body_of(object);
    if (!body || !finite3(velocity))
        return;
    // activate(true) wakes a sleeping body so the new velocity takes effect.
    body->setLinearVelocity(vec(velocity));
    body->activate(true);
}

void physics_set_spin(int object, const float spin[3])
{
    btRigidBody *body = body_of(object);
    if (!body || !finite3(spin))
        return;
    body->setAngularVelocity(vec(spin));
    body->activate(true);
}

void physics_apply_force(int object, const float force[3])
{
    btRigidBody *body = body_of(object);
    if (!body || !finite3(force))
        return;
    body->applyCentralForce(vec(force));
    body->activate(true);
}

void physics_apply_force_at(int object, const float force[3], const float offset[3])
{
    btRigidBody *body = body_of(object);
    if (!body || !finite3(force) || !finite3(offset))
        return;
    // The offset is relative to the centre of mass, in world orientation.
    body->applyForce(vec(force), vec(offset));
    body->activate(true);
}

void physics_apply_torque(int object, const float torque[3])
{
    btRigidBody *body = body_of(object);
    if (!body || !finite3(torque))
        return;
    body->applyTorque(vec(torque));
    body->activate(true);
}

void physics_set_linear_factor(int object, const float factor[3])
{
    btRigidBody *body = body_of(object);
    // A factor of 0 locks motion along that axis.
    if (body && finite3(factor))
        body->setLinearFactor(vec(factor));
}

void physics_set_angular_factor(int object, const float factor[3])
{
    btRigidBody *body = body_of(object);
    if (body && finite3(factor))
        body->setAngularFactor(vec(factor));
}

void physics_set_gravity(const float gravity[3])
{
    if (!physics_world.world || !finite3(gravity))
        return;
    btVector3 g = vec(gravity);
    // A change of length at most √0.001 ≈ 0.032 is ignored. Otherwise every body is woken first,
    // because sleeping bodies would not respond to the new gravity.
    if ((g - physics_world.world->getGravity()).length2() <= btScalar(0.001))
        return;
    for (int i = 0; i < object_table.count && i < physics_bodies.capacity; i++)
        if (physics_bodies.bodies[i])
            physics_bodies.bodies[i]->activate(true);
    physics_world.world->setGravity(g);
}

// ---- joints --------------------------------------------------------------------------------

int physics_add_joint(int object_a, int object_b, const float pivot[3])
{
    btRigidBody *a = body_of(object_a);
    btRigidBody *b = body_of(object_b);
    // Both bodies must be in the world and must differ. Returns -1 on failure or when
    // PHYSICS_JOINT_LIMIT joints already exist.
    if (physics_joints.count >= PHYSICS_JOINT_LIMIT || !in_world(a) || !in_world(b) || a == b ||
        !finite3(pivot))
        return -1;
    btTransform frame(btMatrix3x3::getIdentity(), vec(pivot));
    // The world-space pivot, with identity rotation, becomes a frame local to each body.
    btTransform in_a = a->getWorldTransform().inverse() * frame;
    btTransform in_b = b->getWorldTransform().inverse() * frame;
    btGeneric6DofSpring2Constraint *c = new btGeneric6DofSpring2Constraint(*a, *b, in_a, in_b, RO_XYZ);
    // true turns off collision between the two linked bodies.
    physics_world.world->addConstraint(c, true);
    // Welded until scripts loosen it: linear limits start at lower = upper = 0.
    c->setAngularLowerLimit(btVector3(btNormalizeAngle(0), btNormalizeAngle(0), btNormalizeAngle(0)));
    c->setAngularUpperLimit(btVector3(btNormalizeAngle(0), btNormalizeAngle(0), btNormalizeAngle(0)));
    // The returned index is the joint's slot, and it changes when an earlier joint is removed.
    int index = physics_joints.count++;
    physics_joints.joints[index] = c;
    return index;
}

void physics_remove_joint(int joint)
{
    btGeneric6DofSpring2Constraint *c = joint_of(joint);
    if (!c)
        return;
    // Removal swaps the last joint into the freed slot. The script first drops its data for the
    // removed joint and then swaps its ids to match: with count 5, removing 1 moves joint 4 to
    // slot 1 and leaves count 4.
    physics_world.world->removeConstraint(c);
    delete c;
    script_forget_constraint(joint);
    int last = physics_joints.count - 1;
    if (joint != last) {
        script_swap_constraints(joint, last);
        physics_joints.joints[joint] = physics_joints.joints[last];
    }
    physics_joints.joints[last] = nullptr;
    physics_joints.count = last;
}

void physics_set_linear_limits(int joint, const float lower[3], const float upper[3])
{
    btGeneric6DofSpring2Constraint *c = joint_of(joint);
    if (!c || !finite3(lower) || !finite3(upper))
        return;
    c->setLinearLowerLimit(vec(lower));
    c->setLinearUpperLimit(vec(upper));
    // Only body B is woken.
    c->getRigidBodyB().activate();
}

int physics_rotation_order_for_ranges(const float r[3])
{
    // Three compare-and-swaps sort the ranges so that high ≥ middle ≥ low.
    float high = r[0], middle = r[1], low = r[2];
    if (middle > high) std::swap(middle, high);
    if (low > middle) std::swap(low, middle);
    if (middle > high) std::swap(middle, high);
    // An axis left free (upper < lower) leads; otherwise the widest range does.
    float leading = (low < 0 && low != high) ? low : high;
    float trailing = middle;
    static const struct { int lead, trail, order; } pairs[6] = {
        {0, 2, RO_XYZ}, {0, 1, RO_XZY}, {1, 2, RO_YXZ}, {1, 0, RO_YZX}, {2, 1, RO_ZXY}, {2, 0, RO_ZYX}};
    for (const auto &p : pairs)
        if (r[p.lead] == leading && r[p.trail] == trailing)
            return p.order;
    return -1;
}

void physics_set_angular_limits(int joint, const float lower[3], const float upper[3])
{
    btGeneric6DofSpring2Constraint *c = joint_of(joint);
    if (!c || !finite3(lower) || !finite3(upper))
        return;
    // Limits are wrapped into [-π, π], but the ranges below use the raw values.
    c->setAngularLowerLimit(btVector3(btNormalizeAngle(lower[0]), btNormalizeAngle(lower[1]),
                                      btNormalizeAngle(lower[2])));
    c->setAngularUpperLimit(btVector3(btNormalizeAngle(upper[0]), btNormalizeAngle(upper[1]),
                                      btNormalizeAngle(upper[2])));
    const float ranges[3] = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    int order = physics_rotation_order_for_ranges(ranges);
    if (order >= 0)
        c->setRotationOrder(RotateOrder(order));
    c->getRigidBodyB().activate();
}

// first is the 6-dof axis index: 0 for the linear axes, 3 for the angular ones.
static void set_springs(int joint, int first, const float stiffness[3], const float damping[3])
{
    btGeneric6DofSpring2Constraint *c = joint_of(joint);
    if (!c || !finite3(stiffness) || !finite3(damping))
        return;
    for (int i = 0; i < 3; i++) {
        // A spring is on only where stiffness is nonzero. true is the library's limit-if-needed
        // flag.
        c->enableSpring(first + i, stiffness[i] != 0);
        c->setStiffness(first + i, stiffness[i], true);
        c->setDamping(first + i, damping[i], true);
    }
    c->getRigidBodyB().activate();
}

void physics_set_linear_spring(int joint, const float stiffness[3], const float damping[3])
{
    set_springs(joint, 0, stiffness, damping);
}

void physics_set_angular_spring(int joint, const float stiffness[3], const float damping[3])
{
    set_springs(joint, 3, stiffness, damping);
}

static void set_motors(int joint, int first, const float speed[3], const float force[3])
{
    btGeneric6DofSpring2Constraint *c = joint_of(joint);
    if (!c || !finite3(speed) || !finite3(force))
        return;
    bool any = false;
    for (int i = 0; i < 3; i++) {
        // A motor is on only where its force is nonzero. The target velocity is the negated speed.
        c->enableMotor(first + i, force[i] != 0);
        c->setTargetVelocity(first + i, -speed[i]);
        c->setMaxMotorForce(first + i, force[i]);
        any |= force[i] != 0;
    }
    // The bodies are woken only when some motor is on.
    if (any) {
        c->getRigidBodyA().activate();
        c->getRigidBodyB().activate();
    }
}

void physics_set_linear_motor(int joint, const float speed[3], const float force[3])
{
    set_motors(joint, 0, speed, force);
}

void physics_set_angular_motor(int joint, const float speed[3], const float force[3])
{
    set_motors(joint, 3, speed, force);
}

// ---- queries and the step ------------------------------------------------------------------

int physics_ray_cast(const float from[3], const float to[3], float point[3], float normal[3],
                     int *object)
{
    // The object is set to -1 before any early return.
    if (object)
        *object = -1;
    if (!physics_world.world || !finite3(from) || !finite3(to))
        return 0;
    btVector3 a = vec(from), b = vec(to);
    // A ray shorter than about 0.001 reports no hit.
    if ((b - a).length2() < btScalar(1.0000001e-6))
        return 0;
    btCollisionWorld::ClosestRayResultCallback hit(a, b);
    hit.m_collisionFilterGroup = 1;
    // Mask -1 lets the ray hit every body, the floor included.
    hit.m_collisionFilterMask = -1;
    physics_world.world->rayTest(a, b, hit);
    if (!hit.hasHit())
        return 0;
    if (point)
        store(point, hit.m_hitPointWorld);
    if (normal)
        store(normal, hit.m_hitNormalWorld);
    // The floor's user index of -1 stays -1 after the cast.
    if (object)
        *object = int16_t(hit.m_collisionObject->getUserIndex());
    return 1;
}

void physics_step()
{
    if (!physics_world.world)
        return;
    // -1 marks an object with no contact this step.
    for (int i = 0; i < object_table.count; i++)
        object_table.objects[i].contact_impulse = -1;
    // With maxSubSteps 0 the library takes exactly one step of 1/60 s per call.
    physics_world.world->stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
    physics_harvest_contacts();
}

static ObjectInstance *contact_record(int object)
{
    if (object < 0 || object >= object_table.count)
        return nullptr;
    return &object_table.objects[object];
}

// Fills the contact fields that physics_step cleared.
void physics_harvest_contacts()
{
    if (!physics_world.world)
        return;
    btCollisionDispatcher *d = physics_world.dispatcher;
    int n = d->getNumManifolds();
    for (int i = 0; i < n; i++) {
        const btPersistentManifold *m = d->getManifoldByIndexInternal(i);
        if (m->getNumContacts() < 1)
            continue;
        // Only the first contact point of each manifold counts. A later manifold overwrites the
        // record of an object already filled.
        const btManifoldPoint &pt = m->getContactPoint(0);
        float impulse = pt.getAppliedImpulse();
        const btVector3 &nb = pt.m_normalWorldOnB;
        // The negated compare also rejects NaN. Impulses of 0.1 or less are ignored.
        if (!(impulse > 0.1f) || !std::isfinite(impulse) || !std::isfinite(nb.x()) ||
            !std::isfinite(nb.y()) || !std::isfinite(nb.z()))
            continue;
        int a = m->getBody0()->getUserIndex();
        int b = m->getBody1()->getUserIndex();
        // The floor (-1) gets no record, but it is stored as the contact_object of the body that
        // touched it.
        if (ObjectInstance *o = a != -1 ? contact_record(a) : nullptr) {
            o->contact_object = b;
            o->contact_impulse = impulse;
            // The normal on B points from B towards A, so A stores it as is and B stores its
            // negation.
            store(o->contact_normal, nb);
        }
        if (ObjectInstance *o = b != -1 ? contact_record(b) : nullptr) {
            o->contact_object = a;
            o->contact_impulse = impulse;
            store(o->contact_normal, -nb);
        }
    }
}

// ---- debug outlines -------------------------------------------------------------------------

namespace {

// Hands the library's debug sphere to the line batch.
class LineBatchDrawer : public btIDebugDraw {
public:
    // Only drawLine matters here: the library builds drawSphere from drawLine calls.
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override
    {
        lines_add(from.x(), from.y(), from.z(), to.x(), to.y(), to.z(), colour.x(), colour.y(),
                  colour.z());
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    int getDebugMode() const override { return 0; }
};

}  // namespace

// The twelve edges of a block, leaving out every edge that borders a covered face: faces shared
// with a neighbouring block of the same object are not outlined.
static void physics_draw_block_box(const btTransform& t, const btVector3& h, uint8_t mask,
                                   const btVector3& colour)
{
    // These bits follow the face mask order.
    enum { PX = 1, NX = 2, PY = 4, NY = 8, PZ = 16, NZ = 32 };
    // Corner k: x from bit 0, y from bit 1, z from bit 2 (set = +).
    btVector3 c[8];
    // This numbering uses a set bit for +, the opposite of btBlockShape::getVertex.
    for (int k = 0; k < 8; k++)
        c[k] = t(btVector3(k & 1 ? h.x() : -h.x(), k & 2 ? h.y() : -h.y(), k & 4 ? h.z() : -h.z()));
    // Each edge lists the two faces it borders and is skipped if either is covered. A mask of PX
    // alone drops the four +x edges 1-3, 1-5, 3-7 and 5-7.
    static const struct { uint8_t a, b, faces; } edges[12] = {
        {0, 1, NZ | NY}, {1, 3, NZ | PX}, {3, 2, NZ | PY}, {2, 0, NZ | NX},
        {0, 4, NX | NY}, {1, 5, PX | NY}, {3, 7, PX | PY}, {2, 6, NX | PY},
        {4, 5, PZ | NY}, {5, 7, PZ | PX}, {7, 6, PZ | PY}, {6, 4, PZ | NX},
    };
    for (const auto& e : edges) {
        if (mask & e.faces)
            continue;
        const btVector3 &a = c[e.a], &b = c[e.b];
        lines_add(a.x(), a.y(), a.z(), b.x(), b.y(), b.z(), colour.x(), colour.y(), colour.z());
    }
}

void physics_debug_draw()
{
    if (!physics_world.world)
        return;
    LineBatchDrawer drawer;
    for (int i = 0; i < object_table.count && i < physics_bodies.capacity; i++) {
        btRigidBody* body = physics_bodies.bodies[i];
        btCompoundShape* compound = physics_bodies.compounds[i];
        // Objects whose role is 0 are not drawn.
        if (!body || !compound || object_table.objects[i].role == 0)
            continue;
        btTransform t;
        body->getMotionState()->getWorldTransform(t);
        int state = body->getActivationState();
        // Sleeping or disabled bodies are drawn green, active ones cyan.
        btVector3 colour = (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION)
                               ? btVector3(0, 1, 0)
                               : btVector3(0, 1, 1);
        for (int k = 0; k < compound->getNumChildShapes(); k++) {
            const btCollisionShape* shape = compound->getChildShape(k);
            btTransform child = t * compound->getChildTransform(k);
            if (shape->getShapeType() == BLOCK_SHAPE_PROXYTYPE) {
                const btBlockShape* block = static_cast<const btBlockShape*>(shape);
                physics_draw_block_box(child, block->getHalfExtentsWithMargin(), block->getFaceMask(), colour);
            } else if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
                drawer.drawSphere(static_cast<const btSphereShape*>(shape)->getRadius(), child, colour);
            }
        }
    }
}
