// Links and search (stand-in).
#pragma once

void weblink_search_update_input();
void weblink_parse(const char *url);
// The address that web links to a game start with ("<address>/<game id>").
const char *weblink_play_address();
