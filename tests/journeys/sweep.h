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
#include <functional>
#include <string>
#include <vector>

#include "journeys/roll_home.h"
#include "journeys/walker.h"
#include "menus/menu.h"

namespace walker {

// A shipped quest game whose first level runs a clock from its start.
const char *const TIMED_GAME = "5D201268B70A3D4A";

// The windows of the sweep; a desktop's window and a 4K screen are not turned.
inline bool turns_at(const Size &s) { return s.kind != "desktop" && s.kind != "4K"; }
const Size SWEEP_SIZES[] = {
    {"phone", 320, 568},   {"phone", 568, 320},     {"phone", 390, 844},     {"phone", 844, 390},
    {"phone", 430, 932},   {"phone", 932, 430},     {"tablet", 834, 1194},   {"tablet", 1194, 834},
    {"small", 480, 320},   {"small", 1024, 600},    {"desktop", 1440, 900},  {"desktop", 1920, 1080},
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
};

// What a route came to at one size: its walk's result and the places judged there (each turned
// where the size turns).
struct RouteResult {
    Result walk;
    std::vector<std::string> judged;
    bool time_up = false;  // the sweep's time ran out before the route's end
};

class Sweep : public Walk {
  public:
    // `turns`: the device is turned at each place (phones and tablets; a desktop's window is not).
    Sweep(const Options &o, bool turns) : Walk(o), turns(turns) {}

    // Visits the route's places in order, each judged, and judged again turned where the size
    // turns; stops at the first fault, or at `deadline`.
    RouteResult sweep(const Route &route, std::chrono::steady_clock::time_point deadline) {
        RouteResult out;
        if (dir.empty()) fail("no folder for the sweep");
        if (!r.fault && online) {
            server.reset(new RestTestServer);
            server->set_token("");  // the game's own cloud makes the tokens
        }
        if (!r.fault) seed_profile();
        if (!r.fault && route.set_up) route.set_up(docs);
        if (!r.fault && start()) {
            for (const Place &p : route.places) {
                if (std::chrono::steady_clock::now() > deadline) {
                    out.time_up = true;
                    break;
                }
                if (!visit(p)) break;
                out.judged.push_back(p.name);
            }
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
    // The screen dragged from y0 to y1 (fractions of its height), `tries` times at most, until a
    // button or a text with this label shows.
    bool seek(const std::string &label, float y0, float y1, int tries) {
        for (int i = 0; i < tries && !find(label); i++)
            if (!swipe(0.5f, y0, 0.5f, y1, 40) || !still()) return false;
        return find(label) || lost("no '" + label + "' after " + std::to_string(tries) + " drags");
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
    bool in_state(int state, const char *what) { return at.state == state || lost(std::string("not ") + what); }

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
            if (walker::still_key(dump, true) == before && !passing()) return true;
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

// The player's first own game made one whose levels run a clock (a shipped quest game's copy).
inline void timed_own_game(const std::string &docs) {
    std::string from = std::string(BLORVEX_BUILD_DIR) + "/assets/games/" + TIMED_GAME;
    util_copy_file(from.c_str(), (docs + "/created/00000000000000D1").c_str());
}

// The routes: from each saved profile, the places a player reaches there.
inline const std::vector<Route> &sweep_routes() {
    static const std::vector<Route> routes = {
        {"new player",
         PROFILE_NEW,
         false,
         {
             {"you tab", [](Sweep &s) { return s.wait(200); }},
             {"quest tab", [](Sweep &s) { return s.press("Quest", 90); }},
             {"quest map dragged", [](Sweep &s) { return s.swipe(0.5f, 0.3f, 0.5f, 0.7f); }},
             {"battle tab", [](Sweep &s) { return s.press("Battle", 90); }},
             {"battle message read", [](Sweep &s) { return s.read_message(); }},
             {"arcade tab", [](Sweep &s) { return s.press("Arcade", 90); }},
             // Its message read, the column crept up under the counter bar to its end.
             {"arcade page scrolled", [](Sweep &s) { return s.read_message() && s.creep(6, 0.1f); }},
             {"build tab", [](Sweep &s) { return s.press("Build", 90); }},
             {"build message read", [](Sweep &s) { return s.read_message(); }},
             {"build page scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.7f, 0.5f, 0.2f); }},
             // The map dragged back to where it opened, the first world's boxes in view.
             {"quest detail", [](Sweep &s) {
                  return s.press("Quest", 90) && s.swipe(0.5f, 0.7f, 0.5f, 0.3f) && s.press_box(journey::ROLL_HOME);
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
             // Back from the detail to the map, from the map to the You tab, and there the question.
             {"exit question", [](Sweep &s) {
                  for (int i = 0; i < 4 && s.where().state != APP_STATE_EXIT_CONFIRM; i++)
                      if (!s.back(60)) return false;
                  return s.in_state(APP_STATE_EXIT_CONFIRM, "asked to exit");
              }},
         }},
        {"editor",
         PROFILE_GAMES,
         false,
         {
             {"build tab with own games", [](Sweep &s) { return s.wait(200) && s.press("Build", 90); }},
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
             {"inventory category scrolled", [](Sweep &s) { return s.swipe(0.5f, 0.7f, 0.5f, 0.3f); }},
             {"editor with a block", [](Sweep &s) { return s.press_icon(618, 60) && s.drop_block(2); }},
             {"painter", [](Sweep &s) {
                  if (!s.press_icon(551, 30)) return false;
                  // A stock block asks first whether to make one of the player's own like it.
                  return (s.where().state == APP_STATE_BLOCK_IDLE || s.press("OK", 60));
              }},
             {"editor after the painter", [](Sweep &s) { return s.back(60); }},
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
             {"chest's message read", [](Sweep &s) { return s.wait(60) && s.read_message(); }},
             {"bridge under repair", [](Sweep &s) { return s.seek("Now!", 0.25f, 0.7f, 6); }},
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
    };
    return routes;
}

}  // namespace walker
