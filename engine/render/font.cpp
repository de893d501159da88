#include "engine/render/font.h"

#include "engine/standin.h"

void font_init() {
    standin_called("font_init");
}
void font_shutdown() {
    standin_called("font_shutdown");
}
int font_wrap_text(char *text, float size, float max_width) {
    standin_called("font_wrap_text");
    // Greedy wrap at blanks with glyphs half the size wide; breaks lines by writing '\n'.
    if (!text || !*text) return 0;
    float glyph = size * 0.5f;
    int lines = 1;
    float width = 0;
    char *last_blank = nullptr;
    float width_at_blank = 0;
    for (char *p = text; *p; p++) {
        if (*p == '\n') {
            lines++;
            width = 0;
            last_blank = nullptr;
            continue;
        }
        if (*p == ' ') {
            last_blank = p;
            width_at_blank = width + glyph;
        }
        width += glyph;
        if (width > max_width && last_blank) {
            *last_blank = '\n';
            lines++;
            width -= width_at_blank;
            last_blank = nullptr;
        }
    }
    return lines;
}
