// A REST server for the tests on 127.0.0.1 (a port the system picks): answers the game's requests
// from fixtures, checks the bearer token of the requests that carry one, decodes the query ('+'
// as a space), records every request, and misbehaves on request.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// One request as the handler parsed it. It is stored under the lock before the reply is chosen, so
// requests that get a 404 or 401 are recorded too; a request line without two spaces gets a 400
// and is not recorded.
struct RecordedRequest {
    std::string path;                          // "/games2"
    std::string raw_query;                     // as sent, still encoded
    std::map<std::string, std::string> query;  // decoded
    // Keys keep the order sent, and duplicates as well. In query each pair overwrites the one
    // before, so a repeated key keeps its last value.
    std::vector<std::string> keys;             // decoded keys in the order sent
    std::string authorization;                 // the header's value, "" when absent
    bool token_ok = false;                     // the bearer token was the expected one

    // "<absent>" tells a missing key apart from one sent without '=', which decodes to "".
    std::string operator[](const std::string &key) const {
        auto it = query.find(key);
        return it == query.end() ? "<absent>" : it->second;
    }
};

// The fault set for a path, applied only after the 404 and 401 checks. An unknown path or a bad
// token is answered first, whatever fault is set.
enum class Fault { none, slow, cut, invalid_json, huge, error_object, redirect, status_500 };

// One accept thread (serve) starts a worker thread for each connection. Workers read the fixtures,
// pushed replies, faults, token and verify_ and add to the records, all under mutex_. stop_ ends
// the accept loop, the slow wait and the huge send.
class RestTestServer {
public:
    // How long Fault::slow holds its reply, in 10 ms steps that watch stop_. It is read by workers
    // without the lock, so set it before requests go out.
    int slow_ms = 1500;

    // The bearer token the server expects ("" takes any); read by the server's threads, so set
    // through the lock.
    void set_token(const std::string &expected) {
        std::lock_guard<std::mutex> lock(mutex_);
        token_ = expected;
    }
    std::string token() {
        std::lock_guard<std::mutex> lock(mutex_);
        return token_;
    }
    // When set, decides which bearer tokens pass in place of the token (the cloud's own check).
    // Runs on the server's threads.
    void set_verify(std::function<bool(const std::string &bearer)> check) {
        std::lock_guard<std::mutex> lock(mutex_);
        verify_ = std::move(check);
    }

    // Binding loopback with port 0 lets the kernel pick a free port; getsockname reads it back for
    // url(). The fixtures are filled before the accept thread starts.
    RestTestServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, (sockaddr *)&address, sizeof address);
        listen(listener_, 64);
        socklen_t size = sizeof address;
        getsockname(listener_, (sockaddr *)&address, &size);
        port_ = ntohs(address.sin_port);
        fixtures_ = {
            {"/moderationlist", R"({"mod": [{"g": "00000000000000A1", "tu": 5, "v": 2}]})"},
            {"/moderatedgames", R"({"g": ["00000000000000B1"], "v": [3], "s": [77]})"},
            {"/reviewstatus", R"({"status": "in-review"})"},
            {"/publish2", R"({})"},
            {"/publishunlisted", R"({})"},
            {"/review", R"({})"},
            {"/vanity", R"({"g": "ABCDEF0123456789"})"},
            {"/games2", R"({"v": 4})"},
            {"/searchgame", R"({"g": ["00000000000000C1", "00000000000000C2"], "v": [1, 2], "i": 20})"},
            {"/hintinfos", R"({"hints": [{"li": 3, "urls": ["https://hints.example/a", "b"]}]})"},
            {"/arcadechallenges", R"({"challenges": []})"},
            {"/arcadescores", R"({})"},
        };
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ and the shutdown wake serve's poll. The accept thread is joined first, so workers_
    // stops growing before the workers are joined.
    ~RestTestServer() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        for (std::thread &t : workers_) t.join();
        close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Replaces the standing reply and makes the path known. A path without a fixture is answered
    // with 404.
    void set_reply(const std::string &path, const std::string &body) {
        std::lock_guard<std::mutex> lock(mutex_);
        fixtures_[path] = body;
    }
    // A reply for one request to the path ahead of its fixture, in the order pushed: a server that
    // fails first and answers after.
    void push_reply(const std::string &path, const std::string &body) {
        std::lock_guard<std::mutex> lock(mutex_);
        pushed_[path].push_back(body);
    }
    void set_fault(const std::string &path, Fault fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_[path] = fault;
    }
    // A copy taken under the lock, so callers can read it while workers keep appending.
    std::vector<RecordedRequest> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Same order as recorded, filtered by exact path; the query is not part of path.
    std::vector<RecordedRequest> requests(const std::string &path) {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest &r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // Drops only the records. Fixtures, pushed replies, faults and the token stay.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }
    // Waits (bounded) until the server has recorded n requests.
    bool wait_for(size_t n, int timeout_ms = 5000) {
        // Polls every 5 ms. The bound counts the sleeps only, so the real wait can run a little
        // longer.
        for (int waited = 0; waited < timeout_ms; waited += 5) {
            if (requests().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // '+' becomes a space and %XY with two hex digits becomes that byte. A '%' not followed by two
    // hex digits stays as it is: "x%" stays "x%" and "%2e" becomes ".".
    static std::string decode(const std::string &text) {
        std::string out;
        for (size_t i = 0; i < text.size(); i++) {
            char c = text[i];
            if (c == '+') {
                out += ' ';
            } else if (c == '%' && i + 2 < text.size() + 0 && isxdigit((unsigned char)text[i + 1]) &&
                       isxdigit((unsigned char)text[i + 2])) {
                out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
                i += 2;
            } else {
                out += c;
            }
        }
        return out;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the accept thread and the workers read it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Grown only by the accept thread, and joined by the destructor after that thread has ended.
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::map<std::string, std::string> fixtures_;
    std::map<std::string, Fault> faults_;
    // Per path, the front reply is taken first and erased.
    std::map<std::string, std::vector<std::string>> pushed_;
    std::vector<RecordedRequest> requests_;
    std::string token_ = "test-token";
    std::function<bool(const std::string &bearer)> verify_;

    // Requests that go without a token.
    static bool tokenless(const std::string &path) { return path == "/vanity" || path == "/searchgame"; }

    // The 50 ms poll bounds how long serve takes to notice stop_. Failed accepts are skipped.
    void serve() {
        while (!stop_) {
            pollfd p = {listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            workers_.emplace_back([this, fd] {
                handle(fd);
                close(fd);
            });
        }
    }

    // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of a
    // signal; on error it gives up without a word.
    static void send_all(int fd, const std::string &data) {
        size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += (size_t)n;
        }
    }
    // Every reply closes the connection. extra must end in CRLF itself, as the redirect's Location
    // header does.
    static void reply(int fd, int status, const std::string &body, const std::string &extra = "") {
        send_all(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body);
    }

    // Reads until the blank line after the headers, or 64 KiB. Each read waits up to 2 s, and a
    // silent client gets no reply. Any body is left unread.
    void handle(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return;
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, (size_t)n);
        }
        RecordedRequest r;
        size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        // The target lies between the first and last space: "GET /games2?g=A HTTP/1.1" gives
        // "/games2?g=A", path "/games2" and raw query "g=A".
        size_t a = line.find(' '), b = line.rfind(' ');
        if (a == std::string::npos || b <= a) return reply(fd, 400, "");
        std::string target = line.substr(a + 1, b - a - 1);
        size_t q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.raw_query = target.substr(q + 1);
        size_t start = 0;
        // Splits on '&' and then on the first '='. "s=fun+games&i=0" gives keys s, i and s = "fun
        // games"; "s=a=b" gives "a=b", and "a&&b" records an empty key.
        while (start < r.raw_query.size()) {
            size_t amp = r.raw_query.find('&', start);
            if (amp == std::string::npos) amp = r.raw_query.size();
            std::string pair = r.raw_query.substr(start, amp - start);
            size_t eq = pair.find('=');
            std::string key = decode(pair.substr(0, eq));
            r.keys.push_back(key);
            r.query[key] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
            start = amp + 1;
        }
        // The header is found in a lower-cased copy, so any case matches. Searching from "\r\n"
        // skips the request line, and 16 is the length of "\r\nauthorization:". The value is cut
        // from the original text so its case is kept.
        std::string lower = head;
        for (char &c : lower) c = (char)tolower((unsigned char)c);
        size_t auth = lower.find("\r\nauthorization:");
        if (auth != std::string::npos) {
            size_t from = auth + 16, to = head.find("\r\n", from);
            r.authorization = head.substr(from, to - from);
            while (!r.authorization.empty() && r.authorization[0] == ' ') r.authorization.erase(0, 1);
        }
        // An empty expected token takes any bearer token (the game's own cloud made it).
        std::string expected = token();
        // verify_ is copied under the lock and called outside it, so a slow check holds up no
        // other worker.
        std::function<bool(const std::string &)> check;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            check = verify_;
        }
        // "Bearer " needs at least one character after it. verify_, when set, decides alone;
        // otherwise an empty expected token takes any bearer, and a set one needs an exact match.
        bool bearer = r.authorization.size() > 7 && !r.authorization.compare(0, 7, "Bearer ");
        if (check) r.token_ok = bearer && check(r.authorization.substr(7));
        else r.token_ok = expected.empty() ? bearer : r.authorization == "Bearer " + expected;
        std::string body;
        Fault fault = Fault::none;
        bool known;
        {
            // A queued reply replaces the fixture's body only for a known path.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
            known = fixtures_.count(r.path) != 0;
            if (known) body = fixtures_[r.path];
            std::vector<std::string> &pushed = pushed_[r.path];
            if (known && !pushed.empty()) {
                body = pushed.front();
                pushed.erase(pushed.begin());
            }
            if (faults_.count(r.path)) fault = faults_[r.path];
        }
        if (!known) return reply(fd, 404, "");
        // Tokenless paths skip the check but still record token_ok.
        if (!tokenless(r.path) && !r.token_ok) return reply(fd, 401, R"({"error": {"type": "auth"}})");
        switch (fault) {
        case Fault::none: return reply(fd, 200, body);
        case Fault::slow:
            for (int waited = 0; waited < slow_ms && !stop_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return reply(fd, 200, body);
        case Fault::cut:
            // Promises 5000 bytes, sends a few, and then the worker closes the socket.
            return send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n{\"g\": \"00");
        case Fault::invalid_json: return reply(fd, 200, "{\"g\": [unquoted");
        case Fault::huge: {
            // More than any reply may hold, in pieces.
            const size_t total = (size_t)65 << 20;
            send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n");
            std::string chunk(1 << 20, ' ');
            for (size_t sent = 0; sent < total && !stop_; sent += chunk.size()) {
                ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) return;
            }
            return;
        }
        case Fault::error_object:
            return reply(fd, 200, R"({"error": {"type": "server-busy", "message": "The server is busy"}})");
        // Points at /elsewhere on this same server, which has no fixture, so following the
        // redirect gets a 404.
        case Fault::redirect: return reply(fd, 302, "", "Location: " + url() + "/elsewhere\r\n");
        // A 500 whose body would parse as a valid vanity reply.
        case Fault::status_500: return reply(fd, 500, R"({"g": "ABCDEF0123456789"})");
        }
    }
};
