#include "runtime/script/script.h"

#include "engine/standin.h"

void script_run(int pass) {
    standin_called("script_run");
}

void script_swap_objects(int, int) {}
void script_forget_object(int) {}
