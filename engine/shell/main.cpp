// Entry point: parses the command line, then drives start-up, frames and shut-down.
//   blorvex [--headless] [--frames N] [--fixed-clock] [--documents DIR] [--resources DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/shell/ios.h"
#include "engine/shell/window.h"

// Start of the stepped clock: any fixed value makes runs repeatable; it also seeds the random
// generator.
static const double FIXED_CLOCK_START = 1000000000.0;

static int usage() {
    fprintf(stderr,
            "usage: blorvex [--headless] [--frames N] [--fixed-clock] [--documents DIR] [--resources DIR]\n");
    return 2;
}

int main(int argc, char **argv) {
    int headless = 0, fixed_clock = 0;
    long frames = -1;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!strcmp(arg, "--headless")) {
            headless = 1;
        } else if (!strcmp(arg, "--fixed-clock")) {
            fixed_clock = 1;
        } else if (!strcmp(arg, "--frames") && i + 1 < argc) {
            char *end;
            frames = strtol(argv[++i], &end, 10);
            if (*end || frames < 0) return usage();
        } else if (!strcmp(arg, "--documents") && i + 1 < argc) {
            ios_set_documents_folder(argv[++i]);
        } else if (!strcmp(arg, "--resources") && i + 1 < argc) {
            ios_set_bundle_folder(argv[++i]);
        } else {
            return usage();
        }
    }

    if (!window_create(headless, 1280, 720)) return 1;
    if (fixed_clock) app_clock_set_manual(FIXED_CLOCK_START);

    app_init();
    for (long frame = 0; frames < 0 || frame < frames; frame++) {
        if (!window_poll_events()) break;
        if (fixed_clock) app_clock_set_manual(FIXED_CLOCK_START + (double)(frame + 1) / 60.0);
        app_frame();
        window_swap();
    }
    app_shutdown();
    window_destroy();
    return 0;
}
