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
void news_clear() {
    standin_called("news_clear");
}
int news_parse_entry(const char *text) {
    standin_called_text("news_parse_entry", text);
    return -1;
}
void news_sort() {
    standin_called("news_sort");
}
