// Links to published games (web play address, the app scheme, the older web address), their
// resolution to a game once the menu is idle and an account is signed in, and the game search.
#pragma once
#include <cstdint>

enum { WEBLINK_ID_MAX = 32, SEARCH_TEXT_MAX = 19 };

extern char pending_link_id[WEBLINK_ID_MAX + 1];
extern uint8_t pending_link;
extern char search_text[SEARCH_TEXT_MAX + 1];
extern int search_text_length;
extern int search_offset;
extern uint8_t search_busy;

// 1 for what a link may name: a game id, or a vanity name of 1..32 letters, digits, '_', '-'.
int weblink_id_is_valid(const char *id);

void weblink_parse(const char *url);
void weblink_resolve_pending();
void weblink_open_game(const char *id, int version);

void weblink_search_begin_input();
void weblink_search_update_input();
void weblink_search_close_input();  // the typing ends with nothing searched
void weblink_search_start(const char *text, int page_size, int more);

// Tests: no link pending, empty search.
void weblink_reset();
