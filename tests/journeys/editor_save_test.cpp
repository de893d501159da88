// The editor's save on leaving, on a sick or full disk: the game's write beside its file fails
// once (its open, a write, its sync or its rename, each failed by build/libkill_shim.so as the
// disk would). The player must read why on the screen and find the edits still in the editor;
// leaving again, with the disk well, writes them.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../layout_check.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/util.h"
#include "journeys/layout_faults.h"
#include "menus/playmenu.h"
#include "world/gamefile.h"
#include "world/world_fixture.h"

namespace {

const int W = 640, H = 480;
const int BRICKS = 2;  // catalogue id of the block bar's second fixed slot

std::string temp_path(const std::string &name) {
    return std::string("/tmp/blorvex_editor_save_") + std::to_string(getpid()) + "_" + name;
}

// A new game: one empty level.
void make_new_game(const std::string &path) {
    world_fake_catalog();
    int level = world_add_grid_type(0, 0, 0);
    block_types[level].colour = 22;
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    world_clear_registry();
}

// The number of cells of the game's levels that hold a type.
int cells_holding(const std::string &path, int type) {
    uint8_t error = 0;
    GameFile *f = gamefile_read(path.c_str(), &error);
    if (!f) return -1;
    int n = 0;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry &e = f->entries[i];
        if (!e.has_kind || e.kind != BLOCK_KIND_LEVEL || !e.grid) continue;
        for (int c = 0; c < e.grid_size[0] * e.grid_size[1] * e.grid_size[2]; c++) n += e.grid[c] == type;
    }
    gamefile_free(f);
    return n;
}

struct Replay {
    std::string text;
    int tick = 10;
    void line(const std::string &rest) { text += std::to_string(tick) + " " + rest + "\n"; }
    void tap(float x, float y) {
        tick += 4;
        line("0 1 " + std::to_string(x) + " " + std::to_string(y));
        tick += 2;
        line("0 3 " + std::to_string(x) + " " + std::to_string(y));
    }
    void tap_button(int id) {
        tick += 4;
        line("0 1 @" + std::to_string(id));
        tick += 2;
        line("0 3 @" + std::to_string(id));
    }
    void drag(const std::vector<std::pair<float, float>> &points) {
        tick += 4;
        line("0 1 " + std::to_string(points[0].first) + " " + std::to_string(points[0].second));
        for (size_t i = 1; i < points.size(); i++) {
            tick += 2;
            line("0 2 " + std::to_string(points[i].first) + " " + std::to_string(points[i].second));
        }
        tick += 4;
        line("0 2 " + std::to_string(points.back().first) + " " + std::to_string(points.back().second));
        tick += 2;
        line("0 3 " + std::to_string(points.back().first) + " " + std::to_string(points.back().second));
    }
};

bool is_brick(const uint8_t *p) { return p[0] > 150 && p[1] < 130 && p[2] >= 45 && p[2] < 130; }

}  // namespace

TEST(EditorSave, AFailedSaveOnLeavingIsShownAndKeepsTheEdits) {
    struct Case {
        const char *call;
        int error;
        const char *reason;
    } cases[] = {
        {"open", EACCES, "No permission to write there."},
        {"write", ENOSPC, "Out of storage space?"},  // the disk fills up during the write
        {"write", EIO, "The disk failed (input/output error)."},
        {"fsync", EIO, "The disk failed (input/output error)."},
        {"rename", EACCES, "No permission to write there."},
    };
    // A brick from the bar into the level, the editor's corner opens the play menu, Menu leaves:
    // that save fails. The message is tapped away and the editor left again.
    Replay r;
    r.drag({{425, 400}, {425, 380}, {410, 340}, {370, 290}, {330, 250}, {320, 240}});
    r.tick += 20;
    r.tap(40, 40);
    r.tick += 40;
    r.tap_button(BUTTON_PLAYMENU);
    r.tick += 45;
    std::string shot = temp_path("failed.png"), layout = temp_path("failed.json");
    r.line("shot " + shot);
    r.line("layout " + layout);
    r.tap_button(BUTTON_MESSAGE_BOX);
    r.tick += 20;
    r.tap(40, 40);
    r.tick += 40;
    r.tap_button(BUTTON_PLAYMENU);
    r.tick += 90;
    std::string end_layout = temp_path("end.json");
    r.line("layout " + end_layout);
    std::string replay = temp_path("replay.txt");
    ASSERT_TRUE(util_write_file(replay.c_str(), r.text.data(), r.text.size()));

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + strerror(c.error));
        std::string file = temp_path("game.blorvex"), docs = temp_path("docs");
        make_new_game(file);
        ASSERT_EQ(system(("rm -rf '" + docs + "'").c_str()), 0);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("LD_PRELOAD", BLORVEX_BUILD_DIR "/libkill_shim.so", 1);
            setenv("BLORVEX_FAIL_CALL", c.call, 1);
            setenv("BLORVEX_FAIL_PATH", (file + ".tmp").c_str(), 1);
            setenv("BLORVEX_FAIL_ERRNO", std::to_string(c.error).c_str(), 1);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            std::string game = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
            std::string size = std::to_string(W) + "x" + std::to_string(H), frames = std::to_string(r.tick + 10);
            execl(game.c_str(), game.c_str(), "--headless", "--fixed-clock", "--size", size.c_str(), "--documents",
                  docs.c_str(), "--edit", file.c_str(), "--replay", replay.c_str(), "--frames", frames.c_str(),
                  (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run ended with " << status;

        // After the failed leave: the editor, the brick, and the message with its reason.
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::load(layout, "after the failed save", &d, &error)) << error;
        EXPECT_EQ(d.state, APP_STATE_EDITOR_IDLE) << "the editor was left";
        bool told = false;
        for (const layout_check::Element &e : d.elements)
            told = told || (e.text.find("Failed to save the game!") != std::string::npos &&
                            e.text.find(c.reason) != std::string::npos && layout_check::shown(d, e));
        EXPECT_TRUE(told) << "no message saying why the save failed";
        EXPECT_EQ(layout_check::join(journey::unknown_anywhere(layout_check::check(d))), "");
        std::vector<uint8_t> pixels;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng::decode(pixels, w, h, shot), 0u);
        ASSERT_EQ(w, (unsigned)W);
        int bricks = 0;
        for (int y = 150; y < 350; y++)
            for (int x = 200; x < 450; x++) bricks += is_brick(&pixels[((size_t)y * w + x) * 4]);
        EXPECT_GT(bricks, 500) << "the placed brick is not in the editor";
        // Left in the build folder to look at.
        util_copy_file(shot.c_str(), (std::string(BLORVEX_BUILD_DIR) + "/editor_save_" + c.call + "_" +
                                      std::to_string(c.error) + ".png").c_str());

        // Left again: the menu, and the brick in the game's file.
        ASSERT_TRUE(layout_check::load(end_layout, "after leaving again", &d, &error)) << error;
        EXPECT_GE(d.state, APP_STATE_MENU) << "the second leave did not reach the menu";
        EXPECT_EQ(cells_holding(file, BRICKS), 1) << "the edit was not saved";
        EXPECT_FALSE(util_file_exists((file + ".tmp").c_str())) << "a temporary was left";
        ASSERT_EQ(system(("rm -rf '" + docs + "' '" + file + "' '" + shot + "' '" + layout + "' '" + end_layout + "'").c_str()), 0);
    }
    remove(replay.c_str());
}
