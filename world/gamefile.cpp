/*
 * Reads, checks, writes and edits the game file: a compressed, little-endian stream with a header
 * and one entry per own block type. Reading inflates the stream and parses each entry through a
 * bounds-checked Reader, then refuses files whose ids, groups or grids do not agree.
 * gamefile_apply then appends the parsed entries to the block registry, renumbering own ids and
 * adding catalogue defaults. Writing goes the other way: gamefile_from_editor turns the registry's
 * own types into a GameFile with defaults left out, and gamefile_serialize consumes it into bytes
 * that are deflated and stored. Edits of closed files read, change and rewrite the whole file, and
 * a static snapshot of the open game's bytes and stat lets gamefile_holds_editor skip rereading
 * it.
 */
#include "world/gamefile.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/util.h"
#include "menus/session.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/library.h"
#include "world/voxel.h"

// Version of the last file that gamefile_load_into_types applied to the registry; -1 until one is.
int game_file_version = -1;

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Cursor over an in-memory buffer. The first short read clears ok for good: that read and every
// later one yield zeroes and consume nothing, so a caller can read a whole record and test ok
// once.
struct Reader {
    const uint8_t *p;
    size_t left;
    int ok = 1;

    // Copies n bytes to out, or skips them when out is null. On failure out is zero-filled, so the
    // value readers below return 0 rather than uninitialised stack bytes.
    bool take(void *out, size_t n) {
        if (!ok || left < n) {
            ok = 0;
            if (out) memset(out, 0, n);
            return false;
        }
        if (out) memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint8_t u8() {
        uint8_t v;
        take(&v, 1);
        return v;
    }
    // Values are little-endian on any host: bytes 0x34 then 0x12 give 0x1234.
    uint16_t u16() {
        uint8_t b[2];
        take(b, 2);
        return (uint16_t)(b[0] | b[1] << 8);
    }
    // The same two bytes read as signed, so 0xFFFF gives -1, the group id the reader treats as no
    // group.
    int16_t i16() { return (int16_t)u16(); }
    uint32_t u32() {
        uint8_t b[4];
        take(b, 4);
        return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    // A stored number that is not finite would poison every sum it enters: infinities are
    // clamped to the largest float, NaN reads 0.
    float f32() {
        uint32_t v = u32();
        float f;
        memcpy(&f, &v, 4);
        if (std::isnan(f)) return 0;
        if (std::isinf(f)) return f > 0 ? FLT_MAX : -FLT_MAX;
        return f;
    }
    // A length byte and that many bytes, kept as a heap string of at most max characters
    // (longer texts are cut; an embedded NUL ends the text).
    char *text(int max) {
        // The string is allocated for the kept length before the bytes are read, so a failed read
        // still returns an empty, terminated string that gamefile_free can release. n comes from
        // one byte, so it never exceeds 255 and always fits the 256-byte buffer.
        int n = u8();
        char *s = (char *)calloc((size_t)(n < max ? n : max) + 1, 1);
        uint8_t buffer[256];
        if (!take(buffer, (size_t)n)) return s;
        int keep = n < max ? n : max;
        memcpy(s, buffer, (size_t)keep);
        return s;
    }
};

}  // namespace

// Releases every buffer an entry owns and zeroes it, so a second call, or a call on an entry whose
// buffers were handed to the registry and nulled, frees nothing twice.
void gamefile_free_entry(GameFileEntry *e) {
    if (!e) return;
    free(e->name);
    free(e->model);
    free(e->grid);
    // Only the first setting_count texts are freed; parse_entry raises that count before reading
    // each setting, so a half-read list is still released in full.
    if (e->settings)
        for (int i = 0; i < e->setting_count; i++) free(e->settings[i].text);
    free(e->settings);
    free(e->wire_cells_a);
    free(e->wire_cells_b);
    free(e->wire_terminals_a);
    free(e->wire_terminals_b);
    memset(e, 0, sizeof *e);
}

// Frees the file and everything it owns; a null file is ignored.
void gamefile_free(GameFile *file) {
    if (!file) return;
    free(file->title);
    free(file->author);
    free(file->description);
    if (file->entries)
        for (int i = 0; i < file->entry_count; i++) gamefile_free_entry(&file->entries[i]);
    free(file->entries);
    free(file);
}

// Types from SETTING_STRING up carry a text instead of a value; the reader, the writer and
// gamefile_apply all branch on this.
static int text_setting(int type) { return type >= SETTING_STRING; }

// Reads one entry in the order gamefile_serialize writes it: two flag bytes, then each optional
// field whose flag is set. Returns 0 on an out-of-range value or a short read; whatever was
// allocated stays in the entry for gamefile_free to release.
static int parse_entry(Reader &r, GameFileEntry *e, int version) {
    uint8_t F = r.u8(), G = r.u8();
    // A second flag byte with any of its top three bits set is refused.
    if (G & 0xE0) return 0;
    e->locked = (F & GF_LOCKED) != 0;
    e->is_protected = (F & GF_PROTECTED) != 0;
    e->has_collider = (F & GF_COLLIDER) != 0;
    e->has_group = (F & GF_GROUP) != 0;
    e->has_model = (F & GF_MODEL) != 0;
    e->has_grid = (F & GF_GRID) != 0;
    e->has_settings = (F & GF_SETTINGS) != 0;
    e->has_wires = (F & GF_WIRES) != 0;
    e->has_kind = (G & GG_KIND) != 0;
    e->has_name = (G & GG_NAME) != 0;
    e->has_legacy_byte = (G & GG_LEGACY_BYTE) != 0;
    e->has_legacy_word = (G & GG_LEGACY_WORD) != 0;
    e->has_colour = (G & GG_COLOUR) != 0;
    if (e->has_kind) {
        e->kind = r.u8();
        if (e->kind > BLOCK_KIND_LEVEL) return 0;
    }
    if (e->has_name) e->name = r.text(16);
    if (e->has_legacy_byte) e->legacy_byte = r.u8();
    if (e->has_legacy_word) e->legacy_word = r.u32();
    // Any colour byte is kept as it stands: its readers clamp it to the palette.
    e->colour = 26;
    if (e->has_colour) e->colour = r.u8();
    // Version 26 files carry one extra byte after the colour of locked entries; it is kept in
    // extra_byte but gamefile_serialize never writes it back.
    if (version == 26 && e->locked) e->extra_byte = r.u8();
    e->collider = COLLIDER_BOX;
    if (e->has_collider) {
        e->collider = r.u8();
        if (e->collider > COLLIDER_SPHERE) return 0;
    }
    e->group_id = -1;
    if (e->has_group) {
        e->group_id = r.i16();
        for (int a = 0; a < 3; a++) {
            e->offset[a] = r.u8();
            if (e->offset[a] > 3) return 0;  // a multi-cell block spans at most 4 cells per axis
        }
    }
    if (e->has_model) {
        // A model is a fixed 3072 bytes, tested against what is left before anything is allocated
        // for it.
        if (r.left < 3072) return 0;
        e->model = (uint8_t *)malloc(3072);
        r.take(e->model, 3072);
        // The model is read as six 512-byte planes; its region count must stay below 128 to fit
        // the entry's byte counter.
        int regions = voxel_count_regions((const uint8_t(*)[512])e->model);
        if (regions > 127) return 0;
        e->region_count = (uint8_t)regions;
    }
    if (e->has_grid) {
        // The cell count is multiplied in 64 bits, so three large axes cannot overflow before the
        // limits are tested. Example: a 4×4×4 grid has 64 cells and needs 128 bytes left in the
        // stream.
        int64_t cells = 1;
        for (int a = 0; a < 3; a++) {
            e->grid_size[a] = r.i16();
            if (e->grid_size[a] < 1 || e->grid_size[a] > GAMEFILE_MAX_GRID_AXIS) return 0;
            cells *= e->grid_size[a];
        }
        if (!r.ok || cells > GAMEFILE_MAX_GRID_CELLS || (size_t)cells * 2 > r.left) return 0;
        e->grid = (uint16_t *)malloc((size_t)cells * 2);
        r.take(e->grid, (size_t)cells * 2);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        // Cells are stored little-endian; on a big-endian host each is byte-swapped after the raw
        // copy.
        for (int64_t i = 0; i < cells; i++) e->grid[i] = __builtin_bswap16(e->grid[i]);
#endif
    }
    if (e->has_settings) {
        int n = r.u16();
        // Both bounds are tested before allocating, so a count field alone cannot make the reader
        // allocate a large array.
        if (n > 32767 || (size_t)n * 7 > r.left) return 0;  // a setting takes at least 7 bytes
        // At least one slot is allocated, so settings is never null once the flag is set, even for
        // a count of 0.
        e->settings = (GameFileSetting *)calloc((size_t)(n ? n : 1), sizeof(GameFileSetting));
        for (int i = 0; i < n && r.ok; i++) {
            GameFileSetting *s = &e->settings[i];
            // The count grows before each setting is read, so gamefile_free_entry releases the
            // text of every setting reached even when a later one fails.
            e->setting_count = i + 1;
            s->index = r.u8();
            s->type = r.u8();
            // Types: 1..6 values, 7..20 terminal declarations of wire types 1..14.
            if (s->type < 1 || s->type > 20) return 0;
            // Positions are read for every type; only the width of the value depends on the type.
            for (int a = 0; a < 3; a++) s->position[a] = r.i16();
            switch (s->type) {
            case SETTING_U8: s->value.u8 = r.u8(); break;
            case SETTING_U16: s->value.u16 = r.u16(); break;
            case SETTING_I32: s->value.i32 = (int32_t)r.u32(); break;
            case SETTING_F32: s->value.f32 = r.f32(); break;
            case SETTING_VEC3:
                for (int a = 0; a < 3; a++) s->value.vec3[a] = r.f32();
                break;
            // Every other type stores a length-prefixed text, of which at most 15 characters are
            // kept.
            default: s->text = r.text(15); break;
            }
        }
    }
    if (e->has_wires) {
        int n = r.u16();
        // A wire is four triples of i16, 24 bytes, so the count is bounded by the bytes left
        // before the four arrays are allocated.
        if (n > 32767 || (size_t)n * 24 > r.left) return 0;
        size_t bytes = (size_t)(n ? n : 1) * 6;
        e->wire_cells_a = (int16_t(*)[3])malloc(bytes);
        e->wire_cells_b = (int16_t(*)[3])malloc(bytes);
        e->wire_terminals_a = (int16_t(*)[3])malloc(bytes);
        e->wire_terminals_b = (int16_t(*)[3])malloc(bytes);
        // The count is set before the loop, so an entry refused part way through still has arrays
        // gamefile_free_entry releases.
        e->wire_count = n;
        for (int i = 0; i < n; i++) {
            for (int a = 0; a < 3; a++) e->wire_cells_a[i][a] = r.i16();
            for (int a = 0; a < 3; a++) e->wire_cells_b[i][a] = r.i16();
            for (int a = 0; a < 3; a++) e->wire_terminals_a[i][a] = r.i16();
            for (int a = 0; a < 3; a++) e->wire_terminals_b[i][a] = r.i16();
            // An end is one of the type's own terminals or a cell of its grid.
            const int16_t *ends[2] = {e->wire_cells_a[i], e->wire_cells_b[i]};
            for (const int16_t *c : ends) {
                // An end that is WIRE_NO_CELL on all three axes needs no grid; any other end must
                // be a cell inside the grid, so an entry without a grid cannot have one.
                if (c[0] == WIRE_NO_CELL && c[1] == WIRE_NO_CELL && c[2] == WIRE_NO_CELL) continue;
                if (!e->has_grid) return 0;
                for (int a = 0; a < 3; a++)
                    if (c[a] < 0 || c[a] >= e->grid_size[a]) return 0;
            }
        }
    }
    // A short read anywhere in the entry fails it here, even if every value test passed on the
    // zeroes that read returned.
    return r.ok;
}

// Offsets of the cells of one group: each cell at its own offset, and the block starting at 0
// on every axis (group sizes and merged voxel buffers are indexed by them).
struct GroupCells {
    // Offsets lie in 0..3 per axis, so the bit index is at most 3 + 12 + 48 = 63. Example: offset
    // (1,2,0) takes bit 1 + 8 = 9.
    uint64_t taken = 0;  // bit x + 4y + 16z
    int min[3] = {4, 4, 4};

    // Returns 0 when an offset is out of range or its cell is already taken by another member;
    // otherwise records the cell and lowers the minima.
    int add(const int16_t offset[3]) {
        for (int a = 0; a < 3; a++)
            if (offset[a] < 0 || offset[a] > 3) return 0;
        uint64_t bit = 1ull << (offset[0] + 4 * offset[1] + 16 * offset[2]);
        if (taken & bit) return 0;
        taken |= bit;
        for (int a = 0; a < 3; a++)
            if (offset[a] < min[a]) min[a] = offset[a];
        return 1;
    }
    // A group whose cells all sit above 0 on some axis is refused; an empty group leaves the
    // minima at 4 and fails too.
    int starts_at_zero() const { return min[0] == 0 && min[1] == 0 && min[2] == 0; }
};

// Every entry naming leader as its group, the leader included, must take a distinct cell, and the
// cells must start at 0 on each axis.
static int group_is_sound(const GameFile *f, int leader) {
    GroupCells cells;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry *e = &f->entries[i];
        if (!e->has_group || e->group_id != leader) continue;
        int16_t offset[3] = {e->offset[0], e->offset[1], e->offset[2]};
        if (!cells.add(offset)) return 0;
    }
    return cells.starts_at_zero();
}

// Ids must name a built-in type or one of the file's entries, group leaders must lead their
// own group, each group's cells must lie apart from 0 on, and no grid may hold itself at any
// depth.
static int check_references(const GameFile *f) {
    // base is the id of the first entry; ids below it are built-in types, whose groups
    // fits_registry checks against the registry.
    int n = f->entry_count, base = f->id_base;
    for (int i = 0; i < n; i++) {
        const GameFileEntry *e = &f->entries[i];
        if (e->has_group && e->group_id != -1) {
            int g = e->group_id;
            // Group id 0 and negatives other than -1 are refused, as is any id past the file's
            // last entry.
            if (g < 1 || g >= base + n) return 0;
            // A group led by one of the file's own entries must name an entry whose group id is
            // itself.
            if (g >= base && f->entries[g - base].group_id != g) return 0;
            // Each own group's cells are checked once, when the loop reaches its leader.
            if (g == base + i && !group_is_sound(f, g)) return 0;
        }
    }
    // Depth-first search over the own entries for a cycle (0 unvisited, 1 on the path, 2 done).
    uint8_t state[GAMEFILE_MAX_ENTRIES] = {0};
    // The stack never holds more than n entries: an entry is pushed only while unvisited and stays
    // marked on the path until it is popped.
    int stack_entry[GAMEFILE_MAX_ENTRIES];
    // How far each stacked entry's grid has been scanned, so a parent resumes at its next cell
    // once its child is done.
    int64_t stack_cell[GAMEFILE_MAX_ENTRIES];
    for (int root = 0; root < n; root++) {
        if (state[root]) continue;
        int top = 0;
        stack_entry[0] = root;
        stack_cell[0] = 0;
        state[root] = 1;
        while (top >= 0) {
            const GameFileEntry *e = &f->entries[stack_entry[top]];
            int64_t cells = e->has_grid ? (int64_t)e->grid_size[0] * e->grid_size[1] * e->grid_size[2] : 0;
            int pushed = 0;
            // Example: entry 0's grid holds base+1 and entry 1's grid holds base+0; entry 1 is
            // pushed, finds entry 0 still on the path (state 1) and the file is refused.
            while (stack_cell[top] < cells) {
                int id = e->grid[stack_cell[top]++];
                if (id < base) continue;
                // An id past the file's last entry names no type.
                if (id >= base + n) return 0;
                int j = id - base;
                if (state[j] == 1) return 0;
                if (state[j] == 2) continue;
                state[j] = 1;
                top++;
                stack_entry[top] = j;
                stack_cell[top] = 0;
                pushed = 1;
                break;
            }
            // With every cell scanned the entry is done; later visits skip it, so each grid is
            // scanned at most once per file.
            if (!pushed) {
                state[stack_entry[top]] = 2;
                top--;
            }
        }
    }
    return 1;
}

// Parses a whole inflated file and checks its references. Returns null, with every partial
// allocation freed, on any failure; the caller owns the result.
static GameFile *gamefile_parse_version(const uint8_t *data, size_t length, int version) {
    Reader r{data, length};
    r.i16();  // version, tested by the caller
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = r.text(16);
    f->author = r.text(16);
    f->description = r.text(140);
    f->id_base = r.u16();
    int count = r.u16();
    // Every file is written with the built-in count as its id base; another base would make the
    // file's ids name built-in types.
    f->version = version;
    // Each entry needs at least its two flag bytes, so count * 2 bounds the count by the bytes
    // left before the entry array is allocated.
    if (!r.ok || f->id_base != FIRST_OWN_BLOCK_ID || count > GAMEFILE_MAX_ENTRIES || (size_t)count * 2 > r.left) {
        gamefile_free(f);
        return nullptr;
    }
    // entry_count is set at once so gamefile_free frees every entry up to a failing one; entries
    // never parsed are still zero from calloc.
    f->entries = (GameFileEntry *)calloc((size_t)(count ? count : 1), sizeof(GameFileEntry));
    f->entry_count = (uint16_t)count;
    for (int i = 0; i < count; i++) {
        if (!parse_entry(r, &f->entries[i], version)) {
            gamefile_free(f);
            return nullptr;
        }
    }
    if (!check_references(f)) {
        gamefile_free(f);
        return nullptr;
    }
    // Runs after check_references, so every wire end here is either WIRE_NO_CELL throughout or
    // inside the grid, and its first coordinate tells the two apart.
    if (version == 26) {
        // Old files placed the terminals of built-in script blocks one voxel off.
        for (int i = 0; i < count; i++) {
            GameFileEntry *e = &f->entries[i];
            if (!e->has_wires || !e->has_grid) continue;
            for (int w = 0; w < e->wire_count; w++) {
                int16_t *cells[2] = {e->wire_cells_a[w], e->wire_cells_b[w]};
                int16_t *terms[2] = {e->wire_terminals_a[w], e->wire_terminals_b[w]};
                for (int k = 0; k < 2; k++) {
                    int16_t *c = cells[k];
                    if (c[0] == WIRE_NO_CELL) continue;
                    // Cells are laid out with x fastest: x + sx * (y + sy * z). Example: in a
                    // 4×3×2 grid cell (1,2,1) is 1 + 4 * (2 + 3) = 21.
                    int id = e->grid[c[0] + e->grid_size[0] * (c[1] + e->grid_size[1] * c[2])];
                    if (id >= f->id_base || !catalog_is_script_block(id)) continue;
                    int16_t *t = terms[k];
                    // Example: a terminal (2,0,1) becomes (1,1,0); an x or z already at 0 stays 0.
                    if (t[0] != 0) t[0]--;
                    t[1]++;
                    if (t[2] != 0) t[2]--;
                }
            }
        }
    }
    return f;
}

// The version is the first two bytes, little-endian and signed; no range check on it happens here.
GameFile *gamefile_parse(const uint8_t *data, size_t length) {
    if (length < 2) return nullptr;
    return gamefile_parse_version(data, length, (int16_t)(data[0] | data[1] << 8));
}

// Inflates a stored stream, refuses newer and older versions and parses the rest. error stays
// GAMEFILE_UNREADABLE on every failure except a too-new version; out_version is written only on
// success.
static GameFile *read_bytes(const uint8_t *data, size_t length, uint8_t *error, int *out_version) {
    *error = GAMEFILE_UNREADABLE;
    if (!data || length == 0 || data[0] != 0x78) return nullptr;
    size_t size = 0;
    uint8_t *raw = util_inflate(data, length, &size, GAMEFILE_MAX_INFLATED);
    if (!raw) return nullptr;
    if (size < 2) {
        free(raw);
        return nullptr;
    }
    // The version is read before parsing, so a newer file reports GAMEFILE_TOO_NEW rather than
    // failing to parse.
    int version = (int16_t)(raw[0] | raw[1] << 8);
    if (version > GAMEFILE_VERSION) {
        free(raw);
        *error = GAMEFILE_TOO_NEW;
        return nullptr;
    }
    GameFile *f = version >= GAMEFILE_OLDEST_VERSION ? gamefile_parse(raw, size) : nullptr;
    free(raw);
    if (!f) return nullptr;
    *error = GAMEFILE_OK;
    *out_version = version;
    return f;
}

// error may be null; the outcome is then told only by the returned pointer.
GameFile *gamefile_read_memory(const uint8_t *data, size_t length, uint8_t *error) {
    uint8_t dummy;
    int version;
    return read_bytes(data, length, error ? error : &dummy, &version);
}

// A null error pointer is allowed. errno is cleared on every failure except an unsuccessful
// util_read_file, so callers such as read_failed can tell a failed read from bytes that are no
// game file.
GameFile *gamefile_read(const char *path, uint8_t *error) {
    uint8_t dummy;
    if (!error) error = &dummy;
    *error = GAMEFILE_UNREADABLE;
    size_t length = 0;
    if (!path) {
        errno = 0;
        return nullptr;
    }
    // A stream never much larger than what it inflates to.
    uint8_t *data = util_read_file(path, &length, GAMEFILE_MAX_INFLATED + (GAMEFILE_MAX_INFLATED >> 8));
    if (!data) return nullptr;
    int version = 0;
    GameFile *f = read_bytes(data, length, error, &version);
    if (!f) errno = 0;  // read whole: the bytes are no game file this reader takes
    free(data);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Applying to the registry

// Number of catalogue defaults of every built-in id, looked up once per file.
static uint8_t default_counts[FIRST_OWN_BLOCK_ID];

// Runs on every gamefile_apply, so the counts follow the catalogue as it is at that moment.
static void load_default_counts() {
    for (int id = 0; id < FIRST_OWN_BLOCK_ID; id++) default_counts[id] = (uint8_t)catalog_setting_count(id);
}

// What the registry must agree with before anything is appended: room for every entry,
// built-in group leaders that lead their group, and grids whose regions and settings fit the
// 16-bit counters.
static int fits_registry(const GameFile *f) {
    // Room must exist for every entry before any is appended, so nothing is added when the file
    // does not fit.
    int n = f->entry_count;
    if (block_type_count + n > BLOCK_TYPE_SLOTS) return 0;
    int own_regions[GAMEFILE_MAX_ENTRIES];
    // Own entries without a model count as having no regions.
    for (int i = 0; i < n; i++) own_regions[i] = f->entries[i].model ? f->entries[i].region_count : 0;
    for (int i = 0; i < n; i++) {
        const GameFileEntry *e = &f->entries[i];
        // Built-in leaders were left unchecked by check_references, as they depend on the
        // registry.
        if (e->has_group && e->group_id > 0 && e->group_id < f->id_base) {
            int g = e->group_id;
            // The leader must already be in the registry and lead its own group.
            if (g >= block_type_count || block_types[g].group_id != g) return 0;
            // Cells added to a built-in block must not sit on its own cells.
            GroupCells cells;
            // The built-in group's existing cells go in first, then the file's members, so a file
            // cell landing on a built-in cell is refused. Example: built-in cells at (0,0,0) and
            // (1,0,0) and a file member at (1,0,0) fail.
            for (int id = 0; id < block_type_count && id < f->id_base; id++)
                if (block_types[id].group_id == g && !cells.add(block_types[id].cell_offset)) return 0;
            for (int j = 0; j < n; j++) {
                const GameFileEntry *m = &f->entries[j];
                if (!m->has_group || m->group_id != g) continue;
                int16_t offset[3] = {m->offset[0], m->offset[1], m->offset[2]};
                if (!cells.add(offset)) return 0;
            }
            if (!cells.starts_at_zero()) return 0;
        }
        if (!e->has_grid) continue;
        // These sums are what gamefile_apply will produce for this grid: the regions of each
        // placed type, and the stored settings plus the catalogue defaults it appends for built-in
        // cells; each must fit a signed 16-bit counter.
        int64_t cells = (int64_t)e->grid_size[0] * e->grid_size[1] * e->grid_size[2];
        int64_t regions = 0, settings = e->setting_count;
        for (int64_t c = 0; c < cells; c++) {
            int id = e->grid[c];
            // Id 0 is an empty cell.
            if (id == 0) continue;
            if (id >= f->id_base) {
                // id - id_base stays inside the file, as check_references refused ids past its
                // last entry.
                regions += own_regions[id - f->id_base];
            } else {
                if (id >= block_type_count) return 0;
                regions += block_types[id].region_count;
                settings += default_counts[id];
            }
        }
        if (regions > 32767 || settings > 32767) return 0;
    }
    return 1;
}

// Copies at most size - 1 bytes and always terminates; a null source gives an empty text. size
// must be at least 1.
static void copy_text(char *dst, size_t size, const char *src) {
    if (!src) src = "";
    strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

// Appends the file's entries to the registry and takes ownership of f, which is freed on every
// path except a null f. Buffers handed to the registry are nulled in the entry first, so the final
// gamefile_free does not release them.
int gamefile_apply(GameFile *f) {
    if (!f) return GAMEFILE_UNREADABLE;
    load_default_counts();
    if (!fits_registry(f)) {
        gamefile_free(f);
        return GAMEFILE_UNREADABLE;
    }
    copy_text(game_title, sizeof game_title, f->title);
    copy_text(game_author, sizeof game_author, f->author);
    copy_text(game_description, sizeof game_description, f->description);
    int first = block_type_count;
    // delta moves the file's own ids, which start at id_base, to start at the registry's current
    // end, never below FIRST_OWN_BLOCK_ID. Example: with id_base at FIRST_OWN_BLOCK_ID and three
    // own types already in the registry, delta is 3 and file id FIRST_OWN_BLOCK_ID + 1 becomes
    // FIRST_OWN_BLOCK_ID + 4.
    int delta = (first > FIRST_OWN_BLOCK_ID ? first : FIRST_OWN_BLOCK_ID) - f->id_base;
    for (int i = 0; i < f->entry_count; i++) {
        GameFileEntry *e = &f->entries[i];
        int id = block_alloc_type();
        if (id < 0) break;  // cannot happen: room was checked
        BlockType *t = &block_types[id];
        if (e->has_kind) t->kind = e->kind;
        if (e->has_name && e->name) {
            copy_text(t->name, 17, e->name);
            t->name_length = (int32_t)strlen(t->name);
        }
        if (e->has_colour) t->colour = e->colour;
        // Either flag makes the type locked for editing.
        if (e->locked || e->is_protected) t->edit_state = EDIT_LOCKED;
        if (e->has_collider) t->collider = e->collider;
        if (e->has_group) {
            int g = e->group_id;
            // Built-in leaders keep their id; own leaders are renumbered like the grid cells.
            t->group_id = (int16_t)(g >= f->id_base ? g + delta : g);
            for (int a = 0; a < 3; a++) t->cell_offset[a] = e->offset[a];
        }
        if (e->has_model) {
            // The model buffer changes hands; nulling e->model keeps gamefile_free from releasing
            // it.
            t->model = (VoxelModel *)e->model;
            e->model = nullptr;
        }
        int cells = 0;
        if (e->has_grid) {
            cells = e->grid_size[0] * e->grid_size[1] * e->grid_size[2];
            for (int a = 0; a < 3; a++) t->grid_size[a] = e->grid_size[a];
            t->grid = e->grid;
            e->grid = nullptr;
        }
        // Settings: the file's entries, then every catalogue default the file left out.
        int capacity = e->setting_count + 16, n = 0;
        // Starts with 16 spare slots for defaults, doubles when they run out, and is trimmed to n
        // at the end.
        BlockSetting *settings = (BlockSetting *)malloc((size_t)capacity * sizeof(BlockSetting));
        // One bit per grid cell for each setting index 0..7 the file stores there, so the matching
        // catalogue default is not appended again. Needed only when the type has both a grid and
        // stored settings.
        uint8_t *present = cells && e->setting_count ? (uint8_t *)calloc((size_t)cells, 1) : nullptr;
        for (int s = 0; s < e->setting_count; s++) {
            const GameFileSetting *in = &e->settings[s];
            BlockSetting *out = &settings[n++];
            memset(out, 0, sizeof *out);
            memcpy(out->position, in->position, sizeof out->position);
            out->index = in->index;
            out->type = in->type;
            if (text_setting(in->type)) copy_text(out->value.text, 16, in->text);
            else memcpy(&out->value, &in->value, sizeof in->value);
            // Only settings of types up to SETTING_STRING, with an index below 8 and a position
            // inside the grid, mark their cell.
            if (present && in->type <= SETTING_STRING && in->index < 8) {
                int inside = 1;
                for (int a = 0; a < 3; a++)
                    if (in->position[a] < 0 || in->position[a] >= t->grid_size[a]) inside = 0;
                if (inside) {
                    int c = in->position[0] + t->grid_size[0] * (in->position[1] + t->grid_size[1] * in->position[2]);
                    present[c] |= (uint8_t)(1 << in->index);
                }
            }
        }
        uint16_t *grid = t->grid;
        for (int c = 0; c < cells; c++) {
            int cell_id = grid[c];
            // Own ids are renumbered and get no catalogue defaults here; their settings are
            // carried by their own entry.
            if (cell_id >= f->id_base) {
                grid[c] = (uint16_t)(cell_id + delta);
                continue;
            }
            // Example: a built-in block with three defaults, whose cell has index 1 stored by the
            // file, gains defaults 0 and 2 only.
            int k_count = default_counts[cell_id];
            for (int k = 0; k < k_count; k++) {
                if (present && k < 8 && (present[c] & (1 << k))) continue;
                if (n == capacity) {
                    capacity *= 2;
                    settings = (BlockSetting *)realloc(settings, (size_t)capacity * sizeof(BlockSetting));
                }
                BlockSetting *out = &settings[n++];
                *out = *catalog_setting(cell_id, k);
                voxel_index_to_xyz(t->grid_size, c, out->position);
            }
        }
        free(present);
        t->setting_count = (int16_t)n;
        if (n) {
            // With no settings at all, t->settings is not assigned and the scratch array is freed.
            t->settings = (BlockSetting *)realloc(settings, (size_t)n * sizeof(BlockSetting));
        } else {
            free(settings);
        }
        // Wires change hands only when there are any; otherwise the entry's arrays are freed with
        // f.
        if (e->has_wires && e->wire_count > 0) {
            t->wire_count = (int16_t)e->wire_count;
            t->wire_cells_a = e->wire_cells_a;
            t->wire_cells_b = e->wire_cells_b;
            t->wire_terminals_a = e->wire_terminals_a;
            t->wire_terminals_b = e->wire_terminals_b;
            e->wire_cells_a = e->wire_cells_b = e->wire_terminals_a = e->wire_terminals_b = nullptr;
        }
    }
    gamefile_free(f);
    return GAMEFILE_OK;
}

// Returns a GAMEFILE_ code; game_file_version changes only when the file was applied.
int gamefile_load_into_types(const char *path) {
    uint8_t error;
    GameFile *f = gamefile_read(path, &error);
    if (!f) return error;
    int version = f->version;
    int result = gamefile_apply(f);
    if (result == GAMEFILE_OK) game_file_version = version;
    else errno = 0;  // read, but not taken: the file's fault
    return result;
}

// Unlike a load from a path, this leaves game_file_version as it was.
int gamefile_load_from_memory(const uint8_t *data, size_t length) {
    uint8_t error;
    GameFile *f = gamefile_read_memory(data, length, &error);
    if (!f) return error;
    return gamefile_apply(f);
}

// ---------------------------------------------------------------------------------------------
// Building from the open game

static char *dup_text(const char *s, size_t max) {
    // Always returns a fresh, terminated buffer of at most max characters; a null source gives an
    // empty text.
    size_t n = s ? strnlen(s, max) : 0;
    char *d = (char *)malloc(n + 1);
    if (n) memcpy(d, s, n);
    d[n] = 0;
    return d;
}

// True when a stored value equals the catalogue default of the block in its cell.
static int is_default_value(const BlockType *t, const BlockSetting *s) {
    // A setting outside the grid, or in a type without a grid, is never taken for a default and so
    // is always written.
    for (int a = 0; a < 3; a++)
        if (!t->grid || s->position[a] < 0 || s->position[a] >= t->grid_size[a]) return 0;
    int c = s->position[0] + t->grid_size[0] * (s->position[1] + t->grid_size[1] * s->position[2]);
    // The default is looked up for the block in that cell and the setting's index; no default
    // there means the setting is kept.
    const BlockSetting *d = catalog_setting(t->grid[c], s->index);
    return d && block_values_equal(s, d);
}

// Builds a GameFile from the registry's own types, ids from FIRST_OWN_BLOCK_ID on, storing each
// field only when it differs from what the reader assumes when its flag is clear. The caller owns
// the result; gamefile_serialize consumes it.
GameFile *gamefile_from_editor() {
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = dup_text(game_title, 16);
    f->author = dup_text(game_author, 16);
    f->description = dup_text(game_description, 140);
    f->id_base = FIRST_OWN_BLOCK_ID;
    f->version = GAMEFILE_VERSION;
    int n = block_type_count - FIRST_OWN_BLOCK_ID;
    if (n < 0) n = 0;
    f->entry_count = (uint16_t)n;
    f->entries = (GameFileEntry *)calloc((size_t)(n ? n : 1), sizeof(GameFileEntry));
    for (int i = 0; i < n; i++) {
        const BlockType *t = &block_types[FIRST_OWN_BLOCK_ID + i];
        GameFileEntry *e = &f->entries[i];
        // Kind 0, the name "New Block", colour 26 and a box collider are stored only by their
        // absence.
        if (t->kind != 0) e->has_kind = 1, e->kind = t->kind;
        if (strcmp(t->name, "New Block") != 0) e->has_name = 1, e->name = dup_text(t->name, 16);
        e->colour = t->colour;
        e->has_colour = t->colour != 26;
        e->collider = t->collider;
        e->has_collider = t->collider != COLLIDER_BOX;
        // A locked type sets both flags; on reading, either one locks it again.
        if (t->edit_state == EDIT_LOCKED) e->locked = e->is_protected = 1;
        e->group_id = -1;
        if (t->group_id != -1) {
            e->has_group = 1;
            e->group_id = t->group_id;
            for (int a = 0; a < 3; a++) e->offset[a] = (uint8_t)t->cell_offset[a];
        }
        // Every type but a level stores a model, all zeroes when it has none.
        if (t->kind != BLOCK_KIND_LEVEL) {
            e->has_model = 1;
            e->model = (uint8_t *)calloc(3072, 1);
            if (t->model) memcpy(e->model, t->model, 3072);
        }
        // A grid with a zero first axis counts as none.
        if (t->grid && t->grid_size[0] > 0) {
            e->has_grid = 1;
            int cells = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
            memcpy(e->grid_size, t->grid_size, sizeof e->grid_size);
            e->grid = (uint16_t *)malloc((size_t)cells * 2);
            memcpy(e->grid, t->grid, (size_t)cells * 2);
        }
        // The array is sized for every setting, but only those differing from their catalogue
        // default are written, as gamefile_apply adds the defaults back; has_settings stays off
        // when every one was a default.
        if (t->setting_count > 0) {
            e->settings = (GameFileSetting *)calloc((size_t)t->setting_count, sizeof(GameFileSetting));
            for (int s = 0; s < t->setting_count; s++) {
                const BlockSetting *in = &t->settings[s];
                if (in->type <= SETTING_STRING && is_default_value(t, in)) continue;
                GameFileSetting *out = &e->settings[e->setting_count++];
                out->index = in->index;
                out->type = in->type;
                memcpy(out->position, in->position, sizeof out->position);
                if (text_setting(in->type)) out->text = dup_text(in->value.text, 15);
                else memcpy(&out->value, &in->value, sizeof out->value);
            }
            e->has_settings = e->setting_count > 0;
        }
        int wires = 0;
        // Wires that block_wire_is_implied reports are left out; they are counted first so the
        // arrays hold exactly the kept ones.
        for (int w = 0; w < t->wire_count; w++) wires += !block_wire_is_implied(FIRST_OWN_BLOCK_ID + i, w);
        if (wires) {
            e->has_wires = 1;
            size_t bytes = (size_t)wires * 6;
            e->wire_cells_a = (int16_t(*)[3])malloc(bytes);
            e->wire_cells_b = (int16_t(*)[3])malloc(bytes);
            e->wire_terminals_a = (int16_t(*)[3])malloc(bytes);
            e->wire_terminals_b = (int16_t(*)[3])malloc(bytes);
            for (int w = 0; w < t->wire_count; w++) {
                if (block_wire_is_implied(FIRST_OWN_BLOCK_ID + i, w)) continue;
                int k = e->wire_count++;
                memcpy(e->wire_cells_a[k], t->wire_cells_a[w], 6);
                memcpy(e->wire_cells_b[k], t->wire_cells_b[w], 6);
                memcpy(e->wire_terminals_a[k], t->wire_terminals_a[w], 6);
                memcpy(e->wire_terminals_b[k], t->wire_terminals_b[w], 6);
            }
        }
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Growable byte buffer, starting at 4096 bytes and doubling; data passes to the caller, who frees
// it.
struct Writer {
    uint8_t *data = nullptr;
    size_t size = 0, capacity = 0;

    // Doubles until n more bytes fit, so one large grid grows the buffer in a single step.
    void reserve(size_t n) {
        if (size + n <= capacity) return;
        size_t next = capacity ? capacity * 2 : 4096;
        while (next < size + n) next *= 2;
        data = (uint8_t *)realloc(data, next);
        capacity = next;
    }
    void bytes(const void *p, size_t n) {
        reserve(n);
        if (n) memcpy(data + size, p, n);
        size += n;
    }
    void u8(int v) {
        uint8_t b = (uint8_t)v;
        bytes(&b, 1);
    }
    void u16(int v) {
        uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        bytes(b, 4);
    }
    void f32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        u32(v);
    }
    // Writes a length byte and at most max bytes with no terminator; max must stay below 256 to
    // fit that byte.
    void text(const char *s, size_t max) {
        size_t n = s ? strnlen(s, max) : 0;
        u8((int)n);
        bytes(s, n);
    }
};

}  // namespace

// Writes f in the current version's layout and frees it, so f must not be used afterwards. Legacy
// fields and the version 26 extra byte are not written, so a file rewritten through here loses
// them. The returned buffer belongs to the caller.
uint8_t *gamefile_serialize(GameFile *f, size_t *out_size) {
    if (!f) return nullptr;
    Writer w;
    w.u16(GAMEFILE_VERSION);
    w.text(f->title, 16);
    w.text(f->author, 16);
    w.text(f->description, 140);
    w.u16(f->id_base);
    w.u16(f->entry_count);
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry *e = &f->entries[i];
        // The model and grid flags are set only when their buffers exist, so no flag announces
        // bytes that are not written.
        int F = (e->locked ? GF_LOCKED : 0) | (e->is_protected ? GF_PROTECTED : 0) |
                (e->has_collider ? GF_COLLIDER : 0) | (e->has_group ? GF_GROUP : 0) |
                (e->has_model && e->model ? GF_MODEL : 0) | (e->has_grid && e->grid ? GF_GRID : 0) |
                (e->has_settings ? GF_SETTINGS : 0) | (e->has_wires ? GF_WIRES : 0);
        int G = (e->has_kind ? GG_KIND : 0) | (e->has_name ? GG_NAME : 0) | (e->has_colour ? GG_COLOUR : 0);
        w.u8(F);
        w.u8(G);
        if (G & GG_KIND) w.u8(e->kind);
        if (G & GG_NAME) w.text(e->name, 16);
        if (G & GG_COLOUR) w.u8(e->colour);
        if (F & GF_COLLIDER) w.u8(e->collider);
        if (F & GF_GROUP) {
            w.u16(e->group_id);
            for (int a = 0; a < 3; a++) w.u8(e->offset[a]);
        }
        if (F & GF_MODEL) w.bytes(e->model, 3072);
        if (F & GF_GRID) {
            int cells = e->grid_size[0] * e->grid_size[1] * e->grid_size[2];
            for (int a = 0; a < 3; a++) w.u16(e->grid_size[a]);
            // Grid cells go straight into the reserved space, two little-endian bytes each.
            w.reserve((size_t)cells * 2);
            for (int c = 0; c < cells; c++) {
                w.data[w.size++] = (uint8_t)e->grid[c];
                w.data[w.size++] = (uint8_t)(e->grid[c] >> 8);
            }
        }
        if (F & GF_SETTINGS) {
            w.u16(e->setting_count);
            for (int s = 0; s < e->setting_count; s++) {
                const GameFileSetting *st = &e->settings[s];
                w.u8(st->index);
                w.u8(st->type);
                for (int a = 0; a < 3; a++) w.u16(st->position[a]);
                switch (st->type) {
                case SETTING_U8: w.u8(st->value.u8); break;
                case SETTING_U16: w.u16(st->value.u16); break;
                case SETTING_I32: w.u32((uint32_t)st->value.i32); break;
                case SETTING_F32: w.f32(st->value.f32); break;
                case SETTING_VEC3:
                    for (int a = 0; a < 3; a++) w.f32(st->value.vec3[a]);
                    break;
                default: w.text(st->text, 15); break;
                }
            }
        }
        if (F & GF_WIRES) {
            w.u16(e->wire_count);
            for (int k = 0; k < e->wire_count; k++) {
                for (int a = 0; a < 3; a++) w.u16(e->wire_cells_a[k][a]);
                for (int a = 0; a < 3; a++) w.u16(e->wire_cells_b[k][a]);
                for (int a = 0; a < 3; a++) w.u16(e->wire_terminals_a[k][a]);
                for (int a = 0; a < 3; a++) w.u16(e->wire_terminals_b[k][a]);
            }
        }
    }
    gamefile_free(f);
    if (out_size) *out_size = w.size;
    return w.data;
}

// Keeps the bytes before packing in `raw` when asked.
static uint8_t *compress_file(GameFile *f, size_t *out_size, int level = 9, std::vector<uint8_t> *raw_out = nullptr) {
    // Serializes, consuming f, then deflates; level 9 packs hardest and gamefile_save_to_memory
    // uses 0.
    size_t raw_size = 0;
    uint8_t *raw = gamefile_serialize(f, &raw_size);
    if (!raw) return nullptr;
    uint8_t *packed = util_deflate(raw, raw_size, level, out_size);
    if (raw_out) raw_out->assign(raw, raw + raw_size);
    free(raw);
    return packed;
}

// What the open game's file is known to hold, as the editor writes it: taken when the editor
// opened it and at each write of it, with the file as it was then. A file this build did not
// write never equals the editor's bytes, though the editor holds just what it opened.
static struct {
    // Path the snapshot belongs to; empty when nothing is known.
    std::string path;
    // The file's stat just after it was opened or written, compared later to see whether it
    // changed on disk.
    struct stat file;
    // The editor's uncompressed bytes at that moment.
    std::vector<uint8_t> raw;
} known;

// The old snapshot is dropped first, so a failed stat leaves nothing known. raw's bytes are taken
// by swap, leaving the caller's vector with the previous ones.
static void note_known(const char *path, std::vector<uint8_t> &raw) {
    known.path.clear();
    if (!path || stat(path, &known.file) != 0) return;
    known.path = path;
    known.raw.swap(raw);
}

// True only when the path is the known one and its device, inode, size and modification time to
// the nanosecond all match, which is taken to mean the file still holds known.raw.
static bool known_unchanged(const char *path) {
    struct stat now;
    return !known.path.empty() && known.path == path && stat(path, &now) == 0 && now.st_dev == known.file.st_dev &&
           now.st_ino == known.file.st_ino && now.st_size == known.file.st_size &&
           now.st_mtim.tv_sec == known.file.st_mtim.tv_sec && now.st_mtim.tv_nsec == known.file.st_mtim.tv_nsec;
}

// A file that could not be read for an edit: the failure is its errno.
static int read_failed(UtilFailure *failure) {
    // Sets *failure from errno while keeping errno as it was, and returns 0 so callers can return
    // it directly.
    int error = errno;
    if (failure) *failure = util_failure(error);
    errno = error;
    return 0;
}

// Returns the packed size on success and 0 on failure; f is consumed either way. For the open
// game's path the uncompressed bytes are kept and become the new snapshot once the write succeeds.
int gamefile_write(const char *path, GameFile *f, UtilFailure *failure) {
    size_t size = 0;
    std::vector<uint8_t> raw;
    bool open_game = path && known.path == path;
    uint8_t *packed = compress_file(f, &size, 9, open_game ? &raw : nullptr);
    if (!packed) {
        errno = ENOMEM;
        return read_failed(failure);
    }
    int ok = library_write_game_file(path, packed, size, failure);
    free(packed);
    if (ok && open_game) note_known(path, raw);
    return ok ? (int)size : 0;
}

// Saves the registry's own types to path through gamefile_write.
int gamefile_save_editor(const char *path, UtilFailure *failure) {
    return gamefile_write(path, gamefile_from_editor(), failure);
}

// Records the editor's bytes, not the file's, together with the file's stat; the old snapshot is
// dropped even when serializing fails.
void gamefile_note_opened(const char *path) {
    size_t size = 0;
    uint8_t *mine = gamefile_serialize(gamefile_from_editor(), &size);
    std::vector<uint8_t> raw;
    if (mine) raw.assign(mine, mine + size);
    free(mine);
    known.path.clear();
    if (mine) note_known(path, raw);
}

// 1 when the file at path holds exactly the editor's current bytes. When the snapshot still
// matches the file on disk and equals the editor's bytes the file is not read; otherwise it is
// read, inflated and compared.
int gamefile_holds_editor(const char *path) {
    size_t length = 0, size = 0, mine_size = 0;
    uint8_t *mine = gamefile_serialize(gamefile_from_editor(), &mine_size);
    if (!mine) return 0;
    int same = known_unchanged(path) && known.raw.size() == mine_size && memcmp(known.raw.data(), mine, mine_size) == 0;
    // The file is read only when the snapshot did not settle the question.
    uint8_t *data = same ? nullptr : util_read_file(path, &length);
    uint8_t *raw = data ? util_inflate(data, length, &size, GAMEFILE_MAX_INFLATED) : nullptr;
    free(data);
    same = same || (raw && mine_size == size && memcmp(mine, raw, size) == 0);
    free(mine);
    free(raw);
    return same;
}

// Undo images never leave memory and one is taken before every edit: they are zlib streams of
// stored blocks, checked when read like any game file but not packed, as packing cost more than
// the whole restore.
uint8_t *gamefile_save_to_memory(size_t *out_size) { return compress_file(gamefile_from_editor(), out_size, 0); }

// ---------------------------------------------------------------------------------------------
// Edits of closed files

int gamefile_update_header(const char *path, const char *title, const char *author,
                           const char *description, int protect_mode, UtilFailure *failure) {
    // Every closed-file edit reads and checks the whole file, changes it in memory, then rewrites
    // it through gamefile_write, which frees it. A null text leaves that header field as it was.
    GameFile *f = gamefile_read(path, nullptr);
    if (!f) return read_failed(failure);
    if (title) free(f->title), f->title = dup_text(title, 16);
    if (author) free(f->author), f->author = dup_text(author, 16);
    if (description) free(f->description), f->description = dup_text(description, 140);
    for (int i = 0; i < f->entry_count; i++) {
        GameFileEntry *e = &f->entries[i];
        // protect_mode -1 clears the protected flag of entries not locked; 1 moves each entry's
        // protected flag into locked and protects it; 2 does the same except for levels; other
        // values change nothing. Example under 1: an entry with neither flag ends protected only,
        // a protected one ends locked and protected.
        switch (protect_mode) {
        case -1:
            if (!e->locked) e->is_protected = 0;
            break;
        case 1:
            e->locked = e->is_protected;
            e->is_protected = 1;
            break;
        case 2:
            if (e->has_kind && e->kind == BLOCK_KIND_LEVEL) break;
            e->locked = e->is_protected;
            e->is_protected = 1;
            break;
        default: break;
        }
    }
    return gamefile_write(path, f, failure);
}

// entry indexes the file's entries, not the level list; an entry out of range returns 0 without
// writing.
int gamefile_rename_level(const char *path, int entry, const char *name, UtilFailure *failure) {
    GameFile *f = gamefile_read(path, nullptr);
    if (!f) return read_failed(failure);
    if (entry < 0 || entry >= f->entry_count) {
        gamefile_free(f);
        return 0;
    }
    GameFileEntry *e = &f->entries[entry];
    free(e->name);
    e->name = dup_text(name, 16);
    e->has_name = 1;
    return gamefile_write(path, f, failure);
}

// Adds d to every own id at or above from, in every grid and group id.
static void shift_ids(GameFile *f, int from, int d) {
    // Called with from at an own id, so built-in ids and a group id of -1 lie below it and stay;
    // group ids move even in entries without a grid.
    for (int i = 0; i < f->entry_count; i++) {
        GameFileEntry *e = &f->entries[i];
        if (e->has_group && e->group_id >= from) e->group_id = (int16_t)(e->group_id + d);
        if (!e->grid) continue;
        int cells = e->grid_size[0] * e->grid_size[1] * e->grid_size[2];
        for (int c = 0; c < cells; c++)
            if (e->grid[c] >= from) e->grid[c] = (uint16_t)(e->grid[c] + d);
    }
}

// Deep copy for gamefile_insert_level: name, grid, settings and wires get their own buffers, and
// the model is dropped.
static void copy_entry(GameFileEntry *dst, const GameFileEntry *src) {
    *dst = *src;
    // The field-for-field copy above shares src's pointers; each is replaced by a fresh buffer
    // below, or stays null when src had none.
    dst->name = src->name ? dup_text(src->name, 16) : nullptr;
    dst->model = nullptr;
    dst->has_model = 0;
    if (src->grid) {
        size_t bytes = (size_t)src->grid_size[0] * src->grid_size[1] * src->grid_size[2] * 2;
        dst->grid = (uint16_t *)malloc(bytes);
        memcpy(dst->grid, src->grid, bytes);
    }
    if (src->settings) {
        dst->settings = (GameFileSetting *)calloc((size_t)(src->setting_count ? src->setting_count : 1), sizeof(GameFileSetting));
        for (int s = 0; s < src->setting_count; s++) {
            dst->settings[s] = src->settings[s];
            if (src->settings[s].text) dst->settings[s].text = dup_text(src->settings[s].text, 15);
        }
    }
    if (src->wire_cells_a) {
        size_t bytes = (size_t)(src->wire_count ? src->wire_count : 1) * 6;
        int16_t(**dsts[4])[3] = {&dst->wire_cells_a, &dst->wire_cells_b, &dst->wire_terminals_a, &dst->wire_terminals_b};
        int16_t(*srcs[4])[3] = {src->wire_cells_a, src->wire_cells_b, src->wire_terminals_a, src->wire_terminals_b};
        for (int k = 0; k < 4; k++) {
            *dsts[k] = (int16_t(*)[3])malloc(bytes);
            memcpy(*dsts[k], srcs[k], bytes);
        }
    }
}

// Inserts an entry after entry: a new level when new_flag is set, else a copy of entry. Returns 1
// when the rewrite succeeded.
int gamefile_insert_level(const char *path, int entry, int new_flag, UtilFailure *failure) {
    GameFile *f = gamefile_read(path, nullptr);
    if (!f) return read_failed(failure);
    int n = f->entry_count;
    // entry -1 puts a new level first (a game that has none yet).
    if (n >= GAMEFILE_MAX_ENTRIES || entry < -1 || entry >= n || (entry < 0 && !new_flag)) {
        gamefile_free(f);
        return 0;
    }
    GameFileEntry *grown = (GameFileEntry *)realloc(f->entries, (size_t)(n + 1) * sizeof(GameFileEntry));
    f->entries = grown;
    // Entries after the insertion point move up one slot. Example: with n = 3 and entry 1, old
    // index 2 moves to 3 and the new entry takes index 2.
    memmove(&grown[entry + 2], &grown[entry + 1], (size_t)(n - entry - 1) * sizeof(GameFileEntry));
    GameFileEntry *e = &grown[entry + 1];
    memset(e, 0, sizeof *e);
    f->entry_count = (uint16_t)(n + 1);
    // Ids of the moved entries rise by one before anything is copied, so grids keep naming the
    // same types and a copy starts from ids already shifted.
    shift_ids(f, f->id_base + entry + 1, 1);
    if (new_flag) {
        e->has_kind = 1;
        e->kind = BLOCK_KIND_LEVEL;
        e->has_name = 1;
        e->name = dup_text("New Level", 16);
        e->group_id = -1;
    } else {
        copy_entry(e, &grown[entry]);
    }
    return gamefile_write(path, f, failure) > 0;
}

int gamefile_remove_level(const char *path, int entry, UtilFailure *failure) {
    GameFile *f = gamefile_read(path, nullptr);
    if (!f) return read_failed(failure);
    int n = f->entry_count;
    if (entry < 0 || entry >= n) {
        gamefile_free(f);
        return 0;
    }
    // removed is the entry's id; its references are cleared first so the renumbering below cannot
    // make them name the entry that takes its place.
    int removed = f->id_base + entry;
    // Places of the removed type become empty rather than naming its neighbour.
    for (int i = 0; i < n; i++) {
        GameFileEntry *e = &f->entries[i];
        // A member of the removed type's group leaves the group.
        if (e->has_group && e->group_id == removed) e->has_group = 0, e->group_id = -1;
        if (!e->grid) continue;
        int cells = e->grid_size[0] * e->grid_size[1] * e->grid_size[2];
        for (int c = 0; c < cells; c++)
            if (e->grid[c] == removed) e->grid[c] = 0;
    }
    gamefile_free_entry(&f->entries[entry]);
    memmove(&f->entries[entry], &f->entries[entry + 1], (size_t)(n - entry - 1) * sizeof(GameFileEntry));
    f->entry_count = (uint16_t)(n - 1);
    // Every id above removed drops by one. Example: removing the third own entry makes id_base + 3
    // become id_base + 2.
    shift_ids(f, removed, -1);
    return gamefile_write(path, f, failure);
}

// Swaps entry with entry + delta and exchanges their two ids in every group and grid. Returns the
// packed size or 0; no failure details are reported.
int gamefile_move_level(const char *path, int entry, int delta) {
    GameFile *f = gamefile_read(path, nullptr);
    if (!f) return 0;
    int other = entry + delta;
    if (entry < 0 || entry >= f->entry_count || other < 0 || other >= f->entry_count) {
        gamefile_free(f);
        return 0;
    }
    GameFileEntry tmp = f->entries[entry];
    f->entries[entry] = f->entries[other];
    f->entries[other] = tmp;
    // Levels are not placed anywhere, but should a grid name a moved entry it keeps naming the
    // same type (a stale id could make a grid hold itself).
    int a = f->id_base + entry, b = f->id_base + other;
    for (int i = 0; i < f->entry_count; i++) {
        GameFileEntry *e = &f->entries[i];
        if (e->has_group && (e->group_id == a || e->group_id == b)) e->group_id = (int16_t)(e->group_id == a ? b : a);
        if (!e->grid) continue;
        int cells = e->grid_size[0] * e->grid_size[1] * e->grid_size[2];
        for (int c = 0; c < cells; c++)
            if (e->grid[c] == a || e->grid[c] == b) e->grid[c] = (uint16_t)(e->grid[c] == a ? b : a);
    }
    return gamefile_write(path, f);
}

// A new game has no entries; title and author are cut to 16 characters.
int gamefile_create_new(const char *path, const char *title, const char *author, UtilFailure *failure) {
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = dup_text(title, 16);
    f->author = dup_text(author, 16);
    f->description = dup_text("A Blorvex game", 140);
    f->id_base = FIRST_OWN_BLOCK_ID;
    f->version = GAMEFILE_VERSION;
    return gamefile_write(path, f, failure);
}

// ---------------------------------------------------------------------------------------------
// What a level can score

// The kinds of one entry's Set Score blocks and those of the own types in its grid. A type that
// contains itself (a hostile file) adds nothing the second time round.
static uint8_t entry_score_kinds(const GameFile *f, int index, std::vector<uint8_t> &state, std::vector<uint8_t> &kinds) {
    // Memoised depth-first walk: state marks each entry unseen, open or done, and kinds caches the
    // mask of done ones. An open entry met again returns 0, which ends the recursion on a cycle.
    enum { UNSEEN, OPEN, DONE };
    if (state[index] != UNSEEN) return state[index] == DONE ? kinds[index] : 0;
    state[index] = OPEN;
    const GameFileEntry *e = &f->entries[index];
    uint8_t mask = 0;
    if (e->has_grid && e->grid) {
        int sx = e->grid_size[0], sy = e->grid_size[1], sz = e->grid_size[2];
        int cells = sx * sy * sz;
        // A Set Score block's kind is its setting 0, stored at its cell when it is not the default.
        std::set<int> set_cells;
        // set_cells holds each Set Score cell with a stored kind, counted once even when the file
        // stores several settings there.
        for (int i = 0; i < e->setting_count; i++) {
            const GameFileSetting *s = &e->settings[i];
            if (s->index != 0 || s->type != SETTING_U8) continue;
            if (s->position[0] < 0 || s->position[0] >= sx || s->position[1] < 0 || s->position[1] >= sy ||
                s->position[2] < 0 || s->position[2] >= sz)
                continue;
            int c = s->position[0] + sx * (s->position[1] + sy * s->position[2]);
            if (e->grid[c] != CATALOG_SET_SCORE_ID || !set_cells.insert(c).second) continue;
            // A kind of 8 or more adds no bit but still counts as stored.
            if (s->value.u8 < 8) mask |= (uint8_t)(1 << s->value.u8);
        }
        int blocks = 0;
        for (int c = 0; c < cells; c++) {
            int id = e->grid[c];
            if (id == CATALOG_SET_SCORE_ID) blocks++;
            else if (id >= f->id_base && id - f->id_base < f->entry_count)
                mask |= entry_score_kinds(f, id - f->id_base, state, kinds);
        }
        // More Set Score blocks than stored kinds means at least one uses the default kind.
        // Example: three blocks with stored kinds 1 and 4 give bits 1 and 4 plus
        // CATALOG_SET_SCORE_KIND's bit.
        if (blocks > (int)set_cells.size()) mask |= 1 << CATALOG_SET_SCORE_KIND;
    }
    state[index] = DONE;
    kinds[index] = mask;
    return mask;
}

// Writes one mask per level, in file order, up to capacity, and returns the number of levels even
// when it is larger, so a caller can tell its array was too short.
int gamefile_level_score_kinds(const GameFile *f, uint8_t *masks, int capacity) {
    if (!f) return 0;
    // Shared across levels, so a type reached from several levels is walked only once.
    std::vector<uint8_t> state(f->entry_count, 0), kinds(f->entry_count, 0);
    int levels = 0;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry *e = &f->entries[i];
        if (!e->has_kind || e->kind != BLOCK_KIND_LEVEL) continue;
        uint8_t mask = entry_score_kinds(f, i, state, kinds);
        if (levels < capacity) masks[levels] = mask;
        levels++;
    }
    return levels;
}

// ---------------------------------------------------------------------------------------------
// Summary for the library

int gamefile_read_summary(const char *path, int game) {
    // Fills the library row for game and the level list from the file at path. Returns the read
    // error, or GAMEFILE_OK; a game index out of range still returns GAMEFILE_OK with nothing
    // filled.
    uint8_t error;
    GameFile *f = gamefile_read(path, &error);
    if (!f) return error;
    if (game < 0 || game >= game_count) {
        gamefile_free(f);
        return GAMEFILE_OK;
    }
    GameEntry *g = &game_table[game];
    copy_text(g->title, sizeof g->title, f->title);
    copy_text(g->author, sizeof g->author, f->author);
    copy_text(g->description, sizeof g->description, f->description);
    library_fit_title_scale(game);
    // Protection starts at 3 with nothing protected, becomes 2 when only non-level entries are,
    // and 1 as soon as any level is; 1 is never lowered back to 2.
    g->protection = 3;
    // level_count belongs to the shared level list and restarts with each summary.
    level_count = 0;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry *e = &f->entries[i];
        int is_level = e->has_kind && e->kind == BLOCK_KIND_LEVEL;
        if (e->locked || e->is_protected) {
            if (is_level) g->protection = 1;
            else if (g->protection == 3) g->protection = 2;
        }
        // The list holds fewer levels than a file may: the rest are not listed.
        if (!is_level || level_count >= LEVEL_LIST_CAPACITY) continue;
        LevelEntry *l = &level_list[level_count];
        copy_text(l->name, sizeof l->name, e->has_name && e->name ? e->name : "New Level");
        l->colour = e->has_colour ? e->colour : 26;
        // The game takes the colour of its first listed level.
        if (level_count == 0) g->colour = l->colour;
        library_fit_level_name_scale(level_count);
        level_count++;
    }
    gamefile_free(f);
    return GAMEFILE_OK;
}
