// Small shared functions: clock, dates, the format ring, number and time texts, names, strings,
// colours, mutexes, whole-file reading, atomic writing and zlib streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <pthread.h>

// Set in builds with AddressSanitizer: gcc says so by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define UTIL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UTIL_ASAN 1
#endif
#endif

// Random generator: one 64-bit state, main thread only.
extern uint64_t util_random_state;
void util_seed_random(uint64_t seed);
int util_random();            // 0..32767
float util_random_unit();     // [0, 1)
// The step a counter of count moves by per counted event: 1 below 10,000, then a power of ten
// taken with probability 1/step, 0 once the counter stops.
int util_count_step_size(int count);
int util_sample_count_step(int count);

void util_init();

// Clock and dates
double util_now();
void util_format_date(char *buffer, double time);  // buffer of at least 16 bytes
double util_parse_date(const char *text);
int util_parse_digits(const char *text, int n);
double util_round_tenth(double x);

// Formatting. util_format's text lives in a ring of 16 per thread: valid until the same thread
// formats 16 more; copy what is kept.
const char *util_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
int util_int_to_text(char *buffer, int value);
char *util_reverse(char *text);
int util_format_thousands(int value, char *buffer);
int util_format_abbrev(int value, char *buffer);
int util_float_to_text(char *buffer, float value);  // buffer of at least 48 bytes
float util_parse_float(const char *text);
int util_format_race_time(char *buffer, float seconds);
int util_format_duration(int seconds, char *buffer);
int util_format_duration_compact(int seconds, char *buffer);
// "New Block 2" -> "New Block 3"; destination holds max_length characters and the terminator.
int util_next_free_name(const char *name, char *destination, int max_length);
// The name of a copy, so that it reads as one: "Box Pusher 1" -> "Box Pusher 1 (copy)",
// "X (copy)" -> "X (copy 2)", "X (copy 2)" -> "X (copy 3)"; blanks at the name's end are no part
// of it. The name part is cut between letters so that the suffix is always whole; destination
// holds max_length bytes and the terminator.
int util_next_copy_name(const char *name, char *destination, int max_length);

// Strings and colours
int util_starts_with(const char *text, const char *prefix);
int util_ends_with(const char *text, const char *suffix);
int util_strip_non_ascii(char *text);
// The code point of the UTF-8 sequence at p (its length in *used), or U+FFFD for one byte that
// starts no valid sequence: an overlong form, a surrogate or a value past U+10FFFF.
uint32_t util_utf8_code_point(const unsigned char *p, int *used);
void util_lowercase(char *text);
void util_replace_char(char *text, char from, char to);
void util_hsv_to_rgb(float h, float s, float v, float *r, float *g, float *b, float *v_out);

// Mutexes (platform result codes)
int util_mutex_init(pthread_mutex_t *mutex);
int util_mutex_init_inherit(pthread_mutex_t *mutex);
int util_mutex_lock(pthread_mutex_t *mutex);
int util_mutex_unlock(pthread_mutex_t *mutex);
int util_mutex_destroy(pthread_mutex_t *mutex);
// Taken by every addition to the progress database's game lists (main thread, REST workers,
// cloud completions) and by the database save.
extern pthread_mutex_t game_list_mutex;

// Files. util_read_file returns a malloc'd buffer (one extra 0 byte after the data) or null with
// errno. It reads a regular file only (a link to one too), never waits to open it, and at most
// max_length bytes: ENODEV for a pipe, a device or a socket, ENOLINK for a link that leads to
// nothing, EFBIG for a file larger than max_length (util_read_reason tells them in words).
static const size_t UTIL_READ_MAX = (size_t)1 << 30;
uint8_t *util_read_file(const char *path, size_t *out_length, size_t max_length = UTIL_READ_MAX);
// A failed write, rename or removal: its errno, and the name found in the way ("" when none) and
// whether that is a folder. Every function below that writes, renames or removes sets errno when
// it fails and, given a failure, fills it then (and leaves it as it was when it succeeds).
struct UtilFailure {
    int error = 0;
    bool folder = false;
    char in_the_way[4096] = "";
};
// A failure of which nothing but its errno is known.
UtilFailure util_failure(int error);
// What a failure means to the player, as one short sentence: "Out of storage space?", "The
// storage is read-only.", "A file is in the way: PATH.", "A folder is in the way: PATH." ...
// (util_format ring)
const char *util_failure_reason(const UtilFailure &failure);
// Atomic: writes a temporary name beside the path (util_create_temporary), syncs it, renames it
// over the path and syncs the folder. Nothing is written through a link: the temporary file is
// made new, and the rename replaces a link itself.
int util_write_file(const char *path, const void *data, size_t length,
                    UtilFailure *failure = nullptr);  // 1 ok, 0 failed
// util_write_file that leaves a file at a temporary name as it leaves a folder (a save the player
// was promised to keep) and takes the next name.
int util_write_file_keeping(const char *path, const void *data, size_t length, UtilFailure *failure = nullptr);
// Writes and syncs the path itself, made new, for a file that is already a temporary name of its own.
int util_write_file_in_place(const char *path, const void *data, size_t length, UtilFailure *failure = nullptr);
// Removes whatever file holds the name and creates a new file there, never through a link: a
// write-only descriptor, or -1 with errno (EEXIST: a folder holds the name).
int util_create_new(const char *path, int mode, UtilFailure *failure = nullptr);
// The temporary names beside a path: n = 1 is "<path>.tmp", n = 2..UTIL_TEMPORARY_NAMES are
// "<path>.tmp2" ... for when a folder holds the names before. 0 when n is out of range or the
// name does not fit.
enum { UTIL_TEMPORARY_NAMES = 9 };
int util_temporary_name(char *out, size_t size, const char *path, int n);
// 1 when the file name is one of the temporary names beside the file name base.
int util_is_temporary_name(const char *name, const char *base);
// util_create_new on the first temporary name beside path that is not held by a folder, which is
// left as it is: the descriptor with the name in out, or -1 with errno.
int util_create_temporary(const char *path, int mode, char *out, size_t size, UtilFailure *failure = nullptr);
// Writes and syncs the bytes under the temporary name util_create_temporary makes, kept in out.
int util_write_temporary(const char *path, const void *data, size_t length, char *out, size_t size,
                         UtilFailure *failure = nullptr);
// Opens a log to append to while it is a regular file at that name (no link is followed; it is
// made when missing): a write-only descriptor, or -1 with errno (ENODEV: no regular file).
int util_open_append(const char *path);
// Syncs the folder that holds path, so that renames within it survive a power cut.
void util_sync_folder(const char *path);
// A failure to read the source fills the failure with its errno alone.
int util_copy_file(const char *from, const char *to, UtilFailure *failure = nullptr);
// util_copy_file whose bytes are written by `write` (util_write_file's shape).
typedef int (*UtilFileWriter)(const char *path, const void *data, size_t length, UtilFailure *failure);
int util_copy_file_by(const char *from, const char *to, UtilFileWriter write, UtilFailure *failure = nullptr);
int util_remove_file(const char *path, UtilFailure *failure = nullptr);
int util_rename_file(const char *from, const char *to, UtilFailure *failure = nullptr);
int util_file_exists(const char *path);
// Rescue and set-aside copies: the first of the names "<stem><n><end>", n = 1..limit (n = 1
// without its number when first_bare), that no file holds, nor the name with any suffix of
// `also` (a null-ended list, or null) added. A name that cannot be looked at counts as held, so
// nothing is ever put over a file. 1 with the name in out; 0 when every name is held.
int util_first_free_name(char *out, size_t size, const char *stem, const char *end, int limit, int first_bare,
                         const char *const *also, UtilFailure *failure = nullptr);
// What a failed read's errno means to the player, in a few lower-case words: "no permission to
// read it", "a folder is in its place", "the disk failed" ...
const char *util_read_reason(int error);
int util_make_dir(const char *path);
int util_file_mtime(const char *path);
// Whether a file's time a is the same as b or later (two copies of one save compared).
bool util_not_older(const struct timespec &a, const struct timespec &b);

// zlib streams. util_inflate returns a malloc'd buffer holding the whole stream, or null when the
// stream is corrupt, truncated or would inflate to more than max_output bytes.
uint8_t *util_inflate(const void *data, size_t length, size_t *out_length, size_t max_output);
// Compresses at the given level (1..9) into a malloc'd buffer; null on failure.
uint8_t *util_deflate(const void *data, size_t length, int level, size_t *out_length);
