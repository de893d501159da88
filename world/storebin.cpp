#include "world/storebin.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine/shell/ios.h"
#include "engine/util.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"

static int32_t store_words[9];

// Larger than any settings file an older version wrote (36 bytes).
static const off_t STOREBIN_MOST_BYTES = 4096;

static int32_t read_le32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static void write_le32(uint8_t *p, int32_t value) {
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void storebin_write_word(int index, int value) {
    if (index < 0 || index >= 9) return;
    store_words[index] = value;
    uint8_t bytes[36];
    for (int i = 0; i < 9; i++) write_le32(bytes + 4 * i, store_words[i]);
    util_write_file(ios_documents_path("store.bin"), bytes, sizeof bytes);
}

StorebinName *storebin_list_dir(const char *folder, int *count) {
    std::vector<std::string> found;
    if (DIR *dir = opendir(folder)) {
        while (struct dirent *item = readdir(dir)) {
            if (item->d_name[0] == '.' || strlen(item->d_name) > 25) continue;
            found.push_back(item->d_name);
        }
        closedir(dir);
    }
    StorebinName *names = (StorebinName *)calloc(found.size() + 1, sizeof(StorebinName));
    for (size_t i = 0; i < found.size(); i++) snprintf(names[i], sizeof names[i], "%s", found[i].c_str());
    *count = (int)found.size();
    return names;
}

void storebin_import_folder(const char *folder, StorebinName *names, int count) {
    int created = util_ends_with(folder, "created");
    int downloaded = util_ends_with(folder, "downloaded");
    cJSON *parent = created ? db_nodes.gb : db_nodes.gc;
    for (int i = 0; i < count; i++) {
        const char *name = names[i];
        if (strlen(name) != 16 || name[0] == '0') continue;
        std::string path = std::string(folder) + "/" + name;
        cJSON *node = db_get_or_add_object(parent, name);
        if (!created) {
            int t = util_file_mtime(path.c_str());
            db_set_number(node, "vl", t);
            db_set_number(node, "vr", t);
        }
        if (downloaded) db_set_number(node, "o", db_to_int(util_now()));
        // The header is read for its check only: every entry below game_count already belongs to
        // a game added earlier in start-up, so none receives it.
        gamefile_read_summary(path.c_str(), -1);
    }
}

// An old install's settings file: a small regular file of words. Anything else at that name (a
// pipe, a folder, a link, an empty or oversized file, one that cannot be read) is no such file
// and is left where it is. Returns 1 with the first 36 bytes (a shorter file padded with zeros),
// or 0 with why.
static int read_old_settings(const char *path, uint8_t bytes[36], const char **why) {
    struct stat st;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? "it is a link" : util_read_reason(errno);
        return 0;
    }
    int ok = 0;
    if (fstat(fd, &st) != 0) *why = util_read_reason(errno);
    else if (!S_ISREG(st.st_mode)) *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is no regular file";
    else if (st.st_size == 0) *why = "it is empty";
    else if (st.st_size > STOREBIN_MOST_BYTES) *why = "it is too large";
    else {
        size_t want = st.st_size < 36 ? (size_t)st.st_size : 36, got = 0;
        while (got < want) {
            ssize_t n = read(fd, bytes + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += (size_t)n;
        }
        ok = got == want;
        if (!ok) *why = "it could not be read whole";
    }
    close(fd);
    return ok;
}

// Moves the old install's downloaded games, with their pictures, into the cache. Only names the
// game gives them move, and none over a file already in the cache: the rest stays where it is.
static void move_downloads(const char *downloaded, const char *cached) {
    int count = 0;
    StorebinName *names = storebin_list_dir(downloaded, &count);
    for (int i = 0; i < count; i++) {
        char id[17];
        snprintf(id, sizeof id, "%.16s", names[i]);
        if (!library_is_game_id(id) || (names[i][16] && strcmp(names[i] + 16, ".webp"))) continue;
        std::string from = std::string(downloaded) + "/" + names[i], to = std::string(cached) + "/" + names[i];
        struct stat st;
        if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || lstat(to.c_str(), &st) == 0 || errno != ENOENT) continue;
        util_rename_file(from.c_str(), to.c_str());
    }
    free(names);
}

void storebin_import() {
    std::string kept = ios_documents_path("store.bin");
    const char *store_path = kept.c_str();
    struct stat st;
    if (lstat(store_path, &st) != 0 && errno == ENOENT) return;

    uint8_t bytes[36] = {0};
    const char *why = "";
    if (!read_old_settings(store_path, bytes, &why)) {
        // Only the old settings are not carried over: the start goes on without them.
        fprintf(stderr, "blorvex: %s is left as it is and not imported: %s\n", store_path, why);
        return;
    }
    for (int i = 0; i < 9; i++) store_words[i] = read_le32(bytes + 4 * i);

    if (store_words[0] >= 1 && store_words[0] <= 31) {
        int32_t old[9];
        memcpy(old, store_words, sizeof old);
        store_words[0] = 0;
        store_words[1] = 0;
        store_words[2] = old[4];
        store_words[3] = old[1] == 0 ? 1 : 0;
        store_words[4] = old[2] == 0 ? 1 : 0;
        store_words[7] = 0;
        store_words[8] = 0;
    }
    if (store_words[0] == 0) storebin_write_word(0, 118);
    if (store_words[1] == 0) storebin_write_word(1, db_to_int(util_now()));

    if (store_words[1] != 0) db_set_number(progress_db, "fl", store_words[1]);
    if (store_words[2] != 0) db_set_number(progress_db, "nr", store_words[2]);
    if (store_words[3] != 0) db_set_number(progress_db, "om", 0);
    if (store_words[4] != 0) db_set_number(progress_db, "os", 0);
    if (store_words[8] != 0) db_set_number(progress_db, "pt", store_words[8]);
    db_mark_dirty(1);

    // Every game file gets its progress node; no file of these folders is removed, as they hold
    // the games' pictures, the game's own temporaries and whatever the player keeps there.
    for (const char *folder_name : {"created", "downloaded", "cached"}) {
        std::string kept_folder = ios_documents_path(folder_name);
        const char *folder = kept_folder.c_str();
        int count = 0;
        StorebinName *names = storebin_list_dir(folder, &count);
        storebin_import_folder(folder, names, count);
        db_mark_dirty(1);
        free(names);
    }

    std::string downloaded = ios_documents_path("downloaded"), cached = ios_documents_path("cached");
    move_downloads(downloaded.c_str(), cached.c_str());
    util_remove_file(store_path);
}
