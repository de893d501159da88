// What a folder holds, read back whole, for tests that check nothing in it was lost or changed.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

// Every file below the folder (links not followed) with its bytes, or what else holds the name:
// "(folder)", "(link)", "(pipe)", "(other)". Names are relative to the folder, "sub/name" below.
inline std::map<std::string, std::string> files_below(const std::string &folder, const std::string &prefix = "") {
    std::map<std::string, std::string> found;
    DIR *dir = opendir(folder.c_str());
    while (struct dirent *e = dir ? readdir(dir) : nullptr) {
        std::string name = e->d_name, path = folder + "/" + name;
        struct stat st;
        if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            found[prefix + name] = "(folder)";
            for (auto &inside : files_below(path, prefix + name + "/")) found.insert(inside);
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            found[prefix + name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            found[prefix + name] = S_ISLNK(st.st_mode) ? "(link)" : S_ISFIFO(st.st_mode) ? "(pipe)" : "(other)";
        }
    }
    if (dir) closedir(dir);
    return found;
}
