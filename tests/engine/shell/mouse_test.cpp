// The mouse's right button and wheel reach the level view as a two-finger gesture: the camera
// turns with a horizontal drag, pans with shift, and zooms with the wheel.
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

}  // namespace
