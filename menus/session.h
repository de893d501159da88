// Game session state that the world model reads and writes (stand-in: names only).
#pragma once
#include <cstdint>

extern char game_title[17];
extern char game_author[17];
extern char game_description[141];
extern uint8_t play_only;
extern uint8_t playing;        // a level is being played
extern uint8_t play_flags[4];  // [1] paused (play menu open), [2] opened from the editor

void session_update();
void session_stop_play();
void session_close_game();
void session_commit();
void session_tick_camera_gesture();
void session_tick_pause();
void session_tick_play_or_hint();
extern uint8_t screenshot_run;  // an off-screen render of a game is running
extern float level_score;  // the running level's score, not a number while it has none
