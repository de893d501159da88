// The game's own on-screen keyboard: letter layouts, number pad, count arrows, colour grids (also
// the voxel painter's palette and tools) and the list picker. It edits the caller's buffers; the
// physical keyboard types into the same targets.
#pragma once
#include <cstdint>

enum {
    KEYBOARD_KEYS = 50,
    KEY_SHIFT = 128,
    KEY_BACKSPACE = 129,
    KEY_OK = 131,
    KEY_ADD = 132,
    KEY_ERASE = 133,
    KEY_PAINT = 134,
    KEY_FACE_FLAG = 135,
    KEY_SCOPE = 136,
    KEY_SPACE = 137,
    KEY_PLUS = 138,
    KEY_MINUS = 139,
    KEY_CAMERA = 140,
    KEY_UNDO = 141,
    KEY_REDO = 142,
    KEY_COLOUR = 221,  // + colour family 1..33
    KEY_LIST = 256,    // + index of the item
};

struct KeyboardKey {
    int16_t code;
    const char *label;
    uint8_t label_length;
    int16_t icon;
    uint8_t panel_style;
    uint8_t label_colour;
    uint8_t enabled;
    uint8_t border_mask;
    float x0, y0, x1, y1;
};

extern KeyboardKey keyboard_keys[KEYBOARD_KEYS];
extern int keyboard_key_count;

void keyboard_init();
void keyboard_set_language(int layout);  // 0 QWERTY, 1 AZERTY, 2 QWERTZ
void keyboard_open(int kind);
// length may be null (the module keeps its own); the buffer holds maximum + 1 bytes.
void keyboard_set_text_target(char *buffer, int *length, int maximum, const char *placeholder);
// capacity: bytes of the text buffer (the text stays below it).
void keyboard_set_number_target(float *value, char *text, int *length, int capacity);
void keyboard_set_count_target(int8_t *count, char *text, int *length);
void keyboard_set_list_target(int16_t *index, const char **text);
void keyboard_close();
int keyboard_is_open();
int keyboard_kind();
void keyboard_layout();
int keyboard_handle_touch();  // 1 when OK was activated
void keyboard_draw();
int keyboard_touch_on_keyboard();
float keyboard_top();
void keyboard_clear_touch();
int keyboard_pressed_key();
int keyboard_selected_key();  // code of the selected painter tool or shift, 0 none
int keyboard_chosen_key();    // code of the chosen colour, list item or scope key, 0 none
void keyboard_update_keys();
void keyboard_update_undo_keys();
// Activates the key with this code as a tap would (the physical keyboard); 1 when it was OK.
int keyboard_press_code(int code);
// A typed character from the physical keyboard (letters in either case); 1 when it was OK.
int keyboard_type_char(int c);
// What the physical keyboard typed (UTF-8); a character a text field cannot take is refused as a
// whole and the field's note says what it takes. 1 when OK was typed.
int keyboard_type_text(const char *text);
// The note shown above the keys after a refused character, or null; the height it takes there.
const char *keyboard_note();
float keyboard_note_height();
// The height the letter keys, the number pad and the list leave above them within the screen, at
// the least: for the note and the field that shows what is typed.
float keyboard_room_above();
int keyboard_text_in_set(const char *text, int blank);
int keyboard_is_email_text(const char *text);
int keyboard_is_password_text(const char *text);
