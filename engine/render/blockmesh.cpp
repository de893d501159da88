/*
 * Turns each block type's 8×8×8 voxel model into per-region quad lists, packs the colours under
 * those quads into strips of a shared texture atlas, and assembles the block cells of a grid
 * object into lit and depth vertex data for the GPU. blockmesh_build_type labels regions, cancels
 * faces hidden between touching voxels, and merges the rest into rectangles with merge_faces and
 * append_rectangle. It then places the type's texel strip with place_strip, while
 * blockmesh_free_atlas_strip releases a strip and slides the later strips of its column up. The
 * atlas bookkeeping (atlas_columns, atlas_strip_staging, the CPU atlas_pixels and the GPU texture)
 * is shared by all types, so UV shifts go together with texel moves. Across a reload,
 * blockmesh_keep_own_types detaches own types' geometry and blockmesh_build_own_types hands it
 * back to types with byte-equal models, building the rest; blockmesh_build_object fills
 * mesh_builder and depth_builder, and blockmesh_upload moves their contents into a Mesh.
 */
#include "engine/render/blockmesh.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>

#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/palette.h"
#include "engine/render/render.h"
#include "menus/session.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/object.h"
#include "world/voxel.h"

// Rows in use per strip column; strips sit back to back from row 0, and blockmesh_free_atlas_strip
// keeps them without gaps.
int32_t atlas_columns[ATLAS_STRIP_COLUMNS];
// When 0, builds give each colour a fixed texel instead of a strip; blockmesh_reset_atlas sets it
// back to 1.
uint8_t atlas_packing_enabled = 1;
// One column's worth of RGBA rows, indexed by atlas row and reused for whichever column is being
// written; rows are filled here and then copied to the GPU texture and the CPU atlas.
uint8_t atlas_strip_staging[ATLAS_STRIP_ROWS][ATLAS_STRIP_WIDTH][4];
// Counts strips place_strip could not fit; cleared by blockmesh_reset_atlas.
int atlas_strips_refused;

static const int PALETTE_SIZE = PALETTE_ROWS * PALETTE_FAMILIES;
static const char *TOO_COMPLEX = "Too complex geometry!";
// Even d is the positive direction along its axis and d ^ 1 the opposite one, which the face
// culling and hidden-side tests rely on.
static const int STEP[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// Axis of the face normal, and the two axes a rectangle grows along (A1 first, then A2).
static const int NORMAL_AXIS[6] = {0, 0, 1, 1, 2, 2};
static const int AXIS_A1[6] = {2, 2, 0, 0, 0, 0};
static const int AXIS_A2[6] = {1, 1, 2, 2, 1, 1};
// Per direction and corner: whether the corner lies at the far end of A1 and of A2.
static const uint8_t CORNER_A1[6][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1},
                                        {0, 1, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}};
// Example: for d 0 the corners 0..3 sit at (A1, A2) = (1,1), (0,1), (0,0), (1,0) in units of the
// rectangle's width and height.
static const uint8_t CORNER_A2[6][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0},
                                        {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}};

static void show_too_complex() {
    if (!screenshot_run) msgbox_show(6, TOO_COMPLEX);
}

// Only the bookkeeping is reset; texels already in the staging rows and in the textures are left
// as they are.
void blockmesh_reset_atlas() {
    atlas_packing_enabled = 1;
    memset(atlas_columns, 0, sizeof atlas_columns);
    atlas_strips_refused = 0;
}

// Build state shared by all builds: per direction a side list and an inner list of quads.
struct QuadList {
    // At most 512; append_rectangle drops rectangles beyond that.
    int16_t count;
    float pos[512][4][3];
    float uv[512][4][2];
};
// Static scratch, emptied per direction inside blockmesh_build_type and copied out into the
// MeshPart before the next direction.
static QuadList side_list[6], inner_list[6];

// rows holds palette indices for one type's strip before conversion to RGBA; cursor is the first
// interior row of the next rectangle, starting at 1 so the top border row 0 fits.
struct StripBuild {
    uint8_t (*rows)[10];  // 1024 rows of 10 colour bytes
    int cursor;
};

// x varies fastest: (1, 2, 3) maps to 1 + 16 + 192 = 209.
static inline int voxel_index(int x, int y, int z) { return x + 8 * y + 64 * z; }

// Records one merged rectangle as a quad of direction d and, when packing, writes its colours plus
// a border into the strip.
static void append_rectangle(int d, const int seed[3], int w, int h, const uint8_t colours[8][8],
                             StripBuild *strip, uint8_t seed_colour) {
    // A face goes to the side list when it lies on the cube's outer layer for its direction: x 7
    // for d 0, x 0 for d 1.
    int on_side = (d & 1) == 0 ? seed[NORMAL_AXIS[d]] == 7 : seed[NORMAL_AXIS[d]] == 0;
    QuadList *list = on_side ? &side_list[d] : &inner_list[d];
    // A full list silently drops the rectangle.
    if (list->count >= 512) return;
    int q = list->count++;
    int a1 = AXIS_A1[d], a2 = AXIS_A2[d], na = NORMAL_AXIS[d];
    for (int c = 0; c < 4; c++) {
        float p[3] = {(float)seed[0], (float)seed[1], (float)seed[2]};
        // A positive-direction face lies on the far side of its voxel: d 0 at x 7 gives x 8, which
        // is 1.0 after dividing by 8.
        if ((d & 1) == 0) p[na] += 1;
        p[a1] += CORNER_A1[d][c] * w;
        p[a2] += CORNER_A2[d][c] * h;
        for (int a = 0; a < 3; a++) list->pos[q][c][a] = p[a] / 8.0f;
        // Strip UVs are relative to the strip origin and skip the border column and row;
        // place_strip or adopt_kept later shifts them to the strip's atlas position.
        if (strip) {
            list->uv[q][c][0] = (1 + CORNER_A1[d][c] * w) / 2048.0f;
            list->uv[q][c][1] = (strip->cursor + CORNER_A2[d][c] * h) / 2048.0f;
        } else {
            // Without a strip the quad spans the one texel at (20 * colour + 4, 2022), so
            // merge_faces only merges faces of one colour in this mode.
            list->uv[q][c][0] = (20 * seed_colour + 4 + CORNER_A1[d][c]) / 2048.0f;
            list->uv[q][c][1] = (2022 + CORNER_A2[d][c]) / 2048.0f;
        }
    }
    if (!strip) return;
    // The rectangle's texels with a one-texel border repeating its edges.
    for (int i = 0; i < h + 2; i++) {
        int row = strip->cursor - 1 + i;
        // r1 and r2 clamp into the rectangle, so the border texels repeat the nearest edge colour.
        int r2 = i - 1 < 0 ? 0 : (i - 1 > h - 1 ? h - 1 : i - 1);
        for (int j = 0; j < w + 2; j++) {
            int r1 = j - 1 < 0 ? 0 : (j - 1 > w - 1 ? w - 1 : j - 1);
            strip->rows[row][j] = colours[r2][r1];
        }
    }
    // Example: w 3, h 2 at cursor 1 writes rows 0..3 and columns 0..4, gives u 1..4 and v 1..3 in
    // texels, and leaves cursor at 5.
    strip->cursor += h + 2;
    // Past row 1014 the cursor starts again at 1, so later rectangles write over the first rows;
    // strip_restarted detects such a strip from its UVs.
    if (strip->cursor > 1014) {
        show_too_complex();
        strip->cursor = 1;
    }
}

// Merges the faces of one direction into rectangles.
static void merge_faces(int d, uint8_t *faces, StripBuild *strip) {
    int a1 = AXIS_A1[d], a2 = AXIS_A2[d];
    // With a strip any non-empty face may join a rectangle, because each texel carries its own
    // colour; without one only faces equal to the seed colour may.
    int packed = strip != nullptr;
    for (int z = 0; z < 8; z++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int seed[3] = {x, y, z};
                uint8_t seed_colour = faces[voxel_index(x, y, z)];
                // Faces already taken by an earlier rectangle were zeroed and are skipped here.
                if (!seed_colour) continue;
                uint8_t colours[8][8];
                memset(colours, 0, sizeof colours);
                colours[0][0] = seed_colour;
                int w = 1;
                int p[3] = {x, y, z};
                // Grows the first row along A1 and zeroes each face it takes; colours records them
                // row by row.
                for (int k = seed[a1] + 1; k <= 7; k++) {
                    p[a1] = k;
                    int i = voxel_index(p[0], p[1], p[2]);
                    if (packed ? faces[i] == 0 : faces[i] != seed_colour) break;
                    colours[0][w++] = faces[i];
                    faces[i] = 0;
                }
                int h = 1;
                // Adds rows along A2 only while every face of the full width qualifies, so the
                // result stays a rectangle.
                for (int k = seed[a2] + 1; k <= 7; k++) {
                    int ok = 1;
                    for (int j = 0; j < w && ok; j++) {
                        p[a1] = seed[a1] + j;
                        p[a2] = k;
                        uint8_t f = faces[voxel_index(p[0], p[1], p[2])];
                        ok = packed ? f != 0 : f == seed_colour;
                    }
                    if (!ok) break;
                    for (int j = 0; j < w; j++) {
                        p[a1] = seed[a1] + j;
                        p[a2] = k;
                        int i = voxel_index(p[0], p[1], p[2]);
                        colours[h][j] = faces[i];
                        faces[i] = 0;
                    }
                    h++;
                }
                append_rectangle(d, seed, w, h, colours, strip, seed_colour);
            }
}

// Returns a 64-bit picture of the cube's outer layer in direction d: bit 8 * b + a is set when
// faces[0] of the voxel there is non-zero.
static uint64_t side_mask(const VoxelModel *model, int d) {
    uint64_t mask = 0;
    int na = NORMAL_AXIS[d];
    int ua = na == 0 ? 1 : 0, va = na == 2 ? 1 : 2;
    for (int b = 0; b < 8; b++)
        for (int a = 0; a < 8; a++) {
            int p[3];
            // The layer at coordinate 7 for a positive direction, 0 for a negative one; ua and va
            // are the two other axes in ascending order.
            p[na] = (d & 1) == 0 ? 7 : 0;
            p[ua] = a;
            p[va] = b;
            if (model->faces[0][voxel_index(p[0], p[1], p[2])]) mask |= (uint64_t)1 << (8 * b + a);
        }
    return mask;
}

// Bounds, in voxels, of every type whose group_id is leader, with each member moved by 8 voxels
// per cell of its cell_offset; a group with no members leaves the sentinels in place.
static void update_group_bounds(int leader) {
    BlockType *l = &block_types[leader];
    int16_t lo[3] = {32767, 32767, 32767}, hi[3] = {-32767, -32767, -32767};
    for (int id = 0; id < block_type_count; id++) {
        const BlockType *m = &block_types[id];
        if (m->group_id != leader) continue;
        for (int a = 0; a < 3; a++) {
            int mn = m->voxel_min[a] + 8 * m->cell_offset[a], mx = m->voxel_max[a] + 8 * m->cell_offset[a];
            if (mn < lo[a]) lo[a] = (int16_t)mn;
            if (mx > hi[a]) hi[a] = (int16_t)mx;
        }
    }
    memcpy(l->group_min, lo, sizeof lo);
    memcpy(l->group_max, hi, sizeof hi);
}

static void place_strip(int t, StripBuild *strip, int upload);

// Rebuilds a type's mesh parts and atlas strip from its model; without a model the type ends with
// no regions and no parts.
void blockmesh_build_type(int t, int upload) {
    if (t < 0 || t >= BLOCK_TYPE_SLOTS) return;
    BlockType *bt = &block_types[t];
    // The previous parts and sizes are released first, so a rebuild never leaks them.
    for (int r = 0; r < bt->region_count && bt->mesh_parts; r++) block_free_mesh_part(&bt->mesh_parts[r]);
    free(bt->mesh_parts);
    free(bt->region_sizes);
    bt->mesh_parts = nullptr;
    bt->region_sizes = nullptr;

    int regions = bt->model ? voxel_label_regions(t) : 0;
    if (!bt->model) bt->region_count = 0;
    bt->mesh_parts = regions ? (MeshPart *)calloc((size_t)regions, sizeof(MeshPart)) : nullptr;
    bt->region_sizes = regions ? (uint8_t *)calloc((size_t)regions, 1) : nullptr;

    // Cursor 1 leaves row 0 for the first rectangle's top border.
    StripBuild strip_state = {nullptr, 1};
    StripBuild *strip = nullptr;
    if (atlas_packing_enabled) {
        // calloc zeroes the rows, so unused texels come out as palette entry 0.
        strip_state.rows = (uint8_t(*)[10])calloc(1024, 10);
        strip = &strip_state;
    }
    for (int a = 0; a < 3; a++) {
        // Sentinels, so the first voxel with a face sets both bounds; a type without faces keeps
        // them.
        bt->voxel_min[a] = 32767;
        bt->voxel_max[a] = -32767;
    }
    // Reused across regions and cleared for each one.
    static uint8_t faces[6][512];
    for (int r = 0; r < regions; r++) {
        memset(faces, 0, sizeof faces);
        int voxels = 0;
        for (int i = 0; i < 512; i++) {
            // The cast lets an entry of 0xFF (-1) match no region.
            if ((int8_t)bt->region_map[i] != r) continue;
            voxels++;
            // The low 7 bits hold the face colour index.
            for (int d = 0; d < 6; d++) faces[d][i] = bt->model->faces[d][i] & 0x7F;
        }
        // Cancels facing pairs inside the region, so only faces with an empty neighbour are
        // meshed; bounds cover voxels that still have a face when visited.
        for (int d = 0; d < 6; d++)
            for (int z = 0; z < 8; z++)
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) {
                        int i = voxel_index(x, y, z);
                        if (!faces[d][i]) continue;
                        int p[3] = {x, y, z};
                        for (int a = 0; a < 3; a++) {
                            if (p[a] < bt->voxel_min[a]) bt->voxel_min[a] = (int16_t)p[a];
                            if (p[a] > bt->voxel_max[a]) bt->voxel_max[a] = (int16_t)p[a];
                        }
                        int n[3] = {x + STEP[d][0], y + STEP[d][1], z + STEP[d][2]};
                        // Faces on the cube's outer layer have no neighbour here and are always
                        // kept.
                        if (n[0] < 0 || n[0] > 7 || n[1] < 0 || n[1] > 7 || n[2] < 0 || n[2] > 7) continue;
                        int j = voxel_index(n[0], n[1], n[2]);
                        // A face toward d and the neighbour's face toward d ^ 1 hide each other,
                        // so both go.
                        if (faces[d ^ 1][j]) {
                            faces[d][i] = 0;
                            faces[d ^ 1][j] = 0;
                        }
                    }
        MeshPart *part = &bt->mesh_parts[r];
        // Each direction gets its own merge, quad counts and corner arrays.
        for (int d = 0; d < 6; d++) {
            side_list[d].count = 0;
            inner_list[d].count = 0;
            merge_faces(d, faces[d], strip);
            // Stored per part so blockmesh_build_object can compare touching cells' masks.
            part->side_mask[d] = side_mask(bt->model, d);
            int ns = side_list[d].count, ni = inner_list[d].count;
            part->side_quads[d] = (int16_t)ns;
            part->inner_quads[d] = (int16_t)ni;
            int total = ns + ni;
            for (int c = 0; c < 4; c++) {
                // Allocates at least one element so an empty direction still has a non-null array.
                part->corner_pos[c][d] = (float *)malloc(sizeof(float) * 3 * (total ? total : 1));
                part->corner_uv[c][d] = (float *)malloc(sizeof(float) * 2 * (total ? total : 1));
                for (int q = 0; q < total; q++) {
                    // Side quads come first; blockmesh_build_object skips exactly the first
                    // side_quads[d] entries when a side is hidden.
                    const QuadList *l = q < ns ? &side_list[d] : &inner_list[d];
                    int k = q < ns ? q : q - ns;
                    memcpy(part->corner_pos[c][d] + 3 * q, l->pos[k][c], 3 * sizeof(float));
                    memcpy(part->corner_uv[c][d] + 2 * q, l->uv[k][c], 2 * sizeof(float));
                }
            }
        }
        // Half the voxel count, capped at 255: 300 voxels give 150, 600 give 255.
        bt->region_sizes[r] = (uint8_t)(voxels / 2 > 255 ? 255 : voxels / 2);
    }
    // The old strip is released before the new one is placed, so its rows are free again and later
    // strips of its column move up.
    blockmesh_free_atlas_strip(t);
    if (strip) {
        place_strip(t, strip, upload);
        free(strip_state.rows);
    }
    // A valid group_id refreshes the group's bounds from all its members; otherwise the type's own
    // voxel bounds stand for the group.
    if (bt->group_id >= 0 && bt->group_id < BLOCK_TYPE_SLOTS) {
        update_group_bounds(bt->group_id);
    } else {
        memcpy(bt->group_min, bt->voxel_min, sizeof bt->group_min);
        memcpy(bt->group_max, bt->voxel_max, sizeof bt->group_max);
    }
}

// Maps the texture coordinates of every corner of every quad of a type: uv * keep + (du, dv).
// keep 1 shifts them; keep 0 points them all at one texel.
static void map_uv(BlockType *bt, float keep, float du, float dv) {
    // Both keep and the offsets apply to every stored UV pair of every direction and corner.
    for (int r = 0; r < bt->region_count && bt->mesh_parts; r++) {
        MeshPart *m = &bt->mesh_parts[r];
        for (int d = 0; d < 6; d++) {
            int total = m->side_quads[d] + m->inner_quads[d];
            for (int c = 0; c < 4; c++)
                for (int q = 0; q < total; q++) {
                    m->corner_uv[c][d][2 * q] = m->corner_uv[c][d][2 * q] * keep + du;
                    m->corner_uv[c][d][2 * q + 1] = m->corner_uv[c][d][2 * q + 1] * keep + dv;
                }
        }
    }
}

// Mirrors count staging rows into the CPU atlas at the same rows of the given column; does nothing
// without a CPU atlas.
static void copy_staging_to_atlas(int column, int row, int count) {
    if (!atlas_pixels) return;
    for (int i = 0; i < count; i++)
        memcpy(atlas_pixels + ((size_t)(row + i) * ATLAS_SIZE + column * ATLAS_STRIP_WIDTH) * 4,
               atlas_strip_staging[row + i], ATLAS_STRIP_WIDTH * 4);
}

// Reserves rows for the built strip in the first column with room, moves the UVs onto it and
// writes its converted texels to the GPU and CPU atlases.
static void place_strip(int t, StripBuild *strip, int upload) {
    BlockType *bt = &block_types[t];
    // Rows actually written: each rectangle uses h + 2 rows, and the cursor began at 1.
    int rows = strip->cursor - 1;
    int column = -1;
    // Needs used + rows + 1 < ATLAS_STRIP_ROWS; adopt_kept applies the same test.
    for (int c = 0; c < ATLAS_STRIP_COLUMNS; c++)
        if (atlas_columns[c] + strip->cursor < ATLAS_STRIP_ROWS) {
            column = c;
            break;
        }
    if (column < 0) {
        // A type that already owns an empty strip and built no rows keeps its column without
        // reserving anything.
        if (bt->atlas_column >= 0 && bt->atlas_column < ATLAS_STRIP_COLUMNS && bt->atlas_row_count == 0 &&
            rows == 0) {
            column = bt->atlas_column;
        } else {
            // No room: the type gets no strip rather than overwriting another type's texels.
            show_too_complex();
            atlas_strips_refused++;
            bt->atlas_column = -1;
            bt->atlas_row = 0;
            bt->atlas_row_count = 0;
            // keep 0 sends every UV of the type to the single texel (1988, 1924).
            map_uv(bt, 0, 1988 / 2048.0f, 1924 / 2048.0f);
            return;
        }
    } else {
        // The strip starts right below the column's used rows, which then grow by rows.
        bt->atlas_column = (int16_t)column;
        bt->atlas_row = (int16_t)atlas_columns[column];
        bt->atlas_row_count = (int16_t)rows;
        atlas_columns[column] += rows;
    }
    // Moves the strip-relative UVs to the strip's column and first row.
    map_uv(bt, 1, column * ATLAS_STRIP_WIDTH / 2048.0f, bt->atlas_row / 2048.0f);
    for (int i = 0; i < rows; i++) {
        uint8_t(*out)[4] = atlas_strip_staging[bt->atlas_row + i];
        // Turns each palette index into two texels: texel p takes the palette colour, texel p + 10
        // the colour 34 entries later when that index exists, else the same one.
        for (int p = 0; p < 10; p++) {
            int k = strip->rows[i][p];
            const float *lit = palette_colours[k];
            const float *shaded = palette_colours[k + 34 < PALETTE_SIZE ? k + 34 : k];
            for (int ch = 0; ch < 3; ch++) {
                out[p][ch] = (uint8_t)(lit[ch] * 255);
                out[p + 10][ch] = (uint8_t)(shaded[ch] * 255);
            }
            out[p][3] = out[p + 10][3] = 255;
        }
    }
    // The GPU copy is updated only when asked and a texture exists; the CPU atlas is always
    // updated when present.
    if (upload && rows > 0 && atlas_texture)
        render_update_atlas(column * ATLAS_STRIP_WIDTH, bt->atlas_row, ATLAS_STRIP_WIDTH, rows,
                            &atlas_strip_staging[bt->atlas_row][0][0]);
    copy_staging_to_atlas(column, bt->atlas_row, rows);
}

// Releases type t's rows in its column; later strips of the column move up by the released count
// so the column stays packed.
void blockmesh_free_atlas_strip(int t) {
    if (t < 0 || t >= BLOCK_TYPE_SLOTS) return;
    BlockType *bt = &block_types[t];
    int column = bt->atlas_column, row = bt->atlas_row, count = bt->atlas_row_count;
    // Out-of-range columns are normalised to -1, meaning no strip.
    if (column < 0 || column >= ATLAS_STRIP_COLUMNS) {
        bt->atlas_column = -1;
        return;
    }
    // An empty strip keeps its column, which place_strip may reuse.
    if (count <= 0) return;
    int used = atlas_columns[column];
    if (row < 0 || row + count > used) {
        // Not a strip this column accounts for: forget it without touching the texels.
        bt->atlas_column = -1;
        bt->atlas_row_count = 0;
        return;
    }
    // Every later strip of the column moves up, built-in or own, so the column stays packed.
    int moved_end = row;
    // Example: with 30 rows used, freeing rows 10..14 moves a strip at rows 20..25 to 15..20; rows
    // 21..25 are cleared, rows 10..25 are rewritten and the column ends at 25.
    for (int u = 0; u < block_type_count && u < BLOCK_TYPE_SLOTS; u++) {
        BlockType *ut = &block_types[u];
        if (u == t || ut->atlas_column != column || ut->atlas_row <= row || ut->atlas_row_count <= 0) continue;
        int from = ut->atlas_row, n = ut->atlas_row_count;
        // A strip that would run past the column is left where it is.
        if (from + n > ATLAS_STRIP_ROWS) continue;
        // The CPU atlas is the source: it is not written until every strip has moved.
        for (int i = 0; i < n && atlas_pixels; i++)
            memcpy(atlas_strip_staging[from - count + i],
                   atlas_pixels + ((size_t)(from + i) * ATLAS_SIZE + column * ATLAS_STRIP_WIDTH) * 4,
                   ATLAS_STRIP_WIDTH * 4);
        // A negative v offset moves the type's UVs up by the freed count, matching its texels.
        map_uv(ut, 1, 0, -count / 2048.0f);
        ut->atlas_row = (int16_t)(from - count);
        if (from + n - count > moved_end) moved_end = from + n - count;
    }
    // When nothing moved, the freed rows keep their texels and only the column count shrinks.
    if (moved_end > row) {
        // Clear the rows vacated at the end of the moved run.
        for (int i = moved_end; i < moved_end + count && i < ATLAS_STRIP_ROWS; i++)
            memset(atlas_strip_staging[i], 0, sizeof atlas_strip_staging[i]);
        // The rewrite covers from the freed row to the end of the cleared rows, clipped to the
        // column height.
        int end = moved_end + count;
        if (end > ATLAS_STRIP_ROWS) end = ATLAS_STRIP_ROWS;
        if (atlas_texture)
            render_update_atlas(column * ATLAS_STRIP_WIDTH, row, ATLAS_STRIP_WIDTH, end - row,
                                &atlas_strip_staging[row][0][0]);
        copy_staging_to_atlas(column, row, end - row);
    }
    atlas_columns[column] -= count;
    bt->atlas_column = -1;
}

// ---------------------------------------------------------------------------------------------
// Geometry kept across a reload of the open game

namespace {

// Geometry detached from a type for a reload: the model copy used to find an equal model, the
// built parts, and the strip's placement and texels.
struct KeptMesh {
    VoxelModel *model;
    uint64_t hash;
    uint8_t *region_map;
    uint8_t region_count;
    MeshPart *mesh_parts;
    uint8_t *region_sizes;
    int16_t voxel_min[3], voxel_max[3];
    int16_t atlas_column, atlas_row, atlas_row_count;
    // Records whether atlas packing was on when kept; adopt_kept refuses a mismatch.
    uint8_t packed;
    uint8_t (*texels)[ATLAS_STRIP_WIDTH][4];  // the strip's rows, null without a CPU atlas
};

// FNV-style constants, folded one 64-bit word at a time with an extra xor-shift; used only to skip
// candidates before the memcmp in find_kept.
uint64_t model_hash(const VoxelModel *m) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t *b = &m->faces[0][0];
    // Reads sizeof *m bytes starting at the first face byte, 8 at a time.
    for (size_t i = 0; i < sizeof *m; i += 8) {
        uint64_t w;
        memcpy(&w, b + i, 8);
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

// Frees whatever the entry still owns; adopted entries have their pointers cleared, so only unused
// geometry is freed.
void free_kept(KeptMesh *k) {
    for (int r = 0; r < k->region_count && k->mesh_parts; r++) block_free_mesh_part(&k->mesh_parts[r]);
    free(k->mesh_parts);
    free(k->region_sizes);
    free(k->region_map);
    free(k->model);
    free(k->texels);
    k->mesh_parts = nullptr, k->region_sizes = nullptr, k->region_map = nullptr, k->model = nullptr;
    k->texels = nullptr;
}

// Whether the strip of a packed type ran past the rows that a strip may use and started again:
// then a build shows the warning, so such a type is built again rather than kept.
bool strip_restarted(const BlockType *bt) {
    float top = 0;
    for (int r = 0; r < bt->region_count; r++) {
        const MeshPart *m = &bt->mesh_parts[r];
        for (int d = 0; d < 6; d++) {
            int total = m->side_quads[d] + m->inner_quads[d];
            for (int c = 0; c < 4; c++)
                for (int q = 0; q < total; q++)
                    if (m->corner_uv[c][d][2 * q + 1] > top) top = m->corner_uv[c][d][2 * q + 1];
        }
    }
    // A strip of count rows normally has its largest v at atlas_row + count - 1; the 0.5 absorbs
    // float rounding. Example: count 40 at row 100 gives at most 139, while a restarted strip has
    // UVs far beyond.
    return top * 2048.0f - bt->atlas_row > bt->atlas_row_count - 1 + 0.5f;
}

}  // namespace

// Owns the KeptMesh array; count 0 with a null kept array means nothing was kept.
struct BlockMeshKeep {
    KeptMesh *kept;
    int count;
    int first_id;  // the own type id of kept[0], so that an unmoved type is found at once
};

// Detaches the geometry of own types that can be reused after a reload; types skipped here keep
// their geometry and will be built again.
BlockMeshKeep *blockmesh_keep_own_types() {
    BlockMeshKeep *keep = (BlockMeshKeep *)calloc(1, sizeof(BlockMeshKeep));
    if (!keep) return nullptr;
    keep->first_id = FIRST_OWN_BLOCK_ID;
    // One slot per own type, indexed by type id minus FIRST_OWN_BLOCK_ID.
    int n = block_type_count - FIRST_OWN_BLOCK_ID;
    keep->kept = n > 0 ? (KeptMesh *)calloc((size_t)n, sizeof(KeptMesh)) : nullptr;
    // With no own types or a failed allocation, the caller still gets an empty keep.
    if (!keep->kept) return keep;
    keep->count = n;
    for (int i = 0; i < n; i++) {
        BlockType *bt = &block_types[FIRST_OWN_BLOCK_ID + i];
        // Types without a model, parts or region map have nothing to keep.
        if (!bt->model || !bt->mesh_parts || !bt->region_map) continue;
        bool packed = bt->atlas_column >= 0 && bt->atlas_column < ATLAS_STRIP_COLUMNS;
        // A strip that was refused, or one the atlas no longer accounts for, is built again.
        if (atlas_packing_enabled && (!packed || bt->atlas_row_count < 0 ||
                                      bt->atlas_row + bt->atlas_row_count > atlas_columns[bt->atlas_column]))
            continue;
        // A restarted strip would show the warning on a build, so it is not kept.
        if (packed && strip_restarted(bt)) continue;
        KeptMesh *k = &keep->kept[i];
        // When packing was off, UVs point at fixed palette texels and no strip is needed.
        k->packed = atlas_packing_enabled;
        // The texels are copied from the CPU atlas, since the strip's rows may be reused before
        // adoption.
        if (packed && atlas_pixels && bt->atlas_row_count > 0) {
            k->texels = (uint8_t(*)[ATLAS_STRIP_WIDTH][4])malloc((size_t)bt->atlas_row_count * sizeof *k->texels);
            // If the copy fails the type keeps its geometry and will be rebuilt.
            if (!k->texels) continue;
            for (int r = 0; r < bt->atlas_row_count; r++)
                memcpy(k->texels[r],
                       atlas_pixels + ((size_t)(bt->atlas_row + r) * ATLAS_SIZE + bt->atlas_column * ATLAS_STRIP_WIDTH) * 4,
                       sizeof k->texels[r]);
        }
        // From here the kept entry owns the model, the region map, the parts and the sizes.
        k->model = bt->model;
        k->hash = model_hash(bt->model);
        k->region_map = bt->region_map;
        k->region_count = bt->region_count;
        k->mesh_parts = bt->mesh_parts;
        k->region_sizes = bt->region_sizes;
        memcpy(k->voxel_min, bt->voxel_min, sizeof k->voxel_min);
        memcpy(k->voxel_max, bt->voxel_max, sizeof k->voxel_max);
        k->atlas_column = bt->atlas_column;
        k->atlas_row = bt->atlas_row;
        k->atlas_row_count = bt->atlas_row_count;
        // The type gives its geometry up; freeing it still frees its strip.
        bt->model = nullptr;
        bt->region_map = nullptr;
        bt->mesh_parts = nullptr;
        bt->region_sizes = nullptr;
        // region_count 0 keeps later freeing of the type from walking parts it no longer owns.
        bt->region_count = 0;
    }
    return keep;
}

// The kept geometry of a model equal to type t's, or null.
static KeptMesh *find_kept(BlockMeshKeep *keep, int t) {
    // Tries the same type id first, then any entry whose hash and model bytes match; adopted
    // entries have a null model, so each kept mesh is handed out at most once.
    const VoxelModel *model = block_types[t].model;
    int i = t - keep->first_id;
    if (i >= 0 && i < keep->count && keep->kept[i].model && !memcmp(keep->kept[i].model, model, sizeof *model))
        return &keep->kept[i];
    uint64_t h = model_hash(model);
    for (int j = 0; j < keep->count; j++) {
        KeptMesh *k = &keep->kept[j];
        if (k->model && k->hash == h && !memcmp(k->model, model, sizeof *model)) return k;
    }
    return nullptr;
}

// Gives type t the kept geometry, placing its strip where a build would; false when a build
// would not find room (the build then reports it).
static bool adopt_kept(int t, KeptMesh *k, int upload) {
    BlockType *bt = &block_types[t];
    // UVs kept in one packing mode do not fit the other, so the type is built instead.
    if (k->packed != atlas_packing_enabled) return false;
    int column = -1, rows = k->atlas_row_count;
    if (k->packed) {
        for (int c = 0; c < ATLAS_STRIP_COLUMNS; c++)
            if (atlas_columns[c] + rows + 1 < ATLAS_STRIP_ROWS) {
                column = c;
                break;
            }
        if (column < 0) return false;
    }
    // The type's own labelling is dropped, including its region map, because the kept one belongs
    // to an equal model.
    for (int r = 0; r < bt->region_count && bt->mesh_parts; r++) block_free_mesh_part(&bt->mesh_parts[r]);
    free(bt->mesh_parts);
    free(bt->region_sizes);
    free(bt->region_map);
    bt->region_map = k->region_map;
    bt->region_count = k->region_count;
    bt->mesh_parts = k->mesh_parts;
    bt->region_sizes = k->region_sizes;
    memcpy(bt->voxel_min, k->voxel_min, sizeof bt->voxel_min);
    memcpy(bt->voxel_max, k->voxel_max, sizeof bt->voxel_max);
    // Clearing the kept pointers stops free_kept from freeing what the type now owns.
    k->region_map = nullptr, k->mesh_parts = nullptr, k->region_sizes = nullptr;
    free(k->model);
    k->model = nullptr;
    // Releases any strip the type still holds before it takes the new rows.
    blockmesh_free_atlas_strip(t);
    if (k->packed) {
        bt->atlas_column = (int16_t)column;
        bt->atlas_row = (int16_t)atlas_columns[column];
        bt->atlas_row_count = (int16_t)rows;
        atlas_columns[column] += rows;
        // Shifts UVs by the move from the old placement to the new: from column 1 row 40 to column
        // 0 row 10 gives du -ATLAS_STRIP_WIDTH and dv -30 texels.
        map_uv(bt, 1, (column - k->atlas_column) * ATLAS_STRIP_WIDTH / 2048.0f, (bt->atlas_row - k->atlas_row) / 2048.0f);
        // Without kept texels only the UVs and the row reservation move.
        if (k->texels) {
            memcpy(atlas_strip_staging[bt->atlas_row], k->texels, (size_t)rows * sizeof *k->texels);
            if (upload && rows > 0 && atlas_texture)
                render_update_atlas(column * ATLAS_STRIP_WIDTH, bt->atlas_row, ATLAS_STRIP_WIDTH, rows,
                                    &atlas_strip_staging[bt->atlas_row][0][0]);
            copy_staging_to_atlas(column, bt->atlas_row, rows);
        }
    }
    if (bt->group_id >= 0 && bt->group_id < BLOCK_TYPE_SLOTS) {
        update_group_bounds(bt->group_id);
    } else {
        memcpy(bt->group_min, bt->voxel_min, sizeof bt->group_min);
        memcpy(bt->group_max, bt->voxel_max, sizeof bt->group_max);
    }
    return true;
}

void blockmesh_build_own_types(BlockMeshKeep *keep, int upload) {
    // Types are handled in id order, so strips are placed in the order builds would place them.
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) {
        if (!block_types[t].model) continue;
        KeptMesh *k = keep ? find_kept(keep, t) : nullptr;
        // A kept mesh that cannot be adopted falls back to a full build, which shows any warning
        // itself.
        if (!k || !adopt_kept(t, k, upload)) blockmesh_build_type(t, upload);
    }
    if (!keep) return;
    // Frees everything not adopted, including the kept texel copies.
    for (int i = 0; i < keep->count; i++) free_kept(&keep->kept[i]);
    free(keep->kept);
    free(keep);
}

// Object id of region r of the block in cell c of grid type L, or -1.
static int region_object(const BlockType *L, int cell, int r) {
    // Region numbers of a cell start at cell_first_region[cell] in region_objects.
    if (!L->cell_first_region || !L->region_objects) return -1;
    return L->region_objects[L->cell_first_region[cell] + r];
}

// The first region of the block in cell c that belongs to object o, or -1.
static int first_region_of(const BlockType *L, int cell, int o) {
    // Cells holding no valid block type have no regions.
    int id = L->grid[cell];
    if (id <= 0 || id >= BLOCK_TYPE_SLOTS) return -1;
    for (int r = 0; r < block_types[id].region_count; r++)
        if (region_object(L, cell, r) == o) return r;
    return -1;
}

// Whether that many more triangles fit in mesh_builder.
static int lit_room(int triangles) {
    return mesh_builder.count + triangles * LitBuilder::triangle_floats <= LitBuilder::capacity;
}

// Writes one LitVertex: position, normal, UV, light.
static void lit_vertex(float *out, const float p[3], const float n[3], const float *uv, float light) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = n[0];
    out[4] = n[1];
    out[5] = n[2];
    out[6] = uv[0];
    out[7] = uv[1];
    out[8] = light;
}

static void lit_triangle(const float p[4][3], const float n[3], const float uv[4][2],
                         const float light[4], int a, int b, int c) {
    float v[27];
    lit_vertex(v, p[a], n, uv[a], light[a]);
    lit_vertex(v + 9, p[b], n, uv[b], light[b]);
    lit_vertex(v + 18, p[c], n, uv[c], light[c]);
    // A full builder drops the triangle; callers check lit_room first.
    batch_triangle(mesh_builder, v);
}

// Depth triangles carry positions only.
static void depth_triangle(const float p[4][3], int a, int b, int c) {
    float v[9] = {p[a][0], p[a][1], p[a][2], p[b][0], p[b][1], p[b][2], p[c][0], p[c][1], p[c][2]};
    batch_triangle(depth_builder, v);
}

// Appends to mesh_builder and depth_builder the quads of object o's regions in grid type L, lit by
// ambient occlusion, relative to instance n's position and optionally clipped to a cell range.
void blockmesh_build_object(int grid_type, int o, int n, const int *cells_lo, const int *cells_hi) {
    // An invalid type or instance, or a type without a grid, adds nothing.
    if (grid_type < 0 || grid_type >= BLOCK_TYPE_SLOTS || n < 0 || n >= object_table.count) return;
    const BlockType *L = &block_types[grid_type];
    if (!L->grid) return;
    ObjectInstance *object = &object_table.objects[n];
    int sx = L->grid_size[0], sy = L->grid_size[1], sz = L->grid_size[2];
    // Without both clip bounds the whole grid is scanned; given bounds can only narrow it.
    int from[3] = {0, 0, 0}, to[3] = {sx - 1, sy - 1, sz - 1};
    if (cells_lo && cells_hi)
        for (int a = 0; a < 3; a++) {
            if (cells_lo[a] > from[a]) from[a] = cells_lo[a];
            if (cells_hi[a] < to[a]) to[a] = cells_hi[a];
        }
    // Bounding box of the cells holding o, in grid cells.
    int lo[3] = {0, 0, 0}, hi[3] = {-1, -1, -1};
    int found = 0;
    for (int z = from[2]; z <= to[2]; z++)
        for (int y = from[1]; y <= to[1]; y++)
            for (int x = from[0]; x <= to[0]; x++) {
                int c = x + sx * (y + sy * z);
                if (first_region_of(L, c, o) < 0) continue;
                int p[3] = {x, y, z};
                for (int a = 0; a < 3; a++) {
                    if (!found || p[a] < lo[a]) lo[a] = p[a];
                    if (!found || p[a] > hi[a]) hi[a] = p[a];
                }
                found = 1;
                // Any physics-kind block in the object clears the instance's fixed flag.
                if (block_types[L->grid[c]].kind == BLOCK_KIND_PHYSICS) object->fixed = 0;
            }
    if (!found) return;
    // Occupancy A over the bounds plus one cell on every side; vertex grid B on cell corners.
    int ax = hi[0] - lo[0] + 3, ay = hi[1] - lo[1] + 3, az = hi[2] - lo[2] + 3;
    // B has one entry per cell corner: a span of 3 cells has 4 corners.
    int bx = hi[0] - lo[0] + 2, by = hi[1] - lo[1] + 2, bz = hi[2] - lo[2] + 2;
    uint8_t *A = (uint8_t *)calloc((size_t)ax * ay * az, 1);
    uint8_t *B = (uint8_t *)calloc((size_t)bx * by * bz, 1);
    for (int z = lo[2]; z <= hi[2]; z++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int x = lo[0]; x <= hi[0]; x++) {
                int c = x + sx * (y + sy * z);
                int id = L->grid[c];
                if (id <= 0 || id >= BLOCK_TYPE_SLOTS) continue;
                const BlockType *T = &block_types[id];
                int sum = 0;
                for (int r = 0; r < T->region_count && T->region_sizes; r++)
                    if (region_object(L, c, r) == o) sum += T->region_sizes[r];
                // A holds per cell the summed region sizes of o's regions, capped at 255, offset
                // by one so the padding cells stay 0.
                A[(x - lo[0] + 1) + ax * ((y - lo[1] + 1) + ay * (z - lo[2] + 1))] =
                    (uint8_t)(sum > 255 ? 255 : sum);
            }
    const float *P = object->position;
    int complained = 0;
    for (int d = 0; d < 6; d++) {
        // The zoomed and inside objects get no upward faces (d 2 is +y); the lid object gets only
        // those.
        if ((n == zoom_object || n == zoom_inside_object) && d == 2) continue;
        if (n == zoom_lid_object && d != 2) continue;
        int na = NORMAL_AXIS[d], plus = (d & 1) == 0;
        for (int cz = 0; cz < bz; cz++)
            for (int cy = 0; cy < by; cy++)
                for (int cx = 0; cx < bx; cx++) {
                    // Corner (cx, cy, cz) of the bounds is shared by A cells (cx..cx+1, ...) in
                    // A's coordinates; keep the layer in front of a face pointing d.
                    int sum = 0;
                    // Averages the four A cells on the side of the corner that faces along d, so
                    // each face is darkened by what lies in front of it.
                    for (int k = 0; k < 8; k++) {
                        int off[3] = {k & 1, (k >> 1) & 1, (k >> 2) & 1};
                        if (off[na] != (plus ? 1 : 0)) continue;
                        int p[3] = {cx + off[0], cy + off[1], cz + off[2]};
                        sum += A[p[0] + ax * (p[1] + ay * p[2])];
                    }
                    // Example: two of the four front cells at 255 give 510 / 4 = 127.
                    B[cx + bx * (cy + by * cz)] = (uint8_t)(sum / 4);
                }
        // The face normal is the unit step of direction d.
        float normal[3] = {(float)STEP[d][0], (float)STEP[d][1], (float)STEP[d][2]};
        for (int z = lo[2]; z <= hi[2]; z++)
            for (int y = lo[1]; y <= hi[1]; y++)
                for (int x = lo[0]; x <= hi[0]; x++) {
                    int c = x + sx * (y + sy * z);
                    int id = L->grid[c];
                    if (id <= 0 || id >= BLOCK_TYPE_SLOTS) continue;
                    const BlockType *T = &block_types[id];
                    if (!T->mesh_parts) continue;
                    // Hidden cube side: the neighbour of the same object shows the mirror mask.
                    int hidden_side = 0;
                    // Only the neighbour's first region of o is compared.
                    int nx = x + STEP[d][0], ny = y + STEP[d][1], nz = z + STEP[d][2];
                    int neighbour_region = -1, nc = -1;
                    if (nx >= 0 && nx < sx && ny >= 0 && ny < sy && nz >= 0 && nz < sz) {
                        nc = nx + sx * (ny + sy * nz);
                        neighbour_region = first_region_of(L, nc, o);
                    }
                    for (int r = 0; r < T->region_count; r++) {
                        if (region_object(L, c, r) != o) continue;
                        const MeshPart *m = &T->mesh_parts[r];
                        hidden_side = 0;
                        // Equal masks mean the touching layers cover the same squares, so this
                        // part's side quads would be covered.
                        if (neighbour_region >= 0) {
                            const BlockType *N = &block_types[L->grid[nc]];
                            hidden_side = N->mesh_parts &&
                                          m->side_mask[d] == N->mesh_parts[neighbour_region].side_mask[d ^ 1];
                        }
                        int total = m->side_quads[d] + m->inner_quads[d];
                        // Side quads are skipped by starting past them; inner quads are always
                        // drawn.
                        for (int q = hidden_side ? m->side_quads[d] : 0; q < total; q++) {
                            // The warning shows once per call; a full builder ends this part's
                            // quads.
                            if (!lit_room(2)) {
                                if (!complained) show_too_complex();
                                complained = 1;
                                break;
                            }
                            float pos[4][3], uv[4][2], light[4], qv[4];
                            for (int k = 0; k < 4; k++) {
                                const float *cp = m->corner_pos[k][d] + 3 * q;
                                const float cell[3] = {(float)x, (float)y, (float)z};
                                // Corner positions are in block units relative to the object
                                // position.
                                for (int a = 0; a < 3; a++) pos[k][a] = cell[a] - P[a] + cp[a];
                                uv[k][0] = m->corner_uv[k][d][2 * q];
                                uv[k][1] = m->corner_uv[k][d][2 * q + 1];
                                // Trilinear occlusion from the eight corners of this cell.
                                int bxx = x - lo[0], byy = y - lo[1], bzz = z - lo[2];
                                float occlusion = 0;
                                // Trilinear weights come from the corner's position inside its
                                // cell.
                                for (int e = 0; e < 8; e++) {
                                    int ex = e & 1, ey = (e >> 1) & 1, ez = (e >> 2) & 1;
                                    float wgt = (ex ? cp[0] : 1 - cp[0]) * (ey ? cp[1] : 1 - cp[1]) *
                                                (ez ? cp[2] : 1 - cp[2]);
                                    occlusion += wgt * B[(bxx + ex) + bx * ((byy + ey) + by * (bzz + ez))];
                                }
                                qv[k] = occlusion;
                                // Occlusion 0 gives light 1.2, 255 gives 0.2, 127 gives about
                                // 0.70.
                                light[k] = 1.2f - occlusion / 255.0f;
                            }
                            if (n != zoom_inside_object) {
                                // The shared diagonal joins the corner pair with the smaller total
                                // occlusion: 1-3 when qv1 + qv3 <= qv0 + qv2, otherwise 0-2.
                                if (qv[1] + qv[3] <= qv[0] + qv[2]) {
                                    lit_triangle(pos, normal, uv, light, 0, 1, 3);
                                    lit_triangle(pos, normal, uv, light, 1, 2, 3);
                                } else {
                                    lit_triangle(pos, normal, uv, light, 0, 1, 2);
                                    lit_triangle(pos, normal, uv, light, 0, 2, 3);
                                }
                                // The depth copy always splits along 0-2.
                                depth_triangle(pos, 0, 1, 2);
                                depth_triangle(pos, 0, 2, 3);
                            }
                            // Adds the quad again with the normal reversed, the winding swapped
                            // and the position raised by 0.011; the inside object gets only this
                            // copy at half light.
                            if (n == zoom_inside_object || n == zoom_lid_object) {
                                float factor = n == zoom_inside_object ? 0.5f : 1.0f;
                                float back[3] = {-normal[0], -normal[1], -normal[2]};
                                for (int k = 0; k < 4; k++) {
                                    pos[k][1] += 0.011f;
                                    light[k] *= factor;
                                }
                                lit_triangle(pos, back, uv, light, 0, 2, 1);
                                lit_triangle(pos, back, uv, light, 0, 3, 2);
                                depth_triangle(pos, 0, 2, 1);
                                depth_triangle(pos, 0, 3, 2);
                            }
                        }
                    }
                }
    }
    free(A);
    free(B);
}

// Gives the mean of every quad corner of the opened type and its group members, and the per-axis
// maximum over their upward (d 2) corners moved into the zoomed cell's frame.
void blockmesh_object_bounds(float top[3], float centre[3]) {
    top[0] = top[1] = top[2] = -3.4028235e38f;
    centre[0] = centre[1] = centre[2] = 0;
    // Without a valid opened type, top stays at -FLT_MAX and centre at 0.
    int opened = editor_zoom.type_id;
    if (opened < 0 || opened >= BLOCK_TYPE_SLOTS) return;
    double sum[3] = {0, 0, 0};
    long corners = 0;
    int largest_offset[3] = {0, 0, 0};
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count && id < BLOCK_TYPE_SLOTS; id++) {
        const BlockType *T = &block_types[id];
        // Includes the opened type and every own type whose group_id is the opened type.
        if (id != opened && T->group_id != opened) continue;
        for (int a = 0; a < 3; a++)
            if (T->cell_offset[a] > largest_offset[a]) largest_offset[a] = T->cell_offset[a];
        for (int r = 0; r < T->region_count && T->mesh_parts; r++) {
            const MeshPart *m = &T->mesh_parts[r];
            for (int d = 0; d < 6; d++) {
                int total = m->side_quads[d] + m->inner_quads[d];
                for (int q = 0; q < total; q++)
                    for (int k = 0; k < 4; k++) {
                        const float *p = m->corner_pos[k][d] + 3 * q;
                        for (int a = 0; a < 3; a++) {
                            sum[a] += p[a];
                            // Only corners of upward-facing quads count for top.
                            if (d == 2 && p[a] > top[a]) top[a] = p[a];
                        }
                        corners++;
                    }
            }
        }
    }
    // With no corners the centre stays 0.
    if (corners)
        for (int a = 0; a < 3; a++) centre[a] = (float)(sum[a] / corners);
    const BlockType *O = &block_types[opened];
    // Moves top by the zoomed cell position minus the opened type's offset plus the largest member
    // offset, which never goes below 0.
    for (int a = 0; a < 3; a++)
        top[a] += editor_zoom.cell_position[a] - O->cell_offset[a] + largest_offset[a];
}

// Puts a mesh into the empty state that blockmesh_free_mesh and upload_copies expect.
void blockmesh_init_mesh(Mesh *mesh) {
    mesh->lit_buffer = 0;
    mesh->depth_buffer = 0;
    mesh->lit_count = 0;
    mesh->depth_count = 0;
    mesh->lit_copy = nullptr;
    mesh->depth_copy = nullptr;
}

// Deletes only buffers that exist and leaves the mesh empty and reusable.
void blockmesh_free_mesh(Mesh *mesh) {
    if (mesh->lit_buffer) glDeleteBuffers(1, &mesh->lit_buffer);
    if (mesh->depth_buffer) glDeleteBuffers(1, &mesh->depth_buffer);
    mesh->lit_buffer = mesh->depth_buffer = 0;
    free(mesh->lit_copy);
    free(mesh->depth_copy);
    mesh->lit_copy = mesh->depth_copy = nullptr;
    mesh->lit_count = mesh->depth_count = 0;
}

// When 0, meshes keep only their CPU copies and no GL calls are made.
int blockmesh_gl_enabled = 1;

// Takes over the given vertex copies and puts them on the GPU.
static void upload_copies(Mesh *mesh, float *lit, size_t lit_floats, float *depth, size_t depth_floats) {
    free(mesh->lit_copy);
    free(mesh->depth_copy);
    mesh->lit_copy = lit;
    mesh->depth_copy = depth;
    // Counts are vertices: 27 lit floats give 3.
    mesh->lit_count = (int32_t)(lit_floats / LIT_VERTEX_FLOATS);
    mesh->depth_count = (int32_t)(depth_floats / DEPTH_VERTEX_FLOATS);
    if (!blockmesh_gl_enabled) return;
    // Buffers are created on first use and then reused.
    if (!mesh->lit_buffer) glGenBuffers(1, &mesh->lit_buffer);
    if (!mesh->depth_buffer) glGenBuffers(1, &mesh->depth_buffer);
    // Empty data is not uploaded; the count of 0 keeps the old buffer contents unused.
    if (mesh->lit_count > 0) {
        glBindBuffer(GL_ARRAY_BUFFER, mesh->lit_buffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(lit_floats * sizeof(float)), mesh->lit_copy, GL_STATIC_DRAW);
    }
    if (mesh->depth_count > 0) {
        glBindBuffer(GL_ARRAY_BUFFER, mesh->depth_buffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(depth_floats * sizeof(float)), mesh->depth_copy,
                     GL_STATIC_DRAW);
    }
    // Ends with render_vertex_buffer bound to GL_ARRAY_BUFFER rather than the mesh's buffers.
    glBindBuffer(GL_ARRAY_BUFFER, render_vertex_buffer);
}

static float *copy_floats(const float *from, size_t n) {
    // Allocates at least one float so empty data still gives a pointer.
    float *to = (float *)malloc((n ? n : 1) * sizeof(float));
    if (to && n) memcpy(to, from, n * sizeof(float));
    return to;
}

// Moves the builders' contents into mesh; copying comes before the reset, and the next build
// starts from empty builders.
void blockmesh_upload(Mesh *mesh) {
    size_t lit_floats = (size_t)mesh_builder.count, depth_floats = (size_t)depth_builder.count;
    float *lit = copy_floats(mesh_builder.data, lit_floats);
    float *depth = copy_floats(depth_builder.data, depth_floats);
    mesh_builder.count = 0;
    depth_builder.count = 0;
    upload_copies(mesh, lit, lit_floats, depth, depth_floats);
}

void blockmesh_copy(const Mesh *from, Mesh *to) {
    if (!from || !to || from == to) return;
    // A missing copy or a non-positive count counts as empty.
    size_t lit_floats = from->lit_copy && from->lit_count > 0 ? (size_t)from->lit_count * LIT_VERTEX_FLOATS : 0;
    size_t depth_floats =
        from->depth_copy && from->depth_count > 0 ? (size_t)from->depth_count * DEPTH_VERTEX_FLOATS : 0;
    // to receives its own copies of from's data and its own GL buffers.
    upload_copies(to, copy_floats(from->lit_copy, lit_floats), lit_floats, copy_floats(from->depth_copy, depth_floats),
                  depth_floats);
}
