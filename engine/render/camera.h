// The orbit camera of the level view, its save stack, the level bounds and fitting, and the
// record of the menu scene's camera.
#pragma once
#include <cstdint>

struct Camera {
    float zoom;              // 1 orthographic, 0 perspective, between: a blend
    float fov_y, fov_x;
    float target[3];
    float bounds_min[3], bounds_max[3];  // occupied cells; max exclusive
    float distance;
    float pitch, yaw;
    float distance_change;   // added to distance by the next camera_update_vectors
    float light_yaw, light_pitch;
    float orientation[4];    // quaternion x, y, z, w
    float light_orientation[4];
    float right[3], up[3], forward[3];
    float light_dir[3];
    float view_distance;
    float ortho_half;
    float eye[3];
    float light_pos[3];
    float fade_centre[3];
    // A light block's centre, which the fade centre keeps instead of following the target.
    uint8_t fixed_fade;
    float light_centre[3];
};

struct CameraStackEntry {
    float zoom;
    float target[3];
    float yaw, pitch, distance;
    float light_yaw, light_pitch;
    uint8_t custom_orientation, fixed_light, fixed_fade;
    float light_centre[3];
    float orientation[4];
    float light_orientation[4];
};

struct MenuCamera {
    float target[3];
    float up[3];
    float orientation[4];
    float eye[3];
    float right[3];
    float forward[3];
    float ortho_half;
    float yaw, pitch, distance;
    float view[16];
    float inverse_view_projection[16];
    float light_view_projection[16];
    float shadow_matrix[16];
    float light_yaw, light_pitch;
    float light_orientation[4];
    float light_dir[3];
};

enum { CAMERA_STACK_SIZE = 4 };

// Single-precision bits 0x3F1D9014: atan(1/sqrt(2)), the isometric angle.
#define CAMERA_DEFAULT_PITCH 0.6154797f

extern Camera camera;
extern MenuCamera menu_camera;
extern uint8_t camera_custom_orientation;
extern uint8_t camera_fixed_light;
extern int camera_bounds_tick;
extern int camera_stack_depth;
extern CameraStackEntry camera_stack[CAMERA_STACK_SIZE];

void camera_init();
void camera_reset();
void camera_update_fov();
void camera_update_vectors();
void camera_update_level_bounds();
void camera_fit_level(int width, int height);
// Both return 1 when done, 0 when refused (a full stack, or nothing saved).
int camera_push();
int camera_pop();
void camera_tick();
// Whether the menu camera can be looked through: every value finite, a positive size and
// distance. One never set (before the first screen size) cannot.
int camera_menu_is_sound(const MenuCamera *m);

// The orbit rule shared with the menu camera: q_y(yaw) * q_x(pitch).
void camera_orientation_from_angles(float yaw, float pitch, float out[4]);
// Rotates a unit axis (0 x, 1 y, 2 z) by a quaternion, which need not be normalised.
void camera_rotate_axis(const float q[4], int axis, float out[3]);
