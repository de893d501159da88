#include "menus/quest.h"

#include "engine/standin.h"

void quest_init() {
    standin_called("quest_init");
}
void quest_shutdown() {
    standin_called("quest_shutdown");
}
void quest_load_worlds() {
    standin_called("quest_load_worlds");
}
void quest_update_bars() {
    standin_called("quest_update_bars");
}
