// World map (stand-in).
#pragma once

void worldmap_reset();
void worldmap_scroll_to_current(int animate);
