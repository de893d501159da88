/*
 * Draws nine-slice panels, capped bars and progress bars as textured quads whose vertex colours
 * carry a UI style's gradient, taken from rows 5 and 6 of palette_colours. palette_init must
 * therefore have run first. draw_panel lays nine gradient quads from the atlas's panel sprite
 * cell. It then adds a white layer of outline quads, pushed out past each closed side. Each
 * drawing function brackets its quads with layout_mark and layout_add, recording the colour a
 * panel or bar is taken to read as.
 */
#include "engine/render/panel.h"

#include <algorithm>
#include <cmath>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"

// Sprite rows: the corner band, the middle band and the lower corner band.
static const float BAND_TOP = 1346, BAND_MIDDLE = 1403, BAND_LOWER = 1413, BAND_END = 1470;
// Atlas x offsets inside a sprite cell. PLAIN, NORMAL and OUTLINE are three columns 64 pixels
// apart, CORNER_W is a corner's width, and STRETCH is the one-pixel column drawn out along the
// edges.
static const float PLAIN = 0, NORMAL = 64, OUTLINE = 128, CORNER_W = 57, STRETCH = 30;
static const float OUTLINE_EDGE = 185;

// A style's gradient, washed toward a pale grey by `wash` (0: its own colours).
static void style_colours(uint8_t style, float alpha, float top[4], float bottom[4], float wash = 0) {
    static const float PALE[3] = {0.84f, 0.85f, 0.88f};
    // Taking style modulo PALETTE_FAMILIES lets any byte name a family; the top colour comes from
    // row 5 and the bottom from row 6.
    const float *t = palette_colours[PALETTE_FAMILIES * 5 + style % PALETTE_FAMILIES];
    const float *b = palette_colours[PALETTE_FAMILIES * 6 + style % PALETTE_FAMILIES];
    for (int i = 0; i < 3; i++) {
        // A wash of 0 keeps the style's colours, 1 gives PALE outright, and 0.5 gives the
        // midpoint. Alpha is never washed.
        top[i] = t[i] + (PALE[i] - t[i]) * wash;
        bottom[i] = b[i] + (PALE[i] - b[i]) * wash;
    }
    top[3] = bottom[3] = alpha;
}

// Gradient value at height y between the panel's top (y0) and bottom (y1) colours.
static void lerp_colour(const float top[4], const float bottom[4], float y0, float h, float y,
                        float out[4]) {
    // A zero-height panel takes the top colour everywhere instead of dividing by zero.
    float k = h != 0 ? (y - y0) / h : 0;
    for (int i = 0; i < 4; i++) out[i] = top[i] + (bottom[i] - top[i]) * k;
    out[3] = top[3];
}

// One outline corner row: its span on screen and the atlas rows its sprite is read from.
struct PanelRow {
    float y0, y1;   // screen
    float v0, v1;   // sprite rows
};

static void draw_panel(uint8_t style, float wash, uint8_t flags, int set, int variant, float x0, float y0, float x1,
                       float y1, float z, float alpha) {
    // The sprite cell's x position: each set spans 384 pixels holding two 192-pixel variants, plus
    // a 2-pixel inset. Set 1, variant 1 starts at 578.
    const float gx = 384.0f * set + 192.0f * variant + 2;
    const int open_right = flags & 1, open_top = flags & 2, open_left = flags & 4,
              open_bottom = flags & 8;
    float h = y1 - y0;
    // Inner x edges are floored so the stretched column lands on whole points. Corner rows take at
    // most half the height: a 30-point panel gets 15-point corner rows and no middle row, because
    // ya equals yb.
    float xa = floorf(x0 + PANEL_CORNER), xb = floorf(x1 - PANEL_CORNER);
    float ya = std::min(y0 + PANEL_CORNER, y0 + h / 2), yb = std::max(y1 - PANEL_CORNER, y1 - h / 2);

    float top_colour[4], bottom_colour[4];
    style_colours(style, alpha, top_colour, bottom_colour, wash);
    float c0[4], ca[4], cb[4], c1[4];
    // The four boundary colours are sampled on the panel's full gradient, so the three rows of
    // quads join without a step.
    lerp_colour(top_colour, bottom_colour, y0, h, y0, c0);
    lerp_colour(top_colour, bottom_colour, y0, h, ya, ca);
    lerp_colour(top_colour, bottom_colour, y0, h, yb, cb);
    lerp_colour(top_colour, bottom_colour, y0, h, y1, c1);

    // An open side replaces the rounded corner with the square PLAIN column at both of the corners
    // it touches.
    float tl = (open_top || open_left) ? PLAIN : NORMAL;
    float tr = (open_top || open_right) ? PLAIN : NORMAL;
    float bl = (open_bottom || open_left) ? PLAIN : NORMAL;
    float br = (open_bottom || open_right) ? PLAIN : NORMAL;

    // Only a non-negative mark is passed to layout_add at the end, together with the fill colour.
    int mark = layout_mark();
    // Base layer: nine quads. Right-hand corners are the sprite mirrored (u runs backwards).
    render_textured_rect(x0, y0, xa, ya, z, gx + tl, BAND_TOP, gx + tl + CORNER_W, BAND_MIDDLE, c0, ca);
    // The top edge stretches the one-pixel STRETCH column across xa..xb.
    render_textured_rect(xa, y0, xb, ya, z, gx + STRETCH, BAND_TOP, gx + STRETCH + 1, BAND_MIDDLE, c0, ca);
    // u runs from tr + CORNER_W back to tr, which mirrors the left corner's sprite.
    render_textured_rect(xb, y0, x1, ya, z, gx + tr + CORNER_W, BAND_TOP, gx + tr, BAND_MIDDLE, c0, ca);
    // Side pieces of the middle row always use PLAIN, since they hold no corner.
    render_textured_rect(x0, ya, xa, yb, z, gx + PLAIN, BAND_MIDDLE, gx + PLAIN + CORNER_W, BAND_LOWER, ca, cb);
    render_textured_rect(xa, ya, xb, yb, z, gx + STRETCH, BAND_MIDDLE, gx + STRETCH + 1, BAND_LOWER, ca, cb);
    render_textured_rect(xb, ya, x1, yb, z, gx + PLAIN + CORNER_W, BAND_MIDDLE, gx + PLAIN, BAND_LOWER, ca, cb);
    render_textured_rect(x0, yb, xa, y1, z, gx + bl, BAND_LOWER, gx + bl + CORNER_W, BAND_END, cb, c1);
    render_textured_rect(xa, yb, xb, y1, z, gx + STRETCH, BAND_LOWER, gx + STRETCH + 1, BAND_END, cb, c1);
    render_textured_rect(xb, yb, x1, y1, z, gx + br + CORNER_W, BAND_LOWER, gx + br, BAND_END, cb, c1);

    // Outline layer: closed sides move out by the outline with their inner edges.
    const float white[4] = {1, 1, 1, alpha};
    // From here on, the outer and inner edges are moved. The base quads have already been appended
    // with the old values.
    const float out = PANEL_OUTLINE;
    // Moving the inner edge with the outer one keeps the outline's corner as wide as the base's
    // corner.
    if (!open_right) x1 += out, xb += out;
    if (!open_left) x0 -= out, xa -= out;
    if (!open_top) y0 -= out, ya -= out;
    if (!open_bottom) y1 += out, yb += out;
    const float o0 = gx + OUTLINE, o1 = gx + OUTLINE + CORNER_W;
    const float e0 = gx + OUTLINE_EDGE, e1 = gx + OUTLINE_EDGE + 1;

    // The outline rows use the moved edges, so on a closed side they reach PANEL_OUTLINE past the
    // fill.
    const PanelRow rows[2] = {{y0, ya, BAND_TOP, BAND_MIDDLE}, {yb, y1, BAND_LOWER, BAND_END}};
    const int row_open[2] = {open_top, open_bottom};
    // For each corner area, four cases apply. Both sides closed draw the outline corner. An open
    // left or right with a closed row draws the straight edge column out to the end. A closed left
    // or right with an open row draws the vertical side piece. Both sides open draw nothing.
    for (int r = 0; r < 2; r++) {
        const PanelRow &row = rows[r];
        int side_open = row_open[r];
        // Left corner area
        if (!open_left && !side_open)
            render_textured_rect(x0, row.y0, xa, row.y1, z, o0, row.v0, o1, row.v1, white, white);
        else if (open_left && !side_open)
            render_textured_rect(x0, row.y0, xa, row.y1, z, e0, row.v0, e1, row.v1, white, white);
        else if (!open_left && side_open)
            render_textured_rect(x0, row.y0, xa, row.y1, z, o0, BAND_MIDDLE, o1, BAND_LOWER, white, white);
        // Edge
        if (!side_open)
            render_textured_rect(xa, row.y0, xb, row.y1, z, e0, row.v0, e1, row.v1, white, white);
        // Right corner area, mirrored
        if (!open_right && !side_open)
            render_textured_rect(xb, row.y0, x1, row.y1, z, o1, row.v0, o0, row.v1, white, white);
        else if (open_right && !side_open)
            render_textured_rect(xb, row.y0, x1, row.y1, z, e1, row.v0, e0, row.v1, white, white);
        else if (!open_right && side_open)
            render_textured_rect(xb, row.y0, x1, row.y1, z, o1, BAND_MIDDLE, o0, BAND_LOWER, white, white);
        // The side pieces between the two corner rows belong to neither row, so they are drawn
        // once, on the first pass.
        if (r == 0) {
            // Middle row between the two corner rows
            if (!open_left)
                render_textured_rect(x0, ya, xa, yb, z, o0, BAND_MIDDLE, o1, BAND_LOWER, white, white);
            if (!open_right)
                render_textured_rect(xb, ya, x1, yb, z, o1, BAND_MIDDLE, o0, BAND_LOWER, white, white);
        }
    }
    // The recorded fill is the gradient's mean with the same wash the quads got.
    if (mark >= 0) {
        float fill[3];
        render_panel_washed_fill(style, wash, fill);
        layout_add(LAYOUT_PANEL, mark, nullptr, 0, fill, alpha, true);
    }
}

void render_panel(uint8_t style, uint8_t flags, int set, int variant, float x0, float y0, float x1, float y1, float z,
                  float alpha) {
    // A wash of 0 draws the style's own colours.
    draw_panel(style, 0, flags, set, variant, x0, y0, x1, y1, z, alpha);
}

void render_panel_washed(uint8_t style, float wash, uint8_t flags, int set, int variant, float x0, float y0, float x1,
                         float y1, float z, float alpha) {
    draw_panel(style, wash, flags, set, variant, x0, y0, x1, y1, z, alpha);
}

void render_panel_fill(uint8_t style, float rgb[3]) { render_panel_washed_fill(style, 0, rgb); }

void render_panel_washed_fill(uint8_t style, float wash, float rgb[3]) {
    float top[4], bottom[4];
    style_colours(style, 1, top, bottom, wash);
    // Only top and bottom are averaged, at full alpha: a top of 0.2 and a bottom of 0.6 give 0.4.
    for (int i = 0; i < 3; i++) rgb[i] = (top[i] + bottom[i]) / 2;
}

// The cap width in points; large screens also use the sprite column 128 pixels further on.
static float cap_size() { return large_screen ? 17.0f : 13.0f; }

void render_bar(uint8_t style, int sprite, float x0, float y0, float x1, float y1, float z,
                float alpha) {
    const float m = cap_size();
    // The sprite column is 768, plus 128 on large screens, plus 64 per sprite, plus a 2-pixel
    // inset. The cap's atlas area is 3m by 6m, so a cap is drawn at a third of its atlas width.
    const float sx = 768.0f + 128.0f * (large_screen ? 1 : 0) + 64.0f * sprite + 2, sy = 1346;
    const float *t = palette_colours[PALETTE_FAMILIES * 5 + style % PALETTE_FAMILIES];
    const float c[4] = {t[0], t[1], t[2], alpha};
    int mark = layout_mark();
    // Drawn in order: the left cap, the one-pixel column at sx + 48 stretched through the middle,
    // and the right cap, mirrored by reversing u.
    render_textured_rect(x0, y0, x0 + m, y1, z, sx, sy, sx + 3 * m, sy + 6 * m, c, c);
    render_textured_rect(x0 + m, y0, x1 - m, y1, z, sx + 48, sy, sx + 49, sy + 6 * m, c, c);
    render_textured_rect(x1 - m, y0, x1, y1, z, sx + 3 * m, sy, sx, sy + 6 * m, c, c);
    // A bar records its top colour (row 5) as its fill, not the mean a panel records.
    if (mark >= 0) layout_add(LAYOUT_PANEL, mark, nullptr, 0, t, alpha, true);
}

void render_progress_bar(uint8_t style, int divisions, int sprite, float fraction, float sprite_x,
                         float sprite_y, float x0, float y0, float x1, float y1, float z,
                         float alpha) {
    const float m = cap_size();
    const float sx = sprite_x + 128.0f * (large_screen ? 1 : 0) + 64.0f * sprite + 2;
    const float sy = sprite_y + 2, sw = 3 * m, sh = 6 * m;
    const float *t = palette_colours[PALETTE_FAMILIES * 5 + style % PALETTE_FAMILIES];
    const float c[4] = {t[0], t[1], t[2], alpha};
    // fx is where the fill ends; a fraction of 0 puts it on x0 and no quad is drawn.
    const float fx = x0 + fraction * (x1 - x0);
    int mark = layout_mark();
    if (fx > x0) {
        // A fill that ends inside the left cap cuts the cap at fx, and cuts u in the same
        // proportion. A fill to half the cap shows the left half of the cap sprite.
        float end = std::min(fx, x0 + m);
        render_textured_rect(x0, y0, end, y1, z, sx, sy, sx + sw * (end - x0) / m, sy + sh, c, c);
    }
    // The middle appears only once the fill has passed the left cap, and it stops at fx or at the
    // right cap.
    if (fx >= x0 + m) {
        render_textured_rect(x0 + m, y0, std::min(fx, x1 - m), y1, z, sx + 48, sy, sx + 49, sy + sh, c, c);
    }
    int right_cap = fx >= x1 - m;
    if (right_cap) {
        // k is how far the fill reaches into the right cap. u runs back from sw by sw·k, the
        // matching part of the mirrored cap. With fx at x1, k is 1 and the whole cap shows.
        float k = (fx - (x1 - m)) / m;
        render_textured_rect(x1 - m, y0, fx, y1, z, sx + sw, sy, sx + sw - sw * k, sy + sh, c, c);
    }
    // The fill is what a label over it reads against, where it reaches.
    if (mark >= 0) layout_add(LAYOUT_PANEL, mark, nullptr, 0, t, alpha, true);
    if (divisions >= 2) {
        // Marks divide x0..x1 until the fill reaches the right cap; after that they divide only
        // x0..fx. For example, 4 divisions of a bar from 0 to 100 with no right cap put marks at
        // 25, 50 and 75.
        float end = right_cap ? fx : x1;
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        for (int j = 1; j < divisions; j++) {
            float p = x0 + j * (end - x0) / divisions;
            // Each mark is 2 points wide and ends at p. It is inset 4 points from top and bottom
            // and drawn at 80% of the bar's alpha.
            render_rect(grey, p - 2, y0 + 4, p, y1 - 4, z, 0.8f * alpha);
        }
    }
}
