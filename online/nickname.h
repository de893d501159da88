// What a nickname is to the server: one form for names that read alike, so that no two players
// hold names a reader cannot tell apart.
#pragma once
#include <string>

// The name as kept and shown: Unicode NFKC (full-width letters become plain ones), without white
// space at either end. 0 when nothing readable is left, when it holds a control, format or other
// invisible character, white space other than a plain space, or letters of two of the Latin,
// Greek and Cyrillic scripts (a Cyrillic 'е' in a Latin name).
int nickname_normalize(const std::string &name, std::string *out);
// The key of a kept name under names/: its case folded, so names that differ only in case are
// one. ASCII names keep the key they always had (lower case).
std::string nickname_key(const std::string &normalized);
