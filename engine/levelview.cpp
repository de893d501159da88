/*
 * Turns touches, mouse input and taps on the 3D view into edits and camera moves. levelview_tick
 * runs a state machine on app_state once per tick; each state reads the shared touch globals and
 * either stays or hands over to another state. Picking casts the touch ray into the voxel
 * painter's group, the opened block or the level grid and leaves the result in the pick_* globals,
 * which the move, bar-drag, box-select, wire and paint states then read. Camera gestures write the
 * shared camera, except that in a played level the mouse adjusts play_view, which
 * levelview_play_view_apply lays over what the game's camera holds.
 */
#include "engine/levelview.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/editmesh.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "menus/session.h"
#include "runtime/script/wire.h"
#include "runtime/script/wire_edit.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "world/multicell.h"
#include "world/object.h"
#include "world/voxel.h"

// pick_type_id of -1 means nothing was hit. app_pick_under_touch resets every pick_* field before
// it casts, so each field describes only the latest pick. The two index fields stay -1 when the
// hit lies outside the grid or outside the painted voxels.
int16_t pick_type_id = -1;
BlockType *pick_type;
// A miss that lands on a ground or floor plane is stored one layer below it (y -1) with an upward
// normal. Then pick_cell + pick_normal is the empty cell on that floor: for example, (3,-1,7) +
// (0,1,0) gives (3,0,7).
int16_t pick_cell[3];
int16_t pick_normal[3];
int pick_face = -1;
int pick_cell_index = -1;
int16_t pick_cell_content;
int16_t pick_voxel[3];
int pick_voxel_index = -1;

// This is the wire nearest the press, found in the idle state, or -1. A drag past the slop then
// drags this wire rather than starting a box.
int pressed_wire = -1;
int bar_drag_slot = -1;
// This is set on the first swipe tick and then on every 15th tick of play, counted from
// swipe_start_tick.
uint8_t swipe_pending;
int swipe_start_tick = -1;
// swipe_start_point holds the ground x and z under the press; swipe_direction is a unit step along
// x or z; select_box holds the box's screen min x, min y, max x and max y.
float swipe_start_point[2];
float swipe_direction[3];
float select_box[4];

// Both the three-finger tilt and the painter's camera clamp pitch to plus or minus this value.
static const float PITCH_LIMIT = 1.5607964f;
// How near and far the camera stands from its target, for fingers and the mouse alike.
static const float MIN_DISTANCE = 10, MAX_DISTANCE = 300;
// A wheel notch brings the camera this many times closer (or takes it as much farther).
static const float MOUSE_NOTCH_ZOOM = 1.15f;
// A press in the editor edits what it lands on when it lifts: a block, a wire, a slot of the bar.
// It becomes the editor's drag (of a slot, a wire, the selection, a box, the painter's camera) only
// past twice the shared slop (TOUCH_DRAG_DISTANCE), so a finger resting on a small block and
// wobbling a little still edits it.
static const float EDITOR_DRAG_DISTANCE = 20;
// In a played level a press is the game's tap for its touch sensors; it becomes the Swipe sensor's
// swipe only once it clearly slides, farther still: a swipe fires the game's actions.
static const float SWIPE_DISTANCE = 40;

// Two- and three-finger gestures.
static struct {
    // start holds both fingers at the gesture's start and previous holds their last raw positions,
    // for smoothing. A pinch_distance of -1 means no distance has been measured yet, so the first
    // update records one and does not zoom.
    float start[2][2];
    float start_target[3];
    float start_yaw;
    float previous[2][2];
    float pinch_distance;
    float tilt_start_y;
    float tilt_start_pitch;
} gesture;

// The player's own view of a played level, turned, panned and zoomed with the mouse: it stands on
// top of the camera that the game's scripts may set every tick, as a shift of the target and a
// factor on the distance. `shown_*` is what the camera held after the last tick, so a target or
// distance found changed was written anew by the game. A game that sets the camera's rotation
// itself leaves the yaw unused: the player's turn then stands on that rotation, about the level's
// up axis, and `*_orientation` tell a rotation the game wrote anew in the same way.
static struct {
    float shift[3], factor, turn;
    float base_target[3], base_distance, base_orientation[4];
    float shown_target[3], shown_distance, shown_orientation[4];
} play_view = {{0, 0, 0}, 1, 0, {0, 0, 0}, 0, {0, 0, 0, 1}, {0, 0, 0}, 0, {0, 0, 0, 1}};

// Moving the selection.
static struct {
    // grab_cell, grab_normal and grab_type hold the pick where the move began. offset is the
    // whole-cell shift shown now and free_offset is the last shift found free. The last_* fields
    // cache the previous pick so the search reruns only when it changes. sel_min and sel_max bound
    // the selected cells. from_bar marks a move that a bar drag started, whose undo step was
    // already pushed.
    int16_t grab_cell[3], grab_normal[3];
    int grab_type;
    int16_t last_pick[3];
    int last_face, last_pick_type;
    int offset[3], free_offset[3];
    int free_grid;  // the grid free_offset was found free in
    int sel_min[3], sel_max[3];
    float start_position[3];
    int remove_type_hint;
    uint8_t over_bar, over_slots;
    int sound_tick;
    int from_bar;
} move;

// One stroke of the voxel painter.
static struct {
    // face is 0..5, with axis face / 2 and the positive direction on even values. last[0] ==
    // -32767 means the stroke has not painted a step yet. start_flag is the face flag of the voxel
    // where the stroke began.
    int face;
    int16_t start[3];
    int16_t last[3];
    uint8_t start_flag;
    int sound_tick;
} stroke;

// camera_last is the previous finger position for the painter camera's deltas.
// bar_clipboard_filled records whether this bar drag has already copied its blocks to the
// clipboard. box_press is the press point of a box selection, in whole pixels.
static float camera_last[2];
static uint8_t bar_clipboard_filled;
static int box_press[2];

// ---------------------------------------------------------------------------------------------
// Rays and projection

static void unproject(float x, float y, float z, float out[3]) {
    const float *m = inverse_view_projection;
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
    float inv_w = v[3] != 0 ? 1.0f / v[3] : 0.0f;
    for (int i = 0; i < 3; i++) out[i] = v[i] * inv_w;
}

// Maps pixels to normalised device coordinates: x 0 becomes -1 and x screen_width becomes 1, and y
// is flipped. ray[0] lies at depth -1 when camera.zoom is exactly 1 and at depth 0 otherwise;
// ray[1] lies at depth 1. Callers treat the segment from ray[0] to ray[1] as t from 0 to 1.
void levelview_screen_ray(float x, float y, float ray[2][3]) {
    float nx = 2 * x / screen_width - 1, ny = 1 - 2 * y / screen_height;
    unproject(nx, ny, camera.zoom == 1.0f ? -1.0f : 0.0f, ray[0]);
    unproject(nx, ny, 1.0f, ray[1]);
}

// Returns the point where the screen ray crosses the plane facing camera.forward at `distance` in
// front of the eye; for distance 50 that plane passes through eye + 50 * forward. A ray parallel
// to the plane gives k 0, the ray's near point.
void levelview_screen_anchor(float x, float y, float distance, float out[3]) {
    float ray[2][3];
    levelview_screen_ray(x, y, ray);
    const float *f = camera.forward;
    float d[3], den = 0, num = 0;
    for (int a = 0; a < 3; a++) {
        d[a] = ray[1][a] - ray[0][a];
        den += d[a] * f[a];
        num += (camera.eye[a] + f[a] * distance - ray[0][a]) * f[a];
    }
    float k = fabsf(den) > 1e-9f ? num / den : 0;
    for (int a = 0; a < 3; a++) out[a] = ray[0][a] + d[a] * k;
}

void levelview_project(const float p[3], float *x, float *y) {
    const float *m = view_projection;
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    // A w of zero is replaced by 1e-6 so the divide below stays finite.
    float w = v[3] != 0 ? v[3] : 1e-6f;
    *x = screen_width / 2 + screen_width / 2 * (v[0] / w);
    *y = screen_height / 2 - screen_height / 2 * (v[1] / w);
}

// Returns the screen y where the bottom band of panels begins: while playing nothing covers the
// view, so it is the full height. In the editor it is the lower of the editor panel's top
// (keyboard open) or the bar's value, and the inventory's drawn top, less the panel outline.
float levelview_covered_top() {
    if (playing) return screen_height;
    float top = keyboard_is_open() ? editor_panel_drawn_top() : blockbar_height();
    return fminf(top, inventory_drawn_top()) - PANEL_OUTLINE;
}

// The covered band spans between the two side margins, each widened by the outline.
void levelview_covered_sides(float *left, float *right) {
    *left = ui_layout.margin_left - PANEL_OUTLINE;
    *right = screen_width - ui_layout.margin_right + PANEL_OUTLINE;
}

// A square of half-size `half` at (x, y) is clear when it lies wholly above the band's top or
// wholly beside it on either side.
bool levelview_clear_of_covered_band(float x, float y, float half) {
    float left, right;
    levelview_covered_sides(&left, &right);
    return y + half <= levelview_covered_top() || x + half <= left || x - half >= right;
}

// A square counts as clear of a corner button when it lies wholly right of the left button (or
// left of the right button) or wholly below it. Each button reaches button_corner_size from its
// corner point.
bool levelview_clear_of_corner_buttons(float x, float y, float half) {
    float reach = button_corner_size();
    bool left = x - half >= ui_layout.corner_left_x + reach || y - half >= ui_layout.corner_left_y + reach;
    bool right = x + half <= ui_layout.corner_right_x - reach || y - half >= ui_layout.corner_right_y + reach;
    return left && right;
}

// Returns the lowest screen y that either corner button reaches.
float levelview_corner_buttons_foot() {
    return fmaxf(ui_layout.corner_left_y, ui_layout.corner_right_y) + button_corner_size();
}

// Where a ray meets the plane axis = value; 0 when parallel or outside 0 <= t <= 1.
static int ray_plane(const float ray[2][3], int axis, float value, float hit[3], int bounded = 1) {
    // With bounded 0 the segment is treated as an endless line, so hits behind ray[0] or past
    // ray[1] are kept too.
    float d = ray[1][axis] - ray[0][axis];
    if (fabsf(d) <= 1e-6f) return 0;
    float t = (value - ray[0][axis]) / d;
    if (bounded && (t < 0 || t > 1)) return 0;
    for (int a = 0; a < 3; a++) hit[a] = ray[0][a] + t * (ray[1][a] - ray[0][a]);
    return 1;
}

// A slot counts as down only in phases 1 and 2.
static int finger_down(int slot) { return touch_slots[slot].phase == 1 || touch_slots[slot].phase == 2; }

// ---------------------------------------------------------------------------------------------
// Picking

static void set_pick_cell(int type, const int16_t cell[3], const int16_t normal[3]) {
    pick_type_id = (int16_t)type;
    pick_type = &block_types[type];
    memcpy(pick_cell, cell, sizeof pick_cell);
    memcpy(pick_normal, normal, sizeof pick_normal);
    pick_face = voxel_face_of_direction(normal);
    const BlockType *t = pick_type;
    int index = block_grid_index(t, cell[0], cell[1], cell[2]);
    if (index >= 0) {
        pick_cell_index = index;
        pick_cell_content = (int16_t)t->grid[pick_cell_index];
    }
}

// The painted group's origin cell in the level.
static void paint_origin(int out[3]) {
    const BlockType *t = editor_paint.block;
    for (int a = 0; a < 3; a++) out[a] = editor_paint.cell_position[a] - (t ? t->cell_offset[a] : 0);
}

// Returns the group's leader id, or the painted type's own id when it has no group. It needs
// editor_paint.block to be non-null.
static int paint_group() {
    const BlockType *t = editor_paint.block;
    return t->group_id != -1 ? t->group_id : editor_paint.type_id;
}

// Casts the ray into the painted type and every type sharing its group_id, each placed at origin +
// its cell_offset, and keeps the hit whose voxel centre is nearest the eye. The voxel is stored in
// group voxel units (8 per cell): a hit at voxel x 3 in a type with cell_offset x 1 becomes
// pick_voxel x 11.
static void pick_in_painter(const float ray[2][3]) {
    const BlockType *t = editor_paint.block;
    int origin[3];
    paint_origin(origin);
    float best = INFINITY;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) {
        if (id != editor_paint.type_id && !(t->group_id != -1 && block_types[id].group_id == t->group_id)) continue;
        int16_t o[3], cell[3], normal[3];
        for (int a = 0; a < 3; a++) o[a] = (int16_t)(origin[a] + block_types[id].cell_offset[a]);
        if (!voxel_raycast(id, o, 1, 0, cell, normal, ray[0], ray[1], camera.eye)) continue;
        float d2 = 0;
        for (int a = 0; a < 3; a++) {
            // The voxel's centre in level units: its cell origin plus (voxel + 0.5) / 8.
            float c = o[a] + (cell[a] + 0.5f) / 8 - camera.eye[a];
            d2 += c * c;
        }
        if (d2 >= best) continue;
        best = d2;
        for (int a = 0; a < 3; a++) {
            pick_voxel[a] = (int16_t)(cell[a] + 8 * block_types[id].cell_offset[a]);
            pick_normal[a] = normal[a];
        }
    }
    // With no voxel hit, the face markers are tried instead, so a stroke can still start on an
    // outer face of the block.
    if (best == INFINITY) {
        // The face markers of the block's outer cell faces.
        float dir[3], nearest = INFINITY;
        for (int a = 0; a < 3; a++) dir[a] = ray[1][a] - ray[0][a];
        for (int m = 0; m < editor_paint.marker_count; m++) {
            const float *p = editor_paint.marker_positions[m], *n = editor_paint.marker_normals[m];
            // The markers the renderer shows: the faces across the block from the camera.
            if (n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2] <= 0) continue;
            // The marker's normal is read as axis-aligned, and its first nonzero component names
            // the axis.
            int axis = n[0] != 0 ? 0 : n[1] != 0 ? 1 : 2;
            float hit[3];
            if (!ray_plane(ray, axis, p[axis], hit, 0)) continue;
            float far = 0;
            // far is the largest per-axis distance from the marker's centre, so the marker takes
            // hits within half a cell of it, a square one cell wide.
            for (int a = 0; a < 3; a++) far = fmaxf(far, fabsf(hit[a] - p[a]));
            if (far > 0.5f || far >= nearest) continue;
            nearest = far;
            for (int a = 0; a < 3; a++) {
                // Half a voxel along the marker normal is added before flooring, so v lands on the
                // side the normal points to. pick_normal is stored flipped, so pick_voxel +
                // pick_normal steps back across the face.
                int v = (int)floorf(n[a] * 0.5f + (hit[a] - origin[a]) * 8);
                if (n[a] == 0) {
                    // A hit on the marker's edge stays in the marker's cell.
                    int lo = 8 * (int)floorf(p[a] - origin[a]);
                    v = v < lo ? lo : v > lo + 7 ? lo + 7 : v;
                }
                pick_voxel[a] = (int16_t)v;
                pick_normal[a] = (int16_t)-n[a];
            }
        }
        // Neither voxels nor markers were hit, so pick_type_id stays -1.
        if (nearest == INFINITY) return;
    }
    pick_type_id = editor_paint.type_id;
    pick_type = editor_paint.block;
    pick_face = voxel_face_of_direction(pick_normal);
    // A voxel outside the painted size, such as one found beyond a marker, keeps pick_voxel_index
    // -1.
    int inside = 1;
    for (int a = 0; a < 3; a++)
        if (pick_voxel[a] < 0 || pick_voxel[a] >= editor_paint.size[a]) inside = 0;
    if (inside)
        pick_voxel_index = pick_voxel[0] + editor_paint.size[0] * (pick_voxel[1] + editor_paint.size[1] * pick_voxel[2]);
}

// Clears the pick, then tries in turn: the painter's group (and stops there); the opened block's
// cells; the opened block's floor with its margins; the level grid at the zero origin; and the
// plane y = 0 within the ray's span. mode goes straight to voxel_raycast. move_tick passes 1 and
// every other caller passes 0.
void app_pick_under_touch(int mode) {
    pick_type_id = -1;
    pick_type = nullptr;
    memset(pick_cell, 0, sizeof pick_cell);
    memset(pick_normal, 0, sizeof pick_normal);
    pick_face = -1;
    pick_cell_index = -1;
    pick_cell_content = 0;
    memset(pick_voxel, 0, sizeof pick_voxel);
    pick_voxel_index = -1;
    if (editor_paint.block) {
        pick_in_painter(touch_ray);
        return;
    }
    if (!edit_level) return;
    static const int16_t UP[3] = {0, 1, 0};
    int16_t cell[3], normal[3];
    if (editor_zoom.block) {
        int16_t origin[3];
        for (int a = 0; a < 3; a++) origin[a] = (int16_t)(editor_zoom.cell_position[a] + editor_zoom.offset[a]);
        if (voxel_raycast(editor_zoom.type_id, origin, 0, mode, cell, normal, touch_ray[0], touch_ray[1], camera.eye)) {
            set_pick_cell(editor_zoom.type_id, cell, normal);
            return;
        }
        float hit[3];
        const BlockType *z = editor_zoom.block;
        // The floor is taken at the opened block's base height. From the comparisons, margins[1]
        // extends it toward -x, [0] toward +x, [3] toward -z and [2] toward +z. For example, with
        // a grid 4 wide and margins[0] of 2, x up to 6 (exclusive) still counts.
        if (ray_plane(touch_ray, 1, origin[1], hit)) {
            float x = hit[0] - origin[0], y = hit[2] - origin[2];
            if (x >= -editor_zoom.margins[1] && x < z->grid_size[0] + editor_zoom.margins[0] &&
                y >= -editor_zoom.margins[3] && y < z->grid_size[2] + editor_zoom.margins[2]) {
                int16_t c[3] = {(int16_t)floorf(x), -1, (int16_t)floorf(y)};
                set_pick_cell(editor_zoom.type_id, c, UP);
                return;
            }
        }
    }
    static const int16_t ZERO[3] = {0, 0, 0};
    if (voxel_raycast(edit_level_id, ZERO, 0, mode, cell, normal, touch_ray[0], touch_ray[1], camera.eye)) {
        set_pick_cell(edit_level_id, cell, normal);
        return;
    }
    float hit[3];
    // Only hits within the ray segment count here, so a ray pointing away from the ground picks
    // nothing.
    if (ray_plane(touch_ray, 1, 0, hit)) {
        int16_t c[3] = {(int16_t)floorf(hit[0]), -1, (int16_t)floorf(hit[2])};
        set_pick_cell(edit_level_id, c, UP);
    }
}

// ---------------------------------------------------------------------------------------------
// Camera gestures

void levelview_play_view_reset() {
    // Zeroing also clears the shown_* fields, so the next apply takes whatever the game's camera
    // holds as its base.
    play_view = {};
    play_view.factor = 1;
}

// Keeps the player's view on top of the game's camera. A target or distance that differs from what
// was shown after the last tick was written by the game and becomes the new base; the shift and
// factor are then reapplied to it. shown_* are written last, so the next tick's comparison sees
// only the game's writes. For example, base distance 100 with factor 0.05 gives 5, which is
// clamped to 10.
void levelview_play_view_apply() {
    bool moved = play_view.factor != 1 || play_view.shift[0] != 0 || play_view.shift[1] != 0 || play_view.shift[2] != 0;
    if (memcmp(camera.target, play_view.shown_target, sizeof camera.target) != 0)
        memcpy(play_view.base_target, camera.target, sizeof camera.target);
    if (camera.distance != play_view.shown_distance) play_view.base_distance = camera.distance;
    if (moved) {
        for (int k = 0; k < 3; k++) camera.target[k] = play_view.base_target[k] + play_view.shift[k];
        float d = play_view.base_distance * play_view.factor;
        camera.distance = d < MIN_DISTANCE ? MIN_DISTANCE : d > MAX_DISTANCE ? MAX_DISTANCE : d;
    }
    memcpy(play_view.shown_target, camera.target, sizeof camera.target);
    play_view.shown_distance = camera.distance;
    if (!camera_custom_orientation) return;
    if (memcmp(camera.orientation, play_view.shown_orientation, sizeof camera.orientation) != 0)
        memcpy(play_view.base_orientation, camera.orientation, sizeof camera.orientation);
    if (play_view.turn != 0) {
        // The turn about the level's up axis goes first, as a yaw does before the pitch.
        float h = play_view.turn / 2, s = sinf(h), c = cosf(h);
        const float *q = play_view.base_orientation;
        camera.orientation[0] = c * q[0] + s * q[2];
        camera.orientation[1] = c * q[1] + s * q[3];
        camera.orientation[2] = c * q[2] - s * q[0];
        camera.orientation[3] = c * q[3] - s * q[1];
    }
    memcpy(play_view.shown_orientation, camera.orientation, sizeof camera.orientation);
}

// Records both fingers, the camera target and the yaw. Later updates measure everything from
// these, so the gesture does not drift over many ticks.
static void two_finger_start() {
    for (int f = 0; f < 2; f++) {
        gesture.start[f][0] = gesture.previous[f][0] = touch_slots[f].x;
        gesture.start[f][1] = gesture.previous[f][1] = touch_slots[f].y;
    }
    memcpy(gesture.start_target, camera.target, sizeof gesture.start_target);
    gesture.start_yaw = camera.yaw;
    gesture.pinch_distance = -1;
}

// Same construction as levelview_screen_anchor, but the plane faces camera.forward through the
// given point.
static void plane_point(float x, float y, const float through[3], float out[3]) {
    float ray[2][3];
    levelview_screen_ray(x, y, ray);
    float d[3], n = 0, w = 0;
    for (int a = 0; a < 3; a++) {
        d[a] = ray[1][a] - ray[0][a];
        n += camera.forward[a] * d[a];
        w += camera.forward[a] * (through[a] - ray[0][a]);
    }
    float t = fabsf(n) > 1e-9f ? w / n : 0;
    for (int a = 0; a < 3; a++) out[a] = ray[0][a] + t * d[a];
}

// The mouse's camera. A played level (not its photo's framing, which puts the game's camera back
// when it ends) takes it as the player's view on top of the game's camera.
static bool mouse_on_play_view() { return playing && app_state != APP_STATE_PLAY_CAMERA; }

// A played level whose game sets the orientation collects the turn in play_view instead of
// changing the yaw.
void levelview_mouse_turn(float radians) {
    if (app_state == APP_STATE_PLAY_CAMERA) return;  // the picture is framed as the game faces
    if (mouse_on_play_view() && camera_custom_orientation) {
        play_view.turn += radians;
        return;
    }
    camera.yaw += radians;
    // In the editor the turn swings the view toward the selected object, as two fingers' turn does.
    int o = editor_selection.object;
    int zoomed = editor_zoom.block && editor_selection.target_type == editor_zoom.type_id;
    if (!playing && o >= 0 && o < object_table.count && !zoomed) {
        // The pull toward the selected object grows with the turn: a turn of 0.1 radians moves the
        // target 10% of the way, and any turn of 1 radian or more moves it all the way.
        float f = fminf(fabsf(radians), 1);
        for (int k = 0; k < 3; k++) camera.target[k] += (object_table.objects[o].position[k] - camera.target[k]) * f;
    }
}

void levelview_mouse_pan(float x0, float y0, float x1, float y1) {
    // What lay under the pointer stays under it, on the plane through the target facing the eye.
    float a[3], b[3];
    plane_point(x0, y0, camera.target, a);
    plane_point(x1, y1, camera.target, b);
    for (int k = 0; k < 3; k++) {
        // In a played level the pan goes into shift, so the game's own target stays the base it is
        // applied to.
        if (mouse_on_play_view()) play_view.shift[k] += a[k] - b[k];
        else camera.target[k] += a[k] - b[k];
    }
}

void levelview_mouse_zoom(float notches) {
    // One notch (notches 1) divides the distance by 1.15, for example 100 to about 86.96; a notch
    // back multiplies it by 1.15.
    float k = powf(MOUSE_NOTCH_ZOOM, -notches);
    if (!mouse_on_play_view()) {
        camera.distance = fminf(fmaxf(camera.distance * k, MIN_DISTANCE), MAX_DISTANCE);
        return;
    }
    // The factor stays within what the distance can take, so the wheel turned back answers at once.
    float base = play_view.base_distance > 0 ? play_view.base_distance : camera.distance;
    // With no distance known there is nothing to scale, so the wheel is ignored.
    if (base <= 0) return;
    // With a base of 50 the factor stays between 10/50 = 0.2 and 300/50 = 6.
    play_view.factor = fminf(fmaxf(play_view.factor * k, MIN_DISTANCE / base), MAX_DISTANCE / base);
}

// Brings an angle into -pi..pi by whole turns, so a step across the wrap counts as small.
static float wrap_angle(float a) {
    while (a > 3.14159265f) a -= 6.2831853f;
    while (a < -3.14159265f) a += 6.2831853f;
    return a;
}

// Returns whether the gesture continues.
static int two_finger_update() {
    if (!finger_down(0) || !finger_down(1)) return 0;
    // Each finger's position is the average of this sample and the previous raw one, which damps
    // jitter.
    float p[2][2];
    for (int f = 0; f < 2; f++) {
        float cx = touch_slots[f].x, cy = touch_slots[f].y;
        p[f][0] = 0.5f * cx + 0.5f * gesture.previous[f][0];
        p[f][1] = 0.5f * cy + 0.5f * gesture.previous[f][1];
        gesture.previous[f][0] = cx;
        gesture.previous[f][1] = cy;
    }
    // Both the start midpoint and the current midpoint are found on the plane through the starting
    // target, and the target is set from the starting target. The point under the midpoint
    // therefore stays under it however long the gesture runs.
    float a[3], b[3];
    plane_point((gesture.start[0][0] + gesture.start[1][0]) / 2, (gesture.start[0][1] + gesture.start[1][1]) / 2,
                gesture.start_target, a);
    plane_point((p[0][0] + p[1][0]) / 2, (p[0][1] + p[1][1]) / 2, gesture.start_target, b);
    for (int k = 0; k < 3; k++) camera.target[k] = gesture.start_target[k] + (a[k] - b[k]);

    // Fingers moving closer give a positive change, which moves the camera away. The scale k runs
    // from 0.01 (clamped) near distance 10 up to 1 at 155: at distance 82.5, k is 0.5, so fingers
    // 20 px closer add 10. The result goes into distance_change, including any change still
    // pending, and is clamped so distance plus change stays within 10..300.
    float dist = hypotf(p[0][0] - p[1][0], p[0][1] - p[1][1]);
    if (gesture.pinch_distance >= 0) {
        float change = gesture.pinch_distance - dist;
        float k = (camera.distance - 10) / 145;
        k = k < 0.01f ? 0.01f : k > 1 ? 1 : k;
        float d = camera.distance + camera.distance_change + change * k;
        d = d < MIN_DISTANCE ? MIN_DISTANCE : d > MAX_DISTANCE ? MAX_DISTANCE : d;
        camera.distance_change = d - camera.distance;
    }
    gesture.pinch_distance = dist;

    // Two fingers never turn a played level's camera: they are the game's own there.
    if (!playing) {
        // The turn equals how far the line between the two fingers has rotated since the start.
        float a0 = atan2f(gesture.start[1][1] - gesture.start[0][1], gesture.start[1][0] - gesture.start[0][0]);
        float a1 = atan2f(p[1][1] - p[0][1], p[1][0] - p[0][0]);
        float yaw = gesture.start_yaw + (a1 - a0);
        // change is this tick's step of turn, wrapped, and it sizes the pull toward the selected
        // object.
        float change = fabsf(wrap_angle(yaw - camera.yaw));
        camera.yaw = yaw;
        int o = editor_selection.object;
        int zoomed = editor_zoom.block && editor_selection.target_type == editor_zoom.type_id;
        if (!playing && o >= 0 && o < object_table.count && !zoomed) {
            float f = change > 1 ? 1 : change;
            for (int k = 0; k < 3; k++) {
                float pull = (object_table.objects[o].position[k] - camera.target[k]) * f;
                camera.target[k] += pull;
                // The pull is added to start_target as well, or the pan above would undo it on the
                // next tick.
                gesture.start_target[k] += pull;
            }
        }
    }
    return 1;
}

// Tilt follows the third finger alone, measured from where it landed.
static void three_finger_start() {
    gesture.tilt_start_y = touch_slots[2].y;
    gesture.tilt_start_pitch = camera.pitch;
}

static int three_finger_tilt() {
    if (!finger_down(0) || !finger_down(1) || !finger_down(2)) return 0;
    // Each pixel the third finger moves down adds 0.01 radians: 100 px down raises pitch by 1.
    float pitch = gesture.tilt_start_pitch + (touch_slots[2].y - gesture.tilt_start_y) * 0.01f;
    camera.pitch = pitch > PITCH_LIMIT ? PITCH_LIMIT : pitch < -PITCH_LIMIT ? -PITCH_LIMIT : pitch;
    return 1;
}

// Returns whether the snap continues.
static int snap_step() {
    int n = editor_snap.step++;
    // This is a cosine ease over 15 steps. For example, step n = 6 gives (cos(pi * 8 / 15) + 1) /
    // 2, about 0.448. The last step (n = 14) is forced to exactly 1 so the snap ends on its target
    // angles.
    float w = (cosf(3.14159265f * (1 - (n + 1) / 15.0f)) + 1) / 2;
    if (n + 1 >= 15) w = 1;
    camera.yaw = editor_snap.start_yaw * (1 - w) + editor_snap.end_yaw * w;
    camera.pitch = editor_snap.start_pitch * (1 - w) + editor_snap.end_pitch * w;
    return w < 1;
}

// Returns the x and z where the screen ray's line meets y = 0, or 0 when it runs parallel.
static int ground_point(float x, float y, float out[2]) {
    float ray[2][3], hit[3];
    levelview_screen_ray(x, y, ray);
    if (!ray_plane(ray, 1, 0, hit, 0)) return 0;
    out[0] = hit[0];
    out[1] = hit[2];
    return 1;
}

// A lift clears the swipe. Otherwise the direction is the dominant ground axis of the move since
// the press: dx 3 with dz -5 gives (0,0,-1). A ray that misses the ground keeps the previous
// direction and the swipe goes on.
static int swipe_update() {
    if (!touch_down) {
        swipe_pending = 0;
        swipe_start_tick = -1;
        return 0;
    }
    swipe_pending = (play_tick_count - swipe_start_tick) % 15 == 0;
    float g[2];
    if (!ground_point(touch_x, touch_y, g)) return 1;
    float dx = g[0] - swipe_start_point[0], dz = g[1] - swipe_start_point[1];
    swipe_direction[0] = swipe_direction[1] = swipe_direction[2] = 0;
    // Ties, and no movement at all, fall to z; with dz 0 that gives -1.
    if (fabsf(dx) > fabsf(dz) && dx != 0) swipe_direction[0] = dx > 0 ? 1.0f : -1.0f;
    else swipe_direction[2] = dz > 0 ? 1.0f : -1.0f;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Moving the selection

static void selection_bounds() {
    const BlockType *t = editor_selection.target;
    for (int a = 0; a < 3; a++) move.sel_min[a] = 32767, move.sel_max[a] = -32767;
    int n = block_grid_cells(t);
    for (int i = 0; i < n; i++) {
        if (!editor_selection.mask[i] || !t->grid[i]) continue;
        int16_t c[3];
        voxel_index_to_xyz(t->grid_size, i, c);
        for (int a = 0; a < 3; a++) {
            if (c[a] < move.sel_min[a]) move.sel_min[a] = c[a];
            if (c[a] > move.sel_max[a]) move.sel_max[a] = c[a];
        }
    }
}

// Prepares a move of the selection from the current pick. A move started by a bar drag skips the
// undo push, because bar_drag_tick pushed one just before while app_state was still the bar drag.
// The -2 sentinels and the -1000 sound tick make the first move_tick search a spot and sound at
// once.
void app_begin_move_selection() {
    move.from_bar = app_state == APP_STATE_BAR_DRAG;
    if (!move.from_bar) editor_undo_push();
    memcpy(move.grab_cell, pick_cell, sizeof pick_cell);
    memcpy(move.grab_normal, pick_normal, sizeof pick_normal);
    move.grab_type = pick_type_id;
    move.last_face = -2;
    move.last_pick_type = -2;
    memset(move.offset, 0, sizeof move.offset);
    memset(move.free_offset, 0, sizeof move.free_offset);
    move.free_grid = editor_selection.target_type;
    move.over_bar = move.over_slots = 0;
    move.sound_tick = -1000;
    int o = editor_selection.object;
    if (o >= 0 && o < object_table.count)
        memcpy(move.start_position, object_table.objects[o].position, sizeof move.start_position);
    int target = editor_selection.target_type;
    // Wires owned by the selection's grid with either end on a selected cell get route_state 0 and
    // lose their crossings.
    for (int w = 0; w < script_wire_count; w++) {
        ScriptWire &wire = script_wires[w];
        if (wire.owner_type != target) continue;
        int ends[2] = {wire.terminal_a, wire.terminal_b}, on_selected = 0;
        for (int e : ends)
            if (e >= 0 && e < script_terminal_count && editor_is_selected(target, script_terminals[e].cell)) on_selected = 1;
        if (!on_selected) continue;
        wire.route_state = 0;
        wire_clear_crossings(w);
    }
    if (editor_selection.target && editor_selection.mask) selection_bounds();
    move.remove_type_hint = 0;
    // The type can be offered for removal only when exactly one block is selected, it is an own
    // type, and block_is_used(t, 1) reports it unused.
    if (editor_selection.count == 1 && editor_selection.first_type != 0xFFFF) {
        int t = editor_selection.first_type;
        move.remove_type_hint = t < block_type_count && block_types[t].edit_state == EDIT_OWN && !block_is_used(t, 1);
    }
}

// The grid the moved blocks land in: the picked one, or the selection's own.
static int move_grid() { return pick_type_id >= 0 ? pick_type_id : editor_selection.target_type; }

// A shift is free when every selected filled cell, moved by off, lands outside g's grid, on an
// empty cell, or (within the selection's own grid) on a selected cell that the move vacates.
// Shifting a two-cell row one cell along its length passes, because the leading cell's old place
// is selected.
static int position_free(int grid, const int off[3]) {
    const BlockType *t = editor_selection.target, *g = &block_types[grid];
    int n = block_grid_cells(t);
    for (int i = 0; i < n; i++) {
        if (!editor_selection.mask[i] || !t->grid[i]) continue;
        int16_t c[3];
        voxel_index_to_xyz(t->grid_size, i, c);
        int k = block_grid_index(g, c[0] + off[0], c[1] + off[1], c[2] + off[2]);
        if (k < 0 || !g->grid[k]) continue;
        if (grid == editor_selection.target_type && editor_selection.mask[k]) continue;
        return 0;
    }
    return 1;
}

// Where the moved grid is drawn relative to the selection's own grid.
static void grid_origin(int type, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    // The level grid sits at the zero origin; the opened block sits at its cell position plus the
    // zoom offset.
    if (editor_zoom.block && type == editor_zoom.type_id)
        for (int a = 0; a < 3; a++) out[a] = (float)(editor_zoom.cell_position[a] + editor_zoom.offset[a]);
}

static void move_tick() {
    // Gone without a lift, the blocks land where they were last shown under the finger: never in
    // the bin, nor where the screen laid out again now puts the finger's old point.
    bool cancelled = touch_cancelled;
    if (cancelled) move.over_bar = move.over_slots = 0;
    else app_pick_under_touch(1);
    int grid = move_grid();
    // The search for a free spot reruns only while the finger is down on a pick that differs from
    // the last one.
    if (!cancelled && touch_down && pick_type_id >= 0 &&
        (pick_face != move.last_face || pick_type_id != move.last_pick_type ||
         memcmp(pick_cell, move.last_pick, sizeof pick_cell) != 0)) {
        memcpy(move.last_pick, pick_cell, sizeof pick_cell);
        move.last_face = pick_face;
        move.last_pick_type = pick_type_id;
        int off[3];
        // The shift puts the grabbed cell into the cell in front of the picked face. For example,
        // grabbed at (2,0,2) and now on the top face (normal (0,1,0)) of (5,0,2), the shift is
        // (3,1,0).
        for (int a = 0; a < 3; a++) off[a] = pick_cell[a] + pick_normal[a] - move.grab_cell[a];
        // If the spot is taken, the search steps out along the face normal up to 16 times. When
        // all 16 are taken, the last free offset is kept.
        for (int k = 0; k < 16; k++) {
            if (position_free(grid, off)) {
                memcpy(move.free_offset, off, sizeof off);
                move.free_grid = grid;
                break;
            }
            for (int a = 0; a < 3; a++) off[a] += pick_normal[a];
        }
        memcpy(move.offset, move.free_offset, sizeof move.offset);
        float from[3], to[3];
        grid_origin(editor_selection.target_type, from);
        grid_origin(move.free_grid, to);
        int o = editor_selection.object;
        for (int a = 0; a < 3; a++) {
            // The shift includes the difference between the grids' draw origins, so blocks carried
            // into the opened block are drawn where that block stands.
            float p = move.offset[a] + to[a] - from[a];
            if (o >= 0 && o < object_table.count) object_table.objects[o].position[a] = move.start_position[a] + p;
            editor_selection_offset[a] = from[a] + p;
        }
        // The tick sound plays at most once every three ticks.
        if (tick_count - move.sound_tick >= 3) {
            audio_play(SOUND_TICK, 0.75f, 1);
            move.sound_tick = tick_count;
        }
        // The floor of an opened block follows the moved blocks.
        if (editor_zoom.block && move.free_grid == editor_zoom.type_id) {
            const int16_t *s = editor_zoom.block->grid_size;
            // Each floor margin is at least 1 and leaves 2 cells of floor beyond the moved cells.
            // For example, with s[0] = 4 and the cells reaching x 5, m[0] = 5 + 2 - 3 = 4.
            int m[4] = {move.sel_max[0] + move.offset[0] + 2 - (s[0] - 1), 2 - (move.sel_min[0] + move.offset[0]),
                        move.sel_max[2] + move.offset[2] + 2 - (s[2] - 1), 2 - (move.sel_min[2] + move.offset[2])};
            int changed = 0;
            for (int k = 0; k < 4; k++) {
                int v = m[k] < 1 ? 1 : m[k];
                if (v != editor_zoom.margins[k]) editor_zoom.margins[k] = v, changed = 1;
            }
            if (changed) editmesh_build_selection();
        }
    }
    // Hints over the bar.
    uint8_t over_bar = !cancelled && blockbar_hit(touch_x, touch_y), over_slots = over_bar && blockbar_hit_touch();
    if (over_bar != move.over_bar || over_slots != move.over_slots) {
        if (!over_bar) editor_panel_build(nullptr);
        else if (move.remove_type_hint && over_slots) editor_panel_build("Remove block type");
        else editor_panel_build("Remove");
        move.over_bar = over_bar;
        move.over_slots = over_slots;
    }
    // The move finishes only when the finger lifts or the touch is cancelled.
    if (touch_down && !cancelled) return;

    int16_t shift[3];
    // Dropped on the bar, the cut blocks are discarded. With the type hint and the drop on the
    // slots, the group's leader is also taken from the bar and the inventory, and its group
    // deleted.
    if (move.over_bar) {
        int type = editor_selection.first_type;
        block_cut_selection(shift);
        block_clear_clipboard();
        if (move.remove_type_hint && move.over_slots && type < block_type_count) {
            int leader = block_types[type].group_id != -1 ? block_types[type].group_id : type;
            blockbar_remove(leader);
            inventory_remove_type(leader);
            block_delete_group(leader);
        }
        editor_relink();
        editor_update_selection_mesh();
        audio_play(SOUND_BLOCK_TRASH, 1, 1);
    } else {
        int source = editor_selection.target_type;
        int16_t pos[3];
        // The blocks land where they were last shown free; should that place have filled
        // meanwhile, they go back where they were.
        int into = move.free_grid >= 0 && move.free_grid < block_type_count ? move.free_grid : source;
        // Freedom is checked before block_cut_selection changes the grid, while the selection's
        // mask and cells still describe the blocks in place.
        bool place_free = position_free(into, move.offset);
        block_cut_selection(shift);
        bool cycle = block_paste_makes_cycle(into);
        if (cycle || !place_free) {
            // Back where it was: a block cannot hold itself.
            if (cycle) msgbox_show(6, "A block cannot be placed inside itself!");
            into = source;
            for (int a = 0; a < 3; a++) pos[a] = (int16_t)(move.sel_min[a] + shift[a]);
        } else {
            for (int a = 0; a < 3; a++)
                pos[a] = (int16_t)(move.sel_min[a] + move.offset[a] + (into == source ? shift[a] : 0));
        }
        block_paste_clipboard(into, pos, shift);
        block_clear_clipboard();
        editor_relink();
        editor_update_selection_mesh();
    }
    editor_panel_build(nullptr);
    app_state = APP_STATE_EDITOR_IDLE;
}

// ---------------------------------------------------------------------------------------------
// Dragging a block out of the bar

static void bar_drag_tick() {
    if (touch_cancelled) {
        // Nothing is dropped; the bar goes back where the drag found it.
        blockbar_release(1);
        if (bar_clipboard_filled) block_clear_clipboard();
        bar_drag_slot = -1;
        editor_panel_build(nullptr);
        app_state = APP_STATE_EDITOR_IDLE;
        return;
    }
    app_pick_under_touch(0);
    if (touch_down && touch_y < blockbar_height() && pick_type_id >= 0) {
        if (!bar_clipboard_filled) {
            int type = blockbar_slot_type(bar_drag_slot);
            if (type > 0) block_copy_to_clipboard(type);
            else block_move_selection();
            bar_clipboard_filled = 1;
            app_pick_under_touch(0);  // the selection copy may have reshaped the grid
            if (pick_type_id < 0) return;
        }
        // A drop that would put a block inside itself ends the drag at once, with a message.
        if (block_paste_makes_cycle(pick_type_id)) {
            msgbox_show(6, "A block cannot be placed inside itself!");
            blockbar_release(1);
            block_clear_clipboard();
            bar_drag_slot = -1;
            editor_panel_build(nullptr);
            app_state = APP_STATE_EDITOR_RETURN;
            return;
        }
        int16_t target[3];
        for (int a = 0; a < 3; a++) target[a] = (int16_t)(pick_cell[a] + pick_normal[a]);
        if (block_can_paste(pick_type_id, target)) {
            int into = pick_type_id;
            int16_t shift[3];
            editor_undo_push();
            blockbar_release(1);
            block_paste_clipboard(into, target, shift);
            editor_relink();
            editor_update_selection_mesh();
            // The grab point is the pasted position moved by the paste's shift, with a zero
            // normal, so the move's first offset keeps the blocks where they landed.
            for (int a = 0; a < 3; a++) pick_cell[a] = (int16_t)(target[a] + shift[a]);
            pick_type_id = (int16_t)into;
            memset(pick_normal, 0, sizeof pick_normal);
            app_begin_move_selection();
            audio_play(SOUND_BLOCK_CREATE, 1, 1);
            bar_drag_slot = -1;
            app_state = APP_STATE_MOVE_SELECTION;
            return;
        }
    }
    blockbar_drag();
    if (!touch_down) {
        blockbar_release(0);
        if (bar_clipboard_filled) block_clear_clipboard();
        bar_drag_slot = -1;
        editor_panel_build(nullptr);
        app_state = APP_STATE_EDITOR_IDLE;
    }
}

// ---------------------------------------------------------------------------------------------
// Box selection

static void select_tick() {
    if (touch_cancelled) {
        // The box ends as last drawn: the finger's old point means another box on the new screen.
        editor_relink();
        app_state = APP_STATE_EDITOR_IDLE;
        return;
    }
    float x0 = fminf((float)box_press[0], touch_x), x1 = fmaxf((float)box_press[0], touch_x);
    float y0 = fminf((float)box_press[1], touch_y), y1 = fmaxf((float)box_press[1], touch_y);
    select_box[0] = x0, select_box[1] = y0, select_box[2] = x1, select_box[3] = y1;
    int target = pick_type_id >= 0 ? pick_type_id : edit_level_id;
    editor_set_selection_target(target);
    int before = editor_selection.count;
    editor_clear_selection();
    const BlockType *t = target >= 0 ? &block_types[target] : nullptr;
    int n = block_grid_cells(t);
    float origin[3];
    grid_origin(target, origin);
    for (int i = 0; i < n; i++) {
        if (!t->grid[i]) continue;
        int16_t c[3];
        voxel_index_to_xyz(t->grid_size, i, c);
        for (int k = 0; k < 8; k++) {
            // The bits of k choose the corner: bit 0 x, bit 1 y, bit 2 z. For example, k = 5 gives
            // (1,0,1).
            float p[3] = {origin[0] + c[0] + (k & 1), origin[1] + c[1] + ((k >> 1) & 1), origin[2] + c[2] + (k >> 2)};
            float sx, sy;
            levelview_project(p, &sx, &sy);
            if (sx > x0 && sx < x1 && sy > y0 && sy < y1) {
                editor_select_cell(target, i);
                break;
            }
        }
    }
    if (editor_selection.count != before) {
        editor_update_selection_mesh();
        editor_panel_build(nullptr);
        audio_play(SOUND_BLOCK_SELECT, 0.75f, 1);
    }
    if (!touch_down) {
        editor_relink();
        app_state = APP_STATE_EDITOR_IDLE;
    }
}

// ---------------------------------------------------------------------------------------------
// The voxel painter

static void refuse_stroke() {
    audio_play(SOUND_ERROR, 0.25f, 1);
    app_state = APP_STATE_BLOCK_WAIT;
}

// Grows the painted block by the cell holding voxel v (group voxel units); returns 0 refused.
static int grow_painted_block(int16_t v[3]) {
    if (!block_has_room(1)) {
        msgbox_show(6, "Too many blocks!");
        return 0;
    }
    int d = editor_paint.type_id;
    const BlockType *t = &block_types[d];
    int cell[3], lo[3], hi[3];
    int16_t size[3];
    // floorf keeps negative voxels in the cell before 0: voxel -1 gives cell -1, where integer
    // division would give 0. lo and hi widen the group's span to take the new cell, and a span
    // over BLOCK_GROUP_MAX_CELLS is refused.
    block_group_size(paint_group(), size);
    for (int a = 0; a < 3; a++) {
        cell[a] = (int)floorf(v[a] / 8.0f);
        lo[a] = cell[a] < 0 ? cell[a] : 0;
        hi[a] = cell[a] >= size[a] ? cell[a] : size[a] - 1;
        if (hi[a] - lo[a] + 1 > BLOCK_GROUP_MAX_CELLS) return 0;
    }
    // Every placed copy of the painted type, in any own block's grid, must have the new cell's
    // place inside or beyond its grid free and not below y 0; otherwise the growth is refused.
    for (int T = FIRST_OWN_BLOCK_ID; T < block_type_count; T++) {
        const BlockType *g = &block_types[T];
        int n = block_grid_cells(g);
        for (int i = 0; i < n; i++) {
            if (g->grid[i] != d) continue;
            int16_t c[3];
            voxel_index_to_xyz(g->grid_size, i, c);
            int p[3];
            for (int a = 0; a < 3; a++) p[a] = c[a] - t->cell_offset[a] + cell[a];
            int at = block_grid_index(g, p[0], p[1], p[2]);
            if (p[1] < 0 || (at >= 0 && g->grid[at])) {
                msgbox_show(1, "Another copy of this block has no free space here!");
                return 0;
            }
        }
    }
    // P is the painted block's level cell, and Q is where the new cell goes in the level.
    int16_t P[3], Q[3], shift[3];
    int old_offset[3];
    for (int a = 0; a < 3; a++) {
        P[a] = editor_paint.cell_position[a];
        Q[a] = (int16_t)(P[a] - t->cell_offset[a] + cell[a]);
        old_offset[a] = t->cell_offset[a];
    }
    // The undo step of the stroke is taken before the block grows, so that undoing it also
    // takes the new cell back.
    editor_undo_push();
    // The painter is closed and reopened at the cell where P ends up after the shift that
    // block_add_group_cell reports, so it sees the grown group.
    editor_paint_end();
    block_add_group_cell(P, Q, shift);
    const int16_t *s = edit_level->grid_size;
    int c = (P[0] + shift[0]) + s[0] * ((P[1] + shift[1]) + s[1] * (P[2] + shift[2]));
    editor_paint_begin(c);
    editor_relink();
    // The painter did not reopen, so the stroke cannot go on.
    if (!editor_paint.block) return 0;
    // v is re-expressed after the offsets change. A cell added at x -1 raises the offset by 1, so
    // v.x -3 becomes 5.
    for (int a = 0; a < 3; a++) v[a] = (int16_t)(v[a] + 8 * (editor_paint.block->cell_offset[a] - old_offset[a]));
    return 1;
}

// A press in the painter. A lift on a corner button leaves the painter. A drag past the slop with
// the camera tool (code 140, KEY_CAMERA) turns the camera. Otherwise a stroke starts on a lift or
// once the finger slides, using the pick taken at the press.
static void block_draw_tick() {
    if (touch_cancelled) {
        app_state = APP_STATE_BLOCK_IDLE;  // no stroke, no corner button
        return;
    }
    int mode = keyboard_selected_key();
    if (!touch_down) {
        if (button_touch_in_top_left()) {
            editor_paint_end();
            app_state = APP_STATE_EDITOR_RETURN;
            session_tick_pause();
            return;
        }
        if (button_touch_in_top_right()) {
            editor_paint_end();
            app_state = APP_STATE_EDITOR_RETURN;
            session_tick_play_or_hint();
            return;
        }
    }
    if (touch_down && press_dist2 > EDITOR_DRAG_DISTANCE * EDITOR_DRAG_DISTANCE && mode == 140) {
        camera_last[0] = touch_x;
        camera_last[1] = touch_y;
        block_update_group_bounds(editor_paint.type_id);
        app_state = APP_STATE_BLOCK_CAMERA;
        return;
    }
    bool held_still = touch_down && press_dist2 <= EDITOR_DRAG_DISTANCE * EDITOR_DRAG_DISTANCE;
    // A press off the painted group, or one still held in place, starts no stroke. A second finger
    // turns it into a pinch, and a lift returns to idle, first closing the message box if that was
    // tapped.
    if (pick_type_id != editor_paint.type_id || held_still) {
        if (finger_down(1)) {
            two_finger_start();
            app_state = APP_STATE_BLOCK_PINCH;
        } else if (!touch_down) {
            if (touched_button == BUTTON_MESSAGE_BOX) msgbox_hide();
            app_state = APP_STATE_BLOCK_IDLE;
        }
        return;
    }
    int16_t v[3];
    uint8_t colour;
    int group = paint_group();
    bool pushed = false;
    // In add mode (132, KEY_ADD) the stroke starts in the voxel in front of the picked face. If
    // that voxel lies outside the group, the block grows first, and that growth has pushed the
    // undo step. Every other mode needs an existing voxel.
    if (mode == 132) {
        for (int a = 0; a < 3; a++) v[a] = (int16_t)(pick_voxel[a] + pick_normal[a]);
        if (!block_voxel_at(group, v, &colour, nullptr)) {
            pushed = true;
            if (!grow_painted_block(v)) {
                refuse_stroke();
                return;
            }
        }
    } else {
        memcpy(v, pick_voxel, sizeof v);
        if (!block_voxel_at(group, v, &colour, nullptr)) {
            refuse_stroke();
            return;
        }
    }
    const int16_t *s = editor_paint.size;
    int index = v[0] + s[0] * (v[1] + s[1] * v[2]);
    // Without a picked face the stroke uses face 2.
    stroke.face = pick_face < 0 ? 2 : pick_face;
    memcpy(stroke.start, v, sizeof v);
    stroke.last[0] = -32767;
    stroke.start_flag = editor_paint.voxels[stroke.face * editor_paint.voxel_count + index] & VOXEL_FACE_FLAG;
    // The voxels are kept as six face planes of voxel_count bytes each, copied whole so that every
    // step repaints from the stroke's start.
    memcpy(editor_paint.before, editor_paint.voxels, (size_t)editor_paint.voxel_count * 6);
    stroke.sound_tick = -1000;
    if (!pushed) editor_undo_push();
    keyboard_update_undo_keys();
    app_state = APP_STATE_BLOCK_PAINT;
}

// Rebuilds the meshes of the painted type and of every type in its group.
static void rebuild_painted_meshes() {
    int group = editor_paint.block->group_id;
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++)
        if (id == editor_paint.type_id || (group != -1 && block_types[id].group_id == group)) blockmesh_build_type(id, 1);
}

// Each step restores the voxels from the copy taken at the stroke's start, then paints the whole
// rectangle in the stroke face's plane between the start and current voxels, so moving back
// shrinks the stroke.
static void apply_stroke(const int16_t current[3]) {
    EditorPaint &p = editor_paint;
    int n = p.voxel_count;
    memcpy(p.voxels, p.before, (size_t)n * 6);
    int axis = stroke.face / 2;
    int u = (axis + 1) % 3, w = (axis + 2) % 3;
    // The XOR of both ends with the smaller one leaves the larger: start 2 and current 5 give u0 2
    // and u1 2 ^ 5 ^ 2 = 5.
    int u0 = stroke.start[u] < current[u] ? stroke.start[u] : current[u], u1 = stroke.start[u] ^ current[u] ^ u0;
    int w0 = stroke.start[w] < current[w] ? stroke.start[w] : current[w], w1 = stroke.start[w] ^ current[w] ^ w0;
    int mode = keyboard_selected_key();
    // The colour key's code is 221 plus the family. Adding 35 and keeping the low byte leaves the
    // family: family 5 gives 261, which becomes 5.
    uint8_t colour = (uint8_t)(keyboard_chosen_key() + 35);
    for (int i = u0; i <= u1; i++)
        for (int j = w0; j <= w1; j++) {
            int c[3];
            c[axis] = stroke.start[axis];
            c[u] = i;
            c[w] = j;
            int k = c[0] + p.size[0] * (c[1] + p.size[1] * c[2]);
            uint8_t *plane = p.voxels + stroke.face * n;
            // Plane 0 tells whether a voxel is filled. Add fills only empty voxels, on all six
            // faces. Erase clears all six. Paint recolours the stroke's face and keeps its flag
            // bit. Face flag sets the opposite of the flag where the stroke began.
            switch (mode) {
            case 132:
                if (!p.voxels[k])
                    for (int f = 0; f < 6; f++) p.voxels[f * n + k] = colour;
                break;
            case 133:
                for (int f = 0; f < 6; f++) p.voxels[f * n + k] = 0;
                break;
            case 134:
                if (p.voxels[k]) plane[k] = (uint8_t)((colour & 0x7F) | (plane[k] & VOXEL_FACE_FLAG));
                break;
            case 135:
                if (p.voxels[k]) plane[k] = (uint8_t)((plane[k] & 0x7F) | (stroke.start_flag ? 0 : VOXEL_FACE_FLAG));
                break;
            default: break;
            }
        }
    // Only plane 0 is checked, since add and erase write all six planes together.
    int empty = 1;
    for (int k = 0; k < n && empty; k++)
        if (p.voxels[k]) empty = 0;
    // A stroke can never empty the block.
    if (empty) memcpy(p.voxels, p.before, (size_t)n * 6);
    // Grouped blocks write the result back to the group's voxels.
    if (p.block->group_id != -1) block_set_group_voxels(p.block->group_id, p.size, p.voxels);
}

// The sound plays at most once every three ticks, however fast the stroke runs.
static void paint_step(const int16_t v[3]) {
    memcpy(stroke.last, v, sizeof stroke.last);
    apply_stroke(v);
    rebuild_painted_meshes();
    editor_relink();
    if (tick_count - stroke.sound_tick >= 3) {
        audio_play(SOUND_TICK, 0.75f, 1);
        stroke.sound_tick = tick_count;
    }
}

static void block_paint_tick() {
    EditorPaint &p = editor_paint;
    // A touch gone without a lift ends its stroke where the finger last stood, as a lift would.
    if (!touch_down || touch_cancelled) {
        // A tap starts its stroke on the release and has no tick with the finger down: it paints
        // the tapped voxel now, so the undo step it pushed holds a change.
        if (stroke.last[0] == -32767) paint_step(stroke.start);
        // After the stroke, cells left empty are pruned. When any were pruned, the painter is
        // reopened on the same level cell so it sees the new shape.
        int cell = p.cell;
        if (block_prune_empty_cells(cell)) {
            editor_paint_end();
            editor_relink();
            editor_paint_begin(cell);
            if (!editor_paint.block) return;
        }
        app_state = APP_STATE_BLOCK_IDLE;
        return;
    }
    // An even face points toward the positive end of its axis.
    int axis = stroke.face / 2, positive = stroke.face % 2 == 0;
    int origin[3];
    paint_origin(origin);
    // The plane of the touched face: an added voxel lies in front of it.
    int upper = positive != (keyboard_selected_key() == KEY_ADD);
    float plane = origin[axis] + (stroke.start[axis] + (upper ? 1 : 0)) / 8.0f;
    float hit[3];
    if (!ray_plane(touch_ray, axis, plane, hit)) return;
    int16_t v[3];
    for (int a = 0; a < 3; a++) {
        // The hit is clamped into the painted size, so a finger sliding past the block keeps
        // painting its edge.
        int c = (int)floorf((hit[a] - origin[a]) * 8);
        c = c < 0 ? 0 : c >= p.size[a] ? p.size[a] - 1 : c;
        v[a] = (int16_t)c;
    }
    // The stroke stays in the start voxel's layer, and a voxel unchanged since the last step is
    // skipped.
    v[axis] = stroke.start[axis];
    if (memcmp(v, stroke.last, sizeof v) == 0) return;
    paint_step(v);
}

// When more than a quarter of the painted block's height on the screen lies under the palette,
// the camera moves along its up axis until the block's centre stands in the middle of the view
// left above it; a block the palette only grazes keeps the view the player chose.
void levelview_show_painted_block() {
    if (!editor_paint.block || screen_height <= 0) return;
    int origin[3];
    int16_t size[3];
    paint_origin(origin);
    block_group_size(paint_group(), size);
    float top = keyboard_top(), lowest = -INFINITY, highest = INFINITY, centre[3];
    // lowest and highest are the largest and smallest screen y among the group's eight bounding
    // corners.
    for (int k = 0; k < 8; k++) {
        float corner[3], x, y;
        for (int a = 0; a < 3; a++) corner[a] = (float)(origin[a] + ((k >> a & 1) ? size[a] : 0));
        levelview_project(corner, &x, &y);
        lowest = fmaxf(lowest, y);
        highest = fminf(highest, y);
    }
    // For example, a block from y 300 to 700 with the palette top at 600 has 100 below it, which
    // is over a quarter of 400, so it moves.
    if (!(lowest - top > 0.25f * (lowest - highest))) return;
    for (int a = 0; a < 3; a++) centre[a] = origin[a] + size[a] / 2.0f;
    // Points per cell along the up axis, where the block stands.
    float above[3], x, y, ya;
    for (int a = 0; a < 3; a++) above[a] = centre[a] + camera.up[a];
    levelview_project(centre, &x, &y);
    levelview_project(above, &x, &ya);
    float per_cell = y - ya;
    if (!(per_cell > 1e-3f)) return;
    // For example, a centre at y 500 with the top at 600 and 50 px per cell gives (500 - 300) / 50
    // = 4. Moving the target 4 cells down the up axis puts the centre at y 300, the middle of the
    // space above the palette.
    float cells = (y - top / 2) / per_cell;
    for (int a = 0; a < 3; a++) camera.target[a] -= camera.up[a] * cells;
}

// Each pixel turns the camera 0.01 radians. The target eases toward the group's centre, lowered
// along the up axis by the fraction of the screen the palette covers times the ortho view's
// height, so the block sits above the palette. The easing grows with the move and is capped at 1.
static void block_camera_tick() {
    if (!touch_down) {
        app_state = APP_STATE_BLOCK_IDLE;
        return;
    }
    float dx = touch_x - camera_last[0], dy = touch_y - camera_last[1];
    camera_last[0] = touch_x;
    camera_last[1] = touch_y;
    camera.yaw += dx * 0.01f;
    float pitch = camera.pitch + dy * 0.01f;
    camera.pitch = pitch > PITCH_LIMIT ? PITCH_LIMIT : pitch < -PITCH_LIMIT ? -PITCH_LIMIT : pitch;
    const BlockType *leader = &block_types[paint_group()];
    int origin[3];
    paint_origin(origin);
    float covered = screen_height > 0 ? (screen_height - keyboard_top()) / screen_height : 0;
    float f = 0.01f * hypotf(dx, dy);
    if (f > 1) f = 1;
    for (int a = 0; a < 3; a++) {
        // group_min and group_max are read in voxels: their mean, with max + 1, divided by 8 gives
        // the centre in cells.
        float centre = origin[a] + (leader->group_min[a] + leader->group_max[a] + 1) / 16.0f -
                       camera.up[a] * covered * camera.ortho_half * 2;
        camera.target[a] += (centre - camera.target[a]) * f;
    }
}

// ---------------------------------------------------------------------------------------------
// States

static void touch_state() {
    if (touch_cancelled) {
        app_state = APP_STATE_EDITOR_IDLE;  // gone without a lift: no tap
        return;
    }
    if (touch_down) {
        if (playing) {
            if (press_dist2 > SWIPE_DISTANCE * SWIPE_DISTANCE) {
                ground_point(press_x, press_y, swipe_start_point);
                swipe_start_tick = play_tick_count;
                swipe_update();
                app_state = APP_STATE_SWIPE;
            }
            return;
        }
        if (press_dist2 > EDITOR_DRAG_DISTANCE * EDITOR_DRAG_DISTANCE) {
            if (blockbar_hit(press_x, press_y)) {
                int slot = blockbar_slot_at(press_x, press_y);
                // A press on the bar but not on a slot drags nothing.
                if (slot < 0) {
                    app_state = APP_STATE_EDITOR_RETURN;
                    return;
                }
                bar_drag_slot = slot;
                bar_clipboard_filled = 0;
                blockbar_drag_begin(slot);
                int type = blockbar_slot_type(slot);
                editor_panel_build(type == 0 ? "Copy" : block_types[type].name);
                app_state = APP_STATE_BAR_DRAG;
            } else if (pressed_wire != -1) {
                wire_begin_drag(pressed_wire);
                app_state = APP_STATE_WIRE_DRAG;
            } else if (pick_cell_index >= 0 && editor_is_selected(pick_type_id, pick_cell_index)) {
                app_begin_move_selection();
                app_state = APP_STATE_MOVE_SELECTION;
            } else {
                box_press[0] = (int)press_x;
                box_press[1] = (int)press_y;
                select_box[0] = select_box[2] = (float)box_press[0];
                select_box[1] = select_box[3] = (float)box_press[1];
                // The box starts with an empty selection, so an empty box selects nothing.
                editor_selection.first_cell = -1;
                editor_selection.count = 0;
                app_state = APP_STATE_SELECT;
            }
        } else if (finger_down(1)) {
            two_finger_start();
            app_state = APP_STATE_PINCH;
        }
        return;
    }
    if (button_touch_in_top_left()) {
        app_state = APP_STATE_EDITOR_RETURN;
        session_tick_pause();
    } else if (button_touch_in_top_right()) {
        app_state = APP_STATE_EDITOR_RETURN;
        session_tick_play_or_hint();
    } else if (touched_button == BUTTON_MESSAGE_BOX) {
        msgbox_hide();
        app_state = APP_STATE_EDITOR_RETURN;
    } else if (playing) {
        app_state = APP_STATE_EDITOR_IDLE;
    } else if (editor_panel_button()) {
        // The panel button or the cell tap may set a state of its own; only when they left it
        // unchanged does the view go back to EDITOR_RETURN.
        if (app_state == APP_STATE_TOUCH) app_state = APP_STATE_EDITOR_RETURN;
    } else if (blockbar_hit(touch_x, touch_y)) {
        // Lifting on the slots opens the inventory; elsewhere on the bar nothing happens.
        if (blockbar_hit_touch()) {
            inventory_open();
            audio_play(SOUND_UI_BUTTON, 1, 1);
            app_state = APP_STATE_INVENTORY;
        } else {
            app_state = APP_STATE_EDITOR_IDLE;  // the next press picks again
        }
    } else {
        editor_tap_cell(pick_type_id, pick_type_id >= 0 ? pick_cell_index : -1);
        if (app_state == APP_STATE_TOUCH) app_state = APP_STATE_EDITOR_RETURN;
    }
}

static void close_inventory() {
    audio_play(SOUND_UI_BUTTON, 1, 1);
    editor_panel_build(nullptr);
    inventory_slide_out();
    app_state = APP_STATE_EDITOR_RETURN;
}

// Runs the view's state machine once per tick; each state either keeps app_state or sets the next
// one.
void levelview_tick() {
    switch (app_state) {
    case APP_STATE_EDITOR_IDLE:
        if (!touch_down) break;
        // A played level does no picking or wire search at the press.
        if (!playing) {
            app_pick_under_touch(0);
            pressed_wire = wire_pick_nearest();
        }
        app_state = APP_STATE_TOUCH;
        break;
    case APP_STATE_ZOOM_IN:
    case APP_STATE_ZOOM_OUT:
        if (editor_zoom_update()) {
            // editor_zoom_update reports the end of the animation; a zoom out also clears the zoom
            // once it has played.
            if (app_state == APP_STATE_ZOOM_OUT) {
                editor_zoom_reset();
                editor_relink();
            }
            app_state = APP_STATE_EDITOR_RETURN;
        }
        break;
    case APP_STATE_TOUCH: touch_state(); break;
    case APP_STATE_PINCH:
    case APP_STATE_BLOCK_PINCH: {
        int from_block = app_state == APP_STATE_BLOCK_PINCH;
        if (!two_finger_update()) {
            if (from_block) {
                app_state = APP_STATE_BLOCK_WAIT;
            } else {
                if (!playing) editor_panel_build(nullptr);
                app_state = APP_STATE_EDITOR_RETURN;
            }
        } else if (finger_down(2) && !playing) {
            three_finger_start();
            app_state = from_block ? APP_STATE_BLOCK_TILT : APP_STATE_TILT;
        }
        break;
    }
    case APP_STATE_TILT:
    case APP_STATE_BLOCK_TILT:
        if (!three_finger_tilt()) {
            int from_block = app_state == APP_STATE_BLOCK_TILT;
            // In the painter, the two remaining fingers restart the pinch from where they stand,
            // so it does not jump back to where they started.
            if (from_block && finger_down(0) && finger_down(1)) two_finger_start();
            app_state = from_block ? APP_STATE_BLOCK_PINCH : APP_STATE_EDITOR_IDLE;
        }
        break;
    case APP_STATE_SNAP:
    case APP_STATE_BLOCK_SNAP:
        if (!snap_step()) app_state = app_state == APP_STATE_SNAP ? editor_snap.return_state : APP_STATE_BLOCK_IDLE;
        break;
    case APP_STATE_SWIPE:
        if (!swipe_update()) app_state = APP_STATE_EDITOR_IDLE;
        break;
    case APP_STATE_BAR_DRAG: bar_drag_tick(); break;
    case APP_STATE_WIRE_DRAG:
        // A cancelled drag leaves the wire joined as last shown.
        if (touch_cancelled) {
            app_state = APP_STATE_EDITOR_IDLE;
            wire_end_drag();
            break;
        }
        app_pick_under_touch(0);
        if (!wire_drag_update()) {
            app_state = APP_STATE_EDITOR_IDLE;
            wire_end_drag();
        }
        break;
    case APP_STATE_MOVE_SELECTION: move_tick(); break;
    case APP_STATE_SELECT: select_tick(); break;
    case APP_STATE_BLOCK_IDLE:
        if (!touch_down) {
            // With no finger down, this handles an OK typed on the physical keyboard.
            if (keyboard_handle_touch()) {  // OK from the physical keyboard
                editor_paint_end();
                app_state = APP_STATE_EDITOR_RETURN;
            }
            break;
        }
        app_pick_under_touch(0);
        // The pick is taken at the press; the press then goes to the keyboard when it lands there,
        // and otherwise to drawing.
        app_state = keyboard_touch_on_keyboard() ? APP_STATE_BLOCK_KEYBOARD : APP_STATE_BLOCK_DRAW;
        break;
    case APP_STATE_BLOCK_DRAW: block_draw_tick(); break;
    case APP_STATE_BLOCK_KEYBOARD:
        if (keyboard_handle_touch()) {
            editor_paint_end();
            app_state = APP_STATE_EDITOR_RETURN;
        } else if (!keyboard_is_open()) {
            // Undo or redo went back to a level without the painter open, its palette gone with
            // it: so does the view.
            app_state = APP_STATE_EDITOR_RETURN;
        } else if (!touch_down) {
            app_state = APP_STATE_BLOCK_IDLE;
        }
        break;
    case APP_STATE_BLOCK_PAINT: block_paint_tick(); break;
    case APP_STATE_BLOCK_CAMERA: block_camera_tick(); break;
    case APP_STATE_INVENTORY:
        if (touch_down) app_state = APP_STATE_INVENTORY_TOUCH;
        break;
    case APP_STATE_INVENTORY_TOUCH:
        if (touch_cancelled) {
            app_state = APP_STATE_INVENTORY;
            break;
        }
        if (touch_down) {
            // A drag begins only off the bar, and only when inventory_drag reports one.
            if (!blockbar_hit(touch_x, touch_y) && inventory_drag()) app_state = APP_STATE_INVENTORY_DRAG;
            break;
        }
        // In a played level a lift in the inventory changes nothing here.
        if (playing) break;
        if (blockbar_hit(touch_x, touch_y)) {
            if (blockbar_hit_touch()) close_inventory();
            else app_state = APP_STATE_INVENTORY;
        } else if (inventory_is_touching_bar()) {
            close_inventory();
        } else if (inventory_tap()) {
            app_state = APP_STATE_INVENTORY;
        }
        break;
    case APP_STATE_INVENTORY_DRAG:
        if (inventory_release()) app_state = APP_STATE_INVENTORY;
        break;
    default: break;
    }
}
