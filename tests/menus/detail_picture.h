// The detail fixture with the renderer: pictures of the detail's cards and tiles on a 320 x 480
// portrait screen.
#pragma once
#include "golden_picture.h"
#include "screen_picture.h"
#include "../engine/render/scene_fixture.h"
#include "detail_fixture.h"

#include "engine/render/font.h"

class DetailPicture : public DetailTest {
protected:
    static constexpr int W = 320, H = 480;
    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        font_init();
        palette_init();
        DetailTest::SetUp();
        scene_set_screen(W, H);
    }
};
