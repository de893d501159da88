#include "menus/worldmap.h"

#include "engine/standin.h"

void worldmap_reset() {
    standin_called("worldmap_reset");
}
