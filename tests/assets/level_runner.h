// Plays shipped levels in this process, headless: the whole program is started once (with a GL
// context of its own and a throw-away documents folder), then each level is opened as a game of
// its own, fed its replayed touches tick by tick and stopped once it has ended or run out of time.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/render/frame.h"
#include "engine/render/shading.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "gl_fixture.h"
#include "menus/play_run.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "temp_folder.h"

struct LevelOutcome {
    bool loaded = false, ended = false, success = false, halted = false;
    int ticks = 0, result_kind = -1, coins = -1;
    float score = NAN;
    std::string message;
    std::vector<uint8_t> picture;  // the last tick drawn, RGBA top row first, when asked for
};

inline std::string shipped_path(const char *folder, const char *id) {
    return std::string(BLORVEX_BUILD_DIR) + "/assets/" + folder + "/" + id;
}

inline int &level_runner_state() {
    static int state = 0;  // 0 not tried, 1 running, -1 failed
    return state;
}

// Starts the program once per test process; false (with a message) when GL is unavailable.
inline bool level_runner_start() {
    int &state = level_runner_state();
    if (state) return state > 0;
    state = -1;
    if (!gl_fixture::context()) return false;
    const std::string &folder = temp_folder_for_program("levels");
    if (folder.empty()) return false;
    ios_set_documents_folder(folder.c_str());
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    app_clock_set_manual(1.8e9);
    shell_update_orientation(400, 800);
    app_init();
    shell_update_orientation(400, 800);
    state = 1;
    return true;
}

// Ticks alone draw nothing: one frame of the level as it is into a target of the screen's size,
// RGBA top row first.
inline std::vector<uint8_t> level_runner_draw() {
    gl_fixture::Target target((int)screen_width, (int)screen_height);
    target.clear(0, 0, 0, 1);
    render_update_matrices((int)screen_width, (int)screen_height);
    render_frame();
    return target.read();
}

// Plays one level with the touches (their ticks count from the start of play) for at most
// `limit` ticks, calling `each_tick` (with the ticks played) after every tick when given.
inline LevelOutcome level_runner_play(const std::string &path, int level, const std::vector<ReplayEvent> &touches,
                                      int limit, bool draw_last = false,
                                      const std::function<void(int)> &each_tick = nullptr) {
    LevelOutcome out;
    msgbox_hide();
    msgbox_text[0] = 0;
    shell_touch_cancel_all();
    if (play_run_file(path.c_str(), level) != 0) return out;
    out.loaded = true;
    std::vector<ReplayEvent> events = touches;
    for (ReplayEvent &e : events) e.tick += tick_count;
    size_t next = 0;
    for (out.ticks = 0; out.ticks < limit && !level_finished; out.ticks++) {
        app_clock_advance(1.0 / 60);
        shell_apply_replay(events, &next);
        app_tick();
        if (each_tick) each_tick(out.ticks + 1);
    }
    out.ended = level_finished;
    out.success = play_flags[PLAY_FLAG_SUCCESS];
    out.halted = script_halted.load();
    out.result_kind = result_kind == SESSION_NO_KIND ? -1 : result_kind;
    out.score = level_score;
    out.coins = level_coins;
    out.message = msgbox_text;
    if (draw_last) out.picture = level_runner_draw();
    shell_touch_cancel_all();
    session_stop_play();
    session_close_game();
    return out;
}

inline void level_runner_stop() {
    if (level_runner_state() != 1) return;
    app_shutdown();
    level_runner_state() = 0;
}
