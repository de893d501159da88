// Execution blocks that reach out of the script runtime: objects and physics (blocks_object.cpp),
// game flow, sensors, on-screen controls, camera, light and sound (blocks_flow.cpp). The
// interpreter hands every block it does not run itself to these; each returns false for a block
// that is not its own.
#pragma once
#include "runtime/script/script.h"

bool blocks_run_object(int instance, int environment);
bool blocks_run_flow(int instance, int environment);

// The sound of each choice of the sound block, and the number of choices.
extern const int blocks_sound_choices[17];

// Helpers shared by the block files.
inline void blocks_push(const ScriptInstance *inst, int k, int env) {
    if (inst->out_count[k]) script_push(inst->out_instance[k][0], inst->out_terminal[k][0], env);
}

// True when input k has a wire and its source produced a value.
inline bool blocks_eval(const ScriptInstance *inst, int k, int env) { return script_eval_input(inst, k, env, 0); }

// The environment's value slot that an instance's setting slot names, or null.
ScriptValue *blocks_env_value(const ScriptInstance *inst, int slot, int env);

inline bool blocks_halted() { return script_halted.load(std::memory_order_relaxed) != 0; }
