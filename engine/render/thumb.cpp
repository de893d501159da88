/*
 * Keeps game thumbnails: requests for list pictures gather in a ring used as a stack and are
 * served one per thumb_make_next call, each becoming a texture in a thumb_cache slot picked
 * round-robin. A picture comes from the game's stored WebP file with its title and author trailer,
 * or else from an off-screen render of the game that is then written back as that file. A render
 * loads the game, runs its first script ticks, draws the shadow map and then the main pass into an
 * enlarged square target, and halves the result down. A crash guard around renders of created and
 * downloaded games leaves a note that thumb_init turns into the game's "err" mark.
 */
#include "engine/render/thumb.h"

#include <GLES2/gl2.h>
#include <cerrno>
#include <cjson/cJSON.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/editmesh.h"
#include "engine/render/frame.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "runtime/script/controls.h"
#include "runtime/script/script.h"
#include "world/db.h"
#include "world/library.h"
#include "world/object.h"

ThumbSlot thumb_cache[THUMB_SLOTS];
// Slot where take_slot starts its search; it moves to just past each slot taken.
int thumb_victim;
// Ring of requested game indices: thumb_request_head is the next write position and
// thumb_request_count the number held, so the newest request sits just before the head.
int thumb_requests[THUMB_SLOTS];
int thumb_request_count;
int thumb_request_head;
ThumbPreview thumb_preview = {0, -1, -1};

static const int LOGO_CELL = 986;
static const int SCREENSHOT_SOUND = SOUND_SCREENSHOT_DONE;

// Requests made on other threads (download completions) wait here for the main thread. The
// queue never touches game entries, so it needs no lock but its own.
static std::mutex pending_mutex;
// Requests from other threads, oldest first, read and written only under pending_mutex.
static int pending[THUMB_SLOTS];
static int pending_count;
static pthread_t main_thread;
static bool main_thread_known;

// Until thumb_init records the main thread, every caller counts as the main thread.
static bool on_main_thread() { return !main_thread_known || pthread_equal(pthread_self(), main_thread); }

// Null for any index outside game_table; each public entry point checks this before touching an
// entry.
static GameEntry *entry(int game) { return game >= 0 && game < game_count ? &game_table[game] : nullptr; }

// The crash guard. A render that crashes the program marks its game "err", so the next start
// shows the placeholder instead of crashing again. The mark is written by the crash handler
// only: a mark saved before the render would stay after a kill or a power cut mid-render, and
// a good game would be offered only Reload and Remove. While a render runs, the note the handler
// writes is ready here in full ("kind id"), since a handler may only open, write and close.
static std::string crash_note_path;
static char crash_note_text[64];
static volatile sig_atomic_t crash_note_length;

void thumb_guard_begin(int game) {
    const GameEntry *e = entry(game);
    if (!e) return;
    // The note is formatted here, on a normal thread, so that the signal-time writer only copies
    // bytes.
    int n = snprintf(crash_note_text, sizeof crash_note_text, "%d %s\n", e->kind, e->id);
    // A failed or cut-off format leaves length 0, so a crash during this render writes no note.
    crash_note_length = n > 0 && n < (int)sizeof crash_note_text ? n : 0;
}

void thumb_guard_end() { crash_note_length = 0; }

void thumb_note_crash() {
    // Runs in a signal handler: the length is read once, and fsync follows only a write of the
    // whole note.
    int length = crash_note_length;
    if (!length || crash_note_path.empty()) return;
    int fd = util_create_new(crash_note_path.c_str(), 0600);
    if (fd < 0) return;
    if (write(fd, crash_note_text, (size_t)length) == length) fsync(fd);
    close(fd);
}

// A note left by a crash becomes the game's "err" mark; the note goes once the mark is saved.
static void take_crash_note() {
    size_t length = 0;
    uint8_t *data = util_read_file(crash_note_path.c_str(), &length, 4096);
    if (!data) return;
    int kind = -1;
    char id[33] = {0};
    // The id buffer holds 32 characters plus the terminator, matching the %32s limit.
    int fields = sscanf((const char *)data, "%d %32s", &kind, id);
    free(data);
    // Only a note with both fields, a kind in 0..255 and an id library_id_is_safe accepts marks a
    // game; any other note is simply removed.
    if (fields == 2 && kind >= 0 && kind < 256 && library_id_is_safe(id)) {
        util_mutex_lock(&game_list_mutex);
        // The games list mutex covers only finding or adding the node, not setting the mark.
        cJSON *node = db_get_or_add_object(db_games_node_for_kind(kind), id);
        util_mutex_unlock(&game_list_mutex);
        db_set_number(node, "err", 1);
        db_mark_dirty(1);
        if (db_dirty) return;  // not saved: the note stays for the next start
    }
    util_remove_file(crash_note_path.c_str());
}

void thumb_init() {
    // Recorded first, so that from here on thumb_request calls from other threads go to the
    // pending queue.
    main_thread = pthread_self();
    main_thread_known = true;
    crash_note_length = 0;
    crash_note_path = ios_documents_path("thumb.crash");
    // The note is turned into a mark before the cache is reset.
    take_crash_note();
    for (ThumbSlot &s : thumb_cache) s = {-1, 0, 0};
    thumb_victim = 0;
    thumb_request_count = thumb_request_head = 0;
    thumb_preview = {0, -1, -1};
    // Cleared under the lock, since download threads may call thumb_request at any time.
    std::lock_guard<std::mutex> lock(pending_mutex);
    pending_count = 0;
}

void thumb_free_all() {
    for (ThumbSlot &s : thumb_cache) {
        // The game indices stay in the slots; only the textures go.
        render_delete_texture(s.texture);
        s.texture = 0;
    }
    render_delete_texture(thumb_preview.texture);
    thumb_preview.texture = 0;
}

// ---- requests ----

static void push_request(int game) {
    // A full ring's head is also its oldest entry, which the new request overwrites.
    if (thumb_request_count == THUMB_SLOTS) {
        // The oldest request is overwritten: its game may ask again later.
        if (GameEntry *old = entry(thumb_requests[thumb_request_head])) old->thumb_slot = THUMB_NONE;
    } else {
        thumb_request_count++;
    }
    thumb_requests[thumb_request_head] = game;
    thumb_request_head = (thumb_request_head + 1) % THUMB_SLOTS;
    if (GameEntry *e = entry(game)) e->thumb_slot = THUMB_QUEUED;
}

void thumb_request(int game) {
    if (!on_main_thread()) {
        std::lock_guard<std::mutex> lock(pending_mutex);
        // A full queue drops its oldest entry: with 400 held, memmove shifts entries 1..399 down
        // to 0..398 and the new game goes in at 399.
        if (pending_count == THUMB_SLOTS) {
            memmove(pending, pending + 1, sizeof(int) * (THUMB_SLOTS - 1));
            pending_count--;
        }
        pending[pending_count++] = game;
        return;
    }
    // Only main-thread requests are checked now; queued ones are checked when polled, since the
    // table may change meanwhile.
    if (!entry(game)) return;
    push_request(game);
}

void thumb_poll_requests() {
    // The queue is copied out under the lock and pushed after releasing it, so push_request writes
    // game entries without holding pending_mutex; indices no longer valid are dropped.
    int taken[THUMB_SLOTS];
    int count;
    {
        std::lock_guard<std::mutex> lock(pending_mutex);
        count = pending_count;
        memcpy(taken, pending, sizeof(int) * count);
        pending_count = 0;
    }
    for (int i = 0; i < count; i++)
        if (entry(taken[i])) push_request(taken[i]);
}

void thumb_make_next() {
    thumb_poll_requests();
    if (thumb_request_count == 0) return;
    // Takes the newest request, so later requests are served first: a head of 0 steps back to 399.
    thumb_request_head = (thumb_request_head + THUMB_SLOTS - 1) % THUMB_SLOTS;
    int game = thumb_requests[thumb_request_head];
    thumb_request_count--;
    GameEntry *e = entry(game);
    // A game that already has a slot is skipped without a render.
    if (!e || e->thumb_slot >= 0) return;
    // Only games on screen or of the fight kind are drawn; any other goes back to THUMB_NONE, so a
    // later request can queue it again.
    if (e->on_screen || e->kind == GAME_KIND_FIGHT) {
        if (thumb_make(game, -1, 0)) audio_play(SCREENSHOT_SOUND, 0.1f, 1.5f);
    } else {
        e->thumb_slot = THUMB_NONE;
    }
}

// ---- files ----

static void copy_text(char *out, const uint8_t *text, size_t length) {
    // out must hold THUMB_TEXT_MAX + 1 bytes for the cut text and its terminator.
    if (length > THUMB_TEXT_MAX) length = THUMB_TEXT_MAX;
    memcpy(out, text, length);
    out[length] = 0;
}

int thumb_parse_trailer(const uint8_t *data, size_t length, ThumbTrailer *out) {
    if (!data || length < 2) return 0;
    // The trailer is read backwards: with a 100-byte image, title "Hi" and author "Bo" the file is
    // 106 bytes; a = data[105] = 2, t = data[102] = 2, image_length = 106 - 2 - 2 - 2 = 100, the
    // title starts at 100 and the author at 103.
    size_t a = data[length - 1];
    // Each length byte is checked against the file before it is used, so a short or damaged file
    // gives 0 rather than a read before its start.
    if (a + 2 > length) return 0;
    size_t t = data[length - 2 - a];
    if (a + t + 2 > length) return 0;
    out->image_length = length - a - t - 2;
    copy_text(out->title, data + out->image_length, t);
    copy_text(out->author, data + length - 1 - a, a);
    return 1;
}

uint8_t *thumb_build_file(const uint8_t *image, size_t image_length, const char *title,
                          const char *author, size_t *out_length) {
    // Both lengths are at most 16, so each fits the single length byte that follows its text.
    size_t t = strnlen(title ? title : "", THUMB_TEXT_MAX);
    size_t a = strnlen(author ? author : "", THUMB_TEXT_MAX);
    size_t length = image_length + t + a + 2;
    uint8_t *out = (uint8_t *)malloc(length);
    if (!out) return nullptr;
    if (image_length) memcpy(out, image, image_length);
    uint8_t *p = out + image_length;
    if (t) memcpy(p, title, t);
    p[t] = (uint8_t)t;
    p += t + 1;
    if (a) memcpy(p, author, a);
    p[a] = (uint8_t)a;
    *out_length = length;
    return out;
}

uint8_t *thumb_decode_image(const uint8_t *data, size_t length) {
    if (!data || length == 0) return nullptr;
    int width = 0, height = 0;
    // A picture of another size would be read past its end by every user of a 256 square.
    if (!WebPGetInfo(data, length, &width, &height) || width != THUMB_SIZE || height != THUMB_SIZE)
        return nullptr;
    uint8_t *decoded = WebPDecodeRGBA(data, length, &width, &height);
    if (!decoded) return nullptr;
    if (width != THUMB_SIZE || height != THUMB_SIZE) {
        WebPFree(decoded);
        return nullptr;
    }
    // Copied into a malloc'd buffer, so callers release it with free rather than WebPFree.
    size_t bytes = (size_t)THUMB_SIZE * THUMB_SIZE * 4;
    uint8_t *pixels = (uint8_t *)malloc(bytes);
    if (pixels) memcpy(pixels, decoded, bytes);
    WebPFree(decoded);
    return pixels;
}

uint8_t *thumb_encode_image(const uint8_t *rgba, int quality, size_t *out_length) {
    *out_length = 0;
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, (float)quality) || !WebPPictureInit(&picture))
        return nullptr;
    // Beyond the quality the settings are fixed: the slowest, most compact method, no deblocking
    // filter, lossy.
    config.method = 6;
    config.filter_strength = 0;
    config.lossless = 0;
    picture.width = THUMB_SIZE;
    picture.height = THUMB_SIZE;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    uint8_t *out = nullptr;
    // RGBX import reads THUMB_SIZE * 4 bytes per row and ignores the fourth byte; a failed import
    // or empty output returns null with out_length 0.
    if (WebPPictureImportRGBX(&picture, rgba, THUMB_SIZE * 4)) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        WebPEncode(&config, &picture);
        if (writer.size) {
            out = (uint8_t *)malloc(writer.size);
            if (out) {
                memcpy(out, writer.mem, writer.size);
                *out_length = writer.size;
            }
        }
    }
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return out;
}

const char *thumb_file_path(int game) {
    GameEntry *e = entry(game);
    if (!e) return nullptr;
    return library_thumb_path(e->kind, e->id);
}

void thumb_write_file(int game, const uint8_t *rgba, int quality) {
    GameEntry *e = entry(game);
    if (!e || !rgba) return;
    const char *p = thumb_file_path(game);
    if (!p) return;
    // Copied at once, since the header gives the path from a util_format ring that later
    // formatting may reuse.
    std::string path = p;
    size_t image_length = 0, length = 0;
    uint8_t *image = thumb_encode_image(rgba, quality, &image_length);
    uint8_t *file = thumb_build_file(image, image_length, e->title, e->author, &length);
    if (file) util_write_file(path.c_str(), file, length);
    free(file);
    free(image);
}

// A picture of a few hundred points with its trailer is far smaller.
static const size_t THUMB_FILE_MAX = (size_t)16 << 20;

// The whole file and its trailer; null when the file is missing or its trailer is not whole.
static uint8_t *read_with_trailer(const char *path, ThumbTrailer *trailer) {
    size_t length = 0;
    // A null path reads nothing and yields null.
    uint8_t *data = path ? util_read_file(path, &length, THUMB_FILE_MAX) : nullptr;
    if (data && !thumb_parse_trailer(data, length, trailer)) {
        free(data);
        return nullptr;
    }
    return data;
}

int thumb_set_trailer(const char *path, const char *title, const char *author) {
    ThumbTrailer trailer;
    uint8_t *data = read_with_trailer(path, &trailer);
    int ok = data != nullptr;
    if (ok) {
        size_t out_length = 0;
        // The stored image bytes are kept and only the trailer is replaced.
        uint8_t *out = thumb_build_file(data, trailer.image_length, title, author, &out_length);
        if (out) util_write_file(path, out, out_length);
        free(out);
    }
    free(data);
    return ok;
}

int thumb_read_trailer(const char *path, char *title, char *author) {
    ThumbTrailer trailer;
    uint8_t *data = read_with_trailer(path, &trailer);
    if (!data) return 0;
    free(data);
    // Each copy takes THUMB_TEXT_MAX + 1 bytes, the terminator included.
    if (title) memcpy(title, trailer.title, sizeof trailer.title);
    if (author) memcpy(author, trailer.author, sizeof trailer.author);
    return 1;
}

// ---- the cache ----

static int take_slot() {
    // Starts at thumb_victim and takes the first slot not busy; when every slot is busy, the
    // victim slot is taken anyway.
    int chosen = thumb_victim;
    for (int i = 0; i < THUMB_SLOTS; i++) {
        int s = (thumb_victim + i) % THUMB_SLOTS;
        if (!thumb_cache[s].busy) {
            chosen = s;
            break;
        }
    }
    thumb_victim = (chosen + 1) % THUMB_SLOTS;
    ThumbSlot &slot = thumb_cache[chosen];
    render_delete_texture(slot.texture);
    slot.texture = 0;
    // The old owner is detached only if it still points at this slot, since thumb_forget may
    // already have cleared it.
    if (GameEntry *old = entry(slot.game))
        if (old->thumb_slot == chosen) old->thumb_slot = THUMB_NONE;
    slot.game = -1;
    return chosen;
}

// The picture of a list entry: a stored file when it decodes, else a fresh render written back.
static int make_list_picture(int game) {
    GameEntry *e = &game_table[game];
    // For a downloaded kind with no "err" mark whose "vr" and "vl" numbers differ (each read with
    // a default of -1), the file is fetched from the server into the local thumbnail path and no
    // picture is made now.
    if (library_is_cached_kind(game)) {
        cJSON *node = db_game_node(game);
        if (db_get_number(node, "err", 0) == 0 &&
            db_to_int(db_get_number(node, "vr", -1)) != db_to_int(db_get_number(node, "vl", -1))) {
            const char *image = library_image_path(e->kind, e->id);
            const char *local = thumb_file_path(game);
            if (image && local) {
                std::string remote = util_format("%s.webp", image), path = local;
                firebase_download_file(remote.c_str(), path.c_str(), e->id);
            }
            return 0;
        }
    }
    uint8_t *pixels = nullptr;
    if (const char *p = thumb_file_path(game)) {
        ThumbTrailer trailer;
        uint8_t *data = read_with_trailer(p, &trailer);
        if (data) {
            // The trailer's title and author replace the entry's own.
            memcpy(e->title, trailer.title, sizeof e->title);
            memcpy(e->author, trailer.author, sizeof e->author);
            pixels = thumb_decode_image(data, trailer.image_length);
            // A showcase game without a description takes its colour from the palette entry
            // nearest its first pixel.
            if (pixels && menu_is_showcase_game(game) && !e->description[0])
                e->colour = (uint8_t)palette_nearest(pixels[0], pixels[1], pixels[2]);
        }
        free(data);
    }
    if (!pixels) {
        // Rendered at 512 square (factor 2) and halved to 256; written back at quality 50.
        pixels = thumb_render_game(game, 0, THUMB_SIZE, 2, 0);
        if (!pixels) return 0;
        // Only a damaged game's sign is kept: one that could not be read is drawn again later.
        if (e->file_state != 3 && e->file_state != 5) thumb_write_file(game, pixels, 50);
    }
    GLuint texture = render_create_texture(pixels, THUMB_SIZE, 1);
    free(pixels);
    // Puts the atlas back as the bound 2D texture after the new texture is made.
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    int s = take_slot();
    thumb_cache[s].game = game;
    thumb_cache[s].texture = texture;
    e->thumb_slot = s;
    return 1;
}

int thumb_make(int game, int level, int share) {
    if (share) {
        // An earlier share's picture must never go out in place of one that failed.
        std::string path = ios_documents_path("blorvex.png");
        util_remove_file(path.c_str());
        // The share picture is 1024 square, rendered at 4096 (factor 4) with the logo and halved
        // twice; level -1 means level 0.
        uint8_t *pixels = thumb_render_game(game, level == -1 ? 0 : level, 1024, 4, 1);
        if (!pixels) return 0;
        if (render_save_png(path.c_str(), pixels, 1024, 1024)) return 1;
        util_remove_file(path.c_str());
        return 0;
    }
    // A level of 0 or more replaces the single level preview; a failed render leaves the preview
    // with game and level -1.
    if (level >= 0) {
        render_delete_texture(thumb_preview.texture);
        thumb_preview.texture = 0;
        uint8_t *pixels = thumb_render_game(game, level, THUMB_SIZE, 2, 0);
        if (!pixels) {
            thumb_preview.game = thumb_preview.level = -1;
            return 0;
        }
        thumb_preview.texture = render_create_texture(pixels, THUMB_SIZE, 1);
        thumb_preview.game = game;
        thumb_preview.level = level;
        free(pixels);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        return 1;
    }
    // A negative level that is not a share asks for the list picture.
    if (!entry(game)) return 0;
    return make_list_picture(game);
}

void thumb_forget(int game, int level) {
    // The list picture stands for level 0, so only levels -1 and 0 detach the slot; its texture
    // stays until take_slot reuses that slot.
    if (level == -1 || level == 0) {
        for (ThumbSlot &s : thumb_cache) {
            if (s.game != game) continue;
            if (GameEntry *e = entry(game)) e->thumb_slot = THUMB_NONE;
            s.game = -1;
            break;
        }
    }
    if (thumb_preview.game == game &&
        (thumb_preview.level == level || (level == -1 && thumb_preview.level == 0))) {
        thumb_preview.game = thumb_preview.level = -1;
    }
}

void thumb_delete_file(int game) {
    thumb_forget(game, -1);
    GameEntry *e = entry(game);
    // Pictures of the games that come with the program stay for as long as the program.
    if (!e || library_kind_is_shipped(e->kind)) return;
    const char *path = thumb_file_path(game);
    if (path && util_file_exists(path)) util_remove_file(path);
}

static void swap_index(int &value, int a, int b) {
    if (value == a) value = b;
    else if (value == b) value = a;
}

// Keeps every stored index pointing at the same game when entries a and b of game_table trade
// places.
void thumb_swap_games(int a, int b) {
    for (ThumbSlot &s : thumb_cache) swap_index(s.game, a, b);
    for (int &r : thumb_requests) swap_index(r, a, b);
    swap_index(thumb_preview.game, a, b);
    std::lock_guard<std::mutex> lock(pending_mutex);
    for (int i = 0; i < pending_count; i++) swap_index(pending[i], a, b);
}

void thumb_swap_preview_levels(int game, int a, int b) {
    if (thumb_preview.game == game) swap_index(thumb_preview.level, a, b);
}

// ---- off-screen renders ----

void thumb_draw_placeholder(int state) {
    camera.yaw = 0;
    camera.pitch = 3.14159265f / 16;
    camera.target[0] = 0;
    camera.target[1] = 8;
    camera.target[2] = 0;
    camera.distance = 100;
    camera.distance_change = 0;
    camera_update_vectors();
    render_update_matrices((int)screen_width, (int)screen_height);
    palette_apply_level_colour();
    // An empty shadow-map pass: begun and ended with nothing drawn into it.
    render_begin_shadow_map();
    render_end_shadow_map();
    // The game did not load, so it has no level to colour the picture (the one open is not the
    // game's and may be none, which is black): a plain pale card, so that a list holding such a
    // game stays calm.
    glClearColor(0.93f, 0.95f, 0.98f, 1);
    render_begin_main_pass();
    // The usual clear colour is restored right after the main pass has cleared with the pale one.
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], 1);
    // The 16 x 16 sprites "Failed to Load" and "Update Required".
    float u0 = state == 3 ? 1307 : 1290;
    static const float WHITE[4] = {1, 1, 1, 1};
    float cx = screen_width / 2, cy = screen_height / 2;
    // A 256-point square around the centre at depth -100, cut from the atlas sprite chosen by u0.
    render_textured_rect(cx - 128, cy - 128, cx + 128, cy + 128, -100, u0, 1922, u0 + 16, 1938, WHITE,
                         WHITE);
    // The magnification filter is set to 0 for this one flush and back to 1 after it.
    render_set_mag_filter(0);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
    glDisable(GL_BLEND);
    render_set_mag_filter(1);
}

static void mark_failed(GameEntry *e, int state, const char *title) {
    e->file_state = (uint8_t)state;
    // The title is copied only from another buffer: snprintf may not write onto its own source.
    if (title != e->title) snprintf(e->title, sizeof e->title, "%s", title);
    library_fit_title_scale((int)(e - game_table));
    thumb_draw_placeholder(state);
}

static void draw_scene(int S) {
    // Matrices for the S x S target first; the shadow map is drawn before the main pass that reads
    // it.
    render_update_matrices(S, S);
    render_begin_shadow_map();
    render_shadow_pass_game();
    render_end_shadow_map();
    render_begin_main_pass();
    render_draw_game(0);
}

// Loads the game, runs its first script tick and draws it into the bound target.
static void draw_game(int game, int level, int S, int with_logo) {
    GameEntry *e = &game_table[game];
    cJSON *node = db_game_node(game);
    // A game carrying the "err" mark is not loaded again: it gets placeholder 4 straight away.
    if (db_get_number(node, "err", 0) != 0) {
        snprintf(e->title, sizeof e->title, "Failed to Load");
        thumb_draw_placeholder(4);
        return;
    }
    play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
    // Downloaded games are outside input and are guarded like created ones.
    bool guarded = e->kind == GAME_KIND_CREATED || library_is_cached_kind(game);
    if (guarded) thumb_guard_begin(game);
    const char *p = library_game_path(e->kind, e->id);
    std::string path = p ? p : "";
    // Cleared so that library_failed_load_state sees only this load's error.
    errno = 0;
    // A game with no path counts as an unreadable file (result 2).
    int result = p ? session_load_game(path.c_str(), level) : 2;
    if (result == 2) {
        // A file that could not be read keeps its title: it is not damaged.
        int state = library_failed_load_state(errno);
        mark_failed(e, state, state == 5 ? e->title : "Failed to Load");
    } else if (result == 1) {
        mark_failed(e, 3, "Update Required");
    } else {
        // The camera is fitted to the square target before play starts; the game is stopped and
        // closed after drawing, so no loaded game remains open.
        camera_reset();
        camera_fit_level(S, S);
        session_start_play();
        controls_layout();
        script_run(0);
        object_sync_transforms();
        script_run(1);
        camera_update_vectors();
        camera_tick();
        draw_scene(S);
        if (with_logo) {
            static const float WHITE[3] = {1, 1, 1};
            render_icon(LOGO_CELL, WHITE, 480, (float)S - 480, -98, 480, 480, 0.5f);
            glEnable(GL_BLEND);
            render_flush_textured(screen_matrix);
            glDisable(GL_BLEND);
        }
        // The loaded game's title and author replace the entry's.
        snprintf(e->title, sizeof e->title, "%s", game_title);
        snprintf(e->author, sizeof e->author, "%s", game_author);
        session_stop_play();
        session_close_game();
    }
    if (guarded) thumb_guard_end();
}

uint8_t *thumb_render_game(int game, int level, int size, int factor, int with_logo) {
    // Factors 1, 2 and 4 only, each a whole number of halvings; without the atlas nothing is
    // drawn.
    if (!atlas_texture || size <= 0 || (factor != 1 && factor != 2 && factor != 4)) return nullptr;
    // Game -1 draws the scene already loaded, without loading anything.
    if (game != -1 && !entry(game)) return nullptr;
    int S = size * factor;
    uint8_t *pixels = (uint8_t *)malloc((size_t)S * S * 4);
    OffscreenTarget target;
    if (!pixels || !render_offscreen_begin(&target, S, S)) {
        free(pixels);
        return nullptr;
    }
    // Screen size, fields of view, fixed light, sound and app state are saved here and restored
    // after the draw.
    float saved_width = screen_width, saved_height = screen_height;
    float saved_fov_y = camera.fov_y, saved_fov_x = camera.fov_x;
    uint8_t saved_fixed_light = camera_fixed_light, saved_sound = sound_on;
    int saved_state = app_state;
    screen_width = screen_height = (float)S;
    screen_aspect = 1;
    // At zoom 1 both fields of view become 0.267; otherwise both take the smaller of the two,
    // which suits the square target.
    camera.fov_y = camera.fov_x = camera.zoom == 1.0f ? 0.267f : fminf(camera.fov_y, camera.fov_x);
    app_state = 0;
    sound_on = 0;
    screenshot_run = 1;
    camera_push();
    if (game == -1) draw_scene(S);
    else draw_game(game, level, S, with_logo);
    camera_pop();
    screenshot_run = 0;
    sound_on = saved_sound;
    screen_width = saved_width;
    screen_height = saved_height;
    camera.fov_y = saved_fov_y;
    camera.fov_x = saved_fov_x;
    camera_fixed_light = saved_fixed_light;
    app_state = saved_state;
    // The clear colour is left as the menu sky, whatever the render set.
    glClearColor(menu_sky_colour[0], menu_sky_colour[1], menu_sky_colour[2], 1);
    render_offscreen_end(&target, pixels);
    // Recomputed from the restored size as height over width.
    screen_aspect = screen_height / screen_width;
    // Halves once per power of two in factor: S = 4096 with factor 4 gives 2048, then 1024.
    for (int side = S; factor >= 2; factor /= 2, side /= 2) {
        uint8_t *half = (uint8_t *)malloc((size_t)(side / 2) * (side / 2) * 4);
        if (!half) {
            free(pixels);
            return nullptr;
        }
        render_halve_image(pixels, half, side, side);
        free(pixels);
        pixels = half;
    }
    // Turned so the top row comes first, as the header promises.
    render_flip_image(pixels, size, size);
    app_reset_frame_timer();
    return pixels;
}
