// News (stand-in).
#pragma once

void news_init();
void news_shutdown();
void news_tick_popup();
