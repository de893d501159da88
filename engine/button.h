// Screen buttons and layout (stand-in until the button module lands): the shared table, the touched
// id and the layout margins, as much as the message box and the tick need.
#pragma once
#include <cstdint>

enum {
    BUTTON_COUNT = 308,
    BUTTON_CANCEL = 288,
    BUTTON_OK = 289,
    BUTTON_MESSAGE_BOX = 307,
};

struct Button {
    uint8_t shape;
    uint8_t state;  // 0 hidden, 1 disabled, 2 inert, 3 active, 4 active and pressed
    const float *anchor;
    float rect[4];  // x0, y0, x1, y1 relative to anchor
    float depth;
    uint8_t colour;
    float alpha;
    int16_t icon;
    const char *label;
    float text_scale;
    uint8_t text_halign;
    uint8_t text_valign;
    uint8_t text_flags;
    uint8_t panel_edges;
    float screen_rect[4];
    int16_t anim_tick;
    int8_t anim_dir;
    float anim_amp;
    float scale;
    uint8_t style;
    float progress;
};

struct UiLayout {
    uint8_t large_screen;
    float corner_left_x, corner_left_y;
    float corner_right_x, corner_right_y;
    float spacing_small, spacing_large;
    float bar_height;
    float margin_top, margin_bottom;
    float margin_left, margin_right;
    int touched_button;
};

extern Button buttons[BUTTON_COUNT];
extern int touched_button;
extern UiLayout ui_layout;

void button_init();
void button_hide_all();
void button_clear_touch();
void button_handle_touch();
void button_animate();
void button_set_screen_class();
float button_text_size(int id);
float button_text_width(int id);
void button_draw_group(int group);
