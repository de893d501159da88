// Loaded into the game with LD_PRELOAD by the kill loop: counts the calls that move, remove or
// sync files (rename, unlink, fsync and their kin, on every thread) and kills the process at one
// of them, so a test can stop the game exactly there.
//   BLORVEX_KILL_AT=N      SIGKILL at the Nth counted call (from 1); unset or 0 never
//   BLORVEX_KILL_AFTER=1   the call is made first, then the kill (otherwise before it)
//   BLORVEX_KILL_LOG=FILE  one line per counted call: "N thread name path"
//   BLORVEX_KILL_FRAME=N   SIGKILL once the Nth frame is shown (SDL_GL_SwapWindow), between frames
//   BLORVEX_TERM_FRAME=N   SIGTERM once the Nth frame is shown: a request to end, as from outside;
//                          at exit the count of frames shown is written to standard error
//   BLORVEX_KILL_WRITES=DIR  also counts the writes into files under DIR: an open for writing
//                          (open, fopen and their kin), each fwrite and each write
// It can also fail one call as a sick or full disk does, without a kill:
//   BLORVEX_FAIL_CALL=NAME   open (an open for writing), fwrite, write, fsync or rename
//   BLORVEX_FAIL_PATH=PATH   the first such call on this path (a rename's source or target) fails;
//                            a PATH ending in '/' is a folder, and a call on any path below it fails;
//                            several paths are parted by ':'
//   BLORVEX_FAIL_ERRNO=N     with this error; a failed fwrite first writes half its bytes, and a
//                            failed write writes half of them and fails at the next write
//   BLORVEX_FAIL_EVERY=1     every such call fails, not only the first (a place that never heals)
// A write that ENOSPC fails is one that needs room: a write within what the file already holds
// needs none on a full disk, and goes through. (pwrite, which the cloud store uses, is not failed.)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static long kill_at = -1;  // -1 not read yet
static int kill_after;
static int log_fd = -2;  // -2 not opened yet
static long calls;
static long kill_frame = -1, term_frame = -1, frames;
static const char *writes_under;  // the folder whose writes are counted, or null
static size_t writes_under_length;

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

static int fail_read;  // the BLORVEX_FAIL_ variables read
static const char *fail_call, *fail_path;
static int fail_errno, failed, fail_every;

// 1 when the path is one to fail, or lies below a folder to fail.
static int is_fail_path(const char *path) {
    if (!path) return 0;
    for (const char *one = fail_path; *one;) {
        const char *end = strchr(one, ':');
        size_t n = end ? (size_t)(end - one) : strlen(one);
        if (n && one[n - 1] == '/' ? !strncmp(path, one, n) : n == strlen(path) && !strncmp(path, one, n)) return 1;
        one += end ? n + 1 : n;
    }
    return 0;
}

static void read_fail_settings(void) {
    if (!fail_read) {
        fail_call = getenv("BLORVEX_FAIL_CALL");
        fail_path = getenv("BLORVEX_FAIL_PATH");
        const char *e = getenv("BLORVEX_FAIL_ERRNO");
        fail_errno = e ? atoi(e) : 0;
        const char *every = getenv("BLORVEX_FAIL_EVERY");
        fail_every = every && *every == '1';
        fail_read = 1;
    }
}

// 1 when this call is the one to fail (errno is set then); each fails once.
static int fails(const char *name, const char *path, const char *other_path) {
    read_fail_settings();
    if ((failed && !fail_every) || !fail_call || !fail_path || strcmp(fail_call, name)) return 0;
    if (!is_fail_path(path) && !is_fail_path(other_path)) return 0;
    failed = 1;
    errno = fail_errno;
    return 1;
}

static void setup(void) {
    if (kill_at >= 0) return;
    const char *at = getenv("BLORVEX_KILL_AT");
    const char *after = getenv("BLORVEX_KILL_AFTER");
    kill_after = after && *after == '1';
    const char *writes = getenv("BLORVEX_KILL_WRITES");
    writes_under = writes && *writes ? writes : NULL;
    writes_under_length = writes_under ? strlen(writes_under) : 0;
    const char *log = getenv("BLORVEX_KILL_LOG");
    // The shim's own open is not counted: it goes straight to the library's.
    log_fd = log && *log ? NEXT(int (*)(const char *, int, ...), "open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                         : -1;
    kill_at = at ? atol(at) : 0;
}

// 1 when a write into this path is counted.
static int counts_writes(const char *path) {
    setup();
    return writes_under && path && strncmp(path, writes_under, writes_under_length) == 0;
}

static void fd_path(int fd, char *out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = 0;
}

// Numbers the call; 1 when this is the call to die at.
static int count(const char *name, const char *path) {
    setup();
    long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    if (log_fd >= 0) {
        char line[4200];
        int length = snprintf(line, sizeof line, "%ld %ld %s %s\n", n, (long)syscall(SYS_gettid), name, path ? path : "");
        if (length > (int)sizeof line - 1) length = (int)sizeof line - 1;
        if (NEXT(ssize_t(*)(int, const void *, size_t), "write")(log_fd, line, (size_t)length) < 0) {}
    }
    return n == kill_at;
}

static void die(void) {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

#define AROUND(call_name, path, call)          \
    int fatal = count(call_name, path);        \
    if (fatal && !kill_after) die();           \
    int result = call;                         \
    if (fatal) die();                          \
    return result;

__attribute__((destructor)) static void tell_frames(void) {
    if (term_frame <= 0) return;
    char line[64];
    int length = snprintf(line, sizeof line, "kill_shim: %ld frames shown\n", frames);
    if (NEXT(ssize_t(*)(int, const void *, size_t), "write")(2, line, (size_t)length) < 0) {}
}

void SDL_GL_SwapWindow(void *window) {
    if (kill_frame < 0) {
        const char *at = getenv("BLORVEX_KILL_FRAME");
        kill_frame = at ? atol(at) : 0;
        at = getenv("BLORVEX_TERM_FRAME");
        term_frame = at ? atol(at) : 0;
    }
    NEXT(void (*)(void *), "SDL_GL_SwapWindow")(window);
    if (++frames == kill_frame) die();
    if (frames == term_frame) kill(getpid(), SIGTERM);
}

int rename(const char *from, const char *to) {
    if (fails("rename", from, to)) return -1;
    AROUND("rename", to, NEXT(int (*)(const char *, const char *), "rename")(from, to))
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
    AROUND("renameat", to, NEXT(int (*)(int, const char *, int, const char *), "renameat")(from_dir, from, to_dir, to))
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
    AROUND("renameat2", to,
           NEXT(int (*)(int, const char *, int, const char *, unsigned), "renameat2")(from_dir, from, to_dir, to, flags))
}

int unlink(const char *path) { AROUND("unlink", path, NEXT(int (*)(const char *), "unlink")(path)) }

int unlinkat(int dir, const char *path, int flags) {
    AROUND("unlinkat", path, NEXT(int (*)(int, const char *, int), "unlinkat")(dir, path, flags))
}

int remove(const char *path) { AROUND("remove", path, NEXT(int (*)(const char *), "remove")(path)) }

int fsync(int fd) {
    char path[4096];
    fd_path(fd, path, sizeof path);
    if (fails("fsync", path, NULL)) return -1;
    AROUND("fsync", path, NEXT(int (*)(int), "fsync")(fd))
}

int fdatasync(int fd) {
    char path[4096];
    fd_path(fd, path, sizeof path);
    AROUND("fdatasync", path, NEXT(int (*)(int), "fdatasync")(fd))
}

static int opens_for_writing(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

static int modes_write(const char *mode) { return mode && strpbrk(mode, "wa+") != NULL; }

#define OPEN_AROUND(call_name, path, flags, call)                              \
    if (!opens_for_writing(flags) || !counts_writes(path)) return call; \
    AROUND(call_name, path, call)

// The mode argument, passed only when the flags ask for one.
#define MODE_ARGUMENT(flags)                                                            \
    mode_t mode = 0;                                                                    \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                        \
        va_list args;                                                                   \
        va_start(args, flags);                                                          \
        mode = (mode_t)va_arg(args, int);                                               \
        va_end(args);                                                                   \
    }

int open(const char *path, int flags, ...) {
    MODE_ARGUMENT(flags)
    if (opens_for_writing(flags) && fails("open", path, NULL)) return -1;
    OPEN_AROUND("open", path, flags, NEXT(int (*)(const char *, int, ...), "open")(path, flags, mode))
}

int openat(int dir, const char *path, int flags, ...) {
    MODE_ARGUMENT(flags)
    OPEN_AROUND("open", path, flags, NEXT(int (*)(int, const char *, int, ...), "openat")(dir, path, flags, mode))
}

FILE *fopen(const char *path, const char *mode) {
    FILE *(*next)(const char *, const char *) = NEXT(FILE * (*)(const char *, const char *), "fopen");
    if (modes_write(mode) && fails("open", path, NULL)) return NULL;
    if (!modes_write(mode) || !counts_writes(path)) return next(path, mode);
    int fatal = count("fopen", path);
    if (fatal && !kill_after) die();
    FILE *result = next(path, mode);
    if (fatal) die();
    return result;
}

FILE *fopen64(const char *path, const char *mode) { return fopen(path, mode); }

size_t fwrite(const void *data, size_t size, size_t n, FILE *f) {
    size_t (*next)(const void *, size_t, size_t, FILE *) = NEXT(size_t(*)(const void *, size_t, size_t, FILE *), "fwrite");
    char path[4096] = "";
    int fd = fileno(f);
    if (fd > 2) fd_path(fd, path, sizeof path);
    if (fd > 2 && fails("fwrite", path, NULL)) {
        // As a disk that fills up: what fits is written.
        int error = errno;
        size_t written = next(data, size, n / 2, f);
        errno = error;
        return written;
    }
    if (fd <= 2 || !counts_writes(path)) return next(data, size, n, f);
    int fatal = count("fwrite", path);
    if (fatal && !kill_after) die();
    size_t result = next(data, size, n, f);
    if (fatal) die();
    return result;
}

// Standard streams and what lies outside the counted folder go straight through: the path is
// looked up only for the files a test may fail or count.
static int written_short = -1;  // the file whose write came up short: its next write fails

// 1 when n bytes written at offset lie within what the file holds: a full disk takes them.
static int needs_no_room(int fd, off_t offset, size_t n) {
    read_fail_settings();
    struct stat st;
    return fail_errno == ENOSPC && offset >= 0 && fstat(fd, &st) == 0 && offset + (off_t)n <= st.st_size;
}

ssize_t write(int fd, const void *data, size_t n) {
    ssize_t (*next)(int, const void *, size_t) = NEXT(ssize_t(*)(int, const void *, size_t), "write");
    if (fd <= 2) return next(fd, data, n);
    char path[4096];
    fd_path(fd, path, sizeof path);
    // Only while it is still that file (its number may be taken by another once it is closed).
    if (fd == written_short && fail_path && is_fail_path(path)) {
        written_short = -1;
        errno = fail_errno;
        return -1;
    }
    if (!needs_no_room(fd, lseek(fd, 0, SEEK_CUR), n) && fails("write", path, NULL)) {
        // As a disk that fills up: what fits is written, and the next write finds no room.
        if (n < 2) return -1;
        ssize_t result = next(fd, data, n / 2);
        if (result >= 0) written_short = fd;
        errno = fail_errno;
        return result;
    }
    if (!counts_writes(path)) return next(fd, data, n);
    int fatal = count("write", path);
    if (fatal && !kill_after) die();
    ssize_t result = next(fd, data, n);
    if (fatal) die();
    return result;
}

// The 64-bit names are the same calls on this platform.
int open64(const char *path, int flags, ...) {
    MODE_ARGUMENT(flags)
    return open(path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
    MODE_ARGUMENT(flags)
    return openat(dir, path, flags, mode);
}
