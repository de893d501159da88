// World map (stand-in).
#pragma once

void worldmap_reset();
