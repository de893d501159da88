// Blocking HTTP GET for the REST workers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <curl/curl.h>
#include <pthread.h>
#include <string>

#include "engine/shell/ios.h"

int ios_http_timeout_ms = 60000;

// A reply over its call's cap is refused: a server reply must not exhaust memory.
struct Body {
    std::string text;
    size_t max;
};

static pthread_once_t curl_once = PTHREAD_ONCE_INIT;
static void curl_start() { curl_global_init(CURL_GLOBAL_DEFAULT); }

static size_t collect(char *data, size_t size, size_t count, void *user) {
    Body *body = (Body *)user;
    size_t n = size * count;
    if (n > body->max || body->text.size() > body->max - n) return 0;  // aborts the transfer
    body->text.append(data, n);
    return n;
}

// Case-insensitive prefix test on the scheme.
static bool has_scheme(const char *url, const char *scheme) { return strncasecmp(url, scheme, strlen(scheme)) == 0; }

int ios_http_token_allowed(const char *url) {
    if (!url) return 0;
    if (has_scheme(url, "https://")) return 1;
    if (!has_scheme(url, "http://")) return 0;
    // Plain http only to this machine: the host part must be the loopback address itself.
    const char *host = url + 7;
    size_t n = strcspn(host, "/?#");
    std::string authority(host, n);
    if (authority.find('@') != std::string::npos) return 0;
    std::string name;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return 0;
        name = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] != ':') return 0;
    } else {
        name = authority.substr(0, authority.find(':'));
    }
    for (char &c : name) c = (char)tolower((unsigned char)c);
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

char *ios_http_get(const char *url, const char *token, size_t max_body, long *status_out) {
    if (status_out) *status_out = 0;
    if (!url) return nullptr;
    bool with_token = token && *token;
    if (with_token && !ios_http_token_allowed(url)) {
        fprintf(stderr, "Refused to send the sign-in token to %s: only https or this machine\n", url);
        return nullptr;
    }
    pthread_once(&curl_once, curl_start);
    CURL *curl = curl_easy_init();
    if (!curl) return nullptr;

    Body body{std::string(), max_body};
    struct curl_slist *headers = nullptr;
    if (with_token) {
        std::string header = std::string("Authorization: Bearer ") + token;
        headers = curl_slist_append(headers, header.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for time-outs
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)ios_http_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, (long)ios_http_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A token never follows a redirect to plain http (curl already drops it for another host).
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, with_token ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Never CURLOPT_VERBOSE: it would print the bearer token.

    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (status_out) *status_out = status;

    if (rc != CURLE_OK || status != 200) {
        fprintf(stderr, "Error getting %s, HTTP status code %li\n", url, status);
        return nullptr;
    }
    char *copy = (char *)malloc(body.text.size() + 1);
    if (!copy) return nullptr;
    memcpy(copy, body.text.data(), body.text.size());
    copy[body.text.size()] = 0;
    return copy;
}
