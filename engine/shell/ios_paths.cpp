#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/shell/ios.h"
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

static const std::string &default_documents() {
    if (documents_folder.empty()) {
        const char *data = getenv("XDG_DATA_HOME");
        const char *home = getenv("HOME");
        if (data && *data) documents_folder = std::string(data) + "/blorvex";
        else documents_folder = std::string(home && *home ? home : "/tmp") + "/.local/share/blorvex";
        make_dirs(documents_folder);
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
