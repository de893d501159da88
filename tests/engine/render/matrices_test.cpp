// View, projection, light and shadow matrices: product order, inverses, the projection blend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "world/object.h"

namespace {

void transform(const float *m, const float p[3], float out[4]) {
    for (int r = 0; r < 4; r++) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

TEST(Matrices, ProductAppliesTheFirstArgumentFirst) {
    float t[16], s[16], out[16];
    render_mat4_translation(1, 2, 3, t);
    render_mat4_identity(s);
    s[0] = s[5] = s[10] = 2;
    // Translate, then scale: (0,0,0) -> (1,2,3) -> (2,4,6).
    render_mat4_mul(t, s, out);
    float p[3] = {0, 0, 0}, q[4];
    transform(out, p, q);
    EXPECT_FLOAT_EQ(q[0], 2);
    EXPECT_FLOAT_EQ(q[1], 4);
    EXPECT_FLOAT_EQ(q[2], 6);
    // Scale, then translate: (0,0,0) stays, then moves to (1,2,3).
    render_mat4_mul(s, t, out);
    transform(out, p, q);
    EXPECT_FLOAT_EQ(q[0], 1);
    EXPECT_FLOAT_EQ(q[2], 3);
}

TEST(Matrices, InverseUndoesAndSingularLeavesTheAdjugate) {
    float m[16], inv[16], prod[16];
    float q[4] = {0.1f, 0.7f, -0.2f, 0.68f};
    float pos[3] = {3, -4, 5}, scale[3] = {2, 2, 2};
    render_mat4_model(pos, q, scale, m);
    render_mat4_invert(m, inv);
    render_mat4_mul(inv, m, prod);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4) << i;

    // A matrix with a zero column: determinant exactly 0, the adjugate is left unscaled.
    float singular[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    render_mat4_invert(singular, inv);
    // Adjugate of diag(2, 3, 0, 1): diag(0, 0, 6, 0).
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(inv[i], i == 10 ? 6.0f : 0.0f) << i;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_aspect = 720.0f / 1280.0f;
        landscape = 1;
        large_screen = 0;
        camera_init();
        camera_reset();
    }
};

TEST_F(ViewTest, OrthographicLandscapeSpansAFifthOfTheDistance) {
    render_update_view(1280, 720);
    // The target is at the centre and depth inside the range.
    float p[4], target[3] = {0, 0, 0};
    transform(view_projection, target, p);
    EXPECT_NEAR(p[0] / p[3], 0, 1e-5);
    EXPECT_NEAR(p[1] / p[3], 0, 1e-5);
    EXPECT_GT(p[2], -1);
    EXPECT_LT(p[2], 1);
    // Moving 8 units (= 0.1 x 80) along up reaches the top edge.
    float top[3] = {camera.up[0] * 8, camera.up[1] * 8, camera.up[2] * 8};
    transform(view_projection, top, p);
    EXPECT_NEAR(p[1], 1, 1e-5);
    // Inverse view-projection maps clip points back.
    float back[4], clip[3] = {p[0], p[1], p[2]};
    transform(inverse_view_projection, clip, back);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(back[a] / back[3], top[a], 1e-3);

    // Portrait layout: the horizontal side spans 0.2 x distance.
    landscape = 0;
    render_update_view(720, 1280);
    float right[3] = {camera.right[0] * 8, camera.right[1] * 8, camera.right[2] * 8};
    transform(view_projection, right, p);
    EXPECT_NEAR(p[0], 1, 1e-5);
}

TEST_F(ViewTest, HalfZoomBlendsTheTwoProjections) {
    render_update_view(1280, 720);
    float ortho_vp[16];
    memcpy(ortho_vp, view_projection, sizeof ortho_vp);
    camera.zoom = 0.999f;
    render_update_view(1280, 720);
    // Any blend uses the portrait layout of the orthographic term: a jump in x scale.
    EXPECT_GT(std::fabs(view_projection[0] - ortho_vp[0]), 0.01f);

    camera.zoom = 0.5f;
    render_update_view(1280, 720);
    float blended[16];
    memcpy(blended, view_projection, sizeof blended);
    // Rebuild the two terms by hand: perspective with near 1.1 and the portrait orthographic.
    float a = 720.0f / 1280.0f, f = 1 / tanf(camera.fov_y / 2), n = 1.1f, h = camera.ortho_half;
    float persp[16] = {0}, ortho[16] = {0}, proj[16], expect[16];
    persp[0] = a * f;
    persp[5] = f;
    persp[10] = (400 + n) / (400 - n);
    persp[14] = -800 * n / (400 - n);
    persp[11] = 1;
    ortho[0] = 1 / h;
    ortho[5] = 1 / (h * a);
    ortho[10] = 2.0f / 398;
    ortho[14] = -402.0f / 398;
    ortho[15] = 1;
    for (int i = 0; i < 16; i++) proj[i] = 0.5f * persp[i] + 0.5f * ortho[i];
    render_mat4_mul(view_matrix, proj, expect);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(blended[i], expect[i], 1e-4) << i;
}

TEST_F(ViewTest, LightSquareIsCappedOnlyOutsideOrthographic) {
    object_table_init();
    camera.distance = 400;
    camera_update_vectors();
    render_update_matrices(1280, 720);
    float e = light_extent;
    EXPECT_GT(e, 50);
    EXPECT_NEAR(e, 2 * 400 * tanf(camera.fov_x / 2), 1e-3);
    camera.zoom = 0.5f;
    render_update_matrices(1280, 720);
    EXPECT_FLOAT_EQ(light_extent, 50);
    // The shadow matrix maps the target into the middle of the map.
    float p[4], target[3] = {0, 0, 0};
    transform(shadow_matrix, target, p);
    EXPECT_NEAR(p[0], 0.5f, 1e-5);
    EXPECT_NEAR(p[1], 0.5f, 1e-5);
    object_table_free();
}

TEST_F(ViewTest, ObjectMatricesFollowPositionRotationAndScale) {
    object_table_init();
    int i = object_add();
    ObjectInstance *o = &object_table.objects[i];
    float pos[3] = {1, 2, 3}, rot[4] = {0, 0, 0, 1}, scale[3] = {2, 2, 2};
    memcpy(o->position, pos, sizeof pos);
    memcpy(o->rotation, rot, sizeof rot);
    memcpy(o->scale, scale, sizeof scale);
    o->role = 2;
    render_update_matrices(1280, 720);
    float p[4], one[3] = {1, 0, 0};
    transform(o->matrices[0], one, p);
    EXPECT_FLOAT_EQ(p[0], 3);
    EXPECT_FLOAT_EQ(p[1], 2);
    float expect[16];
    render_mat4_mul(o->matrices[0], view_projection, expect);
    for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(o->matrices[1][k], expect[k]);
    render_mat4_mul(o->matrices[0], shadow_matrix, expect);
    for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(o->matrices[3][k], expect[k]);
    object_table_free();
}

TEST(ScreenMatrix, MapsPointsToClipSpace) {
    float m[16], p[4], corner[3] = {1280, 720, -100};
    render_screen_matrix(1280, 720, m);
    transform(m, corner, p);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], -1);
    EXPECT_FLOAT_EQ(p[2], -1);
}

}  // namespace
