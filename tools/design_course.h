// The newer designs: caves steered with the stick in the side plane (walls of block models, coins,
// spikes still and swinging, pads, doors, flags and a clock), runs where a tap jumps, and timing
// games (taps on the beat, a meter filled by holding). A level is laid out from its plan's seed
// and difficulty; the same layout gives the touches that win it.
#pragma once
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "engine/shell/shell.h"
#include "tools/design_builder.h"
#include "tools/design_sim.h"

// The slowest steady tap the timing designs refuse to be won by, in ticks between taps: a hold of
// a second and a half lifted for a quarter second, again and again, taps so.
const int DESIGN_SLOWEST_STEADY = 150;

struct DesignRng {
    uint32_t s;
    explicit DesignRng(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    uint32_t next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        return s;
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

// Scenery behind the play: a line of hills of block models at depth z from x0 to x1 (below
// `height`), their top blocks of `ground`, a plant now and then; a wave and the seed shape them.
inline void design_backdrop(int level, uint32_t seed, int x0, int x1, int z, int height, int hill, int ground, int trim) {
    DesignRng rng(seed ^ 0x9E3779B9u);
    for (int x = x0; x < x1; x++) {
        int h = 1 + (int)(2.5f + 2.5f * sinf(x * 0.35f + (float)(seed % 7))) + rng.range(0, 1);
        for (int y = 0; y < h && y < height; y++) fixture_place(level, y == h - 1 ? ground : hill, x, y, z);
        if (x % 5 == (int)(seed % 5) && h < height) fixture_place(level, trim, x, h, z);
    }
}

// The same with blocks the seed picks from the stone, earth and plant models.
inline void design_backdrop(int level, uint32_t seed, int x0, int x1, int z, int height) {
    static const char *const grounds[] = {"GRASS_A", "GRASS_B", "DIRT", "STONE_TOP", "SLATE_TOP", "FOLIAGE_TOP"};
    // No bricks: nothing red beside the red ball.
    static const char *const hills[] = {"STONE_BLOCK", "DIRT", "STONE_B", "STONE", "SLATE", "FOLIAGE", "WOOD_Y", "DIRT_B"};
    static const char *const trims[] = {"FLOWERS", "SHRUB", "FOLIAGE_B", "STONE_PILLAR"};
    design_backdrop(level, seed, x0, x1, z, height, design_block(hills[seed % 8]), design_block(grounds[(seed / 8) % 6]),
                    design_block(trims[(seed / 48) % 4]));
}

enum CourseFeature {
    FEATURE_GATE = 1,     // won at the gate at the end
    FEATURE_COINS = 2,    // coins on the way (won by the last one without a gate)
    FEATURE_SPIKES = 4,   // still spikes beside the way
    FEATURE_SWEEP = 8,    // spikes swinging across the way
    FEATURE_KEY = 16,     // a pad that opens the door
    FEATURE_SWITCH = 32,  // green pads that open the door together, red ones that lose
    FEATURE_CHECK = 64,   // flags that put time back on the clock
    FEATURE_GEMDOOR = 128,// the coins open the door, each taken by a tap of the button over it
    FEATURE_DRIFT = 256,  // a current along the cave
    FEATURE_SHOP = 512,   // the coins taken before the shop buy the ball more speed there
    FEATURE_BEAT = 1024,  // gates across the way that open while the lamp shines
    FEATURE_NOOK = 2048,  // the key pad lies at the end of a nook off the way: in and back out
};

inline unsigned cave_features(int design) {
    switch (design) {
    case DESIGN_MAZE: return FEATURE_GATE;
    case DESIGN_COIN_CAVE: return FEATURE_COINS;
    case DESIGN_SPIKES: return FEATURE_GATE | FEATURE_SPIKES;
    case DESIGN_SWEEPERS: return FEATURE_GATE | FEATURE_SWEEP;
    case DESIGN_KEY_DOOR: return FEATURE_GATE | FEATURE_KEY | FEATURE_NOOK;
    case DESIGN_SWITCHES: return FEATURE_GATE | FEATURE_SWITCH;
    case DESIGN_CHECKPOINTS: return FEATURE_GATE | FEATURE_CHECK;
    case DESIGN_COIN_SPIKES: return FEATURE_COINS | FEATURE_SPIKES;
    case DESIGN_SWEEP_COINS: return FEATURE_COINS | FEATURE_SWEEP;
    case DESIGN_DOOR_SWEEP: return FEATURE_GATE | FEATURE_KEY | FEATURE_SWEEP;
    case DESIGN_GEM_DOOR: return FEATURE_GATE | FEATURE_COINS | FEATURE_GEMDOOR;
    case DESIGN_DRIFT_SPIKES: return FEATURE_GATE | FEATURE_SPIKES | FEATURE_DRIFT;
    case DESIGN_CHECK_COINS: return FEATURE_COINS | FEATURE_CHECK;
    case DESIGN_SWITCH_SWEEP: return FEATURE_GATE | FEATURE_SWITCH | FEATURE_SWEEP;
    case DESIGN_DRIFT: return FEATURE_GATE | FEATURE_DRIFT;
    case DESIGN_SHOP: return FEATURE_GATE | FEATURE_COINS | FEATURE_SHOP;
    case DESIGN_BEAT_GATE: return FEATURE_GATE | FEATURE_BEAT;
    case DESIGN_BEAT_HOARD: return FEATURE_COINS | FEATURE_BEAT;
    default: return 0;
    }
}

struct CourseCell {
    int x, y;
};

// A path of at most COURSE_RUN_POINTS points, and three more for a nook.
enum { COURSE_RUN_POINTS = 24, COURSE_POINTS = COURSE_RUN_POINTS + 3, COURSE_ITEMS = 16 };

// A cave: a path of straight runs, right then up or down then right again, and what lies on it.
struct Course {
    unsigned features = 0;
    int points = 0;
    CourseCell p[COURSE_POINTS];
    float speed = 4, drift = 0;
    int coins = 0, spikes = 0, sweeps = 0, pads = 0, decoys = 0;
    CourseCell coin[COURSE_ITEMS], spike[COURSE_ITEMS], sweep[COURSE_ITEMS], pad[COURSE_ITEMS], decoy[COURSE_ITEMS];
    float sweep_phase[COURSE_ITEMS] = {}, bonus[COURSE_ITEMS] = {};
    float sweep_period = 3, sweep_reach = 2.5f;
    // Gates on the beat: open while (tick + shift) mod period < open.
    int beat_gates = 0;
    CourseCell beat_gate[4];
    int beat_period = 90, beat_open = 45, beat_shift = 0;
    bool door = false;
    CourseCell door_at = {0, 0}, gate = {0, 0};
    float clock = 0;  // seconds before the level is lost (the flags add to it)
    int shop = -1;    // the path point where the shop stands, and what it sells: a faster ball
    int price = 0;
    float boost = 1;
    int wall = 0, top = 0, trim = 0;  // scenery: block ids
    int coins_short = 0;              // coins the layout found no room for
    int nook = -1;                    // the path point at the end of the key's nook, if any
    bool rests = false;               // the walls close in beyond its turns (see course_rests)
};

enum {
    COURSE_TOP_Y = 12,  // the highest and lowest rows a path runs along
    COURSE_LOW_Y = 3,
    RUN_START = 2,
    BEAT_X = 20,
};

// Straight runs from one point to the next, as unit steps.
inline void course_step(CourseCell a, CourseCell b, int *dx, int *dy) {
    *dx = (b.x > a.x) - (b.x < a.x);
    *dy = (b.y > a.y) - (b.y < a.y);
}

// Every cell of the path in order, and how far along the path each lies.
inline void course_cells(const Course &c, std::vector<CourseCell> *cells, std::vector<float> *along) {
    cells->clear();
    along->clear();
    cells->push_back(c.p[0]);
    along->push_back(0);
    for (int i = 1; i < c.points; i++) {
        int dx, dy;
        course_step(c.p[i - 1], c.p[i], &dx, &dy);
        CourseCell q = c.p[i - 1];
        while (q.x != c.p[i].x || q.y != c.p[i].y) {
            q.x += dx, q.y += dy;
            cells->push_back(q);
            along->push_back(along->back() + 1);
        }
    }
}

// The stick's direction for a run (unit, in the screen's plane: y up) and the speed it gives
// against the current.
inline void course_stick(const Course &c, int dx, int dy, float *ux, float *uy, float *speed) {
    float k = c.drift / c.speed;
    if (dy == 0) {
        *ux = (float)dx, *uy = 0;
        *speed = c.speed + c.drift * dx;
    } else {
        *ux = -k, *uy = (float)dy * sqrtf(1 - k * k);
        *speed = c.speed * sqrtf(1 - k * k);
    }
}

// The same for the path's i-th leg.
inline void course_leg(const Course &c, int i, float *ux, float *uy, float *speed) {
    int dx, dy;
    course_step(c.p[i - 1], c.p[i], &dx, &dy);
    course_stick(c, dx, dy, ux, uy, speed);
}

const float SHOP_REACH = 0.7f;
// How near a gate on the beat the ball's middle keeps it open once it is in: past the panels'
// reach (a quarter cell each side of the middle, and the ball's half).
const float COURSE_DOORWAY = 0.95f;

// Ticks the replay's ball rests at the path's i-th point before it turns: in a cave that rests it
// rolls into the wall beyond each turn (see course_walls) and turns a few ticks after, so that a
// turn as early or late starts the next leg from the corner all the same, on time give or take the
// error, and errors on many turns do not add up. At the end of a nook it rests so against the
// nook's end; where the nook leaves the way no wall stops it.
const int COURSE_TURN_WAIT = 6;
// Where a ball off the way's middle meets a spike, a red pad or the shop's corner, misses a coin, a
// flag or the key, or meets a swinging spike off its beat: the spike, switch, shop and key caves,
// the coin caves (but those of flags) and the flags' race to a gate.
inline bool course_rests(unsigned features) {
    if (features & (FEATURE_SPIKES | FEATURE_SWITCH | FEATURE_SHOP | FEATURE_KEY)) return true;
    return (features & FEATURE_CHECK) ? (features & FEATURE_GATE) != 0 : (features & FEATURE_COINS) != 0;
}
inline int course_turn_wait(const Course &c, int i) {
    if (i <= 0 || i >= c.points - 1 || (c.nook > 0 && abs(i - c.nook) == 1)) return 0;
    return c.rests || i == c.nook ? COURSE_TURN_WAIT : 0;
}

// The tick (fractional, from the start of play) at which the replay's ball leaves each path point
// (reaches the last).
inline std::vector<float> course_point_ticks(const Course &c) {
    std::vector<float> t(c.points);
    t[0] = (float)DESIGN_FINGER_TICK + 0.7f;
    for (int i = 1; i < c.points; i++) {
        float ux, uy, v;
        course_leg(c, i, &ux, &uy, &v);
        float len = (float)(abs(c.p[i].x - c.p[i - 1].x) + abs(c.p[i].y - c.p[i - 1].y));
        if (c.shop >= 0 && i > c.shop) v *= c.boost;
        t[i] = t[i - 1] + len * 60 / v + course_turn_wait(c, i);
        // The ball is faster from the moment it reaches the shop.
        if (i == c.shop) t[i] -= SHOP_REACH * 60 / v * (1 - 1 / c.boost);
    }
    return t;
}

// When the replay's ball passes a cell of the path (the first time), or -1.
inline float course_tick_at(const Course &c, CourseCell q) {
    std::vector<float> t = course_point_ticks(c);
    for (int i = 1; i < c.points; i++) {
        CourseCell a = c.p[i - 1], b = c.p[i];
        bool on = (a.y == b.y && q.y == a.y && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x)) ||
                  (a.x == b.x && q.x == a.x && q.y >= std::min(a.y, b.y) && q.y <= std::max(a.y, b.y));
        if (!on) continue;
        float len = (float)(abs(b.x - a.x) + abs(b.y - a.y)), part = (float)(abs(q.x - a.x) + abs(q.y - a.y));
        return t[i - 1] + (t[i] - course_turn_wait(c, i) - t[i - 1]) * (len > 0 ? part / len : 0);
    }
    return -1;
}

// The cave's walls: two cells thick round the way, which runs three cells wide, and open where a
// swinging spike's shaft crosses them. A shaft is capped beyond the spike's swing, so that the
// ball cannot leave the cave through it. In a cave that rests, the walls close in at every
// turn up or down, just beyond its corner: the ball rolls into them and waits there on the way's
// middle for the turn, so that only a turn well early leaves it off the middle, and that on the
// side it came from.
struct CourseWalls {
    std::vector<int> dist;  // cells from the nearest cell of the way
    std::vector<uint8_t> solid;
    bool wall_at(int x, int y) const {
        return x >= 0 && y >= 0 && x < DESIGN_GRID_X && y < COURSE_GRID_Y && solid[x + DESIGN_GRID_X * y];
    }
};

inline CourseWalls course_walls(const Course &c) {
    std::vector<CourseCell> cells;
    std::vector<float> along;
    course_cells(c, &cells, &along);
    const int W = DESIGN_GRID_X, H = COURSE_GRID_Y;
    CourseWalls w;
    w.dist.assign(W * H, 99);
    w.solid.assign(W * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (const CourseCell &q : cells) w.dist[x + W * y] = std::min(w.dist[x + W * y], std::max(abs(q.x - x), abs(q.y - y)));
    int swing = (int)ceilf(c.sweep_reach) + 1;
    auto shaft = [&](int x, int y) {
        for (int k = 0; k < c.sweeps; k++)
            if (x == c.sweep[k].x && abs(y - c.sweep[k].y) <= swing) return true;
        return false;
    };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int dd = w.dist[x + W * y];
            w.solid[x + W * y] = dd >= 2 && dd <= 3 && !shaft(x, y);
        }
    // The shaft's sides beyond the walls and a cap over its end.
    for (int k = 0; k < c.sweeps; k++)
        for (int dy = 2; dy <= swing + 1; dy++)
            for (int sign = -1; sign <= 1; sign += 2)
                for (int dx = -1; dx <= 1; dx++) {
                    int x = c.sweep[k].x + dx, y = c.sweep[k].y + sign * dy;
                    if ((dx != 0 || dy == swing + 1) && x >= 0 && y >= 0 && x < W && y < H && w.dist[x + W * y] > 1)
                        w.solid[x + W * y] = 1;
                }
    if (c.rests)
        for (int i = 1; i < c.points; i++) {
            CourseCell a = c.p[i - 1], b = c.p[i];
            if (a.x != b.x || i == c.nook || i == c.nook + 1) continue;
            int s = b.y > a.y ? 1 : -1;
            const CourseCell caps[4] = {{a.x + 1, a.y}, {a.x + 1, a.y - s}, {b.x, b.y + s}, {b.x - 1, b.y + s}};
            for (CourseCell q : caps)
                if (q.x >= 0 && q.y >= 0 && q.x < W && q.y < H) w.solid[q.x + W * q.y] = 1;
        }
    // A nook ends just beyond its key, so that the ball stops on it.
    if (c.nook > 0) {
        CourseCell tip = c.p[c.nook];
        int y = tip.y + (tip.y > c.p[c.nook - 1].y ? 1 : -1);
        for (int x = tip.x - 1; x <= tip.x + 1; x++) w.solid[x + W * y] = 1;
    }
    return w;
}

// How deep a key's nook runs from the way's middle.
enum { NOOK_DEPTH = 3 };

// Digs the key's nook off a flat run between two others: up or down, on a side the way does not
// come near, so that walls stand between the nook and the rest of the cave. The path goes in and
// back out. Nothing when no run has room.
inline void course_dig_nook(Course *c, DesignRng &rng) {
    struct Fit {
        int run, x, side;
    };
    std::vector<Fit> fits;
    std::vector<CourseCell> cells;
    std::vector<float> along;
    course_cells(*c, &cells, &along);
    for (int i = 2; i < c->points - 1; i++) {
        CourseCell a = c->p[i - 1], b = c->p[i];
        if (a.y != b.y) continue;
        for (int x = a.x + 2; x <= b.x - 2; x++)
            for (int side = -1; side <= 1; side += 2) {
                int tip = a.y + side * NOOK_DEPTH;
                bool apart = tip >= COURSE_LOW_Y && tip <= COURSE_TOP_Y;
                for (const CourseCell &q : cells)
                    for (int k = 1; k <= NOOK_DEPTH && apart; k++)
                        apart = side * (q.y - a.y) < 1 || std::max(abs(q.x - x), abs(q.y - (a.y + side * k))) >= 4;
                if (apart) fits.push_back({i, x, side});
            }
    }
    if (fits.empty()) return;
    Fit f = fits[rng.range(0, (int)fits.size() - 1)];
    int y = c->p[f.run].y;
    for (int k = c->points - 1; k >= f.run; k--) c->p[k + 3] = c->p[k];
    c->p[f.run] = {f.x, y};
    c->p[f.run + 1] = {f.x, y + f.side * NOOK_DEPTH};
    c->p[f.run + 2] = {f.x, y};
    c->points += 3;
    c->nook = f.run + 1;
}

inline int course_block(const char *const *names, int count, DesignRng &rng) {
    return design_block(names[rng.range(0, count - 1)]);
}

// Lays the cave of a plan out from a seed: the path first, then what the design puts on it.
inline Course course_lay(const LevelPlan &plan, uint32_t seed) {
    Course c;
    c.features = cave_features(plan.design);
    // A battle's cave ranks by points: walls that hold the ball on its way at every turn would let
    // a zigzag that never looks collect every coin.
    c.rests = course_rests(c.features) && plan.score_scale == 0;
    DesignRng rng(seed);
    float d = plan.difficulty;
    int x_end = 18 + (int)lroundf(d * 23);
    if (c.features & (FEATURE_KEY | FEATURE_SWITCH | FEATURE_GEMDOOR)) x_end = std::min(41, x_end + 8);
    if (c.features & FEATURE_BEAT) x_end = std::min(41, x_end + 6);  // room for coins beside the gates
    c.speed = 3.5f + 2.5f * d;
    if (c.features & FEATURE_DRIFT) c.drift = 0.8f + 1.4f * d;
    bool sweeping = c.features & FEATURE_SWEEP;
    int x = 2, y = rng.range(COURSE_LOW_Y + 1, COURSE_TOP_Y - 1);
    c.p[c.points++] = {x, y};
    while (c.points < COURSE_RUN_POINTS - 2) {
        int run = sweeping ? rng.range(6, 8) : rng.range(4, 7);
        if (x + run > x_end - 3) {
            c.p[c.points++] = {x_end, y};
            break;
        }
        x += run;
        c.p[c.points++] = {x, y};
        int ny;
        do ny = rng.range(COURSE_LOW_Y, COURSE_TOP_Y);
        while (abs(ny - y) < 2 + (int)(d * 3) % 3);
        y = ny;
        c.p[c.points++] = {x, y};
    }
    if (c.features & FEATURE_NOOK) course_dig_nook(&c, rng);
    c.gate = c.p[c.points - 1];
    // The inner cells of the flat runs (not the first run's first cells, not beside a corner).
    std::vector<CourseCell> inner;
    std::vector<int> run_of;
    for (int i = 1; i < c.points; i++) {
        CourseCell a = c.p[i - 1], b = c.p[i];
        if (a.y != b.y) continue;
        int from = a.x + (i == 1 ? 3 : 2), to = b.x - 2;
        for (int q = from; q <= to; q++) inner.push_back({q, a.y}), run_of.push_back(i);
    }
    std::vector<bool> used(inner.size(), false), blocked(inner.size(), false);
    // A free inner cell in a range, apart from the others where it can be; -1 when none is free.
    auto take = [&](int from_index, int to_index) -> int {
        std::vector<int> free;
        for (int pass = 0; pass < 2 && free.empty(); pass++)
            for (int k = std::max(0, from_index); k < std::min((int)inner.size(), to_index); k++) {
                bool near = used[k];
                if (pass == 0)
                    for (int m = std::max(0, k - 1); m <= std::min((int)inner.size() - 1, k + 1); m++) near |= used[m];
                if (!near) free.push_back(k);
            }
        if (free.empty()) return -1;
        int k = free[rng.range(0, (int)free.size() - 1)];
        used[k] = true;
        return k;
    };
    int n = (int)inner.size();
    // Swinging spikes: one in the middle of a long run, keeping the start free.
    if (sweeping) {
        int want = 1 + (int)lroundf(3 * d);
        for (int i = 2; i < c.points && c.sweeps < want; i++) {
            CourseCell a = c.p[i - 1], b = c.p[i];
            if (a.y != b.y || b.x - a.x < 6) continue;
            int sx = (a.x + b.x) / 2;
            c.sweep[c.sweeps++] = {sx, a.y};
            for (int k = 0; k < n; k++)
                if (abs(inner[k].x - sx) <= 1 && inner[k].y == a.y) used[k] = blocked[k] = true;
        }
        c.sweep_period = 3.2f - 1.2f * d;
        c.sweep_reach = 2.5f;
        for (int k = 0; k < c.sweeps; k++) {
            // Up at its highest as the ball passes: a ball late or early meets it.
            float pass = course_tick_at(c, c.sweep[k]);
            float w = 360.0f / (c.sweep_period * 60);
            c.sweep_phase[k] = fmodf(90 - w * pass + 3600, 360);
        }
    }
    // The door stands in the last run; pads before it.
    int door_k = -1;
    if (c.features & (FEATURE_KEY | FEATURE_SWITCH | FEATURE_GEMDOOR)) {
        for (int k = n - 1; k >= 0 && door_k < 0; k--)
            if (!used[k] && inner[k].x < c.gate.x - 1 && k > n / 2) door_k = k;
        if (door_k >= 0) {
            c.door = true;
            c.door_at = inner[door_k];
            for (int k = std::max(0, door_k - 2); k < n; k++) used[k] = blocked[k] = true;
        }
    }
    if (c.features & FEATURE_BEAT) {
        // Gates across flat runs, open while the lamp shines, one in each stretch of the way (before
        // the last coins where coins win). The beat is the one nearest the level's own at which
        // the replay's ball meets every gate open, with room for a ball a few ticks early or late.
        int want = 1 + (int)lroundf(2 * d), aim = 100 - (int)lroundf(30 * d);
        int span = (c.features & FEATURE_GATE) ? n : n * 3 / 4;
        float touching = 0.75f / c.speed * 60;  // ticks from a ball touching a gate to its passing the middle
        // Fewer gates where no beat fits as many.
        for (int attempt = 0; attempt < 240 && c.beat_gates == 0; attempt++) {
            if (attempt == 160) want = std::max(1, want - 1);
            std::vector<int> picked;
            for (int j = 0; j < want; j++) {
                std::vector<int> free;
                for (int k = span * j / want; k < span * (j + 1) / want; k++)
                    if (!used[k] && (k == 0 || !used[k - 1]) && (k + 1 == n || !used[k + 1]) &&
                        (picked.empty() || k > picked.back() + 2))
                        free.push_back(k);
                if (!free.empty()) picked.push_back(free[rng.range(0, (int)free.size() - 1)]);
            }
            if ((int)picked.size() < want) continue;
            std::vector<float> t;
            for (int k : picked) t.push_back(course_tick_at(c, inner[k]));
            for (int step = 0; step <= 40 && c.beat_gates == 0; step++) {
                int period = aim + (step % 2 ? -1 : 1) * ((step + 1) / 2), open = period * 3 / 5;
                for (int shift = 0; shift < period && c.beat_gates == 0; shift++) {
                    bool fits = true;
                    for (float at : t) {
                        float phase = fmodf(at + shift, (float)period);
                        fits &= phase > touching + 8 && phase < open - touching - 8;
                    }
                    if (!fits) continue;
                    c.beat_period = period, c.beat_open = open, c.beat_shift = shift;
                    for (int k : picked) {
                        c.beat_gate[c.beat_gates++] = inner[k];
                        for (int m = std::max(0, k - 1); m <= std::min(n - 1, k + 1); m++) used[m] = blocked[m] = true;
                    }
                }
            }
        }
    }
    int before_door = door_k >= 0 ? door_k - 2 : n;
    if (c.nook > 0) {
        c.pad[c.pads++] = c.p[c.nook];
    } else if (c.features & FEATURE_KEY) {
        int k = take(before_door / 3, before_door);
        if (k < 0) k = take(0, before_door);
        if (k >= 0) c.pad[c.pads++] = inner[k];
    }
    if (c.features & FEATURE_SWITCH) {
        int want = 2 + (int)lroundf(2 * d);
        for (int j = 0; j < want; j++) {
            int k = take(before_door * j / want, before_door * (j + 1) / want);
            if (k < 0) k = take(0, before_door);
            if (k < 0) continue;
            c.pad[c.pads++] = inner[k];
            // A red pad beside the way near each green one.
            CourseCell r = {inner[k].x + (j % 2 ? 1 : -1), inner[k].y + (j % 2 ? 1 : -1)};
            c.decoy[c.decoys++] = r;
        }
    }
    if (c.features & FEATURE_CHECK) {
        // A flag on every flat run after the first.
        for (int i = 3; i < c.points && c.pads < COURSE_ITEMS; i++) {
            CourseCell a = c.p[i - 1], b = c.p[i];
            if (a.y != b.y) continue;
            int lo = -1, hi = -1;
            for (int k = 0; k < n; k++)
                if (run_of[k] == i) {
                    if (lo < 0) lo = k;
                    hi = k + 1;
                }
            if (lo < 0) continue;
            int k = take(lo, hi);
            if (k >= 0) c.pad[c.pads++] = inner[k];
        }
    }
    if (c.features & FEATURE_COINS) {
        int want = 4 + (int)lroundf(6 * d);
        int limit = door_k >= 0 ? before_door : n;
        for (int j = 0; j < want; j++) {
            int k = take(limit * j / want, limit * (j + 1) / want);
            if (k < 0) k = take(0, limit);
            if (k >= 0) c.coin[c.coins++] = inner[k];
        }
        c.coins_short = want - c.coins;
    }
    if (c.features & FEATURE_SPIKES) {
        // Beside the way, so they may stand by a coin; never in a shaft or by the door. After a
        // turn up or down they stand on the side the ball went on to: a turn early leaves the
        // ball off the middle only towards the other (see course_walls).
        int want = 3 + (int)lroundf(8 * d);
        for (int j = 0; j < want && c.spikes < COURSE_ITEMS; j++) {
            std::vector<int> free;
            for (int k = n * j / want; k < n * (j + 1) / want; k++)
                if (!blocked[k]) free.push_back(k);
            if (free.empty()) continue;
            int k = free[rng.range(0, (int)free.size() - 1)];
            blocked[k] = true;
            int side = rng.range(0, 1) ? 1 : -1, i = run_of[k];
            if (i >= 2) side = c.p[i - 1].y > c.p[i - 2].y ? 1 : -1;
            c.spike[c.spikes++] = {inner[k].x, inner[k].y + side};
            // On the harder levels now and then a second one beside it.
            if (d > 0.5f && c.spikes < COURSE_ITEMS && rng.range(0, 2) == 0 && k + 1 < n && run_of[k + 1] == i && !blocked[k + 1]) {
                blocked[k + 1] = true;
                c.spike[c.spikes++] = {inner[k + 1].x, inner[k + 1].y + side};
            }
        }
    }
    // Items in path order, so that pads are met first to last.
    auto by_x = [](CourseCell a, CourseCell b) { return a.x < b.x; };
    std::sort(c.pad, c.pad + c.pads, by_x);
    std::sort(c.coin, c.coin + c.coins, by_x);
    float slow_end = 0;
    if (c.features & FEATURE_SHOP) {
        // At the end of a flat run, the one nearest halfway with coins before and after it; it
        // asks for every coin before it.
        for (int step = 0; step < c.points && c.shop < 0; step++)
            for (int sign = -1; sign <= 1 && c.shop < 0; sign += 2) {
                int at = ((c.points / 2) | 1) + sign * 2 * step;
                if (at < 1 || at >= c.points - 1) continue;
                int price = 0;
                for (int k = 0; k < c.coins; k++) price += c.coin[k].x < c.p[at].x;
                if (price >= 2 && price < c.coins) c.shop = at, c.price = price;
            }
        c.boost = 1.6f + 0.3f * d;
        int shop = c.shop;
        c.shop = -1;  // the time a ball at the first speed takes
        slow_end = course_point_ticks(c)[c.points - 1];
        c.shop = shop;
    }
    // The clock: what the replay takes, with room that shrinks as the levels get harder.
    std::vector<float> t = course_point_ticks(c);
    // Gates on the beat leave less: a ball that waits at every gate runs short.
    float slack = (c.features & FEATURE_BEAT) ? 1.4f - 0.3f * d : 1.7f - 0.45f * d;
    float end_tick = t[c.points - 1];
    if (!(c.features & FEATURE_GATE) && c.coins) end_tick = course_tick_at(c, c.coin[c.coins - 1]);
    if (c.features & FEATURE_CHECK) {
        float last = (float)DESIGN_FINGER_TICK;
        for (int k = 0; k <= c.pads; k++) {
            float at = k < c.pads ? course_tick_at(c, c.pad[k]) : end_tick;
            float need = (at - last) / 60 * slack + 1;
            if (k == 0) c.clock = need;
            else c.bonus[k - 1] = ceilf(need);
            last = at;
        }
        c.clock = ceilf(c.clock);
    } else if (c.features & FEATURE_SHOP) {
        // Room for the replay, but less than a ball that never bought its speed needs.
        c.clock = ceilf(std::max(end_tick / 60 + 1.5f, (end_tick + slow_end) / 120));
    } else {
        c.clock = ceilf(end_tick / 60 * slack + 2);
    }
    static const char *const walls[] = {"STONE_BLOCK", "BRICKS", "DIRT", "STONE", "SLATE", "WOOD_Y", "STONE_B", "DIRT_B", "SLATE_B"};
    // Red pads lie on the walls beside the way: grey stone there, where on bricks, earth or wood
    // they are missed.
    static const char *const grey_walls[] = {"STONE_BLOCK", "STONE", "SLATE", "STONE_B", "SLATE_B"};
    static const char *const tops[] = {"GRASS_A", "GRASS_B", "FOLIAGE_TOP", "STONE_TOP", "SLATE_TOP", "DIRT_SLAB"};
    static const char *const trims[] = {"FLOWERS", "SHRUB", "FOLIAGE", "FOLIAGE_B", "STONE_PILLAR"};
    c.wall = (c.features & FEATURE_SWITCH) ? course_block(grey_walls, 5, rng) : course_block(walls, 9, rng);
    c.top = course_block(tops, 6, rng);
    c.trim = course_block(trims, 5, rng);
    return c;
}

const float SPIKE_REACH = 0.6f;  // how near a still spike's middle the ball's loses
const float GATE_REACH = 1.5f;   // how far up or down from the gate's middle the ball passes it

enum { REPLAY_STICK_X = 200, REPLAY_STICK_Y = 700, REPLAY_REACH = 190, REPLAY_TAP_X = 200, REPLAY_TAP_Y = 450 };
// With a button beside it the stick keeps the screen's left half (the button takes the right's
// foot): the replay's stick goes down there and its button taps land on the button.
enum { REPLAY_LEFT_STICK_X = 100, REPLAY_BUTTON_X = 300, REPLAY_BUTTON_Y = 720 };

// A coin of the gem door is taken while the button is held with the ball this near it; held with
// no coin's place this near, taken or not, the button loses. The replay holds it four ticks from
// two before the ball passes the coin's middle.
const float GEM_TAP_REACH = 0.9f, GEM_TAP_CLEAR = 1.6f;
enum { GEM_TAP_BEFORE = 2, GEM_TAP_TICKS = 4 };

inline bool course_has_button(unsigned features) { return (features & FEATURE_GEMDOOR) != 0; }
inline float course_stick_x(unsigned features) { return course_has_button(features) ? (float)REPLAY_LEFT_STICK_X : (float)REPLAY_STICK_X; }

inline void course_stick_replay(const Course &c, int t0, int end, std::vector<ReplayEvent> *out);
inline void course_touches(const Course &c, int t0, int end, std::vector<ReplayEvent> *out);

// Seconds on the clock, with what every flag puts back.
inline float course_total_clock(const Course &c) {
    float total = c.clock;
    for (int k = 0; k < c.pads; k++) total += c.bonus[k];
    return total;
}

// The cave as the stick-steered play meets it (the swinging spikes and the shop left out).
inline SimLevel course_sim(const Course &c, float radius) {
    SimLevel s;
    CourseWalls w = course_walls(c);
    s.w = DESIGN_GRID_X, s.h = COURSE_GRID_Y;
    s.solid = w.solid;
    s.speed = c.speed, s.drift = c.drift, s.radius = radius;
    s.start_x = c.p[0].x + 0.5f, s.start_y = c.p[0].y + 0.5f;
    s.gate = (c.features & FEATURE_GATE) != 0;
    s.gate_x = c.gate.x + 0.1f, s.gate_y0 = c.gate.y + 0.5f - GATE_REACH, s.gate_y1 = c.gate.y + 0.5f + GATE_REACH;
    s.clock = c.clock;
    const float coin_reach = course_has_button(c.features) ? GEM_TAP_REACH : 0.8f;
    for (int k = 0; k < c.coins; k++) s.coins.push_back({c.coin[k].x + 0.5f, c.coin[k].y + 0.5f, coin_reach});
    s.coins_by_tap = course_has_button(c.features);
    s.tap_clear = GEM_TAP_CLEAR;
    for (int k = 0; k < c.spikes; k++) s.hazards.push_back({c.spike[k].x + 0.5f, c.spike[k].y + 0.5f, SPIKE_REACH});
    for (int k = 0; k < c.decoys; k++) s.hazards.push_back({c.decoy[k].x + 0.5f, c.decoy[k].y + 0.5f, 0.7f});
    if (c.features & FEATURE_CHECK)
        for (int k = 0; k < c.pads; k++) s.flags.push_back({c.pad[k].x + 0.5f, c.pad[k].y + 0.5f, 0.7f}), s.bonus.push_back(c.bonus[k]);
    else if (c.features & (FEATURE_KEY | FEATURE_SWITCH))
        for (int k = 0; k < c.pads; k++) s.pads.push_back({c.pad[k].x + 0.5f, c.pad[k].y + 0.5f, 0.7f});
    if (c.door) {
        s.door.push_back({c.door_at.x + 0.25f, c.door_at.y - 1.0f, c.door_at.x + 0.75f, c.door_at.y + 2.0f});
        s.door_by_coins = (c.features & FEATURE_GEMDOOR) != 0;
        s.door_needs = s.door_by_coins ? c.coins : c.pads;
    }
    return s;
}

// How a layout fares: blind inputs that win it, misplays it must forgive (every turn 6 ticks early
// or late, or each up to 3 either way) and ones it had better forgive (each up to 6 either way).
struct SimVerdict {
    int blind_wins = 0, losses = 0, soft_losses = 0;
    int rank() const { return 100 * blind_wins + 10 * losses + soft_losses; }
    bool fair() const { return blind_wins == 0 && losses == 0; }
};

// Blind play is judged on the real ball and on one a little smaller (it slips through more): a ball
// of another size bounces off the walls elsewhere, so that the smaller one alone misses ways the
// real one finds. The misplays are judged on one a little larger (it catches more).
const float SIM_BALL_RADIUS = 0.5f, SIM_BLIND_RADIUS = 0.4f, SIM_STRICT_RADIUS = 0.55f;
const int SIM_BLIND_STARTS = 4;  // zigzags from as many starts, 4 ticks apart

// `level(radius)` gives the level as a ball of that radius meets it.
template <class Level>
inline SimVerdict sim_verdict(Level level, const std::vector<ReplayEvent> &replay, int end, int worst_rank) {
    SimVerdict v;
    const std::vector<std::vector<ReplayEvent>> blind = sim_blind_inputs(end, REPLAY_STICK_X, REPLAY_STICK_Y, REPLAY_REACH, SIM_BLIND_STARTS);
    for (float radius : {SIM_BALL_RADIUS, SIM_BLIND_RADIUS}) {
        const SimLevel s = level(radius);
        for (const auto &in : blind)
            if (sim_play(s, in, REPLAY_REACH).won && (++v.blind_wins, v.rank() >= worst_rank)) return v;
    }
    const SimLevel strict = level(SIM_STRICT_RADIUS);
    for (int shift : {-6, 6}) v.losses += !sim_play(strict, sim_misplayed(replay, shift, 0, 0), REPLAY_REACH).won;
    for (uint32_t seed = 1; seed <= 4; seed++) v.losses += !sim_play(strict, sim_misplayed(replay, 0, 3, seed), REPLAY_REACH).won;
    if (v.rank() >= worst_rank) return v;
    for (uint32_t seed = 5; seed <= 6; seed++) v.soft_losses += !sim_play(strict, sim_misplayed(replay, 0, 6, seed), REPLAY_REACH).won;
    return v;
}

// Which of a level's attempts at a layout it keeps. Judging them takes a while, so the choices
// are committed (tools/design_picks.h, rewritten by `gen_quest --tables`, which judges afresh);
// a level missing there is judged as it is laid out.
struct DesignPick {
    uint32_t seed;
    int design;
    float difficulty;
    int attempt;
};
#include "tools/design_picks.h"

inline bool &design_picks_search() {
    static bool afresh = false;
    return afresh;
}
inline std::vector<DesignPick> &design_picks_found() {
    static std::vector<DesignPick> found;
    return found;
}

// The attempt a level keeps: the committed one, or (judged `afresh`) the first whose rank is 0,
// else the lowest. `rank(attempt, worst)` may stop judging once it reaches `worst`.
template <class Rank>
inline int design_pick(const LevelPlan &p, int attempts, Rank rank, bool afresh) {
    if (!afresh)
        for (int k = 0; k < design_pick_count; k++) {
            const DesignPick &d = design_picks[k];
            if (d.seed == p.seed && d.design == p.design && d.difficulty == p.difficulty) return d.attempt;
        }
    int best = 0, best_rank = 1 << 30;
    for (int a = 0; a < attempts && best_rank > 0; a++) {
        int r = rank(a, best_rank);
        if (r < best_rank) best = a, best_rank = r;
    }
    design_picks_found().push_back({p.seed, p.design, p.difficulty, best});
    return best;
}

// The seed of a level's attempt at a layout: its own first.
inline uint32_t design_attempt_seed(uint32_t seed, int attempt) { return attempt ? seed ^ (0x9E3779B9u * (uint32_t)attempt) : seed; }

// Whether the generator plays a cave's layouts before keeping one: not where the shop's speed
// decides. Its play leaves the gates on the beat open, so that a layout a blind ball gets through
// even with them open gives way too.
inline bool course_checked(unsigned features) { return !(features & FEATURE_SHOP); }

// The attempt at a cave's layout that a checked level keeps: the committed one, or judged afresh.
inline int course_pick(const LevelPlan &plan, bool afresh) {
    return design_pick(plan, 24, [&](int attempt, int worst) {
        Course a = course_lay(plan, design_attempt_seed(plan.seed, attempt));
        // A layout short of coins would ask for fewer than the level before; one without the
        // nook its design asks for plays as another design.
        int short_by = 5 * a.coins_short + ((a.features & FEATURE_NOOK) && a.nook < 0 ? 500 : 0);
        if (short_by >= worst) return short_by;
        std::vector<ReplayEvent> replay;
        int end = (int)(course_total_clock(a) * 60) + 30;
        course_touches(a, DESIGN_FINGER_TICK, end, &replay);
        return short_by + sim_verdict([&](float radius) { return course_sim(a, radius); }, replay, end, worst - short_by).rank();
    }, afresh);
}

// The cave of a plan: the layout its seed gives, unless a player who does not look wins it or
// one who steers a few ticks off loses it; then the fairest of a few others.
inline Course course_of(const LevelPlan &plan) {
    static std::map<std::tuple<uint32_t, float, int>, Course> laid;
    auto key = std::make_tuple(plan.seed, plan.difficulty, plan.design);
    auto found = laid.find(key);
    if (found != laid.end()) return found->second;
    Course c = course_lay(plan, plan.seed);
    // Battles rank by points, not by a win: their caves keep their layout.
    if (course_checked(c.features) && plan.score_scale == 0) {
        int pick = course_pick(plan, design_picks_search());
        if (pick) c = course_lay(plan, design_attempt_seed(plan.seed, pick));
    }
    laid[key] = c;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Runs: the ball runs right by itself; a tap jumps.

enum { RUN_ITEMS = 16 };

struct Run {
    float speed = 4, jump = 6;
    int hurdles = 0, coins = 0, pads = 0;
    int hurdle[RUN_ITEMS], coin_x[RUN_ITEMS], coin_y[RUN_ITEMS], pad_x[RUN_ITEMS];
    int jumps = 0;
    float jump_x[2 * RUN_ITEMS];  // where the replay jumps (the ball's centre)
    int end = 40;
    int ground = 0, hill = 0, trim = 0;
    bool fair = false;
};

const float RUN_GRAVITY = 9.8f;
const float RUN_GROUND = 0.7f;  // a tap jumps only while the ball's centre is lower than this
const float RUN_HIT = 0.8f, RUN_TAKE = 0.9f;  // how near a spike hurts and a coin is taken
const float RUN_PRESS = 0.7f;                 // how near a pad on the ground is pressed
const float RUN_LOOK_AHEAD = 2.5f;            // cells ahead of the ball the camera looks

// How far a jump carries the ball.
inline float run_jump_length(const Run &r) { return r.speed * 2 * r.jump / RUN_GRAVITY; }

// The replay's taps: each jump where the ball's centre stands at the jump's x.
inline std::vector<int> run_replay_ticks(const Run &r) {
    std::vector<int> ticks;
    for (int k = 0; k < r.jumps; k++)
        ticks.push_back((int)lroundf((r.jump_x[k] - ((float)RUN_START + 0.5f)) * 60 / r.speed));
    return ticks;
}

// A run played out tick by tick with taps at the given ticks: the nearest the ball came to a
// spike, the coins it missed by the widest margin, and whether it reached the flag untouched
// with every coin.
struct RunPlay {
    float nearest_spike = 99, worst_coin = 0, worst_pad = 0;
    bool won = false;
};

inline RunPlay run_play(const Run &r, const std::vector<int> &taps, float stop_below = 0) {
    RunPlay out;
    float x = (float)RUN_START + 0.5f, y = 0.5f, vy = 0;
    std::vector<float> coin_best(r.coins, 99), pad_best(r.pads, 99);
    size_t next = 0;
    bool hit = false;
    for (int tick = 0; tick < 60 * 60 && x < r.end + 0.5f; tick++) {
        bool jump = false;
        while (next < taps.size() && taps[next] <= tick) jump |= taps[next++] == tick;
        if (jump && y < RUN_GROUND) vy = std::max(vy, r.jump);
        vy -= RUN_GRAVITY / 60;
        x += r.speed / 60, y += vy / 60;
        if (y < 0.5f) y = 0.5f, vy = 0;
        for (int k = 0; k < r.hurdles; k++) {
            float d = hypotf(x - (r.hurdle[k] + 0.5f), y - 0.5f);
            out.nearest_spike = std::min(out.nearest_spike, d);
            hit |= d < RUN_HIT;
        }
        if (out.nearest_spike < stop_below) return out;
        for (int k = 0; k < r.coins; k++)
            coin_best[k] = std::min(coin_best[k], hypotf(x - (r.coin_x[k] + 0.5f), y - (r.coin_y[k] + 0.5f)));
        for (int k = 0; k < r.pads; k++) pad_best[k] = std::min(pad_best[k], hypotf(x - (r.pad_x[k] + 0.5f), y - 0.5f));
    }
    bool all = true;
    for (float c : coin_best) out.worst_coin = std::max(out.worst_coin, c), all &= c < RUN_TAKE;
    for (float c : pad_best) out.worst_pad = std::max(out.worst_pad, c), all &= c < RUN_PRESS;
    out.won = !hit && all;
    return out;
}

// Taps at a steady rate from the replay's first touch on.
inline std::vector<int> steady_taps(int rate, int first, int until) {
    std::vector<int> taps;
    for (int t = first; t < until; t += rate) taps.push_back(t);
    return taps;
}

// Whether a layout asks for its jumps: the replay wins with every tap a few ticks early or late,
// and no steady tapping down to one tap every `slowest` ticks comes near winning.
inline bool run_is_fair(const Run &r, int slowest) {
    std::vector<int> replay = run_replay_ticks(r);
    for (int shift = -4; shift <= 4; shift++) {
        std::vector<int> taps = replay;
        for (int &t : taps) t += shift;
        RunPlay p = run_play(r, taps);
        if (!p.won || p.nearest_spike < RUN_HIT + 0.25f || p.worst_coin > RUN_TAKE - 0.25f || p.worst_pad > RUN_PRESS - 0.25f)
            return false;
    }
    int until = (int)((r.end - RUN_START) / r.speed * 60) + 90;
    for (int rate = 6; rate <= slowest; rate++)
        for (int first = DESIGN_FINGER_TICK; first < DESIGN_FINGER_TICK + rate; first += std::max(1, rate / 2)) {
            RunPlay p = run_play(r, steady_taps(rate, first, until), RUN_HIT - 0.25f);
            if (p.nearest_spike > RUN_HIT - 0.25f && p.worst_coin < RUN_TAKE + 0.25f && p.worst_pad < RUN_PRESS + 0.25f)
                return false;
        }
    return true;
}

// Green pads where the replay's ball rolls on the ground, most of them just before a jump or
// just after one lands, so that a jump too early or too long passes over them.
inline void run_lay_pads(Run &r, int want, DesignRng &rng) {
    r.pads = 0;
    std::vector<int> ticks = run_replay_ticks(r);
    std::vector<bool> ground(RUN_GRID_X, true);
    float x = (float)RUN_START + 0.5f, y = 0.5f, vy = 0;
    size_t next = 0;
    for (int tick = 0; tick < 60 * 60 && x < r.end + 0.5f; tick++) {
        if (next < ticks.size() && ticks[next] == tick) vy = r.jump, next++;
        vy -= RUN_GRAVITY / 60;
        x += r.speed / 60, y += vy / 60;
        if (y < 0.5f) y = 0.5f, vy = 0;
        // A cell is rolled over when the ball stands low all the way across its middle.
        for (int c = (int)(x - 1.2f); c <= (int)(x + 0.2f); c++)
            if (c >= 0 && c < RUN_GRID_X && fabsf(x - (c + 0.5f)) < 0.7f && y > 0.52f) ground[c] = false;
    }
    std::vector<int> tight, loose;
    for (int c = RUN_START + 3; c < r.end - 1; c++) {
        if (!ground[c]) continue;
        bool spike = false;
        for (int k = 0; k < r.hurdles; k++) spike |= abs(r.hurdle[k] - c) <= 1;
        if (spike) continue;
        (!ground[c - 1] || !ground[c + 1] ? tight : loose).push_back(c);
    }
    // Spread along the run: one from each stretch, a tight cell where the stretch has one.
    int from = RUN_START + 3, to = r.end - 1;
    for (int j = 0; j < want && r.pads < RUN_ITEMS; j++) {
        int lo = from + (to - from) * j / want, hi = from + (to - from) * (j + 1) / want;
        std::vector<int> pick;
        for (int c : tight)
            if (c >= lo && c < hi) pick.push_back(c);
        if (pick.empty())
            for (int c : loose)
                if (c >= lo && c < hi) pick.push_back(c);
        if (!pick.empty()) r.pad_x[r.pads++] = pick[rng.range(0, (int)pick.size() - 1)];
    }
}

// Lays a run out: spikes at uneven distances, now and then two side by side, each cleared by a
// jump from the ground; the design with coins hangs them over spikes and between them. Layouts
// are drawn until one asks for its jumps.
inline Run run_of(const LevelPlan &plan) {
    static std::map<std::tuple<uint32_t, float, int>, Run> laid;
    auto key = std::make_tuple(plan.seed, plan.difficulty, plan.design);
    auto found = laid.find(key);
    if (found != laid.end()) return found->second;
    Run r;
    DesignRng rng(plan.seed);
    float d = plan.difficulty;
    r.speed = 3.5f + 2.5f * d;
    r.jump = 6.2f;
    float span = run_jump_length(r);
    int want = 4 + (int)lroundf(8 * d);
    bool coins = plan.design == DESIGN_HOP_COINS;
    for (int attempt = 0; attempt < 400; attempt++) {
        r.hurdles = r.coins = r.jumps = 0;
        int x = RUN_START + 5 + rng.range(0, 3);
        // A short run that some rhythm gets through takes another spike.
        while (r.hurdles < want + attempt / 100 && r.hurdles < RUN_ITEMS - 1) {
            bool pair = d > 0.25f && rng.range(0, 3) == 0;
            r.hurdle[r.hurdles++] = x;
            if (pair) r.hurdle[r.hurdles++] = x + 1;
            float middle = x + 0.5f + (pair ? 0.5f : 0);
            // Jump so as to stand highest over the spikes; a coin there when the design has coins.
            r.jump_x[r.jumps++] = middle - span / 2;
            if (coins && rng.range(0, 2) != 0 && r.coins < RUN_ITEMS) r.coin_x[r.coins] = x, r.coin_y[r.coins] = 2, r.coins++;
            int gap = (int)ceilf(span) + (pair ? 1 : 0) + rng.range(1, 7 - (int)(3 * d));
            if (coins && rng.range(0, 1) && r.coins < RUN_ITEMS && r.jumps < 2 * RUN_ITEMS) {
                // A coin in the air between two spikes, reached by a jump of its own.
                int cx = x + (pair ? 1 : 0) + (int)ceilf(span) + 1 + rng.range(0, 2);
                gap = cx - x + (int)ceilf(span) + 1 + rng.range(0, 2);
                r.coin_x[r.coins] = cx, r.coin_y[r.coins] = 2, r.coins++;
                r.jump_x[r.jumps++] = cx + 0.5f - span / 2;
            }
            x += gap;
            if (x > RUN_GRID_X - 12) break;
        }
        if (coins && r.coins == 0) r.coin_x[0] = r.hurdle[0], r.coin_y[0] = 2, r.coins = 1;
        r.end = std::min(x + 2, RUN_GRID_X - 4);
        if (plan.design == DESIGN_SWITCH_RUN) run_lay_pads(r, 2 + (int)lroundf(3 * d), rng);
        // A slow steady pace keeps the ball on the ground, over the pads: a run with pads refuses
        // it down to the pace of one hold of a fixed length lifted and held again.
        if ((r.fair = run_is_fair(r, plan.design == DESIGN_SWITCH_RUN ? DESIGN_SLOWEST_STEADY : 60))) break;
    }
    static const char *const grounds[] = {"GRASS_A", "GRASS_B", "DIRT", "STONE_TOP", "SLATE_TOP"};
    static const char *const hills[] = {"STONE_BLOCK", "DIRT", "BRICKS", "STONE", "SLATE", "FOLIAGE"};
    static const char *const trims[] = {"FLOWERS", "SHRUB", "FOLIAGE_B", "STONE_PILLAR"};
    r.ground = course_block(grounds, 5, rng);
    r.hill = course_block(hills, 6, rng);
    r.trim = course_block(trims, 4, rng);
    laid[key] = r;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Timing games.

struct Beat {
    // Ticks: the light shows twice every two periods, for `window` ticks from the start of the
    // pair and from `second` on: a long gap and a short one, so that no steady tapping keeps up.
    int period = 60, window = 20, second = 80;
    int needed = 6;                // hits to lift the block to the flag / to win on points
    int seconds = 12;              // the clock
    int hold_low = 30, hold_high = 50, launches = 3;  // the meter's first band (ticks held) and launches
    // The launches ask for holds of their own: launch k's band lies band_step x ((band_turn k +
    // band_first) mod bands) ticks above the first, and the lamps that mark it move there, so
    // that no one hold length wins.
    int bands = 1, band_step = 0, band_turn = 1, band_first = 0;
};

// How far launch k's band lies above the first band, in ticks held.
inline int beat_band_offset(const Beat &b, int k) {
    return b.band_step * ((b.band_turn * k + b.band_first) % b.bands);
}

// Whether taps at a steady rate from the first touch on win a beat level: on the lift every tap
// lands in the light (a tap in the dark loses) until the block is up; on points the hits, less a
// point for each tap in the dark (never below 0), reach what the level needs at the end. A tap a
// tick either side of the light counts as in it.
inline bool beat_steady_wins(const Beat &b, bool lift, int rate, int first) {
    auto lit = [&](int t) {
        int m = t % (2 * b.period);
        return m < b.window + 1 || m >= 2 * b.period - 1 || (m >= b.second - 1 && m < b.second + b.window + 1);
    };
    int hits = 0;
    for (int t = first; t < b.seconds * 60; t += rate) {
        if (lit(t)) hits++;
        else if (lift) return false;
        else hits = std::max(0, hits - 1);
        if (lift && hits >= b.needed) return true;
    }
    return !lift && hits >= b.needed;
}

inline Beat beat_of(const LevelPlan &plan) {
    Beat b;
    DesignRng rng(plan.seed);
    float d = plan.difficulty;
    int base = 64 - (int)lroundf(26 * d), drawn = rng.range(-3, 3);
    b.period = base + drawn;
    // A tap in the middle of the light forgives a tenth of a second either way on the first
    // levels, and never less than four ticks.
    b.window = std::max(9, 17 - (int)lroundf(8 * d));
    b.needed = 5 + (int)lroundf(7 * d) + rng.range(0, 2);
    int seconds = plan.design == DESIGN_BEAT_POINTS ? 8 + (int)lroundf(10 * d) + rng.range(0, 3) : 0;
    // The beat drawn, or the nearest to it that no steady tapping wins.
    for (int step = 0; step <= 12; step++) {
        int shift = step % 2 ? (step + 1) / 2 : -(step / 2);
        if (abs(drawn + shift) > 6) continue;
        b.period = base + drawn + shift;
        b.second = b.period + (int)ceilf(1.5f * b.window) + 2;
        b.seconds = (int)ceilf((float)(b.needed + 3) * b.period / 60 + 2);
        if (plan.design == DESIGN_BEAT_POINTS) {
            b.seconds = seconds;
            b.needed = std::max(3, (b.seconds * 60 / b.period) / 3);
        }
        if (plan.design != DESIGN_BEAT_POINTS && plan.design != DESIGN_BEAT_LIFT) break;
        bool steady = false;
        for (int rate = 6; rate <= 60 && !steady; rate++) steady = beat_steady_wins(b, plan.design == DESIGN_BEAT_LIFT, rate, DESIGN_FINGER_TICK);
        if (!steady) break;
    }
    // A steady tap at the pace of the pairs meets one flash of each, and a hold lifted and held
    // again taps as slowly as that: a level asks for more hits than any steady tap scores (short
    // of every flash but one on points; on the lift, with the clock they leave).
    auto steady_wins = [&] {
        for (int rate = 6; rate <= DESIGN_SLOWEST_STEADY; rate++)
            if (beat_steady_wins(b, plan.design == DESIGN_BEAT_LIFT, rate, DESIGN_FINGER_TICK)) return true;
        return false;
    };
    if (plan.design == DESIGN_BEAT_POINTS) {
        int lit = 0;
        for (int pair = 0; pair * 2 * b.period < b.seconds * 60 - b.window; pair++)
            lit += 1 + (pair * 2 * b.period + b.second < b.seconds * 60 - b.window);
        while (b.needed < lit - 1 && steady_wins()) b.needed++;
    }
    if (plan.design == DESIGN_BEAT_LIFT)
        while (b.needed < 20 && steady_wins()) {
            b.needed++;
            b.seconds = (int)ceilf((float)(b.needed + 3) * b.period / 60 + 2);
        }
    int drawn_mid = rng.range(0, 30);
    int half = 14 - (int)lroundf(9 * d);
    b.launches = 3 + (int)lroundf(3 * d);
    // Three bands where they fit between a hold of a third of a second and one of a second and
    // two thirds (two where the bands are wide), a tenth of a second apart; the first drawn
    // within the room left.
    int width = 2 * half + 1;
    b.band_step = width + 6;
    b.bands = 2 * b.band_step + width <= 80 ? 3 : 2;
    int span = (b.bands - 1) * b.band_step + width, room = std::max(0, 100 - 20 - span);
    b.hold_low = 20 + drawn_mid * room / 30, b.hold_high = b.hold_low + width - 1;
    b.band_turn = rng.range(0, 1) ? 1 : b.bands - 1;
    b.band_first = rng.range(0, b.bands - 1);
    int mid = b.hold_low + half + (b.bands - 1) * b.band_step / 2;
    b.seconds = plan.design == DESIGN_LAUNCH ? (int)ceilf(b.launches * (mid + 40) / 60.0f * 1.5f + 2) : b.seconds;
    return b;
}

// The ticks at which the light comes on, after the first, up to `until`.
inline std::vector<int> beat_starts(const Beat &b, int until) {
    std::vector<int> starts;
    for (int pair = 0; pair * 2 * b.period < until; pair++)
        for (int at : {pair * 2 * b.period, pair * 2 * b.period + b.second})
            if (at > 0 && at < until) starts.push_back(at);
    return starts;
}

// The replay's taps: in the middle of every lit window, as many as the design asks for.
inline std::vector<int> beat_taps(const LevelPlan &p) {
    Beat b = beat_of(p);
    std::vector<int> taps;
    for (int at : beat_starts(b, b.seconds * 60 - b.window)) taps.push_back(at + b.window / 2);
    if (p.design == DESIGN_BEAT_LIFT && (int)taps.size() > b.needed) taps.resize(b.needed);
    return taps;
}

// ---------------------------------------------------------------------------------------------
// Stacking: crates swing on a crane above a pedestal; a tap lets the crate go and it falls onto
// the tower under physics. A tap with the crane away from the middle, or a crate that falls off,
// loses.

enum { STACK_X = 20, STACK_QUEUE_X = STACK_X + 7, STACK_MAX = 8 };

struct Stack {
    int crates = 4;
    float period = 2;       // seconds of a whole swing
    float reach = 3;        // cells the crane swings to either side
    float phase = 0;        // degrees
    float tolerance = 0.4f; // cells from the middle a drop may be
    float window = 12;      // ticks the crane stays within the tolerance as it passes the middle
    int seconds = 20;
    float drop[STACK_MAX] = {};  // the replay's ticks, when the crane passes the middle
};

inline Stack stack_of(const LevelPlan &plan) {
    Stack s;
    DesignRng rng(plan.seed);
    float d = plan.difficulty;
    s.crates = std::min((int)STACK_MAX, 3 + (int)lroundf(5 * d));
    s.period = 2.8f - 1.3f * d + 0.1f * rng.range(0, 3);
    s.reach = 2 + 2 * d;
    // The drop is timed, not aimed: a window of more than a tenth of a second either way at
    // first, never below four ticks either way, and the crate lands on the tower wherever in the
    // window it went.
    float half = s.period * 30, w = 360.0f / (s.period * 60);
    s.window = 17 - 8 * d;
    s.tolerance = s.reach * sinf(w * (s.window / 2) * 3.14159265f / 180);
    int every = std::max(1, (int)ceilf(80 / half));
    // The first pass over the middle: one at which no steady tapping from the first touch on
    // drops every crate inside the window.
    int from = rng.range(0, 25);
    for (int k = 0; k < 26; k++) {
        float first = 40 + (float)((from + k) % 26);
        s.phase = fmodf(180 - w * first + 3600, 360);
        for (int c = 0; c < s.crates; c++) s.drop[c] = first + c * every * half;
        bool steady_wins = false;
        for (int rate = 6; rate <= DESIGN_SLOWEST_STEADY && !steady_wins; rate++) {
            bool all = true;
            for (int c = 0; c < s.crates && all; c++) {
                float t = (float)(DESIGN_FINGER_TICK + rate * c);
                all = fabsf(s.reach * sinf((w * t + s.phase) * 3.14159265f / 180)) < s.tolerance * 1.5f;
            }
            steady_wins = all;
        }
        if (!steady_wins) break;
    }
    float slack = 1.6f - 0.4f * d;
    s.seconds = (int)ceilf((s.drop[s.crates - 1] + 60) / 60 * slack + 2);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Swing doors: a straight tunnel five rows high with doors across it that swing only towards the
// start, a spring holding them shut. Each door leaves one row open, at the floor, at the roof or
// between the two: a part hangs from the roof over the way through and a part stands on the floor
// under it. The ball, steered with the stick, finds the way through each door to the gate: pushed
// from its side, a door gives no way. The doors stand close and their ways through lie apart, so
// that a ball weaving up and down without looking misses them or runs out of time.

enum { DOORS_Y = 4, DOORS_HALF = 2, DOORS_START = 2, DOORS_MAX = 8 };
const float DOORS_SWING = 30;  // degrees a door gives towards the start
// A door as heavy as this many times its panels' volume, its spring as much stiffer: it swings as
// lightly, but the ball, whose speed the stick sets every tick, no longer shoves it past its stop
// towards the gate (a few degrees, which let a weaving ball squeeze by).
const float DOORS_WEIGHT = 40;
// A door's panels in the middle of their column, a quarter cell thick; beside the way through
// they stop a quarter cell short of it, so that the way is half a cell wider than the ball.
const float DOORS_PANEL_X0 = 3 / 8.0f, DOORS_PANEL_X1 = 5 / 8.0f, DOORS_TRIM = 0.25f;

// The voxel rows of the panels doors are made of: a part's end by the floor starts a voxel up
// (lo 1), by the roof it ends a voxel down (hi 6); by the way through it stops two short (a standing
// part's top at 5, a hanging part's foot from 2); inside a part a panel fills its cell.
inline bool doors_panel_used(int lo, int hi) {
    return (lo <= 1 && (hi == 5 || hi == 7)) || (hi >= 6 && (lo == 0 || lo == 2));
}

// The volume of a door's part of `rows` panels (two voxels thick, six deep, a voxel short at each
// end), in cells.
inline float doors_part_volume(int rows) { return 2 * 6 * (8.0f * rows - 2) / 512; }

struct Doors {
    int doors = 2;
    int door_x[DOORS_MAX];
    int gap[DOORS_MAX];  // the open row of each door
    float speed = 3, spring = 2;
    int gate = 30, seconds = 20;
    Course path;  // the replay's way: along, up or down between two doors, along again
    // Coins or green pads on the way, and a red pad near each green one where the way does not go.
    int items = 0, decoys = 0;
    CourseCell item[COURSE_ITEMS], decoy[COURSE_ITEMS];
};

// The tunnel as the stick-steered play meets it: floor, roof, the end wall and the doors' panels.
inline SimLevel doors_sim(const Doors &o, int design, float radius) {
    SimLevel s;
    s.w = DESIGN_GRID_X, s.h = COURSE_GRID_Y;
    s.solid.assign(s.w * s.h, 0);
    const int y = DOORS_Y;
    for (int x = 0; x <= o.gate + 2 && x < s.w; x++) s.solid[x + s.w * (y - DOORS_HALF - 1)] = s.solid[x + s.w * (y + DOORS_HALF + 1)] = 1;
    for (int k = -DOORS_HALF; k <= DOORS_HALF; k++) s.solid[0 + s.w * (y + k)] = 1;
    const float low = (float)(y - DOORS_HALF), high = (float)(y + DOORS_HALF + 1);
    for (int k = 0; k < o.doors; k++) {
        float x0 = o.door_x[k] + DOORS_PANEL_X0, x1 = o.door_x[k] + DOORS_PANEL_X1, g = (float)o.gap[k];
        if (o.gap[k] > y - DOORS_HALF) s.boxes.push_back({x0, low, x1, g - DOORS_TRIM});
        if (o.gap[k] < y + DOORS_HALF) s.boxes.push_back({x0, g + 1 + DOORS_TRIM, x1, high});
    }
    s.speed = o.speed, s.radius = radius;
    s.start_x = (float)DOORS_START + 0.5f, s.start_y = (float)y + 0.5f;
    s.gate_x = o.gate + 0.1f, s.gate_y0 = low, s.gate_y1 = high;
    s.clock = (float)o.seconds;
    for (int k = 0; k < o.items; k++) {
        SimItem i = {o.item[k].x + 0.5f, o.item[k].y + 0.5f, design == DESIGN_COIN_DOORS ? 0.8f : 0.7f};
        (design == DESIGN_COIN_DOORS ? s.coins : s.pads).push_back(i);
    }
    s.coins_at_gate = design == DESIGN_COIN_DOORS;
    for (int k = 0; k < o.decoys; k++) s.hazards.push_back({o.decoy[k].x + 0.5f, o.decoy[k].y + 0.5f, 0.7f});
    if (design == DESIGN_SWITCH_DOORS) {
        // The gate's panels stand until every green pad is pressed.
        s.door.push_back({(float)o.gate, low, o.gate + 1.0f, high});
        s.door_needs = o.items;
    }
    return s;
}

// One attempt at a level's tunnel, or one with no doors where the attempt gives too few items.
inline Doors doors_lay(const LevelPlan &plan, int attempt) {
    DesignRng rng(design_attempt_seed(plan.seed, attempt));
    float d = plan.difficulty;
    const int y = DOORS_Y;
    Doors o;
    o.speed = 3 + 2 * d;
    o.spring = 1 + 6 * d;
    int want = std::min((int)DOORS_MAX, 2 + (int)lroundf(5 * d) + attempt / 20);
    int x = DOORS_START + 4 + rng.range(0, 2);
    o.doors = 0;
    while (o.doors < want && x < DESIGN_GRID_X - 7) {
        o.door_x[o.doors] = x;
        // Apart from the way through the door before: the ball has to be steered there.
        int g;
        do g = rng.range(y - DOORS_HALF, y + DOORS_HALF);
        while (o.doors > 0 ? abs(g - o.gap[o.doors - 1]) < 2 : g == y);
        o.gap[o.doors++] = g;
        x += rng.range(4, 6 - (int)lroundf(1.5f * d));
    }
    o.gate = std::min(DESIGN_GRID_X - 3, o.door_x[o.doors - 1] + 4);
    Course &c = o.path;
    c.speed = o.speed;
    int row = y, free_from = DOORS_START;
    c.p[c.points++] = {DOORS_START, row};
    for (int k = 0; k < o.doors; k++) {
        // Up or down halfway between the door before and this one.
        int turn = (free_from + o.door_x[k]) / 2;
        if (o.gap[k] != row) {
            if (turn != c.p[c.points - 1].x) c.p[c.points++] = {turn, row};
            c.p[c.points++] = {turn, o.gap[k]};
            row = o.gap[k];
        }
        free_from = o.door_x[k] + 1;
    }
    c.p[c.points++] = {o.gate + 1, row};
    float ride = course_point_ticks(c)[c.points - 1] / 60;
    o.seconds = (int)ceilf(ride * (1.8f - 0.5f * d) + 2);
    if (plan.design == DESIGN_COIN_DOORS || plan.design == DESIGN_SWITCH_DOORS) {
        // On the way, clear of the doors and the turns, so that the ball has to be steered
        // over them.
        std::vector<CourseCell> cells, spots;
        std::vector<float> along;
        course_cells(c, &cells, &along);
        auto on_way = [&](CourseCell q) {
            for (const CourseCell &w : cells)
                if (abs(w.x - q.x) <= 1 && w.y == q.y) return true;
            return false;
        };
        for (size_t n = 1; n + 1 < cells.size(); n++) {
            const CourseCell &q = cells[n];
            bool clear = q.x > DOORS_START + 1 && q.x < o.gate - 1 && cells[n - 1].y == q.y && cells[n + 1].y == q.y;
            for (int k = 0; k < o.doors; k++) clear &= abs(q.x - o.door_x[k]) > 0;
            if (clear) spots.push_back(q);
        }
        bool pads = plan.design == DESIGN_SWITCH_DOORS;
        int want_items = pads ? 2 + (int)lroundf(2 * d) : 3 + (int)lroundf(4 * d);
        int n = (int)spots.size(), last = -2;
        for (int j = 0; j < want_items && n > 0 && o.items < COURSE_ITEMS; j++) {
            int lo = std::max(n * j / want_items, last + 2), hi = n * (j + 1) / want_items;
            if (lo >= hi) continue;
            last = rng.range(lo, hi - 1);
            o.item[o.items++] = spots[last];
            if (!pads) continue;
            // A red pad two rows up or down from the green one, off the way and clear of a door.
            CourseCell q = spots[last];
            int side = rng.range(0, 1) ? 2 : -2;
            for (int tries = 0; tries < 2; tries++, side = -side) {
                CourseCell red = {q.x, q.y + side};
                bool in = abs(red.y - y) <= DOORS_HALF && !on_way(red);
                for (int k = 0; k < o.doors; k++) in &= o.door_x[k] != red.x;
                if (in) {
                    o.decoy[o.decoys++] = red;
                    break;
                }
            }
        }
    }
    if ((plan.design == DESIGN_COIN_DOORS && o.items < 3) || (plan.design == DESIGN_SWITCH_DOORS && (o.items < 2 || o.decoys < 2)))
        o.doors = 0;
    return o;
}

// The attempt at a tunnel a level keeps: the committed one, or judged afresh.
inline int doors_pick(const LevelPlan &plan, bool afresh) {
    return design_pick(plan, 60, [&](int attempt, int worst) {
        Doors o = doors_lay(plan, attempt);
        if (o.doors < 2) return 1 << 29;
        std::vector<ReplayEvent> replay;
        int end = o.seconds * 60 + 30;
        course_stick_replay(o.path, DESIGN_FINGER_TICK, end, &replay);
        return sim_verdict([&](float radius) { return doors_sim(o, plan.design, radius); }, replay, end, worst).rank();
    }, afresh);
}

inline Doors doors_of(const LevelPlan &plan) {
    static std::map<std::tuple<uint32_t, float, int>, Doors> laid;
    auto key = std::make_tuple(plan.seed, plan.difficulty, plan.design);
    auto found = laid.find(key);
    if (found != laid.end()) return found->second;
    Doors o = doors_lay(plan, doors_pick(plan, design_picks_search()));
    laid[key] = o;
    return o;
}

// ---------------------------------------------------------------------------------------------
// What a replay takes and reaches.

inline int course_tick_limit(const LevelPlan &p) {
    if (design_is_cave(p.design)) return (int)(course_total_clock(course_of(p)) * 60) + 30;
    if (design_is_run(p.design)) {
        Run r = run_of(p);
        return (int)((r.end - RUN_START) / r.speed * 60) + 90;
    }
    if (p.design == DESIGN_STACK) return stack_of(p).seconds * 60 + 30;
    if (design_is_doors(p.design)) return doors_of(p).seconds * 60 + 30;
    Beat b = beat_of(p);
    return b.seconds * 60 + 30;
}

// The stick turned along the path's legs, from the first touch to `end`.
inline void course_stick_replay(const Course &c, int t0, int end, std::vector<ReplayEvent> *out) {
    auto add = [&](int tick, int state, float x, float y) { out->push_back(ReplayEvent{tick, 0, state, x, y}); };
    std::vector<float> t = course_point_ticks(c);
    const float X = course_stick_x(c.features), Y = REPLAY_STICK_Y, R = REPLAY_REACH;
    // Beyond the stick's reach the direction is all that counts; y on the screen is down.
    auto stick = [&](int tick, float ux, float uy, float scale) { add(tick, 2, X + R * ux * scale, Y - R * uy * scale); };
    add(t0, 1, X, Y);
    for (int i = 1; i < c.points; i++) {
        float ux, uy, v;
        course_leg(c, i, &ux, &uy, &v);
        if (i == 1) {
            stick(t0 + 1, ux, uy, 0.3f);
            stick(t0 + 2, ux, uy, 1);
        } else {
            stick((int)lroundf(t[i - 1] + 1), ux, uy, 1);
        }
    }
    add(end, 3, X, Y);
}

// The stick's way and, where a button takes the coins, a tap of it as the ball passes over each:
// a second finger, in tick order with the first.
inline void course_touches(const Course &c, int t0, int end, std::vector<ReplayEvent> *out) {
    size_t from = out->size();
    course_stick_replay(c, t0, end, out);
    if (!course_has_button(c.features)) return;
    for (int k = 0; k < c.coins; k++) {
        int at = (int)lroundf(course_tick_at(c, c.coin[k])) - GEM_TAP_BEFORE;
        out->push_back(ReplayEvent{at, 1, 1, REPLAY_BUTTON_X, REPLAY_BUTTON_Y});
        out->push_back(ReplayEvent{at + GEM_TAP_TICKS, 1, 3, REPLAY_BUTTON_X, REPLAY_BUTTON_Y});
    }
    std::stable_sort(out->begin() + (long)from, out->end(), [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
}

inline void course_replay(const LevelPlan &p, std::vector<ReplayEvent> *out) {
    auto add = [&](int tick, int state, float x, float y) { out->push_back(ReplayEvent{tick, 0, state, x, y}); };
    int t0 = DESIGN_FINGER_TICK, end = course_tick_limit(p);
    if (design_is_cave(p.design)) {
        course_touches(course_of(p), t0, end, out);
        return;
    }
    if (design_is_run(p.design)) {
        // The ball moves from the first tick: where it stands after n ticks is n speed / 60.
        for (int tick : run_replay_ticks(run_of(p))) {
            add(tick, 1, REPLAY_TAP_X, REPLAY_TAP_Y);
            add(tick + 2, 3, REPLAY_TAP_X, REPLAY_TAP_Y);
        }
        return;
    }
    if (design_is_doors(p.design)) {
        course_stick_replay(doors_of(p).path, t0, end, out);
        return;
    }
    if (p.design == DESIGN_STACK) {
        Stack s = stack_of(p);
        for (int k = 0; k < s.crates; k++) {
            int tick = (int)lroundf(s.drop[k]);
            add(tick, 1, REPLAY_TAP_X, REPLAY_TAP_Y);
            add(tick + 2, 3, REPLAY_TAP_X, REPLAY_TAP_Y);
        }
        return;
    }
    Beat b = beat_of(p);
    if (p.design == DESIGN_LAUNCH) {
        int t = t0;
        for (int k = 0; k < b.launches; k++) {
            int hold = (b.hold_low + b.hold_high) / 2 + beat_band_offset(b, k);
            add(t, 1, REPLAY_TAP_X, REPLAY_TAP_Y);
            add(t + hold, 3, REPLAY_TAP_X, REPLAY_TAP_Y);
            t += hold + 30;
        }
        return;
    }
    for (int tick : beat_taps(p)) {
        add(tick, 1, REPLAY_TAP_X, REPLAY_TAP_Y);
        add(tick + 2, 3, REPLAY_TAP_X, REPLAY_TAP_Y);
    }
}

// A score the replay is sure to reach (points) or beat (times).
inline float course_sure_score(const LevelPlan &p) {
    if (design_is_cave(p.design)) {
        Course c = course_of(p);
        if (!(c.features & FEATURE_GATE)) return (float)c.coins;
        return ceilf(course_point_ticks(c)[c.points - 1] / 60 + 1);
    }
    if (p.design == DESIGN_HOP_COINS) return (float)run_of(p).coins;
    if (p.design == DESIGN_STACK) {
        Stack s = stack_of(p);
        return ceilf((s.drop[s.crates - 1] + 60) / 60 + 1);
    }
    if (p.design == DESIGN_COIN_DOORS) return (float)doors_of(p).items;
    if (design_is_doors(p.design)) {
        Course c = doors_of(p).path;
        return ceilf(course_point_ticks(c)[c.points - 1] / 60 + 1);
    }
    Beat b = beat_of(p);
    std::vector<int> taps = beat_taps(p);
    if (p.design == DESIGN_BEAT_LIFT) return ceilf((float)(taps.back() + b.window) / 60 + 1);
    if (p.design == DESIGN_BEAT_POINTS) return (float)taps.size() - 1;
    return 0;
}

inline int course_score_kind(int design) {
    if (design_is_cave(design)) return (cave_features(design) & FEATURE_GATE) ? 4 : 2;
    if (design == DESIGN_HOP_COINS || design == DESIGN_BEAT_POINTS || design == DESIGN_COIN_DOORS) return 2;
    if (design == DESIGN_BEAT_LIFT || design == DESIGN_STACK || design_is_doors(design)) return 4;
    return 0;
}

// What a layout lacks for its design to be played as meant, or null.
inline const char *course_problem(const LevelPlan &p) {
    if (design_is_cave(p.design)) {
        Course c = course_of(p);
        unsigned f = c.features;
        if ((f & FEATURE_COINS) && c.coins < 2) return "too few coins";
        if ((f & FEATURE_SPIKES) && c.spikes < 2) return "too few spikes";
        if ((f & FEATURE_SWEEP) && c.sweeps < 1) return "no swinging spikes";
        if ((f & (FEATURE_KEY | FEATURE_SWITCH | FEATURE_GEMDOOR)) && !c.door) return "no door";
        if ((f & FEATURE_KEY) && c.pads < 1) return "no key pad";
        if ((f & FEATURE_SWITCH) && (c.pads < 2 || c.decoys < 2)) return "too few pads";
        if ((f & FEATURE_CHECK) && c.pads < 1) return "no flags";
        if ((f & FEATURE_SHOP) && (c.shop < 1 || c.price < 2 || c.price >= c.coins)) return "no shop worth a visit";
        if ((f & FEATURE_BEAT) && c.beat_gates < 1 + (int)lroundf(p.difficulty)) return "too few gates on the beat";
        return nullptr;
    }
    if (design_is_doors(p.design)) {
        Doors o = doors_of(p);
        if (o.doors < 2) return "too few doors";
        if (p.design == DESIGN_COIN_DOORS && o.items < 3) return "too few coins";
        if (p.design == DESIGN_SWITCH_DOORS && (o.items < 2 || o.decoys < 2)) return "too few pads";
    }
    if (design_is_run(p.design)) {
        Run r = run_of(p);
        if (r.hurdles < 2) return "too few spikes";
        if (!r.fair) return "no layout that asks for its jumps";
        if (p.design == DESIGN_HOP_COINS && r.coins < 2) return "too few coins";
        if (p.design == DESIGN_SWITCH_RUN && r.pads < 2) return "too few pads";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Building.

using Pos = LevelBuilder::Pos;

enum { PAD_GREEN = 23, PAD_RED = 16 };  // colour families of the pads

// Whether a design lays pads where the ball rolls: green ones to press, red ones to keep off.
inline bool design_has_pads(int design) {
    return (cave_features(design) & (FEATURE_KEY | FEATURE_SWITCH)) || design == DESIGN_SWITCH_RUN ||
           design == DESIGN_SWITCH_DOORS;
}

// The background family of a level whose pads must stand out from it: the game's own where it is
// blue or violet, far from the pads' red and green, else one of those (a red pad on an orange or
// salmon floor is easily missed).
inline int design_floor_apart_from_pads(int colour) {
    static const int apart[] = {25, 26, 27, 28, 29};
    for (int family : apart)
        if (colour == family) return colour;
    return apart[colour % 5];
}

struct CourseKit {
    int coin = -1, spike = -1, pad = -1, decoy = -1, flag = -1, door = -1, lamp = -1, hook = -1, shop = -1;
    int lock = -1;                 // the gate's panels that the pads open
    int swing[24];                 // a swing door's panels, by voxel rows: [8 * lo + hi]
    ClockKit clock;  // shows the time left on the levels lost at a deadline
};

inline CourseKit course_kit(int design) {
    CourseKit k;
    unsigned f = cave_features(design);
    if ((f & FEATURE_COINS) || design == DESIGN_HOP_COINS) k.coin = design_coin_type();
    std::fill(k.swing, k.swing + 24, -1);
    if (design_is_doors(design))
        for (int lo = 0; lo <= 2; lo++)
            for (int hi = 5; hi <= 7; hi++)
                if (doors_panel_used(lo, hi)) k.swing[8 * lo + hi] = design_swing_door_type(lo, hi);
    if (design == DESIGN_COIN_DOORS) k.coin = design_coin_type();
    if (design == DESIGN_SWITCH_DOORS) k.lock = design_door_type();
    if ((f & (FEATURE_SPIKES | FEATURE_SWEEP)) || design_is_run(design)) k.spike = design_spike_type();
    // Green pads to press, red ones to keep off, as the card says, lying flat where the ball rolls.
    if (design_has_pads(design)) k.pad = design_floor_pad_type("Switch", PAD_GREEN, PAD_GREEN + 1);
    if ((f & FEATURE_SWITCH) || design == DESIGN_SWITCH_DOORS) k.decoy = design_floor_pad_type("Trap", PAD_RED, PAD_RED + 1);
    if (f & FEATURE_CHECK) k.flag = design_pad_type("Flag", 26, 27);
    if (f & (FEATURE_KEY | FEATURE_SWITCH | FEATURE_GEMDOOR | FEATURE_BEAT)) k.door = design_door_type();
    if (design == DESIGN_BEAT_LIFT || design == DESIGN_BEAT_POINTS || design == DESIGN_LAUNCH || design == DESIGN_STACK ||
        (f & FEATURE_BEAT))
        k.lamp = design_pad_type("Lamp", 18, 19);
    if (design == DESIGN_STACK) k.hook = design_pad_type("Hook", 10, 12);
    if (f & FEATURE_SHOP) k.shop = design_pad_type("Shop", 21, 18);
    if (design_has_deadline(design)) k.clock = design_clock_kit();
    return k;
}

// The green pads, each counted in "pads" once the ball comes within `reach` of its cell's middle
// (where the ball rolls over it), and then the red ones, which lose there.
inline void course_place_pads(DesignBuilder &b, const CourseKit &kit, const CourseCell *pad, int pads, float reach,
                              const CourseCell *decoy = nullptr, int decoys = 0) {
    for (int k = 0; k < pads; k++) {
        fixture_place(b.level, kit.pad, pad[k].x, pad[k].y, b.row);
        b.collect(pad[k].x, pad[k].y, reach, "pads", FLOOR_PAD_PORT_Y);
    }
    for (int k = 0; k < decoys; k++) {
        fixture_place(b.level, kit.decoy, decoy[k].x, decoy[k].y, b.row);
        b.end_block(false, b.near(decoy[k].x, decoy[k].y, reach, FLOOR_PAD_PORT_Y), 2);
    }
}

inline void course_place_scenery(DesignBuilder &b, const Course &c) {
    CourseWalls w = course_walls(c);
    const int W = DESIGN_GRID_X, H = COURSE_GRID_Y;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (!w.wall_at(x, y)) continue;
            bool open_above = y + 1 < H && !w.wall_at(x, y + 1) && w.dist[x + W * (y + 1)] > 1;
            fixture_place(b.level, open_above ? c.top : c.wall, x, y, b.row);
            // A plant now and then on the cave's roof.
            if (open_above && w.dist[x + W * (y + 1)] > 3 && (x * 7 + y * 3) % 5 == 0 && y + 1 < H)
                fixture_place(b.level, c.trim, x, y + 1, b.row);
        }
    fixture_place(b.level, design_block("GOAL"), c.gate.x + 1, c.gate.y, b.row);
}

// The button beside the stick: while it is held a coin the ball is over is taken; held with no
// coin's place near (taken or not) it loses, so that a finger kept on it or tapping on and on
// does not take the coins.
inline void course_tap_coins(DesignBuilder &b, const Course &c, const CourseKit &kit) {
    Pos button = b.put(SB_E_BUT_SENSOR_EE);
    b.byte(button, 0, 1);  // "Button": a ring at the screen's foot, right of the stick
    Pos after = button, nearest = {-1, 0, 0};
    int terminal = 1;
    for (int k = 0; k < c.coins; k++) {
        const CourseCell &q = c.coin[k];
        fixture_place(b.level, kit.coin, q.x, q.y, b.row);
        Pos hit = b.near(q.x, q.y, GEM_TAP_REACH);
        b.wire(after, terminal, hit, 0);
        b.increment("coins", b.sink(q.x, q.y, hit, 2), 4);
        after = hit, terminal = 4;
        Pos dist = b.put(SB_VV_DIST_F), home = b.vector(q.x + 0.5f, q.y + 0.5f, b.row + 0.5f);
        b.wire(b.ball(), 1, dist, 0);
        b.wire(home, 0, dist, 1);
        if (nearest.x < 0) {
            nearest = dist;
            continue;
        }
        Pos least = b.put(SB_FF_MIN_F);
        b.wire(nearest, 2, least, 0);
        b.wire(dist, 2, least, 1);
        nearest = least;
    }
    if (nearest.x < 0) return;
    Pos bare = b.when(nearest, 2, GEM_TAP_CLEAR);
    b.wire(after, terminal, bare, 0);
    b.end_block(false, bare, 2);
}

inline void course_build_cave(const LevelPlan &p, int level_type, const CourseKit &kit) {
    Course c = course_of(p);
    DesignBuilder b(level_type);
    if (p.score_scale > 0) b.scale = p.score_scale;
    course_place_scenery(b, c);
    b.ball_x = c.p[0].x, b.ball_y = c.p[0].y;
    b.place(design_block("BALL"), c.p[0].x, c.p[0].y);
    // No gravity: the stick alone moves the ball (with the current where there is one).
    {
        Pos g = b.put(SB_EV_SET_GRAVITY_E), none = b.vector(0, 0, 0);
        b.wire(none, 0, g, 1);
    }
    // With a shop the speed is a variable the shop raises.
    if (c.shop >= 0) {
        b.start_value("speed", c.speed);
        b.stick_drive(c.p[0].x, c.p[0].y, c.speed, c.drift, b.named(SB_VAR_Fp, "speed"));
    } else {
        b.stick_drive(c.p[0].x, c.p[0].y, c.speed, c.drift);
    }
    b.slippery(c.p[0].x, c.p[0].y);
    b.camera_on(b.ball(), 1, 38);
    Pos time = b.seconds();
    // Won by the last coin, checked before the coins count so that the score counts it too.
    if (!(c.features & FEATURE_GATE)) b.end_when(b.named(SB_VAR_Fp, "coins"), 0, c.coins - 0.5f, true);
    // The clock: lost once the seconds pass it.
    if (c.features & FEATURE_CHECK) {
        b.start_value("clock", c.clock);
        Pos cmp = b.put(SB_FF_GT_T), clock = b.named(SB_VAR_Fp, "clock"), iff = b.put(SB_ET_IF_EEE);
        b.wire(time, 2, cmp, 0);
        b.wire(clock, 0, cmp, 1);
        b.wire(cmp, 2, iff, 1);
        b.end_block(false, iff, 2);
        // Never less than the clock it starts with: it is still 0 on the first tick.
        Pos limit = b.with_number(SB_FF_MAX_F, b.named(SB_VAR_Fp, "clock"), 0, c.clock);
        b.time_left(limit, 2, c.clock, kit.clock, nullptr);
        for (int k = 0; k < c.pads; k++) {
            Pos hit = b.near(c.pad[k].x, c.pad[k].y, 0.7f);
            Pos set = b.sink(c.pad[k].x, c.pad[k].y, hit, 2);
            b.add_to("clock", c.bonus[k], set, 4);
            fixture_place(level_type, kit.flag, c.pad[k].x, c.pad[k].y, b.row);
        }
    } else {
        b.end_when(time, 2, c.clock, false);
        b.time_left(c.clock, kit.clock, nullptr);
    }
    if (course_has_button(c.features)) {
        course_tap_coins(b, c, kit);
    } else {
        for (int k = 0; k < c.coins; k++) {
            fixture_place(level_type, kit.coin, c.coin[k].x, c.coin[k].y, b.row);
            Pos inc = b.collect(c.coin[k].x, c.coin[k].y, 0.8f, "coins");
            if (!(c.features & FEATURE_GATE)) b.points_from(b.named(SB_VAR_Fp, "coins"), 0, true, inc, 2);
        }
    }
    if (c.shop >= 0) {
        // With the price in coins the ball buys its speed: the shop goes, the coins are paid.
        CourseCell at = c.p[c.shop];
        fixture_place(level_type, kit.shop, at.x, at.y, b.row);
        Pos hit = b.near(at.x, at.y, SHOP_REACH), buy = b.when(b.named(SB_VAR_Fp, "coins"), 0, c.price - 0.5f);
        b.wire(hit, 2, buy, 0);
        Pos gone = b.sink(at.x, at.y, buy, 2);
        Pos paid = b.add_to("coins", (float)-c.price, gone, 4);
        Pos fast = b.put(SB_EFpF_SET_VAR_E), speed = b.named(SB_VAR_Fp, "speed"), v = b.number(c.speed * c.boost);
        b.wire(paid, 3, fast, 0);
        b.wire(speed, 0, fast, 1);
        b.wire(v, 0, fast, 2);
    }
    for (int k = 0; k < c.spikes; k++) {
        fixture_place(level_type, kit.spike, c.spike[k].x, c.spike[k].y, b.row);
        Pos hit = b.near(c.spike[k].x, c.spike[k].y, SPIKE_REACH);
        b.end_block(false, hit, 2);
    }
    for (int k = 0; k < c.sweeps; k++) {
        const CourseCell &s = c.sweep[k];
        fixture_place(level_type, kit.spike, s.x, s.y, b.row);
        // Height: the row plus reach x sin(frame x speed + phase).
        Pos lift = b.plus(b.wave(c.sweep_period, c.sweep_phase[k], c.sweep_reach), 2, s.y + 0.5f);
        b.move_to(s.x, s.y, 2, b.row_point(s.x + 0.5f, lift, 2), 3);
        Pos hit = b.near(s.x, s.y, 0.85f);
        b.end_block(false, hit, 2);
    }
    if (c.features & (FEATURE_KEY | FEATURE_SWITCH)) course_place_pads(b, kit, c.pad, c.pads, 0.7f, c.decoy, c.decoys);
    for (int k = 0; k < c.beat_gates; k++) {
        // A gate of three panels, down out of the way while the lamp over it shines, and after
        // that for as long as the ball stays in its doorway: it never shuts on the ball. The lamp
        // hangs in front of the wall over the gate, so that the wall stays whole while it is dark.
        const CourseCell &g = c.beat_gate[k];
        fixture_place(level_type, kit.lamp, g.x, g.y + 2, b.row - 1);
        Pos lit = b.lamp_beat((float)c.beat_period, (float)c.beat_open, g.x, g.y + 2, (float)c.beat_shift, 1);
        Pos split = b.put(SB_V_SPLIT_FFF), off = b.put(SB_F_ABS_F);
        b.wire(b.ball(), 1, split, 0);
        b.wire(b.with_number(SB_FF_SUB_F, split, 1, g.x + 0.5f), 2, off, 0);
        Pos inside = b.with_number(SB_FF_LT_T, off, 1, COURSE_DOORWAY);
        char name[16];
        snprintf(name, sizeof name, "gate %d open", k + 1);
        Pos was = b.named(SB_VAR_Tp, name), held = b.put(SB_TT_AND_T), open = b.put(SB_TT_OR_T);
        b.wire(was, 0, held, 0);
        b.wire(inside, 2, held, 1);
        b.wire(lit, 2, open, 0);
        b.wire(held, 2, open, 1);
        Pos keep = b.put(SB_ETpT_SET_VAR_E), var = b.named(SB_VAR_Tp, name), iff = b.put(SB_ET_IF_EEE);
        b.wire(var, 0, keep, 1);
        b.wire(open, 2, keep, 2);
        b.wire(open, 2, iff, 1);
        Pos away = iff, home = iff;
        int away_terminal = 2, home_terminal = 3;
        for (int dy = -1; dy <= 1; dy++) {
            fixture_place(level_type, kit.door, g.x, g.y + dy, b.row);
            away = b.sink(g.x, g.y + dy, away, away_terminal);
            home = b.move_to(g.x, g.y + dy, 5, b.vector(g.x + 0.5f, g.y + dy + 0.5f, b.row + 0.5f), 0, home, home_terminal);
            away_terminal = home_terminal = 4;
        }
    }
    if (c.door) {
        // The door's panels go once the pads (or the coins) are all taken.
        const char *counter = (c.features & FEATURE_GEMDOOR) ? "coins" : "pads";
        int needed = (c.features & FEATURE_GEMDOOR) ? c.coins : c.pads;
        Pos after = b.when(b.named(SB_VAR_Fp, counter), 0, needed - 0.5f);
        int terminal = 2;
        for (int dy = -1; dy <= 1; dy++) {
            fixture_place(level_type, kit.door, c.door_at.x, c.door_at.y + dy, b.row);
            Pos set = b.sink(c.door_at.x, c.door_at.y + dy, after, terminal);
            after = set, terminal = 4;
        }
    }
    if (c.features & FEATURE_GATE) {
        // Through the gate: past it, and no further up or down from it than the way runs.
        Pos split = b.put(SB_V_SPLIT_FFF), off = b.put(SB_F_ABS_F), both = b.put(SB_TT_AND_T), past = b.put(SB_FF_GT_T);
        b.wire(b.ball(), 1, split, 0);
        b.wire(split, 1, past, 0);
        b.wire(b.number(c.gate.x + 0.1f), 0, past, 1);
        b.wire(b.with_number(SB_FF_SUB_F, split, 2, c.gate.y + 0.5f), 2, off, 0);
        b.wire(past, 2, both, 0);
        b.wire(b.with_number(SB_FF_LT_T, off, 1, GATE_REACH), 2, both, 1);
        Pos iff = b.put(SB_ET_IF_EEE);
        b.wire(both, 2, iff, 1);
        // Ranked by time; the coins taken are the level's coins.
        b.win_timed(iff, 2, time, 2);
        if (c.coins) {
            Pos coins = b.put(SB_EFF_SET_SCORE_E);
            b.byte(coins, 0, 4);
            b.wire(b.named(SB_VAR_Fp, "coins"), 0, coins, 2);
        }
    } else {
        b.points_from(b.named(SB_VAR_Fp, "coins"), 0, true);
    }
}

inline void course_build_run(const LevelPlan &p, int level_type, const CourseKit &kit) {
    Run r = run_of(p);
    DesignBuilder b(level_type);
    if (p.score_scale > 0) b.scale = p.score_scale;
    b.row_width = 40;
    // Scenery: hills of block models behind the way, plants on them, a flag at the end.
    design_backdrop(level_type, p.seed, 0, RUN_GRID_X, b.row + 3, COURSE_GRID_Y, r.hill, r.ground, r.trim);
    fixture_place(level_type, design_block("GOAL"), r.end, 0, b.row - 2);
    fixture_place(level_type, design_block("GOAL"), r.end, 1, b.row - 2);
    b.ball_x = RUN_START, b.ball_y = 0;
    b.place(design_block("BALL"), RUN_START);
    // Every tick: along at the run's speed, up at the speed it has, or the jump's when a tap asked.
    {
        Pos vel = b.put(SB_O_GET_VEL_VV), split = b.put(SB_V_SPLIT_FFF), mx = b.put(SB_FF_MAX_F);
        Pos jump = b.named(SB_VAR_Fp, "jump"), join = b.put(SB_FFF_JOIN_V), s = b.number(r.speed), z = b.number(0);
        Pos set = b.put(SB_EOVV_SET_VEL_E), clear = b.put(SB_EFpF_SET_VAR_E), jump2 = b.named(SB_VAR_Fp, "jump");
        Pos none = b.number(-100);
        b.reference_at(RUN_START, 0, b.row, 2, vel, 0);
        b.wire(vel, 1, split, 0);
        b.wire(split, 2, mx, 0);
        b.wire(jump, 0, mx, 1);
        b.wire(s, 0, join, 0);
        b.wire(mx, 2, join, 1);
        b.wire(z, 0, join, 2);
        b.wire(join, 3, set, 2);
        b.reference_at(RUN_START, 0, b.row, 3, set, 1);
        b.wire(set, 4, clear, 0);
        b.wire(jump2, 0, clear, 1);
        b.wire(none, 0, clear, 2);
        b.start_value("jump", -100);
        // A tap jumps only from the ground.
        Pos up = b.put(SB_EFpF_SET_VAR_E), jump3 = b.named(SB_VAR_Fp, "jump"), j = b.number(r.jump);
        Pos at = b.put(SB_V_SPLIT_FFF), low = b.put(SB_FF_LT_T), ground = b.number(RUN_GROUND);
        b.wire(b.ball(), 1, at, 0);
        b.wire(at, 2, low, 0);
        b.wire(ground, 0, low, 1);
        Pos touch = b.touch_if(1, low, 2);  // "Begins"
        b.wire(touch, 2, up, 0);
        b.wire(jump3, 0, up, 1);
        b.wire(j, 0, up, 2);
        Pos bounce = b.put(SB_EOF_SET_BOUNCE_E), zero = b.number(0);
        b.reference_at(RUN_START, 0, b.row, 4, bounce, 1);
        b.wire(zero, 0, bounce, 2);
    }
    {
        // The way ahead in view: the camera looks a few cells ahead of the ball, and from further
        // on a standing screen, whose width would show little of the way.
        Pos size = b.put(SB_SCREEN_SIZE_FF), taller = b.put(SB_FF_SUB_F), share = b.put(SB_FF_DIV_F);
        b.wire(size, 1, taller, 0);
        b.wire(size, 0, taller, 1);
        b.wire(taller, 2, share, 0);
        b.wire(size, 0, share, 1);
        Pos some = b.with_number(SB_FF_MIN_F, b.with_number(SB_FF_MAX_F, share, 2, 0), 2, 1);
        Pos range = b.plus(b.times(some, 2, 14), 2, 38), ahead = b.put(SB_VV_ADD_V);
        b.wire(b.ball(), 1, ahead, 0);
        b.wire(b.vector(RUN_LOOK_AHEAD, 0, 0), 0, ahead, 1);
        b.camera_on(ahead, 2, range, 2);
    }
    for (int k = 0; k < r.hurdles; k++) {
        fixture_place(level_type, kit.spike, r.hurdle[k], 0, b.row);
        Pos hit = b.near(r.hurdle[k], 0, 0.8f);
        b.end_block(false, hit, 2);
    }
    for (int k = 0; k < r.coins; k++) {
        fixture_place(level_type, kit.coin, r.coin_x[k], r.coin_y[k], b.row);
        b.collect(r.coin_x[k], r.coin_y[k], 0.9f, "coins");
    }
    {
        CourseCell pads[RUN_ITEMS];
        for (int k = 0; k < r.pads; k++) pads[k] = {r.pad_x[k], 0};
        course_place_pads(b, kit, pads, r.pads, RUN_PRESS);
    }
    // At the flag: won, or lost for a coin left behind or a pad not pressed.
    Pos split = b.put(SB_V_SPLIT_FFF);
    b.wire(b.ball(), 1, split, 0);
    Pos iff = b.when(split, 1, r.end + 0.5f);
    if (r.pads) {
        Pos all = b.when(b.named(SB_VAR_Fp, "pads"), 0, r.pads - 0.5f);
        b.wire(iff, 2, all, 0);
        b.end_block(true, all, 2);
        b.end_block(false, all, 3);
    } else if (r.coins) {
        Pos all = b.when(b.named(SB_VAR_Fp, "coins"), 0, r.coins - 0.5f);
        b.wire(iff, 2, all, 0);
        b.end_block(true, all, 2);
        b.end_block(false, all, 3);
        b.points_from(b.named(SB_VAR_Fp, "coins"), 0, true);
    } else {
        b.end_block(true, iff, 2);
    }
}

// A stage round (x, row): a back wall framing the play with a plant on each side.
inline void course_stage(int level, uint32_t seed, int x, int row) {
    DesignRng rng(seed);
    static const char *const walls[] = {"STONE_BLOCK", "BRICKS", "STONE", "SLATE", "WOOD_Y", "DIRT"};
    static const char *const trims[] = {"FLOWERS", "SHRUB", "FOLIAGE_B"};
    int wall = course_block(walls, 6, rng), trim = course_block(trims, 3, rng);
    for (int dx = -6; dx <= 7; dx++)
        for (int y = 0; y < 9; y++)
            if (abs(dx) >= 5 || y >= 7) fixture_place(level, wall, x + dx, y, row + 2);
    fixture_place(level, trim, x - 4, 0, row);
    fixture_place(level, trim, x + 5, 0, row);
}

inline void course_build_timing(const LevelPlan &p, int level_type, const CourseKit &kit) {
    Beat bt = beat_of(p);
    DesignBuilder b(level_type);
    if (p.score_scale > 0) b.scale = p.score_scale;
    const int x = BEAT_X;
    course_stage(level_type, p.seed, x, b.row);
    fixture_place(level_type, kit.lamp, x, 6, b.row);
    const float clock_at[3] = {x + 0.5f, 3.5f, b.row + 0.5f}, along = 2.2f, up_screen = -3.35f;
    {
        // In view: the stage from the meter to the ball, up to the lamp, the meter's band and the
        // flag, and the clock.
        ScreenSpan view;
        float top = p.design == DESIGN_LAUNCH ? fmaxf(7, (bt.hold_high + (bt.bands - 1) * bt.band_step) * 0.1f + 2) : 7;
        view.cells(x - 3, 0, b.row, x + 3, top, b.row + 1);
        view.around(clock_at, along, up_screen, 3.2f, 0.9f);
        b.camera_frame(view);
    }
    Pos time = b.seconds();
    b.time_left((float)bt.seconds, kit.clock, clock_at, along, up_screen);  // below the stage, right of the meter
    if (p.design == DESIGN_LAUNCH) {
        // Hold to fill the meter; let go with it inside the band and the ball flies. The band of
        // each launch is its own: the two lamps beside the meter move to it, the needle's foot
        // passing the lower one's middle as the band begins and its head the upper one's as it ends.
        b.place(design_block("BALL"), x + 2);
        b.place(design_block("BOX"), x - 2);  // the meter's needle rides up from here
        float per_tick = 0.1f;
        int first = beat_band_offset(bt, 0);
        int low_cell = (int)floorf((bt.hold_low + first) * per_tick - 0.5f);
        int high_cell = (int)floorf((bt.hold_high + first) * per_tick + 0.5f);
        fixture_place(level_type, kit.lamp, x - 3, low_cell, b.row);
        fixture_place(level_type, kit.lamp, x - 3, high_cell, b.row);
        b.increment("charge", b.touch(0), 1);  // while touching
        b.raise_by(b.named(SB_VAR_Fp, "charge"), 0, per_tick, x - 2, 3);
        // The band's shift in ticks held: step x ((turn x launches + first) mod bands).
        Pos band = b.times(b.with_number(SB_FF_MOD_F, b.plus(b.times(b.named(SB_VAR_Fp, "launches"), 0, (float)bt.band_turn), 2, (float)bt.band_first), 2, (float)bt.bands), 2, (float)bt.band_step);
        b.move_to(x - 3, low_cell, 3, b.row_point(x - 2.5f, b.times(b.plus(band, 2, (float)bt.hold_low), 2, per_tick), 2), 3);
        b.move_to(x - 3, high_cell, 3, b.row_point(x - 2.5f, b.plus(b.times(b.plus(band, 2, (float)bt.hold_high), 2, per_tick), 2, 1), 2), 3);
        Pos above = b.put(SB_FF_GT_T), below = b.put(SB_FF_LT_T), both = b.put(SB_TT_AND_T);
        Pos c3 = b.named(SB_VAR_Fp, "charge"), lo = b.plus(band, 2, bt.hold_low - 0.5f), hi = b.plus(band, 2, bt.hold_high + 0.5f);
        b.wire(c3, 0, above, 0);
        b.wire(lo, 2, above, 1);
        b.wire(c3, 0, below, 0);
        b.wire(hi, 2, below, 1);
        b.wire(above, 2, both, 0);
        b.wire(below, 2, both, 1);
        Pos iff = b.touch_if(2, both, 2);  // on "Ends"
        Pos good = b.increment("launches", iff, 2);
        b.kick(x + 2, 2, 0, 7, good, 2);
        b.end_block(false, iff, 3);
        Pos reset = b.put(SB_EFpF_SET_VAR_E), c4 = b.named(SB_VAR_Fp, "charge"), zero = b.number(0);
        b.wire(iff, 4, reset, 0);
        b.wire(c4, 0, reset, 1);
        b.wire(zero, 0, reset, 2);
        b.end_when(b.named(SB_VAR_Fp, "launches"), 0, bt.launches - 0.5f, true);
        b.end_when(time, 2, (float)bt.seconds, false);
        return;
    }
    // The lamp shows for the first part of every beat.
    Pos lit = b.lamp_swing((float)(2 * bt.period), (float)bt.window, (float)bt.second, x, 6);
    Pos iff = b.touch_if(1, lit, 2);  // "Begins"
    Pos inc = b.increment("hits", iff, 2);
    if (p.design == DESIGN_BEAT_LIFT) {
        // Each hit lifts the block a step towards the flag; a tap in the dark loses.
        float step = 5.0f / bt.needed;
        b.place(design_block("STONE_BLOCK"), x);
        fixture_place(level_type, design_block("GOAL"), x + 2, 5, b.row);
        b.raise_by(b.named(SB_VAR_Fp, "hits"), 0, step, x, 2);
        b.end_block(false, iff, 3);
        b.win_timed(b.when(b.named(SB_VAR_Fp, "hits"), 0, bt.needed - 0.5f), 2, time, 2);
        b.end_when(time, 2, (float)bt.seconds, false);
        return;
    }
    // Points: a hit makes the box hop, a tap in the dark takes a point back; at the end enough
    // points win.
    b.place(design_block("BOX"), x);
    b.kick(x, 2, 0, 4, inc, 2);
    Pos dec = b.put(SB_EFp_DEC_VAR_E), h3 = b.named(SB_VAR_Fp, "hits");
    b.wire(iff, 3, dec, 0);
    b.wire(h3, 0, dec, 1);
    b.points_from(b.named(SB_VAR_Fp, "hits"), 0, false);
    b.judge_at(time, 2, (float)bt.seconds, "hits", bt.needed - 0.5f);
}

inline void course_build_stack(const LevelPlan &p, int level_type, const CourseKit &kit) {
    Stack s = stack_of(p);
    DesignBuilder b(level_type);
    const int x = STACK_X;
    course_stage(level_type, p.seed, x, b.row);
    design_backdrop(level_type, p.seed, 0, DESIGN_GRID_X, b.row + 4, COURSE_GRID_Y);
    fixture_place(level_type, design_block("STEEL"), x, 0, b.row);  // the pedestal
    // The crane's rail just over the last crate's hook, as wide as the swing, and the hook, which
    // rides on the crate it carries.
    const int rail = s.crates + 5, side = (int)ceilf(s.reach) + 1;
    for (int dx = -side; dx <= side; dx++) fixture_place(level_type, design_block("WOOD_X"), x + dx, rail, b.row + 1);
    fixture_place(level_type, kit.hook, x, rail - 1, b.row);
    fixture_place(level_type, kit.lamp, x, rail + 1, b.row + 1);  // the mark over the middle
    // Apart, so that each crate is an object of its own.
    int crate = design_block("BOX");
    for (int k = 0; k < s.crates; k++) fixture_place(level_type, crate, STACK_QUEUE_X + 2 * k, 0, b.row);
    // In view: the tower at its tallest, the swing, the rail with its mark and the clock. The clock
    // stands over the rail's left end, which the screen shows lower than its right: out of the
    // crane's lane, where the crates swing, drop and fall, and within the frame the rail makes.
    const float clock_at[3] = {x - side + 0.5f, rail + 1.5f, b.row + 1.5f}, along = 0.3f, up_screen = 2.2f;
    {
        ScreenSpan view;
        view.cells(x, 0, b.row, x + 1, s.crates + 1, b.row + 1);
        view.cells(x - s.reach, 4, b.row, x + 1 + s.reach, rail, b.row + 1);
        view.cells(x - side, rail, b.row + 1, x + side + 1, rail + 1, b.row + 2);
        view.cells(x, rail + 1, b.row + 1, x + 1, rail + 2, b.row + 2);
        view.around(clock_at, along, up_screen, 3.2f, 0.9f);
        b.camera_frame(view);
    }
    Pos time = b.seconds();
    b.time_left((float)s.seconds, kit.clock, clock_at, along, up_screen);
    // Where the crane is: the middle plus reach x sin(frame x speed + phase), above the tower.
    Pos amp = b.wave(s.period, s.phase, s.reach), cx = b.plus(amp, 2, x + 0.5f);
    Pos up = b.plus(b.named(SB_VAR_Fp, "dropped"), 0, 4.5f), join = b.row_point(cx, 2, up, 2);
    b.move_to(x, rail - 1, 2, b.row_point(cx, 2, b.plus(up, 2, 1.1f), 2), 3);
    // The If that fires while the crate at qx lies lower than `height` and more than `dropped`
    // crates have gone.
    auto lying = [&](int qx, int port, float height, float dropped) {
        Pos pos = b.position_of(qx, 0, port), split = b.put(SB_V_SPLIT_FFF), low = b.put(SB_FF_LT_T), h = b.number(height);
        Pos gone = b.put(SB_FF_GT_T), d = b.named(SB_VAR_Fp, "dropped"), n = b.number(dropped), both = b.put(SB_TT_AND_T);
        Pos iff = b.put(SB_ET_IF_EEE);
        b.wire(pos, 1, split, 0);
        b.wire(split, 2, low, 0);
        b.wire(h, 0, low, 1);
        b.wire(d, 0, gone, 0);
        b.wire(n, 0, gone, 1);
        b.wire(low, 2, both, 0);
        b.wire(gone, 2, both, 1);
        b.wire(both, 2, iff, 1);
        return iff;
    };
    // The crate whose turn it is hangs from the crane, still; the dropped ones lose when they
    // fall to the ground.
    Pos still = b.vector(0, 0, 0);
    for (int k = 0; k < s.crates; k++) {
        int qx = STACK_QUEUE_X + 2 * k;
        Pos turn = b.put(SB_FF_EQL_T), n = b.number((float)k), d2 = b.named(SB_VAR_Fp, "dropped"), iff = b.put(SB_ET_IF_EEE);
        b.wire(d2, 0, turn, 0);
        b.wire(n, 0, turn, 1);
        b.wire(turn, 2, iff, 1);
        Pos set = b.move_to(qx, 0, 2, join, 3, iff, 2), vel = b.put(SB_EOVV_SET_VEL_E);
        b.wire(set, 4, vel, 0);
        b.reference_at(qx, 0, b.row, 3, vel, 1);
        b.wire(still, 0, vel, 2);
        b.end_block(false, lying(qx, 4, 1.0f, k + 0.5f), 2);
        Pos play = b.put(SB_E_PLAY_EE), bounce = b.put(SB_EOF_SET_BOUNCE_E), zero = b.number(0);
        b.wire(play, 1, bounce, 0);
        b.reference_at(qx, 0, b.row, 5, bounce, 1);
        b.wire(zero, 0, bounce, 2);
    }
    // A tap drops the crate with the crane near the middle; away from it the crate is lost.
    Pos off = b.put(SB_F_ABS_F), near = b.put(SB_FF_LT_T), tol = b.number(s.tolerance);
    b.wire(amp, 2, off, 0);
    b.wire(off, 1, near, 0);
    b.wire(tol, 0, near, 1);
    Pos iff = b.touch_if(1, near, 2);  // "Begins"
    Pos dropped = b.increment("dropped", iff, 2);
    b.end_block(false, iff, 3);
    // The crate let go falls from above the tower's middle, where the mark shows.
    for (int k = 0; k < s.crates; k++) {
        Pos now = b.put(SB_FF_EQL_T), d3 = b.named(SB_VAR_Fp, "dropped"), n = b.number(k + 1.0f), go = b.put(SB_ET_IF_EEE);
        b.wire(d3, 0, now, 0);
        b.wire(n, 0, now, 1);
        b.wire(dropped, 2, go, 0);
        b.wire(now, 2, go, 1);
        b.move_to(STACK_QUEUE_X + 2 * k, 0, 7, b.vector(x + 0.5f, k + 4.5f, b.row + 0.5f), 0, go, 2);
    }
    // Won once every crate is dropped and the last one has come to rest on the tower.
    int last = STACK_QUEUE_X + 2 * (s.crates - 1);
    b.win_timed(lying(last, 6, 1.5f + (s.crates - 1) + 0.3f, s.crates - 0.5f), 2, time, 2);
    b.end_when(time, 2, (float)s.seconds, false);
}

inline void course_build_doors(const LevelPlan &p, int level_type, const CourseKit &kit) {
    Doors o = doors_of(p);
    DesignBuilder b(level_type);
    DesignRng rng(p.seed ^ 0x5EEDu);
    static const char *const walls[] = {"STONE_BLOCK", "BRICKS", "STONE", "SLATE", "WOOD_Y", "STONE_B", "DIRT_B"};
    static const char *const tops[] = {"GRASS_A", "GRASS_B", "FOLIAGE_TOP", "STONE_TOP", "SLATE_TOP"};
    int wall = course_block(walls, 7, rng), top = course_block(tops, 5, rng);
    const int y = DOORS_Y, low = y - DOORS_HALF, high = y + DOORS_HALF;
    // The tunnel: a floor and a roof of two rows each, the hills behind. A row lies free under
    // the ball, which touches nothing: a block touching it would be part of the ball.
    design_backdrop(level_type, p.seed, 0, DESIGN_GRID_X, b.row + 4, COURSE_GRID_Y);
    for (int x = 0; x <= o.gate + 2 && x < DESIGN_GRID_X; x++) {
        fixture_place(level_type, wall, x, low - 2, b.row);
        fixture_place(level_type, wall, x, low - 1, b.row);
        fixture_place(level_type, wall, x, high + 1, b.row);
        fixture_place(level_type, top, x, high + 2, b.row);
    }
    for (int k = low; k <= high; k++) fixture_place(level_type, wall, 0, k, b.row);
    fixture_place(level_type, design_block("GOAL"), o.gate + 1, y, b.row);
    b.ball_x = DOORS_START, b.ball_y = y;
    b.place(design_block("BALL"), DOORS_START, y);
    {
        Pos g = b.put(SB_EV_SET_GRAVITY_E), none = b.vector(0, 0, 0);
        b.wire(none, 0, g, 1);
    }
    b.stick_drive(DOORS_START, y, o.speed);
    b.slippery(DOORS_START, y);
    b.camera_on(b.ball(), 1, 34);
    // Each door: a part standing on a steel hinge in the floor under the way through and a part
    // hanging from one in the roof over it, each held shut by a spring and turning only towards
    // the start (a standing part's top and a hanging part's foot swing back).
    for (int k = 0; k < o.doors; k++) {
        int dx = o.door_x[k], g = o.gap[k];
        if (g > low) {
            for (int r = low; r < g; r++) fixture_place(level_type, kit.swing[8 * (r == low) + (r == g - 1 ? 5 : 7)], dx, r, b.row);
            fixture_place(level_type, design_block("STEEL"), dx, low - 1, b.row);
            b.hinge(dx, low - 1, dx, low, dx + 0.5f, low + 0.1f, -DOORS_SWING, 0, DOORS_WEIGHT * o.spring,
                    DOORS_WEIGHT * doors_part_volume(g - low));
        }
        if (g < high) {
            for (int r = g + 1; r <= high; r++) fixture_place(level_type, kit.swing[8 * (r == g + 1 ? 2 : 0) + (r == high ? 6 : 7)], dx, r, b.row);
            fixture_place(level_type, design_block("STEEL"), dx, high + 1, b.row);
            b.hinge(dx, high + 1, dx, high, dx + 0.5f, high + 0.9f, 0, DOORS_SWING, DOORS_WEIGHT * o.spring,
                    DOORS_WEIGHT * doors_part_volume(high - g));
        }
    }
    Pos time = b.seconds();
    Pos split = b.put(SB_V_SPLIT_FFF);
    b.wire(b.ball(), 1, split, 0);
    if (p.design == DESIGN_COIN_DOORS) {
        // At the gate: won with every coin, lost with one left behind.
        for (int k = 0; k < o.items; k++) {
            fixture_place(level_type, kit.coin, o.item[k].x, o.item[k].y, b.row);
            b.collect(o.item[k].x, o.item[k].y, 0.8f, "coins");
        }
        Pos at = b.when(split, 1, o.gate + 0.1f), all = b.when(b.named(SB_VAR_Fp, "coins"), 0, o.items - 0.5f);
        b.wire(at, 2, all, 0);
        b.end_block(true, all, 2);
        b.end_block(false, all, 3);
    } else {
        b.win_timed(b.when(split, 1, o.gate + 0.1f), 2, time, 2);
    }
    if (p.design == DESIGN_SWITCH_DOORS) {
        // The gate's panels go once every green pad is pressed; a red pad loses.
        course_place_pads(b, kit, o.item, o.items, 0.7f, o.decoy, o.decoys);
        Pos after = b.when(b.named(SB_VAR_Fp, "pads"), 0, o.items - 0.5f);
        int terminal = 2;
        for (int r = low; r <= high; r++) {
            fixture_place(level_type, kit.lock, o.gate, r, b.row);
            after = b.sink(o.gate, r, after, terminal), terminal = 4;
        }
    }
    b.end_when(time, 2, (float)o.seconds, false);
    b.time_left((float)o.seconds, kit.clock, nullptr);
    if (p.design == DESIGN_COIN_DOORS) b.points_from(b.named(SB_VAR_Fp, "coins"), 0, true);
}

inline void course_build(const LevelPlan &p, int level_type, const CourseKit &kit) {
    if (design_is_doors(p.design)) course_build_doors(p, level_type, kit);
    else if (p.design == DESIGN_STACK) course_build_stack(p, level_type, kit);
    else if (design_is_cave(p.design)) course_build_cave(p, level_type, kit);
    else if (design_is_run(p.design)) course_build_run(p, level_type, kit);
    else course_build_timing(p, level_type, kit);
}
