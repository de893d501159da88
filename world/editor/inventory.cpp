// Stand-in for the inventory: nothing is listed.
#include "world/editor/inventory.h"

#include "engine/standin.h"

void inventory_remove_type(int type) {}
void inventory_swap_ids(int a, int b) {}
void inventory_refresh() { standin_called("inventory_refresh"); }
void inventory_add_my_block(int type) { standin_called_args("inventory_add_my_block", type); }
void inventory_open() { standin_called("inventory_open"); }
int inventory_drag() { return 0; }
int inventory_release() { return 1; }
int inventory_tap() { return 1; }
void inventory_slide_out() { standin_called("inventory_slide_out"); }
int inventory_is_touching_bar() { return 0; }
void inventory_init() { standin_called("inventory_init"); }
void inventory_shutdown() { standin_called("inventory_shutdown"); }
void inventory_update() { standin_called("inventory_update"); }
void inventory_layout() { standin_called("inventory_layout"); }
void inventory_draw() {
    standin_called("inventory_draw");
}
