#include "runtime/script/scriptlabel.h"

#include "engine/standin.h"

void scriptlabel_draw() {
    standin_called("scriptlabel_draw");
}
int scriptlabel_find(int, int) { return -1; }
void scriptlabel_hide(int) {}
void scriptlabel_set_number(int, float) {}
void scriptlabel_set_vector(int, const float *) {}
void scriptlabel_set_rotation(int, const float *) {}
void scriptlabel_set_truth(int, int) {}
void scriptlabel_set_object(int, int) {}
void scriptlabel_rebuild() {}
void scriptlabel_draw_type_icons(int type, const float position[3], float scale) {
    standin_called_args("scriptlabel_draw_type_icons", type, scale);
}
