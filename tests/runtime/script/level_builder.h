// Builds levels of our own for the block and game tests: the shared builder lays out script
// blocks left to right in rows, numbers, vectors, wires and solid blocks away from the scripts.
#pragma once
#include "script_fixture.h"

#include "tools/level_builder.h"
