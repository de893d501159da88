// Bitmap fonts from the atlas: the letter font (with ten icon glyphs) and two digit fonts,
// measuring, 2D and 3D drawing, and in-place word wrapping. Text is single-byte, read as UTF-8
// only so that a character without a letter shows as one mark.
#pragma once
#include <cstddef>
#include <cstdint>

// Sizes and offsets in units of the text size; u, v in atlas coordinates (pixels / 2048).
struct Glyph {
    float left_u, top_v;
    float width, height;
    float x_offset, y_offset;
    float advance;
    float right_u, bottom_v;
};

struct Font {
    Glyph glyphs[256];
};

// Per byte, in atlas pixels: x, y of the image from the letter area's corner (1024, 1024), width,
// height, x offset, y offset, advance, and two unused zeros. The atlas generator draws the glyphs
// into exactly these rectangles.
extern const int16_t letter_glyph_table[256][9];
// The letter drawn for a character the letter font has none for (a hollow box): a character
// of another script or an emoji shows as one mark, whatever the bytes of its UTF-8.
enum { LETTER_MARK = 127 };

extern Font font_letters;
extern Font font_digits;
extern Font font_digits_alt;
extern Font *current_font;

extern const char DIGIT_CHARS[];

void font_init();
void font_build_letters();
void font_select(int id);  // 1 digits, 2 the other digits, anything else letters
void font_shutdown();

float font_text_width(const char *text, int length, float size);
void font_text_size(const char *text, int length, float size, float *width, float *height);
// halign 0 left, 1 centre, 2 right; valign 0 top, 1 centre, 2 bottom; flags bit 0: cursor.
float font_draw_text(const char *text, int length, int flags, int halign, int valign, uint8_t y_up,
                     const float position[3], const float rgb[3], float size, float alpha);
void font_draw_text_3d(const char *text, int length, int flags, int halign, int valign,
                       const float local_position[3], const float offset[3],
                       const float rotation[4], float size, float alpha, const float rgb[3]);
// The ring drawn under a text so that it reads on a ground too light for its ink: the text in
// `rgb` eight times around its place. The text itself is drawn over it next, with font_draw_text
// at the same place (the layout record gives that text the ring).
void font_draw_outline(const char *text, int length, int halign, int valign, uint8_t y_up, const float position[3],
                       const float rgb[3], float size, float alpha);
void font_draw_outline_3d(const char *text, int length, int halign, int valign, const float local_position[3],
                          const float offset[3], const float rotation[4], float size, float alpha, const float rgb[3],
                          float least = 0);
// Breaks the text in place into lines of at most max_width; a word wider than a line is cut with
// a break put in beside it, so the text grows by a byte while capacity (the buffer's size) allows.
int font_wrap_text(char *text, size_t capacity, float size, float max_width);
// Keeps the first `max_lines` lines of a wrapped text, the last one ending in "..." within
// max_width; with `last` the last lines instead, whole. Returns the lines kept.
int font_keep_lines(char *text, size_t capacity, float size, float max_width, int max_lines, int last);
// Cuts a text to one line within max_width, ending in "..." where it is cut.
void font_cut_line(char *text, size_t capacity, float size, float max_width);
// Capital letters (and figures) of a text a player must read stand at least this tall (points).
const float LEGIBLE_LETTER = 7;
// The letter font's size whose capital letters stand `points` tall.
float font_size_for_letter(float points);
// The digit fonts' size whose figures stand `points` tall.
float font_size_for_figure(float points);
