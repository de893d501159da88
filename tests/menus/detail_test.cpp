// The game detail: opening, the play row and toolbar by file state and kind, statistics, levels,
// the actions and replies, the dialogs and their waits.
#include "detail_fixture.h"

#include <sys/stat.h>

#include <cstring>

#include "../file_faults.h"
#include "../measured_font.h"
#include "../msgbox_text.h"
#include "engine/render/font.h"
#include "engine/render/thumb.h"
#include "engine/app_tick.h"
#include "engine/keyboard.h"
#include "menus/menu_account.h"
#include "menus/quest.h"
#include "menus/worldmap.h"
#include "online/moderation.h"
#include "world/object.h"

static std::vector<int> ids(std::initializer_list<int> list) { return std::vector<int>(list); }

TEST_F(DetailTest, FileStatesDecideThePlayRowAndToolbar) {
    int g = created("A0000000000000C1", 2);
    game_table[g].file_state = 3;  // made by a newer version
    open(g);
    EXPECT_EQ(play_row(), ids({}));
    EXPECT_EQ(toolbar(), ids({DB_BACK}));
    EXPECT_EQ(msgbox_type, 1);
    msgbox_hide();
    menu_close_game_detail(1);

    std::string path = library_game_path(GAME_KIND_CREATED, "A0000000000000C1");
    ASSERT_EQ(util_write_file(path.c_str(), "not a game", 10), 1);
    game_table[g].file_state = 2;
    open(g);
    EXPECT_EQ(game_table[g].file_state, 4);
    EXPECT_EQ(play_row(), ids({DB_RELOAD}));
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_REMOVE, DB_BUG}));
}

// An own game's file that cannot be read (no permission, a folder in its place) is not damaged:
// the detail says so and offers Reload, never Remove, and the game opens once it reads again.
TEST_F(DetailTest, AnOwnGameThatCannotBeReadIsOfferedReloadNotRemove) {
    struct Case {
        const char *id;
        bool folder;
        int state;  // as the box's picture left it
        const char *reason;
    } cases[] = {
        {"A0000000000000CA", false, 2, "no permission to read it"},
        {"A0000000000000CB", true, 5, "a folder is in its place"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        int g = created(c.id, 2);
        std::string path = library_game_path(GAME_KIND_CREATED, c.id);
        size_t length = 0;
        uint8_t *bytes = util_read_file(path.c_str(), &length);
        ASSERT_NE(bytes, nullptr);
        if (c.folder) {
            ASSERT_EQ(rename(path.c_str(), (path + ".kept").c_str()), 0);
            ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
        } else {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        msgbox_hide();
        game_table[g].file_state = (uint8_t)c.state;
        {
            NoPermissionOverride as_a_player;
            open(g);
        }
        EXPECT_EQ(game_table[g].file_state, 5);
        EXPECT_EQ(play_row(), ids({DB_RELOAD}));
        EXPECT_EQ(toolbar(), ids({DB_BACK}));
        EXPECT_EQ(msgbox_type, 1);
        std::string expected = std::string("The game's file could not be read: ") + c.reason + ". Tap Reload to try again.";
        EXPECT_EQ(msgbox_unwrapped(expected), expected);

        // Read again, as it was: its levels are there and it may be edited.
        if (c.folder) {
            ASSERT_EQ(rmdir(path.c_str()), 0);
            ASSERT_EQ(rename((path + ".kept").c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        }
        press(DB_RELOAD);
        EXPECT_EQ(game_table[g].file_state, 2);
        EXPECT_EQ(level_count, 2);
        EXPECT_EQ(msgbox_type, 0) << msgbox_text;
        EXPECT_EQ(play_row(), ids({DB_EDIT}));
        size_t after = 0;
        uint8_t *kept = util_read_file(path.c_str(), &after);
        EXPECT_TRUE(kept && after == length && !memcmp(kept, bytes, length)) << "the game's file changed";
        free(kept);
        free(bytes);
        menu_close_game_detail(1);
    }
}

// An own game whose file is gone (removed, or a link in its place that leads nowhere) says so on its
// detail and offers Reload and Remove, where it opened bare and silent with a Copy and a Share that
// did nothing; Reload opens it once its file is back. Its box may have found it missing first.
TEST_F(DetailTest, AnOwnGameWhoseFileIsGoneSaysSoAndOffersRemove) {
    struct Case {
        const char *id;
        bool link;
        int state;  // as the start (0) or the box's picture (4) left it
    } cases[] = {
        {"A0000000000000E1", false, 0},
        {"A0000000000000E2", false, 4},
        {"A0000000000000E3", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        int g = created(c.id, 2);
        std::string path = library_game_path(GAME_KIND_CREATED, c.id);
        ASSERT_EQ(rename(path.c_str(), (path + ".kept").c_str()), 0);
        if (c.link) ASSERT_EQ(symlink((docs + "/nowhere/" + c.id).c_str(), path.c_str()), 0);
        msgbox_hide();
        game_table[g].file_state = (uint8_t)c.state;
        open(g);
        EXPECT_EQ(game_table[g].file_state, 4);
        EXPECT_EQ(level_count, 0);
        EXPECT_EQ(play_row(), ids({DB_RELOAD}));
        EXPECT_EQ(toolbar(), ids({DB_BACK, DB_REMOVE})) << "a missing file leaves no bug to report";
        EXPECT_EQ(msgbox_type, 1);
        std::string expected = std::string("The game's file could not be read: ") +
                               (c.link ? "a link in its place leads to nothing" : "the file is missing") +
                               ". Tap Reload to try again.";
        EXPECT_EQ(msgbox_unwrapped(expected), expected);
        press(DB_RELOAD);
        EXPECT_EQ(msgbox_unwrapped(expected), expected) << "still missing";

        // Back in its place, it opens with its levels.
        if (c.link) ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(rename((path + ".kept").c_str(), path.c_str()), 0);
        press(DB_RELOAD);
        EXPECT_EQ(game_table[g].file_state, 2);
        EXPECT_EQ(level_count, 2);
        EXPECT_EQ(msgbox_type, 0) << msgbox_text;
        EXPECT_EQ(play_row(), ids({DB_EDIT}));
        menu_close_game_detail(1);
    }
}

TEST_F(DetailTest, ACreatedGameWithoutLevelsShowsOnlyNewLevel) {
    int g = created("A0000000000000C2", 0);
    open(g);
    EXPECT_EQ(level_count, 0);
    EXPECT_EQ(play_row(), ids({}));
    EXPECT_EQ(buttons[DB_NEW_LEVEL].state, 3);
    // Copy, Publish and Share are there but inert.
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_COPY, DB_PUBLISH, DB_REMOVE, DB_SHARE}));
    for (int id : {DB_COPY, DB_PUBLISH, DB_SHARE}) EXPECT_EQ(buttons[id].state, 1) << id;

    press(DB_NEW_LEVEL);
    EXPECT_EQ(level_count, 1);
    EXPECT_STREQ(level_list[0].name, "New Level");
    run(40);
    EXPECT_EQ(current_level, 0);
    EXPECT_EQ(play_row(), ids({DB_EDIT, DB_PLAY}));
}

// A New Level whose file cannot be written says what happened; only a game at its level limit
// says there is no room.
TEST_F(DetailTest, ANewLevelThatCannotBeWrittenSaysWhy) {
    int g = created("A0000000000000C9", 1);
    open(g);
    std::string path = library_game_path(GAME_KIND_CREATED, "A0000000000000C9");
    char name[1024];
    for (int n = 1; n <= UTIL_TEMPORARY_NAMES; n++) {  // folders at every name the new file may be written
        ASSERT_EQ(util_temporary_name(name, sizeof name, path.c_str(), n), 1);
        ASSERT_EQ(mkdir(name, 0777), 0);
        ASSERT_EQ(mkdir((std::string(name) + "/x").c_str(), 0777), 0);
    }
    msgbox_hide();
    press(DB_NEW_LEVEL);
    EXPECT_EQ(level_count, 1);
    EXPECT_EQ(msgbox_text, "Failed to add a level! A folder is in the way: " + path + ".tmp.");
    msgbox_hide();
    ASSERT_EQ(system(("rm -rf '" + path + ".tmp'*").c_str()), 0);
    press(DB_NEW_LEVEL);
    EXPECT_EQ(level_count, 2);
    EXPECT_EQ(msgbox_type, 0) << msgbox_text;

    level_count = LEVEL_LIST_CAPACITY;
    EXPECT_EQ(menu_add_level(g, 0, 1), -1);
    EXPECT_STREQ(msgbox_text, "No room to add another level!");
}

// A new game whose file cannot be written says why, and lists nothing.
TEST_F(DetailTest, ANewGameThatCannotBeWrittenSaysWhy) {
    std::string folder = ios_documents_path("created");
    int count = game_count;
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    {
        NoPermissionOverride as_a_player;
        menu_new_game();
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const std::string expected = "Could not create the game file! No permission to write there.";
    EXPECT_EQ(msgbox_unwrapped(expected), expected);
    EXPECT_EQ(game_count, count);
}

TEST_F(DetailTest, StatisticsAreFetchedAtMostOnceAnHour) {
    int g = downloaded(9, "A0000000000000D1", 1);
    sign_in_kind = 2;
    game_table[g].file_state = 2;
    struct Case {
        int age;
        int pending;
    } cases[] = {{3599, 0}, {3601, 1}};
    for (const Case &c : cases) {
        game_table[g].stats_time = (int)frame_time - c.age;
        play_count_pending = 9;
        open(g);
        EXPECT_EQ(play_count_pending, c.pending) << c.age;
        menu_close_game_detail(1);
    }
    game_table[g].plays = 1234567;
    game_table[g].likes = -1;
    open(g);
    EXPECT_STREQ(game_stats_text, "1,234,567 Plays\n... Likes");
}

TEST_F(DetailTest, StoredResultsMarkLevelsDone) {
    int g = created("A0000000000000C3", 3);
    cJSON *node = db_get_or_add_object(db_nodes.gb, "A0000000000000C3");
    cJSON *s = db_get_or_add_object(node, "s");
    db_set_number(s, "0", 12);
    db_set_number(s, "2", -1);
    db_set_number(db_get_or_add_object(node, "sn"), "1", 7);
    open(g);
    ASSERT_EQ(level_count, 3);
    EXPECT_TRUE(level_list[0].completed);
    EXPECT_EQ(level_list[0].result_state, 1);  // kind 0 counts as done and becomes 1
    EXPECT_EQ(level_list[0].best, 12);
    EXPECT_FALSE(level_list[1].completed);
    EXPECT_EQ(level_list[1].today_best, 7);
}

TEST_F(DetailTest, TheFirstStartOfADayClearsTodaysBests) {
    int g = created("A0000000000000C4", 2);
    cJSON *node = db_get_or_add_object(db_nodes.gb, "A0000000000000C4");
    db_set_number(db_get_or_add_object(node, "sn"), "0", 5);
    struct Case {
        double last_opened;
        float today_best;
    } cases[] = {{1700000000 - 60, 5}, {1700000000 - 3 * 86400, -1}};
    for (const Case &c : cases) {
        db_set_number(node, "o", c.last_opened);
        open(g);
        ASSERT_EQ(level_list[0].today_best, 5);
        current_level = 0;
        menu_start_level();
        EXPECT_EQ(level_list[0].today_best, c.today_best) << c.last_opened;
        session_stop_play();
        session_close_game();
        selected_game = -1;
        app_state = APP_STATE_MENU;
        if (c.today_best < 0) break;
    }
}

TEST_F(DetailTest, AStartPlaysTheLevelAndTheReturnComesBackToTheDetail) {
    int g = created("A0000000000000C5", 2);
    open(g);
    press(DB_PLAY);  // nothing selected, nothing done: level 0
    EXPECT_EQ(app_state, APP_STATE_ZOOM_LEVEL);
    for (int i = 0; i < 100 && app_state != APP_STATE_EDITOR_IDLE; i++) tick();
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(current_level, 0);
    EXPECT_EQ(playing, 1);
    session_stop_play();
    session_close_game();

    menu_return_from_play(0);
    EXPECT_EQ(app_state, APP_STATE_RETURN_ZOOM);
    run(40);
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(selected_game, g);
    EXPECT_EQ(current_level, 0);

    // The next-level path starts level 1 at once, without the zoom back.
    press(DB_PLAY);  // the selected level starts again
    for (int i = 0; i < 100 && app_state != APP_STATE_EDITOR_IDLE; i++) tick();
    ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    session_stop_play();
    session_close_game();
    menu_return_from_play(1);
    EXPECT_EQ(current_level, 1);
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(playing, 1);
    session_stop_play();
    session_close_game();
}

// A message shown on the detail as its level starts: tapped during the zoom it goes there, and
// untapped it goes with the detail, leaving no message set that the level never shows.
TEST_F(DetailTest, TheDetailsMessageGoesByATapDuringTheZoomOrWithTheDetail) {
    int g = created("A0000000000000C6", 1);
    for (bool tapped : {true, false}) {
        open(g);
        press(DB_PLAY);
        for (int i = 0; i < 100 && app_state != APP_STATE_LEVEL_START; i++) tick();
        ASSERT_EQ(app_state, APP_STATE_LEVEL_START);
        msgbox_show(1, "Saved elsewhere.");
        if (tapped) {
            touch_released = 1;
            touched_button = BUTTON_MESSAGE_BOX;
            tick();
            touch_released = 0;
            touched_button = -1;
            EXPECT_EQ(msgbox_type, 0) << "the tap on the message during the zoom";
            EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 0);
        }
        for (int i = 0; i < 100 && app_state != APP_STATE_EDITOR_IDLE; i++) tick();
        ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        EXPECT_EQ(msgbox_type, 0) << "tapped " << tapped;
        session_stop_play();
        session_close_game();
        selected_game = -1;
        app_state = APP_STATE_MENU;
    }
}

// A message shown over a game opened from the detail (a counter's tip over its menu) as the
// player leaves by "Menu", from the editor or from a played level: it goes with the game, leaving
// no message set under a hidden box, which the detail never shows and which a later message
// would wait behind.
TEST_F(DetailTest, AMessageOverTheEditorOrALevelGoesWhenItIsLeft) {
    int g = created("A0000000000000C7", 2);
    for (int button : {DB_EDIT, DB_PLAY}) {
        SCOPED_TRACE(button == DB_EDIT ? "the editor" : "a played level");
        open(g);
        menu_select_level(0, 0, 0);
        run(40);
        press(button);
        for (int i = 0; i < 100 && app_state != APP_STATE_EDITOR_IDLE; i++) tick();
        ASSERT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        ASSERT_EQ(playing, button == DB_PLAY);
        msgbox_show(7, "Play games in Battle to earn crowns!");
        ASSERT_NE(buttons[BUTTON_MESSAGE_BOX].state, 0);
        app_state = APP_STATE_LEAVE_LEVEL;
        overlay_clear(0);
        AppStateHandler leave = app_state_handler(APP_STATE_LEAVE_LEVEL);
        ASSERT_NE(leave, nullptr);
        leave();
        ASSERT_NE(app_state, APP_STATE_LEAVE_LEVEL) << "the game was left";
        EXPECT_EQ(msgbox_type, 0);
        EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 0);
        // The next message shows at once.
        msgbox_show_next(1, "Saved.");
        EXPECT_NE(buttons[BUTTON_MESSAGE_BOX].state, 0);
        EXPECT_STREQ(msgbox_text, "Saved.");
        msgbox_hide();
        run(60);
        selected_game = -1;
        app_state = APP_STATE_MENU;
    }
}

TEST_F(DetailTest, NewIdsAreDeterministicUnderASeedAndNeverClash) {
    char a[17], b[17];
    util_seed_random(42);
    menu_new_game_id(a);
    util_seed_random(42);
    menu_new_game_id(b);
    EXPECT_EQ(strlen(a), 16u);
    EXPECT_STREQ(a, b);
    for (const char *p = a; *p; p++) EXPECT_TRUE(isdigit(*p) || (*p >= 'A' && *p <= 'F')) << a;
    // The id the seed gives is taken: the draw goes on to the next one.
    library_add_entry(9, a);
    util_seed_random(42);
    menu_new_game_id(b);
    EXPECT_STRNE(a, b);
    EXPECT_FALSE(menu_game_id_taken(b));
}

TEST_F(DetailTest, MovingLevelZeroDropsTheThumbnailAndMovesTheResults) {
    int g = created("A0000000000000C6", 5);
    std::string thumb = std::string(library_game_path(GAME_KIND_CREATED, "A0000000000000C6")) + ".webp";
    cJSON *node = db_get_or_add_object(db_nodes.gb, "A0000000000000C6");
    db_set_number(db_get_or_add_object(node, "s"), "3", 9);
    open(g);
    ASSERT_EQ(util_write_file(thumb.c_str(), "PIC", 3), 1);
    current_level = 3;
    menu_move_level(g, 3, 1);
    EXPECT_EQ(current_level, 4);  // the selection follows
    EXPECT_TRUE(util_file_exists(thumb.c_str()));
    EXPECT_EQ(db_get_number(db_get_child(node, "s"), "4", -1), 9);
    EXPECT_EQ(level_list[4].best, 9);
    current_level = 0;
    menu_move_level(g, 0, 1);
    EXPECT_FALSE(util_file_exists(thumb.c_str()));
}

TEST_F(DetailTest, RemovingTheLastLevelSelectsNone) {
    int g = created("A0000000000000C7", 2);
    open(g);
    std::string path = library_game_path(GAME_KIND_CREATED, "A0000000000000C7");
    for (int remaining = 1; remaining >= 0; remaining--) {
        current_level = level_count - 1;
        press(DB_REMOVE);
        EXPECT_EQ(app_state, APP_STATE_REMOVE_CONFIRM);
        EXPECT_STREQ(buttons[MB_DIALOG_TEXT].label, "Remove level?");
        touched_button = BUTTON_OK;
        touch_released = 1;
        menu_tick_remove_confirm();
        touch_released = 0;
        run(40);
        EXPECT_EQ(level_count, remaining);
        EXPECT_EQ(current_level, remaining - 1);
    }
    // The file agrees.
    EXPECT_EQ(gamefile_read_summary(path.c_str(), g), GAMEFILE_OK);
    EXPECT_EQ(level_count, 0);
}

TEST_F(DetailTest, LikingTwiceWithdrawsTheLike) {
    int g = marked("A0000000000000D2", 0, 0);
    game_table[g].likes = 10;
    open(g);
    // Its file protects nothing, so it may be edited (as a copy) too.
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_SAVE, DB_LIKE, DB_DISLIKE, DB_EDIT, DB_SHARE}));
    // The like waits for the ledger's reply (the cloud answers a second like with a withdrawal).
    for (int expected_mark : {1, 0}) {
        press(DB_LIKE);
        EXPECT_EQ(app_state, APP_STATE_VOTE_WAIT);
        menu_on_vote_reply("A0000000000000D2", "up", 1 - expected_mark);
        EXPECT_EQ(game_table[g].voted_up, expected_mark);
        EXPECT_EQ(game_table[g].likes, expected_mark ? 11 : 10);
        EXPECT_EQ(app_state, APP_STATE_GAME);
        menu_detail_relayout();
    }
    // Voting down hides Like and shows Report.
    press(DB_DISLIKE);
    menu_on_vote_reply("A0000000000000D2", "down", 0);
    game_table[g].reported = 0;
    menu_detail_relayout();
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_SAVE, DB_DISLIKE, DB_REPORT, DB_EDIT, DB_SHARE}));
}

// A ledger an earlier build left holding both a like and a dislike offers both, each given, so
// the player can take either back; a mark given takes the other back, as the store does.
TEST_F(DetailTest, BothMarksGivenAreOfferedToBeTakenBack) {
    int g = marked("A0000000000000D3", 1, 1);
    game_table[g].reported = 0;
    open(g);
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_SAVE, DB_LIKE, DB_DISLIKE, DB_REPORT, DB_EDIT, DB_SHARE}));
    press(DB_LIKE);  // taken back
    menu_on_vote_reply("A0000000000000D3", "up", 1);
    menu_detail_relayout();
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_SAVE, DB_DISLIKE, DB_REPORT, DB_EDIT, DB_SHARE}));
    // A like given over a dislike the menu still held takes the dislike back.
    game_table[g].voted_up = 0;
    menu_on_vote_reply("A0000000000000D3", "up", 0);
    EXPECT_EQ(game_table[g].voted_down, 0);
    menu_detail_relayout();
    EXPECT_EQ(toolbar(), ids({DB_BACK, DB_SAVE, DB_LIKE, DB_EDIT, DB_SHARE}));
}

TEST_F(DetailTest, AReportRemovesOnlyTheDownloadedCopies) {
    const char *id = "A0000000000000E5";
    int own = created(id, 1);
    int copy = downloaded(9, id, 1);
    int other = downloaded(21, id, 1);
    int bystander = downloaded(9, "A0000000000000E6", 1);
    (void)own, (void)other, (void)bystander;
    std::string own_path = library_game_path(GAME_KIND_CREATED, id), cached = library_game_path(9, id);
    // The vote reply names the game by the reported entry's own id, which the removal moves.
    menu_set_reported(game_table[copy].id, 0);
    EXPECT_GE(library_find_entry(9, -1, "A0000000000000E6"), 0) << "another game stays";
    EXPECT_EQ(db_get_child(db_nodes.gc, "A0000000000000E6"), nullptr) << "and is not hidden";
    EXPECT_EQ(library_find_entry(9, -1, id), -1);
    EXPECT_EQ(library_find_entry(21, -1, id), -1);
    EXPECT_GE(library_find_entry(GAME_KIND_CREATED, -1, id), 0);
    EXPECT_TRUE(util_file_exists(own_path.c_str()));
    EXPECT_FALSE(util_file_exists(cached.c_str()));
    EXPECT_EQ(db_get_number(db_get_child(db_nodes.gc, id), "r", 0), 1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
}

// Opening a quest game on the map sends the walker to that game's own box, the third of its
// world here, not to the box whose library row matches the world's number.
TEST_F(DetailTest, OpeningAQuestGameSendsTheWalkerToItsBox) {
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    const char *ids[3] = {"5D01F6F45B7C4B73", "5D01F70D3373F2DD", "5D03E972F47AE146"};
    int rows[3];
    for (int k = 0; k < 3; k++) {
        rows[k] = library_add_entry(GAME_KIND_QUEST, ids[k]);
        game_table[rows[k]].world = 1;
        game_table[rows[k]].price = 1;  // a game, not a chest
        game_table[rows[k]].file_state = 2;
    }
    unlocked_world = 1;
    current_tab = MENU_TAB_QUEST;
    // The map's pieces and boxes are new scene objects: the scene is put back afterwards.
    std::vector<ObjectInstance> scene(menu_objects, menu_objects + MENU_SCENE_CAPACITY);
    int objects = menu_object_count;
    worldmap_build_geometry();
    worldmap_layout();
    open(rows[2]);
    EXPECT_FLOAT_EQ(world_walker.target_z, worldmap_box_z(rows[2]));
    EXPECT_NE(worldmap_box_z(rows[2]), worldmap_box_z(rows[1]));
    menu_close_game_detail(1);
    unlocked_world = 0;
    worldmap_reset();
    std::copy(scene.begin(), scene.end(), menu_objects);
    menu_object_count = objects;
}

TEST_F(DetailTest, AChestCanGiveZeroStars) {
    int g = library_add_entry(GAME_KIND_QUEST, "A0000000000000Q1");
    game_table[g].world = 0;
    game_table[g].price = 0;
    game_table[g].unseen = 1;
    unlocked_world = 0;
    stars = 4;
    menu_open_game(g, 1);
    ASSERT_EQ(app_state, APP_STATE_CHEST);
    EXPECT_EQ(game_table[g].unseen, 0);
    run(40);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_STREQ(msgbox_text, "You found a chest with 0\x1a!");
    EXPECT_EQ(selected_game, -1);
    // Opened once: a second tap opens nothing.
    msgbox_hide();
    menu_open_game(g, 1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 0);
}

TEST_F(DetailTest, ABridgeRepairWithoutAPriceNeedsNoServer) {
    firebase_start(nullptr);  // no cloud at all
    gems = -1;
    int world = unlocked_world;
    menu_pay_bridge_repair(0);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(unlocked_world, world + 1);
    // With a price and no cloud nothing is taken and nothing unlocked.
    gems = 100;
    menu_pay_bridge_repair(30);
    EXPECT_EQ(gems, 100);
    EXPECT_NE(msgbox_type, 0);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(unlocked_world, world + 1);
}

TEST_F(DetailTest, TheSecondSkipPressPays) {
    int g = library_add_entry(GAME_KIND_FIGHT, "A0000000000000F1");
    current_battle_slot = 0;
    battle_slots[0].game = g;
    battle_slots[0].tries = 2;
    snprintf(battle_slots[0].price_text, sizeof battle_slots[0].price_text, "25");
    selected_game = g;
    app_state = APP_STATE_GAME;
    buttons[DB_SKIP].colour = 6;
    gems = 0;  // the payment itself is refused: it shows what is missing
    menu_skip_battle();
    EXPECT_EQ(buttons[DB_SKIP].colour, 26);
    EXPECT_STREQ(buttons[DB_SKIP].label, "25");
    EXPECT_EQ(msgbox_type, 0);
    menu_skip_battle();
    EXPECT_EQ(msgbox_type, 7);
}

// Publish while signed out sends the player to the You tab's Sign In: the column comes to rest
// with Sign In whole between the message and the tab bar, where it can be seen and tapped, at a
// phone's, a window's and a short landscape size. It rested under the tab bar, faded out.
TEST_F(DetailTest, PublishSignedOutRestsOnSignInInView) {
    struct Size {
        int w, h, large;
    } sizes[] = {{400, 700, 0}, {1000, 700, 1}, {568, 320, 0}, {1280, 720, 1}};
    float saved[3] = {screen_width, screen_height, screen_aspect};
    int g = created("A0000000000000CF", 1);
    sign_in_kind = 2;  // signed out, the store at hand: Create User and Sign In show
    for (const Size &z : sizes) {
        std::string where = std::to_string(z.w) + "x" + std::to_string(z.h);
        screen_width = (float)z.w, screen_height = (float)z.h;
        screen_aspect = (float)std::max(z.w, z.h) / std::min(z.w, z.h);
        landscape = z.w > z.h;
        ui_layout.large_screen = (uint8_t)z.large;
        ui_layout.margin_top = ui_layout.margin_bottom = z.large ? 40 : 10;  // as the game sets them
        menu_on_resize();
        current_tab = MENU_TAB_BUILD;
        scroll_set_value(tab_scroll_views[MENU_TAB_YOU], 0, 0);
        open(g);
        press(DB_PUBLISH);
        ASSERT_EQ(current_tab, MENU_TAB_YOU) << where;
        ASSERT_NE(buttons[MB_SIGN_IN].state, 0) << where;
        int column = tab_scroll_views[MENU_TAB_YOU];
        float ppu = screen_height / menu_view_height;
        float origin = ppu * (0.5f * menu_view_height + scroll_resting_value(column));
        float top = origin + buttons[MB_SIGN_IN].rect[1], bottom = origin + buttons[MB_SIGN_IN].rect[3];
        EXPECT_GE(top, std::max(menu_content_top(), menu_message_bottom())) << where << ": under the message";
        EXPECT_LE(bottom, menu_content_bottom()) << where << ": under the tab bar";
        msgbox_hide();
        app_state = APP_STATE_MENU;
    }
    screen_width = saved[0], screen_height = saved[1], screen_aspect = saved[2];
    ui_layout.large_screen = 0;
    ui_layout.margin_top = ui_layout.margin_bottom = 0;
    landscape = 0;
    menu_on_resize();
}

TEST_F(DetailTest, PublishOptionsSetAndClearTheEditTag) {
    int g = created("A0000000000000C8", 1);
    open(g);
    game_table[g].protection = 3;
    review_status = 0;
    menu_show_review_status();
    EXPECT_EQ(app_state, APP_STATE_PUBLISH);
    EXPECT_STREQ(buttons[DB_PUBLISH_GO].label, "Publish");
    EXPECT_EQ(publish_price, 2);
    struct Case {
        int button, tag, option;
    } cases[] = {{DB_OPTION_LEVELS, 1, 2}, {DB_OPTION_NONE, 0, 1}, {DB_OPTION_ALL, 1, 3}};
    for (const Case &c : cases) {
        touched_button = c.button;
        touch_released = 1;
        menu_tick_publish_dialog();
        EXPECT_EQ(game_table[g].tags[6], c.tag) << c.button;
        EXPECT_EQ(publish_option, c.option);
        EXPECT_EQ(buttons[c.button].colour, 27);
    }
    touch_released = 0;
    // A game with protected parts offers only "None".
    game_table[g].protection = 2;
    menu_layout_publish_dialog();
    EXPECT_EQ(buttons[DB_OPTION_LEVELS].state, 1);
    EXPECT_EQ(buttons[DB_OPTION_ALL].state, 1);
}

TEST_F(DetailTest, PublishSuccessSetsThePriceAndSaysSubmitted) {
    int g = created("A0000000000000C9", 1);
    open(g);
    game_table[g].price = 0;
    publish_price = 2;
    moderation_begin_publish(&game_table[g], 0, 0);
    app_state = APP_STATE_PUBLISH_WAIT;
    menu_on_publish_done("A0000000000000C9");
    EXPECT_EQ(game_table[g].price, 2);
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(strncmp(msgbox_text, "Submitted!", 10), 0) << msgbox_text;
    menu_end_publish_wait();
    EXPECT_EQ(app_state, APP_STATE_GAME);
}

// The shipped daily game's Play starts the first level a challenge of the day still waits for,
// not the first level left undone; once every challenge is done the button closes the detail.
TEST_F(DetailTest, TheDailyGamesPlayStartsItsFirstOpenLevel) {
    current_tab = MENU_TAB_ARCADE;
    int g = library_add_entry(GAME_KIND_DAILY, "6217B0A5C0000000");
    ASSERT_GE(g, 0);
    open(g);
    ASSERT_GE(level_count, 3);
    auto challenges = [](int done0, int done2) {
        reward_clear_challenges();
        reward_add_challenge(0, 0, 2, 100, 1, REWARD_GEMS, done0, 0);
        reward_add_challenge(1, 2, 2, 100, 1, REWARD_GEMS, done2, 0);
        menu_layout_play_buttons(1);
    };
    challenges(1, 0);
    press(DB_PLAY);
    EXPECT_EQ(app_state, APP_STATE_ZOOM_LEVEL);
    EXPECT_EQ(current_level, 2);  // level 0 is not done, yet its challenge is

    menu_select_level(-1, 0, 0);
    app_state = APP_STATE_GAME;
    challenges(1, 1);
    EXPECT_EQ(buttons[DB_PLAY].icon, 525);
    press(DB_PLAY);
    EXPECT_EQ(app_state, APP_STATE_CLOSE_DETAIL);
    EXPECT_EQ(current_level, -1);
}

// Long feedback is broken into lines inside its box, on both screen classes.
TEST_F(DetailTest, ReviewFeedbackStaysInsideItsBox) {
    MeasuredFont measured;
    int g = created("A0000000000000CB", 1);
    open(g);
    struct Case {
        int large, status;
        const char *points;
    } cases[] = {{0, 5, nullptr}, {1, 5, nullptr}, {0, 2, "too short, the second level cannot be won, no sound"},
                 {1, 3, "a fine puzzle with clever wiring and a lovely palette, keep making more games"}};
    for (const Case &c : cases) {
        ui_layout.large_screen = (uint8_t)c.large;
        screen_width = c.large ? 1024 : 400;
        screen_height = c.large ? 768 : 700;
        review_status = c.status;
        review_reasons = c.points ? strdup(c.points) : nullptr;
        app_state = APP_STATE_REVIEW_STATUS_WAIT;
        menu_show_review_status();
        menu_tick_open_publish();
        const Button &box = buttons[DB_FEEDBACK];
        ASSERT_EQ(box.state, 2);
        ASSERT_NE(box.label, nullptr);
        float size = button_text_size(DB_FEEDBACK);
        EXPECT_FLOAT_EQ(size, c.large ? 15 : 12);
        std::string text = box.label;
        int lines = 0;
        for (size_t from = 0; from <= text.size(); lines++) {
            size_t to = text.find('\n', from);
            if (to == std::string::npos) to = text.size();
            float width = font_text_width(text.c_str() + from, (int)(to - from), size);
            EXPECT_LE(width + 2 * size, box.rect[2] - box.rect[0]) << text.substr(from, to - from);
            from = to + 1;
        }
        EXPECT_GT(lines, 3) << c.status;
        EXPECT_LE(lines * size * 1.3f, box.rect[3] - box.rect[1]) << lines << " lines";
        if (c.points) {
            EXPECT_NE(text.find(c.points + 40), std::string::npos) << "the points are all there";
        }
        menu_clear_dialog(1);
    }
}

TEST_F(DetailTest, EveryWaitHasADeadline) {
    int g = created("A0000000000000CA", 1);
    open(g);
    struct Case {
        int state;
        void (*tick)();
    } cases[] = {{APP_STATE_VOTE_WAIT, menu_tick_vote_wait},
                 {APP_STATE_REPORT_WAIT, menu_tick_report_wait},
                 {APP_STATE_REVIEW_STATUS_WAIT, menu_tick_review_status_wait},
                 {APP_STATE_PUBLISH_WAIT, menu_tick_publish_wait},
                 {APP_STATE_UNPUBLISH_WAIT, menu_tick_unpublish_wait}};
    for (const Case &c : cases) {
        msgbox_hide();
        review_status = -1;
        app_state = c.state;
        detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
        c.tick();
        EXPECT_EQ(app_state, c.state);
        tick_count += DETAIL_WAIT_TICKS;
        c.tick();
        EXPECT_EQ(app_state, APP_STATE_GAME) << c.state;
        EXPECT_EQ(msgbox_type, 1) << c.state;
    }
}

TEST_F(DetailTest, ShareAsksBeforePublishingAPrivateProject) {
    int g = created("A0000000000000CB", 1);
    open(g);
    press(DB_SHARE);
    EXPECT_EQ(app_state, APP_STATE_SHARE_GAME);
    overlay_dim(0);
    run(20);
    share_step = 2;
    review_status = 0;  // never published
    menu_tick_share();
    EXPECT_EQ(share_step, 6);
    EXPECT_EQ(buttons[BUTTON_OK].state, 3);
    EXPECT_EQ(game_table[g].price, -1);  // nothing published yet
    touched_button = BUTTON_CANCEL;
    touch_released = 1;
    menu_tick_share();
    touch_released = 0;
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(buttons[BUTTON_OK].state, 0);
}

TEST_F(DetailTest, ATapBesideTheColumnClosesTheDetail) {
    int g = created("A0000000000000CC", 1);
    open(g);
    touch_x = 2;
    touch_y = 300;
    press(-1);
    EXPECT_EQ(app_state, APP_STATE_CLOSE_DETAIL);
    run(60);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(selected_game, -1);
    EXPECT_EQ(game_coins, -1);
}

// A selected level's tile stands whole between the counter bar and its play row, and the row
// above the toolbar, at every common size: in landscape the column's top lies below the screen
// and a phone is too short for a lying tile's size. "New Level" under a selected last tile must
// not cover "Play". The only level of a new game is the first and the last.
TEST_F(DetailTest, ASelectedLevelStandsWholeAboveItsPlayRowAtEverySize) {
    struct Size {
        int w, h, large;
    } sizes[] = {{640, 360, 0}, {780, 360, 0}, {800, 480, 0}, {1280, 720, 1}, {720, 1280, 1}, {400, 700, 0}};
    float saved[3] = {screen_width, screen_height, screen_aspect};
    int three = created("A0000000000000CD", 3), one = created("A0000000000000CE", 1);
    for (const Size &z : sizes) {
        screen_width = (float)z.w, screen_height = (float)z.h;
        screen_aspect = (float)z.h / z.w;
        landscape = z.w > z.h;
        ui_layout.large_screen = (uint8_t)z.large;
        ui_layout.margin_top = ui_layout.margin_bottom = 10;
        menu_on_resize();
        for (auto [g, level] : {std::pair{three, 2}, {three, 0}, {one, 0}}) {
            open(g);
            std::string where = std::to_string(z.w) + "x" + std::to_string(z.h) + " level " + std::to_string(level) +
                                " of " + std::to_string(level_count);
            menu_select_level(level, 0, 0);
            for (int i = 0; i < 40; i++) {
                tick();
                scroll_update(detail_scroll);
                tab_scroll_values[MENU_TAB_COUNT] = scroll_get_value(detail_scroll);
            }
            ASSERT_EQ(app_state, APP_STATE_GAME) << where;
            menu_place_level_tiles();
            menu_update_layout();
            float face[4];
            ASSERT_TRUE(menu_standing_tile_rect(face)) << where;
            ASSERT_NE(buttons[DB_PLAY].state, 0) << where;
            float play_top = level_tile_anchor[1] + buttons[DB_PLAY].rect[1];
            float play_bottom = level_tile_anchor[1] + buttons[DB_PLAY].rect[3];
            EXPECT_GE(face[1], menu_content_top()) << where << ": the tile's top is under the counter bar";
            EXPECT_LE(face[3], play_top) << where << ": the tile's foot is behind its play row";
            EXPECT_GE(face[0], 0) << where;
            EXPECT_LE(face[2], z.w) << where;
            EXPECT_LE(play_bottom, detail_toolbar_origin[1]) << where << ": Play is behind the toolbar";
            if (level == level_count - 1) {
                // Under Play, or on a short screen beside it.
                float new_top = last_tile_anchor[1] + buttons[DB_NEW_LEVEL].rect[1];
                float new_left = last_tile_anchor[0] + buttons[DB_NEW_LEVEL].rect[0];
                float play_right = level_tile_anchor[0] + buttons[DB_PLAY].rect[2];
                EXPECT_TRUE(new_top >= play_bottom || new_left >= play_right) << where << ": New Level covers Play";
                float new_bottom = last_tile_anchor[1] + buttons[DB_NEW_LEVEL].rect[3];
                EXPECT_LE(new_bottom, detail_toolbar_origin[1]) << where << ": New Level is behind the toolbar";
            }
            menu_close_game_detail(1);
            run(40);
        }
    }
    screen_width = saved[0], screen_height = saved[1], screen_aspect = saved[2];
    ui_layout.large_screen = 0;
    ui_layout.margin_top = ui_layout.margin_bottom = 0;
    landscape = 0;
    menu_on_resize();
}

// The publish dialog (with and without the reviewers' feedback), the nine-line earnings list and
// the name being typed stand between the counter bar and the tab bar or toolbar at the common
// screen sizes: no part runs past a bar or the screen and no two parts overlap.
TEST_F(DetailTest, DialogsStandBetweenTheBarsAtEverySize) {
    struct Size {
        int w, h, large;
    } sizes[] = {{640, 360, 0}, {800, 480, 0}, {1280, 720, 1}, {720, 1280, 1}};
    int g = created("A0000000000000CD", 2);
    open(g);
    game_table[g].protection = 3;
    float saved[3] = {screen_width, screen_height, screen_aspect};
    for (const Size &z : sizes) {
        screen_width = (float)z.w, screen_height = (float)z.h;
        screen_aspect = (float)std::max(z.w, z.h) / std::min(z.w, z.h);
        landscape = z.w > z.h;
        ui_layout.large_screen = (uint8_t)z.large;
        menu_on_resize();
        ui_layout.margin_top = ui_layout.margin_bottom = 10;
        float top = menu_content_top(), bottom = menu_content_bottom();
        auto check = [&](const std::vector<int> &ids, const char *what) {
            std::string where = std::to_string(z.w) + "x" + std::to_string(z.h) + " " + what;
            for (size_t i = 0; i < ids.size(); i++) {
                const Button &b = buttons[ids[i]];
                ASSERT_NE(b.state, 0) << where << " " << ids[i];
                EXPECT_GE(b.rect[1], top) << where << " " << ids[i] << " runs into the counter bar";
                EXPECT_LE(b.rect[3], bottom) << where << " " << ids[i] << " runs into the lower bar";
                EXPECT_GE(b.rect[0], 0) << where << " " << ids[i];
                EXPECT_LE(b.rect[2], z.w) << where << " " << ids[i];
                EXPECT_GE(b.rect[3] - b.rect[1], 36) << where << " " << ids[i] << " too small to tap or read";
                for (size_t k = i + 1; k < ids.size(); k++) {
                    const Button &o = buttons[ids[k]];
                    bool apart = b.rect[2] <= o.rect[0] + 0.01f || o.rect[2] <= b.rect[0] + 0.01f ||
                                 b.rect[3] <= o.rect[1] + 0.01f || o.rect[3] <= b.rect[1] + 0.01f;
                    EXPECT_TRUE(apart) << where << " " << ids[i] << " overlaps " << ids[k];
                }
            }
        };
        for (const char *feedback : {"Your submission is still in review.", (const char *)nullptr}) {
            free(publish_feedback);
            publish_feedback = feedback ? strdup(feedback) : nullptr;
            game_table[g].price = 0;
            menu_layout_publish_dialog();
            std::vector<int> ids = {DB_ALLOW_EDITING, DB_OPTION_NONE, DB_OPTION_LEVELS, DB_OPTION_ALL, DB_PUBLISH_GO,
                                    DB_PUBLISH_CANCEL};
            if (feedback) ids.push_back(DB_FEEDBACK);
            check(ids, feedback ? "publish with feedback" : "publish");
            menu_clear_dialog(1);
        }
        earnings_text[0] = 0;
        for (int i = 0; i < 9; i++) strcat(earnings_text, i ? "\nGame: 100" : "Game: 100");
        earnings_text_length = (int)strlen(earnings_text);
        earnings_lines = 9;
        earnings_has_sales = 1;
        menu_show_earnings_dialog();
        check({MB_DIALOG_TEXT, BUTTON_OK}, "earnings");
        float t = button_text_size(MB_DIALOG_TEXT);
        EXPECT_GE(buttons[MB_DIALOG_TEXT].rect[3] - buttons[MB_DIALOG_TEXT].rect[1], t * 9 * 1.1f) << "every line";
        menu_clear_dialog(1);
        // Typing the title: the toolbar gives way to the keyboard, and a title the keys would
        // cover shows in a field between the counter bar and the keys.
        menu_start_rename_game();
        keyboard_layout();
        touch_released = 0;
        menu_update_layout();
        menu_tick_rename_game();
        EXPECT_GE(detail_toolbar_origin[1], screen_height) << z.w << "x" << z.h;
        const Button &field = buttons[MB_DIALOG_TEXT];
        if (menu_detail_line_y() - (z.large ? 31.5f : 28.5f) > keyboard_top()) {
            ASSERT_NE(field.state, 0) << z.w << "x" << z.h << " the title is under the keys";
            EXPECT_STREQ(field.label, game_table[g].title);
            EXPECT_LE(field.rect[3], keyboard_top());
            EXPECT_GE(field.rect[1], top);
        } else {
            EXPECT_EQ(field.state, 0) << z.w << "x" << z.h;
        }
        menu_commit_game_title();
        EXPECT_EQ(field.state, 0);
    }
    screen_width = saved[0], screen_height = saved[1], screen_aspect = saved[2];
    landscape = 0;
    ui_layout.large_screen = 0;
    ui_layout.margin_top = ui_layout.margin_bottom = 0;
    menu_on_resize();
}

// The publish dialog open as the device turns (a large screen turned to a small landscape phone)
// stands where the turned screen lays it out, the option chosen kept, where it kept the old size's
// rows and ran past the screen's foot.
TEST_F(DetailTest, ThePublishDialogOpenAsTheDeviceTurnsStandsWhereTheTurnedScreenLaysItOut) {
    int g = created("A0000000000000CE", 2);
    open(g);
    game_table[g].protection = 3;
    game_table[g].price = 2;
    float saved[3] = {screen_width, screen_height, screen_aspect};
    auto size = [](float w, float h, int large) {
        screen_width = w, screen_height = h;
        screen_aspect = std::max(w, h) / std::min(w, h);
        landscape = w > h;
        ui_layout.large_screen = (uint8_t)large;
        menu_on_resize();
    };
    size(1366, 1024, 1);
    free(publish_feedback);
    publish_feedback = strdup("Your submission is still in review.");
    menu_layout_publish_dialog();
    menu_set_publish_option(2);
    size(918, 481, 0);
    EXPECT_EQ(app_state, APP_STATE_PUBLISH);
    EXPECT_EQ(publish_option, 2);
    EXPECT_EQ(buttons[DB_OPTION_LEVELS].colour, 27);
    float top = menu_content_top(), bottom = menu_content_bottom();
    for (int id : {DB_FEEDBACK, DB_ALLOW_EDITING, DB_OPTION_NONE, DB_OPTION_LEVELS, DB_OPTION_ALL, DB_PUBLISH_GO,
                   DB_UNPUBLISH, DB_PUBLISH_CANCEL}) {
        const Button &b = buttons[id];
        ASSERT_NE(b.state, 0) << id;
        EXPECT_GE(b.rect[1], top) << id;
        EXPECT_LE(b.rect[3], bottom) << id << " runs past the screen's foot";
        EXPECT_GE(b.rect[0], 0) << id;
        EXPECT_LE(b.rect[2], screen_width) << id;
    }
    menu_clear_dialog(1);
    size(saved[0], saved[1], 0);
    screen_aspect = saved[2];
    landscape = 0;
}

// Review feedback open as the screen is resized to the other screen class breaks its lines at the
// new size, as when shown there first, where it kept the old size's breaks (in lines a fifth
// narrower than the large box's, or wider than the small one's).
TEST_F(DetailTest, ReviewFeedbackResizedIsBrokenAtTheNewSize) {
    MeasuredFont measured;
    int g = created("A0000000000000CF", 1);
    open(g);
    float saved[3] = {screen_width, screen_height, screen_aspect};
    auto size = [](float w, float h, int large) {
        screen_width = w, screen_height = h;
        screen_aspect = std::max(w, h) / std::min(w, h);
        landscape = w > h;
        ui_layout.large_screen = (uint8_t)large;
        menu_on_resize();
    };
    auto show = [](int status, const char *points) {
        review_status = status;
        review_reasons = points ? strdup(points) : nullptr;
        app_state = APP_STATE_REVIEW_STATUS_WAIT;
        menu_show_review_status();
        menu_tick_open_publish();
        return std::string(buttons[DB_FEEDBACK].label ? buttons[DB_FEEDBACK].label : "");
    };
    const char *POINTS = "a fine puzzle with clever wiring and a lovely palette, keep making more games";
    struct Screen {
        float w, h;
        int large;
    } LARGE = {1024, 768, 1}, SMALL = {480, 800, 0};
    struct Case {
        Screen from, to;
        int status;
        const char *points;
    } cases[] = {{LARGE, SMALL, 5, nullptr}, {SMALL, LARGE, 5, nullptr}, {LARGE, SMALL, 2, POINTS},
                 {SMALL, LARGE, 3, POINTS}};
    for (const Case &c : cases) {
        std::string where = std::string(c.from.large ? "large to small" : "small to large") + ", status " +
                            std::to_string(c.status);
        size(c.to.w, c.to.h, c.to.large);
        std::string fresh = show(c.status, c.points);
        ASSERT_NE(fresh.find('\n'), std::string::npos) << where << ": " << fresh;
        menu_clear_dialog(1);
        size(c.from.w, c.from.h, c.from.large);
        std::string before = show(c.status, c.points);
        EXPECT_NE(before, fresh) << where << ": the two sizes break the feedback alike, nothing to tell";
        size(c.to.w, c.to.h, c.to.large);
        ASSERT_EQ(app_state, APP_STATE_PUBLISH) << where;
        EXPECT_EQ(std::string(buttons[DB_FEEDBACK].label), fresh) << where;
        menu_clear_dialog(1);
    }
    size(saved[0], saved[1], 0);
    screen_aspect = saved[2];
    landscape = 0;
}

// A finger held on the detail while the device turns goes without a lift: its press answers
// nothing, least of all as a tap on the empty ground beside the card, which closes the detail;
// and a drag of the detail cut so stops where it stands, flying on no further.
TEST_F(DetailTest, ATouchTheTurnTookAnswersNothing) {
    int game = created("0000000000000C01", 2);
    open(game);
    auto finger_gone = [](int cancelled) {
        touch_down = 0;
        touch_released = (uint8_t)!cancelled;
        touch_cancelled = (uint8_t)cancelled;
    };
    touch_x = 2, touch_y = screen_height / 2;  // beside the card
    touched_button = -1;
    app_state = APP_STATE_GAME_TOUCH;
    finger_gone(1);
    menu_tick_detail_touch();
    EXPECT_EQ(app_state, APP_STATE_GAME) << "the press the turn took closed the detail";
    EXPECT_EQ(selected_game, game);

    touch_down = 1, touch_cancelled = 0;
    scroll_begin_drag(detail_scroll, 400);
    for (float y = 400; y >= 250; y -= 30) {
        scroll_drag(detail_scroll, y);
        scroll_update(detail_scroll);
    }
    app_state = APP_STATE_GAME_DRAG;
    finger_gone(1);
    menu_tick_drag_detail();
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(scroll_get_velocity(detail_scroll), 0) << "the drag the turn took flew on";

    // Lifted there, the same press is a tap beside the card.
    app_state = APP_STATE_GAME_TOUCH;
    finger_gone(0);
    menu_tick_detail_touch();
    EXPECT_EQ(app_state, APP_STATE_CLOSE_DETAIL);
    touch_released = 0;
    run(100);
}

