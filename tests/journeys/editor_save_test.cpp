// The editor's save on leaving, on a sick or full disk: the game's write beside its file fails
// (its open, a write, its sync or its rename, each failed by build/libkill_shim.so as the disk
// would). The player must read why on the screen, leave, and find the edits kept as a new game
// in the documents folder; the game's own file stays as it was.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../layout_check.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/util.h"
#include "journeys/editor_places.h"
#include "journeys/layout_faults.h"
#include "menus/playmenu.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/world_fixture.h"

namespace {

const int W = 640, H = 480;
const int BRICKS = 2;  // catalogue id of the block bar's second fixed slot

std::string temp_path(const std::string &name) {
    return std::string("/tmp/blorvex_editor_save_") + std::to_string(getpid()) + "_" + name;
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

}  // namespace

TEST(EditorSave, AFailedSaveOnLeavingIsShownAndTheEditsKeptAsANewGame) {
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
    // that save fails.
    Replay r;
    r.drag({{425, 400}, {425, 380}, {410, 340}, {370, 290}, {330, 250}, {320, 240}});
    r.tick += 20;
    r.tap(40, 40);
    r.tick += 40;
    r.tap_button(BUTTON_PLAYMENU);
    r.tick += 90;
    std::string shot = temp_path("failed.png"), layout = temp_path("failed.json");
    r.line("shot " + shot);
    r.line("layout " + layout);
    std::string replay = temp_path("replay.txt");
    ASSERT_TRUE(util_write_file(replay.c_str(), r.text.data(), r.text.size()));

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + strerror(c.error));
        std::string file = temp_path("game.blorvex"), docs = temp_path("docs"), err = temp_path("err.txt");
        journey::make_new_game(file);
        ASSERT_EQ(system(("rm -rf '" + docs + "'").c_str()), 0);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("LD_PRELOAD", BLORVEX_BUILD_DIR "/libkill_shim.so", 1);
            setenv("BLORVEX_FAIL_CALL", c.call, 1);
            setenv("BLORVEX_FAIL_PATH", (file + ".tmp").c_str(), 1);
            setenv("BLORVEX_FAIL_ERRNO", std::to_string(c.error).c_str(), 1);
            int quiet = open("/dev/null", O_WRONLY), said = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(quiet, 1);
            dup2(said, 2);
            std::string game = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
            std::string size = std::to_string(W) + "x" + std::to_string(H), frames = std::to_string(r.tick + 10);
            execl(game.c_str(), game.c_str(), "--headless", "--fixed-clock", "--size", size.c_str(), "--documents",
                  docs.c_str(), "--edit", file.c_str(), "--replay", replay.c_str(), "--frames", frames.c_str(),
                  (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The file asked for was not written: the run says so, and where the edits went.
        size_t said_length = 0;
        char *said = (char *)util_read_file(err.c_str(), &said_length);
        std::string stderr_text = said ? std::string(said, said_length) : "";
        free(said);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the run ended with " << status;
        EXPECT_NE(stderr_text.find("could not save " + file + "; the edits are kept as a new game"), std::string::npos)
            << stderr_text;

        // After the failed leave: the menu, and the message with its reason and the copy's name.
        layout_check::Dump d;
        std::string error;
        ASSERT_TRUE(layout_check::load(layout, "editor_save failed 640x480", &d, &error)) << error;
        EXPECT_GE(d.state, APP_STATE_MENU) << "the editor was not left";
        bool told = false;
        for (const layout_check::Element &e : d.elements) {
            std::string text = e.text;
            std::replace(text.begin(), text.end(), '\n', ' ');
            told = told || (text.find("Failed to save the game! " + std::string(c.reason) +
                                      " Your edits are kept as a new game on the Build tab: New Game (copy).") !=
                                std::string::npos &&
                            layout_check::shown(d, e));
        }
        EXPECT_TRUE(told) << "no message saying why the save failed and where the edits are";
        EXPECT_EQ(layout_check::join(journey::unknown_on(d.name, layout_check::check(d))), "");
        // Left in the build folder to look at.
        util_copy_file(shot.c_str(), (std::string(BLORVEX_BUILD_DIR) + "/editor_save_" + c.call + "_" +
                                      std::to_string(c.error) + ".png").c_str());

        // The brick is in the copy, listed as the player's own game; the game's file is as it was.
        std::vector<std::string> copies;
        if (DIR *dir = opendir((docs + "/created").c_str())) {
            while (dirent *e = readdir(dir))
                if (strlen(e->d_name) == 16) copies.push_back(e->d_name);
            closedir(dir);
        }
        ASSERT_EQ(copies.size(), 1u) << "no copy of the edits in created/";
        EXPECT_EQ(journey::cells_holding(docs + "/created/" + copies[0], BRICKS), 1) << "the edit was not kept";
        cJSON *db = db_read_file((docs + "/db").c_str());
        EXPECT_NE(db_get_child(db_get_child(db, "gb"), copies[0].c_str()), nullptr) << "the copy is not listed";
        cJSON_Delete(db);
        EXPECT_EQ(journey::cells_holding(file, BRICKS), 0) << "the game's file changed";
        EXPECT_FALSE(util_file_exists((file + ".tmp").c_str())) << "a temporary was left";
        ASSERT_EQ(system(("rm -rf '" + docs + "' '" + file + "' '" + shot + "' '" + layout + "' '" + err + "'").c_str()), 0);
    }
    remove(replay.c_str());
}

// A game file that cannot be written, opened in the editor and left or closed without an edit:
// nothing is to be kept, so no run makes a copy or says the save failed. The file may be one this
// build wrote or one that came with the game, whose bytes the editor would write differently.
TEST(EditorSave, NoEditsOnAFileThatCannotBeWrittenMakeNoCopy) {
    struct Case {
        const char *name;
        bool shipped;   // Box Pusher, copied from the resources
        bool folders;   // folders at each of its temporary names, else every rename over it refused
    } cases[] = {
        {"a new game, its renames refused", false, false},
        {"Box Pusher, its renames refused", true, false},
        {"Box Pusher, folders at its temporary names", true, true},
    };
    Replay left, closed;
    left.tick += 60;
    left.tap(40, 40);  // the editor's corner: the play menu
    left.tick += 40;
    left.tap_button(BUTTON_PLAYMENU);  // Menu leaves
    left.tick += 90;
    closed.tick += 200;  // the run's end closes the window in the editor
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = temp_path("unchanged.blorvex"), docs = temp_path("unchanged_docs"), err = temp_path("err.txt");
        std::string replay = temp_path("unchanged_replay.txt");
        ASSERT_EQ(system(("rm -rf '" + docs + "' '" + file + "'*").c_str()), 0);
        if (c.shipped) ASSERT_TRUE(util_copy_file(BLORVEX_BUILD_DIR "/assets/games/5D01F6F45B7C4B73", file.c_str()));
        else journey::make_new_game(file);
        char name[4096];
        for (int n = 1; c.folders && n <= UTIL_TEMPORARY_NAMES; n++) {
            ASSERT_TRUE(util_temporary_name(name, sizeof name, file.c_str(), n));
            ASSERT_EQ(mkdir(name, 0755), 0);
        }
        size_t length = 0;
        uint8_t *before = util_read_file(file.c_str(), &length);
        std::string bytes(before ? (const char *)before : "", length);
        free(before);
        for (const Replay *r : {&left, &closed, &left}) {
            ASSERT_TRUE(util_write_file(replay.c_str(), r->text.data(), r->text.size()));
            pid_t pid = fork();
            if (pid == 0) {
                if (!c.folders) {
                    setenv("LD_PRELOAD", BLORVEX_BUILD_DIR "/libkill_shim.so", 1);
                    setenv("BLORVEX_FAIL_CALL", "rename", 1);
                    setenv("BLORVEX_FAIL_PATH", file.c_str(), 1);
                    setenv("BLORVEX_FAIL_ERRNO", std::to_string(EIO).c_str(), 1);
                    setenv("BLORVEX_FAIL_EVERY", "1", 1);
                }
                int quiet = open("/dev/null", O_WRONLY), said = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(quiet, 1);
                dup2(said, 2);
                std::string game = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
                std::string size = std::to_string(W) + "x" + std::to_string(H), frames = std::to_string(r->tick + 10);
                execl(game.c_str(), game.c_str(), "--headless", "--fixed-clock", "--size", size.c_str(), "--documents",
                      docs.c_str(), "--edit", file.c_str(), "--replay", replay.c_str(), "--frames", frames.c_str(),
                      (char *)nullptr);
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            size_t said_length = 0;
            char *said = (char *)util_read_file(err.c_str(), &said_length);
            std::string stderr_text = said ? std::string(said, said_length) : "";
            free(said);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run ended with " << status << "\n" << stderr_text;
            EXPECT_EQ(stderr_text.find("could not"), std::string::npos) << stderr_text;
            int copies = 0;
            if (DIR *dir = opendir((docs + "/created").c_str())) {
                while (dirent *e = readdir(dir)) copies += strlen(e->d_name) == 16;
                closedir(dir);
            }
            EXPECT_EQ(copies, 0) << "a copy was made of a game without edits";
            uint8_t *after = util_read_file(file.c_str(), &length);
            EXPECT_EQ(std::string(after ? (const char *)after : "", length), bytes);
            free(after);
        }
        ASSERT_EQ(system(("rm -rf '" + docs + "' '" + file + "'* '" + err + "' '" + replay + "'").c_str()), 0);
    }
}
