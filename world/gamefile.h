// Game file format: a zlib stream of a little-endian record (header strings, then one entry per
// own block type). Reader for versions 26..31 (hardened: files come from other players),
// writer for version 31, the conversions to and from the registry, and the small edits the
// menus make to closed files.
#pragma once
#include <cstddef>
#include <cstdint>

struct UtilFailure;

enum {
    GAMEFILE_VERSION = 31,
    GAMEFILE_OLDEST_VERSION = 26,
    GAMEFILE_MAX_ENTRIES = 256,
    // Error codes of the reader
    GAMEFILE_OK = 0,
    GAMEFILE_TOO_NEW = 1,
    GAMEFILE_UNREADABLE = 2,
};

// Limits of what the reader accepts.
#define GAMEFILE_MAX_INFLATED (64u << 20)
#define GAMEFILE_MAX_GRID_AXIS 512
#define GAMEFILE_MAX_GRID_CELLS (1 << 20)

// Entry flag bits (low byte F, high byte G).
enum {
    GF_LOCKED = 0x80,
    GF_PROTECTED = 0x40,
    GF_COLLIDER = 0x20,
    GF_GROUP = 0x10,
    GF_MODEL = 0x08,
    GF_GRID = 0x04,
    GF_SETTINGS = 0x02,
    GF_WIRES = 0x01,
    GG_KIND = 0x10,
    GG_NAME = 0x08,
    GG_LEGACY_BYTE = 0x04,
    GG_LEGACY_WORD = 0x02,
    GG_COLOUR = 0x01,
};

// A setting as the file holds it; text values (type 6 and terminal declarations) are heap
// strings of at most 15 characters.
struct GameFileSetting {
    uint8_t index;
    uint8_t type;
    int16_t position[3];
    union {
        uint8_t u8;
        uint16_t u16;
        int32_t i32;
        float f32;
        float vec3[3];
    } value;
    char *text;
};

struct GameFileEntry {
    uint8_t has_kind, has_name, has_legacy_byte, has_legacy_word, has_colour;
    uint8_t locked, is_protected, has_collider, has_group, has_model, has_grid, has_settings,
        has_wires;
    uint8_t kind;
    char *name;
    uint8_t legacy_byte;
    uint32_t legacy_word;
    uint8_t colour;
    uint8_t extra_byte;  // version 26 only
    uint8_t collider;
    int16_t group_id;
    uint8_t offset[3];
    uint8_t *model;  // 3072 bytes
    int16_t grid_size[3];
    uint16_t *grid;
    int setting_count;
    GameFileSetting *settings;
    int wire_count;
    int16_t (*wire_cells_a)[3];
    int16_t (*wire_cells_b)[3];
    int16_t (*wire_terminals_a)[3];
    int16_t (*wire_terminals_b)[3];
    uint8_t region_count;  // regions of the model, counted when read
};

struct GameFile {
    char *title;
    char *author;
    char *description;
    uint16_t id_base;
    uint16_t entry_count;
    GameFileEntry *entries;
    int version;  // of the file read; the version written for a file built in memory
};

// Version of the game last loaded for play or edit (gamefile_load_into_types); reading a file
// for any other purpose (summaries, edits, block models) leaves it alone.
extern int game_file_version;

// On failure errno is 0 when the file was read and its bytes are no game file, else it says why
// the file could not be read (ENOENT: there is none).
GameFile *gamefile_read(const char *path, uint8_t *error);
// Parses inflated bytes (versions 27..31 layout; 26 with its extra byte when version is 26).
// Returns null for a malformed or hostile record.
GameFile *gamefile_parse(const uint8_t *data, size_t length);
// Reads zlib bytes from memory: error as gamefile_read (without touching game_file_version).
GameFile *gamefile_read_memory(const uint8_t *data, size_t length, uint8_t *error);
// Appends the entries to block_types and sets the open game's header; frees the file.
// Returns 0, or 2 when the file does not fit the registry (nothing is changed then).
int gamefile_apply(GameFile *file);
// Loads a game for play or edit: gamefile_read, gamefile_apply, and game_file_version.
int gamefile_load_into_types(const char *path);
int gamefile_load_from_memory(const uint8_t *data, size_t length);
GameFile *gamefile_from_editor();
uint8_t *gamefile_serialize(GameFile *file, size_t *out_size);
// Returns the compressed size, or 0 when the file could not be written.
// The write takes the file and frees it. A failure to write (or, for an edit of a closed file, to
// read it) fills the failure.
int gamefile_write(const char *path, GameFile *file, UtilFailure *failure = nullptr);
int gamefile_save_editor(const char *path, UtilFailure *failure = nullptr);
// The editor opened the game at path: what it holds now is what the file holds.
void gamefile_note_opened(const char *path);
// 1 when the file holds just what gamefile_save_editor would write, or the editor holds just what
// it opened there or last wrote there, the file unchanged since: the editor changed nothing.
int gamefile_holds_editor(const char *path);
uint8_t *gamefile_save_to_memory(size_t *out_size);
int gamefile_read_summary(const char *path, int game);
// The result kinds (bit k for kind k) that the Set Score blocks of each level can give it, the
// blocks of the own types placed in the level at any depth included: masks[i] for the i-th level
// in file order, for at most capacity levels. Returns the number of levels in the file.
int gamefile_level_score_kinds(const GameFile *file, uint8_t *masks, int capacity);
int gamefile_update_header(const char *path, const char *title, const char *author,
                           const char *description, int protect_mode, UtilFailure *failure = nullptr);
int gamefile_rename_level(const char *path, int entry, const char *name, UtilFailure *failure = nullptr);
int gamefile_insert_level(const char *path, int entry, int new_flag, UtilFailure *failure = nullptr);
int gamefile_remove_level(const char *path, int entry, UtilFailure *failure = nullptr);
int gamefile_move_level(const char *path, int entry, int delta);
int gamefile_create_new(const char *path, const char *title, const char *author, UtilFailure *failure = nullptr);
void gamefile_free(GameFile *file);
void gamefile_free_entry(GameFileEntry *entry);
