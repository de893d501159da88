// Editor core: the selection, the undo ring of compressed game images, the relink that follows
// every edit, copies of placed blocks, the block opened for editing inside and the voxel painter.
#pragma once
#include <cstdint>

#include "engine/render/blockmesh.h"

struct BlockType;

enum { EDITOR_UNDO_SLOTS = 11 };

struct EditorSelection {
    int target_type;
    BlockType *target;
    uint8_t *mask;
    int first_cell;
    uint16_t first_type;
    int count;
    int16_t group;
    int16_t object;
    int wire;
    uint8_t reselected;
};

struct EditorZoom {
    BlockType *block;
    int16_t cell_position[3];
    int cell;
    float view_position[3];
    int16_t type_id;
    int16_t offset[3];
    int margins[4];
    float progress;
    float start_offset[3];
    int16_t zoom_object, zoom_lid_object, zoom_inside_object, zoom_group_object;
    int zoom_tween;
};

enum { EDITOR_FACE_MARKERS = 384 };

struct EditorPaint {
    int cell;
    int16_t cell_position[3];
    int16_t type_id;
    BlockType *block;
    uint8_t *voxels;
    int16_t size[3];
    int voxel_count;
    uint8_t *before;
    int marker_count;  // outer faces of the block's cells, drawn and picked
    float marker_positions[EDITOR_FACE_MARKERS][3];
    float marker_normals[EDITOR_FACE_MARKERS][3];
};

struct UndoSelection {
    EditorSelection selection;  // its mask a copy (null without a target), its target pointer unused
    int mask_size;
    int paint_cell;
    int zoom_cell;
    int edit_level_id;
    uint8_t edit_states[1109];  // of the own types
};

struct EditorUndoRing {
    int position;  // slot of the current state
    uint8_t *images[EDITOR_UNDO_SLOTS];
    int sizes[EDITOR_UNDO_SLOTS];
    UndoSelection *selections[EDITOR_UNDO_SLOTS];
};

// The camera's eased turn to the next of three fixed views.
struct EditorSnap {
    float start_yaw, start_pitch, end_yaw, end_pitch;
    int step;
    int return_state;
};

extern EditorSelection editor_selection;
extern EditorZoom editor_zoom;
extern EditorPaint editor_paint;
extern EditorUndoRing editor_undo_ring;
extern EditorSnap editor_snap;
extern Mesh editor_selection_mesh;  // outline of the selected blocks
extern float editor_selection_offset[3];  // where the outline is drawn
extern uint8_t selection_outline_visible;  // 0 while the voxel editor is open, else 2

void editor_init();
void editor_shutdown();

// Undo
void editor_undo_push();
void editor_undo_free_slot(int slot);
void editor_undo_clear();
int editor_can_undo();
int editor_can_redo();
void editor_undo();
void editor_redo();

// Selection
void editor_set_selection_target(int type);
void editor_select_cell(int type, int cell);
void editor_clear_selection();
void editor_tap_cell(int type, int cell);
int editor_is_selected(int type, int cell);
void editor_drop_selection();
void editor_update_selection_mesh();

// Edits and their follow-up
void editor_relink();
void editor_copy_block_type(int grid_type, int cell);
void editor_clear_own_types();
// A grid edit moved every cell of a type's grid by shift: the zoom, the painter and the camera
// follow when it is the open level, the opened block's layout when it is that block.
void editor_grid_shifted(int type, const int16_t shift[3]);

// Opening a block
void editor_zoom_into(int cell, int instant);
int editor_zoom_update();
void editor_zoom_out_start();
void editor_zoom_finish();
// No block opened for editing inside (the zoom tween slot is kept).
void editor_zoom_reset();
void editor_camera_snap_start(int return_state);
int editor_in_block_mode();

// Voxel editor
void editor_paint_begin(int cell);
void editor_paint_end();
