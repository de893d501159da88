#include "engine/app.h"

#include <GLES2/gl2.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/audio.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/levelview.h"
#include "engine/msgbox.h"
#include "engine/namefilter.h"
#include "engine/render/backdrop.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/editmesh.h"
#include "engine/render/font.h"
#include "engine/render/frame.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/card.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/playmenu.h"
#include "menus/quest.h"
#include "menus/session.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/hints.h"
#include "online/leaderboard.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
#include "runtime/script/inspect.h"
#include "runtime/script/script.h"
#include "runtime/script/shop.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/db.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/library.h"
#include "world/object.h"
#include "world/storebin.h"

static const double TICK = 1.0 / 60.0;
static const double ACCUMULATOR_CAP = 1.0 / 12.0;
static const double SNAP = 1.0 / 240.0;

uint8_t app_ready;
uint8_t in_background;

uint8_t music_on, sound_on, show_touches, setting_moderation, setting_advanced;
uint8_t setting_notify_unlock, setting_notify_daily, setting_notify_battle;

int stars = -1, crowns = -1, players_beaten = -1, game_coins = -1, gems = -1;

int app_state;
int tick_count;
int play_tick_count;
int ticks_this_frame;
double frame_time;
double frame_intervals[3] = {TICK, TICK, TICK};
double step_accumulator;

float screen_width = 1280, screen_height = 720, screen_scale = 1, screen_aspect = 720.0f / 1280.0f;
uint8_t large_screen = 1;
uint8_t landscape = 255, portrait = 255;
int viewport[4];

TouchSlot touch_slots[3];
float touch_x, touch_y, touch_dx, touch_dy;
uint8_t touch_down, touch_pressed, touch_released, touch_moved, moved_on_release;
int press_tick = -1;
float press_x, press_y, press_dist2;
float touch_ray[2][3];

// ---------------------------------------------------------------------------------------------
// Clock of the frame driver

static bool clock_manual;
static double clock_manual_now;

double app_clock() { return clock_manual ? clock_manual_now : util_now(); }

void app_clock_set_manual(double now) {
    clock_manual = true;
    clock_manual_now = now;
}

void app_clock_advance(double seconds) { clock_manual_now += seconds; }

void app_clock_set_wall() { clock_manual = false; }

int app_clock_is_manual() { return clock_manual; }

// ---------------------------------------------------------------------------------------------
// Hooks, empty on this platform

void app_hook_init_begin() {}
void app_hook_init_end() {}
void app_hook_init_done() {}
void app_hook_tick() {}
void app_hook_pending_level(int *level) {}

// ---------------------------------------------------------------------------------------------
// Auth token keeper. The cloud client may store a token on its own thread while REST workers
// copy it, so both go through one lock; workers never hold a pointer into the kept text.

static std::mutex auth_mutex;
static std::string auth_token;
static double auth_token_time;

void app_set_auth_token(const char *token) {
    std::lock_guard<std::mutex> lock(auth_mutex);
    if (token) {
        auth_token = token;
        auth_token_time = util_now();
    } else {
        auth_token_time = 0;
    }
}

char *app_copy_auth_token() {
    std::lock_guard<std::mutex> lock(auth_mutex);
    return strdup(auth_token.c_str());
}

double app_auth_token_time() {
    std::lock_guard<std::mutex> lock(auth_mutex);
    return auth_token_time;
}

void app_refresh_auth_token() {
    {
        std::lock_guard<std::mutex> lock(auth_mutex);
        auth_token_time = util_now();
    }
    firebase_refresh_token();
}

void app_refresh_auth_token_if_stale() {
    {
        std::lock_guard<std::mutex> lock(auth_mutex);
        double now = util_now();
        if (!(now > auth_token_time + 180)) return;
        auth_token_time = now;
    }
    firebase_refresh_token();
}

void app_request_menu_refresh() { menu_on_account_changed(); }

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

static void reset_touches() {
    memset(touch_slots, 0, sizeof touch_slots);
    touch_down = touch_pressed = touch_released = touch_moved = moved_on_release = 0;
    touch_dx = touch_dy = 0;
    press_tick = -1;
}

void app_reset_frame_timer() {
    step_accumulator = 0;
    frame_time = app_clock();
    for (double &interval : frame_intervals) interval = TICK;
}

static uint8_t read_setting(const char *key) { return db_get_number(progress_db, key, 0) != 0; }

void app_report_db_load() {
    if (db_load_flags.used_new || db_load_flags.invalid) {
        firebase_log_event(db_load_flags.used_new ? "db_read_error" : "db_read_semantic_error");
        msgbox_show(1, "Failed to load progress data!");
        db_load_flags.used_new = 0;
        db_load_flags.invalid = 0;
    }
    if (db_load_flags.used_bak) firebase_log_event("db_used_bak");
    if (db_load_flags.used_lod) firebase_log_event("db_used_lod");
    if (db_load_flags.used_tmp) firebase_log_event("db_used_tmp");
    db_load_flags.used_bak = db_load_flags.used_lod = db_load_flags.used_tmp = 0;
}

void app_init() {
    app_hook_init_begin();

    app_state = APP_STATE_EDITOR_IDLE;
    app_ready = 0;
    in_background = 0;
    free(user_id);
    free(nickname);
    user_id = nullptr;
    nickname = nullptr;
    sign_in_kind = 0;
    user_banned = 255;
    firebase_ready = 0;
    {
        std::lock_guard<std::mutex> lock(auth_mutex);
        auth_token.clear();
        auth_token_time = 0;
    }
    stars = crowns = players_beaten = game_coins = gems = -1;
    reset_touches();
    swipe_pending = 0;
    swipe_start_tick = -1;
    playing = 0;
    memset(play_flags, 0, sizeof play_flags);
    editor_drop_selection();
    editor_zoom_reset();
    msgbox_reset();
    tick_count = play_tick_count = ticks_this_frame = 0;
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
    trusted_time = -1;
    trusted_time_prev = -1;
    landscape = portrait = 255;

    app_reset_frame_timer();
    util_seed_random((uint64_t)frame_time);

    clock_init();
    util_init();
    font_init();
    db_open();
    audio_mixer_init();
    audio_init();
    audio_load_sounds();
    audio_music_reset();
    render_init();
    scroll_reset_all();
    tween_reset_all();
    backdrop_init();
    palette_init();
    blockmesh_reset_atlas();
    object_table_init();
    block_registry_init();
    script_watchdog_init();
    wire_init();
    camera_init();
    thumb_init();
    library_reset();
    playmenu_init();
    card_init();
    shop_init();
    catalog_build();
    editor_panel_init();
    keyboard_init();
    overlay_init();
    button_init();
    daily_init();
    menu_init();
    inventory_init();
    blockbar_init();
    editmesh_init();
    confetti_init();
    news_init();
    editor_undo_clear();
    worldmap_reset();
    quest_load_worlds();
    battle_init();
    hints_init();
    leaderboard_init();
    controls_init();
    namefilter_reset();
    rest_init();
    moderation_init();
    quest_init();
    storebin_import();

    music_on = read_setting("om");
    sound_on = read_setting("os");
    show_touches = read_setting("ost");
    setting_moderation = read_setting("obm");
    setting_advanced = read_setting("oai");
    setting_notify_unlock = read_setting("onu");
    setting_notify_daily = read_setting("onc");
    setting_notify_battle = read_setting("onf");

    ios_audio_set_category(music_on);
    firebase_init();

    edit_level = &block_types[FIRST_OWN_BLOCK_ID];
    edit_level_id = FIRST_OWN_BLOCK_ID;
    blockmesh_init_mesh(&editor_selection_mesh);
    editor_zoom.zoom_tween = tween_alloc();  // -1 leaves the zoom without animation

    app_ready = 1;
    app_layout();
    firebase_remote_config_fetch();

    app_report_db_load();
    app_hook_init_end();
    menu_load_scene();
    menu_start_intro();
    app_hook_init_done();
}

void app_shutdown() {
    if (playing) session_stop_play();
    session_close_game();
    if (editor_selection.target_type != -1 || editor_selection.mask) editor_drop_selection();
    firebase_shutdown();
    rest_reset();
    blockmesh_free_mesh(&editor_selection_mesh);
    for (int slot = 0; slot < EDITOR_UNDO_SLOTS; slot++) editor_undo_free_slot(slot);
    quest_shutdown();
    news_shutdown();
    editmesh_free();
    shop_shutdown();
    card_free_snapshot();
    playmenu_shutdown();
    library_shutdown();
    catalog_free();
    inventory_shutdown();
    blockbar_shutdown();
    thumb_free_all();
    menu_shutdown();
    wire_free();
    block_registry_shutdown();
    object_table_free();
    render_shutdown();
    backdrop_free_all();
    font_shutdown();
    audio_shutdown();
    db_close();
    free(user_id);
    free(nickname);
    user_id = nullptr;
    nickname = nullptr;
    app_ready = 0;
}

void app_will_resign_active() {
    if (!app_ready) return;
    firebase_on_resign_active();
    if (!menu_is_starting()) {
        session_commit();
        db_save_if_dirty();
    }
    ios_audio_suspend();
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
    in_background = 1;
}

void app_did_become_active() {
    if (!app_ready) return;
    app_reset_frame_timer();
    ios_audio_resume_later();
    firebase_on_become_active();
    clock_reset();
    in_background = 0;
    script_start_watchdog();
    menu_on_app_active();
}

void app_will_terminate() { app_shutdown(); }

// ---------------------------------------------------------------------------------------------
// Frame driver

void app_frame() {
    double now = app_clock();
    double interval = now - frame_time;
    double mean = (frame_intervals[0] + frame_intervals[1] + frame_intervals[2] + interval) / 4;
    frame_intervals[2] = frame_intervals[1];
    frame_intervals[1] = frame_intervals[0];
    frame_intervals[0] = interval;
    frame_time = now;

    step_accumulator = fmin(step_accumulator + mean, ACCUMULATOR_CAP);

    int offset = clock_offset;
    if (offset == CLOCK_OFFSET_NOT_SETTLED || offset == CLOCK_OFFSET_FETCHING) {
        trusted_time = -1;
    } else {
        trusted_time = (int)(now + offset);
        if (trusted_time_prev != -1 && std::abs((long long)trusted_time - trusted_time_prev) >= 61) {
            // The clock jumped: forget the offset and settle it again.
            clock_offset = CLOCK_OFFSET_NOT_SETTLED;
            trusted_time = -1;
        }
    }
    trusted_time_prev = trusted_time;
    clock_update();

    if (fabs(step_accumulator - TICK) < SNAP) step_accumulator = TICK;

    ticks_this_frame = 0;
    while (step_accumulator >= TICK) {
        camera_tick();
        app_tick();
        if (app_state < APP_STATE_MENU) render_update_matrices(screen_width, screen_height);
        else render_update_menu_matrices();
        step_accumulator -= TICK;
        ticks_this_frame++;
    }

    if (app_state >= APP_STATE_MENU) menu_update_layout();
    else if (!playing) blockbar_animate();
    button_animate();
    render_frame();
}

void app_layout() {
    if (!app_ready) return;
    float old_aspect = screen_aspect;
    screen_aspect = screen_height / screen_width;
    if (screen_aspect > 2.5f) {
        int kept = (int)(screen_width * 2.5f);
        int old_height = (int)screen_height;
        screen_height = (float)kept;
        viewport[0] = 0;
        viewport[1] = old_height - kept;
        viewport[2] = (int)screen_width;
        viewport[3] = kept;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        screen_aspect = screen_height / screen_width;
    } else if (screen_aspect < 0.4f) {
        int kept = (int)(screen_height * 2.5f);
        screen_width = (float)kept;
        viewport[0] = 0;
        viewport[1] = 0;
        viewport[2] = kept;
        viewport[3] = (int)screen_height;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        screen_aspect = screen_height / screen_width;
    }
    landscape = screen_width > screen_height;
    portrait = screen_width <= screen_height;
    button_set_screen_class();
    if (screen_aspect != old_aspect) camera_update_fov();
    menu_on_resize();
    editor_panel_build(nullptr);
    blockbar_layout();
    inventory_layout();
    keyboard_layout();
    playmenu_on_resize();
    if (msgbox_type != 0) msgbox_show(msgbox_type, msgbox_text);
    battle_layout_arena_list();
}

void app_cancel_touches() {
    for (TouchSlot &slot : touch_slots) {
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
    const TouchSlot &slot = touch_slots[0];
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
    if (touch_down) {
        float dx = touch_x - press_x, dy = touch_y - press_y;
        press_dist2 = dx * dx + dy * dy;
        if (press_dist2 > 400) touch_moved = 1;
        moved_on_release = 0;
    } else {
        moved_on_release = touch_moved && slot.phase == 3;
        touch_moved = 0;
    }
}

static void unproject(float x, float y, float z, float *out) {
    const float *m = inverse_view_projection;
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
    float inv_w = v[3] != 0 ? 1.0f / v[3] : 0.0f;
    for (int i = 0; i < 3; i++) out[i] = v[i] * inv_w;
}

static void update_pick_ray() {
    float x = 2 * touch_x / screen_width - 1;
    float y = 1 - 2 * touch_y / screen_height;
    unproject(x, y, camera.zoom == 1.0f ? -1.0f : 0.0f, touch_ray[0]);
    unproject(x, y, 1.0f, touch_ray[1]);
}

static void leave_level() {
    if (!overlay_done()) return;
    int remembered = app_state;
    session_stop_play();
    session_commit();
    if (editor_zoom.block) {
        editor_zoom_reset();
        editor_relink();
        app_state = APP_STATE_EDITOR_RETURN;
    }
    session_close_game();
    button_hide_all();
    menu_return_from_play(remembered == APP_STATE_LEAVE_TO_NEXT);
}

static void menu_touch() {
    if (menu_tick_drag_start()) {
        menu_tick_drag_start();
        app_state = APP_STATE_MENU_DRAG_PAGES;
    } else if (fabsf(touch_x - press_x) > 20) {
        if (current_tab == 2 && touch_y < screen_height * 0.5f) {
            menu_start_strip_drag(current_tab);
        } else {
            touched_page = menu_hit_page_header();
            if (touched_page == -1) {
                menu_start_tab_drag();
                app_state = APP_STATE_MENU_DRAG_TABS;
            } else {
                menu_start_strip_drag(touched_page);
            }
        }
    } else if (!touch_down) {
        menu_on_button();
    }
}

// Runs the handler of the current state; returns without effect for states that have none.
static void dispatch() {
    switch (app_state) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
    case 27: case 28: case 29:
        levelview_tick();
        break;
    case APP_STATE_NUMBER_DONE:
        if (editor_menu_number_entry()) app_state = APP_STATE_EDITOR_IDLE;
        break;
    case APP_STATE_COLOUR_DONE:
        if (editor_menu_colour_pick()) app_state = APP_STATE_EDITOR_IDLE;
        break;
    case APP_STATE_EDITOR_RETURN:
        if (!touch_down) app_state = APP_STATE_EDITOR_IDLE;
        break;
    case APP_STATE_BLOCK_WAIT:
        if (!touch_down) app_state = APP_STATE_BLOCK_IDLE;
        break;
    case APP_STATE_INVENTORY_WAIT:
        if (!touch_down) app_state = APP_STATE_INVENTORY;
        break;
    case APP_STATE_PLAY_CAMERA: session_tick_camera_gesture(); break;
    case APP_STATE_PLAY_MENU:
        if (playmenu_tick_drag_start()) app_state = APP_STATE_PLAY_MENU_PAGE_DRAG;
        else if (playmenu_tick_list_drag_start()) app_state = APP_STATE_PLAY_MENU_LIST_DRAG;
        else if (touch_released) playmenu_on_button();
        break;
    case APP_STATE_PLAY_MENU_PAGE_DRAG:
        if (!playmenu_tick_page_drag()) app_state = APP_STATE_PLAY_MENU;
        break;
    case APP_STATE_PLAY_MENU_LIST_DRAG:
        if (!playmenu_tick_list_drag()) app_state = APP_STATE_PLAY_MENU;
        break;
    case APP_STATE_SHARE: playmenu_tick_share(); break;
    case APP_STATE_BUY_COINS_WAIT: shop_poll_exchange(); break;
    case APP_STATE_LEAVE_LEVEL:
    case APP_STATE_LEAVE_TO_NEXT: leave_level(); break;
    case APP_STATE_MENU:
        if (touch_down) {
            menu_tick_idle();
            app_state = APP_STATE_MENU_TOUCH;
        }
        break;
    case APP_STATE_BONUS_WAIT: daily_tick_bonus_wait(); break;
    case APP_STATE_MENU_TOUCH: menu_touch(); break;
    case APP_STATE_MENU_DRAG_PAGES:
        if (!menu_tick_drag_pages()) app_state = APP_STATE_MENU;
        break;
    case APP_STATE_MENU_DRAG_TABS:
        if (!menu_tick_tab_drag()) app_state = APP_STATE_MENU;
        break;
    case APP_STATE_MENU_DRAG_STRIP:
        if (!menu_tick_strip_drag()) app_state = APP_STATE_MENU;
        break;
    case APP_STATE_MENU_WAIT:
        if (!touch_down) app_state = APP_STATE_MENU;
        break;
    case APP_STATE_NEWS_POPUP: news_tick_popup(); break;
    case APP_STATE_SEARCH_INPUT: weblink_search_update_input(); break;
    case APP_STATE_DOWNLOAD_WAIT: menu_tick_download_wait(); break;
    case APP_STATE_OPEN_DETAIL: menu_tick_open_detail(0); break;
    case APP_STATE_CLOSE_DETAIL: menu_tick_close_detail(); break;
    case APP_STATE_HIDE_UI: menu_tick_hide_ui(); break;
    case APP_STATE_CHEST: menu_tick_chest(); break;
    case APP_STATE_GAME: menu_tick_detail_idle(); break;
    case APP_STATE_GAME_TOUCH: menu_tick_detail_touch(); break;
    case APP_STATE_GAME_DRAG: menu_tick_drag_detail(); break;
    case APP_STATE_VOTE_WAIT: menu_tick_vote_wait(); break;
    case APP_STATE_REPORT_CONFIRM: menu_tick_report_confirm(); break;
    case APP_STATE_REPORT_WAIT: menu_tick_report_wait(); break;
    case APP_STATE_MODERATION_CONFIRM: menu_tick_moderation_confirm(); break;
    case APP_STATE_MODERATION_WAIT: menu_tick_moderation_wait(); break;
    case APP_STATE_REMOVE_CONFIRM: menu_tick_remove_confirm(); break;
    case APP_STATE_RENAME_GAME: menu_tick_rename_game(); break;
    case APP_STATE_EDIT_DESCRIPTION: menu_tick_edit_description(); break;
    case APP_STATE_RENAME_LEVEL: menu_tick_rename_level(); break;
    case APP_STATE_REVIEW_STATUS_WAIT: menu_tick_review_status_wait(); break;
    case APP_STATE_OPEN_PUBLISH: menu_tick_open_publish(); break;
    case APP_STATE_PUBLISH: menu_tick_publish_dialog(); break;
    case APP_STATE_PUBLISH_WAIT: menu_tick_publish_wait(); break;
    case APP_STATE_SHARE_GAME: menu_tick_share(); break;
    case APP_STATE_UNPUBLISH_WAIT: menu_tick_unpublish_wait(); break;
    case APP_STATE_ZOOM_LEVEL: menu_tick_zoom_level(); break;
    case APP_STATE_LEVEL_START: menu_tick_level_start(); break;
    case APP_STATE_RETURN_ZOOM: menu_tick_return_zoom(); break;
    case APP_STATE_REPAIR_WAIT: menu_tick_bridge_repair_wait(); break;
    case APP_STATE_EARNINGS_WAIT: menu_tick_earnings_wait(); break;
    case APP_STATE_EARNINGS_COLLECT: menu_tick_earnings_collect(); break;
    case APP_STATE_SIGN_IN_WAIT: menu_tick_sign_in_wait(); break;
    case APP_STATE_ACCOUNT_MERGE: menu_tick_account_merge(); break;
    case APP_STATE_SIGN_OUT_WAIT: menu_tick_sign_out_wait(); break;
    case APP_STATE_NICKNAME_EDIT: menu_tick_nickname_edit(); break;
    case APP_STATE_NICKNAME_WAIT: menu_tick_nickname_wait(); break;
    case APP_STATE_SYNC_WAIT: menu_tick_sync_wait(); break;
    case APP_STATE_EXIT_CONFIRM: menu_tick_exit_confirm(); break;
    case APP_STATE_INTRO: menu_tick_intro(); break;
    case APP_STATE_MODERATOR_DISCLAIMER: menu_tick_moderator_disclaimer(); break;
    default: break;  // reserved values, states run by other modules' updates, and values above 106
    }
}

void app_tick() {
    app_hook_tick();
    firebase_drain();
    rest_drain();
    msgbox_poll();
    update_touch_phases();
    update_first_touch();
    update_pick_ray();
    button_handle_touch();

    int state = app_state;
    dispatch();
    // The one same-tick hand-over: a press on the keyboard in the voxel painter goes to the
    // keyboard handler at once.
    if (state == APP_STATE_BLOCK_IDLE && app_state == APP_STATE_BLOCK_KEYBOARD) dispatch();

    quest_update_bars();
    if (app_state >= APP_STATE_MENU) {
        menu_update();
    } else if (playing) {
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
            play_tick_count++;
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
    tick_count++;
}
