// Editor core: the selection, the undo ring, the relink that follows every edit and every load,
// copies of placed blocks, opening a block for editing inside, and the voxel painter's entry.
#include "world/editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/keyboard.h"
#include "engine/levelview.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/render/editmesh.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "runtime/script/scriptlabel.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/gamefile.h"
#include "world/multicell.h"
#include "world/object.h"
#include "world/voxel.h"

// The empty selection that editor_init restores; 0xFFFF in first_type is the same no-single-block
// marker that editor_select_cell and editor_drop_selection write.
static const EditorSelection SELECTION_NONE = {-1, nullptr, nullptr, -1, 0xFFFF, 0, -1, -1, -1, 0};
// The closed zoom. editor_init, editor_zoom_reset and editor_zoom_into all copy it over
// editor_zoom, but each saves and restores zoom_tween so that the tween handle survives the reset.
static const EditorZoom ZOOM_CLOSED = {nullptr, {-32767, -32767, -32767}, -1, {0, 0, 0}, -1, {0, 0, 0},
                                       {1, 1, 1, 1}, 0, {0, 0, 0}, -1, -1, -1, -1, -1};

EditorSelection editor_selection = SELECTION_NONE;
EditorZoom editor_zoom = ZOOM_CLOSED;
EditorPaint editor_paint = {-1, {0, 0, 0}, -1, nullptr, nullptr, {8, 8, 8}, 512, nullptr, 0, {}, {}};
EditorUndoRing editor_undo_ring;
EditorSnap editor_snap;
Mesh editor_selection_mesh;
float editor_selection_offset[3];
// editor_paint_begin sets this to 0 and editor_paint_end sets it back to 2.
uint8_t selection_outline_visible = 2;

// Guards every index into block_types. Type ids read from grids or undo images are checked against
// the live type count before use.
static int valid_type(int id) { return id >= 0 && id < block_type_count; }

void editor_init() {
    editor_selection = SELECTION_NONE;
    int tween = editor_zoom.zoom_tween;
    editor_zoom = ZOOM_CLOSED;
    editor_zoom.zoom_tween = tween;
    editor_paint.cell = -1;
    editor_paint.type_id = -1;
    editor_paint.block = nullptr;
    editor_paint.voxels = nullptr;
    editor_paint.before = nullptr;
    editor_paint.marker_count = 0;
    selection_outline_visible = 2;
    // Zeroing leaves each slot empty and position 0. Memory held by the ring is released through
    // editor_undo_clear in editor_shutdown.
    memset(&editor_undo_ring, 0, sizeof editor_undo_ring);
    memset(&editor_snap, 0, sizeof editor_snap);
}

void editor_shutdown() {
    editor_undo_clear();
    free(editor_paint.before);
    // The painter's voxels belong to it only when they are not the block's own model. For a
    // grouped block they are the merged buffer from block_group_voxels.
    if (editor_paint.block && editor_paint.block->model &&
        editor_paint.voxels != (uint8_t *)editor_paint.block->model)
        free(editor_paint.voxels);
    editor_paint.before = nullptr;
    editor_paint.voxels = nullptr;
    editor_paint.block = nullptr;
    block_clear_clipboard();
}

// ---------------------------------------------------------------------------------------------
// Undo ring

void editor_undo_free_slot(int slot) {
    if (slot < 0 || slot >= EDITOR_UNDO_SLOTS) return;
    EditorUndoRing &r = editor_undo_ring;
    free(r.images[slot]);
    r.images[slot] = nullptr;
    r.sizes[slot] = 0;
    // The copied mask lives inside the UndoSelection, so it is freed before its holder.
    if (r.selections[slot]) free(r.selections[slot]->selection.mask);
    free(r.selections[slot]);
    r.selections[slot] = nullptr;
}

void editor_undo_clear() {
    for (int s = 0; s < EDITOR_UNDO_SLOTS; s++) editor_undo_free_slot(s);
    editor_undo_ring.position = 0;
}

int editor_can_undo() { return editor_undo_ring.position > 0; }

int editor_can_redo() {
    int p = editor_undo_ring.position;
    // position indexes the slot that holds the live state after an undo. Redo needs a saved image
    // in the slot after it.
    return p <= 9 && editor_undo_ring.images[p + 1] != nullptr;
}

void editor_undo_push() {
    EditorUndoRing &r = editor_undo_ring;
    // When the ring is full, the oldest image is dropped and the rest slide down one. The newest
    // states are kept and writing resumes at the last slot.
    if (r.position >= EDITOR_UNDO_SLOTS) {
        editor_undo_free_slot(0);
        memmove(&r.images[0], &r.images[1], (EDITOR_UNDO_SLOTS - 1) * sizeof r.images[0]);
        memmove(&r.sizes[0], &r.sizes[1], (EDITOR_UNDO_SLOTS - 1) * sizeof r.sizes[0]);
        memmove(&r.selections[0], &r.selections[1], (EDITOR_UNDO_SLOTS - 1) * sizeof r.selections[0]);
        r.images[EDITOR_UNDO_SLOTS - 1] = nullptr;
        r.sizes[EDITOR_UNDO_SLOTS - 1] = 0;
        r.selections[EDITOR_UNDO_SLOTS - 1] = nullptr;
        r.position = EDITOR_UNDO_SLOTS - 1;
    }
    // A new edit discards every redo state from position onward, including the live-state image an
    // earlier undo left there.
    for (int s = r.position; s < EDITOR_UNDO_SLOTS; s++) editor_undo_free_slot(s);
    size_t size = 0;
    uint8_t *image = gamefile_save_to_memory(&size);
    // If saving fails, slots from position onward have already been freed, but position and the
    // older images stay as they were.
    if (!image) return;  // nothing to protect the edit with; the ring stays as it was
    int p = r.position;
    r.images[p] = image;
    r.sizes[p] = (int)size;
    // The selection is stored with its pointers cleared, because target points into block_types,
    // which a reload replaces. The mask is copied into a buffer the slot owns.
    UndoSelection *u = (UndoSelection *)calloc(1, sizeof(UndoSelection));
    const EditorSelection &e = editor_selection;
    u->selection = e;
    u->selection.target = nullptr;
    u->selection.mask = nullptr;
    if (e.target_type != -1 && e.mask && valid_type(e.target_type)) {
        u->mask_size = block_grid_cells(&block_types[e.target_type]);
        // At least one byte is allocated, so a type with an empty grid still gets a non-null mask.
        u->selection.mask = (uint8_t *)malloc((size_t)(u->mask_size ? u->mask_size : 1));
        memcpy(u->selection.mask, e.mask, (size_t)u->mask_size);
    }
    // These are -1 unless painting or a zoom is open, so a restore reopens only what was open when
    // the state was saved.
    u->paint_cell = editor_paint.block ? editor_paint.cell : -1;
    u->zoom_cell = editor_zoom.block ? editor_zoom.cell : -1;
    u->edit_level_id = edit_level_id;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) u->edit_states[id] = block_types[id].edit_state;
    r.selections[p] = u;
    r.position = p + 1;
}

static void undo_restore(int slot) {
    EditorUndoRing &r = editor_undo_ring;
    if (slot < 0 || slot >= EDITOR_UNDO_SLOTS || !r.images[slot]) return;
    const UndoSelection *u = r.selections[slot];
    // The painter and the zoom are closed first, because both hold pointers to types that are
    // freed below.
    if (editor_paint.block) editor_paint_end();
    if (editor_zoom.block) {
        editor_zoom_reset();
        editor_relink();
        app_state = APP_STATE_EDITOR_RETURN;
    }
    // Objects refer to the own types about to be freed, so the table is emptied before them.
    object_table.count = 0;
    // Most types come back unchanged: they keep their geometry instead of being built again.
    BlockMeshKeep *kept = blockmesh_keep_own_types();
    for (int id = block_type_count - 1; id >= FIRST_OWN_BLOCK_ID; id--) block_free_type(id);
    gamefile_load_from_memory(r.images[slot], (size_t)r.sizes[slot]);
    // The saved level id is checked against the reloaded type count, and -1 is used if it no
    // longer fits.
    edit_level_id = (int16_t)(valid_type(u->edit_level_id) ? u->edit_level_id : -1);
    edit_level = edit_level_id >= 0 ? &block_types[edit_level_id] : nullptr;
    palette_apply_level_colour();
    blockmesh_build_own_types(kept, 0);
    render_update_atlas(0, 0, 2048, 2048, nullptr);

    // The selection is rebuilt from the saved copy. The target pointer is taken again from the new
    // table, and the mask is reallocated at the new grid size. Only the smaller of the two sizes
    // is copied: a saved 512-cell mask on a 256-cell grid copies 256 bytes.
    free(editor_selection.mask);
    editor_selection = u->selection;
    editor_selection.target = nullptr;
    editor_selection.mask = nullptr;
    if (!valid_type(editor_selection.target_type)) editor_selection.target_type = -1;
    if (editor_selection.target_type != -1) {
        editor_selection.target = &block_types[editor_selection.target_type];
        int n = block_grid_cells(editor_selection.target);
        editor_selection.mask = (uint8_t *)calloc((size_t)(n ? n : 1), 1);
        if (u->selection.mask) memcpy(editor_selection.mask, u->selection.mask, (size_t)(n < u->mask_size ? n : u->mask_size));
    }
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) block_types[id].edit_state = u->edit_states[id];
    // The saved paint cell is read now, but the painter is reopened only at the end, after relink,
    // garbage collection and the bar refill.
    int paint_cell = u->paint_cell;
    // Reopens the zoom instantly, with no sound and no zoom-in state.
    if (u->zoom_cell != -1) editor_zoom_into(u->zoom_cell, 1);
    editor_update_selection_mesh();
    editor_relink();
    // Renumbering here moves the selection, the edit level, the zoom and the painter with the
    // types (block_swap_ids).
    block_collect_garbage(0, nullptr);
    inventory_refresh();
    blockbar_fill();
    EditorSelection &e = editor_selection;
    // If the single selected cell now holds a different type than first_type, first_type is taken
    // from the grid and the panel is rebuilt to match.
    if (e.target_type != -1 && e.count == 1 && e.first_cell >= 0 && e.first_cell < block_grid_cells(e.target) &&
        e.target->grid[e.first_cell] != e.first_type) {
        e.first_type = e.target->grid[e.first_cell];
        editor_panel_build(nullptr);
    }
    if (paint_cell != -1) editor_paint_begin(paint_cell);
}

void editor_undo() {
    EditorUndoRing &r = editor_undo_ring;
    if (r.position <= 0) return;
    int current;
    // If the live state has no image yet, it is saved first. Example: after two edits, position is
    // 2 and slots 0 and 1 hold pre-edit images. Undo saves the live state in slot 2, sets position
    // to 1 and restores slot 1. Redo then finds slot 2 and restores it.
    if (r.position >= EDITOR_UNDO_SLOTS || !r.images[r.position]) {
        editor_undo_push();
        current = r.position - 1;
    } else {
        current = r.position;
    }
    // Nothing older than the live state is saved.
    if (current <= 0) return;
    r.position = current - 1;
    undo_restore(r.position);
}

void editor_redo() {
    EditorUndoRing &r = editor_undo_ring;
    if (!editor_can_redo()) return;
    r.position++;
    undo_restore(r.position);
}

// ---------------------------------------------------------------------------------------------
// Selection

void editor_set_selection_target(int type) {
    EditorSelection &e = editor_selection;
    // Choosing the current target again keeps its mask and count unchanged.
    if (e.target_type != -1 && e.target_type == type) return;
    e.target_type = -1;
    e.target = nullptr;
    free(e.mask);
    e.mask = nullptr;
    if (type == -1 || !valid_type(type)) return;
    e.target_type = type;
    e.target = &block_types[type];
    int n = block_grid_cells(e.target);
    // One zeroed byte per grid cell, and at least one byte.
    e.mask = (uint8_t *)calloc((size_t)(n ? n : 1), 1);
}

void editor_select_cell(int type, int cell) {
    EditorSelection &e = editor_selection;
    if (type != e.target_type || !e.mask || !valid_type(type)) return;
    const BlockType *g = &block_types[type];
    int n = block_grid_cells(g);
    // A cell that is already selected is ignored, so count is never raised twice for one cell.
    if (cell < 0 || cell >= n || e.mask[cell]) return;
    e.mask[cell] = 1;
    int t = g->grid[cell];
    // first_cell and first_type describe the single selected block. A second selection clears them
    // to -1 and 0xFFFF.
    if (e.count == 0) {
        e.first_cell = cell;
        e.first_type = (uint16_t)t;
    } else {
        e.first_cell = -1;
        e.first_type = 0xFFFF;
    }
    e.count++;
    // For a grouped type, every cell of the group is selected along with it, but count rises only
    // once.
    if (!valid_type(t) || block_types[t].group_id == -1) return;
    int16_t c[3];
    voxel_index_to_xyz(g->grid_size, cell, c);
    int origin[3];
    // The group's origin is the tapped cell minus this member's offset, and each member lies at
    // origin plus its own offset. Example: cell (5,2,3) with offset (1,0,0) gives origin (4,2,3).
    for (int a = 0; a < 3; a++) origin[a] = c[a] - block_types[t].cell_offset[a];
    int group = block_types[t].group_id;
    for (int id = 0; id < block_type_count; id++) {
        if (block_types[id].group_id != group) continue;
        const int16_t *o = block_types[id].cell_offset;
        int k = block_grid_index(g, origin[0] + o[0], origin[1] + o[1], origin[2] + o[2]);
        // block_grid_index gives a negative index for a position outside the grid, and those
        // members are skipped.
        if (k < 0) continue;
        e.mask[k] = 1;
        // On a first selection, first_cell moves to the member whose id equals the group id.
        if (e.count == 1 && id == group) {
            e.first_cell = k;
            e.first_type = (uint16_t)group;
        }
    }
}

void editor_clear_selection() {
    EditorSelection &e = editor_selection;
    // Only the mask contents are zeroed; the target and the mask buffer stay allocated.
    if (e.target_type != -1 && e.mask) memset(e.mask, 0, (size_t)block_grid_cells(e.target));
    e.first_cell = -1;
    e.count = 0;
    e.object = -1;
}

int editor_is_selected(int type, int cell) {
    const EditorSelection &e = editor_selection;
    return type != -1 && type == e.target_type && e.mask && cell >= 0 && cell < block_grid_cells(e.target) && e.mask[cell];
}

void editor_tap_cell(int type, int cell) {
    EditorSelection &e = editor_selection;
    e.wire = -1;
    e.first_type = 0xFFFF;
    // Tapping empty space with nothing selected does nothing, not even a relink.
    if (cell == -1 && e.count == 0) return;
    const BlockType *g = valid_type(type) ? &block_types[type] : nullptr;
    if (cell != -1 && g && cell < block_grid_cells(g) && g->grid[cell]) {
        // reselected is set when the tap lands on a cell already in a selection that had a single
        // first cell.
        e.reselected = e.first_cell != -1 && type == e.target_type && editor_is_selected(type, cell);
        editor_set_selection_target(type);
        // The mask is cleared here too, because editor_set_selection_target keeps the mask when
        // the target is unchanged.
        memset(e.mask, 0, (size_t)block_grid_cells(g));
        e.count = 0;
        e.first_cell = -1;
        e.object = -1;
        editor_select_cell(type, cell);
        // A louder sound marks a selection and a quieter one a deselection.
        audio_play(SOUND_BLOCK_SELECT, 0.75f, 1.0f);
    } else {
        editor_clear_selection();
        audio_play(SOUND_BLOCK_SELECT, 0.25f, 0.75f);
    }
    editor_relink();
    editor_update_selection_mesh();
}

void editor_drop_selection() {
    // Unlike editor_clear_selection, this frees the mask and forgets the target; object is left as
    // it was.
    free(editor_selection.mask);
    editor_selection.mask = nullptr;
    editor_selection.target = nullptr;
    editor_selection.target_type = -1;
    editor_selection.count = 0;
    editor_selection.first_cell = -1;
    editor_selection.first_type = 0xFFFF;
}

void editor_update_selection_mesh() {
    editor_selection_offset[0] = editor_selection_offset[1] = editor_selection_offset[2] = 0;
    if (editor_selection.count && editor_selection.target_type != -1) {
        blockmesh_build_outline(editor_selection.target_type, 0);
        // When the selection lies in the opened block, the outline is drawn offset to where the
        // zoom shows that block.
        if (editor_zoom.block && editor_selection.target_type == editor_zoom.type_id)
            for (int a = 0; a < 3; a++)
                editor_selection_offset[a] = (float)(editor_zoom.cell_position[a] + editor_zoom.offset[a]);
    }
    // The mesh is uploaded on every call, even with nothing selected.
    blockmesh_upload(&editor_selection_mesh);
}

// ---------------------------------------------------------------------------------------------
// Relink and renumbering

void editor_relink() {
    block_mark_used_from_root();
    // Own types fresh from a game file get their regions and geometry once.
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++)
        if (block_types[id].model && !block_types[id].mesh_parts) blockmesh_build_type(id, 1);
    editor_selection.group = -1;
    zoom_group_object = level_kind2_object = zoom_kind2_object = -1;
    editor_zoom.zoom_group_object = -1;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) {
        const BlockType *t = &block_types[id];
        if (t->kind == BLOCK_KIND_FREE) continue;
        // Free blocks are skipped, and level-kind types are counted only when they are the edit
        // level.
        if (id == edit_level_id || t->kind != BLOCK_KIND_LEVEL) block_types[id].object_count = (int16_t)voxel_group_objects(id);
    }
    // The zoom's group object is copied from the global after the counting pass. The other zoom
    // objects are copied after object_build_all.
    editor_zoom.zoom_group_object = zoom_group_object;
    object_build_all();
    editor_zoom.zoom_object = zoom_object;
    editor_zoom.zoom_lid_object = zoom_lid_object;
    editor_zoom.zoom_inside_object = zoom_inside_object;
    wire_rebuild_level();
    scriptlabel_rebuild();
    // The copy slot is in the block bar only while an object is selected.
    if (editor_selection.object != -1) blockbar_insert(0, -1);
    else blockbar_remove(0);
    if (editor_zoom.block) editor_zoom_update();
    editor_panel_build(nullptr);
    if (msgbox_type == 5) {
        // msgbox_type is set to 1 before undoing, so the relink inside the nested undo_restore
        // does not undo again.
        msgbox_type = 1;
        if (editor_undo_ring.position > 0) editor_undo();
    }
}

void editor_grid_shifted(int type, const int16_t shift[3]) {
    if (type == -1) return;
    // Moves the zoom and painter cells with the level's contents and recomputes their indices as x
    // + sx*(y + sy*z). Example: size (10,4,6) and position (2,1,3) give 2+10*(1+4*3) = 132. The
    // camera target moves by the same shift.
    if (type == edit_level_id && edit_level) {
        const int16_t *s = edit_level->grid_size;
        if (editor_zoom.block) {
            for (int a = 0; a < 3; a++) editor_zoom.cell_position[a] = (int16_t)(editor_zoom.cell_position[a] + shift[a]);
            const int16_t *c = editor_zoom.cell_position;
            editor_zoom.cell = c[0] + s[0] * (c[1] + s[1] * c[2]);
        }
        if (editor_paint.block) {
            for (int a = 0; a < 3; a++) editor_paint.cell_position[a] = (int16_t)(editor_paint.cell_position[a] + shift[a]);
            const int16_t *c = editor_paint.cell_position;
            editor_paint.cell = c[0] + s[0] * (c[1] + s[1] * c[2]);
        }
        for (int a = 0; a < 3; a++) camera.target[a] += shift[a];
    }
    // The opened block's offset moves against the shift. Its view position then moves back by the
    // same amount and the contents stay put on screen.
    if (editor_zoom.block && type == editor_zoom.type_id) {
        for (int a = 0; a < 3; a++) {
            editor_zoom.offset[a] = (int16_t)(editor_zoom.offset[a] - shift[a]);
            editor_zoom.view_position[a] = (float)(editor_zoom.cell_position[a] + editor_zoom.offset[a]);
        }
        for (int m = 0; m < 4; m++) editor_zoom.margins[m] = 1;
        editmesh_build_selection();
    }
}

// ---------------------------------------------------------------------------------------------
// Copies of a placed block

void editor_copy_block_type(int grid_type, int cell) {
    if (!valid_type(grid_type)) return;
    BlockType *g = &block_types[grid_type];
    if (cell < 0 || cell >= block_grid_cells(g)) return;
    int s = g->grid[cell];
    // Type 0 is an empty cell and is never copied.
    if (!valid_type(s) || s == 0) return;
    int n = block_alloc_type();
    if (n < 0) return;
    // Pointers into block_types are taken only after the allocation above, so none is held across
    // it.
    g = &block_types[grid_type];
    BlockType *src = &block_types[s], *dst = &block_types[n];
    dst->kind = src->kind;
    dst->collider = src->collider;
    // The copy gets the next free name built from the source's name, limited to 16 characters.
    util_next_free_name(src->name, dst->name, 16);
    dst->name_length = (int32_t)strlen(dst->name);
    if (src->model) {
        dst->model = (VoxelModel *)malloc(sizeof(VoxelModel));
        memcpy(dst->model, src->model, sizeof(VoxelModel));
    }
    int cells = block_grid_cells(src);
    if (cells) {
        memcpy(dst->grid_size, src->grid_size, sizeof dst->grid_size);
        // The grid stores two bytes per cell.
        dst->grid = (uint16_t *)malloc((size_t)cells * 2);
        memcpy(dst->grid, src->grid, (size_t)cells * 2);
    }
    for (int i = 0; i < src->setting_count; i++) block_add_setting(n, &src->settings[i]);
    for (int w = 0; w < src->wire_count; w++)
        block_add_wire(n, src->wire_cells_a[w], src->wire_terminals_a[w], src->wire_cells_b[w], src->wire_terminals_b[w]);
    // Only this cell switches to the copy; other placements of the source keep the old type.
    g->grid[cell] = (uint16_t)n;
    if (cell == editor_selection.first_cell && grid_type == editor_selection.target_type)
        editor_selection.first_type = (uint16_t)n;
    int first_new = n;
    if (src->group_id != -1) {
        int old_group = src->group_id;
        // The copy heads a new group whose id is its own type id. Every other member of the old
        // group is copied into it.
        dst->group_id = (int16_t)n;
        memcpy(dst->cell_offset, src->cell_offset, sizeof dst->cell_offset);
        int16_t c[3];
        voxel_index_to_xyz(g->grid_size, cell, c);
        // The bound is fixed before the loop, so types allocated inside it are not visited.
        int last = block_type_count;
        for (int id = FIRST_OWN_BLOCK_ID; id < last; id++) {
            if (id == s || block_types[id].group_id != old_group) continue;
            int m = block_alloc_type();
            if (m < 0) break;
            BlockType *o = &block_types[id], *k = &block_types[m];
            k->kind = o->kind;
            k->collider = o->collider;
            if (o->model) {
                k->model = (VoxelModel *)malloc(sizeof(VoxelModel));
                memcpy(k->model, o->model, sizeof(VoxelModel));
            }
            k->group_id = (int16_t)n;
            memcpy(k->cell_offset, o->cell_offset, sizeof k->cell_offset);
            int p[3];
            // The member's cell is the tapped cell minus the source's offset plus the member's
            // offset. Example: cell (4,0,2), source offset (1,0,0) and member offset (0,0,1) give
            // (3,0,3).
            for (int a = 0; a < 3; a++) p[a] = c[a] - src->cell_offset[a] + o->cell_offset[a];
            int at = block_grid_index(g, p[0], p[1], p[2]);
            if (at >= 0) g->grid[at] = (uint16_t)m;
        }
    }
    // Meshes are built for the copy and for every group member allocated after it.
    for (int id = first_new; id < block_type_count; id++)
        if (block_types[id].model) blockmesh_build_type(id, 0);
    render_update_atlas(0, 0, 2048, 2048, nullptr);
    editor_relink();
    blockbar_insert(n, -1);
    blockbar_reset_scroll();
    inventory_add_my_block(n);
}

void editor_clear_own_types() {
    object_table.count = 0;
    for (int id = block_type_count - 1; id >= FIRST_OWN_BLOCK_ID; id--) block_free_type(id);
}

// ---------------------------------------------------------------------------------------------
// Opening a block

void editor_zoom_reset() {
    int tween = editor_zoom.zoom_tween;
    editor_zoom = ZOOM_CLOSED;
    editor_zoom.zoom_tween = tween;
}

void editor_zoom_into(int cell, int instant) {
    if (!edit_level || cell < 0 || cell >= block_grid_cells(edit_level)) return;
    int type = edit_level->grid[cell];
    if (!valid_type(type) || type == 0) return;
    int tween = editor_zoom.zoom_tween;
    editor_zoom = ZOOM_CLOSED;
    editor_zoom.zoom_tween = tween;
    editor_zoom.cell = cell;
    voxel_index_to_xyz(edit_level->grid_size, cell, editor_zoom.cell_position);
    editor_zoom.type_id = (int16_t)type;
    editor_zoom.block = &block_types[type];
    // The opened block sits 2 cells along x, 1 along z, and one cell above the level's top.
    // Example: level height 8 and cell y 3 give a y offset of 6, so the view y is 9.
    editor_zoom.offset[0] = 2;
    editor_zoom.offset[1] = (int16_t)(edit_level->grid_size[1] - editor_zoom.cell_position[1] + 1);
    editor_zoom.offset[2] = 1;
    for (int a = 0; a < 3; a++)
        editor_zoom.view_position[a] = (float)(editor_zoom.cell_position[a] + editor_zoom.offset[a]);
    // The tween runs from 0 to 1 over 30 steps.
    tween_start(editor_zoom.zoom_tween, 0, 30, -1, 1);
    editmesh_build_selection();
    editor_relink();
    // An instant open jumps the tween to its end and applies it at once, with no sound and no
    // zoom-in state.
    if (instant) {
        tween_set(editor_zoom.zoom_tween, 1);
        editor_zoom_update();
    } else {
        audio_play(SOUND_BLOCK_OPEN, 1, 1);
        app_state = APP_STATE_ZOOM_IN;
    }
}

int editor_zoom_update() {
    if (!editor_zoom.block) return 1;
    float v = tween_value(editor_zoom.zoom_tween);
    // With no tween handle, v comes from the app state: -1 while zooming out, otherwise 1.
    if (editor_zoom.zoom_tween < 0) v = app_state == APP_STATE_ZOOM_OUT ? -1 : 1;
    // progress is v clamped at 0. Zooming out runs v from 1 to -1: the opened block shrinks back
    // while v falls to 0, then the lid turns while v goes from 0 to -1.
    float p = v > 0 ? v : 0;
    editor_zoom.progress = p;
    // theta is min(v+1, 1)·π/2. Example: v = -0.5 gives π/4, and any v of 0 or more gives π/2.
    float theta = (v + 1 < 1 ? v + 1 : 1) * 3.14159265f / 2;
    int lid = editor_zoom.zoom_lid_object;
    if (lid >= 0 && lid < object_table.count) {
        float *q = object_table.objects[lid].rotation;
        q[0] = sinf(theta), q[1] = 0, q[2] = 0, q[3] = cosf(theta);
    }
    float cell[3];
    for (int a = 0; a < 3; a++) {
        cell[a] = editor_zoom.cell_position[a];
        // The view moves linearly from the cell plus start_offset to the cell plus offset.
        editor_zoom.view_position[a] = (1 - p) * (cell[a] + editor_zoom.start_offset[a]) + p * (cell[a] + editor_zoom.offset[a]);
    }
    for (int i = 0; i < object_table.count; i++) {
        ObjectInstance *o = &object_table.objects[i];
        if (o->role != OBJECT_ROLE_OPENED_BLOCK) continue;
        for (int a = 0; a < 3; a++) {
            // Objects of the opened block grow from scale 0 at the block's cell to full size at
            // their start positions around the view.
            o->position[a] = (1 - p) * (cell[a] + editor_zoom.start_offset[a]) +
                             p * (o->start_position[a] + cell[a] + editor_zoom.offset[a]);
            o->scale[a] = p;
        }
    }
    // The zoom is done when there is no tween or the tween has finished.
    return editor_zoom.zoom_tween < 0 || tween_done(editor_zoom.zoom_tween);
}

void editor_zoom_out_start() {
    // Running the tween from 1 to -1 plays both halves described in editor_zoom_update.
    tween_start(editor_zoom.zoom_tween, 0, 30, 1, -1);
    app_state = APP_STATE_ZOOM_OUT;
    audio_play(SOUND_BLOCK_CLOSE, 0.5f, 0.7f);
}

void editor_zoom_finish() {
    editor_zoom_reset();
    editor_relink();
    app_state = APP_STATE_EDITOR_RETURN;
}

void editor_camera_snap_start(int return_state) {
    const float two_pi = 6.28318531f;
    editor_snap.return_state = return_state;
    // Yaw is wrapped into [0, 2π), so -1 becomes about 5.283.
    float yaw = fmodf(camera.yaw, two_pi);
    if (yaw < 0) yaw += two_pi;
    editor_snap.start_yaw = yaw;
    editor_snap.start_pitch = camera.pitch;
    // The end pose is chosen by pitch: below 0, yaw π/4 and pitch 0.6154797; up to 1.1519173, yaw
    // 0 and pitch π/2; above that, yaw 0 and pitch -0.6154797.
    if (camera.pitch < 0) {
        editor_snap.end_yaw = 3.14159265f / 4;
        editor_snap.end_pitch = 0.6154797f;
    } else if (camera.pitch <= 1.1519173f) {
        editor_snap.end_yaw = 0;
        editor_snap.end_pitch = 3.14159265f / 2;
    } else {
        editor_snap.end_yaw = 0;
        editor_snap.end_pitch = -0.6154797f;
    }
    editor_snap.step = 0;
}

// This depends on every block-mode state lying between BLOCK_IDLE and BLOCK_WAIT in the state
// enum.
int editor_in_block_mode() { return app_state >= APP_STATE_BLOCK_IDLE && app_state <= APP_STATE_BLOCK_WAIT; }

// ---------------------------------------------------------------------------------------------
// Voxel editor

static int same_group(int a, int b) {
    if (!valid_type(a) || !valid_type(b)) return 0;
    if (a == b) return 1;
    int ga = block_types[a].group_id, gb = block_types[b].group_id;
    // Two types are in the same group only if they share a group id that is not -1.
    return ga != -1 && ga == gb;
}

void editor_paint_begin(int cell) {
    if (!edit_level || cell < 0 || cell >= block_grid_cells(edit_level)) return;
    int type = edit_level->grid[cell];
    // Only the game's own types can be painted.
    if (type < FIRST_OWN_BLOCK_ID || !valid_type(type)) return;
    EditorPaint &p = editor_paint;
    BlockType *t = &block_types[type];
    uint8_t *merged = nullptr;
    int16_t merged_size[3] = {8, 8, 8};
    if (t->group_id != -1) {
        merged = block_group_voxels(t->group_id, merged_size);
        // If the merged voxels cannot be built, an error sound plays and the painter stays closed.
        if (!merged) {
            audio_play(SOUND_ERROR, 0.25f, 1);  // a block too large to paint (from a game file)
            return;
        }
    }
    p.cell = cell;
    p.type_id = (int16_t)type;
    p.block = t;
    voxel_index_to_xyz(edit_level->grid_size, cell, p.cell_position);
    p.marker_count = 0;
    static const int DIRS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const int16_t *ls = edit_level->grid_size;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) {
        // Visits the painted type and, for a grouped type, every member of its group, placing a
        // marker on each outer face.
        if (id != type && !(t->group_id != -1 && block_types[id].group_id == t->group_id)) continue;
        int c[3];
        // A member's cell is the painted cell minus the painted type's offset plus the member's
        // offset.
        for (int a = 0; a < 3; a++) c[a] = p.cell_position[a] - t->cell_offset[a] + block_types[id].cell_offset[a];
        for (int d = 0; d < 6; d++) {
            // For an ungrouped block all six faces are outer. For a grouped block, a face is outer
            // when its neighbour is outside the level, is empty, or is not in the same group.
            int outer = t->group_id == -1;
            if (!outer) {
                int n[3], inside = 1;
                for (int a = 0; a < 3; a++) {
                    n[a] = c[a] + DIRS[d][a];
                    if (n[a] < 0 || n[a] >= ls[a]) inside = 0;
                }
                int u = inside ? edit_level->grid[n[0] + ls[0] * (n[1] + ls[1] * n[2])] : 0;
                outer = !inside || u == 0 || !same_group(u, type);
            }
            // Markers stop at EDITOR_FACE_MARKERS.
            if (!outer || p.marker_count >= EDITOR_FACE_MARKERS) continue;
            for (int a = 0; a < 3; a++) {
                // A marker sits at the face centre, at cell + 0.5 + 0.5·dir. Example: cell (2,0,1)
                // facing -x gives (2, 0.5, 1.5).
                p.marker_positions[p.marker_count][a] = c[a] + 0.5f + 0.5f * DIRS[d][a];
                p.marker_normals[p.marker_count][a] = (float)DIRS[d][a];
            }
            p.marker_count++;
        }
    }
    // An ungrouped block is painted straight into its model, which is allocated zeroed if it is
    // missing. A grouped block is painted into the merged buffer that the painter owns.
    if (t->group_id == -1) {
        if (!t->model) t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
        p.voxels = (uint8_t *)t->model;
        p.size[0] = p.size[1] = p.size[2] = 8;
    } else {
        p.voxels = merged;
        memcpy(p.size, merged_size, sizeof p.size);
    }
    p.voxel_count = p.size[0] * p.size[1] * p.size[2];
    free(p.before);
    // The snapshot takes six bytes per voxel: an 8×8×8 block gives 512 voxels and 3072 bytes.
    p.before = (uint8_t *)malloc((size_t)p.voxel_count * 6);
    memcpy(p.before, p.voxels, (size_t)p.voxel_count * 6);
    selection_outline_visible = 0;
    keyboard_open(9);
    levelview_show_painted_block();
    app_state = APP_STATE_BLOCK_WAIT;
}

void editor_paint_end() {
    EditorPaint &p = editor_paint;
    keyboard_close();
    selection_outline_visible = 2;
    free(p.before);
    p.before = nullptr;
    // Only the merged buffer is freed; a block's own model stays with the block.
    if (p.block && p.voxels && p.voxels != (uint8_t *)p.block->model) free(p.voxels);
    p.voxels = nullptr;
    int cell = p.cell;
    p.block = nullptr;
    p.cell = -1;
    p.type_id = -1;
    p.marker_count = 0;
    // Clears the selection and then taps the painted cell again, which reselects it, relinks and
    // rebuilds the outline.
    editor_tap_cell(edit_level_id, -1);
    editor_tap_cell(edit_level_id, cell);
    app_state = APP_STATE_EDITOR_RETURN;
}
