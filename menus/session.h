// The game session: the open game and the level being played, play runs, the level's end
// countdown, results and coins recorded in the progress database, pause and back.
#pragma once
#include <cstdint>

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
void session_start_play();
void session_stop_play();
void session_commit();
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

// Headless play: opens FILE as a game of its own and plays the level. Returns 0, or the load's
// error (1 newer version, 2 unreadable), or 3 when the game has no such level.
int session_play_file(const char *path, int level);
// Opens FILE as a game of its own in the editor, at the level, idle; the same results.
int session_edit_file(const char *path, int level);
// One JSON line with the level's outcome.
void session_print_outcome();
// Command line "--play FILE [--level N] [--until-leave]": removes those arguments and returns the
// new count, or -1 after printing the reason when they are wrong (--level without --play, no
// number). The shell then starts the requested play after start-up (false, with the reason
// printed, when the file is missing, unreadable or refused), stops once the level has ended (with
// --until-leave: once the player has left it through the play menu, adding where to, "menu" or
// "next", with the stars and the game's coins) and prints the outcome before shutting down.
// "--edit FILE [--level N]" opens the file in the editor instead (only one of --play and --edit)
// and saves it when the run ends; finishing returns 1 when that save failed.
int session_take_play_args(int argc, char **argv);
// Before the window opens: false, with the reason printed, when the requested file is missing,
// not a file or not a game file, so that such a run ends without starting the game.
int session_check_requested_file();
int session_begin_requested_play();
bool session_requested_play_done();
int session_finish_requested_play();
