/*
 * Small shared helpers: a seeded pseudo-random sequence, number, duration and date text, name
 * suffixes, UTF-8 decoding, colour conversion, mutex wrappers, whole-file reads and writes, and
 * zlib compression. util_format writes into a per-thread ring of 16 buffers, so its texts,
 * including the reasons from util_failure_reason, stay valid only until 16 more calls on the same
 * thread. A write goes through create_temporary, util_create_new and write_new_file, is renamed
 * over the target, and then the folder is synced. Each failure is recorded by note_failure in
 * errno and in an optional UtilFailure, which util_failure_reason turns into a sentence.
 */
#include "engine/util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>
#include <zlib.h>

// One global state, not one per thread, so every caller advances the same sequence.
uint64_t util_random_state;

void util_seed_random(uint64_t seed) { util_random_state = seed; }

int util_random() {
    // Each call is one linear congruential step on 64 bits; bits 16 to 30 become the result, from
    // 0 to 32767.
    util_random_state = util_random_state * 1103515245ull + 12345ull;
    return (int)((util_random_state >> 16) & 0x7FFF);
}

// From 0 up to 32767/32768, never 1.
float util_random_unit() { return (float)util_random() * (1.0f / 32768.0f); }

// Gives the smallest change util_format_abbrev's text can show at this count: 12345 prints as
// "12.3K", so the step is 100, and 5000000 prints as "5.00M", so the step is 10000. Beyond
// 999499999 it returns 0.
int util_count_step_size(int count) {
    if (count < 10000) return 1;
    if (count < 99950) return 100;
    if (count < 999500) return 1000;
    if (count < 9995000) return 10000;
    if (count < 99950000) return 100000;
    if (count <= 999499999) return 1000000;
    return 0;
}

// Returns step with a chance of about 1 in step, else 0, so totals built from its results grow by
// amounts the abbreviated text can show while their expected sum still matches the number of
// calls.
int util_sample_count_step(int count) {
    int step = util_count_step_size(count);
    if (step <= 1) return step;
    int a = util_random();
    int b = util_random();
    // Two draws make one value of about 30 bits; divided by 32767 squared it runs from 0 to just
    // over 1.
    double r = (double)a * 32767.0 + (double)b;
    return r / 1073676289.0 < 1.0 / step ? step : 0;
}

// One ring per thread: workers build paths with it while the main thread formats its texts.
enum { FORMAT_RING_SLOTS = 16, FORMAT_RING_TEXT = 4096 };
// util_format hands these buffers out in turn, so a text is overwritten 16 calls later, and
// anything past 4095 bytes is cut.
static thread_local char format_ring[FORMAT_RING_SLOTS][FORMAT_RING_TEXT];
static thread_local int format_next;

// Resets only the calling thread's index.
void util_init() { format_next = 0; }

// Wall-clock seconds with the microseconds as a fraction.
double util_now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1000000.0;
}

// Writes the local date as a four-digit year, then a two-digit month and day. At most 15
// characters are copied, so buffer needs 16 bytes; a time localtime_r cannot convert gives an
// empty text.
void util_format_date(char *buffer, double time) {
    time_t t = (time_t)time;
    struct tm tm;
    if (!localtime_r(&t, &tm)) {
        buffer[0] = 0;
        return;
    }
    char text[48];
    snprintf(text, sizeof text, "%04i%02i%02i", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    size_t n = strnlen(text, 15);
    memcpy(buffer, text, n);
    buffer[n] = 0;
}

// Reads at most n leading digits and stops at the first non-digit: "12a4" with n of 4 gives 12,
// and "" gives 0.
int util_parse_digits(const char *text, int n) {
    int value = 0;
    for (int i = 0; i < n && text[i] >= '0' && text[i] <= '9'; i++) value = value * 10 + (text[i] - '0');
    return value;
}

// Reads text in util_format_date's layout and returns local midnight of that day as seconds; a
// missing month or day reaches mktime as -1 or 0.
double util_parse_date(const char *text) {
    // A short text leaves the later fields at 0; the positions are never read past its end.
    size_t length = strnlen(text, 8);
    time_t now = time(nullptr);
    struct tm current;
    localtime_r(&now, &current);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = util_parse_digits(text, 4) - 1900;
    tm.tm_mon = (length > 4 ? util_parse_digits(text + 4, 2) : 0) - 1;
    tm.tm_mday = length > 6 ? util_parse_digits(text + 6, 2) : 0;
    // Takes today's daylight-saving flag for mktime to apply.
    tm.tm_isdst = current.tm_isdst;
    return (double)mktime(&tm);
}

// Rounds to tenths: 2.345 becomes round(23.45) = 23, then 2.3.
double util_round_tenth(double x) { return round(x * 10) * 0.1; }

// Returns the next ring buffer; the caller must not free it or hold it past 15 further calls on
// the same thread.
const char *util_format(const char *format, ...) {
    char *buffer = format_ring[format_next];
    format_next = (format_next + 1) % FORMAT_RING_SLOTS;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof format_ring[0], format, args);
    va_end(args);
    return buffer;
}

// Swaps bytes end for end in place and returns the same pointer; multibyte letters are reversed
// byte by byte.
char *util_reverse(char *text) {
    size_t n = strlen(text);
    for (size_t i = 0; i < n / 2; i++) {
        char c = text[i];
        text[i] = text[n - 1 - i];
        text[n - 1 - i] = c;
    }
    return text;
}

// Digits of a magnitude written backwards, with an optional separator between groups of three.
static int write_magnitude(char *buffer, unsigned long long magnitude, int negative, char separator) {
    // Digits go in from the lowest, with a separator before every fourth, sixth and later group,
    // and the whole is then reversed: -1234567 with ',' becomes "-1,234,567". An int needs at most
    // 15 bytes with the terminator.
    int n = 0, digits = 0;
    do {
        if (separator && digits > 0 && digits % 3 == 0) buffer[n++] = separator;
        buffer[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
        digits++;
    } while (magnitude);
    if (negative) buffer[n++] = '-';
    buffer[n] = 0;
    util_reverse(buffer);
    return n;
}

static unsigned long long magnitude_of(int value) {
    // Negating in long long turns INT_MIN into 2147483648 with no overflow.
    return value < 0 ? (unsigned long long)(-(long long)value) : (unsigned long long)value;
}

// Returns the length written, without the terminator.
int util_int_to_text(char *buffer, int value) { return write_magnitude(buffer, magnitude_of(value), value < 0, 0); }

int util_format_thousands(int value, char *buffer) {
    return write_magnitude(buffer, magnitude_of(value), value < 0, ',');
}

// Each bound is the last value whose rounded text still fits its form: 99949 prints "99.9K", but
// 99950 would round to "100.0K", so it moves to "100K". Values up to 9999, negatives included,
// keep all their digits with commas.
int util_format_abbrev(int value, char *buffer) {
    float v = (float)value;
    if (value <= 9999) return util_format_thousands(value, buffer);
    if (value <= 99949) return sprintf(buffer, "%.1fK", v / 1000.0f);
    if (value <= 999499) return sprintf(buffer, "%iK", (int)roundf(v / 1000.0f));
    if (value <= 9994999) return sprintf(buffer, "%.2fM", v / 1000000.0f);
    if (value <= 99949999) return sprintf(buffer, "%.1fM", v / 1000000.0f);
    if (value <= 999499999) return sprintf(buffer, "%iM", (int)roundf(v / 1000000.0f));
    return sprintf(buffer, "---");
}

// Prints at most three decimals with trailing zeros dropped: 3.14159 gives "3.142", 2.5 gives
// "2.5" and 7.0 gives "7".
int util_float_to_text(char *buffer, float value) {
    if (std::isnan(value)) return sprintf(buffer, "nan");
    if (std::isinf(value)) return sprintf(buffer, value > 0 ? "inf" : "-inf");
    float m = fabsf(value);
    float i = floorf(m);
    int f = (int)roundf((m - i) * 1000.0f);
    // A fraction that rounds up to 1000 carries into the whole part, so 1.9996 prints "2" and not
    // "1.1000".
    if (f == 1000) {
        f = 0;
        i += 1;
    }
    int n = sprintf(buffer, "%s%.0f", value < 0 ? "-" : "", (double)i);
    if (f >= 1) {
        n += sprintf(buffer + n, ".%03d", f);
        while (buffer[n - 1] == '0') buffer[--n] = 0;
    }
    return n;
}

float util_parse_float(const char *text) {
    // The last '.' is the decimal point and a '-' anywhere makes the value negative; every other
    // character is taken as a digit. For example, "12.5" builds 125, counts one decimal and
    // returns 12.5.
    const char *point = strrchr(text, '.');
    float sign = strchr(text, '-') ? -1.0f : 1.0f;
    float value = 0;
    int decimals = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '-' || p == point) continue;
        value = value * 10 + (float)(*p - '0');
        if (point && p > point) decimals++;
    }
    for (int i = 0; i < decimals; i++) value *= 0.1f;
    return sign * value;
}

int util_format_race_time(char *buffer, float seconds) {
    // Times come from other players' boards too: a huge one stops at the largest minute count.
    const double most = 6000.0 * 2147483647.0;
    // Cut down to whole hundredths, with zero, negatives and NaN all giving 0: 75.5 seconds gives
    // 7550, printed as "1:15.50".
    double h = seconds > 0 ? floor((double)(seconds * 100.0f)) : 0;
    long long hundredths = (long long)(h < most ? h : most);
    return sprintf(buffer, "%i:%02i.%02i", (int)(hundredths / 6000), (int)(hundredths / 100 % 60),
                   (int)(hundredths % 100));
}

// Drops zero parts where it can: 3600 gives "1h", 3725 gives "1h 2m 5s", 120 gives "2m", 61 gives
// "1m 1s" and 45 gives "45s".
int util_format_duration(int seconds, char *buffer) {
    int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (seconds >= 3600) {
        if (m == 0 && s == 0) return sprintf(buffer, "%ih", h);
        return sprintf(buffer, "%ih %im %is", h, m, s);
    }
    if (m > 0 && s == 0) return sprintf(buffer, "%im", m);
    if (seconds < 60) return sprintf(buffer, "%is", seconds);
    return sprintf(buffer, "%im %is", m, s);
}

// Keeps the two largest units for short spans: 125 gives "2m5s" and 3725 gives "1h2m". From 10
// hours up to 998 it shows hours only, and beyond that "---".
int util_format_duration_compact(int seconds, char *buffer) {
    if (seconds < 60) return sprintf(buffer, "%is", seconds);
    if (seconds < 600) return sprintf(buffer, "%im%is", seconds / 60, seconds % 60);
    if (seconds < 36000) return sprintf(buffer, "%ih%im", seconds / 3600, seconds / 60 % 60);
    if (seconds < 3596400) return sprintf(buffer, "%ih", seconds / 3600);
    return sprintf(buffer, "---");
}

// Adds or raises a trailing number: "Map" becomes "Map 2", "Map 9" becomes "Map 10", and "Map2"
// becomes "Map 3", with a space put in. destination needs max_length bytes plus the terminator.
int util_next_free_name(const char *name, char *destination, int max_length) {
    if (max_length < 0) max_length = 0;
    size_t length = strlen(name);
    size_t digits_start = length;
    while (digits_start > 0 && name[digits_start - 1] >= '0' && name[digits_start - 1] <= '9') digits_start--;

    // The suffix is " " and the number + 1, counted in text so any number of digits works.
    char suffix[72];
    size_t base_length;
    if (digits_start == length) {
        strcpy(suffix, " 2");
        base_length = length;
    } else {
        size_t first = digits_start;
        while (first + 1 < length && name[first] == '0') first++;  // leading zeros
        size_t count = length - first;
        // Only the last 60 digits are counted on.
        if (count > 60) {
            first = length - 60;
            count = 60;
        }
        // suffix = " " + optional carry digit + the digits, incremented in place
        suffix[0] = ' ';
        suffix[1] = '1';
        memcpy(suffix + 2, name + first, count);
        suffix[2 + count] = 0;
        // The suffix starts with a spare carry digit '1': " 141" for 41. The last digit is then
        // raised, and each 9 turns to 0 as it carries.
        int i = (int)count + 1;
        while (i >= 2 && suffix[i] == '9') suffix[i--] = '0';
        if (i >= 2) {
            suffix[i]++;
            // The raise stopped inside the digits, so the spare '1' is shifted out: " 141" becomes
            // " 42". If all digits were 9, the '1' stays: " 199" becomes " 100".
            memmove(suffix + 1, suffix + 2, count + 1);  // no carry digit needed
        }
        base_length = digits_start;
        // The space before the number is dropped, as the suffix brings its own.
        if (base_length > 0 && name[base_length - 1] == ' ') base_length--;
    }
    size_t suffix_length = strlen(suffix);
    if (suffix_length > (size_t)max_length) suffix_length = (size_t)max_length;
    // When room is short the base is cut first, then the suffix itself.
    if (base_length > (size_t)max_length - suffix_length) base_length = (size_t)max_length - suffix_length;
    // memmove, because destination may be name itself; the suffix is already held in its own
    // buffer.
    memmove(destination, name, base_length);
    memcpy(destination + base_length, suffix, suffix_length);
    destination[base_length + suffix_length] = 0;
    return (int)(base_length + suffix_length);
}

// Marks or counts a copy: "Track" becomes "Track (copy)", "Track (copy)" becomes "Track (copy 2)",
// and "Track (copy 2)" becomes "Track (copy 3)". Names longer than 255 bytes are cut to that.
int util_next_copy_name(const char *given, char *destination, int max_length) {
    if (max_length < 0) max_length = 0;
    // Blanks at the end are no part of the name, and the destination may be the name itself.
    char name[256];
    snprintf(name, sizeof name, "%s", given);
    size_t base_length = strlen(name);
    while (base_length > 0 && name[base_length - 1] == ' ') name[--base_length] = 0;
    long number = 1;
    // A copy's own suffix is counted on, not copied again.
    if (util_ends_with(name, " (copy)")) {
        base_length -= 7;
        number = 2;
    } else if (util_ends_with(name, ")")) {
        const char *open = strrchr(name, '(');
        char *end = nullptr;
        // Counts only " (copy N)" where N starts with 1 to 9, is under a million and is followed
        // by nothing but ")". Anything else, such as "(copy 02)", gets a fresh " (copy)".
        long n = open && util_starts_with(open, "(copy ") && open > name && open[-1] == ' ' && open[6] >= '1' &&
                         open[6] <= '9'
                     ? strtol(open + 6, &end, 10)
                     : 0;
        if (n > 0 && n < 1000000 && end && !strcmp(end, ")")) {
            // The base ends just before the space in front of "(".
            base_length = (size_t)(open - 1 - name);
            number = n + 1;
        }
    }
    char suffix[32];
    if (number == 1) snprintf(suffix, sizeof suffix, " (copy)");
    else snprintf(suffix, sizeof suffix, " (copy %ld)", number);
    size_t suffix_length = std::min(strlen(suffix), (size_t)max_length);
    if (base_length > (size_t)max_length - suffix_length) {
        base_length = (size_t)max_length - suffix_length;
        // A cut name keeps whole letters: never the first bytes of one.
        while (base_length > 0 && ((unsigned char)name[base_length] & 0xC0) == 0x80) base_length--;
    }
    while (base_length > 0 && name[base_length - 1] == ' ') base_length--;  // a cut name keeps no blank
    memcpy(destination, name, base_length);
    memcpy(destination + base_length, suffix, suffix_length);
    destination[base_length + suffix_length] = 0;
    return (int)(base_length + suffix_length);
}

int util_starts_with(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

int util_ends_with(const char *text, const char *suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    // An empty suffix always matches.
    return m <= n && memcmp(text + n - m, suffix, m) == 0;
}

// Decodes one UTF-8 sequence from a lead byte of C2 to F4. Any other byte, ASCII included, and any
// bad, overlong, surrogate or too-large sequence give U+FFFD with one byte used, so the caller can
// step past a single byte.
uint32_t util_utf8_code_point(const unsigned char *p, int *used) {
    *used = 1;
    int n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
    if (!n || p[0] >= 0xF5) return 0xFFFD;
    // 0x7F >> n keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    // For example, C3 A9 gives 3 << 6 | 0x29 = U+00E9.
    uint32_t c = p[0] & (0x7F >> n);
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;  // also stops at the terminator
        c = c << 6 | (p[i] & 0x3F);
    }
    // The smallest code point for each length rejects overlong forms such as E0 80 80 for U+0000.
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    *used = n;
    return c;
}

// Each byte of a multibyte letter becomes its own space, so the length stays the same; that length
// is returned.
int util_strip_non_ascii(char *text) {
    int n = 0;
    for (; text[n]; n++) {
        if ((unsigned char)text[n] >= 0x80) text[n] = ' ';
    }
    return n;
}

void util_lowercase(char *text) {
    for (; *text; text++) {
        if (*text >= 'A' && *text <= 'Z') *text = (char)(*text - 'A' + 'a');
    }
}

void util_replace_char(char *text, char from, char to) {
    for (; *text; text++) {
        if (*text == from) *text = to;
    }
}

void util_hsv_to_rgb(float h, float s, float v, float *r, float *g, float *b, float *v_out) {
    // h covers one turn over [0, 1) in six sectors: h of 0.5 gives sector 3 with f of 0, so r = p,
    // g = b = v, which is cyan at full saturation. h of 1 wraps to sector 0.
    float scaled = floorf(h * 6);
    float f = h * 6 - scaled;
    int sector = (int)fmodf(scaled, 6);
    // A negative hue leaves fmodf negative, and that is clamped to the red sector.
    if (sector < 0) sector = 0;
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: *r = v, *g = t, *b = p; break;
    case 1: *r = q, *g = v, *b = p; break;
    case 2: *r = p, *g = v, *b = t; break;
    case 3: *r = p, *g = q, *b = v; break;
    case 4: *r = t, *g = p, *b = v; break;
    default: *r = v, *g = p, *b = q; break;
    }
    if (v_out) *v_out = v;
}

int util_mutex_init(pthread_mutex_t *mutex) { return pthread_mutex_init(mutex, nullptr); }

// The attribute is destroyed right after use; the mutex keeps the priority-inheritance protocol it
// was made with.
int util_mutex_init_inherit(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    int result = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return result;
}

pthread_mutex_t game_list_mutex;

int util_mutex_lock(pthread_mutex_t *mutex) { return pthread_mutex_lock(mutex); }
int util_mutex_unlock(pthread_mutex_t *mutex) { return pthread_mutex_unlock(mutex); }
int util_mutex_destroy(pthread_mutex_t *mutex) { return pthread_mutex_destroy(mutex); }

// ENOENT for a name that is a link: the link leads to nothing (a disk not mounted, a file moved).
static int missing_reason(const char *path, int error) {
    // A dangling link fails stat with ENOENT while lstat still finds the link itself, and that
    // case is reported as ENOLINK.
    struct stat st;
    return error == ENOENT && lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? ENOLINK : error;
}

// Why what is open (or at the path) is no file to read whole: 0 when it is one of at most max bytes.
static int not_readable_file(const struct stat &st, size_t max_length) {
    // Anything neither folder nor regular file, such as a pipe, socket or device, counts as
    // ENODEV.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return ENODEV;
    return (uint64_t)st.st_size > (uint64_t)max_length ? EFBIG : 0;
}

// Only a regular file is read: a pipe would hold the start until a writer came, a device may never
// end. The name is looked at before it is opened (opening a device may do something), and what
// was opened is looked at again, as the name may have changed in between.
uint8_t *util_read_file(const char *path, size_t *out_length, size_t max_length) {
    // Returns a malloc'd buffer with a terminator after length bytes, which the caller frees; on
    // failure it returns null with errno set.
    struct stat st;
    int failed = stat(path, &st) != 0 ? missing_reason(path, errno) : not_readable_file(st, max_length);
    int fd = -1;
    if (!failed) {
        // O_NONBLOCK keeps the open from waiting if a pipe took the name after the check; O_NOCTTY
        // keeps a terminal from becoming the controlling one.
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) failed = missing_reason(path, errno);
        else if (fstat(fd, &st) != 0) failed = errno;
        else failed = not_readable_file(st, max_length);
    }
    uint8_t *buffer = nullptr;
    size_t length = 0;
    if (!failed) {
        // The size it had when opened, and more room only while it grows up to the bound.
        size_t capacity = (size_t)st.st_size < 65536 ? 65536 : (size_t)st.st_size;
        if (capacity > max_length) capacity = max_length;
        // The extra byte holds the terminator.
        buffer = (uint8_t *)malloc(capacity + 1);
        while (buffer && !failed) {
            if (length == capacity) {
                if (capacity == max_length) {
                    // One byte more tells a file that ends at the bound from one that goes on.
                    uint8_t extra;
                    ssize_t n = read(fd, &extra, 1);
                    if (n < 0 && errno == EINTR) continue;
                    if (n != 0) failed = n < 0 ? errno : EFBIG;
                    break;
                }
                capacity = capacity > max_length / 2 ? max_length : capacity * 2;
                uint8_t *larger = (uint8_t *)realloc(buffer, capacity + 1);
                // On failure the old block is freed and buffer becomes null, which ends the loop
                // as ENOMEM.
                if (!larger) free(buffer);
                buffer = larger;
                continue;
            }
            // A read of 0 bytes is the end of the file; errors other than EINTR end it with their
            // reason.
            ssize_t n = read(fd, buffer + length, capacity - length);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = errno;
            if (n <= 0) break;
            length += (size_t)n;
        }
        // Out of memory is a failure to read, with its reason kept for the caller.
        if (!buffer && !failed) failed = ENOMEM;
    }
    if (fd >= 0) close(fd);
    if (failed) {
        free(buffer);
        errno = failed;
        return nullptr;
    }
    // The terminator lets text files be used as C strings; out_length excludes it.
    buffer[length] = 0;
    if (out_length) *out_length = length;
    return buffer;
}

static int is_in_the_way_error(int error) {
    return error == ENOTDIR || error == EISDIR || error == ENOTEMPTY || error == EEXIST;
}

// Returns a failure with only the error set; the name and folder fields keep their defaults from
// UtilFailure.
UtilFailure util_failure(int error) {
    UtilFailure failure;
    failure.error = error;
    return failure;
}

// Fills the failure with the error and the name that stood in the way of path: a file in the
// place of one of its folders (ENOTDIR), else the name itself. errno is set to the error.
static void note_failure(UtilFailure *failure, const char *path, int error) {
    // Without a failure only errno is set. For ENOTDIR the path is cut at each slash in turn from
    // the second character, and the first prefix that exists but is no folder is kept: in "/a/b/c"
    // where "/a/b" is a file, that is "/a/b". If none is found, each slash is put back and the
    // whole path stays.
    if (failure) {
        *failure = util_failure(error);
        if (is_in_the_way_error(error)) {
            char *name = failure->in_the_way;
            snprintf(name, sizeof failure->in_the_way, "%s", path);
            for (char *slash = strchr(name + 1, '/'); error == ENOTDIR && slash; slash = strchr(slash + 1, '/')) {
                *slash = 0;
                struct stat st;
                if (stat(name, &st) == 0 && !S_ISDIR(st.st_mode)) break;
                *slash = '/';
            }
            struct stat st;
            // lstat, so a link in the way is called a file even when it leads to a folder.
            failure->folder = lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
        }
    }
    // Set last, so the stat calls above cannot change what the caller sees.
    errno = error;
}

// A name of our own is made anew: whatever held it (a link that would carry the write elsewhere, a
// pipe, a file left by an earlier run) is removed first, and the file is created without
// following a link.
int util_create_new(const char *path, int mode, UtilFailure *failure) {
    // Its failure is ignored: a missing name is fine, and a folder that cannot be unlinked makes
    // the open fail with EEXIST.
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) note_failure(failure, path, errno);
    return fd;
}

int util_temporary_name(char *out, size_t size, const char *path, int n) {
    // Candidate 1 is "path.tmp", candidate 2 is "path.tmp2" and so on. A number outside 1 to
    // UTIL_TEMPORARY_NAMES, or a name that would be cut, leaves out empty and sets ENAMETOOLONG.
    int length = n <= 1 ? snprintf(out, size, "%s.tmp", path) : snprintf(out, size, "%s.tmp%i", path, n);
    if (n >= 1 && n <= UTIL_TEMPORARY_NAMES && length >= 0 && (size_t)length < size) return 1;
    if (size) out[0] = 0;
    errno = ENAMETOOLONG;
    return 0;
}

int util_is_temporary_name(const char *name, const char *base) {
    size_t n = strlen(base);
    // Matches "base.tmp" or "base.tmp" followed by a single digit from 2 up to the last that
    // util_temporary_name makes.
    if (strncmp(name, base, n) || strncmp(name + n, ".tmp", 4)) return 0;
    const char *number = name + n + 4;
    return !number[0] || (number[0] >= '2' && number[0] <= '0' + UTIL_TEMPORARY_NAMES && !number[1]);
}

static int is_regular_file(const char *path) {
    struct stat st;
    // lstat, so a link is never taken for a regular file.
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A folder is never removed to make room, nor with `keep_files` a file: the next name is tried
// instead.
static int create_temporary(const char *path, int mode, char *out, size_t size, bool keep_files,
                            UtilFailure *failure) {
    int fd = -1;
    // Holds the first candidate's name, used in the message when every candidate is held.
    char first[4096] = "";
    for (int n = 1; fd < 0 && n <= UTIL_TEMPORARY_NAMES; n++) {
        if (!util_temporary_name(out, size, path, n)) {
            note_failure(failure, out, ENAMETOOLONG);
            return -1;
        }
        if (n == 1) snprintf(first, sizeof first, "%s", out);
        // Keeping files means an existing regular file is skipped, not unlinked.
        if (keep_files && is_regular_file(out)) continue;
        fd = util_create_new(out, mode);
        // EEXIST means the name stayed held after the unlink, for example by a folder, so the next
        // number is tried; any other error ends the search.
        if (fd < 0 && errno != EEXIST) {
            note_failure(failure, out, errno);
            return -1;
        }
    }
    // Every name is held: the first is the one to name.
    if (fd < 0) note_failure(failure, first, EEXIST);
    return fd;
}

int util_create_temporary(const char *path, int mode, char *out, size_t size, UtilFailure *failure) {
    return create_temporary(path, mode, out, size, false, failure);
}

int util_open_append(const char *path) {
    // O_NOFOLLOW refuses a link at the name itself. Anything that opens but is no regular file is
    // closed and reported as ENODEV.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

// Writes the bytes to a file just made, syncs and closes it; a short or failed write removes the
// file. errno and the failure tell why it failed.
static int write_new_file(int fd, const char *path, const void *data, size_t length, UtilFailure *failure) {
    // A negative fd means creating failed, and that failure is already recorded.
    if (fd < 0) return 0;
    int error = 0;
    for (size_t done = 0; done < length && !error;) {
        ssize_t n = write(fd, (const uint8_t *)data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as EIO rather than looping forever.
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += (size_t)n;
    }
    if (!error && fsync(fd) != 0) error = errno ? errno : EIO;
    // EINTR from close is not a failure, since the data was already synced.
    if (close(fd) != 0 && !error && errno != EINTR) error = errno ? errno : EIO;
    if (!error) return 1;
    // No partial file is left behind at the name.
    unlink(path);
    note_failure(failure, path, error);
    return 0;
}

int util_write_file_in_place(const char *path, const void *data, size_t length, UtilFailure *failure) {
    // Replaces the name directly with no rename, so the old file is gone before the new bytes are
    // written.
    return write_new_file(util_create_new(path, 0666, failure), path, data, length, failure);
}

int util_write_temporary(const char *path, const void *data, size_t length, char *out, size_t size,
                         UtilFailure *failure) {
    // The temporary name is written to out, and stays there after failure as well.
    return write_new_file(util_create_temporary(path, 0666, out, size, failure), out, data, length, failure);
}

// Sentences for a write failure. The in-the-way text comes from util_format's ring.
const char *util_failure_reason(const UtilFailure &failure) {
    switch (failure.error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "Out of storage space?";
    case EROFS: return "The storage is read-only.";
    case EACCES:
    case EPERM: return "No permission to write there.";
    case EIO: return "The disk failed (input/output error).";
    case EMFILE:
    case ENFILE: return "Too many files are open.";
    case ENOMEM: return "Out of memory.";
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST: {
        // With no name recorded, the error decides: EISDIR and ENOTEMPTY point to a folder, and
        // the others to a file.
        const char *what = failure.in_the_way[0] ? (failure.folder ? "A folder" : "A file")
                                                 : (failure.error == EISDIR || failure.error == ENOTEMPTY ? "A folder"
                                                                                                          : "A file");
        return failure.in_the_way[0] ? util_format("%s is in the way: %s.", what, failure.in_the_way)
                                     : util_format("%s is in the way.", what);
    }
    case ELOOP: return "A link in the way leads round in a loop.";
    case EXDEV: return "The file cannot be moved to another disk.";
    case ENAMETOOLONG: return "The folder's path is too long.";
    default: return "The file could not be written.";
    }
}

// A rename is only durable once the folder that holds the name is synced. Some file systems
// cannot sync a folder; the data itself is already on disk then, so that is not an error.
void util_sync_folder(const char *path) {
    // "a/b.txt" gives "a", "b.txt" gives "." and "/b" gives "/". A folder path over 4095 bytes is
    // not synced.
    char folder[4096];
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(folder, ".");
    } else if (slash == path) {
        strcpy(folder, "/");
    } else {
        size_t n = (size_t)(slash - path);
        if (n >= sizeof folder) return;
        memcpy(folder, path, n);
        folder[n] = 0;
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Writes beside the target and renames over it, so the old file stays whole until the new one
// is complete; rename replaces the target atomically, so the old file is never removed first.
static int write_file(const char *path, const void *data, size_t length, bool keep_files, UtilFailure *failure) {
    char tmp[4096];
    // With keep_files, existing regular files at the temporary names are left alone.
    int fd = create_temporary(path, 0666, tmp, sizeof tmp, keep_files, failure);
    if (!write_new_file(fd, tmp, data, length, failure)) return 0;
    // The temporary file is removed, and the failure names the target.
    if (rename(tmp, path) != 0) {
        int error = errno;
        remove(tmp);
        note_failure(failure, path, error);
        return 0;
    }
    util_sync_folder(path);
    return 1;
}

int util_write_file(const char *path, const void *data, size_t length, UtilFailure *failure) {
    return write_file(path, data, length, false, failure);
}

int util_write_file_keeping(const char *path, const void *data, size_t length, UtilFailure *failure) {
    return write_file(path, data, length, true, failure);
}

int util_copy_file(const char *from, const char *to, UtilFailure *failure) {
    // Reads all of from, then writes it with util_write_file, replacing to through a temporary
    // file.
    return util_copy_file_by(from, to, util_write_file, failure);
}

int util_copy_file_by(const char *from, const char *to, UtilFileWriter write, UtilFailure *failure) {
    size_t length;
    uint8_t *data = util_read_file(from, &length);
    if (!data) {
        int error = errno;
        // A read failure records only the error, with no name in the way.
        if (failure) *failure = util_failure(error);
        errno = error;
        return 0;
    }
    int ok = write(to, data, length, failure);
    // errno is saved across free, so the caller sees the write's reason.
    int error = errno;
    free(data);
    errno = error;
    return ok;
}

int util_remove_file(const char *path, UtilFailure *failure) {
    // Returns 0 on success and nonzero on failure, the reverse of the write functions.
    int failed = remove(path);
    if (failed) note_failure(failure, path, errno);
    return failed;
}

int util_rename_file(const char *from, const char *to, UtilFailure *failure) {
    int failed = rename(from, to);
    if (failed) note_failure(failure, to, errno);
    return failed;
}

int util_file_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

static int name_held(const char *path) {
    struct stat st;
    // A name counts as held when lstat finds anything, even a dangling link, or fails for any
    // reason but absence, so a name that cannot be checked is never handed out.
    return lstat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// With stem "save" and end ".dat", the names tried are "save.dat" (or "save1.dat" without
// first_bare), then "save2.dat" and so on up to limit. Each name in also, such as ".tmp", must be
// free too when added to the candidate. On success it returns 1 with the name in out.
int util_first_free_name(char *out, size_t size, const char *stem, const char *end, int limit, int first_bare,
                         const char *const *also, UtilFailure *failure) {
    for (int n = 1; n <= limit; n++) {
        int length = n == 1 && first_bare ? snprintf(out, size, "%s%s", stem, end)
                                          : snprintf(out, size, "%s%i%s", stem, n, end);
        // A name too long for out ends the search, which is then reported as every name being
        // held.
        if (length < 0 || (size_t)length >= size) break;
        int held = name_held(out);
        for (const char *const *suffix = also; suffix && *suffix && !held; suffix++)
            held = name_held(util_format("%s%s", out, *suffix));
        if (!held) return 1;
    }
    if (size) out[0] = 0;
    // The failure names the first candidate and uses EEXIST.
    note_failure(failure, util_format("%s%s", stem, first_bare ? end : util_format("1%s", end)), EEXIST);
    return 0;
}

// Lower-case phrases for a read failure, written to follow a clause naming the file.
const char *util_read_reason(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "no permission to read it";
    case EISDIR: return "a folder is in its place";
    case ENOENT: return "the file is missing";
    case ENODEV:
    case ENXIO: return "a pipe or a device is in its place";
    case ENOLINK: return "a link in its place leads to nothing";
    case EFBIG: return "it is far larger than any the game writes";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EIO: return "the disk failed";
    case ENOMEM: return "out of memory";
    case ELOOP: return "a link in the way leads round in a loop";
    case ENAMETOOLONG: return "the folder's path is too long";
    default: return "it cannot be read";
    }
}

int util_make_dir(const char *path) { return mkdir(path, 0777); }

int util_file_mtime(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    // -1 when stat fails; seconds are cut to int.
    return (int)st.st_mtime;
}

bool util_not_older(const struct timespec &a, const struct timespec &b) {
    // True when a is as new as b or newer, comparing seconds first and then nanoseconds.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// Returns a malloc'd, terminated buffer with out_length set. Null means empty input, a damaged or
// truncated stream, output over max_output, or no memory, and only the last case sets errno to
// ENOMEM.
uint8_t *util_inflate(const void *data, size_t length, size_t *out_length, size_t max_output) {
    if (!data || length == 0) return nullptr;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return nullptr;
    size_t capacity = 65536;
    // Capping at max_output + 1 leaves room for one byte past the limit, which shows that the
    // stream is too large.
    if (capacity > max_output + 1) capacity = max_output + 1;
    uint8_t *out = (uint8_t *)malloc(capacity + 1);
    if (!out) {
        inflateEnd(&zs);
        errno = ENOMEM;  // not a damaged stream: the caller may try again
        return nullptr;
    }
    zs.next_in = (Bytef *)data;
    // zlib's count is 32 bits, so at most that many input bytes are offered.
    zs.avail_in = (uInt)(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
    size_t produced = 0;
    int status = Z_OK;
    for (;;) {
        if (produced == capacity) {
            // This holds only when capacity is max_output + 1 and is full.
            if (capacity > max_output) break;  // already holds one byte beyond the cap
            size_t next = capacity * 2;
            if (next > max_output + 1) next = max_output + 1;
            capacity = next;
            uint8_t *larger = (uint8_t *)realloc(out, capacity + 1);
            if (!larger) {
                free(out);
                inflateEnd(&zs);
                errno = ENOMEM;
                return nullptr;
            }
            out = larger;
        }
        zs.next_out = out + produced;
        zs.avail_out = (uInt)(capacity - produced);
        status = inflate(&zs, Z_NO_FLUSH);
        // zlib lowers avail_out by what it wrote, so capacity minus what is left is the total
        // produced.
        produced = capacity - zs.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        // Z_BUF_ERROR with input left only means the output was full, and the loop grows it; with
        // no input left the stream ended early.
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
    // compressBound gives the largest size the output can take, so one call to compress2 is
    // enough; bound then becomes the real size.
    uLongf bound = compressBound((uLong)length);
    uint8_t *out = (uint8_t *)malloc(bound ? bound : 1);
    // level is zlib's compression level; on failure the buffer is freed and null is returned.
    if (compress2(out, &bound, (const Bytef *)data, (uLong)length, level) != Z_OK) {
        free(out);
        return nullptr;
    }
    if (out_length) *out_length = bound;
    return out;
}
