/*
 * Draws each displayed frame: a shadow pass, then either the level view or the menu, then touch
 * ripples and physics debug lines, and finally empties the line batch. render_frame picks the
 * level view while app_state is at most 51 and the menu above it, for both the shadow pass and the
 * main pass. The level view draws lit meshes between render_begin_lit and render_end_lit, then the
 * editing overlays, then the 2D layer of menus, HUD, buttons and keyboard. The helpers append
 * triangles to the shared batches and flush them right away, with view_projection for world
 * geometry and screen_matrix for screen points.
 */
#include "engine/render/frame.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/levelview.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/editmesh.h"
#include "engine/render/layout.h"
#include "engine/render/lines.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "runtime/physics/physics.h"
#include "runtime/script/inspect.h"
#include "runtime/script/scriptlabel.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/object.h"

// One ripple per touch slot, kept between frames so that a ripple goes on fading and growing after
// its touch ends.
TouchRipple touch_ripples[3];

static const float IDENTITY_ROTATION[4] = {0, 0, 0, 1};
// Keyboard key of the voxel editor's face tool.
static const int FACE_TOOL_KEY = 135;

// A touch in phase 1 or 2 (raw not 3) restarts its slot's ripple at alpha 0.5, radius 32 and
// growth 2 on every frame it lasts. Once released, alpha falls 0.02 a frame, so the ripple shows
// for 25 more frames. Growth shrinks by 0.95 a frame, so the radius goes 32, 34, 35.9 and so on.
static void draw_ripples() {
    // Collects batch_triangle's results so that the batch is flushed, with blending, only when
    // some ripple added a triangle.
    int appended = 0;
    for (int i = 0; i < 3; i++) {
        const TouchSlot *slot = &touch_slots[i];
        TouchRipple *r = &touch_ripples[i];
        if ((slot->phase == 1 || slot->phase == 2) && slot->raw != 3) {
            r->alpha = 0.5f;
            r->x = slot->x;
            r->y = slot->y;
            r->radius = 32;
            r->growth = 2;
        }
        if (r->alpha <= 0) continue;
        // The marker fades over whatever lies there: no text is read on it.
        static const float WHITE[3] = {1, 1, 1};
        const float box[4] = {r->x - r->radius, r->y - r->radius, 2 * r->radius, 2 * r->radius};
        layout_add_flying("touch", box, WHITE, r->alpha);
        // A fan of 64 triangles, each from the centre to the rim points at angles k and k-1, at z
        // -100. Each vertex is seven floats: x, y, z, r, g, b, alpha.
        for (int k = 1; k <= 64; k++) {
            float a1 = k * 2 * 3.14159265f / 64, a0 = (k - 1) * 2 * 3.14159265f / 64;
            float v[21] = {r->x, r->y, -100, 1, 1, 1, r->alpha,
                           r->x + r->radius * cosf(a1), r->y + r->radius * sinf(a1), -100, 1, 1, 1, r->alpha,
                           r->x + r->radius * cosf(a0), r->y + r->radius * sinf(a0), -100, 1, 1, 1, r->alpha};
            appended |= batch_triangle(colour_alpha_batch, v);
        }
        r->alpha -= 0.02f;
        r->radius += r->growth;
        r->growth *= 0.95f;
    }
    if (appended) {
        glEnable(GL_BLEND);
        render_flush_colour_alpha(screen_matrix);
        glDisable(GL_BLEND);
    }
}

bool render_frame_unseen;

void render_frame() {
    // While render_frame_unseen is set, the shadow pass goes through render_owe_shadow_pass
    // instead of being drawn.
    if (render_frame_unseen) render_owe_shadow_pass(app_state <= 51);
    else render_shadow_pass(app_state <= 51);
    render_begin_main_pass();
    button_shown_frame(1);
    if (app_state <= 51)
        render_draw_game(1);
    else
        render_draw_menu(1);
    button_shown_frame(0);
    if (show_touches) draw_ripples();
    // Physics debug lines show only while playing with play_flags[2] set, in the editor's idle
    // state or state 3 or 8.
    if (physics_debug_lines && playing && play_flags[2] &&
        (app_state == APP_STATE_EDITOR_IDLE || app_state == 3 || app_state == 8)) {
        physics_debug_draw();
        lines_flush(view_projection);
    }
    // Lines the views did not draw this frame (played from the menu, thumbnails, the play menu
    // over the level) are dropped, or they would pile up until the batch is full.
    line_batch.count = 0;
}

// The faces of the block in the voxel editor as textured quads (the face tool's overlay).
static void draw_face_overlay() {
    // voxels holds six planes of sx*sy*sz face bytes, one per direction, in the order of STEP (+x,
    // -x, +y, -y, +z, -z). A byte of 0, or one with bit 7 set, draws nothing; any other byte
    // indexes palette_colours.
    const BlockType *b = editor_paint.block;
    const uint8_t *voxels = editor_paint.voxels;
    if (!b || !voxels) return;
    int sx = editor_paint.size[0], sy = editor_paint.size[1], sz = editor_paint.size[2];
    int plane = sx * sy * sz;
    float origin[3];
    // The block's corner in world cells: the painted cell's position less the block's own
    // cell_offset.
    for (int a = 0; a < 3; a++) origin[a] = (float)(editor_paint.cell_position[a] - b->cell_offset[a]);
    // Each voxel is 0.125 wide, and a quad corner lies at -0.005 or 0.13 from the voxel's start,
    // so the quad stands 0.005 proud on every side. For x = 2 it spans 0.245 to 0.38.
    const float A = -0.005f, B = 0.13f;
    static const int8_t CORNERS[6][4][3] = {
        {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}},
        {{1, 1, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}},
        {{0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}}, {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}};
    static const int STEP[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float UV[4][2] = {{0.9677734375f, 0.9384765625f}, {0.9384765625f, 0.9384765625f},
                            {0.9384765625f, 0.9677734375f}, {0.9677734375f, 0.9677734375f}};
    for (int d = 0; d < 6; d++)
        for (int z = 0; z < sz; z++)
            for (int y = 0; y < sy; y++)
                for (int x = 0; x < sx; x++) {
                    int i = x + sx * (y + sy * z);
                    uint8_t f = voxels[d * plane + i];
                    if (f == 0 || (f & 0x80)) continue;
                    int n[3] = {x + STEP[d][0], y + STEP[d][1], z + STEP[d][2]};
                    // A face is hidden when the neighbouring voxel in direction d has a nonzero
                    // byte on the facing side. d ^ 1 gives the opposite direction, so +x pairs
                    // with -x. Voxels at the block's edge always show their face.
                    if (n[0] >= 0 && n[0] < sx && n[1] >= 0 && n[1] < sy && n[2] >= 0 && n[2] < sz &&
                        voxels[(d ^ 1) * plane + n[0] + sx * (n[1] + sy * n[2])] != 0)
                        continue;
                    const float *c = palette_colours[f];
                    float v[4][9];
                    for (int k = 0; k < 4; k++) {
                        // The first two corners are brightened 1.5 and the last two darkened 0.5,
                        // shading each face from one edge to the other.
                        float shade = k < 2 ? 1.5f : 0.5f;
                        for (int a = 0; a < 3; a++) {
                            int p[3] = {x, y, z};
                            v[k][a] = origin[a] + 0.125f * p[a] + (CORNERS[d][k][a] ? B : A);
                        }
                        // All four corners sample the same small atlas square, so the face colour
                        // comes from the vertex colour.
                        v[k][3] = UV[k][0];
                        v[k][4] = UV[k][1];
                        v[k][5] = c[0] * shade;
                        v[k][6] = c[1] * shade;
                        v[k][7] = c[2] * shade;
                        v[k][8] = 1;
                    }
                    float t[27];
                    // The quad's corners 0-1-2-3 are split into triangles 0-1-2 and 0-2-3.
                    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
                    for (auto &tri : tris) {
                        for (int k = 0; k < 3; k++) memcpy(t + 9 * k, v[tri[k]], sizeof v[0]);
                        batch_triangle(textured_batch, t);
                    }
                }
    glEnable(GL_BLEND);
    render_flush_textured(view_projection);
    glDisable(GL_BLEND);
}

static void draw_face_markers() {
    for (int i = 0; i < editor_paint.marker_count && i < EDITOR_FACE_MARKERS; i++) {
        const float *p = editor_paint.marker_positions[i], *n = editor_paint.marker_normals[i];
        // Markers whose normal has no positive dot product with camera.forward are skipped.
        if (n[0] * camera.forward[0] + n[1] * camera.forward[1] + n[2] * camera.forward[2] <= 0) continue;
        float t[3];
        // Tangent t is perpendicular to n: (0, n2, -n1) when n lies along z, otherwise (n1, -n0,
        // 0). b = n × t completes the frame, and the corners at ±0.5 along t and b outline a unit
        // square centred on the marker.
        if (n[0] == 0 && n[1] == 0) {
            t[0] = 0;
            t[1] = n[2];
            t[2] = -n[1];
        } else {
            t[0] = n[1];
            t[1] = -n[0];
            t[2] = 0;
        }
        float len = sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (len == 0) continue;
        for (float &c : t) c /= len;
        float b[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
        float corner[4][3];
        const float st[4] = {0.5f, -0.5f, -0.5f, 0.5f}, sb[4] = {0.5f, 0.5f, -0.5f, -0.5f};
        for (int k = 0; k < 4; k++)
            for (int a = 0; a < 3; a++) corner[k][a] = p[a] + st[k] * t[a] + sb[k] * b[a];
        for (int k = 0; k < 4; k++) {
            const float *c0 = corner[k], *c1 = corner[(k + 1) % 4];
            // Each edge is raised 0.01 in y and drawn 0.01 wide in white.
            render_line_3d(c0[0], c0[1] + 0.01f, c0[2], c1[0], c1[1] + 0.01f, c1[2], 1, 1, 1, 0.01f);
        }
    }
    render_flush_colour(view_projection);
}

// Two white bars at alpha 0.2 along +x and +z from the origin, each ending in a triangle tip at
// 5.625. They sit at y 0.01, just above the floor.
static void draw_floor_axes() {
    static const float P[12][2] = {{0.0625f, 5.625f}, {-0.25f, 5}, {0, 5}, {0, 0}, {5, 0}, {5, -0.25f},
                                   {5.625f, 0.0625f}, {5, 0.375f}, {5, 0.125f}, {0.125f, 0.125f},
                                   {0.125f, 5}, {0.375f, 5}};
    static const int T[6][3] = {{0, 1, 11}, {10, 2, 3}, {10, 3, 9}, {8, 9, 3}, {8, 3, 4}, {6, 7, 5}};
    for (auto &tri : T) {
        float v[21];
        for (int k = 0; k < 3; k++) {
            float *o = v + 7 * k;
            o[0] = P[tri[k]][0];
            o[1] = 0.01f;
            o[2] = P[tri[k]][1];
            o[3] = o[4] = o[5] = 1;
            o[6] = 0.2f;
        }
        batch_triangle(colour_alpha_batch, v);
    }
    glEnable(GL_BLEND);
    render_flush_colour_alpha(view_projection);
    glDisable(GL_BLEND);
}

static void draw_select_box() {
    float x0 = select_box[0], y0 = select_box[1], x1 = select_box[2], y1 = select_box[3];
    // A frame 2 points thick: the outer rectangle lies 1 point outside select_box's edges and the
    // inner one 1 point inside. The eight triangles pair up, two per side.
    const float P[8][2] = {{x1 + 1, y0 - 1}, {x0 - 1, y0 - 1}, {x0 - 1, y1 + 1}, {x1 + 1, y1 + 1},
                           {x1 - 1, y0 + 1}, {x0 + 1, y0 + 1}, {x0 + 1, y1 - 1}, {x1 - 1, y1 - 1}};
    static const int T[8][3] = {{0, 1, 5}, {0, 5, 4}, {5, 1, 2}, {5, 2, 6},
                                {7, 6, 2}, {7, 2, 3}, {0, 4, 7}, {0, 7, 3}};
    for (auto &tri : T) {
        float v[18];
        for (int k = 0; k < 3; k++) {
            float *o = v + 6 * k;
            o[0] = P[tri[k]][0];
            o[1] = P[tri[k]][1];
            o[2] = 0;
            o[3] = o[4] = o[5] = 1;
        }
        batch_triangle(colour_batch, v);
    }
    render_flush_colour(screen_matrix);
}

static void draw_2d_layer() {
    if (!playing) draw_floor_axes();
    render_set_mag_filter(1);
    if (!playing) {
        inventory_draw();
        if (!keyboard_is_open()) blockbar_draw();
    }
    // What is drawn before this line is depth-tested; everything after it draws over the world in
    // call order. The depth test is switched back on at the end for the next 3D drawing.
    glDisable(GL_DEPTH_TEST);
    if (!playing) {
        editor_menu_draw();
        if (app_state == APP_STATE_SELECT) draw_select_box();
    }
    hud_draw();
    button_draw_group(0);
    button_draw_group(1);
    overlay_draw();
    button_draw_group(2);
    keyboard_draw();
    hud_draw_reward_icons();
    inspect_draw();
    glEnable(GL_DEPTH_TEST);
}

void render_draw_game(int with_ui) {
    // While the play menu is open, and app_state is not APP_STATE_SHARE_OPEN, the world is not
    // drawn; only the 2D layer is, if with_ui is set.
    if (!(playmenu_is_open() && app_state != APP_STATE_SHARE_OPEN)) {
        render_set_mag_filter(0);
        float e = light_extent;
        render_begin_lit(camera.light_dir, e / 2, e);
        // The ground follows the target and grows with the light square.
        const float down[3] = {0, -1, 0}, origin[3] = {0, 0, 0};
        // The ground is lit straight down and fades between 8 and 24 around the origin. It is
        // scaled by 0.04 * light_extent (4 for an extent of 100) and placed at camera.fade_centre.
        render_set_lit_light(down);
        render_set_lit_fade(8, 24);
        render_set_lit_fade_centre(origin);
        float identity[16], translate[16], scale[16], model[16], mvp[16], depth[16];
        render_mat4_identity(identity);
        render_mat4_translation(camera.fade_centre[0], camera.fade_centre[1], camera.fade_centre[2], translate);
        render_mat4_identity(scale);
        scale[0] = scale[5] = scale[10] = 0.04f * e;
        render_mat4_mul(scale, translate, model);
        render_mat4_mul(model, view_projection, mvp);
        render_mat4_mul(model, shadow_matrix, depth);
        render_draw_mesh_matrices(&ground_mesh, identity, mvp, depth);
        // Everything drawn after the ground fades between half the light extent and the full
        // extent, around fade_centre.
        render_set_lit_fade(e / 2, e);
        render_set_lit_fade_centre(camera.fade_centre);

        if (editor_zoom.block)
            render_draw_mesh(&editor_mesh, editor_zoom.view_position, IDENTITY_ROTATION,
                             editor_zoom.progress);
        render_set_lit_light(camera.light_dir);
        for (int i = 0; i < object_table.count; i++) {
            const ObjectInstance *o = &object_table.objects[i];
            const Mesh *m = &object_table.meshes[o->mesh_slot];
            if (!o->role || m->lit_count <= 0) continue;
            // The object the camera is zoomed inside is drawn with fading switched off, and the
            // fade is restored for the next object.
            if (i == zoom_inside_object) render_set_lit_fade(-1, 0);
            render_draw_mesh_matrices(m, o->matrices[0], o->matrices[1], o->matrices[3]);
            if (i == zoom_inside_object) render_set_lit_fade(e / 2, e);
        }
        // render_end_lit has to follow the lit meshes in both branches, before the unlit overlays
        // and line flushes.
        if (!play_only) {
            if (!playing && editor_selection.count && selection_outline_visible)
                render_draw_mesh(&editor_selection_mesh, editor_selection_offset, IDENTITY_ROTATION, 1);
            render_end_lit();
            if (!screenshot_run) lines_flush(view_projection);
            if (keyboard_is_open() && keyboard_selected_key() == FACE_TOOL_KEY) draw_face_overlay();
            if (editor_paint.type_id != -1) draw_face_markers();
            scriptlabel_draw();
            wire_draw_all();
        } else {
            // Playing from the menu: no editing layer, but the lit drawing still ends here.
            render_end_lit();
        }
        // Without UI, the function returns after the 3D scene. With it, the 2D layer is drawn even
        // when the world was skipped.
        if (!with_ui) return;
    }
    if (with_ui) draw_2d_layer();
}

void render_draw_menu(int with_ui) {
    // The menu's camera target (at y 0) and ortho half-size go into camera so that the lit pass
    // uses the menu's view. FLT_MAX turns fading off.
    camera.fade_centre[0] = menu_camera.target[0];
    camera.fade_centre[1] = 0;
    camera.fade_centre[2] = menu_camera.target[2];
    camera.ortho_half = menu_camera.ortho_half;
    menu_clear_ground();
    render_set_mag_filter(0);
    render_begin_lit(menu_camera.light_dir, FLT_MAX, FLT_MAX);
    // The null checks are made on every iteration, so missing menu arrays draw no objects.
    for (int i = 0; i < menu_object_count && menu_objects && menu_object_meshes; i++) {
        const ObjectInstance *o = &menu_objects[i];
        const Mesh *m = &menu_object_meshes[o->mesh_slot];
        if (!o->role || m->lit_count <= 0) continue;
        render_draw_mesh_matrices(m, o->matrices[0], o->matrices[1], o->matrices[3]);
    }
    render_end_lit();
    render_set_mag_filter(1);
    menu_draw(with_ui);
}
