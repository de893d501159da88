// Confetti: a burst of two-coloured paper squares tumbling down in front of the camera.
#pragma once
#include <cstdint>

enum { CONFETTI_COUNT = 100, CONFETTI_STEPS = 600 };

struct ConfettiParticle {
    float position[2];     // on the plane in front of the eye, in orthographic half sizes
    float orientation[4];  // quaternion x, y, z, w
    float velocity[2];     // change of position per step
    float spin[4];         // applied to the orientation every step
};

extern ConfettiParticle confetti[CONFETTI_COUNT];
extern uint8_t confetti_active;
extern int confetti_timer;

void confetti_init();
void confetti_start();
void confetti_stop();
void confetti_update();
void confetti_draw(const float eye[3], const float right[3], const float up[3], const float forward[3],
                   const float *view_projection, float half_size);
