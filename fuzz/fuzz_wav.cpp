// The WAV loader on hostile files: any bytes must be refused or decoded without reading past the
// input, and whatever is accepted must play (once, looped, at odd pitches) without the mixer
// reading past the samples or putting anything but -1..1 out. A sound played once ends within
// the time its frames take at its own rate.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    audio_mixer_init();
    audio_mixer_start(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES);
    sound_on = 1;
    sound_slot_count = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SoundSlot &slot = sound_slots[0];
    if (!audio_parse_wav(data, size, &slot)) {
        if (slot.loaded || slot.samples) abort();
        return 0;
    }
    if (slot.channels != 1 || slot.frames < 0) abort();
    for (int i = 0; i < slot.frames; i++)
        if (!(slot.samples[i] >= -1 && slot.samples[i] < 1)) abort();

    // The last bytes pick the pitches, so the fuzzer can steer them.
    float pitch = size >= 2 ? (float)(int8_t)data[size - 1] / 16.0f : 1;
    float volume = size >= 2 ? (float)data[size - 2] / 64.0f : 1;
    audio_play(0, volume, pitch);
    audio_play_loop(0, volume, -pitch);
    audio_play(0, 1, 1);
    float out[512];
    for (int round = 0; round < 3; round++) {
        audio_mix(out, 512);
        for (float x : out)
            if (!(x >= -1 && x <= 1)) abort();
        if (round == 1) audio_stop_voice(9);  // the cut sound plays on as a tail
    }
    for (int v = 0; v < AUDIO_VOICES; v++) audio_stop_voice(v);
    audio_mix(out, 512);
    audio_mix(out, 512);

    int voice = audio_play(0, 1, 1);
    if (voice < 0) abort();
    double seconds = (double)slot.frames / slot.sample_rate;
    long limit = (long)(seconds * AUDIO_OUTPUT_RATE) + 2 * 512;
    for (long mixed = 0; audio_voices[voice].state.load() != 0; mixed += 512) {
        if (mixed > limit) abort();  // a one-shot that never ends
        audio_mix(out, 512);
    }
    return 0;
}
