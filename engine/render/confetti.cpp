/*
 * Animates a timed burst of confetti as a fixed pool of spinning squares. confetti_start launches
 * every particle from one point with a random speed, orientation and spin, and arms the timer.
 * Each confetti_update applies drag, gravity and jitter and spins each piece until the timer runs
 * out. confetti_draw places two-sided squares in a plane ahead of the camera. Nothing moves or
 * draws while confetti_active is 0.
 */
#include "engine/render/confetti.h"

#include <cmath>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/util.h"

ConfettiParticle confetti[CONFETTI_COUNT];
uint8_t confetti_active;
int confetti_timer;

static const float TWO_PI = 6.28318530718f;

void confetti_init() { confetti_active = 0; }

void confetti_stop() { confetti_active = 0; }

// Gives a unit quaternion for any three angles; with the other two zero, a1 turns about x, a2
// about y and a3 about z.
static void quaternion_from_angles(float a1, float a2, float a3, float q[4]) {
    float s1 = sinf(a1 / 2), c1 = cosf(a1 / 2), s2 = sinf(a2 / 2), c2 = cosf(a2 / 2);
    float s3 = sinf(a3 / 2), c3 = cosf(a3 / 2);
    q[0] = c3 * s1 * c2 + s3 * c1 * s2;
    q[1] = c3 * c1 * s2 - s3 * s1 * c2;
    q[2] = s3 * c1 * c2 - c3 * s1 * s2;
    q[3] = s3 * s1 * s2 + c3 * c1 * c2;
}

void confetti_start() {
    confetti_active = 1;
    float y0 = landscape == 1 ? 0.5f : 0.5f * screen_aspect;
    for (ConfettiParticle &p : confetti) {
        p.position[0] = 0;
        p.position[1] = y0;
        float r1 = util_random_unit(), r2 = util_random_unit();
        // For r from 0 to 1 the x speed stays within ±0.04 and the y speed runs from -0.02 to
        // 0.06, so the burst leans upward.
        p.velocity[0] = r1 * 0.08f - 0.04f;
        p.velocity[1] = r2 * 0.08f - 0.04f + 0.02f;
        float a[3], s[3];
        for (float &v : a) v = util_random_unit() * TWO_PI;
        for (float &v : s) v = util_random_unit() * 0.4f - 0.2f;
        quaternion_from_angles(a[0], a[1], a[2], p.orientation);
        quaternion_from_angles(s[0], s[1], s[2], p.spin);
    }
    confetti_timer = CONFETTI_STEPS;
}

// Hamilton product a * b.
static void quaternion_multiply(const float a[4], const float b[4], float out[4]) {
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

void confetti_update() {
    if (!confetti_active) return;
    for (ConfettiParticle &p : confetti) {
        float q1 = util_random_unit(), q2 = util_random_unit();
        p.velocity[0] = p.velocity[0] * 0.98f + q1 * 0.006f - 0.003f;
        // Gravity of 0.0004 is taken off before the 0.98 drag. With no jitter a falling piece
        // settles where v = (v - 0.0004) * 0.98, that is at -0.0196 per step.
        p.velocity[1] = (p.velocity[1] - 0.0004f) * 0.98f + q2 * 0.006f - 0.003f;
        p.position[0] += p.velocity[0];
        p.position[1] += p.velocity[1];
        float q[4];
        quaternion_multiply(p.orientation, p.spin, q);
        for (int i = 0; i < 4; i++) p.orientation[i] = q[i];
    }
    // The test reads the value before the decrement: from CONFETTI_STEPS = N, the N-th update sees
    // 1 and ends the burst.
    if (confetti_timer-- < 2) confetti_active = 0;
}

// v' = q v q*, for a unit quaternion.
static void rotate(const float q[4], const float v[3], float out[3]) {
    float t[3] = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]),
                  2 * (q[0] * v[1] - q[1] * v[0])};
    out[0] = v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]);
    out[1] = v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]);
    out[2] = v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0]);
}

void confetti_draw(const float eye[3], const float right[3], const float up[3], const float forward[3],
                   const float *view_projection, float h) {
    if (!confetti_active) return;
    if (camera.zoom == 0) {
        // A perspective camera would show the plane out of scale: switch to orthographic first.
        if (confetti_timer < CONFETTI_STEPS - 5) camera.zoom = 1;
        return;
    }
    float s = 0.04f * h;
    const float corners[4][3] = {{s, s, 0}, {-s, s, 0}, {-s, -s, 0}, {s, -s, 0}};
    const float *front = palette_colours[6], *back = palette_colours[26];
    // The last two triangles repeat the first two in reverse winding, giving each square a back
    // face in the back colour.
    static const int TRIANGLES[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    for (const ConfettiParticle &p : confetti) {
        float centre[3], v[4][3];
        for (int i = 0; i < 3; i++)
            centre[i] = eye[i] + 10 * forward[i] + h * p.position[0] * right[i] + h * p.position[1] * up[i];
        for (int k = 0; k < 4; k++) {
            rotate(p.orientation, corners[k], v[k]);
            for (int i = 0; i < 3; i++) v[k][i] += centre[i];
        }
        layout_add_flying_quad("confetti", v, view_projection, front);
        for (int t = 0; t < 4; t++) {
            const float *rgb = t < 2 ? front : back;
            float out[18];
            for (int k = 0; k < 3; k++) {
                const float *c = v[TRIANGLES[t][k]];
                float *o = out + 6 * k;
                o[0] = c[0];
                o[1] = c[1];
                o[2] = c[2];
                o[3] = rgb[0];
                o[4] = rgb[1];
                o[5] = rgb[2];
            }
            batch_triangle(colour_batch, out);
        }
    }
    if (colour_batch.count) render_flush_colour(view_projection);
}
