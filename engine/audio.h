// Audio mixer, output, sound bank and music (stand-in until the audio module lands).
#pragma once

void audio_mixer_init();
void audio_init();
void audio_shutdown();
void audio_load_sounds();
void audio_music_reset();
void audio_update_fade();
void audio_music_update();
int audio_play(int sound, float volume, float pitch);
void audio_pause_output();
void audio_resume_output();
