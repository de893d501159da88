// One menu frame on top of the lit scene: the ground, the tab's own 3D content, the boxes and
// tiles, the button groups, the detail backdrop and cards, the bands, the tab hints, the dialogs,
// the keyboard and the confetti.
#include <GLES2/gl2.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/backdrop.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "world/db.h"
#include "world/object.h"

const uint8_t menu_tab_families[MENU_TAB_COUNT] = {5, 26, 2, 29, 5};
uint8_t menu_press_flags[7];
// menu_credits is made from assets/menu/credits.txt.

static float card_fade;

static const float WHITE[3] = {1, 1, 1};

// ---------------------------------------------------------------------------------------------
// Ground

void menu_add_quad(float xa, float za, float xb, float zb, float ua, float va, float ub, float vb, float light) {
    const float v[6][9] = {
        {xb, 0, za, 0, 1, 0, ub, va, light}, {xa, 0, za, 0, 1, 0, ua, va, light},
        {xa, 0, zb, 0, 1, 0, ua, vb, light}, {xb, 0, za, 0, 1, 0, ub, va, light},
        {xa, 0, zb, 0, 1, 0, ua, vb, light}, {xb, 0, zb, 0, 1, 0, ub, vb, light},
    };
    batch_triangle(mesh_builder, &v[0][0]);
    batch_triangle(mesh_builder, &v[3][0]);
}

// The ground plane point under a screen point (x, y in clip space).
void menu_unproject_ground(float cx, float cy, float out[3]) {
    const float *m = menu_camera.inverse_view_projection;
    float a[4], b[4];
    for (int i = 0; i < 4; i++) {
        a[i] = m[i] * cx + m[4 + i] * cy + m[8 + i] * -1 + m[12 + i];
        b[i] = m[i] * cx + m[4 + i] * cy + m[8 + i] * 1 + m[12 + i];
    }
    for (int i = 0; i < 3; i++) {
        a[i] /= a[3] != 0 ? a[3] : 1;
        b[i] /= b[3] != 0 ? b[3] : 1;
    }
    float t = b[1] != a[1] ? a[1] / (a[1] - b[1]) : 0;
    for (int i = 0; i < 3; i++) out[i] = a[i] + (b[i] - a[i]) * t;
}

static const float V_TOP = 0.99243164f, V_BOTTOM = 0.99291992f;

static void draw_ground() {
    int f = menu_tab_families[current_tab];
    float ua = (20 * f + 4) / 2048.0f, ub = (20 * f + 5) / 2048.0f;
    float tl[3], tr[3], bl[3], br[3];
    menu_unproject_ground(-1, 1, tl);
    menu_unproject_ground(1, 1, tr);
    menu_unproject_ground(-1, -1, bl);
    menu_unproject_ground(1, -1, br);
    float x0 = fminf(fminf(tl[0], bl[0]), fminf(tr[0], br[0])) - 1;
    float x1 = fmaxf(fmaxf(tl[0], bl[0]), fmaxf(tr[0], br[0])) + 1;
    float top = fmaxf(tl[2], tr[2]) + 1, bottom = fminf(bl[2], br[2]) - 1;
    if (current_tab == MENU_TAB_YOU || current_tab == MENU_TAB_BATTLE) {
        float y;
        if (current_tab == MENU_TAB_BATTLE) {
            const Button &b = buttons[8];
            y = (b.screen_rect[1] + b.screen_rect[3]) * 0.5f;
        } else {
            y = tab_origins[MENU_TAB_YOU][1] + menu_you_top_section() + 30;
        }
        float z0 = menu_camera.target[2] + (0.5f * screen_height - y) * menu_view_height / screen_height;
        float v_mid = V_TOP + (top - z0) / menu_view_height / 2048.0f;
        if (v_mid > V_BOTTOM) v_mid = V_BOTTOM;
        menu_add_quad(x0, top, x1, z0 + 0.1f, ua, V_TOP, ub, v_mid, 0.8f);
        menu_add_quad(x0, z0 + 0.1f, x1, z0 - 0.1f, ua, v_mid, ub, v_mid, 2.0f);
        menu_add_quad(x0, z0 - 0.1f, x1, bottom, ua, v_mid, ub, V_BOTTOM, 1.0f);
    } else {
        menu_add_quad(x0, top, x1, bottom, ua, V_TOP, ub, V_BOTTOM, 1.0f);
    }
    render_begin_lit(menu_camera.light_dir, 1e9f, 1e9f);
    render_flush_lit(mesh_builder.data, &mesh_builder.count, menu_camera.light_dir, menu_view_projection,
                     menu_camera.shadow_matrix, 1e9f, 1e9f);
    render_end_lit();
}

// ---------------------------------------------------------------------------------------------
// The You tab's progress card

int menu_card_lines(char lines[][48], int max) {
    int n = 0;
    auto add = [&](const char *text) {
        if (n < max) snprintf(lines[n++], 48, "%s", text);
    };
    char buffer[48];
    snprintf(buffer, sizeof buffer, " %i ", quest_player_score());
    add(buffer);
    add("Blorscore");
    add("Your Progress");
    int values[6] = {stars < 0 ? 0 : stars, crowns < 0 ? 0 : crowns, daily_counters.total_challenges,
                     daily_counters.total_full_days, menu_battles_played(), menu_battles_won()};
    static const char *const formats[6] = {"Stars: %i", "Crowns: %i", "Daily Challenges: %i",
                                           "Hard Challenges: %i", "Battles Played: %i", "Battles Won: %i"};
    for (int i = 0; i < 6; i++) {
        snprintf(buffer, sizeof buffer, formats[i], values[i]);
        add(buffer);
    }
    return n;
}

int menu_battles_played() { return db_to_int(db_get_number(progress_db, "bpc", 0)); }
int menu_battles_won() { return db_to_int(db_get_number(progress_db, "bwc", 0)); }

static float score_size(int score) { return score < 10000 ? 4.0f : score < 1000000 ? 3.0f : 2.5f; }

// Places a text at position u along the card: the first part lies on figure 1, the second on
// figure 2, each read from its far end towards the camera.
static void card_text(const char *text, float u, float size, float alpha) {
    if (u < 0 || u >= 2) return;
    int figure = u < 1 ? 1 : 2;
    if (figure >= menu_object_count) return;
    const ObjectInstance *o = &menu_objects[figure];
    float local = u - (figure - 1);
    float p[3] = {0, 0.52f, 2.6f - 5.2f * local};
    float world[3];
    menu_quat_rotate(o->rotation, p, world);
    for (int i = 0; i < 3; i++) world[i] = world[i] * o->scale[0] + o->position[i];
    float flat[4];
    menu_quat_axis_angle(1, 0, 0, -(float)M_PI / 2, flat);
    float q[4];
    menu_quat_mul(o->rotation, flat, q);
    const float zero[3] = {0, 0, 0};
    font_draw_text_3d(text, -1, 0, 1, 1, zero, world, q, size * 0.25f, alpha, WHITE);
}

static void card_corner_colour(float x, float z, float figure_factor, float out[3]) {
    float f = fminf(16 * menu_fade, 1) * figure_factor;
    float p = 0.01f * tick_count + 2 * x + 5 * fabsf(z);
    out[0] = f * (0.5f * (sinf(p) + 1) + 0.2f);
    out[1] = f * 0.5f * (sinf(p + (float)M_PI / 2) + 1);
    out[2] = f * (0.5f * (sinf(p + (float)M_PI) + 1) + 0.3f);
}

static void draw_card_panel(int figure, float factor) {
    if (figure >= menu_object_count) return;
    const ObjectInstance *o = &menu_objects[figure];
    float corners[4][2] = {{-2.2f, -2.6f}, {2.2f, -2.6f}, {2.2f, 2.6f}, {-2.2f, 2.6f}};
    float world[4][3], rgb[4][3];
    for (int k = 0; k < 4; k++) {
        float p[3] = {corners[k][0], 0.52f, corners[k][1]};
        menu_quat_rotate(o->rotation, p, world[k]);
        for (int i = 0; i < 3; i++) world[k][i] = world[k][i] * o->scale[0] + o->position[i];
        card_corner_colour(corners[k][0], corners[k][1], factor, rgb[k]);
    }
    const float u = 0.984f, v = 0.953f;
    int order[6] = {0, 1, 2, 0, 2, 3};
    float tri[27];
    for (int t = 0; t < 2; t++) {
        for (int k = 0; k < 3; k++) {
            int c = order[t * 3 + k];
            float *out = tri + k * 9;
            out[0] = world[c][0];
            out[1] = world[c][1];
            out[2] = world[c][2];
            out[3] = u;
            out[4] = v;
            out[5] = rgb[c][0];
            out[6] = rgb[c][1];
            out[7] = rgb[c][2];
            out[8] = 0.6f * card_fade;
        }
        batch_triangle(textured_batch, tri);
    }
}

static void draw_progress_card() {
    menu_draw_showcase();
    if (menu_object_count < 3 || menu_objects[1].role != OBJECT_ROLE_LEVEL) {
        card_fade = 0;
        return;
    }
    card_fade = fminf(card_fade + 0.05f, 1);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    draw_card_panel(1, 1);
    draw_card_panel(2, fmaxf(0.5f, tween_value(menu_figures_tween)));
    char lines[9][48];
    int n = menu_card_lines(lines, 9);
    float roll = 0;
    if (app_state == APP_STATE_HIDE_UI && (hide_ui_mode == 2 || hide_ui_mode == 3))
        roll = (1 - menu_fade) * hide_ui_ticks * 0.002f;
    float u = roll;
    int score = quest_player_score();
    float size = score_size(score);
    size += (2 - size) * (1 - menu_fade);
    card_text(lines[0], u, size, card_fade);
    u += 0.08f * 1.5f;
    card_text(lines[1], u, 1, card_fade);
    float r = menu_fade >= 1 ? 1 : menu_fade;
    u = roll + 0.4f * r + 0.6f * (1 - r);
    for (int i = 2; i < n; i++) {
        card_text(lines[i], u, i == 2 ? 1.5f : 1, card_fade);
        u += 0.08f * (i == 2 ? 2 : 1);
    }
    u += 0.3f;
    for (const MenuCredit &c : menu_credits) {
        if (u >= 0 && u < 2) {
            float local = u - floorf(u);
            float alpha = fminf(local / 0.1f, 1) * card_fade;
            card_text(c.text, u, c.scale, alpha);
        }
        u += c.gap * 0.08f;
    }
    render_flush_textured(menu_view_projection);
    glDepthMask(GL_TRUE);
}

// ---------------------------------------------------------------------------------------------
// Detail backdrop, bands and hints

static void draw_detail_backdrop() {
    float a = menu_detail_open_value();
    float y = menu_detail_line_y();
    const float white[4] = {1, 1, 1, a}, shade[4] = {0.3f, 0.3f, 0.5f, a};
    // The batch flushes with whatever texture is bound: the menu's blurred copy, not the atlas.
    if (!backdrop_textures[1]) return;
    glBindTexture(GL_TEXTURE_2D, backdrop_textures[1]);
    backdrop_draw_tinted(0, y, white, white, -90);
    backdrop_draw_tinted(y, y + 200, white, shade, -90);
    backdrop_draw_tinted(y + 200, screen_height, shade, shade, -90);
    render_flush_textured_blurred(screen_matrix);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
}

static void draw_bands() {
    int f = menu_tab_families[current_tab];
    float top_rgb[3], bottom_rgb[3];
    palette_colour(f > 0 ? f - 1 : 0, 4, top_rgb);
    palette_colour(f, 4, bottom_rgb);
    float s = 0.7f * menu_detail_slide_value();
    const float dark[3] = {0, 0, 0.25f};
    for (int i = 0; i < 3; i++) bottom_rgb[i] = bottom_rgb[i] * (1 - s) + dark[i] * s;
    float top_end = buttons[MB_GEMS].screen_rect[3];
    float top4[4] = {top_rgb[0], top_rgb[1], top_rgb[2], 0.75f * menu_fade};
    float top4b[4] = {top_rgb[0], top_rgb[1], top_rgb[2], 0};
    const float u = 0.984f * 2048, v = 0.953f * 2048;
    render_textured_rect(0, 0, screen_width, top_end, -90, u, v, u, v, top4, top4b);
    float bar_top = fmaxf(tab_bar_origin[1], detail_toolbar_origin[1]);
    float b4[4] = {bottom_rgb[0], bottom_rgb[1], bottom_rgb[2], 0};
    float b4b[4] = {bottom_rgb[0], bottom_rgb[1], bottom_rgb[2], menu_fade};
    render_textured_rect(0, bar_top, screen_width, screen_height, -90, u, v, u, v, b4, b4b);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
}

static void draw_hint(float *value, int button, int shown, const char *first, const char *second) {
    float target = current_tab == MENU_TAB_QUEST ? 1 : 0.01f;
    if (*value <= 0) return;
    *value += (target - *value) * 0.2f;
    if (!shown) return;
    const Button &b = buttons[button];
    float x = (b.screen_rect[0] + b.screen_rect[2]) * 0.5f;
    float y = b.screen_rect[1] - 13 * (2.25f * *value - 1.5f) + 2 * sinf(0.10471976f * tick_count + (float)M_PI);
    render_panel(6, 0, 0, 0, x - 55, y - 13, x + 55, y + 26, -90, 1);
    char text[40];
    snprintf(text, sizeof text, "%s \x17 %s", first, second);
    const float grey[3] = {173 / 255.0f, 189 / 255.0f, 209 / 255.0f};
    const float pos[3] = {x, y, -90.01f};
    font_draw_text(text, -1, 0, 1, 1, 0, pos, grey, 12, 1);
}

static void draw_tab_hints() {
    draw_hint(&battle_hint_value, menu_tab_button(MENU_TAB_BATTLE), crowns <= 0, "Try", "Battle!");
    draw_hint(&arcade_hint_value, menu_tab_button(MENU_TAB_ARCADE), 1, "Arcade", "open!");
    if (arcade_hint_value > 0) buttons[menu_tab_button(MENU_TAB_ARCADE)].colour = 20;
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
}

// ---------------------------------------------------------------------------------------------
// The frame

void menu_draw(int with_ui) {
    memset(menu_press_flags, 0, sizeof menu_press_flags);
    draw_ground();
    switch (current_tab) {
    case MENU_TAB_YOU: draw_progress_card(); break;
    case MENU_TAB_QUEST: worldmap_draw_islands(); break;
    case MENU_TAB_BATTLE: battle_draw_arena_wheel(); break;
    case MENU_TAB_ARCADE: daily_draw_strip(); break;
    default: break;
    }
    glDisable(GL_BLEND);
    menu_draw_box_pictures();
    menu_draw_box_labels();
    glDisable(GL_DEPTH_TEST);
    button_draw_group(0);
    int open = selected_game >= 0;
    if (open && menu_detail_open_value() > 0) draw_detail_backdrop();
    glEnable(GL_DEPTH_TEST);
    if (open) menu_draw_level_tiles();
    glDisable(GL_DEPTH_TEST);
    reward_draw_challenges();
    if (open) menu_detail_draw_cards();
    if (current_tab == MENU_TAB_QUEST) worldmap_draw_fog();
    if (with_ui) draw_bands();
    draw_tab_hints();
    if (with_ui) {
        button_draw_group(1);
        overlay_draw();
        button_draw_group(2);
    }
    keyboard_draw();
    glEnable(GL_DEPTH_TEST);
    confetti_update();
    confetti_draw(menu_camera.eye, menu_camera.right, menu_camera.up, menu_camera.forward, menu_view_projection,
                  menu_camera.ortho_half);
}
