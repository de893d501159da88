// A frame of the game's 2D screen layer drawn into an off-screen target for a golden picture:
// cleared to a plain colour, the screen matrix set, the atlas bound and depth off.
#pragma once
#include "gl_fixture.h"

#include "engine/render/render.h"
#include "engine/render/shading.h"

inline void screen_picture_begin(gl_fixture::Target &target, float r, float g, float b, bool screen_matrix_too = true) {
    target.bind();
    target.clear(r, g, b, 1);
    if (screen_matrix_too) render_screen_matrix((float)target.width, (float)target.height, screen_matrix);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    render_set_mag_filter(1);
    glDisable(GL_DEPTH_TEST);
}

inline std::vector<uint8_t> screen_picture_end(gl_fixture::Target &target) {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    return target.read();
}
