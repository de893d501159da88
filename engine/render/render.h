// Long-lived GL objects of the renderer: the shader programs, the one shared vertex buffer, the
// shadow-map framebuffer, the texture atlas and its CPU copy; PNG and small image utilities.
#pragma once
#include <GLES2/gl2.h>
#include <cstdint>

constexpr int ATLAS_SIZE = 2048;
constexpr int WHITE_ICON_CELL = 991;
constexpr int SHADOW_MAP_SIZE = 2048;

enum ShaderProgram {
    PROGRAM_COLOUR,
    PROGRAM_COLOUR_ALPHA,
    PROGRAM_TEXTURED_ALPHA,
    PROGRAM_TEXTURED_GREY,
    PROGRAM_TEXTURED,
    PROGRAM_TEXTURED_BLURRED,
    PROGRAM_LIT,
    PROGRAM_DEPTH,
    PROGRAM_DEPTH_CUTOUT,
    PROGRAM_COUNT
};

// Locations of one program; -1 where the program has no such input.
struct RenderProgram {
    GLuint program;
    GLint pos;        // "pos"
    GLint colour;     // "rgb" or "rgba"
    GLint uv;         // "uv", "uva" or "uvl"
    GLint normal;     // "normal"
    GLint mvp_mat;
    GLint texture;    // "texture" or "tex"
    GLint m_mat, depth_mat, light, fog_dist, fog_center, zoom, depth_map;
};

extern RenderProgram render_programs[PROGRAM_COUNT];

extern uint8_t *atlas_pixels;          // RGBA8, ATLAS_SIZE x ATLAS_SIZE, row 0 = top of atlas.png
extern GLuint atlas_texture;           // 0 until the first render_update_atlas
extern GLuint shadow_texture;
extern GLuint shadow_framebuffer;
extern GLuint shadow_depth_renderbuffer;
extern GLuint render_vertex_buffer;
extern uint8_t mag_filter_linear;

// Start-up. Returns 1 when ready; 0 when no GL context is current (the renderer stays off). A
// missing or wrong atlas or a program that does not build ends the program with the reason.
int render_init();
// The GL part of start-up; 0 after printing why it failed.
int render_start_gl();
void render_shutdown();

void render_set_mag_filter(uint8_t linear);
// The first call creates atlas_texture from all of atlas_pixels whatever the rectangle; later
// calls replace the rectangle with tightly packed pixels (null: from the start of atlas_pixels).
void render_update_atlas(int x, int y, int width, int height, const uint8_t *pixels);
GLuint render_create_texture(const uint8_t *pixels, int size, uint8_t linear_mag);
void render_delete_texture(GLuint texture);

// Both return 0 after printing the log when compiling or linking fails.
GLuint render_compile_shader(GLenum kind, const char *source);
GLuint render_link_program(GLuint vertex_shader, GLuint fragment_shader);
// Builds the nine programs and keeps their locations; 0 when one fails.
int render_build_programs();

// Reads a bundle resource and decodes it to RGBA8; the image must be ATLAS_SIZE square. Returns a
// malloc'd buffer, or null after printing why.
uint8_t *render_load_png(const char *name);
// Encodes and writes atomically; always frees pixels. Returns 1 when the file was written.
int render_save_png(const char *path, uint8_t *pixels, int width, int height);
void render_halve_image(const uint8_t *src, uint8_t *dst, int width, int height);
void render_flip_image(uint8_t *pixels, int width, int height);
void render_check_gl();

// An off-screen target of our own: RGBA8 colour and 24-bit depth renderbuffers. The framebuffer
// and viewport bound before are kept and bound again at the end.
struct OffscreenTarget {
    GLuint framebuffer, colour, depth;
    GLint saved_framebuffer;
    GLint saved_viewport[4];
    int width, height;
};
// Binds the target with a viewport over all of it; 1 when complete. On 0 nothing is left bound
// or allocated.
int render_offscreen_begin(OffscreenTarget *target, int width, int height);
// Reads the RGBA bytes (bottom row first) into pixels unless null, then deletes the target and
// restores the previous framebuffer and viewport.
void render_offscreen_end(OffscreenTarget *target, uint8_t *pixels);
