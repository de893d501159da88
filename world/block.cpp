/*
 * Keeps the registry of block types in a fixed array whose live ids are always 0 to
 * block_type_count-1: new types are appended, and freeing an own type first swaps the last id into
 * its slot. Types refer to each other by id through grids and group ids, and editor state (paint,
 * zoom, selection, open level, clipboard, bar, inventory, panel) holds ids too, so each swap
 * rewrites those references before exchanging the slots. Garbage collection repeats passes until
 * nothing more is freed, and reachability is marked by walking grids down from the open level.
 * Each type's settings and wires live in growable heap arrays.
 */
#include "world/block.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/multicell.h"
#include "world/voxel.h"

// Ids are indices into this array; only the first block_type_count slots are live.
BlockType block_types[BLOCK_TYPE_SLOTS];
int block_type_count;
// Reachability flag per id, set by block_mark_used and cleared by block_registry_init and
// block_mark_used_from_root.
uint8_t block_used[BLOCK_TYPE_SLOTS];
// Points at block_types[edit_level_id]; block_swap_ids moves both together when the open level's
// slot changes.
BlockType *edit_level;
int16_t edit_level_id = -1;

void block_registry_init() {
    block_type_count = 0;
    memset(block_used, 0, sizeof block_used);
    // No type holds a strip any more: a catalogue built again packs from the top, not below the
    // strips of the types it replaces.
    blockmesh_reset_atlas();
}

void block_registry_shutdown() {}

// Returns -1 once all BLOCK_TYPE_SLOTS ids are taken; otherwise zeroes the next slot and sets
// defaults, with name_length 9 matching the length of "New Block".
int block_alloc_type() {
    if (block_type_count >= BLOCK_TYPE_SLOTS) return -1;
    int id = block_type_count++;
    BlockType *t = &block_types[id];
    memset(t, 0, sizeof *t);
    t->atlas_column = -1;
    t->group_id = -1;
    strcpy(t->name, "New Block");
    t->name_length = 9;
    t->kind = BLOCK_KIND_NORMAL;
    t->colour = 26;
    t->collider = COLLIDER_BOX;
    t->edit_state = EDIT_OWN;
    return id;
}

// Frees the 4 by 6 corner arrays and nulls them so a repeated call does nothing; the MeshPart
// itself is not freed.
void block_free_mesh_part(MeshPart *part) {
    if (!part) return;
    for (int c = 0; c < 4; c++) {
        for (int d = 0; d < 6; d++) {
            free(part->corner_pos[c][d]);
            free(part->corner_uv[c][d]);
            part->corner_pos[c][d] = nullptr;
            part->corner_uv[c][d] = nullptr;
        }
    }
}

// Own types (id >= FIRST_OWN_BLOCK_ID) are swapped with the last id and the count drops, so the
// data freed below sits in the old last slot; e.g. count 10, free 5: swap 5 and 9, count 9, clear
// slot 9, and id 5 now names the former type 9. Lower ids are cleared in place and keep their
// slot.
void block_free_type(int id) {
    if (id < 0 || id >= block_type_count) return;
    if (id >= FIRST_OWN_BLOCK_ID) {
        // Runs before the swap, while id still names the type being freed.
        blockmesh_free_atlas_strip(id);
        block_swap_ids(id, block_type_count - 1);
        block_type_count--;
        id = block_type_count;
    }
    BlockType *t = &block_types[id];
    free(t->model);
    free(t->region_map);
    // Each of the region_count parts owns its own corner arrays, so those go before the array that
    // holds them.
    if (t->mesh_parts)
        for (int r = 0; r < t->region_count; r++) block_free_mesh_part(&t->mesh_parts[r]);
    free(t->mesh_parts);
    free(t->region_sizes);
    free(t->grid);
    free(t->cell_first_region);
    free(t->region_objects);
    free(t->settings);
    free(t->wire_cells_a);
    free(t->wire_cells_b);
    free(t->wire_terminals_a);
    free(t->wire_terminals_b);
    t->model = nullptr;
    t->region_map = nullptr;
    t->mesh_parts = nullptr;
    t->region_sizes = nullptr;
    t->grid = nullptr;
    t->cell_first_region = nullptr;
    t->region_objects = nullptr;
    t->settings = nullptr;
    t->wire_cells_a = t->wire_cells_b = t->wire_terminals_a = t->wire_terminals_b = nullptr;
    t->region_count = 0;
    t->setting_count = 0;
    t->wire_count = 0;
    t->name_length = 0;
    t->kind = BLOCK_KIND_FREE;
}

// Exchanges a and b and leaves other values alone; e.g. with a=7, b=9: 7 gives 9, 9 gives 7, 3
// gives 3.
static int16_t swapped(int v, int a, int b) { return (int16_t)(v == a ? b : v == b ? a : v); }

void block_swap_ids(int a, int b) {
    if (a == b) return;
    if (a < 0 || b < 0 || a >= BLOCK_TYPE_SLOTS || b >= BLOCK_TYPE_SLOTS) return;
    // Group ids and grid cells of every live type are rewritten first; the slot contents are
    // exchanged only at the end, so each reference ends up following its type's data.
    for (int i = 0; i < block_type_count; i++) {
        BlockType *t = &block_types[i];
        if (t->group_id == a || t->group_id == b) t->group_id = swapped(t->group_id, a, b);
        if (t->grid) {
            int n = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
            for (int c = 0; c < n; c++)
                if (t->grid[c] == a || t->grid[c] == b) t->grid[c] = (uint16_t)swapped(t->grid[c], a, b);
        }
    }
    // These editor pointers index block_types by slot, so they are rebuilt from the new id.
    if (editor_paint.block) {
        editor_paint.type_id = swapped(editor_paint.type_id, a, b);
        editor_paint.block = &block_types[editor_paint.type_id];
    }
    if (editor_zoom.block) {
        editor_zoom.type_id = swapped(editor_zoom.type_id, a, b);
        editor_zoom.block = &block_types[editor_zoom.type_id];
    }
    // A garbage collection frees unused types, but the last id moves into the freed slot: what
    // refers to that id (the selection, the open level) must follow it.
    if (editor_selection.target_type == a || editor_selection.target_type == b) {
        editor_selection.target_type = swapped(editor_selection.target_type, a, b);
        editor_selection.target = &block_types[editor_selection.target_type];
    }
    // first_type is only rewritten while first_cell >= 0.
    if (editor_selection.first_cell >= 0 && (editor_selection.first_type == a || editor_selection.first_type == b))
        editor_selection.first_type = (uint16_t)swapped(editor_selection.first_type, a, b);
    if (edit_level_id == a || edit_level_id == b) {
        edit_level_id = swapped(edit_level_id, a, b);
        edit_level = &block_types[edit_level_id];
    }
    block_clipboard_swap_ids(a, b);
    blockbar_swap_ids(a, b);
    inventory_swap_ids(a, b);
    editor_panel_swap_ids(a, b);
    BlockType tmp = block_types[a];
    block_types[a] = block_types[b];
    block_types[b] = tmp;
}

// Room means the total stays strictly below BLOCK_TYPE_LIMIT; on failure it collects garbage once,
// keeping block bar types, and checks again.
int block_has_room(int n) {
    if (block_type_count + n < BLOCK_TYPE_LIMIT) return 1;
    block_collect_garbage(1, nullptr);
    return block_type_count + n < BLOCK_TYPE_LIMIT;
}

// Frees own types that are not levels, not EDIT_OWN, unused in any grid and, with keep_bar, absent
// from the block bar under their own or their group's id. With count non-null it only counts
// candidates and frees nothing, so one pass ends the loop. Passes repeat because freeing a type
// can leave the types in its grid unused. editor_relink runs once, after any deletion.
void block_collect_garbage(int keep_bar, int *count) {
    int deleted_any = 0;
    for (;;) {
        int deleted = 0;
        // Walks downward, so the last id that block_free_type swaps into a freed slot has already
        // been checked in this pass.
        for (int id = block_type_count - 1; id >= FIRST_OWN_BLOCK_ID; id--) {
            if (id >= block_type_count) continue;
            BlockType *t = &block_types[id];
            if (t->kind == BLOCK_KIND_LEVEL || t->edit_state == EDIT_OWN) continue;
            if (keep_bar && blockbar_find(t->group_id != -1 ? t->group_id : id) != -1) continue;
            if (block_is_used(id, 0)) continue;
            if (count) {
                (*count)++;
                continue;
            }
            blockbar_remove(id);
            inventory_remove_type(id);
            block_free_type(id);
            deleted = 1;
        }
        if (!deleted) break;
        deleted_any = 1;
    }
    if (deleted_any) editor_relink();
}

// Looks only in own types' grids. With skip_selected, the selected first_cell of the selection's
// target type is ignored, so a type placed only there counts as unused.
int block_is_used(int type, int skip_selected) {
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) {
        BlockType *t = &block_types[id];
        if (!t->grid) continue;
        int n = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
        int skip = -1;
        if (skip_selected && editor_selection.target_type == id) skip = editor_selection.first_cell;
        for (int c = 0; c < n; c++)
            if (t->grid[c] == type && c != skip) return 1;
    }
    return 0;
}

// Members are tagged -2 first because each free swaps ids and would rename group ids; -2 is no
// valid id, so it survives the swaps. The second pass runs top down, as in garbage collection.
void block_delete_group(int group_id) {
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++)
        if (id == group_id || block_types[id].group_id == group_id) block_types[id].group_id = -2;
    for (int id = block_type_count - 1; id >= FIRST_OWN_BLOCK_ID; id--)
        if (block_types[id].group_id == -2) block_free_type(id);
}

void block_mark_used(int type) {
    // An explicit stack: grids nest at most as deep as there are types, and the loader refuses
    // grids that contain themselves.
    static int16_t stack[BLOCK_TYPE_SLOTS];
    // Each id is flagged before it is pushed, so it is pushed at most once; cell value 0 is
    // skipped as empty.
    if (type < 0 || type >= block_type_count || block_used[type]) return;
    int top = 0;
    block_used[type] = 1;
    stack[top++] = (int16_t)type;
    while (top > 0) {
        BlockType *t = &block_types[stack[--top]];
        if (!t->grid) continue;
        int n = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
        for (int c = 0; c < n; c++) {
            int u = t->grid[c];
            if (u == 0 || u >= block_type_count || block_used[u]) continue;
            block_used[u] = 1;
            stack[top++] = (int16_t)u;
        }
    }
}

// With no open level (id -1) block_mark_used returns at once and no flag is set.
void block_mark_used_from_root() {
    memset(block_used, 0, sizeof block_used);
    block_mark_used(edit_level_id);
}

// Appends a copy and returns its index; on realloc failure it returns -1 and the old array stays
// intact.
int block_add_setting(int type, const BlockSetting *setting) {
    BlockType *t = &block_types[type];
    BlockSetting *grown = (BlockSetting *)realloc(t->settings, (t->setting_count + 1) * sizeof(BlockSetting));
    if (!grown) return -1;
    t->settings = grown;
    t->settings[t->setting_count] = *setting;
    return t->setting_count++;
}

static int same_position(const int16_t a[3], const int16_t b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Setting types 7 and up are terminals, lower ones plain settings; only an entry at position with
// the kind that terminal asks for is removed. The last entry fills the hole, so order is not kept,
// and the array is freed at zero.
void block_remove_setting(int type, const int16_t position[3], int terminal) {
    BlockType *t = &block_types[type];
    for (int i = 0; i < t->setting_count; i++) {
        BlockSetting *s = &t->settings[i];
        if (!same_position(s->position, position) || (s->type >= 7) != (terminal != 0)) continue;
        t->settings[i] = t->settings[t->setting_count - 1];
        t->setting_count--;
        if (t->setting_count == 0) {
            free(t->settings);
            t->settings = nullptr;
        } else {
            t->settings = (BlockSetting *)realloc(t->settings, t->setting_count * sizeof(BlockSetting));
        }
        return;
    }
}

// Turns cell_index into x, y, z with the grid size, then matches a non-terminal setting (type 6 or
// less) at that cell with the given index.
BlockSetting *block_find_setting(int type, int cell_index, int setting_index) {
    BlockType *t = &block_types[type];
    if (!t->setting_count) return nullptr;
    int16_t cell[3];
    voxel_index_to_xyz(t->grid_size, cell_index, cell);
    for (int i = 0; i < t->setting_count; i++) {
        BlockSetting *s = &t->settings[i];
        if (s->type <= 6 && s->index == setting_index && same_position(s->position, cell)) return s;
    }
    return nullptr;
}

void block_display_name(const char *name, char *out, int size) {
    if (size <= 0) return;
    int n = 0;
    // Underscores become spaces and output stops at size-1 characters, always terminated; e.g.
    // "red_brick" gives "red brick", and a null name gives an empty string.
    for (; name && name[n] && n < size - 1; n++) out[n] = name[n] == '_' ? ' ' : name[n];
    out[n] = 0;
}

int block_grid_cells(const BlockType *t) {
    // Zero for a null type, a missing grid or any dimension of zero or less.
    if (!t || !t->grid || t->grid_size[0] <= 0 || t->grid_size[1] <= 0 || t->grid_size[2] <= 0) return 0;
    return t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
}

int block_grid_index(const BlockType *t, int x, int y, int z) {
    if (!block_grid_cells(t)) return -1;
    if (x < 0 || y < 0 || z < 0 || x >= t->grid_size[0] || y >= t->grid_size[1] || z >= t->grid_size[2]) return -1;
    // x varies fastest; e.g. in a 4x3x2 grid, (1,2,1) gives 1 + 4*(2 + 3*1) = 21.
    return x + t->grid_size[0] * (y + t->grid_size[1] * z);
}

BlockSetting *block_find_terminal(int type, const int16_t position[3]) {
    BlockType *t = &block_types[type];
    for (int i = 0; i < t->setting_count; i++) {
        BlockSetting *s = &t->settings[i];
        // Only terminals (type 7 and up) match, whatever their index.
        if (s->type >= 7 && same_position(s->position, position)) return s;
    }
    return nullptr;
}

int block_values_equal(const BlockSetting *a, const BlockSetting *b) {
    if (a->type != b->type || a->index != b->index) return 0;
    switch (a->type) {
    // Type 0 never compares equal, not even to itself.
    case 0: return 0;
    case SETTING_U8: return a->value.u8 == b->value.u8;
    case SETTING_U16: return a->value.u16 == b->value.u16;
    case SETTING_I32: return a->value.i32 == b->value.i32;
    // Floats count as equal within 0.001.
    case SETTING_F32: return fabsf(a->value.f32 - b->value.f32) < 0.001f;
    case SETTING_VEC3:
        return a->value.vec3[0] == b->value.vec3[0] && a->value.vec3[1] == b->value.vec3[1] &&
               a->value.vec3[2] == b->value.vec3[2];
    // Every remaining type compares as text of at most 16 characters.
    default: return strncmp(a->value.text, b->value.text, 16) == 0;
    }
}

int block_settings_equal(const BlockSetting *a, const BlockSetting *b) {
    return same_position(a->position, b->position) && block_values_equal(a, b);
}

template <typename T> static T *grow(T *array, int count) {
    // Room for count+1 elements; the caller writes the new one at index count.
    return (T *)realloc(array, (count + 1) * sizeof(T));
}

// Each wire is one entry of 3 int16 (6 bytes) in each of four parallel arrays; returns the new
// index.
int block_add_wire(int type, const int16_t cell_a[3], const int16_t terminal_a[3],
                   const int16_t cell_b[3], const int16_t terminal_b[3]) {
    BlockType *t = &block_types[type];
    int n = t->wire_count;
    t->wire_cells_a = grow(t->wire_cells_a, n);
    t->wire_cells_b = grow(t->wire_cells_b, n);
    t->wire_terminals_a = grow(t->wire_terminals_a, n);
    t->wire_terminals_b = grow(t->wire_terminals_b, n);
    memcpy(t->wire_cells_a[n], cell_a, 6);
    memcpy(t->wire_cells_b[n], cell_b, 6);
    memcpy(t->wire_terminals_a[n], terminal_a, 6);
    memcpy(t->wire_terminals_b[n], terminal_b, 6);
    t->wire_count++;
    return n;
}

void block_remove_wire(int type, int index) {
    BlockType *t = &block_types[type];
    if (index < 0 || index >= t->wire_count) return;
    // Later entries move down one place, keeping order; the arrays shrink only when they become
    // empty.
    int tail = t->wire_count - index - 1;
    memmove(t->wire_cells_a[index], t->wire_cells_a[index + 1], tail * 6);
    memmove(t->wire_cells_b[index], t->wire_cells_b[index + 1], tail * 6);
    memmove(t->wire_terminals_a[index], t->wire_terminals_a[index + 1], tail * 6);
    memmove(t->wire_terminals_b[index], t->wire_terminals_b[index + 1], tail * 6);
    t->wire_count--;
    if (t->wire_count == 0) {
        free(t->wire_cells_a);
        free(t->wire_cells_b);
        free(t->wire_terminals_a);
        free(t->wire_terminals_b);
        t->wire_cells_a = t->wire_cells_b = t->wire_terminals_a = t->wire_terminals_b = nullptr;
    }
}

int block_find_wire(int type, const int16_t cell_a[3], const int16_t terminal_a[3],
                    const int16_t cell_b[3], const int16_t terminal_b[3]) {
    BlockType *t = &block_types[type];
    // All four points must match exactly and in the same direction; a wire stored from b to a is
    // not found.
    for (int i = 0; i < t->wire_count; i++) {
        if (same_position(t->wire_cells_a[i], cell_a) && same_position(t->wire_cells_b[i], cell_b) &&
            same_position(t->wire_terminals_a[i], terminal_a) &&
            same_position(t->wire_terminals_b[i], terminal_b))
            return i;
    }
    return -1;
}

// Offset of the block in a cell of t's grid, zero when the cell is outside or empty.
static void cell_offset_of(const BlockType *t, const int16_t cell[3], int out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!t->grid) return;
    for (int a = 0; a < 3; a++)
        if (cell[a] < 0 || cell[a] >= t->grid_size[a]) return;
    int u = t->grid[cell[0] + t->grid_size[0] * (cell[1] + t->grid_size[1] * cell[2])];
    if (u <= 0 || u >= block_type_count) return;
    for (int a = 0; a < 3; a++) out[a] = block_types[u].cell_offset[a];
}

// Each end becomes one coordinate: cell minus its block's cell_offset, times 8, plus the terminal.
// Same height and B two units along +x or -z from A means implied; e.g. cell (1,0,0) with terminal
// (7,3,4) gives A=(15,3,4), cell (2,0,0) with terminal (1,3,4) gives B=(17,3,4), so it is implied.
int block_wire_is_implied(int type, int wire) {
    BlockType *t = &block_types[type];
    if (wire < 0 || wire >= t->wire_count) return 0;
    const int16_t *ca = t->wire_cells_a[wire], *cb = t->wire_cells_b[wire];
    // An end without a cell is never implied.
    if (ca[0] == WIRE_NO_CELL || cb[0] == WIRE_NO_CELL) return 0;
    int oa[3], ob[3], A[3], B[3];
    cell_offset_of(t, ca, oa);
    cell_offset_of(t, cb, ob);
    for (int i = 0; i < 3; i++) {
        A[i] = (ca[i] - oa[i]) * 8 + t->wire_terminals_a[wire][i];
        B[i] = (cb[i] - ob[i]) * 8 + t->wire_terminals_b[wire][i];
    }
    if (A[1] != B[1]) return 0;
    return (B[0] == A[0] + 2 && B[2] == A[2]) || (B[0] == A[0] && B[2] == A[2] - 2);
}

void block_region_bounds(int type, int region, int16_t out_min[3], int16_t out_max[3]) {
    BlockType *t = &block_types[type];
    int mn[3] = {32767, 32767, 32767}, mx[3] = {-32767, -32767, -32767};
    int found = 0;
    if (t->model && t->region_map) {
        // Walks all 512 positions of the 8x8x8 model, x in the low 3 bits, then y, then z; e.g. 75
        // is (3,1,1). A position counts when faces[0] is set there and it maps to region.
        for (int i = 0; i < 512; i++) {
            if (!t->model->faces[0][i] || t->region_map[i] != region) continue;
            int c[3] = {i & 7, (i >> 3) & 7, i >> 6};
            for (int a = 0; a < 3; a++) {
                if (c[a] < mn[a]) mn[a] = c[a];
                if (c[a] > mx[a]) mx[a] = c[a];
            }
            found = 1;
        }
    }
    for (int a = 0; a < 3; a++) {
        // With nothing found the result is min 0 and max -1, so max is below min on every axis.
        out_min[a] = (int16_t)(found ? mn[a] : 0);
        out_max[a] = (int16_t)(found ? mx[a] : -1);
    }
}
