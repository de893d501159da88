#include "runtime/script/wire_edit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/levelview.h"
#include "engine/render/camera.h"
#include "menus/session.h"
#include "runtime/script/wire.h"
#include "runtime/script/wiretype.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/editor/panel.h"
#include "world/multicell.h"
#include "world/object.h"

int wire_drag_moves_a;
float wire_drag_point[3];
int wire_temp_terminal = -1;
// Where the temporary port was last made: owner, cell and port.
static int temp_owner = -1, temp_cell = -2;
static int16_t temp_port[3];
// The port the dragged end left at the start of the drag: its declaring type (-1 none) and place.
static int drag_left_type = -1;
static int16_t drag_left_port[3];

static const float SIDE_OFFSET[4][3] = {{0.5f, 0, 0}, {0, 0, 0.5f}, {-0.5f, 0, 0}, {0, 0, -0.5f}};

static bool input_side(int side) { return side == 1 || side == 2; }

int wire_selected_cell() {
    const EditorSelection &e = editor_selection;
    if (e.count != 1 || e.first_cell < 0 || app_state == APP_STATE_SELECT) return -1;
    return e.first_cell;
}

static void rotate(const float q[4], const float v[3], float out[3]) {
    // v + 2w(q×v) + 2q×(q×v)
    float t[3] = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]), 2 * (q[0] * v[1] - q[1] * v[0])};
    out[0] = v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]);
    out[1] = v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]);
    out[2] = v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0]);
}

float wire_port_scale(const ScriptTerminal *t) {
    if (t->role == 1 && !t->self_port && editor_zoom.block) return editor_zoom.progress;
    return 1;
}

void wire_refresh_world_positions() {
    for (int i = 0; i < script_terminal_count; i++) {
        ScriptTerminal *t = &script_terminals[i];
        if (t->object < 0 || t->object >= object_table.count) continue;
        const ObjectInstance *o = &object_table.objects[t->object];
        float s = wire_port_scale(t), local[3] = {t->local_pos[0] * s, t->local_pos[1] * s, t->local_pos[2] * s};
        float r[3];
        rotate(o->rotation, local, r);
        for (int a = 0; a < 3; a++) t->world_pos[a] = o->position[a] + r[a];
    }
}

void wire_free_end_point(int w, float out[3]) {
    const ScriptWire *wire = &script_wires[w];
    if (w == wire_dragged) {
        memcpy(out, wire_drag_point, sizeof wire_drag_point);
        return;
    }
    int set = wire->terminal_a >= 0 ? wire->terminal_a : wire->terminal_b;
    const ScriptTerminal *t = &script_terminals[set];
    float s = wire_port_scale(t);
    for (int a = 0; a < 3; a++) out[a] = t->world_pos[a] + SIDE_OFFSET[t->side][a] * s;
}

void wire_update_handles() {
    int selected = wire_selected_cell();
    // An open keyboard takes every touch: no wire end can be grabbed, and its handle would sit
    // half under the keyboard's panels.
    bool grabbable = !keyboard_is_open();
    for (int w = 0; w < script_wire_count; w++) {
        ScriptWire *wire = &script_wires[w];
        wire->handle_x = wire->handle_y = NAN;
        if (selected < 0 || wire->role == 0 || !grabbable) continue;
        int ends[2] = {wire->terminal_a, wire->terminal_b};
        for (int k = 0; k < 2; k++) {
            int here = ends[k], there = ends[1 - k];
            if (here < 0 || !script_terminals[here].selected) continue;
            if (there >= 0 && script_terminals[there].selected) continue;
            float p[3];
            if (there >= 0) memcpy(p, script_terminals[there].world_pos, sizeof p);
            else wire_free_end_point(w, p);
            levelview_project(p, &wire->handle_x, &wire->handle_y);
            // A handle cut by the screen's edge, partly under the editor's bars at its foot or
            // under a pause or play button or a message at its top (a pinch or a pan carrying the
            // far end out there) is neither shown nor grabbed: the button would take the finger.
            const float HALF = 7.5f;
            float x = wire->handle_x, y = wire->handle_y;
            const float square[4] = {x - HALF, y - HALF, x + HALF, y + HALF};
            if (x < HALF || x > screen_width - HALF || y < HALF || y > screen_height - HALF ||
                !levelview_clear_of_covered_band(x, y, HALF) || !levelview_clear_of_corner_buttons(x, y, HALF) ||
                button_under_dialog_or_message(square))
                wire->handle_x = wire->handle_y = NAN;
            break;
        }
    }
}

int wire_pick_nearest() {
    int best = -1;
    float best_d2 = 400;
    for (int w = 0; w < script_wire_count; w++) {
        const ScriptWire *wire = &script_wires[w];
        if (std::isnan(wire->handle_x) || std::isnan(wire->handle_y)) continue;
        float dx = wire->handle_x - touch_x, dy = wire->handle_y - touch_y, d2 = dx * dx + dy * dy;
        if (d2 < best_d2) best_d2 = d2, best = w;
    }
    return best;
}

void wire_add_stubs() {
    int selected = wire_selected_cell();
    if (selected < 0) return;
    for (int i = 0; i < script_terminal_count; i++) {
        const ScriptTerminal *t = &script_terminals[i];
        if (!t->selected || t->object_ref || t->self_port) continue;
        bool in = input_side(t->side);
        if (t->wire_count && (in || !editor_selection.reselected || t->wire_count > 7)) continue;
        bool exists = false;
        for (int w = 0; w < script_wire_count && !exists; w++) {
            const ScriptWire *s = &script_wires[w];
            exists = s->stored_index < 0 && wire_is_dangling(w) && (s->terminal_a == i || s->terminal_b == i);
        }
        if (exists) continue;
        int w = wire_alloc();
        if (w < 0) return;
        ScriptWire *s = &script_wires[w];
        s->owner_type = t->owner_type;
        (in ? s->terminal_b : s->terminal_a) = (int16_t)i;
        s->role = 2;
    }
}

// The block whose voxels the touch may hit for an object reference or a temporary port: the
// picked cell's block, as a group leader and the grid cell of its first cell. The block being
// edited from inside, hit where it stands in the level, is its own owner with cell -1.
static bool picked_block(int *owner, int *cell, int *leader, int16_t first_cell[3]) {
    if (pick_type_id < 0 || pick_cell_index < 0 || !pick_type) return false;
    const BlockType *g = &block_types[pick_type_id];
    if (pick_type_id != edit_level_id && pick_type_id != editor_zoom.type_id) return false;
    if (!g->grid || pick_cell_index >= block_grid_cells(g)) return false;
    int r = g->grid[pick_cell_index];
    if (r <= 0 || r >= block_type_count) return false;
    const BlockType *b = &block_types[r];
    *leader = b->group_id >= 0 ? b->group_id : r;
    for (int a = 0; a < 3; a++) first_cell[a] = (int16_t)(pick_cell[a] - b->cell_offset[a]);
    *cell = block_grid_index(g, first_cell[0], first_cell[1], first_cell[2]);
    if (*cell < 0) return false;
    *owner = pick_type_id;
    if (editor_zoom.block && pick_type_id == edit_level_id && editor_zoom.type_id >= 0) {
        const BlockType *z = &block_types[editor_zoom.type_id];
        int zoom_leader = z->group_id >= 0 ? z->group_id : editor_zoom.type_id;
        bool same = *leader == zoom_leader;
        for (int a = 0; a < 3 && same; a++)
            same = first_cell[a] == editor_zoom.cell_position[a] - z->cell_offset[a];
        if (same) *owner = editor_zoom.type_id, *cell = -1;
    }
    return true;
}

static bool filled(int leader, int x, int y, int z) {
    int16_t p[3] = {(int16_t)x, (int16_t)y, (int16_t)z};
    uint8_t colour, region;
    return block_voxel_at(leader, p, &colour, &region) && colour != 0;
}

// Whether a voxel of the block is outermost along the axis in the step's direction and its side
// is the given one.
static bool on_side(int leader, const int16_t v[3], int side, int axis, int step) {
    if (!filled(leader, v[0], v[1], v[2])) return false;
    int n[3] = {v[0], v[1], v[2]};
    n[axis] += step;
    return !filled(leader, n[0], n[1], n[2]) && wire_terminal_side(leader, v) == side;
}

// The first voxel of the block that the touch ray meets, in voxel units from its first cell,
// and the axis and sign of the face it entered through.
static bool ray_voxel(int leader, const float grid_origin[3], const int16_t first_cell[3], int16_t out[3],
                      int *face_axis, int *face_sign) {
    int16_t size[3];
    block_group_size(leader, size);
    float o[3], d[3];
    for (int a = 0; a < 3; a++) {
        o[a] = (touch_ray[0][a] - grid_origin[a] - first_cell[a]) * 8;
        d[a] = (touch_ray[1][a] - touch_ray[0][a]) * 8;
    }
    int prev[3] = {-1000, -1000, -1000};
    const int steps = 4096;
    for (int i = 0; i <= steps; i++) {
        float t = (float)i / steps;
        int v[3];
        for (int a = 0; a < 3; a++) v[a] = (int)floorf(o[a] + t * d[a]);
        if (v[0] == prev[0] && v[1] == prev[1] && v[2] == prev[2]) continue;
        bool inside = true;
        for (int a = 0; a < 3; a++) inside = inside && v[a] >= 0 && v[a] < size[a] * 8;
        if (inside && filled(leader, v[0], v[1], v[2])) {
            *face_axis = 0, *face_sign = 1;
            for (int a = 0; a < 3; a++)
                if (prev[0] != -1000 && v[a] != prev[a]) *face_axis = a, *face_sign = prev[a] > v[a] ? 1 : -1;
            for (int a = 0; a < 3; a++) out[a] = (int16_t)v[a];
            return true;
        }
        memcpy(prev, v, sizeof prev);
    }
    return false;
}

// A port made where the touch meets a block: an object reference or a temporary port. Returns
// the terminal, or -1.
static int touch_port(int w, int fixed, int type) {
    int owner, cell, leader;
    int16_t first[3];
    if (!picked_block(&owner, &cell, &leader, first)) return -1;
    if (owner != script_wires[w].owner_type) return -1;
    int16_t v[3];
    int axis, sign;
    // The grid of the block being edited from inside is shown away from the level.
    float origin[3] = {0, 0, 0};
    if (editor_zoom.block && pick_type_id == editor_zoom.type_id) memcpy(origin, editor_zoom.view_position, sizeof origin);
    if (!ray_voxel(leader, origin, first, v, &axis, &sign)) return -1;
    const BlockType *b = &block_types[leader];
    bool object_ref = false;
    if (wire_drag_moves_a && type == WIRE_TYPE_OBJECT) {
        int picked = pick_type->grid[pick_cell_index];
        if (b->kind == BLOCK_KIND_NO_COLLIDER || block_types[picked].kind == BLOCK_KIND_NO_COLLIDER) return -1;
        if (!(cell == -1 && axis == 0 && sign < 0)) object_ref = true;
    }
    int16_t port[3] = {v[0], v[1], v[2]};
    if (object_ref) {
        while (filled(leader, port[0] + 1, port[1], port[2])) port[0]++;
    } else {
        if (leader < FIRST_OWN_BLOCK_ID) return -1;
        int step_axis, step;
        if (!wire_drag_moves_a) step_axis = axis == 2 && sign < 0 ? 2 : 0, step = axis == 2 && sign < 0 ? -1 : 1;
        else step_axis = axis == 2 && sign > 0 ? 2 : 0, step = axis == 2 && sign > 0 ? 1 : -1;
        for (;;) {
            int16_t n[3] = {port[0], port[1], port[2]};
            n[step_axis] = (int16_t)(n[step_axis] + step);
            if (!filled(leader, n[0], n[1], n[2])) break;
            memcpy(port, n, sizeof port);
        }
        // The port's side is read from its place alone, and a corner voxel lies on two faces:
        // there the port moves along the touched face to the nearest voxel that shows that face
        // only, or none is made.
        int side = step_axis == 2 ? (step < 0 ? 3 : 1) : (step > 0 ? 0 : 2);
        if (!on_side(leader, port, side, step_axis, step)) {
            int along = step_axis == 2 ? 0 : 2;
            bool found = false;
            for (int d = 1; d < 32 && !found; d++)
                for (int s = -1; s <= 1 && !found; s += 2) {
                    int16_t n[3] = {port[0], port[1], port[2]};
                    n[along] = (int16_t)(n[along] + s * d);
                    if (on_side(leader, n, side, step_axis, step)) memcpy(port, n, sizeof port), found = true;
                }
            if (!found) return -1;
        }
    }
    if (owner == edit_level_id && cell < 0) return -1;
    int existing = wire_find_terminal(owner, cell, port);
    if (existing >= 0 && existing != wire_temp_terminal &&
        !wiretype_compatible(type, script_terminals[existing].wire_type, wire_drag_moves_a))
        return -1;
    if (existing >= 0 && existing != wire_temp_terminal) return -1;
    if (wire_temp_terminal >= 0 && temp_owner == owner && temp_cell == cell && !memcmp(temp_port, port, sizeof port))
        return wire_temp_terminal;
    (void)fixed;
    if (wire_temp_terminal >= 0) {
        if (wire_temp_terminal == script_terminal_count - 1) script_terminal_count--;
        wire_temp_terminal = -1;
    }
    int n = object_ref ? wire_add_terminal(owner, cell, port, WIRE_TYPE_OBJECT, "obj_ref", 0, 1, 0)
                       : wire_add_terminal(owner, cell, port, type, "temp_port", wire_drag_moves_a ? 1 : 0, 0, 1);
    if (n < 0) return -1;
    wire_temp_terminal = n;
    temp_owner = owner, temp_cell = cell;
    memcpy(temp_port, port, sizeof port);
    return n;
}

static void drop_temp_terminal(int keep) {
    if (wire_temp_terminal < 0 || wire_temp_terminal == keep) return;
    if (wire_temp_terminal == script_terminal_count - 1) script_terminal_count--;
    wire_temp_terminal = -1;
    temp_cell = -2;
}

static void update_drag_point(const ScriptTerminal *f) {
    float d[3], hit[3];
    for (int a = 0; a < 3; a++) d[a] = touch_ray[1][a] - touch_ray[0][a];
    float t;
    if (fabsf(camera.pitch) > 0.1f) {
        if (fabsf(d[1]) < 1e-9f) return;
        t = (f->world_pos[1] - touch_ray[0][1]) / d[1];
    } else {
        float n = 0, num = 0;
        for (int a = 0; a < 3; a++) n += camera.forward[a] * d[a], num += camera.forward[a] * (f->world_pos[a] - touch_ray[0][a]);
        if (fabsf(n) < 1e-9f) return;
        t = num / n;
    }
    if (t < 0 || t > 1) return;
    for (int a = 0; a < 3; a++) hit[a] = touch_ray[0][a] + t * d[a];
    memcpy(wire_drag_point, hit, sizeof hit);
}

static bool joined(int w, int fixed, int other) {
    for (int k = 0; k < script_wire_count; k++) {
        if (k == w) continue;
        const ScriptWire *o = &script_wires[k];
        if ((o->terminal_a == fixed && o->terminal_b == other) || (o->terminal_b == fixed && o->terminal_a == other))
            return true;
    }
    return false;
}

int wire_drag_update() {
    int w = wire_dragged;
    if (w < 0 || w >= script_wire_count) return touch_down;
    ScriptWire *wire = &script_wires[w];
    int fixed = wire_drag_moves_a ? wire->terminal_b : wire->terminal_a;
    int16_t &moving = wire_drag_moves_a ? wire->terminal_a : wire->terminal_b;
    if (fixed < 0) return touch_down;
    wire_refresh_world_positions();
    const ScriptTerminal *f = &script_terminals[fixed];
    int type = f->wire_type;
    update_drag_point(f);

    float px, py;
    levelview_project(wire_drag_point, &px, &py);
    int candidate = -1;
    float best = 900;
    for (int i = 0; i < script_terminal_count; i++) {
        const ScriptTerminal *t = &script_terminals[i];
        if (i == wire_temp_terminal || t->role == 0 || t->cell < 0 || t->cell == f->cell) continue;
        if (t->owner_type != wire->owner_type) continue;
        if (!wiretype_compatible(type, t->wire_type, wire_drag_moves_a)) continue;
        if (wire_drag_moves_a) {
            if (input_side(t->side)) continue;
        } else {
            if (!input_side(t->side)) continue;
            if (!(t->wire_type == WIRE_TYPE_EXECUTE || t->wire_count == 0 || i == moving)) continue;
        }
        if (t->wire_count - (i == moving ? 1 : 0) > 7) continue;
        if (joined(w, fixed, i)) continue;
        float x, y;
        levelview_project(t->world_pos, &x, &y);
        float d2 = (x - px) * (x - px) + (y - py) * (y - py);
        if (d2 <= best) best = d2, candidate = i;
    }
    int end = candidate;
    if (end < 0) end = touch_port(w, fixed, type);
    drop_temp_terminal(end);
    if (end != moving) {
        if (moving >= 0 && moving < script_terminal_count && script_terminals[moving].wire_count)
            script_terminals[moving].wire_count--;
        if (end >= 0) script_terminals[end].wire_count++;
        audio_play(end >= 0 ? SOUND_CAMERA8 : SOUND_CAMERA4, 1, 1);
        moving = (int16_t)end;
    }
    return touch_down;
}

// The type whose declaration a port is: the block in the port's cell, or the owner itself for a
// port of the owner seen from inside; -1 for none.
static int declaring_type(const ScriptTerminal *t) {
    if (t->cell < 0) return t->owner_type;
    const BlockType *o = &block_types[t->owner_type];
    int r = t->cell < block_grid_cells(o) ? o->grid[t->cell] : 0;
    return r > 0 && r < block_type_count ? r : -1;
}

void wire_begin_drag(int w) {
    if (w < 0 || w >= script_wire_count) return;
    editor_undo_push();
    wire_dragged = w;
    ScriptWire *wire = &script_wires[w];
    wire_drag_moves_a = wire->terminal_b >= 0 && script_terminals[wire->terminal_b].selected;
    wire_temp_terminal = -1;
    temp_cell = -2;
    const int end = wire_drag_moves_a ? wire->terminal_a : wire->terminal_b;
    drag_left_type = -1;
    if (end >= 0 && !script_terminals[end].object_ref) {
        drag_left_type = declaring_type(&script_terminals[end]);
        memcpy(drag_left_port, script_terminals[end].port, sizeof drag_left_port);
    }
    if (end >= 0) wire_free_end_point(w, wire_drag_point);
    wire_drag_update();
    wire->route_state = 0;
    editor_selection.wire = w;
}

// Whether a wire with both ends uses the port that `type` declares at `pos`: from inside the
// type (a stored wire with an end on the type itself) or from any grid where the type stands.
static bool port_in_use(int type, const int16_t pos[3]) {
    const BlockType *b = &block_types[type];
    for (int i = 0; i < b->wire_count; i++) {
        if (b->wire_cells_a[i][0] == WIRE_NO_CELL && !memcmp(b->wire_terminals_a[i], pos, 6)) return true;
        if (b->wire_cells_b[i][0] == WIRE_NO_CELL && !memcmp(b->wire_terminals_b[i], pos, 6)) return true;
    }
    for (int w = 0; w < script_wire_count; w++) {
        if (wire_is_dangling(w)) continue;
        const int ends[2] = {script_wires[w].terminal_a, script_wires[w].terminal_b};
        for (int e : ends) {
            const ScriptTerminal *t = &script_terminals[e];
            if (!t->object_ref && declaring_type(t) == type && !memcmp(t->port, pos, sizeof t->port)) return true;
        }
    }
    return false;
}

static void remove_unused_declaration(int type, const int16_t pos[3]) {
    if (type < FIRST_OWN_BLOCK_ID || type >= block_type_count) return;
    if (block_find_terminal(type, pos) && !port_in_use(type, pos)) block_remove_setting(type, pos, 1);
}

// Ports made by wiring become declarations of their own block types, named after the wire's
// type; the ports of the block being edited from inside, and the one the drag took its wire
// from, are given up once no wire uses them.
static void update_declarations(int left_type, const int16_t left_port[3]) {
    int z = editor_zoom.type_id;
    if (editor_zoom.block && z >= FIRST_OWN_BLOCK_ID && z < block_type_count) {
        BlockType *b = &block_types[z];
        for (int s = b->setting_count - 1; s >= 0; s--) {
            if (s >= b->setting_count || b->settings[s].type <= 6) continue;
            int16_t pos[3];
            memcpy(pos, b->settings[s].position, sizeof pos);
            remove_unused_declaration(z, pos);
        }
    }
    if (left_type >= 0) remove_unused_declaration(left_type, left_port);
    for (int w = 0; w < script_wire_count; w++) {
        if (wire_is_dangling(w)) continue;
        const int ends[2] = {script_wires[w].terminal_a, script_wires[w].terminal_b};
        for (int e : ends) {
            const ScriptTerminal *t = &script_terminals[e];
            if (!t->self_port || t->object_ref) continue;
            int type = declaring_type(t);
            if (type < FIRST_OWN_BLOCK_ID || block_find_terminal(type, t->port)) continue;
            BlockSetting s = {};
            memcpy(s.position, t->port, sizeof s.position);
            s.type = (uint8_t)(t->wire_type + 6);
            snprintf(s.value.text, 16, "%s", wire_type_names[t->wire_type < WIRE_TYPE_COUNT ? t->wire_type : 0]);
            block_add_setting(type, &s);
        }
    }
}

void wire_end_drag() {
    int w = wire_dragged;
    if (w >= 0 && w < script_wire_count) {
        ScriptWire *wire = &script_wires[w];
        int owner = wire->owner_type;
        bool both = !wire_is_dangling(w);
        if (wire->stored_index >= 0) {
            if (!both) {
                block_remove_wire(owner, wire->stored_index);
                wire->stored_index = -1;
                editor_selection.wire = -1;
            } else {
                BlockType *b = &block_types[owner];
                const ScriptTerminal *a = &script_terminals[wire->terminal_a], *t = &script_terminals[wire->terminal_b];
                memcpy(b->wire_cells_a[wire->stored_index], a->cell_xyz, 6);
                memcpy(b->wire_terminals_a[wire->stored_index], a->port, 6);
                memcpy(b->wire_cells_b[wire->stored_index], t->cell_xyz, 6);
                memcpy(b->wire_terminals_b[wire->stored_index], t->port, 6);
            }
        } else if (both) {
            const ScriptTerminal *a = &script_terminals[wire->terminal_a], *t = &script_terminals[wire->terminal_b];
            wire->stored_index = (int16_t)block_add_wire(owner, a->cell_xyz, a->port, t->cell_xyz, t->port);
        }
        update_declarations(drag_left_type, drag_left_port);
    }
    // The rebuild renumbers the wire list: the panel keeps the wire by its owner and stored place.
    int owner = -1, stored = -1;
    if (w >= 0 && w < script_wire_count) owner = script_wires[w].owner_type, stored = script_wires[w].stored_index;
    wire_dragged = -1;
    wire_temp_terminal = -1;
    temp_cell = -2;
    int sel = editor_selection.first_cell;
    const BlockType *g = editor_selection.target;
    int sel_type = g && g->grid && sel >= 0 ? g->grid[sel] : 0;
    bool keep = sel_type > 0 && sel_type < block_type_count && block_types[sel_type].edit_state == EDIT_OWN &&
                editor_selection.wire != -1 && stored >= 0;
    editor_selection.wire = -1;
    editor_relink();
    if (!keep) return;
    for (int k = 0; k < script_wire_count; k++)
        if (script_wires[k].owner_type == owner && script_wires[k].stored_index == stored) editor_selection.wire = k;
    if (editor_selection.wire != -1) editor_panel_build(nullptr);
}
