/*
 * Backend threads hand finished calls to complete(), which pushes them under a mutex, and drain()
 * runs them on the calling thread in the order they were pushed. The default rest_token,
 * verify_rest_token and server_time answer at once with CLOUD_UNAVAILABLE through that same queue,
 * so callers see one completion path. The path checks split a path at each '/' and test every key,
 * with storage paths held to a narrower character set.
 */
#include "online/cloudstore.h"

#include <cjson/cJSON.h>
#include <deque>
#include <mutex>

CloudResult::~CloudResult() { cJSON_Delete(value); }

struct CloudStore::Completion {
    CloudDone done;
    std::unique_ptr<CloudResult> result;
};

struct CloudStore::Queue {
    std::mutex mutex;
    std::deque<Completion> items;
};

CloudStore::CloudStore() : queue_(std::make_unique<Queue>()) {}
CloudStore::~CloudStore() {}

void CloudStore::complete(CloudDone done, std::unique_ptr<CloudResult> result) {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->items.push_back({std::move(done), std::move(result)});
}

int CloudStore::drain() {
    // Taken in one go: a completion may start calls whose completions wait for the next drain.
    std::deque<Completion> items;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        items.swap(queue_->items);
    }
    int count = 0;
    for (Completion &item : items) {
        // A completion with an empty callback still counts. Every result is freed when the local
        // deque goes out of scope at return.
        if (item.done) item.done(*item.result);
        count++;
    }
    return count;
}

// A backend without these calls says so through the normal completion.
static std::unique_ptr<CloudResult> unavailable() {
    auto result = std::make_unique<CloudResult>();
    result->error = CLOUD_UNAVAILABLE;
    result->message = "The cloud store cannot do this";
    return result;
}

void CloudStore::rest_token(const std::string &, CloudDone done) { complete(std::move(done), unavailable()); }
void CloudStore::verify_rest_token(const std::string &, CloudDone done) { complete(std::move(done), unavailable()); }
void CloudStore::server_time(CloudDone done) { complete(std::move(done), unavailable()); }

static int key_is_valid(const std::string &path, size_t from, size_t to, bool storage) {
    size_t length = to - from;
    // An empty key fails here, so "a//b", "/a" and "a/" are all refused: for "a//b" the second key
    // runs from 2 to 2.
    if (length == 0 || length > 128) return 0;
    if (storage && path[from] == '.') return 0;
    for (size_t i = from; i < to; i++) {
        unsigned char c = (unsigned char)path[i];
        if (storage) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
            if (!ok) return 0;
        } else if (c < 32 || c == 127 || c == '.' || c == '#' || c == '$' || c == '[' || c == ']') {
            return 0;
        }
    }
    return 1;
}

static int path_is_valid(const std::string &path, bool storage) {
    // The 768-byte cap is checked before any splitting, so even a path of valid keys fails past
    // it.
    if (path.empty() || path.size() > 768) return 0;
    size_t from = 0;
    int keys = 0;
    while (true) {
        size_t slash = path.find('/', from);
        size_t to = slash == std::string::npos ? path.size() : slash;
        if (!key_is_valid(path, from, to, storage)) return 0;
        // Counting after each key's check refuses a 33rd key even when it is valid.
        if (++keys > 32) return 0;
        if (slash == std::string::npos) return 1;
        from = slash + 1;
    }
}

int cloudstore_path_is_valid(const std::string &path) { return path_is_valid(path, false); }
int cloudstore_storage_path_is_valid(const std::string &path) { return path_is_valid(path, true); }

