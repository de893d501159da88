// Links and search (stand-in).
#pragma once

void weblink_search_update_input();
void weblink_parse(const char *url);
