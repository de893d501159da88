/*
 * Loads a list of rude words from the app bundle at reset, then judges nicknames against it.
 * namefilter_is_acceptable lowercases the name and builds every reading of it in the static
 * readings table: look-alike digits and signs become letters, and each '1' or 'l' splits every
 * reading into an 'l' copy and an 'i' copy. The name is refused when any reading holds any listed
 * word as a substring. The table is rewritten on every call, so two calls must not run at once.
 */
#include "engine/namefilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/shell/ios.h"
#include "engine/util.h"

static std::vector<std::string> words;  // searched in list order

// Room for up to sixteen readings of at most NAMEFILTER_NAME_MAX letters plus the terminator.
// reading_length keeps each reading's length so append never has to scan for the end.
static char readings[NAMEFILTER_READINGS][NAMEFILTER_NAME_MAX + 1];
static int reading_length[NAMEFILTER_READINGS];
static int reading_count;

// One entry a line; '#' starts a comment line; blank lines are skipped.
static void load_words(const char *path) {
    words.clear();
    size_t length = 0;
    // The scan below stops at `length`, not at a terminator, and memchr is bounded the same way.
    char *text = (char *)util_read_file(path, &length);
    if (!text) {
        fprintf(stderr, "Name filter: no word list at %s\n", path);
        return;
    }
    for (char *line = text; line < text + length;) {
        char *end = (char *)memchr(line, '\n', (size_t)(text + length - line));
        if (!end) end = text + length;
        std::string word(line, (size_t)(end - line));
        // A list saved with CRLF endings still matches: "word\r" is stored as "word". Readings
        // come from the lowercased name, so only lowercase entries can ever match.
        if (!word.empty() && word.back() == '\r') word.pop_back();
        if (!word.empty() && word[0] != '#') words.push_back(word);
        // When the last line has no newline, end is text + length and this step leaves the buffer,
        // which ends the loop.
        line = end + 1;
    }
    free(text);
}

void namefilter_reset() {
    reading_count = 0;
    load_words(ios_bundle_path("namefilter.txt"));
}

int namefilter_word_count() { return (int)words.size(); }

const char *namefilter_word(int index) {
    return index >= 0 && index < (int)words.size() ? words[(size_t)index].c_str() : nullptr;
}

// Maps a digit or sign to the letter it resembles. '1' is not listed here because it has two
// readings, which the caller handles.
static char look_alike(char c) {
    switch (c) {
    case '0': return 'o';
    case '3': return 'e';
    case '4': return 'a';
    case '5': return 's';
    case '6': case '9': return 'g';
    case '7': case '+': return 't';
    case '8': return 'b';
    default: return c;
    }
}

static void append(int reading, char c) {
    readings[reading][reading_length[reading]++] = c;
    readings[reading][reading_length[reading]] = 0;
}

int namefilter_is_acceptable(const char *name) {
    size_t n = strlen(name);
    // Longer names are refused outright, which also keeps lower and every reading inside their
    // fixed buffers.
    if (n > NAMEFILTER_NAME_MAX) return 0;
    char lower[NAMEFILTER_NAME_MAX + 1];
    memcpy(lower, name, n + 1);
    util_lowercase(lower);

    // One empty reading to start; each character is then appended to every live reading.
    reading_count = 1;
    reading_length[0] = 0;
    readings[0][0] = 0;
    for (size_t i = 0; i < n; i++) {
        char c = lower[i];
        if (c == '1' || c == 'l') {
            // Each '1' or 'l' doubles the readings: past four of them the name is refused.
            if (reading_count > NAMEFILTER_READINGS / 2) return 0;
            // The copy goes to the upper half, the original takes 'l' and the copy 'i'. For "l1"
            // the readings become "l", "i", then "ll", "il", "li", "ii".
            for (int r = 0; r < reading_count; r++) {
                memcpy(readings[reading_count + r], readings[r], sizeof readings[r]);
                reading_length[reading_count + r] = reading_length[r];
                append(r, 'l');
                append(reading_count + r, 'i');
            }
            reading_count *= 2;
        } else {
            for (int r = 0; r < reading_count; r++) append(r, look_alike(c));
        }
    }
    // Without its list the filter cannot tell a rude name from a fine one: it refuses them all.
    if (words.empty()) return 0;
    // For "h3ll0" the readings are "hello", "heilo", "helio" and "heiio", and each one is checked
    // against every word.
    for (int r = 0; r < reading_count; r++)
        for (const std::string &word : words)
            if (strstr(readings[r], word.c_str())) return 0;
    return 1;
}
