// Script labels (stand-in): the texts shown on placed script blocks.
#pragma once

int scriptlabel_find(int owner_type, int cell);
void scriptlabel_hide(int label);
void scriptlabel_set_number(int label, float value);
void scriptlabel_set_vector(int label, const float value[3]);
void scriptlabel_set_rotation(int label, const float value[4]);
void scriptlabel_set_truth(int label, int value);
void scriptlabel_set_object(int label, int value);
void scriptlabel_rebuild();
void scriptlabel_draw();
// Text labels some built-in script block types show on their icons; nothing for other types.
void scriptlabel_draw_type_icons(int type, const float position[3], float scale);
