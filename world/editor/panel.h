// Editor panel (stand-in).
#pragma once

void editor_panel_init();
void editor_panel_touch();
void editor_panel_build(const char *caption);
int editor_menu_number_entry();
int editor_menu_colour_pick();
void editor_menu_draw();
int editor_panel_button();  // 1 when the panel took the tap
float editor_panel_top();
int editor_count_setting_max();
int editor_has_count_setting();  // 1 for the types with a count
const char *editor_format_count_setting(int count);
void editor_set_collider(int collider);  // 0 none, 1 box, 2 sphere
void editor_set_block_kind(int kind);    // 0 normal, 1 physics
