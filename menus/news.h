// News (stand-in).
#pragma once

void news_init();
void news_shutdown();
void news_tick_popup();
void news_clear();
int news_parse_entry(const char *text);  // the entry's index, -1 when the table is full
void news_sort();

// The menu's calls into the news (stand-ins: no entries, no badge).
void news_layout_page(int tab, float *y, float width);
void news_update_badge();
void news_mark_read();
int news_has_unread();
void news_on_button(int id);
void news_update();
