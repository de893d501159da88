// GL resources and the texture atlas (stand-in: the names the world model calls).
#pragma once
#include <cstdint>

void render_update_atlas(int x, int y, int width, int height, const uint8_t *pixels);
void render_init();
void render_shutdown();
