// Wire terminals and wires of the open level: rebuilt from the block types' port declarations
// and stored wires after every edit, read by the compiler at play start.
#pragma once
#include <cstdint>

enum {
    WIRE_TERMINAL_CAPACITY = 16384,
    WIRE_CAPACITY = 4096,
};

struct ScriptTerminal {
    int16_t owner_type;
    int32_t cell;
    int16_t cell_xyz[3];
    int16_t group_xyz[3];
    int16_t port[3];
    uint8_t wire_type;
    char name[16];
    uint8_t side;
    uint8_t object_ref;
    uint8_t self_port;
    uint8_t wire_count;
    uint8_t role;
    int16_t object;
    uint8_t region;
    float local_pos[3];
    float world_pos[3];
    uint8_t selected;
};

struct ScriptWire {
    int16_t owner_type;
    int16_t terminal_a;  // output end, -1 free
    int16_t terminal_b;  // input end, -1 free
    uint8_t role;
    uint8_t route_state;
    float first_point[3], last_point[3];
    int16_t stored_index;
    float handle_x, handle_y;
    int route_first_corner, route_last_corner;  // the routed path's points in route_corners
};

extern ScriptTerminal script_terminals[WIRE_TERMINAL_CAPACITY];
extern int script_terminal_count;
extern ScriptWire script_wires[WIRE_CAPACITY];
extern int script_wire_count;
extern int wire_dragged;
// Set when a port or wire was left out because its table was full ("Too many scripts!"). A
// rebuild that left ports out keeps every stored wire, since it cannot tell which ends are gone.
extern bool wire_tables_full;

void wire_init();
void wire_free();
void wire_draw_all();
void wire_rebuild_level();
int wire_find_terminal(int owner_type, int cell, const int16_t port[3]);
int wire_add_terminal(int owner_type, int cell, const int16_t port[3], int wire_type, const char *name,
                      int side, int object_ref, int self_port);
int wire_alloc();
int wire_terminal_side(int type, const int16_t port[3]);
bool wire_is_dangling(int wire);
// The types whose grids hold script blocks: reachable from the open level, single or the first
// cell of a group, and not built-in script blocks.
bool wire_is_script_owner(int type);
void wire_clear_crossings(int wire);
// Axis-aligned box in the colour of a wire type (1..14), appended to colour_batch.
void wire_mesh_add_box(const float centre[3], int wire_type, float half_x, float half_y, float half_z);
void wire_mesh_add_box_rgb(const float centre[3], const float rgb[3], float half_x, float half_y, float half_z);
// Colour of a wire type; pointer types take their value type's colour.
void wire_type_colour(int wire_type, float rgb[3]);
// A box around the segment, thickened by 0.06125 * s on every side.
void wire_mesh_add_segment(float s, const float from[3], const float to[3], const float rgb[3]);
void wire_mesh_add_path(float s, const float start[3], const float bend1[3], const float bend2[3],
                        const float end[3], const float rgb[3]);
void wire_mesh_add_port_tab(float s, const float position[3], int side);
void wire_mesh_add_wedge(const float position[3], const float rgb[3], const float half[3]);
