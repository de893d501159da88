// Static meshes of the level view: the ground, the floor slab of a block opened for editing
// inside, and the selection outline.
#pragma once

struct Mesh;

extern Mesh ground_mesh;
extern Mesh editor_mesh;

void editmesh_init();
void editmesh_free();
void editmesh_build_ground(int family);
void editmesh_build_selection();
// Appends the outline beams of the selected cells of a grid to mesh_builder (grid units).
void blockmesh_build_outline(int grid_type, int unused);
