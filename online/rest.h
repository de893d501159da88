// The game's REST server: request URLs built on the main thread, one detached worker per request
// doing the GET and the JSON parse, and the outcome applied on the main thread by rest_drain at
// the start of the tick, in the order the replies arrived.
#pragma once
#include <functional>
#include <string>

struct cJSON;

enum {
    REST_BUILD_NUMBER = 118,   // the "av" key of every request
    // A reply not applied by then counts as none; a later one is dropped.
    REST_DEADLINE_TICKS = 20 * 60,
    // Every call answers with a small JSON object (a page of a list, a challenge, a game's
    // version): a longer reply is refused as no reply.
    REST_REPLY_LIMIT = 256 << 10,
};

// What a request gave. body null: no body (offline, no connection, a status other than 200,
// past the deadline). json null when there is no body or it is not JSON.
struct RestReply {
    const char *body;
    const cJSON *json;
};
using RestApply = std::function<void(const RestReply &reply)>;

// The server's base address without a trailing '/', "" while offline.
const char *rest_api_base_url();
// 1 while no server is set: every request fails at once.
int rest_is_offline();
// The setting: "srv" in the progress database root, unless an override was given.
void rest_init();
// 1 for an http or https address (any case in the scheme).
int rest_is_web_address(const char *url);
// Accepts "" (offline) or an http(s) address; trailing '/' removed. 0 when refused.
int rest_set_base_url(const char *url);
// The command line's choice, which wins over the setting for this run.
int rest_set_base_url_override(const char *url);

// One query value, percent-encoded: ' ' as '+', letters, digits and "-._~" as they are, every
// other byte as %XX, so a value can never add or change a key and any text arrives intact.
std::string rest_escape(const char *text);

// Starts a request. url is a whole request address (rest_url builds one); with_token sends the
// ID token. apply runs later on the main thread, exactly once, from rest_drain.
void rest_request(const std::string &url, int with_token, RestApply apply);
// Main thread, start of every tick: applies finished replies and expired deadlines.
int rest_drain();
// Requests started and not yet applied.
int rest_pending();
// Tests: waits up to timeout_ms until every worker has finished; 1 when none is left running.
int rest_wait_workers(int timeout_ms);
// Forgets every request in flight (their replies are dropped) and queued reply.
void rest_reset();
// Fuzzing: the GET the workers make in place of ios_http_get (null restores it). Called on the
// workers' threads; returns a malloc'd body or null, as ios_http_get does.
using RestTransport = char *(*)(const char *url, const char *token);
void rest_set_transport(RestTransport get);

// 1 when the reply holds an error object (already shown), 0 otherwise.
int rest_check_error_reply(const cJSON *reply, const char *expected_type);
