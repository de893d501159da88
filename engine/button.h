// Screen buttons and layout: the shared table of 308 buttons, the per-tick touch dispatcher, the
// per-frame bounce animation, drawing by group, and the layout margins of the screen class.
#pragma once
#include <cstdint>

enum {
    BUTTON_COUNT = 308,
    BUTTON_FIRST_GAME = 249,    // ids from here take touches while a game is selected
    BUTTON_FIRST_DIALOG = 286,
    BUTTON_BACK = 258,
    BUTTON_CANCEL = 288,
    BUTTON_OK = 289,
    BUTTON_MESSAGE_BOX = 307,
    // The gem beside a price on a coloured button: rimmed in white, since the counters' gem (518)
    // sinks into a blue body.
    ICON_GEM_ON_COLOUR = 623,
};

struct Button {
    uint8_t shape;        // 0..2 a panel (2 the second panel set), 3 and above no body
    uint8_t state;        // 0 hidden, 1 disabled, 2 inert, 3 active, 4 active and pressed
    const float *anchor;  // (x, y) that rect is relative to
    float rect[4];        // x0, y0, x1, y1 relative to anchor
    float depth;          // smaller lies in front
    uint8_t colour;       // UI style family
    float alpha;
    int16_t icon;         // atlas icon cell, -1 none
    const char *label;    // not owned
    float text_scale;
    uint8_t text_halign;  // 0 left, 1 centre
    uint8_t text_valign;  // 0 top, 1 centre, 2 bottom
    uint8_t text_flags;
    uint8_t panel_edges;
    float screen_rect[4];  // rect + anchor, every frame
    int16_t anim_tick;     // 0..20
    int8_t anim_dir;       // +1 opening, -1 closing, 0 still
    float anim_amp;
    float scale;           // 0: not drawn
    uint8_t style;         // 0 panel, 1 bar with icon, 2 progress bar with label, 3 with 7 marks,
                           // 4 bar with its icon inside its end
    float progress;
    // An inert button that fades at the band's edges as one, as buttons do, not as a frame whose
    // label fades alone: a bonus not yet earned, the nickname's buttons before the sign-in, a
    // row's caption on a column's frame.
    uint8_t fades_whole;
    // A text (no body of its own) drawn on a body drawn elsewhere, which stays at the band's edges:
    // its label fades as a frame's does (the day card's line on the card lying on the ground).
    uint8_t on_body;
    // A caption on a flat body whose lower edge the row below covers (a summary column's row
    // names): its label stands in the middle of what shows, not raised as on a button's face,
    // where on a short body it reached the outline.
    uint8_t flat_label;
};

struct UiLayout {
    uint8_t large_screen;
    float corner_left_x, corner_left_y;
    float corner_right_x, corner_right_y;
    float spacing_small, spacing_large;
    float bar_height;
    float margin_top, margin_bottom;
    float margin_left, margin_right;
    int touched_button;
};

extern Button buttons[BUTTON_COUNT];
extern int &touched_button;  // ui_layout.touched_button: -1 none, 0 a disabled or inert button, else the id
extern UiLayout ui_layout;
extern float notch_left, notch_right, notch_centre;

void button_init();
void button_hide_all();
void button_clear_touch();
void button_pulse(int id);
void button_pop_in(int id, int delay);
void button_pop_out(int id);
void button_reset_anim(int id);
float button_text_size(int id);
float button_text_width(int id);
int button_is_on_screen(int id);
void button_handle_touch();
// Between on and off the frame the player sees is drawn: what it shows of each button is where
// touches find it until the next one (pictures drawn for other uses leave it alone).
void button_shown_frame(int on);
void button_animate();
void button_draw_group(int group);
// The ink of a progress bar's label (in the selected font at `size`, aligned by `halign` at x) on
// a bar from x0 to x1 filled to `fill`: `bare` while the gold fill stays clear of its first letter,
// from there the brown that reads on the fill's deep lower half as well as on the bar.
const float *button_bar_label_ink(const char *label, int n, float size, int halign, float x, float x0,
                                  float x1, float fill, const float *bare);
// Buttons drawn while a band is set fade out as they leave the band between top and bottom
// (points): scrolled content never shows half under the bars around it.
void button_set_band(float top, float bottom);
void button_clear_band();
// Every button on `anchor` is shown between top and bottom (points) alone, cut at those edges:
// its body where it lies inside, its label once its lines do (null: none).
void button_cut_anchor(const float *anchor, float top, float bottom);
// Every button on `anchor` is drawn at `alpha` times its own (null: none).
void button_fade_anchor(const float *anchor, float alpha);
// While set, a light label with no body of its own (a caption lying on the menu's ground) is
// ringed in this colour, which sets it off from a ground too light for it (null: none).
void button_set_ground_outline(const float *rgb);
// How much of a line from top to bottom (points) shows in the band: 1 well inside, 0 outside.
float button_band_alpha(float top, float bottom);
// A move of the band's content by `dy` points (down positive), taken on as far as brings the first
// button it would leave cut at the edge it comes in by whole into view, and every button it would
// leave half faded at the edge they go out by out of it, as the last frame showed them; buttons
// taller than the band are left as they come.
float button_band_whole_shift(float dy);
// Whether a shown dialog or message meets the rectangle (x0, y0, x1, y1 in points): what lies
// behind one and would show half covered is left out while it shows.
bool button_under_dialog(const float *rect);
// The same for a shown dialog or message alone, the keyboard left out.
bool button_under_dialog_or_message(const float *rect);
// Whether button `id`'s body, as drawn in the current band, covers the screen rectangle.
bool button_covers(int id, const float *rect);
// While on, the buttons drawn (all but the dialogs' own and the fixed bars) that a shown dialog,
// message or the keyboard meets are left out.
void button_hide_under_dialogs(int on);
// Sets a button's place and look in one go: shape, state, colour, anchor, rectangle and depth,
// fully opaque, plain style and text scale 1. Icon, label and text alignment are left as they are.
Button &button_place(int id, int shape, int state, int colour, const float *anchor, float x0, float y0, float x1,
                     float y1, float depth);
void button_set_screen_class();
void button_set_safe_area(const float top[4], const float bottom[4]);
void button_update_corner_anchors();
float button_corner_size();
int button_touch_in_top_left();
int button_touch_in_top_right();
// A corner shows pressed only under a finger that is down: the last touch's place stays after the
// finger lifts, and after the screen it lifted on has gone.
int button_corner_held(int right);
int button_touch_slot_in_top_right();
