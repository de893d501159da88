// Lays out "blorvex.desktop", the desktop entry that registers the blorvex:// link scheme, from
// assets/desktop/blorvex.desktop with the game's path filled in (the program beside the resource
// folder).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/util.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_desktop OUTPUT_ASSETS SOURCE_ASSETS\n");
        return 2;
    }
    std::string source = std::string(argv[2]) + "/desktop/blorvex.desktop";
    std::string target = std::string(argv[1]) + "/blorvex.desktop";
    size_t length = 0;
    uint8_t *data = util_read_file(source.c_str(), &length);
    if (!data) {
        fprintf(stderr, "gen_desktop: cannot read %s\n", source.c_str());
        return 1;
    }
    std::string text((const char *)data, length);
    free(data);
    char folder[PATH_MAX];
    if (!realpath(argv[1], folder)) {
        fprintf(stderr, "gen_desktop: no folder %s\n", argv[1]);
        return 1;
    }
    std::string program = std::string(folder);
    program = program.substr(0, program.find_last_of('/')) + "/blorvex";
    // The desktop entry quotes nothing: a path with blanks or quotes would split the command.
    for (char c : program)
        if (c == ' ' || c == '"' || c == '\'' || c == '\\' || c == '%' || c == '`' || c == '$') {
            fprintf(stderr, "gen_desktop: the program path %s needs quoting; install the entry by hand\n",
                    program.c_str());
            program = "blorvex";
            break;
        }
    size_t at = text.find("@BLORVEX@");
    if (at == std::string::npos) {
        fprintf(stderr, "gen_desktop: %s has no @BLORVEX@\n", source.c_str());
        return 1;
    }
    text.replace(at, 9, program);
    if (!util_write_file(target.c_str(), text.data(), text.size())) {
        fprintf(stderr, "gen_desktop: cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
