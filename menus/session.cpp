// Stand-in for the game session: the open game's header and the play-only flag.
#include "menus/session.h"

char game_title[17];
char game_author[17];
char game_description[141];
uint8_t play_only;
