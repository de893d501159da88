// The compiler: turns the script blocks placed in the open level and in the custom blocks it
// uses into a flat instance table with resolved wires, junction blocks, per-instantiation
// environments, variables and the entry list.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/levelview.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "menus/session.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
#include "runtime/script/inspect.h"
#include "runtime/script/script.h"
#include "runtime/script/scriptlabel.h"
#include "runtime/script/wire.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/object.h"
#include "world/voxel.h"

// Fixed storage for every compiled instance; script_add_instance stops at 4095 records, one short
// of the capacity.
static ScriptInstance instance_table[SCRIPT_INSTANCE_CAPACITY];
ScriptInstance *script_instances = instance_table;
int script_instance_count;
ScriptCustomBlock script_custom_blocks[SCRIPT_CUSTOM_CAPACITY];
int script_custom_count;
ScriptEnvironment script_environments[SCRIPT_ENVIRONMENT_CAPACITY];
int script_environment_count;
ScriptEntry script_entry_list[SCRIPT_ENTRY_CAPACITY];
int script_entry_count;
// Every slot whose output does not lead to exactly one wire points its ref here
// (script_link_references), so a block that writes through ref always has a target.
ScriptValue script_scratch_slot;
// Reseeded from frame_time on each compilation.
uint64_t script_random_state = 1;
std::atomic<uint8_t> script_halted;

int script_object_copies;
// One-shot flags, cleared by script_reset_tables, so the nesting and the overflow message each
// show at most once per compilation.
static bool nesting_reported, overflow_reported;

// The message is skipped only when it is marked silent and a screenshot run is going; any type but
// 5 also halts the scripts.
void script_error(const char *text, int type, bool silent_in_screenshot) {
    if (!(silent_in_screenshot && screenshot_run)) msgbox_show(type, text);
    if (type != 5) script_halted.store(1);
}

void script_report_nesting() {
    if (nesting_reported) return;
    nesting_reported = true;
    script_error("Too many blocks inside blocks!", 5);
}

// A full custom-block or entry table: what did not fit is left out, the rest runs.
static void report_overflow() {
    if (overflow_reported) return;
    overflow_reported = true;
    // Shown straight through msgbox_show rather than script_error, so an overflow never halts: the
    // entries that did fit still run.
    if (!screenshot_run) msgbox_show(6, "Too many scripts!");
}

int script_first_made_object() { return object_table.count_at_play_start + script_object_copies; }

// Only the first depth entries of the path are compared, so two level keys (depth 0) or two global
// keys (depth -1) are always equal, whatever their paths hold.
bool script_env_key_equal(const ScriptEnvKey &a, const ScriptEnvKey &b) {
    if (a.depth != b.depth) return false;
    for (int i = 0; i < a.depth && i < 4; i++)
        if (a.path[i] != b.path[i]) return false;
    return true;
}

ScriptEnvKey script_env_key_level() { return ScriptEnvKey{{-1, -1, -1, -1}, 0}; }
ScriptEnvKey script_env_key_global() { return ScriptEnvKey{{-1, -1, -1, -1}, -1}; }

// Linear search of the registered custom blocks; -1 for any block that was not registered, such as
// a built-in script block.
static int find_custom_index(int block) {
    for (int n = 0; n < script_custom_count; n++)
        if (script_custom_blocks[n].type == block) return n;
    return -1;
}

// A position of -1 (or one at or past the end) appends. Any other position inserts there and
// shifts every later record up by one. Every stored instance index is renumbered to match: wire
// ends and port_io_instance. Indices held elsewhere (environment keys, the entry list) are not, so
// insertions must all happen before those are built. Returns the new index, or -1 once the table
// is full.
int script_add_instance(int position, int block, int owner_type, int cell) {
    if (script_instance_count >= SCRIPT_INSTANCE_CAPACITY - 1) {
        script_error("Too many scripts!");
        return -1;
    }
    int at = script_instance_count;
    // Example: with 10 instances and position 3, records 3..9 move to 4..10, and every wire end
    // that named 3 or more is raised by one.
    if (position >= 0 && position < script_instance_count) {
        at = position;
        memmove(&script_instances[at + 1], &script_instances[at],
                sizeof(ScriptInstance) * (script_instance_count - at));
        // Runs to count inclusive because the table is already one longer after the move; the
        // record at the insertion point is skipped because it is zeroed next.
        for (int i = 0; i <= script_instance_count; i++) {
            if (i == at) continue;
            ScriptInstance *inst = &script_instances[i];
            for (int k = 0; k < SCRIPT_TERMINALS; k++) {
                for (int m = 0; m < inst->out_count[k]; m++)
                    if (inst->out_instance[k][m] >= at) inst->out_instance[k][m]++;
                for (int m = 0; m < inst->in_count[k]; m++)
                    if (inst->in_instance[k][m] >= at) inst->in_instance[k][m]++;
            }
        }
        for (int n = 0; n < script_custom_count; n++)
            for (int j = 0; j < script_custom_blocks[n].port_count; j++)
                if (script_custom_blocks[n].port_io_instance[j] >= at) script_custom_blocks[n].port_io_instance[j]++;
    }
    script_instance_count++;
    ScriptInstance *inst = &script_instances[at];
    // Zeroing leaves the new record with no wires, fast kind NONE and all slots cleared.
    memset(inst, 0, sizeof *inst);
    inst->block = (int16_t)block;
    inst->owner_type = (int16_t)owner_type;
    inst->cell = cell;
    inst->custom_index = (int16_t)find_custom_index(block);
    // Terminal types come from the catalogue for built-in blocks and from the registered ports for
    // custom blocks; any other block keeps all types 0 until the compiler sets them.
    if (script_is_script_block(block)) {
        int n = catalog_terminals.count[block];
        for (int k = 0; k < n && k < SCRIPT_TERMINALS; k++) inst->term_type[k] = catalog_terminals.wire_type[block][k];
    } else if (inst->custom_index >= 0) {
        const ScriptCustomBlock *cb = &script_custom_blocks[inst->custom_index];
        for (int k = 0; k < cb->port_count; k++) inst->term_type[k] = cb->port_type[k];
    }
    return at;
}

// Instances with a cell, by (owner, cell), for resolving wire ends.
static std::unordered_map<int64_t, int> instance_at_cell;

// The owner fills the high 32 bits; the cell is cast to unsigned so a negative cell cannot
// sign-extend into the owner's bits.
static int64_t cell_key(int owner, int cell) { return ((int64_t)owner << 32) | (uint32_t)cell; }

// SB_THIS_O instances are left out because they share the cell of the block whose reference
// terminal they stand for; emplace keeps the first instance found for each key.
static void index_cells() {
    instance_at_cell.clear();
    for (int i = 0; i < script_instance_count; i++) {
        const ScriptInstance *inst = &script_instances[i];
        if (inst->cell >= 0 && inst->block != SB_THIS_O)
            instance_at_cell.emplace(cell_key(inst->owner_type, inst->cell), i);
    }
}

static bool slot_is_position(const ScriptValue &v, const int16_t p[3]) {
    return v.vector[0] == p[0] && v.vector[1] == p[1] && v.vector[2] == p[2];
}

// First looks for an SB_IO or SB_THIS_O instance of that owner and cell whose slot 15 holds the
// port position; such an instance answers as terminal 0. Otherwise the block placed at the cell is
// used: a built-in block's terminal comes from catalog_find_terminal, a custom block's from the
// port with that position. Both outputs stay -1 when nothing fits.
void script_resolve_terminal(int owner_type, int cell, const int16_t port[3], int *instance, int *terminal) {
    *instance = *terminal = -1;
    for (int i = 0; i < script_instance_count; i++) {
        const ScriptInstance *inst = &script_instances[i];
        if ((inst->block == SB_IO || inst->block == SB_THIS_O) && inst->owner_type == owner_type &&
            inst->cell == cell && slot_is_position(inst->slots[15], port)) {
            *instance = i;
            *terminal = 0;
            return;
        }
    }
    if (cell < 0 || owner_type < 0 || owner_type >= block_type_count) return;
    const BlockType *owner = &block_types[owner_type];
    if (!owner->grid || cell >= owner->grid_size[0] * owner->grid_size[1] * owner->grid_size[2]) return;
    auto it = instance_at_cell.find(cell_key(owner_type, cell));
    int i = -1;
    if (it != instance_at_cell.end()) {
        i = it->second;
    } else {
        for (int k = 0; k < script_instance_count && i < 0; k++)
            if (script_instances[k].owner_type == owner_type && script_instances[k].cell == cell &&
                script_instances[k].block != SB_THIS_O)
                i = k;
    }
    if (i < 0) return;
    int block = owner->grid[cell];
    if (script_is_script_block(block)) {
        // The instance found must be of the block that the grid holds at that cell, or the wire
        // end stays unresolved.
        if (script_instances[i].block != block) return;
        int t = catalog_find_terminal(block, port);
        if (t < 0) return;
        *instance = i;
        *terminal = t;
        return;
    }
    int n = script_instances[i].custom_index;
    if (n < 0) return;
    const ScriptCustomBlock *cb = &script_custom_blocks[n];
    for (int j = 0; j < cb->port_count; j++) {
        if (cb->port_pos[j][0] == port[0] && cb->port_pos[j][1] == port[1] && cb->port_pos[j][2] == port[2]) {
            *instance = i;
            *terminal = j;
            return;
        }
    }
}

int script_find_environment(const ScriptEnvKey &key) {
    for (int e = 0; e < script_environment_count; e++)
        if (script_env_key_equal(script_environments[e].key, key)) return e;
    return -1;
}

// Objects are matched by type_id and object_id rather than by index, so a copy made by
// make_object_copy still matches the object it was copied from. The result is a position in the
// environment's object list, not an object index.
int script_find_custom_cell(int environment, int object) {
    if (environment < 0 || environment >= script_environment_count) return -1;
    if (object < 0 || object >= object_table.count) return -1;
    const ObjectInstance *o = &object_table.objects[object];
    const ScriptEnvironment *e = &script_environments[environment];
    for (int j = 0; j < e->object_count; j++) {
        int n = e->objects[j];
        if (n < 0 || n >= object_table.count) continue;
        const ObjectInstance *p = &object_table.objects[n];
        if (p->type_id == o->type_id && p->object_id == o->object_id) return j;
    }
    return -1;
}

// Grows one of an environment's lists to hold index; false (reported) past the limit.
template <typename T> static bool grow_list(T **list, int16_t *capacity, int index, uint8_t **types = nullptr) {
    if (index < *capacity) return true;
    if (index >= SCRIPT_ENV_LIST_LIMIT) {
        script_error("Environment list too big!", 6, false);
        return false;
    }
    int c = *capacity > 0 ? *capacity : 1;
    while (c <= index) c *= 2;
    if (c > SCRIPT_ENV_LIST_LIMIT) c = SCRIPT_ENV_LIST_LIMIT;
    T *grown = (T *)realloc(*list, sizeof(T) * c);
    if (!grown) {
        script_error("Environment list too big!", 6, false);
        return false;
    }
    *list = grown;
    if (types) {
        uint8_t *t = (uint8_t *)realloc(*types, c);
        if (!t) {
            script_error("Environment list too big!", 6, false);
            return false;
        }
        *types = t;
    }
    *capacity = (int16_t)c;
    return true;
}

// The values and their type bytes grow together, so both lists always share one capacity.
bool script_grow_environment_list(int environment, int index) {
    ScriptEnvironment *e = &script_environments[environment];
    return grow_list(&e->values, &e->value_capacity, index, &e->value_types);
}

// Appends one value of the given type to the environment and returns its index, or -1 when the
// list cannot grow. Numbers and vectors are zeroed after the default is written.
static int add_env_value(int environment, int type) {
    ScriptEnvironment *e = &script_environments[environment];
    int j = e->value_count;
    if (!script_grow_environment_list(environment, j)) return -1;
    wiretype_default_value(type, &e->values[j]);
    if (type == WIRE_TYPE_NUMBER || type == WIRE_TYPE_VECTOR) memset(&e->values[j], 0, sizeof(ScriptValue));
    e->value_types[j] = (uint8_t)type;
    e->value_count++;
    return j;
}

// A variable already listed returns its existing index, so the blocks that share a variable share
// one entry.
static int add_env_variable(int environment, int variable) {
    ScriptEnvironment *e = &script_environments[environment];
    for (int j = 0; j < e->variable_count; j++)
        if (e->variables[j] == variable) return j;
    int j = e->variable_count;
    if (!grow_list(&e->variables, &e->variable_capacity, j)) return -1;
    e->variables[j] = (int16_t)variable;
    e->variable_count++;
    return j;
}

// Never checks for duplicates; build_object_reference looks the object up with
// script_find_custom_cell before adding it.
static int add_env_object(int environment, int object) {
    ScriptEnvironment *e = &script_environments[environment];
    int j = e->object_count;
    if (!grow_list(&e->objects, &e->object_capacity, j)) return -1;
    e->objects[j] = (int16_t)object;
    e->object_count++;
    return j;
}

// A value setting of a placed block, or the catalogue's default when the grid holds none.
static const BlockSetting *setting_of(const ScriptInstance *inst, int index) {
    const BlockSetting *s = block_find_setting(inst->owner_type, inst->cell, index);
    if (!s && inst->block >= 0 && inst->block < FIRST_OWN_BLOCK_ID) s = catalog_setting(inst->block, index);
    return s;
}

// Copies at most 15 bytes into a zeroed 16-byte buffer, so the text is always terminated; with no
// setting it is empty.
static void setting_text(const ScriptInstance *inst, int index, char out[16]) {
    memset(out, 0, 16);
    const BlockSetting *s = setting_of(inst, index);
    if (s) memcpy(out, s->value.text, 15);
}

// The byte is read as signed, so a stored 255 gives -1; a missing setting gives 0.
static int setting_signed_byte(const ScriptInstance *inst, int index) {
    const BlockSetting *s = setting_of(inst, index);
    return s ? (int8_t)s->value.u8 : 0;
}

// A copy of an object outside the open level, with a body of its own kept out of the world.
static void make_object_copy(int environment, int j, int o) {
    int n = object_add();
    if (n < 0) return;
    ObjectInstance copy = object_table.objects[o];
    copy.mesh_slot = object_table.objects[n].mesh_slot;
    object_table.objects[n] = copy;
    ObjectInstance *c = &object_table.objects[n];
    physics_create_body(n, c->position, c->rotation, c->fixed, c->friction);
    object_build_shapes(c->type_id, n);
    if (!c->fixed) physics_set_mass(n, c->volume);
    script_environments[environment].objects[j] = (int16_t)n;
    script_object_copies++;
}

// Finds the object that a reference terminal points at and stores its position in the
// environment's object list in slot 12, or -1. Slot 15 holds the port position and slot 13 the
// region. A reference with no cell of its own resolves through the custom-block instance that
// entered this environment: that block's grid and cell are used, and copies are shared with the
// enclosing environment.
static void build_object_reference(int i, int environment, const ScriptEnvKey &key, int type) {
    ScriptInstance *inst = &script_instances[i];
    inst->slots[12].object = -1;
    float pos[3] = {inst->slots[15].vector[0], inst->slots[15].vector[1], inst->slots[15].vector[2]};
    int region = inst->slots[13].object;
    int grid = type, cell = inst->cell, copy_env = environment;
    if (cell < 0) {
        if (key.depth <= 0) return;
        int b = key.path[key.depth - 1];
        if (b < 0 || b >= script_instance_count) return;
        grid = script_instances[b].owner_type;
        cell = script_instances[b].cell;
        ScriptEnvKey outer = key;
        outer.path[--outer.depth] = -1;
        copy_env = script_find_environment(outer);
    }
    if (grid < 0 || grid >= block_type_count) return;
    const BlockType *g = &block_types[grid];
    int cells = g->grid ? g->grid_size[0] * g->grid_size[1] * g->grid_size[2] : 0;
    if (cell < 0 || cell >= cells) return;
    int16_t c[3];
    voxel_index_to_xyz(g->grid_size, cell, c);
    int t = g->grid[cell];
    const int16_t *off = t > 0 && t < block_type_count ? block_types[t].cell_offset : nullptr;
    int at[3];
    for (int a = 0; a < 3; a++) {
        // Port positions count 8 per cell. Example: x 12 in the block at cell x 3, with no offset,
        // gives floor(12 / 8) + 3 = 4.
        at[a] = (int)floorf(pos[a] / 8) + c[a] - (off ? off[a] : 0);
        if (at[a] < 0 || at[a] >= g->grid_size[a]) return;
    }
    int o = object_of_cell(grid, at[0] + g->grid_size[0] * (at[1] + g->grid_size[1] * at[2]), region);
    int j = script_find_custom_cell(environment, o);
    // When the copy environment already lists this object, its entry (maybe a copy made there) is
    // reused, so an outer and an inner reference get the same object. With a cell of its own,
    // copy_env is the environment itself, so k equals j.
    int k = script_find_custom_cell(copy_env, o);
    if (k >= 0) o = script_environments[copy_env].objects[k];
    if (j >= 0) {
        inst->slots[12].object = (int16_t)j;
        return;
    }
    j = add_env_object(environment, o);
    if (j < 0) return;
    // Only objects whose role is not 2 get a copy; those with role 2 are listed as they are.
    if (k < 0 && o >= 0 && o < object_table.count && object_table.objects[o].role != 2)
        make_object_copy(environment, j, o);
    inst->slots[12].object = (int16_t)j;
}

static int level_type() { return edit_level_id; }

// Makes one environment for the key, then recurses once for each custom-block instance placed in
// the owner type. The level uses the open level's type; a deeper key uses the block type of the
// last instance in its path. Each block that needs per-environment state gets indices into the
// lists of this environment: variable blocks into its variables, event and create blocks into its
// values, references into its objects.
void script_build_environments(const ScriptEnvKey &key) {
    if (key.depth > SCRIPT_MAX_NESTING) {
        script_report_nesting();
        return;
    }
    int type = level_type();
    if (key.depth > 0) {
        int b = key.path[key.depth - 1];
        if (b < 0 || b >= script_instance_count) return;
        type = script_instances[b].block;
    }
    if (script_environment_count >= SCRIPT_ENVIRONMENT_CAPACITY) {
        script_error("Too many environments!");
        return;
    }
    int environment = script_environment_count++;
    ScriptEnvironment *e = &script_environments[environment];
    memset(e, 0, sizeof *e);
    e->key = key;
    for (int i = 0; i < script_instance_count; i++) {
        ScriptInstance *inst = &script_instances[i];
        if (inst->owner_type != type) continue;
        int block = inst->block;
        int var_type = 0;
        // Variable reads have even ids from SB_VAR_Fp to SB_VAR_Cp; their output is the pointer
        // type, one above the value type. Set Variable blocks take the type from terminal 1.
        if (block >= SB_VAR_Fp && block <= SB_VAR_Cp && (block - SB_VAR_Fp) % 2 == 0) var_type = inst->term_type[0] - 1;
        else if (block >= SB_EF_SET_VAR_E && block <= SB_EC_SET_VAR_E && (block - SB_EF_SET_VAR_E) % 2 == 0)
            var_type = inst->term_type[1];
        if (var_type) {
            char name[16];
            setting_text(inst, 0, name);
            // Names beginning with '$' or '!' are looked up under the global key, so every
            // environment shares them; any other name belongs to this environment's key.
            ScriptEnvKey vkey = name[0] == '$' || name[0] == '!' ? script_env_key_global() : key;
            int v = script_find_variable(vkey, name, var_type);
            int j = v >= 0 ? add_env_variable(environment, v) : -1;
            // Slot 15 keeps the index in this environment's variable list (-1 when no variable was
            // found), with element 0; variable blocks need nothing else.
            inst->slots[15].variable = (int16_t)j;
            inst->slots[15].element = 0;
            continue;
        }
        switch (block) {
        case SB_E_SWIPE_EVE: inst->slots[15].object = (int16_t)add_env_value(environment, WIRE_TYPE_VECTOR); break;
        case SB_EFF_SFX_PLAY_FE: inst->slots[15].object = (int16_t)add_env_value(environment, WIRE_TYPE_NUMBER); break;
        case SB_EO_CREATE_EO: inst->slots[15].object = (int16_t)add_env_value(environment, WIRE_TYPE_OBJECT); break;
        case SB_EOOV_ADD_CONSTRAINT_EC:
            inst->slots[15].object = (int16_t)add_env_value(environment, WIRE_TYPE_CONSTRAINT);
            break;
        case SB_EFF_LOOP_EFE: inst->slots[15].object = (int16_t)add_env_value(environment, WIRE_TYPE_NUMBER); break;
        case SB_E_JOY_SENSOR_VE: inst->slots[15].object = (int16_t)add_env_value(environment, WIRE_TYPE_VECTOR); break;
        case SB_E_TOUCH_EFFE:
            // Touch keeps two values, for terminals 2 and 3, in slots 11 and 12; Collision keeps
            // three, for terminals 3 to 5, in slots 13 to 15.
            inst->slots[11].object = (int16_t)add_env_value(environment, inst->term_type[2]);
            inst->slots[12].object = (int16_t)add_env_value(environment, inst->term_type[3]);
            break;
        case SB_EO_COLLISION_EOFVE:
            inst->slots[13].object = (int16_t)add_env_value(environment, inst->term_type[3]);
            inst->slots[14].object = (int16_t)add_env_value(environment, inst->term_type[4]);
            inst->slots[15].object = (int16_t)add_env_value(environment, inst->term_type[5]);
            break;
        case SB_THIS_O: build_object_reference(i, environment, key, type); break;
        default: break;
        }
    }
    for (int i = 0; i < script_instance_count; i++) {
        if (script_instances[i].owner_type != type || script_is_script_block(script_instances[i].block)) continue;
        ScriptEnvKey inner = key;
        // The path holds 4 entries; a key this deep is also turned away by the depth check at the
        // top.
        if (inner.depth >= 4) {
            script_report_nesting();
            continue;
        }
        inner.path[inner.depth++] = (int16_t)i;
        script_build_environments(inner);
    }
}

// Entries of the level itself not listed yet: custom blocks may fill the list only up to them.
static int level_entries_left;

// An entry block counts unless it is a built-in block with a wire into terminal 0; custom blocks
// count whatever is wired to them.
static bool starts_every_tick(int i) {
    return script_is_entry_block(i) && !(script_is_script_block(script_instances[i].block) && script_instances[i].in_count[0]);
}

// Lists the entries of one owner type in instance order, each paired with the environment of the
// key, then recurses into each custom block among them. Nested entries may only use the room the
// level's remaining entries leave. Example: with 10 level entries, the first one lowers the count
// to 9 before its custom block recurses, so nested entries stop at 4087, keeping 9 places for the
// rest of the level.
void script_build_entry_list(int type, const ScriptEnvKey &key) {
    if (key.depth > SCRIPT_MAX_NESTING) {
        script_report_nesting();
        return;
    }
    if (key.depth == 0) {
        level_entries_left = 0;
        for (int i = 0; i < script_instance_count; i++)
            if (script_instances[i].owner_type == type && starts_every_tick(i)) level_entries_left++;
    }
    int environment = script_find_environment(key);
    for (int i = 0; i < script_instance_count; i++) {
        const ScriptInstance *inst = &script_instances[i];
        if (inst->owner_type != type || !starts_every_tick(i)) continue;
        bool builtin = script_is_script_block(inst->block);
        int room = SCRIPT_ENTRY_CAPACITY - (key.depth == 0 ? 0 : level_entries_left);
        if (key.depth == 0) level_entries_left--;
        // A key without an environment (one past the nesting limit) adds nothing and reports
        // nothing; a full list reports once and skips the entry.
        if (environment >= 0 && script_entry_count < room) {
            script_entry_list[script_entry_count].instance = (int16_t)i;
            script_entry_list[script_entry_count].environment = (int16_t)environment;
            script_entry_count++;
        } else if (environment >= 0) {
            report_overflow();
        }
        if (!builtin && inst->custom_index >= 0) {
            ScriptEnvKey inner = key;
            if (inner.depth >= 4) {
                script_report_nesting();
                continue;
            }
            inner.path[inner.depth++] = (int16_t)i;
            script_build_entry_list(inst->block, inner);
        }
    }
}

// An output with exactly one wire points its slot's ref at the destination's input slot, so the
// producer writes its value straight into the consumer. After the fan-out split no output has more
// than one wire. ref shares the slot's storage, so this must come before
// write_defaults_and_settings, which writes input defaults over the slots and then writes
// constants through ref.
void script_link_references() {
    for (int i = 0; i < script_instance_count; i++) {
        ScriptInstance *inst = &script_instances[i];
        int n = script_instance_terminal_count(i);
        for (int k = 0; k < n && k < SCRIPT_TERMINALS; k++) {
            if (inst->out_count[k] == 1) {
                int d = inst->out_instance[k][0], dt = inst->out_terminal[k][0];
                inst->slots[k].ref = d >= 0 && d < script_instance_count && dt < SCRIPT_TERMINALS
                                         ? &script_instances[d].slots[dt]
                                         : &script_scratch_slot;
            } else {
                inst->slots[k].ref = &script_scratch_slot;
            }
        }
    }
}

// Also empties each instance's variable cache (variable_env 0). L2R counts as a variable read
// because insert_pointer_reads places one wherever a pointer output feeds a value input; only add,
// subtract, multiply and divide are number operations.
void script_mark_fast_blocks() {
    for (int i = 0; i < script_instance_count; i++) {
        ScriptInstance *inst = &script_instances[i];
        inst->fast = SCRIPT_FAST_NONE;
        inst->variable_env = 0;
        if (!script_is_script_block(inst->block)) continue;
        switch (inst->block) {
        case SB_NUMBER_F: case SB_VECTOR_V: case SB_QUATERNION_Q: case SB_TRUE_T: case SB_FALSE_T:
            inst->fast = SCRIPT_FAST_CONSTANT;
            break;
        case SB_L2R: inst->fast = SCRIPT_FAST_VARIABLE_READ; break;
        case SB_EFF_LOOP_EFE: inst->fast = SCRIPT_FAST_LOOP; break;
        case SB_FF_ADD_F: case SB_FF_SUB_F: case SB_FF_MUL_F: case SB_FF_DIV_F:
            inst->fast = SCRIPT_FAST_NUMBER_OP;
            break;
        case SB_EF_SET_VAR_E: case SB_EV_SET_VAR_E: case SB_EQ_SET_VAR_E:
        case SB_ET_SET_VAR_E: case SB_EO_SET_VAR_E: case SB_EC_SET_VAR_E:
            inst->fast = SCRIPT_FAST_SET_VARIABLE;
            break;
        default: break;
        }
    }
}

// Frees and zeroes every environment and empties the counts, the one-shot flags and the variables.
// The instance records are left alone; script_add_instance zeroes each one it hands out.
void script_reset_tables() {
    for (int e = 0; e < script_environment_count; e++) {
        ScriptEnvironment *env = &script_environments[e];
        free(env->variables);
        free(env->objects);
        free(env->values);
        free(env->value_types);
        memset(env, 0, sizeof *env);
    }
    script_environment_count = 0;
    script_instance_count = script_custom_count = script_entry_count = 0;
    script_object_copies = 0;
    nesting_reported = overflow_reported = false;
    script_clear_variables();
}

// Each setting with a type above 6 becomes a port, whose wire type is the setting type minus 6.
// Example: type 8 gives wire type 2, and a result at or past WIRE_TYPE_COUNT gives WIRE_TYPE_NONE.
// Sides 1 and 2 of wire_terminal_side mark inputs. A 17th port halts with an error and ends the
// list.
static void register_custom_block(int t) {
    if (script_custom_count >= SCRIPT_CUSTOM_CAPACITY) {
        report_overflow();
        return;
    }
    ScriptCustomBlock *cb = &script_custom_blocks[script_custom_count++];
    memset(cb, 0, sizeof *cb);
    cb->type = t;
    const BlockType *b = &block_types[t];
    for (int s = 0; s < b->setting_count; s++) {
        const BlockSetting *set = &b->settings[s];
        if (set->type <= 6) continue;
        if (cb->port_count >= SCRIPT_TERMINALS) {
            script_error("Too many input/output terminals!");
            break;
        }
        int j = cb->port_count++;
        memcpy(cb->port_pos[j], set->position, sizeof cb->port_pos[j]);
        int wt = set->type - 6;
        cb->port_type[j] = (uint8_t)(wt < WIRE_TYPE_COUNT ? wt : WIRE_TYPE_NONE);
        int side = wire_terminal_side(t, set->position);
        cb->port_input[j] = side == 1 || side == 2;
        cb->port_io_instance[j] = -1;
    }
}

// The level first, so that custom blocks never crowd out its own scripts; then every other type
// that can hold script blocks (one without a grid is never entered, so it needs no entry).
static void register_custom_blocks() {
    int level = level_type();
    if (wire_is_script_owner(level)) register_custom_block(level);
    for (int t = 0; t < block_type_count; t++)
        if (t != level && wire_is_script_owner(t) && block_types[t].grid_size[0] != 0) register_custom_block(t);
}

// The level registers as a custom block too, so this walk over the custom table also instances the
// level's own blocks. Cells go z from high to low, x from low to high, y from high to low; this
// sets the instance order, which the entry list follows. Built-in script blocks and block types
// with a grid are instanced; the first full-table error ends the whole walk.
static void instance_placed_blocks() {
    for (int n = 0; n < script_custom_count; n++) {
        int t = script_custom_blocks[n].type;
        const BlockType *b = &block_types[t];
        int sx = b->grid_size[0], sy = b->grid_size[1], sz = b->grid_size[2];
        if (!b->grid || sx <= 0 || sy <= 0 || sz <= 0) continue;
        for (int z = sz - 1; z >= 0; z--)
            for (int x = 0; x < sx; x++)
                for (int y = sy - 1; y >= 0; y--) {
                    int cell = x + sx * (y + sy * z);
                    int c = block_types[t].grid[cell];
                    if (c <= 0 || c >= block_type_count) continue;
                    if (script_is_script_block(c) || block_types[c].grid_size[0] != 0)
                        if (script_add_instance(-1, c, t, cell) < 0) return;
                }
    }
}

// Adds an SB_THIS_O instance for each object-reference terminal of a registered type: port
// position in slot 15, object in slot 14, region in slot 13. It then adds an SB_IO instance, with
// no cell, for each custom-block port: port position in slot 15, port number in slot 14, linked
// through port_io_instance. script_resolve_terminal finds both kinds first, so wires ending on
// them attach to their terminal 0.
static void instance_references_and_ports() {
    for (int n = 0; n < script_custom_count; n++) {
        int type = script_custom_blocks[n].type;
        for (int r = 0; r < script_terminal_count; r++) {
            const ScriptTerminal *term = &script_terminals[r];
            if (!term->object_ref || term->owner_type != type) continue;
            int i = script_add_instance(-1, SB_THIS_O, term->owner_type, term->cell);
            if (i < 0) return;
            ScriptInstance *inst = &script_instances[i];
            for (int a = 0; a < 3; a++) inst->slots[15].vector[a] = term->port[a];
            inst->slots[14].object = term->object;
            inst->slots[13].object = term->region;
        }
    }
    for (int n = 0; n < script_custom_count; n++) {
        for (int j = 0; j < script_custom_blocks[n].port_count; j++) {
            int i = script_add_instance(-1, SB_IO, script_custom_blocks[n].type, -1);
            if (i < 0) return;
            ScriptCustomBlock *cb = &script_custom_blocks[n];
            ScriptInstance *inst = &script_instances[i];
            inst->term_type[0] = cb->port_type[j];
            for (int a = 0; a < 3; a++) inst->slots[15].vector[a] = cb->port_pos[j][a];
            inst->slots[14].object = (int16_t)j;
            cb->port_io_instance[j] = (int16_t)i;
        }
    }
}

// One end of a wire: where an output's slot leads, and where an input's slot comes from.
static void wire_out(ScriptInstance *s, int term, int slot, int to, int to_term, int to_back) {
    s->out_instance[term][slot] = (int16_t)to;
    s->out_terminal[term][slot] = (uint8_t)to_term;
    s->out_back[term][slot] = (uint8_t)to_back;
}

static void wire_in(ScriptInstance *s, int term, int slot, int from, int from_term, int from_back) {
    s->in_instance[term][slot] = (int16_t)from;
    s->in_terminal[term][slot] = (uint8_t)from_term;
    s->in_back[term][slot] = (uint8_t)from_back;
}

// A terminal of the given type with exactly one wire.
static void only_out(ScriptInstance *s, int term, int to, int to_term, int to_back, int type) {
    s->out_count[term] = 1;
    wire_out(s, term, 0, to, to_term, to_back);
    s->term_type[term] = (uint8_t)type;
}

static void only_in(ScriptInstance *s, int term, int from, int from_term, int from_back, int type) {
    s->in_count[term] = 1;
    wire_in(s, term, 0, from, from_term, from_back);
    s->term_type[term] = (uint8_t)type;
}

// Appends the wire to both ends with crossed back indices. Example: if output ta of a already has
// 2 wires and input tb of b has none, a's entry 2 names (b, tb, 0) and b's entry 0 names (a, ta,
// 2).
static void connect(int a, int ta, int b, int tb) {
    ScriptInstance *ia = &script_instances[a], *ib = &script_instances[b];
    int oa = ia->out_count[ta], ob = ib->in_count[tb];
    wire_out(ia, ta, oa, b, tb, ob);
    wire_in(ib, tb, ob, a, ta, oa);
    ia->out_count[ta]++;
    ib->in_count[tb]++;
}

// Unresolved ends and terminals past 15 are skipped without a message. A full split halts with an
// error but the loop goes on. The cell index is cleared at the end because the later splits
// renumber instances.
static void connect_wires() {
    index_cells();
    for (int w = 0; w < script_wire_count; w++) {
        const ScriptWire *wire = &script_wires[w];
        if (wire->terminal_a < 0 || wire->terminal_b < 0) continue;
        const ScriptTerminal *ea = &script_terminals[wire->terminal_a], *eb = &script_terminals[wire->terminal_b];
        int a, ta, b, tb;
        script_resolve_terminal(ea->owner_type, ea->cell, ea->port, &a, &ta);
        script_resolve_terminal(eb->owner_type, eb->cell, eb->port, &b, &tb);
        if (a < 0 || b < 0 || ta >= SCRIPT_TERMINALS || tb >= SCRIPT_TERMINALS) continue;
        if (script_instances[a].out_count[ta] >= SCRIPT_WIRE_SPLITS ||
            script_instances[b].in_count[tb] >= SCRIPT_WIRE_SPLITS) {
            script_error("Too many wire splits!");
            continue;
        }
        connect(a, ta, b, tb);
    }
    instance_at_cell.clear();
}

// Sorting key of an execution destination: lower z first, then higher x.
static void exec_order_key(int owner, int d, int *z, int *x) {
    *z = *x = 32767;
    const ScriptInstance *dest = &script_instances[d];
    if (dest->cell < 0 || owner < 0 || owner >= block_type_count) return;
    const BlockType *b = &block_types[owner];
    int16_t c[3];
    voxel_index_to_xyz(b->grid_size, dest->cell, c);
    *z = c[2];
    *x = c[0];
}

// Each output with two or more wires gets a junction inserted right after its source, so the
// source keeps index i. The junction's input 0 takes the single wire left on the source, and
// outputs 1 to n each feed one former destination. The destinations are copied after the
// insertion, so their indices are already renumbered. Every destination keeps its input entry at
// the same back index, now naming the junction. At most 8 wires, so outputs 1..8 fit.
static void split_fan_out() {
    for (int i = 0; i < script_instance_count; i++) {
        int n_terms = script_instance_terminal_count(i);
        for (int k = 0; k < n_terms && k < SCRIPT_TERMINALS; k++) {
            int n = script_instances[i].out_count[k];
            if (n < 2) continue;
            int type = script_instances[i].term_type[k];
            int junction = script_add_instance(i + 1, type == WIRE_TYPE_EXECUTE ? SB_MULTI_OUT_E : SB_MULTI_OUT,
                                               level_type(), -1);
            if (junction < 0) break;
            ScriptInstance *src = &script_instances[i], *j = &script_instances[junction];
            int dest[8], dterm[8], dback[8];
            for (int m = 0; m < n; m++)
                dest[m] = src->out_instance[k][m], dterm[m] = src->out_terminal[k][m], dback[m] = src->out_back[k][m];
            // Execution destinations are sorted lower z first, then higher x, so junction outputs
            // 1..n follow that order. Example: keys (z 2, x 0) and (z 1, x 5) swap, putting z 1
            // first.
            if (type == WIRE_TYPE_EXECUTE) {
                int owner = src->owner_type;
                for (int a = 0; a < n; a++)
                    for (int b = a + 1; b < n; b++) {
                        int za, xa, zb, xb;
                        exec_order_key(owner, dest[a], &za, &xa);
                        exec_order_key(owner, dest[b], &zb, &xb);
                        if (zb < za || (zb == za && xb > xa)) {
                            int t0 = dest[a], t1 = dterm[a], t2 = dback[a];
                            dest[a] = dest[b], dterm[a] = dterm[b], dback[a] = dback[b];
                            dest[b] = t0, dterm[b] = t1, dback[b] = t2;
                        }
                    }
            }
            for (int m = 0; m < n; m++) {
                only_out(j, m + 1, dest[m], dterm[m], dback[m], type);
                wire_in(&script_instances[dest[m]], dterm[m], dback[m], junction, m + 1, 0);
            }
            only_out(src, k, junction, 0, 0, type);
            only_in(j, 0, i, k, 0, type);
        }
    }
}

// Each input with two or more wires gets a junction inserted just before the consumer. Its inputs
// 0 to n-1 take the sources, each source's output entry rewritten in place to name the junction.
// Output 8 feeds the consumer, since inputs use at most 0..7. The consumer moves to i + 1, which
// the increment follows, so the next terminal is still read from the consumer. Execution inputs
// are not sorted.
static void split_fan_in() {
    for (int i = 0; i < script_instance_count; i++) {
        for (int k = 0; k < SCRIPT_TERMINALS; k++) {
            if (k >= script_instance_terminal_count(i)) break;
            int n = script_instances[i].in_count[k];
            if (n < 2) continue;
            int type = script_instances[i].term_type[k];
            int junction = script_add_instance(i, type == WIRE_TYPE_EXECUTE ? SB_MULTI_IN_E : SB_MULTI_IN,
                                               level_type(), -1);
            if (junction < 0) return;
            i++;  // the consumer moved up one place
            ScriptInstance *dst = &script_instances[i], *j = &script_instances[junction];
            for (int m = 0; m < n; m++) {
                int s = dst->in_instance[k][m], st = dst->in_terminal[k][m], sb = dst->in_back[k][m];
                wire_out(&script_instances[s], st, sb, junction, m, 0);
                only_in(j, m, s, st, sb, type);
            }
            only_out(j, 8, i, k, 0, type);
            only_in(dst, k, junction, 8, 0, type);
        }
    }
}

// Where a single-wire pointer output feeds a terminal of its value type (the pointer type minus
// 1), an L2R reader is appended between them. Its input 0 takes the pointer and its output 1 gives
// the value to the destination's input entry at the same back index. Appending renumbers nothing.
// count is taken first, so the new readers are not scanned themselves.
static void insert_pointer_reads() {
    int count = script_instance_count;
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < SCRIPT_TERMINALS; k++) {
            ScriptInstance *src = &script_instances[i];
            if (src->out_count[k] != 1) continue;
            int t = src->term_type[k];
            int d = src->out_instance[k][0], dt = src->out_terminal[k][0], db = src->out_back[k][0];
            if (!wiretype_is_pointer(t) || script_instances[d].term_type[dt] != t - 1) continue;
            int h = script_add_instance(-1, SB_L2R, level_type(), -1);
            if (h < 0) return;
            src = &script_instances[i];
            ScriptInstance *reader = &script_instances[h], *dest = &script_instances[d];
            wire_out(src, k, 0, h, 0, 0);
            only_in(reader, 0, i, k, 0, t);
            only_out(reader, 1, d, dt, db, t - 1);
            wire_in(dest, dt, db, h, 1, 0);
        }
    }
}

// The first loop writes type defaults into the slots that the catalogue marks with direction 1,
// over the refs script_link_references stored there. The second loop runs after it, so a constant
// writes through slots[0].ref into its consumer's slot and replaces that default.
static void write_defaults_and_settings() {
    for (int i = 0; i < script_instance_count; i++) {
        ScriptInstance *inst = &script_instances[i];
        int block = inst->block;
        if (!script_is_script_block(block)) continue;
        int n = catalog_terminals.count[block];
        for (int j = 0; j < n && j < SCRIPT_TERMINALS; j++)
            if (catalog_terminals.direction[block][j] == 1) wiretype_default_value(inst->term_type[j], &inst->slots[j]);
    }
    for (int i = 0; i < script_instance_count; i++) {
        ScriptInstance *inst = &script_instances[i];
        const BlockSetting *s;
        switch (inst->block) {
        case SB_NUMBER_F:
            if ((s = setting_of(inst, 0))) memcpy(&inst->slots[0].ref->number, &s->value.f32, 4);
            break;
        case SB_VECTOR_V:
            if ((s = setting_of(inst, 0))) memcpy(inst->slots[0].ref->vector, s->value.vec3, 12);
            break;
        case SB_QUATERNION_Q:
            if ((s = setting_of(inst, 0))) {
                float q[4];
                // The setting holds degrees about x, y and z; the slot gets the quaternion qy * qx
                // * qz.
                script_euler_to_quaternion(s->value.vec3[0], s->value.vec3[1], s->value.vec3[2], q);
                memcpy(inst->slots[0].ref->rotation, q, 16);
            }
            break;
        case SB_TRUE_T: inst->slots[0].ref->truth = 1; break;
        case SB_FALSE_T: inst->slots[0].ref->truth = 0; break;
        case SB_EF_INSPECT_E: case SB_EV_INSPECT_E: case SB_EQ_INSPECT_E:
        case SB_ET_INSPECT_E: case SB_EO_INSPECT_E:
            // Slot 15 holds the label found for the block's owner and cell, which script_teardown
            // hides unless it is -1.
            inst->slots[15].object = (int16_t)scriptlabel_find(inst->owner_type, inst->cell);
            inst->slots[14].object = -1;
            break;
        case SB_E_WIN_E:
        case SB_E_LOSE_E: inst->slots[15].object = (int16_t)setting_signed_byte(inst, 0); break;
        case SB_EFF_SET_SCORE_E:
        case SB_EVQF_SET_CAM_E: inst->slots[15].truth = (uint8_t)setting_signed_byte(inst, 0); break;
        case SB_EFF_SFX_PLAY_FE:
            inst->slots[14].truth = (uint8_t)setting_signed_byte(inst, 0);
            // The sound setting is read as a 16-bit value, 0 when the block has none.
            inst->slots[13].object = (s = setting_of(inst, 1)) ? (int16_t)s->value.u16 : 0;
            break;
        case SB_EFF_LOOP_EFE:
            inst->slots[14].variable = 0;
            inst->slots[14].element = 0;
            break;
        case SB_E_TOUCH_EFFE:
            inst->slots[15].number = (float)setting_signed_byte(inst, 0);
            inst->slots[14].number = (float)setting_signed_byte(inst, 1);
            inst->slots[13].truth = 0;
            break;
        case SB_EFpO_MENU_ITEM_E:
            // slot 15 of a menu item takes all 16 bytes of the name, always terminated.
            setting_text(inst, 0, inst->slots[15].text);
            inst->slots[14].object = (int16_t)setting_signed_byte(inst, 1);
            inst->slots[13].object = (int16_t)setting_signed_byte(inst, 2);
            break;
        case SB_E_SWIPE_EVE: swipe_pending = 0; break;
        case SB_O_GET_SIZE_VV: camera_update_level_bounds(); break;
        case SB_E_BUT_SENSOR_EE:
            inst->slots[15].object = (int16_t)setting_signed_byte(inst, 0);
            controls_reset(play_flags[2]);
            break;
        case SB_E_JOY_SENSOR_VE:
            inst->slots[14].object = (int16_t)setting_signed_byte(inst, 0);
            controls_reset(play_flags[2]);
            break;
        default: break;
        }
    }
}

// The order is needed. Custom blocks are registered before the placed-block walk reads their
// table, and reference and port instances exist before wires are resolved against them. Fan-out,
// fan-in and pointer reads insert instances, so they finish before refs are linked and before
// environments and the entry list store instance indices. Fast marking follows the pointer reads
// so the new readers are marked. Environments create the variables that the entry list and the
// saved-variable load need. An out-of-range level id stops after the reset, leaving empty tables.
void script_compile() {
    script_reset_tables();
    script_reset_stack();
    if (edit_level_id < 0 || edit_level_id >= block_type_count) return;
    register_custom_blocks();
    instance_placed_blocks();
    instance_references_and_ports();
    connect_wires();
    split_fan_out();
    split_fan_in();
    insert_pointer_reads();
    script_link_references();
    script_mark_fast_blocks();
    script_clear_variables();
    script_build_environments(script_env_key_level());
    script_build_entry_list(level_type(), script_env_key_level());
    // Only the low 32 bits of frame_time survive the cast into the seed.
    script_random_state = (uint32_t)frame_time;
    write_defaults_and_settings();
    script_load_saved_variables();
    script_reset_stack();
    inspect_collect();
    script_start_watchdog();
}

// Hides the labels of the inspect blocks, restores the camera's field of view for Set Camera
// blocks and stops looping sounds. Saved variables are written before the variables are cleared.
// The environment lists are freed and set to null but the environments stay counted, so the next
// script_reset_tables frees only null pointers, which free ignores.
void script_teardown() {
    for (int i = 0; i < script_instance_count; i++) {
        const ScriptInstance *inst = &script_instances[i];
        switch (inst->block) {
        case SB_EF_INSPECT_E: case SB_EV_INSPECT_E: case SB_EQ_INSPECT_E:
        case SB_ET_INSPECT_E: case SB_EO_INSPECT_E:
            if (inst->slots[15].object != -1) scriptlabel_hide(inst->slots[15].object);
            break;
        case SB_EVQF_SET_CAM_E: camera_update_fov(); break;
        default: break;
        }
    }
    audio_stop_loops();
    script_save_saved_variables();
    script_clear_variables();
    for (int e = 0; e < script_environment_count; e++) {
        ScriptEnvironment *env = &script_environments[e];
        free(env->variables);
        free(env->objects);
        free(env->values);
        free(env->value_types);
        env->variables = env->objects = nullptr;
        env->values = nullptr;
        env->value_types = nullptr;
        env->variable_capacity = env->variable_count = env->object_capacity = env->object_count = 0;
        env->value_capacity = env->value_count = 0;
    }
}
