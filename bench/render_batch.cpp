// Filling and flushing a full textured_batch through the emitters, against a bare glBufferData +
// glDrawArrays of the same vertices with the same program. Prints the ratio (target: 1.3 or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/render/batch.h"
#include "engine/render/render.h"
#include "engine/shell/ios.h"
#include "tests/gl_fixture.h"

namespace {

// SIZE is both the width and the height of the target; the matrix built in main maps pixel
// coordinates 0..SIZE onto clip space.
const int SIZE = 256;
float matrix[16];
// Copied in main from one fill, so the raw benchmark uploads exactly the floats that the emitter
// path produced.
std::vector<float> reference;  // the vertices one fill produces
// These totals add up over every timed iteration; main divides each seconds total by its run count
// to get a mean per run.
double emitter_seconds, emitter_runs, raw_seconds, raw_runs;

void fill() {
    static const float rgb[3] = {0.8f, 0.6f, 0.4f};
    render_reset_batches();
    // Small rectangles over the target: the vertex path, not the fill rate, dominates.
    for (int i = 0; textured_batch.count < TexturedBatch::capacity; i++) {
        float x = (float)(i * 7 % (SIZE - 2)), y = (float)(i * 13 % (SIZE - 2));
        render_rect(rgb, x, y, x + 2, y + 2, 0, 1);
    }
}

void BM_EmitAndFlushTexturedBatch(benchmark::State &state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fill();
        render_flush_textured(matrix);
        // glFinish makes the measured time include the GPU finishing the draw, not just the
        // commands being queued; the raw side does the same.
        glFinish();
        emitter_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        emitter_runs++;
    }
}

void BM_RawBufferDataDrawArrays(benchmark::State &state) {
    const RenderProgram &p = render_programs[PROGRAM_TEXTURED];
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
    glUseProgram(p.program);
    glEnableVertexAttribArray(p.pos);
    glEnableVertexAttribArray(p.uv);
    glEnableVertexAttribArray(p.colour);
    // The stride is 36 bytes, 9 floats per vertex: 3 position, 2 uv and 4 colour at byte offsets
    // 0, 12 and 20; the vertex count below divides by 9 to match.
    glVertexAttribPointer(p.pos, 3, GL_FLOAT, GL_FALSE, 36, (const void *)0);
    glVertexAttribPointer(p.uv, 2, GL_FLOAT, GL_FALSE, 36, (const void *)12);
    glVertexAttribPointer(p.colour, 4, GL_FLOAT, GL_FALSE, 36, (const void *)20);
    glUniformMatrix4fv(p.mvp_mat, 1, GL_FALSE, matrix);
    glUniform1i(p.texture, 0);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The data is uploaded again on every run so that the raw side pays the same upload that a
        // flush does; the size takes each float as 4 bytes.
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(reference.size() * 4), reference.data(), GL_STATIC_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(reference.size() / 9));
        glFinish();
        raw_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        raw_runs++;
    }
    glDisableVertexAttribArray(p.pos);
    glDisableVertexAttribArray(p.uv);
    glDisableVertexAttribArray(p.colour);
}

BENCHMARK(BM_EmitAndFlushTexturedBatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawBufferDataDrawArrays)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
    if (!gl_fixture::context()) return 1;
    ios_set_bundle_folder(BLORVEX_DEFAULT_ASSETS);
    if (!render_init()) return 1;
    gl_fixture::Target target(SIZE, SIZE);
    target.clear(0, 0, 0, 1);
    memset(matrix, 0, sizeof matrix);
    // The matrix is column-major as glUniformMatrix4fv reads it without transpose: x' = 2x/SIZE -
    // 1 and y' = 1 - 2y/SIZE, so x = 0 maps to -1, x = 256 maps to 1, and y = 0 is the top edge.
    matrix[0] = 2.0f / SIZE;
    matrix[5] = -2.0f / SIZE;
    matrix[10] = 0.01f;
    matrix[12] = -1;
    matrix[13] = 1;
    matrix[15] = 1;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    glEnable(GL_BLEND);
    fill();
    // This copies count elements of the batch data, which the raw path reads as floats, 9 per
    // vertex.
    reference.assign(textured_batch.data, textured_batch.data + textured_batch.count);
    render_reset_batches();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The guard keeps out a division by zero when either benchmark was filtered out or never ran.
    if (emitter_runs > 0 && raw_runs > 0) {
        // This is the ratio of the mean per-run times; for example, 1.2 ms for the emitter against
        // 1.0 ms raw prints 1.200x.
        double ratio = (emitter_seconds / emitter_runs) / (raw_seconds / raw_runs);
        printf("full textured_batch emit+flush vs raw glBufferData+glDrawArrays: %.3fx (target <= 1.3)\n", ratio);
    }
    return 0;
}
