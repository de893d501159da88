// Stand-in for the block meshes: labels regions and computes voxel bounds so that the world
// model works without geometry.
#include "engine/render/blockmesh.h"

#include <cstdlib>

#include "engine/standin.h"
#include "world/block.h"
#include "world/voxel.h"

void blockmesh_reset_atlas() { standin_called("blockmesh_reset_atlas"); }

void blockmesh_init_mesh(Mesh *mesh) {
    standin_called("blockmesh_init_mesh");
    *mesh = Mesh{};
}

void blockmesh_free_mesh(Mesh *mesh) {
    standin_called("blockmesh_free_mesh");
    free(mesh->lit_copy);
    free(mesh->depth_copy);
    *mesh = Mesh{};
}

void blockmesh_build_type(int type, int upload) {
    if (type < 0 || type >= block_type_count) return;
    BlockType *t = &block_types[type];
    for (int r = 0; r < t->region_count && t->mesh_parts; r++) block_free_mesh_part(&t->mesh_parts[r]);
    free(t->mesh_parts);
    t->mesh_parts = nullptr;
    free(t->region_sizes);
    t->region_sizes = nullptr;
    for (int a = 0; a < 3; a++) {
        t->voxel_min[a] = 32767;
        t->voxel_max[a] = -32767;
    }
    t->region_count = (uint8_t)voxel_label_regions(type);
    if (!t->model) return;
    t->mesh_parts = (MeshPart *)calloc(t->region_count ? t->region_count : 1, sizeof(MeshPart));
    t->region_sizes = (uint8_t *)calloc(t->region_count ? t->region_count : 1, 1);
    int counts[128] = {0};
    for (int i = 0; i < 512; i++) {
        if (!t->model->faces[0][i]) continue;
        int x = i & 7, y = (i >> 3) & 7, z = i >> 6;
        int c[3] = {x, y, z};
        for (int a = 0; a < 3; a++) {
            if (c[a] < t->voxel_min[a]) t->voxel_min[a] = (int16_t)c[a];
            if (c[a] > t->voxel_max[a]) t->voxel_max[a] = (int16_t)c[a];
        }
        uint8_t r = t->region_map[i];
        if (r < 128) counts[r]++;
    }
    for (int r = 0; r < t->region_count; r++) t->region_sizes[r] = (uint8_t)(counts[r] / 2 > 255 ? 255 : counts[r] / 2);
    if (t->group_id == -1) {
        for (int a = 0; a < 3; a++) {
            t->group_min[a] = t->voxel_min[a];
            t->group_max[a] = t->voxel_max[a];
        }
    }
}

void blockmesh_free_atlas_strip(int type) {
    if (type < 0 || type >= BLOCK_TYPE_SLOTS) return;
    block_types[type].atlas_column = -1;
}
