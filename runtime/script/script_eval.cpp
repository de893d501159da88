// The data evaluator: computes the values along data wires on demand, writing each output
// straight into the input slot it feeds, across custom-block boundaries through the IO blocks.
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "engine/render/camera.h"
#include "engine/render/lines.h"
#include "engine/render/shading.h"
#include "engine/shell/ios.h"
#include "menus/session.h"
#include "runtime/physics/physics.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/object.h"
#include "world/voxel.h"

// Degree-to-radian factor, applied before every sinf/cosf here; RAD at the next line is its
// inverse and turns radian results back into degrees.
static const float DEG = 0.0174532924f;
static const float RAD = 57.2957764f;

// A linear congruential step: the state is multiplied and offset, and bits 16 to 30 of the new
// state become a 15-bit integer from 0 to 32767. Scaling by 1/32768 puts the result in [0, 1) and
// never at 1. For example, if those bits hold 16384, the result is 0.5.
float script_random_next() {
    script_random_state = script_random_state * 1103515245ull + 12345ull;
    return (float)((script_random_state >> 16) & 0x7FFF) * (1.0f / 32768.0f);
}

// Evaluates input k one level deeper. Callers read a false result as "no value arrived" and fall
// back to a default, as RANDOM, LOG and LOOK_ROT do.
static inline bool ev(const ScriptInstance *inst, int k, int env, int depth) {
    return script_eval_input(inst, k, env, depth + 1);
}

// Evaluates inputs 0 to n-1 in order and ignores their results, so an unwired or failed input
// keeps whatever its slot already holds.
static inline void ev_inputs(const ScriptInstance *inst, int n, int env, int depth) {
    for (int k = 0; k < n; k++) script_eval_input(inst, k, env, depth + 1);
}

// Output terminal k writes through the stored ref into the slot it feeds, so a put_* call changes
// the consumer's input directly.
static inline ScriptValue *out(ScriptInstance *inst, int k) { return inst->slots[k].ref; }
static inline void put_number(ScriptInstance *inst, int k, float v) { out(inst, k)->number = v; }
// Truth values are stored as 1 or 0, so the comparisons elsewhere use != 0 and == 0.
static inline void put_truth(ScriptInstance *inst, int k, bool v) { out(inst, k)->truth = v ? 1 : 0; }
static inline void put_vector(ScriptInstance *inst, int k, float x, float y, float z) {
    float *o = out(inst, k)->vector;
    o[0] = x, o[1] = y, o[2] = z;
}
static inline void put_rotation(ScriptInstance *inst, int k, float x, float y, float z, float w) {
    float *o = out(inst, k)->rotation;
    o[0] = x, o[1] = y, o[2] = z, o[3] = w;
}

// Builds the x, y, z, w quaternion from three angles in degrees, working from half-angles. For
// example, ax = 90 with ay = az = 0 gives h1 = 45 degrees and c1 = s1 ≈ 0.7071, so q = (0.7071, 0,
// 0, 0.7071). SB_Q_EULER_FFF reverses this mapping.
void script_euler_to_quaternion(float ax, float ay, float az, float q[4]) {
    float h1 = ax * DEG * 0.5f, h2 = ay * DEG * 0.5f, h3 = az * DEG * 0.5f;
    float c1 = cosf(h1), s1 = sinf(h1), c2 = cosf(h2), s2 = sinf(h2), c3 = cosf(h3), s3 = sinf(h3);
    q[0] = s1 * c2 * c3 + c1 * s2 * s3;
    q[1] = c1 * s2 * c3 - s1 * c2 * s3;
    q[2] = c1 * c2 * s3 - s1 * s2 * c3;
    q[3] = c1 * c2 * c3 + s1 * s2 * s3;
}

// The result goes through locals before it is stored, so o may be the same array as a or b.
static void cross(const float a[3], const float b[3], float o[3]) {
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    o[0] = x, o[1] = y, o[2] = z;
}

static float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero-length vector is left as it is rather than divided by zero.
static void normalise(float v[3]) {
    float l = sqrtf(dot3(v, v));
    if (l > 0) v[0] /= l, v[1] /= l, v[2] /= l;
}

// Fills q with the rotation whose z axis points along dir. x = up × z and y = z × x complete the
// basis, and the three vectors are the matrix columns that are turned into a quaternion. For
// example, dir (0,0,1) with up (0,1,0) gives x = (1,0,0) and y = (0,1,0), trace 3 and s = 4, so q
// = (0,0,0,1).
static void look_rotation(const float dir[3], const float up[3], float q[4]) {
    float z[3] = {dir[0], dir[1], dir[2]}, x[3], y[3];
    normalise(z);
    cross(up, z, x);
    normalise(x);
    cross(z, x, y);
    normalise(y);
    float trace = x[0] + y[1] + z[2];
    // When the trace is too small, the branch is chosen by the largest diagonal element, which
    // keeps s, and with it every division, away from zero.
    if (trace > 0.001f) {
        float s = 2 * sqrtf(1 + trace);
        q[3] = s / 4, q[0] = (y[2] - z[1]) / s, q[1] = (z[0] - x[2]) / s, q[2] = (x[1] - y[0]) / s;
    } else if (x[0] > y[1] && x[0] > z[2]) {
        float s = 2 * sqrtf(1 + x[0] - y[1] - z[2]);
        q[3] = (y[2] - z[1]) / s, q[0] = s / 4, q[1] = (y[0] + x[1]) / s, q[2] = (z[0] + x[2]) / s;
    } else if (y[1] > z[2]) {
        float s = 2 * sqrtf(1 + y[1] - x[0] - z[2]);
        q[3] = (z[0] - x[2]) / s, q[0] = (y[0] + x[1]) / s, q[1] = s / 4, q[2] = (z[1] + y[2]) / s;
    } else {
        float s = 2 * sqrtf(1 + z[2] - x[0] - y[1]);
        q[3] = (x[1] - y[0]) / s, q[0] = (z[0] + x[2]) / s, q[1] = (z[1] + y[2]) / s, q[2] = s / 4;
    }
}

// Checks only that n indexes object_table; a negative index, meaning no object, fails the check.
static bool valid_object(int n) { return n >= 0 && n < object_table.count; }

// Centre of the block that holds the evaluated instance (the outermost custom block when inside
// one), moved with its object when it stands inside a custom block.
static void own_place(int instance, int env, float pos[3], float rot[4]) {
    // Every early return below leaves the origin and the identity rotation (0,0,0,1) written here.
    pos[0] = pos[1] = pos[2] = 0;
    rot[0] = rot[1] = rot[2] = 0, rot[3] = 1;
    const ScriptEnvKey *key = env >= 0 && env < script_environment_count ? &script_environments[env].key : nullptr;
    int depth = key && key->depth > 0 ? key->depth : 0;
    // With a nesting depth, path[0] is the custom block at the top level, so its cell stands in
    // for the evaluated instance.
    int b = depth ? key->path[0] : instance;
    if (b < 0 || b >= script_instance_count || edit_level_id < 0 || edit_level_id >= block_type_count) return;
    const BlockType *level = &block_types[edit_level_id];
    int cell = script_instances[b].cell;
    int cells = level->grid_size[0] * level->grid_size[1] * level->grid_size[2];
    if (!level->grid || cell < 0 || cell >= cells) return;
    int16_t c[3];
    voxel_index_to_xyz(level->grid_size, cell, c);
    int t = level->grid[cell];
    // A cell value of zero or less, or one out of range, is treated as holding no block.
    if (t <= 0 || t >= block_type_count) return;
    const BlockType *bt = &block_types[t];
    // A block that belongs to a group uses the group's voxel bounds, so its centre is that of the
    // whole group.
    bool grouped = bt->group_id >= 0 && bt->group_id < block_type_count;
    const int16_t *mn = grouped ? block_types[bt->group_id].group_min : bt->voxel_min;
    const int16_t *mx = grouped ? block_types[bt->group_id].group_max : bt->voxel_max;
    // Voxel bounds are in eighths of a cell. For bounds 0 to 7, (0 + 8/2) / 8 = 0.5, the middle of
    // the cell, which is then moved by the cell's coordinates less its cell_offset.
    for (int a = 0; a < 3; a++)
        pos[a] = c[a] - bt->cell_offset[a] + (mn[a] + (mx[a] - mn[a] + 1) / 2.0f) / 8.0f;
    // Only inside a custom block is the object's movement since its start position added and its
    // current rotation taken.
    if (depth) {
        int o = object_of_cell(edit_level_id, cell, 0);
        if (valid_object(o)) {
            const ObjectInstance *obj = &object_table.objects[o];
            for (int a = 0; a < 3; a++) pos[a] += obj->position[a] - obj->start_position[a];
            memcpy(rot, obj->rotation, sizeof obj->rotation);
        }
    }
}

// Copies environment values kept by a stateful block to its outputs.
static bool copy_env_value(ScriptInstance *inst, int env, int slot, int terminal) {
    if (env < 0 || env >= script_environment_count) return true;
    const ScriptEnvironment *e = &script_environments[env];
    int index = inst->slots[slot].object;
    // The block's slot holds the index into the environment's values. An out-of-range environment
    // or index leaves the output untouched, yet the function still returns true.
    if (index >= 0 && index < e->value_count) *out(inst, terminal) = e->values[index];
    return true;
}

// Only value types and pointer types get a default; any other wire type leaves the slot as it was.
static void write_default(int type, ScriptValue *slot) {
    if (type == WIRE_TYPE_NUMBER || type == WIRE_TYPE_VECTOR || type == WIRE_TYPE_ROTATION ||
        type == WIRE_TYPE_TRUTH || type == WIRE_TYPE_OBJECT || type == WIRE_TYPE_CONSTRAINT ||
        wiretype_is_pointer(type))
        wiretype_default_value(type, slot);
}

// Carries a value through port k of custom-block instance b by way of the IO block that stands for
// that port inside the block's definition.
static bool eval_custom(int b, int k, int env, int depth) {
    ScriptInstance *inst = &script_instances[b];
    if (inst->custom_index < 0 || inst->custom_index >= script_custom_count || k < 0 || k >= SCRIPT_TERMINALS)
        return false;
    const ScriptCustomBlock *cb = &script_custom_blocks[inst->custom_index];
    if (k >= cb->port_count) return false;
    int n = cb->port_io_instance[k];
    if (n < 0 || n >= script_instance_count) return false;
    ScriptInstance *io = &script_instances[n];
    // The port is wired on the outside as an input: the outside source is evaluated in the current
    // environment, and the value that lands in slot k is copied to wherever the IO block's output
    // feeds inside.
    if (inst->in_count[k]) {
        if (script_eval(inst->in_instance[k][0], inst->in_terminal[k][0], env, depth + 1)) {
            *out(io, 0) = inst->slots[k];
            return true;
        }
    } else if (inst->out_count[k]) {
        int child = script_child_environment(env, b);
        if (child < 0) return false;
        script_eval(n, 0, child, depth + 1);
        *out(inst, k) = io->slots[0];
        return true;
    }
    // An input port that is unwired, or whose source failed, gives the inside its type's default
    // and reports false; an unwired output port reports true.
    if (cb->port_input[k]) {
        write_default(cb->port_type[k], out(io, 0));
        return false;
    }
    return true;
}

// Evaluates an IO block inside a definition. Pairs with eval_custom, which it calls back into when
// it must reach the outside.
static bool eval_io(int n, int env, int depth) {
    ScriptInstance *io = &script_instances[n];
    // An IO block with a wired input is an output port seen from inside; its inner source is
    // evaluated in the same environment.
    if (io->in_count[0]) return script_eval(io->in_instance[0][0], io->in_terminal[0][0], env, depth + 1);
    // With neither side wired there is nothing to fetch.
    if (!io->out_count[0]) return true;
    if (env < 0 || env >= script_environment_count) return false;
    const ScriptEnvKey &key = script_environments[env].key;
    // A top-level environment has no enclosing custom block to read from.
    if (key.depth <= 0) return false;
    int parent = script_parent_environment(env);
    if (parent < 0) return false;
    // path[depth-1] is the custom-block instance one level up, and slot 14 holds this IO block's
    // port number. Evaluating that pair in the parent environment goes through eval_custom, which
    // copies the outside value into this block's output.
    return script_eval(key.path[key.depth - 1], io->slots[14].object, parent, depth + 1);
}

// The pointer that a variable block gives: the environment's variable at the block's map index.
static inline int variable_pointer(ScriptInstance *var, int env) {
    int16_t variable = -1;
    if (env >= 0 && env < script_environment_count) {
        const ScriptEnvironment *e = &script_environments[env];
        // Slot 15 holds the block's index into the environment's variable map; if the index is out
        // of range, the pointer gets variable -1.
        int j = var->slots[15].variable;
        if (j >= 0 && j < e->variable_count) variable = e->variables[j];
    }
    ScriptValue *o = out(var, 0);
    o->variable = variable;
    o->element = 0;
    return variable;
}

static inline bool is_variable_block(int block) {
    return block == SB_VAR_Fp || block == SB_VAR_Vp || block == SB_VAR_Qp || block == SB_VAR_Tp ||
           block == SB_VAR_Op || block == SB_VAR_Cp;
}

// Reads one element through the pointer on input 0 into output 1, whose wire type must match the
// variable's type.
static bool eval_l2r(ScriptInstance *inst, int env, int depth) {
    // The commonest read, of a variable block wired straight in, needs no request of its own.
    int source = inst->in_count[0] ? inst->in_instance[0][0] : -1;
    int variable, element = 0;
    // The shortcuts are skipped at the depth limit or once halted, so the generic path through ev
    // and script_eval can report the error or stop.
    bool direct = depth + 1 <= SCRIPT_EVAL_DEPTH_LIMIT && !script_halted.load(std::memory_order_relaxed);
    // variable_env stores env + 1 for the environment the cached variable_id was found in, so a
    // later read in the same environment skips the source block.
    if (direct && inst->variable_env == env + 1) {
        variable = inst->variable_id;
    } else if (direct && source >= 0 && source < script_instance_count &&
               is_variable_block(script_instances[source].block)) {
        // Resolves the pointer straight from the variable block and caches it. The element is 0,
        // as variable_pointer always gives.
        variable = variable_pointer(&script_instances[source], env);
        inst->variable_env = (int16_t)(env + 1);
        inst->variable_id = (int16_t)variable;
    } else {
        // Any other source, such as a LIST_ELEMENT block, is evaluated normally and supplies both
        // the variable and the element offset.
        ev(inst, 0, env, depth);
        variable = inst->slots[0].variable;
        element = inst->slots[0].element;
    }
    int type = inst->term_type[1];
    ScriptValue *o = out(inst, 1);
    // A missing variable or a negative element gives the default value of the output's type rather
    // than reading memory.
    if (variable < 0 || variable >= script_variable_count || element < 0) {
        write_default(type, o);
        return true;
    }
    const ScriptVariable *v = &script_variables[variable];
    int size = script_element_size(v->type);
    // The element must lie within both the length and the capacity, and the types must match. For
    // example, element 3 of a variable with length 3 gives the default.
    if (element >= v->length || element >= v->capacity || v->type != type || !size) {
        write_default(type, o);
        return true;
    }
    // Elements are stored back to back, so element e starts at e * size bytes into the list.
    script_copy_element(o->bytes, (const uint8_t *)v->list + (size_t)element * size, size);
    return true;
}

static inline bool halted() { return script_halted.load(std::memory_order_relaxed) != 0; }

// eval_l2r of a Number variable already found in this environment, in the usual case of a
// single value; false for anything else, which eval_l2r then takes.
static inline bool read_known_number(ScriptInstance *inst, int env) {
    // Needs a cached lookup for this same environment and a Number output; anything else returns
    // false so that eval_l2r does the full work.
    if (inst->variable_env != env + 1 || inst->term_type[1] != WIRE_TYPE_NUMBER) return false;
    int variable = inst->variable_id;
    if (variable < 0 || variable >= script_variable_count) return false;
    const ScriptVariable *v = &script_variables[variable];
    if (v->type != WIRE_TYPE_NUMBER || v->length < 1 || v->capacity < 1) return false;
    // Reads element 0 as a float, which the length and capacity checks above make present.
    out(inst, 1)->number = *(const float *)v->list;
    return true;
}

// A source of the first three fast kinds taken in place; anything else through script_eval.
static inline bool eval_leaf(int source, int terminal, int env, int depth) {
    // The unsigned cast also rejects negative source indices.
    if ((unsigned)source < (unsigned)script_instance_count && depth <= SCRIPT_EVAL_DEPTH_LIMIT) {
        ScriptInstance *s = &script_instances[source];
        switch (s->fast) {
        // A constant's value already sits in the slot it feeds, so only the halt state matters.
        case SCRIPT_FAST_CONSTANT: return !halted();
        case SCRIPT_FAST_VARIABLE_READ:
            if (halted()) return false;
            // The cached Number read is tried only while one more level stays within the limit,
            // the same bound eval_l2r uses for its shortcuts.
            return (depth + 1 <= SCRIPT_EVAL_DEPTH_LIMIT && read_known_number(s, env)) || eval_l2r(s, env, depth);
        // Loop blocks copy their stored value from slot 15 to terminal 4, exactly as
        // SB_EFF_LOOP_EFE does in script_eval.
        case SCRIPT_FAST_LOOP: return !halted() && copy_env_value(s, env, 15, 4);
        default: break;
        }
    }
    // script_eval itself handles the depth error and the bounds check for anything not taken
    // above.
    return script_eval(source, terminal, env, depth);
}

// Entry point for evaluating the source at the far end of a wire. It runs a two-input Number
// operation in place, with its inputs through eval_leaf, and passes everything else to eval_leaf.
bool script_eval_source(int source, int terminal, int env, int depth) {
    if ((unsigned)source < (unsigned)script_instance_count && depth <= SCRIPT_EVAL_DEPTH_LIMIT &&
        script_instances[source].fast == SCRIPT_FAST_NUMBER_OP) {
        if (halted()) return false;
        ScriptInstance *s = &script_instances[source];
        // Only wired inputs are evaluated; an unwired one keeps its stored number. Their success
        // is not checked.
        for (int k = 0; k < 2; k++)
            if (s->in_count[k]) eval_leaf(s->in_instance[k][0], s->in_terminal[k][0], env, depth + 1);
        float a = s->slots[0].number, b = s->slots[1].number, r;
        switch (s->block) {
        case SB_FF_ADD_F: r = a + b; break;
        case SB_FF_SUB_F: r = a - b; break;
        case SB_FF_MUL_F: r = a * b; break;
        // Every other Number operation is taken as division.
        default: r = a / b; break;
        }
        put_number(s, 2, r);
        return true;
    }
    return eval_leaf(source, terminal, env, depth);
}

bool script_eval(int instance, int terminal, int env, int depth) {
    // The halt check comes before the depth check, so a halted script stops quietly without
    // raising the loop error.
    if (script_halted.load(std::memory_order_relaxed)) return false;
    // Depth grows by one per wire followed, so a data cycle ends here with an error instead of
    // overflowing the stack.
    if (depth > SCRIPT_EVAL_DEPTH_LIMIT) {
        script_error("Infinite data loop?", 6, false);
        return false;
    }
    if (instance < 0 || instance >= script_instance_count) return false;
    ScriptInstance *inst = &script_instances[instance];
    const ScriptValue *s = inst->slots;
    int block = inst->block;
    // Any block that is not a script block is a custom block, and the terminal is then treated as
    // a port number.
    if (!script_is_script_block(block)) return eval_custom(instance, terminal, env, depth);
    switch (block) {
    case SB_F_NEG_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, -s[0].number); return true;
    case SB_FF_ADD_F: ev_inputs(inst, 2, env, depth); put_number(inst, 2, s[0].number + s[1].number); return true;
    case SB_FF_SUB_F: ev_inputs(inst, 2, env, depth); put_number(inst, 2, s[0].number - s[1].number); return true;
    case SB_FF_MUL_F: ev_inputs(inst, 2, env, depth); put_number(inst, 2, s[0].number * s[1].number); return true;
    case SB_FF_DIV_F: ev_inputs(inst, 2, env, depth); put_number(inst, 2, s[0].number / s[1].number); return true;
    case SB_VV_ADD_V:
    case SB_VV_SUB_V: {
        ev_inputs(inst, 2, env, depth);
        const float *a = s[0].vector, *b = s[1].vector;
        if (block == SB_VV_ADD_V) put_vector(inst, 2, a[0] + b[0], a[1] + b[1], a[2] + b[2]);
        else put_vector(inst, 2, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        return true;
    }
    case SB_VF_MUL_V: {
        ev_inputs(inst, 2, env, depth);
        float f = s[1].number;
        put_vector(inst, 2, s[0].vector[0] * f, s[0].vector[1] * f, s[0].vector[2] * f);
        return true;
    }
    case SB_VQ_MUL_V: {
        ev_inputs(inst, 2, env, depth);
        const float *v = s[0].vector, *q = s[1].rotation;
        float t[3], u[3];
        cross(q, v, t);
        t[0] *= 2, t[1] *= 2, t[2] *= 2;
        cross(q, t, u);
        put_vector(inst, 2, v[0] + q[3] * t[0] + u[0], v[1] + q[3] * t[1] + u[1], v[2] + q[3] * t[2] + u[2]);
        return true;
    }
    case SB_QQ_MUL_Q: {
        ev_inputs(inst, 2, env, depth);
        const float *a = s[0].rotation, *b = s[1].rotation;
        put_rotation(inst, 2, a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0],
                     a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                     a[0] * b[1] - a[1] * b[0] + a[2] * b[3] + a[3] * b[2],
                     a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]);
        return true;
    }
    // The remainder is moved into the divisor's range when fmodf returns a negative value. For
    // example, -1 mod 3 gives fmodf = -1, and adding 3 makes 2.
    case SB_FF_MOD_F: {
        ev_inputs(inst, 2, env, depth);
        float r = fmodf(s[0].number, s[1].number);
        put_number(inst, 2, r < 0 ? r + s[1].number : r);
        return true;
    }
    case SB_FF_MIN_F:
    case SB_FF_MAX_F: {
        ev_inputs(inst, 2, env, depth);
        put_number(inst, 2, block == SB_FF_MIN_F ? fminf(s[0].number, s[1].number) : fmaxf(s[0].number, s[1].number));
        return true;
    }
    case SB_F_ROUND_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, roundf(s[0].number)); return true;
    case SB_F_FLOOR_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, floorf(s[0].number)); return true;
    case SB_F_CEIL_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, ceilf(s[0].number)); return true;
    case SB_F_ABS_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, fabsf(s[0].number)); return true;
    case SB_F_SIN_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, sinf(s[0].number * DEG)); return true;
    case SB_F_COS_F: ev_inputs(inst, 1, env, depth); put_number(inst, 1, cosf(s[0].number * DEG)); return true;
    case SB_FF_POW_F: ev_inputs(inst, 2, env, depth); put_number(inst, 2, powf(s[0].number, s[1].number)); return true;
    // With input 1 evaluated, the result is the logarithm to that base, ln a / ln b; otherwise it
    // is the natural logarithm. For example, 8 with base 2 gives 3.
    case SB_FF_LOG_F: {
        ev(inst, 0, env, depth);
        float l = logf(s[0].number);
        if (ev(inst, 1, env, depth)) l /= logf(s[1].number);
        put_number(inst, 2, l);
        return true;
    }
    case SB_FF_RANDOM_F: {
        // Unevaluated bounds default to 0 and 1. For example, min 2, max 4 and a draw of 0.5 give
        // 3.
        float mn = ev(inst, 0, env, depth) ? s[0].number : 0;
        float mx = ev(inst, 1, env, depth) ? s[1].number : 1;
        put_number(inst, 2, mn + (mx - mn) * script_random_next());
        return true;
    }
    case SB_FF_LT_T: ev_inputs(inst, 2, env, depth); put_truth(inst, 2, s[0].number < s[1].number); return true;
    case SB_FF_GT_T: ev_inputs(inst, 2, env, depth); put_truth(inst, 2, s[0].number > s[1].number); return true;
    // Numbers within 0.001 of each other count as equal.
    case SB_FF_EQL_T: ev_inputs(inst, 2, env, depth); put_truth(inst, 2, fabsf(s[0].number - s[1].number) < 0.001f); return true;
    case SB_VV_EQL_T: {
        ev_inputs(inst, 2, env, depth);
        float d[3] = {s[0].vector[0] - s[1].vector[0], s[0].vector[1] - s[1].vector[1], s[0].vector[2] - s[1].vector[2]};
        // Compares the squared distance, so vectors count as equal when they lie within about
        // 0.001 of each other.
        put_truth(inst, 2, dot3(d, d) < 1.00000011e-06f);
        return true;
    }
    case SB_OO_EQL_T: ev_inputs(inst, 2, env, depth); put_truth(inst, 2, s[0].object == s[1].object); return true;
    case SB_TT_EQL_T: ev_inputs(inst, 2, env, depth); put_truth(inst, 2, s[0].truth == s[1].truth); return true;
    case SB_T_NOT_T: ev_inputs(inst, 1, env, depth); put_truth(inst, 1, s[0].truth == 0); return true;
    // AND and OR skip input 1 when input 0 already decides the result, so the second source is not
    // evaluated at all.
    case SB_TT_AND_T: {
        ev(inst, 0, env, depth);
        bool r = s[0].truth != 0;
        if (r) {
            ev(inst, 1, env, depth);
            r = s[1].truth != 0;
        }
        put_truth(inst, 2, r);
        return true;
    }
    case SB_TT_OR_T: {
        ev(inst, 0, env, depth);
        bool r = s[0].truth != 0;
        if (!r) {
            ev(inst, 1, env, depth);
            r = s[1].truth != 0;
        }
        put_truth(inst, 2, r);
        return true;
    }
    case SB_FFF_JOIN_V: ev_inputs(inst, 3, env, depth); put_vector(inst, 3, s[0].number, s[1].number, s[2].number); return true;
    case SB_V_SPLIT_FFF: {
        ev_inputs(inst, 1, env, depth);
        float v[3] = {s[0].vector[0], s[0].vector[1], s[0].vector[2]};
        put_number(inst, 1, v[0]);
        put_number(inst, 2, v[1]);
        put_number(inst, 3, v[2]);
        return true;
    }
    case SB_VV_DIST_F: {
        ev_inputs(inst, 2, env, depth);
        float d[3] = {s[0].vector[0] - s[1].vector[0], s[0].vector[1] - s[1].vector[1], s[0].vector[2] - s[1].vector[2]};
        put_number(inst, 2, sqrtf(dot3(d, d)));
        return true;
    }
    case SB_VV_DOT_F: ev_inputs(inst, 2, env, depth); put_number(inst, 2, dot3(s[0].vector, s[1].vector)); return true;
    case SB_VV_CROSS_V: {
        ev_inputs(inst, 2, env, depth);
        float c[3];
        cross(s[0].vector, s[1].vector, c);
        put_vector(inst, 2, c[0], c[1], c[2]);
        return true;
    }
    case SB_V_NORMALIZE_V: {
        ev_inputs(inst, 1, env, depth);
        const float *v = s[0].vector;
        float d = dot3(v, v);
        if (d > 0) {
            float l = sqrtf(d);
            put_vector(inst, 1, v[0] / l, v[1] / l, v[2] / l);
        } else {
            put_vector(inst, 1, 0, 0, 0);
        }
        return true;
    }
    // Intersects the line through from and to with the plane through point with the given normal;
    // t is measured along from→to and is not limited to the segment. For example, from (0,0,0), to
    // (0,2,0), point (0,1,0) and normal (0,1,0) give t = -(-1)/2 = 0.5 and the result (0,1,0).
    case SB_VVVV_LINE_VS_PLANE_V: {
        ev_inputs(inst, 4, env, depth);
        const float *from = s[0].vector, *to = s[1].vector, *point = s[2].vector, *normal = s[3].vector;
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        float w[3] = {from[0] - point[0], from[1] - point[1], from[2] - point[2]};
        float t = -dot3(w, normal) / dot3(d, normal);
        put_vector(inst, 4, from[0] + t * d[0], from[1] + t * d[1], from[2] + t * d[2]);
        return true;
    }
    case SB_FFF_EULER_Q: {
        ev_inputs(inst, 3, env, depth);
        float q[4];
        script_euler_to_quaternion(s[0].number, s[1].number, s[2].number, q);
        put_rotation(inst, 3, q[0], q[1], q[2], q[3]);
        return true;
    }
    // Turns a rotation back into degrees. The asin argument is clamped to [-1, 1] so rounding
    // cannot produce NaN.
    case SB_Q_EULER_FFF: {
        ev_inputs(inst, 1, env, depth);
        float x = s[0].rotation[0], y = s[0].rotation[1], z = s[0].rotation[2], w = s[0].rotation[3];
        float k = 2 * (y * z - x * w);
        float ax = -asinf(fminf(fmaxf(k, -1.0f), 1.0f)) * RAD, ay, az;
        // Near ±1 the x angle is about ±90 and the other two angles describe the same axis, so y
        // is set to 0 and all of that turn goes into z.
        if (fabsf(k) < 0.999989986f) {
            ay = atan2f(2 * (x * z + y * w), 1 - 2 * x * x - 2 * y * y) * RAD;
            az = atan2f(2 * (x * y + z * w), 1 - 2 * x * x - 2 * z * z) * RAD;
        } else {
            ay = 0;
            az = atan2f(2 * (z * w - x * y), 1 - 2 * y * y - 2 * z * z) * RAD;
        }
        put_number(inst, 1, ax);
        put_number(inst, 2, ay);
        put_number(inst, 3, az);
        return true;
    }
    // The quaternion is divided by its length, so it is a unit quaternion whatever the length of
    // the axis.
    case SB_VF_AXIS_ANG_Q: {
        ev_inputs(inst, 2, env, depth);
        float h = s[1].number * DEG * 0.5f, sh = sinf(h);
        float q[4] = {s[0].vector[0] * sh, s[0].vector[1] * sh, s[0].vector[2] * sh, cosf(h)};
        float l = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        put_rotation(inst, 2, q[0] / l, q[1] / l, q[2] / l, q[3] / l);
        return true;
    }
    case SB_Q_INV_Q: {
        ev_inputs(inst, 1, env, depth);
        const float *q = s[0].rotation;
        // Dividing the conjugate by the squared norm gives the inverse even for a quaternion that
        // is not unit length.
        float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        put_rotation(inst, 1, -q[0] / n, -q[1] / n, -q[2] / n, q[3] / n);
        return true;
    }
    case SB_QQF_LERP_Q: {
        ev_inputs(inst, 3, env, depth);
        const float *a = s[0].rotation;
        float b[4] = {s[1].rotation[0], s[1].rotation[1], s[1].rotation[2], s[1].rotation[3]};
        // q and -q give the same rotation; flipping b when the dot product is negative makes the
        // blend take the shorter way round.
        if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0)
            for (float &c : b) c = -c;
        float t = s[2].number, r[4];
        // A linear blend that is renormalised afterwards. t is not clamped, so values outside 0 to
        // 1 extrapolate.
        for (int i = 0; i < 4; i++) r[i] = (1 - t) * a[i] + t * b[i];
        float l = sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        put_rotation(inst, 3, r[0] / l, r[1] / l, r[2] / l, r[3] / l);
        return true;
    }
    case SB_VV_LOOK_ROT_Q: {
        ev(inst, 0, env, depth);
        const float *d = s[0].vector;
        // A zero direction has no orientation, so the identity is given and the up input is never
        // evaluated.
        if (d[0] == 0 && d[1] == 0 && d[2] == 0) {
            put_rotation(inst, 2, 0, 0, 0, 1);
            return true;
        }
        float up[3] = {0, 1, 0};
        // Up defaults to +y when input 1 gives no value.
        if (ev(inst, 1, env, depth)) memcpy(up, s[1].vector, sizeof up);
        float q[4];
        look_rotation(d, up, q);
        put_rotation(inst, 2, q[0], q[1], q[2], q[3]);
        return true;
    }
    case SB_O_GET_POS_VQ: {
        float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};
        // An object input that is evaluated but invalid gives the origin and identity; an input
        // that gives no value at all uses the place of this block's own cell.
        if (ev(inst, 0, env, depth)) {
            if (valid_object(s[0].object)) {
                const ObjectInstance *o = &object_table.objects[s[0].object];
                memcpy(pos, o->position, sizeof pos);
                memcpy(rot, o->rotation, sizeof rot);
            }
        } else {
            own_place(instance, env, pos, rot);
        }
        put_vector(inst, 1, pos[0], pos[1], pos[2]);
        put_rotation(inst, 2, rot[0], rot[1], rot[2], rot[3]);
        return true;
    }
    case SB_O_GET_VEL_VV: {
        ev(inst, 0, env, depth);
        float v[3] = {0, 0, 0}, w[3] = {0, 0, 0};
        if (valid_object(s[0].object)) {
            physics_get_velocity(s[0].object, v);
            physics_get_spin(s[0].object, w);
            // Spin is converted to degrees per unit of time, matching the degree-based rotation
            // blocks.
            for (float &c : w) c *= RAD;
        }
        put_vector(inst, 1, v[0], v[1], v[2]);
        put_vector(inst, 2, w[0], w[1], w[2]);
        return true;
    }
    case SB_O_GET_SIZE_VV:
        // When no valid object arrives, the camera's bounds are given instead.
        if (ev(inst, 0, env, depth) && valid_object(s[0].object)) {
            const ObjectInstance *o = &object_table.objects[s[0].object];
            put_vector(inst, 1, o->bounds_min[0], o->bounds_min[1], o->bounds_min[2]);
            put_vector(inst, 2, o->bounds_max[0], o->bounds_max[1], o->bounds_max[2]);
        } else {
            put_vector(inst, 1, camera.bounds_min[0], camera.bounds_min[1], camera.bounds_min[2]);
            put_vector(inst, 2, camera.bounds_max[0], camera.bounds_max[1], camera.bounds_max[2]);
        }
        return true;
    case SB_VV_RAYCAST_TVO: {
        ev_inputs(inst, 2, env, depth);
        float from[3], to[3], point[3] = {0, 0, 0};
        memcpy(from, s[0].vector, sizeof from);
        memcpy(to, s[1].vector, sizeof to);
        int object = -1;
        int hit = physics_ray_cast(from, to, point, nullptr, &object);
        // On a miss the point is zeroed and the object set to -1, whatever the ray cast left in
        // them.
        if (!hit) point[0] = point[1] = point[2] = 0, object = -1;
        put_truth(inst, 2, hit != 0);
        put_vector(inst, 3, point[0], point[1], point[2]);
        out(inst, 4)->object = (int16_t)object;
        // Unless wiring_hidden is set, the ray is drawn as a line whose last three arguments
        // differ between a hit and a miss.
        if (!wiring_hidden) lines_add(from[0], from[1], from[2], to[0], to[1], to[2], hit ? 1 : 0, hit ? 0 : 1, 0);
        return true;
    }
    case SB_FRAME_F: put_number(inst, 0, (float)play_tick_count); return true;
    case SB_SCREEN_SIZE_FF:
        put_number(inst, 0, screen_width * screen_scale);
        put_number(inst, 1, screen_height * screen_scale);
        return true;
    case SB_V_W2S_FF: {
        ev_inputs(inst, 1, env, depth);
        const float *v = s[0].vector, *m = view_projection;
        float p[4];
        // The matrix is read column by column (element r of column c at m[4c + r]), and the point
        // is taken with w = 1.
        for (int r = 0; r < 4; r++) p[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
        float w = screen_width, h = screen_height;
        // Maps normalised device coordinates from -1..1 to pixels, flipping y so that it grows
        // downwards. For example, p0/p3 = 0 gives w/2, the screen centre, which is then scaled by
        // screen_scale.
        put_number(inst, 1, (w / 2 + (p[0] / p[3]) * w / 2) * screen_scale);
        put_number(inst, 2, (h / 2 - (p[1] / p[3]) * h / 2) * screen_scale);
        return true;
    }
    case SB_FF_S2W_VV: {
        ev_inputs(inst, 2, env, depth);
        float x = s[0].number / screen_scale, y = s[1].number / screen_scale;
        float n[2] = {2 * x / screen_width - 1, 1 - 2 * y / screen_height};
        const float *m = inverse_view_projection;
        for (int k = 0; k < 2; k++) {
            // Two depths are unprojected: k = 0 gives output 2 at depth -1 when camera.zoom is 1
            // and at 0 otherwise, and k = 1 gives output 3 at depth 1.
            float d = k ? 1.0f : (camera.zoom == 1 ? -1.0f : 0.0f);
            float in[4] = {n[0], n[1], d, 1}, p[4];
            for (int r = 0; r < 4; r++) p[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
            // Dividing by p[3] turns the homogeneous result back into a world position.
            put_vector(inst, 2 + k, p[0] / p[3], p[1] / p[3], p[2] / p[3]);
        }
        return true;
    }
    case SB_ACCELEROMETER_V:
        // The sensor is started on first use, with the orientation locked first; until it reports,
        // the output is whatever accel_vector holds.
        if (!ios_accelerometer_active()) {
            ios_lock_orientation(0);
            ios_accelerometer_start();
        }
        put_vector(inst, 0, accel_vector[0], accel_vector[1], accel_vector[2]);
        return true;
    case SB_THIS_O: {
        int16_t o = -1;
        if (env >= 0 && env < script_environment_count) {
            const ScriptEnvironment *e = &script_environments[env];
            // Slot 12 holds the block's index into the environment's object list; out of range
            // gives object -1.
            int j = s[12].object;
            if (j >= 0 && j < e->object_count) o = e->objects[j];
        }
        out(inst, 0)->object = o;
        return true;
    }
    case SB_VAR_Fp: case SB_VAR_Vp: case SB_VAR_Qp: case SB_VAR_Tp: case SB_VAR_Op: case SB_VAR_Cp:
        variable_pointer(inst, env);
        return true;
    case SB_FpF_LIST_ELEMENT_Fp: case SB_OpF_LIST_ELEMENT_Op: case SB_VpF_LIST_ELEMENT_Vp:
    case SB_QpF_LIST_ELEMENT_Qp: case SB_TpF_LIST_ELEMENT_Tp: case SB_CpF_LIST_ELEMENT_Cp: {
        ev_inputs(inst, 2, env, depth);
        float index = s[1].number;
        // NaN becomes 0 (NaN is the only value not equal to itself), values outside the int32
        // range saturate, and the rest truncate toward zero. For example, 2.7 becomes 2.
        int32_t i = !(index == index) ? 0 : index >= 2147483648.0f ? INT32_MAX : index <= -2147483648.0f ? INT32_MIN : (int32_t)index;
        ScriptValue *o = out(inst, 2);
        int16_t variable = s[0].variable;
        // Adds the offset to the incoming element in 64 bits and then clamps, so large offsets
        // saturate instead of wrapping. For example, element 3 with index 2 points at element 5 of
        // the same variable.
        int64_t element = (int64_t)s[0].element + i;
        o->variable = variable;
        o->element = element > INT32_MAX ? INT32_MAX : element < INT32_MIN ? INT32_MIN : (int32_t)element;
        return true;
    }
    case SB_L2R: return eval_l2r(inst, env, depth);
    case SB_MULTI_OUT: {
        bool ok = ev(inst, 0, env, depth);
        // The single input is copied to all eight outputs, even when evaluating it failed; that
        // failure is still returned.
        for (int k = 1; k <= 8; k++) *out(inst, k) = s[0];
        return ok;
    }
    case SB_IO: return eval_io(instance, env, depth);
    // Event blocks give values stored in their environment; the slot numbers say which stored
    // index feeds which output terminal.
    case SB_E_TOUCH_EFFE: copy_env_value(inst, env, 11, 2); return copy_env_value(inst, env, 12, 3);
    case SB_E_SWIPE_EVE: return copy_env_value(inst, env, 15, 2);
    case SB_E_JOY_SENSOR_VE: return copy_env_value(inst, env, 15, 1);
    // Each of the three outputs is copied separately, but only the result of the last copy is
    // returned.
    case SB_EO_COLLISION_EOFVE:
        copy_env_value(inst, env, 13, 3);
        copy_env_value(inst, env, 14, 4);
        return copy_env_value(inst, env, 15, 5);
    case SB_EFF_LOOP_EFE: return copy_env_value(inst, env, 15, 4);
    case SB_EFF_SFX_PLAY_FE: return copy_env_value(inst, env, 15, 3);
    case SB_EO_CREATE_EO: return copy_env_value(inst, env, 15, 2);
    case SB_EOOV_ADD_CONSTRAINT_EC: return copy_env_value(inst, env, 15, 4);
    // Blocks with no data outputs to compute report success and change nothing.
    default: return true;  // constants, MULTI_IN and other execution blocks
    }
}
