#include "engine/keyboard.h"

#include <cstring>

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

static const char EMAIL_EXTRA[] = "$!~&=#-?%/{}|^'`*+_@.,";
static const char PASSWORD_EXTRA[] = "$!~&=#-?%/{}|^'`*+_@., ";

int keyboard_text_in_set(const char *text, const char *extra) {
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p >= 128) return 0;
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) continue;
        if (!strchr(extra, *p)) return 0;
    }
    return 1;
}

int keyboard_is_email_text(const char *text) { return keyboard_text_in_set(text, EMAIL_EXTRA); }

int keyboard_is_password_text(const char *text) { return keyboard_text_in_set(text, PASSWORD_EXTRA); }
