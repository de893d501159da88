// Drawing the wires of the editor: port markers, routed paths with their jumps and junction
// marks, unrouted three-leg paths, drag handles and the warning on wires that found no route.
#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/shading.h"
#include "runtime/script/wire.h"
#include "runtime/script/wire_edit.h"
#include "runtime/script/wire_route.h"
#include "runtime/script/wiretype.h"
#include "world/editor/editor.h"
#include "world/object.h"

static const uint8_t WIRE_RGB[9][3] = {{255, 255, 255}, {255, 230, 64}, {0, 220, 255},   {0, 255, 128}, {255, 128, 64},
                                       {255, 64, 64},   {255, 128, 192}, {160, 170, 200}, {0, 128, 255}};

void wire_type_colour(int wire_type, float rgb[3]) {
    // Pointer types share their value type's colour.
    int k = wire_type <= 0 || wire_type >= WIRE_TYPE_COUNT ? 0 : wire_type == 1 ? 1 : (wire_type - 2) / 2 + 2;
    for (int a = 0; a < 3; a++) rgb[a] = WIRE_RGB[k][a] / 255.0f;
}

static const float SIDE_DIR[4][3] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};

// One flat face (a triangle or a quad, corners counter-clockwise seen from outside), shaded by
// its normal against the camera's light like every wire box.
static void add_face(const float (*corner)[3], int n, const float normal[3], const float rgb[3]) {
    float nl = 0;
    for (int a = 0; a < 3; a++) nl += normal[a] * camera.light_dir[a];
    float shade = 0.8f - 0.2f * nl + 0.1f * normal[1];
    for (int t = 0; t + 2 < n; t++) {
        const int k[3] = {0, t + 1, t + 2};
        float vert[18];
        for (int i = 0; i < 3; i++)
            for (int a = 0; a < 3; a++) vert[i * 6 + a] = corner[k[i]][a], vert[i * 6 + 3 + a] = rgb[a] * shade;
        batch_triangle(colour_batch, vert);
    }
}

// A box whose top face may take a colour of its own.
static void add_box(const float c[3], const float rgb[3], const float top_rgb[3], const float h[3]) {
    static const float N[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; f++) {
        int axis = f / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
        float sign = N[f][axis];
        float corner[4][3];
        static const float UV[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; k++) {
            corner[k][axis] = c[axis] + sign * h[axis];
            corner[k][u] = c[u] + UV[k][0] * h[u];
            corner[k][v] = c[v] + UV[k][1] * h[v];
        }
        add_face(corner, 4, N[f], f == 2 ? top_rgb : rgb);
    }
}

void wire_mesh_add_box_rgb(const float c[3], const float rgb[3], float hx, float hy, float hz) {
    const float h[3] = {hx, hy, hz};
    add_box(c, rgb, rgb, h);
}

void wire_mesh_add_box(const float centre[3], int wire_type, float half_x, float half_y, float half_z) {
    float rgb[3];
    wire_type_colour(wire_type, rgb);
    wire_mesh_add_box_rgb(centre, rgb, half_x, half_y, half_z);
}

void wire_mesh_add_segment(float s, const float from[3], const float to[3], const float rgb[3]) {
    float c[3], h[3];
    for (int a = 0; a < 3; a++) c[a] = (from[a] + to[a]) / 2, h[a] = fabsf(to[a] - from[a]) / 2 + 0.06125f * s;
    wire_mesh_add_box_rgb(c, rgb, h[0], h[1], h[2]);
}

// start → bend 1, then vertical to the bends' middle height, along x, along z, vertical to bend 2,
// then → end; legs shorter than 0.001 are left out.
void wire_mesh_add_path(float s, const float start[3], const float b1[3], const float b2[3], const float end[3],
                        const float rgb[3]) {
    float mid = (b1[1] + b2[1]) / 2;
    float pts[7][3] = {{start[0], start[1], start[2]}, {b1[0], b1[1], b1[2]}, {b1[0], mid, b1[2]},
                       {b2[0], mid, b1[2]},          {b2[0], mid, b2[2]}, {b2[0], b2[1], b2[2]},
                       {end[0], end[1], end[2]}};
    for (int i = 0; i < 6; i++) {
        float d = fabsf(pts[i + 1][0] - pts[i][0]) + fabsf(pts[i + 1][1] - pts[i][1]) + fabsf(pts[i + 1][2] - pts[i][2]);
        if (d >= 0.001f) wire_mesh_add_segment(s, pts[i], pts[i + 1], rgb);
    }
}

// The pale tab of a port that carries wires: pushed out of its face, white on top.
void wire_mesh_add_port_tab(float s, const float p[3], int side) {
    static const float PALE[3] = {0.8f, 0.85f, 0.9f}, WHITE[3] = {1, 1, 1};
    float c[3];
    for (int a = 0; a < 3; a++) c[a] = p[a] + SIDE_DIR[side & 3][a] * 0.125f * s;
    bool along_x = (side & 1) == 0;
    const float h[3] = {(along_x ? 0.0625f : 0.1f) * s, 0.08f * s, (along_x ? 0.1f : 0.0625f) * s};
    add_box(c, PALE, WHITE, h);
}

// An object reference's marker: a wedge standing on the +x face, its back as high and deep as the
// half sizes say, narrowing to an edge half[0] * 2 out from the face.
void wire_mesh_add_wedge(const float p[3], const float rgb[3], const float half[3]) {
    float x0 = p[0] - half[0], x1 = p[0] + half[0];
    float y0 = p[1] - half[1], y1 = p[1] + half[1], z0 = p[2] - half[2], z1 = p[2] + half[2];
    const float back[4][3] = {{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}};
    const float top[4][3] = {{x0, y1, z0}, {x0, y1, z1}, {x1, p[1], z1}, {x1, p[1], z0}};
    const float bottom[4][3] = {{x0, y0, z1}, {x0, y0, z0}, {x1, p[1], z0}, {x1, p[1], z1}};
    const float near_end[3][3] = {{x0, y0, z1}, {x1, p[1], z1}, {x0, y1, z1}};
    const float far_end[3][3] = {{x0, y0, z0}, {x0, y1, z0}, {x1, p[1], z0}};
    float slope = sqrtf(half[1] * half[1] + 4 * half[0] * half[0]);
    float ny = slope > 0 ? 2 * half[0] / slope : 0, nx = slope > 0 ? half[1] / slope : 1;
    const float n_back[3] = {-1, 0, 0}, n_top[3] = {nx, ny, 0}, n_bottom[3] = {nx, -ny, 0};
    const float n_near[3] = {0, 0, 1}, n_far[3] = {0, 0, -1};
    add_face(back, 4, n_back, rgb);
    add_face(top, 4, n_top, rgb);
    add_face(bottom, 4, n_bottom, rgb);
    add_face(near_end, 3, n_near, rgb);
    add_face(far_end, 3, n_far, rgb);
}

static float scale_of(const ScriptWire *w) {
    int ends[2] = {w->terminal_a, w->terminal_b};
    float s = 1;
    for (int e : ends)
        if (e >= 0) s = fminf(s, wire_port_scale(&script_terminals[e]));
    return s;
}

static void grid_world(const int16_t c[3], bool zoom, float out[3]) {
    float base[3] = {0, 0, 0};
    if (zoom && editor_zoom.block)
        for (int a = 0; a < 3; a++) base[a] = (float)(editor_zoom.cell_position[a] + editor_zoom.offset[a]);
    out[0] = base[0] + c[0] + 0.4375f;
    out[1] = base[1] + c[1] + 0.1875f;
    out[2] = base[2] + c[2] + 0.4375f;
}

static void corner_world(int index, float out[3]) {
    grid_world(route_corners[index], index >= route_zoom_first_corner, out);
}

static void snap(float p[3], const float port[3]) {
    if (fabsf(p[0] - port[0]) <= 1.0f && fabsf(p[1] - port[1]) <= 0.001f && fabsf(p[2] - port[2]) <= 0.001f)
        memcpy(p, port, sizeof(float) * 3);
}

static void draw_routed(int w, float s, const float rgb[3]) {
    ScriptWire *wire = &script_wires[w];
    const ScriptTerminal *a = &script_terminals[wire->terminal_a], *b = &script_terminals[wire->terminal_b];
    for (int i = wire->route_first_corner; i < wire->route_last_corner; i++) {
        float p0[3], p1[3];
        corner_world(i, p0);
        corner_world(i + 1, p1);
        if (i == wire->route_first_corner) {
            snap(p0, a->world_pos);
            memcpy(wire->first_point, p0, sizeof p0);
        }
        if (i + 1 == wire->route_last_corner) {
            snap(p1, b->world_pos);
            memcpy(wire->last_point, p1, sizeof p1);
        }
        const int16_t *c0 = route_corners[i], *c1 = route_corners[i + 1];  // grid points
        int d = abs(c1[0] - c0[0]) + abs(c1[2] - c0[2]);
        if (d <= 1) {
            wire_mesh_add_segment(s, p0, p1, rgb);
            continue;
        }
        // A jump: a gap of 0.4 cell over every jumped cell.
        float dir[3];
        for (int k = 0; k < 3; k++) dir[k] = (p1[k] - p0[k]) / (float)d;
        float from[3];
        memcpy(from, p0, sizeof from);
        for (int j = 1; j <= d; j++) {
            float to[3], next[3];
            for (int k = 0; k < 3; k++) {
                float centre = p0[k] + dir[k] * j;
                to[k] = j == d ? p1[k] : centre - dir[k] * 0.2f;
                next[k] = centre + dir[k] * 0.2f;
            }
            wire_mesh_add_segment(s, from, to, rgb);
            memcpy(from, next, sizeof from);
        }
    }
    if (s == 1 && wire->route_last_corner > wire->route_first_corner) {
        // Short legs from the ports to the path's ends.
        float b1[3], b2[3];
        for (int k = 0; k < 3; k++) {
            b1[k] = a->world_pos[k] + SIDE_DIR[a->side & 3][k] * 0.25f;
            b2[k] = wire->first_point[k];
        }
        wire_mesh_add_path(s, a->world_pos, b1, b2, wire->first_point, rgb);
        for (int k = 0; k < 3; k++) {
            b1[k] = wire->last_point[k];
            b2[k] = b->world_pos[k] + SIDE_DIR[b->side & 3][k] * 0.25f;
        }
        wire_mesh_add_path(s, wire->last_point, b1, b2, b->world_pos, rgb);
    }
}

static void draw_unrouted(int w, float s, const float rgb[3]) {
    const ScriptWire *wire = &script_wires[w];
    float pa[3], pb[3], b1[3], b2[3];
    const ScriptTerminal *set = &script_terminals[wire->terminal_a >= 0 ? wire->terminal_a : wire->terminal_b];
    if (wire->terminal_a >= 0) memcpy(pa, script_terminals[wire->terminal_a].world_pos, sizeof pa);
    else wire_free_end_point(w, pa);
    if (wire->terminal_b >= 0) memcpy(pb, script_terminals[wire->terminal_b].world_pos, sizeof pb);
    else wire_free_end_point(w, pb);
    int side_a = wire->terminal_a >= 0 ? script_terminals[wire->terminal_a].side : 0;
    int side_b = wire->terminal_b >= 0 ? script_terminals[wire->terminal_b].side : 2;
    float da[3] = {side_a == 3 ? 0.f : 1.f, 0, side_a == 3 ? -1.f : 0.f};
    float db[3] = {side_b == 2 ? -1.f : 0.f, 0, side_b == 2 ? 0.f : 1.f};
    for (int k = 0; k < 3; k++) b1[k] = pa[k] + da[k] * 0.375f * s, b2[k] = pb[k] + db[k] * 0.375f * s;
    wire_mesh_add_path(s, pa, b1, b2, pb, rgb);
    if (wire_is_dangling(w)) {
        float *free_end = wire->terminal_a >= 0 ? pb : pa;
        wire_mesh_add_port_tab(s, free_end, set->side);
        float c[3];
        for (int k = 0; k < 3; k++) c[k] = free_end[k] + SIDE_DIR[set->side & 3][k] * 0.25f * s;
        bool x_side = (set->side & 1) == 0;
        static const float WHITE[3] = {1, 1, 1};
        wire_mesh_add_box_rgb(c, WHITE, (x_side ? 0.125f : 0.0625f) * s, 0.0625f * s, (x_side ? 0.0625f : 0.125f) * s);
    }
}

static void draw_ports(int selected) {
    for (int i = 0; i < script_terminal_count; i++) {
        const ScriptTerminal *t = &script_terminals[i];
        if (t->object < 0 || t->role == 0) continue;
        if (t->selected && editor_paint.block) continue;
        float s = wire_port_scale(t), rgb[3];
        wire_type_colour(t->wire_type, rgb);
        if (t->object_ref) {
            const float half[3] = {0.0625f * s, 0.125f * s, 0.125f * s};
            wire_mesh_add_wedge(t->world_pos, rgb, half);
        } else if (!t->wire_count || t->self_port) {
            if (!(t->selected && selected >= 0)) wire_mesh_add_box_rgb(t->world_pos, rgb, 0.11875f * s, 0.11875f * s, 0.11875f * s);
        } else {
            wire_mesh_add_port_tab(s, t->world_pos, t->side);
        }
    }
}

static void draw_port_names(int selected) {
    static const float ROT[4] = {0.70710677f, 0, 0, 0.70710677f}, WHITE[3] = {1, 1, 1}, ZERO[3] = {0, 0, 0};
    for (int i = 0; i < script_terminal_count; i++) {
        const ScriptTerminal *t = &script_terminals[i];
        if (!t->selected || t->wire_count || t->object_ref || t->self_port || t->object < 0) continue;
        if (wire_dragged >= 0 && (script_wires[wire_dragged].terminal_a == i || script_wires[wire_dragged].terminal_b == i))
            continue;
        float p[3];
        for (int k = 0; k < 3; k++) p[k] = t->world_pos[k] + SIDE_DIR[t->side & 3][k];
        p[1] -= 0.05f;
        int align = t->side == 0 ? 0 : t->side == 2 ? 2 : 1;
        font_draw_text_3d(t->name, -1, 0, align, 1, ZERO, p, ROT, 0.4f, 1, WHITE);
    }
    (void)selected;
}

// A failed wire's warning stands whole on the screen wherever any of it would show, whole below
// the pause and play buttons in the top corners, and whole above the editor's bars, palette or
// keyboard at the screen's foot: one half cut by an edge or under a button or panel reads as
// nothing. Wholly under the panels at the foot, or under a message, it is not drawn.
static bool place_warning(float *x, float *y) {
    const float HALF = 7.5f;
    if (*x > -HALF && *x < screen_width + HALF) *x = fminf(fmaxf(*x, HALF), screen_width - HALF);
    if (*y > -HALF && *y < screen_height + HALF) *y = fminf(fmaxf(*y, HALF), screen_height - HALF);
    bool on_screen = *x >= HALF && *x <= screen_width - HALF && *y >= HALF && *y <= screen_height - HALF;
    if (on_screen && !levelview_clear_of_corner_buttons(*x, *y, HALF)) *y = levelview_corner_buttons_foot() + HALF;
    if (!levelview_clear_of_covered_band(*x, *y, HALF)) {
        float top = levelview_covered_top(), left, right;
        levelview_covered_sides(&left, &right);
        if (*y < top) *y = top - HALF;         // its middle above the band: up onto the level
        else if (*x < left) *x = left - HALF;  // beside the band: out to the side, where there is room
        else if (*x > right) *x = right + HALF;
        else return false;
    }
    // On a screen too short for the room between the corners and the band, with no room above a
    // band reaching near the screen's top (the inventory open over the level), or under a message.
    const float square[4] = {*x - HALF, *y - HALF, *x + HALF, *y + HALF};
    bool whole = *x >= HALF && *x <= screen_width - HALF && *y >= HALF && *y <= screen_height - HALF;
    return whole && levelview_clear_of_corner_buttons(*x, *y, HALF) && !button_under_dialog_or_message(square);
}

void wire_draw_all() {
    if (script_terminal_count == 0 && script_wire_count == 0) return;
    wire_refresh_world_positions();
    int selected = wire_selected_cell();
    draw_ports(selected);
    if (selected >= 0) draw_port_names(selected);
    bool blink_white = tick_count % 30 >= 16;
    bool any_failed = false;
    for (int w = 0; w < script_wire_count; w++) {
        const ScriptWire *wire = &script_wires[w];
        if (wire->role == 0) continue;
        float s = scale_of(wire), rgb[3];
        if (s <= 0) continue;
        int type_end = wire->terminal_a >= 0 ? wire->terminal_a : wire->terminal_b;
        if (type_end < 0) continue;
        wire_type_colour(script_terminals[type_end].wire_type, rgb);
        if (wire->route_state == 2) {
            draw_routed(w, s, rgb);
            continue;
        }
        if (wire->route_state == 1) {
            any_failed = true;
            if (blink_white) rgb[0] = rgb[1] = rgb[2] = 1;
        }
        draw_unrouted(w, s, rgb);
    }
    for (int i = 0; i < route_mark_count; i++) {
        const RouteMark *m = &route_marks[i];
        if (!m->wire_type) continue;
        float c[3];
        grid_world(m->xyz, i >= route_zoom_first_mark, c);
        wire_mesh_add_box(c, m->wire_type, 0.125f, 0.125f, 0.125f);
    }
    render_flush_colour(view_projection);

    wire_update_handles();
    static const float WHITE[3] = {1, 1, 1};
    bool icons = false;
    for (int w = 0; w < script_wire_count; w++) {
        const ScriptWire *wire = &script_wires[w];
        if (!std::isnan(wire->handle_x)) {
            render_icon(984, WHITE, wire->handle_x, wire->handle_y, -98, 7.5f, 7.5f, 0.5f * scale_of(wire));
            icons = true;
        }
        if (any_failed && blink_white && wire->route_state == 1) {
            float x0, y0, x1, y1;
            levelview_project(script_terminals[wire->terminal_a].world_pos, &x0, &y0);
            levelview_project(script_terminals[wire->terminal_b].world_pos, &x1, &y1);
            float x = (x0 + x1) / 2, y = (y0 + y1) / 2;
            if (place_warning(&x, &y)) {
                render_icon(619, WHITE, x, y, -98, 7.5f, 7.5f, 1);
                icons = true;
            }
        }
    }
    if (icons) {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        render_flush_textured(screen_matrix);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}
