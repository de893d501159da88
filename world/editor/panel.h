// Editor panel (stand-in).
#pragma once

void editor_panel_init();
void editor_panel_touch();
void editor_panel_build(const char *caption);
int editor_menu_number_entry();
int editor_menu_colour_pick();
void editor_menu_draw();
void editor_set_collider(int collider);  // 0 none, 1 box, 2 sphere
void editor_set_block_kind(int kind);    // 0 normal, 1 physics
