// Faults the layout check finds on screens not mended yet, one line per fault a player sees
// now: the screen's name, a piece of the element's report and a piece of the rule. A check line
// they all match is expected; a line here that its screen no longer shows fails as well, so
// each goes as soon as its screen is mended.
#pragma once
#include <cstring>
#include <string>
#include <vector>

namespace journey {

struct KnownLayoutFault {
    const char *screen;   // as the layout check names it: "<journey> <screen> <W>x<H>", or "*" for any
    const char *element;  // e.g. "text 'Your Progress'"
    const char *rule;     // "cut by the screen edge", "partly covered", "overlaps", "contrast"
};

// A vector, so that the list may be empty.
inline const std::vector<KnownLayoutFault> KNOWN_LAYOUT_FAULTS = {
#include "layout_faults.inc"
};

// The check's lines that no fault known on every screen ("*") matches: a known fault of the
// menu's own is not the fault of the path that passes it.
inline std::vector<std::string> unknown_anywhere(const std::vector<std::string> &faults) {
    std::vector<std::string> unknown;
    for (const std::string &f : faults) {
        bool known = false;
        for (const KnownLayoutFault &k : KNOWN_LAYOUT_FAULTS)
            known = known || (!strcmp(k.screen, "*") && f.find(k.element) != std::string::npos &&
                              f.find(k.rule) != std::string::npos);
        if (!known) unknown.push_back(f);
    }
    return unknown;
}

// The check's lines of the screen (named as the dump names it) that no fault known on that screen
// or on every screen matches.
inline std::vector<std::string> unknown_on(const std::string &screen, const std::vector<std::string> &faults) {
    std::vector<std::string> unknown;
    for (const std::string &f : faults) {
        bool known = false;
        for (const KnownLayoutFault &k : KNOWN_LAYOUT_FAULTS)
            known = known || ((!strcmp(k.screen, "*") || f.rfind(std::string(k.screen) + ": ", 0) == 0) &&
                              f.find(k.element) != std::string::npos && f.find(k.rule) != std::string::npos);
        if (!known) unknown.push_back(f);
    }
    return unknown;
}

}  // namespace journey
