#include "engine/mouse.h"

#include <cmath>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/scroll.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "world/editor/blockbar.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"

// A notch moves a list as far as a finger's drag of this many points.
static const float NOTCH = 60;

int mouse_turns_camera() {
    if (touch_down) return 0;
    if (app_state == APP_STATE_PLAY_CAMERA) return 1;
    // A played level's camera too, while it runs and no finger holds a control or a sensor.
    if (playing) {
        bool idle = app_state == APP_STATE_EDITOR_IDLE || app_state == APP_STATE_EDITOR_RETURN;
        return idle && !play_flags[PLAY_FLAG_PAUSED];
    }
    switch (app_state) {
    case APP_STATE_EDITOR_IDLE: case APP_STATE_ZOOM_IN: case APP_STATE_ZOOM_OUT: case APP_STATE_PINCH:
    case APP_STATE_TILT: case APP_STATE_SNAP: case APP_STATE_EDITOR_RETURN:
    case APP_STATE_BLOCK_IDLE: case APP_STATE_BLOCK_PINCH: case APP_STATE_BLOCK_TILT: case APP_STATE_BLOCK_SNAP:
    case APP_STATE_BLOCK_WAIT:
        return 1;
    default: return 0;
    }
}

// The list under (x, y) for a wheel turned up (or to the right, `sideways`); *row tells a list
// that runs across the screen. -1 none.
static int list_under(float x, float y, bool sideways, bool *row) {
    *row = false;
    bool editor = !playing && app_state < APP_STATE_PLAY_CAMERA;
    bool painter = app_state >= APP_STATE_BLOCK_IDLE && app_state <= APP_STATE_BLOCK_WAIT;
    // The bar and the panel row under it (the name, undo) stand as one card: all of it takes the wheel.
    bool on_panel = y >= panel_top && y < panel_bottom && x >= panel_left && x <= panel_right;
    if (editor && !painter && (blockbar_hit(x, y) || on_panel)) {
        *row = true;
        return bar_scroll;
    }
    if (editor && inventory_visible && app_state >= APP_STATE_INVENTORY && app_state <= APP_STATE_INVENTORY_WAIT)
        return inventory_scroll;
    switch (app_state) {
    case APP_STATE_MENU:
        // A row of boxes lies in the tab's column: the wheel moves the column, a sideways turn the row.
        if (sideways) {
            *row = true;
            return menu_wheel_page_strip(y);
        }
        return tab_scroll_views[current_tab];
    case APP_STATE_GAME: return sideways ? -1 : detail_scroll;
    case APP_STATE_PUBLISH: return sideways ? -1 : menu_feedback_scroll_at(x, y);
    case APP_STATE_PLAY_MENU: return sideways ? -1 : playmenu_list_scroll();
    default: return -1;
    }
}

int mouse_camera_turn(float radians) {
    if (!mouse_turns_camera()) return 0;
    levelview_mouse_turn(radians);
    return 1;
}

int mouse_camera_pan(float x0, float y0, float x1, float y1) {
    if (!mouse_turns_camera()) return 0;
    levelview_mouse_pan(x0, y0, x1, y1);
    return 1;
}

void mouse_wheel(float x, float y, float up, float right) {
    bool row = false;
    int h = touch_down ? -1 : list_under(x, y, right != 0 && up == 0, &row);
    if (h >= 0) {
        // Up shows what lies above, as a finger drawn down does; a row takes up as leftwards.
        float points = (row ? up - right : up) * NOTCH, scale = scroll_get_scale(h);
        if (!row && scale != 0) {
            // A column's step leaves whole rows in view: from where the content shows now, on to
            // where the row coming in shows whole.
            float ahead = (scroll_resting_value(h) - scroll_get_value(h)) / scale;
            points = button_band_whole_shift(ahead + points) - ahead;
            // Less than a notch short of the column's end, the step rests at the end: the rows
            // beyond the band are not weighed by the carry above, so without this a notch back up
            // after one down that carried on stopped short of the top with its first row hidden.
            float rest = scroll_resting_value(h), moved = scale * points;
            float end = moved > 0 ? scroll_get_max(h) : scroll_get_min(h);
            if (moved != 0 && fabsf(end - (rest + moved)) < fabsf(scale) * NOTCH) points = (end - rest) / scale;
        }
        scroll_wheel(h, points);
        return;
    }
    if (up != 0 && mouse_turns_camera()) levelview_mouse_zoom(up);
}
