// The game in a real X window under xvfb-run: after the intro the window shows the menu (pixels
// read back from the window, not from a framebuffer of the game's own), and closing the window
// saves the progress database in the documents folder.
//
// The outer test starts xvfb-run with this test program, whose inner test then runs the game on
// that display, watches its window and closes it as a window manager would.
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
#include <X11/Xutil.h>
#include "game_window.h"
#include "wm_close.h"

namespace {

const int W = 640, H = 360;

// The window's picture: the share of black pixels and the colour at (x, y).
bool read_window(Display *d, Window w, int x, int y, double *black, unsigned long rgb[3]) {
    XImage *image = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
    if (!image) return false;
    long dark = 0;
    for (int j = 0; j < H; j += 4)
        for (int i = 0; i < W; i += 4)
            if ((XGetPixel(image, i, j) & 0xffffff) == 0) dark++;
    *black = (double)dark / ((W / 4) * (H / 4));
    unsigned long p = XGetPixel(image, x, y);
    rgb[0] = (p >> 16) & 255, rgb[1] = (p >> 8) & 255, rgb[2] = p & 255;
    XDestroyImage(image);
    return true;
}

bool near(const unsigned long rgb[3], const int want[3]) {
    for (int k = 0; k < 3; k++)
        if (labs((long)rgb[k] - want[k]) > 8) return false;
    return true;
}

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

TEST(RealWindow, ShowsTheMenuAndClosingItSavesTheDatabase) {
    if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/blorvex-window-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    std::string docs = std::string(dir) + "/documents", log = std::string(dir) + "/inside.txt";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string command = "env -u SDL_VIDEODRIVER BLORVEX_WINDOW_DOCS=" + docs +
                          " xvfb-run -a -s '-screen 0 800x600x24' " + self +
                          " --gtest_filter=RealWindowInside.* >" + log + " 2>&1";
    int status = system(command.c_str());
    size_t n = 0;
    std::string inside;
    if (uint8_t *t = util_read_file(log.c_str(), &n)) {
        inside.assign((const char *)t, n);
        free(t);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << inside;
    EXPECT_NE(inside.find("[  PASSED  ] 1 test"), std::string::npos) << inside;
    cJSON *saved = db_read_file((docs + "/db").c_str());
    ASSERT_NE(saved, nullptr) << "no database in " << docs << "\n" << inside;
    EXPECT_NE(db_get_number(saved, "fl", -1), -1) << "the first launch is stamped";
    cJSON_Delete(saved);
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str())) {}
}

// Runs only inside the outer test's xvfb-run.
TEST(RealWindowInside, TheMenuShowsUntilTheWindowCloses) {
    const char *docs = getenv("BLORVEX_WINDOW_DOCS");
    if (!docs) GTEST_SKIP() << "runs inside RealWindow.ShowsTheMenuAndClosingItSavesTheDatabase";
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetErrorHandler(ignore_x_errors);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string game = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
        execl(game.c_str(), game.c_str(), "--fixed-clock", "--size", "640x360", "--documents", docs, (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The You tab's ground after the intro, where the headless journeys see it too.
    const int ground[3] = {2, 157, 235};
    Window w = 0;
    bool shown = false;
    double black = 1;
    unsigned long rgb[3] = {};
    for (int i = 0; i < 1200 && !shown; i++) {  // up to two minutes on a slow machine
        usleep(100000);
        if (!w) w = find_game_window(d, DefaultRootWindow(d));
        if (w && !read_window(d, w, 60, 200, &black, rgb)) w = 0;
        else if (w) shown = black < 0.05 && near(rgb, ground);
    }
    EXPECT_TRUE(shown) << "window " << w << ": " << black * 100 << "% black, ground " << rgb[0] << "," << rgb[1]
                       << "," << rgb[2];
    if (w) {
        close_as_window_manager(d, w);
    }
    EXPECT_EQ(wait_exit(pid, 60), 0) << "the game ends normally when its window closes";
    XCloseDisplay(d);
}

}  // namespace
