// Level hints: one "hintinfos" request per opened game detail fills a table of hint addresses by
// level; the play menu offers a known hint and shows it on an HTML page.
#pragma once
#include <string>

enum { HINT_LEVELS = 100 };

// HintState: 0 not asked yet, 1 requested (or none for this game), 2 available, 3 shown.
extern int hint_states[HINT_LEVELS];
extern char *hint_urls[HINT_LEVELS];

void hints_init();
// A game detail opens: every level back to "not asked" and every address freed. A reply of the
// request before this is dropped when it arrives.
void hints_reset(int keep);
// game is a game-table index. 1 when the level's hint is available or shown; the first query
// after a reset starts the request.
int hints_query(int game, int level);
int hints_is_available(int level);
int hints_current_level_has_hint();
void hints_show();
// The hint page's set-up call for a level: the address as a JSON string literal.
std::string hints_page_script(int level);
