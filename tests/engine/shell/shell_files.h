// Small file helpers of the shell tests: whole-file text and a link opener that records what
// it was asked to open.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/shell/shell.h"
#include "engine/util.h"

inline std::string read_text(const std::string &path) {
    size_t length = 0;
    uint8_t *data = util_read_file(path.c_str(), &length);
    std::string text = data ? std::string((const char *)data, length) : "";
    free(data);
    return text;
}

// Installs an opener that writes each argument as "[argument]" on a line of folder/opened.txt
// (a split or merged argument shows) and returns that file's path.
inline std::string install_recording_opener(const std::string &folder) {
    std::string log = folder + "/opened.txt";
    std::string script = folder + "/opener.sh";
    std::string body = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log + "'; done\n";
    util_write_file(script.c_str(), body.c_str(), body.size());
    chmod(script.c_str(), 0755);
    shell_set_url_opener(script.c_str());
    return log;
}

// The opener runs in processes of its own: waits (a minute or more on a busy machine) for the
// lines to arrive, then a little longer so that one too many would show.
inline std::string wait_for_lines(const std::string &path, int lines) {
    std::string text;
    for (int i = 0; i < 3000 && std::count(text.begin(), text.end(), '\n') < lines; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = read_text(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return read_text(path);
}

// The lines of a text in sorted order: openers finish in any order.
inline std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    return lines;
}
