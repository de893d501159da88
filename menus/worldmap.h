// World map (stand-in).
#pragma once

void worldmap_reset();
void worldmap_scroll_to_current(int animate);

// The menu's calls into the world map (stand-ins until the map is built: no islands, no path).
void worldmap_build_geometry();
void worldmap_layout();
void worldmap_update();
void worldmap_draw_islands();
void worldmap_draw_fog();
int worldmap_repair_price();
