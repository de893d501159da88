// Panels (nine-slice sprites with a two-colour gradient of a UI style and a white outline), bars
// with capped ends and progress bars; all append to textured_batch in screen points.
#pragma once
#include <cstdint>

constexpr int PANEL_CORNER = 19;
// How far the white outline stands out of a panel's closed sides.
constexpr float PANEL_OUTLINE = 2;

enum {
    // Panel flags: a set bit marks that side open (it joins something; no outline there).
    PANEL_OPEN_RIGHT = 1,
    PANEL_OPEN_TOP = 2,
    PANEL_OPEN_LEFT = 4,
    PANEL_OPEN_BOTTOM = 8,
};

void render_panel(uint8_t style, uint8_t flags, int set, int variant, float x0, float y0, float x1,
                  float y1, float z, float alpha);
// A panel whose gradient is washed toward a pale grey by `wash` (0..1): a control drawn inert.
void render_panel_washed(uint8_t style, float wash, uint8_t flags, int set, int variant, float x0, float y0, float x1,
                         float y1, float z, float alpha);
// The mean of a style's gradient: the colour a panel of that style reads as.
void render_panel_fill(uint8_t style, float rgb[3]);
void render_panel_washed_fill(uint8_t style, float wash, float rgb[3]);
void render_bar(uint8_t style, int sprite, float x0, float y0, float x1, float y1, float z,
                float alpha);
// divisions below 2: no marks. sprite_x, sprite_y: the sprite cell's top-left atlas pixel.
void render_progress_bar(uint8_t style, int divisions, int sprite, float fraction, float sprite_x,
                         float sprite_y, float x0, float y0, float x1, float y1, float z,
                         float alpha);
