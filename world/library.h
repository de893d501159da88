// Game library: the table of every game the menus know in this run, the rules that turn a game's
// kind and id into file paths, badges, the documents folders and the download cache; and the
// level list of the game whose header was read last.
#pragma once
#include <cstddef>
#include <cstdint>

struct UtilFailure;

enum {
    GAME_TABLE_CAPACITY = 4096,
    LEVEL_LIST_CAPACITY = 100,
    CACHE_LIMIT_BYTES = 104857600,  // 100 MiB
};

// GameKind
enum {
    GAME_KIND_QUEST = 0,
    GAME_KIND_FIGHT = 1,
    GAME_KIND_DAILY = 2,
    GAME_KIND_SEARCH = 19,
    GAME_KIND_MODERATION = 20,
    GAME_KIND_LINK = 21,
    GAME_KIND_CREATED = 22,
    GAME_KIND_CREATED_FIXED = 26,
};

// The created game listed on its own (kind 26).
#define LIBRARY_FIXED_CREATED_ID "0000500000000000"

struct GameEntry {
    int16_t price;
    char uploader_id[37];
    uint8_t tags[8];
    int32_t plays;
    int32_t likes;
    int32_t stats_time;
    uint8_t bought, voted_up, voted_down, reported;
    int32_t local_version;
    char title[17];
    char author[17];
    char description[141];
    uint8_t colour;
    char id[33];
    // 0 none, 1 downloading, 2 present, 3 needs newer version, 4 failed (damaged or missing),
    // 5 present but could not be read (a read error, not damage: Reload tries again)
    uint8_t file_state;
    int32_t kind;
    uint8_t tab;
    int32_t world;
    uint8_t unseen;
    uint8_t bounce;
    int16_t scene_objects[2];
    int32_t thumb_slot;
    uint8_t protection;
    float title_scale;
    uint8_t badge_kind;
    int32_t badge_value;
    uint8_t is_new;
    char badge_text[6];
    uint8_t badge_colour;
    uint8_t on_screen;  // the game's box is in view in the menu
    uint8_t listed;     // the menu placed the game's box on a page at its last build
};

struct LevelEntry {
    char name[17];
    uint8_t completed;
    uint8_t result_state;  // 0 no result, 1 completed without a ranked value, 2..5 a value of that result kind
    float best;
    float today_best;
    uint8_t colour;
    uint8_t menu_flags[2];
    float name_scale;
};

extern GameEntry game_table[GAME_TABLE_CAPACITY];
extern int game_count;
extern LevelEntry level_list[LEVEL_LIST_CAPACITY];
extern int level_count;
extern int current_level;

void library_reset();
// The file state of a game whose file failed to load, from errno after gamefile_read: 5 when
// the file could not be read, 4 when it is missing or damaged.
int library_failed_load_state(int error);
// Whether a failed read's errno means the file is gone: missing, or a link to nothing in its place.
int library_file_gone(int error);
// Settles the temporaries a kill left in created/ while a game or its picture was written: a
// whole game file newer than the game's takes its place (or, where it cannot, stays for a later
// start); a whole one older than the game's file was kept by such a start and becomes a new game of
// the player's (where it cannot, it stays); the rest are removed. told gets what the player is to
// read of edits that are lost, kept as a new game or waiting ("" when none). Returns the count of
// names adopted, copied or removed.
int library_finish_interrupted_saves(char *told, size_t size);
// Lists again every valid game file in created/ that the database does not name (a kill between
// writing a new game's file and saving the database); saves when it adopted any. Returns the count.
int library_adopt_created();
// Tells the player (a message after those shown) when created/ cannot be read.
void library_report_unreadable_created();
void library_shutdown();
// Threads: library_add_entry, library_download_finished and db_list_games_of_kind take
// game_list_mutex themselves, so REST workers and cloud completions may call them; every other
// operation on the table and the level list is main-thread only.
int library_add_entry(int kind, const char *id);
// library_add_entry for a caller that already holds game_list_mutex.
int library_add_entry_held(int kind, const char *id);
int library_find_entry(int kind, int world, const char *id);
// Removes the game's file and picture (the program's own games keep theirs); 0 when the file
// stays, errno and the failure saying why.
int library_delete_game_file(int entry, UtilFailure *failure = nullptr);
// Takes the game off the table; with delete_files its file, picture and progress go too. 0 when
// its file could not be removed (errno says why): then nothing changed.
int library_remove_entry(int entry, int delete_files);
void library_swap_entries(int a, int b);
int library_move_entry_last(int entry);
void library_swap_levels(int game, int a, int b);
void library_update_badge(int entry);

// 1 when the id may name a file: exactly 16 hex digits, or one of the fixed names the program
// itself uses ("menu", "fight", "temp"). Ids come from servers and links: nothing else reaches
// a path.
// A game id: 16 upper-case hexadecimal digits. Every reader of an id from outside (links, server
// replies, the cloud's requests, file names) checks it with this.
int library_is_game_id(const char *id);
// A game id or one of the game's own fixed names, safe as a file name in the documents folder.
int library_id_is_safe(const char *id);
// The one writer of a game's file, whoever writes it (a save, a copy, a download): a temporary name
// beside a file named by a game id may hold a save a start could not put in place and promised to
// keep, so the write takes another name. Other files are written as util_write_file does.
int library_write_game_file(const char *path, const void *data, size_t length, UtilFailure *failure = nullptr);
// The file at `from` written to `to` by library_write_game_file; a failure to read or write fills
// the failure.
int library_copy_game_file(const char *from, const char *to, UtilFailure *failure = nullptr);
// Path of a game's file (util_format ring; copy what you keep), or null when the id is refused.
const char *library_game_path(int kind, const char *id);
// Quest, battle and daily games come with the game, in the read-only resources.
int library_kind_is_shipped(int kind);
// Where a game's picture is kept: beside the game's file, or in the documents for shipped games.
const char *library_thumb_path(int kind, const char *id);
const char *library_review_suffix(int kind);
// Cloud storage paths; null when the id is refused.
const char *library_image_path(int kind, const char *id);
const char *library_remote_game_path(int kind, const char *id);

int library_is_cached_kind(int entry);
int library_is_foreign(int entry);
int library_is_world_locked(int entry);
int library_is_quest_game(int entry);
int library_is_system_id(int entry);
float library_fit_title_scale(int entry);
float library_fit_level_name_scale(int level);
int library_level_has_own_name(const char *name);
const char *library_level_list_title(int level);
const char *library_level_header_title(int level);

void library_download_finished(const char *local_path, const char *id, int ok);
void library_purge_cache();
