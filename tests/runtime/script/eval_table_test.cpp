// The data evaluator's families, a table each: the values a block's inputs hold (each input wired
// to a constant of its type unless the case leaves it unwired), and what each output must give.
#include "blocks_fixture.h"

#include "engine/render/lines.h"
#include "engine/render/shading.h"

static ScriptValue N(float f) {
    ScriptValue v = {};
    v.number = f;
    return v;
}
static ScriptValue V(float x, float y, float z) {
    ScriptValue v = {};
    v.vector[0] = x, v.vector[1] = y, v.vector[2] = z;
    return v;
}
static ScriptValue Q(float x, float y, float z, float w) {
    ScriptValue v = {};
    v.rotation[0] = x, v.rotation[1] = y, v.rotation[2] = z, v.rotation[3] = w;
    return v;
}
static ScriptValue T(bool b) {
    ScriptValue v = {};
    v.truth = b;
    return v;
}
static ScriptValue O(int o) {
    ScriptValue v = {};
    v.object = (int16_t)o;
    return v;
}

static const float H = 0.70710678f;  // sin and cos of 45 degrees
static const ScriptValue ID = Q(0, 0, 0, 1), ZQ90 = Q(0, 0, H, H), XQ90 = Q(H, 0, 0, H), YQ90 = Q(0, H, 0, H);

// Whether a value of a wire type reads as expected: floats within 1e-4, a NaN where one is expected,
// infinities exactly.
static bool same_float(float got, float want) {
    if (std::isnan(want)) return std::isnan(got);
    if (std::isinf(want)) return got == want;
    return std::fabs(got - want) < 1e-4f;
}
static std::string show(int type, const ScriptValue &v) {
    char text[96];
    switch (type) {
    case WIRE_TYPE_NUMBER: snprintf(text, sizeof text, "%g", v.number); break;
    case WIRE_TYPE_VECTOR: snprintf(text, sizeof text, "(%g, %g, %g)", v.vector[0], v.vector[1], v.vector[2]); break;
    case WIRE_TYPE_ROTATION:
        snprintf(text, sizeof text, "(%g, %g, %g, %g)", v.rotation[0], v.rotation[1], v.rotation[2], v.rotation[3]);
        break;
    case WIRE_TYPE_TRUTH: snprintf(text, sizeof text, "%s", v.truth ? "true" : "false"); break;
    default: snprintf(text, sizeof text, "object %d", v.object); break;
    }
    return text;
}
static bool same(int type, const ScriptValue &got, const ScriptValue &want) {
    int floats = type == WIRE_TYPE_NUMBER ? 1 : type == WIRE_TYPE_VECTOR ? 3 : type == WIRE_TYPE_ROTATION ? 4 : 0;
    for (int i = 0; i < floats; i++)
        if (!same_float(got.rotation[i], want.rotation[i])) return false;
    if (type == WIRE_TYPE_TRUTH) return (got.truth != 0) == (want.truth != 0);
    if (type == WIRE_TYPE_OBJECT) return got.object == want.object;
    return true;
}

struct EvalCase {
    std::vector<ScriptValue> in;    // the inputs, in terminal order (unwired ones included)
    std::vector<ScriptValue> want;  // the outputs, in terminal order
};

class EvalTable : public BlocksTest {
protected:
    int block = -1, op = -1;
    std::vector<int> inputs, outputs, readers;  // terminals; the Set Variable reading each output

    static int constant_of(int type) {
        switch (type) {
        case WIRE_TYPE_NUMBER: return SB_NUMBER_F;
        case WIRE_TYPE_VECTOR: return SB_VECTOR_V;
        case WIRE_TYPE_ROTATION: return SB_QUATERNION_Q;
        case WIRE_TYPE_TRUTH: return SB_TRUE_T;
        default: return -1;
        }
    }
    static int setter_of(int type) {
        switch (type) {
        case WIRE_TYPE_NUMBER: return SB_EF_SET_VAR_E;
        case WIRE_TYPE_VECTOR: return SB_EV_SET_VAR_E;
        case WIRE_TYPE_ROTATION: return SB_EQ_SET_VAR_E;
        case WIRE_TYPE_TRUTH: return SB_ET_SET_VAR_E;
        default: return SB_EO_SET_VAR_E;
        }
    }
    int type_of(int terminal) const { return catalog_terminals.wire_type[block][terminal]; }

    // Places the block with a constant wired into each input but those named, an Object input fed
    // by the Object variable "o", and a Set Variable on each output; then starts play.
    void probe(int id, std::initializer_list<int> unwired = {}) {
        block = id;
        inputs.clear(), outputs.clear(), readers.clear();
        Pos b = put(block);
        std::vector<Pos> sets;
        for (int k = 0; k < catalog_terminals.count[block]; k++) {
            int type = type_of(k);
            if (catalog_terminals.direction[block][k] == 1) {
                inputs.push_back(k);
                if (std::find(unwired.begin(), unwired.end(), k) != unwired.end()) continue;
                if (type == WIRE_TYPE_OBJECT) wire(named(SB_VAR_Op, "o"), 0, b, k);
                else wire(put(constant_of(type)), 0, b, k);
            } else {
                outputs.push_back(k);
                char name[8];
                snprintf(name, sizeof name, "r%d", k);
                Pos s = named(setter_of(type), name);
                wire(b, k, s, 1);
                sets.push_back(s);
            }
        }
        play();
        op = instance_of(b);
        ASSERT_GE(op, 0);
        for (const Pos &s : sets) readers.push_back(instance_of(s));
    }

    const ScriptValue &result(int output) const { return script_instances[readers[output]].slots[1]; }

    // Gives the inputs, runs the scripts once and compares every output.
    void expect(const EvalCase &c, const char *what) {
        ASSERT_EQ(c.in.size(), inputs.size()) << what;
        for (size_t i = 0; i < inputs.size(); i++) script_instances[op].slots[inputs[i]] = c.in[i];
        script_run(0);
        EXPECT_FALSE(script_halted.load()) << what;
        for (size_t k = 0; k < c.want.size() && k < outputs.size(); k++) {
            int type = type_of(outputs[k]);
            EXPECT_TRUE(same(type, result(k), c.want[k]))
                << what << ", output " << outputs[k] << ": " << show(type, result(k)) << ", not " << show(type, c.want[k]);
        }
    }
    void table(int id, const std::vector<EvalCase> &cases) {
        probe(id);
        for (size_t i = 0; i < cases.size(); i++) expect(cases[i], (std::to_string(id) + " case " + std::to_string(i)).c_str());
    }
};

TEST_F(EvalTable, RotatingVectorsAndComposingRotations) {
    // Vec rotated by Rot: right-handed turns about the axis.
    table(SB_VQ_MUL_V, {
        {{V(1, 0, 0), ZQ90}, {V(0, 1, 0)}},
        {{V(0, 1, 0), ZQ90}, {V(-1, 0, 0)}},
        {{V(0, 0, 1), XQ90}, {V(0, -1, 0)}},
        {{V(1, 2, 3), Q(0.5f, 0.5f, 0.5f, 0.5f)}, {V(3, 1, 2)}},  // a third of a turn about (1, 1, 1)
        {{V(2, 0, 0), ZQ90}, {V(0, 2, 0)}},
        {{V(1, 0, 0), Q(0, 1, 0, 0)}, {V(-1, 0, 0)}},
        {{V(1, 2, 3), ID}, {V(1, 2, 3)}},
    });
    TearDown(), SetUp();
    // The Hamilton product, in its order: Rot1 after Rot2.
    table(SB_QQ_MUL_Q, {
        {{ZQ90, ZQ90}, {Q(0, 0, 1, 0)}},
        {{XQ90, YQ90}, {Q(0.5f, 0.5f, 0.5f, 0.5f)}},
        {{YQ90, XQ90}, {Q(0.5f, 0.5f, -0.5f, 0.5f)}},
        {{ID, Q(0.1f, 0.2f, 0.3f, 0.9f)}, {Q(0.1f, 0.2f, 0.3f, 0.9f)}},
    });
}

TEST_F(EvalTable, RoundingAndCosine) {
    table(SB_F_FLOOR_F, {{{N(2.5f)}, {N(2)}}, {{N(-2.5f)}, {N(-3)}}, {{N(3)}, {N(3)}}, {{N(-0.2f)}, {N(-1)}}});
    TearDown(), SetUp();
    table(SB_F_CEIL_F, {{{N(2.1f)}, {N(3)}}, {{N(-2.9f)}, {N(-2)}}, {{N(3)}, {N(3)}}, {{N(-0.2f)}, {N(0)}}});
    TearDown(), SetUp();
    // Degrees.
    table(SB_F_COS_F, {{{N(0)}, {N(1)}}, {{N(60)}, {N(0.5f)}}, {{N(90)}, {N(0)}}, {{N(180)}, {N(-1)}}, {{N(-60)}, {N(0.5f)}}, {{N(360)}, {N(1)}}});
}

TEST_F(EvalTable, EqualityAndNot) {
    // Vectors are equal when the points are closer than 0.001, not when each axis is.
    table(SB_VV_EQL_T, {
        {{V(1, 2, 3), V(1, 2, 3)}, {T(true)}},
        {{V(1, 2, 3), V(1, 2, 3.0009f)}, {T(true)}},
        {{V(1, 2, 3), V(1, 2, 3.0011f)}, {T(false)}},
        {{V(0, 0, 0), V(0.0006f, 0.0006f, 0.0006f)}, {T(false)}},
        {{V(0, 0, 0), V(0.0005f, 0.0005f, 0.0005f)}, {T(true)}},
    });
    TearDown(), SetUp();
    table(SB_TT_EQL_T, {{{T(true), T(true)}, {T(true)}}, {{T(false), T(false)}, {T(true)}},
                        {{T(true), T(false)}, {T(false)}}, {{T(false), T(true)}, {T(false)}}});
    TearDown(), SetUp();
    table(SB_T_NOT_T, {{{T(false)}, {T(true)}}, {{T(true)}, {T(false)}}});
}

TEST_F(EvalTable, DotCrossAndNormalise) {
    table(SB_VV_DOT_F, {{{V(1, 2, 3), V(4, -5, 6)}, {N(12)}}, {{V(1, 0, 0), V(0, 1, 0)}, {N(0)}}, {{V(2, 2, 2), V(-1, -1, -1)}, {N(-6)}}});
    TearDown(), SetUp();
    table(SB_VV_CROSS_V, {
        {{V(1, 0, 0), V(0, 1, 0)}, {V(0, 0, 1)}},
        {{V(0, 1, 0), V(1, 0, 0)}, {V(0, 0, -1)}},
        {{V(1, 2, 3), V(4, 5, 6)}, {V(-3, 6, -3)}},
        {{V(1, 2, 3), V(2, 4, 6)}, {V(0, 0, 0)}},  // parallel
    });
    TearDown(), SetUp();
    table(SB_V_NORMALIZE_V, {{{V(3, 0, 4)}, {V(0.6f, 0, 0.8f)}}, {{V(0, -5, 0)}, {V(0, -1, 0)}}, {{V(0, 0, 0)}, {V(0, 0, 0)}}});
}

TEST_F(EvalTable, LineAgainstPlane) {
    table(SB_VVVV_LINE_VS_PLANE_V, {
        // Line From, Line To, Plane Point, Plane Normal.
        {{V(0, 5, 0), V(0, 4, 0), V(0, 1, 0), V(0, 1, 0)}, {V(0, 1, 0)}},
        {{V(1, 2, 3), V(2, 2, 3), V(5, 0, 0), V(1, 0, 0)}, {V(5, 2, 3)}},
        // The line is not a segment: the plane behind From is met too.
        {{V(0, 5, 0), V(0, 6, 0), V(0, 1, 0), V(0, 2, 0)}, {V(0, 1, 0)}},
        // Parallel to the plane: no guard, the infinities and NaNs flow on.
        {{V(0, 5, 0), V(1, 5, 0), V(0, 1, 0), V(0, 1, 0)}, {V(-INFINITY, NAN, NAN)}},
        // Lying in it: 0 / 0.
        {{V(0, 1, 0), V(1, 1, 0), V(0, 1, 0), V(0, 1, 0)}, {V(NAN, NAN, NAN)}},
    });
}

TEST_F(EvalTable, AxisAngleInverseAndLerp) {
    table(SB_VF_AXIS_ANG_Q, {
        {{V(0, 0, 1), N(90)}, {ZQ90}},
        {{V(0, 1, 0), N(-90)}, {Q(0, -H, 0, H)}},
        {{V(0, 1, 0), N(180)}, {Q(0, 1, 0, 0)}},
        {{V(1, 0, 0), N(0)}, {ID}},
        // The axis is not normalised first: only the whole quaternion is.
        {{V(0, 0, 2), N(90)}, {Q(0, 0, 0.89442719f, 0.44721360f)}},
        {{V(0, 0, 0), N(90)}, {ID}},
    });
    TearDown(), SetUp();
    table(SB_Q_INV_Q, {
        {{ZQ90}, {Q(0, 0, -H, H)}},
        {{Q(0.5f, 0.5f, 0.5f, 0.5f)}, {Q(-0.5f, -0.5f, -0.5f, 0.5f)}},
        {{Q(0, 0, 2, 0)}, {Q(0, 0, -0.5f, 0)}},  // divided by the squared length
        {{Q(1, 2, 3, 4)}, {Q(-1 / 30.0f, -2 / 30.0f, -3 / 30.0f, 4 / 30.0f)}},
        {{Q(0, 0, 0, 0)}, {Q(NAN, NAN, NAN, NAN)}},  // no guard
    });
    TearDown(), SetUp();
    const ScriptValue half = Q(0, 0, 0.38268343f, 0.92387953f);  // 45 degrees about z
    table(SB_QQF_LERP_Q, {
        {{ID, ZQ90, N(0.5f)}, {half}},
        {{ID, Q(0, 0, -H, -H), N(0.5f)}, {half}},  // the same turn written negated: the short way
        {{ID, ZQ90, N(0)}, {ID}},
        {{ID, ZQ90, N(1)}, {ZQ90}},
        {{ID, Q(0, 0, -H, -H), N(1)}, {ZQ90}},
    });
}

// A rotation's inverse times the rotation, either way round, is no rotation.
TEST_F(EvalTable, AnInverseTimesItsRotationIsTheIdentity) {
    auto q = put(SB_QUATERNION_Q), inv = put(SB_Q_INV_Q), left = put(SB_QQ_MUL_Q), right = put(SB_QQ_MUL_Q);
    auto a = named(SB_EQ_SET_VAR_E, "a"), b = named(SB_EQ_SET_VAR_E, "b");
    float angles[3] = {30, 40, 50};
    fixture_setting(level, q.x, 0, q.z, 0, SETTING_VEC3, angles, 12);
    wire(q, 0, inv, 0);
    wire(inv, 1, left, 0);
    wire(q, 0, left, 1);
    wire(q, 0, right, 0);
    wire(inv, 1, right, 1);
    wire(left, 2, a, 1);
    wire(right, 2, b, 1);
    play();
    script_run(0);
    for (Pos p : {a, b}) {
        const float *r = script_instances[instance_of(p)].slots[1].rotation;
        EXPECT_TRUE(same(WIRE_TYPE_ROTATION, script_instances[instance_of(p)].slots[1], ID))
            << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    }
}

TEST_F(EvalTable, LookRotation) {
    // Up wired: z along Direction, y as near Up as it can be; each branch of the conversion.
    table(SB_VV_LOOK_ROT_Q, {
        {{V(0, 0, 1), V(0, 1, 0)}, {ID}},
        {{V(0, 0, 5), V(0, 1, 0)}, {ID}},
        {{V(1, 0, 0), V(0, 1, 0)}, {YQ90}},
        {{V(0, 0, 1), V(1, 0, 0)}, {Q(0, 0, -H, H)}},
        {{V(0, 0, -1), V(0, 1, 0)}, {Q(0, 1, 0, 0)}},
        {{V(0, 0, -1), V(0, -1, 0)}, {Q(1, 0, 0, 0)}},
        {{V(0, 0, 1), V(0, -1, 0)}, {Q(0, 0, 1, 0)}},
        {{V(0, 0, 0), V(1, 0, 0)}, {ID}},
    });
    TearDown(), SetUp();
    // Up unwired reads (0, 1, 0).
    probe(SB_VV_LOOK_ROT_Q, {1});
    expect({{V(1, 0, 0), V(0, 0, 0)}, {YQ90}}, "(1, 0, 0) without Up");
    expect({{V(0, 0, 0), V(0, 0, 0)}, {ID}}, "no direction");
}

// A probe's level holds its scripts in the first rows from the corner and a solid block at cell
// (30, 2, 20).
TEST_F(EvalTable, SizeOfTheLevelAndOfAnObject) {
    solid(30, 20);
    tick_count++;  // the level's bounds are measured at most once a tick
    probe(SB_O_GET_SIZE_VV);
    int o = object_at(30, 20);
    ASSERT_GE(o, 0);
    set_object_var("o", o);
    // An object's box about its centre.
    expect({{O(o)}, {V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)}}, "the solid");
    // No object: the level's occupied cells, the largest corner exclusive.
    set_object_var("o", -1);
    expect({{O(-1)}, {V(0, 0, 0), V(31, 3, 21)}}, "an invalid object");
    set_object_var("o", object_table.count);
    expect({{O(object_table.count)}, {V(0, 0, 0), V(31, 3, 21)}}, "an object beyond the table");
    TearDown(), SetUp();
    solid(30, 20);
    tick_count++;
    probe(SB_O_GET_SIZE_VV, {0});
    expect({{O(0)}, {V(0, 0, 0), V(31, 3, 21)}}, "Object unwired");
}

TEST_F(EvalTable, Raycast) {
    solid(30, 20);
    probe(SB_VV_RAYCAST_TVO);
    int o = object_at(30, 20);
    ASSERT_GE(o, 0);
    uint8_t saved_hidden = wiring_hidden;
    wiring_hidden = 0;  // test play from the editor draws the rays
    struct Ray {
        ScriptValue from, to;
        bool hit;
        ScriptValue at;
        int object;
        const char *what;
    } rays[] = {
        {V(30.5f, 10, 20.5f), V(30.5f, -1, 20.5f), true, V(30.5f, 3, 20.5f), o, "down onto the block"},
        {V(10.5f, 5, 10.5f), V(10.5f, -1, 10.5f), true, V(10.5f, 0, 10.5f), -1, "down onto the floor"},
        {V(10.5f, 1, 10.5f), V(10.5f, 5, 10.5f), false, V(0, 0, 0), -1, "up into the sky"},
        {V(30.5f, 10, 20.5f), V(30.5f, 10, 20.5f), false, V(0, 0, 0), -1, "no length"},
    };
    for (const Ray &r : rays) {
        line_batch.count = 0;
        expect({{r.from, r.to}, {T(r.hit), r.at, O(r.object)}}, r.what);
        // Drawn once per output asked for, red for a hit and green for a miss.
        ASSERT_GT(line_batch.count, 0) << r.what;
        EXPECT_EQ(line_batch.colour[0][0], r.hit ? 1 : 0) << r.what;
        EXPECT_EQ(line_batch.colour[0][1], r.hit ? 0 : 1) << r.what;
        EXPECT_EQ(line_batch.start[0][1], r.from.vector[1]) << r.what;
        EXPECT_EQ(line_batch.end[0][1], r.to.vector[1]) << r.what;
    }
    wiring_hidden = 1;  // a played game draws none
    line_batch.count = 0;
    expect({{rays[0].from, rays[0].to}, {T(true), rays[0].at, O(o)}}, "played");
    EXPECT_EQ(line_batch.count, 0);
    wiring_hidden = saved_hidden;
}

// World to screen and back through known matrices: a scale and shift with w = 2, and its inverse.
TEST_F(EvalTable, WorldToScreenAndBack) {
    float saved[2][16], saved_zoom = camera.zoom, saved_screen[3] = {screen_width, screen_height, screen_scale};
    memcpy(saved[0], view_projection, sizeof saved[0]);
    memcpy(saved[1], inverse_view_projection, sizeof saved[1]);
    const float s[3] = {0.5f, 0.25f, -0.1f}, t[3] = {0.1f, -0.2f, 0.3f};
    float m[16] = {}, inv[16] = {};
    for (int a = 0; a < 3; a++) {
        m[a * 5] = s[a], m[12 + a] = t[a];
        inv[a * 5] = 1 / s[a], inv[12 + a] = -t[a] / s[a] / 2;
    }
    m[15] = 2, inv[15] = 0.5f;
    probe(SB_V_W2S_FF);
    screen_width = 400, screen_height = 700, screen_scale = 2;
    memcpy(view_projection, m, sizeof m);
    // (0.8, 2.8, 5) projects to (0.25, 0.25): a quarter right of and above the middle, in pixels.
    expect({{V(0.8f, 2.8f, 5)}, {N(500), N(525)}}, "to the screen");
    expect({{V(-0.2f, -7.2f, 0)}, {N(400), N(1400)}}, "the bottom middle");
    TearDown(), SetUp();
    probe(SB_FF_S2W_VV);
    screen_width = 400, screen_height = 700, screen_scale = 2;
    memcpy(inverse_view_projection, inv, sizeof inv);
    // Near at depth -1 for the orbit camera (zoom 1), at 0 for a perspective one; far at +1.
    camera.zoom = 1;
    expect({{N(500), N(525)}, {V(0.8f, 2.8f, 23), V(0.8f, 2.8f, -17)}}, "back, orbit camera");
    camera.zoom = 0;
    expect({{N(500), N(525)}, {V(0.8f, 2.8f, 3), V(0.8f, 2.8f, -17)}}, "back, perspective camera");
    camera.zoom = saved_zoom;
    memcpy(view_projection, saved[0], sizeof saved[0]);
    memcpy(inverse_view_projection, saved[1], sizeof saved[1]);
    screen_width = saved_screen[0], screen_height = saved_screen[1], screen_scale = saved_screen[2];
}

// The first read starts the accelerometer and stops the screen turning; each read gives the
// latest sample.
TEST_F(EvalTable, Accelerometer) {
    ios_accelerometer_stop();
    ios_unlock_orientation();
    probe(SB_ACCELEROMETER_V);
    EXPECT_FALSE(ios_accelerometer_active());
    accel_vector[0] = 0.1f, accel_vector[1] = -0.98f, accel_vector[2] = 0.2f;
    expect({{}, {V(0.1f, -0.98f, 0.2f)}}, "first read");
    EXPECT_TRUE(ios_accelerometer_active());
    EXPECT_TRUE(ios_orientation_locked());
    accel_vector[0] = -0.5f;
    expect({{}, {V(-0.5f, -0.98f, 0.2f)}}, "next read");
    ios_accelerometer_stop();
    ios_unlock_orientation();
    accel_vector[0] = accel_vector[1] = accel_vector[2] = 0;
}

// A list element read into a value input (the compiler puts an L2R there): the element while it
// is within the list's length, the type's default past it or before it.
TEST_F(EvalTable, ListElementsOfEveryType) {
    struct Kind {
        int var, element, set, type;
        ScriptValue stored[3], fallback;
    } kinds[] = {
        {SB_VAR_Vp, SB_VpF_LIST_ELEMENT_Vp, SB_EV_SET_VAR_E, WIRE_TYPE_VECTOR, {V(1, 2, 3), V(4, 5, 6), V(7, 8, 9)}, V(0, 0, 0)},
        {SB_VAR_Qp, SB_QpF_LIST_ELEMENT_Qp, SB_EQ_SET_VAR_E, WIRE_TYPE_ROTATION, {ZQ90, XQ90, YQ90}, ID},
        {SB_VAR_Tp, SB_TpF_LIST_ELEMENT_Tp, SB_ET_SET_VAR_E, WIRE_TYPE_TRUTH, {T(true), T(false), T(true)}, T(false)},
        {SB_VAR_Op, SB_OpF_LIST_ELEMENT_Op, SB_EO_SET_VAR_E, WIRE_TYPE_OBJECT, {O(4), O(5), O(6)}, O(-1)},
    };
    for (const Kind &k : kinds) {
        SetUp();
        auto var = named(k.var, "list"), index = number(0), element = put(k.element);
        auto set = named(k.set, "r"), whole = named(k.set, "w");
        wire(var, 0, element, 0);
        wire(index, 0, element, 1);
        wire(element, 2, set, 1);
        wire(var, 0, whole, 1);  // the variable itself: its first element
        play();
        int list = variable_named("list", k.type);
        ASSERT_GE(list, 0);
        ASSERT_EQ(script_list_reserve(list, 2), 1);
        int size = script_element_size(k.type);
        for (int e = 0; e < 3; e++) memcpy((uint8_t *)script_variables[list].list + e * size, &k.stored[e], size);
        struct Read {
            float index;
            ScriptValue want;
        } reads[] = {{0, k.stored[0]}, {2, k.stored[2]}, {1.9f, k.stored[1]}, {3, k.fallback}, {5, k.fallback}, {-1, k.fallback}};
        for (const Read &r : reads) {
            script_instances[instance_of(element)].slots[1].number = r.index;
            script_run(0);
            const ScriptValue &got = script_instances[instance_of(set)].slots[1];
            EXPECT_TRUE(same(k.type, got, r.want)) << "type " << k.type << " element " << r.index << ": " << show(k.type, got);
            EXPECT_TRUE(same(k.type, script_instances[instance_of(whole)].slots[1], k.stored[0])) << k.type;
        }
        TearDown();
    }
}
