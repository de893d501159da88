#include "runtime/script/inspect.h"

#include "engine/standin.h"

void inspect_mark_changed() {
    standin_called("inspect_mark_changed");
}
void inspect_draw() {
    standin_called("inspect_draw");
}
void inspect_collect() {}
void inspect_update_value(int) {}
