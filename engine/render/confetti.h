// Confetti (stand-in).
#pragma once

void confetti_init();
