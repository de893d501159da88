#include "online/weblink.h"

#include "engine/standin.h"

void weblink_search_update_input() {
    standin_called("weblink_search_update_input");
}
