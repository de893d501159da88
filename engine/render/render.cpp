// Stand-in until the renderer lands: the atlas upload does nothing without a GL context.
#include "engine/render/render.h"

#include "engine/standin.h"

void render_update_atlas(int x, int y, int width, int height, const uint8_t *pixels) {}
void render_init() { standin_called("render_init"); }
void render_shutdown() { standin_called("render_shutdown"); }
