// Wire types and the 16-byte value that every script terminal holds.
#pragma once
#include <cstdint>

enum WireType {
    WIRE_TYPE_NONE = 0,
    WIRE_TYPE_EXECUTE = 1,
    WIRE_TYPE_NUMBER = 2,
    WIRE_TYPE_NUMBER_PTR = 3,
    WIRE_TYPE_VECTOR = 4,
    WIRE_TYPE_VECTOR_PTR = 5,
    WIRE_TYPE_ROTATION = 6,
    WIRE_TYPE_ROTATION_PTR = 7,
    WIRE_TYPE_TRUTH = 8,
    WIRE_TYPE_TRUTH_PTR = 9,
    WIRE_TYPE_OBJECT = 10,
    WIRE_TYPE_OBJECT_PTR = 11,
    WIRE_TYPE_CONSTRAINT = 12,
    WIRE_TYPE_CONSTRAINT_PTR = 13,
    WIRE_TYPE_STRING = 14,
    WIRE_TYPE_COUNT = 15,
};

// Bits 3, 5, ..., 13: the pointer types.
enum { WIRE_TYPE_POINTER_MASK = 0x2AA8 };

union ScriptValue {
    uint8_t truth;
    float number;
    float vector[3];
    float rotation[4];
    int16_t object;
    struct {
        int16_t variable;
        int32_t element;
    };
    char text[16];
    // An output terminal's slot: the one input slot it feeds.
    ScriptValue *ref;
    uint8_t bytes[16];
};
static_assert(sizeof(ScriptValue) == 16, "script values are 16 bytes");

extern const char *const wire_type_names[WIRE_TYPE_COUNT];

inline bool wiretype_is_pointer(int type) {
    return type >= 0 && type <= 13 && ((WIRE_TYPE_POINTER_MASK >> type) & 1);
}

void wiretype_default_value(int type, ScriptValue *slot);
bool wiretype_compatible(int a, int b, int second_is_output);
