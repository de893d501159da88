// Batch contents of the emitters: capacity rule, winding, mark and transform, 3D lines.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/batch.h"
#include "engine/render/render.h"

namespace {

const float RED[3] = {1, 0, 0};

// Signed area on the y-down screen; front faces (counter-clockwise in device coordinates) are
// clockwise here, so negative.
float screen_area(const float *batch, int triangle, int vertex_floats) {
    const float *a = batch + triangle * 3 * vertex_floats;
    const float *b = a + vertex_floats, *c = b + vertex_floats;
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

int textured_triangles() { return textured_batch.count / TexturedBatch::triangle_floats; }

class Batches : public ::testing::Test {
  protected:
    void SetUp() override { render_reset_batches(); }
};

TEST_F(Batches, RectangleIsFrontFacingOnlyWhenNotMirrored) {
    struct Case {
        float x0, y0, x1, y1;
        bool visible;
    } cases[] = {
        {10, 10, 50, 30, true},   // normal
        {50, 10, 10, 30, false},  // mirrored in x
        {10, 30, 50, 10, false},  // mirrored in y
        {50, 30, 10, 10, true},   // mirrored in both: a half turn
    };
    for (const Case &c : cases) {
        render_reset_batches();
        render_rect(RED, c.x0, c.y0, c.x1, c.y1, 0, 1);
        ASSERT_EQ(textured_triangles(), 2);
        for (int t = 0; t < 2; t++)
            EXPECT_EQ(screen_area(textured_batch.data, t, 9) < 0, c.visible)
                << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST_F(Batches, RectangleVerticesFollowTheWindingRuleOnTheWhiteCell) {
    render_rect(RED, 10, 20, 30, 40, 0.5f, 0.25f);
    const float expected[6][2] = {{30, 20}, {10, 20}, {10, 40}, {30, 20}, {10, 40}, {30, 40}};
    for (int i = 0; i < 6; i++) {
        const float *v = textured_batch.data + 9 * i;
        EXPECT_FLOAT_EQ(v[0], expected[i][0]);
        EXPECT_FLOAT_EQ(v[1], expected[i][1]);
        EXPECT_FLOAT_EQ(v[2], 0.5f);
        // inside the white cell's inner square
        EXPECT_GE(v[3] * 2048, 1988);
        EXPECT_LE(v[3] * 2048, 2044);
        EXPECT_GE(v[4] * 2048, 1924);
        EXPECT_LE(v[4] * 2048, 1980);
        EXPECT_FLOAT_EQ(v[5], 1);
        EXPECT_FLOAT_EQ(v[6], 0);
        EXPECT_FLOAT_EQ(v[8], 0.25f);
    }
}

TEST_F(Batches, TriangleThatDoesNotFitIsDroppedWhole) {
    // Room for exactly one more triangle: the rectangle keeps its first triangle only.
    textured_batch.count = TexturedBatch::capacity - TexturedBatch::triangle_floats;
    render_rect(RED, 0, 0, 10, 10, 0, 1);
    EXPECT_EQ(textured_batch.count, TexturedBatch::capacity);
    const float *first = textured_batch.data + textured_batch.count - 27;  // (x1,y0) (x0,y0) (x0,y1)
    EXPECT_FLOAT_EQ(first[0], 10);
    EXPECT_FLOAT_EQ(first[18], 0);
    EXPECT_FLOAT_EQ(first[19], 10);
    // A full batch takes nothing more, from any emitter.
    render_icon(600, RED, 0, 0, 0, 4, 4, 1);
    render_rect_white(0, 0, 5, 5, 0, 2);
    EXPECT_EQ(textured_batch.count, TexturedBatch::capacity);

    colour_batch.count = ColourBatch::capacity - 3 * ColourBatch::triangle_floats;
    render_line_3d(0, 0, 0, 1, 0, 0, 1, 1, 1, -1);  // 8 triangles, 3 fit
    EXPECT_EQ(colour_batch.count, ColourBatch::capacity);

    colour_alpha_batch.count = ColourAlphaBatch::capacity - ColourAlphaBatch::triangle_floats;
    render_rect_colour(RED, 0, 0, 1, 1, 0, 1);
    EXPECT_EQ(colour_alpha_batch.count, ColourAlphaBatch::capacity);
}

TEST_F(Batches, CapacitiesAreOneTriangleShortOfAPowerOfTwo) {
    EXPECT_EQ(TexturedBatch::capacity, 1769445);
    EXPECT_EQ(ColourBatch::capacity, 1179630);
    EXPECT_EQ(ColourAlphaBatch::capacity, 1376235);
    EXPECT_EQ(LitBuilder::capacity, 7077861);
    EXPECT_EQ(DepthBuilder::capacity, 2359287);
}

TEST_F(Batches, IconCellsAndInsets) {
    render_icon(33, RED, 100, 100, 0, 10, 5, 1);  // cell 33: column 1, row 1
    const float *v = textured_batch.data;
    // first vertex: top right of the quad, top right of the image
    EXPECT_FLOAT_EQ(v[0], 110);
    EXPECT_FLOAT_EQ(v[1], 95);
    EXPECT_FLOAT_EQ(v[3] * 2048, 64 + 62);
    EXPECT_FLOAT_EQ(v[4] * 2048, 64 + 2);
    // third vertex: bottom left
    EXPECT_FLOAT_EQ(v[18], 90);
    EXPECT_FLOAT_EQ(v[19], 105);
    EXPECT_FLOAT_EQ(v[21] * 2048, 64 + 2);
    EXPECT_FLOAT_EQ(v[22] * 2048, 64 + 62);

    render_reset_batches();
    render_icon_large(720, 0, 0, 0, 20, 0.5f);  // cells 720, 721, 752, 753 as one picture
    v = textured_batch.data;
    EXPECT_FLOAT_EQ(v[3] * 2048, 1024 + 124);
    EXPECT_FLOAT_EQ(v[4] * 2048, 1408 + 4);
    EXPECT_FLOAT_EQ(v[21] * 2048, 1024 + 4);
    EXPECT_FLOAT_EQ(v[22] * 2048, 1408 + 124);
    EXPECT_FLOAT_EQ(v[5], 1);  // white tint
    EXPECT_FLOAT_EQ(v[8], 0.5f);
}

TEST_F(Batches, RotatedIconTurnsClockwiseOnScreenAndStaysFrontFacing) {
    render_icon_rotated(991, RED, 50, 50, 0, 10, 10, (float)M_PI / 2, 1);
    const float *v = textured_batch.data;
    // top-right corner (+10, -10) turned a quarter clockwise goes to (+10, +10)
    EXPECT_NEAR(v[0], 60, 1e-4);
    EXPECT_NEAR(v[1], 60, 1e-4);
    EXPECT_FLOAT_EQ(v[3] * 2048, 1984 + 64);  // whole cell, no inset
    EXPECT_LT(screen_area(textured_batch.data, 0, 9), 0);
    EXPECT_LT(screen_area(textured_batch.data, 1, 9), 0);
}

TEST_F(Batches, Icon3dFacesPlusZWithImageTopUp) {
    const float position[3] = {1, 2, 3}, identity[4] = {0, 0, 0, 1};
    render_icon_3d(991, position, identity, RED, 0.5f, 1);
    ASSERT_EQ(textured_triangles(), 2);
    const float *v = textured_batch.data;
    EXPECT_FLOAT_EQ(v[0], 1.5f);
    EXPECT_FLOAT_EQ(v[1], 2.5f);
    EXPECT_FLOAT_EQ(v[2], 3);
    EXPECT_FLOAT_EQ(v[4] * 2048, 1920);  // top of the image at local +y
    // counter-clockwise seen from +z with y up
    float area = (v[9] - v[0]) * (v[19] - v[1]) - (v[10] - v[1]) * (v[18] - v[0]);
    EXPECT_GT(area, 0);

    render_reset_batches();
    const float half_turn_y[4] = {0, 1, 0, 0};
    render_icon_3d(991, position, half_turn_y, RED, 0.5f, 1);
    EXPECT_NEAR(textured_batch.data[0], 0.5f, 1e-6);  // x mirrored by the turn about y
}

TEST_F(Batches, WhiteRectangleCastsAShadowBelow) {
    render_rect_white(10, 10, 30, 20, 0, 4);
    ASSERT_EQ(textured_triangles(), 6);
    for (int t = 0; t < 6; t++) EXPECT_LT(screen_area(textured_batch.data, t, 9), 0) << t;
    const float *shadow = textured_batch.data + 2 * 27;
    EXPECT_FLOAT_EQ(shadow[5], 0);
    EXPECT_FLOAT_EQ(shadow[7], 0.1f);
    EXPECT_FLOAT_EQ(shadow[8], 0.4f);
    // the band reaches d below the rectangle and d/2 past each side
    float min_x = 1e9f, max_x = -1e9f, max_y = -1e9f;
    for (int i = 6; i < 18; i++) {
        const float *v = textured_batch.data + 9 * i;
        min_x = std::min(min_x, v[0]);
        max_x = std::max(max_x, v[0]);
        max_y = std::max(max_y, v[1]);
    }
    EXPECT_FLOAT_EQ(min_x, 8);
    EXPECT_FLOAT_EQ(max_x, 32);
    EXPECT_FLOAT_EQ(max_y, 24);
}

TEST_F(Batches, TransformSinceMarkTouchesOnlyLaterVertices) {
    render_rect(RED, 0, 0, 10, 10, 0, 1);
    render_mark();
    render_rect(RED, 1, 2, 3, 4, 0.25f, 1);
    std::vector<float> before(textured_batch.data, textured_batch.data + textured_batch.count);

    render_transform_since_mark(1, 0, 0, 0);  // identity
    for (int i = 0; i < textured_batch.count; i++) EXPECT_FLOAT_EQ(textured_batch.data[i], before[i]);

    render_transform_since_mark(2, (float)M_PI / 2, 100, 50);
    for (int i = 0; i < 54; i++) EXPECT_FLOAT_EQ(textured_batch.data[i], before[i]);  // before the mark
    // (3, 2): scaled (6, 4), turned a quarter: (-4, 6), moved: (96, 56)
    const float *v = textured_batch.data + 54;
    EXPECT_NEAR(v[0], 96, 1e-4);
    EXPECT_NEAR(v[1], 56, 1e-4);
    for (int k = 2; k < 9; k++) EXPECT_FLOAT_EQ(v[k], before[54 + k]);  // z, uv, tint unchanged
}

TEST_F(Batches, Line3dIsTwoDoubleSidedRibbons) {
    struct Case {
        float x1, y1, z1;
    } cases[] = {{1, 0, 0}, {0, 0, 2}, {0.3f, -0.5f, 0.8f}};
    for (const Case &c : cases) {
        render_reset_batches();
        render_line_3d(0, 0, 0, c.x1, c.y1, c.z1, 0.2f, 0.4f, 0.6f, -1);
        ASSERT_EQ(colour_batch.count, 8 * 18);
        // every vertex lies 0.01 from the line's axis, colour on every vertex
        float len = sqrtf(c.x1 * c.x1 + c.y1 * c.y1 + c.z1 * c.z1);
        float t[3] = {c.x1 / len, c.y1 / len, c.z1 / len};
        for (int i = 0; i < 24; i++) {
            const float *v = colour_batch.data + 6 * i;
            float along = v[0] * t[0] + v[1] * t[1] + v[2] * t[2];
            float px = v[0] - along * t[0], py = v[1] - along * t[1], pz = v[2] - along * t[2];
            EXPECT_NEAR(sqrtf(px * px + py * py + pz * pz), 0.01f, 1e-5);
            EXPECT_FLOAT_EQ(v[4], 0.4f);
        }
    }
    render_reset_batches();
    render_line_3d(1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f);  // zero length: nothing
    EXPECT_EQ(colour_batch.count, 0);
}

TEST_F(Batches, MarkerIsTwelveTriangles) {
    render_marker_3d(1, 2, 3, 1, 0, 0);
    EXPECT_EQ(colour_batch.count, 12 * 18);
    for (int i = 0; i < 36; i++) {
        const float *v = colour_batch.data + 6 * i;
        EXPECT_LE(fabsf(v[0] - 1), 0.2f + 1e-6);
        EXPECT_LE(fabsf(v[1] - 2), 0.2f + 1e-6);
        EXPECT_LE(fabsf(v[2] - 3), 0.2f + 1e-6);
    }
}

TEST_F(Batches, QuadUsesTheGivenCornerOrder) {
    render_quad(RED, 0, 0, 10, 0, 10, 10, 0, 10, 0, 1);
    ASSERT_EQ(textured_triangles(), 2);
    const float *v = textured_batch.data;
    EXPECT_FLOAT_EQ(v[0], 10);  // p1
    EXPECT_FLOAT_EQ(v[9], 0);   // p0
    EXPECT_FLOAT_EQ(v[18], 10); // p2
    EXPECT_FLOAT_EQ(v[19], 10);
    EXPECT_LT(screen_area(v, 0, 9), 0);
    EXPECT_LT(screen_area(v, 1, 9), 0);
}

}  // namespace

namespace {

TEST_F(Batches, TriangleFacesTheViewerEitherWayWithItsCornerColours) {
    const float A[4] = {1, 0, 0, 1}, B[4] = {0, 1, 0, 0.5f}, C[4] = {0, 0, 1, 0};
    render_triangle(0, 0, A, 10, 0, B, 0, 10, C, -98);  // positive area as given
    render_triangle(0, 0, A, 0, 10, C, 10, 0, B, -98);  // the other winding
    ASSERT_EQ(textured_triangles(), 2);
    for (int t = 0; t < 2; t++) {
        EXPECT_LT(screen_area(textured_batch.data, t, TEXTURED_VERTEX_FLOATS), 0) << t;
        for (int v = 0; v < 3; v++) {
            const float *p = textured_batch.data + (t * 3 + v) * TEXTURED_VERTEX_FLOATS;
            const float *want = p[0] == 10 ? B : p[1] == 10 ? C : A;  // each corner keeps its colour
            EXPECT_EQ(p[2], -98);
            for (int c = 0; c < 4; c++) EXPECT_EQ(p[5 + c], want[c]) << t << " " << v;
        }
    }
}

}  // namespace
