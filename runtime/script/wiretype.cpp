/*
 * Gives each wire type its starting slot value and decides which terminal types may be wired
 * together: equal types, or a value type joined to the pointer type numbered just after it.
 */
#include "runtime/script/wiretype.h"

#include <cstring>

// Each value type and its pointer type share one name.
const char *const wire_type_names[WIRE_TYPE_COUNT] = {
    "NONE",   "Execute", "Number",     "Number",     "Vector", "Vector",     "Rotation", "Rotation",
    "Truth",  "Truth",   "Object",     "Object",     "Constraint", "Constraint", "String",
};

void wiretype_default_value(int type, ScriptValue *slot) {
    switch (type) {
    case WIRE_TYPE_EXECUTE:
    case WIRE_TYPE_TRUTH:
        slot->truth = 0;
        break;
    case WIRE_TYPE_NUMBER:
    case WIRE_TYPE_VECTOR:
        memset(slot, 0, sizeof *slot);
        break;
    case WIRE_TYPE_ROTATION:
        slot->rotation[0] = slot->rotation[1] = slot->rotation[2] = 0;
        slot->rotation[3] = 1;
        break;
    case WIRE_TYPE_OBJECT:
    case WIRE_TYPE_CONSTRAINT:
        slot->object = -1;
        break;
    case WIRE_TYPE_STRING:
        memset(slot->text, 0, sizeof slot->text);
        strcpy(slot->text, "None");
        break;
    default:
        // Types not named above (pointer types and NONE) reach here; only pointer types get a
        // variable of -1 and element 0.
        if (wiretype_is_pointer(type)) {
            slot->variable = -1;
            slot->element = 0;
        }
        break;
    }
}

bool wiretype_compatible(int a, int b, int second_is_output) {
    if (a == b) return true;
    // With the second as output, it must be the pointer: a = NUMBER (2), b = NUMBER_PTR (3)
    // matches; swapped, it does not.
    if (second_is_output) return wiretype_is_pointer(b) && b == a + 1;
    return wiretype_is_pointer(a) && a == b + 1;
}
