// How long another account waits behind one call of a hostile account, on a store of 200,000
// board entries (200 boards of 1,000 players, each player with a name): the hostile account's
// call is made, an honest player's read of its own record right after it, and the read's wait is
// timed as wall time from the two calls to the read's answer. The hostile calls are the costliest of
// their kinds: writes refused over every board, a page of all boards, a read of them, a rename
// that rewrites its entries, a renewal of a session renewed a thousand times before, a REST token
// likewise, a board's top 100. The baseline is the same read behind an ordinary read on an empty
// store. Prints each wait, the worst, and its ratio to the baseline (a player's goal: 50 ms).
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/util.h"
#include "online/cloudstore.h"

namespace {

const int BOARDS = 200, PLAYERS = 1000;  // 200,000 entries
const char *const GAME = "score/all/00000000000000AB";

double clock_now = 1700000000;
double bench_clock() { return clock_now; }

struct Side {
    std::string folder;
    std::unique_ptr<CloudStore> store;
    std::string honest_uid, honest_token, hostile_uid, hostile_token, hostile_refresh;
};
Side full, empty;
std::map<std::string, double> waits;  // the best wait of each call, seconds
bool honest_failed;

void wait_for(CloudStore &store, const bool &done) {
    while (!done) {
        store.drain();
        std::this_thread::yield();
    }
}

bool sign_in(Side &side, std::string *uid, std::string *token, std::string *refresh) {
    bool done = false, ok = false;
    side.store->sign_in_anonymously([&](CloudResult &r) {
        ok = r.error == CLOUD_OK;
        *uid = r.session.uid;
        *token = r.session.id_token;
        if (refresh) *refresh = r.session.refresh_token;
        done = true;
    });
    wait_for(*side.store, done);
    return ok;
}

bool call(Side &side, const std::string &token, const char *name, const char *args) {
    bool done = false, ok = false;
    cJSON *a = cJSON_Parse(args);
    side.store->call(token, name, a, [&](CloudResult &r) {
        ok = r.error == CLOUD_OK;
        done = true;
    });
    cJSON_Delete(a);
    wait_for(*side.store, done);
    return ok;
}

bool open_side(Side &side, const char *tag) {
    char pattern[64];
    snprintf(pattern, sizeof pattern, "/tmp/blorvex-bench-stall-%s-XXXXXX", tag);
    if (!mkdtemp(pattern)) return false;
    side.folder = pattern;
    CloudStoreOptions options;
    options.database_path = side.folder + "/cloud.sqlite";
    options.clock = bench_clock;
    options.id_token_seconds = 1 << 30;  // the clock steps past renames' waits
    side.store = cloudstore_open_sqlite(options);
    return side.store && sign_in(side, &side.honest_uid, &side.honest_token, nullptr) &&
           sign_in(side, &side.hostile_uid, &side.hostile_token, &side.hostile_refresh) &&
           call(side, side.hostile_token, "claim_name", R"({"name":"Mallory"})");
}

// The server's rows: every board's players with their names and entries, the hostile account's
// entry on each board.
bool fill(Side &side) {
    sqlite3 *db = nullptr;
    if (sqlite3_open((side.folder + "/cloud.sqlite").c_str(), &db) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, 10000);
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *leaf = nullptr, *name = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO nodes(parent, key, kind, num, text) VALUES(?1, ?2, ?3, ?4, ?5)", -1,
                                  &leaf, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO nodes(parent, key, kind, text) VALUES('names', ?1, 3, ?2)", -1,
                                  &name, nullptr) == SQLITE_OK;
    auto put = [&](const std::string &parent, const char *key, int kind, double num, const std::string &text) {
        sqlite3_reset(leaf);
        sqlite3_bind_text(leaf, 1, parent.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(leaf, 2, key, -1, SQLITE_STATIC);
        sqlite3_bind_int(leaf, 3, kind);
        if (text.empty()) sqlite3_bind_double(leaf, 4, num), sqlite3_bind_null(leaf, 5);
        else sqlite3_bind_null(leaf, 4), sqlite3_bind_text(leaf, 5, text.c_str(), -1, SQLITE_TRANSIENT);
        return sqlite3_step(leaf) == SQLITE_DONE;
    };
    for (int b = 0; ok && b < BOARDS; b++) {
        std::string board = util_format("%s/%d", GAME, b);
        for (int i = 0; ok && i <= PLAYERS; i++) {
            bool hostile = i == PLAYERS;
            std::string uid = hostile ? side.hostile_uid : util_format("P%03d%05d", b, i);
            std::string nick = hostile ? "Mallory" : util_format("p%03dx%05d", b, i);
            std::string entry = board + "/" + uid;
            ok = put(entry, "s", 2, (i * 7919) % 5000, "") && put(entry, "n", 3, 0, nick) && put(entry, "t", 1, 1700000000, "");
            // The server notes where the hostile account's entries are, as its writes would have.
            if (ok && hostile)
                ok = sqlite3_exec(db, util_format("INSERT INTO grants(uid, what, at) VALUES('%s', 'entry/%s/%d', 0)",
                                                  uid.c_str(), GAME + strlen("score/all/"), b),
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!ok || hostile) continue;
            sqlite3_reset(name);
            sqlite3_bind_text(name, 1, util_format("p%03dx%05d", b, i), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(name, 2, uid.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(name) == SQLITE_DONE;
        }
    }
    sqlite3_finalize(leaf);
    sqlite3_finalize(name);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Renewals the hostile account made before: its session's and REST tokens, a thousand each.
bool renew_often(Side &side) {
    for (int i = 0; i < 1000; i++) {
        bool done = false, ok = false;
        side.store->refresh_session(side.hostile_refresh, [&](CloudResult &r) {
            ok = r.error == CLOUD_OK;
            if (ok) side.hostile_token = r.session.id_token;
            done = true;
        });
        wait_for(*side.store, done);
        if (!ok) return false;
        done = false;
        side.store->rest_token(side.hostile_token, [&](CloudResult &) { done = true; });
        wait_for(*side.store, done);
    }
    return true;
}

bool set_up() {
    return open_side(full, "full") && fill(full) && renew_often(full) && open_side(empty, "empty");
}

void tear_down() {
    for (Side *side : {&full, &empty}) {
        side->store->flush();
        side->store->drain();
        side->store.reset();
        std::string command = "rm -rf '" + side->folder + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", side->folder.c_str());
    }
}

using Hostile = std::function<void(Side &side, CloudDone done)>;

CloudQuery page(CloudQuery::Order order, int first, int last, const char *child = "") {
    CloudQuery q;
    q.order = order;
    q.limit_first = first;
    q.limit_last = last;
    q.child = child;
    return q;
}

void write_over(Side &side, const char *path, CloudDone done) {
    cJSON *value = cJSON_Parse(R"({"x":1})");
    side.store->set(side.hostile_token, path, value, std::move(done));
    cJSON_Delete(value);
}

int renames;

const std::pair<const char *, Hostile> HOSTILE[] = {
    {"a write refused over every board", [](Side &s, CloudDone d) { write_over(s, "score", std::move(d)); }},
    {"a write refused over all boards", [](Side &s, CloudDone d) { write_over(s, "score/all", std::move(d)); }},
    {"a write refused over a game's boards", [](Side &s, CloudDone d) { write_over(s, GAME, std::move(d)); }},
    {"a read of all boards", [](Side &s, CloudDone d) { s.store->get(s.hostile_token, "score/all", std::move(d)); }},
    {"the first game of all boards, by key",
     [](Side &s, CloudDone d) { s.store->query(s.hostile_token, "score/all", page(CloudQuery::BY_KEY, 1, 0), std::move(d)); }},
    {"a game's last board, by key",
     [](Side &s, CloudDone d) { s.store->query(s.hostile_token, GAME, page(CloudQuery::BY_KEY, 0, 1), std::move(d)); }},
    {"a board's top 100",
     [](Side &s, CloudDone d) {
         s.store->query(s.hostile_token, std::string(GAME) + "/7", page(CloudQuery::BY_CHILD, 0, 100, "s"), std::move(d));
     }},
    {"a rename of 200 entries",
     [](Side &s, CloudDone d) {
         clock_now += 3600;  // past the wait between renames
         cJSON *args = cJSON_CreateObject();
         cJSON_AddStringToObject(args, "name", ++renames % 2 ? "Mallory" : "Mallorie");
         s.store->call(s.hostile_token, "claim_name", args, std::move(d));
         cJSON_Delete(args);
     }},
    {"a renewal", [](Side &s, CloudDone d) { s.store->refresh_session(s.hostile_refresh, std::move(d)); }},
    {"a REST token", [](Side &s, CloudDone d) { s.store->rest_token(s.hostile_token, std::move(d)); }},
};

// The honest read's wait behind one hostile call, in seconds.
double wait_behind(Side &side, const Hostile &hostile) {
    bool hostile_done = false, read_done = false;
    // The read is made the moment the hostile call is: its wait is the time to its answer.
    auto start = std::chrono::steady_clock::now();
    hostile(side, [&](CloudResult &r) {
        if (r.session.id_token.size()) side.hostile_token = r.session.id_token;
        hostile_done = true;
    });
    std::chrono::steady_clock::time_point answered;
    side.store->get(side.honest_token, "users/" + side.honest_uid, [&](CloudResult &r) {
        answered = std::chrono::steady_clock::now();
        read_done = true;
        if (r.error) honest_failed = true;
    });
    wait_for(*side.store, read_done);
    wait_for(*side.store, hostile_done);
    return std::chrono::duration<double>(answered - start).count();
}

void BM_BehindHostile(benchmark::State &state) {
    const auto &hostile = HOSTILE[state.range(0)];
    state.SetLabel(hostile.first);
    for (auto _ : state) state.SetIterationTime(wait_behind(full, hostile.second));
    if (honest_failed) state.SkipWithError("the honest read failed");
}
BENCHMARK(BM_BehindHostile)->DenseRange(0, (int)(sizeof HOSTILE / sizeof HOSTILE[0]) - 1)->UseManualTime()
    ->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_BehindOrdinary(benchmark::State &state) {
    Hostile ordinary = [](Side &s, CloudDone d) { s.store->get(s.hostile_token, "users/" + s.hostile_uid, std::move(d)); };
    for (auto _ : state) state.SetIterationTime(wait_behind(empty, ordinary));
    if (honest_failed) state.SkipWithError("the honest read failed");
}
BENCHMARK(BM_BehindOrdinary)->UseManualTime()->Iterations(50)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Keeps the best mean wall time per iteration of each benchmark's repetitions, by its label.
class BestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || !r.iterations || r.error_occurred) continue;
            double seconds = r.real_accumulated_time / (double)r.iterations;
            std::string name = r.report_label.empty() ? r.run_name.function_name : r.report_label;
            if (!waits.count(name) || seconds < waits[name]) waits[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (!set_up()) {
        fprintf(stderr, "cloud_stall: cannot set up the stores\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double baseline = waits["BM_BehindOrdinary"], worst = 0;
    std::string worst_call;
    for (const auto &hostile : HOSTILE) {
        if (!waits.count(hostile.first)) continue;
        printf("behind %s: %.2f ms\n", hostile.first, waits[hostile.first] * 1e3);
        if (waits[hostile.first] > worst) worst = waits[hostile.first], worst_call = hostile.first;
    }
    if (baseline > 0 && worst > 0)
        printf("another account's read, wall time, best of 3: behind an ordinary read on an empty store %.3f ms; behind the "
               "worst hostile call at %d board entries (%s) %.2f ms, ratio %.1f (a player's goal: under 50 ms)\n",
               baseline * 1e3, BOARDS * PLAYERS, worst_call.c_str(), worst * 1e3, worst / baseline);
    tear_down();
    benchmark::Shutdown();
    return 0;
}
