// Where the editor stands at a window size, and the way to it from the Build tab, for journeys
// that build.
#pragma once
#include <algorithm>
#include <string>

#include "engine/button.h"
#include "journeys/journey.h"
#include "world/gamefile.h"
#include "world/world_fixture.h"

namespace journey {

// Where the editor's panel, bar and inventory stand at a window size: the screen margins of the
// button layout (landscape keeps a square-ish middle), the panel at the bottom, the block bar on it.
struct EditorPlaces {
    bool large;
    float panel_left, panel_right, panel_middle, item;  // item: the width of an icon item
    float bar_top, bar_middle, slot_y, slot_width, slots_right, end_centre;
    float margin_top, cell;  // the inventory's top margin and tile row step

    EditorPlaces(int w, int h) {
        large = std::min(w, h) >= 600;
        float side = w > h ? (w - h) / 2.0f : (large ? 40 : 10), bottom = large ? 40 : 10;
        panel_left = side, panel_right = w - side;
        float panel_bottom = h - bottom, panel_top = panel_bottom - (large ? 50 : 40);
        panel_middle = (panel_top + panel_bottom) / 2;
        item = large ? 75 : 60;
        float bar_bottom = panel_top + 4;
        bar_top = bar_bottom - (large ? 60 : 50);
        bar_middle = (bar_top + bar_bottom) / 2;
        slot_y = bar_middle - (large ? 14 : 8);
        slots_right = panel_right - (large ? 75 : 50);
        int visible = std::max(1, (int)((slots_right - panel_left) / (large ? 75 : 50)));
        slot_width = (slots_right - panel_left) / visible;
        end_centre = (slots_right + panel_right) / 2;
        margin_top = large ? 40 : 10;
        cell = large ? 112 : 90;
    }
    // The centre of the bar's slot k, counted from the right, where a block taken from the
    // inventory comes in as slot 0.
    float slot_x(int k) const { return slots_right - (k + 0.5f) * slot_width; }
};

// A new game at `path`: one empty level.
inline void make_new_game(const std::string &path) {
    world_fake_catalog();
    int level = world_add_grid_type(0, 0, 0);
    block_types[level].colour = 22;
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    world_clear_registry();
}

// The number of cells of the game's levels that hold `type` (any block for -1), -1 when the file
// does not read.
inline int cells_holding(const std::string &path, int type) {
    uint8_t error = 0;
    GameFile *f = gamefile_read(path.c_str(), &error);
    if (!f) return -1;
    int n = 0;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry &e = f->entries[i];
        if (!e.has_kind || e.kind != BLOCK_KIND_LEVEL || !e.grid) continue;
        for (int c = 0; c < e.grid_size[0] * e.grid_size[1] * e.grid_size[2]; c++)
            n += type < 0 ? e.grid[c] != 0 : e.grid[c] == type;
    }
    gamefile_free(f);
    return n;
}

// From the first start, offline, to a new game's first level open in the editor.
inline void open_new_level_in_editor(Journey &j) {
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 80);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);  // the word about the connection
    j.tap_button(MB_NEW_GAME, 120);  // on the tab's first screen
    j.tap_box(page_box(PAGE_PROJECTS, 0), 120);  // the new game, first on the Projects page
    j.tap_button(DB_NEW_LEVEL, 150);
    j.tap_button(DB_EDIT, 120);
}

}  // namespace journey
