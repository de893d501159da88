// The mouse's right and middle buttons and its wheel act on the level view's camera straight, never
// as touches: the camera turns with a sideways right drag, pans with the middle button and zooms
// with the wheel at once; none of them presses what lies under the pointer, nor keeps the left
// button, the first finger, from pressing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "menus/session.h"
#include "world/block.h"

namespace {

class MouseGesture : public ::testing::Test {
protected:
    void SetUp() override {
        shell_touch_reset();
        memset(touch_slots, 0, sizeof touch_slots);
        touch_down = touch_pressed = touch_released = touch_moved = 0;
        app_state = APP_STATE_EDITOR_IDLE;
        playing = 0;
        memset(play_flags, 0, sizeof play_flags);
        screen_width = 400;
        screen_height = 800;
        edit_level = nullptr;
        edit_level_id = -1;
        keyboard_init();
        button_init();
        msgbox_reset();
        tween_reset_all();
        camera_reset();
        camera.distance = 100;
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(inverse_view_projection, identity, sizeof identity);
    }
    void TearDown() override {
        shell_mouse_drag_end();
        shell_touch_reset();
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            shell_mouse_frame();
            app_tick();
        }
    }
};

TEST_F(MouseGesture, RightDragTurnsTheCamera) {
    float yaw = camera.yaw;
    shell_mouse_drag_begin(200, 400, 0);
    frames(2);
    shell_mouse_drag_move(250, 400);
    frames(2);
    EXPECT_NEAR(camera.yaw - yaw, 0.5f, 0.01f);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE) << "the drag took a touch state";
    shell_mouse_drag_end();
    shell_mouse_drag_move(300, 400);
    frames(2);
    EXPECT_NEAR(camera.yaw - yaw, 0.5f, 0.01f) << "turned after the release";
}

// A notch zooms at once and leaves nothing behind it: no drag, no touch, no state of its own.
TEST_F(MouseGesture, WheelZoomsAtOnceAndLeavesNothing) {
    shell_mouse_wheel(200, 400, 3);
    EXPECT_NEAR(camera.distance, 100 / powf(1.15f, 3), 0.01f);
    EXPECT_FALSE(shell_mouse_drag_active());
    for (int i = 0; i < 3; i++) EXPECT_FALSE(shell_touch_bound(i)) << "slot " << i;
    frames(1);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    float closer = camera.distance;
    shell_mouse_wheel(200, 400, -3);
    EXPECT_GT(camera.distance, closer);
    // The distance stays within the camera's reach however far the wheel turns.
    shell_mouse_wheel(200, 400, 200);
    EXPECT_FLOAT_EQ(camera.distance, 10);
    shell_mouse_wheel(200, 400, -200);
    EXPECT_FLOAT_EQ(camera.distance, 300);
}

// Whatever the other buttons and the wheel did just before, in the same frame or one earlier, and
// whether their drag is still held, the left button's press is the first finger: the editor takes
// it as a touch, the drag stops turning.
TEST_F(MouseGesture, TheLeftPressIsTheFirstFingerWhateverCameBefore) {
    enum Before { WHEEL_NOTCH, RIGHT_HELD, MIDDLE_HELD, RIGHT_MOVED_HELD, RIGHT_LET_GO };
    struct Row {
        const char *what;
        Before before;
        int frames_between;
    } rows[] = {
        {"a wheel notch in the same frame", WHEEL_NOTCH, 0},
        {"a wheel notch a frame before", WHEEL_NOTCH, 1},
        {"a right button held", RIGHT_HELD, 3},
        {"a middle button held", MIDDLE_HELD, 3},
        {"a right drag held and moved", RIGHT_MOVED_HELD, 3},
        {"a right click let go", RIGHT_LET_GO, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        app_state = APP_STATE_EDITOR_IDLE;
        if (r.before == WHEEL_NOTCH) {
            shell_mouse_wheel(200, 400, 1);
        } else {
            shell_mouse_drag_begin(200, 400, r.before == MIDDLE_HELD);
            if (r.before == RIGHT_MOVED_HELD) shell_mouse_drag_move(260, 400);
            if (r.before == RIGHT_LET_GO) shell_mouse_drag_end();
        }
        frames(r.frames_between);
        shell_mouse_left(1, 100, 300);
        frames(1);
        EXPECT_TRUE(touch_down) << "the left press is no finger";
        EXPECT_EQ(touch_x, 100);
        EXPECT_EQ(app_state, APP_STATE_TOUCH);
        // A drag still held turns no more under the finger.
        float yaw = camera.yaw;
        shell_mouse_drag_move(400, 400);
        frames(2);
        EXPECT_EQ(camera.yaw, yaw);
        shell_mouse_left(3, 100, 300);
        frames(3);
        EXPECT_FALSE(touch_down);
        shell_mouse_drag_end();
        shell_touch_reset();
        memset(touch_slots, 0, sizeof touch_slots);
        frames(1);
    }
}

// The buttons and the wheel right on a button press nothing: not a button in the editor, nor the
// framing's corner that goes back to the game.
TEST_F(MouseGesture, TheCameraInputsPressNothingUnderThePointer) {
    static const float origin[2] = {0, 0};
    struct Row {
        const char *what;
        int state;
        float x, y;  // the pointer
        bool wheel;
    } rows[] = {
        {"a wheel on a button in the editor", APP_STATE_EDITOR_IDLE, 200, 400, true},
        {"a right click on a button in the editor", APP_STATE_EDITOR_IDLE, 200, 400, false},
        {"a wheel on the framing's corner", APP_STATE_PLAY_CAMERA, 10, 10, true},
        {"a right click on the framing's corner", APP_STATE_PLAY_CAMERA, 10, 10, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.state == APP_STATE_PLAY_CAMERA) session_enter_photo_framing();
        else app_state = r.state;
        button_place(BUTTON_OK, 0, 3, 0, origin, r.x - 20, r.y - 20, r.x + 20, r.y + 20, 1);
        button_animate();
        bool pressed = false;
        auto watch = [&](int n) {
            for (int i = 0; i < n; i++) {
                frames(1);
                pressed = pressed || buttons[BUTTON_OK].state == 4 || touched_button == BUTTON_OK;
            }
        };
        if (r.wheel) {
            shell_mouse_wheel(r.x, r.y, 2);
            watch(30);
        } else {
            shell_mouse_drag_begin(r.x, r.y, 0);
            watch(5);
            shell_mouse_drag_end();
            watch(5);
        }
        EXPECT_FALSE(pressed) << "the button under the pointer was pressed";
        EXPECT_EQ(app_state, r.state == APP_STATE_PLAY_CAMERA ? APP_STATE_PLAY_CAMERA : APP_STATE_EDITOR_IDLE);
        session_set_paused(0);
        buttons[BUTTON_OK].state = 0;
    }
}

}  // namespace
