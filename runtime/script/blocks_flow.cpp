// Blocks that connect a script with the rest of the game: touches, swipes, on-screen controls,
// shop items, the camera, the light and sounds. Settings that index a table (finger, sound) come
// from a game file and are checked before use.
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "menus/session.h"
#include "online/hints.h"
#include "runtime/script/blocks.h"
#include "runtime/script/controls.h"
#include "runtime/script/shop.h"
#include "world/library.h"

static const float DEG = 0.0174532924f;
static const float MAX_FOV = 3.05432606f;  // 175 degrees

const int blocks_sound_choices[17] = {29, 27, 28, 26, 33, 34, 30, 31, 32, 13, 11, 15, 37, 38, 39, 40, 41};

static bool end_pending() { return pending_end != SESSION_NO_END; }

// The finger setting comes from the game file, so it is range-checked before indexing touch_slots;
// a NaN fails both comparisons and returns too.
static void touch(ScriptInstance *inst, int env) {
    float finger = inst->slots[14].number;
    if (!(finger >= 0 && finger < 3)) return;
    const TouchSlot *t = &touch_slots[(int)finger];
    int kind = (int)inst->slots[15].number;
    // Claimed is a reference into the instance's own slot, so it lasts from tick to tick. It tells
    // the later phases of the same touch that the touch began on the top-left button, on the
    // top-right button while a hint is offered, or while the game is ending.
    uint8_t &claimed = inst->slots[13].truth;
    bool fire = false;
    // Kind 0 fires in phases 1 and 2, kind 1 only in phase 1, and kind 2 only in phase 3. Phases 2
    // and 3 fire only for an unclaimed touch, and phase 3 clears the claim for the next touch.
    switch (t->phase) {
    case 1:
        if (button_touch_in_top_left() || (hints_is_available(current_level) && button_touch_in_top_right()) ||
            end_pending()) {
            claimed = 1;
        } else {
            claimed = 0;
            fire = kind == 0 || kind == 1;
        }
        break;
    case 2: fire = kind == 0 && !claimed; break;
    case 3:
        fire = kind == 2 && !claimed;
        claimed = 0;
        break;
    default: break;
    }
    if (!fire) return;
    blocks_push(inst, 1, env);
    // Touch coordinates are multiplied by screen_scale before they reach the script's X and Y
    // outputs.
    if (ScriptValue *x = blocks_env_value(inst, 11, env)) x->number = t->x * screen_scale;
    if (ScriptValue *y = blocks_env_value(inst, 12, env)) y->number = t->y * screen_scale;
}

static void swipe(ScriptInstance *inst, int env) {
    if (!swipe_pending || end_pending()) return;
    // The swipe's y component is dropped, so scripts get a direction on the ground plane only. The
    // direction goes both into the block's own slot 2 and into the output variable.
    float d[3] = {swipe_direction[0], 0, swipe_direction[2]};
    memcpy(inst->slots[2].ref->vector, d, sizeof d);
    if (ScriptValue *v = blocks_env_value(inst, 15, env)) memcpy(v->vector, d, sizeof d);
    blocks_push(inst, 1, env);
}

// The next control's index for a sensor block, or -1 after reporting a fifth control.
static int register_control(int kind) {
    int n = controls_count;
    if (n > 3) {
        script_error("Too many controls!");
        return -1;
    }
    if (kind == CONTROL_JOYSTICK && controls_count_joysticks() >= CONTROLS_JOYSTICK_LIMIT) {
        script_error("Too many joysticks!");
        return -1;
    }
    controls_active = 1;
    script_controls[n].kind = kind;
    script_controls[n].registration_tick = play_tick_count;
    return n;
}

static void button_sensor(ScriptInstance *inst, int env) {
    int n = register_control(CONTROL_BUTTON);
    if (n < 0) return;
    script_controls[n].style = inst->slots[15].object;
    if (inst->out_count[1] && controls_is_pressed(n)) blocks_push(inst, 1, env);
    controls_count = n + 1;
}

// The screen direction of a stick turned into a direction on the ground through the camera.
static void ground_direction(float dx, float dy, float out[2]) {
    // The screen centre (k = 0) and the centre moved by the stick offset (k = 1) are both
    // unprojected at normalised depth 0. Their x and z differ by the wanted ground vector. The
    // matrix is read column-major, m[column * 4 + row], and screen y is flipped because it grows
    // downward.
    float w = screen_width, h = screen_height, p[2][2];
    const float *m = inverse_view_projection;
    for (int k = 0; k < 2; k++) {
        float x = w / 2 + (k ? dx : 0), y = h / 2 + (k ? dy : 0);
        float in[4] = {2 * x / w - 1, 1 - 2 * y / h, 0, 1}, r[4];
        for (int row = 0; row < 4; row++)
            r[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
        p[k][0] = r[0] / r[3];
        p[k][1] = r[2] / r[3];
    }
    float gx = p[1][0] - p[0][0], gz = p[1][1] - p[0][1], len2 = gx * gx + gz * gz;
    // A difference of length 0.01 or less is too short to normalise reliably, and gives a zero
    // direction instead.
    if (len2 > 0.0001f) {
        float len = sqrtf(len2);
        out[0] = gx / len, out[1] = gz / len;
    } else {
        out[0] = out[1] = 0;
    }
}

static void joystick_sensor(ScriptInstance *inst, int env) {
    int n = register_control(CONTROL_JOYSTICK);
    if (n < 0) return;
    const ScriptControl *c = &script_controls[n];
    // The direction is zero unless the stick is held away from its centre and controls_size is
    // positive. That last check also keeps the divisions by r safe.
    float dir[3] = {0, 0, 0}, r = controls_size;
    float dx = c->offset[0], dy = c->offset[1], dz = c->offset[2];
    if (c->pressed && (dx != 0 || dy != 0) && r > 0) {
        // Setting 1 keeps screen axes: for example an offset of (30, 40, 0) with r = 50 gives
        // (0.6, -0.8, 0). Otherwise the same offset keeps its length ratio, 50 / 50 = 1, and is
        // laid along the camera-derived ground direction in x and z.
        if (inst->slots[14].object == 1) {
            dir[0] = dx / r, dir[1] = -dy / r, dir[2] = dz / r;
        } else {
            float g[2];
            ground_direction(dx, dy, g);
            float m = sqrtf(dx * dx + dy * dy + dz * dz) / r;
            dir[0] = g[0] * m, dir[2] = g[1] * m;
        }
    }
    if (ScriptValue *v = blocks_env_value(inst, 15, env)) memcpy(v->vector, dir, sizeof dir);
    controls_count = n + 1;
}

static void menu_item(ScriptInstance *inst, int env) {
    // Input 2 is evaluated only so its source can refresh slot 2. With no wire, the picture
    // already stored in the slot is used.
    blocks_eval(inst, 2, env);
    int picture = inst->slots[2].object;
    int variable = -1, element = -1;
    if (blocks_eval(inst, 1, env)) variable = inst->slots[1].variable, element = inst->slots[1].element;
    // The name setting is copied as exactly 16 bytes and terminated by hand, so a name filling all
    // 16 bytes still ends.
    char name[17];
    memcpy(name, inst->slots[15].text, 16);
    name[16] = 0;
    if (!shop_add_item(name, inst->slots[14].object, inst->slots[13].object, variable, element, picture))
        script_error("Too many menu items!");
}

static void set_camera(ScriptInstance *inst, int env) {
    bool perspective = inst->slots[15].truth != 0;
    // Without perspective, each wired input overrides one camera field and zoom is set to 1.
    // Unwired inputs keep the current target, orientation and distance.
    if (!perspective) {
        if (blocks_eval(inst, 1, env)) memcpy(camera.target, inst->slots[1].vector, sizeof camera.target);
        if (blocks_eval(inst, 2, env)) {
            memcpy(camera.orientation, inst->slots[2].rotation, sizeof camera.orientation);
            camera_custom_orientation = 1;
        }
        if (blocks_eval(inst, 3, env)) camera.distance = inst->slots[3].number;
        camera.zoom = 1;
        camera_update_fov();
        return;
    }
    if (blocks_eval(inst, 2, env)) {
        memcpy(camera.orientation, inst->slots[2].rotation, sizeof camera.orientation);
        camera_custom_orientation = 1;
    }
    // The field of view arrives in degrees. An unwired input gives pi/3 radians, that is 60
    // degrees. In portrait the angle sets the horizontal field, otherwise the vertical one.
    float fov = blocks_eval(inst, 3, env) ? inst->slots[3].number * DEG : 1.04719758f;
    if (portrait == 1) camera.fov_x = fov, camera.fov_y = fov * screen_aspect;
    else camera.fov_y = fov, camera.fov_x = fov / screen_aspect;
    // Both angles are divided by the same factor, so their ratio survives. For example 170 degrees
    // in portrait with aspect 2 gives a vertical field of 340 degrees; dividing by about 1.94
    // brings it to 175 degrees and the horizontal field to about 87.5.
    if (camera.fov_y >= MAX_FOV) {
        float k = camera.fov_y / MAX_FOV;
        camera.fov_y /= k;
        camera.fov_x /= k;
    }
    camera.distance = 15;
    // The target is placed 15 cells from the given position along the orientation's third axis,
    // the same distance set just above.
    if (blocks_eval(inst, 1, env)) {
        float axis[3];
        camera_rotate_axis(camera.orientation, 2, axis);
        memcpy(camera.forward, axis, sizeof axis);
        for (int a = 0; a < 3; a++) camera.target[a] = inst->slots[1].vector[a] + 15 * axis[a];
    }
    camera.zoom = 0;
}

// The light's Position stays the shadow-fade centre until play stops, like the fixed light
// orientation: were it written only into the fade centre, the camera's next tick would move it
// back to the target and the input would do nothing.
static void set_light(ScriptInstance *inst, int env) {
    if (blocks_eval(inst, 1, env)) {
        memcpy(camera.light_centre, inst->slots[1].vector, sizeof camera.light_centre);
        memcpy(camera.fade_centre, camera.light_centre, sizeof camera.fade_centre);
        camera.fixed_fade = 1;
    }
    if (blocks_eval(inst, 2, env)) {
        memcpy(camera.light_orientation, inst->slots[2].rotation, sizeof camera.light_orientation);
        camera_fixed_light = 1;
    }
}

// Below the lower bound gives the lower bound, above the upper the upper, anything else (a NaN
// included) passes; the mixer drops what it cannot use.
static float clamp_through(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

static void play_sound(ScriptInstance *inst, int env) {
    // Unwired volume and pitch default to 1. Pitch is held above zero, at least 0.001.
    float volume = blocks_eval(inst, 1, env) ? clamp_through(inst->slots[1].number, 0, 1) : 1;
    float pitch = blocks_eval(inst, 2, env) ? clamp_through(inst->slots[2].number, 0.001f, 4) : 1;
    int choice = inst->slots[13].object, voice = -1;
    // The choice index comes from the game file. One outside the table plays nothing and reports
    // channel -1.
    if (choice >= 0 && choice < 17) {
        int sound = blocks_sound_choices[choice];
        voice = inst->slots[14].truth ? audio_play_loop(sound, volume, pitch) : audio_play(sound, volume, pitch);
    }
    if (ScriptValue *channel = blocks_env_value(inst, 15, env)) channel->number = (float)voice;
}

// The voice a Channel input names, or -1 (truncated toward zero, within 0..15).
static int channel_input(ScriptInstance *inst, int k, int env) {
    if (!blocks_eval(inst, k, env)) return -1;
    float c = inst->slots[k].number;
    // For example -0.5 gives 0, 15.9 gives 15, and 16 or a NaN gives -1.
    return c > -1 && c < 16 ? (int)c : -1;
}

bool blocks_run_flow(int i, int env) {
    ScriptInstance *inst = &script_instances[i];
    // Every case first pushes the block's last output and then runs the block's own work, which
    // may push further outputs. A block that is not its own returns false so the caller can hand
    // it elsewhere.
    switch (inst->block) {
    case SB_E_TOUCH_EFFE:
        blocks_push(inst, 4, env);
        touch(inst, env);
        return true;
    case SB_E_SWIPE_EVE:
        blocks_push(inst, 3, env);
        swipe(inst, env);
        return true;
    case SB_E_BUT_SENSOR_EE:
        blocks_push(inst, 2, env);
        button_sensor(inst, env);
        return true;
    case SB_E_JOY_SENSOR_VE:
        blocks_push(inst, 2, env);
        joystick_sensor(inst, env);
        return true;
    case SB_EFpO_MENU_ITEM_E:
        blocks_push(inst, 3, env);
        menu_item(inst, env);
        return true;
    case SB_EVQF_SET_CAM_E:
        blocks_push(inst, 4, env);
        set_camera(inst, env);
        return true;
    case SB_EVQ_SET_LIT_E:
        blocks_push(inst, 3, env);
        set_light(inst, env);
        return true;
    case SB_EFF_SFX_PLAY_FE:
        blocks_push(inst, 4, env);
        // Screenshot runs skip every audio call, but the outputs are still pushed so the script's
        // flow is unchanged.
        if (!screenshot_run) play_sound(inst, env);
        return true;
    case SB_EFFF_VOLUME_PITCH_E: {
        blocks_push(inst, 4, env);
        if (screenshot_run) return true;
        int c = channel_input(inst, 1, env);
        if (c < 0) return true;
        if (blocks_eval(inst, 2, env)) audio_set_voice_volume(c, clamp_through(inst->slots[2].number, 0, 1));
        if (blocks_eval(inst, 3, env)) audio_set_voice_pitch(c, clamp_through(inst->slots[3].number, 0.001f, 4));
        return true;
    }
    case SB_EF_SFX_STOP_E: {
        blocks_push(inst, 2, env);
        if (screenshot_run) return true;
        int c = channel_input(inst, 1, env);
        if (c >= 0) audio_stop_voice(c);
        return true;
    }
    default: return false;
    }
}
