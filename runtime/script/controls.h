// On-screen touch controls made by scripts (stand-in until the script module lands).
#pragma once

void controls_init();
void controls_layout();
