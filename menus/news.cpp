#include "menus/news.h"

#include "engine/standin.h"

void news_init() {
    standin_called("news_init");
}
void news_shutdown() {
    standin_called("news_shutdown");
}
void news_tick_popup() {
    standin_called("news_tick_popup");
}
