// Block bar (stand-in: the calls the registry makes).
#pragma once

extern int blockbar_types[64];  // stand-in list
extern int blockbar_count;
int blockbar_find(int type);
void blockbar_remove(int type);
void blockbar_swap_ids(int a, int b);
void blockbar_insert(int type, int position);  // position -1: no particular place
void blockbar_fill();
void blockbar_reset_scroll();
float blockbar_height();                 // y of the bar's top edge
int blockbar_hit(float x, float y);       // the point lies on the bar
int blockbar_hit_touch();                 // the first touch lies on the bar's slot area
int blockbar_slot_at(float x, float y);   // -1 none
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
