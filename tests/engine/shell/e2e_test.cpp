// End-to-end runs of build/blorvex.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../../menus/play_level_fixture.h"
#include "engine/util.h"
#include "temp_folder.h"

namespace {

std::string temp_folder() { return temp_folder_until_exit("e2e"); }

// Runs the game with the arguments; returns the exit status and the standard output.
int run_game(const std::string &args, std::string *out) {
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex " + args + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string &path) {
    size_t length = 0;
    char *data = (char *)util_read_file(path.c_str(), &length);
    std::string text = data ? std::string(data, length) : "";
    free(data);
    return text;
}

void write(const std::string &path, const char *text) {
    ASSERT_TRUE(util_write_file(path.c_str(), text, strlen(text)));
}

}  // namespace

TEST(EndToEnd, ReplayedTapReachesTheDispatcher) {
    std::string docs = temp_folder();
    std::string replay = docs + "/tap.txt";
    // The test screen's OK button sits in the middle of a 1280 x 720 window.
    write(replay,
          "# a tap on the OK button, then one beside it\n"
          "10 0 1 640 360\n"
          "14 0 3 640 360\n"
          "30 0 1 20 20\n"
          "33 0 3 20 20\n");
    std::string out;
    ASSERT_EQ(run_game("--headless --fixed-clock --frames 60 --test-screen --trace-buttons "
                       "--documents " + docs + " --replay " + replay, &out),
              0);
    EXPECT_NE(out.find("button 289"), std::string::npos) << out;
    EXPECT_EQ(out.find("button 0"), std::string::npos) << out;
    // Held from the press to the release: reported on each of those ticks, never later.
    int lines = 0;
    for (size_t i = out.find("button 289"); i != std::string::npos; i = out.find("button 289", i + 1))
        lines++;
    EXPECT_GE(lines, 4) << out;
    EXPECT_LE(lines, 6) << out;
}

TEST(EndToEnd, ScreenshotOfTheLastFrame) {
    std::string docs = temp_folder();
    std::string picture = docs + "/last.png";
    std::string file = play_level::make_level_file();
    std::string out;
    ASSERT_EQ(run_game("--headless --fixed-clock --frames 5 --size 320x200 --documents " + docs + " --play " +
                       file + " --screenshot " + picture, &out),
              0);
    play_level::expect_level_picture(picture, 320, 200);
    remove(file.c_str());
}

// Screenshots asked for by the replay are taken mid-run, beside the replay file; one that cannot
// be written fails the run.
TEST(EndToEnd, ReplayScreenshotsAreTakenAtTheirTicks) {
    std::string docs = temp_folder();
    std::string replay = docs + "/shots.txt";
    std::string file = play_level::make_level_file();
    write(replay, "2 shot early.png\n4 shot late.png\n4 shot again.png\n");
    std::string out;
    ASSERT_EQ(run_game("--headless --fixed-clock --frames 8 --size 320x200 --documents " + docs + " --play " + file +
                           " --replay " + replay,
                       &out),
              0);
    for (const char *name : {"/early.png", "/late.png", "/again.png"})
        play_level::expect_level_picture(docs + name, 320, 200);
    write(replay, "2 shot no-such-folder/x.png\n");
    EXPECT_EQ(run_game("--headless --fixed-clock --frames 4 --size 320x200 --documents " + docs + " --play " + file +
                           " --replay " + replay,
                       &out),
              1);
    remove(file.c_str());
}

// Layouts of the 2D layer: one asked by the replay, one of the last frame; both name the screen
// size and hold the drawn elements. A layout that cannot be written fails the run.
TEST(EndToEnd, LayoutsOfAReplayTickAndOfTheLastFrame) {
    std::string docs = temp_folder();
    std::string replay = docs + "/layouts.txt";
    write(replay, "3 layout early.json\n");
    std::string out;
    ASSERT_EQ(run_game("--headless --fixed-clock --frames 6 --size 320x200 --documents " + docs + " --test-screen" +
                           " --replay " + replay + " --layout " + docs + "/last.json",
                       &out),
              0);
    for (const char *name : {"/early.json", "/last.json"}) {
        size_t n = 0;
        uint8_t *data = util_read_file((docs + name).c_str(), &n);
        ASSERT_NE(data, nullptr) << name;
        std::string json((const char *)data, n);
        free(data);
        EXPECT_EQ(json.rfind("{\"screen\":[320,200],", 0), 0u) << json.substr(0, 80);
        // The test screen's one OK button.
        EXPECT_NE(json.find("\"kind\":\"button\""), std::string::npos) << name;
    }
    write(replay, "2 layout no-such-folder/x.json\n");
    EXPECT_EQ(run_game("--headless --fixed-clock --frames 4 --size 320x200 --documents " + docs + " --test-screen" +
                           " --replay " + replay,
                       &out),
              1);
}

TEST(EndToEnd, BadArgumentsAndReplayFilesAreRefused) {
    std::string docs = temp_folder();
    std::string out;
    EXPECT_EQ(run_game("--headless --frames x", &out), 2);
    EXPECT_EQ(run_game("--headless --frames 1 --replay " + docs + "/none.txt", &out), 2);
    std::string replay = docs + "/bad.txt";
    for (const char *line : {"10 0 1 640\n", "10 0 1 nan 5\n", "10 0 1 5 inf\n", "10 0 1 1e999 5\n", "10 0 1 -INF 5\n"}) {
        write(replay, line);
        EXPECT_EQ(run_game("--headless --frames 1 --documents " + docs + " --replay " + replay, &out), 2) << line;
    }
}

// --help lists every option the README gives and ends well, whatever follows it; an unknown
// option still ends with status 2 and points to --help.
TEST(EndToEnd, HelpListsTheOptionsTheReadmeGives) {
    std::string readme = read_file(std::string(BLORVEX_SOURCE_DIR) + "/README.md");
    std::vector<std::string> options;
    for (size_t at = readme.find("`--"); at != std::string::npos; at = readme.find("`--", at + 1)) {
        size_t end = readme.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 3);
        options.push_back(readme.substr(at + 1, end - at - 1));
    }
    ASSERT_GE(options.size(), 12u) << "the README's options";
    for (const char *args : {"--help", "-h", "--headless --help --frames x"}) {
        std::string out;
        EXPECT_EQ(run_game(args, &out), 0) << args;
        for (const std::string &o : options) EXPECT_NE(out.find("  " + o + " "), std::string::npos) << args << ": " << o << "\n" << out;
    }
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex --helpme 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char line[256] = "";
    if (!fgets(line, sizeof line, p)) line[0] = 0;
    EXPECT_NE(pclose(p), 0);
    EXPECT_NE(strstr(line, "unknown option --helpme"), nullptr) << line;
    EXPECT_NE(strstr(line, "--help"), nullptr) << line;
}

// The desktop entry, expanded as an application menu or a link handler expands it: started
// without a link the field code gives no argument at all, and the game must still start.
TEST(EndToEnd, TheDesktopEntryStartsTheGameWithAndWithoutALink) {
    std::string entry = read_file(std::string(BLORVEX_BUILD_DIR) + "/assets/blorvex.desktop");
    size_t at = entry.find("\nExec=");
    ASSERT_NE(at, std::string::npos) << entry;
    std::string exec = entry.substr(at + 6, entry.find('\n', at + 6) - (at + 6));
    std::vector<std::string> words;
    for (size_t i = 0; i < exec.size();) {
        size_t end = exec.find(' ', i);
        if (end == std::string::npos) end = exec.size();
        if (end > i) words.push_back(exec.substr(i, end - i));
        i = end + 1;
    }
    ASSERT_GE(words.size(), 2u) << exec;
    // The entry names the game of the build that laid out the resources (a sanitizer build uses
    // the normal build's).
    std::string assets = BLORVEX_DEFAULT_ASSETS;
    EXPECT_EQ(words[0], assets.substr(0, assets.rfind('/')) + "/blorvex");
    for (const char *link : {"", "blorvex://nothing-here"}) {
        std::string docs = temp_folder();
        // Our own options go right after the program, before what the entry passes.
        std::string command = words[0] + " --headless --fixed-clock --frames 5 --size 320x200 --documents " + docs;
        for (size_t i = 1; i < words.size(); i++) {
            if (words[i] == "%u" || words[i] == "%U") {
                if (*link) command += std::string(" '") + link + "'";
            } else {
                command += " " + words[i];
            }
        }
        int status = system((command + " >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
        // It ran: the progress database was written on the way out.
        EXPECT_TRUE(util_file_exists((docs + "/db").c_str())) << command;
        std::string rm = "rm -rf " + docs;
        EXPECT_EQ(system(rm.c_str()), 0);
    }
}

// The real window on an X server: it opens, draws the played level, and closing it (SIGTERM is
// a close request to SDL) shuts down normally, keeps the last frame and leaves the progress
// database whole.
TEST(EndToEnd, WindowUnderXvfbClosesCleanly) {
    if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run missing";
    std::string docs = temp_folder();
    std::string picture = docs + "/close.png";
    std::string file = play_level::make_level_file();
    // Closes the window once the game has drawn its first frame (its picture written), as a
    // player closes a window that shows; a game that never draws is killed and fails the test.
    write(docs + "/first.txt", "0 shot first.png\n");
    std::string script = docs + "/run.sh";
    std::string body = std::string("#!/bin/sh\n") + BLORVEX_BUILD_DIR + "/blorvex --size 400x300 --documents " +
                       docs + " --play " + file + " --screenshot " + picture + " --replay " + docs +
                       "/first.txt 2>/dev/null &\n" +
                       "pid=$!\n"
                       "for i in $(seq 1 1800); do\n"
                       "  [ -e " + docs + "/first.png ] && break\n"
                       "  kill -0 $pid 2>/dev/null || break\n"
                       "  sleep 0.1\n"
                       "done\n"
                       "[ -e " + docs + "/first.png ] || { kill -KILL $pid; exit 3; }\n"
                       "kill -TERM $pid\n"
                       "wait $pid\n";
    write(script, body.c_str());
    std::string command = "env -u SDL_VIDEODRIVER timeout 300 xvfb-run -a sh " + script + " >/dev/null";
    int status = system(command.c_str());
    remove(file.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    play_level::expect_level_picture(picture, 400, 300);
    // The database is whole after the close (the resign saves it when anything changed; what it
    // saves is checked in the start-up tests).
    size_t n = 0, length = 0;
    uint8_t *packed = util_read_file((docs + "/db").c_str(), &n);
    ASSERT_NE(packed, nullptr);
    uint8_t *text = util_inflate(packed, n, &length, 1u << 26);
    free(packed);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string((const char *)text, length).rfind("{\"v\":", 0), 0u);
    free(text);
    std::string rm = "rm -rf " + docs;
    EXPECT_EQ(system(rm.c_str()), 0);
}

// What the game cannot get at start-up ends it with the reason and status 1, never an abort or a
// crash without a word; where it can go on without (a thread), it does. Limits are set in the
// shell that starts the game.
TEST(EndToEnd, WhatTheGameCannotGetEndsItWithTheReasonOrIsDoneWithout) {
    std::string docs = temp_folder(), resources = temp_folder();
    ASSERT_FALSE(docs.empty() || resources.empty());
    std::string assets = std::string(BLORVEX_BUILD_DIR) + "/assets";
    std::string no_atlas = resources + "/no-atlas", bad_atlas = resources + "/bad-atlas";
    for (const std::string &folder : {no_atlas, bad_atlas}) {
        util_make_dir(folder.c_str());
        std::string link = "for f in " + assets + "/*; do [ \"${f##*/}\" = atlas.png ] || ln -s \"$f\" " + folder + "/; done";
        ASSERT_EQ(system(link.c_str()), 0);
    }
    write(bad_atlas + "/atlas.png", "\x89PNG but not one");
    struct Case {
        const char *name;
        std::string limits, args;
        int status;
        const char *reason;
        bool sanitizers;  // runs in a sanitizer build (whose shadow memory needs the whole address space)
    } cases[] = {
        {"no atlas", "", "--resources " + no_atlas, 1, "atlas.png", true},
        {"damaged atlas", "", "--resources " + bad_atlas, 1, "atlas.png", true},
        {"500 MB of address space", "ulimit -v 500000; ", "", 1, "", false},
        // Every thread's stack larger than the address space allows: no thread can be made.
        {"no threads", "ulimit -v 4000000; ulimit -s 6000000; ", "", 0, "no worker thread", false},
    };
    for (const Case &c : cases) {
#if defined(UTIL_ASAN)
        if (!c.sanitizers) continue;
#endif
        std::string command = "(" + c.limits + "LP_NUM_THREADS=0 exec " + BLORVEX_BUILD_DIR +
                              "/blorvex --headless --fixed-clock --frames 30 --documents " + docs + " " + c.args +
                              ") 2>&1 >/dev/null";
        FILE *p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string err;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) err.append(buffer, n);
        int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status) << "\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << "\n" << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << "\n" << err;
        if (c.status) EXPECT_FALSE(err.empty()) << c.name << ": no reason given";
    }
}
