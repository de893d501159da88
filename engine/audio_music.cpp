/*
 * Loads the built-in sounds and holds the tables that map sound-choice names to sounds and
 * describe the music's parts and tracks. It also runs two per-call steppers: a pause fade over all
 * playing voices, kept in audio_fade, and a music sequencer, kept in audio_music. The sequencer
 * queues one part at a time at an exact sample time and hands it to the mixer shortly before it
 * starts, so parts join end to end. audio_music_start sets only some fields and relies on
 * audio_music_reset for the rest.
 */
#include "engine/audio_music.h"

#include <cmath>

#include "engine/app.h"
#include "engine/util.h"

// Sound bank ------------------------------------------------------------------------------------

const char *const sound_files[AUDIO_SOUND_COUNT] = {
    "sounds/352519_disk_insert.wav", "sounds/352519_disk_eject.wav", "sounds/music1.wav",
    "sounds/music2.wav", "sounds/music3.wav", "sounds/music4.wav", "sounds/music5.wav", "sounds/music6.wav",
    "sounds/music7.wav", "sounds/snus_open.wav", "sounds/snus_close.wav", "sounds/240566_screenshot_done.wav",
    "sounds/194795_ui_button.wav", "sounds/146721_ui_beep.wav", "sounds/error1.wav",
    "sounds/319154_block_open.wav", "sounds/319154_block_close.wav", "sounds/thumbstick5_01.wav",
    "sounds/401801_key1.wav", "sounds/401801_key2.wav", "sounds/401801_tick.wav",
    "sounds/328991_block_create.wav", "sounds/328991_block_trash.wav", "sounds/328991_block_select.wav",
    "sounds/camera8.wav", "sounds/camera4.wav", "sounds/36837_engine_no_click.wav", "sounds/188204_scrape.wav",
    "sounds/78937_squeek.wav", "sounds/411911_chirp.wav", "sounds/iowa_piano_ff_c6.wav",
    "sounds/iowa_marimba_yarn_c4.wav", "sounds/khz1_pipey_c3.wav", "sounds/257357_button.wav",
    "sounds/378355_ball.wav", "sounds/win.wav", "sounds/chaching.wav", "sounds/249929_splash1.wav",
    "sounds/315935_bang.wav", "sounds/floor6.wav", "sounds/125404_clang.wav", "sounds/399095_jump.wav",
    "sounds/363090_coin.wav", "sounds/coin02_band.wav", "sounds/521481_camera.wav",
};

// Parallel to sound_choice_ids: the name at index i labels the sound at the same index.
const char *const sound_choice_names[AUDIO_SOUND_CHOICES] = {
    "Chirp", "Scrape", "Squeek", "Engine", "Button", "Ball", "Piano", "Marimba", "Pad",
    "Beep", "Plop", "Flop", "Splash", "Boom", "Hit", "Clang", "Jump",
};

const int sound_choice_ids[AUDIO_SOUND_CHOICES] = {
    SOUND_CHIRP, SOUND_SCRAPE, SOUND_SQUEEK, SOUND_ENGINE,  SOUND_BUTTON,          SOUND_BALL,
    SOUND_PIANO, SOUND_MARIMBA, SOUND_PAD,  SOUND_UI_BEEP, SOUND_SCREENSHOT_DONE, SOUND_BLOCK_OPEN,
    SOUND_SPLASH, SOUND_BANG,  SOUND_HIT,   SOUND_CLANG,   SOUND_JUMP,
};

// Indexed by part minus SOUND_MUSIC1; for example, 940800 samples are 21.33 s at 44,100 Hz.
const int music_part_lengths[AUDIO_MUSIC_PARTS] = {940800, 940800, 627200, 627200, 627200, 627200, 1058400};

// Each row holds up to three intro parts (sound ids 2..8) for one track; -1 ends the row early.
const int16_t music_intros[AUDIO_MUSIC_TRACKS][3] = {
    {2, -1, -1}, {8, -1, -1}, {3, -1, -1}, {5, 5, -1}, {7, 7, -1}, {2, -1, -1},
};

// Each row holds up to nine loop parts for one track; -1 ends the row, and the sequencer wraps
// back to its first entry.
const int16_t music_loops[AUDIO_MUSIC_TRACKS][9] = {
    {3, 4, 5, 6, 7, 8, 2, -1, -1}, {2, 3, 4, 5, 6, 7, 8, -1, -1}, {5, 5, 6, 2, 4, 8, -1, -1, -1},
    {4, 4, 3, 2, -1, -1, -1, -1, -1}, {8, 6, 5, 5, 6, -1, -1, -1, -1}, {5, 5, 7, 7, 4, -1, -1, -1, -1},
};

// Relies on sound_files being in SoundId order, because the index is both the file and the slot.
void audio_load_sounds() {
    for (int id = 0; id < AUDIO_SOUND_COUNT; id++) audio_load_wav(id, sound_files[id]);
}

// Pause fade ------------------------------------------------------------------------------------

AudioFade audio_fade;

void audio_fade_reset() {
    audio_fade.level = 1;
    audio_fade.step = 0;
    for (float &v : audio_fade.remembered) v = 1;
}

void audio_fade_out_all() { audio_fade.step = -0.02f; }
void audio_fade_in_all() { audio_fade.step = 0.02f; }

static float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// A fade-out scales each voice's current volume by the new level on every call, so the drop
// compounds. A fade-in sets remembered × level directly.
void audio_update_fade() {
    AudioFade &f = audio_fade;
    if (f.step == 0) return;
    // Volumes are remembered only on the first fade-out step from full level, so a fade-out
    // restarted partway keeps the earlier memory. Voices that are not playing get -1.
    if (f.level == 1 && f.step < 0) {
        for (int v = 0; v < AUDIO_VOICES; v++) f.remembered[v] = audio_voice_playing(v) ? audio_voice_volume(v) : -1;
    }
    bool fading_in = f.step > 0;
    f.level = clamp01(f.level + f.step);
    // Clamping ends the fade; at ±0.02 a full sweep takes about 50 calls.
    if (f.level == 0 || f.level == 1) f.step = 0;
    for (int v = 0; v < AUDIO_VOICES; v++) {
        if (!audio_voice_playing(v)) continue;
        // The last step of a fade-in restores the remembered volume itself, not the lagging
        // current one. Voices started during the pause have nothing remembered: the fade-in
        // leaves them alone.
        if (fading_in && f.remembered[v] >= 0) audio_set_voice_volume(v, f.remembered[v] * f.level);
        else if (!fading_in) audio_set_voice_volume(v, audio_voice_volume(v) * f.level);
    }
}

// Music -----------------------------------------------------------------------------------------

MusicState audio_music;

// Non-music ids give 0, so a part queued after one starts at the same sample.
static int part_length(int part) {
    return part >= SOUND_MUSIC1 && part <= SOUND_MUSIC7 ? music_part_lengths[part - SOUND_MUSIC1] : 0;
}

void audio_music_reset() {
    MusicState &m = audio_music;
    m.level = 0;
    m.level_step = 0;
    m.part_volume = 0;
    m.voice = -1;
    m.current_part = -1;
    m.sequence = 0;
    m.track = 0;
    m.loop_track = 0;
    m.intro_position = 0;
    m.loop_position = 0;
    m.current_start = -1;
    m.next_start = -1;
    m.pending_part = -1;
    m.start_delay = 0;
    m.deferred = 0;
    m.tick_count = 0;
}

static void music_drop_voice() {
    MusicState &m = audio_music;
    audio_stop_voice(m.voice);
    m.voice = -1;
    m.current_part = -1;
    m.current_start = -1;
}

void audio_music_queue_part(int part) {
    MusicState &m = audio_music;
    m.pending_part = part;
    if (m.current_part < 0 || m.current_start < 0) {
        float ahead = (m.start_delay + 0.1f) * (float)audio_sample_rate();
        m.next_start = audio_sample_time() + (int64_t)ahead;
    } else {
        m.next_start = m.current_start + part_length(m.current_part);
    }
}

void audio_music_pick_track() {
    MusicState &m = audio_music;
    // The clamp covers a random value of 1, which would index past the last track.
    m.track = (int)(util_random_unit() * (float)AUDIO_MUSIC_TRACKS);
    if (m.track >= AUDIO_MUSIC_TRACKS) m.track = AUDIO_MUSIC_TRACKS - 1;
    m.intro_position = 0;
    audio_music_queue_part(music_intros[m.track][0]);
    m.sequence = 1;
}

void audio_music_start(float delay) {
    if (!music_on) return;
    MusicState &m = audio_music;
    m.level_step = 0.01f;
    // Level starts above 0 because audio_music_update returns at once at level 0.
    m.level = 0.01f;
    m.deferred = app_state == APP_STATE_INTRO;
    m.start_delay = delay;
    music_drop_voice();
    // During the intro state, picking a track waits for audio_music_update, which then ramps in at
    // 0.1 per call.
    if (m.deferred) {
        m.level_step = 0;
        return;
    }
    m.part_volume = 1;
    audio_music_pick_track();
}

void audio_music_stop(int at_once) {
    MusicState &m = audio_music;
    m.deferred = 0;
    m.level_step = -0.02f;
    // Setting level 0 makes audio_music_update skip everything from then on.
    if (at_once) {
        m.level = 0;
        music_drop_voice();
    }
}

void audio_music_set_fade_step(float step) {
    if (music_on) audio_music.level_step = step;
}

// For example, track 3 plays intro parts 5 and 5, stops at the -1, and then loops 4, 4, 3, 2, 4, …
static void music_advance() {
    MusicState &m = audio_music;
    if (m.sequence == 1) {
        m.intro_position++;
        if (m.intro_position >= 3 || music_intros[m.track][m.intro_position] < 0) {
            m.loop_track = m.track;
            m.loop_position = 0;
            audio_music_queue_part(music_loops[m.loop_track][0]);
            m.sequence = 2;
        } else {
            audio_music_queue_part(music_intros[m.track][m.intro_position]);
        }
    } else if (m.sequence == 2) {
        m.loop_position++;
        if (m.loop_position >= 9 || music_loops[m.loop_track][m.loop_position] < 0) m.loop_position = 0;
        audio_music_queue_part(music_loops[m.loop_track][m.loop_position]);
    }
}

void audio_music_update() {
    MusicState &m = audio_music;
    if (m.level == 0) return;
    m.level = clamp01(m.level + m.level_step);
    if (m.level == 0 || m.level == 1) m.level_step = 0;
    if (m.deferred && m.voice < 0) {
        m.part_volume = 1;
        audio_music_pick_track();
        m.deferred = 0;
        m.level_step = 0.1f;
    } else if (m.voice >= 0) {
        // A voice at level or part volume 0 is stopped rather than left silent.
        m.part_volume = fmaxf(m.part_volume, 0);
        if (m.level == 0 || m.part_volume == 0) {
            music_drop_voice();
            return;
        }
        audio_set_voice_volume(m.voice, m.level * m.part_volume);
    }
    // Parts are handed to the mixer ahead of time and start at an exact sample, so they join
    // without a gap; the previous part plays out on its own voice.
    if (m.pending_part >= 0 && (m.current_part < 0 || m.next_start - audio_sample_time() <= 19999)) {
        m.voice = audio_play_music(m.pending_part, m.next_start, m.part_volume * m.level, 1);
        m.current_part = m.pending_part;
        m.current_start = m.next_start;
        m.pending_part = -1;
    }
    // The next part is queued right after the current one starts, so its start is the current
    // start plus the part's length.
    if (m.pending_part < 0) music_advance();
    m.tick_count++;
}
