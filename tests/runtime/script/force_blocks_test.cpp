// Add Force and the linear spring and motor of a constraint, by what they do to the bodies.
#include "blocks_fixture.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

static const float UNWIRED = 1e30f;  // a case's vector input left without a wire

// Add Force on the object in "o", each vector input wired to a constant unless it is UNWIRED.
static void force_level(BlocksTest &t, const float force[3], const float at[3], const float torque[3]) {
    auto add = t.put(SB_EOVVV_ADD_FORCE_E), o = t.named(SB_VAR_Op, "o");
    t.wire(o, 0, add, 1);
    const float *values[3] = {force, at, torque};
    for (int k = 0; k < 3; k++)
        if (values[k][0] != UNWIRED) t.wire(t.vector(values[k][0], values[k][1], values[k][2]), 0, add, 2 + k);
}

static btVector3 vec(const float v[3]) { return btVector3(v[0], v[1], v[2]); }

// The solid's centre is (30.5, 2.5, 20.5), up in the air; forces are read before the next step,
// which would apply them and clear them.
TEST_F(BlocksTest, AddForcePushesThroughItsPointAndTurnsByItsTorque) {
    struct Case {
        float force[3], at[3], torque[3];
        float want_force[3], want_torque[3];
        const char *what;
    } cases[] = {
        {{10, 0, 0}, {UNWIRED}, {UNWIRED}, {10, 0, 0}, {0, 0, 0}, "through the centre"},
        {{0, 20, 0}, {30.5f, 2.5f, 20.5f}, {UNWIRED}, {0, 20, 0}, {0, 0, 0}, "applied at the centre"},
        {{10, 0, 0}, {30.5f, 3.5f, 20.5f}, {UNWIRED}, {10, 0, 0}, {0, 0, -10}, "a unit above the centre"},
        {{UNWIRED}, {UNWIRED}, {0, 5, 0}, {0, 0, 0}, {0, 5, 0}, "torque alone"},
        {{10, 0, 0}, {UNWIRED}, {1, 2, 3}, {10, 0, 0}, {1, 2, 3}, "both"},
    };
    for (const Case &c : cases) {
        SetUp();
        force_level(*this, c.force, c.at, c.torque);
        solid(30, 20);
        play();
        int o = object_at(30, 20);
        ASSERT_GE(o, 0);
        set_object_var("o", o);
        btRigidBody *body = physics_bodies.bodies[o];
        script_run(0);
        EXPECT_TRUE((body->getTotalForce() - vec(c.want_force)).length() < 1e-4) << c.what;
        EXPECT_TRUE((body->getTotalTorque() - vec(c.want_torque)).length() < 1e-4) << c.what;
        EXPECT_FALSE(script_halted.load()) << c.what;
        TearDown();
    }
}

// A body asleep wakes at the push and moves by it in the next step: v = F / m × 1/60 s. An object
// that stood fixed is let go first, its volume its mass.
TEST_F(BlocksTest, AddForceWakesASleepingBodyAndLetsAFixedOneGo) {
    for (int kind : {BLOCK_KIND_PHYSICS, BLOCK_KIND_NORMAL}) {
        SetUp();
        const float force[3] = {12, 0, 0}, none[3] = {UNWIRED, 0, 0};
        force_level(*this, force, none, none);
        solid(30, 20, kind);
        play();
        int o = object_at(30, 20);
        set_object_var("o", o);
        btRigidBody *body = physics_bodies.bodies[o];
        if (kind == BLOCK_KIND_PHYSICS) {
            body->setActivationState(ISLAND_SLEEPING);
            body->setLinearVelocity(btVector3(0, 0, 0));
        } else {
            EXPECT_EQ(body->getInvMass(), 0) << "a fixed object does not move";
        }
        script_run(0);
        EXPECT_EQ(body->getInvMass(), 1 / object_table.objects[o].volume) << kind;
        EXPECT_NE(body->getActivationState(), ISLAND_SLEEPING) << kind;
        physics_step();
        EXPECT_NEAR(body->getLinearVelocity().x(), 12 * body->getInvMass() / 60, 1e-4) << kind;
        TearDown();
    }
}

// In test play a force, point or torque that is no number stops the scripts with the input's
// name; in other play the value is dropped and the rest of the block still acts.
TEST_F(BlocksTest, AddForceRefusesWhatIsNoNumber) {
    struct Case {
        float force[3], at[3], torque[3];
        const char *message;  // in test play
        float play_force, play_torque;  // x of the force and y of the torque left otherwise
    } cases[] = {
        {{NAN, 0, 0}, {UNWIRED}, {0, 5, 0}, "Add Force got invalid (inf or nan) force!", 0, 5},
        {{10, 0, 0}, {INFINITY, 0, 0}, {0, 5, 0}, "Add Force got invalid (inf or nan) apply-at!", 0, 5},
        {{10, 0, 0}, {UNWIRED}, {0, NAN, 0}, "Add Force got invalid (inf or nan) torque!", 10, 0},
    };
    for (const Case &c : cases) {
        for (int from_editor : {1, 0}) {
            SetUp();
            force_level(*this, c.force, c.at, c.torque);
            solid(30, 20);
            play();
            play_flags[PLAY_FLAG_FROM_EDITOR] = (uint8_t)from_editor;
            int o = object_at(30, 20);
            set_object_var("o", o);
            btRigidBody *body = physics_bodies.bodies[o];
            script_run(0);
            if (from_editor) {
                EXPECT_TRUE(script_halted.load()) << c.message;
                EXPECT_STREQ(msgbox_text, c.message);
                EXPECT_EQ(msgbox_type.load(), 6);
                EXPECT_EQ(body->getTotalTorque().length(), 0) << "nothing after the fault: " << c.message;
            } else {
                EXPECT_FALSE(script_halted.load()) << c.message;
                EXPECT_EQ(msgbox_type.load(), 0) << c.message;
                EXPECT_EQ(body->getTotalForce().x(), c.play_force) << c.message;
                EXPECT_EQ(body->getTotalTorque().y(), c.play_torque) << c.message;
            }
            play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
            TearDown();
        }
    }
}

// A constraint from the fixed block at (30, 2, 20) to the one at (34, 2, 20), which it lets go;
// then limits on one axis (Lower above Upper frees it) and the setter under test, all in one
// chain that runs once.
struct JointLevel {
    int setter;
    float limit_lower[3], limit_upper[3], a[3], b[3];
    bool wire_b = true;
};

static void joint_level(BlocksTest &t, const JointLevel &j) {
    auto start = t.put(SB_ET_IF_EEE);
    auto add = t.put(SB_EOOV_ADD_CONSTRAINT_EC), base = t.named(SB_VAR_Op, "base"), part = t.named(SB_VAR_Op, "part");
    auto limits = t.put(SB_ECVV_SET_LIN_LIMITS_E), setter = t.put(j.setter);
    t.wire(start, 4, add, 0);
    t.wire(base, 0, add, 1);
    t.wire(part, 0, add, 2);
    t.wire(add, 5, limits, 0);
    t.wire(add, 4, limits, 1);
    t.wire(t.vector(j.limit_lower[0], j.limit_lower[1], j.limit_lower[2]), 0, limits, 2);
    t.wire(t.vector(j.limit_upper[0], j.limit_upper[1], j.limit_upper[2]), 0, limits, 3);
    t.wire(limits, 4, setter, 0);
    t.wire(add, 4, setter, 1);
    t.wire(t.vector(j.a[0], j.a[1], j.a[2]), 0, setter, 2);
    if (j.wire_b) t.wire(t.vector(j.b[0], j.b[1], j.b[2]), 0, setter, 3);
    t.solid(30, 20, BLOCK_KIND_NORMAL);
    t.solid(34, 20);
}

// Plays the joint level: the scripts run once, then the world steps `ticks` times. Returns the
// part's object.
static int play_joint(BlocksTest &t, int ticks) {
    t.play();
    int base = t.object_at(30, 20), part = t.object_at(34, 20);
    set_object_var("base", base);
    set_object_var("part", part);
    script_run(0);
    EXPECT_EQ(physics_joints.count, 1);
    for (int i = 0; i < ticks; i++) {
        physics_step();
        object_sync_transforms();
    }
    return part;
}

// A spring on the freed y axis holds the part where gravity and the spring balance, m g / k below
// where it hung; a spring at rest (no stiffness) holds nothing and the part falls to the floor.
TEST_F(BlocksTest, ALinearSpringHoldsThePartAgainstGravity) {
    struct Case {
        float stiffness, damping;
        bool held;
    } cases[] = {{200, 20, true}, {100, 10, true}, {0, 10, false}};
    for (const Case &c : cases) {
        SetUp();
        JointLevel j = {SB_ECVV_SET_LIN_SPRING_E, {0, 1, 0}, {0, -1, 0}, {0, c.stiffness, 0}, {0, c.damping, 0}};
        joint_level(*this, j);
        int part = play_joint(*this, 240);
        btGeneric6DofSpring2Constraint *joint = physics_joints.joints[0];
        btTranslationalLimitMotor2 *motor = joint->getTranslationalLimitMotor();
        EXPECT_EQ(motor->m_enableSpring[1], c.stiffness != 0);
        EXPECT_FALSE(motor->m_enableSpring[0]);
        EXPECT_FALSE(motor->m_enableSpring[2]);
        float drop = 2.5f - object_table.objects[part].position[1];
        if (c.held) {
            float m = 1 / physics_bodies.bodies[part]->getInvMass(), g = 9.8f;
            EXPECT_NEAR(drop, m * g / c.stiffness, 0.2f * m * g / c.stiffness) << c.stiffness;
            EXPECT_LT(fabsf(physics_bodies.bodies[part]->getLinearVelocity().y()), 0.05f) << "at rest";
        } else {
            EXPECT_NEAR(drop, 2, 0.05f) << "on the floor";
        }
        EXPECT_NEAR(object_table.objects[part].position[0], 34.5f, 1e-3) << "the other axes stay locked";
        TearDown();
    }
}

// A motor on the freed x axis drives the part at its speed, as far as its force allows; Speed
// and Force unwired are zeros: no motor.
TEST_F(BlocksTest, ALinearMotorDrivesThePartAtItsSpeed) {
    struct Case {
        float speed, force;
        bool wire_force;
        float want_speed;
    } cases[] = {{2, 500, true, 2}, {-1, 500, true, 1}, {3, 0, true, 0}, {3, 0, false, 0}};
    float driven[2] = {0, 0};
    for (const Case &c : cases) {
        SetUp();
        JointLevel j = {SB_ECVV_SET_LIN_MOTOR_E, {1, 0, 0}, {-1, 0, 0}, {c.speed, 0, 0}, {c.force, 0, 0}, c.wire_force};
        joint_level(*this, j);
        int part = play_joint(*this, 60);
        btTranslationalLimitMotor2 *motor = physics_joints.joints[0]->getTranslationalLimitMotor();
        EXPECT_EQ(motor->m_enableMotor[0], c.force != 0);
        EXPECT_FALSE(motor->m_enableMotor[1]);
        float v = physics_bodies.bodies[part]->getLinearVelocity().x();
        EXPECT_NEAR(fabsf(v), c.want_speed, 0.05f) << c.speed << " " << c.force;
        EXPECT_NEAR(object_table.objects[part].position[1], 2.5f, 1e-3) << "the other axes stay locked";
        if (c.force != 0) driven[c.speed > 0] = v;
        TearDown();
    }
    EXPECT_LT(driven[0] * driven[1], 0) << "opposite speeds drive opposite ways";
}
