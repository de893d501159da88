#include "runtime/physics/physics.h"

#include "engine/standin.h"

void physics_step() {
    standin_called("physics_step");
}
