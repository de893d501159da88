// Game boxes: the box and lid objects that stand for games in the menu scene, their lids, their
// strips, and finding the box under the finger.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/render/font.h"
#include "engine/render/shading.h"
#include "engine/scroll.h"
#include "menus/menu.h"
#include "world/object.h"

// Hamilton product a*b with quaternions stored x, y, z, w (w last), so rotating by the result
// turns by b first and then by a. The result is built in r and copied at the end, so out may be
// the same array as a or b.
void menu_quat_mul(const float a[4], const float b[4], float out[4]) {
    float r[4] = {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                  a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                  a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                  a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
    memcpy(out, r, sizeof r);
}

// Rotates v by q, which must be a unit quaternion for the formula to hold. The result is built in
// r, so out may be the same array as v.
void menu_quat_rotate(const float q[4], const float v[3], float out[3]) {
    // v + 2w (u x v) + 2 u x (u x v)
    float u[3] = {q[0], q[1], q[2]}, w = q[3];
    float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float cc[3] = {u[1] * c[2] - u[2] * c[1], u[2] * c[0] - u[0] * c[2], u[0] * c[1] - u[1] * c[0]};
    float r[3];
    for (int i = 0; i < 3; i++) r[i] = v[i] + 2 * w * c[i] + 2 * cc[i];
    memcpy(out, r, sizeof r);
}

// The axis must be unit length for the result to be a unit quaternion; for example, a quarter turn
// (pi/2) about x gives (0.7071, 0, 0, 0.7071).
void menu_quat_axis_angle(float x, float y, float z, float angle, float out[4]) {
    float s = sinf(angle * 0.5f);
    out[0] = x * s;
    out[1] = y * s;
    out[2] = z * s;
    out[3] = cosf(angle * 0.5f);
}

// Gives 0 for an index outside the table; otherwise gives 1 only for a quest-kind game that
// library_is_quest_game also accepts.
int menu_is_world_chest(int game) {
    if (game < 0 || game >= game_count) return 0;
    return game_table[game].kind == GAME_KIND_QUEST && library_is_quest_game(game);
}

// The page index is the game's kind itself when that lies in 2..26, so kind 5 lands on page 5
// while kind 1 or 27 gives -1.
int menu_game_page(int game) {
    if (game < 0 || game >= game_count) return -1;
    int kind = game_table[game].kind;
    return kind >= 2 && kind <= 26 ? kind : -1;
}

// Index in menu_objects of a template pair, box at t and lid at t + 1: 8 for a world chest, 6 for
// quest and fight games, 3 for the rest. There is no range check, so callers must pass a valid
// game.
static int template_of(int game) {
    if (menu_is_world_chest(game)) return 8;
    int kind = game_table[game].kind;
    return kind == GAME_KIND_QUEST || kind == GAME_KIND_FIGHT ? 6 : 3;
}

void menu_place_game_box(int game, const float position[3], const float rotation[4], float scale) {
    if (game < 0 || game >= game_count || !menu_objects) return;
    int box = menu_new_scene_object();
    int lid = menu_new_scene_object();
    // When only the box got a slot, winding menu_object_count back to the box's index drops it
    // again, so no half-made pair is left behind.
    if (box < 0 || lid < 0) {
        if (box >= 0) menu_object_count = box;
        return;
    }
    int t = template_of(game);
    for (int k = 0; k < 2; k++) {
        int slot = k ? lid : box;
        ObjectInstance *o = &menu_objects[slot];
        *o = menu_objects[t + k];
        // The copy keeps the template's mesh through mesh_slot, while object_id names the new slot
        // itself.
        o->mesh_slot = (int16_t)(t + k);
        o->object_id = (int16_t)slot;
        memcpy(o->position, position, sizeof o->position);
        memcpy(o->start_position, position, sizeof o->start_position);
        memcpy(o->rotation, rotation, sizeof o->rotation);
        o->scale[0] = o->scale[1] = o->scale[2] = scale;
        o->role = OBJECT_ROLE_OTHER;
        o->casts_shadow = 1;
    }
    GameEntry *g = &game_table[game];
    g->scene_objects[0] = (int16_t)box;
    g->scene_objects[1] = (int16_t)lid;
    // A chest is raised by 0.375 of its scale on both positions (scale 2 gives 0.75), so later
    // scrolling, which starts from start_position, keeps the height. Its lid then swings fully for
    // a seen game and not at all for an unseen one.
    if (t == 8) {
        for (int k = 0; k < 2; k++) {
            menu_objects[k ? lid : box].position[1] += 0.375f * scale;
            menu_objects[k ? lid : box].start_position[1] += 0.375f * scale;
        }
        menu_spin_game_box(box, lid, g->unseen ? 0 : 1);
    }
}

// 1 - 2(x*x + z*z) is the world-y part of the turned up axis; below 0.1 the box's up axis leans
// more than about 84 degrees from vertical.
static int lies_on_side(const float q[4]) { return 1 - 2 * (q[0] * q[0] + q[2] * q[2]) < 0.1f; }

// Turns the lid about a hinge point fixed in the box's frame, with t the fraction of the full
// swing. A chest swings about x through up to pi/2, and other boxes about y through pi/10 when
// lying on their side or 3pi/4 otherwise. The lid is placed so that the hinge maps to the same
// world point under both rotations; at t = 0 the turn is identity and the lid takes the box's pose
// exactly.
void menu_spin_game_box(int box, int lid, float t) {
    if (!menu_objects || box < 0 || lid < 0 || box >= menu_object_count || lid >= menu_object_count) return;
    ObjectInstance *b = &menu_objects[box];
    ObjectInstance *l = &menu_objects[lid];
    float s = b->scale[0];
    float hinge[3], turn[4];
    if (b->mesh_slot == 8) {
        hinge[0] = 0;
        hinge[1] = 0.375f * s;
        hinge[2] = 0.125f * s;
        menu_quat_axis_angle(1, 0, 0, (float)M_PI / 2 * t, turn);
    } else {
        hinge[0] = (b->mesh_slot == 6 ? -0.5f : -4.0f) * s;
        hinge[1] = hinge[2] = 0;
        float angle = lies_on_side(b->rotation) ? (float)M_PI / 10 * t : 3 * (float)M_PI / 4 * t;
        menu_quat_axis_angle(0, 1, 0, angle, turn);
    }
    menu_quat_mul(b->rotation, turn, l->rotation);
    float by_box[3], by_lid[3];
    menu_quat_rotate(b->rotation, hinge, by_box);
    menu_quat_rotate(l->rotation, hinge, by_lid);
    for (int i = 0; i < 3; i++) l->position[i] = b->position[i] + by_box[i] - by_lid[i];
}

// Counts as upright (1) for a bad index, any Battle-tab game, or a box that is not placed;
// otherwise it is the inverse of lies_on_side.
int menu_game_box_upright(int game) {
    if (game < 0 || game >= game_count) return 1;
    if (game_table[game].tab == MENU_TAB_BATTLE) return 1;
    int box = game_table[game].scene_objects[0];
    if (box < 0 || box >= menu_object_count) return 1;
    return !lies_on_side(menu_objects[box].rotation);
}

void menu_move_game_box(int game, int page) {
    if (game < 0 || game >= game_count || !menu_objects || page < 0 || page >= MENU_PAGE_COUNT) return;
    int box = game_table[game].scene_objects[0], lid = game_table[game].scene_objects[1];
    if (box < 0 || lid < 0) return;
    ObjectInstance *b = &menu_objects[box];
    ObjectInstance *l = &menu_objects[lid];
    // Only x moves: the box goes to its rest x plus the page strip's scroll, and the lid keeps its
    // x offset from the box.
    float offset = l->position[0] - b->position[0];
    b->position[0] = b->start_position[0] + scroll_get_value(page_strip_scrolls[page]);
    l->position[0] = b->position[0] + offset;
}

void menu_scroll_game_boxes() {
    // Does nothing while no page is touched; only on-screen games of the touched page move.
    if (touched_page < 0) return;
    for (int i = 0; i < game_count; i++)
        if (game_table[i].on_screen && menu_game_page(i) == touched_page) menu_move_game_box(i, touched_page);
}

// m is column-major (translation in m[12..14]); after the perspective divide, clip space maps to
// pixels with y downward, so clip (0, 0) lands at the screen centre. A w of 0 is treated as 1 to
// avoid dividing by zero.
void menu_project(const float p[3], float out[2]) {
    const float *m = menu_view_projection;
    float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    if (w == 0) w = 1;
    out[0] = (x / w + 1) * 0.5f * screen_width;
    out[1] = (1 - y / w) * 0.5f * screen_height;
}

void menu_text_rect(const char *text, int halign, float size, const float at[3], const float rotation[4],
                    float rect[4]) {
    float w = 0, h = 0;
    font_text_size(text, -1, size, &w, &h);
    // halign 0 starts at the point, 1 centres the text (width 10 gives -5..5), and 2 ends at it.
    // The rect is filled as min x, min y, max x, max y of the four projected corners.
    float left = halign == 1 ? -w / 2 : halign == 2 ? -w : 0;
    rect[0] = rect[1] = 1e30f, rect[2] = rect[3] = -1e30f;
    for (float cx : {left, left + w})
        for (float cy : {-h / 2, h / 2}) {
            const float local[3] = {cx, cy, 0};
            float turned[3], s[2];
            menu_quat_rotate(rotation, local, turned);
            const float p[3] = {turned[0] + at[0], turned[1] + at[1], turned[2] + at[2]};
            menu_project(p, s);
            rect[0] = fminf(rect[0], s[0]), rect[1] = fminf(rect[1], s[1]);
            rect[2] = fmaxf(rect[2], s[0]), rect[3] = fmaxf(rect[3], s[1]);
        }
}

// The screen length, in pixels, of one unit of the text's up axis, measured from the world origin
// rather than from where the text stands.
float menu_text_points(const float rotation[4]) {
    float up[3];
    const float y[3] = {0, 1, 0}, origin[3] = {0, 0, 0};
    menu_quat_rotate(rotation, y, up);
    float a[2], b[2];
    menu_project(origin, a);
    menu_project(up, b);
    return hypotf(b[0] - a[0], b[1] - a[1]);
}

// Projects only two opposite corners of a level rectangle at p's height and tests the touch
// against the screen box they span.
int menu_hit_point(const float p[3], float half_x, float half_z) {
    float a[3] = {p[0] - half_x, p[1], p[2] + half_z}, b[3] = {p[0] + half_x, p[1], p[2] - half_z};
    float sa[2], sb[2];
    menu_project(a, sa);
    menu_project(b, sb);
    return touch_x >= fminf(sa[0], sb[0]) && touch_x <= fmaxf(sa[0], sb[0]) && touch_y >= fminf(sa[1], sb[1]) &&
           touch_y <= fmaxf(sa[1], sb[1]);
}

int menu_hit_turned(const float c[3], const float rotation[4], float half_x, float half_y, float half_z) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int k = 0; k < 8; k++) {
        // The bits of k choose each corner's sign per axis (bit 1 x, bit 2 y, bit 4 z). The hit
        // area is the screen rectangle around all eight corners, so it is larger than the box's
        // outline.
        const float local[3] = {k & 1 ? half_x : -half_x, k & 2 ? half_y : -half_y, k & 4 ? half_z : -half_z};
        float turned[3], s[2];
        menu_quat_rotate(rotation, local, turned);
        const float p[3] = {c[0] + turned[0], c[1] + turned[1], c[2] + turned[2]};
        menu_project(p, s);
        for (int i = 0; i < 2; i++) lo[i] = fminf(lo[i], s[i]), hi[i] = fmaxf(hi[i], s[i]);
    }
    return touch_x >= lo[0] && touch_x <= hi[0] && touch_y >= lo[1] && touch_y <= hi[1];
}

int menu_hit_game_box(int object, float half_x, float half_z) {
    if (!menu_objects || object < 0 || object >= menu_object_count) return 0;
    return menu_hit_point(menu_objects[object].position, half_x, half_z);
}

// Finds the on-screen box whose projected centre is nearest the touch, in squared pixels, skipping
// Build-tab boxes unless that tab shows.
int menu_pick_game_box(float largest_distance2) {
    if (!menu_objects) return -1;
    int best = -1;
    float best_d2 = 0;
    for (int i = 0; i < game_count; i++) {
        const GameEntry *g = &game_table[i];
        if (!g->on_screen || g->scene_objects[0] < 0) continue;
        if (g->tab == MENU_TAB_BUILD && current_tab != MENU_TAB_BUILD) continue;
        float s[2];
        menu_project(menu_objects[g->scene_objects[0]].position, s);
        float dx = s[0] - touch_x, dy = s[1] - touch_y, d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    if (best < 0) return -1;
    const GameEntry *g = &game_table[best];
    // Only the nearest box is judged: without a thumbnail slot (and not a world chest) the pick
    // fails rather than trying the next nearest.
    if (!(g->thumb_slot >= 0 || menu_is_world_chest(best))) return -1;
    // Accepted when the touch falls inside the box's ground rectangle or within the given squared
    // distance; for example, 400 accepts touches within 20 pixels.
    if (menu_hit_game_box(g->scene_objects[0], 4, 6.9282036f) || best_d2 < largest_distance2) return best;
    return -1;
}

// Whether game g's box stands in the scene now.
static int box_shown(int g) {
    const GameEntry *e = &game_table[g];
    return e->on_screen && e->scene_objects[0] >= 0 && e->scene_objects[0] < menu_object_count;
}

int menu_find_game_box(const char *ref) {
    if (!menu_objects || !ref || !*ref) return -1;
    int page = -1, index = -1, used = 0;
    // %n checks that the two numbers use up the whole ref, so "3:0" means the first box of page 3,
    // while "3:0x" falls through to matching by id.
    if (sscanf(ref, "%d:%d%n", &page, &index, &used) == 2 && !ref[used]) {
        if (page < 0 || page >= MENU_PAGE_COUNT || index < 0) return -1;
        // The page's boxes in the order they were laid: row by row down the column, left to right.
        int order[GAME_TABLE_CAPACITY], n = 0;
        for (int i = 0; i < game_count; i++)
            if (box_shown(i) && game_table[i].listed && menu_game_page(i) == page) order[n++] = i;
        auto before = [](int a, int b) {
            const float *p = menu_objects[game_table[a].scene_objects[0]].start_position;
            const float *q = menu_objects[game_table[b].scene_objects[0]].start_position;
            // Larger z sorts first, then smaller x.
            return p[2] != q[2] ? p[2] > q[2] : p[0] < q[0];
        };
        std::sort(order, order + n, before);
        // order has room for GAME_TABLE_CAPACITY entries, so game_count must not exceed it; an
        // index past the page's boxes gives -1.
        return index < n ? order[index] : -1;
    }
    for (int i = 0; i < game_count; i++)
        if (box_shown(i) && !strcmp(game_table[i].id, ref)) return i;
    return -1;
}

int menu_game_box_point(const char *ref, float out[2]) {
    int g = menu_find_game_box(ref);
    if (g < 0) return 0;
    // out is filled whenever the box is found, even when 0 is returned because the point lies off
    // the screen.
    menu_project(menu_objects[game_table[g].scene_objects[0]].position, out);
    return out[0] >= 0 && out[0] < screen_width && out[1] >= 0 && out[1] < screen_height;
}
