// The battle games' rows (assets/fight/battles.txt) and the plans of the rows played on the
// newer designs: a cave of coins, a run for coins in the air and taps on the beat, each coin or
// hit worth the row's points. The generator and the tests read the rows the same way.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/quest_designs.h"

struct BattleRow {
    std::string id, game, title;
    float points = 0;
    std::vector<int> seconds;
    int colour = 9;
};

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
        if (!(fields >> r.id >> r.game >> r.points >> seconds >> r.colour)) {
            fprintf(stderr, "battle rows: %s:%d: expected id, game, points, seconds, colour, title\n", path.c_str(), number);
            return false;
        }
        std::getline(fields >> std::ws, r.title);
        std::istringstream list(seconds);
        for (std::string s; std::getline(list, s, ',');) r.seconds.push_back(atoi(s.c_str()));
        bool ok = (r.game == "tap" || r.game == "beat" || r.game == "hold" || battle_design(r) >= 0) && !r.title.empty() &&
                  r.title.size() <= 16 && r.seconds.size() == 3 && r.colour >= 1 && r.colour <= 33;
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
