// Lays out the name filter's word list "namefilter.txt" from assets/names/: checks that every
// entry is plain lower-case text of 3 to 14 bytes and listed once, then copies the list.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/util.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_names OUTPUT_ASSETS SOURCE_ASSETS\n");
        return 2;
    }
    std::string source = std::string(argv[2]) + "/names/namefilter.txt";
    std::string target = std::string(argv[1]) + "/namefilter.txt";
    size_t length = 0;
    char *text = (char *)util_read_file(source.c_str(), &length);
    if (!text) {
        fprintf(stderr, "gen_names: cannot read %s\n", source.c_str());
        return 1;
    }
    std::set<std::string> seen;
    int line_number = 0;
    bool ok = true;
    // Lines are split on '\n' by hand; a last line without a newline is still read, and a '\r'
    // from CRLF stays in the word and fails the character check.
    for (char *line = text; line < text + length;) {
        char *end = line;
        while (end < text + length && *end != '\n') end++;
        std::string word(line, (size_t)(end - line));
        // At the final line this points one past the end of the text, which the loop condition
        // stops at before any read.
        line = end + 1;
        line_number++;
        if (word.empty() || word[0] == '#') continue;
        // Digits and inner spaces are allowed, but an entry may not start or end with a space.
        bool plain = word.size() >= 3 && word.size() <= 14 && word.front() != ' ' && word.back() != ' ';
        for (char c : word)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')) plain = false;
        // A bad entry and a repeated one get the same message; checking continues so every bad
        // line is reported.
        if (!plain || !seen.insert(word).second) {
            fprintf(stderr, "%s:%d: \"%s\" is not a new lower-case entry of 3 to 14 bytes\n",
                    source.c_str(), line_number, word.c_str());
            ok = false;
        }
    }
    free(text);
    if (!ok) return 1;
    // The source file is copied byte for byte, comments and blank lines included, rather than only
    // the checked entries.
    if (!util_copy_file(source.c_str(), target.c_str())) {
        fprintf(stderr, "gen_names: cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
