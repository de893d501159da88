// Touch binding, orientation, accelerometer, keyboard language, audio restart countdown and the
// per-frame entry of the shell.
#include "engine/shell/shell.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell_internal.h"

// Gravity in m/s² along the game's axes, written by shell_accel_update only while the
// accelerometer runs; it keeps its last value once the accelerometer stops.
float accel_vector[3];

// Slot i belongs to finger tracked[i] only while bound[i] is set, so an id of 0 left in a freed
// slot never matches.
static int64_t tracked[3];
static uint8_t bound[3];
static int orientation = 3;
static uint8_t orientation_locked;
static uint8_t accel_running;
// Starts at -1 g on z only, so a game that starts the accelerometer before any sample arrives
// reads a level device.
static float accel_raw[3] = {0, 0, -1};  // lying flat
// -1 means no resume is pending; otherwise it holds the frames left before ios_audio_resume.
static int audio_countdown = -1;

// Touches --------------------------------------------------------------------------------------

static int slot_of(int64_t touch) {
    // Linear search over the three slots; -1 for a finger that was never bound or was already
    // released.
    for (int i = 0; i < 3; i++)
        if (bound[i] && tracked[i] == touch) return i;
    return -1;
}

void shell_touch_began(int64_t touch, float x, float y) {
    // A repeated began for a finger that is already held is dropped, so one finger never takes two
    // slots.
    if (slot_of(touch) >= 0) return;
    for (int i = 0; i < 3; i++) {
        if (bound[i]) continue;
        bound[i] = 1;
        tracked[i] = touch;
        // raw carries the phase the app reads: 1 began, 2 moved, 3 ended.
        touch_slots[i].raw = 1;
        touch_slots[i].x = x;
        touch_slots[i].y = y;
        return;
    }
    // All three slots taken: this finger is ignored for its whole life.
}

void shell_touch_moved(int64_t touch, float x, float y) {
    int i = slot_of(touch);
    if (i < 0) return;
    touch_slots[i].raw = 2;
    touch_slots[i].x = x;
    touch_slots[i].y = y;
}

void shell_touch_ended(int64_t touch) {
    int i = slot_of(touch);
    if (i < 0) return;
    // The slot is freed at once, but touch_slots keeps state 3 and the last point so the app still
    // sees the lift; a new finger may reuse the slot.
    bound[i] = 0;
    tracked[i] = 0;
    touch_slots[i].raw = 3;
}

void shell_touch_cancel_all() {
    // shell_touch_ended clears bound[i] itself, so each bound slot is ended exactly once.
    for (int i = 0; i < 3; i++)
        if (bound[i]) shell_touch_ended(tracked[i]);
    app_cancel_touches();
}

void shell_touch_reset() {
    // Forgets which fingers own the slots without touching touch_slots, so the app gets no end for
    // them.
    memset(bound, 0, sizeof bound);
    memset(tracked, 0, sizeof tracked);
}

int shell_touch_held(int64_t touch) { return slot_of(touch) >= 0; }

int shell_touch_bound(int slot) { return slot >= 0 && slot < 3 && bound[slot]; }

// Orientation and safe area ---------------------------------------------------------------------

void shell_set_orientation(int o) { orientation = o; }

void shell_update_orientation(int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Every screen is laid out again under the fingers: what a held finger pressed or dragged no
    // longer lies under it, so a touch held across a turn is cancelled and its lift answers nothing.
    static int laid_out[2];
    // laid_out[0] is 0 only before the first layout, so the first call never cancels; for example,
    // 1280x720 then 720x1280 cancels the held touches.
    if (laid_out[0] > 0 && (width != laid_out[0] || height != laid_out[1])) shell_touch_cancel_all();
    laid_out[0] = width, laid_out[1] = height;
    // A square window counts as portrait (1); this path never yields 4.
    shell_set_orientation(width > height ? 3 : 1);
    screen_width = (float)width;
    screen_height = (float)height;
    app_layout();
}

static float points_per_unit[2] = {1, 1};

void shell_set_window(int w, int h, int dw, int dh) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    int points[2];
    app_window_scale(w, h, points);
    // A zero or negative size from app_window_scale becomes 1, so the divisions below stay finite.
    int pw = points[0] > 0 ? points[0] : 1, ph = points[1] > 0 ? points[1] : 1;
    // For example, a 1280-unit-wide window reported as 640 points gives 0.5 points per unit for
    // mouse coordinates.
    points_per_unit[0] = (float)pw / (float)w;
    points_per_unit[1] = (float)ph / (float)h;
    // For example, a 2560-pixel drawable over 1280 points gives a scale of 2; an unknown drawable
    // width of 0 gives 1.
    screen_scale = dw > 0 ? (float)dw / (float)pw : 1;
    drawable_pixels[0] = dw, drawable_pixels[1] = dh;
    shell_update_orientation(pw, ph);
}

static int wanted_size[2];

void shell_request_window_size(int w, int h) {
    wanted_size[0] = w;
    wanted_size[1] = h;
}

int shell_take_window_size(int *w, int *h) {
    // Each request is handed out once and then cleared; a size below 1 on either side counts as no
    // request.
    if (wanted_size[0] < 1 || wanted_size[1] < 1) return 0;
    *w = wanted_size[0], *h = wanted_size[1];
    wanted_size[0] = wanted_size[1] = 0;
    return 1;
}

void shell_window_to_points(float x, float y, float out[2]) {
    out[0] = x * points_per_unit[0] - screen_offset[0];
    out[1] = y * points_per_unit[1] - screen_offset[1];
}

// A desktop window has no notch: both rectangles are zero.
void ios_update_safe_area() {
    float top[4] = {0, 0, 0, 0};
    float bottom[4] = {0, 0, 0, 0};
    button_set_safe_area(top, bottom);
}

void ios_lock_orientation(int force_portrait) {
    // A desktop window cannot be turned; only the lock itself is kept.
    (void)force_portrait;
    orientation_locked = 1;
}

void ios_unlock_orientation() { orientation_locked = 0; }
int ios_orientation_locked() { return orientation_locked; }

// Keyboard language -----------------------------------------------------------------------------

static bool language_is(const char *tag, const char *code) {
    size_t n = strlen(code);
    // Matches the exact code or the code followed by a region: "fr" and "fr-CA" match, but "fro"
    // does not.
    return !strncmp(tag, code, n) && (tag[n] == 0 || tag[n] == '-');
}

int shell_keyboard_layout(const char *language) {
    if (!language) return 0;
    if (language_is(language, "fr")) return 1;
    if (language_is(language, "de")) return 2;
    return 0;
}

const char *shell_preferred_language() {
    static std::string tag;
    const char *list = getenv("LANGUAGE");
    if (!list || !*list) list = getenv("LANG");
    if (!list) list = "";
    // "fr_CA.UTF-8@euro:en" -> "fr-CA"
    tag.clear();
    // Keeps only the first entry, before any ':' list separator, '.' encoding or '@' modifier.
    for (const char *p = list; *p && *p != ':' && *p != '.' && *p != '@'; p++)
        tag += *p == '_' ? '-' : *p;
    // The pointer refers to a static string that the next call overwrites.
    return tag.c_str();
}

// Accelerometer --------------------------------------------------------------------------------

void ios_accelerometer_start() { accel_running = 1; }
void ios_accelerometer_stop() { accel_running = 0; }
int ios_accelerometer_active() { return accel_running; }

void shell_accel_sample(float gx, float gy, float gz) {
    accel_raw[0] = gx;
    accel_raw[1] = gy;
    accel_raw[2] = gz;
}

void shell_accel_keys(int x, int y) {
    // Each key press tilts by half a g; z is chosen so the vector stays 1 g long, e.g. x=1, y=0
    // gives (0.5, 0, -0.866).
    float gx = 0.5f * (float)x, gy = 0.5f * (float)y;
    shell_accel_sample(gx, gy, -sqrtf(fmaxf(0.0f, 1 - gx * gx - gy * gy)));
}

void shell_accel_update() {
    if (!accel_running) return;
    const float g = 9.81f;
    // The device's z and y axes swap places here before the orientation turn below.
    float a0 = g * accel_raw[0], a1 = g * accel_raw[2], a2 = g * accel_raw[1];
    // Landscape right and left are mirror images in x and z; portrait, and any other value, passes
    // the axes through unchanged.
    if (orientation == 3) {
        accel_vector[0] = -a2, accel_vector[1] = a1, accel_vector[2] = a0;
    } else if (orientation == 4) {
        accel_vector[0] = a2, accel_vector[1] = a1, accel_vector[2] = -a0;
    } else {
        accel_vector[0] = a0, accel_vector[1] = a1, accel_vector[2] = a2;
    }
}

// Audio session --------------------------------------------------------------------------------

// A desktop has no audio session to switch: mixing with other programs' audio is the rule.
void ios_audio_set_category(int exclusive) { (void)exclusive; }

void ios_audio_suspend() {
    audio_countdown = -1;
    audio_pause_output();
}

// About one second at 60 frames per second before the output restarts.
void ios_audio_resume_later() { audio_countdown = 60; }

void ios_audio_resume() {
    ios_audio_set_category(music_on);
    audio_resume_output();
}

int shell_audio_countdown() { return audio_countdown; }

void ios_exit_app() {}

// Frame entry ----------------------------------------------------------------------------------

void shell_frame() {
    shell_accel_update();
    if (audio_countdown != -1) {
        // Post-decrement: starting at 60, resume fires on the 61st frame and leaves the countdown
        // at -1, so it fires once.
        if (audio_countdown-- == 0) ios_audio_resume();
    }
    shell_webview_pump();
    // Reminders compare their due times against whole seconds of wall-clock time.
    shell_reminders_poll((double)time(nullptr));
    shell_share_poll();
    // The app runs last, so it sees this frame's tilt and any page or share results.
    app_frame();
}
