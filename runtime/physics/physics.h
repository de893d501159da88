// Physics layer (stand-in until the physics module lands).
#pragma once

void physics_step();
