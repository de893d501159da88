// On-screen touch controls made by scripts (stand-in).
#pragma once

void controls_init();
void controls_layout();
void controls_reset(int test_play);
void controls_draw();
