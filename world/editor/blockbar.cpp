// Stand-in for the block bar: a plain list of type ids so that the registry's calls are served.
#include "world/editor/blockbar.h"

#include "engine/app.h"
#include "engine/standin.h"

int blockbar_types[64];
int blockbar_count;

int blockbar_find(int type) {
    for (int i = 0; i < blockbar_count; i++)
        if (blockbar_types[i] == type) return i;
    return -1;
}

void blockbar_remove(int type) {
    int i = blockbar_find(type);
    if (i < 0) return;
    for (; i + 1 < blockbar_count; i++) blockbar_types[i] = blockbar_types[i + 1];
    blockbar_count--;
}

void blockbar_swap_ids(int a, int b) {
    for (int i = 0; i < blockbar_count; i++) {
        if (blockbar_types[i] == a) blockbar_types[i] = b;
        else if (blockbar_types[i] == b) blockbar_types[i] = a;
    }
}

void blockbar_insert(int type, int position) {
    standin_called_args("blockbar_insert", type, position);
    if (blockbar_find(type) != -1 || blockbar_count >= 64) return;
    blockbar_types[blockbar_count++] = type;
}

void blockbar_fill() { standin_called("blockbar_fill"); }
void blockbar_reset_scroll() { standin_called("blockbar_reset_scroll"); }
// Stand-in geometry: a row of 80-point slots along the bottom 80 points of the screen.
float blockbar_height() { return screen_height - 80; }
int blockbar_hit(float x, float y) { return y >= blockbar_height() && x >= 0; }
int blockbar_hit_touch() { return blockbar_hit(touch_x, touch_y) && blockbar_slot_at(touch_x, touch_y) != -1; }
int blockbar_slot_at(float x, float y) {
    if (!blockbar_hit(x, y)) return -1;
    int slot = (int)(x / 80);
    return slot < blockbar_count ? slot : -1;
}
int blockbar_slot_type(int slot) { return slot >= 0 && slot < blockbar_count ? blockbar_types[slot] : -1; }
void blockbar_drag_begin(int slot) { standin_called_args("blockbar_drag_begin", slot); }
void blockbar_drag() { standin_called("blockbar_drag"); }
void blockbar_release(int cancel) { standin_called_args("blockbar_release", cancel); }

void blockbar_init() { standin_called("blockbar_init"); }
void blockbar_shutdown() { standin_called("blockbar_shutdown"); }
void blockbar_update_scroll() { standin_called("blockbar_update_scroll"); }
void blockbar_animate() { standin_called("blockbar_animate"); }
void blockbar_layout() { standin_called("blockbar_layout"); }
void blockbar_draw() {
    standin_called("blockbar_draw");
}
