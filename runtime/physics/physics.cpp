#include "runtime/physics/physics.h"

#include "engine/standin.h"

void physics_step() {
    standin_called("physics_step");
}

// No rigid bodies yet: transforms read back as they were left.
void physics_add_child_shape(int, int, const float *, const float *, const float *, uint8_t) {}
void physics_add_to_world(int) {}
void physics_create_body(int, const float *, const float *, int, float) {}
void physics_destroy_body(int) {}
void physics_get_transform(int, float *, float *) {}
void physics_grow_body_arrays() {}
void physics_set_mass(int, float) {}
void physics_swap_bodies(int, int) {}
void physics_update_aabbs() {}
void physics_update_mass(int, float) {}
