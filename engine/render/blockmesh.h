// Block meshes: per-region render geometry of block types, atlas strips, object meshes.
// (Stand-in until the renderer's block meshes land: records and names only.)
#pragma once
#include <cstdint>

struct MeshPart {
    uint64_t side_mask[6];
    int16_t side_quads[6];
    int16_t inner_quads[6];
    float *corner_pos[4][6];
    float *corner_uv[4][6];
};

// A GPU mesh: lit-vertex buffer and shadow-pass position buffer.
struct Mesh {
    unsigned vertex_buffer, depth_buffer;
    int vertex_count, depth_count;
    float *vertices, *depth_vertices;
};

void blockmesh_reset_atlas();
void blockmesh_init_mesh(Mesh *mesh);
void blockmesh_free_mesh(Mesh *mesh);
void blockmesh_build_type(int type, int upload);
void blockmesh_free_atlas_strip(int type);
