#include "menus/worldmap.h"

#include "engine/standin.h"

void worldmap_reset() {
    standin_called("worldmap_reset");
}
void worldmap_scroll_to_current(int animate) {
    standin_called_args("worldmap_scroll_to_current", animate);
}
