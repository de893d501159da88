// The sound bank (the built-in sounds' files, the sound choices of script blocks, the music's
// parts and tracks), the music sequencer that plays those parts back to back, and the pause fade
// of every playing voice.
#pragma once
#include <cstdint>

#include "engine/audio.h"

enum {
    AUDIO_SOUND_CHOICES = 17,
    AUDIO_MUSIC_PARTS = 7,
    AUDIO_MUSIC_TRACKS = 6,
};

// Sound bank
extern const char *const sound_files[AUDIO_SOUND_COUNT];
extern const char *const sound_choice_names[AUDIO_SOUND_CHOICES];
extern const int sound_choice_ids[AUDIO_SOUND_CHOICES];
extern const int music_part_lengths[AUDIO_MUSIC_PARTS];  // samples at 44,100 Hz, parts 2..8
extern const int16_t music_intros[AUDIO_MUSIC_TRACKS][3];
extern const int16_t music_loops[AUDIO_MUSIC_TRACKS][9];
void audio_load_sounds();

// Pause fade
struct AudioFade {
    float level;
    float step;
    float remembered[AUDIO_VOICES];
};
extern AudioFade audio_fade;
void audio_fade_out_all();
void audio_fade_in_all();
// Full volume, nothing remembered, no fade running.
void audio_fade_reset();
void audio_update_fade();

// Music sequencer
struct MusicState {
    float level;
    float level_step;
    float part_volume;
    int voice;
    int current_part;
    int sequence;  // 0 none, 1 intro, 2 loop
    int track;
    int loop_track;
    int intro_position;
    int loop_position;
    int64_t current_start;
    int64_t next_start;
    int pending_part;
    float start_delay;
    uint8_t deferred;
    int tick_count;
};
extern MusicState audio_music;
void audio_music_reset();
void audio_music_start(float delay);
void audio_music_stop(int at_once);
void audio_music_set_fade_step(float step);
void audio_music_update();
void audio_music_pick_track();
void audio_music_queue_part(int part);
