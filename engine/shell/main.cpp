// Entry point. The shell parses the command line, then drives start-up, frames and shut-down.
#include <cstdlib>
#include <cstring>

#include "engine/app.h"

int main(int argc, char **argv) {
    int frames = -1;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atoi(argv[++i]);
    }
    app_init();
    for (int i = 0; frames < 0 || i < frames; i++) app_frame();
    app_shutdown();
    return 0;
}
