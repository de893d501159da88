// The battle games we ship, played in this process as a player would: every level of every tap
// and beat row of the battle table (the unknown-battle row included) is won with a score the
// battle accepts (the rows on the quest's designs and the hold game, steered with the stick, are
// replayed by the content test); without the finger the score is no good; and the template's first
// objects are the row models.
#include "../runtime/script/script_fixture.h"

#include <algorithm>
#include <set>

#include "engine/app_tick.h"
#include "engine/render/blockmesh.h"
#include "online/battle.h"
#include "runtime/physics/physics.h"
#include "tools/battle_designs.h"

namespace {

class BattleGames : public ::testing::Test {
protected:
    static inline float highest;  // the highest a moving object reached in the last play (the stage stands still)
    void SetUp() override {
        blockmesh_gl_enabled = 0;
        fixture_real_catalog();
        fixture_documents("battle-games");
    }
    void TearDown() override {
        session_stop_play();
        session_close_game();
        blockmesh_gl_enabled = 1;
        memset(touch_slots, 0, sizeof touch_slots);
    }
    // Where the library finds the row's game (the placeholder row too).
    static std::string path(int row) {
        const char *p = library_game_path(GAME_KIND_FIGHT, battle_games[row].id);
        return p ? p : "";
    }

    // One fixed tick of play with the first finger in the given phase, mid-screen.
    static void tick(int phase) {
        touch_slots[0].x = touch_x = 200;
        touch_slots[0].y = touch_y = 400;
        touch_slots[0].phase = (uint8_t)phase;
        script_run(0);
        session_update();
        if (playing && !play_flags[PLAY_FLAG_PAUSED]) {
            physics_step();
            object_sync_transforms();
        }
        script_run(1);
        play_tick_count++;
        for (int i = 0; i < object_table.count; i++)
            if (!object_table.objects[i].fixed) highest = std::max(highest, object_table.objects[i].position[1]);
    }
    // Plays until the level has ended (or the limit): taps every eighth tick, or no finger at all.
    static int play(bool none, int limit = 60 * 60) {
        highest = 0;
        for (int t = 0; t < limit; t++) {
            tick(none ? 0 : t % 8 == 0 ? 1 : t % 8 == 1 ? 3 : 0);
            if (level_finished) return t;
        }
        return -1;
    }
    // Plays the touches (a finger down from each phase-1 touch to its phase-3 one) until the
    // level has ended or the limit; returns the ticks played, -1 when the level never ended.
    static int play_touches(const std::vector<ReplayEvent> &touches, int limit) {
        int phase = 0;
        size_t next = 0;
        for (int t = 0; t < limit; t++) {
            int now = phase == 1 || phase == 2 ? 2 : 0;
            while (next < touches.size() && touches[next].tick <= t) now = touches[next++].state;
            phase = now;
            tick(phase);
            if (level_finished) return t;
        }
        return -1;
    }
    // The row of the battle table whose game has the title.
    static int row_titled(const std::vector<BattleRow> &rows, const char *title) {
        for (int r = 0; r < (int)rows.size(); r++)
            if (rows[r].title == title) return r;
        ADD_FAILURE() << title;
        return 0;
    }
    // The score of one play of the row's level with the touches.
    static float score_of(int row, int level, const std::vector<ReplayEvent> &touches, int limit, bool *won = nullptr) {
        EXPECT_EQ(play_run_file(path(row).c_str(), level), 0);
        EXPECT_GE(play_touches(touches, limit), 0) << "the level never ended";
        float score = level_score;
        if (won) *won = play_flags[PLAY_FLAG_SUCCESS];
        session_stop_play();
        session_close_game();
        return score;
    }
};

}  // namespace

TEST_F(BattleGames, EveryLevelOfEveryBattleGameIsWonWithAValidScore) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    ASSERT_EQ((int)rows.size(), BATTLE_GAME_COUNT);
    int played = 0;
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) {
        const BattleGame &g = battle_games[row];
        // The designs' rows and the hold game, steered with the stick, are played by the content
        // test, which has the whole program's touch controls.
        if (battle_design(rows[row]) >= 0 || rows[row].game == "hold") continue;
        played++;
        for (int level = 0; level < 3; level++) {
            SCOPED_TRACE(std::string(g.id) + " level " + std::to_string(level));
            ASSERT_FALSE(path(row).empty());
            ASSERT_EQ(play_run_file(path(row).c_str(), level), 0);
            std::vector<ReplayEvent> touches;
            battle_fast_touches(rows[row], (rows[row].seconds[level] + 2) * 60, &touches, level);
            highest = 0;
            EXPECT_GE(play_touches(touches, 60 * 60), 0) << "the level never ended";
            EXPECT_TRUE(play_flags[PLAY_FLAG_SUCCESS]);
            EXPECT_EQ(script_halted.load(), 0);
            EXPECT_EQ(result_kind, g.score_kind);
            EXPECT_GE(level_score, g.min_score);
            EXPECT_LE(level_score, g.max_score);
            EXPECT_GT(highest, 2) << "taps make the block jump";
            session_stop_play();
            session_close_game();
        }
    }
    EXPECT_GE(played, 20) << "most rows are tap and beat games";
}

// A fast player (15 taps a second at most) playing by each tap or beat game's rule wins every
// level with at least the score the opponents are kept under; neither that, nor tapping 15 or 20
// times a second whatever the rule (20 is the fastest a finger's taps are told apart), nor a
// release game's tightest presses (held just long enough, let go for a tick) passes the game's
// maximum, which lies at most a quarter above the best of them,
// so that the store refuses what no one reaches; on the beat, mashing 10 times a second scores
// under the game's minimum, so it beats no opponent; and the rule matters: the rows' games differ
// in more than points.
TEST_F(BattleGames, FastPlayersStayWithinTheMaximumAndReachTheTopScore) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    std::set<std::pair<std::string, int>> rules;
    std::set<std::string> beats;
    int tap_rows = 0, beat_rows = 0;
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) {
        const BattleRow &r = rows[row];
        const BattleGame &g = battle_games[row];
        if (battle_design(r) >= 0 || r.game == "hold") continue;
        if (battle_is_tap_game(r.game)) {
            tap_rows++;
            rules.insert({r.game, r.game == "tap" ? r.seconds[0] : r.knob});
        }
        if (battle_is_beat_game(r.game)) {
            beat_rows++;
            beats.insert(r.game);
        }
        float reach = 0;  // the best any of these plays reaches on the row's levels
        for (int level = 0; level < 3; level++) {
            SCOPED_TRACE(r.title + " level " + std::to_string(level));
            int limit = (r.seconds[level] + 2) * 60;
            std::vector<ReplayEvent> fast, mash;
            battle_fast_touches(r, limit, &fast, level);
            bool won = false;
            float best = score_of(row, level, fast, limit, &won);
            EXPECT_TRUE(won);
            EXPECT_GE(best, g.min_score);
            EXPECT_LE(best, g.max_score);
            EXPECT_GE(best, battle_top_scores[row][level]) << "the opponents' top is out of reach";
            reach = std::max(reach, best);
            battle_steady_touches(4, limit, &mash);
            float mashed = score_of(row, level, mash, limit);
            EXPECT_LE(mashed, g.max_score) << "15 taps a second";
            reach = std::max(reach, mashed);
            std::vector<ReplayEvent> fastest;
            battle_steady_touches(3, limit, &fastest);
            float twenty = score_of(row, level, fastest, limit);
            EXPECT_LE(twenty, g.max_score) << "20 taps a second, the fastest a finger's taps are told apart";
            reach = std::max(reach, twenty);
            float tightest = 0;
            if (r.game == "release") {
                std::vector<ReplayEvent> tight;
                for (int t = 1; t + r.knob < limit; t += r.knob + 1) {
                    tight.push_back(ReplayEvent{t, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
                    tight.push_back(ReplayEvent{t + r.knob, 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
                }
                tightest = score_of(row, level, tight, limit);
                EXPECT_GT(tightest, best) << "the tightest presses outscore the fast player's";
                EXPECT_LE(tightest, g.max_score) << "the tightest presses";
                reach = std::max(reach, tightest);
            }
            if (!battle_is_beat_game(r.game)) {
                printf("%-14s level %d: fast %g, 15 taps a second %g, tightest presses %g, top %g\n", r.title.c_str(),
                       level, best, mashed, tightest, battle_top_scores[row][level]);
                continue;
            }
            std::vector<ReplayEvent> ten;
            battle_steady_touches(6, limit, &ten);
            float ten_a_second = score_of(row, level, ten, limit);
            EXPECT_LT(ten_a_second, g.min_score) << "10 taps a second";
            printf("%-14s level %d: fast %g, 15 taps a second %g, 10 a second %g, top %g\n", r.title.c_str(), level, best,
                   mashed, ten_a_second, battle_top_scores[row][level]);
        }
        EXPECT_LE(g.max_score, 1.25f * reach) << r.title << ": the maximum lets through scores no one reaches";
        printf("%-14s reaches %g, maximum %g\n", r.title.c_str(), reach, g.max_score);
    }
    EXPECT_EQ(tap_rows, 14);
    EXPECT_EQ((int)rules.size(), tap_rows) << "no two tap rows are played alike";
    EXPECT_EQ(beat_rows, 6);
    EXPECT_EQ((int)beats.size(), beat_rows) << "no two beat rows are played alike";
}

// The rows on the quest's designs: their top is what the replay is sure of (every coin, a hit a
// beat; the content test plays it); on the coin rows every coin stays within the game's maximum,
// which lies at most a quarter above it (the beat rows are played below).
TEST(BattleDesignRows, TopIsTheSureScoreAndNoPlayPassesTheMaximum) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    int designed = 0;
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) {
        const BattleRow &r = rows[row];
        if (battle_design(r) < 0) continue;
        designed++;
        float most = 0;
        for (int level = 0; level < 3; level++) {
            LevelPlan p = battle_plan(r, row, level);
            float sure = course_sure_score(p) * r.points;
            EXPECT_LE(battle_top_scores[row][level], sure) << r.title << " level " << level;
            EXPECT_GE(battle_top_scores[row][level], 0.8f * sure) << r.title << " level " << level;
            if (p.design == DESIGN_BEAT_POINTS) continue;
            EXPECT_LE(sure, battle_games[row].max_score) << r.title << " level " << level << ": every coin";
            most = std::max(most, sure);
        }
        if (most > 0) EXPECT_LE(battle_games[row].max_score, 1.25f * most) << r.title;
    }
    EXPECT_EQ(designed, 7);
}

// The rows on the beat design score every tap in the light: 15 or 20 taps a second through every
// flash, however they fall in it, stay within the game's maximum, which lies at most a quarter above
// the best of them.
TEST_F(BattleGames, TappingFifteenTimesASecondInEveryFlashStaysWithinTheMaximum) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    int played = 0;
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) {
        const BattleRow &r = rows[row];
        if (battle_design(r) != DESIGN_BEAT_POINTS) continue;
        played++;
        float reach = 0;
        for (int level = 0; level < 3; level++) {
            LevelPlan p = battle_plan(r, row, level);
            int limit = design_tick_limit(p) + 60;
            for (int every : {4, 3})
                for (int offset = 0; offset < every; offset++) {
                    std::vector<ReplayEvent> lit;
                    battle_light_touches(p, offset, &lit, every);
                    float score = score_of(row, level, lit, limit);
                    EXPECT_LE(score, battle_games[row].max_score)
                        << r.title << " level " << level << " a tap every " << every << " ticks from " << offset;
                    reach = std::max(reach, score);
                }
        }
        EXPECT_GT(reach, 2 * battle_top_scores[row][2]) << r.title << ": more than one tap a flash";
        EXPECT_LE(battle_games[row].max_score, 1.25f * reach) << r.title;
        printf("%-14s reaches %g, maximum %g\n", r.title.c_str(), reach, battle_games[row].max_score);
    }
    EXPECT_EQ(played, 3);
}

// A tempo row's wait doubles while its lamp shines and a count row busts past its limit: no
// steady tap, from 20 a second down, reaches the top score of any of their levels, which takes
// keeping to the lamp or counting. (A tap slower than the long wait, or than the limit's taps
// spread over the level, counts fewer taps than the slowest tried.)
TEST_F(BattleGames, NoSteadyTapReachesTheTopOfATempoOrCountRow) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    int played = 0;
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) {
        const BattleRow &r = rows[row];
        if (r.game != "tempo" && r.game != "bust") continue;
        played++;
        for (int level = 0; level < 3; level++) {
            int limit = (r.seconds[level] + 2) * 60;
            float most = 0;
            int slowest = r.game == "tempo" ? 2 * r.knob + 1 : r.seconds[level] * 60 / r.knob + 1;
            for (int every = 3; every <= slowest; every++) {
                std::vector<ReplayEvent> steady;
                battle_steady_touches(every, limit, &steady);
                float score = score_of(row, level, steady, limit);
                EXPECT_LT(score, battle_top_scores[row][level]) << r.title << " level " << level << ": a tap every " << every << " ticks";
                most = std::max(most, score);
            }
            printf("%-14s level %d: steady taps reach %g, top %g\n", r.title.c_str(), level, most, battle_top_scores[row][level]);
        }
    }
    EXPECT_EQ(played, 6);
}

// Every battle game says what it wants in a description of its own.
TEST_F(BattleGames, EveryBattleGameHasADescriptionOfItsOwn) {
    std::set<std::string> seen;
    for (int row = 0; row < BATTLE_GAME_COUNT; row++) {
        ASSERT_EQ(play_run_file(path(row).c_str(), 0), 0) << row;
        EXPECT_GT(strlen(game_description), 20u) << battle_games[row].id;
        EXPECT_TRUE(seen.insert(game_description).second) << battle_games[row].id << ": " << game_description;
        session_stop_play();
        session_close_game();
    }
}

// The rules that make the tap games differ, each against a player who ignores it.
TEST_F(BattleGames, EachTapRuleHoldsAgainstAPlayerWhoIgnoresIt) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    auto row_of = [&](const char *title) { return row_titled(rows, title); };
    auto steady = [](int every, int limit) {
        std::vector<ReplayEvent> t;
        battle_steady_touches(every, limit, &t);
        return t;
    };
    const int limit = 10 * 60;
    bool won = true;
    // Tempo: mashing faster than the tempo counts nothing.
    EXPECT_EQ(score_of(row_of("Tap Tempo"), 0, steady(6, limit), limit, &won), 0);
    EXPECT_FALSE(won);
    // A tap kept to the tempo counts only while the lamp is out: in its light the wait doubles.
    EXPECT_EQ(score_of(row_of("Tap Tempo"), 0, steady(20, limit), limit), 2.5f * 11);
    // Release: quick taps count nothing.
    EXPECT_EQ(score_of(row_of("Cube Kick"), 0, steady(8, limit), limit), 0);
    // Streak: a pause drops the count; the taps after it count again from zero.
    std::vector<ReplayEvent> pause = steady(6, 6 * 60);
    for (int t = 7 * 60 + 1; t < 7 * 60 + 60; t += 6) {
        pause.push_back(ReplayEvent{t, 0, 1, 200, 400});
        pause.push_back(ReplayEvent{t + 1, 0, 3, 200, 400});
    }
    EXPECT_EQ(score_of(row_of("Tiny Jumps"), 0, pause, limit), 10);
    // Bust: tap 101 goes back to zero.
    EXPECT_EQ(score_of(row_of("Hundred Club"), 0, steady(4, limit), limit), 120 - 101);
    // Drain: a slow tapper ends with less than the taps given, not below zero.
    float drained = score_of(row_of("Stack Tap"), 0, steady(20, limit), limit);
    EXPECT_GT(drained, 0);
    EXPECT_LE(drained, 24 - 14) << "24 taps, one taken back every 30 ticks once there is one";
    EXPECT_EQ(score_of(row_of("Stack Tap"), 0, steady(60, limit), limit, &won), 0);
    EXPECT_FALSE(won);
}

// The beat games' patterns and rules, each against a player who ignores it.
TEST_F(BattleGames, EachBeatRuleHoldsAgainstAPlayerWhoIgnoresIt) {
    std::vector<BattleRow> rows;
    ASSERT_TRUE(battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows));
    auto row_of = [&](const char *title) { return row_titled(rows, title); };
    const int limit = 10 * 60;
    auto fast = [&](int row) {
        std::vector<ReplayEvent> t;
        battle_fast_touches(rows[row], limit, &t);
        return t;
    };
    // Taps at the given ticks, each lifted the tick after.
    auto taps_at = [](int first, int every) {
        std::vector<ReplayEvent> t;
        for (int at = first; at < limit; at += every) {
            t.push_back(ReplayEvent{at, 0, 1, 200, 400});
            t.push_back(ReplayEvent{at + 1, 0, 3, 200, 400});
        }
        return t;
    };
    bool won = true;
    // Beat: one hit a flash; a second tap on it counts nothing, a tap in the dark takes one back.
    int drum = row_of("Block Drum");
    float once = score_of(drum, 0, fast(drum), limit);
    std::vector<ReplayEvent> twice = fast(drum), dark = fast(drum);
    for (const ReplayEvent &e : fast(drum)) {
        if (e.state != 1) continue;
        twice.push_back(ReplayEvent{e.tick + 4, 0, 1, 200, 400});
        twice.push_back(ReplayEvent{e.tick + 5, 0, 3, 200, 400});
        dark.push_back(ReplayEvent{e.tick + 24, 0, 1, 200, 400});
        dark.push_back(ReplayEvent{e.tick + 25, 0, 3, 200, 400});
    }
    auto by_tick = [](std::vector<ReplayEvent> &t) {
        std::stable_sort(t.begin(), t.end(), [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
    };
    by_tick(twice);
    by_tick(dark);
    EXPECT_EQ(score_of(drum, 0, twice, limit), once);
    EXPECT_EQ(score_of(drum, 0, dark, limit, &won), 0) << "every hit taken back";
    EXPECT_FALSE(won);
    // Swing: a steady tap at the pairs' mean pace meets one flash of a pair and misses the other.
    int spring = row_of("Ten Spring");
    EXPECT_LE(score_of(spring, 0, taps_at(8, rows[spring].knob), limit), 10);
    // Roll: a tap just after every flash takes one of its five hits back.
    int roll = row_of("Drum Roll");
    std::vector<ReplayEvent> late = fast(roll);
    for (int at = 21; at < 8 * 60; at += rows[roll].knob) {
        late.push_back(ReplayEvent{at, 0, 1, 200, 400});
        late.push_back(ReplayEvent{at + 1, 0, 3, 200, 400});
    }
    by_tick(late);
    EXPECT_EQ(score_of(roll, 0, late, limit), 8 * 4 * 10);
    // Rush: keeping the first flashes' pace falls out of step as the beat speeds up.
    int rush = row_of("Rocket Tap");
    EXPECT_LT(score_of(rush, 0, taps_at(10, rows[rush].knob), limit), score_of(rush, 0, fast(rush), limit) / 2);
    // Offbeat: a hop on every flash, where the beat is, only takes hops back; so does one on every
    // half beat, which meets the off-beat and misses in between.
    int hop = row_of("Sky Hopper");
    EXPECT_EQ(score_of(hop, 0, taps_at(4, rows[hop].knob), limit, &won), 0);
    EXPECT_FALSE(won);
    EXPECT_LE(score_of(hop, 0, taps_at(rows[hop].knob / 2, rows[hop].knob / 2), limit), 2);
    // Held: a finger held down all along, or lifted late every time, pays for the dark.
    int jelly = row_of("Jelly Jump");
    EXPECT_EQ(score_of(jelly, 0, {{1, 0, 1, 200, 400}}, limit, &won), 0);
    EXPECT_FALSE(won);
    float held = score_of(jelly, 0, fast(jelly), limit);
    std::vector<ReplayEvent> slow = fast(jelly);
    for (ReplayEvent &e : slow) e.tick += e.state == 3 ? 10 : 0;
    float lifted_late = score_of(jelly, 0, slow, limit);
    EXPECT_EQ(lifted_late, held - 6 * 10) << "10 ticks in the dark after each of the 6 flashes";
}

TEST_F(BattleGames, WithoutTheFingerTheScoreIsNoGood) {
    ASSERT_EQ(play_run_file(path(0).c_str(), 0), 0);
    EXPECT_GE(play(true), 0);
    EXPECT_EQ(level_score, 0) << "no taps, no points";
    EXPECT_FALSE(play_flags[PLAY_FLAG_SUCCESS]) << "nor a win";
    EXPECT_LT(highest, 1.1f) << "nothing jumps by itself: the block rests on the stage's floor";
    session_stop_play();
    session_close_game();

    // On the beat (a flash every 48 ticks, lit for 16), taps while the light is off win nothing.
    int beat_row = 2;
    ASSERT_EQ(play_run_file(path(beat_row).c_str(), 0), 0);
    int hidden = 0;
    for (int t = 0; t < 60 * 60 && !level_finished; t++) {
        tick(t % 48 == 32 ? 1 : t % 48 == 33 ? 3 : 0);
        for (int i = 0; i < object_table.count; i++) hidden += object_table.objects[i].role == 0;  // hidden
    }
    EXPECT_TRUE(level_finished);
    EXPECT_EQ(level_score, 0);
    EXPECT_GT(hidden, 0) << "the light goes out between beats";
    session_stop_play();
    session_close_game();
}

TEST_F(BattleGames, TheTemplatesFirstObjectsAreTheRowModelsInOrder) {
    const char *file = library_game_path(GAME_KIND_FIGHT, "fight");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(play_run_file(file, 0), 0);
    ASSERT_EQ(object_table.count, BATTLE_GAME_COUNT) << "the rows' models and nothing else";
    const BlockType &level = block_types[edit_level_id];
    for (int r = 0; r < BATTLE_GAME_COUNT; r++) {
        const ObjectInstance &o = object_table.objects[r];
        EXPECT_EQ(o.type_id, edit_level_id) << r;
        EXPECT_NEAR(o.position[0], 2 * r + 0.5f, 0.5f) << "object " << r << " is the model of row " << r;
        int model = level.grid[2 * r];
        ASSERT_GT(model, FIRST_OWN_BLOCK_ID) << r;
        EXPECT_NE(block_types[model].model, nullptr) << r;
        // Neighbouring rows differ in shape or colour.
        if (r > 0) {
            const VoxelModel *before = block_types[level.grid[2 * r - 2]].model;
            EXPECT_NE(memcmp(block_types[model].model, before, sizeof(VoxelModel)), 0) << r;
        }
    }
}
