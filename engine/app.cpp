#include "engine/app.h"

int app_state;
int tick_count;
int play_tick_count;
int ticks_this_frame;
double frame_time;
int trusted_time = -1;

float screen_width = 1280, screen_height = 720, screen_scale = 1, screen_aspect = 720.0f / 1280.0f;
uint8_t large_screen = 1;

TouchSlot touch_slots[3];
float touch_x, touch_y, touch_dx, touch_dy;
uint8_t touch_down, touch_pressed, touch_released, touch_moved, moved_on_release;
int press_tick = -1;
float press_x, press_y, press_dist2;
float touch_ray[2][3];

void app_init() {}
void app_frame() { app_tick(); }
void app_tick() { tick_count++; }
void app_shutdown() {}
