// Transfer file "db_sync": quest, battle and daily progress carried between installations
// through the cloud backup.
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <initializer_list>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "world/db.h"
#include "world/library.h"

static const int SYNC_MARK = 98;
static const int SYNC_NEWEST_READABLE = 118;

static const char *const sync_copied[] = {"us", "uw", "uwu", "w", "uc", "gf", "f"};
static const char *const sync_counters[] = {"bwc", "bpc", "dc", "dtc", "ds", "dh", "dhtc", "dct", "dht"};

int db_export_sync() {
    cJSON *out = cJSON_CreateObject();
    cJSON *v = db_get_child(progress_db, "v");
    if (v) cJSON_AddItemToObject(out, "v", cJSON_Duplicate(v, 1));
    cJSON_AddNumberToObject(out, "va", SYNC_MARK);
    util_mutex_lock(&game_list_mutex);
    for (const char *key : sync_copied) {
        cJSON *child = db_get_child(progress_db, key);
        if (child) cJSON_AddItemToObject(out, key, cJSON_Duplicate(child, 1));
    }
    util_mutex_unlock(&game_list_mutex);
    for (const char *key : sync_counters) db_copy_number(out, progress_db, key, 0);
    UtilFailure failure = util_failure(EIO);
    int ok = db_write_file(ios_documents_path("db_sync"), out, 0, &failure);
    cJSON_Delete(out);
    if (!ok) msgbox_show(1, db_save_failure_text(failure));
    return ok;
}

static int optional_number(const cJSON *root, const char *key) {
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, key);
    return !item || cJSON_IsNumber(item);
}

// Challenge items: {"l", "g", "p", "d"}, all numbers when present.
static int items_are_valid(const cJSON *items) {
    if (!cJSON_IsArray(items)) return 0;
    for (const cJSON *item = items->child; item; item = item->next) {
        if (!cJSON_IsObject(item)) return 0;
        for (const char *key : {"l", "g", "p", "d"})
            if (!optional_number(item, key)) return 0;
    }
    return 1;
}

// Every key that names a game must be an id the library can turn into a path.
static int games_are_valid(const cJSON *node, int (*value_ok)(const cJSON *)) {
    for (const cJSON *game = node->child; game; game = game->next)
        if (!library_id_is_safe(game->string) || !value_ok(game)) return 0;
    return 1;
}

static int is_object(const cJSON *item) { return cJSON_IsObject(item); }

// The whole file is checked before anything of it reaches the database.
static int sync_file_is_valid(const cJSON *file) {
    if (!cJSON_IsObject(file)) return 0;
    for (const char *key : {"v", "va", "us", "uw", "uwu", "uc"})
        if (!optional_number(file, key)) return 0;
    for (const char *key : sync_counters)
        if (!optional_number(file, key)) return 0;
    // "w" is a node the database cannot be without: a file that lacks it would leave a tree
    // that no later save accepts.
    const cJSON *w = cJSON_GetObjectItemCaseSensitive(file, "w");
    if (!cJSON_IsArray(w)) return 0;
    for (const cJSON *world = w->child; world; world = world->next)
        if (!cJSON_IsObject(world) || !games_are_valid(world, items_are_valid)) return 0;
    const cJSON *gf = cJSON_GetObjectItemCaseSensitive(file, "gf");
    if (gf && (!cJSON_IsObject(gf) || !games_are_valid(gf, is_object))) return 0;
    const cJSON *f = cJSON_GetObjectItemCaseSensitive(file, "f");
    if (f) {
        if (!cJSON_IsArray(f)) return 0;
        for (const cJSON *slot = f->child; slot; slot = slot->next)
            if (!cJSON_IsObject(slot)) return 0;
    }
    return 1;
}

// Detaches and frees the root's child, then appends a copy of the file's (none when the file
// lacks it).
static void replace_from_file(cJSON *file, const char *key) {
    db_delete_child(progress_db, key);
    cJSON *child = cJSON_GetObjectItemCaseSensitive(file, key);
    if (child) cJSON_AddItemToObject(progress_db, key, cJSON_Duplicate(child, 1));
}

int db_import_sync() {
    cJSON *file = db_read_file(ios_documents_path("db_sync"));
    // A newer installation may have changed the layout: tell the player so before checking it.
    cJSON *va = cJSON_IsObject(file) ? db_get_child(file, "va") : nullptr;
    if (cJSON_IsNumber(va) && db_to_int(va->valuedouble) > SYNC_NEWEST_READABLE) {
        cJSON_Delete(file);
        msgbox_show(1,
                    "Cancelled because the data requires a newer version of Blorvex. Update the app and "
                    "try again!");
        return 0;
    }
    if (!sync_file_is_valid(file)) {
        cJSON_Delete(file);
        msgbox_show(1, "Failed to Load Quest! (Not sure why.)");
        firebase_log_event("db_sync_error_load_quest");
        return 0;
    }
    int file_stars = db_to_int(db_get_number(file, "us", 0));
    if (stars > file_stars) {
        cJSON_Delete(file);
        char message[160];
        snprintf(message, sizeof message,
                 "Cancelled because the data is old (only %i stars, but you already have %i stars)",
                 file_stars, stars);
        msgbox_show(1, message);
        return 0;
    }

    int battle = db_get_child(file, "uc") && db_get_child(file, "f") && db_get_child(file, "gf");
    util_mutex_lock(&game_list_mutex);
    for (const char *key : {"us", "uw", "uwu", "w"}) replace_from_file(file, key);
    if (battle)
        for (const char *key : {"uc", "f", "gf"}) replace_from_file(file, key);
    db_nodes.w = db_get_child(progress_db, "w");
    db_nodes.f = db_get_child(progress_db, "f");
    db_nodes.gf = db_get_child(progress_db, "gf");
    util_mutex_unlock(&game_list_mutex);
    for (const char *key : sync_counters) db_copy_number(progress_db, file, key, 1);

    for (int i = game_count - 1; i >= 0; i--) {
        if (game_table[i].kind != GAME_KIND_QUEST) continue;
        library_move_entry_last(i);
        game_count--;
    }
    quest_load_worlds();
    worldmap_reset();
    menu_switch_tab(1);
    menu_build_pages();
    worldmap_scroll_to_current(1);
    if (battle) battle_load();
    daily_load_counters();
    cJSON_Delete(file);
    // Saved once the modules have reloaded from it, with whatever they set right on the way.
    db_mark_dirty(1);
    return 1;
}
