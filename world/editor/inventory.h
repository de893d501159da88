// Inventory (stand-in: the calls the registry makes).
#pragma once

void inventory_remove_type(int type);
void inventory_swap_ids(int a, int b);
