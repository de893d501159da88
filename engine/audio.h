// Audio: sound slots loaded from WAV files, a ten-voice mixer with a look-ahead limiter fed by a
// command queue and the output thread (the sound bank, music and pause fade: audio_music.h).
// Every play returns a voice (0..9) or -1; -1 means nothing plays and is safe to pass back to
// stop, volume and pitch calls, which ignore it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

enum {
    AUDIO_SLOTS = 64,
    AUDIO_VOICES = 10,
    AUDIO_LOOP_VOICES = 6,  // loops only take voices 0..5
    AUDIO_QUEUE_SIZE = 320,
    AUDIO_OUTPUT_RATE = 44100,
    AUDIO_WAV_MIN_RATE = 8000,  // the sample rates a WAV file may have
    AUDIO_WAV_MAX_RATE = 192000,
    AUDIO_BUFFER_FRAMES = 2048,
    AUDIO_SOUND_COUNT = 45,  // built-in sounds, slots 0..44 (SoundId)
};

// Built-in sounds; the id is also the sound's slot.
enum SoundId {
    SOUND_DISK_INSERT = 0,
    SOUND_DISK_EJECT = 1,
    SOUND_MUSIC1 = 2,  // music parts 2..8
    SOUND_MUSIC7 = 8,
    SOUND_SNUS_OPEN = 9,
    SOUND_SNUS_CLOSE = 10,
    SOUND_SCREENSHOT_DONE = 11,
    SOUND_UI_BUTTON = 12,
    SOUND_UI_BEEP = 13,
    SOUND_ERROR = 14,
    SOUND_BLOCK_OPEN = 15,
    SOUND_BLOCK_CLOSE = 16,
    SOUND_THUMBSTICK = 17,
    SOUND_KEY1 = 18,
    SOUND_KEY2 = 19,
    SOUND_TICK = 20,
    SOUND_BLOCK_CREATE = 21,
    SOUND_BLOCK_TRASH = 22,
    SOUND_BLOCK_SELECT = 23,
    SOUND_CAMERA8 = 24,
    SOUND_CAMERA4 = 25,
    SOUND_ENGINE = 26,
    SOUND_SCRAPE = 27,
    SOUND_SQUEEK = 28,
    SOUND_CHIRP = 29,
    SOUND_PIANO = 30,
    SOUND_MARIMBA = 31,
    SOUND_PAD = 32,
    SOUND_BUTTON = 33,
    SOUND_BALL = 34,
    SOUND_WIN = 35,
    SOUND_CHACHING = 36,
    SOUND_SPLASH = 37,
    SOUND_BANG = 38,
    SOUND_HIT = 39,
    SOUND_CLANG = 40,
    SOUND_JUMP = 41,
    SOUND_COIN = 42,
    SOUND_COIN_BAND = 43,
    SOUND_CAMERA = 44,
};

struct SoundSlot {
    uint8_t loaded;
    float *samples;  // mono, -1..1, owned
    int32_t frames;
    int32_t channels;
    int32_t sample_rate;
    const char *name;  // not owned
};

// Written only by the audio thread; the fields the main thread reads are atomics.
struct Voice {
    std::atomic<int32_t> state;  // 0 free, 1 playing once, 2 scheduled, 3 looping
    std::atomic<int32_t> sound;
    std::atomic<double> position;
    float pitch;
    std::atomic<float> volume;
    float target_volume;
    std::atomic<int32_t> recently_changed;
    std::atomic<int32_t> frames_played;
    int32_t tail_sound;
    double tail_position;
    float tail_pitch;
    float tail_volume;
    int64_t start_time;
};

enum {
    AUDIO_PLAY_NOW = 0,
    AUDIO_PLAY_AT = 1,
    AUDIO_PLAY_LOOP = 2,
    AUDIO_STOP = 3,
    AUDIO_SET_VOLUME = 6,
    AUDIO_SET_PITCH = 7,
};

struct AudioCommand {
    int32_t code;
    int32_t voice;
    float value;
    float pitch;
    int32_t sound;
    int64_t start_time;
};

extern SoundSlot sound_slots[AUDIO_SLOTS];
extern std::atomic<int> sound_slot_count;
extern Voice audio_voices[AUDIO_VOICES];
extern AudioCommand audio_command_queue[AUDIO_QUEUE_SIZE];
extern std::atomic<int> audio_command_count;
extern float audio_limiter_envelope;
extern float audio_limiter_gain;

// Mixer and output
void audio_mixer_init();
void audio_init();
void audio_shutdown();
void audio_start_output();
void audio_stop_output();
void audio_pause_output();
void audio_resume_output();
int audio_output_running();
// Opens the platform's output paused; the fill callback then runs on the platform's audio
// thread. Tests replace it to simulate a machine without sound.
typedef int (*AudioOutputOpen)(int rate, int frames, void (*fill)(int16_t *out, int frames));
extern AudioOutputOpen audio_output_open;
void audio_mixer_start(int rate, int buffer_frames);
void audio_mixer_free();
void audio_load_wav(int sound_id, const char *path);
// Decodes a whole WAV file into the slot; 1 when the slot is loaded. Rates outside
// AUDIO_WAV_MIN_RATE..AUDIO_WAV_MAX_RATE are refused.
int audio_parse_wav(const uint8_t *data, size_t length, SoundSlot *slot);
int audio_play(int sound, float volume, float pitch);
int audio_play_loop(int sound, float volume, float pitch);
int audio_play_music(int sound, int64_t start_time, float volume, float pitch);
int audio_play_voice(int sound, int loop, int64_t start_time, float volume, float pitch);
void audio_stop_voice(int voice);
void audio_stop_loops();
void audio_set_voice_volume(int voice, float volume);
void audio_set_voice_pitch(int voice, float pitch);
float audio_voice_volume(int voice);
int audio_voice_playing(int voice);
int64_t audio_sample_time();
int audio_sample_rate();
void audio_push_command(int code, int voice, int sound, float value);
void audio_mix(float *buffer, int frames);
void audio_fill_buffer(int16_t *out, int frames);
// Limited float samples to 16-bit: x 32767, truncated towards zero.
void audio_convert(const float *in, int16_t *out, int frames);
