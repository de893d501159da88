#include "engine/render/confetti.h"

#include "engine/standin.h"

void confetti_init() {
    standin_called("confetti_init");
}
void confetti_start() {
    standin_called("confetti_start");
}
void confetti_stop() {
    standin_called("confetti_stop");
}
void confetti_update() {}
void confetti_draw() {}
