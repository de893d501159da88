#include "online/nickname.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

static bool to_utf16(const std::string &text, std::vector<UChar> *out) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), (int32_t)text.size(), &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return false;
    out->assign(length + 1, 0);
    error = U_ZERO_ERROR;
    u_strFromUTF8(out->data(), length + 1, nullptr, text.data(), (int32_t)text.size(), &error);
    out->resize(length);
    return U_SUCCESS(error);
}

static std::string to_utf8(const UChar *text, int32_t length) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t size = 0;
    u_strToUTF8(nullptr, 0, &size, text, length, &error);
    std::string out(size, '\0');
    error = U_ZERO_ERROR;
    u_strToUTF8(out.data(), size + 1, nullptr, text, length, &error);
    return U_SUCCESS(error) || error == U_STRING_NOT_TERMINATED_WARNING ? out : std::string();
}

// Scripts whose letters pass for each other's.
static int alike_script(UChar32 c) {
    UErrorCode error = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &error);
    if (U_FAILURE(error)) return 0;
    return script == USCRIPT_LATIN ? 1 : script == USCRIPT_GREEK ? 2 : script == USCRIPT_CYRILLIC ? 4 : 0;
}

int nickname_normalize(const std::string &name, std::string *out) {
    std::vector<UChar> text;
    if (!to_utf16(name, &text)) return 0;
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2 *nfkc = unorm2_getNFKCInstance(&error);
    if (U_FAILURE(error)) return 0;
    int32_t length = unorm2_normalize(nfkc, text.data(), (int32_t)text.size(), nullptr, 0, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return 0;
    std::vector<UChar> normal(length + 1);
    error = U_ZERO_ERROR;
    unorm2_normalize(nfkc, text.data(), (int32_t)text.size(), normal.data(), length + 1, &error);
    if (U_FAILURE(error)) return 0;

    // Trimmed of white space, then every character checked.
    int32_t from = 0, to = length;
    while (from < to) {
        UChar32 c;
        int32_t next = from;
        U16_NEXT(normal.data(), next, to, c);
        if (!u_isUWhiteSpace(c)) break;
        from = next;
    }
    while (to > from) {
        UChar32 c;
        int32_t previous = to;
        U16_PREV(normal.data(), from, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        to = previous;
    }
    if (from == to) return 0;
    int scripts = 0;
    bool visible = false;
    for (int32_t i = from; i < to;) {
        UChar32 c;
        U16_NEXT(normal.data(), i, to, c);
        int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
            type == U_SURROGATE || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
            (u_isUWhiteSpace(c) && c != ' '))
            return 0;
        scripts |= alike_script(c);
        // A name reads as something: a letter or digit, not marks or symbols alone. The braille
        // blank is a symbol that shows nothing.
        if (c == 0x2800) return 0;
        visible |= u_isalnum(c) != 0;
    }
    if (scripts & (scripts - 1) || !visible) return 0;
    *out = to_utf8(normal.data() + from, to - from);
    return !out->empty();
}

// The text with its case folded.
static bool fold_case(const std::vector<UChar> &text, std::vector<UChar> *out) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(nullptr, 0, text.data(), (int32_t)text.size(), U_FOLD_CASE_DEFAULT, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return false;
    out->assign(length + 1, 0);
    error = U_ZERO_ERROR;
    u_strFoldCase(out->data(), length + 1, text.data(), (int32_t)text.size(), U_FOLD_CASE_DEFAULT, &error);
    out->resize(length);
    return U_SUCCESS(error);
}

// The confusable skeleton (two texts that read alike have one), without a dot above on a letter
// that has its own dot (an i with a combining dot reads as an i).
static bool skeleton(const USpoofChecker *checker, const std::vector<UChar> &text, std::vector<UChar> *out) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = uspoof_getSkeleton(checker, 0, text.data(), (int32_t)text.size(), nullptr, 0, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return false;
    std::vector<UChar> full(length + 1);
    error = U_ZERO_ERROR;
    uspoof_getSkeleton(checker, 0, text.data(), (int32_t)text.size(), full.data(), length + 1, &error);
    if (U_FAILURE(error)) return false;
    out->clear();
    UChar32 previous = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        int32_t at = i;
        U16_NEXT(full.data(), i, length, c);
        if (c == 0x0307 && u_hasBinaryProperty(previous, UCHAR_SOFT_DOTTED)) continue;
        if (u_getCombiningClass(c) == 0) previous = c;
        out->insert(out->end(), full.data() + at, full.data() + i);
    }
    return true;
}

std::vector<std::string> nickname_keys(const std::string &normalized) {
    std::vector<UChar> text, folded, key, key_folded;
    UErrorCode error = U_ZERO_ERROR;
    USpoofChecker *checker = uspoof_open(&error);
    std::vector<std::string> keys;
    // Its case folded before and after (a skeleton may be a capital: a 0 reads as an O), so that
    // names in another case share the key; and as written too, so that a capital I, which folds
    // to an i, still meets the l it reads as.
    if (U_SUCCESS(error) && to_utf16(normalized, &text) && fold_case(text, &folded) && skeleton(checker, folded, &key) &&
        fold_case(key, &key_folded))
        keys.push_back(to_utf8(key_folded.data(), (int32_t)key_folded.size()));
    if (!keys.empty() && !keys[0].empty() && skeleton(checker, text, &key)) {
        std::string written = to_utf8(key.data(), (int32_t)key.size());
        if (written != keys[0]) keys.push_back(written);
    } else {
        keys.clear();
    }
    uspoof_close(checker);
    return keys;
}

std::string nickname_key(const std::string &normalized) {
    std::vector<UChar> text, folded;
    if (!to_utf16(normalized, &text) || !fold_case(text, &folded)) return std::string();
    return to_utf8(folded.data(), (int32_t)folded.size());
}
