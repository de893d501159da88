/*
 * Tests of the play session: a one-level game ending by Win or Lose after a delay, '!' variables
 * saved in the game's "v" node between plays, results and badges recorded per kind, coins clamped,
 * failed saves reported, and the editor's selection and zoom around a play. Each test builds the
 * level with end_level, saves and reloads it through play(), then drives it with fixture_tick and
 * reads the session's globals. TearDown stops play, closes the game and deletes the file, so each
 * test starts from a closed session.
 */
#include "../runtime/script/script_fixture.h"
#include "../msgbox_text.h"

#include <cerrno>
#include <cjson/cJSON.h>

#include <cstdlib>

#include "engine/shell/ios.h"
#include "world/editor/editor.h"
#include <sys/stat.h>

// A one-level game: a Set Score block (kind from the setting) fed by "score", and a Win or Lose
// block with the given delay, all started every tick; a '!' counter and a '!' truth.
static int end_level(int win_block, int delay, float score, int kind) {
    fixture_catalog();
    int level = fixture_type(32, 1, 8, BLOCK_KIND_LEVEL);
    fixture_place(level, win_block, 0, 0, 0);
    // The delay byte sits in the end block at cell (0,0,0), the cell the Set Score chain wires
    // into below.
    fixture_byte(level, 0, 0, 0, 0, delay);
    fixture_place(level, SB_EFF_SET_SCORE_E, 2, 0, 0);
    fixture_byte(level, 2, 0, 0, 0, kind);
    fixture_place(level, SB_NUMBER_F, 4, 0, 0);
    fixture_number(level, 4, 0, 0, score);
    fixture_wire(level, at(4, 0, 0, SB_NUMBER_F, 0), at(2, 0, 0, SB_EFF_SET_SCORE_E, 1));
    // Set Score's output 3 feeds the end block's input 0, so the end is asked for in the same
    // chain that sets the score.
    fixture_wire(level, at(2, 0, 0, SB_EFF_SET_SCORE_E, 3), at(0, 0, 0, win_block, 0));
    // !count := !count + 1; !seen := true
    fixture_place(level, SB_EF_SET_VAR_E, 6, 0, 0);
    fixture_text(level, 6, 0, 0, "!count");
    fixture_place(level, SB_VAR_Fp, 8, 0, 0);
    fixture_text(level, 8, 0, 0, "!count");
    fixture_place(level, SB_FF_ADD_F, 10, 0, 0);
    fixture_place(level, SB_NUMBER_F, 12, 0, 0);
    fixture_number(level, 12, 0, 0, 1);
    fixture_wire(level, at(8, 0, 0, SB_VAR_Fp, 0), at(10, 0, 0, SB_FF_ADD_F, 0));
    fixture_wire(level, at(12, 0, 0, SB_NUMBER_F, 0), at(10, 0, 0, SB_FF_ADD_F, 1));
    // The sum of !count and 1 goes to the set block's input 1, so every tick adds one to !count.
    fixture_wire(level, at(10, 0, 0, SB_FF_ADD_F, 2), at(6, 0, 0, SB_EF_SET_VAR_E, 1));
    fixture_place(level, SB_ET_SET_VAR_E, 14, 0, 0);
    fixture_text(level, 14, 0, 0, "!seen");
    fixture_place(level, SB_TRUE_T, 16, 0, 0);
    fixture_wire(level, at(16, 0, 0, SB_TRUE_T, 0), at(14, 0, 0, SB_ET_SET_VAR_E, 1));
    return level;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { fixture_documents("session"); }
    void TearDown() override {
        session_stop_play();
        session_close_game();
        // Deletes the file play() wrote; the test that never calls play() leaves path empty.
        remove(path.c_str());
    }
    void play(int win_block, int delay, float score, int kind, int version = GAMEFILE_VERSION) {
        end_level(win_block, delay, score, kind);
        path = fixture_temp_path("session.blorvex");
        fixture_save_and_load(path);
        // Set after loading, so the session treats the game as written by that version;
        // EndDelayTable uses 28 against 31.
        game_file_version = version;
    }
    // Returns the 0-based tick on which level_finished first became set, or -1 if it never does
    // within limit.
    int ticks_until_end(int limit = 200) {
        for (int t = 0; t < limit; t++) {
            fixture_tick();
            if (level_finished) return t;
        }
        return -1;
    }
    std::string path;
};

TEST_F(SessionTest, EndDelayTable) {
    struct Case {
        int delay, version, ticks;
        bool halts;
    } cases[] = {{0, 31, 0, false}, {1, 31, 0, false}, {5, 31, 5, false}, {0, 28, 45, false}, {3, 28, 45, true}};
    for (const Case &c : cases) {
        play(SB_E_WIN_E, c.delay, 10, 2, c.version);
        EXPECT_EQ(ticks_until_end(), c.ticks) << c.delay << " v" << c.version;
        EXPECT_EQ(script_halted.load() != 0, c.halts) << c.delay << " v" << c.version;
        EXPECT_EQ(app_state, 32);
        EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
        EXPECT_EQ(play_flags[PLAY_FLAG_SUCCESS], 1);
        // Stops between cases so the next play() starts from a stopped session.
        session_stop_play();
    }
}

TEST_F(SessionTest, SecondEndRequestChangesNothing) {
    play(SB_E_WIN_E, 5, 10, 2);
    fixture_tick();
    // The first tick already ran the Win with delay 5; this second request leaves success set and
    // the countdown unchanged, so four more ticks end it.
    session_request_end(0, 0);
    EXPECT_EQ(play_flags[PLAY_FLAG_SUCCESS], 1);
    EXPECT_EQ(ticks_until_end(), 4) << "five ticks after the Win ran";
}

TEST_F(SessionTest, ScoreAndSavedVariablesAcrossTwoPlays) {
    play(SB_E_LOSE_E, 0, 50, 2);
    EXPECT_EQ(ticks_until_end(), 0);
    EXPECT_EQ(level_score, 50);
    EXPECT_EQ(result_kind, 2);
    EXPECT_EQ(play_flags[PLAY_FLAG_SUCCESS], 0);
    session_stop_play();
    // After one tick !count was saved as 1 and the truth !seen as 1.
    cJSON *v = db_get_child(session_game_node(0), "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(db_get_number(v, "!count", 0), 1);
    EXPECT_EQ(db_get_number(v, "!seen", 0), 1);
    // Starting again reads the saved values back, so one more tick takes !count from 1 to 2.
    session_start_play();
    EXPECT_EQ(fixture_number_var("!count"), 1) << "loaded at the start of the second play";
    fixture_tick();
    session_stop_play();
    EXPECT_EQ(db_get_number(db_get_child(session_game_node(0), "v"), "!count", 0), 2);
}

TEST_F(SessionTest, SavedZeroRemovesTheEntry) {
    play(SB_E_LOSE_E, 0, 50, 2);
    fixture_tick();
    session_stop_play();
    session_start_play();
    // Each variable's list is read by its own type: the number as float, the truth as uint8_t;
    // zeroing both leaves nothing for the "v" node to hold.
    for (int i = 0; i < script_variable_count; i++)
        if (!strcmp(script_variables[i].name, "!count")) ((float *)script_variables[i].list)[0] = 0;
    for (int i = 0; i < script_variable_count; i++)
        if (!strcmp(script_variables[i].name, "!seen")) ((uint8_t *)script_variables[i].list)[0] = 0;
    session_stop_play();
    EXPECT_EQ(db_get_child(session_game_node(0), "v"), nullptr) << "an empty \"v\" is removed";
}

struct RecordCase {
    int kind;       // result_kind set by the level (255 none)
    int state;      // stored state before
    float best;     // stored best before
    // success and value are handed to session_record_result; new_state, new_best and done are what
    // level_list[0] must hold afterwards.
    int success;
    float value;
    int new_state;
    float new_best;
    int done;
};

TEST_F(SessionTest, RecordResultPerKind) {
    RecordCase cases[] = {
        {2, 0, -1, 0, 50, 2, 50, 1},        // failing a kind-2 level still records
        {2, 2, 80, 1, 50, 2, 80, 1},        // a lower score keeps the best
        {3, 0, -1, 0, 40, 3, -1, 0},        // failing a kind-3 level: state only
        {3, 3, 40, 1, 30, 3, 30, 1},        // a smaller value wins
        {4, 4, 12, 1, 20, 4, 12, 1},        // a slower time keeps the best
        {5, 5, 10, 0, 20, 5, 20, 1},        // longest survival, win or not
        {2, 2, 120, 1, -5, 1, -1, 1},       // a negative score: completed without a value
        {255, 0, -1, 1, NAN, 1, -1, 1},     // kind from the level's state: 0 completes on success
        {0, 0, -1, 1, NAN, 1, -1, 1},
        {1, 2, 30, 1, 99, 2, 30, 1},        // keep: nothing changes
        {2, 2, 30, 1, NAN, 2, 30, 1},       // NaN never replaces the best
    };
    // Delay 255 keeps the Win from ending the level; the test calls session_record_result itself.
    play(SB_E_WIN_E, 255, 0, 2);
    // Adds the loaded game to the library and selects it, giving the recorded results a game_table
    // entry.
    selected_game = library_add_entry(GAME_KIND_CREATED, game_file_name);
    level_count = 2;
    current_level = 0;
    for (const RecordCase &c : cases) {
        level_list[0].result_state = (uint8_t)c.state;
        level_list[0].best = c.best;
        // Level 1 is reset to 0 before each case, so each case starts with that level unfinished.
        level_list[1].result_state = 0;
        result_kind = (uint8_t)c.kind;
        session_record_result(c.success, c.value);
        EXPECT_EQ(level_list[0].result_state, c.new_state) << c.kind << " " << c.value;
        EXPECT_EQ(level_list[0].best, c.new_best) << c.kind << " " << c.value;
        EXPECT_EQ(level_list[0].completed, c.done) << c.kind << " " << c.value;
    }
    cJSON *s = db_get_child(session_game_node(0), "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(db_get_number(s, "0", 0), -1) << "the last change: completed without a value";
}

TEST_F(SessionTest, BadgeSumsTimesWhenAllLevelsDone) {
    play(SB_E_WIN_E, 255, 0, 2);
    selected_game = library_add_entry(GAME_KIND_CREATED, game_file_name);
    level_count = 2;
    level_list[0].result_state = 4;
    level_list[0].best = 12.4f;
    level_list[1].result_state = 0;
    level_list[1].best = -1;
    current_level = 1;
    result_kind = 4;
    // Level 0 already holds a time of 12.4; finishing level 1 in 30.6 completes both, and the
    // badge sums them: 12.4 + 30.6 = 43.
    session_record_result(1, 30.6f);
    EXPECT_EQ(game_table[selected_game].badge_kind, 3);
    EXPECT_EQ(game_table[selected_game].badge_value, 43);
}

TEST_F(SessionTest, LevelBeyondTheGameOpensTheFallback) {
    end_level(SB_E_WIN_E, 0, 0, 2);
    path = fixture_temp_path("fallback.blorvex");
    ASSERT_GT(gamefile_save_editor(path.c_str()), 0);
    // Frees every type from the top id down to FIRST_OWN_BLOCK_ID, so the load below has to
    // rebuild them from the file.
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
    // Level 7 of a one-level game still loads (0) but opens SB_FOLDER_UNKNOWN; a missing file
    // returns 2.
    ASSERT_EQ(session_load_game(path.c_str(), 7), 0);
    EXPECT_EQ(edit_level_id, SB_FOLDER_UNKNOWN);
    EXPECT_EQ(session_load_game((path + ".missing").c_str(), 0), 2);
}

TEST_F(SessionTest, CoinsClampAtZero) {
    play(SB_E_WIN_E, 255, 0, 2);
    session_add_coins(5, 0);
    EXPECT_EQ(game_coins, 5);
    // Adding -2147483647 to 5 stops at 0 instead of going negative.
    session_add_coins(-2147483647, 0);
    EXPECT_EQ(game_coins, 0);
    session_set_coins(3);
    EXPECT_EQ(level_coins, 3);
    EXPECT_EQ(coins_pulse, 0.75f);
}

TEST_F(SessionTest, FailedSaveOfTheGameIsReportedAndRetried) {
    play(SB_E_WIN_E, 255, 0, 2);
    session_stop_play();
    // A folder in the way of the game file: the write cannot replace it.
    ASSERT_EQ(remove(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    // A folder with something inside it cannot be replaced by the saved file, so the write fails
    // with EISDIR.
    ASSERT_EQ(mkdir((path + "/x").c_str(), 0777), 0);
    msgbox_hide();
    game_file_changed = 1;
    session_commit();
    EXPECT_EQ(msgbox_type, 1);
    const std::string expected = "Failed to save the game! A folder is in the way: " + path + ". Your edits stay open here.";
    EXPECT_EQ(msgbox_unwrapped(expected), expected);
    EXPECT_EQ(game_file_changed, 1);
    EXPECT_EQ(session_save_failure.error, EISDIR);  // for the leave, which keeps a copy or asks

    // With the folder gone the retried commit writes the file, closes no box and clears
    // game_file_changed.
    ASSERT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
    msgbox_hide();
    session_commit();
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(game_file_changed, 0);
    uint8_t error = 9;
    // The rewritten file reads back as a game.
    GameFile *f = gamefile_read(path.c_str(), &error);
    EXPECT_NE(f, nullptr);
    gamefile_free(f);
}

// Play starts without a selection, and closing the game drops the selection that pointed into its
// own types; an edited game also leaves no undo steps behind.
TEST_F(SessionTest, StartClearsAndCloseDropsTheSelection) {
    play(SB_E_WIN_E, 255, 0, 2);
    session_stop_play();
    editor_set_selection_target(edit_level_id);
    // Selects cell 0 of the level so the start of play has a selection to clear.
    editor_select_cell(edit_level_id, 0);
    ASSERT_EQ(editor_selection.count, 1);
    session_start_play();
    EXPECT_EQ(editor_selection.count, 0);
    session_stop_play();
    editor_select_cell(edit_level_id, 0);
    play_flags[PLAY_FLAG_FROM_EDITOR] = 1;
    // An undo step made as if from the editor, which closing the game must drop with the
    // selection.
    editor_undo_push();
    ASSERT_TRUE(editor_can_undo());
    session_close_game();
    play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
    EXPECT_EQ(editor_selection.target_type, -1);
    EXPECT_EQ(editor_selection.count, 0);
    EXPECT_FALSE(editor_can_undo());
}

// A test play started while a block is open for editing inside runs on the level, and stopping
// it opens the block again.
TEST_F(SessionTest, PlayFromAnOpenedBlockReturnsIntoIt) {
    play(SB_E_WIN_E, 255, 0, 2);
    session_stop_play();
    int custom = fixture_type(2, 1, 2, BLOCK_KIND_NORMAL);
    const BlockType *l = &block_types[edit_level_id];
    int cell = -1;
    // Scans the level's grid from its last cell down for an empty one (value 0) to hold the custom
    // block.
    for (int i = l->grid_size[0] * l->grid_size[1] * l->grid_size[2] - 1; i >= 0 && cell < 0; i--)
        if (!l->grid[i]) cell = i;
    ASSERT_GE(cell, 0);
    block_types[edit_level_id].grid[cell] = (uint16_t)custom;
    play_flags[PLAY_FLAG_FROM_EDITOR] = 1;
    // Relinks after the grid was written directly, before zooming into the new block.
    editor_relink();
    editor_zoom_into(cell, 1);
    ASSERT_EQ(editor_zoom.type_id, custom);

    session_start_play();
    // While playing, play_zoom_cell keeps the opened cell and the editor's zoom is cleared;
    // stopping reopens it and sets play_zoom_cell back to -1.
    EXPECT_EQ(play_zoom_cell, cell);
    EXPECT_EQ(editor_zoom.block, nullptr) << "play runs on the level";
    fixture_tick();
    session_stop_play();
    EXPECT_EQ(editor_zoom.type_id, custom) << "the stop opens the block again";
    EXPECT_EQ(editor_zoom.cell, cell);
    EXPECT_EQ(play_zoom_cell, -1);
    editor_zoom_reset();
    play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
}
