// Start-up of the real renderer on the shared headless context, once per test process.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/render.h"
#include "engine/shell/ios.h"
#include "gl_fixture.h"

inline bool renderer_ready() {
    static int state = -1;
    if (state < 0) {
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
        state = gl_fixture::context() && render_init();
    }
    return state == 1;
}

#define RENDERER_REQUIRE() ASSERT_TRUE(renderer_ready()) << "render_init failed"

// Points to device coordinates, y down, z scaled by 0.01.
inline void test_screen_matrix(float w, float h, float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = 2 / w;
    m[5] = -2 / h;
    m[10] = 0.01f;
    m[12] = -1;
    m[13] = 1;
    m[15] = 1;
}
