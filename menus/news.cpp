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

void news_layout_page(int tab, float *y, float width) {
    standin_called_args("news_layout_page", tab, *y, width);
}
void news_update_badge() {
    standin_called("news_update_badge");
}
void news_mark_read() {
    standin_called("news_mark_read");
}
int news_has_unread() {
    standin_called("news_has_unread");
    return 0;
}
void news_on_button(int id) {
    standin_called_args("news_on_button", id);
}
void news_update() {
    standin_called("news_update");
}
