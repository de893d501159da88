#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include "runtime/physics/block_collision.h"

namespace {

struct Contact {
    btVector3 normal, point;
    btScalar distance;
};

struct Collect : btDiscreteCollisionDetectorInterface::Result {
    std::vector<Contact> contacts;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& n, const btVector3& p, btScalar d) override
    {
        contacts.push_back({n, p, d});
    }
};

std::vector<Contact> block_contacts(const btBlockShape& a, const btTransform& ta, const btBlockShape& b,
                                    const btTransform& tb)
{
    btDiscreteCollisionDetectorInterface::ClosestPointInput in;
    in.m_transformA = ta;
    in.m_transformB = tb;
    Collect out;
    btBlockBlockDetector(&a, &b).getClosestPoints(in, out, nullptr, false);
    return out.contacts;
}

btTransform at(float x, float y, float z) { return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z)); }

const btVector3 kUnit(0.5f, 0.5f, 0.5f);
enum { PX = 1, NX = 2, PY = 4, NY = 8, PZ = 16, NZ = 32 };

void expect_all(const std::vector<Contact>& cs, const btVector3& normal, float distance)
{
    for (const Contact& c : cs) {
        EXPECT_NEAR(c.normal.x(), normal.x(), 1e-5f);
        EXPECT_NEAR(c.normal.y(), normal.y(), 1e-5f);
        EXPECT_NEAR(c.normal.z(), normal.z(), 1e-5f);
        EXPECT_NEAR(c.distance, distance, 1e-5f);
    }
}

TEST(BlockBlock, SideAndTopContactsAndTheSeamFlag)
{
    struct Case {
        const char* name;
        uint8_t mask1, mask2;
        btVector3 offset;
        size_t count;
        btVector3 normal;  // as reported: on box 2, pointing towards box 1
        float distance;
    } cases[] = {
        // Box 2 to the left of box 1 and a little above: the x overlap is the shallowest.
        {"side, no flags", 0, 0, btVector3(-0.995f, 0.99f, 0), 4, btVector3(1, 0, 0), -0.005f},
        // Box 1's -x face is covered: the contact turns to the top face.
        {"side, -x covered", NX, 0, btVector3(-0.995f, 0.99f, 0), 4, btVector3(0, -1, 0), -0.01f},
        // The same from box 2's side: its +x face is covered.
        {"side, box 2 +x covered", 0, PX, btVector3(-0.995f, 0.99f, 0), 4, btVector3(0, -1, 0), -0.01f},
        // A box resting on a block.
        {"above", 0, 0, btVector3(0.3f, 0.98f, 0), 4, btVector3(0, -1, 0), -0.02f},
        {"above, sides covered", PX | NX | PZ | NZ, 0, btVector3(0.3f, 0.98f, 0), 4, btVector3(0, -1, 0), -0.02f},
        {"deep, no flags", 0, 0, btVector3(0.1f, 0.2f, 0.05f), 4, btVector3(0, -1, 0), -0.8f},
        {"deep, every face covered", 0x3f, 0x3f, btVector3(0.1f, 0.2f, 0.05f), 0, btVector3(), 0},
        {"apart", 0, 0, btVector3(1.01f, 0, 0), 0, btVector3(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        btBlockShape a(kUnit, c.mask1), b(kUnit, c.mask2);
        auto cs = block_contacts(a, at(0, 0, 0), b, at(c.offset.x(), c.offset.y(), c.offset.z()));
        ASSERT_EQ(cs.size(), c.count);
        expect_all(cs, c.normal, c.distance);
        for (const Contact& k : cs)
            EXPECT_TRUE(std::isfinite(k.point.x()) && std::isfinite(k.point.y()) && std::isfinite(k.point.z()));
    }
}

TEST(BlockBlock, ContactPointsLieOnTheIncidentFace)
{
    btBlockShape a(kUnit, 0), b(kUnit, 0);
    // Box 2 sits on box 1, shifted so the faces overlap on x in [-0.2, 0.5].
    auto cs = block_contacts(a, at(0, 0, 0), b, at(0.3f, 0.98f, 0));
    ASSERT_EQ(cs.size(), 4u);
    for (const Contact& c : cs) {
        EXPECT_NEAR(c.point.y(), 0.48f, 1e-5f);  // box 2's bottom face
        EXPECT_GE(c.point.x(), -0.2f - 1e-5f);
        EXPECT_LE(c.point.x(), 0.5f + 1e-5f);
    }
}

// With no face covered the routine is the library's box-box test, point for point.
TEST(BlockBlock, UncoveredBoxesMatchTheLibraryBoxBox)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-1, 1), size(0.1f, 1.0f);
    int compared_pairs = 0, with_contacts = 0;
    for (int trial = 0; trial < 2000; trial++) {
        btVector3 ha(size(rng), size(rng), size(rng)), hb(size(rng), size(rng), size(rng));
        btQuaternion qa(btVector3(u(rng), u(rng), u(rng) + 2.0f).normalized(), u(rng) * 3.0f);
        btQuaternion qb(btVector3(u(rng), u(rng) + 2.0f, u(rng)).normalized(), u(rng) * 3.0f);
        if (trial % 4 == 0)
            qa = qb = btQuaternion::getIdentity();
        btTransform ta(qa, btVector3(u(rng), u(rng), u(rng)));
        btTransform tb(qb, ta.getOrigin() + btVector3(u(rng), u(rng), u(rng)) * 1.2f);

        btBlockShape ba(ha, 0), bb(hb, 0);
        btBoxShape xa(ha), xb(hb);
        auto ours = block_contacts(ba, ta, bb, tb);

        btDiscreteCollisionDetectorInterface::ClosestPointInput in;
        in.m_transformA = ta;
        in.m_transformB = tb;
        Collect lib;
        btBoxBoxDetector(&xa, &xb).getClosestPoints(in, lib, nullptr, false);

        ASSERT_EQ(ours.size(), lib.contacts.size()) << "trial " << trial;
        for (size_t i = 0; i < ours.size(); i++) {
            EXPECT_LT((ours[i].normal - lib.contacts[i].normal).length(), 1e-5f) << "trial " << trial;
            EXPECT_LT((ours[i].point - lib.contacts[i].point).length(), 1e-5f) << "trial " << trial;
            EXPECT_NEAR(ours[i].distance, lib.contacts[i].distance, 1e-5f) << "trial " << trial;
        }
        compared_pairs++;
        with_contacts += !ours.empty();
    }
    EXPECT_EQ(compared_pairs, 2000);
    EXPECT_GT(with_contacts, 500);  // the sample really exercises contacts
}

TEST(BlockBlock, EdgeAgainstEdgeGivesOneContact)
{
    btBlockShape a(kUnit, 0), b(kUnit, 0);
    // Box 2 turned 45 degrees about two axes so only an edge of it cuts an edge of box 1.
    btQuaternion q = btQuaternion(btVector3(0, 0, 1), (SIMD_PI * 0.25f)) * btQuaternion(btVector3(1, 0, 0), (SIMD_PI * 0.25f));
    btTransform tb(q, btVector3(0.8f, 0.8f, 0.0f));
    auto cs = block_contacts(a, at(0, 0, 0), b, tb);
    for (const Contact& c : cs) {
        EXPECT_LT(c.distance, 0.0f);
        EXPECT_NEAR(c.normal.length(), 1.0f, 1e-5f);
    }
    EXPECT_FALSE(cs.empty());
}

// The same basis with its local axes renamed so that axis `from` becomes axis `to` (a cyclic
// renaming, so still a rotation). A cube looks the same under it; only the axis numbers change.
btMatrix3x3 rename_axes(const btMatrix3x3& m, int from, int to)
{
    btMatrix3x3 r;
    for (int k = 0; k < 3; k++) {
        btVector3 col = m.getColumn((from + k) % 3);
        int dst = (to + k) % 3;
        r[0][dst] = col.x();
        r[1][dst] = col.y();
        r[2][dst] = col.z();
    }
    return r;
}

// Face mask bit of the box face whose outward normal points along `dir` (world).
uint8_t face_facing(const btMatrix3x3& m, const btVector3& dir)
{
    int best = 0;
    btScalar most = -2;
    for (int k = 0; k < 3; k++) {
        btScalar d = m.getColumn(k).dot(dir);
        if (d > most)
            most = d, best = 2 * k;
        if (-d > most)
            most = -d, best = 2 * k + 1;
    }
    return uint8_t(1 << best);
}

// An edge of a tilted box crosses the ridge of a tilted block, 0.02 deep. Renaming the local axes
// of both makes each of the nine edge pairings the one in contact; the covered faces of the block
// (box 2) must be judged the same way whichever pairing it is.
TEST(BlockBlock, EdgeContactsJudgeBox2CoveredFacesInItsOwnFrame)
{
    const btScalar c = btSqrt(btScalar(0.5)), depth = 0.02f;
    // Box 1 turned 30 degrees about z: its lowest edge runs along z. Box 2 turned 45 degrees
    // about x: its ridge runs along x, between its faces facing (0, c, c) and (0, c, -c).
    const btMatrix3x3 tilt1(btQuaternion(btVector3(0, 0, 1), SIMD_PI / 6));
    const btMatrix3x3 tilt2(btQuaternion(btVector3(1, 0, 0), SIMD_PI / 4));
    const btVector3 ridge = tilt2 * btVector3(0, 0.5f, -0.5f);
    const btVector3 lowest = tilt1 * btVector3(-0.5f, -0.5f, 0);
    const btVector3 origin1 = ridge - lowest - btVector3(0, depth, 0);
    const btVector3 box1_up = tilt1.getColumn(1);  // box 1's face across the ridge faces -box1_up

    struct Case {
        const char* name;
        btVector3 covered;  // world direction of box 2's covered face; zero: none
        bool at_contact;    // that face meets box 1 at the ridge
    } cases[] = {
        {"nothing covered", btVector3(0, 0, 0), false},
        {"front top face covered", btVector3(0, c, c), true},
        {"back top face covered", btVector3(0, c, -c), true},
        {"+x side covered", btVector3(1, 0, 0), false},
        {"-x side covered", btVector3(-1, 0, 0), false},
        {"front bottom face covered", btVector3(0, -c, c), false},
        {"back bottom face covered", btVector3(0, -c, -c), false},
    };
    for (const Case& k : cases) {
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++) {
                SCOPED_TRACE(testing::Message() << k.name << ", edge code " << 7 + 3 * a + b);
                const btMatrix3x3 m1 = rename_axes(tilt1, 2, a), m2 = rename_axes(tilt2, 0, b);
                const uint8_t mask = k.covered.isZero() ? 0 : face_facing(m2, k.covered);
                btBlockShape box1(kUnit, 0), box2(kUnit, mask);
                auto cs = block_contacts(box1, btTransform(m1, origin1), box2,
                                         btTransform(m2, btVector3(0, 0, 0)));
                ASSERT_EQ(cs.size(), 1u);
                if (k.at_contact) {
                    // The ridge is no edge there: the contact moves to box 1's lower face.
                    EXPECT_LT((cs[0].normal - box1_up).length(), 1e-5f);
                    EXPECT_LT(cs[0].distance, 0.0f);
                    EXPECT_GT(cs[0].distance, -0.03f);
                } else {
                    // The covered face is away from the contact: the edge pair stands.
                    EXPECT_LT((cs[0].normal - btVector3(0, 1, 0)).length(), 1e-5f);
                    EXPECT_NEAR(cs[0].distance, -depth, 1e-4f);
                }
            }
        }
    }

    // Axis-aligned too: a box pressed 0.02 into a wall of stacked blocks, 0.01 above the seam.
    // The upper wall block's bottom face is covered by the block below, so the contact is the
    // wall's face, not a push down across the seam.
    btBlockShape box(kUnit, 0), wall(kUnit, NY);
    auto cs = block_contacts(box, at(0, 0, 0), wall, at(0.98f, 0.99f, 0));
    ASSERT_EQ(cs.size(), 4u);
    expect_all(cs, btVector3(-1, 0, 0), -0.02f);
}

// ---- sphere against block ------------------------------------------------------------------

struct SphereHit {
    bool hit;
    btVector3 point, normal;
    btScalar distance;
};

SphereHit sphere_on(uint8_t mask, const btVector3& centre, float radius, float max_distance = 0.02f,
                    const btTransform& t = btTransform::getIdentity())
{
    btBlockShape block(kUnit, mask);
    SphereHit h{};
    h.hit = block_sphere_distance(&block, t, centre, radius, max_distance, h.point, h.normal, h.distance);
    return h;
}

TEST(SphereBlock, CoveredFacesBendTheNormal)
{
    // Over the +x edge of the block: with the +x face covered the block continues flat.
    SphereHit covered = sphere_on(PX, btVector3(0.55f, 0.98f, 0), 0.5f);
    ASSERT_TRUE(covered.hit);
    EXPECT_NEAR(covered.normal.x(), 0.0f, 1e-6f);
    EXPECT_NEAR(covered.normal.y(), 1.0f, 1e-6f);
    EXPECT_NEAR(covered.point.x(), 0.55f, 1e-6f);
    EXPECT_NEAR(covered.point.y(), 0.5f, 1e-6f);
    EXPECT_NEAR(covered.distance, -0.02f, 1e-6f);

    SphereHit open = sphere_on(0, btVector3(0.55f, 0.98f, 0), 0.5f);
    ASSERT_TRUE(open.hit);
    EXPECT_NEAR(open.normal.x(), 0.1705f, 1e-4f);
    EXPECT_NEAR(open.normal.y(), 0.9854f, 1e-4f);
    EXPECT_NEAR(open.distance, -0.0123f, 1e-4f);
}

TEST(SphereBlock, CentreInsideTakesTheNearestFaceWhateverTheFlags)
{
    for (uint8_t mask : {uint8_t(0), uint8_t(0x3f)}) {
        SphereHit h = sphere_on(mask, btVector3(0.3f, 0.1f, -0.05f), 0.25f);
        ASSERT_TRUE(h.hit);
        EXPECT_EQ(h.normal, btVector3(1, 0, 0));
        EXPECT_NEAR(h.distance, -(0.46f - 0.3f) - (0.25f + 0.04f), 1e-6f);
        EXPECT_NEAR(h.point.x(), 0.3f + 0.04f, 1e-6f);
    }
}

TEST(SphereBlock, FarSphereGetsNoContact)
{
    for (uint8_t mask : {uint8_t(0), uint8_t(PY), uint8_t(0x3f)}) {
        // 0.64 from the box core, beyond radius + margin + threshold (0.56).
        EXPECT_FALSE(sphere_on(mask, btVector3(0, 1.1f, 0), 0.5f).hit);
        EXPECT_FALSE(sphere_on(mask, btVector3(0.8f, 0.8f, 0.8f), 0.5f).hit);
    }
    EXPECT_TRUE(sphere_on(0, btVector3(0, 1.0f, 0), 0.5f).hit);
}

TEST(SphereBlock, BeyondCoveredFacesOnlyGivesNoContactAndNoNaN)
{
    // The centre lies past the covered +x face, inside the other faces' ranges.
    SphereHit h = sphere_on(PX, btVector3(0.7f, 0.1f, 0), 0.5f);
    EXPECT_FALSE(h.hit);
    // Past +x and +y, both covered.
    EXPECT_FALSE(sphere_on(PX | PY, btVector3(0.6f, 0.6f, 0.2f), 0.5f).hit);
    // Past +x covered and +y open: the +y face answers.
    SphereHit side = sphere_on(PX, btVector3(0.6f, 0.9f, 0.2f), 0.5f);
    ASSERT_TRUE(side.hit);
    EXPECT_EQ(side.normal, btVector3(0, 1, 0));
}

TEST(SphereBlock, FollowsTheBlockTransform)
{
    btTransform t(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(2, 0, 0));
    // The block's +y face now faces world -x.
    SphereHit h = sphere_on(0, btVector3(2 - 0.98f, 0, 0), 0.5f, 0.02f, t);
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.normal.x(), -1.0f, 1e-5f);
    EXPECT_NEAR(h.point.x(), 1.5f, 1e-5f);
    EXPECT_NEAR(h.distance, -0.02f, 1e-5f);
}

}  // namespace
