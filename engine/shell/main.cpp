// Entry point: the shell parses the command line, opens the window and drives the game.
//   blorvex [--help] [--headless] [--fixed-clock] [--frames N] [--documents DIR] [--resources DIR]
//           [--url LINK | LINK] [--server URL] [--replay FILE|-] [--screenshot FILE] [--size WxH]
//           [--layout FILE] [--test-screen] [--trace-buttons]
//           [--clock-start SECONDS|YYYY-MM-DD[THH:MM[:SS]]]  (the fixed clock's start, UTC)
//           [--play FILE [--level N] [--until-leave]]  (plays one level and prints its outcome as one
//           JSON line; with --until-leave after the player has left it through the play menu)
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/render/thumb.h"
#include "engine/shell/shell.h"
#include "engine/util.h"
#include "menus/play_run.h"

// A crash under an address-space limit (ulimit -v) is most likely the GL driver running out of
// room where it cannot report it: the game says so and ends with status 1. Without a limit a
// crash keeps its signal (and core) after one line naming it. The sanitizers keep their own.
#if !defined(UTIL_ASAN)
static char crash_line[160];
static bool crash_limited;

static void on_crash(int sig) {
    thumb_note_crash();  // a game whose picture crashed the program is not drawn again
    if (write(2, crash_line, strlen(crash_line))) {}
    if (crash_limited) _exit(1);
    signal(sig, SIG_DFL);
    raise(sig);
}

static void watch_crashes() {
    struct rlimit limit;
    crash_limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    if (crash_limited)
        snprintf(crash_line, sizeof crash_line,
                 "blorvex: crashed with its address space limited to %llu MB (ulimit -v): too little memory\n",
                 (unsigned long long)(limit.rlim_cur >> 20));
    else
        snprintf(crash_line, sizeof crash_line, "blorvex: crashed\n");
    struct sigaction action = {};
    action.sa_handler = on_crash;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &action, nullptr);
}
#else
static void watch_crashes() {}
#endif

// What the game could not get (memory, a thread) ends it with the reason, not an abort. The
// state it stood in is unknown, so nothing more is run on the way out.
[[noreturn]] static void fail(const char *reason) {
    fprintf(stderr, "blorvex: %s\n", reason);
    fflush(stderr);
    fflush(stdout);
    _Exit(1);
}

int main(int argc, char **argv) {
    watch_crashes();
    try {
        int count = play_run_take_args(argc, argv);
        if (count < 0) return 2;
        return shell_run(count, argv);
    } catch (const std::bad_alloc &) {
        fail("out of memory");
    } catch (const std::system_error &e) {
        fail(e.what());
    } catch (const std::exception &e) {
        fail(e.what());
    }
}
