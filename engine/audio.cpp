#include "engine/audio.h"

#include "engine/standin.h"

void audio_mixer_init() {
    standin_called("audio_mixer_init");
}
void audio_init() {
    standin_called("audio_init");
}
void audio_shutdown() {
    standin_called("audio_shutdown");
}
void audio_load_sounds() {
    standin_called("audio_load_sounds");
}
void audio_music_reset() {
    standin_called("audio_music_reset");
}
void audio_update_fade() {
    standin_called("audio_update_fade");
}
void audio_music_update() {
    standin_called("audio_music_update");
}
int audio_play(int sound, float volume, float pitch) {
    standin_called_args("audio_play", sound, volume, pitch);
    return -1;
}
void audio_pause_output() {
    standin_called("audio_pause_output");
}
void audio_resume_output() {
    standin_called("audio_resume_output");
}
