#include "engine/render/layout.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/util.h"

int layout_recording;
int layout_fixed;
int layout_nested;
int layout_inert;

static std::vector<LayoutElement> placed, pending;
static const float *fixed_anchors[8];
static int fixed_anchor_count;
static int next_order;
static float next_ring[4], next_ring_width;
// A baseline turned less than this (radians, about half a degree) is level.
static const float TURNED_ANGLE = 0.01f;

void layout_start() {
    placed.clear();
    pending.clear();
    next_order = 0;
    next_ring[3] = 0;
    layout_recording = 1;
}

void layout_stop() {
    layout_recording = 0;
    pending.clear();
}

const std::vector<LayoutElement> &layout_elements() { return placed; }

static float clip_top = -FLT_MAX, clip_bottom = FLT_MAX;
void layout_clip(float top, float bottom) {
    clip_top = top;
    clip_bottom = bottom;
}

void layout_add(int kind, int first, const char *text, int length, const float rgb[3], float alpha, bool opaque) {
    if (first < 0 || first >= textured_batch.count) return;  // nothing drawn (or not recording)
    if (kind == LAYOUT_PANEL && layout_nested > 0) return;
    LayoutElement e;
    e.kind = kind;
    if (text) e.text.assign(text, length < 0 ? strlen(text) : (size_t)length);
    for (float &r : e.rect) r = 0;
    e.order = -1;
    e.opaque = opaque && alpha >= 0.99f;
    for (int i = 0; i < 3; i++) e.colour[i] = rgb[i];
    e.colour[3] = alpha;
    e.fixed = layout_fixed > 0;
    e.world = false;
    e.flying = false;
    e.inert = layout_inert > 0;
    e.angle = 0;
    e.first = first;
    e.last = textured_batch.count;
    e.ink_top = 0;
    e.ink_bottom = 1;
    e.clip_top = clip_top;
    e.clip_bottom = clip_bottom;
    e.letter = 0;
    e.letter_quad = -1;
    e.letter_ratio = 0;
    e.measured = false;
    e.ground_count = 0;
    for (float &c : e.ring) c = 0;
    e.ring_width = 0;
    if (kind == LAYOUT_TEXT) {
        memcpy(e.ring, next_ring, sizeof e.ring);
        e.ring_width = next_ring[3] > 0 ? next_ring_width : 0;
        next_ring[3] = 0;
    }
    pending.push_back(e);
}

void layout_ring_next(const float rgb[3], float alpha, float width) {
    if (!layout_recording) return;
    for (int c = 0; c < 3; c++) next_ring[c] = rgb[c];
    next_ring[3] = alpha;
    next_ring_width = width;
}

void layout_trim_last(float ink_top, float ink_bottom) {
    if (pending.empty()) return;
    pending.back().ink_top = ink_top;
    pending.back().ink_bottom = ink_bottom;
}

void layout_mark_flying() {
    if (!pending.empty()) pending.back().flying = true;
}

void layout_set_letter(int quad, float ratio) {
    if (pending.empty()) return;
    pending.back().letter_quad = quad;
    pending.back().letter_ratio = ratio;
}

void layout_cell_colour(int cell, int size, float out[3]) {
    static float cache[2048][3];
    static bool known[2048];
    out[0] = out[1] = out[2] = 1;
    if (!atlas_pixels || cell < 0 || cell >= 1024) return;
    int key = cell * 2 + (size > 64);
    float *cached = cache[key];
    if (!known[key]) {
        double sum[3] = {0, 0, 0};
        long n = 0;
        int x0 = 64 * (cell & 31), y0 = 64 * ((cell >> 5) & 31);
        int x1 = x0 + size - 2, y1 = y0 + size - 2;
        if (x1 > ATLAS_SIZE) x1 = ATLAS_SIZE;
        if (y1 > ATLAS_SIZE) y1 = ATLAS_SIZE;
        for (int y = y0 + 2; y < y1; y++)
            for (int x = x0 + 2; x < x1; x++) {
                const uint8_t *p = atlas_pixels + ((size_t)y * ATLAS_SIZE + x) * 4;
                if (p[3] < 128) continue;
                for (int c = 0; c < 3; c++) sum[c] += p[c] / 255.0;
                n++;
            }
        for (int c = 0; c < 3; c++) cached[c] = n ? (float)(sum[c] / n) : 1;
        known[key] = true;
    }
    for (int c = 0; c < 3; c++) out[c] = cached[c];
}

void layout_add_icon(int cell, int first, const float rgb[3], float alpha, int cell_size) {
    if (first < 0) return;
    float ink[3];
    layout_cell_colour(cell, cell_size, ink);
    for (int c = 0; c < 3; c++) ink[c] *= rgb[c];
    char name[24];
    snprintf(name, sizeof name, "icon %d", cell);
    layout_add(LAYOUT_ICON, first, name, -1, ink, alpha, false);
}

void layout_add_picture(int first) {
    static const float GREY[3] = {0.5f, 0.5f, 0.5f};
    layout_add(LAYOUT_PANEL, first, "picture", -1, GREY, 1, true);
}

// A point drawn through the matrix, in screen points from the top left; false behind the eye.
static bool place_point(const float *mvp, const float *v, float out[2]) {
    float clip[4];
    for (int r = 0; r < 4; r++) clip[r] = mvp[r] * v[0] + mvp[4 + r] * v[1] + mvp[8 + r] * v[2] + mvp[12 + r];
    if (clip[3] == 0) return false;
    out[0] = (clip[0] / clip[3] + 1) * 0.5f * screen_width, out[1] = (1 - clip[1] / clip[3]) * 0.5f * screen_height;
    return true;
}

void layout_add_flying(const char *name, const float rect[4], const float rgb[3], float alpha) {
    if (!layout_recording) return;
    LayoutElement e{};
    e.kind = LAYOUT_PANEL;
    e.text = name;
    for (int i = 0; i < 4; i++) e.rect[i] = rect[i];
    e.order = next_order++;
    e.opaque = false;
    for (int c = 0; c < 3; c++) e.colour[c] = rgb[c];
    e.colour[3] = alpha;
    e.flying = true;
    e.ink_bottom = 1;
    e.letter_quad = -1;
    placed.push_back(e);
}

void layout_add_flying_quad(const char *name, const float corners[4][3], const float *mvp, const float rgb[3]) {
    if (!layout_recording) return;
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
    for (int k = 0; k < 4; k++) {
        float p[2];
        if (!place_point(mvp, corners[k], p)) return;
        lo[0] = fminf(lo[0], p[0]), lo[1] = fminf(lo[1], p[1]);
        hi[0] = fmaxf(hi[0], p[0]), hi[1] = fmaxf(hi[1], p[1]);
    }
    const float rect[4] = {lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]};
    layout_add_flying(name, rect, rgb, 1);
}

void layout_flush(const float *mvp) {
    if (pending.empty()) return;
    // The game's 3D view (labels in the world) is no part of the 2D layer.
    if (mvp != view_projection) {
        auto place = [&](const float *v, float out[2]) { return place_point(mvp, v, out); };
        for (LayoutElement &e : pending) {
            int end = e.last < textured_batch.count ? e.last : textured_batch.count;
            const int F = TEXTURED_VERTEX_FLOATS, QUAD = 6 * F;
            // A flat text's baseline, top left (vertex 1) to top right (vertex 0) of its first quad
            // with a width (a space may have none).
            e.angle = 0;
            for (int i = e.first; e.kind == LAYOUT_TEXT && mvp == screen_matrix && i + QUAD <= end; i += QUAD) {
                float left[2], right[2];
                if (!place(textured_batch.data + i + F, left) || !place(textured_batch.data + i, right)) break;
                if (hypotf(right[0] - left[0], right[1] - left[1]) < 0.5f) continue;
                float a = atan2f(right[1] - left[1], right[0] - left[0]);
                if (fabsf(a) > TURNED_ANGLE) e.angle = a;
                break;
            }
            const float ca = cosf(e.angle), sa = sinf(e.angle);
            float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
            float tlo[2] = {FLT_MAX, FLT_MAX}, thi[2] = {-FLT_MAX, -FLT_MAX};
            auto extend = [&](const float *v) {
                float p[2];
                if (!place(v, p)) return;
                lo[0] = fminf(lo[0], p[0]), lo[1] = fminf(lo[1], p[1]);
                hi[0] = fmaxf(hi[0], p[0]), hi[1] = fmaxf(hi[1], p[1]);
                float t[2] = {ca * p[0] + sa * p[1], -sa * p[0] + ca * p[1]};
                tlo[0] = fminf(tlo[0], t[0]), tlo[1] = fminf(tlo[1], t[1]);
                thi[0] = fmaxf(thi[0], t[0]), thi[1] = fmaxf(thi[1], t[1]);
            };
            // The letter quad's left side, top left (vertex 1) to bottom left (vertex 2), as the
            // screen shows it: turned, slanted or foreshortened with the text.
            int q = e.first + e.letter_quad * QUAD;
            float top[2], bottom[2];
            if (e.letter_ratio > 0 && e.letter_quad >= 0 && q + QUAD <= end && place(textured_batch.data + q + F, top) &&
                place(textured_batch.data + q + 2 * F, bottom))
                e.letter = e.letter_ratio * hypotf(bottom[0] - top[0], bottom[1] - top[1]);
            if (e.ink_top > 0 || e.ink_bottom < 1) {
                // Quads of render_textured_rect: vertex 0 top right, 1 top left, 2 bottom left,
                // 5 bottom right; each side is cut to its inked rows before it is placed.
                for (int i = e.first; i + QUAD <= end; i += QUAD) {
                    const float *q = textured_batch.data + i;
                    const float *sides[2][2] = {{q + F, q + 2 * F}, {q, q + 5 * F}};
                    for (auto &side : sides)
                        for (float t : {e.ink_top, e.ink_bottom}) {
                            float v[3];
                            for (int c = 0; c < 3; c++) v[c] = side[0][c] + (side[1][c] - side[0][c]) * t;
                            extend(v);
                        }
                }
            } else {
                for (int i = e.first; i + F <= end; i += F) extend(textured_batch.data + i);
            }
            lo[1] = fmaxf(lo[1], e.clip_top), hi[1] = fminf(hi[1], e.clip_bottom);
            if (lo[0] > hi[0] || lo[1] >= hi[1]) continue;
            e.rect[0] = lo[0], e.rect[1] = lo[1];
            e.rect[2] = hi[0] - lo[0], e.rect[3] = hi[1] - lo[1];
            e.turned[0] = tlo[0], e.turned[1] = tlo[1];
            e.turned[2] = thi[0] - tlo[0], e.turned[3] = thi[1] - tlo[1];
            e.order = next_order++;
            e.world = mvp != screen_matrix;
            placed.push_back(e);
        }
    }
    pending.clear();
}

void layout_add_dim(float alpha) {
    if (!layout_recording) return;
    LayoutElement e{};
    e.kind = LAYOUT_PANEL;
    e.text = "dim";
    e.rect[2] = screen_width, e.rect[3] = screen_height;
    e.order = next_order++;
    e.opaque = false;
    e.colour[3] = alpha;
    e.ink_bottom = 1;
    e.letter_quad = -1;
    placed.push_back(e);
}

// The grounds a reader sees a text's letters on: the colours of its box that touch the letters,
// each holding a good part of the box. The pixel far from the ink (behind) may be a blend where
// the ground changes under the text (a bar's fill ending under its label); these are not. A
// letter's soft edge blends its ink with the ground beside it: a pixel between a neighbour nearer
// the ink and one farther, on the way from the ink to that one, is such a blend, and part of the
// letter. A pixel beside another colour of the ground is an edge, not counted. The other
// pixels are gathered by colour in steps of 16; a ground is the mean of its step's pixels. A
// colour that touches no letter (a corner of a slanted line's box, past its plate) is not read on.
template <typename Distance>
static void find_grounds(const unsigned char *pixels, int w, int h, const int ink[3], int x0, int y0, int x1, int y1,
                         Distance distance, LayoutElement *e) {
    const int INK_NEAR = 24;           // a pixel this near the ink (in any channel) is a letter's
    const int OFF_THE_WAY = 6;         // a blend's channels lie this near the line from ink to ground
    const float GROUND_SHARE = 0.05f;  // of the box's pixels, for a colour to be a ground
    const float TOUCH_SHARE = 0.01f;   // of the box's pixels, beside a letter, for a colour to be a ground
    const float FLAT_SHARE = 0.2f;     // of the box's pixels, held by the grounds together
    static std::vector<int> count(4096), touch(4096), sum(3 * 4096);
    int bw = x1 - x0, bh = y1 - y0;
    auto at = [&](int x, int y) { return (int)(((size_t)y * w + x) * 4); };
    // A blend lies between the letter and the ground: a neighbour nearer the ink on one side, one
    // farther on the other, itself on the way between them (a light stripe beside a narrow
    // letter, of a colour on that way too, has no nearer neighbour).
    auto blend = [&](int x, int y) {
        int i = at(x, y);
        float v[3];
        for (int c = 0; c < 3; c++) v[c] = pixels[i + c] - ink[c];
        bool nearer = false, farther = false;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                if ((!dx && !dy) || x + dx < x0 || y + dy < y0 || x + dx >= x1 || y + dy >= y1) continue;
                int j = at(x + dx, y + dy);
                nearer = nearer || distance(j) < distance(i) - OFF_THE_WAY;
                if (farther || distance(j) <= distance(i) + OFF_THE_WAY) continue;
                float d[3], dd = 0, vd = 0;
                for (int c = 0; c < 3; c++) d[c] = pixels[j + c] - ink[c], dd += d[c] * d[c], vd += v[c] * d[c];
                float t = vd / dd, off = 0;
                for (int c = 0; c < 3; c++) off = fmaxf(off, fabsf(v[c] - t * d[c]));
                farther = t > 0 && t < 1 && off <= OFF_THE_WAY;
            }
        return nearer && farther;
    };
    // Each pixel's step of colour, -1 for a letter's (past the box, only the ink's own).
    auto step_of = [&](int x, int y) {
        const unsigned char *p = pixels + at(x, y);
        return distance(at(x, y)) <= INK_NEAR ? -1 : (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4;
    };
    std::vector<int> step((size_t)bw * bh);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) step[(size_t)(y - y0) * bw + x - x0] = blend(x, y) ? -1 : step_of(x, y);
    std::vector<int> used;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            int bin = step[(size_t)(y - y0) * bw + x - x0];
            if (bin < 0) continue;
            // A pixel beside another colour is an edge: a line a pixel or two wide (a pill's
            // outline along the letters' tops) is all edge, and no ground.
            bool beside = false, edge = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    int nx = x + dx, ny = y + dy, other;
                    if (nx >= x0 && ny >= y0 && nx < x1 && ny < y1) other = step[(size_t)(ny - y0) * bw + nx - x0];
                    else if (nx >= 0 && ny >= 0 && nx < w && ny < h) other = step_of(nx, ny);
                    else continue;
                    beside = beside || other < 0;
                    edge = edge || (other >= 0 && other != bin);
                }
            if (edge) continue;
            if (count[bin]++ == 0) used.push_back(bin);
            for (int c = 0; c < 3; c++) sum[3 * bin + c] += pixels[at(x, y) + c];
            touch[bin] += beside;
        }
    std::sort(used.begin(), used.end(), [](int a, int b) { return count[a] > count[b]; });
    e->ground_count = 0;
    float flat = 0, pixels_in_box = (float)bw * bh;
    for (int bin : used) {
        float share = count[bin] / pixels_in_box;
        if (share >= GROUND_SHARE && touch[bin] >= TOUCH_SHARE * pixels_in_box &&
            e->ground_count < LayoutElement::MAX_GROUNDS) {
            float *g = e->grounds[e->ground_count++];
            for (int c = 0; c < 3; c++) g[c] = sum[3 * bin + c] / (255.0f * count[bin]);
            g[3] = share;
            flat += share;
        }
        count[bin] = touch[bin] = 0;
        for (int c = 0; c < 3; c++) sum[3 * bin + c] = 0;
    }
    // A ground of many shades (the 3D view's lit blocks) leaves only scraps of one colour: it is
    // told by the pixel far from the ink instead.
    if (flat < FLAT_SHARE) e->ground_count = 0;
}

void layout_measure_behind(const unsigned char *pixels, int w, int h, float scale) {
    std::vector<int> box;
    for (LayoutElement &e : placed) {
        e.measured = false;
        e.ground_count = 0;
        if (e.kind != LAYOUT_TEXT || e.flying) continue;
        // A box narrower than a capital letter is tall (a lone "i") is widened to that: the ink
        // fills most of a narrow box, whose far pixels would be the letter's soft edges.
        float widen = e.letter > e.rect[2] ? (e.letter - e.rect[2]) / 2 : 0;
        // A ring under a point wide blurs into the letters' edges and fills their box with its
        // blend: the ground it stands on is measured about the box as well, half a letter out.
        float out = e.ring[3] > 0 && e.ring_width * e.letter < 1 ? e.letter / 2 : 0;
        widen += out;
        int x0 = (int)floorf((e.rect[0] - widen) * scale), y0 = (int)floorf((e.rect[1] - out) * scale);
        int x1 = (int)ceilf((e.rect[0] + e.rect[2] + widen) * scale), y1 = (int)ceilf((e.rect[1] + e.rect[3] + out) * scale);
        x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
        x1 = x1 > w ? w : x1, y1 = y1 > h ? h : y1;
        if (x1 <= x0 || y1 <= y0) continue;
        // Each pixel's distance from the ink: the letters' own pixels lie near it, their soft
        // edges between, the background farther. Letters fill well under three quarters of their
        // box, and a few stray pixels (a neighbour's edge) lie past the far end: the pixel three
        // quarters of the way along stands for the background.
        int ink[3];
        for (int c = 0; c < 3; c++) ink[c] = (int)lroundf(fminf(fmaxf(e.colour[c], 0), 1) * 255);
        auto distance = [&](int i) {
            int d = 0;
            for (int c = 0; c < 3; c++) d = std::max(d, abs(pixels[i + c] - ink[c]));
            return d;
        };
        box.clear();
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) box.push_back((int)(((size_t)y * w + x) * 4));
        size_t rank = box.size() * 3 / 4;
        std::nth_element(box.begin(), box.begin() + rank, box.end(), [&](int a, int b) { return distance(a) < distance(b); });
        const unsigned char *back = pixels + box[rank];
        for (int c = 0; c < 3; c++) e.behind[c] = back[c] / 255.0f;
        e.measured = true;
        if (e.colour[3] >= 0.99f) find_grounds(pixels, w, h, ink, x0, y0, x1, y1, distance, &e);
    }
}

void layout_add_fixed_anchor(const float *anchor) {
    if (layout_is_fixed_anchor(anchor) || fixed_anchor_count >= 8) return;
    fixed_anchors[fixed_anchor_count++] = anchor;
}

bool layout_is_fixed_anchor(const float *anchor) {
    for (int i = 0; i < fixed_anchor_count; i++)
        if (fixed_anchors[i] == anchor) return true;
    return false;
}

// The same words, wherever the drawn text broke its lines at a space.
static bool same_words(const std::string &drawn, const char *text) {
    size_t n = strlen(text);
    if (drawn.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (drawn[i] != text[i] && !(drawn[i] == '\n' && text[i] == ' ')) return false;
    return true;
}

int layout_find_text(const std::vector<LayoutElement> &frame, const char *text, float w, float h, float out[2]) {
    const float SHOWN_ALPHA = 0.1f;  // fainter is fading and not read (as the layout check has it)
    for (const LayoutElement &e : frame) {
        if (e.kind == LAYOUT_PANEL || !same_words(e.text, text) || e.colour[3] < SHOWN_ALPHA) continue;
        float x0 = fmaxf(e.rect[0], 0), y0 = fmaxf(e.rect[1], 0);
        float x1 = fminf(e.rect[0] + e.rect[2], w), y1 = fminf(e.rect[1] + e.rect[3], h);
        if (x1 <= x0 || y1 <= y0) continue;
        bool hidden = false;
        for (const LayoutElement &p : frame)
            if ((p.kind == LAYOUT_PANEL || p.kind == LAYOUT_BUTTON) && p.opaque && p.order > e.order &&
                p.rect[0] <= e.rect[0] && p.rect[1] <= e.rect[1] && p.rect[0] + p.rect[2] >= e.rect[0] + e.rect[2] &&
                p.rect[1] + p.rect[3] >= e.rect[1] + e.rect[3])
                hidden = true;
        if (hidden) continue;
        out[0] = (x0 + x1) / 2, out[1] = (y0 + y1) / 2;
        return 1;
    }
    return 0;
}

static const char *kind_name(int kind) {
    switch (kind) {
    case LAYOUT_TEXT: return "text";
    case LAYOUT_ICON: return "icon";
    case LAYOUT_PANEL: return "panel";
    default: return "button";
    }
}

static cJSON *numbers(const float *v, int n) {
    cJSON *a = cJSON_CreateArray();
    for (int i = 0; i < n; i++) cJSON_AddItemToArray(a, cJSON_CreateNumber(roundf(v[i] * 100) / 100));
    return a;
}

std::string layout_json(int screen_w, int screen_h, int state) {
    cJSON *root = cJSON_CreateObject();
    const float size[2] = {(float)screen_w, (float)screen_h};
    cJSON_AddItemToObject(root, "screen", numbers(size, 2));
    cJSON_AddNumberToObject(root, "state", state);
    cJSON *list = cJSON_AddArrayToObject(root, "elements");
    for (const LayoutElement &e : placed) {
        cJSON *o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "kind", kind_name(e.kind));
        // The text as UTF-8, as it was drawn; a byte that is no UTF-8 as U+FFFD, so that the file
        // stays JSON.
        std::string text;
        for (const unsigned char *p = (const unsigned char *)e.text.c_str(); *p;) {
            int used = 1;
            if (*p >= 0x80 && util_utf8_code_point(p, &used) == 0xFFFD) text += "\xef\xbf\xbd";
            else text.append((const char *)p, (size_t)used);
            p += used;
        }
        cJSON_AddStringToObject(o, "text", text.c_str());
        cJSON_AddItemToObject(o, "rect", numbers(e.rect, 4));
        cJSON_AddNumberToObject(o, "order", e.order);
        cJSON_AddBoolToObject(o, "opaque", e.opaque);
        cJSON_AddItemToObject(o, "colour", numbers(e.colour, 4));
        cJSON_AddBoolToObject(o, "fixed", e.fixed);
        if (e.letter > 0) cJSON_AddNumberToObject(o, "letter", roundf(e.letter * 100) / 100);
        if (e.world) cJSON_AddBoolToObject(o, "world", true);
        if (e.flying) cJSON_AddBoolToObject(o, "flying", true);
        if (e.angle != 0) {
            cJSON_AddNumberToObject(o, "angle", roundf(e.angle * 10000) / 10000);
            cJSON_AddItemToObject(o, "turned", numbers(e.turned, 4));
        }
        if (e.measured) cJSON_AddItemToObject(o, "behind", numbers(e.behind, 3));
        if (e.measured && e.ground_count > 0) {
            cJSON *grounds = cJSON_AddArrayToObject(o, "grounds");
            for (int g = 0; g < e.ground_count; g++) cJSON_AddItemToArray(grounds, numbers(e.grounds[g], 4));
        }
        if (e.ring[3] > 0) cJSON_AddItemToObject(o, "ring", numbers(e.ring, 4));
        // The ring's width in points, as the letters are shown.
        if (e.ring[3] > 0 && e.ring_width > 0 && e.letter > 0)
            cJSON_AddNumberToObject(o, "ring_width", roundf(e.ring_width * e.letter * 100) / 100);
        if (e.inert) cJSON_AddBoolToObject(o, "inert", true);
        cJSON_AddItemToArray(list, o);
    }
    char *text = cJSON_PrintUnformatted(root);
    std::string out = text ? text : "";
    free(text);
    cJSON_Delete(root);
    return out;
}

int layout_write(const char *path) {
    std::string json = layout_json((int)lroundf(screen_width), (int)lroundf(screen_height), app_state);
    return util_write_file(path, json.data(), json.size());
}
