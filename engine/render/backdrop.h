// Blurred backdrop: a still copy of the scene behind a panel, captured at a tenth of the screen
// size, blurred on the CPU and kept as a texture; slot 0 for the level view, slot 1 for the menu.
#pragma once
#include <cstdint>

enum {
    BACKDROP_SLOTS = 2,
    BACKDROP_MIN_BLUR = 6,  // pixels each way the blur needs
};

extern uint32_t backdrop_textures[BACKDROP_SLOTS];
extern int backdrop_widths[BACKDROP_SLOTS];
extern int backdrop_heights[BACKDROP_SLOTS];
extern uint8_t *backdrop_pixels[BACKDROP_SLOTS];  // RGBA, top row first

void backdrop_init();
// Captures, blurs and uploads the slot of the current app state (GL thread, outside a pass).
void backdrop_capture();
void backdrop_upload(int slot);
// A full-width band from y0 to y1 (points) into textured_batch; the caller binds the texture.
void backdrop_draw(float y0, float y1, float alpha_top, float alpha_bottom);
// The same band with a colour (RGBA) at each edge, at the given depth.
void backdrop_draw_tinted(float y0, float y1, const float top[4], const float bottom[4], float depth);
void backdrop_free_game();
void backdrop_free_all();
// One box blur of five along each row (or column); dst alpha 255. src and dst must differ.
void backdrop_blur_rows(const uint8_t *src, uint8_t *dst, int width, int height);
void backdrop_blur_columns(const uint8_t *src, uint8_t *dst, int width, int height);
// The four passes of a capture; skipped below BACKDROP_MIN_BLUR each way. 1 when blurred.
int backdrop_blur(uint8_t *pixels, int width, int height);
