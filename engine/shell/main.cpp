// Entry point: the shell parses the command line, opens the window and drives the game.
//   blorvex [--headless] [--fixed-clock] [--frames N] [--documents DIR] [--resources DIR]
//           [--url LINK | LINK] [--server URL] [--replay FILE|-] [--screenshot FILE] [--size WxH]
//           [--clock-start SECONDS|YYYY-MM-DD[THH:MM[:SS]]]  (the fixed clock's start, UTC)
//           [--play FILE [--level N] [--until-leave]]  (plays one level and prints its outcome as one
//           JSON line; with --until-leave after the player has left it through the play menu)
#include "engine/shell/shell.h"
#include "menus/play_run.h"

int main(int argc, char **argv) {
    int count = play_run_take_args(argc, argv);
    if (count < 0) return 2;
    return shell_run(count, argv);
}
