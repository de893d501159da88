// Inventory (stand-in: the calls the registry makes).
#pragma once

void inventory_remove_type(int type);
void inventory_swap_ids(int a, int b);
void inventory_refresh();
void inventory_add_my_block(int type);
void inventory_open();
int inventory_drag();     // 1 when a drag of the list starts
int inventory_release();  // 1 when the drag is over
int inventory_tap();      // 1 when the tap is done
void inventory_slide_out();
int inventory_is_touching_bar();
void inventory_init();
void inventory_shutdown();
void inventory_update();
void inventory_layout();
void inventory_draw();
