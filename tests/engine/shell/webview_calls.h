// What messages of the HTML screens caused, read from the stand-in log, for the bridge tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "engine/standin.h"

// The calls a message caused, as "name argument…": numbers for most, the text for the ones
// that carry one. Sounds show as "sound N".
inline std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (int i = 0; i < standin_log_count(); i++) {
        const StandinCall *c = standin_log_entry(i);
        std::string name = c->name;
        char line[160];
        if (name == "audio_play") {
            snprintf(line, sizeof line, "sound %g", c->args[0]);
        } else if (c->text[0] || name == "firebase_sign_in_email" || name == "firebase_create_account" ||
                   name == "firebase_delete_current_user" || name == "firebase_send_password_reset" ||
                   name == "moderation_read_form") {
            snprintf(line, sizeof line, "%s %s", c->name, c->text);
        } else if (name == "menu_select_level") {
            snprintf(line, sizeof line, "%s %g %g %g", c->name, c->args[0], c->args[1], c->args[2]);
        } else if (name.find("_length") != std::string::npos || name == "editor_set_collider" ||
                   name == "editor_set_block_kind") {
            snprintf(line, sizeof line, "%s %g", c->name, c->args[0]);
        } else {
            snprintf(line, sizeof line, "%s", c->name);
        }
        out.push_back(line);
    }
    return out;
}

inline std::string joined(const std::vector<std::string> &list) {
    std::string s;
    for (const std::string &item : list) s += "[" + item + "]";
    return s;
}

