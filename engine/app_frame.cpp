// The frame driver: the clock it reads, fixed 1/60 s ticks from the time that passed, the trusted
// time, and the layout of the screen.
#include "engine/app_frame.h"

#include <GLES2/gl2.h>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/clock.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/shading.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/quest.h"
#include "menus/session.h"
#include "online/battle.h"
#include "world/editor/blockbar.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"

// Drives each frame from a clock that is either the wall clock or, for tests and repeatable runs,
// a manual one. app_frame averages the frame interval over the last four frames and adds it to an
// accumulator capped at 5 ticks. It derives the trusted time from the settled clock offset, then
// runs as many fixed 1/60 s ticks as the accumulator holds before drawing. app_layout recomputes
// the viewport from the screen size and scale and clamps the aspect to 2.5:1 either way. It then
// tells each screen module to lay itself out again.
static const double TICK = 1.0 / 60.0;
// 1/12 s: at most 5 ticks run in one frame however long the stall, e.g. a 0.5 s frame averages to
// about 0.1375 s and is capped to 5 ticks.
static const double ACCUMULATOR_CAP = 1.0 / 12.0;
// An accumulator within 1/240 s of one tick snaps to exactly one tick, so frames near 60 Hz run
// one tick each instead of alternating 0 and 2.
static const double SNAP = 1.0 / 240.0;

int ticks_this_frame;
double frame_time;
double frame_intervals[3] = {TICK, TICK, TICK};
double step_accumulator;

float screen_width = 1280, screen_height = 720, screen_scale = 1, screen_aspect = 720.0f / 1280.0f;
uint8_t large_screen = 1;
uint8_t landscape = 255, portrait = 255;
int viewport[4];
float screen_offset[2];
int drawable_pixels[2];

// ---------------------------------------------------------------------------------------------
// Clock of the frame driver

// Read by the cloud store's worker too (the embedded store keeps the game's clock).
static std::atomic<bool> clock_manual;
// The manual time, used by app_clock only while clock_manual is true.
static std::atomic<double> clock_manual_now;

double app_clock() { return clock_manual ? clock_manual_now.load() : util_now(); }

void app_clock_set_manual(double now) {
    clock_manual = true;
    clock_manual_now = now;
}

// Moves only the manual time, so it has no effect on app_clock until app_clock_set_manual has
// turned manual mode on.
void app_clock_advance(double seconds) { clock_manual_now = clock_manual_now + seconds; }

void app_clock_set_wall() { clock_manual = false; }

int app_clock_is_manual() { return clock_manual; }

// Fills the history with nominal ticks, so the first frame after a reset averages its own interval
// with three ticks of 1/60 s.
void app_reset_frame_timer() {
    step_accumulator = 0;
    frame_time = app_clock();
    for (double &interval : frame_intervals) interval = TICK;
}


// ---------------------------------------------------------------------------------------------
// Frame driver

void app_frame() {
    double now = app_clock();
    double interval = now - frame_time;
    // Mean of this interval and the last three, e.g. three 1/60 s frames and one 1/30 s frame give
    // 1/48 s; one slow frame is spread over the next four.
    double mean = (frame_intervals[0] + frame_intervals[1] + frame_intervals[2] + interval) / 4;
    frame_intervals[2] = frame_intervals[1];
    frame_intervals[1] = frame_intervals[0];
    frame_intervals[0] = interval;
    frame_time = now;

    step_accumulator = fmin(step_accumulator + mean, ACCUMULATOR_CAP);

    // Read once into a local because clock_offset is atomic and may change between the two checks.
    int offset = clock_offset;
    if (offset == CLOCK_OFFSET_NOT_SETTLED || offset == CLOCK_OFFSET_FETCHING) {
        trusted_time = -1;
    } else {
        trusted_time = (int)(now + offset);
        // A trusted time 61 s or more away from the last frame's drops the offset to be settled
        // again; a previous value of -1 skips this check.
        if (trusted_time_prev != -1 && std::abs((long long)trusted_time - trusted_time_prev) >= 61) {
            // The clock jumped: forget the offset and settle it again.
            clock_offset = CLOCK_OFFSET_NOT_SETTLED;
            trusted_time = -1;
        }
        // Applied after the jump check, so it also receives the -1 of a dropped offset.
        trusted_time = clock_never_back(trusted_time);
    }
    trusted_time_prev = trusted_time;
    clock_update();

    if (fabs(step_accumulator - TICK) < SNAP) step_accumulator = TICK;

    ticks_this_frame = 0;
    // Each pass is one fixed tick: camera tick, app tick, then the editor and play matrices or the
    // menu matrices, chosen by app_state as the tick left it.
    while (step_accumulator >= TICK) {
        camera_tick();
        app_tick();
        if (app_state < APP_STATE_MENU) render_update_matrices(screen_width, screen_height);
        else render_update_menu_matrices();
        step_accumulator -= TICK;
        ticks_this_frame++;
    }

    // Layout and animation run once per frame after the ticks, however many ran, zero included.
    if (app_state >= APP_STATE_MENU) menu_update_layout();
    else if (!playing) blockbar_animate();
    button_animate();
    render_frame();
}

// e.g. 2732 x 2048 gives 2732/1366 = 2 and 2048/1024 = 2, so scale 2 and 1366 x 1024 points; 4000
// x 1000 keeps only 2500 of its long side, so scale max(2500/1366, 1000/1024), about 1.83. A scale
// not above 1, NaN included, becomes 1.
float app_window_scale(int w, int h, int points[2]) {
    float long_side = (float)(w > h ? w : h), short_side = (float)(w > h ? h : w);
    if (long_side > short_side * 2.5f) long_side = short_side * 2.5f;
    float s = fmaxf(long_side / (float)LARGEST_SCREEN_LONG, short_side / (float)LARGEST_SCREEN_SHORT);
    if (!(s > 1)) s = 1;
    if (points) {
        // A side the scale was taken from comes out whole, not a rounding below it.
        points[0] = (int)((float)w / s + 0.001f);
        points[1] = (int)((float)h / s + 0.001f);
    }
    return s;
}

void app_layout() {
    if (!app_ready) return;
    float old_aspect = screen_aspect;
    screen_aspect = screen_height / screen_width;
    // The viewport counts pixels, the screen points.
    float px = screen_scale > 0 ? screen_scale : 1;
    // The full drawable in pixels: the shell's drawable size when both sides are known, otherwise
    // the screen size times the scale, rounded.
    int full[2] = {(int)lroundf(screen_width * px), (int)lroundf(screen_height * px)};
    if (drawable_pixels[0] > 0 && drawable_pixels[1] > 0) full[0] = drawable_pixels[0], full[1] = drawable_pixels[1];
    viewport[0] = viewport[1] = 0;
    viewport[2] = full[0], viewport[3] = full[1];
    screen_offset[0] = screen_offset[1] = 0;
    // The kept part stands in the window's middle, the same strip bare at each side of it.
    if (screen_aspect > 2.5f) {
        int kept = (int)(screen_width * 2.5f), kept_px = (int)lroundf(kept * px);
        screen_height = (float)kept;
        viewport[1] = (full[1] - kept_px) / 2;
        viewport[3] = kept_px;
        screen_offset[1] = (float)viewport[1] / px;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        screen_aspect = screen_height / screen_width;
    } else if (screen_aspect < 0.4f) {
        int kept = (int)(screen_height * 2.5f), kept_px = (int)lroundf(kept * px);
        screen_width = (float)kept;
        viewport[0] = (full[0] - kept_px) / 2;
        viewport[2] = kept_px;
        screen_offset[0] = (float)viewport[0] / px;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        screen_aspect = screen_height / screen_width;
    }
    landscape = screen_width > screen_height;
    portrait = screen_width <= screen_height;
    button_set_screen_class();
    // The camera may have been set up before the screen size was known.
    if (screen_aspect != old_aspect || !(camera.fov_y > 0)) camera_update_fov();
    menu_on_resize();
    editor_panel_build(nullptr);
    blockbar_layout();
    inventory_layout();
    keyboard_layout();
    playmenu_on_resize();
    quest_place_bars();
    msgbox_on_resize();
    battle_layout_arena_list();
}
