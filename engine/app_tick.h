// The tick and the app-state machine: touches, the pick ray and the handler of each state.
#pragma once
#include <cstdint>

enum AppState {
    APP_STATE_EDITOR_IDLE = 0,
    APP_STATE_ZOOM_IN = 1,
    APP_STATE_ZOOM_OUT = 2,
    APP_STATE_TOUCH = 3,
    APP_STATE_PINCH = 5,
    APP_STATE_TILT = 6,
    APP_STATE_SNAP = 7,
    APP_STATE_SWIPE = 8,
    APP_STATE_BAR_DRAG = 9,
    APP_STATE_WIRE_DRAG = 10,
    APP_STATE_MOVE_SELECTION = 11,
    APP_STATE_SELECT = 12,
    APP_STATE_NUMBER_DONE = 15,
    APP_STATE_COLOUR_DONE = 16,
    APP_STATE_EDITOR_RETURN = 17,
    APP_STATE_BLOCK_IDLE = 18,
    APP_STATE_BLOCK_DRAW = 19,
    APP_STATE_BLOCK_KEYBOARD = 20,
    APP_STATE_BLOCK_PAINT = 21,
    APP_STATE_BLOCK_PINCH = 22,
    APP_STATE_BLOCK_CAMERA = 23,
    APP_STATE_BLOCK_TILT = 24,
    APP_STATE_BLOCK_SNAP = 25,
    APP_STATE_BLOCK_WAIT = 26,
    APP_STATE_INVENTORY = 27,
    APP_STATE_INVENTORY_TOUCH = 28,
    APP_STATE_INVENTORY_DRAG = 29,
    APP_STATE_INVENTORY_WAIT = 30,
    APP_STATE_PLAY_CAMERA = 31,
    APP_STATE_LEVEL_END = 32,
    APP_STATE_LEVEL_RESULT = 33,
    APP_STATE_PLAY_MENU_OPENING = 34,
    APP_STATE_REWARD_PANEL = 36,
    APP_STATE_PLAY_MENU = 37,
    APP_STATE_PLAY_MENU_PAGE_DRAG = 38,
    APP_STATE_PLAY_MENU_LIST_DRAG = 39,
    APP_STATE_HINT_PAGE = 44,
    APP_STATE_SHARE = 45,
    APP_STATE_SHARE_OPEN = 46,
    APP_STATE_BUY_COINS_WAIT = 47,
    APP_STATE_PLAY_MENU_CLOSING = 49,
    APP_STATE_LEAVE_LEVEL = 50,
    APP_STATE_LEAVE_TO_NEXT = 51,
    APP_STATE_MENU = 52,
    APP_STATE_BONUS_WAIT = 53,
    APP_STATE_MENU_TOUCH = 54,
    APP_STATE_MENU_DRAG_PAGES = 55,
    APP_STATE_MENU_DRAG_TABS = 56,
    APP_STATE_MENU_DRAG_STRIP = 57,
    APP_STATE_MENU_WAIT = 58,
    APP_STATE_NEWS_POPUP = 59,
    APP_STATE_SEARCH_INPUT = 60,
    APP_STATE_LINK_WAIT = 61,
    APP_STATE_DOWNLOAD_WAIT = 62,
    APP_STATE_OPEN_DETAIL = 63,
    APP_STATE_CLOSE_DETAIL = 64,
    APP_STATE_HIDE_UI = 65,
    APP_STATE_CHEST = 66,
    APP_STATE_GAME = 68,
    APP_STATE_GAME_TOUCH = 69,
    APP_STATE_GAME_DRAG = 70,
    APP_STATE_VOTE_WAIT = 71,
    APP_STATE_REPORT_CONFIRM = 72,
    APP_STATE_REPORT_WAIT = 73,
    APP_STATE_MODERATION_CONFIRM = 74,
    APP_STATE_MODERATION_WAIT = 75,
    APP_STATE_REMOVE_CONFIRM = 76,
    APP_STATE_RENAME_GAME = 77,
    APP_STATE_EDIT_DESCRIPTION = 78,
    APP_STATE_RENAME_LEVEL = 79,
    APP_STATE_REVIEW_STATUS_WAIT = 80,
    APP_STATE_OPEN_PUBLISH = 81,
    APP_STATE_PUBLISH = 82,
    APP_STATE_PUBLISH_WAIT = 83,
    APP_STATE_SHARE_GAME = 84,
    APP_STATE_UNPUBLISH_WAIT = 85,
    APP_STATE_ZOOM_LEVEL = 87,
    APP_STATE_LEVEL_START = 89,
    APP_STATE_RETURN_ZOOM = 90,
    APP_STATE_REPAIR_WAIT = 92,
    APP_STATE_UNLOCK_WAIT = 93,
    APP_STATE_EARNINGS_WAIT = 95,
    APP_STATE_EARNINGS_COLLECT = 96,
    APP_STATE_SIGN_IN_WAIT = 97,
    APP_STATE_ACCOUNT_MERGE = 98,
    APP_STATE_SIGN_OUT_WAIT = 99,
    APP_STATE_NICKNAME_EDIT = 100,
    APP_STATE_NICKNAME_WAIT = 101,
    APP_STATE_SYNC_WAIT = 102,
    APP_STATE_EXIT_CONFIRM = 103,
    APP_STATE_INTRO = 104,
    APP_STATE_MODERATOR_DISCLAIMER = 106,
    APP_STATE_LAST = 106,
};

struct TouchSlot {
    float x, y;      // points, origin top left
    int8_t phase;    // 0 idle, 1 pressed, 2 held, 3 released (written by the tick)
    uint8_t raw;     // 1 began, 2 moved, 3 ended (written by the shell)
};

extern int app_state;
extern int tick_count;
extern int play_tick_count;

// Tick: touches and the first-touch summary
extern TouchSlot touch_slots[3];
extern float touch_x, touch_y, touch_dx, touch_dy;
extern uint8_t touch_down, touch_pressed, touch_released, touch_moved, moved_on_release;
// For the one tick after app_cancel_touches: the touches went without a lift. A screen in a touch
// state ends it quietly (a drag stops where it stands, a press answers nothing).
extern uint8_t touch_cancelled;
extern int press_tick;
extern float press_x, press_y, press_dist2;
// How far (points) a finger goes from where it pressed before the press is a drag, the platforms'
// usual slop: a press that moved a list, rows or a column this far is no tap, wherever it lifts.
const float TOUCH_DRAG_DISTANCE = 10;
extern float touch_ray[2][3];  // near and far point of the pick ray

void app_tick();
// The tick's first step: the shell's raw touches turned into phases and the first-touch summary.
void app_read_touches();
// The platform's back action; the next tick hands it to the screen before the state's handler.
void app_request_back();
// The handler the tick runs for a state, null for states without one.
typedef void (*AppStateHandler)();
AppStateHandler app_state_handler(int state);
void app_cancel_touches();
// No finger down, nothing pressed or released (start-up).
void app_reset_touches();
