/*
 * Mixes up to AUDIO_VOICES sounds in software into a mono float buffer, passes it through a
 * look-ahead limiter and converts it to 16-bit samples for the iOS output callback. Game code
 * never touches voices directly: audio_play_voice picks a voice and, like the stop, volume and
 * pitch calls, appends a command to a mutex-guarded queue that audio_mix drains at the start of
 * each block. The game side reads voice state without the lock through relaxed atomics, so its
 * choices can be a block stale. audio_mixer_init must run before audio_mixer_start, as only it
 * makes the queue mutex the mixer needs to become ready. audio_start_output opens the device on a
 * short-lived thread that also starts the mixer; audio_stop_output closes it and frees every
 * loaded sound.
 */
#include "engine/audio.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "engine/app.h"
#include "engine/audio_music.h"
#include "engine/shell/ios.h"
#include "engine/util.h"

// Filled in load order up to sound_slot_count; the sound number the play calls take is an index
// into this array.
SoundSlot sound_slots[AUDIO_SLOTS];
std::atomic<int> sound_slot_count;
// As mix_voice reads the state: 0 free, 1 one-shot, 2 waiting for its start_time, 3 loop.
Voice audio_voices[AUDIO_VOICES];
// Appended to by the game side under queue_mutex and emptied in one go by audio_mix;
// audio_command_count is the number of entries in use.
AudioCommand audio_command_queue[AUDIO_QUEUE_SIZE];
std::atomic<int> audio_command_count;
float audio_limiter_envelope;
float audio_limiter_gain = 1;

static pthread_mutex_t queue_mutex;
static bool queue_mutex_made;

static std::atomic<uint8_t> mixer_ready;
static int output_rate = AUDIO_OUTPUT_RATE;
// Output frames mixed since the last reset; it runs one buffer ahead of what is heard, since
// audio_fill_buffer outputs the block mixed on its previous call.
static std::atomic<int64_t> sample_clock;
// Per-sample multiplier of a tail's volume, set in audio_mixer_start from a one-millisecond time
// constant.
static float tail_decay;
// Set when a play command names the voice and cleared when audio_mix applies it, so two plays
// before the next block never pick the same voice.
static std::atomic<uint8_t> play_queued[AUDIO_VOICES];

// Look-ahead limiter.
static int limiter_hold;
// Samples the envelope holds a peak before it starts to fall: 4800, a tenth of a second, at a rate
// of 48000.
static int limiter_hold_samples;
// A ring of lookahead + 2 samples whose read index trails the write index by lookahead, so each
// sample sounds lookahead samples after the envelope saw it and the gain is already falling when a
// peak arrives.
static float *delay_line;
static int delay_length;
static int delay_write;
static int delay_read;
static float release_coef;  // envelope fall after the hold
static float attack_coef;   // gain fall over a loud envelope
static float recover_coef;  // gain rise back to 1

// Envelope level above which the gain is pulled toward LIMIT / envelope.
static const float LIMIT = 0.85f;
// Plays and changes stop at this many queued commands, so stops always find room.
static const int QUEUE_LIMIT_CHANGES = 255;
// The 64 entries between the two limits can only be taken by stops.
static const int QUEUE_LIMIT_STOPS = 319;

// Mixer -----------------------------------------------------------------------------------------

static void free_slot(SoundSlot &slot) {
    free(slot.samples);
    slot.samples = nullptr;
    slot.loaded = 0;
    slot.frames = 0;
}

// Every voice ends free, silent and without a tail; start_time -1 means no scheduled start.
static void reset_voices() {
    for (int v = 0; v < AUDIO_VOICES; v++) {
        Voice &voice = audio_voices[v];
        voice.state = 0;
        voice.sound = -1;
        voice.position = 0;
        voice.pitch = 1;
        voice.volume = 1;
        voice.target_volume = 1;
        voice.recently_changed = 0;
        voice.frames_played = 0;
        voice.tail_sound = -1;
        voice.tail_position = 0;
        voice.tail_pitch = 1;
        voice.tail_volume = 0;
        voice.start_time = -1;
        play_queued[v] = 0;
    }
}

// Empties every slot and the command queue and resets the clock and the limiter; the mixer stays
// not ready until audio_mixer_start.
void audio_mixer_init() {
    // A second start-up must not pull state from under a running output.
    if (audio_output_running()) audio_stop_output();
    mixer_ready = 0;
    output_rate = AUDIO_OUTPUT_RATE;
    for (SoundSlot &slot : sound_slots) {
        free_slot(slot);
        slot.name = nullptr;
    }
    sound_slot_count = 0;
    audio_command_count = 0;
    sample_clock = 0;
    audio_limiter_gain = 1;
    audio_limiter_envelope = 0;
    reset_voices();
    // The mutex is made once and survives later inits; audio_mixer_free destroys it, and only this
    // call makes it again.
    if (!queue_mutex_made) queue_mutex_made = util_mutex_init_inherit(&queue_mutex) == 0;
}

void audio_mixer_start(int rate, int buffer_frames) {
    (void)buffer_frames;
    output_rate = rate > 0 ? rate : AUDIO_OUTPUT_RATE;
    double r = output_rate;
    // Each coefficient is exp(-1 / samples) for a time constant: at 48000 the tail uses 48 samples
    // (1 ms), release 4800 (0.1 s), attack 384 (8 ms) and recovery 9600 (0.2 s).
    tail_decay = (float)exp(-1.0 / (r * 0.001));
    limiter_hold_samples = (int)(r * 0.1);
    release_coef = (float)exp(-1.0 / (r * 0.1));
    attack_coef = (float)exp(-1.0 / (r * 0.008));
    recover_coef = (float)exp(-1.0 / (r * 0.2));
    // 15 ms of samples, 720 at 48000, which is also the latency the limiter adds to everything
    // that sounds.
    int lookahead = (int)(r * 0.015);
    free(delay_line);
    delay_length = lookahead + 2;
    delay_line = (float *)calloc((size_t)delay_length, sizeof(float));
    delay_write = lookahead;
    delay_read = 0;
    limiter_hold = 0;
    audio_limiter_envelope = 0;
    audio_limiter_gain = 1;
    reset_voices();
    // Plays stay refused unless the delay line was allocated and the queue mutex exists.
    mixer_ready = delay_line != nullptr && queue_mutex_made;
}

// Marked not ready first, so audio_play_voice refuses new plays before the slots are freed.
void audio_mixer_free() {
    mixer_ready = 0;
    for (SoundSlot &slot : sound_slots) free_slot(slot);
    free(delay_line);
    delay_line = nullptr;
    if (queue_mutex_made) util_mutex_destroy(&queue_mutex);
    queue_mutex_made = false;
}

int64_t audio_sample_time() { return sample_clock.load(std::memory_order_relaxed); }
int audio_sample_rate() { return output_rate; }

static bool valid_voice(int voice) { return voice >= 0 && voice < AUDIO_VOICES; }

// A voice waiting for its start_time does not count, nor does a play still queued that the mixer
// has not applied.
int audio_voice_playing(int voice) {
    if (!valid_voice(voice)) return 0;
    int state = audio_voices[voice].state.load(std::memory_order_relaxed);
    return state == 1 || state == 3;
}

float audio_voice_volume(int voice) {
    if (!valid_voice(voice) || !mixer_ready) return 1;
    return audio_voices[voice].volume.load(std::memory_order_relaxed);
}

// Returns the chosen voice, or -1 when the sound is not loaded, the mixer is not ready, no voice
// can be taken or the queue holds QUEUE_LIMIT_CHANGES commands; the voice only starts once
// audio_mix applies the command.
int audio_play_voice(int sound, int loop, int64_t start_time, float volume, float pitch) {
    if (sound < 0 || sound >= AUDIO_SLOTS || !mixer_ready || !sound_slots[sound].loaded) return -1;
    if (!std::isfinite(volume)) volume = 1;
    if (!std::isfinite(pitch)) pitch = 1;

    // How many voices already play each sound: a sound playing many times is a cheap victim.
    int counts[AUDIO_SLOTS] = {};
    // Voices with a queued play are left out, since the sound they show is about to be replaced.
    for (int v = 0; v < AUDIO_VOICES; v++) {
        const Voice &voice = audio_voices[v];
        int s = voice.sound.load(std::memory_order_relaxed);
        if (!play_queued[v] && voice.state.load(std::memory_order_relaxed) != 0 && s >= 0 && s < AUDIO_SLOTS)
            counts[s]++;
    }
    // The new play counts too, so voices of the same sound are scored as if it already played once
    // more.
    counts[sound]++;

    // A voice with no pending countdown and either no sound or state 0 is free; otherwise the
    // lowest score marks the cheapest voice to steal.
    int free_voice = -1, best = -1;
    float best_score = 0;
    for (int v = 0; v < AUDIO_VOICES; v++) {
        if (play_queued[v]) continue;
        // Loops may only take the first AUDIO_LOOP_VOICES voices.
        if (loop && v >= AUDIO_LOOP_VOICES) continue;
        const Voice &voice = audio_voices[v];
        int state = voice.state.load(std::memory_order_relaxed);
        int s = voice.sound.load(std::memory_order_relaxed);
        int changed = voice.recently_changed.load(std::memory_order_relaxed);
        if (changed == 0 && (s < 0 || state == 0)) {
            free_voice = v;  // the last free voice of the pass wins
            continue;
        }
        // Once a free voice is found nothing else is scored; only one-shots (state 1) and recently
        // changed voices are candidates, so scheduled voices and loops are never stolen.
        if (free_voice >= 0 || (state != 0 && state != 1)) continue;  // scheduled and loops stay
        float score;
        // A voice changed in the last blocks scores half its remaining count, 5 just after a stop,
        // so it is taken last and its tail or volume ramp can finish.
        if (changed > 0) {
            score = (float)changed * 0.5f;
        } else if (s < 0) {
            score = 0;
        } else {
            // Quiet, much repeated, long-running and nearly finished voices score lowest. Example:
            // volume 0.5, its sound in 3 voices counting the new play (2 / 9.1 ≈ 0.22), played 0.5
            // s with a quarter left ((0.5 + 0.25) * 0.5 = 0.375): about 1.1.
            score = voice.volume.load(std::memory_order_relaxed);
            int n = s < AUDIO_SLOTS ? counts[s] : 0;
            if (n >= 1) score += 2.0f / ((float)(n * n) + 0.1f);
            // Falls below zero after a second of play; only the upper end is capped.
            float played = 1.0f - (float)voice.frames_played.load(std::memory_order_relaxed) / (float)output_rate;
            int frames = s < AUDIO_SLOTS ? sound_slots[s].frames : 0;
            float left = frames > 0 ? 1.0f - (float)(voice.position.load(std::memory_order_relaxed) / frames) : 0;
            score += (fminf(1.0f, played) + left) * 0.5f;
        }
        if (best < 0 || score < best_score) {
            best = v;
            best_score = score;
        }
    }
    int chosen = free_voice >= 0 ? free_voice : best;
    if (chosen < 0) return -1;

    // The command and the play_queued mark go in under the same lock that audio_mix holds while
    // applying, so a play is never applied before its mark is set.
    util_mutex_lock(&queue_mutex);
    int count = audio_command_count.load(std::memory_order_relaxed);
    if (count >= QUEUE_LIMIT_CHANGES) {
        util_mutex_unlock(&queue_mutex);
        return -1;
    }
    AudioCommand &c = audio_command_queue[count];
    // A loop ignores start_time; a one-shot with start_time of 0 or more waits for that sample
    // time.
    c.code = loop ? AUDIO_PLAY_LOOP : start_time >= 0 ? AUDIO_PLAY_AT : AUDIO_PLAY_NOW;
    c.voice = chosen;
    c.value = volume;
    c.pitch = pitch;
    c.sound = sound;
    c.start_time = start_time >= 0 ? start_time : -1;
    audio_command_count.store(count + 1, std::memory_order_relaxed);
    play_queued[chosen] = 1;
    util_mutex_unlock(&queue_mutex);
    return chosen;
}

// Effects obey sound_on and music obeys music_on; music can be scheduled at a sample time taken
// from audio_sample_time.
int audio_play(int sound, float volume, float pitch) {
    if (!sound_on) return -1;
    return audio_play_voice(sound, 0, -1, volume, pitch);
}

int audio_play_loop(int sound, float volume, float pitch) {
    if (!sound_on) return -1;
    return audio_play_voice(sound, 1, -1, volume, pitch);
}

int audio_play_music(int sound, int64_t start_time, float volume, float pitch) {
    if (!music_on) return -1;
    return audio_play_voice(sound, 0, start_time, volume, pitch);
}

// Commands are dropped without notice when the mixer is not ready or the queue is full for their
// kind.
void audio_push_command(int code, int voice, int sound, float value) {
    if (!mixer_ready) return;
    util_mutex_lock(&queue_mutex);
    int count = audio_command_count.load(std::memory_order_relaxed);
    if (count < (code == AUDIO_STOP ? QUEUE_LIMIT_STOPS : QUEUE_LIMIT_CHANGES)) {
        // Fields in the order audio_play_voice fills them: code, voice, value, pitch, sound,
        // start_time.
        audio_command_queue[count] = {code, voice, value, -1, sound, -1};
        audio_command_count.store(count + 1, std::memory_order_relaxed);
    }
    util_mutex_unlock(&queue_mutex);
}

void audio_stop_voice(int voice) {
    if (valid_voice(voice)) audio_push_command(AUDIO_STOP, voice, -1, -1);
}

// A loop whose play is still queued is not yet state 3, so it is not stopped here.
void audio_stop_loops() {
    for (int v = 0; v < AUDIO_VOICES; v++)
        if (audio_voices[v].state.load(std::memory_order_relaxed) == 3) audio_stop_voice(v);
}

// The volume is a target that the next block ramps to.
void audio_set_voice_volume(int voice, float volume) {
    if (valid_voice(voice) && std::isfinite(volume)) audio_push_command(AUDIO_SET_VOLUME, voice, -1, volume);
}

void audio_set_voice_pitch(int voice, float pitch) {
    if (valid_voice(voice) && std::isfinite(pitch)) audio_push_command(AUDIO_SET_PITCH, voice, -1, pitch);
}

// The cut-off sound fades out over about a millisecond so that stops and steals do not click.
static void start_tail(Voice &voice) {
    voice.tail_sound = voice.sound.load(std::memory_order_relaxed);
    voice.tail_position = voice.position.load(std::memory_order_relaxed);
    voice.tail_pitch = voice.pitch;
    voice.tail_volume = voice.volume.load(std::memory_order_relaxed);
}

// Only raises the countdown, so a volume change right after a stop keeps the stop's 10 blocks.
static void raise_changed(Voice &voice, int at_least) {
    if (voice.recently_changed.load(std::memory_order_relaxed) < at_least) voice.recently_changed = at_least;
}

// Runs inside audio_mix under the queue lock, in queue order, so a play followed by a stop of the
// same voice ends stopped.
static void apply_command(const AudioCommand &c) {
    if (!valid_voice(c.voice)) return;
    Voice &voice = audio_voices[c.voice];
    int state = voice.state.load(std::memory_order_relaxed);
    switch (c.code) {
    case AUDIO_PLAY_NOW:
    case AUDIO_PLAY_AT:
    case AUDIO_PLAY_LOOP:
        // A sounding voice that is taken fades its old sound out as a tail, while the new sound
        // starts at frame 0 at its given volume with no ramp.
        if (voice.sound.load(std::memory_order_relaxed) >= 0 && (state == 1 || state == 3)) start_tail(voice);
        voice.start_time = c.start_time;
        voice.sound = c.sound;
        voice.volume = c.value;
        voice.target_volume = c.value;
        voice.pitch = c.pitch;
        voice.position = 0;
        voice.frames_played = 0;
        voice.recently_changed = 0;
        // The state is derived from the command code; mix_voice reads 2 as waiting for start_time
        // and 3 as a loop.
        voice.state = c.code + 1;
        play_queued[c.voice] = 0;
        break;
    case AUDIO_STOP:
        if (voice.sound.load(std::memory_order_relaxed) >= 0) start_tail(voice);
        voice.state = 0;
        voice.sound = -1;
        // For ten blocks the voice is neither free nor cheap to steal, while its tail fades.
        raise_changed(voice, 10);
        break;
    case AUDIO_SET_VOLUME:
        // Only a real change raises the countdown.
        if (c.value != voice.target_volume) raise_changed(voice, 2);
        voice.target_volume = c.value;
        break;
    case AUDIO_SET_PITCH:
        if (c.value != voice.pitch) raise_changed(voice, 3);
        voice.pitch = c.value;
        break;
    }
}

static void free_voice(Voice &voice) {
    // Leaves recently_changed as it is, so a stopped voice keeps its countdown.
    voice.state = 0;
    voice.sound = -1;
}

// Linear interpolation with both indexes wrapped, as loops and tails read.
static inline float wrapped_sample(const float *samples, int frames, double &position) {
    // fmod brings the position into [0, frames): with 1000 frames, 1003.5 becomes 3.5 and -2
    // becomes 998.
    if (position >= frames || position < 0) {
        position = fmod(position, (double)frames);
        if (position < 0) position += frames;
    }
    int i0 = (int)position;
    if (i0 >= frames) i0 = frames - 1;
    // Past the last frame the interpolation reads frame 0, so a loop joins its end to its start.
    int i1 = i0 + 1 < frames ? i0 + 1 : 0;
    float f = (float)(position - i0);
    return samples[i0] + (samples[i1] - samples[i0]) * f;
}

// Returns 1 when the voice reached the mixing loop.
static int mix_voice(Voice &voice, float *buffer, int n, int64_t clock) {
    int state = voice.state.load(std::memory_order_relaxed);
    if (state < 1 || state > 3) return 0;
    int offset = 0;
    // Example with clock 1000 and n 256: start 1300 waits, start 1100 begins 100 samples into this
    // block, start 900 is dropped.
    if (state == 2) {
        if (voice.start_time >= clock + n) return 0;
        int64_t at = voice.start_time - clock;
        if (at < 0) {  // its moment has passed: dropped without sound
            free_voice(voice);
            return 0;
        }
        offset = (int)at;
        state = 1;
        voice.state = 1;
    }
    int sound = voice.sound.load(std::memory_order_relaxed);
    // A sound at or past sound_slot_count frees the voice and clears its countdown, so the next
    // play may take it at once.
    if (sound < 0 || sound >= sound_slot_count.load(std::memory_order_relaxed)) {
        free_voice(voice);
        voice.recently_changed = 0;
        return 0;
    }
    // Counted before the loaded check, so a voice on an unloaded slot still ages for scoring.
    voice.frames_played.fetch_add(n - offset, std::memory_order_relaxed);
    const SoundSlot &slot = sound_slots[sound];
    if (!slot.loaded) return 0;

    // Source frames per output sample: pitch 1 with a 22050 Hz sound on a 44100 Hz output steps
    // 0.5.
    double step = (double)voice.pitch * slot.sample_rate / output_rate;
    float volume = voice.volume.load(std::memory_order_relaxed);
    // The volume moves linearly to target_volume across the block: from 1 to 0 over 256 samples it
    // falls by 1/256 each sample.
    float increment = (voice.target_volume - volume) / (float)n;
    double position = voice.position.load(std::memory_order_relaxed);
    const float *samples = slot.samples;
    int frames = slot.frames;
    if (state == 1) {
        // Ending three frames short keeps i0 + 1 inside the samples.
        double end = frames - 3;  // the last three source frames never sound
        for (int i = offset; i < n; i++) {
            if (position >= end || position < 0) {
                free_voice(voice);
                break;
            }
            int i0 = (int)position;
            float f = (float)(position - i0);
            buffer[i] += (samples[i0] + (samples[i0 + 1] - samples[i0]) * f) * volume;
            volume += increment;
            position += step;
        }
    } else if (frames > 0) {
        for (int i = offset; i < n; i++) {
            buffer[i] += wrapped_sample(samples, frames, position) * volume;
            volume += increment;
            position += step;
        }
    }
    voice.volume.store(volume, std::memory_order_relaxed);
    voice.position.store(position, std::memory_order_relaxed);
    return 1;
}

// Returns 1 while a tail sounds; the tail keeps its own sound, position, pitch and volume, so the
// voice can play a new sound meanwhile.
static int mix_tail(Voice &voice, float *buffer, int n) {
    int sound = voice.tail_sound;
    if (sound < 0 || sound >= sound_slot_count.load(std::memory_order_relaxed)) return 0;
    const SoundSlot &slot = sound_slots[sound];
    if (!slot.loaded || slot.frames <= 0) {
        voice.tail_sound = -1;
        return 0;
    }
    double step = (double)voice.tail_pitch * slot.sample_rate / output_rate;
    double position = voice.tail_position;
    float volume = voice.tail_volume;
    for (int i = 0; i < n; i++) {
        buffer[i] += wrapped_sample(slot.samples, slot.frames, position) * volume;
        position += step;
        // At 48000 the volume falls by a factor of e every 48 samples, so a tail from volume 1
        // ends after about 332 samples, near 7 ms.
        volume *= tail_decay;
    }
    voice.tail_position = position;
    voice.tail_volume = volume;
    // Written as a negated comparison so a NaN volume also ends the tail.
    if (!(volume >= 0.001f)) voice.tail_sound = -1;
    return 1;
}

static void limit(float *buffer, int n) {
    // A non-finite envelope, gain or delayed sample resets the limiter to an empty delay line and
    // full gain.
    bool broken = !std::isfinite(audio_limiter_envelope) || !std::isfinite(audio_limiter_gain);
    for (int i = 0; i < delay_length && !broken; i++) broken = !std::isfinite(delay_line[i]);
    if (broken) {
        audio_limiter_envelope = 0;
        audio_limiter_gain = 1;
        limiter_hold = 0;
        memset(delay_line, 0, sizeof(float) * (size_t)delay_length);
    }
    float envelope = audio_limiter_envelope, gain = audio_limiter_gain;
    int hold = limiter_hold, w = delay_write, r = delay_read;
    for (int i = 0; i < n; i++) {
        float x = buffer[i];
        if (!std::isfinite(x)) x = 0;  // an overflowing mix must not poison the limiter
        float a = fabsf(x);
        if (a > envelope) {
            envelope = a;
            hold = limiter_hold_samples;
        } else if (hold > 0) {
            hold--;
        } else {
            envelope = envelope * release_coef + a * (1 - release_coef);
        }
        // Example: an envelope of 1.7 draws the gain toward 0.5 with the 8 ms constant; at or
        // below LIMIT the gain climbs back toward 1 with the 0.2 s constant.
        if (envelope > LIMIT) gain = gain * attack_coef + (LIMIT / envelope) * (1 - attack_coef);
        else gain = gain * recover_coef + (1 - recover_coef);
        delay_line[w] = x;
        float y = gain * delay_line[r];
        if (++w == delay_length) w = 0;
        if (++r == delay_length) r = 0;
        // Clamped to ±1, for peaks the gain has not yet fallen far enough to catch.
        buffer[i] = y > 1 ? 1 : y < -1 ? -1 : y;
    }
    audio_limiter_envelope = envelope;
    audio_limiter_gain = gain;
    limiter_hold = hold;
    delay_write = w;
    delay_read = r;
}

// Expects n floats in buffer; when the mixer is not ready the buffer is left untouched.
void audio_mix(float *buffer, int n) {
    if (!mixer_ready || n <= 0) return;
    // The lock is only taken when commands wait; the count is read again under it.
    if (audio_command_count.load(std::memory_order_relaxed) != 0) {
        util_mutex_lock(&queue_mutex);
        int count = audio_command_count.load(std::memory_order_relaxed);
        for (int i = 0; i < count; i++) apply_command(audio_command_queue[i]);
        audio_command_count.store(0, std::memory_order_relaxed);
        util_mutex_unlock(&queue_mutex);
    }
    memset(buffer, 0, sizeof(float) * (size_t)n);
    int64_t clock = sample_clock.load(std::memory_order_relaxed);
    int sounded = 0;
    for (Voice &voice : audio_voices) {
        int changed = voice.recently_changed.load(std::memory_order_relaxed);
        // Countdowns fall once per block, whatever its length.
        if (changed > 0) voice.recently_changed.store(changed - 1, std::memory_order_relaxed);
        sounded |= mix_voice(voice, buffer, n, clock);
    }
    for (Voice &voice : audio_voices) sounded |= mix_tail(voice, buffer, n);
    // The clock advances by n even when nothing sounded.
    sample_clock.store(clock + n, std::memory_order_relaxed);
    // Silent blocks skip the limiter, leaving envelope, gain and delay line as they were.
    if (sounded) limit(buffer, n);
}

void audio_convert(const float *in, int16_t *out, int frames) {
    for (int i = 0; i < frames; i++) {
        float x = in[i];
        if (!(x > -1)) x = x < 0 ? -1 : 0;  // NaN gives silence
        else if (x > 1) x = 1;
        // Scaled by 32767, so -1 gives -32767 and the full range stays symmetric.
        out[i] = (int16_t)(x * 32767.0f);
    }
}

// Output ----------------------------------------------------------------------------------------

static int open_platform_output(int rate, int frames, void (*fill)(int16_t *, int)) {
    return ios_audio_output_open(rate, frames, fill);
}
// A replaceable function pointer: audio_output_thread opens the device only through it.
AudioOutputOpen audio_output_open = open_platform_output;

static std::thread output_thread;
static std::mutex ready_mutex;
static std::condition_variable ready_signal;
static bool ready;
static std::atomic<uint8_t> output_running;
static std::atomic<uint8_t> output_opened;
static float *mix_buffers[2];
static int mix_capacity;
static int mix_next;

// Called from the output callback with the device's frame count, and twice from
// audio_output_thread before the device runs.
void audio_fill_buffer(int16_t *out, int frames) {
    if (frames <= 0) return;
    if (mix_capacity < frames) {
        // Only when the device asks for more than before; both start silent.
        for (float *&b : mix_buffers) {
            free(b);
            b = (float *)calloc((size_t)frames, sizeof(float));
        }
        // When either allocation fails the capacity stays 0, this block is silent and the next
        // call tries again.
        mix_capacity = mix_buffers[0] && mix_buffers[1] ? frames : 0;
        if (!mix_capacity) {
            memset(out, 0, sizeof(int16_t) * (size_t)frames);
            return;
        }
    }
    // Output runs one buffer behind the mix.
    audio_convert(mix_buffers[mix_next], out, frames);
    // The other buffer is mixed now and converted on the next call.
    mix_next ^= 1;
    audio_mix(mix_buffers[mix_next], frames);
}

// Opens the output and starts the mixer, then lets start-up go on whatever happened: without an
// output the mixer stays uninitialised, plays return -1 and the game runs silent.
static void audio_output_thread() {
    int opened = audio_output_open(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES, audio_fill_buffer);
    if (opened) {
        mix_capacity = 0;
        mix_next = 0;
        // The device is still paused, so the callback cannot race these.
        int16_t discard[AUDIO_BUFFER_FRAMES];
        // Two calls size both mix buffers for the device before its callback can run, leaving
        // mix_next back at 0.
        audio_fill_buffer(discard, AUDIO_BUFFER_FRAMES);
        audio_fill_buffer(discard, AUDIO_BUFFER_FRAMES);
        // Started with the rate the output was opened with.
        audio_mixer_start(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES);
        output_opened = 1;
        output_running = 1;
        // Unpaused only after the mixer and both flags are set.
        ios_audio_output_pause(0);
    } else {
        fprintf(stderr, "blorvex: no audio output, running silent\n");
    }
    // Reached on both paths, so the waiting audio_start_output always wakes.
    std::lock_guard<std::mutex> lock(ready_mutex);
    ready = true;
    ready_signal.notify_all();
}

int audio_output_running() { return output_running.load(); }

void audio_start_output() {
    // Does nothing while an output runs.
    if (output_running) return;
    if (output_thread.joinable()) output_thread.join();  // it ends right after its handshake
    output_running = 0;
    output_opened = 0;
    ready = false;
    try {
        output_thread = std::thread(audio_output_thread);
    } catch (const std::system_error &) {
        // No thread to be had (a thread or memory limit): the output is opened here instead.
        audio_output_thread();
        return;
    }
    {
        std::unique_lock<std::mutex> lock(ready_mutex);
        // Blocks until the thread has opened the output or given up.
        ready_signal.wait(lock, [] { return ready; });
    }
    // It ends right after its handshake. Joined now, it is not left joinable for an exit (a
    // start-up that fails) to abort on.
    output_thread.join();
}

void audio_stop_output() {
    if (output_thread.joinable()) output_thread.join();
    if (output_opened) ios_audio_output_close();  // waits for a callback in progress
    output_opened = 0;
    output_running = 0;
    // Freed after the device is closed, so the callback no longer reads them.
    for (float *&b : mix_buffers) {
        free(b);
        b = nullptr;
    }
    mix_capacity = 0;
    // Also without an output: the loaded samples are freed either way.
    audio_mixer_free();
}

void audio_pause_output() {
    // Both pause and resume do nothing without a running output.
    if (output_running) ios_audio_output_pause(1);
}

void audio_resume_output() {
    if (!output_running) return;
    ios_audio_output_pause(0);
    audio_update_fade();
}

// WAV files -------------------------------------------------------------------------------------

static uint32_t read_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t read_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Returns 1 with a loaded mono slot, or 0 with the slot emptied; samples the slot held before are
// freed either way.
int audio_parse_wav(const uint8_t *data, size_t length, SoundSlot *slot) {
    slot->loaded = 0;
    free(slot->samples);
    slot->samples = nullptr;
    slot->frames = 0;
    if (length < 36 || memcmp(data, "RIFF", 4) || memcmp(data + 8, "WAVE", 4) || memcmp(data + 12, "fmt ", 4))
        return 0;
    // The data chunk must follow the format chunk directly; nothing else is searched.
    size_t at = read_u32(data + 16) <= 16 ? 36 : 38;
    // The fmt chunk's size sits at 16: 16 or less puts the data chunk at 36, anything larger at
    // 38, as an 18-byte fmt chunk does; a 40-byte fmt chunk thus fails the "data" check.
    if (length < at + 8 || memcmp(data + at, "data", 4)) return 0;
    size_t size = read_u32(data + at + 4);
    // Canonical header offsets: format tag at 20, channels at 22, rate at 24, bits per sample at
    // 34.
    slot->channels = read_u16(data + 22);
    slot->sample_rate = (int32_t)read_u32(data + 24);
    if (size > length - (at + 8)) return 0;  // a chunk reaching past the file is refused
    if (read_u16(data + 20) != 1 || read_u16(data + 34) != 16) return 0;  // 16-bit PCM only
    if (slot->channels != 1 && slot->channels != 2) return 0;
    // A rate near 0 would step through the samples so slowly that a one-shot never ends.
    if (slot->sample_rate < AUDIO_WAV_MIN_RATE || slot->sample_rate > AUDIO_WAV_MAX_RATE) return 0;
    const uint8_t *p = data + at + 8;
    int channels = slot->channels;
    // Example: a 1000-byte stereo chunk gives 250 frames; a trailing odd byte is ignored.
    size_t frames = size / (2 * (size_t)channels);
    float *samples = frames ? (float *)malloc(frames * sizeof(float)) : nullptr;
    if (frames && !samples) return 0;
    for (size_t i = 0; i < frames; i++) {
        if (channels == 1) {
            samples[i] = (float)(int16_t)read_u16(p + 2 * i) / 32768.0f;
        } else {
            float left = (float)(int16_t)read_u16(p + 4 * i), right = (float)(int16_t)read_u16(p + 4 * i + 2);
            // Stereo is averaged to mono, so the mixer only ever reads one channel.
            samples[i] = (left + right) * 0.5f / 32768.0f;
        }
    }
    slot->samples = samples;
    slot->frames = (int32_t)frames;
    slot->channels = 1;
    slot->loaded = 1;
    return 1;
}

// Each call takes the next slot even when the file is missing or refused, so sound numbers follow
// call order; such a slot stays unloaded and never plays.
void audio_load_wav(int sound_id, const char *path) {
    (void)sound_id;  // names the file's role only: the slot is always the next one
    int index = sound_slot_count.load();
    if (index >= AUDIO_SLOTS) return;
    SoundSlot &slot = sound_slots[index];
    free_slot(slot);
    slot.name = path;
    sound_slot_count = index + 1;
    size_t length = 0;
    uint8_t *data = util_read_file(ios_bundle_path(path), &length);
    if (!data) return;
    if (!audio_parse_wav(data, length, &slot)) fprintf(stderr, "blorvex: sound %s refused\n", path);
    free(data);
}

// Fade state is reset before the output starts.
void audio_init() {
    audio_fade_reset();
    audio_start_output();
}

void audio_shutdown() { audio_stop_output(); }
