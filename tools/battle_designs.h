// The battle games' rows (assets/fight/battles.txt) and the plans of the rows played on the
// newer designs: a cave of coins, a run for coins in the air and taps on the beat, each coin or
// hit worth the row's points. The generator and the tests read the rows the same way.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/quest_designs.h"

struct BattleRow {
    std::string id, game, title, description;
    float points = 0;
    int knob = 0;  // the tap game's rule: ticks, taps or a limit, by game
    std::vector<int> seconds;
    int colour = 9;
};

// The games played with taps on a stage of their own, each by its own rule.
inline bool battle_is_tap_game(const std::string &game) {
    return game == "tap" || game == "tempo" || game == "release" || game == "streak" || game == "bust" ||
           game == "drain";
}

// The games played on the beat of a lamp over the stage, each by its own pattern and rule. k is
// the beat in ticks; the lamp shows for its first third (a quarter in offbeat; the middle third
// in held, so that a level of whole beats ends in the dark):
//   beat     a steady flash every k ticks; one hit a flash, a tap in the dark takes one back;
//   swing    flashes in pairs every 2k ticks, the second 3k/2 after the first (long, short, so
//            that no steady tapping meets both); one hit a flash, a tap in the dark takes one back;
//   roll     every tap in the light counts, every tap in the dark takes one back;
//   rush     the beat speeds up from every k ticks to twice that pace at tick 12k, the
//            flashes shortening with it; one hit a flash, a tap in the dark takes one back;
//   offbeat  the hit counts halfway between two flashes (the middle third of the beat), once;
//            a tap anywhere else takes one back;
//   held     every tick the finger stays down in the light counts, every tick it stays down in
//            the dark takes one back.
// No count goes below 0.
inline bool battle_is_beat_game(const std::string &game) {
    return game == "beat" || game == "swing" || game == "roll" || game == "rush" || game == "offbeat" ||
           game == "held";
}

// The rush game's beat is frame + frame^2 / this: its pace doubles at tick 12k.
inline float battle_rush_span(int knob) { return 24.0f * (float)knob; }

// Whether the tick lies in the middle third of a beat of k ticks.
inline bool battle_beat_middle(int knob, int tick) {
    float k = (float)knob, m = fmodf((float)tick, k);
    return m > k / 3 - 0.5f && m < 2 * k / 3;
}

// Whether the beat game's lamp shows at the tick, worked out in floats in the order the game's
// blocks do.
inline bool battle_beat_lit(const BattleRow &r, int tick) {
    float k = (float)r.knob, t = (float)tick;
    if (r.game == "swing") {
        auto from = [&](float start) { return fmodf(t + (2 * k - start), 2 * k) < k / 3; };
        return from(0) || from(3 * k / 2);
    }
    if (r.game == "held") return battle_beat_middle(r.knob, tick);
    if (r.game == "rush") t = t + t * t / battle_rush_span(r.knob);
    return fmodf(t, k) < (r.game == "offbeat" ? k / 4 : k / 3);
}

// Whether a tap (or a finger held) at the tick is a hit.
inline bool battle_beat_window(const BattleRow &r, int tick) {
    return r.game == "offbeat" ? battle_beat_middle(r.knob, tick) : battle_beat_lit(r, tick);
}

// A tempo game's wait changes within the level: k ticks, and twice that while the lamp over the
// stage shines, every other stretch of this many ticks, so that no steady tapping keeps to it.
const int BATTLE_TEMPO_STRETCH = 120;
inline bool battle_tempo_slow(int tick) { return tick % (2 * BATTLE_TEMPO_STRETCH) >= BATTLE_TEMPO_STRETCH; }
inline int battle_tempo_wait(const BattleRow &r, int tick) { return battle_tempo_slow(tick) ? 2 * r.knob : r.knob; }

// The design a row's game is played on, or -1 for the tap, beat and hold games of its own.
inline int battle_design(const BattleRow &r) {
    if (r.game == "cave") return DESIGN_COIN_CAVE;
    if (r.game == "hop") return DESIGN_HOP_COINS;
    if (r.game == "rhythm") return DESIGN_BEAT_POINTS;
    return -1;
}

inline bool battle_read_rows(const std::string &path, std::vector<BattleRow> *rows) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "battle rows: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        BattleRow r;
        std::string seconds;
        if (!(fields >> r.id >> r.game >> r.points >> r.knob >> seconds >> r.colour)) {
            fprintf(stderr, "battle rows: %s:%d: expected id, game, points, rule, seconds, colour, title | description\n",
                    path.c_str(), number);
            return false;
        }
        std::string rest;
        std::getline(fields >> std::ws, rest);
        size_t bar = rest.find(" | ");
        if (bar != std::string::npos) {
            r.title = rest.substr(0, bar);
            r.description = rest.substr(bar + 3);
        }
        std::istringstream list(seconds);
        for (std::string s; std::getline(list, s, ',');) r.seconds.push_back(atoi(s.c_str()));
        bool ok = (battle_is_tap_game(r.game) || battle_is_beat_game(r.game) || r.game == "hold" || battle_design(r) >= 0) &&
                  !r.title.empty() && r.title.size() <= 16 && !r.description.empty() && r.description.size() <= 140 &&
                  r.knob >= 0 && r.knob <= 1000 && r.seconds.size() == 3 && r.colour >= 1 && r.colour <= 33;
        for (int s : r.seconds) ok = ok && s > 0 && s <= 300;
        if (!ok) {
            fprintf(stderr, "battle rows: %s:%d: a field is out of range\n", path.c_str(), number);
            return false;
        }
        rows->push_back(r);
    }
    return true;
}

// A level of a row played on a newer design: its scores count the row's points.
inline LevelPlan battle_plan(const BattleRow &r, int row, int level) {
    LevelPlan p = design_course_level(battle_design(r), level, 900001u + (uint32_t)row * 7919u + (uint32_t)level * 104729u,
                                      0.45f + 0.2f * level, 1 + (r.colour + 16) % 33);
    p.score_scale = r.points;
    snprintf(p.name, sizeof p.name, "%.12s %d", r.title.c_str(), level + 1);
    return p;
}

// The level's name for the tap, beat and hold games.
inline std::string battle_level_name(const BattleRow &r, int level) {
    char name[17];
    snprintf(name, sizeof name, "%.12s %d", r.title.c_str(), level + 1);
    return name;
}

// Hold the Line: the block stands between two rocks and the wind along the row keeps turning,
// two swings of their own periods added; the stick pushes the block against it. Out past
// `reach` cells from its place the block is lost, and so is the level when the finger lifts.
struct HoldWind {
    float speed = 5, reach = 1.6f;  // the stick's cells a second; how far the block may stray
    float strong = 2, strong_period = 4, light = 1, light_period = 2.3f;  // cells a second, seconds
};

inline HoldWind hold_wind(int level) {
    HoldWind w;
    w.strong = 1.6f + 0.4f * level;
    w.light = 1.0f + 0.2f * level;
    w.light_period = 2.3f - 0.2f * level;
    return w;
}

// The wind at a frame of play, in cells a second along the row, worked out as the level's
// blocks do (sines of degrees).
inline float hold_wind_at(const HoldWind &w, int frame) {
    auto swing = [&](float amplitude, float period) {
        return amplitude * sinf((float)frame * (360.0f / (period * 60)) * 3.14159265f / 180);
    };
    return swing(w.strong, w.strong_period) + swing(w.light, w.light_period);
}

// A player holding the line: the stick pushed full against the block's drift once it strays
// a little, and let back to the middle while it stands near its place.
inline void hold_line_touches(int level, int limit, std::vector<ReplayEvent> *out) {
    const HoldWind w = hold_wind(level);
    const float X = REPLAY_STICK_X, Y = REPLAY_STICK_Y, R = (float)REPLAY_REACH * 1.5f;
    out->push_back(ReplayEvent{1, 0, 1, X, Y});
    float x = 0;
    int way = 0;
    for (int t = 1; t < limit; t++) {
        if (t % 2 == 0) {
            int want = x > 0.3f ? -1 : x < -0.3f ? 1 : 0;
            if (want != way) out->push_back(ReplayEvent{t, 0, 2, X + R * want, Y});
            way = want;
        }
        x += (way * w.speed + hold_wind_at(w, t)) / 60;
    }
    out->push_back(ReplayEvent{limit, 0, 3, X, Y});
}

// The touches of a fast player, never more than 15 taps a second, playing a tap, beat or hold
// level by its rule as well as that rate allows: a tap every fourth tick (stopping at a bust
// game's limit), one as soon as the wait lets it in a tempo game, a press held `knob` ticks and let go in
// a release game; in a beat game one tap in the middle of every hit window, a tap every fourth
// tick through it (roll) or the finger down all through it (held); in a hold game the line held
// against the wind (of the level given). Up to `limit` ticks.
inline void battle_fast_touches(const BattleRow &r, int limit, std::vector<ReplayEvent> *out, int level = 0) {
    auto tap = [&](int tick, int held) {
        out->push_back(ReplayEvent{tick, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
        out->push_back(ReplayEvent{tick + held, 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
    };
    if (r.game == "hold") {
        hold_line_touches(level, limit, out);
        return;
    }
    if (r.game == "tempo") {
        // A tap as soon as the wait the lamp shows lets it count.
        for (int t = r.knob + 1, last = 0; t < limit; t++) {
            if (t - last < std::max(4, battle_tempo_wait(r, t))) continue;
            tap(t, 1);
            last = t;
        }
        return;
    }
    if (r.game == "release") {
        for (int t = 1; t + r.knob + 1 < limit; t += r.knob + 4) tap(t, r.knob + 1);
        return;
    }
    if (battle_is_beat_game(r.game)) {
        for (int t = 1; t < limit; t++) {
            if (!battle_beat_window(r, t) || (t > 1 && battle_beat_window(r, t - 1))) continue;
            int end = t;
            while (end < limit && battle_beat_window(r, end)) end++;
            if (r.game == "held") tap(t, end - t);
            else if (r.game == "roll") for (int u = t; u < end; u += 4) tap(u, 1);
            else tap((t + end - 1) / 2, 1);
        }
        return;
    }
    int taps = 0;
    for (int t = 1; t < limit; t += 4) {
        if (r.game == "bust" && taps == r.knob) break;
        tap(t, 1);
        taps++;
    }
}

// On a row played on the beat design, where every tap in the light scores: a tap every `every`
// ticks (15 a second at 4) through each flash of the lamp, from `offset` ticks into it.
inline void battle_light_touches(const LevelPlan &p, int offset, std::vector<ReplayEvent> *out, int every = 4) {
    Beat b = beat_of(p);
    std::vector<int> starts = beat_starts(b, b.seconds * 60);
    starts.insert(starts.begin(), 0);
    for (int start : starts)
        for (int t = start + offset; t < start + b.window; t += every) {
            out->push_back(ReplayEvent{t, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
            out->push_back(ReplayEvent{t + 1, 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
        }
}

// A steady tap every `every` ticks, whatever the rule: 15 taps a second at every 4, and at every
// 3 the fastest a finger's taps are told apart (a press, its lift and a tick up between taps).
inline void battle_steady_touches(int every, int limit, std::vector<ReplayEvent> *out) {
    for (int t = 1; t < limit; t += every) {
        out->push_back(ReplayEvent{t, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
        out->push_back(ReplayEvent{t + 1, 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
    }
}
