// One menu frame on top of the lit scene: the ground, the tab's own 3D content, the boxes and
// tiles, the button groups, the detail backdrop and cards, the bands, the tab hints, the dialogs,
// the keyboard and the confetti.
#include <GLES2/gl2.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/backdrop.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/detail.h"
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

// The ground where no shadow can fall is the lit program's colour of the palette row under it,
// which the colour clear lays down before the scene (a software rasteriser otherwise spends as
// much on the full-screen ground as on the scene). After the scene, cells that a caster's shadow
// may reach are drawn with the lit program and its shadow-map taps, and cells over something
// below the ground in their plain colour, to hide it.
enum { GROUND_COLUMNS = 32, GROUND_ROWS = 32 };

struct GroundBand {
    float z0, z1, v0, v1, light;  // from z0 (far) to z1 (near), v along the palette strip
};

struct ShadowRect {
    float s0, t0, s1, t1;
};

// A caster's outline in the shadow map: the convex hull of its box's corners. Its bounding
// rectangle alone takes in much ground no shadow reaches, each cell of which costs the lit
// program's taps.
struct CasterHull {
    ShadowRect rect;
    int count;  // 0: no outline known, the rectangle stands for it
    float s[8], t[8];
};

static std::vector<CasterHull> caster_rects;
int menu_ground_lit_everywhere;

struct MeshBounds {
    const float *copy;
    int count;
    float lo[3], hi[3];
};
static std::vector<MeshBounds> mesh_bounds;

static const MeshBounds *bounds_of(int slot, const Mesh *m) {
    if (slot < 0) return nullptr;
    if ((size_t)slot >= mesh_bounds.size()) mesh_bounds.resize((size_t)slot + 1, MeshBounds{});
    MeshBounds *b = &mesh_bounds[(size_t)slot];
    if (b->copy != m->depth_copy || b->count != m->depth_count) {
        b->copy = m->depth_copy;
        b->count = m->depth_count;
        for (int a = 0; a < 3; a++) b->lo[a] = FLT_MAX, b->hi[a] = -FLT_MAX;
        for (int i = 0; m->depth_copy && i < m->depth_count; i++)
            for (int a = 0; a < 3; a++) {
                float v = m->depth_copy[i * 3 + a];
                b->lo[a] = fminf(b->lo[a], v);
                b->hi[a] = fmaxf(b->hi[a], v);
            }
    }
    return b->count > 0 && b->copy ? b : nullptr;
}

static void shadow_point(const float *m, float x, float y, float z, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

// The convex hull of n (at most 8) points, counter-clockwise (monotone chain); returns its size,
// or 0 where rounding left more corners than points.
static int convex_hull(const float *ps, const float *pt, int n, float *hs, float *ht) {
    int order[8];
    for (int i = 0; i < n; i++) order[i] = i;
    std::sort(order, order + n, [&](int a, int b) { return ps[a] < ps[b] || (ps[a] == ps[b] && pt[a] < pt[b]); });
    auto cross = [&](int o, int a, int b) {
        return (ps[a] - ps[o]) * (pt[b] - pt[o]) - (pt[a] - pt[o]) * (ps[b] - ps[o]);
    };
    int h[16], k = 0;
    for (int i = 0; i < n; i++) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], order[i]) <= 0) k--;
        h[k++] = order[i];
    }
    for (int i = n - 2, low = k + 1; i >= 0; i--) {
        while (k >= low && cross(h[k - 2], h[k - 1], order[i]) <= 0) k--;
        h[k++] = order[i];
    }
    k = k > 1 ? k - 1 : k;
    if (k > n) return 0;
    for (int i = 0; i < k; i++) hs[i] = ps[h[i]], ht[i] = pt[h[i]];
    return k;
}

// Where each object of the shadow pass lies in the shadow map (texture units).
static void gather_casters() {
    caster_rects.clear();
    for (int i = 0; i < menu_object_count && menu_objects && menu_object_meshes; i++) {
        const ObjectInstance *o = &menu_objects[i];
        if (!o->role || !o->casts_shadow) continue;
        const Mesh *m = &menu_object_meshes[o->mesh_slot];
        if (m->depth_count <= 0) continue;
        const MeshBounds *b = bounds_of(o->mesh_slot, m);
        CasterHull c;
        c.rect = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        c.count = 0;
        if (!b) {
            // No copy of the geometry: it may shadow anything.
            c.rect = {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
        } else {
            float ps[8], pt[8];
            int finite = 1;
            for (int k = 0; k < 8; k++) {
                float p[3];
                shadow_point(o->matrices[3], k & 1 ? b->hi[0] : b->lo[0], k & 2 ? b->hi[1] : b->lo[1],
                             k & 4 ? b->hi[2] : b->lo[2], p);
                ps[k] = p[0], pt[k] = p[1];
                finite &= std::isfinite(p[0]) && std::isfinite(p[1]);
                c.rect.s0 = fminf(c.rect.s0, p[0]), c.rect.s1 = fmaxf(c.rect.s1, p[0]);
                c.rect.t0 = fminf(c.rect.t0, p[1]), c.rect.t1 = fmaxf(c.rect.t1, p[1]);
            }
            c.count = finite ? convex_hull(ps, pt, 8, c.s, c.t) : 0;
            if (c.count < 3) c.count = 0;
        }
        caster_rects.push_back(c);
    }
}

// Whether the convex outlines a and b, each widened by a square of half-side margin, are apart
// along the normal of one of their edges.
static int outlines_apart(const float *as, const float *at, int an, const float *bs, const float *bt, int bn,
                          float margin) {
    for (int pass = 0; pass < 2; pass++) {
        const float *es = pass ? bs : as, *et = pass ? bt : at;
        int en = pass ? bn : an;
        for (int i = 0; i < en; i++) {
            int j = (i + 1) % en;
            float nx = et[j] - et[i], ny = es[i] - es[j];
            float amin = FLT_MAX, amax = -FLT_MAX, bmin = FLT_MAX, bmax = -FLT_MAX;
            for (int k = 0; k < an; k++) {
                float d = nx * as[k] + ny * at[k];
                amin = fminf(amin, d), amax = fmaxf(amax, d);
            }
            for (int k = 0; k < bn; k++) {
                float d = nx * bs[k] + ny * bt[k];
                bmin = fminf(bmin, d), bmax = fmaxf(bmax, d);
            }
            float widen = margin * (fabsf(nx) + fabsf(ny));
            if (amax + widen < bmin || bmax + widen < amin) return 1;
        }
    }
    return 0;
}

// Whether a shadow may fall on the ground cell: its shadow-map footprint (lifted by the lit
// program's normal offset, widened by the taps' spread and a texel, clamped to the map's edge
// as the sampler clamps) meets a caster, or it lies beyond the depth that a cleared texel holds
// (the clear colour's alpha of 1 unpacks to a depth of at least 1).
static int ground_cell_shadowed(float xa, float za, float xb, float zb, float lift) {
    const float *m = menu_camera.shadow_matrix;
    ShadowRect r = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    float deepest = -FLT_MAX, qs[4], qt[4];
    for (int k = 0; k < 4; k++) {
        float p[3];
        // Round the cell, so that the outline is convex.
        shadow_point(m, (k == 1 || k == 2) ? xb : xa, lift, k & 2 ? zb : za, p);
        qs[k] = p[0], qt[k] = p[1];
        r.s0 = fminf(r.s0, p[0]), r.s1 = fmaxf(r.s1, p[0]);
        r.t0 = fminf(r.t0, p[1]), r.t1 = fmaxf(r.t1, p[1]);
        deepest = fmaxf(deepest, p[2]);
    }
    if (deepest >= 1 || menu_ground_lit_everywhere) return 1;
    const float margin = 0.001f + 2.0f / SHADOW_MAP_SIZE;
    // Past the map's edge the sampler reads the edge texels: there only the rectangles are tested.
    int inside = r.s0 - margin >= 0 && r.s1 + margin <= 1 && r.t0 - margin >= 0 && r.t1 + margin <= 1;
    r.s0 = fminf(fmaxf(r.s0 - margin, 0), 1), r.s1 = fminf(fmaxf(r.s1 + margin, 0), 1);
    r.t0 = fminf(fmaxf(r.t0 - margin, 0), 1), r.t1 = fminf(fmaxf(r.t1 + margin, 0), 1);
    for (const CasterHull &c : caster_rects) {
        if (c.rect.s0 > r.s1 || c.rect.s1 < r.s0 || c.rect.t0 > r.t1 || c.rect.t1 < r.t0) continue;
        if (!inside || !c.count || !outlines_apart(qs, qt, 4, c.s, c.t, c.count, margin)) return 1;
    }
    return 0;
}

// The atlas as the bilinear sampler reads it at (u, v).
static void atlas_sample(float u, float v, float out[3]) {
    if (!atlas_pixels) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    auto texel = [](int x, int y, int c) {
        x = x < 0 ? 0 : x >= ATLAS_SIZE ? ATLAS_SIZE - 1 : x;
        y = y < 0 ? 0 : y >= ATLAS_SIZE ? ATLAS_SIZE - 1 : y;
        return atlas_pixels[((size_t)y * ATLAS_SIZE + x) * 4 + c] / 255.0f;
    };
    float x = u * ATLAS_SIZE - 0.5f, y = v * ATLAS_SIZE - 0.5f;
    int x0 = (int)floorf(x), y0 = (int)floorf(y);
    float fx = x - x0, fy = y - y0;
    for (int c = 0; c < 3; c++) {
        float top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
        float bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
}

// The lit program's colour of flat ground in no cast shadow: its light less the shading of a
// face turned up, mixing the palette texel with its shaded twin ten texels along.
static void ground_colour(float u, float v, float light, float out[3]) {
    float form = fminf(fmaxf(1.4f * menu_camera.light_dir[1] + 1, 0), 1);
    float l = light - 0.35f * fminf(1, form);
    float lit[3], shaded[3];
    atlas_sample(u, v, lit);
    atlas_sample(u + 10.0f / 2048, v, shaded);
    for (int c = 0; c < 3; c++) out[c] = l * lit[c] + (1 - l) * shaded[c];
}

// Where on the ground each object that reaches below it is seen: the part of its box under the
// ground, carried along the view onto the plane. Only there does the ground have to hide
// something, so only there do unshadowed cells need drawing over the cleared colour.
static std::vector<ShadowRect> sunk_rects;  // x in s, z in t

static void gather_sunk() {
    sunk_rects.clear();
    const float *f = menu_camera.forward;
    for (int i = 0; i < menu_object_count && menu_objects && menu_object_meshes; i++) {
        const ObjectInstance *o = &menu_objects[i];
        if (!o->role) continue;
        const Mesh *m = &menu_object_meshes[o->mesh_slot];
        if (m->lit_count <= 0) continue;
        const MeshBounds *b = bounds_of(o->mesh_slot, m);
        if (!b || fabsf(f[1]) < 1e-4f) {
            sunk_rects.push_back({-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX});
            continue;
        }
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (int k = 0; k < 8; k++) {
            float p[3];
            shadow_point(o->matrices[0], k & 1 ? b->hi[0] : b->lo[0], k & 2 ? b->hi[1] : b->lo[1],
                         k & 4 ? b->hi[2] : b->lo[2], p);
            for (int a = 0; a < 3; a++) lo[a] = fminf(lo[a], p[a]), hi[a] = fmaxf(hi[a], p[a]);
        }
        if (lo[1] >= 0) continue;
        ShadowRect r = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (int k = 0; k < 8; k++) {
            float x = k & 1 ? hi[0] : lo[0], y = k & 2 ? 0 : lo[1], z = k & 4 ? hi[2] : lo[2];
            float t = y / f[1];
            x -= f[0] * t, z -= f[2] * t;
            r.s0 = fminf(r.s0, x), r.s1 = fmaxf(r.s1, x);
            r.t0 = fminf(r.t0, z), r.t1 = fmaxf(r.t1, z);
        }
        sunk_rects.push_back(r);
    }
}

static int ground_cell_covers(float xa, float za, float xb, float zb) {
    float z0 = fminf(za, zb), z1 = fmaxf(za, zb);
    for (const ShadowRect &r : sunk_rects)
        if (r.s0 <= xb && r.s1 >= xa && r.t0 <= z1 && r.t1 >= z0) return 1;
    return 0;
}

static void add_plain_cell(float xa, float za, float xb, float zb, const float far_rgb[3], const float near_rgb[3]) {
    const float v[6][6] = {
        {xb, 0, za, far_rgb[0], far_rgb[1], far_rgb[2]},    {xa, 0, za, far_rgb[0], far_rgb[1], far_rgb[2]},
        {xa, 0, zb, near_rgb[0], near_rgb[1], near_rgb[2]}, {xb, 0, za, far_rgb[0], far_rgb[1], far_rgb[2]},
        {xa, 0, zb, near_rgb[0], near_rgb[1], near_rgb[2]}, {xb, 0, zb, near_rgb[0], near_rgb[1], near_rgb[2]},
    };
    batch_triangle(colour_batch, &v[0][0]);
    batch_triangle(colour_batch, &v[3][0]);
}

// Each cell is left to the cleared colour, drawn in its plain colour (to hide what lies under
// it) or drawn with the lit program (a shadow may fall on it).
enum { CELL_CLEARED, CELL_PLAIN, CELL_LIT };

static void draw_ground_cells(const GroundBand *bands, int band_count, float x0, float x1, float ua, float ub) {
    gather_casters();
    gather_sunk();
    float lift = fmaxf(0.009f * menu_camera.ortho_half, 0.1f);
    float depth = bands[0].z0 - bands[band_count - 1].z1;
    // A camera that cannot see the ground (no matrices yet, or a collapsed view) gives empty or
    // undefined bounds: there is nothing to lay cells over.
    if (!(depth > 0) || !(x1 > x0)) return;
    float cell_depth = depth / (float)GROUND_ROWS, cell_width = (x1 - x0) / (float)GROUND_COLUMNS;
    for (int b = 0; b < band_count; b++) {
        const GroundBand &g = bands[b];
        int rows = (int)ceilf((g.z0 - g.z1) / cell_depth - 0.001f);
        rows = rows < 1 ? 1 : rows > GROUND_ROWS ? GROUND_ROWS : rows;
        float v_far = g.v0, z_far = g.z0, far_rgb[3];
        ground_colour(ua, v_far, g.light, far_rgb);
        for (int r = 1; r <= rows; r++) {
            float t = (float)r / rows;
            float z_near = r == rows ? g.z1 : g.z0 + (g.z1 - g.z0) * t;
            float v_near = r == rows ? g.v1 : g.v0 + (g.v1 - g.v0) * t, near_rgb[3];
            ground_colour(ua, v_near, g.light, near_rgb);
            // Runs of cells of one kind share a quad. The menu camera never turns about the
            // vertical, so the rows' edges are level on screen and the runs meet without cracks.
            int run_start = 0, run_kind = -1;
            for (int c = 0; c <= GROUND_COLUMNS; c++) {
                int kind = -1;
                if (c < GROUND_COLUMNS) {
                    // A cell's neighbours count too: what lies under it may show at its edge.
                    float xa = x0 + cell_width * c, xb = c == GROUND_COLUMNS - 1 ? x1 : x0 + cell_width * (c + 1);
                    kind = ground_cell_shadowed(xa, z_far, xb, z_near, lift) ? CELL_LIT
                           : ground_cell_covers(xa - cell_width, z_far + cell_depth, xb + cell_width,
                                                z_near - cell_depth)
                               ? CELL_PLAIN
                               : CELL_CLEARED;
                    if (kind == run_kind) continue;
                }
                if (run_kind > CELL_CLEARED) {
                    float xa = x0 + cell_width * run_start, xb = c == GROUND_COLUMNS ? x1 : x0 + cell_width * c;
                    if (run_kind == CELL_LIT) menu_add_quad(xa, z_far, xb, z_near, ua, v_far, ub, v_near, g.light);
                    else add_plain_cell(xa, z_far, xb, z_near, far_rgb, near_rgb);
                }
                run_start = c;
                run_kind = kind;
            }
            z_far = z_near, v_far = v_near;
            memcpy(far_rgb, near_rgb, sizeof far_rgb);
        }
    }
    render_flush_colour(menu_view_projection);
    render_begin_lit(menu_camera.light_dir, 1e9f, 1e9f);
    render_flush_lit(mesh_builder.data, &mesh_builder.count, menu_camera.light_dir, menu_view_projection,
                     menu_camera.shadow_matrix, 1e9f, 1e9f);
    render_end_lit();
}

// The ground's bands from far to near, its extent across and the palette column of the tab.
static int ground_bands(GroundBand bands[3], float *x0, float *x1, float *ua, float *ub) {
    int f = menu_tab_families[current_tab];
    *ua = (20 * f + 4) / 2048.0f, *ub = (20 * f + 5) / 2048.0f;
    float tl[3], tr[3], bl[3], br[3];
    menu_unproject_ground(-1, 1, tl);
    menu_unproject_ground(1, 1, tr);
    menu_unproject_ground(-1, -1, bl);
    menu_unproject_ground(1, -1, br);
    *x0 = fminf(fminf(tl[0], bl[0]), fminf(tr[0], br[0])) - 1;
    *x1 = fmaxf(fmaxf(tl[0], bl[0]), fmaxf(tr[0], br[0])) + 1;
    float top = fmaxf(tl[2], tr[2]) + 1, bottom = fminf(bl[2], br[2]) - 1;
    if (current_tab == MENU_TAB_YOU || current_tab == MENU_TAB_BATTLE) {
        float y;
        if (current_tab == MENU_TAB_BATTLE) {
            const Button &b = buttons[8];
            y = (b.screen_rect[1] + b.screen_rect[3]) * 0.5f;
        } else {
            y = tab_origins[MENU_TAB_YOU][1] + menu_you_ground_line();
        }
        float z0 = menu_camera.target[2] + (0.5f * screen_height - y) * menu_view_height / screen_height;
        float v_mid = V_TOP + (top - z0) / menu_view_height / 2048.0f;
        if (v_mid > V_BOTTOM) v_mid = V_BOTTOM;
        bands[0] = {top, z0 + 0.1f, V_TOP, v_mid, 0.8f};
        bands[1] = {z0 + 0.1f, z0 - 0.1f, v_mid, v_mid, 2.0f};
        bands[2] = {z0 - 0.1f, bottom, v_mid, V_BOTTOM, 1.0f};
        return 3;
    }
    bands[0] = {top, bottom, V_TOP, V_BOTTOM, 1.0f};
    return 1;
}

// The ring of captions on the ground: the tab's ground at 0.38 of its brightness, from which white
// stands out well over 3:1, and which stands out as much from the light grounds.
void menu_ground_outline(float out[3]) {
    GroundBand bands[3];
    float x0, x1, ua, ub;
    ground_bands(bands, &x0, &x1, &ua, &ub);
    float ground[3];
    ground_colour(ua, V_TOP, 1, ground);
    palette_ring_shade(ground, out);
}

void menu_draw_ringed_text_3d(const char *text, int flags, int halign, const float at[3], const float rotation[4],
                              float size, float ring_alpha, float alpha, const float ink[3], const float ring[3]) {
    const float origin[3] = {0, 0, 0};
    // A point wide at least where the ground shows a unit of depth shortest: a thinner ring blurs
    // into small letters' soft edges, a smear on light ground.
    float least = screen_height > 0 ? menu_view_height / screen_height : 0;
    font_draw_outline_3d(text, -1, halign, 1, origin, at, rotation, size, ring_alpha, ring, least);
    // The letters a hair nearer the eye than their ring: in one plane the depth test would let
    // the ring drawn first hide them.
    float nearer[3];
    for (int i = 0; i < 3; i++) nearer[i] = at[i] - 0.02f * size * menu_camera.forward[i];
    font_draw_text_3d(text, -1, flags, halign, 1, origin, nearer, rotation, size, alpha, ink);
}

static void draw_ground() {
    GroundBand bands[3];
    float x0, x1, ua, ub;
    int band_count = ground_bands(bands, &x0, &x1, &ua, &ub);
    draw_ground_cells(bands, band_count, x0, x1, ua, ub);
}

void menu_clear_ground() {
    // Before the first layout the camera has no matrices and there is no ground to see.
    int placed = 0;
    for (int i = 0; i < 16; i++) placed |= menu_view_projection[i] != 0;
    if (!placed) return;
    GroundBand bands[3];
    float x0, x1, ua, ub;
    int band_count = ground_bands(bands, &x0, &x1, &ua, &ub);
    // Without a context the queries leave these as they are: nothing to clear.
    GLint view[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, view);
    if (view[2] <= 0 || view[3] <= 0) return;
    GLfloat saved[4] = {0, 0, 0, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
    // Pixel rows of one 8-bit colour share a clear; a level ground is a single clear.
    uint8_t run_rgb[3] = {0, 0, 0};
    int run_start = 0, scissored = 0;
    for (int y = 0; y <= view[3]; y++) {
        uint8_t rgb8[3] = {0, 0, 0};
        if (y < view[3]) {
            float p[3];
            menu_unproject_ground(0, (y + 0.5f) / view[3] * 2 - 1, p);
            int b = 0;
            while (b < band_count - 1 && p[2] < bands[b].z1) b++;
            const GroundBand &g = bands[b];
            float t = g.z0 != g.z1 ? fminf(fmaxf((g.z0 - p[2]) / (g.z0 - g.z1), 0), 1) : 0;
            float rgb[3];
            ground_colour(ua, g.v0 + (g.v1 - g.v0) * t, g.light, rgb);
            for (int c = 0; c < 3; c++) rgb8[c] = (uint8_t)lrintf(fminf(fmaxf(rgb[c], 0), 1) * 255);
            if (y == 0) memcpy(run_rgb, rgb8, 3);
            if (!memcmp(rgb8, run_rgb, 3)) continue;
        }
        if (run_start == 0 && y == view[3]) {
            glClearColor(run_rgb[0] / 255.0f, run_rgb[1] / 255.0f, run_rgb[2] / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            break;
        }
        if (!scissored) glEnable(GL_SCISSOR_TEST), scissored = 1;
        glScissor(view[0], view[1] + run_start, view[2], y - run_start);
        glClearColor(run_rgb[0] / 255.0f, run_rgb[1] / 255.0f, run_rgb[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        run_start = y;
        memcpy(run_rgb, rgb8, 3);
    }
    if (scissored) glDisable(GL_SCISSOR_TEST);
    glClearColor(saved[0], saved[1], saved[2], saved[3]);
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

static bool card_rolling;  // the credits roll through the card

// Places a text at position u along the card: the first part lies on figure 1, the second on
// figure 2, lines running from the far end towards the camera, each upright to the camera (a
// text turned the other way would face away and be culled).
// While typing, where the keys, their note and the field with the typed text begin (points).
static float typing_cover_top() {
    if (!keyboard_is_open()) return 1e30f;
    float top = keyboard_top() - keyboard_note_height();
    const Button &field = buttons[MB_DIALOG_TEXT];
    if (field.state) top = fminf(top, field.screen_rect[1]);
    return top;
}

static void card_text(const char *text, float u, float size, float alpha) {
    if (u < 0 || u >= 2) return;
    int figure = u < 1 ? 1 : 2;
    if (figure >= menu_object_count) return;
    const ObjectInstance *o = &menu_objects[figure];
    // The lines grow with the figures, from the size they have at the desktop scale.
    size *= o->scale[0] / 1.3f;
    float flat[4];
    menu_quat_axis_angle(1, 0, 0, (float)M_PI / 2, flat);
    float q[4];
    menu_quat_mul(o->rotation, flat, q);
    // A line the screen would show smaller than the smallest text a player reads (the close view
    // on a narrow screen) is drawn larger.
    float grown = size, points = menu_text_points(q);
    if (points > 0) grown = fmaxf(size, 4 * MENU_MIN_TEXT / points);
    // A line at rest lies whole on its card: one whose middle comes to the card's end (the last
    // count close by, grown on a narrow phone) keeps its letters off the card's frame.
    float local = u - (figure - 1);
    if (!card_rolling) {
        float inside = 0.55f * grown * 0.25f / (5.2f * o->scale[0]);
        local = fminf(fmaxf(local, inside), 1 - inside);
    }
    float p[3] = {0, 0.52f, 2.6f - 5.2f * local};
    float world[3];
    menu_quat_rotate(o->rotation, p, world);
    for (int i = 0; i < 3; i++) world[i] = world[i] * o->scale[0] + o->position[i];
    // While the counter bar shows, a line fades as it scrolls up under it, as the pages do.
    if (menu_fade > 0) {
        float at[2];
        menu_project(world, at);
        float half = 0.125f * size * 1.3f * screen_height / menu_view_height;
        alpha *= fminf(fmaxf((at[1] - half - menu_counter_origin[1] - menu_content_top()) / 8, 0), 1);
    }
    size = grown;
    // A line the screen's side would cut (its card half off the screen in the close view) moves in
    // to lie whole on the screen, over the part of its card that shows; one wider than the screen
    // shrinks to fit.
    float x_axis[3] = {1, 0, 0}, dir[3], ends[2][3], at[2][2], centre[2];
    menu_quat_rotate(q, x_axis, dir);
    float half_w = 0.5f * font_text_width(text, -1, size * 0.25f);
    for (int e = 0; e < 2; e++) {
        for (int i = 0; i < 3; i++) ends[e][i] = world[i] + (e ? half_w : -half_w) * dir[i];
        menu_project(ends[e], at[e]);
    }
    menu_project(world, centre);
    float shown = 0.5f * fabsf(at[1][0] - at[0][0]), widest = 0.5f * screen_width - 2;
    if (shown > widest && shown > 0) {
        size *= widest / shown;
        shown = widest;
    }
    float lo = 2 + shown, hi = screen_width - 2 - shown;
    float shift = centre[0] < lo ? lo - centre[0] : centre[0] > hi ? hi - centre[0] : 0;
    float across = half_w > 0 ? (at[1][0] - at[0][0]) / (2 * half_w) : 0;  // screen x per unit along the line
    if (shift != 0 && fabsf(across) > 1e-4f)
        for (int i = 0; i < 3; i++) world[i] += shift / across * dir[i];
    // A line the screen's top or bottom edge would cut (the close view on a 4:3 screen, the
    // credits rolling through it) fades as it reaches the edge instead.
    float y_axis[3] = {0, 1, 0}, up[3], rows[2][2];
    menu_quat_rotate(q, y_axis, up);
    float half_h = 0.55f * size * 0.25f;
    for (int e = 0; e < 2; e++) {
        float end[3];
        for (int i = 0; i < 3; i++) end[i] = world[i] + (e ? half_h : -half_h) * up[i];
        menu_project(end, rows[e]);
    }
    float top = fminf(rows[0][1], rows[1][1]), bottom = fmaxf(rows[0][1], rows[1][1]);
    alpha *= fminf(fmaxf(fminf(top, screen_height - bottom) / 8, 0), 1);
    // A line the keys or the typed field would reach over is left out while typing: half covered,
    // it would read as a stray scrap beside them.
    if (bottom > typing_cover_top()) alpha = 0;
    const float zero[3] = {0, 0, 0};
    font_draw_text_3d(text, -1, 0, 1, 1, zero, world, q, size * 0.25f, alpha, WHITE);
    // Rolling credits never stand still: their lines fade in and out as they pass, not read there.
    if (card_rolling && layout_recording) layout_mark_flying();
}

static void card_corner_colour(float x, float z, float figure_factor, float out[3]) {
    // Deep enough that the card's white lines stand out from it.
    float f = 0.6f * fminf(16 * menu_fade, 1) * figure_factor;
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
            out[8] = 0.9f * card_fade;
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
    // The credits roll as a film's do: each line rises from the card's near end towards its far
    // end and leaves there, and the next comes up behind it.
    float roll = 0;
    if (app_state == APP_STATE_HIDE_UI && (hide_ui_mode == 2 || hide_ui_mode == 3))
        roll = -(1 - menu_fade) * hide_ui_ticks * 0.002f;
    card_rolling = roll != 0;
    // In the menu the score and its heading lie on the first figure, the counts on the second:
    // few lines, large enough to be read on a phone, the longest still inside the card. The intro
    // and the hidden interface look at the card from close by, where smaller lines keep within the
    // screen.
    float r = menu_you_view();
    auto blend = [r](float intro, float menu) { return intro + (menu - intro) * r; };
    float u = roll + 0.08f;  // the score's line inside the card's far edge
    int score = quest_player_score();
    float size = score_size(score);
    size += (2 - size) * (1 - menu_fade);
    card_text(lines[0], u, size, card_fade);
    card_text(lines[1], u + blend(0.12f, 0.3f), blend(1, 2.2f), card_fade);
    // Close by, the first figure's counts end short of its card's end.
    u = roll + blend(0.56f, 0.62f);
    for (int i = 2; i < n; i++) {
        card_text(lines[i], u, i == 2 ? blend(1.5f, 2.5f) : blend(1, 2.2f), card_fade);
        u += i == 2 ? blend(0.16f, 0.46f) : blend(0.08f, 0.14f);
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
    int mark = layout_mark();
    backdrop_draw_tinted(0, y, white, white, -90);
    backdrop_draw_tinted(y, y + 200, white, shade, -90);
    backdrop_draw_tinted(y + 200, screen_height, shade, shade, -90);
    // Once fully open the blurred copy stands in for the pages behind the detail.
    if (a >= 1) layout_add_picture(mark);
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

// A hint's plate stands over its tab button, from (x - 55, y - 13) to (x + 55, y + 26), y bobbing
// 2 points about its rest; the button slides away under an open detail's toolbar, and the hint
// goes with it.
static float hint_rest_y(float button_top, float value) { return button_top - 13 * (2.25f * value - 1.5f); }
static float hint_alpha() { return 1 - menu_detail_open_value(); }

float menu_tab_hint_top(int settled) {
    float top = 1e30f;
    const struct {
        float value;
        int tab, shown;
    } HINTS[] = {{battle_hint_value, MENU_TAB_BATTLE, crowns <= 0}, {arcade_hint_value, MENU_TAB_ARCADE, 1}};
    for (const auto &h : HINTS) {
        if (h.value <= 0 || !h.shown || !(hint_alpha() > 0)) continue;
        const Button &b = buttons[menu_tab_button(h.tab)];
        // Settled, over the button where the layout puts it: its drawn place may be a frame old.
        bool rest = settled && current_tab == MENU_TAB_QUEST;
        float button_top = rest && b.anchor ? b.anchor[1] + b.rect[1] : b.screen_rect[1];
        top = fminf(top, hint_rest_y(button_top, rest ? 1 : h.value) - 2 - 13);
    }
    return top;
}

static void draw_hint(float *value, int button, int shown, const char *first, const char *second) {
    float target = current_tab == MENU_TAB_QUEST ? 1 : 0.01f;
    if (*value <= 0) return;
    *value += (target - *value) * 0.2f;
    float alpha = hint_alpha();
    if (!shown || !(alpha > 0)) return;
    const Button &b = buttons[button];
    float x = (b.screen_rect[0] + b.screen_rect[2]) * 0.5f;
    float y = hint_rest_y(b.screen_rect[1], *value) + 2 * sinf(0.10471976f * tick_count + (float)M_PI);
    render_panel(6, 0, 0, 0, x - 55, y - 13, x + 55, y + 26, -90, alpha);
    char text[40];
    snprintf(text, sizeof text, "%s \x17 %s", first, second);
    // A darker grey-blue than the bars' own, which reads on the light plate at more than 3:1.
    const float grey[3] = {96 / 255.0f, 112 / 255.0f, 136 / 255.0f};
    const float pos[3] = {x, y, -90.01f};
    font_draw_text(text, -1, 0, 1, 1, 0, pos, grey, 12, alpha);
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
    if (with_ui) {
        float top, bottom;
        menu_content_band(&top, &bottom);
        button_set_band(top, bottom);
    }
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
    button_hide_under_dialogs(with_ui);
    float outline[3];
    menu_ground_outline(outline);
    button_set_ground_outline(outline);
    button_draw_group(0);
    button_set_ground_outline(nullptr);
    int open = selected_game >= 0;
    if (open && menu_detail_open_value() > 0) draw_detail_backdrop();
    glEnable(GL_DEPTH_TEST);
    if (open) menu_draw_level_tiles();
    glDisable(GL_DEPTH_TEST);
    reward_draw_challenges();
    button_clear_band();
    if (open) menu_detail_draw_cards();
    if (current_tab == MENU_TAB_QUEST) worldmap_draw_fog();
    if (with_ui) draw_bands();
    draw_tab_hints();
    if (with_ui) {
        // The detail's play row and "New Level" scroll with its tiles: they fade at the bars too.
        float top, bottom;
        menu_content_band(&top, &bottom);
        button_set_band(top, bottom);
        button_draw_group(1);
        button_clear_band();
        button_hide_under_dialogs(0);
        overlay_draw();
        button_draw_group(2);
    }
    keyboard_draw();
    glEnable(GL_DEPTH_TEST);
    confetti_update();
    confetti_draw(menu_camera.eye, menu_camera.right, menu_camera.up, menu_camera.forward, menu_view_projection,
                  menu_camera.ortho_half);
}
