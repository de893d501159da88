// Writes the menu's fixed texts as C++ tables: the words that name a new game (from
// assets/menu/title_words.txt) and the credits of the You tab's card (assets/menu/credits.txt).
// The tables have fixed sizes, so a list with a line too many or too few stops the build.
//   usage: gen_menu_text SOURCE_ASSETS OUTPUT.cpp
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each list must hold exactly this many entries, not merely at most this many.
const int TITLE_WORDS = 164, CREDITS = 37;
// A new game's title is two words and a space in 16 bytes.
const size_t LONGEST_WORD = 15, LONGEST_CREDIT = 47;

// number is the 1-based line in the file, which counts skipped blank and comment lines, so error
// messages point at the real line.
struct Line {
    int number;
    std::string text;
};

// Appends every line that is not blank and does not start with '#', after dropping a trailing '\r'
// so CRLF files read the same; returns false only when the file cannot be opened.
bool read_lines(const std::string &path, std::vector<Line> *out) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "gen_menu_text: cannot read %s\n", path.c_str());
        return false;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); number++) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        out->push_back({number, text});
    }
    return true;
}

// Always returns false, so callers can write ok = bad(...) to report and fail in one step.
bool bad(const std::string &path, int number, const std::string &why) {
    fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, why.c_str());
    return false;
}

// Escapes only '"' and '\\', which is enough for a C string literal here because getline never
// leaves a newline in a line.
std::string quoted(const std::string &s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

bool title_words(const std::string &path, std::string *code) {
    std::vector<Line> lines;
    if (!read_lines(path, &lines)) return false;
    bool ok = true;
    std::set<std::string> seen;
    for (const Line &l : lines) {
        // The duplicate test compares exact bytes, so "Sun" and "sun" both pass as different
        // words.
        bool letters = !l.text.empty() && l.text.size() <= LONGEST_WORD;
        for (char c : l.text)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) letters = false;
        if (!letters) ok = bad(path, l.number, "\"" + l.text + "\" is not one word of 1 to 15 letters");
        else if (!seen.insert(l.text).second) ok = bad(path, l.number, "\"" + l.text + "\" is listed twice");
    }
    // The count is checked after the per-line checks so one run reports every bad line as well as
    // a wrong total.
    if ((int)lines.size() != TITLE_WORDS) {
        fprintf(stderr, "%s: %zu words, the menu takes %d\n", path.c_str(), lines.size(), TITLE_WORDS);
        ok = false;
    }
    *code += "const char *const menu_title_words[" + std::to_string(TITLE_WORDS) + "] = {\n";
    for (const Line &l : lines) *code += "    " + quoted(l.text) + ",\n";
    *code += "};\nconst int menu_title_word_count = " + std::to_string(TITLE_WORDS) + ";\n\n";
    return ok;
}

bool credits(const std::string &path, std::string *code) {
    std::vector<Line> lines;
    if (!read_lines(path, &lines)) return false;
    bool ok = true;
    *code += "const MenuCredit menu_credits[" + std::to_string(CREDITS) + "] = {\n";
    for (const Line &l : lines) {
        // A line such as "1.5 Art and models" is read as gap 1.5 and text "Art and models".
        std::istringstream in(l.text);
        double gap = 0;
        std::string text;
        in >> gap;
        // Leading blanks after the number are skipped so the text starts at its first visible
        // byte.
        if (in) std::getline(in >> std::ws, text);
        if (!in || gap <= 0 || gap > 20 || text.empty() || text.size() > LONGEST_CREDIT) {
            ok = bad(path, l.number, "expected a gap of lines (above 0, at most 20) and a text of at most 47 bytes");
            continue;
        }
        char number[32];
        // The gap is printed with two decimals as a float literal: 1.5 becomes "1.50f" and 0.333
        // becomes "0.33f".
        snprintf(number, sizeof number, "%.2ff", gap);
        *code += "    {" + quoted(text) + ", 1, " + number + "},\n";
    }
    *code += "};\n";
    // Rejected lines still count here, since lines holds every non-comment line.
    if ((int)lines.size() != CREDITS) {
        fprintf(stderr, "%s: %zu credit lines, the card takes %d\n", path.c_str(), lines.size(), CREDITS);
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_menu_text SOURCE_ASSETS OUTPUT.cpp\n");
        return 2;
    }
    std::string source = argv[1];
    std::string code = "// Made by tools/gen_menu_text from assets/menu/: edit those lists, not this file.\n"
                       "#include \"menus/menu.h\"\n\n";
    bool ok = title_words(source + "/menu/title_words.txt", &code);
    // credits() is called before "&& ok", so it still runs and reports its errors when the title
    // words have already failed.
    ok = credits(source + "/menu/credits.txt", &code) && ok;
    // Nothing is written unless both lists pass, so a failed build leaves any earlier output file
    // as it was.
    if (!ok) return 1;
    std::ofstream out(argv[2]);
    out << code;
    out.close();
    // Checking the stream after close() catches both a file that could not be opened and a write
    // or flush that failed.
    if (!out) {
        fprintf(stderr, "gen_menu_text: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
