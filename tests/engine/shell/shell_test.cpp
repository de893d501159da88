#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "file_faults.h"
#include "msgbox_text.h"
#include "shell_files.h"
#include "temp_folder.h"

namespace {

void clear_slots() {
    shell_touch_reset();
    memset(touch_slots, 0, sizeof touch_slots);
}

std::string temp_folder() { return temp_folder_until_exit("shell"); }

}  // namespace

// No finger stays down for the tests after: a game started later in this process would take
// its first touches for a fourth finger.
class ShellTouch : public ::testing::Test {
  protected:
    void SetUp() override { clear_slots(); }
    void TearDown() override { clear_slots(); }
};

TEST_F(ShellTouch, FourthFingerIsIgnoredForItsWholeLife) {
    shell_touch_began(11, 10, 10);
    shell_touch_began(12, 20, 20);
    shell_touch_began(13, 30, 30);
    shell_touch_began(14, 40, 40);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(touch_slots[i].raw, 1);
        EXPECT_EQ(touch_slots[i].x, 10.0f * (float)(i + 1));
    }
    shell_touch_moved(14, 99, 99);
    shell_touch_ended(11);
    EXPECT_EQ(touch_slots[0].raw, 3);
    EXPECT_FALSE(shell_touch_bound(0));
    // The fourth finger does not take the freed slot, neither by moving nor by ending.
    shell_touch_moved(14, 77, 77);
    shell_touch_ended(14);
    EXPECT_EQ(touch_slots[0].raw, 3);
    EXPECT_EQ(touch_slots[0].x, 10.0f);
    EXPECT_EQ(touch_slots[1].x, 20.0f);
    EXPECT_EQ(touch_slots[2].x, 30.0f);
    // A new finger takes the lowest free slot.
    shell_touch_began(15, 50, 55);
    EXPECT_EQ(touch_slots[0].raw, 1);
    EXPECT_EQ(touch_slots[0].y, 55.0f);
    // A second "began" of a bound finger is not bound twice.
    shell_touch_began(15, 60, 60);
    EXPECT_EQ(touch_slots[0].x, 50.0f);
}

TEST_F(ShellTouch, BeganAndEndedInOneFrameKeepsTheStartPosition) {
    shell_touch_began(SHELL_MOUSE_TOUCH, 120, 80);
    shell_touch_ended(SHELL_MOUSE_TOUCH);
    EXPECT_EQ(touch_slots[0].raw, 3);
    EXPECT_EQ(touch_slots[0].x, 120.0f);
    EXPECT_EQ(touch_slots[0].y, 80.0f);
    // A move then an end keeps the moved position.
    shell_touch_began(5, 1, 1);
    shell_touch_moved(5, 7, 8);
    shell_touch_ended(5);
    EXPECT_EQ(touch_slots[0].x, 7.0f);
    EXPECT_EQ(touch_slots[0].y, 8.0f);
}

TEST_F(ShellTouch, CancelClearsEverySlotAndUnbinds) {
    shell_touch_began(1, 10, 10);
    shell_touch_began(2, 20, 20);
    shell_touch_moved(2, 25, 25);
    touch_slots[0].phase = 2;
    touch_slots[1].phase = 2;
    shell_touch_cancel_all();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(touch_slots[i].raw, 0) << i;
        EXPECT_EQ(touch_slots[i].phase, 0) << i;
        EXPECT_FALSE(shell_touch_bound(i));
    }
    EXPECT_EQ(touch_down, 0);
    // The cancelled fingers' later moves and ends change nothing.
    shell_touch_moved(2, 90, 90);
    shell_touch_ended(1);
    EXPECT_EQ(touch_slots[1].raw, 0);
    EXPECT_EQ(touch_slots[0].raw, 0);
}

TEST(ShellKeyboard, LanguageTable) {
    struct Case { const char *tag; int layout; } cases[] = {
        {"fr", 1}, {"fr-CA", 1}, {"de", 2}, {"de-AT", 2}, {"en-FR", 0}, {"en", 0},
        {"fry", 0}, {"dE", 0}, {"", 0}, {"C", 0}, {nullptr, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(shell_keyboard_layout(c.tag), c.layout) << (c.tag ? c.tag : "null");
}

TEST(ShellKeyboard, PreferredLanguageFromEnvironment) {
    struct Case { const char *language, *lang, *tag; } cases[] = {
        {"fr_CA:en_US", "en_US.UTF-8", "fr-CA"},
        {nullptr, "de_AT.UTF-8", "de-AT"},
        {"", "de_DE.UTF-8@euro", "de-DE"},
        {nullptr, nullptr, ""},
        {"en_GB:fr", "fr_FR.UTF-8", "en-GB"},
    };
    for (const Case &c : cases) {
        if (c.language) setenv("LANGUAGE", c.language, 1); else unsetenv("LANGUAGE");
        if (c.lang) setenv("LANG", c.lang, 1); else unsetenv("LANG");
        EXPECT_STREQ(shell_preferred_language(), c.tag);
    }
    setenv("LANG", "fr_FR.UTF-8", 1);
    unsetenv("LANGUAGE");
    EXPECT_EQ(shell_keyboard_layout(shell_preferred_language()), 1);
}

TEST(ShellAccelerometer, OrientationTurnsTheSample) {
    ios_accelerometer_stop();
    EXPECT_EQ(ios_accelerometer_active(), 0);
    accel_vector[0] = accel_vector[1] = accel_vector[2] = 5;
    shell_accel_sample(1, 0, 0);
    shell_accel_update();
    EXPECT_EQ(accel_vector[0], 5.0f);  // not running: untouched

    ios_accelerometer_start();
    EXPECT_EQ(ios_accelerometer_active(), 1);
    struct Case { int orientation; float gx, gy, gz; float x, y, z; } cases[] = {
        {4, 1, 0, 0, 0, 0, -9.81f},
        {1, 1, 0, 0, 9.81f, 0, 0},
        {3, 1, 0, 0, 0, 0, 9.81f},
        {1, 0, 1, 0, 0, 0, 9.81f},      // device y lands in world z
        {1, 0, 0, -1, 0, -9.81f, 0},    // lying flat: gravity down
        {3, 0, 1, 0, -9.81f, 0, 0},
        {4, 0, 1, 0, 9.81f, 0, 0},
    };
    for (const Case &c : cases) {
        shell_set_orientation(c.orientation);
        shell_accel_sample(c.gx, c.gy, c.gz);
        shell_accel_update();
        EXPECT_FLOAT_EQ(accel_vector[0] + 0.0f, c.x) << c.orientation;
        EXPECT_FLOAT_EQ(accel_vector[1] + 0.0f, c.y) << c.orientation;
        EXPECT_FLOAT_EQ(accel_vector[2] + 0.0f, c.z) << c.orientation;
    }
    ios_accelerometer_stop();
}

TEST(ShellPlatform, OrientationLockIsAFlag) {
    ios_unlock_orientation();
    EXPECT_EQ(ios_orientation_locked(), 0);
    ios_lock_orientation(1);
    EXPECT_EQ(ios_orientation_locked(), 1);
    ios_unlock_orientation();
    ios_lock_orientation(0);
    EXPECT_EQ(ios_orientation_locked(), 1);
    ios_unlock_orientation();
}

// A window up to the largest tablet is laid out at its size; a larger one as that tablet on a
// denser display, so that its bars and texts grow with it; the mouse is placed in points.
TEST(ShellWindow, ALargeWindowIsLaidOutAtAScale) {
    struct Case {
        int w, h;      // the window
        int pw, ph;    // the screen in points
        float scale;   // window units per point
    } cases[] = {
        {640, 360, 640, 360, 1},     {568, 320, 568, 320, 1},      {1366, 1024, 1366, 1024, 1},
        {1024, 1366, 1024, 1366, 1}, {2048, 1536, 1365, 1024, 1.5f}, {1536, 2048, 1024, 1365, 1.5f},
        {1920, 1080, 1366, 768, 1920 / 1366.0f}, {3840, 2160, 1366, 768, 3840 / 1366.0f},
        // Only the part the aspect clamp keeps counts: 2500 x 1000 of this window.
        {3000, 1000, 1639, 546, 2500 / 1366.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(app_window_scale(c.w, c.h), c.scale) << c.w << "x" << c.h;
        shell_set_window(c.w, c.h, 2 * c.w, 2 * c.h);  // a display of two pixels a unit
        EXPECT_EQ(screen_width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(screen_height, c.ph) << c.w << "x" << c.h;
        EXPECT_NEAR(screen_scale, 2 * c.scale, 0.01f) << c.w << "x" << c.h;
        float p[2];
        shell_window_to_points((float)c.w, (float)c.h / 2, p);
        EXPECT_FLOAT_EQ(p[0], (float)c.pw) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(p[1], c.ph / 2.0f) << c.w << "x" << c.h;
    }
    shell_set_window(640, 360, 640, 360);
    EXPECT_EQ(screen_scale, 1);
}

// A window past 2.5:1 is laid out in its middle: the mouse's points start at that part's corner,
// so a click in the window's middle lands in the screen's middle and one in a bare strip beside
// it outside the screen.
TEST(ShellWindow, AWindowPastTwoAndAHalfToOnePlacesTheMouseOnItsMiddle) {
    app_ready = 1;
    shell_set_window(3000, 1000, 3000, 1000);
    EXPECT_EQ(screen_width, 1365);
    float p[2];
    shell_window_to_points(1500, 500, p);
    EXPECT_NEAR(p[0], screen_width / 2, 1) << "the window's middle";
    EXPECT_NEAR(p[1], screen_height / 2, 1);
    shell_window_to_points(10, 500, p);
    EXPECT_LT(p[0], 0) << "the left strip";
    shell_window_to_points(2990, 500, p);
    EXPECT_GT(p[0], screen_width) << "the right strip";
    shell_set_window(640, 360, 640, 360);
    shell_window_to_points(10, 20, p);
    EXPECT_FLOAT_EQ(p[0], 10);
    EXPECT_FLOAT_EQ(p[1], 20);
    app_ready = 0;
}

TEST(ShellPlatform, AudioRestartCountdown) {
    ios_audio_resume_later();
    EXPECT_EQ(shell_audio_countdown(), 60);
    ios_audio_suspend();
    EXPECT_EQ(shell_audio_countdown(), -1);
}

TEST(ShellArgs, LinkAndOptions) {
    const char *argv[] = {"blorvex", "--headless", "--fixed-clock", "--frames", "600",
                          "--documents", "/tmp/d", "--url", "blorvex://abc123?x=1 y",
                          "--replay", "r.txt", "--screenshot", "s.png", "--size", "800x600"};
    ShellOptions o;
    std::string error;
    ASSERT_TRUE(shell_parse_args(15, (char **)argv, &o, &error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.fixed_clock);
    EXPECT_EQ(o.frames, 600);
    EXPECT_EQ(o.documents, "/tmp/d");
    EXPECT_EQ(o.url, "blorvex://abc123?x=1 y");  // handed on whole, as one argument
    EXPECT_EQ(o.replay, "r.txt");
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);

    const char *bad[][3] = {
        {"blorvex", "--url", nullptr}, {"blorvex", "--frames", "ten"},
        {"blorvex", "--frames", "-3"}, {"blorvex", "--size", "800"},
        // A width past the int's range must not wrap round to 640.
        {"blorvex", "--size", "4294967936x360"}, {"blorvex", "--size", "640x4294967656"},
        {"blorvex", "--size", "+640x360"}, {"blorvex", "--size", "640x360x2"}, {"blorvex", "--size", "63x360"},
        {"blorvex", "--bogus", nullptr}, {"blorvex", "blorvex://a", "blorvex://b"},
    };
    // A link may also come on its own, as the desktop entry passes it.
    const char *bare[] = {"blorvex", "--headless", "blorvex://abc123", "--frames", "5"};
    ShellOptions b;
    ASSERT_TRUE(shell_parse_args(5, (char **)bare, &b, &error)) << error;
    EXPECT_EQ(b.url, "blorvex://abc123");
    EXPECT_EQ(b.frames, 5);
    for (auto &args : bad) {
        ShellOptions p;
        int argc = args[2] ? 3 : 2;
        EXPECT_FALSE(shell_parse_args(argc, (char **)args, &p, &error)) << args[1] << " " << (args[2] ? args[2] : "");
        EXPECT_FALSE(error.empty());
    }
}

// The fixed clock's start: seconds or a UTC date, and a clear refusal of anything else.
TEST(ShellArgs, ClockStart) {
    struct Case {
        const char *text;
        double seconds;  // -1: refused
    } cases[] = {
        {"1800000000", 1.8e9},
        {"0", 0},
        {"2027-01-15", 1800000000 - 8 * 3600},
        {"2027-01-15T08:00:00Z", 1.8e9},
        {"2027-01-16T08:00", 1.8e9 + 86400},
        {"2028-02-29T00:00:00", 1835395200},
        {"2027-02-29", -1},
        {"2027-04-31", -1},
        {"2027-13-01", -1},
        {"2027-01-15T24:00", -1},
        {"1969-12-31", -1},
        {"-5", -1},
        {"1.5e9", -1},
        {"2027-01-15T08:00:00+01", -1},
        {"tomorrow", -1},
        {"", -1},
        {"99999999999999", -1},
    };
    for (const Case &c : cases) {
        double v = -1;
        EXPECT_EQ(shell_parse_clock_start(c.text, &v), c.seconds >= 0) << c.text;
        if (c.seconds >= 0) {
            EXPECT_EQ(v, c.seconds) << c.text;
        }
    }
    const char *good[] = {"blorvex", "--clock-start", "2027-01-16"};
    ShellOptions o;
    std::string error;
    ASSERT_TRUE(shell_parse_args(3, (char **)good, &o, &error)) << error;
    EXPECT_TRUE(o.fixed_clock);
    EXPECT_EQ(o.clock_start, 1800000000 - 8 * 3600 + 86400);
    const char *bad[] = {"blorvex", "--clock-start", "yesterday"};
    ShellOptions p;
    EXPECT_FALSE(shell_parse_args(3, (char **)bad, &p, &error));
    EXPECT_NE(error.find("yesterday"), std::string::npos) << error;
}

// A frame asked only for where things stand ("places") goes apart from one read against its
// pixels ("layout"), so that the shell draws only the latter whole.
TEST(ShellReplay, PlacesGoApartFromLayouts) {
    std::string dir = temp_folder();
    std::string path = dir + "/places.txt";
    const char *text = "3 places p.json\n3 layout /abs/l.json\n4 places\n";
    util_write_file(path.c_str(), text, strlen(text));
    std::vector<ReplayEvent> refused, events;
    std::string error;
    EXPECT_FALSE(shell_load_replay(path.c_str(), &refused, &error)) << "a places line names its file";
    util_write_file(path.c_str(), text, strlen(text) - strlen("4 places\n"));
    ASSERT_TRUE(shell_load_replay(path.c_str(), &events, &error)) << error;
    size_t next = 0;
    tick_count = 3;
    std::vector<std::string> shots, layouts, places;
    shell_apply_replay(events, &next, &shots, &layouts, nullptr, nullptr, &places);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(places, (std::vector<std::string>{dir + "/p.json"})) << "beside the replay";
    EXPECT_EQ(layouts, (std::vector<std::string>{"/abs/l.json"}));
    EXPECT_TRUE(shots.empty());
}

TEST(ShellReplay, ParsesLinesAndRefusesBadOnes) {
    std::string dir = temp_folder();
    std::string good = dir + "/good.txt";
    const char *text = "# tap\n0 0 1 100 200\n\n3 0 2 101.5 202\n5 0 3 101.5 202  # lift\n"
                       "6 page prefab_collider|box  # the shown page answers\n"
                       "7 shot menu.png\n7 shot /abs/two.png\n7 layout menu.json\n8 0 1 @281\n"
                       "9 0 1 box 5D4864543C28F567\n9 0 3 box 22:0  # the first project\n"
                       "10 wheel -2 320 180\n10 hwheel 1.5 10 10\n11 right 1 5 6\n12 middle 3 5 6\n";
    util_write_file(good.c_str(), text, strlen(text));
    std::vector<ReplayEvent> events;
    std::string error;
    ASSERT_TRUE(shell_load_replay(good.c_str(), &events, &error)) << error;
    ASSERT_EQ(events.size(), 14u);
    // The mouse's wheel and buttons at a point.
    EXPECT_EQ(events[10].mouse, REPLAY_WHEEL);
    EXPECT_EQ(events[10].notches, -2);
    EXPECT_FLOAT_EQ(events[10].y, 180);
    EXPECT_EQ(events[11].mouse, REPLAY_HWHEEL);
    EXPECT_EQ(events[11].notches, 1.5f);
    EXPECT_EQ(events[12].mouse, REPLAY_RIGHT);
    EXPECT_EQ(events[12].state, 1);
    EXPECT_EQ(events[13].mouse, REPLAY_MIDDLE);
    EXPECT_EQ(events[13].state, 3);
    EXPECT_EQ(events[9].mouse, 0);
    EXPECT_EQ(events[8].box, "5D4864543C28F567") << "a touch on a game's box";
    EXPECT_EQ(events[9].box, "22:0");
    EXPECT_EQ(events[9].state, 3);
    EXPECT_EQ(events[6].layout, dir + "/menu.json");
    EXPECT_EQ(events[6].shot, "");
    EXPECT_EQ(events[7].button, 281) << "a touch at a button's centre";
    EXPECT_EQ(events[5].button, -1);
    EXPECT_EQ(events[3].page, "prefab_collider|box");
    EXPECT_EQ(events[4].shot, dir + "/menu.png") << "beside the replay";
    EXPECT_EQ(events[5].shot, "/abs/two.png");
    EXPECT_EQ(events[1].page, "");
    EXPECT_EQ(events[1].tick, 3);
    EXPECT_EQ(events[1].state, 2);
    EXPECT_FLOAT_EQ(events[1].x, 101.5f);

    const char *bad[] = {"0 0 1 100\n", "0 0 7 1 1\n", "5 0 1 1 1\n2 0 3 1 1\n", "0 0 1 1 1 9\n",
                         "x 0 1 1 1\n", "3 page\n", "5 page a\n2 0 3 1 1\n", "4 shot\n",
                         "5 shot a.png\n2 0 3 1 1\n", "4 layout\n", "0 0 1 @0\n", "0 0 1 @308\n",
                         "0 0 1 @5 6\n", "0 0 1 \"Play\n", "0 0 1 \"\"\n", "0 0 1 \"Play\" 6\n",
                         "0 0 9 \"Play\"\n", "0 0 1 box\n", "0 0 1 box a/b\n", "0 0 1 box ab 6\n",
                         "0 0 1 box ../x\n", "3 size 0x5\n", "3 size 5x\n", "3 size 5x5 7\n", "3 size -5x5\n",
                         "0 wheel 1 2\n", "0 wheel nan 1 1\n", "0 wheel 1 1 1 9\n", "0 right 4 1 1\n",
                         "0 spin 1 1 1\n", "5 wheel 1 1 1\n2 0 3 1 1\n"};
    for (const char *b : bad) {
        std::string path = dir + "/bad.txt";
        util_write_file(path.c_str(), b, strlen(b));
        std::vector<ReplayEvent> e;
        EXPECT_FALSE(shell_load_replay(path.c_str(), &e, &error)) << b;
        EXPECT_NE(error.find("bad.txt:"), std::string::npos);
    }
    EXPECT_FALSE(shell_load_replay((dir + "/missing.txt").c_str(), &events, &error));

    // Events are fed when their tick has come, through the finger binding.
    clear_slots();
    size_t next = 0;
    tick_count = 0;
    shell_apply_replay(events, &next);
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(touch_slots[0].raw, 1);
    tick_count = 4;
    shell_apply_replay(events, &next);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(touch_slots[0].raw, 2);
    tick_count = 7;
    std::vector<std::string> shots, layouts;
    shell_apply_replay(events, &next, &shots, &layouts);
    EXPECT_EQ(touch_slots[0].raw, 3);
    EXPECT_EQ(shots, (std::vector<std::string>{dir + "/menu.png", "/abs/two.png"}));
    EXPECT_EQ(layouts, (std::vector<std::string>{dir + "/menu.json"}));
    // A touch on a button lands where the button stands when its tick comes.
    float *r = buttons[281].screen_rect;
    r[0] = 100, r[1] = 20, r[2] = 140, r[3] = 60;
    tick_count = 8;
    shell_apply_replay(events, &next);
    EXPECT_EQ(touch_slots[0].raw, 1);
    EXPECT_FLOAT_EQ(touch_slots[0].x, 120);
    EXPECT_FLOAT_EQ(touch_slots[0].y, 40);
    // A box that is not in the window is no place to tap: the replay stops there with the reason.
    clear_slots();
    tick_count = 9;
    EXPECT_FALSE(shell_apply_replay(events, &next, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(next, 8u);
    EXPECT_EQ(touch_slots[0].raw, 0);
    EXPECT_NE(error.find("no box 5D4864543C28F567"), std::string::npos) << error;
    clear_slots();
    tick_count = 0;
}

// A turned device: the window takes its new size before the line's tick, once.
TEST(ShellReplay, ASizeLineResizesTheWindowOnce) {
    std::string path = temp_folder() + "/size.txt";
    const char *text = "4 size 568x320  # turned\n4 0 1 10 10\n";
    util_write_file(path.c_str(), text, strlen(text));
    std::vector<ReplayEvent> events;
    std::string error;
    ASSERT_TRUE(shell_load_replay(path.c_str(), &events, &error)) << error;
    ASSERT_EQ(events.size(), 2u);
    int w = 0, h = 0;
    EXPECT_FALSE(shell_take_window_size(&w, &h));
    clear_slots();
    size_t next = 0;
    tick_count = 3;
    shell_apply_replay(events, &next);
    EXPECT_FALSE(shell_take_window_size(&w, &h)) << "not before its tick";
    tick_count = 4;
    shell_apply_replay(events, &next);
    EXPECT_EQ(next, 2u);
    ASSERT_TRUE(shell_take_window_size(&w, &h));
    EXPECT_EQ(w, 568);
    EXPECT_EQ(h, 320);
    EXPECT_EQ(touch_slots[0].raw, 1) << "the touch of the same tick follows";
    EXPECT_FALSE(shell_take_window_size(&w, &h)) << "taken once";
    clear_slots();
    tick_count = 0;
}

// A touch named by its text lands on the first shown element drawn with that text on the frame
// before; a text not shown stops the replay with the line and the text.
// Stepping: the lines of each step up to its "go", in order with the steps before; the end of the
// input or a bad line ends it, the bad line with its reason.
// Text typed on the computer's keyboard: a line of its own that types into the field the
// on-screen keyboard edits, as the window hands on what was typed (a character the field cannot
// take refused with its note); a refused line names every kind of line there is.
TEST(ShellReplay, ATypeLineTypesIntoTheOpenField) {
    std::string dir = temp_folder(), path = dir + "/type.txt";
    const char *text = "2 type Ann\xc3\xa9 Lee  # the accent is refused\n3 type  x\n";
    util_write_file(path.c_str(), text, strlen(text));
    std::vector<ReplayEvent> events;
    std::string error;
    ASSERT_TRUE(shell_load_replay(path.c_str(), &events, &error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].typed, "Ann\xc3\xa9 Lee");
    EXPECT_EQ(events[1].typed, "x");
    EXPECT_EQ(events[0].mouse, 0);
    EXPECT_EQ(events[0].page, "");

    screen_width = 400, screen_height = 800;
    keyboard_init();
    char buffer[32] = {};
    int length = 0;
    keyboard_open(1);
    keyboard_set_text_target(buffer, &length, 16, nullptr);
    clear_slots();
    size_t next = 0;
    tick_count = 2;
    shell_apply_replay(events, &next);
    EXPECT_EQ(next, 1u);
    EXPECT_STREQ(buffer, "Ann Lee");
    EXPECT_STREQ(keyboard_note(), "Only letters, digits and spaces");
    EXPECT_EQ(touch_slots[0].raw, 0) << "typing touches nothing";
    keyboard_close();
    tick_count = 0;

    for (const char *bad : {"3 type\n", "3 type   \n", "5 type a\n2 0 3 1 1\n", "0 spin 1 1 1\n"}) {
        util_write_file(path.c_str(), bad, strlen(bad));
        std::vector<ReplayEvent> e;
        EXPECT_FALSE(shell_load_replay(path.c_str(), &e, &error)) << bad;
        EXPECT_NE(error.find("\"tick left|right|middle 1..3 x y\""), std::string::npos) << error;
        EXPECT_NE(error.find("\"tick type TEXT\""), std::string::npos) << error;
    }
}

TEST(ShellReplay, SteppingReadsAStepAtATime) {
    const char *text = "0 0 1 10 20\n3 0 3 10 20\n9 layout /tmp/a.json\ngo\n# looked\n12 0 5 0 0\ngo\n4 0 1 1 1\n";
    FILE *in = fmemopen((void *)text, strlen(text), "r");
    ASSERT_TRUE(in);
    std::vector<ReplayEvent> events;
    std::string error;
    int number = 0, last = 0;
    ASSERT_TRUE(shell_read_steps(in, &number, &last, &events, &error)) << error;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].layout, "/tmp/a.json");
    ASSERT_TRUE(shell_read_steps(in, &number, &last, &events, &error)) << error;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].state, 5);
    EXPECT_FALSE(shell_read_steps(in, &number, &last, &events, &error)) << "tick 4 comes before tick 12";
    EXPECT_NE(error.find(":8:"), std::string::npos) << error;
    EXPECT_FALSE(shell_read_steps(in, &number, &last, &events, &error));
    EXPECT_EQ(error, "") << "the end of the input is no fault";
    fclose(in);
}

// What the walker checks between steps: every camera, scroll and tween value finite, or the name
// of the first that is not.
TEST(ShellReplay, NamesTheFirstValueThatIsNotFinite) {
    scroll_reset_all();
    tween_reset_all();
    int h = scroll_alloc(), t = tween_alloc();
    EXPECT_EQ(shell_non_finite_value(), nullptr);
    scroll_handles[h].velocity = NAN;
    EXPECT_STREQ(shell_non_finite_value(), ("scroll[" + std::to_string(h) + "][1]").c_str());
    scroll_handles[h].velocity = 0;
    tween_set(t, INFINITY);
    EXPECT_STREQ(shell_non_finite_value(), ("tween[" + std::to_string(t) + "]").c_str());
    tween_set(t, 0);
    float saved = menu_camera.eye[1];
    menu_camera.eye[1] = NAN;
    EXPECT_STREQ(shell_non_finite_value(), "menu_camera.eye[1]");
    menu_camera.eye[1] = saved;
    EXPECT_EQ(shell_non_finite_value(), nullptr);
    scroll_reset_all();
    tween_reset_all();
}

TEST(ShellReplay, ATouchOnATextFindsItOnTheFrameBefore) {
    std::string dir = temp_folder(), path = dir + "/texts.txt";
    const char *text = "2 0 1 \"Say \"hi\"\"\n2 0 3 \"Say \"hi\"\"\n4 0 1 \"Play\"\n5 0 3 \"Play\"\n6 0 1 \"Shop\"\n7 1 1 \"icon 524\"\n"
                       "8 2 1 \"Daily Box Pusher\"\n9 3 1 \"Daily Box\"\n";
    util_write_file(path.c_str(), text, strlen(text));
    std::vector<ReplayEvent> events;
    std::string error;
    ASSERT_TRUE(shell_load_replay(path.c_str(), &events, &error)) << error;
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].text, "Say \"hi\"") << "up to the last quote";
    EXPECT_FALSE(shell_replay_wants_text(events, 0, 1));
    EXPECT_TRUE(shell_replay_wants_text(events, 0, 2));
    EXPECT_FALSE(shell_replay_wants_text(events, 1, 3)) << "a lift needs no place";

    auto element = [](int kind, const char *t, float x, float y, float w, float h, int order, float alpha = 1) {
        LayoutElement e{};
        e.kind = kind, e.text = t, e.order = order, e.opaque = true;
        e.rect[0] = x, e.rect[1] = y, e.rect[2] = w, e.rect[3] = h;
        e.colour[0] = e.colour[1] = e.colour[2] = 1, e.colour[3] = alpha;
        return e;
    };
    std::vector<LayoutElement> frame = {
        element(LAYOUT_TEXT, "Say \"hi\"", 10, 10, 40, 20, 0),
        element(LAYOUT_TEXT, "Play", 100, 100, 40, 20, 1, 0.05f),  // faded out
        element(LAYOUT_TEXT, "Play", -20, 200, 40, 20, 2),         // half past the left edge
        element(LAYOUT_TEXT, "Play", 300, 300, 40, 20, 3),
        element(LAYOUT_TEXT, "Shop", 200, 50, 40, 20, 4),
        element(LAYOUT_ICON, "icon 524", 400, 20, 20, 20, 6),      // an icon, by its atlas cell
        element(LAYOUT_TEXT, "Daily Box\nPusher", 500, 200, 40, 30, 7),  // broken into lines to fit
        element(LAYOUT_PANEL, "", 190, 40, 100, 60, 5),            // covers the whole of Shop
    };
    float saved[2] = {screen_width, screen_height};
    screen_width = 640, screen_height = 360;
    clear_slots();
    size_t next = 0;
    tick_count = 2;
    EXPECT_TRUE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error));
    EXPECT_EQ(next, 2u);
    EXPECT_FLOAT_EQ(touch_slots[0].x, 30);
    EXPECT_FLOAT_EQ(touch_slots[0].y, 20);
    tick_count = 4;
    EXPECT_TRUE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error));
    EXPECT_FLOAT_EQ(touch_slots[0].x, 10) << "the centre of the part on the screen";
    EXPECT_FLOAT_EQ(touch_slots[0].y, 210);
    tick_count = 5;
    EXPECT_TRUE(shell_apply_replay(events, &next, nullptr, nullptr, nullptr, &error)) << "a lift looks for nothing";
    tick_count = 6;
    EXPECT_FALSE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error)) << "Shop lies under the panel";
    EXPECT_EQ(next, 4u) << "the replay stops at that line";
    EXPECT_NE(error.find("line 5"), std::string::npos) << error;
    EXPECT_NE(error.find("\"Shop\""), std::string::npos) << error;
    frame.pop_back();
    EXPECT_TRUE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error));
    EXPECT_FLOAT_EQ(touch_slots[0].x, 220);
    tick_count = 7;
    EXPECT_TRUE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error)) << error;
    EXPECT_FLOAT_EQ(touch_slots[1].x, 410) << "a second finger on the icon";
    EXPECT_FLOAT_EQ(touch_slots[1].y, 30);
    tick_count = 8;
    EXPECT_TRUE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error)) << error;
    EXPECT_FLOAT_EQ(touch_slots[2].x, 520) << "the words of a text broken into lines";
    EXPECT_FLOAT_EQ(touch_slots[2].y, 215);
    tick_count = 9;
    EXPECT_FALSE(shell_apply_replay(events, &next, nullptr, nullptr, &frame, &error)) << "one of its lines is not the text";
    screen_width = saved[0], screen_height = saved[1];
    clear_slots();
    tick_count = 0;
}

TEST(ShellLinks, OnlyWebAndOwnLinksReachTheOpener) {
    std::string log = install_recording_opener(temp_folder());

    const char *refused[] = {"file:///etc/passwd", "javascript:alert(1)", "--help",
                             "https://a.example/x y", "https://a.example/\n", "", "ftp://x",
                             "https://a.example/\x80"};
    for (const char *url : refused) ios_open_url(url);
    ios_open_url(nullptr);
    ios_open_url("https://example.com/a?b=1&c=$(id);d|e'f\"g`h`");
    ios_open_url("HTTP://example.com/");

    std::string text = wait_for_lines(log, 2);
    EXPECT_NE(text.find("[https://example.com/a?b=1&c=$(id);d|e'f\"g`h`]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HTTP://example.com/]\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    shell_set_url_opener(nullptr);
}

TEST(ShellShare, WritesPictureAndTextAndReportsClosedNextFrame) {
    std::string dir = temp_folder();
    ios_set_documents_folder(dir.c_str());
    std::string picture = dir + "/blorvex.png";
    util_write_file(picture.c_str(), "PNGDATA", 7);
    ios_share(picture.c_str(), "Play my game!");
    EXPECT_EQ(shell_share_pending(), 1);
    EXPECT_STREQ(shell_clipboard_text(), "Play my game!");
    ios_share(nullptr, "Text only");
    EXPECT_STREQ(shell_clipboard_text(), "Text only");

    int pictures = 0, texts = 0;
    std::string all;
    std::string shared = dir + "/shared";
    FILE *ls = popen(("ls " + shared).c_str(), "r");
    char name[256];
    while (ls && fgets(name, sizeof name, ls)) {
        std::string n = name;
        n.erase(n.find_last_not_of("\n") + 1);
        if (n.size() > 4 && n.substr(n.size() - 4) == ".png") {
            pictures++;
            EXPECT_EQ(read_text(shared + "/" + n), "PNGDATA");
        }
        if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") {
            texts++;
            all += read_text(shared + "/" + n) + "|";
        }
    }
    if (ls) pclose(ls);
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(texts, 2);
    EXPECT_NE(all.find("Play my game!|"), std::string::npos);
    EXPECT_NE(all.find("Text only|"), std::string::npos);
}

// Names in documents "shared/" with the given ending.
std::vector<std::string> shared_files(const std::string &dir, const char *ending) {
    std::vector<std::string> names;
    FILE *ls = popen(("ls " + dir + "/shared").c_str(), "r");
    char name[256];
    while (ls && fgets(name, sizeof name, ls)) {
        std::string n = name;
        n.erase(n.find_last_not_of("\n") + 1);
        if (n.size() > strlen(ending) && n.substr(n.size() - strlen(ending)) == ending) names.push_back(n);
    }
    if (ls) pclose(ls);
    return names;
}

// The player is told where the picture and the text went, or that the picture could not be
// made; the folder keeps only the newest shares, and nothing else in it is touched.
TEST(ShellShare, TellsWhereEachShareWentAndKeepsTheNewest) {
    msgbox_reset();
    std::string dir = temp_folder();
    ios_set_documents_folder(dir.c_str());
    std::string picture = dir + "/blorvex.png";
    util_write_file(picture.c_str(), "PNGDATA", 7);
    ios_share(picture.c_str(), "Play my game!");
    ASSERT_EQ(shared_files(dir, ".png").size(), 1u);
    std::string png = dir + "/shared/" + shared_files(dir, ".png")[0];
    std::string txt = png.substr(0, png.size() - 4) + ".txt";
    EXPECT_EQ(msgbox_type, 7);
    std::string told = "Shared! Picture: " + png + ". Text: " + txt + ", also on the clipboard.";
    EXPECT_EQ(msgbox_unwrapped(told), told);

    // The picture that should have been made is missing: the text goes alone, and the player
    // learns why.
    util_remove_file(picture.c_str());
    msgbox_hide();
    ios_share(picture.c_str(), "No picture");
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_EQ(msgbox_unwrapped().rfind("The picture could not be made, so only the text was shared. Text: ", 0), 0u)
        << msgbox_text;
    EXPECT_EQ(shared_files(dir, ".png").size(), 1u);
    EXPECT_STREQ(shell_clipboard_text(), "No picture");

    util_write_file((dir + "/shared/notes.txt").c_str(), "mine", 4);
    util_write_file(picture.c_str(), "PNGDATA", 7);
    for (int i = 0; i < SHELL_SHARES_KEPT + 5; i++) ios_share(picture.c_str(), util_format("share %d", i));
    std::vector<std::string> texts = shared_files(dir, ".txt");
    EXPECT_EQ(shared_files(dir, ".png").size(), (size_t)SHELL_SHARES_KEPT);
    EXPECT_EQ(texts.size(), (size_t)SHELL_SHARES_KEPT + 1);  // the newest and the player's own file
    std::string kept;
    for (const std::string &t : texts) kept += read_text(dir + "/shared/" + t) + "|";
    EXPECT_NE(kept.find("mine|"), std::string::npos);
    EXPECT_NE(kept.find(util_format("share %d|", SHELL_SHARES_KEPT + 4)), std::string::npos);
    EXPECT_NE(kept.find("share 5|"), std::string::npos);
    EXPECT_EQ(kept.find("share 4|"), std::string::npos);
    EXPECT_EQ(kept.find("Play my game!|"), std::string::npos);

    // The picture was made, but the folder cannot take it (nor the text): the player reads that,
    // not that the picture could not be made.
    ASSERT_EQ(system(("rm -rf '" + dir + "/shared'").c_str()), 0);
    util_write_file((dir + "/shared").c_str(), "mine", 4);
    msgbox_hide();
    ios_share(picture.c_str(), "Nowhere");
    EXPECT_EQ(msgbox_type, 1);
    std::string nowhere = "The picture was made but could not be saved in " + dir +
                          "/shared. A file is in the way: " + dir +
                          "/shared. Only the text was shared. The text could not be saved in " + dir +
                          "/shared; it is on the clipboard.";
    EXPECT_EQ(msgbox_unwrapped(nowhere), nowhere);
    EXPECT_EQ(read_text(dir + "/shared"), "mine");
    EXPECT_STREQ(shell_clipboard_text(), "Nowhere");
    msgbox_hide();
}

// A shared/ folder the player linked to one elsewhere takes the shares, and the pruning there
// removes only Share's own names: files of the player's that merely begin like them stay.
TEST(ShellShare, AFolderLinkedElsewhereTakesSharesAndKeepsThePlayersFiles) {
    msgbox_reset();
    std::string dir = temp_folder(), elsewhere = temp_folder();
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir + "/shared").c_str()), 0);
    ios_set_documents_folder(dir.c_str());
    const char *mine[] = {"share-my-holiday-pics.txt", "share-20240101-1200xx.png", "notes.txt"};
    for (const char *name : mine) ASSERT_EQ(util_write_file((elsewhere + "/" + name).c_str(), "mine", 4), 1);
    std::string picture = dir + "/blorvex.png";
    util_write_file(picture.c_str(), "PNGDATA", 7);
    for (int i = 0; i < SHELL_SHARES_KEPT + 2; i++) ios_share(picture.c_str(), util_format("share %d", i));
    EXPECT_EQ(msgbox_type, 7) << msgbox_text;
    EXPECT_EQ(shared_files(dir, ".png").size(), (size_t)SHELL_SHARES_KEPT + 1);
    EXPECT_EQ(shared_files(dir, ".txt").size(), (size_t)SHELL_SHARES_KEPT + 2);
    for (const char *name : mine) EXPECT_EQ(read_text(elsewhere + "/" + name), "mine") << name;
    msgbox_hide();
}

// Shares made after the clock went back (their stamps lie in the past of those before) are still
// the newest: the one just made is kept, where the player is told it is, and the pruning takes
// the oldest by count.
TEST(ShellShare, AfterTheClockWentBackTheNewShareIsKept) {
    msgbox_reset();
    std::string dir = temp_folder();
    ios_set_documents_folder(dir.c_str());
    util_make_dir((dir + "/shared").c_str());
    // Shares from a clock far ahead: one unnumbered, then numbered on.
    for (int n = 1; n <= SHELL_SHARES_KEPT; n++) {
        std::string base = dir + "/shared/share-29991231-235959" + (n > 1 ? util_format("-%d", n) : std::string());
        util_write_file((base + ".txt").c_str(), util_format("old %d", n), strlen(util_format("old %d", n)));
    }
    std::string picture = dir + "/blorvex.png";
    util_write_file(picture.c_str(), "PNGDATA", 7);
    for (int i = 0; i < 3; i++) {
        ios_share(picture.c_str(), util_format("new %d", i));
        std::vector<std::string> pictures = shared_files(dir, ".png");
        ASSERT_EQ(pictures.size(), (size_t)i + 1) << "the share just made is kept";
        // The box may break the line inside the path (where depends on the screen an earlier
        // test left): the path is read with its breaks taken out.
        std::string told = msgbox_text;
        told.erase(std::remove(told.begin(), told.end(), '\n'), told.end());
        EXPECT_NE(told.find(dir + "/shared/share-"), std::string::npos) << msgbox_text;
    }
    std::vector<std::string> texts = shared_files(dir, ".txt");
    EXPECT_EQ(texts.size(), (size_t)SHELL_SHARES_KEPT);
    std::string kept;
    for (const std::string &t : texts) kept += read_text(dir + "/shared/" + t) + "|";
    for (int i = 0; i < 3; i++) EXPECT_NE(kept.find(util_format("new %d|", i)), std::string::npos) << kept;
    EXPECT_EQ(kept.find("old 3|"), std::string::npos) << "the oldest went";
    EXPECT_NE(kept.find("old 4|"), std::string::npos);
    msgbox_hide();
}

TEST(ShellReminders, ScheduleCancelAndShowWhenDue) {
    std::string dir = temp_folder();
    ios_set_documents_folder(dir.c_str());
    double now = (double)time(nullptr);
    shell_reminders_load(now);
    EXPECT_EQ(shell_reminder_count(), 0);

    ios_schedule_notification(100, 3, "Daily Challenge!", "Today's game and rewards are waiting for you.");
    ios_schedule_notification(200, 4, "Daily Challenge!", "Today's game and rewards are waiting for you.");
    ios_schedule_notification(100, 5, "Daily Challenge!", "Today's game");
    ios_schedule_notification(50, 7, "To Battle!", "All your battles are unlocked.");
    EXPECT_EQ(shell_reminder_count(), 4);
    // Cancelling removes every copy of exactly that text, and nothing else.
    ios_schedule_notification(-1, 3, "Daily Challenge!", "Today's game and rewards are waiting for you.");
    EXPECT_EQ(shell_reminder_count(), 2);
    ios_schedule_notification(-1, 3, "Daily Challenge!", "Today's game");
    EXPECT_EQ(shell_reminder_count(), 1);

    // The scheduler survives a restart.
    ios_schedule_notification(300, 4, "New Challenge!", "A new game with a new challenge is ready to play.");
    shell_reminders_load(now);
    EXPECT_EQ(shell_reminder_count(), 2);

    msgbox_hide();
    EXPECT_EQ(shell_reminders_poll(now + 10), 0);
    EXPECT_EQ(shell_reminders_poll(now + 60), 1);
    EXPECT_EQ(msgbox_type.load(), 7);
    EXPECT_STREQ(msgbox_text, "To Battle! All your battles are unlocked.");
    EXPECT_EQ(shell_reminder_count(), 1);

    // One that fell due while the game was not running is shown by the first poll after start.
    msgbox_hide();
    shell_reminders_load(now + 500);
    EXPECT_EQ(shell_reminder_count(), 1);
    EXPECT_EQ(shell_reminders_poll(now + 500), 1);
    EXPECT_EQ(msgbox_unwrapped(), "New Challenge! A new game with a new challenge is ready to play.");
    shell_reminders_load(now);
    EXPECT_EQ(shell_reminder_count(), 0);

    // A delay below -1 would lie in the past: nothing is scheduled.
    ios_schedule_notification(-30, 0, "World Unlocked!", "New challenges to play.");
    EXPECT_EQ(shell_reminder_count(), 0);

    // A damaged file is read as empty.
    std::string path = dir + "/reminders.json";
    util_write_file(path.c_str(), "[{\"text\":5},{", 13);
    shell_reminders_load(now);
    EXPECT_EQ(shell_reminder_count(), 0);

    // A due time no number holds is dropped: written back it would be null, and the reminder
    // would neither fire nor go away. What is kept is written back unchanged.
    const char *edited = "[{\"text\":\"Far\",\"due\":1e999},{\"text\":\"Near\",\"due\":-1e999},"
                         "{\"text\":\"Kept\",\"due\":4102444800.5},"
                         "{\"text\":\"Late\",\"due\":8500000000000101}]";
    util_write_file(path.c_str(), edited, strlen(edited));
    shell_reminders_load(now);
    ASSERT_EQ(shell_reminder_count(), 2);
    ios_schedule_notification(60, 0, "To Battle!", "All your battles are unlocked.");
    ios_schedule_notification(-1, 0, "To Battle!", "All your battles are unlocked.");
    shell_reminders_load(now);
    std::vector<ShellReminder> list = shell_reminder_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "Kept");
    EXPECT_EQ(list[0].due, 4102444800.5);
    EXPECT_EQ(list[1].text, "Late");
    EXPECT_EQ(list[1].due, 8500000000000101.0);  // all 17 digits come back
}

// The documents folder lock, taken in child processes (a process keeps its lock until it ends).
// Runs fn in a child and gives its exit status.
static int in_child(const std::function<int()> &fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A folder that can be written but not read is locked through a file inside it, so a second
// game is still kept out; a folder that cannot be locked at all stops the start with the reason.
TEST(ShellLock, AFolderThatCannotBeReadIsStillLockedAndOneThatCannotBeLockedIsRefused) {
    TempFolder folder("lock");
    ASSERT_FALSE(folder.path.empty());
    ASSERT_EQ(chmod(folder.path.c_str(), 0300), 0);
    int hold[2], release[2];
    ASSERT_EQ(pipe(hold), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t first = fork();
    if (first == 0) {
        NoPermissionOverride no_override;
        ios_set_documents_folder(folder.path.c_str());
        std::string error;
        char taken = (char)('0' + shell_link_lock_documents(&error) + 1);
        if (write(hold[1], &taken, 1) != 1) _exit(1);
        char done;
        if (read(release[0], &done, 1) < 0) _exit(1);
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(hold[0], &taken, 1), 1);
    EXPECT_EQ(taken, '2') << "the first game takes the folder";
    int second = in_child([&] {
        NoPermissionOverride no_override;
        ios_set_documents_folder(folder.path.c_str());
        std::string error;
        return shell_link_lock_documents(&error) + 1;
    });
    EXPECT_EQ(second, 1) << "the second game finds the folder taken";
    char done = 1;
    ASSERT_EQ(write(release[1], &done, 1), 1);
    waitpid(first, nullptr, 0);
    chmod(folder.path.c_str(), 0700);

    // A file where the folder should be, and a folder that can neither be read nor written.
    std::string file = folder.path + "/a-file";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::string closed = folder.path + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0100), 0);
    // One that cannot be read, its lock a link out of it: nothing is made where the link leads.
    std::string linked = folder.path + "/linked", elsewhere = folder.path + "/elsewhere-lock";
    ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (linked + "/lock").c_str()), 0);
    ASSERT_EQ(chmod(linked.c_str(), 0300), 0);
    struct {
        std::string documents;
        const char *reason;
    } refused[] = {{file, "a file is in the way"}, {closed, "no permission"}, {linked, "a file is in the way"}};
    for (auto &c : refused) {
        SCOPED_TRACE(c.documents);
        std::string said = folder.path + "/said";
        int status = in_child([&] {
            NoPermissionOverride no_override;
            ios_set_documents_folder(c.documents.c_str());
            std::string error;
            int locked = shell_link_lock_documents(&error);
            FILE *out = fopen(said.c_str(), "w");
            if (out) fputs(error.c_str(), out), fclose(out);
            return locked + 1;
        });
        EXPECT_EQ(status, 0) << "refused";
        size_t n = 0;
        uint8_t *text = util_read_file(said.c_str(), &n);
        std::string error(text ? (const char *)text : "", n);
        free(text);
        EXPECT_NE(error.find(c.documents + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(util_file_exists(elsewhere.c_str())) << "made where the lock's link leads";
    }
}

// An account of the password database's for one test, with its home in a folder of the test's:
// made where the test runs as root (as on CI), removed again at the end. uid 0 when none was made.
struct ThrowawayAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    explicit ThrowawayAccount(const std::string &home) {
        if (geteuid() != 0) return;
        std::string tried = "blorvex-test-" + std::to_string(getpid());
        std::string command = "useradd --no-create-home --no-user-group --shell /bin/false --home-dir '" + home + "' " +
                              tried + " >/dev/null 2>&1";
        if (system(command.c_str()) != 0) return;
        name = tried;
        struct passwd *account = getpwnam(name.c_str());
        if (!account) return;
        uid = account->pw_uid;
        gid = account->pw_gid;
        if (chown(home.c_str(), uid, gid) != 0) uid = 0;
    }
    ~ThrowawayAccount() {
        if (!name.empty() && system(("userdel " + name + " >/dev/null 2>&1").c_str()) != 0) {}
    }
};

// Where the player's files go when no --documents is given, and a folder whose path is too long:
// never a folder other users share, never a path cut short, nothing made for a folder refused,
// and the refusal names its cause. Each row starts the real game.
TEST(ShellDocuments, TheFolderIsTheAccountsOwnAndNoPathIsEverCut) {
    TempFolder root("documents");
    ASSERT_FALSE(root.path.empty());
    std::string home = root.path + "/home", work = root.path + "/work", account_home = root.path + "/account-home";
    ASSERT_EQ(util_make_dir(home.c_str()), 0);
    ASSERT_EQ(util_make_dir(work.c_str()), 0);
    ASSERT_EQ(util_make_dir(account_home.c_str()), 0);
    ASSERT_EQ(chmod(root.path.c_str(), 0755), 0);  // the throwaway account reaches its home
    ThrowawayAccount throwaway(account_home);
    if (geteuid() == 0) ASSERT_NE(throwaway.uid, 0u) << "no throwaway account could be made with useradd";
    // A folder below root of exactly `length` characters, made of parts a file system takes.
    auto path_of_length = [&](size_t length, const char *first = "/long") {
        std::string path = root.path + first;
        while (path.size() < length) path += path.size() % 200 == 0 ? "/" : "d";
        if (path.back() == '/') path.back() = 'e';
        return path;
    };
    std::string at_limit = path_of_length(SHELL_DOCUMENTS_MAX), over = path_of_length(SHELL_DOCUMENTS_MAX + 1);
    std::string far_over = path_of_length(1000), deep = path_of_length(450, "/deep"), link = root.path + "/link";
    for (size_t at = deep.find('/', root.path.size() + 1); at != std::string::npos; at = deep.find('/', at + 1))
        ASSERT_EQ(util_make_dir(deep.substr(0, at).c_str()), 0);
    ASSERT_EQ(util_make_dir(deep.c_str()), 0);
    ASSERT_EQ(symlink(deep.c_str(), link.c_str()), 0);
    // A link to a folder 395 characters long, and a name longer than file systems take.
    std::string near = path_of_length(395, "/near"), near_link = root.path + "/near-link";
    ASSERT_EQ(system(("mkdir -p '" + near + "'").c_str()), 0);
    ASSERT_EQ(symlink(near.c_str(), near_link.c_str()), 0);
    std::string long_name = root.path + "/long/" + std::string(300, 'n');
    std::string as_account = throwaway.uid ? "setpriv --reuid=" + std::to_string(throwaway.uid) + " --regid=" +
                                               std::to_string(throwaway.gid) + " --clear-groups "
                                         : "";
    struct Row {
        const char *name;
        std::string env, documents;
        int status;
        std::string said;  // in the error output ("" nothing asked)
        std::string made;  // the progress file where it must be ("" none)
        std::string first = "";     // a command run in the working folder before the game
        std::string as = "";        // runs the game as another account
        std::string not_made = "";  // a folder that must not be made
    } rows[] = {
        {"a relative XDG_DATA_HOME is passed over for the home", "HOME=" + home + " XDG_DATA_HOME=data", "", 0, "",
         home + "/.local/share/blorvex/db"},
        {"an absolute XDG_DATA_HOME", "HOME=" + home + " XDG_DATA_HOME=" + root.path + "/data", "", 0, "",
         root.path + "/data/blorvex/db"},
        {"no HOME and an account without a home", "-u HOME -u XDG_DATA_HOME", "", 1,
         "blorvex: Your home folder is not known: HOME is not set and the account has no home folder. Start Blorvex "
         "with --documents FOLDER to say where your progress and games are kept.",
         ""},
        {"a path of 1,000 characters", "", far_over, 1,
         "blorvex: The documents folder's path is too long (1000 characters, at most 400): " + far_over + ".", ""},
        {"a path one character too long", "", over, 1, "too long (401 characters, at most 400)", ""},
        {"a short link to a folder of too long a path", "", link, 1, "too long (450 characters, at most 400): " + link, ""},
        {"a path as long as the game takes", "", at_limit, 0, "", at_limit + "/db"},
        {"a name longer than file systems take", "", long_name, 1,
         "blorvex: A name in the documents folder's path is too long (300 characters, at most 255): " + long_name + ".",
         ""},
        {"a relative path from a working folder since removed", "", "documents", 1,
         "blorvex: The folder Blorvex was started in was removed, so the relative documents folder documents leads "
         "nowhere.",
         "", "mkdir gone && cd gone && rmdir ../gone && "},
        {"a folder below a link that makes it too long", "", near_link + "/sub-folder", 1,
         "too long (406 characters, at most 400): " + near_link + "/sub-folder.", "", "", "", near + "/sub-folder"},
    };
    std::vector<Row> all(std::begin(rows), std::end(rows));
    // The account's home from the password database (a login that sets no HOME), where an account
    // could be made for it.
    if (throwaway.uid)
        all.push_back({"no HOME and an account whose home the password database knows", "-u HOME -u XDG_DATA_HOME", "", 0, "",
                       account_home + "/.local/share/blorvex/db", "", as_account});
    else
        printf("(not root: the row of an account's home from the password database is left out)\n");
    for (const Row &row : all) {
        SCOPED_TRACE(row.name);
        std::string err = root.path + "/err.txt";
        // Without a home of its own only as an account the password database does not know.
        std::string as = row.status && row.documents.empty() ? "setpriv --reuid=54321 --regid=54321 --clear-groups " : row.as;
        std::string command = "cd '" + work + "' && " + row.first + "timeout -s KILL 60 env " + row.env + " " + as + BLORVEX_BUILD_DIR +
                              "/blorvex --headless --fixed-clock --frames 5" +
                              (row.documents.empty() ? "" : " --documents '" + row.documents + "'") + " >/dev/null 2>'" +
                              err + "'";
        int status = system(command.c_str());
        size_t n = 0;
        uint8_t *bytes = util_read_file(err.c_str(), &n);
        std::string said(bytes ? (const char *)bytes : "", n);
        free(bytes);
        EXPECT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), row.status) << said;
        if (!row.said.empty()) EXPECT_NE(said.find(row.said), std::string::npos) << said;
        if (!row.made.empty()) {
            EXPECT_TRUE(util_file_exists(row.made.c_str())) << said;
            // The cloud store opens in the folder too.
            std::string folder = row.made.substr(0, row.made.size() - 3);
            EXPECT_TRUE(util_file_exists((folder + "/cloud.sqlite").c_str())) << said;
        }
        // Nothing is made where a refused start was pointed, nor under the working folder.
        if (row.status) EXPECT_FALSE(util_file_exists((root.path + "/long").c_str())) << "a refused folder was made";
        if (!row.not_made.empty()) EXPECT_FALSE(util_file_exists(row.not_made.c_str())) << "a refused folder was made";
        temp_folder_remove(root.path + "/long");  // the next row's finding is its own
        DIR *dir = opendir(work.c_str());
        int entries = 0;
        while (dir && readdir(dir)) entries++;
        if (dir) closedir(dir);
        EXPECT_EQ(entries, 2) << "something was made in the working folder";
    }

    // Without HOME a player's own account still has its home.
    const char *saved_home = getenv("HOME"), *saved_data = getenv("XDG_DATA_HOME");
    std::string kept_home = saved_home ? saved_home : "", kept_data = saved_data ? saved_data : "";
    unsetenv("HOME");
    setenv("XDG_DATA_HOME", "relative/data", 1);
    std::string error;
    struct passwd *account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(shell_default_documents(&error), std::string(account->pw_dir) + "/.local/share/blorvex");
    EXPECT_EQ(error, "");
    if (saved_home) setenv("HOME", kept_home.c_str(), 1);
    if (saved_data) setenv("XDG_DATA_HOME", kept_data.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

// A request to end answered by a close that is done leaves no end pending: the exit after it
// (slow under a sanitizer on a busy machine) ends as the clean close it is. In a child, whose
// handlers and alarm die with it.
TEST(ShellQuit, AFinishedCloseLeavesNoEndPending) {
    int status = in_child([] {
        shell_watch_quit();
        shell_quit_started();
        raise(SIGTERM);
        if (!shell_quit_asked()) return 2;
        shell_quit_closed();
        return alarm(0) == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << (status == 1 ? "an end is still pending" : "the request was not seen");
}
