// The real game started in this process as the shell starts it (documents in a folder of their
// own, the built resources, the fixed clock, a headless GL target of the window's size), and
// driven a displayed frame at a time with replayed lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "gl_fixture.h"
#include "menus/menu.h"
#include "world/library.h"

class GameRun : public ::testing::Test {
  protected:
    std::vector<ReplayEvent> events;
    size_t next = 0;
    gl_fixture::Target *target = nullptr;
    std::string docs;
    float saved_width = 0, saved_height = 0;
    UiLayout saved_layout{};

    // The game started in a w x h window with its documents in a new folder named after `name`;
    // `before` lays out the folder first.
    void start(const char *name, int w, int h, void (*before)(const std::string &docs) = nullptr) {
        GL_FIXTURE_REQUIRE();
        std::string pattern = std::string("/tmp/blorvex-") + name + "-XXXXXX";
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back(0);
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        docs = folder.data();
        ios_set_documents_folder(docs.c_str());
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
        if (before) before(docs);
        app_clock_set_manual(1.8e9);
        target = new gl_fixture::Target(w, h);
        target->bind();
        saved_width = screen_width, saved_height = screen_height;
        saved_layout = ui_layout;
        shell_update_orientation(w, h);
        app_init();
        app_did_become_active();
    }
    void TearDown() override {
        if (!target) return;
        shell_mouse_drag_end();
        shell_touch_reset();
        app_will_resign_active();
        app_will_terminate();
        app_clock_set_wall();
        delete target;
        target = nullptr;
        // The screen as the other tests of this program expect it.
        screen_width = saved_width, screen_height = saved_height;
        ui_layout = saved_layout;
        std::string rm = "rm -rf " + docs;
        if (system(rm.c_str())) {}
    }

    // One displayed frame as the shell's loop runs it: the replay's lines that fall due in it, the
    // mouse's camera drag, then the frame.
    void frame(int n = 1) {
        for (int i = 0; i < n; i++) {
            target->bind();
            app_clock_advance(1.0 / 60);
            shell_apply_replay(events, &next);
            shell_mouse_frame();
            shell_frame();
        }
    }

    // A replay line at this tick, read as the replay file's lines are.
    void line(const std::string &text) {
        std::string l = std::to_string(tick_count) + " " + text;
        std::vector<char> buffer(l.begin(), l.end());
        buffer.push_back(0);
        std::string error;
        int last = 0;
        ASSERT_TRUE(shell_parse_replay_line(buffer.data(), 1, "replay", &last, &events, &error)) << error;
    }

    // The menu past the intro, on the Build tab once it lists the player's game `id`: its entry
    // goes to *own.
    void reach_own_game(const char *id, int *own) {
        for (int i = 0; i < 600 && app_state != APP_STATE_MENU; i++) frame();
        ASSERT_EQ(app_state, APP_STATE_MENU) << "the intro did not end";
        menu_switch_tab(MENU_TAB_BUILD);
        for (int i = 0; i < 60 && *own < 0; i++) {
            frame();
            *own = library_find_entry(GAME_KIND_CREATED, -1, id);
        }
        ASSERT_GE(*own, 0) << "the own game is not in the library";
    }
};
