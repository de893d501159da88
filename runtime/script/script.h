// The script runtime: compiled instances, custom-block environments, variables, the interpreter
// with its watchdog, and the data evaluator.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "runtime/script/wiretype.h"
#include "world/catalog.h"

enum {
    SCRIPT_INSTANCE_CAPACITY = 4096,  // at most 4095 in use
    SCRIPT_TERMINALS = 16,
    SCRIPT_WIRE_SPLITS = 8,
    SCRIPT_CUSTOM_CAPACITY = 256,
    SCRIPT_ENVIRONMENT_CAPACITY = 1024,
    SCRIPT_ENV_LIST_LIMIT = 4096,
    SCRIPT_ENTRY_CAPACITY = 4096,
    SCRIPT_VARIABLE_CAPACITY = 4096,
    SCRIPT_LIST_LIMIT = 1 << 20,
    SCRIPT_STACK_CAPACITY = 16384,
    SCRIPT_DEFERRED_CAPACITY = 256,
    SCRIPT_SAVED_LIMIT = 64,
    // Deepest environment: the level is 0, a custom block inside it 1, and so on. The compiler,
    // the interpreter and the evaluator all stop entering custom blocks below this depth.
    SCRIPT_MAX_NESTING = 3,
    SCRIPT_EVAL_DEPTH_LIMIT = 1000,
};

// Built-in script block ids (the first cell of each block).
enum ScriptBlockId {
    SB_L2R = 9, SB_MULTI_IN = 10, SB_MULTI_OUT = 11, SB_MULTI_IN_E = 12, SB_MULTI_OUT_E = 13,
    SB_THIS_O = 14,
    SB_EF_INSPECT_E = 16, SB_EV_INSPECT_E = 20, SB_EQ_INSPECT_E = 24, SB_ET_INSPECT_E = 28,
    SB_EO_INSPECT_E = 32,
    SB_NUMBER_F = 36, SB_VECTOR_V = 38, SB_QUATERNION_Q = 42,
    SB_VAR_Fp = 46, SB_VAR_Vp = 48, SB_VAR_Qp = 50, SB_VAR_Tp = 52, SB_VAR_Op = 54, SB_VAR_Cp = 56,
    SB_EFpF_SET_VAR_E = 58, SB_EVpV_SET_VAR_E = 62, SB_EQpQ_SET_VAR_E = 66, SB_ETpT_SET_VAR_E = 70,
    SB_EOpO_SET_VAR_E = 74, SB_ECpC_SET_VAR_E = 78,
    SB_FpF_LIST_ELEMENT_Fp = 82, SB_OpF_LIST_ELEMENT_Op = 86,
    SB_F_NEG_F = 90, SB_FF_ADD_F = 92, SB_VV_ADD_V = 96, SB_FF_SUB_F = 100, SB_VV_SUB_V = 104,
    SB_FF_MUL_F = 108, SB_VF_MUL_V = 112, SB_VQ_MUL_V = 116, SB_QQ_MUL_Q = 120, SB_FF_DIV_F = 124,
    SB_FF_LT_T = 128, SB_FF_EQL_T = 132, SB_VV_EQL_T = 136, SB_OO_EQL_T = 140, SB_T_NOT_T = 144,
    SB_TT_AND_T = 146, SB_FFF_JOIN_V = 150, SB_V_SPLIT_FFF = 156, SB_FFF_EULER_Q = 162,
    SB_FF_RANDOM_F = 168, SB_FF_MOD_F = 172, SB_FF_MIN_F = 176, SB_FF_MAX_F = 180,
    SB_F_ROUND_F = 184, SB_F_FLOOR_F = 186, SB_F_CEIL_F = 188, SB_VV_DIST_F = 190,
    SB_QQF_LERP_Q = 194, SB_VF_AXIS_ANG_Q = 200, SB_VV_LOOK_ROT_Q = 204,
    SB_VVVV_LINE_VS_PLANE_V = 208, SB_FF_S2W_VV = 216, SB_SCREEN_SIZE_FF = 220,
    SB_ACCELEROMETER_V = 224, SB_VV_RAYCAST_TVO = 228, SB_ET_IF_EEE = 234, SB_E_PLAY_EE = 238,
    SB_E_TOUCH_EFFE = 242, SB_E_SWIPE_EVE = 248, SB_E_WIN_E = 252, SB_E_LOSE_E = 256,
    SB_EFF_SET_SCORE_E = 260, SB_EFF_SFX_PLAY_FE = 264, SB_EVQF_SET_CAM_E = 268,
    SB_EVQ_SET_LIT_E = 274, SB_O_GET_POS_VQ = 278, SB_EOVQ_SET_POS_E = 282, SB_O_GET_VEL_VV = 288,
    SB_EOVV_SET_VEL_E = 292, SB_EOVVV_ADD_FORCE_E = 298, SB_EOT_SET_VISIBLE_E = 306,
    SB_EOVV_SET_LOCKED_E = 310, SB_EO_CREATE_EO = 316, SB_EO_DESTROY_E = 320,
    SB_EV_SET_GRAVITY_E = 324, SB_EOF_SET_MASS_E = 328, SB_EOF_SET_FRICTION_E = 332,
    SB_EOF_SET_BOUNCE_E = 336, SB_EOOV_ADD_CONSTRAINT_EC = 340, SB_ECVV_SET_LIN_LIMITS_E = 346,
    SB_ECVV_SET_ANG_LIMITS_E = 352, SB_ECVV_SET_LIN_SPRING_E = 358, SB_ECVV_SET_ANG_SPRING_E = 364,
    SB_ECVV_SET_LIN_MOTOR_E = 370, SB_ECVV_SET_ANG_MOTOR_E = 376, SB_FOLDER_UNKNOWN = 382,
    SB_EFFF_VOLUME_PITCH_E = 391, SB_EF_SFX_STOP_E = 397, SB_EO_COLLISION_EOFVE = 401,
    SB_E_SCREENSHOT_EE = 409, SB_F_SIN_F = 413, SB_TT_OR_T = 417, SB_TT_EQL_T = 421,
    SB_EF_SET_VAR_E = 428, SB_EV_SET_VAR_E = 430, SB_EQ_SET_VAR_E = 432, SB_ET_SET_VAR_E = 434,
    SB_EO_SET_VAR_E = 436, SB_EC_SET_VAR_E = 438, SB_Q_INV_Q = 440, SB_Q_EULER_FFF = 442,
    SB_TRUE_T = 449, SB_FALSE_T = 451, SB_F_COS_F = 453, SB_F_ABS_F = 455, SB_FF_POW_F = 457,
    SB_VpF_LIST_ELEMENT_Vp = 461, SB_QpF_LIST_ELEMENT_Qp = 465, SB_TpF_LIST_ELEMENT_Tp = 469,
    SB_CpF_LIST_ELEMENT_Cp = 473, SB_V_W2S_FF = 477, SB_FF_GT_T = 481, SB_EF_RANDOM_SEED_E = 485,
    SB_O_GET_SIZE_VV = 489, SB_EFp_INC_VAR_E = 556, SB_EFp_DEC_VAR_E = 558, SB_EFF_LOOP_EFE = 560,
    SB_FRAME_F = 564, SB_E_LATE_UPDATE_EE = 566, SB_VV_DOT_F = 570, SB_VV_CROSS_V = 574,
    SB_V_NORMALIZE_V = 578, SB_FF_LOG_F = 580, SB_EFpO_MENU_ITEM_E = 584, SB_E_BUT_SENSOR_EE = 588,
    SB_E_JOY_SENSOR_VE = 592, SB_IO = 596,
};

// The key of an environment: the custom-block instances entered from the level inwards.
struct ScriptEnvKey {
    int16_t path[4];
    int8_t depth;  // 0 the level, -1 the global key of '$' and '!' variables
};

// Blocks that the interpreter and the evaluator take without the general dispatch, marked by
// the compiler: a constant already in the slot it feeds, a variable read, a Loop (its counter
// and its round), the number operations on two inputs, whose inputs of the first three kinds
// are taken in the same step, and Set Variable.
enum ScriptFastKind : uint8_t {
    SCRIPT_FAST_NONE,
    SCRIPT_FAST_CONSTANT,
    SCRIPT_FAST_VARIABLE_READ,
    SCRIPT_FAST_LOOP,
    SCRIPT_FAST_NUMBER_OP,
    SCRIPT_FAST_SET_VARIABLE,
};

struct ScriptInstance {
    int16_t block;
    uint8_t fast;  // ScriptFastKind
    // The variable that a variable read or a Set Variable found in the environment it last ran
    // in (variable_env is that environment + 1, 0 before): the map stays as compiled.
    int16_t variable_env, variable_id;
    ScriptValue slots[SCRIPT_TERMINALS];
    int16_t owner_type;
    int32_t cell;
    int16_t custom_index;
    uint8_t out_count[SCRIPT_TERMINALS];
    int16_t out_instance[SCRIPT_TERMINALS][SCRIPT_WIRE_SPLITS];
    uint8_t out_terminal[SCRIPT_TERMINALS][SCRIPT_WIRE_SPLITS];
    uint8_t out_back[SCRIPT_TERMINALS][SCRIPT_WIRE_SPLITS];
    uint8_t in_count[SCRIPT_TERMINALS];
    int16_t in_instance[SCRIPT_TERMINALS][SCRIPT_WIRE_SPLITS];
    uint8_t in_terminal[SCRIPT_TERMINALS][SCRIPT_WIRE_SPLITS];
    uint8_t in_back[SCRIPT_TERMINALS][SCRIPT_WIRE_SPLITS];
    uint8_t term_type[SCRIPT_TERMINALS];
};

struct ScriptCustomBlock {
    int32_t type;
    int32_t port_count;
    int16_t port_pos[SCRIPT_TERMINALS][3];
    uint8_t port_input[SCRIPT_TERMINALS];
    uint8_t port_type[SCRIPT_TERMINALS];
    int16_t port_io_instance[SCRIPT_TERMINALS];
};

struct ScriptEnvironment {
    ScriptEnvKey key;
    int16_t *variables;
    int16_t variable_capacity, variable_count;
    int16_t *objects;
    int16_t object_capacity, object_count;
    ScriptValue *values;
    uint8_t *value_types;
    int16_t value_capacity, value_count;
};

struct ScriptVariable {
    char name[16];
    void *list;
    uint8_t type;
    int32_t capacity;
    int32_t length;
    ScriptEnvKey key;
};

struct ScriptEntry {
    int16_t instance;
    int16_t environment;
};

extern ScriptInstance *script_instances;  // SCRIPT_INSTANCE_CAPACITY records
extern int script_instance_count;
extern ScriptCustomBlock script_custom_blocks[SCRIPT_CUSTOM_CAPACITY];
extern int script_custom_count;
extern ScriptEnvironment script_environments[SCRIPT_ENVIRONMENT_CAPACITY];
extern int script_environment_count;
extern ScriptEntry script_entry_list[SCRIPT_ENTRY_CAPACITY];
extern int script_entry_count;
extern ScriptValue script_scratch_slot;
extern ScriptVariable script_variables[SCRIPT_VARIABLE_CAPACITY];
extern int script_variable_count;

extern uint64_t script_random_state;
extern std::atomic<uint8_t> script_halted;
extern std::atomic<int32_t> script_watchdog_count;
// Set while a pass runs: only time spent inside a pass counts towards the watchdog's limit.
extern std::atomic<bool> script_pass_running;

// Execution stack and the "After Physics" list.
struct ScriptFrame {
    int32_t instance, terminal, environment;
};
extern ScriptFrame script_stack[SCRIPT_STACK_CAPACITY];
extern int script_stack_count;
extern int32_t script_deferred_instance[SCRIPT_DEFERRED_CAPACITY];
extern int32_t script_deferred_terminal[SCRIPT_DEFERRED_CAPACITY];
extern int32_t script_deferred_environment[SCRIPT_DEFERRED_CAPACITY];
extern int script_deferred_count;

// Block vocabulary
inline bool script_is_script_block(int type) {
    return type >= 0 && type < FIRST_OWN_BLOCK_ID && script_block_flags[type] == 1;
}
int script_instance_terminal_count(int instance);
bool script_term_is_input(int instance, int terminal);
bool script_is_entry_block(int instance);

// Compiler
void script_compile();
void script_teardown();
int script_add_instance(int position, int block, int owner_type, int cell);
void script_resolve_terminal(int owner_type, int cell, const int16_t port[3], int *instance,
                             int *terminal);
void script_build_environments(const ScriptEnvKey &key);
void script_build_entry_list(int type, const ScriptEnvKey &key);
int script_find_environment(const ScriptEnvKey &key);
int script_find_custom_cell(int environment, int object);
bool script_grow_environment_list(int environment, int index);
void script_link_references();
void script_mark_fast_blocks();
void script_reset_tables();
bool script_env_key_equal(const ScriptEnvKey &a, const ScriptEnvKey &b);
ScriptEnvKey script_env_key_level();
ScriptEnvKey script_env_key_global();
// Shows a script error (type 6 unless given) and halts; silent ones stay unshown in a
// screenshot run.
void script_error(const char *text, int type = 6, bool silent_in_screenshot = true);
// "Too many blocks inside blocks!" (type 5, no halt), shown once per compilation.
void script_report_nesting();
// Objects the compiler copied for object references outside the open level. They follow the
// level's objects, so the objects that scripts make are numbered from script_first_made_object().
extern int script_object_copies;
int script_first_made_object();

// Variables
int script_find_variable(const ScriptEnvKey &key, const char *name, int type);
int script_list_reserve(int variable, int element);
// Bytes of one list element of a value type, 0 for a type that makes no variable.
inline int script_element_size(int type) {
    switch (type) {
    case WIRE_TYPE_NUMBER: return 4;
    case WIRE_TYPE_VECTOR: return 12;
    case WIRE_TYPE_ROTATION: return 16;
    case WIRE_TYPE_TRUTH: return 1;
    case WIRE_TYPE_OBJECT:
    case WIRE_TYPE_CONSTRAINT: return 2;
    default: return 0;
    }
}
// Copies one element of the given size; fixed sizes, so a copy is a few moves, not a call.
inline void script_copy_element(void *to, const void *from, int size) {
    switch (size) {
    case 1: memcpy(to, from, 1); break;
    case 2: memcpy(to, from, 2); break;
    case 4: memcpy(to, from, 4); break;
    case 12: memcpy(to, from, 12); break;
    case 16: memcpy(to, from, 16); break;
    default: break;
    }
}
float script_get_number(int variable, int element);
void script_set_number(int variable, int element, float value);
void script_save_saved_variables();
void script_load_saved_variables();
void script_clear_variables();
void script_forget_object(int object);
void script_swap_objects(int a, int b);
void script_forget_constraint(int joint);
void script_swap_constraints(int a, int b);

// Interpreter
void script_run(int pass);
void script_push(int instance, int terminal, int environment);
void script_reset_stack();
// The environment of custom-block instance b entered from env, -1 past the nesting limit
// (reported) or when none exists; the enclosing environment of env, -1 for the level's.
int script_child_environment(int env, int b);
int script_parent_environment(int env);

// Evaluator
bool script_eval(int instance, int terminal, int environment, int depth);
float script_random_next();
// script_eval of one source, taking the blocks marked fast without the general dispatch.
bool script_eval_source(int source, int terminal, int env, int depth);
// Whether input k of an instance has a wire and its source gave a value, the source asked at
// the given depth. A constant's value already sits in the slot it feeds, so it is not called.
inline bool script_eval_input(const ScriptInstance *inst, int k, int env, int depth) {
    if (!inst->in_count[k]) return false;
    int source = inst->in_instance[k][0];
    if ((unsigned)source < (unsigned)script_instance_count && depth <= SCRIPT_EVAL_DEPTH_LIMIT &&
        script_instances[source].fast == SCRIPT_FAST_CONSTANT)
        return !script_halted.load(std::memory_order_relaxed);
    return script_eval_source(source, inst->in_terminal[k][0], env, depth);
}
// Degrees about x, y and z to the quaternion qy * qx * qz.
void script_euler_to_quaternion(float ax, float ay, float az, float q[4]);

// Watchdog
void script_watchdog_init();
void script_start_watchdog();
void script_stop_watchdog();  // waits for the thread to end (shut-down)
void script_poll_watchdog();  // main thread: shows a pending timeout message
bool script_watchdog_running();
