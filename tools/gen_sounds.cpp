// Synthesises the game's sounds and music parts into OUTPUT_ASSETS/sounds/: 16-bit mono PCM at
// 44,100 Hz with the plain 44-byte header. Deterministic: no clock, no system random numbers.
// The music parts are exact whole numbers of bars at 135 beats a minute (19,600 samples a beat),
// so each lasts exactly the interval after which the sequencer starts the next one; every note
// has faded out by the part's end so that parts join without a click.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "engine/audio.h"
#include "engine/audio_music.h"

namespace {

// Sample rate in samples per second; every time in seconds becomes a sample index by multiplying
// by RATE and rounding, so 0.26 s is sample 11466.
const int RATE = 44100;
// TAU is two pi; it appears in the sine table and in the filter coefficients of the form exp(-TAU
// * f / RATE).
const double TAU = 6.283185307179586;

// One channel of float samples, meant to lie within -1..1 after normalising; write_wav clamps
// anything outside that range.
typedef std::vector<float> Sound;

// Sine from a table: the music alone needs tens of millions of samples.
float sine_table[4097];
// Must run before any call to sine(), which main ensures; the 4097th entry lets sine() read index
// i + 1 when i is 4095, and that entry is sin(2π), about 0, so the table wraps smoothly.
void init_sine() {
    for (int i = 0; i <= 4096; i++) sine_table[i] = (float)sin(TAU * i / 4096);
}
// Keeps the fractional part of the phase and linearly interpolates between table entries. For
// example, phase 1.25 gives p 0.25, x 1024, f 0, and so sine_table[1024] = sin(π/2) = 1; floor
// keeps negative phases in 0..1 as well.
inline float sine(double phase) {  // phase in cycles
    double p = phase - floor(phase);
    double x = p * 4096;
    int i = (int)x;
    float f = (float)(x - i);
    return sine_table[i] + (sine_table[i + 1] - sine_table[i]) * f;
}

// Shared generator state; add_hiss reloads it from the hiss's seed, so each hiss gets the same
// noise whatever else was made before it.
uint32_t noise_state = 1;
// One linear congruential step; reading the state as a signed 32-bit value and dividing by 2^31
// maps it into -1..1.
inline float noise() {
    noise_state = noise_state * 1664525u + 1013904223u;
    return (float)(int32_t)noise_state / 2147483648.0f;
}

// Waveform shapes for add_note; the FM path ignores this choice.
enum Wave { SINE, TRIANGLE, SQUARE, SAW, PLUCK, SOFT_SQUARE };

inline float wave(Wave w, double phase) {
    double p = phase - floor(phase);
    switch (w) {
    case SINE: return sine(phase);
    case TRIANGLE: return (float)(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
    case SQUARE: return p < 0.5 ? 1.0f : -1.0f;
    case SAW: return (float)(2 * p - 1);
    case PLUCK: return sine(phase) * 0.8f + sine(2 * phase) * 0.25f + sine(3 * phase) * 0.08f;
    case SOFT_SQUARE: return sine(phase) + sine(3 * phase) / 3 + sine(5 * phase) / 5;
    }
    // Reached only for a value outside the enum.
    return 0;
}

// One note: pitch glides exponentially from f0 to f1 over the note; the level rises over attack,
// falls exponentially with the decay time (0 holds it) and reaches exactly 0 at the note's end
// through a linear release.
struct Note {
    // Both are in seconds from the buffer's start; length includes the release.
    double start = 0, length = 0.1;
    double f0 = 440, f1 = 0;  // f1 0: no glide
    // Peak level before normalising; it multiplies the envelope.
    float amp = 0.5f;
    Wave wave = SINE;
    // Seconds each; attack 0 skips the rise, because t < 0 never holds.
    double attack = 0.002, decay = 0, release = 0.01;
    // vibrato_rate is in Hz; depth 0 turns vibrato off.
    double vibrato_rate = 0, vibrato_depth = 0;  // depth as a fraction of the pitch
    // fm_ratio sets the modulator pitch as a multiple of the note's pitch; a positive fm_index
    // switches the note to a sine carrier and ignores wave.
    double fm_ratio = 0, fm_index = 0;           // frequency modulation, falls with the level
};

// Adds into out rather than overwriting, so notes and hisses overlap freely; a note that starts
// after the buffer's end has a negative count and adds nothing.
void add_note(Sound &out, const Note &n) {
    // A negative start is moved to sample 0, and the note still plays from its own time 0.
    int first = (int)lround(n.start * RATE);
    int count = (int)lround(n.length * RATE);
    if (first < 0) first = 0;
    // A note running past the end is shortened, so that it still fades out before the end.
    double length = n.length;
    // Example: a 0.2 s buffer holds 8820 samples. A note at 0.15 s lasting 0.1 s needs samples
    // 6615..11024, so count drops to 2205 and length to 0.05 s. The release then counts down to
    // the buffer's end.
    if (first + count > (int)out.size()) {
        count = (int)out.size() - first;
        length = (double)count / RATE;
    }
    double f1 = n.f1 > 0 ? n.f1 : n.f0;
    // With f = f0 * exp(ratio * t / n.length), the pitch is f0 at t 0 and f1 at t n.length. A
    // 140→55 Hz glide over 0.2 s is about 87.7 Hz at 0.1 s. A shortened note therefore stops
    // partway through its glide.
    double ratio = log(f1 / n.f0);
    // Phase is accumulated in cycles rather than computed from t, so a changing pitch never makes
    // the waveform jump.
    double phase = 0, mod_phase = 0;
    for (int i = 0; i < count; i++) {
        double t = (double)i / RATE;
        // Time left after this sample; fmax keeps it from going negative through rounding.
        double left = fmax(0.0, length - (double)(i + 1) / RATE);
        // Linear rise from 0 to 1 over the attack, then held at 1.
        double env = t < n.attack ? t / n.attack : 1.0;
        if (n.decay > 0) env *= exp(-t / n.decay);
        // Within the last release seconds the level is scaled by a ramp falling to 0.
        if (left < n.release) env *= left / n.release;
        double f = n.f0 * exp(ratio * t / n.length);
        // Depth is a fraction of the pitch: 0.04 swings the pitch by ±4 % at vibrato_rate cycles a
        // second.
        if (n.vibrato_depth > 0) f *= 1 + n.vibrato_depth * sine(n.vibrato_rate * t);
        float s;
        if (n.fm_index > 0) {
            // The modulator runs at f * fm_ratio (2093 Hz × 1.4 ≈ 2930 Hz for the bell). Its depth
            // is scaled by env, so the tone dulls as the note fades.
            s = sine(phase + n.fm_index * env * sine(mod_phase));
            mod_phase += f * n.fm_ratio / RATE;
        } else {
            s = wave(n.wave, phase);
        }
        out[first + i] += (float)(s * env * n.amp);
        // The phase advances after the sample is written, so the first sample is always at phase
        // 0.
        phase += f / RATE;
    }
}

// Noise through one-pole low- and high-pass filters whose low-pass cut-off glides.
struct Hiss {
    // Seconds, as in Note.
    double start = 0, length = 0.05;
    float amp = 0.3f;
    double attack = 0.001, decay = 0.02, release = 0.005;
    // The cut-off glides exponentially over the hiss's length, just as a Note's pitch glides.
    double low_from = 8000, low_to = 0;  // Hz; low_to 0 keeps low_from
    double high = 0;                     // Hz, 0 none
    double flutter = 0;                  // amplitude wobble in Hz, for scrapes
    // Loaded into noise_state when the hiss starts.
    uint32_t seed = 1;
};

// Unlike add_note, this does not move a negative start to 0, so callers pass starts of 0 or more.
void add_hiss(Sound &out, const Hiss &h) {
    noise_state = h.seed;
    int first = (int)lround(h.start * RATE);
    int count = (int)lround(h.length * RATE);
    double length = h.length;
    if (first + count > (int)out.size()) {
        count = (int)out.size() - first;
        length = (double)count / RATE;
    }
    double low_to = h.low_to > 0 ? h.low_to : h.low_from;
    double lp = 0, hp_in = 0, hp = 0;
    // Coefficient of the one-pole high-pass; it is 0 when high is 0, and the filter step is then
    // skipped.
    double hp_a = h.high > 0 ? exp(-TAU * h.high / RATE) : 0;
    for (int i = 0; i < count; i++) {
        double t = (double)i / RATE;
        double left = fmax(0.0, length - (double)(i + 1) / RATE);
        double env = t < h.attack ? t / h.attack : 1.0;
        if (h.decay > 0) env *= exp(-t / h.decay);
        if (left < h.release) env *= left / h.release;
        // Scales the level between 0.1 and 1.0 at the flutter rate, whose phase is itself bent by
        // a slow 7.3 Hz sine, so the scrape never repeats evenly.
        if (h.flutter > 0) env *= 0.55 + 0.45 * sine(h.flutter * t + 0.37 * sine(7.3 * t));
        double cutoff = h.low_from * exp(log(low_to / h.low_from) * t / h.length);
        // One-pole low-pass coefficient: 8000 Hz gives 1 - exp(-1.14) ≈ 0.68, while lower cut-offs
        // give smaller steps and duller noise.
        double a = 1 - exp(-TAU * cutoff / RATE);
        // The filter state moves a fraction a of the way toward each new noise value.
        lp += a * (noise() - lp);
        double x = lp;
        if (h.high > 0) {
            // High-pass step y = a * (y + x - previous x), which removes content below the high
            // frequency.
            hp = hp_a * (hp + x - hp_in);
            hp_in = x;
            x = hp;
        }
        out[first + i] += (float)(x * env * h.amp);
    }
}

// Silent buffer; in every effect it fixes the final length, and notes running past it are cut
// short.
Sound blank(double seconds) { return Sound((size_t)lround(seconds * RATE), 0.0f); }

// Brings the loudest sample to peak; one-shots also get a short fade so they end in silence.
void finish(Sound &s, float peak, bool fade_end = true) {
    // Finds the largest magnitude so the gain maps it exactly to peak.
    float max = 0;
    for (float x : s) max = fmaxf(max, fabsf(x));
    // A silent buffer is left alone, which avoids dividing by zero.
    if (max > 0) {
        float g = peak / max;
        for (float &x : s) x *= g;
    }
    if (fade_end) {
        // Fades over the last 220 samples (5 ms), or over the whole sound if it is shorter.
        int n = (int)s.size() < 220 ? (int)s.size() : 220;
        // The last sample is multiplied by 0/n and the one n samples back by (n-1)/n, a linear
        // ramp to silence.
        for (int i = 0; i < n; i++) s[s.size() - 1 - i] *= (float)i / n;
    }
}

// MIDI note to Hz: 69 is 440 Hz and each step is a factor of 2^(1/12), so 60 ≈ 261.6 Hz and 84 ≈
// 1046.5 Hz.
double midi(double m) { return 440.0 * pow(2.0, (m - 69) / 12); }

// Fills a Note in one call; vibrato and FM keep their defaults of off unless set afterwards.
Note tone(double start, double length, double f0, double f1, float amp, Wave w, double decay,
          double attack = 0.002, double release = 0.01) {
    Note n;
    n.start = start, n.length = length, n.f0 = f0, n.f1 = f1, n.amp = amp, n.wave = w;
    n.decay = decay, n.attack = attack, n.release = release;
    return n;
}

// As with tone(), attack, release and flutter keep their Hiss defaults unless set afterwards, as
// several effects do.
Hiss hiss(double start, double length, float amp, double decay, double low, double low_to, double high,
          uint32_t seed) {
    Hiss h;
    h.start = start, h.length = length, h.amp = amp, h.decay = decay;
    h.low_from = low, h.low_to = low_to, h.high = high, h.seed = seed;
    return h;
}

// Effects --------------------------------------------------------------------------------------

Sound click(double length, double freq, uint32_t seed, double decay = 0.006) {
    Sound s = blank(length);
    // The noise burst decays at 0.6 × the tone's decay, so the tick dies before the tone.
    add_hiss(s, hiss(0, length, 0.6f, decay * 0.6, 9000, 0, 1500, seed));
    // The tone falls to 80 % of freq over the click.
    add_note(s, tone(0, length, freq, freq * 0.8, 0.5f, SINE, decay, 0.0005));
    finish(s, 0.7f);
    return s;
}

// Any id without a case returns an empty Sound, which main reports as an error.
Sound sound_effect(int id) {
    Sound s;
    switch (id) {
    case SOUND_DISK_INSERT:
        s = blank(0.5);
        { Hiss h = hiss(0, 0.26, 0.25f, 0, 700, 1400, 80, 11); h.attack = 0.12; h.release = 0.04; add_hiss(s, h); }
        add_hiss(s, hiss(0.26, 0.03, 0.6f, 0.005, 6000, 0, 800, 12));
        // The thud starts with the short click hiss at 0.26 s, after the 0.26 s slide.
        add_note(s, tone(0.26, 0.2, 140, 55, 0.9f, SINE, 0.05));
        add_hiss(s, hiss(0.40, 0.03, 0.35f, 0.004, 7000, 0, 1500, 13));
        finish(s, 0.75f);
        break;
    case SOUND_DISK_EJECT:
        s = blank(0.45);
        add_hiss(s, hiss(0, 0.03, 0.5f, 0.004, 7000, 0, 1500, 21));
        add_note(s, tone(0.02, 0.16, 110, 70, 0.7f, SINE, 0.04));
        { Hiss h = hiss(0.06, 0.36, 0.22f, 0, 1500, 500, 80, 22); h.attack = 0.02; h.release = 0.15; add_hiss(s, h); }
        add_note(s, tone(0.08, 0.3, 420, 160, 0.15f, TRIANGLE, 0.12));
        finish(s, 0.7f);
        break;
    case SOUND_SNUS_OPEN:
        s = blank(0.2);
        add_note(s, tone(0, 0.12, 280, 950, 0.8f, SINE, 0.04, 0.002, 0.02));
        add_hiss(s, hiss(0, 0.02, 0.3f, 0.003, 8000, 0, 2000, 31));
        finish(s, 0.7f);
        break;
    case SOUND_SNUS_CLOSE:
        s = blank(0.2);
        add_note(s, tone(0, 0.12, 900, 260, 0.7f, SINE, 0.04, 0.002, 0.02));
        add_note(s, tone(0.05, 0.12, 110, 70, 0.6f, SINE, 0.03));
        add_hiss(s, hiss(0.05, 0.02, 0.3f, 0.003, 5000, 0, 800, 41));
        finish(s, 0.7f);
        break;
    case SOUND_SCREENSHOT_DONE:  // plop
        s = blank(0.16);
        add_note(s, tone(0, 0.14, 950, 230, 0.9f, SINE, 0.045, 0.001, 0.02));
        finish(s, 0.7f);
        break;
    case SOUND_UI_BUTTON: s = click(0.05, 1900, 51); break;
    case SOUND_UI_BEEP:
        s = blank(0.16);
        add_note(s, tone(0, 0.15, 1318.5, 0, 0.6f, SOFT_SQUARE, 0, 0.004, 0.04));
        finish(s, 0.6f);
        break;
    case SOUND_ERROR:
        s = blank(0.46);
        add_note(s, tone(0, 0.19, 196, 0, 0.5f, SOFT_SQUARE, 0.4, 0.005, 0.03));
        // A copy 0.6 % sharp beats against the first note, about 1.2 Hz at 196 Hz, for a rough
        // buzz.
        add_note(s, tone(0, 0.19, 196 * 1.006, 0, 0.3f, SAW, 0.4, 0.005, 0.03));
        add_note(s, tone(0.22, 0.23, 147, 140, 0.5f, SOFT_SQUARE, 0.4, 0.005, 0.06));
        add_note(s, tone(0.22, 0.23, 147 * 1.006, 140, 0.3f, SAW, 0.4, 0.005, 0.06));
        finish(s, 0.7f);
        break;
    case SOUND_BLOCK_OPEN:  // flop
        s = blank(0.2);
        add_note(s, tone(0, 0.18, 170, 430, 0.8f, TRIANGLE, 0.06, 0.002, 0.03));
        add_note(s, tone(0, 0.1, 90, 0, 0.4f, SINE, 0.03));
        finish(s, 0.7f);
        break;
    case SOUND_BLOCK_CLOSE:
        s = blank(0.2);
        add_note(s, tone(0, 0.18, 430, 160, 0.8f, TRIANGLE, 0.06, 0.002, 0.03));
        add_note(s, tone(0.04, 0.1, 80, 0, 0.4f, SINE, 0.03));
        finish(s, 0.7f);
        break;
    case SOUND_THUMBSTICK:
        s = blank(0.09);
        add_note(s, tone(0, 0.08, 750, 320, 0.8f, SINE, 0.015, 0.0005));
        add_hiss(s, hiss(0, 0.02, 0.3f, 0.004, 3000, 0, 300, 71));
        finish(s, 0.7f);
        break;
    case SOUND_KEY1: s = click(0.045, 2400, 81, 0.005); break;
    case SOUND_KEY2: s = click(0.045, 2050, 82, 0.005); break;
    case SOUND_TICK:
        s = blank(0.03);
        add_note(s, tone(0, 0.03, 3300, 0, 0.9f, SINE, 0.004, 0.0003));
        add_hiss(s, hiss(0, 0.005, 0.2f, 0.001, 12000, 0, 4000, 91));
        finish(s, 0.65f);
        break;
    case SOUND_BLOCK_CREATE:  // two bubbles rising
        s = blank(0.26);
        add_note(s, tone(0, 0.1, 320, 780, 0.7f, SINE, 0.05, 0.002, 0.02));
        add_note(s, tone(0.08, 0.17, 520, 1300, 0.7f, SINE, 0.06, 0.002, 0.03));
        finish(s, 0.7f);
        break;
    case SOUND_BLOCK_TRASH:  // whoosh down into the bin
        s = blank(0.4);
        { Hiss h = hiss(0, 0.36, 0.6f, 0, 4500, 350, 100, 101); h.attack = 0.06; h.release = 0.15; add_hiss(s, h); }
        add_note(s, tone(0.02, 0.3, 420, 80, 0.35f, TRIANGLE, 0.12, 0.01, 0.05));
        finish(s, 0.7f);
        break;
    case SOUND_BLOCK_SELECT:
        s = blank(0.11);
        add_note(s, tone(0, 0.1, 990, 0, 0.5f, SOFT_SQUARE, 0.03, 0.001, 0.02));
        add_note(s, tone(0.025, 0.08, 1480, 0, 0.35f, SINE, 0.025, 0.001, 0.02));
        finish(s, 0.6f);
        break;
    case SOUND_CAMERA8:
        s = blank(0.22);
        add_hiss(s, hiss(0, 0.03, 0.7f, 0.006, 9000, 0, 1200, 111));
        add_note(s, tone(0, 0.05, 1400, 900, 0.3f, SINE, 0.01));
        add_hiss(s, hiss(0.09, 0.04, 0.6f, 0.008, 6000, 0, 900, 112));
        add_note(s, tone(0.09, 0.1, 700, 500, 0.3f, SINE, 0.02));
        finish(s, 0.7f);
        break;
    case SOUND_CAMERA4:
        s = blank(0.12);
        add_hiss(s, hiss(0, 0.025, 0.7f, 0.005, 9000, 0, 1500, 121));
        add_hiss(s, hiss(0.05, 0.03, 0.5f, 0.006, 5000, 0, 900, 122));
        add_note(s, tone(0.05, 0.06, 800, 600, 0.25f, SINE, 0.015));
        finish(s, 0.7f);
        break;
    case SOUND_ENGINE: {  // loops: half a second holding whole cycles of every partial
        s = blank(0.5);
        for (int i = 0; i < (int)s.size(); i++) {
            double t = (double)i / RATE;
            double x = 0;
            // Fixed starting phases, in cycles, one for each of the eight harmonics.
            const double phases[8] = {0, 0.3, 0.7, 0.1, 0.5, 0.9, 0.2, 0.6};
            // Harmonics of 50 Hz, each weakened by k^1.2.
            for (int k = 1; k <= 8; k++) x += sine(50.0 * k * t + phases[k - 1]) / pow(k, 1.2);
            x += 0.35 * sine(25 * t);
            x *= 1 + 0.3 * sine(10 * t) + 0.1 * sine(20 * t + 0.25);
            s[i] = (float)x;
        }
        // No end fade here, since a fade would put a dip at every loop point.
        finish(s, 0.55f, false);
        break;
    }
    case SOUND_SCRAPE:
        s = blank(0.5);
        { Hiss h = hiss(0, 0.5, 0.8f, 0, 3200, 2200, 400, 131); h.attack = 0.02; h.release = 0.12; h.flutter = 31; add_hiss(s, h); }
        finish(s, 0.6f);
        break;
    case SOUND_SQUEEK: {
        s = blank(0.32);
        Note n = tone(0, 0.3, 1500, 2100, 0.6f, SINE, 0, 0.02, 0.08);
        // Vibrato at 23 Hz with a ±4 % depth gives the wobble.
        n.vibrato_rate = 23, n.vibrato_depth = 0.04;
        add_note(s, n);
        // The second note keeps every other setting and adds a quieter copy a doubled pitch range
        // higher.
        n.f0 = 3000, n.f1 = 4200, n.amp = 0.12f;
        add_note(s, n);
        finish(s, 0.6f);
        break;
    }
    case SOUND_CHIRP:
        s = blank(0.26);
        add_note(s, tone(0, 0.07, 2600, 4600, 0.6f, SINE, 0.05, 0.004, 0.02));
        add_note(s, tone(0.11, 0.09, 2800, 5000, 0.6f, SINE, 0.06, 0.004, 0.03));
        finish(s, 0.6f);
        break;
    case SOUND_PIANO: {  // C6
        s = blank(1.3);
        const float amps[5] = {1.0f, 0.45f, 0.18f, 0.1f, 0.04f};
        for (int k = 1; k <= 5; k++)
            add_note(s, tone(0, 1.3, midi(84) * k * (1 + 0.0004 * k * k), 0, amps[k - 1], SINE, 0.7 / k, 0.002, 0.2));
        add_hiss(s, hiss(0, 0.01, 0.08f, 0.003, 5000, 0, 500, 141));
        finish(s, 0.7f);
        break;
    }
    case SOUND_MARIMBA:  // C4
        s = blank(0.9);
        add_note(s, tone(0, 0.9, midi(60), 0, 1.0f, SINE, 0.28, 0.001, 0.15));
        // An overtone at 3.93 × the fundamental, much shorter than the body.
        add_note(s, tone(0, 0.3, midi(60) * 3.93, 0, 0.35f, SINE, 0.05, 0.001, 0.05));
        add_note(s, tone(0, 0.06, midi(60) * 9.2, 0, 0.1f, SINE, 0.012, 0.001, 0.02));
        finish(s, 0.7f);
        break;
    case SOUND_PAD:  // C3, soft and long
        s = blank(2.0);
        for (int k = 1; k <= 8; k++) {
            // Eight harmonics at 0.5/k plus a slower-rising copy 0.4 % sharp, for a slow chorus.
            add_note(s, tone(0, 2.0, midi(48) * k, 0, 0.5f / k, SINE, 0, 0.35, 0.7));
            add_note(s, tone(0, 2.0, midi(48) * k * 1.004, 0, 0.35f / k, SINE, 0, 0.45, 0.7));
        }
        finish(s, 0.55f);
        break;
    case SOUND_BUTTON:
        s = blank(0.1);
        add_hiss(s, hiss(0, 0.02, 0.6f, 0.003, 8000, 0, 1000, 161));
        add_note(s, tone(0, 0.04, 1100, 800, 0.4f, SINE, 0.008));
        add_hiss(s, hiss(0.055, 0.02, 0.4f, 0.003, 6000, 0, 800, 162));
        add_note(s, tone(0.055, 0.04, 900, 700, 0.3f, SINE, 0.008));
        finish(s, 0.7f);
        break;
    case SOUND_BALL:
        s = blank(0.32);
        add_note(s, tone(0, 0.3, 360, 170, 0.8f, SINE, 0.11, 0.001, 0.05));
        add_note(s, tone(0, 0.05, 90, 60, 0.5f, SINE, 0.02));
        finish(s, 0.7f);
        break;
    case SOUND_WIN: {  // rising arpeggio into a bright chord
        s = blank(1.3);
        const int arp[4] = {72, 76, 79, 84};
        // Notes 72, 76, 79 and 84 start 0.09 s apart, just before the chord at 0.36 s.
        for (int i = 0; i < 4; i++) add_note(s, tone(i * 0.09, 0.3, midi(arp[i]), 0, 0.45f, PLUCK, 0.15, 0.002, 0.05));
        for (int m : {60, 64, 67, 72, 76})
            add_note(s, tone(0.36, 0.92, midi(m), 0, 0.22f, TRIANGLE, 0.5, 0.01, 0.3));
        add_note(s, tone(0.36, 0.9, midi(88), 0, 0.2f, SINE, 0.3, 0.002, 0.3));
        add_note(s, tone(0.48, 0.7, midi(91), 0, 0.15f, SINE, 0.25, 0.002, 0.3));
        finish(s, 0.75f);
        break;
    }
    case SOUND_CHACHING: {
        s = blank(1.0);
        add_hiss(s, hiss(0, 0.05, 0.5f, 0.012, 9000, 0, 2500, 181));
        add_hiss(s, hiss(0.08, 0.06, 0.5f, 0.015, 9000, 0, 2500, 182));
        Note bell = tone(0.16, 0.84, 2093, 0, 0.5f, SINE, 0.35, 0.001, 0.2);
        bell.fm_ratio = 1.4, bell.fm_index = 1.2;
        add_note(s, bell);
        // The second bell keeps the FM settings and starts 0.01 s later at a higher pitch.
        bell.f0 = 2637, bell.amp = 0.35f, bell.start = 0.17, bell.length = 0.83;
        add_note(s, bell);
        finish(s, 0.7f);
        break;
    }
    case SOUND_SPLASH:
        s = blank(0.75);
        { Hiss h = hiss(0, 0.72, 0.9f, 0.2, 5000, 500, 150, 191); h.attack = 0.008; h.release = 0.2; add_hiss(s, h); }
        for (int i = 0; i < 6; i++)
            add_note(s, tone(0.05 + i * 0.07, 0.06, 600 + 110 * ((i * 7) % 5), 1300, 0.15f, SINE, 0.02));
        finish(s, 0.7f);
        break;
    case SOUND_BANG:  // boom
        s = blank(1.1);
        add_note(s, tone(0, 1.05, 95, 32, 1.0f, SINE, 0.3, 0.001, 0.3));
        add_hiss(s, hiss(0, 0.7, 0.9f, 0.12, 1600, 150, 30, 201));
        finish(s, 0.8f);
        break;
    case SOUND_HIT:
        s = blank(0.26);
        add_note(s, tone(0, 0.24, 160, 60, 1.0f, SINE, 0.05, 0.0005, 0.05));
        add_hiss(s, hiss(0, 0.06, 0.5f, 0.015, 2200, 600, 60, 211));
        finish(s, 0.75f);
        break;
    case SOUND_CLANG: {  // inharmonic partials ring like struck metal
        s = blank(1.1);
        const double partials[5] = {523, 1347, 2211, 3102, 4410};
        const double decays[5] = {0.5, 0.35, 0.25, 0.15, 0.08};
        const float amps[5] = {0.6f, 0.5f, 0.35f, 0.25f, 0.15f};
        for (int k = 0; k < 5; k++) add_note(s, tone(0, 1.1, partials[k], 0, amps[k], SINE, decays[k], 0.0005, 0.2));
        add_hiss(s, hiss(0, 0.02, 0.4f, 0.004, 10000, 0, 2000, 221));
        finish(s, 0.7f);
        break;
    }
    case SOUND_JUMP:
        s = blank(0.3);
        add_note(s, tone(0, 0.28, 240, 760, 0.5f, SOFT_SQUARE, 0.15, 0.002, 0.05));
        finish(s, 0.6f);
        break;
    case SOUND_COIN:  // two rising tones
        s = blank(0.42);
        add_note(s, tone(0, 0.08, midi(83), 0, 0.45f, SOFT_SQUARE, 0, 0.001, 0.005));
        add_note(s, tone(0.075, 0.34, midi(88), 0, 0.45f, SOFT_SQUARE, 0.12, 0.001, 0.08));
        finish(s, 0.6f);
        break;
    case SOUND_COIN_BAND: {
        s = blank(0.4);
        Note ding = tone(0, 0.3, midi(91), 0, 0.5f, SINE, 0.1, 0.001, 0.08);
        ding.fm_ratio = 2, ding.fm_index = 0.8;
        add_note(s, ding);
        ding.start = 0.06, ding.f0 = midi(96), ding.length = 0.34, ding.amp = 0.45f;
        add_note(s, ding);
        finish(s, 0.65f);
        break;
    }
    case SOUND_CAMERA:  // shutter, wind, shutter
        s = blank(0.48);
        add_hiss(s, hiss(0, 0.03, 0.8f, 0.005, 10000, 0, 1500, 241));
        add_note(s, tone(0, 0.04, 1600, 1000, 0.3f, SINE, 0.01));
        { Note w = tone(0.08, 0.22, 300, 520, 0.12f, SAW, 0, 0.03, 0.06); add_note(s, w); }
        add_hiss(s, hiss(0.33, 0.04, 0.7f, 0.007, 7000, 0, 1000, 242));
        add_note(s, tone(0.33, 0.06, 900, 600, 0.3f, SINE, 0.015));
        finish(s, 0.7f);
        break;
    default: break;
    }
    return s;
}

// Music ----------------------------------------------------------------------------------------

const int BEAT = 19600;  // samples: 135 beats a minute
// 19600 / 44100 ≈ 0.444 s, which is 135 beats a minute. Start times are whole beats or half beats
// (9800 samples), so rounding puts them on exact sample counts.
const double BEAT_S = (double)BEAT / RATE;

struct Chord {
    // Roots are 60..71, from the chord() table.
    int root;  // MIDI, octave 4
    bool minor;
};

// The first letter picks the root and a following 'm' makes the chord minor. "Em" gives root 64,
// minor; "G" gives root 67, major, because name[1] is then a blank or the end of the string.
Chord chord(const char *name) {
    static const int roots[7] = {69, 71, 60, 62, 64, 65, 67};  // A..G
    return {roots[name[0] - 'A'], name[1] == 'm'};
}

struct PartStyle {
    const char *chords;  // one chord a bar, blank-separated
    int beats_per_bar;
    // arp, drums and bass are selectors that music_part and add_drums test by value.
    int arp;      // 0 none, 1 up, 2 up and down, 3 broken
    int drums;    // 0 none, 1 full, 2 light
    int melody;   // seed, 0 none
    int bass;     // 0 none, 1 on the strong beats, 2 walking eighths
};

// Strong beats are beat 0 and, in 4/4, beat 2. Back beats are 1 and 3 in 4/4, and otherwise every
// beat but 0 (beats 1 and 2 in 3/4).
void add_drums(Sound &s, double t, int beat, int beats_per_bar, int style, uint32_t seed) {
    bool strong = beat == 0 || (beats_per_bar == 4 && beat == 2);
    // A full-style kick is a sine falling from 120 to 42 Hz; light style has only a softer kick on
    // beat 0.
    if (strong && style == 1) add_note(s, tone(t, 0.22, 120, 42, 0.75f, SINE, 0.09, 0.001, 0.04));
    if (strong && style == 2 && beat == 0) add_note(s, tone(t, 0.2, 110, 45, 0.45f, SINE, 0.08, 0.001, 0.04));
    bool back = beats_per_bar == 4 ? (beat == 1 || beat == 3) : beat != 0;
    if (back && style == 1) {
        // Snare on back beats in full style only: filtered noise plus a short 210→170 Hz tone.
        add_hiss(s, hiss(t, 0.14, 0.28f, 0.045, 7000, 3000, 700, seed));
        add_note(s, tone(t, 0.1, 210, 170, 0.22f, SINE, 0.04, 0.001, 0.03));
    }
    // A hi-hat on each half beat, the second one at 70 %; seed * 7 + half gives each tick its own
    // noise.
    for (int half = 0; half < 2; half++) {
        double at = t + half * BEAT_S / 2;
        float amp = (style == 1 ? 0.09f : 0.06f) * (half ? 0.7f : 1.0f);
        add_hiss(s, hiss(at, 0.05, amp, 0.012, 14000, 0, 6000, seed * 7 + half));
    }
}

// total_samples sets the part's exact length; anything running past it is cut by add_note.
Sound music_part(int part, int total_samples) {
    // One style per music part, indexed by part; the fields are chords, beats per bar, arp, drums,
    // melody seed and bass.
    static const PartStyle styles[7] = {
        {"C G Am F C G F G Am F C G", 4, 1, 1, 11, 1},
        {"F G Em Am Dm G C Am F G C C", 4, 2, 1, 23, 2},
        {"Am F C G Am F C G", 4, 3, 2, 0, 1},
        {"C Em F G C Em F C", 4, 1, 1, 37, 2},
        {"Dm G C Am Dm G C C", 4, 2, 0, 0, 1},
        {"F C G Am F C G C", 4, 3, 1, 41, 1},
        {"C Am Dm G C Am F G Em Am Dm G C Am F G F C", 3, 1, 2, 53, 1},
    };
    // part must be 0..6, the range main passes.
    const PartStyle &style = styles[part];
    std::vector<Chord> bars;
    // Takes one chord per blank-separated word.
    for (const char *p = style.chords; *p;) {
        bars.push_back(chord(p));
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
    }
    Sound s((size_t)total_samples, 0.0f);
    // A 4-beat bar lasts 1.78 s, or 78400 samples, so a 12-bar part needs 940800 samples to play
    // out.
    double bar_s = BEAT_S * style.beats_per_bar;
    // Each part's melody comes from its own fixed seed and is the same on every run.
    uint32_t melody_state = (uint32_t)style.melody;
    // 0 means no melody note yet; the value carries across bars, so the line stays smooth from bar
    // to bar.
    int previous_note = 0;
    for (size_t b = 0; b < bars.size(); b++) {
        const Chord &c = bars[b];
        // A minor third is 3 semitones and a major third 4; the fifth is 7.
        int third = c.minor ? 3 : 4;
        int tones[3] = {c.root, c.root + third, c.root + 7};
        double t0 = (double)b * bar_s;
        // Pad: the chord held through the bar, fading in and out within it.
        for (int k = 0; k < 3; k++) {
            // The triangle and a sine 0.3 % sharp fade in over 0.12 s and 0.2 s and release over
            // the bar's last 0.25 s.
            add_note(s, tone(t0, bar_s, midi(tones[k]), 0, 0.06f, TRIANGLE, 0, 0.12, 0.25));
            add_note(s, tone(t0, bar_s, midi(tones[k]) * 1.003, 0, 0.04f, SINE, 0, 0.2, 0.25));
        }
        // Bass.
        int bass_root = c.root - 24 < 36 ? c.root - 12 : c.root - 24;
        // In style 1, a bass note every two beats rings for 1.5 beats.
        if (style.bass == 1) {
            for (int beat = 0; beat < style.beats_per_bar; beat += 2)
                add_note(s, tone(t0 + beat * BEAT_S, BEAT_S * 1.5, midi(bass_root), 0, 0.32f, PLUCK, 0.4, 0.005, 0.08));
        } else if (style.bass == 2) {
            // Semitone offsets of 0, the fifth (7) and the octave (12) over eighths, repeating
            // every 8 eighths.
            const int steps[8] = {0, 0, 7, 0, 12, 7, 0, 7};
            for (int e = 0; e < style.beats_per_bar * 2; e++)
                add_note(s, tone(t0 + e * BEAT_S / 2, BEAT_S / 2, midi(bass_root + steps[e % 8]), 0, 0.26f, PLUCK,
                                 0.25, 0.004, 0.05));
        }
        // Arpeggio in eighths.
        if (style.arp) {
            // Eight eighths in 4/4 and six in 3/4; e restarts at 0 each bar, so every bar repeats
            // the same pattern.
            for (int e = 0; e < style.beats_per_bar * 2; e++) {
                static const int up_down[6] = {0, 1, 2, 3, 2, 1}, broken[6] = {0, 2, 1, 3, 1, 2};
                int k;
                // In style 1, e mod 4 of 0, 1, 2, 3 maps to k 0, 1, 2, 1 (root, third, fifth,
                // third). In 4/4, style 2 gives 0,1,2,3,2,1,0,1.
                if (style.arp == 1) k = e % 4 == 3 ? 1 : e % 4;
                else if (style.arp == 2) k = up_down[e % 6];
                else k = broken[e % 6];
                // k 3 means the root an octave up; +12 then lifts the whole arpeggio one more
                // octave.
                int note = k == 3 ? tones[0] + 12 : tones[k];
                // Each note lasts 0.9 beat but they start every half beat, so neighbours overlap.
                add_note(s, tone(t0 + e * BEAT_S / 2, BEAT_S * 0.9, midi(note + 12), 0, 0.08f, PLUCK, 0.12, 0.003, 0.06));
            }
        }
        // Drums.
        if (style.drums) {
            for (int beat = 0; beat < style.beats_per_bar; beat++)
                add_drums(s, t0 + beat * BEAT_S, beat, style.beats_per_bar, style.drums, 1000u + (uint32_t)(b * 8 + beat));
        }
        // Melody: chord tones on the beats, stepping to the nearest so the line stays smooth;
        // the last bar rests so the part hands over cleanly.
        if (style.melody && b + 1 < bars.size()) {
            for (int beat = 0; beat < style.beats_per_bar; beat++) {
                // A linear congruential step; bits 16..30 give r in 0..32767.
                melody_state = melody_state * 1103515245u + 12345u;
                int r = (int)((melody_state >> 16) & 0x7FFF);
                // On a beat other than the first, a quarter of the r values rest.
                if (beat != 0 && r % 4 == 0) continue;  // a rest now and then
                // One of the chord's three tones, an octave up.
                int choice = tones[r % 3] + 12;
                // The note is folded by octaves to within 6 semitones of the previous note and
                // then held in 67..84. After 79 over C, 72 is 7 below, so it becomes 84.
                if (previous_note) {
                    while (choice - previous_note > 6) choice -= 12;
                    while (previous_note - choice > 6) choice += 12;
                    if (choice < 67) choice += 12;
                    if (choice > 84) choice -= 12;
                }
                previous_note = choice;
                // A note is a full beat when (r >> 4) mod 3 is 0 and always on the bar's last
                // beat; otherwise it is a half beat.
                bool long_note = (r >> 4) % 3 == 0 || beat == style.beats_per_bar - 1;
                double length = long_note ? BEAT_S : BEAT_S / 2;
                Note n = tone(t0 + beat * BEAT_S, length, midi(choice), 0, 0.14f, SINE, 0.5, 0.01, 0.08);
                // A light vibrato of ±0.3 % at 5 Hz.
                n.vibrato_rate = 5, n.vibrato_depth = 0.003;
                add_note(s, n);
                // A quiet copy an octave up adds brightness.
                n.f0 *= 2, n.amp = 0.03f;
                add_note(s, n);
            }
        }
    }
    // One gain for every part, so they sit at the same loudness; only a part that would clip is
    // brought down.
    float peak = 0;
    // Unlike finish(), this never raises the level, so quieter parts stay quieter.
    for (float x : s) peak = fmaxf(peak, fabsf(x));
    if (peak > 0.9f)
        for (float &x : s) x *= 0.9f / peak;
    return s;
}

// Files ----------------------------------------------------------------------------------------

void put32(uint8_t *p, uint32_t v) {
    // Little-endian, lowest byte first, as the WAV header requires.
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
// Little-endian 16-bit value.
void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// The header is 44 bytes, followed by 2 bytes for each sample.
bool write_wav(const std::string &path, const Sound &s) {
    std::vector<uint8_t> bytes(44 + 2 * s.size());
    uint8_t *h = bytes.data();
    memcpy(h, "RIFF", 4);
    // The RIFF size counts every byte after this field and the "RIFF" tag, so it is the file size
    // minus 8.
    put32(h + 4, (uint32_t)(bytes.size() - 8));
    memcpy(h + 8, "WAVEfmt ", 8);
    // Format chunk: a 16-byte body, PCM type 1, one channel, then the rate and byte rate (RATE × 2
    // for 16-bit mono).
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, RATE);
    put32(h + 28, RATE * 2);
    // Block align is 2 bytes per frame, at 16 bits per sample.
    put16(h + 32, 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    // Data chunk size: 2 bytes per sample.
    put32(h + 40, (uint32_t)(2 * s.size()));
    for (size_t i = 0; i < s.size(); i++) {
        // Clamped to -1..1, so ±1 maps to ±32767 and nothing wraps around.
        float x = s[i] > 1 ? 1 : s[i] < -1 ? -1 : s[i];
        put16(h + 44 + 2 * i, (uint16_t)(int16_t)lrintf(x * 32767.0f));
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The fclose result counts too, since a buffered write can fail only when the file is closed.
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    // argv[1] is the only argument read.
    if (argc < 2) {
        fprintf(stderr, "usage: gen_sounds OUTPUT_ASSETS [SOURCE_ASSETS]\n");
        return 2;
    }
    // Fills the sine table before any sound is made.
    init_sine();
    std::string folder = std::string(argv[1]) + "/sounds";
    // mkdir results are ignored, so existing folders are fine; a real failure shows up when
    // write_wav cannot open its file.
    mkdir(argv[1], 0755);
    mkdir(folder.c_str(), 0755);
    for (int id = 0; id < AUDIO_SOUND_COUNT; id++) {
        Sound s;
        // Music ids map to parts 0..6, each with its length from music_part_lengths.
        if (id >= SOUND_MUSIC1 && id <= SOUND_MUSIC7)
            s = music_part(id - SOUND_MUSIC1, music_part_lengths[id - SOUND_MUSIC1]);
        else
            s = sound_effect(id);
        // An empty sound means sound_effect has no case for this id.
        if (s.empty()) {
            fprintf(stderr, "gen_sounds: no recipe for sound %d\n", id);
            return 1;
        }
        // sound_files gives each id's path relative to OUTPUT_ASSETS.
        std::string path = std::string(argv[1]) + "/" + sound_files[id];
        if (!write_wav(path, s)) {
            fprintf(stderr, "gen_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
