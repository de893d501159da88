// Failures of the file system a player meets, made for real in a test: no permission (also when
// the tests run as root), no file handles left, a pipe in a file's place.
#pragma once
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

// Takes away this thread's power to pass over file permissions (a test run as root has it), so
// that a file without permission fails to open as it does for a player.
struct NoPermissionOverride {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    NoPermissionOverride() {
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header, lowered);
    }
    ~NoPermissionOverride() { syscall(SYS_capset, &header, saved); }
};

// Leaves no file handle free, as in a process that has used them all up.
struct NoFileHandles {
    struct rlimit saved;
    NoFileHandles() {
        getrlimit(RLIMIT_NOFILE, &saved);
        int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest_free);
        struct rlimit none = saved;
        none.rlim_cur = (rlim_t)lowest_free;
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoFileHandles() { setrlimit(RLIMIT_NOFILE, &saved); }
};

// A named pipe that no program writes to. A reader that waits on it is let go (it reads nothing)
// and noted in `waited`, so that a read that would wait for ever fails its test instead.
struct PipeNobodyWrites {
    std::string path;
    std::atomic<bool> stop{false}, waited{false};
    std::thread watcher;
    explicit PipeNobodyWrites(const std::string &at) : path(at) {
        made = mkfifo(path.c_str(), 0600) == 0;
        watcher = std::thread([this] {
            while (!stop) {
                // Opened only while the name is still the pipe (a file may take its place).
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                struct stat st;
                if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) waited = true;
                if (fd >= 0) close(fd);
                usleep(2000);
            }
        });
    }
    ~PipeNobodyWrites() {
        stop = true;
        watcher.join();
    }
    bool made = false;
};
