// A documents folder with the database and library, the menu's buttons, tweens and scrolls, and
// helpers that make created games with levels and open their detail.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cjson/cJSON.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/palette.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/battle.h"
#include "runtime/script/controls.h"
#include "online/cloudstore.h"
#include "online/firebase.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"

// Test fixture for the game detail. SetUp saves the globals the tests change, points the documents
// folder at a fresh temporary folder and lays out a 400 x 700 portrait menu on the Build tab.
// TearDown puts those globals back and deletes the folder. The helpers add games to the library,
// drive the detail through its animation states and read which buttons are shown.
class DetailTest : public ::testing::Test {
protected:
    std::string docs;

    // These hold the values from before the test; TearDown writes them back.
    float saved_clear[3];
    int saved_counters[5];
    float saved_controls_top;
    float saved_palette[PALETTE_ROWS * PALETTE_FAMILIES][3];

    void SetUp() override {
        // Every value is saved before SetUp changes anything, so TearDown restores what the
        // previous state really was.
        memcpy(saved_clear, clear_colour, sizeof saved_clear);
        saved_controls_top = controls_top_margin;
        // The order here is gems, stars, crowns, game_coins, players_beaten, and TearDown reads
        // the saved values by index in the same order.
        int counters[5] = {gems, stars, crowns, game_coins, players_beaten};
        memcpy(saved_counters, counters, sizeof counters);
        memcpy(saved_palette, palette_colours, sizeof saved_palette);
        char pattern[64];
        // Uses /dev/shm when it is writable, otherwise /tmp. mkdtemp fills in the XXXXXX in the
        // buffer itself, and the full pattern easily fits in 64 bytes.
        snprintf(pattern, sizeof pattern, "%s/blorvex-detail-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        ASSERT_NE(mkdtemp(pattern), nullptr);
        docs = pattern;
        ios_set_documents_folder(docs.c_str());
        // The database is closed and reopened only after the documents folder is set, so it opens
        // inside the new folder.
        db_close();
        db_open();
        library_reset();
        msgbox_reset();
        tween_reset_all();
        scroll_reset_all();
        button_init();
        overlay_init();
        screen_width = 400;
        screen_height = 700;
        ui_layout.large_screen = 0;
        ui_layout.bar_height = 48;
        ui_layout.margin_top = ui_layout.margin_bottom = ui_layout.margin_left = ui_layout.margin_right = 0;
        landscape = 0;
        menu_init();
        current_tab = MENU_TAB_BUILD;
        tick_count = 1000;
        // A fixed clock lets ages be worked out exactly: a stats_time of frame_time - 3601 is just
        // over an hour old.
        frame_time = 1700000000;
        sign_in_kind = 1;
        gems = -1;
        stars = crowns = 0;
        current_battle_slot = -1;
        memset(battle_slots, 0, sizeof battle_slots);
        memset(play_flags, 0, sizeof play_flags);
        photo_mode = 0;
        touch_down = touch_released = touch_moved = 0;
        touched_button = -1;
        reward_clear_challenges();
        app_state = APP_STATE_MENU;
    }

    void TearDown() override {
        // Levels played here recolour the palette and the menu's return sets the sky.
        memcpy(clear_colour, saved_clear, sizeof saved_clear);
        memcpy(palette_colours, saved_palette, sizeof saved_palette);
        current_tab = MENU_TAB_YOU;
        button_init();  // the counters the detail laid out and popped in
        controls_top_margin = saved_controls_top;  // a closing detail resets the controls
        touch_x = touch_y = 0;
        gems = saved_counters[0], stars = saved_counters[1], crowns = saved_counters[2];
        game_coins = saved_counters[3], players_beaten = saved_counters[4];
        playing = 0;
        photo_mode = 0;
        memset(play_flags, 0, sizeof play_flags);
        app_state = APP_STATE_MENU;
        selected_game = -1;
        level_count = 0;
        current_level = -1;
        msgbox_hide();
        db_close();
        // The path is single-quoted for the shell. A nonzero exit status is recorded as a failure
        // but does not stop the test.
        std::string command = "rm -rf '" + docs + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }

    // A created game with `levels` empty levels.
    int created(const char *id, int levels, const char *title = "Mine") {
        std::string path = library_game_path(GAME_KIND_CREATED, id);
        util_make_dir((docs + "/created").c_str());
        EXPECT_GT(gamefile_create_new(path.c_str(), title, "me"), 0);
        // Each insert passes i - 1 as its position: the first passes -1 and the second passes 0.
        for (int i = 0; i < levels; i++) EXPECT_TRUE(gamefile_insert_level(path.c_str(), i - 1, 1));
        int entry = library_add_entry(GAME_KIND_CREATED, id);
        // snprintf cuts the title to fit the field.
        snprintf(game_table[entry].title, sizeof game_table[entry].title, "%s", title);
        snprintf(game_table[entry].author, sizeof game_table[entry].author, "me");
        return entry;
    }

    // A downloaded game (kind `kind`) with `levels` levels in the download cache.
    int downloaded(int kind, const char *id, int levels) {
        std::string path = library_game_path(kind, id);
        util_make_dir((docs + "/cached").c_str());
        EXPECT_GT(gamefile_create_new(path.c_str(), "Theirs", "them"), 0);
        for (int i = 0; i < levels; i++) EXPECT_TRUE(gamefile_insert_level(path.c_str(), i - 1, 1));
        return library_add_entry(kind, id);
    }
    // A downloaded game the signed-in player has marked so (up, down), its counts fresh.
    int marked(const char *id, int up, int down) {
        // Kind 9 is the downloaded kind these tests use. Setting stats_time to the current
        // frame_time makes the counts fresh, well under the one-hour age that triggers a fetch.
        int g = downloaded(9, id, 1);
        sign_in_kind = 2;
        game_table[g].voted_up = (uint8_t)up;
        game_table[g].voted_down = (uint8_t)down;
        game_table[g].stats_time = (int)frame_time;
        return g;
    }

    void tick() {
        // tick_count goes up before the state is handled, so deadlines measured in ticks move
        // forward. States not listed are left alone, which makes run() harmless in any state.
        tick_count++;
        switch (app_state) {
        case APP_STATE_OPEN_DETAIL: menu_tick_open_detail(0); break;
        case APP_STATE_CLOSE_DETAIL: menu_tick_close_detail(); break;
        case APP_STATE_ZOOM_LEVEL: menu_tick_zoom_level(); break;
        case APP_STATE_LEVEL_START: menu_tick_level_start(); break;
        case APP_STATE_RETURN_ZOOM: menu_tick_return_zoom(); break;
        case APP_STATE_CHEST: menu_tick_chest(); break;
        default: break;
        }
    }

    void run(int ticks) {
        for (int i = 0; i < ticks; i++) tick();
    }

    void open(int game) {
        menu_open_game(game, 1);
        // The loop stops after 100 ticks at most. A failed ASSERT here returns from this helper
        // only, not from the whole test.
        for (int i = 0; i < 100 && app_state == APP_STATE_OPEN_DETAIL; i++) tick();
        ASSERT_EQ(app_state, APP_STATE_GAME);
    }

    // Simulates a tap on button id, then clears it. press(-1) together with touch_x/touch_y is a
    // tap on no button.
    void press(int id) {
        touched_button = id;
        menu_on_detail_button();
        touched_button = -1;
    }

    // Shown detail buttons: the play row (by x), then the toolbar (by x).
    std::vector<int> play_row() { return shown(false); }
    std::vector<int> toolbar() { return shown(true); }
    // Lists the buttons whose state is nonzero, from DB_PLAY to DB_REVIEW. A button belongs to the
    // toolbar when its anchor is detail_toolbar_origin itself; otherwise it belongs to the play
    // row.
    std::vector<int> shown(bool bar) {
        std::vector<int> ids;
        for (int id = DB_PLAY; id <= DB_REVIEW; id++) {
            if (id == DB_NEW_LEVEL || (id > DB_NEW_LEVEL && id < DB_BACK)) continue;  // its own place; the tabs
            if (buttons[id].state && (buttons[id].anchor == detail_toolbar_origin) == bar) ids.push_back(id);
        }
        // Sorting by left edge puts the ids in their order on screen, so tests can compare them
        // with a fixed list.
        std::sort(ids.begin(), ids.end(), [](int a, int b) { return buttons[a].rect[0] < buttons[b].rect[0]; });
        return ids;
    }
};
