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

// Why a path cannot be the documents folder, for the player, found before anything is made for
// it; "" when it can. Its length is the longer of the path made absolute (as SQLite makes it,
// from the working folder) and the path with its links followed.
static std::string documents_refusal(const std::string &folder) {
    // A name longer than file systems take would be refused by the first folder made for it.
    for (size_t at = 0; at < folder.size();) {
        size_t end = std::min(folder.find('/', at), folder.size());
        if (end - at > NAME_MAX)
            return "A name in the documents folder's path is too long (" + std::to_string(end - at) + " characters, at most " +
                   std::to_string(NAME_MAX) + "): " + folder + ". Start Blorvex with --documents FOLDER on shorter names.";
        at = end + 1;
    }
    std::string absolute = folder;
    if (folder[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here))
            return std::string("The folder Blorvex was started in ") +
                   (errno == ENOENT ? "was removed" : util_format("cannot be found (%s)", util_read_reason(errno))) +
                   ", so the relative documents folder " + folder + " leads nowhere. Start Blorvex with --documents "
                   "FOLDER on an absolute path.";
        absolute = std::string(here) + "/" + folder;
    }
    // Links followed as far as the path is there; what is still to be made goes below that.
    std::string there = absolute, below;
    char real[PATH_MAX];
    bool beyond = false;  // links lead past the longest path the system takes
    while (!realpath(there.c_str(), real)) {
        size_t slash = there.rfind('/');
        real[0] = 0;
        // Longer than the system takes, or nothing else to measure: the length as given stands.
        if (errno == ENAMETOOLONG) beyond = absolute.size() < PATH_MAX;
        if (errno != ENOENT || slash == std::string::npos || slash == 0) break;
        below = there.substr(slash) + below;
        there.resize(slash);
    }
    size_t length = std::max(absolute.size(), real[0] ? strlen(real) + below.size() : 0);
    if (length <= SHELL_DOCUMENTS_MAX && !beyond) return "";
    return "The documents folder's path is too long (" +
           (beyond ? "over " + std::to_string(PATH_MAX - 1) : std::to_string(length)) + " characters, at most " +
           std::to_string(SHELL_DOCUMENTS_MAX) + "): " + folder + ". Start Blorvex with --documents FOLDER on a shorter path.";
}

bool shell_choose_documents(const char *given, std::string *error) {
    std::string folder = given && *given ? given : shell_default_documents(error);
    if (folder.empty()) return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string refused = documents_refusal(folder);
    if (!refused.empty()) {
        if (error) *error = refused;
        return false;
    }
    make_dirs(folder);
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
