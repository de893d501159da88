/*
 * Runs the game's REST requests. Each request is added to pending on the main thread and handed to
 * a detached worker thread, which does the GET, parses the JSON and leaves the request in the
 * shared inbox. rest_drain, on the main thread, swaps the inbox out, renews the token and resends
 * once any request whose token was refused, passes every other live reply to its callback, then
 * fails each pending request whose deadline has passed. The live flag, cleared by apply or
 * rest_reset, keeps each callback to a single run and drops late replies.
 */
#include "online/rest.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <thread>
#include <vector>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "online/firebase.h"
#include "world/db.h"

static std::string base_url;
// Set by rest_set_base_url_override, so rest_init keeps the command line's address instead of
// reading the "srv" setting.
static bool base_overridden;

struct Request {
    std::string url;
    char *token = nullptr;  // the worker's own copy; it frees it
    // The tick_count at which the request counts as unanswered; rest_drain compares by
    // subtraction, tick_count - deadline >= 0.
    int deadline = 0;
    bool live = true;       // main thread: false once applied or abandoned
    bool refused = false;   // the server refused the token (worker, then main thread)
    bool retried = false;   // sent again once with a renewed token
    RestApply apply;
    char *body = nullptr;
    cJSON *json = nullptr;

    ~Request() {
        free(body);
        cJSON_Delete(json);
    }
};
using RequestPtr = std::shared_ptr<Request>;

// Where workers leave finished requests. Workers hold it too, so it outlives the module's own
// state at exit while a detached worker is still out.
struct Inbox {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<RequestPtr> done;
    // Workers started and not yet finished; rest_wait_workers waits on idle until it reaches 0.
    int running = 0;
};
static std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();

// Started and not yet applied, oldest first (main thread only).
static std::vector<RequestPtr> pending;

// ---------------------------------------------------------------------------------------------
// The server's address

int rest_is_web_address(const char *url) {
    if (!url) return 0;
    return !strncasecmp(url, "https://", 8) || !strncasecmp(url, "http://", 7);
}

static int store_base(const char *url) {
    // Null is taken as "", which is accepted and means offline.
    if (!url) url = "";
    std::string value = url;
    while (!value.empty() && value.back() == '/') value.pop_back();
    if (!value.empty()) {
        // Only a plain address: nothing that could end the URL or smuggle a second line.
        for (unsigned char c : value)
            if (c <= 32 || c >= 127 || c == '?' || c == '#') return 0;
        if (!rest_is_web_address(value.c_str()) || value.find("://") + 3 >= value.size()) return 0;
    }
    // base_url changes only on success; a refused address leaves the previous one in place.
    base_url = value;
    return 1;
}

const char *rest_api_base_url() { return base_url.c_str(); }
int rest_is_offline() { return base_url.empty(); }

int rest_set_base_url(const char *url) { return store_base(url); }

int rest_set_base_url_override(const char *url) {
    if (!store_base(url)) return 0;
    base_overridden = true;
    return 1;
}

void rest_init() {
    // Requests made before are dropped before the address can change.
    rest_reset();
    if (base_overridden) return;
    const char *setting = db_get_string(progress_db, "srv", "");
    // A bad stored setting falls back to "", so the game runs offline.
    if (!store_base(setting)) {
        fprintf(stderr, "rest: the server setting is not a web address; offline\n");
        store_base("");
    }
}

// ---------------------------------------------------------------------------------------------
// Query values

std::string rest_escape(const char *text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
        unsigned char c = *p;
        // Unreserved characters pass as they are; "a b&" becomes "a+b%26".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first: byte 0xC3 gives "%C3".
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Requests

static RestTransport transport;

void rest_set_transport(RestTransport get) { transport = get; }

static void worker(std::shared_ptr<Inbox> box, RequestPtr request) {
    long status = 0;
    // With a transport set, status stays 0, so refused is never set on that path.
    char *body = transport ? transport(request->url.c_str(), request->token)
                           : ios_http_get(request->url.c_str(), request->token, REST_REPLY_LIMIT, &status);
    // Only a 401 to a request that carried a nonempty token counts as refused, which makes
    // rest_drain renew the token and retry.
    bool refused = status == 401 && request->token && request->token[0];
    if (request->token) {
        // The copy is zeroed before it is freed, so the token is not left in freed memory.
        memset(request->token, 0, strlen(request->token));
        free(request->token);
        request->token = nullptr;
    }
    cJSON *json = body ? cJSON_Parse(body) : nullptr;
    // Results are stored under the lock, so the main thread sees body, json and refused only after
    // it swaps done out in rest_drain.
    std::lock_guard<std::mutex> lock(box->mutex);
    request->body = body;
    request->json = json;
    request->refused = refused;
    box->done.push_back(std::move(request));
    box->running--;
    box->idle.notify_all();
}

static void start_worker(const RequestPtr &request, bool with_token) {
    if (with_token) request->token = app_copy_auth_token();
    {
        std::lock_guard<std::mutex> lock(inbox->mutex);
        // Counted before the thread starts, so rest_wait_workers cannot see 0 while a thread is
        // about to start.
        inbox->running++;
    }
    try {
        std::thread(worker, inbox, request).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the request fails like an unreachable server.
        std::lock_guard<std::mutex> lock(inbox->mutex);
        inbox->running--;
        free(request->token);
        request->token = nullptr;
        inbox->done.push_back(request);
    }
}

void rest_request(const std::string &url, int with_token, RestApply apply) {
    auto request = std::make_shared<Request>();
    request->url = url;
    // With REST_DEADLINE_TICKS at 1200, a request made at tick 500 expires at tick 1700.
    request->deadline = tick_count + REST_DEADLINE_TICKS;
    request->apply = std::move(apply);
    // Added to pending first, so a request that is offline or waiting for a token renewal still
    // counts in rest_pending and can expire.
    pending.push_back(request);
    if (base_url.empty()) {
        // Offline: the request fails at the next drain, through the caller's own error path.
        std::lock_guard<std::mutex> lock(inbox->mutex);
        inbox->done.push_back(request);
        return;
    }
    // A token about to run out is renewed first: the request waits for it, within its deadline.
    if (with_token && firebase_rest_token_due()) {
        firebase_renew_rest_token([request](bool) {
            // The renewal's outcome is ignored here; a request that expired meanwhile (live false)
            // is not started.
            if (request->live) start_worker(request, true);
        });
        return;
    }
    start_worker(request, with_token);
}

static void apply(const RequestPtr &request, bool timed_out) {
    // Already applied, timed out, or dropped by rest_reset.
    if (!request->live) return;
    request->live = false;
    pending.erase(std::remove(pending.begin(), pending.end(), request), pending.end());
    RestReply reply = {timed_out ? nullptr : request->body, timed_out ? nullptr : request->json};
    // Moved out before the call, so the callback can never run a second time.
    RestApply call = std::move(request->apply);
    if (call) call(reply);
}

int rest_drain() {
    std::vector<RequestPtr> done;
    {
        std::lock_guard<std::mutex> lock(inbox->mutex);
        // One swap under the lock takes every finished request, so callbacks run without holding
        // the mutex and workers are never blocked by them.
        done.swap(inbox->done);
    }
    int count = 0;
    for (const RequestPtr &request : done) {
        if (!request->live) continue;  // its deadline passed: the reply is dropped
        // retried allows a single renewal per request; a second refusal is applied with whatever
        // the worker left.
        if (request->refused && !request->retried) {
            // The token ran out on the way: renewed, and the request sent once more.
            request->retried = true;
            request->refused = false;
            firebase_renew_rest_token([request](bool ok) {
                if (!request->live) return;
                // When the renewal fails, the refused reply is applied as it came back.
                if (ok) start_worker(request, true);
                else apply(request, false);
            });
            continue;
        }
        apply(request, false);
        // Only requests applied in this drain are counted; one sent again is not.
        count++;
    }
    // Collected first, because apply erases from pending.
    std::vector<RequestPtr> expired;
    for (const RequestPtr &request : pending)
        if (tick_count - request->deadline >= 0) expired.push_back(request);
    for (const RequestPtr &request : expired) {
        fprintf(stderr, "rest: no reply in time for %s\n", request->url.c_str());
        apply(request, true);
        count++;
    }
    return count;
}

int rest_pending() { return (int)pending.size(); }

int rest_wait_workers(int timeout_ms) {
    std::unique_lock<std::mutex> lock(inbox->mutex);
    // The result is the predicate's value on return: 0 when workers are still running at the
    // timeout.
    return inbox->idle.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return inbox->running == 0; });
}

void rest_reset() {
    // With live false, any reply or renewal callback still on its way for these requests does
    // nothing.
    for (const RequestPtr &request : pending) request->live = false;
    pending.clear();
    std::lock_guard<std::mutex> lock(inbox->mutex);
    inbox->done.clear();
}

// ---------------------------------------------------------------------------------------------
// The error object

int rest_check_error_reply(const cJSON *reply, const char *expected_type) {
    const cJSON *error = cJSON_GetObjectItemCaseSensitive(reply, "error");
    if (!error || cJSON_IsNull(error)) return 0;
    const cJSON *type = cJSON_GetObjectItemCaseSensitive(error, "type");
    const char *type_text = cJSON_IsString(type) ? type->valuestring : nullptr;
    if (type_text && !strcmp(type_text, "update-required")) {
        msgbox_show_server_error(reply);
        return 1;
    }
    if (!expected_type) expected_type = "";
    // A prefix match: an expected "auth" matches the type "auth-expired" and gives 7; an empty
    // expected_type matches any string type; a missing type gives 1.
    int kind = type_text && !strncmp(type_text, expected_type, strlen(expected_type)) ? 7 : 1;
    const cJSON *message = cJSON_GetObjectItemCaseSensitive(error, "message");
    // With no message, no box is shown, yet the reply still counts as an error.
    if (message) msgbox_show(kind, cJSON_IsString(message) ? message->valuestring : nullptr);
    return 1;
}
