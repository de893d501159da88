// Mixer cost: one second of output with all ten voices sounding (six loops and four one-shots at
// different pitches, through the limiter), against copying one second of samples into the same
// buffers. Both are timed in thread CPU time, best of N, in the output's 2048-frame buffers.
// Prints the ratio and the mix's share of real time (it must stay a small fraction).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/app.h"
#include "engine/audio.h"

namespace {

const int SECOND = AUDIO_OUTPUT_RATE;
const int SOUND = 0;

std::vector<float> output(AUDIO_BUFFER_FRAMES);
double best_mix = 1e30, best_copy = 1e30;

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void start_voices() {
    for (int v = 0; v < AUDIO_VOICES; v++) audio_stop_voice(v);
    audio_mix(output.data(), 64);
    for (int i = 0; i < 6; i++) audio_play_loop(SOUND, 0.15f, 0.75f + 0.1f * (float)i);
    for (int i = 0; i < 4; i++) audio_play(SOUND, 0.15f, 0.9f + 0.15f * (float)i);
    audio_mix(output.data(), 64);
}

void BM_MixOneSecondOfTenVoices(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        start_voices();
        state.ResumeTiming();
        double start = cpu_seconds();
        for (int done = 0; done < SECOND; done += AUDIO_BUFFER_FRAMES) {
            int n = SECOND - done < AUDIO_BUFFER_FRAMES ? SECOND - done : AUDIO_BUFFER_FRAMES;
            audio_mix(output.data(), n);
        }
        double spent = cpu_seconds() - start;
        if (spent < best_mix) best_mix = spent;
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_MixOneSecondOfTenVoices)->Unit(benchmark::kMicrosecond);

void BM_CopyOneSecondOfSamples(benchmark::State &state) {
    const float *samples = sound_slots[SOUND].samples;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int done = 0; done < SECOND; done += AUDIO_BUFFER_FRAMES) {
            int n = SECOND - done < AUDIO_BUFFER_FRAMES ? SECOND - done : AUDIO_BUFFER_FRAMES;
            memcpy(output.data(), samples + done, sizeof(float) * (size_t)n);
            benchmark::ClobberMemory();
        }
        double spent = cpu_seconds() - start;
        if (spent < best_copy) best_copy = spent;
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_CopyOneSecondOfSamples)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    audio_mixer_init();
    audio_mixer_start(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES);
    // Two seconds of a busy, deterministic signal: the one-shots must not run out within the second.
    SoundSlot &slot = sound_slots[SOUND];
    slot.frames = 2 * SECOND;
    slot.samples = (float *)malloc(sizeof(float) * (size_t)slot.frames);
    uint32_t x = 1;
    for (int i = 0; i < slot.frames; i++) {
        x = x * 1664525u + 1013904223u;
        slot.samples[i] = (float)(int32_t)x / 2147483648.0f * 0.5f;
    }
    slot.channels = 1;
    slot.sample_rate = AUDIO_OUTPUT_RATE;
    slot.loaded = 1;
    sound_slot_count = 1;
    sound_on = 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (best_mix < 1e30 && best_copy < 1e30) {
        printf("mixing one second of ten voices vs copying one second of samples: %.1fx "
               "(mix %.3f ms, copy %.3f ms); the mix takes %.2f%% of real time (target: under 5%%)\n",
               best_mix / best_copy, best_mix * 1e3, best_copy * 1e3, best_mix * 100);
    }
    audio_mixer_free();
    return 0;
}
