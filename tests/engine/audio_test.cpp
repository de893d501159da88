/*
 * Checks the mixer, the WAV loader, the music sequencer and output start-up by calling audio_mix
 * directly instead of through a device. The Audio fixture fills every built-in slot through the
 * probe, so plays are queued as commands. Each mix call applies the queue, advances the sample
 * clock by its frame count and returns the output, which lags the sources by LOOKAHEAD frames.
 * Music adds a sequencer reset and a run helper that pairs each sequencer tick with 735 mixed
 * frames and records every scheduled part it queued. The WAV cases build files in memory; the
 * output cases use the real start-up path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_probe.h"
#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/util.h"

namespace {

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        audio_probe_start();
        // 200 is not APP_STATE_INTRO, so the music tests get the slow fade-in that
        // StartingOnTheIntroScreen contrasts with the intro's ten-tick one.
        app_state = 200;
    }
    // Frees the mixer and turns sound and music off, so later tests start silent.
    void TearDown() override { audio_probe_stop(); }

    // Source frame s of this call lands at index LOOKAHEAD + s, and whatever falls past the end
    // comes out in the next call.
    std::vector<float> mix(int frames = AUDIO_BUFFER_FRAMES) {
        std::vector<float> buffer((size_t)frames);
        audio_mix(buffer.data(), frames);
        return buffer;
    }
};

// The limiter delays everything by its 15 ms look-ahead.
const int LOOKAHEAD = 661;

TEST_F(Audio, ElevenPlaysTakeTheVoicesFromNineDownThenNone) {
    // Free one-shot voices are handed out from the highest index down; before any mix the ten
    // queued plays hold every voice, so the eleventh is refused rather than stealing, and only ten
    // commands are queued.
    for (int expected = 9; expected >= 0; expected--) EXPECT_EQ(audio_play(12, 1, 1), expected);
    EXPECT_EQ(audio_play(12, 1, 1), -1);
    EXPECT_EQ(audio_command_count, 10);
    mix();
    // The first mix applies the ten queued plays, so every voice reads as playing.
    for (int v = 0; v < AUDIO_VOICES; v++) EXPECT_TRUE(audio_voice_playing(v)) << v;
}

TEST_F(Audio, PlaysAreRefusedWhenOffUnloadedOrOutOfRange) {
    sound_on = 0;
    // With sound off, both one-shots and loops are refused before queueing; music has its own
    // switch below.
    EXPECT_EQ(audio_play(12, 1, 1), -1);
    EXPECT_EQ(audio_play_loop(12, 1, 1), -1);
    sound_on = 1;
    music_on = 0;
    EXPECT_EQ(audio_play_music(2, 100, 1, 1), -1);
    music_on = 1;
    // Indexes 64 and -1 are out of range; the queue stays empty through all six refusals.
    EXPECT_EQ(audio_play(64, 1, 1), -1);
    EXPECT_EQ(audio_play(-1, 1, 1), -1);
    EXPECT_EQ(audio_play(50, 1, 1), -1);  // never loaded
    EXPECT_EQ(audio_command_count, 0);
    // A NaN or infinite volume or pitch plays at 1.
    EXPECT_EQ(audio_play(12, NAN, INFINITY), 9);
    // The cleaned value is what gets queued, so the mixer never sees the NaN or infinity.
    EXPECT_EQ(audio_command_queue[0].value, 1);
    EXPECT_EQ(audio_command_queue[0].pitch, 1);
}

TEST_F(Audio, LoopsKeepToTheFirstSixVoicesAndAreNeverStolen) {
    // Loops are placed from voice 5 down to 0; once those six are taken the seventh is refused,
    // even though voices 6 to 9 are free.
    for (int expected = 5; expected >= 0; expected--) EXPECT_EQ(audio_play_loop(26, 0.2f, 1), expected);
    mix();
    EXPECT_EQ(audio_play_loop(26, 0.2f, 1), -1);
    // One-shots still find the free voices above.
    EXPECT_EQ(audio_play(12, 1, 1), 9);
    // Loops wrap for ever: still playing well past the sound's length.
    for (int i = 0; i < 10; i++) mix();
    // After ten more buffers, far past the sound's 4410 frames, all six loop voices still hold
    // state 3.
    for (int v = 0; v < 6; v++) EXPECT_EQ(audio_voices[v].state, 3) << v;
    // Queues a stop for each loop; the next mix applies them.
    audio_stop_loops();
    mix();
    for (int v = 0; v < 6; v++) EXPECT_FALSE(audio_voice_playing(v)) << v;
}

TEST_F(Audio, AFullQueueDropsChangesAndPlaysButKeepsStops) {
    mix();
    // Each of the 255 volume changes on one voice takes its own place in the queue.
    for (int i = 0; i < 255; i++) audio_set_voice_volume(3, 0.5f);
    EXPECT_EQ(audio_command_count, 255);
    audio_set_voice_volume(3, 0.25f);
    audio_set_voice_pitch(3, 2);
    // At 255 entries a further volume change, a pitch change and a play are all dropped, and the
    // play returns -1.
    EXPECT_EQ(audio_play(12, 1, 1), -1);
    EXPECT_EQ(audio_command_count, 255);
    // A stop still goes in, at index 255, past the limit the other commands hit.
    audio_stop_voice(3);
    EXPECT_EQ(audio_command_count, 256);
    EXPECT_EQ(audio_command_queue[255].code, AUDIO_STOP);
    for (int i = 0; i < 100; i++) audio_stop_voice(4);
    // Of the next 100 stops only 63 are taken, so the count ends at 255 + 1 + 63 = 319.
    EXPECT_EQ(audio_command_count, 319);
    // Voice -1 (no voice) and NaN changes are ignored before they take a place.
    mix();
    audio_stop_voice(-1);
    // Voice 10 is out of range like -1, and NaN or infinite values are refused even for a valid
    // voice.
    audio_stop_voice(10);
    audio_set_voice_volume(-1, 1);
    audio_set_voice_volume(2, NAN);
    audio_set_voice_pitch(2, INFINITY);
    EXPECT_EQ(audio_command_count, 0);
    // Reads on voice -1 answer as a voice that is not playing and sits at volume 1.
    EXPECT_EQ(audio_voice_playing(-1), 0);
    EXPECT_EQ(audio_voice_volume(-1), 1);
}

TEST_F(Audio, AStealTakesTheQuietestOneShotAndItsSoundFadesAsATail) {
    const float volumes[10] = {0.9f, 0.8f, 0.7f, 0.1f, 0.95f, 0.85f, 0.75f, 0.65f, 0.6f, 0.55f};
    // Play i lands on voice 9 - i with volumes[9 - i], so voice v ends up with volumes[v] and
    // voice 3 is the quietest at 0.1.
    for (int i = 0; i < 10; i++) audio_play(12, volumes[9 - i], 1);  // voice 9 - i
    mix(64);
    // With every voice mixed and busy, a new play steals voice 3, the quietest one-shot, instead
    // of failing.
    EXPECT_EQ(audio_play(12, 1, 1), 3);
    mix(64);
    // After the steal the voice plays the new sound at volume 1, while tail_sound keeps sound 12
    // fading out.
    EXPECT_EQ(audio_voices[3].tail_sound, 12);
    EXPECT_EQ(audio_voices[3].volume, 1.0f);
    mix();  // a 1 ms decay is gone within one buffer
    // -1 marks a voice with no tail left.
    EXPECT_EQ(audio_voices[3].tail_sound, -1);
}

TEST_F(Audio, OneShotsInterpolateBetweenSamplesAndNeverSoundTheirLastThree) {
    std::vector<float> ramp(20);
    for (int i = 0; i < 20; i++) ramp[i] = 0.01f * (float)i;
    // Slot 40 holds 20 frames rising by 0.01, so frame i is 0.01 × i.
    audio_probe_slot(40, ramp);
    // Nothing else plays, so voice 9 is taken; pitch 0.5 moves half a source frame per output
    // frame.
    ASSERT_EQ(audio_play(40, 1, 0.5f), 9);
    // Output frame 33 sits at position 16.5, halfway between 0.16 and 0.17, giving 0.165 = 0.005 ×
    // 33; at frame 34 the position reaches 17 = 20 - 3 and the voice is freed.
    std::vector<float> out = mix();
    // Half speed: every source step takes two output frames, halfway values between.
    for (int k = 0; k < 34; k++) EXPECT_NEAR(out[LOOKAHEAD + k], 0.005f * (float)k, 1e-5f) << k;
    // Source frames 17..19 never sound: the voice is freed at position 17.
    EXPECT_EQ(out[LOOKAHEAD + 34], 0.0f);
    EXPECT_FALSE(audio_voice_playing(9));

    // A sound of three frames or fewer ends without sounding.
    audio_probe_slot(41, {0.5f, 0.5f, 0.5f});
    // Three frames minus the three never sounded leaves nothing, so the play is accepted yet every
    // output frame is 0.
    ASSERT_GE(audio_play(41, 1, 1), 0);
    out = mix();
    for (float x : out) EXPECT_EQ(x, 0.0f);
}

TEST_F(Audio, VolumeChangesRampEvenlyOverTheNextBuffer) {
    // One second of a constant 0.5 keeps the voice playing through all three mixes.
    audio_probe_slot(40, std::vector<float>(44100, 0.5f));
    int voice = audio_play(40, 1, 1);
    // Frame 999 of the first buffer is source frame 338 because of the 661-frame delay, still at
    // full volume.
    std::vector<float> first = mix(1000);
    EXPECT_NEAR(first[999], 0.5f, 1e-5f);
    // The change is applied when the next mix begins and ramps over that mix's 1000 frames.
    audio_set_voice_volume(voice, 0);
    std::vector<float> second = mix(1000), third = mix(1000);
    EXPECT_EQ(audio_voices[voice].recently_changed, 0);  // set to 2, counted down by two buffers
    // Read back 661 frames late: the ramp falls from the buffer's first frame to its last.
    for (int i : {0, 1, 250, 338}) EXPECT_NEAR(second[LOOKAHEAD + i], 0.5f * (1 - (float)i / 1000), 1e-4f) << i;
    // The rest of the ramp, source frames 339 to 999, comes out at the start of the third buffer
    // at index i - 339; for example i = 500 sits at index 161 with 0.25.
    for (int i : {339, 500, 999}) EXPECT_NEAR(third[i - 339], 0.5f * (1 - (float)i / 1000), 1e-4f) << i;
    // Index 661 of the third buffer is source frame 1000, the first after the ramp, already at the
    // new volume 0.
    EXPECT_NEAR(third[999 - 339 + 1], 0.0f, 1e-4f);
    EXPECT_NEAR(audio_voice_volume(voice), 0.0f, 1e-5f);
    // Volume 0 does not stop the voice.
    EXPECT_TRUE(audio_voice_playing(voice));
}

TEST_F(Audio, ScheduledPlaysStartOnTheirSampleAndLateOnesAreDropped) {
    // The clock counts mixed frames, so 1000 frames leave it at sample 1000.
    mix(1000);  // clock 1000
    ASSERT_EQ(audio_sample_time(), 1000);
    // A start of 999 has already passed when the next mix begins at 1000.
    int late = audio_play_music(12, 999, 1, 1);
    // 1000 + 2048 + 300 = 3348 falls 300 frames into the buffer after next, which covers 3048 to
    // 5095.
    int on_time = audio_play_music(13, 1000 + 2048 + 300, 0.2f, 1);
    ASSERT_GE(late, 0);
    ASSERT_GE(on_time, 0);
    std::vector<float> out = mix();  // 1000..3047: the late one is dropped, the other waits
    EXPECT_FALSE(audio_voice_playing(late));
    // The late play's voice goes back to state 0 without sounding, while the scheduled one waits
    // in state 2.
    EXPECT_EQ(audio_voices[late].state, 0);
    EXPECT_EQ(audio_voices[on_time].state, 2);
    for (float x : out) EXPECT_EQ(x, 0.0f);
    out = mix();  // 3048..5095: starts 300 frames in
    // State 1 once the scheduled voice has begun.
    EXPECT_EQ(audio_voices[on_time].state, 1);
    EXPECT_EQ(out[LOOKAHEAD + 299], 0.0f);
    // 0.02 is slot 13's constant 0.1 at volume 0.2, first heard at source frame 300, which is 3348
    // - 3048.
    EXPECT_NEAR(out[LOOKAHEAD + 300], 0.02f, 1e-6f);
    // Only the frames from 3348 to the buffer's end count as played: 2048 - 300 = 1748.
    EXPECT_EQ(audio_voices[on_time].frames_played, 2048 - 300);
}

TEST_F(Audio, TheLimiterHoldsPeaksUnderFullScaleAndResetsOnNaN) {
    audio_probe_slot(40, std::vector<float>(44100, 1.0f));
    // Four full-scale voices sum to 4, four times what the output can carry.
    for (int i = 0; i < 4; i++) audio_play(40, 1, 1);  // a sum of 4
    float peak = 0, last = 0;
    for (int b = 0; b < 10; b++) {
        std::vector<float> out = mix();
        for (float x : out) peak = fmaxf(peak, fabsf(x));
        last = out.back();
    }
    // No output frame passes full scale, including the first buffers before the gain settles.
    EXPECT_LE(peak, 1.0f);
    EXPECT_NEAR(last, 0.85f, 0.01f);  // settled at the limit
    // The settled gain scales the sum of 4 down to 0.85, so it sits near 0.85 / 4 = 0.2125.
    EXPECT_NEAR(audio_limiter_gain, 0.85f / 4, 0.01f);

    // A NaN envelope would carry into every later gain; one mix must bring it back to a finite
    // value.
    audio_limiter_envelope = NAN;
    std::vector<float> out = mix();
    EXPECT_TRUE(std::isfinite(audio_limiter_envelope));
    for (float x : out) ASSERT_TRUE(std::isfinite(x) && fabsf(x) <= 1);
    EXPECT_GT(out.back(), 0.5f);  // and it goes on limiting

    // A mix that overflows to infinity is silenced, not passed on.
    audio_play(40, 3e38f, 1);
    audio_play(40, 3e38f, 1);
    out = mix();
    for (float x : out) ASSERT_TRUE(std::isfinite(x) && fabsf(x) <= 1);
    EXPECT_TRUE(std::isfinite(audio_limiter_envelope));
    EXPECT_TRUE(std::isfinite(audio_limiter_gain));
}

TEST(AudioConvert, FullScaleTruncatesTowardsZero) {
    const float in[] = {1.0f, -1.0f, 0.99999f, -0.99999f, 0.0f, 2.0f, -3.0f, NAN, 0.5f};
    const int16_t expected[] = {32767, -32767, 32766, -32766, 0, 32767, -32767, 0, 16383};
    int16_t out[9];
    audio_convert(in, out, 9);
    for (int i = 0; i < 9; i++) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(Audio, APausedFadeLowersEveryVoiceAndRestoresTheRememberedVolumes) {
    // 441000 frames, ten seconds at the slot's 44100 Hz, outlast every fade below.
    audio_probe_slot(40, std::vector<float>(441000, 0.01f));
    int a = audio_play(40, 0.8f, 1);
    int b = audio_play(40, 0.5f, 1);
    mix();
    audio_fade = {1, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};  // as start-up leaves it
    // Fading out remembers the playing voices' volumes, 0.8 and 0.5 here; each update lowers the
    // level by 0.02, so about 50 updates take it from 1 to 0.
    audio_fade_out_all();
    int ticks = 0;
    while (audio_fade.level > 0 && ticks < 100) {
        audio_update_fade();
        // One tick's worth of output between updates.
        mix(735);
        ticks++;
    }
    EXPECT_NEAR(ticks, 50, 1);  // steps of 0.02 in single precision may need one more
    EXPECT_EQ(audio_fade.step, 0);
    EXPECT_FLOAT_EQ(audio_fade.remembered[a], 0.8f);
    EXPECT_FLOAT_EQ(audio_fade.remembered[b], 0.5f);
    // Voice 0 was not playing when the fade began, so it has no remembered volume and holds -1.
    EXPECT_EQ(audio_fade.remembered[0], -1);
    EXPECT_NEAR(audio_voice_volume(a), 0, 1e-6f);
    // The fade only lowers volumes; the voice keeps its place and position.
    EXPECT_TRUE(audio_voice_playing(a));  // silent but still playing

    // A voice started while faded out plays at its own 0.3, since it was never remembered.
    int paused = audio_play(40, 0.3f, 1);  // started during the pause
    mix(735);
    audio_fade_in_all();
    audio_update_fade();
    mix(735);
    // After one fade-in update, each remembered voice sits at its remembered volume times the fade
    // level.
    EXPECT_NEAR(audio_voice_volume(a), 0.8f * audio_fade.level, 1e-5f);
    EXPECT_NEAR(audio_voice_volume(paused), 0.3f, 1e-6f);
    // Pausing again during the fade-in goes down from where it was and keeps what was remembered.
    for (int i = 0; i < 10; i++) audio_update_fade(), mix(735);
    float reached = audio_fade.level;
    audio_fade_out_all();
    audio_update_fade();
    mix(735);
    // Fading out again steps down from the level reached, not from 1, and keeps 0.8 for voice a
    // instead of recording its lowered volume.
    EXPECT_NEAR(audio_fade.level, reached - 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(audio_fade.remembered[a], 0.8f);
    audio_fade_in_all();
    // ticks keeps counting from the first fade, so 200 bounds the whole test.
    while (audio_fade.step != 0 && ticks < 200) {
        audio_update_fade();
        mix(735);
        ticks++;
    }
    EXPECT_EQ(audio_fade.level, 1);
    // Once the level is back at 1, each voice is at its remembered volume again.
    EXPECT_NEAR(audio_voice_volume(a), 0.8f, 1e-4f);
    EXPECT_NEAR(audio_voice_volume(b), 0.5f, 1e-4f);
}

// WAV files ---------------------------------------------------------------------------------------

std::vector<uint8_t> wav(int format, int channels, int bits, std::vector<int16_t> samples, int fmt_size = 16,
                         int claimed = -1, uint32_t rate = 22050) {
    // Builds a WAV file in memory: a 44-byte header for a 16-byte format chunk, or 46 bytes for a
    // longer one, with little-endian fields. The byte rate and block align stay 0, and each sample
    // is written as 16 bits whatever bits and channels say.
    std::vector<uint8_t> d(fmt_size <= 16 ? 44 : 46, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; i++) d[at + i] = (uint8_t)(v >> (8 * i)); };
    auto put16 = [&](size_t at, uint16_t v) { d[at] = (uint8_t)v, d[at + 1] = (uint8_t)(v >> 8); };
    memcpy(&d[0], "RIFF", 4);
    memcpy(&d[8], "WAVEfmt ", 8);
    put32(16, (uint32_t)fmt_size);
    put16(20, (uint16_t)format);
    put16(22, (uint16_t)channels);
    put32(24, rate);
    put16(34, (uint16_t)bits);
    size_t at = fmt_size <= 16 ? 36 : 38;
    memcpy(&d[at], "data", 4);
    // claimed replaces the data size so a case can describe more data than follows; the default is
    // two bytes per sample.
    put32(at + 4, claimed >= 0 ? (uint32_t)claimed : (uint32_t)(2 * samples.size()));
    for (int16_t s : samples) {
        d.push_back((uint8_t)s);
        d.push_back((uint8_t)((uint16_t)s >> 8));
    }
    // The RIFF size counts everything after its own field, which is the total minus 8.
    put32(4, (uint32_t)(d.size() - 8));
    return d;
}

TEST(AudioWav, TheLoaderReadsWhatItDescribesAndRefusesTheRest) {
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int loaded, frames;
        float first;
    };
    // Three samples make a 50-byte file; cutting it to 40 ends it before the data size field at
    // bytes 40 to 43.
    std::vector<uint8_t> truncated = wav(1, 1, 16, {1, 2, 3});
    truncated.resize(40);
    std::vector<uint8_t> not_riff = wav(1, 1, 16, {1});
    // One changed byte of the RIFF tag is enough to refuse the file.
    not_riff[0] = 'X';
    // 16384 reads as 0.5, and stereo frames average their two channels, so {16384, 0} folds to
    // 0.25. A lone stereo sample is not a full frame: that file loads with 0 frames.
    const Case cases[] = {
        {"mono", wav(1, 1, 16, {16384, -32768, 0}), 1, 3, 0.5f},
        {"stereo folds to mono", wav(1, 2, 16, {16384, 0, 100, 300}), 1, 2, 0.25f},
        {"one stereo frame", wav(1, 2, 16, {-16384, -16384}), 1, 1, -0.5f},
        {"format chunk of 18 bytes", wav(1, 1, 16, {8192}, 18), 1, 1, 0.25f},
        {"less than a frame", wav(1, 2, 16, {5}), 1, 0, 0},
        {"24-bit", wav(1, 1, 24, {1, 2, 3}), 0, 0, 0},
        {"three channels", wav(1, 3, 16, {1, 2, 3}), 0, 0, 0},
        {"not PCM", wav(3, 1, 16, {1, 2}), 0, 0, 0},
        {"data size past the end", wav(1, 1, 16, {1, 2}, 16, 1000), 0, 0, 0},
        {"data size of 4 GiB", wav(1, 1, 16, {1, 2}, 16, 0x7FFFFFFF), 0, 0, 0},
        {"header cut short", truncated, 0, 0, 0},
        {"not RIFF", not_riff, 0, 0, 0},
        // A rate near 0 would never finish playing; the edges of the range still load.
        {"rate 0", wav(1, 1, 16, {1, 2}, 16, -1, 0), 0, 0, 0},
        {"rate 1", wav(1, 1, 16, {1, 2}, 16, -1, 1), 0, 0, 0},
        {"rate 7999", wav(1, 1, 16, {1, 2}, 16, -1, 7999), 0, 0, 0},
        {"rate 8000", wav(1, 1, 16, {8192, 2}, 16, -1, 8000), 1, 2, 0.25f},
        {"rate 192000", wav(1, 1, 16, {8192, 2}, 16, -1, 192000), 1, 2, 0.25f},
        {"rate 192001", wav(1, 1, 16, {1, 2}, 16, -1, 192001), 0, 0, 0},
        {"rate past 2^31", wav(1, 1, 16, {1, 2}, 16, -1, 0x80000000u), 0, 0, 0},
    };
    // Only 16-bit PCM with one or two channels, a data size within the file and a rate from 8000
    // to 192000 inclusive loads; every refusal leaves loaded and frames at 0.
    for (const Case &c : cases) {
        SoundSlot slot = {};
        int ok = audio_parse_wav(c.file.data(), c.file.size(), &slot);
        EXPECT_EQ(ok, c.loaded) << c.what;
        EXPECT_EQ(slot.loaded, c.loaded) << c.what;
        EXPECT_EQ(slot.frames, c.frames) << c.what;
        if (c.loaded) {
            EXPECT_EQ(slot.channels, 1) << c.what;
            // Three bytes of the rate field are enough for any accepted rate, up to 192000.
            EXPECT_EQ(slot.sample_rate, (int32_t)(c.file[24] | c.file[25] << 8 | c.file[26] << 16)) << c.what;
        }
        if (c.frames) {
            EXPECT_FLOAT_EQ(slot.samples[0], c.first) << c.what;
        }
        free(slot.samples);
    }
    // A refused file keeps the file's channel count.
    SoundSlot slot = {};
    std::vector<uint8_t> three = wav(1, 3, 16, {1, 2, 3});
    audio_parse_wav(three.data(), three.size(), &slot);
    // The channel count is kept even though three channels are refused.
    EXPECT_EQ(slot.channels, 3);
}

TEST_F(Audio, AMissingFileStillTakesItsSlot) {
    // Restarts the mixer so that slots 0 and 1 are filled only by the loads below, not by the
    // probe.
    audio_mixer_free();
    audio_mixer_init();
    audio_mixer_start(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES);
    // The failed load still takes slot 0 with its name, so the sounds after it keep their slot
    // numbers.
    audio_load_wav(0, "sounds/no-such-file.wav");
    audio_load_wav(1, sound_files[SOUND_UI_BUTTON]);
    EXPECT_EQ(sound_slot_count, 2);
    EXPECT_EQ(sound_slots[0].loaded, 0);
    EXPECT_STREQ(sound_slots[0].name, "sounds/no-such-file.wav");
    EXPECT_EQ(sound_slots[1].loaded, 1);
    // An unloaded slot refuses plays, while slot 1's play gets voice 9.
    EXPECT_EQ(audio_play(0, 1, 1), -1);
    EXPECT_EQ(audio_play(1, 1, 1), 9);
}

// Every generated file has the plain header, and the music parts last exactly their interval.
TEST(AudioFiles, TheGeneratedSoundsHaveTheHeaderAndLengthsTheLoaderNeeds) {
    // Loads every built-in sound from disk, then checks each file's bytes against a 16-bit mono
    // 44100 Hz header.
    audio_mixer_init();
    audio_mixer_start(AUDIO_OUTPUT_RATE, AUDIO_BUFFER_FRAMES);
    audio_load_sounds();
    ASSERT_EQ(sound_slot_count, AUDIO_SOUND_COUNT);
    for (int id = 0; id < AUDIO_SOUND_COUNT; id++) {
        std::string path = std::string(BLORVEX_BUILD_DIR) + "/assets/" + sound_files[id];
        size_t length = 0;
        uint8_t *d = util_read_file(path.c_str(), &length);
        ASSERT_NE(d, nullptr) << path;
        auto u32 = [&](int at) { return (uint32_t)(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24); };
        auto u16 = [&](int at) { return (int)(d[at] | d[at + 1] << 8); };
        ASSERT_GE(length, 46u) << path;
        EXPECT_EQ(memcmp(d, "RIFF", 4), 0) << path;
        EXPECT_EQ(u32(4), length - 8) << path;
        EXPECT_EQ(memcmp(d + 8, "WAVEfmt ", 8), 0) << path;
        EXPECT_EQ(u32(16), 16u) << path;
        EXPECT_EQ(u16(20), 1) << path;
        EXPECT_EQ(u16(22), 1) << path;
        EXPECT_EQ(u32(24), 44100u) << path;
        // 88200 bytes a second is 44100 frames × 2 bytes, and 2 is the size of one mono 16-bit
        // frame.
        EXPECT_EQ(u32(28), 88200u) << path;
        EXPECT_EQ(u16(32), 2) << path;
        EXPECT_EQ(u16(34), 16) << path;
        EXPECT_EQ(memcmp(d + 36, "data", 4), 0) << path;
        // Nothing follows the data chunk: its size is everything after the 44-byte header.
        EXPECT_EQ(u32(40), length - 44) << path;
        free(d);
        const SoundSlot &slot = sound_slots[id];
        EXPECT_EQ(slot.loaded, 1) << path;
        if (id >= SOUND_MUSIC1 && id <= SOUND_MUSIC7) {
            // Each music part is exactly its interval long, so a part scheduled at the previous
            // part's start plus that length joins with no gap.
            EXPECT_EQ(slot.frames, music_part_lengths[id - SOUND_MUSIC1]) << path;
            // Parts join end to start: both ends are silent, so the hand-over does not click.
            EXPECT_LT(fabsf(slot.samples[0]), 0.01f) << path;
            // frames - 4 is the last frame a one-shot sounds, since the final three never do.
            EXPECT_LT(fabsf(slot.samples[slot.frames - 4]), 0.01f) << path;
        } else {
            EXPECT_GT(slot.frames, 1000) << path;
            EXPECT_LT(slot.frames, 3 * 44100) << path;
        }
        // Something to hear, and no clipping.
        float peak = 0;
        for (int i = 0; i < slot.frames; i++) peak = fmaxf(peak, fabsf(slot.samples[i]));
        EXPECT_GT(peak, 0.3f) << path;
        EXPECT_LT(peak, 0.95f) << path;
    }
    audio_mixer_free();
}

// Music ---------------------------------------------------------------------------------------------

// A random state whose next draw is the given 15-bit value.
uint64_t state_drawing(int value) {
    // Solves a × state + 12345 = value << 16 modulo 2^64 for state.
    const uint64_t a = 1103515245ull;
    uint64_t inverse = a;  // Newton's iteration for the inverse modulo 2^64
    // a is odd, so it has an inverse modulo 2^64; a itself is right in the low three bits, each
    // Newton step doubles the correct bits, and six steps reach 192, more than 64.
    for (int i = 0; i < 6; i++) inverse *= 2 - a * inverse;
    // The value goes in at bit 16, where the draw is read, with every other bit 0.
    uint64_t next = (uint64_t)value << 16;
    return (next - 12345ull) * inverse;
}

// One scheduled part: part is its sound id, start the sample it is scheduled for, and clock the
// sample time when it was queued.
struct Handover {
    int part;
    int64_t start, clock;
};

class Music : public Audio {
protected:
    void SetUp() override {
        Audio::SetUp();
        audio_music_reset();
    }
    // One tick of the sequencer, then a tick's worth of output; returns the part handed over.
    std::vector<Handover> run(int ticks) {
        std::vector<Handover> handed;
        for (int t = 0; t < ticks; t++) {
            audio_music_update();
            for (const AudioCommand &c : audio_probe_plays())
                if (c.code == AUDIO_PLAY_AT) handed.push_back({c.sound, c.start_time, audio_sample_time()});
            mix(735);
        }
        return handed;
    }
};

TEST_F(Music, TheRandomStatePicksTheTrack) {
    // 32767 / 32768 ≈ 0.99997 picks track 5, and a draw of 0 picks track 0.
    util_random_state = state_drawing(32767);  // a draw of 0.99997
    audio_music_start(0);
    EXPECT_EQ(audio_music.track, 5);
    util_random_state = state_drawing(0);
    audio_music_start(0);
    EXPECT_EQ(audio_music.track, 0);
    // 20000 / 32768 ≈ 0.61 picks track 3, and the same state gives the same track again.
    uint64_t seed = state_drawing(20000);
    util_random_state = seed;
    audio_music_start(0);
    int track = audio_music.track;
    util_random_state = seed;
    audio_music_start(0);
    EXPECT_EQ(audio_music.track, track);
    EXPECT_EQ(track, 3);
}

TEST_F(Music, TrackThreePlaysItsIntroThenLoopsWithoutGaps) {
    mix(1000);
    int64_t t = audio_sample_time();
    // 17000 / 32768 ≈ 0.52 also lands on track 3.
    util_random_state = state_drawing(17000);  // track 3
    audio_music_start(1.0f);
    EXPECT_EQ(audio_music.track, 3);
    // The first part is scheduled 48510 samples after the current clock.
    EXPECT_EQ(audio_music.next_start, t + 48510);
    std::vector<Handover> handed = run(12000);
    // Ten hand-overs cover two opening parts and then two rounds of 4, 4, 3, 2.
    const int expected[] = {5, 5, 4, 4, 3, 2, 4, 4, 3, 2};
    ASSERT_GE(handed.size(), 10u);
    EXPECT_EQ(handed[0].start, t + 48510);
    EXPECT_EQ(handed[0].clock, t);  // nothing was current: handed over at once
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(handed[i].part, expected[i]) << i;
        if (i == 0) continue;
        // Each start is the previous start plus the previous part's length, so there is neither a
        // gap nor an overlap.
        EXPECT_EQ(handed[i].start - handed[i - 1].start, music_part_lengths[handed[i - 1].part - SOUND_MUSIC1]) << i;
        // Handed over on the first tick within 19,999 samples of its start.
        EXPECT_LE(handed[i].start - handed[i].clock, 19999) << i;
        // Together with the line above: handed over on the first tick at which at most 19,999
        // samples remain, so never more than one 735-sample tick early.
        EXPECT_GT(handed[i].start - handed[i].clock, 19999 - 735) << i;
    }
    // By the check above this is the length of part 5, the first part handed over: 627200 samples.
    EXPECT_EQ(handed[1].start - handed[0].start, 627200);
}

TEST_F(Music, StartingOnTheIntroScreenWaitsATickThenFadesInOverTen) {
    app_state = APP_STATE_INTRO;
    audio_music_start(0);
    // On the intro screen the start waits for the next tick, with no part pending and no fade step
    // yet.
    EXPECT_EQ(audio_music.deferred, 1);
    EXPECT_EQ(audio_music.level_step, 0);
    EXPECT_EQ(audio_music.pending_part, -1);
    run(1);
    EXPECT_EQ(audio_music.deferred, 0);
    EXPECT_GE(audio_music.voice, 0);
    // After that tick the part plays and the level rises by 0.1 a tick.
    EXPECT_FLOAT_EQ(audio_music.level_step, 0.1f);
    int ticks = 1;
    while (audio_music.level < 1 && ticks < 100) run(1), ticks++;
    // The starting tick plus ten steps of 0.1 reach full level.
    EXPECT_EQ(ticks, 11);

    app_state = 200;
    // Outside the intro the fade-in takes about 100 ticks, steps of about 0.01.
    audio_music_reset();
    audio_music_start(0);
    ticks = 0;
    while (audio_music.level < 1 && ticks < 200) run(1), ticks++;
    EXPECT_GE(ticks, 98);
    EXPECT_LE(ticks, 100);
}

TEST_F(Music, AStopFadesOutAndARestartWithinTheFadeBeginsAgain) {
    audio_music_start(0);
    run(200);
    int voice = audio_music.voice;
    ASSERT_GE(voice, 0);
    // A stop with 0 fades: ten ticks lower the level from 1 by 0.02 each to 0.8, on the same
    // voice.
    audio_music_stop(0);
    run(10);
    EXPECT_NEAR(audio_music.level, 0.8f, 1e-4f);
    EXPECT_EQ(audio_music.voice, voice);
    util_random_state = state_drawing(0);
    // Restarting during the fade-out queues a stop for the fading voice first, picks a new track
    // and starts the level over at 0.01.
    audio_music_start(0);
    EXPECT_FLOAT_EQ(audio_music.level, 0.01f);
    EXPECT_EQ(audio_music.track, 0);
    EXPECT_EQ(audio_command_queue[0].code, AUDIO_STOP);
    EXPECT_EQ(audio_command_queue[0].voice, voice);
    run(1);
    // The new part starts on the next tick.
    EXPECT_GE(audio_music.voice, 0);

    audio_music_stop(0);
    int ticks = 0;
    while (audio_music.voice >= 0 && ticks < 100) run(1), ticks++;
    EXPECT_EQ(audio_music.level, 0);
    EXPECT_EQ(audio_music.current_part, -1);
    // Once stopped the sequencer idles, and its tick count stays put.
    int tick_count = audio_music.tick_count;
    run(5);  // idle
    EXPECT_EQ(audio_music.tick_count, tick_count);

    audio_music_start(0);
    run(2);
    // A stop with 1 cuts at once: level 0, no voice, and a stop is the last command queued.
    audio_music_stop(1);
    EXPECT_EQ(audio_music.level, 0);
    EXPECT_EQ(audio_music.voice, -1);
    EXPECT_EQ(audio_command_queue[audio_command_count - 1].code, AUDIO_STOP);
}

TEST_F(Music, WithMusicOffTheSequencerStaysQuiet) {
    music_on = 0;
    // With music off, starting leaves the level at 0 and ten ticks queue nothing.
    audio_music_start(0);
    EXPECT_EQ(audio_music.level, 0);
    run(10);
    EXPECT_EQ(audio_music.voice, -1);
    EXPECT_EQ(audio_command_count, 0);
}

// Output -----------------------------------------------------------------------------------------

int no_output(int, int, void (*)(int16_t *, int)) { return 0; }

TEST(AudioOutput, TheDummyDeviceDrivesTheMixerAndShutsDownCleanly) {
    // Frees any mixer left by earlier tests and turns sound off before the real start-up.
    audio_probe_stop();
    audio_mixer_init();
    audio_init();
    ASSERT_EQ(audio_output_running(), 1);
    audio_load_sounds();
    sound_on = 1;
    EXPECT_GE(audio_play(SOUND_WIN, 1, 1), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to five seconds for three buffers to be pulled, so a stalled device fails the test
    // instead of hanging it.
    while (audio_sample_time() < 3 * AUDIO_BUFFER_FRAMES && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(audio_sample_time(), 3 * AUDIO_BUFFER_FRAMES);
    audio_pause_output();
    audio_resume_output();
    audio_shutdown();
    EXPECT_EQ(audio_output_running(), 0);
    // Shutdown frees the loaded sounds too, so plays are refused afterwards.
    EXPECT_EQ(sound_slots[SOUND_WIN].loaded, 0);
    EXPECT_EQ(audio_play(SOUND_WIN, 1, 1), -1);
    sound_on = 0;
}

TEST(AudioOutput, WithoutAnyOutputStartUpGoesOnSilently) {
    AudioOutputOpen saved = audio_output_open;
    // no_output returns 0, so no device opens.
    audio_output_open = no_output;
    audio_mixer_init();
    audio_init();  // returns: the handshake is signalled even though nothing opened
    EXPECT_EQ(audio_output_running(), 0);
    audio_load_sounds();
    sound_on = 1;
    // With no output running, plays are refused even with sound on.
    EXPECT_EQ(audio_play(SOUND_WIN, 1, 1), -1);
    audio_pause_output();
    audio_resume_output();
    audio_shutdown();
    EXPECT_EQ(sound_slots[SOUND_WIN].loaded, 0);  // freed even so
    // Restores the opener so later tests get the real device.
    audio_output_open = saved;
    sound_on = 0;
}

}  // namespace
