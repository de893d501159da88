// Shared headless GL context for tests: SDL's offscreen video driver with an OpenGL ES 2.0
// context, and an off-screen target of our own (RGBA8 colour, 24-bit depth) to read back from.
// One context per test process; tests that do not draw need none of this.
#pragma once
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gl_fixture {

struct Context {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    bool ok = false;
};

// Creates the context on first use; returns false (with a message) when GL is unavailable.
inline bool context() {
    static Context c;
    static bool tried = false;
    if (tried) return c.ok;
    tried = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "gl_fixture: SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    c.window = SDL_CreateWindow("test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!c.window) {
        fprintf(stderr, "gl_fixture: SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
    }
    c.context = SDL_GL_CreateContext(c.window);
    if (!c.context || SDL_GL_MakeCurrent(c.window, c.context) != 0) {
        fprintf(stderr, "gl_fixture: SDL_GL_CreateContext: %s\n", SDL_GetError());
        return false;
    }
    c.ok = true;
    return true;
}

// An off-screen render target; bind() makes it current with a viewport over all of it.
struct Target {
    GLuint framebuffer = 0, colour = 0, depth = 0;
    int width = 0, height = 0;

    Target(int w, int h) : width(w), height(h) {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
    }
    bool complete() const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void bind() const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
    }
    void clear(float r, float g, float b, float a) const {
        bind();
        glClearColor(r, g, b, a);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // RGBA bytes, top row first.
    std::vector<uint8_t> read() const {
        bind();
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<uint8_t> flipped(pixels.size());
        size_t stride = (size_t)width * 4;
        for (int y = 0; y < height; y++)
            memcpy(&flipped[(size_t)y * stride], &pixels[(size_t)(height - 1 - y) * stride], stride);
        return flipped;
    }
};

}  // namespace gl_fixture

// Fails the current test when no GL context can be made: CI has Mesa, so this is a fault.
#define GL_FIXTURE_REQUIRE() ASSERT_TRUE(gl_fixture::context()) << "no headless GL context"
