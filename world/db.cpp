#include "world/db.h"

#include <algorithm>
#include <cjson/cJSON.h>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "online/firebase.h"
#include "world/library.h"

cJSON *progress_db;
uint8_t db_dirty;
DbLoadFlags db_load_flags;
DbNodes db_nodes;

// Real databases reach tens of megabytes (tens of thousands of games with saved variables); the
// cap sits far beyond that and only stops a hostile stream from exhausting memory.
static const size_t DB_MAX_INFLATED = (size_t)512 << 20;
// A stream never much larger than what it inflates to.
static const size_t DB_MAX_FILE = DB_MAX_INFLATED + (DB_MAX_INFLATED >> 8);
// Damaged main files are kept as "db.err", "db.err2", "db.err3" ... up to this many copies.
static const int DB_MAX_RESCUE_COPIES = 100;

// path_tmp: the temporary copy the start found, or the one the save wrote.
static char path_main[1024], path_bak[1024], path_lod[1024], path_tmp[1040], path_err[1024];
// Set while the main file on disk is a damaged file of which no copy could be kept: no save
// may move it away until a rescue copy of it exists.
static uint8_t main_unrescued;
// Set when a copy could not be read though it may be whole: the start stops (the shell reads
// db_load_flags.failed) and no save may write over any copy meanwhile.
static uint8_t saves_blocked;
// What the last save that failed met (error 0 once one succeeds), and the tick of its next quiet try.
static UtilFailure save_failure;
static int retry_tick;
// Set while a save is tried again: a failure already told is not told again.
static uint8_t retrying;
// Stars and crowns as the files last held them, and whether this run saved yet: what a close that
// cannot save loses.
static double saved_stars, saved_crowns;
static uint8_t saved_this_run;
// What a close could not save, in the player's words, until the process ends, and whether the
// note holds them for the next start.
static std::string unsaved_word;
static uint8_t unsaved_noted;
// What a close could not save, told at the next start. The note's room is taken while there is
// room: NOTE_SIZE bytes of zeros (nothing to tell), over which a close writes its words in place,
// so that a full disk need give no new room for them. A note left empty (a disk full before the
// room was taken) says only that something was lost; an older build's note is its words alone.
static const char *LOST_NOTE = "db.lost";
static const size_t NOTE_SIZE = 4096;
static const int RETRY_TICKS = 600;

int db_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return (-2147483647 - 1);
    return (int)value;
}

static void refresh_nodes() {
    db_nodes.gc = db_get_child(progress_db, "gc");
    db_nodes.gb = db_get_child(progress_db, "gb");
    db_nodes.gw = db_get_child(progress_db, "gw");
    db_nodes.gf = db_get_child(progress_db, "gf");
    db_nodes.gd = db_get_child(progress_db, "gd");
    db_nodes.w = db_get_child(progress_db, "w");
    db_nodes.f = db_get_child(progress_db, "f");
    db_nodes.c = db_get_child(progress_db, "c");
}

// ---- files ----

// JSON cannot hold a number beyond the double range: the parser turns one into infinity, which
// would be written back as null. Such numbers are clamped to the largest finite value.
static void clamp_numbers(cJSON *node) {
    for (; node; node = node->next) {
        if (cJSON_IsNumber(node) && !std::isfinite(node->valuedouble))
            cJSON_SetNumberHelper(node, std::isnan(node->valuedouble) ? 0.0
                                        : node->valuedouble > 0      ? DBL_MAX
                                                                     : -DBL_MAX);
        if (node->child) clamp_numbers(node->child);
    }
}

// Reads one file into a tree. On failure *error is the errno of a read that failed (the file
// may be whole) or 0 when the bytes were read and are not a database (damaged).
static cJSON *read_tree(const char *path, int *error) {
    *error = 0;
    size_t length = 0;
    errno = 0;
    uint8_t *data = util_read_file(path, &length, DB_MAX_FILE);
    if (!data) {
        *error = errno ? errno : EIO;
        return nullptr;
    }
    size_t text_length = 0;
    errno = 0;
    uint8_t *text = util_inflate(data, length, &text_length, DB_MAX_INFLATED);
    free(data);
    if (!text) {
        if (errno == ENOMEM) *error = ENOMEM;
        return nullptr;
    }
    cJSON *tree = cJSON_ParseWithLength((const char *)text, text_length);
    free(text);
    if (tree) clamp_numbers(tree->child);
    return tree;
}

cJSON *db_read_file(const char *path) {
    int error;
    return read_tree(path, &error);
}

// With temporary set, only a temporary name beside the path is written, and kept there.
static int write_text(const char *path, const char *text, int level, char *temporary, size_t size,
                      UtilFailure *failure = nullptr) {
    size_t packed_length = 0;
    uint8_t *packed = util_deflate(text, strlen(text), level, &packed_length);
    if (!packed) {
        if (failure) *failure = util_failure(ENOMEM);
        errno = ENOMEM;
        return 0;
    }
    int ok = temporary ? util_write_temporary(path, packed, packed_length, temporary, size, failure)
                       : util_write_file(path, packed, packed_length, failure);
    free(packed);
    return ok;
}

int db_write_file(const char *path, cJSON *tree, int fast, UtilFailure *failure) {
    if (!tree) return 0;
    char *text = cJSON_PrintUnformatted(tree);
    if (!text) return 0;
    int ok = write_text(path, text, fast ? 1 : 9, nullptr, 0, failure);
    cJSON_free(text);
    return ok;
}

// The eight root nodes every load and save checks, with the type the code relies on.
static int tree_is_valid(const cJSON *tree) {
    if (!cJSON_IsObject(tree)) return 0;
    static const char *objects[] = {"gc", "gb", "gw", "gf", "gd"};
    for (const char *key : objects)
        if (!cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(tree, key))) return 0;
    if (!cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(tree, "w"))) return 0;
    if (!cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(tree, "f"))) return 0;
    if (!cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(tree, "c"))) return 0;
    return 1;
}

int db_validate() { return tree_is_valid(progress_db); }

// Brings an older tree up to the current format; returns 1 when anything changed.
static int migrate(cJSON *tree) {
    if (!cJSON_IsObject(tree)) return 0;
    cJSON *v = cJSON_GetObjectItemCaseSensitive(tree, "v");
    double version = v ? db_get_number(tree, "v", 1) : 1;
    if (version < 1 || version > 5) return 0;
    int step = (int)version;
    if (step <= 1) db_set_number(tree, "v", 2);
    if (step <= 2) db_set_number(tree, "v", 3);
    if (step <= 3) {
        cJSON_AddItemToObject(tree, "c", cJSON_CreateObject());
        db_set_number(tree, "v", 4);
    }
    if (step <= 4) {
        cJSON_AddItemToObject(tree, "gd", cJSON_CreateObject());
        db_set_number(tree, "v", 5);
    }
    if (step <= 5) {
        cJSON_AddItemToObject(tree, "gf", cJSON_CreateObject());
        cJSON_AddItemToObject(tree, "f", cJSON_CreateArray());
        db_set_number(tree, "v", 6);
    }
    return 1;
}

// A tree with every root node, for when even the shipped database cannot be read.
static cJSON *empty_tree() {
    cJSON *tree = cJSON_CreateObject();
    cJSON_AddNumberToObject(tree, "v", DB_VERSION);
    cJSON_AddItemToObject(tree, "gw", cJSON_CreateObject());
    cJSON_AddItemToObject(tree, "gf", cJSON_CreateObject());
    cJSON_AddItemToObject(tree, "gd", cJSON_CreateObject());
    cJSON_AddItemToObject(tree, "gb", cJSON_CreateObject());
    cJSON_AddItemToObject(tree, "gc", cJSON_CreateObject());
    cJSON_AddItemToObject(tree, "w", cJSON_CreateArray());
    cJSON_AddItemToObject(tree, "c", cJSON_CreateObject());
    cJSON_AddItemToObject(tree, "f", cJSON_CreateArray());
    return tree;
}

// LOAD_FAILED: the file could not be read though it may be whole (no permission, a disk
// error, no memory or file handles left): it is never taken for damaged.
enum { LOAD_MISSING, LOAD_UNREADABLE, LOAD_INVALID, LOAD_OK, LOAD_FAILED };

// Read errors that a file's contents cannot mend: a folder, a pipe or a device, a loop of links or
// a link to nothing in its place, or a file larger than any save. Such a file is moved aside whole
// (a link as the link) like a damaged one.
static int error_is_in_the_way(int error) {
    return error == EISDIR || error == ELOOP || error == ENODEV || error == ENXIO || error == ENOLINK || error == EFBIG;
}

// 1 when something is at the path, 0 when nothing is, -errno when that cannot be told.
static int file_present(const char *path) {
    struct stat st;
    if (lstat(path, &st) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -errno;
}

static void note_failed(const char *path, int error) {
    if (db_load_flags.failed[0]) return;
    snprintf(db_load_flags.failed, sizeof db_load_flags.failed, "%s: %s", path, strerror(error));
}

// Reads, migrates and checks one copy; the tree is kept only when it passes. A read error that
// is no damage is tried again a few times (file handles or memory may be free again), then
// reported as LOAD_FAILED with the reason in db_load_flags.failed.
static int try_load(const char *path, cJSON **out) {
    *out = nullptr;
    enum { ATTEMPTS = 5 };
    for (int attempt = 1;; attempt++) {
        int present = file_present(path);
        int error = present < 0 ? -present : 0;
        cJSON *tree = nullptr;
        if (present == 0) return LOAD_MISSING;
        if (present > 0) tree = read_tree(path, &error);
        if (!tree && (error == 0 || error_is_in_the_way(error))) return LOAD_UNREADABLE;
        if (!tree && error == ENOENT) return LOAD_MISSING;  // removed meanwhile
        if (!tree) {
            if (attempt < ATTEMPTS) {
                usleep(20000 * attempt);
                continue;
            }
            note_failed(path, error);
            return LOAD_FAILED;
        }
        int migrated = migrate(tree);
        if (!tree_is_valid(tree)) {
            cJSON_Delete(tree);
            return LOAD_INVALID;
        }
        if (migrated) db_dirty = 1;
        *out = tree;
        return LOAD_OK;
    }
}

// Copies a damaged file to the first free rescue name ("db.err", "db.err2" ... for the main
// file, "db.bak.err" ... for the others); earlier rescue copies are never replaced. A file that
// cannot be read at all (a folder in its place) is moved to that name whole instead, as is
// every file with move set. 1 when the file is missing or a complete copy of it now exists.
static int rescue_file(const char *source, int move, UtilFailure *failure = nullptr) {
    size_t length = 0;
    errno = 0;
    uint8_t *data = move ? nullptr : util_read_file(source, &length, DB_MAX_FILE);
    int read_error = errno;
    if (!data && !file_present(source)) return 1;
    char path[1040];
    const char *base = source == path_main ? path_err : util_format("%s.err", source);
    int ok = util_first_free_name(path, sizeof path, base, "", DB_MAX_RESCUE_COPIES, 1, nullptr, failure) &&
             (data ? util_write_file(path, data, length, failure) : util_rename_file(source, path, failure) == 0);
    if (!data && ok && !move)
        snprintf(db_load_flags.unreadable, sizeof db_load_flags.unreadable, "%s",
                 util_read_reason(read_error ? read_error : EIO));
    free(data);
    return ok;
}

static int rescue_main(UtilFailure *failure = nullptr) { return rescue_file(path_main, 0, failure); }

// The main file is about to be replaced by another copy: keep it first when it is damaged.
// Returns 0 when it must stay where it is.
static int make_room_for_main(int main_state) {
    if (main_state == LOAD_MISSING || main_state == LOAD_OK) return 1;
    if (rescue_main()) return 1;
    main_unrescued = 1;
    return 0;
}

static void note_saved() {
    saved_stars = db_get_number(progress_db, "us", 0);
    saved_crowns = db_get_number(progress_db, "uc", 0);
}

// Takes the note's room while there is room: a new note of zeros where none is. A note that holds
// words for the next start, or anything else at its name, is left as it is.
static void reserve_note() {
    const char *note = ios_documents_path(LOST_NOTE);
    struct stat st;
    if (lstat(note, &st) == 0 || errno != ENOENT) return;
    static const char zeros[NOTE_SIZE] = {};
    util_write_file(note, zeros, sizeof zeros);
}

void db_open() {
    const char *main = ios_documents_path("db");
    // A path that does not fit would name another file: nothing is read or written then.
    int fits = snprintf(path_main, sizeof path_main, "%s", main) < (int)sizeof path_main - 4;
    fits &= snprintf(path_bak, sizeof path_bak, "%s.bak", path_main) < (int)sizeof path_bak;
    fits &= snprintf(path_lod, sizeof path_lod, "%s.lod", path_main) < (int)sizeof path_lod;
    fits &= snprintf(path_err, sizeof path_err, "%s.err", path_main) < (int)sizeof path_err;
    char path_initial[1024];
    fits &= snprintf(path_initial, sizeof path_initial, "%s", ios_bundle_path("db")) < (int)sizeof path_initial;

    if (progress_db) cJSON_Delete(progress_db);
    progress_db = nullptr;
    db_dirty = 0;
    main_unrescued = 0;
    saves_blocked = 0;
    memset(&db_load_flags, 0, sizeof db_load_flags);
    unsaved_word.clear();
    if (!fits) {
        note_failed(main, ENAMETOOLONG);
        saves_blocked = 1;
        progress_db = empty_tree();
        refresh_nodes();
        return;
    }
    // Left by versions that wrote the temporary file through a temporary of its own.
    char tmp_of_tmp[1040];
    snprintf(tmp_of_tmp, sizeof tmp_of_tmp, "%s.tmp.tmp", path_main);
    util_remove_file(tmp_of_tmp);

    // A temporary file is written in full and synced before a save moves anything, and a save
    // cut short while writing it leaves a stream that does not inflate. So a temporary file that
    // loads is a complete copy, and the newest of them finishes its interrupted rotation here,
    // unless a later save (of a build that knew no such name) left a newer main file.
    cJSON *tree = nullptr;
    // What cannot be a copy (a folder, a pipe) is passed over.
    int tmp_state = LOAD_MISSING;
    struct timespec tmp_time = {};
    std::vector<std::pair<std::string, struct timespec>> whole_temporaries;
    char candidate[sizeof path_tmp];
    for (int n = 1; n <= UTIL_TEMPORARY_NAMES && tmp_state != LOAD_FAILED; n++) {
        if (!util_temporary_name(candidate, sizeof candidate, path_main, n)) break;
        cJSON *loaded = nullptr;
        int state = try_load(candidate, &loaded);
        if (state == LOAD_FAILED || state == LOAD_OK || (state == LOAD_INVALID && tmp_state == LOAD_MISSING))
            tmp_state = state;
        struct stat st;
        if (!loaded || stat(candidate, &st) != 0) {
            cJSON_Delete(loaded);
            continue;
        }
        whole_temporaries.push_back({candidate, st.st_mtim});
        if (tree && !util_not_older(st.st_mtim, tmp_time)) {
            cJSON_Delete(loaded);
            continue;
        }
        cJSON_Delete(tree);
        tree = loaded;
        tmp_time = st.st_mtim;
        snprintf(path_tmp, sizeof path_tmp, "%s", candidate);
    }
    if (tmp_state == LOAD_FAILED) {
        cJSON_Delete(tree);
        tree = nullptr;
    }

    // A copy's name that holds a link to nothing is no first start: it is looked at (and moved
    // aside) as the copy it stands for. A temporary name is made new by the first write.
    UtilFailure first_start_failure;
    if (!file_present(path_main) && !file_present(path_bak) && tmp_state == LOAD_MISSING && !file_present(path_lod) &&
        !util_copy_file(path_initial, path_main, &first_start_failure) && !first_start_failure.error)
        first_start_failure.error = EIO;

    int invalid_seen = 0;
    int main_state = LOAD_MISSING;
    if (tmp_state == LOAD_FAILED) {
        // Nothing is loaded or moved: which copy is newest cannot be told.
    } else if (tree) {
        cJSON *main_tree = nullptr;
        main_state = try_load(path_main, &main_tree);
        struct stat st;
        if (main_state == LOAD_OK && stat(path_main, &st) == 0 && !util_not_older(tmp_time, st.st_mtim)) {
            // The main file was saved after the temporary was left: it holds the newer progress.
            cJSON_Delete(tree);
            tree = main_tree;
            tmp_time = st.st_mtim;
        } else {
            cJSON_Delete(main_tree);
            db_load_flags.used_tmp = 1;
        }
        // Whole temporaries older than what is kept hold nothing newer: they go, or a later start
        // would weigh them again.
        for (const auto &[path, time] : whole_temporaries)
            if (main_state != LOAD_FAILED && !util_not_older(time, tmp_time)) util_remove_file(path.c_str());
        if (!db_load_flags.used_tmp) {
            // Loaded as the main file: nothing more to put in place.
        } else if (main_state == LOAD_FAILED) {
            cJSON_Delete(tree);
            tree = nullptr;
        } else {
            if (main_state == LOAD_OK) {
                if (util_file_exists(path_bak)) util_remove_file(path_bak);
                util_rename_file(path_main, path_bak);
            }
            if (make_room_for_main(main_state) && util_rename_file(path_tmp, path_main) != 0)
                util_copy_file(path_tmp, path_main);
        }
    } else {
        main_state = try_load(path_main, &tree);
        if (main_state == LOAD_INVALID) invalid_seen = 1;
        const char *fallbacks[] = {path_bak, path_lod};
        uint8_t *flags[] = {&db_load_flags.used_bak, &db_load_flags.used_lod};
        for (int i = 0; i < 2 && !tree && main_state != LOAD_FAILED && !db_load_flags.failed[0]; i++) {
            if (!util_file_exists(fallbacks[i])) continue;
            *flags[i] = 1;
            int fallback_state = try_load(fallbacks[i], &tree);
            if (fallback_state == LOAD_INVALID) invalid_seen = 1;
            if (tree) {
                db_load_flags.loaded_from = i == 0 ? 'b' : 'l';
                db_load_flags.main_state = main_state == LOAD_MISSING ? 0 : main_state == LOAD_INVALID ? 2 : 1;
                if (make_room_for_main(main_state)) util_copy_file(fallbacks[i], path_main);
            }
        }
        if (tmp_state == LOAD_INVALID) invalid_seen = 1;
    }

    if (db_load_flags.failed[0]) {
        // A copy that may be whole could not be read: nothing on disk is touched, and the start
        // stops with the reason before anything saves.
        cJSON_Delete(tree);
        saves_blocked = 1;
        db_load_flags.used_bak = db_load_flags.used_lod = db_load_flags.used_tmp = 0;
        db_load_flags.loaded_from = 0;
        tree = db_read_file(path_initial);
        if (!tree_is_valid(tree)) {
            cJSON_Delete(tree);
            tree = empty_tree();
        }
    } else if (tree) {
        // Only a copy that passed the check becomes the last good one; a damaged main file
        // that had to stay in place is not that copy.
        if (!main_unrescued) util_copy_file(path_main, path_lod);
    } else {
        if (invalid_seen) db_load_flags.invalid = 1;
        // A first start has nothing to load: what failed is the save of its new progress.
        else if (first_start_failure.error && util_file_exists(path_initial)) db_load_flags.new_unsaved = first_start_failure;
        else db_load_flags.used_new = 1;
        // Every copy is damaged. The older ones are kept beside the main file's rescue copy, as
        // the saves to come would remove the backup and the next start replace the last good one.
        for (const char *older : {path_bak, path_lod})
            rescue_file(older, 1);
        // Without a copy of the damaged file it stays where it is, and the initial data is
        // used from memory only.
        if (make_room_for_main(main_state)) util_copy_file(path_initial, path_main);
        tree = db_read_file(path_initial);
        if (!tree_is_valid(tree)) {
            // Even the shipped database is unusable: start from empty nodes rather than none.
            cJSON_Delete(tree);
            tree = empty_tree();
            db_dirty = 1;
        }
    }
    progress_db = tree;
    refresh_nodes();
    save_failure = UtilFailure();
    saved_this_run = 0;
    unsaved_noted = 0;
    note_saved();
    if (!saves_blocked) reserve_note();
}

const char *db_read_refusal_text() {
    // Only the progress is left alone: the start got far enough to open the cloud store and log.
    return util_format("Your saved progress could not be read (%s). Your progress was not changed: start the game "
                       "again once the file can be read.",
                       db_load_flags.failed);
}

const char *db_save_failure_text(const UtilFailure &failure) {
    return util_format("Failed to save data! %s", util_failure_reason(failure));
}

static void save_failed(const char *message, const char *event, const UtilFailure &failure) {
    // The change is still only in memory: keep it marked so the next save writes it.
    db_dirty = 1;
    save_failure = failure;
    if (!save_failure.error) save_failure.error = EIO;
    retry_tick = tick_count + RETRY_TICKS;
    if (retrying) return;
    msgbox_show(1, message);
    firebase_log_event(event);
}

// A step of the rotation failed: its name and why.
static void save_step_failed(const char *step, const char *event, const UtilFailure &failure) {
    save_failed(util_format("Failed to save data! %s %s", step, util_failure_reason(failure)), event, failure);
}

void db_save_if_dirty() {
    if (!db_dirty || saves_blocked) return;
    db_dirty = 0;
    // Worker threads add games to the list nodes under this lock; print a consistent tree.
    util_mutex_lock(&game_list_mutex);
    int valid = db_validate();
    char *text = valid ? cJSON_PrintUnformatted(progress_db) : nullptr;
    util_mutex_unlock(&game_list_mutex);
    if (!valid) {
        save_failed("Failed to save data! Missing nodes?", "db_write_semantic_error", util_failure(EINVAL));
        return;
    }
    UtilFailure failure = util_failure(ENOMEM);
    int written = text && write_text(path_main, text, 1, path_tmp, sizeof path_tmp, &failure);
    if (text) cJSON_free(text);
    if (!written) {
        save_failed(db_save_failure_text(failure), "db_write_storage_error", failure);
        return;
    }
    // A damaged main file is only moved once a copy of it is kept.
    if (main_unrescued) {
        if (!rescue_main(&failure)) {
            save_step_failed("Couldn't keep a copy of the damaged data?", "error_db_rescue", failure);
            return;
        }
        main_unrescued = 0;
    }
    // A folder of the player's in the backup's place stays: the save goes on without a backup,
    // the temporary file replacing the main file at once.
    int backup = 1;
    if (file_present(path_bak) && util_remove_file(path_bak, &failure) != 0) {
        if (failure.error != ENOTEMPTY && failure.error != EISDIR && failure.error != EEXIST) {
            save_step_failed("Couldn't remove old backup?", "error_db_remove_bak", failure);
            return;
        }
        backup = 0;
    }
    // From here until the last rename the main file may be missing; the temporary file is
    // complete and is the copy the next start loads.
    if (backup && util_file_exists(path_main) && util_rename_file(path_main, path_bak, &failure) != 0) {
        save_step_failed("Couldn't move data to backup?", "error_db_rename_db2bak", failure);
        return;
    }
    if (backup && util_file_exists(path_main) && util_remove_file(path_main, &failure) != 0) {
        save_step_failed("Couldn't remove old data?", "error_db_remove_db", failure);
        return;
    }
    if (util_rename_file(path_tmp, path_main, &failure) != 0) {
        save_step_failed("Couldn't move temp data?", "error_db_rename_tmp2db", failure);
        return;
    }
    util_sync_folder(path_main);
    save_failure = UtilFailure();
    saved_this_run = 1;
    note_saved();
}

void db_retry_failed_save() {
    if (!save_failure.error || !db_dirty || saves_blocked || tick_count - retry_tick < 0) return;
    retrying = 1;
    db_save_if_dirty();
    retrying = 0;
}

// Writes the words over the note's zeros, within its room; 1 when they are all there. Cut short,
// the note is emptied, which needs no room: it then says only that something was lost.
static int write_note_in_place(const std::string &words) {
    int fd = open(ios_documents_path(LOST_NOTE), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int ok = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size == NOTE_SIZE) {
        char text[NOTE_SIZE] = {};
        // Cut on a letter's boundary, keeping a zero after the words.
        size_t length = std::min(words.size(), NOTE_SIZE - 1);
        while (length < words.size() && length > 0 && ((unsigned char)words[length] & 0xC0) == 0x80) length--;
        memcpy(text, words.data(), length);
        ok = write(fd, text, sizeof text) == (ssize_t)sizeof text && fsync(fd) == 0;
        if (!ok && ftruncate(fd, 0) == 0) fsync(fd);
    }
    close(fd);
    return ok;
}

// What is lost when the progress in memory cannot be saved, in the player's words.
static std::string lost_word(const UtilFailure &failure) {
    int stars = db_to_int(db_get_number(progress_db, "us", 0) - saved_stars);
    int crowns = db_to_int(db_get_number(progress_db, "uc", 0) - saved_crowns);
    std::string won;
    if (stars > 0) won = std::to_string(stars) + (stars == 1 ? " star" : " stars");
    if (crowns > 0) won += (won.empty() ? "" : " and ") + std::to_string(crowns) + (crowns == 1 ? " crown" : " crowns");
    const char *since = saved_this_run ? "its last save" : "it started";
    std::string text = std::string("Your progress could not be saved when Blorvex closed. ") + util_failure_reason(failure);
    if (won.empty()) return text + " What you did since " + since + " is lost.";
    return text + " The " + won + " you won since " + since + (stars + crowns > 1 ? " are" : " is") + " lost.";
}

const char *db_note_unsaved_at_close(const char *also_lost) {
    unsaved_word = also_lost ? also_lost : "";
    unsaved_noted = 0;
    if (progress_db && db_dirty && save_failure.error && !saves_blocked)
        unsaved_word += (unsaved_word.empty() ? "" : " ") + lost_word(save_failure);
    if (unsaved_word.empty()) return nullptr;
    // With a copy unread no file beside the database is touched, nor told at the next start.
    if (saves_blocked) return unsaved_word.c_str();
    unsaved_noted = write_note_in_place(unsaved_word);
    // Without the note's room (a disk full since before the open) a new note is made, or at
    // least an empty one; what else holds the name (the player's) is left as it is.
    const char *note = ios_documents_path(LOST_NOTE);
    struct stat st;
    if (!unsaved_noted && lstat(note, &st) != 0 && errno == ENOENT &&
        !(unsaved_noted = util_write_file(note, unsaved_word.data(), unsaved_word.size()))) {
        int fd = util_create_new(note, 0666);
        if (fd >= 0) close(fd);
    }
    return unsaved_word.c_str();
}

int db_unsaved_noted() { return unsaved_noted; }

const char *db_unsaved_at_close() { return unsaved_word.empty() ? nullptr : unsaved_word.c_str(); }

const char *db_take_lost_note() {
    if (saves_blocked) return nullptr;
    const char *note = ios_documents_path(LOST_NOTE);
    struct stat st;
    if (lstat(note, &st) != 0) {
        reserve_note();
        return nullptr;
    }
    size_t length = 0;
    errno = 0;
    uint8_t *text = util_read_file(note, &length, NOTE_SIZE);
    if (!text) {
        // Not a note of ours: told, and left for the player.
        return util_format("What was lost when Blorvex last closed could not be read from %s: %s. The file is kept.",
                           note, util_read_reason(errno ? errno : EIO));
    }
    const char *told = !length ? "Your progress could not be saved when Blorvex last closed: what you did since its "
                                 "last save is lost."
                       : text[0] ? util_format("%s", (const char *)text)
                                 : nullptr;
    free(text);
    if (!told) return nullptr;
    // Told once: the note says nothing again, its room kept (on a full disk its zeros are written
    // in place; where neither can be done, it goes).
    static const char zeros[NOTE_SIZE] = {};
    if (!util_write_file(note, zeros, sizeof zeros) && !write_note_in_place("")) util_remove_file(note);
    return told;
}

void db_close() {
    cJSON_Delete(progress_db);
    progress_db = nullptr;
    memset(&db_nodes, 0, sizeof db_nodes);
}

void db_stamp_first_launch() {
    cJSON *fl = db_get_child(progress_db, "fl");
    if (fl && db_get_number(progress_db, "fl", -1) != -1) return;
    int now = db_to_int(frame_time);
    db_set_number(progress_db, "fl", now);
    firebase_set_first_launch(now);
    db_dirty = 1;
}

static void replace_root_child(const char *key, cJSON *replacement) {
    cJSON *old = cJSON_GetObjectItemCaseSensitive(progress_db, key);
    if (old) cJSON_ReplaceItemInObjectCaseSensitive(progress_db, key, replacement);
    else cJSON_AddItemToObject(progress_db, key, replacement);
}

void db_reset_quest() {
    if (!progress_db) return;
    db_set_number(progress_db, "us", 0);
    db_set_number(progress_db, "uw", 0);
    db_set_number(progress_db, "uwu", 0);
    cJSON *initial = db_read_file(ios_bundle_path("db"));
    cJSON *gw = cJSON_GetObjectItemCaseSensitive(initial, "gw");
    cJSON *w = cJSON_GetObjectItemCaseSensitive(initial, "w");
    util_mutex_lock(&game_list_mutex);
    replace_root_child("gw", cJSON_IsObject(gw) ? cJSON_Duplicate(gw, 1) : cJSON_CreateObject());
    replace_root_child("w", cJSON_IsArray(w) ? cJSON_Duplicate(w, 1) : cJSON_CreateArray());
    refresh_nodes();
    util_mutex_unlock(&game_list_mutex);
    cJSON_Delete(initial);
    db_mark_dirty(1);
}

// ---- accessors ----

cJSON *db_get_child(cJSON *node, const char *key) {
    if (!node || !key) return nullptr;
    return cJSON_GetObjectItemCaseSensitive(node, key);
}

double db_get_number(cJSON *node, const char *key, double fallback) {
    cJSON *item = db_get_child(node, key);
    if (!item) return fallback;
    // A child of another type reads as its numeric slot: 0, or what db_set_number put there.
    return item->valuedouble;
}

void db_set_number(cJSON *node, const char *key, double value) {
    if (!node || !key) return;
    cJSON *item = cJSON_GetObjectItemCaseSensitive(node, key);
    if (item) cJSON_SetNumberHelper(item, value);
    else cJSON_AddItemToObject(node, key, cJSON_CreateNumber(value));
}

const char *db_get_string(cJSON *node, const char *key, const char *fallback) {
    cJSON *item = db_get_child(node, key);
    if (!item) return fallback;
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

void db_set_string(cJSON *node, const char *key, const char *text) {
    if (!node || !key) return;
    cJSON *replacement = cJSON_CreateString(text ? text : "");
    cJSON *item = cJSON_GetObjectItemCaseSensitive(node, key);
    if (item) cJSON_ReplaceItemInObjectCaseSensitive(node, key, replacement);
    else cJSON_AddItemToObject(node, key, replacement);
}

cJSON *db_get_or_add_object(cJSON *node, const char *key) {
    if (!node || !key) return nullptr;
    cJSON *item = cJSON_GetObjectItemCaseSensitive(node, key);
    if (item) return item;
    item = cJSON_CreateObject();
    cJSON_AddItemToObject(node, key, item);
    return item;
}

void db_delete_child(cJSON *node, const char *key) {
    cJSON *item = db_get_child(node, key);
    if (item) cJSON_Delete(cJSON_DetachItemViaPointer(node, item));
}

int db_node_is_empty(cJSON *node) { return node && !node->child; }

void db_copy_number(cJSON *dst, cJSON *src, const char *key, int only_if_present) {
    if (only_if_present && !db_get_child(src, key)) return;
    db_set_number(dst, key, db_get_number(src, key, 0));
}

void db_mark_dirty(int save_now) {
    db_dirty = 1;
    if (save_now) db_save_if_dirty();
}

// ---- game and level nodes ----

cJSON *db_games_node_for_kind(int kind) {
    switch (kind) {
    case GAME_KIND_QUEST: return db_nodes.gw;
    case GAME_KIND_FIGHT: return db_nodes.gf;
    case GAME_KIND_DAILY: return db_nodes.gd;
    // The fixed-id created game is listed from "gb", so its progress is kept there too.
    case GAME_KIND_CREATED:
    case GAME_KIND_CREATED_FIXED: return db_nodes.gb;
    default: return db_nodes.gc;
    }
}

static GameEntry *entry_at(int entry) {
    return entry >= 0 && entry < game_count ? &game_table[entry] : nullptr;
}

cJSON *db_game_node(int entry) {
    GameEntry *e = entry_at(entry);
    if (!e) return nullptr;
    return db_get_child(db_games_node_for_kind(e->kind), e->id);
}

void db_remove_game_node(int entry) {
    GameEntry *e = entry_at(entry);
    if (!e) return;
    util_mutex_lock(&game_list_mutex);
    db_delete_child(db_games_node_for_kind(e->kind), e->id);
    util_mutex_unlock(&game_list_mutex);
}

static void level_key(char *buffer, size_t size, int level) { snprintf(buffer, size, "%i", level); }

cJSON *db_level_node(cJSON *game_node, int level) {
    char key[16];
    level_key(key, sizeof key, level);
    return db_get_child(db_get_child(game_node, "s"), key);
}

void db_set_level_value(cJSON *game_node, int level, double value) {
    if (!game_node) return;
    char key[16];
    level_key(key, sizeof key, level);
    db_set_number(db_get_or_add_object(game_node, "s"), key, value);
}

void db_delete_level_value(int entry, int level) {
    char key[16];
    level_key(key, sizeof key, level);
    db_delete_child(db_get_child(db_game_node(entry), "s"), key);
}

int db_get_level_rank(int entry, int level) {
    char key[16];
    level_key(key, sizeof key, level);
    return db_to_int(db_get_number(db_get_child(db_game_node(entry), "sh"), key, 0));
}

void db_set_level_rank(int entry, int level, int value) {
    cJSON *node = db_game_node(entry);
    if (!node) return;
    char key[16];
    level_key(key, sizeof key, level);
    db_set_number(db_get_or_add_object(node, "sh"), key, value);
}

cJSON *db_world_entry(int world) {
    if (world < 0 || !cJSON_IsArray(db_nodes.w)) return nullptr;
    return cJSON_GetArrayItem(db_nodes.w, world);
}

cJSON *db_world_game_items(int world, const char *id) {
    cJSON *entry = world == -1 ? (db_nodes.c ? db_nodes.c->child : nullptr) : db_world_entry(world);
    if (!cJSON_IsObject(entry)) return nullptr;
    return db_get_child(entry, id);
}

cJSON *db_find_world_item(int world, const char *id, int level, int g) {
    cJSON *items = db_world_game_items(world, id);
    if (!cJSON_IsArray(items)) return nullptr;
    for (cJSON *item = items->child; item; item = item->next) {
        if (db_to_int(db_get_number(item, "l", -1)) == level &&
            db_to_int(db_get_number(item, "g", -1)) == g)
            return item;
    }
    return nullptr;
}

void db_delete_key_in_games(const char *key) {
    if (!db_nodes.gc) return;
    util_mutex_lock(&game_list_mutex);
    for (cJSON *node = db_nodes.gc->child; node; node = node->next) db_delete_child(node, key);
    util_mutex_unlock(&game_list_mutex);
}

static const char *list_key_for_kind(int kind) {
    switch (kind) {
    case 3: return "ino";
    case 4: return "tmp";
    case 5: return "spt";
    case 6: return "any";
    case 8: return "arc";
    case 9: return "puz";
    case 10: return "shp";
    case 11: return "drv";
    case 12: return "plt";
    case 13: return "sho";
    case 14: return "mul";
    case 15: return "rts";
    case 16: return "art";
    case 17: return "tim";
    case 18: return "f";
    case 19: return "sch";
    case 20: return "mod";
    case 21: return "lnk";
    case 23: return "bld";
    case 24: return "ess";
    case 25: return "blk";
    default: return nullptr;
    }
}

int db_list_games_of_kind(int kind, int max, int *out) {
    if (max > GAME_TABLE_CAPACITY) max = GAME_TABLE_CAPACITY;
    if (max <= 0 || !out) return 0;
    int created = kind == GAME_KIND_CREATED || kind == GAME_KIND_CREATED_FIXED;
    const char *list_key = list_key_for_kind(kind);
    if (!created && !list_key) return 0;
    cJSON *parent = created ? db_nodes.gb : db_nodes.gc;
    if (!parent) return 0;
    // Worker threads add games to these nodes and to the table: rank and add under the lock.
    util_mutex_lock(&game_list_mutex);

    std::vector<cJSON *> kept;
    std::vector<int> keys;
    kept.reserve(max);
    keys.reserve(max);
    for (cJSON *node = parent->child; node; node = node->next) {
        // A key longer than an entry id cannot name a game of the table.
        if (!node->string || strlen(node->string) > 32) continue;
        int key;
        if (kind == GAME_KIND_LINK) {
            key = db_to_int(db_get_number(node, list_key, -1));
            if (key == -1) continue;
        } else {
            if (db_get_number(node, "r", 0) != 0) continue;
            int fixed = !strcmp(node->string, LIBRARY_FIXED_CREATED_ID);
            if (kind == GAME_KIND_CREATED) {
                if (fixed) continue;
                key = db_to_int(db_get_number(node, "o", 2147483647.0));
            } else if (kind == GAME_KIND_CREATED_FIXED) {
                if (!fixed) continue;
                key = -1;
            } else {
                key = db_to_int(db_get_number(node, list_key, -1));
                if (key == -1) continue;
            }
        }
        size_t position = 0;
        while (position < kept.size() && keys[position] >= key) position++;
        if ((int)position >= max) continue;
        kept.insert(kept.begin() + position, node);
        keys.insert(keys.begin() + position, key);
        if ((int)kept.size() > max) {
            kept.pop_back();
            keys.pop_back();
        }
    }

    int count = 0;
    for (cJSON *node : kept) {
        int index = library_find_entry(kind, -1, node->string);
        if (index < 0) index = library_add_entry_held(kind, node->string);
        if (index < 0) continue;  // the table is full
        out[count++] = index;
    }
    util_mutex_unlock(&game_list_mutex);
    return count;
}
