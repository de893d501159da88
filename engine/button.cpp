#include "engine/button.h"

#include "engine/app.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/standin.h"

static const float origin[2] = {0, 0};

Button buttons[BUTTON_COUNT];
int touched_button = -1;
UiLayout ui_layout;

void button_init() {
    standin_called("button_init");
    touched_button = -1;
    for (Button &b : buttons) {
        b = Button{};
        b.shape = 1;
        b.anchor = origin;
        b.depth = -90;
        b.colour = 6;
        b.alpha = 1;
        b.icon = -1;
        b.text_scale = 1;
        b.text_halign = 1;
        b.text_valign = 1;
        b.anim_tick = 20;
        b.anim_amp = 1;
        b.scale = 1;
    }
}

void button_hide_all() {
    standin_called("button_hide_all");
    for (Button &b : buttons) {
        b.state = 0;
        b.anim_dir = 0;
    }
}

void button_clear_touch() {
    standin_called("button_clear_touch");
    touched_button = -1;
}

void button_handle_touch() {
    standin_called("button_handle_touch");
    touched_button = -1;
    if (!keyboard_touch_on_keyboard()) msgbox_slide_step();
}

void button_animate() { standin_called("button_animate"); }

void button_set_screen_class() {
    standin_called("button_set_screen_class");
    ui_layout.large_screen = large_screen;
    ui_layout.spacing_small = 4;
    ui_layout.spacing_large = 8;
    ui_layout.bar_height = large_screen ? 60 : 48;
    ui_layout.margin_left = ui_layout.margin_right = ui_layout.spacing_large;
    ui_layout.margin_top = ui_layout.margin_bottom = ui_layout.spacing_large;
}

float button_text_size(int id) {
    const Button &b = buttons[id];
    float size;
    if (b.icon < 0) size = large_screen ? 20 : 16;
    else if (b.text_valign == 1) size = large_screen ? 36 : 24;
    else size = large_screen ? 15 : 12;
    return size * b.text_scale;
}

float button_text_width(int id) {
    const Button &b = buttons[id];
    return b.rect[2] - b.rect[0] - 2 * button_text_size(id);
}
void button_draw_group(int group) {
    standin_called_args("button_draw_group", group);
}
