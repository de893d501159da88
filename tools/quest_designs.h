// The built-in quest and daily games: straight lanes (the first worlds' games), caves steered with
// the stick, runs where a tap jumps and timing games, each laid out from a seed and a difficulty
// that rises level by level and game by game. Each level comes with the touches that win it and
// the score they reach, so that the generator can write the games and their tables and the tests
// can replay every level.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/shell/shell.h"
#include "tools/design_course.h"

// ---------------------------------------------------------------------------------------------
// The games

inline const char *design_title(int design) {
    static const char *const titles[DESIGN_COUNT] = {
        "Roll Home",  "Coin Trail",  "Box Pusher", "Tap Lift",    "Headwind",    "Tap Frenzy",
        "Cave Run",   "Coin Cave",   "Spike Way",  "Swing Cave",  "Key Door",    "Switch Hunt",
        "Flag Race",  "Spiky Gold",  "Swing Gold", "Door Swing",  "Gem Door",    "Spike Drift",
        "Gold Rally", "Switch Swing","Undertow",   "Hurdle Run",  "Sky Coins",   "Beat Lift",
        "On the Beat","Launch Pad",  "Tower Drop",  "Speed Shop",  "Swing Doors", "Beat Gate",
        "Beat Hoard", "Switch Run",  "Coin Doors",  "Switch Doors"};
    return design >= 0 && design < DESIGN_COUNT ? titles[design] : "Game";
}

// The first worlds' lane games keep the names they shipped with.
inline const char *lane_level_name(int design, int level) {
    static const char *const names[DESIGN_TAPS + 1][QUEST_MAX_LEVELS] = {
        {"First Roll", "Long Way", "Far Gate", "Rolling On", "Home Run", "Last Gate"},
        {"Shiny Path", "Gold Line", "Coin Row", "Rich Road", "Treasure", "Jackpot"},
        {"Nudge", "Shove", "Two Boxes", "Heavy Load", "Bulldozer", "Pile Up"},
        {"Going Up", "Higher", "Sky Box", "Tall Order", "Up Up Up", "Summit"},
        {"Breeze", "Gusts", "Storm", "Gale", "Hurricane", "Tempest"},
        {"Tap Tap", "Quick Taps", "Drum Roll", "Finger Run", "Rapid Fire", "Marathon"},
    };
    return names[design][level % QUEST_MAX_LEVELS];
}

// The k-th level name of a design: a word of the place with one of forty words before it.
inline void design_level_name(int design, int k, char out[17]) {
    static const char *const words[40] = {
        "Misty",  "Sunny", "Mossy",  "Rocky",  "Silent", "Hidden",  "Golden", "Frosty", "Windy",  "Dusky",
        "Amber",  "Hollow","Shady",  "Rusty",  "Velvet", "Copper",  "Lucky",  "Jolly",  "Brave",  "Quiet",
        "Wild",   "Lazy",  "Tiny",   "Grand",  "Secret", "Silver",  "Stormy", "Sleepy", "Rapid",  "Bright",
        "Dark",   "Crooked","Twisty","Merry",  "Mellow", "Bouncy",  "Dizzy",  "Lofty",  "Ancient","Giddy"};
    static const char *const places[DESIGN_COUNT][4] = {
        {"Roll", "Lane", "Runway", "Road"},       {"Trail", "Path", "Track", "Coinway"},
        {"Crate", "Shove", "Load", "Push"},       {"Lift", "Hoist", "Crane", "Tower"},
        {"Gale", "Gust", "Breeze", "Squall"},     {"Taps", "Frenzy", "Flurry", "Drumming"},
        {"Maze", "Tunnel", "Burrow", "Passage"},  {"Hoard", "Vault", "Mine", "Grotto"},
        {"Thorns", "Needles", "Prickle", "Bramble"}, {"Pendulum", "Swing", "Shaft", "Piston"},
        {"Gate", "Lock", "Key", "Latch"},         {"Switch", "Lever", "Button", "Circuit"},
        {"Relay", "Dash", "Sprint", "Flagway"},   {"Sting", "Thistle", "Hedge", "Spur"},
        {"Mill", "Clock", "Bell", "Swingset"},    {"Portal", "Hatch", "Bastion", "Keep"},
        {"Jewel", "Gem", "Crown", "Ruby"},        {"Gauntlet", "Snare", "Torrent", "Peril"},
        {"Rally", "Race", "Derby", "Course"},     {"Engine", "Machine", "Gearbox", "Works"},
        {"Current", "Stream", "River", "Rapids"}, {"Hurdles", "Leaps", "Hops", "Bounds"},
        {"Skyline", "Clouds", "Treetops", "Rooftop"}, {"Rhythm", "Tempo", "Drum", "Pulse"},
        {"Beat", "Groove", "Cadence", "Jam"},     {"Rocket", "Catapult", "Cannon", "Sling"},
        {"Tower", "Stack", "Crane", "Pile"},     {"Bazaar", "Market", "Stall", "Shop"},
        {"Hinge", "Flap", "Wicket", "Turnstile"}, {"Gateway", "Sluice", "Turnpike", "Lockway"},
        {"Cellar", "Coffer", "Treasury", "Pantry"}, {"Steeple", "Jumpway", "Springs", "Trackway"},
        {"Arcade", "Gallery", "Corridor", "Hallway"}, {"Airlock", "Chamber", "Foyer", "Lobby"},
    };
    snprintf(out, 17, "%s %s", words[(k + 7 * design) % 40], places[design][(k / 40) % 4]);
}

// Order of the games in the level table: the first worlds take the first rows, so the easy
// games come first.
inline int quest_table_position(int game) { return game == 109 ? 0 : game < 109 ? game + 1 : game; }

inline int quest_game_at(int position) { return position == 0 ? 109 : position <= 109 ? position - 1 : position; }

// The first world's games and the ones the table's telling rows name keep their lane designs.
inline bool quest_game_pickable(int game);
inline bool quest_is_lane_game(int game) {
    return game <= 2 || game == 43 || game == 46 || game == 109 || !quest_game_pickable(game);
}

// Games new worlds never take: four serve as chests, and one has no rows in the level table.
inline bool quest_game_pickable(int game) { return game != 17 && game != 18 && game != 19 && game != 80 && game != 26; }

// The design of a game in the turns of the plain designs.
inline int quest_plain_design_of(int game) {
    switch (game) {
    case 0: return DESIGN_COINS;
    case 1: return DESIGN_PUSH;
    case 2:
    case 43: return DESIGN_TAPS;
    case 46: return DESIGN_WIND;
    case 109: return DESIGN_GOAL;
    case 5: return DESIGN_MAZE;  // five levels, the third raced against the clock
    }
    if (!quest_game_pickable(game)) return DESIGN_COINS;  // a chest: one plain lane
    // The rest in turns, the plainer designs first.
    static const int cycle[] = {DESIGN_MAZE,        DESIGN_HURDLES,    DESIGN_COIN_CAVE,   DESIGN_BEAT_LIFT,
                                DESIGN_SPIKES,      DESIGN_KEY_DOOR,   DESIGN_LAUNCH,      DESIGN_SWEEPERS,
                                DESIGN_HOP_COINS,   DESIGN_CHECKPOINTS,DESIGN_BEAT_POINTS, DESIGN_SWITCHES,
                                DESIGN_STACK,       DESIGN_SHOP,       DESIGN_DOORS,
                                DESIGN_COIN_SPIKES, DESIGN_GEM_DOOR,   DESIGN_DRIFT,       DESIGN_SWEEP_COINS,
                                DESIGN_DOOR_SWEEP,  DESIGN_DRIFT_SPIKES,DESIGN_CHECK_COINS, DESIGN_SWITCH_SWEEP};
    const int n = sizeof cycle / sizeof cycle[0];
    int turn = 0;
    for (int pos = 0; pos < quest_table_position(game); pos++) {
        int g = quest_game_at(pos);
        if (!quest_is_lane_game(g) && g != 5) turn++;
    }
    return cycle[turn % n];
}

// The worlds after the thirtieth bring the games from this place in the table on: there every
// other game (of the ones ranked by points, and of the others) combines two designs the worlds
// before taught, in turns, in place of the plain design it would have had.
enum { QUEST_LATER_POSITION = 54 };

inline int quest_design_of(int game) {
    int plain = quest_plain_design_of(game);
    int position = quest_table_position(game);
    if (position < QUEST_LATER_POSITION || quest_is_lane_game(game)) return plain;
    auto points = [](int design) { return course_score_kind(design) == 2; };
    int same = 0;  // later games before this one ranked the way it is
    for (int pos = QUEST_LATER_POSITION; pos < position; pos++) {
        int g = quest_game_at(pos);
        same += !quest_is_lane_game(g) && points(quest_plain_design_of(g)) == points(plain);
    }
    if (same % 2) return plain;
    static const int by_points[] = {DESIGN_BEAT_HOARD, DESIGN_COIN_DOORS};
    static const int by_time[] = {DESIGN_BEAT_GATE, DESIGN_SWITCH_RUN, DESIGN_SWITCH_DOORS};
    return points(plain) ? by_points[(same / 2) % 2] : by_time[(same / 2) % 3];
}

// Levels of a quest game: six in every third game, four in the others, and as many as the 75
// worlds take of the last games (the worlds take a set at a time, in the table's order).
inline int quest_level_count(int game) {
    int position = quest_table_position(game);
    if (!quest_game_pickable(game)) return 1;
    if (game == 114) return 3;
    if (game == 117) return 2;
    return game == 5 ? 5 : position % 3 == 2 && position < QUEST_GAME_COUNT - 21 ? 6 : 4;
}

// The daily game the day's journey has always shown keeps its lane design.
inline int daily_design_of(int index) {
    if (index == 11) return DESIGN_PUSH;
    static const int cycle[] = {DESIGN_COIN_CAVE, DESIGN_MAZE,     DESIGN_BEAT_POINTS, DESIGN_HURDLES,
                                DESIGN_KEY_DOOR,  DESIGN_LAUNCH,   DESIGN_SPIKES,      DESIGN_HOP_COINS,
                                DESIGN_SWEEPERS,  DESIGN_CHECKPOINTS, DESIGN_GEM_DOOR, DESIGN_BEAT_LIFT,
                                DESIGN_STACK,     DESIGN_SHOP};
    return cycle[index % (sizeof cycle / sizeof cycle[0])];
}

// What the game's card says it wants.
inline const char *design_description(int design) {
    switch (design) {
    case DESIGN_GOAL: return "Steer the ball through the gate as fast as you can, up over any wall in the way.";
    case DESIGN_COINS: return "Roll along the trail and pick up every coin on the way to the gate.";
    case DESIGN_PUSH: return "Push the box with the ball until it is past the gate.";
    case DESIGN_LIFT: return "Tap to lift the block up to the flag before the time runs out.";
    case DESIGN_WIND: return "The wind blows you towards the rocks. Hold on!";
    case DESIGN_TAPS: return "Tap as often as you can before the time is up.";
    case DESIGN_MAZE: return "Steer the ball through the cave to the gate before the clock runs out.";
    case DESIGN_COIN_CAVE: return "Steer through the cave and pick up every coin before the clock runs out.";
    case DESIGN_SPIKES: return "Keep off the spikes on the way to the gate.";
    case DESIGN_SWEEPERS: return "Spiked balls swing up and down across the cave: pass them when they are away.";
    case DESIGN_KEY_DOOR: return "The key pad lies at the end of a nook off the way: roll in over it and back out to open the door, then on to the gate.";
    case DESIGN_SWITCHES: return "Press every green pad to open the door. Red pads lose!";
    case DESIGN_CHECKPOINTS: return "Every flag you pass puts time back on the clock. Reach the gate!";
    case DESIGN_COIN_SPIKES: return "Pick up every coin between the spikes.";
    case DESIGN_SWEEP_COINS: return "Pick up every coin while the spiked balls swing past.";
    case DESIGN_DOOR_SWEEP: return "Find the key pad, mind the swinging spikes and get through the door.";
    case DESIGN_GEM_DOOR: return "Steer with the stick and tap the button as the ball rolls over each coin to take it. A tap off a coin loses! Every coin opens the door.";
    case DESIGN_DRIFT_SPIKES: return "The current pulls you along between the spikes. Steer clear to the gate.";
    case DESIGN_CHECK_COINS: return "Pick up every coin; the flags put time back on the clock.";
    case DESIGN_SWITCH_SWEEP: return "Press the green pads among the swinging spikes to open the door. Keep off the red ones!";
    case DESIGN_DRIFT: return "The current pulls the ball along the cave. Steer against it to the gate.";
    case DESIGN_HURDLES: return "The ball runs by itself. Tap to jump over the spikes.";
    case DESIGN_HOP_COINS: return "Tap to jump and pick up every coin in the air on the way to the flag.";
    case DESIGN_BEAT_LIFT: return "Tap while the lamp shines to lift the block to the flag. Not in the dark!";
    case DESIGN_BEAT_POINTS: return "Tap while the lamp shines for points; a tap in the dark takes one away.";
    case DESIGN_LAUNCH: return "Hold to fill the meter and let go between the two lamps to launch the ball.";
    case DESIGN_STACK: return "Tap as the swinging crane passes the lamp over the tower to drop each crate. Too early or late and it falls!";
    case DESIGN_SHOP: return "Pick up coins and spend them at the shop on speed: without it the clock wins.";
    case DESIGN_DOORS: return "The doors swing only towards you: steer under or over each one and reach the gate before the clock runs out.";
    case DESIGN_BEAT_GATE: return "The doors across the cave open while the lamp over them shines: pass them then and reach the gate before the clock runs out.";
    case DESIGN_BEAT_HOARD: return "Pick up every coin before the clock runs out. The doors across the cave open while the lamp over them shines.";
    case DESIGN_SWITCH_RUN: return "The ball runs by itself. Tap to jump over the spikes, but roll over every green pad: one missed loses at the flag.";
    case DESIGN_COIN_DOORS: return "Steer under or over the swinging doors, pick up every coin on the way and reach the gate before the clock runs out.";
    case DESIGN_SWITCH_DOORS: return "Steer under or over the swinging doors and press every green pad to open the gate. Red pads lose!";
    default: return "";
    }
}

inline void design_id(char out[17], unsigned long long value) { snprintf(out, 17, "%016llX", value); }

inline LevelPlan design_level(int design, int level, float tier, int colour) {
    LevelPlan p = {};
    p.design = design;
    p.colour = colour;
    p.speed = 4;
    snprintf(p.name, sizeof p.name, "%s", lane_level_name(design, level));
    int t = (int)lroundf(tier * 6);  // 0..6, harder further in
    switch (design) {
    case DESIGN_GOAL: p.length = 8 + 3 * level + 2 * t, p.extra = level % 2; break;
    case DESIGN_COINS: p.length = 3 + level + t / 2; break;
    case DESIGN_PUSH: p.length = 8 + 3 * level + t, p.extra = 1 + (level + t / 3) % 3; break;
    case DESIGN_LIFT: p.length = 6 + 2 * level + t, p.extra = 4 + level + t / 2; break;
    case DESIGN_WIND: p.length = 5 + 2 * level + t, p.speed = 2 + 0.5f * level; break;
    case DESIGN_TAPS: p.length = 5 + level + t / 2; break;
    }
    return p;
}

// Every game's level names in one pass: the first world's lane games and the journey's daily game
// keep theirs, every other level takes the next name of its design.
struct NameBook {
    std::vector<std::vector<std::string>> quest, daily;
};

inline const NameBook &design_names() {
    static NameBook book;
    if (!book.quest.empty()) return book;
    int next[DESIGN_COUNT] = {};
    book.quest.resize(QUEST_GAME_COUNT);
    for (int pos = 0; pos < QUEST_GAME_COUNT; pos++) {
        int game = quest_game_at(pos), design = quest_design_of(game);
        for (int l = 0; l < quest_level_count(game); l++) {
            char name[17];
            if (game == 0 || game == 2 || game == 109) snprintf(name, sizeof name, "%s", lane_level_name(design, l));
            else design_level_name(design, next[design]++, name);
            // A combination skips the names its plain design would have had, so that every other
            // level keeps the name it shipped with.
            if (design_is_combo(design)) next[quest_plain_design_of(game)]++;
            book.quest[game].push_back(name);
        }
    }
    book.daily.resize(DAILY_GAME_COUNT);
    for (int i = 0; i < DAILY_GAME_COUNT; i++) {
        int design = daily_design_of(i);
        for (int l = 0; l < 3; l++) {
            char name[17];
            if (i == 11) snprintf(name, sizeof name, "%s", lane_level_name(design, l));
            else design_level_name(design, next[design]++, name);
            book.daily[i].push_back(name);
        }
    }
    return book;
}

// A level of the newer designs: harder with the game's place and with every level.
inline LevelPlan design_course_level(int design, int level, uint32_t seed, float difficulty, int colour) {
    LevelPlan p = {};
    p.design = design;
    p.colour = design_has_pads(design) ? design_floor_apart_from_pads(colour) : colour;
    p.speed = 4;
    p.seed = seed;
    p.difficulty = difficulty < 0 ? 0 : difficulty > 1 ? 1 : difficulty;
    return p;
}

// How hard a game's first level is. The first worlds' games rise straight with their place in the
// table; from the later worlds on the rise comes in waves of QUEST_WAVE games, each climbing to a
// peak above that line and falling back below it, so that a few worlds of rest follow each peak.
enum { QUEST_WAVE = 10 };

inline float quest_game_difficulty(int game) {
    int position = quest_table_position(game);
    float tier = (float)position / (QUEST_GAME_COUNT - 1), line = 0.08f + 0.6f * tier;
    if (position < QUEST_LATER_POSITION) return line;
    float phase = (float)((position - QUEST_LATER_POSITION) % QUEST_WAVE) / (QUEST_WAVE - 1);
    return line - 0.15f + 0.3f * phase;
}

inline GamePlan quest_game(int game) {
    GamePlan g = {};
    if (game == 0) snprintf(g.id, sizeof g.id, "5D01F70D3373F2DD");
    else if (game == 1) snprintf(g.id, sizeof g.id, "5D01F6F45B7C4B73");
    else if (game == 117) snprintf(g.id, sizeof g.id, "61D15622300AB41B");
    else design_id(g.id, 0x5D02A1C4E0000000ull + (unsigned long long)game * 0x0000A3D70A3D70A3ull);
    g.design = quest_design_of(game);
    int position = quest_table_position(game);
    int number = 1;
    for (int pos = 0; pos < position; pos++) number += quest_design_of(quest_game_at(pos)) == g.design;
    snprintf(g.title, sizeof g.title, "%s %d", design_title(g.design), number);
    g.level_count = quest_level_count(game);
    static const int colours[12] = {22, 25, 26, 28, 16, 23, 20, 24, 27, 29, 19, 21};
    float tier = (float)position / (QUEST_GAME_COUNT - 1);
    for (int l = 0; l < g.level_count; l++) {
        if (quest_is_lane_game(game)) {
            g.levels[l] = design_level(g.design, l, tier, colours[position % 6]);
            g.levels[l].seed = (uint32_t)(game + 1) * 7919u + (uint32_t)l * 104729u;  // the scenery's
        } else {
            g.levels[l] = design_course_level(g.design, l, (uint32_t)(game + 1) * 7919u + (uint32_t)l * 104729u,
                                              quest_game_difficulty(game) + 0.06f * l, colours[position % 12]);
            // A game of points asks no fewer of a later level: another layout where this one
            // happened to hold fewer coins or beats.
            if (course_score_kind(g.design) == 2 && l > 0) {
                LevelPlan &p = g.levels[l], &before = g.levels[l - 1];
                uint32_t best = p.seed;
                for (int tries = 0; tries < 40 && course_sure_score(p) < course_sure_score(before); tries++) {
                    p.seed += 7;
                    LevelPlan b = p;
                    b.seed = best;
                    if (course_sure_score(p) > course_sure_score(b)) best = p.seed;
                }
                // None holds as many (faster runs fit fewer coins): the most it holds, and a level
                // before it with no more.
                if (course_sure_score(p) < course_sure_score(before)) {
                    p.seed = best;
                    for (int tries = 0; tries < 40; tries++) {
                        float s = course_sure_score(before);
                        if (s <= course_sure_score(p) && (l < 2 || s >= course_sure_score(g.levels[l - 2]))) break;
                        before.seed += 7;
                    }
                }
            }
        }
        snprintf(g.levels[l].name, sizeof g.levels[l].name, "%s", design_names().quest[game][l].c_str());
    }
    return g;
}

inline GamePlan daily_game(int index) {
    GamePlan g = {};
    design_id(g.id, 0x6217B0A5C0000000ull + (unsigned long long)index * 0x00004C4B40ABCDEFull);
    g.design = daily_design_of(index);
    if (index == 11) snprintf(g.title, sizeof g.title, "Daily %s", design_title(g.design));
    else snprintf(g.title, sizeof g.title, "%s %d", design_title(g.design), 100 + index);
    g.level_count = 3;
    static const int colours[5] = {27, 24, 19, 29, 21};
    float tier = (float)(index % 11) / 10;
    for (int l = 0; l < g.level_count; l++) {
        if (index == 11) {
            g.levels[l] = design_level(g.design, l, tier, colours[index % 5]);
            g.levels[l].seed = 500009u + (uint32_t)index * 7919u + (uint32_t)l * 104729u;
        } else
            g.levels[l] = design_course_level(g.design, l, 500009u + (uint32_t)index * 7919u + (uint32_t)l * 104729u,
                                              0.05f + 0.3f * tier + 0.1f * l, colours[index % 5]);
        snprintf(g.levels[l].name, sizeof g.levels[l].name, "%s", design_names().daily[index][l].c_str());
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// What the winning touches reach

// The score kind the level's Set Score block ranks by (0 when it sets none).
inline int design_score_kind(int design) {
    switch (design) {
    case DESIGN_GOAL:
    case DESIGN_LIFT: return 4;   // fastest time
    case DESIGN_COINS:
    case DESIGN_TAPS: return 2;   // most points
    case DESIGN_WIND: return 5;   // longest time
    case DESIGN_PUSH: return 0;
    default: return course_score_kind(design);
    }
}

enum {
    TAP_PERIOD = 6,    // ticks between the taps of a replay
    DESIGN_START = 2,  // the ball's cell along the play row
    WALL_DETOUR = 3,   // cells up to pass over a wall across the row
};

// The cell of the wall across the row of a goal level, when it has one.
inline int design_wall_x(const LevelPlan &p) { return DESIGN_START + p.length / 2 + 1; }

// When the replay of a goal level with a wall turns the stick: at the wall, above it, past it
// and back on the ground; and the tick at which the ball reaches the gate.
struct DetourTicks {
    int along, up, past, down, gate;
};

inline DetourTicks design_detour(const LevelPlan &p) {
    float ticks_per_cell = 60 / p.speed, start = (float)DESIGN_START + 0.5f;
    float gate = (float)(DESIGN_START + p.length) + 0.5f;
    DetourTicks d;
    int moving = DESIGN_FINGER_TICK + 2;
    if (!p.extra) {
        d.along = d.up = d.past = d.down = moving;
        d.gate = moving + (int)lroundf((gate - start) * ticks_per_cell);
        return d;
    }
    float wall = (float)design_wall_x(p);
    d.along = moving + (int)lroundf((wall - 1 - start) * ticks_per_cell);
    d.up = d.along + (int)lroundf((float)WALL_DETOUR * ticks_per_cell);
    d.past = d.up + (int)lroundf(3 * ticks_per_cell);
    d.down = d.past + (int)lroundf((float)WALL_DETOUR * ticks_per_cell);
    d.gate = d.down + (int)lroundf((gate - (wall + 2)) * ticks_per_cell);
    return d;
}

inline int taps_in(int seconds) { return (seconds * 60 - DESIGN_FINGER_TICK) / TAP_PERIOD + 1; }

// A score the replay is sure to reach (points) or to beat (times), for the challenge targets.
inline float design_sure_score(const LevelPlan &p) {
    switch (p.design) {
    case DESIGN_GOAL: return ceilf((float)design_detour(p).gate / 60 + 1);
    case DESIGN_LIFT: return ceilf((float)(DESIGN_FINGER_TICK + TAP_PERIOD * p.length) / 60 + 1);
    case DESIGN_COINS: return (float)p.length;
    case DESIGN_TAPS: return (float)(taps_in(p.length) * 6 / 10);
    case DESIGN_WIND: return (float)p.length - 0.5f;
    case DESIGN_PUSH: return 0;
    default: return course_sure_score(p);
    }
}

// Ticks a replay may take before the level must have ended.
inline int design_tick_limit(const LevelPlan &p) {
    switch (p.design) {
    case DESIGN_LIFT: return (p.extra + 1) * 60;
    case DESIGN_WIND:
    case DESIGN_TAPS: return (p.length + 1) * 60;
    case DESIGN_COINS: return (int)(60 * (3 * p.length + 5) / p.speed) + 120;
    case DESIGN_GOAL: return (int)(60 * (p.length + 4 + 2 * WALL_DETOUR * p.extra) / p.speed) + 120;
    case DESIGN_PUSH: return (int)(60 * (p.length + 4) / p.speed) + 120;
    default: return course_tick_limit(p);
    }
}

// The lanes without a clock of their own are lost when twice what the replay takes has passed.
inline float lane_clock(const LevelPlan &p) { return ceilf(2.0f * design_tick_limit(p) / 60); }

// Taps for points are won at the end only with this many.
inline int taps_needed(const LevelPlan &p) { return std::max(3, taps_in(p.length) / 10); }

inline void design_replay(const LevelPlan &p, std::vector<ReplayEvent> *out) {
    if (!design_is_lane(p.design)) return course_replay(p, out);
    int t = DESIGN_FINGER_TICK, end = design_tick_limit(p);
    auto add = [&](int tick, int state, float x, float y) { out->push_back(ReplayEvent{tick, 0, state, x, y}); };
    switch (p.design) {
    case DESIGN_GOAL:
    case DESIGN_COINS:
    case DESIGN_PUSH:
    case DESIGN_WIND: {
        // The stick reads in the screen's plane: right and left move the ball along x, up and
        // down lift and lower it. Press on the stick's side of the screen and drag beyond its
        // reach; the finger stays down throughout.
        const float X = 200, Y = 700, R = 190;
        auto stick = [&](int tick, float dx, float dy) { add(tick, 2, X + R * dx, Y + R * dy); };
        float way = p.design == DESIGN_WIND ? -1 : 1;
        add(t, 1, X, Y);
        stick(t + 1, way * 0.3f, 0);
        stick(t + 2, way, 0);
        if (p.design == DESIGN_GOAL && p.extra) {
            // Up to the wall, up over it, on beyond it, down to the ground, on to the gate.
            DetourTicks d = design_detour(p);
            stick(d.along, 0, -1);
            stick(d.up, 1, 0);
            stick(d.past, 0, 1);
            stick(d.down, 1, 0);
        }
        add(end, 3, X, Y);
        break;
    }
    case DESIGN_LIFT:
    case DESIGN_TAPS: {
        int taps = p.design == DESIGN_LIFT ? p.length : taps_in(p.length) + 2;
        for (int k = 0; k < taps; k++) {
            add(t + TAP_PERIOD * k, 1, 200, 450);
            add(t + TAP_PERIOD * k + 2, 3, 200, 450);
        }
        break;
    }
    }
}

inline void design_build(const LevelPlan &p, int level_type, int coin_type, const CourseKit &kit) {
    using Pos = LevelBuilder::Pos;
    if (!design_is_lane(p.design)) return course_build(p, level_type, kit);
    DesignBuilder b(level_type);
    design_backdrop(level_type, p.seed, 0, DESIGN_GRID_X, b.row + 3, DESIGN_GRID_Y);
    const int start = DESIGN_START;
    switch (p.design) {
    case DESIGN_GOAL:
    case DESIGN_COINS:
    case DESIGN_PUSH: {
        int goal = p.design == DESIGN_COINS ? start + 3 * p.length + 3 : start + p.length;
        if (goal > DESIGN_GRID_X - 3) goal = DESIGN_GRID_X - 3;
        b.place(design_block("BALL"), start);
        b.ball_x = start;
        b.stick_drive(start, 0, p.speed);
        b.gate(goal);
        Pos ball = b.position_of(start), split = b.put(SB_V_SPLIT_FFF);
        b.wire(ball, 1, split, 0);
        b.camera_on(ball, 1);
        if (p.design == DESIGN_PUSH) {
            // Boxes one after another ahead of the ball; the first one over the line wins.
            int lead = start + 3 + 2 * (p.extra - 1);
            for (int k = 0; k < p.extra; k++) {
                // Kept in the lane: free to slide along it, not to turn or drift aside.
                int x = start + 3 + 2 * k;
                b.place(design_block("BOX"), x);
                Pos play = b.put(SB_E_PLAY_EE), lock = b.put(SB_EOVV_SET_LOCKED_E);
                Pos along = b.vector(1, 1, 0), still = b.vector(0, 0, 0);
                b.wire(play, 1, lock, 0);
                b.reference_at(x, 0, b.row, 2, lock, 1);
                b.wire(along, 0, lock, 2);
                b.wire(still, 0, lock, 3);
            }
            Pos box = b.position_of(lead, 0, 4), bsplit = b.put(SB_V_SPLIT_FFF);
            b.wire(box, 1, bsplit, 0);
            b.end_when(bsplit, 1, (float)goal, true);
            b.end_when(b.seconds(), 2, lane_clock(p), false);
            b.time_left(lane_clock(p), kit.clock, nullptr);
            break;
        }
        // Roll Home is ranked by its time, set as it is won: the clock of the time left is the one
        // clock in play.
        Pos time = b.seconds();
        if (p.design == DESIGN_GOAL) b.win_timed(b.when(split, 1, (float)goal + 0.5f), 2, time, 2);
        else b.end_when(split, 1, (float)goal + 0.5f, true);
        b.end_when(time, 2, lane_clock(p), false);
        b.time_left(lane_clock(p), kit.clock, nullptr);
        if (p.design == DESIGN_GOAL) {
            if (p.extra)
                for (int dz = -1; dz <= 1; dz++) fixture_place(level_type, design_block("STEEL"), design_wall_x(p), 0, b.row + dz);
            break;
        }
        // Coins every third cell; one taken within reach sinks out of sight and counts.
        for (int k = 0; k < p.length; k++) {
            int x = start + 3 + 3 * k;
            fixture_place(level_type, coin_type, x, 0, b.row);
            b.collect(x, 0, 0.9f, "coins");
        }
        b.score_from(b.named(SB_VAR_Fp, "coins"), 0, 2, true);
        break;
    }
    case DESIGN_LIFT: {
        // Each tap raises the block half a cell; the flag marks the height to reach.
        const int x = 20;
        float step = 0.5f;
        b.place(design_block("STONE_BLOCK"), x);
        const float view[3] = {x + 1.0f, 2.5f, b.row + 0.5f};
        b.camera_at(view[0], view[1]);
        int flag_y = (int)ceilf(p.length * step);
        if (flag_y > DESIGN_GRID_Y - 1) flag_y = DESIGN_GRID_Y - 1;
        fixture_place(level_type, design_block("GOAL"), x + 2, flag_y, b.row);
        b.increment("taps", b.touch(1), 1);  // "Begins"
        b.raise_by(b.named(SB_VAR_Fp, "taps"), 0, step, x, 2);
        b.end_when(b.named(SB_VAR_Fp, "taps"), 0, p.length - 0.5f, true);
        Pos time = b.seconds();
        b.end_when(time, 2, (float)p.extra, false);
        b.time_left((float)p.extra, kit.clock, view, 1.8f, -3.2f);
        b.score_from(time, 2, 4);
        break;
    }
    case DESIGN_WIND: {
        // The wind blows the ball towards the rocks; the stick holds it back. Hold on for the
        // level's seconds.
        const int x = 16;
        b.place(design_block("BALL"), x);
        for (int k = -1; k <= 1; k++) fixture_place(level_type, design_block("OBSTACLE"), x + 4, 0, b.row + k);
        b.stick_drive(x, 0, p.speed, p.speed);
        b.camera_at(x + 2, 0.5f);
        Pos ball = b.position_of(x), split = b.put(SB_V_SPLIT_FFF);
        b.wire(ball, 1, split, 0);
        b.end_when(split, 1, x + 2.5f, false);
        Pos time = b.seconds();
        b.end_when(time, 2, (float)p.length, true);
        b.score_from(time, 2, 5);
        break;
    }
    case DESIGN_TAPS: {
        // Every tap makes the box hop; the taps are the score when the time is up.
        const int x = 20;
        b.place(design_block("BOX"), x);
        const float view[3] = {x + 0.5f, 1, b.row + 0.5f};
        b.camera_at(view[0], view[1], 35);
        Pos inc = b.increment("taps", b.touch(1), 1);  // "Begins"
        b.kick(x, 2, 0, 3, inc, 2);
        b.score_from(b.named(SB_VAR_Fp, "taps"), 0, 2);
        // Time up: won with enough taps, lost without.
        b.judge_at(b.seconds(), 2, (float)p.length, "taps", taps_needed(p) - 0.5f);
        b.time_left((float)p.length, kit.clock, view);
        break;
    }
    }
}

// Builds a whole game in the registry (levels first, then its own blocks) with its header.
inline void design_build_game(const GamePlan &g) {
    int first = -1;
    for (int l = 0; l < g.level_count; l++) {
        int id = design_level_type(g.levels[l]);
        if (first < 0) first = id;
    }
    int coin = g.design == DESIGN_COINS ? design_coin_type() : -1;
    CourseKit kit = design_is_lane(g.design) ? CourseKit{} : course_kit(g.design);
    if (design_is_lane(g.design) && design_has_deadline(g.design)) kit.clock = design_clock_kit();
    for (int l = 0; l < g.level_count; l++) design_build(g.levels[l], first + l, coin, kit);
}

// ---------------------------------------------------------------------------------------------
// The tables

struct DesignRow {
    int game, level, kind, value, points, points_five, group;
};

// Levels ranked by points give three rising targets each, a set of their own: the tap games and,
// past the first worlds, every game of points.
inline bool quest_tiered(int game, const GamePlan &g) {
    return g.design == DESIGN_TAPS || g.design == DESIGN_BEAT_POINTS ||
           (!quest_is_lane_game(game) && design_score_kind(g.design) == 2);
}

// Which levels form each challenge set of a game, in table order.
inline std::vector<std::vector<int>> quest_groups(int game, const GamePlan &g) {
    if (game == 5) return {{0, 1}, {3, 4}, {2}};
    std::vector<std::vector<int>> groups;
    if (quest_tiered(game, g)) {
        for (int l = 0; l < g.level_count; l++) groups.push_back({l});
        return groups;
    }
    for (int l = 0; l + 1 < g.level_count; l += 2) groups.push_back({l, l + 1});
    if (g.level_count == 1) groups.push_back({0});  // a chest's one level
    return groups;
}

// Rows of the level table for one game (none for game 26).
inline void quest_game_rows(int game, std::vector<DesignRow> *out) {
    if (game == 26) return;
    GamePlan g = quest_game(game);
    std::vector<std::vector<int>> groups = quest_groups(game, g);
    for (int group = 0; group < (int)groups.size(); group++) {
        const std::vector<int> &levels = groups[group];
        std::vector<DesignRow> rows;
        for (int k = 0; k < (int)levels.size(); k++) {
            int l = levels[k];
            float sure = design_sure_score(g.levels[l]);
            if (game == 5 && l == 2) {
                rows.push_back({game, l, 4, 600, 0, 0, group});
            } else if (quest_tiered(game, g)) {
                // Taps and beats leave room for a miss; coins are all taken by a win.
                bool taps = g.design == DESIGN_TAPS || g.design == DESIGN_BEAT_POINTS;
                int targets[3] = {(int)(sure * (taps ? 0.2f : 0.4f)), (int)(sure * (taps ? 0.4f : 0.7f)), (int)(sure * (taps ? 0.85f : 1))};
                if (game == 43 && l == 0) targets[0] = 5, targets[1] = 10, targets[2] = 25;
                for (int t : targets) rows.push_back({game, l, 2, t < 1 ? 1 : t, 0, 0, group});
            } else if (g.design == DESIGN_WIND) {
                rows.push_back({game, l, 5, game == 46 && l == 0 ? 5 : (int)sure, 0, 0, group});
            } else if (design_score_kind(g.design) == 2 && k == 1) {
                rows.push_back({game, l, 2, (int)sure, 0, 0, group});
            } else {
                rows.push_back({game, l, 1, -1, 0, 0, group});
            }
        }
        // Prizes of a set: 25 in a world of four games and 20 in a world of five.
        int n = (int)rows.size();
        if (quest_tiered(game, g) && n == 3) {
            int p4[3] = {5, 8, 12}, p5[3] = {4, 6, 10};
            for (int k = 0; k < 3; k++) rows[k].points = p4[k], rows[k].points_five = p5[k];
        } else if (g.design == DESIGN_WIND && n == 2) {
            rows[0].points = 5, rows[0].points_five = 4, rows[1].points = 20, rows[1].points_five = 16;
        } else {
            for (int k = 0; k < n; k++) {
                rows[k].points = 25 / n + (k == n - 1 ? 25 % n : 0);
                rows[k].points_five = 20 / n + (k == n - 1 ? 20 % n : 0);
            }
        }
        out->insert(out->end(), rows.begin(), rows.end());
    }
}

// A game's later sets stand further down the table than its first, among the first sets of the
// games after it: new worlds take the table's sets in order, so a game comes back a few worlds
// after its first, and new games keep coming until the last world.
enum { QUEST_SET_SPREAD = 2 };  // games between a game's first set and its next

inline std::vector<DesignRow> quest_rows() {
    std::vector<int> order(QUEST_GAME_COUNT);
    for (int game = 0; game < QUEST_GAME_COUNT; game++) order[quest_table_position(game)] = game;
    std::vector<std::pair<int, std::vector<DesignRow>>> blocks;
    for (int pos = 0; pos < QUEST_GAME_COUNT; pos++) {
        std::vector<DesignRow> rows;
        quest_game_rows(order[pos], &rows);
        for (size_t k = 0; k < rows.size();) {
            std::vector<DesignRow> block;
            int group = rows[k].group;
            while (k < rows.size() && rows[k].group == group) block.push_back(rows[k++]);
            int key = pos + QUEST_SET_SPREAD * group;
            blocks.push_back({key, block});
        }
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<DesignRow> rows;
    for (const auto &b : blocks) rows.insert(rows.end(), b.second.begin(), b.second.end());
    return rows;
}

struct DesignDay {
    int game;  // index of the daily game
    int kind[3], level[3], target[3], gems[3];
    const char *author;
};

// The challenge a daily game's level can set: its design's ranking with the target its replay
// reaches, or completing it.
inline void design_day_challenge(const GamePlan &g, int level, int *kind, int *target) {
    const LevelPlan &p = g.levels[level];
    int k = design_score_kind(p.design);
    float sure = design_sure_score(p);
    if (k == 2) *kind = 2, *target = (int)(sure * 0.8f) < 1 ? 1 : (int)(sure * 0.8f);
    else if (k == 4) *kind = 4, *target = (int)sure;
    else if (k == 5) *kind = 5, *target = (int)sure;
    else *kind = 1, *target = -1;
}

inline DesignDay daily_day(int day) {
    static const char *const authors[12] = {"PixelPete",  "Mossy",   "Brickwren", "Juno Tap",
                                            "Captain Cube", "Lumo",  "Fennel",    "Quill",
                                            "Rolly Polly",  "Vexa",  "Sprocket",  "Tilly"};
    DesignDay d = {};
    d.game = (day * 11) % DAILY_GAME_COUNT;
    GamePlan g = daily_game(d.game);
    d.author = authors[d.game % 12];
    if (day % 4 == 3) d.kind[0] = 1, d.level[0] = 0, d.target[0] = -1;
    else d.kind[0] = 1, d.level[0] = -1, d.target[0] = 1;
    d.gems[0] = 1;
    d.level[1] = 1;
    design_day_challenge(g, 1, &d.kind[1], &d.target[1]);
    d.gems[1] = 1 + day % 2;
    if (day % 3 == 0) {
        d.kind[2] = 1, d.level[2] = -1, d.target[2] = g.level_count;
    } else {
        d.level[2] = 2;
        design_day_challenge(g, 2, &d.kind[2], &d.target[2]);
    }
    d.gems[2] = 2 + day % 2;
    return d;
}
