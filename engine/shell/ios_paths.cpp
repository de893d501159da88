#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/util.h"

static std::string bundle_folder;
static std::string documents_folder;

static void make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    }
}

void ios_set_bundle_folder(const char *folder) { bundle_folder = folder; }

void ios_set_documents_folder(const char *folder) {
    documents_folder = folder;
    make_dirs(documents_folder);
}

std::string shell_default_documents(std::string *error) {
    // A relative value would name a folder under wherever the game happens to be started.
    const char *data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/blorvex";
    const char *home = getenv("HOME");
    if (!home || home[0] != '/') {
        // Without HOME the account's own home: never a folder that other users share.
        struct passwd *account = getpwuid(getuid());
        home = account && account->pw_dir && account->pw_dir[0] == '/' ? account->pw_dir : nullptr;
    }
    if (home) return std::string(home) + "/.local/share/blorvex";
    if (error)
        *error = "Your home folder is not known: HOME is not set and the account has no home folder. Start Blorvex "
                 "with --documents FOLDER to say where your progress and games are kept.";
    return "";
}

// The folder as an absolute path, as SQLite and the rest of the game measure it.
static std::string absolute(const std::string &folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return std::string(PATH_MAX, '.');
    return std::string(here) + "/" + folder;
}

bool shell_choose_documents(const char *given, std::string *error) {
    std::string folder = given && *given ? given : shell_default_documents(error);
    if (folder.empty()) return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Measured before anything is made, and again once links are followed to where it lies.
    size_t length = absolute(folder).size();
    if (length <= SHELL_DOCUMENTS_MAX) {
        make_dirs(folder);
        char real[PATH_MAX];
        if (realpath(folder.c_str(), real)) length = std::max(length, strlen(real));
        else if (errno == ENAMETOOLONG) length = PATH_MAX;
    }
    if (length > SHELL_DOCUMENTS_MAX) {
        if (error)
            *error = "The documents folder's path is too long (" + std::to_string(length) + " characters, at most " +
                     std::to_string(SHELL_DOCUMENTS_MAX) + "): " + folder +
                     ". Start Blorvex with --documents FOLDER on a shorter path.";
        return false;
    }
    documents_folder = folder;
    return true;
}

static const std::string &default_documents() {
    if (documents_folder.empty()) {
        std::string error;
        if (!shell_choose_documents(nullptr, &error)) {
            // The shell refuses such a start before anything asks; nothing is written elsewhere.
            fprintf(stderr, "blorvex: %s\n", error.c_str());
            abort();
        }
    }
    return documents_folder;
}

const char *ios_bundle_path(const char *name) {
    if (bundle_folder.empty()) bundle_folder = BLORVEX_DEFAULT_ASSETS;
    return util_format("%s/%s", bundle_folder.c_str(), name);
}

const char *ios_documents_path(const char *name) {
    return util_format("%s/%s", default_documents().c_str(), name);
}
