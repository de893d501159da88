#include "engine/keyboard.h"

#include "engine/app.h"
#include "engine/standin.h"

static int keyboard_kind;  // 0 closed

void keyboard_init() {
    standin_called("keyboard_init");
    keyboard_kind = 0;
}

void keyboard_open(int kind) {
    standin_called("keyboard_open");
    keyboard_kind = kind;
}

void keyboard_close() {
    standin_called("keyboard_close");
    keyboard_kind = 0;
}

int keyboard_is_open() { return keyboard_kind != 0; }

void keyboard_layout() { standin_called("keyboard_layout"); }

int keyboard_handle_touch() {
    standin_called("keyboard_handle_touch");
    return 0;
}

void keyboard_clear_touch() { standin_called("keyboard_clear_touch"); }

float keyboard_top() { return screen_height * 0.6f; }

int keyboard_touch_on_keyboard() { return keyboard_is_open() && touch_y >= keyboard_top(); }
int keyboard_selected_key() {
    return 0;
}
void keyboard_draw() {
    standin_called("keyboard_draw");
}
void keyboard_set_language(int layout) { standin_called_args("keyboard_set_language", layout); }
void keyboard_set_text_target(char *buffer, int *length, int max_length, const char *placeholder) {
    standin_called_args("keyboard_set_text_target", max_length);
}
