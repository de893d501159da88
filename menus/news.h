// News (stand-in).
#pragma once

void news_init();
void news_shutdown();
void news_tick_popup();
void news_clear();
int news_parse_entry(const char *text);  // the entry's index, -1 when the table is full
void news_sort();
