// Block bar: the strip above the editor panel with the fixed blocks, the game's own blocks and the
// copy slot; its layout, sideways scroll, slot animation and 3D thumbnails.
#pragma once
#include <cstdint>

enum { BLOCK_BAR_SLOTS = 64 };

struct BlockBarSlot {
    float x, y;  // x relative to bar_scroll_x; NaN: not placed yet
    float target_x, target_y;
    float anchor[3];
    int16_t type;  // 0: the copy slot
};

extern BlockBarSlot block_bar[BLOCK_BAR_SLOTS];
extern int block_bar_count;
extern int bar_copy_slot, bar_copy_insert;
extern float bar_scroll_x, bar_turn, thumb_extra_scale;
extern int bar_scroll, bar_tween;
extern float bar_left, bar_right, slots_right, slots_centre, end_centre, bar_top, bar_bottom, bar_middle,
    slot_y, slots_width, slot_width, thumb_size, thumb_distance;
extern int visible_slots;

int blockbar_find(int type);
void blockbar_remove(int type);
void blockbar_swap_ids(int a, int b);
// Puts a type at the front (type 0: the copy slot at bar_copy_insert). position -1 places the
// slot directly; otherwise it glides from the first touch's screen position.
void blockbar_insert(int type, int position);
void blockbar_insert_at(int type, float x, float y);
void blockbar_fill();
void blockbar_reset_scroll();
void blockbar_set_scroll_bounds();
float blockbar_height();                 // y of the bar's top edge
float blockbar_pictures_top();           // y above which the slots' pictures leave the screen clear
// A slot's picture, at rest or gliding to its slot, reaches over the screen's box.
int blockbar_pictures_over(float x0, float y0, float x1, float y1);
int blockbar_hit(float x, float y);       // the point lies on the bar
int blockbar_hit_touch();                 // the first touch lies on the bar's end button
int blockbar_slot_at(float x, float y);   // nearest slot, -1 none
int blockbar_slot_type(int slot);         // 0 for the copy slot, -1 none
void blockbar_drag_begin(int slot);
void blockbar_drag();
void blockbar_release(int cancel);
void blockbar_init();
void blockbar_shutdown();
void blockbar_update_scroll();
void blockbar_animate();
void blockbar_layout();
void blockbar_draw();
