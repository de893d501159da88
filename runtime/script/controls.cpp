#include "runtime/script/controls.h"

#include "engine/standin.h"

void controls_init() {
    standin_called("controls_init");
}
void controls_layout() {
    standin_called("controls_layout");
}
void controls_reset(int) {}
void controls_draw() {}
