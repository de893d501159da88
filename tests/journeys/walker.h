// The walker: a seeded explorer that plays the real binary as a player would. It starts the game
// at a size drawn from a continuous range of phones, tablets and desktops (now and then one of a
// few known ones), on a saved profile (new, mid world 3, late world 40, signed in with an e-mail,
// with created and downloaded games), offline or against the tests' REST server, and, step by
// step, taps a button or a text it sees in the layout dump (those that lead on most often),
// types on the on-screen keyboard or the computer's, builds in the editor, answers the HTML pages
// as their scripts would, drags, presses back, waits, plays a level with random touches or with
// the level's own winning touches, or quits and starts again; now and then it runs an errand a player runs on purpose
// (see begin_errand). The game runs with "--replay -": it plays each step and says where it
// stands, and the walker reads the frame's layout before it picks the next one.
// Now and then the device turns: the window's sides exchanged mid-walk (portrait to landscape and
// back), and the screen judged at the new size; now and then with a finger resting on a button as
// it turns, lifted after it, and the screen judged to have stayed what it was.
// Now and then it turns the mouse's wheel or clicks (or drags) its right or middle button, which
// press nothing: a screen that waited for the player's touch and changed is a fault.
// After every step: the layout check (also on the intro's frames), the screen's main action shown
// and tappable within a second, a tapped message gone (tapped now and then over a button beneath
// it), a box's label plates on its card, an opened chest's message, a repair's payment answered,
// the stars counter, the nickname field and a renamed game's title reading what the game holds, a
// tap on Like moving the likes shown by one with no failure of the cloud shown, a settled vote's
// likes shown what the store counts and no ledger in it holding a like and a dislike, the Profile
// welcoming the account signed in by its own nickname, camera, scroll and tween values finite, the
// process alive and its documents folder loadable; after every start the saved progress holds no
// less than before it. A fault stops the walk with its seed, its reason and the
// replays that reproduce it.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "../layout_check.h"
#include "../temp_folder.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/util.h"
#include "journeys/cloud_account.h"
#include "journeys/seed.h"
#include "menus/menu_account.h"
#include "menus/quest.h"
#include "online/rest_server.h"
#include "tools/quest_designs.h"
#include "world/db.h"
#include "world/gamefile.h"

namespace walker {

struct Size {
    std::string kind;
    int w, h;
};

// Sizes players brought faults from: now and then a walk takes one of them.
const Size KNOWN_SIZES[] = {
    {"small", 480, 320},     {"laptop", 1366, 768},    {"tablet", 1180, 820}, {"portrait", 390, 844},
    {"portrait", 800, 1280}, {"desktop", 1920, 1200}, {"large", 2560, 1440},
};
const int KNOWN_SIZE_COUNT = sizeof KNOWN_SIZES / sizeof KNOWN_SIZES[0];

// Windows where players and walks met screen faults: small landscape phones, narrow portrait
// phones, tablets both ways up, desktop windows and large screens laid out at a scale. A long walk
// takes one of them now and then (Options::fault_size_percent), so that the layouts that broke
// before are walked again.
const Size FAULT_SIZES[] = {
    {"small", 568, 320},     {"small", 640, 360},     {"small", 800, 480},       {"landscape", 896, 414},
    {"landscape", 1092, 508}, {"landscape", 918, 481}, {"landscape", 1752, 828},  {"portrait", 414, 896},
    {"portrait", 360, 780},  {"portrait", 323, 612},  {"portrait", 345, 590},    {"portrait", 720, 1280},
    {"portrait", 960, 1364}, {"tablet", 1024, 768},   {"tablet", 1262, 930},     {"large", 2048, 1536},
    {"large", 1948, 1320},   {"large", 2385, 1392},
};
const int FAULT_SIZE_COUNT = sizeof FAULT_SIZES / sizeof FAULT_SIZES[0];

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

// A window drawn from the continuous range: the long side 480 to 2560 pixels, the aspect 4:3 to
// 21:9, portrait or landscape, the short side no less than 320; one walk in six takes a known size.
inline Size draw_size(Rng &rng) {
    if (rng.below(6) == 0) return KNOWN_SIZES[rng.below(KNOWN_SIZE_COUNT)];
    int along = rng.range(480, 2560);
    float aspect = 4.0f / 3 + rng.unit() * (21.0f / 9 - 4.0f / 3);
    int across = std::max(320, (int)lroundf(along / aspect));
    bool portrait = rng.below(2);
    Size s = {portrait ? "portrait" : "landscape", portrait ? across : along, portrait ? along : across};
    return s;
}

// The progress a walk starts from.
enum Profile { PROFILE_NEW, PROFILE_WORLD_3, PROFILE_WORLD_40, PROFILE_EMAIL, PROFILE_GAMES, PROFILE_COUNT };
inline const char *profile_name(int p) {
    static const char *const NAMES[] = {"new", "world 3", "world 40", "e-mail", "own games"};
    return p >= 0 && p < PROFILE_COUNT ? NAMES[p] : "?";
}

// Whether a detail come to from state `entered` must offer its play row within a second. Drags
// may scroll the row away, even one begun while the detail opens; a question over the detail
// (remove, report, moderation) leaves it as it stood, so one asked after such a drag comes back
// without the row too. A message over the detail (where a share went) is tapped away first.
inline bool asks_for_play_row(int entered, bool drag_step, bool dragged_before, bool message) {
    bool question = entered == APP_STATE_REPORT_CONFIRM || entered == APP_STATE_REMOVE_CONFIRM ||
                    entered == APP_STATE_MODERATION_CONFIRM;
    return entered != APP_STATE_GAME && !drag_step && !(question && dragged_before) && !message;
}

// Whether a report holds one of the texts the environment variable `name` lists (separated by
// '|').
inline bool holds_one_of(const std::string &report, const char *name) {
    const char *list = getenv(name);
    std::string texts = list ? list : "";
    for (size_t a = 0, b; a < texts.size(); a = b + 1) {
        b = texts.find('|', a);
        if (b == std::string::npos) b = texts.size();
        if (b > a && report.find(texts.substr(a, b - a)) != std::string::npos) return true;
    }
    return false;
}

// A layout fault the walk does not stop for: one being mended elsewhere. `state` -1 is any.
struct KnownFault {
    int state;
    const char *element, *rule;
    const char *why;
};

struct Options {
    uint64_t seed = 1;
    int steps = 200;          // steps of the whole walk
    int size = -1;            // index into KNOWN_SIZES; -1 draws one from the seed
    int w = 0, h = 0;         // a window of its own (when both are set)
    int profile = -1;         // a Profile; -1 draws one from the seed
    int online = -1;          // 1 against the tests' REST server, 0 offline, -1 drawn from the seed
    int timeout_seconds = 120;  // one step's longest wait for the game
    int memory_mb = 1024;     // the most the game may hold at once; several times what a walk at the largest size needs
    int turn_percent = 3;     // steps in a hundred that turn the device (the window's sides exchanged); 0 never
    int mouse_percent = 3;    // steps in a hundred that turn the mouse's wheel or click its right or middle button
    int short_drag_percent = 8;  // taps on a screen's button in a hundred made a short drag from it instead
    int typed_percent = 25;   // typing steps in a hundred made on the computer's keyboard instead of the keys
    int fault_size_percent = 0;  // walks in a hundred (of those that draw their size) taken at one of FAULT_SIZES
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
    int figures_run = 0;          // steps whose places were checked while only their figures ran
    int details = 0, played = 0;  // details opened (their play row checked), steps inside a level
    int wins_tried = 0, plan_ends = 0;  // levels played with their winning touches, and those that ended
    int reward_panels = 0;     // reward panels whose counters were checked once through
    int intro_frames = 0;      // the intro's frames checked
    int peak_mb = 0;           // the most memory the game held at once, over every start
    int turns = 0;             // times the device was turned
    int unseen_taps = 0;       // taps where a button was laid out and nothing showed
    // Where a walk's time goes: the frames asked of the game (sends, and the seconds the game
    // took to play and lay them out), its starts up to the first frame, and the documents' checks.
    int sends = 0, drawn = 0;  // frames asked, and those drawn whole to be judged
    double game_seconds = 0, start_seconds = 0, documents_seconds = 0;
    double game_cpu_seconds = 0;  // the processor's time the game's processes took, what a busy machine leaves alone
    std::map<int, int> states;         // steps that ended in each app state (PLAYING + it in a level)
    std::map<std::string, int> taps;   // taps on each button or text, by its label
    std::map<std::string, int> pages;  // answers given to the HTML pages
    std::map<std::string, int> errands;  // errands begun, and those that reached their place ("... done")
    std::string size, profile, dir, repro;  // repro: the commands and replays that reproduce the walk
    bool online = false;
};

// Layout faults being mended elsewhere, passed over so that a walk goes on past them.
inline const std::vector<KnownFault> KNOWN_FAULTS = {
#include "walker_known.inc"
};

// A fault's reason, with what reproduces it and where the walk's files stay.
inline std::string report(const Result &r) {
    return r.reason + "\nreproduce with (in order):\n" + r.repro + "kept in " + r.dir;
}

// The coverage's key of a state reached while a level plays.
const int PLAYING = 1000;

inline std::string state_name(int state);

// What the game said when it stopped for the next step.
struct Stop {
    int tick = 0, state = 0, detail = -1, msgbox = 0, playing = 0;
    std::string finite;
    std::string game = "-";  // the played file as "FOLDER/ID", or "-"
    int level = -1, play_ticks = 0;
    std::string page = "-";  // the HTML page shown, or "-"
    std::string answer = "-";  // the answer that page shows to its request, or "-"
};

// The winning touches of the shipped quest and daily levels, by "FOLDER/ID" of their game.
inline const std::map<std::string, GamePlan> &winning_plans() {
    static const std::map<std::string, GamePlan> plans = [] {
        std::map<std::string, GamePlan> m;
        for (int i = 0; i < QUEST_GAME_COUNT; i++) {
            GamePlan g = quest_game(i);
            m[std::string("games/") + g.id] = g;
        }
        for (int i = 0; i < DAILY_GAME_COUNT; i++) {
            GamePlan g = daily_game(i);
            m[std::string("daily/") + g.id] = g;
        }
        return m;
    }();
    return plans;
}

// A level's winning touches laid on a screen of W x H points, by ticks from the level's start. The
// designs' touches are made for a 400 x 800 screen: a press lands where it would on this one, and
// a finger moves from it as far as it moved there.
inline std::vector<ReplayEvent> winning_touches(const LevelPlan &p, float W, float H) {
    std::vector<ReplayEvent> touches;
    design_replay(p, &touches);
    std::stable_sort(touches.begin(), touches.end(),
                     [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
    float from[2] = {0, 0}, at_press[2] = {0, 0};
    for (ReplayEvent &e : touches) {
        if (e.state == 1) {
            from[0] = e.x, from[1] = e.y;
            at_press[0] = e.x * W / 400, at_press[1] = e.y * H / 800;
        }
        e.x = std::min(std::max(at_press[0] + e.x - from[0], 0.0f), W - 1);
        e.y = std::min(std::max(at_press[1] + e.y - from[1], 0.0f), H - 1);
    }
    return touches;
}

// The texts and buttons of a frame as they stand, to tell a still screen from one in motion.
// With `figures_run` a text whose figures change (a level's running time, a score counting up) is
// taken by its line and its words alone: the screen around it stands still.
inline std::string still_key(const layout_check::Dump &d, bool figures_run = false) {
    std::string k;
    char b[64];
    for (const layout_check::Element &e : d.elements)
        if ((e.kind == "text" || e.kind == "button") && e.colour[3] >= layout_check::SHOWN_ALPHA) {
            std::string text = e.text;
            bool figures = figures_run && text.find_first_of("0123456789") != std::string::npos;
            if (figures) {
                for (char &c : text)
                    if (c >= '0' && c <= '9') c = '#';
                snprintf(b, sizeof b, "|%.0f %.0f ", e.y, e.h);
            } else {
                snprintf(b, sizeof b, "|%.0f %.0f %.0f %.0f ", e.x, e.y, e.w, e.h);
            }
            k += b + text;
        }
    return k;
}

// Finer than still_key: where each text and button stands to a tenth of a point and how strongly
// it shows, figures left out. A glide's slow end (the world map coming to rest) moves its labels
// less than a point a look, and a label fades out as it goes: read as still, its fading letters
// were judged as a label at rest.
inline std::string glide_key(const layout_check::Dump &d) {
    std::string k;
    char b[96];
    for (const layout_check::Element &e : d.elements)
        if ((e.kind == "text" || e.kind == "button") && e.colour[3] >= layout_check::SHOWN_ALPHA) {
            std::string text = e.text;
            bool figures = text.find_first_of("0123456789") != std::string::npos;
            for (char &c : text)
                if (c >= '0' && c <= '9') c = '#';
            snprintf(b, sizeof b, "|%.1f %.1f %.2f ", figures ? 0.0f : e.x, e.y, roundf(e.colour[3] * 20) / 20);
            k += b + text;
        }
    return k;
}

// Whether a fault of the layout check is one of a screen's places (a text or icon cut or covered,
// two texts over each other or run together), which a screen whose figures run shows as a still
// one would.
inline bool place_fault(const std::string &f) {
    return f.find(" is partly covered by ") != std::string::npos || f.find(" overlaps ") != std::string::npos ||
           f.find(" runs into ") != std::string::npos;
}

// Whether a counter on the bar is popping: the counters stand in a row of one size at rest, and one
// grown past the others (the stars' bouncing in as a detail opens, a quarter larger for a few
// ticks, over the crowns beside it) is on its way back to that size, however alike two looks a
// tick or two apart find it.
inline bool counter_popping(const layout_check::Dump &d) {
    float low[2] = {1e9f, 1e9f}, high[2] = {0, 0};
    int n = 0;
    for (const layout_check::Element &b : d.elements) {
        if (b.kind != "button" || !b.fixed || b.colour[3] < layout_check::SHOWN_ALPHA || b.y > d.h / 4 || b.text.empty() ||
            b.text.find_first_not_of("0123456789,. ") != std::string::npos)
            continue;
        n++;
        low[0] = std::min(low[0], b.w), high[0] = std::max(high[0], b.w);
        low[1] = std::min(low[1], b.h), high[1] = std::max(high[1], b.h);
    }
    return n >= 2 && (high[0] - low[0] > 2 || high[1] - low[1] > 2);
}

// The figure a counter on the bar shows beside its icon (`icon` as the dump names it, "icon 516"
// the stars), or -1 when no such counter stands whole or its figure is not a plain number.
inline long shown_counter(const layout_check::Dump &d, const std::string &icon) {
    for (const layout_check::Element &i : d.elements) {
        if (i.kind != "icon" || i.text != icon || !i.fixed || i.colour[3] < 0.99f) continue;
        float cx = i.x + i.w / 2, cy = i.y + i.h / 2;
        for (const layout_check::Element &b : d.elements) {
            if (b.kind != "button" || !b.fixed || b.colour[3] < 0.99f || cx < b.x || cx > b.x + b.w || cy < b.y ||
                cy > b.y + b.h)
                continue;
            std::string figure;
            for (char c : b.text)
                if (c != ' ') figure += c;
            if (figure.empty() || figure.size() > 9 || figure.find_first_not_of("0123456789") != std::string::npos)
                return -1;
            return std::stol(figure);
        }
    }
    return -1;
}

// The label of the Profile's nickname field (the field stands right above Set Your Nickname, as
// wide), or "" when the page does not show it.
inline std::string nickname_field(const layout_check::Dump &d) {
    for (const layout_check::Element &set : d.elements) {
        if (set.kind != "button" || set.fixed || set.text != "Set Your Nickname") continue;
        for (const layout_check::Element &f : d.elements)
            if (f.kind == "button" && !f.fixed && &f != &set && std::fabs(f.x - set.x) < 1 &&
                std::fabs(f.w - set.w) < 1 && f.y < set.y && set.y - (f.y + f.h) < 16)
                return f.text;
    }
    return "";
}

// The world's progress bars belong to the map they run on: a game's detail opened (`state` the
// detail's) or another tab shown (`tab`, the menu's tab, "" where none shows) takes them away,
// where left behind they run over the card or the next tab's page. The bar shown where it no
// longer belongs, or null.
inline const layout_check::Element *bar_left_behind(const layout_check::Dump &d, int state, const std::string &tab) {
    if (state != APP_STATE_GAME && !(state == APP_STATE_MENU && !tab.empty() && tab != "Quest")) return nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "button" && layout_check::shown(d, e) &&
            (e.text.rfind("Next World", 0) == 0 || (e.text.rfind("World ", 0) == 0 && e.text.find(':') != std::string::npos)))
            return &e;
    return nullptr;
}

// The titles the headers of the player's own and downloaded games hold, by "FOLDER/ID".
inline std::map<std::string, std::string> saved_titles(const std::string &docs) {
    std::map<std::string, std::string> titles;
    for (const char *folder : {"created", "cached"}) {
        std::string path = docs + "/" + folder + "/";
        DIR *d = opendir(path.c_str());
        if (!d) continue;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.' || name.find('.') != std::string::npos) continue;  // thumbnails
            uint8_t error = 0;
            if (GameFile *f = gamefile_read((path + name).c_str(), &error)) {
                titles[std::string(folder) + "/" + name] = f->title ? f->title : "";
                gamefile_free(f);
            }
        }
        closedir(d);
    }
    return titles;
}

// The title a game's detail shows on its card (a text of the card, not of the boxes behind it)
// where `title` stood (on its line, as tall, from the same left edge, centre or right edge: a
// longer name grows from where its line is anchored), or null.
inline const layout_check::Element *title_where(const layout_check::Dump &d, const layout_check::Element &title) {
    auto near = [](float a, float b) { return std::fabs(a - b) < 4; };
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && !e.world && !e.fixed && layout_check::shown(d, e) && near(e.y + e.h / 2, title.y + title.h / 2) &&
            near(e.h, title.h) &&
            (near(e.x, title.x) || near(e.x + e.w / 2, title.x + title.w / 2) || near(e.x + e.w, title.x + title.w)))
            return &e;
    return nullptr;
}

// Once a game's title is typed: the detail's title (where `title` stood as the keyboard opened)
// reads what its file now holds (`saved`). The fault, or "".
inline std::string renamed_title_fault(const layout_check::Dump &d, const layout_check::Element &title,
                                       const std::string &saved) {
    const layout_check::Element *now = title_where(d, title);
    if (!now || now->text == saved) return "";
    return "the detail's title reads '" + now->text + "' where the game is saved as '" + saved + "'";
}

// A renamed game's box on the Build tab: a box (its label drawn in the 3D view) still named `old`,
// where the game is saved as `saved`, no box reads that and no other game is saved as `old`. The
// fault, or "".
inline std::string renamed_box_fault(const layout_check::Dump &d, const std::string &old, const std::string &saved,
                                     const std::map<std::string, std::string> &titles) {
    if (old == saved) return "";
    for (const auto &t : titles)
        if (t.second == old) return "";
    bool stale = false;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "text" || !e.world || !layout_check::shown(d, e)) continue;
        if (e.text == saved) return "";
        stale |= e.text == old;
    }
    return stale ? "a box on the Build tab reads '" + old + "' where the game is saved as '" + saved + "'" : "";
}

// The likes a game's detail shows under its plays ("1,234 Plays\n12 Likes"), or -1 where it shows
// none or not yet known ("...").
inline long likes_shown(const layout_check::Dump &d) {
    const std::string TAIL = " Likes";
    for (const layout_check::Element &e : d.elements) {
        size_t nl = e.text.find("Plays\n");
        if (e.kind != "text" || e.fixed || nl == std::string::npos || !layout_check::shown(d, e) || e.text.size() < TAIL.size() ||
            e.text.compare(e.text.size() - TAIL.size(), TAIL.size(), TAIL) != 0)
            continue;
        std::string figure;
        for (char c : e.text.substr(nl + 6, e.text.size() - TAIL.size() - nl - 6))
            if (c != ',') figure += c;
        if (figure.empty() || figure.size() > 9 || figure.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stol(figure);
    }
    return -1;
}

// A tap on Like counts the player's like, or takes it back where it was given: the likes shown
// `before` and `after` it differ by one, up where `liked` was not given before. The fault, or "".
inline std::string like_count_fault(long before, long after, bool liked) {
    if (before < 0 || after < 0 || after == before + (liked ? -1 : 1)) return "";
    return "the detail reads " + std::to_string(after) + " likes after a tap on Like " + (liked ? "given" : "not given") +
           " where it read " + std::to_string(before);
}

// The store's cloud.sqlite as the game's worker thread writes it meanwhile: opened read-only, a
// write under way waited for. The first column of each row the query gives (NULL as ""), the
// `args` bound in order; false where the store could not be read.
inline bool store_rows(const std::string &database, const std::string &sql, const std::vector<std::string> &args,
                       std::vector<std::string> *rows) {
    rows->clear();
    sqlite3 *db = nullptr;
    sqlite3_stmt *q = nullptr;
    bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    if (ok) sqlite3_busy_timeout(db, 5000);
    ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < args.size(); i++) sqlite3_bind_text(q, (int)i + 1, args[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(q)) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(q, 0);
        rows->push_back(text ? (const char *)text : "");
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return ok;
}
// The likes the store counts for a game (none counted: 0), or -1 where it could not be read.
inline long store_likes(const std::string &database, const std::string &game) {
    std::vector<std::string> rows;
    if (!store_rows(database, "SELECT num FROM nodes WHERE parent = ? AND key = 'up'", {"counts/" + game}, &rows)) return -1;
    return rows.empty() ? 0 : atol(rows[0].c_str());
}
// The ledgers (`ledgers/<uid>/<game>`) that hold both a like and a dislike of their game: a player
// gives one or the other.
inline std::vector<std::string> ledgers_liked_and_disliked(const std::string &database) {
    std::vector<std::string> rows;
    store_rows(database,
               "SELECT parent FROM nodes WHERE parent LIKE 'ledgers/%' AND key IN ('up', 'down') GROUP BY parent "
               "HAVING COUNT(*) = 2 ORDER BY parent",
               {}, &rows);
    return rows;
}
// The nickname the store holds for an account, "" for none.
inline std::string store_nick(const std::string &database, const std::string &uid) {
    std::vector<std::string> rows;
    store_rows(database, "SELECT text FROM nodes WHERE parent = ? AND key = 'nick' AND kind = 3", {"users/" + uid}, &rows);
    return rows.empty() ? "" : rows[0];
}
// The e-mail accounts the store holds, the oldest first (an account's e-mail alone with `uid`).
inline std::vector<std::string> store_emails(const std::string &database, const std::string &uid = "") {
    std::vector<std::string> rows;
    store_rows(database,
               "SELECT email FROM accounts WHERE email IS NOT NULL AND (? = '' OR uid = ?) ORDER BY created, email",
               {uid, uid}, &rows);
    return rows;
}

// After a vote settled: the likes a detail shows (`shown`, -1 none) are those the store counts
// for its game (`stored`, -1 not read). The fault, or "".
inline std::string stored_likes_fault(long shown, long stored, const std::string &game) {
    if (shown < 0 || stored < 0 || shown == stored) return "";
    return "the detail reads " + std::to_string(shown) + " likes where the store counts " + std::to_string(stored) +
           " for game " + game;
}

// Whether the message shown is the note a button's tap brought up before: the same words, however
// the window's width has wrapped them since (a turn between the two taps breaks its lines anew).
inline bool same_note(const std::string &noted, const std::string &shown) {
    auto words = [](std::string text) {
        for (char &c : text)
            if (c == '\n') c = ' ';
        return text;
    };
    return words(noted) == words(shown);
}

// The Profile's line about the account ("Welcome back NAME!", "Signed in as ...", "Create or sign
// in ..."), its lines joined by spaces, or "" where the page does not show it.
inline std::string profile_line(const layout_check::Dump &d) {
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "text" || e.fixed || e.world || !layout_check::shown(d, e)) continue;
        std::string line = e.text;
        for (char &c : line)
            if (c == '\n') c = ' ';
        for (const char *start : {"Welcome back ", "Signed in as ", "Create or sign in "})
            if (line.rfind(start, 0) == 0) return line;
    }
    return "";
}
// An account page's request has had its time: ended well, the page is gone and the game shows
// what came of it; refused, the page stays and shows why in its answer line. A message under the
// page is seen by no one, and a page that stays without an answer hides what came of its request.
// The fault, or "".
inline std::string account_page_fault(const Stop &at, const std::string &page) {
    if (at.page != page) return "";
    if (at.msgbox) return "a message shows under the page " + page + ", where no one sees it";
    if (at.answer == "-") return "the page " + page + " stays over the screen after its request, showing no answer";
    return "";
}

// The Profile welcomes the account by its own nickname (`stored`, the store's for the account
// signed in), and by none where it has none. The fault, or "".
inline std::string profile_nickname_fault(const layout_check::Dump &d, const std::string &stored) {
    const std::string WELCOME = "Welcome back ";
    std::string line = profile_line(d);
    bool welcomed = line.rfind(WELCOME, 0) == 0;
    if (line.empty() || (stored.empty() ? !welcomed : line.rfind(WELCOME + stored + "!", 0) == 0)) return "";
    std::string shown = welcomed ? line.substr(WELCOME.size(), line.find('!', WELCOME.size()) - WELCOME.size()) : "";
    return "the Profile " + (welcomed ? "welcomes back '" + shown + "'" : std::string("names no one")) + " where the account's nickname is " +
           (stored.empty() ? std::string("none") : "'" + stored + "'");
}

// A line of the level end's reward panel: its words, the bar they stand on, whether the bar is
// filled (a line granted, or done before) and the counter's icon at the bar's end ("" none: a
// line listed, done, or counting now).
struct RewardBar {
    const layout_check::Element *words = nullptr, *bar = nullptr;
    bool filled = false;
    std::string waiting;
};
// The counters a reward flies to, as the dump names their icons: gems, stars, players beaten,
// coins, crowns.
inline bool reward_counter_icon(const std::string &icon) {
    return icon == "icon 518" || icon == "icon 516" || icon == "icon 517" || icon == "icon 546" || icon == "icon 621";
}
// Whether the middle of `e` lies within `b`.
inline bool centre_within(const layout_check::Element &e, const layout_check::Element &b) {
    float cx = e.x + e.w / 2, cy = e.y + e.h / 2;
    return cx >= b.x && cx <= b.x + b.w && cy >= b.y && cy <= b.y + b.h;
}

inline std::vector<RewardBar> reward_bars(const layout_check::Dump &d) {
    std::vector<RewardBar> bars;
    for (const layout_check::Element &t : d.elements) {
        if (t.kind != "text" || t.fixed || t.world || t.text.empty()) continue;
        RewardBar r;
        // A bar one line of words tall and several times as wide; drawn twice over where filled.
        for (const layout_check::Element &b : d.elements)
            if (b.kind == "panel" && b.text.empty() && !b.fixed && b.h >= 20 && b.h <= 40 && b.w > 4 * b.h && centre_within(t, b)) {
                bool same = r.bar && std::fabs(r.bar->x - b.x) < 1 && std::fabs(r.bar->y - b.y) < 1 && std::fabs(r.bar->w - b.w) < 1;
                r.filled |= same;
                if (!r.bar) r.bar = &b;
            }
        if (!r.bar) continue;
        r.words = &t;
        for (const layout_check::Element &i : d.elements)
            if (i.kind == "icon" && !i.fixed && !i.flying && reward_counter_icon(i.text) && centre_within(i, *r.bar)) r.waiting = i.text;
        bars.push_back(r);
    }
    return bars;
}

// What a line still to be granted gives, read from its words: "Collected 12 coins" 12 coins, and a
// challenge's "... earn 3" and the stars' glyph 3 stars. The counter's icon ("" where the words
// name no amount the line surely grants: gems wait for the cloud's balance, a battle's crowns are
// its outcome's, and a leaderboard's players come with their counter already counted) and the amount.
inline std::pair<std::string, long> reward_line_grant(const std::string &words) {
    std::string w = words;
    while (!w.empty() && w.back() == ' ') w.pop_back();
    auto number = [](const std::string &s, size_t at, size_t *end) {
        size_t e = at;
        while (e < s.size() && e - at < 9 && isdigit((unsigned char)s[e])) e++;
        *end = e;
        return e > at ? std::stol(s.substr(at, e - at)) : -1L;
    };
    size_t end = 0;
    const std::string COLLECTED = "Collected ", COINS = " coins";
    if (w.rfind(COLLECTED, 0) == 0) {
        long n = number(w, COLLECTED.size(), &end);
        if (n >= 0 && w.substr(end) == COINS) return {"icon 546", n};
    }
    size_t earn = w.rfind(" earn ");
    if (earn != std::string::npos) {
        long n = number(w, earn + 6, &end);
        if (n >= 0 && end + 1 == w.size() && w[end] == 26) return {"icon 516", n};
    }
    return {"", 0};
}

// Once the reward panel is through: a counter reads what it read before the level's end and its
// lines' amounts. The fault, or "".
inline std::string reward_count_fault(const std::string &counter, long before, long granted, long after) {
    if (before < 0 || after < 0 || after == before + granted) return "";
    return "the " + counter + " counter reads " + std::to_string(after) + " once the reward panel is through, where it read " +
           std::to_string(before) + " and the panel's lines grant " + std::to_string(granted);
}

// The words a counter's tap showed as its hint (`before`: the message's words before the tap, ""
// for none; `after`: the message shown once the tap's tab is in), or "" where it showed none: a
// message that stood before the tap, the same words, is a word the game keeps over every tab
// until tapped away (an arena's lock read on the Battle tab), not the counter's.
inline std::string counters_hint(const std::string &before, const layout_check::Element *after) {
    return after && after->text != before ? after->text : "";
}

// Whether `e` lies behind a dim drawn over it (a question's, as the publish dialog lays over the
// detail): the question takes the taps, and a tap on what it dims rightly changes nothing.
inline bool behind_a_dim(const layout_check::Dump &d, const layout_check::Element &e) {
    for (const layout_check::Element &p : d.elements)
        if (p.kind == "panel" && p.text == "dim" && p.order > e.order && p.colour[3] >= layout_check::SHOWN_ALPHA &&
            centre_within(e, p))
            return true;
    return false;
}

// A button's layout takes its drawn rim, which reaches this far past where the button takes taps.
const float BUTTON_RIM = 2;
// Where a tap on message `m` lands over button `b` drawn under it: their overlap, a point clear of
// the rims of both (a tap on the message's rim is not the message's), as x0, y0, x1, y1 in
// `area`; false where they overlap too little.
inline bool message_over_button(const layout_check::Element &m, const layout_check::Element &b, float area[4]) {
    const float CLEAR = BUTTON_RIM + 1;
    area[0] = std::max(m.x, b.x) + CLEAR, area[2] = std::min(m.x + m.w, b.x + b.w) - CLEAR;
    area[1] = std::max(m.y, b.y) + CLEAR, area[3] = std::min(m.y + m.h, b.y + b.h) - CLEAR;
    return area[2] > area[0] && area[3] > area[1];
}

// A point where a button is laid out but does not show (faded out at the band's edge, lying under
// a bar) and nothing shown stands, drawn by `rng`; false where there is none. Only points at the
// bars are taken (within BAR_REACH of the inner edge of the bars' controls, or past it): in the
// band the menu's boxes and tiles, drawn in 3D, are out of the dump.
inline bool unseen_point(const layout_check::Dump &d, Rng &rng, float out[2], std::string *under) {
    const float BAR_REACH = 16, CLEAR = 2;
    float upper = -1e30f, lower = 1e30f;  // the inner edges of the top and bottom bars' controls
    for (const layout_check::Element &e : d.elements) {
        if (!e.fixed || e.colour[3] < layout_check::SHOWN_ALPHA || e.w <= 0 || e.h <= 0) continue;
        if (e.y + e.h / 2 < d.h / 2) upper = std::max(upper, e.y + e.h);
        else lower = std::min(lower, e.y);
    }
    std::vector<const layout_check::Element *> faded;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "button" && !e.fixed && e.colour[3] < layout_check::SHOWN_ALPHA && e.w > 2 && e.h > 2)
            faded.push_back(&e);
    for (int tries = 0; tries < 24 && !faded.empty(); tries++) {
        const layout_check::Element &b = *faded[rng.below((int)faded.size())];
        float x = b.x + 1 + (b.w - 2) * rng.unit(), y = b.y + 1 + (b.h - 2) * rng.unit();
        if (x < 0 || y < 0 || x >= d.w || y >= d.h) continue;
        if (y > upper + BAR_REACH && y < lower - BAR_REACH) continue;
        bool clear = true;
        for (const layout_check::Element &e : d.elements)
            clear = clear && !(e.colour[3] >= layout_check::SHOWN_ALPHA && x >= e.x - CLEAR && x <= e.x + e.w + CLEAR &&
                               y >= e.y - CLEAR && y <= e.y + e.h + CLEAR);
        if (!clear) continue;
        out[0] = x, out[1] = y;
        *under = b.text;
        return true;
    }
    return false;
}

// What a screen shows a player would see change at a tap: its controls' words and icons, figures
// left out (a clock runs on a still screen), wherever they stand.
inline std::string shown_words(const layout_check::Dump &d) {
    std::vector<std::string> words;
    for (const layout_check::Element &e : d.elements)
        if ((e.kind == "button" || e.kind == "text" || e.kind == "icon") && e.colour[3] >= layout_check::SHOWN_ALPHA) {
            std::string w = e.kind + " " + e.text;
            for (char &c : w)
                if (c >= '0' && c <= '9' && e.kind != "icon") c = '#';
            words.push_back(w);
        }
    std::sort(words.begin(), words.end());
    std::string k;
    for (const std::string &w : words) k += w + "|";
    return k;
}

// The options the progress database holds (music, sound, touches shown, moderation, reminders), as
// one line: a switch toggled under a faded row changes nothing the screen shows.
inline std::string saved_options(const std::string &docs) {
    std::string k;
    cJSON *db = db_read_file((docs + "/db").c_str());
    if (!db) return k;
    for (const char *key : {"om", "os", "ost", "obm", "oai", "onu", "onc", "onf"}) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(db, key);
        k += std::string(key) + "=" + (cJSON_IsNumber(v) ? std::to_string(v->valueint) : "-") + " ";
    }
    cJSON_Delete(db);
    return k;
}

// What the saved progress holds, for the check that a start loses none of it.
struct Holding {
    int stars = 0, crowns = 0, world = 0, done = 0, created = 0;
    bool read = false;
};
inline Holding holding_of(const std::string &docs) {
    Holding h;
    cJSON *db = db_read_file((docs + "/db").c_str());
    if (!db) return h;
    h.read = true;
    h.stars = db_to_int(db_get_number(db, "us", 0));
    h.crowns = db_to_int(db_get_number(db, "uc", 0));
    h.world = db_to_int(db_get_number(db, "uw", 0));
    for (cJSON *world = cJSON_GetObjectItem(db, "w") ? cJSON_GetObjectItem(db, "w")->child : nullptr; world;
         world = world->next)
        for (cJSON *game = world->child; game; game = game->next)
            for (cJSON *item = cJSON_IsArray(game) ? game->child : nullptr; item; item = item->next)
                if (db_get_number(item, "d", 0) != 0) h.done++;
    for (cJSON *game = cJSON_GetObjectItem(db, "gb") ? cJSON_GetObjectItem(db, "gb")->child : nullptr; game;
         game = game->next)
        if (db_get_number(game, "r", 0) == 0) h.created++;
    cJSON_Delete(db);
    return h;
}

const char *const CHEST_GAME = "5D0D830C8E147AD3";

// The shipped progress with worlds 1 to `worlds` unlocked: every earlier world done, the last
// one half done with a chest on it, and the stars they earned; the bridge to the next world under
// repair for `repair_hours` more hours.
inline void seed_worlds(const std::string &docs, int worlds, int repair_hours = 0) {
    journey::seed_progress(docs, [&](cJSON *db) {
        cJSON *list = cJSON_GetObjectItem(db, "w");
        int stars = 0;
        for (int w = 0; w < worlds; w++) {
            cJSON *element = w == 0 ? cJSON_GetArrayItem(list, 0) : quest_world_element(list, w, nullptr, nullptr);
            // The current island has room for the chest in place of its last game.
            cJSON *last = element->child;
            while (w == worlds - 1 && last && last->next) last = last->next;
            if (w == worlds - 1 && last && last != element->child)
                cJSON_DeleteItemFromObjectCaseSensitive(element, last->string);
            int k = 0;
            for (cJSON *game = element->child; game; game = game->next)
                for (cJSON *item = game->child; item; item = item->next, k++)
                    if (w < worlds - 1 || k % 2 == 0) {
                        db_set_number(item, "d", 1);
                        stars += db_to_int(db_get_number(item, "p", 0));
                    }
            if (w > 0) cJSON_AddItemToArray(list, element);
        }
        // The chest, not opened yet (a quest game new worlds never pick).
        cJSON *chest = cJSON_AddArrayToObject(cJSON_GetArrayItem(list, worlds - 1), CHEST_GAME);
        for (int level = 0; level < 2; level++) {
            cJSON *item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "l", level);
            cJSON_AddNumberToObject(item, "p", 12 + level);
            cJSON_AddItemToArray(chest, item);
        }
        db_set_number(db, "uw", worlds - 1);
        db_set_number(db, "us", stars);
        if (repair_hours > 0) db_set_number(db, "uwu", journey::CLOCK + repair_hours * 3600);
    });
}

// Two games of the player's own (shipped quest games copied in as made here) and one downloaded
// from a link.
inline void seed_games(const std::string &docs) {
    std::string games = std::string(BLORVEX_BUILD_DIR) + "/assets/games/";
    util_make_dir((docs + "/created").c_str());
    util_make_dir((docs + "/cached").c_str());
    util_copy_file((games + "5D01F6F45B7C4B73").c_str(), (docs + "/created/00000000000000D1").c_str());
    util_copy_file((games + "5D01F70D3373F2DD").c_str(), (docs + "/created/00000000000000D2").c_str());
    const char *LINKED = "5D048D49FEB851E9";
    util_copy_file((games + LINKED).c_str(), (docs + "/cached/" + LINKED).c_str());
    journey::seed_progress(docs, [&](cJSON *db) {
        cJSON *gc = cJSON_GetObjectItem(db, "gc");
        if (!gc) gc = cJSON_AddObjectToObject(db, "gc");
        cJSON *node = cJSON_AddObjectToObject(gc, LINKED);
        cJSON_AddNumberToObject(node, "lnk", 0);
    });
}

class Walk {
  public:
    Walk(const Options &o) : o(o) {
        rng.s = o.seed * 0x2545F4914F6CDD1Dull + 1;
        // Turns draw from a stream of their own: a walk that never turns walks as it did before.
        turn_rng.s = o.seed * 0x9E3779B97F4A7C15ull + 7;
        // The walker's later choices draw from a stream of their own too, so that the seeds
        // chosen for a path walk it as before.
        aside_rng.s = o.seed * 0xD1B54A32D192ED03ull + 11;
        counter_rng.s = o.seed * 0x94D049BB133111EBull + 13;
        message_rng.s = o.seed * 0xA24BAED4963EE407ull + 17;
        rename_rng.s = o.seed * 0x9FB21C651E98DF25ull + 19;
        like_rng.s = o.seed * 0xE7037ED1A0B428DBull + 23;
        hold_rng.s = o.seed * 0xC2B2AE3D27D4EB4Full + 29;
        account_rng.s = o.seed * 0x165667B19E3779F9ull + 31;
        mouse_rng.s = o.seed * 0x27D4EB2F165667C5ull + 37;
        short_drag_rng.s = o.seed * 0x85EBCA77C2B2AE63ull + 41;
        typing_rng.s = o.seed * 0xFF51AFD7ED558CCDull + 43;
        if (o.w > 0 && o.h > 0) size = {"window", o.w, o.h};
        else if (o.size >= 0 && o.size < KNOWN_SIZE_COUNT) size = KNOWN_SIZES[o.size];
        else size = draw_size(rng);
        if (o.w <= 0 && o.size < 0 && aside_rng.below(100) < o.fault_size_percent)
            size = FAULT_SIZES[aside_rng.below(FAULT_SIZE_COUNT)];
        profile = o.profile >= 0 && o.profile < PROFILE_COUNT ? o.profile : rng.below(PROFILE_COUNT);
        // A third of the walks reach the online screens through the tests' server.
        online = o.online >= 0 ? o.online == 1 : rng.below(3) == 0;
        dir = o.dir;
        // Never another folder in place of one of its own: without one (reported) it does not walk.
        if (dir.empty()) dir = walk_folder();
        if (!dir.empty()) {
            util_make_dir(dir.c_str());
            docs = dir + "/documents";
            util_make_dir(docs.c_str());
        }
        r.dir = dir;
        r.size = size.kind + " " + std::to_string(size.w) + "x" + std::to_string(size.h);
        r.profile = profile_name(profile);
        r.online = online;
    }
    ~Walk() { end_game(true); }

    // The game syncs its documents and the places of every frame asked to the walk's folder, step
    // after step: on a disk the syncs cost a sweep's narrow phone up to a third more processor
    // time, and waits beside it, so the folder is made in memory where the machine has a place
    // for it and no TMPDIR names another.
    static std::string walk_folder() {
        const char *base = getenv("TMPDIR");
        if ((!base || !*base) && access("/dev/shm", W_OK | X_OK) == 0) {
            char pattern[] = "/dev/shm/blorvex-walk-XXXXXX";
            if (mkdtemp(pattern)) return pattern;
        }
        return temp_folder_make("walk");
    }

    Result run() {
        if (dir.empty()) {
            fail("no folder for the walk");
            return finish();
        }
        if (online) {
            server.reset(new RestTestServer);
            server->set_token("");  // the game's own cloud makes the tokens
        }
        seed_profile();
        if (r.fault) return finish();
        held = holding_of(docs);
        if (!start()) return finish();
        while (r.steps < o.steps && !r.fault) {
            r.steps++;
            may_quit = at.state == APP_STATE_EXIT_CONFIRM;
            step();
            if (quit) {
                quit = false;
                check_documents();
                check_holding();
                if (!r.fault) start();
            }
        }
        if (!r.fault) {
            // The walk's last check: the game closes cleanly and starts again on what it saved.
            restart();
        }
        return finish();
    }

  protected:  // the sweep (sweep.h) drives the game with the walk's own steps and checks
    Options o;
    Rng rng, turn_rng, aside_rng, counter_rng, message_rng, rename_rng, like_rng, hold_rng, account_rng, mouse_rng,
        short_drag_rng, typing_rng;
    Size size;     // the window now (turned or not)
    Size started;  // the window this start began with
    static constexpr double FIRST_CLOCK = 1.8e9;  // the game's own fixed clock's start
    double clock = FIRST_CLOCK;  // the time this start's fixed clock began at
    int profile = PROFILE_NEW;
    bool online = false;
    std::unique_ptr<RestTestServer> server;
    std::string dir, docs;
    Result r;
    pid_t pid = -1;
    int to_game = -1, from_game = -1;
    std::string pending;        // bytes read from the game not yet a line
    std::vector<std::string> run_lines;  // this start's replay
    struct Replay {
        std::string path;
        int frames;
        Size size;     // the window it starts with
        double clock;  // and its clock's start
    };
    std::vector<Replay> replays;  // the files of every start so far, and the frames that replay them
    std::vector<std::string> batch;
    Stop at;
    layout_check::Dump dump;
    int play_steps = 0;         // random touches left in the level being played
    std::string last_step;      // what the last step did, for the log
    int entered = -1;           // the state the step being checked started in
    bool detail_dragged = false;  // a drag on the shown detail may have scrolled its play row away
    bool may_quit = false;      // the step answers the question whether to leave the game
    bool quit = false;          // and the game has ended for it
    Holding held;               // what the saved progress held before this start
    bool removed = false;       // a question whether to remove a game was answered this start
    bool aim_to_win = false;    // the step leads into a level the walk means to win
    std::vector<ReplayEvent> plan;  // a level's winning touches still to send, at the game's ticks
    size_t plan_next = 0;
    bool finger_down = false;   // the plan's finger, down at `finger`
    float finger[2] = {0, 0};
    std::string tapped_message; // the message the last step tapped, which should go
    // An errand: a few steps a player takes on purpose to reach a place the random steps seldom
    // reach (see begin_errand); its steps come first while it lasts.
    enum Errand {
        ERRAND_NONE,
        ERRAND_NEXT_THEN_MENU,
        ERRAND_COUNTER_MESSAGE,
        ERRAND_DAILY_SETTLING,
        ERRAND_SHARE_PAGE,
        ERRAND_PAINTER,
        ERRAND_INVENTORY,
        ERRAND_REPAIR,
        ERRAND_EDIT,
        ERRAND_NEW_GAME,
        ERRAND_CHEST,
        ERRAND_HIDE_UI,
        ERRAND_YOU_FLING,
        ERRAND_RENAME,
        ERRAND_LIKE,
        ERRAND_ACCOUNT,
    };
    int errand = ERRAND_NONE, errand_stage = 0, errand_left = 0, errand_count = 0;
    float dropped[2] = {0, 0};  // where the painter's errand dropped its block
    bool finger_held = false;   // an errand's finger left down at the end of its step, at `hold_at`
    float hold_at[2] = {0, 0};
    bool chest_shut = false;    // the profile holds a chest not opened yet

    void seed_profile() {
        switch (profile) {
        case PROFILE_WORLD_3: seed_worlds(docs, 3); break;
        // Late in the quest the bridge ahead is under repair; signed in, the player holds gems
        // enough to finish it at once.
        case PROFILE_WORLD_40: seed_worlds(docs, 40, 3); break;
        case PROFILE_EMAIL:
            seed_worlds(docs, 2, 2);
            if (journey::seed_email_player(docs, "walker@example.com").empty()) fail("no e-mail account to start from");
            journey::server_sql(docs, "INSERT OR REPLACE INTO nodes(parent, key, kind, num) SELECT 'users/' || uid, "
                                      "'gold', 1, 40 FROM accounts");
            break;
        case PROFILE_GAMES: seed_games(docs); break;
        default: break;
        }
        chest_shut = profile == PROFILE_WORLD_3 || profile == PROFILE_WORLD_40 || profile == PROFILE_EMAIL;
    }

    std::string layout_path() const { return dir + "/step.json"; }
    // BLORVEX_WALK_BINARY: a copy of the game that a build during a long walk leaves alone.
    static std::string game_path() {
        const char *binary = getenv("BLORVEX_WALK_BINARY");
        return binary && *binary ? binary : std::string(BLORVEX_BUILD_DIR) + "/blorvex";
    }
    // BLORVEX_WALK_RESOURCES: the resources another build of the game reads (one built without
    // its own, to time an undone mend).
    static std::string resources_option() {
        const char *dir = getenv("BLORVEX_WALK_RESOURCES");
        return dir && *dir ? std::string(" --resources ") + dir : "";
    }
    std::string command(const std::string &replay, const Size &window, double clock) const {
        char start[32];
        snprintf(start, sizeof start, "%.0f", clock);
        return game_path() + resources_option() + " --headless --clock-start " + start + " --size " +
               window_text(window) + " --documents " + docs + (server ? " --server " + server->url() : "") +
               " --replay " + replay;
    }
    // Each start's fixed clock begins a minute after the time the starts before it played, as a
    // player's clock goes on between starts: a game made in one start is newer than the projects
    // stamped in the start before.
    double next_clock() const { return FIRST_CLOCK + r.ticks / 60.0 + 60.0 * r.starts; }

    static std::string window_text(const Size &s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }
    // The window now, where a turn changed it: "landscape 844x390".
    std::string size_now() const {
        return r.turns ? std::string(size.w < size.h ? "portrait " : "landscape ") + window_text(size) : r.size;
    }

    void fail(const std::string &why) {
        if (r.fault) return;
        r.fault = true;
        r.reason = "seed " + std::to_string(o.seed) + ", " + r.size + (r.turns ? ", turned to " + size_now() : "") +
                   ", " + r.profile + (online ? ", online" : "") +
                   ", step " + std::to_string(r.steps) + " (" + last_step + "), tick " + std::to_string(at.tick) +
                   ", state " + std::to_string(at.state) + ": " + why;
    }

    bool start() {
        int in[2], out[2];
        if (pipe(in) || pipe(out)) {
            fail("no pipe");
            return false;
        }
        std::string log = dir + "/stderr" + std::to_string(r.starts + 1) + ".txt";
        clock = next_clock();
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int e = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e >= 0) dup2(e, 2);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            std::string cmd = command("-", size, clock);
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]), close(out[1]);
        started = size;
        to_game = in[1], from_game = out[0];
        signal(SIGPIPE, SIG_IGN);
        r.starts++;
        run_lines.clear();
        pending.clear();
        removed = false;
        plan.clear();
        entered = -1;
        pageless_since = -1;
        detail_dragged = false;
        errand = ERRAND_NONE;
        errand_considered = -1;
        won_end_considered = won_end_ahead = false;
        won_end_waits = 0;
        auto begun = std::chrono::steady_clock::now();
        bool up = wait_stop();
        r.start_seconds += seconds_since(begun);
        if (!up || !send(at.tick + 1)) return false;
        check_intro();
        return !r.fault;
    }

    // Reads up to the game's next "wait" line. False (and a fault) when it died or hung.
    bool wait_stop() {
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                char finite[128] = "", game[64] = "-", page[64] = "-", answer[512] = "-";
                Stop s;
                int n = sscanf(line.c_str(), "wait %d %d %d %d %d %127s %63s %d %d %63s %511[^\n]", &s.tick, &s.state,
                               &s.detail, &s.msgbox, &s.playing, finite, game, &s.level, &s.play_ticks, page, answer);
                if (n >= 6) {
                    s.finite = finite;
                    s.game = game;
                    s.page = page;
                    s.answer = answer;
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
        rusage used = {};
        wait4(pid, &status, 0, &used);
        r.game_cpu_seconds += used.ru_utime.tv_sec + used.ru_stime.tv_sec +
                              (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        if (from_game >= 0) close(from_game);
        pid = -1, to_game = from_game = -1;
        save_replay();
        return status;
    }
    void save_replay() {
        std::string path = dir + "/replay" + std::to_string(r.starts) + ".txt", text;
        for (const std::string &l : run_lines) text += l + "\n";
        util_write_file(path.c_str(), text.data(), text.size());
        if (replays.empty() || replays.back().path != path) replays.push_back({path, at.tick + 30, started, clock});
        r.ticks += at.tick;
    }

    // The replay lines of the step being made.
    void touch(int t, int slot, int state, float x, float y) {
        char b[96];
        snprintf(b, sizeof b, "%d %d %d %.1f %.1f", t, slot, state, x, y);
        batch.push_back(b);
    }
    // Sends the batch with a layout at tick `end`, and reads where the game stands then. Only a
    // frame the layout check judges (`judged`) is drawn whole and read against its pixels; the
    // others only say where things stand, from a frame nobody sees, at a fraction of the cost.
    bool send(int end, bool judged = false) {
        // BLORVEX_WALK_SHOTS=1 keeps a picture of every step's end in the walk's folder.
        const char *shots = getenv("BLORVEX_WALK_SHOTS");
        if (shots && *shots && *shots != '0')
            batch.push_back(std::to_string(end) + " shot " + dir + "/step" + std::to_string(r.steps) + "-" +
                            std::to_string(end) + ".png");
        batch.push_back(std::to_string(end) + (judged || !game_draws_places() ? " layout " : " places ") + layout_path());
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
        auto asked = std::chrono::steady_clock::now();
        bool stopped = wait_stop();
        r.sends++;
        if (judged) r.drawn++;
        r.game_seconds += seconds_since(asked);
        if (!stopped) return false;
        if (!check_memory()) return false;
        std::string error;
        if (!layout_check::load(layout_path(), screen_name(), &dump, &error)) {
            fail(error);
            return false;
        }
        return true;
    }
    // Whether the game walked knows "places" frames: a build from before them (walked through
    // BLORVEX_WALK_GAME to time an undone mend) is sent whole layouts only. Its refusal of other
    // lines names the kinds it knows.
    bool game_draws_places() const { return game_knows("tick places FILE"); }
    // Whether the game walked names this kind of replay line in its refusal of others: a build
    // from before the line is not sent it.
    static bool game_knows(const char *line) {
        static std::map<std::string, bool> known;
        std::string key = game_path() + "|" + line;
        auto found = known.find(key);
        if (found != known.end()) return found->second;
        size_t n = 0;
        bool knows = false;
        if (uint8_t *bytes = util_read_file(game_path().c_str(), &n)) {
            knows = memmem(bytes, n, line, strlen(line)) != nullptr;
            free(bytes);
        }
        return known[key] = knows;
    }
    static double seconds_since(std::chrono::steady_clock::time_point then) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
    }
    // Memory that grows step after step ends in the game killed for want of it, long after the
    // step that began it: the game's peak is looked at every step.
    bool check_memory() {
        std::string path = "/proc/" + std::to_string(pid) + "/status";
        FILE *f = fopen(path.c_str(), "r");
        char line[256];
        long kb = -1;
        while (f && kb < 0 && fgets(line, sizeof line, f)) sscanf(line, "VmHWM: %ld kB", &kb);
        if (f) fclose(f);
        if (kb < 0) {
            fail("the game's memory could not be read from " + path);
            return false;
        }
        r.peak_mb = std::max(r.peak_mb, (int)(kb / 1024));
        if (r.peak_mb <= o.memory_mb) return true;
        fail("the game held " + std::to_string(r.peak_mb) + " MB at once, more than " + std::to_string(o.memory_mb) +
             " MB: its memory grows as it is walked");
        return false;
    }
    std::string screen_name() const { return "walk " + window_text(size); }

    // The ticks of a tap at (x, y) from tick t; returns the tick after it.
    int tap(int t, float x, float y) {
        touch(t, 0, 1, x, y);
        touch(t + 3, 0, 3, x, y);
        return t + 4;
    }
    int drag(int t, float x0, float y0, float x1, float y1, int steps, int held_ticks) {
        touch(t, 0, 1, x0, y0);
        for (int i = 1; i <= steps; i++) {
            float f = (float)i / steps;
            touch(t + 2 * i, 0, 2, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f);
        }
        int end = t + 2 * steps + held_ticks;
        touch(end, 0, 3, x1, y1);
        return end + 1;
    }

    bool dialog_state() const {
        return at.state == APP_STATE_EXIT_CONFIRM || at.state == APP_STATE_REPORT_CONFIRM ||
               at.state == APP_STATE_REMOVE_CONFIRM || at.state == APP_STATE_MODERATION_CONFIRM ||
               at.state == APP_STATE_MODERATOR_DISCLAIMER;
    }
    // The on-screen keyboard types into a name, a description, a search or a block's text.
    bool keyboard_state() const {
        return at.state == APP_STATE_NICKNAME_EDIT || at.state == APP_STATE_RENAME_GAME ||
               at.state == APP_STATE_EDIT_DESCRIPTION || at.state == APP_STATE_RENAME_LEVEL ||
               at.state == APP_STATE_SEARCH_INPUT || at.state == APP_STATE_BLOCK_KEYBOARD;
    }
    // The editor, its block view and its inventory (a level played from it is in_game()).
    bool editor_state() const { return at.state <= APP_STATE_INVENTORY_WAIT && !at.playing; }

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
    // The shown message: drawn over every other button.
    const layout_check::Element *message() const {
        if (!at.msgbox) return nullptr;
        const layout_check::Element *top = nullptr;
        for (const layout_check::Element &e : dump.elements)
            if (e.kind == "button" && !e.text.empty() && layout_check::shown(dump, e) && (!top || e.order > top->order))
                top = &e;
        // A message lies over the bars; a bar's button on top (a counter) means none is shown yet.
        return top && !top->fixed ? top : nullptr;
    }

    // Labels that lead on through the game: into a level, on to the next, to its rewards.
    static bool onward(const std::string &label) {
        static const char *const ONWARD[] = {"Play", "Continue", "Next Level", "Resume", "Start your Quest!",
                                             "Again", "Retry", "Last Chance", "Collect", "Open", "OK", "Repair!"};
        for (const char *l : ONWARD)
            if (label == l) return true;
        return false;
    }
    // Labels that lead into the other parts of the game: the editor, sharing, the game's own
    // dialogs, the account.
    static bool aside(const std::string &label) {
        static const char *const ASIDE[] = {"New Game", "New Level", "Edit", "Test", "Stop", "Menu", "Share", "Photo",
                                            "Publish", "Rename", "Remove", "Report", "Hints", "More", "Search",
                                            "Set Your Nickname", "Sign In", "Create Account", "Review Games",
                                            "Description", "Colour", "Copy", "Reload", "Now!", "Notify next"};
        for (const char *l : ASIDE)
            if (label == l) return true;
        return false;
    }
    // Labels that start a level: the walk may play it with its winning touches.
    static bool starts_level(const std::string &label) {
        return label == "Play" || label == "Next Level" || label == "Continue" || label == "Again" ||
               label == "Retry" || label == "Last Chance" || label == "Start your Quest!";
    }

    void step() {
        int t = at.tick;
        // The screen in points, as touches are given (a large window is laid out at a scale).
        float W = dump.w > 0 ? dump.w : (float)size.w, H = dump.h > 0 ? dump.h : (float)size.h;
        tapped_message.clear();
        answer_wanted.clear();
        counter_tapped = false;
        message_before = message() ? message()->text : "";
        bool aim = aim_to_win;
        aim_to_win = false;
        // A plan stops with its level (paused, left or ended).
        if (!plan.empty() && !in_game()) end_plan();
        // A finger an errand left down is lifted unless the errand goes on with it.
        bool held_on = plan.empty() && at.page == "-" && !in_game() && errand_left > 0 &&
                       ((errand == ERRAND_PAINTER && errand_stage == 4) ||
                        (errand == ERRAND_INVENTORY && errand_stage == 5));
        if (finger_held && !held_on) {
            lift_held(t);
            t += 2;
        }
        int roll = rng.below(100);
        // The map's boxes and the detail's level tiles are drawn in 3D, out of the dump: there a
        // tap anywhere is what opens a game or a level.
        bool boxes = at.state == APP_STATE_MENU || at.state == APP_STATE_GAME;
        int taps = boxes ? 40 : 55, anywhere = boxes ? 72 : 62, drags = anywhere + 12, backs = drags + 9, waits = 99;
        // The device turns between the walk's own moves: not under a plan's or an errand's finger,
        // whose places were taken on the screen as it stood.
        bool may_turn = plan.empty() && !aim && !held_on && errand == ERRAND_NONE;
        if (turn_rng.below(100) < o.turn_percent && may_turn) {
            if (hold_rng.below(3) == 0) turn_holding(t);
            else turn(t);
            if (r.fault) return;
        } else if (may_turn && at.page == "-" && mouse_rng.below(100) < o.mouse_percent) {
            use_mouse(t, W, H);
            if (r.fault) return;
        } else if (!plan.empty()) {
            play_to_win();
            if (r.fault) return;
        } else if (in_game() && aim && begin_plan()) {
            play_to_win();
            if (r.fault) return;
        } else if (at.page != "-" && errand == ERRAND_ACCOUNT && errand_stage == 2 && errand_step(t, W, H)) {
            // The account errand answers its own page.
            if (r.fault) return;
        } else if (at.page != "-" && roll < 80) {
            answer_page();
            if (r.fault) return;
        } else if (at.page != "-") {
            // A page lies over the game: the player reaches only the page and the back key.
            last_step = "back";
            batch.push_back(std::to_string(t) + " 0 5 0 0");
            if (!send(t + rng.range(20, 60))) return;
        } else if (errand_step(t, W, H)) {
            if (r.fault) return;
        } else if (keyboard_state() && roll < 70) {
            type_keys(t);
            if (r.fault) return;
        } else if (editor_state() && roll < 45) {
            build(t, W, H);
            if (r.fault) return;
        } else if (in_game() && (play_steps > 0 || roll < 60)) {
            if (play_steps <= 0) play_steps = rng.range(6, 30);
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
        } else if (roll < taps) {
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
                // Buttons are what a player presses most, and the ones that lead on most of all;
                // the bars' (tabs, counters) less than the screen's own.
                for (int tries = 0; tries < 4 && (e->kind != "button" || (e->fixed && tries < 3)); tries++)
                    e = can[rng.below((int)can.size())];
                std::vector<const layout_check::Element *> ahead, other;
                for (const layout_check::Element *c : can) {
                    if (c->kind != "button") continue;
                    if (onward(c->text)) ahead.push_back(c);
                    else if (aside(c->text)) other.push_back(c);
                }
                int pick = rng.below(12);
                if (pick < 6 && !ahead.empty()) e = ahead[rng.below((int)ahead.size())];
                else if (pick < 8 && !other.empty()) e = other[rng.below((int)other.size())];
                const layout_check::Element *shown_message = message();
                // A message is read and tapped away more often than anything beside it.
                if (shown_message && hittable(*shown_message) && rng.below(2) == 0) e = shown_message;
                if (shown_message && e == shown_message) tapped_message = e->text;
                float x = e->x + e->w * (0.3f + 0.4f * rng.unit()), y = e->y + e->h * (0.3f + 0.4f * rng.unit());
                std::string label = e->text.substr(0, 40);
                for (char &c : label)
                    if (c == '\n') c = '|';
                last_step = "tap " + e->kind + " '" + label + "'";
                r.taps[e == shown_message ? "(a message)" : label.empty() ? "(" + e->kind + ")" : label]++;
                if (at.state == APP_STATE_REMOVE_CONFIRM) removed = true;
                // Now and then the finger slides off a screen's button as it would scroll instead.
                if (e != shown_message && e->kind == "button" && !e->fixed && waits_for_touch() &&
                    short_drag_rng.below(100) < o.short_drag_percent)
                    return short_drag_from(t, *e, x, y, H);
                // Some of the levels a tap starts are played with their own winning touches.
                bool win = starts_level(e->text) && rng.below(2) == 0;
                if (e != shown_message) expect_answer(*e, t);
                counter_tapped = counter(*e);
                if (e != shown_message) note_vote_tap(*e);
                t = e == shown_message ? tap_message_at(t, *e, last_step, x, y) : tap(t, x, y);
                if (!(win ? approach_level(t, t + rng.range(20, 90)) : send(t + rng.range(20, 90)))) return;
            }
        } else if (roll < anywhere) {
            // Anywhere: the map's boxes and the level tiles are drawn in 3D, not in the dump.
            last_step = "tap anywhere";
            // Most often about the middle, where the map's boxes and the detail's tiles stand.
            bool middle = rng.below(5) < 3;
            float x = middle ? W * (0.3f + 0.4f * rng.unit()) : rng.unit() * W;
            float y = middle ? H * (0.15f + 0.45f * rng.unit()) : rng.unit() * H;
            t = tap(t, x, y);
            bool win = at.state == APP_STATE_GAME && rng.below(3) == 0;  // a level tile
            int end = t + rng.range(20, 90);
            // A message shown over the map or the detail is tapped now and then as the tap below
            // it opens a game or turns a level's tile.
            const layout_check::Element *shown_message = message();
            if (!win && shown_message && hittable(*shown_message) && aside_rng.below(2) == 0) {
                tap_message_in_passing(t, end);
                return finish_step();
            }
            // A chest opens for half a second: caught as it opens, the step ends there.
            if (chest_shut && at.state == APP_STATE_MENU) {
                if (!send(t + 6)) return;
                if (at.state == APP_STATE_CHEST) chest_shut = false;
                if (at.state == APP_STATE_CHEST || at.tick >= end) end = 0;
            }
            if (end && !(win ? approach_level(t, end) : send(end))) return;
        } else if (roll < drags) {
            // A drag across the screen: a scroll, a swipe between tabs or a fling.
            float x0 = W * (0.1f + 0.8f * rng.unit()), y0 = H * (0.1f + 0.8f * rng.unit());
            bool across = rng.below(2);
            float d = (0.2f + 0.5f * rng.unit()) * (rng.below(2) ? 1 : -1);
            float x1 = across ? x0 + d * W : x0, y1 = across ? y0 : y0 + d * H;
            last_step = "drag";
            t = drag(t, x0, y0, x1, y1, rng.range(3, 12), rng.below(2) ? 0 : rng.range(5, 30));
            if (!send(t + rng.range(20, 60))) return;
        } else if (roll < backs) {
            last_step = "back";
            batch.push_back(std::to_string(t) + " 0 5 0 0");
            if (!send(t + rng.range(20, 60))) return;
        } else if (roll < waits) {
            last_step = "wait";
            if (!send(t + rng.range(10, 240))) return;
        } else {
            last_step = "quit and start again";
            restart();
            if (r.fault) return;
        }
        finish_step();
    }

    // A screen at rest that waits for the player's touch (the menu, the detail, the publish dialog, a
    // question), no message over it.
    bool waits_for_touch() const {
        return !at.playing && at.msgbox == 0 && at.page == "-" &&
               (at.state == APP_STATE_MENU || at.state == APP_STATE_GAME || at.state == APP_STATE_PUBLISH ||
                dialog_state());
    }
    // A finger pressed on a button that slides 12 to 18 points up or down (past the platforms'
    // slop of ten, well short of a scroll) and lifts there: a drag that may move a list, its rows
    // or a column, and never a tap, so the screen stays the one it was (a list scrolled a little).
    void short_drag_from(int t, const layout_check::Element &e, float x, float y, float H) {
        float d = (12 + 6 * short_drag_rng.unit()) * (short_drag_rng.below(2) ? 1 : -1);
        if (y + d < 1 || y + d > H - 1) d = -d;
        last_step = "short drag " + std::to_string((int)fabsf(d)) + " points from '" + one_line(e.text) + "'";
        r.taps["(a short drag)"]++;
        int before = at.state, detail = at.detail;
        t = drag(t, x, y, x, y + d, 3, 0);
        if (!send(t + short_drag_rng.range(30, 60))) return;
        if (at.state != before || at.detail != detail || at.page != "-" || at.msgbox != 0)
            return fail("the " + last_step + " acted as a tap: " + state_name(before) + " became " +
                        state_name(at.state) + (at.page != "-" ? ", page " + at.page : "") +
                        (at.msgbox ? ", a message" : ""));
        finish_step();
    }

    // The mouse's other inputs, with the pointer on something shown or anywhere: the wheel turned
    // a few notches (up, down or sideways), or the right or middle button clicked or dragged. They
    // turn the editor's camera and scroll lists; none of them presses anything, so a screen that
    // waits for the player's touch is still the screen it was.
    void use_mouse(int t, float W, float H) {
        std::vector<const layout_check::Element *> can = tappable();
        float x = mouse_rng.unit() * W, y = mouse_rng.unit() * H;
        if (!can.empty() && mouse_rng.below(2)) {
            const layout_check::Element *e = can[mouse_rng.below((int)can.size())];
            x = e->x + e->w * (0.2f + 0.6f * mouse_rng.unit()), y = e->y + e->h * (0.2f + 0.6f * mouse_rng.unit());
        }
        char b[96];
        int kind = mouse_rng.below(4), end = t;
        if (kind < 2) {
            int n = mouse_rng.range(1, 3) * (mouse_rng.below(2) ? 1 : -1);
            snprintf(b, sizeof b, "%d %s %d %.1f %.1f", t, kind ? "hwheel" : "wheel", n, x, y);
            batch.push_back(b);
            last_step = std::string(kind ? "sideways wheel " : "wheel ") + std::to_string(n);
        } else {
            const char *button = kind == 2 ? "right" : "middle";
            float dx = mouse_rng.below(2) ? (mouse_rng.unit() - 0.5f) * W * 0.4f : 0;
            snprintf(b, sizeof b, "%d %s 1 %.1f %.1f", t, button, x, y);
            batch.push_back(b);
            end = t + mouse_rng.range(3, 20);
            if (dx != 0) {
                snprintf(b, sizeof b, "%d %s 2 %.1f %.1f", end - 1, button, x + dx, y);
                batch.push_back(b);
            }
            snprintf(b, sizeof b, "%d %s 3 %.1f %.1f", end, button, x + dx, y);
            batch.push_back(b);
            last_step = std::string(button) + (dx != 0 ? " drag" : " click");
        }
        last_step += " at " + std::to_string((int)x) + "," + std::to_string((int)y);
        int before = at.state;
        bool waits_for_touch = !at.playing && at.msgbox == 0 &&
                               (before == APP_STATE_MENU || before == APP_STATE_GAME || before == APP_STATE_PUBLISH ||
                                before == APP_STATE_EDITOR_IDLE || dialog_state());
        // Past the wheel's own end of its gesture, which a tap would follow.
        if (!send(end + mouse_rng.range(30, 60))) return;
        if (waits_for_touch && at.state != before)
            fail("the mouse's " + last_step + " changed the screen from " + state_name(before) + " to " +
                 state_name(at.state));
    }

    // The step's log line, its state counted, and the checks after it.
    void finish_step() {
        if (r.fault) return;
        if (o.verbose)
            fprintf(stderr, "walk %llu step %d tick %d state %d game %s level %d played %d page %s: %s\n",
                    (unsigned long long)o.seed, r.steps, at.tick, at.state, at.game.c_str(), at.level, at.play_ticks,
                    at.page.c_str(), last_step.c_str());
        // A level played (from the quest or the editor) counts apart from the editor's own states.
        r.states[in_game() ? PLAYING + at.state : at.state]++;
        check();
    }

    // A message tapped as the screen passes from one place to another (a detail opening or
    // closing, a level's tile turning to stand): it goes as it does over a screen at rest.
    void tap_message_in_passing(int t, int end) {
        if (!send(t + aside_rng.range(2, 8))) return;
        const layout_check::Element *m = message();
        bool passing_now = at.state == APP_STATE_OPEN_DETAIL || at.state == APP_STATE_CLOSE_DETAIL ||
                           at.state == APP_STATE_ZOOM_LEVEL;
        if (passing_now && m && hittable(*m)) {
            tapped_message = m->text;
            r.taps["(a message in passing)"]++;
            t = tap_message_at(at.tick, *m, "tap anywhere, then the message in passing");
            end = std::max(end, t + 20);
        }
        send(std::max(end, at.tick + 1));
    }

    // The device turned on its side or back: the window's sides exchanged before tick t. The step
    // ends on a still screen, or a second on, which check() then judges as any other; the screen
    // must be laid out for the new window as if the game had started in it.
    // A walk that takes the sizes where faults were found now and then goes to one of them instead
    // (a desktop window dragged to another size), so that one walk sees several.
    void turn(int t) {
        bool resize = o.fault_size_percent > 0 && turn_rng.below(100) < o.fault_size_percent;
        Size next = resize ? FAULT_SIZES[turn_rng.below(FAULT_SIZE_COUNT)] : Size{size.kind, size.h, size.w};
        // A window "resized" to the size it has is no turn: its sides are exchanged instead.
        if (next.w == size.w && next.h == size.h) next = Size{size.kind, size.h, size.w};
        size = next;
        r.turns++;
        last_step = (resize ? "resize the window to " : "turn the device to ") + window_text(size);
        batch.push_back(std::to_string(t) + " size " + window_text(size));
        if (!send(t + 20)) return;
        for (int i = 0; i < 5; i++) {
            std::string before = still_key();
            if (!send(at.tick + 10)) return;
            if (still_key() == before) break;
        }
        int points[2];
        app_window_scale(size.w, size.h, points);
        if ((int)dump.w != points[0] || (int)dump.h != points[1])
            fail("the screen stays " + std::to_string((int)dump.w) + "x" + std::to_string((int)dump.h) +
                 " points after the turn, where the window makes it " + std::to_string(points[0]) + "x" +
                 std::to_string(points[1]));
    }

    // A finger resting on a button of the menu or a detail as the device turns, lifted after it:
    // the turn takes the touch, so the screen stays what it was (its tab, its detail, its page),
    // the lift pressing neither the button, which may stand elsewhere now, nor what the new
    // layout puts under the finger's old point.
    void turn_holding(int t) {
        std::vector<const layout_check::Element *> can, ahead;
        bool resting = (at.state == APP_STATE_MENU || at.state == APP_STATE_GAME) && screen_still && at.page == "-" &&
                       !at.playing && !message();
        if (resting)
            for (const layout_check::Element *e : tappable())
                if (e->kind == "button" && !e->text.empty() && !e->inert && e->colour[3] >= 0.9f && !behind_a_dim(dump, *e)) {
                    can.push_back(e);
                    if (onward(e->text) || aside(e->text)) ahead.push_back(e);
                }
        if (can.empty()) {
            turn(t);
            return;
        }
        const layout_check::Element *e = !ahead.empty() && hold_rng.below(2) ? ahead[hold_rng.below((int)ahead.size())]
                                                                            : can[hold_rng.below((int)can.size())];
        std::string label = one_line(e->text), tab = shown_tab();
        int state = at.state, detail = at.detail;
        float x = e->x + e->w / 2, y = e->y + e->h / 2;
        r.taps["(held across a turn) " + label]++;
        int before[2], after[2];
        app_window_scale(size.w, size.h, before);
        touch(t, 0, 1, x, y);
        turn(t + 6);
        if (r.fault) return;
        last_step = "hold '" + label + "' as the device turns to " + window_text(size) + ", then lift";
        touch(at.tick, 0, 3, x, y);
        if (!send(at.tick + 40)) return;
        // A new window of the same points lays nothing out again: the finger's lift is a tap.
        app_window_scale(size.w, size.h, after);
        if (before[0] == after[0] && before[1] == after[1]) return;
        std::string now = shown_tab(), changed;
        if (at.state != state) changed = "the state went from " + state_name(state) + " to " + state_name(at.state);
        else if (at.detail != detail) changed = "the detail went from game " + std::to_string(detail) + " to " + std::to_string(at.detail);
        else if (at.page != "-" || at.playing) changed = "a page or a level opened";
        else if (now != tab) changed = "the tab went from '" + tab + "' to '" + now + "'";
        if (!changed.empty())
            fail("a finger held on '" + label + "' as the device turned, lifted after the turn, changed the screen: " + changed);
    }

    // After a tap that may start a level the walk means to win: small steps up to `end`, so that
    // the level is caught before its first touch is due.
    bool approach_level(int from, int end) {
        // The camera's zoom into the level and the card's close take their time.
        if (!send(from)) return false;
        for (int limit = end + 300; at.tick < end || (at.tick < limit && leading_in());) {
            if (in_game()) {
                aim_to_win = true;
                return true;
            }
            if (!send(at.tick + 2)) return false;
            if (in_game()) {
                aim_to_win = true;
                return true;
            }
        }
        return true;
    }
    bool leading_in() const {
        return at.state == APP_STATE_ZOOM_LEVEL || at.state == APP_STATE_LEVEL_START ||
               at.state == APP_STATE_PLAY_MENU_CLOSING || at.state == APP_STATE_LEAVE_TO_NEXT ||
               at.state == APP_STATE_OPEN_DETAIL || at.state == APP_STATE_DOWNLOAD_WAIT;
    }

    // The last shown button with this label a finger can press, or null.
    const layout_check::Element *shown_button(const std::string &label) const {
        const layout_check::Element *found = nullptr;
        for (const layout_check::Element *e : tappable())
            if (e->kind == "button" && e->text == label) found = e;
        return found;
    }
    // The progress bar under the counters (after a won level), shown or fading in.
    bool progress_bar() const {
        for (const layout_check::Element &e : dump.elements)
            if (e.kind == "button" && (e.text.rfind("Next World", 0) == 0 ||
                                       (e.text.rfind("World ", 0) == 0 && e.text.find(':') != std::string::npos)))
                return true;
        return false;
    }
    // A message tapped: every other time where it lies over a button drawn under it (the progress
    // bar under the counters, shown or fading in; a dialog's answer), which the tap must not
    // reach; else at (x, y) where given, about its middle where not. Returns the tick after the
    // tap. (Its choices draw from a stream of their own: the walk goes on as it went.)
    // (`over`: over such a button wherever there is one.)
    int tap_message_at(int t, const layout_check::Element &m, const std::string &why, float x = -1, float y = -1,
                       bool over = false) {
        std::vector<const layout_check::Element *> beneath;
        for (const layout_check::Element &b : dump.elements)
            if (b.kind == "button" && &b != &m && b.order < m.order && b.w > 4 && b.h > 4 &&
                b.x + b.w > m.x + 4 && b.x < m.x + m.w - 4 && b.y + b.h > m.y + 4 && b.y < m.y + m.h - 4)
                beneath.push_back(&b);
        if (beneath.empty() || (message_rng.below(2) && !over)) return x >= 0 ? tap(t, x, y) : tap_on(t, m, why);
        const layout_check::Element &b = *beneath[message_rng.below((int)beneath.size())];
        float a[4];
        if (!message_over_button(m, b, a)) return x >= 0 ? tap(t, x, y) : tap_on(t, m, why);
        r.taps["(a message over a button)"]++;
        last_step = why + ": tap the message over '" + one_line(b.text) + "'";
        return tap(t, a[0] + (a[2] - a[0]) * message_rng.unit(), a[1] + (a[3] - a[1]) * message_rng.unit());
    }
    // A tap about an element's middle, counted with the others; returns the tick after it.
    int tap_on(int t, const layout_check::Element &e, const std::string &why) {
        std::string label = e.text.substr(0, 40);
        for (char &c : label)
            if (c == '\n') c = '|';
        r.taps[label.empty() ? "(" + e.kind + ")" : label]++;
        last_step = why + ": tap " + e.kind + " '" + label + "'";
        note_vote_tap(e);
        return tap(t, e.x + e.w * (0.4f + 0.2f * rng.unit()), e.y + e.h * (0.4f + 0.2f * rng.unit()));
    }
    // Steps on in small strides while the screen passes from one place to another (a card
    // closing, a detail opening), so that the checks look at where it comes to rest.
    bool settle(int end) {
        if (!send(end)) return false;
        for (int limit = at.tick + 300; at.tick < limit && passing();)
            if (!send(at.tick + 10)) return false;
        return true;
    }
    bool passing() const {
        return at.state == APP_STATE_PLAY_MENU_OPENING || at.state == APP_STATE_PLAY_MENU_CLOSING ||
               at.state == APP_STATE_LEAVE_LEVEL || at.state == APP_STATE_LEAVE_TO_NEXT ||
               at.state == APP_STATE_OPEN_DETAIL || at.state == APP_STATE_CLOSE_DETAIL ||
               at.state == APP_STATE_RETURN_ZOOM || at.state == APP_STATE_ZOOM_LEVEL ||
               at.state == APP_STATE_LEVEL_START || at.state == APP_STATE_LEVEL_END ||
               at.state == APP_STATE_LEVEL_RESULT;
    }

    // Errands, begun now and then where a screen is first reached: from a won level's end, on to
    // the next level, paused there and back to the menu (the detail after a second level); the
    // share page dragged to and up to its buttons; a counter tapped and its message tapped away
    // where it lies over the progress bar; on the Arcade tab, the column pulled past its top and
    // the day's card tapped as it springs back, and the detail dragged up and down; the bridge's
    // card found on the Quest map and its repair paid; the chest on the current island opened; a
    // new game made on the Build tab and its box opened; an own game's detail into the editor, or
    // its title typed anew; Like tapped on a detail; another account on the Profile and a vote
    // after it; in the editor, a block into the painter, or the inventory.
    void begin_errand() {
        bool won_end = at_won_end();
        int roll = rng.below(10);
        // After a vote, another account comes first half the time: what the vote gave must not
        // show as the next account's.
        if (at.state == APP_STATE_MENU && voted_since_change && shown_button("You") && account_rng.below(2) == 0)
            errand = ERRAND_ACCOUNT;
        else if (won_end && roll < 3) errand = ERRAND_NEXT_THEN_MENU;
        else if (won_end && roll < 5) errand = ERRAND_SHARE_PAGE;
        else if ((won_end || at.state == APP_STATE_MENU) && progress_bar() && roll < 7) errand = ERRAND_COUNTER_MESSAGE;
        else if (at.state == APP_STATE_MENU && roll == 9 && shown_button("Arcade")) errand = ERRAND_DAILY_SETTLING;
        else if (at.state == APP_STATE_MENU &&
                 (repair_button() || (roll == 8 && held.stars >= 50 && shown_button("Quest"))))
            errand = ERRAND_REPAIR;
        else if (at.state == APP_STATE_MENU && chest_shut && roll < 4 && shown_button("Quest")) errand = ERRAND_CHEST;
        else if (at.state == APP_STATE_MENU && roll >= 5 && roll != 8 && shown_button("Build")) errand = ERRAND_NEW_GAME;
        else if (at.state == APP_STATE_GAME && roll < 6 && (shown_button("Edit") || shown_button("New Level")))
            errand = ERRAND_EDIT;
        else if (at.state == APP_STATE_EDITOR_IDLE && !at.playing && bar_end() && roll < 3) errand = ERRAND_PAINTER;
        else if (at.state == APP_STATE_EDITOR_IDLE && !at.playing && bar_end() && roll < 5) errand = ERRAND_INVENTORY;
        else if (at.state == APP_STATE_MENU && shown_button("You") && shown_button("Battle") && aside_rng.below(5) == 0)
            errand = aside_rng.below(2) ? ERRAND_HIDE_UI : ERRAND_YOU_FLING;
        // The bar's counters and their hints, now and then from any menu tab as well (drawn from a
        // stream of their own: up to there a walk goes as it went).
        if (errand == ERRAND_NONE && at.state == APP_STATE_MENU && counter_rng.below(2) == 0)
            errand = ERRAND_COUNTER_MESSAGE;
        if (errand == ERRAND_NONE && at.state == APP_STATE_GAME && (shown_button("Edit") || shown_button("New Level")) &&
            rename_rng.below(2) == 0)
            errand = ERRAND_RENAME;
        if (errand == ERRAND_NONE && at.state == APP_STATE_GAME && like_button() && like_rng.below(2) == 0)
            errand = ERRAND_LIKE;
        // Now and then another account on the You tab's Profile, and a vote after it.
        if (errand == ERRAND_NONE && at.state == APP_STATE_MENU && shown_button("You") && account_rng.below(3) == 0)
            errand = ERRAND_ACCOUNT;
        errand_stage = errand_count = 0;
        // The account's change and the vote after it take a few steps more.
        errand_left = errand == ERRAND_ACCOUNT ? 30 : 12;
        if (errand == ERRAND_ACCOUNT) account_action.clear(), account_nicked = false;
        if (errand != ERRAND_NONE) r.errands[errand_name()]++;
    }
    std::string errand_name() const {
        static const char *const NAMES[] = {"", "next level, pause, menu", "counter and its message",
                                            "daily as the column settles", "share page", "a block in the painter",
                                            "a block from the inventory", "the bridge repaired now",
                                            "a game of one's own into the editor", "a new game", "the chest",
                                            "the interface hidden", "the You tab flung aside as it comes",
                                            "a game of one's own renamed", "a game liked",
                                            "another account, then a vote"};
        return NAMES[errand];
    }

    // The last shown icon of this number a finger can press, or null.
    const layout_check::Element *shown_icon(int number) const {
        const layout_check::Element *found = nullptr;
        std::string text = "icon " + std::to_string(number);
        for (const layout_check::Element *e : tappable())
            if (e->kind == "icon" && e->text == text) found = e;
        return found;
    }
    // The editor's block bar: the end that opens the inventory (its turning arrow), and the slots
    // left of it.
    const layout_check::Element *bar_end() const { return shown_icon(618); }
    const layout_check::Element *bar_slots() const {
        const layout_check::Element *end = bar_end();
        if (!end) return nullptr;
        float cx = end->x + end->w / 2, cy = end->y + end->h / 2;
        const layout_check::Element *box = nullptr;
        for (const layout_check::Element &p : dump.elements)
            if (p.kind == "panel" && !p.flying && cx >= p.x && cx <= p.x + p.w && cy >= p.y && cy <= p.y + p.h) box = &p;
        if (!box) return nullptr;
        for (const layout_check::Element &p : dump.elements)
            if (p.kind == "panel" && fabsf(p.x + p.w - box->x) < 1 && fabsf(p.y - box->y) < 1 && p.w > 0) return &p;
        return nullptr;
    }
    // The bridge card's way on: Repair! where the stars are enough, or, while the repair runs, the
    // price beside Now! that finishes it with gems at once.
    const layout_check::Element *repair_button() const {
        if (const layout_check::Element *e = shown_button("Repair!")) return e;
        const layout_check::Element *now = shown_button("Now!"), *price = nullptr;
        if (!now) return nullptr;
        for (const layout_check::Element *e : tappable())
            if (e->kind == "button" && !e->fixed && !e->text.empty() && fabsf(e->y - now->y) < 2 &&
                fabsf(e->x - (now->x + now->w)) < 8 &&
                (e->text == "FREE" || e->text.find_first_not_of("0123456789") == std::string::npos))
                price = e;
        return price;
    }
    // The errand has reached its place: counted, and over.
    void errand_done() {
        r.errands[errand_name() + " done"]++;
        errand = ERRAND_NONE;
    }
    // The errand's next step, or false when there is none (the errand is over, or cannot go on).
    bool errand_step(int t, float W, float H) {
        if (!plan.empty() || (in_game() && errand != ERRAND_NEXT_THEN_MENU)) return false;
        if (at.state < APP_STATE_LEVEL_END || at.state >= APP_STATE_PLAY_MENU_CLOSING) {
            won_end_considered = won_end_ahead = false;
            won_end_waits = 0;
        }
        // After the winning touches the walk waits for the play menu (the reward panel holds until
        // their finger lifts), so that the won end's errands are weighed where its buttons answer.
        if (errand == ERRAND_NONE && won_end_ahead && end_coming() && won_end_waits++ < 12) {
            last_step = "the won level's play menu comes";
            send(t + 10);
            return true;
        }
        // A won end is weighed once it stands, a message over it tapped away first.
        bool won = at_won_end();
        if (errand == ERRAND_NONE && !at.msgbox && (at.state != errand_considered || (won && !won_end_considered))) {
            begin_errand();
            won_end_considered = won_end_considered || won;
        }
        errand_considered = at.state;
        if (errand == ERRAND_NONE) return false;
        if (--errand_left < 0) {
            errand = ERRAND_NONE;
            return false;
        }
        bool going = errand_next(t, W, H);
        if (!going) errand = ERRAND_NONE;
        return going;
    }
    int errand_considered = -1;
    bool won_end_considered = false;  // this level's won end has had its errands considered
    bool won_end_ahead = false;       // the winning touches ended their level: the play menu comes
    int won_end_waits = 0;
    bool at_won_end() const { return at.state == APP_STATE_PLAY_MENU && shown_button("Next Level"); }
    // The level's end on its way to the play menu: its result, the play menu sliding in, the
    // reward panel.
    bool end_coming() const {
        return at.state == APP_STATE_LEVEL_END || at.state == APP_STATE_LEVEL_RESULT ||
               at.state == APP_STATE_PLAY_MENU_OPENING || at.state == APP_STATE_REWARD_PANEL;
    }
    // One step of the errand; false (having sent nothing) where it cannot go on, true once it
    // sent its step (a fault on the way is in r).
    bool errand_next(int t, float W, float H) {
        const layout_check::Element *e = nullptr;
        switch (errand) {
        case ERRAND_NEXT_THEN_MENU:
            if (errand_stage == 0) {
                if (!(e = shown_button("Next Level"))) return false;
                t = tap_on(t, *e, "errand next level");
                errand_stage = 1;
                settle(t + rng.range(20, 60));
                return true;
            }
            if (errand_stage == 1) {
                if (!in_game()) {
                    if (!passing()) return false;
                    last_step = "errand next level: wait";
                    send(t + 20);
                    return true;
                }
                // The pause corner, or the back key.
                if (rng.below(2)) {
                    t = tap(t, 40, 40);
                    last_step = "errand next level: the pause corner";
                } else {
                    batch.push_back(std::to_string(t) + " 0 5 0 0");
                    last_step = "errand next level: back";
                }
                errand_stage = 2;
                send(t + rng.range(30, 60));
                return true;
            }
            if (!(e = shown_button("Menu"))) return false;
            t = tap_on(t, *e, "errand next level");
            errand_done();
            settle(t + rng.range(60, 120));
            return true;
        case ERRAND_SHARE_PAGE:
            if (errand_stage == 0) {
                // The reward lines count up first.
                errand_stage = 1;
                last_step = "errand share: wait for the count";
                send(t + rng.range(150, 350));
                return true;
            }
            if (at.state != APP_STATE_PLAY_MENU) return false;
            if (errand_stage == 1) {
                t = drag(t, W * 0.2f, H * 0.5f, W * 0.8f, H * 0.5f, 8, 10);
                last_step = "errand share: drag to the share page";
            } else {
                t = drag(t, W / 2, H * 0.6f, W / 2, H * 0.2f, 8, 14);
                last_step = "errand share: drag up to its buttons";
            }
            if (++errand_stage > 3) errand_done();
            send(t + rng.range(40, 70));
            return true;
        case ERRAND_COUNTER_MESSAGE:
            if (errand_stage == 0) {
                std::vector<const layout_check::Element *> counters;
                for (const layout_check::Element *c : tappable())
                    if (c->kind == "button" && c->fixed && !c->text.empty() &&
                        c->text.find_first_not_of("0123456789 ") == std::string::npos)
                        counters.push_back(c);
                if (counters.empty()) return false;
                t = tap_on(t, *counters[rng.below((int)counters.size())], "errand counter");
                counter_tapped = true;
                errand_stage = 1;
                send(t + rng.range(20, 40));
                return true;
            }
            {
                const layout_check::Element *m = message();
                if (!m || !hittable(*m)) return false;
                // Now and then the hint is left and another tab opened under it.
                if (errand_stage == 1 && at.state == APP_STATE_MENU && rng.below(3) == 0) {
                    std::vector<const layout_check::Element *> tabs;
                    std::string now = shown_tab();
                    for (const char *label : {"You", "Quest", "Battle", "Arcade", "Build"})
                        if (label != now && (e = shown_button(label))) tabs.push_back(e);
                    if (!tabs.empty()) {
                        t = tap_on(t, *tabs[rng.below((int)tabs.size())], "errand counter: another tab");
                        errand_stage = 2;
                        send(t + rng.range(40, 80));
                        return true;
                    }
                }
                tapped_message = m->text;
                t = tap_message_at(t, *m, "errand counter: the message");
                r.taps["(a message)"]++;
                errand_done();
                send(t + rng.range(25, 40));
                return true;
            }
        case ERRAND_DAILY_SETTLING:
            if (errand_stage == 0) {
                if (at.state != APP_STATE_MENU || !(e = shown_button("Arcade"))) return false;
                t = tap_on(t, *e, "errand daily");
                errand_stage = 1;
                send(t + 90);
                return true;
            }
            if (errand_stage == 1) {
                if (at.state != APP_STATE_MENU) return false;
                // The day's card: its box's label on the card.
                const layout_check::Element *card = nullptr;
                for (const layout_check::Element *c : tappable())
                    if (c->kind == "text" && c->text.rfind("Daily ", 0) == 0) card = c;
                if (!card) return false;
                float cx = card->x + card->w / 2, cy = card->y + card->h / 2;
                // The column pulled down past its top, let go, and the card tapped as it springs
                // back (the pull of one length in the column's units: a point is 1/short side).
                float x = W / 2, y = H * 0.3f, side = std::min(W, H);
                float pull = (3 + 4 * rng.unit()) * side / (side >= 600 ? 28 : 20);
                touch(t, 0, 1, x, y);
                touch(t + 2, 0, 2, x, y + 24);
                y += 25;
                touch(t + 4, 0, 2, x, y);
                t += 4;
                for (int i = 1; i <= 8; i++) touch(t += 2, 0, 2, x, y + pull * i / 8);
                touch(t += 8, 0, 3, x, y + pull);
                t = tap(t + rng.range(15, 40), cx, cy);
                last_step = "errand daily: pull the column and tap the day's card";
                r.taps[card->text.substr(0, 40)]++;
                errand_stage = 2;
                settle(t + 110);
                return true;
            }
            if (at.state != APP_STATE_GAME) return false;
            if (errand_stage == 2) t = drag(t, W / 2, H * 0.6f, W / 2, H * 0.2f, 8, 14);
            else t = drag(t, W / 2, H * 0.4f, W / 2, H * 0.5f, 8, 14);
            last_step = errand_stage == 2 ? "errand daily: drag the detail up" : "errand daily: drag the detail down";
            if (++errand_stage > 3) errand_done();
            send(t + 60);
            return true;
        case ERRAND_PAINTER: return painter_errand(t, W, H);
        case ERRAND_INVENTORY: return inventory_errand(t, W, H);
        case ERRAND_REPAIR: return repair_errand(t, W, H);
        case ERRAND_NEW_GAME:
            // The Build tab, its message read, its column pushed up to New Game.
            if (at.state != APP_STATE_MENU) return false;
            if (errand_stage == 0) {
                if (!(e = shown_button("Build"))) return false;
                t = tap_on(t, *e, "errand new game: the Build tab");
                errand_stage = 1;
                send(t + 80);
                return true;
            }
            if ((e = message()) && hittable(*e)) {
                tapped_message = e->text;
                t = tap_on(t, *e, "errand new game: the message");
                r.taps["(a message)"]++;
                send(t + 40);
                return true;
            }
            if (errand_stage == 20) {
                // The new game's box, first on the Projects row under its heading, left of the
                // column's middle (the column as wide as the tab bar).
                const layout_check::Element *heading = nullptr, *you = shown_button("You"), *build = shown_button("Build");
                for (const layout_check::Element *c : tappable())
                    if (c->kind == "text" && c->text == "Continue building") heading = c;
                if (!heading || !you || !build) return false;
                float column = build->x + build->w - you->x, middle = you->x + column / 2;
                float x = middle - column * (0.17f + 0.06f * rng.unit());
                float y = heading->y + heading->h + 20 + 20 * rng.unit();
                t = tap(t, x, y);
                r.taps["(the new game's box)"]++;
                last_step = "errand new game: its box";
                errand_done();
                settle(t + 100);
                return true;
            }
            if ((e = shown_button("New Game"))) {
                t = tap_on(t, *e, "errand new game");
                errand_stage = 20;
                send(t + 120);
                return true;
            }
            if (++errand_stage > 8) return false;
            if (errand_stage < 8) t = drag(t, W / 2, H * 0.72f, W / 2, H * 0.05f, 8, 14);
            else t = drag(t, W / 2, H * 0.25f, W / 2, H * 0.25f + (std::min(W, H) >= 600 ? 250 : 200), 8, 14);
            last_step = "errand new game: drag the column";
            send(t + 60);
            return true;
        case ERRAND_CHEST:
            // The Quest tab opens on the current island, where the chest stands: tapped there.
            if (at.state != APP_STATE_MENU || at.msgbox) return false;
            if (errand_stage == 0) {
                if (!(e = shown_button("Quest"))) return false;
                t = tap_on(t, *e, "errand chest: the Quest tab");
                errand_stage = 1;
                send(t + 120);
                return true;
            }
            batch.push_back(std::to_string(t) + " 0 1 box " + CHEST_GAME);
            batch.push_back(std::to_string(t + 3) + " 0 3 box " + CHEST_GAME);
            r.taps["(the chest)"]++;
            last_step = "errand chest: tap the chest";
            errand_done();
            if (!send(t + 9)) chest_out_of_view();
            if (at.state == APP_STATE_CHEST) chest_shut = false;
            return true;
        case ERRAND_HIDE_UI:
            // Two taps on the You tab's empty space above its cards hide the interface and bring
            // the camera down to the progress card; a third rolls the credits through it.
            if (errand_stage == 0) {
                if (at.state != APP_STATE_MENU || at.msgbox || !(e = shown_button("You"))) return false;
                t = tap_on(t, *e, "errand hide: the You tab");
                errand_stage = 1;
                send(t + 90);
                return true;
            }
            if (errand_stage == 1) {
                if (at.state != APP_STATE_MENU || at.msgbox) return false;
                float x = W * (0.85f + 0.1f * rng.unit()), y = H * (0.18f + 0.04f * rng.unit());
                t = tap(tap(t, x, y) + 56, x, y);
                last_step = "errand hide: two taps above the cards";
                r.taps["(the You tab's empty space)"] += 2;
                errand_stage = 2;
                send(t + 90);
                return true;
            }
            if (at.state != APP_STATE_HIDE_UI) return false;
            t = tap(t, W * 0.9f, H * 0.2f);
            last_step = "errand hide: roll the credits";
            errand_done();
            send(t + rng.range(120, 300));
            return true;
        case ERRAND_RENAME:
            // The title on an own game's card tapped, a few letters typed after it and OK.
            if (errand_stage == 0) {
                if (at.state != APP_STATE_GAME || at.msgbox) return false;
                std::map<std::string, std::string> titles = saved_titles(docs);
                for (const layout_check::Element *c : tappable())
                    for (const auto &title : titles)
                        if (c->kind == "text" && !c->world && !c->fixed && c->text == title.second) e = c;
                if (!e) return false;
                t = tap_on(t, *e, "errand rename: the title");
                errand_stage = 1;
                send(t + 60);
                return true;
            }
            if (at.state != APP_STATE_RENAME_GAME) return false;
            {
                std::vector<const layout_check::Element *> keys;
                for (const layout_check::Element *c : tappable()) {
                    if (c->kind == "text" && c->text.size() == 1 && isalnum((unsigned char)c->text[0])) keys.push_back(c);
                    if (c->kind == "text" && c->text == "OK") e = c;
                }
                if (keys.empty() || !e) return false;
                std::string typed;
                for (int n = rename_rng.range(1, 3); n > 0; n--) {
                    const layout_check::Element *k = keys[rename_rng.below((int)keys.size())];
                    t = tap(t, k->x + k->w / 2, k->y + k->h / 2) + 4;
                    typed += k->text;
                }
                t = tap_on(t, *e, "errand rename: '" + typed + "' typed, then");
                errand_done();
                send(t + rename_rng.range(10, 40));
                return true;
            }
        case ERRAND_ACCOUNT: return account_errand(t, W, H);
        case ERRAND_LIKE:
            // Like tapped once or twice on a detail.
            if (at.state != APP_STATE_GAME || at.msgbox || !(e = like_button())) return false;
            t = tap_on(t, *e, "errand like");
            if (++errand_stage >= 2 || like_rng.below(2)) errand_done();
            send(t + like_rng.range(20, 50));
            return true;
        case ERRAND_YOU_FLING:
            // The You tab's card tapped once, the Battle tab and back, and, while the You tab still
            // slides in, a fling towards the side that has no tab; then its pages scrolled.
            if (at.state != APP_STATE_MENU || at.msgbox) return false;
            if (errand_stage == 0 || errand_stage == 2) {
                if (!(e = shown_button(errand_stage == 0 ? "You" : "Battle"))) return false;
                t = tap_on(t, *e, "errand fling: a tab");
                errand_stage++;
                send(t + 90);
                return true;
            }
            if (errand_stage == 1) {
                t = tap(t, W * 0.5f, H * 0.12f);
                last_step = "errand fling: the card once";
                errand_stage = 2;
                send(t + 60);
                return true;
            }
            if (errand_stage == 3) {
                if (!(e = shown_button("You"))) return false;
                t = tap_on(t, *e, "errand fling: back to the You tab") + rng.range(15, 35);
                float y = H * (0.2f + 0.1f * rng.unit()), x = W * 0.8f;
                touch(t, 0, 1, x, y);
                for (int k = 1; k <= 4; k++) touch(t + 2 * k, 0, 2, x + W * 0.14f * k, y);
                touch(t + 8, 0, 3, x + W * 0.56f, y);
                last_step = "errand fling: back to the You tab and a fling as it slides in";
                errand_stage = 4;
                send(t + 90);
                return true;
            }
            {
                layout_check::Dump before = dump;
                t = drag(t, W / 2, H * 0.78f, W / 2, H * 0.47f, 8, 30);
                last_step = "errand fling: the pages scrolled";
                errand_done();
                if (send(t + 60)) check_scrolled_as_one(before);
            }
            return true;
        case ERRAND_EDIT:
            // A game of the player's own: a level made where it has none, then its Edit.
            if (at.state != APP_STATE_GAME || at.msgbox) return false;
            if ((e = shown_button("Edit"))) {
                t = tap_on(t, *e, "errand edit");
                errand_done();
                settle(t + 120);
                return true;
            }
            if (errand_stage > 0 || !(e = shown_button("New Level"))) return false;
            t = tap_on(t, *e, "errand edit: a level");
            errand_stage = 1;
            send(t + 150);
            return true;
        default: return false;
        }
    }

    // The map opened elsewhere than the current island (scrolled away before, a narrow screen):
    // the game stops at the chest's tap, the box not in the window. The start's replay ends before
    // the tap, and the game starts again on what it saved.
    void chest_out_of_view() {
        if (!box_out_of_view(CHEST_GAME)) return;
        r.errands["the chest out of view"]++;
        chest_shut = false;
    }
    // The game stopped at a tap on the box of `game`, not in the window: as for the chest. True
    // where that was the fault.
    bool box_out_of_view(const std::string &game) {
        if (!r.fault || r.reason.find("no box " + game + " in the window") == std::string::npos) return false;
        r.fault = false;
        r.reason.clear();
        while (!run_lines.empty() && run_lines.back().find(" box ") == std::string::npos) run_lines.pop_back();
        while (!run_lines.empty() && run_lines.back().find(" box ") != std::string::npos) run_lines.pop_back();
        std::string text;
        for (const std::string &l : run_lines) text += l + "\n";
        util_write_file(replays.back().path.c_str(), text.data(), text.size());
        check_documents();
        check_holding();
        if (!r.fault) start();
        return true;
    }

    // A finger held down mid-stroke or mid-drag, lifted where it is.
    void lift_held(int t) {
        if (!finger_held) return;
        touch(t, 0, 3, hold_at[0], hold_at[1]);
        finger_held = false;
    }
    // A press and a short move that stays down as the step ends: the screen is looked at while the
    // finger paints or drags.
    int press_and_hold(int t, float x0, float y0, float x1, float y1) {
        touch(t, 0, 1, x0, y0);
        for (int i = 1; i <= 6; i++) touch(t + 2 * i, 0, 2, x0 + (x1 - x0) * i / 6, y0 + (y1 - y0) * i / 6);
        finger_held = true;
        hold_at[0] = x1, hold_at[1] = y1;
        return t + 14;
    }

    // A block from the bar dropped into the level, opened in the painter (an own copy made of a
    // stock block first), a few colours, tools and strokes on it, then back to the level.
    bool painter_errand(int t, float W, float H) {
        const layout_check::Element *e = nullptr;
        if (errand_stage == 0) {
            const layout_check::Element *slots = bar_slots();
            if (at.state != APP_STATE_EDITOR_IDLE || !slots) return false;
            float x = slots->x + slots->w * (0.1f + 0.8f * rng.unit()), y = slots->y + slots->h * 0.35f;
            dropped[0] = W * (0.35f + 0.3f * rng.unit()), dropped[1] = slots->y * (0.4f + 0.3f * rng.unit());
            t = drag(t, x, y, dropped[0], dropped[1], 8, 10);
            last_step = "errand painter: a block from the bar into the level";
            errand_stage = 1;
            send(t + 40);
            return true;
        }
        if (errand_stage == 1) {
            // The painter's item, where the picked block has one; else another slot's block.
            if (at.state != APP_STATE_EDITOR_IDLE) return false;
            if (!(e = shown_icon(551))) {
                if (++errand_count >= 3) return false;
                errand_stage = 0;
                return painter_errand(t, W, H);
            }
            t = tap_on(t, *e, "errand painter");
            errand_stage = 2;
            send(t + 30);
            return true;
        }
        if (errand_stage == 2 && at.state != APP_STATE_BLOCK_IDLE) {
            // A stock block asks first whether to make a block of the player's own like it.
            e = nullptr;
            for (const layout_check::Element *c : tappable())
                if (c->kind == "text" && c->text == "OK") e = c;
            if (at.state != APP_STATE_EDITOR_IDLE || !e) return false;
            t = tap_on(t, *e, "errand painter: make one like it");
            errand_stage = 3, errand_count = 0;
            send(t + 60);
            return true;
        }
        if (errand_stage < 3) errand_stage = 3, errand_count = 0;
        if (errand_stage == 4) {
            // The stroke goes on a little and the finger lifts.
            float x = hold_at[0] + (rng.unit() - 0.5f) * 30, y = hold_at[1] + (rng.unit() - 0.5f) * 30;
            touch(t, 0, 2, x, y);
            hold_at[0] = x, hold_at[1] = y;
            lift_held(t + 4);
            last_step = "errand painter: the stroke ends";
            errand_stage = 3;
            send(t + 20);
            return true;
        }
        if (at.state != APP_STATE_BLOCK_IDLE) return false;
        if (errand_count >= 4) {
            batch.push_back(std::to_string(t) + " 0 5 0 0");
            last_step = "errand painter: back to the level";
            errand_done();
            settle(t + 40);
            return true;
        }
        errand_count++;
        const layout_check::Element *undo = shown_icon(556);
        // Undo on the palette, once or again and again (back past the painter's own copy of the
        // block, where the painter has nothing left to paint), or redo after it.
        if (undo && errand_count >= 2 && aside_rng.below(3) == 0) {
            const layout_check::Element *redo = shown_icon(557);
            bool again = redo && aside_rng.below(3) == 0;
            int n = again ? 1 : aside_rng.range(1, 4);
            const layout_check::Element *key = again ? redo : undo;
            for (int i = 0; i < n; i++) t = tap(t, key->x + key->w / 2, key->y + key->h / 2) + 6;
            r.taps[again ? "(the painter's redo)" : "(the painter's undo)"] += n;
            last_step = "errand painter: " + std::string(again ? "redo" : "undo") + " x" + std::to_string(n);
            send(t + 20);
            return true;
        }
        int kind = rng.below(4);
        // The palette's colours and tools lie above the undo row.
        std::vector<const layout_check::Element *> colours, tools;
        for (const layout_check::Element *c : tappable()) {
            if (undo && c->kind == "icon" && c->text >= "icon 551" && c->text <= "icon 555" && c->y < undo->y)
                tools.push_back(c);
        }
        for (const layout_check::Element &c : dump.elements)
            if (c.kind == "panel" && c.opaque && undo && c.y + c.h < undo->y - 20 && c.w < W / 6 && hittable(c))
                colours.push_back(&c);
        if (kind == 0 && !colours.empty()) {
            e = colours[rng.below((int)colours.size())];
            t = tap(t, e->x + e->w / 2, e->y + e->h / 2);
            last_step = "errand painter: a colour";
        } else if (kind == 1 && !tools.empty()) {
            t = tap_on(t, *tools[rng.below((int)tools.size())], "errand painter: a tool");
        } else {
            // A stroke from about where the block was dropped (it stands on the ground there).
            float x = dropped[0] + (rng.unit() - 0.5f) * 16, y = dropped[1] - 4 - rng.unit() * 14;
            float a = rng.unit() * 6.2832f;
            t = press_and_hold(t, x, y, x + 28 * cosf(a), y + 28 * sinf(a));
            last_step = "errand painter: a stroke, the finger still down";
            errand_stage = 4;
        }
        send(t + 10);
        return true;
    }

    // The inventory opened at the bar's end, a category, its list dragged with the finger still
    // down, a block of it into the bar, and the inventory closed.
    bool inventory_errand(int t, float W, float H) {
        (void)W;
        const layout_check::Element *e = nullptr;
        if (errand_stage == 0) {
            if (at.state != APP_STATE_EDITOR_IDLE || !(e = bar_end())) return false;
            t = tap_on(t, *e, "errand inventory: the bar's end");
            errand_stage = 1;
            send(t + 60);
            return true;
        }
        if (errand_stage == 5) {
            lift_held(t);
            last_step = "errand inventory: the drag let go";
            errand_stage = 2;
            send(t + 30);
            return true;
        }
        if (at.state != APP_STATE_INVENTORY) return false;
        // The tiles' names between the title at the top and the bar.
        const layout_check::Element *end = bar_end();
        std::vector<const layout_check::Element *> names;
        float top = H * 0.12f;
        for (const layout_check::Element *c : tappable())
            if (c->kind == "text" && !c->fixed && c->y > top && (!end || c->y + c->h < end->y)) names.push_back(c);
        if (errand_stage == 1 || errand_stage == 2) {
            if (errand_stage == 2 && rng.below(2) == 0) {
                float x = W / 2, y = H * 0.6f;
                t = press_and_hold(t, x, y, x, y - H * (0.1f + 0.2f * rng.unit()));
                last_step = "errand inventory: drag the list, the finger still down";
                errand_stage = 5;
                send(t + 6);
                return true;
            }
            if (names.empty()) return false;
            t = tap_on(t, *names[rng.below((int)names.size())],
                       errand_stage == 1 ? "errand inventory: a category" : "errand inventory: a block");
            errand_stage++;
            send(t + 50);
            return true;
        }
        // Closed at the bar's end.
        if (!end) return false;
        t = tap_on(t, *end, "errand inventory: closed");
        errand_done();
        settle(t + 50);
        return true;
    }

    // The bridge to the next world: the Quest map dragged to its card, Repair! tapped where the
    // stars are enough, then the price beside Now! (gems for the rest of the wait): the game
    // waits for the payment.
    bool repair_errand(int t, float W, float H) {
        const layout_check::Element *e = nullptr;
        if (at.state != APP_STATE_MENU || at.msgbox) return false;
        if ((e = repair_button())) {
            bool price = e->text != "Repair!";
            t = tap_on(t, *e, price ? "errand repair: the price" : "errand repair");
            if (price) {
                errand_done();
                // The wait is looked at as it runs, and its answer after it.
                paid_repair = true;
                send(t);
            } else {
                send(t + 40);
            }
            return true;
        }
        if (errand_stage == 0) {
            if (!(e = shown_button("Quest"))) return false;
            t = tap_on(t, *e, "errand repair: the Quest tab");
            errand_stage = 1;
            send(t + 90);
            return true;
        }
        // Down the map from the current island to the bridge ahead.
        if (++errand_stage > 4) return false;
        t = drag(t, W / 2, H * 0.25f, W / 2, H * 0.7f, 4, 32);
        last_step = "errand repair: drag the map to the bridge";
        send(t + 60);
        return true;
    }

    // Another account on the You tab's Profile: signed out (its question answered yes), signed in
    // to an e-mail account the store holds, a new one made of the account signed in, or that one
    // deleted; now and then a nickname claimed first. Then a game opened (the one voted on last,
    // where its box stands on the Quest map, else one about the map's middle) and a vote cast, so
    // that what the account before gave shows where it must not. Every account the walk makes
    // has the one password.
    std::string account_action, account_email;  // the change asked ("" none yet), and the e-mail its page gets
    bool account_nicked = false;                // a nickname was claimed on this errand
    std::string voted_game;                     // the game of the last vote tapped, as "FOLDER/ID"
    bool voted_since_change = false;            // and it was cast since the account last changed
    int accounts_made = 0;
    std::string cloud_path() const { return docs + "/cloud.sqlite"; }
    // The account the saved sign-in opens, "" where none is saved.
    std::string signed_in_uid() const {
        return journey::account_of(cloud_path(), journey::read_text(docs + "/cloud_session"));
    }
    bool account_errand(int t, float W, float H) {
        const char *const PASSWORD = "secret12";
        const layout_check::Element *e = nullptr;
        auto read_message = [&](const char *why) {
            const layout_check::Element *m = message();
            if (!m || !hittable(*m)) return false;
            tapped_message = m->text;
            t = tap_on(t, *m, why);
            r.taps["(a message)"]++;
            send(t + 40);
            return true;
        };
        switch (errand_stage) {
        case 0:
            if (at.state != APP_STATE_MENU || at.msgbox) return false;
            errand_stage = 1;
            if (shown_tab() == "You") return account_errand(t, W, H);
            if (!(e = shown_button("You"))) return false;
            t = tap_on(t, *e, "errand account: the You tab");
            send(t + 90);
            return true;
        case 1: {
            // The Profile's buttons, sought up and down the column.
            if (at.state != APP_STATE_MENU) return false;
            if (read_message("errand account: the message")) return true;
            const layout_check::Element *out = shown_button("Sign Out"), *del = shown_button("Delete User"),
                                        *in = shown_button("Sign In"), *create = shown_button("Create User");
            if (!out && !in && !create) {
                if (++errand_count > 8) return false;
                bool up = errand_count <= 5;
                t = drag(t, W / 2, H * (up ? 0.6f : 0.25f), W / 2, H * (up ? 0.25f : 0.6f), 8, 14);
                last_step = "errand account: drag the column to the Profile";
                send(t + 60);
                return true;
            }
            const layout_check::Element *set = shown_button("Set Your Nickname"),
                                        *field = set ? shown_button(nickname_field(dump)) : nullptr;
            if (!account_nicked && field && !field->inert && !set->inert && account_rng.below(3) == 0) {
                t = tap_on(t, *field, "errand account: the nickname's field");
                errand_stage = 10;
                send(t + 40);
                return true;
            }
            std::vector<std::string> emails = store_emails(cloud_path());
            std::string uid = signed_in_uid();
            std::vector<std::string> mine = uid.empty() ? std::vector<std::string>() : store_emails(cloud_path(), uid);
            account_email.clear();
            if (out) {
                bool remove = del && !mine.empty() && account_rng.below(3) == 0;
                account_action = remove ? "delete" : "sign out";
                account_email = remove ? mine[0] : "";
                e = remove ? del : out;
            } else {
                // A new account keeps the account signed in (it takes the e-mail): a sign-in to
                // another changes it more often.
                bool known = in && !emails.empty() && (!create || account_rng.below(3) != 0);
                if (!known && !create) return false;
                account_action = known ? "sign in" : "create";
                if (known) account_email = emails[account_rng.below((int)emails.size())];
                while (!known && (account_email.empty() ||
                                  std::find(emails.begin(), emails.end(), account_email) != emails.end()))
                    account_email = "walker" + std::to_string(o.seed) + "-" + std::to_string(++accounts_made) + "@example.com";
                e = known ? in : create;
            }
            // A button by the bars may lie under them: the column brings it to the middle first.
            float middle = e->y + e->h / 2;
            if (middle < H * 0.2f || middle > H * 0.75f) {
                if (++errand_count > 8) return false;
                t = drag(t, W / 2, middle, W / 2, H / 2, 8, 14);
                last_step = "errand account: drag '" + e->text + "' to the middle";
                send(t + 60);
                return true;
            }
            r.errands["another account: " + account_action]++;
            t = tap_on(t, *e, "errand account: " + account_action);
            errand_stage = 2, errand_count = 0;
            send(t + 40);
            return true;
        }
        case 2: {
            // The account's page answered as its script would post it.
            std::string page = account_action == "sign out" ? "messagebox.html"
                               : account_action == "sign in" ? "sign_in.html"
                               : account_action == "create"  ? "create_user.html"
                                                             : "confirm_deletion.html";
            if (at.page != page) {
                if (at.page != "-" || at.msgbox || ++errand_count > 3) return false;
                last_step = "errand account: the page comes";
                send(t + 20);
                return true;
            }
            std::string message = account_action == "sign out" ? "webview|ok"
                                  : (account_action == "sign in" ? "attempt_signin|"
                                     : account_action == "create" ? "create_user|"
                                                                  : "attempt_deletion|") +
                                        account_email + "|" + PASSWORD;
            std::string what = page + " " + message.substr(0, message.find('|', message.find('|') + 1));
            batch.push_back(std::to_string(t) + " page " + message);
            last_step = "errand account: page " + what;
            r.pages[what]++;
            errand_stage = 3, errand_count = 0;
            if (send(t + 60)) check_account_page_goes(page, message);
            return true;
        }
        case 3: {
            // The change comes through (a new account follows a sign-out or a deletion), and the
            // Profile is looked at after it.
            bool connecting = false;
            for (const layout_check::Element &c : dump.elements) connecting |= c.text == "Connecting..." && layout_check::shown(dump, c);
            if (at.page != "-") return false;
            if (at.state == APP_STATE_SIGN_IN_WAIT || at.state == APP_STATE_SIGN_OUT_WAIT || (at.state == APP_STATE_MENU && connecting)) {
                if (++errand_count > 10) return false;
                last_step = "errand account: the account changes";
                send(t + 20);
                return true;
            }
            if (at.state != APP_STATE_MENU) return false;
            if (read_message("errand account: the message after the change")) return true;
            r.errands["another account: " + account_action + " done"]++;
            voted_since_change = false;
            errand_stage = 4;
            last_step = "errand account: the Profile after the change";
            send(t + 60);
            return true;
        }
        case 4:
            if (at.state != APP_STATE_MENU || at.msgbox || !(e = shown_button("Quest"))) return false;
            t = tap_on(t, *e, "errand account: the Quest tab");
            errand_stage = 5, errand_count = 0;
            send(t + 120);
            return true;
        case 5: {
            // A game's detail: the box of the game voted on last, else one about the map's middle.
            if (at.state == APP_STATE_GAME) {
                errand_stage = 6;
                return account_errand(t, W, H);
            }
            if (at.state != APP_STATE_MENU || ++errand_count > 3) return false;
            if (read_message("errand account: the message over the map")) return true;
            std::string box = voted_game.rfind("games/", 0) == 0 ? voted_game.substr(6) : "";
            if (!box.empty() && errand_count == 1) {
                batch.push_back(std::to_string(t) + " 0 1 box " + box);
                batch.push_back(std::to_string(t + 3) + " 0 3 box " + box);
                r.taps["(a game's box)"]++;
                last_step = "errand account: the box of " + box + ", voted on before";
                if (!send(t + 9)) box_out_of_view(box);
                else settle(at.tick + 100);
                return true;
            }
            t = tap(t, W * (0.3f + 0.4f * account_rng.unit()), H * (0.2f + 0.4f * account_rng.unit()));
            last_step = "errand account: a box about the map's middle";
            settle(t + 110);
            return true;
        }
        case 6: {
            // The vote: Like, or now and then Dislike where it is offered.
            if (at.state != APP_STATE_GAME || at.msgbox) return false;
            const layout_check::Element *like = like_button(), *dislike = shown_button("Dislike");
            if (dislike && dislike->inert) dislike = nullptr;
            if (!(e = dislike && (!like || account_rng.below(3) == 0) ? dislike : like)) return false;
            t = tap_on(t, *e, "errand account: the vote");
            errand_done();
            send(t + 40);
            return true;
        }
        case 10: {
            // A nickname typed on the keyboard, and its OK.
            if (at.state != APP_STATE_NICKNAME_EDIT) return false;
            std::vector<const layout_check::Element *> keys;
            for (const layout_check::Element *c : tappable()) {
                if (c->kind == "text" && c->text.size() == 1 && isalpha((unsigned char)c->text[0])) keys.push_back(c);
                if ((c->kind == "text" || c->kind == "button") && c->text == "OK") e = c;
            }
            if (keys.empty() || !e) return false;
            std::string typed;
            for (int n = account_rng.range(3, 6); n > 0; n--) {
                const layout_check::Element *k = keys[account_rng.below((int)keys.size())];
                t = tap(t, k->x + k->w / 2, k->y + k->h / 2) + 4;
                typed += k->text;
            }
            r.taps["(a key)"] += (int)typed.size();
            t = tap_on(t, *e, "errand account: '" + typed + "' typed, then");
            errand_stage = 11, errand_count = 0;
            send(t + 40);
            return true;
        }
        case 11:
            // The name claimed, Set Your Nickname sought where the keyboard left the column.
            if (at.state != APP_STATE_MENU) return false;
            if (!(e = shown_button("Set Your Nickname"))) {
                if (++errand_count > 4) return false;
                bool up = errand_count <= 2;
                t = drag(t, W / 2, H * (up ? 0.6f : 0.3f), W / 2, H * (up ? 0.3f : 0.6f), 8, 14);
                last_step = "errand account: drag the column to Set Your Nickname";
                send(t + 60);
                return true;
            }
            if (e->inert) return false;
            t = tap_on(t, *e, "errand account: claim the nickname");
            account_nicked = true;
            errand_stage = 1, errand_count = 0;
            send(t + 60);
            return true;
        default: return false;
        }
    }

    // The level's own winning touches from where it stands now, or false when it has none (or has
    // gone too far to follow them).
    bool begin_plan() {
        auto found = winning_plans().find(at.game);
        if (found == winning_plans().end() || at.level < 0 || at.level >= found->second.level_count) return false;
        if (at.play_ticks > DESIGN_FINGER_TICK + 3) return false;
        const LevelPlan &p = found->second.levels[at.level];
        float W = dump.w > 0 ? dump.w : (float)size.w, H = dump.h > 0 ? dump.h : (float)size.h;
        plan = winning_touches(p, W, H);
        int base = at.tick - at.play_ticks;
        for (ReplayEvent &e : plan) e.tick = std::max(base + e.tick, at.tick);
        // Played on until the level's own time is up.
        ReplayEvent last{};
        last.tick = base + design_tick_limit(p) + 60;
        last.state = 0;
        plan.push_back(last);
        plan_next = 0;
        r.wins_tried++;
        return true;
    }

    // The next second of the winning touches; the level's end (or anything else that stops the
    // level) ends the plan.
    void play_to_win() {
        int end = at.tick + 60;
        while (plan_next < plan.size() && plan[plan_next].tick < end) {
            const ReplayEvent &e = plan[plan_next++];
            if (!e.state) continue;
            touch(std::max(e.tick, at.tick), e.slot, e.state, e.x, e.y);
            finger_down = e.state != 3;
            finger[0] = e.x, finger[1] = e.y;
        }
        last_step = "play to win";
        r.played++;
        if (!send(end)) return;
        if (!in_game() || plan_next >= plan.size()) end_plan();
    }
    void end_plan() {
        if (end_coming()) {
            r.plan_ends++;
            won_end_ahead = true;
        }
        // A finger the plan left down lifts where it is.
        if (finger_down) touch(at.tick, 0, 3, finger[0], finger[1]);
        finger_down = false;
        plan.clear();
        plan_next = 0;
    }

    // The HTML page shown, answered as its script would post: its form filled in, its buttons,
    // or closed.
    void answer_page() {
        std::string page = at.page, message;
        int roll = rng.below(10);
        if (page == "sign_in.html")
            message = roll < 4 ? "attempt_signin|walker@example.com|secret12"
                      : roll < 5 ? "forgot_password|walker@example.com"
                      : roll < 6 ? "attempt_signin|not an address|x"
                                 : "webview|close";
        else if (page == "create_user.html")
            message = roll < 5 ? "create_user|walker" + std::to_string(rng.below(1000)) + "@example.com|secret12"
                               : "webview|close";
        else if (page == "confirm_deletion.html")
            message = roll < 2 ? "attempt_deletion|walker@example.com|secret12" : "webview|cancel";
        else if (page == "block_settings.html") {
            static const char *const ANSWERS[] = {"prefab_collider|box", "prefab_collider|sphere", "prefab_collider|none",
                                                  "prefab_type|normal", "prefab_type|physics"};
            message = roll < 6 ? ANSWERS[rng.below(5)] : "webview|close";
        } else if (page == "messagebox.html" || page == "game_moderation.html")
            message = roll < 4 ? "webview|ok" : roll < 8 ? "webview|cancel" : "webview|close";
        else
            message = "webview|close";  // a hint's web address stays unopened
        batch.push_back(std::to_string(at.tick) + " page " + message);
        last_step = "page " + page + " " + message.substr(0, message.find('|', message.find('|') + 1));
        r.pages[page + " " + message.substr(0, message.find('|', message.find('|') + 1))]++;
        if (!send(at.tick + rng.range(30, 90))) return;
        // The page's way back: closed, it is gone.
        if (message == "webview|close" && at.page == page) fail("the page " + page + " stays after it was closed");
        check_account_page_goes(page, message);
    }

    // A few keys of the on-screen keyboard (its letters are texts of one character), then now
    // and then its OK.
    void type_keys(int t) {
        // Now and then the computer's keyboard types instead: a word, half the time with a
        // character the field cannot take, whose note then shows above the keys.
        if (typing_rng.below(100) < o.typed_percent && game_knows("tick type TEXT")) {
            static const char *const WORDS[] = {"Ann", "Blue Sky", "Lee7", "zap"};
            static const char *const REFUSED[] = {"\xc3\xa9", "_", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "-"};
            std::string typed = WORDS[typing_rng.below(4)];
            if (typing_rng.below(2)) typed.insert(typing_rng.below((int)typed.size() + 1), REFUSED[typing_rng.below(5)]);
            batch.push_back(std::to_string(t) + " type " + typed);
            last_step = "type '" + typed + "' on the computer's keyboard";
            r.taps["(typed on the computer's keyboard)"]++;
            send(t + typing_rng.range(10, 40));
            return;
        }
        std::vector<const layout_check::Element *> keys, done;
        for (const layout_check::Element *e : tappable()) {
            if (e->kind == "text" && e->text.size() == 1) keys.push_back(e);
            if (e->kind == "button" && (e->text == "OK" || e->text == "Done")) done.push_back(e);
        }
        int n = rng.range(1, 8);
        std::string typed;
        for (int i = 0; i < n && !keys.empty(); i++) {
            const layout_check::Element *k = keys[rng.below((int)keys.size())];
            t = tap(t, k->x + k->w / 2, k->y + k->h / 2) + 4;
            typed += k->text;
        }
        if (!done.empty() && rng.below(3) == 0) {
            const layout_check::Element *k = done[rng.below((int)done.size())];
            t = tap(t, k->x + k->w / 2, k->y + k->h / 2);
            typed += " + " + k->text;
            r.taps[k->text]++;
        }
        r.taps["(a key)"] += (int)typed.size();
        last_step = "type '" + typed + "'";
        send(t + rng.range(10, 40));
    }

    // In the editor: a block dragged from the bar into the level, a tap placing or picking one, a
    // drag moving what is picked, a turn of the camera, the bar's end (the inventory), a double
    // tap or a long press on a block.
    void build(int t, float W, float H) {
        int kind = rng.below(7);
        if (kind == 0) {
            float x = W * (0.1f + 0.8f * rng.unit());
            t = drag(t, x, H - 20 - rng.unit() * 40, W * (0.3f + 0.4f * rng.unit()), H * (0.3f + 0.3f * rng.unit()),
                     rng.range(4, 10), rng.range(0, 20));
            last_step = "build: a block from the bar";
        } else if (kind == 1) {
            t = tap(t, W * (0.2f + 0.6f * rng.unit()), H * (0.2f + 0.5f * rng.unit()));
            last_step = "build: tap in the level";
        } else if (kind == 2) {
            float x = W * (0.3f + 0.4f * rng.unit()), y = H * (0.3f + 0.4f * rng.unit());
            t = drag(t, x, y, x + (rng.unit() - 0.5f) * W * 0.4f, y + (rng.unit() - 0.5f) * H * 0.4f, 8, 10);
            last_step = "build: drag in the level";
        } else if (kind == 4) {
            // The bar's end, beside its slots, opens the inventory (and closes it again).
            t = tap(t, W - 12 - 20 * rng.unit(), H - 18 - 20 * rng.unit());
            last_step = "build: the bar's end";
        } else if (kind == 5) {
            float x = W * (0.2f + 0.6f * rng.unit()), y = H * (0.2f + 0.5f * rng.unit());
            t = tap(tap(t, x, y) + rng.range(2, 8), x, y);
            last_step = "build: double tap in the level";
        } else if (kind == 6) {
            float x = W * (0.2f + 0.6f * rng.unit()), y = H * (0.2f + 0.5f * rng.unit());
            t = drag(t, x, y, x, y, 1, rng.range(40, 120));
            last_step = "build: long press in the level";
        } else {
            // Two fingers turn and zoom.
            float cx = W / 2, cy = H / 2, d0 = W * 0.2f, d1 = W * (0.1f + 0.3f * rng.unit());
            touch(t, 0, 1, cx - d0 / 2, cy);
            touch(t, 1, 1, cx + d0 / 2, cy);
            for (int i = 1; i <= 6; i++) {
                float d = d0 + (d1 - d0) * i / 6;
                touch(t + 2 * i, 0, 2, cx - d / 2, cy + i * 3);
                touch(t + 2 * i, 1, 2, cx + d / 2, cy + i * 3);
            }
            touch(t + 14, 0, 3, cx - d1 / 2, cy + 18);
            touch(t + 14, 1, 3, cx + d1 / 2, cy + 18);
            t += 15;
            last_step = "build: pinch";
        }
        send(t + rng.range(10, 60));
    }

    void restart() {
        int status = end_game(false);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fail("the game did not close cleanly (" + describe_status(status) + ")" + stderr_tail());
            return;
        }
        check_documents();
        check_holding();
        if (r.fault) return;
        play_steps = 0;
        start();
    }

    // The documents folder loads: the progress database parses and the cloud store opens.
    void check_documents() {
        auto begun = std::chrono::steady_clock::now();
        load_documents();
        r.documents_seconds += seconds_since(begun);
    }
    void load_documents() {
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

    // After a start has ended: what it saved holds no less than before it (a game may go only
    // when the question whether to remove one was answered).
    void check_holding() {
        if (r.fault) return;
        Holding now = holding_of(docs);
        if (held.read && !now.read) {
            fail("the saved progress no longer reads");
            return;
        }
        std::string lost;
        auto less = [&](const char *what, int before, int after) {
            if (after < before) lost += std::string(" ") + what + " " + std::to_string(before) + " -> " + std::to_string(after);
        };
        less("stars", held.stars, now.stars);
        less("crowns", held.crowns, now.crowns);
        less("unlocked world", held.world, now.world);
        less("challenges done", held.done, now.done);
        if (!removed) less("own games", held.created, now.created);
        if (!lost.empty()) fail("the saved progress holds less than before the start:" + lost);
        held = now;
    }

    void check() {
        if (r.fault) return;
        if (at.finite != "finite") {
            fail("not finite: " + at.finite);
            return;
        }
        // A level played to win is looked at again once it ends.
        if (!plan.empty()) {
            check_documents();
            return;
        }
        check_layout();
        if (r.fault) return;
        check_message();
        if (r.fault) return;
        check_plates_on_cards();
        if (r.fault) return;
        check_tap_answered();
        if (r.fault) return;
        check_tab_message();
        if (r.fault) return;
        check_bars_left_behind();
        if (r.fault) return;
        check_shown_state();
        if (r.fault) return;
        check_main_action();
        if (r.fault) return;
        check_chest();
        check_repair_wait();
        if (r.fault) return;
        check_page_waited();
        if (r.fault) return;
        check_documents();
        if (r.fault) return;
        check_tap_where_nothing_shows();
        if (r.fault) return;
        // A drag on the detail holds until the detail is left for more than a question over it.
        bool over_detail = at.state == APP_STATE_GAME || at.state == APP_STATE_GAME_TOUCH ||
                           at.state == APP_STATE_GAME_DRAG || dialog_state();
        if (!over_detail) detail_dragged = false;
        else if (last_step.find("drag") != std::string::npos) detail_dragged = true;
        else if (at.state == APP_STATE_GAME && action_shown("detail")) detail_dragged = false;
        entered = at.state;
    }

    // Steps on ten ticks at a time while `still` holds, at most `looks` times; false when the game
    // stopped answering.
    template <class Still> bool look_while(int looks, Still still) {
        for (int i = 0; i < looks && still(); i++)
            if (!send(at.tick + 10)) return false;
        return true;
    }

    // A chest opened gives its stars and says so as its lid comes up.
    void check_chest() {
        if (at.state != APP_STATE_CHEST) return;
        if (!look_while(8, [&] { return at.state == APP_STATE_CHEST; })) return;
        if (at.state == APP_STATE_CHEST) {
            fail("the chest stays open");
            return;
        }
        // Its message pops in.
        auto told = [&] {
            const layout_check::Element *m = message();
            return m && m->text.find("chest") != std::string::npos;
        };
        if (look_while(3, [&] { return !told(); }) && !told()) fail("the chest opened says nothing of its stars");
    }
    // The wait for a repair's payment ends (paid, refused or out of reach), and a bridge still
    // under repair says why.
    void check_repair_wait() {
        if (!paid_repair) return;
        paid_repair = false;
        if (!look_while(40, [&] { return at.state == APP_STATE_REPAIR_WAIT; })) return;
        if (at.state == APP_STATE_REPAIR_WAIT) {
            fail("the repair's payment is waited for over 6 seconds");
            return;
        }
        auto unanswered = [&] {
            const layout_check::Element *price = repair_button();
            return at.state == APP_STATE_MENU && !at.msgbox && price && price->text != "Repair!";
        };
        if (look_while(6, unanswered) && unanswered())
            fail("the repair's payment ended without a word and the bridge is still under repair");
    }
    bool paid_repair = false;  // the price of a repair was tapped this step

    // A screen that waits on a page waits only while the page is shown, where left waiting it
    // takes no tap and no back key for good. The hint page, the moderator's question and the
    // review form wait on their page alone; the sign-in and the sign-out, their page gone, wait
    // no longer than the cloud's deadline for what the page asked.
    void check_page_waited() {
        bool page_only = at.state == APP_STATE_HINT_PAGE || at.state == APP_STATE_MODERATOR_DISCLAIMER ||
                         at.state == APP_STATE_MODERATION_CONFIRM;
        bool account = at.state == APP_STATE_SIGN_IN_WAIT || at.state == APP_STATE_SIGN_OUT_WAIT;
        if (at.page != "-" || !(page_only || account)) {
            pageless_since = -1;
            return;
        }
        if (pageless_since < 0) pageless_since = at.tick;
        if (page_only || at.tick - pageless_since > ACCOUNT_WAIT_TICKS + 60)
            fail("the game waits in " + state_name(at.state) + " on a page that is gone");
    }
    int pageless_since = -1;  // the tick the account wait was first seen without its page

    // The intro, the camera's flight into the menu: on each of its frames looked at, nothing lies
    // over the cards it flies to (edges and small letters pass: the frames move).
    void check_intro() {
        for (int i = 0; i < 12 && at.state == APP_STATE_INTRO && !r.fault; i++) {
            r.intro_frames++;
            std::vector<std::string> faults;
            for (const std::string &f : layout_check::check(dump))
                if (place_fault(f) && !known(f)) faults.push_back(f);
            if (!faults.empty()) {
                last_step = "the intro";
                fail("layout check on the intro:\n" + layout_check::join(faults));
                return;
            }
            if (!send(at.tick + rng.range(4, 12))) return;
        }
    }

    std::string still_key() const { return walker::still_key(dump); }

    bool known(const std::string &f) const {
        // BLORVEX_WALK_PASS=TEXT|TEXT...: a long walk passes over faults whose report holds one of
        // the texts (a kind being mended elsewhere), so that it walks on to what it covers.
        if (holds_one_of(f, "BLORVEX_WALK_PASS")) return true;
        for (const KnownFault &k : o.known)
            if ((k.state < 0 || k.state == at.state) && f.find(k.element) != std::string::npos &&
                f.find(k.rule) != std::string::npos)
                return true;
        return false;
    }

    // Judged on a still frame: a screen in motion (a swipe, a fly-in) passes through places no
    // player reads.
    void check_layout() {
        screen_still = false;
        // The intro is the camera's flight into the menu, looked at on its own.
        if (at.state == APP_STATE_INTRO) return;
        std::string before = still_key(), shape = walker::still_key(dump, true), glide = glide_key(dump);
        // The hidden interface rolls the credits through the card slowly: a longer look tells.
        if (!send(at.tick + (at.state == APP_STATE_HIDE_UI ? 20 : 2), true)) return;
        // Where only figures run (a level's clock, a count going up) the screen's places are
        // judged as on a still one: the level's title coming to rest over its clock is read so.
        bool figures_run = still_key() != before;
        if ((figures_run && walker::still_key(dump, true) != shape) || glide_key(dump) != glide || counter_popping(dump)) {
            r.moving++;
            return;
        }
        if (figures_run) r.figures_run++;
        else r.checked++;
        screen_still = !figures_run;
        std::vector<std::string> failures = layout_check::check(dump), unknown;
        // Under a finger held mid-stroke or mid-drag a list may stand past its end and a pressed
        // tile lights: only what lies over what is judged, as on the intro's frames.
        if (finger_held || figures_run)
            failures.erase(std::remove_if(failures.begin(), failures.end(),
                                          [](const std::string &f) { return !place_fault(f); }),
                           failures.end());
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
            if (!known(f)) {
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
            line += " (" + size_now() + ")";
            bool seen = false;
            for (const std::string &k : r.known_lines) seen = seen || k == line;
            if (!seen) r.known_lines.push_back(line);
        }
        if (!unknown.empty()) fail("layout check:\n" + layout_check::join(unknown));
    }

    // A box standing on a card of the scene (the day's box on the Arcade tab's card) keeps its
    // label plates on the card: where they run past its edge, the box stands off the card and, on
    // a narrow screen, off the screen.
    void check_plates_on_cards() {
        if (at.msgbox || dialog_state()) return;
        for (const layout_check::Element &p : dump.elements) {
            if (p.kind != "panel" || p.text != "label plate" || !p.world || !layout_check::shown(dump, p)) continue;
            float cx = p.x + p.w / 2, cy = p.y + p.h / 2;
            const layout_check::Element *card = nullptr;
            for (const layout_check::Element &c : dump.elements)
                if (c.kind == "panel" && c.world && c.text.empty() && c.order < p.order && c.opaque && cx >= c.x &&
                    cx <= c.x + c.w && cy >= c.y && cy <= c.y + c.h && (!card || c.order > card->order))
                    card = &c;
            if (card && !layout_check::contains(*card, p)) {
                char b[160];
                snprintf(b, sizeof b, "a label plate [%.0f %.0f %.0f %.0f] runs past the card [%.0f %.0f %.0f %.0f] its box stands on",
                         p.x, p.y, p.w, p.h, card->x, card->y, card->w, card->h);
                fail(b);
                return;
            }
        }
    }

    // A page scrolled up moves its lines as one: a line of it that stands where it stood while
    // the others went up (a card left behind the pages it belongs to) has come loose. Judged on
    // the page's texts shown once both before and after, off the bars.
    void check_scrolled_as_one(const layout_check::Dump &before) {
        if (r.fault || at.msgbox) return;
        auto once = [](const layout_check::Dump &d, const layout_check::Element &e) {
            int n = 0;
            for (const layout_check::Element &o : d.elements) n += o.kind == "text" && o.text == e.text;
            return n == 1;
        };
        std::vector<std::pair<float, const layout_check::Element *>> moves;
        for (const layout_check::Element &a : before.elements) {
            if (a.kind != "text" || a.fixed || a.text.empty() || !layout_check::shown(before, a) || !once(before, a)) continue;
            for (const layout_check::Element &b : dump.elements)
                if (b.kind == "text" && b.text == a.text && !b.fixed && layout_check::shown(dump, b) && once(dump, b))
                    moves.push_back({b.y - a.y, &b});
        }
        if (moves.size() < 4) return;
        std::vector<float> ys;
        for (auto &m : moves) ys.push_back(m.first);
        std::sort(ys.begin(), ys.end());
        float page = ys[ys.size() / 2];
        if (page > -40) return;  // the page hardly moved
        for (auto &m : moves)
            if (fabsf(m.first) < 2) {
                fail("the page scrolled " + std::to_string((int)-page) + " points up, but '" + one_line(m.second->text) +
                     "' stood where it was");
                return;
            }
    }

    // A message tapped goes (another may come in its place), and the tap reaches nothing under it.
    void check_message() {
        if (tapped_message.empty()) return;
        const layout_check::Element *m = message();
        if (m && m->text == tapped_message) {
            std::string text = tapped_message.substr(0, 60);
            for (char &c : text)
                if (c == '\n') c = '|';
            fail("the message '" + text + "' stays after a tap on it");
        }
    }

    // The action a screen is for, or "" when there is none to check.
    std::string wanted_action() const {
        if (at.state == APP_STATE_INTRO || in_game()) return "";
        bool settled = at.state == APP_STATE_MENU || at.state == APP_STATE_GAME || at.state == APP_STATE_PLAY_MENU ||
                       at.state == APP_STATE_EXIT_CONFIRM || at.state == APP_STATE_REPORT_CONFIRM ||
                       at.state == APP_STATE_REMOVE_CONFIRM || at.state == APP_STATE_MODERATION_CONFIRM ||
                       at.state == APP_STATE_BLOCK_IDLE || at.state == APP_STATE_INVENTORY;
        if (!settled) return "";
        // The painter offers its OK back to the level; the inventory its tiles and the bar's end
        // that closes it.
        if (at.state == APP_STATE_BLOCK_IDLE) return at.msgbox ? "" : "painter";
        if (at.state == APP_STATE_INVENTORY) return at.msgbox ? "" : "inventory";
        // A detail just opened (or come back to) offers its play row.
        if (at.state == APP_STATE_GAME && asks_for_play_row(entered, last_step == "drag", detail_dragged, at.msgbox))
            return "detail";
        // A level's end offers its way on: Next Level, Again or the menu.
        if (at.state == APP_STATE_PLAY_MENU && entered != APP_STATE_PLAY_MENU && !at.msgbox) return "level end";
        if (dialog_state()) return "dialog";
        return "any";
    }
    bool action_shown(const std::string &what) const {
        int dialog_buttons = 0, inventory_parts = 0;
        for (const layout_check::Element &e : dump.elements) {
            if (!hittable(e) || !layout_check::shown(dump, e)) continue;
            static const char *const ROW[] = {"Play", "Continue", "Complete!", "Battle", "Victory!", "Complete",
                                              "Reload", "Edit", "New Level"};
            if (what == "detail" && e.kind == "button" && !e.fixed)
                for (const char *label : ROW)
                    if (e.text == label) return true;
            static const char *const END[] = {"Next Level", "Again", "Retry", "Last Chance", "Continue", "Menu",
                                              "Restart", "Resume"};
            if (what == "level end" && e.kind == "button")
                for (const char *label : END)
                    if (e.text == label) return true;
            if (what == "dialog" && e.kind == "button" && !e.fixed && !e.text.empty()) dialog_buttons++;
            if (what == "painter" && e.kind == "text" && e.text == "OK") return true;
            if (what == "inventory" && e.kind == "icon" && e.text == "icon 618") inventory_parts |= 1;
            if (what == "inventory" && e.kind == "text" && !e.fixed && e.y > dump.h * 0.12f) inventory_parts |= 2;
            if (what == "any" && e.kind == "button") return true;
        }
        return (what == "dialog" && dialog_buttons >= 2) || (what == "inventory" && inventory_parts == 3);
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
            fail(what == "detail"      ? "the detail shows no tappable Play or lock a second on"
                 : what == "level end" ? "the level's end shows no tappable way on a second on"
                 : what == "dialog"    ? "the question shows no two tappable answers a second on"
                 : what == "painter"   ? "the painter shows no tappable OK a second on"
                 : what == "inventory" ? "the inventory shows no tappable tile or way to close it a second on"
                                       : "the screen shows no tappable button a second on");
    }

    // A tap on a button that leads somewhere answers within a second: the screen changes (a page,
    // a view, a level, a message, its own label or a count), where a button drawn alive that takes
    // no tap leaves the player tapping on. Only the labels the walk knows as ways on or aside are
    // asked, drawn whole (an inert button is drawn dimmed), off the bars (a tab tapped again stays
    // as it was), not behind a question's dim and not while the game waits.
    struct Answer {
        std::string label, key, page;
        int tick = 0, state = 0, detail = 0, msgbox = 0, playing = 0;
        void clear() { label.clear(); }
    };
    Answer answer_wanted;  // the tapped button's label and the screen before it, while one is due
    // The message each button's tap last brought up: a button whose whole answer is a note, tapped
    // again while that note still stands, shows the same note again and changes nothing to see.
    std::map<std::string, std::string> note_of;
    void expect_answer(const layout_check::Element &e, int tick) {
        // A control drawn inert takes no tap, and says so.
        if (e.kind != "button" || e.fixed || e.inert || e.colour[3] < 0.9f || !(onward(e.text) || aside(e.text)) ||
            behind_a_dim(dump, e))
            return;
        // A search asked again or a file read again may rightly show what already stands, as may
        // a nickname set again while the message about the name it refused stands.
        if (e.text == "Search" || e.text == "Reload") return;
        const layout_check::Element *m = message();
        auto note = note_of.find(e.text);
        if (m && note != note_of.end() && same_note(note->second, m->text)) return;
        if (e.text == "Set Your Nickname" && m && m->text.find("Nickname") != std::string::npos) return;
        // A screen waiting on an answer (the cloud's, a page's) takes no taps until it has it, and
        // the earnings' panel takes them on its own OK alone.
        if (state_name(at.state).find("wait") != std::string::npos || at.state == APP_STATE_EARNINGS_COLLECT) return;
        answer_wanted = {e.text, still_key(), at.page, tick, at.state, at.detail, at.msgbox, at.playing};
    }
    bool answered() const {
        const Answer &a = answer_wanted;
        return at.state != a.state || at.detail != a.detail || at.msgbox != a.msgbox || at.page != a.page ||
               at.playing != a.playing || still_key() != a.key;
    }
    void check_tap_answered() {
        if (answer_wanted.label.empty()) return;
        int due = answer_wanted.tick + 60;
        if (!look_while(6, [&] { return !answered() && at.tick < due; })) return;
        if (!answered())
            fail("the tap on '" + one_line(answer_wanted.label) + "' changed nothing on the screen a second on");
        else if (const layout_check::Element *m = message())
            note_of[answer_wanted.label] = m->text;
        answer_wanted.clear();
    }

    // A text as one line of a report: its first 60 characters, line breaks as '|'.
    static std::string one_line(const std::string &text) {
        std::string line = text.substr(0, 60);
        for (char &c : line)
            if (c == '\n') c = '|';
        return line;
    }
    // The menu's tab shown: the tab bar's label drawn in the colour none of the others has, or "".
    std::string shown_tab() const {
        static const char *const TABS[] = {"You", "Quest", "Battle", "Arcade", "Build"};
        std::vector<const layout_check::Element *> labels;
        for (const layout_check::Element &e : dump.elements)
            for (const char *tab : TABS)
                if (e.kind == "text" && e.fixed && e.text == tab && e.colour[3] >= layout_check::SHOWN_ALPHA)
                    labels.push_back(&e);
        auto same = [](const layout_check::Element *a, const layout_check::Element *b) {
            return fabsf(a->colour[0] - b->colour[0]) + fabsf(a->colour[1] - b->colour[1]) +
                       fabsf(a->colour[2] - b->colour[2]) < 0.05f;
        };
        if (labels.size() < 3) return "";
        for (const layout_check::Element *a : labels) {
            int alike = 0;
            for (const layout_check::Element *b : labels) alike += same(a, b);
            if (alike == 1) return a->text;
        }
        return "";
    }
    static bool counter(const layout_check::Element &e) {
        return e.kind == "button" && e.fixed && !e.text.empty() &&
               e.text.find_first_not_of("0123456789 ") == std::string::npos;
    }
    // A counter's hint (the stars', the crowns') is about the tab the counter opened and goes with
    // it: where it stays, it lies over the next tab's page as if about it.
    bool counter_tapped = false;   // the step tapped a counter on the bar
    std::string message_before;    // the message's words before the step, "" for none
    std::string tab_message, message_tab;  // the hint a counter's tap showed, and its tab
    void check_tab_message() {
        const layout_check::Element *m = message();
        std::string tab = at.state == APP_STATE_MENU ? shown_tab() : "";
        std::string hint = counter_tapped && !tab.empty() ? counters_hint(message_before, m) : "";
        if (!hint.empty()) {
            tab_message = hint, message_tab = tab;
            return;
        }
        if (!m || m->text != tab_message) {
            tab_message.clear();
            return;
        }
        if (tab.empty() || tab == message_tab) return;
        fail("the message '" + one_line(tab_message) + "' the " + message_tab + " tab's counter showed stays over the " + tab + " tab");
    }

    // The world's progress bars belong to the map they run on (see bar_left_behind).
    void check_bars_left_behind() {
        std::string tab = at.state == APP_STATE_MENU ? shown_tab() : "";
        if (const layout_check::Element *bar = bar_left_behind(dump, at.state, tab))
            fail("the world's progress bar '" + one_line(bar->text) + "' stays over " +
                 (tab.empty() ? std::string("the game's detail") : "the " + tab + " tab"));
    }

    // A tap where nothing shows changes nothing: on a still screen of the menus with
    // nothing over it, a point inside a button laid out but not shown and clear of all that shows
    // is tapped, and the screen must stay what it was. The map, the boxes of the other tabs and the
    // detail's level tiles are drawn in 3D, out of the dump, and show past the bars' controls
    // (under the counters, beside the tab bar), where a tap rightly opens them: those screens are
    // left out, as is the hidden interface, which a tap brings back.
    Rng unseen_rng = {0};
    void check_tap_where_nothing_shows() {
        if (!unseen_rng.s) unseen_rng.s = o.seed * 0x2127599BF4325C37ull + 37;
        if (!screen_still || at.state < APP_STATE_MENU || at.playing || at.page != "-" || at.msgbox ||
            dialog_state() || keyboard_state() || finger_held || !plan.empty() || !answer_wanted.label.empty())
            return;
        if (at.state == APP_STATE_GAME || at.state == APP_STATE_HIDE_UI ||
            (at.state == APP_STATE_MENU && shown_tab() != "You"))
            return;
        float p[2];
        std::string under;
        if (!unseen_point(dump, unseen_rng, p, &under)) return;
        // What shows now stands still a moment without a tap, so that what the tap changes is its own.
        Stop was = at;
        std::string before = shown_words(dump), options = saved_options(docs);
        int links = links_asked();
        if (!send(at.tick + 10)) return;
        if (at.state != was.state || at.page != was.page || at.msgbox != was.msgbox || shown_words(dump) != before ||
            !unseen_point(dump, unseen_rng, p, &under))
            return;
        char where[64];
        snprintf(where, sizeof where, "(%.0f, %.0f)", p[0], p[1]);
        last_step = std::string("tap where nothing shows ") + where + " over '" + one_line(under) + "'";
        r.unseen_taps++;
        if (o.verbose)
            fprintf(stderr, "walk %llu step %d tick %d state %d: %s\n", (unsigned long long)o.seed, r.steps, at.tick,
                    at.state, last_step.c_str());
        if (!send(tap(at.tick, p[0], p[1]) + 30)) return;
        std::string what;
        if (at.state != was.state) what = "it went from " + state_name(was.state) + " to " + state_name(at.state);
        else if (at.page != was.page) what = "the page " + at.page + " opened";
        else if (at.msgbox != was.msgbox) what = "a message came";
        else if (at.detail != was.detail || at.game != was.game) what = "another game or detail";
        else if (shown_words(dump) != before) what = "what shows changed";
        else if (saved_options(docs) != options) what = "an option was switched (" + saved_options(docs) + ")";
        else if (links_asked() != links) what = "a link was asked of the browser";
        if (!what.empty())
            fail("a tap at " + std::string(where) + ", where only '" + one_line(under) +
                 "' was laid out and did not show, was taken: " + what);
    }

    // Links this start asked the browser for (headless, the game logs each one instead).
    int links_asked() const {
        size_t n = 0;
        int count = 0;
        std::string path = dir + "/stderr" + std::to_string(r.starts) + ".txt";
        if (uint8_t *t = util_read_file(path.c_str(), &n)) {
            std::string text((const char *)t, n);
            free(t);
            for (size_t at = text.find("not opening "); at != std::string::npos; at = text.find("not opening ", at + 1))
                count++;
        }
        return count;
    }

    // What a step changes that the player reads follows what the game now holds: the stars
    // counter on the menu at rest reads the stars saved (a win's, a chest's, a repair's), once
    // an account is deleted the nickname field offers no name typed for it, and the Profile
    // welcomes the account signed in by its own nickname.
    bool screen_still = false;  // the last layout checked stood still, figures and all
    bool account_gone = false;  // an account was deleted since a nickname was last typed
    void check_shown_state() {
        check_stars_shown();
        if (!r.fault) check_nickname_field();
        if (!r.fault) check_profile_nickname();
        if (!r.fault) check_renamed_title();
        if (!r.fault) check_like_count();
        if (!r.fault) check_reward_counts();
    }
    void check_stars_shown() {
        if (at.state != APP_STATE_MENU || !screen_still || finger_held) return;
        long shown = shown_counter(dump, "icon 516");
        if (shown < 0) return;
        Holding saved = holding_of(docs);
        if (saved.read && shown != saved.stars)
            fail("the stars counter reads " + std::to_string(shown) + " where " + std::to_string(saved.stars) +
                 " stars are saved");
    }
    void check_nickname_field() {
        const layout_check::Element *m = message();
        if (m && m->text.find("account has been deleted") != std::string::npos) account_gone = true;
        if (at.state == APP_STATE_NICKNAME_EDIT) account_gone = false;
        if (!account_gone || at.state != APP_STATE_MENU) return;
        std::string field = nickname_field(dump);
        if (!field.empty() && field != "Public Nickname")
            fail("the nickname field offers '" + one_line(field) + "', typed for the account that was deleted");
    }

    // The Profile at rest names the nickname the store holds for the account the saved sign-in
    // opens, or none where it holds none. The account changes on the store's worker as the game
    // shows it: a mismatch is read again a moment later before it is a fault.
    void check_profile_nickname() {
        if (at.state != APP_STATE_MENU || !screen_still || finger_held || at.msgbox || at.page != "-" ||
            profile_line(dump).empty() || shown_tab() != "You")
            return;
        auto judge = [&] {
            std::string uid = signed_in_uid();
            return uid.empty() ? std::string() : profile_nickname_fault(dump, store_nick(cloud_path(), uid));
        };
        if (judge().empty()) return;
        if (!send(at.tick + 30)) return;
        std::string why = at.state == APP_STATE_MENU && !at.msgbox ? judge() : "";
        if (!why.empty()) fail(why);
    }

    // A game renamed on its detail: once the keyboard closes the detail's title reads the name
    // its file now holds, and so does its box on the Build tab.
    layout_check::Dump detail_before;  // the detail as last seen before a keyboard opened over it
    std::string renamed_file, renamed_old, renamed_saved;  // the game being or last renamed ("" none)
    layout_check::Element renamed_title = {};  // where its title stood as the keyboard opened
    std::string renamed_size;                  // and at what size
    void check_renamed_title() {
        if (at.state == APP_STATE_GAME && !at.msgbox) detail_before = dump;
        if (at.state == APP_STATE_RENAME_GAME && entered != APP_STATE_RENAME_GAME) {
            // The game is the one whose saved title the card showed.
            renamed_file.clear(), renamed_old.clear(), renamed_saved.clear();
            for (const auto &t : saved_titles(docs))
                for (const layout_check::Element &e : detail_before.elements)
                    if (e.kind == "text" && !e.world && !e.fixed && e.text == t.second && layout_check::shown(detail_before, e)) {
                        renamed_file = renamed_file.empty() ? t.first : "?";
                        renamed_old = t.second, renamed_title = e;
                    }
            if (renamed_file == "?") renamed_file.clear();
            renamed_size = size_now();
            return;
        }
        if (renamed_file.empty()) return;
        if (entered == APP_STATE_RENAME_GAME && at.state != APP_STATE_RENAME_GAME) {
            std::map<std::string, std::string> titles = saved_titles(docs);
            renamed_saved = titles[renamed_file];
            if (at.state == APP_STATE_GAME && !at.msgbox && size_now() == renamed_size) {
                std::string why = renamed_title_fault(dump, renamed_title, renamed_saved);
                if (!why.empty()) fail(why);
            }
            return;
        }
        // The Build tab at rest, until it shows the new name.
        if (renamed_saved.empty() || at.state != APP_STATE_MENU || !screen_still || shown_tab() != "Build") return;
        std::string why = renamed_box_fault(dump, renamed_old, renamed_saved, saved_titles(docs));
        if (!why.empty()) fail(why);
        for (const layout_check::Element &e : dump.elements)
            if (e.kind == "text" && e.world && e.text == renamed_saved && layout_check::shown(dump, e)) renamed_file.clear();
    }

    // A tap on a detail's Like (the button, its word or its icon, the button not inert) counts
    // or takes back the player's like within a second, the store takes it (no failure shown) and
    // the likes shown follow. Once a vote (Like or Dislike) settled, the likes shown are those the
    // store counts for the game, and no ledger in the store holds both a like and a dislike.
    long likes_before = -1;
    bool like_given = false;
    std::string vote_tapped;  // "Like" or "Dislike" while a vote's tap waits to be judged
    const layout_check::Element *like_button() const {
        const layout_check::Element *b = shown_button("Like");
        return b && !b->inert ? b : nullptr;
    }
    void note_vote_tap(const layout_check::Element &e) {
        if (at.state != APP_STATE_GAME || at.msgbox) return;
        for (const char *label : {"Like", "Dislike"}) {
            const layout_check::Element *b = shown_button(label);
            std::string icon = label[0] == 'L' ? "icon 520" : "icon 521";
            if (!b || b->inert ||
                !(e.text == label || (e.kind == "icon" && e.text == icon && e.x >= b->x && e.x + e.w <= b->x + b->w)))
                continue;
            vote_tapped = label;
            voted_game = at.game;
            voted_since_change = true;
            likes_before = likes_shown(dump);
            like_given = like_given_now();
        }
    }
    // A like given leaves out Dislike beside it (the two are offered together only while neither
    // is given).
    bool like_given_now() const {
        for (const layout_check::Element &e : dump.elements)
            if (e.kind == "button" && e.text == "Dislike" && layout_check::shown(dump, e)) return false;
        return true;
    }
    void check_like_count() {
        if (vote_tapped.empty()) return;
        std::string vote = vote_tapped;
        vote_tapped.clear();
        if (!look_while(6, [&] { return at.state == APP_STATE_VOTE_WAIT; })) return;
        // The store refused the vote: the mark shown is lost at the next start.
        if (at.msgbox >= 1000) {
            const layout_check::Element *m = message();
            fail("a tap on " + vote + " shows the cloud's failure '" + (m ? one_line(m->text) : std::to_string(at.msgbox)) + "'");
            return;
        }
        if (at.state != APP_STATE_GAME || at.msgbox) return;
        std::string why = vote == "Like" ? like_count_fault(likes_before, likes_shown(dump), like_given) : "";
        if (!why.empty()) return fail(why);
        check_vote_stored();
    }
    // The store's worker writes a vote's count after the game showed it: judged a few ticks after
    // the reply, and a mismatch read again once before it is a fault.
    void check_vote_stored() {
        size_t slash = at.game.find('/');
        std::string game = slash == std::string::npos ? "" : at.game.substr(slash + 1);
        auto judge = [&] {
            std::string why = game.empty() ? "" : stored_likes_fault(likes_shown(dump), store_likes(cloud_path(), game), game);
            std::vector<std::string> both = ledgers_liked_and_disliked(cloud_path());
            if (why.empty() && !both.empty()) why = "the store's ledger " + both[0] + " holds both a like and a dislike";
            return why;
        };
        for (int look = 0; look < 2; look++) {
            if (!send(at.tick + (look ? 30 : 6))) return;
            if (at.state != APP_STATE_GAME || at.msgbox) return;
            std::string why = judge();
            if (why.empty()) return;
            if (look) fail(why + " once a vote settled");
        }
    }

    // A level's end: each line of the reward panel to be granted moves its counter by its amount.
    // The panel is watched from the first look that finds nothing granted yet (no icon flying, and
    // its lines still coming in or none filled) until no line waits and no icon flies, twice over.
    bool reward_looked = false;  // this panel's lines were looked at
    void check_reward_counts() {
        // The sweep judges each place as it stands, and steps on by its own route.
        if (last_step.rfind("sweep:", 0) == 0) return;
        auto play_menu = [&] { return at.state >= APP_STATE_PLAY_MENU_OPENING && at.state <= APP_STATE_PLAY_MENU_LIST_DRAG; };
        std::vector<RewardBar> bars = reward_bars(dump);
        if (!play_menu() || bars.empty()) {
            reward_looked = false;
            return;
        }
        if (reward_looked) return;
        reward_looked = true;
        auto flying = [&] {
            for (const layout_check::Element &e : dump.elements)
                if (e.kind == "icon" && e.flying) return true;
            return false;
        };
        // Granted lines stay filled; a line that was done before is filled from the first, so
        // while a filled line lists a grant only lines still coming in tell nothing was granted.
        auto untouched = [&](const std::vector<RewardBar> &bars) {
            if (flying()) return false;
            const RewardBar *top = nullptr;
            bool filled = false;
            for (const RewardBar &b : bars) {
                if (!top || b.bar->y < top->bar->y) top = &b;
                filled |= b.filled && !reward_line_grant(b.words->text).first.empty();
            }
            return !filled || top->bar->x + top->bar->w > dump.w + 1;
        };
        if (!untouched(bars)) return;
        std::map<std::string, long> before, granted;
        std::map<std::string, bool> seen;
        bool any = false;
        bool fresh = true;  // nothing granted yet, and so no look before
        for (int looks = 0, through = 0; looks < 150; looks++) {
            fresh = fresh && untouched(bars);
            bool waits = false;
            std::map<std::string, int> same;  // lines of the same words, told apart top down
            for (const RewardBar &b : bars) {
                waits |= !b.waiting.empty();
                std::pair<std::string, long> g = reward_line_grant(b.words->text);
                std::string key = b.words->text + "#" + std::to_string(same[b.words->text]++);
                if (g.first.empty() || b.waiting != g.first || seen[key]) continue;
                seen[key] = true;
                granted[g.first] += g.second;
                any = true;
            }
            if (fresh)
                for (const char *icon : {"icon 516", "icon 546"}) before[icon] = shown_counter(dump, icon);
            if (!any) return;
            through = waits || flying() ? 0 : through + 1;
            if (through == 2) {
                r.reward_panels++;
                for (const auto &b : before) {
                    std::string why = reward_count_fault(b.first == "icon 516" ? "stars" : "coins", b.second, granted[b.first],
                                                         shown_counter(dump, b.first));
                    if (!why.empty()) return fail(why);
                }
                return;
            }
            if (!send(at.tick + 10)) return;
            bars = reward_bars(dump);
            if (!play_menu() || bars.empty()) return;
        }
    }

    // An account page's request (a sign-in, a new account, a password's reset, a deletion) ends
    // in a way the player sees at once (account_page_fault).
    void check_account_page_goes(const std::string &page, const std::string &message) {
        bool request = false;
        for (const char *prefix : {"attempt_signin|", "create_user|", "forgot_password|", "attempt_deletion|"})
            request = request || message.rfind(prefix, 0) == 0;
        if (r.fault || !request) return;
        // The cloud answers within the account wait's deadline (five seconds).
        if (!look_while(32, [&] {
                return at.state == APP_STATE_SIGN_IN_WAIT && at.page == page && !at.msgbox && at.answer == "-";
            }))
            return;
        std::string why = account_page_fault(at, page);
        if (!why.empty()) fail(why);
    }

    Result finish() {
        if (pid >= 0) end_game(true);
        r.repro.clear();
        if (server) r.repro += "(against the tests' REST server: its replies are those of tests/online/rest_server.h)\n";
        for (size_t i = 0; i < replays.size(); i++)
            r.repro += command(replays[i].path, replays[i].size, replays[i].clock) + " --frames " + std::to_string(replays[i].frames) + "  # start " +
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

// App states by name, for the coverage table.
inline std::string state_name(int state) {
    static const std::map<int, const char *> NAMES = {
        {0, "editor"}, {1, "editor zoom in"}, {2, "editor zoom out"}, {3, "editor touch"}, {5, "editor pinch"},
        {6, "editor tilt"}, {7, "editor snap"}, {8, "editor swipe"}, {9, "block bar drag"}, {10, "wire drag"},
        {11, "move selection"}, {12, "select"}, {15, "number done"}, {16, "colour done"}, {17, "editor return"},
        {18, "block editor"}, {19, "block draw"}, {20, "block keyboard"}, {21, "block paint"}, {22, "block pinch"},
        {23, "block camera"}, {24, "block tilt"}, {25, "block snap"}, {26, "block wait"}, {27, "inventory"},
        {28, "inventory touch"}, {29, "inventory drag"}, {30, "inventory wait"}, {31, "play camera"},
        {32, "level end"}, {33, "level result"}, {34, "play menu opening"}, {36, "reward panel"}, {37, "play menu"},
        {38, "play menu page drag"}, {39, "play menu list drag"}, {44, "hint page"}, {45, "share"},
        {46, "share open"}, {47, "buy coins wait"}, {49, "play menu closing"}, {50, "leave level"},
        {51, "leave to next"}, {52, "menu"}, {53, "bonus wait"}, {54, "menu touch"}, {55, "menu drag pages"},
        {56, "menu drag tabs"}, {57, "menu drag strip"}, {58, "menu wait"}, {59, "news popup"},
        {60, "search input"}, {61, "link wait"}, {62, "download wait"}, {63, "open detail"}, {64, "close detail"},
        {65, "hide ui"}, {66, "chest"}, {68, "detail"}, {69, "detail touch"}, {70, "detail drag"},
        {71, "vote wait"}, {72, "report confirm"}, {73, "report wait"}, {74, "moderation confirm"},
        {75, "moderation wait"}, {76, "remove confirm"}, {77, "rename game"}, {78, "edit description"},
        {79, "rename level"}, {80, "review status wait"}, {81, "open publish"}, {82, "publish"},
        {83, "publish wait"}, {84, "share game"}, {85, "unpublish wait"}, {87, "zoom level"}, {89, "level start"},
        {90, "return zoom"}, {92, "repair wait"}, {93, "unlock wait"}, {95, "earnings wait"},
        {96, "earnings collect"}, {97, "sign in wait"}, {98, "account merge"}, {99, "sign out wait"},
        {100, "nickname edit"}, {101, "nickname wait"}, {102, "sync wait"}, {103, "exit confirm"}, {104, "intro"},
        {106, "moderator disclaimer"},
    };
    if (state >= PLAYING) return state_name(state - PLAYING) + ", in a level";
    auto f = NAMES.find(state);
    return std::to_string(state) + " " + (f == NAMES.end() ? "?" : f->second);
}

// A table of the steps that ended in each app state (a row each) at each size (a column each).
inline void print_states_by_size(const std::map<int, std::map<std::string, long>> &cells,
                                 const std::vector<std::string> &sizes) {
    printf("  %-34s", "");
    for (const std::string &s : sizes) printf(" %10s", s.substr(0, 10).c_str());
    printf("\n");
    for (const auto &row : cells) {
        printf("  %-34s", state_name(row.first).substr(0, 34).c_str());
        for (const std::string &s : sizes) {
            auto c = row.second.find(s);
            if (c == row.second.end()) printf(" %10s", ".");
            else printf(" %10ld", c->second);
        }
        printf("\n");
    }
}

}  // namespace walker
