// Render geometry of block types (merged rectangles per voxel region with an atlas strip of
// their colours), object meshes with vertex light, and GPU meshes.
#pragma once
#include <cstdint>

struct Mesh {
    uint32_t lit_buffer;    // GL buffer of LitVertex, 0 = not created
    uint32_t depth_buffer;  // GL buffer of DepthVertex, 0 = not created
    int32_t lit_count;
    int32_t depth_count;
    float *lit_copy;        // 9 floats per vertex
    float *depth_copy;      // 3 floats per vertex
};

// Geometry of one voxel region of a block type. Directions: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
struct MeshPart {
    uint64_t side_mask[6];     // voxels of the whole model on each cube side
    int16_t side_quads[6];     // quads lying on the cube side, first in the arrays
    int16_t inner_quads[6];
    float *corner_pos[4][6];   // 3 floats per quad, block units
    float *corner_uv[4][6];    // 2 floats per quad, atlas units
};

enum {
    ATLAS_STRIP_COLUMNS = 102,
    ATLAS_STRIP_ROWS = 1024,
    ATLAS_STRIP_WIDTH = 20,
};

extern int32_t atlas_columns[ATLAS_STRIP_COLUMNS];
extern uint8_t atlas_packing_enabled;
extern uint8_t atlas_strip_staging[ATLAS_STRIP_ROWS][ATLAS_STRIP_WIDTH][4];
// Strips refused because no column had room (each one was placed over column 101).
extern int atlas_strips_refused;

// 0: uploads keep only the CPU copies (tools and tests without a GL context).
extern int blockmesh_gl_enabled;

void blockmesh_reset_atlas();
void blockmesh_build_type(int type, int upload);
void blockmesh_free_atlas_strip(int type);
// Reloading the open game (undo, redo): keep takes the geometry of every own type before the
// types are freed; build then builds every own type that has a model, giving a type whose model
// came back unchanged its kept geometry (the same as a build would make) and freeing the rest.
struct BlockMeshKeep;
BlockMeshKeep *blockmesh_keep_own_types();
void blockmesh_build_own_types(BlockMeshKeep *keep, int upload);
// The object's cells are looked for within cells_lo..cells_hi when given (a box that holds all
// of them), else in the whole grid.
void blockmesh_build_object(int grid_type, int object_id, int object_number, const int *cells_lo = nullptr,
                            const int *cells_hi = nullptr);
void blockmesh_object_bounds(float top[3], float centre[3]);
void blockmesh_upload(Mesh *mesh);
// Gives `to` its own copy of the vertices of `from` (CPU copies and GPU buffers).
void blockmesh_copy(const Mesh *from, Mesh *to);
void blockmesh_init_mesh(Mesh *mesh);
void blockmesh_free_mesh(Mesh *mesh);
