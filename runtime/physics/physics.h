// Physics layer (stand-in until the physics module lands).
#pragma once

void physics_step();

#include <cstdint>

// Calls of the object table.
void physics_add_child_shape(int object, int kind, const float size[3], const float offset[3],
                             const float rotation[9], uint8_t face_flags);
void physics_add_to_world(int object);
void physics_create_body(int object, const float position[3], const float rotation[4],
                         int is_static, float friction);
void physics_destroy_body(int object);
void physics_get_transform(int object, float position[3], float rotation[4]);
void physics_grow_body_arrays();
void physics_set_mass(int object, float mass);
void physics_swap_bodies(int a, int b);
void physics_update_aabbs();
void physics_update_mass(int object, float mass);
