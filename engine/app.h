// Program-wide state of the frame driver and the tick, and the start-up / shut-down entry points.
#pragma once
#include <cstdint>

enum {
    APP_STATE_EDITOR_IDLE = 0,
    APP_STATE_MENU = 52,
    APP_STATE_LAST = 106,
};

struct TouchSlot {
    float x, y;      // points, origin top left
    int8_t phase;    // 0 idle, 1 pressed, 2 held, 3 released (written by the tick)
    uint8_t raw;     // 1 began, 2 moved, 3 ended (written by the shell)
};

extern int app_state;
extern int tick_count;
extern int play_tick_count;
extern int ticks_this_frame;
extern double frame_time;
extern int trusted_time;

extern float screen_width, screen_height, screen_scale, screen_aspect;
extern uint8_t large_screen;

extern TouchSlot touch_slots[3];
extern float touch_x, touch_y, touch_dx, touch_dy;
extern uint8_t touch_down, touch_pressed, touch_released, touch_moved, moved_on_release;
extern int press_tick;
extern float press_x, press_y, press_dist2;
extern float touch_ray[2][3];

void app_init();
void app_frame();
void app_tick();
void app_shutdown();
