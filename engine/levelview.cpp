#include "engine/levelview.h"

#include "engine/app.h"
#include "engine/keyboard.h"
#include "engine/standin.h"

uint8_t swipe_pending;
int swipe_start_tick = -1;
float swipe_direction[3];

void levelview_tick() {
    standin_called_args("levelview_tick", app_state);
    switch (app_state) {
    case APP_STATE_BLOCK_IDLE:
        if (touch_down) app_state = keyboard_touch_on_keyboard() ? APP_STATE_BLOCK_KEYBOARD : APP_STATE_BLOCK_DRAW;
        break;
    case APP_STATE_BLOCK_KEYBOARD:
        if (keyboard_handle_touch()) app_state = APP_STATE_EDITOR_RETURN;
        else if (!touch_down) app_state = APP_STATE_BLOCK_IDLE;
        break;
    default: break;
    }
}
float select_box[4];
