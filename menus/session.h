// The game session: the open game and the level being played, play runs, the level's end
// countdown, results and coins recorded in the progress database, pause and back.
#pragma once
#include <cstdint>

#include "engine/util.h"

struct cJSON;

enum { PLAY_FLAG_SUCCESS = 0, PLAY_FLAG_PAUSED = 1, PLAY_FLAG_FROM_EDITOR = 2 };
enum { SESSION_NO_END = 255, SESSION_NO_KIND = 255 };

extern char game_file_path[1025];
extern char game_file_name[33];
extern uint8_t game_file_changed;
extern uint8_t photo_mode;
extern uint8_t screenshot_run;
extern uint8_t playing;
extern uint8_t play_flags[3];  // success, paused, from_editor
extern uint8_t level_finished;
extern uint8_t pending_end;
extern uint8_t end_code;
extern float level_score;
extern uint8_t result_kind;
extern int level_coins;
extern float coins_pulse;
extern float level_best;
extern uint8_t result_improved;
extern int session_play_ticks;
extern uint8_t wiring_hidden;
extern int play_zoom_cell;
// Photo framing's zoom-in ease, 0..1, for the HUD's letterbox.
extern float photo_framing_ease;

// Header of the open game, read and written by the game file code.
extern char game_title[17];
extern char game_author[17];
extern char game_description[141];
extern uint8_t play_only;

int session_load_game(const char *path, int level);
void session_close_game();
// The paused flag is read by the script watchdog's thread: every write goes through here.
void session_set_paused(int on);
void session_start_play();
void session_stop_play();
// Writes the open game when the editor changed it; 0 when that write failed: the message says
// why (session_save_failure holds what it met), and the edits stay pending for the next commit.
// A file that already holds the game unchanged counts as written.
int session_commit();
extern UtilFailure session_save_failure;
void session_record_result(int success, float value);
void session_set_coins(int coins);
void session_add_coins(int coins, int announce);
void session_request_end(int win, int delay);
void session_update();
void session_tick_pause();
void session_tick_play_or_hint();
void session_enter_photo_framing();
void session_tick_camera_gesture();
void session_on_back();
// The photo framing ease value 0..1 that the HUD reads.
float session_photo_ease();
// The open game's progress node (created when asked), or null without a selected game.
cJSON *session_game_node(int create);
