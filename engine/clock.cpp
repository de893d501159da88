#include "engine/clock.h"

#include <pthread.h>

#include <cmath>

#include "engine/app.h"
#include "online/firebase.h"

std::atomic<int> clock_offset{CLOCK_OFFSET_NOT_SETTLED};
int trusted_time = -1;
int trusted_time_prev = -1;
double clock_next_fetch;
static int latest_trusted = -1;

int clock_never_back(int t) {
    if (t == -1) return t;
    if (t < latest_trusted) t = latest_trusted;
    latest_trusted = t;
    return t;
}

void clock_init() {
    trusted_time = -1;
    latest_trusted = -1;
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
    clock_next_fetch = 0;
}

void clock_reset() { clock_init(); }

void clock_settle_offset(int offset) {
    // The two markers are no offsets: a time that far off is no time at all.
    if (offset == CLOCK_OFFSET_NOT_SETTLED || offset == CLOCK_OFFSET_FETCHING) offset = CLOCK_OFFSET_NOT_SETTLED;
    int expected = CLOCK_OFFSET_FETCHING;
    clock_offset.compare_exchange_strong(expected, offset);
}

// The store's answer, on the main thread: a failure fetches again after the next 5 s.
static void on_server_time(double seconds) {
    if (seconds < 0) {
        int expected = CLOCK_OFFSET_FETCHING;
        clock_offset.compare_exchange_strong(expected, CLOCK_OFFSET_NOT_SETTLED);
        return;
    }
    double offset = std::round(seconds - app_clock());
    clock_settle_offset(std::fabs(offset) < 2e9 ? (int)offset : CLOCK_OFFSET_NOT_SETTLED);
}

static void *worker(void *) {
    clock_settle_offset();
    return nullptr;
}

void clock_update() {
    if (trusted_time != -1 || clock_offset == CLOCK_OFFSET_FETCHING) return;
    double now = app_clock();
    if (!(now > clock_next_fetch)) return;
    clock_next_fetch = now + 5;
    if (clock_offset != CLOCK_OFFSET_NOT_SETTLED) return;
    clock_offset = CLOCK_OFFSET_FETCHING;
    // The trusted time is the cloud store's: moving this computer's clock moves nothing.
    if (firebase_store()) {
        firebase_fetch_server_time(on_server_time);
        return;
    }
    // A stepped clock settles at once so that a repeatable run does not depend on thread timing.
    if (app_clock_is_manual()) {
        clock_settle_offset();
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, worker, nullptr) != 0) {
        clock_offset = CLOCK_OFFSET_NOT_SETTLED;  // tried again after the next 5 s
        return;
    }
    pthread_detach(thread);
}
