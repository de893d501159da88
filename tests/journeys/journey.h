// A player's journey through the real binary: a replay written step by step (touches, the back
// key, answers of the shown HTML page, screenshots), one headless run from a fresh documents
// folder with the fixed clock, each screenshot checked against its golden picture, and the
// progress database read back afterwards.
#pragma once
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "../golden_picture.h"
#include "../layout_check.h"
#include "../temp_folder.h"
#include "layout_faults.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "engine/app_frame.h"
#include "engine/util.h"
#include "world/db.h"

namespace journey {

const int W = 640, H = 360;  // window size of every journey, in points; goldens are kept at that size
// A golden picture holds when at most PIXELS_OFF of its pixels differ from the screenshot by more
// than CHANNEL_OFF in a channel. Runs of the same code under the fixed clock draw the same
// picture, byte for byte; the allowance is a fraction of one cut letter.
const int CHANNEL_OFF = 24, PIXELS_OFF = 8;

// The name of the Nth box (from 0) laid on a list page, for tap_box.
inline std::string page_box(int page, int n) { return std::to_string(page) + ":" + std::to_string(n); }

// Runs the game with the arguments; returns its exit status (-1 when it did not exit) and its
// standard error, which comes back through a pipe whatever becomes of the run's folders.
// `through` is a command the game is started by (env with variables, setpriv), or "".
inline int run_game(const std::string &arguments, std::string *err, const std::string &through = "") {
    err->clear();
    std::string command =
        (through.empty() ? "" : through + " ") + std::string(BLORVEX_BUILD_DIR) + "/blorvex " + arguments + " 2>&1 >/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        *err = "cannot start " + command;
        return -1;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) err->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shown texts of a dumped layout, their breaks as spaces, each between bars: "|One|Two|".
inline std::string shown_texts(const layout_check::Dump &d) {
    std::string all = "|";
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "text" || !layout_check::shown(d, e)) continue;
        std::string text = e.text;
        for (char &c : text)
            if (c == '\n') c = ' ';
        all += text + "|";
    }
    return all;
}

class Journey {
  public:
    std::string docs;       // the player's documents folder, fresh for each journey
    std::string dir;        // replay file and screenshots
    std::string extra_args;  // e.g. "--server http://127.0.0.1:PORT"
    std::string through;     // a command the game is started by, e.g. "env NAME=VALUE"
    int tick = 0;           // where the next step is written
    int width = W, height = H;  // the screen, in points
    int window_w = W, window_h = H;  // the window (--size); larger than the largest tablet it is laid out at a scale

    // A window of w x h: the screen in points is what the game makes of it.
    void set_window(int w, int h) {
        start_w = w, start_h = h;
        take_size(w, h);
    }
    // The window resized to w x h at this tick, as a turned phone: the steps and layouts after it
    // are at the new size.
    void resize(int w, int h) {
        line(std::to_string(tick) + " size " + std::to_string(w) + "x" + std::to_string(h));
        take_size(w, h);
    }

    // Without a folder of its own (the failure is reported) the journey does not run.
    explicit Journey(const std::string &name) : dir(temp_folder_make("journey")), name(name) {
        if (dir.empty()) return;
        docs = dir + "/documents";
        util_make_dir(docs.c_str());
    }
    ~Journey() {
        // BLORVEX_KEEP_JOURNEY=1 leaves the replay, pictures and layouts for a look (with
        // BLORVEX_LAYOUT_SHOTS=1, a picture beside every layout of its own too).
        const char *keep = getenv("BLORVEX_KEEP_JOURNEY");
        if (keep && *keep && *keep != '0') {
            fprintf(stderr, "journey %s kept in %s\n", name.c_str(), dir.c_str());
            return;
        }
        temp_folder_remove(dir);
    }
    Journey(const Journey &) = delete;
    Journey &operator=(const Journey &) = delete;

    // Steps: each is written at the current tick, then the tick moves on by `wait`.
    void wait(int ticks) { tick += ticks; }
    void tap(float x, float y, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 " + num(x) + " " + num(y));
        line(std::to_string(tick + 3) + " 0 3 " + num(x) + " " + num(y));
        tick += 3 + wait_after;
    }
    // A tap on the centre of a button wherever it stands at that size.
    void tap_button(int id, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 @" + std::to_string(id));
        line(std::to_string(tick + 3) + " 0 3 @" + std::to_string(id));
        tick += 3 + wait_after;
    }
    // A finger down on a button's centre, and lifted from where the button then stands: a press
    // that outlasts what the screen was doing when it began.
    void press_button(int id, int wait_after) {
        line(std::to_string(tick) + " 0 1 @" + std::to_string(id));
        tick += wait_after;
    }
    void lift_button(int id, int wait_after = 30) {
        line(std::to_string(tick) + " 0 3 @" + std::to_string(id));
        tick += wait_after;
    }
    // A tap on the first shown element drawn with this text on the frame before (the run fails
    // with the reason when there is none).
    void tap_text(const std::string &text, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 \"" + text + "\"");
        line(std::to_string(tick + 3) + " 0 3 \"" + text + "\"");
        tick += 3 + wait_after;
    }
    // A tap on the centre of a game's box where that frame draws it: `box` is the game's id, or
    // "PAGE:N" (page_box) for the Nth box laid on a list page. The run fails when it is not in view.
    void tap_box(const std::string &box, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 box " + box);
        line(std::to_string(tick + 3) + " 0 3 box " + box);
        tick += 3 + wait_after;
    }
    // A drag of one finger in `steps` moves of two ticks each.
    void drag(float x0, float y0, float x1, float y1, int steps = 8, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 " + num(x0) + " " + num(y0));
        for (int i = 1; i <= steps; i++) {
            float t = (float)i / steps;
            line(std::to_string(tick + 2 * i) + " 0 2 " + num(x0 + (x1 - x0) * t) + " " + num(y0 + (y1 - y0) * t));
        }
        line(std::to_string(tick + 2 * steps + 2) + " 0 3 " + num(x1) + " " + num(y1));
        tick += 2 * steps + 2 + wait_after;
    }
    // A drag that stays down `held` ticks at its end before the finger lifts (a fling has none).
    void drag_hold(float x0, float y0, float x1, float y1, int steps, int held, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 " + num(x0) + " " + num(y0));
        for (int i = 1; i <= steps; i++) {
            float t = (float)i / steps;
            line(std::to_string(tick + 2 * i) + " 0 2 " + num(x0 + (x1 - x0) * t) + " " + num(y0 + (y1 - y0) * t));
        }
        int end = tick + 2 * steps + held;
        line(std::to_string(end) + " 0 3 " + num(x1) + " " + num(y1));
        tick = end + wait_after;
    }
    // A press that stays still for `ticks` before it lifts.
    void hold(float x, float y, int ticks, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 " + num(x) + " " + num(y));
        line(std::to_string(tick + 1) + " 0 2 " + num(x) + " " + num(y));
        line(std::to_string(tick + 1 + ticks) + " 0 3 " + num(x) + " " + num(y));
        tick += 1 + ticks + wait_after;
    }
    // Two fingers about (cx, cy), level with each other, from `from` to `to` points apart.
    void pinch(float cx, float cy, float from, float to, int steps = 8, int wait_after = 30) {
        line(std::to_string(tick) + " 0 1 " + num(cx - from / 2) + " " + num(cy));
        line(std::to_string(tick) + " 1 1 " + num(cx + from / 2) + " " + num(cy));
        for (int i = 1; i <= steps; i++) {
            float d = from + (to - from) * (float)i / steps;
            line(std::to_string(tick + 2 * i) + " 0 2 " + num(cx - d / 2) + " " + num(cy));
            line(std::to_string(tick + 2 * i) + " 1 2 " + num(cx + d / 2) + " " + num(cy));
        }
        int end = tick + 2 * steps + 2;
        line(std::to_string(end) + " 0 3 " + num(cx - to / 2) + " " + num(cy));
        line(std::to_string(end) + " 1 3 " + num(cx + to / 2) + " " + num(cy));
        tick = end + wait_after;
    }
    // The mouse wheel turned `notches` (up positive) with the pointer at (x, y).
    void wheel(int notches, float x, float y, int wait_after = 30) {
        line(std::to_string(tick) + " wheel " + std::to_string(notches) + " " + num(x) + " " + num(y));
        tick += wait_after;
    }
    void back(int wait_after = 30) {
        line(std::to_string(tick) + " 0 5 0 0");
        tick += wait_after;
    }
    // A message of the shown HTML page, as its script would post it.
    void page(const std::string &message, int wait_after = 30) {
        line(std::to_string(tick) + " page " + message);
        tick += wait_after;
    }
    // A screenshot of this tick's frame, checked by check_shots() against golden/NAME.png, and
    // the frame's layout, checked by the layout check.
    void shot(const std::string &shot_name) {
        line(std::to_string(tick) + " shot " + shot_name + ".png");
        layout_line(shot_name);
        shots.push_back(shot_name);
        tick += 1;
    }
    // A screenshot of this tick's frame for checks of its pixels (picture()), with no golden
    // picture, and its layout.
    void capture(const std::string &shot_name) {
        line(std::to_string(tick) + " shot " + shot_name + ".png");
        layout_line(shot_name);
        tick += 1;
    }
    // The layout of this tick's frame alone, for check_layouts().
    void layout(const std::string &screen_name) {
        if (getenv("BLORVEX_LAYOUT_SHOTS")) line(std::to_string(tick) + " shot " + screen_name + ".png");
        layout_line(screen_name);
        tick += 1;
    }
    // One raw event of finger `slot` (state 1 began, 2 moved, 3 ended) at this tick, for paths
    // the steps above do not draw (a stick turned while it is held).
    void touch(int slot, int state, float x, float y, int wait_after = 0) {
        line(std::to_string(tick) + " " + std::to_string(slot) + " " + std::to_string(state) + " " + num(x) + " " +
             num(y));
        tick += wait_after;
    }

    // Runs the binary through the replay and a few ticks past its end; returns the exit status.
    int run(int extra_ticks = 10) {
        err.clear();
        if (dir.empty()) {
            err = "no folder for the journey";
            return -1;
        }
        std::string replay = dir + "/replay.txt";
        std::string text;
        for (const std::string &l : lines) text += l + "\n";
        EXPECT_TRUE(util_write_file(replay.c_str(), text.data(), text.size()));
        return run_game("--headless --fixed-clock --size " + std::to_string(start_w) + "x" + std::to_string(start_h) +
                            " --documents " + docs + " --replay " + replay + " --frames " +
                            std::to_string(tick + extra_ticks) + " " + extra_args,
                        &err, through);
    }

    // Every screenshot of the run against tests/journeys/golden/<journey>_<shot>.png. A failure
    // names the area off and leaves the screenshot and a difference picture in build/test-output.
    void check_shots() {
        for (const std::string &s : shots) {
            std::vector<uint8_t> full;
            unsigned w = 0, h = 0;
            ASSERT_EQ(lodepng::decode(full, w, h, dir + "/" + s + ".png"), 0u) << s;
            ASSERT_EQ(w, (unsigned)W);
            ASSERT_EQ(h, (unsigned)H);
            int worst = 0;
            GoldenArea area;
            std::string golden_name = name + "_" + s + ".png", made = "journey_" + golden_name;
            long off = golden_pixels_off(full, W, H, made, std::string(BLORVEX_SOURCE_DIR) + "/tests/journeys/golden/" + golden_name,
                                         CHANNEL_OFF, &worst, &area);
            EXPECT_GE(off, 0) << s;
            EXPECT_LE(off, PIXELS_OFF) << name << " " << s << ": " << off << " pixels off the golden picture in x "
                                       << area.x0 << ".." << area.x1 << ", y " << area.y0 << ".." << area.y1
                                       << " (worst channel difference " << worst << "); see " << BLORVEX_BUILD_DIR
                                       << "/test-output/" << made << " and its .diff.png";
        }
        check_layouts();
    }

    // The layout check over every layout the run dumped (screenshots' included).
    void check_layouts() {
        for (const Dumped &l : layouts) {
            const std::string &s = l.name;
            layout_check::Dump d;
            std::string error;
            std::string screen = name + " " + s + " " + l.window;
            if (!layout_check::load(dir + "/" + s + ".json", screen, &d, &error)) {
                ADD_FAILURE() << error;
                continue;
            }
            EXPECT_EQ(d.w, l.width) << screen;
            std::vector<std::string> failures = layout_check::check(d), unknown;
            std::vector<bool> seen(KNOWN_LAYOUT_FAULTS.size());
            for (const std::string &f : failures) {
                bool known = false;
                for (size_t k = 0; k < seen.size(); k++) {
                    const KnownLayoutFault &e = KNOWN_LAYOUT_FAULTS[k];
                    bool any = !strcmp(e.screen, "*");  // on whichever screen shows the element
                    if ((any || f.rfind(std::string(e.screen) + ": ", 0) == 0) && f.find(e.element) != std::string::npos &&
                        f.find(e.rule) != std::string::npos)
                        known = true, seen[k] = true;
                }
                if (!known) unknown.push_back(f);
            }
            EXPECT_TRUE(unknown.empty()) << layout_check::join(unknown);
            for (size_t k = 0; k < seen.size(); k++) {
                const KnownLayoutFault &e = KNOWN_LAYOUT_FAULTS[k];
                EXPECT_TRUE(seen[k] || screen != e.screen)
                    << screen << ": " << e.element << " " << e.rule
                    << " no longer fails; remove it from tests/journeys/layout_faults.inc";
            }
        }
    }

    // A new replay for the next start of the game on the same documents folder (after run() and
    // check_shots() of the previous one).
    void restart() {
        lines.clear();
        shots.clear();
        layouts.clear();
        tick = 0;
    }

    // The layout the run dumped for `screen_name` (layout() or shot()); false with the failure
    // reported when it cannot be read.
    bool load_layout(const std::string &screen_name, layout_check::Dump *d) {
        std::string error;
        bool ok = layout_check::load(dir + "/" + screen_name + ".json", name + " " + screen_name, d, &error);
        if (!ok) ADD_FAILURE() << error;
        return ok;
    }

    // The full-size screenshot, for checks of single pixels (RGBA rows, top first).
    std::vector<uint8_t> picture(const std::string &shot_name) {
        std::vector<uint8_t> full;
        unsigned w = 0, h = 0;
        EXPECT_EQ(lodepng::decode(full, w, h, dir + "/" + shot_name + ".png"), 0u) << shot_name;
        return full;
    }

    // The progress database the run left behind (the caller frees it), or null.
    cJSON *progress() {
        std::string path = docs + "/db";
        return db_read_file(path.c_str());
    }

    std::string err;  // the run's standard error

  private:
    std::string name;
    int start_w = W, start_h = H;  // the window the run starts with
    struct Dumped {
        std::string name, window;  // the window as "WxH"
        int width;                 // the screen's width in points then
    };
    std::vector<std::string> lines, shots;
    std::vector<Dumped> layouts;

    void take_size(int w, int h) {
        window_w = w, window_h = h;
        int points[2];
        app_window_scale(w, h, points);
        width = points[0], height = points[1];
        // Past 2.5:1 the screen keeps 2.5:1 of it.
        if (width > 2.5f * height) width = (int)(height * 2.5f);
        if (height > 2.5f * width) height = (int)(width * 2.5f);
    }
    void line(const std::string &l) { lines.push_back(l); }
    void layout_line(const std::string &screen_name) {
        line(std::to_string(tick) + " layout " + screen_name + ".json");
        layouts.push_back({screen_name, std::to_string(window_w) + "x" + std::to_string(window_h), width});
    }
    static std::string num(float v) {
        char b[32];
        snprintf(b, sizeof b, "%.1f", v);
        return b;
    }
};

}  // namespace journey
