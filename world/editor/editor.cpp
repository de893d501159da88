// Stand-in for the editor core: initial records; relinking rebuilds the used flags, objects and
// wires.
#include "world/editor/editor.h"

#include <cstdlib>

#include "engine/render/blockmesh.h"
#include "engine/standin.h"
#include "runtime/script/scriptlabel.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/object.h"
#include "world/voxel.h"

EditorSelection editor_selection = {-1, nullptr, nullptr, -1, 0xFFFF, 0, -1, -1, -1, 0};
EditorZoom editor_zoom = {nullptr, {-32767, -32767, -32767}, -1, {0, 0, 0}, -1, {0, 0, 0},
                          {1, 1, 1, 1}, 0, {0, 0, 0}, -1, -1, -1, -1, -1};
EditorPaint editor_paint = {-1, {0, 0, 0}, -1, nullptr, nullptr, {8, 8, 8}, 512, nullptr};

int editor_relink_calls;
void editor_relink() {
    standin_called("editor_relink");
    editor_relink_calls++;
    block_mark_used_from_root();
    // Own types fresh from a game file get their regions and geometry once.
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++)
        if (block_types[t].model && !block_types[t].mesh_parts) blockmesh_build_type(t, 1);
    for (int t = 0; t < block_type_count; t++)
        if (block_used[t] && block_types[t].grid) block_types[t].object_count = (int16_t)voxel_group_objects(t);
    object_build_all();
    wire_rebuild_level();
    scriptlabel_rebuild();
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
