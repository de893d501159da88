// The message box's text read on one line. The box breaks a copy of it into lines (where depends on
// the font and screen size earlier tests in the same process left behind); a break in the text
// itself is read as the expected text has it there.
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
