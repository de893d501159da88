/*
 * Keeps a growable table of object instances, one per object id of each used block type's grid,
 * and each record owns a mesh slot that moves with it when records are swapped. object_build_all
 * refills the table from the grids. For each type it records a range, so a (type, object id) pair
 * maps to a table index, and it computes each object's centre, bounds and volume from the cells
 * its regions occupy, then builds its mesh within the box of those cells. When a block is zoomed
 * into, two extra copies of the zoomed object serve as its lid and its inside.
 * object_start_physics turns the records into bodies with collider shapes and saves their start
 * state, object_stop_physics restores that state, and object_sync_transforms copies body poses
 * back into the records.
 */
#include "world/object.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/render/blockmesh.h"
#include "engine/render/lines.h"
#include "menus/session.h"
#include "runtime/physics/physics.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/editor.h"
#include "world/voxel.h"

ObjectTable object_table;
ObjectTypeRange object_type_ranges[OBJECT_TYPE_RANGE_CAPACITY];
int object_type_range_count;
// Table indexes of the zoomed block's object and of its two copies, each -1 when absent.
// zoom_lid_offset holds the lid's position relative to the zoomed object, so
// object_sync_transforms can carry the lid along.
int16_t zoom_object = -1, zoom_lid_object = -1, zoom_inside_object = -1;
float zoom_lid_offset[3];

static const float IDENTITY_ROTATION[4] = {0, 0, 0, 1};

void object_table_init() {
    object_table_free();  // a second start-up (tests, a restart) keeps no earlier table
    object_table.count = 0;
    object_table.count_at_play_start = 0;
    object_table.capacity = OBJECT_TABLE_INITIAL_CAPACITY;
    // Every record of the initial capacity gets the mesh slot with its own index. object_add never
    // assigns slots, so the slots made here and by grow_table are the only ones there are.
    object_table.objects =
        (ObjectInstance *)calloc(OBJECT_TABLE_INITIAL_CAPACITY, sizeof(ObjectInstance));
    object_table.meshes = (Mesh *)calloc(OBJECT_TABLE_INITIAL_CAPACITY, sizeof(Mesh));
    for (int i = 0; i < OBJECT_TABLE_INITIAL_CAPACITY; i++) {
        object_table.objects[i].mesh_slot = (int16_t)i;
        blockmesh_init_mesh(&object_table.meshes[i]);
    }
    object_type_range_count = 0;
    zoom_object = zoom_lid_object = zoom_inside_object = -1;
}

// Frees every mesh up to the capacity, not only up to the count, because records past the count
// still own slots. Called on an already freed table, it only resets the counts.
void object_table_free() {
    if (object_table.meshes)
        for (int i = 0; i < object_table.capacity; i++) blockmesh_free_mesh(&object_table.meshes[i]);
    free(object_table.objects);
    free(object_table.meshes);
    object_table.objects = nullptr;
    object_table.meshes = nullptr;
    object_table.count = object_table.capacity = 0;
}

// Doubles the capacity, or starts at the initial capacity from zero. The new records are zeroed
// and each gets the mesh slot of its own index. While playing, physics grows its body arrays too,
// since bodies are created by table index. Returns 0 when an allocation fails, leaving the
// capacity unchanged.
static int grow_table() {
    int capacity = object_table.capacity * 2;
    if (capacity <= 0) capacity = OBJECT_TABLE_INITIAL_CAPACITY;
    ObjectInstance *objects =
        (ObjectInstance *)realloc(object_table.objects, (size_t)capacity * sizeof(ObjectInstance));
    if (!objects) return 0;
    object_table.objects = objects;
    Mesh *meshes = (Mesh *)realloc(object_table.meshes, (size_t)capacity * sizeof(Mesh));
    if (!meshes) return 0;
    object_table.meshes = meshes;
    for (int i = object_table.capacity; i < capacity; i++) {
        memset(&objects[i], 0, sizeof objects[i]);
        objects[i].mesh_slot = (int16_t)i;
        blockmesh_init_mesh(&meshes[i]);
    }
    object_table.capacity = capacity;
    if (playing) physics_grow_body_arrays();
    return 1;
}

// Returns the new index, or -1 at OBJECT_TABLE_LIMIT or when growth fails. The record is not
// cleared, so callers set every field they rely on.
int object_add() {
    if (object_table.count >= OBJECT_TABLE_LIMIT) return -1;
    if (object_table.count >= object_table.capacity && !grow_table()) return -1;
    // Records beyond the count keep the mesh slot they last had: swaps move slots with their
    // records, so the slot of a removed object is the one free for the next.
    return object_table.count++;
}

// Swaps two live records together with everything keyed by their index: script state, physics
// bodies and the contact_object of every live record (an object that touched a now names b). Equal
// or out-of-range indexes do nothing. The mesh_slot travels inside the record.
void object_swap(int a, int b) {
    if (a == b) return;
    if (a < 0 || b < 0 || a >= object_table.count || b >= object_table.count) return;
    script_swap_objects(a, b);
    for (int i = 0; i < object_table.count; i++) {
        int32_t *c = &object_table.objects[i].contact_object;
        if (*c == a)
            *c = b;
        else if (*c == b)
            *c = a;
    }
    physics_swap_bodies(a, b);
    ObjectInstance t = object_table.objects[a];
    object_table.objects[a] = object_table.objects[b];
    object_table.objects[b] = t;
}

// Removes an object by swapping it with the last record and then shrinking the count, so the last
// object takes the removed index. The script forgets the object before the swap, while it still
// sits at index.
void object_remove(int index) {
    if (index < 0 || index >= object_table.count) return;
    script_forget_object(index);
    object_swap(index, object_table.count - 1);
    object_table.count--;
}

// Linear search of the type ranges. Example: a range for type 5 that starts at index 10 and holds
// 3 objects maps object id 2 to 12, and maps id 3 to -1 unless another range matches.
int object_of_instance(int type, int object_id) {
    if (object_id < 0) return -1;
    for (int i = 0; i < object_type_range_count; i++) {
        const ObjectTypeRange *r = &object_type_ranges[i];
        if (r->type_id == type && object_id < r->object_count) return r->first_object + object_id;
    }
    return -1;
}

// Object id of region r of the block in cell c of type t's grid, or -1.
static int region_object(const BlockType *t, int cell, int region) {
    // Null region tables, a negative cell or a cell beyond the grid give -1. The caller must keep
    // region below the cell's region count.
    if (!t->cell_first_region || !t->region_objects || cell < 0) return -1;
    int cells = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
    if (cell >= cells) return -1;
    return t->region_objects[t->cell_first_region[cell] + region];
}

int object_of_cell(int type, int cell, int region) {
    if (type < 0 || type >= block_type_count) return -1;
    return object_of_instance(type, region_object(&block_types[type], cell, region));
}

// The cells in which an object of a grid takes a region lie within a box: the per-object work
// walks its box instead of the whole grid, which on levels of many objects cost a pass over the
// grid per object. An empty box has hi below lo.
struct CellBox {
    int lo[3], hi[3];
};

static CellBox whole_grid(const BlockType *t) {
    return {{0, 0, 0}, {t->grid_size[0] - 1, t->grid_size[1] - 1, t->grid_size[2] - 1}};
}

// The boxes of every object of type t's grid, by object id, in one pass.
static std::vector<CellBox> object_cell_boxes(int type) {
    const BlockType *t = &block_types[type];
    std::vector<CellBox> boxes;
    int sx = t->grid_size[0], sy = t->grid_size[1], sz = t->grid_size[2];
    for (int z = 0; z < sz && t->grid; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++) {
                int c = x + sx * (y + sy * z);
                int id = t->grid[c];
                if (id == 0 || id >= BLOCK_TYPE_SLOTS) continue;
                const BlockType *b = &block_types[id];
                for (int r = 0; r < b->region_count; r++) {
                    int k = region_object(t, c, r);
                    if (k < 0) continue;
                    // The vector grows to the highest id seen and fills the gaps with empty boxes
                    // (hi below lo), so an id never placed keeps an empty box. Example: object 3
                    // in cells (2,1,0) and (4,1,0) ends with lo (2,1,0) and hi (4,1,0).
                    if ((size_t)k >= boxes.size()) boxes.resize(k + 1, {{0, 0, 0}, {-1, -1, -1}});
                    CellBox &box = boxes[k];
                    int p[3] = {x, y, z};
                    // A fresh box takes the first cell's coordinate on every axis.
                    bool empty = box.hi[0] < box.lo[0];
                    for (int a = 0; a < 3; a++) {
                        if (empty || p[a] < box.lo[a]) box.lo[a] = p[a];
                        if (empty || p[a] > box.hi[a]) box.hi[a] = p[a];
                    }
                }
            }
    return boxes;
}

// Object `object_id`'s box among `boxes`; an id without one (never placed) has an empty box, and
// a negative id (matched by cells without objects) the whole grid.
static CellBox box_of(const BlockType *t, const std::vector<CellBox> &boxes, int object_id) {
    if (object_id < 0) return whole_grid(t);
    if ((size_t)object_id >= boxes.size()) return {{0, 0, 0}, {-1, -1, -1}};
    return boxes[object_id];
}

// True for a physics block, or for a cell of a group whose leader (group_id in range) is a physics
// block. This way every cell of a multi-cell physics block weighs its regions by voxel size.
static int is_physics_kind(const BlockType *b) {
    if (b->kind == BLOCK_KIND_PHYSICS) return 1;
    return b->group_id >= 0 && b->group_id < BLOCK_TYPE_SLOTS &&
           block_types[b->group_id].kind == BLOCK_KIND_PHYSICS;
}

// Sets the object's position to its centre of mass and its bounds relative to that position,
// walking only the given box. Physics blocks count each owned region as its voxel box in eighths
// of a cell. Other blocks count the whole cell once, with volume 1, if any of its regions is
// owned.
static void compute_bounds_within(int type, int index, const CellBox &box) {
    ObjectInstance *o = &object_table.objects[index];
    const BlockType *t = &block_types[type];
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float volume = 0, sum[3] = {0, 0, 0};
    int sx = t->grid_size[0], sy = t->grid_size[1];
    for (int z = box.lo[2]; z <= box.hi[2] && t->grid; z++)
        for (int y = box.lo[1]; y <= box.hi[1]; y++)
            for (int x = box.lo[0]; x <= box.hi[0]; x++) {
                int c = x + sx * (y + sy * z);
                int id = t->grid[c];
                if (id == 0 || id >= BLOCK_TYPE_SLOTS) continue;
                const BlockType *b = &block_types[id];
                float cell[3] = {(float)x, (float)y, (float)z};
                if (is_physics_kind(b)) {
                    for (int r = 0; r < b->region_count; r++) {
                        if (region_object(t, c, r) != o->object_id) continue;
                        int16_t m[3], M[3];
                        block_region_bounds(id, r, m, M);
                        float e[3], low[3];
                        for (int a = 0; a < 3; a++) {
                            // Region bounds are voxel indexes 0..7, so extents and offsets are
                            // divided by 8. Example: a region spanning 0..3 on x in the cell at
                            // x=1 runs from 1 to 1.5, with extent 0.5, and its centre 1.25 enters
                            // the sum weighted by its volume.
                            e[a] = (M[a] - m[a] + 1) / 8.0f;
                            low[a] = cell[a] + m[a] / 8.0f;
                            if (low[a] < lo[a]) lo[a] = low[a];
                            float high = cell[a] + (M[a] + 1) / 8.0f;
                            if (high > hi[a]) hi[a] = high;
                        }
                        float v = e[0] * e[1] * e[2];
                        volume += v;
                        for (int a = 0; a < 3; a++) sum[a] += v * (low[a] + e[a] / 2);
                    }
                } else {
                    int belongs = 0;
                    for (int r = 0; r < b->region_count && !belongs; r++)
                        belongs = region_object(t, c, r) == o->object_id;
                    if (!belongs) continue;
                    for (int a = 0; a < 3; a++) {
                        if (cell[a] < lo[a]) lo[a] = cell[a];
                        if (cell[a] + 1 > hi[a]) hi[a] = cell[a] + 1;
                        sum[a] += cell[a] + 0.5f;
                    }
                    volume += 1;
                }
            }
    // With no contributing cell, the volume becomes 1 to avoid dividing by zero. The position is
    // then the origin and bounds_min stays above bounds_max.
    if (volume == 0) volume = 1;
    for (int a = 0; a < 3; a++) {
        o->position[a] = sum[a] / volume;
        o->bounds_min[a] = lo[a] - o->position[a];
        o->bounds_max[a] = hi[a] - o->position[a];
    }
    o->volume = volume;
    // Every object gets the same friction, which physics reads when the body is created.
    o->friction = 0.5f;
}

void object_compute_bounds(int type, int index) {
    compute_bounds_within(type, index, whole_grid(&block_types[type]));
}

// While playing, the shape joins the body at index with an identity orientation. In the editor it
// is only drawn as an outline, and the face flags go unused.
static void add_shape(int index, int kind, const float size[3], const float offset[3],
                      uint8_t face_flags) {
    static const float IDENTITY3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (playing)
        physics_add_child_shape(index, kind, size, offset, IDENTITY3, face_flags);
    else
        render_collider_outline(index, kind, size, offset);
}

// Face j lies on axis j / 2 and is on the positive side for even j, so j ^ 1 is the opposite face.
static const int SIDE_STEP[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Whether the box face j of region r (box m..M) of the block in cell (x, y, z) is covered by a
// neighbour of the same object with the matching face.
static int face_is_internal(const BlockType *t, int x, int y, int z, const BlockType *b, int r,
                            const int16_t m[3], const int16_t M[3], int j, int object_id) {
    int axis = j / 2, plus = (j & 1) == 0;
    // Only a region that reaches the cell wall (7 on the plus side, 0 on the minus side) can touch
    // the neighbour. A neighbour outside the grid, an empty one or one without a box collider
    // leaves the face exposed.
    if (plus ? M[axis] != 7 : m[axis] != 0) return 0;
    int n[3] = {x + SIDE_STEP[j][0], y + SIDE_STEP[j][1], z + SIDE_STEP[j][2]};
    for (int a = 0; a < 3; a++)
        if (n[a] < 0 || n[a] >= t->grid_size[a]) return 0;
    int nc = n[0] + t->grid_size[0] * (n[1] + t->grid_size[1] * n[2]);
    int nid = t->grid[nc];
    if (nid == 0 || nid >= BLOCK_TYPE_SLOTS) return 0;
    const BlockType *nb = &block_types[nid];
    if (nb->collider != COLLIDER_BOX) return 0;
    // Looks for a region of the neighbour, owned by the same object, whose extent matches on the
    // two other axes; the last such region wins. Example: for j = 0, a region spanning y 0..7 and
    // z 2..5 needs a neighbour region with the same y and z spans.
    int match = -1;
    for (int q = 0; q < nb->region_count; q++) {
        if (region_object(t, nc, q) != object_id) continue;
        int16_t qm[3], qM[3];
        block_region_bounds(nid, q, qm, qM);
        int same = 1;
        for (int a = 0; a < 3; a++)
            if (a != axis && (qm[a] != m[a] || qM[a] != M[a])) same = 0;
        if (same) match = q;
    }
    if (match < 0 || !b->mesh_parts || !nb->mesh_parts) return 0;
    // Both blocks need mesh parts. The face is internal only when this face's side mask equals the
    // neighbour's mask on the facing side.
    return b->mesh_parts[r].side_mask[j] == nb->mesh_parts[match].side_mask[j ^ 1];
}

// Bit j is set for each face j of the region's box that face_is_internal finds covered; for
// example, a value of 1 marks only the +x face. Returns 0 when the grid is missing or the cell is
// empty or out of range.
uint8_t object_box_face_flags(int type, int cell, int region) {
    const BlockType *t = &block_types[type];
    if (!t->grid) return 0;
    int16_t xyz[3];
    voxel_index_to_xyz(t->grid_size, cell, xyz);
    int id = t->grid[cell];
    if (id <= 0 || id >= BLOCK_TYPE_SLOTS) return 0;
    const BlockType *b = &block_types[id];
    int object_id = region_object(t, cell, region);
    int16_t m[3], M[3];
    block_region_bounds(id, region, m, M);
    uint8_t flags = 0;
    for (int j = 0; j < 6; j++)
        if (face_is_internal(t, xyz[0], xyz[1], xyz[2], b, region, m, M, j, object_id))
            flags |= (uint8_t)(1 << j);
    return flags;
}

// Adds one collider shape for each owned region of each collider block within the box. Shapes are
// placed relative to start_position, which object_build_all set to the computed centre. The lid
// and inside copies of a zoomed block never get shapes.
static void build_shapes_within(int type, int index, const CellBox &box) {
    if (index == zoom_lid_object || index == zoom_inside_object) return;
    const ObjectInstance *o = &object_table.objects[index];
    const BlockType *t = &block_types[type];
    int sx = t->grid_size[0], sy = t->grid_size[1];
    for (int z = box.lo[2]; z <= box.hi[2] && t->grid; z++)
        for (int y = box.lo[1]; y <= box.hi[1]; y++)
            for (int x = box.lo[0]; x <= box.hi[0]; x++) {
                int c = x + sx * (y + sy * z);
                int id = t->grid[c];
                if (id == 0 || id >= BLOCK_TYPE_SLOTS) continue;
                const BlockType *b = &block_types[id];
                if (b->collider == COLLIDER_NONE || b->region_count == 0) continue;
                for (int r = 0; r < b->region_count; r++) {
                    if (region_object(t, c, r) != o->object_id) continue;
                    int16_t m[3], M[3];
                    block_region_bounds(id, r, m, M);
                    float size[3], offset[3], cell[3] = {(float)x, (float)y, (float)z};
                    for (int a = 0; a < 3; a++) {
                        // The size in cells comes from the voxel bounds. The offset is the
                        // region's centre minus the object's start position.
                        size[a] = (M[a] - m[a] + 1) / 8.0f;
                        offset[a] = cell[a] + m[a] / 8.0f + size[a] / 2 - o->start_position[a];
                    }
                    if (b->collider == COLLIDER_SPHERE) {
                        // A sphere uses the largest of the three extents on every axis. Collider
                        // kinds other than sphere and box add no shape.
                        float s = size[0];
                        if (size[1] > s) s = size[1];
                        if (size[2] > s) s = size[2];
                        float sphere[3] = {s, s, s};
                        add_shape(index, SHAPE_SPHERE, sphere, offset, 0);
                    } else if (b->collider == COLLIDER_BOX) {
                        add_shape(index, SHAPE_BOX, size, offset, object_box_face_flags(type, c, r));
                    }
                }
            }
}

void object_build_shapes(int type, int index) {
    build_shapes_within(type, index, whole_grid(&block_types[type]));
}

// Builds the object's mesh, limited to the box when one is given, then uploads the mesh in the
// record's own slot.
static void build_mesh(int type, int object_id, int index, const CellBox *box = nullptr) {
    blockmesh_build_object(type, object_id, index, box ? box->lo : nullptr, box ? box->hi : nullptr);
    blockmesh_upload(&object_table.meshes[object_table.objects[index].mesh_slot]);
}

// A new record copying object `from`, with its own mesh slot.
static int copy_object(int from) {
    int i = object_add();
    if (i < 0) return -1;
    // Keeps the new record's own slot, so the copy and the source never share a mesh. Indexes are
    // used rather than pointers because object_add may reallocate the table.
    int16_t slot = object_table.objects[i].mesh_slot;
    object_table.objects[i] = object_table.objects[from];
    object_table.objects[i].mesh_slot = slot;
    return i;
}

void object_build_all() {
    // Rebuilds the whole table from the grids. The count drops to 0, but the records and their
    // mesh slots stay allocated for reuse. The zoom copies and the selected object are cleared
    // here and found again at the end.
    object_table.count = 0;
    object_type_range_count = 0;
    zoom_object = zoom_lid_object = zoom_inside_object = -1;
    editor_selection.object = -1;
    int zoom_type = editor_zoom.block ? editor_zoom.type_id : -1;
    for (int t = 0; t < block_type_count && t < BLOCK_TYPE_SLOTS; t++) {
        const BlockType *bt = &block_types[t];
        if (!block_used[t]) continue;
        // Only group leaders and single-cell types get objects, and built-in types flagged for
        // scripts are skipped. Once the range table is full, no later type gets objects.
        if (bt->group_id != -1 && bt->group_id != t) continue;
        if (t < FIRST_OWN_BLOCK_ID && script_block_flags[t]) continue;
        if (object_type_range_count >= OBJECT_TYPE_RANGE_CAPACITY) break;
        ObjectTypeRange *range = &object_type_ranges[object_type_range_count++];
        range->type_id = (int16_t)t;
        range->first_object = (int16_t)object_table.count;
        range->object_count = 0;
        // The boxes are computed once per type, not once per object.
        const std::vector<CellBox> boxes = bt->object_count > 0 ? object_cell_boxes(t) : std::vector<CellBox>();
        for (int k = 0; k < bt->object_count; k++) {
            int i = object_add();
            // A full table ends only this type's objects. Later types still get ranges, which hold
            // no objects while the table stays full.
            if (i < 0) break;
            ObjectInstance *o = &object_table.objects[i];
            o->object_id = (int16_t)k;
            o->type_id = (int16_t)t;
            const CellBox box = box_of(bt, boxes, k);
            compute_bounds_within(t, i, box);
            // Here start_position equals the centre of mass, which build_shapes_within uses as the
            // shape origin.
            memcpy(o->start_position, o->position, sizeof o->position);
            memcpy(o->rotation, IDENTITY_ROTATION, sizeof o->rotation);
            o->fixed = 1;
            o->role = t == edit_level_id ? OBJECT_ROLE_LEVEL
                      : t == zoom_type   ? OBJECT_ROLE_OPENED_BLOCK
                                         : OBJECT_ROLE_OTHER;
            o->casts_shadow = 1;
            o->scale[0] = o->scale[1] = o->scale[2] = 1;
            o->contact_object = -1;
            o->contact_impulse = -1;
            range->object_count++;
            // The zoomed object's mesh is built after the loop, over its whole grid instead of its
            // box.
            if (editor_zoom.block && t == edit_level_id && k == zoom_group_object) continue;
            build_mesh(t, k, i, &box);
        }
    }
    // The selection stores a group (an object id). It is turned back into a table index only for
    // the level or for the opened block's type.
    int target = editor_selection.target_type;
    if (target >= 0 && (target == edit_level_id || target == zoom_type))
        editor_selection.object = (int16_t)object_of_instance(target, editor_selection.group);

    if (editor_zoom.block) {
        // The zoomed object is the one that owns region 0 of the zoomed cell. Without one, there
        // are no lid or inside copies.
        zoom_object = (int16_t)object_of_cell(edit_level_id, editor_zoom.cell, 0);
        if (zoom_object < 0) return;
        build_mesh(edit_level_id, zoom_group_object, zoom_object);
        zoom_lid_object = (int16_t)copy_object(zoom_object);
        if (zoom_lid_object >= 0) {
            ObjectInstance *lid = &object_table.objects[zoom_lid_object];
            float top[3], centre[3];
            // The lid's position comes from blockmesh_object_bounds, read right after the zoomed
            // object's mesh is built.
            blockmesh_object_bounds(top, centre);
            memcpy(lid->position, top, sizeof top);
            // This is a quaternion about x with half-angle a, so the lid turns by progress times
            // 180 degrees. Example: progress 0.5 gives a = pi/4 and q = (0.707, 0, 0, 0.707), a 90
            // degree turn.
            float a = editor_zoom.progress * 3.14159265f * 0.5f;
            lid->rotation[0] = sinf(a);
            lid->rotation[1] = 0;
            lid->rotation[2] = 0;
            lid->rotation[3] = cosf(a);
            build_mesh(edit_level_id, zoom_group_object, zoom_lid_object);
            // The offset is stored so object_sync_transforms can keep the lid at the same place
            // relative to the zoomed object.
            for (int a3 = 0; a3 < 3; a3++)
                zoom_lid_offset[a3] = object_table.objects[zoom_lid_object].position[a3] -
                                      object_table.objects[zoom_object].position[a3];
        }
        // Neither copy belongs to a type range, so object_of_instance never returns them.
        zoom_inside_object = (int16_t)copy_object(zoom_object);
        if (zoom_inside_object >= 0) build_mesh(edit_level_id, zoom_group_object, zoom_inside_object);
    }
}

// Creates a body for every record, adding only level objects to the world here, and gives each
// body its shapes. Masses are set in a second pass once all shapes exist; then the AABBs are
// updated and the start state is saved.
void object_start_physics() {
    int n = object_table.count;
    int boxes_type = -1;
    std::vector<CellBox> boxes;
    for (int i = 0; i < n; i++) {
        ObjectInstance *o = &object_table.objects[i];
        physics_create_body(i, o->position, o->rotation, o->fixed != 0, o->friction);
        if (o->role == OBJECT_ROLE_LEVEL) physics_add_to_world(i);
        // Boxes are recomputed only when the type changes. object_build_all keeps each type's
        // records adjacent, so a grid is walked once per run of its type.
        if (o->type_id != boxes_type) {
            boxes_type = o->type_id;
            boxes = object_cell_boxes(boxes_type);
        }
        build_shapes_within(o->type_id, i, box_of(&block_types[o->type_id], boxes, o->object_id));
    }
    for (int i = 0; i < n; i++) {
        ObjectInstance *o = &object_table.objects[i];
        // Fixed objects get no mass, and a movable object's mass is its volume.
        if (!o->fixed) physics_set_mass(i, o->volume);
        o->contact_impulse = -1;
    }
    physics_update_aabbs();
    for (int i = 0; i < n; i++) {
        ObjectInstance *o = &object_table.objects[i];
        // The start state is saved so object_stop_physics can restore position, fixed and role.
        // count_at_play_start marks where records added during play begin.
        memcpy(o->start_position, o->position, sizeof o->position);
        o->fixed_at_start = o->fixed;
        o->role_at_start = o->role;
    }
    object_table.count_at_play_start = n;
}

// Destroys every body and restores each record's saved start state with an identity rotation, then
// drops the records added during play.
void object_stop_physics() {
    for (int i = object_table.count - 1; i >= 0; i--) {
        ObjectInstance *o = &object_table.objects[i];
        physics_destroy_body(i);
        memcpy(o->position, o->start_position, sizeof o->position);
        memcpy(o->rotation, IDENTITY_ROTATION, sizeof o->rotation);
        o->fixed = o->fixed_at_start;
        o->role = o->role_at_start;
    }
    // The loop above reset the lid to identity; here it gets a fixed rotation about x instead.
    if (editor_zoom.block && zoom_lid_object >= 0 && zoom_lid_object < object_table.count) {
        float *q = object_table.objects[zoom_lid_object].rotation;
        q[0] = 1;
        q[1] = 0;
        q[2] = 0;
        q[3] = -4.371139e-8f;
    }
    // Records past the play-start count are dropped, while a count already below it is kept as it
    // is.
    if (object_table.count_at_play_start <= object_table.count)
        object_table.count = object_table.count_at_play_start;
}

// Copies every body's pose into its record, then moves the zoom copies with the zoomed object. The
// inside copy goes to that object's position and the lid to that position plus zoom_lid_offset,
// overriding the poses of their own bodies.
void object_sync_transforms() {
    for (int i = 0; i < object_table.count; i++) {
        ObjectInstance *o = &object_table.objects[i];
        physics_get_transform(i, o->position, o->rotation);
    }
    if (editor_zoom.block && zoom_object >= 0 && zoom_object < object_table.count) {
        const float *p = object_table.objects[zoom_object].position;
        if (zoom_inside_object >= 0 && zoom_inside_object < object_table.count)
            memcpy(object_table.objects[zoom_inside_object].position, p, 3 * sizeof(float));
        if (zoom_lid_object >= 0 && zoom_lid_object < object_table.count)
            for (int a = 0; a < 3; a++)
                object_table.objects[zoom_lid_object].position[a] = p[a] + zoom_lid_offset[a];
    }
}

// Makes a fixed object movable, with a mass taken from its volume. Objects that are already
// movable, or out of range, are left alone.
void object_apply_mass_change(int index) {
    if (index < 0 || index >= object_table.count) return;
    ObjectInstance *o = &object_table.objects[index];
    if (!o->fixed) return;
    physics_update_mass(index, o->volume);
    o->fixed = 0;
}
