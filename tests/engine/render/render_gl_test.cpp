// GL resources: start-up, shader programs, the atlas texture, the depth packing of the shadow
// program, culling of mirrored rectangles, and the PNG and image utilities.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "render_fixture.h"
#include "temp_folder.h"

namespace {

// The atlas test and the PNG save test both write their files under this folder.
std::string temp_folder() { return temp_folder_until_exit("render"); }

// Each program in render_programs must have a non-zero GL name and non-negative pos and mvp_mat
// locations. GL reports a missing or optimised-away attribute or uniform as -1, which is what the
// GE 0 checks catch.
TEST(RenderGl, StartUpBuildsEveryProgramWithItsLocations) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    for (int i = 0; i < PROGRAM_COUNT; i++) {
        EXPECT_NE(render_programs[i].program, 0u) << i;
        EXPECT_GE(render_programs[i].pos, 0) << i;
        EXPECT_GE(render_programs[i].mvp_mat, 0) << i;
    }
    // The textured program also needs uv, colour and a sampler. The blurred variant is checked
    // only for its sampler.
    const RenderProgram &t = render_programs[PROGRAM_TEXTURED];
    EXPECT_GE(t.uv, 0);
    EXPECT_GE(t.colour, 0);
    EXPECT_GE(t.texture, 0);
    EXPECT_GE(render_programs[PROGRAM_TEXTURED_BLURRED].texture, 0);
    const RenderProgram &lit = render_programs[PROGRAM_LIT];
    // The lit program has the most inputs, so a shader edit that drops or renames any one of these
    // ten fails here.
    for (GLint location : {lit.normal, lit.uv, lit.m_mat, lit.depth_mat, lit.light, lit.fog_dist,
                           lit.fog_center, lit.zoom, lit.texture, lit.depth_map})
        EXPECT_GE(location, 0);
    EXPECT_NE(atlas_texture, 0u);
    EXPECT_NE(shadow_framebuffer, 0u);
    EXPECT_NE(render_vertex_buffer, 0u);
    // The shadow framebuffer is checked for completeness and then unbound, so later tests draw to
    // the default framebuffer or their own target.
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_framebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

}

TEST(RenderGl, BrokenShaderIsReportedNotUsed) {
    GL_FIXTURE_REQUIRE();
    // A fragment shader using an undeclared name fails to compile, and render_compile_shader
    // returns 0 rather than a shader name.
    EXPECT_EQ(render_compile_shader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = nope; }"), 0u);
    GLuint vs = render_compile_shader(GL_VERTEX_SHADER,
                                      "attribute vec3 pos; varying vec3 a; void main() { a = pos; gl_Position = vec4(pos, 1.0); }");
    GLuint fs = render_compile_shader(GL_FRAGMENT_SHADER,
                                      "precision mediump float; varying vec2 a; void main() { gl_FragColor = vec4(a, 0.0, 1.0); }");
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    // Both shaders compile on their own, but the vertex shader writes a vec3 varying that the
    // fragment shader reads as vec2, so linking must fail and return 0.
    EXPECT_EQ(render_link_program(vs, fs), 0u);  // varying types disagree
    // A zero shader name is refused as well.
    EXPECT_EQ(render_link_program(0, fs), 0u);
}

// render_load_png reads from the bundle folder. Pointing that folder at the temp folder lets three
// bad atlases be tried in turn: one that is absent, a valid 16x16 PNG that is not ATLAS_SIZE
// square, and a file that does not decode.
TEST(RenderGl, AtlasMustBeThereAndOfTheRightSize) {
    std::string dir = temp_folder();
    ios_set_bundle_folder(dir.c_str());
    EXPECT_EQ(render_load_png("atlas.png"), nullptr);  // missing

    std::vector<uint8_t> small(16 * 16 * 4, 255);
    ASSERT_EQ(lodepng::encode(dir + "/atlas.png", small, 16, 16), 0u);
    EXPECT_EQ(render_load_png("atlas.png"), nullptr);  // wrong size

    FILE *f = fopen((dir + "/atlas.png").c_str(), "wb");
    fputs("not a png", f);
    fclose(f);
    EXPECT_EQ(render_load_png("atlas.png"), nullptr);  // damaged

    // The real assets folder is restored before the good atlas is read, because later tests and
    // renderer_ready load from it.
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    uint8_t *pixels = render_load_png("atlas.png");
    ASSERT_NE(pixels, nullptr);
    // the white cell is opaque white
    const uint8_t *white = pixels + ((size_t)1950 * ATLAS_SIZE + 2000) * 4;
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[3], 255);
    // the run-time areas are left empty
    EXPECT_EQ(pixels[((size_t)500 * ATLAS_SIZE + 500) * 4 + 3], 0);
    EXPECT_EQ(pixels[((size_t)2040 * ATLAS_SIZE + 100) * 4 + 3], 0);
    free(pixels);
}

// Four 8-bit channels together must carry one depth. The decode weights channel 3 by 1/255,
// channel 2 by 1/255², channel 1 by 1/255³ and channel 0 by 1/255⁴. Reading the centre pixel back
// must then give the window depth 0.5z+0.5 to within 1/255².
TEST(RenderGl, DepthProgramPacksDepthThatTheLitUnpackingRecovers) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    gl_fixture::Target target(8, 8);
    ASSERT_TRUE(target.complete());
    glDisable(GL_BLEND);  // as the shadow pass packs them, whatever an earlier frame left on
    // The depths cover the clip range, including zero and a value with many digits that reaches
    // the low channels. For example, z = -0.31 should unpack to about 0.345.
    const float zs[] = {-0.9f, -0.31f, 0.0f, 0.123456f, 0.77f};
    for (float z : zs) {
        target.clear(0, 0, 0, 0);
        const RenderProgram &p = render_programs[PROGRAM_DEPTH];
        // Two triangles cover the whole clip square at the constant depth z. Under the identity
        // matrix, the clip z is z itself.
        float quad[] = {1, -1, z, 1, 1, z, -1, 1, z, 1, -1, z, -1, 1, z, -1, -1, z};
        static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glUseProgram(p.program);
        glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(p.pos);
        glVertexAttribPointer(p.pos, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glUniformMatrix4fv(p.mvp_mat, 1, GL_FALSE, IDENTITY);
        // Culling is switched off only for this draw and then turned back on, so later tests find
        // the renderer's state.
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glEnable(GL_CULL_FACE);
        glDisableVertexAttribArray(p.pos);
        auto pixels = target.read();
        // Pixel (4,4) of the 8x8 target lies well inside the quad.
        const uint8_t *s = &pixels[(4 * 8 + 4) * 4];
        double unpacked = s[0] / 255.0 / (255.0 * 255.0 * 255.0) + s[1] / 255.0 / (255.0 * 255.0) +
                          s[2] / 255.0 / 255.0 + s[3] / 255.0;
        EXPECT_NEAR(unpacked, 0.5 * z + 0.5, 1.0 / (255.0 * 255.0)) << z;
    }
}

// Giving render_rect x1 < x0 or y1 < y0 reverses the triangle winding. With back-face culling on,
// one flip hides the rectangle and two flips cancel out.
TEST(RenderGl, MirroredRectangleIsCulled) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    render_reset_batches();  // other tests may have left vertices behind
    gl_fixture::Target target(64, 32);
    target.clear(0, 0, 0, 1);
    float m[16];
    test_screen_matrix(64, 32, m);
    // The textured flush samples texture unit 0, so the atlas is bound there first.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    const float green[3] = {0, 1, 0};
    render_rect(green, 2, 2, 14, 30, 0, 1);    // drawn
    render_rect(green, 30, 2, 18, 30, 0, 1);   // mirrored in x: culled
    render_rect(green, 34, 30, 46, 2, 0, 1);   // mirrored in y: culled
    render_rect(green, 62, 30, 50, 2, 0, 1);   // both: drawn
    render_flush_textured(m);
    EXPECT_EQ(textured_batch.count, 0);
    auto px = target.read();
    // g returns the green channel of pixel (x,y). Each probe sits in the middle of one of the four
    // rectangles, at x = 8, 24, 40 and 56.
    auto g = [&](int x, int y) { return px[((size_t)y * 64 + x) * 4 + 1]; };
    EXPECT_EQ(g(8, 16), 255);
    EXPECT_EQ(g(24, 16), 0);
    EXPECT_EQ(g(40, 16), 0);
    EXPECT_EQ(g(56, 16), 255);
}

// render_set_mag_filter remembers the last value it set. A repeated request for the same value
// makes no GL call, whatever texture is bound.
TEST(RenderGl, MagFilterIsCachedAndAtlasUpdatesOnlyItsRectangle) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    render_set_mag_filter(1);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    // with the value cached, another texture bound in between is left alone
    GLuint other = render_create_texture(nullptr, 4, 0);
    render_set_mag_filter(1);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    render_delete_texture(other);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    // Setting 0 here brings the cached value and the atlas back into agreement for later tests,
    // such as the lit test, which also asks for 0.
    render_set_mag_filter(0);

    // replace a 2x2 rectangle and read the texture back through a framebuffer
    uint8_t red[16];
    // Four opaque red pixels in RGBA byte order.
    for (int i = 0; i < 4; i++) red[4 * i] = 255, red[4 * i + 1] = 0, red[4 * i + 2] = 0, red[4 * i + 3] = 255;
    render_update_atlas(100, 200, 2, 2, red);
    GLuint fb;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    // The atlas is attached to a framebuffer so that glReadPixels can read the texture's own
    // texels back.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas_texture, 0);
    uint8_t out[4 * 4] = {};
    glReadPixels(100, 200, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ(out[0], 255);
    // Byte 15 is the alpha of the fourth pixel of the 2x2 block.
    EXPECT_EQ(out[12 + 3], 255);
    uint8_t white[4] = {};
    glReadPixels(2000, 1950, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);  // elsewhere unchanged
    EXPECT_EQ(white[1], 255);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    render_update_atlas(100, 200, 2, 2, nullptr);  // harmless: reads from the start of the copy
}

// A second start-up of the renderer (a lost context) keeps what was written into the atlas: the
// palette's strip, which the level's ground is drawn with, is not the file's.
TEST(RenderGl, ASecondStartUpKeepsWhatWasWrittenIntoTheAtlas) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    auto texture_pixel = [](int x, int y, uint8_t out[4]) {
        GLuint fb;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas_texture, 0);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
    };
    palette_init();
    // Family 22's column in the strip starts at x = 20 × 22 = 440. This texel is 2 pixels into it
    // and 22 rows below the strip's top.
    const int x = 20 * 22 + 2, y = PALETTE_STRIP_Y + 22;  // family 22's ground colour
    uint8_t *file = render_load_png("atlas.png");
    ASSERT_NE(file, nullptr);
    const uint8_t *from_file = file + ((size_t)y * ATLAS_SIZE + x) * 4;
    uint8_t written[4], after[4];
    memcpy(written, atlas_pixels + ((size_t)y * ATLAS_SIZE + x) * 4, 4);
    // The test only means something if palette_init wrote a colour here that differs from the
    // file's.
    ASSERT_NE(memcmp(written, from_file, 3), 0) << "the palette wrote nothing of its own there";
    free(file);
    // A second render_init must upload the current atlas_pixels instead of the file, and must
    // leave atlas_pixels itself unchanged.
    ASSERT_EQ(render_init(), 1);
    texture_pixel(x, y, after);
    for (int c = 0; c < 4; c++) EXPECT_EQ(after[c], written[c]) << c;
    EXPECT_EQ(memcmp(atlas_pixels + ((size_t)y * ATLAS_SIZE + x) * 4, written, 4), 0);
}

// With every batch empty, each flush must return before binding a program, so the current program
// stays 0.
TEST(RenderGl, EmptyFlushLeavesGlAlone) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    render_reset_batches();
    glUseProgram(0);
    float m[16];
    test_screen_matrix(10, 10, m);
    render_flush_textured(m);
    render_flush_colour(m);
    render_flush_colour_alpha(m);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

// The lit program mixes each texel with its partner 10 pixels to the right: unlit faces show the
// lit colour, faces turned towards the light direction lose 0.35 of the light to the partner.
TEST(RenderGl, LitFlushMixesTheShadedPartner) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    palette_init();
    // No cast shadow: a cleared (all ones) shadow map unpacks to more than any depth.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // The shadow map is cleared to all ones so every depth comparison finds the fragment
    // unshadowed. The previous framebuffer binding is restored afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_framebuffer);
    glViewport(0, 0, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous);
    // The shadow map goes on unit 1 and the atlas on unit 0.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    render_set_mag_filter(0);
    // These camera values are fixed so the result does not depend on what earlier tests left in
    // the camera.
    camera.ortho_half = 5;
    camera.fade_centre[0] = camera.fade_centre[1] = camera.fade_centre[2] = 0;

    gl_fixture::Target target(16, 16);
    // family 27, shades 2 (lit) and 3 (shaded) of the palette strip: u 540.5 and 550.5, v 2040.5
    const float u = 545.5f / 2048, v = 2040.5f / 2048;
    const float light_values[2][3] = {{0, 0, 1}, {0, 0, -1}};  // dot(n, light) = 1 or -1
    float lit[3], shaded[3];
    palette_colour(27, 2, lit);
    palette_colour(27, 3, shaded);
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 2; k++) {
        target.clear(0, 0, 0, 1);
        float quad[6][9];
        const float corners[6][2] = {{1, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (int i = 0; i < 6; i++) {
            // Each vertex has 9 floats: the position (x, y, 0), the normal (0, 0, 1), the uv pair
            // and a final 1.0.
            float vertex[9] = {corners[i][0], corners[i][1], 0, 0, 0, 1, u, v, 1.0f};
            memcpy(quad[i], vertex, sizeof vertex);
        }
        int count = 6 * 9;
        glDisable(GL_CULL_FACE);
        // The flush draws the batch and must reset count to zero. With identity matrices the quad
        // fills the whole target.
        render_flush_lit(&quad[0][0], &count, light_values[k], IDENTITY, IDENTITY, 100, 200);
        glEnable(GL_CULL_FACE);
        EXPECT_EQ(count, 0);
        auto px = target.read();
        const uint8_t *c = &px[(8 * 16 + 8) * 4];
        // Facing the light, the lit share is 1 - 0.35 = 0.65; facing away, the texel keeps its lit
        // colour. For example, channels a = 0.8 and b = 0.4 give 0.65 × 0.8 + 0.35 × 0.4 = 0.66.
        float l = k == 0 ? 0.65f : 1.0f;  // form shadow 1 or 0
        for (int ch = 0; ch < 3; ch++) {
            // the strip holds truncated bytes
            float a = (int)(lit[ch] * 255) / 255.0f, b = (int)(shaded[ch] * 255) / 255.0f;
            // The tolerance of 2.5/255 allows for rounding in the shader and in the 8-bit target.
            EXPECT_NEAR(c[ch] / 255.0f, l * a + (1 - l) * b, 2.5f / 255) << k << " " << ch;
        }
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

// Each output pixel is the sum of a 2x2 block shifted right by 2, so the average is truncated.
TEST(Images, HalveAveragesTwoByTwoBlocks) {
    // 5 x 3: the last column and row are ignored
    uint8_t src[5 * 3 * 4];
    for (int i = 0; i < 5 * 3 * 4; i++) src[i] = (uint8_t)(i * 3);
    uint8_t dst[2 * 1 * 4] = {};
    render_halve_image(src, dst, 5, 3);
    for (int x = 0; x < 2; x++)
        for (int c = 0; c < 4; c++) {
            // For x = 0 the block is pixels 0 and 1 of row 0 and pixels 5 and 6 of row 1, since
            // each row is 5 pixels wide.
            int sum = src[(2 * x) * 4 + c] + src[(2 * x + 1) * 4 + c] + src[(5 + 2 * x) * 4 + c] +
                      src[(5 + 2 * x + 1) * 4 + c];
            EXPECT_EQ(dst[4 * x + c], sum >> 2);
        }
    // A source 1 row high halves to 0 rows, so nothing may be written to the output.
    uint8_t untouched[4] = {9, 9, 9, 9};
    render_halve_image(src, untouched, 5, 1);
    EXPECT_EQ(untouched[0], 9);
}

// The rows are reversed in place and every alpha becomes 255. In an odd height the middle row
// stays where it is but still turns opaque.
TEST(Images, FlipSwapsRowsAndMakesThemOpaque) {
    uint8_t px[3 * 4];  // 1 x 3
    const uint8_t rows[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    memcpy(px, rows, sizeof px);
    render_flip_image(px, 1, 3);
    const uint8_t expected[3][4] = {{8, 9, 10, 255}, {4, 5, 6, 255}, {1, 2, 3, 255}};
    EXPECT_EQ(memcmp(px, expected, sizeof px), 0);
}

// render_save_png returns 1 on success and 0 on failure, and it frees the pixel buffer in both
// cases.
TEST(Images, SavePngWritesAndAlwaysFreesThePixels) {
    std::string dir = temp_folder();
    uint8_t *pixels = (uint8_t *)malloc(4 * 4 * 4);
    for (int i = 0; i < 64; i++) pixels[i] = (uint8_t)(i * 4);
    std::string path = dir + "/picture.png";
    EXPECT_EQ(render_save_png(path.c_str(), pixels, 4, 4), 1);
    std::vector<uint8_t> back;
    unsigned w, h;
    ASSERT_EQ(lodepng::decode(back, w, h, path), 0u);
    EXPECT_EQ(w, 4u);
    // Byte i was written as i × 4, so byte 63 must read back as 252 after the PNG round trip.
    EXPECT_EQ(back[63], 252);
    // No temporary path.tmp file may remain after a successful save.
    EXPECT_FALSE(util_file_exists((path + ".tmp").c_str()));
    // an unwritable path: reported, and the pixels are still freed (ASan checks the leak)
    uint8_t *more = (uint8_t *)malloc(16);
    // The folder does not exist, so the write fails and 0 is returned, yet `more` must still be
    // freed.
    EXPECT_EQ(render_save_png((dir + "/missing/folder/x.png").c_str(), more, 2, 2), 0);
}

}  // namespace
