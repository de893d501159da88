// The bare side of the frame benchmarks: the depth program into the shadow map, then the lit
// program into the view, one draw call per mesh (the renderer's own) and no other state.
#pragma once
#include <GLES2/gl2.h>

#include "engine/render/blockmesh.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"

struct BareDraw {
    GLint framebuffer = 0;
    int width, height;

    // Starts the shadow pass; the view's framebuffer is the one bound now.
    BareDraw(int w, int h) : width(w), height(h) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, shadow_framebuffer);
        glViewport(0, 0, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const RenderProgram *d = &render_programs[PROGRAM_DEPTH];
        glUseProgram(d->program);
        glEnableVertexAttribArray(d->pos);
    }
    void depth(const Mesh *m, const float *light_mvp) const { render_draw_mesh_depth_matrix(m, light_mvp); }
    // Ends the shadow pass and starts the view.
    void view() const {
        glDisableVertexAttribArray(render_programs[PROGRAM_DEPTH].pos);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const RenderProgram *p = &render_programs[PROGRAM_LIT];
        glUseProgram(p->program);
        glEnableVertexAttribArray(p->pos);
        glEnableVertexAttribArray(p->normal);
        glEnableVertexAttribArray(p->uv);
    }
    void lit(const Mesh *m, const float *model, const float *mvp, const float *shadow) const {
        render_draw_mesh_matrices(m, model, mvp, shadow);
    }
    ~BareDraw() {
        const RenderProgram *p = &render_programs[PROGRAM_LIT];
        glDisableVertexAttribArray(p->pos);
        glDisableVertexAttribArray(p->normal);
        glDisableVertexAttribArray(p->uv);
    }
};
