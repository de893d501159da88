// Editor panel: the row of items under the level view (undo, redo and what can be done with the
// selection), its layout, touches and the answers of the block settings page.
#pragma once
#include <cstdint>
#include <string>

enum {
    PANEL_SWITCH = 0,
    PANEL_NUMBER = 1,
    PANEL_TEXT = 2,
    PANEL_COUNT = 3,
    PANEL_CAPTION = 4,
    PANEL_BACKGROUND = 5,
    PANEL_TOUCH_EVENT = 7,
    PANEL_FINGER = 8,
    PANEL_VOXEL_EDITOR = 9,
    PANEL_OPEN_BLOCK = 10,
    PANEL_BLOCK_SETTINGS = 11,
    PANEL_MAKE_OK = 13,
    PANEL_SOUND = 14,
    PANEL_SCORE_KIND = 15,
    PANEL_PRICE = 16,
    PANEL_JOYSTICK = 17,
    PANEL_BUTTON_SENSOR = 19,
    PANEL_CAMERA_SNAP = 20,
    PANEL_UNDO = 21,
    PANEL_REDO = 22,
    PANEL_ITEM_SLOTS = 10,
};

struct PanelItem {
    uint8_t kind;
    const char *label;
    int icon;
    uint8_t enabled;
    float left, right;
    void *value;         // byte, float, or for text items the keyboard kind
    char *text;          // text items: the edited buffer; numbers and counts: own_text
    char own_text[24];
    int *length;         // text items: the buffer's length field or null
    int own_length;
    int max_length;
    const char *placeholder;
    uint8_t keyboard_kind;
};

extern PanelItem panel_items[PANEL_ITEM_SLOTS];
extern int panel_item_count;
extern float panel_left, panel_right, panel_top, panel_bottom;
extern int touched_item, edited_item;

void editor_panel_init();
void editor_panel_reset();
void editor_panel_build(const char *title);
// What the block settings page is filled with for a type's collider and kind.
std::string editor_block_settings_script(int collider, int kind);
void editor_menu_layout();
void editor_panel_touch();
float editor_panel_drawn_top();  // with the keyboard open, its edited item's (or the keyboard's) top
int editor_panel_button();  // 1 when the panel took the tap
void editor_menu_draw();
float editor_panel_top();
int editor_menu_number_entry();  // 1 once OK closed the keyboard (the panel is back in state 0)
int editor_menu_colour_pick();   // 1 once OK closed the colour grid
void editor_menu_rebuild_idle();
void editor_menu_rebuild();

// Answers of the block settings page; they apply to the type the page was opened for.
void editor_set_collider(int collider);  // 0 none, 1 box, 2 sphere
void editor_set_block_kind(int kind);    // 0 normal, 1 physics, 2 no collider
// The registry exchanged two ids: the type the page was opened for follows.
void editor_panel_swap_ids(int a, int b);

int editor_count_setting_max();
int editor_has_count_setting();  // 1 for the types with a count
int editor_format_count_setting(int value, char *out);  // length written; out holds 24 bytes
