// Orbit camera: defaults, derived vectors, fields of view, the save stack and level fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "menus/session.h"
#include "world/block.h"

namespace {

// Single-precision pi, used to build the expected yaw, pitch and light angles below.
const float PI = 3.14159265f;

// The saved_ members are initialised when the fixture is constructed, which happens before SetUp,
// so they hold the game's state from before the test. TearDown writes them back. SetUp then fixes
// a landscape 720/1280 aspect, no level and tick 100, and calls camera_init before camera_reset,
// so every test starts from the reset defaults.
class CameraTest : public ::testing::Test {
protected:
    // What the tests change of the game's state, given back after each: the thumbnail test drew
    // its golden picture from a screenshot camera and a freed level left behind here.
    float saved_aspect = screen_aspect;
    uint8_t saved_large = large_screen, saved_landscape = landscape, saved_play_only = play_only;
    uint8_t saved_screenshot = screenshot_run;
    BlockType *saved_level = edit_level;
    int saved_tick = tick_count;
    Camera saved_camera = camera;
    // Tests overwrite kind and group_id of block type 5, so the whole entry is restored.
    BlockType saved_type = block_types[5];
    void TearDown() override {
        screen_aspect = saved_aspect, large_screen = saved_large, landscape = saved_landscape;
        play_only = saved_play_only, screenshot_run = saved_screenshot;
        edit_level = saved_level, tick_count = saved_tick, camera = saved_camera;
        block_types[5] = saved_type;
    }
    void SetUp() override {
        screen_aspect = 720.0f / 1280.0f;
        large_screen = 0;
        landscape = 1;
        play_only = 0;
        screenshot_run = 0;
        edit_level = nullptr;
        tick_count = 100;
        camera_init();
        camera_reset();
    }
};

TEST_F(CameraTest, ResetGivesTheIsometricDefaults) {
    uint32_t bits;
    // The pitch is compared bit for bit. That is stricter than EXPECT_FLOAT_EQ, which would accept
    // a few ulps of difference.
    memcpy(&bits, &camera.pitch, 4);
    EXPECT_EQ(bits, 0x3F1D9014u);
    EXPECT_FLOAT_EQ(camera.yaw, PI / 4);
    EXPECT_FLOAT_EQ(camera.distance, 80);
    EXPECT_FLOAT_EQ(camera.zoom, 1);
    EXPECT_FLOAT_EQ(camera.ortho_half, 8);
    // Three components of magnitude 0.57735 give a unit vector, since 3 x 0.57735² ≈ 1.0000.
    EXPECT_NEAR(camera.forward[0], 0.57735f, 1e-5);
    EXPECT_NEAR(camera.forward[1], -0.57735f, 1e-5);
    EXPECT_NEAR(camera.forward[2], 0.57735f, 1e-5);
    // The light direction is also a unit vector: 0.25 + 0.5 + 0.25 = 1.
    EXPECT_NEAR(camera.light_dir[0], -0.5f, 1e-5);
    EXPECT_NEAR(camera.light_dir[1], -0.70711f, 1e-5);
    EXPECT_NEAR(camera.light_dir[2], 0.5f, 1e-5);
    // The eye sits behind the target along forward.
    for (int a = 0; a < 3; a++) EXPECT_NEAR(camera.eye[a], -camera.forward[a] * 80, 1e-4);
    EXPECT_FLOAT_EQ(camera.fade_centre[1], 0);

    // A large screen raises the default distance from 80 to 100.
    large_screen = 1;
    camera_reset();
    EXPECT_FLOAT_EQ(camera.distance, 100);
}

TEST_F(CameraTest, FieldOfViewFollowsTheAspect) {
    // screen_aspect is height over width here, so 1.5 is portrait. At this aspect fov_y is exactly
    // 0.267 (EXPECT_EQ, with no tolerance), and fov_x = fov_y / aspect.
    screen_aspect = 1.5f;  // portrait
    camera_update_fov();
    EXPECT_EQ(camera.fov_y, 0.267f);
    EXPECT_FLOAT_EQ(camera.fov_x, 0.267f / 1.5f);
    screen_aspect = 0.5f;  // landscape
    camera_update_fov();
    EXPECT_LT(camera.fov_y, 0.267f);
    EXPECT_FLOAT_EQ(camera.fov_x, camera.fov_y / 0.5f);
}

TEST_F(CameraTest, PendingDistanceChangeIsAppliedOnce) {
    // 80 + 5 gives 85. ortho_half follows distance / 10, both at reset (80 to 8) and here (85 to
    // 8.5). The second call leaving 85 shows the change is consumed.
    camera.distance_change = 5;
    camera_update_vectors();
    EXPECT_FLOAT_EQ(camera.distance, 85);
    EXPECT_FLOAT_EQ(camera.view_distance, 85);
    EXPECT_FLOAT_EQ(camera.ortho_half, 8.5f);
    camera_update_vectors();
    EXPECT_FLOAT_EQ(camera.distance, 85);
}

TEST_F(CameraTest, HighPitchSwingsTheLightAside) {
    // With pitch at π/2, light_yaw becomes yaw − 3π/4 = 0.3 − 2.356 ≈ −2.056.
    camera.yaw = 0.3f;
    camera.pitch = PI / 2;
    camera_update_vectors();
    EXPECT_NEAR(camera.light_yaw, 0.3f - 3 * PI / 4, 1e-5);
    EXPECT_FLOAT_EQ(camera.light_pitch, PI / 4);
}

TEST_F(CameraTest, CustomOrientationIgnoresAnglesAndKeepsTheLight) {
    float q[4] = {0, 0, 0, 1}, lq[4] = {0, 0.5f, 0, 0.8660254f};
    memcpy(camera.orientation, q, sizeof q);
    memcpy(camera.light_orientation, lq, sizeof lq);
    // Yaw and pitch are set to values that would otherwise move forward. With the flag set,
    // forward follows q and stays +z, and light_orientation is left as given.
    camera_custom_orientation = 1;
    camera.yaw = 2;
    camera.pitch = 1;
    camera_update_vectors();
    EXPECT_FLOAT_EQ(camera.forward[2], 1);
    EXPECT_FLOAT_EQ(camera.light_orientation[1], 0.5f);
    EXPECT_NEAR(camera.light_dir[0], 0.8660254f, 1e-5);
}

TEST_F(CameraTest, PushWrapsAnglesAndPopRestores) {
    // Push wraps the angles: −1 becomes 2π − 1 ≈ 5.283, and 7 becomes 7 − 2π ≈ 0.717.
    camera.yaw = -1;
    camera.pitch = 7;
    camera.target[1] = 3;
    ASSERT_EQ(camera_push(), 1);
    EXPECT_NEAR(camera.yaw, 2 * PI - 1, 1e-5);
    EXPECT_NEAR(camera.pitch, 7 - 2 * PI, 1e-5);
    float yaw = camera.yaw;
    camera.yaw = 0.1f;
    camera.target[1] = 9;
    camera.distance = 12;
    // Everything changed after the push, including camera_fixed_light, must come back as it was at
    // the push.
    camera_fixed_light = 1;
    ASSERT_EQ(camera_pop(), 1);
    EXPECT_FLOAT_EQ(camera.yaw, yaw);
    EXPECT_FLOAT_EQ(camera.target[1], 3);
    EXPECT_FLOAT_EQ(camera.distance, 80);
    EXPECT_EQ(camera_fixed_light, 0);
    EXPECT_EQ(camera_stack_depth, 0);
}

TEST_F(CameraTest, StackRefusesAFifthPushAndAnEmptyPop) {
    EXPECT_EQ(camera_pop(), 0);
    EXPECT_EQ(camera_stack_depth, 0);
    // Each of the CAMERA_STACK_SIZE pushes stores a distinct distance of 10 + i. Later pops must
    // return them in reverse order, and none of them may be the 99 from the refused push.
    for (int i = 0; i < CAMERA_STACK_SIZE; i++) {
        camera.distance = 10.0f + i;
        EXPECT_EQ(camera_push(), 1);
    }
    camera.distance = 99;
    EXPECT_EQ(camera_push(), 0);
    EXPECT_EQ(camera_stack_depth, CAMERA_STACK_SIZE);
    for (int i = CAMERA_STACK_SIZE - 1; i >= 0; i--) {
        EXPECT_EQ(camera_pop(), 1);
        EXPECT_FLOAT_EQ(camera.distance, 10.0f + i);
    }
    EXPECT_EQ(camera_pop(), 0);
}

// A level grid held by the test.
struct TestLevel {
    BlockType level{};
    // 64 x 64 x 8 = 32768 cells. The largest grid used here is 20 x 4 x 20 = 1600.
    uint16_t cells[64 * 64 * 8];
    TestLevel(int sx, int sy, int sz) {
        memset(cells, 0, sizeof cells);
        level.grid_size[0] = (int16_t)sx;
        level.grid_size[1] = (int16_t)sy;
        level.grid_size[2] = (int16_t)sz;
        level.grid = cells;
        level.kind = BLOCK_KIND_LEVEL;
    }
    void set(int x, int y, int z, int id) {
        // Index x + sx(y + sy·z). For example, (2, 1, 3) in 8 x 4 x 8 gives 2 + 8 x 13 = 106.
        cells[x + level.grid_size[0] * (y + level.grid_size[1] * z)] = (uint16_t)id;
    }
};

TEST_F(CameraTest, LevelBoundsSkipBlocksWithoutCollider) {
    // A static or heap TestLevel keeps its 65536-byte cell array off the stack.
    static TestLevel t(8, 4, 8);
    block_types[5].kind = BLOCK_KIND_NORMAL;
    block_types[5].group_id = -1;
    block_types[6].kind = BLOCK_KIND_NO_COLLIDER;
    block_types[6].group_id = -1;
    t.set(2, 1, 3, 5);
    t.set(6, 3, 7, 6);
    edit_level = &t.level;
    // −1 differs from tick_count 100, which forces a recompute. Block 5 at (2, 1, 3) gives bounds
    // from the cell to the cell plus one. The no-collider block at (6, 3, 7) would push max x to 7
    // if it counted.
    camera_bounds_tick = -1;
    camera_update_level_bounds();
    EXPECT_FLOAT_EQ(camera.bounds_min[0], 2);
    EXPECT_FLOAT_EQ(camera.bounds_min[1], 1);
    EXPECT_FLOAT_EQ(camera.bounds_max[0], 3);
    EXPECT_FLOAT_EQ(camera.bounds_max[2], 4);
    // Once per tick: a change within the same tick is not seen.
    t.set(6, 3, 7, 5);
    // Still tick 100, so the cached bounds stay at max x 3, not 7.
    camera_update_level_bounds();
    EXPECT_FLOAT_EQ(camera.bounds_max[0], 3);

    // Only kind-2 blocks: the unit box.
    TestLevel *only = new TestLevel(4, 4, 4);
    only->set(1, 1, 1, 6);
    edit_level = &only->level;
    camera_bounds_tick = -1;
    camera_update_level_bounds();
    EXPECT_FLOAT_EQ(camera.bounds_min[1], 0);
    EXPECT_FLOAT_EQ(camera.bounds_max[1], 1);
    delete only;
}

// The single block at cell (1, 0, 1) puts the target at that cell's centre, x = z = 1.5.
TEST_F(CameraTest, FittingKeepsTheCameraFarEnoughAndAboveGround) {
    TestLevel *t = new TestLevel(3, 1, 3);
    block_types[5].kind = BLOCK_KIND_NORMAL;
    block_types[5].group_id = -1;
    t->set(1, 0, 1, 5);
    edit_level = &t->level;
    camera_fit_level(1280, 720);
    EXPECT_GE(camera.distance, 50);
    EXPECT_GE(camera.target[1], 0);
    EXPECT_FLOAT_EQ(camera.target[0], 1.5f);
    EXPECT_FLOAT_EQ(camera.target[2], 1.5f);

    // A screenshot run at 256 x 256 allows a closer camera, between 10 and 50.
    screenshot_run = 1;
    camera_reset();
    camera_fit_level(256, 256);
    EXPECT_GE(camera.distance, 10);
    EXPECT_LT(camera.distance, 50);
    delete t;
}

TEST_F(CameraTest, FittingALargeLevelBacksAway) {
    TestLevel *t = new TestLevel(20, 4, 20);
    block_types[5].kind = BLOCK_KIND_NORMAL;
    block_types[5].group_id = -1;
    t->set(0, 0, 0, 5);
    t->set(19, 3, 19, 5);
    edit_level = &t->level;
    camera_fit_level(1280, 720);
    EXPECT_GT(camera.distance, 80);
    // The two far corners project inside the viewport.
    render_update_view(1280, 720);
    float corners[2][3] = {{0, 0, 0}, {20, 4, 20}};
    for (auto &c : corners) {
        const float *m = view_projection;
        // view_projection is read column-major, with the translation in m[12..15]. Dividing by w
        // gives normalised device coordinates, which lie within ±1 inside the viewport.
        float x = m[0] * c[0] + m[4] * c[1] + m[8] * c[2] + m[12];
        float y = m[1] * c[0] + m[5] * c[1] + m[9] * c[2] + m[13];
        float w = m[3] * c[0] + m[7] * c[1] + m[11] * c[2] + m[15];
        EXPECT_LE(std::fabs(x / w), 1.0f);
        EXPECT_LE(std::fabs(y / w), 1.0f);
    }
    delete t;
}

TEST_F(CameraTest, EmptyGridFitsTheDefaultSquare) {
    // A zero-sized grid has no blocks, so the target stays at x 0 and the distance keeps at least
    // 50.
    TestLevel *t = new TestLevel(0, 0, 0);
    edit_level = &t->level;
    camera_fit_level(800, 800);
    EXPECT_FLOAT_EQ(camera.target[0], 0);
    EXPECT_GE(camera.distance, 50);
    delete t;
}

}  // namespace
