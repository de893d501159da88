// Voxel regions of a block model, the touch test between neighbouring blocks, grouping the
// regions placed in a grid into objects, and the ray march used for picking.
#pragma once
#include <cstdint>

// Object ids shared by several cells of one grid (-1 none); the editor resets them before it
// regroups, the grouping takes the next free id the first time one is needed.
extern int16_t zoom_group_object;
extern int16_t level_kind2_object;
extern int16_t zoom_kind2_object;

int voxel_face_of_direction(const int16_t direction[3]);
void voxel_index_to_xyz(const int16_t grid_size[3], int index, int16_t out_cell[3]);
int voxel_label_regions(int type);
// Counts the regions of a bare model without touching any type (used to vet loaded models).
int voxel_count_regions(const uint8_t faces[6][512]);
int voxel_regions_touch(int type_a, int region_a, int direction, int type_b, int region_b);
int voxel_group_objects(int grid_type);
int voxel_raycast(int grid_type, const int16_t origin_cell[3], int voxel_mode, int skip_selected,
                  int16_t out_cell[3], int16_t out_normal[3], const float ray_start[3],
                  const float ray_end[3], const float reference[3]);
