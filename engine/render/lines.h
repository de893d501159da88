// The line batch (the least of it, until the renderer's module lands): 3D lines collected
// during a frame.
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
