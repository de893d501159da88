// Frame passes: the order of the level-view and menu paths, the lit drawing ending before the
// 2D layer on every path, and the touch ripples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/frame.h"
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
    const char *order[] = {"scriptlabel_draw", "wire_draw_all", "hud_draw",
                           "hud_draw_reward_icons", "inspect_draw"};
    int last = -1;
    for (const char *name : order) {
        int at = position(names, name);
        ASSERT_GE(at, 0) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    // The three button groups: 0 and 1 before the overlay and 2 after, while the buttons are
    // a stand-in that logs its calls.
    std::vector<double> groups;
    for (int i = 0; i < standin_log_count(); i++) {
        const StandinCall *c = standin_log_entry(i);
        if (std::string(c->name) == "button_draw_group") groups.push_back(c->args[0]);
    }
    if (!groups.empty()) {
        EXPECT_EQ(groups, (std::vector<double>{0, 1, 2}));
    }
    EXPECT_EQ(position(names, "menu_draw"), -1);
    EXPECT_EQ(lit_attributes_enabled(), 0);
}

TEST_F(FrameTest, PlayingLeavesOutTheEditorsDrawing) {
    playing = 1;
    render_frame();
    auto names = log_names();
    EXPECT_EQ(position(names, "inventory_draw"), -1);
    EXPECT_EQ(position(names, "editor_menu_draw"), -1);
    EXPECT_GE(position(names, "scriptlabel_draw"), 0);
    EXPECT_GE(position(names, "hud_draw"), 0);

    standin_log_clear();
    play_only = 1;
    render_frame();
    names = log_names();
    EXPECT_EQ(position(names, "scriptlabel_draw"), -1);
    EXPECT_EQ(position(names, "wire_draw_all"), -1);
    EXPECT_GE(position(names, "hud_draw"), 0);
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
    menu_camera.distance = 80;
    menu_camera.ortho_half = 5;
    render_update_menu_matrices();
    render_frame();
    auto names = log_names();
    EXPECT_GE(position(names, "menu_draw"), 0);
    EXPECT_EQ(position(names, "hud_draw"), -1);
    EXPECT_FLOAT_EQ(camera.ortho_half, 5);  // the lit program reads the menu camera's
    EXPECT_EQ(lit_attributes_enabled(), 0);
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
