// Confetti (stand-in).
#pragma once

// Start, step, stop and draw a timed burst of confetti.
void confetti_init();
void confetti_start();
void confetti_stop();
void confetti_update();
void confetti_draw();
