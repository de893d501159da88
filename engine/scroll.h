// Scroll handles: one-dimensional kinetic values that follow a finger, fly on with friction,
// spring back inside their limits and can be sent to rest exactly on a target.
#pragma once
#include <cstdint>

enum { SCROLL_HANDLE_COUNT = 64 };

struct ScrollHandle {
    float value;
    float velocity;
    float min, max;
    float page_size;
    float page_count;
    float scale;
    float drag_start_value;
    float drag_start_touch;
    float last_touch;
    uint8_t dragging;
    uint8_t held;
    uint8_t wheeled;  // the glide is a wheel's, not a finger's fling nor one the game set
    int sample_count;
    float samples[5];
};

extern ScrollHandle scroll_handles[SCROLL_HANDLE_COUNT];
extern int scroll_handle_count;

void scroll_reset_all();
int scroll_alloc();  // -1 when the pool is full
void scroll_set_scale(int h, float scale);
float scroll_get_scale(int h);
void scroll_set_range(int h, float min, float max, float page_count, float page_size);
void scroll_begin_drag(int h, float touch);
void scroll_drag(int h, float touch);
void scroll_release(int h, int snap_back);
// Ends a drag without its speed (a cancelled touch): no fling and no page step; a value beyond
// the limits springs back inside them.
void scroll_let_go(int h);
void scroll_update(int h);
void scroll_page_step(int h, int direction);
int scroll_is_resting(int h);
void scroll_set_value(int h, int clamp, float value);
float scroll_get_value(int h);
float scroll_get_velocity(int h);
float scroll_get_min(int h);
float scroll_get_max(int h);
float scroll_snap_to_max(int h);
float scroll_snap_to_min(int h);
float scroll_snap_to(int h, int widen, float target);
float scroll_resting_value(int h);
void scroll_stop(int h);
float scroll_add_velocity(int h, float dv);
// A mouse wheel's turn: the value glides on as a finger moved `points` (scaled as a drag is) would
// have it, to rest inside its limits. A handle held by a finger stays with the finger.
void scroll_wheel(int h, float points);
// Whether the value glides on where a wheel turn sent it: a press there is a click on what it
// shows, where one on a fling catches the list.
int scroll_wheel_gliding(int h);
