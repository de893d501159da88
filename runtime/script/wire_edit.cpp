#include "runtime/script/wire_edit.h"

#include "engine/app.h"
#include "engine/standin.h"

int wire_pick_nearest() { return -1; }
void wire_begin_drag(int wire) { standin_called_args("wire_begin_drag", wire); }
int wire_drag_update() { return touch_down; }
void wire_end_drag() { standin_called("wire_end_drag"); }
