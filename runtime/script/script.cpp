/*
 * script_run passes its pass number to standin_called_args; object swap and forget do nothing.
 */
#include "runtime/script/script.h"

#include "engine/standin.h"

void script_run(int pass) {
    standin_called_args("script_run", pass);
}

void script_swap_objects(int, int) {}
void script_forget_object(int) {}
