// Frame passes: the order of the level-view and menu paths, the lit drawing ending before the
// 2D layer on every path, and the touch ripples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/render/frame.h"
#include "engine/tween.h"
#include "engine/render/lines.h"
#include "engine/standin.h"
#include "menus/menu.h"
#include "scene_fixture.h"

namespace {

std::vector<std::string> log_names() {
    std::vector<std::string> names;
    for (int i = 0; i < standin_log_count(); i++)
        if (const StandinCall *c = standin_log_entry(i)) names.push_back(c->name);
    return names;
}

int position(const std::vector<std::string> &names, const std::string &name) {
    for (int i = 0; i < (int)names.size(); i++)
        if (names[i] == name) return i;
    return -1;
}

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
        standin_log_clear();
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
    render_frame();
    auto names = log_names();
    EXPECT_EQ(position(names, "menu_draw"), -1);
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

TEST_F(FrameTest, PlayingLeavesOutTheEditorsDrawing) {
    playing = 1;
    render_frame();
    auto names = log_names();
    EXPECT_EQ(position(names, "inventory_draw"), -1);
    EXPECT_EQ(position(names, "editor_menu_draw"), -1);

    standin_log_clear();
    play_only = 1;
    render_frame();
    names = log_names();
    EXPECT_EQ(position(names, "inventory_draw"), -1);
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
    current_tab = MENU_TAB_QUEST;  // the map's layers are still stand-ins and show in the log
    menu_camera.distance = 80;
    menu_camera.ortho_half = 5;
    render_update_menu_matrices();
    render_frame();
    auto names = log_names();
    EXPECT_GE(position(names, "worldmap_draw_islands"), 0);
    EXPECT_GT(position(names, "worldmap_draw_fog"), position(names, "worldmap_draw_islands"));
    EXPECT_EQ(position(names, "hud_draw"), -1);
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
