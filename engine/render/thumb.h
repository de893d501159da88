// Game thumbnails: the "%s.webp" files with their title and author trailer, the cache of list
// pictures as textures, the request stack served one picture per menu tick, the level preview,
// and off-screen renders of a game (also the share picture).
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    THUMB_SLOTS = 400,
    THUMB_SIZE = 256,
    THUMB_TEXT_MAX = 16,  // title and author fields of a game entry
    THUMB_QUEUED = -2,    // GameEntry::thumb_slot while a request waits
    THUMB_NONE = -1,
};

struct ThumbSlot {
    int game;       // game_table index, -1 free
    uint8_t busy;   // the menu shows that game now
    uint32_t texture;
};

struct ThumbPreview {
    uint32_t texture;
    int game;
    int level;
};

extern ThumbSlot thumb_cache[THUMB_SLOTS];
extern int thumb_victim;
extern int thumb_requests[THUMB_SLOTS];
extern int thumb_request_count;
extern int thumb_request_head;
extern ThumbPreview thumb_preview;

// Also turns a crash note left by a render that crashed the program into its game's "err" mark.
void thumb_init();
void thumb_free_all();

// Any thread: a request from another thread waits in a small queue until the main thread
// serves the stack (thumb_poll_requests, also run by thumb_make_next).
void thumb_request(int game);
void thumb_poll_requests();
void thumb_make_next();
int thumb_make(int game, int level, int share);
// size x size RGBA, top row first, opaque; the caller frees it. Null when the renderer is off or
// the off-screen target cannot be made.
uint8_t *thumb_render_game(int game, int level, int size, int factor, int with_logo);
// The crash guard around a game's render: a crash between begin and end leaves a note
// (thumb_note_crash, safe in a signal handler) that the next start turns into the game's mark.
void thumb_guard_begin(int game);
void thumb_guard_end();
void thumb_note_crash();

// The trailer read from the end of a thumbnail file. Every length is checked against the file;
// texts longer than the entry's fields are cut to THUMB_TEXT_MAX.
struct ThumbTrailer {
    size_t image_length;
    char title[THUMB_TEXT_MAX + 1];
    char author[THUMB_TEXT_MAX + 1];
};
// 1 when the file holds a whole trailer; 0 (nothing written) when it is too short for it.
int thumb_parse_trailer(const uint8_t *data, size_t length, ThumbTrailer *out);
// Image bytes followed by the trailer of title and author (each cut to THUMB_TEXT_MAX); malloc'd.
uint8_t *thumb_build_file(const uint8_t *image, size_t image_length, const char *title,
                          const char *author, size_t *out_length);
// A 256 x 256 RGBA picture from the image part, or null (not WebP, or another size).
uint8_t *thumb_decode_image(const uint8_t *data, size_t length);
// Lossy WebP of a 256 x 256 RGBA picture (alpha ignored); malloc'd.
uint8_t *thumb_encode_image(const uint8_t *rgba, int quality, size_t *out_length);

// Thumbnail file path of a game (util_format ring), null when its id is refused.
const char *thumb_file_path(int game);
void thumb_write_file(int game, const uint8_t *rgba, int quality);
int thumb_set_trailer(const char *path, const char *title, const char *author);
// title and author must hold THUMB_TEXT_MAX + 1 bytes; untouched when 0 is returned.
int thumb_read_trailer(const char *path, char *title, char *author);

void thumb_forget(int game, int level);
void thumb_delete_file(int game);
void thumb_swap_games(int a, int b);
void thumb_swap_preview_levels(int game, int a, int b);
void thumb_draw_placeholder(int state);
