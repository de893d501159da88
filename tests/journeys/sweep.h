// The sweep: beside the random walk, the places a player reaches from each saved profile the
// walker starts from (the menu's tabs and their pages, a game's detail with a level standing or
// none, a level played, paused, won and its end, the next level, the detail after it, the
// editor, its play menu, inventory, categories and painter, the questions and keyboards), each
// reached in a fixed route from the one before and judged as the walk judges a step: the layout
// on a still screen, the screen's main action, a tapped message gone. On phones and tablets the
// device is turned at each place and the place judged again, the next place reached the other
// way up. The routes run at every window of a table (phones and tablets either way up, small
// landscape screens, desktop windows and 4K): the random walk finds what nobody listed, the
// sweep makes sure nothing listed is skipped at any size.
#pragma once
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "journeys/roll_home.h"
#include "journeys/walker.h"
#include "menus/menu.h"

namespace walker {

// A shipped quest game whose first level runs a clock from its start.
const char *const TIMED_GAME = "5D201268B70A3D4A";

// The windows of the sweep; a desktop's window and a 4K screen are not turned. The kinds take
// turns, so that a sweep cut short by its time has seen a narrow phone, a screen laid out at a
// scale, a small landscape one and a tablet before it sees a second of any, and a phone started
// on its side early (what the game lays out at its start shows there, not on a phone turned).
// A 4K screen comes last: it lays out in the same points as the desktop's window, at the cost of
// two other sizes.
inline bool turns_at(const Size &s) { return s.kind != "desktop" && s.kind != "4K"; }
const Size SWEEP_SIZES[] = {
    {"phone", 320, 568},    {"desktop", 1920, 1080}, {"small", 480, 320},   {"phone", 568, 320},
    {"tablet", 834, 1194},  {"phone", 932, 430},     {"phone", 390, 844},   {"small", 1024, 600},
    {"desktop", 1440, 900}, {"tablet", 1194, 834},   {"phone", 844, 390},   {"phone", 430, 932},
    {"4K", 3840, 2160},
};
const int SWEEP_SIZE_COUNT = sizeof SWEEP_SIZES / sizeof SWEEP_SIZES[0];

class Sweep;

// A place of a route: reached from the place before it. `reach` is false where its way on is not
// on the screen (the fault says what was missing).
struct Place {
    const char *name;
    std::function<bool(Sweep &)> reach;
    // Judged turned as well; false where the next place is to be reached the way up this one
    // was (a level left for the menu at the size it was started at).
    bool turned = true;
};

// Places reached one after another from one start of the game on a saved profile.
struct Route {
    const char *name;
    int profile;
    bool online;
    std::vector<Place> places;
    // What the route's start holds beyond its profile (files into the documents folder).
    void (*set_up)(const std::string &docs) = nullptr;
    // Swept right after the route before it (the same profile, no set-up of its own), it goes on
    // in the game that route leaves instead of a start of its own; its first place reaches on
    // from either.
    bool goes_on = false;
};

// What a route came to at one size: its walk's result and the places judged there (each turned
// where the size turns).
struct RouteResult {
    Result walk;
    std::vector<std::string> judged;
    std::vector<double> seconds;  // the time each judged place took to reach and judge
    bool time_up = false;  // the sweep's time ran out before the route's end
};

class Sweep : public Walk {
  public:
    // `turns`: the device is turned at each place (phones and tablets; a desktop's window is not).
    Sweep(const Options &o, bool turns) : Walk(o), turns(turns) {}

    // Visits the route's places in order, each judged, and judged again turned where the size
    // turns; stops at the first fault, or at `deadline`. A game left running by the route before
    // (`go_on` then) is gone on in; with `go_on` the game is left running for the next route, and
    // the result holds this route's part of the walk.
    RouteResult sweep(const Route &route, std::chrono::steady_clock::time_point deadline, bool go_on = false) {
        RouteResult out;
        bool up = pid >= 0;
        if (!up) {
            if (dir.empty()) fail("no folder for the sweep");
            if (!r.fault && online && !server) {
                server.reset(new RestTestServer);
                server->set_token("");  // the game's own cloud makes the tokens
            }
            if (!r.fault) seed_profile();
            if (!r.fault && route.set_up) route.set_up(docs);
            up = !r.fault && start();
        }
        if (up) {
            for (const Place &p : route.places) {
                if (std::chrono::steady_clock::now() > deadline) {
                    out.time_up = true;
                    break;
                }
                auto begun = std::chrono::steady_clock::now();
                if (!visit(p)) break;
                out.judged.push_back(p.name);
                out.seconds.push_back(seconds_since(begun));
            }
        }
        if (go_on && !r.fault && !out.time_up && pid >= 0) {
            out.walk = r;
            out.walk.dir.clear();  // still the running game's
            r.states.clear();
            r.turns = r.checked = r.moving = r.sends = r.drawn = 0;
            r.start_seconds = r.game_seconds = 0;
            return out;
        }
        out.walk = finish();
        return out;
    }

    // The steps a route is made of. Each ends on the screen it leads to; false (a fault) when its
    // way on is not shown.

    // A shown button (else a text) with this label, tapped about its middle. Where it is not
    // shown, the screen is looked at again once still, a message over it read and tapped away,
    // and a column pushed up (`scrolls` times at most) until it comes into view.
    bool press(const std::string &label, int wait = 60, int scrolls = 0) {
        const layout_check::Element *e = find(label);
        if (!e && !still()) return false;
        if (!e && !(e = find(label)) && message() && hittable(*message())) {
            if (!tap_message()) return false;
            e = find(label);
        }
        for (int i = 0; !e && i < scrolls; i++) {
            if (!swipe(0.5f, 0.7f, 0.5f, 0.35f, 40) || !still()) return false;
            e = find(label);
        }
        if (!e) return lost("no tappable '" + label + "'");
        int t = tap_on(at.tick, *e, "sweep");
        return settle(t + wait);
    }
    // The screen dragged from y0 toward y1 (fractions of its height), as far as `tries` drags of
    // that length, until a button or a text with this label shows. Each drag moves it SEEK_STEP of
    // the height at most, so that a label comes to rest at each place along the way: on a low
    // screen a long drag carries it from under one bar straight past the band to the other.
    static constexpr float SEEK_STEP = 0.12f;
    bool seek(const std::string &label, float y0, float y1, int tries) {
        float along = std::fabs(y1 - y0), step = std::fmin(along, SEEK_STEP) * (y1 > y0 ? 1 : -1);
        int drags = step != 0 ? (int)std::ceil(along * tries / std::fabs(step) - 0.001f) : 0;
        for (int i = 0; i < drags && !find(label); i++)
            if (!swipe(0.5f, y0, 0.5f, y0 + step, 40) || !still()) return false;
        return find(label) || lost("no '" + label + "' after " + std::to_string(drags) + " drags");
    }
    // The column dragged up, then down, `tries` times at most each way, until a button or a text
    // with this label shows (a turn may have laid it out anywhere in the column).
    bool seek_either(const std::string &label, int tries) {
        for (int i = 0; i < tries && !find(label); i++)
            if (!swipe(0.5f, 0.6f, 0.5f, 0.25f, 40) || !still()) return false;
        return find(label) || seek(label, 0.25f, 0.6f, 2 * tries);
    }
    // A shown icon (by its atlas number) tapped.
    bool press_icon(int number, int wait = 60) {
        const layout_check::Element *e = shown_icon(number);
        if (!e && !still()) return false;
        if (!e) e = shown_icon(number);
        if (!e) return lost("no tappable icon " + std::to_string(number));
        int t = tap_on(at.tick, *e, "sweep");
        return settle(t + wait);
    }
    // A game's box on the map or a list page, where the frame draws it.
    bool press_box(const std::string &box, int wait = 110, bool detail = true) {
        int t = at.tick;
        batch.push_back(std::to_string(t) + " 0 1 box " + box);
        batch.push_back(std::to_string(t + 3) + " 0 3 box " + box);
        r.taps["(a game's box)"]++;
        last_step = "sweep: the box " + box;
        if (!settle(t + 4 + wait)) return false;
        return !detail || at.state == APP_STATE_GAME || lost("the box " + box + " opened no detail (state " + std::to_string(at.state) + ")");
    }
    // A game's box on the Quest map tapped until its detail opens: a box standing under the tab
    // bar or the counters gives the bar the tap, so the map is moved up a little, then down,
    // between the tries (the map stands elsewhere the other way up).
    bool open_box(const std::string &box) {
        const float MOVES[][2] = {{0, 0}, {0.6f, 0.4f}, {0.3f, 0.7f}};
        for (const auto &m : MOVES) {
            if (m[0] != m[1] && (!(shown_tab() == "Quest" || press("Quest", 90)) || !swipe(0.5f, m[0], 0.5f, m[1])))
                return false;
            if (!press_box(box, 110, false)) return false;
            if (at.state == APP_STATE_GAME) return true;
        }
        return lost("the box " + box + " opened no detail (state " + std::to_string(at.state) + ")");
    }
    // A game's box tapped under the shown message, and the message tapped as the detail opens (a
    // message lying over the box takes the tap itself).
    bool box_then_message(const std::string &box) {
        int t = at.tick;
        batch.push_back(std::to_string(t) + " 0 1 box " + box);
        batch.push_back(std::to_string(t + 3) + " 0 3 box " + box);
        r.taps["(a game's box)"]++;
        last_step = "sweep: the box " + box + " under the message";
        if (!send(t + 8)) return false;
        // A message that goes with its tab may have gone as the detail began to open.
        const layout_check::Element *m = message();
        if (at.state == APP_STATE_OPEN_DETAIL && m && hittable(*m))
            return tap_message(60) && in_state(APP_STATE_GAME, "a detail");
        // On a small screen the message lies over the box and takes the tap itself.
        return settle(at.tick + 60);
    }
    // A tap at a place on the screen (in points), for what is drawn in 3D out of the dump.
    bool press_at(float x, float y, int wait = 60) {
        int t = tap(at.tick, x, y);
        last_step = "sweep: tap at " + std::to_string((int)x) + "," + std::to_string((int)y);
        return settle(t + wait);
    }
    // The shown message tapped away.
    bool tap_message(int wait = 40) {
        const layout_check::Element *m = message();
        if (!m || !hittable(*m)) return lost("no message to tap");
        tapped_message = m->text;
        int t = tap_message_at(at.tick, *m, "sweep: the message", -1, -1, true);
        return settle(t + wait);
    }
    // The message, if one shows, tapped away.
    bool read_message() {
        if (!still()) return false;
        const layout_check::Element *m = message();
        return !m || !hittable(*m) || tap_message();
    }
    bool back(int wait = 60) {
        batch.push_back(std::to_string(at.tick) + " 0 5 0 0");
        last_step = "sweep: back";
        return settle(at.tick + wait);
    }
    // One finger across the screen, from and to fractions of its width and height, held still at
    // the end so that it does not fling on.
    bool swipe(float x0, float y0, float x1, float y1, int wait = 60) {
        float W = dump.w, H = dump.h;
        int t = drag(at.tick, W * x0, H * y0, W * x1, H * y1, 8, 14);
        // "drag": a detail's play row may be scrolled away by it.
        last_step = "drag";
        return settle(t + wait);
    }
    bool wait(int ticks) {
        last_step = "sweep: wait";
        return settle(at.tick + ticks);
    }
    // The shown HTML page answered with a message, as its script would post it.
    bool answer_page(const std::string &message, int wait = 90) {
        if (at.page == "-") return lost("no page to answer");
        batch.push_back(std::to_string(at.tick) + " page " + message);
        last_step = "sweep: page " + message.substr(0, message.find('|'));
        return settle(at.tick + wait);
    }
    // A word typed on the on-screen keyboard, key by key.
    bool type(const std::string &word) {
        for (char c : word)
            if (!press(std::string(1, c), 6)) return false;
        return true;
    }
    // Text typed on the computer's keyboard, as the window hands it on.
    bool type_on_keyboard(const std::string &text, int wait = 20) {
        batch.push_back(std::to_string(at.tick) + " type " + text);
        last_step = "sweep: type '" + text + "' on the computer's keyboard";
        return settle(at.tick + wait);
    }
    // A label tapped that starts a level: caught before the level's first touch is due where it
    // is to be won, else looked at every ten ticks until it plays.
    bool press_into_level(const std::string &label, bool to_win = false) {
        const layout_check::Element *e = find(label);
        if (!e && !still()) return false;
        if (!e) e = find(label);
        if (!e) return lost("no tappable '" + label + "'");
        int t = tap_on(at.tick, *e, "sweep");
        if (to_win && !approach_level(t, t + 90)) return false;
        if (!to_win && !send(t + 10)) return false;
        for (int limit = at.tick + 400; !in_game() && at.tick < limit && (leading_in() || passing());)
            if (!send(at.tick + 10)) return false;
        return in_game() || lost("'" + label + "' started no level");
    }
    // The level played with its own winning touches to its end.
    bool win_level() {
        if (!in_game() || !begin_plan()) return lost("no winning touches for " + at.game + " level " + std::to_string(at.level));
        while (!plan.empty() && !r.fault) play_to_win();
        if (r.fault) return false;
        return settle(at.tick + 30);
    }
    // The pause corner.
    bool pause() {
        if (!in_game()) return lost("no level played to pause");
        return press_at(40, 40, 60);
    }
    // The block bar's slot `from_end` (0 the last) dragged into the level's middle.
    bool drop_block(int from_end) {
        const layout_check::Element *slots = bar_slots();
        if (!slots) return lost("no block bar");
        float slot = slots->h;
        float x = slots->x + slots->w - slot * (from_end + 0.5f), y = slots->y + slots->h * 0.35f;
        int t = drag(at.tick, x, y, dump.w / 2, slots->y * 0.55f, 8, 10);
        last_step = "sweep: a block from the bar into the level";
        return settle(t + 40);
    }
    float width() const { return dump.w; }
    float height() const { return dump.h; }
    bool at_rest() { return still(); }
    // A tap at fractions of the screen's width and height.
    bool press_frac(float fx, float fy, int wait = 60) { return press_at(dump.w * fx, dump.h * fy, wait); }
    // The middle of the first shown text starting with `start`, or false.
    bool text_at(const std::string &start, float *x, float *y) const {
        for (const layout_check::Element &e : dump.elements)
            if (e.kind == "text" && e.text.rfind(start, 0) == 0 && layout_check::shown(dump, e)) {
                *x = e.x + e.w / 2, *y = e.y + e.h / 2;
                return true;
            }
        return false;
    }
    // The column pushed up `stops` times by `each` of the screen's height, held still at each stop
    // and judged there: what passes under a bar at its edge is read whole or goes under it, never
    // stands over it. (A fling or a long drag jumps past those places.)
    bool creep(int stops, float each) {
        for (int i = 1; i <= stops && !r.fault; i++) {
            if (!swipe(0.5f, 0.6f, 0.5f, 0.6f - each, 30) || !still()) return false;
            judge(", crept " + std::to_string(i));
        }
        return !r.fault;
    }
    // A counter on the bar tapped: its hint shows over the screen.
    bool press_counter(int wait = 30) {
        if (!still()) return false;
        for (const layout_check::Element *e : tappable())
            if (counter(*e)) {
                int t = tap_on(at.tick, *e, "sweep: a counter");
                return settle(t + wait);
            }
        return lost("no counter on the bar");
    }
    // On the You tab: its card tapped once, the Battle tab and back, and, while the tab still
    // slides in, a fling towards the side with no tab; then its pages scrolled up, which must
    // move as one.
    bool fling_you_tab() {
        if (!press("You", 90) || !press_at(dump.w * 0.5f, dump.h * 0.12f) || !press("Battle", 90)) return false;
        const layout_check::Element *you = find("You");
        if (!you) return lost("no tappable 'You'");
        float W = dump.w, H = dump.h, x = W * 0.8f, y = H * 0.25f;
        int t = tap_on(at.tick, *you, "sweep: back to the You tab") + 20;
        touch(t, 0, 1, x, y);
        for (int k = 1; k <= 4; k++) touch(t + 2 * k, 0, 2, x + W * 0.14f * k, y);
        touch(t + 8, 0, 3, x + W * 0.56f, y);
        last_step = "sweep: a fling to the side with no tab";
        if (!settle(t + 90) || !still()) return false;
        layout_check::Dump before = dump;
        if (!swipe(0.5f, 0.78f, 0.5f, 0.47f, 60)) return false;
        check_scrolled_as_one(before);
        return !r.fault;
    }
    bool shows(const std::string &label) { return still() && find(label); }
    // The menu's tab with this label, tapped unless it shows.
    bool to_tab(const std::string &tab, int wait = 120) { return shown_tab() == tab || press(tab, wait); }
    bool in_state(int state, const char *what) { return at.state == state || lost(std::string("not ") + what); }

    // The screen moved `times` times along (ux, uy) (a unit), by `first` points and then `grow`
    // more each time: the finger goes past the distance a drag takes to start, on by that much,
    // and holds still before it lifts, so that the list rests where it was left. Each rest is
    // judged: a list that rests anywhere brings its lines across the screen's top and the bars'
    // band edge at one rest or another, where a single fling passes them by.
    bool inch(float x, float y, float ux, float uy, float first, float grow, int times) {
        for (int k = 0; k < times && !r.fault; k++) {
            float d = first + grow * k;
            int t = at.tick;
            touch(t, 0, 1, x, y);
            touch(t + 2, 0, 2, x + ux * 24, y + uy * 24);
            touch(t + 4, 0, 2, x + ux * 26, y + uy * 26);
            for (int i = 1; i <= 6; i++) touch(t + 4 + 2 * i, 0, 2, x + ux * (26 + d * i / 6), y + uy * (26 + d * i / 6));
            touch(t + 30, 0, 3, x + ux * (26 + d), y + uy * (26 + d));
            last_step = "sweep: inch " + std::to_string(k + 1) + " of " + std::to_string(times) + " by " +
                        std::to_string((int)d);
            if (!settle(t + 40) || !still()) return false;
            judge(", inched " + std::to_string(k + 1) + " times");
        }
        return !r.fault;
    }
    // A finger laid on the screen at (x, y) and moved by (dx, dy) in `steps` moves a tick apart,
    // the screen judged at each move while it stays down: what lies over what, and what the
    // screen's edge cuts (a row dragged sideways fades its labels at the side, a list past its end
    // is not dragged here); then lifted.
    bool creep(float x, float y, float dx, float dy, int steps) {
        int t = at.tick;
        touch(t, 0, 1, x, y);
        x += dx > 0 ? 24 : dx < 0 ? -24 : 0, y += dy > 0 ? 24 : dy < 0 ? -24 : 0;
        touch(t += 2, 0, 2, x, y);
        finger_held = true;
        for (int i = 1; i <= steps && !r.fault; i++) {
            hold_at[0] = x + dx * i / steps, hold_at[1] = y + dy * i / steps;
            touch(t += 2, 0, 2, hold_at[0], hold_at[1]);
            last_step = "sweep: creep " + std::to_string(i) + " of " + std::to_string(steps);
            // Only where things stand is judged here, which a frame nobody sees tells as well.
            if (!send(t + 1)) return false;
            std::vector<std::string> faults;
            for (const std::string &f : layout_check::check(dump))
                if ((place_fault(f) || f.find(" is cut by the screen edge") != std::string::npos) && !known(f))
                    faults.push_back(f);
            if (!faults.empty()) fail("layout check while the finger drags:\n" + layout_check::join(faults));
        }
        lift_held(at.tick + 1);
        return !r.fault && settle(at.tick + 40);
    }
    // `frames` frames, two ticks apart, each judged whole as it passes (a piece gliding over the
    // screen must not leave what it passes unreadable on any of them).
    bool watch(int frames) {
        for (int i = 0; i < frames && !r.fault; i++) {
            last_step = "sweep: frame " + std::to_string(i + 1) + " of " + std::to_string(frames) + " watched";
            if (!send(at.tick + 2, true)) return false;
            std::vector<std::string> faults;
            for (const std::string &f : layout_check::check(dump))
                if (!known(f)) faults.push_back(f);
            if (!faults.empty()) fail("layout check as it passes:\n" + layout_check::join(faults));
        }
        return !r.fault;
    }
    // The inventory's first name in the list (under its title bar, over the block bar), tapped
    // twice, as a player takes the block to the bar; the glide is watched.
    bool take_from_inventory() {
        const layout_check::Element *end = bar_end(), *first = nullptr;
        for (const layout_check::Element *c : tappable())
            if (c->kind == "text" && !c->fixed && c->y > dump.h * 0.12f && end && c->y + c->h < end->y &&
                (!first || c->y < first->y))
                first = c;
        if (!first) return lost("no name in the inventory's list");
        int t = tap_on(at.tick, *first, "sweep: a block taken");
        t = tap_on(t + 2, *first, "sweep: a block taken");
        return send(t) && watch(30) && settle(at.tick + 40);
    }
    // The game's box tapped and its detail closed again, each slide judged frame by frame as it
    // passes: the level tiles come and go past the screen's side, and the names grown on them fade
    // there, never stand cut by it.
    bool detail_slid_in_and_out(const std::string &box) {
        int t = at.tick;
        batch.push_back(std::to_string(t) + " 0 1 box " + box);
        batch.push_back(std::to_string(t + 3) + " 0 3 box " + box);
        r.taps["(a game's box)"]++;
        if (!send(t + 4) || !sides_while_sliding(APP_STATE_OPEN_DETAIL, "opens") || !settle(at.tick + 60)) return false;
        if (!in_state(APP_STATE_GAME, "a detail")) return false;
        batch.push_back(std::to_string(at.tick) + " 0 5 0 0");
        return sides_while_sliding(APP_STATE_CLOSE_DETAIL, "closes") && settle(at.tick + 60) &&
               in_state(APP_STATE_MENU, "the tab again");
    }
    // Frames two ticks apart while the screen is in `state`, each judged for what the screen's
    // left and right sides cut (the play row slides off past the bottom on purpose, and where the
    // pieces stand mid-slide is no place to judge what lies over what).
    bool sides_while_sliding(int state, const char *how) {
        for (int i = 0; i < 60 && !r.fault; i++) {
            last_step = std::string("sweep: the detail ") + how + ", frame " + std::to_string(i + 1);
            if (!send(at.tick + 2)) return false;
            if (i > 0 && at.state != state) break;
            std::vector<std::string> faults;
            for (const layout_check::Element &e : dump.elements) {
                if (!layout_check::is_ink(e) || !layout_check::shown(dump, e) ||
                    (e.x >= -layout_check::SLACK && e.x + e.w <= dump.w + layout_check::SLACK))
                    continue;
                std::string f = dump.name + ": " + layout_check::describe(e) + " is cut by the screen's side";
                if (!known(f)) faults.push_back(f);
            }
            if (!faults.empty()) fail(std::string("layout check as the detail ") + how + ":\n" + layout_check::join(faults));
        }
        return !r.fault;
    }
    // The current island's first game (not its chest), from the saved progress.
    std::string island_game() const {
        std::string id;
        cJSON *db = db_read_file((docs + "/db").c_str());
        if (!db) return id;
        cJSON *island = cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), db_to_int(db_get_number(db, "uw", 0)));
        for (cJSON *g = island ? island->child : nullptr; g && id.empty(); g = g->next)
            if (g->string && std::string(g->string) != CHEST_GAME) id = g->string;
        cJSON_Delete(db);
        return id;
    }

    // The device turned in the editor, then back to its play menu and on back to the game's
    // detail, the device turned back while the camera comes back from the level: the detail and
    // its bars come to rest laid out for the window they stand in, not for the one the return
    // began in. (A window that does not turn comes back as it was.)
    bool back_turning_to_detail() {
        if (turns) turn(at.tick);
        if (r.fault || !back(60)) return false;
        if (at.state != APP_STATE_PLAY_MENU) return lost("no play menu over the editor (state " + std::to_string(at.state) + ")");
        batch.push_back(std::to_string(at.tick) + " 0 5 0 0");
        last_step = "sweep: back to the detail";
        for (int i = 0; i < 30 && at.state != APP_STATE_RETURN_ZOOM; i++)
            if (!send(at.tick + 2)) return false;
        // A few ticks into the return, as it runs.
        if (at.state == APP_STATE_RETURN_ZOOM && !send(at.tick + 6)) return false;
        if (at.state != APP_STATE_RETURN_ZOOM) return lost("no return from the editor to the detail");
        if (turns) turn(at.tick);
        return !r.fault && settle(at.tick + 60) && in_state(APP_STATE_GAME, "the detail");
    }

    const Stop &where() const { return at; }

  private:
    bool turns;
    std::string place;  // the place being reached

    // Reaches the place, judges it, turns the device and judges it again. The next place is
    // reached at the turned window and turned back, so that each place is judged both ways up.
    bool visit(const Place &p) {
        place = p.name;
        last_step = std::string("sweep: to ") + p.name;
        tapped_message.clear();
        if (!p.reach(*this)) {
            if (!r.fault) lost("its way is not shown");
            return false;
        }
        if (!still()) return false;
        judge("");
        if (!r.fault && turns && p.turned) {
            turn(at.tick);
            judge(", turned");
        }
        return !r.fault;
    }
    void judge(const std::string &how) {
        if (r.fault) return;
        last_step = "sweep: at " + place + how;
        r.states[in_game() ? PLAYING + at.state : at.state]++;
        check();
        tapped_message.clear();  // judged once, where it was tapped
    }
    bool lost(const std::string &why) {
        fail("the sweep found no way to " + place + ": " + why);
        return false;
    }
    // Steps on ten ticks at a time until the texts and buttons stand still and the screen is at
    // rest, for at most five seconds (a level in play keeps moving: it is judged as it stands). A
    // screen whose only change is its figures (a level's clock) is at rest: a level just begun is
    // judged as its title stands over the clock, not seconds on.
    bool still() {
        for (int i = 0; i < 30; i++) {
            std::string before = walker::still_key(dump, true);
            if (!send(at.tick + 10)) return false;
            if (walker::still_key(dump, true) == before && !passing() && !counter_popping(dump)) return true;
        }
        return true;
    }
    // The tappable button with this label, else the text.
    const layout_check::Element *find(const std::string &label) const {
        const layout_check::Element *text = nullptr;
        for (const layout_check::Element *e : tappable()) {
            if (e->text != label) continue;
            if (e->kind == "button") return e;
            if (!text) text = e;
        }
        return text;
    }
};

// The name on the box of the first of the player's own games (seed_games copies a shipped game).
const char *const OWN_GAME_NAME = "Coin Trail";
// The player's first own game made one whose levels run a clock (a shipped quest game's copy).
inline void timed_own_game(const std::string &docs) {
    std::string from = std::string(BLORVEX_BUILD_DIR) + "/assets/games/" + TIMED_GAME;
    util_copy_file(from.c_str(), (docs + "/created/00000000000000D1").c_str());
}

// A game of the player's own (not one of the game's own, whose ids start with 0): its detail
// offers Publish.
const char *const PUBLISHED_GAME = "A0000000000000D1";
inline void own_game_to_publish(const std::string &docs) {
    util_make_dir((docs + "/created").c_str());
    std::string from = std::string(BLORVEX_BUILD_DIR) + "/assets/games/5D01F6F45B7C4B73";
    util_copy_file(from.c_str(), (docs + "/created/" + PUBLISHED_GAME).c_str());
}

// The first quest game's levels won but a challenge on its fourth, so that its Play starts there.
inline void fourth_level_next(const std::string &docs) {
    journey::seed_progress(docs, [](cJSON *db) {
        cJSON *items = cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), 0), journey::ROLL_HOME);
        if (!items) return;
        for (cJSON *item = items->child; item; item = item->next) db_set_number(item, "d", 1);
        cJSON *fourth = cJSON_CreateObject();
        cJSON_AddNumberToObject(fourth, "l", 3);
        cJSON_AddNumberToObject(fourth, "p", 20);
        cJSON_AddItemToArray(items, fourth);
    });
}

// The Game category's menu item (a name, a text, a count and a price) taken from the inventory and
// dropped into the level, its text typed and its price cycled and undone: redo stands beside undo,
// and on a narrow phone the name's item between them and the three settings is left a sliver.
inline bool menu_item_with_redo(Sweep &s) {
    const std::string item = "EFpO MENU ITEM E";
    // The inventory opens where it was left: at a category, back takes it to the categories.
    if (!s.press_icon(618, 60) || (!s.shows("Inventory") && !s.back(40))) return false;
    if (!s.seek("Game", 0.7f, 0.4f, 6) || !s.press("Game", 60) || !s.seek(item, 0.7f, 0.4f, 4)) return false;
    // The block taken goes to the bar's last slot; its price starts at "10 Fixed".
    return s.press(item, 40) && s.press_icon(618, 60) && s.drop_block(0) && s.press("Name", 40) && s.type("Shockwave") &&
           s.press("OK", 40) && s.press("10 Fixed", 40) && s.press_icon(556, 40);
}

// The routes: from each saved profile, the places a player reaches there.
inline const std::vector<Route> &sweep_routes() {
    static const std::vector<Route> routes = {
        {"new player",
         PROFILE_NEW,
         false,
         {
             {"you tab", [](Sweep &s) { return s.wait(200); }},
             // Two taps on the empty space above the cards bring the camera down to the progress
             // card, a third rolls the credits through it, a fourth brings the interface back.
             {"interface hidden", [](Sweep &s) {
                  return s.press_frac(0.9f, 0.2f, 56) && s.press_frac(0.9f, 0.2f, 90) && s.in_state(APP_STATE_HIDE_UI, "hidden");
              }},
             {"credits rolled", [](Sweep &s) { return s.press_frac(0.9f, 0.2f, 240); }},
             {"interface shown again", [](Sweep &s) { return s.press_frac(0.9f, 0.2f, 90) && s.in_state(APP_STATE_MENU, "shown"); }},
             {"quest tab", [](Sweep &s) { return s.press("Quest", 90); }},
             {"quest map dragged", [](Sweep &s) { return s.swipe(0.5f, 0.3f, 0.5f, 0.7f); }},
             {"battle tab", [](Sweep &s) { return s.press("Battle", 90); }},
             {"battle message read", [](Sweep &s) { return s.read_message(); }},
             {"arcade tab", [](Sweep &s) { return s.press("Arcade", 90); }},
             // Its message read, the column up by a few points at a time, so that the lines rest
             // across the counter bar's edge.
             {"arcade page inched up", [](Sweep &s) {
                  return s.read_message() && s.inch(s.width() / 2, s.height() * 0.75f, 0, -1, 5, 0, 20);
              }},
             {"arcade page scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.7f, 0.5f, 0.2f); }},
             {"build tab", [](Sweep &s) { return s.press("Build", 90); }},
             {"build message read", [](Sweep &s) { return s.read_message(); }},
             {"build page scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.7f, 0.5f, 0.2f); }},
             // The map dragged back to where it opened, the first world's boxes in view.
             {"quest detail", [](Sweep &s) {
                  return s.press("Quest", 90) && s.swipe(0.5f, 0.7f, 0.5f, 0.3f) && s.open_box(journey::ROLL_HOME);
              }},
             {"quest detail dragged", [](Sweep &s) { return s.swipe(0.5f, 0.6f, 0.5f, 0.2f); }},
             {"level played", [](Sweep &s) { return s.swipe(0.5f, 0.4f, 0.5f, 0.6f) && s.press_into_level("Play"); }},
             {"paused", [](Sweep &s) { return s.pause(); }},
             {"level won", [](Sweep &s) { return s.press_into_level("Restart", true) && s.win_level(); }},
             // A counter's hint tapped away while the progress bar under the counters still stands
             // (the tap over the bar), then the count.
             {"level end counted", [](Sweep &s) { return s.press_counter() && s.tap_message() && s.wait(300); }},
             {"share page", [](Sweep &s) { return s.swipe(0.2f, 0.5f, 0.8f, 0.5f); }},
             {"share page scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.6f, 0.5f, 0.2f) && s.swipe(0.5f, 0.6f, 0.5f, 0.2f); }},
             {"next level paused", [](Sweep &s) { return s.press_into_level("Next Level") && s.pause(); }, false},
             {"detail after the second level", [](Sweep &s) { return s.press("Menu", 120); }},
             // Back to the map, where the world's bars run for the level won, and the game opened again.
             {"detail opened as the world's bars run", [](Sweep &s) { return s.back(40) && s.open_box(journey::ROLL_HOME); }},
             // Back from the detail to the map, from the map to the You tab, and there the question.
             {"exit question", [](Sweep &s) {
                  for (int i = 0; i < 4 && s.where().state != APP_STATE_EXIT_CONFIRM; i++)
                      if (!s.back(60)) return false;
                  return s.in_state(APP_STATE_EXIT_CONFIRM, "asked to exit");
              }},
         }},
        // The day's game from the Arcade tab, its level begun and left: back on the You tab it
        // stands among the games shown beside the progress card.
        {"day's game",
         PROFILE_NEW,
         false,
         {
             // (After the new player's route, its question to exit is answered Cancel and the
             // Arcade column pulled back to its top.)
             {"arcade tab with the day's game", [](Sweep &s) {
                  if (s.where().state == APP_STATE_EXIT_CONFIRM && !s.press("Cancel", 60)) return false;
                  return s.wait(200) && s.press("Arcade", 90) && s.read_message() && s.swipe(0.5f, 0.2f, 0.5f, 0.85f) &&
                         s.swipe(0.5f, 0.2f, 0.5f, 0.85f);
              }},
             // Its detail opened and closed: the level tiles slide past the screen's side. (Not
             // turned, so that the places after it are reached the way up they were.)
             {"day's game's detail slid in and out",
              [](Sweep &s) { return s.detail_slid_in_and_out(journey::page_box(PAGE_DAILY, 0)); },
              false},
             {"day's game's detail", [](Sweep &s) { return s.press_box(journey::page_box(PAGE_DAILY, 0)); }},
             {"day's level played", [](Sweep &s) { return s.press_into_level("Play"); }},
             {"day's level left", [](Sweep &s) { return s.pause() && s.press("Menu", 120); }},
             {"you tab after the day's level", [](Sweep &s) { return s.back(90) && s.press("You", 120); }},
         },
         nullptr,
         true},
        {"editor",
         PROFILE_GAMES,
         false,
         {
             {"build tab with own games", [](Sweep &s) { return s.wait(200) && s.press("Build", 90); }},
             // The own games' row dragged slowly left, its boxes past the screen's side, and back.
             {"own games' row dragged sideways", [](Sweep &s) {
                  float x, y;
                  if (!s.read_message() || !s.swipe(0.5f, 0.3f, 0.5f, 0.6f) || !s.at_rest()) return false;
                  if (!s.text_at(OWN_GAME_NAME, &x, &y)) return false;
                  return s.creep(s.width() * 0.7f, y, -s.width() * 0.6f, 0, 30) && s.creep(s.width() * 0.2f, y, s.width() * 0.6f, 0, 30);
              }},
             // The column pulled down, so that its first row stands clear of the counters.
             {"own game's detail",
              [](Sweep &s) { return s.read_message() && s.swipe(0.5f, 0.3f, 0.5f, 0.6f) && s.press_box("00000000000000D1"); }},
             {"new game's detail", [](Sweep &s) {
                  return s.press("Back", 80) && s.press("New Game", 120, 6) && s.press_box(journey::page_box(PAGE_PROJECTS, 0), 120);
              }},
             {"remove question", [](Sweep &s) { return s.press("Remove", 40); }},
             {"description keyboard", [](Sweep &s) { return s.press("Cancel", 40) && s.press("A Blorvex game", 40); }},
             {"own game's new level", [](Sweep &s) { return s.back(40) && s.press("New Level", 150); }},
             {"editor", [](Sweep &s) { return s.press("Edit", 120); }},
             {"editor's play menu", [](Sweep &s) { return s.back(60); }},
             {"inventory", [](Sweep &s) { return s.press("Resume", 60) && s.press_icon(618, 60); }},
             {"inventory category", [](Sweep &s) { return s.press("Terrain", 60); }},
             {"block taken from the inventory", [](Sweep &s) { return s.take_from_inventory(); }},
             {"inventory category inched up", [](Sweep &s) { return s.inch(s.width() / 2, s.height() * 0.6f, 0, -1, 10, 3, 16); }},
             {"inventory category scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.7f, 0.5f, 0.3f); }},
             {"editor with a block", [](Sweep &s) { return s.press_icon(618, 60) && s.drop_block(2); }},
             {"painter", [](Sweep &s) {
                  if (!s.press_icon(551, 30)) return false;
                  // A stock block asks first whether to make one of the player's own like it.
                  return (s.where().state == APP_STATE_BLOCK_IDLE || s.press("OK", 60));
              }},
             {"editor after the painter", [](Sweep &s) { return s.back(60); }},
             // The painter again on the block's own copy, and undo on its palette back to before the
             // copy was made: the painter goes, and the view with it.
             {"painter's copy undone", [](Sweep &s) {
                  if (!s.press_icon(551, 30)) return false;
                  return s.in_state(APP_STATE_BLOCK_IDLE, "the painter") && s.press_icon(556, 40);
              }},
             {"menu item with undo and redo", menu_item_with_redo},
             // Back to the detail with the device turned on the way, then to the menu: the bars
             // of both laid out for the turned window.
             {"detail turned as it comes back from the editor", [](Sweep &s) { return s.back_turning_to_detail(); }},
             {"menu after the detail turned on its way back", [](Sweep &s) {
                  return s.back(90) && s.in_state(APP_STATE_MENU, "the menu");
              }},
         }},
        // A game of the player's own whose levels run a clock: the level's title comes to rest
        // beside the running time.
        {"timed level",
         PROFILE_GAMES,
         false,
         {
             {"build tab with a timed game", [](Sweep &s) { return s.wait(200) && s.press("Build", 90); }},
             {"timed game's detail",
              [](Sweep &s) { return s.read_message() && s.swipe(0.5f, 0.3f, 0.5f, 0.6f) && s.press_box("00000000000000D1"); }},
             // The detail offers its first level's Edit; tapped, the level stands with its Play.
             {"timed level's title at rest",
              [](Sweep &s) { return (s.shows("Play") || s.press("Edit", 120)) && s.press_into_level("Play"); }},
         },
         timed_own_game},
        // Late in the quest: the map far on, the chest on the current island opened, the bridge
        // ahead under repair.
        {"world 40",
         PROFILE_WORLD_40,
         false,
         {
             {"quest map far on", [](Sweep &s) { return s.wait(200) && s.press("Quest", 120); }},
             {"chest opened", [](Sweep &s) { return s.press_box(CHEST_GAME, 9, false) && s.in_state(APP_STATE_CHEST, "a chest opening"); }},
             // The island's game opened under the chest's message, the message tapped as it opens.
             {"detail opened under the chest's message", [](Sweep &s) {
                  std::string game = s.island_game();
                  if (game.empty()) return false;
                  return s.wait(60) && s.box_then_message(game);
              }},
             {"map again", [](Sweep &s) { return s.where().state != APP_STATE_GAME || s.back(60); }},
             {"chest's message read", [](Sweep &s) { return s.wait(60) && s.read_message(); }},
             {"bridge under repair", [](Sweep &s) { return s.seek("Now!", 0.25f, 0.7f, 6); }},
             // The bridge's price asked, its message left standing over the map, and the island's
             // game opened under it: the message tapped as the detail opens.
             {"detail opened under the bridge's price", [](Sweep &s) {
                  std::string game = s.island_game();
                  return !game.empty() && s.seek("Now!", 0.25f, 0.7f, 6) && s.press("Now!", 40) && s.box_then_message(game);
              }},
         }},
        // Signed in with an e-mail against the tests' server: the tabs with their lists.
        {"signed in",
         PROFILE_EMAIL,
         true,
         {
             {"you tab signed in", [](Sweep &s) { return s.wait(200); }},
             {"you tab flung aside and scrolled", [](Sweep &s) { return s.fling_you_tab(); }},
             {"battle tab online", [](Sweep &s) { return s.press("Battle", 120); }},
             {"arcade tab online", [](Sweep &s) { return s.press("Arcade", 120); }},
             {"arcade lists scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.7f, 0.5f, 0.2f); }},
             {"build tab online", [](Sweep &s) { return s.press("Build", 120); }},
         }},
        // A nickname typed and left unclaimed, then the account deleted: the next account's
        // Profile.
        {"account deleted",
         PROFILE_EMAIL,
         true,
         {
             // Typed on the keys, then on the computer's keyboard with a letter the name cannot
             // take: the note of what it takes stands over the keys, the name in view above it.
             {"nickname typed", [](Sweep &s) {
                  return s.wait(200) && s.to_tab("You") && s.seek_either("Public Nickname", 8) && s.press("Public Nickname", 40) &&
                         s.type("Ann") && s.type_on_keyboard("Lee\xc3\xa9");
              }},
             {"account deleted", [](Sweep &s) {
                  return s.press("OK", 40) && s.seek_either("Delete User", 8) && s.press("Delete User", 60) &&
                         s.answer_page("attempt_deletion|walker@example.com|secret12", 120);
              }},
             {"profile of the next account", [](Sweep &s) {
                  return s.read_message() && s.wait(120) && s.seek_either("Set Your Nickname", 8);
              }},
         },
         nullptr,
         true},
        // Signed in, a game of the player's own: the publish dialog at rest, and cancelled.
        {"publish dialog",
         PROFILE_EMAIL,
         true,
         {
             {"build tab signed in with an own game", [](Sweep &s) { return s.wait(200) && s.press("Build", 120); }},
             {"own game's detail signed in",
              [](Sweep &s) { return s.read_message() && s.swipe(0.5f, 0.3f, 0.5f, 0.6f) && s.press_box(PUBLISHED_GAME); }},
             {"publish dialog", [](Sweep &s) {
                  return s.press("Publish", 150) && s.in_state(APP_STATE_PUBLISH, "the publish dialog");
              }},
             {"publish dialog cancelled", [](Sweep &s) { return s.press("Cancel", 90) && s.in_state(APP_STATE_GAME, "the detail"); }},
         },
         own_game_to_publish},
        // Online, the first game's next level its fourth, which the tests' server offers a hint
        // for: paused, its card offers Hints beside Resume.
        {"level with a hint",
         PROFILE_NEW,
         true,
         {
             {"level with a hint paused", [](Sweep &s) {
                  return s.wait(200) && s.press("Quest", 90) && s.swipe(0.5f, 0.7f, 0.5f, 0.3f) &&
                         s.open_box(journey::ROLL_HOME) && s.press_into_level(s.shows("Continue") ? "Continue" : "Play") &&
                         s.pause() && s.shows("Hints");
              }},
         },
         fourth_level_next},
    };
    return routes;
}

}  // namespace walker
