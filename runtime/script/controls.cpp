/*
 * Handles touch controls made by scripts. A control counts as alive only if it was registered in
 * the previous play tick. controls_layout sorts the alive ones into joysticks, direction buttons
 * and circle buttons, refuses combinations it cannot place, and sizes everything from the screen.
 * It splits buttons into left and right groups for controls_place and puts the first joystick on
 * the left half and any other on the right. It then routes the three touch slots, buttons before
 * joysticks, with holder_of keeping one touch to one control; controls_draw reads the same
 * script_controls and control_layouts arrays to draw rings, knobs and arrows.
 */
#include "runtime/script/controls.h"

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "world/block.h"

ScriptControl script_controls[CONTROLS_CAPACITY];
ControlLayout control_layouts[CONTROLS_CAPACITY];
int controls_count;
uint8_t controls_active;
// controls_size is a joystick's reach and the base size of every control, controls_unit is a
// quarter of it, controls_row_y is the y of the button row, and controls_top_margin is the y at or
// above which touches are ignored.
float controls_size, controls_unit, controls_row_y, controls_top_margin;
float controls_colour[3] = {1, 1, 1};
// 36 points of the unit circle, 10 degrees apart, shared by every ring and disc.
float controls_circle[36][2];

static const float CONTROLS_DEPTH = -95;

// The lists the last layout built, in control order.
static int joysticks[CONTROLS_JOYSTICK_LIMIT], joystick_count;
static int all_buttons[CONTROLS_CAPACITY], button_count;
// Where each joystick rests, by control index; controls_layout sets it, and a joystick returns
// there when its touch ends.
static float joystick_home[CONTROLS_CAPACITY][2];

void controls_init() {
    for (int i = 0; i < 36; i++) {
        // Point i lies at angle i times 2π/36, e.g. i = 9 gives about (0, 1).
        float a = (float)i * 6.2831855f / 36;
        controls_circle[i][0] = cosf(a);
        controls_circle[i][1] = sinf(a);
    }
    controls_colour[0] = controls_colour[1] = controls_colour[2] = 1;
    controls_reset(0);
}

// The argument is unused. It returns the new top margin: the larger of the two corner zones' y
// plus the corner button size.
float controls_reset(int) {
    controls_active = 0;
    // The next sensor registers as the first: the count the last level's controls ended with would
    // leave empty slots and call a level's only control one too many.
    controls_count = 0;
    for (int i = 0; i < CONTROLS_CAPACITY; i++) {
        ScriptControl *c = &script_controls[i];
        memset(c, 0, sizeof *c);
        // touch_slot -1 means no touch is held.
        c->touch_slot = -1;
        c->registration_tick = -10;
        control_layouts[i].shown = 0;
    }
    float left = ui_layout.corner_left_y, right = ui_layout.corner_right_y;
    controls_top_margin = (left > right ? left : right) + button_corner_size();
    return controls_top_margin;
}

int controls_count_joysticks() {
    int n = 0;
    // Counts only the first controls_count entries, and controls_layout sets controls_count to
    // zero at its start.
    for (int i = 0; i < controls_count && i < CONTROLS_CAPACITY; i++) n += script_controls[i].kind == CONTROL_JOYSTICK;
    return n;
}

bool controls_is_pressed(int index) {
    return index >= 0 && index < CONTROLS_CAPACITY && script_controls[index].pressed != 0;
}

static void release(ScriptControl *c) {
    c->pressed = 0;
    c->touch_slot = -1;
}

// Places control index as number k of n in its side's group. Each is controls_size wide, starting
// 1.5 units from the screen edge; in portrait with two or more, each is a quarter of the screen
// with no gap. The outer control's touch area reaches the screen edge, and the inner one's reaches
// the middle, or the far edge for a lone button. It reads button_count and joystick_count, so it
// needs the counts from the current controls_layout.
void controls_place(int index, int side, int k, int n) {
    if (index < 0 || index >= CONTROLS_CAPACITY) return;
    ControlLayout *l = &control_layouts[index];
    float W = screen_width, d = controls_size;
    float w = d, g = 1.5f * controls_unit;
    if (n >= 2 && portrait == 1) w = W / 4, g = 0;
    bool single = button_count == 1 && joystick_count == 0;
    float left, right;
    if (side == CONTROL_LEFT) {
        left = g + (float)k * w;
        right = left + w;
        l->left = k == 0 ? 0 : left;
        // E.g. with W = 1000, d = 200, unit 50 and two on the left, k = 0 spans 75 to 275 with its
        // area from 0, and k = 1 spans 275 to 475 with its area to 500. Their centres are 175 and
        // 375.
        l->right = k == n - 1 ? (single ? W : fmaxf(right, W / 2)) : right;
    } else {
        left = W - g - (float)(n - k) * w;
        right = left + w;
        l->left = k == 0 ? (single ? 0 : fminf(left, W / 2)) : left;
        l->right = k == n - 1 ? W : right;
    }
    l->centre_x = (left + right) / 2;
    // With a joystick on screen, buttons take touches only from one control height above the
    // button row; otherwise they take them over the whole height.
    l->top = joystick_count > 0 ? controls_row_y - d : 0;
    l->bottom = screen_height;
}

static bool inside(const ControlLayout *l, float x, float y) {
    return x >= l->left && x < l->right && y >= l->top && y < l->bottom;
}

// A touch a control may take: fresh (or, for buttons, held), below the corner zones and inside.
static bool candidate(int t, const ControlLayout *l, bool held_too) {
    const TouchSlot *s = &touch_slots[t];
    bool live = s->raw == 1 || s->phase == 1 || (held_too && s->phase == 2);
    return live && s->y > controls_top_margin && inside(l, s->x, s->y);
}

// Which control other than except holds touch t, or -1.
static int holder_of(int t, int except) {
    for (int i = 0; i < CONTROLS_CAPACITY; i++)
        if (i != except && script_controls[i].pressed && script_controls[i].touch_slot == t) return i;
    return -1;
}

static void button_touches(int i) {
    ScriptControl *c = &script_controls[i];
    const ControlLayout *l = &control_layouts[i];
    c->centre[0] = l->centre_x;
    c->centre[1] = controls_row_y;
    // A pressed button keeps its touch while the touch stays at phase 2, even outside its area,
    // where it only sets slid_off. Any other phase or an out-of-range slot releases it.
    if (c->pressed) {
        int t = c->touch_slot;
        if (t < 0 || t > 2) {
            release(c);
            return;
        }
        if (!inside(l, touch_slots[t].x, touch_slots[t].y)) c->slid_off = 1;
        if (touch_slots[t].phase != 2) release(c);
        return;
    }
    // An unpressed button takes the first candidate touch, held ones too, so a finger sliding onto
    // it presses it. A touch another control holds is taken only once that finger has slid off the
    // holder, which is then released, so sliding from one button to the next moves the press.
    for (int t = 0; t < 3; t++) {
        if (!candidate(t, l, true)) continue;
        int h = holder_of(t, i);
        if (h >= 0) {
            if (!script_controls[h].slid_off) continue;
            release(&script_controls[h]);
        }
        c->touch_slot = t;
        c->pressed = 1;
        c->slid_off = 0;
        return;
    }
}

static void joystick_touches(int i) {
    ScriptControl *c = &script_controls[i];
    const ControlLayout *l = &control_layouts[i];
    float d = controls_size;
    if (c->pressed) {
        int t = c->touch_slot;
        if (t >= 0 && t <= 2 && touch_slots[t].phase == 2) {
            // The knob offset is the touch's distance from the centre, cut to length
            // controls_size: with d = 100, a touch 300 right and 400 down has length 500 and gives
            // offset (60, 80).
            float dx = touch_slots[t].x - c->centre[0], dy = touch_slots[t].y - c->centre[1];
            float len = sqrtf(dx * dx + dy * dy);
            if (len > d) dx *= d / len, dy *= d / len;
            c->offset[0] = dx, c->offset[1] = dy, c->offset[2] = 0;
        } else {
            // When the touch ends or its slot is out of range, the stick goes back to rest at its
            // home.
            release(c);
            c->offset[0] = c->offset[1] = c->offset[2] = 0;
            c->centre[0] = joystick_home[i][0], c->centre[1] = joystick_home[i][1];
        }
        return;
    }
    c->centre[0] = joystick_home[i][0], c->centre[1] = joystick_home[i][1];
    // Only fresh touches start a stick, and a fresh touch already held elsewhere stops the search.
    // The stick's centre jumps to where the finger lands.
    for (int t = 0; t < 3; t++) {
        if (!candidate(t, l, false)) continue;
        if (holder_of(t, i) >= 0) return;
        c->touch_slot = t;
        c->pressed = 1;
        c->offset[0] = c->offset[1] = c->offset[2] = 0;
        c->centre[0] = touch_slots[t].x, c->centre[1] = touch_slots[t].y;
        return;
    }
}

// A joystick's ring, between these radii in units of its reach.
static const float RING_INNER = 0.96f, RING_OUTER = 1.04f;

// Gives the fraction of the shorter screen side used for controls_size: 0.175 on a large screen
// and 0.2 on a nearly square one. Otherwise it is 0.22 with two joysticks or with one joystick and
// two buttons, and 0.25 in any other case; it reads the counts, so it runs after they are
// gathered.
static float size_factor() {
    if (ui_layout.large_screen) return 0.175f;
    if (screen_aspect >= 0.75f && screen_aspect <= 1.34f) return 0.2f;
    bool crowded = joystick_count == 2 || (joystick_count == 1 && button_count == 2);
    return crowded ? 0.22f : 0.25f;
}

static void level_colour() {
    // Colour values 6, 12 and 21 of the level's block give black controls; any other value, or an
    // out-of-range level, gives white.
    int b = edit_level_id >= 0 && edit_level_id < block_type_count ? block_types[edit_level_id].colour : 0;
    float v = b == 6 || b == 12 || b == 21 ? 0.0f : 1.0f;
    controls_colour[0] = controls_colour[1] = controls_colour[2] = v;
}

void controls_layout() {
    // Once controls_active is off, nothing is laid out or routed.
    controls_count = 0;
    if (!controls_active) return;
    level_colour();

    int direction[CONTROLS_CAPACITY], nd = 0, circle[CONTROLS_CAPACITY], nc = 0;
    joystick_count = button_count = 0;
    for (int i = 0; i < CONTROLS_CAPACITY; i++) {
        ScriptControl *c = &script_controls[i];
        ControlLayout *l = &control_layouts[i];
        l->shown = 0;
        // A control is alive only if it was registered exactly in the previous tick; one not
        // registered again disappears.
        bool alive = c->registration_tick == play_tick_count - 1;
        // Joysticks past CONTROLS_JOYSTICK_LIMIT fall to the dropped branch and lose their kind.
        if (alive && c->kind == CONTROL_JOYSTICK && joystick_count < CONTROLS_JOYSTICK_LIMIT) {
            joysticks[joystick_count++] = i;
        } else if (alive && c->kind == CONTROL_BUTTON && c->style == CONTROL_STYLE_DIRECTION) {
            direction[nd++] = i;
            all_buttons[button_count++] = i;
        } else if (alive && c->kind == CONTROL_BUTTON && c->style == CONTROL_STYLE_BUTTON) {
            circle[nc++] = i;
            all_buttons[button_count++] = i;
        } else {
            // Dropped (or a button style that has no place): its touch goes free.
            if (!alive || c->kind != CONTROL_BUTTON) c->kind = CONTROL_NONE;
            release(c);
            continue;
        }
        l->shown = 1;
        l->top = 0;
        l->bottom = screen_height;
        l->icon = CONTROL_ICON_LEFT;
    }

    // Combinations the placement cannot fit turn the controls off entirely, with a script error.
    if (joystick_count == 2 && button_count >= 1) {
        script_error("Two joysticks + buttons are not supported");
        controls_active = 0;
        return;
    }
    if (joystick_count == 1 && button_count >= 3) {
        script_error("Too many controls!");
        controls_active = 0;
        return;
    }

    float W = screen_width, H = screen_height;
    // E.g. a 1920 by 1080 screen at factor 0.25 gives d = 270, unit 67.5 and the button row at y
    // 864.
    float d = size_factor() * fminf(W, H);
    controls_size = d;
    controls_unit = d / 4;
    controls_row_y = H - 0.8f * d;

    int L[CONTROLS_CAPACITY], nl = 0, R[CONTROLS_CAPACITY], nr = 0;
    bool joystick = joystick_count > 0;
    // Direction icons by number of direction buttons, in registration order: one is up; two are
    // left and right; three add up; four are left, right, down and up.
    static const int DIRECTION_ICONS[4][4] = {
        {CONTROL_ICON_UP},
        {CONTROL_ICON_LEFT, CONTROL_ICON_RIGHT},
        {CONTROL_ICON_LEFT, CONTROL_ICON_RIGHT, CONTROL_ICON_UP},
        {CONTROL_ICON_LEFT, CONTROL_ICON_RIGHT, CONTROL_ICON_DOWN, CONTROL_ICON_UP},
    };
    for (int k = 0; k < nd; k++) control_layouts[direction[k]].icon = DIRECTION_ICONS[nd - 1][k];
    for (int k = 0; k < nc; k++) control_layouts[circle[k]].icon = CONTROL_ICON_CIRCLE + k;
    // One direction button goes left only when circle buttons share the screen without a joystick.
    // Two go right beside a joystick, split when there are no circles, and both go left when there
    // are. Three and four put two on the left and the rest on the right.
    switch (nd) {
    case 1:
        if (nc > 0 && !joystick) L[nl++] = direction[0];
        else R[nr++] = direction[0];
        break;
    case 2:
        if (joystick) R[nr++] = direction[0], R[nr++] = direction[1];
        else if (nc == 0) L[nl++] = direction[0], R[nr++] = direction[1];
        else L[nl++] = direction[0], L[nl++] = direction[1];
        break;
    case 3: L[nl++] = direction[0], L[nl++] = direction[1], R[nr++] = direction[2]; break;
    case 4:
        L[nl++] = direction[0], L[nl++] = direction[1], R[nr++] = direction[2], R[nr++] = direction[3];
        break;
    default: break;
    }
    // Two circle buttons both go right, in reverse order, beside a joystick or direction buttons,
    // and otherwise split one to each side. Three put one left, and four put two left.
    switch (nc) {
    case 1: R[nr++] = circle[0]; break;
    case 2:
        if (joystick || nd > 0) R[nr++] = circle[1], R[nr++] = circle[0];
        else L[nl++] = circle[0], R[nr++] = circle[1];
        break;
    case 3: L[nl++] = circle[0], R[nr++] = circle[1], R[nr++] = circle[2]; break;
    case 4: L[nl++] = circle[0], L[nl++] = circle[1], R[nr++] = circle[2], R[nr++] = circle[3]; break;
    default: break;
    }
    for (int k = 0; k < nl; k++) controls_place(L[k], CONTROL_LEFT, k, nl);
    bool swap = false;
    // The two right-hand controls swap places when an up arrow comes before a circle, or when both
    // are circles with nothing on the left. E.g. with one joystick and two circles, R holds circle
    // 1 then circle 0, and the swap puts circle 0 inside and circle 1 at the screen edge.
    if (nr == 2) {
        int a = control_layouts[R[0]].icon, b = control_layouts[R[1]].icon;
        swap = (a == CONTROL_ICON_UP && b >= CONTROL_ICON_CIRCLE) ||
               (nl == 0 && a >= CONTROL_ICON_CIRCLE && b >= CONTROL_ICON_CIRCLE);
    }
    for (int k = 0; k < nr; k++) controls_place(R[k], CONTROL_RIGHT, swap ? 1 - k : k, nr);

    // Joysticks sit d plus one unit from the side and bottom edges. With two, the margin shrinks
    // by however much two sticks plus 1.16 units overrun half the width: W = 1000, d = 250 and
    // unit 62.5 give spare -72.5 and a margin of 240.
    float m = d + controls_unit;
    if (joystick_count == 2) {
        float spare = W / 2 - (2 * d + 1.16f * controls_unit);
        if (spare < 0) m += spare;
    }
    for (int k = 0; k < joystick_count; k++) {
        int i = joysticks[k];
        ControlLayout *l = &control_layouts[i];
        bool first = k == 0;
        l->left = first ? 0 : W / 2;
        l->right = first ? W / 2 : W;
        l->centre_x = first ? m : W - m;
        l->centre_y = H - m;
        // A joystick sharing its side with buttons rises by d, and its touch area rises with it.
        if (first ? nl > 0 : nr > 0) {
            l->centre_y -= d;
            l->top -= d;
            l->bottom -= d;
        }
        if (first && button_count == 0 && joystick_count == 1) {
            l->left = 0;
            l->right = W;
            // The play camera keeps the player's piece in the screen's middle: on a short
            // landscape screen a stick centred under it would ring it at rest, so it rests in the
            // lower left corner, where a thumb holds a phone turned sideways. Touches still reach
            // it across the whole width, and it centres itself where the finger lands.
            if (l->centre_y - RING_OUTER * d >= H / 2) l->centre_x = W / 2;
        }
        // Saved so joystick_touches can return the stick here at rest.
        joystick_home[i][0] = l->centre_x;
        joystick_home[i][1] = l->centre_y;
    }

    // Touches are routed only after every area is placed. Buttons go first, so a fresh touch a
    // button claims this frame is not given to a joystick.
    for (int k = 0; k < button_count; k++) button_touches(all_buttons[k]);
    for (int k = 0; k < joystick_count; k++) joystick_touches(joysticks[k]);
    // Stays on only while some control is shown; once off, controls_layout returns at once until
    // controls_active is set again.
    controls_active = joystick_count + button_count > 0;
}

// ---- drawing ----------------------------------------------------------------------------------

static void ring(float cx, float cy, float r0, float r1, const float *alpha) {
    for (int i = 0; i < 36; i++) {
        if (alpha[i] < 0.01f) continue;
        const float *a = controls_circle[i], *b = controls_circle[(i + 1) % 36];
        render_quad(controls_colour, cx + a[0] * r0, cy + a[1] * r0, cx + a[0] * r1, cy + a[1] * r1, cx + b[0] * r1,
                    cy + b[1] * r1, cx + b[0] * r0, cy + b[1] * r0, CONTROLS_DEPTH, alpha[i]);
    }
}

// Draws a filled disc as 36 quads whose first and last corners are both the centre, so each draws
// as a wedge.
static void disc(float cx, float cy, float r, float alpha) {
    if (alpha < 0.01f) return;
    for (int i = 0; i < 36; i++) {
        const float *a = controls_circle[i], *b = controls_circle[(i + 1) % 36];
        render_quad(controls_colour, cx, cy, cx + a[0] * r, cy + a[1] * r, cx + b[0] * r, cy + b[1] * r, cx, cy,
                    CONTROLS_DEPTH, alpha);
    }
}

// Draws a chevron of two bars at (x, y), turned quarter_turns times. The count is reduced to 0 to
// 3 so negatives work (-1 gives 3), and each turn maps (px, py) to (-py, px).
void controls_draw_shape(int quarter_turns, float x, float y, float s, float thickness, float alpha) {
    if (alpha < 0.01f) return;
    float a = s / 2, b = thickness / (2 * sqrtf(2));
    // The second bar mirrors the first, with its corners in reverse order so that both wind the
    // same way and neither is culled.
    float bars[2][4][2] = {
        {{0, -a - b}, {s + b, a}, {s, a + b}, {-b, -a}},
        {{0, b - a}, {-s, a + b}, {-s - b, a}, {-b, -a}},
    };
    int turns = ((quarter_turns % 4) + 4) % 4;
    for (auto &bar : bars) {
        for (auto &p : bar)
            for (int t = 0; t < turns; t++) {
                float px = p[0];
                p[0] = -p[1];
                p[1] = px;
            }
        render_quad(controls_colour, x + bar[0][0], y + bar[0][1], x + bar[1][0], y + bar[1][1], x + bar[2][0],
                    y + bar[2][1], x + bar[3][0], y + bar[3][1], CONTROLS_DEPTH, alpha);
    }
}

void controls_draw() {
    // Nothing is drawn until the second play tick.
    if (!controls_active || play_tick_count < 2) return;
    float d = controls_size, unit = controls_unit;
    for (int i = 0; i < CONTROLS_CAPACITY; i++) {
        const ScriptControl *c = &script_controls[i];
        const ControlLayout *l = &control_layouts[i];
        if (!l->shown) continue;
        if (c->kind == CONTROL_JOYSTICK) {
            // A centre x of 0 means the stick has no place yet.
            if (c->centre[0] == 0) continue;
            float alpha[36], dx = c->offset[0], dy = c->offset[1];
            float len = sqrtf(dx * dx + dy * dy);
            for (int k = 0; k < 36; k++) {
                // Ring segments within about 32 degrees of the knob's direction (cosine 0.85 or
                // more) are drawn opaque, and the rest at half; at rest all are at half.
                bool toward = len > 0 && (controls_circle[k][0] * dx + controls_circle[k][1] * dy) / len >= 0.85f;
                alpha[k] = toward ? 1.0f : 0.5f;
            }
            ring(c->centre[0], c->centre[1], RING_INNER * d, RING_OUTER * d, alpha);
            disc(c->centre[0] + dx, c->centre[1] + dy, d / 4, c->pressed ? 0.9f : 0.7f);
        } else if (c->kind == CONTROL_BUTTON) {
            if (l->icon < CONTROL_ICON_CIRCLE) {
                static const int TURNS[4] = {3, 1, 2, 0};  // right turns for left, right, down, up
                // Arrow size is 0.75 units, with bars 0.75 of that thick.
                float s = 0.75f * unit;
                controls_draw_shape(TURNS[l->icon], c->centre[0], c->centre[1], s, 0.75f * s, c->pressed ? 1.0f : 0.5f);
            } else {
                float alpha[36];
                for (float &a : alpha) a = c->pressed ? 0.8f : 0.5f;
                // A circle button is a ring about 0.28 units wide around a radius of one unit.
                ring(c->centre[0], c->centre[1], 0.859375f * unit, 1.140625f * unit, alpha);
            }
        }
    }
}
