#include "engine/render/lines.h"

LineBatch line_batch;

void lines_add(float x0, float y0, float z0, float x1, float y1, float z1, float r, float g, float b)
{
    if (line_batch.count < 0 || line_batch.count >= LINE_BATCH_CAPACITY)
        return;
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
