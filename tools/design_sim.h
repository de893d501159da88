// Plays a level of the stick-steered designs (caves, swing doors) without the engine: a ball driven
// by the stick in the side plane, its velocity the stick's direction times the speed every tick
// (and the current's push), pushed out of the walls it meets so that it slides along them as the
// level's physics lets it. The generator plays the inputs of a player who does not look (the
// stick held one way, zigzags) and the winning touches with a human's timing errors, and keeps
// only layouts that the first lose and the second win.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/shell/shell.h"
#include "tools/design_plan.h"

struct SimBox {
    float x0, y0, x1, y1;
};

struct SimItem {
    float x, y, reach;
};

struct SimPoint {
    float x, y;
};

struct SimLevel {
    int w = 0, h = 0;
    std::vector<uint8_t> solid;  // whole wall cells, w x h
    std::vector<SimBox> boxes;   // thinner walls (door panels)
    std::vector<SimBox> door;    // walls gone once `door_needs` pads (or coins) are taken
    int door_needs = 0;
    bool door_by_coins = false;
    // Coins taken only while the button (the second finger, slot 1) is held over them; held with
    // no coin's place within `tap_clear`, taken or not, it loses.
    bool coins_by_tap = false;
    float tap_clear = 0;
    std::vector<SimItem> hazards, coins, pads, flags;
    std::vector<float> bonus;  // seconds each flag puts back on the clock
    float speed = 4, drift = 0, radius = 0.5f;
    float start_x = 0, start_y = 0;
    // Won with the ball's middle past gate_x between gate_y0 and gate_y1 (with every coin when
    // `coins_at_gate`), or by the last coin when there is no gate; lost when the clock runs out.
    bool gate = true, coins_at_gate = false;
    float gate_x = 0, gate_y0 = -1e9f, gate_y1 = 1e9f;
    float clock = 20;
    bool wall_at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && solid[x + w * y]; }
};

struct SimResult {
    bool won = false;
    int tick = 0;
    float nearest = 99;  // nearest the ball's middle came to a hazard's
};

inline void sim_push_out(float *x, float *y, float r, const SimBox &b) {
    float cx = std::min(std::max(*x, b.x0), b.x1), cy = std::min(std::max(*y, b.y0), b.y1);
    float dx = *x - cx, dy = *y - cy, d2 = dx * dx + dy * dy;
    if (d2 >= r * r) return;
    if (d2 > 1e-10f) {
        float d = sqrtf(d2);
        *x = cx + dx / d * r, *y = cy + dy / d * r;
        return;
    }
    // The middle inside the box: out along the nearest side.
    float left = *x - b.x0, right = b.x1 - *x, down = *y - b.y0, up = b.y1 - *y;
    float m = std::min(std::min(left, right), std::min(down, up));
    if (m == left) *x = b.x0 - r;
    else if (m == right) *x = b.x1 + r;
    else if (m == down) *y = b.y0 - r;
    else *y = b.y1 + r;
}

// The stick's reading of a touch: its offset from where the finger went down over the reach, at
// most 1 long, in the level's plane (y up).
inline void sim_stick(const ReplayEvent &down, const ReplayEvent &now, float reach, float *ux, float *uy) {
    float dx = (now.x - down.x) / reach, dy = -(now.y - down.y) / reach, n = sqrtf(dx * dx + dy * dy);
    if (n > 1) dx /= n, dy /= n;
    *ux = dx, *uy = dy;
}

// `path`, when given, takes the ball's middle after every tick.
inline SimResult sim_play(const SimLevel &s, const std::vector<ReplayEvent> &touches, float reach,
                          std::vector<SimPoint> *path = nullptr) {
    SimResult out;
    float x = s.start_x, y = s.start_y, ux = 0, uy = 0;
    ReplayEvent down = {0, 0, 0, 0, 0};
    bool pressed = false, button = false;
    size_t next = 0;
    int coins = 0, pads = 0;
    std::vector<bool> coin_taken(s.coins.size(), false), pad_taken(s.pads.size(), false), flag_taken(s.flags.size(), false);
    float clock = s.clock, still_x = -1, still_y = -1, still_ux = 0, still_uy = 0;
    size_t still_next = 0;
    const int substeps = 3;
    for (int tick = 0; tick < (int)(60 * 120); tick++) {
        while (next < touches.size() && touches[next].tick <= tick) {
            const ReplayEvent &e = touches[next++];
            if (e.slot == 1) button = e.state != 3;
            else if (e.state == 1) down = e, pressed = true, ux = uy = 0;
            else if (e.state == 2 && pressed) sim_stick(down, e, reach, &ux, &uy);
            else if (e.state == 3) pressed = false, ux = uy = 0;
        }
        if (tick >= clock * 60) {
            out.tick = tick;
            return out;
        }
        bool door_shut = (s.door_by_coins ? coins : pads) < s.door_needs;
        float vx = (ux * s.speed + s.drift) / (60 * substeps), vy = uy * s.speed / (60 * substeps);
        for (int k = 0; k < substeps; k++) {
            x += vx, y += vy;
            for (int pass = 0; pass < 2; pass++) {
                for (int cy = (int)floorf(y) - 1; cy <= (int)floorf(y) + 1; cy++)
                    for (int cx = (int)floorf(x) - 1; cx <= (int)floorf(x) + 1; cx++)
                        if (s.wall_at(cx, cy)) sim_push_out(&x, &y, s.radius, SimBox{(float)cx, (float)cy, cx + 1.0f, cy + 1.0f});
                for (const SimBox &b : s.boxes) sim_push_out(&x, &y, s.radius, b);
                if (door_shut)
                    for (const SimBox &b : s.door) sim_push_out(&x, &y, s.radius, b);
            }
        }
        if (path) path->push_back({x, y});
        // Still for a second with the stick as it was: it stays so until the clock runs out.
        if (tick % 60 == 0) {
            if (fabsf(x - still_x) < 1e-3f && fabsf(y - still_y) < 1e-3f && ux == still_ux && uy == still_uy && next == still_next) {
                out.tick = tick;
                return out;
            }
            still_x = x, still_y = y, still_ux = ux, still_uy = uy, still_next = next;
        }
        auto near = [&](const SimItem &i) { return hypotf(x - i.x, y - i.y) < i.reach; };
        for (const SimItem &i : s.hazards) {
            float d = hypotf(x - i.x, y - i.y);
            out.nearest = std::min(out.nearest, d);
            if (d < i.reach) {
                out.tick = tick;
                return out;
            }
        }
        if (s.coins_by_tap && button) {
            bool clear = true;
            for (const SimItem &i : s.coins) clear &= hypotf(x - i.x, y - i.y) >= s.tap_clear;
            if (clear) {
                out.tick = tick;
                return out;
            }
        }
        for (size_t k = 0; k < s.coins.size(); k++)
            if (!coin_taken[k] && (button || !s.coins_by_tap) && near(s.coins[k])) coin_taken[k] = true, coins++;
        for (size_t k = 0; k < s.pads.size(); k++)
            if (!pad_taken[k] && near(s.pads[k])) pad_taken[k] = true, pads++;
        for (size_t k = 0; k < s.flags.size(); k++)
            if (!flag_taken[k] && near(s.flags[k])) flag_taken[k] = true, clock += s.bonus[k];
        if (!s.gate && coins == (int)s.coins.size()) {
            out.won = true, out.tick = tick;
            return out;
        }
        if (s.gate && x > s.gate_x && y > s.gate_y0 && y < s.gate_y1) {
            out.won = !s.coins_at_gate || coins == (int)s.coins.size();
            out.tick = tick;
            return out;
        }
    }
    return out;
}

// The inputs of a player who does not look: the stick held in each of eight ways, and zigzags
// up-right and down-right turning every so many ticks, each way first.
inline std::vector<std::vector<ReplayEvent>> sim_blind_inputs(int end, float X, float Y, float R, int starts = 1) {
    std::vector<std::vector<ReplayEvent>> all;
    const int first = DESIGN_FINGER_TICK;
    auto held = [&](std::vector<ReplayEvent> *e, int tick, float dx, float dy) {
        float n = sqrtf(dx * dx + dy * dy);
        e->push_back(ReplayEvent{tick, 0, 2, X + R * dx / n, Y + R * dy / n});
    };
    for (int k = 0; k < 8; k++) {
        std::vector<ReplayEvent> e = {ReplayEvent{first, 0, 1, X, Y}};
        held(&e, first + 2, cosf(k * 0.7853982f), sinf(k * 0.7853982f));
        e.push_back(ReplayEvent{end, 0, 3, X, Y});
        all.push_back(e);
    }
    // Each from `starts` starts a few ticks apart: a zigzag meets a door or a shaft at another
    // height with each.
    for (int period : {15, 20, 30, 45, 60})
        for (int phase = 0; phase < 2 * starts; phase++) {
            std::vector<ReplayEvent> e = {ReplayEvent{first, 0, 1, X, Y}};
            for (int t = first + 2 + 4 * (phase / 2), k = phase; t < end; t += period, k++) held(&e, t, 1, k % 2 ? 1.0f : -1.0f);
            e.push_back(ReplayEvent{end, 0, 3, X, Y});
            all.push_back(e);
        }
    return all;
}

// The winning touches with a human's errors: every turn of the stick (each touch after the first
// three) moved by `shift` ticks, and by a random `jitter` either way.
inline std::vector<ReplayEvent> sim_misplayed(const std::vector<ReplayEvent> &replay, int shift, int jitter, uint32_t seed) {
    std::vector<ReplayEvent> e = replay;
    uint32_t s = seed * 2654435761u + 1;
    for (size_t n = 3; n < e.size(); n++) {
        if (e[n].state != 2) continue;
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        int off = shift + (jitter ? (int)(s % (uint32_t)(2 * jitter + 1)) - jitter : 0);
        e[n].tick = std::max(e[n - 1].tick, e[n].tick + off);
    }
    // A turn moved past a tap of the second finger plays after it.
    std::stable_sort(e.begin(), e.end(), [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
    return e;
}
