// A wheel notch and at once a click, in a real X window under xvfb-run with the X server's own
// pointer (xdotool): the click presses the menu button under the pointer (the You tab's Music,
// whose switch the progress database keeps) while the wheel's glide is under way.
//
// The outer test starts xvfb-run with this test program, whose inner test runs the game on that
// display, turns the wheel and clicks there, then closes the window as a window manager would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "engine/util.h"
#include "world/db.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/Xlib.h>
#include "game_window.h"
#include "wm_close.h"

namespace {

int wait_exit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
}

std::string read_text(const std::string &path) {
    size_t n = 0;
    std::string text;
    if (uint8_t *t = util_read_file(path.c_str(), &n)) {
        text.assign((const char *)t, n);
        free(t);
    }
    return text;
}

// The centre of the button labelled `label` in a places file, false when it is not there.
bool button_centre(const std::string &places, const char *label, float *x, float *y) {
    cJSON *root = cJSON_Parse(places.c_str());
    bool found = false;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(root, "elements")) {
        const cJSON *kind = cJSON_GetObjectItem(e, "kind"), *text = cJSON_GetObjectItem(e, "text");
        const cJSON *rect = cJSON_GetObjectItem(e, "rect");
        if (!cJSON_IsString(kind) || strcmp(kind->valuestring, "button") || !cJSON_IsString(text) ||
            strcmp(text->valuestring, label) || cJSON_GetArraySize(rect) != 4)
            continue;
        *x = (float)(cJSON_GetArrayItem(rect, 0)->valuedouble + cJSON_GetArrayItem(rect, 2)->valuedouble / 2);
        *y = (float)(cJSON_GetArrayItem(rect, 1)->valuedouble + cJSON_GetArrayItem(rect, 3)->valuedouble / 2);
        found = true;
        break;
    }
    cJSON_Delete(root);
    return found;
}

TEST(RealWindowWheel, AClickAtOnceAfterAWheelNotchPressesTheButtonUnderIt) {
    if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    char pattern[] = "/tmp/blorvex-wheel-window-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    std::string docs = std::string(dir) + "/documents", log = std::string(dir) + "/inside.txt";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string command = "env -u SDL_VIDEODRIVER BLORVEX_WHEEL_WINDOW=" + std::string(dir) +
                          " xvfb-run -a -s '-screen 0 800x600x24' " + self +
                          " --gtest_filter=RealWindowWheelInside.* >" + log + " 2>&1";
    int status = system(command.c_str());
    std::string inside = read_text(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << inside;
    EXPECT_NE(inside.find("[  PASSED  ] 1 test"), std::string::npos) << inside;
    cJSON *saved = db_read_file((docs + "/db").c_str());
    ASSERT_NE(saved, nullptr) << "no database in " << docs << "\n" << inside;
    EXPECT_EQ(db_get_number(saved, "om", -1), 0) << "the click on Music after the wheel notch did not switch it off\n"
                                                << inside;
    cJSON_Delete(saved);
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str())) {}
}

// Runs only inside the outer test's xvfb-run.
TEST(RealWindowWheelInside, WheelThenClick) {
    const char *dir = getenv("BLORVEX_WHEEL_WINDOW");
    if (!dir) GTEST_SKIP() << "runs inside RealWindowWheel.AClickAtOnceAfterAWheelNotchPressesTheButtonUnderIt";
    std::string folder = dir, docs = folder + "/documents", places = folder + "/places.json";
    // The replay brings the options of the You tab into the middle of the column (twelve notches
    // once the intro is over) and tells where they stand once the column rests.
    std::string replay = folder + "/options.txt";
    const char *lines = "700 wheel -12 320 150\n900 places places.json\n";
    ASSERT_TRUE(util_write_file(replay.c_str(), lines, strlen(lines)));
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetErrorHandler(ignore_x_errors);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string game = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
        execl(game.c_str(), game.c_str(), "--fixed-clock", "--size", "640x360", "--documents", docs.c_str(), "--replay",
              replay.c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string where;
    for (int i = 0; i < 1800 && where.empty(); i++) {  // up to three minutes on a slow machine
        usleep(100000);
        where = read_text(places);
        cJSON *whole = where.empty() ? nullptr : cJSON_Parse(where.c_str());
        if (!whole) where.clear();  // still being written
        cJSON_Delete(whole);
    }
    ASSERT_FALSE(where.empty()) << "the game never reached the options";
    float x = 0, y = 0;
    ASSERT_TRUE(button_centre(where, "Music", &x, &y)) << where;
    Window w = 0;
    for (int i = 0; i < 100 && !w; i++) {
        w = find_game_window(d, DefaultRootWindow(d));
        if (!w) usleep(100000);
    }
    ASSERT_NE(w, 0u);
    // One notch up (the column glides down a row) and at once a click of a tenth of a second.
    std::string id = std::to_string((unsigned long)w);
    std::string gesture = "xdotool mousemove --window " + id + " " + std::to_string((int)x) + " " +
                          std::to_string((int)y) + " click 4 mousedown 1 sleep 0.1 mouseup 1";
    EXPECT_EQ(system(gesture.c_str()), 0) << gesture;
    // The switch is saved at once: wait for it (a click taken as a catch of the column never
    // comes, and the wait ends at its bound).
    double music = -1;
    for (int i = 0; i < 600 && music != 0; i++) {
        usleep(100000);
        if (cJSON *saved = db_read_file((docs + "/db").c_str())) {
            music = db_get_number(saved, "om", -1);
            cJSON_Delete(saved);
        }
    }
    EXPECT_EQ(music, 0) << "the click on Music after the wheel notch did not switch it off";
    close_as_window_manager(d, w);
    EXPECT_EQ(wait_exit(pid, 60), 0) << "the game ends normally when its window closes";
    XCloseDisplay(d);
}

}  // namespace
