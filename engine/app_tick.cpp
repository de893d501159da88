// The tick: touches turned into phases and the first-touch summary, the pick ray, the handler of
// the current app state, and the common tail of play, editor and menus.
#include "engine/app_tick.h"

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/levelview.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/playmenu.h"
#include "menus/quest.h"
#include "menus/session.h"
#include "menus/session_keep.h"
#include "online/firebase.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
#include "runtime/script/inspect.h"
#include "runtime/script/script.h"
#include "runtime/script/shop.h"
#include "world/db.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/object.h"

int app_state;
// Runs one fixed tick. It drains the online queues and the message box and turns the raw touch
// slots into press, hold and release phases. It condenses the first slot into the touch_* globals
// and the press start, builds the pick ray through the touch, and calls the handler app_state
// selects. Afterwards it runs the menu, play or editor update according to app_state and playing.
// Handlers switch states by writing app_state; the one switch acted on within the same tick is the
// voxel painter's hand-over to its keyboard state. Back requests are queued and answered at the
// next tick, before dispatch.
int tick_count;
int play_tick_count;

// raw is the latest report written in from outside the tick, with 3 for a lift; phase is the
// tick's view of it: 0 idle, 1 pressed, 2 held, 3 released.
TouchSlot touch_slots[3];
float touch_x, touch_y, touch_dx, touch_dy;
uint8_t touch_down, touch_pressed, touch_released, touch_moved, moved_on_release;
uint8_t touch_cancelled;
// Set by app_cancel_touches and copied into touch_cancelled at the next first-touch update, so a
// cancel is seen for exactly one tick.
static uint8_t cancel_pending;
// Tick of slot 0's press, -1 while slot 0 is neither pressed nor held.
int press_tick = -1;
float press_x, press_y, press_dist2;
float touch_ray[2][3];

void app_reset_touches() {
    memset(touch_slots, 0, sizeof touch_slots);
    touch_down = touch_pressed = touch_released = touch_moved = moved_on_release = 0;
    touch_cancelled = cancel_pending = 0;
    touch_dx = touch_dy = 0;
    press_tick = -1;
}

// A slot that was active raises the cancel for the next tick; clearing phase and raw makes the
// next update see an idle slot rather than a release, so no handler takes the cancel for a lift.
void app_cancel_touches() {
    for (TouchSlot &slot : touch_slots) {
        if (slot.phase != 0 || slot.raw != 0) cancel_pending = 1;
        slot.phase = 0;
        slot.raw = 0;
    }
    touch_down = touch_pressed = touch_released = 0;
    if (app_state == APP_STATE_MENU_TOUCH) app_state = APP_STATE_MENU;
    button_clear_touch();
    keyboard_clear_touch();
}


// ---------------------------------------------------------------------------------------------
// Tick

static void update_touch_phases() {
    // An idle slot with a raw report becomes 1; 1 or 2 becomes 3 on raw 3, clearing raw, and
    // otherwise becomes 2; 3 becomes 0 on the next tick. A tap therefore shows at least one
    // pressed and one released tick.
    for (TouchSlot &slot : touch_slots) {
        if (slot.phase == 1 || slot.phase == 2) {
            if (slot.raw == 3) {
                slot.phase = 3;
                slot.raw = 0;
            } else {
                slot.phase = 2;
            }
        } else if (slot.phase == 3) {
            slot.phase = 0;
        } else if (slot.raw != 0) {
            slot.phase = 1;
        }
    }
}

static void update_first_touch() {
    touch_cancelled = cancel_pending;
    cancel_pending = 0;
    // Only slot 0 feeds these globals.
    TouchSlot slot = touch_slots[0];
    touch_dx = slot.x - touch_x;
    touch_dy = slot.y - touch_y;
    touch_x = slot.x;
    touch_y = slot.y;
    touch_down = slot.phase == 1 || slot.phase == 2;
    touch_released = slot.phase == 3;
    touch_pressed = slot.phase == 1;
    if (slot.phase == 1) {
        press_tick = tick_count;
        press_x = slot.x;
        press_y = slot.y;
    } else if (slot.phase != 2) {
        press_tick = -1;
    }
    if (touch_down || touch_released) {
        // The lift's own place counts too: a finger that moved and lifted within one tick dragged.
        float dx = touch_x - press_x, dy = touch_y - press_y;
        press_dist2 = dx * dx + dy * dy;
        // Once the finger passes TOUCH_DRAG_DISTANCE from the press point, touch_moved stays set
        // for the rest of the touch, even if the finger comes back.
        if (press_dist2 > TOUCH_DRAG_DISTANCE * TOUCH_DRAG_DISTANCE) touch_moved = 1;
    }
    if (touch_down) {
        moved_on_release = 0;
    } else {
        // moved_on_release is 1 only on the release tick of a touch that dragged; touch_moved is
        // cleared on every tick without a touch down.
        moved_on_release = touch_moved && slot.phase == 3;
        touch_moved = 0;
    }
}

// Multiplies the column-major inverse view-projection by (x, y, z, 1) and divides by w; a w of 0
// gives the origin instead of a division by zero.
static void unproject(float x, float y, float z, float *out) {
    const float *m = inverse_view_projection;
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
    float inv_w = v[3] != 0 ? 1.0f / v[3] : 0.0f;
    for (int i = 0; i < 3; i++) out[i] = v[i] * inv_w;
}

static void update_pick_ray() {
    // Screen points to clip space with y flipped, e.g. a touch at (640, 360) on 1280 x 720 gives
    // (0, 0), the centre of the view.
    float x = 2 * touch_x / screen_width - 1;
    float y = 1 - 2 * touch_y / screen_height;
    // The near point sits at clip z -1 when the zoom is exactly 1 and at 0 otherwise; the far
    // point at 1 closes the ray.
    unproject(x, y, camera.zoom == 1.0f ? -1.0f : 0.0f, touch_ray[0]);
    unproject(x, y, 1.0f, touch_ray[1]);
}

static void close_level(int remembered, bool told = false);

static void leave_level() {
    // Returns until overlay_done is true, so the state's handler comes back here each tick until
    // then.
    if (!overlay_done()) return;
    int remembered = app_state;
    if (session_keep_asking()) {
        // The save failed and nothing could be kept: the player chooses.
        int answer = session_keep_answer();
        if (answer == 1) close_level(remembered);
        else if (answer == 2) playmenu_back_to_editor();
        return;
    }
    session_stop_play();
    // The play menu's buttons go first: a message of a failed save must stand.
    button_hide_all();
    // Edits the game's file cannot take are kept as a copy, or the player is asked over the
    // editor.
    bool kept = false;
    // A failed commit whose edits could not be kept either returns to the editor, restoring the
    // remembered state and dimming the overlay; a kept copy closes the level with its message left
    // standing.
    if (!session_commit()) {
        if (!session_keep_failed_leave()) {
            playmenu_back_to_editor();
            overlay_dim(10);
            app_state = remembered;
            return;
        }
        kept = true;
    }
    close_level(remembered, kept);
}

// `told`: the message shown says where the edits went, and stays.
static void close_level(int remembered, bool told) {
    // Leaving a zoomed block first resets the zoom and relinks the editor, and sets the state that
    // waits for the finger to lift.
    if (editor_zoom.block) {
        editor_zoom_reset();
        editor_relink();
        app_state = APP_STATE_EDITOR_RETURN;
    }
    session_close_game();
    // The message box's button state is saved across button_hide_all, so a message that says where
    // the edits went stays visible.
    int message = buttons[BUTTON_MESSAGE_BOX].state;
    button_hide_all();
    if (told) buttons[BUTTON_MESSAGE_BOX].state = message;
    // Any other message (one over the editor, which no play stopped) goes with the level: kept
    // set under the hidden box it stands for a message the menu never shows, which a wait there
    // takes for its answer and the next message waits behind.
    else if (msgbox_type != 0) msgbox_hide();
    // True only when the level was left from APP_STATE_LEAVE_TO_NEXT.
    menu_return_from_play(remembered == APP_STATE_LEAVE_TO_NEXT);
    if (told) session_keep_tell_again();
}

static void menu_touch() { menu_tick_drag_start(); }

// States whose handler is a few lines of their own.
static void tick_number_done() {
    if (editor_menu_number_entry()) app_state = APP_STATE_EDITOR_IDLE;
}

static void tick_colour_done() {
    if (editor_menu_colour_pick()) app_state = APP_STATE_EDITOR_IDLE;
}

static void tick_editor_return() {
    if (!touch_down) app_state = APP_STATE_EDITOR_IDLE;
}

static void tick_block_wait() {
    if (!touch_down) app_state = APP_STATE_BLOCK_IDLE;
}

static void tick_inventory_wait() {
    if (!touch_down) app_state = APP_STATE_INVENTORY;
}

static void tick_play_menu() {
    if (playmenu_tick_drag_start()) app_state = APP_STATE_PLAY_MENU_PAGE_DRAG;
    else if (playmenu_tick_list_drag_start()) app_state = APP_STATE_PLAY_MENU_LIST_DRAG;
    else if (touch_released) playmenu_on_button();
}

static void tick_play_menu_page_drag() {
    if (!playmenu_tick_page_drag()) app_state = APP_STATE_PLAY_MENU;
}

static void tick_play_menu_list_drag() {
    if (!playmenu_tick_list_drag()) app_state = APP_STATE_PLAY_MENU;
}

static void tick_menu() {
    menu_detail_take_tapped_message();
    if (touch_down) {
        menu_tick_idle();
        app_state = APP_STATE_MENU_TOUCH;
    }
}

static void tick_menu_drag_pages() { menu_tick_drag_pages(); }

static void tick_menu_drag_tabs() { menu_tick_tab_drag(); }

static void tick_menu_drag_strip() { menu_tick_strip_drag(); }

static void tick_menu_wait() {
    if (!touch_down) app_state = APP_STATE_MENU;
}

static void tick_open_detail() {
    menu_tick_open_detail(0);
}

// Maps each state to its tick handler; the editor, voxel painter and inventory states all share
// levelview_tick, and a null result makes dispatch do nothing that tick.
AppStateHandler app_state_handler(int state) {
    switch (state) {
    case APP_STATE_EDITOR_IDLE: case APP_STATE_ZOOM_IN: case APP_STATE_ZOOM_OUT: case APP_STATE_TOUCH:
    case APP_STATE_PINCH: case APP_STATE_TILT: case APP_STATE_SNAP: case APP_STATE_SWIPE:
    case APP_STATE_BAR_DRAG: case APP_STATE_WIRE_DRAG: case APP_STATE_MOVE_SELECTION: case APP_STATE_SELECT:
    case APP_STATE_BLOCK_IDLE: case APP_STATE_BLOCK_DRAW: case APP_STATE_BLOCK_KEYBOARD: case APP_STATE_BLOCK_PAINT:
    case APP_STATE_BLOCK_PINCH: case APP_STATE_BLOCK_CAMERA: case APP_STATE_BLOCK_TILT: case APP_STATE_BLOCK_SNAP:
    case APP_STATE_INVENTORY: case APP_STATE_INVENTORY_TOUCH: case APP_STATE_INVENTORY_DRAG:
        return levelview_tick;
    case APP_STATE_NUMBER_DONE: return tick_number_done;
    case APP_STATE_COLOUR_DONE: return tick_colour_done;
    case APP_STATE_EDITOR_RETURN: return tick_editor_return;
    case APP_STATE_BLOCK_WAIT: return tick_block_wait;
    case APP_STATE_INVENTORY_WAIT: return tick_inventory_wait;
    case APP_STATE_PLAY_CAMERA: return session_tick_camera_gesture;
    case APP_STATE_PLAY_MENU: return tick_play_menu;
    case APP_STATE_PLAY_MENU_PAGE_DRAG: return tick_play_menu_page_drag;
    case APP_STATE_PLAY_MENU_LIST_DRAG: return tick_play_menu_list_drag;
    case APP_STATE_SHARE: return playmenu_tick_share;
    case APP_STATE_BUY_COINS_WAIT: return shop_poll_exchange;
    case APP_STATE_LEAVE_LEVEL: case APP_STATE_LEAVE_TO_NEXT: return leave_level;
    case APP_STATE_MENU: return tick_menu;
    case APP_STATE_BONUS_WAIT: return daily_tick_bonus_wait;
    case APP_STATE_MENU_TOUCH: return menu_touch;
    case APP_STATE_MENU_DRAG_PAGES: return tick_menu_drag_pages;
    case APP_STATE_MENU_DRAG_TABS: return tick_menu_drag_tabs;
    case APP_STATE_MENU_DRAG_STRIP: return tick_menu_drag_strip;
    case APP_STATE_MENU_WAIT: return tick_menu_wait;
    case APP_STATE_NEWS_POPUP: return news_tick_popup;
    case APP_STATE_SEARCH_INPUT: return weblink_search_update_input;
    case APP_STATE_DOWNLOAD_WAIT: return menu_tick_download_wait;
    case APP_STATE_OPEN_DETAIL: return tick_open_detail;
    case APP_STATE_CLOSE_DETAIL: return menu_tick_close_detail;
    case APP_STATE_HIDE_UI: return menu_tick_hide_ui;
    case APP_STATE_CHEST: return menu_tick_chest;
    case APP_STATE_GAME: return menu_tick_detail_idle;
    case APP_STATE_GAME_TOUCH: return menu_tick_detail_touch;
    case APP_STATE_GAME_DRAG: return menu_tick_drag_detail;
    case APP_STATE_VOTE_WAIT: return menu_tick_vote_wait;
    case APP_STATE_REPORT_CONFIRM: return menu_tick_report_confirm;
    case APP_STATE_REPORT_WAIT: return menu_tick_report_wait;
    case APP_STATE_MODERATION_CONFIRM: return menu_tick_moderation_confirm;
    case APP_STATE_MODERATION_WAIT: return menu_tick_moderation_wait;
    case APP_STATE_REMOVE_CONFIRM: return menu_tick_remove_confirm;
    case APP_STATE_RENAME_GAME: return menu_tick_rename_game;
    case APP_STATE_EDIT_DESCRIPTION: return menu_tick_edit_description;
    case APP_STATE_RENAME_LEVEL: return menu_tick_rename_level;
    case APP_STATE_REVIEW_STATUS_WAIT: return menu_tick_review_status_wait;
    case APP_STATE_OPEN_PUBLISH: return menu_tick_open_publish;
    case APP_STATE_PUBLISH: return menu_tick_publish_dialog;
    case APP_STATE_PUBLISH_WAIT: return menu_tick_publish_wait;
    case APP_STATE_SHARE_GAME: return menu_tick_share;
    case APP_STATE_UNPUBLISH_WAIT: return menu_tick_unpublish_wait;
    case APP_STATE_ZOOM_LEVEL: return menu_tick_zoom_level;
    case APP_STATE_LEVEL_START: return menu_tick_level_start;
    case APP_STATE_RETURN_ZOOM: return menu_tick_return_zoom;
    case APP_STATE_REPAIR_WAIT: return menu_tick_bridge_repair_wait;
    case APP_STATE_EARNINGS_WAIT: return menu_tick_earnings_wait;
    case APP_STATE_EARNINGS_COLLECT: return menu_tick_earnings_collect;
    case APP_STATE_SIGN_IN_WAIT: return menu_tick_sign_in_wait;
    case APP_STATE_ACCOUNT_MERGE: return menu_tick_account_merge;
    case APP_STATE_SIGN_OUT_WAIT: return menu_tick_sign_out_wait;
    case APP_STATE_NICKNAME_EDIT: return menu_tick_nickname_edit;
    case APP_STATE_NICKNAME_WAIT: return menu_tick_nickname_wait;
    case APP_STATE_SYNC_WAIT: return menu_tick_sync_wait;
    case APP_STATE_EXIT_CONFIRM: return menu_tick_exit_confirm;
    case APP_STATE_INTRO: return menu_tick_intro;
    case APP_STATE_MODERATOR_DISCLAIMER: return menu_tick_moderator_disclaimer;
    default: return nullptr;  // reserved values, states run by other modules' updates, and values above 106
    }
}

static uint8_t back_requested;
static int back_kept_on = -1;  // the passing state a kept request was pressed on, -1 none

void app_request_back() {
    back_requested = 1;
    back_kept_on = -1;
}

// The menus answer their own back action; below them the session does. A menu state that is only
// passing keeps the request for the screen it comes to, and for no other: one that passes
// elsewhere (a detail whose open failed) drops it.
static void consume_back_request() {
    if (!back_requested) return;
    int kept_on = back_kept_on;
    back_requested = 0;
    back_kept_on = -1;
    // A request kept on state S fires only while app_state is S or the state
    // menu_back_waits_for(S) names; if S refuses again it is kept again, and reaching any other
    // state drops it.
    if (kept_on >= 0 && app_state != kept_on && app_state != menu_back_waits_for(kept_on)) return;
    if (app_state < APP_STATE_MENU) {
        session_on_back();
    } else if (int state = app_state; !menu_on_back()) {
        back_requested = 1;
        back_kept_on = state;
    }
}

static void dispatch() {
    if (AppStateHandler handler = app_state_handler(app_state)) handler();
}

void app_read_touches() {
    // Phases are advanced before the summary reads slot 0.
    update_touch_phases();
    update_first_touch();
}

void app_tick() {
    // Online results and the message box are handled before the touches are read and before
    // dispatch.
    app_hook_tick();
    firebase_drain();
    rest_drain();
    msgbox_poll();
    app_read_touches();
    update_pick_ray();
    // Buttons take the touch before the back request and the state handler run.
    button_handle_touch();
    consume_back_request();
    // The state before dispatch, kept to detect the same-tick hand-over below.
    int state = app_state;
    dispatch();
    // The one same-tick hand-over: a press on the keyboard in the voxel painter goes to the
    // keyboard handler at once.
    if (state == APP_STATE_BLOCK_IDLE && app_state == APP_STATE_BLOCK_KEYBOARD) dispatch();

    quest_update_bars();
    if (app_state >= APP_STATE_MENU) {
        menu_update();
    } else if (playing) {
        // While play_flags[1] is set, the controls, the first script pass, physics and the play
        // counters are held back; session_update and script_run(1) run either way. playing is read
        // again after each of them, so a play that stops there skips the rest.
        if (!play_flags[1]) {
            controls_layout();
            script_run(0);
        }
        session_update();
        if (playing && !play_flags[1]) {
            physics_step();
            object_sync_transforms();
        }
        script_run(1);
        if (playing && !play_flags[1]) {
            inspect_mark_changed();
            // Counts only ticks in which play ran with play_flags[1] clear.
            play_tick_count++;
            levelview_play_view_apply();
        }
    } else {
        session_update();
        editor_panel_touch();
        blockbar_update_scroll();
        inventory_update();
    }
    camera_update_vectors();
    audio_update_fade();
    audio_music_update();
    // Retried on every tick, in every state, play and menus included.
    db_retry_failed_save();
    // Incremented last, so press_tick and every handler in this tick see the value from before the
    // increment.
    tick_count++;
}
