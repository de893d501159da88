// On-screen buttons and joysticks that scripts create: sensor blocks register them every tick,
// the next tick's layout sizes and places them along the bottom of the screen and hands touches
// to them, and the HUD draws them.
#pragma once
#include <cstdint>

enum { CONTROLS_CAPACITY = 4, CONTROLS_JOYSTICK_LIMIT = 2 };
enum { CONTROL_NONE = 0, CONTROL_BUTTON = 1, CONTROL_JOYSTICK = 2 };
enum { CONTROL_STYLE_DIRECTION = 0, CONTROL_STYLE_BUTTON = 1 };
enum { CONTROL_LEFT = 0, CONTROL_RIGHT = 1 };
// Icon codes: arrows, then circles from 4 on.
enum { CONTROL_ICON_LEFT = 0, CONTROL_ICON_RIGHT = 1, CONTROL_ICON_DOWN = 2, CONTROL_ICON_UP = 3, CONTROL_ICON_CIRCLE = 4 };

struct ScriptControl {
    int32_t touch_slot;         // 0..2, -1 none
    int32_t registration_tick;  // play tick of the last registration, -10 after a reset
    uint8_t pressed;
    float centre[2];            // a joystick's current centre (home, or where the finger landed)
    float offset[3];            // a held joystick's finger minus centre, at most controls_size long
    int32_t style;
    int32_t kind;
    uint8_t slid_off;           // the finger holding a button has left its region
};

struct ControlLayout {
    uint8_t shown;
    float top, bottom, left, right;
    float centre_x, centre_y;
    int32_t icon;
};

extern ScriptControl script_controls[CONTROLS_CAPACITY];
extern ControlLayout control_layouts[CONTROLS_CAPACITY];
extern int controls_count;
extern uint8_t controls_active;
extern float controls_size, controls_unit, controls_row_y, controls_top_margin;
extern float controls_colour[3];
extern float controls_circle[36][2];

void controls_init();
float controls_reset(int flag);
void controls_layout();
int controls_count_joysticks();
bool controls_is_pressed(int index);
void controls_place(int index, int side, int position, int count);
void controls_draw();
void controls_draw_shape(int quarter_turns, float x, float y, float size, float thickness, float alpha);
