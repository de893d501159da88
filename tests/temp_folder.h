// Temporary folders of the tests: each made under $TMPDIR (or /tmp) with a name of its own, and
// removed with everything in it when its owner is done. Only a folder this process made is ever
// removed; where none can be made the test fails rather than use another folder.
#pragma once
#include <gtest/gtest.h>
#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline int temp_folder_remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

// A fresh folder named blorvex-NAME-XXXXXX, or "" with a failure reported.
inline std::string temp_folder_make(const char *name) {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/blorvex-" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "cannot make a temporary folder " << pattern << ": " << strerror(errno);
        return "";
    }
    return buffer.data();
}

// Removes a folder temp_folder_make made, without following links out of it.
inline void temp_folder_remove(const std::string &path) {
    if (!path.empty()) nftw(path.c_str(), temp_folder_remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

class TempFolder {
  public:
    std::string path;  // "" where none could be made
    explicit TempFolder(const char *name) : path(temp_folder_make(name)), owner(getpid()) {}
    ~TempFolder() {
        // A child forked by the test leaves its parent's folder alone.
        if (getpid() == owner) temp_folder_remove(path);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

  private:
    pid_t owner;
};

// Folders removed when the test program exits: where a test hands its folder on as a path.
struct TempFolderAtExit {
    std::string name;
    TempFolder *folder;
};
inline std::vector<TempFolderAtExit> &temp_folders_at_exit() {
    static std::vector<TempFolderAtExit> *folders;
    if (!folders) {
        folders = new std::vector<TempFolderAtExit>;
        atexit([] {
            for (TempFolderAtExit &f : *folders) delete f.folder;
            folders->clear();
        });
    }
    return *folders;
}

// A fresh folder of its own, removed when the program exits.
inline std::string temp_folder_until_exit(const char *name) {
    temp_folders_at_exit().push_back({"", new TempFolder(name)});
    return temp_folders_at_exit().back().folder->path;
}

// One folder for the whole test program (a fixture's documents shared by its tests).
inline const std::string &temp_folder_for_program(const char *name) {
    for (const TempFolderAtExit &f : temp_folders_at_exit())
        if (f.name == name) return f.folder->path;
    temp_folders_at_exit().push_back({name, new TempFolder(name)});
    return temp_folders_at_exit().back().folder->path;
}

inline int temp_folder_remove_inside(const char *path, const struct stat *, int, struct FTW *at) {
    if (at->level > 0) remove(path);
    return 0;
}

// The program's folder emptied for the test starting: what an earlier test saved there (its
// database above all) is not this one's, whichever test ran before.
inline const std::string &temp_folder_fresh_for_program(const char *name) {
    const std::string &path = temp_folder_for_program(name);
    if (!path.empty()) nftw(path.c_str(), temp_folder_remove_inside, 16, FTW_DEPTH | FTW_PHYS);
    return path;
}
