/*
 * Keeps a fixed pool of kinetic scroll values addressed by index, each moved by touch drags,
 * flings, wheel turns or direct snaps. Drags move the value directly while the handle is held.
 * Once it is let go, scroll_update runs each frame: it adds velocity, applies friction and springs
 * the value back inside min and max. scroll_update also records the last five values, and
 * scroll_release turns them into a fling speed. The snap calls set a velocity whose friction decay
 * ends on the target, and scroll_resting_value does the inverse.
 */
#include "engine/scroll.h"

#include <cmath>
#include <cstring>

// Handles are handed out in order and are only freed all together by scroll_reset_all.
ScrollHandle scroll_handles[SCROLL_HANDLE_COUNT];
int scroll_handle_count;

// Velocity is multiplied by this on every update that is not held.
static const float FRICTION = 0.95f;
// 1 - 0.95 in single precision: a velocity v decays to rest after exactly v / SNAP, so a velocity
// of (target - value) * SNAP comes to rest on the target.
static const float SNAP = 0.050000012f;
// Added per update, times the distance outside the limits, while velocity points away from them or
// is zero.
static const float SPRING_PULL = 0.03f;
static const float SPRING_RETURN = 0.08f;
static const float RESTING = 0.01f;
// A release speed above this, in value units per update, turns a page when pages are set.
static const float PAGE_FLICK = 0.1f;

// Callers pass only handles they allocated; a stray -1 (pool full) must not write out of bounds.
static ScrollHandle *get(int h) {
    static ScrollHandle scratch;
    if (h < 0 || h >= SCROLL_HANDLE_COUNT) {
        // Zeroed on every bad call, so a bad handle always reads as all zeros and nothing written
        // to it lasts.
        memset(&scratch, 0, sizeof scratch);
        return &scratch;
    }
    return &scroll_handles[h];
}

// Values stay finite whatever comes in: a NaN or inf kept in a handle would hold its screen for
// good (NaN passes every comparison the limits make). An input that is not finite is refused; a
// value that runs off to inf comes back to its nearest limit.
static void keep_finite(ScrollHandle *s) {
    // Limits are repaired before the value so that an infinite value lands on a finite limit; NaN
    // fails `> 0` and goes to min.
    if (!std::isfinite(s->min)) s->min = 0;
    if (!std::isfinite(s->max)) s->max = s->min;
    if (!std::isfinite(s->velocity)) s->velocity = 0;
    if (!std::isfinite(s->value)) s->value = s->value > 0 ? s->max : s->min;
    for (float &v : s->samples)
        if (!std::isfinite(v)) v = s->value;
}

void scroll_reset_all() {
    memset(scroll_handles, 0, sizeof scroll_handles);
    scroll_handle_count = 0;
}

int scroll_alloc() {
    if (scroll_handle_count >= SCROLL_HANDLE_COUNT) return -1;
    int h = scroll_handle_count++;
    memset(&scroll_handles[h], 0, sizeof scroll_handles[h]);
    // A zeroed scale would turn every drag into a move of zero.
    scroll_handles[h].scale = 1;
    return h;
}

void scroll_set_scale(int h, float scale) {
    if (std::isfinite(scale)) get(h)->scale = scale;
}
float scroll_get_scale(int h) { return get(h)->scale; }

void scroll_set_range(int h, float min, float max, float page_count, float page_size) {
    ScrollHandle *s = get(h);
    // Each non-finite argument leaves its field as it was.
    if (std::isfinite(min)) s->min = min;
    if (std::isfinite(max)) s->max = max;
    if (std::isfinite(page_count)) s->page_count = page_count;
    if (std::isfinite(page_size)) s->page_size = page_size;
    keep_finite(s);
}

void scroll_begin_drag(int h, float touch) {
    ScrollHandle *s = get(h);
    float x = s->scale * touch;
    if (!std::isfinite(x)) x = s->last_touch;
    // Held stops scroll_update from moving the value; the sample reset makes the release speed use
    // only this drag's frames.
    s->drag_start_value = s->value;
    s->sample_count = 0;
    s->drag_start_touch = s->last_touch = x;
    s->velocity = 0;
    s->dragging = 0;
    s->held = 1;
    s->wheeled = 0;
}

void scroll_drag(int h, float touch) {
    ScrollHandle *s = get(h);
    float x = s->scale * touch;
    if (!std::isfinite(x)) return;
    if (!s->dragging) {
        s->dragging = 1;  // the first move only starts the drag
    } else {
        float d = x - s->last_touch;
        s->value += d;
        // Beyond a limit half the step is taken back: with max 100, a move of +10 from 100 ends at
        // 105.
        if (s->value > s->max || s->value < s->min) s->value -= d * 0.5f;
    }
    s->last_touch = x;
    keep_finite(s);
}

void scroll_release(int h, int snap_back) {
    ScrollHandle *s = get(h);
    if (s->dragging) {
        s->dragging = 0;
        s->wheeled = 0;
        if (snap_back) {
            // Sends the value back to where the drag began.
            s->velocity = (s->drag_start_value - s->value) * SNAP;
        } else {
            int n = s->sample_count;
            // samples[0] is the newest value, so this is the mean change per update: with 50,46,42
            // it is (50-42)/2 = 4.
            s->velocity = n < 2 ? 0 : (s->samples[0] - s->samples[n - 1]) / (float)(n - 1);
            if (s->page_size != 0 && fabsf(s->velocity) > PAGE_FLICK)
                scroll_page_step(h, s->velocity > 0 ? 1 : -1);
        }
    }
    // The value now flies on; scroll_update springs it back if it is outside the limits.
    s->held = 0;
    keep_finite(s);
}

void scroll_let_go(int h) {
    ScrollHandle *s = get(h);
    s->dragging = 0;
    s->held = 0;
    s->velocity = 0;
    s->wheeled = 0;
}

void scroll_update(int h) {
    ScrollHandle *s = get(h);
    keep_finite(s);
    if (!s->held) {
        // Velocity is added before friction, so v decays over v, 0.95v and so on, which sum to
        // v/SNAP.
        s->value += s->velocity;
        s->velocity *= FRICTION;
        float target = s->value;
        if (s->value < s->min) target = s->min;
        else if (s->value > s->max) target = s->max;
        float d = target - s->value;
        if (d != 0) {
            if (s->velocity * d > 0) s->velocity = SPRING_RETURN * d;
            else s->velocity += SPRING_PULL * d;
        }
    }
    keep_finite(s);
    // Samples are recorded even while held, and that is what the fling reads on release.
    memmove(&s->samples[1], &s->samples[0], 4 * sizeof(float));
    s->samples[0] = s->value;
    if (s->sample_count < 5) s->sample_count++;
}

void scroll_page_step(int h, int direction) {
    ScrollHandle *s = get(h);
    float step = s->page_size * (float)direction;
    // Both limits shift by a page, and only within [-page_size*(page_count-1), 0]: with pages of
    // 100 and 3 pages, max moves from 0 down to at most -200. The value is left for the spring to
    // pull in.
    if (s->min + step >= -s->page_size * (s->page_count - 1) && s->max + step <= 0) {
        s->min += step;
        s->max += step;
    }
}

int scroll_is_resting(int h) {
    ScrollHandle *s = get(h);
    // A held handle that has not moved yet counts as resting.
    return !s->dragging && fabsf(s->velocity) < RESTING;
}

void scroll_set_value(int h, int clamp, float value) {
    ScrollHandle *s = get(h);
    // With clamp unset, an infinite value still ends on a limit through keep_finite.
    if (std::isnan(value)) value = s->value;
    if (clamp) {
        if (value > s->max) value = s->max;
        if (value < s->min) value = s->min;
    }
    s->value = value;
    s->velocity = 0;
    s->wheeled = 0;
    keep_finite(s);
}

float scroll_get_value(int h) { return get(h)->value; }
float scroll_get_velocity(int h) { return get(h)->velocity; }
float scroll_get_min(int h) { return get(h)->min; }
float scroll_get_max(int h) { return get(h)->max; }

float scroll_snap_to_max(int h) {
    ScrollHandle *s = get(h);
    s->wheeled = 0;
    // Returns the velocity it set: from 0 to max 100 that is about 5.
    return s->velocity = (s->max - s->value) * SNAP;
}

float scroll_snap_to_min(int h) {
    ScrollHandle *s = get(h);
    s->wheeled = 0;
    return s->velocity = (s->min - s->value) * SNAP;
}

float scroll_snap_to(int h, int widen, float target) {
    ScrollHandle *s = get(h);
    if (!std::isfinite(target)) return s->velocity;
    s->wheeled = 0;
    if (widen) {
        // Widening keeps the spring from stopping the glide short of a target outside the limits.
        if (target < s->min) s->min = target;
        if (target > s->max) s->max = target;
    }
    return s->velocity = (target - s->value) * SNAP;
}

float scroll_resting_value(int h) {
    ScrollHandle *s = get(h);
    // The sum of the decay ahead, then clamped: value 10 with velocity 2 rests at 50.
    float v = s->value + s->velocity / SNAP;
    if (v > s->max) v = s->max;
    if (v < s->min) v = s->min;
    return v;
}

void scroll_stop(int h) {
    get(h)->velocity = 0;
    get(h)->wheeled = 0;
}

float scroll_add_velocity(int h, float dv) {
    ScrollHandle *s = get(h);
    if (std::isfinite(dv)) s->velocity += dv;
    s->wheeled = 0;
    keep_finite(s);
    return s->velocity;
}

void scroll_wheel(int h, float points) {
    ScrollHandle *s = get(h);
    if (s->held || !std::isfinite(points)) return;
    // Counted from where the current glide ends, so quick turns add up: resting at 50 with scale
    // 2, 10 points aims at 70.
    float target = scroll_resting_value(h) + s->scale * points;
    scroll_snap_to(h, 0, fminf(fmaxf(target, s->min), s->max));
    // Set after scroll_snap_to, which clears the flag.
    s->wheeled = 1;
}

int scroll_wheel_gliding(int h) {
    ScrollHandle *s = get(h);
    // Ends once the speed drops below RESTING, as it does for any other glide.
    return s->wheeled && !s->held && fabsf(s->velocity) >= RESTING;
}
