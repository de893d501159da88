// Stand-in for the block bar: a plain list of type ids so that the registry's calls are served.
#include "world/editor/blockbar.h"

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
void blockbar_init() { standin_called("blockbar_init"); }
void blockbar_shutdown() { standin_called("blockbar_shutdown"); }
void blockbar_update_scroll() { standin_called("blockbar_update_scroll"); }
void blockbar_animate() { standin_called("blockbar_animate"); }
void blockbar_layout() { standin_called("blockbar_layout"); }
void blockbar_draw() {
    standin_called("blockbar_draw");
}
