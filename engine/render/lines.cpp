/*
 * Collects 3D line segments in the shared line_batch and draws them together. lines_add appends
 * one segment, and lines_add_box and render_collider_outline build shapes out of such segments.
 * lines_flush then hands every segment to render_line_3d, empties the batch and calls
 * render_flush_colour with the matrix. Any segment added while the batch is full is dropped.
 */
#include "engine/render/lines.h"

#include <cmath>

#include "engine/render/batch.h"
#include "world/object.h"

LineBatch line_batch;

void lines_add(float x0, float y0, float z0, float x1, float y1, float z1, float r, float g, float b) {
    // A negative count or a full batch drops the segment silently rather than writing past the
    // arrays.
    if (line_batch.count < 0 || line_batch.count >= LINE_BATCH_CAPACITY) return;
    int i = line_batch.count++;
    line_batch.start[i][0] = x0;
    line_batch.start[i][1] = y0;
    line_batch.start[i][2] = z0;
    line_batch.end[i][0] = x1;
    line_batch.end[i][1] = y1;
    line_batch.end[i][2] = z1;
    line_batch.colour[i][0] = r;
    line_batch.colour[i][1] = g;
    line_batch.colour[i][2] = b;
}

// Twelve edges: the loop of four at y1, the loop at y0, then the four verticals joining matching
// corners.
void lines_add_box(float x0, float y0, float z0, float x1, float y1, float z1, float r, float g,
                   float b) {
    // Corners of a face in order: (max x, min z), (min x, min z), (min x, max z), (max x, max z).
    const float cx[4] = {x1, x0, x0, x1}, cz[4] = {z0, z0, z1, z1};
    for (int k = 0; k < 4; k++)
        lines_add(cx[k], y1, cz[k], cx[(k + 1) % 4], y1, cz[(k + 1) % 4], r, g, b);
    for (int k = 0; k < 4; k++)
        lines_add(cx[k], y0, cz[k], cx[(k + 1) % 4], y0, cz[(k + 1) % 4], r, g, b);
    for (int k = 0; k < 4; k++) lines_add(cx[k], y1, cz[k], cx[k], y0, cz[k], r, g, b);
}

void lines_flush(const float *matrix) {
    for (int i = 0; i < line_batch.count && i < LINE_BATCH_CAPACITY; i++)
        render_line_3d(line_batch.start[i][0], line_batch.start[i][1], line_batch.start[i][2],
                       line_batch.end[i][0], line_batch.end[i][1], line_batch.end[i][2],
                       line_batch.colour[i][0], line_batch.colour[i][1], line_batch.colour[i][2],
                       0.01f);
    // Emptied before render_flush_colour so the next frame's segments start at index 0.
    line_batch.count = 0;
    render_flush_colour(matrix);
}

void render_collider_outline(int object, int kind, const float size[3], const float offset[3]) {
    // An object index outside the table draws nothing.
    if (object < 0 || object >= object_table.count) return;
    const float *p = object_table.objects[object].position;
    float c[3] = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
    // size is the full extent, so halving it gives offsets from the centre: size 2 spans c-1 to
    // c+1.
    float h[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
    // Kind 1 draws a box and kind 2 draws three ellipses in the XZ, XY and YZ planes, all in
    // green; other kinds draw nothing.
    if (kind == 1) {
        lines_add_box(c[0] - h[0], c[1] - h[1], c[2] - h[2], c[0] + h[0], c[1] + h[1], c[2] + h[2],
                      0, 1, 0);
    } else if (kind == 2) {
        // Thirteen segments per ring; at k = 12 the angle a1 reaches a full turn, so each ring
        // closes on its start.
        const float step = 2 * 3.14159265f / 13;
        for (int k = 0; k < 13; k++) {
            float a0 = k * step, a1 = (k + 1) * step;
            lines_add(c[0] + h[0] * cosf(a0), c[1], c[2] + h[2] * sinf(a0), c[0] + h[0] * cosf(a1),
                      c[1], c[2] + h[2] * sinf(a1), 0, 1, 0);
        }
        for (int k = 0; k < 13; k++) {
            float a0 = k * step, a1 = (k + 1) * step;
            lines_add(c[0] + h[0] * cosf(a0), c[1] + h[1] * sinf(a0), c[2], c[0] + h[0] * cosf(a1),
                      c[1] + h[1] * sinf(a1), c[2], 0, 1, 0);
        }
        for (int k = 0; k < 13; k++) {
            float a0 = k * step, a1 = (k + 1) * step;
            lines_add(c[0], c[1] + h[1] * sinf(a0), c[2] + h[2] * cosf(a0), c[0],
                      c[1] + h[1] * sinf(a1), c[2] + h[2] * cosf(a1), 0, 1, 0);
        }
    }
}
