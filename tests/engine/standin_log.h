// Helpers over the stand-in call log for order tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/standin.h"

inline std::vector<std::string> standin_names() {
    std::vector<std::string> names;
    for (int i = 0; i < standin_log_count(); i++) {
        if (const StandinCall *call = standin_log_entry(i)) names.push_back(call->name);
    }
    return names;
}

inline int standin_first(const std::vector<std::string> &names, const std::string &name, int from = 0) {
    for (int i = from; i < (int)names.size(); i++) {
        if (names[i] == name) return i;
    }
    return -1;
}

inline int standin_calls(const std::vector<std::string> &names, const std::string &name) {
    int n = 0;
    for (const std::string &s : names) n += s == name;
    return n;
}

// The calls that still go to stand-ins happen in the expected order. Modules that have replaced
// their stand-in no longer show in the log and are skipped.
inline void expect_in_order(const std::vector<std::string> &names, const std::vector<std::string> &expected) {
    int last = -1;
    std::string last_name = "(start)";
    for (const std::string &name : expected) {
        int at = standin_first(names, name);
        if (at < 0) continue;
        EXPECT_GT(at, last) << name << " was called before " << last_name;
        last = at;
        last_name = name;
    }
}
