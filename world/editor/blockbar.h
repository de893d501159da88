// Block bar (stand-in: the calls the registry makes).
#pragma once

int blockbar_find(int type);
void blockbar_remove(int type);
void blockbar_swap_ids(int a, int b);
void blockbar_insert(int type, int position);  // position -1: no particular place
void blockbar_fill();
void blockbar_reset_scroll();
void blockbar_init();
void blockbar_shutdown();
void blockbar_update_scroll();
void blockbar_animate();
void blockbar_layout();
void blockbar_draw();
