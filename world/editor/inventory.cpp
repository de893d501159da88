// Stand-in for the inventory: nothing is listed.
#include "world/editor/inventory.h"

void inventory_remove_type(int type) {}
void inventory_swap_ids(int a, int b) {}
