#include "runtime/script/scriptlabel.h"

#include "engine/standin.h"

void scriptlabel_draw() {
    standin_called("scriptlabel_draw");
}
