// The message box's text with its wrapping undone: where the box breaks a line depends on the
// font and screen size that earlier tests in the same process left behind.
#pragma once
#include <string>

#include "engine/msgbox.h"

inline std::string msgbox_unwrapped() {
    std::string text = msgbox_text;
    for (char &c : text)
        if (c == '\n') c = ' ';
    return text;
}
