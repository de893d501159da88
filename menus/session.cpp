// Stand-in for the game session: the open game's header and the play-only flag.
#include "menus/session.h"

#include <cmath>

#include "engine/standin.h"

char game_title[17];
char game_author[17];
char game_description[141];
uint8_t play_only;
uint8_t playing;
uint8_t play_flags[4];

void session_update() { standin_called("session_update"); }
void session_stop_play() {
    standin_called("session_stop_play");
    playing = 0;
}
void session_close_game() { standin_called("session_close_game"); }
void session_commit() { standin_called("session_commit"); }
void session_tick_camera_gesture() { standin_called("session_tick_camera_gesture"); }
void session_tick_pause() { standin_called("session_tick_pause"); }
void session_tick_play_or_hint() { standin_called("session_tick_play_or_hint"); }
uint8_t screenshot_run;
float level_score = NAN;
