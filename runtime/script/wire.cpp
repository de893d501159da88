#include "runtime/script/wire.h"

#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/audio.h"
#include "engine/msgbox.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "runtime/script/wire_edit.h"
#include "runtime/script/wire_route.h"
#include "world/block.h"
#include "world/editor/editor.h"
#include "world/catalog.h"
#include "world/object.h"
#include "world/voxel.h"

ScriptTerminal script_terminals[WIRE_TERMINAL_CAPACITY];
int script_terminal_count;
ScriptWire script_wires[WIRE_CAPACITY];
int script_wire_count;
int wire_dragged = -1;
bool wire_tables_full;

// While a rebuild runs, a full table is reported once, not once per left-out port or wire.
static bool rebuilding, full_reported;

static void report_full() {
    wire_tables_full = true;
    if (rebuilding && full_reported) return;
    full_reported = rebuilding;
    if (!screenshot_run) msgbox_show(6, "Too many scripts!");
}

void wire_init() {
    script_terminal_count = 0;
    script_wire_count = 0;
    wire_dragged = -1;
}

void wire_free() { wire_route_free(); }



bool wire_is_dangling(int wire) {
    return wire < 0 || wire >= script_wire_count || script_wires[wire].terminal_a < 0 ||
           script_wires[wire].terminal_b < 0;
}

bool wire_is_script_owner(int t) {
    if (t < 0 || t >= block_type_count || !block_used[t]) return false;
    const BlockType *b = &block_types[t];
    if (b->kind == BLOCK_KIND_FREE) return false;
    if (b->group_id != -1 && b->group_id != t) return false;
    return !script_is_script_block(t);
}

// While a rebuild runs the registry stands still, so whether a group's cells all follow its
// first cell is worked out once: a port that looks just past such a group (as the side of every
// edge port does) then need not search the whole registry for a cell that is not there.
static bool group_closed[BLOCK_TYPE_SLOTS];

static void find_closed_groups() {
    int16_t members[BLOCK_TYPE_SLOTS] = {};
    for (int t = 0; t < block_type_count; t++) {
        int g = block_types[t].group_id;
        if (g >= 0 && g < block_type_count) members[g]++;
    }
    for (int g = 0; g < block_type_count; g++) {
        int run = 0;
        for (int t = g; t < block_type_count && block_types[t].group_id == g; t++) run++;
        group_closed[g] = members[g] > 0 && run == members[g];
    }
}

// The voxel at a position in voxel units from the first cell of a (possibly multi-cell) block:
// 1 inside one of its cells, with the colour byte of the first face plane and the region id.
static int voxel_at(int type, const int16_t pos[3], uint8_t *colour, int *region) {
    *colour = 0;
    *region = 255;
    if (type <= 0 || type >= block_type_count) return 0;
    int cell[3], v[3];
    for (int a = 0; a < 3; a++) {
        cell[a] = pos[a] >> 3;  // floor of pos / 8, below zero too
        v[a] = pos[a] & 7;
    }
    int leader = block_types[type].group_id >= 0 ? block_types[type].group_id : type;
    int found = -1;
    if (block_types[type].group_id < 0) {
        if (cell[0] == 0 && cell[1] == 0 && cell[2] == 0) found = type;
    } else {
        // The cells of a group usually follow its first cell; the whole registry is the fallback.
        auto in_cell = [&](int t) {
            const BlockType *b = &block_types[t];
            return b->group_id == leader && b->cell_offset[0] == cell[0] && b->cell_offset[1] == cell[1] &&
                   b->cell_offset[2] == cell[2];
        };
        for (int t = leader; t < block_type_count && block_types[t].group_id == leader && found < 0; t++)
            if (in_cell(t)) found = t;
        if (found < 0 && rebuilding && leader < block_type_count && group_closed[leader]) return 0;
        for (int t = 0; t < block_type_count && found < 0; t++)
            if (in_cell(t)) found = t;
    }
    if (found < 0) return 0;
    const BlockType *b = &block_types[found];
    int index = v[0] + 8 * v[1] + 64 * v[2];
    if (b->model) *colour = b->model->faces[0][index];
    if (b->region_map) *region = b->region_map[index];
    return 1;
}

static bool has_voxel(int type, int x, int y, int z) {
    int16_t p[3] = {(int16_t)x, (int16_t)y, (int16_t)z};
    uint8_t colour;
    int region;
    return voxel_at(type, p, &colour, &region) && colour != 0;
}

int wire_terminal_side(int type, const int16_t port[3]) {
    if (!has_voxel(type, port[0], port[1], port[2] + 1)) return 1;
    if (!has_voxel(type, port[0] - 1, port[1], port[2])) return 2;
    if (!has_voxel(type, port[0], port[1], port[2] - 1)) return 3;
    return 0;
}

int wire_find_terminal(int owner_type, int cell, const int16_t port[3]) {
    for (int i = 0; i < script_terminal_count; i++) {
        const ScriptTerminal *t = &script_terminals[i];
        if (t->owner_type == owner_type && t->cell == cell && t->port[0] == port[0] &&
            t->port[1] == port[1] && t->port[2] == port[2])
            return i;
    }
    return -1;
}

// What a port of a block type looks like: the voxel it sits on and the side it faces.
struct PortLook {
    uint8_t known, colour, side;
    int region;
};

static int add_terminal(int owner_type, int cell, const int16_t port[3], int wire_type, const char *name,
                        int side, int object_ref, int self_port, const PortLook *look);

int wire_add_terminal(int owner_type, int cell, const int16_t port[3], int wire_type, const char *name,
                      int side, int object_ref, int self_port) {
    return add_terminal(owner_type, cell, port, wire_type, name, side, object_ref, self_port, nullptr);
}

// The voxel under the port is taken from look when given, else read from the block.
static int add_terminal(int owner_type, int cell, const int16_t port[3], int wire_type, const char *name,
                        int side, int object_ref, int self_port, const PortLook *look) {
    if (script_terminal_count >= WIRE_TERMINAL_CAPACITY) {
        report_full();
        return -1;
    }
    if (owner_type < 0 || owner_type >= block_type_count) return -1;
    const BlockType *owner = &block_types[owner_type];
    int16_t cell_xyz[3] = {-32767, -32767, -32767};
    int block = owner_type;
    if (cell >= 0) {
        if (cell >= block_grid_cells(owner)) return -1;
        voxel_index_to_xyz(owner->grid_size, cell, cell_xyz);
        block = owner->grid[cell];
    }
    uint8_t colour;
    int region;
    if (look) {
        colour = look->colour, region = look->region;
        if (colour == 0 || colour == 255) return -1;
    } else if (!voxel_at(block, port, &colour, &region) || colour == 0 || colour == 255) {
        return -1;
    }
    ScriptTerminal *t = &script_terminals[script_terminal_count];
    memset(t, 0, sizeof *t);
    t->owner_type = (int16_t)owner_type;
    t->cell = cell;
    memcpy(t->cell_xyz, cell_xyz, sizeof cell_xyz);
    memcpy(t->port, port, sizeof t->port);
    t->wire_type = (uint8_t)wire_type;
    if (name) strncpy(t->name, name, sizeof t->name - 1);
    t->side = (uint8_t)side;
    t->object_ref = (uint8_t)object_ref;
    t->self_port = (uint8_t)self_port;
    t->region = (uint8_t)region;
    t->object = -1;
    t->selected = (uint8_t)(cell >= 0 ? editor_is_selected(owner_type, cell)
                                      : editor_zoom.block && editor_is_selected(edit_level_id, editor_zoom.cell));
    if (cell >= 0) {
        const BlockType *b = &block_types[block];
        for (int a = 0; a < 3; a++) t->group_xyz[a] = (int16_t)(cell_xyz[a] - b->cell_offset[a]);
        int at[3];
        for (int a = 0; a < 3; a++) at[a] = t->group_xyz[a] + (int)floorf(port[a] / 8.0f);
        int at_cell = block_grid_index(owner, at[0], at[1], at[2]);
        if (at_cell >= 0) {
            t->object = (int16_t)object_of_cell(owner_type, at_cell, region);
        }
    }
    if (cell < 0 && editor_zoom.block && owner_type == editor_zoom.type_id) {
        // A port of the block being edited from inside lies on that block where it stands in the
        // level, so that it is drawn there.
        for (int a = 0; a < 3; a++)
            t->group_xyz[a] = (int16_t)(editor_zoom.cell_position[a] - owner->cell_offset[a]);
        t->object = zoom_object;
    }
    if (t->object >= 0 && t->object < object_table.count) {
        const ObjectInstance *o = &object_table.objects[t->object];
        t->role = o->role;
        for (int a = 0; a < 3; a++) t->local_pos[a] = (port[a] + 0.5f) / 8 + t->group_xyz[a] - o->position[a];
        if (object_ref) t->local_pos[0] += 0.3125f;
    } else {
        t->object = -1;
    }
    return script_terminal_count++;
}

int wire_alloc() {
    if (script_wire_count >= WIRE_CAPACITY) {
        report_full();
        return -1;
    }
    ScriptWire *w = &script_wires[script_wire_count];
    memset(w, 0, sizeof *w);
    w->terminal_a = w->terminal_b = -1;
    w->stored_index = -1;
    w->handle_x = w->handle_y = NAN;
    return script_wire_count++;
}

// The cell index of stored cell coordinates, -1 for an end on the type itself, -2 outside.
static int stored_cell(const BlockType *t, const int16_t c[3]) {
    if (c[0] == WIRE_NO_CELL) return -1;
    int cell = block_grid_index(t, c[0], c[1], c[2]);
    return cell >= 0 ? cell : -2;
}

// Terminals by a hashed key, chained through arrays so that a rebuild allocates nothing. Several
// keys may share a bucket; lookups compare the terminals' own fields.
struct TerminalHash {
    enum { BUCKETS = 1 << 15, FEWEST_BUCKETS = 1 << 12 };
    int head[BUCKETS];
    int next[WIRE_TERMINAL_CAPACITY];
    uint64_t key[WIRE_TERMINAL_CAPACITY];
    uint64_t mask = BUCKETS - 1;

    // Empties the table, with about two buckets for each of the expected entries: clearing all
    // of them would cost more than a small level's whole rebuild.
    void clear(int expected) {
        int n = FEWEST_BUCKETS;
        while (n < BUCKETS && n < 2 * expected) n <<= 1;
        mask = (uint64_t)n - 1;
        memset(head, -1, sizeof(int) * n);
    }
    void add(uint64_t k, int i) {
        int b = (int)(k & mask);
        key[i] = k;
        next[i] = head[b];
        head[b] = i;
    }
    // The lowest terminal under key k for which match(i) holds, or -1.
    template <typename Match> int find(uint64_t k, Match match) const {
        int found = -1;
        for (int i = head[k & mask]; i >= 0; i = next[i])
            if (key[i] == k && (found < 0 || i < found) && match(i)) found = i;
        return found;
    }
};

static uint64_t mix(uint64_t h, int64_t v) {
    h ^= (uint64_t)v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

static uint64_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// Terminals of the rebuild by (owner, cell, port), so that resolving the stored wires does not
// scan the whole table for every end.
static TerminalHash terminal_index;

static uint64_t terminal_key(int owner, int cell, const int16_t port[3]) {
    return finish(mix(mix(mix(mix(0, owner), cell), port[0]), (int64_t)port[1] << 16 | (uint16_t)port[2]));
}

static void index_terminal(int i) {
    if (i < 0) return;
    const ScriptTerminal *t = &script_terminals[i];
    terminal_index.add(terminal_key(t->owner_type, t->cell, t->port), i);
}

// The first terminal with exactly these three, as wire_find_terminal, through the index.
static int find_indexed(int owner, int cell, const int16_t port[3]) {
    return terminal_index.find(terminal_key(owner, cell, port), [&](int i) {
        const ScriptTerminal *t = &script_terminals[i];
        return t->owner_type == owner && t->cell == cell && t->port[0] == port[0] && t->port[1] == port[1] &&
               t->port[2] == port[2];
    });
}

// The ports of a block type look the same wherever it stands, so a rebuild works out each
// declared port once per type: looks[first_look[type] + setting], -1 while not yet asked.
enum { PORT_LOOK_CAPACITY = 16384 };
static int first_look[BLOCK_TYPE_SLOTS];
static PortLook looks[PORT_LOOK_CAPACITY];
static int look_count;

static void forget_looks() {
    memset(first_look, -1, sizeof first_look);
    look_count = 0;
}

static PortLook port_look(int type, int s) {
    const BlockSetting *set = &block_types[type].settings[s];
    PortLook fresh = {};
    PortLook *look = &fresh;
    if (first_look[type] < 0 && look_count + block_types[type].setting_count <= PORT_LOOK_CAPACITY) {
        first_look[type] = look_count;
        memset(&looks[look_count], 0, sizeof(PortLook) * block_types[type].setting_count);
        look_count += block_types[type].setting_count;
    }
    if (first_look[type] >= 0) look = &looks[first_look[type] + s];
    if (!look->known) {
        look->known = 1;
        if (voxel_at(type, set->position, &look->colour, &look->region) && look->colour != 0)
            look->side = (uint8_t)wire_terminal_side(type, set->position);
        else
            look->colour = 0;
    }
    return *look;
}

static void rebuild_terminals() {
    terminal_index.clear(script_terminal_count);  // the last rebuild's count, most often the same
    script_terminal_count = 0;
    forget_looks();
    for (int t = 0; t < block_type_count; t++) {
        if (!wire_is_script_owner(t)) continue;
        const BlockType *owner = &block_types[t];
        int cells = block_grid_cells(owner);
        for (int c = 0; c < cells; c++) {
            int r = owner->grid[c];
            if (r <= 0 || r >= block_type_count) continue;
            for (int s = block_types[r].setting_count - 1; s >= 0; s--) {
                if (s >= block_types[r].setting_count) continue;
                const BlockSetting *set = &block_types[r].settings[s];
                if (set->type <= 6) continue;
                int wire_type = set->type - 6;
                PortLook look = port_look(r, s);
                if (look.colour == 0) {
                    int16_t pos[3] = {set->position[0], set->position[1], set->position[2]};
                    block_remove_setting(r, pos, 1);
                    first_look[r] = -1;  // the settings after it moved down
                    continue;
                }
                if (wire_type >= WIRE_TYPE_COUNT) continue;
                index_terminal(add_terminal(t, c, set->position, wire_type, set->value.text, look.side, 0, 0,
                                            &look));
            }
        }
    }
}

static void rebuild_wires() {
    script_wire_count = 0;
    for (int t = 0; t < block_type_count; t++) {
        if (!wire_is_script_owner(t)) continue;
        BlockType *owner = &block_types[t];
        int first_record = script_wire_count;
        for (int i = owner->wire_count - 1; i >= 0; i--) {
            int w = wire_alloc();
            if (w < 0) break;  // the table is full: the stored wires stay for a later rebuild
            ScriptWire *wire = &script_wires[w];
            wire->owner_type = (int16_t)t;
            wire->stored_index = (int16_t)i;
            int cell_a = stored_cell(owner, owner->wire_cells_a[i]);
            int cell_b = stored_cell(owner, owner->wire_cells_b[i]);
            const int16_t *port_a = owner->wire_terminals_a[i], *port_b = owner->wire_terminals_b[i];
            int ta = cell_a >= -1 ? find_indexed(t, cell_a, port_a) : -1;
            int tb = cell_b >= -1 ? find_indexed(t, cell_b, port_b) : -1;
            if ((ta < 0) != (tb < 0)) {
                bool a_missing = ta < 0;
                int missing_cell = a_missing ? cell_a : cell_b;
                const int16_t *missing_port = a_missing ? port_a : port_b;
                int other = a_missing ? tb : ta;
                if (missing_cell == -1 && block_find_terminal(t, missing_port)) {
                    int n = wire_add_terminal(t, -1, missing_port, script_terminals[other].wire_type, "in_out",
                                              wire_terminal_side(t, missing_port), 0, 1);
                    if (n >= 0) {
                        index_terminal(n);
                        script_terminals[n].role = script_terminals[other].role;
                        (a_missing ? ta : tb) = n;
                    }
                } else if (a_missing && cell_a >= -1 && script_terminals[tb].wire_type == WIRE_TYPE_OBJECT) {
                    int n = wire_add_terminal(t, cell_a, port_a, WIRE_TYPE_OBJECT, "obj_ref", 0, 1, 0);
                    if (n >= 0) {
                        index_terminal(n);
                        script_terminals[n].role = script_terminals[tb].role;
                        ta = n;
                    }
                }
            }
            if (ta >= 0 && tb >= 0) {
                wire->terminal_a = (int16_t)ta;
                wire->terminal_b = (int16_t)tb;
                script_terminals[ta].wire_count++;
                script_terminals[tb].wire_count++;
                uint8_t ra = script_terminals[ta].role, rb = script_terminals[tb].role;
                wire->role = ra < rb ? ra : rb;
                continue;
            }
            script_wire_count--;
            // An end may be missing only because the terminal table had no room for it: such a
            // wire is kept in the type and comes back once the table fits again.
            if (wire_tables_full) continue;
            block_remove_wire(t, i);
            for (int k = first_record; k < script_wire_count; k++)
                if (script_wires[k].stored_index > i) script_wires[k].stored_index--;
        }
    }
}

static int absolute_port(const ScriptTerminal *t, int axis) { return t->group_xyz[axis] * 8 + t->port[axis]; }

static uint64_t place_key(int owner, int x, int y, int z) {
    return finish(mix(mix(mix(mix(0, owner), x), y), z));
}

static TerminalHash input_index;

// Whether output-side port a and input-side port b touch and may be joined by a wire.
static bool touching(int a, int b) {
    const ScriptTerminal *ta = &script_terminals[a], *tb = &script_terminals[b];
    if (a == b || ta->owner_type != tb->owner_type || ta->cell < 0 || tb->cell < 0) return false;
    if (ta->wire_count || tb->wire_count) return false;
    if (!(ta->side == 0 || ta->side == 3) || !(tb->side == 1 || tb->side == 2)) return false;
    int ax = absolute_port(ta, 0), ay = absolute_port(ta, 1), az = absolute_port(ta, 2);
    int bx = absolute_port(tb, 0), by = absolute_port(tb, 1), bz = absolute_port(tb, 2);
    if (ay != by) return false;
    if (!((bx == ax + 2 && bz == az) || (bx == ax && bz == az - 2))) return false;
    return wiretype_compatible(ta->wire_type, tb->wire_type, 0);
}

// Joins every pair of touching free ports. Input ports are looked up by their place, so this is
// linear in the number of ports; of several candidates the earliest in the table wins.
static void connect_touching() {
    if (app_state == APP_STATE_BAR_DRAG) return;
    bool joined_visible = false;
    input_index.clear(script_terminal_count);
    for (int b = 0; b < script_terminal_count; b++) {
        const ScriptTerminal *tb = &script_terminals[b];
        if (tb->cell < 0 || !(tb->side == 1 || tb->side == 2)) continue;
        input_index.add(place_key(tb->owner_type, absolute_port(tb, 0), absolute_port(tb, 1), absolute_port(tb, 2)), b);
    }
    for (int a = 0; a < script_terminal_count; a++) {
        const ScriptTerminal *ta = &script_terminals[a];
        if (ta->cell < 0 || ta->wire_count || !(ta->side == 0 || ta->side == 3)) continue;
        int ax = absolute_port(ta, 0), ay = absolute_port(ta, 1), az = absolute_port(ta, 2);
        const uint64_t places[2] = {place_key(ta->owner_type, ax + 2, ay, az),
                                    place_key(ta->owner_type, ax, ay, az - 2)};
        int b = -1;
        for (uint64_t place : places) {
            int c = input_index.find(place, [&](int i) { return touching(a, i); });
            if (c >= 0 && (b < 0 || c < b)) b = c;
        }
        if (b < 0) continue;
        int w = wire_alloc();
        if (w < 0) break;
        ScriptTerminal *tb = &script_terminals[b];
        int owner = ta->owner_type;
        int16_t cell_a[3], cell_b[3];
        memcpy(cell_a, ta->cell_xyz, sizeof cell_a);
        memcpy(cell_b, tb->cell_xyz, sizeof cell_b);
        int stored = block_find_wire(owner, cell_a, ta->port, cell_b, tb->port);
        if (stored < 0) {
            stored = block_add_wire(owner, cell_a, ta->port, cell_b, tb->port);
            joined_visible = joined_visible || ta->role || tb->role;
        }
        ScriptWire *wire = &script_wires[w];
        wire->owner_type = (int16_t)owner;
        wire->terminal_a = (int16_t)a;
        wire->terminal_b = (int16_t)b;
        wire->stored_index = (int16_t)stored;
        wire->role = ta->role < tb->role ? ta->role : tb->role;
        script_terminals[a].wire_count++;
        tb->wire_count++;
    }
    // Blocks moved into touching give the same click as a wire dragged onto a port.
    if (joined_visible && app_state == APP_STATE_MOVE_SELECTION) audio_play(SOUND_CAMERA8, 1, 1);
}

void wire_rebuild_level() {
    rebuilding = true;
    find_closed_groups();
    full_reported = false;
    wire_tables_full = false;
    rebuild_terminals();
    rebuild_wires();
    connect_touching();
    rebuilding = false;
    if (wiring_hidden) return;
    wire_add_stubs();
    for (int w = 0; w < script_wire_count; w++) script_wires[w].route_state = 0;
    wire_route_block(edit_level_id);
    if (editor_zoom.block && editor_zoom.type_id >= 0) wire_route_block(editor_zoom.type_id);
}
