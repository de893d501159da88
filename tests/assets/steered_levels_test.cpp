// The stick-steered quest levels as a player meets them: the game moves the ball as the
// generator's own play does, the swing doors and the caves are not won without looking (the stick
// held one way, zigzags up-right and down-right), the caves that rest at their turns forgive a few
// ticks of error on every turn, Key Door's key waits in a nook and Gem Door's coins ask for a tap
// of the button beside the stick, the layouts kept are the committed ones, a level lost at a
// deadline shows one clock while it is played, and the caves' pads stand out from the walls they
// lie on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/render/palette.h"
#include "level_runner.h"
#include "tools/quest_designs.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/object.h"

namespace {

class RunnerEnvironment : public ::testing::Environment {
    void TearDown() override { level_runner_stop(); }
};
::testing::Environment *const runner_environment = ::testing::AddGlobalTestEnvironment(new RunnerEnvironment);

struct Steered {
    const char *folder;
    GamePlan game;
    int level;
    std::string name() const { return std::string(folder) + "/" + game.id + " (" + game.title + ") level " + std::to_string(level); }
    const LevelPlan &plan() const { return game.levels[level]; }
    std::string path() const { return shipped_path(folder, game.id); }
};

// Every quest and daily level whose design passes the test, or only each game's first level.
template <class Which>
std::vector<Steered> steered_levels(Which which, bool first_only) {
    std::vector<Steered> out;
    for (int i = 0; i < QUEST_GAME_COUNT + DAILY_GAME_COUNT; i++) {
        bool quest = i < QUEST_GAME_COUNT;
        GamePlan g = quest ? quest_game(i) : daily_game(i - QUEST_GAME_COUNT);
        for (int l = 0; l < (first_only ? 1 : g.level_count); l++)
            if (which(g.levels[l].design)) out.push_back({quest ? "games" : "daily", g, l});
    }
    return out;
}

// Quest games by title.
Steered quest_level(const char *title, int level) {
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        GamePlan g = quest_game(i);
        if (!strcmp(g.title, title)) return {"games", g, level};
    }
    ADD_FAILURE() << "no quest game " << title;
    return {"games", quest_game(0), 0};
}

bool won(const Steered &s, const std::vector<ReplayEvent> &touches) {
    LevelOutcome out = level_runner_play(s.path(), s.level, touches, design_tick_limit(s.plan()) + 60);
    EXPECT_TRUE(out.loaded) << s.name();
    return out.ended && out.success;
}

const char *blind_name(int k) {
    static const char *const holds[8] = {"right", "down-right", "down", "down-left", "left", "up-left", "up", "up-right"};
    static std::string zig;
    if (k < 8) return holds[k];
    k -= 8;
    static const int periods[] = {15, 20, 30, 45, 60};
    zig = "a zigzag every " + std::to_string(periods[k / 2]) + " ticks, " + (k % 2 ? "down" : "up") + "-right first";
    return zig.c_str();
}

// The level as the generator's play meets it with the real ball.
SimLevel steered_sim(const Steered &s) {
    const LevelPlan &p = s.plan();
    return design_is_doors(p.design) ? doors_sim(doors_of(p), p.design, SIM_BALL_RADIUS) : course_sim(course_of(p), SIM_BALL_RADIUS);
}

// The ball's middle after every tick of a play in the game: the free object the ball starts as.
std::vector<SimPoint> played_path(const Steered &s, const std::vector<ReplayEvent> &touches) {
    SimLevel sim = steered_sim(s);
    std::vector<SimPoint> path;
    int ball = -1;
    level_runner_play(s.path(), s.level, touches, design_tick_limit(s.plan()) + 60, false, [&](int) {
        for (int o = 0; ball < 0 && o < object_table.count; o++) {
            const ObjectInstance &ob = object_table.objects[o];
            if (!ob.fixed && ob.role == OBJECT_ROLE_LEVEL && fabsf(ob.position[0] - sim.start_x) < 0.1f &&
                fabsf(ob.position[1] - sim.start_y) < 0.1f)
                ball = o;
        }
        if (ball >= 0) path.push_back({object_table.objects[ball].position[0], object_table.objects[ball].position[1]});
    });
    return path;
}

// The winning touches of a cave with a nook, but steered straight past the nook.
std::vector<ReplayEvent> passing_the_nook(const Course &c, int end) {
    Course by = c;
    for (int i = c.nook; i + 2 < c.points; i++) by.p[i] = c.p[i + 2];
    by.points -= 2, by.nook = -1;
    std::vector<ReplayEvent> touches;
    course_stick_replay(by, DESIGN_FINGER_TICK, end, &touches);
    return touches;
}

// The touches of the first finger, the stick's.
std::vector<ReplayEvent> stick_only(const std::vector<ReplayEvent> &replay) {
    std::vector<ReplayEvent> out;
    for (const ReplayEvent &e : replay)
        if (e.slot == 0) out.push_back(e);
    return out;
}

// The stick's touches with the button beside it pressed every `every` ticks for `hold` ticks.
std::vector<ReplayEvent> with_button(const std::vector<ReplayEvent> &stick, int every, int hold) {
    std::vector<ReplayEvent> out = stick;
    int end = stick.back().tick;
    for (int t = DESIGN_FINGER_TICK + 1; t < end; t += every) {
        out.push_back(ReplayEvent{t, 1, 1, REPLAY_BUTTON_X, REPLAY_BUTTON_Y});
        out.push_back(ReplayEvent{std::min(t + hold, end), 1, 3, REPLAY_BUTTON_X, REPLAY_BUTTON_Y});
    }
    std::stable_sort(out.begin(), out.end(), [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
    return out;
}

}  // namespace

// The generator judges a layout by playing it without the engine, so the game must move the ball
// as that play does: the stick held any way, the winning touches, or on the doors a slow zigzag
// (whose ball slides up and down the doors), take the ball along the same way in both to a tenth
// of a cell, until either ends. A door pushed from the start's side does not give (it was shoved a
// few degrees past its stop, and a weaving ball squeezed by), and the ball slides along a wall or
// a door as fast as the stick pushes it along (friction slowed it and set it spinning).
TEST(SteeredLevels, GameMovesTheBallAsTheGeneratorsPlay) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    for (const Steered &s : {quest_level("Switch Doors 8", 1), quest_level("Swing Doors 3", 2), quest_level("Cave Run 1", 0)}) {
        SimLevel sim = steered_sim(s);
        int end = design_tick_limit(s.plan()) + 60;
        std::vector<std::vector<ReplayEvent>> blind = sim_blind_inputs(end, REPLAY_STICK_X, REPLAY_STICK_Y, REPLAY_REACH);
        // Held, then each 60-tick zigzag on the doors (a zigzag in a cave's pockets parts the two
        // ways by a hair's breadth at a corner, which grows), then the replay.
        std::vector<int> inputs = {0, 1, 2, 3, 4, 5, 6, 7};
        if (design_is_doors(s.plan().design)) inputs.insert(inputs.end(), {16, 17});
        inputs.push_back(-1);
        for (int k : inputs) {
            std::vector<ReplayEvent> touches;
            if (k >= 0) touches = blind[k];
            else design_replay(s.plan(), &touches);
            std::vector<SimPoint> judged;
            sim_play(sim, touches, REPLAY_REACH, &judged);
            std::vector<SimPoint> played = played_path(s, touches);
            ASSERT_GT(played.size(), 60u) << s.name() << ": no ball";
            float worst = 0;
            int at = 0;
            for (size_t t = 0; t < std::min(played.size(), judged.size()); t++) {
                float d = hypotf(played[t].x - judged[t].x, played[t].y - judged[t].y);
                if (d > worst) worst = d, at = (int)t;
            }
            const char *what = k >= 0 ? blind_name(k) : "as the replay plays it";
            EXPECT_LT(worst, 0.1f) << s.name() << ", the stick " << what << ": the ball is " << worst << " cells off the judged way at tick " << at
                                   << " (the game at " << played[at].x << ", " << played[at].y << ")";
        }
    }
}

// The doors' ways through lie at every height and the doors stand close, and the caves lead up
// and down shafts: no held stick and no zigzag of 15 to 60 ticks gets through. Each swing-door
// game's first level, its later levels in a sample, and the levels once won so.
TEST(SteeredLevels, NotWonWithoutLooking) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::vector<Steered> levels = steered_levels(design_is_doors, false);
    for (size_t k = levels.size(); k-- > 0;)
        if (levels[k].level && k % 3) levels.erase(levels.begin() + (long)k);
    for (int l : {0, 1}) levels.push_back(quest_level("Cave Run 1", l));
    for (int l : {1, 2}) levels.push_back(quest_level("Swing Cave 3", l));
    levels.push_back(quest_level("Swing Doors 3", 2));
    int plays = 0;
    for (const Steered &s : levels) {
        int end = design_tick_limit(s.plan()) + 60;
        std::vector<std::vector<ReplayEvent>> blind = sim_blind_inputs(end, REPLAY_STICK_X, REPLAY_STICK_Y, REPLAY_REACH);
        for (size_t k = 0; k < blind.size(); k++) {
            plays++;
            EXPECT_FALSE(won(s, blind[k])) << s.name() << " is won with the stick " << blind_name((int)k);
        }
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        EXPECT_TRUE(won(s, replay)) << s.name() << " is not won by its replay";
    }
    printf("steered levels: %zu levels, %d blind plays\n", levels.size(), plays);
}

// A player steers a few ticks early or late: every level of a cave that rests at its turns (the
// spikes, the pads, the coins, the key, the flags to a gate) is won, in the generator's play, with each turn of its winning
// touches up to 4 ticks off either way (a dozen draws), and in the game each spike cave game's
// first level, and the first game's of the other designs, with them up to 3 off, and with every
// turn 6 ticks early or late.
TEST(SteeredLevels, CavesThatRestAtTurnsForgiveTurnsAFewTicksOff) {
    auto rests = [](int d) {
        return (design_is_cave(d) && (cave_features(d) & (FEATURE_SPIKES | FEATURE_SWITCH))) || d == DESIGN_COIN_CAVE || d == DESIGN_GEM_DOOR ||
               d == DESIGN_SWEEP_COINS || d == DESIGN_KEY_DOOR || d == DESIGN_BEAT_HOARD || d == DESIGN_DOOR_SWEEP || d == DESIGN_CHECKPOINTS;
    };
    int judged = 0;
    std::set<int> designs;
    for (const Steered &s : steered_levels(rests, false)) {
        SimLevel sim = course_sim(course_of(s.plan()), SIM_BALL_RADIUS);
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        int lost = 0;
        for (uint32_t seed = 1; seed <= 12; seed++) lost += !sim_play(sim, sim_misplayed(replay, 0, 4, seed), REPLAY_REACH).won;
        EXPECT_EQ(lost, 0) << s.name() << " is lost in " << lost << " of 12 plays with its turns up to 4 ticks off";
        judged++;
        designs.insert(s.plan().design);
    }
    EXPECT_GT(judged, 150);
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::vector<Steered> levels;
    designs.clear();
    for (const Steered &s : steered_levels(rests, true))
        if ((cave_features(s.plan().design) & FEATURE_SPIKES) || designs.insert(s.plan().design).second) levels.push_back(s);
    ASSERT_GE(levels.size(), 12u);
    for (const Steered &s : levels) {
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        for (int shift : {-6, 6}) EXPECT_TRUE(won(s, sim_misplayed(replay, shift, 0, 0))) << s.name() << ": every turn " << shift << " ticks off";
        for (uint32_t seed = 1; seed <= 3; seed++)
            EXPECT_TRUE(won(s, sim_misplayed(replay, 0, 3, seed))) << s.name() << ": turns up to 3 ticks off, seed " << seed;
    }
}

// Key Door's key lies at the end of a nook off the way, with walls between the nook and the rest of
// the cave: the winning touches roll in over it and back out. A ball that steers the same way but
// passes the nook by is stopped at the door, though it would reach the gate were the door open.
TEST(SteeredLevels, KeyDoorsKeepTheKeyInANook) {
    auto key_door = [](int d) { return d == DESIGN_KEY_DOOR; };
    int judged = 0;
    for (const Steered &s : steered_levels(key_door, false)) {
        Course c = course_of(s.plan());
        ASSERT_GT(c.nook, 0) << s.name() << " has no nook";
        ASSERT_EQ(c.pads, 1) << s.name();
        CourseCell base = c.p[c.nook - 1], tip = c.p[c.nook];
        EXPECT_TRUE(c.pad[0].x == tip.x && c.pad[0].y == tip.y) << s.name() << ": the key is not at the nook's end";
        EXPECT_EQ(abs(tip.y - base.y), (int)NOOK_DEPTH) << s.name();
        CourseWalls w = course_walls(c);
        int side = tip.y > base.y ? 1 : -1;
        // Beyond the way's own rows (one each side of its middle).
        for (int k = 2; k <= NOOK_DEPTH; k++)
            EXPECT_TRUE(w.wall_at(tip.x - 2, base.y + side * k) && w.wall_at(tip.x + 2, base.y + side * k))
                << s.name() << ": the nook is open to the side " << k << " cells in";
        SimLevel sim = course_sim(c, SIM_BALL_RADIUS);
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        EXPECT_TRUE(sim_play(sim, replay, REPLAY_REACH).won) << s.name();
        std::vector<ReplayEvent> passing = passing_the_nook(c, replay.back().tick);
        EXPECT_FALSE(sim_play(sim, passing, REPLAY_REACH).won) << s.name() << " is won past the nook";
        SimLevel open = sim;
        open.door_needs = 0;
        EXPECT_TRUE(sim_play(open, passing, REPLAY_REACH).won) << s.name() << ": the way past the nook is not the way";
        judged++;
    }
    EXPECT_GT(judged, 25);
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    for (const Steered &s : steered_levels(key_door, true)) {
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        EXPECT_TRUE(won(s, replay)) << s.name();
        EXPECT_FALSE(won(s, passing_the_nook(course_of(s.plan()), replay.back().tick))) << s.name() << " is won past the nook";
    }
}

// Gem Door's coins are taken by a second finger: the button beside the stick, tapped as the ball
// rolls over each. The stick's way alone leaves the door shut, though it leads to the gate once the
// door is open; a finger kept on the button, or tapping it on and on, loses off the coins.
TEST(SteeredLevels, GemDoorsTakeEachCoinByATapOfTheButton) {
    auto gem_door = [](int d) { return d == DESIGN_GEM_DOOR; };
    struct Play {
        const char *what;
        bool wins;
        std::function<std::vector<ReplayEvent>(const std::vector<ReplayEvent> &)> touches;
    };
    const Play plays[] = {
        {"its winning touches", true, [](const std::vector<ReplayEvent> &r) { return r; }},
        {"the stick alone", false, stick_only},
        {"the button held throughout", false, [](const std::vector<ReplayEvent> &r) { return with_button(stick_only(r), 1 << 20, 1 << 20); }},
        {"the button tapped every 6 ticks", false, [](const std::vector<ReplayEvent> &r) { return with_button(stick_only(r), 6, 2); }},
    };
    int judged = 0;
    for (const Steered &s : steered_levels(gem_door, false)) {
        Course c = course_of(s.plan());
        SimLevel sim = course_sim(c, SIM_BALL_RADIUS);
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        for (const Play &p : plays) EXPECT_EQ(sim_play(sim, p.touches(replay), REPLAY_REACH).won, p.wins) << s.name() << " with " << p.what;
        SimLevel open = sim;
        open.door_needs = 0;
        EXPECT_TRUE(sim_play(open, stick_only(replay), REPLAY_REACH).won) << s.name() << ": the stick's way is not the way";
        judged++;
    }
    EXPECT_GT(judged, 25);
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    for (const Steered &s : steered_levels(gem_door, true)) {
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        for (const Play &p : plays) EXPECT_EQ(won(s, p.touches(replay)), p.wins) << s.name() << " with " << p.what;
    }
}

// The layouts the generator chose are committed: every checked cave and swing-door level finds
// its choice there (else `gen_quest --tables` was not run, and every program judges it anew).
TEST(SteeredLevels, KeptLayoutsAreCommitted) {
    int checked = 0;
    auto committed = [](const LevelPlan &p) {
        for (int k = 0; k < design_pick_count; k++)
            if (design_picks[k].seed == p.seed && design_picks[k].design == p.design && design_picks[k].difficulty == p.difficulty)
                return true;
        return false;
    };
    for (const Steered &s : steered_levels([](int d) { return design_is_doors(d) || (design_is_cave(d) && course_checked(cave_features(d))); }, false)) {
        checked++;
        EXPECT_TRUE(committed(s.plan())) << s.name() << ": run gen_quest --tables";
    }
    EXPECT_GT(checked, 300);
}

// The committed choices are the ones the generator's judgement makes today (else it changed and
// `gen_quest --tables` was not run): judged afresh on levels whose choice a change of it moved.
TEST(SteeredLevels, CommittedLayoutsAreJudgedSoToday) {
    const struct {
        const char *title;
        int level;
    } sample[] = {{"Cave Run 1", 0}, {"Cave Run 1", 1}, {"Swing Doors 3", 2}, {"Switch Doors 8", 1}, {"Spike Way 1", 1}, {"Spike Drift 2", 3}};
    for (const auto &k : sample) {
        Steered s = quest_level(k.title, k.level);
        const LevelPlan &p = s.plan();
        if (design_is_doors(p.design)) EXPECT_EQ(doors_pick(p, true), doors_pick(p, false)) << s.name() << ": run gen_quest --tables";
        else EXPECT_EQ(course_pick(p, true), course_pick(p, false)) << s.name() << ": run gen_quest --tables";
    }
}

// A level ranked by time and lost at a deadline (a cave, the swing doors, Roll Home, Beat Lift,
// Tower Drop) shows no time running up while it is played: its clock of lamps runs down alone;
// the time it took is its score once it is won.
TEST(SteeredLevels, OneClockInPlay) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::vector<Steered> levels = {quest_level("Cave Run 1", 0),  quest_level("Swing Doors 1", 0), quest_level("Spike Way 1", 0),
                                   quest_level("Roll Home 1", 0), quest_level("Beat Lift 1", 0),   quest_level("Tower Drop 1", 0)};
    for (const Steered &s : levels) {
        std::vector<ReplayEvent> replay;
        design_replay(s.plan(), &replay);
        int scored_in_play = 0;
        LevelOutcome out = level_runner_play(s.path(), s.level, replay, design_tick_limit(s.plan()) + 60, false, [&](int) {
            scored_in_play += !level_finished && pending_end == SESSION_NO_END && level_score >= 0;
        });
        EXPECT_TRUE(out.ended && out.success) << s.name();
        EXPECT_EQ(scored_in_play, 0) << s.name() << " shows a score running while it is played";
        EXPECT_GT(out.score, 1) << s.name() << " is not ranked by the time it took";
        EXPECT_LE(out.score, design_sure_score(s.plan())) << s.name();
    }
}

namespace {

// Hue (degrees) and saturation of a colour.
void hue_of(const float c[3], float *hue, float *saturation) {
    float hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]}), d = hi - lo, h = 0;
    if (d > 0) {
        if (hi == c[0]) h = fmodf((c[1] - c[2]) / d + 6, 6);
        else if (hi == c[1]) h = (c[2] - c[0]) / d + 2;
        else h = (c[0] - c[1]) / d + 4;
    }
    *hue = 60 * h, *saturation = hi > 0 ? d / hi : 0;
}

void palette_rgb(uint8_t colour, float out[3]) {
    colour &= ~VOXEL_FACE_FLAG;
    palette_colour(colour % PALETTE_FAMILIES, colour / PALETTE_FAMILIES, out);
}

// The colour of a block's top seen from above: its highest voxel in every column, averaged.
void top_colour(int block, float out[3]) {
    const VoxelModel *m = block_types[block].model;
    int n = 0;
    out[0] = out[1] = out[2] = 0;
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++)
            for (int y = 7; y >= 0; y--) {
                uint8_t v = m ? m->faces[2][x + 8 * y + 64 * z] : 0;
                if (!v) continue;
                float c[3];
                palette_rgb(v, c);
                for (int k = 0; k < 3; k++) out[k] += c[k];
                n++;
                break;
            }
    for (int k = 0; k < 3; k++) out[k] /= n ? n : 1;
}

}  // namespace

// A pad stands out from the block it lies on: where a cave's pad (green to press, red to keep off)
// lies on a wall beside the way, the wall's top is grey or of a hue at least 60 degrees from the
// pad's (a red pad on bricks, earth or wood was missed).
TEST(SteeredLevels, PadsStandOutFromTheWallsTheyLieOn) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    auto padded = [](int d) { return (cave_features(d) & (FEATURE_KEY | FEATURE_SWITCH)) != 0; };
    int on_walls = 0;
    for (const Steered &s : steered_levels(padded, false)) {
        Course c = course_of(s.plan());
        CourseWalls walls = course_walls(c);
        // The cells beside the way are open, so a wall under a pad is of the wall's block.
        float wall[3], wall_hue, wall_saturation;
        top_colour(c.wall, wall);
        hue_of(wall, &wall_hue, &wall_saturation);
        auto check = [&](const CourseCell &q, int family, const char *what) {
            if (!walls.wall_at(q.x, q.y - 1)) return;
            on_walls++;
            float pad[3], pad_hue, pad_saturation;
            palette_colour(family, 0, pad);
            hue_of(pad, &pad_hue, &pad_saturation);
            float gap = fabsf(pad_hue - wall_hue);
            gap = std::min(gap, 360 - gap);
            EXPECT_TRUE(wall_saturation < 0.2f || gap >= 60)
                << s.name() << ": a " << what << " at " << q.x << "," << q.y << " lies on " << catalog_model_name(c.wall)
                << " (hue " << wall_hue << ", saturation " << wall_saturation << ")";
        };
        for (int k = 0; k < c.pads; k++) check(c.pad[k], PAD_GREEN, "green pad");
        for (int k = 0; k < c.decoys; k++) check(c.decoy[k], PAD_RED, "red pad");
    }
    EXPECT_GT(on_walls, 20) << "pads lying on walls";
}
