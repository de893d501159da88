// The object table: the connected block groups of the open level and of every custom block it
// uses, each with its centre of mass, bounds, volume, mesh and collision shapes.
#pragma once
#include <cstdint>

struct Mesh;

struct ObjectInstance {
    int16_t mesh_slot;        // index of the object's Mesh; kept when records are swapped
    int16_t object_id;        // the object's id within its type
    int16_t type_id;          // the type whose grid holds the object's blocks
    float position[3];        // centre of mass, in cells of the type's grid
    float start_position[3];  // collision shapes are placed relative to it
    float rotation[4];        // quaternion x, y, z, w
    float scale[3];
    float bounds_min[3], bounds_max[3];  // relative to position
    float volume;             // cells; the body's mass
    float friction;
    uint8_t fixed;
    uint8_t fixed_at_start;
    uint8_t role;             // 2 open level, 1 block open in the editor, 0 other
    uint8_t role_at_start;
    uint8_t casts_shadow;
    int32_t contact_object;
    float contact_impulse;    // -1 when there was no contact this tick
    float contact_normal[3];
    float matrices[4][16];    // model, MVP, light MVP, shadow
};

struct ObjectTable {
    int count;
    int capacity;
    ObjectInstance *objects;
    Mesh *meshes;
    int count_at_play_start;
};

struct ObjectTypeRange {
    int16_t type_id;
    int16_t first_object;
    int16_t object_count;
};

enum {
    OBJECT_TABLE_INITIAL_CAPACITY = 256,
    // Object indexes are 16-bit in the records and the range table.
    OBJECT_TABLE_LIMIT = 32767,
    OBJECT_TYPE_RANGE_CAPACITY = 4096,
};

enum { OBJECT_ROLE_OTHER = 0, OBJECT_ROLE_OPENED_BLOCK = 1, OBJECT_ROLE_LEVEL = 2 };
enum { SHAPE_BOX = 1, SHAPE_SPHERE = 2 };

extern ObjectTable object_table;
extern ObjectTypeRange object_type_ranges[OBJECT_TYPE_RANGE_CAPACITY];
extern int object_type_range_count;

// Editor display objects of the block opened for editing inside; -1 when none is open.
extern int16_t zoom_object, zoom_lid_object, zoom_inside_object;
extern float zoom_lid_offset[3];

void object_table_init();
void object_table_free();
// Index of the new record (its mesh slot one no other record holds), or -1 when the table
// cannot hold more.
int object_add();
void object_swap(int a, int b);
void object_remove(int index);
void object_build_all();
void object_compute_bounds(int type, int index);
void object_build_shapes(int type, int index);
// Faces of a region's collision box covered by a neighbour of the same object (bit j: +x, -x,
// +y, -y, +z, -z).
uint8_t object_box_face_flags(int type, int cell, int region);
int object_of_cell(int type, int cell, int region);
int object_of_instance(int type, int object_id);
void object_start_physics();
void object_stop_physics();
void object_sync_transforms();
void object_apply_mass_change(int index);
