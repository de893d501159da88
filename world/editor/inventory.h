// Inventory (stand-in: the calls the registry makes).
#pragma once

void inventory_remove_type(int type);
void inventory_swap_ids(int a, int b);
void inventory_refresh();
void inventory_add_my_block(int type);
void inventory_init();
void inventory_shutdown();
void inventory_update();
void inventory_layout();
void inventory_draw();
