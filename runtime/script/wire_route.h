// Routing wires over the floor of a block type's grid like circuit tracks: an A* search around
// the blocks that leaves and enters ports straight, shares cells within one net and jumps over
// other nets. Paths and junction marks live in fixed tables read by the drawing.
#pragma once
#include <cstdint>

enum {
    ROUTE_NODE_CAPACITY = 16536,
    ROUTE_CORNER_CAPACITY = 16384,
    ROUTE_MARK_CAPACITY = 256,
    ROUTE_POP_LIMIT = 10000,
};

struct RouteNode {
    int16_t x, y, z;
    float g, f;
    int32_t heap_pos;
    int32_t parent;
    uint8_t open;
};

struct RouteMark {
    int16_t xyz[3];
    uint8_t wire_type;  // 0 hides the mark
    int16_t wire;
};

extern RouteNode route_nodes[ROUTE_NODE_CAPACITY];
extern int route_node_count;
extern int16_t route_corners[ROUTE_CORNER_CAPACITY][3];
extern int route_corner_count;
extern RouteMark route_marks[ROUTE_MARK_CAPACITY];
extern int route_mark_count;
extern int route_failed_count;
extern int route_zoom_first_corner, route_zoom_first_mark;
// The grid layers of the last routed size, (sx + 4) * (sz + 4) cells.
extern uint8_t *route_cells;
extern int16_t *route_wire_a, *route_wire_b;
extern int32_t *route_node_at;
extern int route_grid_w, route_grid_d;

void wire_route_block(int type);
// A new node on grid cell (x, z), entered in route_node_at and appended to the heap (the caller
// sifts it up); -1 when the node table is full.
int wire_alloc_route_node(int x, int z, float g, float estimate, int parent);
void wire_route_free();
