/*
 * Finds how the voxels of each 8×8×8 block model split into regions, then how the regions of
 * neighbouring cells in a block grid join into numbered objects, and casts rays through a grid or
 * a model. A voxel is present when faces[0] of it is non-zero, and a set VOXEL_FACE_FLAG on
 * faces[d] keeps it from joining the neighbour in direction d. voxel_label_regions fills each
 * type's region_map and region_count, which voxel_group_objects later reads through
 * voxel_regions_touch, so labelling must come before grouping. Editor states make some cells share
 * one object, whose number the three globals below and editor_selection.group hold.
 */
#include "world/voxel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "menus/session.h"
#include "world/block.h"
#include "world/editor/editor.h"

// Each holds -1 until take_shared gives it the next object number during grouping.
int16_t zoom_group_object = -1;
int16_t level_kind2_object = -1;
int16_t zoom_kind2_object = -1;

// Unit steps indexed like faces: even d is the positive direction and d ^ 1 its opposite.
static const int STEPS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Any direction other than the five tested falls through to 5 (-z), including non-unit ones.
int voxel_face_of_direction(const int16_t d[3]) {
    if (d[0] == 1 && d[1] == 0 && d[2] == 0) return 0;
    if (d[0] == -1 && d[1] == 0 && d[2] == 0) return 1;
    if (d[0] == 0 && d[1] == 1 && d[2] == 0) return 2;
    if (d[0] == 0 && d[1] == -1 && d[2] == 0) return 3;
    if (d[0] == 0 && d[1] == 0 && d[2] == 1) return 4;
    return 5;
}

void voxel_index_to_xyz(const int16_t size[3], int index, int16_t out[3]) {
    int sx = size[0], sy = size[1];
    if (sx <= 0 || sy <= 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Cells run x fastest. For size {4, 3, 2} and index 17: z = 17 / 12 = 1, y = (17 % 12) / 4 =
    // 1, x = 17 % 4 = 1, and 1 + 4 * (1 + 3 * 1) gives 17 back.
    out[2] = (int16_t)(index / (sx * sy));
    out[1] = (int16_t)((index % (sx * sy)) / sx);
    out[0] = (int16_t)(index % sx);
}

// Flood-fills the regions of a model into map (255 = no voxel); returns the region count.
static int label(const uint8_t faces[6][512], uint8_t map[512]) {
    memset(map, 255, 512);
    int count = 0;
    int16_t stack[3072];
    for (int start = 0; start < 512; start++) {
        // Each unnumbered voxel starts a new region; voxel v sits at x = v & 7, y = (v >> 3) & 7,
        // z = v >> 6.
        if (!faces[0][start] || map[start] != 255) continue;
        int top = 0;
        stack[top++] = (int16_t)start;
        while (top > 0) {
            int v = stack[--top];
            // A voxel is numbered when popped, so it may be pushed more than once and simply takes
            // the same number again; numbers stop at 254 so 255 still means no voxel.
            map[v] = (uint8_t)(count < 255 ? count : 254);
            int x = v & 7, y = (v >> 3) & 7, z = v >> 6;
            for (int d = 0; d < 6; d++) {
                if (faces[d][v] & VOXEL_FACE_FLAG) continue;
                int nx = x + STEPS[d][0], ny = y + STEPS[d][1], nz = z + STEPS[d][2];
                if (nx < 0 || nx > 7 || ny < 0 || ny > 7 || nz < 0 || nz > 7) continue;
                int n = nx + 8 * ny + 64 * nz;
                // Both sides must allow the join: the neighbour's face pointing back (d ^ 1) must
                // not be flagged either.
                if (!faces[0][n] || map[n] != 255 || (faces[d ^ 1][n] & VOXEL_FACE_FLAG)) continue;
                if (top < 3072) stack[top++] = (int16_t)n;
            }
        }
        count++;
    }
    return count;
}

static int find_root(int16_t *parent, int v) {
    while (parent[v] != v) {
        // Path halving: each visited node is pointed at its grandparent, shortening later
        // searches.
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Counts with a union-find over the joins towards +x, +y and +z: the same regions as the
// labelling, without numbering them.
int voxel_count_regions(const uint8_t faces[6][512]) {
    int16_t parent[512];
    int count = 0;
    for (int v = 0; v < 512; v++) {
        parent[v] = (int16_t)v;
        if (faces[0][v]) count++;
    }
    for (int v = 0; v < 512; v++) {
        if (!faces[0][v]) continue;
        int c[3] = {v & 7, (v >> 3) & 7, v >> 6};
        for (int axis = 0; axis < 3; axis++) {
            // Only the +x, +y and +z neighbour is tested, since each pair of adjacent voxels is
            // then seen exactly once.
            if (c[axis] == 7) continue;
            int n = v + (axis == 0 ? 1 : axis == 1 ? 8 : 64);
            int d = 2 * axis;
            if (!faces[0][n] || (faces[d][v] & VOXEL_FACE_FLAG) || (faces[d + 1][n] & VOXEL_FACE_FLAG)) continue;
            int a = find_root(parent, v), b = find_root(parent, n);
            if (a == b) continue;
            // The larger root is hung under the smaller and each join of two trees removes one
            // region. Two unflagged voxels 0 and 1 start at count 2 and end at 1.
            parent[a < b ? b : a] = (int16_t)(a < b ? a : b);
            count--;
        }
    }
    return count;
}

int voxel_label_regions(int type) {
    BlockType *t = &block_types[type];
    t->region_count = 0;
    // The map buffer is kept across calls and reused; a type without a model gets an all-255 map
    // and no regions.
    if (!t->region_map) t->region_map = (uint8_t *)malloc(512);
    if (!t->model) {
        memset(t->region_map, 255, 512);
        return 0;
    }
    int count = label(t->model->faces, t->region_map);
    // Region numbers are signed bytes elsewhere: a model cut into more pieces than that keeps
    // its first 127 regions and folds the rest into the last one (the loader refuses such
    // models; this only guards edits).
    if (count > 127) {
        for (int i = 0; i < 512; i++)
            if (t->region_map[i] != 255 && t->region_map[i] > 126) t->region_map[i] = 126;
        count = 127;
    }
    t->region_count = (uint8_t)count;
    return count;
}

// Index of the voxel at in-side position (u, v) on the side of the cube facing direction d.
static int side_voxel(int d, int u, int v) {
    // Even d points towards the high side (coordinate 7), odd d towards 0; u and v run over the
    // two remaining axes in ascending order.
    int hi = (d & 1) ? 0 : 7;
    switch (d >> 1) {
    case 0: return hi + 8 * u + 64 * v;
    case 1: return u + 8 * hi + 64 * v;
    default: return u + 8 * v + 64 * hi;
    }
}

int voxel_regions_touch(int type_a, int region_a, int d, int type_b, int region_b) {
    if (d < 0 || d > 5) return 0;
    const BlockType *A = &block_types[type_a], *B = &block_types[type_b];
    if (!A->model || !B->model || !A->region_map || !B->region_map) return 0;
    for (int v = 0; v < 8; v++) {
        for (int u = 0; u < 8; u++) {
            // The same (u, v) on A's side facing d and on B's opposite side are the two voxels
            // that meet across the shared cell wall.
            int ia = side_voxel(d, u, v), ib = side_voxel(d ^ 1, u, v);
            if (A->region_map[ia] != region_a || B->region_map[ib] != region_b) continue;
            if (!A->model->faces[0][ia] || !B->model->faces[0][ib]) continue;
            if ((A->model->faces[d][ia] & VOXEL_FACE_FLAG) || (B->model->faces[d ^ 1][ib] & VOXEL_FACE_FLAG))
                continue;
            return 1;
        }
    }
    return 0;
}

static int16_t take_shared(int16_t *shared, int *counter) {
    // The first cell that needs the shared object draws the next number from the counter; later
    // cells reuse it.
    if (*shared == -1) *shared = (int16_t)(*counter)++;
    return *shared;
}

int voxel_group_objects(int L) {
    BlockType *g = &block_types[L];
    int sx = g->grid_size[0], sy = g->grid_size[1], sz = g->grid_size[2];
    int cells = (g->grid && sx > 0 && sy > 0 && sz > 0) ? sx * sy * sz : 0;
    free(g->cell_first_region);
    free(g->region_objects);
    g->cell_first_region = nullptr;
    g->region_objects = nullptr;
    if (!cells) return 0;
    g->cell_first_region = (int16_t *)malloc(cells * sizeof(int16_t));
    int total = 0;
    // Prefix sums of region counts: types with 2, none and 3 regions give first indexes 0, 2, 2
    // and total 5, so region r of cell i lives at cell_first_region[i] + r.
    for (int i = 0; i < cells; i++) {
        g->cell_first_region[i] = (int16_t)total;
        int t = g->grid[i];
        if (t > 0 && t < block_type_count) total += block_types[t].region_count;
    }
    if (total > 32767) total = 32767;  // entries are 16-bit; the loader keeps grids far below
    g->region_objects = (int16_t *)malloc((total ? total : 1) * sizeof(int16_t));
    for (int i = 0; i < total; i++) g->region_objects[i] = -1;
    int counter = 0;
    // The flood stack starts at six entries per cell (at least 64) and doubles whenever a push
    // would overflow it.
    int capacity = cells * 6 < 64 ? 64 : cells * 6;
    int16_t(*work)[4] = (int16_t(*)[4])malloc(capacity * sizeof *work);
    const BlockType *zoomed = editor_zoom.block;
    for (int i = 0; i < cells; i++) {
        int t = g->grid[i];
        if (t <= 0 || t >= block_type_count) continue;
        const BlockType *T = &block_types[t];
        int first = g->cell_first_region[i];
        // Cells whose regions fall past the 16-bit cap get no object and keep -1.
        if (first + T->region_count > total) continue;
        int16_t cell[3];
        voxel_index_to_xyz(g->grid_size, i, cell);
        // -2 means no shared object, distinct from -1, which marks a region not yet assigned.
        int shared = -2;
        if (L == edit_level_id && zoomed) {
            // In the level being edited, the zoomed cell and every cell of the same group whose
            // position minus its cell_offset equals the zoomed one's all collapse into
            // zoom_group_object.
            int same = i == editor_zoom.cell;
            if (!same && T->group_id != -1 && T->group_id == zoomed->group_id) {
                same = 1;
                for (int a = 0; a < 3; a++)
                    if (cell[a] - T->cell_offset[a] != editor_zoom.cell_position[a] - zoomed->cell_offset[a]) same = 0;
            }
            if (same) shared = take_shared(&zoom_group_object, &counter);
        }
        if (shared == -2 && L == editor_selection.target_type && editor_selection.mask && editor_selection.mask[i])
            shared = take_shared(&editor_selection.group, &counter);
        // Cells of a no-collider kind, by their own kind or their group's, share one object per
        // grid in the editor; in play, or in other grids, they are skipped and their regions stay
        // -1.
        if (shared == -2) {
            int k2 = T->kind == BLOCK_KIND_NO_COLLIDER;
            if (!k2 && T->group_id >= 0 && T->group_id < block_type_count)
                k2 = block_types[T->group_id].kind == BLOCK_KIND_NO_COLLIDER;
            if (k2) {
                if (!play_only && L == edit_level_id) shared = take_shared(&level_kind2_object, &counter);
                else if (!play_only && zoomed && L == editor_zoom.type_id)
                    shared = take_shared(&zoom_kind2_object, &counter);
                else continue;
            }
        }
        if (shared != -2) {
            for (int r = 0; r < T->region_count; r++) g->region_objects[first + r] = (int16_t)shared;
            continue;
        }
        // Every still unassigned region seeds a flood that spreads to touching regions of the six
        // neighbour cells and numbers them all with the current counter.
        for (int r = 0; r < T->region_count; r++) {
            if (g->region_objects[first + r] != -1) continue;
            int top = 0;
            work[top][0] = cell[0];
            work[top][1] = cell[1];
            work[top][2] = cell[2];
            work[top][3] = (int16_t)r;
            top++;
            while (top > 0) {
                top--;
                int x = work[top][0], y = work[top][1], z = work[top][2], pr = work[top][3];
                int pc = x + sx * (y + sy * z);
                int pt = g->grid[pc];
                g->region_objects[g->cell_first_region[pc] + pr] = (int16_t)counter;
                for (int d = 0; d < 6; d++) {
                    int nx = x + STEPS[d][0], ny = y + STEPS[d][1], nz = z + STEPS[d][2];
                    if (nx < 0 || ny < 0 || nz < 0 || nx >= sx || ny >= sy || nz >= sz) continue;
                    int nc = nx + sx * (ny + sy * nz);
                    int t2 = g->grid[nc];
                    if (t2 <= 0 || t2 >= block_type_count) continue;
                    const BlockType *T2 = &block_types[t2];
                    // A no-collider neighbour never joins the flood, and regions already holding
                    // an object, shared ones included, are skipped just below.
                    if (T2->kind == BLOCK_KIND_NO_COLLIDER) continue;
                    int nfirst = g->cell_first_region[nc];
                    if (nfirst + T2->region_count > total) continue;
                    for (int k = 0; k < T2->region_count; k++) {
                        if (g->region_objects[nfirst + k] != -1) continue;
                        if (!voxel_regions_touch(pt, pr, d, t2, k)) continue;
                        if (top == capacity) {
                            capacity *= 2;
                            work = (int16_t(*)[4])realloc(work, capacity * sizeof *work);
                        }
                        work[top][0] = (int16_t)nx;
                        work[top][1] = (int16_t)ny;
                        work[top][2] = (int16_t)nz;
                        work[top][3] = (int16_t)k;
                        top++;
                    }
                }
            }
            counter++;
        }
    }
    free(work);
    // The count of distinct object numbers handed out, shared ones included.
    return counter;
}

// Separating-axis test of a segment against an axis-aligned box, using the segment's midpoint and
// half-vector against the box's centre and half-extents. From (0,0,0) to (2,0,0) against the box
// 3..4: m = 1, h = 1, c = 3.5, ex = 0.5, |v| = 2.5 > 1.5, so no hit.
static int segment_meets_box(const float s[3], const float e[3], const float lo[3], const float hi[3]) {
    float m[3], h[3], c[3], ex[3], v[3];
    for (int a = 0; a < 3; a++) {
        m[a] = (s[a] + e[a]) * 0.5f;
        h[a] = (e[a] - s[a]) * 0.5f;
        c[a] = (lo[a] + hi[a]) * 0.5f;
        ex[a] = (hi[a] - lo[a]) * 0.5f;
        v[a] = m[a] - c[a];
        if (fabsf(v[a]) > fabsf(h[a]) + ex[a]) return 0;
    }
    // The three cross products of the segment direction with the box axes, each with a small
    // tolerance so grazing segments still count.
    if (fabsf(h[1] * v[2] - h[2] * v[1]) > fabsf(h[2]) * ex[1] + fabsf(h[1]) * ex[2] + 0.001f) return 0;
    if (fabsf(h[2] * v[0] - h[0] * v[2]) > fabsf(h[2]) * ex[0] + fabsf(h[0]) * ex[2] + 0.001f) return 0;
    if (fabsf(h[0] * v[1] - h[1] * v[0]) > fabsf(h[1]) * ex[0] + fabsf(h[0]) * ex[1] + 0.001f) return 0;
    return 1;
}

int voxel_raycast(int L, const int16_t origin[3], int voxel_mode, int skip_selected, int16_t out_cell[3],
                  int16_t out_normal[3], const float ray_start[3], const float ray_end[3],
                  const float reference[3]) {
    out_cell[0] = out_cell[1] = out_cell[2] = -32767;
    const BlockType *g = &block_types[L];
    float s[3], e[3], r[3];
    // In voxel mode a cell is an eighth of a grid cell, so coordinates relative to origin are
    // scaled by 8 to walk the model's 0..7 voxels.
    float scale = voxel_mode ? 8.0f : 1.0f;
    for (int a = 0; a < 3; a++) {
        s[a] = (ray_start[a] - origin[a]) * scale;
        e[a] = (ray_end[a] - origin[a]) * scale;
        r[a] = (reference[a] - origin[a]) * scale;
    }
    int step[3], cur[3], limit[3];
    float interval[3], next[3];
    int moving = 0;
    for (int a = 0; a < 3; a++) {
        step[a] = s[a] < e[a] ? 1 : -1;
        float delta = e[a] - s[a];
        if (delta != 0) moving = 1;
        // interval is the fraction of the segment spent crossing one cell on this axis and next
        // the fraction at the first boundary: from 2.25 to 4.25, delta 2, interval 0.5 and next (1
        // - 0.25) * 0.5 = 0.375.
        interval[a] = delta != 0 ? 1.0f / fabsf(delta) : INFINITY;
        float f = floorf(s[a]);
        cur[a] = (int)f;
        float frac = s[a] - f;
        next[a] = delta == 0 ? INFINITY : (step[a] > 0 ? (1 - frac) * interval[a] : frac * interval[a]);
        limit[a] = voxel_mode ? 7 : g->grid_size[a] - 1;
    }
    if (!moving) return 0;
    if (voxel_mode ? !g->model : !g->grid) return 0;
    // The normal is that of the face last crossed; before any step it is only a guess along z.
    int16_t normal[3] = {0, 0, (int16_t)-step[2]};
    float best = INFINITY;
    int hit = 0;
    // Bounded: every step moves one cell towards leaving the limits.
    for (int guard = 0; guard < 1 << 20; guard++) {
        int out = 0;
        for (int a = 0; a < 3; a++)
            if ((step[a] > 0 && cur[a] > limit[a]) || (step[a] < 0 && cur[a] < 0)) out = 1;
        if (out) break;
        int inside = 1;
        for (int a = 0; a < 3; a++)
            if (cur[a] < 0 || cur[a] > limit[a]) inside = 0;
        if (inside) {
            int is_hit = 0;
            if (voxel_mode) {
                is_hit = g->model->faces[0][cur[0] + 8 * cur[1] + 64 * cur[2]] != 0;
            } else {
                int c = cur[0] + g->grid_size[0] * (cur[1] + g->grid_size[1] * cur[2]);
                int t = g->grid[c];
                if (t > 0 && t < block_type_count) {
                    int selected = L == editor_selection.target_type && editor_selection.mask && editor_selection.mask[c];
                    // Selected cells count as a whole cell, or not at all when skip_selected is
                    // set; other blocks are hit only where the segment meets their voxel bounds.
                    if (selected && skip_selected) is_hit = 0;
                    else if (selected) is_hit = 1;
                    else {
                        const BlockType *T = &block_types[t];
                        float lo[3], hi[3];
                        for (int a = 0; a < 3; a++) {
                            lo[a] = cur[a] + T->voxel_min[a] / 8.0f;
                            // voxel_min and voxel_max are in eighths: 2 and 5 give the box from
                            // cur + 0.25 to cur + 0.75.
                            hi[a] = cur[a] + (T->voxel_max[a] + 1) / 8.0f;
                        }
                        is_hit = segment_meets_box(s, e, lo, hi);
                    }
                }
            }
            if (is_hit) {
                float d2 = 0;
                // Among all hits along the line the one whose cell corner lies nearest the
                // reference point wins, not the first one met.
                for (int a = 0; a < 3; a++) d2 += (cur[a] - r[a]) * (cur[a] - r[a]);
                if (d2 < best) {
                    best = d2;
                    hit = 1;
                    for (int a = 0; a < 3; a++) {
                        out_cell[a] = (int16_t)cur[a];
                        out_normal[a] = normal[a];
                    }
                }
            }
        }
        // Steps along the axis whose boundary comes soonest; ties go to the later axis.
        int axis = (next[0] < next[1] && next[0] < next[2]) ? 0 : (next[1] < next[2] ? 1 : 2);
        if (next[axis] == INFINITY) break;
        cur[axis] += step[axis];
        next[axis] += interval[axis];
        normal[0] = normal[1] = normal[2] = 0;
        normal[axis] = (int16_t)-step[axis];
    }
    return hit;
}
