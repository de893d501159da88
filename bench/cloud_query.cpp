// A game-list page through the cloud store (the call, its worker thread, the completion and the
// JSON children) against the same page read straight from SQLite, over 100,000 listed games.
// Both sides read the same pages (the 10 games below a floor, by value then id), timed as CPU
// time of the whole process, best of 5. Prints the store / plain ratio at the end.
// The same for a level's board: the top five of 100,000 score entries ordered by their best.
// And a page of ten of 100,000 children by key (each game's like count), through the store alone.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "online/cloudstore.h"

namespace {

// GAMES is the row count of every fill call, so the game list, the board and the counts node each
// get 100,000 rows; ENTRIES only labels the board's printed line.
const int GAMES = 100000;
const int PAGE = 10;
// Floors are taken round-robin by f++ % FLOORS, so successive iterations start their pages at
// different places in the list.
const int FLOORS = 97;
const int ENTRIES = 100000;
const char *const BOARD = "score/all/00000000000000AB/3";

std::string folder;
std::unique_ptr<CloudStore> store;
std::string id_token;
sqlite3 *plain = nullptr;
sqlite3_stmt *plain_page = nullptr;
sqlite3_stmt *plain_board = nullptr;

// The integer part is (i * 7919) % 5000 and the fraction is (i % 100) / 100000. Rows i and i +
// 5000 share both terms, so each value is held by 20 rows and every page must order ties by id.
// Example: i = 1 gives 2919.00001. The product i * 7919 stays under 2^31 for i below 100,000.
double value_of(int i) { return (double)((i * 7919) % 5000) + (i % 100) / 100000.0; }  // ties on purpose
// The product wraps modulo 2^32. Because the multiplier is odd, every i below 2^32 gets its own
// id. Ids are padded to sixteen hex digits (i = 0 gives sixteen zeros), so keys sort as strings in
// an order unrelated to i.
std::string id_of(int i) {
    char id[17];
    snprintf(id, sizeof id, "%016x", i * 2654435761u);
    return id;
}
// A point in (value, id) order; a page holds the rows strictly below it.
struct Floor {
    double value;
    std::string id;
};
// Filled by stepping i by 1031 (wrapping at GAMES) and keeping only values of at least 100. Each
// floor therefore has at least 100 lower integer values of 20 rows each below it, well over a
// page. Example: i = 1031 gives 4489.00031 and is kept; i = 0 gives 0 and is skipped.
std::vector<Floor> floors;

// Inserts GAMES rows with ?1 bound to id_of(i) and ?2 to value_of(i); each statement decides where
// those two values land. Returns false at the first failing step.
bool fill(sqlite3 *db, const char *sql) {
    sqlite3_stmt *s = nullptr;
    // One transaction around all the inserts commits them once rather than once per row.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    for (int i = 0; i < GAMES; i++) {
        std::string id = id_of(i);
        // SQLITE_TRANSIENT makes SQLite copy the text, since id is destroyed at the end of the
        // iteration.
        sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 2, value_of(i));
        if (sqlite3_step(s) != SQLITE_DONE) return false;
        // Reset lets the prepared statement run again; both parameters are rebound before the next
        // step.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens the store, signs in, fills its database directly, then builds the plain copy with the same
// rows and prepares the plain queries. Any false return makes main exit with 1.
bool set_up() {
    char pattern[] = "/tmp/blorvex-bench-cloud-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder = pattern;
    CloudStoreOptions options;
    options.database_path = folder + "/cloud.sqlite";
    store = cloudstore_open_sqlite(options);
    if (!store) return false;
    bool signed_in = false;
    store->sign_in_anonymously([&](CloudResult &r) {
        signed_in = r.error == CLOUD_OK;
        id_token = r.session.id_token;
    });
    // signed_in and id_token are read only after flush and drain, the same pair every store call
    // here uses before reading its callback's results.
    store->flush();
    store->drain();
    if (!signed_in) return false;

    // The server fills the list; the plain table holds the same rows, indexed for the page.
    sqlite3 *server = nullptr;
    // A second connection to the store's own database file writes rows straight into its nodes
    // table, without going through the store's calls.
    if (sqlite3_open(options.database_path.c_str(), &server) != SQLITE_OK) return false;
    // The list's children are keyed by id and hold value as their number. The board's 's' children
    // use the same values, so board ties behave like list ties.
    bool ok = fill(server, "INSERT INTO nodes(parent, key, kind, num) VALUES('picks/ino', ?1, 2, ?2)");
    // A board's entries {s, n, t}, one per player, with ties.
    ok = ok && fill(server, (std::string("INSERT INTO nodes(parent, key, kind, num) VALUES('") + BOARD +
                             "/' || ?1, 's', 2, ?2)").c_str());
    // Name and time are derived from the same bound value as the score, matching what the plain
    // board table stores.
    ok = ok && fill(server, (std::string("INSERT INTO nodes(parent, key, kind, text) VALUES('") + BOARD +
                             "/' || ?1, 'n', 3, 'player' || ?2)").c_str());
    ok = ok && fill(server, (std::string("INSERT INTO nodes(parent, key, kind, num) VALUES('") + BOARD +
                             "/' || ?1, 't', 1, 1700000000 + ?2)").c_str());
    // Each game's like count: a node of 100,000 object children.
    ok = ok && fill(server, "INSERT INTO nodes(parent, key, kind, num) VALUES('counts/' || ?1, 'up', 1, ?2)");
    sqlite3_close(server);
    if (!ok) return false;
    if (sqlite3_open((folder + "/plain.sqlite").c_str(), &plain) != SQLITE_OK) return false;
    // The index on (value, id) matches the page's order, so the plain page is a range seek on it
    // rather than a sort.
    ok = sqlite3_exec(plain, "CREATE TABLE games(id TEXT PRIMARY KEY, value REAL NOT NULL) WITHOUT ROWID;"
                             "CREATE INDEX games_by_value ON games(value, id);", nullptr, nullptr, nullptr) == SQLITE_OK &&
         fill(plain, "INSERT INTO games(id, value) VALUES(?1, ?2)");
    // fill's ?2 feeds s, n and t alike, so each board row equals the store's entry for the same
    // id.
    ok = ok && sqlite3_exec(plain, "CREATE TABLE board(uid TEXT PRIMARY KEY, s REAL NOT NULL, n TEXT, t INTEGER)"
                                   " WITHOUT ROWID; CREATE INDEX board_by_s ON board(s, uid);",
                            nullptr, nullptr, nullptr) == SQLITE_OK &&
         fill(plain, "INSERT INTO board(uid, s, n, t) VALUES(?1, ?2, 'player' || ?2, 1700000000 + ?2)");
    if (!ok) return false;
    // Ties on s are broken by uid, highest first. The statement has no parameters and is only
    // reset between runs.
    if (sqlite3_prepare_v2(plain, "SELECT uid, s, n, t FROM board ORDER BY s DESC, uid DESC LIMIT 5", -1,
                           &plain_board, nullptr) != SQLITE_OK)
        return false;
    // Selects the rows strictly below the floor in (value, id) order, nearest first. Example:
    // floor (2919.00001, X) takes rows below 2919.00001, plus rows at exactly that value whose id
    // sorts before X.
    if (sqlite3_prepare_v2(plain, "SELECT id, value FROM games WHERE value < ?1 OR (value = ?1 AND id < ?2)"
                                  " ORDER BY value DESC, id DESC LIMIT ?3", -1, &plain_page, nullptr) != SQLITE_OK)
        return false;
    // Floors spread over the list, each with a full page below it.
    for (int i = 0; (int)floors.size() < FLOORS; i += 1031)
        if (value_of(i % GAMES) >= 100) floors.push_back({value_of(i % GAMES), id_of(i % GAMES)});
    return true;
}

// The statements are finalized before the plain connection is closed, and the store is released
// before its folder is removed.
void tear_down() {
    sqlite3_finalize(plain_page);
    sqlite3_finalize(plain_board);
    sqlite3_close(plain);
    store.reset();
    // The folder comes from mkdtemp's pattern, so the single quotes enclose a path with no quotes
    // of its own.
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", folder.c_str());
}

struct Row {
    std::string id;
    double value;
};

// The store query mirrors plain_page: the end sits at the floor's value and id, end_before
// excludes the floor itself, and limit_last takes the ten nearest rows below it.
void BM_StorePage(benchmark::State &state) {
    int f = 0, rows = 0;
    for (auto _ : state) {
        const Floor &floor = floors[f++ % FLOORS];
        CloudQuery q;
        q.limit_last = PAGE;
        q.has_end = true;
        q.end = floor.value;
        q.end_key = floor.id;
        q.end_before = true;
        std::vector<Row> page;
        store->query(id_token, "picks/ino", q, [&page](CloudResult &r) {
            // A null value leaves the page empty, which the row check after the loop catches.
            for (const cJSON *c = r.value ? r.value->child : nullptr; c; c = c->next) page.push_back({c->string, c->valuedouble});
        });
        // Flush and drain sit inside the timed loop, so each iteration covers the call through to
        // its callback.
        store->flush();
        store->drain();
        rows += (int)page.size();
        benchmark::DoNotOptimize(page.data());
    }
    // Checked after the loop, so a short page marks the run as errored without stopping it; the
    // reporter then ignores that run.
    if (rows != PAGE * (int)state.iterations()) state.SkipWithError("short page");
}
// Process CPU time counts the store's worker thread along with this one.
BENCHMARK(BM_StorePage)->MeasureProcessCPUTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_PlainPage(benchmark::State &state) {
    int f = 0, rows = 0;
    for (auto _ : state) {
        const Floor &floor = floors[f++ % FLOORS];
        // The previous iteration leaves the statement finished, so it is reset before rebinding.
        sqlite3_reset(plain_page);
        sqlite3_bind_double(plain_page, 1, floor.value);
        sqlite3_bind_text(plain_page, 2, floor.id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(plain_page, 3, PAGE);
        std::vector<Row> page;
        while (sqlite3_step(plain_page) == SQLITE_ROW)
            page.push_back({(const char *)sqlite3_column_text(plain_page, 0), sqlite3_column_double(plain_page, 1)});
        rows += (int)page.size();
        benchmark::DoNotOptimize(page.data());
    }
    if (rows != PAGE * (int)state.iterations()) state.SkipWithError("short page");
}
BENCHMARK(BM_PlainPage)->MeasureProcessCPUTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);

// A page of a node's children by key, from a key within it: one index seek a child.
void BM_StoreByKey(benchmark::State &state) {
    int f = 0, rows = 0;
    for (auto _ : state) {
        CloudQuery q;
        q.order = CloudQuery::BY_KEY;
        q.has_start = true;
        q.start_key = floors[f++ % FLOORS].id;
        q.limit_first = PAGE;
        int page = 0;
        // cJSON_GetArraySize counts the returned node's children, objects included; a null value
        // counts as zero.
        store->query(id_token, "counts", q, [&page](CloudResult &r) { page = r.value ? cJSON_GetArraySize(r.value) : 0; });
        store->flush();
        store->drain();
        rows += page;
    }
    // Start keys near the top of key order can leave fewer than ten keys after them, so the check
    // only requires half the full count overall.
    if (rows < PAGE * (int)state.iterations() / 2) state.SkipWithError("short page");
}
BENCHMARK(BM_StoreByKey)->MeasureProcessCPUTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);

struct Entry {
    std::string uid, name;
    double best, time;
};

// Ordered by each entry's s child, limit_last 5 takes the five highest entries; an entry without a
// string n gets an empty name.
void BM_StoreBoard(benchmark::State &state) {
    int rows = 0;
    for (auto _ : state) {
        CloudQuery q;
        q.order = CloudQuery::BY_CHILD;
        q.child = "s";
        q.limit_last = 5;
        std::vector<Entry> top;
        store->query(id_token, BOARD, q, [&top](CloudResult &r) {
            for (const cJSON *c = r.value ? r.value->child : nullptr; c; c = c->next) {
                const cJSON *n = cJSON_GetObjectItemCaseSensitive(c, "n");
                top.push_back({c->string, cJSON_IsString(n) ? n->valuestring : "",
                               cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(c, "s")),
                               cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(c, "t"))});
            }
        });
        store->flush();
        store->drain();
        rows += (int)top.size();
        benchmark::DoNotOptimize(top.data());
    }
    if (rows != 5 * (int)state.iterations()) state.SkipWithError("short board");
}
BENCHMARK(BM_StoreBoard)->MeasureProcessCPUTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_PlainBoard(benchmark::State &state) {
    int rows = 0;
    for (auto _ : state) {
        sqlite3_reset(plain_board);
        std::vector<Entry> top;
        // Columns are read in Entry's field order: uid, n, s, then t.
        while (sqlite3_step(plain_board) == SQLITE_ROW)
            top.push_back({(const char *)sqlite3_column_text(plain_board, 0),
                           (const char *)sqlite3_column_text(plain_board, 2), sqlite3_column_double(plain_board, 1),
                           (double)sqlite3_column_int64(plain_board, 3)});
        rows += (int)top.size();
        benchmark::DoNotOptimize(top.data());
    }
    if (rows != 5 * (int)state.iterations()) state.SkipWithError("short board");
}
BENCHMARK(BM_PlainBoard)->MeasureProcessCPUTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);

// Keeps the best CPU time per iteration of the repetitions of each benchmark.
class BestReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best;
    // Counts only plain iteration runs without errors, skipping aggregates such as the mean.
    // seconds is CPU time per iteration, and the minimum over the repetitions is kept under the
    // benchmark's function name. The runs still go on to the console.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || !r.iterations || r.error_occurred) continue;
            double seconds = r.cpu_accumulated_time / (double)r.iterations;
            std::string name = r.run_name.function_name;
            if (!best.count(name) || seconds < best[name]) best[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (!set_up()) {
        fprintf(stderr, "cloud_query: cannot set up the stores\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark filtered out on the command line reads as 0 through operator[], so its line is
    // not printed.
    double store_page = reporter.best["BM_StorePage"], plain_page_time = reporter.best["BM_PlainPage"];
    if (store_page > 0 && plain_page_time > 0)
        printf("game-list page over %d games, CPU time, best of 5: store %.1f us, plain SQLite %.1f us, ratio %.2f\n",
               GAMES, store_page * 1e6, plain_page_time * 1e6, store_page / plain_page_time);
    double store_board = reporter.best["BM_StoreBoard"], plain_board_time = reporter.best["BM_PlainBoard"];
    if (store_board > 0 && plain_board_time > 0)
        printf("top-5 board over %d entries, CPU time, best of 5: store %.3f ms, plain SQLite %.3f ms, ratio %.2f\n",
               ENTRIES, store_board * 1e3, plain_board_time * 1e3, store_board / plain_board_time);
    // tear_down runs before Shutdown and removes the store and plain files even if no benchmark
    // ran.
    tear_down();
    benchmark::Shutdown();
    return 0;
}
