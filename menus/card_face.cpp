/*
 * Fits a card face's texts to a legible letter size. card_face_layout decides whether the face
 * must widen; the fit functions then wrap the description or cut a band line, and only on a
 * widened face keep the lines that fit or join a band line's two halves.
 */
#include "menus/card_face.h"

#include <cmath>
#include <cstring>

#include "engine/render/font.h"

CardFace card_face_layout(float w, float size, float band_top, float pad) {
    CardFace f = {w / 2, size, band_top, 0};
    float legible = font_size_for_letter(CARD_FACE_LETTER);
    if (size <= 0 || size >= legible) return f;
    f.wide = 1;
    f.size = legible;
    // The half width grows by legible / size: w = 100, size 5, legible 10 gives half 100.
    f.half = w / 2 * legible / size;
    // The author's line and the figures' line one over the other, a little apart.
    f.band_top = fminf(band_top, w / 2 - 2 * pad - 2.3f * legible);
    return f;
}

void card_face_fit_text(char *text, size_t capacity, const CardFace &face, float width, float height, int typing) {
    float size = face.size;
    font_wrap_text(text, capacity, size, width);
    if (!face.wide) return;
    // A text of n lines stands (1 + 1.1 (n - 1)) sizes tall.
    int lines = (int)floorf((height / size - 1) / 1.1f) + 1;
    font_keep_lines(text, capacity, size, width, lines, typing);
}

void card_face_fit_line(char *text, size_t capacity, const CardFace &face, float width) {
    if (!face.wide) return;
    char *line = strchr(text, '\n');
    size_t length = strnlen(text, capacity);
    // The move carries the tail with its terminator, and the check keeps that within capacity.
    if (line && length + 2 <= capacity) {
        memmove(line + 2, line + 1, length - (size_t)(line - text));
        line[0] = ',';
        line[1] = ' ';
    }
    font_cut_line(text, capacity, face.size, width);
}
