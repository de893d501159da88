// Confetti: a seeded burst, its lifetime, where it starts, and its two colours on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/palette.h"
#include "engine/util.h"
#include "render_fixture.h"

namespace {

// Sets the screen globals the burst reads: 480 by 320 gives an aspect of 320/480 and landscape,
// while 320 by 640 gives portrait.
void set_screen(float w, float h) {
    screen_width = w;
    screen_height = h;
    screen_aspect = h / w;
    landscape = w > h;
    portrait = !landscape;
}

// Copies the confetti array byte for byte, so two runs can be compared exactly, float bits
// included.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> out(sizeof confetti);
    memcpy(out.data(), confetti, sizeof confetti);
    return out;
}

TEST(Confetti, ASeededBurstIsRepeatableAndLastsSixHundredSteps) {
    set_screen(480, 320);
    util_seed_random(4242);
    confetti_init();
    confetti_start();
    EXPECT_EQ(confetti_active, 1);
    EXPECT_EQ(confetti_timer, 600);
    // Eight draws per particle at the start, two per particle and step afterwards.
    uint64_t after_start = util_random_state;
    // Reseeding and making 8 * CONFETTI_COUNT draws must reach the state confetti_start left
    // behind, which holds only if the start made exactly that many draws.
    util_seed_random(4242);
    for (int i = 0; i < 8 * CONFETTI_COUNT; i++) util_random();
    EXPECT_EQ(util_random_state, after_start);
    // Puts back the state after the start, so the steps below continue from it even if the check
    // above failed.
    util_random_state = after_start;

    // Each particle starts at x 0, with velocities in the checked ranges and a unit-length
    // orientation quaternion, since its squared components sum to 1.
    for (const ConfettiParticle &p : confetti) {
        EXPECT_EQ(p.position[0], 0);
        EXPECT_EQ(p.position[1], 0.5f) << "landscape: the middle of the upper half";
        EXPECT_GE(p.velocity[0], -0.04f);
        EXPECT_LT(p.velocity[0], 0.04f);
        EXPECT_GE(p.velocity[1], -0.02f);
        EXPECT_LT(p.velocity[1], 0.06f);
        float n = 0;
        for (float c : p.orientation) n += c * c;
        EXPECT_NEAR(n, 1, 1e-5);
        EXPECT_NEAR(fabsf(p.spin[3]), 1, 0.02f) << "a small turn per step";
    }
    float start_y = 0;
    for (const ConfettiParticle &p : confetti) start_y += p.position[1];
    // The timer starts at 600, so 599 updates leave the burst shown and the 600th update clears
    // it.
    for (int step = 1; step <= 599; step++) confetti_update();
    EXPECT_EQ(confetti_active, 1) << "still shown after step 599";
    float end_y = 0;
    for (const ConfettiParticle &p : confetti) end_y += p.position[1];
    // Compares the sum of heights over all particles, not the height of any single particle.
    EXPECT_LT(end_y, start_y - 100 * 1.0f) << "gravity pulls the burst down";
    std::vector<uint8_t> first_run = snapshot();
    uint64_t first_state = util_random_state;
    confetti_update();
    EXPECT_EQ(confetti_active, 0) << "gone after step 600";
    std::vector<uint8_t> last = snapshot();
    confetti_update();  // inactive: nothing moves, nothing is drawn from the generator
    EXPECT_EQ(snapshot(), last);

    // The same seed gives the same burst.
    util_seed_random(4242);
    // Restarts without confetti_init, with the same seed, so the 599 steps must repeat the first
    // run both bit for bit and in generator state.
    confetti_start();
    for (int step = 1; step <= 599; step++) confetti_update();
    EXPECT_EQ(snapshot(), first_run);
    EXPECT_EQ(util_random_state, first_state);

    confetti_stop();
    EXPECT_EQ(confetti_active, 0);
}

// Portrait starts at height 1.0 rather than landscape's 0.5, and both the first and the hundredth
// particle are checked.
TEST(Confetti, PortraitStartsHigher) {
    set_screen(320, 640);
    util_seed_random(1);
    confetti_start();
    EXPECT_EQ(confetti[0].position[1], 1.0f);
    EXPECT_EQ(confetti[99].position[1], 1.0f);
    confetti_stop();
}

// An orthographic view straight down the z axis: the confetti plane at z = 0 fills the target.
class ConfettiDraw : public ::testing::Test {
  protected:
    // The camera basis handed to confetti_draw: the eye looks along +z from z = -10.
    const float eye[3] = {0, 0, -10}, right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
    float vp[16] = {};
    void SetUp() override {
        RENDERER_REQUIRE();
        palette_init();
        set_screen(480, 320);
        // The view-projection keeps x and y unscaled and shrinks z by 100, so the plane z = 0 lies
        // well inside the depth range.
        vp[0] = vp[5] = 1;
        vp[10] = 0.01f;
        vp[15] = 1;
        util_seed_random(7);
        confetti_start();
        // One square in the middle, facing the eye; the others far outside the view.
        for (ConfettiParticle &p : confetti) p.position[0] = 100;
        // The quaternion {0, 0, 0, 1} has w last and means no rotation, so square 0 faces the eye.
        confetti[0].position[0] = confetti[0].position[1] = 0;
        const float identity[4] = {0, 0, 0, 1};
        memcpy(confetti[0].orientation, identity, sizeof identity);
        // Zoom 1 is the orthographic camera, and zoom 0 makes the draw wait, as the last test
        // shows.
        camera.zoom = 1;
    }
    void TearDown() override { confetti_stop(); }
    std::vector<uint8_t> draw() {
        gl_fixture::Target target(64, 64);
        target.clear(0, 0, 0, 1);
        // Culling is on, so a back colour can show only if the back is drawn as its own
        // front-facing face; depth testing is switched back on afterwards.
        glEnable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        confetti_draw(eye, right, up, forward, vp, 10);  // half size 10: squares of 0.8
        glEnable(GL_DEPTH_TEST);
        return target.read();
    }
};

// Allows 2 of 255 per channel between the palette's float colour and the read pixel.
void expect_colour(const uint8_t *p, const float *rgb, const char *what) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], rgb[c] * 255, 2) << what;
}

TEST_F(ConfettiDraw, FrontAndBackShowTheirOwnColours) {
    std::vector<uint8_t> p = draw();
    // 4 * (32 * 64 + 32) is the RGBA offset of the centre pixel of the 64-wide target; pixel 0 is
    // a corner.
    expect_colour(&p[4 * (32 * 64 + 32)], palette_colours[6], "front");
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "only the square is drawn";
    EXPECT_EQ(colour_batch.count, 0) << "flushed";

    // Half a turn about the vertical axis: the square shows its back.
    const float half_turn[4] = {0, 1, 0, 0};
    // {0, 1, 0, 0} is a half turn about y.
    memcpy(confetti[0].orientation, half_turn, sizeof half_turn);
    p = draw();
    expect_colour(&p[4 * (32 * 64 + 32)], palette_colours[26], "back");
}

TEST_F(ConfettiDraw, APerspectiveCameraWaitsThenTurnsOrthographic) {
    // At zoom 0 nothing is drawn while the timer is 600; after six updates it is 594, so the next
    // draw switches the camera but draws nothing, and the draw after that shows the square.
    camera.zoom = 0;
    std::vector<uint8_t> p = draw();
    EXPECT_EQ(p[4 * (32 * 64 + 32)], 0) << "nothing drawn";
    EXPECT_EQ(camera.zoom, 0) << "the timer is not below 595 yet";
    for (int i = 0; i < 6; i++) confetti_update();
    // The updates moved square 0 and turned it, so its position and orientation are set again.
    confetti[0].position[0] = confetti[0].position[1] = 0;
    const float identity[4] = {0, 0, 0, 1};
    memcpy(confetti[0].orientation, identity, sizeof identity);
    p = draw();
    EXPECT_EQ(p[4 * (32 * 64 + 32)], 0) << "the draw that switches still draws nothing";
    EXPECT_EQ(camera.zoom, 1);
    p = draw();
    EXPECT_NE(p[4 * (32 * 64 + 32)] + p[4 * (32 * 64 + 32) + 1] + p[4 * (32 * 64 + 32) + 2], 0);
}

}  // namespace
