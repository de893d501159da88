// Game card (stand-in).
#pragma once

void card_init();
void card_free_snapshot();
