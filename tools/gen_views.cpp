// Lays out the HTML screens "views/": every file of assets/views/ as it stands, and the game's
// letter font beside them so the pages read like the rest of the game. Refuses to run when one
// of the pages the game opens is missing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/util.h"

static const char *const pages[] = {
    "block_settings.html", "game_moderation.html", "sign_in.html",   "create_user.html",
    "confirm_deletion.html", "messagebox.html",    "show_hint.html",
};

static bool copy(const std::string &from, const std::string &to) {
    if (util_copy_file(from.c_str(), to.c_str())) return true;
    fprintf(stderr, "gen_views: cannot copy %s to %s\n", from.c_str(), to.c_str());
    return false;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_views OUTPUT_ASSETS SOURCE_ASSETS\n");
        return 2;
    }
    std::string source = std::string(argv[2]) + "/views";
    std::string target = std::string(argv[1]) + "/views";
    for (const char *page : pages) {
        if (!util_file_exists((source + "/" + page).c_str())) {
            fprintf(stderr, "gen_views: %s/%s is missing\n", source.c_str(), page);
            return 1;
        }
    }
    DIR *dir = opendir(source.c_str());
    if (!dir) {
        fprintf(stderr, "gen_views: cannot read %s\n", source.c_str());
        return 1;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    mkdir(target.c_str(), 0777);
    for (const std::string &name : names)
        if (!copy(source + "/" + name, target + "/" + name)) return 1;
    std::string font = "DejaVuSansCondensed-Bold.ttf";
    if (!copy(std::string(argv[2]) + "/atlas/" + font, target + "/" + font)) return 1;
    return 0;
}
