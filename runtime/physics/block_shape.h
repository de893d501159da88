// Collision shape of one box part of a block: a box with a mask of the faces a neighbouring block
// of the same object covers. Its own shape type routes block pairs to the block algorithms.
#pragma once
#include <cstdint>
#include <btBulletCollisionCommon.h>

// The block shape takes the free custom polyhedral type number.
enum { BLOCK_SHAPE_PROXYTYPE = CUSTOM_POLYHEDRAL_SHAPE_TYPE };
static_assert(BLOCK_SHAPE_PROXYTYPE == 6, "block shape type number");

// Face bits: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z (set: covered by a neighbour).
enum { BLOCK_FACE_MASK_ALL = 0x3f };

ATTRIBUTE_ALIGNED16(class) btBlockShape : public btPolyhedralConvexShape {
    uint8_t m_faceMask;

public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    btBlockShape(const btVector3& halfExtents, uint8_t faceMask);
    ~btBlockShape() override {}

    uint8_t getFaceMask() const { return m_faceMask; }
    // 1.0 when face i (bit order above) is covered, else 0.0.
    btScalar getFaceFlag(int i) const { return (m_faceMask >> i) & 1 ? btScalar(1) : btScalar(0); }

    const btVector3& getHalfExtentsWithoutMargin() const { return m_implicitShapeDimensions; }
    btVector3 getHalfExtentsWithMargin() const
    {
        btScalar m = getMargin();
        return m_implicitShapeDimensions + btVector3(m, m, m);
    }

    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
    void setLocalScaling(const btVector3& scaling) override;
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;
    const char* getName() const override { return "Box"; }
    void setMargin(btScalar margin) override;

    btVector3 localGetSupportingVertex(const btVector3& dir) const override;
    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& dir) const override;
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* dirs, btVector3* out,
                                                           int count) const override;

    int getNumPreferredPenetrationDirections() const override { return 6; }
    void getPreferredPenetrationDirection(int index, btVector3& dir) const override;

    int getNumVertices() const override { return 8; }
    int getNumEdges() const override { return 12; }
    void getEdge(int i, btVector3& pa, btVector3& pb) const override;
    void getVertex(int i, btVector3& vtx) const override;
    int getNumPlanes() const override { return 6; }
    void getPlane(btVector3& normal, btVector3& support, int i) const override;
    bool isInside(const btVector3& p, btScalar tolerance) const override;

    virtual void getPlaneEquation(btVector4& plane, int i) const;
};
