// The watchdog thread: counts whole seconds of unpaused play since the last script pass began
// and halts the scripts when a pass has run for about three seconds.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "menus/session.h"
#include "runtime/script/script.h"

std::atomic<int32_t> script_watchdog_count;
std::atomic<bool> script_pass_running;

static std::thread watchdog_thread;
static std::mutex watchdog_mutex;
static std::condition_variable watchdog_wake;
static bool watchdog_stop;
static std::atomic<bool> watchdog_alive;
static std::atomic<bool> timeout_pending;

// Joins a thread still standing at exit (destroyed before the thread object above it).
static struct WatchdogJoiner {
    ~WatchdogJoiner() { script_stop_watchdog(); }
} watchdog_joiner;

static bool byte_set(const uint8_t *b) { return __atomic_load_n(b, __ATOMIC_RELAXED) != 0; }

static void script_watchdog_main() {
    std::unique_lock<std::mutex> lock(watchdog_mutex);
    while (!watchdog_stop && byte_set(&playing) && !byte_set(&in_background)) {
        script_watchdog_count.fetch_add(1);
        watchdog_wake.wait_for(lock, std::chrono::seconds(1), [] { return watchdog_stop; });
        if (watchdog_stop) break;
        // Between passes (a long load, a slow frame, a busy machine) no script is looping.
        if (byte_set(&play_flags[1]) || script_halted.load() || !script_pass_running.load()) {
            script_watchdog_count.store(0);
        } else if (script_watchdog_count.load() >= 3) {
            script_halted.store(1);
            timeout_pending.store(true);
            break;
        }
    }
    watchdog_alive.store(false);
}

void script_watchdog_init() {
    script_watchdog_count.store(0);
    timeout_pending.store(false);
}

// Ends the thread that runs (or is about to end) and waits for it, so that the next start never
// mistakes a finishing thread for a live one.
void script_stop_watchdog() {
    if (!watchdog_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(watchdog_mutex);
        watchdog_stop = true;
    }
    watchdog_wake.notify_all();
    watchdog_thread.join();
    watchdog_stop = false;
}

void script_start_watchdog() {
    script_watchdog_count.store(0);
    if (watchdog_thread.joinable() && watchdog_alive.load()) {
        // A live thread keeps counting only while it still sees play going on; replace it so that
        // one that has just decided to end cannot leave this play without a watchdog.
        script_stop_watchdog();
    } else if (watchdog_thread.joinable()) {
        watchdog_thread.join();
    }
    watchdog_alive.store(true);
    try {
        watchdog_thread = std::thread(script_watchdog_main);
    } catch (const std::system_error &e) {
        // A thread or memory limit: the play goes on without a watch on endless loops.
        watchdog_alive.store(false);
        static bool told;
        if (!told) fprintf(stderr, "script: no watchdog thread (%s)\n", e.what());
        told = true;
    }
}

bool script_watchdog_running() { return watchdog_alive.load(); }

void script_poll_watchdog() {
    if (timeout_pending.exchange(false)) msgbox_show(6, "Timeout! Infinite loop?");
}
