#include "online/weblink.h"

#include "engine/standin.h"

void weblink_search_update_input() {
    standin_called("weblink_search_update_input");
}
void weblink_parse(const char *url) {
    (void)url;
    standin_called("weblink_parse");
}
const char *weblink_play_address() {
    return "https://play.blorvex.net";
}
