// The line batch: 3D lines collected during a frame and drawn as thin beams in one go, and the
// editor's collider outlines.
#pragma once

enum { LINE_BATCH_CAPACITY = 16384 };

struct LineBatch {
    int count;
    float start[LINE_BATCH_CAPACITY][3];
    float end[LINE_BATCH_CAPACITY][3];
    float colour[LINE_BATCH_CAPACITY][3];
};

extern LineBatch line_batch;

void lines_add(float x0, float y0, float z0, float x1, float y1, float z1, float r, float g, float b);
void lines_add_box(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z,
                   float r, float g, float b);
void lines_flush(const float *matrix);
void render_collider_outline(int object, int kind, const float size[3], const float offset[3]);
