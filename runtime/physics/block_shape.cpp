/*
 * Implements the box shape for block parts. The stored half extents (m_implicitShapeDimensions)
 * leave out the margin, and the margin is added back wherever the outer box is needed: the AABB,
 * inertia, the support point with margin, vertices and edges. The constructor, setLocalScaling and
 * setMargin each keep outer half extent = stored half extent + margin. Face indices follow the
 * face mask bit order (+x, -x, +y, -y, +z, -z) in the penetration directions and plane equations.
 */
#include "runtime/physics/block_shape.h"

btBlockShape::btBlockShape(const btVector3& halfExtents, uint8_t faceMask)
    : btPolyhedralConvexShape(), m_faceMask(uint8_t(faceMask & BLOCK_FACE_MASK_ALL))
{
    m_shapeType = BLOCK_SHAPE_PROXYTYPE;
    // Thin parts (one voxel) get a smaller margin so the rounded corners stay inside the part.
    setSafeMargin(halfExtents);
    btScalar m = getMargin();
    // The margin is taken off every axis of the scaled half extents. For example, half extents
    // (0.5, 0.5, 0.5) with a margin of 0.04 store (0.46, 0.46, 0.46).
    m_implicitShapeDimensions = halfExtents * m_localScaling - btVector3(m, m, m);
}

void btBlockShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const
{
    btVector3 h = getHalfExtentsWithMargin();
    const btMatrix3x3& b = t.getBasis();
    // Each world axis gets the sum of the absolute basis row times the outer half extents, which
    // is the tight box around the rotated part. Rotated 90° about z, half extents (1, 2, 3) give
    // extent (2, 1, 3).
    btVector3 extent(btFabs(b[0][0]) * h.x() + btFabs(b[0][1]) * h.y() + btFabs(b[0][2]) * h.z(),
                     btFabs(b[1][0]) * h.x() + btFabs(b[1][1]) * h.y() + btFabs(b[1][2]) * h.z(),
                     btFabs(b[2][0]) * h.x() + btFabs(b[2][1]) * h.y() + btFabs(b[2][2]) * h.z());
    aabbMin = t.getOrigin() - extent;
    aabbMax = t.getOrigin() + extent;
}

void btBlockShape::setLocalScaling(const btVector3& scaling)
{
    btScalar m = getMargin();
    btVector3 margin(m, m, m);
    // Recovers the unscaled outer size before the scaling changes. The margin itself is never
    // scaled: with stored 0.46, margin 0.04 and scaling 1, unscaled is 0.5, and a new scaling of 2
    // stores 0.96.
    btVector3 unscaled = (m_implicitShapeDimensions + margin) / m_localScaling;
    btConvexInternalShape::setLocalScaling(scaling);
    m_implicitShapeDimensions = unscaled * m_localScaling - margin;
}

void btBlockShape::calculateLocalInertia(btScalar mass, btVector3& inertia) const
{
    // Uses the solid box formula m/12·(b²+c²) with full edge lengths, margin included. A unit cube
    // of mass 12 gets inertia (2, 2, 2).
    btVector3 l = getHalfExtentsWithMargin() * btScalar(2);
    btScalar lx2 = l.x() * l.x(), ly2 = l.y() * l.y(), lz2 = l.z() * l.z();
    inertia.setValue(mass / btScalar(12) * (ly2 + lz2), mass / btScalar(12) * (lx2 + lz2),
                     mass / btScalar(12) * (lx2 + ly2));
}

void btBlockShape::setMargin(btScalar margin)
{
    btScalar old = getMargin();
    btConvexInternalShape::setMargin(margin);
    btScalar m = getMargin();
    // Moves the stored half extents by the change in margin so the outer box keeps its size. Going
    // from 0.04 to 0.1 shrinks each stored half extent by 0.06.
    m_implicitShapeDimensions += btVector3(old - m, old - m, old - m);
}

static inline btVector3 pick_corner(const btVector3& d, const btVector3& h)
{
    // A zero direction component picks the positive side.
    return btVector3(d.x() >= 0 ? h.x() : -h.x(), d.y() >= 0 ? h.y() : -h.y(),
                     d.z() >= 0 ? h.z() : -h.z());
}

btVector3 btBlockShape::localGetSupportingVertex(const btVector3& dir) const
{
    return pick_corner(dir, getHalfExtentsWithMargin());
}

btVector3 btBlockShape::localGetSupportingVertexWithoutMargin(const btVector3& dir) const
{
    return pick_corner(dir, m_implicitShapeDimensions);
}

void btBlockShape::batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* dirs,
                                                                     btVector3* out,
                                                                     int count) const
{
    for (int i = 0; i < count; i++) {
        out[i] = pick_corner(dirs[i], m_implicitShapeDimensions);
        // The fourth component of every output vertex is cleared.
        out[i][3] = 0;
    }
}

void btBlockShape::getPreferredPenetrationDirection(int index, btVector3& dir) const
{
    // Index i gives the outward normal of face i in the face mask bit order. An index outside 0..5
    // leaves dir untouched.
    switch (index) {
    case 0: dir.setValue(1, 0, 0); break;
    case 1: dir.setValue(-1, 0, 0); break;
    case 2: dir.setValue(0, 1, 0); break;
    case 3: dir.setValue(0, -1, 0); break;
    case 4: dir.setValue(0, 0, 1); break;
    case 5: dir.setValue(0, 0, -1); break;
    default: break;
    }
}

void btBlockShape::getVertex(int i, btVector3& vtx) const
{
    btVector3 h = getHalfExtentsWithMargin();
    // A set bit picks the negative side here (bit 0 x, bit 1 y, bit 2 z).
    vtx.setValue(i & 1 ? -h.x() : h.x(), i & 2 ? -h.y() : h.y(), i & 4 ? -h.z() : h.z());
}

void btBlockShape::getEdge(int i, btVector3& pa, btVector3& pb) const
{
    static const uint8_t edges[12][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 4}, {1, 5},
                                         {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
    int a = 0, b = 0;
    // An index outside 0..11 gives vertex 0 for both ends, an edge of zero length.
    if (i >= 0 && i < 12) {
        a = edges[i][0];
        b = edges[i][1];
    }
    getVertex(a, pa);
    getVertex(b, pb);
}

void btBlockShape::getPlane(btVector3& normal, btVector3& support, int i) const
{
    // Zeroed first because getPlaneEquation leaves the plane untouched for an index outside 0..5,
    // which then gives a zero normal.
    btVector4 plane(0, 0, 0, 0);
    getPlaneEquation(plane, i);
    normal.setValue(plane.getX(), plane.getY(), plane.getZ());
    support = localGetSupportingVertex(-normal);
}

bool btBlockShape::isInside(const btVector3& p, btScalar e) const
{
    const btVector3& h = m_implicitShapeDimensions;
    // Tests against the margin-less box widened by the tolerance on each side.
    return p.x() <= h.x() + e && p.x() >= -(h.x() + e) && p.y() <= h.y() + e &&
           p.y() >= -(h.y() + e) && p.z() <= h.z() + e && p.z() >= -(h.z() + e);
}

void btBlockShape::getPlaneEquation(btVector4& plane, int i) const
{
    if (i < 0 || i > 5)
        return;
    btVector3 n;
    getPreferredPenetrationDirection(i, n);
    // i >> 1 maps the face pair to its axis. For i = 3 (-y) the normal is (0, -1, 0) and d = -h.y,
    // so the plane is y = -h.y.
    plane.setValue(n.x(), n.y(), n.z(), -m_implicitShapeDimensions[i >> 1]);
}
