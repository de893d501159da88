#include "runtime/script/shop.h"

#include "engine/standin.h"
#include "menus/playmenu.h"

void shop_init() {
    standin_called("shop_init");
}
void shop_shutdown() {
    standin_called("shop_shutdown");
}
void shop_poll_exchange() {
    standin_called("shop_poll_exchange");
}
void shop_clear() {}
bool shop_has_items() {
    return false;
}
bool shop_pick_featured_item() {
    return false;
}
void shop_build_pages(float width) {
    standin_called_args("shop_build_pages", width);
}
void shop_buy_selected() {
    standin_called("shop_buy_selected");
}
void shop_draw_featured_item(float x, float y, float, float, float, float) {
    standin_called_args("shop_draw_featured_item", x, y);
}
void shop_draw_page(const PlayMenuPage *page) {
    standin_called_args("shop_draw_page", page ? page->kind : 0);
}
