// Script labels: the texts lying flat on placed script blocks (numbers, names, comments, and the
// last value an inspect block received), rebuilt by every relink, and the captions of their icons.
#pragma once
#include <cstdint>

enum { SCRIPT_LABEL_CAPACITY = 1024 };

struct ScriptLabel {
    int16_t owner_type;
    int32_t cell;
    uint8_t kind;  // 0 marker, 1 value text (centred), 2 comment (left-aligned)
    char text[48];  // three lines of 16, or one line of up to 47
    uint8_t line_lengths[3];
    uint8_t line_count;
    int16_t object;
    float offset[3];  // label point minus the object's position
};

extern ScriptLabel script_labels[SCRIPT_LABEL_CAPACITY];
extern int script_label_count;

void scriptlabel_rebuild();
void scriptlabel_build_block(int type);
int scriptlabel_add(int owner_type, int cell, int block);  // -1 when the table is full
int scriptlabel_find(int owner_type, int cell);
void scriptlabel_hide(int label);
void scriptlabel_set_number(int label, float value);
void scriptlabel_set_vector(int label, const float value[3]);
void scriptlabel_set_rotation(int label, const float value[4]);
void scriptlabel_set_truth(int label, int value);
void scriptlabel_set_object(int label, int value);
void scriptlabel_set_text(int label, const char *text);
void scriptlabel_set_comment(int label, const char *text);
void scriptlabel_draw();
void scriptlabel_draw_marker(const float position[3], float alpha, float size);
void scriptlabel_draw_lines(const char *text, const uint8_t lengths[3], int count, int centred,
                            const float position[3], float alpha, float size);
// Captions some built-in script block types show on their icons; nothing for other types.
void scriptlabel_draw_type_icons(int type, const float position[3], float scale);
