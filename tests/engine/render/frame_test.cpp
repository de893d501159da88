// Frame passes: the order of the level-view and menu paths, the lit drawing ending before the
// 2D layer on every path, and the touch ripples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/render/frame.h"
#include "engine/tween.h"
#include "engine/render/lines.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "world/editor/blockbar.h"
#include "world/editor/inventory.h"
#include "world/editor/panel.h"
#include "scene_fixture.h"

namespace {

int lit_attributes_enabled() {
    const RenderProgram *p = &render_programs[PROGRAM_LIT];
    int enabled = 0;
    for (GLint loc : {p->pos, p->normal, p->uv}) {
        GLint on = 0;
        glGetVertexAttribiv((GLuint)loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        enabled += on != 0;
    }
    return enabled;
}

class FrameTest : public ::testing::Test {
protected:
    gl_fixture::Target *target = nullptr;
    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        scene_set_screen(320, 240);
        target = new gl_fixture::Target(320, 240);
        target->clear(0, 0, 0, 1);
        camera_reset();
        render_update_matrices(320, 240);
        app_state = 0;
        playing = 0;
        play_only = 0;
        show_touches = 0;
    }
    void TearDown() override {
        delete target;
        app_state = 0;
        playing = 0;
        play_only = 0;
        show_touches = 0;
    }
};

TEST_F(FrameTest, LevelViewDrawsTheEditingLayerThenThe2DLayerInOrder) {
    // The menu's scene would take its camera's size and fade centre.
    menu_camera.ortho_half = 123;
    menu_camera.target[0] = 77;
    float half = camera.ortho_half, fade = camera.fade_centre[0];
    render_frame();
    EXPECT_FLOAT_EQ(camera.ortho_half, half) << "the menu's scene was drawn in the level view";
    EXPECT_FLOAT_EQ(camera.fade_centre[0], fade);
    EXPECT_EQ(lit_attributes_enabled(), 0);
}

// Buttons of groups 0 and 1 lie under the black overlay, dialog buttons (group 2) above it.
TEST_F(FrameTest, TheOverlayCoversTheScreenButtonsButNotTheDialogs) {
    button_init();
    tween_reset_all();
    overlay_init();
    const int ids[2] = {5, BUTTON_OK};
    const float x[2] = {80, 240};
    for (int k = 0; k < 2; k++) {
        Button &b = buttons[ids[k]];
        b.rect[0] = x[k] - 40, b.rect[1] = 80, b.rect[2] = x[k] + 40, b.rect[3] = 160;
        b.state = 3;
        b.shape = 0;
        b.colour = 27;
        b.depth = -90;
        button_reset_anim(ids[k]);
    }
    button_animate();
    overlay_darken(0);
    render_frame();
    auto pixels = target->read();
    auto brightness = [&](int px, int py) {
        const uint8_t *p = &pixels[(size_t)(py * 320 + px) * 4];
        return p[0] + p[1] + p[2];
    };
    EXPECT_LT(brightness(80, 120), 30) << "a screen button shows through the overlay";
    EXPECT_GT(brightness(240, 120), 150) << "the dialog button is hidden by the overlay";
    overlay_clear(0);
    button_hide_all();
}

// The editor's panel, block bar and inventory are laid out on the screen; while playing they are
// not seen: the frame equals one with them laid out far below the screen, and from the editor
// the same layout shows them.
TEST_F(FrameTest, PlayingLeavesOutTheEditorsDrawing) {
    auto lay_out_editor = [](float height) {
        float real = screen_height;
        screen_height = height;
        editor_panel_build(nullptr);
        blockbar_layout();
        inventory_layout();
        inventory_visible = 1;
        screen_height = real;
    };
    button_init();
    tween_reset_all();
    overlay_init();
    blockbar_init();
    inventory_init();
    std::vector<uint8_t> frame[2][2];  // [on screen][playing]
    for (int on_screen = 0; on_screen < 2; on_screen++) {
        lay_out_editor(on_screen ? 240.0f : 10000.0f);
        for (int play = 0; play < 2; play++) {
            playing = (uint8_t)play;
            hud_alpha = 1;  // the corner icons at rest
            target->clear(0, 0, 0, 1);
            render_frame();
            frame[on_screen][play] = target->read();
        }
    }
    EXPECT_TRUE(frame[1][1] == frame[0][1]) << "the editor's drawing shows in play";
    // The bottom band where the panel and the bar lie: the editor draws over most of it.
    int differing = 0, band = 0;
    for (int y = (int)blockbar_height(); y < 240; y++)
        for (int x = 0; x < 320; x++, band++) {
            size_t i = ((size_t)y * 320 + x) * 4;
            differing += memcmp(&frame[1][0][i], &frame[1][1][i], 3) != 0;
        }
    EXPECT_GT(band, 320 * 40);
    EXPECT_GT(differing, band / 2) << "the editor's panel and bar were not drawn at all";

    // Played from the menu, likewise.
    play_only = 1;
    playing = 1;
    std::vector<uint8_t> from_menu[2];
    for (int on_screen = 1; on_screen >= 0; on_screen--) {
        lay_out_editor(on_screen ? 240.0f : 10000.0f);
        hud_alpha = 1;
        target->clear(0, 0, 0, 1);
        render_frame();
        from_menu[on_screen] = target->read();
    }
    EXPECT_TRUE(from_menu[1] == from_menu[0]) << "the editor's drawing shows in play from the menu";
    inventory_visible = 0;
    inventory_shutdown();
    blockbar_shutdown();
    editor_panel_reset();
}

// Lines added every tick (script rays) are drawn or dropped each frame, never kept.
TEST_F(FrameTest, TheLineBatchIsEmptyAfterEveryFrame) {
    for (int only = 0; only < 2; only++) {
        play_only = (uint8_t)only;
        playing = 1;
        for (int frame = 0; frame < 3; frame++) {
            lines_add(0, 0, 0, 1, 1, 1, 1, 0, 0);
            render_frame();
            EXPECT_EQ(line_batch.count, 0) << "play_only " << only;
        }
    }
    app_state = APP_STATE_MENU;
    lines_add(0, 0, 0, 1, 1, 1, 1, 0, 0);
    render_frame();
    EXPECT_EQ(line_batch.count, 0);
}

TEST_F(FrameTest, EveryLevelViewPathEndsTheLitDrawing) {
    for (int only = 0; only < 2; only++) {
        play_only = (uint8_t)only;
        playing = (uint8_t)only;
        // Without the 2D layer nothing else touches the attributes after the 3D layer.
        render_draw_game(0);
        EXPECT_EQ(lit_attributes_enabled(), 0) << "play_only " << only;
    }
}

TEST_F(FrameTest, MenuPathDrawsTheSceneThenTheMenu) {
    app_state = APP_STATE_MENU;
    current_tab = MENU_TAB_QUEST;  // with the world map's layers
    menu_camera.distance = 80;
    menu_camera.ortho_half = 5;
    render_update_menu_matrices();
    hud_alpha = 0.5f;  // the HUD fades its corner icons whenever it is drawn
    render_frame();
    EXPECT_FLOAT_EQ(hud_alpha, 0.5f) << "the HUD was drawn over the menu";
    EXPECT_FLOAT_EQ(camera.ortho_half, 5);  // the lit program reads the menu camera's
    EXPECT_EQ(lit_attributes_enabled(), 0);
    current_tab = 0;
}

TEST_F(FrameTest, TouchRipplesGrowAndFadeAfterRelease) {
    show_touches = 1;
    touch_slots[0] = {100, 80, 2, 2};
    render_frame();
    EXPECT_FLOAT_EQ(touch_ripples[0].x, 100);
    EXPECT_FLOAT_EQ(touch_ripples[0].radius, 34);  // drawn at 32, then grown
    EXPECT_FLOAT_EQ(touch_ripples[0].alpha, 0.48f);
    // The disc is drawn white over the cleared frame.
    auto pixels = target->read();
    EXPECT_GT(pixels[(80 * 320 + 100) * 4], 60);
    touch_slots[0] = {100, 80, 3, 3};
    for (int i = 0; i < 30; i++) render_frame();
    EXPECT_LE(touch_ripples[0].alpha, 0);
    float r = touch_ripples[0].radius;
    // Switched off: nothing changes.
    show_touches = 0;
    touch_slots[0] = {10, 10, 1, 1};
    render_frame();
    EXPECT_FLOAT_EQ(touch_ripples[0].radius, r);
    touch_slots[0] = {0, 0, 0, 0};
}

}  // namespace
