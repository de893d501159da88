#include "menus/card.h"

#include "engine/standin.h"

void card_init() {
    standin_called("card_init");
}
void card_free_snapshot() {
    standin_called("card_free_snapshot");
}
