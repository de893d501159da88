// Game detail: opening a game (locked worlds, chests, marks, statistics, the download), reading its
// levels and results, the opening and closing animations, the play row and the toolbar, the touch
// states of the open detail and the dispatcher of its buttons and taps.
#include "menus/detail.h"

#include <cerrno>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/backdrop.h"
#include "engine/render/camera.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/quest.h"
#include "menus/daily.h"
#include "menus/worldmap.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/hints.h"
#include "online/moderation.h"
#include "online/weblink.h"
#include "runtime/script/controls.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/multicell.h"
#include "world/object.h"

// Per-level tile poses: each opening or closing tick sets tile_current by blending from tile_start
// (or from a closed pose while closing) to tile_end by detail_opening, so 0 puts a tile at its
// start pose and 1 puts it at its standing place.
TilePose tile_current[LEVEL_LIST_CAPACITY], tile_start[LEVEL_LIST_CAPACITY], tile_end[LEVEL_LIST_CAPACITY];
float tile_drawn[LEVEL_LIST_CAPACITY][3];
// Each handle stays -1 until detail_init allocates it; every tween call in this file expects an
// allocated handle.
int box_tween = -1, detail_tween = -1, completion_tween = -1, flag_tween = -1, select_tween = -1, zoom_tween = -1;
// Checked when a detail finishes closing: if it names a Quest-tab game whose world has all
// challenges done, flag_tween is started.
int flag_game = -1;
// detail_opening is the smoothed value of detail_tween that update_opening writes;
// detail_title_scale follows it from the game's own title scale towards 1.75.
float detail_opening, detail_title_scale;
char game_stats_text[64];
// Why the file could not be read, written by show_unread; read_levels clears it at every read.
char game_file_note[96];
// The level tile under a held finger, kept up to date while the touch lasts; DETAIL_NO_LEVEL when
// there is none, after a drag, and on lift or cancel.
int pressed_level = DETAIL_NO_LEVEL;
// 1 when this opening reported a play that counts (the player is not the author); otherwise 0.
uint8_t play_count_pending;
uint8_t detail_relayout_flag;
// A reference into play_flags, so setting from_editor writes that flag slot directly.
uint8_t &from_editor = play_flags[PLAY_FLAG_FROM_EDITOR];

static uint8_t open_keep;       // the running opening keeps the read levels
// Makes sure a closing plays its sound only once; menu_close_game_detail resets it and the close
// tick sets it.
static uint8_t close_sound_played;
// Touch y at the moment of the press; menu_detail_drag_started measures the finger's travel from
// here against TOUCH_DRAG_DISTANCE.
static float drag_press_y;

// Shown whenever the file is found too new: at the read that finds it, and again at each later
// opening while file_state stays 3.
static const char NEWER_VERSION[] =
    "This game was made with a newer version of Blorvex. Check if an update is available!\n\n(If you already have "
    "the latest version installed, then this game was made with a test version of an upcoming Blorvex release!)";

void detail_init() {
    // Six tween handles are allocated, one for each global above; each later start or set in this
    // file uses one of these.
    int *slots[] = {&box_tween, &detail_tween, &completion_tween, &flag_tween, &select_tween, &zoom_tween};
    for (int *s : slots) *s = tween_alloc();
    // select_tween begins at its end value, unlike the others, which keep whatever tween_alloc
    // gives them.
    tween_set(select_tween, 1);
    flag_game = -1;
    detail_opening = 0;
    game_stats_text[0] = 0;
    game_file_note[0] = 0;
    pressed_level = DETAIL_NO_LEVEL;
    play_count_pending = 0;
    detail_relayout_flag = 0;
    open_keep = 0;
}

// Only the relayout flag is cleared here; the tweens stay allocated.
void detail_free() { detail_relayout_flag = 0; }

// Guards every index into game_table; selected_game is -1 while no detail is open, which fails
// this check.
static int valid_game(int game) { return game >= 0 && game < game_count; }
// Only sign_in_kind 2 or 3 counts as signed in; publishing and reviewing further require kind 3.
static int signed_in() { return sign_in_kind == 2 || sign_in_kind == 3; }

// ---------------------------------------------------------------------------------------------
// Small helpers

void menu_tween_pose(const float from_p[3], const float to_p[3], const float from_q[4], const float to_q[4],
                     float out_p[3], float out_q[4], float t) {
    // Positions blend linearly, e.g. from 0 to 10 at t = 0.25 gives 2.5.
    for (int i = 0; i < 3; i++) out_p[i] = from_p[i] + (to_p[i] - from_p[i]) * t;
    // Rotations are blended component by component and then normalised, so the result is a unit
    // quaternion for any t.
    float q[4], len = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = from_q[i] * (1 - t) + to_q[i] * t;
        len += q[i] * q[i];
    }
    len = sqrtf(len);
    // If the blend cancels out, e.g. q and -q at t = 0.5, the length is 0 and the identity
    // rotation (0, 0, 0, 1) is used instead of dividing by zero.
    for (int i = 0; i < 4; i++) out_q[i] = len > 0 ? q[i] / len : (i == 3 ? 1.0f : 0.0f);
}

static void format_count(int value, char *out) {
    // A negative count prints as "..."; the output buffer is assumed to hold 16 bytes.
    if (value < 0) snprintf(out, 16, "...");
    else util_format_thousands(value, out);
}

void menu_format_game_stats() {
    if (!valid_game(selected_game)) return;
    char plays[16], likes[16];
    format_count(game_table[selected_game].plays, plays);
    format_count(game_table[selected_game].likes, likes);
    // Fills game_stats_text with two lines, plays above likes; nothing changes when no valid game
    // is selected.
    snprintf(game_stats_text, sizeof game_stats_text, "%s Plays\n%s Likes", plays, likes);
}

int menu_game_is_editable(int game) {
    if (!valid_game(game)) return 0;
    const GameEntry *g = &game_table[game];
    // Created kinds are checked before the GAME_KIND_DAILY cutoff, so they are editable wherever
    // their value falls.
    if (g->kind == GAME_KIND_CREATED || g->kind == GAME_KIND_CREATED_FIXED) return 1;
    if (g->kind <= GAME_KIND_DAILY) return 0;
    // Any other kind is editable when the player's nickname matches the author or protection is 2
    // or 3; with no nickname set, only the protection test is left.
    return (nickname && strcmp(g->author, nickname) == 0) || g->protection == 2 || g->protection == 3;
}

void menu_detail_axes(float target[3], float forward[3], float up[3]) {
    for (int i = 0; i < 3; i++) target[i] = menu_camera.target[i];
    // Turned by the camera's own angles: its eye follows the target only when the matrices are
    // next made, and a column laid out in between (the tab strip gliding on as a detail opens)
    // would hang along a slanted line off the middle of the screen.
    float yaw = menu_camera.yaw, pitch = menu_camera.pitch, q[4];
    // A non-finite or zero pitch (e.g. a camera that has not been set up yet) falls back to yaw 0
    // and CAMERA_DEFAULT_PITCH, so the axes are always finite.
    if (!std::isfinite(yaw) || !std::isfinite(pitch) || pitch == 0) yaw = 0, pitch = CAMERA_DEFAULT_PITCH;
    camera_orientation_from_angles(yaw, pitch, q);
    // Forward is the orientation's axis 2 and up is its axis 1; menu_tick_close_detail raises
    // closed tiles along up.
    camera_rotate_axis(q, 2, forward);
    camera_rotate_axis(q, 1, up);
}

// ---------------------------------------------------------------------------------------------
// Opening a game

void menu_download_game(int game) {
    if (!valid_game(game)) return;
    GameEntry *g = &game_table[game];
    // Both path helpers may return null for an id that cannot name a file; the check below stops
    // before anything is purged or downloaded.
    const char *remote = library_remote_game_path(g->kind, g->id);
    const char *local_ring = library_game_path(g->kind, g->id);
    if (!remote || !local_ring) {
        // An id that may not name a file never reaches the store.
        msgbox_show(1, "This game can't be downloaded.");
        app_state = APP_STATE_MENU;
        return;
    }
    // Both paths are copied into owned strings before library_purge_cache and the rest of the
    // calls run, and these copies are what the download receives.
    std::string remote_path = remote, local_path = library_game_path(g->kind, g->id);
    library_purge_cache();
    msgbox_hide();
    download_game = game;
    // file_state 1 marks a download in flight; while it holds, menu_open_game joins the wait
    // instead of starting a second download.
    g->file_state = 1;
    overlay_dim(-1);
    overlay_set_spinner(1);
    // The app waits in APP_STATE_DOWNLOAD_WAIT with the screen dimmed and the spinner shown, keyed
    // by download_game.
    app_state = APP_STATE_DOWNLOAD_WAIT;
    firebase_download_file(remote_path.c_str(), local_path.c_str(), g->id);
}

// The player's marks on a game are read while they are not known, for games not of its own.
static void read_marks_if_unknown(int game) {
    const GameEntry *g = &game_table[game];
    // A bought value of 255 is what sends the ledger read, and only for a signed-in player on a
    // foreign game.
    if (g->bought == 255 && signed_in() && library_is_foreign(game)) firebase_read_ledger(g->kind, g->id);
}

void menu_read_open_game_marks() {
    if (valid_game(selected_game)) read_marks_if_unknown(selected_game);
}

void menu_open_game(int game, int animate) {
    if (!valid_game(game)) return;
    GameEntry *g = &game_table[game];
    // A game in a locked world opens nothing and drops straight back to the menu state.
    if (library_is_world_locked(game)) {
        app_state = APP_STATE_MENU;
        return;
    }
    // A quest game placed in a world never opens its detail from here: an unseen one opens its
    // chest instead, and a seen one does nothing.
    if (g->world >= 0 && library_is_quest_game(game)) {
        if (g->unseen) menu_open_chest(game);
        return;
    }
    read_marks_if_unknown(game);
    play_count_pending = 0;
    // A play is reported at most once per 3600 units of frame_time after stats_time, e.g.
    // stats_time 1000 reports only once frame_time passes 4600; created games are never reported.
    if (frame_time > (double)g->stats_time + 3600 && signed_in() && g->kind != GAME_KIND_CREATED) {
        // The player's own games are reported with count 0, and play_count_pending follows that
        // value.
        int count = !nickname || strcmp(g->author, nickname) != 0;
        firebase_count_play(g->kind, g->id, count);
        play_count_pending = (uint8_t)count;
    }
    // Three routes: an undownloaded game of a cached kind starts its download, one already
    // downloading joins the wait, and any other opens at once, where animate 0 means keep = 1 and
    // skips the reading and the animation.
    if (g->file_state == 0 && library_is_cached_kind(game)) {
        menu_download_game(game);
    } else if (g->file_state == 1) {
        download_game = game;
        overlay_dim(-1);
        overlay_set_spinner(1);
        app_state = APP_STATE_DOWNLOAD_WAIT;
    } else {
        menu_open_game_detail(game, animate ? 0 : 1);
    }
}

static void show_unread(int error) {
    // The reason goes both to a message box and to game_file_note, so it still shows on the card
    // after the message is dismissed.
    msgbox_show(1, util_format("The game's file could not be read: %s. Tap Reload to try again.", util_read_reason(error)));
    snprintf(game_file_note, sizeof game_file_note, "The game's file could not be read: %s.", util_read_reason(error));
}

// Reads the level list and the stored results of the game.
static void read_levels(int game) {
    GameEntry *g = &game_table[game];
    // Cleared first so that every failure branch below leaves an empty level list and no selected
    // level.
    level_count = 0;
    current_level = -1;
    game_file_note[0] = 0;
    // A file that could not be read (found so by the box's picture, or at an earlier opening) is
    // tried again at every opening, and so is an own game's that was missing or damaged: the
    // player reads why, and the game opens once its file is back.
    int own = !library_is_foreign(game), was = g->file_state;
    // E.g. a foreign game in state 5, or an own game in state 0 or 4, is set back to state 2 so
    // that the read below runs.
    int unread = was == 5 || (own && (was == 0 || was == 4));
    if (unread) g->file_state = 2;
    if (g->file_state == 2) {
        const char *path = library_game_path(g->kind, g->id);
        // errno is cleared so that the error taken after the call belongs to this read alone.
        errno = 0;
        // A null path counts as unreadable without touching the disk.
        int result = path ? gamefile_read_summary(path, game) : GAMEFILE_UNREADABLE;
        int error = errno;
        if (result == GAMEFILE_TOO_NEW) {
            // State 3 makes play_row return no buttons and leaves only Back in the toolbar.
            g->file_state = 3;
            level_count = 0;
            msgbox_show(1, NEWER_VERSION);
        } else if (result != GAMEFILE_OK) {
            // A file that could not be read is not damaged: it is offered again, never removed.
            g->file_state = (uint8_t)library_failed_load_state(error);
            level_count = 0;
            if (g->file_state == 5 || (own && library_file_gone(error))) show_unread(error);
        } else {
            // Its picture is drawn again; the one drawn for a file that failed is no game's.
            if (was == 4) thumb_delete_file(game);
            else if (unread) thumb_forget(game, -1);
            // Every level's results are reset before the stored ones are merged in, so levels with
            // no stored result stay unplayed with a best of -1.
            for (int i = 0; i < level_count; i++) {
                level_list[i].completed = 0;
                level_list[i].result_state = 0;
                level_list[i].best = -1;
                level_list[i].today_best = -1;
            }
            // "s" maps level indexes written as text to best results; keys that are not numbers,
            // or whose index falls outside the level list, are skipped.
            cJSON *node = db_game_node(game);
            cJSON *s = node ? db_get_child(node, "s") : nullptr;
            for (cJSON *c = s ? s->child : nullptr; c; c = c->next) {
                if (!c->string || !cJSON_IsNumber(c)) continue;
                int level = atoi(c->string);
                if (level < 0 || level >= level_count) continue;
                LevelEntry *l = &level_list[level];
                l->best = (float)c->valuedouble;
                // Since result_state was set to 0 just above, a level's first key moves it to
                // result 1 and marks it completed; a repeated key finds 1 and keeps it completed,
                // and best holds the last key's value.
                if (l->result_state == 1) l->completed = 1;
                else if (l->result_state == 0) {
                    l->result_state = 1;
                    l->completed = 1;
                } else if (l->best >= 0) {
                    l->completed = 1;
                }
            }
            // "sn" holds today's bests with the same keys; these only fill today_best and never
            // mark a level completed.
            cJSON *sn = node ? db_get_child(node, "sn") : nullptr;
            for (cJSON *c = sn ? sn->child : nullptr; c; c = c->next) {
                if (!c->string || !cJSON_IsNumber(c)) continue;
                int level = atoi(c->string);
                if (level >= 0 && level < level_count) level_list[level].today_best = (float)c->valuedouble;
            }
            // On the Quest tab, the walker is placed in the world of this game once its levels
            // have been read.
            if (current_tab == MENU_TAB_QUEST) worldmap_walker_world_of_current(game);
        }
    } else if (g->file_state == 3) {
        // A file already known to be too new is not read again; only the message is shown.
        msgbox_show(1, NEWER_VERSION);
    }
}

static void read_counters(int game) {
    GameEntry *g = &game_table[game];
    cJSON *node = db_game_node(game);
    // game_coins is -1 when there is no node or no "c" key, which keeps the coins counter from
    // popping in when the detail opens.
    game_coins = node ? db_to_int(db_get_number(node, "c", -1)) : -1;
    // A fight game without a "c" key is given battle_start_coins, and that value is saved right
    // away, so the seeding happens only once.
    if (g->kind == GAME_KIND_FIGHT && node && !db_get_child(node, "c")) {
        int start = battle_start_coins(game);
        if (start > 0) {
            game_coins = start;
            db_set_number(node, "c", start);
            db_mark_dirty(0);
        }
    }
    menu_format_coins();
    cJSON *sh = node ? db_get_child(node, "sh") : nullptr;
    if (!sh) {
        players_beaten = -1;
    } else {
        // The "sh" values are summed as 64-bit and capped at 0x7FFFFFFF, e.g. two entries of 2e9
        // give 4e9, which is stored as 2147483647; with no "sh" at all the value is -1.
        long long sum = 0;
        for (cJSON *c = sh->child; c; c = c->next)
            if (cJSON_IsNumber(c)) sum += (long long)c->valuedouble;
        players_beaten = sum > 0x7FFFFFFF ? 0x7FFFFFFF : (int)sum;
    }
    menu_format_players_beaten();
}

void menu_prepare_game_tile(int game) {
    // Only games placed in a world with scene objects in range are reset; the box and the lid both
    // go back to their start positions.
    if (!valid_game(game) || game_table[game].world < 0 || !menu_objects) return;
    int box = game_table[game].scene_objects[0], lid = game_table[game].scene_objects[1];
    if (box < 0 || lid < 0 || box >= menu_object_count || lid >= menu_object_count) return;
    float q[4] = {0, 0, 0, 1};
    // On the Quest tab the pair is turned by the quaternion (0, sin(-π/8), 0, cos(-π/8)), a -45°
    // turn about the y axis; elsewhere they stand unturned.
    if (current_tab == MENU_TAB_QUEST) q[1] = sinf(-(float)M_PI / 8), q[3] = cosf(-(float)M_PI / 8);
    for (int o : {box, lid}) {
        memcpy(menu_objects[o].position, menu_objects[o].start_position, sizeof menu_objects[o].position);
        memcpy(menu_objects[o].rotation, q, sizeof q);
    }
}

static void box_pose(int game, float p[3], float q[4]) {
    // Falls back to the origin and the identity rotation when the game, the box index or the
    // object list is missing.
    p[0] = p[1] = p[2] = 0;
    q[0] = q[1] = q[2] = 0, q[3] = 1;
    int box = valid_game(game) ? game_table[game].scene_objects[0] : -1;
    if (!menu_objects || box < 0 || box >= menu_object_count) return;
    memcpy(p, menu_objects[box].position, 3 * sizeof(float));
    memcpy(q, menu_objects[box].rotation, 4 * sizeof(float));
}

void menu_open_game_detail(int game, int keep) {
    if (!valid_game(game)) return;
    // The progress bars of the last play would run over the card.
    quest_cut_bars();
    GameEntry *g = &game_table[game];
    selected_game = game;
    // When the touched page strip holds this game, that strip's scroll is stopped.
    if (touched_page >= 0 && touched_page < MENU_PAGE_COUNT && menu_game_page(game) == touched_page)
        scroll_stop(page_strip_scrolls[touched_page]);
    if (g->kind == GAME_KIND_CREATED) app_refresh_auth_token_if_stale();
    // A moderation game in state 4 never opens: its node and the "mod" key are deleted, the list
    // is fetched again and the pages are rebuilt.
    if (g->kind == GAME_KIND_MODERATION && g->file_state == 4) {
        msgbox_show(7, "That game has already been reviewed");
        selected_game = -1;
        db_remove_game_node(game);
        db_delete_key_in_games("mod");
        moderation_fetch_list();
        menu_build_pages();
        app_state = APP_STATE_MENU;
        return;
    }
    msgbox_hide_for(current_tab);  // the tab's message would lie over the detail
    // keep = 0 reads levels, stats, counters and challenges from scratch; keep = 1 keeps what the
    // last opening read.
    if (!keep) {
        read_levels(game);
        menu_format_game_stats();
        read_counters(game);
        // The challenge list is cleared and rebuilt for the daily, fight and quest kinds; any
        // other kind opens with none.
        reward_clear_challenges();
        if (g->kind == GAME_KIND_DAILY) daily_build_challenges(game);
        else if (g->kind == GAME_KIND_FIGHT) battle_add_level_challenge(game);
        else if (g->kind == GAME_KIND_QUEST) quest_build_challenges(game);
        // A tab strip still moving faster than 0.001 is put at its minimum and stopped, and the
        // menu is updated once.
        if (fabsf(scroll_get_velocity(tab_strip_scroll)) > 0.001f) {
            scroll_set_value(tab_strip_scroll, 0, scroll_get_min(tab_strip_scroll));
            scroll_stop(tab_strip_scroll);
            menu_update();
        }
    }
    menu_prepare_game_tile(game);
    // Quest games keep their unseen flag, since menu_open_game uses it to decide whether to open
    // their chest.
    if (g->kind != GAME_KIND_QUEST) g->unseen = 0;
    float p[3], q[4];
    box_pose(game, p, q);
    // The tiles take the box's pose as their start, so they fly out of the box as the detail
    // opens.
    menu_start_tiles_at(p, q);
    if (!keep) {
        backdrop_capture();
        scroll_set_value(detail_scroll, 0, 0);
        scroll_stop(detail_scroll);
        int upright = menu_game_box_upright(game);
        // An upright box opens in 10 ticks and any other in 30; the detail starts 0.6 of that
        // later (6 or 18 ticks) and runs for 30.
        int box_ticks = upright ? 10 : 30;
        tween_start(box_tween, 0, box_ticks, 0, 1);
        tween_start(detail_tween, (int)(0.6f * box_ticks), 30, 0, 1);
        audio_play(SOUND_SNUS_OPEN, 1, 1);
        reward_layout_challenges(-1);
        menu_layout_level_tiles();
        // For an upright box the tiles slide in sideways instead: tile i starts tab_width - i to
        // the left of its place, e.g. 18 units for tile 2 with tab_width 20.
        if (upright)
            for (int i = 0; i < level_count; i++) {
                tile_start[i] = tile_end[i];
                tile_start[i].position[0] -= tab_width - i;
            }
    } else {
        // A kept opening jumps both tweens to their end, so the first tick below finishes it.
        tween_set(box_tween, 1);
        tween_set(detail_tween, 1);
        menu_layout_level_tiles();
    }
    app_state = APP_STATE_OPEN_DETAIL;
    // Stored so that the later ticks, which are called with arg 0, still treat this opening as
    // kept.
    open_keep = (uint8_t)keep;
    menu_layout_play_buttons(keep);
    // The first opening tick runs right away, in this same call.
    menu_tick_open_detail(keep);
}

static void spin_box(int game) {
    // Nothing is spun on the Battle tab; elsewhere the lid follows box_tween.
    if (current_tab == MENU_TAB_BATTLE || !valid_game(game)) return;
    menu_spin_game_box(game_table[game].scene_objects[0], game_table[game].scene_objects[1], tween_value(box_tween));
}

static void update_opening() {
    float t = tween_value(detail_tween);
    // Smoothstep: t = 0.25 gives 0.15625 and t = 0.5 gives 0.5, so the motion eases in and out.
    detail_opening = t * t * (3 - 2 * t);
    float s = valid_game(selected_game) ? game_table[selected_game].title_scale : 1;
    // E.g. a title_scale of 1 grows to 1.375 at the halfway point and to 1.75 when fully open.
    detail_title_scale = s + detail_opening * (1.75f - s);
}

// A message over the detail while it opens, closes or stands a level's tile goes at a tap on it, as over the
// standing detail; the tap is the message's own and the detail moves on. A finger that came down on it
// then may lift on the first tick of the menu or the standing detail: the tap is still the message's.
void menu_detail_take_tapped_message() {
    if (touch_released && touched_button == BUTTON_MESSAGE_BOX) msgbox_hide();
}

void menu_tick_open_detail(int arg) {
    menu_detail_take_tapped_message();
    // Runs each tick while the app is in APP_STATE_OPEN_DETAIL; the tiles move every tick, while
    // the code after the tween check runs once, on the tick the detail finishes opening.
    int keep = arg || open_keep;
    int game = selected_game;
    if (!valid_game(game)) {
        app_state = APP_STATE_MENU;
        return;
    }
    spin_box(game);
    update_opening();
    for (int i = 0; i < level_count; i++)
        menu_tween_pose(tile_start[i].position, tile_end[i].position, tile_start[i].rotation, tile_end[i].rotation,
                        tile_current[i].position, tile_current[i].rotation, detail_opening);
    if (!tween_done(detail_tween)) return;
    menu_layout_play_buttons(keep);
    if (keep) {
        // A kept opening asks for hints again without resetting them; a fresh one resets them
        // first and pops in whichever counters are known (not -1).
        hints_query(game, 0);
    } else {
        hints_reset(0);
        hints_query(game, 0);
        if (game_coins != -1 || players_beaten != -1) {
            menu_layout_counters();
            if (players_beaten != -1) button_pop_in(MB_PLAYERS_BEATEN, 0);
            if (game_coins != -1) button_pop_in(MB_COINS, 0);
        }
    }
    // A play row below the toolbar's top is scrolled up until it sits mid-screen; pixels become
    // view units through menu_view_span / screen_height, e.g. span 20, height 1000 and an anchor
    // at 800 move the column by -6.
    if (play_button_anchor[1] > detail_toolbar_origin[1] && screen_height > 0)
        scroll_snap_to(detail_scroll, 1,
                       scroll_get_value(detail_scroll) +
                           menu_view_span / screen_height * (screen_height * 0.5f - play_button_anchor[1]));
    // The keep flag lasts one opening only, so the next opening starts from its own argument.
    open_keep = 0;
    app_state = APP_STATE_GAME;
}

// ---------------------------------------------------------------------------------------------
// Closing

void menu_close_game_detail(int instant) {
    int game = selected_game;
    int upright = menu_game_box_upright(game);
    // Both tweens run back from wherever they stand now, so closing during an opening reverses it
    // smoothly; the box starts 18 ticks after the detail.
    tween_start(detail_tween, 0, 30, tween_value(detail_tween), 0);
    tween_start(box_tween, 18, upright ? 10 : 30, tween_value(box_tween), 0);
    menu_pop_out_play_buttons();
    pressed_level = DETAIL_NO_LEVEL;
    app_state = APP_STATE_CLOSE_DETAIL;
    // Reset here so the counter buttons stop showing this game's values; the final close tick
    // resets them again.
    game_coins = -1;
    players_beaten = -1;
    close_sound_played = 0;
    // An instant close jumps both tweens to 0 and runs one close tick, which finds box_tween done
    // and finishes the close in this same call.
    if (instant) {
        tween_set(detail_tween, 0);
        tween_set(box_tween, 0);
        menu_tick_close_detail();
    } else {
        // A normal close lays out the counters and pops in stars and crowns while the box closes.
        menu_layout_counters();
        button_pop_in(MB_STARS, 0);
        button_pop_in(MB_CROWNS, 0);
    }
}


void menu_tick_close_detail() {
    menu_detail_take_tapped_message();
    int game = selected_game;
    // Without a valid game there is nothing to animate, so the close ends at once and returns to
    // the menu.
    if (!valid_game(game)) {
        selected_game = -1;
        current_level = -1;
        app_state = APP_STATE_MENU;
        return;
    }
    spin_box(game);
    update_opening();
    int upright = menu_game_box_upright(game);
    float bp[3], bq[4];
    box_pose(game, bp, bq);
    float target[3], forward[3], up[3];
    menu_detail_axes(target, forward, up);
    float scroll = tab_scroll_values[MENU_TAB_COUNT];
    for (int i = 0; i < level_count; i++) {
        TilePose closed;
        // Upright boxes send each tile tab_width + i to the right, the mirror of their opening;
        // other boxes pull the tiles back to the box, raised along up by the extra
        // tab_scroll_values slot.
        if (upright) {
            closed = tile_end[i];
            closed.position[0] += tab_width + i;
        } else {
            for (int k = 0; k < 3; k++) closed.position[k] = bp[k] + up[k] * scroll;
            memcpy(closed.rotation, bq, sizeof bq);
        }
        // Tiles blend from the closed pose to tile_end by detail_opening, which falls towards 0,
        // so they move back towards the closed pose.
        menu_tween_pose(closed.position, tile_end[i].position, closed.rotation, tile_end[i].rotation,
                        tile_current[i].position, tile_current[i].rotation, detail_opening);
    }
    // The close sound plays once, on the first tick that box_tween drops below 0.8.
    if (!close_sound_played && tween_value(box_tween) < 0.8f) {
        audio_play(SOUND_SNUS_CLOSE, 1, 1);
        close_sound_played = 1;
    }
    // Everything below runs once, on the tick the box finishes closing.
    if (!tween_done(box_tween)) return;
    block_clear_clipboard();
    GameEntry *g = &game_table[game];
    // Starts the flag animation of a Quest-tab world all of whose challenges are done.
    if (flag_game >= 0 && valid_game(flag_game) && game_table[flag_game].tab == MENU_TAB_QUEST &&
        reward_all_done(game_table[flag_game].world, -1))
        tween_start(flag_tween, 0, 30, 0, 1);
    if (g->kind == GAME_KIND_FIGHT) battle_update();
    // The daily game is given its close hook before selected_game is cleared.
    if (g->kind == GAME_KIND_DAILY) daily_on_detail_closed(game);
    controls_reset(1);
    selected_game = -1;
    current_level = -1;
    game_coins = -1;
    players_beaten = -1;
    app_state = APP_STATE_MENU;
    // quest_after_level runs last, after the app has returned to the menu state.
    quest_after_level();
}

// ---------------------------------------------------------------------------------------------
// Play row and toolbar

static const int DETAIL_BUTTONS[] = {DB_PLAY, DB_RELOAD, DB_NEW_LEVEL, 258, 259, 260, 261, 262, 263,
                                     264,     265,       266,          267, 268, 269, 270, 271, 272};

// The default label and icon for one detail button id.
struct ButtonLook {
    int id;
    const char *label;
    int16_t icon;
};
static const ButtonLook LOOKS[] = {
    {DB_PLAY, "Play", 526},        {DB_RELOAD, "Reload", 545}, {DB_NEW_LEVEL, "New Level", 589},
    {DB_BACK, "Back", 519},        {DB_REMOVE, "Remove", 587}, {DB_COPY, "Copy", 608},
    {DB_EDIT, "Edit", 514},        {DB_PUBLISH, "Publish", 559}, {DB_BUG, "Send Bug Report", 584},
    {DB_LIKE, "Like", 520},        {DB_DISLIKE, "Dislike", 521}, {DB_SAVE, "Save", 586},
    {DB_REPORT, "Report", 609},    {DB_SHARE, "Share", 522},   {DB_UP, "Up", 610},
    {DB_DOWN, "Down", 611},        {DB_SKIP, "Skip", 590},     {DB_REVIEW, "Review", 586},
};

// Ids missing from LOOKS keep the label and icon they already have.
static void dress(int id) {
    for (const ButtonLook &l : LOOKS)
        if (l.id == id) {
            buttons[id].label = l.label;
            buttons[id].icon = l.icon;
        }
}

// The rect is kept relative to the anchor array, and the button stores the pointer, so moving that
// anchor later moves the button with it.
static void set_rect(int id, const float *anchor, float x0, float y0, float x1, float y1, float depth) {
    Button &b = buttons[id];
    b.shape = 0;
    b.anchor = anchor;
    b.rect[0] = x0, b.rect[1] = y0, b.rect[2] = x1, b.rect[3] = y1;
    b.depth = depth;
    b.alpha = 1;
    b.text_scale = 1;
    b.text_halign = 1;
    b.text_valign = 1;
    b.style = 4;
}

// active selects state 3 when true and state 1 when false in the layout below.
struct RowButton {
    int id;
    int active;
};

static int all_challenges_done() { return reward_all_done(-1, -1); }

// The play row: button ids in order, with 249's label, colour and icon set.
static int play_row(RowButton *row) {
    const GameEntry *g = &game_table[selected_game];
    int n = 0, selected = current_level >= 0, editable = menu_game_is_editable(selected_game);
    Button &play = buttons[DB_PLAY];
    // Play's label, colour and icon are reset on every call, so what an earlier game set never
    // carries over; finished() switches to colour 23 and icon 525, which tap_play treats as
    // nothing left to play.
    play.label = "Play", play.colour = 27, play.icon = 526;
    auto finished = [&](const char *label) {
        play.label = label, play.colour = 23, play.icon = 525;
    };
    // State 3 (too new) has no play row; states 4 and 5 show Reload alone.
    if (g->file_state == 3) return 0;
    if (g->file_state == 4 || g->file_state == 5) {
        row[n++] = {DB_RELOAD, 1};
        return n;
    }
    switch (g->kind) {
    case GAME_KIND_QUEST: case GAME_KIND_DAILY:
        // Only the game view without a selected level shows progress: "Complete!" when all
        // challenges are done, otherwise "Continue" once any is done.
        if (!selected) {
            if (all_challenges_done()) finished("Complete!");
            else if (reward_any_done()) play.label = "Continue";
        }
        row[n++] = {DB_PLAY, 1};
        return n;
    case GAME_KIND_FIGHT: {
        int slot = battle_get_current_slot();
        // Only slots 0–7 are read; a slot with tries left shows "Battle", and otherwise the button
        // is finished, reading "Victory!" for result 2 and "Complete" for anything else.
        const BattleSlot *s = slot >= 0 && slot < 8 ? &battle_slots[slot] : nullptr;
        if (s && s->tries > 0) play.label = "Battle";
        else finished(s && s->result == 2 ? "Victory!" : "Complete");
        row[n++] = {DB_PLAY, 1};
        return n;
    }
    case GAME_KIND_CREATED: case GAME_KIND_CREATED_FIXED:
        // An editable created game shows Edit and Play for a selected level, or Edit alone with no
        // level selected and at least one level; others show Play only when there are levels.
        if (editable) {
            if (selected) {
                row[n++] = {DB_EDIT, 1};
                row[n++] = {DB_PLAY, 1};
            } else if (level_count > 0) {
                row[n++] = {DB_EDIT, 1};
            }
        } else if (level_count > 0) {
            row[n++] = {DB_PLAY, 1};
        }
        return n;
    case 23: case 24: case 25:
        // Edit is always listed for these kinds but active only when editable; Play is added only
        // with a level selected.
        row[n++] = {DB_EDIT, editable};
        if (selected) row[n++] = {DB_PLAY, 1};
        return n;
    default:
        if (!selected) {
            // With no level selected, badge kind 1 at value 100 is finished, other values of kind
            // 1 read "Continue", kinds 2 and 3 only change the icon, and any other nonzero kind
            // reads "Continue".
            if (g->badge_kind == 1 && g->badge_value == 100) finished("Complete!");
            else if (g->badge_kind == 1) play.label = "Continue";
            else if (g->badge_kind == 2 || g->badge_kind == 3) play.icon = 613;
            else if (g->badge_kind != 0) play.label = "Continue";
        }
        row[n++] = {DB_PLAY, 1};
        return n;
    }
}

// Back always comes first; bar and on are filled in step, and the caller's arrays hold 12 entries.
static int toolbar(RowButton *bar, uint8_t *on) {
    const GameEntry *g = &game_table[selected_game];
    int n = 0, selected = current_level >= 0, editable = menu_game_is_editable(selected_game);
    int system_id = library_is_system_id(selected_game);
    auto add = [&](int id, int active, int is_on = 0) {
        on[n] = (uint8_t)is_on;
        bar[n++] = {id, active};
    };
    add(DB_BACK, 1);
    // States 3 and 5 leave only Back; state 4 adds Remove, and Send Bug Report only when the file
    // still exists.
    if (g->file_state == 3 || g->file_state == 5) return n;
    if (g->file_state == 4) {
        add(DB_REMOVE, 1);
        // A missing file leaves nothing to report.
        const char *path = library_game_path(g->kind, g->id);
        if (path && util_file_exists(path)) add(DB_BUG, 1);
        return n;
    }
    if (g->kind == GAME_KIND_MODERATION) {
        // Review is listed but active only for sign-in kind 3 when the player is not the uploader.
        add(DB_REVIEW, sign_in_kind == 3 && !(user_id && strcmp(g->uploader_id, user_id) == 0));
        return n;
    }
    if (g->kind == GAME_KIND_CREATED || g->kind == GAME_KIND_CREATED_FIXED) {
        if (!selected) {
            // Without a selected level: Copy needs levels, room in the library and editing rights;
            // Publish and Remove are never offered for system ids.
            add(DB_COPY, level_count > 0 && game_count < DETAIL_LIBRARY_LIMIT && editable);
            buttons[DB_PUBLISH].label = "Publish";
            add(DB_PUBLISH, editable && level_count > 0 && !system_id);
            if (!system_id) add(DB_REMOVE, 1);
            add(DB_SHARE, level_count > 0);
            // The bug button appears on the game whose title is exactly "Send Bug Report".
            if (strcmp(g->title, "Send Bug Report") == 0) add(DB_BUG, 1);
        } else {
            // With a level selected: Copy needs room below DETAIL_LEVEL_LIMIT, and Up or Down
            // appears only where the move stays inside the list.
            add(DB_COPY, editable && level_count < DETAIL_LEVEL_LIMIT);
            add(DB_REMOVE, 1);
            if (editable && current_level > 0) add(DB_UP, 1);
            if (editable && current_level < level_count - 1) add(DB_DOWN, 1);
        }
        return n;
    }
    cJSON *node = db_game_node(selected_game);
    // Kinds above GAME_KIND_DAILY get Save, drawn as on while the "f" value is nonzero.
    if (g->kind > GAME_KIND_DAILY) add(DB_SAVE, 1, node && db_get_number(node, "f", 0) != 0);
    // A ledger of an earlier build may hold both marks: both are offered then, each to be taken back.
    int both = g->voted_up == 1 && g->voted_down == 1;
    // Like is hidden when voted_up is 255, and also while disliked unless both marks are set; e.g.
    // up 0, down 1 shows Dislike only. Both work only when signed in.
    if (g->voted_up != 255 && (g->voted_down != 1 || both)) add(DB_LIKE, signed_in(), g->voted_up == 1);
    if (g->kind == GAME_KIND_FIGHT) {
        int slot = battle_get_current_slot();
        if (slot >= 0 && slot < 8 && battle_slots[slot].tries > 0) add(DB_SKIP, 1);
    }
    if (g->voted_down != 255 && (g->voted_up != 1 || both)) add(DB_DISLIKE, signed_in(), g->voted_down == 1);
    // Report appears only on a disliked game of a kind above GAME_KIND_DAILY; it is inactive when
    // reported is 255 and drawn as on when it is 1.
    if (g->voted_down == 1 && g->kind > GAME_KIND_DAILY) add(DB_REPORT, g->reported != 255, g->reported == 1);
    // This depends on the play row having been laid out first in menu_layout_play_buttons, so Edit
    // is never placed twice.
    int edit_in_row = buttons[DB_EDIT].state != 0;
    if (editable && !edit_in_row) add(DB_EDIT, game_count < DETAIL_LIBRARY_LIMIT);
    add(DB_SHARE, 1);
    return n;
}

int menu_detail_offers_new_level() {
    if (!valid_game(selected_game)) return 0;
    const GameEntry *g = &game_table[selected_game];
    // New Level is offered only for an editable created game whose file was read (state 2).
    return (g->kind == GAME_KIND_CREATED || g->kind == GAME_KIND_CREATED_FIXED) && menu_game_is_editable(selected_game) &&
           g->file_state == 2;
}

void menu_layout_play_buttons(int keep) {
    // All detail button states are cleared first, so any id not laid out below stays hidden.
    for (int id : DETAIL_BUTTONS) buttons[id].state = 0;
    detail_relayout_flag = 0;
    if (!valid_game(selected_game) || app_state == APP_STATE_DOWNLOAD_WAIT) return;
    // Nothing is laid out until the opening tween has fully finished; the opening tick calls this
    // again at that point.
    if (!tween_done(detail_tween) || tween_value(detail_tween) < 1) return;
    int large = ui_layout.large_screen;
    for (int id : DETAIL_BUTTONS) dress(id);
    RowButton row[3];
    int n = play_row(row);
    if (menu_detail_offers_new_level()) {
        Button &b = buttons[DB_NEW_LEVEL];
        // The New Level button hangs on last_tile_anchor and is drawn inactive (state 1) once the
        // level list is full.
        float hx = large ? 100.0f : 75.0f, hy = large ? 42.0f : 38.0f;
        set_rect(DB_NEW_LEVEL, last_tile_anchor, -hx, -hy, hx, hy, -94);
        b.colour = 26;
        b.state = level_count < DETAIL_LEVEL_LIMIT ? 3 : 1;
        b.panel_edges = 3;
        if (!keep) button_pop_in(DB_NEW_LEVEL, 0);
    }
    // A lone button is wide (200, or PLAY_ROW_ONE on small screens); otherwise each is 150 or 100.
    // x0 centres the row, e.g. two buttons of 100 span -100..0 and 0..100.
    float width = n == 1 ? (large ? 200.0f : PLAY_ROW_ONE) : (large ? 150.0f : 100.0f);
    float hy = large ? 42.0f : 38.0f;
    // The row hangs under the selected level's tile when a level is selected, and under the card
    // otherwise.
    const float *anchor = current_level >= 0 ? level_tile_anchor : play_button_anchor;
    for (int i = 0; i < n; i++) {
        int id = row[i].id;
        float x0 = -0.5f * n * width + i * width;
        set_rect(id, anchor, x0, -hy, x0 + width, hy, -94);
        Button &b = buttons[id];
        if (id != DB_PLAY) b.colour = 27;
        b.state = row[i].active ? 3 : 1;
        // Panel edges: 3 for a lone button, and 1 and 2 for the first and last of a pair.
        b.panel_edges = n == 1 ? 3 : (i == 0 ? 1 : 2);
        if (!keep) button_pop_in(id, 0);
    }
    // The toolbar over the tab bar's width.
    RowButton bar[12];
    uint8_t on[12];
    int m = toolbar(bar, on);
    // The toolbar spans from the You tab's left edge to the Build tab's right edge, or the whole
    // screen if those rects are inverted.
    float left = buttons[menu_tab_button(MENU_TAB_YOU)].rect[0];
    float right = buttons[menu_tab_button(MENU_TAB_BUILD)].rect[2];
    if (right <= left) left = 0, right = (float)screen_width;
    // Widths are whole numbers, e.g. 600 / 7 = 85, which leaves 5 pixels unused at the right end.
    int w = m > 0 ? (int)((right - left) / m) : 0;
    float h = large ? 84.0f : 76.0f;
    for (int i = 0; i < m; i++) {
        int id = bar[i].id;
        set_rect(id, detail_toolbar_origin, left + i * w, 0, left + (i + 1) * w, h, -98);
        Button &b = buttons[id];
        // Joined panels with the icon over the label, as the tab bar they cover.
        b.style = 0;
        b.text_valign = 2;
        b.colour = on[i] ? 0 : 6;
        b.state = bar[i].active ? 3 : 1;
        // Joined edges: 3 for a lone button, 1 for the first, 2 for the last and 0 for those in
        // between.
        b.panel_edges = m == 1 ? 3 : (i == 0 ? 1 : (i == m - 1 ? 2 : 0));
        button_reset_anim(id);
    }
    // The Battle tab sets up Skip further whenever the toolbar listed it.
    if (current_tab == MENU_TAB_BATTLE && buttons[DB_SKIP].state) battle_setup_skip_button();
}

void menu_pop_out_play_buttons() {
    // Only row buttons that are showing pop out; Edit does so only when it sits in the play row,
    // not in the toolbar.
    for (int id : {DB_PLAY, DB_RELOAD, DB_NEW_LEVEL})
        if (buttons[id].state) button_pop_out(id);
    if (buttons[DB_EDIT].state && buttons[DB_EDIT].anchor != detail_toolbar_origin) button_pop_out(DB_EDIT);
}

void menu_clear_dialog(int to_detail) {
    // Frees the publish feedback text and hides every dialog button range.
    free(publish_feedback);
    publish_feedback = nullptr;
    for (int id = MB_DIALOG_TEXT; id <= BUTTON_OK; id++) buttons[id].state = 0;
    for (int id = DB_PUBLISH_GO; id <= DB_FEEDBACK; id++) buttons[id].state = 0;
    buttons[DB_FEEDBACK_UP].state = buttons[DB_FEEDBACK_DOWN].state = 0;
    menu_forget_feedback_scroll();
    for (int id = DB_ALLOW_EDITING; id <= DB_OPTION_ALL; id++) buttons[id].state = 0;
    // to_detail also clears the overlay and the spinner and hands control back to the standing
    // detail.
    if (to_detail) {
        overlay_clear(10);
        overlay_set_spinner(0);
        app_state = APP_STATE_GAME;
    }
}

// ---------------------------------------------------------------------------------------------
// Per-tick and per-frame hooks of the menu

float menu_detail_open_value() { return valid_game(selected_game) ? detail_opening : 0; }
// The slide value is the same as the opening value.
float menu_detail_slide_value() { return menu_detail_open_value(); }
float menu_detail_line_y() { return play_button_anchor[1]; }
int menu_detail_relayout_pending() { return detail_relayout_flag != 0; }
void menu_detail_relayout() {
    if (!valid_game(selected_game)) return;
    // During opening or closing the request is dropped, since the opening tick lays out the
    // buttons itself when it ends.
    if (app_state == APP_STATE_OPEN_DETAIL || app_state == APP_STATE_CLOSE_DETAIL) {
        detail_relayout_flag = 0;
        return;
    }
    menu_layout_play_buttons(1);
}

// The selected level's picture on its standing tile, made once the menu rests (a level that
// cannot be drawn is not tried again every tick).
static void make_level_preview() {
    // The last game and level whose picture failed are remembered, so the same pair is not tried
    // again until the selection changes or a make succeeds.
    static int failed_game = -1, failed_level = -1;
    int game = selected_game, level = current_level;
    // Needs a selected level of a file that was read, and a menu that is not moving.
    if (level < 0 || level >= level_count || game_table[game].file_state != 2 || menu_is_moving()) return;
    if (thumb_preview.texture && thumb_preview.game == game && thumb_preview.level == level) return;
    if (failed_game == game && failed_level == level) return;
    if (thumb_make(game, level, 0)) failed_game = failed_level = -1;
    else failed_game = game, failed_level = level;
}

void menu_detail_update() {
    if (!valid_game(selected_game)) return;
    // The opening and closing ticks call update_opening themselves, so here it runs only in the
    // other states.
    if (app_state != APP_STATE_OPEN_DETAIL && app_state != APP_STATE_CLOSE_DETAIL) update_opening();
    menu_place_level_tiles();
    make_level_preview();
}

void menu_detail_draw_cards() {
    if (!valid_game(selected_game)) return;
    if (current_tab == MENU_TAB_BATTLE) menu_draw_versus_card();
    else menu_draw_game_card();
}

// ---------------------------------------------------------------------------------------------
// Touch states

void menu_tick_detail_idle() {
    menu_detail_take_tapped_message();
    // A press only records where it started; touch ticks from then on decide between tap and drag.
    if (touch_down) {
        drag_press_y = touch_y;
        app_state = APP_STATE_GAME_TOUCH;
    }
}

int menu_detail_drag_started() {
    // A finger down on the flung column catches it; one on the message over it is the message's.
    // A click on a column the wheel glides is a click on what it shows.
    int moving = fabsf(scroll_get_velocity(detail_scroll)) > 0.05f && touched_button != BUTTON_MESSAGE_BOX &&
                 !scroll_wheel_gliding(detail_scroll);
    // A drag starts once the finger travels past TOUCH_DRAG_DISTANCE, or at once when it lands
    // above the toolbar on a column that is still moving.
    if (fabsf(touch_y - drag_press_y) > TOUCH_DRAG_DISTANCE ||
        (touch_down && touch_y < detail_toolbar_origin[1] && moving)) {
        scroll_begin_drag(detail_scroll, touch_y);
        return 1;
    }
    return 0;
}

void menu_tick_detail_touch() {
    if (touch_cancelled) {
        // Gone without a lift: the press answers nothing, least of all as a tap beside the card.
        pressed_level = DETAIL_NO_LEVEL;
        app_state = APP_STATE_GAME;
        return;
    }
    // While the finger is down and has not started a drag, pressed_level follows the tile under
    // it.
    if (touch_down && menu_detail_drag_started()) {
        pressed_level = DETAIL_NO_LEVEL;
        app_state = APP_STATE_GAME_DRAG;
        return;
    }
    if (touch_down) {
        int level = menu_pick_level_tile(nullptr);
        pressed_level = level < 0 ? DETAIL_NO_LEVEL : level;
        return;
    }
    // From here on the finger has lifted: the press ends and the tap is dispatched, unless the
    // finger moved too far.
    pressed_level = DETAIL_NO_LEVEL;
    app_state = APP_STATE_GAME;
    // A finger that went past the slop, if only on the tick it lifted, dragged: it taps nothing,
    // least of all the ground beside the card.
    if (moved_on_release) return;
    menu_on_detail_button();
    // When the tap has opened the editor, the first touch slot's raw value is zeroed.
    if (app_state == APP_STATE_EDITOR_IDLE) touch_slots[0].raw = 0;
}

void menu_tick_drag_detail() {
    if (touch_down && !touch_cancelled) {
        scroll_drag(detail_scroll, touch_y);
        return;
    }
    // A cancelled touch lets go of the column; a lift releases it.
    if (touch_cancelled) scroll_let_go(detail_scroll);
    else scroll_release(detail_scroll, 0);
    app_state = APP_STATE_GAME;
}

// ---------------------------------------------------------------------------------------------
// The dispatcher

static int first_open_level() {
    // The daily game starts at the first level with an open challenge; otherwise play starts at
    // the first uncompleted level, or at level 0 when all are complete.
    if (game_table[selected_game].kind == GAME_KIND_DAILY)
        for (int i = 0; i < level_count; i++)
            if (reward_next_open_challenge(i, 1, nullptr)) return i;
    for (int i = 0; i < level_count; i++)
        if (!level_list[i].completed) return i;
    return 0;
}

static void tap_play() {
    GameEntry *g = &game_table[selected_game];
    int icon = buttons[DB_PLAY].icon;
    // Icons 613 and 525 are set by play_row for states with nothing to start: the detail closes on
    // the Quest tab, for the daily game or for a finished battle; elsewhere level 0 is selected
    // when there are at least 2 levels.
    if (icon == 613 || icon == 525) {
        int slot = battle_get_current_slot();
        int battle_over = current_tab == MENU_TAB_BATTLE && !(slot >= 0 && slot < 8 && battle_slots[slot].tries > 0);
        if (current_tab == MENU_TAB_QUEST || g->kind == GAME_KIND_DAILY || battle_over) {
            menu_close_game_detail(0);
        } else if (level_count >= 2) {
            menu_select_level(0, 0, 0);
        }
        return;
    }
    from_editor = 0;
    photo_mode = 0;
    int level = current_level >= 0 ? current_level : first_open_level();
    // A fight plays the level of its current slot (when the slot is 0–7), starts an attempt, and
    // increases the "bpc" count in progress_db by one.
    if (g->kind == GAME_KIND_FIGHT) {
        int slot = battle_get_current_slot();
        menu_select_level(slot >= 0 && slot < 8 ? battle_slots[slot].level : level, 1, 0);
        battle_start_attempt();
        int played = db_to_int(db_get_number(progress_db, "bpc", 0)) + 1;
        db_set_number(progress_db, "bpc", played);
        db_mark_dirty(0);
    } else {
        menu_select_level(level, 1, 0);
    }
    audio_play(SOUND_CAMERA4, 1, 1);
}

static void tap_reload() {
    GameEntry *g = &game_table[selected_game];
    // A file that was only not read (state 5), or the player's own, is read again here; a damaged
    // foreign file instead loses its "err" mark and goes to state 2 if the file exists, or to
    // state 0 so the next opening downloads it again.
    if (g->file_state == 5 || !library_is_foreign(selected_game)) {
        // The file was not damaged, only not read, or it is the player's own: read it again.
        msgbox_hide();
        read_levels(selected_game);
        menu_layout_level_tiles();
        menu_layout_play_buttons(1);
        return;
    }
    cJSON *node = db_game_node(selected_game);
    if (node) db_delete_child(node, "err");
    const char *path = library_game_path(g->kind, g->id);
    g->file_state = path && util_file_exists(path) ? 2 : 0;
    thumb_delete_file(selected_game);
    db_mark_dirty(0);
}

static void tap_save() {
    cJSON *node = db_game_node(selected_game);
    // A game without a node gets one under its kind's games node before the mark is set.
    if (!node) node = db_get_or_add_object(db_games_node_for_kind(game_table[selected_game].kind),
                                           game_table[selected_game].id);
    if (!node) return;
    // Toggles the "f" mark: setting stores frame_time as a whole number, and unsetting deletes the
    // key.
    if (db_get_number(node, "f", 0) == 0) {
        db_set_number(node, "f", (double)(long long)frame_time);
        audio_play(SOUND_WIN, 1, 1);
    } else {
        db_delete_child(node, "f");
    }
    db_mark_dirty(0);
    menu_layout_play_buttons(1);
    if (game_table[selected_game].kind != PAGE_SAVED) menu_dirty = 1;
}

static void tap_edit() {
    GameEntry *g = &game_table[selected_game];
    // A created game with no level selected picks level 0; with one selected it starts that level
    // in the editor.
    if (g->kind == GAME_KIND_CREATED || g->kind == GAME_KIND_CREATED_FIXED) {
        if (current_level < 0) {
            menu_select_level(0, 0, 0);
        } else {
            menu_pop_out_play_buttons();
            from_editor = 1;
            photo_mode = 0;
            menu_begin_level_start(0);
        }
        return;
    }
    // Any other kind is copied, the detail closes at once, and the Build column is scrolled to its
    // maximum.
    menu_copy_game(selected_game);
    menu_close_game_detail(1);
    menu_switch_tab(MENU_TAB_BUILD);
    menu_toggle_page(-1);
    menu_build_pages();
    scroll_snap_to_max(tab_scroll_views[MENU_TAB_BUILD]);
}

static void tap_publish() {
    // Publishing needs sign-in kind 3; without it the detail closes on the You tab.
    if (sign_in_kind != 3) {
        menu_close_game_detail(1);
        menu_switch_tab(MENU_TAB_YOU);
        // The message sends the player to Sign In: it must stand in view, not faded under the tab bar.
        int column = tab_scroll_views[MENU_TAB_YOU];
        if (buttons[MB_SIGN_IN].state) {
            float target = menu_column_scroll_showing(MB_SIGN_IN);
            // The scroll target is clamped into the column's range before snapping to it.
            scroll_snap_to(column, 0, fmaxf(fminf(target, scroll_get_max(column)), scroll_get_min(column)));
        }
        msgbox_show(7, "Sign in to a Blorvex account to publish games");
        return;
    }
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    review_status = -1;
    moderation_fetch_review_status();
    // The fetch is waited on in APP_STATE_REVIEW_STATUS_WAIT until detail_wait_deadline.
    detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
    app_state = APP_STATE_REVIEW_STATUS_WAIT;
}

static void tap_report() {
    GameEntry *g = &game_table[selected_game];
    // An already-marked report (reported 1) is written to the ledger at once and waited on; any
    // other asks for confirmation first.
    if (g->reported == 1) {
        msgbox_hide();
        overlay_set_spinner(1);
        detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
        app_state = APP_STATE_REPORT_WAIT;
        firebase_write_ledger(g->id, "report", 1);
        return;
    }
    menu_show_dialog("Report as inappropriate?", APP_STATE_REPORT_CONFIRM);
}

static void tap_counter(int id) {
    const GameEntry *g = &game_table[selected_game];
    switch (id) {
    case MB_GEMS: msgbox_show(7, "Spend gems on coins and faster unlocks!"); break;
    case MB_STARS:
        msgbox_show(7, current_tab == MENU_TAB_QUEST ? "Complete challenges to earn stars!"
                                                     : "Play games in Quest to earn stars!");
        break;
    case MB_PLAYERS_BEATEN:
        msgbox_show(7, util_format("You've beat %i other players in %s!", players_beaten, g->title));
        break;
    case MB_COINS: msgbox_show(7, util_format("You have %i coins to spend in %s!", game_coins, g->title)); break;
    // Any other counter id, MB_CROWNS included, gets the crowns message for its tab.
    default:
        msgbox_show(7, current_tab == MENU_TAB_BATTLE ? "Win battles to earn crowns and unlock games!"
                                                      : "Play games in Battle to earn crowns!");
        break;
    }
}

static void tap_drawn_parts() {
    const GameEntry *g = &game_table[selected_game];
    // The press flags are checked in a fixed order and the first one set wins; the level tiles and
    // the ground are tried only when none is set.
    if (menu_press_flags[PRESS_TILE]) {
        menu_start_rename_level();
        audio_play(SOUND_UI_BUTTON, 1, 1);
    } else if (menu_press_flags[PRESS_CARD_ICON]) {
        snprintf(search_text, sizeof search_text, "by %s", g->author);
        // The search text is cut at SEARCH_TEXT_MAX before its length is taken.
        search_text[SEARCH_TEXT_MAX] = 0;
        search_text_length = (int)strlen(search_text);
        buttons[MB_SEARCH_FIELD].label = search_text;
        menu_close_game_detail(1);
        if (current_tab != MENU_TAB_ARCADE) menu_switch_tab(MENU_TAB_ARCADE);
        // Marked as the touched button, the search field takes text input on the Arcade tab.
        touched_button = MB_SEARCH;
        weblink_search_begin_input();
        audio_play(SOUND_UI_BUTTON, 1, 1);
    } else if (menu_press_flags[PRESS_CARD_TITLE]) {
        menu_start_rename_game();
        audio_play(SOUND_UI_BUTTON, 1, 1);
    } else if (menu_press_flags[PRESS_CARD_DESCRIPTION]) {
        menu_start_edit_description();
        audio_play(SOUND_UI_BUTTON, 1, 1);
    } else if (menu_press_flags[PRESS_CARD_PICTURE]) {
        thumb_delete_file(selected_game);
        app_state = APP_STATE_GAME;
        audio_play(SOUND_UI_BUTTON, 1, 1);
    } else if (menu_press_flags[PRESS_TILE_PICTURE]) {
        from_editor = 0;
        photo_mode = 1;
        menu_select_level(current_level, 1, 0);
        button_reset_anim(DB_PLAY);
        button_reset_anim(DB_EDIT);
        audio_play(SOUND_UI_BUTTON, 1, 1);
    } else {
        float depth = 0;
        int level = menu_pick_level_tile(&depth);
        if (level >= 0) {
            menu_select_level(level, 0, 0);
            audio_play(SOUND_BLOCK_OPEN, 1, 1);
        } else if (menu_press_flags[PRESS_CARD]) {
            menu_select_level(-1, 0, 0);
            audio_play(SOUND_BLOCK_OPEN, 1, 1);
        } else {
            // m is the gap beside the 12.25-wide card, in pixels, e.g. tab_width 20 on a 1000-wide
            // screen gives 193.75; taps outside 193.75..806.25, or deeper than 40, close the
            // detail.
            float m = (tab_width - 12.25f) / 2 * screen_width / tab_width;
            if (touch_x < m || touch_x > screen_width - m || depth > 40) {
                menu_close_game_detail(0);
                audio_play(SOUND_TICK, 1, 0.5f);
            }
        }
    }
}

void menu_on_detail_button() {
    if (!valid_game(selected_game)) return;
    int id = touched_button;
    GameEntry *g = &game_table[selected_game];
    // The state goes back to the standing detail first, so a handler below may set another state.
    app_state = APP_STATE_GAME;
    switch (id) {
    case 0: break;
    case DB_PLAY: tap_play(); break;
    case DB_RELOAD: tap_reload(); break;
    case DB_NEW_LEVEL: {
        // A new level is added after the last one and selected when adding succeeds.
        int level = menu_add_level(selected_game, level_count - 1, 1);
        menu_build_pages();
        if (level >= 0) menu_select_level(level, 0, 0);
        break;
    }
    case DB_BACK: menu_close_game_detail(0); break;
    case DB_REMOVE:
        menu_show_dialog(current_level >= 0 ? "Remove level?" : "Remove game?", APP_STATE_REMOVE_CONFIRM);
        break;
    case DB_COPY:
        if (current_level >= 0) {
            int level = menu_add_level(selected_game, current_level, 0);
            menu_build_pages();
            if (level >= 0) menu_select_level(level, 0, 0);
        } else {
            menu_copy_game(selected_game);
            menu_build_pages();
            menu_layout_play_buttons(1);
        }
        break;
    case DB_EDIT: tap_edit(); break;
    case DB_PUBLISH: tap_publish(); break;
    case DB_BUG: menu_send_bug_report(); break;
    case DB_LIKE: case DB_DISLIKE: menu_vote(id == DB_LIKE); break;
    case DB_SAVE: tap_save(); break;
    case DB_REPORT: tap_report(); break;
    case DB_SHARE:
        overlay_dim(-1);
        overlay_set_spinner(1);
        share_step = 0;
        share_note = nullptr;
        msgbox_hide();
        detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
        app_state = APP_STATE_SHARE_GAME;
        break;
    case DB_UP: case DB_DOWN:
        // Up moves the selected level back by one and Down moves it forward by one; the pages are
        // rebuilt either way.
        if (current_level >= 0) menu_move_level(selected_game, current_level, id == DB_UP ? -1 : 1);
        menu_build_pages();
        break;
    case DB_SKIP: menu_skip_battle(); break;
    case DB_REVIEW:
        webview_result = -1;
        app_state = APP_STATE_MODERATION_CONFIRM;
        moderation_open_form();
        break;
    case MB_GEMS: case MB_STARS: case MB_PLAYERS_BEATEN: case MB_COINS: case MB_CROWNS: tap_counter(id); break;
    case BUTTON_MESSAGE_BOX: msgbox_hide(); break;
    default: tap_drawn_parts(); break;
    }
    (void)g;
}
