/*
 * Both script watchdog entry points only pass their own name to standin_called.
 */
#include "runtime/script/watchdog.h"

#include "engine/standin.h"

void script_watchdog_init() {
    standin_called("script_watchdog_init");
}
void script_start_watchdog() {
    standin_called("script_start_watchdog");
}
