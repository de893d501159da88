// The mixer without an output device: every slot holds a short sound, so plays are queued and can
// be read back from the command queue, and tests drive the mixer by calling audio_mix.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/app.h"
#include "engine/audio.h"

inline void audio_probe_slot(int index, const std::vector<float> &samples, int rate = 44100) {
    SoundSlot &slot = sound_slots[index];
    free(slot.samples);
    slot.samples = samples.empty() ? nullptr : (float *)malloc(samples.size() * sizeof(float));
    for (size_t i = 0; i < samples.size(); i++) slot.samples[i] = samples[i];
    slot.frames = (int)samples.size();
    slot.channels = 1;
    slot.sample_rate = rate;
    slot.loaded = 1;
    if (sound_slot_count <= index) sound_slot_count = index + 1;
}

// Starts the mixer with every built-in sound's slot holding 0.1 s of a quiet constant.
inline void audio_probe_start() {
    audio_mixer_init();
    audio_mixer_start(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES);
    for (int i = 0; i < AUDIO_SOUND_COUNT; i++) audio_probe_slot(i, std::vector<float>(4410, 0.1f));
    sound_on = 1;
    music_on = 1;
}

inline void audio_probe_stop() {
    audio_mixer_free();
    sound_on = 0;
    music_on = 0;
}

// Applies what is queued, so the next plays start from an empty queue.
inline void audio_probe_mix(int frames = AUDIO_BUFFER_FRAMES) {
    std::vector<float> buffer((size_t)frames);
    audio_mix(buffer.data(), frames);
}

// The plays queued since the last mix.
inline std::vector<AudioCommand> audio_probe_plays() {
    std::vector<AudioCommand> plays;
    for (int i = 0; i < audio_command_count; i++)
        if (audio_command_queue[i].code <= AUDIO_PLAY_LOOP) plays.push_back(audio_command_queue[i]);
    return plays;
}
