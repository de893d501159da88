// Matrices of the level view and the menu scene, and lit / depth drawing of meshes: the main
// pass with shadows and the shadow-map pass.
#pragma once
#include <cstdint>

struct Mesh;

extern float screen_matrix[16];
extern float view_matrix[16];
extern float view_projection[16];
extern float inverse_view_projection[16];
extern float light_view_projection[16];
extern float shadow_matrix[16];
extern float light_extent;
extern float menu_view_projection[16];

// Column-major 4x4 maths. out = b * a (a applied first); out must not alias an input.
void render_mat4_mul(const float *a, const float *b, float *out);
// Inverse by cofactors; a singular matrix leaves the unscaled adjugate.
void render_mat4_invert(const float *m, float *out);
void render_mat4_identity(float *out);
void render_mat4_translation(float x, float y, float z, float *out);
// Rotation of a quaternion (x, y, z, w), not normalised.
void render_mat4_rotation(const float q[4], float *out);
// translation(position) x rotation(q) x scale(sx, sy, sz)
void render_mat4_model(const float position[3], const float q[4], const float scale[3], float *out);
// Inverse rotation (conjugate over squared length) times translation by -eye.
void render_mat4_view(const float q[4], const float eye[3], float *out);
void render_screen_matrix(float width, float height, float *out);

void render_update_view(int width, int height);
void render_update_matrices(int width, int height);
void render_update_menu_matrices();

void render_begin_lit(const float light_dir[3], float fade_near, float fade_far);
void render_end_lit();
void render_draw_mesh(const Mesh *mesh, const float position[3], const float rotation[4], float scale);
void render_draw_mesh_menu(const Mesh *mesh, const float position[3], const float rotation[4],
                           float scale);
void render_draw_mesh_depth(const Mesh *mesh, const float position[3], const float rotation[4],
                            float scale);
// A mesh as an icon over the scene: unrotated, lit by the camera's light, with no cast shadow;
// its own lit run.
void render_draw_mesh_icon(const Mesh *mesh, const float position[3], float scale);
// Lit and depth draws of a mesh with matrices already computed (an object's).
void render_draw_mesh_matrices(const Mesh *mesh, const float *model, const float *mvp,
                               const float *shadow);
void render_draw_mesh_depth_matrix(const Mesh *mesh, const float *light_mvp);
// Sets the lit program's uniforms between draws of one lit run.
void render_set_lit_light(const float light_dir[3]);
void render_set_lit_fade(float fade_near, float fade_far);
void render_set_lit_fade_centre(const float centre[3]);

void render_begin_shadow_map();
void render_end_shadow_map();
void render_shadow_pass_game();
void render_shadow_pass_menu();
// The whole shadow pass of the level view (game) or of the menu.
void render_shadow_pass(bool game);
// A frame nobody sees leaves its shadow pass out, nearly all of a headless frame's time; a
// picture drawn later with the shadows as that frame left them (a dialog's backdrop) settles the
// pass first. Any shadow pass drawn in between (a thumbnail's) clears the debt.
void render_owe_shadow_pass(bool game);
void render_settle_shadow_pass();
void render_begin_main_pass();
