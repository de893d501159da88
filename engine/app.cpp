/*
 * Starts and stops the app, answers the platform's lifecycle calls and keeps the cloud auth token.
 * app_init first resets the shared play, touch, message and clock state. It then brings the
 * modules up in a fixed order (storage and audio, render, world, editor, menus, online) and reads
 * the option bytes from the progress database. Only after laying out the screen does it show the
 * messages that the progress load and the library left. app_shutdown stops play and frees the
 * modules, ending with audio and the database. The resign and become-active handlers do nothing
 * before app_ready is set; otherwise they save dirty progress and flip the atomic in_background
 * flag.
 */
#include "engine/app.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/audio.h"
#include "engine/audio_music.h"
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
#include "menus/session_keep.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/hints.h"
#include "online/leaderboard.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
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

// Set at the end of app_init and cleared by app_shutdown; app_layout and the resign and
// become-active handlers return at once while it is 0.
uint8_t app_ready;
uint8_t in_background;

// The script watchdog's thread reads the flag while a level plays: every write is atomic.
static void set_in_background(int on) { __atomic_store_n(&in_background, (uint8_t)(on != 0), __ATOMIC_RELAXED); }

uint8_t music_on, sound_on, show_touches, setting_moderation, setting_advanced;
uint8_t setting_notify_unlock, setting_notify_daily, setting_notify_battle;

// Each counter is -1 until known, and app_init sets them back to -1 on every start.
int stars = -1, crowns = -1, players_beaten = -1, game_coins = -1, gems = -1;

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
// Guarded by auth_mutex together with auth_token_time; other threads only ever get a strdup copy
// of it.
static std::string auth_token;
// Time of the last set or refresh request, 0 when cleared; app_refresh_auth_token_if_stale
// compares the clock against it.
static double auth_token_time;

// A non-null token is copied and stamped with the current time; a null one leaves the old text in
// place but zeroes its time, so the stale check sees it as old.
void app_set_auth_token(const char *token) {
    std::lock_guard<std::mutex> lock(auth_mutex);
    if (token) {
        auth_token = token;
        auth_token_time = util_now();
    } else {
        auth_token_time = 0;
    }
}

// The copy is made under the lock and belongs to the caller, who frees it; it stays valid however
// the token changes later, and an empty token gives an empty string.
char *app_copy_auth_token() {
    std::lock_guard<std::mutex> lock(auth_mutex);
    return strdup(auth_token.c_str());
}

double app_auth_token_time() {
    std::lock_guard<std::mutex> lock(auth_mutex);
    return auth_token_time;
}

// Stamps the time before asking for a new token, so stale checks made meanwhile do not ask again;
// the request runs outside the lock, so a token stored back through app_set_auth_token cannot
// block on it.
void app_refresh_auth_token() {
    {
        std::lock_guard<std::mutex> lock(auth_mutex);
        auth_token_time = util_now();
    }
    firebase_refresh_token();
}

// Refreshes only when more than 180 seconds have passed since the stamp: with the stamp at 1000,
// now 1181 refreshes and restamps to 1181, while now 1150 returns. The negated comparison also
// returns on a NaN time. Check and stamp share one lock, so two threads cannot both pass the check
// for the same stamp.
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

static uint8_t read_setting(const char *key) { return db_get_number(progress_db, key, 0) != 0; }

// Any non-zero value is stored as 1, and the database is marked dirty for its next save.
void app_store_setting(const char *key, uint8_t value) {
    db_set_number(progress_db, key, value ? 1 : 0);
    db_mark_dirty(1);
}

// Turns the flags db_open left into at most one message plus events. A new or invalid database
// comes first, then a failed first write of a new one, then a fallback copy. The flags shown are
// cleared once reported, and the used_* events and the lost note are handled whichever branch ran.
void app_report_db_load() {
    if (db_load_flags.used_new || db_load_flags.invalid) {
        firebase_log_event(db_load_flags.used_new ? "db_read_error" : "db_read_semantic_error");
        // A file that could not be read at all was moved aside: why is told, as it is kept.
        if (db_load_flags.unreadable[0])
            msgbox_show_next(1, util_format("Failed to load progress data! It could not be read (%s). The file is kept.",
                                            db_load_flags.unreadable));
        else msgbox_show_next(1, "Failed to load progress data!");
        db_load_flags.used_new = 0;
        db_load_flags.invalid = 0;
    } else if (db_load_flags.new_unsaved.error) {
        firebase_log_event("db_write_storage_error");
        msgbox_show_next(1, db_save_failure_text(db_load_flags.new_unsaved));
        db_load_flags.new_unsaved = UtilFailure();
    } else if (db_load_flags.loaded_from) {
        // An older copy stands in for the last save: the player may miss what came after it.
        const char *why = db_load_flags.unreadable[0] ? db_load_flags.unreadable
                          : db_load_flags.main_state == 0 ? "it is missing"
                          : db_load_flags.main_state == 2 ? "it holds no progress"
                                                          : "it is damaged";
        // loaded_from 'b' is reported as the save before; any other non-zero value is reported as
        // the previous start's progress.
        const char *what = db_load_flags.loaded_from == 'b' ? "the save before it was loaded"
                                                            : "the progress of your previous start was loaded";
        // A main file that exists (main_state non-zero) is said to be kept; a missing one gets no
        // such sentence.
        const char *kept = db_load_flags.main_state ? " The unreadable file is kept." : "";
        msgbox_show_next(1, util_format("Your last save could not be read (%s), so %s.%s", why, what, kept));
    }
    db_load_flags.unreadable[0] = 0;
    db_load_flags.loaded_from = 0;
    db_load_flags.main_state = 0;
    if (db_load_flags.used_bak) firebase_log_event("db_used_bak");
    if (db_load_flags.used_lod) firebase_log_event("db_used_lod");
    if (db_load_flags.used_tmp) firebase_log_event("db_used_tmp");
    db_load_flags.used_bak = db_load_flags.used_lod = db_load_flags.used_tmp = 0;
    if (const char *lost = db_take_lost_note()) msgbox_show_next(1, lost);
}

void app_init() {
    app_hook_init_begin();

    // Globals go back to their start values before any module starts, so a second app_init after
    // app_shutdown begins from the same state; user_id and nickname are freed before being nulled.
    app_state = APP_STATE_EDITOR_IDLE;
    app_ready = 0;
    set_in_background(0);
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
    app_reset_touches();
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

    // Reset before seeding, because the seed is the frame_time the reset just read from the frame
    // clock.
    app_reset_frame_timer();
    util_seed_random((uint64_t)frame_time);

    clock_init();
    util_init();
    font_init();
    // Opened early; it leaves the load flags that app_report_db_load shows once the screen is laid
    // out.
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
    object_table_init();
    block_registry_init();
    script_watchdog_init();
    wire_init();
    camera_init();
    thumb_init();
    library_reset();
    // Told once the screen is laid out, after what the progress's load has to say.
    char lost_edits[MSGBOX_TEXT_SIZE];
    // Fills lost_edits, which is shown below only if non-empty, after the progress load's own
    // messages.
    library_finish_interrupted_saves(lost_edits, sizeof lost_edits);
    library_adopt_created();
    playmenu_init();
    card_init();
    shop_init();
    catalog_build();
    editor_panel_init();
    keyboard_init();
    overlay_init();
    button_init();
    // A message of the modules before (a save that failed) lost its box with the buttons.
    msgbox_lay_out_again();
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

    // Each option byte is 1 when its stored number is non-zero, and 0 when the key is missing.
    music_on = read_setting("om");
    sound_on = read_setting("os");
    show_touches = read_setting("ost");
    setting_moderation = read_setting("obm");
    setting_advanced = read_setting("oai");
    setting_notify_unlock = read_setting("onu");
    setting_notify_daily = read_setting("onc");
    setting_notify_battle = read_setting("onf");

    // Reads music_on, so it has to follow the settings read.
    ios_audio_set_category(music_on);
    firebase_init();

    // The editor starts on the first own type id.
    edit_level = &block_types[FIRST_OWN_BLOCK_ID];
    edit_level_id = FIRST_OWN_BLOCK_ID;
    blockmesh_init_mesh(&editor_selection_mesh);
    editor_zoom.zoom_tween = tween_alloc();  // -1 leaves the zoom without animation

    // app_layout returns early while app_ready is 0, so the first layout happens here, with every
    // module already up.
    app_ready = 1;
    app_layout();
    firebase_remote_config_fetch();

    // Queued in this order after the layout: the progress load report, the lost edits, then the
    // library's and the session keeper's reports.
    app_report_db_load();
    if (lost_edits[0]) msgbox_show_next(1, lost_edits);
    library_report_unreadable_created();
    session_keep_report();
    app_hook_init_end();
    menu_load_scene();
    menu_start_intro();
    app_hook_init_done();
}

// Play is stopped and the game closed before the modules they use are freed; the selection mesh is
// freed before the editor shuts down, and db_close is among the last calls.
void app_shutdown() {
    if (playing) session_stop_play();
    session_close_game();
    if (editor_selection.target_type != -1 || editor_selection.mask) editor_drop_selection();
    firebase_shutdown();
    leaderboard_free();
    rest_reset();
    battle_shutdown();
    blockmesh_free_mesh(&editor_selection_mesh);
    editor_shutdown();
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

// Progress is committed and saved when leaving the foreground, except while the menu is starting;
// the clock offset is dropped, so trusted_time stays -1 until the offset settles again.
void app_will_resign_active() {
    if (!app_ready) return;
    firebase_on_resign_active();
    if (!menu_is_starting()) {
        session_commit();
        db_save_if_dirty();
    }
    ios_audio_suspend();
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
    set_in_background(1);
}

// The frame timer is reset first so time spent in the background does not arrive as one long
// frame; the accumulator cap alone would still let that frame run 5 ticks.
void app_did_become_active() {
    if (!app_ready) return;
    app_reset_frame_timer();
    ios_audio_resume_later();
    firebase_on_become_active();
    clock_reset();
    set_in_background(0);
    script_start_watchdog();
    menu_on_app_active();
}

// Saves only when app_ready is set and session_keep_on_close returns true, then records what
// stayed unsaved; app_shutdown runs whether or not the app was ready.
void app_will_terminate() {
    // Edits the editor could not save are kept as a copy, or the next start hears of them.
    if (app_ready && session_keep_on_close()) db_save_if_dirty();
    // Progress no save could write, and edits whose word the progress could not keep, are told now
    // and at the next start.
    if (app_ready) db_note_unsaved_at_close(session_keep_untold());
    app_shutdown();
}
