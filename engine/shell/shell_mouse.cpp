// The mouse: the left button is the first finger, kept on the window as a finger is on a screen.
// The right and middle buttons and the wheel act on the camera of the screen shown through the
// level view's own entry (engine/mouse.h), never as touches: they hold no finger's slot, so a left
// press always reaches the first finger, and they press nothing under the pointer.
#include "engine/app.h"

#include "engine/mouse.h"
#include "engine/shell/shell.h"

namespace {

// Radians of turn for a point of the pointer's sideways travel.
const float TURN_PER_POINT = 0.01f;

struct Drag {
    bool active, pan;
    float last_x, last_y;  // where the camera was last moved for
    float want_x, want_y;  // where the pointer is now
} drag;

}  // namespace

void shell_mouse_drag_begin(float x, float y, int pan) {
    if (!mouse_turns_camera()) return;
    drag = Drag{true, pan != 0, x, y, x, y};
}

void shell_mouse_drag_move(float x, float y) {
    if (!drag.active) return;
    drag.want_x = x;
    drag.want_y = y;
}

void shell_mouse_drag_end() { drag.active = false; }

int shell_mouse_drag_active() { return drag.active; }

void shell_mouse_wheel(float x, float y, float up, float right) { mouse_wheel(x, y, up, right); }

void shell_mouse_left(int state, float x, float y) {
    // A held button's pointer goes on past the window's edges (the window captures it).
    bool inside = x >= 0 && y >= 0 && x < screen_width && y < screen_height;
    if (state == 1) shell_touch_began(SHELL_MOUSE_TOUCH, x, y);
    else if (state == 2 && inside) shell_touch_moved(SHELL_MOUSE_TOUCH, x, y);
    else if (state == 3 && inside) shell_touch_ended(SHELL_MOUSE_TOUCH);
    else if (state == 3 && shell_touch_held(SHELL_MOUSE_TOUCH)) shell_touch_cancel_all();
}

void shell_mouse_frame() {
    if (!drag.active) return;
    if (drag.want_x == drag.last_x && drag.want_y == drag.last_y) return;
    // A drag belongs to the camera it began on: a finger put down or a screen without a camera
    // (the level paused, the editor left) ends it.
    bool moved = drag.pan ? mouse_camera_pan(drag.last_x, drag.last_y, drag.want_x, drag.want_y)
                          : mouse_camera_turn((drag.want_x - drag.last_x) * TURN_PER_POINT);
    if (!moved) drag.active = false;
    drag.last_x = drag.want_x;
    drag.last_y = drag.want_y;
}
