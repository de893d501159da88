// Block bar (stand-in: the calls the registry makes).
#pragma once

int blockbar_find(int type);
void blockbar_remove(int type);
void blockbar_swap_ids(int a, int b);
