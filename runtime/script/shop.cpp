#include "runtime/script/shop.h"

#include "engine/standin.h"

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
