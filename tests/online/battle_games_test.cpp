// The battle games we ship, played in this process as a player would: every level of every tap,
// beat and hold row of the battle table (the unknown-battle row included) is won with a score the
// battle accepts (the rows on the quest's designs are replayed by the content test); without the
// finger the score is no good; and the template's first objects are the row models.
#include "../runtime/script/script_fixture.h"

#include <algorithm>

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
        fixture_documents("blorvex-battle-games");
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
    }
    // Plays until the level has ended (or the limit): taps every eighth tick, or holds throughout;
    // none gives no finger at all, lift_at lifts a held finger at that tick.
    static int play(bool hold, bool none = false, int lift_at = -1, int limit = 60 * 60) {
        highest = 0;
        for (int t = 0; t < limit; t++) {
            int phase = 0;
            if (none) phase = 0;
            else if (hold) phase = t == lift_at ? 3 : t > lift_at && lift_at >= 0 ? 0 : t == 0 ? 1 : 2;
            else phase = t % 8 == 0 ? 1 : t % 8 == 1 ? 3 : 0;
            tick(phase);
            for (int i = 0; i < object_table.count; i++)
                if (!object_table.objects[i].fixed) highest = std::max(highest, object_table.objects[i].position[1]);
            if (level_finished) return t;
        }
        return -1;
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
        if (battle_design(rows[row]) >= 0) continue;
        played++;
        bool hold = g.score_kind == 5;
        for (int level = 0; level < 3; level++) {
            SCOPED_TRACE(std::string(g.id) + " level " + std::to_string(level));
            ASSERT_FALSE(path(row).empty());
            ASSERT_EQ(play_run_file(path(row).c_str(), level), 0);
            EXPECT_GE(play(hold), 0) << "the level never ended";
            EXPECT_TRUE(play_flags[PLAY_FLAG_SUCCESS]);
            EXPECT_EQ(script_halted.load(), 0);
            EXPECT_EQ(result_kind, g.score_kind);
            EXPECT_GE(level_score, g.min_score);
            EXPECT_LE(level_score, g.max_score);
            if (!hold) {
                EXPECT_GT(highest, 2) << "taps make the block jump";
            }
            session_stop_play();
            session_close_game();
        }
    }
    EXPECT_GE(played, 20) << "most rows are tap, beat and hold games";
}

TEST_F(BattleGames, WithoutTheFingerTheScoreIsNoGood) {
    ASSERT_EQ(play_run_file(path(0).c_str(), 0), 0);
    EXPECT_GE(play(false, true), 0);
    EXPECT_EQ(level_score, 0) << "no taps, no points";
    EXPECT_FALSE(play_flags[PLAY_FLAG_SUCCESS]) << "nor a win";
    EXPECT_LT(highest, 1.1f) << "nothing jumps by itself: the block rests on the stage's floor";
    session_stop_play();
    session_close_game();

    // On the beat, taps while the light is off count for nothing.
    int beat_row = 2;
    ASSERT_EQ(play_run_file(path(beat_row).c_str(), 0), 0);
    int hidden = 0;
    for (int t = 0; t < 60 * 60 && !level_finished; t++) {
        tick(t % 60 == 30 ? 1 : t % 60 == 31 ? 3 : 0);
        for (int i = 0; i < object_table.count; i++) hidden += object_table.objects[i].role == 0;  // hidden
    }
    EXPECT_TRUE(level_finished);
    EXPECT_EQ(level_score, 0);
    EXPECT_GT(hidden, 0) << "the light goes out between beats";
    session_stop_play();
    session_close_game();

    int hold_row = 8;
    ASSERT_EQ(battle_games[hold_row].score_kind, 5);
    ASSERT_EQ(play_run_file(path(hold_row).c_str(), 0), 0);
    EXPECT_GE(play(true, false, 120), 0);
    EXPECT_FALSE(play_flags[PLAY_FLAG_SUCCESS]) << "lifting the finger loses";
    EXPECT_NEAR(level_score, 2, 0.05);
    EXPECT_LT(level_score, battle_games[hold_row].min_score);
    session_stop_play();
    session_close_game();

    // A finger never put down holds nothing and wins nothing.
    ASSERT_EQ(play_run_file(path(hold_row).c_str(), 0), 0);
    EXPECT_GE(play(true, true), 0);
    EXPECT_FALSE(play_flags[PLAY_FLAG_SUCCESS]);
    EXPECT_EQ(level_score, 0);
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
