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

void blockmesh_reset_atlas();
void blockmesh_build_type(int type, int upload);
void blockmesh_free_atlas_strip(int type);
