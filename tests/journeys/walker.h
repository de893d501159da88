// The walker: a seeded explorer that plays the real binary as a curious player would. It starts
// the game at a size drawn from a table of phones, tablets and desktops and, step by step, taps a
// button or a text it sees in the layout dump, drags, presses back, waits, plays a level with
// random touches, or quits and starts again. The game runs with "--replay -": it plays each step
// and says where it stands, and the walker reads the frame's layout before it picks the next one.
// After every step: the layout check, the screen's main action shown and tappable within a
// second, camera, scroll and tween values finite, the process alive and its documents folder
// loadable. A fault stops the walk with its seed, its reason and the replays that reproduce it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "../layout_check.h"
#include "../temp_folder.h"
#include "engine/app_tick.h"
#include "engine/util.h"
#include "world/db.h"

namespace walker {

struct Size {
    const char *kind;
    int w, h;
};

// Phones in both orientations, small old phones, tablets and desktop windows.
const Size SIZES[] = {
    {"small", 568, 320},     {"small", 640, 360},     {"portrait", 414, 896},  {"portrait", 360, 780},
    {"portrait", 720, 1280}, {"wide", 896, 414},      {"wide", 780, 360},      {"wide", 1280, 720},
    {"tablet", 1024, 768},   {"tablet", 768, 1024},   {"tablet", 1366, 1024},  {"large", 2048, 1536},
    {"large", 1920, 1080},
};
const int SIZE_COUNT = sizeof SIZES / sizeof SIZES[0];

// splitmix64: the same walk for a seed on every machine.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n > 0 ? (int)(next() % (uint64_t)n) : 0; }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    float unit() { return (float)(next() >> 40) / (float)(1ull << 24); }
};

// A layout fault the walk does not stop for: one being mended elsewhere. `state` -1 is any.
struct KnownFault {
    int state;
    const char *element, *rule;
    const char *why;
};

struct Options {
    uint64_t seed = 1;
    int steps = 200;          // steps of the whole walk
    int size = -1;            // index into SIZES; -1 draws one from the seed
    int timeout_seconds = 120;  // one step's longest wait for the game
    std::string dir;          // where the documents, replays and dumps go (made when empty)
    std::vector<KnownFault> known;
    bool verbose = false;     // one line per step on stderr
};

struct Result {
    bool fault = false;
    std::string reason;       // the fault, with the step and tick
    int steps = 0;            // steps walked
    int ticks = 0;            // game ticks played over every start
    int starts = 0;
    int known_seen = 0;       // layout faults passed over as known
    std::vector<std::string> known_lines;  // each of them once
    int checked = 0, moving = 0;  // steps whose layout was checked, and those still moving
    int details = 0, played = 0;  // details opened (their play row checked), steps inside a level
    std::string size, dir, repro;  // repro: the commands and replays that reproduce the walk
};

// What the game said when it stopped for the next step.
struct Stop {
    int tick = 0, state = 0, detail = -1, msgbox = 0, playing = 0;
    std::string finite;
};

class Walk {
  public:
    Walk(const Options &o) : o(o) {
        rng.s = o.seed * 0x2545F4914F6CDD1Dull + 1;
        size = o.size >= 0 && o.size < SIZE_COUNT ? SIZES[o.size] : SIZES[rng.below(SIZE_COUNT)];
        dir = o.dir;
        // Never another folder in place of one of its own: without one (reported) it does not walk.
        if (dir.empty()) dir = temp_folder_make("walk");
        if (!dir.empty()) {
            util_make_dir(dir.c_str());
            docs = dir + "/documents";
            util_make_dir(docs.c_str());
        }
        r.dir = dir;
        r.size = std::string(size.kind) + " " + std::to_string(size.w) + "x" + std::to_string(size.h);
    }
    ~Walk() { end_game(true); }

    Result run() {
        if (dir.empty()) {
            fail("no folder for the walk");
            return finish();
        }
        if (!start()) return finish();
        while (r.steps < o.steps && !r.fault) {
            r.steps++;
            may_quit = at.state == APP_STATE_EXIT_CONFIRM;
            step();
            if (quit) {
                quit = false;
                check_documents();
                if (!r.fault) start();
            }
        }
        if (!r.fault) {
            // The walk's last check: the game closes cleanly and starts again on what it saved.
            restart();
        }
        return finish();
    }

  private:
    Options o;
    Rng rng;
    Size size;
    std::string dir, docs;
    Result r;
    pid_t pid = -1;
    int to_game = -1, from_game = -1;
    std::string pending;        // bytes read from the game not yet a line
    std::vector<std::string> run_lines;  // this start's replay
    struct Replay {
        std::string path;
        int frames;
    };
    std::vector<Replay> replays;  // the files of every start so far, and the frames that replay them
    std::vector<std::string> batch;
    Stop at;
    layout_check::Dump dump;
    int play_steps = 0;         // random touches left in the level being played
    std::string last_step;      // what the last step did, for the log
    int entered = -1;           // the state the step being checked started in
    bool may_quit = false;      // the step answers the question whether to leave the game
    bool quit = false;          // and the game has ended for it

    std::string layout_path() const { return dir + "/step.json"; }
    std::string command(const std::string &replay) const {
        // BLORVEX_WALK_BINARY: a copy of the game that a build during a long walk leaves alone.
        const char *binary = getenv("BLORVEX_WALK_BINARY");
        std::string game = binary && *binary ? binary : std::string(BLORVEX_BUILD_DIR) + "/blorvex";
        return game + " --headless --fixed-clock --size " + std::to_string(size.w) + "x" +
               std::to_string(size.h) + " --documents " + docs + " --replay " + replay;
    }

    void fail(const std::string &why) {
        if (r.fault) return;
        r.fault = true;
        r.reason = "seed " + std::to_string(o.seed) + ", " + r.size + ", step " + std::to_string(r.steps) + " (" +
                   last_step + "), tick " + std::to_string(at.tick) + ", state " + std::to_string(at.state) + ": " + why;
    }

    bool start() {
        int in[2], out[2];
        if (pipe(in) || pipe(out)) {
            fail("no pipe");
            return false;
        }
        std::string log = dir + "/stderr" + std::to_string(r.starts + 1) + ".txt";
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int e = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e >= 0) dup2(e, 2);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            std::string cmd = command("-");
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]), close(out[1]);
        to_game = in[1], from_game = out[0];
        signal(SIGPIPE, SIG_IGN);
        r.starts++;
        run_lines.clear();
        pending.clear();
        return wait_stop() && send(at.tick + 1);
    }

    // Reads up to the game's next "wait" line. False (and a fault) when it died or hung.
    bool wait_stop() {
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                char finite[128] = "";
                Stop s;
                if (sscanf(line.c_str(), "wait %d %d %d %d %d %127s", &s.tick, &s.state, &s.detail, &s.msgbox, &s.playing,
                           finite) == 6) {
                    s.finite = finite;
                    at = s;
                    return true;
                }
                continue;  // the game's own output
            }
            pollfd p = {from_game, POLLIN, 0};
            int ready = poll(&p, 1, o.timeout_seconds * 1000);
            if (ready <= 0) {
                fail("the game hung (no answer in " + std::to_string(o.timeout_seconds) + " s)");
                end_game(true);
                return false;
            }
            char b[4096];
            ssize_t n = read(from_game, b, sizeof b);
            if (n <= 0) {
                int status = end_game(false);
                if (may_quit && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    quit = true;  // the player said yes to leaving the game
                    return false;
                }
                fail("the game ended (" + describe_status(status) + ")" + stderr_tail());
                return false;
            }
            pending.append(b, (size_t)n);
        }
    }

    static std::string describe_status(int status) {
        if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
        if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
        return "unknown";
    }
    std::string stderr_tail() const {
        std::string path = dir + "/stderr" + std::to_string(r.starts) + ".txt";
        size_t n = 0;
        std::string text;
        if (uint8_t *t = util_read_file(path.c_str(), &n)) {
            text.assign((const char *)t, n);
            free(t);
        }
        if (text.size() > 1500) text = "..." + text.substr(text.size() - 1500);
        return text.empty() ? "" : "; its errors:\n" + text;
    }

    // Closes the game's input and waits for it; kills it first when `kill_it`. Returns its status.
    int end_game(bool kill_it) {
        if (pid < 0) return 0;
        if (kill_it) kill(pid, SIGKILL);
        if (to_game >= 0) close(to_game);
        int status = 0;
        waitpid(pid, &status, 0);
        if (from_game >= 0) close(from_game);
        pid = -1, to_game = from_game = -1;
        save_replay();
        return status;
    }
    void save_replay() {
        std::string path = dir + "/replay" + std::to_string(r.starts) + ".txt", text;
        for (const std::string &l : run_lines) text += l + "\n";
        util_write_file(path.c_str(), text.data(), text.size());
        if (replays.empty() || replays.back().path != path) replays.push_back({path, at.tick + 30});
        r.ticks += at.tick;
    }

    // The replay lines of the step being made.
    void touch(int t, int slot, int state, float x, float y) {
        char b[96];
        snprintf(b, sizeof b, "%d %d %d %.1f %.1f", t, slot, state, x, y);
        batch.push_back(b);
    }
    // Sends the batch with a layout at tick `end`, and reads where the game stands then.
    bool send(int end) {
        batch.push_back(std::to_string(end) + " layout " + layout_path());
        std::string text;
        for (const std::string &l : batch) {
            text += l + "\n";
            run_lines.push_back(l);
        }
        text += "go\n";
        batch.clear();
        remove(layout_path().c_str());
        if (write(to_game, text.data(), text.size()) != (ssize_t)text.size()) {
            int status = end_game(false);
            fail("the game took no more steps (" + describe_status(status) + ")" + stderr_tail());
            return false;
        }
        if (!wait_stop()) return false;
        std::string error;
        if (!layout_check::load(layout_path(), screen_name(), &dump, &error)) {
            fail(error);
            return false;
        }
        return true;
    }
    std::string screen_name() const { return "walk " + std::to_string(size.w) + "x" + std::to_string(size.h); }

    // The ticks of a tap at (x, y) from tick t; returns the tick after it.
    int tap(int t, float x, float y) {
        touch(t, 0, 1, x, y);
        touch(t + 3, 0, 3, x, y);
        return t + 4;
    }
    int drag(int t, float x0, float y0, float x1, float y1, int steps, int held) {
        touch(t, 0, 1, x0, y0);
        for (int i = 1; i <= steps; i++) {
            float f = (float)i / steps;
            touch(t + 2 * i, 0, 2, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f);
        }
        int end = t + 2 * steps + held;
        touch(end, 0, 3, x1, y1);
        return end + 1;
    }

    bool dialog_state() const {
        return at.state == APP_STATE_EXIT_CONFIRM || at.state == APP_STATE_REPORT_CONFIRM ||
               at.state == APP_STATE_REMOVE_CONFIRM || at.state == APP_STATE_MODERATION_CONFIRM ||
               at.state == APP_STATE_MODERATOR_DISCLAIMER;
    }

    // A level being played (not paused, not at its end).
    bool in_game() const { return at.playing && at.state < APP_STATE_LEVEL_END; }

    // The shown elements a finger could press: on the screen and not under an opaque body.
    std::vector<const layout_check::Element *> tappable() const {
        std::vector<const layout_check::Element *> out;
        for (const layout_check::Element &e : dump.elements)
            if ((e.kind == "button" || e.kind == "text" || e.kind == "icon") && hittable(e)) out.push_back(&e);
        return out;
    }
    bool hittable(const layout_check::Element &e) const {
        if (e.colour[3] < layout_check::SHOWN_ALPHA || e.w <= 0 || e.h <= 0) return false;
        float cx = e.x + e.w / 2, cy = e.y + e.h / 2;
        if (cx < 0 || cy < 0 || cx >= dump.w || cy >= dump.h) return false;
        for (const layout_check::Element &p : dump.elements)
            if (layout_check::is_body(p) && p.opaque && p.order > e.order && cx >= p.x && cx <= p.x + p.w &&
                cy >= p.y && cy <= p.y + p.h && !(p.kind == "button" && p.text == e.text))
                return false;
        return true;
    }

    void step() {
        int t = at.tick;
        // The screen in points, as touches are given (a large window is laid out at a scale).
        float W = dump.w > 0 ? dump.w : (float)size.w, H = dump.h > 0 ? dump.h : (float)size.h;
        int roll = rng.below(100);
        if (in_game() && play_steps <= 0 && roll < 60) play_steps = rng.range(6, 30);
        if (in_game() && play_steps > 0) {
            // Random touches on the level: taps, holds and turns of a stick.
            play_steps--;
            r.played++;
            int kind = rng.below(3);
            float x = rng.unit() * W, y = rng.unit() * H;
            if (kind == 0) t = tap(t, x, y);
            else if (kind == 1) t = drag(t, x, y, x, y, 1, rng.range(10, 120));
            else t = drag(t, x, y, x + (rng.unit() - 0.5f) * W * 0.5f, y + (rng.unit() - 0.5f) * H * 0.5f, 10, rng.range(0, 90));
            last_step = "play";
            if (!send(t + rng.range(5, 40))) return;
        } else if (roll < 55) {
            std::vector<const layout_check::Element *> can = tappable();
            // A question takes the taps on its own buttons: those drawn last.
            if (dialog_state()) {
                std::vector<const layout_check::Element *> top;
                for (const layout_check::Element *e : can)
                    if (e->kind == "button") top.push_back(e);
                std::sort(top.begin(), top.end(), [](const layout_check::Element *a, const layout_check::Element *b) {
                    return a->order > b->order;
                });
                if (top.size() > 3) top.resize(3);
                if (!top.empty()) can = top;
            }
            if (can.empty()) {
                last_step = "wait (nothing to tap)";
                if (!send(t + 30)) return;
            } else {
                const layout_check::Element *e = can[rng.below((int)can.size())];
                // Buttons are what a player presses most, and the ones that lead on into play most of all.
                for (int tries = 0; tries < 2 && e->kind != "button"; tries++) e = can[rng.below((int)can.size())];
                static const char *const ONWARD[] = {"Play", "Continue", "Next Level", "Resume", "Battle",
                                                     "Start your Quest!", "Quest"};
                if (rng.below(3) == 0)
                    for (const layout_check::Element *c : can)
                        for (const char *label : ONWARD)
                            if (c->kind == "button" && c->text == label) e = c;
                float x = e->x + e->w * (0.3f + 0.4f * rng.unit()), y = e->y + e->h * (0.3f + 0.4f * rng.unit());
                last_step = "tap " + e->kind + " '" + e->text.substr(0, 40) + "'";
                t = tap(t, x, y);
                if (!send(t + rng.range(20, 90))) return;
            }
        } else if (roll < 62) {
            // Anywhere: the map's boxes and the level tiles are drawn in 3D, not in the dump.
            last_step = "tap anywhere";
            // Most often about the middle, where the map's boxes and the detail's tiles stand.
            bool middle = rng.below(5) < 3;
            float x = middle ? W * (0.3f + 0.4f * rng.unit()) : rng.unit() * W;
            float y = middle ? H * (0.15f + 0.45f * rng.unit()) : rng.unit() * H;
            t = tap(t, x, y);
            if (!send(t + rng.range(20, 90))) return;
        } else if (roll < 75) {
            // A drag across the screen: a scroll, a swipe between tabs or a fling.
            float x0 = W * (0.1f + 0.8f * rng.unit()), y0 = H * (0.1f + 0.8f * rng.unit());
            bool across = rng.below(2);
            float d = (0.2f + 0.5f * rng.unit()) * (rng.below(2) ? 1 : -1);
            float x1 = across ? x0 + d * W : x0, y1 = across ? y0 : y0 + d * H;
            last_step = "drag";
            t = drag(t, x0, y0, x1, y1, rng.range(3, 12), rng.below(2) ? 0 : rng.range(5, 30));
            if (!send(t + rng.range(20, 60))) return;
        } else if (roll < 84) {
            last_step = "back";
            batch.push_back(std::to_string(t) + " 0 5 0 0");
            if (!send(t + rng.range(20, 60))) return;
        } else if (roll < 99) {
            last_step = "wait";
            if (!send(t + rng.range(10, 240))) return;
        } else {
            last_step = "quit and start again";
            restart();
            if (r.fault) return;
        }
        if (o.verbose)
            fprintf(stderr, "walk %llu step %d tick %d state %d: %s\n", (unsigned long long)o.seed, r.steps, at.tick,
                    at.state, last_step.c_str());
        check();
    }

    void restart() {
        int status = end_game(false);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fail("the game did not close cleanly (" + describe_status(status) + ")" + stderr_tail());
            return;
        }
        check_documents();
        if (r.fault) return;
        play_steps = 0;
        start();
    }

    // The documents folder loads: the progress database parses and the cloud store opens.
    void check_documents() {
        std::string db = docs + "/db";
        if (access(db.c_str(), F_OK) == 0) {
            cJSON *j = db_read_file(db.c_str());
            if (!j) {
                fail("the progress database " + db + " does not load");
                return;
            }
            cJSON_Delete(j);
        }
        std::string cloud = docs + "/cloud.sqlite";
        if (access(cloud.c_str(), F_OK) == 0) {
            sqlite3 *s = nullptr;
            std::string answer;
            if (sqlite3_open_v2(cloud.c_str(), &s, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(s, 5000);
                sqlite3_stmt *q = nullptr;
                if (sqlite3_prepare_v2(s, "PRAGMA quick_check", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
                    answer = (const char *)sqlite3_column_text(q, 0);
                sqlite3_finalize(q);
            }
            sqlite3_close(s);
            if (answer != "ok") fail("the cloud store " + cloud + " does not load: " + answer);
        }
    }

    void check() {
        if (r.fault) return;
        if (at.finite != "finite") {
            fail("not finite: " + at.finite);
            return;
        }
        check_layout();
        if (r.fault) return;
        check_main_action();
        if (r.fault) return;
        check_documents();
        entered = at.state;
    }

    // The texts and buttons as they stand, to tell a still screen from one in motion.
    std::string still_key() const {
        std::string k;
        char b[64];
        for (const layout_check::Element &e : dump.elements)
            if ((e.kind == "text" || e.kind == "button") && e.colour[3] >= layout_check::SHOWN_ALPHA) {
                snprintf(b, sizeof b, "|%.0f %.0f %.0f %.0f ", e.x, e.y, e.w, e.h);
                k += b + e.text;
            }
        return k;
    }

    // Judged on a still frame: a screen in motion (a swipe, a fly-in) passes through places no
    // player reads.
    void check_layout() {
        // The intro is the camera's flight into the menu.
        if (at.state == APP_STATE_INTRO) return;
        std::string before = still_key();
        // The hidden interface rolls the credits through the card slowly: a longer look tells.
        if (!send(at.tick + (at.state == APP_STATE_HIDE_UI ? 20 : 2))) return;
        if (still_key() != before) {
            r.moving++;
            return;
        }
        r.checked++;
        std::vector<std::string> failures = layout_check::check(dump), unknown;
        // A message or a question lies over the screen on purpose: what it covers is not judged.
        bool dialog = at.msgbox || dialog_state();
        // The message's box lies over the map's labels, which the dump records after it.
        std::vector<std::string> message_lines;
        for (const layout_check::Element &e : dump.elements)
            if (at.msgbox && e.kind == "button" && !e.text.empty()) {
                std::string t = e.text;
                for (char &c : t)
                    if (c == '\n') c = '|';
                message_lines.push_back(" overlaps text '" + t + "'");
            }
        for (const std::string &f : failures) {
            if (dialog && f.find(" is partly covered by ") != std::string::npos) continue;
            bool under_message = false;
            for (const std::string &m : message_lines) under_message = under_message || f.find(m) != std::string::npos;
            if (under_message) continue;
            bool known = false;
            for (const KnownFault &k : o.known)
                if ((k.state < 0 || k.state == at.state) && f.find(k.element) != std::string::npos &&
                    f.find(k.rule) != std::string::npos)
                    known = true;
            if (!known) {
                unknown.push_back(f);
                continue;
            }
            r.known_seen++;
            // Once per element and rule, wherever it stands.
            std::string line = f.substr(f.find(": ") + 2);
            for (size_t open = line.find(" ["); open != std::string::npos; open = line.find(" [", open + 1)) {
                size_t close = line.find(']', open);
                if (close != std::string::npos) line.erase(open, close - open + 1);
            }
            line += " (" + r.size + ")";
            bool seen = false;
            for (const std::string &k : r.known_lines) seen = seen || k == line;
            if (!seen) r.known_lines.push_back(line);
        }
        if (!unknown.empty()) fail("layout check:\n" + layout_check::join(unknown));
    }

    // The action a screen is for, or "" when there is none to check.
    std::string wanted_action() const {
        if (at.state == APP_STATE_INTRO || in_game()) return "";
        bool settled = at.state == APP_STATE_MENU || at.state == APP_STATE_GAME || at.state == APP_STATE_PLAY_MENU ||
                       at.state == APP_STATE_EXIT_CONFIRM || at.state == APP_STATE_REPORT_CONFIRM ||
                       at.state == APP_STATE_REMOVE_CONFIRM || at.state == APP_STATE_MODERATION_CONFIRM;
        if (!settled) return "";
        // A detail just opened (or come back to) offers its play row; drags may scroll it away, even
        // one begun while it opens. A message over it (where a share went) is tapped away first:
        // the play row it hides shows again then.
        if (at.state == APP_STATE_GAME && entered != APP_STATE_GAME && last_step != "drag" && !at.msgbox)
            return "detail";
        return "any";
    }
    bool action_shown(const std::string &what) const {
        for (const layout_check::Element &e : dump.elements) {
            if (!hittable(e) || !layout_check::shown(dump, e)) continue;
            static const char *const ROW[] = {"Play", "Continue", "Complete!", "Battle", "Victory!", "Complete",
                                              "Reload", "Edit", "New Level"};
            if (what == "detail" && e.kind == "button" && !e.fixed)
                for (const char *label : ROW)
                    if (e.text == label) return true;
            if (what == "any" && e.kind == "button") return true;
        }
        return false;
    }
    void check_main_action() {
        std::string what = wanted_action();
        if (what.empty()) return;
        if (what == "detail") r.details++;
        // Within a second: looked at every ten ticks while the screen stays what it is.
        int state = at.state, detail = at.detail;
        for (int i = 0; i < 6 && !action_shown(what); i++) {
            if (!send(at.tick + 10)) return;
            if (at.state != state || at.detail != detail) return;
        }
        if (!action_shown(what))
            fail(what == "detail" ? "the detail shows no tappable Play or lock a second on"
                                  : "the screen shows no tappable button a second on");
    }

    Result finish() {
        if (pid >= 0) end_game(true);
        r.repro.clear();
        for (size_t i = 0; i < replays.size(); i++)
            r.repro += command(replays[i].path) + " --frames " + std::to_string(replays[i].frames) + "  # start " +
                       std::to_string(i + 1) + "\n";
        if (r.fault && !replays.empty()) {
            // The tail of the last start's replay; the files hold all of it.
            size_t n = 0;
            std::vector<std::string> lines;
            if (uint8_t *t = util_read_file(replays.back().path.c_str(), &n)) {
                std::string text((const char *)t, n);
                free(t);
                for (size_t a = 0, b; a < text.size(); a = b + 1) {
                    b = text.find('\n', a);
                    if (b == std::string::npos) b = text.size();
                    lines.push_back(text.substr(a, b - a));
                }
            }
            r.repro += "last lines of " + replays.back().path + ":\n";
            for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); i++) r.repro += lines[i] + "\n";
        }
        return r;
    }
};

inline Result walk(const Options &o) {
    Walk w(o);
    return w.run();
}

}  // namespace walker
