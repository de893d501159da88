/*
 * Builds the camera, light and shadow matrices the renderer draws with, and issues the lit, icon
 * and depth draws that use them. render_update_matrices (level view) and
 * render_update_menu_matrices (menu scene) each derive a view-projection, a light view-projection
 * and a shadow matrix, then store model, camera, light and shadow matrices in matrices[0..3] of
 * each object whose role is nonzero. The draw and shadow-pass functions read those stored
 * matrices, so the update must run first in a frame. Matrices are column-major float[16], and
 * render_mat4_mul(a, b) yields b·a, so a is applied first. The shadow pass renders into
 * shadow_framebuffer with the depth program, and the main pass puts that texture on unit 1 and the
 * atlas on unit 0, the units render_begin_lit gives the lit samplers.
 */
#include "engine/render/shading.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include <GLES2/gl2.h>

#include "engine/app.h"
#include "engine/render/blockmesh.h"
#include "engine/render/editmesh.h"
#include "engine/render/render.h"
#include "engine/render/camera.h"
#include "menus/menu.h"
#include "world/editor/editor.h"
#include "world/object.h"

// Pixel coordinates with the origin at top-left to clip space. Both update functions rewrite it,
// the menu one from the menu's screen size.
float screen_matrix[16];
float view_matrix[16];
// projection·view for the level camera. The next global is its inverse, made right after it, for
// turning clip points back into world points.
float view_projection[16];
float inverse_view_projection[16];
// World to the light's clip space for the level view. shadow_matrix is this followed by
// BIAS_MATRIX.
float light_view_projection[16];
float shadow_matrix[16];
// Half-size of the light's orthographic box as last computed, before the menu's widening.
float light_extent;
// Set only by render_update_menu_matrices. The menu's inverse, light and shadow matrices live in
// menu_camera instead.
float menu_view_projection[16];

// Clip space to shadow-map coordinates: x, y and depth from -1..1 to 0..1.
static const float BIAS_MATRIX[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

// Computes out = b·a. out must not alias a or b, because entries of out are written while the same
// column of a is still being read.
void render_mat4_mul(const float *a, const float *b, float *out) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += b[k * 4 + r] * a[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

// Inverse by cofactors: inv holds the adjugate, and the determinant is expanded along the first
// row. When det is exactly 0 nothing is divided, so out is the unscaled adjugate.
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

// Turns a quaternion (x, y, z, w) into a rotation. The 1 − 2(…) diagonal is a pure rotation only
// for a unit quaternion. Example: (0, 0, 0, 1) leaves the identity.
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

// Builds T·R·S in one matrix: each rotation column is scaled by its axis, and the position goes in
// column 3. Example: scale (2, 1, 1) doubles column 0 only.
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

// Moves by −eye, then rotates by the inverse orientation. The inverse is the conjugate over the
// squared norm, so a zero quaternion divides by zero.
void render_mat4_view(const float q[4], const float eye[3], float *out) {
    float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    float inverse[4] = {-q[0] / n, -q[1] / n, -q[2] / n, q[3] / n};
    float rotation[16], translation[16];
    render_mat4_rotation(inverse, rotation);
    render_mat4_translation(-eye[0], -eye[1], -eye[2], translation);
    render_mat4_mul(translation, rotation, out);
}

// y points down. x = 0 gives −1, x = width gives 1, y = 0 gives 1, y = height gives −1, and z is
// only scaled by 0.01. Example: width 800 maps (400, 0) to (0, 1).
void render_screen_matrix(float width, float height, float *out) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = 2 / width;
    out[5] = -2 / height;
    out[10] = 0.01f;
    out[12] = -1;
    out[13] = 1;
    out[15] = 1;
}

// Maps eye depth 2..400 onto −1..1: z = 2 gives (4 − 402)/398 = −1, and z = 400 gives 1. Depth
// grows along +z, as in perspective's w = z.
static void orthographic(float hx, float hy, float *out) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = 1 / hx;
    out[5] = 1 / hy;
    out[10] = 2.0f / 398.0f;
    out[14] = -402.0f / 398.0f;
    out[15] = 1;
}

// The far plane is fixed at 400 and w = eye z. z = near gives −near/near = −1, and z = 400 gives
// 1. a scales x, and the field of view comes from camera.fov_y.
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
    // zoom 1 is orthographic in the orientation landscape picks, and zoom 0 is perspective with
    // near 0.2.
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

// Slot [2] is read by the shadow passes. Slot [3] maps to shadow-map coordinates.
static void object_matrices(ObjectInstance *o, const float *vp, const float *light_vp,
                            const float *shadow) {
    render_mat4_model(o->position, o->rotation, o->scale, o->matrices[0]);
    render_mat4_mul(o->matrices[0], vp, o->matrices[1]);
    render_mat4_mul(o->matrices[0], light_vp, o->matrices[2]);
    render_mat4_mul(o->matrices[0], shadow, o->matrices[3]);
}

// Orthographic box of ±e in x and y, with near..far mapped to −1..1.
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
    // The box covers the larger of the two view-cone widths at view_distance. Example: d = 20 with
    // a 90° field of view gives 2·20·tan 45° = 40.
    float e = fmaxf(2 * d * tanf(camera.fov_y / 2), 2 * d * tanf(camera.fov_x / 2));
    // Outside pure orthographic zoom, the box is capped at 50, and near −40 takes in casters up to
    // 40 units behind light_pos.
    if (camera.zoom != 1.0f && e >= 50) e = 50;
    light_extent = e;
    light_projection(e, camera.zoom == 1.0f ? 2.0f : -40.0f, 400, projection);
    render_mat4_mul(light_view, projection, light_view_projection);
    render_mat4_mul(light_view_projection, BIAS_MATRIX, shadow_matrix);
    // Objects with role 0 keep their old matrices, and the shadow pass skips them too.
    for (int i = 0; i < object_table.count; i++) {
        ObjectInstance *o = &object_table.objects[i];
        if (o->role) object_matrices(o, view_projection, light_view_projection, shadow_matrix);
    }
}

// A camera that cannot be looked through leaves the matrices as they were: one inf or NaN in them
// would carry on into every projected point and every value measured from one.
void render_update_menu_matrices() {
    MenuCamera *m = &menu_camera;
    if (!camera_menu_is_sound(m) || !std::isfinite(screen_aspect) || screen_aspect <= 0) return;
    camera_orientation_from_angles(m->yaw, m->pitch, m->orientation);
    camera_rotate_axis(m->orientation, 0, m->right);
    camera_rotate_axis(m->orientation, 1, m->up);
    camera_rotate_axis(m->orientation, 2, m->forward);
    // Places the eye distance back along forward from target. Example: target (0, 0, 0), forward
    // (0, 0, 1) and distance 10 give eye (0, 0, −10).
    for (int i = 0; i < 3; i++) m->eye[i] = m->target[i] - m->forward[i] * m->distance;
    render_mat4_view(m->orientation, m->eye, m->view);
    float projection[16];
    orthographic(m->ortho_half, m->ortho_half * screen_aspect, projection);
    render_mat4_mul(m->view, projection, menu_view_projection);
    render_mat4_invert(menu_view_projection, m->inverse_view_projection);
    render_screen_matrix(screen_width, screen_height, screen_matrix);

    float light_pos[3], light_view[16];
    // The light sits distance back along light_dir from target, and its box spans depths 2 to
    // 2·distance.
    for (int i = 0; i < 3; i++) light_pos[i] = m->target[i] - m->light_dir[i] * m->distance;
    render_mat4_view(m->light_orientation, light_pos, light_view);
    float d = m->distance;
    float e = fmaxf(2 * d * tanf(camera.fov_y / 2), 2 * d * tanf(camera.fov_x / 2));
    light_extent = e;
    // On tab 0 the box grows with menu_fade: 0.5 gives 1.25e and 1 gives 2e. Other tabs use 2e.
    // light_extent keeps the unwidened e.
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


// Sets the uniforms that stay fixed across a batch of meshes. Each call must be paired with
// render_end_lit, which disables the three attributes again.
void render_begin_lit(const float light_dir[3], float fade_near, float fade_far) {
    const RenderProgram *p = &render_programs[PROGRAM_LIT];
    glUseProgram(p->program);
    glUniform3f(p->light, light_dir[0], light_dir[1], light_dir[2]);
    glUniform2f(p->fog_dist, fade_near, fade_far);
    glUniform3f(p->fog_center, camera.fade_centre[0], camera.fade_centre[1], camera.fade_centre[2]);
    glUniform1f(p->zoom, camera.ortho_half);
    glUniform1i(p->texture, 0);
    glUniform1i(p->depth_map, 1);
    glEnableVertexAttribArray(p->pos);
    glEnableVertexAttribArray(p->normal);
    glEnableVertexAttribArray(p->uv);
}

void render_end_lit() {
    const RenderProgram *p = &render_programs[PROGRAM_LIT];
    glDisableVertexAttribArray(p->pos);
    glDisableVertexAttribArray(p->normal);
    glDisableVertexAttribArray(p->uv);
}

// These setters write through glUniform, which acts on the current program, so they belong between
// render_begin_lit and render_end_lit.
void render_set_lit_light(const float light_dir[3]) {
    glUniform3f(render_programs[PROGRAM_LIT].light, light_dir[0], light_dir[1], light_dir[2]);
}

void render_set_lit_fade(float fade_near, float fade_far) {
    glUniform2f(render_programs[PROGRAM_LIT].fog_dist, fade_near, fade_far);
}

void render_set_lit_fade_centre(const float centre[3]) {
    glUniform3f(render_programs[PROGRAM_LIT].fog_center, centre[0], centre[1], centre[2]);
}

// Expects the lit program to be current. A lit vertex is 36 bytes: position at 0, normal at 12 and
// a three-float uv at 24.
void render_draw_mesh_matrices(const Mesh *mesh, const float *model, const float *mvp,
                               const float *shadow) {
    if (!mesh || mesh->lit_count <= 0 || !mesh->lit_buffer) return;
    const RenderProgram *p = &render_programs[PROGRAM_LIT];
    glUniformMatrix4fv(p->m_mat, 1, GL_FALSE, model);
    glUniformMatrix4fv(p->mvp_mat, 1, GL_FALSE, mvp);
    glUniformMatrix4fv(p->depth_mat, 1, GL_FALSE, shadow);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->lit_buffer);
    glVertexAttribPointer(p->pos, 3, GL_FLOAT, GL_FALSE, 36, (const void *)0);
    glVertexAttribPointer(p->normal, 3, GL_FLOAT, GL_FALSE, 36, (const void *)12);
    glVertexAttribPointer(p->uv, 3, GL_FLOAT, GL_FALSE, 36, (const void *)24);
    glDrawArrays(GL_TRIANGLES, 0, mesh->lit_count);
    // Rebinds the shared buffer, so later draws that point attributes at render_vertex_buffer do
    // not read this mesh's buffer.
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
}

// Scale enters only the camera matrix. The model and shadow matrices use the unscaled m0, so
// lighting and the shadow lookup see the mesh at scale 1. The caller must have called
// render_begin_lit.
static void draw_mesh_with(const Mesh *mesh, const float position[3], const float rotation[4],
                           float scale, const float *vp, const float *shadow) {
    if (!mesh || mesh->lit_count <= 0) return;
    const float one[3] = {1, 1, 1}, scaled[3] = {scale, scale, scale};
    float m0[16], m[16], mvp[16], depth[16];
    render_mat4_model(position, rotation, one, m0);
    render_mat4_model(position, rotation, scaled, m);
    render_mat4_mul(m, vp, mvp);
    render_mat4_mul(m0, shadow, depth);
    render_draw_mesh_matrices(mesh, m0, mvp, depth);
}

void render_draw_mesh(const Mesh *mesh, const float position[3], const float rotation[4], float scale) {
    draw_mesh_with(mesh, position, rotation, scale, view_projection, shadow_matrix);
}

// Brackets itself with begin and end, leaving the lit program current. NO_SHADOW is all zeros, so
// each shadow coordinate comes out (0, 0, 0, 0).
void render_draw_mesh_icon(const Mesh *mesh, const float position[3], float scale) {
    if (!mesh || mesh->lit_count <= 0) return;
    static const float UNROTATED[4] = {0, 0, 0, 1}, NO_SHADOW[16] = {};
    const float one[3] = {1, 1, 1}, scaled[3] = {scale, scale, scale};
    float m0[16], m[16], mvp[16];
    render_mat4_model(position, UNROTATED, one, m0);
    render_mat4_model(position, UNROTATED, scaled, m);
    render_mat4_mul(m, view_projection, mvp);
    render_begin_lit(camera.light_dir, 1e6f, 2e6f);
    render_draw_mesh_matrices(mesh, m0, mvp, NO_SHADOW);
    render_end_lit();
}

// Needs render_update_menu_matrices earlier in the frame.
void render_draw_mesh_menu(const Mesh *mesh, const float position[3], const float rotation[4],
                           float scale) {
    draw_mesh_with(mesh, position, rotation, scale, menu_view_projection, menu_camera.shadow_matrix);
}

// Depth vertices are bare 12-byte positions in a buffer of their own. The caller must make the
// depth program current with pos enabled, as the shadow-pass functions do.
void render_draw_mesh_depth_matrix(const Mesh *mesh, const float *light_mvp) {
    if (!mesh || mesh->depth_count <= 0 || !mesh->depth_buffer) return;
    const RenderProgram *p = &render_programs[PROGRAM_DEPTH];
    glUniformMatrix4fv(p->mvp_mat, 1, GL_FALSE, light_mvp);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->depth_buffer);
    glVertexAttribPointer(p->pos, 3, GL_FLOAT, GL_FALSE, 12, (const void *)0);
    glDrawArrays(GL_TRIANGLES, 0, mesh->depth_count);
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
}

// Uses the level light matrix and, unlike the lit path, the scaled model.
void render_draw_mesh_depth(const Mesh *mesh, const float position[3], const float rotation[4],
                            float scale) {
    if (!mesh || mesh->depth_count <= 0) return;
    const float scaled[3] = {scale, scale, scale};
    float m[16], mvp[16];
    render_mat4_model(position, rotation, scaled, m);
    render_mat4_mul(m, light_view_projection, mvp);
    render_draw_mesh_depth_matrix(mesh, mvp);
}

// One slot each, so begin and end calls pair up and cannot nest.
static GLint saved_framebuffer;
static GLint saved_viewport[4];
// The shadow pass a frame nobody saw left out: 0 none, 1 the level view's, 2 the menu's.
static int owed_shadow_pass;

static GLboolean saved_blend;

void render_begin_shadow_map() {
    // Starting any shadow pass clears what was owed, including when called through
    // render_settle_shadow_pass.
    owed_shadow_pass = 0;
    // Depths are packed into the colour: blending with what the frame before left on would
    // spoil them, and the frame's shadows with them.
    saved_blend = glIsEnabled(GL_BLEND);
    glDisable(GL_BLEND);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_framebuffer);
    glGetIntegerv(GL_VIEWPORT, saved_viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_framebuffer);
    glViewport(0, 0, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void render_end_shadow_map() {
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)saved_framebuffer);
    glViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
    if (saved_blend) glEnable(GL_BLEND);
}

static const float IDENTITY_ROTATION[4] = {0, 0, 0, 1};

// The editor zoom mesh is drawn only while editor_zoom.block is set, with editor_zoom.progress as
// its scale.
void render_shadow_pass_game() {
    const RenderProgram *p = &render_programs[PROGRAM_DEPTH];
    glUseProgram(p->program);
    glEnableVertexAttribArray(p->pos);
    if (editor_zoom.block)
        render_draw_mesh_depth(&editor_mesh, editor_zoom.view_position, IDENTITY_ROTATION,
                               editor_zoom.progress);
    for (int i = 0; i < object_table.count; i++) {
        const ObjectInstance *o = &object_table.objects[i];
        if (!o->role) continue;
        render_draw_mesh_depth_matrix(&object_table.meshes[o->mesh_slot], o->matrices[2]);
    }
    glDisableVertexAttribArray(p->pos);
}

void render_shadow_pass_menu() {
    const RenderProgram *p = &render_programs[PROGRAM_DEPTH];
    glUseProgram(p->program);
    glEnableVertexAttribArray(p->pos);
    // The loop ends at once if either menu array is null. Only objects with casts_shadow are
    // drawn.
    for (int i = 0; i < menu_object_count && menu_objects && menu_object_meshes; i++) {
        const ObjectInstance *o = &menu_objects[i];
        if (!o->role || !o->casts_shadow) continue;
        render_draw_mesh_depth_matrix(&menu_object_meshes[o->mesh_slot], o->matrices[2]);
    }
    glDisableVertexAttribArray(p->pos);
}

void render_shadow_pass(bool game) {
    render_begin_shadow_map();
    if (game) render_shadow_pass_game();
    else render_shadow_pass_menu();
    render_end_shadow_map();
}

// A second call before settling replaces the first.
void render_owe_shadow_pass(bool game) { owed_shadow_pass = game ? 1 : 2; }

// render_begin_shadow_map clears the flag, so one settle runs the owed pass once.
void render_settle_shadow_pass() {
    if (owed_shadow_pass) render_shadow_pass(owed_shadow_pass == 1);
}

// Clears whichever framebuffer is bound. Unit 0 is left active, so later texture binds land there
// while the shadow map stays on unit 1.
void render_begin_main_pass() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
}
