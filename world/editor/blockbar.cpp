/*
 * Keeps the editor's block bar: a scrolling row of block thumbnails just above the editor panel,
 * with an end button at its right and at most one copy slot (type 0) that shows the selected
 * object. Slots sit in order in block_bar, most recent first, and store x relative to
 * bar_scroll_x, so scrolling moves them all without touching each one. blockbar_layout sets the
 * geometry and blockbar_update_scroll sets bar_scroll_x and bar_turn. blockbar_animate then eases
 * each slot toward its place and sets its anchor before blockbar_draw uses it. Drawing also
 * records where the next copy slot will be inserted.
 */
#include "world/editor/blockbar.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/scroll.h"
#include "engine/tween.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/editor/panel.h"
#include "world/object.h"

BlockBarSlot block_bar[BLOCK_BAR_SLOTS];
int block_bar_count;
int bar_copy_slot = -1, bar_copy_insert;
float bar_scroll_x, bar_turn, thumb_extra_scale = 1;
int bar_scroll = -1, bar_tween = -1;
float bar_left, bar_right, slots_right, slots_centre, end_centre, bar_top, bar_bottom, bar_middle, slot_y,
    slots_width, slot_width = 50, thumb_size, thumb_distance;
int visible_slots = 1;
static float drag_scroll;
static int drag_insert;

// Block types blockbar_fill always puts at the bar's end, in this order.
static const int FIXED_TYPES[] = {505, 2, 3, 385, 8, 494};

// Where the copy slot goes before the thumbnails are drawn: right after the last block while the
// bar is not full, else the last visible place. Drawing refines it to the last visible slot.
static void default_copy_insert() {
    // n counts the real blocks, leaving out the copy slot.
    int n = block_bar_count - (bar_copy_slot != -1 ? 1 : 0);
    bar_copy_insert = n < visible_slots ? n : visible_slots - 1;
    if (bar_copy_insert < 0) bar_copy_insert = 0;
}

void blockbar_init() {
    bar_copy_slot = -1;
    block_bar_count = 0;
    bar_tween = tween_alloc();
    tween_set(bar_tween, 0);
    bar_scroll = scroll_alloc();
    scroll_set_range(bar_scroll, 0, 0, 0, 0);
    default_copy_insert();
}

void blockbar_shutdown() {}

int blockbar_find(int type) {
    for (int i = 0; i < block_bar_count; i++)
        if (block_bar[i].type == type) return i;
    return -1;
}

int blockbar_slot_type(int slot) { return slot >= 0 && slot < block_bar_count ? block_bar[slot].type : -1; }

void blockbar_set_scroll_bounds() {
    if (bar_scroll < 0) return;
    // The scroll range is the width of the slots that do not fit; it is 0 while all of them are
    // visible.
    float m = block_bar_count * slot_width - slots_width;
    scroll_set_range(bar_scroll, 0, m > 0 ? m : 0, 0, 0);
}

void blockbar_remove(int type) {
    int i = blockbar_find(type);
    if (i < 0) return;
    // Keeps bar_copy_slot pointing at the same slot after the removal, or clears it when that slot
    // is the one removed.
    if (i == bar_copy_slot) bar_copy_slot = -1;
    else if (bar_copy_slot > i) bar_copy_slot--;
    memmove(&block_bar[i], &block_bar[i + 1], sizeof(BlockBarSlot) * (size_t)(block_bar_count - i - 1));
    block_bar_count--;
    blockbar_set_scroll_bounds();
}

void blockbar_swap_ids(int a, int b) {
    // Exchanges the two types wherever they appear; the else keeps a slot that was just changed
    // from being changed back.
    for (int i = 0; i < block_bar_count; i++) {
        if (block_bar[i].type == a) block_bar[i].type = (int16_t)b;
        else if (block_bar[i].type == b) block_bar[i].type = (int16_t)a;
    }
}

void blockbar_insert_at(int type, float x, float y) {
    // The old copy slot (type 0) goes first, so the bar holds at most one.
    if (bar_copy_slot != -1) blockbar_remove(0);
    int found = blockbar_find(type);
    int p = 0;
    // A copy slot goes where the last draw left bar_copy_insert, clamped to the bar; every other
    // block goes to the front.
    if (type == 0) {
        p = bar_copy_insert;
        if (p > block_bar_count) p = block_bar_count;
        if (p >= BLOCK_BAR_SLOTS) p = BLOCK_BAR_SLOTS - 1;
        if (p < 0) p = 0;
        bar_copy_slot = p;
    }
    // A new block shifts slots p and after up by one; on a full bar the count stays and the last
    // slot is dropped. A block already present moves to p, and only the slots between close the
    // gap. For example, [A,B,C,D] with C inserted becomes [C,A,B,D].
    if (found == -1) {
        if (block_bar_count < BLOCK_BAR_SLOTS) block_bar_count++;
        memmove(&block_bar[p + 1], &block_bar[p], sizeof(BlockBarSlot) * (size_t)(block_bar_count - 1 - p));
    } else if (found > p) {
        memmove(&block_bar[p + 1], &block_bar[p], sizeof(BlockBarSlot) * (size_t)(found - p));
    }
    BlockBarSlot &s = block_bar[p];
    memset(&s, 0, sizeof s);
    s.type = (int16_t)type;
    // A NaN position stays NaN, so blockbar_animate places the slot at its target at once instead
    // of easing it in.
    s.x = std::isnan(x) ? x : x - bar_scroll_x;
    s.y = y;
    blockbar_set_scroll_bounds();
    // A block put at the front scrolls the bar back to its start so it can be seen.
    if (p == 0 && bar_scroll >= 0) scroll_snap_to_min(bar_scroll);
}

void blockbar_insert(int type, int position) {
    // Without a position the slot appears in place; otherwise it eases in from the touch point.
    if (position == -1) blockbar_insert_at(type, NAN, NAN);
    else blockbar_insert_at(type, touch_x, touch_y);
}

void blockbar_fill() {
    bar_copy_slot = -1;
    block_bar_count = 0;
    // Each insert goes to the front, so going through the list backwards leaves it in listed
    // order. Own blocks that are inserted later end up before it, the highest id first.
    for (int i = 5; i >= 0; i--) blockbar_insert_at(FIXED_TYPES[i], 0, 0);
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) {
        const BlockType &t = block_types[id];
        if (!t.model || t.kind == BLOCK_KIND_FREE) continue;
        // Of a group, only the block whose group_id is its own id gets a slot.
        if (t.group_id != -1 && t.group_id != id) continue;
        blockbar_insert_at(id, 0, 0);
    }
    // Clears the positions the inserts set, so every slot appears at its target.
    for (int i = 0; i < block_bar_count; i++) block_bar[i].x = block_bar[i].y = NAN;
    default_copy_insert();
    if (bar_scroll >= 0) scroll_set_value(bar_scroll, 1, 0);
}

void blockbar_reset_scroll() {
    if (bar_scroll >= 0) scroll_set_value(bar_scroll, 1, 0);
}

float blockbar_height() { return bar_top; }

// A slot's block is drawn about its slot's middle and, seen from above, rises up to most of a
// thumbnail over it, past the bar's top edge.
float blockbar_pictures_top() { return fminf(bar_top, slot_y - thumb_size); }

// A slot's picture shrinks to nothing as the slot scrolls past the slots' ends.
static float picture_scale(const BlockBarSlot &s) {
    // The picture is full size until it is within 0.75 slot of the slots' left edge. With bar_left
    // 0, slots_centre 200 and slot_width 50, R is 162.5, f is 1 at dx 162.5 and 0 at dx 200.
    // Height above the slot row (dy) delays the shrinking, so a dragged picture stays visible.
    float R = slots_centre - (bar_left + 0.75f * slot_width);
    float dx = fabsf(slots_centre - (s.x + bar_scroll_x)), dy = fabsf(slot_y - s.y);
    float f = 1 - (dx - dy - R) / (0.75f * slot_width);
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

// A picture rises up to a thumbnail above its middle and reaches less to its sides and below.
int blockbar_pictures_over(float x0, float y0, float x1, float y1) {
    for (int i = 0; i < block_bar_count; i++) {
        const BlockBarSlot &s = block_bar[i];
        float x = s.x + bar_scroll_x;
        if (!(picture_scale(s) > 0.001f)) continue;
        if (x + thumb_size > x0 && x - thumb_size < x1 && s.y + thumb_size > y0 && s.y - thumb_size < y1) return 1;
    }
    return 0;
}

void blockbar_layout() {
    int L = large_screen;
    bar_left = ui_layout.margin_left;
    bar_right = screen_width - ui_layout.margin_right;
    // The end button is 75 wide on large screens and 50 on others. The slots fill what is left.
    slots_right = bar_right - (L ? 75 : 50);
    slots_centre = (bar_left + slots_right) * 0.5f;
    end_centre = (slots_right + bar_right) * 0.5f;
    bar_bottom = editor_panel_top() + ui_layout.spacing_small;
    bar_top = bar_bottom - (L ? 60 : 50);
    bar_middle = (bar_top + bar_bottom) * 0.5f;
    slot_y = bar_middle - (L ? 14 : 8);
    slots_width = slots_right - bar_left;
    // Whole slots of the nominal width fit in the bar, then slot_width stretches to fill it
    // exactly. For example, 320 pixels give 6 slots of 53.3.
    visible_slots = (int)floorf(slots_width / (L ? 75.0f : 50.0f));
    if (visible_slots < 1) visible_slots = 1;
    slot_width = slots_width / visible_slots;
    thumb_size = L ? 42 : 32;
    // This is the distance from the camera at which one unit of height spans thumb_size pixels,
    // since the height seen at distance d is 2·d·tan(fov_y/2).
    thumb_distance = (screen_height / thumb_size) / (2 * tanf(camera.fov_y / 2));
    // The old positions are meaningless in the new geometry, so all slots snap to their new
    // targets.
    for (int i = 0; i < block_bar_count; i++) block_bar[i].x = block_bar[i].y = NAN;
    default_copy_insert();
    blockbar_set_scroll_bounds();
}

void blockbar_update_scroll() {
    scroll_update(bar_scroll);
    bar_scroll_x = scroll_get_value(bar_scroll) + bar_right;
    bar_turn = tween_value(bar_tween);
    int open = app_state >= APP_STATE_INVENTORY && app_state <= APP_STATE_INVENTORY_WAIT;
    // The end icon turns over 10 steps toward 1 while an inventory state is open and back to 0
    // after. A turn starts only once the last one has come to rest.
    if (open && bar_turn == 0) tween_start(bar_tween, 0, 10, 0, 1);
    else if (!open && bar_turn == 1) tween_start(bar_tween, 0, 10, 1, 0);
}

void blockbar_animate() {
    for (int i = 0; i < block_bar_count; i++) {
        BlockBarSlot &s = block_bar[i];
        if (i == bar_drag_slot) {
            s.x = touch_x - bar_scroll_x;
            s.y = touch_y;
        } else {
            // Slots run leftward from the bar's right edge. Slot 0's centre is 1.5 slot widths in
            // from it, just left of the end button when the widths match.
            s.target_x = -(i + 1.5f) * slot_width;
            s.target_y = slot_y;
            if (std::isnan(s.x) || std::isnan(s.y)) {
                s.x = s.target_x;
                s.y = s.target_y;
            } else {
                // Each call closes a tenth of the gap to the target.
                s.x += (s.target_x - s.x) * 0.1f;
                s.y += (s.target_y - s.y) * 0.1f;
            }
        }
        levelview_screen_anchor(s.x + bar_scroll_x, s.y, thumb_distance, s.anchor);
    }
}

int blockbar_slot_at(float x, float y) {
    int best = -1;
    float best_d = 0;
    for (int i = 0; i < block_bar_count; i++) {
        float dx = x - (block_bar[i].x + bar_scroll_x), dy = y - block_bar[i].y;
        float d = dx * dx + dy * dy;
        if (best == -1 || d < best_d) best = i, best_d = d;
    }
    // The nearest slot wins with no distance limit. An empty bar gives -1, and so does a type 0
    // slot that is not the copy slot.
    if (best != -1 && block_bar[best].type == 0 && best != bar_copy_slot) return -1;
    return best;
}

int blockbar_hit(float x, float y) {
    // The bar's hit area starts half a thumbnail above the slot row. Below the bar it also counts
    // while a selection is being moved.
    if (y < slot_y - thumb_size / 2) return 0;
    if (y >= bar_bottom && app_state != APP_STATE_MOVE_SELECTION) return 0;
    return bar_left <= x && x <= bar_right;
}

int blockbar_hit_touch() { return blockbar_hit(touch_x, touch_y) && touch_x >= slots_right; }

void blockbar_drag_begin(int) {
    drag_scroll = scroll_get_value(bar_scroll);
    // Saved so a cancelled drag restores both the scroll and the copy slot's place.
    drag_insert = bar_copy_insert;
    scroll_begin_drag(bar_scroll, touch_x);
}

void blockbar_drag() { scroll_drag(bar_scroll, touch_x); }

void blockbar_release(int cancel) {
    scroll_release(bar_scroll, 0);
    if (cancel) {
        scroll_stop(bar_scroll);
        scroll_set_value(bar_scroll, 0, drag_scroll);
        bar_copy_insert = drag_insert;
        return;
    }
    float r = scroll_resting_value(bar_scroll);
    // A bar left between its ends snaps to a whole number of slots, for example 130 with
    // slot_width 50 goes to 150. Resting at either end stays put.
    if (r > scroll_get_min(bar_scroll) && r < scroll_get_max(bar_scroll))
        scroll_snap_to(bar_scroll, 0, slot_width * roundf(r / slot_width));
}

// The copy slot shows the selection's own object, its largest side one thumbnail tall.
static void draw_copy_slot(const BlockBarSlot &s, float size) {
    int o = editor_selection.object;
    if (o < 0 || o >= object_table.count || !object_table.meshes) return;
    const ObjectInstance &obj = object_table.objects[o];
    if (obj.mesh_slot < 0) return;
    float largest = 0;
    for (int a = 0; a < 3; a++) largest = fmaxf(largest, obj.bounds_max[a] - obj.bounds_min[a]);
    if (!(largest > 0)) return;
    float scale = size / largest, at[3];
    // Scales the largest side to size and moves the bounds' centre onto the slot's anchor.
    for (int a = 0; a < 3; a++) at[a] = s.anchor[a] - (obj.bounds_min[a] + obj.bounds_max[a]) / 2 * scale;
    render_draw_mesh_icon(&object_table.meshes[obj.mesh_slot], at, scale);
}

void blockbar_draw() {
    int L = large_screen;
    // Clearing depth makes the bar and its pictures draw over the level.
    glClear(GL_DEPTH_BUFFER_BIT);
    int pressed = touch_down && blockbar_hit(touch_x, touch_y);
    int end_pressed = pressed && blockbar_hit_touch();
    float press = ui_layout.spacing_small;
    if (app_state != APP_STATE_MOVE_SELECTION) {
        render_panel(6, 9, 0, 0, bar_left, bar_top, slots_right, bar_bottom, -98, 1);
        render_panel(6, 12, 0, end_pressed, slots_right, bar_top, bar_right, bar_bottom, -98, 1);
        float half = L ? 15.0f : 10.0f;
        // The icon sits half a spacing lower when pressed and half higher when not. It turns by up
        // to a quarter pi with bar_turn.
        render_icon_rotated(618, palette_colours[27], end_centre, bar_middle + (end_pressed - 0.5f) * press, -97, half,
                            half, -(float)M_PI / 4 * bar_turn, 1);
    } else {
        static const float WHITE[3] = {1, 1, 1};
        render_panel(6, 8, 0, pressed, bar_left, bar_top, bar_right, bar_bottom, -98, 1);
        render_icon(587, WHITE, screen_width / 2, bar_middle + (pressed - 0.5f) * press, -97, 10, 10, 1);
    }
    render_flush_colour(screen_matrix);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    render_flush_textured(screen_matrix);
    glDepthMask(GL_TRUE);
    // While a selection is moved, the bar is a single button with no thumbnails.
    if (app_state == APP_STATE_MOVE_SELECTION) return;

    render_set_mag_filter(0);
    thumb_extra_scale = 1;
    // At zoom 1 or more, thumbnails are rescaled from camera.ortho_half and the screen width.
    if (camera.zoom >= 1) thumb_extra_scale = 2 * camera.ortho_half / (landscape ? screen_aspect : 1) * thumb_size / screen_width;
    for (int i = 0; i < block_bar_count; i++) {
        const BlockBarSlot &s = block_bar[i];
        float f = picture_scale(s);
        if (f <= 0.001f) continue;
        // Ends as the last slot whose picture is drawn: there a new copy slot goes when the bar
        // overflows.
        bar_copy_insert = i;
        if (s.type != 0) render_block_icon(s.type, s.anchor, f * thumb_extra_scale);
        else if (i == bar_copy_slot) draw_copy_slot(s, f * thumb_extra_scale);
    }
    // A bar with room puts the copy slot after its last real block instead.
    if (block_bar_count < visible_slots) bar_copy_insert = block_bar_count - (bar_copy_slot != -1 ? 1 : 0);
    render_flush_block_icons(view_projection);
    render_flush_colour(view_projection);
    render_set_mag_filter(1);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
}
