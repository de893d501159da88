/*
 * Builds the level view's ground, the floor slab of an opened block and the selection outline as
 * lit triangles. Every surface goes through quad, which writes nine-float vertices to
 * mesh_builder, and positions to depth_builder when asked, with the winding set against a given
 * normal. The ground and slab builders then upload into their own meshes, while
 * blockmesh_build_outline only appends beams.
 */
#include "engine/render/editmesh.h"

#include <cstring>

#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/palette.h"
#include "world/block.h"
#include "world/editor/editor.h"

Mesh ground_mesh;
Mesh editor_mesh;

static const float UP[3] = {0, 1, 0};

void editmesh_init() {
    blockmesh_init_mesh(&ground_mesh);
    blockmesh_init_mesh(&editor_mesh);
}

void editmesh_free() {
    blockmesh_free_mesh(&ground_mesh);
    blockmesh_free_mesh(&editor_mesh);
}

// The vertex layout of every triangle here: position, normal, texture u and v, then a light
// factor.
static void put_lit(float *v, const float p[3], const float n[3], float u, float t, float light) {
    v[0] = p[0];
    v[1] = p[1];
    v[2] = p[2];
    v[3] = n[0];
    v[4] = n[1];
    v[5] = n[2];
    v[6] = u;
    v[7] = t;
    v[8] = light;
}

// A quad p0..p3 as triangles (0, 1, 2) and (0, 2, 3), wound to face along the outward normal n
// the way every mesh of the game does (the edge cross product points against n).
static void quad(const float p[4][3], const float n[3], const float uv[4][2], float light,
                 const float *face_normal, int depth) {
    float e1[3], e2[3];
    for (int a = 0; a < 3; a++) {
        e1[a] = p[1][a] - p[0][a];
        e2[a] = p[2][a] - p[0][a];
    }
    float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // Winding goes by face_normal, which may differ from the stored normal n: beam stores up for
    // every side and passes the side's own normal here.
    int flip = c[0] * face_normal[0] + c[1] * face_normal[1] + c[2] * face_normal[2] > 0;
    static const int ORDER[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
    const int *o = ORDER[flip];
    for (int t = 0; t < 2; t++) {
        float v[27];
        for (int k = 0; k < 3; k++) {
            int i = o[3 * t + k];
            put_lit(v + 9 * k, p[i], n, uv[i][0], uv[i][1], light);
        }
        batch_triangle(mesh_builder, v);
        if (depth) {
            float d[9];
            for (int k = 0; k < 3; k++) memcpy(d + 3 * k, p[o[3 * t + k]], 3 * sizeof(float));
            batch_triangle(depth_builder, d);
        }
    }
}

// A horizontal quad at height y over x0..x1, z0..z1 in the ground's vertex order.
static void floor_quad(float x0, float x1, float z0, float z1, float y, float ul, float vt,
                       float light, int depth) {
    // The right and bottom UVs sit 1/2048 past the left and top, so the whole quad samples one
    // 1/2048 square of the texture.
    float ur = ul + 1 / 2048.0f, vb = vt + 1 / 2048.0f;
    float p[4][3] = {{x1, y, z1}, {x0, y, z1}, {x0, y, z0}, {x1, y, z0}};
    float uv[4][2] = {{ur, vt}, {ul, vt}, {ul, vb}, {ur, vb}};
    quad(p, UP, uv, light, UP, depth);
}

void editmesh_build_ground(int family) {
    // Each family has its own 20-wide column: family 2 samples from u = 45/2048, v = 2043/2048.
    float ul = (20 * family + 5) / 2048.0f, vt = 2043 / 2048.0f;
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            float xl = 4.0f * i - 32, zl = 4.0f * j - 32;
            floor_quad(xl, xl + 4, zl, zl + 4, 0, ul, vt, 1, 0);
        }
    depth_builder.count = 0;
    blockmesh_upload(&ground_mesh);
}

void editmesh_build_selection() {
    const BlockType *b = editor_zoom.block;
    // With no opened block nothing is rebuilt or uploaded, so editor_mesh keeps what it had.
    if (!b) return;
    int sx = b->grid_size[0], sz = b->grid_size[2];
    // Margins extend the floor past the block: ml and mn cells on the -x and -z sides, mr and mf
    // on the +x and +z sides.
    int mr = editor_zoom.margins[0], ml = editor_zoom.margins[1];
    int mf = editor_zoom.margins[2], mn = editor_zoom.margins[3];
    int family = palette_level_family();
    float ul = (20 * family + 5) / 2048.0f, vt = 2043 / 2048.0f;
    int nx = mr + sx + ml, nz = mf + sz + mn;
    // Example: sx 3, ml 1 and mr 2 give nx 6, X0 -1 and X1 5, so the floor spans x from -1 to 5.
    float X0 = (float)-ml, X1 = (float)(nx - ml), Z0 = (float)-mn, Z1 = (float)(nz - mn);
    const float e = 1 / 8.0f;
    for (int k = 0; k < nz; k++)
        for (int i = 0; i < nx; i++) {
            float x0 = (float)(i - ml), x1 = x0 + 1, z0 = (float)(k - mn), z1 = z0 + 1;
            // Edge cells move inward by 1/8, overlapping their neighbour, to leave the outermost
            // 1/8 for the frame; with nx 1 the two shifts cancel.
            if (i == 0) {
                x0 += e;
                x1 += e;
            }
            if (i == nx - 1) {
                x0 -= e;
                x1 -= e;
            }
            if (k == 0) {
                z0 += e;
                z1 += e;
            }
            if (k == nz - 1) {
                z0 -= e;
                z1 -= e;
            }
            // Only the cells go to the depth builder; the frame and slab sides below do not.
            floor_quad(x0, x1, z0, z1, 0, ul, vt, 1, 1);
        }
    // The 1/8 frame around the cells, lit by side.
    floor_quad(X1 - e, X1, Z1 - e, Z1, 0, ul, vt, 1.2f, 0);   // +x +z corner
    floor_quad(X0 + e, X1 - e, Z1 - e, Z1, 0, ul, vt, 1.2f, 0);  // +z strip
    floor_quad(X0, X0 + e, Z1 - e, Z1, 0, ul, vt, 1.0f, 0);   // -x +z corner
    floor_quad(X0, X0 + e, Z0 + e, Z1 - e, 0, ul, vt, 0.6f, 0);  // -x strip
    floor_quad(X0, X0 + e, Z0, Z0 + e, 0, ul, vt, 0.6f, 0);   // -x -z corner
    floor_quad(X0 + e, X1 - e, Z0, Z0 + e, 0, ul, vt, 0.6f, 0);  // -z strip
    floor_quad(X1 - e, X1, Z0, Z0 + e, 0, ul, vt, 1.0f, 0);   // +x -z corner
    floor_quad(X1 - e, X1, Z0 + e, Z1 - e, 0, ul, vt, 1.2f, 0);  // +x strip
    // Sides and bottom of the slab.
    float ur = ul + 1 / 2048.0f, vb = vt + 1 / 2048.0f;
    float uv[4][2] = {{ur, vt}, {ul, vt}, {ul, vb}, {ur, vb}};
    const float y0 = -e, y1 = 0;
    struct Face {
        float n[3];
        float p[4][3];
    } faces[5] = {
        {{1, 0, 0}, {{X1, y1, Z1}, {X1, y1, Z0}, {X1, y0, Z0}, {X1, y0, Z1}}},
        {{-1, 0, 0}, {{X0, y1, Z0}, {X0, y1, Z1}, {X0, y0, Z1}, {X0, y0, Z0}}},
        {{0, 0, 1}, {{X0, y1, Z1}, {X1, y1, Z1}, {X1, y0, Z1}, {X0, y0, Z1}}},
        {{0, 0, -1}, {{X1, y1, Z0}, {X0, y1, Z0}, {X0, y0, Z0}, {X1, y0, Z0}}},
        {{0, -1, 0}, {{X0, y0, Z1}, {X1, y0, Z1}, {X1, y0, Z0}, {X0, y0, Z0}}},
    };
    for (auto &f : faces) quad(f.p, f.n, uv, 1, f.n, 0);
    blockmesh_upload(&editor_mesh);
}

// Cells outside the grid count as unselected, so a selection on the grid's border still gets its
// outer edges. Grid cells are indexed x + sx * (y + sy * z).
static int cell_selected(const BlockType *L, const uint8_t *mask, int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= L->grid_size[0] || y >= L->grid_size[1] || z >= L->grid_size[2])
        return 0;
    int c = x + L->grid_size[0] * (y + L->grid_size[1] * z);
    return L->grid[c] != 0 && mask[c] != 0;
}

// A closed box from lo to hi (12 triangles), white texel, normal up.
static void beam(const float lo[3], const float hi[3]) {
    static const float uv[4][2] = {{1988 / 2048.0f, 1924 / 2048.0f}, {1988 / 2048.0f, 1924 / 2048.0f},
                                   {1988 / 2048.0f, 1924 / 2048.0f}, {1988 / 2048.0f, 1924 / 2048.0f}};
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float n[3] = {0, 0, 0};
            n[axis] = side ? 1.0f : -1.0f;
            float p[4][3];
            const float uc[4] = {lo[u], hi[u], hi[u], lo[u]}, vc[4] = {lo[v], lo[v], hi[v], hi[v]};
            for (int k = 0; k < 4; k++) {
                p[k][axis] = side ? hi[axis] : lo[axis];
                p[k][u] = uc[k];
                p[k][v] = vc[k];
            }
            quad(p, UP, uv, 1, n, 0);
        }
}

// The second argument is ignored. Nothing is added for an out-of-range type, a missing grid or
// mask, or a selection made in another type.
void blockmesh_build_outline(int grid_type, int) {
    if (grid_type < 0 || grid_type >= BLOCK_TYPE_SLOTS) return;
    const BlockType *L = &block_types[grid_type];
    const uint8_t *mask = editor_selection.mask;
    if (!L->grid || !mask || editor_selection.target_type != grid_type) return;
    int sx = L->grid_size[0], sy = L->grid_size[1], sz = L->grid_size[2];
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++) {
                if (!cell_selected(L, mask, x, y, z)) continue;
                int cell[3] = {x, y, z};
                // Each edge: an axis along it and a side (-1 / +1) on each of the other two.
                for (int axis = 0; axis < 3; axis++)
                    for (int s = 0; s < 4; s++) {
                        int b = (axis + 1) % 3, c = (axis + 2) % 3;
                        int sb = (s & 1) ? 1 : -1, sc = (s & 2) ? 1 : -1;
                        int count = 0;
                        // These are the four cells that share the edge: k = 0 is this cell, 1 and
                        // 2 its neighbours across b and c, and 3 the diagonal one.
                        for (int k = 0; k < 4; k++) {
                            int q[3] = {x, y, z};
                            if (k & 1) q[b] += sb;
                            if (k & 2) q[c] += sc;
                            count += cell_selected(L, mask, q[0], q[1], q[2]);
                        }
                        // An odd count marks a crease of the selection's surface (one cell makes
                        // an outer edge, three an inner one); even counts are skipped.
                        if ((count & 1) == 0) continue;
                        float lo[3], hi[3];
                        // The beam is 1.05 long and 0.05 thick, centred on the edge. For cell (2,
                        // 0, 0), axis x and sb = +1, it spans x 1.975 to 3.025 and y 0.975 to
                        // 1.025 around the edge at y = 1.
                        lo[axis] = -0.525f;
                        hi[axis] = 0.525f;
                        lo[b] = sb > 0 ? 0.475f : -0.525f;
                        hi[b] = sb > 0 ? 0.525f : -0.475f;
                        lo[c] = sc > 0 ? 0.475f : -0.525f;
                        hi[c] = sc > 0 ? 0.525f : -0.475f;
                        for (int a = 0; a < 3; a++) {
                            lo[a] += cell[a] + 0.5f;
                            hi[a] += cell[a] + 0.5f;
                        }
                        beam(lo, hi);
                    }
            }
}
