// The menu's per-tick update (scrolling, stale pages, the visible band and thumbnails, new games'
// hops, the You tab's fade and figures, list refreshes, waiting links) and the per-frame layout
// of the screen anchors.
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/render/camera.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/msgbox.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "world/db.h"
#include "world/object.h"

int menu_banner_tween = -1, menu_fade_tween = -1, menu_interface_tween = -1, menu_figures_tween = -1;
int menu_figures_marker = 1;
float tab_bar_origin[2], detail_toolbar_origin[2], play_button_anchor[2];
float level_tile_anchor[2], last_tile_anchor[2];
float battle_hint_value, arcade_hint_value;
uint8_t build_list_fetched[3];
uint8_t lists_offline_told;
static float strip_previous;

float menu_close_up_distance();

int menu_is_moving() {
    if (app_state != APP_STATE_MENU && app_state != APP_STATE_GAME) return 1;
    if (touch_down) return 1;
    if (fabsf(scroll_get_velocity(tab_strip_scroll)) >= 0.1f) return 1;
    if (fabsf(scroll_get_velocity(detail_scroll)) >= 0.01f) return 1;
    return 0;
}

void menu_start_unlock_hint1() { battle_hint_value = 0.01f; }

void menu_start_unlock_hint2() { arcade_hint_value = 0.01f; }

int menu_in_visible_band(float z) {
    float t = menu_camera.target[2];
    return z > t - 0.5f * menu_view_height - 15 && z < t + 0.5f * menu_view_height + 5;
}

// ---------------------------------------------------------------------------------------------
// Boxes on screen

static void update_boxes() {
    int detail_open = selected_game >= 0;
    for (int i = 0; i < game_count; i++) {
        GameEntry *g = &game_table[i];
        int box = g->scene_objects[0], lid = g->scene_objects[1];
        if (!g->listed || box < 0 || lid < 0 || box >= menu_object_count || lid >= menu_object_count) continue;
        ObjectInstance *b = &menu_objects[box], *l = &menu_objects[lid];
        int in = menu_in_visible_band(l->position[2]);
        g->on_screen = (uint8_t)in;
        b->role = l->role = in ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
        if (g->thumb_slot >= 0 && g->thumb_slot < THUMB_SLOTS) {
            thumb_cache[g->thumb_slot].busy = (uint8_t)in;
            if (!in) {
                thumb_cache[g->thumb_slot].game = -1;
                g->thumb_slot = THUMB_NONE;
            }
        }
        if (in && g->thumb_slot == THUMB_NONE && g->file_state != 1 && g->file_state <= 4 &&
            !menu_is_world_chest(i) && !library_is_world_locked(i))
            thumb_request(i);
        // A new game hops every two seconds, its neighbours ten ticks apart.
        if (g->unseen && !detail_open && i != selected_game && !menu_is_world_chest(i)) {
            int v = (10 * i + tick_count) % 120;
            float hop = fabsf(sinf(fminf((float)v, 20) / 20 * 2 * (float)M_PI)) * 0.2f;
            float twist = sinf(fminf((float)v, 10) / 10 * 2 * (float)M_PI) * 0.2f;
            if (g->kind != GAME_KIND_QUEST) twist *= 0.25f;
            float q_twist[4], base[4];
            menu_quat_axis_angle(0, 1, 0, twist + (g->kind == GAME_KIND_QUEST ? -(float)M_PI / 4 : 0), q_twist);
            static const float TILT[4] = {-0.3029054f, 0, 0, 0.9530206f};
            memcpy(base, TILT, sizeof base);
            menu_quat_mul(base, q_twist, b->rotation);
            memcpy(l->rotation, b->rotation, sizeof l->rotation);
            b->position[1] = b->start_position[1] + hop;
            l->position[1] = b->start_position[1] + 2 * hop;
            menu_spin_game_box(box, lid, 0);
            l->position[1] = b->start_position[1] + 2 * hop;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The You tab

static float you_alpha;
// The figures lie this far each side of the tab's middle at their desktop scale, further apart
// as they grow.
static const float FIGURE_X = 3.5f, FIGURE_SCALE = 1.3f;

float menu_you_view() {
    if (you_tab_tapped) return 1;
    float f = menu_fade;
    if (app_state == APP_STATE_HIDE_UI && hide_ui_mode < 3) f = menu_fade / menu_fade_threshold;
    return fminf(fmaxf(f, 0), 1);
}

// Grown towards the menu's scale as the view draws back from the close-up; the intro's close view
// keeps them at their desktop scale.
static float figure_scale(float f) {
    float t = menu_fade_threshold, grown = fminf(fmaxf((f - t) / (1 - t), 0), 1);
    return FIGURE_SCALE + (menu_you_figure_scale() - FIGURE_SCALE) * grown;
}

static void pose_figures(float f) {
    for (int k = 1; k <= 2 && k < menu_object_count; k++) {
        ObjectInstance *o = &menu_objects[k];
        o->role = OBJECT_ROLE_LEVEL;
        float scale = figure_scale(menu_you_view());
        o->scale[0] = o->scale[1] = o->scale[2] = scale;
        // Lying in the column when the interface shows, turned to face the close-up camera as it
        // hides (an eighth of a turn meets that camera's view square on: turned further, the card
        // would stand edge-on to it).
        float q[4];
        menu_quat_axis_angle(1, 0, 0, -(float)M_PI / 4 * (1 - f), q);
        memcpy(o->rotation, q, sizeof q);
        o->position[0] = (k == 1 ? -FIGURE_X : FIGURE_X) * scale / FIGURE_SCALE;
        o->position[1] = 1 + 2 * (1 - f);
        o->position[2] = o->start_position[2];
    }
}

// The showcased games' tiles lie in the figures' row, one each side of the progress card (slot 1
// left, slot 2 right, slot 0 beyond slot 1), each in the middle of the ground left beside the card
// or a little way from it. A tile the resting view cannot show whole stays hidden: cut at the
// screen's edge it reads as a stray block, and above or below the card it would stand behind the
// counter bar or on the pages' titles.
static void pose_showcase() {
    float scale = figure_scale(menu_you_view());
    const float figure_half = 2.5f * scale, tile_half = 2.5f * FIGURE_SCALE, gap = 0.75f;
    float card_edge = FIGURE_X * scale / FIGURE_SCALE + figure_half;
    float view_half = 0.5f * menu_view_span * screen_width / (screen_height > 0 ? screen_height : 1);
    float beside = fminf(gap + tile_half, 0.5f * (view_half - card_edge));
    float z = menu_object_count > 2 ? menu_objects[1].start_position[2] : 0;
    const float places[3] = {-(card_edge + beside + 2 * tile_half + gap), -(card_edge + beside), card_edge + beside};
    for (int k = 0; k < 3; k++) {
        int n = MENU_SCENE_FIXED + k;
        if (n >= menu_object_count) continue;
        ObjectInstance *o = &menu_objects[n];
        int whole = fabsf(places[k]) + tile_half <= view_half && fabsf(places[k]) - tile_half >= card_edge;
        // An empty slot has no game to show: its bare tile slab would read as a stray block.
        o->role = showcase_games[k] >= 0 && whole ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
        o->scale[0] = o->scale[1] = o->scale[2] = FIGURE_SCALE;
        o->position[0] = places[k];
        o->position[1] = 0.5f;
        o->position[2] = z;
        o->rotation[0] = o->rotation[1] = o->rotation[2] = 0;
        o->rotation[3] = 1;
    }
}

static void update_you_tab() {
    if (you_tab_tapped) menu_fade = 0.05f * menu_fade_threshold + 0.95f * menu_fade;
    float t = menu_fade_threshold;
    you_alpha = menu_fade >= t ? 1 : menu_fade <= t - 0.1f ? 0 : (menu_fade - (t - 0.1f)) / 0.1f;
    // Every row of the column: drawn over the figures' cards while the camera is down at them
    // (the intro's fly-in), the pages' buttons would cover them.
    button_fade_anchor(tab_origins[MENU_TAB_YOU], you_alpha);
    if (you_alpha > 0 && (tick_count % 90 == 0 || tick_count % 90 == 10)) {
        for (int id : {2, 3, 1}) {
            const Button &b = buttons[id];
            if (b.state == 0 || b.icon >= 0) continue;
            if (id == 3 && (daily_done_mask() & 7) == 7) continue;
            button_pulse(id);
            break;
        }
    }
    if (menu_fade > 0.98f && menu_figures_marker == 1) {
        audio_play(SOUND_DISK_EJECT, 1, 1);
        tween_start(menu_figures_tween, 0, 30, 0, 1);
        menu_figures_marker = -1;
    } else if (app_state == APP_STATE_MENU_DRAG_TABS && menu_fade < 0.9f && menu_figures_marker == -1) {
        audio_play(SOUND_DISK_INSERT, 1, 1);
        tween_start(menu_figures_tween, 0, 30, 1, 0);
        menu_figures_marker = 1;
    }
    pose_figures(menu_fade);
    float f = menu_you_view();
    MenuCamera *m = &menu_camera;
    float normal = 5 * tab_width;
    if (you_tab_tapped) {
        m->distance = normal;
        m->pitch = CAMERA_DEFAULT_PITCH;
    } else {
        float close = menu_close_up_distance();
        m->distance = close + (normal - close) * f;
        m->pitch = f * CAMERA_DEFAULT_PITCH + (1 - f) * (float)M_PI / 2;
        m->target[2] = (1 - f) * 4 + f * scroll_get_value(tab_scroll_views[MENU_TAB_YOU]);
    }
    m->ortho_half = tab_width * 0.5f * m->distance / normal;
    if (showcase_active) pose_showcase();
}

static void hide_you_tab_objects() {
    for (int k = 1; k <= 2 && k < menu_object_count; k++) menu_objects[k].role = OBJECT_ROLE_OTHER;
    for (int k = 0; k < 3; k++) {
        int n = MENU_SCENE_FIXED + k;
        if (showcase_active && n < menu_object_count) menu_objects[n].role = OBJECT_ROLE_OTHER;
    }
}

// ---------------------------------------------------------------------------------------------
// List refresh

static int signed_in() { return sign_in_kind == 2 || sign_in_kind == 3; }

static void refresh_lists() {
    if (!signed_in()) return;
    int now = (int)frame_time;
    if (current_tab == MENU_TAB_ARCADE && tab_open_page[MENU_TAB_ARCADE] < 0) {
        if (now >= lists_refresh_time) {
            menu_clear_time_sort_keys();
            for (int kind : {3, 4, 5}) firebase_query_game_list(kind, 8, 0);
            moderation_fetch_moderated(PAGE_LATEST, 8, 0);
            lists_refresh_time = now + MENU_REFRESH_SECONDS;
        }
        if (now >= popular_refresh_time && button_is_on_screen(menu_page_title_button(PAGE_POPULAR))) {
            db_delete_key_in_games("any");
            firebase_query_game_list(PAGE_POPULAR, 8, 0);
            popular_refresh_time = now + MENU_REFRESH_SECONDS;
        }
    } else if (current_tab == MENU_TAB_BUILD && tab_open_page[MENU_TAB_BUILD] < 0) {
        struct Case {
            int page, count, needs_empty;
        } cases[] = {{PAGE_GAMES, 8, 0}, {PAGE_BLOCKS, 10, 1}, {PAGE_CAN_EDIT, 8, 1}};
        for (int k = 0; k < 3; k++) {
            const Case &c = cases[k];
            int more = menu_page_more_button(c.page);
            if (build_list_fetched[k] || !button_is_on_screen(more)) continue;
            if (c.needs_empty && buttons[more].state != 2) continue;
            build_list_fetched[k] = 1;
            firebase_query_game_list(c.page, c.count, 0);
        }
    }
}

// Offline the cloud lists stay empty: on the first tab that shows them the player is told once
// why, and the message goes with the tab.
static void tell_lists_offline() {
    if (lists_offline_told || !rest_is_offline() || app_state != APP_STATE_MENU || msgbox_type != 0) return;
    if (current_tab != MENU_TAB_ARCADE && current_tab != MENU_TAB_BUILD) return;
    lists_offline_told = 1;
    msgbox_show_for(current_tab, 1, "The game lists need an internet connection.");
}

// ---------------------------------------------------------------------------------------------
// The update

void menu_update() {
    if (app_state == APP_STATE_MENU && sign_in_kind == 1) {
        sign_in_kind = 0;
        firebase_sign_in_anonymously();
    }
    if (menu_dirty && !menu_is_moving()) menu_build_pages();
    if (selected_game >= 0 && menu_detail_relayout_pending()) menu_detail_relayout();
    tell_lists_offline();
    menu_fit_column_to_message();
    // Scroll handles, sampled for the layout pass. A column the wheel glides waits under a click
    // until it lifts: what the click pressed stays under it.
    for (int t = 0; t < MENU_TAB_COUNT; t++) {
        int h = tab_scroll_views[t];
        if (!(touch_down && app_state == APP_STATE_MENU_TOUCH && t == current_tab && scroll_wheel_gliding(h)))
            scroll_update(h);
        tab_scroll_values[t] = scroll_get_value(h);
    }
    if (!(touch_down && app_state == APP_STATE_GAME_TOUCH && scroll_wheel_gliding(detail_scroll)))
        scroll_update(detail_scroll);
    tab_scroll_values[MENU_TAB_COUNT] = scroll_get_value(detail_scroll);
    scroll_update(tab_strip_scroll);
    if (current_tab != MENU_TAB_YOU || scroll_get_value(tab_strip_scroll) > 0) scroll_update(tab_strip_scroll);
    strip_previous = scroll_get_value(tab_strip_scroll);
    if (touched_page >= 0 && touched_page < MENU_PAGE_COUNT) {
        int h = page_strip_scrolls[touched_page];
        scroll_update(h);
        if (!scroll_is_resting(h)) menu_scroll_game_boxes();
    }
    if (app_state == APP_STATE_INTRO || !tween_done(menu_fade_tween)) menu_fade = tween_value(menu_fade_tween);
    menu_set_tab_camera();
    if (current_tab == MENU_TAB_YOU) update_you_tab();
    else {
        hide_you_tab_objects();
        button_fade_anchor(nullptr, 1);
    }
    update_boxes();
    if (selected_game >= 0) menu_detail_update();
    if (showcase_active)
        for (int g : showcase_games)
            if (g >= 0 && g < game_count && game_table[g].thumb_slot >= 0 && game_table[g].thumb_slot < THUMB_SLOTS)
                thumb_cache[game_table[g].thumb_slot].busy = 1;
    // The battle hint, from the first unlock (its value never falls back to 0) to the first crown.
    if (battle_hint_value > 0 && crowns <= 0) {
        buttons[menu_tab_button(MENU_TAB_BATTLE)].colour = 20;
        buttons[9].colour = 20;
        if (tick_count % 120 == 0) {
            button_pulse(menu_tab_button(MENU_TAB_BATTLE));
            button_pulse(9);
        }
    }
    refresh_lists();
    // The screen may turn only where nothing animates or waits.
    switch (app_state) {
    case APP_STATE_MENU: case APP_STATE_MENU_TOUCH: case APP_STATE_MENU_DRAG_PAGES: case APP_STATE_MENU_DRAG_TABS:
    case APP_STATE_MENU_WAIT: case APP_STATE_GAME: case APP_STATE_GAME_TOUCH: case APP_STATE_GAME_DRAG:
    case APP_STATE_RENAME_GAME: case APP_STATE_EDIT_DESCRIPTION: case APP_STATE_RENAME_LEVEL: case APP_STATE_SHARE_GAME:
        ios_unlock_orientation();
        break;
    default: ios_lock_orientation(0); break;
    }
    if (app_state == APP_STATE_MENU) {
        if (pending_link && signed_in()) weblink_resolve_pending();
        if (app_state == APP_STATE_MENU) news_update();
    }
    switch (current_tab) {
    case MENU_TAB_ARCADE: daily_update(); break;
    case MENU_TAB_BATTLE: battle_tick(); break;
    case MENU_TAB_QUEST: worldmap_update(); break;
    default: break;
    }
    if (!menu_is_moving()) thumb_make_next();
}

// ---------------------------------------------------------------------------------------------
// The layout pass

void menu_update_layout() {
    float i = tween_value(menu_interface_tween);
    float d = menu_detail_open_value();
    float m = fminf(i, d);
    float c = menu_fade < menu_fade_threshold ? menu_fade / menu_fade_threshold : 1;
    float bar = (ui_layout.large_screen ? 84.0f : 76.0f) + ui_layout.margin_bottom;
    tab_bar_origin[0] = 0;
    tab_bar_origin[1] = screen_height - bar * fminf(i - m, 1.5f * c - 0.5f);
    detail_toolbar_origin[0] = 0;
    // The keyboard of a name or description takes the toolbar's place: half under the keys its
    // buttons would show cut, and a tap outside the keys ends the typing anyway.
    int typing = app_state == APP_STATE_RENAME_GAME || app_state == APP_STATE_EDIT_DESCRIPTION ||
                 app_state == APP_STATE_RENAME_LEVEL;
    detail_toolbar_origin[1] = screen_height - bar * (typing ? 0 : m);
    menu_set_counter_origin(c);
    if (selected_game >= 0 && selected_game < game_count) {
        float box[2] = {screen_width * 0.5f, screen_height * 0.5f};
        int object = game_table[selected_game].scene_objects[0];
        if (object >= 0 && object < menu_object_count) menu_project(menu_objects[object].position, box);
        // At rest the card hangs just below the counter bar, its play row above the toolbar.
        float ppu = screen_height / menu_view_span;
        float fixed = menu_content_top() + DETAIL_GAP + menu_detail_card_above_anchor() +
                      tab_scroll_values[MENU_TAB_COUNT] * ppu;
        play_button_anchor[0] = d * (screen_width * 0.5f + menu_detail_play_row_shift()) + (1 - d) * box[0];
        play_button_anchor[1] = (1 - d) * box[1] + d * fixed;
        level_tile_anchor[0] = last_tile_anchor[0] = play_button_anchor[0];
        level_tile_anchor[1] = last_tile_anchor[1] = play_button_anchor[1];
        menu_detail_layout_anchors();
    }
    float strip = scroll_get_value(tab_strip_scroll);
    for (int t = 0; t < MENU_TAB_COUNT; t++) {
        float x = (0.5f * tab_width - strip) * screen_width / tab_width;
        if (t == MENU_TAB_YOU && x > screen_width * 0.5f) x = screen_width * 0.5f;
        tab_origins[t][0] = x;
        tab_origins[t][1] = screen_height / menu_view_height * (0.5f * menu_view_height + tab_scroll_values[t]);
    }
}
