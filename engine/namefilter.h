// Name filter: a nickname is refused when any reading of it, with digits and look-alike
// characters read as letters, holds a listed word. The list is read from the resources at start;
// without it (missing or empty) every name is refused.
#pragma once

enum { NAMEFILTER_NAME_MAX = 16, NAMEFILTER_READINGS = 16 };

void namefilter_reset();  // start-up: reads the word list, no readings
int namefilter_is_acceptable(const char *name);  // 1 may be used, 0 refused
int namefilter_word_count();
const char *namefilter_word(int index);  // in list order; null out of range
