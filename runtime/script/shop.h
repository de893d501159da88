// In-game shop (stand-in until the script module lands).
#pragma once

void shop_init();
void shop_shutdown();
void shop_poll_exchange();
