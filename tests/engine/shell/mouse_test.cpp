// The mouse's right button and wheel reach the level view as a two-finger gesture: the camera
// turns with a horizontal drag, pans with shift, and zooms with the wheel; the pair's fingers
// press nothing under them.
#include <gtest/gtest.h>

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
        shell_mouse_pair_end();
        frames(2);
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
    shell_mouse_pair_begin(200, 400, 0);
    frames(4);
    EXPECT_EQ(app_state, APP_STATE_PINCH);
    shell_mouse_pair_move(250, 400);
    frames(4);
    EXPECT_NEAR(camera.yaw - yaw, 0.5f, 0.01f);
    shell_mouse_pair_end();
    frames(2);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
}

TEST_F(MouseGesture, WheelZoomsAndEndsByItself) {
    shell_mouse_wheel(200, 400, 3);  // fingers apart: closer
    frames(8);
    EXPECT_LT(camera.distance, 100);
    float closer = camera.distance;
    frames(20);
    EXPECT_FALSE(shell_mouse_pair_active());
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    shell_mouse_wheel(200, 400, -3);
    frames(8);
    EXPECT_GT(camera.distance, closer);
}

// The pair's first finger lies 60 points left of the pointer: what stands there is not pressed,
// neither a button in the editor nor the framing's corner that goes back to the game.
TEST_F(MouseGesture, ThePairPressesNothingUnderItsFirstFinger) {
    static const float origin[2] = {0, 0};
    struct Row {
        const char *what;
        int state;
        float x, y;  // the pointer
        bool wheel;
    } rows[] = {
        {"a wheel beside a button in the editor", APP_STATE_EDITOR_IDLE, 260, 400, true},
        {"a right click beside a button in the editor", APP_STATE_EDITOR_IDLE, 260, 400, false},
        {"a wheel beside the framing's corner", APP_STATE_PLAY_CAMERA, 70, 20, true},
        {"a right click beside the framing's corner", APP_STATE_PLAY_CAMERA, 70, 20, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.state == APP_STATE_PLAY_CAMERA) session_enter_photo_framing();
        else app_state = r.state;
        button_place(BUTTON_OK, 0, 3, 0, origin, r.x - 80, r.y - 20, r.x - 40, r.y + 20, 1);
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
            shell_mouse_pair_begin(r.x, r.y, 0);
            watch(5);
            shell_mouse_pair_end();
            watch(5);
        }
        EXPECT_FALSE(shell_mouse_pair_active());
        EXPECT_FALSE(pressed) << "the button under the first finger was pressed";
        EXPECT_EQ(app_state, r.state == APP_STATE_PLAY_CAMERA ? APP_STATE_PLAY_CAMERA : APP_STATE_EDITOR_IDLE);
        session_set_paused(0);
        buttons[BUTTON_OK].state = 0;
    }
}

}  // namespace
