/*
 * Bullet collision algorithms for block shapes, one for a block-block pair and one for a
 * sphere-block pair. Set bits in a block's face mask mark faces that a neighbour covers. A block
 * pair goes through fill_box into block_box_contacts, a separating-axis test that prefers
 * uncovered faces, clips the incident face with clip_quad and thins the points with
 * pick_spread_points. A sphere pair uses block_sphere_distance, which reports nothing for a centre
 * lying beyond covered faces only. Each algorithm releases and refreshes a manifold only when it
 * made that manifold itself.
 */
#include "runtime/physics/block_collision.h"

#include <cmath>
#include <cstring>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

namespace {

// One box of the contact routine: origin, local axes in world space, half extents with margin,
// face flags (index 2k the + face of axis k, 2k + 1 the - face).
struct BoxInput {
    btVector3 p;
    btVector3 axis[3];
    btScalar half[3];
    bool flag[6];
};

// Cosine of 45 degrees, the dot-product threshold for deciding which box face lies along a contact
// direction.
const btScalar kHalfSqrt2 = btScalar(0.70710677);
// Single-precision machine epsilon, used as the zero threshold for lengths, separations and the
// sphere's inside test.
const btScalar kEpsilon = btScalar(1.1920929e-7);
// An edge key is scaled by this before it is compared. Keys are negative, so against a face key of
// -0.100, an edge key of -0.096 scales to -0.1008 and the face is kept.
const btScalar kFudge = btScalar(1.05);

// Clip a quad against the rectangle |x| < h[0], |y| < h[1]; at most 8 points come back.
int clip_quad(const btScalar h[2], const btScalar quad[8], btScalar ret[16])
{
    // Clips in four passes, x then y, each against its - side and then its + side, alternating
    // between ret and buffer. A point is kept when strictly inside, and a boundary point is added
    // wherever an edge changes side. With h = {1, 1}, the square (-2,-0.5), (0,-0.5), (0,0.5),
    // (-2,0.5) becomes (-1,-0.5), (0,-0.5), (0,0.5), (-1,0.5).
    btScalar first[8];
    memcpy(first, quad, sizeof first);
    btScalar buffer[16];
    const btScalar* q = first;
    btScalar* r = ret;
    int nq = 4, nr = 0;
    for (int dir = 0; dir <= 1; dir++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            const btScalar* pq = q;
            btScalar* pr = r;
            nr = 0;
            for (int i = nq; i > 0; i--) {
                bool in = sign * pq[dir] < h[dir];
                if (in) {
                    pr[0] = pq[0];
                    pr[1] = pq[1];
                    pr += 2;
                    // Reaching 8 points stops all clipping, and the points gathered so far are the
                    // result.
                    if (++nr == 8) {
                        q = r;
                        goto done;
                    }
                }
                const btScalar* nextq = (i > 1) ? pq + 2 : q;
                bool next_in = sign * nextq[dir] < h[dir];
                if (in != next_in) {
                    pr[1 - dir] = pq[1 - dir] + (nextq[1 - dir] - pq[1 - dir]) /
                                                    (nextq[dir] - pq[dir]) * (sign * h[dir] - pq[dir]);
                    pr[dir] = sign * h[dir];
                    pr += 2;
                    if (++nr == 8) {
                        q = r;
                        goto done;
                    }
                }
                pq += 2;
            }
            q = r;
            r = (q == ret) ? buffer : ret;
            nq = nr;
        }
    }
done:
    // After an odd number of swaps the result sits in buffer, so it is copied back and callers
    // always find it in ret.
    if (q != ret)
        memcpy(ret, q, size_t(nr) * 2 * sizeof(btScalar));
    return nr;
}

// Pick m of the n points (2D), starting with i0, spread evenly around their centroid.
void pick_spread_points(int n, const btScalar p[], int m, int i0, int iret[])
{
    // The centroid is the point itself for one point and the midpoint for two. Otherwise it is the
    // area-weighted polygon centroid: a is twice the signed area, so dividing the moment sums by
    // 3a gives it.
    btScalar cx, cy;
    if (n == 1) {
        cx = p[0];
        cy = p[1];
    } else if (n == 2) {
        cx = btScalar(0.5) * (p[0] + p[2]);
        cy = btScalar(0.5) * (p[1] + p[3]);
    } else {
        btScalar a = 0, sx = 0, sy = 0;
        for (int i = 0; i < n; i++) {
            int j = (i + 1 < n) ? i + 1 : 0;
            btScalar q = p[i * 2] * p[j * 2 + 1] - p[j * 2] * p[i * 2 + 1];
            a += q;
            sx += q * (p[i * 2] + p[j * 2]);
            sy += q * (p[i * 2 + 1] + p[j * 2 + 1]);
        }
        btScalar f = btFabs(a) > kEpsilon ? btScalar(1) / (btScalar(3) * a) : btScalar(1e18);
        cx = f * sx;
        cy = f * sy;
    }
    btScalar angle[8];
    for (int i = 0; i < n; i++)
        angle[i] = btAtan2(p[i * 2 + 1] - cy, p[i * 2] - cx);
    bool avail[8];
    for (int i = 0; i < n; i++)
        avail[i] = true;
    avail[i0] = false;
    iret[0] = i0;
    // Each further pick aims j·2π/m past i0's angle, wrapped into (-π, π], and takes the nearest
    // unused point by wrapped angular distance. With m = 4 and i0 at angle 0, the targets are π/2,
    // π and -π/2.
    for (int j = 1; j < m; j++) {
        btScalar target = btScalar(j) * (SIMD_2_PI / btScalar(m)) + angle[i0];
        if (target > SIMD_PI)
            target -= SIMD_2_PI;
        btScalar best = btScalar(1e9);
        iret[j] = i0;
        for (int i = 0; i < n; i++) {
            if (!avail[i])
                continue;
            btScalar diff = btFabs(angle[i] - target);
            if (diff > SIMD_PI)
                diff = SIMD_2_PI - diff;
            if (diff < best) {
                best = diff;
                iret[j] = i;
            }
        }
        avail[iret[j]] = false;
    }
}

// Separating-axis contact between two boxes. Faces a neighbouring block covers are avoided as
// contact directions, so a box sliding over a row of blocks never hits the seams between them.
int block_box_contacts(const BoxInput& b1, const BoxInput& b2, int maxc,
                       btDiscreteCollisionDetectorInterface::Result& output)
{
    // Works in box 1's frame: pp and qq are the centre offset along each box's axes, R[k][j] =
    // u_k·v_j, and Q = |R|. Each axis gives a separation s, negative while the boxes overlap. code
    // marks the winner: 1..3 a face of box 1, 4..6 a face of box 2, 7..15 an edge pair. invert
    // makes the normal point from box 1 toward box 2.
    const btVector3* u = b1.axis;
    const btVector3* v = b2.axis;
    const btScalar* A = b1.half;
    const btScalar* B = b2.half;
    const bool* f1 = b1.flag;
    const bool* f2 = b2.flag;
    btVector3 p = b2.p - b1.p;
    btScalar pp[3], qq[3], R[3][3], Q[3][3];
    for (int k = 0; k < 3; k++) {
        pp[k] = u[k].dot(p);
        qq[k] = v[k].dot(p);
        for (int j = 0; j < 3; j++) {
            R[k][j] = u[k].dot(v[j]);
            Q[k][j] = btFabs(R[k][j]);
        }
    }

    btScalar best_key = -SIMD_INFINITY;
    btScalar s_best = 0;
    int code = 0;
    bool invert = false;
    btVector3 edge_dir(0, 0, 0);  // box-1 frame, normalised
    int penalised = 0;

    // Face axes of box 1, then of box 2.
    for (int k = 0; k < 3; k++) {
        btScalar e = pp[k];
        btScalar s = btFabs(e) - (A[k] + B[0] * Q[k][0] + B[1] * Q[k][1] + B[2] * Q[k][2]);
        if (s > 0)
            return 0;
        // A direction is penalised when the box 1 face it leaves through is covered, or when a
        // covered face of box 2 faces back along it.
        bool pen = (f1[2 * k] && e > 0) || (f1[2 * k + 1] && e < 0);
        for (int j = 0; j < 3 && !pen; j++)
            pen = (f2[2 * j] && e * R[k][j] < -kHalfSqrt2) || (f2[2 * j + 1] && e * R[k][j] > kHalfSqrt2);
        penalised += pen;
        // A penalised key is 0.5 lower, so a covered direction wins only when it is more than 0.5
        // shallower. A covered s of -0.05 (key -0.55) beats an uncovered -0.6 but loses to an
        // uncovered -0.3.
        btScalar key = pen ? s - btScalar(0.5) : s;
        if (key > best_key) {
            best_key = key;
            s_best = s;
            code = k + 1;
            invert = e < 0;
        }
    }
    for (int k = 0; k < 3; k++) {
        btScalar e = qq[k];
        btScalar s = btFabs(e) - (A[0] * Q[0][k] + A[1] * Q[1][k] + A[2] * Q[2][k] + B[k]);
        if (s > 0)
            return 0;
        // On box 2's axes the roles swap: with e > 0 box 2 touches with its - face, so that flag
        // is checked, and box 1's faces are tested with the opposite sign.
        bool pen = (f2[2 * k + 1] && e > 0) || (f2[2 * k] && e < 0);
        for (int j = 0; j < 3 && !pen; j++)
            pen = (f1[2 * j] && e * R[j][k] > kHalfSqrt2) || (f1[2 * j + 1] && e * R[j][k] < -kHalfSqrt2);
        penalised += pen;
        btScalar key = pen ? s - btScalar(0.5) : s;
        if (key > best_key) {
            best_key = key;
            s_best = s;
            code = k + 4;
            invert = e < 0;
        }
    }
    // More than three penalised face directions out of six ends the test with no contact, before
    // any edge axis is tried.
    if (penalised > 3)
        return 0;

    // Edge-edge axes u_a x v_b: n is the axis in box 1's frame, G the same axis in box 2's frame
    // (G_j = v_j . (u_a x v_b)), so each box's covered faces are tested along its own axes.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            Q[i][j] += btScalar(1e-5);
    for (int a = 0; a < 3; a++) {
        for (int b = 0; b < 3; b++) {
            btScalar e, extent, n[3], G[3];
            switch (a * 3 + b) {
            case 0:
                e = pp[2] * R[1][0] - pp[1] * R[2][0];
                extent = A[1] * Q[2][0] + A[2] * Q[1][0] + B[1] * Q[0][2] + B[2] * Q[0][1];
                n[0] = 0, n[1] = -R[2][0], n[2] = R[1][0];
                G[0] = 0, G[1] = R[0][2], G[2] = -R[0][1];
                break;
            case 1:
                e = pp[2] * R[1][1] - pp[1] * R[2][1];
                extent = A[1] * Q[2][1] + A[2] * Q[1][1] + B[0] * Q[0][2] + B[2] * Q[0][0];
                n[0] = 0, n[1] = -R[2][1], n[2] = R[1][1];
                G[0] = -R[0][2], G[1] = 0, G[2] = R[0][0];
                break;
            case 2:
                e = pp[2] * R[1][2] - pp[1] * R[2][2];
                extent = A[1] * Q[2][2] + A[2] * Q[1][2] + B[0] * Q[0][1] + B[1] * Q[0][0];
                n[0] = 0, n[1] = -R[2][2], n[2] = R[1][2];
                G[0] = R[0][1], G[1] = -R[0][0], G[2] = 0;
                break;
            case 3:
                e = pp[0] * R[2][0] - pp[2] * R[0][0];
                extent = A[0] * Q[2][0] + A[2] * Q[0][0] + B[1] * Q[1][2] + B[2] * Q[1][1];
                n[0] = R[2][0], n[1] = 0, n[2] = -R[0][0];
                G[0] = 0, G[1] = R[1][2], G[2] = -R[1][1];
                break;
            case 4:
                e = pp[0] * R[2][1] - pp[2] * R[0][1];
                extent = A[0] * Q[2][1] + A[2] * Q[0][1] + B[0] * Q[1][2] + B[2] * Q[1][0];
                n[0] = R[2][1], n[1] = 0, n[2] = -R[0][1];
                G[0] = -R[1][2], G[1] = 0, G[2] = R[1][0];
                break;
            case 5:
                e = pp[0] * R[2][2] - pp[2] * R[0][2];
                extent = A[0] * Q[2][2] + A[2] * Q[0][2] + B[0] * Q[1][1] + B[1] * Q[1][0];
                n[0] = R[2][2], n[1] = 0, n[2] = -R[0][2];
                G[0] = R[1][1], G[1] = -R[1][0], G[2] = 0;
                break;
            case 6:
                e = pp[1] * R[0][0] - pp[0] * R[1][0];
                extent = A[0] * Q[1][0] + A[1] * Q[0][0] + B[1] * Q[2][2] + B[2] * Q[2][1];
                n[0] = -R[1][0], n[1] = R[0][0], n[2] = 0;
                G[0] = 0, G[1] = R[2][2], G[2] = -R[2][1];
                break;
            case 7:
                e = pp[1] * R[0][1] - pp[0] * R[1][1];
                extent = A[0] * Q[1][1] + A[1] * Q[0][1] + B[0] * Q[2][2] + B[2] * Q[2][0];
                n[0] = -R[1][1], n[1] = R[0][1], n[2] = 0;
                G[0] = -R[2][2], G[1] = 0, G[2] = R[2][0];
                break;
            default:
                e = pp[1] * R[0][2] - pp[0] * R[1][2];
                extent = A[0] * Q[1][2] + A[1] * Q[0][2] + B[0] * Q[2][1] + B[1] * Q[2][0];
                n[0] = -R[1][2], n[1] = R[0][2], n[2] = 0;
                G[0] = R[2][1], G[1] = -R[2][0], G[2] = 0;
                break;
            }
            btScalar s = btFabs(e) - extent;
            if (s > kEpsilon)
                return 0;
            btScalar l = btSqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Parallel edges give a zero-length axis and are skipped. Otherwise s is divided by
            // the axis length so that it is in the same units as the face separations.
            if (!(l > kEpsilon))
                continue;
            s /= l;
            bool pen = false;
            // Each component's sign decides whether a covered face of box 1 points along the axis
            // or a covered face of box 2 points against it.
            for (int k = 0; k < 3 && !pen; k++)
                pen = (f1[2 * k] && e * n[k] > 0) || (f1[2 * k + 1] && e * n[k] < 0) ||
                      (f2[2 * k] && e * G[k] < 0) || (f2[2 * k + 1] && e * G[k] > 0);
            btScalar key = pen ? s - btScalar(0.5) : s;
            if (key * kFudge > best_key) {
                best_key = key;
                s_best = s;
                code = 7 + a * 3 + b;
                invert = e < 0;
                edge_dir.setValue(n[0] / l, n[1] / l, n[2] / l);
            }
        }
    }
    if (!code)
        return 0;

    btVector3 normal;
    if (code <= 3)
        normal = u[code - 1];
    else if (code <= 6)
        normal = v[code - 4];
    else
        normal = u[0] * edge_dir.x() + u[1] * edge_dir.y() + u[2] * edge_dir.z();
    if (invert)
        normal = -normal;
    btScalar depth = -s_best;

    if (code > 6) {
        // Edge against edge: the closest points of the two edge lines.
        btVector3 pa = b1.p;
        for (int j = 0; j < 3; j++)
            pa += (normal.dot(u[j]) > 0 ? A[j] : -A[j]) * u[j];
        btVector3 pb = b2.p;
        for (int j = 0; j < 3; j++)
            pb += (normal.dot(v[j]) > 0 ? -B[j] : B[j]) * v[j];
        const btVector3& ua = u[(code - 7) / 3];
        const btVector3& ub = v[(code - 7) % 3];
        btVector3 d = pb - pa;
        // These are the closest points of the lines through pa along ua and through pb along ub,
        // with beta = (w·q1 + q2)/(1 - w²). At 1 - w² ≤ 0.0001, which is within about 0.57 degrees
        // of parallel, beta stays 0.
        btScalar w = ua.dot(ub);
        btScalar q1 = ua.dot(d);
        btScalar q2 = -ub.dot(d);
        btScalar k = 1 - w * w;
        btScalar beta = 0;
        if (k > btScalar(0.0001))
            beta = (w * q1 + q2) / k;
        pb += beta * ub;
        // One contact only, on box 2's edge line. The normal passed, -normal, points from box 2
        // toward box 1, and the negative depth marks penetration.
        output.addContactPoint(-normal, pb, -depth);
        return 1;
    }

    // Face contact: clip the incident face against the reference face.
    const BoxInput& ref = code <= 3 ? b1 : b2;
    const BoxInput& inc = code <= 3 ? b2 : b1;
    const btVector3& pa = ref.p;
    const btScalar* Sa = ref.half;
    const btVector3* Ra = ref.axis;
    const btScalar* Sb = inc.half;
    const btVector3* Rb = inc.axis;
    btVector3 normal2 = code <= 3 ? normal : -normal;

    btScalar nr[3], anr[3];
    for (int i = 0; i < 3; i++) {
        nr[i] = Rb[i].dot(normal2);
        anr[i] = btFabs(nr[i]);
    }
    // lanr is the incident axis most aligned with normal2; a1 and a2 are the other two in
    // ascending order, so lanr 1 gives 0 and 2.
    int lanr, a1, a2;
    if (anr[1] > anr[0])
        lanr = anr[1] > anr[2] ? 1 : 2;
    else
        lanr = anr[0] > anr[2] ? 0 : 2;
    a1 = lanr == 0 ? 1 : 0;
    a2 = lanr == 2 ? 1 : 2;

    // c runs from the reference centre to the centre of the incident face that looks toward the
    // reference box.
    btVector3 c = inc.p - pa;
    if (nr[lanr] < 0)
        c += Sb[lanr] * Rb[lanr];
    else
        c -= Sb[lanr] * Rb[lanr];

    int codeN = code <= 3 ? code - 1 : code - 4;
    int code1 = codeN == 0 ? 1 : 0;
    int code2 = codeN == 2 ? 1 : 2;

    // codeN is the reference face axis and code1, code2 span that face. c1, c2 place the incident
    // face centre in that face's 2D frame, the m entries project the incident axes into it, and
    // quad holds the four incident corners.
    btScalar c1 = c.dot(Ra[code1]);
    btScalar c2 = c.dot(Ra[code2]);
    btScalar m11 = Ra[code1].dot(Rb[a1]);
    btScalar m12 = Ra[code1].dot(Rb[a2]);
    btScalar m21 = Ra[code2].dot(Rb[a1]);
    btScalar m22 = Ra[code2].dot(Rb[a2]);
    btScalar k1 = m11 * Sb[a1], k2 = m21 * Sb[a1], k3 = m12 * Sb[a2], k4 = m22 * Sb[a2];
    btScalar quad[8] = {c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
                        c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4};
    btScalar rect[2] = {Sa[code1], Sa[code2]};
    btScalar ret[16];
    int n = clip_quad(rect, quad, ret);
    if (n < 1)
        return 0;

    // Inverting the 2×2 projection maps each clipped point back onto the incident face plane. d is
    // how far the point lies beneath the reference face, and only d ≥ 0 is kept. ret is compacted
    // in step so its indices match point and dep.
    btScalar det = btScalar(1) / (m11 * m22 - m12 * m21);
    btVector3 point[8];
    btScalar dep[8];
    int cnum = 0;
    for (int j = 0; j < n; j++) {
        btScalar x = ret[j * 2] - c1, y = ret[j * 2 + 1] - c2;
        btScalar g1 = det * (m22 * x - m12 * y);
        btScalar g2 = det * (-m21 * x + m11 * y);
        btVector3 pt = c + g1 * Rb[a1] + g2 * Rb[a2];
        btScalar d = Sa[codeN] - normal2.dot(pt);
        if (d >= 0) {
            point[cnum] = pt;
            dep[cnum] = d;
            ret[cnum * 2] = ret[j * 2];
            ret[cnum * 2 + 1] = ret[j * 2 + 1];
            cnum++;
        }
    }
    if (cnum < 1)
        return 0;

    // maxc is clamped to 1..cnum. With more points than that, the deepest point is kept and the
    // rest are spread around the centroid: 8 points and maxc 4 keep the deepest plus three near
    // quarter turns from it.
    if (maxc > cnum)
        maxc = cnum;
    if (maxc < 1)
        maxc = 1;
    int order[8];
    if (cnum <= maxc) {
        for (int j = 0; j < cnum; j++)
            order[j] = j;
    } else {
        int i1 = 0;
        btScalar deepest = dep[0];
        for (int i = 1; i < cnum; i++) {
            if (dep[i] > deepest) {
                deepest = dep[i];
                i1 = i;
            }
        }
        pick_spread_points(cnum, ret, maxc, i1, order);
        cnum = maxc;
    }
    for (int j = 0; j < cnum; j++) {
        int i = order[j];
        // point is relative to the reference centre. When box 2 is the reference, the point lies
        // on box 1's face and is moved dep out onto box 2's face. Either way, the point reported
        // sits on box 2.
        btVector3 at = pa + point[i];
        if (code > 3)
            at -= normal * dep[i];
        output.addContactPoint(-normal, at, -dep[i]);
    }
    return cnum;
}

// Half extents include the margin, and flag[i] takes bit i of the mask, so bit 2k marks the + face
// of axis k as covered.
void fill_box(BoxInput& box, const btBlockShape* shape, const btTransform& t)
{
    box.p = t.getOrigin();
    const btMatrix3x3& basis = t.getBasis();
    for (int k = 0; k < 3; k++)
        box.axis[k] = basis.getColumn(k);
    btVector3 h = shape->getHalfExtentsWithMargin();
    for (int k = 0; k < 3; k++)
        box.half[k] = btScalar(2) * h[k] * btScalar(0.5);
    uint8_t mask = shape->getFaceMask();
    for (int i = 0; i < 6; i++)
        box.flag[i] = (mask >> i) & 1;
}

}  // namespace

void btBlockBlockDetector::getClosestPoints(const ClosestPointInput& input, Result& output,
                                            btIDebugDraw*, bool)
{
    BoxInput b1, b2;
    fill_box(b1, m_block1, input.m_transformA);
    fill_box(b2, m_block2, input.m_transformB);
    // Asks for at most 4 contacts; only touching or overlapping boxes yield any.
    block_box_contacts(b1, b2, 4, output);
}

btBlockBlockCollisionAlgorithm::btBlockBlockCollisionAlgorithm(
    btPersistentManifold* mf, const btCollisionAlgorithmConstructionInfo& ci,
    const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap)
    : btActivatingCollisionAlgorithm(ci, body0Wrap, body1Wrap), m_ownManifold(false),
      m_manifoldPtr(mf)
{
    // A manifold is made only when none was passed in and the dispatcher wants this pair.
    // m_ownManifold records this, so only a manifold made here is released.
    if (!m_manifoldPtr && m_dispatcher->needsCollision(body0Wrap->getCollisionObject(),
                                                       body1Wrap->getCollisionObject())) {
        m_manifoldPtr = m_dispatcher->getNewManifold(body0Wrap->getCollisionObject(),
                                                     body1Wrap->getCollisionObject());
        m_ownManifold = true;
    }
}

btBlockBlockCollisionAlgorithm::~btBlockBlockCollisionAlgorithm()
{
    if (m_ownManifold && m_manifoldPtr)
        m_dispatcher->releaseManifold(m_manifoldPtr);
}

void btBlockBlockCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                      const btCollisionObjectWrapper* body1Wrap,
                                                      const btDispatcherInfo&,
                                                      btManifoldResult* resultOut)
{
    // With no manifold, as when the dispatcher declined the pair, nothing is computed.
    if (!m_manifoldPtr)
        return;
    // Both shapes are cast to btBlockShape without a check, so this algorithm must be used only
    // for block-block pairs.
    const btBlockShape* block0 = static_cast<const btBlockShape*>(body0Wrap->getCollisionShape());
    const btBlockShape* block1 = static_cast<const btBlockShape*>(body1Wrap->getCollisionShape());
    // Contacts persist in the manifold and are refreshed below, never cleared here.
    resultOut->setPersistentManifold(m_manifoldPtr);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_maximumDistanceSquared = btScalar(1e18);
    input.m_transformA = body0Wrap->getWorldTransform();
    input.m_transformB = body1Wrap->getWorldTransform();
    btBlockBlockDetector detector(block0, block1);
    detector.getClosestPoints(input, *resultOut, nullptr, false);
    // Only an owned manifold is refreshed here, which drops points the bodies have moved away
    // from; a manifold passed in is left to its owner.
    if (m_ownManifold && m_manifoldPtr->getNumContacts())
        resultOut->refreshContactPoints();
}

btCollisionAlgorithm* btBlockBlockCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    // Placement-new into the dispatcher's algorithm pool, with no manifold, so the constructor
    // decides whether to make one.
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(btBlockBlockCollisionAlgorithm));
    return new (mem) btBlockBlockCollisionAlgorithm(nullptr, ci, body0Wrap, body1Wrap);
}

btSphereBlockCollisionAlgorithm::btSphereBlockCollisionAlgorithm(
    btPersistentManifold* mf, const btCollisionAlgorithmConstructionInfo& ci,
    const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
    bool isSwapped)
    : btActivatingCollisionAlgorithm(ci, body0Wrap, body1Wrap), m_ownManifold(false),
      m_manifoldPtr(mf), m_isSwapped(isSwapped)
{
    // m_isSwapped means the block came first; the manifold is always made with the sphere first.
    const btCollisionObjectWrapper* sphereWrap = m_isSwapped ? body1Wrap : body0Wrap;
    const btCollisionObjectWrapper* blockWrap = m_isSwapped ? body0Wrap : body1Wrap;
    if (!m_manifoldPtr && m_dispatcher->needsCollision(sphereWrap->getCollisionObject(),
                                                       blockWrap->getCollisionObject())) {
        m_manifoldPtr = m_dispatcher->getNewManifold(sphereWrap->getCollisionObject(),
                                                     blockWrap->getCollisionObject());
        m_ownManifold = true;
    }
}

btSphereBlockCollisionAlgorithm::~btSphereBlockCollisionAlgorithm()
{
    if (m_ownManifold && m_manifoldPtr)
        m_dispatcher->releaseManifold(m_manifoldPtr);
}

void btSphereBlockCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap,
                                                       const btDispatcherInfo&,
                                                       btManifoldResult* resultOut)
{
    if (!m_manifoldPtr)
        return;
    const btCollisionObjectWrapper* sphereWrap = m_isSwapped ? body1Wrap : body0Wrap;
    const btCollisionObjectWrapper* blockWrap = m_isSwapped ? body0Wrap : body1Wrap;
    const btSphereShape* sphere = static_cast<const btSphereShape*>(sphereWrap->getCollisionShape());
    const btBlockShape* block = static_cast<const btBlockShape*>(blockWrap->getCollisionShape());
    btVector3 centre = sphereWrap->getWorldTransform().getOrigin();
    btScalar radius = sphere->getRadius();
    // Contacts up to the manifold's breaking threshold apart are still reported.
    btScalar maxDistance = m_manifoldPtr->getContactBreakingThreshold();
    resultOut->setPersistentManifold(m_manifoldPtr);
    btVector3 point, normal;
    btScalar distance;
    if (block_sphere_distance(block, blockWrap->getWorldTransform(), centre, radius, maxDistance,
                              point, normal, distance))
        resultOut->addContactPoint(normal, point, distance);
    if (m_ownManifold && m_manifoldPtr->getNumContacts())
        resultOut->refreshContactPoints();
}

btCollisionAlgorithm* btSphereBlockCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(btSphereBlockCollisionAlgorithm));
    return new (mem) btSphereBlockCollisionAlgorithm(nullptr, ci, body0Wrap, body1Wrap, m_swapped);
}

bool block_sphere_distance(const btBlockShape* block, const btTransform& T,
                           const btVector3& sphereCentre, btScalar radius,
                           btScalar maxContactDistance, btVector3& pointOnBlock,
                           btVector3& normal, btScalar& distance)
{
    // Works in the block's local frame. closest is the centre clamped into the box without margin.
    // face is clamped only on uncovered faces and keeps the sphere's own coordinate across a
    // covered one.
    const btVector3& h = block->getHalfExtentsWithoutMargin();
    btScalar margin = block->getMargin();
    uint8_t mask = block->getFaceMask();
    btVector3 rel = T.invXform(sphereCentre);

    btVector3 closest = rel;
    btVector3 face = rel;
    for (int k = 0; k < 3; k++) {
        closest[k] = btMin(btMax(rel[k], -h[k]), h[k]);
        if (!((mask >> (2 * k)) & 1) && face[k] > h[k])
            face[k] = h[k];
        if (!((mask >> (2 * k + 1)) & 1) && face[k] < -h[k])
            face[k] = -h[k];
    }

    // The reach test uses the fully clamped point. With radius 0.5, margin 0.04 and maximum
    // distance 0.02 the reach is 0.56, so d2 must be at most 0.3136.
    btScalar intersection = radius + margin;
    btScalar contact = intersection + maxContactDistance;
    btScalar d2 = (rel - closest).length2();
    if (!(d2 <= contact * contact))
        return false;

    btVector3 n;
    btScalar dist;
    if (d2 <= kEpsilon) {
        // Centre inside the box: push out through the nearest face.
        btScalar best = h.x() - rel.x();
        n.setValue(1, 0, 0);
        const btScalar cand[5] = {h.x() + rel.x(), h.y() - rel.y(), h.y() + rel.y(),
                                  h.z() - rel.z(), h.z() + rel.z()};
        const btVector3 dirs[5] = {btVector3(-1, 0, 0), btVector3(0, 1, 0), btVector3(0, -1, 0),
                                   btVector3(0, 0, 1), btVector3(0, 0, -1)};
        for (int i = 0; i < 5; i++) {
            if (cand[i] < best) {
                best = cand[i];
                n = dirs[i];
            }
        }
        dist = -best;
    } else {
        // The offset has no part across a covered face. A centre past covered +x and uncovered +y
        // gives an offset along y alone and a +y normal; a centre past covered +x only gives a
        // zero offset.
        btVector3 offset = rel - face;
        dist = offset.length();
        // Beyond covered faces only: the neighbour across them answers for this side.
        if (!(dist > SIMD_EPSILON * SIMD_EPSILON))
            return false;
        n = offset / dist;
    }
    btVector3 p = face + n * margin;
    // distance subtracts radius and margin, so it is negative while the sphere overlaps; point and
    // normal are then turned back into world space.
    distance = dist - intersection;
    pointOnBlock = T(p);
    normal = T.getBasis() * n;
    // Any non-finite result counts as no contact.
    return std::isfinite(distance) && std::isfinite(pointOnBlock.x()) &&
           std::isfinite(pointOnBlock.y()) && std::isfinite(pointOnBlock.z()) &&
           std::isfinite(normal.x()) && std::isfinite(normal.y()) && std::isfinite(normal.z());
}
