// The 34 colour families: the built-in HSV table, the derived colour rows, the palette strip of
// the atlas, the open level's background colours and small lookups.
#pragma once
#include <cstdint>

enum {
    PALETTE_FAMILIES = 34,
    PALETTE_SHADES = 6,
    PALETTE_ROWS = 10,
    PALETTE_STRIP_Y = 2018,
    PALETTE_STRIP_ROWS = 30,
};

extern const int16_t palette_hsv_table[PALETTE_FAMILIES][PALETTE_SHADES][3];
// Row r, family f at flat index 34 r + f: rows 0..4 shades, 5 / 6 UI style top / bottom,
// 7..9 fixed UI colours. A voxel colour byte c is entry c (lit) and c + 34 (shaded).
extern float palette_colours[PALETTE_ROWS * PALETTE_FAMILIES][3];
extern float palette_accent[3];
// The grey-blue of the UI's pale labels (fixed row 8, family 6): captions on cards and the
// level's name on the HUD, which read on their white.
inline const float *palette_pale_label() { return palette_colours[34 * 8 + 6]; }
extern float level_colour[3];
extern float level_colour_shaded[3];
extern float clear_colour[3];

void palette_colour(int family, int shade, float out[3]);
// How far apart two colours stand for the eye: 1 (alike) to 21 (black and white).
float palette_contrast(const float a[3], const float b[3]);
// A colour of the UI's own (a card's band, a plate) deepened, its hue kept, until white on it
// reads at 3:1 at least; a colour deep enough already stays as it is.
void palette_deepen_under_white(float rgb[3]);
// The ring around white letters on a light ground: the ground at 0.38 of its brightness, from
// which white stands out well over 3:1.
void palette_ring_shade(const float ground[3], float out[3]);
// Fills the colour rows; writes and uploads the strip when the atlas is loaded.
void palette_init();
void palette_fill_atlas(int x, int y, int rows, float r, float g, float b);
// The open level's background family: ground mesh (and the opened block's mesh), level colours
// and the GL clear colour.
void palette_apply_level_colour();
// The open level's background family; a colour byte beyond the table reads as family 0.
int palette_level_family();
int palette_nearest(uint8_t r, uint8_t g, uint8_t b);
int palette_base_family(int family);
int palette_is_second_of_three(uint16_t index);
