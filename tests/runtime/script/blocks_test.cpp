/*
 * Tests of the script execution blocks, each run in a BlocksTest level: a case places and wires
 * blocks with put, named, vector, number and wire, places solids, then calls play(). Only after
 * play() does it set Object variables by name, touches or globals, and then run one pass with
 * script_run(0) or whole ticks with play_tick. The checks read what the blocks left in engine
 * state: physics velocity, spin and joints, the object and mesh tables, score and coins, camera
 * and light, audio plays and joystick controls.
 */
#include "blocks_fixture.h"

#include <cmath>
#include <cstring>

#include "engine/levelview.h"
#include "engine/mouse.h"

// Set Velocity on the object in "o" with the given velocity and spin (0, 90, 0).
static void velocity_level(BlocksTest &t, float vx) {
    // Set Velocity takes the object on input 1, the velocity on input 2 and the spin on input 3;
    // the solid at (30, 20) is the object the cases then look up with object_at.
    auto set = t.put(SB_EOVV_SET_VEL_E), o = t.named(SB_VAR_Op, "o");
    auto v = t.vector(vx, 0, 0), spin = t.vector(0, 90, 0);
    t.wire(o, 0, set, 1);
    t.wire(v, 0, set, 2);
    t.wire(spin, 0, set, 3);
    t.solid(30, 20);
}

TEST_F(BlocksTest, SpinInDegreesReachesPhysicsInRadians) {
    velocity_level(*this, 2);
    play();
    int o = object_at(30, 20);
    ASSERT_GE(o, 0);
    set_object_var("o", o);
    script_run(0);
    float w[3], v[3];
    physics_get_spin(o, w);
    physics_get_velocity(o, v);
    // A spin of 90 degrees per axis arrives as 90 × π / 180 = 1.5708 radians.
    EXPECT_NEAR(w[1], 1.5708f, 1e-4);
    EXPECT_EQ(v[0], 2);
    EXPECT_FALSE(script_halted.load());
}

// Normal play treats a NaN velocity differently from play started from the editor, so the same
// block runs once with each setting.
TEST_F(BlocksTest, NotANumberHaltsOnlyInTestPlay) {
    velocity_level(*this, NAN);
    play();
    int o = object_at(30, 20);
    set_object_var("o", o);
    script_run(0);
    float w[3], v[3];
    physics_get_velocity(o, v);
    physics_get_spin(o, w);
    EXPECT_EQ(v[0], 0) << "normal play drops the value";
    EXPECT_NEAR(w[1], 1.5708f, 1e-4) << "and carries on with the rest of the block";
    EXPECT_FALSE(script_halted.load());
    EXPECT_EQ(msgbox_type.load(), 0);

    // The spin is cleared before the editor run so that a zero spin afterwards shows that the
    // block stopped before reaching it.
    physics_set_spin(o, (const float[3]){0, 0, 0});
    play_flags[PLAY_FLAG_FROM_EDITOR] = 1;
    script_run(0);
    EXPECT_TRUE(script_halted.load());
    EXPECT_STREQ(msgbox_text, "Set Velocity got invalid (inf or nan) velocity!");
    physics_get_spin(o, w);
    EXPECT_EQ(w[1], 0) << "the rest of the block is skipped";
}

TEST_F(BlocksTest, CreateGivesTheCopyItsOwnMeshAndBodyAndDestroyOnlyTakesCopies) {
    auto create = put(SB_EO_CREATE_EO), o = named(SB_VAR_Op, "o"), keep = named(SB_EO_SET_VAR_E, "c");
    auto destroy = put(SB_EO_DESTROY_E), d = named(SB_VAR_Op, "d");
    wire(o, 0, create, 1);
    wire(create, 3, keep, 0);
    wire(create, 2, keep, 1);
    wire(d, 0, destroy, 1);
    solid(30, 20);
    play();
    int original = object_at(30, 20);
    ASSERT_GE(original, 0);
    // The copy is numbered after every level object, so with N objects at start it becomes object
    // N and the count goes to N + 1.
    int level_objects = object_table.count;
    set_object_var("o", original);
    // A Destroy target of -1 leaves the first run to Create alone.
    set_object_var("d", -1);
    script_run(0);
    ASSERT_EQ(object_table.count, level_objects + 1);
    int copy = object_var("c");
    EXPECT_EQ(copy, level_objects) << "the Copy output reads the new number";
    const ObjectInstance *a = &object_table.objects[original], *b = &object_table.objects[copy];
    // Each coordinate of the copy lies one unit beyond the original's.
    for (int k = 0; k < 3; k++) EXPECT_EQ(b->position[k], a->position[k] + 1);
    EXPECT_EQ(b->role, 2);
    EXPECT_NE(a->mesh_slot, b->mesh_slot);
    const Mesh *ma = &object_table.meshes[a->mesh_slot], *mb = &object_table.meshes[b->mesh_slot];
    EXPECT_GT(mb->lit_count, 0);
    EXPECT_EQ(mb->lit_count, ma->lit_count);
    // The same lit count with a different lit_copy pointer shows the copy holds its own mesh data,
    // not a share of the original's.
    EXPECT_NE(mb->lit_copy, ma->lit_copy);
    ASSERT_NE(physics_bodies.bodies[copy], nullptr);
    EXPECT_NE(physics_bodies.compounds[copy], physics_bodies.compounds[original]);
    EXPECT_GT(physics_bodies.compounds[copy]->getNumChildShapes(), 0);

    set_object_var("o", -1);
    set_object_var("d", original);  // a level object: nothing happens
    script_run(0);
    EXPECT_EQ(object_table.count, level_objects + 1);
    ASSERT_NE(physics_bodies.bodies[original], nullptr);

    set_object_var("d", copy);
    script_run(0);
    // Destroying the copy takes the count back to N, and the checks below show the original kept
    // its mesh and body.
    EXPECT_EQ(object_table.count, level_objects);
    EXPECT_EQ(object_var("c"), -1) << "references to the destroyed copy are forgotten";
    EXPECT_EQ(object_table.meshes[object_table.objects[original].mesh_slot].lit_count, ma->lit_count);
    EXPECT_NE(object_table.meshes[object_table.objects[original].mesh_slot].lit_copy, nullptr);
    EXPECT_NE(physics_bodies.bodies[original], nullptr);
    play_tick();  // the original still simulates

    // A new copy takes a mesh slot no other object holds.
    set_object_var("o", original);
    set_object_var("d", -1);
    script_run(0);
    copy = object_var("c");
    for (int i = 0; i < object_table.count; i++) {
        if (i == copy) continue;
        EXPECT_NE(object_table.objects[i].mesh_slot, object_table.objects[copy].mesh_slot) << i;
    }
}

TEST_F(BlocksTest, ConstraintNeedsTwoDifferentObjects) {
    auto start = put(SB_ET_IF_EEE);  // Add Constraint only runs from a wire
    auto add = put(SB_EOOV_ADD_CONSTRAINT_EC), a = named(SB_VAR_Op, "a"), b = named(SB_VAR_Op, "b");
    wire(start, 4, add, 0);
    wire(a, 0, add, 1);
    wire(b, 0, add, 2);
    solid(30, 20);
    solid(34, 20);
    play();
    // Base and Part name the same object here, so Add Constraint is expected to make no joint.
    set_object_var("a", object_at(30, 20));
    set_object_var("b", object_at(30, 20));
    script_run(0);
    EXPECT_EQ(physics_joints.count, 0) << "Base = Part makes no joint";
    set_object_var("b", object_at(34, 20));
    script_run(0);
    EXPECT_EQ(physics_joints.count, 1);
}

TEST_F(BlocksTest, ScoreAndCoinsIgnoreWhatIsNoNumber) {
    struct Case {
        float score, coins;
        float want_score;
        int want_coins;
    } cases[] = {{NAN, 2.9f, 7, 2}, {3e9f, INFINITY, 7, -1}, {-5, -2.5f, -5, -2}};
    for (const Case &c : cases) {
        // Each case builds a fresh level: SetUp clears the placement, and TearDown stops play and
        // closes the game before the next case.
        SetUp();
        auto set = put(SB_EFF_SET_SCORE_E), score = number(c.score), coins = number(c.coins);
        wire(score, 0, set, 1);
        wire(coins, 0, set, 2);
        play();
        // The score is set to 7 after play starts, so a case whose score the block ignores reads
        // back 7.
        level_score = 7;
        script_run(0);
        EXPECT_EQ(level_score, c.want_score) << c.score;
        EXPECT_EQ(level_coins, c.want_coins) << c.coins;
        TearDown();
    }
}

TEST_F(BlocksTest, PressInThePauseCornerNeverFires) {
    // The pause corner is sized from these values, and screen_scale 3 turns the touch's x of 100
    // into 300 device pixels.
    ui_layout.corner_left_x = ui_layout.corner_left_y = 20;
    screen_scale = 3;
    auto touch = put(SB_E_TOUCH_EFFE), inc = put(SB_EFp_INC_VAR_E), n = named(SB_VAR_Fp, "n");
    auto sx = named(SB_EF_SET_VAR_E, "x");
    fixture_byte(level, touch.x, 0, touch.z, 0, 2);  // "Ends"
    wire(touch, 1, inc, 0);
    wire(n, 0, inc, 1);
    wire(inc, 2, sx, 0);
    wire(touch, 2, sx, 1);
    play();
    struct Step {
        float x, y;
        int phase;
    } corner[] = {{30, 30, 1}, {200, 400, 2}, {200, 400, 3}}, open[] = {{100, 400, 1}, {100, 400, 2}, {100, 400, 3}};
    // This press starts at (30, 30), inside the corner, so moving to (200, 400) and releasing
    // there must not fire Ends.
    for (const Step &s : corner) {
        touch_slots[0] = TouchSlot{s.x, s.y, (int8_t)s.phase, 0};
        touch_x = s.x, touch_y = s.y;
        script_run(0);
    }
    EXPECT_EQ(fixture_number_var("n"), 0);
    for (const Step &s : open) {
        touch_slots[0] = TouchSlot{s.x, s.y, (int8_t)s.phase, 0};
        touch_x = s.x, touch_y = s.y;
        script_run(0);
    }
    EXPECT_EQ(fixture_number_var("n"), 1) << "Ends fires once, at the release";
    // The X output is 100 × screen_scale 3 = 300.
    EXPECT_EQ(fixture_number_var("x"), 300) << "device pixels";
    touch_slots[0] = TouchSlot{};
}

// A field of view of 200 degrees is held at 175, which is 175 × π / 180 = 3.05433 radians for
// fov_y; fov_x is that divided by screen_aspect 2.
TEST_F(BlocksTest, PerspectiveCameraClampsAt175Degrees) {
    auto cam = put(SB_EVQF_SET_CAM_E), range = number(200);
    fixture_byte(level, cam.x, 0, cam.z, 0, 1);
    wire(range, 0, cam, 3);
    play();
    portrait = 1;
    screen_aspect = 2;
    script_run(0);
    EXPECT_NEAR(camera.fov_y, 3.05432606f, 1e-5);
    EXPECT_NEAR(camera.fov_x, 3.05432606f / 2, 1e-5);
    EXPECT_EQ(camera.zoom, 0);
    EXPECT_EQ(camera.distance, 15);
}

// A script that sets the camera's rotation every tick leaves its yaw unused: the mouse's right drag
// still turns the player's view, about the level's up axis around the game's target, and the next
// play starts from the game's own view.
TEST_F(BlocksTest, TheMouseTurnsTheViewOfACameraWhoseRotationTheScriptSets) {
    auto cam = put(SB_EVQF_SET_CAM_E), q = put(SB_QUATERNION_Q), where = vector(10, 0, 8);
    float angles[3] = {30, 20, 0};
    // The quaternion block's angles setting is three floats, 12 bytes, holding 30, 20 and 0.
    fixture_setting(level, q.x, 0, q.z, 0, SETTING_VEC3, angles, 12);
    wire(where, 0, cam, 1);
    wire(q, 0, cam, 2);
    // One tick here is a whole play tick followed by the play view and the camera vectors, the
    // order in which the turned view becomes visible in camera.forward.
    auto tick = [] {
        play_tick();
        levelview_play_view_apply();
        camera_update_vectors();
    };
    play();
    app_state = APP_STATE_EDITOR_IDLE;
    tick();
    ASSERT_TRUE(camera_custom_orientation) << "the script set no rotation";
    float forward[3], target[3];
    memcpy(forward, camera.forward, sizeof forward);
    memcpy(target, camera.target, sizeof target);
    const float turn = 0.5f;
    ASSERT_TRUE(mouse_camera_turn(turn)) << "the played level does not take the mouse's turn";
    for (int t = 0; t < 3; t++) tick();
    // Turned about the up axis as the camera's yaw turns it.
    float c = cosf(turn), s = sinf(turn);
    // Turning by angle a about the up axis: x' = cos a · x + sin a · z and z' = cos a · z − sin a
    // · x, with y kept.
    const float want[3] = {c * forward[0] + s * forward[2], forward[1], c * forward[2] - s * forward[0]};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(camera.forward[k], want[k], 1e-4f) << "axis " << k;
        EXPECT_NEAR(camera.target[k], target[k], 1e-4f) << "the turn moved the game's target";
    }
    // Stopping and playing again must bring back the forward saved before the turn.
    session_stop_play();
    play();
    app_state = APP_STATE_EDITOR_IDLE;
    tick();
    for (int k = 0; k < 3; k++) EXPECT_NEAR(camera.forward[k], forward[k], 1e-4f) << "axis " << k;
}

// Set Light's Position stays the shadow-fade centre through the camera's ticks until play stops.
TEST_F(BlocksTest, LightPositionOutlastsTheCameraTick) {
    auto light = put(SB_EVQ_SET_LIT_E), where = vector(5, 1, -3);
    wire(where, 0, light, 1);
    play();
    // The camera target is moved away from the light's (5, 1, -3), so the fade centre would show
    // it if it followed the target.
    camera.target[0] = 20, camera.target[2] = 30;
    script_run(0);
    for (int tick = 0; tick < 3; tick++) camera_update_vectors();
    EXPECT_EQ(camera.fade_centre[0], 5);
    EXPECT_EQ(camera.fade_centre[1], 1);
    EXPECT_EQ(camera.fade_centre[2], -3);
    session_stop_play();
    camera_update_vectors();
    EXPECT_EQ(camera.fade_centre[0], camera.target[0]) << "after play the centre follows the camera again";
    EXPECT_EQ(camera.fade_centre[2], camera.target[2]);
}

TEST_F(BlocksTest, SoundPitchIsClampedAndAnUnknownChoicePlaysNothing) {
    auto start = put(SB_ET_IF_EEE);
    auto sfx = put(SB_EFF_SFX_PLAY_FE), pitch = number(10), keep = named(SB_EF_SET_VAR_E, "ch");
    wire(start, 4, sfx, 0);
    uint16_t choice = 5;
    // Choice 5 is written as a 16-bit setting into the Sound block's setting 1.
    fixture_setting(level, sfx.x, 0, sfx.z, 1, SETTING_U16, &choice, 2);
    wire(pitch, 0, sfx, 2);
    wire(sfx, 4, keep, 0);
    wire(sfx, 3, keep, 1);
    play();
    audio_probe_start();
    script_run(0);
    std::vector<AudioCommand> plays = audio_probe_plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].sound, 34) << "choice 5 is the Ball sound";
    EXPECT_EQ(plays[0].value, 1);
    // A pitch of 10 is held at 4.
    EXPECT_EQ(plays[0].pitch, 4);
    EXPECT_EQ(fixture_number_var("ch"), plays[0].voice) << "the Channel output names the voice";
    audio_probe_mix();

    sound_on = 0;  // no voice: the Channel reads -1
    script_run(0);
    EXPECT_EQ(fixture_number_var("ch"), -1);
    sound_on = 1;

    // Slot 13 of each compiled Sound block is set to 17, a choice outside the sound table, to
    // check that such a choice plays nothing.
    for (int i = 0; i < script_instance_count; i++)
        if (script_instances[i].block == SB_EFF_SFX_PLAY_FE) script_instances[i].slots[13].object = 17;
    script_run(0);
    EXPECT_TRUE(audio_probe_plays().empty()) << "a sound choice beyond the table plays nothing";
    EXPECT_EQ(fixture_number_var("ch"), -1);
    audio_probe_stop();
}

TEST_F(BlocksTest, ThirdJoystickInOneTickHalts) {
    // Three joystick sensors run in one pass; the third halts the script.
    for (int k = 0; k < 3; k++) put(SB_E_JOY_SENSOR_VE);
    play();
    screenshot_run = 0;
    script_run(0);
    EXPECT_TRUE(script_halted.load());
    EXPECT_STREQ(msgbox_text, "Too many joysticks!");
    EXPECT_EQ(controls_count, 2) << "the second one still registered";
}

// The last level ended with four controls shown: a level of one stick registers it as the first,
// not as a fifth control.
TEST_F(BlocksTest, ALevelsControlsCountFromNoneWhateverTheLastLevelShowed) {
    put(SB_E_JOY_SENSOR_VE);
    // A count of 4 left from a level that played before must not carry into this level.
    controls_count = 4;
    play();
    screenshot_run = 0;
    script_run(0);
    EXPECT_FALSE(script_halted.load());
    EXPECT_EQ(controls_count, 1);
    EXPECT_EQ(script_controls[0].kind, CONTROL_JOYSTICK);
}

TEST_F(BlocksTest, JoystickInScreenModeReadsUpAsPlusY) {
    // Portrait, 400 × 800 pixels; the joystick's byte setting of 1 selects the screen mode named
    // in the test.
    screen_width = 400, screen_height = 800, screen_aspect = 2, portrait = 1;
    ui_layout.corner_left_y = ui_layout.corner_right_y = 20;
    auto joy = put(SB_E_JOY_SENSOR_VE), keep = named(SB_EV_SET_VAR_E, "dir");
    fixture_byte(level, joy.x, 0, joy.z, 0, 1);
    wire(joy, 1, keep, 1);
    wire(joy, 2, keep, 0);  // read after the sensor ran
    play();
    struct Step {
        float x, y;
        int phase;
        float want[3];
    } steps[] = {
        {0, 0, 0, {0, 0, 0}}, {200, 600, 1, {0, 0, 0}}, {200 + 400, 600, 2, {1, 0, 0}}, {200, 600 - 30, 2, {0, 0.3f, 0}},
        {200, 300, 2, {0, 1, 0}}, {200, 300, 3, {0, 0, 0}},
    };
    int v = variable_named("dir", WIRE_TYPE_VECTOR);
    for (const Step &s : steps) {
        touch_slots[0] = TouchSlot{s.x, s.y, (int8_t)s.phase, (uint8_t)s.phase};
        controls_layout();
        script_run(0);
        // Without play_tick, the tick count is advanced by hand so each step counts as a new tick.
        play_tick_count++;
        ASSERT_GE(v, 0);
        const float *got = (const float *)script_variables[v].list;
        for (int a = 0; a < 3; a++) EXPECT_NEAR(got[a], s.want[a], 1e-5) << s.x << "," << s.y << " axis " << a;
    }
    // The touch slot is cleared so the press does not reach a later case.
    touch_slots[0] = TouchSlot{};
}
