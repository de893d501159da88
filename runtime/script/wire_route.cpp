/*
 * Routes a block's wires across the bottom layer of its grid with an A* search, and records each
 * path found as corner points plus marks where paths share cells. wire_route_block rebuilds the
 * cost grid with prepare_grid and marks the cells in front of wired ports. It then runs search for
 * each wire between standard-placed ports and hands each success to store_path. The grid arrays
 * persist between calls and are reallocated only when the grid size changes or after
 * wire_route_free. route_wire_a/b remember which net already runs through each cell, so wires
 * routed later either cross that net or share it.
 */
#include "runtime/script/wire_route.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/msgbox.h"
#include "menus/session.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/editor/editor.h"

RouteNode route_nodes[ROUTE_NODE_CAPACITY];
int route_node_count;
// Binary min-heap of open node indices ordered by heap_less; each node's heap_pos tracks its slot
// so an improved node can be sifted up in place.
static int32_t route_heap[ROUTE_NODE_CAPACITY];
static int route_heap_count;
int16_t route_corners[ROUTE_CORNER_CAPACITY][3];
int route_corner_count;
RouteMark route_marks[ROUTE_MARK_CAPACITY];
int route_mark_count;
int route_failed_count;
int route_zoom_first_corner = INT_MAX, route_zoom_first_mark = INT_MAX;
// Cell grids of (width+4)*(depth+4) entries: a two-cell margin on every side lets routes run
// around the block and start or end just outside it. route_cells holds 0 free, 1 block, 2 in front
// of a wired port.
uint8_t *route_cells;
// Terminals of the wire already routed through each cell, -1 none; route_node_at holds the search
// node standing on each cell, -1 none.
int16_t *route_wire_a, *route_wire_b;
int32_t *route_node_at;
int route_grid_w, route_grid_d;
static int route_sx, route_sz;
static int route_end_x, route_end_z;

static void too_many() {
    if (!screenshot_run) msgbox_show(6, "Too many scripts!");
}

void wire_route_free() {
    free(route_cells), free(route_wire_a), free(route_wire_b), free(route_node_at);
    route_cells = nullptr, route_wire_a = route_wire_b = nullptr, route_node_at = nullptr;
    // Zero sizes make the next prepare_grid allocate again, whatever the size.
    route_grid_w = route_grid_d = route_sx = route_sz = 0;
    route_node_count = 0;
}

static bool in_grid(int x, int z) { return x >= -2 && x < route_sx + 2 && z >= -2 && z < route_sz + 2; }
// Example: with a 5-wide grid route_grid_w is 9, so cell (-2,-2) is index 0 and (0,0) is 2 + 2*9 =
// 20.
static int cell_at(int x, int z) { return (x + 2) + (z + 2) * route_grid_w; }

static bool heap_less(int a, int b) {
    const RouteNode &na = route_nodes[a], &nb = route_nodes[b];
    // Ties on f go to the lower index, the node allocated earlier, so the order of pops is fixed.
    return na.f < nb.f || (na.f == nb.f && a < b);
}

static void heap_set(int pos, int node) {
    route_heap[pos] = node;
    route_nodes[node].heap_pos = pos;
}

static void sift_up(int pos) {
    int node = route_heap[pos];
    while (pos > 0) {
        int up = (pos - 1) / 2;
        if (!heap_less(node, route_heap[up])) break;
        heap_set(pos, route_heap[up]);
        pos = up;
    }
    heap_set(pos, node);
}

static void sift_down(int pos) {
    int node = route_heap[pos];
    for (;;) {
        int c = 2 * pos + 1;
        if (c >= route_heap_count) break;
        if (c + 1 < route_heap_count && heap_less(route_heap[c + 1], route_heap[c])) c++;
        if (!heap_less(route_heap[c], node)) break;
        heap_set(pos, route_heap[c]);
        pos = c;
    }
    heap_set(pos, node);
}

// The last entry moves to the root and sifts down; the popped node is marked closed, so search
// never lowers its cost again.
static int heap_pop() {
    int top = route_heap[0];
    route_heap_count--;
    if (route_heap_count > 0) {
        heap_set(0, route_heap[route_heap_count]);
        sift_down(0);
    }
    route_nodes[top].open = 0;
    return top;
}

// The node is put in the last heap slot without sifting; search sifts each neighbour up after the
// call, and the start node needs no sift because the heap is empty then. Returns -1 with a warning
// once the table is full.
int wire_alloc_route_node(int x, int z, float g, float estimate, int parent) {
    if (route_node_count >= ROUTE_NODE_CAPACITY) {
        too_many();
        return -1;
    }
    int i = route_node_count++;
    RouteNode *n = &route_nodes[i];
    n->x = (int16_t)x, n->y = 0, n->z = (int16_t)z;
    n->g = g;
    n->f = g + estimate;
    n->parent = parent;
    n->open = 1;
    if (route_node_at && in_grid(x, z)) route_node_at[cell_at(x, z)] = i;
    heap_set(route_heap_count++, i);
    return i;
}

// Only the cells that the last search stood on still name a node: clearing those is enough.
static void clear_search() {
    for (int i = 0; i < route_node_count; i++)
        if (in_grid(route_nodes[i].x, route_nodes[i].z)) route_node_at[cell_at(route_nodes[i].x, route_nodes[i].z)] = -1;
    route_node_count = 0;
    route_heap_count = 0;
}

static void prepare_grid(int type) {
    const BlockType *b = &block_types[type];
    int sx = b->grid_size[0], sz = b->grid_size[2];
    if (sx != route_sx || sz != route_sz || !route_cells) {
        wire_route_free();
        route_sx = sx, route_sz = sz;
        route_grid_w = sx + 4, route_grid_d = sz + 4;
        size_t n = (size_t)route_grid_w * route_grid_d;
        route_cells = (uint8_t *)malloc(n);
        route_wire_a = (int16_t *)malloc(n * 2);
        route_wire_b = (int16_t *)malloc(n * 2);
        route_node_at = (int32_t *)malloc(n * 4);
    }
    size_t n = (size_t)route_grid_w * route_grid_d;
    memset(route_cells, 0, n);
    // Filling with the byte -1 makes every int16 and int32 entry -1.
    memset(route_wire_a, -1, n * 2);
    memset(route_wire_b, -1, n * 2);
    memset(route_node_at, -1, n * 4);
    route_node_count = 0;
    route_heap_count = 0;
    if (b->grid && b->grid_size[1] > 0) {
        const uint16_t *grid = b->grid;
        uint8_t *cells = route_cells;
        // Each z slab holds width*height entries, and only its first width entries are read: any
        // nonzero block there makes the cell a wall.
        size_t layer = (size_t)sx * b->grid_size[1];
        for (int z = 0; z < sz; z++) {
            const uint16_t *row = grid + layer * z;
            uint8_t *out = cells + cell_at(0, z);
            for (int x = 0; x < sx; x++) out[x] = row[x] ? 1 : 0;
        }
    }
}

static const int DIR[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Ports are in voxel units from the group's first cell, eight to a cell: port x 14 gives group x +
// 1, and port x -1 floors to group x - 1.
static int port_cell(const ScriptTerminal *t, int axis) {
    return t->group_xyz[axis] + (int)floorf(t->port[axis] / 8.0f);
}

static int mod8(int v) { return ((v % 8) + 8) % 8; }

// An output port counts as standard at voxel (6,1,3) of its cell on side 0, else at (3,1,0);
// standard_b accepts inputs at (0,1,3) on side 2, else at (3,1,6). Only wires between such ports
// are routed.
static bool standard_a(const ScriptTerminal *t) {
    int x = mod8(t->port[0]), y = t->port[1], z = mod8(t->port[2]);
    return t->side == 0 ? x == 6 && y == 1 && z == 3 : x == 3 && y == 1 && z == 0;
}

static bool standard_b(const ScriptTerminal *t) {
    int x = mod8(t->port[0]), y = t->port[1], z = mod8(t->port[2]);
    return t->side == 2 ? x == 0 && y == 1 && z == 3 : x == 3 && y == 1 && z == 6;
}

// The A* search from (sx, sz) to (ex, ez); true when it reached the end, the path then running
// from node 0 through the parents reversed.
static bool search(int w, int s_x, int s_z, int e_x, int e_z, int a_side, int b_side) {
    const ScriptWire *wire = &script_wires[w];
    clear_search();
    route_end_x = e_x, route_end_z = e_z;
    // Start is node 0 because clear_search emptied the table, which store_path relies on. Each
    // cell moved costs at least 1.0, so the Manhattan estimate never exceeds the real cost.
    int start = wire_alloc_route_node(s_x, s_z, 0, (float)(abs(e_x - s_x) + abs(e_z - s_z)), -1);
    if (start < 0) return false;
    // ROUTE_POP_LIMIT bounds the work per wire; reaching it or emptying the heap fails the wire.
    for (int pops = 0; pops < ROUTE_POP_LIMIT && route_heap_count > 0; pops++) {
        int n = heap_pop();
        RouteNode node = route_nodes[n];
        if (node.x == e_x && node.z == e_z) {
            // Reverse the chain so that it runs from the start.
            int prev = -1;
            for (int i = n; i >= 0;) {
                int next = route_nodes[i].parent;
                route_nodes[i].parent = prev;
                prev = i;
                i = next;
            }
            return true;
        }
        int came = -1;
        if (node.parent >= 0) {
            const RouteNode &p = route_nodes[node.parent];
            int dx = node.x - p.x, dz = node.z - p.z;
            // Index into DIR of the move that entered this node, or -1 at the start; it feeds the
            // turn penalty.
            came = dx > 0 ? 0 : dx < 0 ? 1 : dz > 0 ? 2 : 3;
        }
        for (int d = 0; d < 4; d++) {
            // A start on side 0 may only leave along +x, and one on side 3 only along -z; the end
            // check below admits side 1 only moving -z and side 2 only moving +x.
            if (n == start && ((a_side == 0 && d != 0) || (a_side == 3 && d != 3))) continue;
            // Each direction gives at most one neighbour. The scan stops at the first cell it may
            // stand on, and k grows only while hopping over cells of other nets, eight at most.
            for (int k = 0; k <= 8; k++) {
                int cx = node.x + DIR[d][0] * (k + 1), cz = node.z + DIR[d][1] * (k + 1);
                if (!in_grid(cx, cz)) break;
                int c = cell_at(cx, cz);
                bool is_end = cx == e_x && cz == e_z;
                if (is_end) {
                    if ((b_side == 1 && d != 3) || (b_side == 2 && d != 0)) break;
                } else if (route_cells[c] == 1) {
                    break;
                }
                // A plain step costs 1.1, plus 1.6 for each cell hopped: crossing one other net to
                // land two cells away costs 2.7.
                float cost = 1.1f + 1.6f * k;
                if (!is_end && route_wire_a[c] >= 0) {
                    // A cell used by a wire from the same output or into the same input counts as
                    // this wire's net: entering it is allowed and 0.1 cheaper, so such wires
                    // merge.
                    bool own = route_wire_a[c] == wire->terminal_a || route_wire_b[c] == wire->terminal_b;
                    if (!own) {
                        // Another net: jump on over it, crossing it and never following it.
                        int nx = cx + DIR[d][0], nz = cz + DIR[d][1];
                        if (k == 8 || !in_grid(nx, nz)) break;
                        int nc = cell_at(nx, nz);
                        // When the next cell holds the same net, the other wire runs along this
                        // direction rather than across it, so the move is refused.
                        if (route_wire_a[nc] >= 0 &&
                            (route_wire_a[nc] == route_wire_a[c] || route_wire_b[nc] == route_wire_b[c]))
                            break;
                        continue;
                    }
                    cost -= 0.1f;
                } else if (!is_end && route_cells[c] == 2) {
                    cost += 1.0f;
                }
                // A turn costs 0.1 more; at the start a move along z counts as a turn, so routes
                // begin along x when it costs the same.
                if (came < 0 ? d >= 2 : d != came) cost += 0.1f;
                float g = node.g + cost;
                float estimate = (float)(abs(e_x - cx) + abs(e_z - cz));
                int m = route_node_at[c];
                if (m < 0) {
                    m = wire_alloc_route_node(cx, cz, g, estimate, n);
                    if (m < 0) return false;
                    sift_up(route_nodes[m].heap_pos);
                } else if (route_nodes[m].open && route_nodes[m].g > g) {
                    route_nodes[m].g = g;
                    route_nodes[m].f = g + estimate;
                    route_nodes[m].parent = n;
                    sift_up(route_nodes[m].heap_pos);
                }
                break;
            }
        }
    }
    return false;
}

static void add_mark(int w, int x, int z) {
    if (route_mark_count >= ROUTE_MARK_CAPACITY) {
        too_many();
        return;
    }
    RouteMark *m = &route_marks[route_mark_count++];
    m->xyz[0] = (int16_t)x, m->xyz[1] = 0, m->xyz[2] = (int16_t)z;
    m->wire_type = script_terminals[script_wires[w].terminal_a].wire_type;
    m->wire = (int16_t)w;
}

static void store_path(int w) {
    ScriptWire *wire = &script_wires[w];
    const ScriptTerminal *a = &script_terminals[wire->terminal_a], *b = &script_terminals[wire->terminal_b];
    wire->route_first_corner = route_corner_count;
    static int path[ROUTE_NODE_CAPACITY];
    static uint8_t held[ROUTE_NODE_CAPACITY];
    int n = 0;
    // Follows the reversed parent chain from node 0, so the path runs from the a end to the b end.
    for (int i = 0; i >= 0 && n < ROUTE_NODE_CAPACITY; i = route_nodes[i].parent) path[n++] = i;
    for (int i = 0; i < n; i++) {
        const RouteNode &node = route_nodes[path[i]];
        // An end is held when its terminal carries more than one wire, and an inner cell when an
        // earlier route already passes it; all flags are read before this path claims its cells.
        if (i == 0) held[i] = a->wire_count > 1;
        else if (i == n - 1) held[i] = b->wire_count > 1;
        else held[i] = in_grid(node.x, node.z) && route_wire_a[cell_at(node.x, node.z)] >= 0;
    }
    bool marks_full = false;
    for (int i = 0; i < n; i++) {
        const RouteNode &node = route_nodes[path[i]];
        if (route_corner_count >= ROUTE_CORNER_CAPACITY) {
            too_many();
            break;
        }
        int16_t *p = route_corners[route_corner_count++];
        p[0] = node.x, p[1] = 0, p[2] = node.z;
        if (i > 0 && i < n - 1 && in_grid(node.x, node.z)) {
            route_wire_a[cell_at(node.x, node.z)] = wire->terminal_a;
            route_wire_b[cell_at(node.x, node.z)] = wire->terminal_b;
        }
        // Marks go on the first and last cell of each run of held cells: for flags 0,1,1,0 both
        // middle cells get one, and a lone held cell gets a single mark.
        bool first = held[i] && (i == 0 || !held[i - 1]);
        bool last = held[i] && (i == n - 1 || !held[i + 1]);
        if ((first || last) && !marks_full) {
            // Tested before add_mark, so only the first overflow warns and the path's later marks
            // are skipped.
            marks_full = route_mark_count >= ROUTE_MARK_CAPACITY;
            add_mark(w, node.x, node.z);
        }
    }
    // When no corner could be stored, the last corner is one before the first.
    wire->route_last_corner = route_corner_count - 1;
    wire->route_state = 2;
}

void wire_route_block(int t) {
    if (t < 0 || t >= block_type_count) return;
    // Routing the level starts the lists afresh; routing any other type appends after the level's
    // corners and marks and records where its own begin.
    if (t == edit_level_id) {
        route_corner_count = route_mark_count = 0;
        route_zoom_first_corner = route_zoom_first_mark = INT_MAX;
    } else {
        route_zoom_first_corner = route_corner_count;
        route_zoom_first_mark = route_mark_count;
    }
    route_failed_count = 0;
    const BlockType *b = &block_types[t];
    if (b->wire_count <= 0 || !b->grid) return;
    prepare_grid(t);
    for (int i = 0; i < script_terminal_count; i++) {
        const ScriptTerminal *p = &script_terminals[i];
        if (p->owner_type != t || p->cell < 0 || p->role == 0 || !p->wire_count || p->side > 3) continue;
        // Front cell of the port: side 0 is +x, 1 is +z, 2 is -x, 3 is -z. A free front cell
        // becomes 2 and costs 1 more to cross, keeping routes away from ports they don't use.
        int x = port_cell(p, 0) + (p->side == 0) - (p->side == 2), z = port_cell(p, 2) + (p->side == 1) - (p->side == 3);
        if (in_grid(x, z) && route_cells[cell_at(x, z)] == 0) route_cells[cell_at(x, z)] = 2;
    }
    for (int w = 0; w < script_wire_count; w++) {
        ScriptWire *wire = &script_wires[w];
        if (wire->role == 0 || wire_is_dangling(w) || w == wire_dragged) continue;
        const ScriptTerminal *a = &script_terminals[wire->terminal_a], *bt = &script_terminals[wire->terminal_b];
        if (a->owner_type != t && bt->owner_type != t) continue;
        bool ext_a = a->cell < 0, ext_b = bt->cell < 0;
        // Inner ends must lie in the bottom cell layer; a wire with both ends on the owner itself
        // is skipped.
        if ((!ext_a && port_cell(a, 1) != 0) || (!ext_b && port_cell(bt, 1) != 0)) continue;
        if (ext_a && ext_b) continue;
        if (ext_a ? !standard_b(bt) : ext_b ? !standard_a(a) : !(standard_a(a) && standard_b(bt))) continue;
        int s_x = port_cell(a, 0), s_z = port_cell(a, 2), e_x = port_cell(bt, 0), e_z = port_cell(bt, 2);
        // An end on the owner itself (cell < 0) becomes a point in the margin. An input on side 2
        // in row z starts the route at (-1, z), any other input at z = depth in its column;
        // likewise an output on side 0 ends at x = width, others at z = -1.
        if (ext_a) {
            if (bt->side == 2) s_x = -1, s_z = e_z;
            else s_x = e_x, s_z = b->grid_size[2];
        }
        if (ext_b) {
            if (a->side == 0) e_x = b->grid_size[0], e_z = s_z;
            else e_x = s_x, e_z = -1;
        }
        if (search(w, s_x, s_z, e_x, e_z, a->side, bt->side)) {
            store_path(w);
        } else {
            wire->route_state = 1;
            route_failed_count++;
        }
    }
}

// Sets wire_type to 0 on every mark the wire placed; the marks keep their places.
void wire_clear_crossings(int wire) {
    for (int i = 0; i < route_mark_count; i++)
        if (route_marks[i].wire == wire) route_marks[i].wire_type = 0;
}
