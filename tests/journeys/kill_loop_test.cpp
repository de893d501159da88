// The kill loop: the game is killed while a player changes settings, wins a quest level, builds a
// game and gets an account on a first start, at calls that write, move, remove or sync a file
// (counted by build/libkill_shim.so, loaded with LD_PRELOAD) and at random moments; the next
// start must find everything that was saved before the kill. What was saved can only grow with
// the work done before the kill: a kill later in a run that finds less than an earlier one found
// has lost something.
//
// Each start must also find every setting toggled in the order the player toggled them (none
// kept while an earlier one rolled back), the stars of a kept win, and no game of the player's
// marked broken while its file reads; and the account whose sign-in was saved before the kill,
// or (before any was saved) a new one.
//
// The test run kills a small sample. scripts/kill-loop.sh runs it long:
//   BLORVEX_KILLS=N          kills in all (the sample otherwise); for each scenario a kill
//                            after its last frame (the player is done, the game not yet closed:
//                            all must be saved), one on the quest's reward panel (the win must
//                            be saved), every counted call on the sample's file (the new game's,
//                            the sign-in's) before and after it, every other counted call before
//                            and after it, then random moments, in time and between frames by
//                            turns
//   BLORVEX_KILL_SEED=S      seed of the random moments
//   BLORVEX_KILL_SCENARIOS=  a comma list of settings, quest, build, account (all otherwise)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "engine/button.h"
#include "journeys/cloud_account.h"
#include "journeys/roll_home.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "world/gamefile.h"

namespace {

using journey::Journey;

const char *const SHIM = BLORVEX_BUILD_DIR "/libkill_shim.so";
const int GRASS = 3;

// What a kill left, read after the next start: -1 when the start failed or the database is gone.
struct Found {
    int value = -1;
    std::string why;
};

struct Scenario {
    const char *name;
    // Writes the player's touches; returns a frame by which all the work must be on disk though
    // the player has not left yet (0 none).
    int (*steps)(Journey &j);
    // How far the scenario's work got, from the documents after a start (`session` is the
    // sign-in the kill left, "" none); the seed's marker and the database's readability are
    // checked for all.
    int (*progress)(const std::string &docs, cJSON *db, const std::string &session, std::string *why);
    // The seed has no cloud store and no sign-in: the scenario's start is the device's first.
    bool first_cloud_start = false;
    // Frames of the start after a kill (20 otherwise): enough for what it must bring back.
    int start_frames = 20;
    // The sample's kill comes just after the first rename into a path with this in it (none: a
    // random moment).
    const char *sample_rename = nullptr;
    // The sample also kills before every counted call on a path with this in it that comes
    // before its kill at sample_rename (none: no such kills).
    const char *sample_every = nullptr;
};

void to_options(Journey &j) {
    j.wait(180);
    for (int i = 0; i < 3; i++) j.drag_hold(320, 330, 320, 40, 12, 30);
}

int settings_steps(Journey &j) {
    to_options(j);
    j.tap_button(MB_MUSIC, 20);
    j.tap_button(MB_SOUND, 20);
    j.tap_button(MB_SHOW_TOUCHES, 20);
    return 0;
}

// The number of toggles that reached the disk (each toggle turns a setting that was on off, or
// the other way): music and sound start on, touches off. Each toggle is saved before the next
// is made, so a later one kept while an earlier one is not was rolled back.
int settings_progress(const std::string &, cJSON *db, const std::string &, std::string *why) {
    bool toggled[] = {db_get_number(db, "om", 1) == 0, db_get_number(db, "os", 1) == 0, db_get_number(db, "ost", 0) == 1};
    int kept = 0;
    while (kept < 3 && toggled[kept]) kept++;
    for (int i = kept; i < 3; i++)
        if (toggled[i]) {
            *why += "toggle " + std::to_string(kept + 1) + " rolled back while toggle " + std::to_string(i + 1) + " is kept; ";
            return -1;
        }
    return kept;
}

// The win must be on disk while its reward panel still shows: a kill there, before the player
// leaves the level, keeps it.
int quest_steps(Journey &j) {
    j.wait(200);
    j.tap(248, 330, 90);  // the Quest tab
    j.tap_box(journey::ROLL_HOME, 110);
    j.tap_button(DB_PLAY, 80);
    journey::roll_home(j, 0);
    j.wait(200);
    int on_panel = j.tick - 10;
    j.tap(178, 310, 200);  // the play menu's "Menu": back to the detail
    return on_panel;
}

// One for the level's best time kept, one for the win's stars counted: a start that finds fewer
// stars than an earlier kill found has lost them.
int quest_progress(const std::string &, cJSON *db, const std::string &, std::string *) {
    cJSON *best = cJSON_GetObjectItem(cJSON_GetObjectItem(db_get_child(db, "gw"), journey::ROLL_HOME), "s");
    return (cJSON_GetObjectItem(best, "0") != nullptr) + (db_get_number(db, "us", 0) > 0);
}

int build_steps(Journey &j) {
    j.wait(180);
    j.tap(463, 310, 80);  // the Build tab
    j.tap_button(BUTTON_MESSAGE_BOX, 40);  // the word about the connection
    j.tap_button(MB_NEW_GAME, 120);  // on the tab's first screen
    j.tap_box(journey::page_box(PAGE_PROJECTS, 0), 120);
    j.tap_button(DB_NEW_LEVEL, 150);
    j.tap_button(DB_EDIT, 120);
    j.drag_hold(320, 282, 320, 150, 8, 10, 40);  // a grass block into the level
    j.tap(35, 40, 60);                           // the editor's corner: the play menu
    j.tap(178, 310, 180);                        // "Menu": the editor saves and closes
    return 0;
}

// 0 no game, 1 a listed game, 2 with a level, 3 with the grass block in it. Every valid file in
// created/ must be listed (else the game is lost to the player) and every listed game's file valid.
int build_progress(const std::string &docs, cJSON *db, const std::string &, std::string *why) {
    cJSON *gb = db_get_child(db, "gb");
    std::vector<std::string> files, temporaries;
    if (DIR *d = opendir((docs + "/created").c_str())) {
        while (dirent *e = readdir(d)) {
            if (strlen(e->d_name) == 16) files.push_back(e->d_name);
            if (util_ends_with(e->d_name, ".tmp")) temporaries.push_back(e->d_name);
        }
        closedir(d);
    }
    // A temporary a kill left is removed by the start after it.
    for (const std::string &name : temporaries) *why += "created/" + name + " is still there after the start; ";
    if (!temporaries.empty()) return -1;
    int best = 0;
    for (const std::string &id : files) {
        uint8_t error = 0;
        GameFile *f = gamefile_read((docs + "/created/" + id).c_str(), &error);
        if (!f) {
            *why += "created/" + id + " does not read (" + std::to_string(error) + "); ";
            return -1;
        }
        if (!db_get_child(gb, id.c_str())) {
            *why += "created/" + id + " is not listed; ";
            gamefile_free(f);
            return -1;
        }
        // The crash guard of the game's picture: a kill is no crash, and a game whose file reads
        // must never be left offered only Reload and Remove.
        if (db_get_number(db_get_child(gb, id.c_str()), "err", 0) != 0) {
            *why += "created/" + id + " reads but is marked broken; ";
            gamefile_free(f);
            return -1;
        }
        int value = 1;
        for (int i = 0; i < f->entry_count; i++) {
            const GameFileEntry &e = f->entries[i];
            if (!e.has_kind || e.kind != 3) continue;
            value = std::max(value, 2);
            int cells = e.grid_size[0] * e.grid_size[1] * e.grid_size[2];
            for (int c = 0; c < cells; c++)
                if (e.grid[c] == GRASS) value = 3;
        }
        gamefile_free(f);
        best = std::max(best, value);
    }
    for (cJSON *node = gb ? gb->child : nullptr; node; node = node->next)
        if (node->string && strlen(node->string) == 16 &&
            std::find(files.begin(), files.end(), node->string) == files.end() && db_get_number(node, "r", 0) == 0) {
            *why += std::string("listed game ") + node->string + " has no file; ";
            return -1;
        }
    return best;
}

// The first start of the device's cloud signs in a new account on the menu and saves its sign-in.
int account_steps(Journey &j) {
    j.wait(150);
    return 0;
}

// 0 no sign-in saved before the kill (the start after it signs in a new account), 1 the saved
// one (the start after it keeps it, and it opens the account it was saved for).
int account_progress(const std::string &docs, cJSON *, const std::string &before, std::string *why) {
    std::string after = journey::read_text(docs + "/cloud_session");
    if (after.empty() || journey::account_of(docs + "/cloud.sqlite", after).empty()) {
        *why += "no account after the start; ";
        return -1;
    }
    if (before.empty()) return 0;
    if (after != before) {
        *why += "the sign-in saved before the kill was replaced; ";
        return -1;
    }
    return 1;
}

const Scenario SCENARIOS[] = {
    {"settings", settings_steps, settings_progress},
    {"quest", quest_steps, quest_progress},
    {"build", build_steps, build_progress, false, 20, "/created/"},
    // And every call of the store's opening on the device's first start: a kill in its first
    // changes leaves a journal that the next start must play back.
    {"account", account_steps, account_progress, true, 150, "/cloud_session", "/cloud.sqlite"},
};

int env_int(const char *name, int fallback) {
    const char *v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

void run_shell(const std::string &command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

// One counted call from the shim's log.
struct Call {
    long n;
    long thread;
    std::string name, path;
};

std::vector<Call> read_log(const std::string &path, long pid) {
    std::vector<Call> calls;
    size_t length = 0;
    uint8_t *data = util_read_file(path.c_str(), &length);
    std::istringstream in(std::string(data ? (const char *)data : "", length));
    free(data);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Call c;
        fields >> c.n >> c.thread >> c.name;
        std::getline(fields, c.path);
        if (!c.path.empty() && c.path[0] == ' ') c.path.erase(0, 1);
        if (c.thread == pid) c.thread = 0;  // the main thread
        calls.push_back(c);
    }
    return calls;
}

// One kill: where it landed and what the next start found.
struct Kill {
    std::string how;  // "before N", "after N", "random T ms"
    std::string call;  // the call it landed at, or the last one logged
    double main_done = 0;  // calls of the main thread completed before the kill
    Found found;
};

class KillLoop {
  public:
    KillLoop(const Scenario &s, const std::string &folder) : scenario(s), root(folder) {}

    // The seed: a player after one start, with a marker that every later start must still find.
    void seed() {
        Journey j(std::string("kill_seed_") + scenario.name);
        j.wait(200);
        ASSERT_EQ(j.run(), 0) << j.err;
        cJSON *db = j.progress();
        ASSERT_NE(db, nullptr);
        db_set_number(db, "kill_marker", 77);
        ASSERT_TRUE(db_write_file((j.docs + "/db").c_str(), db, 0));
        cJSON_Delete(db);
        if (scenario.first_cloud_start) run_shell("rm -f '" + j.docs + "'/cloud.sqlite* '" + j.docs + "'/cloud_session*");
        run_shell("rm -rf '" + root + "/seed' && cp -a '" + j.docs + "' '" + root + "/seed'");
        // The scenario's replay: written by a run through it, which also counts its calls.
        Journey s(std::string("kill_") + scenario.name);
        kept_frame = scenario.steps(s);
        frames = s.tick + 30;
        s.extra_args = "--frames 0";  // only the replay file is wanted here: the run goes below, counted
        s.run(0);
        run_shell("cp '" + s.dir + "/replay.txt' '" + root + "/replay.txt'");
        fresh_docs();
        std::string log = root + "/dry.log";
        unlink(log.c_str());
        int status = game(0, false, log, -1, nullptr);
        ASSERT_EQ(status, 0) << "the scenario's run without a kill failed";
        dry = read_log(log, dry_pid);
        ASSERT_GT(dry.size(), 0u) << "the shim counted nothing: is it loaded?";
        complete = next_start().value;
        ASSERT_GT(complete, 0) << scenario.name << ": the scenario did nothing: " << last_why;
    }

    Kill kill_at(long n, bool after, long frame = 0) {
        Kill k;
        k.how = frame ? "frame " + std::to_string(frame) : std::string(after ? "after " : "before ") + std::to_string(n);
        fresh_docs();
        std::string log = root + "/kill.log";
        unlink(log.c_str());
        kill_frame = frame;
        int status = game(n, after, log, -1, nullptr);
        kill_frame = 0;
        std::vector<Call> calls = read_log(log, last_pid);
        land(&k, calls, after || frame ? 1 : 0, status);
        return k;
    }

    Kill kill_random(int ms) {
        Kill k;
        k.how = "random " + std::to_string(ms) + " ms";
        fresh_docs();
        std::string log = root + "/kill.log";
        unlink(log.c_str());
        bool killed = false;
        int status = game(0, false, log, ms, &killed);
        if (!killed) {
            k.how += " (ended first)";
            k.main_done = 1e9;
        }
        std::vector<Call> calls = read_log(log, last_pid);
        land(&k, calls, killed ? 0 : 1, killed ? SIGKILL : status);
        return k;
    }

    const Scenario &scenario;
    std::string root;
    std::vector<Call> dry;
    int complete = 0;
    int frames = 0;
    int kept_frame = 0;  // the scenario's frame by which all must be saved, 0 none
    long dry_pid = 0, last_pid = 0;
    double dry_ms = 0;
    std::string last_why;
    long kill_frame = 0;

  private:
    void fresh_docs() { run_shell("rm -rf '" + root + "/docs' && cp -a '" + root + "/seed' '" + root + "/docs'"); }

    // The report's name for the call the kill came in (or after): its name and the path it took.
    std::string last_call_label(const std::vector<Call> &calls) const {
        if (calls.empty()) return "(no call yet)";
        std::string path = calls.back().path, docs = root + "/docs/";
        if (path.compare(0, docs.size(), docs) == 0) path = path.substr(docs.size());
        else if (path + "/" == docs) path = "(the folder)";
        return calls.back().name + " " + path;
    }

    // The calls of the log completed before the kill, on the main thread (which does every save):
    // its last call was under way unless the kill came after it.
    void land(Kill *k, const std::vector<Call> &calls, int last_done, int status) {
        if (k->main_done < 1e9) {
            double done = 0;
            for (size_t i = 0; i < calls.size(); i++)
                if (calls[i].thread == 0) done += (i + 1 < calls.size() || last_done) ? 1 : 0.5;
            k->main_done = done;
        }
        k->call = last_call_label(calls);
        if (status != SIGKILL && k->main_done < 1e9) {
            if (status == 0) k->how += " (ended first)", k->main_done = 1e9;
            else k->found.why = "the killed run ended with " + std::to_string(status) + "; ";
        }
        k->found = next_start(k->found.why);
    }

    // The next start on the documents the kill left: a short run, then what it found.
    Found next_start(const std::string &already = "") {
        Found f;
        f.why = already;
        std::string session = journey::read_text(root + "/docs/cloud_session");
        std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex --headless --fixed-clock --frames " +
                              std::to_string(scenario.start_frames) + " --documents '" + root + "/docs' >/dev/null 2>'" +
                              root + "/start.txt'";
        int status = system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            f.why += "the next start failed (" + std::to_string(status) + "); ";
            last_why = f.why;
            return f;
        }
        cJSON *db = db_read_file((root + "/docs/db").c_str());
        if (!db) {
            f.why += "no readable database; ";
        } else if (db_get_number(db, "kill_marker", -1) != 77) {
            f.why += "the progress before the run is gone; ";
        } else {
            std::string why;
            f.value = scenario.progress(root + "/docs", db, session, &why);
            f.why += why;
        }
        cJSON_Delete(db);
        if (!f.why.empty()) f.value = -1;
        last_why = f.why;
        return f;
    }

    // Runs the scenario with the shim: the status (the signal when killed), and with kill_ms >= 0
    // a SIGKILL after that many milliseconds (*killed says whether it came before the end).
    int game(long at, bool after, const std::string &log, int kill_ms, bool *killed) {
        std::string docs = root + "/docs", replay = root + "/replay.txt", frames_text = std::to_string(frames);
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("LD_PRELOAD", SHIM, 1);
            setenv("BLORVEX_KILL_AT", std::to_string(at).c_str(), 1);
            setenv("BLORVEX_KILL_AFTER", after ? "1" : "0", 1);
            setenv("BLORVEX_KILL_LOG", log.c_str(), 1);
            setenv("BLORVEX_KILL_FRAME", std::to_string(kill_frame).c_str(), 1);
            setenv("BLORVEX_KILL_WRITES", (docs + "/").c_str(), 1);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            std::string game_path = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
            execl(game_path.c_str(), game_path.c_str(), "--headless", "--fixed-clock", "--size", "640x360", "--documents",
                  docs.c_str(), "--replay", replay.c_str(), "--frames", frames_text.c_str(), (char *)nullptr);
            _exit(127);
        }
        last_pid = pid;
        if (at == 0 && kill_ms < 0) dry_pid = pid;
        int status = 0;
        if (kill_ms >= 0) {
            *killed = false;
            for (int waited = 0;; waited++) {
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                if (waited >= kill_ms) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    *killed = WIFSIGNALED(status);
                    break;
                }
                usleep(1000);
            }
        } else {
            waitpid(pid, &status, 0);
        }
        timespec end;
        clock_gettime(CLOCK_MONOTONIC, &end);
        if (at == 0 && kill_ms < 0) dry_ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
        if (WIFSIGNALED(status)) return WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A moment within the run (the time of the run without a kill).
int random_moment(const KillLoop &loop, std::mt19937 &random) {
    return std::uniform_int_distribution<int>(0, (int)(loop.dry_ms * 0.95))(random);
}

}  // namespace

TEST(KillLoop, NothingSavedIsLostToAKill) {
    int total = env_int("BLORVEX_KILLS", 0);
    std::mt19937 random((unsigned)env_int("BLORVEX_KILL_SEED", 1));
    const char *only = getenv("BLORVEX_KILL_SCENARIOS");
    TempFolder made_folder("kill");
    ASSERT_FALSE(made_folder.path.empty());
    const std::string &made = made_folder.path;
    std::vector<const Scenario *> scenarios;
    for (const Scenario &s : SCENARIOS)
        if (!only || strstr(only, s.name)) scenarios.push_back(&s);
    int per_scenario = total ? (total + (int)scenarios.size() - 1) / (int)scenarios.size() : 0;
    std::map<std::string, int> where;  // kills by the kind of call they landed at
    int kills = 0, lost = 0;
    std::vector<std::string> by_scenario;  // the closing figures: kills and losses of each
    for (const Scenario *s : scenarios) {
        std::string folder = made + "/" + s->name;
        int kills_before = kills, lost_before = lost;
        util_make_dir(folder.c_str());
        KillLoop loop(*s, folder);
        loop.seed();
        if (HasFatalFailure()) break;
        std::vector<Kill> done;
        long calls = (long)loop.dry.size();
        if (getenv("BLORVEX_KILL_VERBOSE"))
            for (const Call &c : loop.dry) printf("  call %ld %s %s %s\n", c.n, c.thread ? "worker" : "main", c.name.c_str(), c.path.c_str());
        // After the last frame the player has done all and the game has not closed: a kill there
        // must find all of it.
        auto last_frame = [&] {
            Kill k = loop.kill_at(0, false, loop.frames);
            EXPECT_EQ(k.found.value, loop.complete) << s->name << ": killed after the last frame: " << k.found.why;
            lost += k.found.value != loop.complete;
            return k;
        };
        // And at the scenario's own such frame (the quest's reward panel), before the player leaves.
        auto kept_frame = [&] {
            Kill k = loop.kill_at(0, false, loop.kept_frame);
            EXPECT_EQ(k.found.value, loop.complete)
                << s->name << ": killed at frame " << loop.kept_frame << ", before the player left: " << k.found.why;
            lost += k.found.value != loop.complete;
            return k;
        };
        if (!total) {
            // The sample, one kill a scenario: the toggles after the last frame; the quest at a
            // random moment; the new game just after its file is in place, before the database
            // names it; the new account just after its sign-in is in place. And the quest once more on
            // its reward panel, and the first start's store at each of its calls.
            long at = 0;
            for (const Call &c : loop.dry)
                if (s->sample_rename && c.name == "rename" && c.path.find(s->sample_rename) != std::string::npos && !at)
                    at = c.n;
            if (!strcmp(s->name, "settings")) done.push_back(last_frame());
            else if (at) done.push_back(loop.kill_at(at, true));
            else done.push_back(loop.kill_random(random_moment(loop, random)));
            if (loop.kept_frame) done.push_back(kept_frame());
            for (const Call &c : loop.dry)
                if (s->sample_every && (!at || c.n < at) && c.path.find(s->sample_every) != std::string::npos)
                    done.push_back(loop.kill_at(c.n, false));
        } else {
            done.push_back(last_frame());
            if (loop.kept_frame) done.push_back(kept_frame());
            // Every call on the sample's file first, before and after, then the calls in order.
            std::vector<long> first;
            for (const Call &c : loop.dry)
                if (s->sample_rename && c.path.find(s->sample_rename) != std::string::npos) first.push_back(c.n);
            for (long n : first)
                for (bool after : {false, true})
                    if ((int)done.size() < per_scenario) done.push_back(loop.kill_at(n, after));
            for (long n = 1; n <= calls && (int)done.size() < per_scenario; n++) {
                if (std::find(first.begin(), first.end(), n) != first.end()) continue;
                done.push_back(loop.kill_at(n, false));
                if ((int)done.size() < per_scenario) done.push_back(loop.kill_at(n, true));
            }
            for (int i = 0; (int)done.size() < per_scenario; i++)
                done.push_back(i % 2 ? loop.kill_at(0, false, std::uniform_int_distribution<long>(1, (long)loop.frames)(random))
                                     : loop.kill_random(random_moment(loop, random)));
        }
        // Sorted by the work done before the kill, what was found may only grow.
        std::stable_sort(done.begin(), done.end(), [](const Kill &a, const Kill &b) { return a.main_done < b.main_done; });
        int most = 0;
        double most_at = 0;
        std::string most_how;
        for (const Kill &k : done) {
            bool ended = k.how.find("ended first") != std::string::npos;
            kills += !ended;
            std::string kind = k.call.substr(0, k.call.find(' '));
            std::string file = k.call.substr(k.call.find(' ') + 1);
            if (file.find("cloud.sqlite") != std::string::npos) file = "cloud.sqlite*";
            else if (file.rfind("thumbs", 0) == 0 || file.find(".webp") != std::string::npos) file = "pictures";
            else if (file.find(".sock") != std::string::npos) file = "link socket (at exit)";
            else if (file.rfind("created/", 0) == 0 && file.size() >= 24) file = "created/<game>" + file.substr(24);
            std::string moment = k.how.substr(0, k.how.find(' '));
            if (moment == "random") moment = ended ? "random, ended first; last" : "random, after";
            if (moment == "frame") moment = "between frames, after";
            if (kind.empty()) kind = "(no call yet)";
            where[std::string(s->name) + ": " + moment + " " + kind + " " + file]++;
            EXPECT_GE(k.found.value, 0) << s->name << ", kill " << k.how << " at " << k.call << ": " << k.found.why;
            bool fell = k.found.value >= 0 && k.found.value < most && k.main_done > most_at;
            EXPECT_FALSE(fell) << s->name << ", kill " << k.how << " at " << k.call << " found " << k.found.value
                               << " after " << k.main_done << " main-thread calls; kill " << most_how << " found " << most
                               << " after " << most_at;
            lost += k.found.value < 0 || fell;
            if (k.found.value > most) most = k.found.value, most_at = k.main_done, most_how = k.how;
        }
        printf("kill loop %s: %zu kills over %ld counted calls (%.0f ms a run), complete %d\n", s->name, done.size(), calls,
               loop.dry_ms, loop.complete);
        by_scenario.push_back(std::string(s->name) + " " + std::to_string(kills - kills_before) + " kills, " +
                              std::to_string(lost - lost_before) + " lost something");
    }
    for (const auto &w : where) printf("  %4d  %s\n", w.second, w.first.c_str());
    for (const std::string &line : by_scenario) printf("kill loop by scenario: %s\n", line.c_str());
    printf("kill loop: %d kills, %d lost something\n", kills, lost);
}
