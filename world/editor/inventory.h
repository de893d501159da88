// Inventory: the categories of blocks that can be put on the block bar: the game's own blocks,
// eleven lists of built-in blocks and one per other created game (whose types are loaded, merged
// with equal ones already present, and refused when a level of that game is protected).
#pragma once
#include <cstdint>

enum { INVENTORY_FIXED = 12, INVENTORY_CATEGORIES = 256, INVENTORY_SLOTS = 256, INVENTORY_LIST = 256 };
enum { INVENTORY_NAME = 24 };  // room for a name under a tile, as drawn

struct InventoryCategory {
    float x, y;
    float anchor[3];
    const char *name;
    int game;  // game_table entry, -1 fixed
    int16_t icon;
};

struct InventorySlot {
    float x, y;
    float anchor[3];
    int16_t type;
    int game;
};

extern InventoryCategory inventory_categories[INVENTORY_CATEGORIES];
extern int inventory_category_count;
extern InventorySlot inventory_slots[INVENTORY_SLOTS];
extern int inventory_slot_count;
extern int16_t inventory_lists[INVENTORY_FIXED][INVENTORY_LIST];
extern uint8_t inventory_visible;
extern int inventory_category;
extern int inventory_scroll;
extern float inventory_top, inventory_left, inventory_right, inventory_cell;
extern float inventory_pitch;  // between the tiles of a row: a cell, or more for long names
extern int inventory_columns;
// game_table entry of the open game (not offered as a category), -1 none.
extern int inventory_open_game;

void inventory_init();
void inventory_shutdown();
void inventory_refresh();
void inventory_layout();
void inventory_set_scroll_bounds();
void inventory_open();
void inventory_slide_out();
void inventory_back();
void inventory_open_category(int category);
void inventory_update();
float inventory_drawn_top();  // the title bar's top while the inventory shows, else below the screen
int inventory_is_touching_bar();
int inventory_tap();      // 1 when the tap is done
int inventory_drag();     // 1 when a drag of the list starts
int inventory_release();  // 1 while the finger is still down
int inventory_slot_at_touch();
void inventory_add_my_block(int type);
void inventory_remove_type(int type);
void inventory_swap_ids(int a, int b);
int inventory_blocks_equal(int a, int b, int first_new);
void inventory_draw();
float inventory_name_size();  // the font size of the names under the tiles
