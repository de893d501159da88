#include "world/library.h"

#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/msgbox.h"
#include "engine/render/font.h"
#include "engine/render/thumb.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "online/battle.h"
#include "world/db.h"
#include "world/gamefile.h"

GameEntry game_table[GAME_TABLE_CAPACITY];
int game_count;
LevelEntry level_list[LEVEL_LIST_CAPACITY];
int level_count;
int current_level = -1;

static const char *const library_folders[] = {"cached", "created", "downloaded", "unlocked", "thumbs"};

void library_reset() {
    game_count = 0;
    level_count = 0;
    // Nothing of the emptied table is open: a selection left here would name the next game read.
    selected_game = -1;
    current_level = -1;
    for (const char *folder : library_folders) util_make_dir(ios_documents_path(folder));
}

void library_shutdown() {}

int library_failed_load_state(int error) { return error && !library_file_gone(error) ? 5 : 4; }

int library_file_gone(int error) { return error == ENOENT || error == ENOLINK; }

// A temporary a kill left beside a game's file in created/.
struct Leftover {
    std::string path;
    struct timespec time;
    bool whole;
};

// Settles the temporaries of one game: the newest whole one not older than the game's file takes
// its place; the rest go. Returns 1 when one cut short held edits newer than what is kept. A whole
// one that cannot take its place (a failing disk) stays for a later start: its path goes to
// `waiting` and why to `failure`. A whole one older than what is kept was such a save, and the
// game was saved since without it: it stays, its path in `passed`, to be kept as a game of its own.
static int settle_game(const std::string &file, std::vector<Leftover> &leftovers, int *handled, std::string *waiting,
                       UtilFailure *failure, std::vector<std::string> *passed) {
    struct stat st;
    bool have_file = stat(file.c_str(), &st) == 0;
    struct timespec kept = have_file ? st.st_mtim : timespec{LONG_MIN, 0};
    const Leftover *adopt = nullptr, *wait = nullptr;
    for (const Leftover &l : leftovers)
        if (l.whole && util_not_older(l.time, kept) && (!adopt || util_not_older(l.time, adopt->time))) adopt = &l;
    if (adopt && util_rename_file(adopt->path.c_str(), file.c_str(), failure) == 0) {
        kept = adopt->time;
        ++*handled;
    } else if (adopt) {
        wait = adopt;
        *waiting = wait->path;
        kept = wait->time;
        adopt = nullptr;
    }
    int lost = 0;
    for (const Leftover &l : leftovers) {
        if (&l == adopt || &l == wait) continue;
        if (l.whole && !util_not_older(l.time, kept)) {
            passed->push_back(l.path);
            continue;
        }
        lost |= !l.whole && !util_not_older(kept, l.time);
        *handled += util_remove_file(l.path.c_str()) == 0;
    }
    return lost;
}

// The game's title as its file holds it, or what stands in for one.
static std::string title_of(const std::string &path) {
    GameFile *game = gamefile_read(path.c_str(), nullptr);
    std::string title = game && game->title && game->title[0] ? std::string(game->title) : "a game of yours";
    gamefile_free(game);
    return title;
}

// A title no game in created/ has: the Build tab tells its games apart by their titles.
static bool created_title_taken(const std::string &folder, const char *title) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return false;
    bool taken = false;
    while (struct dirent *item = readdir(dir)) {
        if (!library_is_game_id(item->d_name)) continue;
        GameFile *game = gamefile_read((folder + "/" + item->d_name).c_str(), nullptr);
        taken = game && game->title && !strcmp(game->title, title);
        gamefile_free(game);
        if (taken) break;
    }
    closedir(dir);
    return taken;
}

// Kept edits that can no longer go into their game become a game of their own, as the editor
// keeps the edits it cannot save: a copy's title, a new id, listed by the start's adoption. The
// kept save goes only once its copy is written. The copy's title goes to `title`; 0 when the copy
// could not be made (the kept save stays), `failure` saying why.
static int keep_as_copy(const std::string &folder, const std::string &path, std::string *title, UtilFailure *failure) {
    GameFile *game = gamefile_read(path.c_str(), nullptr);
    if (!game) {
        *failure = util_failure(errno ? errno : EIO);
        return 0;
    }
    char name[17];
    util_next_copy_name(game->title && game->title[0] ? game->title : "New Game", name, 16);
    for (int tries = 0; tries < 100 && created_title_taken(folder, name); tries++) util_next_copy_name(name, name, 16);
    free(game->title);
    game->title = strdup(name);
    char id[17];
    menu_new_game_id(id);
    const char *at = library_game_path(GAME_KIND_CREATED, id);
    std::string copy = at ? at : "";
    if (copy.empty()) {
        gamefile_free(game);
        *failure = util_failure(EIO);
        return 0;
    }
    if (gamefile_write(copy.c_str(), game, failure) <= 0) return 0;  // the write frees the game
    // Both staying would make another copy at the next start: the kept save waits for it alone.
    if (util_remove_file(path.c_str(), failure) != 0) {
        util_remove_file(copy.c_str());
        return 0;
    }
    *title = name;
    return 1;
}

int library_finish_interrupted_saves(char *told, size_t size) {
    if (size) told[0] = 0;
    std::string folder = ios_documents_path("created");
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::pair<std::string, std::vector<Leftover>>> games;
    int handled = 0;
    while (struct dirent *item = readdir(dir)) {
        // Only the temporary names our own writes use beside a game or its picture. At start
        // nothing writes them, so one left is from a kill.
        const char *name = item->d_name;
        char id[17];
        snprintf(id, sizeof id, "%.16s", name);
        if (!library_is_game_id(id)) continue;
        bool game = util_is_temporary_name(name, id);
        if (!game && !util_is_temporary_name(name, util_format("%s.webp", id))) continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!game) {
            handled += util_remove_file(path.c_str()) == 0;  // the picture is made again
            continue;
        }
        // One that cannot be read now may be whole: it stays for a later start.
        errno = 0;
        uint8_t error = 0;
        GameFile *file = gamefile_read(path.c_str(), &error);
        if (!file && errno) continue;
        gamefile_free(file);
        auto at = std::find_if(games.begin(), games.end(), [&](const auto &g) { return g.first == id; });
        if (at == games.end()) at = games.insert(games.end(), {id, {}});
        at->second.push_back({path, st.st_mtim, file != nullptr});
    }
    closedir(dir);
    std::string lost, waiting_titles, passed_titles, copy_titles, unkept_titles;
    UtilFailure failure{}, copy_failure{};
    int copies = 0;
    for (auto &[id, leftovers] : games) {
        std::string file = folder + "/" + id, waiting;
        std::vector<std::string> passed;
        if (settle_game(file, leftovers, &handled, &waiting, &failure, &passed))
            lost += (lost.empty() ? "" : ", ") + title_of(file);
        for (const std::string &path : passed) {
            std::string title = title_of(file), copy;
            if (keep_as_copy(folder, path, &copy, &copy_failure)) {
                handled++;
                copies++;
                passed_titles += (passed_titles.empty() ? "" : ", ") + title;
                copy_titles += (copy_titles.empty() ? "" : ", ") + copy;
            } else {
                unkept_titles += (unkept_titles.empty() ? "" : ", ") + title;
            }
        }
        if (!waiting.empty()) waiting_titles += (waiting_titles.empty() ? "" : ", ") + title_of(waiting);
    }
    std::string text;
    if (!lost.empty()) text = "The last edits of " + lost + " are lost: the game closed while saving them.";
    if (!passed_titles.empty())
        text += (text.empty() ? "" : " ") + std::string("The edits of ") + passed_titles +
                " kept from an earlier start could not go into the game, as it was saved again since: they are kept as " +
                (copies > 1 ? "new games" : "a new game") + " on the Build tab: " + copy_titles + ".";
    if (!unkept_titles.empty())
        text += (text.empty() ? "" : " ") + std::string("The edits of ") + unkept_titles +
                " kept from an earlier start could not go into the game, as it was saved again since, nor be kept as "
                "a new game: " + util_failure_reason(copy_failure) + " They are kept for the next start.";
    if (!waiting_titles.empty())
        text += (text.empty() ? "" : " ") + std::string("The last edits of ") + waiting_titles +
                " could not be put in place: " + util_failure_reason(failure) + " They are kept for the next start.";
    if (size) snprintf(told, size, "%s", text.c_str());
    return handled;
}

int library_write_game_file(const char *path, const void *data, size_t length, UtilFailure *failure) {
    if (!path) {
        errno = EINVAL;
        if (failure) *failure = util_failure(errno);
        return 0;
    }
    const char *slash = strrchr(path, '/');
    return library_is_game_id(slash ? slash + 1 : path) ? util_write_file_keeping(path, data, length, failure)
                                                        : util_write_file(path, data, length, failure);
}

int library_copy_game_file(const char *from, const char *to, UtilFailure *failure) {
    return util_copy_file_by(from, to, library_write_game_file, failure);
}

int library_adopt_created() {
    if (!db_nodes.gb) return 0;
    std::string folder = ios_documents_path("created");
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    int adopted = 0;
    while (struct dirent *item = readdir(dir)) {
        const char *id = item->d_name;
        if (!library_is_game_id(id) || db_get_child(db_nodes.gb, id)) continue;
        std::string path = folder + "/" + id;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        uint8_t error = 0;
        GameFile *file = gamefile_read(path.c_str(), &error);
        if (!file) continue;
        gamefile_free(file);
        util_mutex_lock(&game_list_mutex);
        // Newest first, as a new game is listed: its file's time stands for its creation.
        db_set_number(db_get_or_add_object(db_nodes.gb, id), "o", (double)st.st_mtime);
        util_mutex_unlock(&game_list_mutex);
        adopted++;
    }
    closedir(dir);
    if (adopted) db_mark_dirty(1);
    return adopted;
}

void library_report_unreadable_created() {
    std::string folder = ios_documents_path("created");
    DIR *dir = opendir(folder.c_str());
    if (dir) closedir(dir);
    // The player's own games are there, and their boxes would show no title without a word.
    else if (errno != ENOENT)
        msgbox_show_next(1, util_format("The folder of your games, %s, could not be read: %s.", folder.c_str(),
                                        util_read_reason(errno)));
}

// Menu tab of each kind: quest, battle, arcade lists, build.
static uint8_t tab_of_kind(int kind) {
    if (kind == GAME_KIND_QUEST) return 1;
    if (kind == GAME_KIND_FIGHT) return 2;
    if (kind >= 2 && kind <= 21) return 3;
    if (kind >= 22 && kind <= 26) return 4;
    return 0;
}

int library_add_entry(int kind, const char *id) {
    util_mutex_lock(&game_list_mutex);
    int n = library_add_entry_held(kind, id);
    util_mutex_unlock(&game_list_mutex);
    return n;
}

int library_add_entry_held(int kind, const char *id) {
    if (game_count > GAME_TABLE_CAPACITY - 1 || !id) return -1;
    int n = game_count++;
    GameEntry *e = &game_table[n];
    memset(e, 0, sizeof *e);
    e->price = -1;
    e->plays = -1;
    e->likes = -1;
    e->stats_time = -1;
    e->bought = e->voted_up = e->voted_down = e->reported = 255;
    e->local_version = -1;
    e->colour = 26;
    snprintf(e->id, sizeof e->id, "%s", id);
    e->kind = kind;
    e->tab = tab_of_kind(kind);
    e->world = -1;
    e->unseen = 1;
    e->scene_objects[0] = e->scene_objects[1] = -1;
    e->thumb_slot = -1;
    e->title_scale = 1;
    e->badge_value = -1;
    const char *path = library_game_path(kind, e->id);
    e->file_state = path && util_file_exists(path) ? 2 : 0;
    cJSON *node = db_game_node(n);
    if (node) {
        if (db_get_number(node, "r", 0) != 0) e->reported = 1;
        if (db_get_number(node, "err", 0) != 0) e->file_state = 4;
        e->badge_kind = (uint8_t)db_to_int(db_get_number(node, "bt", 0));
        e->badge_value = db_to_int(db_get_number(node, "bd", -1));
        e->local_version = db_to_int(db_get_number(node, "vl", -1));
    }
    library_update_badge(n);
    return n;
}

int library_find_entry(int kind, int world, const char *id) {
    if (!id) return -1;
    for (int i = 0; i < game_count; i++) {
        const GameEntry *e = &game_table[i];
        if (e->kind == kind && e->world == world && !strcmp(e->id, id)) return i;
    }
    return -1;
}

void library_swap_entries(int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= game_count || b >= game_count) return;
    thumb_swap_games(a, b);
    menu_on_games_swapped(a, b);
    battle_replace_entry_index(a, b);
    daily_on_games_swapped(a, b);
    std::swap(game_table[a], game_table[b]);
}

int library_move_entry_last(int entry) {
    if (entry < 0 || entry >= game_count) return game_count - 1;
    for (int i = entry; i + 1 < game_count; i++) library_swap_entries(i, i + 1);
    return game_count - 1;
}

int library_delete_game_file(int entry, UtilFailure *failure) {
    if (entry < 0 || entry >= game_count) return 0;
    // Quest, fight and daily games are resources of the program: only the player's own,
    // linked and downloaded files are theirs to delete.
    int kind = game_table[entry].kind;
    const char *path = library_kind_is_shipped(kind) ? nullptr : library_game_path(kind, game_table[entry].id);
    if (!path) return 1;
    std::string file = path;
    // Saves kept for a later start go first: one left behind would be taken as the game again.
    char kept[4096];
    for (int n = 1; n <= UTIL_TEMPORARY_NAMES && util_temporary_name(kept, sizeof kept, file.c_str(), n); n++) {
        struct stat st;
        if (lstat(kept, &st) == 0 && S_ISREG(st.st_mode) && util_remove_file(kept, failure) != 0) return 0;
    }
    if (util_remove_file(file.c_str(), failure) != 0 && errno != ENOENT) return 0;
    util_remove_file((file + ".webp").c_str());
    return 1;
}

int library_remove_entry(int entry, int delete_files) {
    if (entry < 0 || entry >= game_count) return 0;
    if (delete_files) {
        // The game's file goes first: one that stays keeps the game listed, as the next start
        // would list it again.
        if (!library_delete_game_file(entry)) return 0;
        thumb_delete_file(entry);
        db_remove_game_node(entry);
    } else {
        thumb_forget(entry, -1);
    }
    library_move_entry_last(entry);
    game_count--;
    db_mark_dirty(1);
    return 1;
}

void library_swap_levels(int game, int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= LEVEL_LIST_CAPACITY || b >= LEVEL_LIST_CAPACITY) return;
    thumb_swap_preview_levels(game, a, b);
    menu_on_levels_swapped(game, a, b);
    std::swap(level_list[a], level_list[b]);
}

void library_update_badge(int entry) {
    if (entry < 0 || entry >= game_count) return;
    GameEntry *e = &game_table[entry];
    char text[64];
    uint8_t colour;
    switch (e->badge_kind) {
    case 0:
        snprintf(text, sizeof text, "NEW");
        colour = 4;
        break;
    case 1:
        if (e->badge_value == 100) {
            snprintf(text, sizeof text, "Done!");
            colour = 24;
        } else {
            // Clamped so a stored value out of range still fits the five characters.
            snprintf(text, sizeof text, "%i%%", std::clamp(e->badge_value, 0, 99));
            colour = 20;
        }
        break;
    case 2:
        util_format_abbrev(e->badge_value, text);
        colour = 24;
        break;
    case 3:
        util_format_duration_compact(e->badge_value, text);
        colour = 24;
        break;
    default: return;
    }
    snprintf(e->badge_text, sizeof e->badge_text, "%.5s", text);
    e->badge_colour = colour;
}

// ---- paths ----

int library_is_game_id(const char *id) {
    if (!id) return 0;
    for (int i = 0; i < 16; i++) {
        char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return 0;
    }
    return id[16] == 0;
}

int library_id_is_safe(const char *id) {
    if (!id) return 0;
    // Names of our own beside the game ids: the menu scene, the battle templates, the
    // placeholder battle game and the editor's scratch file.
    static const char *const fixed[] = {"menu", "fight", "BATTLE_UNKNOWN", "temp"};
    for (const char *name : fixed)
        if (!strcmp(id, name)) return 1;
    return library_is_game_id(id);
}

const char *library_game_path(int kind, const char *id) {
    if (!library_id_is_safe(id)) return nullptr;
    switch (kind) {
    case GAME_KIND_QUEST: return ios_bundle_path(util_format("games/%s", id));
    case GAME_KIND_FIGHT: return ios_bundle_path(util_format("fight/%s", id));
    case GAME_KIND_DAILY: return ios_bundle_path(util_format("daily/%s", id));
    case GAME_KIND_CREATED:
    case GAME_KIND_CREATED_FIXED: return ios_documents_path(util_format("created/%s", id));
    default: return ios_documents_path(util_format("cached/%s", id));
    }
}

int library_kind_is_shipped(int kind) {
    return kind == GAME_KIND_QUEST || kind == GAME_KIND_FIGHT || kind == GAME_KIND_DAILY;
}

const char *library_thumb_path(int kind, const char *id) {
    if (!library_id_is_safe(id)) return nullptr;
    // The resources are never written: every run would otherwise start from other pictures.
    if (library_kind_is_shipped(kind)) return ios_documents_path(util_format("thumbs/%s.webp", id));
    return util_format("%s.webp", library_game_path(kind, id));
}

const char *library_review_suffix(int kind) {
    return kind == GAME_KIND_MODERATION || kind == GAME_KIND_CREATED ? "4review" : "";
}

const char *library_image_path(int kind, const char *id) {
    if (!library_id_is_safe(id)) return nullptr;
    return util_format("images%s/%s", library_review_suffix(kind), id);
}

const char *library_remote_game_path(int kind, const char *id) {
    if (!library_id_is_safe(id)) return nullptr;
    return util_format("games%s/%s", library_review_suffix(kind), id);
}

// ---- entry tests ----

static const GameEntry *entry_at(int entry) {
    return entry >= 0 && entry < game_count ? &game_table[entry] : nullptr;
}

static int kind_is_cached(int kind) {
    return (kind >= 3 && kind <= 21) || (kind >= 23 && kind <= 25) || kind > 26;
}

int library_is_cached_kind(int entry) {
    const GameEntry *e = entry_at(entry);
    return e && kind_is_cached(e->kind);
}

int library_is_foreign(int entry) {
    const GameEntry *e = entry_at(entry);
    return e && e->kind != GAME_KIND_CREATED && e->kind != GAME_KIND_CREATED_FIXED;
}


int library_is_world_locked(int entry) {
    const GameEntry *e = entry_at(entry);
    return e && e->world > unlocked_world;
}

int library_is_quest_game(int entry) {
    const GameEntry *e = entry_at(entry);
    return e && e->world != -1 && e->price == 0;
}

int library_is_system_id(int entry) {
    const GameEntry *e = entry_at(entry);
    return e && e->id[0] == '0';
}

static float fit_scale(const char *text, float room) {
    float width = font_text_width(text, (int)strlen(text), 1);
    return width > room ? room / width : 1;
}

float library_fit_title_scale(int entry) {
    if (entry < 0 || entry >= game_count) return 1;
    GameEntry *e = &game_table[entry];
    e->title_scale = fit_scale(e->title, 6);
    return e->title_scale;
}

float library_fit_level_name_scale(int level) {
    if (level < 0 || level >= LEVEL_LIST_CAPACITY) return 1;
    level_list[level].name_scale = fit_scale(level_list[level].name, 5);
    return level_list[level].name_scale;
}

int library_level_has_own_name(const char *name) {
    if (!name) return 0;
    if (name[0] >= '0' && name[0] <= '9') return 0;
    return strcmp(name, "New Level") != 0;
}

const char *library_level_list_title(int level) {
    if (level < 0 || level >= LEVEL_LIST_CAPACITY) return "";
    const char *name = level_list[level].name;
    if (!library_level_has_own_name(name)) return util_format("Level %i", level + 1);
    if (level == current_level) return util_format("%s", name);
    return util_format("%i. %s", level + 1, name);
}

const char *library_level_header_title(int level) {
    if (level < 0 || level >= LEVEL_LIST_CAPACITY) return "";
    const char *name = level_list[level].name;
    int own = library_level_has_own_name(name);
    if (level_count == 1) return own ? util_format("%s", name) : "";
    if (!own) return util_format("Level %i", level + 1);
    return util_format("Level %i: %s", level + 1, name);
}

// ---- downloads and the cache ----

void library_download_finished(const char *local_path, const char *id, int ok) {
    if (!local_path || !library_id_is_safe(id)) return;
    util_mutex_lock(&game_list_mutex);
    cJSON *node = db_get_or_add_object(db_nodes.gc, id);
    int remote = db_to_int(db_get_number(node, "vr", -1));
    int picture = util_ends_with(local_path, ".webp");
    int success = ok && util_file_exists(local_path);
    if (success) db_set_number(node, "vl", remote);
    else db_set_number(node, "err", 1);
    uint8_t state = success ? 2 : 4;
    for (int i = 0; i < game_count; i++) {
        GameEntry *e = &game_table[i];
        if (strcmp(e->id, id)) continue;
        if (success) e->local_version = remote;
        if (picture) {
            if (kind_is_cached(e->kind)) {
                const char *path = library_game_path(e->kind, e->id);
                if (path) util_remove_file(path);
                e->file_state = 0;
            }
            if (e->thumb_slot == -2) thumb_request(i);
        } else if (e->file_state == 0 || e->file_state == 1) {
            e->file_state = state;
        }
    }
    db_mark_dirty(0);
    util_mutex_unlock(&game_list_mutex);
}

struct CachedFile {
    std::string name;
    double access_time;
    long long size;
    bool taken;
};

// The names the game writes in cached/: a game's file and its picture. The folder may be one the
// player linked elsewhere, so nothing else there is the cache's.
static bool is_cached_name(const char *name) {
    const char *dot = strchr(name, '.');
    std::string id(name, dot ? (size_t)(dot - name) : strlen(name));
    return library_id_is_safe(id.c_str()) && (!dot || !strcmp(dot, ".webp"));
}

void library_purge_cache() {
    if (util_random() * (1.0f / 32768.0f) > 0.01f) return;
    std::string folder = ios_documents_path("cached");
    std::vector<CachedFile> files;
    long long total = 0;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *item = readdir(dir)) {
            if (!is_cached_name(item->d_name)) continue;
            struct stat st;
            if (stat((folder + "/" + item->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            double atime = st.st_atim.tv_sec + st.st_atim.tv_nsec * 1e-9;
            files.push_back({item->d_name, atime, (long long)st.st_size, false});
            total += st.st_size;
        }
        closedir(dir);
    }
    for (size_t round = 0; round < files.size() && total > CACHE_LIMIT_BYTES; round++) {
        CachedFile *oldest = nullptr;
        for (CachedFile &f : files)
            if (!f.taken && (!oldest || f.access_time < oldest->access_time)) oldest = &f;
        if (!oldest) break;
        oldest->taken = true;
        std::string id = oldest->name.substr(0, 16);
        int in_table = 0;
        for (int i = 0; i < game_count && !in_table; i++) in_table = id == game_table[i].id;
        if (in_table) continue;
        if (util_remove_file((folder + "/" + oldest->name).c_str()) != 0) continue;
        total -= oldest->size;
        util_mutex_lock(&game_list_mutex);
        cJSON *node = db_get_child(db_nodes.gc, id.c_str());
        if (node) {
            static const char *const kept[] = {"s", "c", "v", "f", "sh"};
            int has_progress = 0;
            for (const char *key : kept) has_progress |= db_get_child(node, key) != nullptr;
            if (has_progress) db_delete_child(node, "vl");
            else db_delete_child(db_nodes.gc, id.c_str());
        }
        util_mutex_unlock(&game_list_mutex);
        db_mark_dirty(0);
    }
    db_save_if_dirty();
}
