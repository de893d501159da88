// One-time import of the settings file "store.bin" of older installations, and the move of
// their downloaded games into the cache.
#pragma once

typedef char StorebinName[26];

void storebin_import();
void storebin_write_word(int index, int value);
// Names of the folder's entries (not those beginning with '.'; names longer than 25 characters
// are left out). The caller frees the array.
StorebinName *storebin_list_dir(const char *folder, int *count);
void storebin_import_folder(const char *folder, StorebinName *names, int count);
