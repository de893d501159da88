#include "runtime/script/wire.h"

#include "engine/standin.h"

void wire_init() {
    standin_called("wire_init");
}
void wire_free() {
    standin_called("wire_free");
}
void wire_draw_all() {
    standin_called("wire_draw_all");
}
