// Vertex batches filled during the render pass and drawn by one upload and one draw call each,
// and the 2D / 3D emitters that append to them.
#pragma once
#include <cstdint>

enum {
    COLOUR_VERTEX_FLOATS = 6,        // x y z r g b
    COLOUR_ALPHA_VERTEX_FLOATS = 7,  // x y z r g b a
    TEXTURED_VERTEX_FLOATS = 9,      // x y z u v r g b a
    LIT_VERTEX_FLOATS = 9,           // x y z nx ny nz u v light
    DEPTH_VERTEX_FLOATS = 3,         // x y z
    BATCH_TRIANGLES = 65535,
    BUILDER_TRIANGLES = 262143,
};

struct ColourVertex { float x, y, z, r, g, b; };
struct ColourAlphaVertex { float x, y, z, r, g, b, a; };
struct TexturedVertex { float x, y, z, u, v, r, g, b, a; };
struct LitVertex { float x, y, z, nx, ny, nz, u, v, light; };
struct DepthVertex { float x, y, z; };

// count: floats in use, always a whole number of triangles.
template <int VERTEX_FLOATS, int TRIANGLES>
struct VertexBatch {
    static constexpr int vertex_floats = VERTEX_FLOATS;
    static constexpr int triangle_floats = 3 * VERTEX_FLOATS;
    static constexpr int capacity = TRIANGLES * 3 * VERTEX_FLOATS;  // in floats
    int count;
    float data[TRIANGLES * 3 * VERTEX_FLOATS];
};

using ColourBatch = VertexBatch<COLOUR_VERTEX_FLOATS, BATCH_TRIANGLES>;
using ColourAlphaBatch = VertexBatch<COLOUR_ALPHA_VERTEX_FLOATS, BATCH_TRIANGLES>;
using TexturedBatch = VertexBatch<TEXTURED_VERTEX_FLOATS, BATCH_TRIANGLES>;
using LitBuilder = VertexBatch<LIT_VERTEX_FLOATS, BUILDER_TRIANGLES>;
using DepthBuilder = VertexBatch<DEPTH_VERTEX_FLOATS, BUILDER_TRIANGLES>;

extern ColourBatch colour_batch;
extern ColourAlphaBatch colour_alpha_batch;
extern TexturedBatch textured_batch;
extern LitBuilder mesh_builder;
extern DepthBuilder depth_builder;
extern int textured_mark;

// Appends one triangle (three vertices of the batch's format) when it fits; 1 written, 0 dropped.
template <class B>
inline int batch_triangle(B &batch, const float *vertices) {
    if (batch.count >= B::capacity) return 0;
    float *out = batch.data + batch.count;
    for (int i = 0; i < B::triangle_floats; i++) out[i] = vertices[i];
    batch.count += B::triangle_floats;
    return 1;
}

void render_reset_batches();

// Flushes: draw the batch as a triangle list with the given column-major matrix and empty it.
// Blending, depth state and the bound texture are the caller's.
void render_flush_colour(const float *mvp);
void render_flush_colour_alpha(const float *mvp);
void render_flush_textured(const float *mvp);
void render_flush_textured_blurred(const float *mvp);
// Draws LitVertex data (mesh_builder for 3D block icons) with the lit program, then sets *count
// to 0. The fade centre and zoom come from the camera.
void render_flush_lit(const float *vertices, int *count, const float light[3], const float *mvp,
                      const float *depth_matrix, float fade_near, float fade_far);
// Draws the block icons gathered in mesh_builder: lit by the camera's light, with no cast shadow.
void render_flush_block_icons(const float *mvp);

// 2D emitters (screen points, y down). Colours are float RGB, alpha separate.
void render_rect(const float *rgb, float x0, float y0, float x1, float y1, float z, float alpha);
// A flat rectangle shading from the top colour at y0 to the bottom colour at y1.
void render_rect_gradient(const float *top, const float *bottom, float x0, float y0, float x1, float y1, float z,
                          float alpha);
void render_rect_colour(const float *rgb, float x0, float y0, float x1, float y1, float z,
                        float alpha);
void render_quad(const float *rgb, float x0, float y0, float x1, float y1, float x2, float y2,
                 float x3, float y3, float z, float alpha);
// A flat triangle with a colour (RGBA) per corner, kept facing the viewer whichever way its
// corners wind.
void render_triangle(float x0, float y0, const float *rgba0, float x1, float y1, const float *rgba1, float x2,
                     float y2, const float *rgba2, float z);
void render_rect_white(float x0, float y0, float x1, float y1, float z, float depth);
void render_icon(int cell, const float *rgb, float x, float y, float z, float half_width,
                 float half_height, float alpha);
void render_icon_large(int cell, float x, float y, float z, float half_size, float alpha);
void render_icon_rotated(int cell, const float *rgb, float x, float y, float z, float half_width,
                         float half_height, float angle, float alpha);
void render_icon_3d(int cell, const float position[3], const float rotation[4], const float *rgb,
                    float half_size, float alpha);
// A flat-coloured triangle in 3D (or screen points with z as depth) whose alpha fades from corner to corner.
void render_triangle_faded(const float a[3], const float b[3], const float c[3], const float *rgb,
                           const float alpha[3]);
void render_mark();
void render_transform_since_mark(float scale, float angle, float dx, float dy);

// Block models into mesh_builder (LitVertex, light 1.1): the quads of every mesh part, and a
// type fitted around a position for icons (terminal cubes into colour_batch).
void render_append_block_mesh(int type, const float position[3], float scale);
void render_block_icon(int type, const float position[3], float size);

// 3D emitters into colour_batch.
void render_line_3d(float x0, float y0, float z0, float x1, float y1, float z1, float r, float g,
                    float b, float half_width);
void render_marker_3d(float x, float y, float z, float r, float g, float b);

// Textured rectangle with an explicit atlas rectangle (pixels; u0 at x0, v0 at y0, so swapped u
// mirrors) and a tint at the top (y0) and bottom (y1) edges. The building block of the emitters,
// panels and text; written in the rectangle winding, so x0 > x1 alone is culled.
void render_textured_rect(float x0, float y0, float x1, float y1, float z, float u0, float v0,
                          float u1, float v1, const float top_rgba[4], const float bottom_rgba[4]);
