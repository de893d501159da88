/*
 * Owns the GL objects the renderer shares: the shader programs, the atlas texture and its pixel
 * copy, the shadow map target and one vertex buffer. render_init checks for a context and runs
 * render_start_gl. That builds the shadow target, loads atlas.png into atlas_pixels, uploads it,
 * sets depth, blend and culling state, and builds every program in PROGRAM_SOURCES.
 * render_update_atlas sends later writes to atlas_pixels on to the texture. The remaining
 * functions load, save, halve and flip RGBA images, and open and close an offscreen target that
 * puts back the previous framebuffer and viewport.
 */
#include "engine/render/render.h"

#include <GLES2/gl2ext.h>

#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/batch.h"
#include "engine/shell/ios.h"
#include "engine/util.h"

// Indexed in the order of PROGRAM_SOURCES. A location a program lacks holds GL's -1.
RenderProgram render_programs[PROGRAM_COUNT];
// The atlas as RGBA bytes, ATLAS_SIZE square. It is kept after upload so strips can be written
// into it and sent again, and it is freed only by render_shutdown.
uint8_t *atlas_pixels;
GLuint atlas_texture;
GLuint shadow_texture;
GLuint shadow_framebuffer;
GLuint shadow_depth_renderbuffer;
GLuint render_vertex_buffer;
// The last magnification filter set through render_set_mag_filter, cached to skip repeated GL
// calls; render_init resets it to 0.
uint8_t mag_filter_linear;

// ---------------------------------------------------------------------------------------------
// Shader sources (GLSL ES 1.00)

static const char *const COLOUR_VS =
    "attribute vec3 pos;\n"
    "attribute vec3 rgb;\n"
    "uniform mat4 mvp_mat;\n"
    "varying vec3 v_rgb;\n"
    "void main() {\n"
    "    v_rgb = rgb;\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "}\n";
static const char *const COLOUR_FS =
    "precision mediump float;\n"
    "varying vec3 v_rgb;\n"
    "void main() { gl_FragColor = vec4(v_rgb, 1.0); }\n";

static const char *const COLOUR_ALPHA_VS =
    "attribute vec3 pos;\n"
    "attribute vec4 rgba;\n"
    "uniform mat4 mvp_mat;\n"
    "varying vec4 v_rgba;\n"
    "void main() {\n"
    "    v_rgba = rgba;\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "}\n";
static const char *const COLOUR_ALPHA_FS =
    "precision mediump float;\n"
    "varying vec4 v_rgba;\n"
    "void main() { gl_FragColor = v_rgba; }\n";

// The z of uva scales the texel's own alpha; the texel's RGB passes through unchanged.
static const char *const TEXTURED_ALPHA_VS =
    "attribute vec3 pos;\n"
    "attribute vec3 uva;\n"
    "uniform mat4 mvp_mat;\n"
    "varying vec3 v_uva;\n"
    "void main() {\n"
    "    v_uva = uva;\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "}\n";
static const char *const TEXTURED_ALPHA_FS =
    "precision mediump float;\n"
    "uniform sampler2D texture;\n"
    "varying vec3 v_uva;\n"
    "void main() {\n"
    "    vec4 c = texture2D(texture, v_uva.xy);\n"
    "    gl_FragColor = vec4(c.rgb, c.a * v_uva.z);\n"
    "}\n";

// The z of uvl multiplies the texel's RGB as a brightness, and the output is always opaque.
static const char *const TEXTURED_GREY_VS =
    "attribute vec3 pos;\n"
    "attribute vec3 uvl;\n"
    "uniform mat4 mvp_mat;\n"
    "varying vec3 v_uvl;\n"
    "void main() {\n"
    "    v_uvl = uvl;\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "}\n";
static const char *const TEXTURED_GREY_FS =
    "precision mediump float;\n"
    "uniform sampler2D texture;\n"
    "varying vec3 v_uvl;\n"
    "void main() { gl_FragColor = vec4(texture2D(texture, v_uvl.xy).rgb * v_uvl.z, 1.0); }\n";

// The texel is multiplied by the per-vertex RGBA. The blurred program shares this vertex shader.
static const char *const TEXTURED_VS =
    "attribute vec3 pos;\n"
    "attribute vec2 uv;\n"
    "attribute vec4 rgba;\n"
    "uniform mat4 mvp_mat;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_rgba;\n"
    "void main() {\n"
    "    v_uv = uv;\n"
    "    v_rgba = rgba;\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "}\n";
static const char *const TEXTURED_FS =
    "precision mediump float;\n"
    "uniform sampler2D texture;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_rgba;\n"
    "void main() { gl_FragColor = texture2D(texture, v_uv) * v_rgba; }\n";
// The bias only blurs a texture that has a mipmap chain (the backdrop).
static const char *const TEXTURED_BLURRED_FS =
    "precision mediump float;\n"
    "uniform sampler2D tex;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_rgba;\n"
    "void main() { gl_FragColor = texture2D(tex, v_uv, 7.0) * v_rgba; }\n";

// v_form_shadow is 1 where dot(n, light) is 0 or above, 0.3 at -0.5, and 0 at about -0.71 or
// below. v_fade is 0 within fog_dist.x of fog_center on the xz plane, 1 beyond fog_dist.y, and
// linear between. The shadow lookup position is pushed along the normal by at least 0.1, growing
// with zoom. The tap spread shrinks as zoom grows and never exceeds 0.001.
static const char *const LIT_VS =
    "attribute vec3 pos;\n"
    "attribute vec3 normal;\n"
    "attribute vec3 uvl;\n"
    "uniform mat4 m_mat;\n"
    "uniform mat4 mvp_mat;\n"
    "uniform mat4 depth_mat;\n"
    "uniform vec3 light;\n"
    "uniform vec2 fog_dist;\n"
    "uniform vec3 fog_center;\n"
    "uniform float zoom;\n"
    "varying vec3 v_uvl;\n"
    "varying vec3 v_shadow_pos;\n"
    "varying float v_form_shadow;\n"
    "varying float v_fade;\n"
    "varying float v_spread;\n"
    "void main() {\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "    vec3 n = (m_mat * vec4(normal, 0.0)).xyz;\n"
    "    v_form_shadow = clamp(1.4 * dot(n, light) + 1.0, 0.0, 1.0);\n"
    "    vec4 w = m_mat * vec4(pos, 1.0);\n"
    "    vec2 dxz = w.xz - fog_center.xz;\n"
    "    float d = sqrt(dxz.x * dxz.x + dxz.y * dxz.y);\n"
    "    v_fade = clamp((d - fog_dist.x) / (fog_dist.y - fog_dist.x), 0.0, 1.0);\n"
    "    v_spread = min(0.01 / zoom, 0.001);\n"
    "    float offset = max(0.009 * zoom, 0.1);\n"
    "    v_shadow_pos = (depth_mat * vec4(pos + offset * normal, 1.0)).xyz;\n"
    "    v_uvl = uvl;\n"
    "}\n";
// Each of the four taps counts 1 when the stored depth is nearer than this fragment. UNPACK
// reverses the packing that DEPTH_FS writes. The taps' mean, faded out with distance, adds to the
// form shadow, capped at 1. The final colour blends two texels, the second 10/2048 of the texture
// to the right. l = v_uvl.z - 0.35·shadow, so l = 1 gives the first texel alone and l = 0 the
// second alone.
static const char *const LIT_FS =
    "precision highp float;\n"
    "uniform sampler2D texture;\n"
    "uniform sampler2D depth_map;\n"
    "varying vec3 v_uvl;\n"
    "varying vec3 v_shadow_pos;\n"
    "varying float v_form_shadow;\n"
    "varying float v_fade;\n"
    "varying float v_spread;\n"
    "const vec4 UNPACK = vec4(1.0 / (255.0 * 255.0 * 255.0), 1.0 / (255.0 * 255.0), 1.0 / 255.0, 1.0);\n"
    "float tap(vec2 k) {\n"
    "    float depth = dot(texture2D(depth_map, v_shadow_pos.xy + k * v_spread), UNPACK);\n"
    "    return depth < v_shadow_pos.z ? 1.0 : 0.0;\n"
    "}\n"
    "void main() {\n"
    "    float cast_shadow = tap(vec2(-0.94201624, -0.39906216)) + tap(vec2(0.94558609, -0.76890725))\n"
    "               + tap(vec2(-0.094184101, -0.92938870)) + tap(vec2(0.34495938, 0.29387760));\n"
    "    cast_shadow = 0.25 * cast_shadow * (1.0 - v_fade);\n"
    "    float shadow = min(1.0, v_form_shadow + cast_shadow);\n"
    "    vec3 rgb1 = texture2D(texture, v_uvl.xy).rgb;\n"
    "    vec3 rgb2 = texture2D(texture, v_uvl.xy + vec2(10.0 / 2048.0, 0.0)).rgb;\n"
    "    float l = v_uvl.z - 0.35 * shadow;\n"
    "    gl_FragColor = vec4(l * rgb1 + (1.0 - l) * rgb2, 1.0);\n"
    "}\n";

// Clip-space z is mapped from -1..1 to 0..1 and spread over four 8-bit channels at successive
// scales of 255, which holds more precision in the RGBA shadow texture than one byte would. The
// subtraction takes out of each channel the part that the next finer channel already carries.
static const char *const DEPTH_VS =
    "attribute vec3 pos;\n"
    "uniform mat4 mvp_mat;\n"
    "varying float v_z;\n"
    "void main() {\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "    v_z = gl_Position.z;\n"
    "}\n";
// The light projection is orthographic, so no division by w.
static const char *const DEPTH_FS =
    "precision highp float;\n"
    "varying float v_z;\n"
    "void main() {\n"
    "    float depth = 0.5 * v_z + 0.5;\n"
    "    vec4 pack = fract(depth * vec4(255.0 * 255.0 * 255.0, 255.0 * 255.0, 255.0, 1.0));\n"
    "    pack -= vec4(0.0, pack.x / 255.0, pack.y / 255.0, pack.z / 255.0);\n"
    "    gl_FragColor = pack;\n"
    "}\n";

static const char *const DEPTH_CUTOUT_VS =
    "attribute vec3 pos;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 mvp_mat;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "    v_uv = uv;\n"
    "    gl_Position = mvp_mat * vec4(pos, 1.0);\n"
    "}\n";
// Texels with alpha below 0.5 are discarded, so only the opaque parts of a texture write depth;
// the colour written is zero.
static const char *const DEPTH_CUTOUT_FS =
    "precision highp float;\n"
    "uniform sampler2D texture;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "    if (texture2D(texture, v_uv).a < 0.5) discard;\n"
    "    gl_FragColor = vec4(0.0);\n"
    "}\n";

struct ProgramSource {
    const char *name;
    const char *vertex;
    const char *fragment;
};

// The order must match the PROGRAM_ enum. render_build_programs stores entry i at
// render_programs[i] and compares i against the enum values.
static const ProgramSource PROGRAM_SOURCES[PROGRAM_COUNT] = {
    {"colour", COLOUR_VS, COLOUR_FS},
    {"colour_alpha", COLOUR_ALPHA_VS, COLOUR_ALPHA_FS},
    {"textured_alpha", TEXTURED_ALPHA_VS, TEXTURED_ALPHA_FS},
    {"textured_grey", TEXTURED_GREY_VS, TEXTURED_GREY_FS},
    {"textured", TEXTURED_VS, TEXTURED_FS},
    {"textured_blurred", TEXTURED_VS, TEXTURED_BLURRED_FS},
    {"lit", LIT_VS, LIT_FS},
    {"depth", DEPTH_VS, DEPTH_FS},
    {"depth_cutout", DEPTH_CUTOUT_VS, DEPTH_CUTOUT_FS},
};

// ---------------------------------------------------------------------------------------------
// Shaders

static void print_log(const char *what, GLuint object, int is_program) {
    // GL's log length counts the terminating zero, so a length of 1 or less means there is no
    // text.
    GLint length = 0;
    if (is_program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        char *log = (char *)malloc((size_t)length);
        if (is_program) glGetProgramInfoLog(object, length, nullptr, log);
        else glGetShaderInfoLog(object, length, nullptr, log);
        fprintf(stderr, "render: %s failed:\n%s\n", what, log);
        free(log);
    } else {
        fprintf(stderr, "render: %s failed (no log)\n", what);
    }
}

// Returns 0 on any failure, after logging and, for a failed compile, deleting the shader.
// glCreateShader gives 0 when no context is current.
GLuint render_compile_shader(GLenum kind, const char *source) {
    GLuint shader = glCreateShader(kind);
    if (!shader) {
        fprintf(stderr, "render: glCreateShader failed (no GL context?)\n");
        return 0;
    }
    GLint length = (GLint)strlen(source);
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        print_log(kind == GL_VERTEX_SHADER ? "compiling a vertex shader" : "compiling a fragment shader",
                  shader, 0);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint render_link_program(GLuint vertex_shader, GLuint fragment_shader) {
    // A 0 from either compile passes through as 0 without any GL call.
    if (!vertex_shader || !fragment_shader) return 0;
    GLuint program = glCreateProgram();
    if (!program) return 0;
    glAttachShader(program, vertex_shader);
    glAttachShader(program, fragment_shader);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        print_log("linking a program", program, 1);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

static GLint attribute(GLuint program, const char *name) { return glGetAttribLocation(program, name); }
static GLint uniform(GLuint program, const char *name) { return glGetUniformLocation(program, name); }

// Stops at the first program that fails and returns 0, leaving the earlier programs built; 1 means
// all of them were built.
int render_build_programs() {
    for (int i = 0; i < PROGRAM_COUNT; i++) {
        const ProgramSource &source = PROGRAM_SOURCES[i];
        GLuint vs = render_compile_shader(GL_VERTEX_SHADER, source.vertex);
        // The fragment shader is compiled only if the vertex shader compiled.
        GLuint fs = vs ? render_compile_shader(GL_FRAGMENT_SHADER, source.fragment) : 0;
        GLuint program = render_link_program(vs, fs);
        if (!program) {
            fprintf(stderr, "render: shader program \"%s\" could not be built\n", source.name);
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return 0;
        }
        RenderProgram &p = render_programs[i];
        p = RenderProgram{};
        p.program = program;
        p.pos = attribute(program, "pos");
        // Every program except colour names its colour attribute rgba. A program without the
        // attribute gets -1.
        p.colour = attribute(program, i == PROGRAM_COLOUR ? "rgb" : "rgba");
        p.uv = attribute(program, "uv");
        // uv is looked up first, then replaced by the program's own texture-coordinate name: uva,
        // or uvl for the grey and lit programs.
        if (i == PROGRAM_TEXTURED_ALPHA) p.uv = attribute(program, "uva");
        if (i == PROGRAM_TEXTURED_GREY || i == PROGRAM_LIT) p.uv = attribute(program, "uvl");
        p.normal = attribute(program, "normal");
        p.mvp_mat = uniform(program, "mvp_mat");
        // The blurred fragment shader names its sampler tex rather than texture.
        p.texture = uniform(program, i == PROGRAM_TEXTURED_BLURRED ? "tex" : "texture");
        p.m_mat = uniform(program, "m_mat");
        p.depth_mat = uniform(program, "depth_mat");
        p.light = uniform(program, "light");
        p.fog_dist = uniform(program, "fog_dist");
        p.fog_center = uniform(program, "fog_center");
        p.zoom = uniform(program, "zoom");
        p.depth_map = uniform(program, "depth_map");
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Textures and the atlas

GLuint render_create_texture(const uint8_t *pixels, int size, uint8_t linear_mag) {
    // Minification is linear with no mipmaps. The data is size × size RGBA bytes, and the new
    // texture stays bound to the active unit.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear_mag ? GL_LINEAR : GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return texture;
}

void render_delete_texture(GLuint texture) {
    // A name of 0 is skipped, so a texture that was never made can be passed.
    if (texture) glDeleteTextures(1, &texture);
}

void render_set_mag_filter(uint8_t linear) {
    // This acts on whatever texture is bound at the time. The call is skipped when the recorded
    // value already matches.
    if (linear == mag_filter_linear) return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    mag_filter_linear = linear;
}

void render_update_atlas(int x, int y, int width, int height, const uint8_t *pixels) {
    // Without pixels, nothing happens. The first call creates the texture from the whole buffer on
    // unit 0 and ignores the rectangle.
    if (!atlas_pixels) return;
    if (!atlas_texture) {
        glActiveTexture(GL_TEXTURE0);
        atlas_texture = render_create_texture(atlas_pixels, ATLAS_SIZE, 0);
        return;
    }
    // An empty rectangle sends nothing.
    if (width <= 0 || height <= 0) return;
    // The update goes to the atlas whatever texture was drawn last (a card, a thumbnail).
    glActiveTexture(GL_TEXTURE0);
    GLint bound = 0;
    // The current binding is saved and rebound afterwards, so callers keep their texture state.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels ? pixels : atlas_pixels);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// ---------------------------------------------------------------------------------------------
// PNG and images

uint8_t *render_load_png(const char *name) {
    // The name is resolved inside the app bundle, and the file's bytes are freed once decoded.
    const char *path = ios_bundle_path(name);
    size_t length = 0;
    uint8_t *file = util_read_file(path, &length);
    if (!file) {
        fprintf(stderr, "render: cannot read \"%s\"\n", path);
        return nullptr;
    }
    unsigned char *pixels = nullptr;
    unsigned width = 0, height = 0;
    // The result is 8-bit RGBA, rows top to bottom. The caller releases it with free, as
    // render_shutdown does for the atlas.
    unsigned error = lodepng_decode32(&pixels, &width, &height, file, length);
    free(file);
    if (error) {
        fprintf(stderr, "render: \"%s\" is not a readable PNG (%s)\n", path, lodepng_error_text(error));
        free(pixels);
        return nullptr;
    }
    // Everything after this indexes the atlas as ATLAS_SIZE square: any other size is refused.
    if (width != ATLAS_SIZE || height != ATLAS_SIZE) {
        fprintf(stderr, "render: \"%s\" is %ux%u, expected %dx%d\n", path, width, height, ATLAS_SIZE,
                ATLAS_SIZE);
        free(pixels);
        return nullptr;
    }
    return pixels;
}

// Takes ownership of pixels and frees them whether or not encoding and writing succeed. Returns
// util_write_file's result, or 0 for empty input or a failed encode.
int render_save_png(const char *path, uint8_t *pixels, int width, int height) {
    unsigned char *png = nullptr;
    size_t png_size = 0;
    int ok = 0;
    if (pixels && width > 0 && height > 0 &&
        lodepng_encode_memory(&png, &png_size, pixels, (unsigned)width, (unsigned)height, LCT_RGBA, 8) == 0) {
        ok = util_write_file(path, png, png_size);
    }
    free(png);
    free(pixels);
    return ok;
}

void render_halve_image(const uint8_t *src, uint8_t *dst, int width, int height) {
    // Each output pixel is the mean of a 2×2 block per channel, alpha included, truncated: 10, 11,
    // 11 and 11 give 10. An odd last row or column is dropped, and dst must hold
    // (width/2)·(height/2) pixels.
    if (height < 2) return;
    int w = width / 2, h = height / 2;
    for (int y = 0; y < h; y++) {
        const uint8_t *row0 = src + (size_t)(2 * y) * width * 4;
        const uint8_t *row1 = row0 + (size_t)width * 4;
        uint8_t *out = dst + (size_t)y * w * 4;
        for (int x = 0; x < w; x++) {
            for (int c = 0; c < 4; c++) {
                int sum = row0[8 * x + c] + row0[8 * x + 4 + c] + row1[8 * x + c] + row1[8 * x + 4 + c];
                out[4 * x + c] = (uint8_t)(sum >> 2);
            }
        }
    }
}

void render_flip_image(uint8_t *pixels, int width, int height) {
    size_t stride = (size_t)width * 4;
    // (height + 1) / 2 includes the middle row of an odd height, which swaps with itself. Every
    // alpha is set to 255 along the way, so the result is opaque.
    for (int i = 0; i < (height + 1) / 2; i++) {
        uint8_t *a = pixels + (size_t)i * stride;
        uint8_t *b = pixels + (size_t)(height - 1 - i) * stride;
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < 3; c++) {
                uint8_t t = a[4 * x + c];
                a[4 * x + c] = b[4 * x + c];
                b[4 * x + c] = t;
            }
            a[4 * x + 3] = 255;
            b[4 * x + 3] = 255;
        }
    }
}

void render_check_gl() {}

// Puts back the saved framebuffer and viewport, deletes the three objects and zeroes their names.
static void release_offscreen(OffscreenTarget *t) {
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)t->saved_framebuffer);
    glDeleteRenderbuffers(1, &t->colour);
    glDeleteRenderbuffers(1, &t->depth);
    glDeleteFramebuffers(1, &t->framebuffer);
    glViewport(t->saved_viewport[0], t->saved_viewport[1], t->saved_viewport[2], t->saved_viewport[3]);
    t->framebuffer = t->colour = t->depth = 0;
}

// On success the new framebuffer stays bound with a width × height viewport until
// render_offscreen_end. On failure, 0 comes back with the old binding and viewport restored.
int render_offscreen_begin(OffscreenTarget *t, int width, int height) {
    t->width = width;
    t->height = height;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &t->saved_framebuffer);
    glGetIntegerv(GL_VIEWPORT, t->saved_viewport);
    glGenFramebuffers(1, &t->framebuffer);
    glGenRenderbuffers(1, &t->colour);
    glGenRenderbuffers(1, &t->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t->colour);
    // RGBA8 colour and 24-bit depth storage come from the OES extension names in gl2ext.h.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        release_offscreen(t);
        return 0;
    }
    glViewport(0, 0, width, height);
    return 1;
}

void render_offscreen_end(OffscreenTarget *t, uint8_t *pixels) {
    if (pixels) {
        // A pack alignment of 1 keeps rows at width × 4 bytes, so pixels must hold width × height
        // × 4 bytes. GL returns the rows bottom-up, which render_flip_image can reverse.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    release_offscreen(t);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

// Without a GL context (tests of game logic) the renderer stays off and 0 is returned. With one,
// a missing atlas or a program that does not build leaves nothing usable: the program stops here
// with the reason rather than drawing garbage.
int render_init() {
    // The reset happens before the context check, so a run without GL still starts with a clean
    // filter cache and empty batches.
    mag_filter_linear = 0;
    render_reset_batches();
    // glGetString returns null when no context is current.
    if (!glGetString(GL_VERSION)) {
        fprintf(stderr, "render: no GL context; drawing is off\n");
        return 0;
    }
    if (!render_start_gl()) {
        fprintf(stderr, "render: start-up failed, see above\n");
        exit(1);
    }
    return 1;
}

int render_start_gl() {
    // A second start-up (tests, a lost context) replaces the GL objects the first one made, but
    // keeps the atlas's pixels: the palette's strip and the block types' strips were written into
    // them, and the file holds neither.
    uint8_t *kept_atlas = atlas_pixels;
    // Clearing atlas_pixels first stops render_shutdown from freeing the buffer that is being
    // kept.
    atlas_pixels = nullptr;
    // Shutdown runs only when an earlier start-up left GL objects or pixels behind.
    if (kept_atlas || atlas_texture || render_vertex_buffer || shadow_framebuffer) render_shutdown();
    GLint previous_framebuffer = 0;
    // Building the shadow target binds its own framebuffer, so the caller's binding is saved here
    // and rebound below.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);

    // The shadow map is an RGBA texture that holds DEPTH_FS's packed depth. It is nearest-filtered
    // so packed channels are never blended, and clamped so edge taps do not wrap. A 16-bit depth
    // renderbuffer serves the depth test while it is drawn.
    glGenTextures(1, &shadow_texture);
    glBindTexture(GL_TEXTURE_2D, shadow_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &shadow_depth_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, shadow_depth_renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
    glGenFramebuffers(1, &shadow_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shadow_texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              shadow_depth_renderbuffer);
    // An incomplete target is only reported, and start-up carries on.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        fprintf(stderr, "render: the shadow framebuffer is incomplete; shadows will be wrong\n");
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous_framebuffer);
    render_check_gl();

    atlas_pixels = kept_atlas ? kept_atlas : render_load_png("atlas.png");
    // The old texture name went with shutdown. Zero makes render_update_atlas below create a fresh
    // texture from all of atlas_pixels, ignoring its rectangle.
    atlas_texture = 0;
    if (!atlas_pixels) {
        fprintf(stderr, "render: the texture atlas \"atlas.png\" could not be loaded\n");
        return 0;
    }
    render_update_atlas(0, 0, ATLAS_SIZE, ATLAS_SIZE, nullptr);

    // LEQUAL lets fragments at equal depth pass. The blend function is set here, but blending is
    // not enabled.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);

    glGenBuffers(1, &render_vertex_buffer);
    // The one vertex buffer is left bound to GL_ARRAY_BUFFER.
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
    render_check_gl();

    // Any program that fails makes this 0, and render_init turns that into an exit.
    return render_build_programs();
}

void render_shutdown() {
    // Each object is deleted only if its name is nonzero, and every name is zeroed afterwards, so
    // a second call finds nothing to delete.
    if (shadow_framebuffer) glDeleteFramebuffers(1, &shadow_framebuffer);
    if (shadow_depth_renderbuffer) glDeleteRenderbuffers(1, &shadow_depth_renderbuffer);
    render_delete_texture(shadow_texture);
    if (render_vertex_buffer) glDeleteBuffers(1, &render_vertex_buffer);
    render_delete_texture(atlas_texture);
    for (RenderProgram &p : render_programs) {
        if (p.program) glDeleteProgram(p.program);
        p = RenderProgram{};
    }
    shadow_framebuffer = shadow_depth_renderbuffer = shadow_texture = 0;
    render_vertex_buffer = atlas_texture = 0;
    // The atlas buffer is freed here. render_start_gl hides a buffer it wants to keep before
    // calling this.
    free(atlas_pixels);
    atlas_pixels = nullptr;
}
