// Audio output through SDL2: one mono 16-bit device whose callback pulls mixed buffers.
#include <SDL.h>
#include <cstdio>

#include "engine/shell/ios.h"

static SDL_AudioDeviceID device;
static void (*fill_callback)(int16_t *out, int frames);

static void sdl_callback(void *, Uint8 *stream, int length) {
    fill_callback((int16_t *)stream, length / 2);
}

static SDL_AudioDeviceID open_device(int rate, int frames) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want = {}, have = {};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = (Uint16)frames;
    want.callback = sdl_callback;
    // No changes allowed: SDL converts to whatever the device wants.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!id) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return id;
}

int ios_audio_output_open(int rate, int frames, void (*fill)(int16_t *out, int frames)) {
    if (device) return 1;
    fill_callback = fill;
    device = open_device(rate, frames);
    if (!device) {
        // A machine without a sound card: SDL does not fall back by itself, and the game's clock
        // for music and scheduled sounds still needs a running callback.
        fprintf(stderr, "blorvex: audio device failed (%s), using the dummy driver\n", SDL_GetError());
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        device = open_device(rate, frames);
    }
    return device != 0;
}

void ios_audio_output_pause(int paused) {
    if (device) SDL_PauseAudioDevice(device, paused);
}

void ios_audio_output_close() {
    if (!device) return;
    SDL_CloseAudioDevice(device);  // returns once no callback runs
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
