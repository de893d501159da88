// What sits on the game boxes (pictures, titles, flags, spinners) and the level tiles of the open
// game: a slab with a picture square, a coloured label strip and a mark for done levels.
#include <GLES2/gl2.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "world/object.h"

static const float WHITE[3] = {1, 1, 1};
static const float BOX_LABEL_SIZE = 0.5f;  // the titles, authors and badges lying on the boxes
// Where they lie on the lid: a little above its face (at a lid's scale of 1), so that their plates
// lie over the picture; the title and badge wholly inside the lid's front edge (z -3.5) and the
// author ending inside its back edge, plate included. The title starts at TITLE_X and the badge
// ends at BADGE_X, the author's line runs up the strip at AUTHOR_X.
static const float LABEL_HEIGHT = 0.52f, LABEL_FRONT = -3.1f, LABEL_END = 3.3f, LID_FRONT = -3.5f;
static const float TITLE_X = -2.75f, BADGE_X = 3.6f, AUTHOR_X = -3.45f;
// Between the title's plate and the badge's when the title wraps to leave the badge its room.
static const float LABEL_GAP = 0.2f;
// A label's plate reaches this far around its text, and lies this far under it in the text's
// plane (the text faces up the lid's y along its own -z).
static const float PLATE_PAD = 0.1f, PLATE_UNDER = 0.006f;
// The atlas's white cell for flat colours and the placeholder picture.
static const float FLAT_U = 0.984f, FLAT_V = 0.953f;
static const float PLACEHOLDER[4] = {0.84765625f, 0.94140625f, 0.87109375f, 0.96484375f};

void menu_tile_colour(int family, float out[3]) {
    int c = family % 3 == 1 ? family : family - 1;
    if (c < 0) c = 0;
    palette_colour(palette_base_family(c), 0, out);
}

// A quad in a local frame (x across, y up, z along) turned and moved into the world.
struct Frame {
    float position[3];
    float rotation[4];
    float scale;
};

static void to_world(const Frame &f, const float local[3], float out[3]) {
    menu_quat_rotate(f.rotation, local, out);
    for (int i = 0; i < 3; i++) out[i] += f.position[i];
}

static void quad(const Frame &f, const float corners[4][3], const float uv[4][2], const float rgb[3], float alpha) {
    float w[4][3];
    for (int k = 0; k < 4; k++) to_world(f, corners[k], w[k]);
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int t = 0; t < 2; t++) {
        float tri[27];
        for (int k = 0; k < 3; k++) {
            int c = order[t * 3 + k];
            float *o = tri + 9 * k;
            o[0] = w[c][0];
            o[1] = w[c][1];
            o[2] = w[c][2];
            o[3] = uv[c][0];
            o[4] = uv[c][1];
            o[5] = rgb[0];
            o[6] = rgb[1];
            o[7] = rgb[2];
            o[8] = alpha;
        }
        batch_triangle(textured_batch, tri);
    }
}

static void flat_rect_y(const Frame &f, float x0, float x1, float z0, float z1, float y, const float rgb[3]) {
    const float c[4][3] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
    const float uv[4][2] = {{FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}};
    quad(f, c, uv, rgb, 1);
}

// Wound as the top faces are, so that it shows from in front (+z) and culling drops its back.
static void flat_rect_z(const Frame &f, float x0, float x1, float y0, float y1, float z, const float rgb[3]) {
    const float c[4][3] = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
    const float uv[4][2] = {{FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}};
    quad(f, c, uv, rgb, 1);
}

// How much of a tile's mark shows at `p` (half size `half`): it fades at the bars as the lines
// of the scrolled content do.
static float band_alpha(const float p[3], float half) {
    float at[2], unit = menu_points_to_world(1);
    menu_project(p, at);
    float h = unit > 0 ? half / unit : 0;
    return button_band_alpha(at[1] - h, at[1] + h);
}

static int touch_can_press() { return touch_down && !touch_moved; }

static int own_present(int game) {
    return game >= 0 && game < game_count && game_table[game].kind == GAME_KIND_CREATED &&
           game_table[game].file_state == 2;
}

// Points on the screen per unit of a label's height, for a label turned by `turn` on a lid or a
// tile turned by `frame` (the menu's view is parallel: where it lies does not matter).
static float label_points(const float frame[4], const float turn[4]) {
    float q[4];
    menu_quat_mul(frame, turn, q);
    return menu_text_points(q);
}

// ---------------------------------------------------------------------------------------------
// Tiles

void menu_draw_tile_picture(int game, int level, const float position[3], const float rotation[4], float scale) {
    float s = scale, t = 0.375f * s + 0.01f;
    Frame f;
    memcpy(f.position, position, sizeof f.position);
    memcpy(f.rotation, rotation, sizeof f.rotation);
    f.scale = s;
    GLuint texture = 0;
    if (level < 0) {
        if (game >= 0 && game < game_count) {
            int slot = game_table[game].thumb_slot;
            if (slot >= 0 && slot < THUMB_SLOTS) texture = thumb_cache[slot].texture;
        }
    } else {
        texture = thumb_preview.texture;
    }
    float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    if (!texture) {
        uv[0][0] = PLACEHOLDER[2], uv[0][1] = PLACEHOLDER[1];
        uv[1][0] = PLACEHOLDER[0], uv[1][1] = PLACEHOLDER[1];
        uv[2][0] = PLACEHOLDER[0], uv[2][1] = PLACEHOLDER[3];
        uv[3][0] = PLACEHOLDER[2], uv[3][1] = PLACEHOLDER[3];
    }
    const float c[4][3] = {{2.5f * s, t, 3.505f * s}, {-1.5f * s, t, 3.505f * s}, {-1.5f * s, t, -0.495f * s},
                           {2.5f * s, t, -0.495f * s}};
    int pressed = 0;
    if (level >= 0 && level == current_level) {
        float centre_local[3] = {0.5f * s, t, 1.505f * s}, centre[3];
        to_world(f, centre_local, centre);
        pressed = touch_can_press() && own_present(game) && menu_hit_turned(centre, f.rotation, 2 * s, 0, 2 * s);
        menu_press_flags[PRESS_TILE_PICTURE] = (uint8_t)pressed;
    }
    float shade = 1 - 0.25f * pressed;
    const float rgb[3] = {shade, shade, shade};
    quad(f, c, uv, rgb, 1);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        render_flush_textured(menu_view_projection);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
    } else {
        render_set_mag_filter(0);
        render_flush_textured(menu_view_projection);
        render_set_mag_filter(1);
    }
}

// Whether text turned by `q` at `at` shows its face to the eye: turned away, the culling drops its
// letters, and a name the player cannot see is no name on the screen.
static bool faces_eye(const float at[3], const float q[4]) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float wx[3], wy[3], px[3], py[3], a[2], b[2], c[2];
    menu_quat_rotate(q, x, wx);
    menu_quat_rotate(q, y, wy);
    for (int k = 0; k < 3; k++) px[k] = at[k] + wx[k], py[k] = at[k] + wy[k];
    menu_project(at, a);
    menu_project(px, b);
    menu_project(py, c);
    // Read on the screen (y down), the text's x runs right and its y up: a turn the other way.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) < 0;
}

// A label fades as it nears the screen's side: a box at the end of a row, or a tile whose name grew
// past it to be read, would show it cut by the edge.
static float side_alpha(const float r[4]) { return fminf(fmaxf(fminf(r[0], screen_width - r[2]) / 8, 0), 1); }

static void tile_label(int game, int level, const char **label, int *family, int *done, float *label_scale) {
    *label_scale = 1;
    if (game < 0) {
        *label = "Locked";
        *family = 26;
        *done = level >= 0 && level < level_count ? level_list[level].completed : 1;
    } else if (level < 0) {
        *label = game_table[game].title;
        *family = game_table[game].colour;
        *done = 1;
        *label_scale = game_table[game].title_scale > 0 ? game_table[game].title_scale : 1;
    } else {
        *label = library_level_list_title(level);
        *family = level_list[level].colour;
        *done = level_list[level].completed;
    }
}

// The size of a standing tile's name on its strip, `room` long and `across` wide: `want` (its size
// where the tile stands large) and, where that is smaller, as large as `legible` while the strip
// holds it; on one line, shrunk to the strip's length where it is too long, or where that would
// leave it too small to read, on two lines across the strip when the name breaks between its words
// and the two are read, else on one line still read and cut with "...". `name` takes the lines.
static float fit_standing_name(char *name, size_t capacity, float want, float room, float across, float legible) {
    const float UNIT = 100;  // measured at a size of 100, scaled
    float w = 0, h = 0;
    font_text_size(name, -1, UNIT, &w, &h);
    if (w <= 0 || h <= 0) return want;
    float grown = fmaxf(want, fminf(legible, across * UNIT / h));
    float one = fminf(grown, room * UNIT / w);
    float read = fminf(grown, legible);
    if (one >= read) return one;
    char two[48];
    snprintf(two, sizeof two, "%s", name);
    font_wrap_text(two, sizeof two, grown, room);
    const char *cut = strchr(two, '\n');
    size_t at = cut ? (size_t)(cut - two) : 0;
    if (cut && !strchr(cut + 1, '\n') && at < strlen(name) && name[at] == ' ') {
        font_text_size(two, -1, UNIT, &w, &h);
        float size = fminf(grown, fminf(room * UNIT / w, across * UNIT / h));
        if (size >= read) {
            snprintf(name, capacity, "%s", two);
            return size;
        }
    }
    char kept[48];
    snprintf(kept, sizeof kept, "%s", name);
    font_cut_line(kept, sizeof kept, read, room);
    if (font_text_width(kept, -1, read) > room) return one;
    snprintf(name, capacity, "%s", kept);
    return read;
}

void menu_draw_tile_body(int game, int level, const float position[3], const float rotation[4], float scale) {
    float s = scale, t = 0.375f * s + 0.01f, l = 2.5f * s;
    Frame f;
    memcpy(f.position, position, sizeof f.position);
    memcpy(f.rotation, rotation, sizeof f.rotation);
    f.scale = s;
    const char *label;
    int family, done;
    float label_scale;
    tile_label(game, level, &label, &family, &done, &label_scale);
    int current = level >= 0 && level == current_level;
    int pressed = 0;
    if (current) {
        float strip_local[3] = {-2 * s - 0.0125f, t + 0.01f, 2.005f * s}, strip[3];
        to_world(f, strip_local, strip);
        pressed = touch_can_press() && own_present(game) && menu_hit_turned(strip, f.rotation, 0.5f * s, 0, 1.5f * s);
        menu_press_flags[PRESS_TILE] = (uint8_t)pressed;
    }
    float colour[3], darker[3];
    menu_tile_colour(family, colour);
    for (int i = 0; i < 3; i++) darker[i] = colour[i] * 0.8f;
    flat_rect_y(f, -2.5f * s, -1.5f * s - 0.025f, 0.505f * s, 3.505f * s, t, colour);
    flat_rect_y(f, -2.5f * s, -1.5f * s - 0.025f, -0.495f * s, 0.505f * s - 0.025f, t, colour);
    flat_rect_z(f, -1.5f * s, l, -t, t, 3.505f * s, colour);
    flat_rect_z(f, -l, -1.5f * s - 0.025f, -t, t, 3.505f * s, colour);
    int has_preview = level >= 0 && thumb_preview.texture && thumb_preview.game == game && thumb_preview.level == level;
    if (level >= 0 && !has_preview) flat_rect_y(f, -1.5f * s, 2.5f * s, -0.495f * s, 3.505f * s, t, darker);
    flat_rect_y(f, -l, l, 3.505f * s, -0.495f * s, -t, darker);
    if (done) {
        float mark_local[3], mark[3];
        if (current) {
            // Laid on its square of the face and, as a level is completed, it pops up, grows and
            // makes one turn about the face's normal before it settles.
            float c = sinf((float)M_PI * tween_value(completion_tween));
            mark_local[0] = -2 * s - 0.0125f, mark_local[1] = t + 0.01f + 0.25f * c, mark_local[2] = 0.005f * s - 0.0125f;
            float spin[4], flat[4], turn[4], q[4];
            menu_quat_axis_angle(0, 1, 0, -2 * (float)M_PI * tween_value(completion_tween), spin);
            menu_quat_axis_angle(1, 0, 0, (float)M_PI / 2, flat);
            menu_quat_mul(spin, flat, turn);
            menu_quat_mul(f.rotation, turn, q);
            to_world(f, mark_local, mark);
            render_icon_3d(525, mark, q, WHITE, 0.175f * s + c, 1);
        } else {
            // On the front face under the strip, facing out of it as the face's name does.
            mark_local[0] = -2 * s - 0.0125f, mark_local[1] = 0, mark_local[2] = 3.505f * s + 0.01f;
            to_world(f, mark_local, mark);
            float front[4], q[4];
            menu_quat_axis_angle(1, 0, 0, (float)M_PI, front);
            menu_quat_mul(f.rotation, front, q);
            render_icon_3d(525, mark, q, WHITE, 0.175f * s, band_alpha(mark, 0.175f * s));
        }
    }
    float turn[4], q[4];
    if (current) {
        // Laid face up on the strip and reading up it, from the mark's square towards the far
        // edge; a turn about the tile's axis alone leaves it standing across the strip.
        float flat[4], along[4];
        menu_quat_axis_angle(1, 0, 0, (float)M_PI / 2, flat);
        menu_quat_axis_angle(0, 1, 0, -(float)M_PI / 2, along);
        menu_quat_mul(along, flat, turn);
    } else {
        // On the front face, facing out of it: the face the camera sees of a lying tile.
        menu_quat_axis_angle(1, 0, 0, (float)M_PI, turn);
    }
    menu_quat_mul(f.rotation, turn, q);
    float anchor_local[3];
    int halign;
    if (current) {
        anchor_local[0] = -2 * s - 0.0125f, anchor_local[1] = t + 0.01f, anchor_local[2] = 2.005f * s;
        halign = 1;
    } else {
        anchor_local[0] = -1.5f * s + 0.5f, anchor_local[1] = 0, anchor_local[2] = 3.505f * s + 0.01f;
        halign = 0;
    }
    float anchor[3];
    to_world(f, anchor_local, anchor);
    int cursor = current && app_state == APP_STATE_RENAME_LEVEL ? 1 : 0;
    float size = 0.35f * s * label_scale, r[4];
    // A long name shrinks to stay on its strip (3 scales long, a little kept at each end), or on
    // the front face right of the strip.
    float width = font_text_width(label, -1, size), room = current ? 2.7f * s : 4 * s - 1;
    if (width > room) size *= room / width;
    // Where the screen shows the face small or slanted, the name grows to be read, as far as the
    // face is high, or on a standing tile as far as its strip is wide.
    float points = label_points(f.rotation, turn);
    if (!current && points > 0) size = fmaxf(size, fminf(MENU_MIN_TEXT / points, 2 * t));
    char lines[48];
    if (current && !cursor && points > 0) {
        snprintf(lines, sizeof lines, "%s", label);
        size = fit_standing_name(lines, sizeof lines, 0.35f * s * label_scale, room, 0.9f * s,
                                 font_size_for_letter(LEGIBLE_LETTER) / points);
        label = lines;
    }
    // Left out where a dialog would half cover it, as a box's labels are, and faded at the bars
    // as the column scrolls under them and at the screen's side.
    menu_text_rect(label, halign, size, anchor, q, r);
    // (with a little room: the ink of a slanted line reaches past its box)
    const float near[4] = {r[0] - 2, r[1] - 2, r[2] + 2, r[3] + 2};
    if (button_under_dialog(near)) return;
    // So is a standing tile's name where its play row, risen over the tile's lower edge as the
    // column scrolls down, would cover it.
    if (current)
        for (int id : {DB_PLAY, DB_RELOAD, DB_NEW_LEVEL, DB_EDIT})
            if (button_covers(id, r)) return;
    float alpha = (pressed ? 0.5f : 1) * button_band_alpha(r[1], r[3]) * side_alpha(r);
    if (alpha <= 0 || !faces_eye(anchor, q)) return;
    // Ringed in the tile's deep shade: a light tile (the day's green) washes white out.
    float ring[3];
    palette_ring_shade(colour, ring);
    menu_draw_ringed_text_3d(label, cursor, halign, anchor, q, size, alpha, alpha, WHITE, ring);
}

// ---------------------------------------------------------------------------------------------
// Boxes

static int box_visible(int game) {
    const GameEntry *g = &game_table[game];
    return g->on_screen && g->scene_objects[0] >= 0 && g->scene_objects[1] >= 0 &&
           g->scene_objects[1] < menu_object_count;
}

void menu_draw_box_pictures() {
    for (int i = 0; i < game_count; i++) {
        const GameEntry *g = &game_table[i];
        if (!box_visible(i) || g->thumb_slot < 0 || g->thumb_slot >= THUMB_SLOTS) continue;
        if (library_is_world_locked(i)) continue;
        GLuint texture = thumb_cache[g->thumb_slot].texture;
        if (!texture) continue;
        const ObjectInstance *lid = &menu_objects[g->scene_objects[1]];
        Frame f;
        memcpy(f.position, lid->position, sizeof f.position);
        memcpy(f.rotation, lid->rotation, sizeof f.rotation);
        float ls = lid->scale[0];
        float half, cx, y;
        float u0 = 0, u1 = 1;
        if (g->kind == GAME_KIND_QUEST || g->kind == GAME_KIND_FIGHT) {
            half = 2.5f * ls, cx = 0, y = ls + 0.01f;
            u0 = 0.7109375f, u1 = 0.9609375f;
        } else {
            half = 3.36f, cx = 0.45f * ls, y = 0.51f * ls;
        }
        const float c[4][3] = {{cx + half, y, half}, {cx - half, y, half}, {cx - half, y, -half}, {cx + half, y, -half}};
        const float uv[4][2] = {{u1, u0}, {u0, u0}, {u0, u1}, {u1, u1}};
        quad(f, c, uv, WHITE, 1);
        glBindTexture(GL_TEXTURE_2D, texture);
        render_flush_textured(menu_view_projection);
    }
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
}

static void draw_flag(int game, const ObjectInstance *box) {
    Frame f;
    memcpy(f.position, box->position, sizeof f.position);
    memcpy(f.rotation, box->rotation, sizeof f.rotation);
    const float pole[3] = {1, 1, 1};
    const float c[4][3] = {{-1.1375f - 0.13125f, 0.21875f, 0},
                           {-1.1375f + 0.13125f, 0.21875f, 0},
                           {-1.1375f + 0.13125f, 0.21875f + 1.75f, 0},
                           {-1.1375f - 0.13125f, 0.21875f + 1.75f, 0}};
    const float uv[4][2] = {{FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}};
    quad(f, c, uv, pole, 1);
    float wave = 0.15f * sinf(0.08f * tick_count + game);
    float base[3], tip[3];
    palette_colour(20, 0, base);
    palette_colour(21, 0, tip);
    float a[3] = {-1.1375f + 0.13125f, 0.21875f + 1.75f, 0}, b[3] = {-1.1375f + 0.13125f, 0.21875f + 0.875f, 0};
    float p[3] = {-1.1375f + 1.00625f, 0.21875f + 1.3125f, wave};
    float wa[3], wb[3], wp[3];
    to_world(f, a, wa);
    to_world(f, b, wb);
    to_world(f, p, wp);
    float tri[27] = {wa[0], wa[1], wa[2], FLAT_U, FLAT_V, base[0], base[1], base[2], 1,
                     wb[0], wb[1], wb[2], FLAT_U, FLAT_V, base[0], base[1], base[2], 1,
                     wp[0], wp[1], wp[2], FLAT_U, FLAT_V, tip[0],  tip[1],  tip[2],  1};
    batch_triangle(textured_batch, tri);
}

// How much of a label lying on a box shows: it fades as it leaves the band between the bars, as
// the page's own lines do, and as it nears the screen's side, where a box of the row runs past it;
// it is left out where a dialog or message would half cover it. Its bounds on the screen are those
// of its turned text box at the anchor.
static float box_label_alpha(const char *text, int halign, float size, const float at[3], const float rotation[4]) {
    if (!text || !*text) return 0;
    float r[4];
    menu_text_rect(text, halign, size, at, rotation, r);
    if (button_under_dialog(r)) return 0;
    return side_alpha(r) * button_band_alpha(r[1], r[3]);
}

// A box label's plates: the lid's light green as the menu's light shows it, and the same green
// deep enough for a white or golden ink.
static const float PLATE_LIGHT[3] = {0.76f, 1.0f, 0.47f}, PLATE_DARK[3] = {0.11f, 0.32f, 0.13f};

// The plate under a label: the lid's own colour, or that green deepened under a light ink. Most
// of a label lies on the game's picture, whose colours are anyone's: on a plate of its own each
// ink reads the same on every box.
void menu_box_label_plate(const float ink[3], float out[3]) {
    const float *best = palette_contrast(ink, PLATE_DARK) > palette_contrast(ink, PLATE_LIGHT) ? PLATE_DARK : PLATE_LIGHT;
    memcpy(out, best, sizeof PLATE_DARK);
}

// The size of the labels turned by `turn` on a lid: the lid's own, or larger where the screen would
// show their letters smaller than those of the smallest text a player reads. It is taken at the
// most edge-on turn the box takes as it wobbles, so that the labels keep one size and one layout
// while it moves.
static float box_label_size(int game, const float lid[4], const float turn[4]) {
    float turns[4][4];
    int n = daily_box_turns(game, turns);
    float points = n ? 1e30f : label_points(lid, turn);
    for (int k = 0; k < n; k++) points = fminf(points, label_points(turns[k], turn));
    return points > 0 ? fmaxf(BOX_LABEL_SIZE, MENU_MIN_TEXT / points) : BOX_LABEL_SIZE;
}

void menu_draw_box_labels() {
    int drawn = 0;
    for (int i = 0; i < game_count; i++) {
        const GameEntry *g = &game_table[i];
        if (!box_visible(i) || g->tab == MENU_TAB_BATTLE) continue;
        const ObjectInstance *box = &menu_objects[g->scene_objects[0]];
        const ObjectInstance *lid = &menu_objects[g->scene_objects[1]];
        int quest_tab = g->tab == MENU_TAB_QUEST;
        if (quest_tab) {
            if (!library_is_quest_game(i) && !g->unseen) draw_flag(i, box);
        } else {
            // Laid face up on the lid, reading along its front edge (the title and the badge) or
            // up the strip left of the picture (the author, ending at the back edge). Turned the
            // other way about x they lie face down and culling drops them.
            float flat[4], lengthwise[4], up_spine_local[4], along[4], up_spine[4];
            menu_quat_axis_angle(1, 0, 0, (float)M_PI / 2, flat);
            menu_quat_axis_angle(0, 1, 0, -(float)M_PI / 2, lengthwise);
            menu_quat_mul(lid->rotation, flat, along);
            menu_quat_mul(lengthwise, flat, up_spine_local);
            menu_quat_mul(lid->rotation, up_spine_local, up_spine);
            // Grown to be read, the labels still lie on the lid: the title wraps to leave the
            // badge its room on the front row, that row moves back so that its plates stay inside
            // the front edge, and the title's lines stack back from it over the picture.
            float front = box_label_size(i, lid->rotation, flat), spine = box_label_size(i, lid->rotation, up_spine_local);
            float badge_w = 0, badge_h = 0, author_w = 0, author_h = 0;
            if (g->badge_text[0]) font_text_size(g->badge_text, -1, front, &badge_w, &badge_h);
            char title[64];
            snprintf(title, sizeof title, "%s", g->title);
            float room = BADGE_X - TITLE_X - (badge_w > 0 ? badge_w + 2 * PLATE_PAD + LABEL_GAP : 0);
            if (font_text_width(title, -1, front) > room) font_wrap_text(title, sizeof title, front, room);
            float title_w = 0, title_h = 0;
            font_text_size(title, -1, front, &title_w, &title_h);
            float row = fmaxf(LABEL_FRONT, LID_FRONT + PLATE_PAD + front / 2);
            // The author's line never runs past the lid's front edge.
            font_text_size(g->author, -1, spine, &author_w, &author_h);
            float strip = LABEL_END - LID_FRONT - 2 * PLATE_PAD;
            if (author_w > strip) spine = fmaxf(BOX_LABEL_SIZE, spine * strip / author_w);
            struct Text {
                const char *text;
                float x, z, size;
                int halign;
                const float *turn;
                float rgb[3];
            } texts[3] = {{g->author, AUTHOR_X, LABEL_END, spine, 2, up_spine, {0.8f, 0.8f, 0.8f}},
                          {title, TITLE_X, row + (title_h - front) / 2, front, 0, along, {1, 1, 1}},
                          {g->badge_text, BADGE_X, row, front, 2, along, {1, 1, 1}}};
            palette_colour(g->badge_colour, 0, texts[2].rgb);
            for (const Text &t : texts) {
                // Over the picture as the lid swells (the day's box wobbles): both rise with its scale.
                float local[3] = {t.x, LABEL_HEIGHT * lid->scale[1], t.z}, world[3];
                menu_quat_rotate(lid->rotation, local, world);
                for (int k = 0; k < 3; k++) world[k] += lid->position[k];
                float alpha = box_label_alpha(t.text, t.halign, t.size, world, t.turn);
                if (alpha <= 0) continue;
                // The plate lies in the text's own plane, a hair under it (towards the lid).
                float w, h, plate[3];
                font_text_size(t.text, -1, t.size, &w, &h);
                float x0 = t.halign == 2 ? -w : 0;
                Frame f;
                memcpy(f.position, world, sizeof f.position);
                memcpy(f.rotation, t.turn, sizeof f.rotation);
                f.scale = 1;
                menu_box_label_plate(t.rgb, plate);
                int mark = layout_mark();
                const float c[4][3] = {{x0 - PLATE_PAD, -h / 2 - PLATE_PAD, PLATE_UNDER},
                                       {x0 + w + PLATE_PAD, -h / 2 - PLATE_PAD, PLATE_UNDER},
                                       {x0 + w + PLATE_PAD, h / 2 + PLATE_PAD, PLATE_UNDER},
                                       {x0 - PLATE_PAD, h / 2 + PLATE_PAD, PLATE_UNDER}};
                const float uv[4][2] = {{FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}, {FLAT_U, FLAT_V}};
                quad(f, c, uv, plate, alpha);
                layout_add(LAYOUT_PANEL, mark, "label plate", -1, plate, alpha, true);
                const float zero[3] = {0, 0, 0};
                font_draw_text_3d(t.text, -1, 0, t.halign, 1, zero, world, t.turn, t.size, alpha, t.rgb);
            }
        }
        if (g->thumb_slot < 0 && !menu_is_world_chest(i)) {
            // The spinner lies on the lid and turns about the lid's up axis; standing up it would
            // vanish edge-on twice a turn.
            float spin[4], flat[4], turned[4], q[4];
            menu_quat_axis_angle(0, 1, 0, -0.02f * tick_count, spin);
            menu_quat_axis_angle(1, 0, 0, (float)M_PI / 2, flat);
            menu_quat_mul(spin, flat, turned);
            menu_quat_mul(lid->rotation, turned, q);
            float at[3];
            if (quest_tab && !library_is_quest_game(i)) {
                at[0] = lid->position[0], at[1] = lid->position[1] + 0.26f, at[2] = lid->position[2];
            } else {
                float local[3] = {0.25f, 0.51f, 0};
                menu_quat_rotate(lid->rotation, local, at);
                for (int k = 0; k < 3; k++) at[k] += lid->position[k];
            }
            render_icon_3d(989, at, q, WHITE, 0.5f, 1);
        }
        drawn++;
    }
    if (drawn) {
        glEnable(GL_BLEND);
        render_flush_textured(menu_view_projection);
    }
}

void menu_tile_lift(float s, float out[3]) {
    out[0] = 0, out[1] = (0.5f - 0.375f) * s + 0.01f, out[2] = -1.5f * s;
}

void menu_draw_showcase() {
    if (!showcase_active) return;
    for (int k = 0; k < 3; k++) {
        int n = MENU_SCENE_FIXED + k, game = showcase_games[k];
        if (game < 0 || game >= game_count || n >= menu_object_count) continue;
        const ObjectInstance *o = &menu_objects[n];
        if (o->role != OBJECT_ROLE_LEVEL) continue;
        float s = o->scale[0], lift[3], at[3];
        menu_tile_lift(s, lift);
        menu_quat_rotate(o->rotation, lift, at);
        for (int i = 0; i < 3; i++) at[i] += o->position[i];
        menu_draw_tile_picture(game, -1, at, o->rotation, s);
        menu_draw_tile_body(game, -1, at, o->rotation, s);
        glEnable(GL_BLEND);
        render_flush_textured(menu_view_projection);
    }
}

void menu_draw_level_tiles() { menu_detail_draw_tiles(); }
