#include "engine/render/font.h"

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/layout.h"
#include "engine/render/render.h"

Font font_letters;
Font font_digits;
Font font_digits_alt;
Font *current_font = &font_letters;

const char DIGIT_CHARS[] = "0123456789.,: ";

static const float TO_UV = 1.0f / ATLAS_SIZE;
// One text-size unit of the letter font is 78 atlas pixels.
static const float LETTER_UNIT = 78.0f;

struct IconGlyph {
    int byte;
    float left, top, right, bottom;  // atlas pixels
    float width, height, x_offset, y_offset, advance;  // pixels / 78
    int flip;  // 1: top and bottom exchanged, 2: left and right exchanged
};

static const IconGlyph ICON_GLYPHS[] = {
    {22, 1794, 1282, 1854, 1342, 54, 54, 0, 6, 54, 0},
    {23, 1794, 1282, 1854, 1342, 54, 54, 0, 6, 54, 1},
    {24, 1872, 1282, 1904, 1342, 30, 60, 0, 5, 25, 0},
    {25, 1872, 1282, 1904, 1342, 30, 60, 0, 5, 25, 2},
    {26, 1986, 1282, 2046, 1342, 60, 60, 0, 2, 48, 0},
    {27, 1986, 1346, 2046, 1406, 60, 60, 0, 4, 60, 0},
    {28, 1922, 1282, 1982, 1342, 50, 50, 16, 10, 48, 0},
    {29, 1922, 1346, 1982, 1406, 54, 54, 4, 6, 54, 0},
    {30, 1730, 1282, 1790, 1342, 60, 60, 0, 0, 60, 0},
    {31, 1666, 1282, 1726, 1342, 60, 60, 5, 5, 60, 0},
};

static void build_digits() {
    memset(&font_digits, 0, sizeof font_digits);
    memset(&font_digits_alt, 0, sizeof font_digits_alt);
    int x = 1026;
    for (int i = 0; DIGIT_CHARS[i]; i++) {
        unsigned char c = (unsigned char)DIGIT_CHARS[i];
        int width = i < 10 ? 48 : (c == ',' ? 27 : 25);
        Glyph &g = font_digits.glyphs[c];
        g.left_u = x * TO_UV;
        g.right_u = (x + width) * TO_UV;
        g.top_v = 1282 * TO_UV;
        g.bottom_v = 1342 * TO_UV;
        g.width = width * 0.025f;
        g.height = 1.5f;
        int narrow = c == '.' || c == ':';
        g.advance = (width - (narrow ? 8 : 14)) * 0.025f;
        g.x_offset = narrow ? 0.075f : 0;
        g.y_offset = c == ',' ? 0.15f : 0;
        Glyph &alt = font_digits_alt.glyphs[c];
        alt = g;
        alt.top_v = (1282 + 64) * TO_UV;
        alt.bottom_v = (1342 + 64) * TO_UV;
        x = x + width + 2;
    }
}

void font_build_letters() {
    Font &f = *current_font;
    memset(&f, 0, sizeof f);
    for (int b = 0; b < 256; b++) {
        const int16_t *row = letter_glyph_table[b];
        if (!row[2] && !row[3] && !row[6]) continue;  // undefined byte: stays an empty glyph
        Glyph &g = f.glyphs[b];
        g.left_u = (row[0] + 1024) * TO_UV;
        g.top_v = (row[1] + 1024) * TO_UV;
        g.right_u = g.left_u + row[2] * TO_UV;
        g.bottom_v = g.top_v + row[3] * TO_UV;
        g.width = row[2] / LETTER_UNIT;
        g.height = row[3] / LETTER_UNIT;
        g.x_offset = row[4] / LETTER_UNIT;
        g.y_offset = row[5] / LETTER_UNIT - 0.35f;
        g.advance = (row[6] - 2) / LETTER_UNIT;
    }
    for (const IconGlyph &icon : ICON_GLYPHS) {
        Glyph &g = f.glyphs[icon.byte];
        g.left_u = icon.left * TO_UV;
        g.top_v = icon.top * TO_UV;
        g.right_u = icon.right * TO_UV;
        g.bottom_v = icon.bottom * TO_UV;
        if (icon.flip == 1) std::swap(g.top_v, g.bottom_v);
        if (icon.flip == 2) std::swap(g.left_u, g.right_u);
        g.width = icon.width / LETTER_UNIT;
        g.height = icon.height / LETTER_UNIT;
        g.x_offset = icon.x_offset / LETTER_UNIT;
        g.y_offset = icon.y_offset / LETTER_UNIT;
        g.advance = icon.advance / LETTER_UNIT;
    }
}

void font_init() {
    build_digits();
    current_font = &font_letters;
    font_build_letters();
}

void font_select(int id) {
    current_font = id == 1 ? &font_digits : id == 2 ? &font_digits_alt : &font_letters;
}

void font_shutdown() {}

static inline const Glyph &glyph(char c) { return current_font->glyphs[(unsigned char)c]; }

// The glyph of a text's next byte, read in order from the text's start with `rest` (0 at the
// start) carrying what is left of a character of several bytes. In the letter font a byte with no
// letter shows as the mark, and the further bytes of a UTF-8 character as nothing, so that a
// character the font cannot draw is one mark, never a gap. Control bytes keep their empty glyphs.
static const Glyph NO_GLYPH = {};
static const Glyph &glyph_in_text(char c, int *rest) {
    unsigned char b = (unsigned char)c;
    if (current_font != &font_letters) return glyph(c);
    if (*rest > 0 && (b & 0xC0) == 0x80) {
        --*rest;
        return NO_GLYPH;
    }
    *rest = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    const Glyph &g = glyph(c);
    return b < 32 || g.advance > 0 ? g : glyph((char)LETTER_MARK);
}

float font_text_width(const char *text, int length, float size) {
    if (length < 0) length = (int)strlen(text);
    if (length == 0) return 0;
    float sum = 0;
    int rest = 0;
    const Glyph *last = &NO_GLYPH;
    for (int i = 0; i < length; i++) {
        const Glyph &g = glyph_in_text(text[i], &rest);
        sum += g.advance;
        if (&g != &NO_GLYPH) last = &g;  // a character of several bytes ends with its mark
    }
    return (sum - (last->advance - last->width)) * size;
}

void font_text_size(const char *text, int length, float size, float *width, float *height) {
    if (length < 0) length = (int)strlen(text);
    if (length == 0) {
        *width = 0;
        *height = size;
        return;
    }
    float widest = 0, line = 0;
    int breaks = 0, rest = 0;
    const Glyph *last = &NO_GLYPH;
    for (int i = 0; i < length; i++) {
        const Glyph &g = glyph_in_text(text[i], &rest);
        line += g.advance;
        if (&g != &NO_GLYPH) last = &g;
        if (text[i] == '\n') {
            if (line > widest) widest = line;
            line = 0;
            breaks++;
        }
    }
    line -= last->advance - last->width;
    if (line > widest) widest = line;
    *width = widest * size;
    *height = (1 + 1.1f * breaks) * size;
}

// A capital letter's height (a figure's, in the digits) in text sizes of the current font.
static float capital_height() {
    return current_font == &font_letters ? glyph('H').height : 37 / 60.0f * glyph('0').height;
}

float font_draw_text(const char *text, int length, int flags, int halign, int valign, uint8_t y_up,
                     const float position[3], const float rgb[3], float size, float alpha) {
    if (length < 0) length = (int)strlen(text);
    float W, H;
    font_text_size(text, length, size, &W, &H);
    float g = y_up ? -1.0f : 1.0f;
    float y = position[1];
    if (valign == 2) y -= g * H;
    else if (valign == 1) y -= g * H / 2;
    // Each line is aligned on its own, so every line of a centred text is centred.
    auto line_start = [&](int from) {
        if (halign != 1 && halign != 2) return position[0];
        int end = from;
        while (end < length && text[end] != '\n') end++;
        float w = 0, h = 0;
        font_text_size(text + from, end - from, size, &w, &h);
        return halign == 2 ? position[0] - w : position[0] - w / 2;
    };
    float x = line_start(0);
    const float z = position[2];
    const float tint[4] = {rgb[0], rgb[1], rgb[2], alpha};
    int mark = layout_mark(), rest = 0;
    for (int i = 0; i < length; i++) {
        char c = text[i];
        if (c == '\n') {
            x = line_start(i + 1);
            y += g * 1.1f * size;
            rest = 0;
            continue;
        }
        const Glyph &G = glyph_in_text(c, &rest);
        float left = x + G.x_offset * size, right = left + G.width * size;
        float top = y + g * G.y_offset * size, bottom = top + g * G.height * size;
        render_textured_rect(left, top, right, bottom, z, G.left_u * ATLAS_SIZE, G.top_v * ATLAS_SIZE,
                             G.right_u * ATLAS_SIZE, G.bottom_v * ATLAS_SIZE, tint, tint);
        x += G.advance * size;
    }
    if (mark >= 0) {
        bool letters = current_font == &font_letters;
        if (letters) {
            layout_add(LAYOUT_TEXT, mark, text, length, rgb, alpha, false);
        } else {
            // A digit cell holds its figure in rows 9..46 of 60 (the outlined ones in 6..49), and
            // an outlined figure is bordered by its dark outline (the atlas generator's colour),
            // which is what stands against the ground under it.
            static const float OUTLINE[3] = {0.08f, 0.08f, 0.16f};
            bool outlined = current_font == &font_digits_alt;
            float ink[3];
            for (int c = 0; c < 3; c++) ink[c] = outlined ? rgb[c] * OUTLINE[c] : rgb[c];
            layout_add(LAYOUT_TEXT, mark, text, length, ink, alpha, false);
            if (outlined) layout_trim_last(6 / 60.0f, 49 / 60.0f);
            else layout_trim_last(9 / 60.0f, 46 / 60.0f);
        }
        // How tall its letters read: a capital's cell, or a figure's rows of its cell, against
        // the first drawn glyph that has a height.
        float capital = capital_height();
        rest = 0;
        for (int i = 0, quad = 0; i < length; i++) {
            if (text[i] == '\n') continue;
            float h = glyph_in_text(text[i], &rest).height;
            if (h > 0) {
                layout_set_letter(quad, capital / h);
                break;
            }
            quad++;
        }
    }
    if (flags & 1) {
        float blink = ((sinf(0.2f * tick_count) + 1) * 0.75f + 0.25f) * alpha;
        const float c[4] = {rgb[0], rgb[1], rgb[2], blink};
        render_textured_rect(x, y - g * 0.2f * size, x + size / 8, y + g * 1.2f * size, z, 1988, 1924,
                             2044, 1980, c, c);
    }
    return W;
}

// Turns the textured vertices from `start` on by the rotation and moves them by the offset.
static void turn_vertices(int start, const float offset[3], const float rotation[4]) {
    float qx = rotation[0], qy = rotation[1], qz = rotation[2], qw = rotation[3];
    for (int i = start; i < textured_batch.count; i += TEXTURED_VERTEX_FLOATS) {
        float *v = textured_batch.data + i;
        float tx = 2 * (qy * v[2] - qz * v[1]);
        float ty = 2 * (qz * v[0] - qx * v[2]);
        float tz = 2 * (qx * v[1] - qy * v[0]);
        float x = v[0] + qw * tx + (qy * tz - qz * ty);
        float y = v[1] + qw * ty + (qz * tx - qx * tz);
        float z = v[2] + qw * tz + (qx * ty - qy * tx);
        v[0] = x + offset[0];
        v[1] = y + offset[1];
        v[2] = z + offset[2];
    }
}

void font_draw_text_3d(const char *text, int length, int flags, int halign, int valign,
                       const float local_position[3], const float offset[3],
                       const float rotation[4], float size, float alpha, const float rgb[3]) {
    int start = textured_batch.count;
    font_draw_text(text, length, flags, halign, valign, 1, local_position, rgb, size, alpha);
    turn_vertices(start, offset, rotation);
}

// The text eight times around its place, `d` away: in the layout record, a ring of the text
// drawn next.
static void draw_ring(const char *text, int length, int halign, int valign, uint8_t y_up, const float position[3],
                      const float rgb[3], float size, float alpha, float d) {
    if (length < 0) length = (int)strlen(text);
    if (alpha <= 0 || length == 0) return;
    static const float AROUND[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-0.7f, -0.7f}, {0.7f, -0.7f}, {-0.7f, 0.7f}, {0.7f, 0.7f}};
    int recording = layout_recording;
    layout_recording = 0;
    for (const auto &a : AROUND) {
        const float p[3] = {position[0] + a[0] * d, position[1] + a[1] * d, position[2]};
        font_draw_text(text, length, 0, halign, valign, y_up, p, rgb, size, alpha);
    }
    layout_recording = recording;
    float capital = capital_height() * size;
    layout_ring_next(rgb, alpha, capital > 0 ? d / capital : 0);
}

void font_draw_outline(const char *text, int length, int halign, int valign, uint8_t y_up, const float position[3],
                       const float rgb[3], float size, float alpha) {
    // Thick enough to ring thin strokes at small sizes (a point at least), thin enough to leave
    // large letters open.
    draw_ring(text, length, halign, valign, y_up, position, rgb, size, alpha, fminf(fmaxf(0.07f * size, 1.0f), 2.5f));
}

void font_draw_outline_3d(const char *text, int length, int halign, int valign, const float local_position[3],
                          const float offset[3], const float rotation[4], float size, float alpha, const float rgb[3],
                          float least) {
    int start = textured_batch.count;
    draw_ring(text, length, halign, valign, 1, local_position, rgb, size, alpha, fmaxf(0.05f * size, least));
    turn_vertices(start, offset, rotation);
}

int font_wrap_text(char *text, size_t capacity, float size, float max_width) {
    if (!text[0] || max_width < size) return 1;
    size_t length = strnlen(text, capacity);
    int lines = 1;
    float line_width = 0;
    int i = 0;
    for (;;) {
        // Measure the piece from i (its leading separator included) up to the next separator,
        // stopping at the first byte that takes it past the limit.
        float w = 0;
        int j = i, rest = 0;
        do {
            w += glyph_in_text(text[j], &rest).advance * size;
            j++;
            if (w > max_width) break;
        } while (text[j] && text[j] != ' ' && text[j] != '\n');
        if (line_width + w > max_width && i != 0 && text[i] != '\n') {  // a break there is counted
            text[i] = '\n';
            lines++;
            line_width = 0;
        }
        if (w > max_width) {
            // The byte that took the piece past the line goes on to the next, so a line keeps
            // within its width; a piece keeps at least its first letter. That byte starts a
            // character (the further bytes of one take no room): none is broken in two.
            if (j - 1 > i + 1) j--;
            if (!text[j]) return lines;
            if (text[j] != ' ' && text[j] != '\n') {
                // A piece wider than a line is cut before byte j; the break goes in beside it,
                // so no byte is lost. With no room left for it the piece runs on unbroken.
                if (length + 1 >= capacity) {
                    while (text[j] && text[j] != ' ' && text[j] != '\n') j++;
                    if (!text[j]) return lines;
                    line_width = max_width;
                    i = j;
                    continue;
                }
                memmove(text + j + 1, text + j, length - (size_t)j + 1);
                length++;
            }
            text[j] = '\n';
        } else if (!text[j]) {
            return lines;
        }
        if (text[j] == '\n') {
            lines++;
            line_width = 0;
        } else {
            line_width += w;
        }
        i = j;
    }
}

// The room a piece of a line takes before what follows it on the line: its last letter's whole
// advance, where the piece alone ends at that letter's ink.
static float run_width(const char *text, int length, float size) {
    float sum = 0;
    int rest = 0;
    for (int i = 0; i < length; i++) sum += glyph_in_text(text[i], &rest).advance;
    return sum * size;
}

int font_keep_lines(char *text, size_t capacity, float size, float max_width, int max_lines, int last) {
    if (max_lines < 1) max_lines = 1;
    size_t length = strnlen(text, capacity);
    int lines = 1;
    for (size_t i = 0; i < length; i++) lines += text[i] == '\n';
    if (lines <= max_lines) return lines;
    if (last) {
        size_t i = 0;
        for (int dropped = 0; dropped < lines - max_lines; i++) dropped += text[i] == '\n';
        memmove(text, text + i, length - i + 1);
        return max_lines;
    }
    size_t end = 0;
    for (int kept = 0; kept < max_lines; end++) kept += text[end] == '\n';
    end--;  // the break after the last kept line
    size_t start = end;
    while (start > 0 && text[start - 1] != '\n') start--;
    // Whole characters off the line's end (and the spaces before the dots) until the dots fit.
    static const char DOTS[] = "...";
    float dots = font_text_width(DOTS, 3, size);
    while (end > start && (run_width(text + start, (int)(end - start), size) + dots > max_width ||
                           text[end - 1] == ' ' || (text[end] & 0xC0) == 0x80)) {
        end--;
    }
    if (end + 4 > capacity) end = capacity > 4 ? capacity - 4 : 0;
    memcpy(text + end, DOTS, 4);
    return max_lines;
}

void font_cut_line(char *text, size_t capacity, float size, float max_width) {
    font_wrap_text(text, capacity, size, max_width);
    font_keep_lines(text, capacity, size, max_width, 1, 0);
}

float font_size_for_letter(float points) {
    float capital = font_letters.glyphs[(unsigned char)'H'].height;
    return capital > 0 ? points / capital : points;
}

float font_size_for_figure(float points) {
    // A figure fills rows 9..46 of its cell's 60 (as the layout dump measures it).
    float figure = 37 / 60.0f * font_digits.glyphs[(unsigned char)'0'].height;
    return figure > 0 ? points / figure : points;
}
