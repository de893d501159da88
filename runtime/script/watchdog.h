// Script watchdog thread (stand-in until the script module lands).
#pragma once

void script_watchdog_init();
void script_start_watchdog();
