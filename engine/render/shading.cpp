#include "engine/render/shading.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/render/camera.h"
#include "menus/menu.h"
#include "world/object.h"

float screen_matrix[16];
float view_matrix[16];
float view_projection[16];
float inverse_view_projection[16];
float light_view_projection[16];
float shadow_matrix[16];
float light_extent;
float menu_view_projection[16];

// Clip space to shadow-map coordinates: x, y and depth from -1..1 to 0..1.
static const float BIAS_MATRIX[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

void render_mat4_mul(const float *a, const float *b, float *out) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += b[k * 4 + r] * a[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

void render_mat4_invert(const float *m, float *out) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    float scale = det == 0.0f ? 1.0f : 1.0f / det;
    for (int i = 0; i < 16; i++) out[i] = inv[i] * scale;
}

void render_mat4_identity(float *out) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1;
}

void render_mat4_translation(float x, float y, float z, float *out) {
    render_mat4_identity(out);
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

void render_mat4_rotation(const float q[4], float *out) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    render_mat4_identity(out);
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y + w * z);
    out[2] = 2 * (x * z - w * y);
    out[4] = 2 * (x * y - w * z);
    out[5] = 1 - 2 * (x * x + z * z);
    out[6] = 2 * (y * z + w * x);
    out[8] = 2 * (x * z + w * y);
    out[9] = 2 * (y * z - w * x);
    out[10] = 1 - 2 * (x * x + y * y);
}

void render_mat4_model(const float position[3], const float q[4], const float scale[3], float *out) {
    render_mat4_rotation(q, out);
    for (int r = 0; r < 3; r++) {
        out[0 + r] *= scale[0];
        out[4 + r] *= scale[1];
        out[8 + r] *= scale[2];
    }
    out[12] = position[0];
    out[13] = position[1];
    out[14] = position[2];
}

void render_mat4_view(const float q[4], const float eye[3], float *out) {
    float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    float inverse[4] = {-q[0] / n, -q[1] / n, -q[2] / n, q[3] / n};
    float rotation[16], translation[16];
    render_mat4_rotation(inverse, rotation);
    render_mat4_translation(-eye[0], -eye[1], -eye[2], translation);
    render_mat4_mul(translation, rotation, out);
}

void render_screen_matrix(float width, float height, float *out) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = 2 / width;
    out[5] = -2 / height;
    out[10] = 0.01f;
    out[12] = -1;
    out[13] = 1;
    out[15] = 1;
}

static void orthographic(float hx, float hy, float *out) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = 1 / hx;
    out[5] = 1 / hy;
    out[10] = 2.0f / 398.0f;
    out[14] = -402.0f / 398.0f;
    out[15] = 1;
}

static void perspective(float a, float near, float *out) {
    float f = 1 / tanf(camera.fov_y / 2);
    memset(out, 0, 16 * sizeof(float));
    out[0] = a * f;
    out[5] = f;
    out[10] = (400 + near) / (400 - near);
    out[14] = -800 * near / (400 - near);
    out[11] = 1;
}

void render_update_view(int width, int height) {
    float a = (float)height / (float)width;
    render_mat4_view(camera.orientation, camera.eye, view_matrix);
    float h = camera.ortho_half;
    float projection[16];
    if (camera.zoom == 1.0f) {
        if (landscape == 1)
            orthographic(h / a, h, projection);
        else
            orthographic(h, h * a, projection);
    } else if (camera.zoom == 0.0f) {
        perspective(a, 0.2f, projection);
    } else {
        float z = camera.zoom;
        float near = 2 * z + 0.2f * (1 - z);
        float p[16], o[16];
        perspective(a, near, p);
        orthographic(h, h * a, o);
        for (int i = 0; i < 16; i++) projection[i] = (1 - z) * p[i] + z * o[i];
    }
    render_mat4_mul(view_matrix, projection, view_projection);
    render_mat4_invert(view_projection, inverse_view_projection);
}

static void object_matrices(ObjectInstance *o, const float *vp, const float *light_vp,
                            const float *shadow) {
    render_mat4_model(o->position, o->rotation, o->scale, o->matrices[0]);
    render_mat4_mul(o->matrices[0], vp, o->matrices[1]);
    render_mat4_mul(o->matrices[0], light_vp, o->matrices[2]);
    render_mat4_mul(o->matrices[0], shadow, o->matrices[3]);
}

static void light_projection(float e, float near, float far, float *out) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = 1 / e;
    out[10] = 2 / (far - near);
    out[14] = -(far + near) / (far - near);
    out[15] = 1;
}

void render_update_matrices(int width, int height) {
    render_update_view(width, height);
    render_screen_matrix((float)width, (float)height, screen_matrix);
    float light_view[16], projection[16];
    render_mat4_view(camera.light_orientation, camera.light_pos, light_view);
    float d = camera.view_distance;
    float e = fmaxf(2 * d * tanf(camera.fov_y / 2), 2 * d * tanf(camera.fov_x / 2));
    if (camera.zoom != 1.0f && e >= 50) e = 50;
    light_extent = e;
    light_projection(e, camera.zoom == 1.0f ? 2.0f : -40.0f, 400, projection);
    render_mat4_mul(light_view, projection, light_view_projection);
    render_mat4_mul(light_view_projection, BIAS_MATRIX, shadow_matrix);
    for (int i = 0; i < object_table.count; i++) {
        ObjectInstance *o = &object_table.objects[i];
        if (o->role) object_matrices(o, view_projection, light_view_projection, shadow_matrix);
    }
}

void render_update_menu_matrices() {
    MenuCamera *m = &menu_camera;
    camera_orientation_from_angles(m->yaw, m->pitch, m->orientation);
    camera_rotate_axis(m->orientation, 0, m->right);
    camera_rotate_axis(m->orientation, 1, m->up);
    camera_rotate_axis(m->orientation, 2, m->forward);
    for (int i = 0; i < 3; i++) m->eye[i] = m->target[i] - m->forward[i] * m->distance;
    render_mat4_view(m->orientation, m->eye, m->view);
    float projection[16];
    orthographic(m->ortho_half, m->ortho_half * screen_aspect, projection);
    render_mat4_mul(m->view, projection, menu_view_projection);
    render_mat4_invert(menu_view_projection, m->inverse_view_projection);
    render_screen_matrix(screen_width, screen_height, screen_matrix);

    float light_pos[3], light_view[16];
    for (int i = 0; i < 3; i++) light_pos[i] = m->target[i] - m->light_dir[i] * m->distance;
    render_mat4_view(m->light_orientation, light_pos, light_view);
    float d = m->distance;
    float e = fmaxf(2 * d * tanf(camera.fov_y / 2), 2 * d * tanf(camera.fov_x / 2));
    light_extent = e;
    float widened = current_tab == 0 ? e * (menu_fade * menu_fade + 1) : e * 2;
    light_projection(widened, 2, 2 * d, projection);
    render_mat4_mul(light_view, projection, m->light_view_projection);
    render_mat4_mul(m->light_view_projection, BIAS_MATRIX, m->shadow_matrix);
    for (int i = 0; i < menu_object_count; i++) {
        ObjectInstance *o = &menu_objects[i];
        if (o->role)
            object_matrices(o, menu_view_projection, m->light_view_projection, m->shadow_matrix);
    }
}
