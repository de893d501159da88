/*
 * Makes a blurred still of the scene for panels to lie on. backdrop_capture renders the game or
 * the menu into a small offscreen target, reads the pixels back, flips them so the top row comes
 * first, blurs them on the CPU and uploads them as the slot's texture. The drawing functions then
 * emit a full-width band into textured_batch that samples the texture where it lies on screen.
 * Each slot owns a GL texture and a malloc'd pixel copy, and free_slot releases both together. The
 * copy is kept after upload, so backdrop_upload can rebuild the texture from it.
 */
#include "engine/render/backdrop.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/render/frame.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"

// Indexed by slot. A texture of 0 and a null pixel pointer mark an empty slot.
uint32_t backdrop_textures[BACKDROP_SLOTS];
int backdrop_widths[BACKDROP_SLOTS];
int backdrop_heights[BACKDROP_SLOTS];
uint8_t *backdrop_pixels[BACKDROP_SLOTS];

void backdrop_init() {
    for (int s = 0; s < BACKDROP_SLOTS; s++) {
        backdrop_textures[s] = 0;
        backdrop_widths[s] = backdrop_heights[s] = 0;
        backdrop_pixels[s] = nullptr;
    }
}

// Leaves the slot empty. The capture calls it only once the new picture has been read back, so a
// failed capture keeps the old one.
static void free_slot(int slot) {
    render_delete_texture(backdrop_textures[slot]);
    backdrop_textures[slot] = 0;
    free(backdrop_pixels[slot]);
    backdrop_pixels[slot] = nullptr;
}

void backdrop_free_game() { free_slot(0); }

void backdrop_free_all() {
    for (int s = 0; s < BACKDROP_SLOTS; s++) free_slot(s);
}

// Running sum of five along a line of n pixels spaced step bytes apart; positions outside the
// line read its end pixels.
static void blur_line(const uint8_t *src, uint8_t *dst, int n, int step) {
    // Only the three colour channels are blurred. Alpha is written as 255 below, so the result is
    // opaque.
    for (int c = 0; c < 3; c++) {
        // Reads past either end repeat the end pixel: at(-2) is pixel 0 and at(n + 1) is pixel n -
        // 1.
        auto at = [&](int i) { return (float)src[(size_t)(i < 0 ? 0 : i >= n ? n - 1 : i) * step + c]; };
        // For a channel whose values run 10, 20, 30, … the first window is 10 + 10 + 10 + 20 + 30
        // = 80, so pixel 0 becomes 16.
        float sum = at(-2) + at(-1) + at(0) + at(1) + at(2);
        for (int i = 0; i < n; i++) {
            dst[(size_t)i * step + c] = (uint8_t)floorf(0.2f * sum + 0.5f);
            // Slides the window for the next pixel by adding the one that enters at i + 3 and
            // dropping the one that leaves at i - 2.
            sum += at(i + 3) - at(i - 2);
        }
    }
    for (int i = 0; i < n; i++) dst[(size_t)i * step + 3] = 255;
}

void backdrop_blur_rows(const uint8_t *src, uint8_t *dst, int width, int height) {
    if (width < 1) return;
    for (int y = 0; y < height; y++) {
        size_t row = (size_t)y * width * 4;
        blur_line(src + row, dst + row, width, 4);
    }
}

void backdrop_blur_columns(const uint8_t *src, uint8_t *dst, int width, int height) {
    if (height < 1) return;
    // Down a column the pixels lie one row apart, so the step is width * 4 bytes.
    for (int x = 0; x < width; x++) blur_line(src + (size_t)x * 4, dst + (size_t)x * 4, height, width * 4);
}

int backdrop_blur(uint8_t *pixels, int width, int height) {
    if (!pixels || width < BACKDROP_MIN_BLUR || height < BACKDROP_MIN_BLUR) return 0;
    uint8_t *scratch = (uint8_t *)malloc((size_t)width * height * 4);
    if (!scratch) return 0;
    // Two row-and-column rounds give a smoother falloff than one box. The last column pass writes
    // into pixels, so the blurred picture ends up where the capture was.
    backdrop_blur_rows(pixels, scratch, width, height);
    backdrop_blur_columns(scratch, pixels, width, height);
    backdrop_blur_rows(pixels, scratch, width, height);
    backdrop_blur_columns(scratch, pixels, width, height);
    free(scratch);
    return 1;
}

void backdrop_capture() {
    // States past APP_STATE_LEAVE_TO_NEXT capture into the menu's slot 1, the others into the
    // level view's slot 0.
    int slot = app_state > APP_STATE_LEAVE_TO_NEXT ? 1 : 0;
    // A tenth of the screen each way: a 1170 by 2532 point screen gives a 117 by 253 capture.
    // Without the atlas texture there is nothing to draw yet.
    int width = (int)(screen_width / 10.0f), height = (int)(screen_height / 10.0f);
    if (!atlas_texture || width < 1 || height < 1) return;
    OffscreenTarget target;
    uint8_t *pixels = (uint8_t *)malloc((size_t)width * height * 4);
    if (!pixels) return;
    // The capture shows the shadows as the last frame drew them.
    render_settle_shadow_pass();
    if (!render_offscreen_begin(&target, width, height)) {
        free(pixels);
        return;
    }
    render_begin_main_pass();
    if (app_state < APP_STATE_MENU) render_draw_game(0);
    else render_draw_menu(0);
    render_offscreen_end(&target, pixels);
    free_slot(slot);
    backdrop_pixels[slot] = pixels;
    backdrop_widths[slot] = width;
    backdrop_heights[slot] = height;
    // The readback comes bottom row first. Flipping gives the top-row-first order the header
    // promises.
    render_flip_image(pixels, width, height);
    // A window under ten times the minimum keeps the unblurred capture.
    backdrop_blur(pixels, width, height);
    backdrop_upload(slot);
}

void backdrop_upload(int slot) {
    if (slot < 0 || slot >= BACKDROP_SLOTS || !backdrop_pixels[slot]) return;
    // What is drawn next still samples the texture bound now (the atlas), not the new picture.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, backdrop_widths[slot], backdrop_heights[slot], 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, backdrop_pixels[slot]);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    backdrop_textures[slot] = texture;
}

void backdrop_draw_tinted(float y0, float y1, const float top[4], const float bottom[4], float depth) {
    // u runs from 0 to 1 across the width and v is y / H, so the band shows the part of the
    // capture that lies under it. A band from H / 2 to H samples the lower half.
    float W = screen_width, H = screen_height;
    const TexturedVertex a = {W, y0, depth, 1, y0 / H, top[0], top[1], top[2], top[3]};
    const TexturedVertex b = {0, y0, depth, 0, y0 / H, top[0], top[1], top[2], top[3]};
    const TexturedVertex c = {0, y1, depth, 0, y1 / H, bottom[0], bottom[1], bottom[2], bottom[3]};
    const TexturedVertex d = {W, y1, depth, 1, y1 / H, bottom[0], bottom[1], bottom[2], bottom[3]};
    const TexturedVertex first[3] = {a, b, c}, second[3] = {a, c, d};
    batch_triangle(textured_batch, &first[0].x);
    batch_triangle(textured_batch, &second[0].x);
}

void backdrop_draw(float y0, float y1, float alpha_top, float alpha_bottom) {
    const float top[4] = {1, 1, 1, alpha_top}, bottom[4] = {1, 1, 1, alpha_bottom};
    // White, so the texture shows untinted, and only the alpha fades from the top edge to the
    // bottom edge.
    backdrop_draw_tinted(y0, y1, top, bottom, -98);
}
