// One running game per documents folder: a second start with a link hands the link to the game
// that runs through a Unix socket and exits.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "online/weblink.h"

enum { LINK_MAX = 4096, ACCEPTS_PER_FRAME = 4 };

static int listener = -1;
static std::string listening_path;

// $XDG_RUNTIME_DIR (or the documents folder) / blorvex-<hash of the documents folder>.sock, so
// that games with different documents folders never meet. "" when the path does not fit.
std::string shell_link_socket_path() {
    std::string documents = ios_documents_path("");
    uint32_t hash = 2166136261u;
    for (unsigned char c : documents) hash = (hash ^ c) * 16777619u;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : documents;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    char name[32];
    snprintf(name, sizeof name, "/blorvex-%08x.sock", hash);
    std::string path = folder + name;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return "";
    return path;
}

// The lock's reason in the player's words, with the folder named.
static int lock_failed(std::string *error, const char *what, int code) {
    std::string folder = ios_documents_path("");
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const char *why = code == ENOTDIR || code == EEXIST || code == ELOOP ? "a file is in the way"
                      : code == EACCES || code == EPERM ? "no permission"
                      : code == EMFILE || code == ENFILE ? "too many files are open"
                      : code == EROFS ? "it is read-only"
                                      : strerror(code);
    if (error) *error = folder + ": " + what + " (" + why + ")";
    return -1;
}

int shell_link_lock_documents(std::string *error) {
    static int held = -1;
    if (held >= 0) return 1;
    // The folder itself is locked: nothing is written into it, a read-only folder locks too, and
    // the kernel lets go when the process ends however it ends. A folder that can be written but
    // not read is locked through a file of its own inside it.
    int fd = open(ios_documents_path("."), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(ios_documents_path("lock"), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return lock_failed(error, "it cannot be opened to be locked", errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        close(fd);
        if (code == EWOULDBLOCK) return 0;
        return lock_failed(error, "it cannot be locked", code);
    }
    held = fd;
    return 1;
}

static bool make_address(const std::string &path, sockaddr_un *address) {
    if (path.empty()) return false;
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Connects to the game that listens, or -1.
static int connect_running(const std::string &path) {
    sockaddr_un address;
    if (!make_address(path, &address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (sockaddr *)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int shell_link_handoff(const char *url) {
    if (!url) return 0;
    size_t length = strlen(url);
    if (length >= LINK_MAX) return 0;
    int fd = connect_running(shell_link_socket_path());
    if (fd < 0) return 0;
    std::string message = std::string(url) + "\n";
    const char *p = message.data();
    size_t left = message.size();
    while (left) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n, left -= (size_t)n;
    }
    close(fd);
    return left == 0;
}

int shell_link_listen() {
    shell_link_close();
    std::string path = shell_link_socket_path();
    sockaddr_un address;
    if (!make_address(path, &address)) return 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    mode_t old_mask = umask(0077);  // the socket is the player's alone
    int bound = bind(fd, (sockaddr *)&address, sizeof address);
    if (bound != 0 && errno == EADDRINUSE) {
        int other = connect_running(path);
        if (other >= 0) {
            close(other);  // another game already listens for this folder
        } else {
            unlink(path.c_str());  // left over from a game that ended without cleaning up
            bound = bind(fd, (sockaddr *)&address, sizeof address);
        }
    }
    umask(old_mask);
    if (bound != 0 || listen(fd, 8) != 0) {
        close(fd);
        return 0;
    }
    listener = fd;
    listening_path = path;
    return 1;
}

// Reads one link from a connection: at most LINK_MAX bytes, ended by a newline or the close;
// the sender gets a short while, then the connection is dropped.
static bool read_link(int fd, std::string *out) {
    timeval wait = {0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[512];
    while (out->size() < LINK_MAX) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out->append(buffer, (size_t)n);
        size_t end = out->find('\n');
        if (end != std::string::npos) {
            out->resize(end);
            return true;
        }
    }
    return out->size() < LINK_MAX && !out->empty();
}

int shell_link_poll() {
    if (listener < 0) return 0;
    int taken = 0;
    for (int i = 0; i < ACCEPTS_PER_FRAME; i++) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        // Only the same user's programs may hand links over.
        ucred peer;
        socklen_t size = sizeof peer;
        bool same_user = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
        std::string url;
        bool ok = same_user && read_link(fd, &url);
        close(fd);
        if (!ok) continue;
        weblink_parse(url.c_str());
        taken++;
    }
    return taken;
}

void shell_link_close() {
    if (listener < 0) return;
    close(listener);
    listener = -1;
    unlink(listening_path.c_str());
    listening_path.clear();
}
