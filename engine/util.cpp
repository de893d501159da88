#include "engine/util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

uint64_t util_random_state;

void util_seed_random(uint64_t seed) { util_random_state = seed; }

int util_random() {
    util_random_state = util_random_state * 1103515245ull + 12345ull;
    return (int)((util_random_state >> 16) & 0x7FFF);
}

float util_random_unit() { return (float)util_random() * (1.0f / 32768.0f); }

static char format_ring[16][4096];
static int format_next;

void util_init() { format_next = 0; }

double util_now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1000000.0;
}

const char *util_format(const char *format, ...) {
    char *buffer = format_ring[format_next];
    format_next = (format_next + 1) % 16;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof format_ring[0], format, args);
    va_end(args);
    return buffer;
}

int util_mutex_init(pthread_mutex_t *mutex) { return pthread_mutex_init(mutex, nullptr); }

int util_mutex_init_inherit(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    int result = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return result;
}

int util_mutex_lock(pthread_mutex_t *mutex) { return pthread_mutex_lock(mutex); }
int util_mutex_unlock(pthread_mutex_t *mutex) { return pthread_mutex_unlock(mutex); }
int util_mutex_destroy(pthread_mutex_t *mutex) { return pthread_mutex_destroy(mutex); }

uint8_t *util_read_file(const char *path, size_t *out_length) {
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    size_t capacity = 65536, length = 0;
    uint8_t *buffer = (uint8_t *)malloc(capacity + 1);
    for (;;) {
        size_t n = fread(buffer + length, 1, capacity - length, f);
        length += n;
        if (length < capacity) break;
        capacity *= 2;
        buffer = (uint8_t *)realloc(buffer, capacity + 1);
    }
    int failed = ferror(f);
    fclose(f);
    if (failed) {
        free(buffer);
        return nullptr;
    }
    buffer[length] = 0;
    if (out_length) *out_length = length;
    return buffer;
}

// Writes beside the target and renames over it, so the old file stays whole until the new one
// is complete; rename replaces the target atomically, so the old file is never removed first.
int util_write_file(const char *path, const void *data, size_t length) {
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return 0;
    FILE *f = fopen(tmp, "wb");
    if (!f) return 0;
    size_t written = length ? fwrite(data, 1, length, f) : 0;
    int ok = written == length;
    if (fflush(f) != 0) ok = 0;
    if (ok && fsync(fileno(f)) != 0) ok = 0;
    if (fclose(f) != 0) ok = 0;
    if (!ok) {
        remove(tmp);
        return 0;
    }
    if (rename(tmp, path) != 0) {
        remove(tmp);
        return 0;
    }
    return 1;
}

int util_copy_file(const char *from, const char *to) {
    size_t length;
    uint8_t *data = util_read_file(from, &length);
    if (!data) return 0;
    int ok = util_write_file(to, data, length);
    free(data);
    return ok;
}

int util_remove_file(const char *path) { return remove(path); }
int util_rename_file(const char *from, const char *to) { return rename(from, to); }

int util_file_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

int util_make_dir(const char *path) { return mkdir(path, 0777); }

int util_file_mtime(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return (int)st.st_mtime;
}

uint8_t *util_inflate(const void *data, size_t length, size_t *out_length, size_t max_output) {
    if (!data || length == 0) return nullptr;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return nullptr;
    size_t capacity = 65536;
    if (capacity > max_output + 1) capacity = max_output + 1;
    uint8_t *out = (uint8_t *)malloc(capacity + 1);
    zs.next_in = (Bytef *)data;
    zs.avail_in = (uInt)(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
    size_t produced = 0;
    int status = Z_OK;
    for (;;) {
        if (produced == capacity) {
            if (capacity > max_output) break;  // already holds one byte beyond the cap
            size_t next = capacity * 2;
            if (next > max_output + 1) next = max_output + 1;
            capacity = next;
            out = (uint8_t *)realloc(out, capacity + 1);
        }
        zs.next_out = out + produced;
        zs.avail_out = (uInt)(capacity - produced);
        status = inflate(&zs, Z_NO_FLUSH);
        produced = capacity - zs.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        if (status == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated
    }
    inflateEnd(&zs);
    if (status != Z_STREAM_END || produced > max_output) {
        free(out);
        return nullptr;
    }
    out[produced] = 0;
    if (out_length) *out_length = produced;
    return out;
}

uint8_t *util_deflate(const void *data, size_t length, int level, size_t *out_length) {
    uLongf bound = compressBound((uLong)length);
    uint8_t *out = (uint8_t *)malloc(bound ? bound : 1);
    if (compress2(out, &bound, (const Bytef *)data, (uLong)length, level) != Z_OK) {
        free(out);
        return nullptr;
    }
    if (out_length) *out_length = bound;
    return out;
}
