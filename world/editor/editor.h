// Editor core state that the world model reads (stand-in: records and names).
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

extern EditorSelection editor_selection;
extern EditorZoom editor_zoom;
extern EditorPaint editor_paint;
extern Mesh editor_selection_mesh;  // outline of the selected blocks
extern float editor_selection_offset[3];  // where the outline is drawn
extern uint8_t selection_outline_visible;  // 0 while the voxel editor is open, else 2

void editor_relink();
void editor_undo_clear();
void editor_undo_free_slot(int slot);
void editor_drop_selection();
// No block opened for editing inside (the zoom tween slot is kept).
void editor_zoom_reset();
