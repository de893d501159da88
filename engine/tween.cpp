/*
 * Keeps cosine-eased values in parallel arrays indexed by slot and uses one of those slots to fade
 * the screen overlay. tween_start stores a start tick, an end tick and two end values, and
 * tween_value works out the current value from them against the shared tick_count on every read,
 * so only the tick count moves a tween forward. Every overlay call fades the single slot that
 * overlay_init took, starting from the value read at that moment. overlay_draw reads that value
 * once per call and uses it for the black quad, the window's bare strips and the spinner.
 */
#include "engine/tween.h"

#include <GLES2/gl2.h>

#include <cmath>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/layout.h"
#include "engine/render/shading.h"

// Atlas cell of the loading spinner.
static const int OVERLAY_SPINNER_ICON = 989;

// Start and end ticks, duration and end values for each slot; only indexes below tween_count are
// in use.
static int tween_start_tick[TWEEN_SLOTS];
static int tween_duration[TWEEN_SLOTS];
static int tween_end[TWEEN_SLOTS];
static float tween_from[TWEEN_SLOTS];
static float tween_to[TWEEN_SLOTS];
static int tween_count;

// Every public call checks this, so -1 and slots freed by tween_reset_all are ignored.
static bool valid(int slot) { return slot >= 0 && slot < tween_count; }

// Frees every slot at once; after the next tween_alloc, an index still held elsewhere points at a
// new tween.
void tween_reset_all() { tween_count = 0; }

int tween_alloc() {
    if (tween_count >= TWEEN_SLOTS) return -1;
    int slot = tween_count++;
    tween_start_tick[slot] = 0;
    tween_duration[slot] = 0;
    tween_end[slot] = 0;
    tween_from[slot] = 0;
    tween_to[slot] = 0;
    return slot;
}

void tween_set(int slot, float value) {
    if (!valid(slot)) return;
    // An end tick of 0 lies at or before any tick from 0 on, so the value jumps to value at once
    // and the tween counts as done.
    tween_to[slot] = value;
    tween_end[slot] = 0;
}

void tween_start(int slot, int delay, int duration, float from, float to) {
    if (!valid(slot)) return;
    tween_start_tick[slot] = tick_count + delay;
    tween_duration[slot] = duration;
    tween_end[slot] = tween_start_tick[slot] + duration;
    tween_from[slot] = from;
    tween_to[slot] = to;
}

float tween_value(int slot) {
    if (!valid(slot)) return 0;
    int t = tick_count;
    if (t >= tween_end[slot]) return tween_to[slot];
    if (t < tween_start_tick[slot]) return tween_from[slot];
    // t lies in [start, end), so duration is at least 1 here.
    float f = 0.5f * (1 - cosf((float)M_PI * (float)(t - tween_start_tick[slot]) / (float)tween_duration[slot]));
    return tween_from[slot] + (tween_to[slot] - tween_from[slot]) * f;
}

int tween_elapsed(int slot) { return valid(slot) ? tick_count - tween_start_tick[slot] : 0; }

int tween_done(int slot) { return valid(slot) ? tick_count >= tween_end[slot] : 1; }

static int overlay_tween = -1;
static int overlay_spinner_on;

void overlay_init() {
    overlay_tween = tween_alloc();
    overlay_spinner_on = 0;
}

static int overlay_fade(float ticks, float to) {
    // A negative count gives the default of 10 ticks; fractions are dropped, and 0 ticks ends at
    // once.
    int duration = ticks < 0 ? 10 : (int)ticks;
    // Starting from the value read now lets a fade that cuts into another carry on without a jump.
    tween_start(overlay_tween, 0, duration, tween_value(overlay_tween), to);
    return overlay_tween;
}

int overlay_dim(float ticks) { return overlay_fade(ticks, 0.75f); }
int overlay_darken(float ticks) { return overlay_fade(ticks, 1.0f); }
int overlay_clear(float ticks) { return overlay_fade(ticks, 0.0f); }

void overlay_set_spinner(int show) { overlay_spinner_on = show; }
int overlay_spinner() { return overlay_spinner_on; }

float overlay_alpha() { return tween_value(overlay_tween); }
int overlay_is_visible() { return overlay_alpha() > 0; }
int overlay_is_clearing() { return valid(overlay_tween) && tween_to[overlay_tween] == 0 && !overlay_done(); }
int overlay_done() { return tween_done(overlay_tween); }

// The bare strips beside the laid-out screen of a window past 2.5:1 dim with it: drawn in the
// whole window, where the screen's points stretch over the strips too.
static void dim_bare_strips(float alpha) {
    // Strips exist only when the laid-out screen is set in from the window's edge; the window is
    // taken as the viewport with equal margins on both sides.
    if (viewport[0] <= 0 && viewport[1] <= 0) return;
    static const float black[3] = {0, 0, 0};
    int fw = 2 * viewport[0] + viewport[2], fh = 2 * viewport[1] + viewport[3];
    // Window pixels become screen points: a 3000-wide window around a 2500-wide viewport at x 250,
    // with screen_width 1000, gives sx 1/3, left 83.3 and right 916.7.
    float sx = screen_width / (float)fw, sy = screen_height / (float)fh;
    float left = (float)viewport[0] * sx, right = (float)(viewport[0] + viewport[2]) * sx;
    float top = (float)viewport[1] * sy, bottom = (float)(viewport[1] + viewport[3]) * sy;
    glViewport(0, 0, fw, fh);
    if (viewport[0] > 0) {
        render_rect_colour(black, 0, 0, left, screen_height, -99, alpha);
        render_rect_colour(black, right, 0, screen_width, screen_height, -99, alpha);
    }
    if (viewport[1] > 0) {
        render_rect_colour(black, 0, 0, screen_width, top, -99, alpha);
        render_rect_colour(black, 0, bottom, screen_width, screen_height, -99, alpha);
    }
    render_flush_colour_alpha(screen_matrix);
    // Later drawing expects the laid-out viewport again.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void overlay_draw() {
    float alpha = overlay_alpha();
    if (alpha == 0) {
        // A fully clear overlay drops the spinner, so showing it again needs another
        // overlay_set_spinner.
        overlay_spinner_on = 0;
        return;
    }
    static const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    render_rect_colour(black, 0, 0, screen_width, screen_height, -99, alpha);
    glEnable(GL_BLEND);
    render_flush_colour_alpha(screen_matrix);
    dim_bare_strips(alpha);
    layout_add_dim(alpha);
    if (overlay_spinner_on) {
        // At the 0.75 dim the spinner's alpha scales to exactly 1; its angle grows by 0.02 each
        // tick.
        render_icon_rotated(OVERLAY_SPINNER_ICON, white, screen_width * 0.5f, screen_height * 0.5f, -99,
                            8, 8, tick_count * 0.02f, alpha * (4.0f / 3.0f));
        render_flush_textured(screen_matrix);
    }
    glDisable(GL_BLEND);
}
