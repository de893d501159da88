// Blocking HTTP GET for the REST workers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <pthread.h>
#include <string>

#include "engine/shell/ios.h"

int ios_http_timeout_ms = 60000;

// Replies larger than this are refused: a server reply must not exhaust memory.
static const size_t MAX_BODY = 64u << 20;

static pthread_once_t curl_once = PTHREAD_ONCE_INIT;
static void curl_start() { curl_global_init(CURL_GLOBAL_DEFAULT); }

static size_t collect(char *data, size_t size, size_t count, void *user) {
    std::string *body = (std::string *)user;
    size_t n = size * count;
    if (body->size() + n > MAX_BODY) return 0;  // aborts the transfer
    body->append(data, n);
    return n;
}

char *ios_http_get(const char *url, const char *token) {
    if (!url) return nullptr;
    pthread_once(&curl_once, curl_start);
    CURL *curl = curl_easy_init();
    if (!curl) return nullptr;

    std::string body;
    struct curl_slist *headers = nullptr;
    if (token && *token) {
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
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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

    if (rc != CURLE_OK || status != 200) {
        fprintf(stderr, "Error getting %s, HTTP status code %li\n", url, status);
        return nullptr;
    }
    char *copy = (char *)malloc(body.size() + 1);
    if (!copy) return nullptr;
    memcpy(copy, body.data(), body.size());
    copy[body.size()] = 0;
    return copy;
}
