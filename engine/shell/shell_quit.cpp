// A request to end (SIGTERM, SIGINT) closes the game as a closed window does, so that what the
// player did is saved; a start or a close that does not get there in time is ended where it
// stands. Every save replaces its file whole, so what was saved before stays.
#include <signal.h>
#include <unistd.h>

#include "engine/shell/shell.h"

static volatile sig_atomic_t quit_asked, started, extended;

// The first wait: a start-up normally comes to its first frame well within it, and one that has
// not is stuck (a wait on a file or a lock). A game that drew a frame gets the second on top to
// close.
static const unsigned STARTING_GRACE = 3, CLOSING_GRACE = 8;

static void end_now(int sig) {
    static const char line[] = "blorvex: ended by a request to end\n";
    if (write(2, line, sizeof line - 1)) {}
    signal(sig, SIG_DFL);
    raise(sig);
}

static void on_alarm(int) {
    if (started && !extended) {
        extended = 1;
        alarm(CLOSING_GRACE);
        return;
    }
    end_now(SIGTERM);
}

static void on_request(int sig) {
    if (quit_asked) end_now(sig);  // asked again: no more waiting
    quit_asked = 1;
    alarm(STARTING_GRACE);
}

void shell_watch_quit() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_request;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
}

void shell_quit_started() { started = 1; }

// Everything is saved and let go of: the rest of the exit (a sanitizer's leak check, libraries
// unloaded) is no close held up, and ending it would only turn a clean close into a failed one.
void shell_quit_closed() { alarm(0); }

int shell_quit_asked() { return quit_asked; }
