// The block vocabulary of compiled instances: which types are built-in script blocks, their
// terminals and directions, and which blocks start an execution every tick.
#include "runtime/script/script.h"
#include "world/catalog.h"

// Built-in script blocks take their terminal count from the catalog and custom blocks from their
// port count; an instance that is neither has 0 terminals.
int script_instance_terminal_count(int instance) {
    const ScriptInstance *inst = &script_instances[instance];
    if (script_is_script_block(inst->block)) return catalog_terminals.count[inst->block];
    if (inst->custom_index >= 0 && inst->custom_index < script_custom_count)
        return script_custom_blocks[inst->custom_index].port_count;
    return 0;
}

// A terminal outside 0..SCRIPT_TERMINALS - 1 is never an input.
bool script_term_is_input(int instance, int terminal) {
    const ScriptInstance *inst = &script_instances[instance];
    if (terminal < 0 || terminal >= SCRIPT_TERMINALS) return false;
    // For built-in blocks, a catalog direction of 1 marks an input, and any other value an output.
    if (script_is_script_block(inst->block)) return catalog_terminals.direction[inst->block][terminal] == 1;
    if (inst->custom_index >= 0 && inst->custom_index < script_custom_count)
        return script_custom_blocks[inst->custom_index].port_input[terminal] != 0;
    return false;
}

static bool entry_table[FIRST_OWN_BLOCK_ID];
static bool entry_table_ready;

// Reports whether an instance begins an execution each tick; an out-of-range instance is never an
// entry.
bool script_is_entry_block(int instance) {
    if (instance < 0 || instance >= script_instance_count) return false;
    int block = script_instances[instance].block;
    // Every instance of a block that is not a built-in script block, such as a custom block,
    // counts as an entry.
    if (!script_is_script_block(block)) return true;
    // The lookup table is filled once, on the first call, and stays set afterwards; every id not
    // listed stays false.
    if (!entry_table_ready) {
        static const int ids[] = {
            SB_EF_INSPECT_E, SB_EV_INSPECT_E, SB_EQ_INSPECT_E, SB_ET_INSPECT_E, SB_EO_INSPECT_E,
            SB_EFpF_SET_VAR_E, SB_EVpV_SET_VAR_E, SB_EQpQ_SET_VAR_E, SB_ETpT_SET_VAR_E,
            SB_EOpO_SET_VAR_E, SB_ECpC_SET_VAR_E, SB_ET_IF_EEE, SB_E_PLAY_EE, SB_E_TOUCH_EFFE,
            SB_E_SWIPE_EVE, SB_EFF_SET_SCORE_E, SB_EVQF_SET_CAM_E, SB_EVQ_SET_LIT_E, SB_EOVQ_SET_POS_E,
            SB_EOVV_SET_VEL_E, SB_EOVVV_ADD_FORCE_E, SB_EOT_SET_VISIBLE_E, SB_EOVV_SET_LOCKED_E,
            SB_EO_CREATE_EO, SB_EO_DESTROY_E, SB_EV_SET_GRAVITY_E, SB_EOF_SET_MASS_E,
            SB_EOF_SET_FRICTION_E, SB_EOF_SET_BOUNCE_E, SB_ECVV_SET_LIN_LIMITS_E,
            SB_ECVV_SET_ANG_LIMITS_E, SB_ECVV_SET_LIN_SPRING_E, SB_ECVV_SET_ANG_SPRING_E,
            SB_ECVV_SET_LIN_MOTOR_E, SB_ECVV_SET_ANG_MOTOR_E, SB_EFFF_VOLUME_PITCH_E,
            SB_EO_COLLISION_EOFVE, SB_E_SCREENSHOT_EE, SB_EF_SET_VAR_E, SB_EV_SET_VAR_E,
            SB_EQ_SET_VAR_E, SB_ET_SET_VAR_E, SB_EO_SET_VAR_E, SB_EC_SET_VAR_E,
            SB_EF_RANDOM_SEED_E, SB_EFp_INC_VAR_E, SB_EFp_DEC_VAR_E, SB_EFF_LOOP_EFE,
            SB_E_LATE_UPDATE_EE, SB_E_BUT_SENSOR_EE, SB_E_JOY_SENSOR_VE,
        };
        for (int id : ids) entry_table[id] = true;
        entry_table_ready = true;
    }
    return entry_table[block];
}
