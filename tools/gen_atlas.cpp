// Lays out the 2048x2048 texture atlas "atlas.png": the letter font, the two digit fonts and the
// font's icon glyphs, panel and bar sprites, and every icon cell the game names. Letters and
// digits are rasterised with FreeType from the DejaVu font under assets/atlas/; most icons from
// the Font Awesome font there; the rest are drawn here from distance functions. The block strips
// (rows 0..1023) and the palette strip (rows 2018..2047) stay empty: the game writes them.
//
//   gen_atlas <build>/assets <source>/assets     writes atlas.png and the licences
//   gen_atlas --layout <source>/assets            prints the letter table (font_table.cpp)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "engine/render/font.h"

static const int SIZE = 2048;
// Holds the whole atlas as RGBA floats, four per texel, row after row, so texel (x, y) starts at
// index (y * SIZE + x) * 4. Colour is kept unpremultiplied. Every drawing routine writes it
// through blend, and main converts it to 8 bits at the end.
static std::vector<float> canvas(SIZE * SIZE * 4, 0.0f);  // straight alpha, 0..1

// Opened by open_faces. render_glyph also needs it to make its stroker, so open_faces must run
// before any glyph is rendered.
static FT_Library ft;
// Both faces are loaded by open_faces from the source assets. render_glyph resizes them on every
// call, so a face's pixel size is only what the last call set.
static FT_Face letters_face, icons_face;

// Letter font: pixel size and the baseline's distance below the pen (78 pixels = one size unit).
static const int LETTER_PIXELS = 71;
// A letter's top row is placed LETTER_BASELINE - b.top pixels below its cell's pen line.
// layout_letters stores this in column 5 of the table, and draw_letters reads it back.
static const int LETTER_BASELINE = 86;
// These letters always keep the place letter_glyph_table gives them, even a zero-sized one such as
// the space. draw_letters centres them across their slot instead of placing them by their bearing.
static const char FIXED_LETTERS[] = " .AWag";

// ---------------------------------------------------------------------------------------------
// Canvas

struct Colour {
    float r, g, b, a;
};
static const Colour WHITE = {1, 1, 1, 1};

// Composites c over the canvas texel with unpremultiplied alpha. Example: a texel of white at
// alpha 0.5, drawn over with black at coverage 0.5, gives out_a = 0.5 + 0.5 * 0.5 = 0.75 and
// colour (0 + 1 * 0.5 * 0.5) / 0.75 ≈ 0.33. Texels outside the canvas and zero coverage are
// skipped, and coverage is capped at 1.
static void blend(int x, int y, Colour c, float coverage) {
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE || coverage <= 0) return;
    float a = c.a * std::min(coverage, 1.0f);
    float *p = &canvas[((size_t)y * SIZE + x) * 4];
    float out_a = a + p[3] * (1 - a);
    // This is reached only when the source alpha and the old alpha are both 0. It stops the
    // division below from being by zero.
    if (out_a <= 0) return;
    for (int i = 0; i < 3; i++) {
        float src = i == 0 ? c.r : i == 1 ? c.g : c.b;
        p[i] = (src * a + p[i] * p[3] * (1 - a)) / out_a;
    }
    p[3] = out_a;
}

// Covers the half-open rectangle [x0, x1) × [y0, y1) at full coverage.
static void fill_rect(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) blend(x, y, c, 1);
}

// Signed distance in pixels (negative inside) sampled at pixel centres, clipped to a rectangle.
using Sdf = std::function<float(float, float)>;

// Coverage is 0.5 - d, clamped to 0..1. A pixel centre half a pixel or more inside is solid, and
// one half a pixel or more outside is untouched, which gives a one-pixel antialiased edge.
// Example: d = 0.2 gives coverage 0.3. The rectangle is half-open and only clips the drawing.
static void draw_sdf(int x0, int y0, int x1, int y1, Colour c, const Sdf &sdf) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            float d = sdf(x + 0.5f, y + 0.5f);
            blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
}

// Per-pixel colour from a shader function returning colour and coverage.
static void draw_shader(int x0, int y0, int x1, int y1,
                        const std::function<Colour(float, float, float *)> &shade) {
    // The shader sets coverage through its pointer. Coverage starts at 0 each pixel, so a shader
    // that leaves it unset draws nothing there.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            float coverage = 0;
            Colour c = shade(x + 0.5f, y + 0.5f, &coverage);
            blend(x, y, c, coverage);
        }
}

// Distance from the circle's rim, negative inside.
static float sd_circle(float x, float y, float cx, float cy, float r) { return hypotf(x - cx, y - cy) - r; }

// A box with half sizes hw and hh, centred at (cx, cy), whose corners are rounded with `radius`.
// With radius 0 it is a sharp box. Outside, the value is the distance to the nearest edge; inside,
// it is minus the distance to the nearest edge.
static float sd_box(float x, float y, float cx, float cy, float hw, float hh, float radius) {
    float qx = fabsf(x - cx) - hw + radius, qy = fabsf(y - cy) - hh + radius;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return hypotf(ox, oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// A capsule: h is where (x, y) projects onto the segment, clamped to its ends, and r widens the
// segment into a rounded bar.
static float sd_segment(float x, float y, float ax, float ay, float bx, float by, float r) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float h = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return hypotf(px - dx * h, py - dy * h) - r;
}

// Polygon (any winding): distance to the edges, negative inside.
static float sd_polygon(float x, float y, const std::vector<float> &pts) {
    size_t n = pts.size() / 2;
    float d = 1e9f;
    bool inside = false;
    // Even-odd crossing test against a ray towards +x, run while the nearest-edge distance is
    // taken over every edge. That is why either winding gives the same sign. j trails i, so the
    // last edge closes the polygon.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float ax = pts[2 * j], ay = pts[2 * j + 1], bx = pts[2 * i], by = pts[2 * i + 1];
        d = std::min(d, sd_segment(x, y, ax, ay, bx, by, 0));
        // An edge is counted only when it straddles y. This also leaves out horizontal edges, so
        // ay - by is never zero in the division.
        if (((by > y) != (ay > y)) && (x < (ax - bx) * (y - by) / (ay - by) + bx)) inside = !inside;
    }
    return inside ? -d : d;
}

// ---------------------------------------------------------------------------------------------
// FreeType

struct Bitmap {
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> pixels;
};

// Returns an empty bitmap (width 0) if the character cannot be loaded. Hinting is off so shapes
// scale smoothly. The advance comes in 26.6 fixed point, hence the division by 64 and rounding.
// With stroke > 0, the glyph is replaced by the outside border of a round stroke of that radius in
// pixels, a larger outline used behind the plain glyph.
static Bitmap render_glyph(FT_Face face, unsigned long code, int pixels, float stroke = 0) {
    Bitmap b;
    FT_Set_Pixel_Sizes(face, 0, pixels);
    if (FT_Load_Char(face, code, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING)) return b;
    b.advance = (int)lroundf(face->glyph->advance.x / 64.0f);
    FT_Glyph glyph;
    if (FT_Get_Glyph(face->glyph, &glyph)) return b;
    if (stroke > 0) {
        FT_Stroker stroker;
        FT_Stroker_New(ft, &stroker);
        FT_Stroker_Set(stroker, (FT_Fixed)(stroke * 64), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        // The last argument, 1, destroys the old glyph and puts the bordered one in its place.
        FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1);
        FT_Stroker_Done(stroker);
    }
    // This also replaces `glyph`, now with a bitmap glyph, which is what makes the cast below
    // valid.
    FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
    FT_BitmapGlyph bg = (FT_BitmapGlyph)glyph;
    b.width = (int)bg->bitmap.width;
    b.height = (int)bg->bitmap.rows;
    b.left = bg->left;
    b.top = bg->top;
    b.pixels.resize((size_t)b.width * b.height);
    // Copied row by row because the FreeType pitch can be wider than the bitmap.
    for (int y = 0; y < b.height; y++)
        memcpy(&b.pixels[(size_t)y * b.width], bg->bitmap.buffer + (size_t)y * bg->bitmap.pitch, (size_t)b.width);
    FT_Done_Glyph(glyph);
    return b;
}

// Draws a bitmap with its top-left at (x, y), clipped to the clip rectangle.
static void draw_bitmap(const Bitmap &b, int x, int y, Colour c, int cx0 = 0, int cy0 = 0,
                        int cx1 = SIZE, int cy1 = SIZE) {
    // Each 0..255 value becomes the coverage for colour c. Pixels outside the half-open clip
    // rectangle are dropped.
    for (int j = 0; j < b.height; j++)
        for (int i = 0; i < b.width; i++) {
            int px = x + i, py = y + j;
            if (px < cx0 || py < cy0 || px >= cx1 || py >= cy1) continue;
            blend(px, py, c, b.pixels[(size_t)j * b.width + i] / 255.0f);
        }
}

// ---------------------------------------------------------------------------------------------
// Letter font

static bool letter_defined(int c) { return c >= 32 && c <= 126; }

// A character the font has no letter for is drawn as this mark, a hollow box as tall as a
// capital, so that a word in another script reads as something there, never as nothing.
static Bitmap mark_bitmap() {
    // Sizes the mark from the capital H at letter size. Example: an H 52 pixels tall gives a box
    // 52 tall and 36 wide, with walls 0.12 * 52 ≈ 6.2 pixels. The advance adds H's left bearing on
    // both sides.
    Bitmap h = render_glyph(letters_face, 'H', LETTER_PIXELS), b;
    b.height = h.height;
    b.width = h.height * 7 / 10;
    b.left = h.left;
    b.top = h.top;
    b.advance = b.width + 2 * h.left;
    float stroke = 0.12f * h.height, hw = b.width / 2.0f, hh = b.height / 2.0f;
    b.pixels.resize((size_t)b.width * b.height);
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width; x++) {
            float px = x + 0.5f, py = y + 0.5f;
            // The outer box minus the inner box leaves a hollow frame whose walls are `stroke`
            // thick.
            float d = std::max(sd_box(px, py, hw, hh, hw, hh, 0), -sd_box(px, py, hw, hh, hw - stroke, hh - stroke, 0));
            b.pixels[(size_t)y * b.width + x] = (uint8_t)lroundf(255 * std::clamp(0.5f - d, 0.0f, 1.0f));
        }
    return b;
}

struct Rect {
    int x, y, w, h;
};

// Strict comparisons, so rectangles that only touch at an edge do not overlap.
static bool overlaps(const Rect &a, const Rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
static bool contains(const Rect &a, const Rect &b) {
    return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}

// Maximal-rectangles packer over a region with obstacles.
struct Packer {
    // The maximal free rectangles of the region. They may overlap one another, and together they
    // cover every free pixel.
    std::vector<Rect> free;
    explicit Packer(Rect region) { free.push_back(region); }
    // Each free rectangle hit by r is replaced by up to four full-length strips: left of r, right
    // of r, before r in y, and after r in y. Example: free {0,0,100,100} with r {10,10,20,20}
    // leaves {0,0,10,100}, {30,0,70,100}, {0,0,100,10} and {0,30,100,70}.
    void occupy(const Rect &r) {
        std::vector<Rect> next;
        for (const Rect &f : free) {
            if (!overlaps(f, r)) {
                next.push_back(f);
                continue;
            }
            if (r.x > f.x) next.push_back({f.x, f.y, r.x - f.x, f.h});
            if (r.x + r.w < f.x + f.w) next.push_back({r.x + r.w, f.y, f.x + f.w - r.x - r.w, f.h});
            if (r.y > f.y) next.push_back({f.x, f.y, f.w, r.y - f.y});
            if (r.y + r.h < f.y + f.h) next.push_back({f.x, r.y + r.h, f.w, f.y + f.h - r.y - r.h});
        }
        free.clear();
        // Drops every strip that lies inside another. Of two identical strips, the one found first
        // stays.
        for (size_t i = 0; i < next.size(); i++) {
            bool inside = false;
            for (size_t j = 0; j < next.size() && !inside; j++)
                if (i != j && contains(next[j], next[i]) && (!contains(next[i], next[j]) || j < i)) inside = true;
            if (!inside) free.push_back(next[i]);
        }
    }
    // Looks at every free rectangle large enough and takes the top-left corner with the smallest
    // y, then the smallest x. That corner is occupied and returned. With no room, it returns false
    // and changes nothing.
    bool place(int w, int h, Rect *out) {
        bool found = false;
        Rect best{};
        for (const Rect &f : free) {
            if (f.w < w || f.h < h) continue;
            Rect c{f.x, f.y, w, h};
            if (!found || c.y < best.y || (c.y == best.y && c.x < best.x)) best = c, found = true;
        }
        if (found) {
            occupy(best);
            *out = best;
        }
        return found;
    }
};

static int layout_letters() {
    // Blank pixels kept between letters. The region is GAP larger than the 1024 × 256 letter area,
    // so a letter's trailing gap may run past its edge.
    static const int GAP = 2;
    int16_t table[256][7] = {};
    // Column order for each letter: x, y, width, height, x offset, y offset, advance. The printed
    // table adds two zero columns.
    Packer packer({0, 0, 1024 + GAP, 256 + GAP});
    // Every letter that has a place keeps it (the fixed ones among them); only new ones are packed.
    for (int c = 1; c < 256; c++) {
        const int16_t *row = letter_glyph_table[c];
        // Fixed letters are copied even when their size is zero. Any other letter is copied only
        // when it already has a size. Either way its place, plus the gap, is marked as taken.
        if (!strchr(FIXED_LETTERS, c) && !(row[2] && row[3])) continue;
        for (int i = 0; i < 7; i++) table[c][i] = row[i];
        packer.occupy({row[0], row[1], row[2] + GAP, row[3] + GAP});
    }
    struct Item {
        int c;
        Bitmap b;
    };
    std::vector<Item> items;
    // Only printable letters that have no place yet are rendered and packed.
    for (int c = 33; c <= 126; c++) {
        if (!letter_defined(c) || table[c][2]) continue;
        items.push_back({c, render_glyph(letters_face, (unsigned long)c, LETTER_PIXELS)});
    }
    // Tallest first, then widest, which fills the area in rows of similar height. The sort is
    // stable, so letters of equal size stay in code order. The +2 on both sides cancels out.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return a.b.height + 2 != b.b.height + 2 ? a.b.height > b.b.height : a.b.width > b.b.width;
    });
    // The mark is added after the sort, so it is always packed last.
    if (!table[LETTER_MARK][2]) items.push_back({LETTER_MARK, mark_bitmap()});
    for (const Item &item : items) {
        const Bitmap &b = item.b;
        // One pixel of padding on each side, taken into account by the x and y offsets below.
        int w = b.width + 2, h = b.height + 2;
        Rect r;
        if (!packer.place(w + GAP, h + GAP, &r)) {
            // The table is printed only after every letter has found room, so a failure writes no
            // partial table to standard output.
            fprintf(stderr, "gen_atlas: no room for letter '%c' (%dx%d)\n", item.c, w, h);
            return 1;
        }
        int16_t *row = table[item.c];
        row[0] = (int16_t)r.x;
        row[1] = (int16_t)r.y;
        row[2] = (int16_t)w;
        row[3] = (int16_t)h;
        row[4] = (int16_t)(b.left - 1);
        // The distance from the cell's pen line to the padded glyph's top. Example: b.top 52 gives
        // 86 - 52 - 1 = 33.
        row[5] = (int16_t)(LETTER_BASELINE - b.top - 1);
        row[6] = (int16_t)(b.advance + 2);
    }
    // Writes C source to standard output for saving as the compiled letter table. draw_letters
    // reads the compiled table, so the atlas picks up new places only after a rebuild.
    printf("// Letter glyph places in the atlas, written by `gen_atlas --layout`.\n"
           "#include \"engine/render/font.h\"\n\n"
           "// x, y (from the letter area's corner), width, height, x offset, y offset, advance, 0, 0\n"
           "const int16_t letter_glyph_table[256][9] = {\n");
    for (int c = 0; c < 256; c++) {
        const int16_t *r = table[c];
        printf("    {%d, %d, %d, %d, %d, %d, %d, 0, 0},", r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
        // A comment names each printable letter. LETTER_MARK gets its own note.
        if (letter_defined(c)) printf("  // '%c'", c);
        else if (c == LETTER_MARK) printf("  // the mark of a character without a letter");
        printf("\n");
    }
    printf("};\n");
    return 0;
}

static void draw_letters() {
    // Draws whatever the compiled table places, with zero-sized entries such as the space skipped.
    // The letter area starts at (1024, 1024) in the atlas.
    for (int c = 33; c < 256; c++) {
        const int16_t *row = letter_glyph_table[c];
        if (!row[2] || !row[3]) continue;
        Bitmap b = c == LETTER_MARK ? mark_bitmap() : render_glyph(letters_face, (unsigned long)c, LETTER_PIXELS);
        int rx = 1024 + row[0], ry = 1024 + row[1];
        // With a table laid out from this same font, row[5] = 86 - b.top - 1, so y comes out as ry
        // + 1, inside the one-pixel padding.
        int x, y = ry - row[5] + LETTER_BASELINE - b.top;
        // Likewise, x = rx - (b.left - 1) + b.left = rx + 1. Fixed letters are centred instead,
        // since their kept place need not match this font's width.
        if (strchr(FIXED_LETTERS, c)) x = rx + (row[2] - b.width) / 2;
        else x = rx - row[4] + b.left;
        draw_bitmap(b, x, y, WHITE, rx, ry, rx + row[2], ry + row[3]);
    }
}

// ---------------------------------------------------------------------------------------------
// Digit fonts: 60-pixel bands from x 1026, 40 pixels per size unit.

static void draw_digits() {
    // Fourteen slots packed from x 1026, two pixels apart. Digits are 48 wide, ',' 27, and '.',
    // ':' and space 25. Example: the ten digits end at 1026 + 10 * 50 = 1526, so '.' starts there,
    // ',' at 1553, ':' at 1582 and the space at 1609.
    static const char CHARS[] = "0123456789.,: ";
    const Colour outline = {0.08f, 0.08f, 0.16f, 1};
    int x = 1026;
    for (int i = 0; CHARS[i]; i++) {
        int c = (unsigned char)CHARS[i];
        int width = i < 10 ? 48 : (c == ',' ? 27 : 25);
        // The space keeps its slot width but draws nothing.
        if (c != ' ') {
            Bitmap b = render_glyph(letters_face, (unsigned long)c, 50);
            Bitmap s = render_glyph(letters_face, (unsigned long)c, 50, 3.0f);
            // A glyph's top is placed 46 - b.top rows below the top of its band.
            const int baseline = 46;
            // The two b.left terms cancel, so the glyph is centred by its bitmap width, as the
            // punctuation is below.
            int gx = x + (width - b.width) / 2 - b.left + b.left;
            if (c == '.' || c == ':' || c == ',') gx = x + (width - b.width) / 2;
            // Plain digits in the upper band, outlined ones in the lower band.
            draw_bitmap(b, gx, 1282 + baseline - b.top, WHITE, x, 1282, x + width, 1342);
            // The stroked bitmap is wider, so it is centred over the plain one. It is drawn first
            // in dark, then the white glyph over it, because blend paints over what is already
            // there.
            int sx = gx + (b.width - s.width) / 2;
            draw_bitmap(s, sx, 1346 + baseline - s.top, outline, x, 1346, x + width, 1406);
            draw_bitmap(b, gx, 1346 + baseline - b.top, WHITE, x, 1346, x + width, 1406);
        }
        x = x + width + 2;
    }
}

// ---------------------------------------------------------------------------------------------
// Shapes shared by icons and font glyphs

static const Colour GOLD = {1.0f, 0.80f, 0.15f, 1};
static const Colour GOLD_DARK = {0.85f, 0.55f, 0.05f, 1};
static const Colour GEM = {0.25f, 0.85f, 0.95f, 1};
static const Colour GEM_DARK = {0.10f, 0.55f, 0.85f, 1};
static const Colour SHADOW = {0, 0, 0.1f, 0.45f};

// Ten vertices, 36° apart, alternating outer and inner radius. They start at -90°, which in image
// coordinates, with y down, puts the first point straight above the centre.
static std::vector<float> star_points(float cx, float cy, float outer, float inner) {
    std::vector<float> pts;
    for (int i = 0; i < 10; i++) {
        float a = (float)M_PI * (i / 5.0f) - (float)M_PI / 2;
        float r = i % 2 ? inner : outer;
        pts.push_back(cx + r * cosf(a));
        pts.push_back(cy + r * sinf(a));
    }
    return pts;
}

// clip holds x0, y0, x1, y1 as a half-open rectangle. A dark star grown by 1.5 pixels goes down
// first, and a smaller, fatter light star is drawn over it.
static void draw_star(float cx, float cy, float r, int clip[4]) {
    auto outer = star_points(cx, cy, r, r * 0.48f);
    auto inner = star_points(cx, cy, r * 0.72f, r * 0.34f);
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD_DARK, [&](float x, float y) { return sd_polygon(x, y, outer) - 1.5f; });
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD, [&](float x, float y) { return sd_polygon(x, y, inner) - 1.0f; });
}

// rim: a white border that far outside the gem, so that it stands out on a blue button.
static void draw_gem(float cx, float cy, float r, int clip[4], float rim = 0) {
    // A pentagon with its point downward. The crown band near the top and the middle facet are
    // drawn over it in lighter colours.
    std::vector<float> outline = {cx - r, cy - r * 0.35f, cx - r * 0.5f, cy - r * 0.85f, cx + r * 0.5f, cy - r * 0.85f,
                                  cx + r, cy - r * 0.35f, cx, cy + r * 0.95f};
    std::vector<float> crown = {cx - r * 0.78f, cy - r * 0.38f, cx - r * 0.42f, cy - r * 0.70f,
                                cx + r * 0.42f, cy - r * 0.70f, cx + r * 0.78f, cy - r * 0.38f};
    std::vector<float> facet = {cx - r * 0.55f, cy - r * 0.30f, cx + r * 0.55f, cy - r * 0.30f, cx, cy + r * 0.65f};
    if (rim > 0)
        draw_sdf(clip[0], clip[1], clip[2], clip[3], WHITE, [&](float x, float y) { return sd_polygon(x, y, outline) - rim; });
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GEM_DARK, [&](float x, float y) { return sd_polygon(x, y, outline); });
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GEM, [&](float x, float y) { return sd_polygon(x, y, facet); });
    draw_sdf(clip[0], clip[1], clip[2], clip[3], {0.75f, 0.97f, 1, 1}, [&](float x, float y) { return sd_polygon(x, y, crown); });
}

// Layers: a dark disc, a light disc at 78% of the radius (with r = 27, a rim of about 5.9 pixels),
// then a dark rounded bar in the middle.
static void draw_coin(float cx, float cy, float r, int clip[4]) {
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD_DARK, [&](float x, float y) { return sd_circle(x, y, cx, cy, r); });
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD, [&](float x, float y) { return sd_circle(x, y, cx, cy, r * 0.78f); });
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD_DARK, [&](float x, float y) {
        return sd_box(x, y, cx, cy, r * 0.14f, r * 0.45f, r * 0.1f);
    });
}

static void draw_crown(float cx, float cy, float r, int clip[4]) {
    // Seven vertices: the base corners, the two outer tips at -0.5r, the dips at cy, and the
    // middle tip at -0.8r. The dark layer is grown by 1.5 pixels.
    std::vector<float> pts = {cx - r, cy + r * 0.6f, cx - r, cy - r * 0.5f, cx - r * 0.5f, cy,
                              cx, cy - r * 0.8f, cx + r * 0.5f, cy, cx + r, cy - r * 0.5f, cx + r, cy + r * 0.6f};
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD_DARK, [&](float x, float y) { return sd_polygon(x, y, pts) - 1.5f; });
    std::vector<float> inner = {cx - r * 0.8f, cy + r * 0.45f, cx - r * 0.8f, cy - r * 0.15f, cx - r * 0.45f, cy + r * 0.2f,
                                cx, cy - r * 0.5f, cx + r * 0.45f, cy + r * 0.2f, cx + r * 0.8f, cy - r * 0.15f,
                                cx + r * 0.8f, cy + r * 0.45f};
    draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD, [&](float x, float y) { return sd_polygon(x, y, inner); });
    // Balls at the three tips, sitting at the heights the polygon's peaks use.
    for (float k : {-1.0f, 0.0f, 1.0f}) {
        float px = cx + k * r, py = k == 0 ? cy - r * 0.8f : cy - r * 0.5f;
        draw_sdf(clip[0], clip[1], clip[2], clip[3], GOLD, [&](float x, float y) { return sd_circle(x, y, px, py, r * 0.16f); });
    }
}

// ---------------------------------------------------------------------------------------------
// Font icon glyphs (bytes 22..31) in the digit bands

static void draw_font_icons() {
    // 22: arrow up (23 is the same image upside down)
    {
        // Each icon has a 60 × 60 clip cell in one of the digit bands. Their x and y are fixed
        // absolute coordinates in the atlas.
        int clip[4] = {1794, 1282, 1854, 1342};
        std::vector<float> pts = {1824, 1287, 1851, 1316, 1835, 1316, 1835, 1338, 1813, 1338, 1813, 1316, 1797, 1316};
        draw_sdf(clip[0], clip[1], clip[2], clip[3], WHITE, [&](float x, float y) { return sd_polygon(x, y, pts) - 1.0f; });
    }
    // 24: left ornament (25 is it mirrored): three chevrons pointing left
    {
        int clip[4] = {1872, 1282, 1904, 1342};
        for (int k = 0; k < 2; k++) {
            // Each chevron is drawn 13 pixels to the right of the one before. Its point is at ox
            // and its arms reach ox + 12, as two capsules of radius 3.2.
            float ox = 1876 + k * 13.0f;
            draw_sdf(clip[0], clip[1], clip[2], clip[3], WHITE, [&](float x, float y) {
                return std::min(sd_segment(x, y, ox + 12, 1296, ox, 1312, 3.2f), sd_segment(x, y, ox, 1312, ox + 12, 1328, 3.2f));
            });
        }
    }
    // 26: star
    {
        int clip[4] = {1986, 1282, 2046, 1342};
        draw_star(2016, 1313, 28, clip);
    }
    // 27: hard-challenge mark: a flame
    {
        int clip[4] = {1986, 1346, 2046, 1406};
        // A disc joined to a triangle whose apex leans a little right, scaled about (cx, cy) by s.
        auto flame = [](float x, float y, float cx, float cy, float s) {
            float d = sd_circle(x, y, cx, cy + 8 * s, 16 * s);
            std::vector<float> tip = {cx - 15.5f * s, cy + 6 * s, cx + 2 * s, cy - 26 * s, cx + 15.5f * s, cy + 6 * s};
            return std::min(d, sd_polygon(x, y, tip));
        };
        draw_sdf(clip[0], clip[1], clip[2], clip[3], {0.95f, 0.30f, 0.10f, 1}, [&](float x, float y) { return flame(x, y, 2016, 1378, 1.0f); });
        // The inner flame is 0.55 the size and 9 pixels lower, drawn over the outer one.
        draw_sdf(clip[0], clip[1], clip[2], clip[3], {1.0f, 0.80f, 0.20f, 1}, [&](float x, float y) { return flame(x, y, 2016, 1387, 0.55f); });
    }
    // 28: crown (every fifth world)
    {
        int clip[4] = {1922, 1282, 1982, 1342};
        draw_crown(1952, 1314, 26, clip);
    }
    // 29: heart
    {
        int clip[4] = {1922, 1346, 1982, 1406};
        draw_sdf(clip[0], clip[1], clip[2], clip[3], {0.95f, 0.25f, 0.35f, 1}, [&](float x, float y) {
            std::vector<float> tri = {1925, 1370, 1952, 1402, 1979, 1370};
            // Two discs joined to a downward triangle. The three-way minimum is their union.
            return std::min({sd_circle(x, y, 1939, 1364, 14), sd_circle(x, y, 1965, 1364, 14), sd_polygon(x, y, tri)});
        });
    }
    // 30: bullet
    {
        int clip[4] = {1730, 1282, 1790, 1342};
        draw_sdf(clip[0], clip[1], clip[2], clip[3], WHITE, [&](float x, float y) { return sd_circle(x, y, 1760, 1318, 10); });
    }
    // 31: gem
    {
        int clip[4] = {1666, 1282, 1726, 1342};
        draw_gem(1696, 1311, 27, clip);
    }
}

// ---------------------------------------------------------------------------------------------
// Panel and bar sprites

// One panel sprite group: 125 rows from 1346 (corner band 57, middle band 10, lower band 57).
static void draw_panel_group(int set, int variant) {
    // Set 0 has a 54-pixel corner radius and set 1 a 24-pixel one. Each group is 192 wide: variant
    // 1 sits 192 to the right, and set 1 starts 384 further. Example: set 1, variant 1 begins at x
    // 578.
    const int gx = 384 * set + 192 * variant + 2, top = 1346, rows = 124;
    const float radius = set == 0 ? 54.0f : 24.0f;
    const float ring = 7.5f;
    // Shape of a left-hand sprite: a box open to the right whose upper or lower left corner
    // may be rounded. local y runs over the 124 rows; the corner bands hold the corners.
    auto base = [&](float x, float y, bool rounded) {
        // -1000 means the whole sprite is solid, which gives the square-cornered kind.
        if (!rounded) return -1e3f;
        // top-left corner in the corner band, bottom-left in the lower band
        float cy = y < 67 ? radius : 124 - radius;
        // Only within `radius` of the band's outer edge, and at x ≤ radius, is the shape cut by
        // the circle centred at (radius, cy). Everywhere else it stays solid.
        bool in_corner = (y < 67 && y < radius) || (y >= 67 && y > 124 - radius);
        if (!in_corner || x > radius) return -1e3f;
        return hypotf(x - radius, y - cy) - radius;
    };
    auto shade = [&](float y) {
        // Variant 0 is flat white. Variant 1 is 0.93, with its top 10 rows full white and its
        // bottom 9 rows dark at 0.78.
        if (variant == 0) return 1.0f;
        // a lip along the bottom and a soft highlight along the top of the lower variant
        if (y > 124 - 9) return 0.78f;
        if (y < 10) return 1.0f;
        return 0.93f;
    };
    for (int kind = 0; kind < 2; kind++) {  // 0 plain, 1 normal corner
        // Each kind is a 58-pixel-wide sprite, 64 pixels apart.
        int x0 = gx + 64 * kind;
        draw_shader(x0, top, x0 + 58, top + rows + 1, [&](float px, float py, float *coverage) {
            float x = px - x0, y = py - top;
            float d = base(x, y, kind == 1);
            *coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            // The middle band takes one shade for all its rows, so it can be stretched without
            // showing a gradient.
            float s = (y >= 57 && y < 67) ? shade(60) : shade(y);
            return Colour{s, s, s, 1};
        });
    }
    // Outline corner and, right after it, the outline's straight edge column.
    int ox = gx + 128;
    draw_shader(ox, top, ox + 59, top + rows + 1, [&](float px, float py, float *coverage) {
        float x = px - ox, y = py - top;
        float d;
        if (y >= 57 && y < 67) {
            d = x - ring;  // middle band: the side line
        } else {
            // Corners are mirrored into the same frame: yy counts rows from whichever outer edge
            // is nearer.
            float yy = y < 57 ? y : 124 - y;  // distance from the outer edge of the band
            float qx = radius - x, qy = radius - yy;
            // Inside the corner square this is the distance to the rounded corner. Elsewhere it is
            // the straight edges' distance, negative inside.
            float outer = (qx > 0 && qy > 0) ? hypotf(qx, qy) - radius : std::max(-x, -yy);
            // Keeps only a shell `ring` (7.5 pixels) deep inside the outer edge.
            d = std::max(outer, -(outer + ring));
        }
        *coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
        return WHITE;
    });
}

// Eight sprites: small or large, solid or track, and plain or fill rows. Example: the large track
// starts at x 768 + 128 + 64 + 2 = 962. Plain sprites start at row 1346 and fills at row 1476.
static void draw_bar_sprites() {
    for (int large = 0; large < 2; large++)
        for (int sprite = 0; sprite < 2; sprite++)
            for (int fill = 0; fill < 2; fill++) {
                float m = large ? 17.0f : 13.0f;
                int x0 = 768 + 128 * large + 64 * sprite + 2, y0 = fill ? 1474 + 2 : 1346;
                // Example: small bars have m 13, so they are 78 tall with a round left end of
                // radius 39. The shape has no right edge and runs the full 62-pixel width.
                float w = 3 * m, h = 6 * m, r = h / 2;
                draw_shader(x0, y0, x0 + 62, y0 + (int)h, [&](float px, float py, float *coverage) {
                    float x = px - x0, y = py - y0;
                    float d = x < r ? hypotf(x - r, y - r) - r : std::max(-y, y - h);
                    *coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
                    float s = 1;
                    if (sprite == 1) {
                        // a track: darker inside, light rim
                        float depth = -d;
                        // Inside a track, the outer 3 pixels (3.9 in large bars) stay light and
                        // the rest darkens to 0.7.
                        s = depth < 3 * (m / 13) ? 1.0f : 0.7f;
                    }
                    if (fill) {
                        // fills: a gloss band on the upper part
                        float k = y / h;
                        // The top 45% of a fill stays full white and the rest drops to 0.86.
                        s *= k < 0.45f ? 1.0f : 0.86f;
                    }
                    (void)w;
                    return Colour{s, s, s, 1};
                });
            }
}

// ---------------------------------------------------------------------------------------------
// Icon cells

static void cell_origin(int cell, int *x, int *y) {
    *x = 64 * (cell % 32);
    *y = 64 * (cell / 32);
}

// Glyphs start at 46 pixels times scale and shrink 2 pixels at a time until they fit 52 × scale,
// or until they reach 8 pixels. Example: scale 0.85 starts at 39 pixels with a limit of 44. The
// glyph is centred in its cell and clipped to the inner 60 × 60.
static void icon_glyph(int cell, unsigned long code, float scale = 1.0f, Colour c = WHITE) {
    int x, y;
    cell_origin(cell, &x, &y);
    int px = (int)lroundf(46 * scale);
    Bitmap b = render_glyph(icons_face, code, px);
    // Fit the glyph inside the visible 60-pixel square (the drawing inset is 2 pixels).
    int limit = (int)(52 * scale);
    while ((b.width > limit || b.height > limit) && px > 8) {
        px -= 2;
        b = render_glyph(icons_face, code, px);
    }
    draw_bitmap(b, x + (64 - b.width) / 2, y + (64 - b.height) / 2, c, x + 2, y + 2, x + 62, y + 62);
}

static void icon_slash(int cell) {
    int x, y;
    cell_origin(cell, &x, &y);
    // A dark capsule of radius 5.5 first, then a white one of radius 3 along the same diagonal,
    // which leaves a 2.5-pixel dark edge on each side.
    draw_sdf(x + 2, y + 2, x + 62, y + 62, {0.1f, 0.1f, 0.15f, 1}, [&](float px, float py) {
        return sd_segment(px, py, x + 12, y + 12, x + 52, y + 52, 5.5f);
    });
    draw_sdf(x + 2, y + 2, x + 62, y + 62, WHITE, [&](float px, float py) {
        return sd_segment(px, py, x + 12, y + 12, x + 52, y + 52, 3.0f);
    });
}

// A 2x2 block of cells: a round dark button with a white symbol. pressed: lighter and smaller.
static void icon_large(int cell, unsigned long code, bool pressed) {
    int x, y;
    cell_origin(cell, &x, &y);
    // Spans 128 pixels, centred at the 2 × 2 block's middle. Its discs are partly transparent.
    float cx = x + 64, cy = y + 64, r = pressed ? 52 : 56;
    Colour disc = pressed ? Colour{0.25f, 0.25f, 0.32f, 0.75f} : Colour{0.05f, 0.05f, 0.12f, 0.55f};
    draw_sdf(x + 4, y + 4, x + 124, y + 124, disc, [&](float px, float py) { return sd_circle(px, py, cx, cy, r); });
    // A 4-pixel white ring just inside the disc's edge.
    draw_sdf(x + 4, y + 4, x + 124, y + 124, {1, 1, 1, 0.9f}, [&](float px, float py) {
        float d = sd_circle(px, py, cx, cy, r);
        return std::max(d, -(d + 4));
    });
    int px = pressed ? 50 : 56;
    Bitmap b = render_glyph(icons_face, code, px);
    draw_bitmap(b, (int)cx - b.width / 2, (int)cy - b.height / 2, WHITE, x + 4, y + 4, x + 124, y + 124);
}

static void draw_icons() {
    // Font Awesome code points
    enum : unsigned long {
        FA_MAP = 0xf279, FA_GAMEPAD = 0xf11b, FA_WRENCH = 0xf0ad, FA_SHIELD = 0xf132, FA_USERS = 0xf0c0,
        FA_ARROW_LEFT = 0xf060, FA_THUMBS_UP = 0xf164, FA_THUMBS_DOWN = 0xf165, FA_SHARE = 0xf1e0,
        FA_PICTURE = 0xf03e, FA_CHECK = 0xf00c, FA_PLAY = 0xf04b, FA_BARS = 0xf0c9, FA_STOP = 0xf04d,
        FA_REFRESH = 0xf021, FA_ARROW_UP = 0xf062, FA_PLUS = 0xf067, FA_MINUS = 0xf068,
        FA_PAINT_BRUSH = 0xf1fc, FA_PENCIL = 0xf040, FA_ERASER = 0xf12d, FA_TINT = 0xf043,
        FA_CROSSHAIRS = 0xf05b, FA_UNDO = 0xf0e2, FA_REPEAT = 0xf01e, FA_EXCLAMATION_CIRCLE = 0xf06a,
        FA_GLOBE = 0xf0ac, FA_MUSIC = 0xf001, FA_VOLUME_UP = 0xf028, FA_SQUARE_O = 0xf096,
        FA_CHECK_SQUARE_O = 0xf046, FA_INFO_CIRCLE = 0xf05a, FA_DOWNLOAD = 0xf019, FA_BUG = 0xf188,
        FA_LIGHTBULB = 0xf0eb, FA_FLOPPY = 0xf0c7, FA_TRASH = 0xf1f8, FA_LOCK = 0xf023,
        FA_PLUS_SQUARE = 0xf0fe, FA_STEP_FORWARD = 0xf051, FA_FILES = 0xf0c5, FA_FLAG = 0xf024,
        FA_CHEVRON_UP = 0xf077, FA_CHEVRON_DOWN = 0xf078, FA_CUBE = 0xf1b2, FA_TROPHY = 0xf091,
        FA_CAMERA = 0xf030, FA_CHEVRON_RIGHT = 0xf054, FA_TIMES = 0xf00d, FA_WARNING = 0xf071,
        FA_USER = 0xf007, FA_COG = 0xf013, FA_PAUSE = 0xf04c, FA_HAND_POINTER = 0xf25a,
    };
    struct Named {
        int cell;
        unsigned long code;
    };
    static const Named GLYPH_ICONS[] = {
        {512, FA_MAP}, {513, FA_GAMEPAD}, {514, FA_WRENCH}, {515, FA_SHIELD}, {517, FA_USERS},
        {519, FA_ARROW_LEFT}, {520, FA_THUMBS_UP}, {521, FA_THUMBS_DOWN}, {522, FA_SHARE},
        {524, FA_PICTURE}, {525, FA_CHECK}, {526, FA_PLAY}, {527, FA_BARS}, {544, FA_STOP},
        {545, FA_REFRESH}, {547, FA_ARROW_UP}, {549, FA_PLUS}, {550, FA_MINUS},
        {551, FA_PAINT_BRUSH}, {552, FA_PENCIL}, {553, FA_ERASER}, {554, FA_TINT},
        {555, FA_CROSSHAIRS}, {556, FA_UNDO}, {557, FA_REPEAT}, {558, FA_EXCLAMATION_CIRCLE},
        {559, FA_GLOBE}, {576, FA_MUSIC}, {577, FA_MUSIC}, {578, FA_VOLUME_UP}, {579, FA_VOLUME_UP},
        {580, FA_SQUARE_O}, {581, FA_CHECK_SQUARE_O}, {582, FA_INFO_CIRCLE}, {583, FA_DOWNLOAD},
        {584, FA_BUG}, {585, FA_LIGHTBULB}, {586, FA_FLOPPY}, {587, FA_TRASH}, {588, FA_LOCK},
        {589, FA_PLUS_SQUARE}, {590, FA_STEP_FORWARD}, {608, FA_FILES}, {609, FA_FLAG},
        {610, FA_CHEVRON_UP}, {611, FA_CHEVRON_DOWN}, {612, FA_CUBE}, {613, FA_TROPHY},
        {614, FA_CAMERA}, {616, FA_CHEVRON_RIGHT}, {617, FA_TIMES}, {618, FA_PLUS},
        {619, FA_WARNING}, {620, FA_USER}, {622, FA_COG}, {984, FA_HAND_POINTER},
    };
    // Cells count 64-pixel squares, 32 to a row. Example: cell 512 is at (0, 1024) and cell 984 at
    // (1536, 1920).
    for (const Named &n : GLYPH_ICONS) icon_glyph(n.cell, n.code);
    icon_glyph(615, FA_CAMERA, 0.85f, {0.8f, 0.8f, 0.85f, 1});  // camera, pressed
    // Must follow the glyph pass. These two slashes are drawn over the music and volume glyphs
    // just placed in 577 and 579.
    icon_slash(577);
    icon_slash(579);

    int x, y;
    // 516 star, 518 gem, 546 coin, 621 crown: the counters, in colour
    cell_origin(516, &x, &y);
    {
        int clip[4] = {x + 2, y + 2, x + 62, y + 62};
        draw_star(x + 32, y + 33, 28, clip);
    }
    cell_origin(518, &x, &y);
    {
        int clip[4] = {x + 2, y + 2, x + 62, y + 62};
        draw_gem(x + 32, y + 31, 27, clip);
    }
    // 623 the gem with a white rim, for a price on a coloured button
    cell_origin(623, &x, &y);
    {
        int clip[4] = {x + 2, y + 2, x + 62, y + 62};
        draw_gem(x + 32, y + 31, 26, clip, 3);
    }
    cell_origin(546, &x, &y);
    {
        int clip[4] = {x + 2, y + 2, x + 62, y + 62};
        draw_coin(x + 32, y + 32, 27, clip);
    }
    cell_origin(621, &x, &y);
    {
        int clip[4] = {x + 2, y + 2, x + 62, y + 62};
        draw_crown(x + 32, y + 34, 26, clip);
    }
    // 548 backspace: a key-shaped arrow with a cross
    cell_origin(548, &x, &y);
    {
        float ox = (float)x, oy = (float)y;
        std::vector<float> body = {ox + 6, oy + 32, ox + 20, oy + 16, ox + 58, oy + 16, ox + 58, oy + 48, ox + 20, oy + 48};
        draw_sdf(x + 2, y + 2, x + 62, y + 62, WHITE, [&](float px, float py) {
            float d = sd_polygon(px, py, body) - 1.5f;
            float cross = std::min(sd_segment(px, py, ox + 30, oy + 24, ox + 46, oy + 40, 3.2f),
                                   sd_segment(px, py, ox + 46, oy + 24, ox + 30, oy + 40, 3.2f));
            // The cross is cut out of the arrow-shaped body, not drawn on it.
            return std::max(d, -cross);
        });
    }
    // Large HUD buttons (2x2 cells): pause, play, stop, hint, each with a pressed twin.
    icon_large(720, FA_PAUSE, false);
    icon_large(722, FA_PAUSE, true);
    icon_large(724, FA_PLAY, false);
    icon_large(726, FA_PLAY, true);
    icon_large(728, FA_STOP, false);
    icon_large(730, FA_STOP, true);
    icon_large(732, FA_LIGHTBULB, false);
    icon_large(734, FA_LIGHTBULB, true);

    // 981 soft shadow: a blurred disc
    cell_origin(981, &x, &y);
    draw_shader(x, y, x + 64, y + 64, [&](float px, float py, float *coverage) {
        // Coverage is 1 - (d / 30)², so 1 at the centre, 0.75 at 15 pixels and 0 from 30 pixels
        // out.
        float d = hypotf(px - x - 32, py - y - 32) / 30.0f;
        *coverage = std::clamp(1.0f - d * d, 0.0f, 1.0f);
        return Colour{0, 0, 0, 1};
    });
    // 982 highlight: a glossy band, brighter at the top
    cell_origin(982, &x, &y);
    draw_shader(x + 2, y + 2, x + 62, y + 62, [&](float px, float py, float *coverage) {
        // Coverage falls from 0.85 at the top row to 0.40 at the bottom.
        float k = (py - y - 2) / 60.0f;
        *coverage = 0.85f - 0.45f * k;
        return Colour{1, 1, 0.85f, 1};
    });
    // 983 viewfinder: four corner brackets
    cell_origin(983, &x, &y);
    draw_sdf(x, y, x + 64, y + 64, WHITE, [&](float px, float py) {
        float lx = px - x, ly = py - y;
        float d = 1e9f;
        // The corners are at 4 and 60 pixels. Each bracket has two arms 16 long as capsules of
        // radius 2.
        const float a = 4, b = 60, l = 16, t = 2.0f;
        d = std::min({d, sd_segment(lx, ly, a, a, a + l, a, t), sd_segment(lx, ly, a, a, a, a + l, t)});
        d = std::min({d, sd_segment(lx, ly, b, a, b - l, a, t), sd_segment(lx, ly, b, a, b, a + l, t)});
        d = std::min({d, sd_segment(lx, ly, a, b, a + l, b, t), sd_segment(lx, ly, a, b, a, b - l, t)});
        d = std::min({d, sd_segment(lx, ly, b, b, b - l, b, t), sd_segment(lx, ly, b, b, b, b - l, t)});
        return d;
    });
    // 986 logo: three stacked cubes in isometric view
    cell_origin(986, &x, &y);
    {
        auto cube = [&](float cx, float cy, float s, Colour top, Colour left, Colour right) {
            // Three rhombi make each cube's hexagon, 0.87 being about cos 30°. Growing each face
            // by 0.3 pixels closes seams between faces.
            std::vector<float> t = {cx, cy - s, cx + s * 0.87f, cy - s * 0.5f, cx, cy, cx - s * 0.87f, cy - s * 0.5f};
            std::vector<float> l = {cx - s * 0.87f, cy - s * 0.5f, cx, cy, cx, cy + s, cx - s * 0.87f, cy + s * 0.5f};
            std::vector<float> r = {cx, cy, cx + s * 0.87f, cy - s * 0.5f, cx + s * 0.87f, cy + s * 0.5f, cx, cy + s};
            draw_sdf(x + 2, y + 2, x + 62, y + 62, top, [&](float px, float py) { return sd_polygon(px, py, t) - 0.3f; });
            draw_sdf(x + 2, y + 2, x + 62, y + 62, left, [&](float px, float py) { return sd_polygon(px, py, l) - 0.3f; });
            draw_sdf(x + 2, y + 2, x + 62, y + 62, right, [&](float px, float py) { return sd_polygon(px, py, r) - 0.3f; });
        };
        float ox = (float)x, oy = (float)y;
        cube(ox + 22, oy + 40, 13, {0.55f, 0.85f, 1, 1}, {0.20f, 0.55f, 0.90f, 1}, {0.10f, 0.35f, 0.70f, 1});
        cube(ox + 42, oy + 40, 13, {1, 0.75f, 0.45f, 1}, {0.95f, 0.45f, 0.15f, 1}, {0.75f, 0.30f, 0.10f, 1});
        // The top cube is drawn last, so it covers where the two lower cubes meet it.
        cube(ox + 32, oy + 23, 13, {0.70f, 1, 0.55f, 1}, {0.30f, 0.80f, 0.25f, 1}, {0.20f, 0.60f, 0.15f, 1});
    }
    // 989 spinner: a ring that fades around its circle
    cell_origin(989, &x, &y);
    draw_shader(x, y, x + 64, y + 64, [&](float px, float py, float *coverage) {
        float dx = px - x - 32, dy = py - y - 32;
        // A ring of radius 22, 10 pixels wide.
        float d = fabsf(hypotf(dx, dy) - 22) - 5;
        // Runs from 0 to 1 around the circle, so coverage ramps from 0.1 to 1. The dim end meets
        // the bright end to the left of the centre, where the angle passes ±π.
        float a = atan2f(dy, dx) / (2 * (float)M_PI) + 0.5f;
        *coverage = std::clamp(0.5f - d, 0.0f, 1.0f) * (0.1f + 0.9f * a);
        return WHITE;
    });
    // 990 voxel-face tile: white with a slightly darker rim, which shows the cell grid. Its
    // outermost texels stay clear so that the spinner beside it can turn without bleeding.
    cell_origin(990, &x, &y);
    draw_shader(x + 1, y + 1, x + 63, y + 63, [&](float px, float py, float *coverage) {
        float lx = px - x, ly = py - y;
        // Texels at local 1 to 3 and 60 to 62 have edge below 2.5 and form the darker rim. Texel 0
        // and texel 63 are never drawn.
        float edge = std::min({lx - 2, 62 - lx, ly - 2, 62 - ly});
        *coverage = 1;
        float s = edge < 2.5f ? 0.86f : 1.0f;
        return Colour{s, s, s, 1};
    });
    // 991 white
    cell_origin(991, &x, &y);
    fill_rect(x, y, x + 64, y + 64, WHITE);
}

// The 16 x 16 pictures of a game that cannot be shown, drawn enlarged with nearest filtering:
// at (1290, 1922) "Failed to Load" (a grey cross), at (1307, 1922) "Update Required" (an arrow up).
// At (1736, 1928) the 48 x 48 picture a game tile shows until the game's own picture arrives: a
// pale sky with a sun over two grey hills.
static void draw_placeholder_sprites() {
    {
        const int x = 1736, y = 1928;
        // The card is drawn first, then the sun, the far hill and the near hill, so each layer
        // covers the one before.
        fill_rect(x, y, x + 48, y + 48, {0.66f, 0.73f, 0.82f, 1});
        draw_sdf(x, y, x + 48, y + 48, {0.93f, 0.95f, 0.98f, 1},
                 [&](float px, float py) { return sd_circle(px, py, x + 34.5f, y + 14.5f, 6); });
        const std::vector<float> far = {x + 8.0f, y + 48.0f, x + 26.0f, y + 24.0f, x + 44.0f, y + 48.0f};
        // The near hill starts left of the card. draw_sdf's rectangle cuts it off at the card's
        // edge.
        const std::vector<float> near = {x - 4.0f, y + 48.0f, x + 14.0f, y + 30.0f, x + 32.0f, y + 48.0f};
        draw_sdf(x, y, x + 48, y + 48, {0.48f, 0.54f, 0.63f, 1}, [&](float px, float py) { return sd_polygon(px, py, far); });
        draw_sdf(x, y, x + 48, y + 48, {0.36f, 0.41f, 0.49f, 1},
                 [&](float px, float py) { return sd_polygon(px, py, near); });
    }
    for (int sprite = 0; sprite < 2; sprite++) {
        // The two 16-pixel sprites sit one pixel apart.
        int x = sprite ? 1307 : 1290, y = 1922;
        // A game that failed to load is no alarm to the player browsing a list: a quiet grey
        // cross on the pale card of a picture still to come.
        const Colour back = sprite ? Colour{0.16f, 0.16f, 0.2f, 1} : Colour{0.66f, 0.73f, 0.82f, 1};
        // A rounded box of radius 2 fills each sprite.
        draw_sdf(x, y, x + 16, y + 16, back,
                 [&](float px, float py) { return sd_box(px, py, x + 8, y + 8, 8, 8, 2); });
        if (sprite == 0) {
            const Colour grey = {0.48f, 0.54f, 0.63f, 1};
            draw_sdf(x, y, x + 16, y + 16, grey, [&](float px, float py) {
                return std::min(sd_segment(px, py, x + 4.5f, y + 4.5f, x + 11.5f, y + 11.5f, 1.3f),
                                sd_segment(px, py, x + 11.5f, y + 4.5f, x + 4.5f, y + 11.5f, 1.3f));
            });
        } else {
            const Colour amber = {1, 0.7f, 0.1f, 1};
            draw_sdf(x, y, x + 16, y + 16, amber, [&](float px, float py) {
                float stem = sd_segment(px, py, x + 8, y + 12, x + 8, y + 5, 1.3f);
                float left = sd_segment(px, py, x + 8, y + 4, x + 4.5f, y + 7.5f, 1.3f);
                float right = sd_segment(px, py, x + 8, y + 4, x + 11.5f, y + 7.5f, 1.3f);
                return std::min({stem, left, right});
            });
        }
    }
}

// The 56 x 56 marker at (1218, 1922) that lies flat on an inspect block where its overlay shows
// the wired values: a magnifying glass, white with a dark rim so that it reads on any block.
static void draw_inspect_marker() {
    const float x = 1218, y = 1922;
    auto glass = [&](float px, float py, float grow) {
        // An annulus 7 pixels wide around radius 13, plus a capsule handle. grow widens both.
        float ring = fabsf(sd_circle(px, py, x + 23, y + 23, 13)) - 3.5f - grow;
        float handle = sd_segment(px, py, x + 33, y + 33, x + 47, y + 47, 4.5f + grow);
        return std::min(ring, handle);
    };
    const int x0 = 1218, y0 = 1922;
    // The dark pass is grown by 2 pixels and drawn first, so it shows as a 2-pixel rim around the
    // white glass.
    draw_sdf(x0, y0, x0 + 56, y0 + 56, {0.1f, 0.12f, 0.16f, 0.9f}, [&](float px, float py) { return glass(px, py, 2); });
    draw_sdf(x0, y0, x0 + 56, y0 + 56, WHITE, [&](float px, float py) { return glass(px, py, 0); });
}

// ---------------------------------------------------------------------------------------------

static bool open_faces(const std::string &source) {
    // Both faces come from the atlas folder of the source assets. Any failure returns false, and
    // the caller exits with 1.
    if (FT_Init_FreeType(&ft)) return false;
    std::string letters = source + "/atlas/DejaVuSansCondensed-Bold.ttf";
    std::string icons = source + "/atlas/fontawesome-webfont.ttf";
    if (FT_New_Face(ft, letters.c_str(), 0, &letters_face)) {
        fprintf(stderr, "gen_atlas: cannot open %s\n", letters.c_str());
        return false;
    }
    if (FT_New_Face(ft, icons.c_str(), 0, &icons_face)) {
        fprintf(stderr, "gen_atlas: cannot open %s\n", icons.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    // Layout mode only prints the letter table. It draws no atlas and writes no files.
    if (argc == 3 && !strcmp(argv[1], "--layout")) {
        if (!open_faces(argv[2])) return 1;
        return layout_letters();
    }
    if (argc != 3) {
        fprintf(stderr, "usage: gen_atlas <output assets> <source assets>\n");
        return 2;
    }
    std::string out = argv[1], source = argv[2];
    if (!open_faces(source)) return 1;

    // Each drawing call blends over what came before. They fill separate parts of the atlas,
    // except the slashes that icon_slash draws over glyph cells.
    draw_letters();
    draw_digits();
    draw_font_icons();
    for (int set = 0; set < 2; set++)
        for (int variant = 0; variant < 2; variant++) draw_panel_group(set, variant);
    draw_bar_sprites();
    draw_icons();
    draw_placeholder_sprites();
    draw_inspect_marker();

    std::vector<uint8_t> pixels((size_t)SIZE * SIZE * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        // Fully transparent texels keep white colour so that filtering never darkens edges.
        float v = canvas[i];
        // i | 3 is the alpha index of the same texel. Example: i = 4 checks index 7. A texel with
        // alpha exactly 0 has its colour set to 1.
        if ((i & 3) != 3 && canvas[(i | 3)] == 0) v = 1;
        // Example: 0.5 becomes lroundf(127.5) = 128.
        pixels[i] = (uint8_t)lroundf(std::clamp(v, 0.0f, 1.0f) * 255);
    }
    std::string path = out + "/atlas.png";
    // The buffer is 8-bit RGBA, row after row, the default that lodepng::encode takes.
    unsigned error = lodepng::encode(path, pixels, SIZE, SIZE);
    if (error) {
        fprintf(stderr, "gen_atlas: writing %s failed: %s\n", path.c_str(), lodepng_error_text(error));
        return 1;
    }
    std::string licences = out + "/licences";
    // mkdir's result is not checked, so a folder that already exists is no problem. If it cannot
    // be made, opening the copy below fails.
    mkdir(licences.c_str(), 0777);
    // Copies each licence byte for byte. The atlas is already written by the time any of this can
    // fail.
    for (const char *name : {"LICENSE-DejaVu.txt", "LICENSE-FontAwesome.txt"}) {
        FILE *in = fopen((source + "/atlas/" + name).c_str(), "rb");
        FILE *o = fopen((licences + "/" + name).c_str(), "wb");
        if (!in || !o) {
            fprintf(stderr, "gen_atlas: cannot copy %s\n", name);
            if (in) fclose(in);
            if (o) fclose(o);
            return 1;
        }
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, o);
        fclose(in);
        fclose(o);
    }
    FT_Done_Face(letters_face);
    FT_Done_Face(icons_face);
    FT_Done_FreeType(ft);
    return 0;
}
