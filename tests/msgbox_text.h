// The message box's text with its wrapping undone: where the box breaks a line depends on the
// font and screen size that earlier tests in the same process left behind.
#pragma once
#include <string>

#include "engine/msgbox.h"

// A break took the place of a space, or cut a word too long for a line (a path): given the text
// expected, each break is read the way that text has it there, a space or nothing.
inline std::string msgbox_unwrapped(const std::string &expected = "") {
    std::string text;
    for (const char *c = msgbox_text; *c; c++) {
        if (*c == '\n' && !expected.empty() && (text.size() >= expected.size() || expected[text.size()] != ' '))
            continue;
        text += *c == '\n' ? ' ' : *c;
    }
    return text;
}
