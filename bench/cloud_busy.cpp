// An honest player's e-mail sign-in and first read through the cloud store, on a quiet store and on
// one where another account hashes passwords and uploads 16 MiB backups as fast as the store lets
// it. Both sides make the same two calls with the store's real password hashing, timed as wall time
// from the calls to their answers, best of the runs. Prints the busy / quiet ratio and the
// longest busy wait, which a player must see under a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "online/cloudstore.h"

namespace {

std::string folder, backup;
std::unique_ptr<CloudStore> store;
std::string ann_uid, mallory_token, mallory_uid;
int mallory_hashing, mallory_uploading;  // the other account's calls not yet answered
double slowest_busy;                     // the longest single wait beside the other account

void wait_for(const bool &done) {
    while (!done) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool set_up() {
    char pattern[] = "/tmp/blorvex-bench-busy-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder = pattern;
    CloudStoreOptions options;
    options.database_path = folder + "/cloud.sqlite";
    store = cloudstore_open_sqlite(options);
    if (!store) return false;
    auto account = [](const char *email, const char *password, std::string *uid, std::string *token) {
        bool done = false, ok = false;
        std::string id_token;
        store->sign_in_anonymously([&](CloudResult &r) {
            ok = r.error == CLOUD_OK;
            id_token = r.session.id_token;
            *uid = r.session.uid;
            done = true;
        });
        wait_for(done);
        if (!ok) return false;
        done = ok = false;
        store->link_email(id_token, email, password, [&](CloudResult &r) {
            ok = r.error == CLOUD_OK;
            done = true;
        });
        wait_for(done);
        if (token) *token = id_token;
        return ok;
    };
    if (!account("ann@example.com", "the right one", &ann_uid, nullptr)) return false;
    if (!account("mallory@example.com", "the right one", &mallory_uid, &mallory_token)) return false;
    backup = folder + "/backup";
    FILE *f = fopen(backup.c_str(), "wb");
    if (!f) return false;
    std::string block(1 << 20, 'b');
    for (int i = 0; i < 16; i++) fwrite(block.data(), 1, block.size() - (i == 15 ? 7 : 0), f);
    return fclose(f) == 0;
}

void tear_down() {
    store->flush();
    store->drain();
    store.reset();
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", folder.c_str());
}

// The other account keeps its calls coming: wrong passwords for its own e-mail (each a hash) and
// backups (each a 16 MiB copy), several of each waiting at any time.
void keep_mallory_busy() {
    while (mallory_hashing < 20) {
        mallory_hashing++;
        store->sign_in_email("mallory@example.com", "a guess", [](CloudResult &) { mallory_hashing--; });
    }
    while (mallory_uploading < 10) {
        mallory_uploading++;
        store->upload(mallory_token, "dbs/" + mallory_uid, backup, "", [](CloudResult &) { mallory_uploading--; });
    }
}

// Ann signs in and reads her record; the seconds until both are answered.
double honest_calls(bool busy) {
    bool signed_in = false, read = false, ok = true;
    auto start = std::chrono::steady_clock::now();
    store->sign_in_email("ann@example.com", "the right one", [&](CloudResult &r) {
        ok = ok && r.error == CLOUD_OK;
        signed_in = true;
        store->get(r.session.id_token, "users/" + ann_uid, [&](CloudResult &g) {
            ok = ok && g.error == CLOUD_OK;
            read = true;
        });
    });
    while (!read) {
        if (busy) keep_mallory_busy();
        store->drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok && signed_in ? seconds : -1;
}

void run(benchmark::State &state, bool busy) {
    if (busy) {
        keep_mallory_busy();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its queue fills first
    }
    for (auto _ : state) {
        double seconds = honest_calls(busy);
        if (seconds < 0) {
            state.SkipWithError("the honest calls failed");
            break;
        }
        state.SetIterationTime(seconds);
        if (busy && seconds > slowest_busy) slowest_busy = seconds;
    }
    // What the other account left waiting is answered before the next side runs.
    while (mallory_hashing || mallory_uploading) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_HonestQuiet(benchmark::State &state) { run(state, false); }
void BM_HonestBusy(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_HonestQuiet)->UseManualTime()->Iterations(8)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HonestBusy)->UseManualTime()->Iterations(8)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Keeps the best mean wall time per iteration of each benchmark's repetitions.
class BestReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || !r.iterations || r.error_occurred) continue;
            double seconds = r.real_accumulated_time / (double)r.iterations;
            std::string name = r.run_name.function_name;
            if (!best.count(name) || seconds < best[name]) best[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (!set_up()) {
        fprintf(stderr, "cloud_busy: cannot set up the store\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double quiet = reporter.best["BM_HonestQuiet"], busy = reporter.best["BM_HonestBusy"];
    if (quiet > 0 && busy > 0)
        printf("an e-mail sign-in and a read, wall time, best of 3: quiet %.0f ms, beside another account's hashes and "
               "uploads %.0f ms, ratio %.2f; the longest busy wait %.0f ms (a player's limit: 1000 ms)\n",
               quiet * 1e3, busy * 1e3, busy / quiet, slowest_busy * 1e3);
    tear_down();
    benchmark::Shutdown();
    return 0;
}
