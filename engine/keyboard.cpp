/*
 * An on-screen keyboard: opening it with a kind builds a table of keys sized to the screen
 * margins, and target setters then point it at a caller's text buffer, number, count or list
 * index, which the keys edit in place. Touches pass through keyboard_handle_touch and physical
 * typing through keyboard_type_text, keyboard_type_char and keyboard_press_code; all of them end
 * in activate, which returns 1 for OK. The calls go in this order: keyboard_open, which clears the
 * targets and lays out the keys, then the setters, then input handling and keyboard_draw each
 * frame, then keyboard_close. The pressed, selected and chosen keys are held as indices into the
 * key table, so each layout either resets them or finds them again.
 */
#include "engine/keyboard.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <GLES2/gl2.h>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "engine/util.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/panel.h"

// Filled by add_key and emptied at the start of each keyboard_layout, so an index into it holds
// only until the next layout.
KeyboardKey keyboard_keys[KEYBOARD_KEYS];
int keyboard_key_count;

// Zero means closed; any other value selects the layout in keyboard_layout and the input rules in
// activate.
static int open_kind;
// Reopening the kind that was closed last keeps the lit tool and the chosen key, because
// keyboard_layout clears them only when the kind differs.
static int last_closed_kind = -1;
static int letter_layout;
// pressed is the key under the finger, or -1. key_press_tick is the tick of the press, or of the
// last repeat, and sets the timing of auto-repeat.
static int pressed = -1, key_press_tick;
// Indices into keyboard_keys: selected is a lit tool or the shift key, chosen is a framed swatch
// or list entry, and shift_key is the shift key's index or -1.
static int selected = -1, chosen = -1, shift_key = -1;
// Screen y grows downward: bottom is the keyboard's lower edge and keyboard_top() is bottom -
// height.
static float bottom, height;
static float label_size, icon_scale;
static uint8_t ok_pending;  // OK from the physical keyboard, reported by the next handle_touch
// What a text field takes, said above the keys for a while after a typed character was refused.
static const char *note;
// Tick until which keyboard_note still returns the note.
static int note_until;
enum { NOTE_TICKS = 180 };

// Targets
static char *text;
// Null when the caller keeps no length of its own; own_length then holds it.
static int *text_length;
static int own_length;
// The most characters the text may hold; set_length writes a terminator at text[n], so the buffer
// needs one byte more.
static int text_max;
// Text shown when the field is empty. It is cleared from the buffer when set and copied back by
// keyboard_close if nothing was typed.
static const char *placeholder;
static float *number;
// Buffer size of the number target, terminator included.
static int number_capacity;
static int8_t *count;
static int16_t *list_index;
static const char **list_text;

// Top-row order; each key's code is the first character of its string.
static const char *const DIGITS[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
// Letter labels point into these alphabets at the letter's offset, and label_length is then forced
// to 1 so that only that one character shows.
static const char UPPER[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static const char LOWER[] = "abcdefghijklmnopqrstuvwxyz";
// One set of three letter rows for each value of letter_layout (0 to 2, set by
// keyboard_set_language).
static const char *const ROWS[3][3] = {
    {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"},
    {"AZERTYUIOP", "QSDFGHJKLM", "WXCVBN"},
    {"QWERTZUIOP", "ASDFGHJKL", "YXCVBNM"},
};
// Three rows of 11 palette families. Each swatch's code is KEY_COLOUR plus its entry, and its
// panel style is the entry itself.
static const uint8_t SWATCHES[3][11] = {
    {9, 12, 30, 33, 15, 18, 21, 24, 27, 6, 3},
    {8, 11, 29, 32, 14, 17, 20, 23, 26, 5, 2},
    {7, 10, 28, 31, 13, 16, 19, 22, 25, 4, 1},
};
// Zero-terminated so that strchr can search it in keyboard_text_in_set.
static const char EMAIL_EXTRA[] = {36, 33, 126, 38, 61, 35, 45, 63, 37, 47, 123,
                                   125, 124, 94, 39, 96, 42, 43, 95, 64, 46, 44, 0};

// Dropping the pointers keeps later key presses from writing into a buffer whose owner has moved
// on.
static void forget_targets() {
    pressed = -1;
    ok_pending = 0;
    text = nullptr;
    text_length = nullptr;
    placeholder = nullptr;
    number = nullptr;
    count = nullptr;
    list_index = nullptr;
    list_text = nullptr;
}

void keyboard_init() {
    open_kind = 0;
    last_closed_kind = -1;
    letter_layout = 0;
    selected = chosen = shift_key = -1;
    keyboard_key_count = 0;
    forget_targets();
}

// A layout outside 0 to 2 falls back to 0.
void keyboard_set_language(int layout) { letter_layout = layout >= 0 && layout <= 2 ? layout : 0; }

int keyboard_is_open() { return open_kind != 0; }
int keyboard_kind() { return open_kind; }

// Targets are cleared here, so the target setters must be called after opening.
void keyboard_open(int kind) {
    open_kind = kind;
    note = nullptr;
    forget_targets();
    keyboard_layout();
}

// The caller's length when one was given, otherwise the keyboard's own.
static int length() { return text_length ? *text_length : own_length; }
// Writing the terminator keeps the buffer a C string after every edit.
static void set_length(int n) {
    if (text_length) *text_length = n;
    else own_length = n;
    if (text) text[n] = 0;
}

// Linear search for the first key with the code; -1 when the current layout has none.
static int find_code(int code) {
    for (int i = 0; i < keyboard_key_count; i++)
        if (keyboard_keys[i].code == code) return i;
    return -1;
}

// The length is cut to 8 bits; letter keys overwrite it with 1 afterwards.
static void set_label(KeyboardKey &k, const char *label) {
    k.label = label;
    k.label_length = (uint8_t)(label ? strlen(label) : 0);
}

// ---------------------------------------------------------------------------------------------
// Layout

static float left, width, unit_q, unit_m;

// Takes a centre and a size. Keys past KEYBOARD_KEYS are silently dropped. Border bits are 1 for
// the right edge, 2 for the top (y0), 4 for the left and 8 for the bottom (y1), as finish_layout
// tests them.
static void add_key(int code, const char *label, int icon, int style, int colour, float cx, float cy, float w, float h) {
    if (keyboard_key_count >= KEYBOARD_KEYS) return;
    KeyboardKey &k = keyboard_keys[keyboard_key_count++];
    k.code = (int16_t)code;
    set_label(k, label);
    k.icon = (int16_t)icon;
    k.panel_style = (uint8_t)style;
    k.label_colour = (uint8_t)colour;
    k.enabled = 1;
    k.border_mask = 15;
    k.x0 = cx - w / 2;
    k.x1 = cx + w / 2;
    k.y0 = cy - h / 2;
    k.y1 = cy + h / 2;
    // A key reaches under the row below it, squared off there: round corners would leave a
    // speck of the background where four keys meet.
    if (k.y1 < bottom - 0.001f) {
        // Keys are added from the top row down, so the row below is drawn later over this
        // extension. Hit-testing also keeps the last matching key, so a touch on the overlap goes
        // to the lower key.
        k.y1 += 8;
        k.border_mask &= ~8;
    }
}

// A key placed as the layout tables give it: x from the left margin, y above the bottom edge.
static void key_at(int code, const char *label, int icon, int style, int colour, float x, float y, float w, float h) {
    // Example: a key with y = 0.5 * M sits centred half a row above bottom, which is the bottom
    // row.
    add_key(code, label, icon, style, colour, left + x, bottom - y, w, h);
}

// Finds the bounding box of all keys and clears the border bit of every edge lying on it. x is
// then rounded to whole pixels and y is left as computed.
static void finish_layout() {
    float bx0 = 1e9f, by0 = 1e9f, bx1 = -1e9f, by1 = -1e9f;
    for (int i = 0; i < keyboard_key_count; i++) {
        const KeyboardKey &k = keyboard_keys[i];
        bx0 = fminf(bx0, k.x0), by0 = fminf(by0, k.y0), bx1 = fmaxf(bx1, k.x1), by1 = fmaxf(by1, k.y1);
    }
    for (int i = 0; i < keyboard_key_count; i++) {
        KeyboardKey &k = keyboard_keys[i];
        if (fabsf(k.x1 - bx1) < 0.001f) k.border_mask &= ~1;
        if (fabsf(k.y0 - by0) < 0.001f) k.border_mask &= ~2;
        if (fabsf(k.x0 - bx0) < 0.001f) k.border_mask &= ~4;
        if (fabsf(k.y1 - by1) < 0.001f) k.border_mask &= ~8;
        k.x0 = roundf(k.x0);
        k.x1 = roundf(k.x1);
    }
}

// Ten columns of width Q and five rows of height M: digits at the top, two letter rows spread
// across the full width, a third row of Q-wide letters centred between shift and backspace, and a
// bottom row that depends on the kind.
static void letters_layout(int kind) {
    float P = width, Q = unit_q, M = unit_m;
    for (int i = 0; i < 10; i++) key_at(DIGITS[i][0], DIGITS[i], -1, 5, 27, (i + 0.5f) * Q, 4.5f * M, Q, M);
    const char *const *rows = ROWS[letter_layout];
    for (int r = 0; r < 3; r++) {
        int n = (int)strlen(rows[r]);
        for (int i = 0; i < n; i++) {
            int c = rows[r][i];
            // label points into UPPER, which runs to the end of the alphabet, hence the length of
            // 1 set just after.
            const char *label = &UPPER[c - 'A'];
            if (r < 2) key_at(c, label, -1, 6, 27, (i + 0.5f) * P / n, (3.5f - r) * M, P / n, M);
            else key_at(c, label, -1, 6, 27, (P - n * Q) / 2 + (i + 0.5f) * Q, 1.5f * M, Q, M);
            keyboard_keys[keyboard_key_count - 1].label_length = 1;
        }
        if (r == 2) {
            // The side keys fill what the centred letters leave. For example, with P = 10Q the row
            // "ZXCVBNM" (n = 7) gives side = 1.5Q, and "WXCVBN" (n = 6) gives 2Q.
            float side = (P - n * Q) / 2;
            key_at(KEY_SHIFT, nullptr, 547, 5, 27, side / 2, 1.5f * M, side, M);
            key_at(KEY_BACKSPACE, nullptr, 548, 14, 0, P - side / 2, 1.5f * M, side, M);
        }
    }
    // Every bottom row ends with a 2Q-wide OK at the right. Kind 3 puts a 2Q scope key at the
    // left, kind 4 puts three punctuation keys on each side of a 2Q space, and the other kinds
    // give the space everything left of OK.
    float y = 0.5f * M;
    if (kind == 3) {
        key_at(KEY_SCOPE, "Local", -1, 5, 27, Q, y, 2 * Q, M);
        key_at(KEY_SPACE, "Space", -1, 6, 27, 2 * Q + (P - 4 * Q) / 2, y, P - 4 * Q, M);
    } else if (kind == 4) {
        static const char *const PUNCT[6] = {"'", "-", ",", ".", "!", "?"};
        static const float AT[6] = {0.5f, 1.5f, 2.5f, 5.5f, 6.5f, 7.5f};
        for (int i = 0; i < 6; i++) key_at(PUNCT[i][0], PUNCT[i], -1, 6, 27, AT[i] * Q, y, Q, M);
        key_at(KEY_SPACE, "Space", -1, 6, 27, 4 * Q, y, 2 * Q, M);
    } else {
        key_at(KEY_SPACE, "Space", -1, 6, 27, (P - 2 * Q) / 2, y, P - 2 * Q, M);
    }
    key_at(KEY_OK, "OK", -1, 27, 0, P - Q, y, 2 * Q, M);
    height = 5 * M;
}

// Five columns of width/5: plus and minus (two rows tall each) in column 0, the pad in columns 1
// to 3, and backspace over a three-row OK in column 4.
static void number_layout() {
    float Q7 = width / 5, M = unit_m;
    static const char *const PAD[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"-", "0", "."}};
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 3; j++) key_at(PAD[r][j][0], PAD[r][j], -1, 5, 27, (j + 1.5f) * Q7, (3 - r + 0.5f) * M, Q7, M);
    key_at(KEY_PLUS, nullptr, 549, 6, 27, 0.5f * Q7, 3 * M, Q7, 2 * M);
    key_at(KEY_MINUS, nullptr, 550, 6, 27, 0.5f * Q7, 1 * M, Q7, 2 * M);
    key_at(KEY_BACKSPACE, nullptr, 548, 14, 0, 4.5f * Q7, 3.5f * M, Q7, M);
    key_at(KEY_OK, "OK", -1, 27, 0, 4.5f * Q7, 1.5f * M, Q7, 3 * M);
    height = 4 * M;
}

// K is the swatch row height, the smaller of width/11 and screen_height/16 but at least 32; for
// example, width 550 and height 800 give 50. The three swatch rows end at J. Kind 9 puts five
// tools between J and the editor panel top and undo, redo and OK below that; other kinds put one
// OK under the swatches.
static void colour_layout(int kind) {
    float P = width, H = screen_height;
    float K = fmaxf(fminf(P / 11, H / 16), 32);
    float J = kind == 9 ? blockbar_height() : editor_panel_top();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 11; c++) {
            int family = SWATCHES[r][c];
            add_key(KEY_COLOUR + family, nullptr, -1, family, 27, left + (c + 0.5f) * P / 11, J - (2.5f - r) * K, P / 11, K);
        }
    if (kind == 9) {
        float T = editor_panel_top(), Q = unit_q;
        static const int TOOLS[5] = {KEY_PAINT, KEY_ADD, KEY_ERASE, KEY_FACE_FLAG, KEY_CAMERA};
        for (int i = 0; i < 5; i++)
            add_key(TOOLS[i], nullptr, 551 + i, 6, 27, left + (i + 0.5f) * P / 5, (J + T) / 2, P / 5, T - J);
        add_key(KEY_UNDO, nullptr, 556, 27, 6, left + 0.75f * Q, (T + bottom) / 2, 1.5f * Q, bottom - T);
        add_key(KEY_REDO, nullptr, 557, 27, 6, left + 2.25f * Q, (T + bottom) / 2, 1.5f * Q, bottom - T);
        add_key(KEY_OK, "OK", -1, 27, 0, left + (3 * Q + P) / 2, (T + bottom) / 2, P - 3 * Q, bottom - T);
    } else {
        add_key(KEY_OK, "OK", -1, 27, 0, left + P / 2, (J + bottom) / 2, P, bottom - J);
    }
    // Spans from the top of the swatch rows down to bottom.
    height = bottom - (J - 3 * K);
}

// Does nothing while closed. unit_q is a tenth of the width between margins, and unit_m is at
// least 54, otherwise min(unit_q, screen_height/10). For example, width 400 gives 54, and width
// 1000 at height 700 gives 70.
void keyboard_layout() {
    if (!open_kind) return;
    left = ui_layout.margin_left;
    width = screen_width - ui_layout.margin_left - ui_layout.margin_right;
    unit_q = width / 10;
    unit_m = unit_q < 54 ? 54 : fminf(unit_q, screen_height / 10);
    bottom = screen_height - ui_layout.margin_bottom;
    // Indices from another kind's table would point at unrelated keys.
    if (open_kind != last_closed_kind) selected = chosen = -1;
    keyboard_key_count = 0;
    pressed = -1;
    label_size = large_screen ? 20.0f : 16.0f;
    icon_scale = 0.65f * label_size;
    // In a short window the rows give up height before the keys leave the screen or cover the
    // field being typed into: above them stay the note and that field.
    int rows = open_kind >= 1 && open_kind <= 4 ? 5 : open_kind == 7 ? 4 : open_kind == 11 ? 5 : 0;
    if (rows) {
        float room = bottom - ui_layout.margin_top - keyboard_room_above();
        // Kept at 1 or more so that rows never collapse to zero or negative height.
        if (unit_m * rows > room) unit_m = fmaxf(room / rows, 1);
    }
    float M = unit_m;
    switch (open_kind) {
    case 1: case 2: case 3: case 4: letters_layout(open_kind); break;
    case 7: number_layout(); break;
    // Plus stacked over minus on the left half, with a two-row OK on the right half.
    case 8:
        key_at(KEY_PLUS, nullptr, 549, 6, 27, width / 4, 1.5f * M, width / 2, M);
        key_at(KEY_MINUS, nullptr, 550, 6, 27, width / 4, 0.5f * M, width / 2, M);
        key_at(KEY_OK, "OK", -1, 27, 0, 3 * width / 4, M, width / 2, 2 * M);
        height = 2 * M;
        break;
    case 9: case 10: colour_layout(open_kind); break;
    // List entries four to a row starting from the top row; OK spans the right three quarters of
    // the bottom row.
    case 11:
        for (int i = 0; i < AUDIO_SOUND_CHOICES; i++)
            key_at(KEY_LIST + i, sound_choice_names[i], -1, 6, 27, (i % 4 + 0.5f) * width / 4, (5 - i / 4 - 0.5f) * M,
                   width / 4, M);
        key_at(KEY_OK, "OK", -1, 27, 0, width / 4 + 3 * width / 8, 0.5f * M, 3 * width / 4, M);
        height = 5 * M;
        break;
    default: height = 0; break;
    }
    finish_layout();
    // Found again after each layout because the table was rebuilt.
    shift_key = find_code(KEY_SHIFT);
    if (open_kind == 9) {
        // Kind 9 defaults to the paint tool and to family 14's swatch when nothing was kept from
        // before.
        if (selected < 0) selected = find_code(KEY_PAINT);
        if (chosen < 0) chosen = find_code(KEY_COLOUR + 14);
        keyboard_update_undo_keys();
    } else if (open_kind == 10 && chosen < 0 && edit_level) {
        chosen = find_code(KEY_COLOUR + edit_level->colour);
    } else if (open_kind == 11 && chosen < 0) {
        const EditorSelection &e = editor_selection;
        // The list entry starts out framed at the value the selection's first cell already has,
        // when it has one.
        if (e.target_type >= 0 && e.first_cell >= 0) {
            const BlockSetting *s = block_find_setting(e.target_type, e.first_cell, 1);
            if (s) chosen = find_code(KEY_LIST + s->value.u8);
        }
    }
    // New keys start enabled with upper-case labels, so the shift and digit rules are applied
    // again for the current text.
    if (text) keyboard_update_keys();
}

// ---------------------------------------------------------------------------------------------
// Targets

static void update_scope_label() {
    // The label follows the text's prefix: '$' shows "Global", '!' shows "Saved", and anything
    // else, or empty text, shows "Local".
    int k = find_code(KEY_SCOPE);
    if (k < 0) return;
    const char *label = "Local";
    if (text && length() > 0) label = text[0] == '$' ? "Global" : text[0] == '!' ? "Saved" : "Local";
    set_label(keyboard_keys[k], label);
}

// own_length is measured before the placeholder check, so a buffer holding the placeholder starts
// with length 0 and typing replaces it.
void keyboard_set_text_target(char *buffer, int *len, int maximum, const char *place) {
    text = buffer;
    text_length = len;
    text_max = maximum;
    placeholder = place;
    if (!len) own_length = buffer ? (int)strlen(buffer) : 0;
    if (buffer && place && strcmp(buffer, place) == 0) set_length(0);
    keyboard_update_keys();
    chosen = -1;
    if (open_kind == 3) update_scope_label();
}

// text_max leaves the last byte of capacity for the terminator.
void keyboard_set_number_target(float *value, char *buffer, int *len, int capacity) {
    number = value;
    text = buffer;
    text_length = len;
    number_capacity = capacity;
    text_max = capacity - 1;
    if (!len) own_length = buffer ? (int)strlen(buffer) : 0;
}

// activate rewrites this text whole from the count, so it is never edited character by character.
void keyboard_set_count_target(int8_t *value, char *buffer, int *len) {
    count = value;
    text = buffer;
    text_length = len;
    if (!len) own_length = buffer ? (int)strlen(buffer) : 0;
}

void keyboard_set_list_target(int16_t *index, const char **item) {
    list_index = index;
    list_text = item;
}

// Sets the automatic shift and, for kinds 2 and 3, the digit keys. In kind 4 shift is on for empty
// text and after end punctuation two characters back: "Hi. " has '.' at n - 2, so shift is on.
// Other kinds shift on empty text, after a lone '!' or '$' prefix, or after a blank.
void keyboard_update_keys() {
    if (!text) return;
    int n = length();
    int shift;
    if (open_kind == 4) {
        shift = n == 0 ? 1 : n == 1 ? 0 : (text[n - 2] == '.' || text[n - 2] == '!' || text[n - 2] == '?');
    } else {
        shift = n == 0 || (n == 1 && (text[0] == '!' || text[0] == '$')) || (n > 0 && text[n - 1] == ' ');
    }
    if (open_kind == 2 || open_kind == 3) {
        // Digits stay disabled until a character follows any prefix, which is what refusal_note
        // tells a typist.
        int on = n >= 1 && !(n == 1 && (text[0] == '!' || text[0] == '$'));
        for (int i = 0; i < keyboard_key_count; i++)
            if (keyboard_keys[i].code >= '0' && keyboard_keys[i].code <= '9') keyboard_keys[i].enabled = (uint8_t)on;
    }
    if (open_kind >= 1 && open_kind <= 4) {
        // Shift is turned off only when it was the lit key, so a lit tool stays selected.
        if (shift) selected = shift_key;
        else if (selected == shift_key) selected = -1;
        for (int i = 0; i < keyboard_key_count; i++) {
            KeyboardKey &k = keyboard_keys[i];
            if (k.code >= 'A' && k.code <= 'Z') set_label(k, shift ? &UPPER[k.code - 'A'] : &LOWER[k.code - 'A']), k.label_length = 1;
        }
    }
}

void keyboard_update_undo_keys() {
    int u = find_code(KEY_UNDO), r = find_code(KEY_REDO);
    if (u >= 0) keyboard_keys[u].enabled = (uint8_t)editor_can_undo();
    if (r >= 0) keyboard_keys[r].enabled = (uint8_t)editor_can_redo();
}

// Empty text gets the placeholder back, cut to text_max. Otherwise a letter kind drops one
// trailing blank. The kind is remembered so that reopening it keeps selected and chosen.
void keyboard_close() {
    if (!open_kind) return;
    if (text && placeholder && length() == 0) {
        int n = (int)strlen(placeholder);
        if (n > text_max) n = text_max;
        memcpy(text, placeholder, (size_t)n);
        set_length(n);
    } else if (text && (open_kind >= 1 && open_kind <= 4) && length() > 0 && text[length() - 1] == ' ') {
        set_length(length() - 1);
    }
    last_closed_kind = open_kind;
    open_kind = 0;
    note = nullptr;
    forget_targets();
}

// ---------------------------------------------------------------------------------------------
// Keys

static int insert_at_end(int c) {
    // Returns 0 and changes nothing when the text is full.
    int n = length();
    if (n >= text_max) return 0;
    text[n] = (char)c;
    set_length(n + 1);
    return 1;
}

// Edits the number's text and then parses the number again from it. Plus and minus instead step
// the value and format the text from it.
static void number_key(int code) {
    char *t = text;
    int n = length();
    int room = number_capacity - 1;  // bytes the text may use
    if (code >= '0' && code <= '9') {
        // A lone zero is replaced: "0" then 5 gives "5", and "-0" then 5 gives "-5".
        if (n == 1 && t[0] == '0') set_length(0), n = 0;
        else if (n == 2 && t[0] == '-' && t[1] == '0') set_length(1), n = 1;
        if (n < room) insert_at_end(code);
    } else if (code == '-') {
        // Minus toggles a leading sign by shifting the text one byte either way.
        if (n > 0 && t[0] == '-') {
            memmove(t, t + 1, (size_t)n - 1);
            set_length(n - 1);
        } else if (n < room) {
            memmove(t + 1, t, (size_t)n);
            t[0] = '-';
            set_length(n + 1);
        }
    } else if (code == '.') {
        // A dot needs at least one character before it and no dot already.
        if (n >= 1 && !memchr(t, '.', (size_t)n) && n < room) insert_at_end('.');
    } else if (code == KEY_BACKSPACE) {
        if (n > 0) set_length(n - 1);
    } else if (code == KEY_PLUS || code == KEY_MINUS) {
        float v = *number + (code == KEY_PLUS ? 1.0f : -1.0f);
        char formatted[48];
        int m = util_float_to_text(formatted, v);
        // Nothing changes when the formatted value would not fit in the buffer.
        if (m < 0 || m > room) return;  // the text could not show it: nothing changes
        *number = v;
        memcpy(t, formatted, (size_t)m);
        set_length(m);
        return;
    } else {
        return;
    }
    *number = util_parse_float(t);
}

// Cycles the prefix: none to '$', '$' to '!' for the two selection types named below, and '$' or
// '!' back to none otherwise. Full text loses its last character to make room for the prefix.
static void scope_key() {
    int n = length();
    int k = find_code(KEY_SCOPE);
    if (n > 0 && text[0] == '$') {
        int first = editor_selection.first_type;
        // Only these two selection types get the '!' step; for every other type '$' goes straight
        // back to no prefix.
        if (first == 46 || first == 428) {
            text[0] = '!';
            update_scope_label();
            return;
        }
    }
    if (n > 0 && (text[0] == '$' || text[0] == '!')) {
        memmove(text, text + 1, (size_t)n - 1);
        set_length(n - 1);
    } else {
        int m = n < text_max ? n : text_max - 1;
        // m is -1 only when text_max is 0, so no prefix can fit.
        if (m < 0) return;
        memmove(text + 1, text, (size_t)m);
        text[0] = '$';
        set_length(m + 1);
    }
    if (k >= 0) update_scope_label();
    keyboard_update_keys();
}

// Carries out one activated key; 1 when it was OK.
static int activate(int index) {
    // Checks run in order: tool keys, swatches (KEY_COLOUR + 1 to + 33), undo and redo, OK,
    // kind-specific keys, and last text editing.
    const KeyboardKey &k = keyboard_keys[index];
    int code = k.code;
    if ((code >= KEY_ADD && code <= KEY_FACE_FLAG) || code == KEY_CAMERA) {
        selected = index;
        return 0;
    }
    if (code > KEY_COLOUR && code <= KEY_COLOUR + 33) {
        chosen = index;
        // Choosing a colour while erase, face flag or camera is the tool switches back to paint;
        // add and paint stay.
        if (open_kind == 9 && selected >= 0) {
            int tool = keyboard_keys[selected].code;
            if (tool == KEY_ERASE || tool == KEY_FACE_FLAG || tool == KEY_CAMERA) selected = find_code(KEY_PAINT);
        }
        return 0;
    }
    if (code == KEY_UNDO || code == KEY_REDO) {
        if (code == KEY_UNDO && editor_can_undo()) editor_undo();
        else if (code == KEY_REDO && editor_can_redo()) editor_redo();
        keyboard_update_undo_keys();
        return 0;
    }
    if (code == KEY_OK) {
        // -0 compares equal to 0, so this store clears only the sign.
        if (open_kind == 7 && number && *number == 0) *number = 0.0f;  // -0 becomes +0
        return 1;
    }
    switch (open_kind) {
    case 11:
        if (code >= KEY_LIST && code < KEY_LIST + (int)AUDIO_SOUND_CHOICES) {
            chosen = index;
            if (list_index) *list_index = (int16_t)(code - KEY_LIST);
            if (list_text) *list_text = sound_choice_names[code - KEY_LIST];
            audio_play(sound_choice_ids[code - KEY_LIST], 1, 1);
        }
        return 0;
    case 8:
        if (!count) return 0;
        if (code == KEY_PLUS) {
            // Plus stops at editor_count_setting_max. Minus stops at editor_has_count_setting(),
            // used here as the least value; for example, with a maximum of 5, plus on 5 leaves 5.
            int m = editor_count_setting_max();
            *count = (int8_t)(*count + 1 < m ? *count + 1 : m);
        } else if (code == KEY_MINUS) {
            int m = editor_has_count_setting();
            *count = (int8_t)(*count - 1 > m ? *count - 1 : m);
        } else {
            return 0;
        }
        if (text) {
            char s[24];
            int n = editor_format_count_setting(*count, s);
            memcpy(text, s, (size_t)n);
            set_length(n);
        }
        return 0;
    case 7:
        if (text && number) number_key(code);
        return 0;
    default: break;
    }
    // Only the text kinds reach this point, and they do nothing without a buffer.
    if (!text) return 0;
    int n = length();
    if (code >= 32 && code < 128) {
        int c = code;
        // Letters are lower case unless shift is lit. The update that follows clears a manual
        // shift unless the automatic rule holds, so a manual shift lasts one letter.
        if (c >= 'A' && c <= 'Z' && !(shift_key >= 0 && selected == shift_key)) c = c - 'A' + 'a';
        insert_at_end(c);
        keyboard_update_keys();
    } else if (code == KEY_SHIFT) {
        // Any lit key turns shift off; with nothing lit, shift turns on.
        selected = selected < 0 ? shift_key : -1;
        int shift = selected == shift_key && shift_key >= 0;
        for (int i = 0; i < keyboard_key_count; i++) {
            KeyboardKey &key = keyboard_keys[i];
            if (key.code >= 'A' && key.code <= 'Z') set_label(key, shift ? &UPPER[key.code - 'A'] : &LOWER[key.code - 'A']), key.label_length = 1;
        }
    } else if (code == KEY_BACKSPACE) {
        if (n >= 1) set_length(n - 1);
        keyboard_update_keys();
        // Backspace can remove the prefix, so the scope label has to follow.
        if (length() == 0 && open_kind == 3) update_scope_label();
    } else if (code == KEY_SPACE) {
        // No leading blank, no two blanks in a row, and none when the text is full.
        if (n < text_max && n >= 1 && text[n - 1] != ' ') insert_at_end(' ');
        keyboard_update_keys();
    } else if (code == KEY_SCOPE && open_kind == 3) {
        scope_key();
    }
    return 0;
}

// A pending OK from a physical key is reported first and once. While the finger is down, pressed
// follows it; a key fires on release, or every 6 ticks after the first 30 for backspace, plus and
// minus. Example: press at tick T, repeats at T+31, then T+37, because key_press_tick is set 25
// ticks back.
int keyboard_handle_touch() {
    if (ok_pending) {
        ok_pending = 0;
        return 1;
    }
    if (!open_kind) return 0;
    if (touch_down) {
        pressed = -1;
        if (touch_y >= keyboard_top())
            for (int i = 0; i < keyboard_key_count; i++) {
                const KeyboardKey &k = keyboard_keys[i];
                if (k.enabled && touch_x > k.x0 && touch_x < k.x1 && touch_y > k.y0 && touch_y < k.y1) pressed = i;
            }
        if (touch_pressed && pressed >= 0) {
            key_press_tick = tick_count;
            int code = keyboard_keys[pressed].code;
            // Character codes and other keys use different sounds; backspace passes 1.0 rather
            // than 1.25 as the last argument.
            audio_play(code < 128 ? SOUND_KEY1 : SOUND_KEY2, 0.75f, code == KEY_BACKSPACE ? 1.0f : 1.25f);
        }
    }
    if (pressed < 0) return 0;
    int code = keyboard_keys[pressed].code;
    int repeat = code == KEY_BACKSPACE || code == KEY_PLUS || code == KEY_MINUS;
    // pressed is set to -1 after a repeat, so lifting the finger then fires nothing more.
    if (touch_down && !(repeat && tick_count > key_press_tick + 30)) return 0;
    int index = pressed;
    key_press_tick = tick_count - 25;
    pressed = -1;
    return activate(index);
}

// Activates a key by its code if the current layout has it enabled. When it was OK, ok_pending
// makes the next keyboard_handle_touch report OK too.
int keyboard_press_code(int code) {
    if (!open_kind) return 0;
    int index = find_code(code);
    if (index < 0 || !keyboard_keys[index].enabled) return 0;
    if (activate(index)) {
        ok_pending = 1;
        return 1;
    }
    return 0;
}

// Maps a physical character to a key. A letter sets shift from its own case before activating, and
// activate then lets the automatic shift follow the text; letters always return 0.
int keyboard_type_char(int c) {
    if (open_kind >= 1 && open_kind <= 4 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        // A typed letter keeps its own case; the automatic shift follows the text afterwards.
        int upper = c <= 'Z';
        int index = find_code(upper ? c : c - 'a' + 'A');
        if (index < 0 || !keyboard_keys[index].enabled) return 0;
        selected = upper ? shift_key : -1;
        activate(index);
        return 0;
    }
    if (c == ' ') return keyboard_press_code(KEY_SPACE);
    if (c == '+' && (open_kind == 7 || open_kind == 8)) return keyboard_press_code(KEY_PLUS);
    if (c == '-' && open_kind == 8) return keyboard_press_code(KEY_MINUS);
    // Digits, punctuation and the number pad's '-' and '.' use their own characters as key codes.
    return keyboard_press_code(c);
}

// Whether a text field's keys take the character: a letter in either case, a blank, or a key of
// its own that is enabled now.
static bool takes(int c) {
    if (c == ' ') return true;  // a blank where none goes is no character refused
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    // Bytes of 128 or more, as in multi-byte UTF-8, and control characters have no key.
    if (c < 32 || c >= 128) return false;
    int index = find_code(c);
    return index >= 0 && keyboard_keys[index].enabled;
}

static const char *refusal_note(int c) {
    // A digit with a key of its own is refused only while disabled, which happens at the start of
    // a kind 2 or 3 name.
    if (c >= '0' && c <= '9' && find_code(c) >= 0) return "A name starts with a letter";
    return open_kind == 4 ? "Only letters, digits, spaces and ' - , . ! ?" : "Only letters, digits and spaces";
}

// Feeds typed UTF-8 text to the keys. Returns nonzero when any character pressed OK and stops once
// the keyboard closes. Other kinds drop non-ASCII bytes without a note.
int keyboard_type_text(const char *typed) {
    int ok = 0;
    for (const unsigned char *p = (const unsigned char *)typed; p && *p && open_kind; p++) {
        int c = *p;
        if (open_kind >= 1 && open_kind <= 4 && !takes(c)) {
            note = refusal_note(c);
            note_until = tick_count + NOTE_TICKS;
            while ((p[1] & 0xC0) == 0x80) p++;  // the rest of the character goes with it
            continue;
        }
        if (c < 128) ok |= keyboard_type_char(c);
    }
    return ok;
}

// Null once closed or once NOTE_TICKS have passed since the refusal.
const char *keyboard_note() { return open_kind && note && tick_count < note_until ? note : nullptr; }

// 24 points on a large screen and 30 otherwise... no: 30 on a large screen (label 20) and 24
// otherwise (label 16).
static float note_band() { return roundf(label_size * 1.5f); }
float keyboard_note_height() { return keyboard_note() ? note_band() : 0; }

// The note's band, the tallest field a screen shows the typed text in (the editor's item, 50 points
// on a large screen, 40 otherwise) and the gap between them.
float keyboard_room_above() { return note_band() + (large_screen ? 50 : 40) + ui_layout.spacing_small; }

void keyboard_clear_touch() { pressed = -1; }

float keyboard_top() { return bottom - height; }

int keyboard_touch_on_keyboard() { return open_kind && touch_y >= keyboard_top(); }

// The key codes behind the indices; 0 when none is set or the index lies outside the table.
int keyboard_pressed_key() { return pressed >= 0 && pressed < keyboard_key_count ? keyboard_keys[pressed].code : 0; }
int keyboard_selected_key() { return selected >= 0 && selected < keyboard_key_count ? keyboard_keys[selected].code : 0; }
int keyboard_chosen_key() { return chosen >= 0 && chosen < keyboard_key_count ? keyboard_keys[chosen].code : 0; }

// ---------------------------------------------------------------------------------------------
// Drawing

// The chosen key (the painter's colour, a level colour, a list entry) is framed in white with a
// dark line inside: lit alone, a swatch changes too little to be found among the others.
static void frame_chosen(const KeyboardKey &k, float alpha) {
    // The outer ring is 3 points wide with a 1.5-point dark ring inside it; each ring is four
    // rectangles whose corners do not overlap, so alpha does not build up at the corners.
    static const float WHITE[3] = {1, 1, 1}, DARK[3] = {0.08f, 0.08f, 0.1f};
    const float outer = 3, inner = 1.5f;
    auto ring = [&](const float *rgb, float x0, float y0, float x1, float y1, float t) {
        render_rect(rgb, x0, y0, x1, y0 + t, -100, alpha);
        render_rect(rgb, x0, y1 - t, x1, y1, -100, alpha);
        render_rect(rgb, x0, y0 + t, x0 + t, y1 - t, -100, alpha);
        render_rect(rgb, x1 - t, y0 + t, x1, y1 - t, -100, alpha);
    };
    ring(WHITE, k.x0, k.y0, k.x1, k.y1, outer);
    ring(DARK, k.x0 + outer, k.y0 + outer, k.x1 - outer, k.y1 - outer, inner);
}

// Disabled keys are drawn at 0.3 alpha. The panel receives the complement of border_mask, that is,
// the edges that were cleared. A lit key's label moves 2 points down and an unlit one's 2 points
// up.
void keyboard_draw() {
    if (!open_kind) return;
    static const float WHITE[3] = {1, 1, 1};
    const float press = 2.0f;  // half the press offset of the buttons
    for (int i = 0; i < keyboard_key_count; i++) {
        const KeyboardKey &k = keyboard_keys[i];
        int lit = i == pressed || i == selected || i == chosen;
        float alpha = k.enabled ? 1.0f : 0.3f;
        render_panel(k.panel_style, (uint8_t)(~k.border_mask & 15), 0, lit, k.x0, k.y0, k.x1, k.y1, -100, alpha);
        float cx = (k.x0 + k.x1) / 2, cy = (k.y0 + k.y1) / 2 + (lit ? press : -press);
        // A label colour is a UI style's own colour: the fixed text row holds white for most
        // families, which would vanish on the white letter and tool keys.
        const float *rgb = k.label_colour ? palette_colours[5 * PALETTE_FAMILIES + k.label_colour] : WHITE;
        if (k.label) {
            float position[3] = {cx, cy, -100};
            font_draw_text(k.label, k.label_length, 0, 1, 1, 0, position, rgb, label_size, alpha);
        }
        if (k.icon >= 0) render_icon(k.icon, rgb, cx, cy, -100, icon_scale, icon_scale, alpha);
    }
    // Over its neighbours, whose panels may reach into it.
    if (chosen >= 0 && chosen < keyboard_key_count)
        frame_chosen(keyboard_keys[chosen], keyboard_keys[chosen].enabled ? 1.0f : 0.3f);
    if (const char *said = keyboard_note()) {
        // The note sits in a band just above the keyboard, full width between margins, and its
        // text shrinks to fit that width less 8 points.
        float h = keyboard_note_height(), top = keyboard_top() - h;
        float x0 = ui_layout.margin_left, x1 = screen_width - ui_layout.margin_right;
        static const float INK[3] = {0.12f, 0.12f, 0.14f};
        // Whole: what the screen shows behind would read through the letters.
        render_rect(INK, x0, top, x1, top + h, -100, 1);
        float position[3] = {(x0 + x1) / 2, top + h / 2, -100};
        float size = label_size * 0.85f;
        float room = x1 - x0 - 8, wide = font_text_width(said, -1, size);
        if (wide > room) size *= room / wide;
        font_draw_text(said, -1, 0, 1, 1, 0, position, WHITE, size, 1);
    }
    // Blending is on only for this flush of everything batched above.
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
    glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------------------------
// Character sets

int keyboard_text_in_set(const char *t, int blank) {
    if (!t) return 1;
    for (const unsigned char *p = (const unsigned char *)t; *p; p++) {
        int c = *p;
        if (c >= 128) return 0;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
        if (blank && c == ' ') continue;
        if (!strchr(EMAIL_EXTRA, c)) return 0;
    }
    return 1;
}

// Email text allows no blanks, while password text allows them.
int keyboard_is_email_text(const char *t) { return keyboard_text_in_set(t, 0); }
int keyboard_is_password_text(const char *t) { return keyboard_text_in_set(t, 1); }
