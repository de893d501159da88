// Pictures and layouts read the frame back from a framebuffer of the shell's own. It is made once
// for a window's size and kept for every picture after: made anew for each, a big window's
// buffers splintered the heap picture after picture until the game ran out of memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "gl_fixture.h"

TEST(Picture, ItsFramebufferIsMadeOncePerWindowSize) {
    GL_FIXTURE_REQUIRE();
    char folder[] = "/tmp/blorvex-picture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ios_set_documents_folder(folder);
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    app_clock_set_manual(1.8e9);
    float saved_width = screen_width, saved_height = screen_height;
    UiLayout saved_layout = ui_layout;
    const int W = 320, H = 240;
    gl_fixture::Target target(W, H);
    target.bind();
    shell_update_orientation(W, H);
    app_init();
    app_did_become_active();

    shell_free_picture_framebuffer();
    int before = shell_picture_framebuffers_made();
    std::vector<unsigned char> image;
    struct Step {
        int w, h, pictures, made;  // made: framebuffers made since the first picture, after it
    } steps[] = {{W, H, 4, 1}, {480, 360, 3, 2}, {W, H, 2, 3}};
    for (const Step &s : steps) {
        for (int i = 0; i < s.pictures; i++) {
            target.bind();
            ASSERT_TRUE(shell_draw_picture(s.w, s.h, &image));
            ASSERT_EQ(image.size(), (size_t)s.w * s.h * 4);
        }
        EXPECT_EQ(shell_picture_framebuffers_made() - before, s.made) << s.pictures << " pictures at " << s.w << "x" << s.h;
    }
    // The picture holds the drawn frame, not an empty buffer.
    int differing = 0;
    for (size_t i = 4; i < image.size(); i += 4) differing += image[i] != image[0] || image[i + 1] != image[1];
    EXPECT_GT(differing, 100);

    shell_free_picture_framebuffer();
    app_will_resign_active();
    app_will_terminate();
    app_clock_set_wall();
    screen_width = saved_width, screen_height = saved_height;
    ui_layout = saved_layout;
    if (system((std::string("rm -rf ") + folder).c_str())) {}
}
