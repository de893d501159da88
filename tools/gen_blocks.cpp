// Lays out the built-in block models: blocks/NAME for every built-in block, each a game file
// holding a level with the block placed in it followed by the block's cells. Script blocks are
// built from their terminal table; every other block is a small voxel sculpture described in
// <source>/blocks/sculptures.txt. Also writes the seed corpus of the game-file fuzz target.
// Usage: gen_blocks <build>/assets <source>/assets
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "world/block.h"
#include "world/catalog.h"
#include "engine/util.h"
#include "world/gamefile.h"

namespace {

// The voxel space of one block, cells (cx, cy, cz), colour byte per voxel and face flags.
struct Canvas {
    // A block spans cx × cy × cz cells of 8 × 8 × 8 voxels each; `size` is the voxel extent per
    // axis and is kept equal to cells × 8 by resize.
    int cells[3] = {1, 1, 1};
    int size[3] = {8, 8, 8};
    // Starts empty: resize must run before any voxel is read or written, since at() indexes
    // straight into this vector.
    std::vector<uint8_t> colour;  // 0 = empty
    // Bits 2·axis and 2·axis+1 are set by the "split" operation; write_block turns bit f into
    // VOXEL_FACE_FLAG on face f of the voxel.
    std::vector<uint8_t> flags;   // bit d: face d carries the face flag

    // Clears every voxel and flag. Example: resize(2, 1, 3) gives 16 × 8 × 24 = 3072 voxels, all
    // 0.
    void resize(int cx, int cy, int cz) {
        cells[0] = cx, cells[1] = cy, cells[2] = cz;
        for (int a = 0; a < 3; a++) size[a] = cells[a] * 8;
        colour.assign((size_t)size[0] * size[1] * size[2], 0);
        flags.assign(colour.size(), 0);
    }
    bool inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < size[0] && y < size[1] && z < size[2];
    }
    // x varies fastest, then y, then z. Example: on a 16 × 8 × 8 canvas, (1, 2, 3) maps to 1 +
    // 16·(2 + 8·3) = 417.
    size_t at(int x, int y, int z) const { return (size_t)x + (size_t)size[0] * ((size_t)y + (size_t)size[1] * z); }
    // Writes outside the canvas are dropped silently, so shapes may overhang the block's edges;
    // the colour is cut to a byte.
    void set(int x, int y, int z, int c) {
        if (inside(x, y, z)) colour[at(x, y, z)] = (uint8_t)c;
    }
};

// One "block" record of sculptures.txt. The defaults (kind 0, colour 26, collider 1) are the same
// values write_block leaves out of the file.
struct Sculpture {
    std::string name;
    int cells[3] = {1, 1, 1};
    int kind = 0, colour = 26, collider = 1;
    // Each operation is the line's words, the name first; arguments are only checked when run_op
    // runs them.
    std::vector<std::vector<std::string>> ops;
};

// Linear congruential generator reseeded by each "speckle", so the same seed always gives the same
// pattern.
uint32_t rng_state;
double rng_unit() {
    rng_state = rng_state * 1103515245u + 12345u;
    // Bits 16..30 of the state give a value in [0, 1) in steps of 1/32768.
    return ((rng_state >> 16) & 0x7FFF) / 32768.0;
}

// Projects p onto the segment, clamps the fraction t to [0, 1] and measures to that point. A
// zero-length segment measures to a. Example: a = (0,0,0), b = (4,0,0), p = (6,1,0) gives t =
// 24/16, clamped to 1, so the distance is √5.
double dist_to_segment(double px, double py, double pz, const double a[3], const double b[3]) {
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double p[3] = {px - a[0], py - a[1], pz - a[2]};
    double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t = len2 > 0 ? (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double q[3] = {p[0] - t * d[0], p[1] - t * d[1], p[2] - t * d[2]};
    return sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
}

// Every error in this tool ends the process with status 1; nothing is cleaned up.
[[noreturn]] void die(const std::string &message) {
    fprintf(stderr, "gen_blocks: %s\n", message.c_str());
    exit(1);
}

// Arguments go through atof, so a non-numeric word reads as 0; only a missing one is an error.
double num(const std::vector<std::string> &op, size_t i) {
    if (i >= op.size()) die("missing argument in '" + op[0] + "'");
    return atof(op[i].c_str());
}

// Runs one drawing operation. Coordinates are voxels; shapes take voxel centres (i + 0.5).
// A colour of 0 erases.
void run_op(Canvas &cv, const std::vector<std::string> &op) {
    const std::string &o = op[0];
    // Bounds are inclusive; reversed bounds draw nothing and parts outside the canvas are clipped
    // by set.
    if (o == "box") {  // x0 y0 z0 x1 y1 z1 colour (inclusive)
        int b[6];
        for (int i = 0; i < 6; i++) b[i] = (int)num(op, 1 + i);
        int c = (int)num(op, 7);
        for (int z = b[2]; z <= b[5]; z++)
            for (int y = b[1]; y <= b[4]; y++)
                for (int x = b[0]; x <= b[3]; x++) cv.set(x, y, z, c);
    } else if (o == "ball") {  // cx cy cz radius colour (ellipsoid when three radii: rx ry rz)
        double c[3] = {num(op, 1), num(op, 2), num(op, 3)};
        double r[3];
        int colour;
        // Eight words means three radii (an ellipsoid); otherwise one radius serves all three
        // axes.
        if (op.size() >= 8) {
            r[0] = num(op, 4), r[1] = num(op, 5), r[2] = num(op, 6);
            colour = (int)num(op, 7);
        } else {
            r[0] = r[1] = r[2] = num(op, 4);
            colour = (int)num(op, 5);
        }
        for (int z = 0; z < cv.size[2]; z++)
            for (int y = 0; y < cv.size[1]; y++)
                for (int x = 0; x < cv.size[0]; x++) {
                    // Each voxel is tested at its centre, scaled per axis so that the unit sphere
                    // test covers the ellipsoid.
                    double dx = (x + 0.5 - c[0]) / r[0], dy = (y + 0.5 - c[1]) / r[1], dz = (z + 0.5 - c[2]) / r[2];
                    if (dx * dx + dy * dy + dz * dz <= 1.0) cv.set(x, y, z, colour);
                }
    } else if (o == "line") {  // x0 y0 z0 x1 y1 z1 radius colour
        // Fills a capsule: every voxel whose centre lies within the radius of the segment.
        double a[3] = {num(op, 1), num(op, 2), num(op, 3)}, b[3] = {num(op, 4), num(op, 5), num(op, 6)};
        double r = num(op, 7);
        int colour = (int)num(op, 8);
        for (int z = 0; z < cv.size[2]; z++)
            for (int y = 0; y < cv.size[1]; y++)
                for (int x = 0; x < cv.size[0]; x++)
                    if (dist_to_segment(x + 0.5, y + 0.5, z + 0.5, a, b) <= r) cv.set(x, y, z, colour);
    } else if (o == "speckle") {  // colour density seed: recolours some existing voxels
        int colour = (int)num(op, 1);
        double density = num(op, 2);
        // Reseeding here makes each speckle independent of earlier ones. One random number is
        // drawn for every voxel, empty or not, so the pattern depends only on the seed and the
        // canvas size.
        rng_state = (uint32_t)num(op, 3);
        for (size_t i = 0; i < cv.colour.size(); i++)
            if (rng_unit() < density && cv.colour[i]) cv.colour[i] = (uint8_t)colour;
    } else if (o == "stripes") {  // axis period colour: recolours every other band of existing voxels
        // Bands are `period` voxels thick along the axis and the odd-numbered ones are recoloured.
        // Example: axis 1, period 2 recolours y = 2, 3, 6, 7.
        int axis = (int)num(op, 1), period = (int)num(op, 2), colour = (int)num(op, 3);
        for (int z = 0; z < cv.size[2]; z++)
            for (int y = 0; y < cv.size[1]; y++)
                for (int x = 0; x < cv.size[0]; x++) {
                    int p[3] = {x, y, z};
                    if ((p[axis] / period) % 2 && cv.colour[cv.at(x, y, z)]) cv.set(x, y, z, colour);
                }
    } else if (o == "tint") {  // x0 y0 z0 x1 y1 z1 colour: recolours existing voxels in a box
        int b[6];
        for (int i = 0; i < 6; i++) b[i] = (int)num(op, 1 + i);
        int c = (int)num(op, 7);
        for (int z = b[2]; z <= b[5]; z++)
            for (int y = b[1]; y <= b[4]; y++)
                for (int x = b[0]; x <= b[3]; x++)
                    if (cv.inside(x, y, z) && cv.colour[cv.at(x, y, z)]) cv.set(x, y, z, c);
    } else if (o == "top") {  // colour depth: recolours the top voxels of every column
        // Walks down each column from the top and recolours the first `depth` filled voxels it
        // meets, stepping over gaps, so an overhang uses up part of the depth.
        int colour = (int)num(op, 1), depth = (int)num(op, 2);
        for (int z = 0; z < cv.size[2]; z++)
            for (int x = 0; x < cv.size[0]; x++) {
                int seen = 0;
                for (int y = cv.size[1] - 1; y >= 0 && seen < depth; y--)
                    if (cv.colour[cv.at(x, y, z)]) cv.set(x, y, z, colour), seen++;
            }
    } else if (o == "split") {  // axis k: faces between layers k-1 and k do not join
        // Example: axis 0, k = 8 marks face 0 on every voxel at x = 7 and face 1 on every voxel at
        // x = 8, the two faces that meet at that boundary.
        int axis = (int)num(op, 1), k = (int)num(op, 2);
        for (int z = 0; z < cv.size[2]; z++)
            for (int y = 0; y < cv.size[1]; y++)
                for (int x = 0; x < cv.size[0]; x++) {
                    int p[3] = {x, y, z};
                    if (p[axis] == k - 1) cv.flags[cv.at(x, y, z)] |= (uint8_t)(1 << (2 * axis));
                    if (p[axis] == k) cv.flags[cv.at(x, y, z)] |= (uint8_t)(1 << (2 * axis + 1));
                }
    } else {
        die("unknown operation '" + o + "'");
    }
}

// Splits on whitespace. A word starting with '#' ends the line as a comment, but a '#' inside a
// word is kept. fgets' newline counts as whitespace.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i])) i++;
        if (i >= line.size() || line[i] == '#') break;
        size_t j = i;
        while (j < line.size() && !isspace((unsigned char)line[j])) j++;
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Lines after "macro NAME" are recorded into that macro until the next "block" line. "use NAME"
// copies the macro's operations into the current block at that point, so a macro must be defined
// before it is used.
std::map<std::string, Sculpture> read_sculptures(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (!f) die("cannot open " + path);
    std::map<std::string, Sculpture> out;
    Sculpture *cur = nullptr;
    char buffer[1024];
    int line_no = 0;
    std::map<std::string, std::vector<std::vector<std::string>>> macros;
    std::vector<std::vector<std::string>> *macro = nullptr;
    while (fgets(buffer, sizeof buffer, f)) {
        line_no++;
        std::vector<std::string> w = words(buffer);
        if (w.empty()) continue;
        if (w[0] == "macro") {
            // A name seen again appends to the existing macro. With no name, at() throws
            // std::out_of_range.
            macro = &macros[w.at(1)];
            // Drops the current block so the macro's lines are not also added to it.
            cur = nullptr;
        } else if (w[0] == "block") {
            macro = nullptr;
            if (w.size() < 2) die("block without a name at line " + std::to_string(line_no));
            // A repeated block name reopens the same record: operations are appended and later
            // attributes override earlier ones. std::map keeps the pointer valid as more blocks
            // are added.
            cur = &out[w[1]];
            cur->name = w[1];
            for (size_t i = 2; i < w.size(); i++) {
                const std::string &kv = w[i];
                size_t eq = kv.find('=');
                if (eq == std::string::npos) die("bad attribute " + kv);
                std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
                if (k == "kind") cur->kind = atoi(v.c_str());
                else if (k == "colour") {
                    cur->colour = atoi(v.c_str());
                    if (cur->colour < 0 || cur->colour > 33) die(w[1] + ": a type's colour is a palette family, 0..33");
                }
                else if (k == "collider") cur->collider = atoi(v.c_str());
                else if (k == "cells") sscanf(v.c_str(), "%d,%d,%d", &cur->cells[0], &cur->cells[1], &cur->cells[2]);
                else die("unknown attribute " + k);
            }
        } else if (w[0] == "use") {
            // Needs an open block and a macro already defined under that name.
            if (!cur || !macros.count(w.at(1))) die("bad 'use' at line " + std::to_string(line_no));
            for (auto &op : macros[w[1]]) cur->ops.push_back(op);
        } else if (macro) {
            macro->push_back(w);
        } else if (cur) {
            cur->ops.push_back(w);
        } else {
            die("operation outside a block at line " + std::to_string(line_no));
        }
    }
    fclose(f);
    return out;
}

// Body colour (palette family) of a script block, by what its name says it does.
int script_family(const std::string &n) {
    // The first test that matches wins, so order matters: a name containing both VAR and _IF_ gets
    // 17. The bare "V"/"Q" test matches very broadly and must stay near the end.
    auto has = [&](const char *s) { return n.find(s) != std::string::npos; };
    if (has("INSPECT")) return 5;
    if (has("L2R") || has("MULTI_") || n == "IO") return 4;
    if (has("VAR") || has("LIST_ELEMENT")) return 17;
    if (has("CONSTRAINT") || has("LIMITS") || has("SPRING") || has("MOTOR")) return 22;
    if (has("_IF_") || has("_LT_") || has("_GT_") || has("EQL") || has("NOT") || has("_AND_") || has("_OR_") ||
        has("TRUE") || has("FALSE"))
        return 29;
    if (has("PLAY_EE") || has("TOUCH") || has("SWIPE") || has("LATE_UPDATE") || has("LOOP") || has("SCREENSHOT") ||
        has("COLLISION") || has("SENSOR") || has("FRAME"))
        return 20;
    if (has("WIN") || has("LOSE") || has("SCORE") || has("SFX") || has("VOLUME") || has("CAM") || has("LIT") ||
        has("MENU_ITEM") || has("SCREEN") || has("ACCELEROMETER") || has("S2W") || has("W2S") || has("SEED"))
        return 27;
    if (has("_O") || has("O_") || has("GRAVITY") || has("RAYCAST")) return 14;
    if (has("V") || has("Q")) return 26;
    return 23;
}

// Colour byte of a terminal bump by wire type; pointer types take the lighter shade row.
int wire_colour(int wire) {
    // Indexed by wire type; types 15 and above fall back to entry 0.
    static const int family[15] = {0, 6, 24, 24, 27, 27, 30, 30, 33, 33, 14, 14, 22, 22, 20};
    int f = family[wire < 15 ? wire : 0];
    // Odd types above 1 are the pointer types and take the shade row 68 higher. Example: wire 3
    // gives family 24, so 92; wire 1 stays 6.
    return (wire % 2 == 1 && wire > 1) ? 68 + f : f;
}

void draw_script_block(Canvas &cv, int id, const std::string &name) {
    // Depth 0 means a single-cell helper; otherwise the block is 2 × 1 × d cells, 16 voxels wide
    // and 8d deep.
    int d = catalog_script_depth(id);
    int body = script_family(name);
    int count = catalog_terminals.count[id];
    if (d == 0) {
        // Wiring helpers: a small rounded knot with its terminals at the corner.
        cv.resize(1, 1, 1);
        run_op(cv, {"ball", "4", "2", "4", "3.2", std::to_string(body)});
        // The corner bump takes its colour from the wire type of terminal 0.
        run_op(cv, {"box", "0", "0", "0", "2", "1", "2", std::to_string(wire_colour(catalog_terminals.wire_type[id][0]))});
        return;
    }
    cv.resize(2, 1, d);
    // Example: d = 1 gives zmax = 5, so the body spans x 1..13, y 0..2, z 1..5, with a lighter
    // slab at y 3 inset by one voxel.
    int zmax = 8 * d - 3;
    run_op(cv, {"box", "1", "0", "1", "13", "2", std::to_string(zmax), std::to_string(body)});
    run_op(cv, {"box", "2", "3", "2", "12", "3", std::to_string(zmax - 1), std::to_string(68 + body)});
    for (int i = 0; i < count; i++) {
        // Positions come from the terminal table, so catalog_build_terminals must have run first.
        const int16_t *p = catalog_terminals.position[id][i];
        int c = wire_colour(catalog_terminals.wire_type[id][i]);
        cv.set(p[0], p[1], p[2], c);
        cv.set(p[0], p[1] + 1, p[2], c);
        // A port reads its side from the voxels around it at its height: a ridge along the face
        // closes the port's own sides, so that only the face it stands on stays open.
        bool on_x_face = p[0] == 0 || p[0] == 14;
        for (int k = -1; k <= 1; k += 2) {
            if (on_x_face) cv.set(p[0], p[1], p[2] + k, c);
            else cv.set(p[0] + k, p[1], p[2], c);
        }
        // Bumps that lie inside the body's footprint rise above it to stay visible.
        if (p[0] >= 1 && p[0] <= 13 && p[2] >= 1 && p[2] <= zmax) cv.set(p[0], 4, p[2], c);
    }
}

// Set by main before the first write_block.
std::string out_dir;
int files_written;

void write_block(int first, const std::string &name, const Canvas &cv, int kind, int colour, int collider,
                 int expect_cells) {
    // The drawing's cell layout must match the catalogue's cell count; a mismatch stops the run.
    int ncells = cv.cells[0] * cv.cells[1] * cv.cells[2];
    if (ncells != expect_cells)
        die(name + ": the drawing spans " + std::to_string(ncells) + " cells, the catalogue gives " +
            std::to_string(expect_cells));
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = strdup(name.substr(0, 16).c_str());
    f->author = strdup("Blorvex");
    f->description = strdup("Built-in block");
    f->id_base = FIRST_OWN_BLOCK_ID;
    // Entry 0 is the level; entries 1..ncells are the block's cells.
    f->entry_count = (uint16_t)(1 + ncells);
    f->entries = (GameFileEntry *)calloc(f->entry_count, sizeof(GameFileEntry));
    GameFileEntry *level = &f->entries[0];
    level->has_kind = 1;
    level->kind = BLOCK_KIND_LEVEL;
    level->has_grid = 1;
    level->group_id = -1;
    for (int a = 0; a < 3; a++) level->grid_size[a] = (int16_t)cv.cells[a];
    level->grid = (uint16_t *)calloc((size_t)ncells, 2);
    // Grid value leader + k goes with entries[1 + k]; a multi-cell block uses the first cell's
    // value as its group id.
    int leader = FIRST_OWN_BLOCK_ID + 1;
    int k = 0;
    // k advances with cx fastest, the same order as the grid index, so grid[k] = leader + k.
    for (int cz = 0; cz < cv.cells[2]; cz++)
        for (int cy = 0; cy < cv.cells[1]; cy++)
            for (int cx = 0; cx < cv.cells[0]; cx++, k++) {
                GameFileEntry *e = &f->entries[1 + k];
                level->grid[cx + cv.cells[0] * (cy + cv.cells[1] * cz)] = (uint16_t)(leader + k);
                // Only the first cell carries the bare name; the others add their index. Names are
                // cut to 16 characters, and "New Block" is not stored.
                std::string cell_name = k ? name + std::to_string(k) : name;
                if (cell_name.size() > 16) cell_name = cell_name.substr(0, 16);
                if (cell_name != "New Block") e->has_name = 1, e->name = strdup(cell_name.c_str());
                // Each attribute is stored only when it differs from its default (kind 0, colour
                // 26, collider 1).
                e->kind = (uint8_t)kind, e->has_kind = kind != 0;
                e->colour = (uint8_t)colour, e->has_colour = colour != 26;
                e->collider = (uint8_t)collider, e->has_collider = collider != 1;
                e->group_id = -1;
                if (ncells > 1) {
                    e->has_group = 1;
                    e->group_id = (int16_t)leader;
                    e->offset[0] = (uint8_t)cx, e->offset[1] = (uint8_t)cy, e->offset[2] = (uint8_t)cz;
                }
                e->has_model = 1;
                // Six faces of 512 voxels, indexed face·512 + x + 8y + 64z.
                e->model = (uint8_t *)calloc(3072, 1);
                for (int z = 0; z < 8; z++)
                    for (int y = 0; y < 8; y++)
                        for (int x = 0; x < 8; x++) {
                            size_t src = cv.at(cx * 8 + x, cy * 8 + y, cz * 8 + z);
                            // The top bit is dropped from the stored colour; that bit is set per
                            // face from the split flags.
                            int c = cv.colour[src] & 0x7F;
                            if (!c) continue;
                            for (int face = 0; face < 6; face++)
                                e->model[face * 512 + x + 8 * y + 64 * z] =
                                    (uint8_t)(c | ((cv.flags[src] >> face & 1) ? VOXEL_FACE_FLAG : 0));
                        }
            }
    (void)first;
    // The file is named after the block, with no length limit, unlike the title.
    std::string path = out_dir + "/" + name;
    if (gamefile_write(path.c_str(), f) <= 0) die("cannot write " + path);
    files_written++;
}

void make_dirs(const std::string &path) {
    // Creates each prefix that ends at a '/' and then the full path. Starting at 1 skips an empty
    // prefix for absolute paths, and errors such as an existing folder are ignored.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

// A small game for the fuzz corpus: two levels with script blocks, values, wires, a custom
// block made of blocks and a locked two-cell block.
GameFile *seed_game() {
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = strdup("Seed Game");
    f->author = strdup("Blorvex");
    f->description = strdup("Fuzz seed");
    f->id_base = FIRST_OWN_BLOCK_ID;
    f->entry_count = 5;
    f->entries = (GameFileEntry *)calloc(5, sizeof(GameFileEntry));
    // Every entry starts ungrouped; only the two locked cells get a group below.
    for (int i = 0; i < 5; i++) f->entries[i].group_id = -1;
    for (int l = 0; l < 2; l++) {
        GameFileEntry *e = &f->entries[l];
        e->has_kind = 1, e->kind = BLOCK_KIND_LEVEL;
        e->has_name = 1, e->name = strdup(l ? "Second" : "First");
        e->has_colour = 1, e->colour = (uint8_t)(12 + l);
        e->has_grid = 1;
        e->grid_size[0] = 6, e->grid_size[1] = 2, e->grid_size[2] = 4;
        // 48 = 6 × 2 × 4 grid cells.
        e->grid = (uint16_t *)calloc(48, 2);
        e->grid[0] = 1, e->grid[1] = 599, e->grid[2] = 600, e->grid[3] = 601;
        e->grid[6] = 242, e->grid[7] = 243, e->grid[12] = 244, e->grid[13] = 245;
        e->grid[18] = 36, e->grid[19] = 37, e->grid[24] = 426;
    }
    GameFileEntry *lv = &f->entries[0];
    lv->has_settings = 1, lv->setting_count = 3;
    lv->settings = (GameFileSetting *)calloc(3, sizeof(GameFileSetting));
    lv->settings[0].type = SETTING_F32, lv->settings[0].value.f32 = 4.5f;
    lv->settings[0].position[0] = 0, lv->settings[0].position[2] = 3;
    lv->settings[1].type = SETTING_U8, lv->settings[1].index = 1, lv->settings[1].value.u8 = 1;
    lv->settings[1].position[2] = 1;
    lv->settings[2].type = 7 + 2, lv->settings[2].text = strdup("Input");
    lv->has_wires = 1, lv->wire_count = 1;
    // Each allocation is one int16_t[3] (6 bytes), for the single wire.
    lv->wire_cells_a = (int16_t(*)[3])calloc(1, 6), lv->wire_cells_b = (int16_t(*)[3])calloc(1, 6);
    lv->wire_terminals_a = (int16_t(*)[3])calloc(1, 6), lv->wire_terminals_b = (int16_t(*)[3])calloc(1, 6);
    lv->wire_cells_a[0][2] = 3, lv->wire_terminals_a[0][0] = 14, lv->wire_terminals_a[0][1] = 1, lv->wire_terminals_a[0][2] = 3;
    lv->wire_cells_b[0][2] = 1, lv->wire_terminals_b[0][0] = 0, lv->wire_terminals_b[0][1] = 1, lv->wire_terminals_b[0][2] = 19;
    GameFileEntry *custom = &f->entries[2];
    custom->has_name = 1, custom->name = strdup("Tower");
    custom->has_model = 1, custom->model = (uint8_t *)calloc(3072, 1);
    // (i % 512) >> 3 & 7 is the voxel's y, so the lower four rows of every face get colour 20.
    for (int i = 0; i < 3072; i++) custom->model[i] = (uint8_t)(((i % 512) >> 3 & 7) < 4 ? 20 : 0);
    custom->has_grid = 1, custom->grid_size[0] = 1, custom->grid_size[1] = 2, custom->grid_size[2] = 1;
    custom->grid = (uint16_t *)calloc(2, 2);
    custom->grid[0] = 1, custom->grid[1] = 5;
    for (int c = 0; c < 2; c++) {
        GameFileEntry *e = &f->entries[3 + c];
        e->locked = 1, e->is_protected = 1;
        e->has_kind = 1, e->kind = BLOCK_KIND_PHYSICS;
        e->has_collider = 1, e->collider = COLLIDER_SPHERE;
        e->has_group = 1, e->group_id = 600, e->offset[0] = (uint8_t)c;
        e->has_model = 1, e->model = (uint8_t *)calloc(3072, 1);
        // An index below 256 within a face is z < 4, so the front half of each cell is filled, in
        // colour 30 for cell 0 and 31 for cell 1.
        for (int i = 0; i < 3072; i++) e->model[i] = (uint8_t)((i % 512) < 256 ? 30 + c : 0);
        e->model[3 * 512 + 5] |= VOXEL_FACE_FLAG;
    }
    return f;
}

void write_seeds(const std::string &folder) {
    make_dirs(folder);
    const char *blocks[] = {"STONE_BLOCK", "ARCH", "FF_ADD_F", "E_TOUCH_EFFE", "CAMERA_ORBIT", "MOTOR_X", "IO"};
    // The copied blocks must already be under out_dir, which is why main calls this after writing
    // every block.
    for (const char *b : blocks) util_copy_file((out_dir + "/" + b).c_str(), (folder + "/" + b).c_str());
    std::string game = folder + "/game";
    if (gamefile_write(game.c_str(), seed_game()) <= 0) die("cannot write " + game);
    // The same game as a version-26 file (no extra bytes: its locked entries are rewritten as
    // merely protected).
    GameFile *old = seed_game();
    // Clears every locked flag; each seed_game() call builds a fresh game, so the other seed files
    // keep theirs.
    for (int i = 0; i < old->entry_count; i++) old->entries[i].locked = 0;
    size_t raw_size = 0;
    uint8_t *raw = gamefile_serialize(old, &raw_size);
    // The serialized bytes are reused with their first byte set to 26.
    raw[0] = 26;
    util_write_file((folder + "/game26.raw").c_str(), raw, raw_size);
    // game.raw holds the same game as "game" but serialized and not deflated.
    uint8_t *raw31 = gamefile_serialize(seed_game(), &raw_size);
    util_write_file((folder + "/game.raw").c_str(), raw31, raw_size);
    free(raw31);
    size_t size = 0;
    uint8_t *packed = util_deflate(raw, raw_size, 9, &size);
    util_write_file((folder + "/game26").c_str(), packed, size);
    free(raw);
    free(packed);
}

}  // namespace

// A usage error exits with 2; every other failure goes through die with 1.
int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_blocks <build>/assets <source>/assets\n");
        return 2;
    }
    std::string assets = argv[1], source = argv[2];
    out_dir = assets + "/blocks";
    make_dirs(out_dir);
    std::map<std::string, Sculpture> sculptures = read_sculptures(source + "/blocks/sculptures.txt");
    // Fills catalog_terminals, which draw_script_block reads.
    catalog_build_terminals();
    size_t used = 0;
    // Every id below the first own id that has cells gets a file; ids with a cell count of 0 are
    // skipped.
    for (int id = 0; id < FIRST_OWN_BLOCK_ID; id++) {
        int cells = catalog_cell_count(id);
        if (!cells) continue;
        std::string name = catalog_model_name(id);
        Canvas cv;
        if (script_block_flags[id]) {
            if (sculptures.count(name)) die(name + " is a script block and also has a sculpture");
            draw_script_block(cv, id, name);
            // Script blocks are written with the default kind, colour and collider, so none of the
            // three is stored.
            write_block(id, name, cv, 0, 26, 1, cells);
            continue;
        }
        auto it = sculptures.find(name);
        // Every block that is not a script block needs a sculpture.
        if (it == sculptures.end()) die("no sculpture for " + name);
        const Sculpture &s = it->second;
        cv.resize(s.cells[0], s.cells[1], s.cells[2]);
        for (const auto &op : s.ops) run_op(cv, op);
        write_block(id, name, cv, s.kind, s.colour, s.collider, cells);
        used++;
    }
    // `used` counts the sculptures drawn. Any name in sculptures.txt that no catalogue block asked
    // for leaves it short of the map's size.
    if (used != sculptures.size()) die("sculptures.txt describes blocks that are not in the catalogue");
    // Drops the last path component. Example: "out/assets" gives "out", so the seeds go to
    // out/seeds/fuzz_gamefile. A path with no '/' is kept whole.
    std::string build = assets.substr(0, assets.find_last_of('/'));
    write_seeds(build + "/seeds/fuzz_gamefile");
    printf("gen_blocks: %d block models\n", files_written);
    return 0;
}
