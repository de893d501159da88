#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/shell/ios.h"

namespace {

// A loopback HTTP server answering by path: /ok 200 with a body, /missing 404 with a JSON body,
// /redirect sends to /ok over plain http, /slow waits 3 s before answering. It keeps every request's header block.
class LoopbackServer {
public:
    // Port 0 lets the kernel pick a free port, and getsockname reads it back so url() can name it.
    // The serving thread starts only after listen, so its first accept has a listening socket.
    LoopbackServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(listener_, (sockaddr *)&addr, sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listener_, (sockaddr *)&addr, &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before shutdown so that serve, woken from accept or from the /slow wait, ends
    // its loop and join can return.
    ~LoopbackServer() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url(const char *path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy taken under the lock, so the caller gets a snapshot while the serving thread
    // may still be adding to the list.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buffer[4096];
            // Reads only up to the blank line that ends the headers; a body is never read. If the
            // peer closes early, the partial request is still stored and answered.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, (size_t)n);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            std::string reply;
            // rfind at position 0 is a prefix test. The space after the path keeps a request for a
            // longer path such as /okay from matching.
            if (request.rfind("GET /ok ", 0) == 0) {
                reply = respond(200, "OK", "{\"games\":[1,2,3]}");
            } else if (request.rfind("GET /missing ", 0) == 0) {
                reply = respond(404, "Not Found", "{\"error\":\"no such game\"}");
            } else if (request.rfind("GET /redirect ", 0) == 0) {
                // The redirect points to plain http on this same server, so a call that carries a
                // token has to refuse to follow it.
                reply = "HTTP/1.1 302 Found\r\nLocation: " + url("/ok") +
                        "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            } else if (request.rfind("GET /slow ", 0) == 0) {
                // Waits 30 × 100 ms = 3 s, but stops sooner once the destructor sets stop_.
                for (int i = 0; i < 30 && !stop_; i++)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                reply = respond(200, "OK", "late");
            } else {
                // Any other path, such as /other, gets a 500 with an empty body.
                reply = respond(500, "Server Error", "");
            }
            // MSG_NOSIGNAL makes a send to a client that has already gone, as after a timeout,
            // fail with EPIPE instead of raising SIGPIPE in the test process.
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }
    // Content-Length is the body's byte count: for "late" it is 4, and for an empty body it is 0.
    static std::string respond(int code, const char *reason, const std::string &body) {
        return "HTTP/1.1 " + std::to_string(code) + " " + reason +
               "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Lower-cases both strings and looks for the name just after a CRLF, so it matches only header
// lines and never the request line.
bool has_header(const std::string &request, const char *name) {
    std::string lower;
    for (char c : request) lower += (char)tolower((unsigned char)c);
    std::string key = std::string("\r\n") + name;
    for (char &c : key) c = (char)tolower((unsigned char)c);
    return lower.find(key) != std::string::npos;
}

}  // namespace

class HttpGet : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy from the environment must not intercept the loopback server.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        // Sixty seconds means a request in these tests ends early only through the timeout test's
        // own value.
        ios_http_timeout_ms = 60000;
    }
};

TEST_F(HttpGet, OkReturnsBodyWithBearerHeader) {
    LoopbackServer server;
    char *body = ios_http_get(server.url("/ok").c_str(), "token-123");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "{\"games\":[1,2,3]}");
    free(body);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer token-123\r\n"), std::string::npos)
        << requests[0];
}

// A reply longer than its call can return is refused whole; one within the cap arrives intact.
TEST_F(HttpGet, AReplyPastItsCallsCapIsRefused) {
    LoopbackServer server;
    const size_t length = strlen("{\"games\":[1,2,3]}");
    // The body is 17 bytes, so a cap of 16 refuses the reply and a cap of 17 returns it. The cap
    // counts body bytes, not the terminating NUL.
    EXPECT_EQ(ios_http_get(server.url("/ok").c_str(), nullptr, length - 1), nullptr);
    char *body = ios_http_get(server.url("/ok").c_str(), nullptr, length);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "{\"games\":[1,2,3]}");
    free(body);
}

TEST_F(HttpGet, NoAuthorizationHeaderWithoutToken) {
    LoopbackServer server;
    // An empty string and a null pointer must both count as having no token.
    for (const char *token : {"", (const char *)nullptr}) {
        char *body = ios_http_get(server.url("/ok").c_str(), token);
        ASSERT_NE(body, nullptr);
        free(body);
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string &r : requests) EXPECT_FALSE(has_header(r, "Authorization:")) << r;
}

TEST_F(HttpGet, NonOkStatusAndFailuresGiveNull) {
    LoopbackServer server;
    // A 404 carrying a JSON error body still reads as a failed request.
    EXPECT_EQ(ios_http_get(server.url("/missing").c_str(), "t"), nullptr);
    EXPECT_EQ(ios_http_get(server.url("/other").c_str(), nullptr), nullptr);
    // Nothing listening: status 0.
    EXPECT_EQ(ios_http_get("http://127.0.0.1:1/ok", nullptr), nullptr);
    // Only http and https are spoken.
    EXPECT_EQ(ios_http_get("file:///etc/hostname", nullptr), nullptr);
    EXPECT_EQ(ios_http_get(nullptr, nullptr), nullptr);
}

TEST_F(HttpGet, SlowServerTimesOut) {
    LoopbackServer server;
    // The server takes 3 s to answer /slow; a finish under 2.5 s shows the 300 ms timeout ended
    // the call.
    ios_http_timeout_ms = 300;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ios_http_get(server.url("/slow").c_str(), nullptr), nullptr);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.5);
}

TEST_F(HttpGet, WorksFromSeveralWorkerThreadsAtOnce) {
    LoopbackServer server;
    std::string url = server.url("/ok");
    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; i++) {
        // The four calls share a server that serves one connection at a time; the listen backlog
        // of 8 holds the others while they wait.
        workers.emplace_back([&] {
            char *body = ios_http_get(url.c_str(), "abc");
            if (body && !strcmp(body, "{\"games\":[1,2,3]}")) ok++;
            free(body);
        });
    }
    for (auto &w : workers) w.join();
    EXPECT_EQ(ok.load(), 4);
}

// A token never follows a redirect to plain http; without one the redirect is followed.
TEST_F(HttpGet, ATokenFollowsNoRedirectToPlainHttp) {
    LoopbackServer server;
    EXPECT_EQ(ios_http_get(server.url("/redirect").c_str(), "secret"), nullptr);
    auto requests = server.requests();
    // Only the first request arrives: the redirect it gets back is not followed.
    ASSERT_EQ(requests.size(), 1u);
    char *body = ios_http_get(server.url("/redirect").c_str(), nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "{\"games\":[1,2,3]}");
    free(body);
    requests = server.requests();
    // Three requests in all: the refused one, then the tokenless call's /redirect and /ok. Only
    // the first may contain the token.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].find("secret"), std::string::npos);
    for (size_t i = 1; i < requests.size(); i++) EXPECT_EQ(requests[i].find("secret"), std::string::npos) << requests[i];
}

TEST_F(HttpGet, ATokenGoesOnlyOverHttpsOrToThisMachine) {
    struct Case {
        const char *url;
        int allowed;
    } cases[] = {
        {"https://api.example.com/games", 1},
        {"HTTPS://api.example.com/", 1},
        {"http://127.0.0.1:8080/games", 1},
        {"http://localhost/games", 1},
        {"http://[::1]:9000/x", 1},
        {"http://api.example.com/games", 0},
        {"http://127.0.0.1.example.com/", 0},
        {"http://localhost@evil.example.com/", 0},
        {"http://evil.example.com/?127.0.0.1", 0},
        {"ftp://127.0.0.1/", 0},
        {"", 0},
    };
    // A host is local only when it is exactly loopback; a loopback name that appears as a prefix
    // of a longer host, as user info or in the query does not count.
    for (const Case &c : cases) EXPECT_EQ(ios_http_token_allowed(c.url), c.allowed) << c.url;
    // Refused before any connection is made.
    EXPECT_EQ(ios_http_get("http://api.example.invalid/games", "secret"), nullptr);
}
