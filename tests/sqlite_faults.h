// Reads that fail as on a failing disk, made for real in a test: SQLite's own file layer gets EIO
// from its reads (of every file, on every thread), by number from when the fault is set.
#pragma once
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

// Reads number `first` to `last` (counted from 1; last -1: every read from first on) fail with EIO
// while the fault is set.
struct SqliteReadFault {
    static inline std::atomic<int> reads, first, last;
    static inline sqlite3_syscall_ptr real;

    static ssize_t failing_pread64(int fd, void *buffer, size_t size, off_t at) {
        int n = ++reads;
        if (n >= first && (last < 0 || n <= last)) {
            errno = EIO;
            return -1;
        }
        return ((ssize_t(*)(int, void *, size_t, off_t))real)(fd, buffer, size, at);
    }
    SqliteReadFault(int from, int to) {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        real = vfs->xGetSystemCall(vfs, "pread64");
        reads = 0;
        first = from;
        last = to;
        vfs->xSetSystemCall(vfs, "pread64", (sqlite3_syscall_ptr)failing_pread64);
    }
    ~SqliteReadFault() {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        vfs->xSetSystemCall(vfs, "pread64", nullptr);
    }
};
