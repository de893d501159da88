// The mouse on a played level in a real X window under xvfb-run, pressed through the X server as a
// player's mouse is: the left button's click on the pause corner pauses the level right after a
// wheel notch, and after a right drag whose release the window never got (the window minimised
// during the drag, the button let go while it was, the window restored).
//
// The outer test starts xvfb-run with this test program, whose inner test runs the game on that
// display, steps it a frame at a time (--replay -) and reads its state from the lines it prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../menus/play_level_fixture.h"
#include "engine/app.h"
#include "engine/util.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "game_window.h"

namespace {

const int W = 640, H = 360;

// The game played in its window, stepped a frame at a time.
struct SteppedGame {
    pid_t pid = -1;
    FILE *to = nullptr, *from = nullptr;
    int state = -1;

    bool start(const std::string &docs, const std::string &level) {
        int in[2], out[2];
        if (pipe(in) || pipe(out)) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]), close(out[0]);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::string game = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
            execl(game.c_str(), game.c_str(), "--fixed-clock", "--size", "640x360", "--documents", docs.c_str(),
                  "--play", level.c_str(), "--until-leave", "--replay", "-", (char *)nullptr);
            _exit(127);
        }
        close(in[0]), close(out[1]);
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
        return pid > 0 && to && from && next_wait();
    }
    // Reads up to the game's next "wait" line: it has played every step so far and waits for more.
    bool next_wait() {
        char line[4096];
        while (fgets(line, sizeof line, from))
            if (sscanf(line, "wait %*d %d", &state) == 1) return true;
        return false;
    }
    // One frame: the game reads the X events come since, ticks and draws.
    bool go() {
        fputs("go\n", to);
        fflush(to);
        return next_wait();
    }
    int stop() {
        if (to) fclose(to);  // the end of the steps ends the run
        to = nullptr;
        int status = 0;
        for (int i = 0; i < 600; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (i == 599) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            usleep(100000);
        }
        if (from) fclose(from);
        from = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The pointer to (x, y) of the window, through the X server.
void point_at(Display *d, Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, -1, rx, ry, 0);
    XSync(d, False);
}

void button(Display *d, unsigned which, bool down) {
    XTestFakeButtonEvent(d, which, down, 0);
    XSync(d, False);
}

// A checksum of the window's picture, to see it change.
unsigned long picture(Display *d, Window w) {
    XImage *image = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long sum = 0;
    for (int j = 0; j < H; j += 3)
        for (int i = 0; i < W; i += 3) sum = sum * 31 + (XGetPixel(image, i, j) & 0xffffff);
    XDestroyImage(image);
    return sum;
}

// Frames until the level's pause menu shows, at most `frames`.
bool paused_within(SteppedGame &game, int frames) {
    for (int i = 0; i < frames && game.state != APP_STATE_PLAY_MENU; i++)
        if (!game.go()) return false;
    return game.state == APP_STATE_PLAY_MENU;
}

// A left click on the pause corner, pressed and let go a few frames apart.
void click_pause_corner(Display *d, Window w, SteppedGame &game) {
    point_at(d, w, 15, 15);
    button(d, 1, true);
    for (int i = 0; i < 3; i++) game.go();
    button(d, 1, false);
}

TEST(MouseWindow, ALeftClickPausesAfterAWheelNotchAndAfterADragWhoseReleaseWasLost) {
    if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/blorvex-mouse-window-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    std::string level = play_level::make_level_file(), log = std::string(dir) + "/inside.txt";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Other tests start servers of their own at the same time: begin the search for a free
    // display number somewhere of our own.
    std::string first_display = std::to_string(200 + getpid() % 700);
    std::string command = "env -u SDL_VIDEODRIVER BLORVEX_MOUSE_WINDOW_DIR=" + std::string(dir) +
                          " BLORVEX_MOUSE_WINDOW_LEVEL=" + level + " timeout 600 xvfb-run -a -n " + first_display +
                          " -s '-screen 0 800x600x24' " + self + " --gtest_filter=MouseWindowInside.* >" + log +
                          " 2>&1";
    int status = system(command.c_str());
    size_t n = 0;
    std::string inside;
    if (uint8_t *t = util_read_file(log.c_str(), &n)) {
        inside.assign((const char *)t, n);
        free(t);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << inside;
    EXPECT_NE(inside.find("[  PASSED  ] 1 test"), std::string::npos) << inside;
    remove(level.c_str());
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str())) {}
}

// Runs only inside the outer test's xvfb-run.
TEST(MouseWindowInside, TheLeftButtonPausesTheLevel) {
    const char *dir = getenv("BLORVEX_MOUSE_WINDOW_DIR"), *level = getenv("BLORVEX_MOUSE_WINDOW_LEVEL");
    if (!dir || !level) GTEST_SKIP() << "runs inside MouseWindow.*";
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetErrorHandler(ignore_x_errors);
    enum Before { NOTHING, WHEEL_NOTCH, DRAG_RELEASED_WHILE_MINIMISED };
    const struct {
        const char *what;
        Before before;
    } rows[] = {
        {"a click on its own", NOTHING},
        {"a click in the frame of a wheel notch", WHEEL_NOTCH},
        {"a click after a right drag let go while the window was minimised", DRAG_RELEASED_WHILE_MINIMISED},
    };
    int run = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string docs = std::string(dir) + "/documents" + std::to_string(run++);
        SteppedGame game;
        ASSERT_TRUE(game.start(docs, level)) << "the game did not start";
        Window w = 0;
        for (int i = 0; i < 600 && !w; i++) {
            w = find_game_window(d, DefaultRootWindow(d));
            if (!w) game.go();
        }
        ASSERT_NE(w, 0u) << "no window";
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        for (int i = 0; i < 30; i++) game.go();  // the level in view, its controls laid out
        if (r.before == WHEEL_NOTCH) {
            point_at(d, w, W / 2, H / 2);
            button(d, 4, true);
            button(d, 4, false);
        } else if (r.before == DRAG_RELEASED_WHILE_MINIMISED) {
            point_at(d, w, W / 2, H / 2);
            button(d, 3, true);
            game.go();
            point_at(d, w, W / 2 + 80, H / 2);
            // The drag turns the camera: the picture changes (the drag is the game's for sure).
            unsigned long before = picture(d, w);
            bool turned = false;
            for (int i = 0; i < 120 && !turned; i++) {
                game.go();
                turned = picture(d, w) != before;
            }
            EXPECT_TRUE(turned) << "the right drag did not turn the camera";
            // Minimised: X ends the button's grab, and the release goes to the desktop.
            XUnmapWindow(d, w);
            XSync(d, False);
            button(d, 3, false);
            fputs("go\n", game.to);  // the frame it waits in; then it rests while minimised
            fflush(game.to);
            XMapWindow(d, w);
            XSync(d, False);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XSync(d, False);
            ASSERT_TRUE(game.next_wait()) << "the game did not come back from the minimise";
            for (int i = 0; i < 5; i++) game.go();
        }
        click_pause_corner(d, w, game);
        EXPECT_TRUE(paused_within(game, 120)) << "state " << game.state;
        EXPECT_EQ(game.stop(), 0);
    }
    XCloseDisplay(d);
}

}  // namespace
