/*
 * Checks the block shape, a box that also carries a per-face mask, against fixed numbers and
 * against the library's btBoxShape: its margin and the half extents it stores, its type number,
 * name and mask bits, its bounds under rotation, its support points, and the vertex, edge, plane,
 * inertia and inside queries. Each test builds its own shapes and shares no state with the others,
 * so the tests can run in any order. A mask never changes the box geometry; the comparison with
 * the library box uses a mask with three bits set to show this.
 */
#include <gtest/gtest.h>
#include <cstring>

#include "runtime/physics/block_shape.h"

namespace {

void expect_vec(const btVector3& v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x(), x, tol);
    EXPECT_NEAR(v.y(), y, tol);
    EXPECT_NEAR(v.z(), z, tol);
}

TEST(BlockShape, MarginsAndStoredDimensions)
{
    // The expected margins fit the smaller of 0.04 and a tenth of the smallest half extent (0.5
    // gives 0.04, 0.0625 gives 0.00625, 0.25 gives 0.025), and the stored half extents are the
    // given ones minus that margin on every axis.
    struct Case {
        btVector3 half;
        float margin;
        btVector3 stored;
    } cases[] = {
        {btVector3(0.5f, 0.5f, 0.5f), 0.04f, btVector3(0.46f, 0.46f, 0.46f)},
        {btVector3(0.5f, 0.0625f, 0.5f), 0.00625f, btVector3(0.49375f, 0.05625f, 0.49375f)},
        {btVector3(2.0f, 1.0f, 0.25f), 0.025f, btVector3(1.975f, 0.975f, 0.225f)},
    };
    for (const Case& c : cases) {
        btBlockShape shape(c.half, 0);
        EXPECT_NEAR(shape.getMargin(), c.margin, 1e-7f);
        expect_vec(shape.getHalfExtentsWithoutMargin(), c.stored.x(), c.stored.y(), c.stored.z());
        // With the margin added back the full half extents come out unchanged, so the margin only
        // moves size between the two readings.
        expect_vec(shape.getHalfExtentsWithMargin(), c.half.x(), c.half.y(), c.half.z());
    }
}

TEST(BlockShape, TypeNameAndMask)
{
    btBlockShape shape(btVector3(0.5f, 0.5f, 0.5f), 0xff);
    // The raw type number 6 is the same one the physics layer tests expect for block children of a
    // compound.
    EXPECT_EQ(shape.getShapeType(), 6);
    EXPECT_STREQ(shape.getName(), "Box");
    // getFaceFlag(i) is 1.0 exactly when bit i is set: 0x05 has bits 0 and 2, so faces 0 and 2
    // read 1 and face 1 reads 0.
    EXPECT_EQ(shape.getFaceMask(), 0x3f);  // bits 6 and 7 never set
    EXPECT_EQ(shape.getFaceFlag(0), 1.0f);
    btBlockShape open(btVector3(0.5f, 0.5f, 0.5f), 0x05);
    EXPECT_EQ(open.getFaceFlag(0), 1.0f);
    EXPECT_EQ(open.getFaceFlag(1), 0.0f);
    EXPECT_EQ(open.getFaceFlag(2), 1.0f);
}

TEST(BlockShape, BoundsFollowTheRotation)
{
    btBlockShape shape(btVector3(0.5f, 0.25f, 1.0f), 0);
    btVector3 lo, hi;
    // Bounds use the full half extents, 0.5 rather than the stored 0.46, so the margin is not lost
    // from the box.
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    expect_vec(lo, -0.5f, -0.25f, -1.0f);
    expect_vec(hi, 0.5f, 0.25f, 1.0f);

    // A quarter turn about y swaps the x and z extents.
    btTransform t(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(1, 2, 3));
    shape.getAabb(t, lo, hi);
    // Turned about y the half extents (0.5, 0.25, 1) become (1, 0.25, 0.5) around (1, 2, 3),
    // giving (0, 1.75, 2.5) to (2, 2.25, 3.5).
    expect_vec(lo, 0.0f, 1.75f, 2.5f, 1e-5f);
    expect_vec(hi, 2.0f, 2.25f, 3.5f, 1e-5f);
}

TEST(BlockShape, SupportPoints)
{
    btBlockShape shape(btVector3(0.5f, 0.5f, 0.5f), 0);
    // A zero component picks the + side.
    expect_vec(shape.localGetSupportingVertex(btVector3(0, 0, 0)), 0.5f, 0.5f, 0.5f);
    // A negative zero counts as zero here and also picks the + side.
    expect_vec(shape.localGetSupportingVertex(btVector3(-1, 0.1f, -0.0f)), -0.5f, 0.5f, 0.5f);
    expect_vec(shape.localGetSupportingVertexWithoutMargin(btVector3(1, -1, -2)), 0.46f, -0.46f, -0.46f);

    btVector3 dirs[3] = {btVector3(1, 1, 1), btVector3(-1, -1, -1), btVector3(0, -1, 0)};
    btVector3 out[3];
    for (auto& o : out)
        o.setValue(9, 9, 9);
    // Every output is preset to 9 and the fourth component to 7, so the checks prove that all four
    // components are written.
    out[0][3] = 7;
    shape.batchedUnitVectorGetSupportingVertexWithoutMargin(dirs, out, 3);
    expect_vec(out[0], 0.46f, 0.46f, 0.46f);
    EXPECT_EQ(out[0][3], 0.0f);
    expect_vec(out[1], -0.46f, -0.46f, -0.46f);
    // A zero in the direction gives +0.46 on that axis, the same rule as the single-vertex query.
    expect_vec(out[2], 0.46f, -0.46f, 0.46f);
}

TEST(BlockShape, AnswersLikeTheLibraryBox)
{
    btVector3 half(0.7f, 0.3f, 0.125f);
    // The mask 0x2a sets the bits for faces 1, 3 and 5, yet every answer below must still equal
    // the plain box's.
    btBlockShape block(half, 0x2a);
    btBoxShape box(half);
    EXPECT_EQ(block.getMargin(), box.getMargin());
    EXPECT_EQ(block.getNumVertices(), 8);
    EXPECT_EQ(block.getNumEdges(), 12);
    EXPECT_EQ(block.getNumPlanes(), 6);
    EXPECT_EQ(block.getNumPreferredPenetrationDirections(), 6);
    for (int i = 0; i < 8; i++) {
        btVector3 a, b;
        block.getVertex(i, a);
        box.getVertex(i, b);
        EXPECT_EQ(a, b) << "vertex " << i;
    }
    for (int i = 0; i < 12; i++) {
        btVector3 a0, a1, b0, b1;
        block.getEdge(i, a0, a1);
        box.getEdge(i, b0, b1);
        EXPECT_EQ(a0, b0) << "edge " << i;
        EXPECT_EQ(a1, b1) << "edge " << i;
    }
    for (int i = 0; i < 6; i++) {
        btVector3 an, as, bn, bs;
        block.getPlane(an, as, i);
        box.getPlane(bn, bs, i);
        EXPECT_EQ(an, bn) << "plane " << i;
        EXPECT_EQ(as, bs) << "plane " << i;
        btVector4 ap, bp;
        block.getPlaneEquation(ap, i);
        box.getPlaneEquation(bp, i);
        EXPECT_EQ(btVector3(ap.x(), ap.y(), ap.z()), btVector3(bp.x(), bp.y(), bp.z()));
        EXPECT_EQ(ap.w(), bp.w());
        btVector3 ad, bd;
        block.getPreferredPenetrationDirection(i, ad);
        box.getPreferredPenetrationDirection(i, bd);
        EXPECT_EQ(ad, bd);
    }
    btVector3 ai, bi;
    block.calculateLocalInertia(3.0f, ai);
    box.calculateLocalInertia(3.0f, bi);
    expect_vec(ai, bi.x(), bi.y(), bi.z());

    // The probes sit inside, exactly on the +x face, just within the 0.01 tolerance of the +y
    // face, and inside on z.
    btVector3 probes[] = {btVector3(0.6f, 0, 0), btVector3(0.7f, 0, 0), btVector3(0, 0.27f, 0),
                          btVector3(0, 0, -0.1f)};
    for (const btVector3& p : probes)
        EXPECT_EQ(block.isInside(p, 0.01f), box.isInside(p, 0.01f));
}

TEST(BlockShape, OutOfRangeIndexesLeaveOutputsAlone)
{
    btBlockShape shape(btVector3(0.5f, 0.5f, 0.5f), 0);
    btVector3 d(7, 8, 9);
    shape.getPreferredPenetrationDirection(6, d);
    expect_vec(d, 7, 8, 9);
    btVector4 plane(1, 2, 3, 4);
    shape.getPlaneEquation(plane, -1);
    EXPECT_EQ(plane.w(), 4.0f);
    btVector3 a, b, v0;
    // An edge index past the last one yields a degenerate edge, both ends at vertex 0, which the
    // checks read back.
    shape.getEdge(12, a, b);
    shape.getVertex(0, v0);
    EXPECT_EQ(a, v0);
    EXPECT_EQ(b, v0);
}

TEST(BlockShape, MarginAndScalingKeepTheFullExtents)
{
    btBlockShape shape(btVector3(0.5f, 0.5f, 0.5f), 0);
    // Setting the margin moves size out of the stored extents (0.5 becomes 0.4) and leaves the
    // full extents at 0.5.
    shape.setMargin(0.1f);
    expect_vec(shape.getHalfExtentsWithoutMargin(), 0.4f, 0.4f, 0.4f);
    expect_vec(shape.getHalfExtentsWithMargin(), 0.5f, 0.5f, 0.5f);
    shape.setLocalScaling(btVector3(2, 1, 1));
    // Scaling x by 2 doubles only the full x extent, to 1.0.
    expect_vec(shape.getHalfExtentsWithMargin(), 1.0f, 0.5f, 0.5f);
}

}  // namespace
