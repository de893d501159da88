/*
 * Shows script values live, only in test play from the editor with the advanced setting on.
 * inspect_collect walks the script instances from last to first and gives each wired inspect block
 * a box. It stores the box number in the instance's slot 14 and points the box at the instance's
 * slot 1, so the box reads the current input. Each frame inspect_draw stacks the boxes up the
 * bottom right of the screen using inspect_box_layout, toggles a box on a touch release recorded
 * by inspect_mark_changed, and draws the boxes and a text log. inspect_update_value adds a log
 * line for an instance whose box is open.
 */
#include "runtime/script/inspect.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/lines.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/object.h"

InspectOverlay inspect_overlay;

static bool is_inspect(int b) {
    return b == SB_EF_INSPECT_E || b == SB_EV_INSPECT_E || b == SB_EQ_INSPECT_E || b == SB_ET_INSPECT_E ||
           b == SB_EO_INSPECT_E;
}

static bool active() { return play_flags[PLAY_FLAG_FROM_EDITOR] && setting_advanced; }

// Turns a quaternion (x, y, z, w) into three angles in radians. The first comes from the clamped
// asin of k; when |k| is within 0.00001 of 1, the second is fixed at 0 and the third takes the
// whole turn. E.g. (0, 0, 0, 1) gives k = 0 and all three angles 0.
void inspect_rotation_to_euler(const float q[4], float out[3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float k = 2 * (y * z - x * w);
    out[0] = -asinf(fmaxf(-1, fminf(1, k)));
    if (fabsf(k) < 0.99999f) {
        out[1] = atan2f(2 * (x * z + y * w), 1 - 2 * x * x - 2 * y * y);
        out[2] = atan2f(2 * (x * y + z * w), 1 - 2 * x * x - 2 * z * z);
    } else {
        out[1] = 0;
        out[2] = atan2f(2 * (z * w - x * y), 1 - 2 * y * y - 2 * z * z);
    }
}

void inspect_reset() {
    // Collapses every box, so nothing is logged until a box is opened again.
    for (InspectBox &b : inspect_overlay.boxes) b.expanded = 0;
}

static bool variable_block(int b) {
    return b == SB_VAR_Fp || b == SB_VAR_Vp || b == SB_VAR_Qp || b == SB_VAR_Tp || b == SB_VAR_Op;
}

// Makes a label of up to 19 characters. It is the variable's name, at most 15 characters, when
// input 1 comes through an SB_L2R block from a variable block with a non-empty name. Otherwise it
// is On floor for the level's own blocks or an unnamed type, or else In followed by up to 16
// characters of the owning type's name.
static void find_place(const ScriptInstance *inst, char place[20]) {
    int src = inst->in_count[1] ? inst->in_instance[1][0] : -1;
    if (src >= 0 && src < script_instance_count && script_instances[src].block == SB_L2R &&
        script_instances[src].in_count[0]) {
        int var = script_instances[src].in_instance[0][0];
        if (var >= 0 && var < script_instance_count && variable_block(script_instances[var].block)) {
            const BlockSetting *s = block_find_setting(script_instances[var].owner_type, script_instances[var].cell, 0);
            if (s && s->value.text[0]) {
                snprintf(place, 20, "%.15s", s->value.text);
                return;
            }
        }
    }
    if (inst->owner_type == edit_level_id) {
        snprintf(place, 20, "On floor");
        return;
    }
    const char *name = inst->owner_type >= 0 && inst->owner_type < block_type_count ? block_types[inst->owner_type].name : "";
    if (name[0]) snprintf(place, 20, "In %.16s", name);
    else snprintf(place, 20, "On floor");
}

void inspect_collect() {
    InspectOverlay &o = inspect_overlay;
    o.box_count = 0;
    if (!active()) return;
    o.widest_text = 0;
    // Walking from the last instance makes box 0 the highest-numbered inspect block; unwired
    // blocks and those past INSPECT_BOXES get no box.
    for (int i = script_instance_count - 1; i >= 0; i--) {
        ScriptInstance *inst = &script_instances[i];
        if (!is_inspect(inst->block) || inst->in_count[1] == 0 || o.box_count >= INSPECT_BOXES) continue;
        int k = o.box_count++;
        // The box number goes in slot 14 so inspect_update_value can find the box.
        inst->slots[14].object = (int16_t)k;
        InspectBox &b = o.boxes[k];
        b.block = inst->block;
        // The box keeps a pointer into the instance's slot 1, so it shows the input as it is each
        // frame.
        b.value = &inst->slots[1];
        find_place(inst, b.place);
    }
    // log_index -1 makes the first logged value write the header lines first.
    o.log_index = -1;
    memset(o.log, 0, sizeof o.log);
    o.release_pending = 0;
}

// ORs in touch_released so a release between frames is kept until inspect_draw reads and clears
// it.
void inspect_mark_changed() { inspect_overlay.release_pending |= touch_released; }

static int percent(double v) { return (int)lround(v); }

// The value of a box as text lines: n lines of 20 characters, the place first.
static void value_text(int block, const ScriptValue *v, char *out, size_t size, char sep) {
    switch (block) {
    case SB_EF_INSPECT_E: snprintf(out, size, "%.7g", v->number); break;
    case SB_EV_INSPECT_E: snprintf(out, size, "%.7g%c%.7g%c%.7g", v->vector[0], sep, v->vector[1], sep, v->vector[2]); break;
    case SB_EQ_INSPECT_E: {
        float e[3];
        inspect_rotation_to_euler(v->rotation, e);
        // Rotations are shown as angles in degrees; 57.2957764 is 180 over π.
        snprintf(out, size, "%.7g%c%.7g%c%.7g", e[0] * 57.2957764f, sep, e[1] * 57.2957764f, sep, e[2] * 57.2957764f);
        break;
    }
    case SB_ET_INSPECT_E: snprintf(out, size, "%s", v->truth ? "True" : "False"); break;
    default:
        if (v->object == -1) snprintf(out, size, "None");
        else snprintf(out, size, "%i", v->object);
    }
}

void inspect_update_value(int instance) {
    InspectOverlay &o = inspect_overlay;
    if (!active() || instance < 0 || instance >= script_instance_count) return;
    const ScriptInstance *inst = &script_instances[instance];
    int k = inst->slots[14].object;
    // Only expanded boxes log.
    if (k < 0 || k >= o.box_count || !o.boxes[k].expanded) return;
    if (o.log_index == -1) {
        // The header lines show block types beyond the first 597 out of 256, script instances out
        // of 4096, and objects made since play start out of 4096; e.g. 1024 scripts show 25%.
        snprintf(o.log[0], 65, "Blocks: %i%%", percent((block_type_count - 597) * 100.0 / 256));
        snprintf(o.log[1], 65, "Scripts: %i%%", percent(script_instance_count * 100.0 / 4096));
        snprintf(o.log[2], 65, "Objects: %i%%",
                 percent((object_table.count - object_table.count_at_play_start) * 100.0 / 4096));
        o.log_index = 3;
    }
    value_text(inst->block, &inst->slots[1], o.log[o.log_index], 65, ',');
    // The log is a ring of INSPECT_LOG_LINES lines, so once it wraps, values overwrite the header
    // lines.
    o.log_index = (o.log_index + 1) % INSPECT_LOG_LINES;
}

static int panel_style(int block) {
    switch (block) {
    case SB_EF_INSPECT_E: return 27;
    case SB_EV_INSPECT_E: return 23;
    case SB_EQ_INSPECT_E: return 17;
    case SB_ET_INSPECT_E: return 14;
    default: return 32;
    }
}

// The world point in front of the camera that shows at screen point (x, y).
static void point_at_screen(float x, float y, float out[3]) {
    // Unprojects the screen point at depth 0 and 1 into two world points, then finds where the
    // line through them meets the plane facing the camera 6 units in front of the eye. A zero w is
    // replaced by 1e-6, and a line parallel to the plane gives the first point.
    const float *m = inverse_view_projection;
    float ends[2][3];
    for (int e = 0; e < 2; e++) {
        float c[4] = {2 * x / screen_width - 1, 1 - 2 * y / screen_height, (float)e, 1}, v[4];
        for (int i = 0; i < 4; i++) v[i] = m[i] * c[0] + m[4 + i] * c[1] + m[8 + i] * c[2] + m[12 + i] * c[3];
        for (int a = 0; a < 3; a++) ends[e][a] = v[a] / (v[3] != 0 ? v[3] : 1e-6f);
    }
    float axis[3], len = 0;
    for (int a = 0; a < 3; a++) axis[a] = camera.target[a] - camera.eye[a], len += axis[a] * axis[a];
    len = sqrtf(len);
    float num = 0, den = 0;
    for (int a = 0; a < 3; a++) {
        axis[a] /= len > 0 ? len : 1;
        float q = camera.eye[a] + 6 * axis[a];
        num += axis[a] * (ends[0][a] - q);
        den += axis[a] * (ends[1][a] - ends[0][a]);
    }
    float t = den != 0 ? -num / den : 0;
    for (int a = 0; a < 3; a++) out[a] = ends[0][a] + t * (ends[1][a] - ends[0][a]);
}

// The box's lines: the place, then the value (one line, or three for a vector or rotation).
static int box_lines(const InspectBox &b, char lines[4][20]) {
    memset(lines, 0, 4 * 20);
    snprintf(lines[0], 20, "%s", b.place);
    if (b.block == SB_EV_INSPECT_E || b.block == SB_EQ_INSPECT_E) {
        float v[3];
        if (b.block == SB_EV_INSPECT_E) memcpy(v, b.value->vector, sizeof v);
        else {
            inspect_rotation_to_euler(b.value->rotation, v);
            for (float &a : v) a *= 57.2957764f;
        }
        for (int i = 0; i < 3; i++) snprintf(lines[1 + i], 20, "%.7g", v[i]);
        return 4;
    }
    value_text(b.block, b.value, lines[1], 20, ',');
    return 2;
}

void inspect_box_layout(InspectBoxLayout *out) {
    const InspectOverlay &o = inspect_overlay;
    // Text size is 16 on large screens and 12 otherwise; line height is 1.25 times it.
    out->text_size = ui_layout.large_screen ? 16 : 12;
    float t = out->text_size, L = 1.25f * t;
    float H = screen_height;
    const Button &menu = buttons[275];
    // When button 275 is in state 3, the boxes start above its top edge instead of the screen
    // bottom.
    if (menu.state == 3) H = fminf(H, menu.screen_rect[1]);
    out->base = H - 40;
    // The width fits the widest text drawn so far, with a minimum of 7 text sizes. inspect_draw
    // measures widest_text, so a wider value widens the boxes on the next frame.
    out->left = screen_width - fmaxf(7 * t, o.widest_text + 1.7f * t);
    float y = out->base;
    for (int k = 0; k < o.box_count; k++) {
        char lines[4][20];
        out->lines[k] = box_lines(o.boxes[k], lines);
        // Boxes stack upward, 8 units above the previous one, each 2t plus lines times L tall:
        // with t = 12, a two-line box is 24 + 30 = 54 high.
        out->bottom[k] = y - 8;
        out->top[k] = y - (2 * t + out->lines[k] * L) - 8;
        y = out->top[k];
    }
}

int inspect_box_touched(const InspectBoxLayout &l, int k) {
    // There is no right bound, since the boxes run to the screen edge.
    return touch_x > l.left && touch_y > l.top[k] && touch_y < l.bottom[k];
}

void inspect_draw() {
    InspectOverlay &o = inspect_overlay;
    if (!playing || o.box_count <= 0) return;
    InspectBoxLayout l;
    inspect_box_layout(&l);
    float t = l.text_size, L = 1.25f * t, W = screen_width, xl = l.left;
    static const float WHITE[3] = {1, 1, 1};
    for (int k = 0; k < o.box_count; k++) {
        InspectBox &b = o.boxes[k];
        char lines[4][20];
        int n = box_lines(b, lines);
        float top = l.top[k], bottom = l.bottom[k];
        // An inspected object gets a line from its position to a world point behind the box's left
        // edge.
        if (b.block == SB_EO_INSPECT_E && b.value->object >= 0 && b.value->object < object_table.count) {
            float p[3];
            point_at_screen(xl + 4, bottom + 8 - 2.25f * t, p);
            const float *c = palette_colours[32];
            const float *from = object_table.objects[b.value->object].position;
            lines_add(from[0], from[1], from[2], p[0], p[1], p[2], c[0], c[1], c[2]);
        }
        bool inside = inspect_box_touched(l, k);
        // A release inside a box toggles it open or closed.
        if (inside && o.release_pending) b.expanded ^= 1;
        // The box looks pressed while touched or expanded, and its text moves down 4 then.
        int pressed = touch_down && inside ? 1 : b.expanded ? 1 : 0;
        render_panel((uint8_t)panel_style(b.block), 0, 0, pressed, xl, top, W + 12, bottom, -99.5f, 1);
        for (int j = 0; j < n; j++) {
            const float at[3] = {xl + t, top + t + 4 * pressed + j * L, -99.5f};
            // The first line, the place, is drawn at full size, and value lines at 0.75.
            float w = font_draw_text(lines[j], -1, 0, 0, 0, 0, at, WHITE, t, j == 0 ? 1 : 0.75f);
            o.widest_text = fmaxf(o.widest_text, w);
        }
    }
    // The log is drawn from the newest line upward from the base, stopping at an empty line or at
    // the corner zone.
    if (o.log_index >= 0) {
        float ly = l.base;
        for (int i = 0, line = (o.log_index + INSPECT_LOG_LINES - 1) % INSPECT_LOG_LINES; i < INSPECT_LOG_LINES;
             i++, line = (line + INSPECT_LOG_LINES - 1) % INSPECT_LOG_LINES) {
            if (!o.log[line][0]) break;
            ly -= L;
            if (ly < ui_layout.corner_left_y + L) break;
            const float at[3] = {2 * t, ly, -99.5f};
            font_draw_text(o.log[line], -1, 0, 0, 0, 0, at, WHITE, t, 1);
        }
    }
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
    glDisable(GL_BLEND);
    // The release is used up here, so it toggles boxes on one frame only.
    o.release_pending = 0;
}
