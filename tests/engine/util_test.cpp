#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "engine/util.h"
#include "../file_faults.h"

TEST(UtilInflate, RoundTripAndRefusals) {
    std::string text(200000, 'a');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = (char)('a' + i % 26);
    size_t packed_len = 0;
    uint8_t *packed = util_deflate(text.data(), text.size(), 9, &packed_len);
    ASSERT_NE(packed, nullptr);

    size_t out_len = 0;
    uint8_t *out = util_inflate(packed, packed_len, &out_len, 1 << 20);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_len, text.size());
    EXPECT_EQ(0, memcmp(out, text.data(), text.size()));
    free(out);

    // Truncated stream, over the cap, and junk are all refused rather than returned in part.
    EXPECT_EQ(util_inflate(packed, packed_len / 2, &out_len, 1 << 20), nullptr);
    EXPECT_EQ(util_inflate(packed, packed_len, &out_len, text.size() - 1), nullptr);
    const char junk[] = "not a zlib stream at all";
    EXPECT_EQ(util_inflate(junk, sizeof junk, &out_len, 1 << 20), nullptr);
    free(packed);
}

#include <climits>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(UtilFormat, SixteenRotatingBuffersAndLongOutputIsCut) {
    const char *first = util_format("%d", 0);
    std::set<const char *> seen{first};
    for (int i = 1; i < 16; i++) seen.insert(util_format("%d", i));
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_STREQ(first, "0");
    EXPECT_EQ(util_format("%d", 16), first);  // the 17th call reuses the first buffer
    std::string big(6000, 'x');
    EXPECT_EQ(strlen(util_format("%s", big.c_str())), 4095u);
}

// A worker formatting its paths never overwrites a text the main thread still holds.
TEST(UtilFormat, EachThreadHasItsOwnRing) {
    const char *mine = util_format("main %d", 1);
    std::thread worker([] {
        for (int i = 0; i < 64; i++) {
            const char *path = util_format("worker/%d", i);
            EXPECT_EQ(std::string(path), "worker/" + std::to_string(i));
        }
    });
    worker.join();
    EXPECT_STREQ(mine, "main 1");
}

TEST(UtilNumbers, IntegerTexts) {
    char buffer[64];
    struct Case {
        int value;
        const char *plain, *thousands;
    };
    const Case cases[] = {
        {0, "0", "0"}, {-7, "-7", "-7"}, {999, "999", "999"}, {1000, "1000", "1,000"},
        {1200000, "1200000", "1,200,000"}, {-1234567, "-1234567", "-1,234,567"},
        {INT_MAX, "2147483647", "2,147,483,647"}, {INT_MIN, "-2147483648", "-2,147,483,648"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(util_int_to_text(buffer, c.value), (int)strlen(c.plain));
        EXPECT_STREQ(buffer, c.plain);
        EXPECT_EQ(util_format_thousands(c.value, buffer), (int)strlen(c.thousands));
        EXPECT_STREQ(buffer, c.thousands);
    }
    char text[] = "abc";
    EXPECT_STREQ(util_reverse(text), "cba");
}

TEST(UtilNumbers, AbbreviatedCounts) {
    const std::pair<int, const char *> cases[] = {
        {9999, "9,999"}, {10000, "10.0K"}, {99949, "99.9K"}, {99950, "100K"}, {999499, "999K"},
        {999500, "1.00M"}, {9994999, "9.99M"}, {9995000, "10.0M"}, {99950000, "100M"},
        {999499999, "999M"}, {999500000, "---"}, {1000000000, "---"}, {-5, "-5"},
    };
    char buffer[32];
    for (const auto &[value, text] : cases) {
        util_format_abbrev(value, buffer);
        EXPECT_STREQ(buffer, text) << value;
    }
}

TEST(UtilNumbers, FloatTextAndParsing) {
    const std::pair<float, const char *> texts[] = {
        {1.5f, "1.5"}, {0.25f, "0.25"}, {2.0004f, "2"}, {0.9996f, "1"}, {-0.0004f, "-0"}, {0, "0"},
        {-12.5f, "-12.5"}, {3.14159f, "3.142"}, {100, "100"}, {NAN, "nan"}, {INFINITY, "inf"},
        {-INFINITY, "-inf"}, {1e30f, "1000000015047466219876688855040"},
    };
    char buffer[64];
    for (const auto &[value, text] : texts) {
        util_float_to_text(buffer, value);
        EXPECT_STREQ(buffer, text);
    }
    const std::pair<const char *, float> parsed[] = {
        {"-12.50", -12.5f}, {"12", 12}, {"0.5", 0.5f}, {"", 0}, {"3.", 3}, {".25", 0.25f}, {"1-", -1},
    };
    for (const auto &[text, value] : parsed) EXPECT_FLOAT_EQ(util_parse_float(text), value) << text;
}

TEST(UtilNumbers, TimeTexts) {
    char buffer[64];
    const std::pair<int, const char *> durations[] = {
        {3600, "1h"}, {3661, "1h 1m 1s"}, {7200 + 60, "2h 1m 0s"}, {120, "2m"}, {59, "59s"}, {61, "1m 1s"}, {0, "0s"},
    };
    for (const auto &[seconds, text] : durations) {
        util_format_duration(seconds, buffer);
        EXPECT_STREQ(buffer, text) << seconds;
    }
    const std::pair<int, const char *> compact[] = {
        {59, "59s"}, {599, "9m59s"}, {600, "0h10m"}, {35999, "9h59m"}, {36000, "10h"},
        {3596399, "998h"}, {3596400, "---"},
    };
    for (const auto &[seconds, text] : compact) {
        util_format_duration_compact(seconds, buffer);
        EXPECT_STREQ(buffer, text) << seconds;
    }
    util_format_race_time(buffer, 83.456f);
    EXPECT_STREQ(buffer, "1:23.45");
    util_format_race_time(buffer, 5.0f);
    EXPECT_STREQ(buffer, "0:05.00");
    EXPECT_DOUBLE_EQ(util_round_tenth(2.345), 2.3000000000000003);
}

TEST(UtilNames, NextFreeName) {
    struct Case {
        const char *name;
        int max;
        const char *next;
    };
    const Case cases[] = {
        {"New Game", 16, "New Game 2"},
        {"New Block 2", 16, "New Block 3"},
        {"Level9", 16, "Level 10"},
        {"Level 99", 16, "Level 100"},
        {"Level 007", 16, "Level 8"},
        {"123", 16, " 124"},  // only digits: the scan stops at the first character
        {"A very long name", 16, "A very long na 2"},
        {"Long level nam 9", 16, "Long level na 10"},
        {"X 99999999999999999999", 30, "X 100000000000000000000"},
        {"", 16, " 2"},
        {"Abc", 1, " "},
    };
    for (const Case &c : cases) {
        char out[64];
        memset(out, '#', sizeof out);
        int length = util_next_free_name(c.name, out, c.max);
        EXPECT_STREQ(out, c.next) << c.name;
        EXPECT_EQ(length, (int)strlen(c.next));
        EXPECT_LE(length, c.max);
    }
}

// A copy's name reads as a copy, never as the next game of a numbered series, and a copy of a
// copy counts on; the name part gives way so the suffix and the length limit both hold.
TEST(UtilNames, CopyName) {
    const struct {
        const char *name;
        int max;
        const char *copy;
    } cases[] = {
        {"Castle", 16, "Castle (copy)"},
        {"Box Pusher 1", 16, "Box Pushe (copy)"},
        {"Box Pusher 1", 30, "Box Pusher 1 (copy)"},
        {"Castle (copy)", 16, "Castle (copy 2)"},
        {"Castle (copy 2)", 16, "Castle (copy 3)"},
        {"Box Pus (copy 9)", 16, "Box Pu (copy 10)"},
        {"Castle (copy 0)", 30, "Castle (copy 0) (copy)"},  // no copy's number
        {"Castle(copy 2)", 30, "Castle(copy 2) (copy)"},
        {"Castle (copy 2x)", 30, "Castle (copy 2x) (copy)"},
        {"ABCDEFGHIJKLMNOP", 16, "ABCDEFGHI (copy)"},
        {"Abcdefgh  ijklm", 16, "Abcdefgh (copy)"},  // a cut ends on no blank
        {"", 16, " (copy)"},
        {"Abc", 3, " (c"},
        // A cut keeps whole letters: two bytes each, four bytes each.
        {"\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89", 16, "\xc3\x89\xc3\x89\xc3\x89\xc3\x89 (copy)"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 16,
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80 (copy)"},
        // Blanks at the end are no part of the name: a copy's copy still counts on.
        {"Fort (copy)   ", 16, "Fort (copy 2)"},
        {"Fort (copy 2)  ", 16, "Fort (copy 3)"},
        {"Fort    ", 16, "Fort (copy)"},
    };
    for (const auto &c : cases) {
        char out[64];
        memset(out, '#', sizeof out);
        int length = util_next_copy_name(c.name, out, c.max);
        EXPECT_STREQ(out, c.copy) << c.name;
        EXPECT_EQ(length, (int)strlen(c.copy));
        EXPECT_LE(length, c.max);
    }
    char again[17] = "Castle (copy 2)";
    util_next_copy_name(again, again, 16);  // in place, as the callers step a title on
    EXPECT_STREQ(again, "Castle (copy 3)");
}

TEST(UtilStrings, SmallTextFunctions) {
    EXPECT_TRUE(util_starts_with("blorvex://abc", "blorvex://"));
    EXPECT_FALSE(util_starts_with("blo", "blorvex"));
    EXPECT_TRUE(util_ends_with("game.webp", ".webp"));
    EXPECT_FALSE(util_ends_with("p", ".webp"));
    char text[] = "Caf\xc3\xa9 OK";
    EXPECT_EQ(util_strip_non_ascii(text), 8);
    EXPECT_STREQ(text, "Caf   OK");
    char upper[] = "MiXeD 1!";
    util_lowercase(upper);
    EXPECT_STREQ(upper, "mixed 1!");
    char path[] = "a/b/c";
    util_replace_char(path, '/', '_');
    EXPECT_STREQ(path, "a_b_c");
    EXPECT_EQ(util_parse_digits("2022x", 4), 2022);
    EXPECT_EQ(util_parse_digits("123456", 2), 12);
    EXPECT_EQ(util_parse_digits("x12", 2), 0);
}

TEST(UtilDates, FormatAndParseRoundTrip) {
    char buffer[16];
    double midnight = util_parse_date("20220329");
    util_format_date(buffer, midnight);
    EXPECT_STREQ(buffer, "20220329");
    util_format_date(buffer, midnight + 86399);
    EXPECT_STREQ(buffer, "20220329");
    util_format_date(buffer, midnight + 86400 + 3600);
    EXPECT_STREQ(buffer, "20220330");
    // A short text leaves month and day at 0 and reads nothing past its end.
    util_format_date(buffer, util_parse_date("2022"));
    EXPECT_STREQ(buffer, "20211130");
}

TEST(UtilColour, HsvSectors) {
    struct Case {
        float h, s, v, r, g, b;
    };
    const Case cases[] = {
        {0, 1, 1, 1, 0, 0}, {1.0f / 3, 1, 1, 0, 1, 0}, {2.0f / 3, 1, 1, 0, 0, 1}, {0.5f, 1, 0.5f, 0, 0.5f, 0.5f},
        {0.25f, 0, 0.8f, 0.8f, 0.8f, 0.8f}, {-0.1f, 1, 1, 1, 0.4f, 0},
    };
    for (const Case &c : cases) {
        float r, g, b, v;
        util_hsv_to_rgb(c.h, c.s, c.v, &r, &g, &b, &v);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h;
        EXPECT_NEAR(g, c.g, 1e-5) << c.h;
        EXPECT_NEAR(b, c.b, 1e-5) << c.h;
        EXPECT_EQ(v, c.v);
    }
}

TEST(UtilRandom, GeneratorStepsAndSampledCounts) {
    util_seed_random(1);
    EXPECT_EQ(util_random(), (int)(((1ull * 1103515245ull + 12345ull) >> 16) & 0x7FFF));
    util_seed_random(42);
    int a = util_random();
    util_seed_random(42);
    EXPECT_EQ(util_random(), a);
    EXPECT_EQ(util_sample_count_step(9999), 1);
    EXPECT_EQ(util_sample_count_step(999500000), 0);
    // Above 10,000 the step is the band's size, drawn so that the expected step is 1.
    long long total = 0;
    const int draws = 200000;
    for (int i = 0; i < draws; i++) {
        int step = util_sample_count_step(50000);
        ASSERT_TRUE(step == 0 || step == 100);
        total += step;
    }
    EXPECT_NEAR((double)total / draws, 1.0, 0.1);
}

class UtilFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char folder[] = "/tmp/blorvex-util-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0); }
    std::string read(const std::string &path) {
        size_t length = 0;
        uint8_t *data = util_read_file(path.c_str(), &length);
        if (!data) return "<null>";
        std::string text((char *)data, length);
        free(data);
        return text;
    }
};

TEST_F(UtilFiles, WriteReplacesAtomicallyAndCopies) {
    std::string path = dir + "/db";
    ASSERT_EQ(util_write_file(path.c_str(), "first", 5), 1);
    ASSERT_EQ(util_write_file(path.c_str(), "second", 6), 1);
    EXPECT_EQ(read(path), "second");
    EXPECT_FALSE(util_file_exists((path + ".tmp").c_str()));
    ASSERT_EQ(util_copy_file(path.c_str(), (dir + "/copy").c_str()), 1);
    EXPECT_EQ(read(dir + "/copy"), "second");
    EXPECT_EQ(util_copy_file((dir + "/missing").c_str(), (dir + "/x").c_str()), 0);
    EXPECT_EQ(read(dir + "/missing"), "<null>");
    EXPECT_EQ(read(dir), "<null>");  // a directory is not a file
    std::string empty = dir + "/empty";
    ASSERT_EQ(util_write_file(empty.c_str(), "", 0), 1);
    EXPECT_EQ(read(empty), "");
    EXPECT_GT(util_file_mtime(path.c_str()), 0);
    EXPECT_EQ(util_file_mtime((dir + "/missing").c_str()), -1);
}

TEST_F(UtilFiles, AFailedRenameIsReportedAndLeavesTheTargetAlone) {
    // The target is a non-empty directory: the rename over it fails.
    std::string target = dir + "/target";
    ASSERT_EQ(util_make_dir(target.c_str()), 0);
    ASSERT_EQ(util_write_file((target + "/inside").c_str(), "keep", 4), 1);
    EXPECT_EQ(util_write_file(target.c_str(), "new", 3), 0);
    EXPECT_EQ(read(target + "/inside"), "keep");
    EXPECT_FALSE(util_file_exists((target + ".tmp").c_str()));
    // No folder to write in: the temporary file cannot be created.
    EXPECT_EQ(util_write_file((dir + "/no/such/file").c_str(), "x", 1), 0);
}

TEST_F(UtilFiles, AShortWriteKeepsTheOldFileAndLeavesNoTemporary) {
    std::string path = dir + "/game";
    ASSERT_EQ(util_write_file(path.c_str(), "old contents", 12), 1);
    // A file size limit makes the write come up short (EFBIG instead of a signal).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(100000, 'z');
    int result = util_write_file(path.c_str(), big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read(path), "old contents");
    EXPECT_FALSE(util_file_exists((path + ".tmp").c_str()));
}

// What is read must be a regular file within its bound: anything else fails at once, with the
// reason in errno and in words, and a pipe is never waited on.
TEST_F(UtilFiles, OnlyARegularFileWithinItsBoundIsRead) {
    std::string outside = dir + "/outside";
    ASSERT_EQ(util_write_file(outside.c_str(), "12345", 5), 1);
    PipeNobodyWrites pipe(dir + "/pipe");
    ASSERT_TRUE(pipe.made);
    ASSERT_EQ(symlink("/dev/null", (dir + "/device").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
    std::string huge = dir + "/huge";
    ASSERT_EQ(util_write_file(huge.c_str(), "", 0), 1);
    ASSERT_EQ(truncate(huge.c_str(), (off_t)UTIL_READ_MAX + 1), 0);
    const struct {
        const char *name;
        size_t max;
        const char *bytes;  // null: refused with the error
        int error;
        const char *reason;
    } cases[] = {
        {"link", UTIL_READ_MAX, "12345", 0, nullptr},
        {"link", 5, "12345", 0, nullptr},
        {"link", 4, nullptr, EFBIG, "it is far larger than any the game writes"},
        {"huge", UTIL_READ_MAX, nullptr, EFBIG, "it is far larger than any the game writes"},
        {"pipe", UTIL_READ_MAX, nullptr, ENODEV, "a pipe or a device is in its place"},
        {"device", UTIL_READ_MAX, nullptr, ENODEV, "a pipe or a device is in its place"},
        {"dangling", UTIL_READ_MAX, nullptr, ENOLINK, "a link in its place leads to nothing"},
        {"gone", UTIL_READ_MAX, nullptr, ENOENT, "the file is missing"},
        {"", UTIL_READ_MAX, nullptr, EISDIR, "a folder is in its place"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at most " + std::to_string(c.max));
        size_t length = 0;
        errno = 0;
        uint8_t *data = util_read_file((dir + "/" + c.name).c_str(), &length, c.max);
        int error = errno;
        if (c.bytes) {
            ASSERT_NE(data, nullptr) << strerror(error);
            EXPECT_EQ(std::string((const char *)data, length), c.bytes);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(error, c.error) << strerror(error);
            EXPECT_STREQ(util_read_reason(error), c.reason);
        }
        free(data);
    }
    EXPECT_FALSE(pipe.waited) << "the pipe was opened to be read";
}

// A write never goes through a link or into what holds a temporary name: the temporary file is
// made new and the rename replaces a link itself. A log is appended to only while it is a file.
TEST_F(UtilFiles, NothingIsWrittenThroughALink) {
    std::string outside = dir + "/outside", path = dir + "/db", tmp = path + ".tmp";
    ASSERT_EQ(util_make_dir(outside.c_str()), 0);
    ASSERT_EQ(util_write_file((outside + "/kept").c_str(), "theirs", 6), 1);
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"the temporary name a link to a missing file", [&] { ASSERT_EQ(symlink((outside + "/new").c_str(), tmp.c_str()), 0); }},
        {"the temporary name a link to a file", [&] { ASSERT_EQ(symlink((outside + "/kept").c_str(), tmp.c_str()), 0); }},
        {"the temporary name a pipe", [&] { ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0); }},
        {"the name a link to a file", [&] { ASSERT_EQ(symlink((outside + "/kept").c_str(), path.c_str()), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove(path.c_str());
        remove(tmp.c_str());
        c.make();
        ASSERT_EQ(util_write_file(path.c_str(), "ours", 4), 1) << strerror(errno);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read(path), "ours");
        EXPECT_FALSE(util_file_exists(tmp.c_str()));
        EXPECT_EQ(read(outside + "/kept"), "theirs");
        EXPECT_FALSE(util_file_exists((outside + "/new").c_str()));
    }
    // A log: appended to as a file of its own, made when missing, refused as a link or a pipe.
    std::string log = dir + "/log";
    for (int i = 0; i < 2; i++) {
        int fd = util_open_append(log.c_str());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "line\n", 5), 5);
        close(fd);
    }
    EXPECT_EQ(read(log), "line\nline\n");
    ASSERT_EQ(symlink((outside + "/kept").c_str(), (dir + "/linked.log").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/made").c_str(), (dir + "/dangling.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.log").c_str(), 0600), 0);
    int reader = open((dir + "/pipe.log").c_str(), O_RDONLY | O_NONBLOCK);  // a pipe someone reads
    for (const char *name : {"linked.log", "dangling.log", "pipe.log"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(util_open_append((dir + "/" + name).c_str()), -1);
    }
    close(reader);
    EXPECT_EQ(read(outside + "/kept"), "theirs");
    EXPECT_FALSE(util_file_exists((outside + "/made").c_str()));
}

// A folder (the player's, with a file or a pipe inside) in the way of a temporary name is left as
// it is, and the write goes on under the next free name; a message about what stands in the way
// names it.
TEST_F(UtilFiles, AFolderInTheWayOfATemporaryNameIsLeftAndAnotherNameIsUsed) {
    std::string path = dir + "/game";
    auto folder_at = [&](const std::string &name) {
        ASSERT_EQ(util_make_dir(name.c_str()), 0);
        ASSERT_EQ(util_write_file_in_place((name + "/mine.txt").c_str(), "mine", 4), 1);
        ASSERT_EQ(mkfifo((name + "/pipe").c_str(), 0600), 0);
    };
    const struct {
        const char *name;
        int folders;  // the first temporary names held by folders
        const char *written_as;
    } cases[] = {
        {"no folder", 0, "game.tmp"},
        {"a folder at the first name", 1, "game.tmp2"},
        {"folders at the first three names", 3, "game.tmp4"},
        {"a folder at every name but the last", UTIL_TEMPORARY_NAMES - 1, "game.tmp9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/game*").c_str()), 0);
        char name[256];
        for (int n = 1; n <= c.folders; n++) {
            ASSERT_EQ(util_temporary_name(name, sizeof name, path.c_str(), n), 1);
            folder_at(name);
        }
        ASSERT_EQ(util_write_file(path.c_str(), "ours", 4), 1) << strerror(errno);
        EXPECT_EQ(read(path), "ours");
        char used[256];
        int fd = util_create_temporary(path.c_str(), 0600, used, sizeof used);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(std::string(used), dir + "/" + c.written_as);
        unlink(used);
        for (int n = 1; n <= c.folders; n++) {
            util_temporary_name(name, sizeof name, path.c_str(), n);
            EXPECT_EQ(read(std::string(name) + "/mine.txt"), "mine") << name;
        }
    }

    // Every name held, the target a folder, a folder of the path a file: the failure names it.
    ASSERT_EQ(system(("rm -rf '" + dir + "'/game*").c_str()), 0);
    char name[256];
    for (int n = 1; n <= UTIL_TEMPORARY_NAMES; n++) {
        ASSERT_EQ(util_temporary_name(name, sizeof name, path.c_str(), n), 1);
        folder_at(name);
    }
    EXPECT_EQ(util_temporary_name(name, sizeof name, path.c_str(), UTIL_TEMPORARY_NAMES + 1), 0);
    UtilFailure failure;
    EXPECT_EQ(util_write_file(path.c_str(), "ours", 4, &failure), 0);
    EXPECT_EQ(failure.error, EEXIST);
    EXPECT_EQ(util_failure_reason(failure), "A folder is in the way: " + path + ".tmp.");
    folder_at(dir + "/held");
    EXPECT_EQ(util_write_file((dir + "/held").c_str(), "ours", 4, &failure), 0);
    EXPECT_EQ(util_failure_reason(failure), "A folder is in the way: " + dir + "/held.");
    EXPECT_EQ(read(dir + "/held/mine.txt"), "mine");
    ASSERT_EQ(util_write_file((dir + "/file").c_str(), "x", 1), 1);
    EXPECT_EQ(util_write_file((dir + "/file/below/game").c_str(), "ours", 4, &failure), 0);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(util_failure_reason(failure), "A file is in the way: " + dir + "/file.");
    EXPECT_NE(util_remove_file((dir + "/held").c_str(), &failure), 0);
    EXPECT_EQ(util_failure_reason(failure), "A folder is in the way: " + dir + "/held.");
    ASSERT_EQ(util_write_file((dir + "/fine").c_str(), "", 0, &failure), 1);
    EXPECT_NE(util_rename_file((dir + "/fine").c_str(), (dir + "/file/below").c_str(), &failure), 0);
    // A failure is a value: calls that succeed, or fail elsewhere unasked, leave it as it is.
    EXPECT_EQ(util_write_file((dir + "/fine").c_str(), "", 0, &failure), 1);
    EXPECT_EQ(util_write_file(path.c_str(), "", 0), 0);
    EXPECT_EQ(util_failure_reason(failure), "A file is in the way: " + dir + "/file.");
    // Without a name the reason stays general.
    EXPECT_STREQ(util_failure_reason(util_failure(EEXIST)), "A file is in the way.");
    EXPECT_STREQ(util_failure_reason(util_failure(ENOTEMPTY)), "A folder is in the way.");
    EXPECT_STREQ(util_failure_reason(util_failure(ENOSPC)), "Out of storage space?");
    // A source that cannot be read is told as the read's failure.
    EXPECT_EQ(util_copy_file((dir + "/missing").c_str(), (dir + "/copy").c_str(), &failure), 0);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_STREQ(failure.in_the_way, "");
}

// A save kept at a temporary name stays through later writes that keep files: each takes the next
// free name, a folder still counts as held, and the kept file is neither replaced nor removed.
TEST_F(UtilFiles, AWriteThatKeepsFilesLeavesThemAtTheTemporaryNames) {
    std::string path = dir + "/game";
    ASSERT_EQ(util_write_file_in_place((path + ".tmp").c_str(), "kept", 4), 1);
    ASSERT_EQ(util_make_dir((path + ".tmp2").c_str()), 0);
    ASSERT_EQ(util_write_file_in_place((path + ".tmp2/mine.txt").c_str(), "mine", 4), 1);
    for (const char *data : {"first", "second"}) {
        ASSERT_EQ(util_write_file_keeping(path.c_str(), data, strlen(data)), 1) << strerror(errno);
        EXPECT_EQ(read(path), data);
        EXPECT_EQ(read(path + ".tmp"), "kept");
        EXPECT_EQ(read(path + ".tmp2/mine.txt"), "mine");
        EXPECT_FALSE(util_file_exists((path + ".tmp3").c_str())) << "the write left its temporary";
    }
    // Files at every name: nothing is written, and the first is named.
    char name[256];
    for (int n = 3; n <= UTIL_TEMPORARY_NAMES; n++) {
        ASSERT_EQ(util_temporary_name(name, sizeof name, path.c_str(), n), 1);
        ASSERT_EQ(util_write_file_in_place(name, "kept", 4), 1);
    }
    UtilFailure failure;
    EXPECT_EQ(util_write_file_keeping(path.c_str(), "third", 5, &failure), 0);
    EXPECT_EQ(util_failure_reason(failure), "A file is in the way: " + path + ".tmp.");
    EXPECT_EQ(read(path), "second");
    for (int n = 3; n <= UTIL_TEMPORARY_NAMES; n++) {
        util_temporary_name(name, sizeof name, path.c_str(), n);
        EXPECT_EQ(read(name), "kept") << name;
    }
    // An ordinary write takes the first name again.
    ASSERT_EQ(util_write_file(path.c_str(), "fourth", 6), 1);
    EXPECT_FALSE(util_file_exists((path + ".tmp").c_str()));
}

TEST(UtilNames, TemporaryNamesBesideAFile) {
    const struct {
        const char *name;
        bool temporary;
    } cases[] = {
        {"game.tmp", true},   {"game.tmp2", true},  {"game.tmp9", true},     {"game", false},
        {"game.tmp1", false}, {"game.tmp0", false}, {"game.tmp10", false},   {"game.tmpx", false},
        {"game.tm", false},   {"gam.tmp", false},   {"game.tmp.tmp", false}, {"game.webp.tmp", false},
    };
    for (const auto &c : cases) EXPECT_EQ(util_is_temporary_name(c.name, "game"), c.temporary) << c.name;
    EXPECT_TRUE(util_is_temporary_name("game.webp.tmp3", "game.webp"));
}

TEST(UtilInflate, CapIsExactAndEmptyInputIsRefused) {
    std::string text(1000, 'q');
    size_t packed_len = 0, out_len = 0;
    uint8_t *packed = util_deflate(text.data(), text.size(), 1, &packed_len);
    ASSERT_NE(packed, nullptr);
    uint8_t *out = util_inflate(packed, packed_len, &out_len, text.size());  // exactly at the cap
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_len, text.size());
    EXPECT_EQ(out[out_len], 0);
    free(out);
    EXPECT_EQ(util_inflate(packed, packed_len, &out_len, 0), nullptr);
    EXPECT_EQ(util_inflate(packed, 0, &out_len, 1 << 20), nullptr);
    // A flipped byte inside the stream fails its check rather than returning damaged data.
    packed[packed_len / 2] ^= 0x55;
    EXPECT_EQ(util_inflate(packed, packed_len, &out_len, 1 << 20), nullptr);
    free(packed);
}
