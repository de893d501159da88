// The menu frame's layers in pixels: the capture for the blurred backdrop (with_ui 0) leaves out
// the bands and the dialogs that the normal frame draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../engine/render/scene_fixture.h"
#include "engine/app.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "menus/menu.h"
#include "world/db.h"
#include "world/library.h"

namespace {

const int W = 320, H = 480;

class MenuDraw : public ::testing::Test {
  protected:
    gl_fixture::Target *target = nullptr;
    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        static char folder[] = "/tmp/blorvex-menudraw-XXXXXX";
        static const char *documents = mkdtemp(folder);
        ios_set_documents_folder(documents);
        db_open();
        library_reset();
        msgbox_reset();
        tween_reset_all();
        scroll_reset_all();
        overlay_init();
        button_init();
        scene_set_screen(W, H);
        ui_layout.large_screen = 0;
        ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_top = ui_layout.margin_bottom = 0;
        app_state = APP_STATE_MENU;
        menu_init();
        current_tab = MENU_TAB_ARCADE;
        menu_on_resize();
        menu_build_pages();
        menu_update_layout();
        button_animate();
        render_update_menu_matrices();
        target = new gl_fixture::Target(W, H);
    }
    void TearDown() override {
        delete target;
        current_tab = 0;
        db_close();
    }
    std::vector<uint8_t> frame(int with_ui) {
        target->clear(0, 0, 0, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        menu_draw(with_ui);
        glFinish();
        return target->read();
    }
    static int diff(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int x, int y) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, abs(a[(y * W + x) * 4 + c] - b[(y * W + x) * 4 + c]));
        return worst;
    }
};

TEST_F(MenuDraw, WithoutTheInterfaceNeitherBandsNorDialogsAreDrawn) {
    current_tab = MENU_TAB_YOU;
    menu_build_pages();
    menu_update_layout();
    for (int i = 0; i < 30; i++) button_animate();
    std::vector<uint8_t> plain = frame(0);
    menu_on_back();  // the You tab with nothing open asks to exit
    ASSERT_EQ(app_state, APP_STATE_EXIT_CONFIRM);
    for (int i = 0; i < 30; i++) button_animate();
    const float *r = buttons[MB_DIALOG_TEXT].screen_rect;
    int dx = (int)((r[0] + r[2]) / 2), dy = (int)((r[1] + r[3]) / 2);
    ASSERT_GT(dx, 0);
    std::vector<uint8_t> capture = frame(0);
    std::vector<uint8_t> full = frame(1);
    EXPECT_LE(diff(capture, plain, dx, dy), 2) << "the dialog is left out";
    EXPECT_GT(diff(full, plain, dx, dy), 20) << "the dialog is drawn";
    // The top band shades the top edge of the screen.
    EXPECT_LE(diff(capture, plain, W / 2, 1), 2);
    EXPECT_GT(diff(full, capture, W / 2, 1), 10);
}

}  // namespace
