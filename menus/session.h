// Game session state that the world model reads and writes (stand-in: names only).
#pragma once
#include <cstdint>

extern char game_title[17];
extern char game_author[17];
extern char game_description[141];
extern uint8_t play_only;
