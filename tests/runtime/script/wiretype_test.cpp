/*
 * Tests the wire type helpers: which type pairs may be joined depending on whether the second end
 * is an output, which types count as pointers, two type names, and the default value each type
 * writes. Each test calls the functions directly on fixed inputs and needs no setup.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/script/wiretype.h"

TEST(WireType, CompatibilityFollowsPointerDirection) {
    struct Case {
        int a, b, second_is_output;
        bool ok;
    } cases[] = {
        {2, 2, 1, true},   {2, 3, 1, true},   {3, 2, 1, false}, {3, 2, 0, true},  {13, 12, 0, true},
        {14, 15, 1, false}, {1, 2, 0, false}, {1, 2, 1, false}, {2, 1, 1, false}, {4, 5, 1, true},
        {5, 4, 1, false},  {0, 1, 1, false},  {14, 14, 0, true}, {15, 14, 0, false}, {12, 13, 1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wiretype_compatible(c.a, c.b, c.second_is_output), c.ok) << c.a << " " << c.b << " " << c.second_is_output;
}

TEST(WireType, PointerMask) {
    // Only the odd types from 3 to 13 are pointers, so 14, 15 and -1 must all report false.
    for (int t = 0; t < 16; t++) EXPECT_EQ(wiretype_is_pointer(t), t >= 3 && t <= 13 && t % 2 == 1) << t;
    EXPECT_FALSE(wiretype_is_pointer(-1));
    EXPECT_STREQ(wire_type_names[3], "Number");
    EXPECT_STREQ(wire_type_names[12], "Constraint");
}

TEST(WireType, Defaults) {
    ScriptValue v;
    // Filling with 0x5A lets the byte comparisons show that types 0 and 15 write nothing at all.
    memset(&v, 0x5A, sizeof v);
    ScriptValue before = v;
    wiretype_default_value(0, &v);
    EXPECT_EQ(memcmp(&v, &before, sizeof v), 0);
    wiretype_default_value(15, &v);
    EXPECT_EQ(memcmp(&v, &before, sizeof v), 0);

    wiretype_default_value(WIRE_TYPE_NUMBER_PTR + 4, &v);  // Rotation pointer
    EXPECT_EQ(v.variable, -1);
    EXPECT_EQ(v.element, 0);
    wiretype_default_value(WIRE_TYPE_STRING, &v);
    EXPECT_STREQ(v.text, "None");
    wiretype_default_value(WIRE_TYPE_ROTATION, &v);
    EXPECT_FLOAT_EQ(v.rotation[3], 1);
    EXPECT_FLOAT_EQ(v.rotation[0], 0);
    wiretype_default_value(WIRE_TYPE_VECTOR, &v);
    for (int i = 0; i < 16; i++) EXPECT_EQ(v.bytes[i], 0);
    wiretype_default_value(WIRE_TYPE_OBJECT, &v);
    EXPECT_EQ(v.object, -1);
    wiretype_default_value(WIRE_TYPE_CONSTRAINT, &v);
    EXPECT_EQ(v.object, -1);
    // The 9 ensures that a zero afterwards can only come from the Truth default.
    v.truth = 9;
    wiretype_default_value(WIRE_TYPE_TRUTH, &v);
    EXPECT_EQ(v.truth, 0);
}
