// In-game shop (stand-in).
#pragma once

void shop_init();
void shop_shutdown();
void shop_clear();
void shop_poll_exchange();
