// Entry point: the shell parses the command line, opens the window and drives the game.
//   blorvex [--headless] [--fixed-clock] [--frames N] [--documents DIR] [--resources DIR]
//           [--url LINK] [--replay FILE] [--screenshot FILE] [--size WxH]
#include "engine/shell/shell.h"

int main(int argc, char **argv) { return shell_run(argc, argv); }
