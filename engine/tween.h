// Tweens: cosine-eased values timed in ticks, from a pool of 32 slots handed out in order and freed
// all at once at start-up. Every operation accepts the -1 of a failed tween_alloc: such a tween
// reads 0 and is always done. The screen overlay: a full-screen dimming quad with an optional spinner.
#pragma once

enum { TWEEN_SLOTS = 32 };

void tween_reset_all();
int tween_alloc();  // slot, or -1 when all are taken
void tween_set(int slot, float value);
void tween_start(int slot, int delay, int duration, float from, float to);
float tween_value(int slot);
int tween_elapsed(int slot);
int tween_done(int slot);

void overlay_init();
int overlay_dim(float ticks);     // towards 0.75; -1 means 10 ticks
int overlay_darken(float ticks);  // towards 1
int overlay_clear(float ticks);   // towards 0
void overlay_set_spinner(int show);
int overlay_spinner();
int overlay_is_visible();
int overlay_is_clearing();  // fading towards clear
float overlay_alpha();
int overlay_done();
void overlay_draw();
