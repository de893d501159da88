// Script variables: typed lists scoped by environment key, the saved '!' variables kept in the
// progress database, and the object and joint reference fix-ups.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <cjson/cJSON.h>

#include "engine/msgbox.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "world/db.h"
#include "world/library.h"

// Dense table: entries 0 to script_variable_count - 1 are in use, and each owns its malloc'd list
// until script_clear_variables frees it.
ScriptVariable script_variables[SCRIPT_VARIABLE_CAPACITY];
int script_variable_count;

// Writes count default elements of the type's element size: an identity rotation (0,0,0,1), -1 for
// object and constraint references so an unset one reads as none, and zero bytes for every other
// type.
static void fill_default(int type, uint8_t *element, int count) {
    int size = script_element_size(type);
    for (int i = 0; i < count; i++, element += size) {
        switch (type) {
        case WIRE_TYPE_ROTATION: {
            static const float identity[4] = {0, 0, 0, 1};
            memcpy(element, identity, 16);
            break;
        }
        case WIRE_TYPE_OBJECT:
        case WIRE_TYPE_CONSTRAINT: {
            int16_t none = -1;
            memcpy(element, &none, 2);
            break;
        }
        default: memset(element, 0, size); break;
        }
    }
}

// Finds a variable by type, environment key and name, or creates it; the same name under another
// type or key is a different variable. Names compare up to sizeof name - 1 characters, the same
// bound strncpy uses below, so a long name matches its stored, cut copy. Returns the index, or -1
// after script_error.
int script_find_variable(const ScriptEnvKey &key, const char *name, int type) {
    for (int i = 0; i < script_variable_count; i++) {
        ScriptVariable *v = &script_variables[i];
        if (v->type == type && script_env_key_equal(v->key, key) &&
            !strncmp(v->name, name, sizeof v->name - 1))
            return i;
    }
    int size = script_element_size(type);
    // A size of 0 means the type has no storage, which is reported as a semantic error rather than
    // as a full table.
    if (script_variable_count >= SCRIPT_VARIABLE_CAPACITY || size == 0) {
        script_error(size ? "Too many scripts!" : "Semantic error!");
        return -1;
    }
    void *list = malloc(size);
    if (!list) {
        script_error("List too big!");
        return -1;
    }
    ScriptVariable *v = &script_variables[script_variable_count];
    memset(v, 0, sizeof *v);
    strncpy(v->name, name, sizeof v->name - 1);
    v->list = list;
    v->type = type;
    // A new variable starts as a one-element list holding the default, so element 0 can always be
    // read.
    v->capacity = 1;
    v->length = 1;
    v->key = key;
    fill_default(type, (uint8_t *)list, 1);
    return script_variable_count++;
}

// Makes element a valid index and grows length to element + 1; returns 1 on success, 0 after
// script_error. Capacity grows to the next power of two that holds element: element 5 needs 6
// slots and gets 8, so repeated appends realloc only a logarithmic number of times.
int script_list_reserve(int variable, int element) {
    if (variable < 0 || variable >= script_variable_count || element < 0) return 0;
    ScriptVariable *v = &script_variables[variable];
    if (element < v->capacity) {
        if (element + 1 > v->length) v->length = element + 1;
        return 1;
    }
    // Counted in 64 bits so that an element near INT32_MAX cannot overflow the doubling before the
    // limit check rejects it.
    int64_t capacity = 1;
    while (capacity < (int64_t)element + 1) capacity <<= 1;
    if (capacity > SCRIPT_LIST_LIMIT) {
        script_error("List too big!");
        return 0;
    }
    int size = script_element_size(v->type);
    if (!size) {
        script_error("Semantic error!");
        return 0;
    }
    void *list = realloc(v->list, (size_t)capacity * size);
    if (!list) {
        script_error("List too big!");
        return 0;
    }
    // Only the new slots, from the old capacity up, are filled, so slots past length but below
    // capacity always hold defaults.
    fill_default(v->type, (uint8_t *)list + (size_t)v->capacity * size, (int)capacity - v->capacity);
    v->list = list;
    v->capacity = (int32_t)capacity;
    if (element + 1 > v->length) v->length = element + 1;
    return 1;
}

// Bounds by capacity, not length: an index past length but inside capacity reads its default
// instead of failing.
static bool number_element_ok(int variable, int element) {
    return variable >= 0 && variable < script_variable_count && element >= 0 &&
           element < script_variables[variable].capacity &&
           script_variables[variable].type == WIRE_TYPE_NUMBER;
}

float script_get_number(int variable, int element) {
    // Reads never grow the list; a bad variable, a wrong type or an index past capacity gives 0.
    if (!number_element_ok(variable, element)) return 0;
    return ((float *)script_variables[variable].list)[element];
}

void script_set_number(int variable, int element, float value) {
    if (variable < 0 || variable >= script_variable_count || element < 0 ||
        script_variables[variable].type != WIRE_TYPE_NUMBER)
        return;
    // Writing past the end grows the list first; if growth fails, the value is dropped.
    if (!script_list_reserve(variable, element)) return;
    ((float *)script_variables[variable].list)[element] = value;
}

// Element 0 as a Number: the x of a Vector or Rotation, the truth as 0 or 1, an object number.
static double saved_value(const ScriptVariable *v) {
    const uint8_t *e = (const uint8_t *)v->list;
    switch (v->type) {
    case WIRE_TYPE_NUMBER:
    case WIRE_TYPE_VECTOR:
    case WIRE_TYPE_ROTATION: {
        float f;
        memcpy(&f, e, 4);
        return f;
    }
    case WIRE_TYPE_TRUTH: return e[0] ? 1 : 0;
    case WIRE_TYPE_OBJECT:
    case WIRE_TYPE_CONSTRAINT: {
        int16_t n;
        memcpy(&n, e, 2);
        return n;
    }
    default: return 0;
    }
}

// Inverse of saved_value for element 0 only. A reference outside -1..32767 becomes -1 (none), and
// a truth is set for any nonzero value.
static void load_value(ScriptVariable *v, double value) {
    uint8_t *e = (uint8_t *)v->list;
    switch (v->type) {
    case WIRE_TYPE_NUMBER:
    case WIRE_TYPE_VECTOR:
    case WIRE_TYPE_ROTATION: {
        float f = (float)value;
        memcpy(e, &f, 4);
        break;
    }
    case WIRE_TYPE_TRUTH: e[0] = value != 0; break;
    case WIRE_TYPE_OBJECT:
    case WIRE_TYPE_CONSTRAINT: {
        int16_t n = value >= -1 && value <= 32767 ? (int16_t)value : -1;
        memcpy(e, &n, 2);
        break;
    }
    default: break;
    }
}

// Writes element 0 of every '!' variable under the game's "v" node. A zero or non-finite value
// removes the key instead; load reads an absent key as the default, so zeros cost no storage. The
// game node is requested with 1 only once a nonzero value must be written, and an emptied "v" node
// is removed.
void script_save_saved_variables() {
    cJSON *game = session_game_node(0);
    cJSON *saved = game ? db_get_child(game, "v") : nullptr;
    int count = 0;
    for (int i = 0; i < script_variable_count; i++) {
        ScriptVariable *v = &script_variables[i];
        if (v->name[0] != '!' || !v->list) continue;
        // Only '!' variables are counted; past SCRIPT_SAVED_LIMIT the rest are not written at all.
        if (++count > SCRIPT_SAVED_LIMIT) {
            msgbox_show(1, "Too many saved variables!");
            break;
        }
        double value = saved_value(v);
        if (value == 0 || !std::isfinite(value)) {
            if (saved) db_delete_child(saved, v->name);
            continue;
        }
        if (!game) game = session_game_node(1);
        if (!game) continue;
        if (!saved) saved = db_get_or_add_object(game, "v");
        db_set_number(saved, v->name, value);
    }
    if (game && saved && db_node_is_empty(saved)) db_delete_child(game, "v");
    if (game) db_mark_dirty(0);
}

// The database is looked up lazily, at the first '!' variable. A missing "v" node ends the whole
// load and leaves every variable at its default.
void script_load_saved_variables() {
    cJSON *saved = nullptr;
    bool looked_up = false;
    for (int i = 0; i < script_variable_count; i++) {
        ScriptVariable *v = &script_variables[i];
        if (v->name[0] != '!' || !v->list) continue;
        if (!looked_up) {
            looked_up = true;
            cJSON *game = session_game_node(0);
            saved = game ? db_get_child(game, "v") : nullptr;
        }
        if (!saved) return;
        // NAN as the fallback marks a missing key, because 0 is never stored.
        double value = db_get_number(saved, v->name, NAN);
        if (!std::isnan(value)) load_value(v, value);
    }
}

// Frees every list; afterwards script_find_variable recreates variables with default values.
void script_clear_variables() {
    for (int i = 0; i < script_variable_count; i++) {
        free(script_variables[i].list);
        script_variables[i].list = nullptr;
    }
    script_variable_count = 0;
}

// Calls fix(number) on every stored reference of the given value type.
template <typename Fix> static void fix_references(int type, Fix fix) {
    // The whole capacity is walked, so default slots past length are visited too.
    for (int i = 0; i < script_variable_count; i++) {
        ScriptVariable *v = &script_variables[i];
        if (v->type != type || !v->list) continue;
        int16_t *e = (int16_t *)v->list;
        for (int k = 0; k < v->capacity; k++) fix(&e[k]);
    }
    // Instance outputs are fixed through the slot they point to, only on terminals of this type
    // that have outputs; the shared scratch slot is skipped.
    for (int i = 0; i < script_instance_count; i++) {
        ScriptInstance *inst = &script_instances[i];
        for (int k = 0; k < SCRIPT_TERMINALS; k++) {
            if (inst->term_type[k] != type || !inst->out_count[k]) continue;
            ScriptValue *target = inst->slots[k].ref;
            if (target && target != &script_scratch_slot) fix(&target->object);
        }
    }
    for (int e = 0; e < script_environment_count; e++) {
        ScriptEnvironment *env = &script_environments[e];
        for (int k = 0; k < env->value_count; k++)
            if (env->value_types[k] == type) fix(&env->values[k].object);
    }
}

void script_forget_object(int object) {
    fix_references(WIRE_TYPE_OBJECT, [object](int16_t *n) {
        if (*n == object) *n = -1;
    });
}

void script_swap_objects(int a, int b) {
    // The else keeps a value that was just swapped from being swapped straight back: with a = 2
    // and b = 5, a stored 2 becomes 5 and a stored 5 becomes 2.
    fix_references(WIRE_TYPE_OBJECT, [a, b](int16_t *n) {
        if (*n == a) *n = (int16_t)b;
        else if (*n == b) *n = (int16_t)a;
    });
}

void script_forget_constraint(int joint) {
    fix_references(WIRE_TYPE_CONSTRAINT, [joint](int16_t *n) {
        if (*n == joint) *n = -1;
    });
}

void script_swap_constraints(int a, int b) {
    fix_references(WIRE_TYPE_CONSTRAINT, [a, b](int16_t *n) {
        if (*n == a) *n = (int16_t)b;
        else if (*n == b) *n = (int16_t)a;
    });
}
