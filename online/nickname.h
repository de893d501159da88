// What a nickname is to the server: one form for names that read alike, so that no two players
// hold names a reader cannot tell apart.
#pragma once
#include <string>
#include <vector>

// The name as kept and shown: Unicode NFKC (full-width letters become plain ones), without white
// space at either end. 0 when nothing readable is left, when it holds a control, format or other
// invisible character, white space other than a plain space, no letter or digit (marks or a
// braille blank alone), or letters of two of the Latin, Greek and Cyrillic scripts (a Cyrillic
// 'е' in a Latin name).
int nickname_normalize(const std::string &name, std::string *out);
// The keys of a kept name under names/, its own first: names that differ only in case, or read
// alike (a Cyrillic "Рере" and "Pepe", a capital I and an l, "rn" and "m"), share one. Empty when
// the name has none.
std::vector<std::string> nickname_keys(const std::string &normalized);
// The key names were held under before: the name with its case folded.
std::string nickname_key(const std::string &normalized);
