// The real font's measures for one test, and the unmeasured start-up font back after it, which
// the tests after it expect.
#pragma once
#include "engine/render/font.h"

struct MeasuredFont {
    Font letters = font_letters, digits = font_digits, digits_alt = font_digits_alt;
    Font *current = current_font;
    MeasuredFont() { font_init(); }
    ~MeasuredFont() {
        font_letters = letters, font_digits = digits, font_digits_alt = digits_alt;
        current_font = current;
    }
};
