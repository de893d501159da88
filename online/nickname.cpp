#include "online/nickname.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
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
    for (int32_t i = from; i < to;) {
        UChar32 c;
        U16_NEXT(normal.data(), i, to, c);
        int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
            type == U_SURROGATE || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
            (u_isUWhiteSpace(c) && c != ' '))
            return 0;
        scripts |= alike_script(c);
    }
    if (scripts & (scripts - 1)) return 0;
    *out = to_utf8(normal.data() + from, to - from);
    return !out->empty();
}

std::string nickname_key(const std::string &normalized) {
    std::vector<UChar> text;
    if (!to_utf16(normalized, &text)) return std::string();
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(nullptr, 0, text.data(), (int32_t)text.size(), U_FOLD_CASE_DEFAULT, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return std::string();
    std::vector<UChar> folded(length + 1);
    error = U_ZERO_ERROR;
    u_strFoldCase(folded.data(), length + 1, text.data(), (int32_t)text.size(), U_FOLD_CASE_DEFAULT, &error);
    if (U_FAILURE(error)) return std::string();
    return to_utf8(folded.data(), length);
}
