// A game open in the play menu without a level file: the library entry, its level list, the
// screen, buttons, tweens and scroll views, and a clean reward panel.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/confetti.h"
#include "engine/msgbox.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "menus/card.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/leaderboard.h"
#include "world/db.h"
#include "world/library.h"
#include "temp_folder.h"
#include "signed_out.h"

class PlayMenuFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string &documents = temp_folder_fresh_for_program("playmenu");
        ASSERT_FALSE(documents.empty());
        ios_set_documents_folder(documents.c_str());
        db_open();
        library_reset();
        msgbox_reset();
        tween_reset_all();
        scroll_reset_all();
        button_init();
        playmenu_init();
        overlay_init();
        screen_width = 400;
        screen_height = 700;
        ui_layout.large_screen = 0;
        ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_top = ui_layout.margin_bottom = 0;
        ui_layout.bar_height = 0;
        landscape = 0;
        tick_count = 1000;
        app_state = APP_STATE_EDITOR_IDLE;
        current_tab = 3;
        current_battle_slot = -1;
        memset(battle_slots, 0, sizeof battle_slots);
        gems = 10;
        stars = crowns = 0;
        players_beaten = -1;
        game_coins = 0;
        playing = 1;
        level_finished = 0;
        memset(play_flags, 0, sizeof play_flags);
        pending_end = end_code = SESSION_NO_END;
        level_score = NAN;
        result_kind = SESSION_NO_KIND;
        level_coins = -1;
        coins_pulse = 0;
        playmenu_hint_mode = 0;
        playmenu_retries = 0;
        touch_down = touch_released = touch_moved = 0;
        // The last finger lifted away from the corner buttons, which draw pressed under it.
        touch_x = touch_y = 10000;
        // No game file is open and nobody signed in, whatever an earlier test of the process did;
        // its confetti and leaderboard went as starting a level ends them.
        game_file_path[0] = game_file_name[0] = 0;
        test_signed_out();
        confetti_stop();
        leaderboard_reset();
        open_game(GAME_KIND_CREATED + 0, "0123456789ABCDEF", 3);
        reward_clear_challenges();
        reward_reset_panel();
    }
    void TearDown() override {
        playmenu_reset();
        reward_reset_panel();  // the panel's lines go with the level, unpaid here
        playing = 0;
        selected_game = -1;
        level_coins = -1;  // as leaving a level leaves it
    }
    // A game of the given kind with `levels` levels, level 0 current.
    void open_game(int kind, const char *id, int levels) {
        selected_game = library_add_entry(kind, id);
        ASSERT_GE(selected_game, 0);
        snprintf(game_table[selected_game].title, sizeof game_table[0].title, "Rocket Cats");
        snprintf(game_title, sizeof game_title, "Rocket Cats");
        level_count = levels;
        for (int i = 0; i < levels; i++) {
            memset(&level_list[i], 0, sizeof level_list[i]);
            level_list[i].best = -1;
            level_list[i].today_best = -1;
        }
        current_level = 0;
    }
    void end_level(int won) {
        level_finished = 1;
        play_flags[PLAY_FLAG_SUCCESS] = (uint8_t)won;
        play_flags[PLAY_FLAG_PAUSED] = 1;
    }
    // Runs the play menu's update the way the tick does, `n` times.
    void update(int n = 1) {
        for (int i = 0; i < n; i++) {
            playmenu_update();
            tick_count++;
        }
    }
    const char *label(int id) { return buttons[id].state ? buttons[id].label : nullptr; }
};
