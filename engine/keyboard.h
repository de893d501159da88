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
// Makes the keyboard edit the buffer (max characters; a buffer equal to the placeholder is
// emptied first; length, when given, follows the text).
void keyboard_set_text_target(char *buffer, int *length, int max_length, const char *placeholder);
