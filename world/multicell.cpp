/*
 * Builds and edits multi-cell blocks. A group is a set of block types that share the leader's
 * group_id, each filling one 8×8×8 cell at its cell_offset from the group origin, and the group
 * helpers derive sizes, bounds, voxel lookups and whole-group voxel buffers from that shared type
 * table. Grids are other types' flat arrays of type ids with x fastest; grid_grow enlarges one and
 * moves its settings, wire ends and the editor selection with the cells. Adding a cell allocates a
 * new member and writes it beside every placement of the clicked cell in every own grid, and
 * pruning frees empty members and hands leadership on. The single block_clipboard carries a cut or
 * copied piece, with its settings and wires, from block_cut_selection or block_copy_to_clipboard
 * to block_paste_clipboard, and block_move_selection chains cut, paste and wire pruning.
 */
#include "world/multicell.h"

#include <cstdlib>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"

// Starts empty, as block_clear_clipboard leaves it.
BlockClipboard block_clipboard = {nullptr, {0, 0, 0}, 0, nullptr, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, -1};

// A usable type id is inside the table and not a freed slot; ids read from grids and groups go
// through this before they index block_types.
static int in_use(int id) {
    return id >= 0 && id < block_type_count && block_types[id].kind != BLOCK_KIND_FREE;
}

// Cells in a grid of that size; 0 when any axis is zero or negative, so an empty or unset grid
// walks no cells.
static int cell_count(const int16_t size[3]) {
    if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) return 0;
    return size[0] * size[1] * size[2];
}

static int has_grid(const BlockType *t) { return t->grid && cell_count(t->grid_size) > 0; }

// Flat index with x fastest, then y, then z, and xyz_of inverts it: for size (4,2,3), (1,1,2) is 1
// + 4*(1 + 2*2) = 21, and 21 splits back as 21%4 = 1, 5%2 = 1, 21/8 = 2.
static int index_of(const int16_t size[3], int x, int y, int z) { return x + size[0] * (y + size[1] * z); }

static void xyz_of(const int16_t size[3], int index, int out[3]) {
    out[0] = index % size[0];
    out[1] = (index / size[0]) % size[1];
    out[2] = index / (size[0] * size[1]);
}

// The id that stands for a placed block: its group's leader, or itself when it is not grouped; -1
// for an unused id.
static int leader_of(int type) {
    if (!in_use(type)) return -1;
    return block_types[type].group_id != -1 ? block_types[type].group_id : type;
}

// ---------------------------------------------------------------------------------------------
// Groups

int block_group_cell_count(int type) {
    // Counts the live types sharing the group id; a lone type counts as one cell.
    if (!in_use(type) || block_types[type].group_id == -1) return 1;
    int g = block_types[type].group_id, n = 0;
    for (int id = 0; id < block_type_count; id++) n += in_use(id) && block_types[id].group_id == g;
    return n;
}

void block_group_size(int leader, int16_t out[3]) {
    // The extent in cells is the largest cell_offset plus one on each axis, which covers the group
    // only when offsets start at 0, as block_normalise_group leaves them: offsets (0,0,0) and
    // (1,0,2) give (2,1,3).
    out[0] = out[1] = out[2] = 1;
    if (!in_use(leader) || block_types[leader].group_id == -1) return;
    int g = block_types[leader].group_id;
    for (int id = 0; id < block_type_count; id++) {
        if (!in_use(id) || block_types[id].group_id != g) continue;
        for (int a = 0; a < 3; a++)
            if (block_types[id].cell_offset[a] + 1 > out[a]) out[a] = (int16_t)(block_types[id].cell_offset[a] + 1);
    }
}

void block_update_group_bounds(int type) {
    if (!in_use(type)) return;
    BlockType *t = &block_types[type];
    // Ungrouped: the group box is the type's own voxel box.
    if (t->group_id == -1) {
        memcpy(t->group_min, t->voxel_min, sizeof t->group_min);
        memcpy(t->group_max, t->voxel_max, sizeof t->group_max);
        return;
    }
    int g = t->group_id;
    // Union of every member's voxel box moved into group space by 8 voxels per cell of offset: a
    // member at x offset 1 with voxels 0..7 spans 8..15. The result is stored on the leader, not
    // on the type passed in.
    int mn[3] = {32767, 32767, 32767}, mx[3] = {-32767, -32767, -32767};
    for (int id = 0; id < block_type_count; id++) {
        const BlockType *m = &block_types[id];
        if (!in_use(id) || m->group_id != g) continue;
        for (int a = 0; a < 3; a++) {
            int lo = m->voxel_min[a] + 8 * m->cell_offset[a], hi = m->voxel_max[a] + 8 * m->cell_offset[a];
            if (lo < mn[a]) mn[a] = lo;
            if (hi > mx[a]) mx[a] = hi;
        }
    }
    if (!in_use(g)) return;
    for (int a = 0; a < 3; a++) {
        block_types[g].group_min[a] = (int16_t)mn[a];
        block_types[g].group_max[a] = (int16_t)mx[a];
    }
}

// Division rounding toward minus infinity, so voxel -1 lies in cell -1 rather than cell 0: -1
// gives -1, -8 gives -1, -9 gives -2.
static int floor_div8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// Returns 1 when some cell covers p, even when that member has no model or region map; the outputs
// are then 0.
int block_voxel_at(int group, const int16_t p[3], uint8_t *colour, uint8_t *region) {
    if (!in_use(group)) return 0;
    int member = -1, local[3];
    // A lone type covers only voxels 0..7 on each axis.
    if (block_types[group].group_id == -1) {
        for (int a = 0; a < 3; a++)
            if (p[a] < 0 || p[a] > 7) return 0;
        member = group;
        for (int a = 0; a < 3; a++) local[a] = p[a];
    } else {
        // Members are matched against the id passed in, so a grouped lookup finds cells only when
        // given the leader's id. p (9,3,-1) falls in cell (1,0,-1) at local (1,3,7).
        int c[3] = {floor_div8(p[0]), floor_div8(p[1]), floor_div8(p[2])};
        for (int id = 0; id < block_type_count && member < 0; id++) {
            const BlockType *m = &block_types[id];
            if (in_use(id) && m->group_id == group && m->cell_offset[0] == c[0] && m->cell_offset[1] == c[1] &&
                m->cell_offset[2] == c[2])
                member = id;
        }
        if (member < 0) return 0;
        for (int a = 0; a < 3; a++) local[a] = p[a] - 8 * c[a];
    }
    const BlockType *m = &block_types[member];
    // Voxel index within a cell: x fastest, 8 per row, 64 per layer; the colour comes from face 0
    // only.
    int i = local[0] + 8 * local[1] + 64 * local[2];
    if (colour) *colour = m->model ? m->model->faces[0][i] : 0;
    if (region) *region = m->region_map ? m->region_map[i] : 0;
    return 1;
}

uint8_t *block_group_voxels(int leader, int16_t size[3]) {
    int16_t cells[3];
    // The buffer holds six faces, each a full voxel grid of the group, face f starting at f*n; the
    // caller owns it, and size is written in voxels even when null comes back.
    block_group_size(leader, cells);
    for (int a = 0; a < 3; a++) size[a] = (int16_t)(cells[a] * 8);
    size_t n = (size_t)size[0] * size[1] * size[2];
    // A game file may hold a group wider than the editor ever builds: no buffer for it.
    for (int a = 0; a < 3; a++)
        if (cells[a] > BLOCK_GROUP_MAX_CELLS) return nullptr;
    // calloc leaves voxels of cells no member covers at 0.
    uint8_t *buffer = (uint8_t *)calloc(6 * n, 1);
    if (!buffer) return nullptr;
    int g = in_use(leader) ? block_types[leader].group_id : -1;
    for (int id = 0; id < block_type_count; id++) {
        const BlockType *m = &block_types[id];
        if (!in_use(id) || g == -1 || m->group_id != g || !m->model) continue;
        for (int f = 0; f < 6; f++)
            for (int v = 0; v < 512; v++) {
                int x = (v & 7) + 8 * m->cell_offset[0], y = ((v >> 3) & 7) + 8 * m->cell_offset[1],
                    z = (v >> 6) + 8 * m->cell_offset[2];
                buffer[f * n + index_of(size, x, y, z)] = m->model->faces[f][v];
            }
    }
    return buffer;
}

// Writes a buffer of block_group_voxels' layout back into every member's six faces; only grouped
// types are written.
void block_set_group_voxels(int leader, const int16_t size[3], const uint8_t *voxels) {
    int g = in_use(leader) ? block_types[leader].group_id : -1;
    if (g == -1 || !voxels) return;
    size_t n = (size_t)size[0] * size[1] * size[2];
    for (int id = 0; id < block_type_count; id++) {
        BlockType *m = &block_types[id];
        if (!in_use(id) || m->group_id != g) continue;
        // A member without a model gets a zeroed one, so every member ends up with voxels.
        if (!m->model) m->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        for (int f = 0; f < 6; f++)
            for (int v = 0; v < 512; v++) {
                int x = (v & 7) + 8 * m->cell_offset[0], y = ((v >> 3) & 7) + 8 * m->cell_offset[1],
                    z = (v >> 6) + 8 * m->cell_offset[2];
                // Voxels past the buffer's size keep their old values; size must be the one the
                // buffer was laid out with, since n comes from it.
                if (x >= size[0] || y >= size[1] || z >= size[2]) continue;
                m->model->faces[f][v] = voxels[f * n + index_of(size, x, y, z)];
            }
    }
}

// Shifts every member's offset so the smallest on each axis is 0: x offsets -1 and 0 become 0 and
// 1. block_group_size and the voxel buffers count from 0, so a change that can make an offset
// negative is followed by this.
void block_normalise_group(int leader) {
    if (!in_use(leader) || block_types[leader].group_id == -1) return;
    int g = block_types[leader].group_id;
    int mn[3] = {32767, 32767, 32767};
    for (int id = 0; id < block_type_count; id++)
        if (in_use(id) && block_types[id].group_id == g)
            for (int a = 0; a < 3; a++)
                if (block_types[id].cell_offset[a] < mn[a]) mn[a] = block_types[id].cell_offset[a];
    for (int id = 0; id < block_type_count; id++)
        if (in_use(id) && block_types[id].group_id == g)
            for (int a = 0; a < 3; a++) block_types[id].cell_offset[a] = (int16_t)(block_types[id].cell_offset[a] - mn[a]);
}

// ---------------------------------------------------------------------------------------------
// Growing a grid

// Lays T's grid out over [lo, hi] (which holds the old grid), moving cells, value settings,
// wire ends and the editor's selection; returns the shift -lo.
static void grid_grow(int type, const int lo[3], const int hi[3], int16_t shift[3]) {
    // lo must be at most 0 and hi at least the old size minus one on each axis, or old cells would
    // index outside the new grid. With an old x size of 3, lo -1 and hi 2 give size 4 and shift 1,
    // moving old cell 0 to 1.
    BlockType *t = &block_types[type];
    int16_t size[3];
    for (int a = 0; a < 3; a++) {
        size[a] = (int16_t)(hi[a] - lo[a] + 1);
        shift[a] = (int16_t)-lo[a];
    }
    int n = cell_count(size);
    // At least one element is allocated, so a zero-sized grid still has a buffer.
    uint16_t *grid = (uint16_t *)calloc((size_t)(n ? n : 1), 2);
    int old = has_grid(t) ? cell_count(t->grid_size) : 0;
    for (int i = 0; i < old; i++) {
        int c[3];
        xyz_of(t->grid_size, i, c);
        grid[index_of(size, c[0] - lo[0], c[1] - lo[1], c[2] - lo[2])] = t->grid[i];
    }
    // The selection mask is laid out like this grid only while the selection targets it, so only
    // then is it moved with the cells.
    int sel = editor_selection.target_type == type && editor_selection.mask;
    if (sel) {
        uint8_t *mask = (uint8_t *)calloc((size_t)(n ? n : 1), 1);
        for (int i = 0; i < old; i++) {
            int c[3];
            xyz_of(t->grid_size, i, c);
            mask[index_of(size, c[0] - lo[0], c[1] - lo[1], c[2] - lo[2])] = editor_selection.mask[i];
        }
        if (editor_selection.first_cell >= 0 && editor_selection.first_cell < old) {
            int c[3];
            xyz_of(t->grid_size, editor_selection.first_cell, c);
            editor_selection.first_cell = index_of(size, c[0] - lo[0], c[1] - lo[1], c[2] - lo[2]);
        }
        free(editor_selection.mask);
        editor_selection.mask = mask;
    }
    free(t->grid);
    t->grid = grid;
    memcpy(t->grid_size, size, sizeof size);
    // Settings of type up to SETTING_STRING and wire ends not marked WIRE_NO_CELL are the ones
    // treated as cell positions, and they move by the same shift as the cells.
    for (int s = 0; s < t->setting_count; s++)
        if (t->settings[s].type <= SETTING_STRING)
            for (int a = 0; a < 3; a++) t->settings[s].position[a] = (int16_t)(t->settings[s].position[a] + shift[a]);
    for (int w = 0; w < t->wire_count; w++)
        if (t->wire_cells_a[w][0] != WIRE_NO_CELL)
            for (int a = 0; a < 3; a++) t->wire_cells_a[w][a] = (int16_t)(t->wire_cells_a[w][a] + shift[a]);
    for (int w = 0; w < t->wire_count; w++)
        if (t->wire_cells_b[w][0] != WIRE_NO_CELL)
            for (int a = 0; a < 3; a++) t->wire_cells_b[w][a] = (int16_t)(t->wire_cells_b[w][a] + shift[a]);
    // The editor hears of the shift after the grid, settings and wires have all moved.
    editor_grid_shifted(type, shift);
}

// ---------------------------------------------------------------------------------------------
// Adding and pruning cells

void block_add_group_cell(const int16_t p[3], const int16_t q[3], int16_t shift[3]) {
    // p is an occupied cell of the edited level's grid and q the cell beside it where the new part
    // goes; shift returns how far the edited level's grid moved, zero when it did not grow.
    shift[0] = shift[1] = shift[2] = 0;
    if (!edit_level || !has_grid(edit_level)) return;
    for (int a = 0; a < 3; a++)
        if (p[a] < 0 || p[a] >= edit_level->grid_size[a]) return;
    int d = edit_level->grid[index_of(edit_level->grid_size, p[0], p[1], p[2])];
    // Empty cells (type 0) and stale ids are refused.
    if (!in_use(d) || d == 0) return;
    // A cell of a block that already spans several cells keeps its leader.
    if (block_types[d].group_id == -1) block_types[d].group_id = (int16_t)d;
    int leader = block_types[d].group_id;
    // The new member is a fresh type with a blank model copying the clicked cell's kind and
    // collider; its offset is d's plus q - p, so q (1,0,0) beside p (2,0,0) of a single block
    // gives (-1,0,0).
    int n = block_alloc_type();
    if (n < 0) return;
    BlockType *nt = &block_types[n], *dt = &block_types[d];
    nt->group_id = (int16_t)leader;
    for (int a = 0; a < 3; a++) nt->cell_offset[a] = (int16_t)(dt->cell_offset[a] + q[a] - p[a]);
    nt->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    nt->kind = dt->kind;
    nt->collider = dt->collider;
    blockmesh_build_type(n, 1);
    // Normalising moves d and the new member by the same amount, so their difference q - p, which
    // the placement below relies on, survives: the example becomes d at (1,0,0) and the new part
    // at (0,0,0).
    block_normalise_group(leader);

    // Every own grid that places d gets the new part at the same relative spot; types below
    // FIRST_OWN_BLOCK_ID are not touched.
    for (int T = FIRST_OWN_BLOCK_ID; T < block_type_count; T++) {
        BlockType *t = &block_types[T];
        if (!in_use(T) || !has_grid(t)) continue;
        // One growth covers every copy: the new part is next to d along one axis.
        int lo[3] = {0, 0, 0}, hi[3] = {t->grid_size[0] - 1, t->grid_size[1] - 1, t->grid_size[2] - 1};
        int grow = 0, cells = cell_count(t->grid_size);
        for (int i = 0; i < cells && !grow; i++) {
            if (t->grid[i] != d) continue;
            int c[3];
            xyz_of(t->grid_size, i, c);
            for (int a = 0; a < 3; a++) {
                // Where the new part falls for this copy of d: with d at column 0 in the example
                // it falls at -1, so lo becomes -1 and the grid grows by one column.
                int v = c[a] - block_types[d].cell_offset[a] + nt->cell_offset[a];
                if (v < lo[a]) lo[a] = v, grow = 1;
                if (v > hi[a]) hi[a] = v, grow = 1;
            }
        }
        if (grow) {
            int16_t s[3];
            grid_grow(T, lo, hi, s);
            // Only the edited level's growth is reported to the caller.
            if (T == edit_level_id) memcpy(shift, s, sizeof s);
        }
        // Second pass over the possibly grown grid: the new id is written over whatever sits at
        // each copy's target cell, and targets still outside are skipped.
        cells = cell_count(t->grid_size);
        for (int i = 0; i < cells; i++) {
            if (t->grid[i] != d) continue;
            int c[3], v[3], inside = 1;
            xyz_of(t->grid_size, i, c);
            for (int a = 0; a < 3; a++) {
                v[a] = c[a] - block_types[d].cell_offset[a] + nt->cell_offset[a];
                if (v[a] < 0 || v[a] >= t->grid_size[a]) inside = 0;
            }
            if (inside) t->grid[index_of(t->grid_size, v[0], v[1], v[2])] = (uint16_t)n;
        }
    }
}

// Empty means no model, or no non-zero voxel in face 0; the other faces are not looked at.
static int model_empty(const BlockType *t) {
    if (!t->model) return 1;
    for (int i = 0; i < 512; i++)
        if (t->model->faces[0][i]) return 0;
    return 1;
}

// Empties every cell of every own grid that holds the type, before its id is freed.
static void clear_from_grids(int type) {
    for (int T = FIRST_OWN_BLOCK_ID; T < block_type_count; T++) {
        BlockType *t = &block_types[T];
        if (!has_grid(t)) continue;
        int cells = cell_count(t->grid_size);
        for (int i = 0; i < cells; i++)
            if (t->grid[i] == type) t->grid[i] = 0;
    }
}

// cell indexes the edited level's grid; the group placed there loses every member whose model is
// empty. Returns 1 when any type was freed, 0 when nothing changed or the cell holds no group.
int block_prune_empty_cells(int cell) {
    if (!edit_level || !has_grid(edit_level) || cell < 0 || cell >= cell_count(edit_level->grid_size)) return 0;
    int g = leader_of(edit_level->grid[cell]);
    if (g < 0 || block_types[g].group_id == -1) return 0;
    int deleted = 0;
    // One victim per pass, searched again from the start, since freeing a type can move another
    // into its id.
    for (;;) {
        int victim = -1;
        for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count && victim < 0; id++)
            if (in_use(id) && block_types[id].group_id == g && model_empty(&block_types[id])) victim = id;
        if (victim < 0) break;
        if (victim == g) {
            // The leader goes: the lowest remaining member leads, so no member points at a freed id.
            int next = -1;
            for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count && next < 0; id++)
                if (id != g && in_use(id) && block_types[id].group_id == g) next = id;
            // Every member was empty: the whole block leaves the grids, the bar, the inventory and
            // the table.
            if (next < 0) {
                clear_from_grids(g);
                blockbar_remove(g);
                inventory_remove_type(g);
                block_free_type(g);
                return 1;
            }
            // The old leader takes the new group id too, so it is still a member and is freed as
            // the victim below.
            for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++)
                if (in_use(id) && block_types[id].group_id == g) block_types[id].group_id = (int16_t)next;
            // The bar and the inventory list the leader; the new one takes its place there.
            blockbar_swap_ids(g, next);
            inventory_swap_ids(g, next);
            g = next;
        }
        clear_from_grids(victim);
        int last = block_type_count - 1;
        block_free_type(victim);
        if (g == last) g = victim;  // the last type moved into the freed id
        deleted = 1;
    }
    // Two or more survivors are re-based to offsets from 0; a single survivor stops being a group
    // and goes back to offset 0.
    int members = 0;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) members += in_use(id) && block_types[id].group_id == g;
    if (members >= 2) {
        block_normalise_group(g);
    } else if (members == 1) {
        block_types[g].group_id = -1;
        block_types[g].cell_offset[0] = block_types[g].cell_offset[1] = block_types[g].cell_offset[2] = 0;
    }
    return deleted;
}

// ---------------------------------------------------------------------------------------------
// Clipboard

static void clipboard_add_wire(const int16_t ca[3], const int16_t cb[3], const int16_t ta[3],
                               const int16_t tb[3], int inside_a, int inside_b) {
    // Grows each parallel wire array by one entry; an end is three int16 cell coordinates (6
    // bytes), and wire_inside holds per end whether it lay in the cut cells.
    BlockClipboard &c = block_clipboard;
    int n = c.wire_count + 1;
    c.wire_cells_a = (int16_t(*)[3])realloc(c.wire_cells_a, n * 6);
    c.wire_cells_b = (int16_t(*)[3])realloc(c.wire_cells_b, n * 6);
    c.wire_terminals_a = (int16_t(*)[3])realloc(c.wire_terminals_a, n * 6);
    c.wire_terminals_b = (int16_t(*)[3])realloc(c.wire_terminals_b, n * 6);
    c.wire_inside = (uint8_t(*)[2])realloc(c.wire_inside, n * 2);
    memcpy(c.wire_cells_a[n - 1], ca, 6);
    memcpy(c.wire_cells_b[n - 1], cb, 6);
    memcpy(c.wire_terminals_a[n - 1], ta, 6);
    memcpy(c.wire_terminals_b[n - 1], tb, 6);
    c.wire_inside[n - 1][0] = (uint8_t)inside_a;
    c.wire_inside[n - 1][1] = (uint8_t)inside_b;
    c.wire_count = n;
}

// Frees all five wire arrays and nulls them, so later realloc calls start afresh.
static void clipboard_free_wires() {
    BlockClipboard &c = block_clipboard;
    free(c.wire_cells_a);
    free(c.wire_cells_b);
    free(c.wire_terminals_a);
    free(c.wire_terminals_b);
    free(c.wire_inside);
    c.wire_cells_a = c.wire_cells_b = c.wire_terminals_a = c.wire_terminals_b = nullptr;
    c.wire_inside = nullptr;
    c.wire_count = 0;
}

// Every copy or cut starts here; source_type -1 means there is no grid the contents were cut from.
void block_clear_clipboard() {
    BlockClipboard &c = block_clipboard;
    free(c.grid);
    free(c.settings);
    c.grid = nullptr;
    c.settings = nullptr;
    c.setting_count = 0;
    c.size[0] = c.size[1] = c.size[2] = 0;
    c.source_type = -1;
    clipboard_free_wires();
}

// Keeps the clipboard's ids right when types a and b exchange ids: the source type and each grid
// cell holding either are swapped.
void block_clipboard_swap_ids(int a, int b) {
    BlockClipboard &c = block_clipboard;
    if (c.source_type == a) c.source_type = b;
    else if (c.source_type == b) c.source_type = a;
    int n = cell_count(c.size);
    for (int i = 0; c.grid && i < n; i++) {
        if (c.grid[i] == a) c.grid[i] = (uint16_t)b;
        else if (c.grid[i] == b) c.grid[i] = (uint16_t)a;
    }
}

// Copies one block as a clipboard grid sized to its group, each cell holding the member at that
// offset; members whose offsets fall outside that size are left out, no wires are copied and
// source_type stays -1.
void block_copy_to_clipboard(int type) {
    block_clear_clipboard();
    if (!in_use(type)) return;
    BlockClipboard &c = block_clipboard;
    block_group_size(type, c.size);
    c.grid = (uint16_t *)calloc((size_t)cell_count(c.size), 2);
    for (int id = 0; id < block_type_count; id++) {
        if (!in_use(id) || !(id == type || block_types[id].group_id == type)) continue;
        const int16_t *o = block_types[id].cell_offset;
        if (o[0] < 0 || o[1] < 0 || o[2] < 0 || o[0] >= c.size[0] || o[1] >= c.size[1] || o[2] >= c.size[2]) continue;
        c.grid[index_of(c.size, o[0], o[1], o[2])] = (uint16_t)id;
    }
    // The type's catalog settings are copied with their position set to the type's own cell
    // offset; a null setting is skipped, so setting_count may end below n.
    int n = catalog_setting_count(type);
    if (n > 0) {
        c.settings = (BlockSetting *)malloc((size_t)n * sizeof(BlockSetting));
        for (int i = 0; i < n; i++) {
            const BlockSetting *s = catalog_setting(type, i);
            if (!s) continue;
            BlockSetting &d = c.settings[c.setting_count++];
            d = *s;
            memcpy(d.position, block_types[type].cell_offset, sizeof d.position);
        }
    }
}

// A wire end or setting cell is selected when it has a cell, lies inside the grid and has its mask
// byte set.
static int cell_selected(const BlockType *t, const int16_t cell[3]) {
    if (!editor_selection.mask || cell[0] == WIRE_NO_CELL) return 0;
    for (int a = 0; a < 3; a++)
        if (cell[a] < 0 || cell[a] >= t->grid_size[a]) return 0;
    return editor_selection.mask[index_of(t->grid_size, cell[0], cell[1], cell[2])] != 0;
}

// Splits the target grid in two: selected cells go to the clipboard cropped to their bounding box,
// and the rest stay in the type, cropped on x and z but never on y. shift is how the remaining
// cells moved, for the editor.
void block_cut_selection(int16_t shift[3]) {
    shift[0] = shift[1] = shift[2] = 0;
    block_clear_clipboard();
    int T = editor_selection.target_type;
    if (!in_use(T) || !editor_selection.mask) return;
    BlockType *t = &block_types[T];
    BlockClipboard &c = block_clipboard;
    c.source_type = T;
    int cells = has_grid(t) ? cell_count(t->grid_size) : 0;
    // Bounding boxes of the selected (s) and unselected (u) occupied cells.
    int smin[3] = {32767, 32767, 32767}, smax[3] = {-32767, -32767, -32767};
    int umin[3] = {32767, 0, 32767}, umax[3] = {-32767, -32767, -32767};
    int any_sel = 0, any_rest = 0;
    for (int i = 0; i < cells; i++) {
        if (!t->grid[i]) continue;
        int p[3];
        xyz_of(t->grid_size, i, p);
        int *mn = editor_selection.mask[i] ? smin : umin, *mx = editor_selection.mask[i] ? smax : umax;
        (editor_selection.mask[i] ? any_sel : any_rest) = 1;
        for (int a = 0; a < 3; a++) {
            if (p[a] < mn[a]) mn[a] = p[a];
            if (p[a] > mx[a]) mx[a] = p[a];
        }
    }
    umin[1] = 0;  // the remaining grid never loses its bottom rows
    // With nothing selected the clipboard box has size 0; with nothing left the remaining grid has
    // size 0 and the type ends with no grid.
    if (!any_sel) smin[0] = smin[1] = smin[2] = 0, smax[0] = smax[1] = smax[2] = -1;
    if (!any_rest) umin[0] = umin[2] = 0, umax[0] = umax[1] = umax[2] = -1;
    for (int a = 0; a < 3; a++) c.size[a] = (int16_t)(smax[a] - smin[a] + 1);
    // The remaining grid keeps y from 0 to its top occupied row. Selected cells at x 3..4 with
    // others at x 1..2 and 5 give a remaining x size of 5 and a shift of -1.
    int16_t rest[3] = {(int16_t)(umax[0] - umin[0] + 1), (int16_t)(umax[1] + 1), (int16_t)(umax[2] - umin[2] + 1)};
    int nsel = cell_count(c.size), nrest = cell_count(rest);
    c.grid = any_sel ? (uint16_t *)calloc((size_t)nsel, 2) : nullptr;
    uint16_t *grid = (uint16_t *)calloc((size_t)(nrest ? nrest : 1), 2);
    for (int i = 0; i < cells; i++) {
        if (!t->grid[i]) continue;
        int p[3];
        xyz_of(t->grid_size, i, p);
        if (editor_selection.mask[i])
            c.grid[index_of(c.size, p[0] - smin[0], p[1] - smin[1], p[2] - smin[2])] = t->grid[i];
        else
            grid[index_of(rest, p[0] - umin[0], p[1], p[2] - umin[2])] = t->grid[i];
    }
    // Settings
    int kept = 0;
    // Settings at a selected cell go to the clipboard relative to the selection's corner; the
    // others stay, moved on x and z like the remaining cells, and settings without a position are
    // kept unchanged.
    BlockSetting *settings = t->setting_count ? (BlockSetting *)malloc(t->setting_count * sizeof(BlockSetting)) : nullptr;
    if (t->setting_count) c.settings = (BlockSetting *)malloc(t->setting_count * sizeof(BlockSetting));
    for (int s = 0; s < t->setting_count; s++) {
        BlockSetting v = t->settings[s];
        if (v.type <= SETTING_STRING) {
            if (cell_selected(t, v.position)) {
                for (int a = 0; a < 3; a++) v.position[a] = (int16_t)(v.position[a] - smin[a]);
                c.settings[c.setting_count++] = v;
                continue;
            }
            v.position[0] = (int16_t)(v.position[0] - umin[0]);
            v.position[2] = (int16_t)(v.position[2] - umin[2]);
        }
        settings[kept++] = v;
    }
    // Wires
    int16_t(*ca)[3] = t->wire_cells_a, (*cb)[3] = t->wire_cells_b;
    // The type's wires are taken off it: a wire with either end selected goes to the clipboard,
    // any other is added back with moved ends through block_add_wire.
    int16_t(*ta)[3] = t->wire_terminals_a, (*tb)[3] = t->wire_terminals_b;
    int wires = t->wire_count;
    t->wire_cells_a = t->wire_cells_b = t->wire_terminals_a = t->wire_terminals_b = nullptr;
    t->wire_count = 0;
    for (int w = 0; w < wires; w++) {
        int sa = cell_selected(t, ca[w]), sb = cell_selected(t, cb[w]);
        int16_t a[3], b[3];
        for (int k = 0; k < 2; k++) {
            const int16_t *src = k ? cb[w] : ca[w];
            int16_t *dst = k ? b : a;
            int sel = k ? sb : sa;
            memcpy(dst, src, 6);
            // An end without a cell is copied unchanged.
            if (src[0] == WIRE_NO_CELL) continue;
            if (sel) {
                for (int x = 0; x < 3; x++) dst[x] = (int16_t)(src[x] - smin[x]);
            } else {
                dst[0] = (int16_t)(src[0] - umin[0]);
                dst[2] = (int16_t)(src[2] - umin[2]);
            }
        }
        // The clipboard records per end whether it was inside the cut, which decides how a paste
        // moves it.
        if (sa || sb) clipboard_add_wire(a, b, ta[w], tb[w], sa, sb);
        else block_add_wire(T, a, ta[w], b, tb[w]);
    }
    free(ca), free(cb), free(ta), free(tb);
    // The type takes the remaining grid.
    free(t->grid);
    // The old settings are freed; the kept ones are in the new array.
    free(t->settings);
    // An empty remainder leaves the type with no grid and size zero.
    t->grid = nrest ? grid : nullptr;
    if (!nrest) free(grid);
    memcpy(t->grid_size, rest, sizeof rest);
    if (!nrest) t->grid_size[0] = t->grid_size[1] = t->grid_size[2] = 0;
    t->settings = kept ? settings : nullptr;
    if (!kept) free(settings);
    t->setting_count = (int16_t)kept;
    free(editor_selection.mask);
    // The selection is emptied but keeps a mask the size of the remaining grid.
    editor_selection.mask = (uint8_t *)calloc((size_t)(nrest ? nrest : 1), 1);
    editor_selection.first_cell = -1;
    editor_selection.count = 0;
    // Only x and z ever move; with nothing left the shift stays zero.
    if (any_rest) {
        shift[0] = (int16_t)-umin[0];
        shift[2] = (int16_t)-umin[2];
    }
    editor_grid_shifted(T, shift);
}

// 1 when pasting into type would make it contain itself, either as a clipboard cell or inside any
// grid reachable from one, found by a depth-first walk. Each id is pushed at most once, so the
// walk ends even where grids already nest.
int block_paste_makes_cycle(int type) {
    const BlockClipboard &c = block_clipboard;
    int n = cell_count(c.size);
    if (!c.grid || !n) return 0;
    static uint8_t seen[BLOCK_TYPE_SLOTS];
    static int16_t stack[BLOCK_TYPE_SLOTS];
    memset(seen, 0, sizeof seen);
    int top = 0;
    for (int i = 0; i < n; i++) {
        int u = c.grid[i];
        if (u == type) return 1;
        if (u > 0 && u < block_type_count && !seen[u]) seen[u] = 1, stack[top++] = (int16_t)u;
    }
    while (top > 0) {
        const BlockType *t = &block_types[stack[--top]];
        if (!has_grid(t)) continue;
        int cells = cell_count(t->grid_size);
        for (int i = 0; i < cells; i++) {
            int u = t->grid[i];
            if (u == type) return 1;
            if (u > 0 && u < block_type_count && !seen[u]) seen[u] = 1, stack[top++] = (int16_t)u;
        }
    }
    return 0;
}

// Refuses only a clipboard cell landing on an occupied cell of the target grid; cells landing
// outside would grow the grid and are allowed, and a type with no grid accepts any position before
// the cycle check.
int block_can_paste(int type, const int16_t pos[3]) {
    if (!in_use(type)) return 0;
    const BlockClipboard &c = block_clipboard;
    const BlockType *t = &block_types[type];
    int n = cell_count(c.size);
    for (int i = 0; c.grid && i < n; i++) {
        if (!c.grid[i]) continue;
        int p[3];
        xyz_of(c.size, i, p);
        int inside = has_grid(t);
        for (int a = 0; a < 3 && inside; a++) {
            p[a] += pos[a];
            if (p[a] < 0 || p[a] >= t->grid_size[a]) inside = 0;
        }
        if (inside && t->grid[index_of(t->grid_size, p[0], p[1], p[2])]) return 0;
    }
    return !block_paste_makes_cycle(type);
}

// pos is in the target's coordinates before growth. Occupied cells are overwritten here;
// block_can_paste is the check that refuses them. The pasted cells become the selection, and shift
// tells how the old grid moved.
void block_paste_clipboard(int type, const int16_t pos[3], int16_t shift[3]) {
    shift[0] = shift[1] = shift[2] = 0;
    BlockClipboard &c = block_clipboard;
    int n = cell_count(c.size);
    if (!c.grid || !n || !in_use(type)) return;
    // A grid that held itself would make every walk over the grids endless.
    if (block_paste_makes_cycle(type)) return;
    BlockType *t = &block_types[type];
    int lo[3], hi[3];
    int grid = has_grid(t);
    // The new box spans the pasted cells and the old grid: pos -2 with a clipboard 2 wide into a
    // grid 3 wide gives lo -2, hi 2, size 5 and shift 2.
    for (int a = 0; a < 3; a++) {
        lo[a] = pos[a];
        hi[a] = pos[a] + c.size[a] - 1;
        if (grid) {
            if (lo[a] > 0) lo[a] = 0;
            if (hi[a] < t->grid_size[a] - 1) hi[a] = t->grid_size[a] - 1;
        }
    }
    // Taken before the selection target changes below, for the wire rule.
    int previous_target = editor_selection.target_type;
    // A type without a usable grid may still hold a pointer or a size; both are reset so grid_grow
    // copies no old cells.
    if (!grid) {
        free(t->grid);
        t->grid = nullptr;
        t->grid_size[0] = t->grid_size[1] = t->grid_size[2] = 0;
    }
    grid_grow(type, lo, hi, shift);
    int cells = cell_count(t->grid_size);
    uint8_t *mask = (uint8_t *)calloc((size_t)cells, 1);
    int count = 0, first = -1;
    for (int i = 0; i < n; i++) {
        if (!c.grid[i]) continue;
        int p[3];
        xyz_of(c.size, i, p);
        // Clipboard cell p lands at pos + p, moved by -lo into the grown grid.
        int k = index_of(t->grid_size, pos[0] + p[0] - lo[0], pos[1] + p[1] - lo[1], pos[2] + p[2] - lo[2]);
        t->grid[k] = c.grid[i];
        mask[k] = 1;
        int u = c.grid[i];
        // Only whole blocks count toward the selection, ungrouped types and group leaders, so one
        // pasted group counts once.
        if (u < block_type_count && (block_types[u].group_id == -1 || block_types[u].group_id == u)) {
            count++;
            first = k;
        }
    }
    // The target is switched first; the mask assigned after it is the pasted cells.
    if (editor_selection.target_type != type) editor_set_selection_target(type);
    free(editor_selection.mask);
    editor_selection.mask = mask;
    editor_selection.count = count;
    editor_selection.first_cell = count == 1 ? first : -1;
    // 0xFFFF as first_type when the selection is not exactly one block.
    editor_selection.first_type = count == 1 ? t->grid[first] : 0xFFFF;
    // Settings land like the cells and are added through block_add_setting.
    for (int s = 0; s < c.setting_count; s++) {
        BlockSetting v = c.settings[s];
        for (int a = 0; a < 3; a++) v.position[a] = (int16_t)(pos[a] + v.position[a] - lo[a]);
        block_add_setting(type, &v);
    }
    // Wire ends outside the clipboard only mean something in the grid they were cut from.
    int keep_outside = c.source_type == type && previous_target == type;
    // An inside end moves with the paste; an outside end keeps its place in the grown grid only
    // when keep_outside holds, otherwise the whole wire is dropped.
    for (int w = 0; w < c.wire_count; w++) {
        int16_t ends[2][3];
        int drop = 0;
        for (int k = 0; k < 2; k++) {
            const int16_t *src = k ? c.wire_cells_b[w] : c.wire_cells_a[w];
            memcpy(ends[k], src, 6);
            if (src[0] == WIRE_NO_CELL) continue;
            if (c.wire_inside[w][k]) {
                for (int a = 0; a < 3; a++) ends[k][a] = (int16_t)(pos[a] + src[a] - lo[a]);
            } else if (keep_outside) {
                for (int a = 0; a < 3; a++) ends[k][a] = (int16_t)(src[a] - lo[a]);
            } else {
                drop = 1;
            }
        }
        if (!drop) block_add_wire(type, ends[0], c.wire_terminals_a[w], ends[1], c.wire_terminals_b[w]);
    }
}

// Keeps only wires with both ends inside the clipboard, compacting in place; when none remain the
// arrays are freed.
void block_prune_clipboard_wires() {
    BlockClipboard &c = block_clipboard;
    int k = 0;
    for (int w = 0; w < c.wire_count; w++) {
        if (!c.wire_inside[w][0] || !c.wire_inside[w][1]) continue;
        memmove(c.wire_cells_a[k], c.wire_cells_a[w], 6);
        memmove(c.wire_cells_b[k], c.wire_cells_b[w], 6);
        memmove(c.wire_terminals_a[k], c.wire_terminals_a[w], 6);
        memmove(c.wire_terminals_b[k], c.wire_terminals_b[w], 6);
        memmove(c.wire_inside[k], c.wire_inside[w], 2);
        k++;
    }
    if (!k) clipboard_free_wires();
    else c.wire_count = k;
}

// Cuts the selection and pastes it straight back at the same place relative to the remaining
// cells, leaving it selected and in the clipboard.
void block_move_selection() {
    int T = editor_selection.target_type;
    if (!in_use(T) || !editor_selection.mask) return;
    const BlockType *t = &block_types[T];
    int cells = has_grid(t) ? cell_count(t->grid_size) : 0;
    int mn[3] = {32767, 32767, 32767}, any = 0;
    for (int i = 0; i < cells; i++) {
        if (!editor_selection.mask[i] || !t->grid[i]) continue;
        int p[3];
        xyz_of(t->grid_size, i, p);
        for (int a = 0; a < 3; a++)
            if (p[a] < mn[a]) mn[a] = p[a];
        any = 1;
    }
    if (!any) return;
    int16_t shift[3], pos[3], shift2[3];
    block_cut_selection(shift);
    // The cut may have moved the remaining cells on x and z; adding shift to the old corner puts
    // the paste back in place: a selection starting at x 3 with the rest from x 1 gives shift -1
    // and pos 2.
    for (int a = 0; a < 3; a++) pos[a] = (int16_t)(mn[a] + shift[a]);
    // Target and source are both T here, so wires to cells outside the selection are reconnected.
    block_paste_clipboard(T, pos, shift2);
    // Those outside ends would be stale at any later paste, so only wires wholly inside are kept.
    block_prune_clipboard_wires();
}
