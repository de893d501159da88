// The text side of a card's face, shared by the detail's game card and a paused level's card: a
// description over a band with the author on top and a line of figures at the bottom, beside a
// picture column. On a card so small that its texts would read under a legible height, the
// letters keep that height and the face widens with them (its picture column keeping its size);
// the description keeps the lines that fit and ends in "...", and the band's figures go on one
// line, its band growing where two lines would not fit.
#pragma once
#include <cstddef>

#include "engine/render/font.h"

const float CARD_FACE_LETTER = LEGIBLE_LETTER;

struct CardFace {
    float half;      // the face's half width (the card's own half height where its layout holds)
    float size;      // the texts' size
    float band_top;  // the band's top edge (y down, from the face's middle)
    int wide;        // widened for legible letters
};

// The face of a card of size w (face w × w, centred) whose texts are drawn at `size` with the
// band from `band_top` to w / 2, the texts inset by `pad`.
CardFace card_face_layout(float w, float size, float band_top, float pad);
// Wraps a description to `width`; on a widened face keeps the lines that stand within `height`
// (while it is typed, the cursor at its end, the last lines).
void card_face_fit_text(char *text, size_t capacity, const CardFace &face, float width, float height, int typing);
// A line of the band on a widened face: two lines joined ("1 Plays\n2 Likes" -> "1 Plays, 2 Likes")
// and cut to `width` with "...".
void card_face_fit_line(char *text, size_t capacity, const CardFace &face, float width);
