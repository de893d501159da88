/*
 * Turns the built-in HSV table into the float rows of palette_colours, paints the palette strip
 * into the atlas pixels and sets the open level's background colours. palette_init must run before
 * anything reads the rows. It first fills rows 0..4 from the table's shades. It then derives the
 * UI top and bottom rows 5 and 6 from each family's shade 0, using per-family scale factors.
 * Finally it overwrites rows 5..9 with fixed colours for the families it names. palette_colour and
 * palette_apply_level_colour read the table itself, so they never see those overrides.
 */
#include "engine/render/palette.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/render/editmesh.h"
#include "engine/render/render.h"
#include "world/block.h"
#include "world/editor/editor.h"

// Stored voxel colours and level backgrounds index this table: its values are part of the data.
const int16_t palette_hsv_table[PALETTE_FAMILIES][PALETTE_SHADES][3] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{240, 30, 15}, {240, 100, 10}, {240, 20, 15}, {240, 50, 0}, {223, 100, 88}, {236, 84, 28}},
    {{240, 25, 30}, {238, 100, 15}, {240, 18, 30}, {240, 30, 15}, {196, 72, 100}, {224, 92, 60}},
    {{235, 20, 45}, {236, 100, 20}, {235, 16, 45}, {235, 30, 20}, {235, 16, 45}, {235, 30, 20}},
    {{230, 15, 60}, {234, 100, 20}, {230, 14, 60}, {230, 35, 40}, {223, 92, 80}, {236, 84, 28}},
    {{230, 10, 75}, {232, 100, 25}, {230, 10, 75}, {230, 40, 50}, {196, 100, 100}, {224, 92, 60}},
    {{220, 5, 100}, {230, 100, 35}, {220, 0, 100}, {220, 40, 70}, {220, 0, 100}, {220, 40, 70}},
    {{349, 45, 54}, {331, 100, 15}, {331, 35, 35}, {331, 100, 24}, {331, 35, 35}, {331, 100, 24}},
    {{345, 45, 70}, {345, 100, 20}, {345, 42, 59}, {339, 100, 28}, {345, 42, 59}, {339, 100, 28}},
    {{0, 34, 82}, {345, 100, 25}, {345, 34, 72}, {355, 100, 36}, {345, 34, 72}, {355, 100, 36}},
    {{8, 35, 92}, {350, 100, 25}, {15, 41, 89}, {359, 61, 60}, {15, 41, 89}, {359, 61, 60}},
    {{13, 31, 100}, {350, 100, 30}, {16, 25, 100}, {359, 52, 63}, {16, 25, 100}, {359, 52, 63}},
    {{0, 15, 100}, {350, 100, 35}, {15, 12, 100}, {359, 58, 68}, {15, 12, 100}, {359, 58, 68}},
    {{348, 72, 70}, {348, 100, 15}, {355, 70, 60}, {331, 91, 29}, {355, 70, 60}, {331, 91, 29}},
    {{350, 73, 100}, {359, 100, 15}, {354, 69, 100}, {343, 94, 56}, {354, 69, 100}, {343, 94, 56}},
    {{0, 44, 100}, {359, 100, 28}, {0, 26, 100}, {0, 60, 74}, {0, 26, 100}, {0, 60, 74}},
    {{7, 69, 75}, {0, 100, 28}, {16, 78, 84}, {16, 100, 62}, {16, 78, 84}, {16, 100, 62}},
    {{9, 70, 100}, {0, 100, 24}, {19, 68, 100}, {16, 92, 72}, {19, 68, 100}, {16, 92, 72}},
    {{16, 53, 100}, {0, 100, 52}, {22, 51, 100}, {11, 69, 74}, {22, 51, 100}, {11, 69, 74}},
    {{42, 100, 87}, {0, 100, 38}, {47, 69, 100}, {27, 84, 68}, {47, 69, 100}, {27, 84, 68}},
    {{46, 100, 100}, {0, 100, 52}, {50, 48, 100}, {29, 76, 80}, {50, 48, 100}, {29, 76, 80}},
    {{58, 56, 100}, {6, 100, 52}, {58, 16, 100}, {28, 76, 88}, {58, 16, 100}, {28, 76, 88}},
    {{153, 100, 50}, {156, 100, 10}, {156, 84, 45}, {169, 100, 23}, {151, 100, 40}, {171, 100, 24}},
    {{125, 66, 70}, {116, 100, 10}, {147, 76, 77}, {171, 100, 24}, {147, 76, 77}, {171, 100, 24}},
    {{95, 61, 100}, {114, 100, 15}, {89, 48, 96}, {140, 68, 68}, {89, 48, 96}, {140, 68, 68}},
    {{210, 100, 80}, {219, 100, 15}, {212, 82, 58}, {239, 71, 44}, {200, 100, 100}, {239, 71, 44}},
    {{208, 100, 100}, {211, 100, 20}, {196, 100, 100}, {227, 72, 56}, {188, 100, 100}, {211, 100, 64}},
    {{196, 100, 100}, {195, 100, 40}, {195, 60, 100}, {224, 100, 64}, {195, 60, 100}, {224, 100, 64}},
    {{256, 50, 60}, {256, 100, 20}, {263, 46, 44}, {257, 64, 29}, {259, 70, 68}, {257, 64, 29}},
    {{256, 50, 80}, {256, 100, 20}, {252, 42, 81}, {265, 76, 44}, {252, 32, 100}, {265, 76, 44}},
    {{256, 50, 100}, {256, 100, 20}, {252, 18, 100}, {262, 52, 72}, {252, 18, 100}, {262, 52, 72}},
    {{330, 53, 86}, {321, 100, 15}, {338, 62, 83}, {337, 84, 57}, {259, 80, 52}, {257, 64, 29}},
    {{331, 46, 100}, {325, 100, 20}, {325, 41, 100}, {335, 76, 64}, {252, 48, 100}, {265, 76, 44}},
    {{326, 33, 100}, {325, 100, 28}, {325, 26, 100}, {329, 54, 74}, {325, 26, 100}, {329, 54, 74}},
};

// Zeroed and refilled by palette_init; any entry it does not write for a family, which is most of
// rows 7..9, stays black.
float palette_colours[PALETTE_ROWS * PALETTE_FAMILIES][3];
// A copy of row 0, family 27 (that family's shade 0), taken after the fixed rows are written.
float palette_accent[3];
// palette_apply_level_colour sets this from shade 2 of the level's family, the shaded version from
// shade 3, and the clear colour as a copy of the first.
float level_colour[3];
float level_colour_shaded[3];
float clear_colour[3];

// Scaled saturation and value are deliberately not clamped: some UI bottom colours leave 0..1.
static void hsv_to_rgb(float h, float s, float v, float out[3]) {
    // h is a fraction of a full turn: 6h picks one of six sectors and d is the position inside it.
    // floor and the double modulo keep k within 0..5 even for h below 0. A table hue of 359 gives
    // h = 1, f = 6, k = 0 and d = 0, so it lands on the same colour as hue 0.
    float f = floorf(6 * h);
    int k = ((int)f % 6 + 6) % 6;
    float d = 6 * h - f;
    // p, q and t are the low, falling and rising channel values of the sector. For example, h =
    // 0.5, s = 1 and v = 1 give k = 3 and d = 0, so p = 0, q = 1 and the result is (0, 1, 1). With
    // s above 1, p goes below 0 and is passed through.
    float p = v * (1 - s), q = v * (1 - s * d), t = v * (1 - s * (1 - d));
    float r, g, b;
    switch (k) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

void palette_colour(int family, int shade, float out[3]) {
    // There is no range check: family must be below PALETTE_FAMILIES and shade below
    // PALETTE_SHADES. Hue is divided by 359, and saturation and value by 100.
    const int16_t *e = palette_hsv_table[family][shade];
    hsv_to_rgb(e[0] / 359.0f, e[1] / 100.0f, e[2] / 100.0f, out);
}

static float relative_luminance(const float rgb[3]) {
    float l[3];
    for (int i = 0; i < 3; i++) {
        // Each channel is clamped to 0..1 first, since the UI rows can leave that range. It is
        // then linearised with the sRGB transfer curve.
        float c = fminf(fmaxf(rgb[i], 0.0f), 1.0f);
        l[i] = c <= 0.03928f ? c / 12.92f : powf((c + 0.055f) / 1.055f, 2.4f);
    }
    // The linear channels are weighted with green highest, so white gives 1 and black gives 0.
    return 0.2126f * l[0] + 0.7152f * l[1] + 0.0722f * l[2];
}

float palette_contrast(const float a[3], const float b[3]) {
    float la = relative_luminance(a), lb = relative_luminance(b);
    // The 0.05 added to both sides keeps black from dividing by zero. Black against white gives
    // 1.05 / 0.05 = 21, and equal colours give 1.
    return (fmaxf(la, lb) + 0.05f) / (fminf(la, lb) + 0.05f);
}

void palette_ring_shade(const float ground[3], float out[3]) {
    // Scaling all three channels alike keeps the hue, so a 0.5 grey ground becomes 0.19.
    for (int k = 0; k < 3; k++) out[k] = 0.38f * ground[k];
}

void palette_deepen_under_white(float rgb[3]) {
    static const float WHITE[3] = {1, 1, 1};
    // Each pass multiplies the channels by 0.95, keeping their ratios, until white on the colour
    // reaches 3.1:1. The 40-pass cap stops at about 0.95^40 ≈ 0.13 of the starting brightness.
    for (int step = 0; step < 40 && palette_contrast(WHITE, rgb) < 3.1f; step++)
        for (int c = 0; c < 3; c++) rgb[c] *= 0.95f;
}

static void set(int row, int family, float r, float g, float b) {
    // The flat index is PALETTE_FAMILIES * row + family; neither row nor family is checked.
    float *c = palette_colours[PALETTE_FAMILIES * row + family];
    c[0] = r;
    c[1] = g;
    c[2] = b;
}

// set takes the three values by copy, so rgb may point into palette_colours, even at the entry
// being written.
static void copy(int row, int family, const float *rgb) { set(row, family, rgb[0], rgb[1], rgb[2]); }

void palette_fill_atlas(int x, int y, int rows, float r, float g, float b) {
    // With no atlas pixels loaded (no GL context), nothing is written. Uploading to the texture is
    // left to the caller.
    if (!atlas_pixels) return;
    // Channels are scaled to 0..255 and truncated, so 0.5 becomes 127; alpha is always opaque.
    uint8_t px[4] = {(uint8_t)(int)(r * 255), (uint8_t)(int)(g * 255), (uint8_t)(int)(b * 255), 255};
    for (int j = y; j < y + rows; j++) {
        // Rows and columns outside the square atlas are skipped one at a time, so a swatch partly
        // off the edge is clipped rather than refused.
        if (j < 0 || j >= ATLAS_SIZE) continue;
        // A swatch is always 10 pixels wide; only its height comes from rows.
        for (int i = x; i < x + 10; i++) {
            if (i < 0 || i >= ATLAS_SIZE) continue;
            memcpy(atlas_pixels + ((size_t)j * ATLAS_SIZE + i) * 4, px, 4);
        }
    }
}

void palette_init() {
    // Zeroing first leaves black in every entry that the code below does not write.
    memset(palette_colours, 0, sizeof palette_colours);
    for (int f = 0; f < PALETTE_FAMILIES; f++) {
        // Rows 0..4 are the table's shades 0..4 in RGB; shade 5 gets no row here.
        for (int shade = 0; shade < 5; shade++) palette_colour(f, shade, palette_colours[PALETTE_FAMILIES * shade + f]);
        // Defaults for the UI rows: the top is shade 0 as it stands, and the bottom is 10% more
        // saturated and 15% brighter. The cases below replace some of these per family. For
        // example, a shade-0 value of 0.7 gives a top of 0.7 and a bottom of 0.805.
        float ks_top = 1, kv_top = 1, ks_bottom = 1.1f, kv_bottom = 1.15f;
        switch (f) {
        case 5: ks_top = 0.5f, kv_top = 1.25f, ks_bottom = 0.5f, kv_bottom = 1.25f; break;
        case 14: ks_top = 1, kv_top = 0.95f, ks_bottom = 1, kv_bottom = 1.2f; break;
        // Buttons and panels of these families carry white labels (the chosen tab and Play on the
        // game's blue, Your Progress on its deeper blue, Collect on violet, the level list's green,
        // Restart on grey, Help on pink): their shades are deep enough to set them off at 3:1.
        case 26: ks_top = 1, kv_top = 0.95f, ks_bottom = 1, kv_bottom = 1; break;
        case 4: ks_top = 0.75f, kv_top = 0.9f, ks_bottom = 0.75f, kv_bottom = 1; break;
        case 23: kv_top = 0.75f, kv_bottom = 0.85f; break;
        case 27: kv_top = 0.72f, kv_bottom = 0.77f; break;
        case 30: kv_top = 0.9f, kv_bottom = 1; break;
        case 32: kv_top = 0.75f, kv_bottom = 0.8f; break;
        default: break;
        }
        // Both UI rows scale only s and v of shade 0, so each family's hue is kept.
        const int16_t *e = palette_hsv_table[f][0];
        float h = e[0] / 359.0f, s = e[1] / 100.0f, v = e[2] / 100.0f;
        hsv_to_rgb(h, s * ks_top, v * kv_top, palette_colours[PALETTE_FAMILIES * 5 + f]);
        hsv_to_rgb(h, s * ks_bottom, v * kv_bottom, palette_colours[PALETTE_FAMILIES * 6 + f]);
    }
    // Families 0 and 6 get white in rows 5, 6 and 7, replacing what the loop derived for rows 5
    // and 6.
    for (int f : {0, 6}) {
        set(5, f, 1, 1, 1);
        set(6, f, 1, 1, 1);
        set(7, f, 1, 1, 1);
    }
    // Row 8 of family 0 takes family 27's derived top colour, so this line must come after the
    // loop above.
    copy(8, 0, palette_colours[PALETTE_FAMILIES * 5 + 27]);
    // Row 8 is white for these families. Families 0, 5, 6, 20, 21 and 24 get their own colour on
    // the nearby lines, and every other family stays black.
    for (int f : {1, 3, 4, 7, 14, 22, 23, 25, 26, 27, 29, 30, 32}) set(8, f, 1, 1, 1);
    set(8, 5, 0.4f, 0.45f, 0.52f);  // the grey buttons' label, dark enough to read on their light grey
    set(8, 6, 0.4509804f, 0.5098039f, 0.6f);  // the pale label, dark enough to read on white
    // Brown on the gold of its own buttons and of the bars filling up, deep enough to read at 3:1
    // on the fill's deeper lower half as well as on its top and on the bar's white beyond it.
    set(8, 20, 0.45f, 0.25f, 0);
    set(8, 21, 1, 0.8039216f, 0);
    // palette_colours[22] is row 0 of family 22, so family 24's row 8 is family 22's shade 0.
    copy(8, 24, palette_colours[22]);
    // Row 9 copies row 2 (shade 2) for each listed family only.
    for (int f : {4, 7, 23, 26, 29}) copy(9, f, palette_colours[PALETTE_FAMILIES * 2 + f]);
    // palette_colours[27] is row 0, not the UI row: the accent is family 27's shade 0.
    memcpy(palette_accent, palette_colours[27], sizeof palette_accent);

    for (int f = 0; f < PALETTE_FAMILIES; f++) {
        // Each band gives an atlas row and the two shades painted there. The first shade goes at x
        // = 20f and the second at x = 20f + 10, each 10 rows high. The three bands cover rows
        // 2018..2047, which is the strip that PALETTE_STRIP_Y and PALETTE_STRIP_ROWS name. The 34
        // families take 680 pixels of width.
        static const int bands[3][3] = {{2038, 2, 3}, {2028, 4, 5}, {2018, 0, 1}};
        for (const auto &band : bands) {
            float lit[3], shaded[3];
            palette_colour(f, band[1], lit);
            palette_colour(f, band[2], shaded);
            palette_fill_atlas(20 * f, band[0], 10, lit[0], lit[1], lit[2]);
            palette_fill_atlas(20 * f + 10, band[0], 10, shaded[0], shaded[1], shaded[2]);
        }
    }
    // Only the strip's rows are sent, starting at their first byte in atlas_pixels. If the texture
    // does not exist yet, it is later created from the whole buffer, strip included.
    if (atlas_pixels && atlas_texture)
        render_update_atlas(0, PALETTE_STRIP_Y, ATLAS_SIZE, PALETTE_STRIP_ROWS,
                            atlas_pixels + (size_t)PALETTE_STRIP_Y * ATLAS_SIZE * 4);
}

int palette_level_family() {
    // The family comes from a game file: anything outside the table falls back to family 0.
    int family = edit_level ? edit_level->colour : 0;
    return family >= 0 && family < PALETTE_FAMILIES ? family : 0;
}

void palette_apply_level_colour() {
    int family = palette_level_family();
    // The selection mesh is rebuilt only when editor_zoom holds a block type (type_id not -1).
    editmesh_build_ground(family);
    if (editor_zoom.type_id != -1) editmesh_build_selection();
    palette_colour(family, 2, level_colour);
    palette_colour(family, 3, level_colour_shaded);
    memcpy(clear_colour, level_colour, sizeof clear_colour);
    // The clear colour is GL state: it holds until the next call and needs a current context.
    glClearColor(level_colour[0], level_colour[1], level_colour[2], 1);
}

int palette_nearest(uint8_t r, uint8_t g, uint8_t b) {
    float fr = r / 255.0f, fg = g / 255.0f, fb = b / 255.0f;
    // Family 0 is never a candidate. f == 1 seeds best_distance, so no sentinel value is needed.
    // Only a strictly smaller distance replaces the best, so ties keep the lower family.
    int best = 1;
    float best_distance = 0;
    for (int f = 1; f < PALETTE_FAMILIES; f++) {
        // Each candidate is compared by squared RGB distance against row 2, the family's shade 2.
        const float *c = palette_colours[PALETTE_FAMILIES * 2 + f];
        float dr = fr - c[0], dg = fg - c[1], db = fb - c[2];
        float d = dr * dr + dg * dg + db * db;
        if (f == 1 || d < best_distance) {
            best = f;
            best_distance = d;
        }
    }
    return best;
}

int palette_base_family(int family) {
    // Maps a family to the first family of its group, and any unlisted family to itself: 20 gives
    // 18, and 17 gives 17.
    switch (family) {
    case 6: return 5;
    case 11: case 12: return 10;
    case 15: return 14;
    case 19: case 20: case 21: return 18;
    case 24: return 23;
    case 27: return 26;
    case 30: return 29;
    case 33: return 32;
    default: return family;
    }
}

// True for 1, 4, 7 and so on: the middle index of each consecutive triple counted from 0.
int palette_is_second_of_three(uint16_t index) { return index % 3 == 1; }
