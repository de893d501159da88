// The frame driver: fixed ticks from the time that passed, the trusted clock and the screen
// layout.
#pragma once
#include <atomic>
#include <cstdint>

// Frame driver and trusted clock
extern int ticks_this_frame;
extern double frame_time;
extern double frame_intervals[3];  // newest first
extern double step_accumulator;
extern int trusted_time;           // -1 while the clock offset is not settled
extern int trusted_time_prev;
extern std::atomic<int> clock_offset;
extern double clock_next_fetch;

enum : int {
    CLOCK_OFFSET_NOT_SETTLED = INT32_MIN,
    CLOCK_OFFSET_FETCHING = INT32_MAX,
};

extern float screen_width, screen_height, screen_scale, screen_aspect;
extern uint8_t large_screen;
extern uint8_t landscape, portrait;  // 255 before the first layout
extern int viewport[4];              // the GL viewport the last layout chose, in pixels
// Points from the window's corner to the laid-out screen's: a window past 2.5:1 keeps its middle,
// the strips beside it bare.
extern float screen_offset[2];
extern int drawable_pixels[2];       // the shell's GL drawable; 0 0: the screen times screen_scale

// The largest screen the layouts are made for, in points: a 12.9-inch tablet.
constexpr float LARGEST_SCREEN_LONG = 1366.0f, LARGEST_SCREEN_SHORT = 1024.0f;
// Window units (what the desktop counts a window in) per point for a window of w x h: 1 up to the
// largest screen; past it the window is laid out as that screen on a denser display would be, so
// that bars, buttons and texts grow with the window instead of only its widths. Only the part of
// the window the aspect clamp keeps counts. points, when given, receives the window's size in
// whole points.
float app_window_scale(int w, int h, int points[2] = nullptr);

void app_frame();
void app_layout();
void app_reset_frame_timer();

// The frame driver's clock: the wall clock unless a test or a repeatable run steps it by hand.
double app_clock();
void app_clock_set_manual(double now);  // from now on app_clock() returns the time set here
void app_clock_advance(double seconds);
void app_clock_set_wall();
int app_clock_is_manual();

// Trusted clock
void clock_init();
void clock_reset();
void clock_update();
