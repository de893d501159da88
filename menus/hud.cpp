/*
 * Draws the in-play overlay each frame: the photo-mode frame and letterbox, the corner buttons,
 * the score and coin counters, a progress bar against the personal best or a battle opponent, and
 * a level-title banner that slides in and out over the first 160 play ticks. hud_draw is the entry
 * point. It moves the shared fade hud_alpha before the other pieces read it. The score and coin
 * code records its screen rectangles in column_rects, and the banner drawn after it moves clear of
 * them; the rectangles are cleared each frame before that. Batched drawing is flushed with
 * blending on after the photo pass and again after the main pass.
 */
#include "menus/hud.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "engine/util.h"
#include "menus/card.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/hints.h"
#include "online/leaderboard.h"
#include "runtime/script/controls.h"
#include "world/library.h"

// Fade level of the overlay, from 0 to 1. It moves by 0.2 per hud_draw call, so a full fade takes
// five frames, and most sizes and alphas here are scaled by it.
float hud_alpha;
// Set once the title banner has run its 160 ticks; until then the progress bar is held back.
uint8_t hud_title_done;
// The level title, fetched once while hud_title_length is 0; snprintf cuts it to 27 characters.
char hud_title[28];
int hud_title_length;

static const float PI = 3.14159265f;
// What the top-right column (score, coins) drew this frame, for the title banner to keep clear of.
static float column_rects[2][4];
static int column_count;

static void column_add(float x0, float y0, float x1, float y1) {
    // At most two rectangles are kept, the score's then the coins'; further calls are dropped.
    if (column_count >= 2) return;
    float *r = column_rects[column_count++];
    r[0] = x0, r[1] = y0, r[2] = x1, r[3] = y1;
}
static const float WHITE[3] = {1, 1, 1};
// The progress line's grey on the bar's white, where the fill has not reached under it.
static const float GREY[3] = {0.4f, 0.4f, 0.4f};

// At or under the best, the fill is the plain ratio. Past it, the percentage is rounded half away
// from zero and the fill shows only the part past the last whole hundred. Example: v 130.4 and
// best 100 give p 130, "30% improvement!" and fill 0.30, while v 200 gives fill 0.
static void personal_best(float v, float best, HudProgress *out) {
    float f = v / best;
    if (v <= best) {
        snprintf(out->label, sizeof out->label, "Beat personal best!");
        out->fill = f;
        return;
    }
    double scaled = (double)f * 100;
    long p = scaled < 0 ? -(long)floor(-scaled + 0.5) : (long)floor(scaled + 0.5);
    snprintf(out->label, sizeof out->label, "%li%% improvement!", p - 100);
    out->fill = (float)(p % 100) * 0.01f;
}

// Example with m 50 and o 150: v 30 gives r 0.6 and "Warming Up"; v 100 gives f 0.5 and "Beat
// <nick>!"; v 175 reaches f 1.25 and, with a best above 0, switches to the personal-best label.
void hud_progress(float v, float best, int score_text_empty, int battle, float o, float m, const char *nick,
                  HudProgress *out) {
    out->label[0] = 0;
    out->fill = 0;
    if (!battle) {
        personal_best(v, best, out);
        return;
    }
    // An opponent's score of 0 (or a minimum at or above it) leaves no span to measure: the fill
    // is then whole once the score reaches the opponent's, else empty.
    float f;
    if (m < o) f = (v - m) / (o - m);
    else if (o != 0) f = v / o;
    else f = v >= o ? 1 : 0;
    bool beaten = v >= o || score_text_empty;
    // A win by a quarter of the span or more changes the bar to the personal-best measure.
    if (beaten && f >= 1.25f && best > 0) {
        personal_best(v, best, out);
        return;
    }
    // r measures the score against m alone; below 1, the score has not yet reached m.
    float r = m != 0 ? v / m : (v >= m ? 1 : 0);
    if (beaten) {
        snprintf(out->label, sizeof out->label, "Complete!");
        out->fill = f;
    } else if (r < 1) {
        snprintf(out->label, sizeof out->label, "Warming Up");
        out->fill = r;
    } else {
        snprintf(out->label, sizeof out->label, "Beat %s!", nick ? nick : "");
        out->fill = f;
    }
}

static const GameEntry *open_game() {
    // Null when no game is selected or the index is out of range; callers then take the non-fight
    // path.
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}

// Blending is on only for this flush and is left off after it.
void hud_flush_blended() {
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
    glDisable(GL_BLEND);
}

static void draw_photo_corners() {
    if (!photo_mode) return;
    float ax = ui_layout.corner_right_x, ay = ui_layout.corner_right_y;
    // In the camera state, the icons stay full size while the level runs instead of fading with
    // the overlay.
    float s = !level_finished && app_state == APP_STATE_PLAY_CAMERA ? 20 : 20 * hud_alpha;
    render_icon(button_corner_held(1) ? 615 : 614, WHITE, ax - 20, ay + 20, -99, s, s, 1);
    if (app_state == APP_STATE_PLAY_CAMERA) {
        render_icon_large(button_corner_held(0) ? 726 : 724, ui_layout.corner_left_x + 20,
                          ui_layout.corner_left_y + 20, -99, s, 1);
        float W = screen_width, H = screen_height;
        float rgb[3];
        memcpy(rgb, palette_colours[34 * 8 + 70 % 34], sizeof rgb);
        float a = 0.8f * session_photo_ease();
        // The screen outside the centred square is darkened. On a 1080 by 1920 portrait screen, b
        // is 420, giving strips 420 tall at the top and bottom.
        if (H > W) {
            float b = (H - W) / 2;
            render_rect(rgb, 0, 0, W, b, -99, a);
            render_rect(rgb, 0, H - b, W, H, -99, a);
        } else {
            float b = (W - H) / 2;
            render_rect(rgb, 0, 0, b, H, -99, a);
            render_rect(rgb, W - b, 0, W, H, -99, a);
        }
    }
    // Depth testing is turned off so these quads at depth -99 are not hidden by the scene; it is
    // not turned back on here.
    glDisable(GL_DEPTH_TEST);
    hud_flush_blended();
}

static void draw_corner_icons() {
    button_update_corner_anchors();
    float lx = ui_layout.corner_left_x, ly = ui_layout.corner_left_y;
    float rx = ui_layout.corner_right_x, ry = ui_layout.corner_right_y;
    // The corner buttons are large pictures of two by two cells: drawn whole, not by their first cell.
    render_icon_large(button_corner_held(0) ? 722 : 720, lx + 20, ly + 20, -98, 20, hud_alpha);
    // Each held picture lies two cells on from its resting one.
    int right = button_corner_held(1) ? 2 : 0;
    if (play_flags[PLAY_FLAG_FROM_EDITOR]) {
        render_icon_large((playing ? 728 : 724) + right, rx - 20, ry + 20, -98, 20, hud_alpha);
    } else if (!(level_score >= 0) && level_coins < 0 && current_level >= 0 && hints_is_available(current_level)) {
        render_icon_large(732 + right, rx - 20, ry + 20, -98, 20, hud_alpha);
    }
}

// The bar is centred on the screen and must end left of the score text, whose left edge is score_x
// - w.
static void draw_progress_bar(float score_x, float score_y, float w) {
    float W = screen_width, H = screen_height;
    int large = ui_layout.large_screen;
    float xs = score_x - w;
    float L = 0.35f * W, bh = large ? 34.0f : 26.0f, y0 = score_y;
    // L is the bar's half-length, so its right end W/2 + L must not pass xs. With W 1000, xs 750
    // gives L 250. xs 600 would give 100, under 0.15W, so the bar keeps 350 and drops to the
    // bottom margin instead.
    if (L + (W - xs) > W / 2) {
        L = W / 2 - (W - xs);
        if (L < 0.15f * W) {
            L = 0.35f * W;
            y0 = H - ui_layout.margin_bottom - bh;
        }
    }
    HudProgress p;
    const GameEntry *g = open_game();
    const BattleSlot *slot = quest_battle_slot();
    // Only a fight game with a battle slot measures against the opponent; a score text of no width
    // counts as beaten.
    if (g && g->kind == GAME_KIND_FIGHT && slot)
        hud_progress(level_score, level_best, w <= 0, 1, slot->opponent_score, quest_battle_target(), slot->opponent, &p);
    else
        hud_progress(level_score, level_best, w <= 0, 0, 0, 0, nullptr, &p);
    // The bar grows with hud_alpha to a half-width of 100 points, or 150 on a large screen,
    // matching the title banner.
    float hw = fminf(L, hud_alpha * 0.5f * (1 + 0.5f * large) * 200);
    render_bar(6, 0, W / 2 - hw, y0, W / 2 + hw, y0 + bh, -90, 1);
    render_progress_bar(20, 0, 0, fminf(p.fill, 1), 768, 1472, W / 2 - hw, y0, W / 2 + hw, y0 + bh, -90, 1);
    font_select(0);
    int n = (int)strlen(p.label);
    float size = bh / 2;
    float tw = font_text_width(p.label, n, size);
    // The label is shrunk to fit within 90% of the bar's length.
    if (tw > 1.8f * hw && tw > 0) size *= 1.8f * hw / tw;
    float pos[3] = {W / 2, y0 + bh / 2, -98};
    if (p.fill >= 1) {
        // White on the full gold bar reads only ringed in the gold's deep shade.
        const float *gold = palette_colours[PALETTE_FAMILIES * 5 + 20];
        float ring[3];
        palette_ring_shade(gold, ring);
        font_draw_outline(p.label, n, 1, 1, 0, pos, ring, size, 1);
    }
    // Below full, the ink is chosen against where the fill reaches under the label, with GREY for
    // the part not yet filled.
    const float *ink = p.fill >= 1 ? WHITE
                                   : button_bar_label_ink(p.label, n, size, 1, W / 2, W / 2 - hw, W / 2 + hw,
                                                          fminf(p.fill, 1), GREY);
    font_draw_text(p.label, n, 0, 1, 1, 0, pos, ink, size, 1);
}

static void draw_score_and_coins() {
    float ax = ui_layout.corner_right_x, ay = ui_layout.corner_right_y;
    if (!level_finished && level_score >= 0) {
        char text[48];
        // The format call takes and returns the one-decimal flag, and it is stored back so the
        // next frame's call sees it.
        score_one_decimal = (uint8_t)leaderboard_format_score(result_kind, text, score_one_decimal, level_score);
        // Moves left by 40 to clear the right corner icon drawn in the editor and photo modes.
        float x = ax - 4 - (play_flags[PLAY_FLAG_FROM_EDITOR] || photo_mode ? 40 : 0), y = ay + 2;
        float pos[3] = {x, y, -98};
        int n = (int)strlen(text);
        // The text is drawn twice at one place, font 2 then font 1 over it; the second pass's
        // width sizes the column rectangle.
        font_select(2);
        font_draw_text(text, n, 0, 2, 0, 0, pos, WHITE, 24, hud_alpha);
        font_select(1);
        float w = font_draw_text(text, n, 0, 2, 0, 0, pos, WHITE, 24, hud_alpha);
        column_add(x - w, y, x, y + 24);
        const GameEntry *g = open_game();
        int state = current_level >= 0 && current_level < level_count ? level_list[current_level].result_state : 0;
        // The best bar needs a positive best and a result state of 2 or 5; a fight game shows the
        // bar regardless.
        bool best_bar = level_best > 0 && (state == 2 || state == 5);
        // The bar is held back until the title banner is done, so the two never show at once.
        if (level_score > 0 && hud_title_done && (best_bar || (g && g->kind == GAME_KIND_FIGHT)))
            draw_progress_bar(x, y, w);
    }
    if (!level_finished && level_coins >= 0) {
        float y = ay + 50;
        char text[32];
        // A count of 0 shows the icon without digits.
        int n = level_coins >= 1 ? util_format_thousands(level_coins, text) : 0;
        float pos[3] = {ax - 24, y, -98};
        if (n) {
            font_select(2);
            font_draw_text(text, n, 0, 2, 0, 0, pos, WHITE, 16, hud_alpha);
        }
        // The icon swells with coins_pulse: a pulse of 0.5 gives a half-size of 21 instead of 14.
        float half = 14 * (1 + coins_pulse);
        render_icon(546, WHITE, ax - 18, y + 12, -98, half, half, hud_alpha);
        // The rectangle spans both the icon and the digits.
        column_add(ax - 32 - (n ? font_text_width(text, n, 16) : 0), y - 2, ax - 4, y + 26);
        if (n) {
            float gold[3];
            // Palette colour 20 is lifted by a tenth for the digits' face.
            for (int i = 0; i < 3; i++) gold[i] = palette_colours[20][i] * 1.1f;
            font_select(1);
            font_draw_text(text, n, 0, 2, 0, 0, pos, gold, 16, hud_alpha);
        }
    }
}

static void draw_title_banner() {
    if (hud_title_done) return;
    // The banner lasts 160 ticks, after which it is marked done for good.
    if (play_tick_count > 159) {
        hud_title_done = 1;
        return;
    }
    // An empty title is looked up again every frame and draws nothing.
    if (hud_title_length == 0) {
        snprintf(hud_title, sizeof hud_title, "%s", library_level_header_title(current_level));
        hud_title_length = (int)strlen(hud_title);
    }
    if (!hud_title_length) return;
    int large = ui_layout.large_screen;
    float t = (float)play_tick_count;
    // a rises from 0 to 1 over ticks 0 to 20, and b does the same over ticks 140 to 160. At tick
    // 10, a is sin(π/4), about 0.71.
    float a = sinf(fminf(t * PI / 40, PI / 2));
    float b = sinf(fminf(fmaxf(t - 140, 0) * PI / 40, PI / 2));
    float size = hud_alpha * (large ? 18 : 15);
    float y0 = fmaxf(ui_layout.corner_left_y + 20, ui_layout.margin_top + size / 2);
    float hw = hud_alpha * 0.5f * (1 + 0.5f * large) * 200, hh = hud_alpha * 0.5f * (large ? 34 : 26);
    float W = screen_width;
    // On a narrow screen the banner would lie over the score (and the coins under it): it comes
    // to rest below them instead.
    for (int i = 0; i < column_count; i++) {
        const float *r = column_rects[i];
        // (The digits reach a little below their line: a gap of 6 points.)
        if (W / 2 + hw > r[0] - 4 && W / 2 - hw < r[2] && y0 - hh < r[3] + 6) y0 = r[3] + 6 + hh;
    }
    // The banner comes down from the screen's top edge as it fades in, and goes back so; it never
    // stands past the edge, where its title would be read cut.
    float shown = fminf(a, 1 - b), top = ui_layout.margin_top + hh;
    // y eases from the top margin toward y0 by shown; a y0 above the top margin is raised to it.
    float y = top + (fmaxf(y0, top) - top) * shown;
    render_bar(6, 0, W / 2 - hw, y - hh, W / 2 + hw, y + hh, -98, shown);
    font_select(0);
    float pos[3] = {W / 2, y, -98};
    font_draw_text(hud_title, hud_title_length, 0, 1, 1, 0, pos, palette_pale_label(), size, shown);
}

void hud_draw() {
    draw_photo_corners();
    int s = app_state;
    // Pausing, a pending end, or app states 27 to 30 fade the overlay out; otherwise it fades in.
    if (play_flags[PLAY_FLAG_PAUSED] || pending_end != SESSION_NO_END || (s >= 27 && s <= 30))
        hud_alpha = fmaxf(hud_alpha - 0.2f, 0);
    else
        hud_alpha = fminf(hud_alpha + 0.2f, 1);
    // layout_fixed is raised only around the overlay drawing and lowered again before the flush.
    layout_fixed++;
    if (playing && !play_flags[PLAY_FLAG_PAUSED]) controls_draw();
    if (hud_alpha > 0) draw_corner_icons();
    // Cleared before the score and coins add to it; the banner must be drawn after them to see
    // this frame's rectangles.
    column_count = 0;
    if (playing && hud_alpha > 0) {
        draw_score_and_coins();
        draw_title_banner();
    }
    layout_fixed--;
    font_select(0);
    hud_flush_blended();
    // While an end is pending, the progress ring is drawn after the flush, over the overlay.
    if (pending_end != SESSION_NO_END) card_draw_progress_ring(end_code, pending_end);
    playmenu_draw();
}

// Forwards to the play menu's reward icons.
void hud_draw_reward_icons() { playmenu_draw_reward_icons(); }
