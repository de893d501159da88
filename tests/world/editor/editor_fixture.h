// The editor on the real registry with a fake catalogue and no GL uploads: one own level with a
// grid of the given size, opened for editing.
#pragma once
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/scroll.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/tween.h"
#include "menus/session.h"
#include "world/block.h"
#include "world/editor/blockbar.h"
#include "world/editor/editor.h"
#include "world/editor/panel.h"
#include "world/multicell.h"
#include "world/object.h"
#include "world/world_fixture.h"

// The registry with the catalogue and the editor's modules, no game open.
inline void editor_fixture_start() {
    blockmesh_gl_enabled = 0;
    playing = 0;
    play_only = 0;
    msgbox_type = 0;
    world_fake_catalog();
    object_table_init();
    tween_reset_all();
    scroll_reset_all();
    editor_init();
    editor_zoom.zoom_tween = tween_alloc();
    keyboard_init();
    block_clear_clipboard();
    strcpy(game_title, "Test");
}

inline int editor_fixture_open(int sx, int sy, int sz) {
    editor_fixture_start();
    int level = world_add_grid_type(sx, sy, sz);
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    app_state = APP_STATE_EDITOR_IDLE;
    camera_reset();
    editor_relink();
    blockbar_init();
    blockbar_layout();
    blockbar_update_scroll();
    return level;
}

inline void editor_fixture_close() {
    if (keyboard_is_open()) keyboard_close();
    editor_shutdown();
    editor_drop_selection();
    editor_zoom_reset();
    object_table_free();
    world_clear_registry();
    blockmesh_gl_enabled = 1;
}

// An own single-cell block with every voxel set in colour c.
inline int editor_fixture_block(uint8_t c = 3) {
    int id = block_alloc_type();
    block_types[id].model = (VoxelModel *)malloc(sizeof(VoxelModel));
    memset(block_types[id].model, c, sizeof(VoxelModel));
    blockmesh_build_type(id, 0);
    return id;
}

// A small screen with no margins, the panel built and the bar laid out on it.
inline void editor_fixture_small_screen() {
    screen_width = 480, screen_height = 320, large_screen = 0;
    ui_layout = UiLayout{};
    scroll_reset_all();
    editor_panel_build(nullptr);
    blockbar_init();
    blockbar_layout();
}
