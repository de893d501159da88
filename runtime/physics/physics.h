// The physics layer: the game's one road into the rigid-body library. While a level is played it
// owns the dynamics world with its floor, one compound body per object (addressed by object
// number), the shared child shapes and the joints scripts make. Distances are block cells,
// angles radians, rotations quaternions (x, y, z, w).
//
// Values that reach this layer may come from a downloaded game's scripts: every entry point
// refuses an object or joint number without a body or joint, and non-finite vectors, masses and
// quaternions, before anything reaches the library.
#pragma once
#include <cstdint>

class btRigidBody;
class btCompoundShape;
class btCollisionShape;
class btGeneric6DofSpring2Constraint;
struct btDbvtBroadphase;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btStaticPlaneShape;
struct btDefaultMotionState;
struct btCollisionAlgorithmCreateFunc;

enum {
    PHYSICS_SHAPE_CACHE_INITIAL = 1024,  // the cache doubles when full
    PHYSICS_JOINT_LIMIT = 1023,
};

// Child shape kinds (the block collider values).
enum { PHYSICS_KIND_BLOCK = 1, PHYSICS_KIND_SPHERE = 2 };

// Body and compound of each object number; null where the object has no body.
struct PhysicsBody {
    btRigidBody **bodies;
    btCompoundShape **compounds;
    int capacity;
};

struct PhysicsShapeCacheEntry {
    uint8_t kind;
    uint8_t face_mask;
    float size[3];  // full extents (a sphere: its diameter three times)
    btCollisionShape *shape;
};

struct PhysicsJoint {
    btGeneric6DofSpring2Constraint *joints[PHYSICS_JOINT_LIMIT];
    int count;
};

struct PhysicsWorld {
    btDbvtBroadphase *broadphase;
    btDefaultCollisionConfiguration *configuration;
    btCollisionDispatcher *dispatcher;
    btSequentialImpulseConstraintSolver *solver;
    btDiscreteDynamicsWorld *world;  // null while no level is played
    btCollisionAlgorithmCreateFunc *sphere_block, *block_sphere, *block_block;
    // The floor: the plane y = 0, object -1.
    btStaticPlaneShape *floor_plane;
    btCompoundShape *floor_compound;
    btDefaultMotionState *floor_motion;
    btRigidBody *floor_body;
};

extern PhysicsWorld physics_world;
extern PhysicsBody physics_bodies;
extern PhysicsShapeCacheEntry *physics_shape_cache;
extern int physics_shape_cache_count, physics_shape_cache_capacity;
extern PhysicsJoint physics_joints;
extern uint8_t physics_debug_lines;  // developer switch for the collision outlines

void physics_init();
void physics_shutdown();

void physics_create_world();
void physics_destroy_world();
void physics_grow_body_arrays();

void physics_create_body(int object, const float position[3], const float rotation[4], int fixed,
                         float friction);
// rotation: 3x3, row by row.
void physics_add_child_shape(int object, int kind, const float size[3], const float offset[3],
                             const float rotation[9], uint8_t face_mask);
void physics_add_to_world(int object);
void physics_update_aabbs();
void physics_set_mass(int object, float mass);
void physics_update_mass(int object, float mass);
void physics_set_friction(int object, float friction);
void physics_set_restitution(int object, float restitution);
void physics_remove_body(int object);
void physics_destroy_body(int object);
void physics_swap_bodies(int a, int b);

void physics_get_transform(int object, float position[3], float rotation[4]);
void physics_set_position(int object, const float position[3]);
void physics_set_rotation(int object, const float rotation[4]);
void physics_get_velocity(int object, float velocity[3]);
void physics_get_spin(int object, float spin[3]);
void physics_set_velocity(int object, const float velocity[3]);
void physics_set_spin(int object, const float spin[3]);
void physics_apply_force(int object, const float force[3]);
void physics_apply_force_at(int object, const float force[3], const float offset[3]);
void physics_apply_torque(int object, const float torque[3]);
void physics_set_linear_factor(int object, const float factor[3]);
void physics_set_angular_factor(int object, const float factor[3]);
void physics_set_gravity(const float gravity[3]);

// Joint number, or -1 when the list is full or either body is not in the world.
int physics_add_joint(int object_a, int object_b, const float pivot[3]);
void physics_remove_joint(int joint);
void physics_set_linear_limits(int joint, const float lower[3], const float upper[3]);
void physics_set_angular_limits(int joint, const float lower[3], const float upper[3]);
void physics_set_linear_spring(int joint, const float stiffness[3], const float damping[3]);
void physics_set_angular_spring(int joint, const float stiffness[3], const float damping[3]);
void physics_set_linear_motor(int joint, const float speed[3], const float force[3]);
void physics_set_angular_motor(int joint, const float speed[3], const float force[3]);
// Rotation order of the joint's Euler decomposition for these angular ranges (upper - lower
// per axis): the library's RotateOrder value, or -1 when none fits (a not-a-number range).
int physics_rotation_order_for_ranges(const float range[3]);

// Hit flag; out pointers may be null. The object is -1 for the floor (and when nothing is hit).
int physics_ray_cast(const float from[3], const float to[3], float point[3], float normal[3],
                     int *object);

void physics_step();
void physics_harvest_contacts();
void physics_debug_draw();
