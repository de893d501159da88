// Progress database: one JSON tree in memory, a zlib-compressed JSON file on disk saved with a
// rotation of copies, the accessors every subsystem uses, and the transfer file "db_sync".
#pragma once
#include <cstdint>

#include "engine/util.h"

struct cJSON;

enum { DB_VERSION = 6 };

struct DbLoadFlags {
    uint8_t used_new;  // nothing could be read: the initial database was used
    uint8_t invalid;   // the main file read but failed the node check
    uint8_t used_bak, used_lod, used_tmp;
    char unreadable[96];  // why the main file could not be read at all (it was moved aside), or ""
    // The copy loaded in place of the main file: 'b' the backup, 'l' the last good load, or 0; and
    // what was wrong with the main file then: 0 missing, 1 damaged, 2 not progress data.
    char loaded_from;
    uint8_t main_state;
    // A copy that may be whole could not be read ("path: reason"): the start must stop, and no
    // save writes until the next db_open.
    char failed[1200];
    // Nothing was there to load (a first start), and the new progress could not be written: why
    // (error 0 when it was written).
    UtilFailure new_unsaved;
};

struct DbNodes {
    cJSON *gc, *gb, *gw, *gf, *gd;  // game progress nodes by kind
    cJSON *w;                       // quest worlds (array)
    cJSON *f;                       // battle slots (array)
    cJSON *c;                       // daily challenge record
};

extern cJSON *progress_db;
extern uint8_t db_dirty;
extern DbLoadFlags db_load_flags;
extern DbNodes db_nodes;

// Lifecycle
void db_open();
void db_save_if_dirty();
void db_close();
cJSON *db_read_file(const char *path);
int db_write_file(const char *path, cJSON *tree, int fast, UtilFailure *failure = nullptr);
int db_validate();
// Why the start stops when db_load_flags.failed is set, for the player (util_format ring).
const char *db_read_refusal_text();
// "Failed to save data! " and why a write failed (util_format ring).
const char *db_save_failure_text(const UtilFailure &failure);
// A save that failed is tried again every few seconds while the game runs, without telling the
// failure again: called every tick.
void db_retry_failed_save();
// At a close, progress that could not be saved: its loss in the player's words after also_lost
// (words about other losses of this close, or null), noted beside the database for the next start
// in room taken at the open; null when there is nothing to tell. db_unsaved_at_close gives the
// same words until the process ends, and db_unsaved_noted whether the next start can tell them.
const char *db_note_unsaved_at_close(const char *also_lost = nullptr);
const char *db_unsaved_at_close();
int db_unsaved_noted();
// What a close noted it could not save, once (the note goes), or null (util_format ring).
const char *db_take_lost_note();
void db_stamp_first_launch();
void db_reset_quest();

// Accessors: lookups are case-sensitive and find the first child; a null node reads as missing.
// They never mark the tree changed: callers call db_mark_dirty.
cJSON *db_get_child(cJSON *node, const char *key);
double db_get_number(cJSON *node, const char *key, double fallback);
void db_set_number(cJSON *node, const char *key, double value);
const char *db_get_string(cJSON *node, const char *key, const char *fallback);
void db_set_string(cJSON *node, const char *key, const char *text);
cJSON *db_get_or_add_object(cJSON *node, const char *key);
void db_delete_child(cJSON *node, const char *key);
int db_node_is_empty(cJSON *node);
void db_copy_number(cJSON *dst, cJSON *src, const char *key, int only_if_present);
void db_mark_dirty(int save_now);
// Truncates a stored number toward zero, saturating at the int range (NaN reads 0).
int db_to_int(double value);

// Game and level nodes
cJSON *db_games_node_for_kind(int kind);
cJSON *db_game_node(int entry);
void db_remove_game_node(int entry);
cJSON *db_level_node(cJSON *game_node, int level);
void db_set_level_value(cJSON *game_node, int level, double value);
void db_delete_level_value(int entry, int level);
int db_get_level_rank(int entry, int level);
void db_set_level_rank(int entry, int level, int value);
cJSON *db_world_entry(int world);
cJSON *db_world_game_items(int world, const char *id);
cJSON *db_find_world_item(int world, const char *id, int level, int g);
void db_delete_key_in_games(const char *key);
// Takes game_list_mutex: may be called from worker threads (see library.h).
int db_list_games_of_kind(int kind, int max, int *out);

// Transfer file. The export returns 1 when the file was written; a failure is shown to the player
// and the caller must not upload whatever file is there.
int db_export_sync();
int db_import_sync();
