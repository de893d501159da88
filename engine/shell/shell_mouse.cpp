// The mouse as fingers: the left button is the first finger, kept on the window as a finger is on
// a screen. The right button and the wheel act as a pair of fingers around the pointer, so the
// level view sees the same two-finger pan, rotate and pinch as on a phone. The pair's fingers are
// gestures only (TouchSlot::gesture): they never press what lies under them.
#include <cmath>

#include "engine/app.h"

#include "engine/mouse.h"
#include "engine/shell/shell.h"

namespace {

enum { PAIR_A = SHELL_PAIR_A, PAIR_B = SHELL_PAIR_B, SETTLE_FRAMES = 3, WHEEL_IDLE_FRAMES = 12 };

struct Pair {
    bool active, pan, wheel;
    int frames;        // since the pair began
    int wheel_idle;    // frames left before a wheel gesture ends
    float cx, cy;      // centre of the pair
    float spread;      // half the finger distance
    float angle;       // of the finger vector
    float x0, y0;      // pointer where the pair began
    float want_x, want_y, want_spread;
} pair;

void place() {
    float dx = pair.spread * cosf(pair.angle), dy = pair.spread * sinf(pair.angle);
    shell_touch_moved(PAIR_A, pair.cx - dx, pair.cy - dy);
    shell_touch_moved(PAIR_B, pair.cx + dx, pair.cy + dy);
}

}  // namespace

void shell_mouse_pair_begin(float x, float y, int pan) {
    if (pair.active) {
        // A wheel gesture in progress becomes the button's.
        pair.wheel = false;
        pair.pan = pan != 0;
        pair.x0 = pair.want_x = x, pair.y0 = pair.want_y = y;
        return;
    }
    if (!mouse_turns_camera()) return;
    pair = Pair{};
    pair.active = true;
    pair.pan = pan != 0;
    pair.cx = pair.x0 = pair.want_x = x;
    pair.cy = pair.y0 = pair.want_y = y;
    pair.spread = pair.want_spread = 60;
    shell_touch_began(PAIR_A, x - pair.spread, y);
    shell_touch_began(PAIR_B, x + pair.spread, y);
}

void shell_mouse_pair_move(float x, float y) {
    if (!pair.active) return;
    pair.want_x = x;
    pair.want_y = y;
}

void shell_mouse_pair_end() {
    if (!pair.active) return;
    shell_touch_ended(PAIR_A);
    shell_touch_ended(PAIR_B);
    pair.active = false;
}

void shell_mouse_wheel(float x, float y, float up, float right) {
    if (!pair.active) {
        if (mouse_wheel(x, y, up, right) || up == 0) return;
        shell_mouse_pair_begin(x, y, 0);
        if (!pair.active) return;
        pair.wheel = true;
    }
    float steps = up;
    if (pair.wheel) pair.wheel_idle = WHEEL_IDLE_FRAMES;
    float s = pair.want_spread * powf(1.15f, steps);
    pair.want_spread = s < 10 ? 10 : s > 2000 ? 2000 : s;
}

int shell_mouse_pair_active() { return pair.active; }

void shell_mouse_left(int state, float x, float y) {
    // A held button's pointer goes on past the window's edges (the window captures it).
    bool inside = x >= 0 && y >= 0 && x < screen_width && y < screen_height;
    if (state == 1) shell_touch_began(SHELL_MOUSE_TOUCH, x, y);
    else if (state == 2 && inside) shell_touch_moved(SHELL_MOUSE_TOUCH, x, y);
    else if (state == 3 && inside) shell_touch_ended(SHELL_MOUSE_TOUCH);
    else if (state == 3 && shell_touch_held(SHELL_MOUSE_TOUCH)) shell_touch_cancel_all();
}

void shell_mouse_frame() {
    if (!pair.active) return;
    // The level view first needs a few ticks to see two fingers resting before they move.
    if (++pair.frames < SETTLE_FRAMES) return;
    if (pair.pan) {
        pair.cx = pair.want_x;
        pair.cy = pair.want_y;
    } else {
        pair.angle = (pair.want_x - pair.x0) * 0.01f;
    }
    pair.spread = pair.want_spread;
    place();
    if (pair.wheel && --pair.wheel_idle <= 0) shell_mouse_pair_end();
}
