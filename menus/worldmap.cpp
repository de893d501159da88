#include "menus/worldmap.h"

#include "engine/standin.h"

void worldmap_reset() {
    standin_called("worldmap_reset");
}
void worldmap_scroll_to_current(int animate) {
    standin_called_args("worldmap_scroll_to_current", animate);
}

void worldmap_build_geometry() {
    standin_called("worldmap_build_geometry");
}
void worldmap_layout() {
    standin_called("worldmap_layout");
}
void worldmap_update() {
    standin_called("worldmap_update");
}
void worldmap_draw_islands() {
    standin_called("worldmap_draw_islands");
}
void worldmap_draw_fog() {
    standin_called("worldmap_draw_fog");
}
int worldmap_repair_price() {
    standin_called("worldmap_repair_price");
    return 0;
}
