#include "world/object.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "menus/session.h"
#include "runtime/physics/physics.h"
#include "runtime/script/script.h"
#include "world/editor/editor.h"

ObjectTable object_table;
ObjectTypeRange object_type_ranges[OBJECT_TYPE_RANGE_CAPACITY];
int object_type_range_count;
int16_t zoom_object = -1, zoom_lid_object = -1, zoom_inside_object = -1;
float zoom_lid_offset[3];

void object_table_init() {
    object_table.count = 0;
    object_table.count_at_play_start = 0;
    object_table.capacity = OBJECT_TABLE_INITIAL_CAPACITY;
    object_table.objects =
        (ObjectInstance *)calloc(OBJECT_TABLE_INITIAL_CAPACITY, sizeof(ObjectInstance));
    object_table.meshes = (Mesh *)calloc(OBJECT_TABLE_INITIAL_CAPACITY, sizeof(Mesh));
    object_type_range_count = 0;
    zoom_object = zoom_lid_object = zoom_inside_object = -1;
}

void object_table_free() {
    free(object_table.objects);
    free(object_table.meshes);
    object_table.objects = nullptr;
    object_table.meshes = nullptr;
    object_table.count = object_table.capacity = 0;
}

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
        memset(&meshes[i], 0, sizeof meshes[i]);
    }
    object_table.capacity = capacity;
    if (playing) physics_grow_body_arrays();
    return 1;
}

int object_add() {
    if (object_table.count >= OBJECT_TABLE_LIMIT) return -1;
    if (object_table.count >= object_table.capacity && !grow_table()) return -1;
    int index = object_table.count++;
    object_table.objects[index].mesh_slot = (int16_t)index;
    return index;
}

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

void object_remove(int index) {
    if (index < 0 || index >= object_table.count) return;
    script_forget_object(index);
    object_swap(index, object_table.count - 1);
    object_table.count--;
}

int object_of_instance(int type, int object_id) {
    if (object_id < 0) return -1;
    for (int i = 0; i < object_type_range_count; i++) {
        const ObjectTypeRange *r = &object_type_ranges[i];
        if (r->type_id == type && object_id < r->object_count) return r->first_object + object_id;
    }
    return -1;
}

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

void object_apply_mass_change(int index) {
    if (index < 0 || index >= object_table.count) return;
    ObjectInstance *o = &object_table.objects[index];
    if (!o->fixed) return;
    physics_update_mass(index, o->volume);
    o->fixed = 0;
}
