// On-screen keyboard (stand-in until the keyboard module lands).
#pragma once

void keyboard_init();
void keyboard_open(int kind);
void keyboard_close();
int keyboard_is_open();
void keyboard_layout();
int keyboard_handle_touch();  // 1 when OK was activated
void keyboard_clear_touch();
int keyboard_touch_on_keyboard();
float keyboard_top();
int keyboard_selected_key();  // code of the selected tool key
void keyboard_draw();
void keyboard_set_language(int layout);  // 0 QWERTY, 1 AZERTY, 2 QWERTZ

// Character checks of the account pages: letters, digits and 22 further characters; the
// password set adds the blank. An empty text passes; bytes of 128 and above never do.
int keyboard_text_in_set(const char *text, const char *extra);
int keyboard_is_email_text(const char *text);
int keyboard_is_password_text(const char *text);
