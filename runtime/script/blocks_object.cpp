// Object and physics blocks: moving, showing, copying and removing objects, their physical
// properties, gravity, constraints and collisions.
//
// A script value may come from a downloaded game, so every vector, rotation and number is tested
// before it goes further: in test play from the editor a NaN or infinity halts the scripts with
// the block's message (the author sees the fault), in any other play the value is dropped.
#include <cmath>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "menus/session.h"
#include "runtime/physics/physics.h"
#include "runtime/script/blocks.h"
#include "world/object.h"

// Every block here enters through blocks_run_object, which picks the case by block number and
// calls blocks_push with a count. Blocks that act on one object resolve input 1 through
// object_input before a helper reads the remaining inputs. Each helper evaluates its inputs one at
// a time with blocks_eval and passes vectors and numbers through usable. After a rejected value it
// checks blocks_halted, so a halted script goes no further, while in other play only the bad input
// is skipped and later inputs still apply. Results such as a new object, a joint or collision
// details go back through blocks_env_value into environment values named by slots 13 to 15, and
// angles given in degrees are scaled by DEG into radians before any physics call.
static const float DEG = 0.0174532924f;
enum { CREATED_OBJECT_LIMIT = 4096 };

// Resolves an output slot: the slot's object field is used as an index into environment env's
// values, and the result is that value, or null when env or the index is out of range, so callers
// skip the write instead of indexing past the table.
ScriptValue *blocks_env_value(const ScriptInstance *inst, int slot, int env) {
    if (env < 0 || env >= script_environment_count) return nullptr;
    ScriptEnvironment *e = &script_environments[env];
    int j = inst->slots[slot].object;
    return j >= 0 && j < e->value_count ? &e->values[j] : nullptr;
}

// False when a component is a NaN or infinite; in test play that also shows the message and
// halts (the caller then stops the block).
static bool usable(const float *v, int n, const char *message) {
    // Stops at the first bad component, so one call shows at most one message.
    for (int i = 0; i < n; i++) {
        if (std::isfinite(v[i])) continue;
        if (play_flags[PLAY_FLAG_FROM_EDITOR]) script_error(message, 6, false);
        return false;
    }
    return true;
}

// The object number of input k, or -1 when it is not wired, does not evaluate or names no object.
static int object_input(const ScriptInstance *inst, int k, int env) {
    if (!blocks_eval(inst, k, env)) return -1;
    int o = inst->slots[k].object;
    return o >= 0 && o < object_table.count ? o : -1;
}

static void copy3(float *to, const float *from) { memcpy(to, from, 3 * sizeof(float)); }

// Position (input 2) and rotation (input 3) are handled independently: each accepted value goes to
// the physics body and to the object record, and an unwired input leaves that part as it was.
static void set_position(const ScriptInstance *inst, int env, int o) {
    if (blocks_eval(inst, 2, env)) {
        float p[3];
        copy3(p, inst->slots[2].vector);
        if (usable(p, 3, "Set Position got invalid (inf or nan) position!")) {
            physics_set_position(o, p);
            copy3(object_table.objects[o].position, p);
        } else if (blocks_halted()) {
            return;
        }
    }
    if (blocks_eval(inst, 3, env)) {
        float q[4];
        memcpy(q, inst->slots[3].rotation, sizeof q);
        if (usable(q, 4, "Set Position got invalid (inf or nan) rotation!")) {
            physics_set_rotation(o, q);
            memcpy(object_table.objects[o].rotation, q, sizeof q);
        }
    }
}

static void set_velocity(const ScriptInstance *inst, int env, int o) {
    object_apply_mass_change(o);
    if (blocks_eval(inst, 2, env)) {
        float v[3];
        copy3(v, inst->slots[2].vector);
        if (usable(v, 3, "Set Velocity got invalid (inf or nan) velocity!")) physics_set_velocity(o, v);
        else if (blocks_halted()) return;
    }
    if (blocks_eval(inst, 3, env)) {
        float w[3];
        // Spin is read in degrees and scaled to radians, e.g. 180 becomes about 3.1416.
        for (int a = 0; a < 3; a++) w[a] = inst->slots[3].vector[a] * DEG;
        if (usable(w, 3, "Set Velocity got invalid (inf or nan) spin!")) physics_set_spin(o, w);
    }
}

static void add_force(const ScriptInstance *inst, int env, int o) {
    object_apply_mass_change(o);
    if (blocks_eval(inst, 2, env)) {
        float f[3];
        copy3(f, inst->slots[2].vector);
        // A rejected force skips input 3 entirely, so no force is applied at all.
        if (!usable(f, 3, "Add Force got invalid (inf or nan) force!")) {
            if (blocks_halted()) return;
        } else if (blocks_eval(inst, 3, env)) {
            const float *p = object_table.objects[o].position;
            float offset[3];
            for (int a = 0; a < 3; a++) offset[a] = inst->slots[3].vector[a] - p[a];
            if (usable(offset, 3, "Add Force got invalid (inf or nan) apply-at!")) physics_apply_force_at(o, f, offset);
            else if (blocks_halted()) return;
        } else {
            physics_apply_force(o, f);
        }
    }
    // Torque is read whether or not a force was applied, unless the script was halted above.
    if (blocks_eval(inst, 4, env)) {
        float t[3];
        copy3(t, inst->slots[4].vector);
        if (usable(t, 3, "Add Force got invalid (inf or nan) torque!")) physics_apply_torque(o, t);
    }
}

// Input 2 becomes the per-axis linear factor and input 3 the angular factor handed to physics,
// each applied on its own.
static void set_locked(const ScriptInstance *inst, int env, int o) {
    object_apply_mass_change(o);
    if (blocks_eval(inst, 2, env)) {
        float f[3];
        copy3(f, inst->slots[2].vector);
        if (usable(f, 3, "Set Locked got invalid (inf or nan) position!")) physics_set_linear_factor(o, f);
        else if (blocks_halted()) return;
    }
    if (blocks_eval(inst, 3, env)) {
        float f[3];
        copy3(f, inst->slots[3].vector);
        if (usable(f, 3, "Set Locked got invalid (inf or nan) rotation!")) physics_set_angular_factor(o, f);
    }
}

static void set_visible(const ScriptInstance *inst, int env, int o) {
    blocks_eval(inst, 2, env);
    bool visible = inst->slots[2].truth != 0;
    ObjectInstance *obj = &object_table.objects[o];
    // role 2 marks an object that is shown and in the physics world. Only a change of state does
    // anything, so showing a shown object or hiding a hidden one is a no-op.
    if (obj->role == 2) {
        if (!visible) {
            // Hiding also takes the body out through physics_remove_body and sets role 0.
            physics_remove_body(o);
            obj->role = 0;
        }
    } else if (visible) {
        physics_add_to_world(o);
        obj->role = 2;
    }
}

// The copy gets a record of its own, its own mesh and its own body with its own shapes, so that
// removing either object never frees what the other still draws or simulates.
static void create_copy(const ScriptInstance *inst, int env, int o) {
    // Only objects made since script_first_made_object count toward the limit: with that first
    // index at 100 and 4196 objects, 4096 have been made and the copy is refused.
    int made = object_table.count - script_first_made_object();
    if (made >= CREATED_OBJECT_LIMIT) {
        script_error("Too many objects!");
        return;
    }
    // object_add gives a negative number when no record can be added; both refusals report the
    // same message.
    int n = object_add();
    if (n < 0) {
        script_error("Too many objects!");
        return;
    }
    // The new object number goes to output slot 15 at once, before its record is filled.
    if (ScriptValue *copy = blocks_env_value(inst, 15, env)) copy->object = (int16_t)n;
    ObjectInstance *objects = object_table.objects;  // object_add may have moved the table
    int16_t mesh = objects[n].mesh_slot;
    // The whole record is copied from the source, then the mesh slot object_add gave the new
    // record is put back, so the two objects do not share one mesh.
    objects[n] = objects[o];
    objects[n].mesh_slot = mesh;
    ObjectInstance *c = &objects[n];
    // The copy appears one unit further along each axis than the source.
    for (int a = 0; a < 3; a++) c->position[a] += 1;
    c->role = 2;
    // -1 in both contact fields means no contact, so the Collision block does not report the
    // source's last hit for the copy.
    c->contact_object = -1;
    c->contact_impulse = -1;
    blockmesh_copy(&object_table.meshes[objects[o].mesh_slot], &object_table.meshes[mesh]);
    // The body is built from the copied position, rotation, fixed flag and friction, then added to
    // the world and given shapes from the object's type. Unless the object is fixed, its volume
    // becomes its mass.
    physics_create_body(n, c->position, c->rotation, c->fixed, c->friction);
    physics_add_to_world(n);
    object_build_shapes(c->type_id, n);
    if (!c->fixed) physics_set_mass(n, c->volume);
}

// Only objects made by Create in this play run go; the level's own objects and the copies the
// compiler made for custom blocks stay.
static void destroy(int o) {
    if (o < script_first_made_object()) return;
    physics_destroy_body(o);
    object_remove(o);
}

static void set_property(const ScriptInstance *inst, int env) {
    // Both the object and the value input must be wired. Only Set Mass calls
    // object_apply_mass_change, and it does so before the value is read.
    if (!inst->in_count[1] || !inst->in_count[2]) return;
    int o = object_input(inst, 1, env);
    if (o < 0) return;
    if (inst->block == SB_EOF_SET_MASS_E) object_apply_mass_change(o);
    blocks_eval(inst, 2, env);
    float v = inst->slots[2].number;
    if (!usable(&v, 1, "Set Mass/Friction/Bounciness got invalid (inf or nan) input!")) return;
    // The only other block dispatched here is Set Bounce, which sets restitution.
    if (inst->block == SB_EOF_SET_MASS_E) physics_set_mass(o, v);
    else if (inst->block == SB_EOF_SET_FRICTION_E) physics_set_friction(o, v);
    else physics_set_restitution(o, v);
}

static void add_constraint(const ScriptInstance *inst, int env) {
    if (!inst->in_count[1] || !inst->in_count[2]) return;
    if (!blocks_eval(inst, 1, env) || !blocks_eval(inst, 2, env)) return;
    int base = inst->slots[1].object, part = inst->slots[2].object;
    // Base and part must be two different existing objects; the same object twice or an
    // out-of-range number adds nothing and leaves the output untouched.
    if (base < 0 || base == part || base >= object_table.count || part < 0 || part >= object_table.count) return;
    object_apply_mass_change(part);
    float pivot[3];
    // Without a wired pivot the joint pivots at the part's position. A rejected pivot in other
    // play keeps this default, and the joint is still added.
    copy3(pivot, object_table.objects[part].position);
    if (blocks_eval(inst, 3, env)) {
        if (usable(inst->slots[3].vector, 3, "Add Constraint got invalid (inf or nan) pivot!"))
            copy3(pivot, inst->slots[3].vector);
        else if (blocks_halted())
            return;
    }
    int j = physics_add_joint(base, part, pivot);
    // The joint number is written to slot 15; set_constraint reads a joint number from input 1
    // through the same object field.
    if (ScriptValue *slot = blocks_env_value(inst, 15, env)) slot->object = (int16_t)j;
}

static void set_constraint(const ScriptInstance *inst, int env) {
    // Input 1 carries the joint number in its object field; -1 means none.
    if (!blocks_eval(inst, 1, env) || inst->slots[1].object == -1) return;
    int j = inst->slots[1].object;
    // The two vectors sit side by side in v, so one usable call checks all six; an unwired vector
    // stays zero.
    float v[6] = {0, 0, 0, 0, 0, 0};
    if (blocks_eval(inst, 2, env)) copy3(v, inst->slots[2].vector);
    if (blocks_eval(inst, 3, env)) copy3(v + 3, inst->slots[3].vector);
    if (!usable(v, 6, "Linear/Angular Limits/Spring/Motor got invalid (inf or nan) input!")) return;
    float *a = v, *b = v + 3;
    // Angular limits scale both vectors to radians, e.g. (-45, 0, 0) and (45, 0, 0) become about
    // (-0.785, 0, 0) and (0.785, 0, 0). The angular motor scales only its first vector, and
    // springs and linear settings pass through as given.
    switch (inst->block) {
    case SB_ECVV_SET_LIN_LIMITS_E: physics_set_linear_limits(j, a, b); break;
    case SB_ECVV_SET_ANG_LIMITS_E:
        for (float &c : v) c *= DEG;
        physics_set_angular_limits(j, a, b);
        break;
    case SB_ECVV_SET_LIN_SPRING_E: physics_set_linear_spring(j, a, b); break;
    case SB_ECVV_SET_ANG_SPRING_E: physics_set_angular_spring(j, a, b); break;
    case SB_ECVV_SET_LIN_MOTOR_E: physics_set_linear_motor(j, a, b); break;
    // Besides the listed cases, only Set Angular Motor is dispatched here.
    default:
        for (int k = 0; k < 3; k++) a[k] *= DEG;
        physics_set_angular_motor(j, a, b);
        break;
    }
}

static void collision(const ScriptInstance *inst, int env, int o) {
    const ObjectInstance *obj = &object_table.objects[o];
    // A contact_impulse of -1 means no contact is recorded; then outputs 13 to 15 are not written
    // and keep their previous values.
    if (obj->contact_impulse == -1) return;
    blocks_push(inst, 2, env);
    if (ScriptValue *v = blocks_env_value(inst, 13, env)) v->object = (int16_t)obj->contact_object;
    if (ScriptValue *v = blocks_env_value(inst, 14, env)) v->number = obj->contact_impulse;
    if (ScriptValue *v = blocks_env_value(inst, 15, env)) copy3(v->vector, obj->contact_normal);
}

// Runs block instance i in environment env. It returns true when the block is one of these, and
// false for any other block, so the caller can try other handlers.
bool blocks_run_object(int i, int env) {
    const ScriptInstance *inst = &script_instances[i];
    int o;
    switch (inst->block) {
    case SB_EOVQ_SET_POS_E:
        blocks_push(inst, 4, env);
        // For blocks on one object, nothing happens when input 1 names no object.
        if ((o = object_input(inst, 1, env)) >= 0) set_position(inst, env, o);
        return true;
    case SB_EOVV_SET_VEL_E:
        blocks_push(inst, 4, env);
        if ((o = object_input(inst, 1, env)) >= 0) set_velocity(inst, env, o);
        return true;
    case SB_EOVVV_ADD_FORCE_E:
        blocks_push(inst, 5, env);
        if ((o = object_input(inst, 1, env)) >= 0) add_force(inst, env, o);
        return true;
    case SB_EOVV_SET_LOCKED_E:
        blocks_push(inst, 4, env);
        if ((o = object_input(inst, 1, env)) >= 0) set_locked(inst, env, o);
        return true;
    case SB_EOT_SET_VISIBLE_E:
        blocks_push(inst, 3, env);
        if ((o = object_input(inst, 1, env)) >= 0) set_visible(inst, env, o);
        return true;
    case SB_EO_CREATE_EO:
        blocks_push(inst, 3, env);
        if ((o = object_input(inst, 1, env)) >= 0) create_copy(inst, env, o);
        return true;
    case SB_EO_DESTROY_E:
        blocks_push(inst, 2, env);
        if ((o = object_input(inst, 1, env)) >= 0) destroy(o);
        return true;
    case SB_EV_SET_GRAVITY_E:
        blocks_push(inst, 2, env);
        if (blocks_eval(inst, 1, env)) {
            float g[3];
            copy3(g, inst->slots[1].vector);
            if (usable(g, 3, "Set Gravity got invalid (inf or nan) input!")) physics_set_gravity(g);
        }
        return true;
    case SB_EOF_SET_MASS_E:
    case SB_EOF_SET_FRICTION_E:
    case SB_EOF_SET_BOUNCE_E:
        blocks_push(inst, 3, env);
        set_property(inst, env);
        return true;
    case SB_EOOV_ADD_CONSTRAINT_EC:
        blocks_push(inst, 5, env);
        add_constraint(inst, env);
        return true;
    case SB_ECVV_SET_LIN_LIMITS_E:
    case SB_ECVV_SET_ANG_LIMITS_E:
    case SB_ECVV_SET_LIN_SPRING_E:
    case SB_ECVV_SET_ANG_SPRING_E:
    case SB_ECVV_SET_LIN_MOTOR_E:
    case SB_ECVV_SET_ANG_MOTOR_E:
        blocks_push(inst, 4, env);
        set_constraint(inst, env);
        return true;
    case SB_EO_COLLISION_EOFVE:
        blocks_push(inst, 6, env);
        if ((o = object_input(inst, 1, env)) >= 0) collision(inst, env, o);
        return true;
    default: return false;
    }
}
