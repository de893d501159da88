// The SDL window and its OpenGL ES 2.0 context.
#pragma once

// Creates the window and makes its context current; headless runs use SDL's offscreen video
// driver and the dummy audio driver. Writes the drawable size into screen_width/screen_height.
// 1 ok, 0 failed (the reason is printed).
int window_create(int headless, int width, int height);
void window_destroy();
// Handles pending events; 0 once the window was asked to close.
int window_poll_events();
void window_swap();
