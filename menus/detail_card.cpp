// The cards of the open detail: the game card (picture, description, author, statistics) and, on
// the Battle tab, the versus card. Drawn in card coordinates (y down), then scaled by the detail's
// slide value, turned and hung from the play-button anchor; the game card records which of its
// parts the first touch presses.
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
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "menus/card_face.h"
#include "menus/detail.h"
#include "online/battle.h"
#include "menus/menu.h"
#include "online/firebase.h"

static const float WHITE[3] = {1, 1, 1};

struct CardFrame {
    float w, h, m, cx, cy, k, angle;  // angle in radians
};

// From the card's top edge to the play-button anchor, in card widths.
static float card_reach() { return 1.45f + (ui_layout.large_screen ? 0 : 0.05f); }
static float play_row_half() { return ui_layout.large_screen ? 42.0f : 38.0f; }
// On a large screen the card is lifted clear of the play row under it: its lower edge, turned a
// little at rest, stands a gap above the buttons' top, so that Play shows whole below the card
// instead of half on it and half under the toolbar. A small screen has no room for that and a
// card still large enough to read: there the card is lifted only as far as its title (0.235
// widths above the anchor, 0.07 high) stays clear of the play row, and Play stands on its margin.
// Beside its play row on a very short screen (card_short) the card's middle stands level with
// the row's instead.
static const float TURNED_CORNER = 0.04f;  // the turned card's lowest corner under its edge, in widths
static float row_lift(float w) {
    if (ui_layout.large_screen) return play_row_half() + DETAIL_GAP + TURNED_CORNER * w;
    return fmaxf(play_row_half() - 0.165f * w, 0);
}
static int card_short();
static float card_lift(float w) { return card_short() ? -0.75f * w : row_lift(w); }

// The card's width: its own scale, narrowed where the card and the play row under it would not
// fit between the counter bar and the toolbar.
static float fitted_card_width() {
    if (menu_view_span <= 0) return 0;
    float w = screen_height / menu_view_span * 13.475f;
    float room = menu_content_bottom() - menu_content_top() - 2 * DETAIL_GAP - play_row_half();
    if (card_reach() * w + row_lift(w) <= room) return w;
    float narrow = room / card_reach();
    if (ui_layout.large_screen) narrow = (room - row_lift(0)) / (card_reach() + TURNED_CORNER);
    else if (row_lift(narrow) > 0) narrow = (room - play_row_half()) / (card_reach() - 0.165f);
    return fmaxf(narrow, 0);
}

// On a small landscape screen the card and its play row do not both fit between the bars, one
// over the other with the row clear of the card, at a size whose letters a player reads: there
// the card stands left of the row, the pair side by side in the screen's middle.
int menu_detail_card_beside() { return !ui_layout.large_screen && screen_width > screen_height; }

// The narrowest card whose widened face keeps a line of its description above the band's two
// lines, and its title on its own margin under the face.
static float short_card_width() { return 5.5f * font_size_for_letter(CARD_FACE_LETTER); }

// A screen so short that the card fitted over the row's height would be a strip whose lines run
// into each other: there the card keeps the narrowest width that reads, its middle level with
// the play row beside it and the pair in the middle between the bars.
static int card_short() {
    return menu_detail_card_beside() && menu_view_span > 0 && fitted_card_width() < short_card_width();
}

float menu_detail_card_width() { return card_short() ? short_card_width() : fitted_card_width(); }

// The game card's face: texts of size 0.06 w, its band from h - q + 2 down, inset by 0.05 w.
// On a very short screen a widened face keeps to the room its play row leaves beside it.
static float face_half_room(float w, float half) {
    if (!card_short()) return half;
    float turn = 3 * (float)M_PI / 180;
    float room = (screen_width - 4 * DETAIL_GAP - PLAY_ROW_ONE) / 2;
    return fmaxf(fminf(half, (room - 0.8f * w * sinf(turn)) / cosf(turn) - 0.1f * w), w / 2);
}

static CardFace game_face(float w) {
    CardFace f = card_face_layout(w, 0.06f * w, w / 2 - w / 3 + 2, 0.05f * w);
    f.half = face_half_room(w, f.half);
    return f;
}

// Half the width of the card at rest, turned, in points.
static float card_half_width(float w) {
    float turn = 3 * (float)M_PI / 180;
    return (game_face(w).half + 0.1f * w) * cosf(turn) + (0.5f + 0.3f) * w * sinf(turn);
}

// Beside the card the play row's anchor stands this far right of the screen's middle.
float menu_detail_play_row_shift() {
    if (!menu_detail_card_beside()) return 0;
    return card_half_width(menu_detail_card_width()) + DETAIL_GAP;
}

// The card's middle left of the play row's anchor, at rest.
static float card_shift(float w) {
    if (!menu_detail_card_beside()) return 0;
    return card_half_width(w) + 2 * DETAIL_GAP + PLAY_ROW_ONE / 2;
}

float menu_detail_card_above_anchor() {
    // The row's middle, and the card's, halfway between the bars.
    if (card_short()) return (menu_content_bottom() - menu_content_top()) / 2 - DETAIL_GAP;
    float w = menu_detail_card_width();
    return card_reach() * w + card_lift(w);
}

static CardFrame card_frame(int game) {
    CardFrame f;
    f.w = menu_detail_card_width();
    f.h = f.w / 2;
    f.m = 0.1f * f.w;
    f.k = menu_detail_slide_value();
    float e = ui_layout.large_screen ? 0 : 0.05f * f.w;
    f.cx = play_button_anchor[0] - f.k * card_shift(f.w);
    f.cy = play_button_anchor[1] - f.k * (0.8f * f.w + e + card_lift(f.w));
    float a = game_table[game].world >= 0 ? -45.0f : -11.25f;
    f.angle = ((1 - f.k) * a - 3 * f.k) * (float)M_PI / 180;
    return f;
}

static CardFace game_face(const CardFrame &f) { return game_face(f.w); }

// How far under the play row's anchor the card at rest reaches, turned, in points (negative: it
// ends above it). A small screen lets it reach over the row, where Play stands on its margin.
float menu_detail_card_reach_under_anchor() {
    if (selected_game < 0 || selected_game >= game_count) return -1e9f;
    CardFrame f = card_frame(selected_game);
    float half = game_face(f).half + f.m;
    float e = ui_layout.large_screen ? 0 : 0.05f * f.w, turn = 3 * (float)M_PI / 180;
    return -(0.8f * f.w + e + card_lift(f.w)) + half * sinf(turn) + (f.h + 0.3f * f.w) * cosf(turn);
}

// Whether the card is left out: a dialog or message would half cover it, or (once the detail is
// open) it has scrolled out of the band between the bars, where they would cut it. Its bounds on
// the screen (turned a little at rest) include the title.
static float card_bounds_bottom(const CardFrame &f) { return f.cy + (f.h + 0.3f * f.w) * f.k * 1.1f; }

static bool card_left_out(const CardFrame &f, float face_half) {
    float half = (f.h + f.m) * f.k * 1.1f, side = (face_half + f.m) * f.k * 1.1f;
    float r[4] = {f.cx - side, f.cy - half, f.cx + side, card_bounds_bottom(f)};
    if (button_under_dialog(r)) return true;
    if (f.k < 1) return false;
    float top, bottom;
    menu_content_band(&top, &bottom);
    return bottom > top && (r[1] < top || r[3] > bottom);
}

// A keyboard reaching over this leaves the card out, with its title and description.
float menu_detail_card_bottom() {
    if (selected_game < 0 || selected_game >= game_count) return screen_height;
    return card_bounds_bottom(card_frame(selected_game));
}

// Whether the card is not drawn now, and with it its title and description: the keys may reach over
// its bounds (which are wider than the title) where the title alone would clear them.
bool menu_detail_card_left_out() {
    if (selected_game < 0 || selected_game >= game_count) return true;
    CardFrame f = card_frame(selected_game);
    return f.w <= 0 || f.k <= 0 || card_left_out(f, game_face(f).half);
}

static void flush(const CardFrame &f) {
    render_transform_since_mark(f.k, f.angle, f.cx, f.cy);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
}

// The touch in card coordinates (undoing the turn and the scale).
static void touch_in_card(const CardFrame &f, float *x, float *y) {
    float dx = touch_x - f.cx, dy = touch_y - f.cy, c = cosf(-f.angle), s = sinf(-f.angle);
    float k = f.k > 1e-3f ? f.k : 1e-3f;
    *x = (dx * c - dy * s) / k;
    *y = (dx * s + dy * c) / k;
}

static int card_touchable(int game, const CardFrame &f, float face_half) {
    if (!touch_down || touch_moved || game_table[game].file_state != 2) return 0;
    float x, y;
    touch_in_card(f, &x, &y);
    return fabsf(x) <= face_half + f.m && y >= -f.h - f.m && y <= f.h + 0.3f * f.w + 0.3f * f.w;
}

static void draw_title(int game, const CardFrame &f, int pressed, float size) {
    // The pale label's grey-blue, a shade darker while pressed.
    float rgb[3];
    for (int i = 0; i < 3; i++) rgb[i] = palette_pale_label()[i] * (pressed ? 0.75f : 1);
    float p[3] = {0, f.h + 1.15f * f.m, -89.96f};
    int cursor = app_state == APP_STATE_RENAME_GAME ? 1 : 0;
    font_draw_text(game_table[game].title, -1, cursor, 1, 1, 0, p, rgb, size, 1);
}

// The game's thumbnail over the rectangle; `band` of its height (its middle) where a widened
// face would stretch it.
static void draw_picture(int game, const CardFrame &f, float x0, float y0, float x1, float y1, float tint,
                         float band = 1) {
    int slot = game_table[game].thumb_slot;
    GLuint texture = slot >= 0 && slot < THUMB_SLOTS ? thumb_cache[slot].texture : 0;
    if (!texture) {
        float plate[3];
        palette_colour(26, 2, plate);
        render_mark();
        render_rect(plate, x0, y0, x1, y1, -89.97f, 1);
        flush(f);
        return;
    }
    float c[4] = {tint, tint, tint, 1};
    render_mark();
    int mark = layout_mark();
    float v0 = (1 - band) / 2 * ATLAS_SIZE, v1 = ATLAS_SIZE - v0;
    render_textured_rect(x0, y0, x1, y1, -89.97f, 0, v0, ATLAS_SIZE, v1, c, c);
    layout_add_picture(mark);
    render_transform_since_mark(f.k, f.angle, f.cx, f.cy);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
}

void menu_draw_game_card() {
    int game = selected_game;
    if (game < 0 || game >= game_count) return;
    const GameEntry *g = &game_table[game];
    CardFrame f = card_frame(game);
    CardFace face = game_face(f);
    if (f.w <= 0 || f.k <= 0 || card_left_out(f, face.half)) return;
    // The face reaches across -x..x, its picture column the outer q of it; b is the band's top.
    float h = f.h, m = f.m, w = f.w, q = w / 3, x = face.half, b = face.band_top, pad = 0.05f * w;
    // Press detection.
    int own = g->kind == GAME_KIND_CREATED;
    int pressed_icon = 0, pressed_title = 0, pressed_description = 0, pressed_picture = 0;
    if (card_touchable(game, f, x)) {
        float tx, ty;
        touch_in_card(f, &tx, &ty);
        if (current_level >= 0) {
            menu_press_flags[PRESS_CARD] = 1;
        } else {
            menu_press_flags[PRESS_CARD] = 1;
            pressed_icon = tx >= x - q && tx <= x && ty >= b && ty <= h;
            if (own) {
                pressed_title = ty > h + m && touched_button != DB_EDIT;
                pressed_description = tx >= -x && tx <= x - q - 1 && ty >= -h && ty <= b - 1;
                pressed_picture = tx >= x - q && tx <= x && ty >= -h && ty <= b - 1;
            }
            menu_press_flags[PRESS_CARD_ICON] = (uint8_t)pressed_icon;
            menu_press_flags[PRESS_CARD_TITLE] = (uint8_t)pressed_title;
            menu_press_flags[PRESS_CARD_DESCRIPTION] = (uint8_t)pressed_description;
            menu_press_flags[PRESS_CARD_PICTURE] = (uint8_t)pressed_picture;
        }
    }
    font_select(0);
    int family = palette_base_family(g->colour);
    float shade2[3], author_rgb[3], icon_rgb[3];
    palette_colour(family, 2, shade2);
    palette_deepen_under_white(shade2);  // a light game's colours would wash its white lines out
    for (int i = 0; i < 3; i++) author_rgb[i] = shade2[i] * 0.75f;
    palette_colour(5, 0, icon_rgb);
    if (pressed_icon)
        for (float &c : icon_rgb) c *= 0.75f;
    float description_rgb[3];
    for (int i = 0; i < 3; i++) description_rgb[i] = shade2[i] * (pressed_description ? 0.9f : 1.0f);
    render_mark();
    render_rect_white(-x - m, -h - m, x + m, h + 0.3f * w, -89.94f, 0.05f * w);
    render_rect(description_rgb, -x, -h, x - q - 1, b - 1, -89.96f, 1);
    render_rect(author_rgb, -x, b, x - q - 1, h, -89.96f, 1);
    render_rect(icon_rgb, x - q, b, x, h, -89.96f, 1);
    render_icon(524, WHITE, x - q / 2, (b + h) / 2, -89.98f, 0.2f * q, 0.2f * q, 1);
    draw_title(game, f, pressed_title, fmaxf(m, face.size));
    // A file that could not be read keeps saying so once its message is tapped away.
    char description[160];
    snprintf(description, sizeof description, "%s", game_file_note[0] ? game_file_note : g->description);
    float size = face.size;
    int typing = app_state == APP_STATE_EDIT_DESCRIPTION;
    card_face_fit_text(description, sizeof description, face, (x - q - 1 + x) - 2 * pad, b - 1 + h - 2 * pad, typing);
    float dp[3] = {-x + pad, -h + pad, -89.98f};
    font_draw_text(description, -1, typing ? 1 : 0, 0, 0, 0, dp, WHITE, size, 1);
    char by[48];
    snprintf(by, sizeof by, "By %s", g->author);
    card_face_fit_line(by, sizeof by, face, (x - q - 1 + x) - 2 * pad);
    float ap[3] = {-x + pad, b + pad, -89.98f};
    font_draw_text(by, -1, 0, 0, 0, 0, ap, WHITE, size, 1);
    char stats[sizeof game_stats_text + 8];
    snprintf(stats, sizeof stats, "%s", game_stats_text);
    card_face_fit_line(stats, sizeof stats, face, (x - q - 1 + x) - 2 * pad);
    float sp[3] = {-x + pad, h - pad, -89.98f};
    // Softer than the lines above it, yet no fainter than reads at 3:1 on the card's colours.
    font_draw_text(stats, -1, 0, 0, 2, 0, sp, WHITE, size, 0.9f);
    flush(f);
    draw_picture(game, f, x - q, -h, x, b - 1, 1 - 0.25f * pressed_picture);
}

// A coloured half of the versus card's strip, a panel under its name.
static void strip_half(const float *rgb, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    int mark = layout_mark();
    render_quad(rgb, x0, y0, x1, y1, x2, y2, x3, y3, -89.96f, 1);
    if (mark >= 0) layout_add(LAYOUT_PANEL, mark, nullptr, 0, rgb, 1, true);
}

void menu_draw_versus_card() {
    int game = selected_game;
    if (game < 0 || game >= game_count) return;
    CardFrame f = card_frame(game);
    float h = f.h, m = f.m, w = f.w, p = w / 4;
    const char *own = nickname && nickname[0] ? nickname : "You";
    const char *opponent = battle_opponent_nick(game);
    float part = (strlen(opponent) >= 13 || (nickname && strlen(nickname) >= 13)) ? 0.05f * w : 0.06f * w;
    // Where the names would read too small the card widens with them, as the game card does; its
    // picture and strip reach across it (x is its half width). Its band is not used.
    CardFace face = card_face_layout(w, part, h, 0.05f * w);
    face.half = face_half_room(w, face.half);
    float x = face.half, size = face.size;
    if (f.w <= 0 || f.k <= 0 || card_left_out(f, x)) return;
    if (card_touchable(game, f, x) && current_level >= 0) menu_press_flags[PRESS_CARD] = 1;
    // Each name keeps to its half, clear of the bolt.
    char names[2][48];
    snprintf(names[0], sizeof names[0], "%s", own);
    snprintf(names[1], sizeof names[1], "%s", opponent);
    for (char *name : names) card_face_fit_line(name, sizeof names[0], face, x - 0.12f * w);
    float left[3], right[3];
    palette_colour(27, 5, left);
    palette_colour(14, 5, right);
    font_select(0);
    render_mark();
    render_rect_white(-x - m, -h - m, x + m, h + 0.3f * w, -89.94f, 0.05f * w);
    flush(f);
    // The picture before what lies beside it: on a turned card their bounds meet.
    draw_picture(game, f, -x, -h, x, p - 2, 1, h / x);
    render_mark();
    // The bottom quarter split by the bolt.
    strip_half(left, -x, p, 0.185f * p, p, -0.185f * p, 2 * p, -x, h);
    strip_half(right, 0.185f * p, p, x, p, x, h, -0.185f * p, 2 * p);
    render_quad(WHITE, 0.185f * p - 1, p, 0.185f * p + 1, p, -0.0259f * p, 1.57f * p, -0.2259f * p, 1.57f * p,
                -89.97f, 1);
    render_quad(WHITE, 0.0259f * p, 1.43f * p, 0.2259f * p, 1.43f * p, -0.185f * p + 1, 2 * p, -0.185f * p - 1, 2 * p,
                -89.97f, 1);
    float y = (p + h) / 2;
    float a[3] = {-x / 2, y, -89.98f}, b[3] = {x / 2, y, -89.98f};
    font_draw_text(names[0], -1, 0, 1, 1, 0, a, WHITE, size, 1);
    font_draw_text(names[1], -1, 0, 1, 1, 0, b, WHITE, size, 1);
    draw_title(game, f, 0, fmaxf(m, size));
    flush(f);
    const char *score = battle_opponent_score_text(game);
    if (score && score[0]) {
        render_mark();
        // Its figures stand legible, on the strip's top edge.
        float figures = fmaxf(0.09f * w, font_size_for_figure(LEGIBLE_LETTER));
        float s[3] = {0, p - 1 - 0.5f * figures, -89.98f};
        font_select(1);
        // Half on the picture: ringed in the player's deep blue, it reads on any picture.
        float ring[3];
        palette_ring_shade(left, ring);
        font_draw_outline(score, -1, 1, 1, 0, s, ring, figures, 1);
        font_draw_text(score, -1, 0, 1, 1, 0, s, WHITE, figures, 1);
        flush(f);
        font_select(0);
    }
}
