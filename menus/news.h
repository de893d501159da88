// News: up to ten texts from remote configuration, parsed by their bracket tags into entries with an
// icon, a time, a link button, pinning, a forced popup and a build condition; the You tab's News
// page, its unread badge and the "Important News" popup.
#pragma once
#include <cstdint>

enum { NEWS_CAPACITY = 9, NEWS_BUILD_NUMBER = 118 };

struct NewsEntry {
    uint8_t visible;
    uint8_t pinned;
    uint8_t forced;
    int32_t time;
    int16_t icon;
    char *text;          // the body, wrapped in place by the page
    char *text_copy;     // the unwrapped body
    char *button_label;  // null without a link
    char *button_link;
};

extern NewsEntry news_entries[NEWS_CAPACITY];
extern int news_count;
extern int news_newest_time;
extern int news_last_read;
extern int news_popup;

void news_init();
void news_shutdown();
void news_clear();
int news_parse_entry(const char *text);  // the entry's index, -1 when the table is full
void news_sort();
int news_has_popup();
void news_update_badge();
int news_has_unread();  // the badge's condition
void news_mark_read();
void news_layout_page(int tab, float *y, float width);
// 1 when the link was handed to the platform: only http and https addresses are.
int news_open_link(int button);
void news_on_button(int id);
// The idle menu's check: a forced entry pops up.
void news_update();
void news_show_popup();
// Lays the open popup out again for the screen's new size.
void news_refit_popup();
void news_tick_popup();
void news_close_popup();
