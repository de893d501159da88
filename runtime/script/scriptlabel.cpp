/*
 * Keeps one table of flat texts and markers laid on script blocks, each tied to the block type and
 * cell it was built from and to the object carrying that type. scriptlabel_rebuild empties the
 * table and refills it from the level's grid and the zoomed block's grid, giving each label its
 * first text from the block's setting. Later setters, reached through the index scriptlabel_find
 * returns, overwrite that text. Text lives in a 48-byte buffer as one line or as three 16-byte
 * line slots. Drawing places each label at its object's position plus a stored offset, queues text
 * or marker triangles, and flushes the textured batch with blending on and depth writes off.
 */
#include "runtime/script/scriptlabel.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/shading.h"
#include "engine/util.h"
#include "menus/session.h"
#include "runtime/script/inspect.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"

ScriptLabel script_labels[SCRIPT_LABEL_CAPACITY];
int script_label_count;

enum { COMMENT_BLOCK = 15 };

static bool is_inspect(int b) {
    return b == SB_EF_INSPECT_E || b == SB_EV_INSPECT_E || b == SB_EQ_INSPECT_E || b == SB_ET_INSPECT_E ||
           b == SB_EO_INSPECT_E;
}

static ScriptLabel *label_at(int label) {
    return label >= 0 && label < script_label_count ? &script_labels[label] : nullptr;
}

// Clears all the text so no leftover second or third line shows; snprintf cuts the text to 47
// characters, which the uint8_t length holds.
static void set_one_line(int label, int kind, const char *text) {
    ScriptLabel *l = label_at(label);
    if (!l) return;
    l->kind = (uint8_t)kind;
    memset(l->text, 0, sizeof l->text);
    snprintf(l->text, sizeof l->text, "%s", text ? text : "");
    l->line_lengths[0] = (uint8_t)strlen(l->text);
    l->line_lengths[1] = l->line_lengths[2] = 0;
    l->line_count = 1;
}

void scriptlabel_set_text(int label, const char *text) { set_one_line(label, 1, text); }
void scriptlabel_set_comment(int label, const char *text) { set_one_line(label, 2, text); }

void scriptlabel_set_number(int label, float value) {
    char buf[48];
    util_float_to_text(buf, value);
    set_one_line(label, 1, buf);
}

void scriptlabel_set_vector(int label, const float v[3]) {
    ScriptLabel *l = label_at(label);
    if (!l) return;
    l->kind = 1;
    memset(l->text, 0, sizeof l->text);
    // Each component goes into its own 16-byte slot cut to 15 characters, so the zeroed last byte
    // ends each slot.
    for (int i = 0; i < 3; i++) {
        char buf[48];
        util_float_to_text(buf, v[i]);
        int n = (int)strlen(buf);
        if (n > 15) n = 15;
        memcpy(l->text + 16 * i, buf, (size_t)n);
        l->line_lengths[i] = (uint8_t)n;
    }
    l->line_count = 3;
}

void scriptlabel_set_rotation(int label, const float q[4]) {
    float e[3];
    inspect_rotation_to_euler(q, e);
    for (float &a : e) a *= 57.2957764f;
    scriptlabel_set_vector(label, e);
}

void scriptlabel_set_truth(int label, int value) { set_one_line(label, 1, value ? "True" : "False"); }

void scriptlabel_set_object(int label, int object) {
    char buf[16];
    // -1 is the no-object reference and shows as None.
    if (object == -1) snprintf(buf, sizeof buf, "None");
    else snprintf(buf, sizeof buf, "%i", object);
    set_one_line(label, 1, buf);
}

void scriptlabel_hide(int label) {
    if (ScriptLabel *l = label_at(label)) l->kind = 0;
}

int scriptlabel_find(int owner_type, int cell) {
    for (int i = 0; i < script_label_count; i++)
        if (script_labels[i].owner_type == owner_type && script_labels[i].cell == cell) return i;
    return -1;
}

// Returns the new label index, or -1 when the table is full; the message is left out while
// screenshot_run is set.
int scriptlabel_add(int owner_type, int cell, int block) {
    if (script_label_count >= SCRIPT_LABEL_CAPACITY) {
        if (!screenshot_run) msgbox_show(6, "Too many scripts!");
        return -1;
    }
    ScriptLabel *l = &script_labels[script_label_count];
    memset(l, 0, sizeof *l);
    l->owner_type = (int16_t)owner_type;
    l->cell = cell;
    l->object = (int16_t)object_of_cell(owner_type, cell, 0);
    l->line_count = 1;
    int16_t c[3];
    voxel_index_to_xyz(block_types[owner_type].grid_size, cell, c);
    float p[3];
    // Comment labels sit at a fixed point beside the cell. Other labels sit over the centre of the
    // block's group extent in x and z and on its top in y, with group units divided by 8: a group
    // from 0 to 7 gives (7 - 0 + 1) * 0.5 / 8 = 0.5. The 0.01 lift keeps the text just above the
    // surface.
    if (block == COMMENT_BLOCK) {
        p[0] = c[0] + 1.5f, p[1] = c[1] + 0.01f, p[2] = c[2] + 0.5f;
    } else {
        const BlockType *b = &block_types[block];
        p[0] = c[0] + (b->group_max[0] - b->group_min[0] + 1) * 0.5f / 8;
        p[1] = c[1] + (b->group_max[1] + 1) / 8.0f + 0.01f;
        p[2] = c[2] + (b->group_max[2] - b->group_min[2] + 1) * 0.5f / 8;
    }
    // Storing the point relative to the object lets the label follow it; a label without a valid
    // object gets -1, and draw skips it.
    if (l->object >= 0 && l->object < object_table.count)
        for (int a = 0; a < 3; a++) l->offset[a] = p[a] - object_table.objects[l->object].position[a];
    else
        l->object = -1;
    return script_label_count++;
}

static const char *setting_text(int type, int cell) {
    const BlockSetting *s = block_find_setting(type, cell, 0);
    return s ? s->value.text : "";
}

void scriptlabel_build_block(int type) {
    if (type < 0 || type >= block_type_count) return;
    const BlockType *t = &block_types[type];
    if (!t->grid) return;
    int cells = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
    for (int c = 0; c < cells; c++) {
        int b = t->grid[c];
        if (b == 0 || b >= FIRST_OWN_BLOCK_ID) continue;
        // Variable getters and setters are the even ids inside these two ranges; odd ids there get
        // no label.
        bool variable = (b >= SB_VAR_Fp && b <= SB_VAR_Cp && b % 2 == 0) ||
                        (b >= SB_EF_SET_VAR_E && b <= SB_EC_SET_VAR_E && b % 2 == 0);
        bool labelled = b == COMMENT_BLOCK || is_inspect(b) || b == SB_NUMBER_F || b == SB_VECTOR_V ||
                        b == SB_QUATERNION_Q || variable || b == SB_TRUE_T || b == SB_FALSE_T || b == SB_FRAME_F;
        if (!labelled) continue;
        int l = scriptlabel_add(type, c, b);
        if (l < 0) continue;
        const BlockSetting *s = block_find_setting(type, c, 0);
        // Comment labels take the setting's text. Inspect labels start at kind 0, drawn as a
        // marker, until an inspected value sets their text.
        if (b == COMMENT_BLOCK) scriptlabel_set_comment(l, setting_text(type, c));
        else if (is_inspect(b)) script_labels[l].kind = 0;
        else if (b == SB_NUMBER_F) scriptlabel_set_number(l, s ? s->value.f32 : 0);
        else if (b == SB_VECTOR_V || b == SB_QUATERNION_Q) {
            const float zero[3] = {0, 0, 0};
            scriptlabel_set_vector(l, s ? s->value.vec3 : zero);
        } else if (variable) scriptlabel_set_text(l, setting_text(type, c));
        else if (b == SB_TRUE_T) scriptlabel_set_text(l, "True");
        else if (b == SB_FALSE_T) scriptlabel_set_text(l, "False");
        else scriptlabel_set_text(l, "Frame");
    }
}

void scriptlabel_rebuild() {
    script_label_count = 0;
    // With wiring hidden the table stays empty, so nothing is drawn or found.
    if (wiring_hidden) return;
    scriptlabel_build_block(edit_level_id);
    if (editor_zoom.block && editor_zoom.type_id >= 0) scriptlabel_build_block(editor_zoom.type_id);
}

void scriptlabel_draw_marker(const float p[3], float a, float m) {
    // One quad of half-size 0.5025 * m lying slightly above p, split into two triangles. Each
    // vertex packs position, texture coordinates, white colour and alpha into 9 floats for
    // batch_triangle.
    const float h = 0.5025f * m, y = p[1] + 0.01f * m;
    const float c[4][5] = {{p[0] + h, y, p[2] + h, 0.6220703f, 0.9384766f},
                           {p[0] - h, y, p[2] + h, 0.5947266f, 0.9384766f},
                           {p[0] - h, y, p[2] - h, 0.5947266f, 0.9658203f},
                           {p[0] + h, y, p[2] - h, 0.6220703f, 0.9658203f}};
    static const int TRI[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto &t : TRI) {
        float v[27];
        for (int k = 0; k < 3; k++) {
            memcpy(v + 9 * k, c[t[k]], sizeof(float) * 5);
            v[9 * k + 5] = v[9 * k + 6] = v[9 * k + 7] = 1;
            v[9 * k + 8] = a;
        }
        batch_triangle(textured_batch, v);
    }
}

void scriptlabel_draw_lines(const char *text, const uint8_t lengths[3], int n, int centred, const float p[3],
                            float a, float c) {
    static const float FLAT[4] = {0.70710677f, 0, 0, 0.70710677f}, WHITE[3] = {1, 1, 1};
    for (int i = 0; i < n && i < 3; i++) {
        // Lines are stacked around the middle: with n = 3 they sit at c * 0.5 times 1, 0 and -1.
        const float local[3] = {0, c * 0.5f * ((n - 1) * 0.5f - i), 0};
        font_draw_text_3d(text + 16 * i, lengths[i], 0, centred ? 1 : 0, 1, local, p, FLAT, 0.4f * c, a, WHITE);
    }
}

void scriptlabel_draw() {
    for (int i = 0; i < script_label_count; i++) {
        const ScriptLabel *l = &script_labels[i];
        if (l->object < 0 || l->object >= object_table.count) continue;
        const ObjectInstance *o = &object_table.objects[l->object];
        // While a block is zoomed, labels on an object of role 1 scale offset, size and alpha by
        // the zoom progress; all others use 1.
        float s = o->role == 1 && editor_zoom.block ? editor_zoom.progress : 1;
        float p[3];
        for (int a = 0; a < 3; a++) p[a] = o->position[a] + s * l->offset[a];
        if (l->kind == 2) {
            // Comments shift half a unit left and a quarter forward and are drawn left-aligned.
            const float q[3] = {p[0] - 0.5f, p[1], p[2] + 0.25f};
            scriptlabel_draw_lines(l->text, l->line_lengths, l->line_count, 0, q, s, s);
        } else if (l->kind == 1) {
            scriptlabel_draw_lines(l->text, l->line_lengths, l->line_count, 1, p, s, s);
        } else {
            scriptlabel_draw_marker(p, s, 0.88f * s);
        }
    }
    // Blending is on and depth writes are off only for this flush, and both are restored after it.
    if (textured_batch.count > 0) {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        render_flush_textured(view_projection);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}

static const char *caption(int b) {
    switch (b) {
    case SB_NUMBER_F: return "3.0";
    case SB_VAR_Fp: case SB_EF_SET_VAR_E: return "Num";
    case SB_VAR_Vp: case SB_EV_SET_VAR_E: return "Vec";
    case SB_VAR_Qp: case SB_EQ_SET_VAR_E: return "Rot";
    case SB_VAR_Tp: case SB_ET_SET_VAR_E: return "Tru";
    case SB_VAR_Op: case SB_EO_SET_VAR_E: return "Obj";
    case SB_VAR_Cp: case SB_EC_SET_VAR_E: return "Con";
    case SB_TRUE_T: return "True";
    case SB_FALSE_T: return "False";
    case SB_FRAME_F: return "Frame";
    default: return nullptr;
    }
}

// Icon captions sit 0.1875 * m above the given point. Vector and rotation icons show three sample
// lines, other types show the caption from caption(), and types without one draw nothing.
void scriptlabel_draw_type_icons(int b, const float position[3], float m) {
    const float p[3] = {position[0], position[1] + 0.1875f * m + 0.01f, position[2]};
    if (is_inspect(b)) {
        scriptlabel_draw_marker(p, 1, m);
        return;
    }
    if (b == SB_VECTOR_V || b == SB_QUATERNION_Q) {
        char text[48] = {};
        const uint8_t lengths[3] = {3, 3, 3};
        memcpy(text, "1.0", 3), memcpy(text + 16, "2.0", 3), memcpy(text + 32, "3.0", 3);
        scriptlabel_draw_lines(text, lengths, 3, 1, p, 1, m);
        return;
    }
    const char *c = caption(b);
    if (!c) return;
    char text[48] = {};
    snprintf(text, sizeof text, "%s", c);
    const uint8_t lengths[3] = {(uint8_t)strlen(c), 0, 0};
    scriptlabel_draw_lines(text, lengths, 1, 1, p, 1, m);
}
