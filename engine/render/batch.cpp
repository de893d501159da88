/*
 * Vertex batches for the renderer, kept on the CPU. Emitters append whole triangles as floats:
 * positions with RGB into colour_batch, with RGBA into colour_alpha_batch, with atlas UV and RGBA
 * into textured_batch, and positions, normals and UVs into mesh_builder. A flush uploads one batch
 * into the shared render_vertex_buffer, draws it with its program and sets its count back to zero.
 * Untextured 2D shapes also go into textured_batch by sampling a white atlas cell, so they mix
 * with icons in one draw. When a batch is full, later triangles are dropped without notice.
 * Emitters watched by the layout recorder take a mark before they emit and report to the recorder
 * after.
 */
#include "engine/render/batch.h"

#include <algorithm>
#include <cmath>

#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/layout.h"
#include "engine/render/render.h"
#include "runtime/script/scriptlabel.h"
#include "runtime/script/wire.h"
#include "world/block.h"

ColourBatch colour_batch;
ColourAlphaBatch colour_alpha_batch;
TexturedBatch textured_batch;
LitBuilder mesh_builder;
DepthBuilder depth_builder;
// Float index into textured_batch set by render_mark. render_transform_since_mark moves only the
// vertices from here on.
int textured_mark;

static const float WHITE[4] = {1, 1, 1, 1};
// Atlas coordinates are given in pixels and scaled to 0..1 here: u = 1988 becomes 1988 /
// ATLAS_SIZE.
static const float INV_ATLAS = 1.0f / ATLAS_SIZE;
// Inner square of the white cell: untextured drawing samples it so the tint alone shows.
static const float WHITE_U0 = 1988, WHITE_V0 = 1924, WHITE_U1 = 2044, WHITE_V1 = 1980;

// Empties every batch and forgets the mark. No GL call is made, so queued triangles are dropped,
// not drawn.
void render_reset_batches() {
    colour_batch.count = 0;
    colour_alpha_batch.count = 0;
    textured_batch.count = 0;
    mesh_builder.count = 0;
    depth_builder.count = 0;
    textured_mark = 0;
}

// ---------------------------------------------------------------------------------------------
// Flushes

static void draw_batch(int program_index, const float *data, int *count, int vertex_floats,
                       const float *mvp) {
    // An empty batch returns before any GL state is touched.
    if (*count == 0) return;
    const RenderProgram &p = render_programs[program_index];
    // Stride in bytes, at four bytes a float. A textured vertex is 9 floats, or 36 bytes: UV at
    // byte 12 and colour at byte 20.
    GLsizei stride = vertex_floats * 4;
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
    glUseProgram(p.program);
    glEnableVertexAttribArray(p.pos);
    glVertexAttribPointer(p.pos, 3, GL_FLOAT, GL_FALSE, stride, (const void *)0);
    if (vertex_floats == TEXTURED_VERTEX_FLOATS) {
        glEnableVertexAttribArray(p.uv);
        glVertexAttribPointer(p.uv, 2, GL_FLOAT, GL_FALSE, stride, (const void *)12);
        glEnableVertexAttribArray(p.colour);
        glVertexAttribPointer(p.colour, 4, GL_FLOAT, GL_FALSE, stride, (const void *)20);
    } else {
        glEnableVertexAttribArray(p.colour);
        // The colour width is what follows the position: 3 for the 6-float RGB vertex and 4 for
        // the 7-float RGBA one.
        glVertexAttribPointer(p.colour, vertex_floats - 3, GL_FLOAT, GL_FALSE, stride, (const void *)12);
    }
    // The whole batch is uploaded again on every flush. *count is in floats, so the byte size is
    // count * 4 and the vertex count is count / vertex_floats.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)*count * 4, data, GL_STATIC_DRAW);
    glUniformMatrix4fv(p.mvp_mat, 1, GL_FALSE, mvp);
    if (p.texture >= 0) glUniform1i(p.texture, 0);
    glDrawArrays(GL_TRIANGLES, 0, *count / vertex_floats);
    // The arrays this draw enabled are turned off again, so the next program starts with only its
    // own attributes.
    glDisableVertexAttribArray(p.pos);
    glDisableVertexAttribArray(p.colour);
    if (vertex_floats == TEXTURED_VERTEX_FLOATS) glDisableVertexAttribArray(p.uv);
    *count = 0;
}

void render_flush_colour(const float *mvp) {
    draw_batch(PROGRAM_COLOUR, colour_batch.data, &colour_batch.count, COLOUR_VERTEX_FLOATS, mvp);
}

void render_flush_colour_alpha(const float *mvp) {
    draw_batch(PROGRAM_COLOUR_ALPHA, colour_alpha_batch.data, &colour_alpha_batch.count,
               COLOUR_ALPHA_VERTEX_FLOATS, mvp);
}

void render_flush_textured(const float *mvp) {
    // While layout is being recorded, the recorder gets the matrix before the batch is drawn and
    // emptied.
    if (layout_recording) layout_flush(mvp);
    draw_batch(PROGRAM_TEXTURED, textured_batch.data, &textured_batch.count, TEXTURED_VERTEX_FLOATS,
               mvp);
}

// Same vertex layout as the plain textured flush, drawn with the blurring program.
void render_flush_textured_blurred(const float *mvp) {
    if (layout_recording) layout_flush(mvp);
    draw_batch(PROGRAM_TEXTURED_BLURRED, textured_batch.data, &textured_batch.count,
               TEXTURED_VERTEX_FLOATS, mvp);
}

void render_flush_lit(const float *vertices, int *count, const float light[3], const float *mvp,
                      const float *depth_matrix, float fade_near, float fade_far) {
    if (*count == 0) return;
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const RenderProgram &p = render_programs[PROGRAM_LIT];
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
    glUseProgram(p.program);
    glUniform3fv(p.light, 1, light);
    glUniform2f(p.fog_dist, fade_near, fade_far);
    glUniform3fv(p.fog_center, 1, camera.fade_centre);
    glUniform1f(p.zoom, camera.ortho_half);
    // The model matrix is the identity because lit_vertex has already placed and scaled each
    // vertex in world space.
    glUniformMatrix4fv(p.m_mat, 1, GL_FALSE, IDENTITY);
    glUniformMatrix4fv(p.mvp_mat, 1, GL_FALSE, mvp);
    glUniformMatrix4fv(p.depth_mat, 1, GL_FALSE, depth_matrix);
    glUniform1i(p.texture, 0);
    // The atlas is read from texture unit 0 and the depth map from unit 1. The caller must bind
    // both.
    glUniform1i(p.depth_map, 1);
    const GLsizei stride = LIT_VERTEX_FLOATS * 4;
    glEnableVertexAttribArray(p.pos);
    glEnableVertexAttribArray(p.normal);
    glEnableVertexAttribArray(p.uv);
    glVertexAttribPointer(p.pos, 3, GL_FLOAT, GL_FALSE, stride, (const void *)0);
    glVertexAttribPointer(p.normal, 3, GL_FLOAT, GL_FALSE, stride, (const void *)12);
    // Three UV floats: lit_vertex writes the two atlas coordinates and then the constant 1.1.
    glVertexAttribPointer(p.uv, 3, GL_FLOAT, GL_FALSE, stride, (const void *)24);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)*count * 4, vertices, GL_STATIC_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, *count / LIT_VERTEX_FLOATS);
    glDisableVertexAttribArray(p.pos);
    glDisableVertexAttribArray(p.normal);
    glDisableVertexAttribArray(p.uv);
    *count = 0;
}

void render_flush_block_icons(const float *mvp) {
    // A zero depth matrix puts every fragment in front of the shadow map: icons float over the
    // scene and take none of its shadows.
    static const float NO_SHADOW[16] = {};
    // Fade distances of a million units put the fog far beyond any icon, so icons are drawn
    // without fading.
    render_flush_lit(mesh_builder.data, &mesh_builder.count, camera.light_dir, mvp, NO_SHADOW, 1e6f, 2e6f);
}

// ---------------------------------------------------------------------------------------------
// 2D emitters

static inline void put_textured(float *v, float x, float y, float z, float u, float tv,
                                const float *rgba) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = u * INV_ATLAS;
    v[4] = tv * INV_ATLAS;
    v[5] = rgba[0];
    v[6] = rgba[1];
    v[7] = rgba[2];
    v[8] = rgba[3];
}

// One textured triangle; coordinates in atlas pixels.
static inline void textured_triangle(float xa, float ya, float ua, float va, const float *ca,
                                     float xb, float yb, float ub, float vb, const float *cb,
                                     float xc, float yc, float uc, float vc, const float *cc,
                                     float z) {
    // A full batch drops the whole triangle, so a shape is never left half written.
    if (textured_batch.count >= TexturedBatch::capacity) return;
    float *v = textured_batch.data + textured_batch.count;
    put_textured(v, xa, ya, z, ua, va, ca);
    put_textured(v + 9, xb, yb, z, ub, vb, cb);
    put_textured(v + 18, xc, yc, z, uc, vc, cc);
    textured_batch.count += TexturedBatch::triangle_floats;
}

void render_textured_rect(float x0, float y0, float x1, float y1, float z, float u0, float v0,
                          float u1, float v1, const float top[4], const float bottom[4]) {
    // The y0 row takes the top colour and the y1 row the bottom one, so the rectangle shades from
    // top to bottom. Both triangles start at (x1, y0) and keep the same winding.
    textured_triangle(x1, y0, u1, v0, top, x0, y0, u0, v0, top, x0, y1, u0, v1, bottom, z);
    textured_triangle(x1, y0, u1, v0, top, x0, y1, u0, v1, bottom, x1, y1, u1, v1, bottom, z);
}

void render_rect(const float *rgb, float x0, float y0, float x1, float y1, float z, float alpha) {
    float c[4] = {rgb[0], rgb[1], rgb[2], alpha};
    // A mark below zero means nothing is being recorded, and the recorder is left alone.
    int mark = layout_mark();
    render_textured_rect(x0, y0, x1, y1, z, WHITE_U0, WHITE_V0, WHITE_U1, WHITE_V1, c, c);
    if (mark >= 0) layout_add(LAYOUT_PANEL, mark, nullptr, 0, rgb, alpha, true);
}

void render_rect_gradient(const float *top, const float *bottom, float x0, float y0, float x1, float y1, float z,
                          float alpha) {
    float a[4] = {top[0], top[1], top[2], alpha}, b[4] = {bottom[0], bottom[1], bottom[2], alpha};
    int mark = layout_mark();
    render_textured_rect(x0, y0, x1, y1, z, WHITE_U0, WHITE_V0, WHITE_U1, WHITE_V1, a, b);
    if (mark >= 0) {
        // The recorder takes one colour for a panel, so a gradient is reported as the mean of its
        // two ends.
        const float mean[3] = {(top[0] + bottom[0]) / 2, (top[1] + bottom[1]) / 2, (top[2] + bottom[2]) / 2};
        layout_add(LAYOUT_PANEL, mark, nullptr, 0, mean, alpha, true);
    }
}

static inline void colour_alpha_triangle(const float *a, const float *b, const float *c, float z,
                                         const float *rgba) {
    if (colour_alpha_batch.count >= ColourAlphaBatch::capacity) return;
    float *v = colour_alpha_batch.data + colour_alpha_batch.count;
    const float *points[3] = {a, b, c};
    for (int i = 0; i < 3; i++, v += 7) {
        v[0] = points[i][0];
        v[1] = points[i][1];
        v[2] = z;
        v[3] = rgba[0];
        v[4] = rgba[1];
        v[5] = rgba[2];
        v[6] = rgba[3];
    }
    colour_alpha_batch.count += ColourAlphaBatch::triangle_floats;
}

void render_rect_colour(const float *rgb, float x0, float y0, float x1, float y1, float z,
                        float alpha) {
    float c[4] = {rgb[0], rgb[1], rgb[2], alpha};
    // Named by corner, with x first: p10 is (x1, y0). Same two triangles and winding as
    // render_textured_rect.
    float p10[2] = {x1, y0}, p00[2] = {x0, y0}, p01[2] = {x0, y1}, p11[2] = {x1, y1};
    colour_alpha_triangle(p10, p00, p01, z, c);
    colour_alpha_triangle(p10, p01, p11, z, c);
}

void render_quad(const float *rgb, float x0, float y0, float x1, float y1, float x2, float y2,
                 float x3, float y3, float z, float alpha) {
    float c[4] = {rgb[0], rgb[1], rgb[2], alpha};
    // Corners go round in order: 0 samples (U0, V0), 1 samples (U1, V0), 2 samples (U1, V1) and 3
    // samples (U0, V1). The triangles are (1, 0, 2) and (0, 3, 2).
    textured_triangle(x1, y1, WHITE_U1, WHITE_V0, c, x0, y0, WHITE_U0, WHITE_V0, c, x2, y2, WHITE_U1,
                      WHITE_V1, c, z);
    textured_triangle(x0, y0, WHITE_U0, WHITE_V0, c, x3, y3, WHITE_U0, WHITE_V1, c, x2, y2, WHITE_U1,
                      WHITE_V1, c, z);
}

void render_triangle(float x0, float y0, const float *c0, float x1, float y1, const float *c1, float x2,
                     float y2, const float *c2, float z) {
    // All three corners sample the centre of the white cell, so only their colours show, blended
    // across the triangle.
    const float u = (WHITE_U0 + WHITE_U1) / 2, v = (WHITE_V0 + WHITE_V1) / 2;
    // Front faces wind like the rectangles: a negative cross product with y pointing down.
    if ((x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) > 0) {
        // Putting the second and third points the other way round turns a positive cross product
        // negative, so either input order draws.
        textured_triangle(x0, y0, u, v, c0, x2, y2, u, v, c2, x1, y1, u, v, c1, z);
        return;
    }
    textured_triangle(x0, y0, u, v, c0, x1, y1, u, v, c1, x2, y2, u, v, c2, z);
}

void render_triangle_faded(const float a[3], const float b[3], const float c[3], const float *rgb,
                           const float alpha[3]) {
    if (textured_batch.count >= TexturedBatch::capacity) return;
    const float *p[3] = {a, b, c};
    // Eight pixels inside the white cell's corner, a single spot of pure white.
    const float u = WHITE_U0 + 8, v = WHITE_V0 + 8;
    float *out = textured_batch.data + textured_batch.count;
    for (int i = 0; i < 3; i++) {
        float rgba[4] = {rgb[0], rgb[1], rgb[2], alpha[i]};
        // Each corner keeps its own z, so this triangle can lie anywhere in 3D.
        put_textured(out + 9 * i, p[i][0], p[i][1], p[i][2], u, v, rgba);
    }
    textured_batch.count += TexturedBatch::triangle_floats;
}

void render_rect_white(float x0, float y0, float x1, float y1, float z, float d) {
    int mark = layout_mark();
    // The white panel is reported to the recorder. The shadow triangles after it are not.
    render_textured_rect(x0, y0, x1, y1, z, WHITE_U0, WHITE_V0, WHITE_U1, WHITE_V1, WHITE, WHITE);
    if (mark >= 0) layout_add(LAYOUT_PANEL, mark, nullptr, 0, WHITE, 1, true);
    static const float SHADOW[4] = {0, 0, 0.1f, 0.4f};
    const float u = WHITE_U0 + 8, v = WHITE_V0 + 8;
    // The shadow is a band d deep under the bottom edge that widens by d / 2 on each side, plus a
    // wedge down each side edge. With d = 8 it reaches 8 below and flares 4 past each corner.
    textured_triangle(x1, y1, u, v, SHADOW, x0, y1, u, v, SHADOW, x0 - d / 2, y1 + d, u, v, SHADOW, z);
    textured_triangle(x1, y1, u, v, SHADOW, x0 - d / 2, y1 + d, u, v, SHADOW, x1 + d / 2, y1 + d, u, v,
                      SHADOW, z);
    textured_triangle(x1, y0, u, v, SHADOW, x1, y1, u, v, SHADOW, x1 + d / 2, y1 + d, u, v, SHADOW, z);
    textured_triangle(x0, y0, u, v, SHADOW, x0 - d / 2, y1 + d, u, v, SHADOW, x0, y1, u, v, SHADOW, z);
}

// The atlas is a 32 by 32 grid of 64-pixel cells, read row by row: cell 33 is column 1, row 1, at
// pixel (64, 64).
static inline float cell_x(int cell) { return (float)(64 * (cell & 31)); }
static inline float cell_y(int cell) { return (float)(64 * ((cell >> 5) & 31)); }

void render_icon(int cell, const float *rgb, float x, float y, float z, float half_width,
                 float half_height, float alpha) {
    float c[4] = {rgb[0], rgb[1], rgb[2], alpha};
    float cx = cell_x(cell), cy = cell_y(cell);
    int mark = layout_mark();
    // The cell is sampled inset by two pixels on each side, so the picture stays clear of the
    // cell's border.
    render_textured_rect(x - half_width, y - half_height, x + half_width, y + half_height, z, cx + 2,
                         cy + 2, cx + 62, cy + 62, c, c);
    if (mark >= 0) layout_add_icon(cell, mark, rgb, alpha);
}

void render_icon_large(int cell, float x, float y, float z, float half_size, float alpha) {
    float c[4] = {1, 1, 1, alpha};
    float cx = cell_x(cell), cy = cell_y(cell);
    int mark = layout_mark();
    // A large icon spans 128 atlas pixels from its cell, a 2 by 2 block of cells, inset by four
    // pixels.
    render_textured_rect(x - half_size, y - half_size, x + half_size, y + half_size, z, cx + 4, cy + 4,
                         cx + 124, cy + 124, c, c);
    if (mark >= 0) layout_add_icon(cell, mark, c, alpha, 128);
}

void render_icon_rotated(int cell, const float *rgb, float x, float y, float z, float half_width,
                         float half_height, float angle, float alpha) {
    float c[4] = {rgb[0], rgb[1], rgb[2], alpha};
    float cx = cell_x(cell), cy = cell_y(cell);
    float cs = cosf(angle), sn = sinf(angle);
    // Corners relative to the centre: (+w,-h) top right, (-w,-h) top left, (-w,+h), (+w,+h).
    float px[4], py[4];
    const float lx[4] = {half_width, -half_width, -half_width, half_width};
    const float ly[4] = {-half_height, -half_height, half_height, half_height};
    for (int i = 0; i < 4; i++) {
        // Each corner is turned about the centre. At angle π/2 the top-right corner (w, -h) goes
        // to (x + h, y + w).
        px[i] = x + lx[i] * cs - ly[i] * sn;
        py[i] = y + lx[i] * sn + ly[i] * cs;
    }
    int mark = layout_mark();
    // Unlike render_icon, the full 64-pixel cell is sampled, with no inset.
    textured_triangle(px[0], py[0], cx + 64, cy, c, px[1], py[1], cx, cy, c, px[2], py[2], cx, cy + 64,
                      c, z);
    textured_triangle(px[0], py[0], cx + 64, cy, c, px[2], py[2], cx, cy + 64, c, px[3], py[3], cx + 64,
                      cy + 64, c, z);
    if (mark >= 0) layout_add_icon(cell, mark, rgb, alpha);
}

static void rotate_by_quaternion(const float q[4], const float v[3], float out[3]) {
    // v' = v + 2w (q x v) + 2 q x (q x v)
    float qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    // t = 2 (q × v). The three lines below add w·t and q × t.
    float tx = 2 * (qy * v[2] - qz * v[1]);
    float ty = 2 * (qz * v[0] - qx * v[2]);
    float tz = 2 * (qx * v[1] - qy * v[0]);
    out[0] = v[0] + qw * tx + (qy * tz - qz * ty);
    out[1] = v[1] + qw * ty + (qz * tx - qx * tz);
    out[2] = v[2] + qw * tz + (qx * ty - qy * tx);
}

void render_icon_3d(int cell, const float position[3], const float rotation[4], const float *rgb,
                    float half_size, float alpha) {
    float c[4] = {rgb[0], rgb[1], rgb[2], alpha};
    float cx = cell_x(cell), cy = cell_y(cell);
    const float lx[4] = {half_size, -half_size, -half_size, half_size};
    // The square lies in the local xy plane with +y at the top row of the cell, and is then turned
    // by the quaternion and moved to position.
    const float ly[4] = {half_size, half_size, -half_size, -half_size};
    const float tu[4] = {cx + 64, cx, cx, cx + 64};
    const float tv[4] = {cy, cy, cy + 64, cy + 64};
    float p[4][3];
    for (int i = 0; i < 4; i++) {
        float local[3] = {lx[i], ly[i], 0};
        rotate_by_quaternion(rotation, local, p[i]);
        for (int k = 0; k < 3; k++) p[i][k] += position[k];
    }
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int t = 0; t < 2; t++) {
        // Capacity is checked per triangle, so a nearly full batch can keep only the first half of
        // the square.
        if (textured_batch.count >= TexturedBatch::capacity) return;
        float *v = textured_batch.data + textured_batch.count;
        for (int k = 0; k < 3; k++) {
            int i = order[3 * t + k];
            put_textured(v + 9 * k, p[i][0], p[i][1], p[i][2], tu[i], tv[i], c);
        }
        textured_batch.count += TexturedBatch::triangle_floats;
    }
}

void render_mark() { textured_mark = textured_batch.count; }

// Scales each textured vertex emitted since render_mark about the origin, turns it and then moves
// it. z, UV and colour stay as they are. With scale 2, angle 0 and a move of (10, 0), the point
// (3, 4) becomes (16, 8).
void render_transform_since_mark(float scale, float angle, float dx, float dy) {
    float cs = cosf(angle), sn = sinf(angle);
    for (int i = textured_mark; i + TEXTURED_VERTEX_FLOATS <= textured_batch.count;
         i += TEXTURED_VERTEX_FLOATS) {
        float *v = textured_batch.data + i;
        float x = scale * v[0], y = scale * v[1];
        v[0] = x * cs - y * sn + dx;
        v[1] = x * sn + y * cs + dy;
    }
}

// ---------------------------------------------------------------------------------------------
// 3D emitters

static inline void colour_triangle(const float *a, const float *b, const float *c, float r, float g,
                                   float bl) {
    if (colour_batch.count >= ColourBatch::capacity) return;
    float *v = colour_batch.data + colour_batch.count;
    const float *points[3] = {a, b, c};
    for (int i = 0; i < 3; i++, v += 6) {
        v[0] = points[i][0];
        v[1] = points[i][1];
        v[2] = points[i][2];
        v[3] = r;
        v[4] = g;
        v[5] = bl;
    }
    colour_batch.count += ColourBatch::triangle_floats;
}

// A quad a b c d seen from both sides.
static void two_sided_quad(const float *a, const float *b, const float *c, const float *d, float r,
                           float g, float bl) {
    // Each triangle is emitted in both windings, so face culling keeps one of the pair from either
    // side.
    colour_triangle(a, b, c, r, g, bl);
    colour_triangle(a, c, d, r, g, bl);
    colour_triangle(a, c, b, r, g, bl);
    colour_triangle(a, d, c, r, g, bl);
}

// A zero vector is left as it is, not divided by zero.
static void normalise(float *v) {
    float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

void render_line_3d(float x0, float y0, float z0, float x1, float y1, float z1, float r, float g,
                    float b, float half_width) {
    // -1 asks for the default half width of 0.01. A line of zero length draws nothing.
    if (half_width == -1) half_width = 0.01f;
    float t[3] = {x1 - x0, y1 - y0, z1 - z0};
    float length = sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (length == 0) return;
    t[0] /= length;
    t[1] /= length;
    t[2] /= length;
    // The first side lies in the xy plane, across the line. A line straight along z has no such
    // direction, so the yz plane is used instead: a direction of (0, 0, 1) gives (0, 1, 0).
    float p[3] = {t[1], -t[0], 0};
    if (t[0] == 0 && t[1] == 0) {
        p[0] = 0;
        p[1] = t[2];
        p[2] = -t[1];
    }
    normalise(p);
    // The second side is t × p. For a line along x, p = (0, -1, 0) and q = (0, 0, -1), so two
    // crossed ribbons keep the line visible from any angle.
    float q[3] = {t[1] * p[2] - t[2] * p[1], t[2] * p[0] - t[0] * p[2], t[0] * p[1] - t[1] * p[0]};
    const float *sides[2] = {p, q};
    for (const float *s : sides) {
        float h[3] = {s[0] * half_width, s[1] * half_width, s[2] * half_width};
        float a[3] = {x0 + h[0], y0 + h[1], z0 + h[2]};
        float bb[3] = {x0 - h[0], y0 - h[1], z0 - h[2]};
        float c[3] = {x1 - h[0], y1 - h[1], z1 - h[2]};
        float d[3] = {x1 + h[0], y1 + h[1], z1 + h[2]};
        two_sided_quad(a, bb, c, d, r, g, b);
    }
}

void render_marker_3d(float x, float y, float z, float r, float g, float b) {
    const float s = 0.2f;
    // xy, xz and yz planes
    for (int plane = 0; plane < 3; plane++) {
        // Plane 0 offsets x and y, plane 1 offsets x and z, and plane 2 offsets y and z. Each
        // gives a square 0.4 wide centred on the point.
        int i = plane == 2 ? 1 : 0;
        int j = plane == 0 ? 1 : 2;
        float corners[4][3];
        const float du[4] = {-s, s, s, -s}, dv[4] = {-s, -s, s, s};
        for (int k = 0; k < 4; k++) {
            corners[k][0] = x;
            corners[k][1] = y;
            corners[k][2] = z;
            corners[k][i] += du[k];
            corners[k][j] += dv[k];
        }
        two_sided_quad(corners[0], corners[1], corners[2], corners[3], r, g, b);
    }
}

// ---------------------------------------------------------------------------------------------
// Block models

static inline void lit_vertex(float *v, const float *corner, const float *uv, const float *normal,
                              const float *position, float scale) {
    v[0] = corner[0] * scale + position[0];
    v[1] = corner[1] * scale + position[1];
    v[2] = corner[2] * scale + position[2];
    v[3] = normal[0];
    v[4] = normal[1];
    v[5] = normal[2];
    v[6] = uv[0];
    v[7] = uv[1];
    // Every block vertex carries the same constant as its third UV float.
    v[8] = 1.1f;
}

void render_append_block_mesh(int type, const float position[3], float scale) {
    if (type < 0 || type >= BLOCK_TYPE_SLOTS) return;
    const BlockType &t = block_types[type];
    if (!t.mesh_parts) return;
    // Face normals in direction order d: +x, -x, +y, -y, +z, -z.
    static const float NORMALS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int r = 0; r < t.region_count; r++) {
        const MeshPart &part = t.mesh_parts[r];
        for (int d = 0; d < 6; d++) {
            // Side quads and inner quads of a direction share the same corner arrays, counted one
            // after the other.
            int quads = part.side_quads[d] + part.inner_quads[d];
            for (int q = 0; q < quads; q++) {
                const float *k[4], *uv[4];
                for (int c = 0; c < 4; c++) {
                    // If any corner array of this direction is missing, the whole block ends here,
                    // including regions not yet reached.
                    if (!part.corner_pos[c][d] || !part.corner_uv[c][d]) return;
                    // Corners of quad q start 3 floats further on per quad, and their UVs 2 floats
                    // further on.
                    k[c] = part.corner_pos[c][d] + 3 * q;
                    uv[c] = part.corner_uv[c][d] + 2 * q;
                }
                const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
                for (const auto &tri : order) {
                    // A full builder skips the triangle but keeps looping, so nothing more is
                    // added.
                    if (mesh_builder.count >= LitBuilder::capacity) continue;
                    float *v = mesh_builder.data + mesh_builder.count;
                    for (int i = 0; i < 3; i++)
                        lit_vertex(v + 9 * i, k[tri[i]], uv[tri[i]], NORMALS[d], position, scale);
                    mesh_builder.count += LitBuilder::triangle_floats;
                }
            }
        }
    }
}

void render_block_icon(int type, const float position[3], float size) {
    if (type < 0 || type >= BLOCK_TYPE_SLOTS) return;
    const BlockType &t = block_types[type];
    float scale, offset[3];
    if (t.group_id == -1) {
        // Single cell: the model's voxel extent around the position.
        float origin[3];
        for (int a = 0; a < 3; a++) {
            // Offsets use the voxel extent: a model 8 voxels wide drawn at size 2 is offset by 1,
            // so its origin sits 1 below the position on that axis.
            float e = (float)(t.voxel_max[a] - t.voxel_min[a] + 1);
            offset[a] = e * size / 16;
            origin[a] = position[a] - offset[a];
        }
        scale = size;
        render_append_block_mesh(type, origin, size);
    } else {
        // Multi-cell block led by this type: the largest extent of the group fits the size.
        float e[3];
        for (int a = 0; a < 3; a++) e[a] = (float)(t.group_max[a] - t.group_min[a] + 1);
        float largest = std::max(e[0], std::max(e[1], e[2]));
        // The widest axis of the group is fitted to the size. A group 2 cells wide and 1 deep and
        // high, starting at cell 0, at size 1 gets scale 4 and offsets of 0.5 along x and 0.25
        // along y and z.
        scale = 8 / largest * size;
        for (int a = 0; a < 3; a++) offset[a] = (e[a] / 2 + t.group_min[a]) * scale / 8;
        // Every type whose group_id names this type is one cell of the group, drawn at its cell
        // offset times the scale.
        for (int id = 0; id < block_type_count && id < BLOCK_TYPE_SLOTS; id++) {
            const BlockType &cell = block_types[id];
            if (cell.group_id != type) continue;
            float at[3];
            for (int a = 0; a < 3; a++) at[a] = position[a] + scale * cell.cell_offset[a] - offset[a];
            render_append_block_mesh(id, at, scale);
        }
    }
    // Terminal cubes of the type's wire declarations.
    for (int i = 0; i < t.setting_count && t.settings; i++) {
        const BlockSetting &s = t.settings[i];
        // Only settings of type 7 and above get a terminal cube, passed to the wire mesh as s.type
        // - 6.
        if (s.type < 7) continue;
        float centre[3];
        // Positions count in eighths of a cell, and + 0.5 centres the cube in its eighth, moved
        // with the same offset as the model.
        for (int a = 0; a < 3; a++) centre[a] = position[a] + scale * ((s.position[a] + 0.5f) * 0.125f) - offset[a];
        float half = 0.11875f * scale;
        wire_mesh_add_box(centre, s.type - 6, half, half, half);
    }
    // The type's script labels are drawn last, at the same position and scale.
    scriptlabel_draw_type_icons(type, position, scale);
}
