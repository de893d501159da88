// Stand-in until the renderer lands: the atlas upload does nothing without a GL context.
#include "engine/render/render.h"

void render_update_atlas(int x, int y, int width, int height, const uint8_t *pixels) {}
