// The interpreter: two passes per tick over an explicit stack of (instance, terminal,
// environment) triples, the "After Physics" list, and the execution blocks of control flow,
// variables, inspection, random seeding and the game flow.
#include <cmath>
#include <cstring>

#include "engine/app.h"
#include "menus/session.h"
#include "runtime/script/blocks.h"
#include "runtime/script/inspect.h"
#include "runtime/script/script.h"
#include "runtime/script/scriptlabel.h"

// Runs script graphs by popping frames from a last-in, first-out stack and dispatching each to
// run_block, which pushes the frames that follow, so a block that pushes its "After" output before
// its branch output runs the branch first and the "After" last. Pass 0 starts from the entry list;
// during it, Late Update blocks record frames in the deferred arrays, and pass 1 runs only those.
// Environments are keyed by the path of custom-block instances leading to them: a custom block
// moves execution into a child environment, and an IO block inside it hands control back so it
// continues in the parent. Any pass stops early once the halted flag is set.
ScriptFrame script_stack[SCRIPT_STACK_CAPACITY];
int script_stack_count;
int32_t script_deferred_instance[SCRIPT_DEFERRED_CAPACITY];
int32_t script_deferred_terminal[SCRIPT_DEFERRED_CAPACITY];
int32_t script_deferred_environment[SCRIPT_DEFERRED_CAPACITY];
int script_deferred_count;

static int current_pass;

static inline bool halted() { return script_halted.load(std::memory_order_relaxed) != 0; }

void script_reset_stack() {
    script_stack_count = 0;
    script_deferred_count = 0;
}

void script_push(int instance, int terminal, int environment) {
    if (instance < 0) return;
    // One slot is kept free below the capacity; on overflow the error is reported and the frame is
    // dropped, not pushed.
    if (script_stack_count >= SCRIPT_STACK_CAPACITY - 1) {
        script_error("Stack overflow! Infinite loop?");
        return;
    }
    script_stack[script_stack_count++] = ScriptFrame{instance, terminal, environment};
}

// Only the first wire of output k is followed; an unwired output pushes nothing.
static inline void push_output(const ScriptInstance *inst, int k, int env) {
    if (inst->out_count[k]) script_push(inst->out_instance[k][0], inst->out_terminal[k][0], env);
}

// True when input k has a wire and its source produced a value.
static inline bool evaluate(const ScriptInstance *inst, int k, int env) { return script_eval_input(inst, k, env, 0); }

// Float to int32 toward zero; NaN gives 0 and values beyond the range saturate.
static int32_t to_int32(float f) {
    // f == f is false only for NaN.
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (int32_t)f;
}

// The variable of a Set Variable block in an environment, found once per environment.
static ScriptVariable *env_variable(ScriptInstance *inst, int env) {
    int v = -1;
    // variable_env holds env + 1, so 0 means nothing is cached; a failed lookup (-1) is cached as
    // well and not retried for that environment.
    if (env >= 0 && inst->variable_env == env + 1) {
        v = inst->variable_id;
    } else if (env >= 0 && env < script_environment_count) {
        const ScriptEnvironment *e = &script_environments[env];
        // Slot 15's variable is an index into the environment's own variable list, not a global
        // variable id.
        int j = inst->slots[15].variable;
        if (j >= 0 && j < e->variable_count) v = e->variables[j];
        inst->variable_env = (int16_t)(env + 1);
        inst->variable_id = (int16_t)v;
    }
    if (v < 0 || v >= script_variable_count) return nullptr;
    return &script_variables[v];
}

static void store_element(ScriptVariable *v, int element, const ScriptValue &value) {
    // Numbers take a direct float store; other types copy script_element_size bytes, and a zero
    // size or an element outside the capacity leaves the list unchanged.
    if (v->type == WIRE_TYPE_NUMBER && element >= 0 && element < v->capacity) {
        ((float *)v->list)[element] = value.number;
        return;
    }
    int size = script_element_size(v->type);
    if (!size || element < 0 || element >= v->capacity) return;
    script_copy_element((uint8_t *)v->list + (size_t)element * size, value.bytes, size);
}

// The child environment of custom-block instance b entered from env, or -1 when it would be
// nested deeper than the limit (reported) or does not exist.
int script_child_environment(int env, int b) {
    if (env < 0 || env >= script_environment_count) return -1;
    ScriptEnvKey key = script_environments[env].key;
    // A negative depth marks a key that has no valid path.
    if (key.depth < 0) return -1;
    if (key.depth >= SCRIPT_MAX_NESTING) {
        script_report_nesting();
        return -1;
    }
    // The child key is the parent path with b appended; for example, depth 1 with path [7] and b =
    // 4 looks up depth 2 with path [7, 4].
    key.path[key.depth++] = (int16_t)b;
    return script_find_environment(key);
}

int script_parent_environment(int env) {
    if (env < 0 || env >= script_environment_count) return -1;
    ScriptEnvKey key = script_environments[env].key;
    if (key.depth <= 0) return -1;
    // The dropped entry is reset to -1 so the shortened key matches the stored parent key.
    key.path[--key.depth] = -1;
    return script_find_environment(key);
}

static int enclosing_instance(int env) {
    if (env < 0 || env >= script_environment_count) return -1;
    const ScriptEnvKey &key = script_environments[env].key;
    // The last path entry is the custom-block instance whose inside this environment is.
    return key.depth > 0 ? key.path[key.depth - 1] : -1;
}

static void run_custom_block(int b, int t, int env) {
    ScriptInstance *inst = &script_instances[b];
    if (inst->custom_index < 0 || inst->custom_index >= script_custom_count) return;
    const ScriptCustomBlock *cb = &script_custom_blocks[inst->custom_index];
    // A negative terminal means the block was pushed as an entry: start each unwired execute input
    // port whose IO node leads to an entry block. The value -2 means "child not yet looked up", so
    // the child lookup runs at most once, and a missing child stops all ports.
    if (t < 0) {
        int child = -2;
        for (int k = 0; k < cb->port_count; k++) {
            if (!cb->port_input[k] || cb->port_type[k] != WIRE_TYPE_EXECUTE || inst->in_count[k])
                continue;
            int n = cb->port_io_instance[k];
            if (n < 0 || !script_instances[n].out_count[0]) continue;
            if (!script_is_entry_block(script_instances[n].out_instance[0][0])) continue;
            if (child == -2) child = script_child_environment(env, b);
            if (child < 0) return;
            script_push(n, -1, child);
        }
        return;
    }
    if (t >= SCRIPT_TERMINALS) return;
    // A wired input terminal enters the body at that port's IO node in the child environment;
    // otherwise a wired output continues in the parent environment.
    if (inst->in_count[t]) {
        if (t >= cb->port_count) return;
        int child = script_child_environment(env, b);
        if (child >= 0) script_push(cb->port_io_instance[t], -1, child);
        return;
    }
    if (inst->out_count[t]) {
        int parent = script_parent_environment(env);
        if (parent >= 0) push_output(inst, t, parent);
    }
}

static void run_loop(int i, ScriptInstance *inst, int env) {
    // A variable value of 0 means the loop is not running; -1 or 1 give the counting direction
    // once it starts.
    ScriptValue &state = inst->slots[14];  // variable: direction, element: counter
    if (state.variable == 0) {
        // Start and stop are read only on entry, but stop is read again on every step.
        evaluate(inst, 1, env);
        evaluate(inst, 2, env);
        float start = inst->slots[1].number, stop = inst->slots[2].number;
        state.variable = start > stop ? -1 : 1;
        state.element = to_int32(start);
    }
    evaluate(inst, 2, env);
    float stop = inst->slots[2].number, counter = (float)state.element;
    // The stop value is excluded. Start 0, stop 3 runs the body with 0, 1 and 2. Start 3, stop 0
    // counts down with 3, 2 and 1. Equal values run nothing. A fractional start such as 1.7
    // truncates to 1.
    bool go = state.variable > 0 ? !(stop <= counter) : !(stop >= counter);
    if (go) {
        if (env >= 0 && env < script_environment_count) {
            ScriptEnvironment *e = &script_environments[env];
            int slot = inst->slots[15].object;
            // The current counter is published in the environment value slot named by slot 15's
            // object.
            if (slot >= 0 && slot < e->value_count) e->values[slot].number = counter;
        }
        // Stepping through uint32_t wraps instead of overflowing a signed int.
        state.element = (int32_t)((uint32_t)state.element + (uint32_t)(int32_t)state.variable);
        // The loop is pushed under its body, so the body runs to completion before the next step.
        script_push(i, -1, env);
        push_output(inst, 3, env);
    } else {
        // Resetting the direction makes the next entry read start and stop afresh.
        state.variable = 0;
        push_output(inst, 5, env);
    }
}

static void run_set_score(ScriptInstance *inst, int env) {
    // The score is taken only while pending_end is 255, and only when it is finite and below 2^31;
    // result_kind comes with it from slot 15's truth.
    if (inst->in_count[1] && pending_end == 255 && evaluate(inst, 1, env)) {
        float score = inst->slots[1].number;
        if (std::isfinite(score) && score < 2147483648.0f) {
            level_score = score;
            result_kind = inst->slots[15].truth;
        }
    }
    // Coins are ignored once the level is finished, and session_set_coins is called only when the
    // count changes.
    if (inst->in_count[2] && !level_finished && evaluate(inst, 2, env)) {
        float coins = inst->slots[2].number;
        if (std::isfinite(coins) && coins < 2147483648.0f) {
            int n = to_int32(coins);
            if (n != level_coins) session_set_coins(n);
        }
    }
}

static void set_variable(ScriptInstance *inst, int env) {
    push_output(inst, 2, env);
    if (!evaluate(inst, 1, env)) return;
    ScriptVariable *v = env_variable(inst, env);
    // The value is stored only when the variable's type matches input 1's terminal type; the
    // element index comes from slot 15.
    if (v && v->type == inst->term_type[1]) store_element(v, inst->slots[15].element, inst->slots[1]);
}

static void run_block(int i, int t, int env) {
    ScriptInstance *inst = &script_instances[i];
    // The blocks of the commonest loops go first, without the search through every block id.
    if (inst->fast == SCRIPT_FAST_LOOP) {
        run_loop(i, inst, env);
        return;
    }
    if (inst->fast == SCRIPT_FAST_SET_VARIABLE) {
        set_variable(inst, env);
        return;
    }
    int block = inst->block;
    // Ids outside the script-block set are custom-block instances.
    if (!script_is_script_block(block)) {
        run_custom_block(i, t, env);
        return;
    }
    switch (block) {
    case SB_ET_IF_EEE:
        push_output(inst, 4, env);
        if (evaluate(inst, 1, env)) push_output(inst, inst->slots[1].truth ? 2 : 3, env);
        break;
    case SB_EFF_LOOP_EFE: run_loop(i, inst, env); break;
    case SB_E_PLAY_EE:
        push_output(inst, 2, env);
        // Output 1 fires only on the first play tick.
        if (play_tick_count == 0) push_output(inst, 1, env);
        break;
    case SB_E_SCREENSHOT_EE:
        push_output(inst, 2, env);
        if (screenshot_run) push_output(inst, 1, env);
        break;
    case SB_E_LATE_UPDATE_EE:
        push_output(inst, 2, env);
        // Only pass 0 records; in pass 1 the block just continues through its "After".
        if (current_pass != 0) break;
        if (script_deferred_count >= SCRIPT_DEFERRED_CAPACITY - 1) {
            script_error("Stack overflow! Infinite loop?");
        } else if (inst->out_count[1]) {
            int n = script_deferred_count++;
            script_deferred_instance[n] = inst->out_instance[1][0];
            script_deferred_terminal[n] = inst->out_terminal[1][0];
            script_deferred_environment[n] = env;
        }
        break;
    case SB_MULTI_IN_E: push_output(inst, 8, env); break;
    case SB_MULTI_OUT_E:
        // Outputs are pushed from 1 upward, so the highest-numbered wired output runs first.
        for (int k = 1; k < SCRIPT_TERMINALS; k++) push_output(inst, k, env);
        break;
    case SB_IO:
        // A wired input means control is leaving a custom block's body: the enclosing instance is
        // pushed at the terminal in slot 14's object, and run_custom_block then continues its
        // output in the parent environment.
        if (inst->in_count[0]) {
            int b = enclosing_instance(env);
            if (b >= 0) script_push(b, inst->slots[14].object, env);
        } else {
            push_output(inst, 0, env);
        }
        break;
    case SB_EF_SET_VAR_E: case SB_EV_SET_VAR_E: case SB_EQ_SET_VAR_E:
    case SB_ET_SET_VAR_E: case SB_EO_SET_VAR_E: case SB_EC_SET_VAR_E: set_variable(inst, env); break;
    case SB_EFpF_SET_VAR_E: case SB_EVpV_SET_VAR_E: case SB_EQpQ_SET_VAR_E:
    case SB_ETpT_SET_VAR_E: case SB_EOpO_SET_VAR_E: case SB_ECpC_SET_VAR_E: {
        push_output(inst, 3, env);
        if (!inst->in_count[1] || !inst->in_count[2]) break;
        if (!evaluate(inst, 1, env) || !evaluate(inst, 2, env)) break;
        ScriptValue p = inst->slots[1];
        // Input 1 supplies the target as a variable id and an element index; the store happens
        // only if script_list_reserve accepts that index and the type matches input 2's.
        if (p.variable < 0 || p.variable >= script_variable_count || p.element < 0) break;
        ScriptVariable *v = &script_variables[p.variable];
        if (v->type != inst->term_type[2]) break;
        if (!script_list_reserve(p.variable, p.element)) break;
        store_element(v, p.element, inst->slots[2]);
        break;
    }
    case SB_EFp_INC_VAR_E:
    case SB_EFp_DEC_VAR_E: {
        push_output(inst, 2, env);
        if (!evaluate(inst, 1, env)) break;
        ScriptValue p = inst->slots[1];
        if (p.variable < 0 || p.variable >= script_variable_count || p.element < 0) break;
        // Only number lists can be stepped; each run adds exactly +1 or -1.
        if (script_variables[p.variable].type != WIRE_TYPE_NUMBER) break;
        if (!script_list_reserve(p.variable, p.element)) break;
        ((float *)script_variables[p.variable].list)[p.element] += block == SB_EFp_INC_VAR_E ? 1 : -1;
        break;
    }
    case SB_EF_INSPECT_E: case SB_EV_INSPECT_E: case SB_EQ_INSPECT_E:
    case SB_ET_INSPECT_E: case SB_EO_INSPECT_E: {
        push_output(inst, 2, env);
        if (!evaluate(inst, 1, env)) break;
        int label = inst->slots[15].object;
        const ScriptValue &v = inst->slots[1];
        // A label of -1 means no label is attached, but the inspector value is refreshed either
        // way.
        if (label != -1) {
            switch (block) {
            case SB_EF_INSPECT_E: scriptlabel_set_number(label, v.number); break;
            case SB_EV_INSPECT_E: scriptlabel_set_vector(label, v.vector); break;
            case SB_EQ_INSPECT_E: scriptlabel_set_rotation(label, v.rotation); break;
            case SB_ET_INSPECT_E: scriptlabel_set_truth(label, v.truth != 0); break;
            default: scriptlabel_set_object(label, v.object); break;
            }
        }
        inspect_update_value(i);
        break;
    }
    case SB_EF_RANDOM_SEED_E: {
        push_output(inst, 2, env);
        if (!evaluate(inst, 1, env)) break;
        float seed = inst->slots[1].number;
        // NaN and values of 0 or below give 0; values of 2^32 and above clamp to UINT32_MAX;
        // others truncate, so 12.9 becomes 12.
        uint32_t s = !(seed > 0) ? 0 : seed >= 4294967296.0f ? UINT32_MAX : (uint32_t)seed;
        script_random_state = s;
        break;
    }
    case SB_E_WIN_E:
    case SB_E_LOSE_E:
        push_output(inst, 1, env);
        // Screenshot runs never end the session; the first argument is true for Win.
        if (!screenshot_run) session_request_end(block == SB_E_WIN_E, inst->slots[15].object);
        break;
    case SB_EFF_SET_SCORE_E:
        push_output(inst, 3, env);
        run_set_score(inst, env);
        break;
    default: {
        // If neither handler claims the block, the last terminal is followed only when it is an
        // execute output.
        if (blocks_run_object(i, env) || blocks_run_flow(i, env)) break;
        // Data blocks do nothing when popped; others only carry on through their "After".
        int n = script_instance_terminal_count(i);
        if (n > 0 && !script_term_is_input(i, n - 1) && inst->term_type[n - 1] == WIRE_TYPE_EXECUTE)
            push_output(inst, n - 1, env);
        break;
    }
    }
}

void script_run(int pass) {
    if (halted()) return;
    current_pass = pass;
    if (pass == 1) {
        // The deferred frames are copied in reverse, putting the first one recorded on top so it
        // runs first.
        int n = script_deferred_count;
        for (int k = 0; k < n; k++) {
            script_stack[k] = ScriptFrame{script_deferred_instance[n - 1 - k], script_deferred_terminal[n - 1 - k],
                                          script_deferred_environment[n - 1 - k]};
        }
        script_stack_count = n;
        script_deferred_count = 0;
    } else {
        script_stack_count = 0;
        // Entries are pushed last to first, so entry 0 is popped first.
        for (int k = script_entry_count - 1; k >= 0; k--)
            script_push(script_entry_list[k].instance, -1, script_entry_list[k].environment);
    }
    script_watchdog_count.store(0, std::memory_order_relaxed);
    script_pass_running.store(true);
    while (script_stack_count > 0 && !halted()) {
        ScriptFrame f = script_stack[--script_stack_count];
        // Frames with an instance outside the current instance range are skipped.
        if (f.instance < 0 || f.instance >= script_instance_count) continue;
        run_block(f.instance, f.terminal, f.environment);
    }
    script_pass_running.store(false);
}
