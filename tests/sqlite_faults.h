// Reads that fail as on a failing disk, made for real in a test: SQLite's own file layer gets EIO
// from its reads (of every file, on every thread), by number from when the fault is set. Opens of
// one file that fail the same way, or are refused. And damage past a file's first page, as a
// failing disk leaves it.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

// Writes over the root pages of a closed database's named tables; its header and first page
// stay as they were, so only a statement that reads those tables meets the damage.
inline void sqlite_overwrite_tables(const std::string &path, const std::vector<std::string> &tables) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    std::vector<long long> pages;
    long long page_size = 0;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        page_size = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    for (const std::string &table : tables) {
        s = nullptr;
        long long page = 0;
        if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) page = sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
        pages.push_back(page);
        EXPECT_GT(page, 1) << table;
    }
    sqlite3_close(db);
    ASSERT_GT(page_size, 0);
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    std::string junk((size_t)page_size, 'Z');
    for (long long page : pages) {
        if (page <= 1) continue;
        fseek(f, (long)((page - 1) * page_size), SEEK_SET);
        EXPECT_EQ(fwrite(junk.data(), 1, junk.size(), f), junk.size());
    }
    fclose(f);
}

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

// Opens through SQLite's file layer of the file named `name` (in any folder) number `first` to
// `last` (counted from 1; last -1: every open from first on; with `writes_only`, of the opens for
// writing) fail with `error` while the fault is set: EIO as on a failing disk, EACCES as a file
// refused to this program.
struct SqliteOpenFault {
    static inline char name[256];
    static inline std::atomic<int> opens, first, last, error;
    static inline std::atomic<bool> writes_only;
    static inline sqlite3_syscall_ptr real;

    static int failing_open(const char *path, int flags, int mode) {
        const char *slash = strrchr(path, '/');
        if (strcmp(slash ? slash + 1 : path, name) == 0 && (!writes_only || (flags & O_ACCMODE) != O_RDONLY)) {
            int n = ++opens;
            if (n >= first && (last < 0 || n <= last)) {
                errno = error;
                return -1;
            }
        }
        return ((int (*)(const char *, int, int))real)(path, flags, mode);
    }
    SqliteOpenFault(const char *file, int from, int to, int with, bool writes = false) {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        real = vfs->xGetSystemCall(vfs, "open");
        snprintf(name, sizeof name, "%s", file);
        opens = 0;
        first = from;
        last = to;
        error = with;
        writes_only = writes;
        vfs->xSetSystemCall(vfs, "open", (sqlite3_syscall_ptr)failing_open);
    }
    ~SqliteOpenFault() {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        vfs->xSetSystemCall(vfs, "open", nullptr);
    }
};
