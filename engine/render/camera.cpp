/*
 * Keeps the single global camera: yaw, pitch, distance and target feed camera_update_vectors,
 * which derives the quaternion, axis vectors, eye, light direction and fade centre, so those
 * inputs need that call before the derived values are read. The light direction follows the
 * camera's yaw unless a fixed light or a custom orientation is set. Level bounds are scanned from
 * edit_level's grid and cached per tick. camera_fit_level combines them with the view_projection
 * from render_update_view to centre and zoom on the level. A fixed-size stack saves and restores
 * the camera's inputs around temporary views.
 */
#include "engine/render/camera.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/render/shading.h"
#include "menus/session.h"
#include "world/block.h"

Camera camera;
MenuCamera menu_camera;
uint8_t camera_custom_orientation;
uint8_t camera_fixed_light;
// -1 forces the next camera_update_level_bounds call to rescan instead of keeping cached bounds.
int camera_bounds_tick = -1;
int camera_stack_depth;
CameraStackEntry camera_stack[CAMERA_STACK_SIZE];

static const float PI_F = 3.14159265358979f;

void camera_init() {
    camera_stack_depth = 0;
    camera.zoom = 1;
    camera_bounds_tick = -1;
}

// Returns 1 only when all nine values are finite and distance and ortho_half are above zero.
int camera_menu_is_sound(const MenuCamera *m) {
    const float values[] = {m->target[0], m->target[1], m->target[2], m->yaw, m->pitch, m->distance, m->ortho_half,
                            m->light_yaw, m->light_pitch};
    for (float v : values)
        if (!std::isfinite(v)) return 0;
    return m->distance > 0 && m->ortho_half > 0;
}

// Yaw π/4, distance 100 on large screens (else 80), target at the origin; custom orientation and
// fixed light are dropped before fov and vectors are derived.
void camera_reset() {
    camera.zoom = 1;
    camera.pitch = CAMERA_DEFAULT_PITCH;
    camera.yaw = PI_F / 4;
    camera.distance = large_screen ? 100.0f : 80.0f;
    camera.distance_change = 0;
    camera.target[0] = camera.target[1] = camera.target[2] = 0;
    camera_custom_orientation = 0;
    camera_fixed_light = 0;
    camera.fixed_fade = 0;
    camera_update_fov();
    camera_update_vectors();
}

// fov_y is k scaled by screen_aspect but capped at k, and fov_x divides it back: aspect 2 gives
// 0.267 and 0.1335, aspect 0.5 gives 0.1335 and 0.267.
void camera_update_fov() {
    const float k = 0.267f;
    float product = screen_aspect * k;
    camera.fov_y = (float)std::fmin((double)product, (double)k);
    camera.fov_x = camera.fov_y / screen_aspect;
}

// Quaternion (x, y, z, w) of a pitch turn about x followed by a yaw turn about y; yaw 0 and pitch
// 0 give (0, 0, 0, 1).
void camera_orientation_from_angles(float yaw, float pitch, float out[4]) {
    float cy = cosf(yaw / 2), sy = sinf(yaw / 2);
    float cp = cosf(pitch / 2), sp = sinf(pitch / 2);
    out[0] = cy * sp;
    out[1] = sy * cp;
    out[2] = -sy * sp;
    out[3] = cy * cp;
}

// Writes the unit x, y or z axis rotated by q, one column of its rotation matrix; any axis other
// than 0 or 1 gives z.
void camera_rotate_axis(const float q[4], int axis, float out[3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    if (axis == 0) {
        out[0] = 1 - 2 * (y * y + z * z);
        out[1] = 2 * (x * y + w * z);
        out[2] = 2 * (x * z - w * y);
    } else if (axis == 1) {
        out[0] = 2 * (x * y - w * z);
        out[1] = 1 - 2 * (x * x + z * z);
        out[2] = 2 * (y * z + w * x);
    } else {
        out[0] = 2 * (x * z + w * y);
        out[1] = 2 * (y * z - w * x);
        out[2] = 1 - 2 * (x * x + y * y);
    }
}

void camera_update_vectors() {
    // With a custom orientation, orientation and light_orientation are used as they stand.
    if (!camera_custom_orientation) {
        camera_orientation_from_angles(camera.yaw, camera.pitch, camera.orientation);
        if (!camera_fixed_light) {
            // The light swings further as pitch passes π/4: up to π/4 light_yaw is yaw − π/2, at
            // pitch π/2 swing is 1 and light_yaw is yaw − 3π/4.
            double swing = std::fmax(0.0, (double)((camera.pitch - PI_F / 4) / (PI_F / 4)));
            camera.light_yaw = camera.yaw - PI_F / 2 - (float)swing * (PI_F / 4);
            camera.light_pitch = PI_F / 4;
            camera_orientation_from_angles(camera.light_yaw, camera.light_pitch,
                                           camera.light_orientation);
        }
    }
    camera_rotate_axis(camera.orientation, 0, camera.right);
    camera_rotate_axis(camera.orientation, 1, camera.up);
    camera_rotate_axis(camera.orientation, 2, camera.forward);
    camera_rotate_axis(camera.light_orientation, 2, camera.light_dir);
    // A pending distance_change is applied once and cleared.
    camera.distance += camera.distance_change;
    camera.distance_change = 0;
    camera.view_distance = camera.distance;
    camera.ortho_half = 0.1f * camera.distance;
    for (int i = 0; i < 3; i++) {
        camera.eye[i] = camera.target[i] - camera.forward[i] * camera.distance;
        camera.light_pos[i] = camera.target[i] - camera.light_dir[i] * camera.distance;
    }
    // Without a fixed fade the fade centre is the target dropped onto y = 0.
    if (camera.fixed_fade) {
        memcpy(camera.fade_centre, camera.light_centre, sizeof camera.fade_centre);
    } else {
        camera.fade_centre[0] = camera.target[0];
        camera.fade_centre[1] = 0;
        camera.fade_centre[2] = camera.target[2];
    }
}

// A cell counts for the level's extent unless it (or its multi-cell leader) has no collider kind.
static int cell_counts(int id) {
    if (id <= 0 || id >= BLOCK_TYPE_SLOTS) return 0;
    const BlockType *t = &block_types[id];
    if (t->kind == BLOCK_KIND_NO_COLLIDER) return 0;
    if (t->group_id >= 0 && t->group_id < BLOCK_TYPE_SLOTS &&
        block_types[t->group_id].kind == BLOCK_KIND_NO_COLLIDER)
        return 0;
    return 1;
}

void camera_update_level_bounds() {
    // A second call in the same tick keeps the earlier bounds even if the grid changed.
    if (camera_bounds_tick == tick_count) return;
    int found = 0;
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    const BlockType *level = edit_level;
    if (level && level->grid) {
        int sx = level->grid_size[0], sy = level->grid_size[1], sz = level->grid_size[2];
        for (int z = 0; z < sz; z++)
            for (int y = 0; y < sy; y++)
                for (int x = 0; x < sx; x++) {
                    if (!cell_counts(level->grid[x + sx * (y + sy * z)])) continue;
                    int p[3] = {x, y, z};
                    for (int a = 0; a < 3; a++) {
                        // found is 0 on the first counted cell, so that cell seeds both lo and hi.
                        if (!found || p[a] < lo[a]) lo[a] = p[a];
                        if (!found || p[a] > hi[a]) hi[a] = p[a];
                    }
                    found = 1;
                }
    }
    // bounds_max is one past the highest cell: counted cells only at x 3 and 5 give 3..6; with
    // none counted the box is 0..1 on each axis.
    for (int a = 0; a < 3; a++) {
        camera.bounds_min[a] = found ? (float)lo[a] : 0.0f;
        camera.bounds_max[a] = found ? (float)(hi[a] + 1) : 1.0f;
    }
    camera_bounds_tick = tick_count;
}

// Multiplies p by the column-major view_projection, divides by w and maps −1..1 to pixels,
// flipping y so a larger py is lower on screen.
static void project_point(const float p[3], int width, int height, float *px, float *py) {
    const float *m = view_projection;
    float cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    float cy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    float cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    *px = width / 2.0f + (cx / cw) * width / 2.0f;
    *py = height / 2.0f - (cy / cw) * height / 2.0f;
}

void camera_fit_level(int width, int height) {
    const BlockType *level = edit_level;
    int size[3] = {0, 0, 0};
    if (level && level->grid)
        for (int a = 0; a < 3; a++) size[a] = level->grid_size[a];
    int lo[3], hi[3];
    // Play-only mode frames only counted cells, rescanned now; otherwise the whole grid.
    if (play_only) {
        camera_bounds_tick = -1;
        camera_update_level_bounds();
        for (int a = 0; a < 3; a++) {
            lo[a] = (int)camera.bounds_min[a];
            hi[a] = (int)camera.bounds_max[a] - 1;
        }
    } else {
        for (int a = 0; a < 3; a++) {
            lo[a] = 0;
            hi[a] = size[a] - 1;
        }
    }
    // Centre of the inclusive cell range: lo 0 and hi 9 give 4.5 + 0 + 0.5 = 5, the middle of
    // 0..10.
    for (int a = 0; a < 3; a++) camera.target[a] = (hi[a] - lo[a]) * 0.5f + lo[a] + 0.5f;
    camera_update_vectors();
    // The projection must match the new target before the extreme points are picked.
    render_update_view(width, height);

    // Extreme points in order: leftmost, rightmost, topmost, bottommost.
    float extreme[4][3] = {{8, 0, 8}, {-8, 0, 8}, {-8, 0, -8}, {8, 0, -8}};
    // Only each non-empty cell's min and max corners are projected; each extreme keeps the world
    // corner with the smallest or largest screen x or y, and with no such cell the fallback points
    // stay.
    if (size[0] != 0) {
        float best[4] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
        float found[4][3];
        int any = 0;
        for (int z = 0; z < size[2]; z++)
            for (int y = 0; y < size[1]; y++)
                for (int x = 0; x < size[0]; x++) {
                    int id = level->grid[x + size[0] * (y + size[1] * z)];
                    if (id == 0) continue;
                    if (play_only && !cell_counts(id)) continue;
                    float corners[2][3] = {{(float)x, (float)y, (float)z},
                                           {(float)x + 1, (float)y + 1, (float)z + 1}};
                    for (int c = 0; c < 2; c++) {
                        float px, py;
                        project_point(corners[c], width, height, &px, &py);
                        int take[4] = {px < best[0], px > best[1], py < best[2], py > best[3]};
                        float value[4] = {px, px, py, py};
                        for (int k = 0; k < 4; k++)
                            if (take[k]) {
                                best[k] = value[k];
                                memcpy(found[k], corners[c], sizeof found[k]);
                            }
                        any = 1;
                    }
                }
        if (any) memcpy(extreme, found, sizeof extreme);
    }

    // Room is the screen minus 10% of its shorter side: 1000×600 gives room 940×540.
    double margin = (double)(width < height ? width : height) * 0.1;
    double room_x = width - margin, room_y = height - margin;
    float smallest = screenshot_run ? 10.0f : 50.0f;
    float distance_step = 50;
    float height_step = (float)size[1];
    // Halving search: distance moves by 50, 25, 12.5 … inward while the extremes fit and outward
    // otherwise, never below smallest; target y moves by size[1]/2, /4 … toward vertical centring,
    // never below 0.
    for (int iteration = 0; iteration < 8; iteration++) {
        // Rebuilds view_projection from the vectors updated at the end of the previous pass.
        render_update_view(width, height);
        float min_x = FLT_MAX, max_x = -FLT_MAX, min_y = FLT_MAX, max_y = -FLT_MAX;
        for (int k = 0; k < 4; k++) {
            float px, py;
            project_point(extreme[k], width, height, &px, &py);
            min_x = fminf(min_x, px);
            max_x = fmaxf(max_x, px);
            min_y = fminf(min_y, py);
            max_y = fmaxf(max_y, py);
        }
        float span_x = max_x - min_x, span_y = max_y - min_y;
        if (span_y < room_y && span_x < room_x)
            camera.distance -= distance_step;
        else
            camera.distance += distance_step;
        if (camera.distance < smallest) camera.distance = smallest;
        height_step *= 0.5f;
        float centre_y = min_y + span_y / 2;
        if (centre_y < height / 2.0f)
            camera.target[1] += height_step;
        else
            camera.target[1] = fmaxf(camera.target[1] - height_step, 0.0f);
        distance_step *= 0.5f;
        camera_update_vectors();
    }
}

// Maps any angle into [0, 2π): −π/2 becomes 3π/2.
static float wrap_angle(float a) {
    const float two_pi = 2 * PI_F;
    a = fmodf(a, two_pi);
    if (a < 0) a += two_pi;
    return a;
}

// Returns 0 without saving when the stack is full; otherwise the live yaw and pitch are wrapped
// too. Only inputs are saved, and pop rebuilds the derived vectors.
int camera_push() {
    if (camera_stack_depth < 0 || camera_stack_depth >= CAMERA_STACK_SIZE) return 0;
    camera.yaw = wrap_angle(camera.yaw);
    camera.pitch = wrap_angle(camera.pitch);
    CameraStackEntry *e = &camera_stack[camera_stack_depth++];
    e->zoom = camera.zoom;
    memcpy(e->target, camera.target, sizeof e->target);
    e->yaw = camera.yaw;
    e->pitch = camera.pitch;
    e->distance = camera.distance;
    e->light_yaw = camera.light_yaw;
    e->light_pitch = camera.light_pitch;
    e->custom_orientation = camera_custom_orientation;
    e->fixed_light = camera_fixed_light;
    e->fixed_fade = camera.fixed_fade;
    memcpy(e->light_centre, camera.light_centre, sizeof e->light_centre);
    memcpy(e->orientation, camera.orientation, sizeof e->orientation);
    memcpy(e->light_orientation, camera.light_orientation, sizeof e->light_orientation);
    return 1;
}

// Returns 0 on an empty stack; otherwise any distance_change still pending is added to the
// restored distance by camera_update_vectors.
int camera_pop() {
    if (camera_stack_depth <= 0 || camera_stack_depth > CAMERA_STACK_SIZE) return 0;
    const CameraStackEntry *e = &camera_stack[--camera_stack_depth];
    camera.zoom = e->zoom;
    memcpy(camera.target, e->target, sizeof camera.target);
    camera.yaw = e->yaw;
    camera.pitch = e->pitch;
    camera.distance = e->distance;
    camera.light_yaw = e->light_yaw;
    camera.light_pitch = e->light_pitch;
    camera_custom_orientation = e->custom_orientation;
    camera_fixed_light = e->fixed_light;
    camera.fixed_fade = e->fixed_fade;
    memcpy(camera.light_centre, e->light_centre, sizeof camera.light_centre);
    memcpy(camera.orientation, e->orientation, sizeof camera.orientation);
    memcpy(camera.light_orientation, e->light_orientation, sizeof camera.light_orientation);
    camera_update_fov();
    camera_update_vectors();
    return 1;
}

void camera_tick() {}
