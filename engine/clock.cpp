#include "engine/clock.h"

#include <pthread.h>

#include "engine/app.h"

std::atomic<int> clock_offset{CLOCK_OFFSET_NOT_SETTLED};
int trusted_time = -1;
int trusted_time_prev = -1;
double clock_next_fetch;

void clock_init() {
    trusted_time = -1;
    clock_offset = CLOCK_OFFSET_NOT_SETTLED;
    clock_next_fetch = 0;
}

void clock_reset() { clock_init(); }

void clock_settle_offset() {
    int expected = CLOCK_OFFSET_FETCHING;
    clock_offset.compare_exchange_strong(expected, 0);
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
