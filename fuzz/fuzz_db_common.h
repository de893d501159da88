// Shared set-up of the database fuzz targets: a private documents folder and the input turned
// into a database file. The first byte picks the form: 'J' the rest is JSON text that is
// compressed the way the game writes it; anything else, the rest is the file's raw bytes.
#pragma once
#include <cstdint>
#include <dirent.h>
#include <ftw.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/shell/ios.h"
#include "engine/util.h"

static std::string &fuzz_folder() {
    static std::string folder;
    return folder;
}

static int fuzz_remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

static void fuzz_cleanup() {
    if (!fuzz_folder().empty()) nftw(fuzz_folder().c_str(), fuzz_remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

static std::string fuzz_documents() {
    std::string &folder = fuzz_folder();
    if (folder.empty()) {
        char pattern[64];
        snprintf(pattern, sizeof pattern, "%s/blorvex-fuzz-XXXXXX",
                 access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (!mkdtemp(pattern)) abort();
        folder = pattern;
        atexit(fuzz_cleanup);
        ios_set_documents_folder(folder.c_str());
    }
    return folder;
}

static void fuzz_write_input(const std::string &path, const uint8_t *data, size_t size) {
    if (size > 0 && data[0] == 'J') {
        size_t packed_length = 0;
        uint8_t *packed = util_deflate(data + 1, size - 1, 1, &packed_length);
        if (!packed) abort();
        util_write_file(path.c_str(), packed, packed_length);
        free(packed);
    } else {
        util_write_file(path.c_str(), size ? data + 1 : data, size ? size - 1 : 0);
    }
}

// Every file of the last run, rescue copies ("db.err", "db.err2", ...) included.
static void fuzz_remove_copies(const std::string &folder) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *item = readdir(dir))
            if (item->d_name[0] != '.') util_remove_file((folder + "/" + item->d_name).c_str());
        closedir(dir);
    }
}
