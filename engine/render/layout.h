// The layout of one drawn frame: what the 2D layer put on the screen (texts, icons, panels and
// buttons with their rectangles, colours and draw order), recorded by the 2D emitters while a
// dump is asked for and written as JSON for the layout check of the tests.
#pragma once
#include <cfloat>
#include <string>
#include <vector>

enum LayoutKind { LAYOUT_TEXT, LAYOUT_ICON, LAYOUT_PANEL, LAYOUT_BUTTON };

struct LayoutElement {
    int kind;
    std::string text;    // a text's bytes; an icon's "icon N" (its atlas cell); a button's label
    float rect[4];       // x, y, width, height in points, origin top-left
    int order;           // draw order, later on top
    bool opaque;
    float colour[4];     // ink of a text or icon, fill of a panel or button
    bool fixed;          // part of the counter bar, tab bar, toolbar or HUD
    bool world;          // drawn in the menu's 3D view (labels on the ground) and projected
    bool flying;         // crossing the screen (a reward's icons on their way to a counter)
    bool inert;          // a control drawn inert at rest: it looks faint, yet its ink is read
    int first, last;     // its vertices in the textured batch until the flush places it
    // The inked rows of each of its quads, as fractions of the quad's height from its top (a
    // glyph cell holds empty rows above and below its figure); 0 and 1 for the whole quad.
    float ink_top, ink_bottom;
    // What shows of it lies between these heights (points): drawn cut there, it is seen cut.
    float clip_top = -FLT_MAX, clip_bottom = FLT_MAX;
    // A text's letters: the height of a capital letter or figure on the screen, in points (0 for
    // other elements), measured along the text's own up on its quad `letter_quad` (counted from
    // the element's first), whose height is 1 / letter_ratio capitals.
    float letter;
    int letter_quad;
    float letter_ratio;
    // A text turned on the screen (a tilted badge): the angle of its baseline in radians and its
    // box in the screen's frame turned by that angle, so that lines turned alike are compared
    // upright; angle 0 and no box for level text.
    float angle;
    float turned[4];
    // A text's background as drawn: the colour of the frame's pixels behind its letters
    // (measured: set by layout_measure_behind).
    float behind[3];
    bool measured;
    // The flat grounds its letters stand on (a label across a bar's fill and the bar beyond it),
    // each a colour and its share of the text's box, largest first; none where the ground has no
    // flat colour (the 3D view) or the text is faded (its letters take the ground's colour).
    static const int MAX_GROUNDS = 4;
    float grounds[MAX_GROUNDS][4];
    int ground_count;
    // The ring drawn around a text's letters under them (font_draw_outline), which sets the text
    // off from its ground: its colour and alpha (0: none), and its width in capitals of the text
    // (in points once the letters are placed).
    float ring[4];
    float ring_width;
};

// Nonzero while a frame's layout is recorded; the emitters test it and nothing else otherwise.
extern int layout_recording;
// Above 0 while the fixed bars draw (counters, tab bar, toolbar, HUD).
extern int layout_fixed;
// Above 0 inside a button: its body is recorded once as the button, not as panels.
extern int layout_nested;
// Above 0 while a control drawn inert at rest draws its body and ink.
extern int layout_inert;

// Clears the record and starts recording (the shell calls it before a frame it dumps).
void layout_start();
void layout_stop();
const std::vector<LayoutElement> &layout_elements();

// The emitters: `first` is textured_batch.count before the element's vertices were appended.
inline int layout_mark();
void layout_add(int kind, int first, const char *text, int length, const float rgb[3], float alpha, bool opaque);
// The next text added is ringed in this colour (font_draw_outline draws the ring just before it),
// `width` capital letters of the text wide.
void layout_ring_next(const float rgb[3], float alpha, float width);
// The elements added until the next call show only between top and bottom (points): they are
// drawn cut there (FLT_MAX either way: whole).
void layout_clip(float top, float bottom);
// Narrows the element added last to the inked rows of its quads (fractions of their height).
void layout_trim_last(float ink_top, float ink_bottom);
// Marks the element added last as flying across the screen: what it passes over is not what it
// is read against.
void layout_mark_flying();
// Gives the text added last its letter height: a capital is `ratio` times as tall as its quad
// number `quad`.
void layout_set_letter(int quad, float ratio);
// The mean colour of the drawn texels (alpha above a half) of an icon's atlas cell (white
// without the atlas).
void layout_cell_colour(int cell, int cell_size, float out[3]);
// An icon's ink: the tint times the mean colour of the atlas cell's drawn texels.
// cell_size: 64, or 128 for the large pictures.
void layout_add_icon(int cell, int first, const float rgb[3], float alpha, int cell_size = 64);
// A picture (a photo, a thumbnail): opaque, but of no one colour to read a text against.
void layout_add_picture(int first);
// Records the dim drawn over the whole screen behind a dialog or a wait (it is no textured
// element): what lies under it is not there to be read.
void layout_add_dim(float alpha);
// Records a piece passing over everything drawn so far (the marker where a finger touched), in
// the rectangle `rect` (x, y, width, height in points): what it passes over is not read against it.
void layout_add_flying(const char *name, const float rect[4], const float rgb[3], float alpha);
// Records a piece crossing the screen in front of everything drawn so far (a confetti square),
// drawn as a quad of these corners through the matrix: what it passes over is not read against it.
void layout_add_flying_quad(const char *name, const float corners[4][3], const float *mvp, const float rgb[3]);
// Measures what lies behind each text of the recorded frame in the frame's pixels (RGBA, top row
// first, `scale` pixels a point): of the pixels of its box, those far from its ink, and the flat
// colours among them that letters stand on.
void layout_measure_behind(const unsigned char *pixels, int w, int h, float scale);
// Places the batch's pending elements through the matrix it is drawn with (the game's 3D view
// draws no 2D layer: its elements are dropped) and gives them their draw order.
void layout_flush(const float *mvp);
// Buttons on these anchors belong to the fixed bars.
void layout_add_fixed_anchor(const float *anchor);
bool layout_is_fixed_anchor(const float *anchor);

// The centre of the visible part of the first shown text, button or icon ("icon N", N its atlas
// cell) drawn with exactly this text (or with its lines broken at its spaces) in a recorded frame of w x h points (not faded out, on the screen, not wholly under an opaque panel
// or button drawn later): 1 when there is one.
int layout_find_text(const std::vector<LayoutElement> &frame, const char *text, float w, float h, float out[2]);

std::string layout_json(int screen_w, int screen_h, int state);
// Writes layout_json of the recorded frame; 1 when written.
int layout_write(const char *path);

#include "engine/render/batch.h"
inline int layout_mark() { return layout_recording ? textured_batch.count : -1; }
