// The layout check over a frame's layout dump (what the 2D layer drew, written by the game for
// "TICK layout FILE" or --layout FILE): on a still screen every button of a bar lies wholly on
// it (a bar laid out for another window runs past its side); every shown text and icon lies wholly on the screen, is not
// partly covered by an opaque panel or button drawn above it, no two shown texts overlap or run
// together on one line, and each text and icon stands out from the opaque element under it (one
// flying across the screen passes over things it is not read on); on a still screen letters stand
// 7 points tall and a text stands out 3:1 from each ground its letters stand on, or from the
// frame's pixels behind them, which the dump measures (or its ring does).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "engine/util.h"

namespace layout_check {

struct Element {
    std::string kind, text;
    float x, y, w, h;
    int order;
    bool opaque, fixed;
    bool world;  // projected from the menu's 3D view: its rectangle bounds a slanted line
    bool flying;  // on its way across the screen: it passes over things, it is not read on them
    float colour[4];
    float letter;  // a text's capital letter or figure, points tall as shown (0: not known)
    float angle = 0;  // a turned text's baseline (radians) and its box in the frame turned alike
    float turned[4] = {0, 0, 0, 0};
    bool measured = false;  // behind holds the colour of the frame's pixels behind a text's letters
    float behind[3] = {0, 0, 0};
    float ring[4] = {0, 0, 0, 0};  // the ring drawn around a text's letters (alpha 0: none)
    float ring_width = 0;  // its width in points (0: not known)
    bool inert = false;  // part of a control drawn inert at rest: faint, and still read
    // The flat grounds its letters stand on, colour and share of its box (none: behind tells).
    std::vector<std::array<float, 4>> grounds;
};

struct Dump {
    std::string name;  // the screen, for the reports
    float w = 0, h = 0;
    int state = 0;
    std::vector<Element> elements;
};

// Rectangles are compared with this much slack (points): rounding and the glyphs' own edges.
const float SLACK = 1;
// A text or icon fainter than this is fading and not read.
const float SHOWN_ALPHA = 0.1f;
const float MIN_CONTRAST = 1.5f;
// On a still screen a text stands out from the pixels behind its letters at least this much.
const float MIN_TEXT_CONTRAST = 3;
// A ring narrower than this (points) blurs into its letters' soft edges: it sets nothing off.
const float MIN_RING = 1;
// A text faded at the band's edge to less than this is on its way under the bar; one faded by
// less (a label bobbing at rest by the edge) stands there to be read.
const float GOING_ALPHA = 0.9f;
// On a still screen a player stops and reads: a text's capital letters (or figures) stand at
// least 7 points tall. A screen in motion (a swipe, a fly-in) passes through frames nobody stops
// on: there a text only has to be there at all (5.5 points). A text seen edge-on (letters under a
// point, a face turned away) is not there to be read.
const float MIN_LETTER = 7, MOVING_LETTER = 5.5f, EDGE_ON_LETTER = 1;
enum Frame { STILL, MOVING };

// Texts below 3:1 that are known and not mended yet: a text's own colour, the range of colours
// behind it (each channel within 0.02 of them) and where it stands. Only these pairs pass.
struct KnownContrast {
    float ink[3], behind_low[3], behind_high[3];
    const char *where;
};
inline const std::vector<KnownContrast> KNOWN_CONTRAST = {
#include "contrast_known.inc"
};
inline bool known_contrast(const Element &e, const float behind[3]) {
    for (const KnownContrast &k : KNOWN_CONTRAST) {
        bool near = true;
        for (int c = 0; c < 3; c++)
            near = near && std::fabs(e.colour[c] - k.ink[c]) <= 0.02f && behind[c] >= k.behind_low[c] - 0.02f &&
                   behind[c] <= k.behind_high[c] + 0.02f;
        if (near) return true;
    }
    return false;
}

inline bool parse(const std::string &json, const std::string &name, Dump *out, std::string *error) {
    cJSON *root = cJSON_Parse(json.c_str());
    if (!root) {
        *error = name + ": not JSON";
        return false;
    }
    out->name = name;
    out->elements.clear();
    const cJSON *screen = cJSON_GetObjectItem(root, "screen");
    const cJSON *list = cJSON_GetObjectItem(root, "elements");
    bool ok = cJSON_IsArray(screen) && cJSON_GetArraySize(screen) == 2 && cJSON_IsArray(list);
    if (ok) {
        out->w = (float)cJSON_GetArrayItem(screen, 0)->valuedouble;
        out->h = (float)cJSON_GetArrayItem(screen, 1)->valuedouble;
        const cJSON *state = cJSON_GetObjectItem(root, "state");
        out->state = cJSON_IsNumber(state) ? state->valueint : 0;
        const cJSON *e;
        cJSON_ArrayForEach(e, list) {
            const cJSON *kind = cJSON_GetObjectItem(e, "kind"), *text = cJSON_GetObjectItem(e, "text");
            const cJSON *rect = cJSON_GetObjectItem(e, "rect"), *colour = cJSON_GetObjectItem(e, "colour");
            const cJSON *order = cJSON_GetObjectItem(e, "order");
            if (!cJSON_IsString(kind) || !cJSON_IsArray(rect) || cJSON_GetArraySize(rect) != 4 ||
                !cJSON_IsArray(colour) || cJSON_GetArraySize(colour) != 4 || !cJSON_IsNumber(order)) {
                ok = false;
                break;
            }
            Element el;
            el.kind = kind->valuestring;
            el.text = cJSON_IsString(text) ? text->valuestring : "";
            el.x = (float)cJSON_GetArrayItem(rect, 0)->valuedouble;
            el.y = (float)cJSON_GetArrayItem(rect, 1)->valuedouble;
            el.w = (float)cJSON_GetArrayItem(rect, 2)->valuedouble;
            el.h = (float)cJSON_GetArrayItem(rect, 3)->valuedouble;
            for (int i = 0; i < 4; i++) el.colour[i] = (float)cJSON_GetArrayItem(colour, i)->valuedouble;
            el.order = order->valueint;
            el.opaque = cJSON_IsTrue(cJSON_GetObjectItem(e, "opaque"));
            el.fixed = cJSON_IsTrue(cJSON_GetObjectItem(e, "fixed"));
            el.world = cJSON_IsTrue(cJSON_GetObjectItem(e, "world"));
            el.flying = cJSON_IsTrue(cJSON_GetObjectItem(e, "flying"));
            el.inert = cJSON_IsTrue(cJSON_GetObjectItem(e, "inert"));
            const cJSON *ring_width = cJSON_GetObjectItem(e, "ring_width");
            el.ring_width = cJSON_IsNumber(ring_width) ? (float)ring_width->valuedouble : 0;
            const cJSON *letter = cJSON_GetObjectItem(e, "letter");
            el.letter = cJSON_IsNumber(letter) ? (float)letter->valuedouble : 0;
            const cJSON *angle = cJSON_GetObjectItem(e, "angle"), *turned = cJSON_GetObjectItem(e, "turned");
            if (cJSON_IsNumber(angle) && cJSON_IsArray(turned) && cJSON_GetArraySize(turned) == 4) {
                el.angle = (float)angle->valuedouble;
                for (int i = 0; i < 4; i++) el.turned[i] = (float)cJSON_GetArrayItem(turned, i)->valuedouble;
            }
            const cJSON *behind = cJSON_GetObjectItem(e, "behind");
            el.measured = cJSON_IsArray(behind) && cJSON_GetArraySize(behind) == 3;
            for (int i = 0; i < 3; i++) el.behind[i] = el.measured ? (float)cJSON_GetArrayItem(behind, i)->valuedouble : 0;
            const cJSON *ground;
            cJSON_ArrayForEach(ground, cJSON_GetObjectItem(e, "grounds")) {
                if (!cJSON_IsArray(ground) || cJSON_GetArraySize(ground) != 4) continue;
                std::array<float, 4> g;
                for (int i = 0; i < 4; i++) g[i] = (float)cJSON_GetArrayItem(ground, i)->valuedouble;
                el.grounds.push_back(g);
            }
            const cJSON *ring = cJSON_GetObjectItem(e, "ring");
            if (cJSON_IsArray(ring) && cJSON_GetArraySize(ring) == 4)
                for (int i = 0; i < 4; i++) el.ring[i] = (float)cJSON_GetArrayItem(ring, i)->valuedouble;
            out->elements.push_back(el);
        }
    }
    cJSON_Delete(root);
    if (!ok) *error = name + ": not a layout dump";
    return ok;
}

inline bool load(const std::string &path, const std::string &name, Dump *out, std::string *error) {
    size_t n = 0;
    uint8_t *data = util_read_file(path.c_str(), &n);
    if (!data) {
        *error = name + ": no layout dump at " + path;
        return false;
    }
    std::string json((const char *)data, n);
    free(data);
    return parse(json, name, out, error);
}

inline bool is_ink(const Element &e) { return e.kind == "text" || e.kind == "icon"; }
inline bool is_body(const Element &e) { return e.kind == "panel" || e.kind == "button"; }

// Overlap of two rectangles along both axes (negative when apart).
inline void overlap(const Element &a, const Element &b, float *ox, float *oy) {
    *ox = std::fmin(a.x + a.w, b.x + b.w) - std::fmax(a.x, b.x);
    *oy = std::fmin(a.y + a.h, b.y + b.h) - std::fmax(a.y, b.y);
}
inline bool meets(const Element &a, const Element &b) {
    float ox, oy;
    overlap(a, b, &ox, &oy);
    return ox > SLACK && oy > SLACK;
}
// Two texts turned by one angle (the lines of a tilted badge) meet only if their boxes in the
// frame turned alike do; the screen-aligned boxes of turned lines overlap where the letters don't.
inline bool texts_meet(const Element &a, const Element &b) {
    if (a.angle != 0 && std::fabs(a.angle - b.angle) < 0.005f) {
        Element ta = a, tb = b;
        ta.x = a.turned[0], ta.y = a.turned[1], ta.w = a.turned[2], ta.h = a.turned[3];
        tb.x = b.turned[0], tb.y = b.turned[1], tb.w = b.turned[2], tb.h = b.turned[3];
        return meets(ta, tb);
    }
    return meets(a, b);
}
inline bool contains(const Element &outer, const Element &inner) {
    return inner.x >= outer.x - SLACK && inner.y >= outer.y - SLACK && inner.x + inner.w <= outer.x + outer.w + SLACK &&
           inner.y + inner.h <= outer.y + outer.h + SLACK;
}
inline bool off_screen(const Dump &d, const Element &e) {
    return e.x + e.w <= 0 || e.y + e.h <= 0 || e.x >= d.w || e.y >= d.h;
}
// The part of e on the screen: what lies past its edges is not seen at all.
inline Element on_screen(const Dump &d, Element e) {
    float x1 = std::fmin(e.x + e.w, d.w), y1 = std::fmin(e.y + e.h, d.h);
    e.x = std::fmax(e.x, 0.0f), e.y = std::fmax(e.y, 0.0f);
    e.w = std::fmax(x1 - e.x, 0.0f), e.h = std::fmax(y1 - e.y, 0.0f);
    return e;
}
// An opaque element drawn later that covers the whole of e's part on the screen, or null.
inline const Element *hidden_by(const Dump &d, const Element &e) {
    Element seen = on_screen(d, e);
    for (const Element &p : d.elements)
        if (is_body(p) && p.opaque && p.order > e.order && contains(p, seen)) return &p;
    return nullptr;
}
// Whether the opaque elements drawn later cover the whole of e between them (a row of buttons
// side by side, such as the tab bar), judged on a grid of points over e.
inline bool hidden_by_several(const Dump &d, const Element &whole) {
    Element e = on_screen(d, whole);
    const int N = 8;
    for (int i = 0; i <= N; i++)
        for (int j = 0; j <= N; j++) {
            float x = e.x + e.w * i / N, y = e.y + e.h * j / N;
            bool covered = false;
            for (const Element &p : d.elements)
                if (is_body(p) && p.opaque && p.order > e.order && x >= p.x - SLACK && x <= p.x + p.w + SLACK &&
                    y >= p.y - SLACK && y <= p.y + p.h + SLACK) {
                    covered = true;
                    break;
                }
            if (!covered) return false;
        }
    return true;
}
inline bool shown(const Dump &d, const Element &e) {
    return e.colour[3] >= SHOWN_ALPHA && e.w > 0 && e.h > 0 && !off_screen(d, e) && !hidden_by(d, e) &&
           !hidden_by_several(d, e);
}

inline float luminance(const float rgb[3]) {
    float l[3];
    for (int i = 0; i < 3; i++) {
        float c = std::fmin(std::fmax(rgb[i], 0.0f), 1.0f);
        l[i] = c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return 0.2126f * l[0] + 0.7152f * l[1] + 0.0722f * l[2];
}
inline float contrast(const float a[3], const float b[3]) {
    float la = luminance(a), lb = luminance(b);
    return (std::fmax(la, lb) + 0.05f) / (std::fmin(la, lb) + 0.05f);
}

// The body e is read on: the topmost opaque element drawn before e under e's centre, or null (the
// 3D scene). A faded body drawn over that one, e no stronger than it, is e's own: the two leave the
// band as one (a button, a bar with its figure), and e is read on it as the two are drawn. A
// picture (a panel named "picture") has no one colour: a text on it is not judged. A piece flying
// across (confetti) is no body: what lies under it is.
inline const Element *under(const Dump &d, const Element &e) {
    const Element *best = nullptr;
    float cx = e.x + e.w / 2, cy = e.y + e.h / 2;
    auto below = [&](const Element &p) {
        return is_body(p) && !p.flying && p.order < e.order && cx >= p.x && cx <= p.x + p.w && cy >= p.y &&
               cy <= p.y + p.h && (!best || p.order > best->order);
    };
    for (const Element &p : d.elements)
        if (p.opaque && below(p)) best = &p;
    for (const Element &p : d.elements)
        if (!p.opaque && p.colour[3] > 0 && e.colour[3] <= p.colour[3] + 0.01f && below(p)) best = &p;
    return best;
}

inline std::string describe(const Element &e) {
    char b[160];
    snprintf(b, sizeof b, " [%.0f %.0f %.0f %.0f]", e.x, e.y, e.w, e.h);
    std::string text = e.text;
    for (char &c : text)
        if (c == '\n') c = '|';
    return e.kind + " '" + text + "'" + b;
}

// Two draws of the same words a shade apart are one text with its shadow.
inline bool shadow_pair(const Element &a, const Element &b) {
    float slack = 0.2f * std::fmax(a.h, b.h);
    return a.text == b.text && std::fabs(a.x - b.x) <= slack && std::fabs(a.y - b.y) <= slack;
}

// A text that fades with the see-through body it is drawn on (a button shown inactive, a row
// leaving the band as one) or over (a line over its button), or that lies under a dim drawn over
// the whole screen (behind a dialog), is not there to be read. Nor is a text faded at the edge of
// the band the scrolled content shows in, beside a fixed bar: it fades as it passes under the bar
// (the band's edge runs across the whole screen, beside the bar's buttons as well as under them).
const float BAND_EDGE = 12;
// A control drawn inert at rest fades nowhere: it looks faint, and its label is still read.
inline bool fading_or_dimmed(const Dump &d, const Element &e) {
    for (const Element &q : d.elements)
        if (is_body(q) && !q.opaque && q.order > e.order && q.colour[3] >= SHOWN_ALPHA && q.x <= SLACK && q.y <= SLACK &&
            q.x + q.w >= d.w - SLACK && q.y + q.h >= d.h - SLACK)
            return true;
    if (e.inert) return false;
    const Element *p = under(d, e);
    if (p && !p->opaque && p->colour[3] < 0.99f) return true;
    for (const Element &b : d.elements)
        if (e.colour[3] < GOING_ALPHA && b.fixed && is_body(b) && b.opaque && e.y < b.y + b.h + BAND_EDGE &&
            e.y + e.h > b.y - BAND_EDGE)
            return true;
    // A line fading at the screen's top or bottom edge (the close view of the progress card) goes
    // out of view there instead of being cut.
    if (e.colour[3] < 0.99f && (e.y < BAND_EDGE || e.y + e.h > d.h - BAND_EDGE)) return true;
    // A line over its button (a battle slot's) fades with the button, no stronger than it.
    for (const Element &b : d.elements)
        if (e.colour[3] < 0.99f && b.kind == "button" && !b.opaque && e.colour[3] <= b.colour[3] + 0.01f &&
            e.x < b.x + b.w && e.x + e.w > b.x && b.y >= e.y + e.h - SLACK && b.y - (e.y + e.h) <= e.h)
            return true;
    return false;
}

// A text partly under an opaque body drawn later (a dialog over the card it stands on) has that
// body's pixels in its box: its contrast is not told by them (the cover is its own fault). Nor is
// it by a piece flying over it (a reward's coin on its way to the counter, confetti): it passes.
inline bool partly_covered(const Dump &d, const Element &e) {
    for (const Element &p : d.elements)
        if (((is_body(p) && p.opaque) || p.flying) && p.order > e.order && meets(p, e)) return true;
    return false;
}

// Whether an opaque body drawn between two texts covers where they meet (a dialog's line over a
// card's line it hides): the lower one's letters there are not seen.
inline bool parted(const Dump &d, const Element &a, const Element &b) {
    Element where = a;
    where.x = std::fmax(a.x, b.x), where.y = std::fmax(a.y, b.y);
    where.w = std::fmin(a.x + a.w, b.x + b.w) - where.x, where.h = std::fmin(a.y + a.h, b.y + b.h) - where.y;
    int lo = std::min(a.order, b.order), hi = std::max(a.order, b.order);
    for (const Element &p : d.elements)
        if (is_body(p) && p.opaque && p.order > lo && p.order < hi && contains(p, where)) return true;
    return false;
}

// Two texts of one look on one line, closer than a letter's height apart, read as one sentence
// ("No games found.No games found."): a word space is about half a letter.
inline bool run_together(const Element &a, const Element &b) {
    if (a.world || b.world || a.flying || b.flying || a.angle != 0 || b.angle != 0 || a.letter <= 0 ||
        std::fabs(a.letter - b.letter) > 0.1f * a.letter)
        return false;
    for (int c = 0; c < 4; c++)
        if (std::fabs(a.colour[c] - b.colour[c]) > 0.05f) return false;
    float shared = std::fmin(a.y + a.h, b.y + b.h) - std::fmax(a.y, b.y);
    float gap = std::fmax(b.x - (a.x + a.w), a.x - (b.x + b.w));
    return shared >= 0.5f * std::fmin(a.h, b.h) && gap >= 0 && gap < a.letter;
}

// Every broken rule of the dump, one readable line each ("screen: element: rule").
inline std::vector<std::string> check(const Dump &d, Frame frame = STILL) {
    std::vector<std::string> out;
    char size[40];
    snprintf(size, sizeof size, " (%.0fx%.0f)", d.w, d.h);
    const std::vector<Element> &el = d.elements;
    for (size_t i = 0; i < el.size(); i++) {
        const Element &e = el[i];
        if (!is_ink(e) || !shown(d, e)) continue;
        std::string who = d.name + ": " + describe(e);
        if (e.x < -SLACK || e.y < -SLACK || e.x + e.w > d.w + SLACK || e.y + e.h > d.h + SLACK)
            out.push_back(who + " is cut by the screen edge" + size);
        if (e.kind == "text" && e.letter >= EDGE_ON_LETTER && e.letter < (frame == STILL ? MIN_LETTER : MOVING_LETTER)) {
            char b[80];
            snprintf(b, sizeof b, " is too small to read: letters %.1f points tall", e.letter);
            out.push_back(who + b + size);
        }
        for (const Element &p : el)
            if (is_body(p) && p.opaque && p.order > e.order && meets(p, e)) {
                out.push_back(who + " is partly covered by " + describe(p));
                break;
            }
        // A button's label (the same words, drawn after its body and centred on it) stays inside it;
        // a button faded out (a field the same words are typed into elsewhere) has no label shown.
        if (e.kind == "text")
            for (const Element &b : el)
                if (b.kind == "button" && b.text == e.text && b.order < e.order && b.w > 0 &&
                    b.colour[3] >= SHOWN_ALPHA &&
                    std::fabs(b.x + b.w / 2 - (e.x + e.w / 2)) <= SLACK + 1 && e.y + e.h / 2 >= b.y &&
                    e.y + e.h / 2 <= b.y + b.h && !contains(b, e)) {
                    out.push_back(who + " runs past its " + describe(b));
                    break;
                }
        if (e.kind == "text")
            for (size_t k = i + 1; k < el.size(); k++) {
                const Element &o = el[k];
                // Two slanted lines on the ground are told apart by more than their boxes.
                if (o.kind == "text" && shown(d, o) && texts_meet(e, o) && !shadow_pair(e, o) && !(e.world && o.world) &&
                    !parted(d, e, o))
                    out.push_back(who + " overlaps " + describe(o));
                else if (o.kind == "text" && shown(d, o) && run_together(e, o))
                    out.push_back(who + " runs into " + describe(o) + size);
            }
        // A text read on a still screen is judged by the pixels behind its letters (its shadow,
        // the same words drawn just before it, is not read itself): on each flat ground they
        // stand on, the worst of them (a label across a bar's fill's edge is read on the fill and
        // on the bar), or where the ground has no one colour on the pixel far from its letters.
        bool shadow = false;
        for (size_t k = i + 1; k < el.size() && e.kind == "text"; k++)
            shadow = shadow || (el[k].kind == "text" && el[k].order > e.order && shadow_pair(e, el[k]));
        bool edge_on = e.letter > 0 && e.letter < EDGE_ON_LETTER;
        if (frame == STILL && e.kind == "text" && e.measured && !e.flying && !shadow && !edge_on && !fading_or_dimmed(d, e) &&
            !partly_covered(d, e)) {
            float a = std::fmin(e.colour[3], 1.0f), k = INFINITY;
            std::vector<const float *> grounds;
            for (const std::array<float, 4> &g : e.grounds) grounds.push_back(g.data());
            if (grounds.empty()) grounds.push_back(e.behind);
            const float *back = grounds[0];
            for (const float *g : grounds) {
                float ink[3];
                for (int c = 0; c < 3; c++) ink[c] = a * e.colour[c] + (1 - a) * g[c];
                float kg = contrast(ink, g);
                for (const Element &o : el)
                    if (kg < MIN_TEXT_CONTRAST && o.kind == "text" && o.order < e.order && shadow_pair(e, o) &&
                        o.colour[3] >= 0.99f && contrast(o.colour, g) >= MIN_TEXT_CONTRAST)
                        kg = MIN_TEXT_CONTRAST;
                if (kg < k) k = kg, back = g;
            }
            // A ringed text's letters stand on their ring whatever the ground (the pixels measured
            // may be the ring's, the ground's or their blend at the ring's edge), if the ring is
            // wide enough to be seen beside them. A ring faded with its letters by a band's edge,
            // no more than a label at rest there is, lets a little of the ground through.
            if (k < MIN_TEXT_CONTRAST && e.ring[3] >= GOING_ALPHA && (e.ring_width == 0 || e.ring_width >= MIN_RING)) {
                float ring[3], on_ring[3];
                for (int c = 0; c < 3; c++) {
                    ring[c] = e.ring[3] * e.ring[c] + (1 - e.ring[3]) * back[c];
                    on_ring[c] = a * e.colour[c] + (1 - a) * ring[c];
                }
                k = std::fmax(k, contrast(on_ring, ring));
            }
            if (k < MIN_TEXT_CONTRAST && !known_contrast(e, back)) {
                char b[160];
                snprintf(b, sizeof b, " has a contrast of %.2f: ink (%.2f %.2f %.2f) on the pixels behind it (%.2f %.2f %.2f)",
                         k, e.colour[0], e.colour[1], e.colour[2], back[0], back[1], back[2]);
                out.push_back(who + b + size);
            }
            continue;
        }
        const Element *p = e.flying ? nullptr : under(d, e);
        if (p && !(p->kind == "panel" && p->text == "picture")) {
            // A dim drawn over the whole screen between the body and the ink (a spinner over the
            // darkened screen) darkens the body as the ink is seen on it.
            float back[3] = {p->colour[0], p->colour[1], p->colour[2]};
            for (const Element &q : el)
                if (q.kind == "panel" && q.text == "dim" && q.order > p->order && q.order < e.order)
                    for (float &c : back) c *= 1 - std::fmin(std::fmax(q.colour[3], 0.0f), 1.0f);
            // A text fading with the body under it (a button leaving the band as one) stands
            // against it as strongly as the two are drawn: only what it has over the body fades it.
            float a = p->colour[3] > 0 ? std::fmin(e.colour[3] / p->colour[3], 1.0f) : e.colour[3];
            float ink[3];
            for (int c = 0; c < 3; c++) ink[c] = a * e.colour[c] + (1 - a) * back[c];
            float k = contrast(ink, back), least = MIN_CONTRAST;
            // A text drawn over its outline (or shadow) reads by the outline where that stands out.
            if (k < least && e.kind == "text")
                for (const Element &o : el)
                    if (o.kind == "text" && o.order < e.order && shadow_pair(e, o) && o.colour[3] >= 0.99f &&
                        contrast(o.colour, back) >= least)
                        k = least;
            if (k < least && e.kind == "text" && e.ring[3] >= 0.99f && contrast(e.ring, p->colour) >= least) k = least;
            if (k < least) {
                char b[80];
                snprintf(b, sizeof b, " has a contrast of %.2f against ", k);
                out.push_back(who + b + describe(*p));
            }
        }
    }
    // A bar's button (the tab bar, the counters, the detail's bar) stands whole in the window at
    // rest: one past its side is a bar laid out for another window, its buttons beyond cut or out
    // of reach. (Buttons wholly off the screen are not drawn; the one cut at the edge tells.)
    for (const Element &b : el)
        if (frame == STILL && b.kind == "button" && b.fixed && !b.world && !b.flying && b.colour[3] >= SHOWN_ALPHA &&
            b.w > 0 && b.h > 0 && !off_screen(d, b) &&
            (b.x < -SLACK || b.y < -SLACK || b.x + b.w > d.w + SLACK || b.y + b.h > d.h + SLACK))
            out.push_back(d.name + ": " + describe(b) + " is cut by the screen edge" + size);
    return out;
}

inline std::string join(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

}  // namespace layout_check
