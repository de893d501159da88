#include "engine/shell/window.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>

#include "engine/app.h"

static SDL_Window *window;
static SDL_GLContext context;

int window_create(int headless, int width, int height) {
    if (headless) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("Blorvex", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                              SDL_WINDOW_OPENGL | (headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE));
    if (!window) {
        fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        SDL_Quit();
        return 0;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
        fprintf(stderr, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
        return 0;
    }
    SDL_GL_MakeCurrent(window, context);
    int w = width, h = height;
    SDL_GL_GetDrawableSize(window, &w, &h);
    screen_width = (float)w;
    screen_height = (float)h;
    screen_scale = 1;
    screen_aspect = screen_height / screen_width;
    large_screen = (w < h ? w : h) >= 600;
    return 1;
}

void window_destroy() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    context = nullptr;
    window = nullptr;
    SDL_Quit();
}

int window_poll_events() {
    SDL_Event event;
    int running = 1;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) running = 0;
    }
    return running;
}

void window_swap() {
    if (window) SDL_GL_SwapWindow(window);
}
