/*
 * Runs the open game's session: loading and closing a game file, starting and stopping play,
 * counting down a requested level end, recording results and coins in the database, saving edits,
 * and the pause, hint and photo-framing states. session_load_game fills the block types, meshes
 * and editor links. session_start_play commits edits, then builds physics and scripts and reads
 * the stored best. Each tick, session_update counts play time and runs down pending_end until the
 * level finishes, and session_stop_play undoes play again. These share play_flags, pending_end,
 * app_state and from_editor, and results go through session_record_result into level_list and the
 * game's database node.
 */
#include "menus/session.h"

#include <cerrno>
#include <algorithm>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/tween.h"
#include "engine/msgbox.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/thumb.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/play_run.h"
#include "menus/playmenu.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "online/hints.h"
#include "online/leaderboard.h"
#include "runtime/physics/physics.h"
#include "runtime/script/inspect.h"
#include "runtime/script/script.h"
#include "runtime/script/shop.h"
#include "world/block.h"
#include "world/db.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world/object.h"

char game_file_path[1025];
char game_file_name[33];
uint8_t game_file_changed;
uint8_t photo_mode;
uint8_t screenshot_run;
uint8_t playing;
uint8_t play_flags[3];
uint8_t level_finished;
uint8_t pending_end = SESSION_NO_END;
uint8_t end_code = SESSION_NO_END;
float level_score = NAN;
uint8_t result_kind = SESSION_NO_KIND;
int level_coins = -1;
float coins_pulse;
float level_best;
uint8_t result_improved;
int session_play_ticks;
uint8_t wiring_hidden;
int play_zoom_cell = -1;
UtilFailure session_save_failure;

char game_title[17];
char game_author[17];
char game_description[141];
uint8_t play_only;

// A read-only alias of the paused flag; every write goes through session_set_paused, which stores
// atomically.
static const uint8_t &paused = play_flags[PLAY_FLAG_PAUSED];

// Any nonzero on is stored as 1, so the flag only ever holds 0 or 1.
void session_set_paused(int on) { __atomic_store_n(&play_flags[PLAY_FLAG_PAUSED], (uint8_t)(on != 0), __ATOMIC_RELAXED); }
static uint8_t &from_editor = play_flags[PLAY_FLAG_FROM_EDITOR];

// Null when no game is selected or the index is outside the table, and every caller here checks
// for it.
static GameEntry *selected_entry() {
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}

// Without create, a missing node gives null. With create, it is added under the games node for the
// entry's kind, keyed by the open file's name, or by the entry's id when no file is open.
cJSON *session_game_node(int create) {
    GameEntry *g = selected_entry();
    if (!g) return nullptr;
    cJSON *node = db_game_node(selected_game);
    if (node || !create) return node;
    const char *key = game_file_name[0] ? game_file_name : g->id;
    return db_get_or_add_object(db_games_node_for_kind(g->kind), key);
}

// Tells whether any object has the edited level's type; a level played from the menu with none is
// shown with its wiring.
static bool level_has_object() {
    for (int i = 0; i < object_table.count; i++)
        if (object_table.objects[i].type_id == edit_level_id) return true;
    return false;
}

// A load error from gamefile_load_into_types is returned unchanged. By then the previous game is
// closed and the path is still empty.
int session_load_game(const char *path, int level) {
    // The previous game's own types and editor state must go before the new file's types are
    // loaded over them.
    if (game_file_path[0]) session_close_game();
    game_file_changed = 0;
    wiring_hidden = !from_editor;
    inspect_reset();
    int result = gamefile_load_into_types(path);
    if (result) return result;
    snprintf(game_file_path, sizeof game_file_path, "%s", path);
    // The name is the text after the last slash, cut to 32 characters: "/x/y/game1" gives "game1".
    const char *slash = strrchr(path, '/');
    snprintf(game_file_name, sizeof game_file_name, "%s", slash ? slash + 1 : path);
    hud_title_done = 0;
    hud_title_length = 0;
    // Level n maps to block id FIRST_OWN_BLOCK_ID + n. An id out of range, or one that is not a
    // level, falls back to SB_FOLDER_UNKNOWN, and to -1 when that type is not loaded.
    int id = level >= 0 && level < BLOCK_TYPE_SLOTS - FIRST_OWN_BLOCK_ID ? FIRST_OWN_BLOCK_ID + level : -1;
    if (id < 0 || id >= block_type_count || block_types[id].kind != BLOCK_KIND_LEVEL) id = SB_FOLDER_UNKNOWN;
    if (id >= block_type_count) id = -1;
    edit_level_id = (int16_t)id;
    edit_level = id >= 0 ? &block_types[id] : nullptr;
    // Meshes are rebuilt for each own type with a model before the whole atlas is uploaded once.
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++)
        if (block_types[t].model) blockmesh_build_type(t, 0);
    render_update_atlas(0, 0, ATLAS_SIZE, ATLAS_SIZE, nullptr);
    palette_apply_level_colour();
    // Played from the menu, kind-2 blocks form no objects; a level made only of them is shown
    // as in the editor so that something is seen.
    play_only = !from_editor;
    editor_panel_reset();
    editor_relink();
    if (from_editor) {
        inventory_open_game = selected_game;
        inventory_refresh();
        blockbar_fill();
    } else if (!level_has_object()) {
        wiring_hidden = 0;
        play_only = 0;
        editor_relink();
    }
    leaderboard_reset();
    camera_custom_orientation = camera_fixed_light = camera.fixed_fade = 0;
    session_play_ticks = 0;
    // Only edits make a save needed: what is open now is what the file holds.
    if (from_editor) gamefile_note_opened(path);
    return 0;
}

// Protection is 3 when nothing is locked, 2 when only non-level types are locked, and 1 as soon as
// a locked level type is found, which stops the scan.
void session_close_game() {
    script_stop_watchdog();
    GameEntry *g = selected_entry();
    if (from_editor && g) {
        int protection = 3;
        for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) {
            if (block_types[t].edit_state != EDIT_LOCKED) continue;
            if (block_types[t].kind == BLOCK_KIND_LEVEL) {
                protection = 1;
                break;
            }
            protection = 2;
        }
        g->protection = (uint8_t)protection;
    }
    if (from_editor) editor_undo_clear();
    // A painter still open owns its merged voxels: end it while its block still exists.
    if (editor_paint.block) {
        // app_state is kept across editor_paint_end so that closing the painter leaves the app's
        // state as it was.
        int state = app_state;
        editor_paint_end();
        app_state = state;
    }
    // The selection points into the game's own types, which go now.
    editor_drop_selection();
    editor_clear_own_types();
    edit_level = nullptr;
    edit_level_id = -1;
    // The wiring a game played from the menu hid goes with it.
    play_only = 0;
    wiring_hidden = 0;
    game_file_path[0] = 0;
    game_file_name[0] = 0;
    playmenu_reset();
}

// Shared by start and stop, so each run begins and ends with no end pending, no score, no coins
// and scripts not halted.
static void reset_play_fields() {
    play_tick_count = 0;
    session_set_paused(0);
    end_code = pending_end = SESSION_NO_END;
    level_finished = 0;
    play_flags[PLAY_FLAG_SUCCESS] = 0;
    script_halted.store(0);
    level_score = NAN;
    result_kind = SESSION_NO_KIND;
    level_coins = -1;
    coins_pulse = 0;
}

// The stored value for the current level, or null when there is no level or no node.
static cJSON *level_value_node() {
    if (current_level < 0) return nullptr;
    return db_level_node(session_game_node(0), current_level);
}

// Committing first writes the editor's changes before play changes anything. The physics world is
// created before objects join it, and scripts are compiled last.
void session_start_play() {
    session_commit();
    // The last level's progress bars end with it.
    quest_cut_bars();
    confetti_stop();
    editor_clear_selection();
    // Play runs on the level: a block open for editing inside closes, and opens again at the stop.
    play_zoom_cell = -1;
    if (editor_zoom.block) {
        play_zoom_cell = editor_zoom.cell;
        editor_zoom_reset();
        editor_relink();
    }
    reset_play_fields();
    camera_custom_orientation = camera_fixed_light = camera.fixed_fade = 0;
    __atomic_store_n(&playing, 1, __ATOMIC_RELAXED);
    shop_clear();
    camera_push();
    levelview_play_view_reset();
    physics_create_world();
    object_start_physics();
    script_compile();
    cJSON *best = level_value_node();
    // A missing or non-numeric stored value gives a best of 0.
    level_best = best && cJSON_IsNumber(best) ? (float)best->valuedouble : 0;
}

void session_stop_play() {
    // A second call while not playing does nothing.
    if (!playing) return;
    play_run_remember_outcome();
    // A thumbnail's run leaves the menu's message and confetti as they are: the picture of a box
    // that just came into view must not wipe out a notice the player has not read yet.
    if (!screenshot_run) {
        confetti_stop();
        msgbox_hide();
    }
    ios_accelerometer_stop();
    ios_unlock_orientation();
    object_stop_physics();
    camera_pop();
    physics_destroy_world();
    script_teardown();
    reset_play_fields();
    shop_clear();
    __atomic_store_n(&playing, 0, __ATOMIC_RELAXED);
    camera_custom_orientation = camera_fixed_light = camera.fixed_fade = 0;
    // The block that was zoomed into when play started is opened again.
    if (play_zoom_cell != -1) {
        editor_zoom_into(play_zoom_cell, 1);
        play_zoom_cell = -1;
    }
    playmenu_close();
    app_state = 0;
}

// The first request wins until the end runs. The low 8 bits of delay are the ticks to wait: 0x103
// gives 3. Files of version 0 to 28 always wait 45 ticks and halt scripts when a delay was given;
// newer files treat 1 as no wait.
void session_request_end(int win, int delay) {
    if (pending_end != SESSION_NO_END) return;
    int count = delay & 255;
    if (game_file_version >= 0 && game_file_version <= 28) {
        if (count) script_halted.store(1);
        count = 45;
    } else if (count == 1) {
        count = 0;
    }
    play_flags[PLAY_FLAG_SUCCESS] = win ? 1 : 0;
    end_code = pending_end = (uint8_t)count;
}

void session_update() {
    script_poll_watchdog();
    if (!paused && !level_finished) session_play_ticks++;
    if (photo_mode && !level_finished && !paused && app_state != 31 && app_state != 50) {
        for (int i = 0; i < 3; i++)
            if (touch_slots[i].phase && touch_slots[i].x > screen_width - 45 &&
                touch_slots[i].y < 45) {
                session_enter_photo_framing();
                break;
            }
    }
    // The coin pulse loses a quarter per tick: 0.75, 0.5625, 0.42...
    coins_pulse *= 0.75f;
    // A count of 3 ends the level on the fourth update: 3, 2, 1, then 0, which finishes, pauses,
    // fades the audio and sets app_state 32. The uint8_t decrement then wraps.
    if (pending_end != SESSION_NO_END) {
        if (pending_end == 0) {
            level_finished = 1;
            session_set_paused(1);
            audio_fade_out_all();
            app_state = 32;
        }
        pending_end = (uint8_t)(pending_end - 1);
    }
    playmenu_update();
}

// The value goes under the game's "s" object, keyed by the level index in decimal: level 7 gives
// "7".
static void write_level_value(cJSON *game, int level, float value) {
    char key[16];
    snprintf(key, sizeof key, "%i", level);
    db_set_number(db_get_or_add_object(game, "s"), key, value);
}

// A negative value records completion only, with best -1. Otherwise the kind comes from
// result_kind or the stored state. For 0, success completes. For 2 and 5, higher is better, even
// on failure. For 3 and 4, lower is better, on success only, and b below 0 means no best yet. NaN
// never becomes a best.
void session_record_result(int success, float value) {
    if (current_level < 0 || current_level >= level_count) return;
    LevelEntry *l = &level_list[current_level];
    int s = l->result_state;
    float b = l->best;
    int state = s;
    float best = b;
    if (value < 0) {
        state = success || s > 0 ? 1 : 0;
        best = -1;
    } else {
        int k = result_kind == SESSION_NO_KIND ? s : result_kind;
        bool number = !std::isnan(value);
        if (k == 0) {
            if (success) state = 1;
        } else if (k == 2 || k == 5) {
            state = k;
            if (number && value > b) best = value;
        } else if (k == 3 || k == 4) {
            state = k;
            if (success && number && (b < 0 || b > value)) best = value;
        }
    }
    // Two NaN bests count as equal, so an unset best alone does not cause a write.
    bool changed = state != s || !(best == b || (std::isnan(best) && std::isnan(b)));
    if (changed) {
        l->result_state = (uint8_t)state;
        l->best = best;
        l->completed = state == 1 || (state >= 2 && state <= 5 && best >= 0);
        GameEntry *g = selected_entry();
        cJSON *node = session_game_node(1);
        if (g) {
            int done = 0;
            for (int i = 0; i < level_count; i++) done += level_list[i].result_state != 0;
            // The badge is the share of levels with any result, rounded up: 1 of 3 gives 34.
            float percent = level_count ? ceilf(100.0f * (float)done / (float)level_count) : 0;
            g->badge_value = (int)percent;
            g->badge_kind = 1;
            // Once every level has a result and this one is scored, the badge becomes the sum of
            // rounded bests: kind 2 for states 2 and 3, kind 3 for 4 and 5.
            if (percent >= 100 && state >= 2 && state <= 5) {
                int total = 0;
                for (int i = 0; i < level_count; i++)
                    if (level_list[i].best >= 0) total = (int)((float)total + roundf(level_list[i].best));
                g->badge_value = total;
                g->badge_kind = state <= 3 ? 2 : 3;
            }
            library_update_badge(selected_game);
            if (node) {
                db_set_number(node, "bt", g->badge_kind);
                db_set_number(node, "bd", g->badge_value);
            }
        }
        if (node) {
            char key[16];
            snprintf(key, sizeof key, "%i", current_level);
            if (state >= 1) {
                // Plain completion is stored as -1, and scored states store their best.
                write_level_value(node, current_level, state == 1 ? -1 : best);
                if (g && g->kind == GAME_KIND_DAILY) {
                    // Daily games also keep a copy keyed by the entry's id, where only a level's
                    // first value is written.
                    cJSON *daily = db_get_or_add_object(db_nodes.gc, g->id);
                    if (!db_level_node(daily, current_level)) write_level_value(daily, current_level, state == 1 ? -1 : best);
                }
            } else {
                // A state of 0 removes the level's stored value.
                db_delete_child(db_get_child(node, "s"), key);
            }
            db_mark_dirty(0);
        }
    }
    // Set from the best alone, whether or not anything was written.
    result_improved = !(best == b);
}

void session_set_coins(int coins) {
    level_coins = coins;
    if (coins >= 1) {
        audio_play(SOUND_COIN_BAND, 0.25f, 1);
        coins_pulse = 0.75f;
    }
}

// A game_coins of -1 means none yet and counts as 0. The 64-bit sum is clamped to 0 through
// INT_MAX, so adding -2147483647 resets the coins to 0.
void session_add_coins(int coins, int announce) {
    long long total = (long long)(game_coins == -1 ? 0 : game_coins) + coins;
    if (total < 0) total = 0;
    if (total > 2147483647) total = 2147483647;
    game_coins = (int)total;
    cJSON *node = session_game_node(1);
    if (node) {
        db_set_number(node, "c", game_coins);
        db_mark_dirty(0);
    }
    if (announce && coins >= 1) {
        // The stored value keeps them; the reward panel's count-up brings the counter back up.
        game_coins -= coins;
        reward_add_line(util_format("Collected %i coins", coins), REWARD_COINS, 1, 0, coins, -1);
    }
    menu_format_coins();
}

// Returns 0 only when a needed save failed. States above 51 return 1 at once, with no save.
int session_commit() {
    if (app_state > 51) return 1;
    GameEntry *g = selected_entry();
    if (from_editor) {
        game_file_changed = 1;
        block_collect_garbage(1, nullptr);
        // An edit outside states 32 to 49 wipes the current level's result, as the level may have
        // changed.
        if (!(app_state >= 32 && app_state <= 49) && current_level >= 0 && current_level < level_count) {
            level_list[current_level].result_state = 0;
            level_list[current_level].best = 0;
            level_list[current_level].today_best = 0;
            session_record_result(0, -1);
        }
        if (game_coins != -1) session_add_coins(-2147483647, 0);
        db_delete_child(db_get_child(db_nodes.gb, game_file_name), "v");
        db_mark_dirty(0);
        if (g) g->local_version = (int32_t)util_now();
    }
    if (game_file_changed) {
        // A failed save is shown and stays pending, so the next commit writes the game again.
        UtilFailure failure = util_failure(EIO);
        // With no file path, the change counts as saved.
        if (!game_file_path[0] || gamefile_save_editor(game_file_path, &failure) > 0) {
            game_file_changed = 0;
        } else {
            session_save_failure = failure;
            // A file that already holds the game as it is needs no write: nothing was edited.
            if (gamefile_holds_editor(game_file_path)) {
                game_file_changed = 0;
                return 1;
            }
            msgbox_show(1, util_format("Failed to save the game! %s Your edits stay open here.",
                                       util_failure_reason(session_save_failure)));
            return 0;
        }
    }
    return 1;
}

static void forget_first_touch() {
    touch_slots[0].raw = 0;
    touch_released = 0;
}

void session_tick_pause() {
    // No pause while an end is counting down.
    if (pending_end != SESSION_NO_END) return;
    audio_play(SOUND_UI_BEEP, 1, 1);
    playmenu_hint_mode = 0;
    audio_fade_out_all();
    session_set_paused(1);
    playmenu_open();
}

void session_tick_play_or_hint() {
    // From the editor, this button toggles play; otherwise it opens the hint menu, only while
    // playing, not paused and with a hint for the level.
    if (from_editor) {
        if (playing) {
            button_hide_all();
            session_stop_play();
        } else {
            session_start_play();
            // The touch that pressed the button must not also act in the game that starts now.
            forget_first_touch();
        }
        audio_play(SOUND_UI_BEEP, 1, 1);
        return;
    }
    if (!playing || paused || current_level < 0 || !hints_is_available(current_level)) return;
    forget_first_touch();
    audio_play(SOUND_UI_BEEP, 1, 1);
    playmenu_hint_mode = 1;
    audio_fade_out_all();
    session_set_paused(1);
    playmenu_open();
}

// Photo framing: the player frames the open game's picture with two fingers; the top-right
// corner takes it, the top-left corner goes back to play.
static struct {
    uint8_t entering;  // the release of the touch that opened the state takes no picture
    // The tick of entry, which times the 20-tick zoom-in.
    int enter_tick;
    // The camera's target and distance at entry, put back when the top-left corner leaves.
    float target[3], distance;
    uint8_t gesture;
    // Both fingers' positions and the camera target when the current two-finger gesture began.
    float start[2][2];
    float gesture_target[3];
    float last_pinch;  // -1 none
} photo;
float photo_framing_ease = 1;

static const int PHOTO_MENU_BUTTON = 275;
static const int PHOTO_SOUND = SOUND_UI_BEEP;
static const float CORNER = 45;

void session_enter_photo_framing() {
    audio_fade_out_all();
    audio_play(PHOTO_SOUND, 1, 1);
    session_set_paused(1);
    photo.entering = 1;
    photo.enter_tick = tick_count;
    memcpy(photo.target, camera.target, sizeof photo.target);
    photo.distance = camera.distance;
    photo.gesture = 0;
    app_state = APP_STATE_PLAY_CAMERA;
    // Run once at entry so the first frame already has the framing's zoom.
    session_tick_camera_gesture();
}

// The picture is written and its memory freed, the cached thumbnail is dropped, then the menu
// button is handled as if touched.
static void photo_take_picture() {
    uint8_t *pixels = thumb_render_game(-1, 0, THUMB_SIZE, 2, 0);
    if (pixels) {
        thumb_write_file(selected_game, pixels, 50);
        free(pixels);
    }
    thumb_forget(selected_game, -1);
    touched_button = PHOTO_MENU_BUTTON;
    playmenu_on_button();
}

static bool slot_down(const TouchSlot &t) { return t.phase == 1 || t.phase == 2; }

// The pan moves the target by how far the two fingers' midpoint moved, along the camera's right
// and up axes, with y flipped because screen y grows downward. The pinch changes the distance by
// the change in finger spacing.
static void photo_gesture() {
    if (!(slot_down(touch_slots[0]) && slot_down(touch_slots[1]))) {
        photo.gesture = 0;
        return;
    }
    const TouchSlot &a = touch_slots[0], &b = touch_slots[1];
    if (!photo.gesture) {
        photo.gesture = 1;
        photo.start[0][0] = a.x;
        photo.start[0][1] = a.y;
        photo.start[1][0] = b.x;
        photo.start[1][1] = b.y;
        memcpy(photo.gesture_target, camera.target, sizeof photo.gesture_target);
        photo.last_pinch = -1;
    }
    // View distance 100 on a 1000-pixel screen gives 0.02 units per pixel.
    float scale = camera.view_distance * 0.2f / screen_width;
    float dx = ((photo.start[0][0] + photo.start[1][0]) - (a.x + b.x)) / 2 * scale;
    float dy = -((photo.start[0][1] + photo.start[1][1]) - (a.y + b.y)) / 2 * scale;
    for (int i = 0; i < 3; i++)
        camera.target[i] = photo.gesture_target[i] + camera.right[i] * dx + camera.up[i] * dy;
    float d = hypotf(a.x - b.x, a.y - b.y);
    if (photo.last_pinch >= 0) {
        // Pinching is slower when close: view distance 155 gives speed 1, and 24.5 gives 0.1.
        // Distance stays within 10 to 300.
        float speed = std::clamp((camera.view_distance - 10) / 145, 0.01f, 1.0f);
        camera.distance = std::clamp(camera.distance + (photo.last_pinch - d) * speed, 10.0f, 300.0f);
    }
    photo.last_pinch = d;
}

void session_tick_camera_gesture() {
    // A corner takes a tap; a drag of the view that ends there is the view's.
    if (touch_released && !moved_on_release && touch_x < CORNER && touch_y < CORNER) {
        audio_fade_in_all();
        audio_play(PHOTO_SOUND, 1, 1);
        session_set_paused(0);
        memcpy(camera.target, photo.target, sizeof photo.target);
        camera.distance = photo.distance;
        app_state = 0;
        return;
    }
    // Entering stops the release of the touch that opened framing from also taking a picture; the
    // flag clears on the first release.
    if (touch_released && !moved_on_release && !photo.entering && touch_x > screen_width - CORNER &&
        touch_y < CORNER) {
        photo_take_picture();
        return;
    }
    // For 20 ticks the distance shrinks each tick by f times a falling cosine: at t 0 with zoom 1,
    // the factor is 0.97.
    int t = tick_count - photo.enter_tick;
    if (t >= 0 && t < 20) {
        photo_framing_ease = std::min(t / 20.0f, 1.0f);
        float f = camera.zoom == 1.0f ? 0.03f : 0.02f;
        camera.distance *= 1 - cosf(photo_framing_ease * 3.14159265f / 2) * f;
    } else {
        photo_framing_ease = 1;
    }
    photo_gesture();
    if (touch_released) photo.entering = 0;
}

float session_photo_ease() { return photo_framing_ease; }

// States with their own back action handle it and return; otherwise the back button pauses play
// and opens the play menu.
void session_on_back() {
    switch (app_state) {
    case APP_STATE_NUMBER_DONE: editor_menu_rebuild_idle(); return;
    case APP_STATE_COLOUR_DONE:
        editor_menu_rebuild();
        app_state = APP_STATE_EDITOR_IDLE;
        return;
    case APP_STATE_BLOCK_IDLE: editor_paint_end(); return;
    case APP_STATE_INVENTORY: inventory_back(); return;
    case APP_STATE_PLAY_MENU:
        touched_button = BUTTON_PLAYMENU;
        playmenu_on_button();
        return;
    default: break;
    }
    // A level fading in (started, restarted, back from the play menu) pauses; one fading out is
    // on its way out.
    if ((overlay_is_visible() && !overlay_is_clearing()) || pending_end != SESSION_NO_END || level_finished) return;
    audio_fade_out_all();
    session_set_paused(1);
    playmenu_open();
}
