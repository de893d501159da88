/*
 * Shows the editor's inventory panel: categories of block types that scroll as one list, the tiles
 * of the category opened, and the taps, drags and drawing that go with them. inventory_init fills
 * the fixed lists, inventory_refresh rebuilds the My Blocks list and one category per other
 * created game, and inventory_open_category turns a category into slots that inventory_layout then
 * places. inventory_update turns the scroll value into the offset and title bar positions that
 * drawing and touch tests both read, so it must run before them each frame. Opening another game's
 * category loads its types after the registry's and folds each one structurally equal to an
 * existing own type into that type, through the pairs in merge_pairs.
 */
#include "world/editor/inventory.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/levelview.h"
#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/session.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/panel.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world/multicell.h"

InventoryCategory inventory_categories[INVENTORY_CATEGORIES];
int inventory_category_count;
InventorySlot inventory_slots[INVENTORY_SLOTS];
int inventory_slot_count;
int16_t inventory_lists[INVENTORY_FIXED][INVENTORY_LIST];
uint8_t inventory_visible;
// -1 while the root list of categories is shown, else the index of the open category.
int inventory_category = -1;
// -1 until inventory_init allocates it, which inventory_set_scroll_bounds and inventory_layout
// check.
int inventory_scroll = -1;
// Its value turns the title bar's back icon by that value times a quarter turn; restarted on each
// change between root and category.
static int inventory_tween = -1;
// inventory_root_scroll keeps the root's scroll while a category is open, so going back lands
// where the player was; inventory_offset is this frame's scroll value and the title values are the
// bar's screen y.
static float inventory_root_scroll, inventory_offset, title_top, title_bottom, title_y;
static uint8_t title_touched;
// inventory_cell is a row's height and the tiles' touch height; inventory_pitch is the horizontal
// step between tiles in a row.
float inventory_top, inventory_left, inventory_right, inventory_cell = 90, inventory_pitch = 90;
static float inventory_icon_x, inventory_back_right, inventory_thumb, inventory_thumb_distance;
int inventory_columns = 1;
// Game table index of the game being edited, left out of the game categories.
int inventory_open_game = -1;

enum { MERGE_PAIRS = 1109, EQUAL_DEPTH = 64 };
// Each pair maps a newly loaded type id to an existing own type found equal; written by record,
// read by merged_twin.
static int16_t merge_pairs[MERGE_PAIRS][2];  // (new, old)
static int merge_count;

// FIXED_NAMES, FIXED_ICONS and FIXED_LISTS are index aligned; category 0 has no fixed list because
// inventory_refresh builds it from the registry.
static const char *const FIXED_NAMES[INVENTORY_FIXED] = {
    "My Blocks", "Terrain", "Templates", "Decor",  "Game",      "Objects",
    "Sound",     "Physics", "Control",   "Math",   "Values",    "Variables"};
static const int16_t FIXED_ICONS[INVENTORY_FIXED] = {415, 3, 425, 494, 252, 278, 264, 324, 234, 96, 38, 58};
// Each list ends at a 0, so id 0 can never be an entry.
static const int16_t LIST_TERRAIN[] = {2,   3,   4,   5,   493, 384, 499, 496, 497, 495, 498, 501,
                                       502, 505, 503, 504, 1,   506, 507, 547, 548, 549, 550, 551,
                                       552, 553, 554, 6,   8,   7,   508, 509, 510, 511, 385, 0};
static const int16_t LIST_TEMPLATES[] = {388, 546, 425, 426, 448, 545, 0};
static const int16_t LIST_DECOR[] = {494, 555, 536, 500, 386, 512, 513, 514, 515, 516, 517,
                                     518, 519, 520, 521, 522, 523, 524, 525, 526, 0};
static const int16_t LIST_GAME[] = {252, 256, 260, 268, 274, 220, 224, 564, 584, 0};
static const int16_t LIST_OBJECTS[] = {278, 282, 228, 489, 306, 316, 320, 0};
static const int16_t LIST_SOUND[] = {264, 397, 391, 0};
static const int16_t LIST_PHYSICS[] = {298, 288, 292, 310, 328, 332, 336, 324,
                                       340, 346, 352, 358, 364, 370, 376, 0};
static const int16_t LIST_CONTROL[] = {234, 238, 566, 409, 242, 248, 588, 592, 401, 560, 0};
static const int16_t LIST_MATH[] = {90,  440, 92,  96,  100, 104, 108, 112, 116, 120, 124, 457,
                                    132, 136, 140, 421, 128, 481, 146, 417, 144, 168, 485, 176,
                                    180, 413, 453, 184, 186, 188, 455, 172, 580, 156, 150, 578,
                                    570, 574, 442, 162, 190, 194, 200, 216, 477, 208, 204, 0};
static const int16_t LIST_VALUES[] = {36, 38, 42, 449, 451, 15, 16, 20, 24, 28, 32, 0};
static const int16_t LIST_VARIABLES[] = {46, 54, 48, 50, 52, 56, 428, 436, 430, 432, 434, 438, 58,
                                        74, 62, 66, 70, 78, 82, 86, 461, 465, 469, 473, 556, 558, 0};
static const int16_t *const FIXED_LISTS[INVENTORY_FIXED] = {
    nullptr,      LIST_TERRAIN, LIST_TEMPLATES, LIST_DECOR, LIST_GAME,   LIST_OBJECTS,
    LIST_SOUND,   LIST_PHYSICS, LIST_CONTROL,   LIST_MATH,  LIST_VALUES, LIST_VARIABLES};

// A type is offered once per block: it needs a model, must not be BLOCK_KIND_FREE, and must stand
// alone (group_id -1) or lead its group (group_id its own id), so the other cells of a multi-cell
// block never get a tile.
static int is_offered_shape(int id) {
    const BlockType &t = block_types[id];
    return t.model && t.kind != BLOCK_KIND_FREE && (t.group_id == -1 || t.group_id == id);
}

// The copy loop stops only at a list's 0, so each fixed list must fit within INVENTORY_LIST.
void inventory_init() {
    inventory_visible = 0;
    inventory_category = -1;
    inventory_scroll = scroll_alloc();
    scroll_set_value(inventory_scroll, 1, -0.0f);
    inventory_tween = tween_alloc();
    tween_set(inventory_tween, 0);
    memset(inventory_lists, 0, sizeof inventory_lists);
    for (int c = 0; c < INVENTORY_FIXED; c++) {
        inventory_categories[c] = InventoryCategory{};
        inventory_categories[c].name = FIXED_NAMES[c];
        inventory_categories[c].game = -1;
        inventory_categories[c].icon = FIXED_ICONS[c];
        if (FIXED_LISTS[c])
            for (int i = 0; FIXED_LISTS[c][i]; i++) inventory_lists[c][i] = FIXED_LISTS[c][i];
    }
    inventory_category_count = INVENTORY_FIXED;
}

void inventory_shutdown() {}

static void my_blocks_icon() {
    // An empty My Blocks list keeps the fixed icon 415.
    inventory_categories[0].icon = inventory_lists[0][0] ? inventory_lists[0][0] : 415;
}

// Categories are rebuilt, so any open category index would be stale and the root is shown again.
void inventory_refresh() {
    inventory_category = -1;
    int n = 0;
    // One entry is kept back for the 0 that ends the list: with INVENTORY_LIST 10 at most 9 own
    // types are listed.
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count && n < INVENTORY_LIST - 1; id++)
        if (is_offered_shape(id)) inventory_lists[0][n++] = (int16_t)id;
    inventory_lists[0][n] = 0;
    my_blocks_icon();
    inventory_category_count = INVENTORY_FIXED;
    for (int g = 0; g < game_count && inventory_category_count < INVENTORY_CATEGORIES; g++) {
        GameEntry &e = game_table[g];
        // Only created games are offered, and never the one open, whose types are already in the
        // registry.
        if (e.kind != GAME_KIND_CREATED || g == inventory_open_game) continue;
        InventoryCategory &c = inventory_categories[inventory_category_count++];
        c = InventoryCategory{};
        if (!e.title[0]) {
            // A game not yet listed with its header: its thumbnail's trailer names it.
            char title[THUMB_TEXT_MAX + 1], author[THUMB_TEXT_MAX + 1];
            const char *game = library_game_path(e.kind, e.id);
            if (game && thumb_read_trailer(util_format("%s.webp", game), title, author)) {
                snprintf(e.title, sizeof e.title, "%s", title);
                snprintf(e.author, sizeof e.author, "%s", author);
            }
        }
        // The name points into the game table entry, so it stays valid while that entry does.
        c.name = e.title[0] ? e.title : "Unknown";
        c.icon = 382;
        c.game = g;
    }
    inventory_layout();
}

static float top_limit();
// Compared with each new top limit so a resize can keep the panel's place.
static float laid_top_limit;  // the top limit of the last layout, 0 before the first

// At least 12 px on large screens or 8 px otherwise, larger where the font needs more for a
// legible letter.
float inventory_name_size() { return fmaxf(large_screen ? 12.0f : 8.0f, font_size_for_letter(LEGIBLE_LETTER)); }

void inventory_layout() {
    int L = large_screen;
    inventory_left = ui_layout.margin_left;
    inventory_icon_x = inventory_left + (L ? 35.2f : 22);
    inventory_back_right = inventory_left + (L ? 64 : 40);
    inventory_right = screen_width - ui_layout.margin_right;
    inventory_top = blockbar_height();
    inventory_thumb = L ? 42 : 36;
    // Distance at which a one-unit object spans inventory_thumb pixels: the screen height covers
    // 2·d·tan(fov/2) units at distance d, so solving thumb = screen_height / (2·d·tan) for d gives
    // this.
    inventory_thumb_distance = (screen_height / inventory_thumb) / (2 * tanf(camera.fov_y / 2));
    inventory_cell = L ? 112 : 90;
    // Rows step by a cell; a row's tiles stand a cell apart, or further where the widest name of
    // the list and a letter's room beside it take more, as long names of script blocks do.
    float width = inventory_right - inventory_left, size = inventory_name_size(), widest = 0;
    for (int i = 0; i < inventory_slot_count; i++) {
        char name[INVENTORY_NAME];
        block_display_name(block_types[inventory_slots[i].type].name, name, sizeof name);
        widest = fmaxf(widest, font_text_width(name, (int)strlen(name), size));
    }
    // Example: width 600, cell 90, widest name 130 at size 10 give pitch max(90, 140) = 140, under
    // 600, so 4 columns; a panel narrower than a cell still gets pitch 90 and one column.
    inventory_pitch = fminf(fmaxf(inventory_cell, widest + size), fmaxf(width, inventory_cell));
    inventory_columns = (int)floorf(width / inventory_pitch);
    if (inventory_columns < 1) inventory_columns = 1;
    for (int i = 0; i < inventory_category_count; i++) {
        InventoryCategory &c = inventory_categories[i];
        float q = (inventory_right - inventory_left) / 4;
        // Two columns, a quarter of the panel's width left and right of the screen centre, even
        // indices on the left.
        c.x = screen_width / 2 + (i % 2 ? q : -q);
        // Rows stand 1.5 cells apart, the first 1.5 cells below the top: index 3 sits in the right
        // column at top + 2 × 135 = top + 270 with cell 90.
        c.y = inventory_top + inventory_cell * 1.5f * (float)(i / 2 + 1);
    }
    float y = inventory_top + 0.1f * inventory_cell;
    // y grows before each row's first tile, so the first row sits at top + 1.1 cells.
    for (int i = 0; i < inventory_slot_count; i++) {
        int col = i % inventory_columns;
        if (col == 0) y += inventory_cell;
        // Rows are centred: 4 columns at pitch 140 put column 0 at centre − 210 and column 3 at
        // centre + 210.
        inventory_slots[i].x = screen_width / 2 - inventory_pitch * (inventory_columns - 1) / 2 + inventory_pitch * col;
        inventory_slots[i].y = y;
    }
    // A turned screen moves the panel's rest under the counter margin: the panel keeps its place
    // below its title's rest, as if opened at this size, and stays within the new range.
    float T = top_limit();
    if (inventory_visible && inventory_scroll >= 0 && laid_top_limit != 0 && T != laid_top_limit) {
        // Setting the value drops the fling, so its velocity is read first and given back.
        float velocity = scroll_get_velocity(inventory_scroll);
        scroll_set_value(inventory_scroll, 0, scroll_get_value(inventory_scroll) + laid_top_limit - T);
        scroll_add_velocity(inventory_scroll, velocity);
        inventory_set_scroll_bounds();
        // While the inventory's own states run, the rest value follows the new bounds at once.
        if (app_state >= APP_STATE_INVENTORY && app_state <= APP_STATE_INVENTORY_WAIT)
            scroll_set_value(inventory_scroll, 1, scroll_resting_value(inventory_scroll));
    } else {
        inventory_set_scroll_bounds();
    }
    laid_top_limit = T;
}

// The scroll value that puts the title bar's top at the top margin, since the title's top is the
// offset plus inventory_top.
static float top_limit() { return inventory_top - ui_layout.margin_top; }

void inventory_set_scroll_bounds() {
    if (inventory_scroll < 0) return;
    float H = large_screen ? 64 : 40, T = top_limit(), content;
    // Root content: three bar heights plus 1.5 cells per row of two categories, e.g. 5 categories
    // on a small screen give 120 + 405 = 525.
    if (inventory_category < 0) content = 3 * H + inventory_cell * 1.5f * ceilf(inventory_category_count / 2.0f);
    else content = fmaxf(3 * H + inventory_cell * ceilf((float)inventory_slot_count / inventory_columns), T);
    scroll_set_range(inventory_scroll, -content, -T, 0, 0);
}

void inventory_open() {
    inventory_set_scroll_bounds();
    // The panel starts at 0, where the title bar lies at inventory_top, and glides to its rest at
    // the top margin.
    scroll_set_value(inventory_scroll, 0, 0);
    scroll_snap_to(inventory_scroll, 0, -top_limit());
    inventory_visible = 1;
    // The panel shows the category name when one stays open from before.
    editor_panel_build(inventory_category < 0 ? "Inventory" : inventory_categories[inventory_category].name);
}

// A positive target carries the offset past 0, where inventory_update hides the panel once the
// inventory states are left.
void inventory_slide_out() { scroll_snap_to(inventory_scroll, 1, screen_height / 2); }

// From a category the way back is the root; from the root it closes the panel.
void inventory_back() {
    if (inventory_category >= 0) {
        inventory_open_category(-1);
        return;
    }
    editor_panel_build(nullptr);
    inventory_slide_out();
    app_state = APP_STATE_EDITOR_RETURN;
}

static void add_slot(int type, int game) {
    // Tiles past INVENTORY_SLOTS are dropped without notice.
    if (inventory_slot_count >= INVENTORY_SLOTS) return;
    InventorySlot &s = inventory_slots[inventory_slot_count++];
    s = InventorySlot{};
    s.type = (int16_t)type;
    s.game = game;
}

// Linear search; -1 when the new id has no equal old type.
static int merged_twin(int id) {
    for (int i = 0; i < merge_count; i++)
        if (merge_pairs[i][0] == id) return merge_pairs[i][1];
    return -1;
}

// Loads another created game's types after the open game's, refusing protected games; on any
// failure the registry is left as it was.
static void open_game_category(InventoryCategory &c) {
    c.icon = 415;
    // Collecting first makes block_type_count the true end of the registry, so every id from F on
    // belongs to the loaded game.
    block_collect_garbage(1, nullptr);
    int F = block_type_count;
    // The load replaces the open game's title, author and description, which are restored after
    // the loaded title is taken.
    char title[17], author[17], description[141];
    memcpy(title, game_title, sizeof title);
    memcpy(author, game_author, sizeof author);
    memcpy(description, game_description, sizeof description);
    GameEntry &e = game_table[c.game];
    int failed = gamefile_load_into_types(library_game_path(e.kind, e.id)) != 0;
    if (!failed) {
        memcpy(e.title, game_title, sizeof e.title);
        e.title[sizeof e.title - 1] = 0;
        c.name = e.title;
    }
    memcpy(game_title, title, sizeof title);
    memcpy(game_author, author, sizeof author);
    memcpy(game_description, description, sizeof description);
    int locked = 0;
    // A loaded level held as EDIT_LOCKED makes the whole game refused.
    for (int id = F; id < block_type_count && !failed; id++)
        if (block_types[id].kind == BLOCK_KIND_LEVEL && block_types[id].edit_state == EDIT_LOCKED) locked = 1;
    if (failed || locked) {
        // Every loaded type is freed, highest first, leaving the registry at F types.
        for (int id = block_type_count - 1; id >= F; id--) block_free_type(id);
        if (locked) {
            c.icon = 416;
            // Sends the panel back to the root, which inventory_open_category notices from the
            // changed index.
            inventory_open_category(-1);
        }
        return;
    }
    // Each offered new shape is tried against each offered old own shape; inventory_blocks_equal
    // records the match and its group's cells in merge_pairs, and the first match ends the search.
    merge_count = 0;
    for (int id = F; id < block_type_count; id++) {
        if (!is_offered_shape(id)) continue;
        for (int old = FIRST_OWN_BLOCK_ID; old < F; old++)
            if (is_offered_shape(old) && inventory_blocks_equal(old, id, F)) break;
    }
    int first_icon = 1;
    // Walking from the top down: model-less types are freed, duplicates give their grid places to
    // the old twin and are freed, the rest get meshes and tiles.
    for (int id = block_type_count - 1; id >= F; id--) {
        BlockType &t = block_types[id];
        if (!t.model) {
            block_free_type(id);
            continue;
        }
        int twin = merged_twin(id);
        if (twin != -1) {
            // Every loaded grid cell naming the duplicate is pointed at its twin before the
            // duplicate goes.
            for (int g = F; g < block_type_count; g++) {
                BlockType &h = block_types[g];
                if (!h.grid) continue;
                int n = h.grid_size[0] * h.grid_size[1] * h.grid_size[2];
                for (int k = 0; k < n; k++)
                    if (h.grid[k] == id) h.grid[k] = (uint16_t)twin;
            }
            if (is_offered_shape(twin)) add_slot(twin, c.game);
            block_free_type(id);
        } else {
            blockmesh_build_type(id, 1);
            // Loaded types marked EDIT_OWN become EDIT_STOCK.
            if (t.edit_state == EDIT_OWN) t.edit_state = EDIT_STOCK;
            if (is_offered_shape(id)) add_slot(id, c.game);
        }
        // The category's icon becomes the first tile added, its highest offered id.
        if (first_icon && inventory_slot_count) {
            c.icon = inventory_slots[0].type;
            first_icon = 0;
        }
    }
}

void inventory_open_category(int category) {
    // Indices past the list are ignored; any negative index means the root.
    if (category >= inventory_category_count) return;
    inventory_category = category;
    inventory_slot_count = 0;
    if (category < 0) {
        editor_panel_build("Inventory");
        inventory_layout();
        // Returns to where the root was scrolled when a category opened.
        scroll_snap_to(inventory_scroll, 0, inventory_root_scroll);
        tween_start(inventory_tween, 0, 10, 1, 0);
        return;
    }
    InventoryCategory &c = inventory_categories[category];
    editor_panel_build(c.name);
    // Saved before the category's tiles and layout change the scroll bounds.
    inventory_root_scroll = scroll_get_value(inventory_scroll);
    if (category < INVENTORY_FIXED) {
        for (int i = 0; i < INVENTORY_LIST && inventory_lists[category][i]; i++)
            add_slot(inventory_lists[category][i], -1);
    } else {
        open_game_category(c);
        if (inventory_category != category) return;  // refused: back at the root
    }
    inventory_layout();
    // A category opens at its top, its title bar and way back in view, wherever the root was.
    scroll_set_value(inventory_scroll, 1, -top_limit());
    tween_start(inventory_tween, 0, 10, 0, 1);
}

void inventory_update() {
    if (!inventory_visible) return;
    // Gliding where the wheel sent it, the list waits under a click until it lifts.
    if (!(touch_down && app_state == APP_STATE_INVENTORY_TOUCH && scroll_wheel_gliding(inventory_scroll))) {
        // The scroll takes two steps per call.
        scroll_update(inventory_scroll);
        scroll_update(inventory_scroll);
    }
    inventory_offset = scroll_get_value(inventory_scroll);
    title_top = inventory_offset + inventory_top;
    title_bottom = title_top + (large_screen ? 64 : 40);
    title_y = (title_top + title_bottom) / 2 - 0.75f * ui_layout.spacing_small;
    // A touch above the title bar's bottom counts as touching the bar.
    title_touched = touch_down && touch_y < title_bottom;
    // Hidden once the inventory states have ended and the offset is back at 0 or above, after
    // sliding out.
    if ((app_state < APP_STATE_INVENTORY || app_state > APP_STATE_INVENTORY_WAIT) && inventory_offset >= -0.001f)
        inventory_visible = 0;
}

// Hidden, the panel reports the screen's bottom.
float inventory_drawn_top() { return inventory_visible ? title_top : screen_height; }

int inventory_is_touching_bar() { return inventory_category < 0 && title_touched; }

// A slot takes a touch within half a pitch across and half a cell up or down of its scrolled
// centre, e.g. within 70 px either side at pitch 140; the nearest centre wins.
int inventory_slot_at_touch() {
    int best = -1;
    float best_d = 0, half = inventory_cell / 2;
    for (int i = 0; i < inventory_slot_count; i++) {
        float dx = touch_x - inventory_slots[i].x, dy = touch_y - (inventory_slots[i].y + inventory_offset);
        if (fabsf(dx) > inventory_pitch / 2 || fabsf(dy) > half) continue;
        float d = dx * dx + dy * dy;
        if (best == -1 || d < best_d) best = i, best_d = d;
    }
    return best;
}

// Always returns 1, so the tap counts as handled even when it hits nothing.
int inventory_tap() {
    if (touch_y >= inventory_top) return 1;
    // In a category, a tap on the title bar goes back to the root.
    if (inventory_category >= 0 && touch_y < title_bottom) {
        inventory_open_category(-1);
        audio_play(SOUND_UI_BUTTON, 1, 1);
        return 1;
    }
    if (inventory_category < 0) {
        int best = -1;
        float best_d = 0;
        // At the root the nearest category wins with no distance limit, so any tap opens one.
        for (int i = 0; i < inventory_category_count; i++) {
            float dx = touch_x - inventory_categories[i].x, dy = touch_y - (inventory_categories[i].y + inventory_offset);
            float d = dx * dx + dy * dy;
            if (best == -1 || d < best_d) best = i, best_d = d;
        }
        if (best != -1) {
            inventory_open_category(best);
            audio_play(SOUND_UI_BUTTON, 1, 1);
        }
        return 1;
    }
    int s = inventory_slot_at_touch();
    if (s < 0) return 1;
    int type = inventory_slots[s].type;
    // Another game's tile brings in its types: with 1000 types, a block of 4 cells and 2 types
    // collectable, 1002 must stay within BLOCK_TYPE_LIMIT − 1.
    if (inventory_category >= INVENTORY_FIXED) {
        int n = 0;
        block_collect_garbage(1, &n);
        if (block_type_count + block_group_cell_count(type) - n > BLOCK_TYPE_LIMIT - 1) {
            msgbox_show(6, "Too many blocks!");
            return 1;
        }
    }
    blockbar_insert_at(type, inventory_slots[s].x, inventory_slots[s].y + inventory_offset);
    audio_play(SOUND_BLOCK_SELECT, 1, 1);
    return 1;
}

int inventory_drag() {
    // A finger on the flung list catches it; a click on one the wheel glides picks what it shows.
    if (fabsf(touch_y - press_y) > TOUCH_DRAG_DISTANCE ||
        (fabsf(scroll_get_velocity(inventory_scroll)) > 0.5f && !scroll_wheel_gliding(inventory_scroll))) {
        // Returns 1 once the scroll has taken the touch as a drag.
        scroll_begin_drag(inventory_scroll, touch_y);
        return 1;
    }
    return 0;
}

// While the finger is down the list follows it and 0 is returned; at the lift a cancelled touch
// just lets go, otherwise the release may fling, and 1 is returned.
int inventory_release() {
    if (touch_down && !touch_cancelled) {
        scroll_drag(inventory_scroll, touch_y);
        return 0;
    }
    if (touch_cancelled) scroll_let_go(inventory_scroll);
    else scroll_release(inventory_scroll, 0);
    return 1;
}

void inventory_add_my_block(int type) {
    int n = 0;
    while (n < INVENTORY_LIST - 1 && inventory_lists[0][n]) n++;
    if (n >= INVENTORY_LIST - 1) return;
    inventory_lists[0][n] = (int16_t)type;
    inventory_lists[0][n + 1] = 0;
    // Rebuilds the open My Blocks tiles so the new type shows at once.
    if (inventory_category == 0) inventory_open_category(0);
    // The type becomes the icon only while the fixed default shows.
    if (inventory_categories[0].icon == 415) inventory_categories[0].icon = (int16_t)type;
}

void inventory_remove_type(int type) {
    int16_t *l = inventory_lists[0];
    for (int i = 0; i < INVENTORY_LIST && l[i]; i++)
        if (l[i] == type) {
            // Entries after the match move down one place and the last place is cleared, so the
            // list keeps its ending 0.
            memmove(&l[i], &l[i + 1], sizeof(int16_t) * (size_t)(INVENTORY_LIST - 1 - i));
            l[INVENTORY_LIST - 1] = 0;
            break;
        }
    if (inventory_category >= 0)
        for (int i = 0; i < inventory_slot_count; i++)
            if (inventory_slots[i].type == type) {
                // An open category showing the type goes back to the root, as its tiles would name
                // a gone type.
                inventory_open_category(-1);
                break;
            }
    for (int c = 0; c < inventory_category_count; c++)
        if (inventory_categories[c].icon == type) {
            if (c == 0) my_blocks_icon();
            else inventory_categories[c].icon = 382;
        }
}

// Exchanges two type ids wherever the inventory keeps one: with a 5 and b 9, each 5 becomes 9,
// each 9 becomes 5, others stay.
void inventory_swap_ids(int a, int b) {
    auto swap = [a, b](int16_t &v) {
        if (v == a) v = (int16_t)b;
        else if (v == b) v = (int16_t)a;
    };
    for (int i = 0; i < inventory_slot_count; i++) swap(inventory_slots[i].type);
    for (int i = 0; i < INVENTORY_LIST && inventory_lists[0][i]; i++) swap(inventory_lists[0][i]);
    for (int c = 0; c < inventory_category_count; c++) swap(inventory_categories[c].icon);
    for (int i = 0; i < merge_count; i++) swap(merge_pairs[i][0]), swap(merge_pairs[i][1]);
}

// Pairs under comparison: a grid that (through a hostile file) holds its own type ends the
// recursion as unequal instead of overflowing the stack.
static int16_t comparing[EQUAL_DEPTH][2];
static int comparing_depth;

static int equal_types(int old_id, int new_id, int first_new);

// Implied wires are skipped on both sides, the explicit ones paired in order; the wire lists match
// only if both run out together, each pair's four 6-byte fields equal.
static int same_wires(const BlockType &a, int ia, const BlockType &b, int ib) {
    int i = 0, j = 0;
    for (;;) {
        while (i < a.wire_count && block_wire_is_implied(ia, i)) i++;
        while (j < b.wire_count && block_wire_is_implied(ib, j)) j++;
        if (i >= a.wire_count || j >= b.wire_count) return i >= a.wire_count && j >= b.wire_count;
        if (memcmp(a.wire_cells_a[i], b.wire_cells_a[j], 6) || memcmp(a.wire_cells_b[i], b.wire_cells_b[j], 6) ||
            memcmp(a.wire_terminals_a[i], b.wire_terminals_a[j], 6) ||
            memcmp(a.wire_terminals_b[i], b.wire_terminals_b[j], 6))
            return 0;
        i++, j++;
    }
}

// A pair already recorded counts equal; a pair still under comparison further up counts unequal,
// as does a comparison past EQUAL_DEPTH.
static int equal_single(int old_id, int new_id, int first_new) {
    for (int i = 0; i < merge_count; i++)
        if (merge_pairs[i][0] == new_id && merge_pairs[i][1] == old_id) return 1;
    for (int i = 0; i < comparing_depth; i++)
        if (comparing[i][0] == old_id && comparing[i][1] == new_id) return 0;
    if (comparing_depth >= EQUAL_DEPTH) return 0;
    const BlockType &a = block_types[old_id], &b = block_types[new_id];
    if (a.kind != b.kind || a.collider != b.collider || a.name_length != b.name_length ||
        strncmp(a.name, b.name, sizeof a.name))
        return 0;
    if (!a.model != !b.model || (a.model && memcmp(a.model, b.model, sizeof(VoxelModel)))) return 0;
    if (memcmp(a.grid_size, b.grid_size, sizeof a.grid_size) || !a.grid != !b.grid) return 0;
    if ((a.group_id == -1) != (b.group_id == -1) || memcmp(a.cell_offset, b.cell_offset, sizeof a.cell_offset))
        return 0;
    if (a.setting_count != b.setting_count) return 0;
    for (int i = 0; i < a.setting_count; i++)
        if (!block_settings_equal(&a.settings[i], &b.settings[i])) return 0;
    if (!same_wires(a, old_id, b, new_id)) return 0;
    // Pushed before the grid's cells recurse and popped after, so the stack holds only the current
    // path.
    comparing[comparing_depth][0] = (int16_t)old_id;
    comparing[comparing_depth][1] = (int16_t)new_id;
    comparing_depth++;
    int equal = 1;
    if (a.grid) {
        int n = a.grid_size[0] * a.grid_size[1] * a.grid_size[2];
        for (int k = 0; k < n && equal; k++) {
            int x = a.grid[k], y = b.grid[k];
            // Identical ids match; otherwise the old cell must be an own type and the new one
            // loaded, and the two types must be equal in turn.
            if (x == y) continue;
            if (x >= block_type_count || y >= block_type_count || x < FIRST_OWN_BLOCK_ID || y < first_new) equal = 0;
            else equal = equal_types(x, y, first_new);
        }
    }
    comparing_depth--;
    return equal;
}

// The first pair for a new id wins; pairs past MERGE_PAIRS are dropped.
static void record(int old_id, int new_id) {
    for (int i = 0; i < merge_count; i++)
        if (merge_pairs[i][0] == new_id) return;
    if (merge_count < MERGE_PAIRS) {
        merge_pairs[merge_count][0] = (int16_t)new_id;
        merge_pairs[merge_count][1] = (int16_t)old_id;
        merge_count++;
    }
}

static int equal_types(int old_id, int new_id, int first_new) {
    if (!equal_single(old_id, new_id, first_new)) return 0;
    const BlockType &a = block_types[old_id];
    // A single type or a group's non-leading cell matches on its own fields.
    if (a.group_id != old_id) {
        record(old_id, new_id);
        return 1;
    }
    // A leader: every other cell of the old block needs an equal cell of the new one.
    int start = merge_count;
    record(old_id, new_id);
    for (int o = FIRST_OWN_BLOCK_ID; o < first_new; o++) {
        if (o == old_id || block_types[o].group_id != old_id) continue;
        int found = 0;
        for (int n = first_new; n < block_type_count && !found; n++)
            if (n != new_id && block_types[n].group_id == new_id &&
                !memcmp(block_types[n].cell_offset, block_types[o].cell_offset, sizeof block_types[o].cell_offset))
                found = equal_single(o, n, first_new);
        if (!found) {
            merge_count = start;
            return 0;
        }
        for (int n = first_new; n < block_type_count; n++)
            if (block_types[n].group_id == new_id &&
                !memcmp(block_types[n].cell_offset, block_types[o].cell_offset, sizeof block_types[o].cell_offset))
                record(o, n);
    }
    return 1;
}

// The lower id is taken as the old type; equal ids or any id outside the registry give 0.
int inventory_blocks_equal(int a, int b, int first_new) {
    if (a < 0 || b < 0 || a >= block_type_count || b >= block_type_count || a == b) return 0;
    int old_id = a < b ? a : b, new_id = a < b ? b : a;
    comparing_depth = 0;
    return equal_types(old_id, new_id, first_new);
}

// From half a cell above 0 down to half a cell past inventory_top.
static bool shown(float scrolled_y) {
    return scrolled_y >= -inventory_cell / 2 && scrolled_y <= inventory_top + inventory_cell / 2;
}

// The tiles' or slots' 3D thumbnails, seen through the default orthographic view whatever the
// level view's camera is doing.
static void draw_thumbnails() {
    // The pending distance change is kept, as the reset and pop of the camera would change it.
    float pending = camera.distance_change;
    if (!camera_push()) return;
    camera_reset();
    render_update_matrices((int)screen_width, (int)screen_height);
    // Thumbnail size in orthographic units: the view's width in units (its height scaled by aspect
    // in landscape) times the thumbnail's share of the screen width.
    float extra = 2 * camera.ortho_half / (landscape ? screen_aspect : 1) * inventory_thumb / screen_width;
    render_set_mag_filter(0);
    auto icon = [&](int type, float x, float y, float anchor[3]) {
        float sy = y + inventory_offset;
        if (!shown(sy) || type <= 0 || type >= block_type_count) return;
        levelview_screen_anchor(x, sy, inventory_thumb_distance, anchor);
        render_block_icon(type, anchor, extra);
    };
    if (inventory_category < 0)
        for (int i = 0; i < inventory_category_count; i++) {
            InventoryCategory &c = inventory_categories[i];
            icon(c.icon, c.x, c.y, c.anchor);
        }
    else
        for (int i = 0; i < inventory_slot_count; i++) {
            InventorySlot &s = inventory_slots[i];
            icon(s.type, s.x, s.y, s.anchor);
        }
    render_flush_block_icons(view_projection);
    render_flush_colour(view_projection);
    render_set_mag_filter(1);
    camera_pop();
    camera.distance_change = pending;
    render_update_matrices((int)screen_width, (int)screen_height);
}

void inventory_draw() {
    if (!inventory_visible) return;
    int L = large_screen;
    // Clearing depth lets the panel draw over the level; its parts then stand at depth −100, −99
    // and −98.
    glClear(GL_DEPTH_BUFFER_BIT);
    static const float BODY[3] = {0.16f, 0.18f, 0.22f}, WHITE[3] = {1, 1, 1};
    render_rect(BODY, inventory_left + 3, title_bottom - 3, inventory_right - 3,
                inventory_top + 3 * ui_layout.spacing_small, -100, 1);
    render_panel(27, 1, 0, title_touched, inventory_left, title_top, inventory_back_right, title_bottom, -99, 1);
    render_panel(27, 4, 0, 0, inventory_back_right, title_top, inventory_right, title_bottom, -99, 1);
    // The list scrolled on takes the title bar up past the screen's top: its title and icon go
    // before the edge would cut them, as the names do.
    const char *title = inventory_category < 0 ? "Inventory" : inventory_categories[inventory_category].name;
    float title_size = L ? 20.0f : 14.0f, half = L ? 15.0f : 12.0f;
    float pos[3] = {screen_width / 2, title_y, -98};
    if (title_y - title_size / 2 >= 0) font_draw_text(title, (int)strlen(title), 0, 1, 1, 0, pos, WHITE, title_size, 1);
    float turn = tween_value(inventory_tween);
    if (title_y - half >= 0)
        render_icon_rotated(616, WHITE, inventory_icon_x - 0.1f * turn * half, title_y, -98, half, half,
                            turn * (float)M_PI / 2, 1);
    render_flush_colour(screen_matrix);
    glEnable(GL_BLEND);
    // Textured quads are drawn with depth writes off so they blend without hiding each other.
    glDepthMask(GL_FALSE);
    render_flush_textured(screen_matrix);
    glDepthMask(GL_TRUE);
    draw_thumbnails();
    // Names under the thumbnails, in letters a player reads.
    float size = inventory_name_size();
    // A name is drawn only where it stands whole between the title bar (or, once that has gone
    // up past it, the screen's top) and the block bar with the pictures standing up from it: one
    // sliding under either would show cut.
    float above = fmaxf(title_bottom, 0), below = blockbar_pictures_top();
    auto label = [&](const char *name, float x, float y) {
        float sy = y + inventory_offset;
        if (!shown(sy) || !name) return;
        float p[3] = {x, sy + inventory_thumb, -98};
        if (p[1] - size < above || p[1] + size > below) return;
        // A block taken from the list glides over the other names to its slot in the bar: one it
        // passes over goes for those frames rather than show grey on the block's faces.
        float half = font_text_width(name, (int)strlen(name), size) / 2;
        if (blockbar_pictures_over(x - half, p[1] - size, x + half, p[1] + size)) return;
        font_draw_text(name, (int)strlen(name), 0, 1, 1, 0, p, palette_colours[4], size, 1);
    };
    if (inventory_category < 0)
        for (int i = 0; i < inventory_category_count; i++)
            label(inventory_categories[i].name, inventory_categories[i].x, inventory_categories[i].y);
    else
        for (int i = 0; i < inventory_slot_count; i++) {
            char name[INVENTORY_NAME];
            block_display_name(block_types[inventory_slots[i].type].name, name, sizeof name);
            label(name, inventory_slots[i].x, inventory_slots[i].y);
        }
    render_flush_textured(screen_matrix);
}
