// The real game started in this process as the shell starts it (documents in a folder of their
// own, the built resources, the fixed clock, a headless GL target of the window's size), and
// driven a displayed frame at a time with replayed lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "gl_fixture.h"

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
};
