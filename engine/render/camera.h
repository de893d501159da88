// Orbit camera (stand-in until the scene module lands).
#pragma once

struct Camera {
    float zoom;  // 1 orthographic, 0 perspective
};
extern Camera camera;

void camera_init();
void camera_tick();
void camera_update_vectors();
void camera_update_fov();
