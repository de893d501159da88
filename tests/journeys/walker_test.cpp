// The walker's seeds: a few short walks on every test run, and the long walk scripts/walk.sh asks
// for (BLORVEX_WALK_SECONDS of walks, one seed after another).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "journeys/walker.h"

namespace {

// Layout faults being mended elsewhere, passed over so that a walk goes on past them.
const std::vector<walker::KnownFault> KNOWN = {
#include "walker_known.inc"
};

walker::Options options(uint64_t seed, int steps) {
    walker::Options o;
    o.seed = seed;
    o.steps = steps;
    o.known = KNOWN;
    return o;
}

std::string report(const walker::Result &r) {
    return r.reason + "\nreproduce with (in order):\n" + r.repro + "kept in " + r.dir;
}

// The walk's own folder (options() never names one), once nothing in it is needed.
void remove_dir(const std::string &dir) { temp_folder_remove(dir); }

// A small size, a portrait phone and a tablet, each walked for a minute of play or so.
TEST(Walker, ShortWalksFindNoFault) {
    const struct {
        uint64_t seed;
        int size;
    } WALKS[] = {{1, 0}, {2, 2}, {3, 8}};
    for (const auto &w : WALKS) {
        walker::Options o = options(w.seed, 40);
        o.size = w.size;
        walker::Result r = walker::walk(o);
        EXPECT_FALSE(r.fault) << report(r);
        EXPECT_EQ(r.steps, 40);
        if (!r.fault) remove_dir(r.dir);
    }
}

// Seed 513 shares from a detail as it comes back from a level: the message telling where the share
// went lies over the play row until it is tapped away, and the walk takes it as the way on.
TEST(Walker, AMessageOverADetailIsItsWayOn) {
    walker::Options o = options(513, 122);
    o.size = 0;
    walker::Result r = walker::walk(o);
    EXPECT_FALSE(r.fault) << report(r);
    EXPECT_EQ(r.steps, 122);
    if (!r.fault) remove_dir(r.dir);
}

// scripts/walk.sh: walks seed after seed for BLORVEX_WALK_SECONDS, from BLORVEX_WALK_SEED, each
// BLORVEX_WALK_STEPS long, at the seed's size (or at BLORVEX_WALK_SIZE, an index into the table);
// BLORVEX_WALK_VERBOSE=1 logs every step.
TEST(Walker, DISABLED_WalkAsLongAsAsked) {
    auto env = [](const char *name, long fallback) {
        const char *v = getenv(name);
        return v && *v ? atol(v) : fallback;
    };
    long seconds = env("BLORVEX_WALK_SECONDS", 60), steps = env("BLORVEX_WALK_STEPS", 300);
    uint64_t seed = (uint64_t)env("BLORVEX_WALK_SEED", 1);
    int size = (int)env("BLORVEX_WALK_SIZE", -1);
    auto start = std::chrono::steady_clock::now();
    int walks = 0, faults = 0;
    std::vector<std::string> known;
    long total_steps = 0;
    for (;; seed++) {
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent >= seconds) break;
        walker::Options o = options(seed, (int)steps);
        o.size = size;
        o.verbose = env("BLORVEX_WALK_VERBOSE", 0) != 0;
        auto walk_start = std::chrono::steady_clock::now();
        walker::Result r = walker::walk(o);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - walk_start).count();
        walks++;
        total_steps += r.steps;
        printf("walk seed %llu size %s steps %d ticks %d starts %d checked %d moving %d details %d played %d known %d "
               "seconds %.0f: %s\n",
               (unsigned long long)seed, r.size.c_str(), r.steps, r.ticks, r.starts, r.checked, r.moving, r.details,
               r.played, r.known_seen, took,
               r.fault ? "FAULT" : "clean");
        for (const std::string &k : r.known_lines)
            if (std::find(known.begin(), known.end(), k) == known.end()) known.push_back(k);
        if (r.fault) {
            faults++;
            printf("%s\n", report(r).c_str());
        } else {
            remove_dir(r.dir);
        }
        fflush(stdout);
    }
    printf("walked %d walks, %ld steps, %d faults\n", walks, total_steps, faults);
    printf("known faults met (%zu):\n", known.size());
    for (const std::string &k : known) printf("  %s\n", k.c_str());
    EXPECT_EQ(faults, 0);
}

}  // namespace
