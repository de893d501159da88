// The Battle page: the eight slot models with their buttons, the arena wheel that turns under
// the finger and snaps to one arena, the crown meter, the battle game models and the versus card
// shown after a decided battle.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/util.h"
#include "menus/card.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/leaderboard.h"
#include "online/rest.h"
#include "world/db.h"
#include "world/block.h"
#include "world/library.h"
#include "world/object.h"

#include <GLES2/gl2.h>

int battle_wheel_scroll = -1;
float battle_wheel_scale = 1, battle_wheel_spacing = 9.6f, battle_wheel_ratio = 1;
int battle_wheel_focus = -1;
float battle_wheel_last_value;
float battle_wheel_fade;
float battle_meter_value;
int battle_arena_cards[BATTLE_ARENA_COUNT], battle_arena_twins[BATTLE_ARENA_COUNT];
float battle_slot_positions[BATTLE_SLOT_COUNT][3];
float battle_slot_area_depth;
float battle_wheel_floor;
float battle_countdown_size = 17;
static float slot_text_room;  // the width a slot's line may take (points), 0 before the first layout

// The card outlines: outer margin of the white list and the inset of the black one, in 1/800
// of a cell (a voxel is 100).
static const int HULL_MARGIN = 60, HULL_INSET = 30;
int battle_hull_start[BATTLE_ARENA_COUNT], battle_hull_count[BATTLE_ARENA_COUNT];
static std::vector<int16_t> hull_outer, hull_inner;

static const float TURN[4] = {0, -0.38268343f, 0, 0.9238795f};  // -45 degrees about the vertical
static float card_last_x[BATTLE_ARENA_COUNT];
static char meter_label[64];

struct GameArt {
    float scale;
    float offset[3];
    float ray[2];
};

// The model of each battle game row (scene object 39 + row): scale, the point that stands on the
// anchor, and where the light rays of its arena card start.
static const GameArt game_art[BATTLE_GAME_COUNT] = {
    {0.33f, {0, 1.25f, 0}, {0, 0}},      {1, {0, 0.5f, -0.25f}, {0, 0}},
    {0.33f, {0, 1, 0}, {0, 0}},          {0.5f, {0, 1, -0.25f}, {0, 0}},
    {1, {0, 0.5f, 0}, {0, 0}},           {0.75f, {-0.25f, 1, 0}, {0, 0}},
    {1, {0, 0.5f, 0}, {0, 0}},           {1, {0, 0.5f, 0}, {0, 0}},
    {1.2f, {0, 0.5f, 0}, {0, 0}},        {0.75f, {0, 0.75f, 0}, {0, -0.3f}},
    {1, {0, 0.5f, -0.4375f}, {-0.3f, 0.3f}}, {1.2f, {0, 1, 0}, {0, -0.3f}},
    {1, {0, 0.5f, -0.125f}, {0, 0}},     {1, {0, 0.5f, 0}, {0, 0}},
    {0.8f, {0.25f, 0.5f, 0}, {0, 0}},    {1, {0, 0.5f, -0.4375f}, {-0.2f, 0.2f}},
    {1, {0, 0.5f, -0.25f}, {0, 0}},      {1, {0, 0.5f, 0}, {0, 0}},
    {1, {0, 0.5f, -0.1875f}, {0, 0}},    {1, {0, 0.5f, 0}, {0, 0}},
    {1, {0, 0.5f, 0}, {0, 0}},           {1, {0, 0.5f, 0}, {0, 0}},
    {1, {0, 0.5f, 0}, {0, 0}},           {0.33f, {0, 1.5f, 0}, {0, 0}},
    {0.5f, {0, 1, -0.4375f}, {0, 0}},    {1.2f, {0, 0.5f, 0}, {0, 0}},
    {1, {0, 0.5f, 0}, {0, 0}},           {0.5f, {0, 1, 0}, {0, 0}},
};

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
static int clamp_arena(int n) { return n < 0 ? 0 : n >= BATTLE_ARENA_COUNT ? BATTLE_ARENA_COUNT - 1 : n; }
static bool valid_object(int n) { return menu_objects && n >= 0 && n < menu_object_count; }
static float unit() { return battle_wheel_spacing * battle_wheel_scale / battle_wheel_ratio; }
static float wheel_value() { return battle_wheel_scroll >= 0 ? scroll_get_value(battle_wheel_scroll) : 0; }
static int tab_is_battle() { return current_tab == MENU_TAB_BATTLE; }

int battle_arena_level() { return arena_level; }

void battle_page_init() {
    if (battle_wheel_scroll < 0 || battle_wheel_scroll >= scroll_handle_count) battle_wheel_scroll = scroll_alloc();
    for (int i = 0; i < BATTLE_ARENA_COUNT; i++) battle_arena_cards[i] = battle_arena_twins[i] = -1;
    battle_wheel_focus = -1;
    battle_wheel_fade = 0;
    battle_countdown_size = 17;
}

void battle_page_load() {
    battle_wheel_focus = -1;
    battle_wheel_fade = 0;
    battle_meter_value = (float)crowns;
}

// ---------------------------------------------------------------------------------------------
// Wheel metrics and positions

static void wheel_metrics() {
    float aspect = screen_aspect > 0 ? screen_aspect : 1.5f;
    battle_wheel_scale = clampf(0.8f * aspect, 0.3f, 1);
    float q = 0.8f / aspect;
    battle_wheel_spacing = q < 1 ? 9.6f : q > 1.2f ? 11.52f : 9.6f * q;
    battle_wheel_ratio = screen_width > 0 && tab_width > 0 ? tab_width / screen_width : 1;
}

static void full_range() {
    if (battle_wheel_scroll >= 0) scroll_set_range(battle_wheel_scroll, 0, 28 * unit(), 0, 0);
}

void battle_layout_arena_list() {
    wheel_metrics();
    // Only a finger on the wheel spans every arena. At rest the wheel stands at once on its arena
    // where the new size places it: given the whole range it kept the old size's value, another
    // arena or none on the new screen (and a turn lays out again after its cancelled drag went back).
    bool held = battle_wheel_scroll >= 0 && scroll_handles[battle_wheel_scroll].held;
    if (held || battle_wheel_focus < 0) full_range();
    else battle_focus_arena(battle_wheel_focus, 1);
}

float battle_arena_wheel_position(int row) {
    int n = clamp_arena(row);
    float p = n * unit();
    int card = battle_arena_cards[n];
    if (valid_object(card)) p += game_art[n].offset[0] * menu_objects[card].scale[0] / battle_wheel_ratio;
    return p;
}

void battle_focus_arena(int row, int jump) {
    float p = battle_arena_wheel_position(row);
    if (battle_wheel_scroll < 0) return;
    scroll_set_range(battle_wheel_scroll, p, p, 0, 0);
    battle_wheel_focus = row;
    if (jump) scroll_set_value(battle_wheel_scroll, 0, p);
}

// ---------------------------------------------------------------------------------------------
// Dragging

void battle_wheel_drag_begin() {
    if (battle_wheel_scroll < 0) return;
    full_range();
    scroll_begin_drag(battle_wheel_scroll, -touch_x);
}

void battle_wheel_drag_move() {
    if (battle_wheel_scroll >= 0) scroll_drag(battle_wheel_scroll, -touch_x);
}

void battle_wheel_drag_end() {
    if (battle_wheel_scroll < 0) return;
    float v = scroll_get_value(battle_wheel_scroll);
    scroll_drag(battle_wheel_scroll, -touch_x);
    scroll_release(battle_wheel_scroll, 0);
    float velocity = scroll_get_velocity(battle_wheel_scroll);
    int n = (int)lroundf(battle_wheel_ratio * (v + 10 * velocity) / (battle_wheel_spacing * battle_wheel_scale));
    float p = battle_arena_wheel_position(n);
    scroll_set_range(battle_wheel_scroll, p, p, 0, 0);
    battle_wheel_focus = n;
}

void battle_wheel_drag_cancel() {
    if (battle_wheel_scroll < 0) return;
    // The wheel goes back to the arena it stood on.
    scroll_let_go(battle_wheel_scroll);
    battle_focus_arena(battle_wheel_focus, 0);
}

// ---------------------------------------------------------------------------------------------
// Building the page

static int slot_price(const BattleSlot &s) {
    int left = s.unlock_time - trusted_time;
    return left >= 1 ? (int)ceil(left / 3600.0 * 6) : 0;
}

static void place_model(int object, int row, const float anchor[3], const float rotation[4], float scale) {
    ObjectInstance *o = &menu_objects[object];
    const GameArt &art = game_art[row];
    float off[3];
    menu_quat_rotate(rotation, art.offset, off);
    memcpy(o->rotation, rotation, sizeof o->rotation);
    for (int i = 0; i < 3; i++) {
        o->scale[i] = scale;
        o->position[i] = o->start_position[i] = anchor[i] + scale * off[i];
    }
}

static int new_model_object(int row) {
    int n = menu_new_scene_object();
    if (n < 0) return -1;
    ObjectInstance *o = &menu_objects[n];
    int src = MENU_SCENE_LOADED + row;
    if (src < menu_object_count) {
        *o = menu_objects[src];
        o->object_id = (int16_t)n;
    }
    o->mesh_slot = (int16_t)src;
    o->role = OBJECT_ROLE_LEVEL;
    return n;
}

// A slot that waits for an opponent from the server, with no server to ask: it says so, and no
// Play button stands under it.
static bool slot_offline(const BattleSlot &s) {
    return rest_is_offline() && (battle_fetch_state == BATTLE_FETCH_CLOCK || s.state == BATTLE_NEEDS_OPPONENT ||
                                 s.state == BATTLE_SEARCHING || s.state == BATTLE_SEARCH_FAILED);
}

static const int16_t ICON_RETRY = 545;  // the play menu's restart arrow

// The points a slot button's foot keeps above the tab bar, over which it would fade.
static const float BAR_FADE = 8;

static void slot_button(int k, float x, float z, float h, float w, float half, float bottom) {
    const BattleSlot &s = battle_slots[k];
    int id = 9 + k;
    uint8_t state = 3;
    int16_t icon = 526;
    const char *label = nullptr;
    float text_scale = 0.5f;
    uint8_t colour = 27;
    BattleSlot &m = battle_slots[k];
    if (battle_fetch_state == BATTLE_FETCH_CLOCK) {
        state = 2;
        text_scale = 0.55f;
    } else if (s.state == BATTLE_SEARCHING || s.state == BATTLE_SEARCH_FAILED) {
        state = 2;  // it says "Connecting..." until the server answers or fails
    } else if (s.state == BATTLE_WAITING) {
        id = 17 + k;
        icon = ICON_GEM_ON_COLOUR;
        m.shown_price = slot_price(s);
        snprintf(m.price_text, sizeof m.price_text, "%i", m.shown_price);
        label = m.price_text;
        text_scale = 0.75f;
        colour = 26;
    } else if (s.state == BATTLE_CONFIRM) {
        id = 17 + k;
        icon = -1;
        label = "OK";
        text_scale = 1.2f;
        colour = 26;
    }
    Button &b = buttons[id];
    float cx = x * w / tab_width;
    float y0 = 14 - (z - 1.25f) * h / menu_view_height;
    b.shape = 1;
    b.state = state;
    b.depth = -90;
    b.icon = icon;
    b.label = label;
    b.text_scale = text_scale;
    b.colour = colour;
    b.style = 0;
    b.alpha = 1;
    b.scale = 1;
    b.rect[0] = cx - half;
    b.rect[2] = cx + half;
    // On a short screen, where it would fade to less than half under the tab bar, the button
    // grows shorter (to 32 points at the least) to stand whole: the tab's origin stands at the
    // screen's middle.
    float room = bottom - BAR_FADE - (0.5f * h + y0);
    b.rect[1] = y0;
    b.rect[3] = y0 + (room >= 44 - BAR_FADE / 2 ? 44 : fmaxf(32, room));
    b.anchor = tab_origins[MENU_TAB_BATTLE];
    if (slot_offline(s)) {
        b.state = 0;
    } else if (battle_slot_failed(k)) {
        // The server failed to give an opponent: the slot's button asks again, unless the server
        // stopped the battles for this version, when asking again cannot help.
        b.state = battle_fetch_state == BATTLE_FETCH_FAILED ? 3 : 0;
        b.icon = ICON_RETRY;
    }
}

static const float ARENA_TITLE_GAP = 4;  // points between the arena title, the meter's pill and a message

void battle_build_page(float bottom) {
    for (int id = 8; id <= 25; id++) buttons[id].state = 0;
    if (!tab_is_battle()) return;
    wheel_metrics();
    if (battle_wheel_focus == -1) {
        int row = -1;
        for (int n = 0; n < BATTLE_ARENA_COUNT; n++)
            if (battle_games[n].arena <= arena_level) row = n;
        float p = row < 0 ? 0 : battle_arena_wheel_position(row);
        if (battle_wheel_scroll >= 0) {
            scroll_set_range(battle_wheel_scroll, p, p, 0, 0);
            scroll_set_value(battle_wheel_scroll, 0, p);
        }
        battle_wheel_focus = row;
        battle_wheel_last_value = wheel_value();
    }
    // The slot grid: one row of eight in landscape, two rows of four in portrait.
    float w = screen_width > 0 ? screen_width : 1, h = screen_height > 0 ? screen_height : 1;
    float H = menu_view_height;
    int landscape = w > h;
    int per_row = landscape ? 8 : 4, rows = landscape ? 1 : 2;
    float Y = H * (h - bottom) / h;
    battle_slot_area_depth = 0.8f * Y;
    float f = landscape ? 0.45f : 0.6f;
    float E = 3.125f * per_row, step = E / (per_row - 1), F = 6.25f * rows;
    float M = ((H - Y - 0.8f * Y) * f - F) / 2;
    float row_step = landscape ? 0 : F;
    float first_z = Y - H / 2 + F + M;
    for (int k = 0; k < BATTLE_SLOT_COUNT; k++) {
        int r = k / per_row, i = k % per_row;
        battle_slot_positions[k][0] = i * step - E / 2;
        battle_slot_positions[k][1] = 0;
        battle_slot_positions[k][2] = first_z - r * row_step;
    }
    // The slot models.
    for (int k = 0; k < BATTLE_SLOT_COUNT; k++) {
        BattleSlot &s = battle_slots[k];
        if (s.entry < 0 || s.entry >= game_count || !menu_objects) continue;
        GameEntry &g = game_table[s.entry];
        g.listed = 0;
        if (g.thumb_slot < 0) thumb_request(s.entry);
        int row = s.game < 0 || s.game >= BATTLE_GAME_COUNT ? BATTLE_UNKNOWN : s.game;
        int n = new_model_object(row);
        if (n < 0) continue;
        place_model(n, row, battle_slot_positions[k], TURN, 2.5f * game_art[row].scale);
        g.scene_objects[0] = (int16_t)n;
    }
    // Countdown size and the slot buttons.
    float c = 0.5f * (battle_slot_positions[1][0] - battle_slot_positions[0][0]) * w / tab_width;
    battle_countdown_size = 17;
    slot_text_room = 2 * (c - 3.5f);
    float wide = font_text_width("24h 48m 48s", -1, 17);
    if (wide > slot_text_room && wide > 0) battle_countdown_size = 17 * slot_text_room / wide;
    float half = (c < 50 ? c : 50) - 3.5f;
    for (int k = 0; k < BATTLE_SLOT_COUNT; k++)
        slot_button(k, battle_slot_positions[k][0], battle_slot_positions[k][2], h, w, half, bottom);
    // The crown meter.
    int L = ui_layout.large_screen ? 1 : 0;
    Button &m = buttons[8];
    float bar_w = 200 * (1 + 0.25f * L), bar_h = L ? 34.0f : 26.0f;
    float cy = -(first_z + 6.25f) * h / H;
    // A message under the counter bar (offline, a failed fetch) reaching down over the meter: while
    // it shows the meter steps down below it (the column rests with its middle on the screen's).
    float message = menu_message_bottom();
    if (message > 0) cy = fmaxf(cy, message + ARENA_TITLE_GAP + bar_h / 2 - h / 2);
    float cx = 0;  // the tab's origin is the middle of its column, like the slots' x
    m.shape = 0;
    m.state = 3;
    m.depth = -90;
    m.colour = 6;
    m.text_halign = 1;
    m.text_valign = 1;
    m.icon = -1;
    m.alpha = 1;
    m.scale = 1;
    m.style = 2;
    m.rect[0] = cx - bar_w / 2;
    m.rect[2] = cx + bar_w / 2;
    m.rect[1] = cy - bar_h / 2;
    m.rect[3] = cy + bar_h / 2;
    m.anchor = tab_origins[MENU_TAB_BATTLE];
    battle_wheel_floor = first_z + 5;
    battle_update_crown_meter();
    // The arena cards and their shadowless twins.
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) {
        battle_arena_cards[n] = battle_arena_twins[n] = -1;
        int card = new_model_object(n);
        if (card < 0) continue;
        int twin = menu_new_scene_object();
        if (twin < 0) continue;
        menu_objects[twin] = menu_objects[card];
        menu_objects[twin].object_id = (int16_t)twin;
        menu_objects[twin].casts_shadow = 0;
        battle_arena_cards[n] = card;
        battle_arena_twins[n] = twin;
    }
    int column = tab_scroll_views[MENU_TAB_BATTLE];
    if (column >= 0) scroll_set_range(column, 0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The wheel tick

int battle_wheel_tick() {
    if (battle_wheel_scroll < 0) return 0;
    scroll_update(battle_wheel_scroll);
    float v = scroll_get_value(battle_wheel_scroll);
    int clicked = 0;
    float l = battle_wheel_last_value;
    if (v != l) {
        float u = unit();
        float p = battle_arena_wheel_position((int)lroundf(v / u));
        float e = 0.12f * u;
        if ((l < p - e && p - e <= v) || (l > p + e && p + e >= v)) {
            audio_play(SOUND_SCREENSHOT_DONE, 0.2f, 1);
            clicked = 1;
        }
        battle_wheel_last_value = v;
    }
    if (!menu_objects) return clicked;
    float a = clampf(0.5f * screen_aspect, 0.1f, 0.5f);
    float z0 = 0;
    const BattleSlot &s0 = battle_slots[0];
    if (s0.entry >= 0 && s0.entry < game_count && valid_object(game_table[s0.entry].scene_objects[0]))
        z0 = menu_objects[game_table[s0.entry].scene_objects[0]].position[2];
    float zw = z0 * a + (0.5f * menu_view_height - battle_slot_area_depth) * (1 - a);
    float theta = 0.1f * sinf(0.02f * tick_count) - (float)M_PI / 4;
    float q[4] = {0, sinf(theta / 2), 0, cosf(theta / 2)};
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) {
        int card = battle_arena_cards[n], twin = battle_arena_twins[n];
        if (!valid_object(card) || !valid_object(twin)) continue;
        float x = n * battle_wheel_spacing * battle_wheel_scale - battle_wheel_ratio * v;
        int shown = x >= -0.75f * tab_width && x <= tab_width && app_state < 68;
        menu_objects[card].role = shown ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
        menu_objects[twin].role = shown && arena_level >= battle_games[n].arena ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
        float k = game_art[n].scale * 8 * battle_wheel_scale;
        float sz = fmaxf(k / 2, k / (1 + 0.1f * fabsf(card_last_x[n])));
        card_last_x[n] = x;
        float anchor[3] = {x, 0, zw};
        place_model(card, n, anchor, q, sz);
        for (int i = 0; i < 3; i++) {
            float p = menu_objects[card].position[i] - 40 * menu_camera.forward[i];
            menu_objects[twin].position[i] = menu_objects[twin].start_position[i] = p;
            menu_objects[twin].scale[i] = sz;
        }
        memcpy(menu_objects[twin].rotation, q, sizeof q);
    }
    return clicked;
}

// ---------------------------------------------------------------------------------------------
// The crown meter

void battle_update_crown_meter() {
    float m = battle_meter_value;
    float value = m;
    int e = 0;
    if (battle_meter_start_tick != -1 && crowns != battle_crowns_at_start) {
        e = tick_count - battle_meter_start_tick;
        int N = (int)(fabs((double)battle_crowns_at_start - crowns) / 0.1);
        if (e == 1 || e == N) {
            buttons[8].anim_tick = 0;
            buttons[8].anim_dir = 1;
            buttons[8].anim_amp = 0.5f;
        } else if (e < N) {
            float t = (float)e / N;
            value = t * crowns + (1 - t) * battle_crowns_at_start;
        } else {
            battle_crowns_at_start = crowns;
            battle_meter_start_tick = -1;
            value = (float)crowns;
        }
        if (value != m && e % 3 == 0) audio_play(SOUND_SCREENSHOT_DONE, 0.2f, powf(2, (value - crowns) / 12));
    }
    battle_meter_value = value;
    float p;
    if (lroundf(value) < BATTLE_TOP_ARENA_CROWNS) {
        p = fmodf(value, 100);
        if (p < 0) p += 100;
    } else {
        p = value - 2400;
    }
    snprintf(meter_label, sizeof meter_label, "%i%%", (int)lroundf(p));
    buttons[8].label = meter_label;
    buttons[8].progress = clampf(0.01f * p, 0, 1);
}

// ---------------------------------------------------------------------------------------------
// Drawing the wheel

static void triangle(const float a[3], const float b[3], const float c[3], const float rgb[3], float alpha_a,
                     float alpha_b, float alpha_c) {
    const float alpha[3] = {alpha_a, alpha_b, alpha_c};
    render_triangle_faded(a, b, c, rgb, alpha);
}

static void draw_rays(int c) {
    int card = battle_arena_cards[c];
    if (!valid_object(card) || battle_wheel_fade <= 0) return;
    const ObjectInstance &o = menu_objects[card];
    const GameArt &art = game_art[c];
    float P[3];
    for (int i = 0; i < 3; i++)
        P[i] = o.position[i] + o.scale[0] * (art.ray[0] * menu_camera.right[i] + art.ray[1] * menu_camera.up[i]);
    float fy = menu_camera.forward[1];
    float depth = fabsf(fy) > 1e-6f ? -12 / fy : -12;
    float base = 0.0025f * tick_count;
    static const float WHITE[3] = {1, 1, 1};
    for (int i = 0; i < 8; i++) {
        float ends[2][3];
        for (int j = 0; j < 2; j++) {
            float a = base + i * (float)M_PI / 4 + (j ? 1 : -1) * (float)M_PI / 16;
            float *q = ends[j];
            q[0] = P[0] + 12 * cosf(a);
            q[1] = P[1];
            q[2] = P[2] + depth * sinf(a);
            float dz = q[2] - P[2];
            if (fabsf(dz) > 0.000001f) {
                float t = (battle_wheel_floor - P[2]) / dz;
                if (t >= 0 && t <= 1) {
                    for (int k = 0; k < 3; k++) q[k] = P[k] + t * (q[k] - P[k]);
                }
            }
        }
        triangle(P, ends[0], ends[1], WHITE, 0.25f * battle_wheel_fade, 0, 0);
    }
    glEnable(GL_BLEND);
    render_flush_textured(menu_view_projection);
    glDisable(GL_BLEND);
}

// A text of the page; left out while a dialog or message would show it half covered. The text of
// a button (a slot's line, the arena's title on its meter) fades at the bars as one with it, as a
// label does, and by its own lines where the button is not shown.
static void text(const char *s, float x, float y, float size, float alpha, int halign, int valign,
                 const Button *owner = nullptr) {
    static const float WHITE[3] = {1, 1, 1};
    float w = 0, h = 0;
    font_text_size(s, -1, size, &w, &h);
    float x0 = x - w * halign / 2, y0 = y - h * valign / 2;
    const float rect[4] = {x0, y0, x0 + w, y0 + h};
    if (button_under_dialog(rect)) return;
    if (owner) {
        const float *r = owner->screen_rect;
        alpha *= owner->state ? button_band_alpha(r[1], r[3]) : button_band_alpha(y0, y0 + h);
        if (alpha <= 0) return;
    }
    float p[3] = {x, y, -90};
    float ring[3];
    menu_ground_outline(ring);
    font_draw_outline(s, -1, halign, valign, 0, p, ring, size, fminf(1, 2 * alpha));
    font_draw_text(s, -1, 0, halign, valign, 0, p, WHITE, size, alpha);
}

// Whether every line of `lines` lies within a slot's width at `size`.
static bool lines_fit(const char *lines, float size) {
    for (const char *line = lines; *line;) {
        const char *end = strchr(line, '\n');
        int n = end ? (int)(end - line) : (int)strlen(line);
        if (font_text_width(line, n, size) > slot_text_room + 0.5f) return false;
        line += n + (end ? 1 : 0);
    }
    return true;
}

// A slot's text fitted to its slot's width, so that neighbouring texts never run together; where
// that would leave its letters too small to read, they stay legible (up to `size`) and its words
// go on lines of their own, when each word fits, or else the lines of `broken` (its one long word
// hyphenated), when they fit. Gives the size; `out` holds the lines.
static float fit_slot_text(const char *t, float size, float fitted, char *out, size_t capacity,
                           const char *broken = nullptr) {
    snprintf(out, capacity, "%s", t);
    float wide = font_text_width(t, -1, fitted);
    if (slot_text_room > 0 && wide > slot_text_room) fitted *= slot_text_room / wide;
    float legible = fminf(font_size_for_letter(LEGIBLE_LETTER), size);
    if (fitted >= legible || slot_text_room <= 0) return fitted;
    font_wrap_text(out, capacity, legible, slot_text_room);
    if (lines_fit(out, legible)) return legible;
    bool hyphenated = broken && lines_fit(broken, legible);
    snprintf(out, capacity, "%s", hyphenated ? broken : t);  // else the fitted line
    return hyphenated ? legible : fitted;
}

static void draw_slot_texts() {
    for (int k = 0; k < BATTLE_SLOT_COUNT; k++) {
        const BattleSlot &s = battle_slots[k];
        const char *t = nullptr, *broken = nullptr;
        int id = 9 + k;
        float size = 12, fitted = -1;  // fitted: the size it takes before it meets the slot's width
        if (slot_offline(s)) {
            t = "Offline";
        } else if (battle_slot_failed(k)) {
            t = "Failed";
        } else if (battle_fetch_state == BATTLE_FETCH_CLOCK || s.state == BATTLE_SEARCHING ||
                   s.state == BATTLE_SEARCH_FAILED) {
            t = "Connecting...";
            broken = "Connect-\ning...";
        } else if (s.state == BATTLE_READY || s.state == BATTLE_PLAYING) {
            t = s.opponent_score_text;
            size = 17;
        } else if (s.state == BATTLE_WAITING) {
            id = 17 + k;
            t = s.countdown_text;
            size = 17;
            fitted = battle_countdown_size;
        } else if (s.state == BATTLE_CONFIRM) {
            id = 17 + k;
            t = "Match Now?";
            size = 14;
        }
        if (!t || !t[0]) continue;
        char lines[64];
        size = fit_slot_text(t, size, fitted < 0 ? size : fitted, lines, sizeof lines, broken);
        int rows = 1;
        for (const char *c = lines; *c; c++) rows += *c == '\n';
        const Button &b = buttons[id];
        const float *a = b.anchor;
        float x0 = b.rect[0] + (a ? a[0] : 0), x1 = b.rect[2] + (a ? a[0] : 0);
        float y0 = b.rect[1] + (a ? a[1] : 0);
        // More lines rise from the one line's place.
        text(lines, 0.5f * (x0 + x1), y0 - 10.2f - 0.55f * size * (rows - 1), size, 0.75f, 1, 1, &b);
    }
}

static void draw_arena_texts(int c) {
    // The lines over the wheel: the arena game's name and counts under the gems counter, a fetch
    // message under the stars counter. The lowest of them over the meter bounds its title.
    float b = ui_layout.large_screen ? 20.0f : 16.0f;
    const Button &meter = buttons[8];
    float left = meter.screen_rect[0], right = meter.screen_rect[2];
    float above = fmaxf(menu_content_top(), menu_message_bottom());
    auto line = [&](const char *t, float x, float y, float size, float alpha, int halign) {
        text(t, x, y, size, alpha, halign, 0);
        float w = 0, h = 0;
        font_text_size(t, -1, size, &w, &h);
        float x0 = x - w * halign / 2;
        if (x0 < right && x0 + w > left) above = fmaxf(above, y + h);
    };
    if (arena_level >= battle_games[c].arena && battle_wheel_fade > 0) {
        const Button &counter = buttons[MB_GEMS];
        float x = counter.screen_rect[2], y = counter.screen_rect[3] + b;
        char name[128] = "", author[128] = "";
        for (int i = 0; i < game_count; i++) {
            if (strcmp(game_table[i].id, battle_games[c].id)) continue;
            snprintf(name, sizeof name, "%s", game_table[i].title);
            snprintf(author, sizeof author, "by %s", game_table[i].author);
            break;
        }
        if (name[0]) line(name, x, y, b, 0.8f * battle_wheel_fade, 2);
        if (author[3]) line(author, x, y + 1.1f * b, b, 0.8f * battle_wheel_fade, 2);
        if (arena_game_plays[c] >= 0) {
            char n[32];
            util_format_abbrev(arena_game_plays[c], n);
            line(util_format("%s Plays", n), x, y + 2.3f * b, b, 0.6f * battle_wheel_fade, 2);
            util_format_abbrev(arena_game_likes[c] < 0 ? 0 : arena_game_likes[c], n);
            line(util_format("%s Likes", n), x, y + 3.5f * b, b, 0.6f * battle_wheel_fade, 2);
        }
    }
    const Button &stars = buttons[MB_STARS];
    float x = stars.screen_rect[0], y = stars.screen_rect[3] + b;
    if (battle_fetch_state == BATTLE_FETCH_STOPPED) {
        line("Could not fetch challenges. Please update the app!", x, y, b, 0.8f, 0);
    } else if ((battle_fetch_state == BATTLE_FETCH_CLOCK || battle_fetch_state == BATTLE_FETCH_FAILED) &&
               battle_retry_tick - tick_count >= 60) {
        char d[32];
        util_format_duration((battle_retry_tick - tick_count) / 60, d);
        line(util_format("Offline? Retrying in %s...", d), x, y, b, 0.8f, 0);
    }
    // The arena title stands over the crown meter and counts with it, a gap above its pill (its
    // letters fill their line down to its foot); where the lines above leave less room it is
    // smaller.
    if (meter.state) {
        int arena = quest_arena_of((int)battle_meter_value) + 1;
        const char *title = util_format("Arena %i", arena);
        float foot = meter.screen_rect[1] - ARENA_TITLE_GAP, w = 0, h = 0, size = 32;
        font_text_size(title, -1, size, &w, &h);
        float room = foot - above - ARENA_TITLE_GAP;
        if (h > room && room >= 0.6f * h) {
            size *= room / h;
        } else if (h > room && menu_message_bottom() > meter.screen_rect[1] + 6.4f - h) {
            // A message leaves no room above the pill, nor on its edge: the title stands left of
            // it on its line, as large as fits between it and the screen's edge (the wheel's
            // width, past the bars' column).
            // Its line no taller than the pill, it goes under the message only with the pill.
            float x = left - 2 * ARENA_TITLE_GAP, room_w = x - 2 * ARENA_TITLE_GAP;
            float pill = meter.screen_rect[3] - meter.screen_rect[1];
            if (w > room_w && room_w > 0) size *= room_w / w, h *= room_w / w;
            if (h > pill) size *= pill / h;
            text(title, x, 0.5f * (meter.screen_rect[1] + meter.screen_rect[3]), size, 0.5f, 2, 1, &meter);
            return;
        } else if (h > room) {
            // Too little room to read it smaller: it keeps its size, its foot on the pill's edge.
            foot = meter.screen_rect[1] + 6.4f;
        }
        text(title, 0.5f * (left + right), foot, size, 0.5f, 1, 2, &meter);
    }
}

static void draw_hulls();

int battle_wheel_centre() {
    return clamp_arena((int)lroundf(battle_wheel_ratio * wheel_value() / (battle_wheel_spacing * battle_wheel_scale)));
}

void battle_draw_arena_wheel() {
    float v = wheel_value();
    int c = battle_wheel_centre();
    if (c != battle_wheel_target) {
        battle_wheel_target = c;
        battle_unlock_arena_game();
    }
    battle_wheel_fade = fmaxf(1 - 0.01f * fabsf(v - battle_arena_wheel_position(c)), 0);
    draw_rays(c);
    draw_hulls();
    draw_slot_texts();
    draw_arena_texts(c);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    render_flush_textured(screen_matrix);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------------------------
// The versus card

void battle_draw_versus(float alpha, float X, float Y, float d, float k, float theta, float g, float h, float border,
                        float strip, float shadow) {
    BattleSlot *s = quest_battle_slot();
    if (!s) return;
    float mine[3], theirs[3];
    palette_colour(27, 5, mine);
    palette_colour(14, 5, theirs);
    int won = s->result == 2;
    render_mark();
    render_rect_white(-g - border, -h - border, g + border, h + strip, d, shadow);
    if (won) render_rect(mine, -g, -h, 0, h, d, alpha);
    else render_rect(theirs, 0, -h, g, h, d, alpha);
    render_transform_since_mark(k, theta, X, Y);
    // Rays spin about the card's centre, neither scaled nor turned with it.
    static const float WHITE[3] = {1, 1, 1};
    for (int i = 0; i < 8; i++) {
        float a = i * 2 * (float)M_PI / 8 + 0.005f * tick_count, cs = cosf(a), sn = sinf(a);
        float c[3] = {X, Y, -98};
        float p[2][3];
        for (int j = 0; j < 2; j++) {
            float x = (j ? 0.25f : -0.25f) * g, y = -1.2f * h;
            p[j][0] = X + x * cs - y * sn;
            p[j][1] = Y + x * sn + y * cs;
            p[j][2] = -98;
        }
        triangle(c, p[1], p[0], WHITE, alpha, 0, 0);
    }
    render_mark();
    if (won) render_rect(theirs, 0, -h, g, h, d, alpha);
    else render_rect(mine, -g, -h, 0, h, d, alpha);
    render_quad(WHITE, 0, -0.2f * h, -0.2f * g, -0.1f * h, -0.05f * g, -0.3f * h, 0.2f * g, -0.4f * h, d, alpha);
    render_quad(WHITE, 0, 0.5f * h, -0.15f * g, 0.55f * h, 0, 0.3f * h, 0.2f * g, 0.25f * h, d, alpha);
    if (!s->own_score_text[0]) {
        int row = s->game < 0 || s->game >= BATTLE_GAME_COUNT ? BATTLE_UNKNOWN : s->game;
        leaderboard_format_score(battle_games[row].score_kind, s->own_score_text, battle_games[row].one_decimal,
                                 level_score);
    }
    float o = 0.12f * g;
    // White on each half's deep colour, ringed in a deeper shade of it: they read on the half and
    // on the white rays that cross the winner's.
    float rings[2][3];
    for (int c = 0; c < 3; c++) rings[0][c] = 0.38f * mine[c], rings[1][c] = 0.38f * theirs[c];
    auto ringed = [&](const char *text, int half, float *pos, float size) {
        font_draw_outline(text, -1, 1, 1, 0, pos, rings[half], size, alpha);
        font_draw_text(text, -1, 0, 1, 1, 0, pos, WHITE, size, alpha);
    };
    // On a small card the scores and names keep legible letters, the names cut to their halves.
    float figures = fmaxf(o, font_size_for_figure(LEGIBLE_LETTER));
    float pos[3] = {-0.5f * g, 0.6f * figures, d};
    font_select(1);
    ringed(s->own_score_text, 0, pos, figures);
    pos[0] = 0.5f * g;
    ringed(s->opponent_score_text, 1, pos, figures);
    font_select(0);
    char names[2][48];
    snprintf(names[0], sizeof names[0], "%s", nickname && nickname[0] ? nickname : "You");
    snprintf(names[1], sizeof names[1], "%s", s->opponent);
    float size = strlen(names[0]) > 12 || strlen(names[1]) > 12 ? 0.1f * g : o;
    float legible = font_size_for_letter(LEGIBLE_LETTER);
    if (size < legible) {
        size = legible;
        for (char *name : names) font_cut_line(name, sizeof names[0], size, 0.9f * g);
    }
    pos[0] = -0.5f * g;
    pos[1] = -0.6f * fmaxf(o, size);
    ringed(names[0], 0, pos, size);
    pos[0] = 0.5f * g;
    ringed(names[1], 1, pos, size);
    card_draw_tip_text(d, h, strip, alpha);
    render_transform_since_mark(k, theta, X, Y);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
    glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------------------------
// The card outlines

static bool voxel_filled(const uint8_t faces[6][512], int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x > 7 || y > 7 || z > 7) return false;
    int i = x + 8 * y + 64 * z;
    for (int f = 0; f < 6; f++)
        if (faces[f][i]) return true;
    return false;
}

static int16_t hull_unit(float v) {
    float r = roundf(v);
    return (int16_t)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// Each direction's exposed faces, slice by slice, merged into rectangles that are then pushed
// out along their normal and widened by the margin so that neighbouring faces close up.
int battle_hull_quads(const uint8_t faces[6][512], const float centre[3], int margin, int16_t *out, int capacity) {
    int written = 0;
    for (int d = 0; d < 6; d++) {
        int a = d / 2, sign = d % 2 ? -1 : 1;
        int ua = (a + 1) % 3, va = (a + 2) % 3;
        for (int k = 0; k < 8; k++) {
            bool mask[8][8];
            for (int u = 0; u < 8; u++)
                for (int v = 0; v < 8; v++) {
                    int p[3], q[3];
                    p[a] = k, p[ua] = u, p[va] = v;
                    memcpy(q, p, sizeof q);
                    q[a] += sign;
                    mask[u][v] = voxel_filled(faces, p[0], p[1], p[2]) && !voxel_filled(faces, q[0], q[1], q[2]);
                }
            for (int u = 0; u < 8; u++)
                for (int v = 0; v < 8; v++) {
                    if (!mask[u][v]) continue;
                    int u1 = u + 1, v1 = v + 1;
                    while (u1 < 8 && mask[u1][v]) u1++;
                    for (; v1 < 8; v1++) {
                        bool row = true;
                        for (int i = u; i < u1; i++) row = row && mask[i][v1];
                        if (!row) break;
                    }
                    for (int i = u; i < u1; i++)
                        for (int j = v; j < v1; j++) mask[i][j] = false;
                    if (written + 12 > capacity) return written;
                    // Corners in voxels, then in 1/800 of a cell about the centre.
                    float plane = (float)(sign > 0 ? k + 1 : k) * 100 + sign * margin;
                    float us[4] = {(float)u, (float)u1, (float)u1, (float)u}, vs[4] = {(float)v, (float)v, (float)v1, (float)v1};
                    for (int c = 0; c < 4; c++) {
                        float corner[3];
                        corner[a] = plane;
                        corner[ua] = us[c] * 100 + (c == 0 || c == 3 ? -margin : margin);
                        corner[va] = vs[c] * 100 + (c < 2 ? -margin : margin);
                        for (int i = 0; i < 3; i++) out[written++] = hull_unit(corner[i] - centre[i] * 800);
                    }
                }
        }
    }
    return written;
}


// The outlines of the arena models, from the template game while its block types are loaded.
static void make_hulls(int rows) {
    hull_outer.clear();
    hull_inner.clear();
    std::vector<int16_t> buffer(6 * 8 * 8 * 8 * 12);
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) {
        battle_hull_start[n] = (int)hull_outer.size();
        battle_hull_count[n] = 0;
        if (n >= rows) continue;
        const ObjectInstance &o = object_table.objects[n];
        if (o.type_id < 0 || o.type_id >= BLOCK_TYPE_SLOTS) continue;
        const BlockType &level = block_types[o.type_id];
        if (!level.grid) continue;
        int cell[3];
        for (int i = 0; i < 3; i++) cell[i] = (int)floorf(o.position[i] + o.bounds_min[i] + 0.001f);
        if (cell[0] < 0 || cell[1] < 0 || cell[2] < 0 || cell[0] >= level.grid_size[0] ||
            cell[1] >= level.grid_size[1] || cell[2] >= level.grid_size[2])
            continue;
        int id = level.grid[cell[0] + level.grid_size[0] * (cell[1] + level.grid_size[1] * cell[2])];
        if (id <= 0 || id >= BLOCK_TYPE_SLOTS || !block_types[id].model) continue;
        // The model's voxels about the object's centre, in cells.
        float centre[3];
        for (int i = 0; i < 3; i++) centre[i] = o.position[i] - cell[i];
        const uint8_t(*faces)[512] = block_types[id].model->faces;
        int outer = battle_hull_quads(faces, centre, HULL_MARGIN, buffer.data(), (int)buffer.size());
        hull_outer.insert(hull_outer.end(), buffer.begin(), buffer.begin() + outer);
        int inner = battle_hull_quads(faces, centre, HULL_MARGIN - HULL_INSET, buffer.data(), (int)buffer.size());
        hull_inner.insert(hull_inner.end(), buffer.begin(), buffer.begin() + inner);
        battle_hull_count[n] = outer;
    }
}

// The outlines stand between the card and its twin (40 nearer the eye): a locked arena's card
// shows as a black shape in a white rim, an unlocked arena's twin in front of both.
static const float HULL_DEPTH = 30;

static void draw_hulls() {
    if (!tab_is_battle() || hull_outer.size() != hull_inner.size()) return;
    static const float WHITE[3] = {1, 1, 1}, BLACK[3] = {0, 0, 0};
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) {
        int card = battle_arena_cards[n];
        if (!valid_object(card) || menu_objects[card].role != OBJECT_ROLE_LEVEL || battle_hull_count[n] < 12) continue;
        const ObjectInstance &o = menu_objects[card];
        float s = o.scale[0];
        for (int list = 0; list < 2; list++) {
            const int16_t *values = (list ? hull_inner.data() : hull_outer.data()) + battle_hull_start[n];
            float push = list ? s - HULL_DEPTH : 3 * s - HULL_DEPTH;
            const float *rgb = list ? BLACK : WHITE;
            float base[3];
            for (int i = 0; i < 3; i++) base[i] = o.position[i] + push * menu_camera.forward[i];
            for (int q = 0; q + 12 <= battle_hull_count[n]; q += 12) {
                float corner[4][3];
                for (int c = 0; c < 4; c++) {
                    float local[3] = {(float)values[q + 3 * c], (float)values[q + 3 * c + 1], (float)values[q + 3 * c + 2]};
                    float turned[3];
                    menu_quat_rotate(o.rotation, local, turned);
                    for (int i = 0; i < 3; i++) corner[c][i] = base[i] + turned[i] * s / 800;
                }
                float v[18];
                const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
                for (int t = 0; t < 2; t++) {
                    for (int j = 0; j < 3; j++) {
                        memcpy(v + 6 * j, corner[tri[t][j]], sizeof corner[0]);
                        memcpy(v + 6 * j + 3, rgb, 3 * sizeof(float));
                    }
                    batch_triangle(colour_batch, v);
                }
            }
        }
    }
    render_flush_colour(menu_view_projection);
}

// ---------------------------------------------------------------------------------------------
// The battle game models

void battle_load_templates() {
    if (!menu_objects) return;
    const char *path = library_game_path(GAME_KIND_FIGHT, "fight");
    atlas_packing_enabled = 0;
    int loaded = path && session_load_game(path, 0) == 0;
    atlas_packing_enabled = 1;
    if (!loaded) return;
    int n = object_table.count < BATTLE_GAME_COUNT ? object_table.count : BATTLE_GAME_COUNT;
    make_hulls(n);
    for (int i = 0; i < n; i++) {
        int slot = MENU_SCENE_LOADED + i;
        ObjectInstance *src = &object_table.objects[i];
        Mesh *mesh = &object_table.meshes[src->mesh_slot];
        menu_objects[slot] = *src;
        menu_objects[slot].object_id = (int16_t)slot;
        menu_objects[slot].mesh_slot = (int16_t)slot;
        menu_objects[slot].role = OBJECT_ROLE_OTHER;
        blockmesh_free_mesh(&menu_object_meshes[slot]);
        menu_object_meshes[slot] = *mesh;
        blockmesh_init_mesh(mesh);
    }
    session_close_game();
}
