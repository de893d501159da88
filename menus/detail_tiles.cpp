// Level tiles of the open game: the column's layout, picking a tile, selecting a level, the zoom
// into a level and its start through the session, and the way back when the session closes.
#include <GLES2/gl2.h>
#include <cjson/cJSON.h>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "online/battle.h"
#include "menus/quest.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "world/db.h"

uint8_t play_requested, continue_next;
int last_played_level = -1;
float zoom_path[2][3];
static float scroll_start, scroll_target;

static const float TILE_SCALE = 2.45f;  // a tile is 5 × scale = 12.25 units wide
// A standing tile's face reaches from 0.495 scales below its pose to 3.505 above it along the
// camera's up: the pose is near the edge the tile turns up about, not the face's middle.
static const float FACE_BELOW = 0.495f, FACE_ABOVE = 3.505f;
// A lying tile's front face reaches this many scales (and a hair) above and below its pose, and
// the lit slab under it shows a lip of its own over the face's upper edge.
static const float LYING_FACE_HALF = 0.375f, LYING_LIP = 0.25f;
// The standing tile's size against a lying one's: less than 1 where the screen is too short for
// the whole face and its play row between the counter bar and the toolbar.
static float stand_factor = 1;
static int previous_level = -1;  // the tile lying down while the select tween runs
// The menu camera's target the column's poses are laid about.
static float column_target[3];
// The column's top (the first tile's upper edge), its lowest edge (the selected level's play row
// and list, or the last tile) and the standing tile's upper edge, along the camera's up from the
// column's base, as last laid out.
static float column_top, column_end, standing_top;

static int valid_game(int game) { return game >= 0 && game < game_count; }

float menu_points_to_world(float points) { return screen_height > 0 ? points * menu_view_span / screen_height : 0; }

static float row_half() { return ui_layout.large_screen ? 42.0f : 38.0f; }

static float standing_scale() { return TILE_SCALE * stand_factor; }

// Where the screen is too short for "New Level" under the last tile's play row without shrinking
// the tile to a sliver, it stands beside the row (Edit and Play) to its right, when the screen is
// wide enough for it there.
static int new_level_beside;

// How far "New Level" stands under the last tile's lower edge (its centre, points): under a lying
// tile, or under the play row of a standing one (or beside it).
static float new_level_under(int standing) {
    if (standing && new_level_beside) return DETAIL_GAP + row_half();
    return standing ? DETAIL_GAP + 3 * row_half() + 10 : (ui_layout.large_screen ? 31.5f : 28.5f) + 10;
}

// "New Level" under the standing tile's play row, where the last tile stands: the room it takes
// below the row.
static float new_level_row(int last_standing) {
    return last_standing && menu_detail_offers_new_level() ? 2 * row_half() + 10 : 0;
}

static float new_level_half_width() { return ui_layout.large_screen ? 100.0f : 75.0f; }
static float beside_offset() { return (ui_layout.large_screen ? 150.0f : 100.0f) + DETAIL_GAP + new_level_half_width(); }

// The largest standing size, up to a lying tile's, at which the face fits under the counter bar
// with its play row (a gap above and below), and "New Level" under the row, over the toolbar.
static float fit_stand_factor(int last_standing) {
    float room = menu_content_bottom() - (menu_content_top() + DETAIL_GAP + 1) - 2 * row_half() - 2 * DETAIL_GAP -
                 new_level_row(last_standing);
    float face = menu_points_to_world(room);
    float full = (FACE_BELOW + FACE_ABOVE) * TILE_SCALE;
    return face > 0 ? fminf(1, face / full) : 1;
}

// ---------------------------------------------------------------------------------------------
// Layout

void menu_start_tiles_at(const float position[3], const float rotation[4]) {
    for (int i = 0; i < level_count; i++) {
        memcpy(tile_current[i].position, position, sizeof tile_current[i].position);
        memcpy(tile_current[i].rotation, rotation, sizeof tile_current[i].rotation);
    }
    memcpy(column_target, menu_camera.target, sizeof column_target);
}

// The card, its play row and the challenge list under it hang from the screen; the tiles hang
// from the camera's target. Where the target moves on under an open detail (the tab's column
// glides back into its range as the detail hides the tab's message) the column moves with it,
// or it would rise over the list. Opening and closing tween from and to the box, which stays
// where it is in the world.
static void follow_camera_target() {
    float d[3];
    for (int i = 0; i < 3; i++) d[i] = menu_camera.target[i] - column_target[i];
    if (!std::isfinite(d[0] + d[1] + d[2]) || (d[0] == 0 && d[1] == 0 && d[2] == 0)) return;
    memcpy(column_target, menu_camera.target, sizeof column_target);
    int from_box = app_state == APP_STATE_OPEN_DETAIL || app_state == APP_STATE_CLOSE_DETAIL;
    for (int level = 0; level < level_count; level++)
        for (int i = 0; i < 3; i++) {
            tile_end[level].position[i] += d[i];
            if (from_box) continue;
            tile_start[level].position[i] += d[i];
            tile_current[level].position[i] += d[i];
        }
    for (float *p : zoom_path)
        for (int i = 0; i < 3; i++) p[i] += d[i];
}

int menu_level_is_listed(int game, int level, int *key) {
    if (key) *key = -1;
    switch (game_table[game].kind) {
    case GAME_KIND_QUEST: return reward_next_open_challenge(level, 0, key) != 0;
    case GAME_KIND_FIGHT: return battle_slot_level_is(game, level);
    case GAME_KIND_DAILY: return reward_next_open_challenge(level, 0, nullptr) != 0;
    default: return 1;
    }
}

void menu_layout_level_tiles() {
    int game = selected_game;
    if (!valid_game(game)) return;
    follow_camera_target();
    float T[3], F[3], U[3];
    menu_detail_axes(T, F, U);
    int large = ui_layout.large_screen;
    // The column hangs from the game card's lower edge, the top of its play row, wherever the
    // card's height at this size puts it.
    float row_top = large ? 31.5f : 28.5f;
    float card_bottom = menu_content_top() + DETAIL_GAP + menu_detail_card_above_anchor() - row_top;
    float top = 0.5f * menu_view_span - menu_points_to_world(card_bottom);
    float base[3];
    for (int i = 0; i < 3; i++) base[i] = T[i] - 50 * F[i] + U[i] * top;
    float L = menu_points_to_world(reward_list_height());
    // The challenge list starts this far under the Play button.
    int listed = reward_list_line_count() > 0;
    float list_gap = listed ? menu_points_to_world(CHALLENGES_BELOW_PLAY) : 0;
    // From the column's top down to the Play button's lower edge (and under it the list's own gap):
    // the button is taller than the row it stands in.
    float play_row = menu_points_to_world(row_top + row_half()) + list_gap;
    // Under a standing tile its play row, with a gap above and below.
    float stand_row = menu_points_to_world(2 * row_half() + 2 * DETAIL_GAP);
    int last_listed = -1;
    for (int level = 0; level < level_count; level++)
        if (menu_level_is_listed(game, level, nullptr)) last_listed = level;
    int last_standing = current_level >= 0 && current_level == last_listed;
    float alone = fit_stand_factor(0), with_row = fit_stand_factor(last_standing);
    new_level_beside = last_standing && menu_detail_offers_new_level() && with_row < 0.5f * alone &&
                       beside_offset() + new_level_half_width() + (ui_layout.large_screen ? 150.0f : 100.0f) <=
                           screen_width - 2 * DETAIL_GAP;
    stand_factor = new_level_beside ? alone : with_row;
    if (new_level_beside) last_standing = 0;  // nothing more under the row
    float above = FACE_ABOVE * standing_scale(), below = FACE_BELOW * standing_scale();
    float one = menu_points_to_world(1);
    float a = menu_camera.pitch != 0 ? menu_camera.pitch : CAMERA_DEFAULT_PITCH;
    // A lying tile shows its front face, which reaches further from its middle than the column's
    // half step: the next tiles of the column lie over its edges, but a play row or a standing
    // tile next to it keeps clear of the whole face and its slab's lip.
    float face = LYING_FACE_HALF * TILE_SCALE + 0.01f, lip = face + LYING_LIP * TILE_SCALE;
    float D = 0, lowest_face = 0, gap = menu_points_to_world(DETAIL_GAP);
    // A lying tile first in the column keeps its face clear of the card's turned lower edge, which
    // on a small screen reaches over the top of the play row.
    float clear_of_card = -menu_points_to_world(row_top + menu_detail_card_reach_under_anchor() + 1);
    column_top = standing_top = 0;
    // The column's lowest edge: the play row and its list under the card until a tile lies lower.
    float end = current_level < 0 ? -(L + play_row) : 0, last_bottom = 0;
    int previous_key = -1, first = 1, after_lying = 0, last_selected = 0;
    for (int level = 0; level < level_count; level++) {
        LevelEntry *l = &level_list[level];
        l->menu_flags[1] = 0;
        int key = -1;
        l->menu_flags[0] = (uint8_t)menu_level_is_listed(game, level, &key);
        if (!l->menu_flags[0]) continue;
        float K = key != previous_key && level != 0 ? D - 0.65625f : D;
        float c;
        int selected = level == current_level;
        if (first && current_level < 0) c = K - L - play_row - fmaxf(0.984375f, lip);
        // A gap between a lying tile and the standing one under it: touching, the lying face
        // reads as lying across the standing tile's top.
        else if (selected) c = (after_lying ? fminf(K, lowest_face) - gap : K - one) - above;
        else if (after_lying) c = K - one - 0.65625f;
        else c = fminf(K - one - lip, clear_of_card - face);
        if (first) column_top = c + (selected ? above : lip);
        if (selected) standing_top = c + above;
        first = 0;
        after_lying = !selected;
        if (!selected) lowest_face = c - face;
        tile_start[level] = tile_current[level];
        for (int i = 0; i < 3; i++) tile_end[level].position[i] = base[i] + U[i] * c;
        menu_quat_axis_angle(1, 0, 0, selected ? a - (float)M_PI / 2 : a - (float)M_PI, tile_end[level].rotation);
        if (selected) {
            D = c - below - stand_row;
            if (listed) D -= L + list_gap - menu_points_to_world(DETAIL_GAP) + one;
            last_bottom = c - below;
            end = fminf(end, D);
        } else {
            D = c - 0.65625f;
            last_bottom = c - face;
            end = fminf(end, last_bottom);
        }
        last_selected = selected;
        previous_key = key;
    }
    column_end = end - menu_points_to_world(new_level_row(last_standing));
    float value = scroll_get_value(detail_scroll);
    float lowest = fminf(D, 0);
    if (landscape == 1) {
        // The column rises as far as its lowest edge ("New Level" under the last tile) just above
        // the toolbar, as a tab's column does: on a screen this short any further leaves its last
        // rows, and a standing tile's Play, under the counter bar or off the screen, and dragged
        // on, nothing but the bars.
        float ppu = screen_height / menu_view_span;
        float end_y = card_bottom - end * ppu;
        if (menu_detail_offers_new_level()) {
            end_y = fmaxf(end_y, card_bottom - last_bottom * ppu + new_level_under(last_selected) + row_half());
        }
        lowest = fminf(fmaxf(lowest - 15, menu_column_end_scroll(end_y, ppu)), 0);
    }
    scroll_set_range(detail_scroll, fminf(value, lowest), 0, 0, 0);
    tween_set(select_tween, 1);
    scroll_start = scroll_target = value;
}

void menu_place_level_tiles() {
    follow_camera_target();
    float T[3], F[3], U[3];
    menu_detail_axes(T, F, U);
    float s = tab_scroll_values[MENU_TAB_COUNT];
    for (int level = 0; level < level_count; level++) {
        LevelEntry *l = &level_list[level];
        if (!l->menu_flags[0]) {
            l->menu_flags[1] = 0;
            continue;
        }
        for (int i = 0; i < 3; i++) tile_drawn[level][i] = tile_current[level].position[i] - U[i] * s;
        l->menu_flags[1] = 1;
    }
}

// The selected level's anchor lies under its standing tile, the last tile's under the column.
void menu_detail_layout_anchors() {
    if (!valid_game(selected_game)) return;
    float T[3], F[3], U[3];
    menu_detail_axes(T, F, U);
    float hy = row_half();
    int last = -1;
    for (int level = 0; level < level_count; level++)
        if (level_placed(level)) last = level;
    if (current_level >= 0 && current_level < level_count && level_placed(current_level)) {
        float p[3];
        for (int i = 0; i < 3; i++) p[i] = tile_drawn[current_level][i] - U[i] * FACE_BELOW * standing_scale();
        menu_project(p, level_tile_anchor);
        level_tile_anchor[1] += DETAIL_GAP + hy;
        // Where the standing tile and its play row do not both fit above the toolbar (scrolled
        // down), the row rises over the tile's lower edge rather than going under the bar: Play
        // stays in reach.
        float bar_top = fminf(tab_bar_origin[1], detail_toolbar_origin[1]);
        float lowest = bar_top - hy - DETAIL_GAP;
        if (level_tile_anchor[1] > lowest && level_tile_anchor[1] - hy - DETAIL_GAP < bar_top) level_tile_anchor[1] = lowest;
    }
    if (last >= 0) {
        float p[3];
        // Clear of its front face.
        for (int i = 0; i < 3; i++) p[i] = tile_drawn[last][i] - U[i] * (LYING_FACE_HALF * TILE_SCALE + 0.01f);
        menu_project(p, last_tile_anchor);
        last_tile_anchor[1] += new_level_under(0);
        // Under a selected last tile the play row comes first; "New Level" stands below it, or
        // beside it on a short screen.
        if (last == current_level && new_level_beside) {
            // The row moves left as far as the pair needs to stay on the screen.
            float over = level_tile_anchor[0] + beside_offset() + new_level_half_width() + DETAIL_GAP - screen_width;
            if (over > 0) level_tile_anchor[0] -= over;
            last_tile_anchor[0] = level_tile_anchor[0] + beside_offset();
            last_tile_anchor[1] = level_tile_anchor[1];
        } else if (last == current_level) {
            last_tile_anchor[1] = level_tile_anchor[1] + 2 * hy + 10;
        }
    }
}

int menu_standing_tile_rect(float rect[4]) {
    if (!valid_game(selected_game) || current_level < 0 || current_level >= level_count || !level_placed(current_level))
        return 0;
    float T[3], F[3], U[3], corner[2][3], at[2][2], s = standing_scale();
    menu_detail_axes(T, F, U);
    for (int i = 0; i < 3; i++) {
        // The face's sides run along x, about which the tile turned up.
        corner[0][i] = tile_drawn[current_level][i] - U[i] * FACE_BELOW * s - (i == 0 ? 2.5f * s : 0);
        corner[1][i] = tile_drawn[current_level][i] + U[i] * FACE_ABOVE * s + (i == 0 ? 2.5f * s : 0);
    }
    menu_project(corner[0], at[0]);
    menu_project(corner[1], at[1]);
    rect[0] = fminf(at[0][0], at[1][0]), rect[2] = fmaxf(at[0][0], at[1][0]);
    rect[1] = fminf(at[0][1], at[1][1]), rect[3] = fmaxf(at[0][1], at[1][1]);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Picking

int menu_pick_level_tile(float *depth) {
    if (current_level >= 0 && current_level < level_count && level_placed(current_level)) {
        // The standing face, across and along the tile.
        float U[3], T[3], F[3], face[3], s = standing_scale();
        menu_detail_axes(T, F, U);
        for (int i = 0; i < 3; i++) face[i] = tile_drawn[current_level][i] + U[i] * 0.5f * (FACE_ABOVE - FACE_BELOW) * s;
        if (menu_hit_turned(face, tile_current[current_level].rotation, 2.5f * s, 0, 2 * s)) return current_level;
    }
    if (depth) *depth = 0;
    int best = -1, last = -1;
    float best_d2 = 0, last_y = 0;
    for (int level = 0; level < level_count; level++) {
        if (!level_placed(level)) continue;
        float s[2];
        menu_project(tile_drawn[level], s);
        float dx = s[0] - touch_x, dy = s[1] - touch_y, d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) best = level, best_d2 = d2;
        last = level;
        last_y = s[1];
    }
    if (last >= 0 && depth) *depth = touch_y - last_y;
    if (best < 0) return -1;
    // Its front face, across the tile and up the face the camera sees of it.
    return menu_hit_turned(tile_drawn[best], tile_current[best].rotation, 6.125f, 1.53125f, 0) ? best : -1;
}

// ---------------------------------------------------------------------------------------------
// Selecting

// Where the detail's scroll rests with `level` standing, from the scroll value `from` its laid-out
// poses were projected at.
static float selection_scroll(int level, float from) {
    float T[3], F[3], U[3];
    menu_detail_axes(T, F, U);
    // The standing tile's top edge comes to the top of the list, just under the counter bar,
    // where its face and play row fit above the toolbar (the layout sized the face for it).
    float top[3];
    for (int i = 0; i < 3; i++) top[i] = tile_end[level].position[i] + U[i] * (FACE_ABOVE * standing_scale() - from);
    float screen[2];
    menu_project(top, screen);
    float wanted = menu_content_top() + DETAIL_GAP;
    float target = from + menu_points_to_world(wanted - screen[1]);
    // Where the whole column fits between the bars it stands in their middle instead: the
    // tiles above the standing one stay in view, not under the counter bar, and the room
    // under the list is not left empty.
    float ppu = screen_height / menu_view_span, extent = (column_top - column_end) * ppu;
    float band = menu_content_bottom() - menu_content_top() - 2 * DETAIL_GAP;
    if (extent <= band) {
        float top_y = screen[1] - (column_top - standing_top) * ppu;
        target = from + menu_points_to_world(wanted + (band - extent) / 2 - top_y);
    }
    if (target > 0) target = 0;
    if (target < scroll_get_min(detail_scroll)) target = scroll_get_min(detail_scroll);
    return target;
}

void menu_detail_refit() {
    if (!valid_game(selected_game)) return;
    switch (app_state) {
    case APP_STATE_ZOOM_LEVEL:
        // The old size's poses and scroll are no end for the glide: the column lands where the
        // new size lays it out, the level standing as if selected after the turn.
        menu_layout_level_tiles();
        scroll_target = current_level < 0 ? scroll_get_max(detail_scroll) : selection_scroll(current_level, scroll_start);
        return;
    case APP_STATE_OPEN_DETAIL: case APP_STATE_CLOSE_DETAIL: case APP_STATE_LEVEL_START:
        return;  // the tiles are on their way; their tween ends at the new size's poses
    default: break;
    }
    if (app_state < APP_STATE_MENU) return;
    menu_layout_level_tiles();
    float value = scroll_get_value(detail_scroll);
    float rest = current_level >= 0 && current_level < level_count ? selection_scroll(current_level, value) : value;
    scroll_set_value(detail_scroll, 0, rest);
    // Laid out again from the resting value, so that the range fits the new size, not the old.
    menu_layout_level_tiles();
    scroll_set_value(detail_scroll, 1, rest);
    for (int i = 0; i < level_count; i++) tile_current[i] = tile_end[i];
}

void menu_select_level(int level, int play, int immediate) {
    if (!valid_game(selected_game)) return;
    if (level >= level_count) level = level_count - 1;
    if (level < -1) level = -1;
    play_requested = (uint8_t)play;
    if (level == current_level && level >= 0) {
        menu_finish_level_select(immediate);
        return;
    }
    previous_level = current_level;
    current_level = level;
    reward_layout_challenges(level);
    menu_layout_level_tiles();
    scroll_start = scroll_get_value(detail_scroll);
    scroll_target = level < 0 ? scroll_get_max(detail_scroll) : selection_scroll(level, scroll_start);
    if (immediate) {
        // The column stands as the selection leaves it, so that the way back from the level
        // (the next level's, from the level end) finds its tile and play row there.
        for (int i = 0; i < level_count; i++) tile_current[i] = tile_end[i];
        scroll_set_value(detail_scroll, 1, scroll_target);
        app_state = APP_STATE_GAME;
        if (play) menu_start_level();
        return;
    }
    pressed_level = DETAIL_NO_LEVEL;
    menu_pop_out_play_buttons();
    tween_start(select_tween, 0, 30, 0, 1);
    app_state = APP_STATE_ZOOM_LEVEL;
}

void menu_tick_zoom_level() {
    menu_detail_take_tapped_message();
    float t = tween_value(select_tween);
    for (int i = 0; i < level_count; i++)
        menu_tween_pose(tile_start[i].position, tile_end[i].position, tile_start[i].rotation, tile_end[i].rotation,
                        tile_current[i].position, tile_current[i].rotation, t);
    if (!tween_done(select_tween)) {
        scroll_set_value(detail_scroll, 1, scroll_start + t * (scroll_target - scroll_start));
        return;
    }
    scroll_set_value(detail_scroll, 1, scroll_target);
    if (!play_requested) menu_layout_play_buttons(0);
    menu_finish_level_select(0);
}

void menu_finish_level_select(int immediate) {
    app_state = APP_STATE_GAME;
    if (!play_requested) return;
    if (!immediate) menu_pop_out_play_buttons();
    menu_begin_level_start(immediate);
}

// ---------------------------------------------------------------------------------------------
// Level start

void menu_set_level_camera(int level) {
    if (level < 0 || level >= level_count) level = 0;
    float T[3], F[3], U[3];
    menu_detail_axes(T, F, U);
    for (int i = 0; i < 3; i++) {
        zoom_path[0][i] = tile_end[level].position[i] - 10 * F[i];
        zoom_path[1][i] = zoom_path[0][i] - U[i] * 0.5f * menu_view_height;
    }
}

static uint8_t pause_when_started;

int menu_pause_level_once_started() {
    if (app_state == APP_STATE_ZOOM_LEVEL && !play_requested) return 0;
    pause_when_started = 1;
    return 1;
}

void menu_begin_level_start(int immediate) {
    if (immediate) {
        menu_start_level();
        return;
    }
    overlay_darken(30);
    menu_set_level_camera(current_level);
    tween_start(zoom_tween, 0, 30, 0, 1);
    audio_music_stop(0);
    audio_play(SOUND_DISK_INSERT, 1, 1);
    app_state = APP_STATE_LEVEL_START;
}

static void zoom_pose(int level) {
    if (level < 0 || level >= level_count) return;
    menu_tween_pose(zoom_path[0], zoom_path[1], tile_end[level].rotation, tile_end[level].rotation,
                    tile_current[level].position, tile_current[level].rotation, tween_value(zoom_tween));
}

void menu_tick_level_start() {
    // A message still shown over the zoom is tapped away there, as on the detail.
    if (touch_released && touched_button == BUTTON_MESSAGE_BOX) msgbox_hide();
    zoom_pose(current_level);
    if (tween_done(zoom_tween)) menu_start_level();
}

static void log_play(int seconds) {
    const GameEntry *g = &game_table[selected_game];
    int level = current_level;
    const LevelEntry *l = level >= 0 && level < level_count ? &level_list[level] : nullptr;
    firebase_log_play(current_tab, g->kind, g->world, g->id, g->local_version, level, l ? l->result_state : 0,
                      l ? l->best : -1, crowns, (uint8_t)daily_done_mask(), seconds);
}

// The local date as one number, yyyymmdd.
static long local_day(double seconds) {
    time_t t = (time_t)seconds;
    struct tm tm_local;
    localtime_r(&t, &tm_local);
    return (tm_local.tm_year + 1900L) * 10000 + (tm_local.tm_mon + 1) * 100 + tm_local.tm_mday;
}

void menu_start_level() {
    int pause = pause_when_started;
    pause_when_started = 0;
    int game = selected_game;
    if (!valid_game(game)) return;
    GameEntry *g = &game_table[game];
    if (current_level < 0 || current_level >= level_count) current_level = 0;
    log_play(-1);
    if (g->kind != GAME_KIND_QUEST) {
        cJSON *node = db_game_node(game);
        if (!node) node = db_get_or_add_object(db_games_node_for_kind(g->kind), g->id);
        if (node) {
            double previous = db_get_number(node, "o", -1);
            double now = (double)(long long)frame_time;
            db_set_number(node, "o", now);
            if (previous != -1 && local_day(previous) != local_day(now)) {
                db_delete_child(node, "sn");
                for (int i = 0; i < level_count; i++) level_list[i].today_best = -1;
            }
            db_mark_dirty(0);
        }
    }
    if (play_count_pending) {
        if (g->plays >= 0) g->plays++;
        menu_format_game_stats();
        play_count_pending = 0;
    }
    ios_unlock_orientation();
    // The detail's message goes with the detail: kept set under a hidden box it would stand for
    // a message the level never shows.
    if (msgbox_type != 0) msgbox_hide();
    button_hide_all();
    char path[1025];
    const char *p = library_game_path(g->kind, g->id);
    snprintf(path, sizeof path, "%s", p ? p : "");
    app_state = APP_STATE_EDITOR_IDLE;
    if (!p || session_load_game(path, current_level) != 0) {
        // A file that cannot be read back leaves the player in the detail.
        session_close_game();
        overlay_clear(20);
        msgbox_show(1, "This level could not be opened.");
        app_state = APP_STATE_GAME;
        tween_set(zoom_tween, 0);
        menu_layout_level_tiles();
        menu_layout_play_buttons(0);
        return;
    }
    camera_reset();
    camera_fit_level(screen_width, screen_height);
    if (!from_editor) session_start_play();
    app_reset_frame_timer();
    overlay_clear(20);
    if (pause) app_request_back();
}

// ---------------------------------------------------------------------------------------------
// Return from play

void menu_return_from_play(int continue_play) {
    int game = selected_game;
    if (!valid_game(game)) {
        menu_build_pages();
        app_state = APP_STATE_MENU;
        menu_fit_to_screen();
        return;
    }
    GameEntry *g = &game_table[game];
    if (g->kind == GAME_KIND_DAILY) daily_card_text();
    log_play(session_play_ticks / 60);
    db_save_if_dirty();
    app_reset_frame_timer();
    last_played_level = current_level;
    int next = last_played_level + 1;
    if (continue_play && next < level_count && level_listed(next)) {
        continue_next = 1;
        menu_after_level();
        return;
    }
    continue_next = 0;
    if (from_editor && last_played_level >= 0) thumb_make(game, last_played_level, 0);
    if (current_tab == MENU_TAB_QUEST) {
        quest_mark_levels();
        for (int i = 0; i < game_count; i++) {
            GameEntry *e = &game_table[i];
            if (e->world < 0 || strcmp(e->id, g->id) != 0) continue;
            quest_world_label(e->world);
            e->unseen = !reward_all_done(e->world, -1);
        }
        if (!g->unseen) {
            flag_game = game;
            tween_set(flag_tween, 0);
        }
    }
    menu_build_pages();
    memcpy(clear_colour, menu_sky_colour, sizeof clear_colour);
    scroll_set_value(tab_strip_scroll, 0, scroll_get_min(tab_strip_scroll));
    menu_update();
    menu_set_level_camera(last_played_level);
    tween_start(zoom_tween, 0, 30, 1, 0);
    overlay_clear(30);
    audio_play(SOUND_DISK_EJECT, 1, 1);
    app_reset_frame_timer();
    camera.target[0] = camera.target[1] = camera.target[2] = 0;
    audio_music_set_fade_step(0.01f);
    app_state = APP_STATE_RETURN_ZOOM;
    menu_tick_return_zoom();
}

void menu_tick_return_zoom() {
    zoom_pose(last_played_level);
    if (tween_done(zoom_tween)) menu_after_level();
}

void menu_after_level() {
    if (continue_next) {
        continue_next = 0;
        menu_select_level(last_played_level + 1, 1, 1);
        return;
    }
    menu_fit_to_screen();
    int game = selected_game;
    if (current_tab != MENU_TAB_BATTLE && showcase_active && showcase_games[1] != game && showcase_games[2] != game) {
        showcase_games[1] = showcase_games[2];
        showcase_games[2] = game;
    }
    tween_start(completion_tween, 0, 30, 0, 1);
    if (photo_mode) {
        menu_close_game_detail(0);
        return;
    }
    // Tiles back in their column.
    for (int i = 0; i < level_count; i++) tile_current[i] = tile_end[i];
    if ((current_tab == MENU_TAB_QUEST || (valid_game(game) && game_table[game].kind == GAME_KIND_DAILY)) &&
        reward_all_done(-1, -1)) {
        menu_select_level(-1, 0, 0);
        return;
    }
    menu_layout_play_buttons(0);
    reward_layout_challenges(current_level);
    app_state = APP_STATE_GAME;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void menu_detail_draw_tiles() {
    int game = selected_game;
    if (!valid_game(game)) return;
    int drawn = 0;
    // The tile standing up grows or shrinks to its standing size as it turns; the one lying down
    // back to a lying tile's.
    float t = tween_value(select_tween);
    auto scale_of = [&](int level) {
        float size = level == current_level ? 1 + t * (stand_factor - 1)
                     : level == previous_level ? stand_factor + t * (1 - stand_factor)
                                               : 1;
        return TILE_SCALE * size * (level == pressed_level ? 0.9f : 1.0f);
    };
    // The tiles' lit slabs under their bodies.
    const Mesh *base = menu_object_meshes ? &menu_object_meshes[0] : nullptr;
    if (base && base->lit_count > 0) {
        render_set_mag_filter(0);
        render_begin_lit(menu_camera.light_dir, FLT_MAX, FLT_MAX);
        for (int level = 0; level < level_count; level++) {
            if (!level_placed(level)) continue;
            float s = scale_of(level), lift[3], turned[3], at[3];
            menu_tile_lift(s, lift);
            menu_quat_rotate(tile_current[level].rotation, lift, turned);
            for (int i = 0; i < 3; i++) at[i] = tile_drawn[level][i] - turned[i];
            render_draw_mesh_menu(base, at, tile_current[level].rotation, s);
        }
        render_end_lit();
        render_set_mag_filter(1);
    }
    // Every picture first: each flushes the batch with its own texture and filter and without
    // blending, which would turn the labels of bodies already in the batch into solid blocks.
    for (int level = 0; level < level_count; level++)
        if (level_placed(level))
            menu_draw_tile_picture(game, level, tile_drawn[level], tile_current[level].rotation, scale_of(level));
    for (int level = 0; level < level_count; level++) {
        if (!level_placed(level)) continue;
        menu_draw_tile_body(game, level, tile_drawn[level], tile_current[level].rotation, scale_of(level));
        drawn++;
    }
    if (drawn) {
        glEnable(GL_BLEND);
        render_flush_textured(menu_view_projection);
    }
}
