// The command line's runs of one game file: "--play FILE" plays a level and prints its outcome,
// "--edit FILE" opens it in the editor and saves it at the end.
#pragma once

// Headless play: opens FILE as a game of its own and plays the level. Returns 0, or the load's
// error (1 newer version, 2 unreadable), or 3 when the game has no such level.
int play_run_file(const char *path, int level);
// Opens FILE as a game of its own in the editor, at the level, idle; the same results.
int play_run_edit_file(const char *path, int level);
// One JSON line with the level's outcome.
void play_run_print_outcome();
// Command line "--play FILE [--level N] [--until-leave]": removes those arguments and returns the
// new count, or -1 after printing the reason when they are wrong (--level without --play, no
// number). The shell then starts the requested play after start-up (false, with the reason
// printed, when the file is missing, unreadable or refused), stops once the level has ended (with
// --until-leave: once the player has left it through the play menu, adding where to, "menu" or
// "next", with the stars and the game's coins) and prints the outcome before shutting down.
// "--edit FILE [--level N]" opens the file in the editor instead (only one of --play and --edit)
// and saves it when the run ends; finishing returns 1 when that save failed.
int play_run_take_args(int argc, char **argv);
// Before the window opens: false, with the reason printed, when the requested file is missing,
// not a file or not a game file, so that such a run ends without starting the game.
int play_run_check_file();
int play_run_begin();
bool play_run_done();
int play_run_finish();
// With --until-leave: keeps the outcome of the level as it is left through the play menu; the
// session calls it when play stops.
void play_run_remember_outcome();
