// The shop's drawing: item cards, page row bands and headings, the 3D item pictures and the
// featured item on the level card.
#include "runtime/script/shop.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <GLES2/gl2.h>

#include "engine/app.h"
#include "engine/levelview.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/battle.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/db.h"
#include "world/library.h"
#include "world/object.h"

// Declared ahead because shop_draw_page ends by drawing its page's 3D pictures, after its cards
// and heading have been flushed.
static void draw_page_pictures(int page);

// ---- cards ------------------------------------------------------------------------------------

static const float SHOP_DEPTH = -98;
// Icon indices handed to render_icon for the currency drawn beside a price.
enum { ICON_COIN = 546, ICON_GEM = 518 };

// Items under either coin-amount price rule get a gem icon beside their price and fixed band
// families 25 and 26 instead of the level's colour.
static bool is_coin_offer(const ShopItem *s) {
    return s->price_rule == SHOP_RULE_COINS_1000 || s->price_rule == SHOP_RULE_COINS_12000;
}

// All three strings are emptied first, so an out-of-range item yields empty texts. A newline in
// the label splits it into two lines, and then no count is added. Otherwise an unlimited item with
// at least one bought gets ": n", and a maximum from 11 to 100 gets "(n/M)": "Boost" with M 20 and
// n 3 gives "Boost (3/20)".
void shop_card_texts(int item, char label[2][64], char value[16]) {
    label[0][0] = label[1][0] = value[0] = 0;
    if (item < 0 || item >= shop_count) return;
    const ShopItem *s = &shop_items[item];
    int n = s->bought, M = s->max_count;
    const char *brk = strchr(s->label, '\n');
    if (brk) {
        snprintf(label[0], 64, "%.*s", (int)(brk - s->label), s->label);
        snprintf(label[1], 64, "%s", brk + 1);
    } else if (M >= SHOP_NO_LIMIT && n >= 1) {
        snprintf(label[0], 64, "%s: %i", s->label, n);
    } else if (M >= 11 && M <= 100) {
        snprintf(label[0], 64, "%s (%i/%i)", s->label, n, M);
    } else {
        snprintf(label[0], 64, "%s", s->label);
    }
    // A negative count is a toggle that is off. A full item with a maximum of 1 reads ON, any
    // other full item reads MAX.
    if (n < 0) snprintf(value, 16, "OFF");
    else if (shop_item_full(s)) snprintf(value, 16, "%s", M == 1 ? "ON" : "MAX");
    else snprintf(value, 16, "%s", s->price_text);
}

// Each channel is multiplied by k and capped at 1, so brightening never leaves the colour range.
static void scaled(const float *rgb, float k, float out[3]) {
    for (int c = 0; c < 3; c++) out[c] = fminf(rgb[c] * k, 1.0f);
}

// The bar of bought steps above a card whose maximum lies between 2 and 100.
static void draw_count_bar(int n, int M, float x, float top) {
    // The bar is 92.5 units wide, centred on x, and runs from 13.25 to 4 units before the card's
    // top. The fill is the bought share of that width, clamped so a negative or excess count stays
    // inside: n 3 of M 10 gives 27.75.
    float x0 = x - 46.25f, x1 = x + 46.25f, y0 = top - 13.25f, y1 = top - 4;
    float fill = 92.5f * (float)n / (float)M;
    fill = fill < 0 ? 0 : fill > 92.5f ? 92.5f : fill;
    float coin[3], empty[3], dark_coin[3], dark_empty[3];
    scaled(palette_colours[20], 1.1f, coin);
    scaled(palette_colours[5], 1.15f, empty);
    scaled(palette_colours[19], 0.75f, dark_coin);
    scaled(palette_colours[5], 0.75f, dark_empty);
    if (fill > 0) {
        render_rect(coin, x0, y0, x0 + fill, y1 - 4, SHOP_DEPTH, 1);
        render_rect(palette_colours[19], x0, y1 - 4, x0 + fill, y1, SHOP_DEPTH, 1);
    }
    if (fill < 92.5f) {
        render_rect(palette_colours[5], x0 + fill, y0, x1, y0 + 3, SHOP_DEPTH, 1);
        render_rect(empty, x0 + fill, y0 + 3, x1, y1, SHOP_DEPTH, 1);
    }
    // There are M + 1 ticks when M is 10 or less, else only the two end ticks. A tick at or below
    // n takes the dark coin colour.
    for (int i = 0; i <= M; i++) {
        if (M > 10 && i != 0 && i != M) continue;
        float nx = x0 + 92.5f * (float)i / (float)M;
        render_rect(i <= n ? dark_coin : dark_empty, nx - 0.5f, y0, nx + 0.5f, y1, SHOP_DEPTH, 1);
    }
    // Thin edges go on last, so they lie over the fill and the ticks.
    if (fill > 0) {
        render_rect(dark_coin, x0, y0, x0 + fill, y0 + 1, SHOP_DEPTH, 1);
        render_rect(dark_coin, x0, y1 - 1, x0 + fill, y1, SHOP_DEPTH, 1);
    }
    if (fill < 92.5f) {
        render_rect(dark_empty, x0 + fill, y0, x1, y0 + 1, SHOP_DEPTH, 1);
        render_rect(dark_empty, x0 + fill, y1 - 1, x1, y1, SHOP_DEPTH, 1);
    }
}

// The card is 100 by 46 units, centred on (x, y), with its edges rounded to whole units. The panel
// style is 5 for an off toggle, 23 for a full item and 26 otherwise, and the pressed look also
// marks full items.
void shop_draw_card(int item, bool touched, float x, float y) {
    if (item < 0 || item >= shop_count) return;
    const ShopItem *s = &shop_items[item];
    int n = s->bought, M = s->max_count;
    bool full = shop_item_full(s);
    float top = roundf(y - 23);
    render_panel((uint8_t)(n < 0 ? 5 : full ? 23 : 26), 0, 0, touched || full ? 1 : 0, roundf(x - 50), top,
                 roundf(x + 50), roundf(y + 23), SHOP_DEPTH, 1);
    bool bar = M >= 2 && M <= 100;
    if (bar) draw_count_bar(n, M, x, top);

    char label[2][64], value[16];
    shop_card_texts(item, label, value);
    static const float WHITE[3] = {1, 1, 1};
    float base = bar ? top - 15.25f : top - 12, alpha = s->price_rule < 11 ? 1.0f : 0.8f;
    float at[3] = {x, base, SHOP_DEPTH};
    if (label[1][0]) {
        float first[3] = {x, base - 16.1f, SHOP_DEPTH};
        font_draw_text(label[0], -1, 0, 1, 2, 0, first, WHITE, 14.49f, alpha);
        font_draw_text(label[1], -1, 0, 1, 2, 0, at, WHITE, 14.49f, alpha);
    } else {
        font_draw_text(label[0], -1, 0, 1, 2, 0, at, WHITE, 14.49f, alpha);
    }

    // The value text sits 3 units back when idle and 1 unit forward when touched, so a press moves
    // it by 4.
    float press = 4 * ((touched ? 1.0f : 0.0f) - 0.75f);
    if (n < 0) {
        float pos[3] = {x, y + press, SHOP_DEPTH};
        font_draw_text(value, -1, 0, 1, 1, 0, pos, palette_colours[34 * 7 + 5], 16.1f, 1);
    } else if (full) {
        float pos[3] = {x, y + 1, SHOP_DEPTH};
        font_draw_text(value, -1, 0, 1, 1, 0, pos, WHITE, 16.1f, 1);
    } else {
        // An item that shop_item_available rejects is drawn at 0.4 alpha. With an icon, the text
        // shifts 13.75 left and the icon sits 16.5 past the text's half width, taken from
        // font_draw_text's returned width.
        float shown = shop_item_available(item) ? 1.0f : 0.4f;
        int icon = s->price_rule >= 0 && s->price_rule <= 10 ? ICON_COIN : is_coin_offer(s) ? ICON_GEM : -1;
        float pos[3] = {icon >= 0 ? x - 13.75f : x, y + press, SHOP_DEPTH};
        float width = font_draw_text(value, -1, 0, 1, 1, 0, pos, WHITE, 16.1f, shown);
        if (icon >= 0) render_icon(icon, WHITE, x - 13.75f + width / 2 + 16.5f, y + press - 1, SHOP_DEPTH, 11, 11, shown);
    }
}

// A colour c with c % 3 == 1 is kept, any other becomes c - 1: both 7 and 8 give 7. The upper
// clamp keeps first + 1 inside the palette for the band's second colour.
int shop_band_family(int level_colour) {
    int first = level_colour % 3 == 1 ? level_colour : level_colour - 1;
    // A level colour from a game file may name any byte; the band keeps to the palette.
    if (first < 0) first = 0;
    if (first > PALETTE_FAMILIES - 2) first = PALETTE_FAMILIES - 2;
    return first;
}

// The band is a gradient between shade 2 of two neighbouring families. Other items follow the
// edited level's colour, falling back to 26 when edit_level_id is out of range.
void shop_draw_row_band(int item, float x0, float y0, float x1, float y1) {
    if (item < 0 || item >= shop_count) return;
    float a[3], b[3];
    if (is_coin_offer(&shop_items[item])) {
        palette_colour(25, 2, a);
        palette_colour(26, 2, b);
    } else {
        int bg = edit_level_id >= 0 && edit_level_id < block_type_count ? block_types[edit_level_id].colour : 26;
        int first = shop_band_family(bg);
        palette_colour(first, 2, a);
        palette_colour(first + 1, 2, b);
    }
    render_rect_gradient(a, b, x0, y0, x1, y1, SHOP_DEPTH, 1);
}

// The heading is built around the origin and then moved by render_transform_since_mark to its
// item's place at scale 1, tilted by -2 degrees in radians. Its width depends on shop_page_width,
// so shop_build_pages must have run first.
static void draw_heading(int item, float px, float offset) {
    const ShopItem *s = &shop_items[item];
    float half = shop_page_width / 2 - 20;
    render_mark();
    render_rect_white(-half, -30, half, 30, SHOP_DEPTH, 5);
    static const float INNER[3] = {0.88f, 0.9f, 0.92f};
    render_rect(INNER, 10 - half, -20, shop_page_width / 2 - 30, 20, SHOP_DEPTH, 1);
    float at[3] = {0, 0, SHOP_DEPTH};
    font_draw_text(s->label, -1, 0, 1, 1, 0, at, palette_colours[34 * 7 + 6], large_screen ? 28.0f : 22.0f, 1);
    render_transform_since_mark(1, -2 * 0.0174532924f, px + s->x, offset + s->y);
}

// shop_selected is cleared first, so only a card under the finger on this page sets it. The first
// pass finds the page's first entry, its first and last non-heading items and the number of
// entries. The second pass still skips entries of other pages between those two items.
void shop_draw_page(int page) {
    shop_selected = -1;
    if (!shop_count) return;
    int first = -1, last = -1, count = 0, first_item = -1;
    for (int i = 0; i < shop_count; i++) {
        if (shop_items[i].page != page) continue;
        if (first < 0) first = i;
        count++;
        if (!shop_item_is_heading(i)) {
            if (first_item < 0) first_item = i;
            last = i;
        }
    }
    if (first < 0) return;
    float px = playmenu_page_x(page), offset = playmenu_page_list_offset(page);
    bool heading = shop_item_is_heading(first);
    if (first_item >= 0) {
        float left = px - shop_page_width / 2, right = px + shop_page_width / 2;
        // The white backing runs from 200 units before the first card's y (12 more when the page
        // opens with a heading) to 20 past the last card, plus 24 when the page has more than two
        // entries.
        float top = offset + shop_items[first_item].y - 200 - (heading ? 12 : 0);
        float bottom = offset + shop_items[last].y + 20 + (count > 2 ? 24 : 0);
        render_rect_white(left, top, right, bottom, SHOP_DEPTH, 10);
        static const float SHADOW[3] = {0, 0, 0.2f};
        // NaN compares unequal to every y, so the first card always starts a band. After that,
        // consecutive cards on the same row share one band.
        float row = NAN;
        for (int j = first_item; j <= last; j++) {
            if (shop_items[j].page != page || shop_item_is_heading(j)) continue;
            float x = px + shop_items[j].x, y = offset + shop_items[j].y;
            if (y != row) shop_draw_row_band(j, left + 20, y - 180, right - 20, y);
            row = y;
            render_icon(981, SHADOW, x, y - 81, SHOP_DEPTH, 60, 30, 0.4f);
            // A card counts as pressed only in the play menu, with the finger inside its 50 by 23
            // half-size and the item available. When cards overlap, the later one wins.
            bool pressed = app_state == APP_STATE_PLAY_MENU && touch_down && fabsf(touch_x - x) <= 50 &&
                           fabsf(touch_y - y) <= 23 && shop_item_available(j);
            if (pressed) shop_selected = j;
            shop_draw_card(j, pressed, x, y);
        }
    }
    // The heading is drawn after the cards, and the 2D batch is flushed before the pictures
    // because the lit pass draws with its own depth.
    if (heading) draw_heading(first, px, offset);
    hud_flush_blended();
    draw_page_pictures(page);
}

// Item pictures: a lit pass over the 2D layer with a depth buffer of its own, the camera reset
// (put back afterwards), light from the camera, no cast shadows and nearest texels.
struct PictureCamera {
    Camera camera;
    uint8_t custom_orientation, fixed_light;
    float view[16], view_projection[16], inverse[16];
    uint8_t linear;
};

// The batched 2D drawing is flushed first, so it lands beneath the pictures. Only the depth buffer
// is cleared. Every call must be followed by end_pictures with the same struct to restore the
// camera, the matrices, the filter and both flags.
static void begin_pictures(PictureCamera *saved) {
    hud_flush_blended();
    saved->camera = camera;
    memcpy(saved->view, view_matrix, sizeof saved->view);
    memcpy(saved->view_projection, view_projection, sizeof saved->view_projection);
    memcpy(saved->inverse, inverse_view_projection, sizeof saved->inverse);
    saved->linear = mag_filter_linear;
    // A script's own camera turn does not reach the pictures.
    saved->custom_orientation = camera_custom_orientation;
    saved->fixed_light = camera_fixed_light;
    camera_custom_orientation = camera_fixed_light = 0;
    camera_reset();
    camera_update_vectors();
    render_update_view((int)screen_width, (int)screen_height);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // A fade that starts before the eye leaves no shadow of the level on the pictures.
    render_begin_lit(camera.forward, -2, -1);
    render_set_mag_filter(0);
}

// After the restore, depth testing is turned off and the program is unbound for the 2D drawing
// that follows.
static void end_pictures(const PictureCamera *saved) {
    render_end_lit();
    render_set_mag_filter(saved->linear);
    camera = saved->camera;
    camera_custom_orientation = saved->custom_orientation;
    camera_fixed_light = saved->fixed_light;
    memcpy(view_matrix, saved->view, sizeof saved->view);
    memcpy(view_projection, saved->view_projection, sizeof saved->view_projection);
    memcpy(inverse_view_projection, saved->inverse, sizeof saved->inverse);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
}

// The scale at which a model's largest extent spans `points` on the screen.
static float picture_scale(float points) {
    // 2 * ortho_half spans the screen width in portrait, and in landscape it is divided by the
    // aspect. With ortho_half 10, screen_width 500 and 50 points in portrait, this gives 2 world
    // units.
    return 2 * camera.ortho_half / (landscape ? screen_aspect : 1.0f) * points / screen_width;
}

void shop_draw_item_model(int item, float x, float y, float scale) {
    if (item < 0 || item >= shop_count) return;
    const ShopItem *s = &shop_items[item];
    if (s->picture < 0) return;
    // The coin store shows piles of the menu scene; its pictures are drawn larger and lower.
    bool store = s->page >= 0 && s->page < page_count && playmenu_pages[s->page].kind == PAGE_COIN_STORE;
    const ObjectInstance *o;
    const Mesh *mesh;
    if (store) {
        // Menu scene objects beyond the count or the loaded range draw nothing. Two specific
        // pictures are enlarged and moved lower.
        if (s->picture >= menu_object_count || s->picture >= MENU_SCENE_LOADED) return;
        o = &menu_objects[s->picture];
        mesh = &menu_object_meshes[o->mesh_slot];
        if (s->picture == 22) scale *= 1.6f, y += 15;
        if (s->picture == 23) scale *= 2, y += 10;
    } else {
        if (s->picture >= object_table.count) return;
        o = &object_table.objects[s->picture];
        mesh = &object_table.meshes[o->mesh_slot];
    }
    float extent = 0, centre[3];
    for (int i = 0; i < 3; i++) {
        extent = fmaxf(extent, o->bounds_max[i] - o->bounds_min[i]);
        centre[i] = (o->bounds_min[i] + o->bounds_max[i]) / 2;
    }
    // A box with no size, or a mesh with no lit triangles, draws nothing. k maps the largest box
    // side to `scale`.
    if (!(extent > 0) || !mesh->lit_count) return;
    float k = scale / extent;
    // The point 10 units in front of the eye on the ray through (x, y).
    float ray[2][3], d[3], along = 0, reach = 0;
    levelview_screen_ray(x, y, ray);
    // `along` is how far the ray's start lies ahead of the eye, and `reach` is how far the ray
    // advances along forward per unit of t. A ray parallel to the view plane is skipped.
    for (int i = 0; i < 3; i++) {
        d[i] = ray[1][i] - ray[0][i];
        along += (ray[0][i] - camera.eye[i]) * camera.forward[i];
        reach += d[i] * camera.forward[i];
    }
    if (fabsf(reach) < 1e-6f) return;
    float t = (10 - along) / reach;
    // The model swings up to π/16 either way about the vertical axis, following the sine of the
    // tick count. q is the matching rotation quaternion.
    float angle = sinf((float)tick_count * 0.025f) * 3.14159265f / 16;
    float q[4] = {0, sinf(angle / 2), 0, cosf(angle / 2)};
    // The box's centre, turned with the model, lands on the point.
    float c = cosf(angle), sn = sinf(angle);
    float turned[3] = {c * centre[0] + sn * centre[2], centre[1], -sn * centre[0] + c * centre[2]};
    float at[3];
    // Subtracting the scaled, turned box centre places the model's middle on the chosen point.
    for (int i = 0; i < 3; i++) at[i] = ray[0][i] + t * d[i] - k * turned[i];
    render_draw_mesh(mesh, at, q, k);
}

// A page with no picture never enters the lit pass. Each picture is placed 117 units off its
// card's centre, with its largest extent spanning 50 points.
static void draw_page_pictures(int page) {
    bool any = false;
    for (int j = 0; j < shop_count && !any; j++)
        any = shop_items[j].page == page && !shop_item_is_heading(j) && shop_items[j].picture >= 0;
    if (!any) return;
    PictureCamera saved;
    begin_pictures(&saved);
    float px = playmenu_page_x(page), offset = playmenu_page_list_offset(page), k = picture_scale(50);
    for (int j = 0; j < shop_count; j++) {
        const ShopItem *s = &shop_items[j];
        if (s->page != page || shop_item_is_heading(j) || s->picture < 0) continue;
        shop_draw_item_model(j, px + s->x, offset + s->y - 117, k);
    }
    end_pictures(&saved);
}

// The card is drawn at (0, hh) in its own frame, and the whole group is then scaled by k, turned
// by the angle and moved to (x, y). The touch test undoes that transform, so it checks v - hh
// against the card's half height. A scale of zero skips the test.
void shop_draw_featured_item(float x, float y, float hw, float hh, float k, float angle) {
    shop_selected = -1;
    int f = shop_featured;
    if (f < 0 || f >= shop_count) return;
    float c = cosf(angle), sn = sinf(angle);
    if (app_state == APP_STATE_PLAY_MENU && touch_down && k != 0) {
        // The finger in the card's own frame: turned back by the angle, then unscaled.
        float dx = touch_x - x, dy = touch_y - y;
        float u = (c * dx + sn * dy) / k, v = (-sn * dx + c * dy) / k;
        if (fabsf(u) <= 50 && fabsf(v - hh) <= 23) shop_selected = f;
    }
    static const float SHADOW[3] = {0, 0, 0.2f};
    render_mark();
    shop_draw_row_band(f, -hw, -hh, hw, hh);
    render_icon(981, SHADOW, 0, 0.25f * hh, SHOP_DEPTH, 80, 40, 0.4f);
    shop_draw_card(f, shop_selected == f, 0, hh);
    render_transform_since_mark(k, angle, x, y);
    hud_flush_blended();
    if (shop_items[f].picture < 0) return;
    PictureCamera saved;
    begin_pictures(&saved);
    // The picture follows the card's scale, with its largest extent at 65 points times k, and sits
    // 0.15 of the half height off the centre.
    shop_draw_item_model(f, x, y - 0.15f * hh, picture_scale(65) * k);
    end_pictures(&saved);
}
