// Block-type registry: the one table of block types (built-in catalogue, the open game's own
// types and levels), with allocation, freeing with dense renumbering, the room test and garbage
// collection, used flags, and the per-type lists of settings and wires.
#pragma once
#include <cstdint>

struct MeshPart;

enum {
    BLOCK_TYPE_SLOTS = 1109,
    FIRST_OWN_BLOCK_ID = 597,
    BLOCK_TYPE_LIMIT = 854,
    WIRE_NO_CELL = -32767,
};

enum BlockKind {
    BLOCK_KIND_NORMAL = 0,
    BLOCK_KIND_PHYSICS = 1,
    BLOCK_KIND_NO_COLLIDER = 2,
    BLOCK_KIND_LEVEL = 3,
    BLOCK_KIND_FREE = 4,
};

enum Collider { COLLIDER_NONE = 0, COLLIDER_BOX = 1, COLLIDER_SPHERE = 2 };
enum EditState { EDIT_LOCKED = 0, EDIT_STOCK = 1, EDIT_OWN = 2 };

enum SettingType {
    SETTING_U8 = 1,
    SETTING_U16 = 2,
    SETTING_I32 = 3,
    SETTING_F32 = 4,
    SETTING_VEC3 = 5,
    SETTING_STRING = 6,
    // 7 and above: a terminal declaration of wire type (type - 6)
};

// Six face planes of 512 bytes (+x, -x, +y, -y, +z, -z), voxel index x + 8y + 64z.
// A byte: 0 no voxel, low 7 bits a palette colour, bit 7 the face flag (face does not join).
struct VoxelModel {
    uint8_t faces[6][512];
};
static_assert(sizeof(VoxelModel) == 3072, "VoxelModel is 3072 bytes");

#define VOXEL_FACE_FLAG 0x80

// A stored value of a block placed in a grid, or a terminal declaration of the type itself.
struct BlockSetting {
    int16_t position[3];
    uint8_t index;
    uint8_t type;
    union {
        uint8_t u8;
        uint16_t u16;
        int32_t i32;
        float f32;
        float vec3[3];
        char text[16];
        uint8_t bytes[16];
    } value;
};
static_assert(sizeof(BlockSetting) == 24, "BlockSetting is 24 bytes");

struct BlockType {
    VoxelModel *model;
    uint8_t *region_map;
    int16_t atlas_column;
    int16_t atlas_row;
    int16_t atlas_row_count;
    uint8_t region_count;
    MeshPart *mesh_parts;
    uint8_t *region_sizes;
    int16_t grid_size[3];
    uint16_t *grid;
    int16_t *cell_first_region;
    int16_t *region_objects;
    int16_t object_count;
    int16_t setting_count;
    BlockSetting *settings;
    int16_t wire_count;
    int16_t (*wire_cells_a)[3];
    int16_t (*wire_cells_b)[3];
    int16_t (*wire_terminals_a)[3];
    int16_t (*wire_terminals_b)[3];
    int16_t group_id;
    int16_t cell_offset[3];
    char name[20];
    int32_t name_length;
    uint8_t kind;
    uint8_t colour;
    uint8_t collider;
    uint8_t edit_state;
    int16_t voxel_min[3], voxel_max[3];
    int16_t group_min[3], group_max[3];
};

extern BlockType block_types[BLOCK_TYPE_SLOTS];
extern int block_type_count;
extern uint8_t block_used[BLOCK_TYPE_SLOTS];
extern BlockType *edit_level;
extern int16_t edit_level_id;

void block_registry_init();
void block_registry_shutdown();

int block_alloc_type();
void block_free_type(int id);
void block_swap_ids(int a, int b);
int block_has_room(int n);
void block_collect_garbage(int keep_bar, int *count);
int block_is_used(int type, int skip_selected);
void block_delete_group(int group_id);
void block_mark_used_from_root();
void block_mark_used(int type);

// A type's name as the player reads it: the catalogue's underscores become spaces.
void block_display_name(const char *name, char *out, int size);

// Cells of a type's grid (0 without one), and the index of a cell, -1 outside the grid.
int block_grid_cells(const BlockType *t);
int block_grid_index(const BlockType *t, int x, int y, int z);

int block_add_setting(int type, const BlockSetting *setting);
void block_remove_setting(int type, const int16_t position[3], int terminal);
BlockSetting *block_find_setting(int type, int cell_index, int setting_index);
BlockSetting *block_find_terminal(int type, const int16_t position[3]);
int block_values_equal(const BlockSetting *a, const BlockSetting *b);
int block_settings_equal(const BlockSetting *a, const BlockSetting *b);

int block_add_wire(int type, const int16_t cell_a[3], const int16_t terminal_a[3],
                   const int16_t cell_b[3], const int16_t terminal_b[3]);
void block_remove_wire(int type, int index);
int block_find_wire(int type, const int16_t cell_a[3], const int16_t terminal_a[3],
                    const int16_t cell_b[3], const int16_t terminal_b[3]);
int block_wire_is_implied(int type, int wire);

void block_region_bounds(int type, int region, int16_t out_min[3], int16_t out_max[3]);
void block_free_mesh_part(MeshPart *part);
