// Editor core: the selection, zoom and paint records, and the relink that every edit and every
// load runs. Undo and the rest of the gestures' operations are still stand-ins.
#include "world/editor/editor.h"

#include <cstdlib>

#include "engine/standin.h"
#include "runtime/script/scriptlabel.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/editor/panel.h"
#include "world/object.h"
#include "world/voxel.h"

EditorSelection editor_selection = {-1, nullptr, nullptr, -1, 0xFFFF, 0, -1, -1, -1, 0};
EditorZoom editor_zoom = {nullptr, {-32767, -32767, -32767}, -1, {0, 0, 0}, -1, {0, 0, 0},
                          {1, 1, 1, 1}, 0, {0, 0, 0}, -1, -1, -1, -1, -1};
EditorPaint editor_paint = {-1, {0, 0, 0}, -1, nullptr, nullptr, {8, 8, 8}, 512, nullptr};


// Run after every edit and after a game is loaded: what the grids hold decides which types are
// used, how cells group into objects, and so the objects, wires and labels.
void editor_relink() {
    block_mark_used_from_root();
    // The grouping hands these ids out again the first time a grid needs one.
    editor_selection.group = -1;
    zoom_group_object = -1;
    level_kind2_object = -1;
    zoom_kind2_object = -1;
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) {
        BlockType *b = &block_types[t];
        if (t == edit_level_id || b->kind != BLOCK_KIND_LEVEL) b->object_count = (int16_t)voxel_group_objects(t);
    }
    object_build_all();
    wire_rebuild_level();
    scriptlabel_rebuild();
    editor_panel_build(nullptr);
}
Mesh editor_selection_mesh;
float editor_selection_offset[3];
uint8_t selection_outline_visible = 2;

void editor_undo_clear() { standin_called("editor_undo_clear"); }
void editor_undo_free_slot(int slot) { standin_called_args("editor_undo_free_slot", slot); }

void editor_drop_selection() {
    standin_called("editor_drop_selection");
    free(editor_selection.mask);
    editor_selection.mask = nullptr;
    editor_selection.target = nullptr;
    editor_selection.target_type = -1;
    editor_selection.count = 0;
}

void editor_zoom_reset() {
    standin_called("editor_zoom_reset");
    int tween = editor_zoom.zoom_tween;
    editor_zoom = EditorZoom{nullptr, {-32767, -32767, -32767}, -1, {0, 0, 0}, -1, {0, 0, 0},
                             {1, 1, 1, 1}, 0, {0, 0, 0}, -1, -1, -1, -1, tween};
}
