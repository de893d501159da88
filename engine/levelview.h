// The level view's touch states 0..30, shared by the editor and the running game: picking under
// the touch, taps, drags from the block bar, moving and box-selecting blocks, the camera
// gestures, the swipe sensor, the voxel painter's strokes and the inventory's gestures.
#pragma once
#include <cstdint>

struct BlockType;

// Pick result, written by app_pick_under_touch.
extern int16_t pick_type_id;
extern BlockType *pick_type;
extern int16_t pick_cell[3];
extern int16_t pick_normal[3];
extern int pick_face;
extern int pick_cell_index;
extern int16_t pick_cell_content;
extern int16_t pick_voxel[3];
extern int pick_voxel_index;

extern int pressed_wire;
extern int bar_drag_slot;
extern uint8_t swipe_pending;
extern int swipe_start_tick;
extern float swipe_start_point[2];
extern float swipe_direction[3];
extern float select_box[4];  // box selection rectangle x0, y0, x1, y1 (points)

void app_pick_under_touch(int mode);
void app_begin_move_selection();

// Runs the handler of the current level-view state for one tick.
void levelview_tick();
// The player's view of a played level (the mouse's turn, pan and zoom): cleared when play starts,
// laid over the camera the game's scripts left, once a tick after they ran.
void levelview_play_view_reset();
void levelview_play_view_apply();
// The mouse's camera, an entry of its own beside the fingers' gestures (engine/mouse.h gates it):
// a turn about the level's up axis, a pan that keeps what lay under the pointer at (x0, y0) under
// it at (x1, y1), a zoom by wheel notches (up: closer). A played level takes them as the player's
// view on top of the game's camera, a rotation its scripts set included; the photo's framing pans
// and zooms but does not turn.
void levelview_mouse_turn(float radians);
void levelview_mouse_pan(float x0, float y0, float x1, float y1);
void levelview_mouse_zoom(float notches);

// Pick ray through a screen point (points, y down): near and far point.
void levelview_screen_ray(float x, float y, float ray[2][3]);
// Where the ray through a screen point meets the plane `distance` in front of the eye, facing it:
// the anchor of a thumbnail drawn at that point.
void levelview_screen_anchor(float x, float y, float distance, float out[3]);
// Opening the painter on a block that reaches under the palette brings it into the view above.
void levelview_show_painted_block();
// Screen point of a world point with view_projection.
void levelview_project(const float p[3], float *x, float *y);
// The top of the band along the screen's foot, between the side margins, that the editor draws over
// the level: its block bar and panel, the painter's palette, the keyboard, the inventory; the
// outline those panels draw outside their edges included.
float levelview_covered_top();
// That band's left and right ends, outlines included.
void levelview_covered_sides(float *left, float *right);
// Whether a square of half side `half` about the screen point (x, y) stands clear of that band.
bool levelview_clear_of_covered_band(float x, float y, float half);
// Whether that square stands clear of the reach of the pause and play buttons in the screen's top
// corners: their pictures and the few points past them where a tap still presses them.
bool levelview_clear_of_corner_buttons(float x, float y, float half);
// The foot of that reach: below it a tap presses neither.
float levelview_corner_buttons_foot();
