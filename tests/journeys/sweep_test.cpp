// The sweep's runs: a short slice of it on every test run, and the whole table of places at the
// table of sizes that scripts/walk.sh sweeps before it walks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "journeys/sweep.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string window_text(const walker::Size &s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// One route at one window, each place judged and, on a phone or a tablet, judged again turned; stops at the first fault or at `deadline`.
// With `game`, a game the route before left running there is gone on in, and with `go_on` this
// route leaves it running there for the next.
walker::RouteResult sweep_route(const walker::Route &route, const walker::Size &size, Clock::time_point deadline,
                                std::unique_ptr<walker::Sweep> *game = nullptr, bool go_on = false) {
    std::unique_ptr<walker::Sweep> own;
    std::unique_ptr<walker::Sweep> &s = game ? *game : own;
    if (!s) {
        walker::Options o;
        o.seed = 1;
        o.w = size.w, o.h = size.h;
        o.profile = route.profile;
        o.online = route.online ? 1 : 0;
        o.turn_percent = 0;  // the sweep turns at every place of its own
        o.known = walker::KNOWN_FAULTS;
        s.reset(new walker::Sweep(o, walker::turns_at(size)));
    }
    walker::RouteResult r = s->sweep(route, deadline, go_on);
    if (!go_on || r.walk.fault || r.time_up) s.reset();
    return r;
}

// Whether `next` goes on in the game `route` leaves.
bool goes_on_after(const walker::Route &route, const walker::Route &next) {
    return next.goes_on && next.profile == route.profile && next.online == route.online && !next.set_up;
}

// The places of the route named `names`, in its order: a slice of it.
walker::Route slice(const walker::Route &route, const std::set<std::string> &names) {
    walker::Route out = route;
    out.places.clear();
    for (const walker::Place &p : route.places)
        if (names.count(p.name)) out.places.push_back(p);
    EXPECT_EQ(out.places.size(), names.size()) << "places not in the route " << route.name;
    return out;
}

// A slice of the sweep: a new player's quest game's detail, its level played and paused, at a
// portrait phone (each place judged again turned) and a desktop window.
TEST(Sweep, ReachesAndJudgesEachPlaceOfASlice) {
    walker::Route route = slice(walker::sweep_routes()[0], {"you tab", "quest detail", "level played", "paused"});
    for (const walker::Size &size : {walker::Size{"phone", 390, 844}, walker::Size{"desktop", 1440, 900}}) {
        walker::RouteResult r = sweep_route(route, size, Clock::now() + std::chrono::minutes(5));
        EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
        EXPECT_EQ(r.judged.size(), route.places.size()) << window_text(size);
        int judged = (int)route.places.size() * (walker::turns_at(size) ? 2 : 1);
        EXPECT_EQ(r.walk.turns, judged - (int)route.places.size()) << window_text(size);
        // Each place's layout looked at, turned or not; a level in play may keep moving, the
        // menus stand still and are judged.
        EXPECT_GE(r.walk.checked + r.walk.moving, judged) << window_text(size);
        EXPECT_GE(r.walk.checked, judged / 2) << window_text(size);
        EXPECT_GT(r.walk.states[APP_STATE_GAME], 0) << window_text(size) << ": the detail never judged";
        EXPECT_GT(r.walk.states[APP_STATE_PLAY_MENU], 0) << window_text(size) << ": the pause never judged";
        if (!r.walk.fault) temp_folder_remove(r.walk.dir);
    }
}

// The sweep's route of this name, or null.
const walker::Route *named_route(const char *name) {
    for (const walker::Route &r : walker::sweep_routes())
        if (r.name == std::string(name)) return &r;
    return nullptr;
}

// A nickname typed and left unclaimed (on the keys, then on the computer's keyboard with a letter
// it cannot take, its note judged over the keys), then the account deleted: the walk's check that
// what the screen reads follows the game finds the name offered to the next account, and here
// finds none.
TEST(Sweep, TheNextAccountIsOfferedNoNicknameTypedForTheDeletedOne) {
    const walker::Route *route = named_route("account deleted");
    ASSERT_TRUE(route);
    walker::RouteResult r = sweep_route(*route, walker::Size{"desktop", 1024, 600}, Clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
    EXPECT_EQ(r.judged.size(), route->places.size());
    if (!r.walk.fault) temp_folder_remove(r.walk.dir);
}

// Online, a level with a hint paused on a narrow phone upright and turned: the sweep reaches the
// card with Hints, and Resume beside it is read (it shrank to 4 points where the square buttons
// kept their width).
TEST(Sweep, PausesALevelWithAHintOnANarrowPhone) {
    const walker::Route *route = named_route("level with a hint");
    ASSERT_TRUE(route);
    walker::RouteResult r = sweep_route(*route, walker::Size{"phone", 320, 568}, Clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
    EXPECT_EQ(r.judged.size(), route->places.size());
    EXPECT_EQ(r.walk.states[walker::PLAYING + APP_STATE_PLAY_MENU] + r.walk.states[APP_STATE_PLAY_MENU], 2) << "the pause judged both ways up";
    if (!r.walk.fault) temp_folder_remove(r.walk.dir);
}

// The day's level left, then the You tab on a small phone held sideways: the day's game stands
// among the games beside the progress card, its name whole on the screen or faded at its side.
TEST(Sweep, TheDaysGameLeftStandsWholeBesideTheProgressCard) {
    const walker::Route *route = named_route("day's game");
    ASSERT_TRUE(route);
    walker::RouteResult r = sweep_route(*route, walker::Size{"phone", 568, 320}, Clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
    EXPECT_EQ(r.judged.size(), route->places.size());
    if (!r.walk.fault) temp_folder_remove(r.walk.dir);
}

// The day's game's detail opened and closed on a small phone (its tab judged sideways, then turned
// upright): its level tiles slide past the screen's side, and the names grown on them fade there
// (they stood cut by it).
TEST(Sweep, TheDaysLevelNamesFadeAtTheSideAsTheDetailSlides) {
    const walker::Route *route = named_route("day's game");
    ASSERT_TRUE(route);
    walker::Route part = slice(*route, {"arcade tab with the day's game", "day's game's detail slid in and out"});
    walker::RouteResult r = sweep_route(part, walker::Size{"phone", 568, 320}, Clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
    EXPECT_EQ(r.judged.size(), part.places.size());
    if (!r.walk.fault) temp_folder_remove(r.walk.dir);
}

// Late in the quest on a small phone, the bridge's price sought on the map with the phone turned
// on its side: the seek's drags are short enough that "Now!" comes to rest in the band between
// the bars (a drag of nearly half the height carried it from under the counters past the band).
TEST(Sweep, FindsTheBridgesPriceOnASmallPhoneOnItsSide) {
    const walker::Route *route = named_route("world 40");
    ASSERT_TRUE(route);
    walker::RouteResult r = sweep_route(*route, walker::Size{"phone", 320, 568}, Clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
    EXPECT_EQ(r.judged.size(), route->places.size());
    if (!r.walk.fault) temp_folder_remove(r.walk.dir);
}

// Signed in, a game of the player's own: Publish opens its dialog, judged at rest both ways up on a
// small phone held sideways, and Cancel closes it.
TEST(Sweep, ReachesThePublishDialogAndCancelsIt) {
    const walker::Route *route = named_route("publish dialog");
    ASSERT_TRUE(route);
    walker::RouteResult r = sweep_route(*route, walker::Size{"phone", 568, 320}, Clock::now() + std::chrono::minutes(2));
    EXPECT_FALSE(r.walk.fault) << walker::report(r.walk);
    EXPECT_EQ(r.judged.size(), route->places.size());
    EXPECT_EQ(r.walk.states[APP_STATE_PUBLISH], 2) << "the dialog judged both ways up";
    if (!r.walk.fault) temp_folder_remove(r.walk.dir);
}

// The processor's seconds this process and the games it waited for have taken so far: on a busy
// machine, the time the sweep would take on a core of its own.
double processor_seconds() {
    double t = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u = {};
        getrusage(who, &u);
        t += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return t;
}

long env(const char *name, long fallback) {
    const char *v = getenv(name);
    return v && *v ? atol(v) : fallback;
}

// Whether BLORVEX_SWEEP_SIZES (WxH,WxH...) names the window, or is not set.
bool size_asked(const walker::Size &s) {
    const char *v = getenv("BLORVEX_SWEEP_SIZES");
    if (!v || !*v) return true;
    std::string list = std::string(",") + v + ",";
    return list.find("," + window_text(s) + ",") != std::string::npos;
}

// Whether BLORVEX_SWEEP_ROUTES (NAME,NAME...) names the route, or is not set.
bool route_asked(const walker::Route &r) {
    const char *v = getenv("BLORVEX_SWEEP_ROUTES");
    return !v || !*v || (std::string(",") + v + ",").find(std::string(",") + r.name + ",") != std::string::npos;
}

// scripts/walk.sh, before it walks: every route at each size of the table (with STREAMS side by
// side, stream BLORVEX_SWEEP_STREAM takes every BLORVEX_WALK_STRIDE-th size from its own; or the
// sizes BLORVEX_SWEEP_SIZES lists, the routes BLORVEX_SWEEP_ROUTES lists) for at most BLORVEX_WALK_SECONDS. It stops at the first fault
// with the replays that reproduce it, and prints the time each size took and a table of the
// places judged at each size.
TEST(Sweep, DISABLED_EveryPlaceAtEverySize) {
    long seconds = env("BLORVEX_WALK_SECONDS", 600), stream = env("BLORVEX_SWEEP_STREAM", 0);
    long streams = std::max(1L, env("BLORVEX_WALK_STRIDE", 1));
    Clock::time_point start = Clock::now(), deadline = start + std::chrono::seconds(seconds);
    double start_processor = processor_seconds();
    const std::vector<walker::Route> &routes = walker::sweep_routes();
    std::vector<walker::Size> sizes;
    std::map<std::string, std::map<std::string, char>> cells;  // place -> size -> mark
    std::map<int, std::map<std::string, long>> states;  // app state -> size -> times judged
    std::map<std::string, double> place_seconds;         // place -> its time over every size
    bool fault = false, time_up = false;
    int judged = 0, turns = 0;
    for (int i = (int)stream; i < walker::SWEEP_SIZE_COUNT && !fault && !time_up; i += (int)streams) {
        const walker::Size &size = walker::SWEEP_SIZES[i];
        if (!size_asked(size)) continue;
        sizes.push_back(size);
        Clock::time_point size_start = Clock::now();
        double size_processor = processor_seconds();
        int places = 0, size_turns = 0;
        std::string route_times;  // where the size's time went, route by route
        std::unique_ptr<walker::Sweep> game;  // a game left running for the next route
        for (size_t k = 0; k < routes.size(); k++) {
            const walker::Route &route = routes[k];
            if (!route_asked(route)) continue;
            bool go_on = k + 1 < routes.size() && route_asked(routes[k + 1]) && goes_on_after(route, routes[k + 1]);
            Clock::time_point route_start = Clock::now();
            walker::RouteResult r = sweep_route(route, size, deadline, &game, go_on);
            char took[200];
            snprintf(took, sizeof took, "%s%s %.1f (start %.1f, game %.1f, %d frames, %d drawn)",
                     route_times.empty() ? "" : ", ", route.name,
                     std::chrono::duration<double>(Clock::now() - route_start).count(), r.walk.start_seconds,
                     r.walk.game_seconds, r.walk.sends, r.walk.drawn);
            route_times += took;
            for (size_t i = 0; i < r.judged.size(); i++) {
                cells[std::string(route.name) + ": " + r.judged[i]][window_text(size)] = '+';
                place_seconds[std::string(route.name) + ": " + r.judged[i]] += r.seconds[i];
            }
            if (r.judged.size() < route.places.size() && (r.walk.fault || r.time_up))
                cells[std::string(route.name) + ": " + route.places[r.judged.size()].name][window_text(size)] =
                    r.walk.fault ? 'X' : ' ';
            for (auto &s : r.walk.states) states[s.first][window_text(size)] += s.second;
            places += (int)r.judged.size(), size_turns += r.walk.turns;
            if (r.walk.fault) {
                fault = true;
                printf("sweep %s, route %s: FAULT\n%s\n", window_text(size).c_str(), route.name, walker::report(r.walk).c_str());
                fflush(stdout);
                break;
            }
            // BLORVEX_WALK_SHOTS=1 keeps each route's folder with a picture of every step.
            if (env("BLORVEX_WALK_SHOTS", 0)) printf("its pictures are kept in %s\n", r.walk.dir.c_str());
            else if (!r.walk.dir.empty()) temp_folder_remove(r.walk.dir);
            if (r.time_up) {
                time_up = true;
                break;
            }
        }
        judged += places, turns += size_turns;
        double took = std::chrono::duration<double>(Clock::now() - size_start).count();
        printf("sweep %s %s: %d places judged, %d turns, %.1f s (%.1f s of processor time)%s (%s)\n", size.kind.c_str(),
               window_text(size).c_str(), places, size_turns, took, processor_seconds() - size_processor,
               time_up ? " (time up)" : "", route_times.c_str());
        fflush(stdout);
    }
    // The coverage: a row per place, a column per size; + judged (and turned where the size
    // turns), X its fault, . not reached.
    printf("sweep coverage (+ judged, and turned on phones and tablets; X the fault; . not reached):\n%-52s", "");
    for (const walker::Size &s : sizes) printf(" %10s", window_text(s).c_str());
    printf("\n");
    for (const walker::Route &route : routes)
        for (const walker::Place &p : route.places) {
            std::string row = std::string(route.name) + ": " + p.name;
            printf("  %-50s", row.c_str());
            for (const walker::Size &s : sizes) {
                auto c = cells[row].find(window_text(s));
                printf(" %10c", c == cells[row].end() ? '.' : c->second);
            }
            printf("\n");
        }
    printf("sweep coverage: app states judged at each size (each place once, and once more turned):\n");
    std::vector<std::string> columns;
    for (const walker::Size &s : sizes) columns.push_back(window_text(s));
    walker::print_states_by_size(states, columns);
    // Where the time went: the places that took longest over every size.
    std::vector<std::pair<double, std::string>> slowest;
    for (auto &p : place_seconds) slowest.push_back({p.second, p.first});
    std::sort(slowest.rbegin(), slowest.rend());
    printf("sweep time by place, slowest first (over every size):\n");
    for (size_t i = 0; i < slowest.size() && i < 12; i++) printf("  %6.1f s  %s\n", slowest[i].first, slowest[i].second.c_str());
    printf("swept %zu sizes in %.0f s (%.0f s of processor time): %d places judged, %d turns, %s\n", sizes.size(),
           std::chrono::duration<double>(Clock::now() - start).count(), processor_seconds() - start_processor, judged, turns,
           fault ? "FAULT" : time_up ? "time up" : "clean");
    EXPECT_FALSE(fault);
}

}  // namespace
